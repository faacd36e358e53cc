#include "kesLxFovIOManager.h"

#include "kesLxDBSerialize.h"
#include "kesLxFovAsyncTaskCommand.h"

#include "OstDateUtl.h"
#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "OstWinUtl.h"
#include "WinError.h"
#include "WinFiles.h"
#include "WinThreads.h"
#include "WinTime.h"

#include <atomic>
#include <climits>
#include <functional>
#include <mutex>

// The IO manager's operations on data files that other PCs may read at the same time,
// the request and marker files of the data root, and the objects the manager makes on
// first use (database access markers, task command collections).

namespace {

std::mutex ownedLock;
std::atomic<int> privateCounter{0};

const QString kCrLf = QStringLiteral("\r\n");

void Pause()
{
    OstRandomDelay(100, 100);
}

// Four tries without prompting, pausing after each failure, then one with RetryMode
// when that is not 0.
bool TryOnShare(win::BYTE RetryMode, const std::function<bool(win::BYTE)>& Step)
{
    for (int i = 0; i < 4; ++i) {
        if (Step(0))
            return true;
        Pause();
    }
    return RetryMode != 0 && Step(RetryMode);
}

// Whether Path exists, asked on the same terms; False when it never answered.
bool AskExists(const QString& Path, win::BYTE RetryMode, bool& Exists)
{
    return TryOnShare(RetryMode, [&](win::BYTE mode) { return OstCheckFileExists(Path, Exists, mode) == 0; });
}

// "<name>.<tag><n>$$<thread>": names of this call's own files beside Name; n counts per
// process and wraps from the largest signed 32-bit value to 0.
QString PrivateName(const QString& Name, QChar Tag, int Number)
{
    return Name + u'.' + Tag + QString::number(Number, 16).toUpper() + QStringLiteral("$$")
        + QString::number(win::GetCurrentThreadId(), 16).toUpper();
}

int NextPrivateNumber()
{
    int current = privateCounter.load();
    int next;
    do {
        next = current == INT_MAX ? 0 : current + 1;
    } while (!privateCounter.compare_exchange_weak(current, next));
    return next;
}

// Source copied whole to the private name Work, a leftover of that name deleted first.
bool CopyToPrivateName(const QString& Source, const QString& Work, win::BYTE RetryMode)
{
    return TryOnShare(RetryMode, [&](win::BYTE mode) {
        OstDeleteFile(Work, 0);
        return OstCopyFile(Source, Work, true, false, mode);
    });
}

// Source over Dest: a private copy beside Dest that replaces it in one rename.
bool CopyReplacing(const QString& Source, const QString& Dest, win::BYTE RetryMode)
{
    const QString work = PrivateName(Dest, u'w', NextPrivateNumber());
    const bool done = CopyToPrivateName(Source, work, RetryMode)
        && TryOnShare(RetryMode, [&](win::BYTE mode) { return KesPublishFile(work, Dest, true, mode); });
    if (!done)
        OstDeleteFile(work, 0);
    return done;
}

// Text as the whole of FileName (UTF-8 with byte-order mark): made exclusively under a
// private name beside it, then put in place by one rename, so nothing is ever written
// through whatever stands under the name.
bool WriteExchangeFile(const QString& FileName, const QString& Text, win::BYTE RetryMode)
{
    const QString work = PrivateName(FileName, u'w', NextPrivateNumber());
    OstDeleteFile(work, 0);
    TOstFileStream stream(work, ostfmCreate, ostfeUtf8Bom, kCrLf, 5, 1024);
    stream.SetCreateNew(true);
    const bool written = stream.Open(RetryMode) && stream.WriteText(Text) > 0;
    stream.Close(false);
    if (written && KesPublishFile(work, FileName, true, RetryMode))
        return true;
    OstDeleteFile(work, 0);
    return false;
}

bool IsDotEntry(const QString& Name)
{
    return Name == QLatin1String(".") || Name == QLatin1String("..");
}

} // namespace

// ---------------------------------------------------------------------------------------
// Objects made on first use

TLxDBSerialize* TLxFovIOManager::GetDBSerialize()
{
    std::lock_guard<std::mutex> guard(ownedLock);
    if (!FAlive)
        return nullptr;
    if (!FDBSerialize)
        FDBSerialize = std::make_unique<TLxDBSerialize>();
    return FDBSerialize.get();
}

TLxFovAsyncTaskCommandCollection* TLxFovIOManager::GetAsyncTaskCommands(int Kind)
{
    if (Kind < 0 || Kind > 3)
        return nullptr;
    std::lock_guard<std::mutex> guard(ownedLock);
    if (!FAlive)
        return nullptr;
    auto& collection = FAsyncTaskCommands[Kind];
    if (!collection)
        collection = std::make_unique<TLxFovAsyncTaskCommandCollection>(this, KesAsyncTaskFileName(Kind),
                                                                        KesAsyncTaskMethodCode(Kind), win::BYTE(Kind));
    return collection.get();
}

// ---------------------------------------------------------------------------------------
// Copying and comparing

bool TLxFovIOManager::CopyFileSafely(const QString& Source, const QString& Dest, win::BYTE RetryMode,
                                     bool& NoChange, bool Report)
{
    NoChange = false;
    try {
        const QString source = OstAddLongPathPrefix(Source, false);
        const QString dest = OstAddLongPathPrefix(Dest, false);
        if (OstRemoveLongPathPrefix(source) == OstRemoveLongPathPrefix(dest)) {
            NoChange = true;
            return true;
        }
        bool sourceExists = false;
        bool destExists = false;
        if (!AskExists(source, RetryMode, sourceExists))
            return false;
        if (!sourceExists) {
            // A source that is being replaced on the share is missing for a moment; only
            // a source that stays missing makes the destination go.
            Pause();
            if (!AskExists(source, RetryMode, sourceExists))
                return false;
        }
        if (!AskExists(dest, RetryMode, destExists))
            return false;

        if (!sourceExists) {
            if (Report) {
                bool empty = true;
                OstCheckMLFileEmpty(dest, empty, 0);
                NoChange = empty;
            }
            return !destExists || TryOnShare(RetryMode, [&](win::BYTE mode) { return OstDeleteFile(dest, mode); });
        }

        if (destExists) {
            if (Report) {
                bool same = false;
                NoChange = OstCompareFiles(source, dest, same, 0) && same;
            }
        } else {
            if (!OstDirectoryExists(OstExtractFileDir(dest), 1)) {
                QString prepared;
                KesPrepareFilePath(dest, false, RetryMode, prepared);
            }
            if (Report) {
                bool empty = false;
                NoChange = OstCheckMLFileEmpty(source, empty, 0) && empty;
            }
        }

        const int number = NextPrivateNumber();
        const QString work = PrivateName(dest, u'w', number);
        if (!CopyToPrivateName(source, work, RetryMode)) {
            OstDeleteFile(work, 0);
            return false;
        }
        // What is copied over loses its read-only mark first, as everywhere in the suite.
        if (destExists)
            win::SetFileAttributes(dest, win::FILE_ATTRIBUTE_ARCHIVE);
        if (TryOnShare(RetryMode, [&](win::BYTE mode) { return KesPublishFile(work, dest, true, mode); }))
            return true;
        if (!destExists) {
            OstDeleteFile(work, 0);
            return false;
        }

        // Dest refuses to be replaced in place: it moves aside to the backup and comes
        // back when the new file cannot take its name.
        const QString backup = PrivateName(dest, u'b', number);
        TryOnShare(0, [&](win::BYTE) { return OstDeleteFile(backup, 0) || !OstFileExists(backup, 0); });
        bool copied = false;
        if (TryOnShare(RetryMode, [&](win::BYTE mode) { return OstRenameFile(dest, backup, true, mode); })) {
            copied = TryOnShare(RetryMode, [&](win::BYTE mode) { return KesPublishFile(work, dest, false, mode); });
            if (!copied) {
                TryOnShare(0, [&](win::BYTE) { return OstDeleteFile(dest, 0) || !OstFileExists(dest, 0); });
                TryOnShare(RetryMode, [&](win::BYTE mode) { return OstRenameFile(backup, dest, true, mode); });
            }
        }
        OstDeleteFile(work, 0);
        TryOnShare(0, [&](win::BYTE) { return OstDeleteFile(backup, 0) || !OstFileExists(backup, 0); });
        return copied;
    } catch (...) {
        return false;
    }
}

bool TLxFovIOManager::SafeCopyFile(const QString& Source, const QString& Dest, win::BYTE RetryMode)
{
    bool noChange = false;
    return CopyFileSafely(Source, Dest, RetryMode, noChange, false);
}

bool TLxFovIOManager::SafeCopyFileReport(const QString& Source, const QString& Dest, win::BYTE RetryMode,
                                         bool& NoChange)
{
    return CopyFileSafely(Source, Dest, RetryMode, NoChange, true);
}

bool TLxFovIOManager::IsSameFile(const QString& FileA, const QString& FileB, win::BYTE RetryMode, bool& Same) const
{
    Same = false;
    bool existsA = false;
    bool existsB = false;
    win::DWORD attrA = 0;
    win::DWORD attrB = 0;
    std::int64_t sizeA = 0;
    std::int64_t sizeB = 0;
    TOstDosDateTime ageA = 0;
    TOstDosDateTime ageB = 0;
    if (OstGetFileInfo(FileA, existsA, attrA, sizeA, ageA, RetryMode) != 0
        || OstGetFileInfo(FileB, existsB, attrB, sizeB, ageB, RetryMode) != 0)
        return false;
    Same = existsA && existsB && sizeA == sizeB && ageA == ageB;
    return true;
}

namespace {

// The plain "*.xml" files of Folder under their own names.
QStringList ListXml(const QString& Folder, bool& Failed, win::BYTE RetryMode)
{
    QStringList names;
    TOstSearchRec rec;
    // Hidden, system and folder entries are left out by the search itself.
    win::DWORD error = OstFindFirst(OstIncludeTrailingBackslash(Folder) + QStringLiteral("*.xml"), 0, rec, RetryMode);
    const win::DWORD first = error;
    while (error == 0) {
        if (!IsDotEntry(rec.Name) && rec.Name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)
            && !(rec.Attr & (win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_DEVICE | win::FILE_ATTRIBUTE_SYSTEM)))
            names.append(rec.Name);
        error = OstFindNext(rec, RetryMode);
    }
    OstFindClose(rec);
    const win::DWORD last = first != 0 ? first : error;
    Failed = last != 0 && last != win::ERROR_FILE_NOT_FOUND && last != win::ERROR_PATH_NOT_FOUND
        && last != win::ERROR_NO_MORE_FILES && last != win::ERROR_INVALID_NAME;
    return names;
}

} // namespace

QStringList TLxFovIOManager::ListXmlFiles(const QString& Folder, bool& Failed, win::BYTE RetryMode) const
{
    QStringList names = ListXml(Folder, Failed, RetryMode);
    for (QString& name : names)
        name = name.toLower();
    return names;
}

bool TLxFovIOManager::MirrorXmlFiles(const QString& SourceFolder, const QString& DestFolder, win::BYTE RetryMode)
{
    bool sourceFailed = false;
    bool destFailed = false;
    // The files are reached by their own names; names that differ only in case are the
    // same file to the suite.
    const QStringList source = ListXml(SourceFolder, sourceFailed, 1);
    QStringList dest = ListXml(DestFolder, destFailed, 1);
    if (source.isEmpty() && dest.isEmpty())
        return !sourceFailed && !destFailed;
    if (sourceFailed || destFailed)
        return false;
    const QString from = OstIncludeTrailingBackslash(SourceFolder);
    const QString to = OstIncludeTrailingBackslash(DestFolder);
    KesForceDataFolder(to, true, RetryMode);
    bool result = true;
    for (const QString& name : source) {
        // A file already there keeps its name, as when it is overwritten on Windows.
        QString target = name;
        for (qsizetype i = 0; i < dest.size(); ++i) {
            if (dest[i].compare(name, Qt::CaseInsensitive) == 0) {
                target = dest.takeAt(i);
                break;
            }
        }
        bool noChange = false;
        if (!SafeCopyFileReport(from + name, to + target, RetryMode, noChange))
            result = false;
    }
    for (const QString& name : dest)
        OstDeleteFile(to + name, 0);
    return result;
}

void TLxFovIOManager::PurgePhantomFiles(int Env)
{
    if (!GetParam(Env)->IsShared())
        return;
    const QString folder = GetSharedPhantomFolder(QString(), Env);
    const QString pcId = GetPCId();
    if (folder.isEmpty() || !KesIsSafeFileName(pcId + QStringLiteral(".$$$")))
        return;
    constexpr win::DWORD anyFile = win::FILE_ATTRIBUTE_READONLY | win::FILE_ATTRIBUTE_HIDDEN
        | win::FILE_ATTRIBUTE_SYSTEM | win::FILE_ATTRIBUTE_ARCHIVE;
    auto forEachFile = [&](const std::function<void(const TOstSearchRec&)>& Visit) {
        TOstSearchRec rec;
        win::DWORD error = OstFindFirst(folder + QStringLiteral("*.*"), anyFile, rec, 0);
        while (error == 0) {
            if (!IsDotEntry(rec.Name) && !(rec.Attr & win::FILE_ATTRIBUTE_DIRECTORY))
                Visit(rec);
            error = OstFindNext(rec, 0);
        }
        OstFindClose(rec);
    };
    bool any = false;
    forEachFile([&](const TOstSearchRec&) { any = true; });
    if (!any)
        return;

    const QString probe = folder + pcId + QStringLiteral(".$$$");
    OstDeleteFile(probe, 0);
    TOstFileStream stream(probe, ostfmCreate, ostfeUtf8Bom, kCrLf, 5, 1024);
    stream.SetCreateNew(true);
    const bool written = stream.Open(0) && stream.WriteText(probe) > 0;
    stream.Close(false);
    win::WIN32_FILE_ATTRIBUTE_DATA data;
    if (written && win::GetFileAttributesEx(probe, &data)) {
        // The share stamped the probe: its time is the share's present, whatever the
        // clocks of the PCs say.
        const std::uint64_t now = win::FileTimeToUInt64(data.ftLastWriteTime);
        const std::uint64_t age = std::uint64_t(std::max<std::int64_t>(0, PhantomAgeSeconds)) * 10000000u;
        forEachFile([&](const TOstSearchRec& rec) {
            if (rec.Name == OstExtractFileName(probe))
                return;
            const std::uint64_t time = win::FileTimeToUInt64(rec.FindData.ftLastWriteTime);
            if (time == 0 || time + age < now)
                OstDeleteFile(folder + rec.Name, 0);
        });
    }
    OstDeleteFile(probe, 0);
}

// ---------------------------------------------------------------------------------------
// Publishing through a twin

bool KesCopyFileViaTwin(const QString& Source, const QString& Dest, const QString& Suffix, bool CreateOnly)
{
    if (Source.isEmpty() || Dest.isEmpty() || Suffix.isEmpty())
        return false;
    try {
        const QString twin = Dest + Suffix;
        QString prepared;
        KesPrepareFilePath(twin, false, 2, prepared);
        auto copy = [&](const QString& Target) {
            return TryOnShare(0, [&](win::BYTE) {
                return CreateOnly ? OstCopyFileSimple(Source, Target, true, 0) : CopyReplacing(Source, Target, 0);
            });
        };
        const bool twinMade = copy(twin);
        const bool result = twinMade && copy(Dest);
        if (twinMade)
            TryOnShare(0, [&](win::BYTE) { return OstDeleteFile(twin, 0) || !OstFileExists(twin, 0); });
        return result;
    } catch (...) {
        return false;
    }
}

bool KesDeleteFileAndTwin(const QString& FileName, const QString& Suffix)
{
    if (!Suffix.isEmpty())
        OstDeleteFile(FileName + Suffix, 0);
    return OstDeleteFile(FileName, 0);
}

// ---------------------------------------------------------------------------------------
// Old data, conversion and requests

bool KesContainsOldUserData(const QString& Folder)
{
    static const char* const oldNames[] = {"bookmark.xml", "chklist.xml", "memo.xml", "fuzzy.xml", "0009.xml"};
    const QString folder = OstIncludeTrailingBackslash(Folder);
    if (folder.isEmpty())
        return false;
    QStringList subFolders;
    TOstSearchRec rec;
    win::DWORD error = OstFindFirst(folder + QStringLiteral("*.*"), win::FILE_ATTRIBUTE_DIRECTORY, rec, 0);
    bool found = false;
    while (error == 0 && !found) {
        if (!IsDotEntry(rec.Name) && !(rec.Attr & win::FILE_ATTRIBUTE_DEVICE)) {
            if (rec.Attr & win::FILE_ATTRIBUTE_DIRECTORY) {
                // A link to a folder elsewhere is not part of this tree.
                if (!(rec.Attr & win::FILE_ATTRIBUTE_REPARSE_POINT))
                    subFolders.append(rec.Name);
            } else {
                for (const char* name : oldNames)
                    found = found || rec.Name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
            }
        }
        error = OstFindNext(rec, 0);
    }
    OstFindClose(rec);
    if (found)
        return true;
    for (const QString& sub : subFolders)
        if (KesContainsOldUserData(folder + sub))
            return true;
    return false;
}

bool TLxFovIOManager::ExistsOldVersionData(int Env)
{
    if (IsReferFileCurrent() || !IsDataVersionSupported(Env) || FReferFile->GetVer() > 0)
        return false;
    const QString database = GetDataRootDatabaseFolder();
    if (OstDirectoryExists(database, 1)
        && (OstFileExists(database + QStringLiteral("lxindex.osql"), 1)
            || OstFileExists(database + QStringLiteral("lxacomp.osql"), 1)))
        return true;
    const QString users = GetUsersFolder();
    return OstDirectoryExists(users, 1) && KesContainsOldUserData(users);
}

bool TLxFovIOManager::WriteConvertUpdateFile()
{
    QString file;
    KesPrepareFilePath(GetConvertUpdateFileName(), false, 2, file);
    win::SYSTEMTIME t;
    win::GetLocalTime(t);
    auto two = [](int v) { return QString::number(v).rightJustified(2, u'0'); };
    const QString text = QString::number(t.wYear).rightJustified(4, u'0') + u'-' + two(t.wMonth) + u'-' + two(t.wDay)
        + u' ' + two(t.wHour) + u':' + two(t.wMinute) + u':' + two(t.wSecond);
    return WriteExchangeFile(file, text, 1);
}

namespace {

bool MarkerTimeOf(const QString& FileName, std::uint64_t& Time)
{
    Time = 0;
    win::WIN32_FILE_ATTRIBUTE_DATA data;
    if (!win::GetFileAttributesEx(FileName, &data) || (data.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY))
        return false;
    Time = win::FileTimeToUInt64(data.ftLastWriteTime);
    return true;
}

} // namespace

bool TLxFovIOManager::GetConvertMarkerTime(std::uint64_t& Time) const
{
    try {
        return MarkerTimeOf(GetConvertUpdateFileName(), Time);
    } catch (...) {
        Time = 0;
        return false;
    }
}

bool TLxFovIOManager::DeleteConvertMarkerUpTo(std::uint64_t Time)
{
    try {
        // Moved aside first, so that the file whose time is looked at is the one deleted,
        // even when a conversion writes a new marker in between.
        const QString file = GetConvertUpdateFileName();
        const QString aside = PrivateName(file, u'd', NextPrivateNumber());
        OstDeleteFile(aside, 0);
        if (!OstRenameFile(file, aside, false, 0))
            return false;
        std::uint64_t time = 0;
        if (MarkerTimeOf(aside, time) && time <= Time)
            return OstDeleteFile(aside, 0);
        // Newer (or of no known time): it goes back, unless a newer one stands there now.
        if (!OstRenameFile(aside, file, false, 0))
            OstDeleteFile(aside, 0);
        return false;
    } catch (...) {
        return false;
    }
}

QString TLxFovIOManager::GetRequestUpdateDBFile(const QString& Name) const
{
    const QString name = Name.trimmed().toUpper();
    if (name.isEmpty() || !KesCheckSafeFileName(name + QStringLiteral(".txt"), QStringLiteral("GetRequestUpdateDBFile")))
        return QString();
    return GetRequestUpdateDBFolder() + name + QStringLiteral(".txt");
}

bool TLxFovIOManager::WriteRequestUpdateDBFile(const QString& Name, const QString& Line1, const QString& Line2)
{
    const QString file = GetRequestUpdateDBFile(Name);
    if (file.isEmpty())
        return false;
    QString prepared;
    KesPrepareFilePath(file, false, 2, prepared);
    return WriteExchangeFile(file, Line1 + kCrLf + Line2, 0);
}

bool TLxFovIOManager::HexUnixTimeToLocal(const QString& Text, win::TDateTime& DateTime)
{
    DateTime = 0;
    bool ok = false;
    const qlonglong seconds = Text.trimmed().toLongLong(&ok, 16);
    if (!ok || seconds == 0)
        return false;
    DateTime = OstUnixTimeToLocal(seconds);
    return true;
}

bool KesWriteExchangeText(const QString& FileName, const QString& Text, win::BYTE RetryMode)
{
    try {
        return WriteExchangeFile(FileName, Text, RetryMode);
    } catch (...) {
        return false;
    }
}
