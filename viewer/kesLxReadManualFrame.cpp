/*
 * Runs one tab of the manual viewer: a browser page, the topics tree beside it and a find bar
 * above it. A request for a page is stored as pending fields and posted to the frame's own window,
 * which then starts the browser. When the page has loaded, the pending fields decide where it
 * scrolls, which memo is selected and what is highlighted, and the tree, the breadcrumb and the
 * history follow. Later status polls keep the tree in step with scrolling. Handlers test Alive,
 * and counters keep polls and new requests out while a page or the tree is being worked on.
 */
#include "kesLxReadManualFrame.h"

#include "LxHistoryCollection.h"
#include "LxReadManager.h"
#include "OstTabCtl.h"

#include "LxCategoryTypeInfoDesktop.h"
#include "LxTopicsTreeCollection.h"

#include "OstIOUtl.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "VclMessages.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <exception>

namespace {

// Anchors that mean a position and not a topic, so they are not usable as topic ids. StepPage
// appends the first one to an address when it goes back a page; ShowPageInFrame and CompletePage
// filter them out.
const QString kEndOfPage = QStringLiteral("foleop");
const QString kEndOfText = QStringLiteral("foleot");

bool IsEndAnchor(const QString& Id)
{
    return Id.compare(kEndOfPage, Qt::CaseInsensitive) == 0 || Id.compare(kEndOfText, Qt::CaseInsensitive) == 0;
}

// Returns the whole text when the separator does not occur: "S12.3" cut at a dot gives "S12", and
// "S12" stays "S12".
QString BeforeFirst(const QString& Text, QChar Separator)
{
    const qsizetype at = Text.indexOf(Separator);
    return at < 0 ? Text : Text.left(at);
}

// Posted to the main window when a load ends, whether it completed, failed or the page asked to
// close.
win::UINT MsgComplate()
{
    static TKesMessageCache cache;
    return KesRegisterMessageOnce(cache, QStringLiteral("WM_LXREADER_COMPLATE"));
}

win::UINT MsgCommand()
{
    static TKesMessageCache cache;
    return KesRegisterMessageOnce(cache, QStringLiteral("WM_LXREADER_COMMAND"));
}

// The counter of the frames' component names, process-wide.
std::atomic<std::int32_t> gFrameCounter{0};

// The time alone could repeat for two frames made within the same millisecond, so the counter is
// appended in hexadecimal. The name consists of letters and digits only, which keeps it valid as a
// component name.
QString UniqueFrameName()
{
    std::int32_t expected = gFrameCounter.load();
    std::int32_t next = 0;
    // On a lost race compare_exchange_weak reloads expected, so next is worked out again from the
    // current value. The counter returns to 0 after 2147483647 and so never becomes negative.
    do {
        next = expected == 2147483647 ? 0 : expected + 1;
    } while (!gFrameCounter.compare_exchange_weak(expected, next));
    return QStringLiteral("LRMF") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")) +
           QString::number(next, 16).toUpper();
}

bool Held(int Key) { return vcl::GetAsyncKeyState(Key) != 0; }

// Gives the port written in the address, or else 443 for https and 80 for any other scheme. An
// address without a port thus equals one that spells out the usual port.
int DefaultPort(const QUrl& Url) { return Url.port(Url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 ? 443 : 80); }

} // namespace

// ---------------------------------------------------------------------------------------
// Creation and destruction

win::UINT TLxReadManualFrame::WM_LXREADER_NAVIGATE()
{
    // The number is registered with the system at run time and is no constant, so WndProc compares
    // it with an if and cannot use it as a case label. The parameter selects the job: 0 starts the
    // pending navigation, 100 and 200 set the focus.
    static TKesMessageCache cache;
    return KesRegisterMessageOnce(cache, QStringLiteral("WM_LXREADER_NAVIGATE"));
}

// The components come first, because everything after them refers to vewMANU, vewTOCS or
// vewCONTENT. The record's change event is connected only once the record exists, and from then on
// each change of page or kind runs UpdateStatus.
TLxReadManualFrame::TLxReadManualFrame(vcl::TComponent* AOwner) : vcl::TFrame(AOwner)
{
    BuildComponents();
    Indices = std::make_unique<TLxIndicesTreeViewArray>(this);
    Indices->OnItemClick = [this](TObject* Sender, TLxTreeViewTypeKind Kind, TLxCustomTreeItem* Item, TObject* Frame,
                                  TLxTreeItemSourceAction Source, bool NewTab) {
        vewMANUItemClick(Sender, Kind, Item, Frame, Source, NewTab);
    };
    Indices->OnPopupClick = [this](TObject* Sender, const QString& Title, const QString& Text, const QString& NaviId,
                                   const QString& Finds, bool NewTab) {
        vewINDECSPopupClick(Sender, Title, Text, NaviId, Finds, NewTab);
    };
    Indices->OnPopupMenu = [this](TObject* Sender, vcl::TTreeNode* Node, int X, int Y) {
        vewTOCSPopupMenu(Sender, Node, X, Y);
    };
    Indices->OnPopupNaviLinks = [this](TObject* Sender, TLxIndicesNaviCollection* Links, vcl::TStringList* List) {
        vewINDECSPopupNaviLinks(Sender, Links, List);
    };
    vewMANU->SetRefIndices(Indices.get());
    SetName(UniqueFrameName());

    Alive = true;
    DockControler = std::make_unique<TLxPanelDockControler>(1, this, vewMANU);
    Manual = std::make_unique<TLxReadManual>();
    Manual->OnChange = [this](TObject*) { UpdateStatus(); };
    // The first navigation goes to an empty page, and the real address follows when that has
    // loaded; see NavigateTo.
    BlankFirst = true;
    MemosVisible = true;
    // No topic request uses -1, so the first SyncTree call cannot mistake its arguments for the
    // ones it handled last.
    SyncTocId = -1;
    SyncNode = nullptr;

    mnuCL2->Visible = false;
    mnuCFIND->Visible = false;
    mnuOFIND->Visible = false;
    SetColor(vcl::TColor(0x333333));
    pnlPAGE->SetColor(vcl::TColor(0x444444));
    vewCONTENT->TopicsView = vewTOCS;
    pnlPAGE->SetAlign(vcl::alClient);

    // The form has been read.
    vewMANU->SetVisible(false);
    vewMANU->SetBounds(0, 0, 0, 0);
    BindFindBar();
}

// Creates the child controls and their handlers. The topics tree is a child of the navigation
// pane, while the browser sits in pnlPAGE, a panel of its own that can be hosted elsewhere;
// FireMainAction asks for that host.
void TLxReadManualFrame::BuildComponents()
{
    vewMANU = new TLxManualTreePanel(this);
    vewMANU->SetName(QStringLiteral("vewMANU"));
    vewMANU->SetParent(this);
    vewTOCS = new TLxTopicsTreeView(this);
    vewTOCS->SetName(QStringLiteral("vewTOCS"));
    vewTOCS->SetParent(vewMANU);
    vewTOCS->SetAlign(vcl::alClient);
    vewMANU->SetTocs(vewTOCS);
    vewMANU->SetSelect(mmtsTOCS);
    // A flat list of topics in the navigation pane's dark grey: a click or a double click
    // opens one, every item shows its hint.
    vewTOCS->SetItemHeightSetting(20);
    // A run of keys through the contents reports only where it stops.
    vewTOCS->ChangeDelay = 50;
    vewTOCS->Indent = 21;
    vewTOCS->ShowButtons = false;
    vewTOCS->ShowLines = false;
    vewTOCS->ShowRoot = false;
    vewTOCS->ClickMode = mticmBOTHCLICK;
    vewTOCS->SetItemShowHint(mishtALLITEMS);
    vewTOCS->OnItemClick = [this](TObject* Sender, TLxTreeViewTypeKind Kind, TLxCustomTreeItem* Item, TObject* Frame,
                                  TLxTreeItemSourceAction Source, bool NewTab) {
        vewMANUItemClick(Sender, Kind, Item, Frame, Source, NewTab);
    };
    vewTOCS->OnPopupMenu = [this](TObject* Sender, vcl::TTreeNode* Node, int X, int Y) {
        vewTOCSPopupMenu(Sender, Node, X, Y);
    };
    vewTOCS->OnEnterItem = [this](TObject* Sender, vcl::TTreeNode* Node) { vewTOCSEnterItem(Sender, Node); };

    boxFIND = new TLxReadPageFindFrame(this);
    boxFIND->SetName(QStringLiteral("boxFIND"));
    boxFIND->SetParent(this);
    boxFIND->SetAlign(vcl::alTop);
    boxFIND->SetVisible(false);

    pnlPAGE = new TLxContentPanel(this);
    pnlPAGE->SetName(QStringLiteral("pnlPAGE"));
    pnlPAGE->SetParent(this);
    vewCONTENT = new TLxManualContentView(this);
    vewCONTENT->SetName(QStringLiteral("vewCONTENT"));
    vewCONTENT->SetParent(pnlPAGE);
    vewCONTENT->SetAlign(vcl::alClient);
    vewCONTENT->ImageZoomStyle = QStringLiteral("img{zoom:%d%};img.fntimg{zoom:100%};img.inline{zoom:100%}");
    vewCONTENT->SetClickSound(false);

    BuildMenus();
    vewCONTENT->SetPopupMenu(mnuCONTENT);
    BindContentEvents();
}

// Forwards the browser's events to the frame's methods and drops the arguments those do not need.
// The lambdas capture the frame itself, so they must not run after it is gone; the handlers that
// reach outside the browser test Alive first.
void TLxReadManualFrame::BindContentEvents()
{
    TLxManualContentView* v = vewCONTENT;
    v->OnBeforeNavigate2 = [this](TObject* Sender, web::WebBrowser*, const QString& URL, int, const QString&,
                                  const QByteArray&, const QString&, bool& Cancel) {
        vewCONTENTBeforeNavigate2(Sender, URL, Cancel);
    };
    v->OnNewWindow2 = [this](TObject* Sender, web::WebBrowser*&, bool& Cancel) { vewCONTENTNewWindow2(Sender, Cancel); };
    v->OnDocumentComplete = [this](TObject* Sender, web::WebBrowser*, const QString& URL) {
        vewCONTENTDocumentComplete(Sender, URL);
    };
    v->OnNavigateError = [this](TObject* Sender, web::WebBrowser*, const QString& URL, const QString&, int,
                                bool& Cancel) { vewCONTENTNavigateError(Sender, URL, Cancel); };
    v->OnWindowClosing = [this](TObject* Sender, bool, bool& Cancel) { vewCONTENTWindowClosing(Sender, Cancel); };
    v->OnProtection = [this](TObject* Sender, const QString& DefaultUrl, const QString& ProtectUrl, bool StartEvent,
                             bool& RetryCancel) {
        vewCONTENTProtection(Sender, DefaultUrl, ProtectUrl, StartEvent, RetryCancel);
    };
    v->OnMouseWheel = [this](TObject* Sender, vcl::TShiftState Shift, int Delta, vcl::TPoint Pos, bool& Handled) {
        vewCONTENTMouseWheel(Sender, Shift, Delta, Pos, Handled);
    };
    v->OnKeyDown = [this](TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift) {
        vewCONTENTKeyDown(Sender, Key, Shift);
    };
    v->OnKeyUp = [this](TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift) { vewCONTENTKeyUp(Sender, Key, Shift); };
    v->OnClickScroll = [this](TObject* Sender, TOstWebBrowserScrollKind Kind, bool Limit) {
        vewCONTENTClickScroll(Sender, Kind, Limit);
    };
    v->OnChangeZoom = [this](TObject* Sender, int Scale, bool Reset, int& NewScale) {
        vewCONTENTChangeZoom(Sender, Scale, Reset, NewScale);
    };
    v->OnZoomed = [this](TObject* Sender) { vewCONTENTZoomed(Sender); };
    // Pressing, releasing and changing the selection can each alter whether a comment may be
    // added, so all three ask again.
    v->OnMouseDown = [this](TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { UpdateCommentAdd(); };
    v->OnMouseUp = [this](TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { UpdateCommentAdd(); };
    v->OnChangeSelectText = [this](TObject*) { UpdateCommentAdd(); };
    v->OnEnter = [this](TObject* Sender) { vewCONTENTEnter(Sender); };
    v->OnCanFocus = [this](TObject* Sender, bool& CanFocus) { vewCONTENTCanFocus(Sender, CanFocus); };
    v->OnQuerySetFocus = [this](TObject* Sender, bool& Cancel) { vewCONTENTQuerySetFocus(Sender, Cancel); };
    v->OnWaitDocumentComplete = [this](TObject* Sender, const QString& URL, bool& QueryFocus) {
        vewCONTENTWaitDocumentComplete(Sender, URL, QueryFocus);
    };
    v->OnDropFiles = [this](TObject*, vcl::TStrings* Files) {
        if (Alive && OnDropFiles)
            OnDropFiles(this, Files);
    };
    v->OnShowPopupMenu = [this](TObject* Sender, int X, int Y, web::Element* Link, bool& Cancel) {
        vewCONTENTShowPopupMenu(Sender, X, Y, Link, Cancel);
    };
    v->OnChangeComment = [this](TObject*, TLxContentDragElement* Drag) {
        if (Alive && Drag && OnChangeComment)
            OnChangeComment(this, Drag->MemoId, Drag->Placement);
    };
}

// Alive is cleared before anything else, because taking the controls apart can still raise events.
// The views are then cut loose from the tree, the indices and the record before those objects are
// released, so that no view is left pointing at a deleted one.
TLxReadManualFrame::~TLxReadManualFrame()
{
    Alive = false;
    // The window's history outlives its tabs.
    if (Manager && Manager->GetHistory())
        Manager->GetHistory()->ForgetFrame(this);
    // Stopping a load can throw, and an exception that left the destructor would end the program.
    try {
        if (!PageComplete && vewCONTENT->Busy())
            vewCONTENT->Stop();
    } catch (...) {
    }
    // The pane may have been given another parent while docked; it is taken back before its tree
    // is emptied.
    vewMANU->SetParent(this);
    vewTOCS->Items()->BeginUpdate();
    vewTOCS->GetCollection()->Clear();
    vewTOCS->Items()->EndUpdate();
    vewMANU->SetTocs(nullptr);
    vewMANU->SetRefIndices(nullptr);
    vewCONTENT->TopicsView = nullptr;
    MarkupWords.clear();
    // Disconnected first, so that releasing the record cannot call UpdateStatus on a frame that is
    // half taken apart.
    Manual->OnChange = nullptr;
    Manual.reset();
    DockControler.reset();
    FindWords.clear();
    Indices.reset();
}

// A window handle can be created more than once in the life of a control, so the find bar is given
// the new one each time. The owner is told only once the frame has a parent.
void TLxReadManualFrame::CreateWnd()
{
    vcl::TFrame::CreateWnd();
    boxFIND->OwnerWindow = Handle();
    if (OnCreateHandle && GetParent())
        OnCreateHandle(this);
}

void TLxReadManualFrame::WMSetFocus(vcl::TMessage& Message)
{
    vcl::TFrame::WMSetFocus(Message);
    if (Manager && Manager->GetMainWindow())
        win::PostMessage(Manager->GetMainWindow(), MsgCommand(), 1, 0);
}

// The owner is told while the handle still exists, and the inherited call then destroys it.
void TLxReadManualFrame::DestroyWnd()
{
    if (OnDestroyHandle)
        OnDestroyHandle(this);
    vcl::TFrame::DestroyWnd();
}

// Null is accepted: the frame and its record drop the manager and the rest is skipped. With a
// manager, the views and the find bar get it before the language is applied to them.
void TLxReadManualFrame::SetManager(TLxReadManager* AManager)
{
    Manager = AManager;
    Manual->SetManager(AManager);
    if (!AManager)
        return;
    vewMANU->SetRefIndices(Indices.get());
    boxFIND->SetManager(AManager);
    vewCONTENT->GetMemoViewer()->SetLanguage(AManager->GetSelection());
    UpdateLanguage(false, true);
    ApplyFindBoxLayout();
}

// Starts the record at the manual itself: no table of contents, and the model key as the current
// page.
void TLxReadManualFrame::SetModelKey(const QString& Key)
{
    ModelKey = Key;
    Manual->TocId = 0;
    Manual->SetPage(Key);
}

// ---------------------------------------------------------------------------------------
// Asking for a page and starting the navigation

bool ShowPageInFrame(TLxReadManualFrame* Frame, win::BYTE Media, const QString& PageId, const QString& Url,
                     bool TakeAnchor, win::BYTE NoPush)
{
    // Stores the request and returns; the load starts when the posted message arrives. True
    // therefore means queued, not loaded. The request is refused without a manager, without an
    // address, or while SyncTree is at work, and the tab is then made closable, since NavigateTo
    // locks it only for a load that starts.
    if (!Frame)
        return false;
    QString url = Url;
    if (url.isEmpty() && Frame->Manager)
        Frame->Manager->GetPageUrl(PageId, url);
    if (!Frame->Manager || url.isEmpty() || Frame->TreeSyncBusy > 0) {
        Frame->SetTabClosable(true);
        return false;
    }
    // An id that classifies as 3 or more is shown as kind 1 whatever the caller passed.
    // DocumentComplete copies this value into the record, so the record keeps describing the old
    // page until the new one is there.
    Frame->PendingPdf = KesClassifyPdfLink(PageId) < 3 ? Media : 1;
    Frame->PendingNaviId = PageId;
    // Without an id, the anchor of the address takes its place: "p5.html#S12?x=1" gives "S12". The
    // two end anchors name no topic and leave the id empty, so that CompletePage looks for one in
    // the page.
    if (TakeAnchor && PageId.isEmpty()) {
        const qsizetype hash = url.indexOf(u'#');
        QString anchor = hash < 0 ? QString() : url.mid(hash + 1);
        anchor = BeforeFirst(anchor, u'?');
        Frame->PendingNaviId = IsEndAnchor(anchor) ? QString() : anchor;
    }
    Frame->NoPush = NoPush;
    Frame->Manual->SetPendingAddress(url);
    win::PostMessage(Frame->Handle(), TLxReadManualFrame::WM_LXREADER_NAVIGATE(), 0, 0);
    return true;
}

// The zero test matters because a failed registration yields 0, which is also the number of
// WM_NULL; such messages must go to the inherited handler.
void TLxReadManualFrame::WndProc(vcl::TMessage& Message)
{
    if (Message.Msg != WM_LXREADER_NAVIGATE() || Message.Msg == 0) {
        vcl::TFrame::WndProc(Message);
        return;
    }
    Message.Result = 0;
    if (!Alive)
        return;
    switch (Message.WParam) {
    case 0:
        NavigateTo(Manual->PendingAddress);
        break;
    case 100:
    case 200:
        // 200 is posted after a load that continues a search and goes to the search box whenever
        // the bar is visible. 100 comes from entering the browser and goes to the box only during
        // such a search, otherwise to the page.
        if (boxFIND->GetVisible() && (Message.WParam == 200 || FindBarContinuing()))
            KesSetFocusSafely(boxFIND->edtFIND);
        else
            KesSetFocusSafely(vewCONTENT);
        if (Message.WParam == 200)
            UpdateCommentAdd();
        break;
    default:
        break;
    }
}

// Starts the browser on an address. While BlankFirst is set, the address is parked in
// BlankFirstUrl and about:blank is loaded instead; DocumentComplete clears the flag, sets the zoom
// and posts the parked address, so a new tab passes through here twice.
void TLxReadManualFrame::NavigateTo(const QString& Url)
{
    SetStatusText(QString());
    vcl::EndMenu();
    if (!Manager)
        return;
    QString target = Url;
    if (BlankFirst) {
        BlankFirstUrl = Url;
        target = QStringLiteral("about:blank");
    } else {
        BlankFirstUrl.clear();
    }
    try {
        // While this is false PollStatus does nothing, so the page that is going away can neither
        // move the tree nor count towards a page turn.
        PageComplete = false;
        SetTabClosable(false);
        if (!FindBarContinuing()) {
            boxFIND->FindStartURL.clear();
            boxFIND->FindMoveState = 0;
        }
        // Scroll counts of the old page must not turn the new one. WheelUsed starts again here, so
        // that when the page completes it tells whether the reader scrolled during this load.
        TopEdgeCount = BottomEdgeCount = 0;
        WheelUsed = false;
        // The browser raises its before-navigate event for this call too. The flag lets that one
        // event pass without being treated as a link the reader clicked.
        SkipNextBeforeNavigate = true;
        LoadedUrl.clear();
        vewCONTENT->SetClickSound(false);
        // The server is local: no proxy, and neither history nor cache (flags 14).
        vewCONTENT->Navigate(target, true, 14);
    } catch (const std::exception&) {
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------------------
// Links of the page

bool TLxReadManualFrame::IsLocalServerLink(const QString& URL)
{
    QString base;
    if (Manager)
        base = Manager->GetServerURL(QStringLiteral("/"));
    if (base.isEmpty())
        base = OstLocalServerURL();
    const QUrl server(base);
    const QUrl target(URL);
    if (!server.isValid() || server.host().isEmpty() || !target.isValid())
        return false;
    return target.scheme().compare(server.scheme(), Qt::CaseInsensitive) == 0 &&
           target.host().compare(server.host(), Qt::CaseInsensitive) == 0 && DefaultPort(target) == DefaultPort(server);
}

void TLxReadManualFrame::vewCONTENTBeforeNavigate2(TObject*, const QString& URL, bool& Cancel)
{
    if (!Alive)
        return;
    // Works once: the navigation the frame started itself passes, and the next event is judged as
    // a link again.
    if (SkipNextBeforeNavigate) {
        SkipNextBeforeNavigate = false;
        return;
    }
    // Links that are cancelled below also remove the highlight, since this runs before the kind of
    // link is known.
    vewCONTENT->ResetMarkup();
    TLxURLParamRec param;
    KesParseContentURL(URL, param);
    if (param.Kind == 0) {
        Cancel = true;
        return;
    }
    // Pages come from packages: only the local content server's pages are manual pages.
    // What a page links on another host is neither followed nor taken for a manual link.
    if (param.Kind != 4 && param.Kind != 5 && !IsLocalServerLink(URL)) {
        Cancel = true;
        return;
    }
    if (!FindBarContinuing()) {
        boxFIND->FindStartURL.clear();
        boxFIND->FindMoveState = 0;
    }
    SetStatusText(QString());
    vcl::EndMenu();
    // Kinds 1 to 5 are commands written as links: the browser's navigation is cancelled and the
    // frame does the work. Only kind 6 lets the browser go on to the address.
    switch (param.Kind) {
    case 1:
        Cancel = true;
        // Recorded before the action runs, while the browser still shows the page being left, so
        // that going back returns to the topic that was in view. Kind 6 does the same.
        AddHistory(QString(), 0);
        if (!param.File.isEmpty())
            FireMainAction(mmamOPENPAGE, param.File.toUpper(), QString());
        break;
    case 2:
        Cancel = true;
        if (CopyMessage)
            CopyMessage(param.Manual, param.Folder + u'/', param.File);
        break;
    case 3:
        Cancel = true;
        if (CopyLabel)
            CopyLabel(param.Manual, param.Folder + u'/', param.File);
        break;
    case 4:
        Cancel = true;
        FireMainAction(mmamCOMMENTEDT, Manual->CurrentPage, param.MemoId);
        break;
    case 5:
        Cancel = true;
        FireMainAction(mmamCOMMENTDEL, Manual->CurrentPage, param.MemoId);
        break;
    case 6:
        AddHistory(QString(), 0);
        break;
    default:
        Cancel = true;
        ShowWarning(QStringLiteral("READER.MANUAL.DATERR"));
        break;
    }
}

// Links that ask for a window of their own are refused, so a page cannot open a browser outside
// the tab.
void TLxReadManualFrame::vewCONTENTNewWindow2(TObject*, bool& Cancel) { Cancel = true; }

// Reports the end of the load to the main window. A skip flag that was not used up is cleared,
// because it would otherwise let the next clicked link pass unexamined.
void TLxReadManualFrame::vewCONTENTNavigateError(TObject*, const QString&, bool& Cancel)
{
    if (!Alive)
        return;
    PostToMain(MsgComplate());
    SkipNextBeforeNavigate = false;
    Cancel = true;
}

// The page may ask to close its window, but the browser control belongs to the tab, so the request
// is cancelled.
void TLxReadManualFrame::vewCONTENTWindowClosing(TObject*, bool& Cancel)
{
    if (Alive)
        PostToMain(MsgComplate());
    vewCONTENT->SetClickSound(true);
    Cancel = true;
}

// Only writes a line to the browser log, and only for the start of the event; the redirect goes on
// as the browser decides.
void TLxReadManualFrame::vewCONTENTProtection(TObject*, const QString& DefaultUrl, const QString& ProtectUrl,
                                              bool StartEvent, bool&)
{
    if (!StartEvent || !Alive)
        return;
    TLxFovIOManager* io = KesGetIOManager();
    if (!io)
        return;
    const QString line = QStringLiteral("[OnProtection] TAB=") + (TabItem ? TabItem->GetCaption() : QString()) +
                         QStringLiteral(", Manual=[") + Manual->Key + u']' + Manual->Title + QStringLiteral(", URL=\"") +
                         DefaultUrl + QStringLiteral("\", Redirect=\"") + ProtectUrl + u'"';
    OstWriteLog(line, io->GetLogsFolder() + QStringLiteral("browser.log"), true, false, 20480000);
}

// ---------------------------------------------------------------------------------------
// A page has loaded

void TLxReadManualFrame::vewCONTENTDocumentComplete(TObject*, const QString& URL)
{
    if (!Alive)
        return;
    // This was the empty page of a new tab. The zoom is set on it, so the real page already loads
    // at the reading zoom, and the parked address is then posted. Nothing below runs for the empty
    // page, so it enters neither the history nor the tree.
    if (BlankFirst && Manager) {
        BlankFirst = false;
        if (Manager->ReadingZoom != 100)
            SetZoom(Manager->ReadingZoom, mwbdpNONE);
        if (!BlankFirstUrl.isEmpty()) {
            Manual->SetPendingAddress(BlankFirstUrl);
            BlankFirstUrl.clear();
            win::PostMessage(Handle(), WM_LXREADER_NAVIGATE(), 0, 0);
            return;
        }
    }
    bool memoMissing = false;
    TopEdgeCount = BottomEdgeCount = 0;
    EdgeKeyDirection = EdgeKeyHeld();
    SkipNextBeforeNavigate = false;
    if (!Manager)
        return;
    // Keeps PollStatus out while the page is being worked on. The kind is stored before
    // CompletePage, which tests it.
    ++CompletingCount;
    Manual->MediaKind = PendingPdf;
    try {
        CompletePage(URL, memoMissing);
    } catch (const std::exception&) {
    } catch (...) {
    }
    CompletingCount = std::max(0, CompletingCount - 1);

    // These run also when the page's own work failed.
    if (Alive) {
        UpdateToolbar();
        if (OnDocumentComplete)
            OnDocumentComplete(this);
        // An action that had to wait for the page runs now, once, as the field is cleared before
        // the call. Values up to 2 are left alone. A bookmark with an id of its own uses that id,
        // other actions the page now current.
        if (DeferredAction > 2) {
            const auto action = TLxMainActionMode(DeferredAction);
            DeferredAction = 0;
            if (action == mmamBOOKMARK && !DeferredNaviId.isEmpty()) {
                // Copies, because the action receives references and its handler may call
                // TakeDeferredNaviId or TakeDeferredTitle, which clear the fields.
                const QString id = DeferredNaviId, param = DeferredParam;
                FireMainAction(mmamBOOKMARK, id, param);
                DeferredNaviId.clear();
                DeferredParam.clear();
            } else {
                FireMainAction(action, Manual->CurrentPage, QString());
            }
        }
        if (FindBarContinuing()) {
            boxFIND->DoFindKeyword(boxFIND->ContentState == 1, true);
            win::PostMessage(Handle(), WM_LXREADER_NAVIGATE(), 200, 0);
        }
        // NoPush holds for this page only; it is reset so that later pages are recorded in the
        // normal way.
        AddHistory(QString(), NoPush);
        NoPush = 0;
    }
    EdgeKeyDirection = EdgeKeyHeld();
    // Prepares the keyboard's page turning. A key still held from the turn that led here counts as
    // already used, so holding it down does not run through page after page.
    if (EdgeKeyDirection != 0) {
        EdgeArmed = false;
    } else {
        const bool top = vewCONTENT->IsScrolledToTop();
        const bool bottom = vewCONTENT->IsScrolledToBottom();
        if (top || bottom) {
            EdgeArmed = true;
            // Stores the direction opposite to the edge: at the top 1, so that an up key (-1)
            // differs from it and can turn back. A page short enough to show both ends stores 0,
            // and either direction can turn.
            EdgeKeyDirection = top && bottom ? 0 : (top ? 1 : -1);
        } else {
            EdgeArmed = false;
            EdgeKeyDirection = 0;
        }
    }
    // Set last, so polls start only when the tree, the history and the edge state describe the new
    // page.
    PageComplete = true;
    PostToMain(MsgComplate());
    // The box waits for the reader, so it comes after the page's state is complete and the main
    // window has been told.
    if (memoMissing)
        ShowWarning(QStringLiteral("READER.MAIN.NOCMTDATA"));
}

// Settles which topic the page stands at and brings it into view. The requested id comes first,
// then the anchor of the address, then the first id in the page; a memo that was asked for can
// replace it with the id where it was placed. The final id goes to SyncTree.
void TLxReadManualFrame::CompletePage(const QString& URL, bool& MemoMissing)
{
    MenuSelectionText.clear();
    MenuLink = nullptr;
    boxFIND->edtFIND->SetHitCount(-1, -1);
    if (TOstHTMLFinder* finder = vewCONTENT->GetFinder())
        finder->Clear();
    WheelNotches = 0;
    // Taken and cleared at once, as with PendingNaviId below, so a request left over from this
    // page cannot act on the next one.
    const QString memoToSelect = PendingMemoId;
    PendingMemoId.clear();
    LoadedUrl = URL;

    QString naviId;
    if (!PendingNaviId.isEmpty()) {
        naviId = PendingNaviId;
        PendingNaviId.clear();
    } else {
        KesGetContentURLAnchor(URL, naviId);
    }
    if (naviId.isEmpty())
        vewCONTENT->GetFirstNaviId(naviId);

    TLxMemoViewer* memos = vewCONTENT->GetMemoViewer();
    memos->SetMemosVisible(MemosVisible);
    // The memos need a real topic, so for the end-of-page anchor the page's first id is used,
    // while naviId keeps the anchor.
    QString pageId = naviId;
    if (pageId.compare(kEndOfPage, Qt::CaseInsensitive) == 0)
        vewCONTENT->GetFirstNaviId(pageId);
    QString placedId;
    memos->SyncPageMemos(pageId, memoToSelect, placedId, MemoMissing);
    if (!placedId.isEmpty() && !memoToSelect.isEmpty())
        naviId = placedId;
    vewCONTENT->HookElementEvents();

    // Words stored by SetMarkup before the load are highlighted now, once, because only now is
    // there a page to search.
    if (MarkupPending) {
        MarkupPending = false;
        web::Element* first = nullptr;
        vewCONTENT->Highlight(MarkupWords, MarkupIdList, MarkupIdA, MarkupIdB, MarkupMode == 2, false, first);
    }

    const bool pdfWithId = Manual->MediaKind == 1 && !naviId.isEmpty();
    // After turning back, the reader arrives at the end of the previous page, and its last id
    // becomes the current one. This branch leaves ExpectedNaviId in place, so SyncTree can still
    // fall back on the topic StepPage chose; the other branch clears it.
    if (vewCONTENT->ShowEnd) {
        vewCONTENT->ScrollToBottom();
        vewCONTENT->ShowEnd = false;
        vewCONTENT->GetLastNaviId(naviId);
    } else {
        ExpectedNaviId.clear();
        // If the reader turned the wheel during the load, the page is not moved under them; the id
        // at the top of the view is taken instead.
        if (!WheelUsed)
            memos->ScrollToMemo(naviId, memoToSelect);
        else if (!pdfWithId)
            vewCONTENT->GetTopNaviId(true, naviId);
    }
    WheelUsed = false;

    vewCONTENT->CollectNaviAnchors();
    // An id the page does not contain is replaced by the one at the top of the view. For kind 1 a
    // given id is kept unchecked.
    if (!pdfWithId) {
        if (!naviId.isEmpty() && !vewCONTENT->HasNaviId(naviId))
            naviId.clear();
        if (naviId.isEmpty())
            vewCONTENT->GetTopNaviId(true, naviId);
    }
    CurrentNaviId = naviId;
    SyncTree(0, naviId, vewCONTENT->GetCurrentTopicId());
}

// ---------------------------------------------------------------------------------------
// Following the page in the topics tree

void TLxReadManualFrame::SyncTree(std::int32_t TocId, const QString& NaviId, const QString& Anchor)
{
    // Finds the tree entry for the place shown, selects it and updates the breadcrumb, the record,
    // the toolbar and the status. The four arguments and the selected node are remembered, and a
    // repeated call with the same values returns at once, which keeps frequent polls cheap.
    if (!Alive || !Manager || !TabItem)
        return;
    vcl::TTreeNode* selected = vewTOCS->GetSelected();
    if (selected == SyncNode && TocId == SyncTocId && NaviId == SyncNaviId && Anchor == SyncAnchor)
        return;
    SyncNode = selected;
    SyncTocId = TocId;
    SyncNaviId = NaviId;
    SyncAnchor = Anchor;
    BreadcrumbLines.clear();
    BreadcrumbText.clear();
    TopicTitle.clear();

    // Changing the record raises its change event, which runs UpdateStatus and PollStatus. The
    // counter makes that nested poll return at once and also makes ShowPageInFrame refuse new
    // pages.
    ++TreeSyncBusy;
    // Must run on both ways out, or the counter would stay up and block polls and page requests
    // for good. The scroll position and zoom are stored so that the next poll sees no movement and
    // does not search again.
    const auto done = [this] {
        if (Alive) {
            LastScrollTop = vewCONTENT->GetScrollPos().Y;
            LastZoom = vewCONTENT->GetZoomScale();
        }
        TreeSyncBusy = std::max(0, TreeSyncBusy - 1);
    };
    try {
        // Searches from exact to vague: the anchor in the given table of contents, then the id up
        // to its first dot in any ("S12.3" looks for "S12"), then the topic StepPage expected.
        TLxTopicsTreeItem* hit = nullptr;
        if (!Anchor.isEmpty())
            hit = vewTOCS->FindTopic(TocId, Anchor, selected);
        if (!hit)
            hit = vewTOCS->FindTopic(0, BeforeFirst(NaviId, u'.'), selected);
        if (!hit && !ExpectedNaviId.isEmpty())
            hit = vewTOCS->FindTopic(0, ExpectedNaviId, selected);
        ExpectedNaviId.clear();
        if (!hit) {
            QString top;
            vewCONTENT->GetTopNaviId(true, top);
            const int count = vewCONTENT->GetNaviIds()->GetCount();
            // As a last resort the ids in the page are tried from last to first, and the first one
            // that has an entry wins.
            for (int i = count - 1; i >= 0 && !hit; --i) {
                const QString id = vewCONTENT->GetNaviIds()->GetItem(i)->Id;
                if (!id.isEmpty())
                    hit = vewTOCS->FindTopic(0, id, selected);
            }
        }
        win::BYTE pdf = 0;
        std::int32_t tocId = 0;
        if (hit) {
            vewTOCS->SetCurrentItem(hit);
            if (hit->Node)
                vewTOCS->ShowNode(dynamic_cast<vcl::TTreeNode*>(hit->Node));
            BuildBreadcrumb(hit);
            pdf = hit->PdfToc;
            tocId = hit->TocId;
        } else {
            pdf = KesClassifyPdfLink(NaviId) > 2 ? 1 : 0;
        }
        Manual->MediaKind = pdf;
        Manual->TocId = tocId;
        // Follows BuildBreadcrumb on purpose: that stores the id of the tree entry, and this puts
        // back the id actually shown, which can be more exact.
        Manual->SetPage(NaviId);
        UpdateToolbar();
        UpdateStatus();
    } catch (...) {
        done();
        throw;
    }
    done();
}

// Builds the path from the entry upwards, putting each parent in front. "Pads" below "Brakes"
// gives "Brakes > Pads"; the line form has one entry per level, separated by carriage returns,
// each with the text, a tab, the table of contents number, a backslash and the id. An entry at the
// top level is shown by itself. The record is moved to the entry as well.
void TLxReadManualFrame::BuildBreadcrumb(TLxTopicsTreeItem* Item)
{
    if (!Item)
        return;
    auto line = [](TLxTopicsTreeItem* I) -> QString {
        return I->Text + u'\t' + QString::number(I->TocId) + u'\\' + I->NaviId;
    };
    BreadcrumbText = Item->Text;
    TopicTitle = Item->Text;
    BreadcrumbLines = line(Item);
    for (auto* parent = dynamic_cast<TLxTopicsTreeItem*>(Item->GetParentItem()); parent;
         parent = dynamic_cast<TLxTopicsTreeItem*>(parent->GetParentItem())) {
        // The top-level entry of the tree stands for the manual itself.
        if (!dynamic_cast<TLxTopicsTreeItem*>(parent->GetParentItem()))
            break;
        BreadcrumbText = parent->Text + QStringLiteral(" > ") + BreadcrumbText;
        BreadcrumbLines = line(parent) + u'\r' + BreadcrumbLines;
    }
    Manual->MediaKind = Item->PdfToc;
    Manual->TocId = Item->TocId;
    Manual->SetPage(Item->NaviId);
}

void TLxReadManualFrame::SetShownPage(std::int32_t TocId, const QString& Url)
{
    // SyncTree writes the values of the entry it found into the record, so the caller's own number
    // and address are stored after it.
    SyncTree(TocId, Url, QString());
    if (KesClassifyPdfLink(Url) > 2)
        Manual->MediaKind = 1;
    Manual->TocId = TocId;
    Manual->SetPage(Url);
    UpdateToolbar();
    SetStatusText(QString());
}

// ---------------------------------------------------------------------------------------
// Status poll, status and toolbar

void TLxReadManualFrame::PollStatus(QString& NaviId)
{
    // Returns the topic now in view, or an empty id when there is nothing new. Pages of kind 1 are
    // not followed.
    NaviId.clear();
    // A poll from inside the tree synchronisation (the record's change event) would count
    // the same look at the page twice.
    if (CompletingCount >= 1 || TreeSyncBusy > 0 || !PageComplete || Manual->MediaKind == 1)
        return;
    // Each poll that finds the page at an edge adds one, up to 5, and leaving the edge starts
    // over. The wheel and the keys turn a page only at 5, so merely reaching the end while
    // scrolling does not. This must come before the test for movement below, since a page resting
    // at its edge no longer moves.
    TopEdgeCount = vewCONTENT->IsScrolledToTop() ? std::min(5, TopEdgeCount + 1) : 0;
    BottomEdgeCount = vewCONTENT->IsScrolledToBottom() ? std::min(5, BottomEdgeCount + 1) : 0;
    if (vewCONTENT->GetScrollPos().Y == LastScrollTop && vewCONTENT->GetZoomScale() == LastZoom)
        return;
    vewCONTENT->GetTopNaviId(false, NaviId);
    const QString visible = vewCONTENT->GetCurrentTopicId();
    std::int32_t tocId = 0;
    // Fallbacks in order: the topic the browser reports, the page in the record with its table of
    // contents, and finally the model.
    if (NaviId.isEmpty())
        NaviId = visible;
    if (NaviId.isEmpty()) {
        NaviId = Manual->CurrentPage;
        tocId = Manual->TocId;
    }
    if (NaviId.isEmpty())
        NaviId = Manual->Model;
    if (!NaviId.isEmpty() || !visible.isEmpty())
        SyncTree(tocId, NaviId, visible);
}

void TLxReadManualFrame::UpdateStatus()
{
    QString id;
    PollStatus(id);
    if (OnUpdateStatus)
        OnUpdateStatus(this);
}

void TLxReadManualFrame::UpdateToolbar()
{
    if (OnUpdateToolbar)
        OnUpdateToolbar(this);
}

// Storing a text also polls the page, because UpdateStatus does both.
void TLxReadManualFrame::SetStatusText(const QString& Text)
{
    StatusText = Text;
    UpdateStatus();
}

void TLxReadManualFrame::FireMainAction(TLxMainActionMode Mode, const QString& NaviId, const QString& Param)
{
    if (!OnMainAction)
        return;
    // The current zoom is handed over before the action, since the action may open a new tab, and
    // a new tab takes its zoom from the manager. While the page panel is hosted elsewhere, its
    // zoom is not passed on.
    if (!pnlPAGE->GetHostPanel() && Manager)
        Manager->ReadingZoom = vewCONTENT->GetZoomScale();
    OnMainAction(this, Mode, NaviId, Param, std::uint32_t(Manual->LanguageId));
}

bool TLxReadManualFrame::CanAddComment() { return PageComplete && vewCONTENT->QueryCanAddMemo(); }

// Runs on every click, key release and change of selection, so the toolbar is refreshed only when
// the answer differs from the last one. The menu item is set each time.
void TLxReadManualFrame::UpdateCommentAdd()
{
    if (!Alive)
        return;
    const bool enabled = CanAddComment() && !(Manager && Manager->GetTreeReloading());
    mnuCCMTA->Enabled = enabled;
    if (enabled != CommentAddEnabled) {
        CommentAddEnabled = enabled;
        UpdateToolbar();
    }
}

// Counts all nodes in tree order, whatever their level. With 10 nodes, node 0 has no previous one
// and node 9 no next one; without a selection there is neither.
bool TLxReadManualFrame::HasAdjacentTopic(bool Previous) const
{
    vcl::TTreeNode* node = vewTOCS->GetSelected();
    if (!node)
        return false;
    const int index = node->AbsoluteIndex();
    return Previous ? index > 0 : index < vewTOCS->Items()->Count() - 1;
}

// -1 for up or page up, 1 for down or page down, 0 for none; up wins if both are held. These are
// the same signs that EdgeKeyDirection uses.
int TLxReadManualFrame::EdgeKeyHeld()
{
    if (Held(vcl::VK_UP) || Held(vcl::VK_PRIOR))
        return -1;
    if (Held(vcl::VK_DOWN) || Held(vcl::VK_NEXT))
        return 1;
    return 0;
}

// The stored id is handed out once and then cleared; after that the answer is the topic in view.
// TakeDeferredTitle works the same way with the title.
void TLxReadManualFrame::TakeDeferredNaviId(QString& Id)
{
    if (!DeferredNaviId.isEmpty()) {
        Id = DeferredNaviId;
        DeferredNaviId.clear();
        return;
    }
    vewCONTENT->GetVisibleNaviId(Id);
}

void TLxReadManualFrame::TakeDeferredTitle(QString& Title)
{
    if (!DeferredParam.isEmpty()) {
        Title = DeferredParam;
        DeferredParam.clear();
        return;
    }
    Title = TopicTitle;
}

// ---------------------------------------------------------------------------------------
// History

void TLxReadManualFrame::AddHistory(const QString& NaviId, win::BYTE ANoPush)
{
    // Without an id, the topic at the top of the view is recorded, then the last known one; if
    // there is none, nothing is added. A frame that has no tab yet leaves no trace in the history.
    if (!Alive || !Manager || !TabItem)
        return;
    QString id = NaviId;
    if (id.isEmpty())
        vewCONTENT->GetTopNaviId(true, id);
    if (id.isEmpty())
        id = CurrentNaviId;
    if (id.isEmpty())
        return;
    Manager->GetHistory()->Add(Manual->MediaKind, id, this, TabItem->GetIconIndex(), TabItem->GetCaption(),
                               ANoPush != 0);
    UpdateToolbar();
}

// ---------------------------------------------------------------------------------------
// Turning pages

bool TLxReadManualFrame::StepPage(bool PageMode, bool Forward, bool FromToolbar)
{
    // Goes to the next or previous page or, without PageMode, the next or previous topic. True
    // means that a neighbour was found, not that its page has loaded.
    if (!Manager)
        return false;
    TLxTopicsTreeItem* start = vewTOCS->GetCurrentItem();
    TLxTopicsTreeCollection* topics = vewTOCS->GetCollection();
    // With nothing selected there is no neighbour to go to. The first topic is selected, so the
    // next call has a starting point.
    if (!start) {
        if (topics->GetCount() > 0)
            vewTOCS->SetCurrentItem(topics->GetTopic(0));
        return false;
    }
    const win::BYTE startPdf = start->PdfToc;
    const QString startModel = BeforeFirst(start->NaviId, u'-');
    QString startKey;
    start->GetPagePath(startKey);

    TLxTopicsTreeItem* found = nullptr;
    QString target;
    for (TOstCustomTreeItem* next = Forward ? start->GetNext() : start->GetPrev(); next;
         next = Forward ? next->GetNext() : next->GetPrev()) {
        auto* item = dynamic_cast<TLxTopicsTreeItem*>(next);
        if (!item)
            break;
        // Several topics can lie on one page. In page mode entries with the same page path as the
        // start are passed over, and the page is opened without its anchor. In topic mode linked
        // entries and references are passed over, and the anchor is kept.
        if (PageMode) {
            QString key;
            item->GetPagePath(key);
            if (key.compare(startKey, Qt::CaseInsensitive) == 0)
                continue;
            found = item;
            target = BeforeFirst(item->Url, u'#');
        } else {
            if (item->LinkedItem || item->Kind == lxtkREFERENCE)
                continue;
            found = item;
            target = item->Url;
        }
        break;
    }
    // Set again for each step, so a step that finds nothing, or one that goes forward, cannot
    // leave the flag for a later page.
    vewCONTENT->ShowEnd = PageMode && !Forward && found && !target.isEmpty();
    if (!found || target.isEmpty())
        return false;
    const win::BYTE pdf = found->PdfToc;
    const QString model = BeforeFirst(found->NaviId, u'-');
    // "p5.html#S2" becomes "p5.html#foleop". Kind 1 keeps its address as it is.
    if (pdf != 1 && vewCONTENT->ShowEnd)
        target = BeforeFirst(target, u'#') + u'#' + kEndOfPage;
    ExpectedNaviId = found->NaviId;
    // Only a toolbar step between two entries of kind 1 with the same model avoids a load. The
    // part before the first hyphen decides: "AB12-3" and "AB12-7" share "AB12", so only the tree,
    // the breadcrumb and the toolbar move.
    if (!FromToolbar || pdf != 1 || startPdf != pdf || model.compare(startModel, Qt::CaseInsensitive) != 0) {
        ShowPageInFrame(this, pdf, ExpectedNaviId, Manager->GetServerURL(target), true, 0);
    } else {
        vewTOCS->SetCurrentItem(found);
        BuildBreadcrumb(found);
        UpdateToolbar();
        UpdateStatus();
    }
    return true;
}

void TLxReadManualFrame::TurnPage(bool Forward)
{
    vewCONTENT->ShowEnd = !Forward;
    StepPage(true, Forward, false);
}

// With Ctrl alone held, the wheel is left to the browser for zooming.
void TLxReadManualFrame::vewCONTENTMouseWheel(TObject*, vcl::TShiftState Shift, int WheelDelta, vcl::TPoint,
                                              bool& Handled)
{
    if (!Alive || (Shift & (vcl::ssShift | vcl::ssCtrl | vcl::ssAlt)) == vcl::ssCtrl)
        return;
    const bool countable = PageComplete && Manual->MediaKind != 1;
    if (WheelDelta < 0) {
        // Set during a load as well, which tells CompletePage to leave the scroll position alone.
        WheelUsed = true;
        // Notches down count up from 0 and notches up count down from 0; a change of direction
        // starts over.
        if (WheelNotches < 0)
            WheelNotches = 0;
        // The page must have rested at the bottom for five polls, and then the sixth notch turns
        // it: five notches bring the count to 5, the next to 6. Upwards it works the same way with
        // negative counts. The event is marked as handled only for the notch that turns.
        if (countable && BottomEdgeCount >= 5) {
            if (++WheelNotches > 5) {
                WheelNotches = 0;
                TurnPage(true);
                Handled = true;
            }
        }
    } else if (WheelDelta > 0) {
        WheelUsed = true;
        if (WheelNotches > 0)
            WheelNotches = 0;
        if (countable && TopEdgeCount >= 5) {
            if (--WheelNotches < -5) {
                WheelNotches = 0;
                TurnPage(false);
                Handled = true;
            }
        }
    }
}

// While the bar is visible it takes Ctrl with up or down and Enter with or without Shift, even
// when the page has the focus. Plain up and down belong to it only while it is focused, otherwise
// they scroll the page.
bool TLxReadManualFrame::FindBarTakesKey(vcl::WORD Key, vcl::TShiftState Shift) const
{
    if (!boxFIND->GetVisible())
        return false;
    const vcl::TShiftState mods = Shift & (vcl::ssShift | vcl::ssCtrl | vcl::ssAlt);
    if (Key == vcl::VK_UP || Key == vcl::VK_DOWN)
        return mods == vcl::ssCtrl || (mods == 0 && boxFIND->IsFindBoxFocused());
    if (Key == vcl::VK_RETURN)
        return mods == 0 || mods == vcl::ssShift;
    return false;
}

void TLxReadManualFrame::vewCONTENTKeyDown(TObject*, vcl::WORD& Key, vcl::TShiftState Shift)
{
    if (!Alive)
        return;
    if (FindBarTakesKey(Key, Shift)) {
        boxFIND->edtFINDKeyDown(boxFIND->edtFIND, Key, Shift);
        return;
    }
    const vcl::TShiftState mods = Shift & (vcl::ssShift | vcl::ssCtrl | vcl::ssAlt);
    if (mods == vcl::ssCtrl) {
        // The browser's own zoom keys do nothing: the frame zooms in steps of its own.
        const std::int16_t zero = KesVkKeyScan(u'0');
        if ((zero >= 0 && Key == vcl::WORD(zero & 0xFF)) || Key == 187 || Key == 107 || Key == 189 || Key == 109) {
            Key = 0;
            return;
        }
        // Setting the key to 0 swallows it; other keys with Ctrl pass on to the browser unchanged.
        if (Key == vcl::VK_UP || Key == vcl::VK_DOWN)
            Key = 0;
        return;
    }
    const bool up = (Key == vcl::VK_UP && (mods == 0 || mods == vcl::ssShift)) || (Key == vcl::VK_PRIOR && mods == 0);
    const bool down =
        (Key == vcl::VK_DOWN && (mods == 0 || mods == vcl::ssShift)) || (Key == vcl::VK_NEXT && mods == 0);
    if (!up && !down)
        return;
    const int direction = up ? -1 : 1;
    const int edgeCount = up ? TopEdgeCount : BottomEdgeCount;
    // Turns the page only on a fresh press at an edge where the page has rested for five polls.
    // Repeats of a held key have the stored direction and fall through. If the frame is not armed
    // yet, the press is swallowed and only arms it; after the key is released, the next press
    // turns.
    if (EdgeKeyDirection != direction && edgeCount > 4) {
        Key = 0;
        if (EdgeArmed && Manual->MediaKind != 1) {
            EdgeArmed = false;
            EdgeKeyDirection = direction;
            TurnPage(down);
            return;
        }
    }
    EdgeArmed = true;
    EdgeKeyDirection = direction;
}

// Releasing a scroll key clears the direction, and only then does the next press count as a new
// one for turning pages.
void TLxReadManualFrame::vewCONTENTKeyUp(TObject*, vcl::WORD& Key, vcl::TShiftState Shift)
{
    if (!Alive)
        return;
    const vcl::TShiftState mods = Shift & (vcl::ssShift | vcl::ssCtrl | vcl::ssAlt);
    if (FindBarTakesKey(Key, Shift))
        boxFIND->edtFINDKeyUp(boxFIND->edtFIND, Key, Shift);
    else if (((Key == vcl::VK_UP || Key == vcl::VK_DOWN) && (mods == 0 || mods == vcl::ssShift)) ||
             ((Key == vcl::VK_PRIOR || Key == vcl::VK_NEXT) && mods == 0))
        EdgeKeyDirection = 0;
    UpdateCommentAdd();
}

// Turns the page only when the click on the scroll bar found the page already at its limit.
void TLxReadManualFrame::vewCONTENTClickScroll(TObject*, TOstWebBrowserScrollKind AKind, bool ALimit)
{
    if (!Alive || !ALimit || Manual->MediaKind == 1)
        return;
    if (AKind == mwbskTOP)
        TurnPage(false);
    else if (AKind == mwbskBOTTOM)
        TurnPage(true);
}

// ---------------------------------------------------------------------------------------
// Zoom

void TLxReadManualFrame::SetZoom(int Percent, TOstWebBrowserDisplayPosition DisplayPosition)
{
    // The position to hold while zooming applies to this call only, so the control's own setting
    // is put back afterwards.
    const TOstWebBrowserDisplayPosition saved = vewCONTENT->DispPosZoom;
    vewCONTENT->DispPosZoom = DisplayPosition;
    vewCONTENT->SetZoomScale(Percent);
    vewCONTENT->DispPosZoom = saved;
    // Read back from the control, so the manager stores the scale in effect and not the one asked
    // for.
    if (Manager)
        Manager->ReadingZoom = vewCONTENT->GetZoomScale();
    vewCONTENT->CollectNaviAnchors();
    QString top;
    vewCONTENT->GetTopNaviId(true, top);
    // Scaling can bring another topic to the top of the view, so the tree is synchronised again.
    SyncTree(0, top, vewCONTENT->GetCurrentTopicId());
}

// A direction other than 0 ignores Percent and takes the next step from the current zoom; with 0,
// Percent is set as given.
void TLxReadManualFrame::StepZoom(int Percent, int Direction)
{
    vewCONTENT->FocusUnderCursor(nullptr);
    if (Direction > 0)
        Percent = KesStepZoomPercent(GetZoom(), true);
    else if (Direction < 0)
        Percent = KesStepZoomPercent(GetZoom(), false);
    SetZoom(Percent, mwbdpMIDDLE);
}

int TLxReadManualFrame::GetZoom() const { return vewCONTENT->GetZoomScale(); }

// The answer is asked for once and kept: 0 is not asked yet, 1 is no, 2 is yes.
bool TLxReadManualFrame::IsZoomAllowed()
{
    if (ZoomAllowed == 0)
        ZoomAllowed = OstIsIEZoomAllowed() ? 2 : 1;
    return ZoomAllowed == 2;
}

// The browser's proposal is used only for its direction: proposing more than the current scale
// gives the frame's next step up. A reset keeps the proposed value.
void TLxReadManualFrame::vewCONTENTChangeZoom(TObject*, int AZoomScale, bool AZoomReset, int& ANewZoomScale)
{
    if (Alive && !AZoomReset)
        ANewZoomScale = KesStepZoomPercent(AZoomScale, AZoomScale < ANewZoomScale);
}

void TLxReadManualFrame::vewCONTENTZoomed(TObject*)
{
    if (Alive)
        UpdateStatus();
}

// ---------------------------------------------------------------------------------------
// Focus

void TLxReadManualFrame::vewCONTENTEnter(TObject*)
{
    // The focus is set through a posted message, after the enter event has ended, and WndProc then
    // chooses between the page and the search box.
    if (Alive && GetVisible() && CanFocus() && vewCONTENT->GetVisible() && vewCONTENT->CanFocus() &&
        !vewCONTENT->Focused())
        win::PostMessage(Handle(), WM_LXREADER_NAVIGATE(), 100, 0);
}

void TLxReadManualFrame::vewCONTENTCanFocus(TObject*, bool& ACanFocus)
{
    if (boxFIND->GetVisible() && boxFIND->edtFIND->GetVisible() && boxFIND->edtFIND->GetEnabled())
        ACanFocus = true;
}

// Keeps the page from taking the focus away while the reader is typing in the find bar.
void TLxReadManualFrame::vewCONTENTQuerySetFocus(TObject*, bool& ACancel)
{
    if (boxFIND->GetVisible() && boxFIND->IsFindBoxFocused())
        ACancel = true;
}

void TLxReadManualFrame::vewCONTENTWaitDocumentComplete(TObject*, const QString&, bool& AQueryFocus)
{
    if (!FindBarContinuing())
        AQueryFocus = false;
}

// ---------------------------------------------------------------------------------------
// Trees, highlight and memos

bool TLxReadManualFrame::LoadManualTrees(bool KeepPage)
{
    // Fills the contents tree and the indices for the manual and returns whether there are any
    // topics. KeepPage is for a reload with a page already open, which is shown again only if the
    // manual changed.
    if (!Manager)
        return false;
    if (!KeepPage)
        Manager->CountJoinManuals(Manual->GetTypeInfo());
    // Read before the load and tested together with the value after it, so a change noticed at
    // either time reopens the page.
    const bool changed = Manual->Changed;
    TLxLanguageSelection single;
    single.Main = win::DWORD(Manual->LanguageId);
    Manager->LoadManualTopics(Manual->Key, single, Indices.get(), vewTOCS, Manual->GetTypeInfo());
    vewTOCS->Hint = Manager->GetText(Manual->MediaKind == 1 ? QStringLiteral("READER.TREE.TOCS.HINT2")
                                                            : QStringLiteral("READER.TREE.TOCS.HINT"));
    SyncMemos();
    const bool hasNodes = vewTOCS->Items()->Count() > 0;
    if (KeepPage && hasNodes && (changed || Manual->Changed)) {
        // Forgets what was synchronised last. The tree has been refilled, so the remembered node
        // is no longer valid, and equal arguments must not make SyncTree return early.
        LastScrollTop = -1;
        SyncNode = nullptr;
        SyncTocId = -1;
        SyncNaviId.clear();
        SyncAnchor.clear();
        QString id = CurrentNaviId;
        if (id.isEmpty())
            TakeDeferredNaviId(id);
        BlankFirst = true;
        QString url;
        Manager->GetPageUrl(id, url);
        win::BYTE pdf = Manual->MediaKind;
        // If the old topic has no address any more, the manual's model page is opened in its
        // place.
        if (url.isEmpty()) {
            id = Manual->Model;
            Manager->GetPageUrl(id, url);
        }
        ShowPageInFrame(this, pdf, id, url, false, 0);
    }
    return hasNodes;
}

// Removes the present highlight and stores the words for the next page that completes; nothing is
// marked here. The order is title, search words, text, then the extra words.
void TLxReadManualFrame::SetMarkup(const QStringList* Words, const QString& Finds, const QString& Title,
                                   const QString& Text, bool Force, win::BYTE Mode, const QString& IdList,
                                   const QString& IdA, const QString& IdB)
{
    vewCONTENT->ResetMarkup();
    MarkupWords.clear();
    auto add = [this](const QString& Word) {
        if (!Word.isEmpty() && !MarkupWords.contains(Word, Qt::CaseInsensitive))
            MarkupWords << Word;
    };
    auto withQuotes = [](const QString& T) {
        QString q = T;
        // Adds a second form with the closing typographic quote in place of the straight one, so
        // that a title is found whichever way the page writes it. Without quotes both forms are
        // equal, and only one is stored.
        return q.replace(u'"', QChar(0x201D));
    };
    if (!Title.isEmpty()) {
        MarkupWords << Title;
        if (withQuotes(Title).compare(Title, Qt::CaseInsensitive) != 0)
            MarkupWords << withQuotes(Title);
    }
    for (const QString& part : Finds.trimmed().split(u' ', Qt::SkipEmptyParts)) {
        QString word = part.trimmed();
        // Spaces separate the search words, and character 127 stands for a space inside one:
        // "brake", 127, "pad disc" gives "brake pad" and "disc".
        add(word.replace(QChar(127), u' '));
    }
    if (!Text.isEmpty() && Text != Title) {
        MarkupWords << Text;
        if (withQuotes(Text).compare(Text, Qt::CaseInsensitive) != 0)
            MarkupWords << withQuotes(Text);
    }
    if (Words)
        for (const QString& word : *Words)
            add(word);
    MarkupIdList = IdList;
    MarkupIdA = IdA;
    MarkupIdB = IdB;
    MarkupForce = Force;
    MarkupMode = Mode;
    // With Force the highlight step runs even without words, as the id arguments are passed along
    // too.
    MarkupPending = Force || !MarkupWords.isEmpty();
}

void TLxReadManualFrame::SetMemosVisible(bool Visible)
{
    MemosVisible = Visible;
    vewCONTENT->GetMemoViewer()->SetMemosVisible(Visible);
}

// Places the memos for the topic in view without selecting one, and ignores a missing memo. The
// element events are hooked after that, in the same order as in CompletePage.
void TLxReadManualFrame::SyncMemos()
{
    QString visible, placed;
    bool missing = false;
    vewCONTENT->GetVisibleNaviId(visible);
    vewCONTENT->GetMemoViewer()->SyncPageMemos(visible, QString(), placed, missing);
    vewCONTENT->HookElementEvents();
}

// ---------------------------------------------------------------------------------------
// Helpers

void TLxReadManualFrame::SetTabClosable(bool Value)
{
    if (TabItem)
        TabItem->SetCanClose(Value);
}

// The frame and its tab travel as the two parameters, which tells the main window which tab the
// message concerns. It is posted, so the current event finishes first.
void TLxReadManualFrame::PostToMain(win::UINT Msg)
{
    if (Manager && Manager->GetMainWindow())
        win::PostMessage(Manager->GetMainWindow(), Msg, win::WPARAM(this), win::LPARAM(TabItem));
}

void TLxReadManualFrame::ShowWarning(const QString& Key)
{
    if (!Manager)
        return;
    Manager->ShowMessageBox(Manager->GetMainWindow(), Manager->GetText(Key), QStringLiteral("Folvane Viewer"),
                            win::MB_ICONWARNING | win::MB_SETFOREGROUND);
}
