#pragma once

// The viewer's main window "TKesLXReader000": its class name is the window class by which
// every program of the suite finds a running viewer. It builds its component tree, runs
// the start checks while it is created, lays itself out at its first show, and saves its
// size and pane state when it closes.
//
// The places of the tab strips, the reading toolbar, the navigation pane with the search
// page and the side buttons are panels of their own until those controls come.

#include "LxMonitor.h"
#include "LxReadManager.h"
#include "LxReadToolbar.h"
#include "kesLxReadClientFrame.h"
#include "LxReaderControl.h"
#include "kesLxEnabled.h"
#include "OstImgCtl.h"

#include "KesCommandOption.h"
#include "OstWinUtl.h"
#include "kesLxLanguageMgr.h"

#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclStdCtrls.h"

#include "WinTime.h"
#include "WinTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class TLxBookmarkTreeView;
class TLxCheckListTreeView;
class TLxCommentTreeView;
class TLxLangMenuControl;
class TLxLangMenuItem;
class TLxCustomDocumentTreeView;
class TLxDocumentClassPanel;
class TLxModelTitlePanel;
class TLxReadSearchFrame;
class TKesLxReaderStore;
class TOstDrapDropFiles;

// The navigation trees that the window's reloads work on, as the navigation pane and the
// search page hold them (each may be null), and what only the pane can tell.
struct TKesNavigationTrees {
    TLxDocumentClassPanel* Products = nullptr;      // product trees 0 to 3
    TLxModelTitlePanel* Types = nullptr;            // model-type trees 0 and 1
    TLxCustomDocumentTreeView* Documents = nullptr; // the document-number tree
    TLxBookmarkTreeView* Bookmarks = nullptr;
    TLxCommentTreeView* Comments = nullptr;
    TLxCheckListTreeView* CheckLists = nullptr;     // the search page's
    TLxReadSearchFrame* SearchPage = nullptr;
    // The panels reload their sections for the language names and say which trees
    // changed: product flags 1, 2, 4, 8 and model-type flags 1, 4. Unset: none changed.
    std::function<void(const QString& FirstName, const QString& SecondName, win::BYTE& ProductFlags,
                       win::BYTE& TypeFlags)>
        LoadProductTrees;
    // The selection panel's choice: 0 products, 1 model types, 2 documents.
    std::function<int()> SelectionChoice;
    // The toolbar's message line, by the key of its text.
    std::function<void(const QString& Key)> ShowToolbarMessage;
    // The pane's selection mode (1 products, 2 model types, 3 documents) and start state
    // (1 no documents, 2 documents); 0 while not set.
    int SelectionMode = 0;
    int StartState = 0;
};

class TLxReadClientFrame;
class TLxReadManualFrame;
class TOstTabControl;
class TOstTabItem;

// A request to show a manual page in a tab (OpenManualInTab).
struct TKesOpenTabRequest {
    QString Caption;
    QString NaviId;             // page or manual identifier
    bool FromHistory = false;   // a history step: the page makes no new history entry
    bool NoQuestion = false;    // no question when only the manual of the identifier is known
    bool ForceNewTab = false;
    bool AnyPage = false;       // reuse a tab of the manual whatever page it shows
    bool KeepLanguage = false;  // the new frame keeps LangId as its requested language
    int Kind = 1;               // 1 document page, 5 bookmark, 6 comment
    QStringList Words;          // search words to highlight
    QString Finds;              // the search's conditions, highlighted with the words
    QString Title;
    QString Text;
    QString Target;             // the element whose words or row are marked
    TLxCategoryTypeInfo* TypeInfo = nullptr;
    std::uint32_t LangId = 0;
    QString MemoId;             // comment whose memo is selected once the page has loaded
};

class TKesLXReader000 : public vcl::TForm {
public:
    explicit TKesLXReader000(vcl::TComponent* AOwner);
    ~TKesLXReader000() override;

    void WndProc(vcl::TMessage& Message) override;

    // The start checks; each failure is shown, told to the -H caller and ends the check.
    bool CheckStartData(bool LanguageLoaded);
    bool CheckProgramFiles();
    void ShowStartMessage(const QString& Text, win::UINT Icon);
    // An exception that reached the application: its class and message go to the log.
    void ApplicationException(vcl::TObject* Sender, const QString& Message);
    void LayoutChanged();
    void ArrangeSideButtons();
    void PrepareFirstShow();
    // Where a window of that size starts in Area, centred and then moved one caption
    // height right and down for each of Others viewer windows, back to 0, 0 whenever it
    // would leave Area.
    static vcl::TPoint CascadeOrigin(const TOstBounds& Area, int Width, int Height, int Caption, int Others);

    bool GetStartChecked() const { return FStartChecked; }
    TLxReaderControl* GetReaderControl() const { return FReaderControl.get(); }
    TLxEnabledCtrlPanel* GetEnabledPanel() const { return pnlENABLED; }
    TKesCommandOption* GetCommandOption() const { return FCmdOption.get(); }
    TLxReadManager* GetReadManager() const { return FReadManager.get(); }
    bool GetBootDone() const { return FBootDone; }
    bool GetHasStartResult() const { return FHasStartResult; }

    // The engineering start actions. -T: the model types of the list are chosen and the
    // first manual of each is opened; -C: the conditional search runs.
    void OpenCommandTypes();
    void RunCommandSearch();

    // Where the start actions meet the navigation trees, the manual tabs and the search
    // page, which are not part of this window yet:
    // - OpenTypeInTab chooses the model type of that name in the type trees and opens the
    //   first manual of the type in a manual tab; True when it found the type;
    // - TickCommandTypes ticks the named types in the type and document trees for a
    //   search; True when one of them was ticked or has manuals;
    // - RunConditionSearch runs the search of the -C conditions on the search page and
    //   gives the number of hits.
    // Unset, no type is found and a search finds nothing.
    std::function<bool(const QString& TypeName)> OpenTypeInTab;
    std::function<bool(const QStringList& TypeNames)> TickCommandTypes;
    std::function<int(const TKesCommandOption& Options)> RunConditionSearch;

    // ---- Conversion results and tree reloads (MainUnitConvert.cpp) ----

    // "WM_LXDBCONV_RESMESSAGE" with wParam Code and lParam High * 65536 + Low: progress,
    // the converter's result lists and the tree reloads. 1 only for the list of older
    // packages answered with yes.
    win::LRESULT HandleConverterResult(int Code, int High, int Low);
    bool ReloadNavigationTrees(bool Force, bool KeepState, bool ChangedOnly);
    // The full reload, keeping its pending bit: set when it could not run.
    bool ReloadTrees(bool Force, bool KeepState, bool ChangedOnly);
    bool ReloadTreesWaiting(bool Force, bool KeepState, bool ShowWait, bool ChangedOnly);
    void ReloadComments();
    void ApplySelectionMode();
    // The "CR<window>.eres" file of the converter's results for this window.
    QString GetConvertResultFileName() const;
    // The lines of every section Header of FileName, each after the list-entry text and
    // ended by CR LF, the whole trimmed. False (List empty) when the file cannot be read.
    static bool ReadConvertResultList(const QString& FileName, const QString& Header, const QString& EntryText,
                                      QString& List);
    // Bits of the reloads that wait: 0x01 all trees, 0x02 products, 0x04 model types,
    // 0x08 documents, 0x10 bookmarks, 0x20 check lists, 0x40 comments.
    win::DWORD GetPendingReloads() const { return FPendingReloads; }
    int GetProgressDepth() const { return FProgressDepth; }
    TLxLanguageExeManager* GetLanguage() const { return FLanguage.get(); }
    bool GetHintPending() const { return FHintPending; }

    TKesNavigationTrees Navigation;

    // The time of the interval duties and the progress estimate; win::Now when unset. Set
    // it before the form is loaded for the first due times to follow it.
    std::function<win::TDateTime()> Clock;
    win::TDateTime Now() const;

    // ---- The interval and hover duties of monCTRLS (MainUnitWatchdog.cpp) ----

    void monCTRLSIntervalTimer(vcl::TObject* Sender);
    void monCTRLSHoverControl(vcl::TObject* Sender, vcl::TControl* AControl, bool AHoverIn, bool AMouseMove);
    win::TDateTime GetNextServiceCheck() const { return FNextServiceCheck; }
    win::TDateTime GetNextReloadCheck() const { return FNextReloadCheck; }

    // Where these duties meet parts of the window that are not here yet; each does
    // nothing while unset:
    // - ShowMessageList: the message-list dialog of the dialog library (caption, message,
    //   list, message-box flags) -> its result (6 yes); unset it answers 0, as the
    //   dialog library does when it cannot be loaded;
    // - ShowStartHint, UpdateCommandState, UpdatePrintState: the first-start hint and the
    //   command state of the toolbar and menus, bound to the window's own
    //   (MainUnitStatus.cpp) when it is made;
    // - CloseBookmarkPreview: closes the bookmark preview popup (through the navigation
    //   pane unless replaced);
    // - CheckActiveFrame: the active manual tab's periodic position check and the
    //   toolbar's breadcrumb;
    // - RevalidateManualTabs: after a full reload, checks every open manual tab against
    //   the reloaded trees, deletes those whose manual went and activates the tab to show;
    // - RefreshTabMemos: every manual tab whose page has loaded refreshes its memos.
    std::function<int(const QString& Caption, const QString& Message, const QString& List, win::UINT Flags)>
        ShowMessageList;
    std::function<void()> ShowStartHint;
    std::function<void(bool Defer)> UpdateCommandState;
    std::function<void()> UpdatePrintState;
    std::function<void()> CloseBookmarkPreview;
    std::function<void()> CheckActiveFrame;
    std::function<void()> RevalidateManualTabs;
    std::function<void()> RefreshTabMemos;

    // ---- Navigation-pane and toolbar commands (MainUnitCommands.cpp) ----

    void ClientItemClick(vcl::TObject* Sender, TLxTreeViewTypeKind ATypeKind, TLxCustomTreeItem* ATreeItem,
                         vcl::TObject* AManualFrame, TLxTreeItemSourceAction ASource, bool ANewTab);
    void ClientMenuClick(vcl::TObject* Sender, TLxReadClientMenus AKind, TLxTreeNode* ANode, bool ANewTab);
    void vewCLIENTProductTypePopupClick(vcl::TObject* Sender, TLxDocumentTreeItem* ANodeItem, int AManualID);
    void vewCLIENTMainAction(vcl::TObject* Sender, TLxMainActionMode AMode, const QString& ANaviID,
                             const QString& AParam, std::uint32_t ALangID);
    void vewCLIENTToolbarUpdate(vcl::TObject* Sender);
    void ButtonToolbarClick(vcl::TObject* Sender, TOstGraphicButton* AButton, TLxReadToolbatButtons AKind);
    void barTOOLBARBreadcrumb(vcl::TObject* Sender, const QString& ANaviID);
    bool GetPrinterAvailable() const { return FPrinterAvailable; }
    // A new manual frame reports to the toolbar and the window's commands, and copies
    // through the window's copy commands.
    void BindFrameCommands(TLxReadManualFrame* Frame);
    // The toolbar shows the state of Frame (null: no manual tab is active).
    void ShowFrameInToolbar(TLxReadManualFrame* Frame);
    // The status line and the toolbar's breadcrumb and zoom for Sender, the manual frame
    // whose state changed: only the frame of the active tab is shown. The search page's
    // (null, or no manual tab active) shows the hit under the pointer and its zoom.
    void UpdateStatusBar(vcl::TObject* Sender);
    // The product's fixed line of the status bar, shown while no manual or hit has one.
    static QString NoticeLine();
    // A memo frame of a page was placed, moved or resized: its comment keeps the placement
    // in its memo file, so that the next load of the page puts the memo there.
    void SyncCommentMemos(vcl::TObject* Sender, const QString& CommentId, const TLxMemoPlacement& AFrameCoords);
    // "WM_LXREADER_COMMAND": 1 the command state, 2 close the manual tabs, 3 zoom to the
    // percent Value, 4 and 5 one zoom step in and out, on the active manual tab.
    void DoReaderCommand(win::WPARAM Command, win::LPARAM Value);

    // A page the commands open in a tab: the caption, the page id (also the first page of
    // the request), whether in a new tab, the category type, the page's language, the
    // tab's icon (1 page, 5 bookmark, 6 comment), the comment, the words to mark and the
    // manual the page was linked from.
    struct TKesOpenPageRequest {
        QString Caption;
        QString PageId;
        bool NewTab = false;
        TLxCategoryTypeInfo* TypeInfo = nullptr;
        std::uint32_t LangId = 0;
        int IconIndex = 1;
        QString CommentId;
        QStringList Finds;
        QString ManualLink;
        bool CompShow = false;
    };
    // Where the commands meet parts of the window that are not here yet; each does
    // nothing while unset:
    // - OpenPageInTab opens a page in the current or a new manual tab;
    // - ActiveManualFrame is the frame of the active manual tab (null on the search tab);
    // - ShowPdfManual hands the frame's page to the PDF reader;
    // - ShowIllustrations (type, illustration id, always a new tab, the language wanted);
    // - PrintManualPage prints the frame's page;
    // - AddBookmark and AddComment for a frame; CrossFind runs Text on the search page
    //   (activates it only, for an empty Text);
    // - WaitForSyncAccess (method, wait kind, no wait, option) asks the data-share
    //   service for access to the shared data of a method and runs its check: 11 the
    //   synchronisation (nothing starts while unset), 1 the documents of the update
    //   and delete dialogs (granted while unset).
    std::function<void(const TKesOpenPageRequest& Request)> OpenPageInTab;
    std::function<TLxReadFrameCommands*()> ActiveManualFrame;
    std::function<void(TLxReadFrameCommands* Frame)> ShowPdfManual;
    std::function<void(TLxCategoryTypeInfo* TypeInfo, std::int32_t IllustId, bool NewTab, std::uint32_t LangId)>
        ShowIllustrations;
    std::function<void(TLxReadFrameCommands* Frame)> PrintManualPage;
    std::function<void(TLxReadFrameCommands* Frame)> AddBookmark;
    std::function<void(TLxReadFrameCommands* Frame)> AddComment;
    std::function<void(const QString& Text)> CrossFind;
    std::function<bool(int Method, int WaitKind, bool NoWait, bool Option)> WaitForSyncAccess;

    // ---- The left bar, the pane's dialogs and the illustration language (MainUnitCommands.cpp) ----

    // btnPROD, btnTOCS, btnCLST, btnPLOT, and the main menu's mnuPLOT and mnuCONT (known
    // by their names).
    void ButtonNavigatClick(vcl::TObject* Sender);
    // mnuILMLANG, mnuILSLANG: the illustration view of FIllustTypeInfo in the language of
    // the item's tag.
    void mnuIllustLangClick(vcl::TObject* Sender);
    // The read manager's state flags afresh, inside its busy bracket, before a command
    // that needs shared data, and the main menu's entries enabled by them.
    void UpdateMenuStates();
    // The pending illustration view's category type (not owned) and chosen language
    // entry (0 first, 1 second, -1 none).
    TLxCategoryTypeInfo* GetIllustTypeInfo() const { return FIllustTypeInfo; }
    void SetIllustTypeInfo(TLxCategoryTypeInfo* TypeInfo) { FIllustTypeInfo = TypeInfo; }
    int GetIllustLangTag() const { return FIllustLangTag; }
    // The dialogs of libraries that are not here yet; each answers "cancelled" (False)
    // and does nothing while unset:
    // - ShowNewTreeItemDialog: the new-item dialog (Mode 1 check list) over Tree, with
    //   Name and FolderPath (folder names joined by the character 3) in and out;
    // - ShowDownloadDialog: the download dialog in update mode for the item's manuals;
    //   True when it changed the library;
    // - ShowSelManualDialog: the manual selection dialog in delete mode Mode (1 product,
    //   2 model type) for the item; True when it deleted manuals;
    // - ShowContactDialog: the contact dialog;
    // - OpenIllustrationView: the illustration view of the type in the chosen language.
    std::function<bool(int Mode, TLxCheckListTreeView* Tree, QString& Name, QString& FolderPath)>
        ShowNewTreeItemDialog;
    std::function<bool(TLxDocumentTreeItem* Item)> ShowDownloadDialog;
    std::function<bool(int Mode, TLxDocumentTreeItem* Item)> ShowSelManualDialog;
    std::function<void()> ShowContactDialog;
    std::function<void(TLxCategoryTypeInfo* TypeInfo)> OpenIllustrationView;
    TOstGraphicButton* btnMENU = nullptr;
    TOstGraphicButton* btnPLOT = nullptr;
    TOstGraphicButton* btnPROD = nullptr;
    TOstGraphicButton* btnTOCS = nullptr;
    TOstGraphicButton* btnCLST = nullptr;
    vcl::TPopupMenu* mnuILLANG = nullptr;
    vcl::TMenuItem* mnuILMLANG = nullptr;
    vcl::TMenuItem* mnuILSLANG = nullptr;

private:
    void BuildSideButtons();
    // The side buttons from the top of the left bar, and their down states from the
    // layout control's rows.
    void PlaceSideButtons();
    void PlaceSideButtons(bool Contents);
    void ShowSideButtonStates();
    // The check-list tree of the search page.
    TLxCheckListTreeView* CheckListTree() const;
    void SaveChecksAsList(TLxTreeNode* ANode);
    // The check-list file applied to the trees of the current selection mode; True when
    // it was read, Checked when any item received a check mark.
    bool ApplyCheckList(const QString& FileName, bool& Checked);
    void RunManualsDialog(TLxReadClientMenus AKind, TLxTreeNode* ANode);
    TLxCategoryTypeInfo* FIllustTypeInfo = nullptr;
    int FIllustLangTag = -1;
    bool FIllustNewTab = false;
    std::int32_t FIllustIds[2] = {0, 0};
    std::uint32_t FIllustLangs[2] = {0, 0};

    // ---- Printing, illustrations, the download guide and the update prompt
    //      (MainUnitPrint.cpp) ----
public:
    // What the print of one page hands over: the owner of its messages, the job's texts,
    // and the makers of its two files (the page list and the metafile), each False with
    // an empty name when it made none.
    struct TKesPrintPage {
        win::HWND Owner = 0;
        QString ManualKey;
        std::uint32_t LangId = 0;
        QString Breadcrumb;
        QString Url;
        QString TabCaption;
        QString Title;
        std::function<bool(QString& FileName)> MakePageList;
        std::function<bool(QString& FileName)> MakeMetafile;
    };
    // The page of Frame to the print service (a PDF manual is only told to print from the
    // PDF reader); nothing without a loaded page.
    void RunPrintManualPage(TLxReadManualFrame* Frame);
    // Both files made: the job; else "READER.MAIN.ERRPRT" over Page.Owner. Every file made
    // is deleted afterwards, and Page.Owner comes to the front.
    void PrintPage(const TKesPrintPage& Page);
    // The illustration IllustId, in LangId when there is one (0: its own language), the
    // language asked first when both of a pair have it.
    void RunShowIllustrations(TLxCategoryTypeInfo* TypeInfo, std::int32_t IllustId, bool NewTab,
                              std::uint32_t LangId);
    // The illustration of the chosen entry in the illustration viewer, and the page the
    // user picks there.
    void RunOpenIllustrationView();
    std::int32_t GetIllustId(int Tag) const { return Tag == 0 || Tag == 1 ? FIllustIds[Tag] : 0; }
    std::uint32_t GetIllustLang(int Tag) const { return Tag == 0 || Tag == 1 ? FIllustLangs[Tag] : 0; }
    // The guide at its interval (CheckInterval) or now; its answer starts the download
    // of new manuals (1) or of updates (2).
    void RunShowDownloadGuide(bool CheckInterval, bool EngineeringMode, bool HasResult);
    // The question Question (a text key) whether to install the update; 1 when it was
    // answered Yes and the access checks passed, and the updater was asked to start.
    int QueryInstallUpdate(const QString& Question, bool OnlyWhenReady);
    // The library dialogs of these hand-offs, bound to their wrappers unless set: the
    // guide (kind, the interval in and out, updates possible) -> its answer; the
    // illustration viewer (manual key, flag in and out, the page chosen, type) -> chosen.
    std::function<int(int Kind, std::int32_t& Interval, bool UpdatesPossible)> ShowGuideDialog;
    std::function<bool(const QString& ManualKey, win::BYTE& Flag, QString& PageId, const QString& Type)>
        ShowIllustView;
    void BindHandOffs();

private:
    // The illustration of Type in LangId (0 or less: none).
    std::int32_t IllustInLanguage(const QString& Type, std::uint32_t LangId) const;

public:
    // ---- Manual tabs (MainUnitOpen.cpp) ----

    // Shows a page in a reused or new manual tab (at most 10) and waits until it has
    // loaded (OpenWaitMs at most).
    void OpenManualInTab(const TKesOpenTabRequest& Request);
    void ShowManualHome(TLxReadManualFrame* Frame);
    // True when the manual is present afterwards.
    bool DownloadMissingManual(const QString& ManualPrefix, std::uint32_t LangId);
    void DownloadManualOfPage(const QString& ManualKey, std::uint32_t LangId, bool& Stored);
    bool ConfirmTabLanguageChange(TLxReadManualFrame* Frame, std::uint32_t LangId, bool& Asked);
    void GoToHistoryEntry(TLxHistoryItem* Entry, bool& Failed);
    // The manual frame of the active manual tab; null when none is active.
    TLxReadManualFrame* GetActiveManualFrame() const;
    TOstTabItem* GetOpeningItem() const { return FOpeningItem; }
    bool GetOpeningTab() const { return FOpeningTab; }
    // "WM_LXREADER_COMPLATE": the page of a tab has loaded (or failed to).
    void ManualPageComplete(win::WPARAM Frame, win::LPARAM Item);
    void tabPAGEChange(vcl::TObject* Sender, TOstTabItem* NewActiveItem, TOstTabItem* OldActiveItem);
    void tabPAGEClose(vcl::TObject* Sender, TOstTabItem* CloseItem);
    // How long an opening waits for its page, in milliseconds.
    int OpenWaitMs = 10000;
    // The most manual tabs.
    static constexpr int MaxManualTabs = 10;
    // Where the opener meets what is not part of this window yet; unset as noted:
    // - RunDownloadDialog: the download-progress dialog of the dialog library (Kind 1 a
    //   missing manual, 0 the manual of a search hit) -> its answer (4 stored, 3 newer
    //   one there); FileName the file it names. Unset it answers 0.
    // - WaitForSharedAccess: the shared-data lock of the document method; unset granted.
    // - BindManualFrame: binds a new frame's events to the window's handlers.
    std::function<int(int Kind, const QString& Manual, std::uint32_t LangId, QString& FileName)> RunDownloadDialog;
    std::function<bool()> WaitForSharedAccess;
    std::function<void(TLxReadManualFrame* Frame)> BindManualFrame;
    TOstTabControl* tabPAGE = nullptr;

    // The components.
    TLxEnabledCtrlPanel* pnlENABLED = nullptr;
    vcl::TPanel* pnlLEFT = nullptr;
    vcl::TPanel* pnlRIGHT = nullptr;
    TOstGradationPanel* barTABS = nullptr;
    TLxReadToolbar* barTOOLBAR = nullptr;
    vcl::TPanel* vewCLIENT = nullptr;
    vcl::TPanel* barSTATUS = nullptr;
    vcl::TPanel* pnlSTATUS = nullptr;
    vcl::TPanel* pnlPROGRESS = nullptr;
    vcl::TLabel* lblSTATUS = nullptr;
    vcl::TLabel* lblHINT = nullptr;
    vcl::TLabel* lblPROGRESS = nullptr;
    vcl::TProgressBar* barPROGRESS = nullptr;
    TLxMonitor* monCTRLS = nullptr;
    // The navigation pane, in the place of the navigation pane and the search page.
    TLxReadClientFrame* frmCLIENT = nullptr;

private:
    // The navigation pane takes the read manager (with the window's language) once the
    // start checks passed, and fills its trees at the first show.
    void AttachNavigationPane();
    void LoadNavigationPane();
    void BuildComponents();
    void FormCreate(vcl::TObject* Sender);
    void FormShow(vcl::TObject* Sender);
    void FormCloseQuery(vcl::TObject* Sender, bool& CanClose);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    void FormDestroy(vcl::TObject* Sender);
    void ctlENABLEDChange(vcl::TObject* Sender, bool ANewEnabled);
    void barSTATUSResize(vcl::TObject* Sender);
    void PlaceWindow();
    // The deferred start-up: wParam 0 the first show, 1 handed-over options.
    win::LRESULT ShowAfter(win::WPARAM Kind);
    // The notice of the comments that the install merged ("commerge.txt"), once.
    void ReportMergedComments();
    win::LRESULT HandleCommandOption(win::WPARAM WParam, win::LPARAM LParam);
    win::LRESULT QueryWaitCheckStatus(win::WPARAM WParam, win::LPARAM LParam);
    // ---- Shared-data access through the wait dialog (MainUnit.cpp) ----
    // Whether the shared data of Method may be used now: the wait dialog of the
    // wait-dialog library with this window as its owner; True when it says go on. The
    // access hooks of the commands and the opener are bound to it unless set already.
    bool QuerySharedAccess(int Method, int WaitKind, bool NoWait, bool Option);
    void BindSharedAccess();
    // ---- The dialog library and the PDF reader (MainUnitDialogs.cpp) ----
    // The hooks of lxreadlg's dialogs and of the PDF notices, bound unless set already.
    void BindDialogLibrary();
    // "WM_SHOWPDF_ACROBAT" and "WM_REQUESTCLOSE_ACROBAT"; False for another message.
    bool HandlePdfMessage(win::UINT Msg, win::LPARAM LParam, win::LRESULT& Result);
    // A new tab of a PDF manual: the reader is shown the page Id, without the pane's
    // preview.
    void ShowPdfPage(const QString& Id);
    void HandleShowWindow(win::WPARAM WParam, win::LPARAM LParam);
    void ApplyPaneRows();
    bool EngToolMode() const;
    // Conversion results.
    void BeginConvertProgress();
    void ShowConvertProgress(int High, int Low);
    void EndConvertProgress();
    int ShowConvertResultList(const QString& Header, const QString& CaptionKey, win::UINT Flags,
                              bool DisableFloating);
    // A reload of one group of trees (a bit of FPendingReloads other than 0x01), or its
    // bit kept when a dialog is open or the group's tree is in a user click.
    void ReloadTreeGroup(win::DWORD Bit);
    bool IsTreeGroupInClick(win::DWORD Bit) const;
    void ReloadProductTrees(bool Rebuild, win::BYTE Flags);
    void ReloadTypeTrees(bool Rebuild, win::BYTE Flags);
    TLxLanguageSelection CurrentSelection() const;
    // The reloads' trees are those of the navigation pane.
    void BindNavigationTrees();

    std::unique_ptr<TKesCommandOption> FCmdOption;
    // The language of the window, until the read manager carries it.
    std::unique_ptr<TLxLanguageExeManager> FLanguage;
    std::unique_ptr<TLxReaderControl> FReaderControl;
    std::unique_ptr<TLxReadManager> FReadManager;
    // The engineering mode of the window, fixed by the command line it was started with.
    bool FEngMode = false;
    bool FBootDone = false;
    bool FCommandRunning = false;
    bool FCommandPending = false;
    bool FGuideShowing = false;
    bool FOpeningTab = false;
    bool FHasStartResult = false;
    win::HWND FTextViewerWindow = 0;
    bool FStartChecked = false;
    bool FClosing = false;
    bool FDestroying = false;
    bool FQuickClose = false;
    bool FRebootFound = false;
    bool FUpdateAsked = false;
    bool FLanguageLoaded = false;
    bool FFirstShowPending = true;
    bool FFirstShowDone = false;
    bool FTimerBusy = false;
    bool FUpdatePending = false;
    bool FDestroyed = false;
    win::DWORD FPendingReloads = 0;
    win::TDateTime FNextServiceCheck = 0;
    win::TDateTime FNextHintCheck = 0;
    win::TDateTime FNextReloadCheck = 0;
    win::TDateTime FUpdateTime = 0;
    // FormClose stops the interval duties for good.
    bool FTimerStopped = false;
    bool FHintPending = false;
    bool FHintDeferred = false;
    bool FHintShown = false;
    win::TDateTime FProgressStart = 0;
    int FProgressDepth = 0;
    int FTabTextWidth = 0;
    win::UINT FMsgShowAfter = 0;
    bool FPrinterAvailable = false;

    // The tab whose page an opening waits for.
    TOstTabItem* FOpeningItem = nullptr;
    void BuildManualTabs();
    // Gives a tab strip (after its padding is set) the pictures it draws its tabs from.
    static void PaintTabPictures(TOstTabControl* Strip);
    void BindManualTabs();
    // The manual frames go before the read manager they use.
    void FreeManualTabs();

    // ---- The search page and its tab (MainUnitSearch.cpp) ----
public:
    // The search page, the sheet of the one fixed tab of tabOFIND.
    TLxReadSearchFrame* GetSearchFrame() const { return FSearchFrame; }
    TOstTabItem* FindSearchTab() const;
    bool IsSearchTabActive() const;
    void ActivateSearchTab();
    // A hit of the search page in a manual tab; a hit of a comment (NoteID) opens as a
    // comment tab with that memo selected.
    void OpenSearchHit(const QString& Caption, const QString& PageNaviID, const QString& BeginNaviID,
                       const QString& Finds, const QString& NoteID, std::uint32_t LangID,
                       const QStringList& MarkupWords, bool NewPage);
    // Brings the search page to the front and runs Text there as a full search; an empty
    // Text only brings the page.
    void CrossFindText(const QString& Text);
    // The -C search: exactly one hit is opened at once, more are shown on the page.
    int SearchConditions(const TKesCommandOption& Options);
    TOstTabControl* tabOFIND = nullptr;

private:
    void BuildSearchPage();
    void ShowSearchTab();
    void FreeSearchPage();
    TLxReadSearchFrame* FSearchFrame = nullptr;

    // ---- The bookmark and comment commands (MainUnitBookmarks.cpp) ----
public:
    // The commands' dialogs, bound to the dialog library unless set: the new-item dialog
    // (Mode 0 bookmark) over View, the comment dialog (Mode 0 add, 1 edit, over View with
    // the folder node Node and the comment's node Node2) and the delete question (Choice
    // in and out: 1 the page, 2 the manual).
    std::function<bool(win::HWND Owner, int Mode, vcl::TCustomTreeView* View, QString& Name, QString& FolderPath)>
        ShowTreeItemDialog;
    std::function<bool(win::HWND Owner, int Mode, vcl::TCustomTreeView* View, std::intptr_t Node,
                       std::intptr_t Node2, QString& Title, QString& FolderPath, QString& Text)>
        ShowCommentDialog;
    std::function<bool(win::HWND Owner, const QString& ManualId, const QString& ManualTitle, bool PageHasComments,
                       std::int32_t& Choice)>
        ShowDelCommentDialog;
    void BindBookmarkCommands();
    void AddBookmarkCommand(TLxReadManualFrame* Frame);
    void AddCommentCommand(TLxReadManualFrame* Frame);
    // Kind 1 edit in the dialog, 2 edited in the tree or the page, 3 delete.
    void EditComment(vcl::TObject* Sender, int Kind, const QString& ANaviID, const QString& CommentId);
    void DeleteManualComments(vcl::TObject* Sender, const QString& ManualId, const QString& ManualTitle,
                              const QString& PageAddress);
    void DeleteAllComments();
    void RemoveCommentMemos(bool All, const QString& CommentId);
    void HasCommentItem(vcl::TObject* Sender, const QString& AManualNo, bool& AExists);
    // Tells the other viewer windows to reload their comments.
    void NotifyCommentsChanged();

private:
    TLxReadManualFrame* CommandFrame(vcl::TObject* Sender) const;
    bool IsSeparateFrame(TLxReadManualFrame* Frame) const;
    win::HWND CommandOwner(TLxReadManualFrame* Frame);
    void ShowPanePage(int Page);
    QList<TLxReadManualFrame*> ManualFrames() const;

    // ---- The main menu, the tab list, the arrangement of every viewer window
    //      (MainUnitMenu.cpp, MainUnitArrange.cpp) and the keys (MainUnitKeys.cpp) ----
public:
    void ButtonMenuClick(vcl::TObject* Sender);
    void mnuMAINPopup(vcl::TObject* Sender);
    // Visibility and checks of the function entries.
    void UpdateFunctionMenu();
    void MenuEnvClick(vcl::TObject* Sender);
    void MenuFuncClick(vcl::TObject* Sender);
    void MenuWindClick(vcl::TObject* Sender);
    void MenuHelpClick(vcl::TObject* Sender);
    void StatusButtonClick(vcl::TObject* Sender);
    void btnTABMClick(vcl::TObject* Sender);
    void MenuTabsClick(vcl::TObject* Sender);
    void MenuTabsDelete(vcl::TObject* Sender);
    void ButtonTabsClick(vcl::TObject* Sender);
    // The captions and hints of the main menu from the language texts.
    void LabelMainMenu();
    // Where the arrangement puts Count windows on Area: side by side (mnuWHORZ), stacked
    // (mnuWVERT), cascaded by Step pixels (mnuWCASC) or in a grid (mnuWTILE).
    enum TKesArrangeKind { makHORZ, makVERT, makCASC, makTILE };
    static QList<TOstBounds> ArrangeBounds(TKesArrangeKind Kind, const TOstBounds& Area, int Count, int Step);

    void FormKeyDown(vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);
    void FormKeyUp(vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);
    void FormMouseWheel(vcl::TObject* Sender, vcl::TShiftState Shift, int WheelDelta, vcl::TPoint MousePos,
                        bool& Handled);
    // F1 was down when the window was created or activated: its release is swallowed.
    bool GetF1Held() const { return FF1Held; }
    void SetF1Held(bool Value) { FF1Held = Value; }
    void SetStatusPageId(const QString& Id) { FStatusPageId = Id; }

    // Where the menu meets commands of other parts of the window; each does nothing
    // while unset:
    // - StoreCommand, DownloadCommand, ImportExportCommand: mnuSTORE, mnuNEWDOWN and
    //   mnuUPDATEDOWN, mnuIMPORT and mnuEXPORT (the item is the Sender; the last is the
    //   window's own import and export, unless set);
    // - ShowDownloadGuide: the download guide of mnuEGIDE;
    // - FontChanged: the window takes the new user-interface font;
    // - ShowDataShareDialog: the data-share settings dialog, True when it changed them
    //   (the dialog library's, unless set);
    // - ShowHelpTopic: the help topic of that language key (the help file's, unless set);
    // - CursorPos: where the mouse is (the pointer's, unless set).
    std::function<void(vcl::TObject* Sender)> StoreCommand;
    std::function<void(vcl::TObject* Sender)> DownloadCommand;
    std::function<void(vcl::TObject* Sender)> ImportExportCommand;
    std::function<void()> ShowDownloadGuide;
    std::function<void()> FontChanged;
    std::function<bool()> ShowDataShareDialog;
    std::function<void(const QString& Key)> ShowHelpTopic;
    std::function<vcl::TPoint()> CursorPos;

    vcl::TPopupMenu* mnuMAIN = nullptr;
    vcl::TPopupMenu* mnuTABS = nullptr;
    TOstGraphicButton* btnTABM = nullptr;
    vcl::TMenuItem *mnuSTORE = nullptr, *mnuEALLDEL = nullptr, *mnuDOWNLOAD = nullptr, *mnuNEWDOWN = nullptr,
                   *mnuUPDATEDOWN = nullptr, *mnuIMPEXP = nullptr, *mnuIMPORT = nullptr, *mnuEXPORT = nullptr,
                   *mnuML0 = nullptr;
    vcl::TMenuItem *mnuFUNC = nullptr, *mnuFHELP = nullptr, *mnuFOFIND = nullptr, *mnuFTREH = nullptr,
                   *mnuFSYNC = nullptr, *mnuFPROD = nullptr, *mnuFCLST = nullptr, *mnuFTOCS = nullptr,
                   *mnuFTOPH = nullptr, *mnuFSTAH = nullptr, *mnuFMENU = nullptr, *mnuFDOCO = nullptr,
                   *mnuFTLST = nullptr;
    vcl::TMenuItem *mnuWIND = nullptr, *mnuWHORZ = nullptr, *mnuWVERT = nullptr, *mnuWCASC = nullptr,
                   *mnuWTILE = nullptr, *mnuWICON = nullptr, *mnuWL1 = nullptr, *mnuWCLOSE = nullptr;
    vcl::TMenuItem *mnuENV = nullptr, *mnuEAIMAI = nullptr, *mnuEFONT = nullptr, *mnuESHARE = nullptr,
                   *mnuEL1 = nullptr, *mnuEGIDE = nullptr, *mnuEHIDE = nullptr, *mnuEPDF = nullptr,
                   *mnuEL2 = nullptr, *mnuESSL = nullptr;
    // The language submenu: empty here, its entries are the language menu's.
    vcl::TMenuItem* mnuELANG = nullptr;
    vcl::TMenuItem *mnuML1 = nullptr, *mnuPLOT = nullptr, *mnuML2 = nullptr, *mnuHELP = nullptr,
                   *mnuHTOPC = nullptr, *mnuHABUT = nullptr, *mnuCONT = nullptr;

private:
    void BuildMainMenu();
    // The help key of the focused control (mnuFHELP).
    QString FocusedHelpKey();
    void ShowHelpKey(const QString& Key);
    vcl::TPoint MousePosition() const;
    void EditFuzzyWords();
    void ChangeFont();
    void DeleteAllManuals();
    // mnuIMPORT / mnuEXPORT: the import/export dialog under the shared-data lock.
    void ImportExportClick(vcl::TObject* Sender);
    // The text viewer window goes with this window's dialogs.
    void CloseTextViewer();
    void ChangeDataShareSettings();
    // The data-share service hears the effective main language (the first of a pair).
    void SendMainLanguageToDataShare();
    // Ctrl+Tab over the search tab and the manual tabs; Ctrl+T over the pane's pages.
    void StepTabRing(bool Forward);
    void StepPanePage();
    bool FF1Held = false;
    QString FStatusPageId;

    // ---- The language menu and the language switch (MainUnitLanguage.cpp) ----
public:
    // The entries of mnuELANG, once: one per language of the list (its native name as a
    // picture of the strips or as its caption), then the two-language entries. The
    // submenu shows only with two languages or more.
    void BuildLanguageMenu();
    // The hints of the side and tab buttons, the main menu's captions and hints, the page
    // button's hint; the data-share service hears the main language.
    void RelabelMainWindow();
    // After a language switch (True) or a new user-interface font (False): every part of
    // the window takes the texts and the font, the trees are reloaded for a new language,
    // and the helper programs are told.
    void ApplyFontAndLanguage(bool LanguageChanged);
    // False when Selection is the one shown or the question was not answered with OK.
    bool ChangeLanguage(const TLxLanguageSelection& Selection, bool Ask, bool NoSave);
    void DualLanguageMenuClick(vcl::TObject* Sender);
    void MenuLangClick(vcl::TObject* Sender);
    void mnuLANGCTRLMenuClick(vcl::TObject* Sender, TLxLangMenuItem* AMenuItem);
    // The English offer of the deferred start-up, when the last engineering search found
    // nothing in the viewer's languages: Forwarded when the options went to another
    // viewer (a running one, or one started for English). True when it switched this
    // viewer to a pair with English, whose start action then runs again.
    bool OfferEnglish(bool& Forwarded);
    bool GetOfferEnglish() const { return FOfferEnglish; }
    TLxLangMenuControl* GetLanguageMenuControl() const { return mnuLANGCTRL; }
    // The two-language dialog over the window (the dialog library's, unless set): the
    // selection in and out, True on OK.
    std::function<bool(TLxLanguageSelection& Selection)> ShowDblLanguageDialog;
    // Where the English offer starts a viewer of its own (OstStartProcess, unless set).
    std::function<bool(const QString& Program, const QString& Params)> StartViewerProcess;

    // The language folder the switch loads from and the menu's strips and text files are
    // looked for in (TLxLanguageManager::GetLanguageFolder): beside the program.
    int LanguageFolderKind = 0;
    const QString& GetPageButtonHint() const { return FPageButtonHint; }

    TLxLangMenuControl* mnuLANGCTRL = nullptr;
    vcl::TMenuItem* FDualLangItem = nullptr;
    vcl::TMenuItem* FDualLangSetItem = nullptr;

private:
    bool FOfferEnglish = false;
    win::HWND FEnglishViewer = 0;
    // ---- Storing packages, dropped files and the download command (MainUnitStore.cpp) ----
public:
    // mnuSTORE: every package of a chosen folder (its sub-folders on request) goes to
    // the converter.
    void mnuSTOREClick(vcl::TObject* Sender);
    // Files dropped on the window (filDROP) or on a manual page: the package files among
    // them go to the converter.
    void filDROPDropFiles(vcl::TObject* Sender, const QStringList& Files);
    // mnuNEWDOWN, mnuUPDATEDOWN and the search page's download link.
    void mnuDOWNLOADClick(vcl::TObject* Sender);
    const QString& GetStoreFolder() const { return FStoreFolder; }
    // Called with the store progress window before it is shown.
    std::function<void(TKesLxReaderStore* Window)> OnStoreWindow;
    TOstDrapDropFiles* filDROP = nullptr;
    // The store and download commands of the main menu and the window's drop, bound
    // unless set already; a manual frame's drop goes the window's way.
    void BindStoreCommands();
    void BindFrameDrop(TLxReadManualFrame* Frame);

private:
    bool HandleDropMessage(vcl::TMessage& Message);
    QString FStoreFolder;
    bool FDownloadMenuBusy = false;

    // ---- The tab strips as one, the status bar, the focus ring and the command state
    // (MainUnitTabs.cpp, MainUnitStatus.cpp) ----
public:
    void tabPAGEClosed(vcl::TObject* Sender);
    void tabPAGEUpdateTabs(vcl::TObject* Sender);
    void tabPAGEDragCreateForm(vcl::TObject* Sender, TOstTabItem* ATabItem, vcl::TCustomForm*& ADragForm);
    void tabPAGEDragShowForm(vcl::TObject* Sender, TOstTabItem* ATabItem, vcl::TCustomForm* ADropForm);
    void tabPAGEDropDestroyForm(vcl::TObject* Sender, TOstTabItem* ATabItem, vcl::TCustomForm* ADropForm);
    void TabAreaMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void barTABSPaint(vcl::TObject* Sender);
    TOstTabControl* GetActiveTabStrip() const { return FActiveTabStrip; }
    const QString& GetStatusPageId() const { return FStatusPageId; }
    void SetPageButtonHint(const QString& Hint) { FPageButtonHint = Hint; }

    void pnlSTATUSResize(vcl::TObject* Sender);
    void ShowApplicationHint(vcl::TObject* Sender);
    void ShowSearchState(vcl::TObject* Sender, int State, int Count);
    void UpdateMenusAndToolbar(vcl::TObject* Sender);
    void NoFocusEnter(vcl::TObject* Sender);
    void HandleShortCut(vcl::TMessage& Msg, bool& Handled);
    void MoveFocus(vcl::TWinControl* From, bool Forward, bool OnlyWhenLost);
    // The members of the focus ring of the active tab in the direction.
    QList<vcl::TWinControl*> FocusRing(bool Forward) const;
    // The printer test of the interval duties; the real printer list unless set.
    std::function<bool()> PrinterQuery;
    bool GetHintShown() const { return FHintShown; }
    bool GetHintDeferred() const { return FHintDeferred; }
    void SetHintPending(bool Value) { FHintPending = Value; }
    // The first-start balloon through the dialog library unless set: owner, rectangle,
    // the never-again box in and out.
    std::function<void(win::HWND Owner, const vcl::TRect& Area, bool& NoAgain)> ShowHintBalloon;

    TOstGraphicButton* btnPAGE = nullptr;
    TOstGraphicButton* btnTABL = nullptr;
    TOstGraphicButton* btnTABR = nullptr;

protected:
    void WMActivate(vcl::TMessage& Msg) override;

private:
    void BuildStatusParts();
    void BuildTabButtons();
    void BindStatusParts();
    void RunUpdateCommandState(bool Defer);
    void RunUpdatePrintState();
    void RunShowStartHint();
    TOstTabControl* FActiveTabStrip = nullptr;
    QString FPageButtonHint;
    // Clears the application's short-cut and hint events when the window goes.
    std::shared_ptr<void> FApplicationEvents;
};
