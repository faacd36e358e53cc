/*
 * Starts, finds, stops and feeds the helper programs that work beside the viewer: content server,
 * database converter, download module and service, print service and updater. Running helpers are
 * recognised by a mutex or a window class name. Download requests and print jobs travel in small
 * text files named on the command line by number or path, and the starter removes the file when
 * its program does not start. Waits go through loops that dispatch messages, so other code of the
 * calling program can run in the middle of them. The update part compares versions to decide
 * whether a waiting installer is kept or deleted.
 */
#include "kesLxCompanion.h"

#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "OstFileStream.h"
#include "OstRegUtl.h"
#include "OstSecUtl.h"
#include "OstStrUtl.h"
#include "OstWinUtl.h"

#include "WinError.h"
#include "WinFiles.h"
#include "WinMessages.h"
#include "WinProcess.h"
#include "WinRoots.h"
#include "WinSecurity.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QDateTime>
#include <QTime>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>

using namespace win;

namespace {

const QString serverName = QStringLiteral("lxserver");
const QString converterName = QStringLiteral("lxdbconv");
const QString printServiceName = QStringLiteral("lxprtsrv");
const QString downloadModuleName = QStringLiteral("lxdlfile");
const QString downloadServiceName = QStringLiteral("lxdlfsrv");
const QString updaterName = QStringLiteral("lxupdate");
const QString installerName = QStringLiteral("Folvane Viewer.msi");
const QString transformName = QStringLiteral("language.mst");
const QString versionCacheName = QStringLiteral("Folvane Viewer.ver");
const QString setupName = QStringLiteral("setup.dat");
const QString versionFileName = QStringLiteral("lxversion.dat");
const QString crLf = QStringLiteral("\r\n");

// CREATE_DEFAULT_ERROR_MODE, CREATE_NEW_PROCESS_GROUP, NORMAL_PRIORITY_CLASS.
constexpr DWORD companionCreationFlags = KesCompanionCreationFlags;
constexpr DWORD logonWithProfile = KesCompanionLogonFlags;

QString OnDemandProgram(const QString& name)
{
    const QString folder = KesCompanionSettings().OnDemandFolder;
    return OstIncludeTrailingBackslash(folder.isEmpty() ? win::ProgramFolder() : folder) + name;
}

QString HexOf(quint64 value)
{
    return QString::number(value, 16).toUpper();
}

// Pads to at least eight digits and never cuts: 0x102A0 gives 000102A0, while a value above 32
// bits keeps all its digits.
QString Hex8(quint64 value)
{
    return HexOf(value).rightJustified(8, QLatin1Char('0'));
}

// Asks every StepMs, dispatching messages, until the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        // Asked before the time is checked, so a timeout of 0 still gives one look.
        // KesAwaitStartedServer relies on this when the started copy has already ended.
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        OstDelayMilliseconds(std::max(1, KesCompanionSettings().StepMs));
    }
}

// The server this program started without waiting, until KesAwaitStartedServer has seen
// its window.
HPROCESS& StartedServer()
{
    // Owns the process handle; 0 means no start is pending. Code that closes the handle has to put
    // 0 or a new handle here.
    static HPROCESS process = 0;
    return process;
}

// Dispatches the caller's messages until the program is ready for input or has ended.
void WaitUntilReady(HPROCESS Process)
{
    // Only WAIT_TIMEOUT keeps the loop going. An idle program and an error, such as for an ended
    // one, both leave it; there is no other time limit.
    while (WaitForInputIdle(Process, 2) == WAIT_TIMEOUT)
        OstProcessMessages(1);
}

// Waits up to WaitMs for the server's window and tells it that a companion started it;
// 0 when none came.
HWND NotifyStartedServer(int WaitMs)
{
    HWND window = 0;
    if (WaitFor([&] { return (window = KesFindClassWindow(KesLXServerClassName)) != 0; }, WaitMs))
        PostMessage(window, KesMsgLxServerMessage(), 1, 0);
    return window;
}

bool IsUpdaterRunning()
{
    for (const QString& name : {KesLXUpdaterClassName, KesLXUpdaterUserClassName})
        if (KesIsMutexRunning(name) || KesFindClassWindow(name))
            return true;
    return false;
}

// Four parts; a missing or unreadable part counts 0.
void SplitVersion(const QString& text, int parts[4])
{
    const QStringList fields = text.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int value = OstTrim(fields.value(i)).toInt(&ok);
        parts[i] = ok ? value : 0;
    }
    if (parts[1] >= 100) {
        parts[0] += 1;
        parts[1] -= 1000;
    }
    if (parts[2] >= 100) {
        parts[1] += 1;
        parts[2] -= 1000;
    }
}

// File times compared to the millisecond, which every file system here keeps.
qint64 Milliseconds(TDateTime time)
{
    // The time counts in days, so 0.5 gives 43200000. Rounding absorbs floating point noise that
    // would make equal file times differ.
    return std::llround(time * 86400000.0);
}

// A new file beside Near that only this user can open, holding Lines as UTF-8 with
// byte-order mark, each ended by CR LF; its name, or empty with nothing left behind.
QString WritePrivateTemporary(const QString& Near, const QStringList& Lines)
{
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& line : Lines)
        bytes += line.toUtf8() + "\r\n";
    const QString stem = Near + QLatin1Char('.') + HexOf(quint64(win::GetCurrentProcessId())) + QLatin1Char('-') +
                         HexOf(quint64(QDateTime::currentMSecsSinceEpoch()));
    for (int k = 0; k < 100; ++k) {
        const QString name = stem + QLatin1Char('-') + HexOf(quint64(k)) + QStringLiteral(".tmp");
        // CREATE_NEW refuses a name that exists, so no other file is overwritten, and share mode 0
        // keeps the file from being opened elsewhere until it is closed.
        const HFILE file = CreateFile(name, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_ENCRYPTED);
        if (file == INVALID_HFILE) {
            if (GetLastError() == ERROR_FILE_EXISTS)
                continue;
            return QString();
        }
        DWORD written = 0;
        const bool whole = WriteFile(file, bytes.constData(), DWORD(bytes.size()), &written) &&
                           written == DWORD(bytes.size());
        // CloseHandle stands first so that it runs after a failed write too: the file must be
        // closed before it can be deleted. A failing close also counts as a failed write.
        if (CloseHandle(file) && whole)
            return name;
        OstDeleteFile(name, 0);
        return QString();
    }
    return QString();
}

bool WriteExchangeLines(const QString& fileName, const QStringList& lines)
{
    TOstFileStream stream(fileName, ostfmCreate, ostfeUtf8Bom, crLf);
    stream.SetCreateNew(true);
    if (!stream.Open(1))
        return false;
    bool written = true;
    for (const QString& line : lines)
        written = stream.WriteLine(line) > 0 && written;
    stream.Close(true);
    return written;
}

} // namespace

TKesCompanionSettings& KesCompanionSettings()
{
    static TKesCompanionSettings settings;
    return settings;
}

// ---- Local content web server ----

void KesGetServerExePath(QString& Path)
{
    Path = KesGetProgramFolder() + serverName;
}

bool KesIsServerRunning()
{
    return KesIsMutexRunning(KesLXServerClassName);
}

// Tries a start as the shell user first and a plain start second. True means that the server was
// running or has been started; whether its window came is not reported. With NoWait the waiting
// and the message to the server are left to KesAwaitStartedServer, which the caller has to call
// later.
bool KesStartServer(bool NoWait)
{
    if (KesIsServerRunning())
        return true;
    QString path;
    KesGetServerExePath(path);
    if (!OstFileExists(path, 0))
        return false;
    PROCESS_INFORMATION info;
    bool started = OstStartProcessAsShellUser(path, QString(), SW_HIDE, info, logonWithProfile, companionCreationFlags);
    if (!started) {
        // A failed attempt may leave a handle behind. It is closed and the record cleared, so that
        // the check after the second attempt cannot close the same handle again.
        if (info.hProcess)
            CloseHandle(info.hProcess);
        info = PROCESS_INFORMATION();
        started = OstStartProcessEx(path, QString(), SW_HIDE, false, info);
    }
    if (!started) {
        if (info.hProcess)
            CloseHandle(info.hProcess);
        return false;
    }
    if (NoWait) {
        // Kept for KesAwaitStartedServer; a start before it that was never waited for
        // is forgotten.
        if (StartedServer())
            CloseHandle(StartedServer());
        StartedServer() = info.hProcess;
        return true;
    }
    WaitUntilReady(info.hProcess);
    CloseHandle(info.hProcess);
    NotifyStartedServer(KesCompanionSettings().ServerStartWaitMs);
    return true;
}

// Completes a KesStartServer call made with NoWait, once per start: without a pending one it
// returns false at once. When the started copy has ended, the window of another server found in a
// single look still gives true.
bool KesAwaitStartedServer()
{
    const HPROCESS process = StartedServer();
    if (!process)
        return false;
    // Cleared before the waits, which dispatch messages: a nested call then finds nothing pending
    // and cannot close the handle a second time.
    StartedServer() = 0;
    WaitUntilReady(process);
    DWORD exitCode = 0;
    const bool running = GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    CloseHandle(process);
    // A copy that ended found another server running, or none can run: no wait then.
    return NotifyStartedServer(running ? KesCompanionSettings().ServerStartWaitMs : 0) != 0;
}

// Without Force the server stays as long as a viewer other than ExceptWindow is open, so a viewer
// that is closing can pass its own window. A server whose mutex exists but whose window is not
// found is left alone.
void KesStopServer(HWND ExceptWindow, bool Force)
{
    if (!Force && KesIsOtherViewerOpen(ExceptWindow))
        return;
    if (!KesIsServerRunning())
        return;
    const HWND window = KesFindClassWindow(KesLXServerClassName);
    if (!window)
        return;
    OstCloseWindowProcessWithin(window, KesCompanionSettings().ServerCloseWaitMs,
                                KesCompanionSettings().ServerEndWaitMs);
}

// ---- Viewer windows ----

QList<HWND> KesEnumViewerWindows(HWND ExceptWindow)
{
    return KesCollectViewerWindows(ExceptWindow);
}

int KesPostToViewerWindows(HWND ExceptWindow, UINT Message, WPARAM WParam, LPARAM LParam)
{
    int count = 0;
    for (const HWND window : KesEnumViewerWindows(ExceptWindow)) {
        PostMessage(window, Message, WParam, LParam);
        ++count;
    }
    return count;
}

bool KesIsOtherViewerOpen(HWND ExceptWindow)
{
    return KesFindFirstViewerWindow(ExceptWindow) != 0;
}

bool KesIsViewerDialogOpen()
{
    // SendMessage waits for each answer, so a window from the list may close in the meantime;
    // IsWindow is therefore asked right before each send. No window is excepted, so the caller's
    // own viewer is asked too.
    for (const HWND window : KesEnumViewerWindows(0))
        if (IsWindow(window) && SendMessage(window, KesMsgLxReaderQueryDialog(), 0, 0) != 0)
            return true;
    return false;
}

// ---- Database converter and download service ----

bool KesStartDBConverter(HWND OwnerWindow, const QString& Args, bool WaitIdle)
{
    // The converter waits for its own mutex; this wait only lets a running one finish.
    WaitFor([] { return !KesIsMutexRunning(KesLXDBConvertMutexName); }, KesCompanionSettings().ConverterMutexWaitMs);
    // Args is appended as it stands, so the caller has to quote its parts. The wait above may have
    // run out, and the converter is started even then.
    const QString params = OstQuoteCommandArgument(QStringLiteral("-h:") + HexOf(OwnerWindow)) + QLatin1Char(' ') + Args;
    return OstStartProcess(OnDemandProgram(converterName), params, SW_SHOWNORMAL, WaitIdle);
}

bool KesRunDBConverter(HWND OwnerWindow, const QString& Args, DWORD& ExitCode, const TOstRunProcessCallback& Callback)
{
    ExitCode = 0;
    WaitFor([] { return !KesIsMutexRunning(KesLXDBConvertMutexName); }, KesCompanionSettings().ConverterMutexWaitMs);
    const QString params = OstQuoteCommandArgument(QStringLiteral("-h:") + HexOf(OwnerWindow)) + QLatin1Char(' ') + Args;
    return OstRunProcess(OnDemandProgram(converterName), params, QStringList(), Callback, ExitCode, SW_SHOWNORMAL,
                         QString());
}

HWND KesFindDownloadServerWindow()
{
    return KesFindClassWindow(KesLXDlfServerClassName);
}

bool KesStartDownloadService(bool WaitForIdle)
{
    const QString program = OnDemandProgram(downloadServiceName);
    return OstFileExists(program, 0) && OstStartProcess(program, QString(), SW_SHOW, WaitForIdle);
}

// ---- Download requests and the download module ----

WORD KesNewDownloadIdent()
{
    static std::atomic<int> counter{10};
    int expected = counter.load();
    int next = 0;
    // When another thread was faster, compare_exchange_weak loads the current counter into
    // expected, so next is worked out afresh and two threads cannot take the same step. The
    // counter runs from 10 to 4999 and then starts over.
    do {
        next = expected + 1 >= 5000 ? 10 : expected + 1;
    } while (!counter.compare_exchange_weak(expected, next));
    const auto& clock = KesCompanionSettings().Clock;
    const QTime now = clock ? clock() : QTime::currentTime();
    // At 12.345 seconds with next at 11 this gives 1200 + 345 + 11 = 1556. The largest sum is 5900
    // + 999 + 4999 = 11898, so the WORD cannot overflow, and with a valid time the result is at
    // least 10.
    return WORD(now.second() * 100 + now.msec() + next);
}

LPARAM KesDecodeDlFileMessage(WPARAM WParam, LPARAM LParam, LRESULT& Result, WORD& Event, WORD& Ident)
{
    Result = 1;
    Event = WORD(WParam & 0xFFFF);
    // The two halves of the low 32 bits travel together: a WParam of 0x00150003 gives event 3 and
    // ident 21.
    Ident = WORD((WParam >> 16) & 0xFFFF);
    return LParam;
}

// Whether Text holds a CR, LF or NUL, which would end or split a line of an exchange file.
static bool KesHasLineBreak(const QString& Text)
{
    for (const QChar c : Text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            return true;
    return false;
}

// Owner and number are in hexadecimal, just as in the -h: and -i: arguments of
// KesStartDownloadModule, so the two arguments determine the name: window 0x102A0 and number 11
// give dlf102A0-B.drq. Empty without an I/O manager or for a number below 1.
QString KesDownloadRequestFileName(HWND Owner, int Number)
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io || Number <= 0)
        return QString();
    return io->GetDownloadTempFolder() + QStringLiteral("dlf") + HexOf(Owner) + QLatin1Char('-') + HexOf(quint64(Number)) +
           QStringLiteral(".drq");
}

int KesWriteDownloadRequest(HWND Owner, WORD Ident, bool AutoAuth, const QString& FileName, const QString& Url2,
                            const QString& Url1)
{
    // A line break in a value would make a line of its own in the request.
    for (const QString* value : {&FileName, &Url2, &Url1})
        if (KesHasLineBreak(*value))
            return 0;
    const QString first = KesDownloadRequestFileName(Owner, 11);
    if (first.isEmpty())
        return 0;
    KesForceFileFolder(first, false, 0);
    const QStringList lines = {
        QStringLiteral("[DLFILE]"),
        QStringLiteral("IdentNo=") + QString::number(Ident),
        AutoAuth ? QStringLiteral("AutoAuth=1") : QStringLiteral("AutoAuth=0"),
        QStringLiteral("Url1=") + Url1,
        QStringLiteral("Url2=") + Url2,
        QStringLiteral("FileName=") + FileName,
        QStringLiteral("[EOF]"),
    };
    // Written whole under a name of its own, so that the module never reads half a request.
    const QString temporary = WritePrivateTemporary(OstExtractFileDir(first) + QStringLiteral("/dlf") + HexOf(Owner), lines);
    if (temporary.isEmpty())
        return 0;
    // Looks for the lowest free number: with 11 and 12 taken, the request ends in -D.drq and 13 is
    // returned. A failed rename, for instance because the name was taken after the check, moves on
    // to the next number with the same temporary file.
    for (int number = 11; number <= 0xFFFF; ++number) {
        const QString name = KesDownloadRequestFileName(Owner, number);
        if (OstFileExists(name, 0))
            continue;
        if (OstRenameFile(temporary, name, false, 0))
            return number;
    }
    OstDeleteFile(temporary, 0);
    return 0;
}

int KesStartDownloadModule(HWND Owner, WORD Ident, bool AutoAuth, const QString& FileName, const QString& Url2,
                           const QString& Url1)
{
    const QString program = OnDemandProgram(downloadModuleName);
    if (!OstFileExists(program, 0))
        return 0;
    const int number = KesWriteDownloadRequest(Owner, Ident, AutoAuth, FileName, Url2, Url1);
    if (number <= 0)
        return 0;
    const QString params = OstQuoteCommandArgument(QStringLiteral("-h:") + HexOf(Owner)) + QLatin1Char(' ') +
                           OstQuoteCommandArgument(QStringLiteral("-i:") + HexOf(quint64(number)));
    // After a successful start the request stays in place for the module; only a failed start
    // deletes it here. The result 1 means started and is not the request number.
    if (OstStartProcess(program, params, SW_HIDE, false))
        return 1;
    OstDeleteFile(KesDownloadRequestFileName(Owner, number), 0);
    return 0;
}

// ---- Print service ----

QString KesWritePrintJob(HWND OwnerWindow, const TLxLanguageSelection& Selection, const QString& Model,
                         const QString& Manual, const QString& Title, const QString& Url, const QString& Breadcrumb,
                         const QString& PageFile, const QString& MetaFile, DWORD ManualLangId)
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io)
        return QString();
    // Window 0x102A0 at 14:30:05.123 gives PS000102A0143005123.tmp. The name holds no date, so a
    // job left from another day can have the same one; that is why it is deleted first.
    const QString jobFile = io->GetPrintTempFolder() + QStringLiteral("PS") + Hex8(OwnerWindow) +
                            QDateTime::currentDateTime().toString(QStringLiteral("hhmmsszzz")) +
                            QStringLiteral(".tmp");
    OstDeleteFile(jobFile, 0);
    KesForceFileFolder(jobFile, false, 1);
    // A title or breadcrumb with a line break would end the job before the owner and
    // the languages, which are written last.
    auto value = [](QString Text) {
        // The pair goes first so that CR LF becomes one space; after the single replacements it
        // would have become two.
        Text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        Text.replace(u'\r', u' ');
        Text.replace(u'\n', u' ');
        return Text;
    };
    const QStringList lines = {
        QStringLiteral("CurLangID=") + KesLangIdToHex(ManualLangId, true),
        QStringLiteral("CurModel=") + value(Model),
        QStringLiteral("CurManual=") + value(Manual),
        QStringLiteral("CurTitle=") + value(Title),
        QStringLiteral("CurUrl=") + value(Url),
        QStringLiteral("Breadcrumb=") + value(Breadcrumb),
        QStringLiteral("PageFile=") + value(PageFile),
        QStringLiteral("MetaFile=") + value(MetaFile),
        QStringLiteral("LangID=") + KesLanguageSelectionToText(Selection),
        QStringLiteral("OwnerWnd=") + Hex8(OwnerWindow),
    };
    // An incomplete job is removed and not handed out. A returned file is the caller's to delete,
    // as KesStartPrintJob does after the run.
    if (!WriteExchangeLines(jobFile, lines) || !OstFileExists(jobFile, 0)) {
        OstDeleteFile(jobFile, 0);
        return QString();
    }
    return jobFile;
}

bool KesStartPrintJob(HWND OwnerWindow, const TLxLanguageSelection& Selection, const QString& Model,
                      const QString& Manual, const QString& Title, const QString& Url, const QString& Breadcrumb,
                      const QString& PageFile, const QString& MetaFile, DWORD ManualLangId,
                      const TOstRunProcessCallback& WaitCallback)
{
    const QString program = OnDemandProgram(printServiceName);
    if (!OstFileExists(program, 0))
        return false;
    const QString jobFile = KesWritePrintJob(OwnerWindow, Selection, Model, Manual, Title, Url, Breadcrumb, PageFile,
                                             MetaFile, ManualLangId);
    if (jobFile.isEmpty())
        return false;
    // The owner takes no input while the print service is run. The early returns all lie above
    // this line, so none of them leaves the window disabled.
    EnableWindow(OwnerWindow, false);
    DWORD exitCode = 0;
    const bool started = OstRunProcess(program, OstQuoteCommandArgument(QStringLiteral("-i:") + jobFile), QStringList(),
                                       WaitCallback, exitCode, SW_SHOWNORMAL, QString());
    EnableWindow(OwnerWindow, true);
    OstDeleteFile(jobFile, 0);
    return started;
}

// ---- Updater ----

void KesGetUpdateSetupFile(bool SetupDat, QString& Path)
{
    TLxFovIOManager* io = KesGetIOManager();
    Path = io ? io->GetUpdateFolder() + (SetupDat ? setupName : installerName) : QString();
}

void KesDeleteUpdateSetupFiles(const QString& Path)
{
    // Only the folder part of Path counts; the file names are fixed. The cached version goes along
    // with the installer it was read from.
    const QString folder = OstIncludeTrailingBackslash(OstExtractFileDir(Path));
    if (folder.isEmpty())
        return;
    for (const QString& name : {installerName, transformName, versionCacheName, setupName})
        OstDeleteFile(folder + name, 0);
}

// Keeps the version in a text file beside the setup file. That cache counts only while its file
// time equals the setup file's, so a replaced setup file with another time is read afresh. Version
// stays empty when the file is missing or no version is found.
void KesGetSetupFileVersion(const QString& SetupFile, QString& Version)
{
    Version.clear();
    TDateTime setupTime = 0;
    if (!OstGetFileDateTime(SetupFile, setupTime, 0))
        return;
    const QString cache = OstIncludeTrailingBackslash(OstExtractFileDir(SetupFile)) + versionCacheName;
    TDateTime cacheTime = 0;
    QString text;
    if (OstGetFileDateTime(cache, cacheTime, 0) && Milliseconds(cacheTime) == Milliseconds(setupTime) &&
        OstReadTextFile(cache, text, ostfeUtf8Bom, 0))
        Version = OstTrim(text);
    if (!Version.isEmpty())
        return;
    OstDeleteFile(cache, 0);
    if (!SetupFile.endsWith(QLatin1String(".msi"), Qt::CaseInsensitive) || !OstGetMsiProductVersion(SetupFile, Version))
        Version = TOstFile::GetVersionText(SetupFile, false, false);
    if (Version.isEmpty())
        return;
    // The time is set after the writing, because writing changes it. If setting it fails, the
    // times differ and the next call reads the version anew.
    if (OstWriteTextFile(cache, Version, ostfeUtf8Bom, true, false, 0))
        OstSetFileDateTime(cache, 0, setupTime);
}

// Gives 0 for equal, 2 when A is older, 3 when A is newer, 1 when the first parts differ in either
// direction and 4 when B is blank. So 3.2.1 against 3.1.9 gives 3, but 4.0 against 3.9 gives 1. A
// blank A counts as 0.0.0.0.
BYTE KesCompareVersionText(const QString& A, const QString& B)
{
    const QString a = OstTrim(A);
    const QString b = OstTrim(B);
    if (b.isEmpty())
        return 4;
    int pa[4];
    int pb[4];
    SplitVersion(a, pa);
    SplitVersion(b, pb);
    if (pa[0] != pb[0])
        return 1;
    for (int i = 1; i < 4; ++i)
        if (pa[i] != pb[i])
            return pa[i] > pb[i] ? 3 : 2;
    return 0;
}

// More than a query: an installer that does not qualify is deleted together with its accompanying
// files. The check for a running updater comes first, so that files it may be using are not
// touched.
bool KesIsUpdateSetupPending()
{
    if (IsUpdaterRunning())
        return false;
    QString installer;
    KesGetUpdateSetupFile(false, installer);
    if (installer.isEmpty() || !OstFileExists(installer, 0))
        return false;
    QString version;
    KesGetSetupFileVersion(installer, version);
    QString installed;
    if (version.isEmpty() ||
        !OstRegReadString(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), installed)) {
        KesDeleteUpdateSetupFiles(installer);
        return false;
    }
    const BYTE order = KesCompareVersionText(version, installed);
    // Order 4 arises when the registry value exists but is blank. A different first part, order 1,
    // is not pending even when it is higher: with 3.1 installed, a 4.0 installer is deleted.
    const bool pending = order == 3 || order == 4;
    if (!pending)
        KesDeleteUpdateSetupFiles(installer);
    return pending;
}

bool KesStartUpdater(HWND OwnerWindow, const TLxLanguageSelection& Selection, bool DeleteUpdateLog)
{
    // A running updater counts as success, but it is told neither this window nor the language,
    // and its log is left alone.
    if (IsUpdaterRunning())
        return true;
    const QString program = OnDemandProgram(updaterName);
    if (!OstFileExists(program, 0))
        return false;
    KesSetUpdateMode(true);
    if (DeleteUpdateLog) {
        if (TLxFovIOManager* io = KesGetIOManager())
            OstDeleteFile(io->GetUpdateLogFileName(false), 0);
    }
    const QString params = OstQuoteCommandArgument(QStringLiteral("-h:") + HexOf(OwnerWindow)) + QLatin1Char(' ') +
                           OstQuoteCommandArgument(QStringLiteral("-l:") + KesLangIdToHex(Selection.Main, false));
    return OstStartProcess(program, params, SW_SHOWNORMAL, false);
}

// ---- Version file and application identifier ----

bool KesDeleteVersionFile()
{
    return OstDeleteFile(KesGetDataRootFolder() + versionFileName, 0);
}

bool KesInstallCopyVersion()
{
    const QString target = KesGetDataRootFolder() + versionFileName;
    // The old copy goes first, so that a failure further down leaves no version file rather than
    // an outdated one.
    OstDeleteFile(target, 0);
    KesForceFileFolder(target, false, 0);
    QString appMain;
    KesGetAppMainPath(appMain);
    if (appMain.isEmpty())
        return false;
    const QString source = OstIncludeTrailingBackslash(OstExtractFileDir(appMain)) + versionFileName;
    return OstCopyFile(source, target, true, true, 0);
}

bool KesSetAppUserModelID(const QString& Id)
{
    // A blank Id is refused, any other finds no identifier to set (see the header).
    return false;
}
