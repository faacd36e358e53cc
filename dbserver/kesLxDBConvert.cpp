/*
 * Registers manual packages into the library and deletes manuals from it, one job for each run of
 * the converter. KesRunDBConvert starts the log, checks the data version and announces itself to
 * the data-share service; only when that is accepted does a TDBConvertJob parse the options, pick
 * the job by mode and finish it. Registering goes through ConvertManualList, deleting through
 * DeleteIndexAndManualFiles, and both first probe whether another writer holds the index database.
 * The jobs share the exit code and the updated flag, which decide what the caller, the service and
 * the other windows are told at the end.
 */
#include "kesLxDBConvert.h"

#include "LxConvIndexUtl.h"
#include "LxConvertManual.h"
#include "LxDBIndexDatabseConv.h"

#include "OstCmdUtl.h"
#include "OstFileLock.h"
#include "OstFileStream.h"
#include "OstIOAccessRetryManager.h"
#include "OstIOUtl.h"
#include "OstSQLite.h"
#include "OstStrUtl.h"
#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxDBSerialize.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxLanguages.h"
#include "kesLxMessages.h"
#include "kesLxStartupCheck.h"

#include "WinFiles.h"
#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinThreads.h"
#include "WinTime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>

namespace {

// The searches ask for entries of all these attributes and the loops then filter on what was
// found, so that kSkipped alone decides what is passed over.
constexpr win::DWORD kAnyEntry = win::FILE_ATTRIBUTE_READONLY | win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_SYSTEM
                                 | win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_ARCHIVE;
// Reparse points are links. Passing them over keeps the recursive folder walk from leaving the
// chosen folder or running round in a cycle of links.
constexpr win::DWORD kSkipped = win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_SYSTEM | win::FILE_ATTRIBUTE_REPARSE_POINT;

void Log(const QString& Text)
{
    KesWriteHostLog(Text);
}

QString WithSlash(const QString& Folder)
{
    return Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
}

bool IsDotEntry(const QString& Name)
{
    return Name == QLatin1String(".") || Name == QLatin1String("..");
}

// A manual's name becomes part of the names of files that get deleted, so an empty name, one that
// is not a plain file name, or one with two dots anywhere in it is turned down; "A..B" fails as
// well.
bool IsManualName(const QString& Name)
{
    return !Name.isEmpty() && KesIsSafeFileName(Name) && !Name.contains(QStringLiteral(".."));
}

// Whether Path names a regular file inside Folder through no link (the file itself
// included).
bool IsPlainFileInside(const QString& Path, const QString& Folder)
{
    // Both paths are made absolute and cleaned first, so a path that climbs out with ".." loses
    // the folder prefix and fails the test below.
    const QString folder = QDir::cleanPath(QFileInfo(Folder).absoluteFilePath());
    const QString real = QFileInfo(folder).canonicalFilePath();
    const QString path = QDir::cleanPath(QFileInfo(Path).absoluteFilePath());
    if (real.isEmpty() || !path.startsWith(folder + QLatin1Char('/')))
        return false;
    const QFileInfo file(path);
    // The folder itself may be reached through a link, the part below it may not. With the folder
    // /a/dl linking to /data/dl, the file /a/dl/x.fol passes only if it resolves to
    // /data/dl/x.fol; a linked sub-folder would make the two differ.
    return !file.isSymLink() && file.isFile() && file.canonicalFilePath() == real + path.mid(folder.size());
}

// A package that exists but is no regular file (a pipe, a device) would block the reader
// while this process holds the converter's mutex: it is left out and logged. Missing
// files stay, for the conversion to report.
void DropIrregularPackages(QStringList& Packages)
{
    // Runs from the end, so that removing an entry does not shift those still to be looked at.
    for (qsizetype i = Packages.size() - 1; i >= 0; --i) {
        const QFileInfo info(Packages.at(i));
        if (info.exists() && !info.isFile()) {
            Log(QStringLiteral("Package refused, no regular file - ") + OstQuoteText(Packages.at(i)));
            Packages.removeAt(i);
        }
    }
}

// The job of one run; the finish and the release run whatever happened inside it.
class TDBConvertJob {
public:
    TDBConvertJob(const QStringList& Arguments, int IndexWaitSeconds)
        : FArguments(Arguments), FIndexWaitSeconds(IndexWaitSeconds)
    {
    }
    // Returns the exit code of the run. Exceptions from the job are caught inside, so the caller's
    // closing message to the service still goes out.
    int Execute();

private:
    void Dispatch();
    void SingleRun(bool FolderMode);
    void EpubLoop();
    void DeleteLoop();
    void DeleteOne();
    // Reports the outcome of a single package if one is due, broadcasts an update and clears the
    // work folder. It relies on what the job left in FUpdated and FResults, so it must run after
    // Dispatch.
    void Finish();
    // Whether another writer still holds the index database after WaitSeconds; then the
    // run says so in its log and its exit code.
    bool IndexLockedByOther(int WaitSeconds);
    void Send(win::HWND Window, std::uint32_t Code, std::int32_t Index, std::int32_t Value)
    {
        KesSendConvertResult(Window, Code, Index, Value, false);
    }

    QStringList FArguments;
    // How long the first probe of a job waits for the index; the probes made after a failed
    // conversion use 0 instead.
    int FIndexWaitSeconds;
    QString FMode;
    std::uint32_t FManualID = 0;
    // The window that gets the progress messages, 0 for none. In the regepub job it changes with
    // each request file that is read.
    win::HWND FCaller = 0;
    QString FPath;
    win::TDateTime FStart = 0;
    QStringList FPackages;
    QStringList FResults;
    // Set once something was registered or deleted and not reset afterwards, so one success among
    // several requests is enough for the final broadcast.
    bool FUpdated = false;
    int FExitCode = KesDBConvExitDone;
    // The four result fields belong together: Dispatch fills them for a regfile call that names
    // both a window and an identifier, and Finish answers that window from them.
    bool FResultDue = false;
    win::HWND FResultWindow = 0;
    std::uint32_t FResultID = 0;
    QString FResultPackage;
};

int TDBConvertJob::Execute()
{
    KesMsgLxDbConvResMessage();
    if (TOstIOAccessRetryManager* retry = OstGetIOAccessRetryManager())
        retry->SetPromptWindow(KesGetDatShareSrvWindowHandle(false));

    TOstCmdOptionCollection options;
    options.Parse(FArguments);
    // A missing option gives an empty text, which the conversions below turn into 0.
    const auto value = [&options](const char* name) {
        const TOstCmdOptionItem* item = options.FindOption(QLatin1String(name));
        return item ? item->Value : QString();
    };
    FMode = value("m").trimmed().toLower();
    FManualID = KesDBConvHexValue(value("i"));
    FCaller = KesDBConvWindowValue(value("h"));
    FPath = value("e").trimmed();
    Log(QStringLiteral("executed - ") + options.CommandLine);

    // Paired with the call after Finish. The two try blocks between them keep an exception from
    // leaving the request to stop in force.
    KesRequestDBServerStop(1, true);
    try {
        Dispatch();
    } catch (...) {
        Log(QStringLiteral("KesExecuteDBConvert - Exception"));
    }
    // Has its own try block, so that the closing steps run after a job that threw, and an
    // exception in them still lets the releases below happen.
    try {
        Finish();
    } catch (...) {
        Log(QStringLiteral("KesExecuteDBConvert - Exception"));
    }
    KesRequestDBServerStop(1, false);
    // Only the two jobs that work through request files give this lock back, and they pass on
    // whether anything changed and which window asked last.
    if (FMode == QLatin1String("regepub") || FMode == QLatin1String("delepub"))
        KesUnlockDataShareKind(1, FUpdated, FCaller);
    return FExitCode;
}

void TDBConvertJob::Dispatch()
{
    FStart = win::Now();
    if (FMode == QLatin1String("regfile")) {
        // The caller's window moves to the result fields and FCaller becomes 0, so the progress
        // codes 1 and 10 of SingleRun do not go to it; it hears only code 30 from Finish. With
        // either value missing, FCaller stays and gets the progress codes.
        if (FCaller != 0 && FManualID != 0) {
            FResultDue = true;
            FResultWindow = FCaller;
            FResultID = FManualID;
            FResultPackage = FPath;
            FCaller = 0;
        }
        if (FPath.isEmpty()) {
            // Code 100 tells the caller that no job was started, here for want of a path and below
            // for an unknown mode.
            Send(FCaller, 100, 0, 1);
            return;
        }
        FPackages = {FPath};
        SingleRun(false);
    } else if (FMode == QLatin1String("regpath") || FMode == QLatin1String("regsubp")) {
        if (FPath.isEmpty()) {
            Send(FCaller, 100, 0, 1);
            return;
        }
        KesListPackageFiles(FPath, FPackages, FMode == QLatin1String("regsubp"));
        SingleRun(true);
    } else if (FMode == QLatin1String("regepub")) {
        EpubLoop();
    } else if (FMode == QLatin1String("delman")) {
        DeleteOne();
    } else if (FMode == QLatin1String("delepub")) {
        DeleteLoop();
    } else {
        Send(FCaller, 100, 0, 1);
    }
}

// Besides answering, it sets the exit code, so a caller only has to leave its job when the result
// is True. An empty index path counts as not locked.
bool TDBConvertJob::IndexLockedByOther(int WaitSeconds)
{
    const QString index = KesGetIOManager()->GetIndexDatabaseFileName(false, 0);
    TOstFileLock probe;
    probe.WaitSeconds = WaitSeconds;
    if (index.isEmpty() || !probe.IsLocked(index))
        return false;
    Log(QStringLiteral("Failure Lock Index Database, held by another writer - \"") + index + QLatin1Char('"'));
    FExitCode = KesDBConvExitIndexLocked;
    return true;
}

void TDBConvertJob::SingleRun(bool FolderMode)
{
    DropIrregularPackages(FPackages);
    Send(FCaller, 1, 0, 1);
    // A user at a terminal hears of each package that did not come into the library.
    TLxLanguageCollection languages;
    // If the language list cannot be read, the report gets a null list and leaves out its check of
    // the manual's language, rather than calling each manual's language unknown.
    const bool languagesKnown = languages.LoadFromFile(
        TLxLanguageManager().GetLanguageFolder(3) + QStringLiteral("language.xml"), QStringLiteral("language"));
    // Returns true whatever the package's outcome; only phase 1, with an item given, produces a
    // line on the terminal.
    const TLxConvItemCallback report = [&](void*, TLxConvCheckItem* Item, int, int Phase, int) {
        if (Phase == 1 && Item) {
            const QString line = KesDBConvPackageReport(*Item, languagesKnown ? &languages : nullptr);
            if (!line.isEmpty())
                std::fprintf(stderr, "lxdbconv: %s\n", line.toLocal8Bit().constData());
        }
        return true;
    };
    try {
        // The probe is skipped for an empty list, so a run with nothing to register does not wait
        // for the lock. The conversion is still called then, with the empty list.
        if (!FPackages.isEmpty() && IndexLockedByOther(FIndexWaitSeconds)) {
            std::fprintf(stderr, "lxdbconv: nothing was registered: another program writes the library's index\n");
        } else if (ConvertManualList(FCaller, FPackages, false, nullptr, report, FResults, FStart, FolderMode) > 0) {
            FUpdated = true;
            KesDatShareUpdated(1);
        } else if (!FPackages.isEmpty()) {
            // A writer that came between the test above and the conversion.
            IndexLockedByOther(0);
        }
    } catch (...) {
        Log(QStringLiteral("ConvertManualList - Exception"));
    }
    // Reached after a success, a failure, an exception and a locked index alike, as is the closing
    // code 10, so a caller waiting for the end of the job gets it.
    KesCopyIndexDatabaseToShare();
    Send(FCaller, 10, 0, 1);
}

// Works through the ".ereg" files until none is left, the index is locked or a conversion
// registers nothing. The service is told of the update once, after the loop, however many requests
// were converted.
void TDBConvertJob::EpubLoop()
{
    // The caller is the window the current request file names.
    FCaller = 0;
    const QString folder = KesGetIOManager()->GetRegEpubFolder();
    try {
        for (;;) {
            const QString file = KesFindFirstRequestFile(folder, QStringLiteral(".ereg"));
            if (file.isEmpty()) {
                Send(FCaller, 10, 0, 1);
                // Code 10 has just been sent to this window. Without the reset, the closing
                // message at the end of the method would reach it a second time.
                FCaller = 0;
                break;
            }
            // The request files stay for the next run while another writer has the index.
            if (IndexLockedByOther(FIndexWaitSeconds))
                break;
            FCaller = KesReadRequestFile(file, FPackages);
            // Removed after reading but before converting. The loop takes the first file in name
            // order each time, so a request left in place would be found again on every turn.
            OstDeleteFile(file, 1);
            DropIrregularPackages(FPackages);
            Send(FCaller, 1, 0, 1);
            if (ConvertManualList(FCaller, FPackages, true, nullptr, {}, FResults, FStart, false) <= 0) {
                if (!FPackages.isEmpty())
                    IndexLockedByOther(0);
                // Leaves FCaller set, so the requester of this conversion gets code 10 from the
                // end of the method. Requests still in the folder stay there.
                break;
            }
            FUpdated = true;
        }
        if (FUpdated) {
            Log(QStringLiteral("KesDatShareUpdated(recmEXC_DOCUMENT) - nLoopMode=1: ConvertManualList"));
            KesDatShareUpdated(1);
        } else {
            Log(QStringLiteral("ConvertManualList - NoUpdate"));
        }
    } catch (...) {
        Log(QStringLiteral("regepub - Exception"));
    }
    KesCopyIndexDatabaseToShare();
    Send(FCaller, 10, 0, 1);
}

// Deletes the one manual given by -i: and -e:. When the index is locked, the exit code is already
// set by the probe and neither the serializer nor the index is touched.
void TDBConvertJob::DeleteOne()
{
    if (IndexLockedByOther(FIndexWaitSeconds))
        return;
    TLxDBSerialize* serialize = KesGetIOManager()->GetDBSerialize();
    // The rows and files are removed only after this run has its turn among the users of the
    // database, and EndAccess must follow on both outcomes.
    serialize->BeginAccess(true);
    serialize->WaitForTurn(true);
    // An identifier above 7FFFFFFF turns negative in this cast, FFFFFFFF becoming -1, and
    // DeleteIndexAndManualFiles refuses it.
    if (DeleteIndexAndManualFiles(std::int32_t(FManualID), FPath)) {
        KesCopyIndexDatabaseToShare();
        FExitCode = KesDBConvExitDone;
        FUpdated = true;
        Log(QStringLiteral("KesDatShareUpdated(recmEXC_DOCUMENT) - delman: DeleteIndexAndManualFiles"));
        KesDatShareUpdated(1);
    } else {
        FExitCode = KesDBConvExitDeleteFailed;
    }
    serialize->EndAccess(true);
}

// Works through the ".edel" files. Each holds a first line with a window, which is not used here,
// and then one "ID,NAME" line per manual. Progress goes to the window from the command line
// instead.
void TDBConvertJob::DeleteLoop()
{
    FExitCode = KesDBConvExitDone;
    const QString folder = KesGetIOManager()->GetRegEpubFolder();
    TLxDBSerialize* serialize = KesGetIOManager()->GetDBSerialize();
    for (;;) {
        const QString file = KesFindFirstRequestFile(folder, QStringLiteral(".edel"));
        // The probe comes before the request is read and deleted, so a locked index leaves the
        // request in the folder for a later run.
        if (!file.isEmpty() && IndexLockedByOther(FIndexWaitSeconds))
            break;
        QStringList lines;
        // With no file left, the name is empty and so is the list, which ends the loop below. A
        // request file without entries ends it too, after being deleted.
        KesReadRequestFile(file, lines);
        if (!file.isEmpty())
            OstDeleteFile(file, 1);
        if (lines.isEmpty())
            break;
        bool updated = false;
        // Access is taken for the lines of one request file and given back before the next file is
        // looked for, so it is not held during the wait for the index lock.
        serialize->BeginAccess(true);
        serialize->WaitForTurn(true);
        const int n = int(lines.size());
        for (int i = 1; i <= n; ++i) {
            QString rest = lines.at(i - 1);
            // Splits at the first comma: "1A,NAME" gives the identifier 0x1A, which is 26, and
            // leaves "NAME" in the rest. A line whose identifier is not hexadecimal or is 0 is
            // passed over, but still counts in the progress.
            const QString id = OstFetchToken(rest, QStringLiteral(","));
            const std::uint32_t manualId = KesDBConvHexValue(id);
            if (manualId != 0) {
                if (DeleteIndexAndManualFiles(std::int32_t(manualId), rest.trimmed()))
                    updated = true;
                else
                    FExitCode = KesDBConvExitDeleteFailed;
            }
            Send(FCaller, 7, i, n);
        }
        serialize->EndAccess(true);
        if (updated) {
            FUpdated = true;
            Log(QStringLiteral("KesDatShareUpdated(recmEXC_DOCUMENT) - nLoopMode=2: DeleteIndexAndManualFiles"));
            KesDatShareUpdated(1);
        }
    }
    KesCopyIndexDatabaseToShare();
}

void TDBConvertJob::Finish()
{
    if (FResultDue) {
        // State 0 means the package was registered, 1 that it was not. Only the low 16 bits of the
        // identifier are sent back, so 0x12345 arrives as 0x2345.
        const std::int32_t state = FUpdated ? 0 : 1;
        Send(FResultWindow, 30, state, std::int32_t(FResultID & 0xFFFF));
        // The same result is sent twice, 100 ms apart, so the receiver must be able to take it two
        // times.
        OstDelayMilliseconds(100);
        Send(FResultWindow, 30, state, std::int32_t(FResultID & 0xFFFF));
        // Only a downloaded package is the converter's to delete.
        if (IsPlainFileInside(FResultPackage, KesGetIOManager()->GetDownloadFolder()))
            OstDeleteFile(QDir::cleanPath(QFileInfo(FResultPackage).absoluteFilePath()), 1);
        else
            Log(QStringLiteral("Package kept outside the download folder - ") + OstQuoteText(FResultPackage));
    }
    FPackages.clear();
    OstDelayMilliseconds(10);
    if (FUpdated) {
        // The index of the last result goes into both halves of the parameter: with three results,
        // last is 2 and the value is 2 + 2 * 65536 = 131074. The sum is done unsigned because a
        // signed overflow would be undefined.
        const std::int32_t last = std::int32_t(FResults.size()) - 1;
        // To every top-level window, which the result sender does not reach.
        win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxDbConvResMessage(), 20,
                               win::LPARAM(std::int32_t(std::uint32_t(last) + std::uint32_t(last) * 65536u)));
    }
    KesClearConversionWorkFolder();
    FResults.clear();
}

} // namespace

// The exit codes are plain text here, so a change to the KesDBConvExit constants has to be
// repeated by hand, as does a new mode.
const char KesDBConvUsageText[] =
    "usage: lxdbconv -m:regfile -e:PACKAGE.fol     register one manual package\n"
    "       lxdbconv -m:regpath -e:FOLDER          register the packages of a folder\n"
    "       lxdbconv -m:regsubp -e:FOLDER          ... and of its sub-folders\n"
    "       lxdbconv -m:delman -i:ID -e:NAME       delete the manual ID (hexadecimal) named NAME\n"
    "       lxdbconv -m:regepub | -m:delepub       work through the viewer's request files\n"
    "       lxdbconv --help\n"
    "Packages are \".fol\" or \".folpk\" files (makefol writes them from a folder of HTML).\n"
    "The data-share service (or, on a PC that shares nothing, its stand-in) must run.\n"
    "Exit code 0 when the job ran, 100 when another lxdbconv kept running, 111 when another\n"
    "program kept the index, 112 when a manual could not be deleted, 113 when the disk (of the\n"
    "data folder or of the share) is full, 114 when the data-share service did not take the job.\n";

// Checks a command line before any job is run and returns the complaint, or an empty text when the
// call can go ahead. It trims and lower-cases the mode as Execute does, so both agree on what
// "-m:REGFILE" means.
QString KesDBConvCallProblem(const QStringList& Arguments)
{
    TOstCmdOptionCollection options;
    options.Parse(Arguments);
    const auto value = [&options](const char* name, bool& given) {
        const TOstCmdOptionItem* item = options.FindOption(QLatin1String(name));
        given = item != nullptr;
        return item ? item->Value.trimmed() : QString();
    };
    bool given = false;
    const QString mode = value("m", given).toLower();
    if (!given || mode.isEmpty())
        return QStringLiteral("no job: -m: is missing");
    const QStringList modes = {QStringLiteral("regfile"), QStringLiteral("regpath"), QStringLiteral("regsubp"),
                               QStringLiteral("regepub"), QStringLiteral("delman"),  QStringLiteral("delepub")};
    if (!modes.contains(mode))
        return QStringLiteral("no job: -m:%1 is none of regfile, regpath, regsubp, regepub, delman, delepub").arg(mode);
    const QString path = value("e", given);
    if (mode != QLatin1String("regepub") && mode != QLatin1String("delepub") && path.isEmpty())
        return QStringLiteral("-m:%1 needs -e:").arg(mode);
    // 0 stands for a missing, unreadable or zero identifier alike; none of them can name a manual.
    if (mode == QLatin1String("delman") && KesDBConvHexValue(value("i", given)) == 0)
        return QStringLiteral("-m:delman needs -i: with the manual's identifier in hexadecimal");
    return QString();
}

// Returns the line for the terminal. It is empty only for a converted manual whose language the
// viewer offers, or whose language cannot be checked because Languages is null.
QString KesDBConvPackageReport(const TLxConvCheckItem& Item, const TLxLanguageCollection* Languages)
{
    const QString file = Item.PackageFile;
    switch (Item.State) {
    case lxcsNoFile:
        return file + QStringLiteral(": not registered: no such file");
    case lxcsRefused:
        return file + QStringLiteral(": not registered: not a manual package (see lxdbconv.log)");
    case lxcsOlderInList:
        return file + QStringLiteral(": not registered: a newer version of %1 is among the packages").arg(Item.Model);
    case lxcsOlderThanInstalled:
        return file + QStringLiteral(": not registered: a newer version of %1 is registered already").arg(Item.Model);
    case lxcsFailed:
        return file + QStringLiteral(": not registered: the conversion failed (see lxdbconv.log)");
    case lxcsConverted:
        if (Languages && Languages->IndexOfLangID(Item.LanguageId) < 0) {
            QStringList offered;
            for (int i = 0; i < Languages->GetCount(); ++i)
                offered << KesLangIdToHex(Languages->GetItem(i)->LangId, true);
            return file
                   + QStringLiteral(": registered, but the viewer does not show it: its language id %1 is none of the "
                                    "viewer's languages (%2)")
                         .arg(KesLangIdToHex(Item.LanguageId, true), offered.join(QStringLiteral(", ")));
        }
        return QString();
    // These states mean that the package's conversion was not completed or not judged, so they
    // share the general text with states unknown here.
    case lxcsToConvert:
    case lxcsNotJudged:
    default:
        return file + QStringLiteral(": not registered");
    }
}

// Creates the named mutex only if nobody else has it, trying again until WaitMs is over. The
// caller owns the returned handle; null means the time ran out. With WaitMs 0 one attempt is made,
// and a second only if the name has vanished by then.
win::HMUTEX KesWaitCreateMutex(const QString& Name, int WaitMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        win::HMUTEX mutex = win::CreateMutex(false, Name);
        if (mutex && win::GetLastError() != win::ERROR_ALREADY_EXISTS)
            return mutex;
        // A handle is returned even when the mutex already existed. Keeping it would itself hold
        // the name in existence, and the wait below would then not see the other process go.
        if (mutex)
            win::CloseHandle(mutex);
        // Looks every 10 ms for the name to disappear, then goes back to CreateMutex, since
        // another process may take the name in between.
        for (;;) {
            if (!win::MutexExists(Name))
                break;
            if (clock.elapsed() >= WaitMs)
                return nullptr;
            win::Sleep(10);
        }
        if (clock.elapsed() >= WaitMs)
            return nullptr;
    }
}

// Reads a 32-bit hexadecimal number: "1F" gives 31. Text that is no number and values above
// FFFFFFFF, such as "100000000", give 0, so the callers treat 0 as "not given".
std::uint32_t KesDBConvHexValue(const QString& Text)
{
    bool ok = false;
    const qulonglong value = Text.trimmed().toULongLong(&ok, 16);
    return ok && value <= 0xFFFFFFFFull ? std::uint32_t(value) : 0;
}

win::HWND KesDBConvWindowValue(const QString& Text)
{
    // The capital H is taken out wherever it stands, so "H1A2B" and "1A2BH" both give 0x1A2B; left
    // in, it would make the number unreadable and the window 0.
    QString text = Text;
    text.remove(QLatin1Char('H'));
    return win::HWND(KesDBConvHexValue(text));
}

namespace {

// Whether the documents are shared and the disk of the share's database folder is full.
bool SharedDocumentDiskFull()
{
    TLxFovIOManager* io = KesGetIOManager();
    const TLxFolReferParam* param = io ? io->GetParam(0) : nullptr;
    if (!param || !param->IsSharedDatabaseKind(frdkDOCUMENT))
        return false;
    quint64 free = 0;
    const QString folder = io->GetSharedDatabaseFolder();
    // A failed query counts as not full, so a share that cannot be reached is reported as a
    // service that did not answer and not as a full disk.
    return !folder.isEmpty() && win::GetDiskFreeSpaceEx(folder, &free, nullptr, nullptr)
           && free < quint64(KesDataDiskFullBytes);
}

} // namespace

// Runs one job from its start to its exit code. IndexWaitSeconds is how long the job waits for
// another writer of the index before it gives up.
int KesRunDBConvert(const QStringList& Arguments, int IndexWaitSeconds)
{
    int exitCode = KesDBConvExitDone;
    const QString logFile = KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdbconv.log");
    // Each run starts a new log; the database classes write to the default log, so their
    // lines land in it too.
    KesBeginConvertLog(logFile, true);
    OstSetDefaultLogFile(logFile);
    try {
        if (!KesGetIOManager()->IsDataVersionSupported(0)) {
            Log(QStringLiteral("IsSupportLocalDatabase - False"));
            std::fprintf(stderr, "lxdbconv: nothing was done: the data folder was written by a newer version\n");
        } else {
            // Method 1 with phase 2 asks the service for permission to start and may launch it.
            // Nothing in the library is touched before it agrees.
            if (SendExecuteDBConverter(1, 2, false)) {
                exitCode = TDBConvertJob(Arguments, IndexWaitSeconds).Execute();
            } else {
                Log(QStringLiteral("SendExecuteDBConverter - False"));
                // The service gives the same refusal for both causes, so the disk is looked at
                // afterwards to tell the user which one it was.
                if (SharedDocumentDiskFull()) {
                    // The service gives up its wait for the documents' lock when no marker fits on the share.
                    Log(QStringLiteral("SharedDiskFull - ") + KesGetIOManager()->GetSharedDatabaseFolder());
                    std::fprintf(stderr, "lxdbconv: nothing was done: the disk of the shared folder is full\n");
                    exitCode = KesDBConvExitDiskFull;
                } else {
                    std::fprintf(stderr, "lxdbconv: nothing was done: the data-share service did not answer\n");
                    exitCode = KesDBConvExitNoService;
                }
            }
            // Phase 1 reports the end. It is sent after a refused start too, and its answer is not
            // used.
            SendExecuteDBConverter(1, 1, false);
        }
    } catch (...) {
        Log(QStringLiteral("KesRunDBConvert - Exception"));
    }
    Log(QStringLiteral("ExitCode - ") + QString::number(exitCode));
    return exitCode;
}

void KesListPackageFiles(const QString& Folder, QStringList& List, bool Recursive)
{
    // Cleared here and not in the collecting function, which appends to the same list at each
    // level of its recursion.
    List.clear();
    KesCollectPackageFiles(WithSlash(Folder), List, Recursive);
}

// Appends the packages of Folder, then those of its sub-folders. Folder must end with a slash,
// because names are simply joined to it; KesListPackageFiles sees to that for the first level.
void KesCollectPackageFiles(const QString& Folder, QStringList& List, bool Recursive)
{
    QStringList folders;
    TOstSearchRec rec;
    win::DWORD error = OstFindFirst(Folder + QStringLiteral("*.*"), kAnyEntry, rec, 0);
    while (error == 0) {
        if (!IsDotEntry(rec.Name) && !(rec.Attr & kSkipped)) {
            if (rec.Attr & win::FILE_ATTRIBUTE_DIRECTORY) {
                if (Recursive)
                    folders << rec.Name;
            } else if (KesIsPackageFile(rec.Name)) {
                List << Folder + rec.Name;
            }
        }
        error = OstFindNext(rec, 0);
    }
    // The search is closed before the sub-folders are entered, so only one is open at a time
    // however deep the tree is.
    OstFindClose(rec);
    for (const QString& name : folders)
        KesCollectPackageFiles(Folder + name + QLatin1Char('/'), List, Recursive);
}

namespace {

// The request folder is writable by every user of the suite: a request is the
// requester's own regular file (or the superuser's), else it is no request of this user.
// Stream is opened on success.
bool OpenTrustedRequest(TOstFileStream& Stream)
{
    Stream.SetTrustedFileOnly(true);
    return Stream.Open(0);
}

} // namespace

// Returns the full path of the first request that belongs to this user, or an empty text when
// there is none. Refused files are logged and left in place, so they do not block the ones behind
// them.
QString KesFindFirstRequestFile(const QString& Folder, const QString& Extension)
{
    const QString folder = WithSlash(Folder);
    QStringList names;
    TOstSearchRec rec;
    win::DWORD error = OstFindFirst(folder + QLatin1Char('*') + Extension, kAnyEntry, rec, 0);
    while (error == 0) {
        if (!IsDotEntry(rec.Name) && !(rec.Attr & (kSkipped | win::FILE_ATTRIBUTE_DIRECTORY)))
            names << rec.Name;
        error = OstFindNext(rec, 0);
    }
    OstFindClose(rec);
    // The first in name order, as the requesters' names carry their time; a file that is
    // not a request of this user is kept for its owner and passed over.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString& name : names) {
        // Opened only to test the owner and kind of the file, and closed again at the end of this
        // turn. KesReadRequestFile repeats the test on its own open, as the file may have been
        // replaced in between.
        TOstFileStream stream(folder + name, ostfmRead, ostfeRaw, QString(), 0);
        if (OpenTrustedRequest(stream))
            return folder + name;
        Log(QStringLiteral("Request file refused, no regular file of this user - ") + OstQuoteText(folder + name));
    }
    return QString();
}

// Returns the window from the first line and the entries from the others, trimmed and without
// blank lines. The lines "1A2B", "", "/x/a.fol" give the window 0x1A2B and one entry. List is
// empty and the window 0 if the file is refused.
win::HWND KesReadRequestFile(const QString& FileName, QStringList& List)
{
    List.clear();
    if (FileName.isEmpty())
        return 0;
    TOstFileStream stream(FileName, ostfmRead, ostfeUtf8Bom, QStringLiteral("\r\n"), 0);
    if (!OpenTrustedRequest(stream))
        return 0;
    QStringList lines;
    QString line;
    while (!stream.GetEndOfFile() && stream.GetLastError() == 0) {
        if (stream.ReadLine(line) == 0 && stream.GetEndOfFile())
            break;
        lines << line;
    }
    stream.Close(false);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString entry = lines.at(i).trimmed();
        if (!entry.isEmpty())
            List << entry;
    }
    // An empty file has no first line; value(0) then gives an empty text instead of failing, and
    // the window is 0.
    return win::HWND(KesDBConvHexValue(lines.value(0)));
}

// Returns the key under which the index knows ManualID, provided ManualName matches it apart from
// case, else an empty text. Later deletes use this key, so the names of the files come from the
// index and not from the request.
QString KesCheckedManualKey(std::int32_t ManualID, const QString& ManualName)
{
    if (ManualID <= 0 || !IsManualName(ManualName))
        return QString();
    TLxDBIndexDatabseConv db(KesGetIOManager()->GetIndexDatabaseFileName(false, 0));
    if (!db.OpenRead(false))
        return QString();
    QString key;
    const QString sql = QStringLiteral("SELECT MAN_MODEL, MAN_VER FROM TBL_MANUAL WHERE (MAN_ID=%1);").arg(ManualID);
    if (db.GetSQLite()->BeginQuery(sql)) {
        if (db.GetSQLite()->NextQuery() == OST_SQLITE_ROW)
            key = KesBuildManualKey(db.ReadColText(0), db.ReadColText(1));
        db.GetSQLite()->EndQuery();
    } else {
        db.LogQueryError(QStringLiteral("KesCheckedManualKey"), sql);
    }
    db.Close();
    // The key is empty when the identifier has no row or the query failed. The key from the index
    // is put through the same name test as the requested one, because it too becomes part of file
    // names.
    if (key.isEmpty() || key.compare(ManualName, Qt::CaseInsensitive) != 0 || !IsManualName(key)) {
        Log(QStringLiteral("Index Database Delete Manual - refused name ") + OstQuoteText(ManualName));
        return QString();
    }
    return key;
}

// Removes a manual's rows, then its files, and makes a new index when no listed manual remains.
// Both delete jobs call it while they hold the database serializer. False means that the rows are
// still there.
bool DeleteIndexAndManualFiles(std::int32_t ManualID, const QString& ManualName)
{
    if (ManualID <= 0 || ManualName.isEmpty() || !KesCheckSharedFolderAccess(1, 0, false))
        return false;
    const QString key = KesCheckedManualKey(ManualID, ManualName);
    if (key.isEmpty())
        return false;
    const QString file = KesGetIOManager()->GetIndexDatabaseFileName(false, 0);
    Log(QStringLiteral("Index Database Delete Manual - ManID=") + QString::number(ManualID) + QStringLiteral(", \"") + file
        + QLatin1Char('"'));
    TLxDBIndexDatabseConv db(file);
    bool dropped = db.DropManualRows(ManualID, false);
    // One more try after 100 ms, for an index that was in use for a moment.
    if (!dropped) {
        OstDelayMilliseconds(100);
        dropped = db.DropManualRows(ManualID, false);
    }
    // The files are left alone when the rows stay, so a failed delete does not leave the index
    // listing a manual whose files are gone.
    if (!dropped) {
        db.Close();
        return false;
    }
    KesDeleteOldPdf(key);
    KesDeleteManualFiles(key, true);
    const bool left = KesExistsListedManuals(&db);
    // Closed before the new index is made, which replaces the file this connection has open.
    db.Close();
    if (!left)
        KesRecreateIndexDatabase();
    return true;
}

// Looks for a single row with a positive identifier and status that passes the manual filter. It
// opens and closes Database itself, so the caller must not count on a connection staying open
// across it.
bool KesExistsListedManuals(TLxDBIndexDatabseConv* Database)
{
    if (!Database->OpenRead(false))
        return false;
    const QString sql = QStringLiteral("SELECT MAN_ID FROM TBL_MANUAL WHERE ((MAN_ID>0)AND(MAN_STAT>0)")
                        + KesManualFilterSql(QStringLiteral("MAN"), QStringLiteral("AND")) + QStringLiteral(");");
    bool found = false;
    if (Database->GetSQLite()->BeginQuery(sql)) {
        found = Database->GetSQLite()->NextQuery() == OST_SQLITE_ROW;
        Database->GetSQLite()->EndQuery();
    } else {
        Database->LogQueryError(QStringLiteral("TLxDBIndexManualTableConv.ExistsManuals"), sql);
    }
    Database->Close();
    return found;
}

namespace {

// Writes the file's contents out to the disk.
bool WriteOut(const QString& File)
{
    // Flushing needs a handle with write access, and OPEN_EXISTING keeps a missing file from being
    // created here and passed off as written.
    const win::HFILE h = win::CreateFile(File, win::GENERIC_WRITE,
                                         win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE,
                                         win::OPEN_EXISTING);
    if (h == win::INVALID_HFILE)
        return false;
    const bool flushed = win::FlushFileBuffers(h);
    win::CloseHandle(h);
    return flushed;
}

// An index with all its tables and no rows at File, written without a sync of its own
// for each table: the file is worth nothing until WriteOut has run on it.
bool MakeEmptyIndex(const QString& File)
{
    TLxDBIndexDatabseConv db(File);
    if (!db.OpenWrite(true))
        return false;
    // With the journal in memory no "-journal" file appears beside the new index, and without
    // syncs creating the tables costs little. A crash can spoil the file at this stage, but it
    // does not yet bear the index's name.
    db.GetSQLite()->SetJournalMode(ostjmMEMORY);
    db.GetSQLite()->SetSynchronous(ostsyOFF);
    const bool made = db.CreateTables();
    db.Close();
    return made;
}

} // namespace

void KesRecreateIndexDatabase()
{
    const QString file = KesGetIOManager()->GetIndexDatabaseFileName(false, 0);
    if (file.isEmpty() || !KesCheckSharedFolderAccess(1, 0, false))
        return;
    // The empty index is made beside the old one and takes its place in one rename, so
    // that whoever opens the index, or a run killed on the way, finds the old file or
    // the whole new one, never a file without its tables.
    const QString fresh = file + QStringLiteral(".$new");
    // Leftovers of a run that was stopped. SQLite would take an old journal beside the file for an
    // interrupted transaction and roll it back into the new database.
    OstDeleteFile(fresh, 0);
    OstDeleteFile(fresh + QStringLiteral("-journal"), 0);
    // The order matters: the contents must be on the disk before the rename, or a power failure
    // could leave the index's name on an incomplete file. The first step that fails leads to the
    // fallback below.
    if (MakeEmptyIndex(fresh) && WriteOut(fresh) && win::MoveFileEx(fresh, file, win::MOVEFILE_REPLACE_EXISTING))
        return;
    // The fallback builds the index in its own place. For a short time there is no index, or one
    // without all its tables, which the way above avoids.
    OstDeleteFile(fresh, 0);
    OstDeleteFile(file, 1);
    TLxDBIndexDatabseConv db(file);
    db.CreateTables();
    db.Close();
}

void KesClearConversionWorkFolder()
{
    const QString folder = KesGetIOManager()->GetDataRootDatabaseFolder() + QStringLiteral("tmpcnv/");
    if (!OstDirectoryExistsOnReadyDrive(folder, 0))
        return;
    // Only package files are cleared by pattern, the two kinds a conversion takes; the folder
    // itself is removed after them.
    OstDeleteFiles(folder + QStringLiteral("*.fol"), false, 1);
    OstDeleteFiles(folder + QStringLiteral("*.folpk"), false, 1);
    OstRemoveDirectory(folder, 1);
}

// Tells the data-share service that the converter starts (phase 2) or ends (phase 1), and returns
// whether it agreed. Without a service window the result is False in every phase.
bool SendExecuteDBConverter(int Method, int Phase, bool Debug)
{
    win::HWND service = KesGetDatShareSrvWindowHandle(false);
    // Only a start is worth launching the service for. If its process already runs without a
    // window, nothing is launched and there is no wait; after a launch the window is looked for up
    // to five times, one second apart.
    if (service == 0 && Phase >= 2 && !KesIsExecutedDatShareSrv() && KesExecuteDatShareSrv(QString(), false)) {
        for (int i = 0; i < 5 && service == 0; ++i) {
            OstDelayMilliseconds(1000);
            service = KesGetDatShareSrvWindowHandle(false);
        }
    }
    if (service == 0) {
        if (Debug)
            Log(QStringLiteral("SendExecuteDBConverter - no service window"));
        return false;
    }
    // Method or phase 0 only asks whether the service is there.
    if (Method == 0 || Phase == 0)
        return true;
    if (Debug)
        win::MessageBox(0, QStringLiteral("SendExecuteDBConverter"), QStringLiteral("Debug"),
                        win::MB_SETFOREGROUND | win::MB_TOPMOST);
    // The call blocks until the service has answered. The process id tells it which converter is
    // meant.
    const win::LRESULT answer = win::SendMessage(service, KesMsgLxDatSrvStartEnd(), KesPackStartEndParam(Method, Phase),
                                                 win::LPARAM(win::GetCurrentProcessId()));
    // Answer 0 is a refusal only above phase 1; the message about the end counts as delivered
    // whatever comes back.
    return !(answer == 0 && Phase > 1);
}

