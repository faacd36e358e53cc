#include "LxReadManager.h"

#include "LxReadAcrobatMgr.h"

#include "LxDBFindDatabse.h"
#include "LxDBTopicsDatabse.h"

#include "OstDateUtl.h"
#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "OstTabCtl.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguages.h"
#include "kesLxSettings.h"

#include "WinError.h"
#include "WinFiles.h"
#include "WinSecurity.h"
#include "WinTime.h"
#include "WinWindows.h"

#include <QList>
#include <QStringList>

#include <chrono>

namespace {

// The author kinds present (bit 0 standard documents, bit 1 user documents) as the
// navigation pane's author mode.
int AuthorModeOfSet(int Set)
{
    if (Set == 0 || Set == 1)
        return 1;
    if (Set == 2)
        return 2;
    return 3;
}

// Url's fragment becomes Fragment: everything after the first "#" is replaced, or "#"
// and Fragment are appended.
QString WithFragment(const QString& Url, const QString& Fragment)
{
    const qsizetype hash = Url.indexOf(u'#');
    return (hash < 0 ? Url : Url.left(hash)) + u'#' + Fragment;
}

QString BeforeFirst(const QString& Text, QChar Separator)
{
    const qsizetype at = Text.indexOf(Separator);
    return at < 0 ? Text : Text.left(at);
}

bool ReadHexNumber(const QString& Text, std::int64_t& Value)
{
    bool ok = false;
    Value = Text.trimmed().toLongLong(&ok, 16);
    if (!ok)
        Value = 0;
    return ok;
}

} // namespace

TLxReadManager::TLxReadManager(TLxReadClientFrame* ClientFrame, TLxReadManagerClock Clock)
    : FClock(std::move(Clock)), FClientFrame(ClientFrame)
{
    FHistory = std::make_unique<TLxHistoryCollection>();
    FHistory->OnNavigate = [this](TLxHistoryCollection*, TLxHistoryItem* Item, bool& Retry) {
        if (OnHistoryNavigate)
            OnHistoryNavigate(this, Item, Retry);
    };

    FAimaiWords = std::make_unique<TLxAimaiWordCollection>();
    FFindManager = std::make_unique<TLxFindedManager>();
    FFindManager->Fuzzy = FAimaiWords.get();
    FAllManuals = std::make_unique<TLxReadAllManualCollection>();
    FCheckedModelTypes = std::make_unique<TLxCheckedModelTypes>();
    FFirstLangIds = std::make_unique<TLxManualLangIDCollection>();
    FSecondLangIds = std::make_unique<TLxManualLangIDCollection>();
    FMergedIds = std::make_unique<TLxManualLangIDCollection>();
    FNextStateUpdate = IntervalNow();
    FDataShareValidUntil = IntervalNow() + 30.0 / 86400.0;

    TLxFovIOManager* io = KesGetIOManager();
    FIndexDatabase = std::make_unique<TLxDBIndexDatabse>(io ? io->GetIndexDatabaseFileName(false, 0) : QString());

    const QString autoComplete = (io ? io->GetUserFolder() : QString()) + QStringLiteral("fovacomp.osql");
    FAutoCompleteDatabase = std::make_unique<TLxDBAutoCompleteDatabse>(autoComplete);
    std::int64_t size = 0;
    if (OstFileExists(autoComplete, 0) && OstGetFileSize(autoComplete, size, 0)) {
        // A file of no bytes is what a failed first creation leaves: make it anew.
        if (size == 0) {
            OstDeleteFile(autoComplete, 0);
            FAutoCompleteDatabase->CreateTables();
        }
    } else {
        FAutoCompleteDatabase->CreateTables();
    }
}

TLxReadManager::~TLxReadManager()
{
    FClientFrame = nullptr;
    FAutoCompleteDatabase.reset();
    FIndexDatabase.reset();
    FSecondLangIds.reset();
    FFirstLangIds.reset();
    FCheckedModelTypes.reset();
    FMergedIds.reset();
    FAllManuals.reset();
    FFindManager.reset();
    FAimaiWords.reset();
    FAcrobatManager.reset();
    FHistory.reset();
}

win::TDateTime TLxReadManager::Now() const
{
    return FClock ? FClock() : win::Now();
}

win::TDateTime TLxReadManager::IntervalNow() const
{
    if (FClock)
        return FClock();
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double, std::milli>(since).count() / 86400000.0;
}

void TLxReadManager::LoadLanguageTexts()
{
    TLxLanguageItem* item = GetCurrentItem();
    if (!item)
        return;
    FCurrentLanguageId = item->LangId;
    FFindManager->LocaleId = item->LangId;
    FLadderText = GetText(QStringLiteral("READER.MAIN.LADDER"));
    FNotStoredText = GetText(QStringLiteral("READER.FIND.NOTSTORED"));
    FDeviceTokenText = GetText(QStringLiteral("READER.FIND.DEVTOKEN"));
    if (FDeviceTokenText.isEmpty())
        FDeviceTokenText = QStringLiteral(", ");
    FDeviceRangeText = GetText(QStringLiteral("READER.FIND.DEVRANGE"));
    if (FDeviceRangeText.isEmpty())
        FDeviceRangeText = QStringLiteral("%s1\uFF5E%s2");
}

// ---------------------------------------------------------------------------------------
// Page resolution

void TLxReadManager::GetManualKey(const QString& Text, bool AlwaysLookUp, QString& Key)
{
    Key.clear();
    if (Text.contains(u'_') && !AlwaysLookUp) {
        Key = Text;
        return;
    }
    const QString model = KesManualKeyToModel(Text);
    if (model.isEmpty())
        return;
    FIndexDatabase->GetManualTable()->GetManualFile(model, Key);
}

QString TLxReadManager::LocateManualDatabase(const QString& Key, const QString& Suffix, bool& Busy) const
{
    // The key comes from a page or a link: it names files, so it must be a manual name.
    if (!KesIsSafeManualName(Key))
        return QString();
    TLxFovIOManager* io = KesGetIOManager();
    if (!io)
        return QString();
    const QString sub = TLxFovIOManager::GetManualSubPath(Key + Suffix);
    if (sub.isEmpty())
        return QString();
    const QString path = io->ResolveSharedFile(io->GetDatabaseFolder(false, 1, false, 0) + sub, true, 0);
    bool exists = false;
    const win::DWORD error = OstCheckFileExists(path, exists, 2);
    if (error == win::ERROR_FILE_NOT_FOUND || error == win::ERROR_PATH_NOT_FOUND)
        return QString();
    if (error != 0) {
        Busy = true;
        return QString();
    }
    if (!exists)
        return QString();
    // The converter holds a database without sharing while it replaces it; the layer's
    // look at the entry does not see that, an opening does.
    const win::HFILE probe = win::CreateFile(path, win::GENERIC_READ,
                                             win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE,
                                             win::OPEN_EXISTING);
    if (probe == win::INVALID_HFILE) {
        Busy = win::GetLastError() == win::ERROR_SHARING_VIOLATION;
        return QString();
    }
    win::CloseHandle(probe);
    return path;
}

void TLxReadManager::ResolvePageUrl(const QString& PageId, QString& MatchedId, QString& Url, bool& Busy)
{
    MatchedId.clear();
    Url.clear();
    Busy = false;
    ObtainServerURI();
    if (PageId.isEmpty())
        return;

    QString path;
    bool opened = false;
    if (!PageId.contains(u'-')) {
        QString key;
        GetManualKey(PageId, false, key);
        if (key.isEmpty())
            return;
        const QString file = LocateManualDatabase(key, QStringLiteral("-T.osql"), Busy);
        if (file.isEmpty())
            return;
        TLxDBTopicsDatabse topics(file);
        if (!topics.OpenRead(false))
            return;
        opened = true;
        topics.GetTocsTable()->GetFirstPageURL(key, path);
        topics.Close();
        if (!path.isEmpty())
            MatchedId = key;
    } else {
        QString key;
        GetManualKey(BeforeFirst(PageId, u'-'), false, key);
        if (key.isEmpty())
            return;
        const QString file = LocateManualDatabase(key, QStringLiteral("-F.osql"), Busy);
        if (file.isEmpty())
            return;
        TLxDBFindDatabse find(file);
        if (!find.OpenRead(false))
            return;
        opened = true;
        TLxDBFindTable* table = find.GetFindTable();
        table->GetNaviIDPageURL(key, PageId, path, true);
        if (!path.isEmpty()) {
            MatchedId = PageId;
        } else {
            const QString dotted = BeforeFirst(PageId, u'.');
            table->GetNaviIDPageURL(key, dotted, path, true);
            if (!path.isEmpty()) {
                MatchedId = dotted;
            } else {
                const QString hyphened = BeforeFirst(PageId, u'-');
                table->GetNaviIDPageURL(key, hyphened, path, true);
                if (!path.isEmpty())
                    MatchedId = hyphened;
            }
            if (!path.isEmpty())
                path = WithFragment(path, PageId);
        }
        find.Close();
    }
    if (opened)
        Url = GetServerURL(path);
}

void TLxReadManager::GetPageUrl(const QString& PageId, QString& Url)
{
    QString matched;
    bool busy = false;
    ResolvePageUrl(PageId, matched, Url, busy);
}

void TLxReadManager::GetPageUrlChecked(const QString& PageId, bool& Busy, QString& Url)
{
    QString matched;
    ResolvePageUrl(PageId, matched, Url, Busy);
}

void TLxReadManager::GetPageTitle(const QString& PageId, QString& Title)
{
    Title.clear();
    if (PageId.isEmpty())
        return;
    if (!PageId.contains(u'-')) {
        GetManualTitle(PageId, Title);
        return;
    }
    QString key;
    GetManualKey(BeforeFirst(PageId, u'-'), false, key);
    if (key.isEmpty())
        return;
    bool busy = false;
    const QString file = LocateManualDatabase(key, QStringLiteral("-F.osql"), busy);
    if (file.isEmpty())
        return;
    TLxDBFindDatabse find(file);
    find.GetFindTable()->GetNaviIDToTitle(PageId, Title);
    if (Title.isEmpty())
        find.GetFindTable()->GetNaviIDToTitle(BeforeFirst(PageId, u'.'), Title);
}

// ---------------------------------------------------------------------------------------
// Manual facts

void TLxReadManager::GetManualFileInfo(const QString& Key, std::int32_t& LanguageId, QString& FoundKey,
                                       win::BYTE& MediaKind, win::BYTE& DocClass, win::BYTE& AuthorKind,
                                       std::int64_t& Made)
{
    LanguageId = 0;
    FoundKey.clear();
    MediaKind = DocClass = AuthorKind = 0;
    Made = 0;
    FIndexDatabase->GetManualTable()->GetManualFileAndMaked(KesManualKeyToModel(Key), LanguageId, FoundKey, MediaKind,
                                                            DocClass, AuthorKind, Made);
}

void TLxReadManager::GetManualDBFile(std::int32_t ManualNo, std::int32_t& LanguageId, QString& FileName)
{
    FIndexDatabase->GetManualTable()->GetManualDBFile(ManualNo, LanguageId, FileName);
}

void TLxReadManager::GetManualTitle(const QString& Model, QString& Title)
{
    FIndexDatabase->GetManualTable()->GetManualTitle(KesManualKeyToModel(Model), true, Title);
}

bool TLxReadManager::GetDocumentAuthor(const QString& Model, win::BYTE& Author)
{
    Author = 0;
    return FIndexDatabase->GetManualTable()->GetDocumentAuther(KesManualKeyToModel(Model), true, Author);
}

bool TLxReadManager::QueryStoredUnsupport(const QString& Model)
{
    return FIndexDatabase->GetManualTable()->QueryStoredUnsupport(KesManualKeyToModel(Model));
}

void TLxReadManager::GetIllustManual(std::int32_t IllustId, QString& Key, QString& Type)
{
    Key.clear();
    Type.clear();
    FIndexDatabase->GetIllustsTable()->GetManualNoTypeName(IllustId, Type, Key);
}

int TLxReadManager::GetDocumentAuthorMode()
{
    return AuthorModeOfSet(FIndexDatabase->GetManualTable()->EnumDocumentAuthers(GetSelection()));
}

int TLxReadManager::CountJoinManuals(TLxCategoryTypeInfo* TypeInfo)
{
    if (!TypeInfo)
        return 0;
    return FIndexDatabase->GetJoinsTable()->QueryJoinManuals(GetSelection(), TypeInfo);
}

std::unique_ptr<TLxDBRecordIDList> TLxReadManager::GetAllManualIds()
{
    auto ids = std::make_unique<TLxDBRecordIDList>();
    FIndexDatabase->GetManualTable()->EnumAllManualID(GetSelection(), ids.get());
    if (ids->GetCount() == 0)
        return nullptr;
    return ids;
}

std::unique_ptr<TLxDBRecordIDList> TLxReadManager::GetDocumentItemManualIds(TLxDocumentTreeItem* Item)
{
    if (!Item)
        return nullptr;
    QList<TLxDocumentTreeItem*> typed;
    KesCollectTypedItems(Item, typed);
    auto ids = std::make_unique<TLxDBRecordIDList>();
    ids->SetCapacity(int(typed.size()) + 29);
    for (TLxDocumentTreeItem* item : typed) {
        TLxCategoryTypeInfo* info = item->GetTypeInfo();
        CountJoinManuals(info);
        if (info->HasManualIDs()) {
            const TLxDBRecordIDList* own = info->GetManualIDs();
            for (int i = 0; i < own->GetCount(); ++i)
                ids->Add(own->GetItem(i));
        }
        item->AddJoinManualIds(ids.get());
    }
    if (ids->GetCount() == 0)
        return nullptr;
    return ids;
}

void TLxReadManager::GetNaviIdOfHtml(const QString& Model, const QString& HtmlFile, QString& NaviId, QString& Heading)
{
    Heading.clear();
    QString key;
    GetManualKey(Model, true, key);
    if (key.isEmpty())
        return;
    bool busy = false;
    const QString file = LocateManualDatabase(key, QStringLiteral("-F.osql"), busy);
    if (file.isEmpty())
        return;
    TLxDBFindDatabse find(file);
    QString id;
    find.GetFindTable()->GetHtmlFileToNaviID(HtmlFile, Heading, id);
    if (!id.isEmpty())
        NaviId = id;
}

// ---------------------------------------------------------------------------------------
// Other services

int TLxReadManager::ShowMessageBox(win::HWND Owner, const QString& Text, const QString& Caption, win::UINT Flags)
{
    SetFloatingWindowsEnabled(false);
    int result = 0;
    try {
        result = OstMessageBox(Owner, Text, Caption, Flags);
    } catch (...) {
        result = 0;
    }
    SetFloatingWindowsEnabled(true);
    return result;
}

void TLxReadManager::SetTabControl(TOstTabControl* TabControl, TLxSeparateWindowsQuery SeparateWindows)
{
    FTabControl = TabControl;
    FSeparateWindows = std::move(SeparateWindows);
}

void TLxReadManager::SetFloatingWindowsEnabled(bool Enable)
{
    bool changed = false;
    if (!Enable) {
        changed = FFloatingLockCount <= 0;
        ++FFloatingLockCount;
    } else if (FFloatingLockCount > 0) {
        --FFloatingLockCount;
        changed = FFloatingLockCount == 0;
    }
    if (!changed)
        return;
    // The separate windows of the strip's dragged-out tabs, and those the query names.
    QList<win::HWND> windows;
    if (FTabControl) {
        TOstTabCollection* tabs = FTabControl->GetTabs();
        for (int i = 0; i < tabs->Count(); ++i)
            if (vcl::TCustomForm* form = tabs->GetItem(i)->GetDragForm())
                windows.append(form->Handle());
    }
    if (FSeparateWindows)
        for (const win::HWND window : FSeparateWindows())
            if (!windows.contains(window))
                windows.append(window);
    for (const win::HWND window : windows)
        if (window)
            win::EnableWindow(window, Enable);
}

QString TLxReadManager::GetIndexUpdateFileName()
{
    TLxFovIOManager* io = KesGetIOManager();
    return io ? io->GetUserFolder() + QStringLiteral("dbupdate.dat") : QString();
}

bool TLxReadManager::CheckIndexDatabaseChanged()
{
    const QString marker = GetIndexUpdateFileName();
    if (marker.isEmpty())
        return false;
    // Size and last-write time (seconds since 1970, UTC), then the file's identity and
    // its exact write time: a database put in place of another within the same second,
    // and of the same size, is another file.
    win::BY_HANDLE_FILE_INFORMATION info;
    const win::HFILE file = win::CreateFile(FIndexDatabase->GetFileName(), win::GENERIC_READ,
                                            win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE,
                                            win::OPEN_EXISTING);
    const bool known = file != win::INVALID_HFILE && win::GetFileInformationByHandle(file, &info);
    if (file != win::INVALID_HFILE)
        win::CloseHandle(file);
    if (!known) {
        OstDeleteFile(marker, 0);
        return false;
    }
    const std::int64_t size = (std::int64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const std::int64_t seconds = win::FileTimeToUnixSeconds(info.ftLastWriteTime);
    const QString identity = QString::number(info.dwVolumeSerialNumber, 16).toUpper() + u':'
                             + QString::number((std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow, 16)
                                   .toUpper();
    const QString exact = QString::number(win::FileTimeToUInt64(info.ftLastWriteTime), 16).toUpper();

    QStringList lines;
    bool same = false;
    if (KesReadExchangeFile(marker, lines, 0) && !lines.isEmpty()) {
        const QStringList parts = lines.first().split(u';');
        std::int64_t storedSize = 0;
        std::int64_t storedTime = 0;
        ReadHexNumber(parts.value(0), storedSize);
        ReadHexNumber(parts.value(1), storedTime);
        same = storedSize == size && storedTime == seconds && parts.value(2).trimmed() == identity
               && parts.value(3).trimmed() == exact;
    }
    if (same)
        return false;
    OstDeleteFile(marker, 0);
    KesForceDataFolder(KesGetIOManager()->GetUserFolder(), false, 0);
    KesWriteExchangeText(marker,
                         QString::number(size, 16).toUpper() + u';' + QString::number(seconds, 16).toUpper() + u';'
                             + identity + u';' + exact,
                         0);
    return true;
}

int TLxReadManager::QueryClientState(std::intptr_t Data)
{
    int result = 0;
    if (OnQueryClientState)
        OnQueryClientState(this, result, Data);
    return result;
}

void TLxReadManager::ReloadAimaiWords()
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io)
        return;
    FAimaiWords->GetDictionary()->LoadFromFile(io->GetFuzzyFileName(GetSelection(), false, 0), true);
}

void TLxReadManager::ClearManualFilters(bool KeepTypes)
{
    FFirstLangIds->Clear();
    FSecondLangIds->Clear();
    if (!KeepTypes)
        FCheckedModelTypes->Valid = 0;
}

// ---------------------------------------------------------------------------------------
// Busy and reload state

bool TLxReadManager::IsBusy()
{
    std::lock_guard<std::mutex> guard(FStateLock);
    return FTreeReloading || FDatabaseReading || (FBusyCount > 0 && FReloadBracketCount <= 0);
}

void TLxReadManager::BeginBusy()
{
    std::lock_guard<std::mutex> guard(FStateLock);
    ++FBusyCount;
}

void TLxReadManager::EndBusy()
{
    std::lock_guard<std::mutex> guard(FStateLock);
    if (FBusyCount > 0)
        --FBusyCount;
}

void TLxReadManager::BeginReloadBracket()
{
    std::lock_guard<std::mutex> guard(FStateLock);
    ++FReloadBracketCount;
}

void TLxReadManager::EndReloadBracket()
{
    std::lock_guard<std::mutex> guard(FStateLock);
    if (FReloadBracketCount > 0)
        --FReloadBracketCount;
}

bool TLxReadManager::GetTreeReloading()
{
    std::lock_guard<std::mutex> guard(FStateLock);
    return FTreeReloading;
}

void TLxReadManager::SetTreeReloading(bool Value)
{
    std::lock_guard<std::mutex> guard(FStateLock);
    FTreeReloading = Value;
}

bool TLxReadManager::GetDatabaseReading()
{
    std::lock_guard<std::mutex> guard(FStateLock);
    return FDatabaseReading;
}

void TLxReadManager::SetDatabaseReading(bool Value)
{
    std::lock_guard<std::mutex> guard(FStateLock);
    FDatabaseReading = Value;
}

void TLxReadManager::BeginFullReload()
{
    std::lock_guard<std::mutex> guard(FStateLock);
    FTreeReloading = true;
    FDatabaseReading = true;
}

std::int32_t TLxReadManager::GetBusyCount()
{
    std::lock_guard<std::mutex> guard(FStateLock);
    return FBusyCount;
}

std::int32_t TLxReadManager::GetReloadBracketCount()
{
    std::lock_guard<std::mutex> guard(FStateLock);
    return FReloadBracketCount;
}
