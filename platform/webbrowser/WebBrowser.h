#pragma once

// The browser control without its window: navigation with its events in the order the
// control gave them, the document, optical zoom, painting and the input of the page
// window. Everything runs on the thread that owns it; events fire from the event loop
// or, for BeforeNavigate2, inside the call that navigates.

#include "WebDocument.h"
#include "WebLoader.h"
#include "WebRect.h"
#include "WebTextRange.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QObject;
class QPainter;

namespace web {

enum ReadyState {
    READYSTATE_UNINITIALIZED = 0,
    READYSTATE_LOADING = 1,
    READYSTATE_LOADED = 2,
    READYSTATE_INTERACTIVE = 3,
    READYSTATE_COMPLETE = 4,
};

// Status codes of NavigateError that are not HTTP statuses.
constexpr int INET_E_RESOURCE_NOT_FOUND = int(0x800C0005);
constexpr int INET_E_UNKNOWN_PROTOCOL = int(0x800C000D);
// CommandStateChange commands.
constexpr int CSC_UPDATECOMMANDS = -1;
constexpr int CSC_NAVIGATEFORWARD = 1;
constexpr int CSC_NAVIGATEBACK = 2;

class DecodingPicture;

// A mouse or key message of the page window, offered to the host before the engine.
struct InputEvent {
    enum Kind { MouseMove, MouseDown, MouseUp, DoubleClick, Wheel, KeyDown, KeyUp, ContextMenu, MouseLeave };
    Kind kind = MouseMove;
    QPoint pos;          // window pixels
    int button = 0;      // 1 left, 2 right, 4 middle
    int buttons = 0;     // held now
    int key = 0;         // Qt key code
    int modifiers = 0;   // Qt keyboard modifiers
    int delta = 0;       // wheel
};

class WebBrowser {
public:
    WebBrowser();
    ~WebBrowser();
    WebBrowser(const WebBrowser&) = delete;
    WebBrowser& operator=(const WebBrowser&) = delete;

    // The loader for pages and their images and sheets (a NetworkLoader by default).
    void SetLoader(std::shared_ptr<Loader> loader);

    // Navigation
    bool Navigate(const QString& url, int flags = 0, const QString& targetFrameName = QString(),
                  const QByteArray& postData = QByteArray(), const QString& headers = QString());
    void Stop();
    void Refresh();
    bool Busy() const { return busy_; }
    int ReadyState() const { return readyState_; }
    QString LocationURL() const;
    QString LocationName() const;

    // The current document; it stays valid for as long as a holder keeps it.
    Document* document() const { return doc_.get(); }
    std::shared_ptr<Document> documentPtr() const { return doc_; }

    // View: the page window's size in window pixels and the optical zoom in percent.
    void SetViewSize(QSize size);
    QSize ViewSize() const { return view_; }
    // Asked when a page arrives: the width of the page window once a vertical scroll bar
    // shows in it, while none shows (0 when one shows, or when the window has no bars).
    // The page is laid out at that width until the host finds that it fits, so that a
    // page taller than the view is not laid out again when its bar comes.
    std::function<int()> WidthWithBar;
    // False while the page is laid out at another width than the view's: the width with
    // the bar, before the bar came.
    bool LaidOutForView() const;
    void SetOpticalZoom(int percent);
    int OpticalZoom() const { return zoom_; }
    QPoint WindowToDocument(QPoint windowPos) const;
    QPoint DocumentToWindow(QPoint docPos) const;
    vcl::TPoint WindowToDocument(vcl::TPoint windowPos) const { return ToTPoint(WindowToDocument(FromTPoint(windowPos))); }
    vcl::TPoint DocumentToWindow(vcl::TPoint docPos) const { return ToTPoint(DocumentToWindow(FromTPoint(docPos))); }
    bool ScrollTo(int x, int y);
    bool ScrollBy(int dx, int dy);

    // Painting: the visible area into window coordinates (scaled by the zoom), or the
    // whole document laid out at a width, unscaled, at the painter's origin.
    void Paint(QPainter* painter, const QRect& windowClip);
    void Paint(QPainter* painter, const vcl::TRect& windowClip) { Paint(painter, FromTRect(windowClip)); }
    // Counts the changes of what the view shows other than its scroll position: a window
    // that keeps what it painted paints all of it anew when this moved on, and only what
    // came into view when the scroll position alone did.
    quint64 ShownVersion() const { return shown_; }
    // False while a paint shows no page (it waits for its sheets and pictures, or is
    // being laid out): what it paints is not to be kept.
    bool ShowsPage() const;
    // True while a paint shows a first layout of a long page's beginning (the whole page is
    // laid out once that has been painted), and the size of what a paint shows.
    bool ShowsPreview() const;
    QSize ShownContentSize() const;
    QSize DocumentSizeAt(int width);
    void PaintDocument(QPainter* painter, int width);
    QImage RenderDocument(int width);

    // Input of the page window; true when the engine used it.
    bool Input(const InputEvent& event);
    QString Cursor() const { return cursor_; }
    // The CSS cursor at the last mouse position, taken anew (after the page changed it).
    QString RefreshCursor();
    Element* HoverElement() const { return hover_; }
    bool CopySelection();
    void SelectAll();
    void ClearSelection();
    QString SelectionText() const;

    // Events, named as the control's.
    std::function<void(const QString& url, int flags, const QString& targetFrameName, const QByteArray& postData,
                       const QString& headers, bool& cancel)> OnBeforeNavigate2;
    std::function<void(const QString& url)> OnNavigateComplete2;
    std::function<void(const QString& url)> OnDocumentComplete;
    std::function<void(const QString& url, const QString& frame, int statusCode, bool& cancel)> OnNavigateError;
    std::function<void(WebBrowser*& ppDisp, bool& cancel)> OnNewWindow2;
    // The control raised it when a page's script closed the window; no script runs here.
    std::function<void(bool isChildWindow, bool& cancel)> OnWindowClosing;
    std::function<void(const QString& text)> OnTitleChange;
    std::function<void(const QString& text)> OnStatusTextChange;
    std::function<void(int progress, int progressMax)> OnProgressChange;
    std::function<void()> OnDownloadBegin;
    std::function<void()> OnDownloadComplete;
    std::function<void(int command, bool enable)> OnCommandStateChange;
    // The host sees every input first; setting cancel keeps it from the engine.
    std::function<void(const InputEvent& event, bool& cancel)> OnMessage;
    std::function<void(QPoint windowPos, Element* link, bool& cancel)> OnContextMenu;
    // Something visible changed: the page window should paint anew.
    std::function<void()> OnInvalidate;

private:
    void CancelLoads();
    void StartLoad(const QString& url, bool refresh);
    void PageArrived(const QString& url, const LoadReply& reply, bool refresh);
    void Fail(const QString& url, int status);
    void FetchResources();
    void QueueSettle();
    void Settle();
    // A page came with all it names and was not settled yet.
    bool SettlePending() const;
    void Complete(bool fireDocumentComplete);
    void EndDownload();
    void InstallDocument(std::shared_ptr<Document> doc);
    void FollowLink(Element* link);
    void UpdateHover(QPoint docPos);
    // What shows changed: the page window paints anew.
    void Invalidate();
    // Only the scroll position moved.
    void Scrolled();
    // Ends the wait of a page that came for what it names; repaint paints it if it was
    // asked for meanwhile.
    void EndHold(bool repaint);
    void QueueRepaint();
    Element* LinkAt(Element* e) const;
    bool Fetch(const QString& url, QByteArray* data);
    bool DecodedPicture(const QString& url, QImage* picture);
    // Pictures not begun are not decoded; with waitForDecoding, those begun are done.
    void ForgetResources(bool waitForDecoding);

    std::shared_ptr<Loader> loader_;
    std::shared_ptr<Document> doc_;
    std::shared_ptr<Document> spare_; // made while a page is on its way, for it
    QHash<QString, QByteArray> resources_;
    QSet<QString> pictureUrls_; // named by the page's pictures: decoded as they come
    QHash<QString, std::shared_ptr<DecodingPicture>> pictures_;
    QHash<QString, int> pendingResources_;
    QStringList missing_;
    int pageRequest_ = 0;
    quint64 settleQueuedFor_ = ~quint64(0); // the generation a settle is queued for
    quint64 previewFor_ = ~quint64(0);      // the generation whose page's beginning was laid out first
    QString loadingUrl_;
    bool loadingRefresh_ = false;
    bool busy_ = false;
    int readyState_ = READYSTATE_UNINITIALIZED;
    QString lastTitle_;
    QSize view_{800, 600};
    int zoom_ = 100;
    QString cursor_ = QStringLiteral("auto");
    Element* hover_ = nullptr;
    QString status_;
    bool selecting_ = false;
    bool dragged_ = false;
    int anchor_ = -1;
    Element* pressed_ = nullptr;
    QPoint lastMouse_;
    quint64 generation_ = 0;
    bool repaintQueued_ = false;
    quint64 shown_ = 1;
    int scrolling_ = 0; // inside a scroll of the browser's own: the changes it told
    // The selection's boxes, taken once for all the paints of one selection of one layout
    // (a whole page's are many), by their tops, with the lowest bottom up to each.
    struct SelectionBoxes {
        const Document* doc = nullptr;
        int start = -1;
        int end = -1;
        quint64 version = 0;
        int renders = -1;
        int builds = -1;
        QSize viewport;
        QList<QRect> rects;
        std::vector<int> reach;
    };
    const SelectionBoxes& SelectionBoxesNow();
    SelectionBoxes selectionBoxes_;
    bool holding_ = false;        // a page that came waits for its sheets and pictures
    bool invalidateHeld_ = false; // asked to paint meanwhile
    bool destroying_ = false;
    // Gone with the browser: a wait that answered messages tells by it whether the
    // browser is still there.
    std::shared_ptr<char> life_ = std::make_shared<char>();
    std::unique_ptr<QObject> context_; // queued calls die with the browser
};

} // namespace web
