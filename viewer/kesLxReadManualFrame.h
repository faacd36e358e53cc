#pragma once

// The content of one manual tab (and of the separate window of a tab dragged out of the
// strip): the page view that shows the manual's pages as the local content server
// delivers them, the manual's navigation panel for the navigation pane and the in-page
// find bar. A page request is stored and carried out by a message the frame posts to
// itself; links of the page are decided before the browser follows them; a finished page
// gets its zoom, memos and search-word highlight, follows itself in the topics tree and
// enters the history; the page turns at its edges by wheel, key or scroll arrow.

#include "LxReadManual.h"
#include "LxReadPageFind.h"
#include "LxReadToolbar.h"

#include "LxContentView.h"
#include "LxReadPageFindFrame.h"
#include "LxTopicsTreeView.h"
#include "OstMenuCtl.h"
#include "kesLxReadPanel.h"
#include "kesLxReadTreePanel.h"

#include "LxCategoryTypeInfo.h"

#include "VclForms.h"
#include "VclMenus.h"

#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class TLxReadManager;
class TOstHTMLFinder;
namespace web {
class Element;
}
class TOstTabItem;
class TLxReadManualFrame;

using TLxRequestNewTabEvent = std::function<void(
    TObject* Sender, const QString& ATabCaption, const QString& APageNaviID, const QString& AHeadNaviID,
    const QString& ABeginNaviID, const QString& AEndNaviID, const QString& AFinds, const QString& ACommentId,
    TLxCategoryTypeInfo* ATypeInfo, QStringList* AMarkupWords, int AIconIndex, bool AManualLink, bool ARowSelect,
    bool ACompShow, bool ANewPage, bool ANirePage, bool ALogMode, std::uint32_t APageLangID)>;
using TLxReadManualFrameChangeCommentEvent =
    std::function<void(TObject* Sender, const QString& ACommentId, const TLxMemoPlacement& AFrameCoords)>;
using TLxReadManualFrameQueryMemoManualEvent =
    std::function<void(TObject* Sender, const QString& AManualNo, bool& AExists)>;
using TLxReadManualFrameDropFilesEvent = std::function<void(TObject* Sender, vcl::TStrings* AFiles)>;
// The copy commands of the label and message links: manual part, folder + "/", file part.
using TLxReadManualFrameCopyCommand =
    std::function<void(const QString& Manual, const QString& Folder, const QString& FileName)>;

// The page view of a manual frame: the content view with the flag of a step backwards.
class TLxManualContentView : public TLxContentView {
public:
    using TLxContentView::TLxContentView;

    // Set by a step backwards: the next page opens at its end.
    bool ShowEnd = false;
};

class TLxReadManualFrame : public vcl::TFrame, public TLxReadFrameCommands, public TLxReadPageFindHost {
public:
    explicit TLxReadManualFrame(vcl::TComponent* AOwner);
    ~TLxReadManualFrame() override;

    // ---- Binding ----
    void SetManager(TLxReadManager* AManager);
    TLxReadManager* GetManager() const { return Manager; }
    void SetModelKey(const QString& Key);
    const QString& GetModelKey() const { return ModelKey; }
    TOstTabItem* TabItem = nullptr;
    vcl::TCustomForm* SeparateForm = nullptr;
    std::uint32_t RequestedLanguage = 0;
    bool GetAlive() const { return Alive; }
    void SetAlive(bool Value) { Alive = Value; }

    // ---- Pages ----
    void NavigateTo(const QString& Url);
    void SetShownPage(std::int32_t TocId, const QString& Url);
    bool StepPage(bool PageMode, bool Forward, bool FromToolbar);
    void AddHistory(const QString& NaviId, win::BYTE ANoPush);
    void SetZoom(int Percent, TOstWebBrowserDisplayPosition DisplayPosition);
    void StepZoom(int Percent, int Direction);
    int GetZoom() const;
    bool IsZoomAllowed();
    void PollStatus(QString& NaviId);
    void UpdateStatus();
    void UpdateToolbar();
    void SetStatusText(const QString& Text);
    const QString& GetStatusText() const { return StatusText; }
    void FireMainAction(TLxMainActionMode Mode, const QString& NaviId, const QString& Param);
    bool CanAddComment();
    void UpdateCommentAdd();
    bool HasAdjacentTopic(bool Previous) const;
    static int EdgeKeyHeld();
    // A navigation key let go: the next one at the page's edge starts counting anew.
    void ResetEdgeKeyDirection() { EdgeKeyDirection = 0; }
    void TakeDeferredNaviId(QString& Id);
    void TakeDeferredTitle(QString& Title);
    void SyncTree(std::int32_t TocId, const QString& NaviId, const QString& Anchor);
    void BuildBreadcrumb(TLxTopicsTreeItem* Item);

    // ---- Trees, highlight and memos ----
    // Fills the topics and index trees for the manual; with KeepPage the shown page is
    // opened again. True when the topics tree has nodes.
    bool LoadManualTrees(bool KeepPage);
    // Fonts, hints and menu texts of the current language; ReloadMemos re-labels the
    // memos of the page, ResetFind takes the fuzzy choice from the user's setting.
    void UpdateLanguage(bool ReloadMemos, bool ResetFind);
    // The find bar's fuzzy mode, offered when the fuzzy-word list holds words of its own.
    void SetFuzzyMode(bool Mode);
    // Asks the main window for a page in a new tab, in the language of this manual.
    void RequestNewTab(const QString& ATabCaption, const QString& APageNaviID, const QString& AHeadNaviID,
                       const QString& ABeginNaviID, const QString& AEndNaviID, const QString& AFinds,
                       const QString& ACommentId, TLxCategoryTypeInfo* ATypeInfo, QStringList* AMarkupWords,
                       int AIconIndex, bool AManualLink, bool ARowSelect, bool ACompShow, bool ANewPage,
                       bool ANirePage, bool ALogMode);
    // The search-hit highlight for the next page load: words of Words, Finds, Title and
    // Text; Mode 2 colours the table row IdA, else the words are marked (within IdA to
    // IdB or the elements of IdList when given).
    void SetMarkup(const QStringList* Words, const QString& Finds, const QString& Title, const QString& Text,
                   bool Force, win::BYTE Mode, const QString& IdList, const QString& IdA, const QString& IdB);
    void SetMemosVisible(bool Visible);
    void SyncMemos();

    // ---- State ----
    TLxReadManual* GetManual() const { return Manual.get(); }
    TLxManualContentView* GetContentView() const { return vewCONTENT; }
    TLxTopicsTreeView* GetTopicsView() const { return vewTOCS; }
    TLxIndicesTreeViewArray* GetIndices() const { return Indices.get(); }
    TLxPanelDockControler* GetDockControler() const { return DockControler.get(); }
    bool GetPageComplete() const { return PageComplete; }
    const QString& GetLoadedUrl() const { return LoadedUrl; }
    const QString& GetCurrentNaviId() const { return CurrentNaviId; }
    const QString& GetBreadcrumbLines() const { return BreadcrumbLines; }
    const QString& GetBreadcrumbText() const { return BreadcrumbText; }
    const QString& GetTopicTitle() const { return TopicTitle; }
    bool GetBlankFirst() const { return BlankFirst; }
    void SetBlankFirst(bool Value) { BlankFirst = Value; }
    int GetTopEdgeCount() const { return TopEdgeCount; }
    int GetBottomEdgeCount() const { return BottomEdgeCount; }
    int GetWheelNotches() const { return WheelNotches; }
    bool GetEdgeArmed() const { return EdgeArmed; }
    bool GetMarkupPending() const { return MarkupPending; }
    const QStringList& GetMarkupWords() const { return MarkupWords; }
    bool GetAimaiMode() const { return boxFIND->GetAimaiMode(); }
    void SetAimaiMode(bool Value) { boxFIND->SetAimaiMode(Value); }
    bool GetCommentAddEnabled() const { return CommentAddEnabled; }
    // What the page popup found under the mouse; kept until the next page load.
    const QString& GetMenuSelectionText() const { return MenuSelectionText; }
    web::Element* GetMenuLink() const { return MenuLink; }

    // Set by the opener: a memo to select once the next page has loaded, and a main
    // action raised then.
    QString PendingMemoId;
    win::BYTE DeferredAction = 0;
    QString DeferredNaviId;
    QString DeferredParam;

    // ---- Events ----
    vcl::TNotifyEvent OnCreateHandle;
    vcl::TNotifyEvent OnDestroyHandle;
    TLxTreeItemClickEvent OnItemClick;
    vcl::TNotifyEvent OnUpdateStatus;
    vcl::TNotifyEvent OnUpdateToolbar;
    TLxReadManualFrameDropFilesEvent OnDropFiles;
    TLxMainActionEvent OnMainAction;
    TLxRequestNewTabEvent OnRequestNewTab;
    vcl::TNotifyEvent OnDocumentComplete;
    TLxReadManualFrameChangeCommentEvent OnChangeComment;
    TLxReadManualFrameQueryMemoManualEvent OnQueryMemoManual;
    // The label and message copy commands of the page's "lbl" and "ldr" links.
    TLxReadManualFrameCopyCommand CopyLabel;
    TLxReadManualFrameCopyCommand CopyMessage;

    // ---- Handlers of the page view ----
    void vewCONTENTBeforeNavigate2(TObject* Sender, const QString& URL, bool& Cancel);
    void vewCONTENTNewWindow2(TObject* Sender, bool& Cancel);
    void vewCONTENTDocumentComplete(TObject* Sender, const QString& URL);
    void vewCONTENTNavigateError(TObject* Sender, const QString& URL, bool& Cancel);
    void vewCONTENTWindowClosing(TObject* Sender, bool& Cancel);
    void vewCONTENTProtection(TObject* Sender, const QString& DefaultUrl, const QString& ProtectUrl, bool StartEvent,
                              bool& RetryCancel);
    void vewCONTENTMouseWheel(TObject* Sender, vcl::TShiftState Shift, int WheelDelta, vcl::TPoint MousePos,
                              bool& Handled);
    void vewCONTENTKeyDown(TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
    void vewCONTENTKeyUp(TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
    void vewCONTENTClickScroll(TObject* Sender, TOstWebBrowserScrollKind AKind, bool ALimit);
    void vewCONTENTChangeZoom(TObject* Sender, int AZoomScale, bool AZoomReset, int& ANewZoomScale);
    void vewCONTENTZoomed(TObject* Sender);
    void vewCONTENTEnter(TObject* Sender);
    void vewCONTENTCanFocus(TObject* Sender, bool& ACanFocus);
    void vewCONTENTQuerySetFocus(TObject* Sender, bool& ACancel);
    void vewCONTENTWaitDocumentComplete(TObject* Sender, const QString& AURL, bool& AQueryFocus);

    // ---- Handlers of the trees and the menus ----
    void vewMANUItemClick(TObject* Sender, TLxTreeViewTypeKind ATypeKind, TLxCustomTreeItem* ATreeItem,
                          TObject* AManualFrame, TLxTreeItemSourceAction ASource, bool ANewTab);
    void vewMANUPopupClick(TObject* Sender);
    void vewTOCSPopupMenu(TObject* Sender, vcl::TTreeNode* Node, int X, int Y);
    void vewTOCSEnterItem(TObject* Sender, vcl::TTreeNode* Node);
    void vewINDECSPopupClick(TObject* Sender, const QString& ATitle, const QString& AText, const QString& ANaviID,
                             const QString& AFinds, bool ANewTab);
    void vewINDECSPopupNaviLinks(TObject* Sender, TLxIndicesNaviCollection* ANaviLinks, vcl::TStringList* APopupList);
    void vewCONTENTShowPopupMenu(TObject* Sender, int X, int Y, web::Element* ALinkElement, bool& ACancel);
    void mnuCONTENTPopup(TObject* Sender);
    void mnuCONTENTClick(TObject* Sender);

    // The message the frame posts to itself ("WM_LXREADER_NAVIGATE").
    static win::UINT WM_LXREADER_NAVIGATE();

    // ---- For the toolbar, the commands and the in-page find (kesLxReadManualFrameTools.cpp) ----
    bool HasCurrentPage() override;
    bool ShowPage(win::BYTE Media, const QString& PageId, const QString& Url) override;
    bool ShowPage(win::BYTE Media, const QString& PageId, const QString& Url, bool TakeAnchor,
                  win::BYTE ANoPush) override;
    bool GetFindBoxShown() override { return FindBoxShown; }
    void SetFindBoxShown(bool Shown) override;
    void ShowFindBox(bool Show);
    void ApplyFindBoxLayout();
    void FindKeyword(bool Forward, bool NewPage);
    void ResetPageFind(bool Value);
    TLxTopicsTreeCollection* GetTopics() override;
    QString GetSyncNaviId() override;
    void SetSyncNaviId(const QString& NaviId) override;
    bool FindInPage(const QString& Word, bool Forward, int& Index, int& Count) override;
    void ClearPageFinder() override;
    void RemoveHighlight() override;
    void ClearSelection() override;
    void SetShowEnd(bool ShowEnd) override;
    void SetExpectedNaviId(const QString& NaviId) override;
    void PostNavigate(win::WPARAM Kind) override;
    win::HWND GetOwnerWindow() override;
    void ReportFindBoxShown() override;
    // The bookmark thumbnail and the print picture of the visible page.
    bool MakeBookmarkImage(QString& Name, QString& Path);
    bool MakePageMetafile(QString& FileName);

    // The components.
    TLxManualTreePanel* vewMANU = nullptr;
    TLxTopicsTreeView* vewTOCS = nullptr;
    TLxContentPanel* pnlPAGE = nullptr;
    TLxManualContentView* vewCONTENT = nullptr;
    TLxReadPageFindFrame* boxFIND = nullptr;
    vcl::TPopupMenu* mnuMANU = nullptr;
    TOstMenuItem* mnuMSHOW = nullptr;
    TOstMenuItem* mnuMNEWTAB = nullptr;
    TOstMenuItem* mnuML1 = nullptr;
    TOstMenuItem* mnuMEXPAND = nullptr;
    TOstMenuItem* mnuMCOLLAPSE = nullptr;
    vcl::TPopupMenu* mnuCONTENT = nullptr;
    TOstMenuItem* mnuDROPIN = nullptr;
    TOstMenuItem* mnuWL1 = nullptr;
    TOstMenuItem* mnuCOPEN = nullptr;
    TOstMenuItem* mnuCNEWTAB = nullptr;
    TOstMenuItem* mnuCL1 = nullptr;
    TOstMenuItem* mnuCCOPY = nullptr;
    TOstMenuItem* mnuCBMARK = nullptr;
    TOstMenuItem* mnuCCMTA = nullptr;
    TOstMenuItem* mnuCPLOT = nullptr;
    TOstMenuItem* mnuCL2 = nullptr;
    TOstMenuItem* mnuCZMUP = nullptr;
    TOstMenuItem* mnuCZMDW = nullptr;
    TOstMenuItem* mnuCL3 = nullptr;
    TOstMenuItem* mnuCFIND = nullptr;
    TOstMenuItem* mnuOFIND = nullptr;
    TOstMenuItem* mnuCL4 = nullptr;
    TOstMenuItem* mnuCMTDEL = nullptr;

protected:
    void WndProc(vcl::TMessage& Message) override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void WMSetFocus(vcl::TMessage& Message) override;
    // The frame takes the focus: the page view under the mouse takes it on.
    void DoEnter() override;
    // The page view hides and shows with the frame.
    void CMVisibleChanged(vcl::TMessage& Message) override;
    void CMFontChanged(vcl::TMessage& Message) override;

private:
    friend bool ShowPageInFrame(TLxReadManualFrame* Frame, win::BYTE Media, const QString& PageId, const QString& Url,
                                bool TakeAnchor, win::BYTE NoPush);
    void BuildComponents();
    // The two popup menus with their items (kesLxReadManualFrameMenu.cpp).
    void BuildMenus();
    // The page's selected text on one line, at most 200 characters.
    QString MenuSelection();
    void BindContentEvents();
    void SetTabClosable(bool Value);
    void PostToMain(win::UINT Msg);
    void ShowWarning(const QString& Key);
    void TurnPage(bool Forward);
    // The document-complete work after the blank first page; false when it ended early.
    void CompletePage(const QString& URL, bool& MemoMissing);
    // The link is one of the local content server's pages.
    bool IsLocalServerLink(const QString& URL);
    bool FindBarContinuing() const { return boxFIND && boxFIND->ContentState != 0; }
    // The keys of the page view that the shown find bar takes: Ctrl+Up and Ctrl+Down (and
    // Up and Down while the find box has the focus) for the hits, Enter for the search.
    bool FindBarTakesKey(vcl::WORD Key, vcl::TShiftState Shift) const;

    bool Alive = false;
    TLxReadManager* Manager = nullptr;
    std::unique_ptr<TLxPanelDockControler> DockControler;
    std::unique_ptr<TLxIndicesTreeViewArray> Indices;
    QString ModelKey;
    std::unique_ptr<TLxReadManual> Manual;
    QString LoadedUrl;
    bool BlankFirst = true;
    QString BlankFirstUrl;
    win::BYTE NoPush = 0;
    QStringList FindWords;
    QString StatusText;
    QString BreadcrumbLines;
    QString BreadcrumbText;
    QString TopicTitle;
    int EdgeKeyDirection = 0;
    bool EdgeArmed = false;
    int TopEdgeCount = 0;
    int BottomEdgeCount = 0;
    bool MarkupPending = false;
    QStringList MarkupWords;
    bool MarkupForce = false;
    win::BYTE MarkupMode = 0;
    QString MarkupIdList;
    QString MarkupIdA;
    QString MarkupIdB;
    QString MenuSelectionText;
    web::Element* MenuLink = nullptr;
    bool WheelUsed = false;
    bool PageComplete = false;
    bool SkipNextBeforeNavigate = false;
    win::BYTE ZoomAllowed = 0;
    int TreeSyncBusy = 0;
    int CompletingCount = 0;
    win::BYTE PendingPdf = 0;
    QString PendingNaviId;
    int LastScrollTop = -1;
    int LastZoom = 0;
    vcl::TTreeNode* SyncNode = nullptr;
    std::int32_t SyncTocId = -1;
    QString SyncNaviId;
    QString SyncAnchor;
    QString CurrentNaviId;
    QString ExpectedNaviId;
    int WheelNotches = 0;
    bool CommentAddEnabled = false;
    bool MemosVisible = true;
    // The in-page find.
    void BindFindBar();
    TLxReadPageFind* PageFind();
    bool FindBoxShown = false;
    std::unique_ptr<TOstHTMLFinder> FFinder;
    std::unique_ptr<TLxReadPageFind> FPageFind;
};

// Asks the frame to show a page: Url (resolved from PageId when empty) is stored and
// navigated to once the caller has returned. Media is the PDF flag of the target. False,
// with the tab left closable, when the frame has no read manager, no address is found or
// the topics tree is being followed.
bool ShowPageInFrame(TLxReadManualFrame* Frame, win::BYTE Media, const QString& PageId, const QString& Url,
                     bool TakeAnchor, win::BYTE NoPush);
