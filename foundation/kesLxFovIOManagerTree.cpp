/*
 * Builds data paths by appending fixed folder names to the result of a parent getter, so a root
 * chosen once carries through to the leaves. Local getters start from a drive or the configured
 * local folder; shared getters start from a share path and give an empty string when there is
 * none. The getters for a data kind ask the environment's parameters whether it is shared, then
 * pick the local, shared, sync or related folder. ResolveSharedFile searches the fallback places
 * for a missing shared file, ending with the phantom folder that DeleteSharedFile fills. Creation
 * and removal of the trees use the same getters.
 */
#include "kesLxFovIOManager.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "OstStrUtl.h"
#include "WinFiles.h"
#include "WinTime.h"
#include "WinLocale.h"

// The data trees of the IO manager: the local tree below "Folvane DataShare", the
// shared tree below a share path, which folder a caller gets for each kind of data,
// shared files that are gone, and the creation of the trees.

namespace {

// Both names end in a slash because the getters join folders by plain concatenation: with the
// local folder D:/Data the database folder becomes D:/Data/Folvane DataShare/Folvane Database/.
const QString kDataShare = QStringLiteral("Folvane DataShare/");
const QString kDatabase = QStringLiteral("Folvane Database/");

// Control characters, path delimiters and wildcards are refused, so an accepted text stays a
// single path component and cannot act as a search mask. The empty text passes here:
// KesIsSafeFileName refuses it separately, while KesDeleteFileVariants needs it to pass for a file
// without an extension.
bool HasUnsafeChars(const QString& text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F)
            return true;
        switch (u) {
        case u'/': case u'\\': case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
            return true;
        default:
            break;
        }
    }
    // Delimiters are refused above, so ".." can only be the whole name; dots inside a
    // name ("a..b.fol") lead nowhere.
    return text == QLatin1String("..");
}


} // namespace

// ---------------------------------------------------------------------------------------
// Tree roots and names

QString KesGetDriveRoot(const QString& Path)
{
    const QString p = OstRemoveLongPathPrefix(Path).trimmed();
    if (p.isEmpty())
        return QString();
    return OstExtractPathRoot(p);
}

// Blank input stays empty instead of becoming a bare slash, which would name the root of the
// current drive; KesMakeSharedDatabaseFolder tests for that empty result. D:/Data becomes
// D:/Data/, and a path that already ends in a slash gets no second one.
QString KesNormalizeFolder(const QString& Path)
{
    const QString p = Path.trimmed();
    if (p.isEmpty())
        return QString();
    return p.endsWith(u'/') ? p : p + u'/';
}

QString KesMakeSharedDatabaseFolder(const QString& SharePath)
{
    const QString folder = KesNormalizeFolder(SharePath);
    return folder.isEmpty() ? QString() : folder + kDatabase;
}

QString KesGetDataShareFolderOfDrive(const QString& Drive)
{
    const QString root = KesGetDriveRoot(Drive);
    if (root.isEmpty())
        return QString();
    TLxFovIOManager* manager = KesGetIOManager();
    // The data drive has its tree below the folder that KesGetDataRootFolder gives, another drive
    // directly below its root. Without a manager there is no data drive to compare with, so the
    // second form is used.
    if (manager && win::EqualIgnoreCase(root, manager->GetDataDrive()))
        return KesGetDataRootFolder() + kDataShare;
    return root + kDataShare;
}

bool KesIsSafeFileName(const QString& Name)
{
    // The single dot needs its own test, as HasUnsafeChars refuses only the double one.
    return !Name.isEmpty() && Name != QLatin1String(".") && !HasUnsafeChars(Name);
}

// Stricter than KesIsSafeFileName: A..B.fol passes there but fails here, as do names with a
// semicolon or with more than KES_MAX_MANUAL_KEY characters.
bool KesIsSafeManualName(const QString& Key)
{
    return Key.size() <= KES_MAX_MANUAL_KEY && KesIsSafeFileName(Key) && !Key.contains(QLatin1String(".."))
           && !Key.contains(u';');
}

bool KesCheckSafeFileName(const QString& Name, const QString& What)
{
    if (KesIsSafeFileName(Name))
        return true;
    // What tells the reader of the log which caller refused the name. The name is escaped first,
    // so a line break inside it cannot start a log line of its own.
    KesWriteLog(What + QStringLiteral(": refused name \"") + KesEscapeControlChars(Name) + u'"');
    return false;
}

QString KesEscapeControlChars(const QString& Text)
{
    QString shown;
    shown.reserve(Text.size());
    // A line feed, for example, is shown as a backslash followed by x0a; characters from 0x20
    // upwards are kept as they are.
    for (QChar c : Text)
        shown += c.unicode() < 0x20 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0')) : QString(c);
    return shown;
}

// Cuts at the first underscore: AB12_en_2 gives AB12. Text without an underscore comes back whole,
// and text that starts with one gives an empty string.
QString KesTextBeforeUnderscore(const QString& Text)
{
    const qsizetype at = Text.indexOf(u'_');
    return at < 0 ? Text : Text.left(at);
}

// Groups manuals into folders by the start of their names: the text before the first dot, cut at
// its last hyphen, limited to six characters and put in upper case. For abc1234-05.fol the steps
// give abc1234-05, abc1234, abc123 and ABC123, so the result is ABC123/abc1234-05.fol. A refused
// name gives an empty string.
QString TLxFovIOManager::GetManualSubPath(const QString& FileName)
{
    if (!KesCheckSafeFileName(FileName, QStringLiteral("GetManualSubPath")))
        return QString();
    QString key = FileName;
    const qsizetype dot = key.indexOf(u'.');
    // A dot or hyphen at position 0 does not cut, since nothing would be left to name the folder.
    if (dot > 0)
        key.truncate(dot);
    const qsizetype hyphen = key.lastIndexOf(u'-');
    if (hyphen > 0)
        key.truncate(hyphen);
    // Trimming comes after the length limit, so a blank at the sixth place does not end up at the
    // end of the folder name, and a key of blanks alone turns empty and reaches the ETC case.
    key = key.left(6).trimmed().toUpper();
    // A prefix of dots alone would name this folder or its parent.
    if (key.isEmpty() || key == QLatin1String(".") || key == QLatin1String(".."))
        key = QStringLiteral("ETC");
    return key + u'/' + FileName;
}

// ---------------------------------------------------------------------------------------
// Local tree

QString TLxFovIOManager::GetDataShareFolder(const QString& DriveOverride, int Env) const
{
    // The cases are tried in order: a drive that IsThisPCDrive accepts uses the manager's own
    // root, another override that is not blank uses the root of its drive, whatever folder it
    // names, and otherwise the local folder configured for Env is used.
    const TLxFolReferParam* param = GetParam(Env);
    if (param->IsThisPCDrive(DriveOverride))
        return Root() + kDataShare;
    if (!DriveOverride.trimmed().isEmpty())
        return KesGetDriveRoot(DriveOverride) + kDataShare;
    return KesNormalizeFolder(param->GetLocal()) + kDataShare;
}

QString TLxFovIOManager::GetDataShareDatabaseFolder(const QString& DriveOverride, int Env) const
{
    return GetDataShareFolder(DriveOverride, Env) + kDatabase;
}

// A getter made here adds one folder to its base getter, so changing a base moves the whole branch
// below it. Sub must be a literal, because QStringLiteral takes nothing else, and must end in a
// slash, because the next level is appended directly.
#define LOCAL_FOLDER(Getter, Base, Sub)                                                   \
    QString TLxFovIOManager::Getter(const QString& DriveOverride, int Env) const          \
    {                                                                                      \
        return Base(DriveOverride, Env) + QStringLiteral(Sub);                             \
    }

// The bookmark, chklist, memo and fuzzy folders hang below the folder of one user. The sync
// folders of the same names hang below syncdata and have no user code in their path.
LOCAL_FOLDER(GetDataShareUsersFolder, GetDataShareDatabaseFolder, "users/")
LOCAL_FOLDER(GetDataShareBookmarkFolder, GetDataShareUserFolder, "bookmark/")
LOCAL_FOLDER(GetDataShareChecklistFolder, GetDataShareUserFolder, "chklist/")
LOCAL_FOLDER(GetDataShareMemoFolder, GetDataShareUserFolder, "memo/")
LOCAL_FOLDER(GetDataShareFuzzyFolder, GetDataShareUserFolder, "fuzzy/")
LOCAL_FOLDER(GetDataShareDbFolder, GetDataShareDatabaseFolder, "database/")
LOCAL_FOLDER(GetDataShareManualsFolder, GetDataShareDbFolder, "Folvane/")
LOCAL_FOLDER(GetDataShareDevicesFolder, GetDataShareDbFolder, "devices/")
LOCAL_FOLDER(GetDataShareFindsFolder, GetDataShareDbFolder, "finds/")
LOCAL_FOLDER(GetDataSharePdfFolder, GetDataShareDbFolder, "pdf/")
LOCAL_FOLDER(GetSyncDataFolder, GetDataShareDatabaseFolder, "syncdata/")
LOCAL_FOLDER(GetSyncDevicesFolder, GetSyncDataFolder, "devices/")
LOCAL_FOLDER(GetSyncFindsFolder, GetSyncDataFolder, "finds/")
LOCAL_FOLDER(GetSyncBookmarkFolder, GetSyncDataFolder, "bookmark/")
LOCAL_FOLDER(GetSyncChecklistFolder, GetSyncDataFolder, "chklist/")
LOCAL_FOLDER(GetSyncMemoFolder, GetSyncDataFolder, "memo/")
LOCAL_FOLDER(GetSyncFuzzyFolder, GetSyncDataFolder, "fuzzy/")

#undef LOCAL_FOLDER

QString TLxFovIOManager::GetDataShareUserFolder(const QString& DriveOverride, int Env) const
{
    return GetDataShareUsersFolder(DriveOverride, Env) + GetUserPathCode() + u'/';
}

// ---------------------------------------------------------------------------------------
// Shared tree

QString TLxFovIOManager::GetSharedDatabaseFolder(const QString& PathOverride, int Env) const
{
    const TLxFolReferParam* param = GetParam(Env);
    // An empty result means that this override and environment have no shared tree; the getters
    // built on this one pass it on.
    if (!param->IsShared(PathOverride))
        return QString();
    // A given path takes precedence over the configured one. The database folder is appended to it
    // as well, so it must name the share itself and not the database folder inside it.
    if (!PathOverride.trimmed().isEmpty())
        return KesMakeSharedDatabaseFolder(PathOverride);
    return KesMakeSharedDatabaseFolder(param->GetPath());
}

// Unlike the local getters these test their base: appending to an empty one would turn users/ into
// a relative path that is resolved against the current directory. The empty string therefore
// travels down the branch, for example from GetSharedDatabaseFolder through GetSharedExCtrlFolder
// to GetSharedConnectFolder.
#define SHARED_FOLDER(Getter, Base, Sub)                                                  \
    QString TLxFovIOManager::Getter(const QString& PathOverride, int Env) const           \
    {                                                                                      \
        const QString base = Base(PathOverride, Env);                                      \
        return base.isEmpty() ? QString() : base + QStringLiteral(Sub);                    \
    }

SHARED_FOLDER(GetSharedUsersFolder, GetSharedDatabaseFolder, "users/")
SHARED_FOLDER(GetSharedCommonFolder, GetSharedUsersFolder, "common/")
SHARED_FOLDER(GetSharedBookmarkFolder, GetSharedCommonFolder, "bookmark/")
SHARED_FOLDER(GetSharedChecklistFolder, GetSharedCommonFolder, "chklist/")
SHARED_FOLDER(GetSharedMemoFolder, GetSharedCommonFolder, "memo/")
SHARED_FOLDER(GetSharedFuzzyFolder, GetSharedCommonFolder, "fuzzy/")
SHARED_FOLDER(GetSharedDbFolder, GetSharedDatabaseFolder, "database/")
SHARED_FOLDER(GetSharedManualsFolder, GetSharedDbFolder, "Folvane/")
SHARED_FOLDER(GetSharedDevicesFolder, GetSharedDbFolder, "devices/")
SHARED_FOLDER(GetSharedFindsFolder, GetSharedDbFolder, "finds/")
SHARED_FOLDER(GetSharedPdfFolder, GetSharedDbFolder, "pdf/")
SHARED_FOLDER(GetSharedExCtrlFolder, GetSharedDatabaseFolder, "exctrl/")
SHARED_FOLDER(GetSharedConnectFolder, GetSharedExCtrlFolder, "connect/")
SHARED_FOLDER(GetSharedPhantomFolder, GetSharedDatabaseFolder, "phantom/")

#undef SHARED_FOLDER

// ---------------------------------------------------------------------------------------
// Folders and files of a data kind

QString TLxFovIOManager::GetDatabaseFolder(bool Related, int Kind, bool UseShared, int Env) const
{
    // The document kind decides for all values of Kind, so manuals, devices, finds and pdf files
    // are either all shared or all local.
    const bool shared = GetParam(Env)->IsSharedDatabaseKind(frdkDOCUMENT);
    switch (Kind) {
    case 1:
        if (!shared)
            return GetDataShareManualsFolder(QString(), Env);
        return Related ? GetRelatedFolder() : GetSharedManualsFolder(QString(), Env);
    case 2:
        if (!shared)
            return GetDataShareDevicesFolder(QString(), Env);
        // Devices and finds come from the sync folders unless the caller sets UseShared and leaves
        // Related off. Kinds 1 and 4 ignore UseShared and choose only between the related and the
        // shared folder.
        return Related || !UseShared ? GetSyncDevicesFolder(QString(), Env) : GetSharedDevicesFolder(QString(), Env);
    case 3:
        if (!shared)
            return GetDataShareFindsFolder(QString(), Env);
        return Related || !UseShared ? GetSyncFindsFolder(QString(), Env) : GetSharedFindsFolder(QString(), Env);
    case 4:
        if (!shared)
            return GetDataSharePdfFolder(QString(), Env);
        return Related ? GetRelatedFolder() : GetSharedPdfFolder(QString(), Env);
    default:
        if (!shared)
            return GetDataShareDbFolder(QString(), Env);
        // Related has no effect here. GetIndexDatabaseFileName arrives with kind 0, so UseShared
        // alone chooses between the index in the shared database folder and the one in syncdata.
        return UseShared ? GetSharedDbFolder(QString(), Env) : GetSyncDataFolder(QString(), Env);
    }
}

QString TLxFovIOManager::GetIndexDatabaseFileName(bool UseShared, int Env) const
{
    return GetDatabaseFolder(false, 0, UseShared, Env) + QStringLiteral("folindex.osql");
}

QString TLxFovIOManager::GetBookmarkFolder(bool Related, bool ForFile, bool UseShared, int Env) const
{
    if (!GetParam(Env)->IsSharedDatabaseKind(frdkBOOKMARK))
        return GetDataShareBookmarkFolder(QString(), Env);
    // For the list file itself UseShared chooses between the shared and the sync copy and Related
    // has no effect. For data files it is the other way round.
    if (ForFile)
        return UseShared ? GetSharedBookmarkFolder(QString(), Env) : GetSyncBookmarkFolder(QString(), Env);
    return Related ? GetRelatedFolder() : GetSharedBookmarkFolder(QString(), Env);
}

QString TLxFovIOManager::GetChecklistFolder(bool Related, bool ForFile, bool UseShared, int Env) const
{
    if (!GetParam(Env)->IsSharedDatabaseKind(frdkCHKLIST))
        return GetDataShareChecklistFolder(QString(), Env);
    if (ForFile)
        return UseShared ? GetSharedChecklistFolder(QString(), Env) : GetSyncChecklistFolder(QString(), Env);
    return Related ? GetRelatedFolder() : GetSharedChecklistFolder(QString(), Env);
}

QString TLxFovIOManager::GetMemoFolder(bool Related, bool ForFile, bool UseShared, int Env) const
{
    if (!GetParam(Env)->IsSharedDatabaseKind(frdkMEMO))
        return GetDataShareMemoFolder(QString(), Env);
    // Memos follow another rule than bookmarks and checklists: UseShared outranks Related, so a
    // call with both set gives the shared folder, and a call with neither gives the sync folder.
    if (!ForFile && !UseShared && Related)
        return GetRelatedFolder();
    return UseShared ? GetSharedMemoFolder(QString(), Env) : GetSyncMemoFolder(QString(), Env);
}

QString TLxFovIOManager::GetFuzzyFolder(bool UseShared, int Env) const
{
    if (!GetParam(Env)->IsSharedDatabaseKind(frdkFUZZY))
        return GetDataShareFuzzyFolder(QString(), Env);
    return UseShared ? GetSharedFuzzyFolder(QString(), Env) : GetSyncFuzzyFolder(QString(), Env);
}

QString TLxFovIOManager::GetBookmarkFileName(bool UseShared, int Env) const
{
    return GetBookmarkFolder(false, true, UseShared, Env) + QStringLiteral("bookmark.xml");
}

QString TLxFovIOManager::GetChecklistFileName(bool UseShared, int Env) const
{
    return GetChecklistFolder(false, true, UseShared, Env) + QStringLiteral("chklist.xml");
}

QString TLxFovIOManager::GetMemoFileName(bool UseShared, int Env) const
{
    return GetMemoFolder(false, true, UseShared, Env) + QStringLiteral("memo.xml");
}

QString TLxFovIOManager::GetFuzzyFileName(const TLxLanguageSelection& Selection, bool UseShared, int Env) const
{
    // There is one fuzzy file per language, named after the hex id of the main language of the
    // selection.
    return GetFuzzyFolder(UseShared, Env) + KesLangIdToHex(KesSelectionMainLangId(Selection, false), false)
        + QStringLiteral(".xml");
}

QString TLxFovIOManager::GetChecklistDataFileName(const QString& Name, bool NoFallback, int Env) const
{
    // The name is checked before it is joined to a folder, so it cannot lead out of that folder. A
    // refused name gives an empty path, which callers must tell apart from a path to a missing
    // file.
    if (!KesCheckSafeFileName(Name, QStringLiteral("GetChecklistDataFileName")))
        return QString();
    if (!GetParam(Env)->IsSharedDatabaseKind(frdkCHKLIST))
        return GetDataShareChecklistFolder(QString(), Env) + Name;
    const QString staged = GetRelatedFolder() + Name;
    // With NoFallback the path in the related folder is returned even if no file is there, so the
    // result is no proof that the file exists.
    if (NoFallback || FileExists(staged, 0, 3))
        return staged;
    return ResolveSharedFile(GetSharedChecklistFolder(QString(), Env) + Name, false, Env);
}

QString TLxFovIOManager::GetMemoDataFileName(const QString& Name, bool NoFallback, int Env) const
{
    if (!KesCheckSafeFileName(Name, QStringLiteral("GetMemoDataFileName")))
        return QString();
    if (!GetParam(Env)->IsSharedDatabaseKind(frdkMEMO))
        return GetDataShareMemoFolder(QString(), Env) + Name;
    const QString staged = GetRelatedFolder() + Name;
    if (NoFallback || FileExists(staged, 0, 3))
        return staged;
    // The sync copy in the local tree is tried before the share, so a memo that is already held
    // there does not depend on the shared file. Checklist data has no such step and goes from the
    // related folder straight to the share.
    const QString copy = GetSyncMemoFolder(QString(), Env) + Name;
    if (FileExists(copy, 0, 3))
        return copy;
    return ResolveSharedFile(GetSharedMemoFolder(QString(), Env) + Name, false, Env);
}

// ---------------------------------------------------------------------------------------
// Shared files

bool TLxFovIOManager::IsInSharedFolder(const QString& Path, int Env) const
{
    if (!GetParam(Env)->IsShared())
        return false;
    const QString shared = GetSharedDatabaseFolder(QString(), Env);
    // The shared folder ends in a slash, so a sibling such as Folvane Database2 does not match.
    // The long-path prefix is taken off Path because it would spoil the comparison from the first
    // character on.
    return !shared.isEmpty() && OstRemoveLongPathPrefix(Path).startsWith(shared, Qt::CaseInsensitive);
}

QString TLxFovIOManager::ResolveSharedFile(const QString& Path, bool TryParentFolder, int Env) const
{
    // The search goes from the path itself to the related folder, its subfolder named like the
    // parent, and the phantom folder. If nothing is found Path comes back unchanged, so callers
    // still have to cope with a missing file.
    if (!IsInSharedFolder(Path, Env) || FileExists(Path, 0, 3))
        return Path;
    const QString name = OstExtractFileName(Path);
    if (!KesCheckSafeFileName(name, QStringLiteral("ResolveSharedFile")))
        return Path;
    const QString staged = GetRelatedFolder() + name;
    if (FileExists(staged, 0, 3))
        return staged;
    if (TryParentFolder) {
        // For a path ending in ABC123/ABC123-01.fol this looks for the same two parts below the
        // related folder, the layout that GetManualSubPath produces. An unsuitable parent name
        // only skips this step and is not logged.
        const QString parent = OstExtractFileName(OstExtractFileDir(Path));
        if (KesIsSafeFileName(parent)) {
            const QString inFolder = GetRelatedFolder() + parent + u'/' + name;
            if (FileExists(inFolder, 0, 3))
                return inFolder;
        }
    }
    // Copies lie directly in the phantom folder under their bare file names, as DeleteSharedFile
    // stores them, so no subfolder is searched.
    const QString phantom = GetSharedPhantomFolder(QString(), Env);
    if (!phantom.isEmpty() && FileExists(phantom + name, 0, 3))
        return phantom + name;
    return Path;
}

// The result tells whether a phantom copy was made, not whether the file was deleted: a path
// outside the shared tree is deleted without a copy and gives false.
bool TLxFovIOManager::DeleteSharedFile(const QString& Path, bool WithVariants, int Env) const
{
    bool result = false;
    if (IsInSharedFolder(Path, Env)) {
        // A shared file that is already gone ends the call here. Going on would delete the phantom
        // copy of an earlier deletion with nothing to replace it.
        if (!FileExists(Path, 0, 3))
            return false;
        const QString phantom = GetSharedPhantomFolder(QString(), Env);
        const QString name = OstExtractFileName(Path);
        if (!phantom.isEmpty() && KesIsSafeFileName(name)) {
            QString copy;
            KesPrepareFilePath(phantom + name, false, 2, copy);
            OstDeleteFile(copy, 0);
            if (OstCopyFile(Path, copy, true, false, 0)) {
                // The copy gets the present time in place of the file's own, so its date shows
                // when the shared file was removed.
                OstSetFileDateTime(copy, 0, win::Now());
                result = true;
            }
        }
    }
    if (WithVariants)
        KesDeleteFileVariants(Path, false, 0);
    else
        OstDeleteFile(Path, 0);
    return result;
}

int TLxFovIOManager::DeleteSharedFiles(const QString& Folder, const QString& Prefix, const QString& Extensions,
                                       int Env) const
{
    // The result -1 marks input that cannot be worked on, as distinct from 0 for a folder without
    // matches.
    if (Folder.trimmed().isEmpty() || Extensions.trimmed().isEmpty() || !DirectoryExists(Folder, 0, 3))
        return -1;
    const QString folder = OstIncludeTrailingBackslash(Folder);
    // Semicolons at both ends let an entry match only as a whole: .XML;.pdf becomes ;.xml;.pdf;
    // and Memo.XML is looked up as ;.xml; in it. Entries need their dot and must have no blanks
    // around the inner semicolons.
    const QString list = u';' + Extensions.trimmed().toLower() + u';';
    const QString prefix = Prefix.toUpper();
    int count = 0;
    TOstSearchRec rec;
    win::DWORD error = OstFindFirst(folder + QStringLiteral("*.*"),
                                    win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_ARCHIVE, rec, 0);
    while (error == 0) {
        const QString name = rec.Name;
        const bool skip = name == QLatin1String(".") || name == QLatin1String("..")
            || (rec.Attr & (win::FILE_ATTRIBUTE_SYSTEM | win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_DEVICE));
        if (!skip && KesCheckSafeFileName(name, QStringLiteral("DeleteSharedFiles"))) {
            const qsizetype dot = name.lastIndexOf(u'.');
            const QString ext = dot < 0 ? QString() : name.mid(dot).toLower();
            if (list.contains(u';' + ext + u';') && (prefix.isEmpty() || name.toUpper().startsWith(prefix))) {
                // Variants are left alone, as the listing reaches each file by its own name. The
                // count tells how many files were handed on, whatever DeleteSharedFile returned.
                DeleteSharedFile(folder + name, false, Env);
                ++count;
            }
        }
        error = OstFindNext(rec, 0);
    }
    OstFindClose(rec);
    return count;
}

// Deletes the files that share the base name and extension but carry an underscore suffix.
// AB12.fol and AB12_en.fol both give the base AB12 and the mask AB12_*.fol, so AB12_de.fol goes
// with either. The count covers the matches of the mask that were deleted, not FileName itself,
// which goes before the search.
int KesDeleteFileVariants(const QString& FileName, bool KeepFile, win::BYTE RetryMode)
{
    if (!KeepFile)
        OstDeleteFile(FileName, RetryMode);
    const QString name = OstExtractFileName(FileName);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString ext = dot < 0 ? QString() : name.mid(dot);
    const QString base = KesTextBeforeUnderscore((dot < 0 ? name : name.left(dot)).trimmed());
    // The base and extension become a search mask: nothing in them may widen it.
    if (HasUnsafeChars(base) || HasUnsafeChars(ext)) {
        // Called for its log line only; the mask is refused whatever it returns.
        KesCheckSafeFileName(name, QStringLiteral("KesDeleteFileVariants"));
        return -1;
    }
    const QString folder = OstIncludeTrailingBackslash(OstExtractFileDir(FileName));
    // Names are gathered first and deleted after the search is closed, so the folder does not
    // change while it is being listed.
    QStringList victims;
    TOstSearchRec rec;
    win::DWORD error = OstFindFirst(folder + base + QStringLiteral("_*") + ext,
                                    win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_ARCHIVE, rec, 1);
    while (error == 0) {
        // A kept file can match its own mask, as AB12_en.fol does, so with KeepFile it is left out
        // by name.
        const bool skip = rec.Name == QLatin1String(".") || rec.Name == QLatin1String("..")
            || (rec.Attr & (win::FILE_ATTRIBUTE_SYSTEM | win::FILE_ATTRIBUTE_VOLUME_LABEL
                            | win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_DEVICE))
            || (KeepFile && win::EqualIgnoreCase(rec.Name, name));
        if (!skip)
            victims << rec.Name;
        error = OstFindNext(rec, 1);
    }
    OstFindClose(rec);
    int count = 0;
    for (const QString& victim : victims)
        if (OstDeleteFile(folder + victim, RetryMode))
            ++count;
    return count;
}

// ---------------------------------------------------------------------------------------
// Access checks

bool KesCheckSharedFolderAccess(int Mode, int Env, bool FolderOnly)
{
    TLxFovIOManager* manager = KesGetIOManager();
    // Without a manager, or when the mode is not shared, there is no share to depend on and the
    // check passes.
    if (!manager)
        return true;
    const TLxFolReferParam* param = manager->GetParam(Env);
    if (!param->IsSharedFor(Mode))
        return true;
    const QString path = OstAddLongPathPrefix(param->GetPath(), false);
    const QString target = FolderOnly ? path : KesMakeOwnerFileName(path, false);
    // The share counts as reachable only if the call reports no error and the target was found.
    auto check = [&](win::BYTE retryMode) {
        bool found = false;
        const win::DWORD error = FolderOnly ? OstCheckDirectoryExists(target, found, retryMode)
                                            : OstCheckFileExists(target, found, retryMode);
        return error == 0 && found;
    };
    // Up to four tries with retry mode 0 end at the first success. Only when they all fail does
    // the try with retry mode 2 decide.
    for (int i = 0; i < 4; ++i)
        if (check(0))
            return true;
    return check(2);
}

bool KesCheckSharedPathAccess(int Mode, const QString& Path, bool FolderOnly)
{
    TLxFovIOManager* manager = KesGetIOManager();
    if (!manager)
        return true;
    const QString path = OstRemoveLongPathPrefix(Path);
    // The first environment whose share path begins Path decides. A path below neither share needs
    // no check and passes.
    for (int env = 0; env < 2; ++env) {
        const TLxFolReferParam* param = manager->GetParam(env);
        if (param->IsShared() && path.startsWith(param->GetPath(), Qt::CaseInsensitive))
            return KesCheckSharedFolderAccess(Mode, env, FolderOnly);
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Tree creation

void TLxFovIOManager::CreateLocalTree(bool UpdateOwner, const QString& DriveOverride, int Env)
{
    if (!IsDataVersionSupported(Env))
        return;
    const QString& d = DriveOverride;
    // Parents stand before their children. The folders of single users are not created here, only
    // the users folder above them.
    for (const QString& folder :
         {GetDataShareFolder(d, Env), GetDataShareDatabaseFolder(d, Env), GetDataShareUsersFolder(d, Env),
          GetDataShareDbFolder(d, Env), GetDataShareManualsFolder(d, Env), GetDataShareDevicesFolder(d, Env),
          GetDataShareFindsFolder(d, Env), GetDataSharePdfFolder(d, Env), GetSyncDataFolder(d, Env),
          GetSyncDevicesFolder(d, Env), GetSyncFindsFolder(d, Env), GetSyncBookmarkFolder(d, Env),
          GetSyncChecklistFolder(d, Env), GetSyncMemoFolder(d, Env), GetSyncFuzzyFolder(d, Env)})
        KesForceDataFolder(folder, true, 0);
    // UpdateOwnerFiles takes no drive, so it is called only for the regular tree and not for one
    // on an overriding drive.
    if (UpdateOwner && DriveOverride.isEmpty())
        UpdateOwnerFiles(Env);
}

bool TLxFovIOManager::CreateSharedFolders(const QString& PathOverride, int Env)
{
    if (!IsDataVersionSupported(Env) || !GetParam(Env)->IsShared(PathOverride))
        return false;
    const QString& p = PathOverride;
    for (const QString& folder :
         {GetSharedDatabaseFolder(p, Env), GetSharedUsersFolder(p, Env), GetSharedCommonFolder(p, Env),
          GetSharedBookmarkFolder(p, Env), GetSharedChecklistFolder(p, Env), GetSharedMemoFolder(p, Env),
          GetSharedFuzzyFolder(p, Env), GetSharedDbFolder(p, Env), GetSharedManualsFolder(p, Env),
          GetSharedDevicesFolder(p, Env), GetSharedFindsFolder(p, Env), GetSharedPdfFolder(p, Env),
          GetSharedExCtrlFolder(p, Env), GetSharedConnectFolder(p, Env), GetSharedPhantomFolder(p, Env)})
        KesForceDataFolder(folder, true, 0);
    // The results of the single calls are not looked at; the database folder stands for the whole
    // tree.
    return DirectoryExists(GetSharedDbFolder(p, Env), 0, 3);
}

void TLxFovIOManager::RemoveSharedFolders(const QString& PathOverride, int Env) const
{
    const QString& p = PathOverride;
    if (GetSharedDatabaseFolder(p, Env).isEmpty())
        return;
    // This is the exact reverse of the order in CreateSharedFolders: subfolders go before the
    // folder that holds them, so connect is tried before exctrl and the database folder comes
    // last.
    for (const QString& folder :
         {GetSharedPhantomFolder(p, Env), GetSharedConnectFolder(p, Env), GetSharedExCtrlFolder(p, Env),
          GetSharedPdfFolder(p, Env), GetSharedFindsFolder(p, Env), GetSharedDevicesFolder(p, Env),
          GetSharedManualsFolder(p, Env), GetSharedDbFolder(p, Env), GetSharedFuzzyFolder(p, Env),
          GetSharedMemoFolder(p, Env), GetSharedChecklistFolder(p, Env), GetSharedBookmarkFolder(p, Env),
          GetSharedCommonFolder(p, Env), GetSharedUsersFolder(p, Env), GetSharedDatabaseFolder(p, Env)})
        OstRemoveDirectory(folder, 0);
}

bool TLxFovIOManager::CreateXmlStub(int Kind, const QString& FileName) const
{
    // An existing file counts as success and stays as it is, whatever Kind says. With a missing
    // file an unknown Kind fails before anything is created.
    if (OstFileExists(FileName, 1))
        return true;
    QString root;
    switch (Kind) {
    case ludkCHECKLIST: root = QStringLiteral("checklist"); break;
    case ludkBOOKMARK: root = QStringLiteral("bookmark"); break;
    case ludkMEMO: root = QStringLiteral("memo"); break;
    default: return false;
    }
    QString name;
    KesPrepareFilePath(FileName, false, 2, name);
    TOstFileStream stream(name, ostfmCreate, ostfeUtf8Bom, QStringLiteral("\r\n"), 5, 1024);
    int last = 0;
    if (stream.Open(1)) {
        stream.WriteLine(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        stream.WriteLine(u'<' + root + TOstML::FormatAttribute(QStringLiteral("fid"), KesNewFileId()) + u'>');
        // The write of the closing tag decides the result; last stays 0 if the stream could not be
        // opened.
        last = stream.WriteLine(QStringLiteral("</") + root + u'>');
    }
    stream.Close(true);
    return last > 0;
}
