#pragma once

// The IO manager: the one object through which every program finds the folders and
// files of its data. One per process (KesGetIOManager), made on first use; it reads the
// data-location file and the owner files when it is made.
//
// The data root is "<common application data>PELTRON/Folvane Viewer/". The common
// application data folder is the machine hive's value "Common AppData" of
// "SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders" (the installer or
// a test sets it); without it, the platform's common data folder (relocated by
// FOLVANE_ROOT).
//
// Data lives in data trees "Folvane Database" (see the tree getters): the local tree on
// this PC and, for an environment that shares data, the shared tree below its share
// path (any absolute folder, normally a mounted network share). A drive root is the
// mount point of the file system that holds a path.
//
// Folder results end with '/'. Env is the environment index of the data-location file
// (0 current, 1 new, 2 old; only its low 7 bits count).
//
// Names that come from packages or from files of other PCs (manual file names, data
// file names) are refused, and logged, when they hold a path delimiter, a control
// character or a character invalid in file names, or are "." or "..": the getters then
// answer an empty text.

#include "kesLxBase.h"
#include "kesLxFolOwnerFile.h"
#include "kesLxFolReferFile.h"

#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>

class TLxDBSerialize;
class TLxFovAsyncTaskCommandCollection;
class TLxFovIOManager;
class TLxFovExclusionControl;

// The process's manager, made (and the data-location file read) on first use; null
// after the unit has shut down.
TLxFovIOManager* KesGetIOManager();
// Frees the manager and forgets the cached folder, host, user and user path code, so
// that the next KesGetIOManager starts afresh (after FOLVANE_ROOT or the names changed).
void KesResetIOManager();
// The end of the unit: frees the manager; KesGetIOManager then answers null.
void KesShutdownIOManager();

// ---- Data root and folders of the process ----

QString KesGetCommonAppDataFolder();
// The same, read afresh and not cached (for the program log before the manager exists).
QString KesReadCommonAppDataFolder();
QString KesGetDataRootFolder();
// "<user's temporary folder>folview/", private to the user (0700): private copies of
// files that live on shares.
QString KesGetTempWorkFolder();

// Creates every missing folder of Path; folders made get the default access when
// GrantAccess is set, except the maker folder "<common application data>PELTRON",
// which never gets extra access.
bool KesForceDataFolder(const QString& Path, bool GrantAccess, win::BYTE RetryMode);
// Result := FileName, after making sure its folder exists (FolderOnly has no effect).
void KesPrepareFilePath(const QString& FileName, bool FolderOnly, win::BYTE RetryMode, QString& Result);
// Up to 4 tries, 100 to 199 ms apart, without prompting; then one with RetryMode when
// that is not 0. Whether the folder of FileName exists.
bool KesForceFileFolder(const QString& FileName, bool FolderOnly, win::BYTE RetryMode);

// Puts Source in place under the name Dest by one rename. With Replace an existing
// Dest is swapped at once (readers find the old or the new file, never none), and a
// Dest that a reader holds open is tried again every 10 ms for up to BusyTimeoutMs;
// without Replace only a missing Dest is taken (of several racing for one name exactly
// one wins). Other failures ask the retry manager when RetryMode is set.
bool KesPublishFile(const QString& Source, const QString& Dest, bool Replace, win::BYTE RetryMode,
                    int BusyTimeoutMs = 5000);

// "yyyymmdd_hhnnss.zzz_<unique id>": the "fid" of the suite's XML data files.
QString KesNewFileId();
// For every character above U+0020 the hexadecimal digits of its code minus 33, without
// leading zeros; only the last MaxDigits characters of the result stay.
QString KesTextToHexDigits(const QString& Text, int MaxDigits);
// Text without characters below U+0020.
QString KesRemoveControlChars(const QString& Text);
// Text with every character below U+0020 written as "\xNN" (lower-case hexadecimal):
// what a log line shows of a text from outside, so that the text cannot start a line.
QString KesEscapeControlChars(const QString& Text);

// ---- Tree roots and path forms ----

// The mount point that holds Path, ending in '/'; empty for a blank Path.
QString KesGetDriveRoot(const QString& Path);
// Path trimmed with a trailing '/'; empty when blank.
QString KesNormalizeFolder(const QString& Path);
// "<SharePath>/Folvane Database/"; empty for a blank SharePath.
QString KesMakeSharedDatabaseFolder(const QString& SharePath);
// The local tree's parent for a drive: "<data root>Folvane DataShare/" on the data
// root's drive, else "<drive root>Folvane DataShare/"; empty for a blank Drive.
QString KesGetDataShareFolderOfDrive(const QString& Drive);

// A single file name that may be joined to a folder: not empty, not "." or "..", and
// without a path delimiter, a control character or any of : * ? " < > |.
bool KesIsSafeFileName(const QString& Name);
// KesIsSafeFileName; a refused name is written to the program log with What.
bool KesCheckSafeFileName(const QString& Name, const QString& What);

// The longest manual key: a model and a version of 64 characters each, joined.
constexpr int KES_MAX_MANUAL_KEY = 129;
// A manual key as the converter installs it and the page server takes it from a request:
// it names the manual's folder, files and archive entries (a safe file name without "..")
// and goes back to the browser in a cookie (no ';'); at most KES_MAX_MANUAL_KEY characters.
bool KesIsSafeManualName(const QString& Key);

// The text up to its first '_' (all of it when it has none).
QString KesTextBeforeUnderscore(const QString& Text);
// Deletes FileName (unless KeepFile) and the files "<base>_*<ext>" of its folder, where
// base is its name up to the first '_'. Counts the variants deleted; -1 for a name that
// cannot make a safe mask.
int KesDeleteFileVariants(const QString& FileName, bool KeepFile, win::BYTE RetryMode);

// Whether the share that the data of method Mode uses in Env answers (its folder, or
// without FolderOnly its owner file); True when that data is not shared. Tries 4 times
// without prompting, then once with a prompt.
bool KesCheckSharedFolderAccess(int Mode, int Env, bool FolderOnly);
// The same for the environment (0, else 1) whose share Path lies in; True for others.
bool KesCheckSharedPathAccess(int Mode, const QString& Path, bool FolderOnly);

// ---- Data operations ----

// Publishes Source under Dest through the twin Dest + Suffix: with CreateOnly neither is
// replaced, so of several PCs publishing at once only the one that made the twin copies
// to Dest; otherwise both are replaced. The twin is deleted again. Whether Dest was
// written.
bool KesCopyFileViaTwin(const QString& Source, const QString& Dest, const QString& Suffix, bool CreateOnly);
// Deletes FileName + Suffix (when Suffix is given), then FileName: the second result.
bool KesDeleteFileAndTwin(const QString& FileName, const QString& Suffix);
// Whether Folder or a folder below it holds "bookmark.xml", "chklist.xml", "memo.xml",
// "fuzzy.xml" or "0009.xml" (ignoring case).
bool KesContainsOldUserData(const QString& Folder);

// Text as the whole of an exchange or marker file (UTF-8 with byte-order mark): written
// exclusively under a private name beside FileName and put in its place by one rename,
// so nothing is ever written through whatever stands under the name.
bool KesWriteExchangeText(const QString& FileName, const QString& Text, win::BYTE RetryMode);

class TLxFovIOManager {
public:
    // Reference file and owner files cleared; with LoadNow the data-location file is
    // read at once.
    explicit TLxFovIOManager(bool LoadNow = false);
    ~TLxFovIOManager();
    TLxFovIOManager(const TLxFovIOManager&) = delete;
    TLxFovIOManager& operator=(const TLxFovIOManager&) = delete;

    // Clears the reference file and both owner files.
    void Clear();

    bool GetAlive() const { return FAlive; }
    // The drive root of the data root.
    const QString& GetDataDrive() const { return FDataDrive; }
    TLxFolReferFile* GetReferFile() const { return FReferFile.get(); }
    TLxFolOwnerFile* GetLocalOwnerFile() const { return FLocalOwner.get(); }
    TLxFolOwnerFile* GetSharedOwnerFile() const { return FSharedOwner.get(); }
    // Environment Env; a cleared stand-in (nothing shared) for an index outside 0..2.
    TLxFolReferParam* GetParam(int Env) const;
    // This PC's id: the "selfpc" guid of the data-location file.
    const QString& GetPCId() const;
    // The process's side of the shared folder's marker protocol, made on first use and
    // freed with the manager.
    TLxFovExclusionControl* GetExclusionControl();

    // ---- Data root ----

    QString GetDataRootFolder() const;
    QString GetReferFileName() const;
    QString GetConvertUpdateFileName() const;
    QString GetLogsFolder() const;
    QString GetUpdateLogFileName(bool InUpdateFolder) const;
    QString GetConverterLogFileName(bool ErrorLog) const;
    QString GetDatabaseServerLogFileName(bool ExtUpdate) const;
    QString GetDataServerLogFileName() const;
    QString GetSyncDataLogFileName() const;
    QString GetVersionConvertLogFileName() const;
    QString GetIncDocsLogFileName() const;
    QString GetChangeDriveLogFileName() const;
    QString GetChangeShareLogFileName() const;
    QString GetPrintServiceLogFileName() const;
    QString GetImportExportLogFileName() const;
    QString GetDownloadServiceLogFileName() const;
    QString GetTempFolder() const;
    QString GetIncDocsFileName() const;
    QString GetUpdProcFileName() const;
    QString GetRequestUpdateDBFolder() const;
    QString GetDownloadFolder() const;
    QString GetDownloadTempFolder() const;
    QString GetImpExpTempFolder() const;
    QString GetPrintTempFolder() const;
    QString GetUpdateFolder() const;
    QString GetDataRootDatabaseFolder() const;
    QString GetSyncConfFolder() const;
    QString GetConnectFolder() const;
    QString GetBackupFolder() const;
    QString GetCanShareFileName() const;
    QString GetTaskDataFolder() const;
    QString GetRelatedFolder() const;
    QString GetUsersFolder() const;
    QString GetRegEpubFolder() const;
    QString GetReadCmdFolder() const;
    // "<root>users/<user path code>/".
    QString GetUserFolder() const;
    // The user folder + the main language as 4 hexadecimal digits ("FFFF" in
    // two-language mode, "F009" for every custom language) + "/".
    QString GetUserLanguageFolder(const TLxLanguageSelection& Selection) const;
    // Env shares data and "<root>syncconf/canshare.dat" exists.
    bool IsCanShareMarkerPresent(int Env) const;

    // The name of this user's folder below "<root>users/": the HKCU values "UserPathCode"
    // or "UserPath" of "Software\HARVENKO\Folvane Viewer", else a new code "yyyymmdd<n>"
    // (the first free one), written back with its folder. Kept for the process.
    static QString GetUserPathCode();

    // Existence asked up to Retries + 1 times while the answer is an error.
    bool DirectoryExists(const QString& Path, win::BYTE RetryMode, int Retries) const;
    bool FileExists(const QString& Path, win::BYTE RetryMode, int Retries) const;

    // First-time creation of the data root, its folders and the local tree; with
    // WriteRefer also the data-location file when none was read. False when the data
    // version is not supported or the layout is current already.
    bool CreateLocalFolders(bool WriteRefer, int Env);
    void CreateSyncFolders(int Env);

    // ---- Identity ----

    // Computer and user name without control characters; kept for the process.
    static QString GetHostName();
    static QString GetUserName();
    // A new UUID text ("<Prefix>-<uuid>" with a prefix), without characters invalid in
    // file names.
    static QString NewUniqueId(const QString& Prefix);
    // Now as Unix seconds in upper-case hexadecimal.
    static QString GetUnixTimeHex();

    // ---- Local tree <L> = GetDataShareDatabaseFolder ----

    QString GetDataShareFolder(const QString& DriveOverride = QString(), int Env = 0) const;
    QString GetDataShareDatabaseFolder(const QString& DriveOverride = QString(), int Env = 0) const;
    QString GetDataShareUsersFolder(const QString& DriveOverride = QString(), int Env = 0) const;
    QString GetDataShareUserFolder(const QString& DriveOverride = QString(), int Env = 0) const;
    QString GetDataShareBookmarkFolder(const QString& DriveOverride = QString(), int Env = 0) const;
    QString GetDataShareChecklistFolder(const QString& DriveOverride = QString(), int Env = 0) const;
    QString GetDataShareMemoFolder(const QString& DriveOverride = QString(), int Env = 0) const;
    QString GetDataShareFuzzyFolder(const QString& DriveOverride = QString(), int Env = 0) const;
    QString GetDataShareDbFolder(const QString& DriveOverride = QString(), int Env = 0) const;
    QString GetDataShareManualsFolder(const QString& DriveOverride = QString(), int Env = 0) const;
    QString GetDataShareDevicesFolder(const QString& DriveOverride = QString(), int Env = 0) const;
    QString GetDataShareFindsFolder(const QString& DriveOverride = QString(), int Env = 0) const;
    QString GetDataSharePdfFolder(const QString& DriveOverride = QString(), int Env = 0) const;
    QString GetSyncDataFolder(const QString& DriveOverride = QString(), int Env = 0) const;
    QString GetSyncDevicesFolder(const QString& DriveOverride = QString(), int Env = 0) const;
    QString GetSyncFindsFolder(const QString& DriveOverride = QString(), int Env = 0) const;
    QString GetSyncBookmarkFolder(const QString& DriveOverride = QString(), int Env = 0) const;
    QString GetSyncChecklistFolder(const QString& DriveOverride = QString(), int Env = 0) const;
    QString GetSyncMemoFolder(const QString& DriveOverride = QString(), int Env = 0) const;
    QString GetSyncFuzzyFolder(const QString& DriveOverride = QString(), int Env = 0) const;

    // ---- Shared tree <S>; empty when Env shares nothing and no PathOverride is given ----

    QString GetSharedDatabaseFolder(const QString& PathOverride = QString(), int Env = 0) const;
    QString GetSharedUsersFolder(const QString& PathOverride = QString(), int Env = 0) const;
    QString GetSharedCommonFolder(const QString& PathOverride = QString(), int Env = 0) const;
    QString GetSharedBookmarkFolder(const QString& PathOverride = QString(), int Env = 0) const;
    QString GetSharedChecklistFolder(const QString& PathOverride = QString(), int Env = 0) const;
    QString GetSharedMemoFolder(const QString& PathOverride = QString(), int Env = 0) const;
    QString GetSharedFuzzyFolder(const QString& PathOverride = QString(), int Env = 0) const;
    QString GetSharedDbFolder(const QString& PathOverride = QString(), int Env = 0) const;
    QString GetSharedManualsFolder(const QString& PathOverride = QString(), int Env = 0) const;
    QString GetSharedDevicesFolder(const QString& PathOverride = QString(), int Env = 0) const;
    QString GetSharedFindsFolder(const QString& PathOverride = QString(), int Env = 0) const;
    QString GetSharedPdfFolder(const QString& PathOverride = QString(), int Env = 0) const;
    QString GetSharedExCtrlFolder(const QString& PathOverride = QString(), int Env = 0) const;
    QString GetSharedConnectFolder(const QString& PathOverride = QString(), int Env = 0) const;
    QString GetSharedPhantomFolder(const QString& PathOverride = QString(), int Env = 0) const;

    // ---- Folders and files of a data kind ----
    // Related: the staging folder "<root>taskdata/related/"; UseShared: the share itself
    // rather than the local copy.

    // Kind 1 manuals, 2 devices, 3 finds, 4 pdf, anything else the index folder.
    QString GetDatabaseFolder(bool Related, int Kind, bool UseShared, int Env = 0) const;
    QString GetIndexDatabaseFileName(bool UseShared, int Env = 0) const;
    QString GetBookmarkFolder(bool Related, bool ForFile, bool UseShared, int Env = 0) const;
    QString GetChecklistFolder(bool Related, bool ForFile, bool UseShared, int Env = 0) const;
    QString GetMemoFolder(bool Related, bool ForFile, bool UseShared, int Env = 0) const;
    QString GetFuzzyFolder(bool UseShared, int Env = 0) const;
    QString GetBookmarkFileName(bool UseShared, int Env = 0) const;
    QString GetChecklistFileName(bool UseShared, int Env = 0) const;
    QString GetMemoFileName(bool UseShared, int Env = 0) const;
    // The fuzzy folder + the selection's main language (the first one in two-language
    // mode) as 4 hexadecimal digits + ".xml".
    QString GetFuzzyFileName(const TLxLanguageSelection& Selection, bool UseShared, int Env = 0) const;
    // A check list or memo data file by name: where the shared kind's file is found
    // (staging folder, local copy, share, phantom copy). Empty for a refused Name.
    QString GetChecklistDataFileName(const QString& Name, bool NoFallback, int Env = 0) const;
    QString GetMemoDataFileName(const QString& Name, bool NoFallback, int Env = 0) const;
    // "<KEY>/<FileName>" with KEY the first 6 characters of the name's model part,
    // upper-cased ("ETC" when blank). Empty for a refused FileName.
    static QString GetManualSubPath(const QString& FileName);

    // ---- Shared files ----

    bool IsInSharedFolder(const QString& Path, int Env = 0) const;
    // A shared file that is missing is looked for in the staging folder, (with
    // TryParentFolder) in its folder's name there, and among the phantom copies.
    QString ResolveSharedFile(const QString& Path, bool TryParentFolder, int Env = 0) const;
    // Deletes Path, first copying a shared file to the phantom folder (stamped with the
    // time of deletion) so that other PCs can still read it for a while. Whether the
    // phantom copy was made; a shared file that is gone already is left alone (False).
    bool DeleteSharedFile(const QString& Path, bool WithVariants, int Env = 0) const;
    // DeleteSharedFile for every file of Folder with one of the ';'-separated
    // Extensions (".xml;.dat") and, when given, the name prefix. The count; -1 for a
    // missing folder or empty arguments.
    int DeleteSharedFiles(const QString& Folder, const QString& Prefix, const QString& Extensions,
                          int Env = 0) const;

    // ---- Tree creation (default access) ----

    void CreateLocalTree(bool UpdateOwner, const QString& DriveOverride = QString(), int Env = 0);
    // Whether "<S>database/" exists afterwards.
    bool CreateSharedFolders(const QString& PathOverride = QString(), int Env = 0);
    // Each folder of the shared tree only when empty.
    void RemoveSharedFolders(const QString& PathOverride = QString(), int Env = 0) const;
    // True when FileName exists or an empty document of the kind (checklist, bookmark,
    // memo) was written; False for kind 0 and others.
    bool CreateXmlStub(int Kind, const QString& FileName) const;

    // ---- The data-location file ----

    // Reads "<root>folrefer.xml", then brings the owner files up to date.
    bool LoadReferFile(int Env);
    // The file can be examined and its size or last-write time is not what the last
    // read recorded.
    bool IsReferFileChanged() const;
    // Writes it, then brings the owner files up to date; the result of the write.
    bool SaveReferFile(int Env);
    // Writes it and nothing else: a request for the data-share service to act on, made
    // without touching this PC's owner files.
    bool WriteReferFile();
    // The file exists, was read, and its ver is exactly 1.
    bool IsReferFileCurrent() const;
    // False for a data-location file or local owner file of a newer version.
    bool IsDataVersionSupported(int Env);

    // ---- The owner files ----

    QString GetLocalOwnerFileName(int Env) const;
    bool LoadLocalOwnerFile(int Env);
    // Writes the local owner object with this PC's id as owner.
    bool SaveLocalOwnerFile(int Env);
    QString GetSharedOwnerFileName(const QString& PathOverride, int Env) const;
    bool LoadSharedOwnerFile(const QString& PathOverride, int Env);
    // Makes the local owner file when needed and records in its "canshared" whether the
    // shared tree's owner file is the same write as the local one.
    bool UpdateOwnerFiles(int Env);
    // The flags of FileName's owner file, with lofsOWNEDBYTHISPC meaning "the same write
    // as this PC's local owner file"; Host and User of the file.
    TLxFolOwnerFlags QueryShareOwnerStateEx(const QString& FileName, QString& Host, QString& User);
    TLxFolOwnerFlags QueryShareOwnerState(const QString& FileName);
    // Deletes FileName only when it is a valid owner file created by this PC and, unless
    // Force, of a supported version.
    bool DeleteShareOwnerFile(const QString& FileName, bool Force);
    // Writes (or confirms) the owner file of a share for this PC, with the owner id
    // "<SharePath>/<PC id>"; with CreateOnly only when none exists. True when the file
    // read back afterwards is this PC's with the requested flags.
    bool QueryWriteOtherNetworkOwnerFile(const QString& FileName, const QString& SharePath, bool CanShared,
                                         bool NewMaking, bool CreateOnly);

    // The pause before an owner file just written is read back.
    int ConfirmDelayMs = 200;

    // ---- Database access markers and task commands (made on first use) ----

    TLxDBSerialize* GetDBSerialize();
    // Kind 0..3; null for other kinds.
    TLxFovAsyncTaskCommandCollection* GetAsyncTaskCommands(int Kind);

    // ---- Data operations ----
    // Steps on data that may lie on a share are tried 4 times, 100 to 199 ms apart,
    // before one try with the caller's RetryMode (when that is not 0).

    // Copies Source over Dest under a private name beside Dest that then replaces Dest in
    // one rename, so readers find the old or the new file, never a part or none (a
    // read-only Dest loses that mark first); a Dest that cannot be replaced so is moved
    // aside to "<Dest>.b<n>$$<thread>" and put back when the copy cannot take its place. A missing Source (looked for once more after
    // a pause) deletes Dest. NoChange (with Report): equal contents, or an empty
    // document appearing or going.
    bool CopyFileSafely(const QString& Source, const QString& Dest, win::BYTE RetryMode, bool& NoChange,
                        bool Report);
    bool SafeCopyFile(const QString& Source, const QString& Dest, win::BYTE RetryMode);
    bool SafeCopyFileReport(const QString& Source, const QString& Dest, win::BYTE RetryMode, bool& NoChange);
    // False when either file's information cannot be read; Same: both exist with equal
    // sizes and DOS times.
    bool IsSameFile(const QString& FileA, const QString& FileB, win::BYTE RetryMode, bool& Same) const;
    // The lower-cased names of the plain "*.xml" files of Folder; empty when there are
    // none. Failed: the search failed with an error other than nothing found.
    QStringList ListXmlFiles(const QString& Folder, bool& Failed, win::BYTE RetryMode) const;
    // Makes the XML files of DestFolder equal those of SourceFolder; nothing changes when
    // a listing fails.
    bool MirrorXmlFiles(const QString& SourceFolder, const QString& DestFolder, win::BYTE RetryMode);
    // Deletes the phantom copies of Env's share that are older than PhantomAgeSeconds by
    // the share's own clock (the time of a probe file written there).
    void PurgePhantomFiles(int Env);
    // Data of the older layout wait to be converted.
    bool ExistsOldVersionData(int Env);
    // "<root>taskdata/convert.upd" with the local time "yyyy-mm-dd hh:nn:ss".
    bool WriteConvertUpdateFile();
    // The convert marker's time: its last-write time (UTC, 100-ns steps). Each write
    // puts a new file in place, so this tells two markers of one second apart, which
    // the local time written inside cannot (nor when summer time ends). False when it
    // is missing or its time cannot be read.
    bool GetConvertMarkerTime(std::uint64_t& Time) const;
    // Deletes the convert marker unless it is newer than Time (a conversion that ended
    // after Time keeps it); True when it was deleted.
    bool DeleteConvertMarkerUpTo(std::uint64_t Time);
    // "<root>temp/requpddb/<NAME>.txt"; empty for a blank Name.
    QString GetRequestUpdateDBFile(const QString& Name) const;
    // Line1, CR LF, Line2 as that file, created anew and put in place whole.
    bool WriteRequestUpdateDBFile(const QString& Name, const QString& Line1, const QString& Line2);
    // The database server's side of those files: whether one waits, and the waiting
    // requests (names without ".txt", upper-cased, in the order of the folder's listing;
    // null when none waits). Only regular files of this user whose names the writer could
    // have made count: anything else in the folder was put there by someone else.
    bool HasUpdateDBRequests() const;
    std::unique_ptr<QStringList> ListUpdateDBRequests() const;
    // Hexadecimal Unix seconds (GetUnixTimeHex) as a local date-time; False, with 0, for
    // blank text or 0.
    static bool HexUnixTimeToLocal(const QString& Text, win::TDateTime& DateTime);

    // The age from which phantom copies go.
    std::int64_t PhantomAgeSeconds = 3600;

private:
    QString Root() const;

    std::unique_ptr<TLxDBSerialize> FDBSerialize;
    std::unique_ptr<TLxFovAsyncTaskCommandCollection> FAsyncTaskCommands[4];

    bool FAlive = false;
    QString FDataDrive;
    QString FReferFileName;
    std::unique_ptr<TLxFolReferFile> FReferFile;
    std::unique_ptr<TLxFolOwnerFile> FLocalOwner;
    std::unique_ptr<TLxFolOwnerFile> FSharedOwner;
    std::unique_ptr<TLxFolReferParam> FNoParam;
    std::mutex FExclusionLock;
    std::unique_ptr<TLxFovExclusionControl> FExclusionControl;
};
