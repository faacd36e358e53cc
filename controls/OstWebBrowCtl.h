#pragma once

// The browser control of every manual page: the engine's page window with the browser
// events as overridable slots, and around it a navigation that remembers its request and
// retries once when the engine falls onto its error page, the document-complete sequence
// the host waits on, the zoom by screen DPI and user zoom with the display position kept,
// the document accessor and a file drop target.

#include "OstDragDropCtl.h"
#include "OstHTMLDocument.h"
#include "OstHTMLFinder.h"

#include "PageView.h"
#include "VclControls.h"
#include "VclExtCtrls.h"
#include "WebBrowser.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// ---------------------------------------------------------------------------------------
// The browser events as slots: each, unless overridden, fires the event of its name.

class TOstWebBrowserEventHandler : public web::PageView {
public:
    explicit TOstWebBrowserEventHandler(vcl::TComponent* AOwner);
    ~TOstWebBrowserEventHandler() override;

    std::function<void(win::TObject* Sender, const QString& Text)> OnStatusTextChange;
    std::function<void(win::TObject* Sender, int Progress, int ProgressMax)> OnProgressChange;
    std::function<void(win::TObject* Sender, int Command, bool Enable)> OnCommandStateChange;
    vcl::TNotifyEvent OnDownloadBegin;
    vcl::TNotifyEvent OnDownloadComplete;
    std::function<void(win::TObject* Sender, const QString& Text)> OnTitleChange;
    std::function<void(win::TObject* Sender, web::WebBrowser* Disp, const QString& URL, int Flags,
                       const QString& TargetFrameName, const QByteArray& PostData, const QString& Headers,
                       bool& Cancel)>
        OnBeforeNavigate2;
    std::function<void(win::TObject* Sender, web::WebBrowser*& Disp, bool& Cancel)> OnNewWindow2;
    std::function<void(win::TObject* Sender, web::WebBrowser* Disp, const QString& URL)> OnNavigateComplete2;
    std::function<void(win::TObject* Sender, web::WebBrowser* Disp, const QString& URL)> OnDocumentComplete;
    std::function<void(win::TObject* Sender, bool IsChildWindow, bool& Cancel)> OnWindowClosing;
    std::function<void(win::TObject* Sender, bool ActiveDocument, bool& Cancel)> OnFileDownload;
    std::function<void(win::TObject* Sender, web::WebBrowser* Disp, const QString& URL, const QString& Frame,
                       int StatusCode, bool& Cancel)>
        OnNavigateError;
    TOstHTMLInvokeEvent OnInvokeEvent;

    // Every DOM event the event sink receives comes here.
    virtual void DoInvokeHtmlEvent(web::Event* EventObj, web::Element* Element, const QString& EventType,
                                   TOstInvokeEventRec& Params);

protected:
    virtual void DoStatusTextChange(const QString& Text);
    virtual void DoProgressChange(int Progress, int ProgressMax);
    virtual void DoCommandStateChange(int Command, bool Enable);
    virtual void DoDownloadBegin();
    virtual void DoDownloadComplete();
    virtual void DoTitleChange(const QString& Text);
    virtual void DoBeforeNavigate2(web::WebBrowser* Disp, const QString& URL, int Flags, const QString& TargetFrameName,
                                   const QByteArray& PostData, const QString& Headers, bool& Cancel);
    virtual void DoNewWindow2(web::WebBrowser*& Disp, bool& Cancel);
    virtual void DoNavigateComplete2(web::WebBrowser* Disp, const QString& URL);
    virtual void DoDocumentComplete(web::WebBrowser* Disp, const QString& URL);
    virtual void DoWindowClosing(bool IsChildWindow, bool& Cancel);
    virtual void DoFileDownload(bool ActiveDocument, bool& Cancel);
    virtual void DoNavigateError(web::WebBrowser* Disp, const QString& URL, const QString& Frame, int StatusCode,
                                 bool& Cancel);
};

// ---------------------------------------------------------------------------------------

enum TOstWebBrowserDisplayPosition {
    mwbdpNONE,
    mwbdpTOP,
    mwbdpMIDDLE,
    mwbdpBOTTOM,
    mwbdpCENTERTOP,
    mwbdpCENTERMIDDLE,
    mwbdpCENTERBOTTOM,
};

enum TOstWebBrowserScrollKind { mwbskTOP, mwbskLEFT, mwbskRIGHT, mwbskBOTTOM };

struct TOstWebBrowserNavigateRec {
    QString URL;
    bool Direct = false;
    int Flags = 0;
    QString Headers;
    QString PostData;
    QString TargetFrameName;
    QString ProtectURL; // the engine's error page met by this request
};

struct TOstWebBrowserDisplayState {
    int ScrollLeft = 0;
    int ScrollTop = 0;
    int ClientWidth = 0;
    int ClientHeight = 0;
    int ScrollWidth = 0;
    int ScrollHeight = 0;
    int ControlWidth = 0;
    int ControlHeight = 0;
    int Zoom = 0;
};

class TOstWebBrowserPageDraw;
class TOstWebBrowserKeyScan;

class TOstWebBrowser : public TOstWebBrowserEventHandler {
public:
    explicit TOstWebBrowser(vcl::TComponent* AOwner);
    ~TOstWebBrowser() override;

    // What Navigate last gave: 1 started; 2 control being destroyed, 3 no document
    // accessor, 4 accessor being destroyed, 5 the engine did not start, 6 an error.
    bool Navigate(const QString& URL, bool Direct = false, int Flags = 0, const QString& Headers = QString(),
                  const QString& PostData = QString(), const QString& TargetFrameName = QString());
    int NavigateResult() const { return navigateResult_; }
    int NavigateReadyState() const { return navigateReadyState_; }
    bool Busy() { return Browser().Busy(); }
    int ReadyState() { return Browser().ReadyState(); }
    // Stops the engine; a wait for the document that was pending ends with it.
    void Stop();
    const TOstWebBrowserNavigateRec& NavigateRec() const { return request_; }
    int RetryCount() const { return retryCount_; }
    const QString& CurrentURL() const { return currentURL_; }
    const QString& CompletedURL() const { return completedURL_; }

    bool Destroying() const { return destroying_; }
    TOstHTMLDocument* HTMLDocument() const { return html_.get(); }
    // Made on first use; cleared whenever a document completes or a navigation fails.
    TOstHTMLFinder* GetFinder();
    // Each hit the finder meets; Accept False drops it.
    virtual void DoQueryFindRange(web::TextRange* ATxtRange, web::Element* AElement, bool& AFinded);
    TOstDropTargetFiles* DropTarget() const { return drop_.get(); }
    // The engine's page window is the control's own.
    vcl::HWND GetServerWindow();

    bool Focused() const override;
    bool SetFocus() override;
    bool FocusUnderCursor(vcl::TCustomForm* ManualForm);

    QString GetSelectionText(bool FlattenLines, bool Direct, int MaxLength = 0);
    static QString ReadRangeText(web::TextRange* Range, bool FlattenLines);
    virtual QString GetRangeText(web::TextRange* Range, bool FlattenLines);
    virtual void CopyToClipboard();
    virtual void SelectAllText();
    virtual void RefreshPage();
    virtual void ClearSelection();

    bool GetClickSound() const;
    void SetClickSound(bool Value);
    bool GetAllowWebBrowserDrop() const { return allowDrop_; }
    void SetAllowWebBrowserDrop(bool Value);
    bool GetHideScroll() const { return hideScroll_; }
    void SetHideScroll(bool Value) { hideScroll_ = Value; }

    // Zoom
    int GetZoomScale() const { return zoomScale_; }
    void SetZoomScale(int Value);
    bool GetZoomPerDPI() const { return zoomPerDPI_; }
    void SetZoomPerDPI(bool Value);
    int GetDPIZoom() const;
    int GetImageZoom() const;
    void ApplyZoom();
    void ApplyImageZoom(const QString& Style);
    int OpticalZoom() const { return opticalZoom_; }
    int EffectiveZoom() const { return effectiveZoom_; }
    // Ctrl+wheel and Ctrl+plus/minus/0: Step above 0 zooms in, below 0 out, 0 resets.
    void ZoomByUser(int Step);

    TOstWebBrowserDisplayState SaveDisplayState(bool Clear);
    void RestoreDisplayState(const TOstWebBrowserDisplayState& State);
    const TOstWebBrowserDisplayState& StoredDisplayState() const { return storedState_; }
    vcl::TRect GetScrollRect();
    vcl::TPoint GetScrollPos();
    vcl::TPoint GetScrollSize();
    bool ScrollTo(int X, int Y);
    bool ScrollToBottom();
    bool IsScrolledToTop();
    bool IsScrolledToBottom();
    vcl::TPoint ClientToDocPos(vcl::TPoint Point, bool AddScroll);
    vcl::TPoint GetCursorDocPos(bool AddScroll);

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

    // Input: every message of the page window passes here first; true keeps it from the
    // page and the control's own handling.
    virtual bool DoHookMessage(vcl::TMessage& Message);
    bool TranslateBrowserKey(vcl::TMessage& Message);
    void ShowPopupMenu(int X, int Y);
    void FixRightEdgeScroll();
    virtual void DoClickScroll(TOstWebBrowserScrollKind AKind, bool ALimit);
    virtual void DoKeyScanTick() {}
    // What the wheel's 10 ms coalescing reads the time from (milliseconds); tests set it.
    std::function<qint64()> Clock;

    TOstWebBrowserDisplayPosition DispPosZoom = mwbdpCENTERMIDDLE;
    TOstWebBrowserDisplayPosition DispPosResize = mwbdpTOP;
    bool ImageZoomPerDPI = false;
    QString ImageZoomStyle = QStringLiteral("img{zoom:%d%}");
    int ImageZoomRate = 100;
    bool DrawZoomPerDPI = true;
    int DrawBodyPlusMargin = 5;
    bool CompleteZoomAction = true;
    bool AllowZoomAction = true;
    bool AllowDefaultPopup = false;
    bool HostFlag = false;
    // The poll of the engine before the one retry, in milliseconds.
    int ProtectRetryInterval = 200;

    std::function<void(win::TObject* Sender, int AZoomScale, bool AZoomReset, int& ANewZoomScale)> OnChangeZoom;
    vcl::TNotifyEvent OnZoomed;
    std::function<void(win::TObject* Sender, vcl::UINT AMsg, vcl::WPARAM AWParam, vcl::LPARAM ALParam, bool& ACancel)>
        OnMessage;
    std::function<void(win::TObject* Sender, bool& ACanFocus)> OnCanFocus;
    std::function<void(win::TObject* Sender, int X, int Y, web::Element* ALinkElement, bool& ACancel)> OnShowPopupMenu;
    std::function<void(win::TObject* Sender, TOstWebBrowserScrollKind AKind, bool ALimit)> OnClickScroll;
    vcl::TNotifyEvent OnResize;
    std::function<void(win::TObject* Sender, vcl::TStrings* ADropFiles)> OnDropFiles;
    std::function<void(win::TObject* Sender, const QString& AURL, bool& AQueryFocus)> OnWaitDocumentComplete;
    std::function<void(win::TObject* Sender, bool& ACancel)> OnQuerySetFocus;
    vcl::TNotifyEvent OnErrorSetFocus;
    std::function<void(win::TObject* Sender, web::TextRange* ATxtRange, web::Element* AElement, bool& AFinded)>
        OnQueryFindRange;
    std::function<void(win::TObject* Sender, TOstWebBrowserPageDraw* APageDraw, bool& ASuccess)> OnPageDraw;
    std::function<void(win::TObject* Sender, TOstHTMLDocument* AHTMLDocument, vcl::TPoint ABodySize,
                       vcl::TPoint& AContentSize, bool& Accept)>
        OnCalcPrintDrawSize;

    // The page drawing's measures go to the host instead of a metafile.
    virtual bool DoPageDraw(TOstWebBrowserPageDraw* APageDraw);
    std::function<void(win::TObject* Sender, const QString& ADefultURL, const QString& AProtectURL, bool AStartEvent,
                       bool& ARetryCancel)>
        OnProtection;

    static vcl::UINT WM_WEBBROWSER_WAITCOMPLATE();
    static vcl::UINT WM_WEBBROWSER_PROTECTRETRY();
    static vcl::UINT WM_WEBBROWSER_LBUTTONDOWN();

protected:
    void WndProc(vcl::TMessage& Message) override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void KeyDown(vcl::WORD& Key, vcl::TShiftState Shift) override;
    bool DoMouseWheel(vcl::TShiftState Shift, int WheelDelta, vcl::TPoint MousePos) override;

    virtual void DoDocumentCompleting(web::WebBrowser* Disp, int DpiZoom, const QString& URL) {}
    virtual void DoDocumentCompleted(web::WebBrowser* Disp, int DpiZoom, const QString& URL) {}
    virtual void DoErrorSetFocus();
    virtual bool DoProtection(bool AStartEvent);
    virtual void DoChangeZoom(int AZoomScale, bool AZoomReset, int& ANewZoomScale);
    virtual void DoZoomed();
    virtual void DoResize();
    virtual void DoDropFiles();

    void DoBeforeNavigate2(web::WebBrowser* Disp, const QString& URL, int Flags, const QString& TargetFrameName,
                           const QByteArray& PostData, const QString& Headers, bool& Cancel) override;
    void DoDocumentComplete(web::WebBrowser* Disp, const QString& URL) override;
    void DoFileDownload(bool ActiveDocument, bool& Cancel) override;
    void DoNavigateError(web::WebBrowser* Disp, const QString& URL, const QString& Frame, int StatusCode,
                         bool& Cancel) override;

    bool DocumentUsable() const;

private:
    friend class TOstWebBrowserKeyScan;
    void WaitComplete(vcl::WPARAM TriesLeft);
    void PostWait(vcl::WPARAM TriesLeft);
    void ProtectTick();
    void PassCommand(vcl::WPARAM Command);
    bool FireMessage(const vcl::TMessage& Message, bool Handled);
    void ArrowZoneClick(int X, int Y, const vcl::TRect& R);
    void PostInputDone();
    qint64 Now() const;

    bool destroying_ = false;
    std::unique_ptr<TOstHTMLDocument> html_;
    std::unique_ptr<TOstDropTargetFiles> drop_;
    std::unique_ptr<TOstHTMLFinder> finder_;
    int navigateResult_ = 0;
    int navigateReadyState_ = 0;
    TOstWebBrowserNavigateRec request_;
    int retryCount_ = 0;
    bool retryTimer_ = false;
    QString currentURL_;
    QString completedURL_;
    vcl::TCustomForm* manualForm_ = nullptr;
    bool allowDrop_ = false;
    bool hideScroll_ = false;
    int zoomScale_ = 100;
    bool zoomPerDPI_ = true;
    int opticalZoom_ = 100;
    int effectiveZoom_ = 100;
    TOstWebBrowserDisplayState storedState_;
    // The wait for the document object: one message at a time, none while its event runs
    // (a handler that navigates and waits must not start the same wait again); a wait
    // asked for meanwhile follows once the handler is done.
    bool waitPending_ = false;
    bool waitRunning_ = false;
    bool waitDeferred_ = false;
    bool waitStopped_ = false;
    // Input
    vcl::TPoint savedScroll_;
    vcl::WPARAM lastKey_ = 0;
    vcl::LPARAM lastBits_ = 0;
    vcl::WPARAM altKey_ = 0;
    bool wheelHandled_ = false;
    qint64 nextWheel_ = 0;
    bool inScan_ = false;
};

// What one keyboard scan found, laid out like a window message: WM_KEYDOWN for a key
// newly down, WM_CHAR for the same key still held, WM_KEYUP once it is let go.
struct TOstWebBrowserScanResult {
    vcl::UINT Msg = 0;
    vcl::WPARAM Key = 0;
    vcl::LPARAM Bits = 0;
    vcl::LRESULT Result = 0;
    friend bool operator==(const TOstWebBrowserScanResult&, const TOstWebBrowserScanResult&) = default;
};
TOstWebBrowserScanResult OstScanNavigationKeys(const TOstWebBrowserScanResult& Previous);

// The browsers of the process, most recently focused first, and the 100 ms timer that
// scans the navigation keys for them (not with the versions that deliver them) and ticks
// the focused one.
class TOstWebBrowserKeyScan : public TOstObjectCollection {
public:
    TOstWebBrowserKeyScan();
    ~TOstWebBrowserKeyScan() override;
    void AddBrowser(TOstWebBrowser* Browser);
    void RemoveBrowser(TOstWebBrowser* Browser);
    TOstWebBrowser* FindFocusedBrowser();
    void ScanKeys();
    void Tick();
    void SetActive(bool Active);
    bool Active() const { return active_; }
    bool ScansKeyboard() const { return scanKeys_; }
    // The period, 100 ms; tests make it short.
    void SetInterval(unsigned Ms);
    static TOstWebBrowserKeyScan* Instance();

private:
    void Timer();
    std::unique_ptr<vcl::TTimer> timer_;
    bool active_ = false;
    bool ticking_ = false;
    TOstWebBrowser* current_ = nullptr;
    bool scanKeys_;
    TOstWebBrowserScanResult last_;
};
// Raised while any browser is being destroyed: the key scan then rests.
bool OstWebBrowserDestroying();

// The version rules of the browser the control stands for.
QString OstGetIEVersionText();
int OstGetIEMajorVersion();
bool OstIsIE7OrIE10Up();
bool OstIsIEZoomAllowed();
bool OstIsForegroundProcessWindow(vcl::HWND Wnd);
// The version the rules read (11 unless replaced, as tests do); clears what was cached.
void SetBrowserVersionText(const QString& Version);
// The direct-connection option a navigation asks for, kept for the process.
bool OstDirectConnection();
// The local content server's address as it publishes it; links elsewhere are not followed.
QString OstLocalServerURL();
