/*
 * Gives the setup's programs their common steps on top of the win:: calls: small files that hand
 * text from one process to another, two named mutexes, program starts that keep the caller's
 * messages moving, and the folders and rights of an installation. The log file name and the mutex
 * handles sit in file-level variables, so they belong to the process and not to a caller. The
 * paths of the hand-over files are worked out anew on every call, and readers, writers and
 * deleters use the same path function, so both sides meet at one file. KesCloseDataServer and
 * OstExecuteAndWait scale their waits by the one KesSetupWaits object. OstExecuteAndWait starts
 * its program through OstExecuteProgram and then owns the process handle.
 */
#include "kesLxSetupSupport.h"

#include "kesLxSetupPackage.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "OstSecUtl.h"
#include "OstStrUtl.h"
#include "OstSysUtl.h"
#include "OstWinUtl.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinCore.h"
#include "WinError.h"
#include "WinFiles.h"
#include "WinMessages.h"
#include "WinMutex.h"
#include "WinRegistry.h"
#include "WinRoots.h"
#include "WinSystem.h"
#include "WinWindows.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

using namespace win;

namespace {

const QString shellFoldersKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
constexpr std::int64_t installLogLimit = 20480000;
// The Windows mask FILE_ALL_ACCESS: every standard and file right.
constexpr DWORD fullAccess = 0x1F01FF;
// FILE_GENERIC_READ together with FILE_GENERIC_EXECUTE: reading files and passing through folders,
// without any right to write.
constexpr DWORD readAndEnter = 0x1200A9;

// Holds a usable name only while installLogKept is true; read it through KesGetInstallLogFile.
QString installLogFile;
bool installLogKept = false;
// Not null only in the process that made the mutex itself. A mutex found in another process never
// leaves a handle here.
HMUTEX setupMutex = nullptr;
HMUTEX installMutex = nullptr;

QString DataRootTempFolder()
{
    return KesGetIOManager()->GetTempFolder();
}

} // namespace

// The result of the first delete is not needed: CREATE_NEW fails when anything still stands under
// the name, so a file or link that could not be removed ends in false and is not written through.
bool KesWriteNewFile(const QString& FileName, const QByteArray& Bytes)
{
    OstDeleteFile(FileName, 0);
    const HFILE file = CreateFile(FileName, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HFILE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, Bytes.constData(), DWORD(Bytes.size()), &written) && written == DWORD(Bytes.size());
    CloseHandle(file);
    // A short write counts as a failure and its remains are removed, so that a reader finds no
    // half file. The former content is lost in that case too.
    if (!ok)
        OstDeleteFile(FileName, 0);
    return ok;
}

namespace {

// A missing or unreadable file reads as an empty string, so callers cannot tell it from an empty
// file.
QString ReadUtf8(const QString& FileName)
{
    QString text;
    if (!OstReadTextFile(FileName, text, 3, 0))
        return QString();
    return text;
}

void RemoveFolderWhenEmpty(const QString& Folder)
{
    OstRemoveDirectory(OstExcludeTrailingBackslash(Folder), 0);
}

// Kept changes only when this call really made the mutex. A second call in the same process
// returns early, so one release is enough however often it was created.
void CreateNamedMutex(const QString& Name, HMUTEX& Kept)
{
    if (Kept || KesIsMutexRunning(Name))
        return;
    HMUTEX mutex = CreateMutex(false, Name);
    // Another process can make the mutex between the test above and CreateMutex, which then
    // returns a handle to the existing one. That handle is closed, as keeping it would make this
    // process look like the maker and hold the name after the real maker let go. GetLastError has
    // to be read before any other call.
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        mutex = nullptr;
    }
    Kept = mutex;
}

void ReleaseNamedMutex(HMUTEX& Kept)
{
    if (!Kept)
        return;
    CloseHandle(Kept);
    Kept = nullptr;
}

// The value of "XDG_DESKTOP_DIR" in a home's "user-dirs.dirs": "$HOME/..." or an
// absolute path; empty when the file names none.
QString XdgDesktopOf(const QString& Home)
{
    const QString text = ReadUtf8(Home + QStringLiteral("/.config/user-dirs.dirs"));
    // With MultilineOption "^" matches at each line start, and only blanks may precede the name,
    // so a line commented out with "#" is passed over. The first matching line counts.
    static const QRegularExpression line(QStringLiteral("^\\s*XDG_DESKTOP_DIR\\s*=\\s*\"([^\"]*)\""),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(text);
    if (!m.hasMatch())
        return QString();
    QString path = m.captured(1);
    // The five characters of "$HOME" are replaced: "$HOME/Schreibtisch" with the home "/home/ann"
    // gives "/home/ann/Schreibtisch".
    if (path.startsWith(QLatin1String("$HOME")))
        path = Home + path.mid(5);
    // A relative path or one with ".." is dropped, and KesUserShellFolder then falls back to
    // "Desktop" in the home.
    return path.startsWith(QLatin1Char('/')) && !path.contains(QLatin1String("..")) ? path : QString();
}

QString ReadShellFolder(HKEY Root, const QString& Name)
{
    QString value;
    if (!OstRegReadString(Root, shellFoldersKey, Name, value))
        return QString();
    return OstTrim(value);
}

} // namespace

void KesPrintStepLine(const QString& Line)
{
    QString line = Line;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// ---- Install log ----

void KesGetInstallLogFile(QString& FileName)
{
    // The default is fixed at first use and stays for the process, so all its lines go to one
    // file.
    if (!installLogKept) {
        installLogFile = OstGetTempFolder() + QStringLiteral("FolvaneViewer-Install.log");
        installLogKept = true;
    }
    FileName = installLogFile;
}

void KesSetInstallLogFile(const QString& FileName)
{
    // Only the flag is cleared; the next KesGetInstallLogFile builds the default name again.
    if (OstTrim(FileName).isEmpty()) {
        installLogKept = false;
        return;
    }
    OstForceDirectories(OstExtractFileDir(FileName), false, 0);
    installLogFile = FileName;
    installLogKept = true;
}

void KesWriteInstallLog(const QString& Text)
{
    QString file;
    KesGetInstallLogFile(file);
    OstWriteLog(Text, file, false, false, installLogLimit);
}

// ---- The installer's work folder ----

void KesGetInstallWorkFolder(QString& Folder)
{
    QString common;
    if (!OstGetCommonAppDataFolder(0, nullptr, common) || OstTrim(common).isEmpty())
        common = OstGetTempFolder();
    // The result ends in a delimiter, which lets the callers append the bare file name.
    Folder = OstIncludeTrailingBackslash(OstIncludeTrailingBackslash(common) + QStringLiteral("FOLVINST"));
}

void KesDeleteInstallWorkFile(const QString& Name)
{
    QString folder;
    KesGetInstallWorkFolder(folder);
    OstDeleteFile(folder + Name, 0);
    // Tried after every deletion, so the last work file takes the folder with it.
    RemoveFolderWhenEmpty(folder);
}

void KesReadInstallWorkFile(const QString& Name, QString& Text)
{
    QString folder;
    KesGetInstallWorkFolder(folder);
    Text = ReadUtf8(folder + Name);
}

bool KesWriteInstallWorkFile(const QString& Name, const QString& Text)
{
    QString folder;
    KesGetInstallWorkFolder(folder);
    if (!OstDirectoryExists(folder, 0) && !OstForceDirectories(folder, false, 0))
        return false;
    return KesWriteNewFile(folder + Name, Text.toUtf8());
}

// ---- Installation state ----

void KesSetInstalledState(int State)
{
    if (State == 0) {
        OstRegDeleteValue(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"), true);
        return;
    }
    // A missing "Install" value does not stop the step: "Installed" is written all the same, for
    // state 1 with the star in front.
    QString install;
    OstRegReadString(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), install);
    OstRegWriteString(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"),
                      State == 1 ? QStringLiteral("*") + install : install, true);
}

void KesWriteInstallLanguage(const QString& Language, bool Flush)
{
    OstRegWriteString(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("InstallLang"), Language, Flush);
}

// ---- Hand-over files ----

void KesGetLangCodeFileName(QString& FileName)
{
    FileName = DataRootTempFolder() + QStringLiteral("langcode.txt");
}

bool KesDeleteLangCodeFile()
{
    QString file;
    KesGetLangCodeFileName(file);
    // A file that was not there counts as deleted; false means that it still exists.
    return !OstFileExists(file, 0) || OstDeleteFile(file, 0);
}

void KesGetInstallLangFileName(bool NoPrepare, QString& FileName)
{
    const QString folder = DataRootTempFolder();
    // Reading and deleting pass NoPrepare, so looking for the file does not create the folder.
    // Only the writer has it made.
    if (!NoPrepare)
        KesForceDataFolder(folder, true, 2);
    FileName = folder + QStringLiteral("install.lng");
}

void KesReadInstallLangFile(QString& Language)
{
    QString file;
    KesGetInstallLangFileName(true, file);
    Language = OstTrim(ReadUtf8(file));
}

bool KesWriteInstallLangFile(const QString& Language, QString& FileName)
{
    KesGetInstallLangFileName(false, FileName);
    return KesWriteNewFile(FileName, Language.toUtf8());
}

void KesDeleteInstallLangFile()
{
    QString file;
    KesGetInstallLangFileName(true, file);
    OstDeleteFile(file, 0);
    RemoveFolderWhenEmpty(DataRootTempFolder());
}

void KesGetUnlockFileName(bool NoPrepare, QString& FileName)
{
    const QString folder = DataRootTempFolder();
    if (!NoPrepare)
        KesForceDataFolder(folder, false, 0);
    FileName = folder + QStringLiteral("lxunlock.tmp");
}

void KesDeleteUnlockFile()
{
    QString file;
    KesGetUnlockFileName(true, file);
    OstDeleteFile(file, 0);
}

// ---- Installer mutexes ----

void KesCreateSetupMutex() { CreateNamedMutex(KesSetupMutexName, setupMutex); }
void KesCreateInstallMutex() { CreateNamedMutex(KesInstallMutexName, installMutex); }
bool KesIsInstallMutexHeld() { return KesIsMutexRunning(KesInstallMutexName); }
bool KesHoldsSetupMutex() { return setupMutex != nullptr; }
void KesReleaseSetupMutex() { ReleaseNamedMutex(setupMutex); }
void KesReleaseInstallMutex() { ReleaseNamedMutex(installMutex); }

// ---- The data-share service ----

int TKesSetupWaits::Scaled(int Milliseconds) const
{
    // The product is formed in 64 bits, since at 100 percent an int would overflow above some 21
    // million milliseconds. At 5 percent 100 becomes 5, while 10 would become 0 and is raised to
    // 1, so that no polling loop spins without a pause.
    return std::max(1, int(qint64(Milliseconds) * Percent / 100));
}

TKesSetupWaits& KesSetupWaits()
{
    // Set up once, at the first call; later changes of the environment have no effect, but changes
    // through the returned reference do. Values outside 1 to 100, or no number, leave 100 percent,
    // so the variable can shorten the waits but not lengthen them.
    static TKesSetupWaits waits = [] {
        TKesSetupWaits w;
        bool ok = false;
        const int percent = qEnvironmentVariableIntValue("FOLVANE_SETUP_TIME_PERCENT", &ok);
        if (ok && percent > 0 && percent <= 100)
            w.Percent = percent;
        return w;
    }();
    return waits;
}

// Works in stages: ask the window to close, wait for window and process, then ask the process to
// end, and at last terminate it. Each stage is reached only when the one before did not suffice.
// It can block for several seconds while messages are dispatched, so the caller may be re-entered.
void KesCloseDataServer(HWND ExceptWindow)
{
    if (ExceptWindow != 0 && KesIsOtherViewerOpen(ExceptWindow))
        return;
    if (!KesIsExecutedDatShareSrv())
        return;
    const HWND window = KesGetDatShareSrvWindowHandle(false);
    if (window == 0 || KesIsDataServerBusy())
        return;
    const TKesSetupWaits& waits = KesSetupWaits();
    // The process is looked up and opened before the close message, because a window that is gone
    // no longer leads to its process.
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HPROCESS process = processId ? OpenProcess(processId) : nullptr;
    SendNotifyMessage(window, WM_CLOSE, 0, 0);
    // Runs until busy turns false or the scaled time is over; the caller checks afterwards which
    // of the two it was.
    const auto waitWhile = [&](const std::function<bool()>& busy, int milliseconds) {
        const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + waits.Scaled(milliseconds);
        while (busy() && QDateTime::currentMSecsSinceEpoch() < deadline) {
            OstProcessMessages(10);
            Sleep(DWORD(waits.Scaled(waits.StepMs)));
        }
    };
    waitWhile([&] { return IsWindow(window); }, waits.DataServerCloseMs);
    // Without a process handle this is false, and the window alone then decides whether the
    // service has closed.
    const auto running = [&] { return process && WaitForSingleObject(process, 0) == WAIT_TIMEOUT; };
    if (running())
        waitWhile(running, waits.DataServerEndMs);
    // Both must be gone: a process can outlive its window while it finishes its files. If only the
    // window is left and there is no handle, nothing further can be done.
    if (!IsWindow(window) && !running()) {
        if (process)
            CloseHandle(process);
        return;
    }
    if (process) {
        // Asked first, so that it can take its files down; then ended.
        RequestProcessEnd(process);
        // One step of grace after the request, then the hard end. The wait that follows gives the
        // process time to disappear before the caller goes on to its files.
        if (WaitForSingleObject(process, DWORD(waits.Scaled(waits.StepMs))) == WAIT_TIMEOUT)
            TerminateProcess(process, 0);
        WaitForSingleObject(process, DWORD(waits.Scaled(waits.StepMs)));
        CloseHandle(process);
    }
}

// ---- Starting programs ----

bool OstExecuteProgram(const QString& Program, const QString& Parameters, int ShowCommand, DWORD* ExitCode,
                       int* ShellResult, PROCESS_INFORMATION* Process, HWND ParentWindow, int StartKind,
                       bool WaitIdle, const QString& OutputFile)
{
    if (ExitCode)
        *ExitCode = 0;
    if (ShellResult)
        *ShellResult = 0;
    const QString program = OstStripPathPrefix(OstDequote(OstTrim(Program), QStringLiteral("\"")));
    const QString parameters = OstTrim(Parameters);
    // With Program empty, the first of the Parameters is taken as the program and the rest as its
    // arguments; no working folder is set then. Both empty is refused.
    if (program.isEmpty() && parameters.isEmpty())
        return false;
    ProcessStart start;
    start.newProcessGroup = true;
    QStringList arguments = OstSplitCommandArguments(parameters);
    if (!program.isEmpty()) {
        start.program = program;
        start.workingFolder = OstExtractFileDir(program);
    } else {
        start.program = arguments.value(0);
        arguments.removeFirst();
    }
    start.arguments = arguments;
    start.outputFile = OutputFile;
    // The program moves to the front of its own arguments: "/opt/a/tool" with "-x" becomes the
    // elevation command with "/opt/a/tool" and "-x". This has to follow the assignment of
    // start.arguments, which would otherwise overwrite it. The working folder remains that of the
    // program.
    if (StartKind == 2) {
        // The elevation command takes the program by its full path.
        start.arguments.prepend(start.program);
        start.program = KesReadSetupTools().ElevationCommand;
    }
    PROCESS_INFORMATION info;
    const bool started = CreateProcess(start, &info);
    if (ShellResult && (StartKind == 1 || StartKind == 2))
        *ShellResult = started ? 42 : int(GetLastError());
    if (!started)
        return false;
    // Waits in slices of 2 ms and dispatches messages between them, so the caller's windows stay
    // alive. Asking for ExitCode includes this wait.
    if (WaitIdle || ExitCode) {
        while (WaitForInputIdle(info.hProcess, 2) == WAIT_TIMEOUT)
            OstProcessMessages(1);
    }
    if (ExitCode) {
        WaitForProcessExit(info.hProcess, INFINITE, [] {
            OstProcessMessages(1);
            return true;
        });
        GetExitCodeProcess(info.hProcess, ExitCode);
    }
    // The handle has exactly one owner: the caller when Process is given, otherwise it is closed
    // here. Closing it does not end the program.
    if (Process)
        *Process = info;
    else
        CloseHandle(info.hProcess);
    return true;
}

// ExitCode is not handed on to OstExecuteProgram, which would wait for the end without a limit;
// the timed loop here does the waiting instead. ExitCode is written only for result 2.
int OstExecuteAndWait(const QString& Program, const QString& Parameters, int ShowCommand, DWORD* ExitCode,
                      bool Terminate, int Seconds, int StartKind, bool WaitIdle)
{
    PROCESS_INFORMATION info;
    if (!OstExecuteProgram(Program, Parameters, ShowCommand, nullptr, nullptr, &info, 0, StartKind, WaitIdle))
        return 0;
    const TKesSetupWaits& waits = KesSetupWaits();
    const int step = waits.Scaled(waits.StepMs);
    // 0 means no limit. Seconds are scaled as well: 30 seconds at 10 percent are 3.
    const qint64 deadline = Seconds > 0 ? QDateTime::currentMSecsSinceEpoch() + waits.Scaled(Seconds * 1000) : 0;
    int result = 1;
    while (deadline == 0 || QDateTime::currentMSecsSinceEpoch() < deadline) {
        DWORD code = STILL_ACTIVE;
        // A failed query is treated as an end, since polling on could then last for ever.
        if (!GetExitCodeProcess(info.hProcess, &code) || code != STILL_ACTIVE) {
            Sleep(DWORD(step));
            if (ExitCode)
                *ExitCode = code;
            result = 2;
            break;
        }
        // Each pass waits up to one step for the end and sleeps another, so an end is noticed up
        // to about two steps late, 200 ms at full scale.
        WaitForSingleObject(info.hProcess, DWORD(step));
        OstProcessMessages(0);
        Sleep(DWORD(step));
    }
    // The time is over. The result stays 1 even when the program is terminated here, so a caller
    // can tell this from an end of its own.
    if (result == 1) {
        if (Terminate) {
            TerminateProcess(info.hProcess, 0);
            Sleep(DWORD(step));
        }
        Sleep(DWORD(step));
    }
    CloseHandle(info.hProcess);
    return result;
}

// ---- Accounts, access rights and shell folders ----

void OstAccountNameToSidString(const QString& AccountName, QString& Text)
{
    // Cleared first, so an unknown account gives an empty text and not the caller's old one.
    Text.clear();
    const QByteArray sid = OstSidFromAccountName(AccountName);
    if (!sid.isEmpty())
        ConvertSidToStringSid(sid, &Text);
}

void OstSidToString(const QByteArray& Sid, QString& Text)
{
    Text.clear();
    if (!ConvertSidToStringSid(Sid, &Text))
        Text.clear();
}

bool OstGrantDefaultFolderAccess(const QString& Folder)
{
    return OstGrantDefaultAccess(OstExcludeTrailingBackslash(Folder), true);
}

// A known folder comes back with a trailing delimiter. An empty Home or any name other than
// "Desktop" and "Programs" gives an empty string, which callers must test before they append to
// it.
QString KesUserShellFolder(const QString& Home, const QString& Name)
{
    if (Home.isEmpty())
        return QString();
    if (Name.compare(QLatin1String("Desktop"), Qt::CaseInsensitive) == 0) {
        const QString desktop = XdgDesktopOf(Home);
        return OstIncludeTrailingBackslash(desktop.isEmpty() ? Home + QStringLiteral("/Desktop") : desktop);
    }
    if (Name.compare(QLatin1String("Programs"), Qt::CaseInsensitive) == 0) {
        // Outside a relocation bundle the user's own XDG_DATA_HOME counts for this user.
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        // The variable describes only the running user's session, so for another user's home it
        // would lead to the wrong menu. A relative value is ignored.
        if (RootBundle().isEmpty() && Home == UserHomeFolder() && data.startsWith(QLatin1Char('/')))
            return OstIncludeTrailingBackslash(data + QStringLiteral("/applications"));
        return OstIncludeTrailingBackslash(Home + QStringLiteral("/.local/share/applications"));
    }
    return QString();
}

// The first source that gives a folder wins: the machine's setting, the user's setting, then the
// desktop's own rules.
void OstGetCommonDesktopFolder(QString& Folder)
{
    Folder = ReadShellFolder(HKEY_LOCAL_MACHINE, QStringLiteral("Common Desktop"));
    if (Folder.isEmpty())
        Folder = ReadShellFolder(HKEY_CURRENT_USER, QStringLiteral("Desktop"));
    if (Folder.isEmpty())
        Folder = KesUserShellFolder(UserHomeFolder(), QStringLiteral("Desktop"));
    Folder = OstIncludeTrailingBackslash(Folder);
}

void OstGetCommonProgramsFolder(QString& Folder)
{
    Folder = ReadShellFolder(HKEY_LOCAL_MACHINE, QStringLiteral("Common Programs"));
    // The machine's menu, where the superuser installs for everybody.
    if (Folder.isEmpty() && RootBundle().isEmpty() && IsUserAnAdmin())
        Folder = QStringLiteral("/usr/share/applications/");
    if (Folder.isEmpty())
        Folder = ReadShellFolder(HKEY_CURRENT_USER, QStringLiteral("Programs"));
    if (Folder.isEmpty())
        Folder = KesUserShellFolder(UserHomeFolder(), QStringLiteral("Programs"));
    Folder = OstIncludeTrailingBackslash(Folder);
}

bool KesIsInstallAdministrator()
{
    if (OstIsUserAnAdmin())
        return true;
    if (win::RootBundle().isEmpty())
        return false;
    const QFileInfo hive(win::MachineHivePath());
    // The hive may not exist before the first installation; then the right to create it in its
    // folder decides.
    return hive.exists() ? hive.isWritable() : QFileInfo(hive.absolutePath()).isWritable();
}

void KesSetSetupFolderAccess()
{
    // The user's temporary work folder stays the user's own: nobody else is let in.
    const QString root = OstExcludeTrailingBackslash(KesGetDataRootFolder());
    const QString family = OstExtractFileDir(root);
    // A folder that does not exist is skipped, not made. Accounts get full access; Reader, when
    // given, may only read and pass through.
    const auto apply = [](const QString& Folder, const QStringList& Accounts, const QString& Reader) {
        if (!OstDirectoryExists(Folder, 0))
            return;
        TOstAceCollection entries;
        for (const QString& account : Accounts)
            entries.Add(account, 0, 3, fullAccess, false);
        if (!Reader.isEmpty())
            entries.Add(Reader, 0, 0, readAndEnter, false);
        OstSetFileAccessEntries(Folder, &entries, true, true);
    };
    const QString system = QStringLiteral("S-1-5-18");
    const QString administrators = QStringLiteral("S-1-5-32-544");
    // This is Authenticated Users, a wider circle than the built-in Users group.
    const QString users = QStringLiteral("S-1-5-11");
    // The users reach the data root through the maker's folder, as the machine's program
    // data folder lets them on Windows; nothing there is theirs to change.
    apply(family, {system, administrators}, users);
    // Unlike in the folder above, the users have full access here.
    apply(root, {system, administrators, users}, QString());
}
