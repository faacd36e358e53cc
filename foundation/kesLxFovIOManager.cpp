/*
 * Provides the process-wide manager object and the folders, names and owner files it works with.
 * Callers reach it through KesGetIOManager, which creates it on first use and then reads the
 * data-location file; that read also brings the local owner file into line with the shared one.
 * Paths are built by joining fixed names to the data root, whose common part is computed once and
 * cached. Three locks guard the shared state and are taken in the order unitLock, userPathLock,
 * cacheLock. Folder creation, existence checks and renames retry for a while, since the files may
 * lie on a network share or be held open by another program.
 */
#include "kesLxFovIOManager.h"

#include "kesLxFovExclusionControl.h"

#include "OstIOAccessRetryManager.h"
#include "OstIOUtl.h"
#include "OstDateUtl.h"
#include "OstRegUtl.h"
#include "OstSecUtl.h"
#include "OstStrUtl.h"
#include "OstSysUtl.h"
#include "OstWinUtl.h"
#include "WinError.h"
#include "WinFiles.h"
#include "WinRegistry.h"
#include "WinLocale.h"
#include "WinRoots.h"
#include "WinSystem.h"
#include "WinThreads.h"
#include "WinTime.h"
#include "kesLxDBSerialize.h"
#include "kesLxFovAsyncTaskCommand.h"

#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

// The manager object, the data root with its folders, the identity routines, and the
// manager's side of the data-location and owner files. The data trees are in
// kesLxFovIOManagerTree.cpp.

namespace {

const QString kViewerKey = QStringLiteral("Software\\HARVENKO\\Folvane Viewer");

// The manager, under a re-entrant lock: making it reads files through code that asks
// for the manager again. The texts that every process computes once have locks of
// their own, held only while they are computed, so that the program log (whose folder
// comes from here) can be written under any of them.
std::recursive_mutex unitLock;
// Goes false at shutdown and is not set again, not even by KesResetIOManager. From then on
// KesGetIOManager answers null instead of making a new manager while the process is ending.
bool unitAlive = true;
TLxFovIOManager* theManager = nullptr;
std::mutex cacheLock;
bool tempFolderDone = false;
QString cachedCommonAppData;
QString cachedHostName;
// A flag of its own, because an empty name is a valid result: testing the text for emptiness would
// ask the system again on each call.
bool hostNameDone = false;
QString cachedUserName;
bool userNameDone = false;
std::mutex userPathLock;
QString cachedUserPathCode;

// KesResetIOManager leaves this flag alone, so the default access settings are made once in the
// life of the process.
std::once_flag accessOnce;

// New folders and files made with the grant-access option: Authenticated Users, full
// control, inherited below a folder.
void ConfigureDefaultAccess()
{
    std::call_once(accessOnce, [] {
        OstSetDefaultFolderAccount(15);
        OstSetDefaultFolderAccessMask(0x1F01FF);
        OstSetDefaultFileAccount(15);
        OstSetDefaultFileAccessMask(0x1F01FF);
    });
}

// Statics of one source file are destroyed in reverse order of their construction. Standing below
// the locks and cached texts, this object goes before them, so the manager's destructor can still
// use them.
struct UnitEnd {
    ~UnitEnd() { KesShutdownIOManager(); }
} unitEnd;

QString Two(int v)
{
    return QString::number(v).rightJustified(2, u'0');
}

// "yyyymmdd", "yyyymmdd_hhnnss.zzz" and "yyyymmdd-hhnnsszzz" of the local time.
QString LocalStamp(const char* form)
{
    // The form "unique" has no test of its own and takes the last return. At 14:07:09 and 45 ms
    // the time part is "_140709.045" for "fileid" and "-140709045" for "unique"; the zero padding
    // keeps the width fixed, so the texts sort by time.
    win::SYSTEMTIME t;
    win::GetLocalTime(t);
    const QString date = QString::number(t.wYear).rightJustified(4, u'0') + Two(t.wMonth) + Two(t.wDay);
    const QString ms = QString::number(t.wMilliseconds).rightJustified(3, u'0');
    if (std::strcmp(form, "date") == 0)
        return date;
    if (std::strcmp(form, "fileid") == 0)
        return date + u'_' + Two(t.wHour) + Two(t.wMinute) + Two(t.wSecond) + u'.' + ms;
    return date + u'-' + Two(t.wHour) + Two(t.wMinute) + Two(t.wSecond) + ms;
}

// Access denied counts as busy because Windows can report it when the target of a rename is open
// elsewhere. A real lack of rights therefore also waits until the caller's deadline.
bool IsBusyError(win::DWORD error)
{
    return error == win::ERROR_SHARING_VIOLATION || error == win::ERROR_ACCESS_DENIED
        || error == win::ERROR_LOCK_VIOLATION;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The process's manager

TLxFovIOManager* KesGetIOManager()
{
    std::lock_guard<std::recursive_mutex> guard(unitLock);
    // After shutdown this returns null, so code that can run late in the process has to test the
    // result.
    if (theManager || !unitAlive)
        return theManager;
    ConfigureDefaultAccess();
    KesSetLogsFolderProvider([]() -> QString { return KesGetDataRootFolder() + QStringLiteral("logs/"); });
    // Made with LoadNow false and stored before LoadReferFile runs. Loading asks for the manager
    // again on the same thread; the re-entrant lock lets that call in and it finds this object.
    // Loading inside the constructor would find theManager still null and start a second one.
    theManager = new TLxFovIOManager(false);
    theManager->LoadReferFile(0);
    std::srand(unsigned(std::time(nullptr)));
    return theManager;
}

// Drops the manager and each cached text, so that the next use computes them afresh. Pointers
// obtained earlier from KesGetIOManager are invalid afterwards.
void KesResetIOManager()
{
    std::lock_guard<std::recursive_mutex> guard(unitLock);
    delete theManager;
    theManager = nullptr;
    // Same order as in GetUserPathCode, which holds userPathLock while the data root takes
    // cacheLock. Taking the two the other way round could deadlock.
    std::lock_guard<std::mutex> userPathGuard(userPathLock);
    cachedUserPathCode.clear();
    std::lock_guard<std::mutex> cacheGuard(cacheLock);
    tempFolderDone = false;
    cachedCommonAppData.clear();
    cachedHostName.clear();
    hostNameDone = false;
    cachedUserName.clear();
    userNameDone = false;
}

// The final counterpart of KesResetIOManager: the cached texts stay, but no manager is made after
// it.
void KesShutdownIOManager()
{
    std::lock_guard<std::recursive_mutex> guard(unitLock);
    unitAlive = false;
    delete theManager;
    theManager = nullptr;
}

TLxFovIOManager::TLxFovIOManager(bool LoadNow)
{
    ConfigureDefaultAccess();
    // The file name is fixed here, while the folder getters ask for the data root on each call. A
    // changed common folder therefore needs KesResetIOManager, not just cleared caches.
    FReferFileName = KesGetDataRootFolder() + QStringLiteral("folrefer.xml");
    FDataDrive = KesGetDriveRoot(FReferFileName);
    FReferFile = std::make_unique<TLxFolReferFile>(this);
    FLocalOwner = std::make_unique<TLxFolOwnerFile>(this);
    FSharedOwner = std::make_unique<TLxFolOwnerFile>(this);
    FNoParam = std::make_unique<TLxFolReferParam>(this);
    FAlive = true;
    if (LoadNow)
        LoadReferFile(0);
}

TLxFovIOManager::~TLxFovIOManager()
{
    // It releases this PC's markers through the manager while the manager still stands.
    FExclusionControl.reset();
    // Cleared after the exclusion control has finished its work and before the file objects go, as
    // these hold a pointer back to this manager.
    FAlive = false;
    FSharedOwner.reset();
    FLocalOwner.reset();
    FReferFile.reset();
}

void TLxFovIOManager::Clear()
{
    FReferFile->Clear();
    FLocalOwner->Clear();
    FSharedOwner->Clear();
}

TLxFolReferParam* TLxFovIOManager::GetParam(int Env) const
{
    // The mask drops bit 7 of Env, so 0x81 looks up index 1 just as 0x01 does.
    TLxFolReferParam* param = FReferFile->GetParam(Env & 0x7F);
    if (param)
        return param;
    FNoParam->Clear();
    return FNoParam.get();
}

const QString& TLxFovIOManager::GetPCId() const
{
    return FReferFile->GetPCId();
}

TLxFovExclusionControl* TLxFovIOManager::GetExclusionControl()
{
    // Created on first request, under a lock that is not re-entrant. The constructor of
    // TLxFovExclusionControl must therefore not call GetExclusionControl.
    std::lock_guard<std::mutex> guard(FExclusionLock);
    if (!FExclusionControl)
        FExclusionControl = std::make_unique<TLxFovExclusionControl>(this);
    return FExclusionControl.get();
}

// ---------------------------------------------------------------------------------------
// Data root

QString KesReadCommonAppDataFolder()
{
    // Windows looks further at its own folder's drive; here the platform's common data
    // folder is the one fallback.
    QString folder;
    // The return value is not looked at; an empty text after trimming is what leads to the
    // fallback.
    OstGetCommonAppDataFolder(0, nullptr, folder);
    folder = folder.trimmed();
    if (folder.isEmpty())
        folder = win::CommonAppDataFolder();
    return OstIncludeTrailingBackslash(folder);
}

QString KesGetCommonAppDataFolder()
{
    // The folder is read while cacheLock is held, and that lock is not re-entrant:
    // KesReadCommonAppDataFolder must not reach any function here that uses the cache.
    std::lock_guard<std::mutex> guard(cacheLock);
    if (cachedCommonAppData.isEmpty())
        cachedCommonAppData = KesReadCommonAppDataFolder();
    return cachedCommonAppData;
}

QString KesGetDataRootFolder()
{
    // Ends with a slash, as do the folder getters below, so names are appended without a
    // separator.
    return KesGetCommonAppDataFolder() + QStringLiteral("PELTRON/Folvane Viewer/");
}

QString TLxFovIOManager::Root() const
{
    return KesGetDataRootFolder();
}

QString TLxFovIOManager::GetDataRootFolder() const { return Root(); }
QString TLxFovIOManager::GetReferFileName() const { return FReferFileName; }
QString TLxFovIOManager::GetConvertUpdateFileName() const { return Root() + QStringLiteral("taskdata/convert.upd"); }
QString TLxFovIOManager::GetLogsFolder() const { return Root() + QStringLiteral("logs/"); }

QString TLxFovIOManager::GetUpdateLogFileName(bool InUpdateFolder) const
{
    return (InUpdateFolder ? GetUpdateFolder() : GetLogsFolder()) + QStringLiteral("lxupdate.log");
}

QString TLxFovIOManager::GetConverterLogFileName(bool ErrorLog) const
{
    return ErrorLog ? GetDataRootDatabaseFolder() + QStringLiteral("error.log")
                    : GetLogsFolder() + QStringLiteral("lxdbconv.log");
}

QString TLxFovIOManager::GetDatabaseServerLogFileName(bool ExtUpdate) const
{
    return ExtUpdate ? GetDataRootDatabaseFolder() + QStringLiteral("extupdate.log")
                     : GetLogsFolder() + QStringLiteral("lxdbsrv.log");
}

QString TLxFovIOManager::GetDataServerLogFileName() const { return GetLogsFolder() + QStringLiteral("lxdatsrv.log"); }
QString TLxFovIOManager::GetSyncDataLogFileName() const { return GetLogsFolder() + QStringLiteral("syncdata.log"); }
QString TLxFovIOManager::GetVersionConvertLogFileName() const { return GetLogsFolder() + QStringLiteral("verconv.log"); }
QString TLxFovIOManager::GetIncDocsLogFileName() const { return GetLogsFolder() + QStringLiteral("incdocs.log"); }
QString TLxFovIOManager::GetChangeDriveLogFileName() const { return GetLogsFolder() + QStringLiteral("chgdrive.log"); }
QString TLxFovIOManager::GetChangeShareLogFileName() const { return GetLogsFolder() + QStringLiteral("chgshare.log"); }
QString TLxFovIOManager::GetPrintServiceLogFileName() const { return GetLogsFolder() + QStringLiteral("lxprtsrv.log"); }
QString TLxFovIOManager::GetImportExportLogFileName() const { return GetLogsFolder() + QStringLiteral("lxiefile.log"); }
QString TLxFovIOManager::GetDownloadServiceLogFileName() const { return GetLogsFolder() + QStringLiteral("lxdlfsrv.log"); }
QString TLxFovIOManager::GetTempFolder() const { return Root() + QStringLiteral("temp/"); }
QString TLxFovIOManager::GetIncDocsFileName() const { return GetTempFolder() + QStringLiteral("incdocs.txt"); }
QString TLxFovIOManager::GetUpdProcFileName() const { return GetTempFolder() + QStringLiteral("updproc.txt"); }
QString TLxFovIOManager::GetRequestUpdateDBFolder() const { return GetTempFolder() + QStringLiteral("requpddb/"); }
QString TLxFovIOManager::GetDownloadFolder() const { return Root() + QStringLiteral("download/"); }
QString TLxFovIOManager::GetDownloadTempFolder() const { return GetDownloadFolder() + QStringLiteral("temp/"); }
QString TLxFovIOManager::GetImpExpTempFolder() const { return Root() + QStringLiteral("impexptmp/"); }
QString TLxFovIOManager::GetPrintTempFolder() const { return Root() + QStringLiteral("printmp/"); }
QString TLxFovIOManager::GetUpdateFolder() const { return Root() + QStringLiteral("update/"); }
QString TLxFovIOManager::GetDataRootDatabaseFolder() const { return Root() + QStringLiteral("database/"); }
QString TLxFovIOManager::GetSyncConfFolder() const { return Root() + QStringLiteral("syncconf/"); }
QString TLxFovIOManager::GetConnectFolder() const { return GetSyncConfFolder() + QStringLiteral("connect/"); }
QString TLxFovIOManager::GetBackupFolder() const { return GetSyncConfFolder() + QStringLiteral("backup/"); }
QString TLxFovIOManager::GetCanShareFileName() const { return GetSyncConfFolder() + QStringLiteral("canshare.dat"); }
QString TLxFovIOManager::GetTaskDataFolder() const { return Root() + QStringLiteral("taskdata/"); }
QString TLxFovIOManager::GetRelatedFolder() const { return GetTaskDataFolder() + QStringLiteral("related/"); }
QString TLxFovIOManager::GetUsersFolder() const { return Root() + QStringLiteral("users/"); }
QString TLxFovIOManager::GetRegEpubFolder() const { return GetUsersFolder() + QStringLiteral("regepub/"); }
QString TLxFovIOManager::GetReadCmdFolder() const { return GetUsersFolder() + QStringLiteral("readcmd/"); }
// Not a plain getter: the first call for a user may choose a new code, write it to the registry
// and create the folder (see GetUserPathCode). GetUserLanguageFolder inherits this.
QString TLxFovIOManager::GetUserFolder() const { return GetUsersFolder() + GetUserPathCode() + u'/'; }

QString TLxFovIOManager::GetUserLanguageFolder(const TLxLanguageSelection& Selection) const
{
    return GetUserFolder() + KesLangIdToHex(Selection.Main, false) + u'/';
}

bool TLxFovIOManager::IsCanShareMarkerPresent(int Env) const
{
    // The sharing test comes first, so an environment that shares nothing costs no file access and
    // a marker left on disk does not count for it. The 3 allows up to four checks.
    return GetParam(Env)->IsShared() && FileExists(GetCanShareFileName(), 0, 3);
}

// ---------------------------------------------------------------------------------------
// The user's folder

QString TLxFovIOManager::GetUserPathCode()
{
    // The code comes from the first source that has one: the cache, the registry value
    // UserPathCode, the last part of UserPath, or a newly chosen name. The lock is held
    // throughout, so that two threads cannot choose two different codes.
    std::lock_guard<std::mutex> guard(userPathLock);
    if (!cachedUserPathCode.isEmpty())
        return cachedUserPathCode;
    QString code;
    OstRegReadString(win::HKEY_CURRENT_USER, kViewerKey, QStringLiteral("UserPathCode"), code);
    code = code.trimmed();
    if (code.isEmpty()) {
        QString path;
        OstRegReadString(win::HKEY_CURRENT_USER, kViewerKey, QStringLiteral("UserPath"), path);
        path = path.trimmed();
        // Trailing separators go first, or the part after the last one would be empty:
        // "/data/users/abc7//" becomes "/data/users/abc7" and gives "abc7". A lone "/" is kept by
        // the size test, yields an empty code and so leads to a new one. A code found this way is
        // cached but not written back to UserPathCode.
        while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\')))
            path.chop(1);
        const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
        code = cut < 0 ? path : path.mid(cut + 1);
    }
    if (code.isEmpty()) {
        const QString users = KesGetDataRootFolder() + QStringLiteral("users/");
        // Counts up until a folder name is free: with today's date followed by 0 and by 1 already
        // present, the code ends in 2.
        for (int n = 0;; ++n) {
            code = LocalStamp("date") + QString::number(n);
            if (!OstDirectoryExists(users + code, 1))
                break;
        }
        // Later runs find this value first and then do not look at UserPath. Both values are
        // written only when a new code was chosen.
        OstRegWriteString(win::HKEY_CURRENT_USER, kViewerKey, QStringLiteral("UserPathCode"), code, false, false);
        const QString folder = users + code + u'/';
        KesForceDataFolder(folder, true, 0);
        OstRegWriteString(win::HKEY_CURRENT_USER, kViewerKey, QStringLiteral("UserPath"), folder, true, false);
    }
    cachedUserPathCode = code;
    return code;
}

// ---------------------------------------------------------------------------------------
// Folder creation and checks

bool KesForceDataFolder(const QString& Path, bool GrantAccess, win::BYTE RetryMode)
{
    ConfigureDefaultAccess();
    // The maker folder is created beforehand without the access option, so that full control
    // starts at the folders below it. The slash appended to both sides of the comparison keeps a
    // folder whose name merely begins the same from matching. A path elsewhere goes straight to
    // the last call.
    const QString maker = KesGetCommonAppDataFolder() + QStringLiteral("PELTRON");
    if (OstPos(maker + u'/', OstIncludeTrailingBackslash(Path), true, true) > 0)
        OstForceDirectories(maker, false, 0);
    return OstForceDirectories(Path, GrantAccess, RetryMode);
}

void KesPrepareFilePath(const QString& FileName, bool FolderOnly, win::BYTE RetryMode, QString& Result)
{
    // The name is handed back even when its folder could not be made; a caller that needs to know
    // calls KesForceFileFolder itself.
    Result = FileName;
    KesForceFileFolder(FileName, FolderOnly, RetryMode);
}

bool KesForceFileFolder(const QString& FileName, bool FolderOnly, win::BYTE RetryMode)
{
    const QString folder = OstExtractFileDir(FileName);
    if (folder.isEmpty())
        return false;
    // Four quiet attempts with a short delay after each, then one with the caller's RetryMode, if
    // it is not 0.
    for (int i = 0; i < 4; ++i) {
        if (KesForceDataFolder(folder, true, 0))
            return true;
        OstRandomDelay(100, 100);
    }
    if (RetryMode != 0 && KesForceDataFolder(folder, true, RetryMode))
        return true;
    // The folder may be there although each attempt of our own failed, for instance because
    // another program has just made it. What counts is that it exists.
    return OstDirectoryExists(folder, 0);
}

namespace {

using TExistsCheck = win::DWORD (*)(const QString&, bool&, win::BYTE);

// A non-zero result of Check means that the question could not be answered, not that the path is
// missing. Only that case is retried; a clear "missing" returns at once. Retries 3 gives up to
// four checks, and 0 or less gives one. False at the end thus means missing or unknown.
bool ExistsWithRetries(TExistsCheck Check, const QString& Path, win::BYTE RetryMode, int Retries)
{
    for (int i = 0; i <= std::max(0, Retries); ++i) {
        bool exists = false;
        if (Check(Path, exists, RetryMode) == 0)
            return exists;
        if (i < Retries)
            OstRandomDelay(100, 100);
    }
    return false;
}

} // namespace

bool TLxFovIOManager::DirectoryExists(const QString& Path, win::BYTE RetryMode, int Retries) const
{
    return ExistsWithRetries(OstCheckDirectoryExists, Path, RetryMode, Retries);
}

bool TLxFovIOManager::FileExists(const QString& Path, win::BYTE RetryMode, int Retries) const
{
    return ExistsWithRetries(OstCheckFileExists, Path, RetryMode, Retries);
}

bool TLxFovIOManager::CreateLocalFolders(bool WriteRefer, int Env)
{
    // False is also the answer when the data-location file is already current and there is nothing
    // to do, so it does not by itself mean a failure.
    if (!IsDataVersionSupported(Env) || IsReferFileCurrent())
        return false;
    OstForceDirectories(KesGetCommonAppDataFolder() + QStringLiteral("PELTRON"), false, 0);
    const QString root = Root();
    // Parents stand before their children, and the empty entry is the data root itself.
    static const char* const folders[] = {
        "",          "temp/",        "temp/requpddb/", "logs/",           "download/",     "download/temp/",
        "impexptmp/", "printmp/",    "update/",        "database/",       "syncconf/",     "syncconf/connect/",
        "syncconf/backup/", "taskdata/", "taskdata/related/", "users/", "users/regepub/", "users/readcmd/",
    };
    for (const char* folder : folders)
        OstForceDirectories(root + QString::fromLatin1(folder), true, 0);
    bool result = true;
    // Written only when no data-location file has been loaded, so existing settings are not
    // overwritten, and read back at once. The result reflects this save alone; a folder that could
    // not be made does not change it.
    if (WriteRefer && !FReferFile->GetLoaded()) {
        result = SaveReferFile(Env);
        if (result)
            LoadReferFile(Env);
    }
    CreateLocalTree(WriteRefer, QString(), Env);
    return result;
}

void TLxFovIOManager::CreateSyncFolders(int Env)
{
    if (!IsDataVersionSupported(Env))
        return;
    // These folders lie under the local data root and are the same for each Env; the second group
    // depends on Env.
    for (const QString& folder : {GetSyncConfFolder(), GetConnectFolder(), GetBackupFolder(), GetTaskDataFolder(),
                                  GetRelatedFolder()})
        OstForceDirectories(folder, true, 0);
    for (const QString& folder :
         {GetSyncDataFolder(QString(), Env), GetSyncDevicesFolder(QString(), Env), GetSyncFindsFolder(QString(), Env),
          GetSyncBookmarkFolder(QString(), Env), GetSyncChecklistFolder(QString(), Env),
          GetSyncMemoFolder(QString(), Env), GetSyncFuzzyFolder(QString(), Env)})
        OstForceDirectories(folder, true, 0);
}

// ---------------------------------------------------------------------------------------
// The private temporary work folder and identities

QString KesGetTempWorkFolder()
{
    // The base is worked out before cacheLock is taken, because KesGetDataRootFolder takes that
    // same lock and it is not re-entrant.
    QString base = OstGetTempFolder();
    if (base.isEmpty())
        base = KesGetDataRootFolder() + QStringLiteral("temp/");
    const QString folder = base + QStringLiteral("folview/");
    std::lock_guard<std::mutex> guard(cacheLock);
    // Private copies of shared files pass through here: only their user may look in.
    if (!tempFolderDone || !QFileInfo(folder).isDir()) {
        // The flag makes sure the folder is made private once per process even if it already
        // exists; the folder test repeats this when it has been removed in the meantime.
        tempFolderDone = true;
        win::EnsurePrivateFolder(OstExcludeTrailingBackslash(folder));
    }
    return folder;
}

QString KesRemoveControlChars(const QString& Text)
{
    // Drops the codes below 0x20, such as tab and line breaks; the space and everything above it
    // stay.
    QString out;
    out.reserve(Text.size());
    for (QChar c : Text)
        if (c.unicode() >= 0x20)
            out += c;
    return out;
}

QString KesTextToHexDigits(const QString& Text, int MaxDigits)
{
    // Each character above the space gives its code minus 33 in hexadecimal, without padding:
    // "A!z" gives 20, 0 and 59, so "20059". As the digits per character vary, the text cannot be
    // turned back. A limit keeps the last digits, and a negative MaxDigits means no limit.
    QString out;
    for (QChar c : Text)
        if (c.unicode() > 0x20)
            out += QString::number(c.unicode() - 33, 16).toUpper();
    if (MaxDigits >= 0 && out.size() > MaxDigits)
        out = out.right(MaxDigits);
    return out;
}

QString TLxFovIOManager::GetHostName()
{
    std::lock_guard<std::mutex> guard(cacheLock);
    if (!hostNameDone) {
        cachedHostName = KesRemoveControlChars(OstGetComputerName());
        hostNameDone = true;
    }
    return cachedHostName;
}

QString TLxFovIOManager::GetUserName()
{
    std::lock_guard<std::mutex> guard(cacheLock);
    if (!userNameDone) {
        cachedUserName = KesRemoveControlChars(OstGetUserName(false));
        userNameDone = true;
    }
    return cachedUserName;
}

QString TLxFovIOManager::NewUniqueId(const QString& Prefix)
{
    // Without a UUID the id is put together from up to 64 digits of the host name, the local time
    // to the millisecond and the current time value rounded to a whole number.
    QString id = win::CreateUuidText();
    if (id.isEmpty()) {
        id = KesTextToHexDigits(GetHostName(), 64) + u'-' + LocalStamp("unique") + u'-'
            + QString::number(qint64(std::llround(win::Now())));
    }
    if (!Prefix.isEmpty())
        id = Prefix + u'-' + id;
    // Done last, so that characters not allowed in file names are removed from the caller's prefix
    // too.
    return OstRemoveInvalidFileNameChars(id, false);
}

QString KesNewFileId()
{
    // The time stands in front, so a list of such names sorts by the local time they were made.
    return LocalStamp("fileid") + u'_' + TLxFovIOManager::NewUniqueId(QString());
}

QString TLxFovIOManager::GetUnixTimeHex()
{
    return QString::number(OstLocalToUnixTime(win::Now()), 16).toUpper();
}

// ---------------------------------------------------------------------------------------
// Publishing a file

bool KesPublishFile(const QString& Source, const QString& Dest, bool Replace, win::BYTE RetryMode, int BusyTimeoutMs)
{
    // Publishes by renaming, so readers do not see a half-written file under the final name. With
    // Replace false an existing Dest is a final False: it is neither waited for nor put to the
    // retry manager, which lets a caller use the rename to claim a name.
    try {
        const QString from = OstAddLongPathPrefix(Source, false);
        const QString to = OstAddLongPathPrefix(Dest, false);
        // A steady clock, so that setting the system time neither cuts the wait short nor prolongs
        // it. A negative BusyTimeoutMs counts as 0, which means no waiting.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, BusyTimeoutMs));
        for (;;) {
            // Cleared before each attempt, so that an error code left from an earlier call is not
            // taken for this one; a failure that still reports 0 ends the loop below.
            win::SetLastError(0);
            if (win::MoveFileEx(from, to, Replace ? win::MOVEFILE_REPLACE_EXISTING : 0))
                return true;
            const win::DWORD error = win::GetLastError();
            if (!Replace && (error == win::ERROR_ALREADY_EXISTS || error == win::ERROR_FILE_EXISTS))
                return false;
            // A reader that holds the file open for a moment blocks the swap; wait for it.
            if (Replace && IsBusyError(error) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            // Reached for errors that are not a busy target, or once the deadline has passed.
            // RetryMode 0 gives up here; otherwise the retry manager decides, and each miarrRERTY
            // buys one more attempt, as the deadline is not renewed.
            if (RetryMode == 0 || error == 0
                || OstGetIOAccessRetryManager()->Query(RetryMode, miarcFILERENAME, error, Source, Dest) != miarrRERTY)
                return false;
        }
    } catch (...) {
        // Callers see any exception as a plain False.
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// The data-location file

bool TLxFovIOManager::LoadReferFile(int Env)
{
    const bool result = FReferFile->LoadFromFile(FReferFileName);
    // Runs even when the load failed, and its own outcome is not reported: the result speaks for
    // the data-location file alone.
    UpdateOwnerFiles(Env);
    return result;
}

bool TLxFovIOManager::IsReferFileChanged() const
{
    bool exists = false;
    win::DWORD attributes = 0;
    std::int64_t size = 0;
    win::TDateTime time = 0;
    // If the file cannot be queried it counts as unchanged, so a passing access error does not
    // trigger a reload.
    if (OstGetFileInfoTime(FReferFileName, exists, attributes, size, time, 0) != 0)
        return false;
    if (!exists)
        // Gone since it was read: that is a change too; never read and still missing is not.
        return FReferFile->GetSize() >= 0;
    // Any difference counts, also an earlier time, so a restored older file is noticed.
    return size != FReferFile->GetSize() || time != FReferFile->GetTime();
}

bool TLxFovIOManager::SaveReferFile(int Env)
{
    const bool result = FReferFile->SaveToFile(FReferFileName);
    UpdateOwnerFiles(Env);
    return result;
}

// Unlike SaveReferFile this leaves the owner files alone, which may otherwise be reloaded and
// rewritten.
bool TLxFovIOManager::WriteReferFile()
{
    return FReferFile->SaveToFile(FReferFileName);
}

bool TLxFovIOManager::IsReferFileCurrent() const
{
    // Stricter than IsDataVersionSupported: a loaded file of version 0 can be supported but is not
    // current.
    return OstFileExists(FReferFileName, 1) && FReferFile->GetLoaded() && FReferFile->GetVer() == 1;
}

bool TLxFovIOManager::IsDataVersionSupported(int Env)
{
    // Without a loaded data-location file there is nothing to contradict this program, so a first
    // start may go on and create its folders.
    if (!OstFileExists(FReferFileName, 0) || !FReferFile->GetLoaded())
        return true;
    if (FReferFile->GetVer() >= 2)
        return false;
    // This loads the owner file of Env into FLocalOwner, or empties it on failure, so the check
    // changes shared state. A missing or unreadable owner file does not make the data unsupported.
    if (LoadLocalOwnerFile(Env))
        return FLocalOwner->IsSupportedVersion();
    return true;
}

// ---------------------------------------------------------------------------------------
// The owner files

QString TLxFovIOManager::GetLocalOwnerFileName(int Env) const
{
    return GetDataShareDatabaseFolder(QString(), Env) + QStringLiteral("folowner.xml");
}

bool TLxFovIOManager::LoadLocalOwnerFile(int Env)
{
    // One object serves all environments and holds the one loaded last. It is emptied on failure
    // so that the data of another Env is not taken for this one.
    if (FLocalOwner->Load(GetLocalOwnerFileName(Env), 3) && FLocalOwner->GetLoaded()
        && FLocalOwner->GetLastError() == 0)
        return true;
    FLocalOwner->Clear();
    return false;
}

bool TLxFovIOManager::SaveLocalOwnerFile(int Env)
{
    // The local file carries the bare PC id, whereas QueryWriteOtherNetworkOwnerFile puts the
    // share's folder in front of it.
    FLocalOwner->Guid = GetPCId();
    return FLocalOwner->SaveToFile(GetLocalOwnerFileName(Env), false, 3);
}

QString TLxFovIOManager::GetSharedOwnerFileName(const QString& PathOverride, int Env) const
{
    const QString folder = GetSharedDatabaseFolder(PathOverride, Env);
    // An empty name means that there is no shared folder; LoadSharedOwnerFile then clears its
    // object and answers False.
    return folder.isEmpty() ? QString() : folder + QStringLiteral("folowner.xml");
}

bool TLxFovIOManager::LoadSharedOwnerFile(const QString& PathOverride, int Env)
{
    const QString name = GetSharedOwnerFileName(PathOverride, Env);
    if (!name.isEmpty() && FSharedOwner->Load(name, 3) && FSharedOwner->GetLoaded()
        && FSharedOwner->GetLastError() == 0)
        return true;
    FSharedOwner->Clear();
    return false;
}

bool TLxFovIOManager::UpdateOwnerFiles(int Env)
{
    if (!IsDataVersionSupported(Env))
        return false;
    // A missing local owner file is created here. If it can be neither read nor written, both
    // objects are emptied, so that no later comparison uses old contents.
    if (!LoadLocalOwnerFile(Env) && !SaveLocalOwnerFile(Env)) {
        FLocalOwner->Clear();
        FSharedOwner->Clear();
        return false;
    }
    // CanShared records whether the local and the shared folder have the same owner. If the share
    // cannot be read, same is false: a local file that said true is then rewritten with false.
    const bool same = LoadSharedOwnerFile(QString(), Env) && FLocalOwner->IsSameOwner(FSharedOwner.get());
    // Writes only on a change, because this runs after each load and save of the data-location
    // file.
    if (same != FLocalOwner->CanShared) {
        FLocalOwner->CanShared = same;
        FLocalOwner->NewMaking = false;
        const bool written = SaveLocalOwnerFile(Env);
        // Both are read again so that the objects hold what is on disk, whether or not the save
        // succeeded.
        LoadLocalOwnerFile(Env);
        LoadSharedOwnerFile(QString(), Env);
        return written;
    }
    return true;
}

TLxFolOwnerFlags TLxFovIOManager::QueryShareOwnerStateEx(const QString& FileName, QString& Host, QString& User)
{
    // Uses an object of its own, so FSharedOwner keeps its contents.
    TLxFolOwnerFile scratch(this);
    TLxFolOwnerFlags flags = scratch.LoadFromFile(OstAddLongPathPrefix(FileName, false), 3);
    // The ownership bit is cleared and decided anew against the loaded local owner file. Without a
    // loaded local file it stays off.
    flags &= TLxFolOwnerFlags(~lofsOWNEDBYTHISPC);
    if (FLocalOwner->GetLoaded() && FLocalOwner->IsSameOwner(&scratch))
        flags |= lofsOWNEDBYTHISPC;
    Host = scratch.Host;
    User = scratch.User;
    return flags;
}

TLxFolOwnerFlags TLxFovIOManager::QueryShareOwnerState(const QString& FileName)
{
    QString host;
    QString user;
    return QueryShareOwnerStateEx(FileName, host, user);
}

bool TLxFovIOManager::DeleteShareOwnerFile(const QString& FileName, bool Force)
{
    TLxFolOwnerFile scratch(this);
    const TLxFolOwnerFlags flags = scratch.LoadFromFile(FileName, 3);
    // Force waives the version test alone: a file that cannot be read or was made by another PC is
    // refused in either case.
    if (!(flags & lofsLOADED) || !(flags & lofsCREATEDBYTHISPC) || (!Force && !(flags & lofsSUPPORTED)))
        return false;
    return OstDeleteFile(FileName, 0);
}

// True means that the file is known to hold this PC's entry with the wanted flags, either because
// it already did or because it was written and then read back. Other cases answer False.
bool TLxFovIOManager::QueryWriteOtherNetworkOwnerFile(const QString& FileName, const QString& SharePath,
                                                      bool CanShared, bool NewMaking, bool CreateOnly)
{
    if (FileName.isEmpty() || SharePath.trimmed().isEmpty())
        return false;
    // Kept apart from exists, because a failed query must not pass for a missing file: after four
    // unanswered checks the call gives up without writing.
    bool answered = false;
    bool exists = false;
    for (int i = 0; i < 4; ++i) {
        if (OstCheckFileExists(FileName, exists, 0) == 0) {
            answered = true;
            break;
        }
        if (i < 3)
            OstRandomDelay(100, 100);
    }
    if (!answered || (exists && CreateOnly))
        return false;

    // The share's folder is part of the id, so an entry this PC wrote for another share does not
    // match.
    const QString owner = KesNormalizeFolder(SharePath) + GetPCId();
    TLxFolOwnerFile scratch(this);
    const TLxFolOwnerFlags flags = scratch.LoadFromFile(FileName, 3);
    if (flags & lofsEXISTS) {
        // Only a file of this PC for this share is confirmed or rewritten; a file that
        // cannot be read is not replaced either.
        if (!(flags & lofsLOADED) || !scratch.IsSupportedVersion() || !scratch.IsCreatedByThisPC()
            || !win::EqualIgnoreCase(scratch.Guid, owner))
            return false;
        // A file with the same owner as the local data belongs to the share already in use and is
        // left alone.
        if (LoadLocalOwnerFile(0) && FLocalOwner->IsSameOwner(&scratch))
            return false;
        // Already as wanted: no write and no confirmation delay.
        if (scratch.CanShared == CanShared && scratch.NewMaking == NewMaking)
            return true;
    } else if (flags & lofsINFOFAILED) {
        // It could not be found out whether the file exists, so it is not treated as absent.
        return false;
    }

    scratch.Guid = owner;
    scratch.CanShared = CanShared;
    scratch.NewMaking = NewMaking;
    if (!scratch.SaveToFile(FileName, CreateOnly, 3))
        return false;
    // Gives another PC that writes the same file at the same moment time to finish; the later
    // writer then shows in the check below.
    OstDelayMilliseconds(ConfirmDelayMs);
    // Emptied first, so that a failed read cannot pass the test with the values just set.
    scratch.Clear();
    scratch.LoadFromFile(FileName, 3);
    return scratch.GetLoaded() && scratch.IsCreatedByThisPC() && win::EqualIgnoreCase(scratch.Guid, owner)
        && scratch.CanShared == CanShared && scratch.NewMaking == NewMaking;
}
