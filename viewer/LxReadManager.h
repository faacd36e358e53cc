#pragma once

// The viewer's reading controller, one per main window: it turns page ids into page
// addresses on the local content server, answers facts about the installed manuals from
// the index database, owns the page history, the fuzzy words and the find manager, keeps
// the busy and reload flags of the main window and the disabling of the separate manual
// windows. It is also the viewer's language manager.

#include "LxHistoryCollection.h"

#include "LxAimaiCompletCollection.h"
#include "LxCategoryTypeInfo.h"
#include "LxDBAutoCompleteDatabse.h"
#include "LxDBFindTrigram.h"
#include "LxDBIndexDatabse.h"
#include "LxDocumentTreeCollection.h"
#include "LxFindedCollection.h"
#include "LxReadAllManualCollection.h"

#include "kesLxLanguageMgr.h"

#include "WinTypes.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class TLxBookmarkTreeItem;
class TLxBookmarkTreeView;
class TLxCheckListTreeItem;
class TLxCheckListTreeView;
class TLxCommentTreeCollection;
class TLxCommentTreeItem;
class TLxCommentTreeView;
class TLxCustomDocumentTreeView;
class TLxCustomTreeView;
class TLxIndicesTreeViewArray;
class TLxTopicsTreeView;
class TLxDBFindDatabse;
class TLxReadClientFrame;
class TOstTabControl;
class TLxReadManager;
class TLxReadAcrobatMgr;

using TLxHistoryNavigateManagerEvent =
    std::function<void(TLxReadManager* Sender, TLxHistoryItem* Item, bool& Retry)>;
using TLxQueryClientStateEvent = std::function<void(TLxReadManager* Sender, int& Result, std::intptr_t Data)>;
// The separate windows of the tab items dragged out of the strip.
using TLxSeparateWindowsQuery = std::function<QList<win::HWND>()>;
using TLxReadManagerClock = std::function<win::TDateTime()>;
// A PDF notice: shown as the PDF message dialog (with its box when WithCheckBox), else as
// a plain message box; Result 2 cancels (LxReadManagerPdf.cpp).
using TLxPdfMessageEvent = std::function<void(TLxReadManager* Sender, const QString& Text, int& Result,
                                              bool& DontShowAgain, bool WithCheckBox, bool Ask, win::UINT Icon)>;
using TLxPageNotStoredEvent =
    std::function<void(TLxReadManager* Sender, const QString& ManualKey, std::int32_t LanguageId, bool& Retry)>;
// The product panel's answer whether it lists documents (StandardOnly: standard ones).
using TLxDocumentsQuery = std::function<bool(bool StandardOnly)>;

// The state of one search run over the candidate manuals.
struct TLxReadManagerFindRec {
    TLxExFindKeywordGroupItem* Group = nullptr;
    TLxDBFindDatabse* FindDatabase = nullptr; // one object re-pointed from manual to manual
    int TimeBudget = 0;                        // ms of one query
    win::TDateTime Deadline = 0;
    bool QueryTooSlow = false;
    bool RunStopped = false;
    QString ManualsFolder;
    QString DevicesFolder;
    QString FindsFolder;
};

class TLxReadManager : public TLxLanguageExeManager {
public:
    // Clock: the manager's time (win::Now when empty).
    explicit TLxReadManager(TLxReadClientFrame* ClientFrame, TLxReadManagerClock Clock = TLxReadManagerClock());
    ~TLxReadManager() override;

    // Search hooks, empty here.
    virtual void DoSearchBegin(bool External, int Limit)
    {
        (void)External;
        (void)Limit;
    }
    virtual void DoSearchManual(TLxDBFindDatabse* FindDatabase, int Hits, TLxFindManualItem* Manual)
    {
        (void)FindDatabase;
        (void)Hits;
        (void)Manual;
    }
    virtual void DoSearchEnd() {}

    void LoadLanguageTexts();

    // ---- Page resolution ----

    void ResolvePageUrl(const QString& PageId, QString& MatchedId, QString& Url, bool& Busy);
    void GetPageUrl(const QString& PageId, QString& Url);
    void GetPageUrlChecked(const QString& PageId, bool& Busy, QString& Url);
    void GetManualKey(const QString& Text, bool AlwaysLookUp, QString& Key);
    void GetPageTitle(const QString& PageId, QString& Title);

    // ---- Manual facts ----

    void GetManualFileInfo(const QString& Key, std::int32_t& LanguageId, QString& FoundKey, win::BYTE& MediaKind,
                           win::BYTE& DocClass, win::BYTE& AuthorKind, std::int64_t& Made);
    void GetManualDBFile(std::int32_t ManualNo, std::int32_t& LanguageId, QString& FileName);
    void GetManualTitle(const QString& Model, QString& Title);
    bool GetDocumentAuthor(const QString& Model, win::BYTE& Author);
    bool QueryStoredUnsupport(const QString& Model);
    void GetIllustManual(std::int32_t IllustId, QString& Key, QString& Type);
    // 1 only standard documents (or none), 2 only user documents, 3 both.
    int GetDocumentAuthorMode();
    int CountJoinManuals(TLxCategoryTypeInfo* TypeInfo);
    std::unique_ptr<TLxDBRecordIDList> GetAllManualIds();
    // The manual ids of every document item under Item (Item included), each item's
    // joined manuals looked up first; null when there are none.
    std::unique_ptr<TLxDBRecordIDList> GetDocumentItemManualIds(TLxDocumentTreeItem* Item);
    void GetNaviIdOfHtml(const QString& Model, const QString& HtmlFile, QString& NaviId, QString& Heading);

    // ---- Other services ----

    int ShowMessageBox(win::HWND Owner, const QString& Text, const QString& Caption, win::UINT Flags);
    void SetFloatingWindowsEnabled(bool Enable);
    bool CheckIndexDatabaseChanged();
    int QueryClientState(std::intptr_t Data);
    void ReloadAimaiWords();
    void ClearManualFilters(bool KeepTypes);
    // The manuals of the series named by Text (TAB-separated): the first-language list
    // takes those of the series, the second-language list the older manuals without one.
    void ReadSeriesFilter(const QString& Text);

    // ---- Searches ----

    // LangMode 0 both languages, 1 the first only, 2 the second only; FilterKind indexes
    // the search-kind table (11 comments). Null when a newer search replaced this one.
    // The search page cancels a running search by setting the collection's LimitReached.
    std::unique_ptr<TLxFindedCollection> RunSearch(bool AimaiMode, win::BYTE LangMode, win::BYTE FilterKind,
                                                   win::BYTE TermsKind, const QString& Keywords, int Limit,
                                                   bool External, bool SeriesRestrict);
    void PrepareManualFilter();
    int SearchManuals(win::BYTE LangMode, TLxFindedCollection* Collection, bool SeriesRestrict, bool External);
    // Key and LanguageId name the one manual to offer for download, else stay empty.
    bool SearchPageIds(TLxReadManagerFindRec& Rec, TLxFindedCollection* Collection, bool SeriesRestrict,
                      bool External, int& Hits, QString& NotStoredKey, std::int32_t& NotStoredLanguage);
    void SearchComments(win::BYTE LangMode, TLxFindedCollection* Collection);
    void FindNextHitPage(const QString& PageId, const QStringList& Keywords, QString& NextId, bool& Joined,
                         bool Forward, bool FromStart, TLxCategoryTypeInfo* TypeInfo);
    void FindHitInJoinedManuals(const QString& Model, const QStringList& Keywords, QString& NextId, bool& Joined,
                                bool Forward, TLxCategoryTypeInfo* TypeInfo);
    void FindHitInManual(const QString& Model, const QString& StartId, QString& NextId, bool Forward,
                         bool FromStart, const QStringList& Keywords);

    // ---- Tree services ----
    // Every reload keeps the folders' open states; the user-data reloads also keep the
    // selection and an in-place edit. Every save tells the other viewer windows of this
    // PC to reload the same tree ("WM_LXDBCONV_RESMESSAGE" 21, 24, 25, 26).

    void ReloadManualList();
    // Index 0 the standard, 1 the user documents; the user's saved order is applied.
    void ReloadDocumentTree(TLxCustomDocumentTreeView* View, int Index, bool ReloadList, win::DWORD LanguageId);
    // Mode 0 the standard, 1 the user types.
    void ReloadTypeTree(TLxCustomDocumentTreeView* View, int Mode);
    void ReloadNumberTree(TLxCustomDocumentTreeView* View);
    void ReloadBookmarkTree(TLxBookmarkTreeView* View, bool SaveFirst);
    void ReloadCommentTree(TLxCommentTreeView* View, bool SaveFirst);
    void ReloadCheckListTree(TLxCheckListTreeView* View, bool SaveFirst);
    bool SaveDocumentTree(TLxCustomDocumentTreeView* View, int Index);
    bool SaveBookmarkTree(TLxBookmarkTreeView* View);
    bool SaveCommentTree(TLxCommentTreeView* View);
    bool SaveCheckListTree(TLxCheckListTreeView* View);
    // The selected items (or every item) with their children and their files; each one
    // is reported to the view as deleted, so that a shared tree queues the change.
    void DeleteBookmarks(TLxBookmarkTreeView* View, bool All);
    void DeleteComments(TLxCommentTreeView* View, bool All);
    void DeleteCheckLists(TLxCheckListTreeView* View, bool All);
    void DeleteCommentById(TLxCommentTreeView* View, const QString& CommentId);
    // One item with its file (none for a folder); the caller saves the tree.
    void DeleteBookmarkItem(TLxBookmarkTreeItem* Item, bool Refresh);
    void DeleteCommentItem(TLxCommentTreeItem* Item, bool Refresh);
    void DeleteCheckListItem(TLxCheckListTreeItem* Item, bool Refresh);
    // A manual's table of contents and its four keyword indices (Key: the manual's
    // number or key, used when TypeInfo joins no manuals).
    void LoadManualTopics(const QString& Key, const TLxLanguageSelection& Selection,
                          TLxIndicesTreeViewArray* IndexViews, TLxTopicsTreeView* TopicsView,
                          TLxCategoryTypeInfo* TypeInfo);
    // The pages of Model's chapters, one "url TAB heading path" line each, in a new file
    // of the print folder; FileName stays empty when there is none. False when nothing
    // was written.
    bool WriteChapterPageList(const QString& Model, TLxTopicsTreeView* TopicsView, QString& FileName);
    // Tells the other viewer windows of this PC that a tree changed (Code 21, 24, 25, 26).
    void NotifyTreeSaved(win::WPARAM Code);

    // ---- PDF manuals (LxReadManagerPdf.cpp) ----
    // Queues ManualId's PDF for the reader and posts "WM_SHOWPDF_ACROBAT" to the main
    // window; False for an id that names no PDF page or a manual without a PDF file.
    bool ShowPdfManual(const QString& ManualId);
    // The main window's handler of "WM_SHOWPDF_ACROBAT".
    void ProcessPdfRequests();
    TLxReadAcrobatMgr* GetAcrobatManager();
    TLxPdfMessageEvent OnPdfMessage;

    // ---- Dialogs and state flags ----

    bool RegisterDialogWindow(win::HWND Wnd);
    bool UnregisterDialogWindow(win::HWND Wnd);
    void BeginDialog();
    void EndDialog();
    bool CloseDialogWindows();
    bool HasOpenDialog();
    int GetDialogCount();
    void UpdateStateFlags(bool Force);
    bool GetStateFlag(int Kind);
    win::BYTE GetDataShareState();
    bool IsDownloadIdle();
    // The data-share wait dialog that asked last.
    void SetWaitDialogWindow(win::HWND Wnd) { FWaitDialogWindow = Wnd; }
    win::HWND GetWaitDialogWindow() const { return FWaitDialogWindow; }
    // The comment tree the comment search reads (the comment tree view's items).
    void SetCommentItems(TLxCommentTreeCollection* Items) { FCommentItems = Items; }
    // The product panel's documents, for the state flags; without it they are not made.
    void SetDocumentsQuery(TLxDocumentsQuery Query) { FDocumentsQuery = std::move(Query); }

    // ---- Busy and reload state ----

    bool IsBusy();
    void BeginBusy();
    void EndBusy();
    void BeginReloadBracket();
    void EndReloadBracket();
    bool GetTreeReloading();
    void SetTreeReloading(bool Value);
    bool GetDatabaseReading();
    void SetDatabaseReading(bool Value);
    void BeginFullReload();

    // ---- Fields ----

    win::HWND GetMainWindow() const { return FMainWindow; }
    void SetMainWindow(win::HWND Window) { FMainWindow = Window; }
    TOstTabControl* GetTabControl() const { return FTabControl; }
    // The main tab strip and the windows of its tabs dragged out of it.
    void SetTabControl(TOstTabControl* TabControl, TLxSeparateWindowsQuery SeparateWindows);
    TLxCommentTreeView* GetCommentTreeView() const { return FCommentTreeView; }
    void SetCommentTreeView(TLxCommentTreeView* View) { FCommentTreeView = View; }
    TLxReadClientFrame* GetClientFrame() const { return FClientFrame; }

    TLxHistoryCollection* GetHistory() const { return FHistory.get(); }
    TLxFindedManager* GetFindManager() const { return FFindManager.get(); }
    TLxAimaiWordCollection* GetAimaiWords() const { return FAimaiWords.get(); }
    TLxReadAllManualCollection* GetAllManuals() const { return FAllManuals.get(); }
    TLxCheckedModelTypes* GetCheckedModelTypes() const { return FCheckedModelTypes.get(); }
    TLxManualLangIDCollection* GetFirstLangManualIds() const { return FFirstLangIds.get(); }
    TLxManualLangIDCollection* GetSecondLangManualIds() const { return FSecondLangIds.get(); }
    TLxManualLangIDCollection* GetMergedManualIds() const { return FMergedIds.get(); }
    TLxDBIndexDatabse* GetIndexDatabase() const { return FIndexDatabase.get(); }
    TLxDBAutoCompleteDatabse* GetAutoCompleteDatabase() const { return FAutoCompleteDatabase.get(); }

    win::DWORD GetCurrentLanguageId() const { return FCurrentLanguageId; }
    std::int32_t GetFloatingLockCount() const { return FFloatingLockCount; }
    std::int32_t GetBusyCount();
    std::int32_t GetReloadBracketCount();
    const QString& GetLadderText() const { return FLadderText; }
    const QString& GetNotStoredText() const { return FNotStoredText; }
    const QString& GetDeviceTokenText() const { return FDeviceTokenText; }
    const QString& GetDeviceRangeText() const { return FDeviceRangeText; }
    win::TDateTime GetNextStateUpdate() const { return FNextStateUpdate; }
    win::TDateTime GetDataShareValidUntil() const { return FDataShareValidUntil; }

    std::int32_t BlockingDialogCount = 0;
    std::int32_t ReadingZoom = 100;
    bool ImportRunning = false;
    bool NoManualFilter = false;
    win::BYTE LastSearchKindFlag = 0;
    // Threads that read the manuals' find databases ahead of a keyword search, whose hits
    // are then added in the manuals' order as if read one after another (the search's own
    // thread reads those no reader has taken); 0 reads each on the search's own thread, -1
    // takes one fewer than the processors the program may run on, up to four, once the
    // manuals that the search reads itself take long enough to be worth handing out.
    std::int32_t SearchReaders = -1;
    // How many times searches have started their readers: with -1, only a search whose
    // own reading of the manuals proves slow does.
    std::int32_t SearchReadAheadsStarted = 0;

    TLxHistoryNavigateManagerEvent OnHistoryNavigate;
    TLxQueryClientStateEvent OnQueryClientState;
    TLxPageNotStoredEvent OnPageNotStored;

    // "dbupdate.dat" of the user folder.
    static QString GetIndexUpdateFileName();

private:
    // A manual database file of the manuals folder, tested for presence: Busy on an error
    // while testing; empty when missing.
    QString LocateManualDatabase(const QString& Key, const QString& Suffix, bool& Busy) const;
    win::TDateTime Now() const;
    // The clock of deadlines and waits, in days as Now: the given clock when there is one,
    // else a monotonic one, which costs far less to read than the local time and does not
    // jump with the wall clock.
    win::TDateTime IntervalNow() const;
    // Whether Item takes part in a search (without the selection test).
    bool PassesManualFilter(const TLxReadManualItem* Item, bool SeriesRestrict, bool External) const;
    bool PassesLangMode(std::int32_t LangId, win::BYTE LangMode);
    // The file of a manual in one of the database folders, resolved for the shared folder.
    QString ManualFile(const QString& Folder, const QString& Key, const QString& Suffix) const;
    // Runs Query with the clock read around it: the slow-query flag of Rec when it took
    // longer than the budget.
    int TimedQuery(TLxReadManagerFindRec& Rec, const std::function<int(int BudgetMs, bool& TimedOut)>& Query);

    TLxReadManagerClock FClock;
    win::HWND FMainWindow = 0;
    TOstTabControl* FTabControl = nullptr;
    TLxSeparateWindowsQuery FSeparateWindows;
    TLxCommentTreeView* FCommentTreeView = nullptr;
    std::unique_ptr<TLxHistoryCollection> FHistory;
    std::unique_ptr<TLxReadAcrobatMgr> FAcrobatManager;
    win::DWORD FCurrentLanguageId = 0;
    TLxReadClientFrame* FClientFrame = nullptr;

    std::mutex FStateLock;
    bool FTreeReloading = false;
    bool FDatabaseReading = false;
    std::int32_t FBusyCount = 0;
    std::int32_t FReloadBracketCount = 0;
    std::int32_t FFloatingLockCount = 0;

    std::unique_ptr<TLxAimaiWordCollection> FAimaiWords;
    std::unique_ptr<TLxFindedManager> FFindManager;
    // The derived databases of the last keyword searches, by candidate, for the library
    // step that passes by the manuals that cannot match.
    TLxTitleTrigramLibrary FTitleFiles;
    // The sub path of each manual file asked for by ManualFile, by key and suffix (empty
    // for a key that names no manual): a search asks for the same ones every time.
    mutable std::mutex FSubPathLock;
    mutable QHash<QString, QString> FSubPaths;
    std::unique_ptr<TLxReadAllManualCollection> FAllManuals;
    std::unique_ptr<TLxCheckedModelTypes> FCheckedModelTypes;
    std::unique_ptr<TLxManualLangIDCollection> FFirstLangIds;
    std::unique_ptr<TLxManualLangIDCollection> FSecondLangIds;
    std::unique_ptr<TLxManualLangIDCollection> FMergedIds;

    QString FLadderText;
    QString FNotStoredText;
    QString FDeviceTokenText = QStringLiteral(",");
    QString FDeviceRangeText;
    win::TDateTime FNextStateUpdate = 0;
    win::TDateTime FDataShareValidUntil = 0;

    std::unique_ptr<TLxDBIndexDatabse> FIndexDatabase;
    std::unique_ptr<TLxDBAutoCompleteDatabse> FAutoCompleteDatabase;

    TLxCommentTreeCollection* FCommentItems = nullptr;
    TLxDocumentsQuery FDocumentsQuery;
    bool FStateUpdateRunning = false;
    win::BYTE FStateFlags[12] = {};
    win::HWND FWaitDialogWindow = 0;
    std::mutex FDialogLock;
    QList<win::HWND> FDialogWindows;
    std::int32_t FOpenDialogCount = 0;
};
