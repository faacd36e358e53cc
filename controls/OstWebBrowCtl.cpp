/*
 * Hosts a page engine in a control and adds navigation rules, zoom, scroll keeping and input
 * handling to it. Engine callbacks land in virtual Do methods; the control overrides several of
 * them, applies its rules and then lets the base forward the event to the owner's slot. A load
 * runs from Navigate through DoBeforeNavigate2 and DoDocumentComplete to a posted message that
 * ends in WaitComplete, where the page may take the focus. Window messages pass DoHookMessage
 * before the base class sees them. Browsers with a window also sit in one shared list, whose timer
 * finds the focused one and can poll the navigation keys.
 */
#include "OstWebBrowCtl.h"

#include "OstRegUtl.h"
#include "kesLxSettings.h"

#include "VclForms.h"
#include "VclGraphics.h"
#include "VclMenus.h"
#include "VclMessages.h"
#include "WinMessages.h"
#include "WinScreen.h"
#include "WinWindows.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <optional>

using namespace vcl;

namespace {

const QString kClickSoundKey = QStringLiteral("AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current");
const QString kClickSoundDefaultKey = QStringLiteral("AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Default");
// Value name under the .Current key where SetClickSound(false) parks the sound it takes away, so
// that SetClickSound(true) can put the same one back.
const QString kClickSoundSaved = QStringLiteral("TOstWebBrowser");
const QString kZoomPolicyKey = QStringLiteral("SOFTWARE\\Policies\\Microsoft\\Internet Explorer\\Zoom");

// The text is the input; the two optionals are answers worked out on first demand and kept. A
// policy changed in the registry is therefore not noticed until SetBrowserVersionText replaces the
// whole struct.
struct VersionCache {
    QString text = QStringLiteral("11");
    std::optional<int> major;
    std::optional<bool> zoomAllowed;
};

VersionCache& Versions()
{
    // A local static is built on the first call, so the cache is ready even when another static
    // initialiser asks for a version.
    static VersionCache cache;
    return cache;
}

// Raised by a Navigate with Direct set. A later Navigate without it does not lower it again.
bool gDirectConnection = false;
// A count and not a flag, since one browser's destructor may run inside another's; the key scan
// stands still until it is back at 0.
int gDestroying = 0;
// Made by the first CreateWnd and kept from then on; when its last browser leaves, just its timer
// stops.
std::unique_ptr<TOstWebBrowserKeyScan> gKeyScan;

constexpr LPARAM kCtrlBit = 0x10000000;
constexpr LPARAM kAltBit = 0x20000000;
constexpr LPARAM kShiftBit = 0x08000000;
// The union of the three modifier bits above: 0x10000000 + 0x20000000 + 0x08000000. Masking a key
// message's LParam with it drops repeat count and scan code, so two messages can be compared by
// modifiers alone.
constexpr LPARAM kKeyBits = 0x38000000;
constexpr WPARAM kKeyF5 = 0x74;

// Any non-zero result counts. On Windows that includes the low bit for a press since the previous
// query, so a short tap between two scans can still show up.
bool Down(int vk) { return GetAsyncKeyState(vk) != 0; }

bool IsErrorPage(const QString& url)
{
    // 18 is the length of the prefix. What follows the slash does not matter, and a shorter URL
    // cannot match.
    return url.left(18).compare(u"res://ieframe.dll/"_qs, Qt::CaseInsensitive) == 0;
}

// Scheme, host and port of the local content server, or of nothing at all.
bool IsLocalServerUrl(const QString& url)
{
    const QUrl server(OstLocalServerURL());
    const QUrl target(url);
    // With no address in the registry there is no host to compare with, so no URL passes as local.
    if (!server.isValid() || server.host().isEmpty() || !target.isValid())
        return false;
    // A port left out is filled in from the scheme, 443 for https and 80 for anything else. So a
    // server written with port 80 matches an http target that names no port.
    return target.scheme().compare(server.scheme(), Qt::CaseInsensitive) == 0
        && target.host().compare(server.host(), Qt::CaseInsensitive) == 0
        && target.port(target.scheme() == u"https" ? 443 : 80) == server.port(server.scheme() == u"https" ? 443 : 80);
}

bool IsFollowedAnywhere(const QString& url)
{
    return url.compare(u"about:blank"_qs, Qt::CaseInsensitive) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Version rules

void SetBrowserVersionText(const QString& Version)
{
    // Assigning a fresh struct drops both cached answers; setting just the text would leave the
    // major number of the old version in force.
    Versions() = VersionCache{};
    Versions().text = Version;
}

QString OstGetIEVersionText() { return Versions().text; }

// Takes what stands before the first dot, so "11.0" gives 11. Text that is no number gives 0,
// which fails every "at least 7" test in this code.
int OstGetIEMajorVersion()
{
    VersionCache& v = Versions();
    if (!v.major) {
        QString text = v.text;
        const int dot = text.indexOf(u'.');
        if (dot >= 0)
            text = text.left(dot);
        text = text.trimmed();
        bool ok = false;
        // Decimal is tried first, so "10" is ten and not sixteen. Hexadecimal is the fallback for
        // text such as "0B", which gives 11.
        int n = text.toInt(&ok, 10);
        if (!ok)
            n = text.toInt(&ok, 16);
        v.major = ok ? n : 0;
    }
    return *v.major;
}

// True for 7, 10, 11 and above, false for 8, 9 and anything below 7. The key scan polls the
// keyboard exactly where this is false.
bool OstIsIE7OrIE10Up()
{
    const int major = OstGetIEMajorVersion();
    static constexpr int kExcluded[2] = {8, 9};
    return major >= 7 && std::find(std::begin(kExcluded), std::end(kExcluded), major) == std::end(kExcluded);
}

bool OstIsIEZoomAllowed()
{
    if (OstGetIEMajorVersion() < 7)
        return false;
    VersionCache& v = Versions();
    // Read once per version text. A missing policy value counts as 0, so zoom is allowed unless
    // the policy says otherwise.
    if (!v.zoomAllowed) {
        int disabled = 0;
        if (!OstRegReadInteger(win::HKEY_CURRENT_USER, kZoomPolicyKey, QStringLiteral("ZoomDisabled"), disabled))
            disabled = 0;
        v.zoomAllowed = disabled == 0;
    }
    return *v.zoomAllowed;
}

bool OstIsForegroundProcessWindow(HWND Wnd)
{
    const HWND fg = win::GetForegroundWindow();
    if (!fg)
        return false;
    win::DWORD fgPid = 0, pid = 0;
    const win::DWORD fgThread = win::GetWindowThreadProcessId(fg, &fgPid);
    const win::DWORD thread = win::GetWindowThreadProcessId(Wnd, &pid);
    // The same thread or the same process is enough, so a dialog of this program in front still
    // counts. Ids of 0 come from failed queries and must not match each other.
    return (fgThread != 0 && fgThread == thread) || (fgPid != 0 && fgPid == pid);
}

bool OstDirectConnection() { return gDirectConnection; }

// Reads the registry on each call and keeps nothing, so a server that comes up at another address
// is followed from the next navigation on. An empty result means no server.
QString OstLocalServerURL()
{
    QString uri;
    if (!OstRegReadString(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("URI"), uri))
        uri.clear();
    return uri;
}

// ---------------------------------------------------------------------------------------
// The event slots

TOstWebBrowserEventHandler::TOstWebBrowserEventHandler(TComponent* AOwner) : web::PageView(AOwner)
{
    // The lambdas call the virtual Do methods, so an override in a derived class hears the engine
    // first. They capture this, which is why the destructor has to empty the slots.
    web::WebBrowser& b = Browser();
    b.OnStatusTextChange = [this](const QString& t) { DoStatusTextChange(t); };
    b.OnProgressChange = [this](int p, int m) { DoProgressChange(p, m); };
    b.OnCommandStateChange = [this](int c, bool e) { DoCommandStateChange(c, e); };
    b.OnDownloadBegin = [this] { DoDownloadBegin(); };
    b.OnDownloadComplete = [this] { DoDownloadComplete(); };
    b.OnTitleChange = [this](const QString& t) { DoTitleChange(t); };
    // The engine's event carries no browser pointer; its own Browser() is handed on as Disp, as in
    // the other events that name one.
    b.OnBeforeNavigate2 = [this](const QString& url, int flags, const QString& frame, const QByteArray& post,
                                 const QString& headers, bool& cancel) {
        DoBeforeNavigate2(&Browser(), url, flags, frame, post, headers, cancel);
    };
    b.OnNewWindow2 = [this](web::WebBrowser*& disp, bool& cancel) { DoNewWindow2(disp, cancel); };
    b.OnNavigateComplete2 = [this](const QString& url) { DoNavigateComplete2(&Browser(), url); };
    b.OnDocumentComplete = [this](const QString& url) { DoDocumentComplete(&Browser(), url); };
    b.OnWindowClosing = [this](bool child, bool& cancel) { DoWindowClosing(child, cancel); };
    b.OnNavigateError = [this](const QString& url, const QString& frame, int status, bool& cancel) {
        DoNavigateError(&Browser(), url, frame, status, cancel);
    };
}

TOstWebBrowserEventHandler::~TOstWebBrowserEventHandler()
{
    // The engine is reached through the base class and may still be alive while that is torn down.
    // An event arriving then would call into an object whose own part is gone.
    web::WebBrowser& b = Browser();
    b.OnStatusTextChange = nullptr;
    b.OnProgressChange = nullptr;
    b.OnCommandStateChange = nullptr;
    b.OnDownloadBegin = nullptr;
    b.OnDownloadComplete = nullptr;
    b.OnTitleChange = nullptr;
    b.OnBeforeNavigate2 = nullptr;
    b.OnNewWindow2 = nullptr;
    b.OnNavigateComplete2 = nullptr;
    b.OnDocumentComplete = nullptr;
    b.OnWindowClosing = nullptr;
    b.OnNavigateError = nullptr;
}

// The pattern for the Do methods of this class: forward to the owner's slot if one is set. An
// override that does not call its base version keeps the event from the owner.
void TOstWebBrowserEventHandler::DoStatusTextChange(const QString& Text)
{
    if (OnStatusTextChange)
        OnStatusTextChange(this, Text);
}

void TOstWebBrowserEventHandler::DoProgressChange(int Progress, int ProgressMax)
{
    if (OnProgressChange)
        OnProgressChange(this, Progress, ProgressMax);
}

void TOstWebBrowserEventHandler::DoCommandStateChange(int Command, bool Enable)
{
    if (OnCommandStateChange)
        OnCommandStateChange(this, Command, Enable);
}

void TOstWebBrowserEventHandler::DoDownloadBegin()
{
    if (OnDownloadBegin)
        OnDownloadBegin(this);
}

void TOstWebBrowserEventHandler::DoDownloadComplete()
{
    if (OnDownloadComplete)
        OnDownloadComplete(this);
}

void TOstWebBrowserEventHandler::DoTitleChange(const QString& Text)
{
    if (OnTitleChange)
        OnTitleChange(this, Text);
}

// Cancel is passed by reference all the way. The handler sees the verdict an override has already
// reached and may change it in either direction.
void TOstWebBrowserEventHandler::DoBeforeNavigate2(web::WebBrowser* Disp, const QString& URL, int Flags,
                                                   const QString& TargetFrameName, const QByteArray& PostData,
                                                   const QString& Headers, bool& Cancel)
{
    if (OnBeforeNavigate2)
        OnBeforeNavigate2(this, Disp, URL, Flags, TargetFrameName, PostData, Headers, Cancel);
}

// Disp and Cancel are both references, so a handler can give the engine another browser for the
// new window or refuse it.
void TOstWebBrowserEventHandler::DoNewWindow2(web::WebBrowser*& Disp, bool& Cancel)
{
    if (OnNewWindow2)
        OnNewWindow2(this, Disp, Cancel);
}

void TOstWebBrowserEventHandler::DoNavigateComplete2(web::WebBrowser* Disp, const QString& URL)
{
    if (OnNavigateComplete2)
        OnNavigateComplete2(this, Disp, URL);
}

void TOstWebBrowserEventHandler::DoDocumentComplete(web::WebBrowser* Disp, const QString& URL)
{
    if (OnDocumentComplete)
        OnDocumentComplete(this, Disp, URL);
}

void TOstWebBrowserEventHandler::DoWindowClosing(bool IsChildWindow, bool& Cancel)
{
    if (OnWindowClosing)
        OnWindowClosing(this, IsChildWindow, Cancel);
}

void TOstWebBrowserEventHandler::DoFileDownload(bool ActiveDocument, bool& Cancel)
{
    if (OnFileDownload)
        OnFileDownload(this, ActiveDocument, Cancel);
}

void TOstWebBrowserEventHandler::DoNavigateError(web::WebBrowser* Disp, const QString& URL, const QString& Frame,
                                                 int StatusCode, bool& Cancel)
{
    if (OnNavigateError)
        OnNavigateError(this, Disp, URL, Frame, StatusCode, Cancel);
}

void TOstWebBrowserEventHandler::DoInvokeHtmlEvent(web::Event* EventObj, web::Element* Element,
                                                   const QString& EventType, TOstInvokeEventRec& Params)
{
    if (OnInvokeEvent)
        OnInvokeEvent(this, EventObj, Element, EventType, Params);
}

// ---------------------------------------------------------------------------------------
// The control

UINT TOstWebBrowser::WM_WEBBROWSER_WAITCOMPLATE()
{
    // The system hands out one number per string, so the string exactly as spelled is the
    // message's identity. The static asks once.
    static const UINT msg = win::RegisterWindowMessage(QStringLiteral("WM_WEBBROWSER_WAITCOMPLATE"));
    return msg;
}

UINT TOstWebBrowser::WM_WEBBROWSER_PROTECTRETRY()
{
    static const UINT msg = win::RegisterWindowMessage(QStringLiteral("WM_WEBBROWSER_PROTECTRETRY"));
    return msg;
}

UINT TOstWebBrowser::WM_WEBBROWSER_LBUTTONDOWN()
{
    static const UINT msg = win::RegisterWindowMessage(QStringLiteral("WM_WEBBROWSER_LBUTTONDOWN"));
    return msg;
}

TOstWebBrowser::TOstWebBrowser(TComponent* AOwner) : TOstWebBrowserEventHandler(AOwner)
{
    // The results are dropped on purpose: the calls fix the three numbers before the control gets
    // a window and WndProc starts comparing against them.
    WM_WEBBROWSER_WAITCOMPLATE();
    WM_WEBBROWSER_PROTECTRETRY();
    WM_WEBBROWSER_LBUTTONDOWN();
    html_ = std::make_unique<TOstHTMLDocument>(this);
    drop_ = std::make_unique<TOstDropTargetFiles>(nullptr);
    drop_->OnDropFiles = [this](win::TObject*) { DoDropFiles(); };
}

TOstWebBrowser::~TOstWebBrowser()
{
    // Set before anything else goes, because the calls below can raise events and most methods
    // test this flag first.
    destroying_ = true;
    ++gDestroying;
    // The document object lets go of the page while the engine is still whole; the object itself
    // is freed further down.
    html_->Detach();
    // The scan holds plain pointers. DestroyWnd removes the browser too, but once the base
    // destructor runs, that override is no longer reached.
    if (gKeyScan)
        gKeyScan->RemoveBrowser(this);
    // The retry timer belongs to the window, so there is nothing to kill unless a window exists.
    if (retryTimer_ && HandleAllocated())
        win::KillTimer(Handle(), Handle());
    drop_->SetWindow(0);
    drop_.reset();
    finder_.reset();
    html_.reset();
    --gDestroying;
}

// Says that the document object may be used, not that a page is loaded; html_->Ready() is the
// separate test for that.
bool TOstWebBrowser::DocumentUsable() const { return !destroying_ && html_ && !html_->Destroying(); }

// HandleAllocated is tested first, so merely asking for the window does not create one. 0 means
// there is none.
HWND TOstWebBrowser::GetServerWindow() { return !destroying_ && HandleAllocated() ? Handle() : 0; }

// Leaves its outcome in navigateResult_: 1 taken by the engine, 2 control being destroyed, 3 no
// document object, 4 document being destroyed, 5 engine still at ready state 0, 6 exception. True
// means the request was accepted, not that the page is there; that is reported by
// DoDocumentComplete.
bool TOstWebBrowser::Navigate(const QString& URL, bool Direct, int Flags, const QString& Headers,
                              const QString& PostData, const QString& TargetFrameName)
{
    navigateResult_ = 0;
    auto refuse = [this](int code) {
        navigateReadyState_ = Browser().ReadyState();
        navigateResult_ = code;
        return false;
    };
    if (destroying_)
        return refuse(2);
    if (!html_)
        return refuse(3);
    if (html_->Destroying())
        return refuse(4);
    try {
        if (Direct)
            gDirectConnection = true;
        if (Browser().Busy())
            Browser().Stop();
        // A kept scroll position belongs to the page being left and must not be applied to the new
        // one.
        storedState_ = TOstWebBrowserDisplayState{};
        html_->SetReady(false);
        // The count survives just for a retry of the same URL. A first error page makes it 1 and
        // asks for a retry; the retry arrives here with 1 and keeps it; a second error page makes
        // it 2, which ends the retries. Any other navigation starts again at 0.
        if (retryCount_ != 1 || URL != request_.URL)
            retryCount_ = 0;
        // Stored before the engine is called, because DoBeforeNavigate2 may run inside that call
        // and write ProtectURL into this record.
        request_ = TOstWebBrowserNavigateRec{URL, Direct, Flags, Headers, PostData, TargetFrameName, QString()};
        Browser().Navigate(URL, Flags, TargetFrameName, PostData.toUtf8(), Headers);
        navigateReadyState_ = Browser().ReadyState();
        if (navigateReadyState_ > 0) {
            navigateResult_ = 1;
            return true;
        }
        navigateResult_ = 5;
        return false;
    } catch (const std::exception&) {
        navigateResult_ = 6;
        return false;
    }
}

void TOstWebBrowser::Stop()
{
    Browser().Stop();
    // Makes the next WaitComplete give up, so a page stopped by the user does not take the focus.
    // A document that completes later clears the flag.
    waitStopped_ = true;
}

void TOstWebBrowser::DoBeforeNavigate2(web::WebBrowser* Disp, const QString& URL, int Flags,
                                       const QString& TargetFrameName, const QByteArray& PostData,
                                       const QString& Headers, bool& Cancel)
{
    // Tells apart three reasons to cancel: the control is going away, the engine wants its error
    // page, or the link leads elsewhere. The third sets neither flag, which matters after the
    // owner has been asked.
    bool refused = false, errorPage = false;
    if (!DocumentUsable()) {
        Cancel = true;
        refused = true;
    } else if (IsErrorPage(URL)) {
        // The error page itself is not shown; it serves as the signal that the load failed, and
        // its count decides on the retry.
        ++retryCount_;
        Cancel = true;
        errorPage = true;
    } else if (!IsFollowedAnywhere(URL) && !IsLocalServerUrl(URL)) {
        // Pages come from packages nobody vouches for: what they link elsewhere stays out.
        Cancel = true;
    }
    // The owner decides last. A handler that sets Cancel to false lets a link elsewhere through,
    // so what follows goes by the final value.
    TOstWebBrowserEventHandler::DoBeforeNavigate2(Disp, URL, Flags, TargetFrameName, PostData, Headers, Cancel);
    // A link elsewhere that stays cancelled meets neither branch: the page on view, its document
    // and currentURL_ remain as they are.
    if ((refused || errorPage) && Cancel) {
        if (html_)
            html_->Reset();
        currentURL_.clear();
        if (errorPage && retryCount_ == 1) {
            // Filled in before posting, since DoProtection passes it to the owner. The message is
            // posted because the engine is still inside its own event; the retry is to start after
            // that has returned.
            request_.ProtectURL = URL;
            if (HandleAllocated())
                win::PostMessage(Handle(), WM_WEBBROWSER_PROTECTRETRY());
        }
    } else if (!refused && !errorPage && !Cancel) {
        // The navigation goes ahead, so the old page's document is let go now and Ready stays
        // false until the new one completes.
        html_->Reset();
        currentURL_.clear();
    }
}

void TOstWebBrowser::DoDocumentComplete(web::WebBrowser* Disp, const QString& URL)
{
    waitStopped_ = false;
    if (DocumentUsable()) {
        // Measured once so that the completing and the completed event get the same value.
        const int dpiZoom = GetDPIZoom();
        DoDocumentCompleting(Disp, dpiZoom, URL);
        // Zoom comes before the document is marked ready, so SaveDisplayState has nothing to
        // measure and no old scroll position is carried over.
        if (CompleteZoomAction) {
            ApplyZoom();
            if (ImageZoomPerDPI)
                ApplyImageZoom(QString());
        }
        // Ready is set just when the document could be fetched. The finder's matches point into
        // the old document and have to go first.
        if (html_->FetchDocument()) {
            if (finder_)
                finder_->Clear();
            html_->SetReady(true);
            // Set here already so that DoDocumentCompleted finds it; it is set again below because
            // the handlers in between may have navigated or failed and cleared it.
            currentURL_ = URL;
        }
        DoDocumentCompleted(Disp, dpiZoom, URL);
    }
    TOstWebBrowserEventHandler::DoDocumentComplete(Disp, URL);
    if (destroying_)
        return;
    currentURL_ = URL;
    completedURL_ = currentURL_;
    // 100 is a number of tries, not milliseconds: WaitComplete counts it down, one message at a
    // time.
    PostWait(100);
}

// Keeps at most one wait message on its way. While the wait event runs, the wish is merely noted
// and WaitComplete posts it afterwards.
void TOstWebBrowser::PostWait(WPARAM TriesLeft)
{
    if (waitRunning_) {
        waitDeferred_ = true;
        return;
    }
    if (waitPending_ || !HandleAllocated())
        return;
    // Takes the result of the post, so a failed post does not leave the flag up and block later
    // waits.
    waitPending_ = win::PostMessage(Handle(), WM_WEBBROWSER_WAITCOMPLATE(), TriesLeft, 0);
}

void TOstWebBrowser::WaitComplete(WPARAM TriesLeft)
{
    if (waitRunning_)
        return; // a stray message while the event runs: the wait follows it
    // Lowered first, otherwise the PostWait below would take its own message for one still
    // pending.
    waitPending_ = false;
    // Uses up the Stop: this wait ends, the next one runs normally.
    if (waitStopped_) {
        waitStopped_ = false;
        return;
    }
    if (!DocumentUsable() || !html_->Ready() || TriesLeft == 0)
        return;
    if (!html_->HasDocument()) {
        // The last try posts nothing. Starting with 100, the document is looked for at most 100
        // times, with other queued messages getting their turn in between.
        if (TriesLeft > 1)
            PostWait(TriesLeft - 1);
        return;
    }
    // The handler may pump messages or load another page. The flag turns a wait that arrives
    // meanwhile into a deferred one instead of a nested event.
    waitRunning_ = true;
    // Starts as true, so the page takes the focus unless the handler clears it.
    bool queryFocus = true;
    if (OnWaitDocumentComplete)
        OnWaitDocumentComplete(this, completedURL_, queryFocus);
    if (queryFocus && !destroying_)
        SetFocus();
    waitRunning_ = false;
    // A document completed while the handler ran; its wait starts now with the full count.
    if (waitDeferred_ && !destroying_) {
        waitDeferred_ = false;
        PostWait(100);
    }
}

void TOstWebBrowser::DoNavigateError(web::WebBrowser* Disp, const QString& URL, const QString& Frame, int StatusCode,
                                     bool& Cancel)
{
    if (!DocumentUsable())
        Cancel = true;
    // Finder and document are cleared before the owner hears of the error, so its handler does not
    // meet remains of the failed page.
    if (finder_)
        finder_->Clear();
    if (html_)
        html_->Reset();
    currentURL_.clear();
    // Puts back a parked click sound. If a sound is set already, the call changes nothing.
    if (!destroying_)
        SetClickSound(true);
    TOstWebBrowserEventHandler::DoNavigateError(Disp, URL, Frame, StatusCode, Cancel);
}

void TOstWebBrowser::DoFileDownload(bool ActiveDocument, bool& Cancel)
{
    if (!DocumentUsable())
        Cancel = true;
    TOstWebBrowserEventHandler::DoFileDownload(ActiveDocument, Cancel);
}

TOstHTMLFinder* TOstWebBrowser::GetFinder()
{
    // No finder is made once the destructor has begun; before that, the first request creates it.
    if (destroying_)
        return nullptr;
    if (!finder_)
        finder_ = std::make_unique<TOstHTMLFinder>(this);
    return finder_.get();
}

void TOstWebBrowser::DoQueryFindRange(web::TextRange* ATxtRange, web::Element* AElement, bool& AFinded)
{
    if (OnQueryFindRange)
        OnQueryFindRange(this, ATxtRange, AElement, AFinded);
}

bool TOstWebBrowser::DoPageDraw(TOstWebBrowserPageDraw* APageDraw)
{
    bool success = false;
    if (OnPageDraw)
        OnPageDraw(this, APageDraw, success);
    return success;
}

// Asked twice per retry: with AStartEvent true before the timer starts, and with false right
// before navigating again. Without a handler the answer is yes both times.
bool TOstWebBrowser::DoProtection(bool AStartEvent)
{
    bool retry = true;
    if (OnProtection)
        OnProtection(this, request_.URL, request_.ProtectURL, AStartEvent, retry);
    return retry;
}

void TOstWebBrowser::ProtectTick()
{
    // The count differs from 1 when another navigation has replaced the failed one; the retry is
    // then off.
    if (destroying_ || retryCount_ != 1) {
        win::KillTimer(Handle(), Handle());
        retryTimer_ = false;
        return;
    }
    // The timer stays on, so the next tick looks again until the engine is idle.
    if (Browser().Busy())
        return;
    // Stopped before the owner is asked, so a slow handler or the new load gets no further ticks.
    win::KillTimer(Handle(), Handle());
    retryTimer_ = false;
    if (DoProtection(false)) {
        // A copy, because Navigate takes references and overwrites request_ while it still uses
        // them.
        const TOstWebBrowserNavigateRec r = request_;
        Navigate(r.URL, r.Direct, r.Flags, r.Headers, r.PostData, r.TargetFrameName);
    }
}

void TOstWebBrowser::WndProc(TMessage& Message)
{
    // The control's own wait, retry and timer messages bypass the hook, so neither OnMessage nor
    // the key handling sees them.
    if (!destroying_ && Message.Msg != WM_WEBBROWSER_WAITCOMPLATE() && Message.Msg != WM_WEBBROWSER_PROTECTRETRY()
        && !(Message.Msg == WM_TIMER && Message.WParam == WPARAM(Handle()))) {
        bool handled = false;
        // An exception from a handler counts as "not handled", and the message goes on its normal
        // way.
        try {
            handled = DoHookMessage(Message);
        } catch (const std::exception&) {
        }
        if (handled)
            return;
        // The control's key handlers have heard it: only the page is left.
        if (Message.Msg == WM_KEYDOWN) {
            EngineKeyDown(Message);
            return;
        }
    }
    if (Message.Msg == WM_WEBBROWSER_WAITCOMPLATE()) {
        WaitComplete(Message.WParam);
        return;
    }
    if (Message.Msg == WM_WEBBROWSER_PROTECTRETRY()) {
        // Asked again on arrival: the control may be going away, or another navigation may have
        // reset the count since the message was posted.
        if (!destroying_ && retryCount_ == 1 && DoProtection(true)) {
            retryTimer_ = true;
            // The window handle doubles as the timer's id, which is how this class tells its timer
            // from others on the window. The max keeps a zero or negative interval from reaching
            // the unsigned cast.
            win::SetTimer(Handle(), Handle(), UINT(std::max(1, ProtectRetryInterval)));
        }
        return;
    }
    if (Message.Msg == WM_TIMER && Message.WParam == WPARAM(Handle())) {
        ProtectTick();
        return;
    }
    try {
        TOstWebBrowserEventHandler::WndProc(Message);
    } catch (const std::exception&) {
    }
    // After the base class, so the owner's handler finds the new size in force.
    if (Message.Msg == WM_SIZE)
        DoResize();
}

// The page window is the control's own: the drop target goes onto it once it exists.
void TOstWebBrowser::CreateWnd()
{
    TOstWebBrowserEventHandler::CreateWnd();
    if (!gKeyScan)
        gKeyScan = std::make_unique<TOstWebBrowserKeyScan>();
    // AddBrowser ignores a browser it already has, so creating the window again adds no second
    // entry.
    gKeyScan->AddBrowser(this);
    drop_->Accept = allowDrop_;
    if (allowDrop_)
        drop_->SetWindow(Handle());
}

void TOstWebBrowser::DestroyWnd()
{
    // Taken out while the window still exists; from here on the timer cannot ask this browser for
    // its focus.
    if (gKeyScan)
        gKeyScan->RemoveBrowser(this);
    TOstWebBrowserEventHandler::DestroyWnd();
}

void TOstWebBrowser::DoErrorSetFocus()
{
    if (OnErrorSetFocus)
        OnErrorSetFocus(this);
}

void TOstWebBrowser::DoResize()
{
    if (!destroying_ && OnResize)
        OnResize(this);
}

void TOstWebBrowser::DoDropFiles()
{
    if (!destroying_ && OnDropFiles)
        OnDropFiles(this, drop_->Files());
}

// ---------------------------------------------------------------------------------------
// Focus and selection

bool TOstWebBrowser::Focused() const
{
    auto* self = const_cast<TOstWebBrowser*>(this);
    const HWND server = self->GetServerWindow();
    // Without the first test a missing window (0) would equal a missing focus (0). The cast is
    // there because GetServerWindow is not const; it changes nothing.
    return server && win::IsWindow(server) && win::GetFocus() == server;
}

bool TOstWebBrowser::SetFocus()
{
    const HWND server = GetServerWindow();
    // False also covers a page that has the focus already: the result tells whether the focus
    // moved now.
    if (destroying_ || !CanFocus() || Focused() || !server || !win::IsWindow(server))
        return false;
    bool done = TOstWebBrowserEventHandler::SetFocus();
    if (!done)
        DoErrorSetFocus();
    // A form given through FocusUnderCursor wins over the parent form, for this one call.
    TCustomForm* form = manualForm_ ? manualForm_ : GetParentForm();
    if (form)
        form->SetActiveControl(this);
    manualForm_ = nullptr;
    return done;
}

bool TOstWebBrowser::FocusUnderCursor(TCustomForm* ManualForm)
{
    const HWND server = GetServerWindow();
    if (destroying_ || !server || !win::IsWindow(server))
        return false;
    if (win::GetFocus() == server)
        return true;
    win::POINT p{};
    if (!win::GetCursorPos(&p))
        return false;
    const TPoint local = ScreenToClient(TPoint{p.x, p.y});
    const TRect r = GetClientRect();
    // Right and bottom edges are outside: in a client area 800 wide, X may run from 0 to 799.
    if (local.X < r.Left || local.Y < r.Top || local.X >= r.Right || local.Y >= r.Bottom)
        return false;
    bool cancel = false;
    if (OnQuerySetFocus)
        OnQuerySetFocus(this, cancel);
    if (cancel)
        return false;
    // Handed over through the field, since SetFocus takes no argument.
    manualForm_ = ManualForm;
    SetFocus();
    // Means that the cursor was over the page and nobody objected, not that SetFocus succeeded.
    return true;
}

QString TOstWebBrowser::ReadRangeText(web::TextRange* Range, bool FlattenLines)
{
    if (!Range)
        return QString();
    QString text = Range->text();
    // Line breaks and tabs are cut out, not turned into spaces: "one", a break and "two" become
    // "onetwo". A lone line feed stays.
    if (FlattenLines) {
        text.remove(QStringLiteral("\r\n"));
        text.remove(u'\t');
    }
    return text;
}

QString TOstWebBrowser::GetRangeText(web::TextRange* Range, bool FlattenLines)
{
    return ReadRangeText(Range, FlattenLines);
}

QString TOstWebBrowser::GetSelectionText(bool FlattenLines, bool Direct, int MaxLength)
{
    QString text;
    if (destroying_ || !html_ || !html_->Ready())
        return text;
    web::Document* d = html_->GetDocument();
    // A selected image or other control has another type and gives empty text.
    if (!d || d->selection().type().compare(u"Text"_qs, Qt::CaseInsensitive) != 0)
        return text;
    const std::unique_ptr<web::TextRange> range = d->selection().createRange();
    text = Direct ? ReadRangeText(range.get(), FlattenLines) : GetRangeText(range.get(), FlattenLines);
    // Cut first and trimmed after, so the result can be shorter than MaxLength. With 0 or less it
    // is neither cut nor trimmed.
    if (MaxLength > 0)
        text = text.left(MaxLength).trimmed();
    return text;
}

void TOstWebBrowser::PassCommand(WPARAM Command)
{
    if (destroying_ || !GetServerWindow())
        return;
    TMessage m;
    m.Msg = WM_COMMAND;
    m.WParam = Command;
    // Calls the page view's own WndProc, past this class's. Through the normal route DoHookMessage
    // would take the command for a key press or offer it to OnMessage.
    web::PageView::WndProc(m);
}

void TOstWebBrowser::CopyToClipboard() { PassCommand(IDM_COPY); }

void TOstWebBrowser::SelectAllText() { PassCommand(IDM_SELECTALL); }

void TOstWebBrowser::RefreshPage()
{
    // Also drops a pending wait, so the old page does not claim the focus during the refresh.
    Stop();
    if (destroying_)
        return;
    if (GetServerWindow())
        PassCommand(IDM_REFRESH);
    else
        Browser().Refresh();
}

void TOstWebBrowser::ClearSelection()
{
    if (html_ && html_->Ready() && html_->GetDocument())
        Browser().ClearSelection();
}

// ---------------------------------------------------------------------------------------
// Settings of the shell the control keeps

bool TOstWebBrowser::GetClickSound() const
{
    QString v;
    return OstRegReadString(win::HKEY_CURRENT_USER, kClickSoundKey, QString(), v) && !v.isEmpty();
}

// Works on the user's registry, so it changes the sound for other programs that use the setting
// too. Off moves the current sound to the parked value; on brings it back, or takes the scheme's
// default if none is parked.
void TOstWebBrowser::SetClickSound(bool Value)
{
    QString current;
    if (!OstRegReadString(win::HKEY_CURRENT_USER, kClickSoundKey, QString(), current))
        current.clear();
    // Switching on with a sound present leaves it alone, whatever is parked.
    if (Value) {
        if (!current.isEmpty())
            return;
        QString sound;
        if (!OstRegReadString(win::HKEY_CURRENT_USER, kClickSoundKey, kClickSoundSaved, sound) || sound.isEmpty())
            if (!OstRegReadString(win::HKEY_CURRENT_USER, kClickSoundDefaultKey, QString(), sound))
                sound.clear();
        OstRegDeleteValue(win::HKEY_CURRENT_USER, kClickSoundKey, kClickSoundSaved);
        OstRegWriteString(win::HKEY_CURRENT_USER, kClickSoundKey, QString(), sound);
    } else if (!current.isEmpty()) {
        // Parked before it is deleted, so the sound is stored somewhere at each moment. A second
        // switch-off finds no current sound and does not overwrite the parked one.
        OstRegWriteString(win::HKEY_CURRENT_USER, kClickSoundKey, kClickSoundSaved, current);
        OstRegDeleteValue(win::HKEY_CURRENT_USER, kClickSoundKey, QString());
    }
}

void TOstWebBrowser::SetAllowWebBrowserDrop(bool Value)
{
    if (Value == allowDrop_)
        return;
    allowDrop_ = Value;
    drop_->Accept = Value;
    // Without a window just the flags change; CreateWnd reads them when it comes to that.
    if (const HWND server = GetServerWindow()) {
        drop_->SetWindow(server);
        if (!Value)
            drop_->SetWindow(0);
    }
}

// ---------------------------------------------------------------------------------------
// Zoom and display position

int TOstWebBrowser::GetDPIZoom() const { return std::max(100, ScreenPixelsPerInch() * 100 / 96); }

int TOstWebBrowser::GetImageZoom() const
{
    // At 144 pixels per inch the DPI zoom is 144 * 100 / 96 = 150. A rate of 80 makes 120 of it; a
    // rate of 0 or less leaves 150. At 100 the rate is not applied, and the result does not fall
    // below 100.
    int z = GetDPIZoom();
    if (z > 100) {
        if (ImageZoomRate == 100) {
            // A rate of exactly 100 does not mean "unchanged": it picks a correction by DPI step.
            // 150 falls in the step up to 173, so 150 * 97 / 100 gives 145.
            const int c = z <= 123 ? 97 : z <= 148 ? 96 : z <= 173 ? 97 : z <= 198 ? 98 : z <= 298 ? 97 : z <= 348 ? 96 : 95;
            z = z * c / 100;
        } else if (ImageZoomRate > 0) {
            z = z * ImageZoomRate / 100;
        }
    }
    return std::max(100, z);
}

void TOstWebBrowser::SetZoomScale(int Value)
{
    // Takes the value as given; the limits of 10 and 200 are kept by ZoomByUser, not here.
    if (Value == zoomScale_)
        return;
    zoomScale_ = Value;
    ApplyZoom();
}

void TOstWebBrowser::SetZoomPerDPI(bool Value)
{
    if (Value == zoomPerDPI_)
        return;
    zoomPerDPI_ = Value;
    ApplyZoom();
}

void TOstWebBrowser::ApplyZoom()
{
    if (OstGetIEMajorVersion() < 7 || destroying_)
        return;
    const int d = zoomPerDPI_ ? GetDPIZoom() : 100;
    // The view as it stood, at the zoom then in force: ZoomScale holds the new one already.
    TOstWebBrowserDisplayState s = SaveDisplayState(false);
    const int before = effectiveZoom_;
    // SaveDisplayState writes zoomScale_, which is the new value by now. Putting the old one back
    // lets RestoreDisplayState see a zoom change. A Zoom of 0 marks a view that could not be
    // measured and stays 0.
    if (s.Zoom > 0)
        s.Zoom = before;
    // A scale of 120 on a screen with DPI zoom 150 gives 180. effectiveZoom_ leaves the DPI part
    // out, and the conversions between window and page positions use that one.
    opticalZoom_ = zoomScale_ * d / 100;
    effectiveZoom_ = zoomScale_;
    try {
        if (zoomPerDPI_) {
            Browser().SetOpticalZoom(opticalZoom_);
            // Read back because the engine may settle on another value than the one asked for.
            opticalZoom_ = Browser().OpticalZoom();
        }
        effectiveZoom_ = zoomScale_;
        DoZoomed();
        // Every engine scales the page: the anchor of DispPosZoom stays where it was.
        if (before != zoomScale_)
            RestoreDisplayState(s);
    } catch (const std::exception&) {
    }
}

void TOstWebBrowser::ApplyImageZoom(const QString& Style)
{
    if (!zoomPerDPI_ || (Style.isEmpty() && ImageZoomStyle.isEmpty()) || !DocumentUsable())
        return;
    const int z = GetImageZoom();
    // At 100 a sheet would change nothing, so none is added to the page.
    if (z == 100)
        return;
    QString text = Style.isEmpty() ? ImageZoomStyle : Style;
    // Plain replacement, not printf: each %d becomes the number and a percent sign needs no
    // doubling. With 145, "zoom: %d%" turns into "zoom: 145%".
    text.replace(QStringLiteral("%d"), QString::number(z));
    if (web::Document* d = html_->GetDocument())
        if (web::StyleSheet* sheet = d->createStyleSheet(QString(), 0))
            sheet->setCssText(text);
}

void TOstWebBrowser::DoChangeZoom(int AZoomScale, bool AZoomReset, int& ANewZoomScale)
{
    if (OnChangeZoom)
        OnChangeZoom(this, AZoomScale, AZoomReset, ANewZoomScale);
}

void TOstWebBrowser::DoZoomed()
{
    if (OnZoomed)
        OnZoomed(this);
}

void TOstWebBrowser::ZoomByUser(int Step)
{
    if (!AllowZoomAction || !html_ || !html_->Ready() || !OstIsIEZoomAllowed())
        return;
    // Steps of 10 with stops: 195 goes up to 200, 15 goes down to 10, and step 0 returns to 100.
    // At a stop nothing is left to change and the owner is not asked.
    int next = Step > 0 ? std::min(200, zoomScale_ + 10) : Step < 0 ? std::max(10, zoomScale_ - 10) : 100;
    if (next == zoomScale_)
        return;
    DoChangeZoom(zoomScale_, Step == 0, next);
    // The handler may have written another target, which is taken without the limits, or the old
    // scale, which calls the step off.
    if (next != zoomScale_)
        SetZoomScale(next);
}

TOstWebBrowserDisplayState TOstWebBrowser::SaveDisplayState(bool Clear)
{
    TOstWebBrowserDisplayState s;
    if (Clear || !DocumentUsable() || !html_->Ready() || !html_->GetScrollElement())
        return s;
    const TRect r = GetScrollRect();
    const TPoint size = GetScrollSize();
    const TRect client = GetClientRect();
    // The rectangle from GetScrollRect carries the scroll offset in Left and Top and the view's
    // width and height in Right and Bottom.
    s.ScrollLeft = r.Left;
    s.ScrollTop = r.Top;
    s.ClientWidth = r.Right;
    s.ClientHeight = r.Bottom;
    s.ScrollWidth = size.X;
    s.ScrollHeight = size.Y;
    s.ControlWidth = client.Width();
    s.ControlHeight = client.Height();
    s.Zoom = zoomScale_;
    return s;
}

void TOstWebBrowser::RestoreDisplayState(const TOstWebBrowserDisplayState& State)
{
    if (!DocumentUsable())
        return;
    // Both scroll sizes are divisors further down, so a state with a zero in it must not get that
    // far.
    auto measured = [](const TOstWebBrowserDisplayState& s) {
        return s.Zoom > 0 && s.ClientWidth > 0 && s.ClientHeight > 0 && s.ScrollWidth > 0 && s.ScrollHeight > 0;
    };
    TOstWebBrowserDisplayState w;
    if (measured(State))
        w = State;
    else if (measured(storedState_))
        w = storedState_;
    else
        return;
    const TOstWebBrowserDisplayState c = SaveDisplayState(false);
    if (!measured(c)) {
        // The page cannot be measured at the moment, for instance while it loads. The state is
        // kept, and a later call that brings no measured one falls back on it.
        storedState_ = State;
        return;
    }
    const double rx = double(c.ScrollWidth) / w.ScrollWidth;
    const double ry = double(c.ScrollHeight) / w.ScrollHeight;
    TOstWebBrowserDisplayPosition pos;
    // A zoom change outranks a size change. If neither differs, the page stays where it is.
    if (c.Zoom != w.Zoom)
        pos = DispPosZoom;
    else if (c.ControlWidth != w.ControlWidth || c.ControlHeight != w.ControlHeight)
        pos = DispPosResize;
    else
        return;
    // x and y become the anchor in the old page, dx and dy its offset inside the new view. Middle
    // anchor: top 400 and view height 200 give y = 500; the page grows from 2000 to 3000, so 500 *
    // 1.5 - 100 = 650. The middle then stands at 750 of 3000, a quarter down as before.
    int x = w.ScrollLeft, y = w.ScrollTop, dx = 0, dy = 0;
    switch (pos) {
    case mwbdpNONE:
        return;
    case mwbdpTOP:
        break;
    case mwbdpMIDDLE:
        y += w.ClientHeight / 2;
        dy = c.ClientHeight / 2;
        break;
    case mwbdpBOTTOM:
        y += w.ClientHeight;
        dy = c.ClientHeight;
        break;
    case mwbdpCENTERTOP:
        x += w.ClientWidth / 2;
        dx = c.ClientWidth / 2;
        break;
    case mwbdpCENTERMIDDLE:
        x += w.ClientWidth / 2;
        dx = c.ClientWidth / 2;
        y += w.ClientHeight / 2;
        dy = c.ClientHeight / 2;
        break;
    case mwbdpCENTERBOTTOM:
        x += w.ClientWidth / 2;
        dx = c.ClientWidth / 2;
        y += w.ClientHeight;
        dy = c.ClientHeight;
        break;
    }
    // The anchor point moves with the page's scale and is put back where it stood in the
    // view: scaling the view's top after taking off the view offset (the older rule)
    // keeps no middle or bottom anchor once the scale changes.
    ScrollTo(int(x * rx) - dx, int(y * ry) - dy);
}

// Not a rectangle of edges: Left and Top are the scroll offset, Right and Bottom the width and
// height of the view. Empty while no page is ready.
TRect TOstWebBrowser::GetScrollRect()
{
    if (!DocumentUsable() || !html_->Ready())
        return TRect{};
    web::Element* e = html_->GetScrollElement();
    if (!e)
        return TRect{};
    int left = e->scrollLeft(), top = e->scrollTop();
    // For version 7 the offsets are scaled back to unzoomed units: at 150, an offset of 300
    // becomes 200.
    if (OstGetIEMajorVersion() == 7 && effectiveZoom_ > 0) {
        left = left * 100 / effectiveZoom_;
        top = top * 100 / effectiveZoom_;
    }
    return TRect{left, top, e->clientWidth(), e->clientHeight()};
}

TPoint TOstWebBrowser::GetScrollPos()
{
    const TRect r = GetScrollRect();
    return TPoint{r.Left, r.Top};
}

TPoint TOstWebBrowser::GetScrollSize()
{
    if (!DocumentUsable() || !html_->Ready())
        return TPoint{};
    web::Element* e = html_->GetScrollElement();
    return e ? TPoint{e->scrollWidth(), e->scrollHeight()} : TPoint{};
}

bool TOstWebBrowser::ScrollTo(int X, int Y)
{
    if (!DocumentUsable() || !html_->Ready())
        return false;
    web::WebBrowser* window = html_->GetWindow();
    return window && window->ScrollTo(X, Y);
}

bool TOstWebBrowser::ScrollToBottom()
{
    if (!DocumentUsable() || !html_->Ready())
        return false;
    web::Element* e = html_->GetScrollElement();
    // The full height lies past the last possible offset; the window itself limits the scroll to
    // the end.
    return e && ScrollTo(0, e->scrollHeight());
}

bool TOstWebBrowser::IsScrolledToTop()
{
    if (!DocumentUsable() || !html_->Ready())
        return false;
    web::Element* e = html_->GetScrollElement();
    return e && e->scrollTop() <= 0;
}

bool TOstWebBrowser::IsScrolledToBottom()
{
    if (!DocumentUsable() || !html_->Ready())
        return false;
    web::Element* e = html_->GetScrollElement();
    // Two pixels of slack: in a page 1000 high with a view of 200, an offset of 798 already counts
    // as the bottom.
    return e && e->scrollTop() + e->clientHeight() + 2 >= e->scrollHeight();
}

// At zoom 150 a window position of 300 is page position 200. The scroll offset is added after the
// division because it is in page units already. The result is 0, 0 when no page is ready, which
// looks the same as the real origin.
TPoint TOstWebBrowser::ClientToDocPos(TPoint Point, bool AddScroll)
{
    if (!DocumentUsable() || !html_->Ready() || effectiveZoom_ <= 0)
        return TPoint{};
    TPoint p{Point.X * 100 / effectiveZoom_, Point.Y * 100 / effectiveZoom_};
    if (AddScroll) {
        const TPoint s = GetScrollPos();
        p.X += s.X;
        p.Y += s.Y;
    }
    return p;
}

TPoint TOstWebBrowser::GetCursorDocPos(bool AddScroll)
{
    const HWND server = GetServerWindow();
    win::POINT p{};
    if (!server || !win::GetCursorPos(&p))
        return TPoint{};
    return ClientToDocPos(ScreenToClient(TPoint{p.x, p.y}), AddScroll);
}

void TOstWebBrowser::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // Measured before the base class resizes; afterwards the old view size, on which the anchor
    // depends, would be gone.
    const TOstWebBrowserDisplayState s = SaveDisplayState(false);
    TOstWebBrowserEventHandler::SetBounds(ALeft, ATop, AWidth, AHeight);
    RestoreDisplayState(s);
}

// ---------------------------------------------------------------------------------------
// Input of the page window

qint64 TOstWebBrowser::Now() const { return Clock ? Clock() : QDateTime::currentMSecsSinceEpoch(); }

bool TOstWebBrowser::FireMessage(const TMessage& Message, bool Handled)
{
    // The handler starts from the verdict so far and may turn it round either way; what it leaves
    // is the result.
    bool cancel = Handled;
    if (OnMessage)
        OnMessage(this, Message.Msg, Message.WParam, Message.LParam, cancel);
    return cancel;
}

// Posted after clicks, keys and commands alike. It comes back to DoHookMessage once the page has
// dealt with the input, and FixRightEdgeScroll then sees the new position.
void TOstWebBrowser::PostInputDone()
{
    if (HandleAllocated())
        win::PostMessage(Handle(), WM_WEBBROWSER_LBUTTONDOWN());
}

void TOstWebBrowser::DoClickScroll(TOstWebBrowserScrollKind AKind, bool ALimit)
{
    if (!destroying_ && OnClickScroll)
        OnClickScroll(this, AKind, ALimit);
}

// A click at the ends of the vertical scroll bar: R is the window's area with the bar.
void TOstWebBrowser::ArrowZoneClick(int X, int Y, const TRect& R)
{
    // The view's size is in page units and is turned into window pixels; what is left to the right
    // of it is the scroll bar. Version 11, arrow height 17, view 800 by 600 in an area 817 wide: a
    // click with X from 800 on hits the top zone up to Y = 34 and the bottom zone from 566.
    const TRect s = GetScrollRect();
    const int cw = effectiveZoom_ * s.Right / 100;
    const int ch = effectiveZoom_ * s.Bottom / 100;
    const int bar = R.Right - cw;
    const int lower = std::min(ch, R.Bottom);
    int a = GetSystemMetrics(SM_CYVSCROLL);
    if (OstGetIEMajorVersion() >= 11)
        a *= 2;
    if (bar > 0 && Y >= 0 && Y <= R.Bottom && X >= cw && X <= R.Right) {
        if (Y <= a)
            DoClickScroll(mwbskTOP, IsScrolledToTop());
        else if (Y >= lower - a)
            DoClickScroll(mwbskBOTTOM, IsScrolledToBottom());
    }
}

bool TOstWebBrowser::DoHookMessage(TMessage& Message)
{
    Message.Result = 0;
    bool handled = false;
    const UINT msg = Message.Msg;
    try {
        if (msg == WM_PAINT) {
            if (Down(VK_CONTROL) && (Down(VK_UP) || Down(VK_DOWN) || Down(VK_LEFT) || Down(VK_RIGHT))) {
                // Ctrl+arrow never scrolls the page: back to where it was, then painted.
                ScrollTo(savedScroll_.X, savedScroll_.Y);
            } else {
                // A paint without Ctrl+arrow records the position to which a paint during
                // Ctrl+arrow returns.
                savedScroll_ = GetScrollPos();
            }
            return false;
        }
        if (msg == WM_WEBBROWSER_LBUTTONDOWN()) {
            FixRightEdgeScroll();
            return false;
        }
        // The mouse messages have consecutive numbers, so one range test covers moves, buttons and
        // the wheel.
        if (msg >= WM_MOUSEMOVE && msg <= WM_MOUSEWHEEL) {
            // A click or the wheel brings the focus to the page, unless OnCanFocus objects; mere
            // movement does not.
            if (msg == WM_MOUSEWHEEL || msg == WM_LBUTTONDOWN || msg == WM_MBUTTONDOWN || msg == WM_RBUTTONDOWN) {
                if (CanFocus() && !Focused()) {
                    bool canFocus = true;
                    if (OnCanFocus)
                        OnCanFocus(this, canFocus);
                    if (canFocus)
                        SetFocus();
                }
            }
            if (msg == WM_LBUTTONDOWN)
                ArrowZoneClick(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam), GetClientRect());
            // DoMouseWheel reports through this field. It is cleared for each mouse message, so an
            // earlier wheel turn cannot count for this one.
            wheelHandled_ = false;
            if (msg == WM_MOUSEWHEEL) {
                // The control's own wheel handling (DoMouseWheel) first; the page scrolls only
                // when it left the wheel alone.
                DoMouseWheel(KeysToShiftState(win::LOWORD(Message.WParam)), GET_WHEEL_DELTA_WPARAM(Message.WParam),
                             TPoint{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)});
                Message.Result = wheelHandled_ ? 1 : 0;
                if (wheelHandled_)
                    return true;
            }
            if (msg == WM_LBUTTONDOWN)
                PostInputDone();
            handled = FireMessage(Message, handled);
            if (handled)
                return true;
            // The control's own menu replaces the engine's. Without one, the click reaches the
            // page just when the default menu is allowed.
            if (msg == WM_RBUTTONUP) {
                if (GetPopupMenu()) {
                    ShowPopupMenu(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam));
                    return true;
                }
                return !AllowDefaultPopup;
            }
            // The press is held back under the same rule as WM_CONTEXTMENU below: it passes when
            // the default menu is allowed and no own menu is set.
            if (msg == WM_RBUTTONDOWN)
                return !(AllowDefaultPopup && !GetPopupMenu());
            return false;
        }
        if (msg == WM_CONTEXTMENU)
            return !(AllowDefaultPopup && !GetPopupMenu());
        if (msg >= WM_KEYDOWN && msg <= WM_UNICHAR) {
            if (msg >= WM_SYSKEYDOWN && msg <= WM_SYSDEADCHAR) {
                // System keys are left alone while another program is in front.
                if (!OstIsForegroundProcessWindow(Handle()))
                    return false;
                // altKey_ remembers that Alt itself went down. Its release is then passed on at
                // once, before the key tracking sees it; the release of another system key, or any
                // ordinary key, clears the memory.
                if (msg == WM_SYSKEYDOWN && Message.WParam == VK_MENU)
                    altKey_ = VK_MENU;
                else if (msg == WM_SYSKEYUP && altKey_ && Message.WParam == VK_MENU)
                    return false;
                else if (msg == WM_SYSKEYUP)
                    altKey_ = 0;
            } else {
                altKey_ = 0;
            }
            // Before DoKeyDown on purpose: for a press it just notes the key, for a release it may
            // deliver a press the control missed.
            if (TranslateBrowserKey(Message))
                return true;
            if (msg == WM_KEYDOWN) {
                // The control's key handlers hear it before the page.
                handled = DoKeyDown(Message);
            }
            handled = FireMessage(Message, handled);
            if (msg == WM_KEYDOWN || msg == WM_CHAR)
                PostInputDone();
            return handled;
        }
        if (msg == WM_NCLBUTTONDOWN && Message.WParam == WPARAM(HTVSCROLL)) {
            // The vertical bar is outside the client area here: its arrows are the ends of
            // the window's area with the bar.
            const TPoint p = ScreenToClient(TPoint{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)});
            TRect r = GetClientRect();
            r.Right += GetSystemMetrics(SM_CXVSCROLL);
            ArrowZoneClick(p.X, p.Y, r);
        }
        // A click on the vertical bar falls through to here as well, so it also brings the focus.
        if (msg >= WM_NCLBUTTONDOWN && msg <= WM_NCMBUTTONDBLCLK) {
            FocusUnderCursor(nullptr);
            PostInputDone();
            return false;
        }
        if (msg == WM_SYSCOMMAND) {
            if (OstIsForegroundProcessWindow(Handle())) {
                handled = FireMessage(Message, handled);
                PostInputDone();
            }
            return handled;
        }
        if (msg == WM_COMMAND) {
            // A command that stands for a known shortcut is dealt with as a key press; just the
            // others are offered to OnMessage.
            handled = TranslateBrowserKey(Message);
            PostInputDone();
            if (!handled)
                handled = FireMessage(Message, handled);
            return handled;
        }
    } catch (const std::exception&) {
    }
    // After an exception the verdict reached so far stands.
    return handled;
}

// Makes sure the control hears a key even when the page has swallowed its press. The last key
// heard is remembered with its modifiers, and a command or a release that does not match it is
// delivered to DoKeyDown as a press.
bool TOstWebBrowser::TranslateBrowserKey(TMessage& Message)
{
    try {
        switch (Message.Msg) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            lastKey_ = Message.WParam;
            lastBits_ = Message.LParam & kKeyBits;
            return false;
        case WM_COMMAND: {
            // A non-zero LParam names the child window that sent the command, so it came from
            // neither a menu nor a shortcut.
            if (Message.LParam != 0)
                return false;
            struct Accel {
                WPARAM command;
                WPARAM key;
                LPARAM bits;
            };
            static constexpr Accel kAccels[] = {
                {0x1001F, 'A', kCtrlBit}, {0x1000F, 'C', kCtrlBit}, {0x10043, 'F', kCtrlBit},
                {0x10180, 'K', kCtrlBit}, {0x10100, 'L', kCtrlBit}, {0x10113, 'N', kCtrlBit},
                {0x107D0, 'O', kCtrlBit}, {0x1001B, 'P', kCtrlBit}, {0x11799, kKeyF5, 0},
                {0x1179B, kKeyF5, kCtrlBit},
            };
            for (const Accel& a : kAccels) {
                if (a.command != Message.WParam)
                    continue;
                // The press was heard as WM_KEYDOWN already. The command is still reported as
                // handled, so the page does not carry it out a second time.
                if (a.key == lastKey_ && a.bits == lastBits_)
                    return true;
                // Noted before the press is delivered, so the release that follows matches and
                // does not deliver it again.
                lastKey_ = a.key;
                lastBits_ = a.bits;
                TMessage key;
                key.Msg = WM_KEYDOWN;
                key.WParam = a.key;
                key.LParam = a.bits;
                DoKeyDown(key);
                return true;
            }
            return false;
        }
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            // The usual case: the press of this key with these modifiers was heard, nothing was
            // missed.
            if (Message.WParam == lastKey_ && (Message.LParam & kKeyBits) == lastBits_)
                return false;
            // The page ate the key going down: the control hears it now.
            const UINT up = Message.Msg;
            Message.Msg = up == WM_KEYUP ? WM_KEYDOWN : WM_SYSKEYDOWN;
            lastKey_ = Message.WParam;
            lastBits_ = Message.LParam & kKeyBits;
            const bool eaten = DoKeyDown(Message);
            // Back to the release it was, because the caller passes the same message on to
            // OnMessage.
            Message.Msg = up;
            // A handler that clears the key to 0 has used it up as well.
            return eaten || Message.WParam == 0;
        }
        default:
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
}

void TOstWebBrowser::KeyDown(WORD& Key, TShiftState Shift)
{
    // The owner's handler comes first and can take the key by setting it to 0; the branches below
    // do the same, so the page does not act on it too.
    TOstWebBrowserEventHandler::KeyDown(Key, Shift);
    if (Key == 0 || !html_ || html_->Destroying())
        return;
    // The shift state may also carry mouse buttons; masking them out lets the comparisons below be
    // exact.
    const TShiftState mods = Shift & (ssShift | ssCtrl | ssAlt);
    // Without a ready page just Shift+F10 has a meaning, and the menu is placed in the middle of
    // the view.
    if (!html_->Ready()) {
        if (Key == VK_F10 && mods == ssShift) {
            Key = 0;
            const TRect r = GetClientRect();
            ShowPopupMenu(r.Width() / 2, r.Height() / 2);
        }
        return;
    }
    if (Key == VK_F10 && mods == ssShift) {
        Key = 0;
        const TRect r = GetClientRect();
        win::POINT p{};
        // The middle of the view is the fallback; the cursor's place is used when it lies inside
        // the view.
        TPoint at{r.Width() / 2, r.Height() / 2};
        if (win::GetCursorPos(&p)) {
            const TPoint local = ScreenToClient(TPoint{p.x, p.y});
            if (local.X >= 0 && local.Y >= 0 && local.X < r.Width() && local.Y < r.Height())
                at = local;
        }
        ShowPopupMenu(at.X, at.Y);
    } else if (mods == ssCtrl && Key == 'A') {
        Key = 0;
        SelectAllText();
    } else if (mods == ssCtrl && Key == 'C') {
        Key = 0;
        CopyToClipboard();
    } else if (mods == ssCtrl && AllowZoomAction && OstIsIEZoomAllowed()) {
        if (Key == VK_OEM_PLUS || Key == VK_ADD) {
            Key = 0;
            ZoomByUser(1);
        } else if (Key == VK_OEM_MINUS || Key == VK_SUBTRACT) {
            Key = 0;
            ZoomByUser(-1);
        } else if (Key == '0') {
            Key = 0;
            ZoomByUser(0);
        }
    }
}

bool TOstWebBrowser::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos)
{
    if (TOstWebBrowserEventHandler::DoMouseWheel(Shift, WheelDelta, MousePos)) {
        wheelHandled_ = true;
        return true;
    }
    if (!DocumentUsable())
        return false;
    const TShiftState mods = Shift & (ssShift | ssCtrl | ssAlt);
    bool handled = false;
    if (mods == ssCtrl && AllowZoomAction && html_->Ready() && OstIsIEZoomAllowed()) {
        // Ctrl+wheel zooms at most one step per gate of 10 ms. Turns at 0, 5 and 12 ms: the first
        // zooms, the second moves the gate to 15, so the third is swallowed too.
        const qint64 now = Now();
        if (now > nextWheel_) {
            nextWheel_ = now + 10;
            ZoomByUser(WheelDelta > 0 ? 1 : WheelDelta < 0 ? -1 : 0);
        }
        // Set again after the zoom, so the pause counts from its end and not from its start.
        // Swallowed turns still count as handled, or the page would scroll.
        nextWheel_ = Now() + 10;
        handled = true;
    } else if (mods == ssShift) {
        const TPoint p = GetScrollPos();
        // Shift+wheel moves by half a view: 300 in a view 600 high, upwards for a positive delta,
        // with the sideways position kept.
        const int half = GetScrollRect().Bottom / 2;
        ScrollTo(p.X, WheelDelta > 0 ? p.Y - half : p.Y + half);
        handled = true;
    }
    if (handled)
        wheelHandled_ = true;
    return handled;
}

void TOstWebBrowser::ShowPopupMenu(int X, int Y)
{
    if (destroying_ || !html_ || !html_->GetDocument())
        return;
    if (OnShowPopupMenu) {
        // The handler gets page units, at zoom 150 a click at 300 is reported as 200, while the
        // menu below is placed from the unconverted window position.
        const int x = effectiveZoom_ > 0 ? X * 100 / effectiveZoom_ : X;
        const int y = effectiveZoom_ > 0 ? Y * 100 / effectiveZoom_ : Y;
        web::Element* link = html_->ElementFromPoint(x, y, QStringLiteral("a"));
        bool cancel = false;
        OnShowPopupMenu(this, x, y, link, cancel);
        if (cancel)
            return;
    }
    if (TPopupMenu* menu = GetPopupMenu()) {
        const TPoint at = ClientToScreen(TPoint{X, Y});
        menu->Popup(at.X, at.Y);
    }
}

void TOstWebBrowser::FixRightEdgeScroll()
{
    if (OstGetIEMajorVersion() < 8 || !html_ || !html_->Ready())
        return;
    const TRect s = GetScrollRect();
    const TPoint size = GetScrollSize();
    // The widest possible offset to the left: page width less view width. With 1000 and 800 it is
    // 200, and a page standing at 200 is moved back to 199.
    const int room = size.X - s.Right;
    if (s.Left > 0 && room > 0 && s.Left >= room)
        ScrollTo(s.Left - 1, s.Top);
}

// ---------------------------------------------------------------------------------------
// The key scan

bool OstWebBrowserDestroying() { return gDestroying > 0; }

// Compares the keyboard with the previous scan: WM_KEYDOWN for a new key or changed modifiers,
// WM_CHAR for one still held, WM_KEYUP once after release. The caller has to pass the last result
// back in for this to work.
TOstWebBrowserScanResult OstScanNavigationKeys(const TOstWebBrowserScanResult& Previous)
{
    TOstWebBrowserScanResult r;
    const bool alt = Down(VK_MENU) || Down(VK_LMENU) || Down(VK_RMENU);
    const bool ctrl = Down(VK_CONTROL) || Down(VK_LCONTROL) || Down(VK_RCONTROL);
    // Alt alone belongs to menus and window commands, so such a scan yields no key at all.
    if (alt && !ctrl)
        return r;
    LPARAM bits = 0;
    if (alt)
        bits = kCtrlBit | kAltBit;
    else if (ctrl)
        bits = kCtrlBit;
    if (Down(VK_SHIFT) || Down(VK_LSHIFT) || Down(VK_RSHIFT))
        bits |= kShiftBit;
    WPARAM key = 0;
    // Codes 33 to 40 are the paging keys, End, Home and the arrows; End and Home are left out.
    // With several down, the lowest code wins.
    for (int vk = 33; vk <= 40; ++vk) {
        if (vk == VK_END || vk == VK_HOME)
            continue;
        if (Down(vk)) {
            key = WPARAM(vk);
            break;
        }
    }
    if (!key) {
        if (Previous.Key)
            r.Msg = WM_KEYUP;
        return r;
    }
    r.Key = key;
    r.Bits = bits;
    r.Msg = key == Previous.Key && bits == Previous.Bits ? WM_CHAR : WM_KEYDOWN;
    return r;
}

TOstWebBrowserKeyScan::TOstWebBrowserKeyScan()
    : timer_(std::make_unique<TTimer>(nullptr)), scanKeys_(!OstIsIE7OrIE10Up())
{
    // The list refers to browsers that belong to others, so removing an entry must not delete it.
    // scanKeys_ is settled when the list is made; a version text set later does not change it.
    OwnsObjects = false;
    timer_->SetEnabled(false);
    timer_->SetInterval(100);
    timer_->SetOnTimer([this](win::TObject*) { Timer(); });
}

TOstWebBrowserKeyScan::~TOstWebBrowserKeyScan()
{
    // The timer goes first, so no tick can find the list half taken down.
    timer_.reset();
    BeforeDestruction();
}

TOstWebBrowserKeyScan* TOstWebBrowserKeyScan::Instance() { return gKeyScan.get(); }

void TOstWebBrowserKeyScan::SetInterval(unsigned Ms) { timer_->SetInterval(std::max(1u, Ms)); }

void TOstWebBrowserKeyScan::AddBrowser(TOstWebBrowser* Browser)
{
    if (!Browser || IndexOf(Browser) >= 0)
        return;
    Add(Browser);
    if (!active_)
        SetActive(true);
}

// The current browser is forgotten as well, or the running tick could still call it. When the last
// one leaves, the timer stops.
void TOstWebBrowserKeyScan::RemoveBrowser(TOstWebBrowser* Browser)
{
    if (current_ == Browser)
        current_ = nullptr;
    Remove(Browser);
    if (GetCount() == 0)
        SetActive(false);
}

void TOstWebBrowserKeyScan::SetActive(bool Active)
{
    if (Active == active_)
        return;
    active_ = Active;
    timer_->SetEnabled(false);
    if (Active) {
        timer_->SetEnabled(true);
        ticking_ = false;
    }
}

TOstWebBrowser* TOstWebBrowserKeyScan::FindFocusedBrowser()
{
    if (OstWebBrowserDestroying())
        return nullptr;
    for (int i = 0; i < GetCount(); ++i) {
        auto* b = ItemAs<TOstWebBrowser>(i);
        if (b && b->Focused()) {
            // The focused browser moves to the front, so the next tick finds it at the first try.
            // The loop ends right after, so the shift does not disturb it.
            if (i > 0 && GetCount() >= 2) {
                FItems.move(i, 0);
            }
            return b;
        }
    }
    return nullptr;
}

void TOstWebBrowserKeyScan::ScanKeys()
{
    if (OstWebBrowserDestroying())
        return;
    // Updated even when no browser has the focus; otherwise a key held while switching over would
    // look like a new press.
    last_ = OstScanNavigationKeys(last_);
    if (last_.Msg != WM_KEYDOWN)
        return;
    current_ = FindFocusedBrowser();
    TOstWebBrowser* b = current_;
    if (!b || !b->HTMLDocument() || b->HTMLDocument()->Destroying() || !OstIsForegroundProcessWindow(b->Handle()))
        return;
    // The message is made up and goes straight to DoKeyDown: the control's key handlers hear it,
    // the page does not.
    TMessage m;
    m.Msg = WM_KEYDOWN;
    m.WParam = last_.Key;
    m.LParam = last_.Bits;
    b->DoKeyDown(m);
}

void TOstWebBrowserKeyScan::Tick()
{
    if (OstWebBrowserDestroying())
        return;
    // Uses the browser ScanKeys has found in the same tick and searches just when there is none.
    TOstWebBrowser* b = current_ ? current_ : FindFocusedBrowser();
    if (b)
        b->DoKeyScanTick();
}

void TOstWebBrowserKeyScan::Timer()
{
    // A handler that pumps messages could let the timer fire again inside its own tick; the inner
    // one is dropped.
    if (ticking_)
        return;
    ticking_ = true;
    try {
        // The focus may have moved since the last tick, so the browser is looked up anew.
        current_ = nullptr;
        if (scanKeys_)
            ScanKeys();
        Tick();
    } catch (const std::exception&) {
    }
    ticking_ = false;
}
