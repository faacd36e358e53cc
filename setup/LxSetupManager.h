#pragma once

// The language setup "setup": the language list beside the program ("setup.dat"), the
// choice of a language, the installation of the package in it and the outcome as the
// exit code; in the silent mode of an engineering tool's installer ("-SET") also the hand-
// over values of the machine's settings and the inclusion of the tool's manuals.
//
// The package is installed by the superuser. A setup of the desktop user starts itself
// once through the elevation command for that step ("-INSTALL:<language id>", no window),
// whose lines on standard output come back as the exchange file of the user's side:
//
//   LOG <text>             a line for the install log
//   RESULT <what> <code>   RAN (with the package tool's exit code), MISSING, UNSIGNED,
//                          NOTSTARTED or BUSY (another setup holds the setup mutex)
//
// The superuser's setup opens no window; what must be done as the desktop user (closing
// the viewers and servers, looking for the data-share service, including the manuals and
// starting the service) is a step of its own started as the session's user
// ("-SESSION:<what>"), which answers by its exit code and its lines in the same way.

#include "kesLxSetupPackage.h"

#include "LxSetupLanguageCollection.h"

#include "WinTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

constexpr int KesSetupExitNoLanguage = 1;
constexpr int KesSetupExitNoPackage = 2;
constexpr int KesSetupExitNoHandOver = 3;
constexpr int KesSetupExitNotExecuted = 4;
constexpr int KesSetupExitServiceTimeout = 6;
constexpr int KesSetupExitRunning = 1618;
constexpr int KesSetupExitReboot = 3010;

inline const QString KesSetupHandOverKey = QStringLiteral("Software\\HARVENKO\\Folvane ViewerTMP");

// The language list of Program: its name with ".dat" ("setup.dat").
QString KesSetupListFile(const QString& Program);
// The first non-empty line, trimmed, of "<Folder>lxversion.dat"; empty without one.
void KesReadVersionFile(const QString& Folder, QString& Line);
// The installed suite's version: "DisplayVersion" of the machine's uninstall entry of
// the suite, else the version of its Debian package ("dpkg-query"); empty when none.
void KesFindUninstallVersion(QString& Version);
// Whether the process can write the machine's settings and the common data folder (a
// value and a file written, read back and removed).
bool KesHasAdminRights();
// Appends "1;<Folder>/" (CR LF) to the list of folders whose manuals the data-share
// service includes, through a work copy that replaces the list; False when the list
// could not be replaced (it is then as before).
bool KesAddIncludeDocsFolder(const QString& Folder);
// Hands the start command "SETUP" to the installed data-share service: a running one is
// woken, else it is started. Whether it runs or was started.
bool KesStartDataServerForSetup();
// "major x 10,000,000 + minor x 10,000 + release" of a version text "a.b.c[.d]".
qint64 KesSetupVersionNumber(const QString& Version);
// The message for an empty language list in the language of the user's language key.
QString KesGetNoLanguageText(win::DWORD LanguageKey);

// What the setup does as the desktop user. The user's own setup does it itself; the
// superuser's has it done by its session step.
class TLxSetupSession {
public:
    virtual ~TLxSetupSession() = default;
    // Closes every viewer (quickly, then by closing its window).
    virtual void CloseViewers() = 0;
    virtual bool IsViewerOpen() = 0;
    // The data-share service's window, 0 without one; Running tells whether its mutex or
    // window is there.
    virtual win::HWND DataServerWindow(bool& Running) = 0;
    // Stops the local web server, the database server and the data-share service.
    virtual void StopServers() = 0;
    // Adds ContentsPath to the list of manuals to include and starts the data-share
    // service with "SETUP" (after the equal-version wait, only when its database folder
    // exists); every step goes to Log.
    virtual void IncludeManuals(const QString& ContentsPath, const std::function<void(const QString&)>& Log) = 0;
};
std::unique_ptr<TLxSetupSession> KesNewUserSetupSession();
// For the superuser: the session step of Program, else (no session user) the user's own.
std::unique_ptr<TLxSetupSession> KesNewSessionUserSetupSession(const QString& Program);

// What the windows of the setup do for it.
struct TLxSetupWindows {
    // A message box; its answer.
    std::function<int(const QString& Text, const QString& Caption, win::UINT Flags)> Message;
    // The silent setup's progress window in a kind (0 the setup, 1 the manuals, 2
    // waiting for the data-share service): whether it is on the screen. Unset where the
    // process shows no window.
    std::function<bool(int Kind)> ShowProgress;
    std::function<void()> HideProgress;
};

class TLxSetupManager {
public:
    // Arguments: the program path first, then its arguments.
    explicit TLxSetupManager(const QStringList& Arguments);
    ~TLxSetupManager();
    TLxSetupManager(const TLxSetupManager&) = delete;
    TLxSetupManager& operator=(const TLxSetupManager&) = delete;

    // "[setup.exe]" + Text to the install log.
    void Log(const QString& Text);

    // The language list, of the kept entries only.
    int LanguageCount() const { return int(FLanguages.size()); }
    TLxSetupLanguageItem* Language(int Index) const;
    TLxSetupLanguageItem* SelectedLanguage() const { return Language(SelectedIndex); }
    const TLxSetupLanguageCollection& List() const { return FList; }
    // Selectable: its locale is installed and a font of it is.
    bool IsUsable(int Index) const;
    // A path of the list resolved against this program's folder.
    QString ResolvePath(const QString& Path) const;
    // The entry's font (its lists, else the desktop's default font).
    QString FontName(int Index) const;

    // Removes the entries that cannot be installed and preselects one.
    void SelectDefaultLanguage();
    // The entry whose culture code, else language code, is Code; False (the selection
    // unchanged) when none.
    bool SelectLanguageByCode(const QString& Code);
    // "LANG:", else the default choice.
    void SelectLanguageOption();

    // The setup itself; its exit code (also in ExitCode).
    int Execute();
    // In the silent mode: the outcome into the hand-over values.
    void WriteHandOverResult();

    bool HasOption(const QString& Name) const;
    QString OptionValue(const QString& Name) const;

    int SelectedIndex = -1;
    QString InstalledVersion;
    QString NewVersion;
    QString InstallPath;
    QString ContentsPath;
    int DatSrvTimeoutSeconds = 570;
    bool SetMode = false;
    bool FovProgress = false;
    bool StartedByUser = false;
    bool Succeeded = false;
    bool RestartNeeded = false;
    int ExitCode = 0;
    // Whether this process is the superuser; one that is not has the package installed
    // by its elevated step.
    bool Superuser = false;
    QString ProgramPath;

    TLxSetupWindows Windows;
    std::unique_ptr<TLxSetupSession> Session;

private:
    void LoadLanguages();
    void LogSystem();
    bool ReadHandOver();
    void RunNormal(TLxSetupLanguageItem* Item, const QString& Package);
    void RunEngTool(TLxSetupLanguageItem* Item, const QString& Package);
    void FinishEngTool(bool ForceInclude);
    // The package installed, here or by the elevated step; the package tool's exit code.
    TKesPackageInstall InstallPackage(TLxSetupLanguageItem* Item, bool Silent, win::DWORD& ToolExitCode);
    void Message(int Number, win::UINT Flags);
    void Wait(int Milliseconds);
    void WriteHandOver(const QString& Name, const QString& Value, bool Flush);

    QStringList FArguments;
    TLxSetupLanguageCollection FList;
    QList<TLxSetupLanguageItem*> FLanguages;
};

// The superuser's step "-INSTALL:<language id>" of Program's language list; Say receives
// each line. Its exit code.
int KesRunSetupInstallStep(const QString& Program, const QString& LangIdText, bool Silent,
                           const std::function<void(const QString&)>& Say);
// The desktop user's step "-SESSION:<what>" (close, state, stop, include:<folder>).
int KesRunSetupSessionStep(const QString& What, const std::function<void(const QString&)>& Say);
// The signature of an entry's package: its transform's file ("trans"), else the package
// with ".sig".
QString KesSetupSignatureFile(const TLxSetupLanguageCollection& List, const TLxSetupLanguageItem& Item,
                              const QString& ProgramFolder);
