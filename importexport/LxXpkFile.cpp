/*
 * Builds, recognises and unpacks export data files in two forms, a plain zip archive and a merged
 * file of several parts. Packing the merged form walks the folder, sorts its files into
 * size-limited zip archives per kind of user data and a list of manual packages, and merges these
 * into one file. Unpacking goes the other way through a temporary folder: entries are expanded
 * there, then unzipped or copied to the target. The type from GetFileType chooses the path when a
 * folder is extracted, while ExtractMem and CompressDir take the kind from their caller.
 */
#include "LxXpkFile.h"

#include "IEFilePath.h"
#include "kesLxIEFileUtl.h"

#include "OstUzpUtl.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxFolderFiles.h"
#include "kesLxFovIOManager.h"

#include "WinFiles.h"

#include <QDir>
#include <QLatin1String>

namespace {

constexpr win::DWORD kAllEntries = 0x3F;
// One of these bits is enough for Walk to skip an entry, and this holds for directories too: a
// hidden folder stays out with its whole subtree. Leaving out reparse points also keeps the
// recursion from following a link back into a folder above it.
constexpr win::DWORD kSkippedEntries = win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_SYSTEM
                                       | win::FILE_ATTRIBUTE_DEVICE | win::FILE_ATTRIBUTE_VOLUME_LABEL
                                       | win::FILE_ATTRIBUTE_REPARSE_POINT;
// Index i pairs a folder with its prefix, so both arrays must keep the same order: files of
// "user/chklist/" go into "C1.zip", "C2.zip" and so on. The trailing slash matters, since it keeps
// a request for "user/fuzzy.xml" from matching "user/fuzzy/".
const char* const kGroupFolders[4] = {"user/fuzzy/", "user/chklist/", "user/bookmark/", "user/memo/"};
const char kGroupPrefixes[4] = {'F', 'C', 'B', 'M'};

QString Q(const QString& Text)
{
    return u'"' + Text + u'"';
}

QString B(bool Value)
{
    return Value ? QStringLiteral("True") : QStringLiteral("False");
}

void LogStep(const QString& Head, const QString& File, const QString& Folder, bool Result)
{
    KesIEFileLog(Head + Q(File) + QStringLiteral(", ") + Q(Folder) + u'=' + B(Result));
}

// The unique id keeps two runs from sharing a folder. The path ends in a slash because archive
// names are appended to it directly. The caller owns the folder and must pass it to
// DeleteTempFolder on every way out.
QString NewTempFolder()
{
    const QString folder = KesGetIOManager()->GetTempFolder() + TLxFovIOManager::NewUniqueId(QStringLiteral("IE")) + u'/';
    KesForceDataFolder(folder, false, 1);
    return folder;
}

void DeleteTempFolder(const QString& Folder)
{
    KesDeleteFolderFiles(Folder, QString(), true, true);
}

bool IsDescriptionName(const QString& Name)
{
    return Name.compare(QLatin1String("xpkdata.xml"), Qt::CaseInsensitive) == 0;
}

bool IsZipName(const QString& Name)
{
    return Name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

// False when the name is refused as a path below Folder or the copy fails. A target that is
// already the source counts as done, since copying a file onto itself could only fail or damage
// it.
bool CopyConfined(const QString& Source, const QString& Folder, const QString& Name)
{
    QString target;
    if (!KesConfinedPath(Folder, Name, target))
        return false;
    if (QDir::cleanPath(target) == QDir::cleanPath(Source))
        return true;
    QString prepared;
    KesPrepareFilePath(target, true, 1, prepared);
    return OstCopyFile(Source, target, false, true, 1);
}

// The owner whose markers the archive library's progress asks while it extracts.
thread_local win::HWND t_extractOwner = 0;

// Nonzero lets the extraction go on and 0 stops it. The window comes from t_extractOwner, which is
// per thread, so the callback must run on the thread that set it.
std::int32_t CancelCheck(OstUzpExtractRequest*, std::int32_t, std::int32_t)
{
    return KesIEFileCheckContinue(t_extractOwner) ? -1 : 0;
}

} // namespace

// The explicit length of 6 keeps the closing zero byte, which a length taken from the C string
// would drop. GetFileType compares with the same six bytes, so both places must change together.
QByteArray KesXpkFileMagic()
{
    return OstNewByteTag(QByteArray("XPK2G\0", 6));
}

// An unset variable, text that is no number, zero and negative values all give the default; "5000"
// gives 5000. The manager reads the limit once, in its constructor.
std::int64_t KesXpkGroupLimit()
{
    bool ok = false;
    const qlonglong value = qEnvironmentVariable("FOLVANE_LXIEFILE_GROUP_LIMIT").toLongLong(&ok);
    return ok && value > 0 ? value : 1999999999;
}

// ---- Groups ----

TLxXpkFileZipGroups::TLxXpkFileZipGroups(const QString& Prefix)
    : Prefix(Prefix), Pending(std::make_unique<TOstUzpArchiveList>())
{
}

TLxXpkFileZipGroups::~TLxXpkFileZipGroups() = default;

// Base must already contain folder and prefix, as Flush only appends number and extension.
// Numbering starts again at 1; archives written earlier are forgotten here but not deleted from
// disk.
void TLxXpkFileZipGroups::Reset(const QString& Base)
{
    BaseName = Base;
    ArchiveCount = 0;
    Total = 0;
    Pending->Clear();
    Archives.clear();
}

bool TLxXpkFileZipGroups::HasPending() const
{
    return Pending->GetCount() > 0;
}

// Sizes are those of the source files before compression. With a limit of 100 and 70 pending, a
// file of 30 still fits, as exactly 100 is allowed; a file of 40 would make 110, so the 70 are
// flushed and the new group starts at 40.
bool TLxXpkFileZipGroups::Add(const QString& Name, const QString& Source, std::int64_t Limit)
{
    std::int64_t size = 0;
    if (!OstGetFileSize(Source, size, 1))
        return false;
    // A file larger than the limit goes alone into an archive of its own.
    if (HasPending() && Total + size > Limit && !Flush())
        return false;
    if (!Pending->AddEntry(Name, Source, false))
        return false;
    Total += size;
    return true;
}

bool TLxXpkFileZipGroups::Flush()
{
    if (!HasPending())
        return false;
    // The number is upper-case hexadecimal: for prefix "F" the tenth archive is "FA.zip" and the
    // sixteenth "F10.zip". ArchiveCount rises only after success, so a failed attempt does not use
    // up a number.
    const QString archive = BaseName + QString::number(ArchiveCount + 1, 16).toUpper() + QStringLiteral(".zip");
    // A leftover file of this name is removed first, so that its entries cannot end up in the new
    // archive.
    OstDeleteFile(archive, 1);
    const std::int32_t code = OstUzpCompressList(archive, *Pending, false);
    // The return code alone is not enough: each pending entry must also be marked as done, or the
    // archive is deleted again.
    const bool stored = code == OST_UZP_SUCCESS && Pending->CountDone() == Pending->GetCount();
    KesIEFileLog(QStringLiteral("TLxXpkFileZipGroups.Flush(") + Q(archive) + QStringLiteral(", Count=")
                 + QString::number(Pending->GetCount()) + QStringLiteral(")=") + B(stored));
    if (!stored) {
        OstDeleteFile(archive, 0);
        return false;
    }
    ++ArchiveCount;
    Archives.append(archive);
    Pending->Clear();
    Total = 0;
    return true;
}

// ---- The manager of a merged file ----

TLxXpkFileCompressMgr::TLxXpkFileCompressMgr(const QString& ATempFolder)
    : TempFolder(ATempFolder), GroupLimit(KesXpkGroupLimit())
{
    for (int i = 0; i < 4; ++i)
        Groups[i] = std::make_unique<TLxXpkFileZipGroups>(QString(QLatin1Char(kGroupPrefixes[i])));
}

TLxXpkFileCompressMgr::~TLxXpkFileCompressMgr() = default;

// Entries come out in a fixed order: the description, the group archives in the order F, C, B, M,
// then the manuals. They hold only paths, so the temporary folder must live until the merge is
// over. The description is not in the returned count; a folder with nothing else to pack gives 0,
// which CompressDir treats as a failure.
std::int64_t TLxXpkFileCompressMgr::PrepareParts(const QString& AFolder, bool WithDescription)
{
    const QString folder = OstIncludeTrailingBackslash(AFolder);
    Entries.clear();
    Manuals.clear();
    FFailed = false;
    for (auto& group : Groups)
        group->Reset(TempFolder + group->Prefix);
    if (WithDescription) {
        if (!OstFileExists(folder + QStringLiteral("xpkdata.xml"), 1))
            return -1;
        Entries.append({QStringLiteral("xpkdata.xml"), folder + QStringLiteral("xpkdata.xml")});
    }
    std::int64_t count = 0;
    Walk(folder, QString(), WithDescription, count);
    // Without a description Walk puts files into group 0 only, so the other three have nothing to
    // write.
    const int groups = WithDescription ? 4 : 1;
    // Add flushes only when the next file would pass the limit, so the last archive of each group
    // is still pending after the walk.
    for (int i = 0; i < groups; ++i)
        if (Groups[i]->HasPending() && !Groups[i]->Flush())
            FFailed = true;
    if (FFailed)
        return -1;
    for (int i = 0; i < groups; ++i)
        for (const QString& archive : Groups[i]->Archives)
            Entries.append({OstExtractFileName(archive), archive});
    // A manual is stored under its bare file name; ExtractDir puts the "manual/" folder back in
    // front.
    for (const QString& manual : Manuals)
        Entries.append({OstExtractFileName(manual), manual});
    return count;
}

// Relative is empty at the top and otherwise ends in a slash. Subfolders are collected first and
// entered after the search is closed, so only one search is open at a time, however deep the tree
// is.
void TLxXpkFileCompressMgr::Walk(const QString& Folder, const QString& Relative, bool WithDescription,
                                 std::int64_t& Count)
{
    QStringList folders;
    TOstSearchRec rec;
    if (OstFindFirst(Folder + Relative + QStringLiteral("*.*"), kAllEntries, rec, 1) != 0)
        return;
    do {
        if (rec.Name == QLatin1String(".") || rec.Name == QLatin1String("..") || (rec.Attr & kSkippedEntries))
            continue;
        if (rec.Attr & win::FILE_ATTRIBUTE_DIRECTORY) {
            folders.append(rec.Name);
            continue;
        }
        const QString source = Folder + Relative + rec.Name;
        const QString name = Relative + rec.Name;
        if (!WithDescription) {
            if (Groups[0]->Add(name, source, GroupLimit))
                ++Count;
            else if (Groups[0]->HasPending())
                FFailed = true;
            continue;
        }
        // PrepareParts has already entered the description from the top folder. Both names are
        // left out at every level, so a second description cannot get in.
        if (IsDescriptionName(rec.Name) || rec.Name.compare(QLatin1String("fuzzy.xml"), Qt::CaseInsensitive) == 0)
            continue;
        // Packages are taken as they are, without going through a group archive, and only from
        // directly inside "manual/".
        if (Relative.compare(QLatin1String("manual/"), Qt::CaseInsensitive) == 0) {
            Manuals.append(source);
            ++Count;
            continue;
        }
        // The whole relative path must match, so a file in "user/" itself or in a folder below
        // "user/memo/" belongs to no group and is neither packed nor counted. The entry name keeps
        // its path, for example "user/memo/a.xml", which lets each group archive be unpacked
        // straight into the target root.
        for (int i = 0; i < 4; ++i) {
            if (Relative.compare(QLatin1String(kGroupFolders[i]), Qt::CaseInsensitive) != 0)
                continue;
            if (Groups[i]->Add(name, source, GroupLimit))
                ++Count;
            else
                FFailed = true;
            break;
        }
    } while (OstFindNext(rec, 1) == 0);
    OstFindClose(rec);
    for (const QString& sub : folders)
        Walk(Folder, Relative + sub + u'/', WithDescription, Count);
}

// ---- The file ----

bool TLxXpkFile::GetFileType(const QString& FileName, int& Type)
{
    Type = meftUNKNOWN;
    QByteArray head;
    win::HFILE file = win::INVALID_HFILE;
    win::DWORD error = 0;
    if (!FileName.isEmpty()
        && OstOpenFileRead(FileName, file, error, true, win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, 5, 1)) {
        head.resize(6);
        // Cutting the buffer to the bytes really read makes a file shorter than six bytes fail the
        // size test below.
        head.resize(qsizetype(OstReadFile(file, error, head.data(), 6)));
        OstCloseFileHandle(file);
    }
    const bool read = head.size() == 6;
    // Six readable bytes give True even if no form matches, with Type left at meftUNKNOWN, so
    // callers must test both. A zip signature counts only if the archive library accepts the file
    // as well.
    if (read) {
        if (head == QByteArray("XPK2G\0", 6))
            Type = meftXPK2G;
        else if (head == QByteArray("PK\x03\x04\x14\x00", 6) && OstUzpCallIsValid(FileName) == OST_UZP_SUCCESS)
            Type = meftZIP;
    }
    QString text = QStringLiteral("Head(nil)");
    if (!head.isEmpty()) {
        QStringList bytes;
        for (const char c : head)
            bytes.append(QStringLiteral("0x") + QString::number(uint(quint8(c)), 16).toUpper().rightJustified(2, u'0'));
        text = QStringLiteral("Head([") + QString::number(head.size()) + u']' + bytes.join(u',') + u')';
    }
    KesIEFileLog(QStringLiteral("TLxXpkFile.GetFileType(AFileName=") + Q(FileName) + QStringLiteral(")=") + text + u'='
                 + B(read));
    return read;
}

// Callers must go by the result and not by Error: an unknown kind returns False with Error still
// 0. For a zip archive, Error carries the library's code after a failure.
bool TLxXpkFile::ExtractMem(const QString& FileName, int Kind, const QString& EntryName, win::DWORD& Error,
                            QByteArray& Buffer, std::uint32_t MaxSize)
{
    Buffer.clear();
    Error = 0;
    bool result = false;
    QString kind = QStringLiteral("???");
    if (Kind == meftXPK2G) {
        kind = QStringLiteral("meftXPK2G");
        result = TOstMergeFile::ReadEntry(FileName, KesXpkFileMagic(), EntryName, MaxSize, Buffer, Error);
    } else if (Kind == meftZIP) {
        kind = QStringLiteral("meftZIP");
        TOstUzpBuffer buffer;
        std::int32_t code = 0;
        result = OstUzpExtractToMemory(FileName, EntryName, buffer, code, MaxSize);
        // The explicit size makes a copy that keeps zero bytes and stays valid after the library's
        // buffer is freed, which happens after a failure too.
        if (result && buffer.Data)
            Buffer = QByteArray(static_cast<const char*>(buffer.Data), qsizetype(buffer.Size));
        OstUzpFreeBuffer(buffer);
        Error = win::DWORD(result ? 0 : code);
    } else if (Kind == meftUNKNOWN) {
        kind = QStringLiteral("meftUNKNOWN");
    }
    KesIEFileLog(QStringLiteral("TLxXpkFile.ExtractMem(AZipFileName=") + Q(FileName) + QStringLiteral(", ") + kind
                 + QStringLiteral(")=") + B(result));
    return result;
}

bool TLxXpkFile::CompressDir(const QString& FileName, int Kind, const QString& Folder, bool WithDescription)
{
    // The zip form takes the folder as it is, so WithDescription has no effect here.
    if (Kind == meftZIP) {
        const bool result = TOstUzp::CompressDir(FileName, Folder, 0);
        LogStep(QStringLiteral("TLxXpkFile.CompressDir[TOstUzp.CompressDir]"), FileName, Folder, result);
        return result;
    }
    const QString temp = NewTempFolder();
    bool result = false;
    {
        // The merge runs while the manager and its part archives still exist; the inner scope then
        // ends the manager before the temporary folder is deleted.
        TLxXpkFileCompressMgr manager(temp);
        const std::int64_t count = manager.PrepareParts(Folder, WithDescription);
        result = count > 0 && TOstMergeFile::MergeFiles(FileName, KesXpkFileMagic(), manager.Entries);
    }
    DeleteTempFolder(temp);
    // A file without all of its entries is never left to be taken for a whole one.
    if (!result)
        OstDeleteFile(FileName, 0);
    LogStep(QStringLiteral("TLxXpkFile.CompressDir[TOstMergeFile.MergeFiles]"), FileName, Folder, result);
    return result;
}

bool TLxXpkFile::ExtractDir(const QString& FileName, const QString& AFolder)
{
    const QString folder = OstIncludeTrailingBackslash(AFolder);
    int type = meftUNKNOWN;
    if (!GetFileType(FileName, type) || type == meftUNKNOWN)
        return false;
    if (type == meftZIP) {
        const bool result = TOstUzp::ExtractDir(FileName, folder, 0);
        LogStep(QStringLiteral("TLxXpkFile.ExtractDir[TOstUzp.ExtractDir]"), FileName, folder, result);
        return result;
    }
    const QString temp = NewTempFolder();
    QList<TOstMergeExpanded> expanded;
    bool result = TOstMergeFile::ExpandFiles(FileName, KesXpkFileMagic(), temp, QString(), nullptr, expanded);
    LogStep(QStringLiteral("TLxXpkFile.ExtractDir[TOstMergeFile.ExpandFiles]"), FileName, temp, result);
    KesIEFileLog(QStringLiteral("TLxXpkFile.ExtractDir[objExpaned.Count=") + QString::number(expanded.size())
                 + QStringLiteral("]"));
    // The first failure ends the loop. What earlier entries put into the target folder stays
    // there.
    for (const TOstMergeExpanded& entry : expanded) {
        if (!result)
            break;
        if (IsZipName(entry.Name))
            result = TOstUzp::ExtractDir(entry.File, folder, 0);
        else
            // The manual packages, as the zip form and a partial extraction place them.
            result = CopyConfined(entry.File, folder,
                                  IsDescriptionName(entry.Name) ? entry.Name : QStringLiteral("manual/") + entry.Name);
    }
    DeleteTempFolder(temp);
    return result;
}

// Cancelled tells the two meanings of 0 apart: set for a cancel, clear for a failure. The owner is
// asked before the work, between the steps and once more at the end.
int TLxXpkFile::ExtractParts(win::HWND Owner, const QString& FileName, const QString& AFolder, bool& Cancelled,
                             const QStringList& Requests)
{
    Cancelled = false;
    const QString folder = OstIncludeTrailingBackslash(AFolder);
    int type = meftUNKNOWN;
    if (!GetFileType(FileName, type) || type == meftUNKNOWN || Requests.isEmpty())
        return -1;
    if (!KesIEFileCheckContinue(Owner)) {
        KesIEFileLog(QStringLiteral("TLxXpkFile.ExtractParts[Cancel]"));
        Cancelled = true;
        return 0;
    }
    if (type == meftZIP) {
        TOstUzpArchiveList list;
        for (const QString& request : Requests)
            list.AddName(request, false);
        // The owner is set only for the length of this call, as CancelCheck has no other way to
        // learn it.
        t_extractOwner = Owner;
        const std::int32_t code = TOstUzp::ExtractParts(FileName, folder, list, &CancelCheck);
        t_extractOwner = 0;
        int result = list.CountDone();
        // A cancel reports 0 even if some entries were already extracted.
        if (code == OST_UZP_CANCELLED) {
            Cancelled = true;
            result = 0;
        }
        LogStep(QStringLiteral("TLxXpkFile.ExtractParts[TOstUzp.ExtractParts]"), FileName, folder, result > 0);
        return result;
    }

    QList<TOstMergeSelection> selection;
    for (const QString& request : Requests) {
        OstDelayMilliseconds(10);
        if (!KesIEFileCheckContinue(Owner)) {
            Cancelled = true;
            break;
        }
        TOstMergeSelection s;
        // "user/fuzzy/" becomes a selection with prefix "F" and no name, which stands for all
        // archives of that group. "manual/a.pkg" matches no folder and is selected by name further
        // down.
        for (int i = 0; i < 4; ++i)
            if (request.startsWith(QLatin1String(kGroupFolders[i]), Qt::CaseInsensitive))
                s.GroupPrefix = QString(QLatin1Char(kGroupPrefixes[i]));
        // Other "user/" requests, such as "user/fuzzy.xml", have no entry of their own in a merged
        // file, because Walk does not pack them.
        if (s.GroupPrefix.isEmpty() && request.startsWith(QLatin1String("user/"), Qt::CaseInsensitive))
            continue;
        // A second request for the same group is dropped, or its archives would be selected twice.
        bool known = false;
        for (const TOstMergeSelection& other : selection)
            known = known || (!s.GroupPrefix.isEmpty() && other.GroupPrefix == s.GroupPrefix);
        if (known)
            continue;
        // The entry is looked up by the part after the last slash, as PrepareParts stored it,
        // while the target keeps the full request path below the folder. A request without a slash
        // is used whole, since lastIndexOf gives -1 and mid then starts at 0.
        if (s.GroupPrefix.isEmpty()) {
            s.Name = request.mid(request.lastIndexOf(u'/') + 1);
            if (!KesConfinedPath(folder, request, s.Target)) {
                KesIEFileLog(QStringLiteral("TLxXpkFile.ExtractParts[Refused(") + Q(request) + QStringLiteral(")]"));
                continue;
            }
        }
        KesIEFileLog(QStringLiteral("TLxXpkFile.ExtractParts[Archives(")
                     + (s.GroupPrefix.isEmpty() ? s.Name : s.GroupPrefix + QStringLiteral("<n>.zip")) + QStringLiteral(")]"));
        selection.append(s);
    }
    // Both ways out come before the temporary folder is made, so there is nothing to clean up.
    if (selection.isEmpty() || Cancelled)
        return Cancelled ? 0 : -1;

    const QString temp = NewTempFolder();
    QList<TOstMergeExpanded> expanded;
    KesIEFileLog(QStringLiteral("TLxXpkFile.ExtractParts[TOstMergeFile.ExpandParts-Start(") + Q(FileName)
                 + QStringLiteral(")]"));
    // Returning false stops the expansion. Setting Cancelled as well lets the code below tell this
    // stop from a real failure.
    const auto callback = [Owner, &Cancelled](const QString&, const QString&, bool) {
        if (KesIEFileCheckContinue(Owner))
            return true;
        Cancelled = true;
        return false;
    };
    bool result =
        TOstMergeFile::ExpandParts(FileName, KesXpkFileMagic(), temp, QString(), callback, expanded, selection);
    KesIEFileLog(QStringLiteral("TLxXpkFile.ExtractParts[TOstMergeFile.ExpandParts-End(")
                 + QString::number(expanded.size()) + QStringLiteral(")]=") + B(result));
    for (const TOstMergeExpanded& entry : expanded) {
        if (!result || Cancelled)
            break;
        OstDelayMilliseconds(10);
        if (!KesIEFileCheckContinue(Owner)) {
            Cancelled = true;
            break;
        }
        // Group archives were expanded into the temporary folder and are unpacked from
        // there; named entries went to their place below Folder.
        bool group = false;
        for (const TOstMergeSelection& s : selection)
            group = group || (!s.GroupPrefix.isEmpty() && KesIsGroupArchiveName(entry.Name, s.GroupPrefix));
        if (group)
            result = TOstUzp::ExtractDir(entry.File, folder, 0);
    }
    DeleteTempFolder(temp);
    // A cancel that arrives during the last unpacking still counts.
    if (!Cancelled && !KesIEFileCheckContinue(Owner))
        Cancelled = true;
    const int count = result && !Cancelled ? int(Requests.size()) : 0;
    KesIEFileLog(QStringLiteral("TLxXpkFile.ExtractParts[Result]=") + QString::number(count));
    return count;
}
