#pragma once

// The viewer's main window "TKesLXReader000": its class name is the window class by which
// every program of the suite finds a running viewer. It builds its component tree, runs
// the start checks while it is created, lays itself out at its first show, and saves its
// size and pane state when it closes.
//
// The places of the tab strips, the reading toolbar, the navigation pane with the search
// page and the side buttons are panels of their own until those controls come.

#include "LxMonitor.h"
#include "LxReadManager.h"
#include "LxReaderControl.h"
#include "kesLxEnabled.h"

#include "KesCommandOption.h"
#include "OstWinUtl.h"
#include "kesLxLanguageMgr.h"

#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclStdCtrls.h"

#include "WinTime.h"
#include "WinTypes.h"

#include <functional>
#include <memory>

class TLxReadClientFrame;

class TKesLXReader000 : public vcl::TForm {
public:
    explicit TKesLXReader000(vcl::TComponent* AOwner);
    ~TKesLXReader000() override;

    void WndProc(vcl::TMessage& Message) override;

    // The start checks; each failure is shown, told to the -H caller and ends the check.
    bool CheckStartData(bool LanguageLoaded);
    bool CheckProgramFiles();
    void ShowStartMessage(const QString& Text, win::UINT Icon);
    // An exception that reached the application: its class and message go to the log.
    void ApplicationException(vcl::TObject* Sender, const QString& Message);
    void LayoutChanged();
    void ArrangeSideButtons();
    void PrepareFirstShow();
    // Where a window of that size starts in Area, centred and then moved one caption
    // height right and down for each of Others viewer windows, back to 0, 0 whenever it
    // would leave Area.
    static vcl::TPoint CascadeOrigin(const TOstBounds& Area, int Width, int Height, int Caption, int Others);

    bool GetStartChecked() const { return FStartChecked; }
    TLxReaderControl* GetReaderControl() const { return FReaderControl.get(); }
    TLxEnabledCtrlPanel* GetEnabledPanel() const { return pnlENABLED; }
    TKesCommandOption* GetCommandOption() const { return FCmdOption.get(); }
    TLxReadManager* GetReadManager() const { return FReadManager.get(); }
    bool GetBootDone() const { return FBootDone; }
    bool GetHasStartResult() const { return FHasStartResult; }

    // The engineering start actions. -T: the model types of the list are chosen and the
    // first manual of each is opened; -C: the conditional search runs.
    void OpenCommandTypes();
    void RunCommandSearch();

    // Where the start actions meet the navigation trees, the manual tabs and the search
    // page, which are not part of this window yet:
    // - OpenTypeInTab chooses the model type of that name in the type trees and opens the
    //   first manual of the type in a manual tab; True when it found the type;
    // - TickCommandTypes ticks the named types in the type and document trees for a
    //   search; True when one of them was ticked or has manuals;
    // - RunConditionSearch runs the search of the -C conditions on the search page and
    //   gives the number of hits.
    // Unset, no type is found and a search finds nothing.
    std::function<bool(const QString& TypeName)> OpenTypeInTab;
    std::function<bool(const QStringList& TypeNames)> TickCommandTypes;
    std::function<int(const TKesCommandOption& Options)> RunConditionSearch;

    // The components.
    TLxEnabledCtrlPanel* pnlENABLED = nullptr;
    vcl::TPanel* pnlLEFT = nullptr;
    vcl::TPanel* pnlRIGHT = nullptr;
    vcl::TPanel* barTABS = nullptr;
    vcl::TPanel* barTOOLBAR = nullptr;
    vcl::TPanel* vewCLIENT = nullptr;
    vcl::TPanel* barSTATUS = nullptr;
    vcl::TPanel* pnlSTATUS = nullptr;
    vcl::TPanel* pnlPROGRESS = nullptr;
    vcl::TLabel* lblSTATUS = nullptr;
    vcl::TLabel* lblHINT = nullptr;
    vcl::TLabel* lblPROGRESS = nullptr;
    vcl::TProgressBar* barPROGRESS = nullptr;
    TLxMonitor* monCTRLS = nullptr;
    // The navigation pane, in the place of the navigation pane and the search page.
    TLxReadClientFrame* frmCLIENT = nullptr;

private:
    // The navigation pane takes the read manager (with the window's language) once the
    // start checks passed, and fills its trees at the first show.
    void AttachNavigationPane();
    void LoadNavigationPane();
    void BuildComponents();
    void FormCreate(vcl::TObject* Sender);
    void FormShow(vcl::TObject* Sender);
    void FormCloseQuery(vcl::TObject* Sender, bool& CanClose);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    void FormDestroy(vcl::TObject* Sender);
    void ctlENABLEDChange(vcl::TObject* Sender, bool ANewEnabled);
    void barSTATUSResize(vcl::TObject* Sender);
    void PlaceWindow();
    // The deferred start-up: wParam 0 the first show, 1 handed-over options.
    win::LRESULT ShowAfter(win::WPARAM Kind);
    win::LRESULT HandleCommandOption(win::WPARAM WParam, win::LPARAM LParam);
    win::LRESULT QueryWaitCheckStatus(win::WPARAM WParam, win::LPARAM LParam);
    void HandleShowWindow(win::WPARAM WParam, win::LPARAM LParam);
    void ApplyPaneRows();
    bool EngToolMode() const;

    std::unique_ptr<TKesCommandOption> FCmdOption;
    // The language of the window, until the read manager carries it.
    std::unique_ptr<TLxLanguageExeManager> FLanguage;
    std::unique_ptr<TLxReaderControl> FReaderControl;
    std::unique_ptr<TLxReadManager> FReadManager;
    // The engineering mode of the window, fixed by the command line it was started with.
    bool FEngMode = false;
    bool FBootDone = false;
    bool FCommandRunning = false;
    bool FCommandPending = false;
    bool FGuideShowing = false;
    bool FOpeningTab = false;
    bool FHasStartResult = false;
    win::HWND FTextViewerWindow = 0;
    bool FStartChecked = false;
    bool FClosing = false;
    bool FDestroying = false;
    bool FQuickClose = false;
    bool FRebootFound = false;
    bool FLanguageLoaded = false;
    bool FFirstShowPending = true;
    bool FTimerBusy = false;
    bool FUpdatePending = false;
    bool FDestroyed = false;
    win::DWORD FPendingReloads = 0;
    win::TDateTime FNextServiceCheck = 0;
    win::TDateTime FNextHintCheck = 0;
    win::TDateTime FNextReloadCheck = 0;
    win::TDateTime FUpdateTime = 0;
    int FTabTextWidth = 0;
    win::UINT FMsgShowAfter = 0;
};
