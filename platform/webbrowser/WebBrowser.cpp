#include "WebBrowser.h"

#include "WebLayout.h"
#include "WebOffThread.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

namespace web {

namespace {

// At most this many images and sheets are fetched for one page.
constexpr int kMaxResources = 500;
// How long a page that came waits for its sheets and pictures before it is painted
// without them.
constexpr int kFirstPaintHoldMs = 250;
// How long a page's beginning waits to be painted before the whole page is laid out.
constexpr int kPreviewShownMs = 50;

bool IsWebScheme(const QString& url)
{
    const QString s = QUrl(url).scheme().toLower();
    return s == u"http" || s == u"https";
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The sheets and pictures that a page's markup names, as the parsed page will name them
// (the same elements and attributes, in document order), read before it is parsed so
// that they come while it is. Nothing when the markup holds what a plain reading could
// take otherwise than the parser: comments, scripts, foreign content, a base address,
// character references or bytes other than printable ASCII in an address, a page cut at
// the limit; the parsed page is then the first to name them.
QStringList NamedResources(const QByteArray& html, const QUrl& base, qsizetype maxBytes)
{
    if (html.size() > maxBytes)
        return {};
    const char* p = html.constData();
    const char* const end = p + html.size();
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    auto startsWith = [&](const char* at, const char* word) {
        for (; *word; ++word, ++at)
            if (at >= end || lower(*at) != *word)
                return false;
        return true;
    };
    QStringList found;
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!p)
            break;
        ++p;
        if (p < end && *p == '!') {
            // The doctype only; a comment or anything else of its kind ends the reading.
            if (!startsWith(p + 1, "doctype"))
                return {};
            p = static_cast<const char*>(std::memchr(p, '>', size_t(end - p)));
            if (!p)
                return {};
            continue;
        }
        const bool closing = p < end && *p == '/';
        if (closing)
            ++p;
        if (p >= end || !IsAsciiLetter(*p)) {
            if (closing || (p < end && *p == '?'))
                return {};
            continue; // a "<" of the text
        }
        const char* nameStart = p;
        while (p < end && !IsSpace(*p) && *p != '/' && *p != '>')
            ++p;
        auto named = [&](const char* from, const char* to, const char* word) {
            const size_t n = std::strlen(word);
            return size_t(to - from) == n && startsWith(from, word);
        };
        const char* const nameEnd = p;
        for (const char* stop : {"script", "noscript", "template", "svg", "math", "base", "plaintext", "image",
                                 "frameset", "select"})
            if (!closing && named(nameStart, nameEnd, stop))
                return {};
        const bool img = named(nameStart, nameEnd, "img"), input = named(nameStart, nameEnd, "input"),
                   link = named(nameStart, nameEnd, "link");
        // The attributes, read as the parser reads them: the first of a name counts.
        struct Value {
            const char* from = nullptr;
            const char* to = nullptr;
        } src, href, rel, type;
        for (;;) {
            while (p < end && (IsSpace(*p) || *p == '/'))
                ++p;
            if (p >= end)
                return {};
            if (*p == '>')
                break;
            const char* a = p;
            while (p < end && !IsSpace(*p) && *p != '/' && *p != '>' && (*p != '=' || p == a))
                ++p;
            const char* const aEnd = p;
            while (p < end && IsSpace(*p))
                ++p;
            Value value{p, p};
            if (p < end && *p == '=') {
                ++p;
                while (p < end && IsSpace(*p))
                    ++p;
                if (p >= end)
                    return {};
                if (*p == '"' || *p == '\'') {
                    const char* close = static_cast<const char*>(std::memchr(p + 1, *p, size_t(end - p - 1)));
                    if (!close)
                        return {};
                    value = {p + 1, close};
                    p = close + 1;
                } else {
                    const char* v = p;
                    while (p < end && !IsSpace(*p) && *p != '>')
                        ++p;
                    value = {v, p};
                }
            }
            if (!img && !input && !link)
                continue;
            for (auto [word, slot] : {std::pair{"src", &src}, {"href", &href}, {"rel", &rel}, {"type", &type}})
                if (!slot->from && named(a, aEnd, word))
                    *slot = value;
        }
        ++p; // the ">"
        if (closing)
            continue;
        auto text = [](const Value& v) { return QByteArray(v.from, v.from ? v.to - v.from : 0); };
        QByteArray address;
        if (img || (input && text(type).compare("image", Qt::CaseInsensitive) == 0))
            address = text(src);
        else if (link && text(rel).toLower().contains("stylesheet"))
            address = text(href);
        if (!address.isEmpty()) {
            for (char c : address)
                if (c < 0x20 || c >= 0x7f || c == '&')
                    return {};
            found << Document::resolveUrl(base, QString::fromLatin1(address));
        }
        // Text that holds no tags: what looks like one in it is not.
        const char* raw = nullptr;
        for (const char* t : {"title", "textarea", "style", "xmp", "iframe", "noembed", "noframes"})
            if (named(nameStart, nameEnd, t))
                raw = t;
        if (raw) {
            const size_t n = std::strlen(raw);
            for (;;) {
                p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
                if (!p)
                    return {};
                if (p + 1 < end && p[1] == '/' && startsWith(p + 2, raw)) {
                    const char* after = p + 2 + n;
                    if (after < end && (IsSpace(*after) || *after == '/' || *after == '>'))
                        break;
                }
                ++p;
            }
        }
    }
    return found;
}

} // namespace

// A picture that came is decoded on a pool thread while the page is parsed and laid out;
// the layout takes it from there, or decodes it itself when no thread has begun it yet.
class DecodingPicture {
public:
    explicit DecodingPicture(QByteArray data) : data_(std::move(data)) {}
    QImage Take()
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (!begun_) {
            begun_ = true;
            const QByteArray data = std::move(data_);
            guard.unlock();
            QImage picture;
            picture.loadFromData(data);
            guard.lock();
            picture_ = picture;
            done_ = true;
            decoded_.notify_all();
        }
        decoded_.wait(guard, [this] { return done_; });
        return picture_;
    }
    // Not begun: it never will be. Begun: with wait, returns once it is done.
    void Forget(bool wait)
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (!begun_) {
            begun_ = done_ = true;
            data_.clear();
            decoded_.notify_all();
        }
        if (wait)
            decoded_.wait(guard, [this] { return done_; });
    }

private:
    std::mutex lock_;
    std::condition_variable decoded_;
    bool begun_ = false;
    bool done_ = false;
    QByteArray data_;
    QImage picture_;
};

WebBrowser::WebBrowser() : loader_(std::make_shared<NetworkLoader>()), context_(std::make_unique<QObject>())
{
    auto doc = std::make_shared<Document>();
    InstallDocument(std::move(doc));
}

WebBrowser::~WebBrowser()
{
    destroying_ = true;
    CancelLoads();
    // No picture of the browser's is decoded after it: the process may be ending.
    ForgetResources(true);
    // A holder may keep the document and write into it after the browser has gone.
    if (doc_) {
        doc_->OnChanged = nullptr;
        doc_->setFetch(nullptr);
        doc_->setPictureSource(nullptr);
    }
}

// Whatever is still on its way is dropped, and answers already queued are ignored.
void WebBrowser::CancelLoads()
{
    ++generation_;
    EndHold(!destroying_);
    if (pageRequest_)
        loader_->Cancel(pageRequest_);
    for (int id : pendingResources_)
        loader_->Cancel(id);
    loader_->ForgetPrefetches();
    pendingResources_.clear();
    pageRequest_ = 0;
}

void WebBrowser::SetLoader(std::shared_ptr<Loader> loader)
{
    if (loader)
        loader_ = std::move(loader);
}

QString WebBrowser::LocationURL() const { return doc_->location(); }

QString WebBrowser::LocationName() const
{
    const QString t = doc_->title();
    return t.isEmpty() ? doc_->location() : t;
}

bool WebBrowser::Fetch(const QString& url, QByteArray* data)
{
    const auto it = resources_.constFind(url);
    if (it != resources_.constEnd()) {
        *data = *it;
        return true;
    }
    // Named after the page came (written into it later): fetched now, shown when here.
    if (!pendingResources_.contains(url) && !missing_.contains(url) && IsWebScheme(url)
        && pendingResources_.size() + resources_.size() < kMaxResources) {
        missing_ << url;
        QTimer::singleShot(0, context_.get(), [this, gen = generation_] {
            if (gen == generation_)
                FetchResources();
        });
    }
    return false;
}

bool WebBrowser::DecodedPicture(const QString& url, QImage* picture)
{
    const auto it = pictures_.constFind(url);
    if (it == pictures_.constEnd())
        return false;
    *picture = (*it)->Take();
    return true;
}

void WebBrowser::ForgetResources(bool waitForDecoding)
{
    for (const std::shared_ptr<DecodingPicture>& picture : std::as_const(pictures_))
        picture->Forget(waitForDecoding);
    resources_.clear();
    pictureUrls_.clear();
    pictures_.clear();
}

void WebBrowser::InstallDocument(std::shared_ptr<Document> doc)
{
    hover_ = nullptr;
    pressed_ = nullptr;
    selecting_ = false;
    if (doc_)
        doc_->OnChanged = nullptr;
    std::shared_ptr<Document> left = std::move(doc_);
    doc_ = std::move(doc);
    selectionBoxes_ = SelectionBoxes();
    // A page left that no one holds any more is freed here, and the allocator gives what
    // it took back to the system: a large page's cells and words stayed with the process.
    // Its parts are freed off the window thread (a large page's take a while).
    if (left && left.use_count() == 1)
        internal::RunOffWindowThread([&] {
            left.reset();
            malloc_trim(0);
        });
    doc_->setFetch([this](const QString& url, QByteArray* data) { return Fetch(url, data); });
    doc_->setPictureSource([this](const QString& url, QImage* picture) { return DecodedPicture(url, picture); });
    // What a program writes into the page shows, as the control repaints after a DOM
    // write: one repaint for all the writes of one turn of the event loop.
    doc_->OnChanged = [this] {
        // A scroll of the browser's own tells the window itself, once it is done.
        if (scrolling_ > 0) {
            ++scrolling_;
            return;
        }
        ++shown_;
        QueueRepaint();
    };
    doc_->setViewport(view_.width() * 100 / zoom_, view_.height() * 100 / zoom_);
}

bool WebBrowser::Navigate(const QString& url, int flags, const QString& targetFrameName, const QByteArray& postData,
                          const QString& headers)
{
    bool cancel = false;
    if (OnBeforeNavigate2)
        OnBeforeNavigate2(url, flags, targetFrameName, postData, headers, cancel);
    if (cancel)
        return true;
    const QUrl target(url);
    const QUrl here(doc_->location());
    if (target.hasFragment() && target.adjusted(QUrl::RemoveFragment) == here.adjusted(QUrl::RemoveFragment)
        && readyState_ == READYSTATE_COMPLETE) {
        // An anchor of the page shown: scrolled to, not loaded; the navigation ends as one
        // that loaded, with its document complete, so that a host waiting for it goes on.
        if (Element* e = doc_->allItem(target.fragment()))
            e->scrollIntoView(true);
        Invalidate();
        if (OnNavigateComplete2)
            OnNavigateComplete2(url);
        if (OnDocumentComplete)
            OnDocumentComplete(url);
        return true;
    }
    StartLoad(url, false);
    return true;
}

void WebBrowser::StartLoad(const QString& url, bool refresh)
{
    const bool wasBusy = busy_;
    CancelLoads();
    loadingUrl_ = url;
    loadingRefresh_ = refresh;
    busy_ = true;
    readyState_ = READYSTATE_LOADING;
    if (!wasBusy && OnDownloadBegin)
        OnDownloadBegin();
    if (OnProgressChange)
        OnProgressChange(0, 10000);
    const quint64 gen = generation_;
    if (url.compare(u"about:blank"_qs, Qt::CaseInsensitive) == 0) {
        QTimer::singleShot(0, context_.get(), [this, gen, url, refresh] {
            if (gen == generation_)
                PageArrived(url, LoadReply{200, QByteArray(), url}, refresh);
        });
        return;
    }
    if (!IsWebScheme(url)) {
        QTimer::singleShot(0, context_.get(), [this, gen, url] {
            if (gen == generation_)
                Fail(url, INET_E_UNKNOWN_PROTOCOL);
        });
        return;
    }
    pageRequest_ = loader_->Start(url, [this, gen, url, refresh](const LoadReply& reply) {
        if (gen != generation_)
            return;
        pageRequest_ = 0;
        PageArrived(url, reply, refresh);
    });
    // The page's document is made while the server answers.
    if (!spare_)
        spare_ = std::make_shared<Document>();
}

void WebBrowser::PageArrived(const QString& url, const LoadReply& reply, bool refresh)
{
    if (reply.status != 200) {
        Fail(url, reply.status == 0 ? INET_E_RESOURCE_NOT_FOUND : reply.status);
        return;
    }
    const quint64 gen = generation_;
    std::shared_ptr<Document> doc = spare_ ? std::move(spare_) : std::make_shared<Document>();
    ForgetResources(false);
    missing_.clear();
    doc->setLimits(doc_->limits());
    const QString address = reply.url.isEmpty() ? url : reply.url;
    const QByteArray markup = reply.data;
    // What the markup names is fetched ahead while it is parsed; the parsed page then
    // asks for what it names, in its order, and takes over what has come.
    for (const QString& named : NamedResources(markup, QUrl(address), doc->limits().maxPageBytes))
        if (IsWebScheme(named))
            loader_->Prefetch(named);
    // The page is parsed off the window thread into a document no one else sees yet; the
    // window keeps the page it had meanwhile, and the messages sent to it are answered. A
    // handler that went elsewhere (or closed the browser) meanwhile leaves it unused.
    {
        const std::weak_ptr<char> alive = life_;
        internal::RunOffWindowThread([&] { doc->load(markup, address); }, markup.size());
        if (alive.expired() || destroying_ || gen != generation_)
            return;
    }
    InstallDocument(doc);
    // Until it is known to fit, a page is taken to bring the vertical bar: laid out at
    // the width the bar leaves, a page taller than the view is not laid out again when
    // the bar comes, and the page view lays out one that fits at the whole width.
    if (const int withBar = WidthWithBar ? WidthWithBar() : 0; withBar > 0 && withBar < view_.width())
        doc->setViewport(withBar * 100 / zoom_, view_.height() * 100 / zoom_);
    // What shows is the new page: painted once it is settled (its beginning first, when it
    // is long), which the settling queued below tells the window.
    ++shown_;
    readyState_ = READYSTATE_INTERACTIVE;
    // Images and sheets first: the document is complete when they are here. They are
    // asked for before the host hears of the page, so that they come while it looks.
    for (Element* e : doc->all()) {
        QString src;
        const bool picture = e->localName() == u"img"
            || (e->localName() == u"input"
                && e->getAttribute(QStringLiteral("type")).compare(u"image"_qs, Qt::CaseInsensitive) == 0);
        if (picture)
            src = e->getAttribute(QStringLiteral("src"));
        else if (e->localName() == u"link" && e->getAttribute(QStringLiteral("rel")).contains(u"stylesheet"_qs, Qt::CaseInsensitive))
            src = e->getAttribute(QStringLiteral("href"));
        if (src.isEmpty())
            continue;
        const QString abs = doc->resolveUrl(src);
        if (IsWebScheme(abs) && !missing_.contains(abs) && missing_.size() < kMaxResources) {
            missing_ << abs;
            if (picture)
                pictureUrls_.insert(abs);
        }
    }
    FetchResources();
    loader_->ForgetPrefetches();
    // Painted before they are here, the page would be laid out without them and again
    // with each: it stays unpainted until they are, or for a while at most.
    if (!pendingResources_.isEmpty()) {
        holding_ = true;
        QTimer::singleShot(kFirstPaintHoldMs, context_.get(), [this, gen = generation_] {
            if (gen == generation_)
                EndHold(true);
        });
    }
    if (!refresh && OnNavigateComplete2)
        OnNavigateComplete2(url);
    if (gen != generation_)
        return; // the host went elsewhere
    const QString title = LocationName();
    if (title != lastTitle_) {
        lastTitle_ = title;
        if (OnTitleChange)
            OnTitleChange(title);
    }
    QueueSettle();
}

// Once nothing is on its way, the page is laid out with all it has: what its sheets
// name (background images, imported sheets) is fetched before the document is complete.
void WebBrowser::QueueSettle()
{
    if (settleQueuedFor_ == generation_)
        return;
    settleQueuedFor_ = generation_;
    QTimer::singleShot(0, context_.get(), [this, gen = generation_] {
        if (gen != generation_)
            return;
        settleQueuedFor_ = ~quint64(0);
        Settle();
    });
}

void WebBrowser::Settle()
{
    if (pendingResources_.isEmpty()) {
        // The messages sent meanwhile are answered while the page is laid out: a handler
        // that went elsewhere or closed the browser leaves the rest to the new page (the
        // page stays until its layout is done).
        const std::weak_ptr<char> alive = life_;
        const quint64 gen = generation_;
        const std::shared_ptr<Document> laying = doc_;
        // A long page arriving in a page window shows its beginning first: once that has
        // been painted (or after a moment, when nothing paints it) the settling goes on.
        const bool first = previewFor_ != generation_;
        previewFor_ = generation_;
        if (first && busy_ && OnInvalidate) {
            const bool made = laying->layoutAsIs().preparePreview();
            if (alive.expired() || gen != generation_)
                return;
            if (made) {
                EndHold(false);
                Invalidate();
                QTimer::singleShot(kPreviewShownMs, context_.get(), [this, gen] {
                    if (gen == generation_ && busy_)
                        QueueSettle();
                });
                return;
            }
        }
        laying->layout();
        if (alive.expired() || gen != generation_)
            return;
        FetchResources();
        EndHold(false);
    }
    if (pendingResources_.isEmpty() && busy_)
        Complete(!loadingRefresh_);
    else
        Invalidate();
}

void WebBrowser::FetchResources()
{
    const QStringList wanted = missing_;
    missing_.clear();
    const quint64 gen = generation_;
    for (const QString& url : wanted) {
        if (resources_.contains(url) || pendingResources_.contains(url))
            continue;
        const int id = loader_->Start(url, [this, gen, url](const LoadReply& reply) {
            if (gen != generation_)
                return;
            pendingResources_.remove(url);
            resources_.insert(url, reply.status == 200 ? reply.data : QByteArray());
            if (reply.status == 200 && pictureUrls_.contains(url) && reply.data.size() < kMaxPictureBytes) {
                auto picture = std::make_shared<DecodingPicture>(reply.data);
                pictures_.insert(url, picture);
                QThreadPool::globalInstance()->start([picture] { picture->Take(); });
            }
            // Laid out anew with it when next painted or measured.
            doc_->changed(false);
            if (busy_ && OnProgressChange)
                OnProgressChange(10000 - 10000 / (2 + int(pendingResources_.size())), 10000);
            QueueSettle();
        });
        pendingResources_.insert(url, id);
    }
}

void WebBrowser::Complete(bool fireDocumentComplete)
{
    readyState_ = READYSTATE_COMPLETE;
    if (OnProgressChange)
        OnProgressChange(10000, 10000);
    EndDownload();
    if (OnCommandStateChange) {
        OnCommandStateChange(CSC_UPDATECOMMANDS, true);
        OnCommandStateChange(CSC_NAVIGATEBACK, false);
        OnCommandStateChange(CSC_NAVIGATEFORWARD, false);
    }
    Invalidate();
    if (fireDocumentComplete && OnDocumentComplete)
        OnDocumentComplete(doc_->location());
}

void WebBrowser::EndDownload()
{
    busy_ = false;
    if (OnDownloadComplete)
        OnDownloadComplete();
}

// No error page: the host hears of the error and may cancel; otherwise the address of
// the control's own error page is offered, as the control did, and an empty page shown.
void WebBrowser::Fail(const QString& url, int status)
{
    bool cancel = false;
    if (OnNavigateError)
        OnNavigateError(url, QString(), status, cancel);
    if (!cancel) {
        const QString errorPage = u"res://ieframe.dll/" % (status == 404 ? u"http_404.htm"_qs : u"dnserror.htm"_qs) % u'#' % url;
        bool stop = false;
        if (OnBeforeNavigate2)
            OnBeforeNavigate2(errorPage, 0, QString(), QByteArray(), QString(), stop);
        if (!stop) {
            auto doc = std::make_shared<Document>();
            doc->setLimits(doc_->limits());
            ForgetResources(false);
            InstallDocument(doc);
            doc->load(QByteArray(), errorPage);
            if (OnNavigateComplete2)
                OnNavigateComplete2(errorPage);
            readyState_ = READYSTATE_COMPLETE;
            EndDownload();
            Invalidate();
            if (OnDocumentComplete)
                OnDocumentComplete(errorPage);
            return;
        }
    }
    readyState_ = READYSTATE_COMPLETE;
    EndDownload();
}

void WebBrowser::Stop()
{
    if (!busy_)
        return;
    CancelLoads();
    readyState_ = READYSTATE_COMPLETE;
    EndDownload();
}

void WebBrowser::Refresh()
{
    const QString url = doc_->location();
    if (url.isEmpty())
        return;
    StartLoad(url, true);
}

// ---------------------------------------------------------------------------------------
// View and painting

void WebBrowser::SetViewSize(QSize size)
{
    view_ = QSize(std::max(1, size.width()), std::max(1, size.height()));
    doc_->setViewport(view_.width() * 100 / zoom_, view_.height() * 100 / zoom_);
    Invalidate();
}

bool WebBrowser::LaidOutForView() const
{
    return doc_->viewport() == QSize(view_.width() * 100 / zoom_, view_.height() * 100 / zoom_);
}

void WebBrowser::SetOpticalZoom(int percent)
{
    zoom_ = std::clamp(percent, 10, 1000);
    doc_->setViewport(view_.width() * 100 / zoom_, view_.height() * 100 / zoom_);
    Invalidate();
}

QPoint WebBrowser::WindowToDocument(QPoint p) const
{
    return QPoint(p.x() * 100 / zoom_, p.y() * 100 / zoom_) + doc_->scrollPosition();
}

QPoint WebBrowser::DocumentToWindow(QPoint p) const
{
    const QPoint v = p - doc_->scrollPosition();
    return QPoint(v.x() * zoom_ / 100, v.y() * zoom_ / 100);
}

bool WebBrowser::ScrollTo(int x, int y)
{
    const QPoint before = doc_->scrollPosition();
    const quint64 version = doc_->version();
    std::shared_ptr<Document> doc = doc_;
    scrolling_ = 1;
    doc->scroll(x, y);
    const int told = scrolling_ - 1;
    scrolling_ = 0;
    if (doc != doc_)
        return true; // a handler answered while the page was laid out went elsewhere
    const bool moved = doc_->scrollPosition() != before;
    // Anything but the scroll itself that changed meanwhile (the handler of a message
    // answered while the page was laid out may have written into it) is painted anew.
    if (doc_->version() != version || told > (moved ? 1 : 0))
        Invalidate();
    else if (moved)
        Scrolled();
    return true;
}

bool WebBrowser::ScrollBy(int dx, int dy)
{
    const QPoint s = doc_->scrollPosition();
    return ScrollTo(s.x() + dx, s.y() + dy);
}

void WebBrowser::Paint(QPainter* painter, const QRect& windowClip)
{
    if (!painter)
        return;
    if (holding_ || SettlePending()) {
        // The page waits for its sheets and pictures, or to be settled (it may show its
        // beginning first): not laid out for this.
        painter->fillRect(windowClip, Qt::white);
        return;
    }
    painter->save();
    painter->fillRect(windowClip, Qt::white);
    painter->setClipRect(windowClip, Qt::IntersectClip);
    const double s = zoom_ / 100.0;
    painter->scale(s, s);
    const QPoint scroll = doc_->scrollPosition();
    painter->translate(-scroll);
    const QRect docClip(QPoint(int(windowClip.left() / s), int(windowClip.top() / s)) + scroll,
                        QSize(int(windowClip.width() / s) + 2, int(windowClip.height() / s) + 2));
    if (doc_->layoutAsIs().hasPreview()) {
        // The page's beginning is on the screen once this paint is: the whole page next.
        doc_->layoutAsIs().paintPreview(painter, docClip);
        painter->restore();
        QueueSettle();
        return;
    }
    {
        const std::weak_ptr<char> alive = life_;
        const std::shared_ptr<Document> painting = doc_;
        painting->layout().paint(painter, docClip);
        if (alive.expired()) {
            painter->restore(); // closed by a handler answered during the layout
            return;
        }
    }
    if (doc_->selection().end() > doc_->selection().start()) {
        // The selection in the highlight colours: inverted, dark text turns light and the
        // light ground dark, and the dark ground then takes the highlight colour. Only
        // the boxes that may reach into the area are looked at: those before first end
        // above it, those from last on start below it.
        const SelectionBoxes& boxes = SelectionBoxesNow();
        const qsizetype first = std::partition_point(boxes.reach.begin(), boxes.reach.end(),
                                                     [&](int bottom) { return bottom < docClip.top(); })
            - boxes.reach.begin();
        const qsizetype last = std::partition_point(boxes.rects.begin(), boxes.rects.end(),
                                                    [&](const QRect& r) { return r.top() <= docClip.bottom(); })
            - boxes.rects.begin();
        const std::pair<QPainter::CompositionMode, QColor> passes[] = {
            {QPainter::RasterOp_SourceXorDestination, QColor(0xff, 0xff, 0xff)},
            {QPainter::CompositionMode_Lighten, QColor(0x33, 0x99, 0xff)}};
        for (const auto& [mode, colour] : passes) {
            painter->setCompositionMode(mode);
            for (qsizetype i = first; i < last; ++i)
                if (boxes.rects[i].intersects(docClip))
                    painter->fillRect(boxes.rects[i], colour);
        }
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter->restore();
}

const WebBrowser::SelectionBoxes& WebBrowser::SelectionBoxesNow()
{
    SelectionBoxes& b = selectionBoxes_;
    const Selection& sel = doc_->selection();
    Layout& layout = doc_->layout();
    // A write, a layout or another view moves the boxes.
    if (b.doc == doc_.get() && b.start == sel.start() && b.end == sel.end() && b.version == doc_->version()
        && b.renders == layout.renderCount() && b.builds == layout.buildCount() && b.viewport == doc_->viewport())
        return b;
    b.rects = sel.createRange()->rects();
    std::sort(b.rects.begin(), b.rects.end(), [](const QRect& x, const QRect& y) { return x.top() < y.top(); });
    b.reach.resize(size_t(b.rects.size()));
    int lowest = INT_MIN;
    for (qsizetype i = 0; i < b.rects.size(); ++i)
        b.reach[size_t(i)] = lowest = std::max(lowest, b.rects[i].bottom());
    b.doc = doc_.get();
    b.start = sel.start();
    b.end = sel.end();
    b.version = doc_->version();
    b.renders = layout.renderCount();
    b.builds = layout.buildCount();
    b.viewport = doc_->viewport();
    return b;
}

QSize WebBrowser::DocumentSizeAt(int width)
{
    const QSize saved = doc_->viewport();
    doc_->setViewport(width, saved.height());
    const QSize c = doc_->contentSize();
    doc_->setViewport(saved.width(), saved.height());
    return QSize(std::max(width, c.width()), c.height());
}

void WebBrowser::PaintDocument(QPainter* painter, int width)
{
    if (!painter)
        return;
    const QSize saved = doc_->viewport();
    const QPoint scroll = doc_->scrollPosition();
    doc_->setViewport(width, saved.height());
    const QSize c = doc_->contentSize();
    painter->save();
    painter->fillRect(QRect(QPoint(0, 0), QSize(std::max(width, c.width()), c.height())), Qt::white);
    doc_->layout().paint(painter, QRect(0, 0, std::max(width, c.width()), c.height()));
    painter->restore();
    doc_->setViewport(saved.width(), saved.height());
    doc_->scroll(scroll.x(), scroll.y());
}

QImage WebBrowser::RenderDocument(int width)
{
    const QSize size = DocumentSizeAt(width);
    // A picture of a page taller than this is cut: the memory of one image stays bounded.
    QImage image(size.width(), std::clamp(size.height(), 1, 32000), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    PaintDocument(&p, width);
    return image;
}

void WebBrowser::QueueRepaint()
{
    if (repaintQueued_)
        return;
    repaintQueued_ = true;
    QTimer::singleShot(0, context_.get(), [this] {
        repaintQueued_ = false;
        Invalidate();
    });
}

void WebBrowser::EndHold(bool repaint)
{
    if (!holding_)
        return;
    holding_ = false;
    if (repaint && invalidateHeld_)
        Invalidate();
    invalidateHeld_ = false;
}

bool WebBrowser::SettlePending() const
{
    return busy_ && readyState_ == READYSTATE_INTERACTIVE && previewFor_ != generation_ && pendingResources_.isEmpty();
}

bool WebBrowser::ShowsPage() const
{
    return !holding_ && !SettlePending() && !doc_->layoutAsIs().hasPreview() && !doc_->layout().busy();
}

bool WebBrowser::ShowsPreview() const { return !holding_ && doc_->layoutAsIs().hasPreview(); }

QSize WebBrowser::ShownContentSize() const
{
    return ShowsPreview() ? doc_->layoutAsIs().previewSize() : doc_->contentSize();
}

void WebBrowser::Scrolled()
{
    if (holding_) {
        invalidateHeld_ = true;
        return;
    }
    if (OnInvalidate)
        OnInvalidate();
}

void WebBrowser::Invalidate()
{
    ++shown_;
    if (holding_) {
        invalidateHeld_ = true;
        return;
    }
    if (OnInvalidate)
        OnInvalidate();
}

// ---------------------------------------------------------------------------------------
// Input

Element* WebBrowser::LinkAt(Element* e) const
{
    for (; e; e = e->parentElement())
        if (e->localName() == u"a" && e->hasAttribute(QStringLiteral("href")))
            return e;
    return nullptr;
}

void WebBrowser::UpdateHover(QPoint docPos)
{
    Layout& layout = doc_->layout();
    if (layout.hover(docPos))
        Invalidate();
    const QPoint client = docPos - doc_->scrollPosition();
    Element* now = doc_->elementFromPoint(client.x(), client.y());
    if (now != hover_) {
        Element* old = hover_;
        hover_ = now;
        if (old) {
            Event out;
            out.type = QStringLiteral("mouseout");
            out.fromElement = old;
            out.toElement = now;
            out.clientX = client.x();
            out.clientY = client.y();
            doc_->dispatchEvent(old, out);
        }
        if (now) {
            Event over;
            over.type = QStringLiteral("mouseover");
            over.fromElement = old;
            over.toElement = now;
            over.clientX = client.x();
            over.clientY = client.y();
            doc_->dispatchEvent(now, over);
        }
        Element* link = LinkAt(hover_);
        const QString status = link ? doc_->resolveUrl(link->getAttribute(QStringLiteral("href"))) : QString();
        if (status != status_) {
            status_ = status;
            if (OnStatusTextChange)
                OnStatusTextChange(status);
        }
    }
    cursor_ = doc_->layout().cursorAt(docPos);
}

bool WebBrowser::Input(const InputEvent& ev)
{
    bool cancel = false;
    if (OnMessage)
        OnMessage(ev, cancel);
    if (cancel)
        return false;
    const QPoint docPos = WindowToDocument(ev.pos);
    const QPoint client = docPos - doc_->scrollPosition();
    if (ev.kind != InputEvent::KeyDown && ev.kind != InputEvent::KeyUp && ev.kind != InputEvent::Wheel)
        lastMouse_ = ev.pos;
    auto mouseEvent = [&](const QString& type, Element* target) {
        Event e;
        e.type = type;
        e.clientX = client.x();
        e.clientY = client.y();
        e.button = ev.button;
        if (target)
            doc_->dispatchEvent(target, e);
        return e.returnValue;
    };
    switch (ev.kind) {
    case InputEvent::MouseMove: {
        UpdateHover(docPos);
        mouseEvent(QStringLiteral("mousemove"), hover_);
        if (selecting_ && (ev.buttons & 1)) {
            const int at = doc_->textOffsetAt(docPos);
            if (at >= 0 && anchor_ >= 0 && at != anchor_) {
                dragged_ = true;
                doc_->selection().set(anchor_, at);
                Invalidate();
            }
        }
        return true;
    }
    case InputEvent::MouseLeave:
        if (doc_->layout().leave())
            Invalidate();
        if (hover_) {
            Event out;
            out.type = QStringLiteral("mouseout");
            out.fromElement = hover_;
            doc_->dispatchEvent(hover_, out);
            hover_ = nullptr;
        }
        if (!status_.isEmpty()) {
            status_.clear();
            if (OnStatusTextChange)
                OnStatusTextChange(QString());
        }
        return true;
    case InputEvent::MouseDown: {
        UpdateHover(docPos);
        pressed_ = hover_;
        mouseEvent(QStringLiteral("mousedown"), hover_);
        if (ev.button == 1) {
            selecting_ = true;
            dragged_ = false;
            anchor_ = doc_->textOffsetAt(docPos);
            if (!doc_->selection().createRange()->isEmpty()) {
                doc_->selection().empty();
                Invalidate();
            }
        }
        return true;
    }
    case InputEvent::MouseUp: {
        UpdateHover(docPos);
        mouseEvent(QStringLiteral("mouseup"), hover_);
        const bool wasDrag = dragged_;
        selecting_ = false;
        dragged_ = false;
        if (ev.button == 1 && !wasDrag && hover_ && hover_ == pressed_) {
            const bool follow = mouseEvent(QStringLiteral("click"), hover_);
            if (follow)
                if (Element* link = LinkAt(hover_))
                    FollowLink(link);
        }
        pressed_ = nullptr;
        return true;
    }
    case InputEvent::DoubleClick: {
        UpdateHover(docPos);
        // As a browser does, the left button's double click chooses the word under the
        // pointer, unless the page's handler keeps it for itself.
        if (!mouseEvent(QStringLiteral("dblclick"), hover_) || ev.button != 1)
            return true;
        const QString& text = doc_->streamText();
        auto inWord = [&](int i) { return i >= 0 && i < text.size() && (text[i].isLetterOrNumber() || text[i] == u'_'); };
        int start = doc_->textOffsetAt(docPos), end = start;
        while (inWord(start - 1))
            --start;
        while (inWord(end))
            ++end;
        if (end > start) {
            doc_->selection().set(start, end);
            Invalidate();
        }
        return true;
    }
    case InputEvent::Wheel:
        return ScrollBy(0, -ev.delta * 100 / std::max(1, zoom_) / 2);
    case InputEvent::ContextMenu: {
        UpdateHover(docPos);
        const bool show = mouseEvent(QStringLiteral("contextmenu"), hover_);
        bool cancelMenu = !show;
        if (OnContextMenu)
            OnContextMenu(ev.pos, LinkAt(hover_), cancelMenu);
        return true;
    }
    case InputEvent::KeyDown: {
        const bool ctrl = ev.modifiers & Qt::ControlModifier;
        const int line = 40, page = std::max(1, doc_->viewport().height() - line);
        if (ctrl && ev.key == Qt::Key_A) { SelectAll(); return true; }
        if (ctrl && (ev.key == Qt::Key_C || ev.key == Qt::Key_Insert)) return CopySelection();
        switch (ev.key) {
        case Qt::Key_Down: return ScrollBy(0, line);
        case Qt::Key_Up: return ScrollBy(0, -line);
        case Qt::Key_Left: return ScrollBy(-line, 0);
        case Qt::Key_Right: return ScrollBy(line, 0);
        case Qt::Key_PageDown: case Qt::Key_Space: return ScrollBy(0, page);
        case Qt::Key_PageUp: return ScrollBy(0, -page);
        case Qt::Key_Home: return ScrollTo(0, 0);
        case Qt::Key_End: return ScrollTo(0, doc_->contentSize().height());
        default: return false;
        }
    }
    case InputEvent::KeyUp:
        return false;
    }
    return false;
}

void WebBrowser::FollowLink(Element* link)
{
    const QString href = link->getAttribute(QStringLiteral("href")).trimmed();
    const QString url = doc_->resolveUrl(href);
    const QString target = link->getAttribute(QStringLiteral("target"));
    const QString t = target.toLower();
    if (!target.isEmpty() && t != u"_self" && t != u"_top" && t != u"_parent") {
        WebBrowser* other = nullptr;
        bool cancel = false;
        if (OnNewWindow2)
            OnNewWindow2(other, cancel);
        if (!cancel && other && other != this)
            other->Navigate(url);
        return;
    }
    // Navigate may replace the document (and with it the link): the address is a copy.
    Navigate(url);
}

QString WebBrowser::RefreshCursor()
{
    cursor_ = doc_->layout().cursorAt(WindowToDocument(lastMouse_));
    return cursor_;
}

bool WebBrowser::CopySelection()
{
    const QString text = SelectionText();
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (text.isEmpty() || !app)
        return false;
    QGuiApplication::clipboard()->setText(text);
    return true;
}

void WebBrowser::SelectAll()
{
    doc_->selection().selectAll();
    Invalidate();
}

void WebBrowser::ClearSelection()
{
    doc_->selection().empty();
    Invalidate();
}

QString WebBrowser::SelectionText() const { return doc_->selection().createRange()->text(); }

} // namespace web
