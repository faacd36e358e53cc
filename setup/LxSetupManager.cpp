/*
 * Installs the package of one language from the list beside the program and reports through an
 * exit code, the log and hand-over values in the registry. The constructor gathers versions and
 * languages, Execute checks them and takes the ordinary or the SET path, and WriteHandOverResult
 * then publishes what Execute left. Work that needs other rights runs as a step in a second
 * process of the same program: installing as the superuser, desktop actions as the session's user.
 * Such a step answers in a text file of LOG and RESULT lines.
 */
#include "LxSetupManager.h"

#include "kesLxSetupSupport.h"

#include "OstCmdUtl.h"
#include "OstIOUtl.h"
#include "OstLCIDUtl.h"
#include "OstLangUtl.h"
#include "OstRegUtl.h"
#include "OstStrUtl.h"
#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"
#include "kesLxStartupCheck.h"

#include "WinFiles.h"
#include "WinMessageBox.h"
#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinRoots.h"
#include "WinShell.h"
#include "WinSystem.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>

#include <algorithm>


using namespace win;

namespace {

const QString uninstallKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString suiteName = QStringLiteral("Folvane Viewer");
const QString publisherName = QStringLiteral("HARVENKO RUZIVOVU CORPORATION");
const QString packageName = QStringLiteral("folvane-viewer");
const QString silentFileName = QStringLiteral("silent.txt");
constexpr int defaultDatSrvTimeout = 570;

QString Quoted(const QString& Value)
{
    return QLatin1Char('"') + Value + QLatin1Char('"');
}

// Pads to eight digits but never cuts: 255 gives 000000FF, and a wider handle keeps all its
// digits.
QString Hex8(quint64 Value)
{
    return QStringLiteral("%1").arg(Value, 8, 16, QLatin1Char('0')).toUpper();
}

// SelectDefaultLanguage keeps entries with these ids even when their locale is not installed.
// 0xFFFF lies outside the range.
bool IsCustomId(DWORD LangId)
{
    return LangId >= 0xF000 && LangId <= 0xFFFE;
}

// The lines of an exchange file that a step wrote, and its result line.
struct StepAnswer {
    QStringList logs;
    // Stays empty when the file has no RESULT line, which InstallPackage takes as a step that was
    // not carried out.
    QString what;
    DWORD code = 0;
};

// A file that cannot be opened gives an empty answer, and lines of other kinds are skipped.
// "RESULT RAN 5" sets what to RAN and code to 5; "LOG VIEWER 1" adds "VIEWER 1" to the logs. If
// there were several RESULT lines, the last would count, and a code that is no number reads as 0.
StepAnswer ReadAnswer(const QString& FileName)
{
    StepAnswer answer;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return answer;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        const QString kind = line.section(QLatin1Char(' '), 0, 0);
        if (kind == QLatin1String("LOG")) {
            answer.logs.append(line.section(QLatin1Char(' '), 1));
        } else if (kind == QLatin1String("RESULT")) {
            answer.what = line.section(QLatin1Char(' '), 1, 1);
            answer.code = line.section(QLatin1Char(' '), 2, 2).toUInt();
        }
    }
    return answer;
}

// A private file of this process for a step's answer, in the user's temporary folder.
QString AnswerFileName(const QString& Kind)
{
    // Counts up with each call, so two steps of one process do not share an answer file; the
    // process id keeps different processes apart.
    static int serial = 0;
    return OstGetTempFolder() + QStringLiteral("setup%1-%2-%3.txt").arg(Kind).arg(GetCurrentProcessId()).arg(++serial);
}

// Turns the word from a step's RESULT line back into the value that PackageResultName wrote. An
// unknown word, BUSY among them, becomes kpiNotStarted, which is also what a busy step returns. A
// new outcome needs an entry in both functions.
TKesPackageInstall PackageResult(const QString& What)
{
    if (What == QLatin1String("RAN"))
        return kpiRan;
    if (What == QLatin1String("MISSING"))
        return kpiMissing;
    if (What == QLatin1String("UNSIGNED"))
        return kpiUnsigned;
    return kpiNotStarted;
}

const char* PackageResultName(TKesPackageInstall Result)
{
    switch (Result) {
    case kpiRan: return "RAN";
    case kpiMissing: return "MISSING";
    case kpiUnsigned: return "UNSIGNED";
    default: return "NOTSTARTED";
    }
}

// ---- The desktop user's side ----

class UserSession : public TLxSetupSession {
public:
    void CloseViewers() override { KesCloseViewerWindows(true, true); }
    bool IsViewerOpen() override { return !KesEnumViewerWindows(0).isEmpty(); }
    HWND DataServerWindow(bool& Running) override
    {
        const HWND window = KesGetDatShareSrvWindowHandle(false);
        // A service process without a window yet also counts as running, so Running can be true
        // while the returned handle is 0.
        Running = window != 0 || KesIsExecutedDatShareSrv();
        return window;
    }
    void StopServers() override
    {
        KesStopServer(0, false);
        KesStopDatabaseServer(0);
        KesCloseDataServer(0);
    }
    // The folder is added to the list before the service is started. The service is started at
    // once when the data root's version differs from the program's or is missing; with equal
    // versions it is started only if the database folder exists after a short wait.
    void IncludeManuals(const QString& ContentsPath, const std::function<void(const QString&)>& Log) override
    {
        Log(QStringLiteral("Start Include Manuals - ") + ContentsPath);
        KesAddIncludeDocsFolder(ContentsPath);
        Log(QStringLiteral("Check KesInstallEqualVersion."));
        QString appMain;
        KesGetAppMainPath(appMain);
        QString installed, data;
        KesReadVersionFile(OstIncludeTrailingBackslash(OstExtractFileDir(appMain)), installed);
        KesReadVersionFile(KesGetDataRootFolder(), data);
        bool start = true;
        // An empty version file in the data root must not pass as equal to an empty one beside the
        // program, hence the first test.
        if (!data.isEmpty() && data.compare(installed, Qt::CaseInsensitive) == 0) {
            Log(QStringLiteral("KesInstallEqualVersion=True"));
            const TKesSetupWaits& waits = KesSetupWaits();
            const qint64 until = QDateTime::currentMSecsSinceEpoch() + waits.Scaled(1000);
            while (QDateTime::currentMSecsSinceEpoch() < until) {
                // Messages are handled during the wait, so the windows of this process stay alive.
                OstProcessMessages(10);
                Sleep(DWORD(waits.Scaled(waits.StepMs)));
            }
            start = OstDirectoryExists(KesGetIOManager()->GetDataRootDatabaseFolder(), 0);
        } else {
            Log(QStringLiteral("KesInstallEqualVersion=False"));
        }
        if (!start) {
            Log(QStringLiteral("No Execute Data Share Service."));
            return;
        }
        Log(QStringLiteral("Start Data Share Service."));
        Log(KesStartDataServerForSetup() ? QStringLiteral("Executed Data Share Service.")
                                         : QStringLiteral("Error Execute Data Share Service."));
    }
};

// ---- The superuser's side: the same, done by a step as the session's user ----

class SessionUserSession : public TLxSetupSession {
public:
    explicit SessionUserSession(const QString& Program) : FProgram(Program) {}

    void CloseViewers() override
    {
        // Without a session user to run the step, the action is done in this process instead; the
        // other methods fall back in the same way.
        if (!Run(QStringLiteral("close")))
            FOwn.CloseViewers();
    }
    bool IsViewerOpen() override
    {
        StepAnswer answer;
        if (!Run(QStringLiteral("state"), &answer))
            return FOwn.IsViewerOpen();
        return answer.logs.contains(QStringLiteral("VIEWER 1"));
    }
    HWND DataServerWindow(bool& Running) override
    {
        StepAnswer answer;
        if (!Run(QStringLiteral("state"), &answer))
            return FOwn.DataServerWindow(Running);
        // Set before the lines are read, so an answer without a SERVICE line means no service and
        // handle 0.
        Running = false;
        HWND window = 0;
        for (const QString& line : answer.logs) {
            if (line.startsWith(QLatin1String("SERVICE "))) {
                Running = line.section(QLatin1Char(' '), 1, 1) == QLatin1String("1");
                // The handle travels as hexadecimal text from KesRunSetupSessionStep: "SERVICE 1
                // 0001A2B3" gives Running true and the window 0x1A2B3.
                window = HWND(line.section(QLatin1Char(' '), 2, 2).toULongLong(nullptr, 16));
            }
        }
        return window;
    }
    void StopServers() override
    {
        if (!Run(QStringLiteral("stop")))
            FOwn.StopServers();
    }
    void IncludeManuals(const QString& ContentsPath, const std::function<void(const QString&)>& Log) override
    {
        StepAnswer answer;
        if (!Run(QStringLiteral("include:") + ContentsPath, &answer)) {
            FOwn.IncludeManuals(ContentsPath, Log);
            return;
        }
        // The step's lines reach the log only now, after it has ended, because they are read from
        // its answer file.
        for (const QString& line : answer.logs)
            Log(line);
    }

private:
    // False when there is no session user to run it.
    bool Run(const QString& What, StepAnswer* Answer = nullptr)
    {
        ProcessStart start;
        start.program = FProgram;
        start.arguments = {QStringLiteral("-SESSION:") + What};
        start.outputFile = AnswerFileName(QStringLiteral("session"));
        start.detachStreams = true;
        PROCESS_INFORMATION info;
        if (!CreateProcessAsSessionUser(start, &info))
            return false;
        // Waits without a time limit, handling messages meanwhile so that this process's windows
        // keep answering.
        WaitForProcessExit(info.hProcess, INFINITE, [] {
            OstProcessMessages(1);
            return true;
        }, 10);
        CloseHandle(info.hProcess);
        // The file is read before it is deleted. The step's own exit code is not looked at: true
        // means that it was started and has ended, and a caller that needs more must ask for the
        // answer.
        if (Answer)
            *Answer = ReadAnswer(start.outputFile);
        OstDeleteFile(start.outputFile, 0);
        return true;
    }

    QString FProgram;
    UserSession FOwn;
};

} // namespace

// ---- Routines shared with the installer's steps ----

QString KesSetupListFile(const QString& Program)
{
    // Only the last extension is replaced: "/opt/x/setup.exe" gives "/opt/x/setup.dat", and a name
    // without an extension just gains ".dat".
    const QFileInfo info(Program);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".dat");
}

// Line gets the first line that is not blank, trimmed. It is cleared first, so a missing,
// unreadable or blank file gives an empty version and not the caller's old text.
void KesReadVersionFile(const QString& Folder, QString& Line)
{
    Line.clear();
    QFile file(OstIncludeTrailingBackslash(Folder) + QStringLiteral("lxversion.dat"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!OstTrim(line).isEmpty()) {
            Line = OstTrim(line);
            return;
        }
    }
}

// Looks first through the uninstall entries of the registry, then asks the package tool. Version
// stays empty when neither knows the suite, and the manager reads that as not installed.
void KesFindUninstallVersion(QString& Version)
{
    Version.clear();
    HKEY key = 0;
    QString name;
    for (DWORD index = 0; OstRegEnumKeyNames(HKEY_LOCAL_MACHINE, uninstallKey, index, key, name); ++index) {
        const QString entry = uninstallKey + QLatin1Char('\\') + name;
        QString display, publisher, version;
        OstRegReadString(HKEY_LOCAL_MACHINE, entry, QStringLiteral("DisplayName"), display);
        OstRegReadString(HKEY_LOCAL_MACHINE, entry, QStringLiteral("Publisher"), publisher);
        // Name and publisher must both match, in any case, and the entry must hold a version; an
        // entry without one is passed over and the search goes on.
        if (display.compare(suiteName, Qt::CaseInsensitive) == 0 &&
            publisher.compare(publisherName, Qt::CaseInsensitive) == 0 &&
            OstRegReadString(HKEY_LOCAL_MACHINE, entry, QStringLiteral("DisplayVersion"), version)) {
            // The enumeration keeps its key open between calls, so leaving it early must close the
            // key here.
            if (key)
                RegCloseKey(key);
            Version = OstTrim(version);
            return;
        }
    }
    // The suite's Debian package, as the package tool installed it.
    QProcess query;
    // Error output is kept away from the answer, which is split at its first space below.
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.setStandardErrorFile(QProcess::nullDevice());
    query.start(QStringLiteral("/usr/bin/dpkg-query"),
                {QStringLiteral("-W"), QStringLiteral("--showformat=${db:Status-Status} ${Version}"), packageName});
    // A tool that is missing, hangs or ends with an error leaves Version empty, as if no package
    // were installed.
    if (query.waitForStarted(10000) && query.waitForFinished(30000) && query.exitStatus() == QProcess::NormalExit &&
        query.exitCode() == 0) {
        // A removed package whose configuration is kept is no installed suite.
        const QString answer = OstTrim(QString::fromUtf8(query.readAllStandardOutput()));
        // "installed 7.9.1" splits into the status "installed" and the version "7.9.1". Any status
        // but the two named here counts, a half finished installation's too.
        const QString status = answer.section(QLatin1Char(' '), 0, 0);
        if (status != QLatin1String("not-installed") && status != QLatin1String("config-files"))
            Version = OstTrim(answer.section(QLatin1Char(' '), 1));
    }
}

// Finds the rights out by use: a value under HKEY_LOCAL_MACHINE and a file in the common data
// folder are each written, read back and deleted, and both must come back unchanged. It therefore
// touches registry and disk on each call.
bool KesHasAdminRights()
{
    const QString key = QStringLiteral("Software\\FOLViewer-temp");
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    QString valueName;
    // Takes the first name whose value cannot be read, so no existing value is overwritten. The
    // number is hexadecimal: the eleventh try ends in A. If all 1001 names are taken the result is
    // false.
    for (int n = 0; n <= 1000 && valueName.isEmpty(); ++n) {
        const QString candidate = QStringLiteral("FOLViewer-temp%1").arg(n, 0, 16).toUpper();
        QString existing;
        if (!OstRegReadString(HKEY_LOCAL_MACHINE, key, candidate, existing))
            valueName = candidate;
    }
    if (valueName.isEmpty() || !OstRegWriteString(HKEY_LOCAL_MACHINE, key, valueName, stamp, true))
        return false;
    QString back;
    const bool registry = OstRegReadString(HKEY_LOCAL_MACHINE, key, valueName, back) && back == stamp;
    OstRegDeleteValue(HKEY_LOCAL_MACHINE, key, valueName, true);
    OstRegDeleteKey(HKEY_LOCAL_MACHINE, key, true);
    if (!registry)
        return false;
    QString common;
    if (!OstGetCommonAppDataFolder(0, nullptr, common) || OstTrim(common).isEmpty())
        return false;
    const QString folder = OstIncludeTrailingBackslash(common) + QStringLiteral("FOLViewer-temp/");
    if (!OstForceDirectories(folder, false, 0))
        return false;
    QString file;
    for (int n = 0; n <= 1000 && file.isEmpty(); ++n) {
        // The capitals apply to the file name only, since the call binds to the literal and not to
        // the sum; the folder's path keeps its case, which matters on a case-sensitive file
        // system.
        const QString candidate = folder + QStringLiteral("FOLViewer-temp%1").arg(n, 0, 16).toUpper();
        if (!QFileInfo::exists(candidate))
            file = candidate;
    }
    bool result = false;
    if (!file.isEmpty() && KesWriteNewFile(file, stamp.toUtf8())) {
        QFile check(file);
        result = check.open(QIODevice::ReadOnly) && check.readAll() == stamp.toUtf8();
    }
    OstDeleteFile(file, 0);
    OstRemoveDirectory(OstExcludeTrailingBackslash(folder), 0);
    return result;
}

bool KesAddIncludeDocsFolder(const QString& Folder)
{
    const QString list = KesGetIOManager()->GetIncDocsFileName();
    const QString work = list + QStringLiteral(".w$$");
    const QString backup = list + QStringLiteral(".b$$");
    const TKesSetupWaits& waits = KesSetupWaits();
    const qint64 until = QDateTime::currentMSecsSinceEpoch() + waits.Scaled(5000);
    // The work and backup files double as a sign that another process is changing the list. After
    // five seconds, scaled by the waits, they count as left over and are deleted below.
    while ((QFileInfo::exists(work) || QFileInfo::exists(backup)) && QDateTime::currentMSecsSinceEpoch() < until)
        Sleep(DWORD(waits.Scaled(500)));
    OstDeleteFile(work, 0);
    OstDeleteFile(backup, 0);
    KesForceDataFolder(OstExtractFileDir(list), true, 0);
    QStringList lines;
    bool present = false;
    if (!KesReadExchangeFile(list, lines, 1, &present) && present) {
        // A list that cannot be read is kept as it is, not replaced by one without its
        // folders.
        return false;
    }
    // Blank lines at the end would otherwise stand between the old entries and the new one.
    while (!lines.isEmpty() && OstTrim(lines.last()).isEmpty())
        lines.removeLast();
    lines.append(QStringLiteral("1;") + OstIncludeTrailingBackslash(Folder));
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    // The new list is complete on disk before the old one is touched. The old one is then moved
    // aside, the new one put in its place, and if that fails the old one is moved back. Writing
    // straight into the list could leave it half written.
    bool result = KesWriteNewFile(work, bytes);
    if (result && present) {
        result = OstRenameFile(list, backup, false, 1);
        if (result && !OstRenameFile(work, list, false, 1)) {
            OstRenameFile(backup, list, false, 1);
            result = false;
        }
    } else if (result) {
        result = OstRenameFile(work, list, false, 1);
    }
    OstDeleteFile(work, 0);
    OstDeleteFile(backup, 0);
    return result;
}

bool KesStartDataServerForSetup()
{
    // The service of the installation: the data root holds no programs here.
    return KesExecuteDatShareSrv(QStringLiteral("SETUP"), true);
}

// Makes versions comparable as one number: "7.9.1" gives 70090001. Missing or unreadable parts
// count as 0, an empty version is 0 and so older than any real one, and a fourth part is ignored.
// The order holds while the second part stays below 1000 and the third below 10000.
qint64 KesSetupVersionNumber(const QString& Version)
{
    const QStringList parts = OstTrim(Version).split(QLatin1Char('.'));
    return parts.value(0).toLongLong() * 10000000 + parts.value(1).toLongLong() * 10000 + parts.value(2).toLongLong();
}

// These texts are built in because they are needed just when the language list offers no entry to
// take one from. The keys are primary language numbers except 1028, the full id that tells
// traditional Chinese from the simplified text under 4. Other languages get English.
QString KesGetNoLanguageText(DWORD LanguageKey)
{
    switch (LanguageKey) {
    case 4:
        return QString::fromUtf8("无法找到安装Folvane Viewer所需的数据。程序终止。\n"
                                 "为了正常启动，再次下载Folvane Viewer的安装程序并重试流程。");
    case 7:
        return QString::fromUtf8(
            "Die für das Setup des Folvane-Viewer erforderlichen Daten wurden nicht gefunden. Das Programm wurde "
            "abgebrochen.\nUm das Programm normal zu starten, laden Sie das Setup-Programm des Folvane-Viewer erneut "
            "herunter, und wiederholen Sie den Vorgang.");
    case 16:
        return QString::fromUtf8(
            "Impossibile trovare i dati necessari per l'installazione di Folvane Viewer. Il programma verrà terminato.\n"
            "Per l'avvio normale, scaricare nuovamente il programma di installazione di Folvane Viewer e ritentare "
            "l'operazione.");
    case 17:
        return QString::fromUtf8("Folvane Viewerのセットアップに必要なデータが見つからないためプログラムを終了します。\n"
                                 "正常に起動するためには、Folvane Viewerのセットアッププログラムをダウンロードし直してから実行"
                                 "してください。");
    case 18:
        return QString::fromUtf8("Folvane Viewer를 설치하기 위해 필요한 데이터를 찾을 수 없습니다. 프로그램이 종료되었습니다.\n"
                                 "정상적으로 시작하려면 Folvane Viewer의 설치 프로그램을 다시 다운로드한 후 이 과정을 다시 "
                                 "시작하십시오.");
    case 1028:
        return QString::fromUtf8("找不到安裝Folvane Viewer所需的資料。程式已終止。\n"
                                 "若要正常啟動，請再次下載Folvane Viewer安裝程式，然後重新進行此程序。");
    default:
        return QStringLiteral("The data required for the setup of Folvane Viewer cannot be found. The program is "
                              "terminated.\nFor the normal startup, download the setup program of Folvane Viewer again "
                              "and then retry the process.");
    }
}

std::unique_ptr<TLxSetupSession> KesNewUserSetupSession()
{
    return std::make_unique<UserSession>();
}

std::unique_ptr<TLxSetupSession> KesNewSessionUserSetupSession(const QString& Program)
{
    return std::make_unique<SessionUserSession>(Program);
}

QString KesSetupSignatureFile(const TLxSetupLanguageCollection& List, const TLxSetupLanguageItem& Item,
                              const QString& ProgramFolder)
{
    const auto resolve = [&](const QString& Path) {
        return QDir::isAbsolutePath(Path) ? Path : OstIncludeTrailingBackslash(ProgramFolder) + Path;
    };
    // The list's own Trans value is only a switch here; the path comes from the item. If either is
    // blank, the signature is expected beside the package, so "de.deb" gives "de.deb.sig" in the
    // program folder.
    if (!OstTrim(List.Trans).isEmpty() && !OstTrim(Item.Trans).isEmpty())
        return resolve(OstTrim(Item.Trans));
    return resolve(OstTrim(Item.File)) + QStringLiteral(".sig");
}

// ---- The manager ----

TLxSetupManager::TLxSetupManager(const QStringList& Arguments) : FArguments(Arguments)
{
    ProgramPath = Arguments.value(0);
    Superuser = IsUserAnAdmin();
    SetMode = HasOption(QStringLiteral("SET"));
    FovProgress = HasOption(QStringLiteral("FOVPROGRESS"));
    // Chosen once by the rights of this process: the superuser reaches the desktop through steps
    // run as the session's user, an ordinary user acts directly.
    Session = Superuser ? KesNewSessionUserSetupSession(ProgramPath) : KesNewUserSetupSession();
    Windows.Message = [](const QString& Text, const QString& Caption, UINT Flags) {
        return MessageBox(0, Text, Caption, Flags);
    };
    QString logFile;
    KesGetInstallLogFile(logFile);
    // With FOVPROGRESS the log so far is kept and this run adds to it; otherwise each run begins a
    // new log, so this has to come before the first Log call.
    if (!FovProgress)
        OstDeleteFile(logFile, 0);
    Log(QStringLiteral("Start Setup (") + Arguments.join(QLatin1Char(' ')) + QLatin1Char(')'));
    QString uninstallVersion;
    KesFindUninstallVersion(uninstallVersion);
    Log(QStringLiteral("Windows Uninstall Program Version=") + Quoted(uninstallVersion));
    QString value;
    if (!FovProgress) {
        for (const char* name : {"AppMain", "InstallLang"}) {
            value.clear();
            OstRegReadString(HKEY_LOCAL_MACHINE, KesViewerRegKey, QLatin1String(name), value);
            Log(QStringLiteral("HKLM\\Folvane Viewer\\") + QLatin1String(name) + QLatin1Char('=') + Quoted(value));
        }
    }
    value.clear();
    OstRegReadString(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), value);
    Log(QStringLiteral("HKLM\\Folvane Viewer\\Install=") + Quoted(value));
    // The registry's Install value is believed only when an installation was also found. With
    // "7.9" in Install and nothing found, the result is empty; with "7.8" found, it is "7.9".
    InstalledVersion = OstTrim(value).isEmpty() || uninstallVersion.isEmpty() ? uninstallVersion : OstTrim(value);
    Log(QStringLiteral("Installed Version=") + Quoted(InstalledVersion));
    LoadLanguages();
    LogSystem();
    KesSetSetupFolderAccess();
    if (SetMode) {
        WriteHandOver(QStringLiteral("Error"), QStringLiteral("0"), false);
        WriteHandOver(QStringLiteral("Reboot"), QStringLiteral("0"), false);
        // Install is written last and with Flush, after Error and Reboot are reset, so a reader
        // that sees 1 does not meet results of an earlier run.
        WriteHandOver(QStringLiteral("Install"), QStringLiteral("1"), true);
    }
    // Needs the list from LoadLanguages and the value of SetMode, so it stays behind both.
    SelectDefaultLanguage();
}

TLxSetupManager::~TLxSetupManager()
{
    if (!FovProgress) {
        for (const char* name : {"AppMain", "InstallLang", "Install"}) {
            QString value;
            OstRegReadString(HKEY_LOCAL_MACHINE, KesViewerRegKey, QLatin1String(name), value);
            Log(QStringLiteral("HKLM\\Folvane Viewer\\") + QLatin1String(name) + QLatin1Char('=') + Quoted(value));
        }
    }
    OstDeleteFile(OstGetTempFolder() + QStringLiteral("FolvaneViewer_Install.txt"), 0);
    Log(QStringLiteral("End Setup (ExitCode=%1)").arg(ExitCode));
}

void TLxSetupManager::Log(const QString& Text)
{
    KesWriteInstallLog(QStringLiteral("[setup]") + Text);
}

bool TLxSetupManager::HasOption(const QString& Name) const
{
    TOstCmdOptionCollection options;
    options.Parse(FArguments);
    return options.FindOption(Name) != nullptr;
}

// An absent option and one without a value both give an empty string; HasOption tells them apart.
QString TLxSetupManager::OptionValue(const QString& Name) const
{
    TOstCmdOptionCollection options;
    options.Parse(FArguments);
    const TOstCmdOptionItem* item = options.FindOption(Name);
    return item ? item->Value : QString();
}

TLxSetupLanguageItem* TLxSetupManager::Language(int Index) const
{
    return Index >= 0 && Index < FLanguages.size() ? FLanguages.at(Index) : nullptr;
}

QString TLxSetupManager::ResolvePath(const QString& Path) const
{
    const QString path = OstTrim(Path);
    // An empty path stays empty; joined to the folder it would name the folder itself.
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return OstIncludeTrailingBackslash(OstExtractFileDir(ProgramPath)) + path;
}

bool TLxSetupManager::IsUsable(int Index) const
{
    const TLxSetupLanguageItem* item = Language(Index);
    return item && item->LocaleInstalled && !item->FontInfo.FontName.isEmpty();
}

QString TLxSetupManager::FontName(int Index) const
{
    const TLxSetupLanguageItem* item = Language(Index);
    if (item && !item->FontInfo.FontName.isEmpty())
        return item->FontInfo.FontName;
    return OstGetMessageFont().Name;
}

void TLxSetupManager::LoadLanguages()
{
    // Holds pointers obtained from FList, so it is emptied before FList is loaded again.
    // SelectedIndex counts in this list and is reset with it.
    FLanguages.clear();
    const QString list = KesSetupListFile(ProgramPath);
    FList.LoadFromFile(list, QStringLiteral("language"));
    for (int i = 0; i < FList.GetCount(); ++i)
        FLanguages.append(FList.GetSetupItem(i));
    SelectedIndex = -1;
}

void TLxSetupManager::LogSystem()
{
    Log(QStringLiteral("Windows Version=%1 %2 (CSD:%3)")
            .arg(QSysInfo::kernelType(), QSysInfo::kernelVersion(), QSysInfo::prettyProductName()));
}

void TLxSetupManager::SelectDefaultLanguage()
{
    // Entries that cannot be installed leave the list.
    QList<TLxSetupLanguageItem*> kept;
    for (TLxSetupLanguageItem* item : FLanguages) {
        const bool locale = item->LocaleInstalled || IsCustomId(item->LangId);
        // An entry needs a title and a package file that exists. When list and item both name a
        // Trans file, that must exist too, the same condition by which KesSetupSignatureFile picks
        // it.
        bool files = !OstTrim(item->File).isEmpty() && !OstTrim(item->Title).isEmpty() &&
                     QFileInfo(ResolvePath(item->File)).isFile();
        if (files && !OstTrim(FList.Trans).isEmpty() && !OstTrim(item->Trans).isEmpty())
            files = QFileInfo(ResolvePath(item->Trans)).isFile();
        if (locale && files)
            kept.append(item);
    }
    // The entries dropped here stay dropped until LoadLanguages runs again. The remaining ones may
    // have moved, so an older index no longer fits and is cleared.
    FLanguages = kept;
    SelectedIndex = -1;
    // A single entry is chosen even if it fails the usability test below.
    if (FLanguages.size() == 1) {
        SelectedIndex = 0;
        return;
    }
    if (FLanguages.isEmpty())
        return;
    // In SET mode each remaining entry may be chosen; otherwise it needs an installed locale and a
    // font. The installed language is preferred, then the user's own, and at last the first entry,
    // for which this test is not made.
    const auto candidate = [&](int Index) { return SetMode || IsUsable(Index); };
    QString installed;
    DWORD installedId = 0;
    if (OstRegReadString(HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("InstallLang"), installed))
        KesHexToLangId(installed, installedId);
    for (int i = 0; i < FLanguages.size(); ++i) {
        if (candidate(i) && installedId != 0 && FLanguages.at(i)->LangId == installedId)
            SelectedIndex = i;
    }
    if (SelectedIndex >= 0)
        return;
    const DWORD userKey = OstGetUserLanguageKey();
    for (int i = 0; i < FLanguages.size(); ++i) {
        if (candidate(i) && FLanguages.at(i)->LangId == userKey) {
            SelectedIndex = i;
            return;
        }
    }
    SelectedIndex = 0;
}

bool TLxSetupManager::SelectLanguageByCode(const QString& Code)
{
    const QString code = OstTrim(Code);
    if (code.isEmpty())
        return false;
    // The whole list is searched by culture code before any language code is compared. Thus
    // "pt-BR" finds its exact entry wherever it stands, while a bare "pt" falls to the second pass
    // and takes the first entry with that language code. Without a match SelectedIndex is left as
    // it was.
    for (const bool culture : {true, false}) {
        for (int i = 0; i < FLanguages.size(); ++i) {
            const QString own = culture ? FLanguages.at(i)->CultureCode : FLanguages.at(i)->LanguageCode;
            if (!own.isEmpty() && own.compare(code, Qt::CaseInsensitive) == 0) {
                SelectedIndex = i;
                return true;
            }
        }
    }
    return false;
}

void TLxSetupManager::SelectLanguageOption()
{
    if (!SelectLanguageByCode(OptionValue(QStringLiteral("LANG"))))
        SelectDefaultLanguage();
}

void TLxSetupManager::Message(int Number, UINT Flags)
{
    const TLxSetupLanguageItem* item = SelectedLanguage();
    // Title and text come from the selected language, so nothing is shown before one is selected.
    if (!item || !Windows.Message)
        return;
    Windows.Message(item->GetMessage(Number), item->Title, Flags);
}

void TLxSetupManager::Wait(int Milliseconds)
{
    const TKesSetupWaits& waits = KesSetupWaits();
    const qint64 until = QDateTime::currentMSecsSinceEpoch() + waits.Scaled(Milliseconds);
    while (QDateTime::currentMSecsSinceEpoch() < until) {
        OstProcessMessages(10);
        // At least one millisecond, so that strongly shortened waits do not turn the loop into a
        // busy one.
        Sleep(DWORD(std::max(1, waits.Scaled(waits.StepMs) / 4)));
    }
}

void TLxSetupManager::WriteHandOver(const QString& Name, const QString& Value, bool Flush)
{
    OstRegWriteString(HKEY_LOCAL_MACHINE, KesSetupHandOverKey, Name, Value, Flush);
    Log(QStringLiteral("HKLM\\Folvane ViewerTMP\\") + Name + QLatin1Char('=') + Quoted(Value));
}

bool TLxSetupManager::ReadHandOver()
{
    // The file is removed first and written again only at the end, so a hand-over that fails
    // leaves none from an earlier run.
    KesDeleteInstallWorkFile(silentFileName);
    const auto read = [&](const char* Name) {
        QString value;
        OstRegReadString(HKEY_LOCAL_MACHINE, KesSetupHandOverKey, QLatin1String(Name), value);
        Log(QStringLiteral("HKLM\\Folvane ViewerTMP\\") + QLatin1String(Name) + QLatin1Char('=') + Quoted(value));
        return OstTrim(value);
    };
    const QString language = read("Language");
    // An unknown code keeps the choice the constructor made; the default is sought only when there
    // is none.
    if (!SelectLanguageByCode(language) && SelectedIndex < 0)
        SelectDefaultLanguage();
    InstallPath = read("InstallPath");
    ContentsPath = read("ContentsPath");
    int timeout = 0;
    OstRegReadInteger(HKEY_LOCAL_MACHINE, KesSetupHandOverKey, QStringLiteral("DatSrvTimeout"), timeout);
    Log(QStringLiteral("HKLM\\Folvane ViewerTMP\\DatSrvTimeout=%1").arg(timeout));
    // Zero, a negative or a missing value gives the default of 570 seconds.
    DatSrvTimeoutSeconds = timeout > 0 ? timeout : defaultDatSrvTimeout;
    if (InstallPath.isEmpty()) {
        ExitCode = KesSetupExitNoHandOver;
        Log(QStringLiteral("EngTool Setup Error ExitCode=%1").arg(ExitCode));
        return false;
    }
    InstallPath = OstIncludeTrailingBackslash(InstallPath);
    // Without a folder of its own the contents are expected in the installation folder. Both paths
    // end in a separator from here on.
    ContentsPath = OstIncludeTrailingBackslash(ContentsPath.isEmpty() ? InstallPath : ContentsPath);
    KesWriteInstallWorkFile(silentFileName, InstallPath + suiteName);
    return true;
}

int TLxSetupManager::Execute()
{
    KesForceDataFolder(KesGetDataRootFolder(), true, 0);
    KesSetSetupFolderAccess();
    if (SetMode && !ReadHandOver())
        return ExitCode;
    RestartNeeded = false;
    KesDeleteInstallLangFile();
    TLxSetupLanguageItem* item = SelectedLanguage();
    // An ordinary run goes on only after the user has started it. If it was not started and
    // languages are present, the exit code stays unchanged and nothing is shown; with no languages
    // the built-in text appears. A SET run without a language ends silently with the code.
    if (!item || (!SetMode && !StartedByUser)) {
        if (StartedByUser || SetMode) {
            ExitCode = KesSetupExitNoLanguage;
        } else if (FLanguages.isEmpty()) {
            ExitCode = KesSetupExitNoLanguage;
            if (Windows.Message)
                Windows.Message(KesGetNoLanguageText(OstGetUserLanguageKey()), QStringLiteral("Folvane Setup"),
                                MB_ICONERROR | MB_TOPMOST);
        }
        return ExitCode;
    }
    const QString package = ResolvePath(item->File);
    if (!OstFileExists(package, 0)) {
        ExitCode = KesSetupExitNoPackage;
        // In SET mode the exit code alone reports the failure; no window is opened.
        if (!SetMode)
            Message(100, MB_ICONERROR | MB_TOPMOST);
        return ExitCode;
    }
    // Read before either path runs, because RunEngTool compares it with the installed version.
    NewVersion = KesGetPackageVersion(package);
    Log(QStringLiteral("NewInstallVersion=") + Quoted(NewVersion));
    if (SetMode)
        RunEngTool(item, package);
    else
        RunNormal(item, package);
    return ExitCode;
}

TKesPackageInstall TLxSetupManager::InstallPackage(TLxSetupLanguageItem* Item, bool Silent, DWORD& ToolExitCode)
{
    ToolExitCode = 0;
    const QString langId = KesLangIdToHex(Item->LangId, true);
    // The superuser runs the step in this process and gets the outcome as its return value. The
    // tool's exit code comes only in the RESULT line, so the lines are taken apart here just as
    // ReadAnswer does with a file.
    if (Superuser) {
        const int code = KesRunSetupInstallStep(ProgramPath, langId, Silent, [&](const QString& Line) {
            const QString kind = Line.section(QLatin1Char(' '), 0, 0);
            if (kind == QLatin1String("LOG"))
                Log(Line.section(QLatin1Char(' '), 1));
            else if (kind == QLatin1String("RESULT"))
                ToolExitCode = Line.section(QLatin1Char(' '), 2, 2).toUInt();
        });
        return code == 0 ? kpiRan : TKesPackageInstall(code);
    }
    // Once through the elevation command: the superuser's step of this program.
    const QString answerFile = AnswerFileName(QStringLiteral("install"));
    QString parameters = OstQuoteCommandArgument(QStringLiteral("-INSTALL:") + langId);
    if (Silent)
        parameters += QStringLiteral(" -SILENT");
    DWORD stepCode = 0;
    int shell = 0;
    const bool started =
        OstExecuteProgram(ProgramPath, parameters, 5, &stepCode, &shell, nullptr, 0, 2, false, answerFile);
    // Read and deleted before the start is judged, so a failed start leaves no answer file behind
    // and lines already written still reach the log.
    const StepAnswer answer = ReadAnswer(answerFile);
    OstDeleteFile(answerFile, 0);
    for (const QString& line : answer.logs)
        Log(line);
    // A start that succeeded is not enough: without a RESULT line nothing is known to have been
    // installed, and ToolExitCode stays 0.
    if (!started || answer.what.isEmpty())
        return kpiNotStarted;
    ToolExitCode = answer.code;
    return PackageResult(answer.what);
}

void TLxSetupManager::RunNormal(TLxSetupLanguageItem* Item, const QString& Package)
{
    Log(QStringLiteral("NormalMode"));
    KesDeleteInstallWorkFile(silentFileName);
    Log(QStringLiteral("Target InstallShiled File=") + Package);
    Log(QStringLiteral("Start Normal InstallShiled Setup=") + Package);
    DWORD toolCode = 0;
    const TKesPackageInstall result = InstallPackage(Item, false, toolCode);
    if (result == kpiRan) {
        // The tool's exit code is only logged on this path; ExitCode keeps its value, unlike in
        // RunEngTool.
        Log(QStringLiteral("InstallShield Setup Success. ExitCode=%1").arg(toolCode));
        Log(QStringLiteral("Delete Install Language."));
        Succeeded = true;
        return;
    }
    Log(QStringLiteral("InstallShield Setup Error."));
    ExitCode = KesSetupExitNotExecuted;
    Message(103, MB_ICONERROR | MB_TOPMOST);
}

void TLxSetupManager::RunEngTool(TLxSetupLanguageItem* Item, const QString& Package)
{
    Session->CloseViewers();
    Wait(100);
    const bool installed = !InstalledVersion.isEmpty();
    bool updateWanted = KesSetupVersionNumber(InstalledVersion) < KesSetupVersionNumber(NewVersion);
    bool running = false;
    HWND service = Session->DataServerWindow(running);
    if (running)
        Log(QStringLiteral("Executed Data Share Service. - Handle=0x") + Hex8(quint64(service)));
    else
        updateWanted = true;
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + qint64(DatSrvTimeoutSeconds) * 1000;
    // Waits for the data service to end, with three ways out. No newer version: only the manuals
    // are added. Deadline reached: the same, with the timeout code. Service gone: the installation
    // below begins.
    while (running) {
        if (!updateWanted) {
            Log(QStringLiteral("No Install. - Documents Includes."));
            Succeeded = true;
            ExitCode = 0;
            FinishEngTool(false);
            return;
        }
        if (QDateTime::currentMSecsSinceEpoch() >= deadline) {
            Log(QStringLiteral("Timeout No Install. - Documents Includes."));
            Succeeded = true;
            ExitCode = KesSetupExitServiceTimeout;
            // The timeout code is not 0, and FinishEngTool would skip the manuals for it unless
            // forced.
            FinishEngTool(true);
            return;
        }
        if (Windows.ShowProgress)
            Windows.ShowProgress(2);
        Wait(2000);
        // Repeated in each round, since a viewer may have been opened during the wait.
        Session->CloseViewers();
        service = Session->DataServerWindow(running);
    }
    const bool shown = Windows.ShowProgress && Windows.ShowProgress(0);
    Log(shown ? QStringLiteral("ShowProgressDialog - Success") : QStringLiteral("ShowProgressDialog - Error"));
    const BYTE order = KesCompareVersionText(NewVersion, InstalledVersion);
    // With nothing installed the package runs whatever the comparison says. An order other than
    // these two counts as complete, and the package is not run.
    if (!installed || order == 3 || order == 4) {
        Log(QStringLiteral("Stop Servers"));
        Session->StopServers();
        OstClearBrowserCodePageCache(false, false);
        OstSetBrowserDefaultCodePage(0, false, false);
        Log(QStringLiteral("Target InstallShiled File=") + Package);
        // Decides only the wording of the log line; InstallPackage goes by Superuser alone. The
        // costly probe is skipped for ordinary users.
        const bool admin = Superuser && KesHasAdminRights();
        Log((admin ? QStringLiteral("Start EngTool InstallShiled Setup (Admin)=")
                   : QStringLiteral("Start EngTool InstallShiled Setup (User)=")) +
            Package);
        DWORD toolCode = 0;
        const TKesPackageInstall result = InstallPackage(Item, true, toolCode);
        if (result == kpiRan) {
            Succeeded = true;
            // The package tool's code becomes the setup's own. A run that ended with a code other
            // than 0 thus counts as succeeded here, yet FinishEngTool adds no manuals after it.
            ExitCode = int(toolCode);
            Log(QStringLiteral("InstallShield Setup Success ExitCode=%1").arg(toolCode));
            RestartNeeded = toolCode == DWORD(KesSetupExitReboot);
        } else {
            Log(QStringLiteral("InstallShield Setup Error ExitCode=%1").arg(int(result)));
            // ExitCode is not set here: FinishEngTool turns a 0 into the not-executed code when
            // Succeeded is false.
            KesDeleteInstallLangFile();
        }
    } else {
        Succeeded = true;
        ExitCode = 0;
        Log(QStringLiteral("Installation complete."));
    }
    FinishEngTool(false);
    // Comes after FinishEngTool, so the progress stays up while the manuals are added.
    if (Windows.HideProgress)
        Windows.HideProgress();
}

void TLxSetupManager::FinishEngTool(bool ForceInclude)
{
    KesDeleteInstallWorkFile(silentFileName);
    // Clears the key under HKEY_CURRENT_USER only; the values under HKEY_LOCAL_MACHINE remain for
    // WriteHandOverResult to update.
    OstRegDeleteKey(HKEY_CURRENT_USER, KesSetupHandOverKey);
    if (!Succeeded && ExitCode == 0) {
        ExitCode = KesSetupExitNotExecuted;
        Log(QStringLiteral("ExitCode=FOLSETUP_ERROR_EXECUTED"));
    }
    Wait(1000);
    if (Succeeded && (ForceInclude || ExitCode == 0))
        Session->IncludeManuals(ContentsPath, [this](const QString& Text) { Log(Text); });
}

void TLxSetupManager::WriteHandOverResult()
{
    if (!SetMode)
        return;
    // On success Error keeps the "0" from the constructor. A timeout counts as succeeded but has a
    // code, so it is written as well.
    if (!Succeeded || ExitCode != 0)
        WriteHandOver(QStringLiteral("Error"), QString::number(ExitCode), false);
    if (RestartNeeded)
        WriteHandOver(QStringLiteral("Reboot"), QStringLiteral("1"), false);
    // Must stay last: the constructor set it to 1, and going back to 0 tells a reader that Error
    // and Reboot are final.
    WriteHandOver(QStringLiteral("Install"), QStringLiteral("0"), true);
}

// ---- The steps ----

int KesRunSetupInstallStep(const QString& Program, const QString& LangIdText, bool Silent,
                           const std::function<void(const QString&)>& Say)
{
    const auto log = [&](const QString& Text) { Say(QStringLiteral("LOG ") + Text); };
    const auto result = [&](const char* What, DWORD Code) {
        Say(QStringLiteral("RESULT ") + QLatin1String(What) + QLatin1Char(' ') + QString::number(Code));
    };
    // One setup at a time, seen by every user; the superuser's own setup holds it already.
    const bool ownMutex = !KesHoldsSetupMutex();
    // Remembers whether the mutex is taken here. A setup of the superuser that already holds it
    // would otherwise find its own mutex and report itself busy.
    if (ownMutex) {
        if (KesIsMutexRunning(KesSetupMutexName)) {
            log(QStringLiteral("ExitCode=1618"));
            result("BUSY", 0);
            return int(kpiNotStarted);
        }
        KesCreateSetupMutex();
    }
    TLxSetupLanguageCollection list;
    // The caller passes only a language id; package and signature paths are looked up anew in the
    // list beside the program.
    list.LoadFromFile(KesSetupListFile(Program), QStringLiteral("language"));
    TLxSetupLanguageItem* item = list.FindLanguage(LangIdText);
    // Stands when the language is not in the list, so the caller gets an outcome for that case
    // too.
    TKesPackageInstall outcome = kpiMissing;
    DWORD exitCode = 0;
    if (!item) {
        log(QStringLiteral("No Language=") + LangIdText);
    } else if (!KesIsSetupProgramAccepted(list)) {
        // The package is installed by the system's tool only.
        log(QStringLiteral("Refused=") + list.ExeFile);
        outcome = kpiNotStarted;
    } else {
        const QString folder = OstExtractFileDir(Program);
        const QString package = QDir::isAbsolutePath(OstTrim(item->File))
                                    ? OstTrim(item->File)
                                    : OstIncludeTrailingBackslash(folder) + OstTrim(item->File);
        const QString language = KesLangIdToHex(item->LangId, true);
        QString languageFile;
        // A failed write is logged but does not stop the installation.
        const bool written = KesWriteInstallLangFile(language, languageFile);
        log(QStringLiteral("%1 %2. LanguageFile(%3) Language=%4")
                .arg(Silent ? QStringLiteral("SilentInstall") : QStringLiteral("NormalInstall"),
                     written ? QStringLiteral("Success") : QStringLiteral("Error"), languageFile, language));
        // The keyring beside the setup program.
        const QString keyring = OstIncludeTrailingBackslash(folder) + KesSetupKeyringName;
        outcome = KesInstallSetupPackage(package, KesSetupSignatureFile(list, *item, folder), keyring, log, exitCode,
                                         nullptr);
        // After a silent run that was carried out the language file stays; Execute deletes it at
        // the start of the next setup.
        if (!Silent || outcome != kpiRan)
            KesDeleteInstallLangFile();
    }
    // A mutex that the caller held before is left to the caller.
    if (ownMutex)
        KesReleaseSetupMutex();
    // Sent on each path through here, as the last line; InstallPackage depends on it to know that
    // the step reached its end.
    result(PackageResultName(outcome), exitCode);
    return int(outcome);
}

int KesRunSetupSessionStep(const QString& What, const std::function<void(const QString&)>& Say)
{
    // This step already runs as the session's user, so it acts directly; a session that starts
    // steps would start this one again.
    UserSession session;
    if (What == QLatin1String("close")) {
        session.CloseViewers();
    } else if (What == QLatin1String("state")) {
        bool running = false;
        const HWND window = session.DataServerWindow(running);
        // Both lines are sent for each "state" request, so IsViewerOpen and DataServerWindow can
        // share it and each picks out its own.
        Say(QStringLiteral("LOG VIEWER %1").arg(session.IsViewerOpen() ? 1 : 0));
        Say(QStringLiteral("LOG SERVICE %1 %2").arg(running ? 1 : 0).arg(Hex8(quint64(window))));
    } else if (What == QLatin1String("stop")) {
        session.StopServers();
    } else if (What.startsWith(QLatin1String("include:"))) {
        // Skips the eight characters of "include:"; the rest is the folder, spaces and colons
        // included.
        session.IncludeManuals(What.mid(8), [&](const QString& Text) { Say(QStringLiteral("LOG ") + Text); });
    } else {
        // An unknown request ends without a RESULT line and with 1.
        return 1;
    }
    Say(QStringLiteral("RESULT DONE 0"));
    return 0;
}
