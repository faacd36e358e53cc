/*
 * Downloads the manual lists, the viewer version list and, when a single manual is wanted, its
 * package, while a modal dialog shows the progress. A separate download module does the transfers
 * and reports by window messages; the answer to a finished or failed item already carries the
 * request for the next one. The item collection fixes the order and each item's share of the bar,
 * and the dialog walks through it by CurrentIndex. When nothing is left, SeriesOver judges the run
 * and posts the closing steps, so that the module gets its answer first. KesRunDownloadProgress
 * then turns the dialog's state into a result code and the error messages.
 */
#include "DlProgUnit.h"

#include "MsgLstUnit.h"
#include "ProxyErrUnit.h"
#include "kesLxDLDocList.h"
#include "kesLxDownloadLangView.h"

#include "LxCategoryTypeInfo.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxCompanion.h"
#include "kesLxDialogTypes.h"
#include "kesLxEnabled.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <algorithm>
#include <vector>

using namespace vcl;

namespace {

// The weights are units of the progress bar, not sizes: a version item takes 40 units however
// large its file is.
constexpr int kListWeight = 5;
constexpr int kVersionWeight = 40;
constexpr int kPackageWeight = 20;
// In bytes; a finished package smaller than this counts as not found.
constexpr std::int64_t kSmallestPackage = 10000;
constexpr int kErrorNotFound = 404;
constexpr int kErrorCancelled = 1008;
constexpr int kProxyFirst = 1010;
constexpr int kProxySsl = 1012;

// Gives an empty string without an IO manager. Callers append the file name directly, so the
// folder has to end with a delimiter.
QString DownloadFolder()
{
    TLxFovIOManager* io = KesGetIOManager();
    return io ? io->GetDownloadFolder() : QString();
}

QString DownloadTempFolder()
{
    TLxFovIOManager* io = KesGetIOManager();
    return io ? io->GetDownloadTempFolder() : QString();
}

bool StartsWithHttp(const QString& Url)
{
    // Five characters are compared, so "https:" does not match: its fifth character is "s", not
    // ":".
    return Url.left(5).compare(QLatin1String("http:"), Qt::CaseInsensitive) == 0;
}

int Box(win::HWND Owner, const QString& Text, win::UINT Flags)
{
    return OstMessageBox(Owner, Text, QStringLiteral("Folvane Viewer"), Flags | win::MB_SETFOREGROUND);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Items

TKesLxReaderDlProgressTaskItem::TKesLxReaderDlProgressTaskItem(TKesLxReaderDlProgressTaskCollection* Collection,
                                                               win::BYTE Kind, int Weight)
    : Collection(Collection), Kind(Kind), Weight(Weight)
{
}

win::BYTE TKesLxReaderDlProgressTaskItem::GetStatus()
{
    // A list item's status lives in the primary URL entry that it shares with the download
    // manager; FStatus serves the other kinds and a list without a primary entry.
    if (Kind == dlpkLIST && Task && Task->Primary)
        FStatus = Task->Primary->DownloadState;
    return FStatus;
}

void TKesLxReaderDlProgressTaskItem::SetStatus(win::BYTE Status)
{
    FStatus = Status;
    // One file serves the primary entry and the extra ones, so they all take the same state.
    if (Kind == dlpkLIST && Task && Task->Primary) {
        Task->Primary->DownloadState = Status;
        for (TLxDocListDownloadURLItem* url : Task->Extra)
            url->DownloadState = Status;
    }
    if (Collection)
        Collection->Counted(Status);
}

// Counts calls, not items. Each item may get its final status only once, since SeriesOver compares
// DoneCount with the number of items.
void TKesLxReaderDlProgressTaskCollection::Counted(win::BYTE Status)
{
    if (Status == 1)
        ++DoneCount;
    else if (Status == 2)
        ++FailedCount;
}

TKesLxReaderDlProgressTaskItem* TKesLxReaderDlProgressTaskCollection::AddListItem(const QString& Title,
                                                                                  TLxDocListDownloadTaskItem* Task,
                                                                                  int TaskIndex)
{
    // Start is left open here and TotalWeight untouched; OrderItems sets both once the items are
    // known. The file is fetched to TargetFile in the temporary folder and copied to StoredFile
    // after it has been checked.
    auto* item = new TKesLxReaderDlProgressTaskItem(this, dlpkLIST, kListWeight);
    item->Title = Title;
    item->Task = Task;
    item->TaskIndex = TaskIndex;
    if (Task && Task->Primary) {
        item->Url1 = Task->Primary->Https;
        item->Url2 = Task->Primary->Http;
        item->TargetFile = DownloadTempFolder() + Task->Primary->File;
        item->StoredFile = DownloadFolder() + Task->Primary->File;
    }
    Add(item);
    return item;
}

TKesLxReaderDlProgressTaskItem* TKesLxReaderDlProgressTaskCollection::AddVersionItem(const QString& Title,
                                                                                     const QString& Url,
                                                                                     const QString& StoredFile,
                                                                                     const QString& TargetFile)
{
    auto* item = new TKesLxReaderDlProgressTaskItem(this, dlpkVERSION, kVersionWeight);
    item->Title = Title;
    item->Url1 = Url;
    item->StoredFile = StoredFile;
    item->TargetFile = TargetFile;
    Add(item);
    VersionItem = item;
    return item;
}

TKesLxReaderDlProgressTaskItem* TKesLxReaderDlProgressTaskCollection::AddPackageItem(const QString& Title,
                                                                                     const QString& ManualModel,
                                                                                     const QString& TargetFile,
                                                                                     const QString& Url2,
                                                                                     const QString& Url1)
{
    auto* item = new TKesLxReaderDlProgressTaskItem(this, dlpkPACKAGE, kPackageWeight);
    item->Title = Title;
    item->ManualModel = ManualModel;
    item->TargetFile = TargetFile;
    item->Url1 = Url1;
    item->Url2 = Url2;
    // A package is added while the run is already under way, after OrderItems, so it takes its
    // place on the bar itself. It has no StoredFile and stays in the temporary folder.
    item->Start = TotalWeight;
    TotalWeight += item->Weight;
    Add(item);
    PackageItem = item;
    return item;
}

// Builds the download order and the bar positions. Version items come first; outside manual mode
// lists with a plain http address follow, then lists with a differing second address, then the
// rest. Manual mode keeps the lists in the order they were added. TotalWeight is added to, not
// reset, so a reserve set beforehand shifts the starts: with 5 reserved, the version item starts
// at 5 and the first list at 45.
void TKesLxReaderDlProgressTaskCollection::OrderItems(bool ManualMode)
{
    FOrder.clear();
    for (int i = 0; i < GetCount(); ++i)
        GetItem(i)->Ordered = false;
    const auto place = [this](TKesLxReaderDlProgressTaskItem* Item) {
        // Files left from an earlier run are removed, so that a file found later can only come
        // from this one.
        OstDeleteFile(Item->TargetFile, 0);
        if (!Item->StoredFile.isEmpty())
            OstDeleteFile(Item->StoredFile, 0);
        Item->Ordered = true;
        Item->Start = TotalWeight;
        TotalWeight += Item->Weight;
        FOrder << Item;
    };
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Kind == dlpkVERSION)
            place(GetItem(i));
    if (!ManualMode) {
        const bool plain = KesIsHttpSSLDisabled();
        for (int i = 0; i < GetCount(); ++i) {
            TKesLxReaderDlProgressTaskItem* item = GetItem(i);
            // The address judged here is the second one when SSL is switched off and a second one
            // exists, otherwise the first.
            const QString effective = plain && !item->Url2.isEmpty() ? item->Url2 : item->Url1;
            if (item->Kind == dlpkLIST && !item->Ordered && StartsWithHttp(effective))
                place(item);
        }
        for (int i = 0; i < GetCount(); ++i) {
            TKesLxReaderDlProgressTaskItem* item = GetItem(i);
            if (item->Kind == dlpkLIST && !item->Ordered && !item->Url2.isEmpty() &&
                item->Url2.compare(item->Url1, Qt::CaseInsensitive) != 0)
                place(item);
        }
    }
    for (int i = 0; i < GetCount(); ++i)
        if (!GetItem(i)->Ordered)
            place(GetItem(i));
}

// Indexes beyond FOrder fall back to the collection itself. That is how the package is reached:
// with three ordered lists it is added as item 3, which FOrder does not hold and GetItem(3)
// returns.
TKesLxReaderDlProgressTaskItem* TKesLxReaderDlProgressTaskCollection::ItemInOrder(int Index) const
{
    if (Index >= 0 && Index < FOrder.size())
        return FOrder[Index];
    return Index >= 0 && Index < GetCount() ? GetItem(Index) : nullptr;
}

bool TKesLxReaderDlProgressTaskCollection::AnyListDone()
{
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Kind == dlpkLIST && GetItem(i)->GetStatus() == 1)
            return true;
    return false;
}

// Also true when the collection holds no list at all.
bool TKesLxReaderDlProgressTaskCollection::AllListsDone()
{
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Kind == dlpkLIST && GetItem(i)->GetStatus() != 1)
            return false;
    return true;
}

bool TKesLxReaderDlProgressTaskCollection::VersionListDone()
{
    return VersionItem && VersionItem->GetStatus() == 1;
}

bool TKesLxReaderDlProgressTaskCollection::NoListDone()
{
    return !AnyListDone();
}

// With NotDone the titles of all items that are not finished are collected, otherwise those of the
// failed ones alone. List items without a task and items without a title are left out.
QString TKesLxReaderDlProgressTaskCollection::FailedTitles(bool NotDone)
{
    QString titles;
    for (int i = 0; i < GetCount(); ++i) {
        TKesLxReaderDlProgressTaskItem* item = GetItem(i);
        const win::BYTE status = item->GetStatus();
        if ((NotDone ? status == 1 : status != 2) || (item->Kind == dlpkLIST && !item->Task) || item->Title.isEmpty())
            continue;
        titles += item->Title + QStringLiteral("\r\n");
    }
    return titles;
}

void TKesLxReaderDlProgressTaskCollection::Clear()
{
    // FOrder, VersionItem and PackageItem are extra pointers to items of the collection, so they
    // have to go together with it.
    FOrder.clear();
    TOstObjectCollection::Clear();
    TotalWeight = 0;
    CurrentIndex = -1;
    DoneCount = 0;
    FailedCount = 0;
    VersionItem = nullptr;
    PackageItem = nullptr;
}

// ---------------------------------------------------------------------------------------
// The dialog

TKesLxReaderDlProgress::TKesLxReaderDlProgress(TComponent* AOwner)
    : TLxReadDialogForm(AOwner), FVersionMgr(std::make_unique<TLxDlViewerVersionMgr>())
{
    BuildFrame(603, 172);
    lblMSG = AddLabel(pnlENABLED, QStringLiteral("lblMSG"), 30, 22, 543, 40);
    lblMSG->SetWordWrap(true);
    barPROGRESS = new TProgressBar(this);
    barPROGRESS->SetName(QStringLiteral("barPROGRESS"));
    barPROGRESS->SetParent(pnlENABLED);
    barPROGRESS->SetBounds(30, 72, 543, 22);
    btnCANCEL = AddButton(pnlENABLED, QStringLiteral("btnCANCEL"), 241, 120, 120, 30);
    btnCANCEL->Cancel = true;
    btnCANCEL->OnClick = [this](TObject* Sender) { btnCANCELClick(Sender); };
    timWAIT = new TTimer(this);
    timWAIT->SetEnabled(false);
    timWAIT->SetOnTimer([this](TObject* Sender) { timWAITTimer(Sender); });
    OnCloseQuery = [this](TObject*, bool& CanClose) { FormCloseQuery(CanClose); };
    Built();
}

TKesLxReaderDlProgress::~TKesLxReaderDlProgress() = default;

// Leaves FVersionMgr null, while a finished version item loads its file through it. Call this only
// when the run is over.
std::unique_ptr<TLxDlViewerVersionMgr> TKesLxReaderDlProgress::TakeVersionMgr()
{
    return std::move(FVersionMgr);
}

QString TKesLxReaderDlProgress::ClassName() const
{
    return QStringLiteral("TKesLxReaderDlProgress");
}

QString TKesLxReaderDlProgress::HelpTopic() const
{
    return FManager && FManager->NewDownload ? QStringLiteral("READER.HELP.NEWDLERR")
                                             : QStringLiteral("READER.HELP.UPDDLERR");
}

// Resets the state of a run and builds its items. Manager and RecordIds are kept as plain pointers
// and used after the dialog is shown, so both must outlive it.
void TKesLxReaderDlProgress::Init(win::HWND AOwner, TLxLanguageManager* ALanguage, TLxDocListDownloadManager* Manager,
                                  const TLxDBRecordIDList* RecordIds, const QString& AManualModel,
                                  const QString& AInstalledVersion, const QString& ADisplayName, win::DWORD ALangId,
                                  win::BYTE AAutoAuth)
{
    TLxReadDialogForm::Prepare(AOwner, ALanguage);
    FManager = Manager;
    FRecordIds = RecordIds;
    FManualModel = AManualModel.trimmed();
    FInstalledVersion = AInstalledVersion.trimmed();
    FDisplayName = ADisplayName;
    FLangId = ALangId;
    FAutoAuth = AAutoAuth;
    FFoundCaption.clear();
    FPackagePath.clear();
    FPendingPackage.clear();
    FLastError = FProxyError = FResultCode = 0;
    FPlainHttpFailed = FCancelled = FCancelRequested = FCancelConfirmed = false;
    FManualLocated = FReady = FSuccess = FCanClose = FClosedByViewer = FMessageSeen = FSeriesOver = false;
    FCurrent = nullptr;
    FFinishedTask = nullptr;
    if (FManager)
        FManager->ResetPages();

    SetCaption(Text("READDLG.DLPROG.TITLE"));
    btnCANCEL->SetCaption(Text("READDLG.DLPROG.CANCEL"));
    lblMSG->SetCaption(Text("READDLG.DLPROG.LISTFILE"));
    barPROGRESS->SetMin(0);

    FItems.Clear();
    // Reserves the first 5 units for reading the installed models, which ShowAfter does before the
    // first download.
    if (!IsManualMode())
        FItems.TotalWeight = kListWeight;
    if (FManager) {
        TLxDocListDownloadTaskCollection& tasks = FManager->GetTasks();
        for (int t = 0; t < tasks.GetCount(); ++t) {
            TLxDocListDownloadTaskItem* task = tasks.GetItem(t);
            QStringList titles;
            const auto titled = [&](TLxDocListDownloadURLItem* Url) {
                Url->UpdateDisplayName(ALanguage);
                // Entries marked NoErr are not named to the user; if a task has no others, its
                // title is empty and FailedTitles passes over it.
                if (!Url->NoErr)
                    titles << Url->DisplayName;
            };
            if (task->Primary)
                titled(task->Primary);
            for (TLxDocListDownloadURLItem* url : task->Extra)
                titled(url);
            FItems.AddListItem(titles.join(QStringLiteral("\r\n")), task, t);
        }
    }
    if (!IsManualMode() && ALanguage) {
        QString host, file, address;
        KesGetUpdateLocation(ALanguage, host, file, KesSelectionMainLangId(ALanguage->GetSelection(), false) & 0xFFF,
                             address);
        // Without an update location there is nothing to fetch.
        if (!address.isEmpty() && KesIsDownloadFileName(file))
            FItems.AddVersionItem(Text("READDLG.DLPROG.NAME.VERSION"), address, DownloadFolder() + file,
                                  DownloadTempFolder() + file);
    }
    FItems.OrderItems(IsManualMode());
    const int total = FItems.TotalWeight;
    // The maximum leaves room beyond the items for the closing work, and in manual mode for the
    // package that is added later. A version item and two lists give 5 + 40 + 5 + 5 = 55 and a
    // maximum of 55 + 11 + 20 = 86; two lists in manual mode give 10 + 2 + 20 + 20 = 52.
    barPROGRESS->SetMax(total + total / 5 + 20 + (IsManualMode() ? kPackageWeight : 0));
    barPROGRESS->SetPosition(0);
}

void TKesLxReaderDlProgress::SetPosition(int Position)
{
    barPROGRESS->SetPosition(std::clamp(Position, 0, barPROGRESS->GetMax()));
}

// Remembers the task of a list that was stored, for StartItem to read once the next download is
// running. Other kinds have no task and leave null.
void TKesLxReaderDlProgress::FinishItem()
{
    if (FCurrent && FCurrent->GetStatus() == 1)
        FFinishedTask = FCurrent->Task;
    FCurrent = nullptr;
}

// Closes the current item and steps to the next; null ends the series. The first call moves
// CurrentIndex from -1 to 0. A proxy error also gives null, because the remaining items would have
// to pass the same proxy.
TKesLxReaderDlProgressTaskItem* TKesLxReaderDlProgress::NextItem()
{
    FinishItem();
    if (FItems.CurrentIndex < 0) {
        FItems.CurrentIndex = 0;
    } else if (FItems.CurrentIndex < FItems.GetCount()) {
        // This has to come before the step, as LocateManual reads the list at CurrentIndex and may
        // move the index itself.
        if (IsManualMode() && !FManualLocated)
            LocateManual();
        ++FItems.CurrentIndex;
    }
    if (FItems.CurrentIndex < FItems.GetCount() && FProxyError == 0)
        return FItems.ItemInOrder(FItems.CurrentIndex);
    return nullptr;
}

// Searches the list just downloaded for the wanted manual. If it is there, the remaining lists are
// skipped and its package is queued; on any early return before FManualLocated is set, the next
// list gets its turn.
void TKesLxReaderDlProgress::LocateManual()
{
    TKesLxReaderDlProgressTaskItem* item = FItems.ItemInOrder(FItems.CurrentIndex);
    TLxDocListDownloadTaskItem* task = item ? item->Task : nullptr;
    if (!task || !task->Primary)
        return;
    task->Distribute();
    if (!task->LoadLists(FManager ? FManager->GetFilter() : QStringList()))
        return;
    TLxDlManualItem* found = nullptr;
    const auto look = [&](TLxDocListDownloadURLItem* Url) {
        TLxDocListDownloadPageItem* page = Url->GetPage();
        if (found || !page)
            return;
        int from = 0;
        found = page->Manuals.FindByModel(FManualModel, from);
    };
    TLxLanguageManager* language = GetLanguage();
    // The primary entry is searched only if its language is among the language manager's
    // languages; the extra entries are searched without that condition. The first match wins.
    if (language && language->GetLanguages().FindByLangID(task->Primary->LangId()))
        look(task->Primary);
    for (TLxDocListDownloadURLItem* url : task->Extra)
        look(url);
    if (!found)
        return;
    const QString caption = KesBuildManualCaption(found->Name.toUpper(), found->Title, QString());
    const QString file = found->PackageFileName();
    if (caption.isEmpty() || found->Url.isEmpty() || file.isEmpty())
        return;
    FManualLocated = true;
    // The installed version equals the listed one, so nothing is downloaded. Result code 3 reports
    // this, and the index at the end makes NextItem return null and lets SeriesOver accept the
    // run.
    if (!FInstalledVersion.isEmpty() && FInstalledVersion.compare(found->ListVersion, Qt::CaseInsensitive) == 0) {
        FReady = true;
        FResultCode = 3;
        FItems.CurrentIndex = FItems.GetCount();
        return;
    }
    lblMSG->SetCaption(Text("READDLG.DLPROG.MANUAL").replace(QStringLiteral("%s"), FManualModel));
    const QString target = DownloadTempFolder() + file;
    OstDeleteFile(target, 0);
    FFoundCaption = caption;
    FItems.AddPackageItem(Text("READDLG.DLPROG.NAME.MANUAL").replace(QStringLiteral("%s"), caption), FManualModel,
                          target, QString(), found->Url);
    // NextItem still adds one, so the package comes next. With three lists the count is now 4, the
    // index becomes 2, and the step leads to item 3.
    FItems.CurrentIndex = FItems.GetCount() - 2;
}

// Requests the download of an item and returns nonzero if it is under way, 0 if the series ends.
// The timer is stopped and only given its two seconds here; ShowAfter switches it on for the first
// item.
int TKesLxReaderDlProgress::StartItem(TKesLxReaderDlProgressTaskItem* Item, bool InsideModuleMessage)
{
    timWAIT->SetEnabled(false);
    timWAIT->SetInterval(2000);
    TLxDocListDownloadTaskItem* kept = FFinishedTask;
    FFinishedTask = nullptr;
    FCurrent = Item;
    if (!Item || FCancelConfirmed)
        return 0;
    // A new Ident for each request lets HandleEvent tell the current download's messages from
    // others.
    Item->Ident = KesNewDownloadIdent();
    DeleteFiles(Item);
    SetPosition(Item->Start);
    FMessageSeen = false;
    const win::HWND self = WindowHandle();
    int answer = 0;
    // While the module waits for the answer to its message, it can be given the next request
    // directly. If that yields 0, or no module is waiting, a new one is started.
    if (InsideModuleMessage)
        answer = KesWriteDownloadRequest(self, Item->Ident, FAutoAuth != 0, Item->TargetFile, Item->Url2, Item->Url1);
    if (answer == 0)
        answer = KesStartDownloadModule(self, Item->Ident, FAutoAuth != 0, Item->TargetFile, Item->Url2, Item->Url1)
                     ? 1
                     : 0;
    // The finished list is read while the next one downloads.
    if (kept && FManager) {
        kept->Distribute();
        kept->LoadLists(FManager->GetFilter());
    }
    return answer;
}

void TKesLxReaderDlProgress::DeleteFiles(TKesLxReaderDlProgressTaskItem* Item)
{
    OstDeleteFile(Item->TargetFile, 0);
    if (!Item->StoredFile.isEmpty())
        OstDeleteFile(Item->StoredFile, 0);
}

// Moves a file from the temporary folder to the download folder. The temporary file is gone
// afterwards even if the copy failed, so the caller has to treat false as a failed download.
bool TKesLxReaderDlProgress::StoreVerified(TKesLxReaderDlProgressTaskItem* Item)
{
    OstDeleteFile(Item->StoredFile, 0);
    const bool copied = OstCopyFile(Item->TargetFile, Item->StoredFile, false, true, 1);
    OstDeleteFile(Item->TargetFile, 0);
    return copied;
}

// Handles one report of the module: 1 and 2 move the bar, 3 is a finished transfer, 4 an error
// with its code in Value. Result is the answer to the module; after 3 or 4 it says whether another
// item follows. Other events leave it as it is.
void TKesLxReaderDlProgress::HandleEvent(win::WORD Ident, win::WORD Event, win::LRESULT& Result, win::LPARAM Value)
{
    TKesLxReaderDlProgressTaskItem* item = FCurrent;
    // An answer of 0 is also what WndProc takes as the end of the series.
    if (!item || !FManager || Ident != item->Ident) {
        Result = 0;
        return;
    }
    switch (Event) {
    case 1:
        if (!FCancelConfirmed)
            SetPosition(item->Start + 1);
        Application->ProcessMessages();
        return;
    case 2: {
        // The cancel button only sets a flag, and the question is put here, at the next progress
        // report. The message box keeps dispatching messages, so further reports can arrive while
        // it is open; FAsking keeps them from opening a second one.
        if (FCancelRequested && !FCancelled && !FAsking) {
            FAsking = true;
            const int answer = Box(WindowHandle(), Text("READDLG.DLPROG.QRYCANCEL"),
                                   win::MB_YESNO | win::MB_DEFBUTTON2 | win::MB_ICONQUESTION);
            FAsking = false;
            if (answer == win::IDYES) {
                FCancelConfirmed = true;
                FCancelled = true;
                Result = 0;
                win::PostMessage(WindowHandle(), KesMsgLxReaderShowWindow(), 100, win::LPARAM(GetOwnerWindow()));
            } else {
                FCancelRequested = false;
                btnCANCEL->SetEnabled(true);
            }
        }
        if (!FCancelled) {
            const int percent = std::clamp(int(Value & 0xFFFF), 0, 100);
            // One unit is already used by event 1, the percentage spreads over the rest. A version
            // item starting at 5 with weight 40 stands at 5 + 1 + 39 * 50 / 100 = 25 for 50
            // percent and at 45 for 100.
            SetPosition(item->Start + 1 + (item->Weight - 1) * percent / 100);
        }
        return;
    }
    case 3:
    case 4:
        break;
    default:
        return;
    }
    if (Event == 3) {
        // Once a transfer has succeeded, later requests are made with automatic authentication;
        // the value also reaches a repeated run and the caller through GetAutoAuth.
        FAutoAuth = 1;
        if (!FCancelConfirmed)
            SetPosition(item->Start + item->Weight);
        barPROGRESS->Repaint();
        switch (item->Kind) {
        case dlpkVERSION:
            // The version list is loaded from its stored place, so a file that cannot be read has
            // to be deleted there again.
            if (StoreVerified(item) && FVersionMgr->LoadFromFile(item->StoredFile)) {
                item->SetStatus(1);
            } else {
                item->SetStatus(2);
                FLastError = kErrorNotFound;
                OstDeleteFile(item->StoredFile, 0);
            }
            break;
        case dlpkLIST:
            // The check comes before the copy, so a list that fails it does not reach the download
            // folder.
            if (item->Task && FManager->CheckListFile(item->TargetFile, item->Task) && StoreVerified(item)) {
                item->SetStatus(1);
            } else {
                DeleteFiles(item);
                item->SetStatus(2);
                FLastError = kErrorNotFound;
            }
            break;
        case dlpkPACKAGE: {
            std::int64_t size = 0;
            // The size is tested before the package format: a file of 9999 bytes fails here
            // without being opened as a package.
            if (!OstGetFileSize(item->TargetFile, size, 0) || size < kSmallestPackage) {
                item->SetStatus(2);
                FLastError = kErrorNotFound;
            } else if (KesIsPackageFile(item->TargetFile)) {
                item->SetStatus(1);
                // Registered once the module has been let go (see RegisterPackage).
                FPendingPackage = item->TargetFile;
                FPackagePath = item->TargetFile;
            } else {
                item->SetStatus(2);
                FLastError = kErrorNotFound;
                OstDeleteFile(item->TargetFile, 0);
            }
            break;
        }
        default:
            item->SetStatus(2);
            FCurrent = nullptr;
            FLastError = kErrorNotFound;
            break;
        }
    } else {
        FLastError = int(Value);
        item->SetStatus(2);
        // FPlainHttpFailed records that a plain http address failed too. KesRunDownloadProgress
        // then does not offer to repeat the run without SSL, which would gain nothing.
        if (Value == kErrorCancelled)
            FCancelled = true;
        else if (StartsWithHttp(item->Url1))
            FPlainHttpFailed = true;
        // Codes 1010 to 1012 are proxy errors; once one is set, NextItem gives out no more items.
        if (Value >= kProxyFirst && Value <= kProxySsl)
            FProxyError = int(Value);
        if (item->Kind == dlpkPACKAGE)
            OstDeleteFile(item->TargetFile, 0);
        else
            DeleteFiles(item);
    }
    // A failed item does not stop the series; the next one is requested within the answer to this
    // message.
    if (!FCancelled)
        Result = StartItem(NextItem(), true);
    else
        FCurrent = nullptr;
}

// Answers the module's messages and leaves all others to the base class. The answer stays positive
// while a download is current; 0 lets the module go and closes the series.
void TKesLxReaderDlProgress::WndProc(TMessage& Message)
{
    if (Message.Msg != KesMsgLxDlFileMessage()) {
        TLxReadDialogForm::WndProc(Message);
        return;
    }
    // After a cancel the module is just told to stop; SeriesOver was already called for the
    // message that brought the cancel.
    if (FCancelled) {
        Message.Result = 0;
        return;
    }
    win::LRESULT result = 1;
    FMessageSeen = true;
    timWAIT->SetEnabled(false);
    win::WORD event = 0;
    win::WORD ident = 0;
    const win::LPARAM value = KesDecodeDlFileMessage(Message.WParam, Message.LParam, result, event, ident);
    // An exception in the handling becomes the answer 0 and so ends the series instead of leaving
    // the window procedure.
    try {
        HandleEvent(ident, event, result, value);
    } catch (...) {
        result = 0;
    }
    Message.Result = result;
    if (result > 0 && FCurrent && !FCancelled)
        return;
    Message.Result = 0;
    SeriesOver();
}

void TKesLxReaderDlProgress::SeriesOver()
{
    // Once: a module may still report after it was told to stop.
    if (FCanClose || FSeriesOver)
        return;
    FSeriesOver = true;
    try {
        if (!FCancelConfirmed)
            SetPosition(barPROGRESS->GetMax());
        Screen->SetCursor(crHourGlass);
        btnCANCEL->SetEnabled(false);
        Application->ProcessMessages();
        if (!IsManualMode() && FManager)
            FManager->ApplyInstalledVersions();
        // Reaching the end of the items is not enough. In manual mode a package must be waiting or
        // the installed version be current, while failed lists do not matter; otherwise every item
        // must be done. Two lists done out of three items leave FSuccess false.
        FSuccess = FItems.GetCount() > 0 && !FCancelled && FItems.CurrentIndex >= FItems.GetCount();
        if (IsManualMode())
            FSuccess = FSuccess && (FReady || !FPendingPackage.isEmpty());
        else
            FSuccess = FSuccess && FItems.DoneCount == FItems.GetCount() && FItems.FailedCount == 0;
    } catch (...) {
        FSuccess = false;
    }
    Screen->SetCursor(crDefault);
    if (!FSuccess && FLastError == 0)
        FLastError = kErrorNotFound;
    // Posted, not called, so that WndProc returns its 0 to the module before the package is
    // registered and the dialog closes.
    win::PostMessage(WindowHandle(), KesMsgShowAfter(), 2, FSuccess ? 1 : 2);
}

// The converter gets the package only after the module has gone, and the run answers
// "stored" only once the converter has registered it: the viewer deletes the file and
// reloads its trees on that answer.
void TKesLxReaderDlProgress::RegisterPackage()
{
    // Taken out of the field first, so that a second call finds nothing to register.
    const QString package = FPendingPackage;
    FPendingPackage.clear();
    if (package.isEmpty() || !FSuccess)
        return;
    // Preset to a failure, so success needs both a started converter and an exit code of 0. The
    // callback keeps the dialog painting while the converter runs.
    win::DWORD exitCode = 1;
    const bool started = KesRunDBConverter(GetOwnerWindow(),
                                           OstQuoteCommandArgument(QStringLiteral("-m:regfile")) + u' ' +
                                               OstQuoteCommandArgument(QStringLiteral("-e:") + package),
                                           exitCode, [](int, bool&) { Application->ProcessMessages(); });
    // The success that SeriesOver found was provisional for a package; from here on the
    // converter's outcome decides.
    FReady = started && exitCode == 0;
    FSuccess = FReady;
    if (!FSuccess && FLastError == 0)
        FLastError = kErrorNotFound;
}

void TKesLxReaderDlProgress::FormShow()
{
    // Equal minimum and maximum values fix the dialog at the size it is shown with.
    Constraints.MinWidth = Constraints.MaxWidth = GetWidth();
    Constraints.MinHeight = Constraints.MaxHeight = GetHeight();
    TLxReadDialogForm::FormShow();
}

// Runs the stages around the downloads, told apart by Kind: 0 starts the first item once the
// dialog is visible, 2 registers the package, and 100 closes with the result. Closing by the user
// stays barred until registration is over, because FCanClose is set after it.
void TKesLxReaderDlProgress::ShowAfter(win::WPARAM Kind)
{
    if (Kind == 0) {
        TLxReadDialogForm::ShowAfter(0);
        Application->ProcessMessages();
        if (!IsManualMode()) {
            SetPosition(kListWeight);
            if (FManager)
                FManager->LoadInstalledModels(FRecordIds);
        }
        // The timer watches over the start alone: if the module sends nothing within two seconds,
        // the dialog gives up. Without an item or a module it closes at once.
        if (StartItem(NextItem(), false) != 0) {
            timWAIT->SetEnabled(true);
        } else {
            FCanClose = true;
            SetModalResult(mrCancel);
        }
        return;
    }
    if (Kind == 2)
        RegisterPackage();
    FCanClose = true;
    if (Kind == 100) {
        SetModalResult(FSuccess ? mrOk : mrCancel);
        return;
    }
    Application->ProcessMessages();
    win::PostMessage(WindowHandle(), KesMsgShowAfter(), 100, 100);
}

// Closes without asking and without waiting for the module. FClosedByViewer makes
// KesRunDownloadProgress return 1, whatever was achieved by then.
void TKesLxReaderDlProgress::CloseRequest()
{
    FClosedByViewer = true;
    FCanClose = true;
    SetModalResult(FSuccess ? mrOk : mrCancel);
}

void TKesLxReaderDlProgress::timWAITTimer(TObject*)
{
    timWAIT->SetEnabled(false);
    // A message may have come in before ShowAfter switched the timer on, so the flag decides here
    // and not the timer alone.
    if (FMessageSeen)
        return;
    FCanClose = true;
    SetModalResult(mrCancel);
}

void TKesLxReaderDlProgress::btnCANCELClick(TObject*)
{
    // Disabled until the question is answered; a No in HandleEvent enables it again.
    btnCANCEL->SetEnabled(false);
    FCancelRequested = true;
}

void TKesLxReaderDlProgress::FormCloseQuery(bool& CanClose)
{
    CanClose = FCanClose;
    // Closing the window early counts as a click on Cancel, unless a cancel is already pending.
    if (!CanClose && btnCANCEL->GetEnabled())
        btnCANCELClick(nullptr);
}

void TKesLxReaderDlProgress::ShowHelp(bool Network)
{
    ShowHelpTopic(Network ? QStringLiteral("READER.HELP.NETTROUBLE") : HelpTopic());
}

// Returns whether a list was shown; with no titles to name it returns false, and the caller can
// explain the failure another way. NoHelp turns the offer of help into a plain warning.
bool TKesLxReaderDlProgress::ShowFailedList(bool NotDone, bool HelpNetwork, bool NoHelp)
{
    const QString list = FItems.FailedTitles(NotDone);
    if (list.isEmpty())
        return false;
    // The titles appear in the list itself, so the placeholder in the message is emptied.
    const QString message = Text("READDLG.DLPROG.ERR.DOWNLOAD").replace(QStringLiteral("%s"), QString()).trimmed();
    const win::UINT flags = NoHelp ? win::UINT(win::MB_OK | win::MB_ICONWARNING)
                                   : win::UINT(win::MB_YESNO | win::MB_ICONQUESTION);
    const QString question = NoHelp ? QString() : Text("READDLG.DLPROG.ERR.DLHELP");
    const int answer = Hooks.ShowMessageList
                           ? Hooks.ShowMessageList(GetOwnerWindow(), message, list, flags, question)
                           : KesShowMessageList(GetOwnerWindow(), GetLanguage(), QStringLiteral("Folvane Viewer"), 6,
                                                flags, question, list, message);
    if (!NoHelp && answer == win::IDYES)
        ShowHelp(HelpNetwork);
    return true;
}

// ---------------------------------------------------------------------------------------
// The run

int KesRunDownloadProgress(win::HWND OwnerWindow, TLxLanguageManager* LangManager,
                           TLxDocListDownloadManager* DownloadManager, const TLxDBRecordIDList* RecordIds,
                           const QString& ManualModel, const QString& InstalledVersion, const QString& DisplayName,
                           win::DWORD LangId, win::BYTE& AutoAuth, bool& VersionListLoaded, bool& ListsLoaded,
                           QString& PackageFile, const TLxDlProgressHooks* Hooks,
                           std::unique_ptr<TLxDlViewerVersionMgr>* VersionMgr)
{
    VersionListLoaded = false;
    ListsLoaded = false;
    PackageFile.clear();
    // The dialog is returned along with its outcome, because the error codes, items and help are
    // still needed after it has closed.
    const auto run = [&](win::BYTE Auth) {
        auto dialog = std::make_unique<TKesLxReaderDlProgress>(nullptr);
        if (Hooks)
            dialog->Hooks = *Hooks;
        dialog->Init(OwnerWindow, LangManager, DownloadManager, RecordIds, ManualModel, InstalledVersion, DisplayName,
                     LangId, Auth);
        const bool ok = dialog->ShowModal() == mrOk;
        return std::make_pair(std::move(dialog), ok);
    };
    auto [dialog, ok] = run(AutoAuth);
    bool declined = false;
    bool proxyProblem = false;
    while (dialog->GetProxyError() > 0) {
        // If SSL through the proxy failed and no plain http address did, the user may agree to go
        // on without SSL, and the whole run is repeated. The SSL switch set below makes this
        // condition false the next time, so the loop does not ask again. An answer other than 6
        // declines and later suppresses the network question.
        if (dialog->GetProxyError() == kProxySsl && !dialog->GetPlainHttpFailed() && !KesIsHttpSSLDisabled()) {
            const int answer = Hooks && Hooks->ShowProxyError ? Hooks->ShowProxyError(OwnerWindow, LangManager)
                                                              : KesShowProxyErrorDialog(OwnerWindow, LangManager);
            if (answer != 6) {
                declined = true;
                break;
            }
            KesSetHttpSSLDisabled(true);
            // Read before the old dialog is destroyed, which happens before the new one is built
            // on the same manager.
            const win::BYTE auth = dialog->GetAutoAuth();
            dialog.reset();
            std::tie(dialog, ok) = run(auth);
            continue;
        }
        proxyProblem = true;
        break;
    }
    const bool manualMode = dialog->IsManualMode();
    // The results: 1 cancelled or closed by the viewer, 2 failed, 3 already the installed version,
    // 4 done. A cancel overrides the others and suppresses the messages below.
    int result = ok ? (dialog->GetResultCode() == 3 ? 3 : 4) : 2;
    if (dialog->GetClosedByViewer() || dialog->GetCancelled())
        result = 1;
    AutoAuth = dialog->GetAutoAuth();
    TKesLxReaderDlProgressTaskCollection& items = dialog->GetItems();
    VersionListLoaded = items.VersionListDone();
    ListsLoaded = items.AnyListDone();
    const auto text = [&](const char* Key) { return LangManager ? LangManager->GetText(QLatin1String(Key)) : QString(); };
    const auto network = [&](bool Proxy) {
        if (Box(OwnerWindow, text(Proxy ? "READDLG.DLPROG.ERR.PROXY" : "READDLG.DLPROG.ERR.NETWORK"),
                win::MB_YESNO | win::MB_ICONWARNING) == win::IDYES)
            dialog->ShowHelp(true);
    };
    if (!ok && result != 1) {
        if (manualMode) {
            QString name = dialog->GetFoundCaption();
            if (name.isEmpty())
                name = DisplayName;
            if (name.isEmpty())
                name = text("READDLG.DLPROG.ERR.NOMANNO") + u' ' + ManualModel;
            // If all lists arrived and none led to the manual, it is reported as not listed, as
            // information. If a list is missing, the cause may be the connection, so the network
            // question comes first and the failure follows as a warning.
            const bool allLists = items.AllListsDone();
            if (!dialog->GetManualLocated() && !allLists && !declined)
                network(proxyProblem);
            if (allLists && !dialog->GetManualLocated())
                Box(OwnerWindow,
                    text("READDLG.DLPROG.ERR.NOMANLIST")
                        .replace(QStringLiteral("%s"), DisplayName.isEmpty() ? ManualModel : DisplayName),
                    win::MB_OK | win::MB_ICONINFORMATION);
            else
                Box(OwnerWindow, text("READDLG.DLPROG.ERR.NOMANUAL").replace(QStringLiteral("%s"), name),
                    win::MB_OK | win::MB_ICONWARNING);
        } else {
            bool shown = false;
            if (!declined && proxyProblem) {
                network(true);
                shown = true;
            }
            // Some lists arrived, so naming the failed ones is enough and the run counts as done
            // with 4. Help is not offered if the proxy was already explained or the user declined.
            if (items.AnyListDone()) {
                if (dialog->ShowFailedList(false, true, proxyProblem || declined)) {
                    shown = true;
                    result = 4;
                }
            }
            if (!shown && !declined)
                network(false);
        }
    }
    // Also set when registering the package failed, so callers have to go by the result and not by
    // the path.
    PackageFile = dialog->GetPackagePath();
    if (VersionMgr)
        *VersionMgr = dialog->TakeVersionMgr();
    return result;
}

// Copies the linked list into one vector whose elements point to each other. Moving the vector
// keeps these pointers valid; copying it would leave them pointing into the source. A null Source
// gives an empty vector.
std::vector<TLxDLLangIDDocClassesNode> KesCopyLangDocClassChain(const TLxDLLangDocClassNode* Source)
{
    std::vector<TLxDLLangIDDocClassesNode> chain;
    // The limit ends the loop even if the source chain runs in a circle.
    for (const TLxDLLangDocClassNode* node = Source; node && chain.size() < 4096; node = node->Next) {
        TLxDLLangIDDocClassesNode copy;
        copy.LangID = std::int32_t(node->LanguageId);
        copy.DocClasses = node->DocClasses;
        chain.push_back(copy);
    }
    // Linked only after the last push_back, since a growing vector moves its elements and would
    // invalidate earlier pointers. Writing i + 1 < size also holds for an empty chain, where size
    // - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        chain[i].Next = &chain[i + 1];
    return chain;
}

// Prepares a download manager for either one manual or an update and runs the dialog. The outputs
// are cleared first; without a language manager it returns 0, a value the run itself does not
// give.
int KesShowDownloadProgress(win::HWND OwnerWindow, TLxLanguageManager* LangManager,
                            const TLxDBRecordIDList* RecordIds, QString& PackageFile, bool& ListsLoaded,
                            bool& VersionListLoaded, win::BYTE& AutoAuth, const TLxDLLangDocClassNode* DocClassSource,
                            win::DWORD LangId, const QString& DisplayName, const QString& InstalledVersion,
                            const QString& ManualModel, bool NewDownload)
{
    PackageFile.clear();
    ListsLoaded = false;
    VersionListLoaded = false;
    if (!LangManager)
        return 0;
    const bool named = !ManualModel.trimmed().isEmpty();
    // Declared before the manager, which receives a pointer into it, so that the chain is
    // destroyed after it.
    std::vector<TLxDLLangIDDocClassesNode> chain = KesCopyLangDocClassChain(DocClassSource);
    TLxDocListDownloadManager manager(LangManager, chain.empty() ? nullptr : chain.data(), NewDownload, false,
                                      LangId != 0 && named);
    manager.ClearDownloadFolder();
    if (named) {
        // The requested language is queued before the others, which serve a new download as
        // further places to find the manual.
        manager.QueueLanguage(LangId, true);
        if (NewDownload) {
            TLxLanguageCollection& languages = LangManager->GetLanguages();
            for (int i = 0; i < languages.GetCount(); ++i)
                if (languages.GetItem(i)->LangId != LangId)
                    manager.QueueLanguage(languages.GetItem(i)->LangId, true);
        }
    } else {
        // An update fetches the lists of the selected main language, plus the second one if two
        // languages are selected.
        const TLxLanguageSelection& selection = LangManager->GetSelection();
        manager.QueueLanguage(KesSelectionMainLangId(selection, false), true);
        if (selection.Main == KesTwoLanguageId)
            manager.QueueLanguage(KesSelectionSecondLangId(selection, false), true);
    }
    return KesRunDownloadProgress(OwnerWindow, LangManager, &manager, RecordIds, ManualModel, InstalledVersion,
                                  DisplayName, LangId, AutoAuth, VersionListLoaded, ListsLoaded, PackageFile);
}
