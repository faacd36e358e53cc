/*
 * Converts manual packages into rows of the index database and files in the database folders,
 * reporting to an owner window on the way. ConvertManualList checks every package first, sorts and
 * judges them against each other and the installed versions, may ask the owner about older ones,
 * and then converts the rest one by one. Each conversion unpacks under staging names, exchanges
 * the rows inside a savepoint and publishes the files before or after that, depending on whether
 * the key changes. Whatever is still on the staging record at the end is deleted. The clock, step
 * hook and message times are shared by all calls.
 */
#include "LxConvertManual.h"

#include "LxConvIndexUtl.h"
#include "LxOtherLanguageCollection.h"
#include "LxTarnixPackage.h"

#include "LxDBIndexDatabseConv.h"
#include "LxTarnixXml.h"
#include "OstDateUtl.h"
#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstLCIDUtl.h"
#include "OstSQLite.h"
#include "OstStrUtl.h"
#include "OstSysUtl.h"
#include "kesLxBase.h"
#include "kesLxDBSerialize.h"
#include "kesLxFovIOManager.h"

#include "WinCodePage.h"
#include "WinFiles.h"
#include "WinLocale.h"
#include "WinSystem.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <memory>

namespace {

constexpr std::int64_t kLogLimit = 20480000;
// Added to the whole target name, so K-T.osql is unpacked as K-T.osql.Z$$. PublishStaged finds the
// target again by cutting these four characters off.
const QString kStaged = QStringLiteral(".Z$$");

std::function<qint64()> g_clock;
std::function<void(const QString&)> g_stepHook;
// The earliest times, in milliseconds, at which the next progress message and the next package
// report may go out. ConvertManualList sets both to the current time, so the first of each is not
// held back by an earlier run.
qint64 g_nextProgress = 0;
qint64 g_nextReport = 0;

qint64 Now()
{
    return g_clock ? g_clock() : QDateTime::currentMSecsSinceEpoch();
}

void Step(const QString& Name)
{
    // The hook runs in the middle of the conversion, and for "registering" even while the
    // savepoint is still open, so whatever it does happens between two steps of the work.
    if (g_stepHook)
        g_stepHook(Name);
}

void Log(const QString& Text)
{
    KesWriteHostLog(Text);
}

QString Q(const QString& Text)
{
    return QLatin1Char('"') + Text + QLatin1Char('"');
}

QString FileNameOnly(const QString& Path)
{
    return QFileInfo(Path).fileName();
}

bool WriteResultFile(const QString& File, const QString& Text)
{
    QString prepared;
    KesPrepareFilePath(File, true, 1, prepared);
    return OstWriteTextFile(File, Text, 3, true, false, 1);
}

QString StateText(TLxDBIndexDatabseConv* Db)
{
    const auto b = [](bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); };
    return QStringLiteral("WOC=") + QString::number(Db->GetWriteLevel()) + QStringLiteral(", ROC=")
           + QString::number(Db->GetReadLevel()) + QStringLiteral(", WM=") + b(Db->IsWriting()) + QStringLiteral(", OM=")
           + b(Db->IsOpen());
}

// The files of one manual version in the database folders.
struct ManualFiles {
    QString topics, content, find, description, pdf, findx, devices, devicesx, otmp;

    static ManualFiles Of(const QString& Key)
    {
        // The IO manager is used without a check, so it must exist before a key is turned into
        // paths. The kind picks the folder: 1 for the three databases and the description, 2 for
        // devices, 3 for the derived search file and 4 for the PDF.
        TLxFovIOManager* io = KesGetIOManager();
        const auto path = [&](int kind, const QString& name) -> QString {
            return io->GetDatabaseFolder(true, kind, true, 0) + TLxFovIOManager::GetManualSubPath(name);
        };
        ManualFiles f;
        f.topics = path(1, Key + QStringLiteral("-T.osql"));
        f.content = path(1, Key + QStringLiteral("-C.osql"));
        f.find = path(1, Key + QStringLiteral("-F.osql"));
        f.description = path(1, Key + QStringLiteral(".oxml"));
        f.pdf = path(4, Key + QStringLiteral(".pdf"));
        f.findx = path(3, Key + QStringLiteral("-FX2.osql"));
        f.devices = path(2, Key + QStringLiteral(".fdev"));
        f.devicesx = path(2, Key + QStringLiteral("-FX2.fdev"));
        // Cuts the five characters of .osql from the search database and puts the new ending on,
        // so K-F.osql gives K-F.otmp in the same folder.
        f.otmp = f.find.left(f.find.size() - 5) + QStringLiteral(".otmp");
        return f;
    }
};

// Everything of one conversion that must be undone when it does not complete.
struct Staging {
    QStringList staged;  // files under their staging names
    QStringList placed;  // files put in place for a new key

    // Runs after every conversion, completed or not. A completed one has emptied both lists by
    // then, so nothing is deleted; after a failure this removes the unpacked files and those
    // already placed for a new key.
    void Discard()
    {
        for (const QString& f : staged)
            OstDeleteFile(f, 0);
        for (const QString& f : placed)
            OstDeleteFile(f, 0);
        staged.clear();
        placed.clear();
    }
};

bool ExtractStaged(const QString& Archive, const QString& Entry, const QString& Target, const char* What, Staging& S)
{
    const QString staged = Target + kStaged;
    // A file left under this name by a run that broke off must not be mixed with the new one.
    OstDeleteFile(staged, 1);
    QString prepared;
    KesPrepareFilePath(staged, true, 1, prepared);
    Log(QStringLiteral("Extract - ") + Q(Entry) + QStringLiteral("->") + Q(Target));
    // The name goes on record before the extraction starts, so a file that is only half written is
    // still found and removed by Discard.
    S.staged << staged;
    const bool done = KesExtractPackageFile(Archive, Entry, staged);
    Log((done ? QStringLiteral("- Extract ") + QLatin1String(What) + QStringLiteral(" \"") : QStringLiteral("- Extract Error \""))
        + Entry + QStringLiteral("\"->") + Q(Target));
    return done;
}

// Puts the staged files in place, oldest readers finding the old or the new file.
bool PublishStaged(Staging& S, bool RecordPlaced)
{
    for (const QString& staged : S.staged) {
        const QString target = staged.left(staged.size() - kStaged.size());
        // A recorded name with no file behind it is passed over and does not count as a failure.
        if (!OstFileExists(staged, 0))
            continue;
        // A PDF in place is read-only, which a replacing rename refuses.
        if (OstFileExists(target, 0))
            win::SetFileAttributes(target, win::FILE_ATTRIBUTE_ARCHIVE);
        // The list is kept on failure, so Discard can still remove the files not yet moved along
        // with the targets noted so far.
        if (!KesPublishFile(staged, target, true, 1))
            return false;
        // Recorded only for a new key, whose files may be deleted again while no row names them.
        // With the installed key the target has replaced a file in use, so it must not be noted
        // for deletion.
        if (RecordPlaced)
            S.placed << target;
    }
    S.staged.clear();
    return true;
}

// The replaced version's dependent rows go, and the new rows take its manual row, in one
// transaction on the caller's opening for writing.
bool ExchangeRows(TLxDBIndexDatabseConv* Db, TLxTarnixXml& Xml, std::int32_t InstalledId, win::TDateTime Time,
                  TLxTarnixInsertStep& Failed)
{
    TOstSQLite* sqlite = Db->GetSQLite();
    // Starting with Manual means that a savepoint that cannot be opened, or a delete that fails,
    // counts as a failure of the first step. That is the one step ConvertChecked tries again after
    // reopening the database.
    Failed = TLxTarnixInsertStep::Manual;
    if (!sqlite->ExecSQL(QStringLiteral("SAVEPOINT KESCONVERTMANUAL;")))
        return false;
    bool done = true;
    // An id of 0 or below means that no version is installed, so there are no dependent rows to
    // remove. The manual row itself is not deleted here: its id is passed on to InsertManualRows.
    if (InstalledId > 0) {
        const char* dependents[][2] = {{"TBL_JOINS", "JIN_MANID"}, {"TBL_CATEGORY", "CAT_MANID"},
                                       {"TBL_ILLUSTS", "ILS_MANID"}, {"TBL_SERIES", "SER_MANID"}};
        for (const auto& d : dependents) {
            // The test of done comes first, so after one failed delete no further statement is
            // sent and the rollback below undoes the earlier ones.
            done = done && sqlite->ExecSQL(QStringLiteral("DELETE FROM ") + QLatin1String(d[0]) + QStringLiteral(" WHERE (")
                                           + QLatin1String(d[1]) + QLatin1Char('=') + QString::number(InstalledId)
                                           + QStringLiteral(");"));
        }
    }
    done = done && Xml.InsertManualRows(Db, InstalledId, Time, Failed);
    if (done) {
        Step(QStringLiteral("registering"));
        // With no transaction around it, releasing the savepoint is the commit in SQLite and can
        // fail like one. It gets a step of its own, so that such a failure is not taken for a
        // failed manual row and tried again.
        done = sqlite->ExecSQL(QStringLiteral("RELEASE KESCONVERTMANUAL;"));
        if (!done)
            Failed = TLxTarnixInsertStep::Commit;
    }
    // ROLLBACK TO undoes the changes but leaves the savepoint open in SQLite; the RELEASE after it
    // ends it, so the next attempt starts afresh.
    if (!done)
        sqlite->ExecSQL(QStringLiteral("ROLLBACK TO KESCONVERTMANUAL; RELEASE KESCONVERTMANUAL;"));
    return done;
}

// Turns the failed step into the code for the owner and the text for the log. Series and Master
// share code 116 and differ only in the text, while a failed commit falls to the default and is
// reported as 112, like the manual row.
std::uint32_t CodeOfStep(TLxTarnixInsertStep Step, QString& LogText)
{
    switch (Step) {
    case TLxTarnixInsertStep::Category:
        LogText = QStringLiteral("Failure Insert Category");
        return 113;
    case TLxTarnixInsertStep::Joins:
        LogText = QStringLiteral("Failure Insert Joins");
        return 114;
    case TLxTarnixInsertStep::Illusts:
        LogText = QStringLiteral("Failure Insert Illusts");
        return 115;
    case TLxTarnixInsertStep::Series:
        LogText = QStringLiteral("Failure Insert Series");
        return 116;
    case TLxTarnixInsertStep::Master:
        LogText = QStringLiteral("Failure Insert Master");
        return 116;
    default:
        LogText = QStringLiteral("Failure Insert Manual");
        return 112;
    }
}

// Deletes "<base>_*<ext>" beside Path except the file itself and the files of KeepKey.
void DeleteVariants(const QString& Path, const QString& KeepKey)
{
    const QString name = FileNameOnly(Path);
    // The last dot splits the name, so M1_A-T.osql has the ending .osql. With M1 as its base the
    // pattern becomes M1_*.osql, which matches the -C and -F files of each version too, not just
    // the -T file.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot);
    const QString base = KesTextBeforeUnderscore((dot < 0 ? name : name.left(dot)).trimmed());
    // Tries the base and ending in a sample name before they become a wildcard pattern. If the
    // sample is refused, nothing at all is deleted.
    if (!KesIsSafeFileName(base + QStringLiteral("_x") + ext))
        return;
    const QDir folder(QFileInfo(Path).absolutePath());
    const QStringList found = folder.entryList({base + QStringLiteral("_*") + ext}, QDir::Files | QDir::Hidden);
    for (const QString& f : found) {
        // The named file itself is left to the caller, which may want to keep it or delete it in
        // another way.
        if (f.compare(name, Qt::CaseInsensitive) == 0)
            continue;
        // The key must be followed by a dash or a dot to count as a match. Keeping M1_A therefore
        // spares M1_A.pdf and M1_A-T.osql, but not M1_AB.pdf, where the next character is B.
        if (!KeepKey.isEmpty() && f.startsWith(KeepKey, Qt::CaseInsensitive) && f.size() > KeepKey.size()
            && (f.at(KeepKey.size()) == QLatin1Char('-') || f.at(KeepKey.size()) == QLatin1Char('.')))
            continue;
        OstDeleteFile(folder.filePath(f), 0);
    }
}

void RemoveFolderIfEmpty(const QString& File)
{
    const QString folder = QFileInfo(File).absolutePath();
    // Hidden and system files count as content here, so a folder that only looks empty is left
    // standing.
    if (QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        OstRemoveDirectory(folder, 0);
}

QString SizeText(quint64 Size)
{
    // The units are decimal and the division drops the remainder: 999 gives 999byte, 1000 gives
    // 1KB and 1999999 gives 1MB.
    if (Size < 1000)
        return QString::number(Size) + QStringLiteral("byte");
    if (Size < 1000000)
        return QString::number(Size / 1000) + QStringLiteral("KB");
    if (Size < 1000000000)
        return QString::number(Size / 1000000) + QStringLiteral("MB");
    return QString::number(Size / 1000000000) + QStringLiteral("GB");
}

QString FolderText(const QString& Folder)
{
    QString state = QStringLiteral("NoExists");
    QDir dir(Folder);
    if (dir.exists())
        state = dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                    ? QStringLiteral("Exists")
                    : QStringLiteral("ExistsHasFiles");
    const QString root = KesGetDriveRoot(Folder);
    // The order follows the values GetDriveType returns, from 0 to 6, so the result serves as the
    // index. The test against 7 below must change along with the table.
    static const char* kinds[] = {"UNKNOWN", "NONE", "REMOVABLE", "FIXED", "REMOTE", "CDROM", "RAMDISK"};
    const win::UINT kind = win::GetDriveType(root);
    QString label;
    win::GetVolumeInformation(root, &label, nullptr, nullptr);
    quint64 free = 0, total = 0, totalFree = 0;
    const bool access = win::GetDiskFreeSpaceEx(root, &free, &total, &totalFree);
    return Folder + QLatin1Char('(') + state + QStringLiteral(") ") + root + QLatin1Char('(')
           + (access ? QStringLiteral("Access") : QStringLiteral("NoAccess")) + QLatin1Char('/')
           + QLatin1String(kind < 7 ? kinds[kind] : "UNKNOWN") + QLatin1Char('/') + label + QStringLiteral("/free=")
           + SizeText(free) + QStringLiteral("/disk=") + SizeText(total) + QLatin1Char(')');
}

QString WindowsName(int Code)
{
    // Indexed by the version code, 0 to 19. The bound of 20 below has to stay equal to the number
    // of entries; other codes give an empty text.
    static const char* names[] = {"",      "Win32S", "Win(old)", "Win95", "Win98", "WinME",   "Win(new)",
                                  "NT(old)", "NT3.5", "NT4.0",  "Win2K", "WinXP", "Vista", "Win7",
                                  "Win8",  "Win8.1", "Win10", "Win11", "UNKNOWN", "NT(new)"};
    return (Code >= 0 && Code < 20) ? QLatin1String(names[Code]) : QString();
}

QString LangKeyText(win::DWORD Lcid)
{
    // Both numbers are padded to four upper-case hex digits, so 0x411 is written as 0411, followed
    // by its language key in brackets.
    return QString::number(Lcid, 16).toUpper().rightJustified(4, QLatin1Char('0')) + QLatin1Char('(')
           + QString::number(OstLanguageKeyOfLCID(Lcid), 16).toUpper().rightJustified(4, QLatin1Char('0')) + QLatin1Char(')');
}

} // namespace

void KesSetConvertClock(std::function<qint64()> Clock)
{
    // An empty function brings the system time back, since Now falls back on it when no clock is
    // set.
    g_clock = std::move(Clock);
}

void KesSetConvertStepHook(std::function<void(const QString& Step)> Hook)
{
    g_stepHook = std::move(Hook);
}

QString KesConvertResultFileName(const QString& Prefix, win::HWND Owner)
{
    TLxFovIOManager* io = KesGetIOManager();
    // The owner's handle makes the name, so converters working for different windows do not share
    // a file. Prefix RP and handle 0x1A2B give RP00001A2B.eres; only the low 32 bits of the handle
    // are used.
    return io->GetRegEpubFolder() + Prefix + QString::number(quint32(Owner), 16).toUpper().rightJustified(8, QLatin1Char('0'))
           + QStringLiteral(".eres");
}

// ---- Check items ----

TLxConvCheckItem::TLxConvCheckItem(const QString& FileName) : PackageFile(FileName), ArchiveFile(FileName) {}

TLxConvCheckItem::~TLxConvCheckItem() = default;

void TLxConvCheckItem::RemoveCopy()
{
    // The archive may be the package itself, which belongs to the user and must stay, so only a
    // path that differs is deleted. Setting the path back afterwards makes a second call do
    // nothing.
    if (!ArchiveFile.isEmpty() && ArchiveFile != PackageFile)
        OstDeleteFile(ArchiveFile, 0);
    ArchiveFile = PackageFile;
}

void TLxConvCheckCollection::SortByModel()
{
    // The list would free an item on Remove while it owns its objects, so ownership is switched
    // off for as long as items are being moved.
    OwnsObjects = false;
    for (int i = 1; i < GetCount(); ++i) {
        TLxConvCheckItem* item = GetItem(i);
        for (int j = 0; j < i; ++j) {
            // Each item goes before the first earlier one whose model is equal or greater,
            // ignoring case. The list ends up ascending by model, with packages of the same model
            // in the reverse of the order they came in.
            if (GetItem(j)->Model.compare(item->Model, Qt::CaseInsensitive) >= 0) {
                Remove(item);
                Insert(j, item);
                break;
            }
        }
    }
    OwnsObjects = true;
}

bool TLxConvCheckCollection::IsOlderInList(const TLxConvCheckItem* Item) const
{
    // Only states in this range of the enumeration take part, so its order matters. Packages
    // already marked older still count, which keeps the outcome the same whatever order the items
    // are marked in.
    const auto judged = [](const TLxConvCheckItem* i) { return i->State >= lxcsOlderInList && i->State <= lxcsToConvert; };
    if (!Item || !judged(Item))
        return false;
    for (int i = 0; i < GetCount(); ++i) {
        const TLxConvCheckItem* other = GetItem(i);
        if (other == Item || !judged(other) || other->Model.compare(Item->Model, Qt::CaseInsensitive) != 0)
            continue;
        // The higher version wins, and with equal versions the later date. When both are equal
        // neither package is older, so two copies of one package both stay in the list.
        if (other->VersionNumber > Item->VersionNumber
            || (other->VersionNumber == Item->VersionNumber && other->Made > Item->Made))
            return true;
    }
    return false;
}

// ---- Messages ----

void KesSendConvertProgress(win::HWND Owner, std::uint32_t Code, int Position, bool Wait, int Total)
{
    const qint64 now = Now();
    // A message that comes too early is dropped, not kept for later: after one sent at 5000 the
    // next can go out from 6000 on. Results that the owner must receive use KesSendConvertResult
    // directly.
    if (now < g_nextProgress)
        return;
    KesSendConvertResult(Owner, Code, Position, Total, Wait);
    g_nextProgress = now + 1000;
}

// ---- Checking ----

void KesCheckPackage(win::HWND Owner, int Position, int Total, TLxConvCheckItem* Item)
{
    Q_UNUSED(Owner);
    Q_UNUSED(Position);
    Q_UNUSED(Total);
    if (!Item)
        return;
    const QString file = Item->PackageFile;
    if (file.isEmpty() || !OstFileExists(file, 1)) {
        Item->Caption = file;
        Item->State = lxcsNoFile;
        Log(QStringLiteral("File Not Exists - ") + Q(file));
        return;
    }
    // A package with a path of more than 200 characters, or on a drive of any kind but 3, is
    // copied to a work folder and read from there. If the copy fails, ArchiveFile still names the
    // package, so the source is read instead.
    if (KesIsPackageFile(file) && (file.size() > 200 || OstGetDriveKind(file) != 3)) {
        const QString folder = KesGetIOManager()->GetDataRootDatabaseFolder() + QStringLiteral("tmpcnv/");
        const QString copy = folder + FileNameOnly(file);
        KesForceDataFolder(folder, true, 0);
        OstDeleteFile(copy, 0);
        if (OstCopyFile(file, copy, true, true, 1))
            Item->ArchiveFile = copy;
    }
    TLxTarnixXml xml;
    QString firstError;
    bool read = KesReadTarnixPackage(xml, file, Item->ArchiveFile, firstError);
    QString secondError;
    bool second = false;
    // When the copy cannot be read the source gets a try of its own. RemoveCopy also points
    // ArchiveFile back at the package, so a later conversion unpacks from the file that was
    // readable.
    if (!read && Item->ArchiveFile != file) {
        Item->RemoveCopy();
        second = true;
        read = KesReadTarnixPackage(xml, file, file, secondError);
    }
    if (!read) {
        Item->Caption = file;
        Item->State = lxcsRefused;
        Log(QStringLiteral("No Support Tarnix - ") + Q(file) + QLatin1Char(' ') + firstError);
        if (second)
            Log(QStringLiteral("Copyd=[") + secondError + QStringLiteral("] ") + Q(Item->ArchiveFile));
        Log(QStringLiteral("Sourced=[") + firstError + QStringLiteral("] ") + Q(Item->ArchiveFile));
        return;
    }
    Item->Model = xml.Model;
    Item->Display = xml.Display;
    Item->Caption = KesBuildManualCaption(xml.Display, KesMakeIssuePrefix(xml.DocClass, xml.IssueYear, xml.IssueMonth) + xml.Title,
                                          xml.Book);
    Item->VersionNumber = KesLetterCodeToNumber(xml.Version);
    Item->Made = xml.Made;
    Item->LanguageId = xml.LanguageId;
    std::unique_ptr<TLxDBIndexDatabseConv> db = CreateIndexDatabase(Owner, false);
    if (!db) {
        Log(QStringLiteral("Error Create IndexDatabase"));
        // Returns before any verdict, so the item keeps the state it came with although its model
        // and version are already filled in.
        return;
    }
    Item->State = lxcsToConvert;
    std::int32_t number = 0;
    QString found;
    // By the model as the description writes it: the key is in upper case, the stored model is not.
    if (db->GetManualTable()->GetManualIDNumber(xml.Model, 0, number, found, true) > 0) {
        Item->InstalledNumber = number;
        // Only a lower number counts as older. Package 2 against installed 3 is held back, while 3
        // against 3 stays lxcsToConvert and is installed again.
        if (Item->VersionNumber < number)
            Item->State = lxcsOlderThanInstalled;
    }
}

// ---- Converting one package ----

namespace {

// This process's turn as a writer of the databases, among the suite's processes; given
// back on every way out.
class WriterTurn {
public:
    WriterTurn() : FSerialize(KesGetIOManager() ? KesGetIOManager()->GetDBSerialize() : nullptr)
    {
        // Access is announced first and the turn awaited after that. With no IO manager or no
        // serializer there is nobody to wait for, and the destructor then skips the matching
        // EndAccess too.
        if (FSerialize) {
            FSerialize->BeginAccess(true);
            FSerialize->WaitForTurn(true);
        }
    }
    ~WriterTurn()
    {
        if (FSerialize)
            FSerialize->EndAccess(true);
    }
    // A copy would give the same turn back twice.
    WriterTurn(const WriterTurn&) = delete;
    WriterTurn& operator=(const WriterTurn&) = delete;

private:
    TLxDBSerialize* FSerialize;
};

// Leaves at the first failure without cleaning up: S tells KesConvertManual what to delete.
// Position goes up by one only once the rows are registered and the files have been dealt with.
bool ConvertChecked(win::HWND Owner, const QString& PackageFile, const QString& ArchiveFile,
                    const TLxOtherLanguageCollection* OtherLanguages, QStringList& ConvertedModels, win::TDateTime Time,
                    int Total, int& Position, Staging& S)
{
    if (!OstFileExists(PackageFile, 1)) {
        Log(QStringLiteral("File Not Exists - ") + Q(PackageFile));
        KesSendConvertResult(Owner, 102, Position, Total, false);
        return false;
    }
    TLxTarnixXml xml;
    QString error;
    if (!KesReadTarnixPackage(xml, PackageFile, ArchiveFile, error)) {
        Log(QStringLiteral("No Support Tarnix - ") + Q(PackageFile));
        Log(QStringLiteral("Sourced=[") + error + QStringLiteral("] ") + Q(ArchiveFile));
        KesSendConvertResult(Owner, 103, Position, Total, false);
        return false;
    }
    std::unique_ptr<TLxDBIndexDatabseConv> db = CreateIndexDatabase(Owner, true);
    if (!db)
        return false;
    // Taken before the installed version is looked up and held until the function returns, so
    // another writer that waits its turn cannot change the manual between the look-up and the
    // exchange of its rows.
    WriterTurn turn;
    const QString key = KesBuildManualKey(xml.Model, xml.Version);
    // The model and version come from the package and the key becomes part of file names, so a key
    // that is refused ends the work before any path is built.
    if (!KesIsSafeManualName(key))
        return false;
    // A request still waiting for this key would have the database server work on files that are
    // about to change. A new one is written at the end.
    KesDeleteRequestUpdateDBFile(key);

    Log(QStringLiteral("Check Stored Manual - ") + Q(xml.Model));
    std::int32_t number = 0;
    QString installedKey;
    const std::int32_t installedId = db->GetManualTable()->GetManualIDNumber(xml.Model, 0, number, installedKey, false);
    if (installedId <= 0) {
        Log(QStringLiteral("- Stored manual does not exist."));
    } else {
        Log(QStringLiteral("- Stored manual ID=") + QString::number(installedId));
        // The key read back names the files that will be deleted.
        if (!KesIsSafeManualName(installedKey)) {
            Log(QStringLiteral("Failure Delete Manual Database - ") + Q(PackageFile));
            KesSendConvertResult(Owner, 109, Position, Total, false);
            return false;
        }
    }
    // Decides the order of all that follows. With the same key the target files are in use by the
    // installed rows, while with another key old and new files lie side by side. Case is ignored
    // because the key is in upper case and a stored one need not be.
    const bool sameKey = installedId > 0 && installedKey.compare(key, Qt::CaseInsensitive) == 0;

    Step(QStringLiteral("extract"));
    const ManualFiles files = ManualFiles::Of(key);
    const QString model = xml.Model;
    // Entries in the package are named after the model alone, while the targets carry the key with
    // its version, so files of two versions never share a target.
    bool extracted = ExtractStaged(ArchiveFile, QStringLiteral("tarnix/database/") + model + QStringLiteral("-T.osql"),
                                   files.topics, "Topic", S);
    KesSendConvertProgress(Owner, 2, Position, false, Total);
    // Having the flag first skips the remaining extractions once one has failed; the failure is
    // reported once, below.
    extracted = extracted
                && ExtractStaged(ArchiveFile, QStringLiteral("tarnix/database/") + model + QStringLiteral("-C.osql"),
                                 files.content, "Content", S);
    KesSendConvertProgress(Owner, 2, Position, false, Total);
    Step(QStringLiteral("extracting"));
    extracted = extracted
                && ExtractStaged(ArchiveFile, QStringLiteral("tarnix/database/") + model + QStringLiteral("-F.osql"),
                                 files.find, "Find", S);
    if (extracted) {
        const QString staged = files.description + kStaged;
        S.staged << staged;
        // The description is written from the parsed text and not unpacked from the archive. Its
        // staging name is recorded beforehand, as with the extracted files.
        extracted = OstWriteTextFile(staged, xml.Parser->GetText(true), 3, true, false, 1);
        Log((extracted ? QStringLiteral("- Create tarnix.xml ") : QStringLiteral("- Error tarnix.xml - ")) + Q(files.description));
    }
    bool pdfPresent = true;
    // Only a manual with Media 1 needs a PDF; for the others the flag stays true and cannot fail
    // the extraction.
    if (extracted && xml.Media == 1) {
        pdfPresent = ExtractStaged(ArchiveFile, QStringLiteral("tarnix/pdf/") + model + QStringLiteral(".pdf"), files.pdf, "PDF", S);
        if (!pdfPresent && OstFileExists(files.pdf, 1)) {
            Log(QStringLiteral("- Exists PDF ") + Q(files.pdf));
            // A package may come without its PDF when one for this key is already in place. The
            // staging name leaves the list, so the later publishing does not touch the existing
            // file.
            S.staged.removeAll(files.pdf + kStaged);
            pdfPresent = true;
        }
        KesSendConvertProgress(Owner, 2, Position, false, Total);
    }
    if (!extracted || !pdfPresent) {
        Log(QStringLiteral("Failure Extraction Database - ") + Q(PackageFile));
        KesSendConvertResult(Owner, 110, Position, Total, false);
        return false;
    }
    Step(QStringLiteral("extracted"));

    if (OtherLanguages) {
        // The replacement comes after the description was staged, so it affects the language
        // stored in the rows and not the text of that file. A language without an entry stays as
        // it is.
        if (const TLxOtherLanguageItem* other = OtherLanguages->Find(xml.LanguageId))
            xml.LanguageId = other->Value;
    }

    // A new key's files go in place first: the installed version's rows still name its
    // own files. The installed key's files are only replaced once its rows are.
    if (!sameKey && !PublishStaged(S, true)) {
        Log(QStringLiteral("Failure Extraction Database - ") + Q(PackageFile));
        KesSendConvertResult(Owner, 110, Position, Total, false);
        return false;
    }
    Log(QStringLiteral("- DBWriteOpen(Begin):") + StateText(db.get()));
    if (!db->OpenWrite(false)) {
        Log(QStringLiteral("Failure Write Open Database - ") + Q(PackageFile));
        KesSendConvertResult(Owner, 111, Position, Total, false);
        return false;
    }
    Log(QStringLiteral("- DBWriteOpen(After):") + StateText(db.get()));
    TLxTarnixInsertStep failed = TLxTarnixInsertStep::None;
    bool registered = ExchangeRows(db.get(), xml, installedId, Time, failed);
    // Only this failure gets a second attempt, on a freshly opened database. ExchangeRows has
    // rolled back by then, so the first attempt leaves no rows behind to be doubled.
    if (!registered && failed == TLxTarnixInsertStep::Manual) {
        Log(QStringLiteral("Retry Failure Insert Manual ") + db->GetFileName() + QStringLiteral(" - ") + Q(PackageFile));
        db->Close();
        if (!db->OpenWrite(false)) {
            Log(QStringLiteral("Failure Write Open Database - ") + Q(PackageFile));
            KesSendConvertResult(Owner, 111, Position, Total, false);
            return false;
        }
        Log(QStringLiteral("- DBWriteOpen(After):") + StateText(db.get()));
        registered = ExchangeRows(db.get(), xml, installedId, Time, failed);
    }
    // The database is closed before the files are touched, and on the failure path as well.
    db->Close();
    if (!registered) {
        QString text;
        const std::uint32_t code = CodeOfStep(failed, text);
        Log(text + QLatin1Char(' ') + db->GetFileName() + QStringLiteral(" - ") + Q(PackageFile));
        KesSendConvertResult(Owner, code, Position, Total, false);
        return false;
    }
    // The rows now name the placed files, so they belong to the installed manual. Without this
    // line Discard would delete them at the end of a successful conversion.
    S.placed.clear();
    Step(QStringLiteral("registered"));

    if (sameKey) {
        // Derived files of the replaced search text are rebuilt by the database server.
        for (const QString& f : {files.otmp, files.findx, files.devicesx})
            OstDeleteFile(f, 1);
        // Passing the key as the one to keep removes the PDFs of other versions and leaves this
        // manual's own PDF alone.
        KesDeleteOldPdf(key, key);
        if (!PublishStaged(S, false))
            Log(QStringLiteral("Failure Extraction Database - ") + Q(PackageFile));
    }
    // Marks the PDF read-only again. PublishStaged lifts this mark before it replaces such a file
    // the next time.
    if (xml.Media == 1)
        win::SetFileAttributes(files.pdf, win::FILE_ATTRIBUTE_READONLY);
    Step(QStringLiteral("published"));
    // The old version's files go last, when no row names them any more. The new key is passed as
    // the one to keep, because deleting variants by their common base would otherwise take the
    // files just published.
    if (installedId > 0 && !sameKey) {
        Log(QStringLiteral("Delete Manual files - ") + Q(installedKey));
        KesDeleteOldPdf(installedKey, key);
        KesDeleteManualFiles(installedKey, true, key);
    }

    KesWriteRequestUpdateDBFile(key, files.topics, files.find);
    // A model converted twice in one run is listed once, so the caller can work through the names
    // without repeats.
    if (!ConvertedModels.contains(xml.Model))
        ConvertedModels << xml.Model;
    Log(QStringLiteral("Success Convert - ") + Q(PackageFile) + QStringLiteral("->") + Q(xml.Model));
    ++Position;
    const bool result = KesPublishStagedManual(key, false, false);
    KesSendConvertProgress(Owner, 5, Position, false, Total);
    Step(QStringLiteral("done"));
    return result;
}

} // namespace

bool KesConvertManual(win::HWND Owner, const QString& PackageFile, const QString& ArchiveFile,
                      const TLxOtherLanguageCollection* OtherLanguages, QStringList& ConvertedModels, bool Flags,
                      win::TDateTime Time, int Total, int& Position)
{
    ++Position;
    const QString rp = KesConvertResultFileName(QStringLiteral("RP"), Owner);
    // The report file needs a living owner window to read it, and it goes out at most once a
    // second. A quick run of small packages therefore names only some of them to the owner.
    if (Flags && Owner != 0 && win::IsWindow(Owner)) {
        const qint64 now = Now();
        if (now >= g_nextReport) {
            g_nextReport = now + 1000;
            WriteResultFile(rp, PackageFile);
            KesSendConvertResult(Owner, 6, Position, Total, true);
        }
    }
    KesSendConvertProgress(Owner, 2, Position, false, Total);
    Staging staging;
    bool result = false;
    // Exceptions end here so that the staged files and the report file are cleared away in every
    // case. The writer's turn has already been given back by then, as the stack unwinds first.
    try {
        result = ConvertChecked(Owner, PackageFile, ArchiveFile, OtherLanguages, ConvertedModels, Time, Total, Position,
                                staging);
    } catch (...) {
        result = false;
    }
    staging.Discard();
    if (Flags)
        OstDeleteFile(rp, 0);
    return result;
}

// ---- The list ----

int ConvertManualList(win::HWND Owner, const QStringList& Packages, bool QueryMode, void* Context,
                      const TLxConvItemCallback& ItemCallback, QStringList& ConvertedModels, win::TDateTime Time, bool Flags)
{
    g_nextProgress = g_nextReport = Now();
    if (Packages.isEmpty()) {
        KesSendConvertResult(Owner, 101, 0, 1, false);
        return 0;
    }
    // Made only to find out whether the database can be had, and let go at once; each conversion
    // creates its own.
    if (!CreateIndexDatabase(Owner, true))
        return 0;
    TLxConvCheckCollection items;
    TLxOtherLanguageCollection others;
    others.LoadFromFile();
    // A first estimate for the checking phase, replaced once the verdicts are known: three
    // packages give 5 * 2 + 7 = 17.
    int total = 5 * (int(Packages.size()) - 1) + 7;
    int position = 1;
    for (const QString& package : Packages) {
        auto* item = new TLxConvCheckItem(package);
        items.Add(item);
        KesCheckPackage(Owner, position, total, item);
        // The language the manual is registered with.
        if (const TLxOtherLanguageItem* other = others.Find(std::int32_t(item->LanguageId)))
            item->LanguageId = win::DWORD(other->Value);
        ++position;
        KesSendConvertProgress(Owner, 2, position, false, total);
    }
    items.SortByModel();
    for (int i = 0; i < items.GetCount(); ++i) {
        TLxConvCheckItem* item = items.GetItem(i);
        // An item marked here is neither converted nor listed as unsupported, so it drops out with
        // no more than this log line.
        if (items.IsOlderInList(item)) {
            item->State = lxcsOlderInList;
            Log(QStringLiteral("Judged the Old Manual - ") + Q(item->PackageFile));
        }
    }
    int d = items.GetCount();
    int e = 0;
    bool override = false;
    const QString cr = KesConvertResultFileName(QStringLiteral("CR"), Owner);
    if (QueryMode) {
        Log(QStringLiteral("AQueryMode"));
        QString captions;
        // Runs from the end of the sorted list, so the owner sees the captions in descending order
        // of model.
        for (int i = items.GetCount() - 1; i >= 0; --i) {
            TLxConvCheckItem* item = items.GetItem(i);
            if (item->State == lxcsOlderThanInstalled) {
                captions += item->Caption + QStringLiteral("\r\n");
                ++e;
            } else if (item->State != lxcsToConvert && d > 0) {
                --d;
            }
        }
        if (!captions.isEmpty()) {
            WriteResultFile(cr, QStringLiteral("<OLDVERSION>\r\n") + captions + QStringLiteral("<EOF>\r\n"));
            // The file is written before the message and deleted right after it, so the owner must
            // read it while handling the message. An answer other than 0 allows the older versions
            // to be installed.
            if (KesSendConvertResult(Owner, 108, position, total, true) != 0) {
                override = true;
                Log(QStringLiteral("At Old Manual Override"));
            } else {
                Log(QStringLiteral("At Old Manual Exit"));
                e = 0;
            }
            OstDeleteFile(cr, 0);
        }
    }
    Log(QStringLiteral("Include Documents=") + QString::number(items.GetCount()));
    // Counts on from where checking stopped. Outside query mode d is the number of packages and e
    // is 0, so four packages leave position at 5 and give 5 * 4 + 5 = 25.
    total = 5 * d + 5 * e + position;
    int converted = 0;
    QStringList errors, unsupported;
    for (int i = 0; i < items.GetCount(); ++i) {
        TLxConvCheckItem* item = items.GetItem(i);
        // The callback is asked twice per item, with 0 before the work and 1 after it, and false
        // at either point ends the list. Packages converted up to then remain converted.
        if (ItemCallback && !ItemCallback(Context, item, i, 0, items.GetCount() - 1))
            break;
        // The override can only be granted in query mode, so without it packages older than the
        // installed version are skipped without a question.
        if (item->State == lxcsToConvert || (item->State == lxcsOlderThanInstalled && override)) {
            if (KesConvertManual(Owner, item->PackageFile, item->ArchiveFile, &others, ConvertedModels, Flags, Time, total,
                                 position)) {
                item->State = lxcsConverted;
                ++converted;
            } else {
                item->State = lxcsFailed;
                errors << FileNameOnly(item->PackageFile);
            }
            position += 4;
        } else if (item->State == lxcsNoFile || item->State == lxcsRefused || item->State == lxcsNotJudged) {
            unsupported << FileNameOnly(item->PackageFile);
        }
        // Each copy goes as soon as its package is done, so that the work folder does not keep
        // them all until the end.
        item->RemoveCopy();
        if (ItemCallback && !ItemCallback(Context, item, i, 1, items.GetCount() - 1))
            break;
    }
    // Covers the items that a break above left unvisited. For the others the copy is already gone
    // and the call does nothing.
    for (int i = 0; i < items.GetCount(); ++i)
        items.GetItem(i)->RemoveCopy();
    if (QueryMode && (!errors.isEmpty() || !unsupported.isEmpty())) {
        Log(QStringLiteral("SendDBConvResultMessage=") + cr);
        // Only one list is sent, and failed conversions take precedence over unsupported files. A
        // single failed a.pkg is written as the lines <ERRORFILES>, a.pkg and <EOF>, and goes out
        // with code 3; unsupported files use code 4.
        const bool withErrors = !errors.isEmpty();
        const QStringList& list = withErrors ? errors : unsupported;
        Log((withErrors ? QStringLiteral("ErrorFiles=") : QStringLiteral("NoSupportFiles=")) + list.join(QStringLiteral(", ")));
        WriteResultFile(cr, (withErrors ? QStringLiteral("<ERRORFILES>\r\n") : QStringLiteral("<NOSUPPORTS>\r\n"))
                                + list.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n<EOF>\r\n"));
        KesSendConvertResult(Owner, withErrors ? 3 : 4, position, total, true);
        OstDeleteFile(cr, 0);
    }
    return converted;
}

// ---- Deleting ----

bool KesDeleteDatabaseFile(const QString& Path, bool Shared, bool WithVariants, const QString& KeepKey)
{
    // Variants go first and straight from the folder, also when the file itself has to be deleted
    // through the IO manager.
    if (WithVariants)
        DeleteVariants(Path, KeepKey);
    // A shared file that is no longer there counts as deleted, even if the IO manager reports that
    // it could not delete it.
    if (Shared)
        return KesGetIOManager()->DeleteSharedFile(Path, false, 0) || !OstFileExists(Path, 0);
    return OstDeleteFile(Path, 0);
}

void KesDeleteManualFiles(const QString& Key, bool Shared, const QString& KeepKey)
{
    // The key becomes part of every path below, so a refused key deletes nothing. Without access
    // to the shared folder the other folders are left alone as well, which keeps the two sets
    // alike.
    if (!KesIsSafeManualName(Key) || !KesCheckSharedFolderAccess(1, 0, false))
        return;
    TLxFovIOManager* io = KesGetIOManager();
    Log(QStringLiteral("Delete Manual Files - ") + Q(Key));
    const auto sub = [&](const QString& name) { return TLxFovIOManager::GetManualSubPath(name); };
    // The first pass works on the folders got with false and the second on those got with true.
    // Deleting as shared is limited to the first pass, and so are the variants, except for PDFs,
    // whose variants go in both.
    for (int pass = 0; pass < 2; ++pass) {
        const bool related = pass == 1;
        const bool variants = !related;
        const auto folder = [&](int kind) { return io->GetDatabaseFolder(related, kind, true, 0); };
        QString last;
        for (const char* suffix : {"-T.osql", "-C.osql", "-F.osql", ".oxml"}) {
            last = folder(1) + sub(Key + QLatin1String(suffix));
            if (!related && std::strcmp(suffix, "-T.osql") == 0)
                Log(QStringLiteral("- Folvane - ") + Q(last));
            KesDeleteDatabaseFile(last, Shared && !related, variants, KeepKey);
        }
        // The path of the last file deleted stands for its folder, which can only be removed after
        // the whole group is gone.
        RemoveFolderIfEmpty(last);
        last = folder(3) + sub(Key + QStringLiteral("-FX2.osql"));
        Log(QStringLiteral("- finds - ") + Q(last));
        KesDeleteDatabaseFile(last, Shared && !related, variants, KeepKey);
        RemoveFolderIfEmpty(last);
        last = folder(2) + sub(Key + QStringLiteral(".fdev"));
        Log(QStringLiteral("- devices - ") + Q(last));
        KesDeleteDatabaseFile(last, Shared && !related, variants, KeepKey);
        KesDeleteDatabaseFile(folder(2) + sub(Key + QStringLiteral("-FX2.fdev")), Shared && !related, variants, KeepKey);
        RemoveFolderIfEmpty(last);
        last = folder(4) + sub(Key + QStringLiteral(".pdf"));
        Log(QStringLiteral("- pdf - ") + Q(last));
        KesDeleteDatabaseFile(last, Shared && !related, true, KeepKey);
        RemoveFolderIfEmpty(last);
    }
    const QString otmp = io->GetDataRootDatabaseFolder() + Key + QStringLiteral("-F.otmp");
    // The temporary search database is an SQLite file, so its journal, shared-memory and
    // write-ahead files have to go along with it.
    for (const char* suffix : {"", "-journal", ".$wlck", "-shm", "-wal"})
        OstDeleteFile(otmp + QLatin1String(suffix), 0);
}

// Deletes the PDFs of other versions beside Key's own and leaves that one in place, since
// DeleteVariants skips the file it is given. Files of KeepKey stay too.
void KesDeleteOldPdf(const QString& Key, const QString& KeepKey)
{
    if (!KesIsSafeManualName(Key) || !KesCheckSharedFolderAccess(1, 0, false))
        return;
    TLxFovIOManager* io = KesGetIOManager();
    const QString sub = TLxFovIOManager::GetManualSubPath(Key + QStringLiteral(".pdf"));
    const QString shared = io->GetDatabaseFolder(false, 4, true, 0) + sub;
    const QString local = io->GetDatabaseFolder(true, 4, true, 0) + sub;
    QStringList pdfs{shared};
    // Both calls give the same path where no separate shared folder is in use, and the folder is
    // then searched only once.
    if (local != shared)
        pdfs << local;
    for (const QString& pdf : pdfs) {
        Log(QStringLiteral("- old pdf - ") + Q(pdf));
        DeleteVariants(pdf, KeepKey);
        RemoveFolderIfEmpty(pdf);
    }
}

bool KesCopyIndexDatabaseToShare()
{
    TLxFovIOManager* io = KesGetIOManager();
    // Where the index database is not shared there is nothing to copy, and that counts as success.
    // Only a shared folder out of reach or a failed copy gives false.
    if (!io || !io->GetParam(0) || !io->GetParam(0)->IsSharedFor(1))
        return true;
    if (!KesCheckSharedFolderAccess(1, 0, false))
        return false;
    return OstCopyFile(io->GetIndexDatabaseFileName(false, 0), io->GetIndexDatabaseFileName(true, 0), true, true, 2);
}

void KesBeginConvertLog(const QString& LogFile, bool Reset)
{
    // The name is set even when it is empty; the header lines below are written only when there is
    // a file to take them.
    KesSetHostLogFile(LogFile);
    if (LogFile.isEmpty())
        return;
    QString cmd;
    const QStringList args = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    // Control characters are escaped so that an argument holding a line break cannot split the log
    // line.
    for (const QString& a : args)
        cmd += QStringLiteral(" \"") + KesEscapeControlChars(a) + QLatin1Char('"');
    // The platform offers no priorities: a converter runs at the normal ones.
    cmd = QStringLiteral("CMD=") + OstTrim(cmd) + QStringLiteral(", PRTY=(NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL)");
    win::OSVERSIONINFO v;
    win::RtlGetVersion(v);
    const QString lines[] = {
        QString(20, QLatin1Char('-')), cmd,
        QStringLiteral("CPNAME=") + OstGetComputerName() + QStringLiteral(", USER=") + OstGetUserName(true) + QStringLiteral(" (")
            + (OstIsUserAnAdmin() ? QStringLiteral("AdminUser") : QStringLiteral("NormalUser")) + QLatin1Char(')'),
        QStringLiteral("OS=") + WindowsName(OstGetWindowsVersion()) + QLatin1Char('(') + QString::number(v.dwMajorVersion)
            + QLatin1Char('.') + QString::number(v.dwMinorVersion) + QLatin1Char('.') + QString::number(v.dwBuildNumber)
            + QLatin1Char(' ') + v.szCSDVersion + QStringLiteral(") ") + QStringLiteral(", SLCID=")
            + LangKeyText(win::GetSystemDefaultLCID()) + QStringLiteral(", ULCID=") + LangKeyText(win::GetUserDefaultLCID())
            + QStringLiteral(", SCP=") + QString::number(win::GetACP()) + QStringLiteral(", UCP=1200"),
        QStringLiteral("WinDir=") + FolderText(OstGetWindowsFolder()),
        QStringLiteral("AppData=") + FolderText(KesGetCommonAppDataFolder()),
    };
    bool first = true;
    for (const QString& line : lines) {
        // Only the first line may reset the file. If the others passed Reset on as well, each
        // would wipe out the line before it.
        OstWriteLog(line, LogFile, true, Reset && first, kLogLimit);
        first = false;
    }
}
