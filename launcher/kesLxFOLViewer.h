#pragma once

// The launcher "FolvaneViewer": it checks that the suite can run, keeps one copy of
// itself, hands the command line to a running viewer of the same language or starts the
// viewer lxreader, waits until the viewer has started, and then makes sure that the
// database server and the content web server run. Its hidden window of class
// "TKesFOLViewer000" is never shown.

#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <memory>

class TKesCommandOption;
class TLxLanguageManager;

// Result codes sent with "WM_FOLVIEWER_RESULT" to the -H window.
constexpr int kesFovResultAlreadyRunning = 100;
constexpr int kesFovResultRegisterFailed = 2;
constexpr int kesFovResultModulesMissing = 6;
constexpr int kesFovResultReaderFailed = 8;
constexpr int kesFovResultServerFailed = 7;

// The launcher's timing: the boot broadcast's interval and limit, the wait while the
// viewer still starts, and the longest a started viewer may take to answer.
struct TKesFOLViewerTimes {
    int BootPollMs = 50;
    int BootWaitMs = 10000;
    int StartingPollMs = 100;
    int AnswerWaitMs = 5000;
};

// "AppMain" of HKCU and HKLM "Software\HARVENKO\Folvane Viewer": written unless it
// already names Path. KesRegisterAppMain: True when the machine's value is right or could
// be written, otherwise the result for the user's.
bool KesRegisterUserAppMain(const QString& Path);
bool KesRegisterAppMain(const QString& Path);

class TKesFOLViewer000 {
public:
    TKesFOLViewer000(TKesCommandOption& Options, const TKesFOLViewerTimes& Times = TKesFOLViewerTimes());
    ~TKesFOLViewer000();
    TKesFOLViewer000(const TKesFOLViewer000&) = delete;
    TKesFOLViewer000& operator=(const TKesFOLViewer000&) = delete;

    // False when the window cannot be made.
    bool FormCreate();
    void FormDestroy();
    win::HWND Handle() const { return FHandle; }

    bool CheckInstallPath();
    bool CheckModules();
    void StartSuite();
    // Attempted: whether a viewer was looked for or started.
    bool StartViewer(bool& Attempted);
    void ShowMessageText(const QString& Key, win::UINT Icon);

private:
    win::LRESULT WndProc(win::UINT Msg, win::WPARAM WParam, win::LPARAM LParam);
    void ShowAfter();
    bool IsEngineeringStart() const;
    bool LaunchViewer(const QString& Program);
    void WaitForViewerBoot(win::DWORD ProcessId);
    void WaitWhileViewerStarts();
    // The language of the command line or of the user's setting, for texts and for asking
    // a running viewer.
    TLxLanguageManager& Languages();

    TKesCommandOption& FOptions;
    TKesFOLViewerTimes FTimes;
    std::unique_ptr<TLxLanguageManager> FLanguages;
    win::HWND FHandle = 0;
    win::UINT FShowAfterMessage = 0;
    win::UINT FBootWaitMessage = 0;
    win::HWND FViewerWindow = 0;
    bool FStarted = false;
    bool FOldData = false;
    bool FBlocked = false;
};

// The whole program; returns the exit code.
int KesRunFOLViewer(const TKesFOLViewerTimes& Times = TKesFOLViewerTimes());
