/*
 * Builds the viewer's main window and carries it from start-up to its end. The constructor makes
 * the controls, FormCreate loads the language, the read manager and the start checks, and FormShow
 * places the window and posts a message whose handling in ShowAfter fills the trees and carries
 * out the start options. Later requests from other windows arrive in WndProc, which hands them to
 * the matching handler; new command options go round through ShowAfter again. Flags such as
 * FFirstShowPending, FCommandRunning, FCommandPending and FClosing keep these paths from
 * overlapping, and FormClose and FormDestroy store the settings and free what was built.
 */
#include "MainUnit.h"

#include "LxEnumViewerWindow.h"
#include "LxReadDialogLibrary.h"
#include "kesLxReadClientFrame.h"
#include "kesLxReadSearchFrame.h"

#include "LxCategoryTypeInfo.h"
#include "LxDBIndexDatabseBase.h"

#include "kesLxBase.h"

#include "OstIOAccessRetryManager.h"
#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "OstSysUtl.h"
#include "OstWinUtl.h"
#include "kesLxComUnicodeMsg.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxLanguages.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"
#include "kesLxStartupCheck.h"

#include "VclGraphics.h"
#include "VclMessages.h"

#include "WinFiles.h"
#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinRoots.h"
#include "WinWindows.h"

#include <QStringList>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

namespace {

// FormCreate registers these names once. Windows gives one number to a name for the whole session,
// so programs that register the same text can talk to each other; a changed letter would cut that
// link.
const QStringList kRegisteredMessages = {
    QStringLiteral("WM_FOV_QUICKCLOSE"),        QStringLiteral("WM_SHOWAFTER"),
    QStringLiteral("WM_SHOWPDF_ACROBAT"),       QStringLiteral("WM_REQUESTCLOSE_ACROBAT"),
    QStringLiteral("WM_LXREADER_QUERYDIALOG"),  QStringLiteral("WM_LXREADER_SHOWWINDOW"),
    QStringLiteral("WM_LXREADER_COMMAND"),      QStringLiteral("WM_LXDBCONV_RESMESSAGE"),
    QStringLiteral("WM_LXSERVER_MESSAGE"),      QStringLiteral("WM_LXREADER_AIMAIUPDATE"),
    QStringLiteral("WM_LXDLFSRV_SERVICE"),      QStringLiteral("WM_LXTXTVEW_RESMESSAGE"),
    QStringLiteral("WM_LXUPDATE_QUERYUPDATE"),  QStringLiteral("WM_LXREADER_UPDATEMENU"),
    QStringLiteral("WM_QUERYWAIT_CHECKSTATUS"), QStringLiteral("WM_FOLVIEWER_QUERYBOOTWAIT"),
};

constexpr vcl::TColor kDarkGrey = vcl::RGB(51, 51, 51);
const QString kNoticeLine = QStringLiteral("Folvane Viewer - the library of your product manuals");

} // namespace

QString TKesLXReader000::NoticeLine() { return kNoticeLine; }

namespace {

// The owner frees the panel and the parent shows it. The alignment is set after the parent, since
// it is the parent's client area that the panel is laid out in.
vcl::TPanel* MakePanel(vcl::TComponent* Owner, vcl::TWinControl* Parent, const QString& Name, vcl::TAlign Align)
{
    auto* panel = new vcl::TPanel(Owner);
    panel->SetName(Name);
    panel->BevelOuter = vcl::bvNone;
    panel->BevelInner = vcl::bvNone;
    panel->ShowCaption = false;
    panel->SetParent(Parent);
    panel->SetAlign(Align);
    return panel;
}

// ShowAccelChar is off so that an ampersand in a status text or a title is drawn as it is instead
// of underlining the next letter.
vcl::TLabel* MakeLabel(vcl::TComponent* Owner, vcl::TWinControl* Parent, const QString& Name, vcl::TAlign Align)
{
    auto* label = new vcl::TLabel(Owner);
    label->SetName(Name);
    label->SetParent(Parent);
    label->SetAlign(Align);
    label->SetLayout(vcl::tlCenter);
    label->ShowAccelChar = false;
    return label;
}

// Has to run while an exception is being handled, otherwise there is no current exception and the
// answer is "unknown". The exception is thrown again locally because that is the way to reach its
// dynamic type; one that does not derive from std::exception also gives "unknown".
QString ExceptionClassName()
{
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return QStringLiteral("unknown");
    const std::type_info* type = nullptr;
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        type = &typeid(e);
    } catch (...) {
        return QStringLiteral("unknown");
    }
    // The demangled text is allocated with malloc, hence std::free below, which accepts null too.
    // When demangling fails, the raw type name is used. The type_info pointer stays valid after
    // the catch block because such objects live as long as the program.
    int status = 0;
    char* plain = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && plain ? plain : type->name());
    std::free(plain);
    return name;
}

// The number is kept in a static cache, so comparing messages in WndProc does not register the
// name again for each message.
win::UINT MsgFolViewerCmdOpt()
{
    static TKesMessageCache cache;
    return KesRegisterMessageOnce(cache, QStringLiteral("WM_FOLVIEWER_CMDOPT"));
}

win::UINT MsgLxReaderComplate()
{
    static TKesMessageCache cache;
    return KesRegisterMessageOnce(cache, QStringLiteral("WM_LXREADER_COMPLATE"));
}

} // namespace

// The controls and the tree bindings are made before the form's events are connected, so the
// handlers find them in place.
TKesLXReader000::TKesLXReader000(vcl::TComponent* AOwner)
    : vcl::TForm(AOwner)
{
    BuildComponents();
    BindNavigationTrees();
    OnCreate = [this](vcl::TObject* Sender) { FormCreate(Sender); };
    OnShow = [this](vcl::TObject* Sender) { FormShow(Sender); };
    OnCloseQuery = [this](vcl::TObject* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); };
    OnClose = [this](vcl::TObject* Sender, vcl::TCloseAction& Action) { FormClose(Sender, Action); };
}

TKesLXReader000::~TKesLXReader000()
{
    // The form's own destroy event comes after this part of the window is gone, so the
    // window's end runs here, while its handle still names it.
    FormDestroy(this);
}

// Makes the controls with the form as owner, from the outer panels inwards. Events are connected
// to lambdas that pass on to the methods of this window. The managers do not exist yet, so nothing
// here may use FReadManager, FLanguage or FCmdOption.
void TKesLXReader000::BuildComponents()
{
    SetClientWidth(700);
    SetClientHeight(500);
    SetColor(kDarkGrey);
    DoubleBuffered = true;
    KeyPreview = true;
    Position = vcl::poDefault;
    Font()->SetName(QStringLiteral("Tahoma"));
    Font()->SetHeight(-11);

    // Hosts the rest of the window's content, so switching this one panel off blocks the user's
    // input to all of it during the start; ShowAfter switches it on again.
    pnlENABLED = new TLxEnabledCtrlPanel(this);
    pnlENABLED->SetName(QStringLiteral("pnlENABLED"));
    pnlENABLED->SetParent(this);
    pnlENABLED->SetAlign(vcl::alClient);
    pnlENABLED->OnChange = [this](vcl::TObject* Sender, bool ANewEnabled) { ctlENABLEDChange(Sender, ANewEnabled); };

    // The side buttons' bar.
    pnlLEFT = MakePanel(this, pnlENABLED, QStringLiteral("pnlLEFT"), vcl::alLeft);
    pnlLEFT->SetWidth(36);
    pnlLEFT->SetColor(kDarkGrey);
    BuildSideButtons();
    pnlRIGHT = MakePanel(this, pnlENABLED, QStringLiteral("pnlRIGHT"), vcl::alClient);
    pnlRIGHT->SetColor(kDarkGrey);
    // The place of the two tab strips and their buttons.
    barTABS = new TOstGradationPanel(this);
    barTABS->SetName(QStringLiteral("barTABS"));
    barTABS->BevelOuter = vcl::bvNone;
    barTABS->BevelInner = vcl::bvNone;
    barTABS->ShowCaption = false;
    barTABS->SetParent(pnlRIGHT);
    barTABS->SetAlign(vcl::alTop);
    barTABS->SetHeight(25);
    barTABS->SetColor(vcl::RGB(72, 72, 72));
    barTABS->SetDrawDirect(mddVertical);
    barTABS->SetDrawStartColor(vcl::TColor(0x484848));
    barTABS->SetDrawEndColor(vcl::TColor(0x282828));
    barTABS->OnPaint = [this](vcl::TObject* Sender) { barTABSPaint(Sender); };
    // The reading toolbar.
    barTOOLBAR = new TLxReadToolbar(this);
    barTOOLBAR->SetName(QStringLiteral("barTOOLBAR"));
    barTOOLBAR->SetParent(pnlRIGHT);
    barTOOLBAR->SetAlign(vcl::alTop);
    // The tab bar stands above the toolbar.
    barTABS->SetTop(0);
    BuildManualTabs();
    barSTATUS = MakePanel(this, pnlRIGHT, QStringLiteral("barSTATUS"), vcl::alBottom);
    barSTATUS->SetHeight(24);
    barSTATUS->OnResize = [this](vcl::TObject* Sender) { barSTATUSResize(Sender); };
    // The place of the navigation pane and the search page.
    vewCLIENT = MakePanel(this, pnlRIGHT, QStringLiteral("vewCLIENT"), vcl::alClient);
    vewCLIENT->SetColor(vcl::RGB(40, 40, 40));

    // Without an alignment, this panel and pnlPROGRESS get their place from barSTATUSResize, which
    // lays both over the whole status bar. One of them is hidden at the beginning.
    pnlSTATUS = MakePanel(this, barSTATUS, QStringLiteral("pnlSTATUS"), vcl::alNone);
    pnlSTATUS->SetColor(vcl::RGB(56, 56, 56));
    pnlSTATUS->Padding()->SetLeft(8);
    pnlSTATUS->Padding()->SetRight(3);
    lblSTATUS = MakeLabel(this, pnlSTATUS, QStringLiteral("lblSTATUS"), vcl::alClient);
    // Takes the same place as lblSTATUS, so the two are meant to be shown in turn; the hint starts
    // hidden.
    lblHINT = MakeLabel(this, pnlSTATUS, QStringLiteral("lblHINT"), vcl::alClient);
    lblHINT->SetVisible(false);
    pnlPROGRESS = MakePanel(this, barSTATUS, QStringLiteral("pnlPROGRESS"), vcl::alNone);
    pnlPROGRESS->SetColor(vcl::RGB(56, 56, 56));
    pnlPROGRESS->Padding()->SetLeft(8);
    pnlPROGRESS->Padding()->SetRight(8);
    pnlPROGRESS->SetVisible(false);
    lblPROGRESS = MakeLabel(this, pnlPROGRESS, QStringLiteral("lblPROGRESS"), vcl::alLeft);
    lblPROGRESS->SetAlignment(vcl::taRightJustify);
    barPROGRESS = new vcl::TProgressBar(this);
    barPROGRESS->SetName(QStringLiteral("barPROGRESS"));
    barPROGRESS->SetParent(pnlPROGRESS);
    barPROGRESS->SetAlign(vcl::alClient);

    frmCLIENT = new TLxReadClientFrame(this);
    frmCLIENT->SetName(QStringLiteral("frmCLIENT"));
    frmCLIENT->SetParent(vewCLIENT);
    frmCLIENT->SetAlign(vcl::alClient);
    // What the pane and the toolbar report, the window carries out.
    frmCLIENT->OnItemClick = [this](vcl::TObject* Sender, TLxTreeViewTypeKind Kind, TLxCustomTreeItem* Item,
                                    vcl::TObject* Frame, TLxTreeItemSourceAction Source, bool NewTab) {
        ClientItemClick(Sender, Kind, Item, Frame, Source, NewTab);
    };
    frmCLIENT->OnMenuClick = [this](vcl::TObject* Sender, TLxReadClientMenus Kind, TLxTreeNode* Node, bool NewTab) {
        ClientMenuClick(Sender, Kind, Node, NewTab);
    };
    frmCLIENT->OnMainAction = [this](vcl::TObject* Sender, TLxMainActionMode Mode, const QString& NaviId,
                                     const QString& Param, std::uint32_t LangId) {
        vewCLIENTMainAction(Sender, Mode, NaviId, Param, LangId);
    };
    frmCLIENT->OnProductTypePopupClick = [this](vcl::TObject* Sender, TLxDocumentTreeItem* Item, int ManualId) {
        vewCLIENTProductTypePopupClick(Sender, Item, ManualId);
    };
    frmCLIENT->OnToolbarUpdate = [this](vcl::TObject* Sender) { vewCLIENTToolbarUpdate(Sender); };
    barTOOLBAR->OnClick = [this](vcl::TObject* Sender, TOstGraphicButton* Button, TLxReadToolbatButtons Kind) {
        ButtonToolbarClick(Sender, Button, Kind);
    };
    barTOOLBAR->OnBreadcrumb = [this](vcl::TObject* Sender, const QString& NaviId) {
        barTOOLBARBreadcrumb(Sender, NaviId);
    };

    // Stays off until FormShow has set its Form and the window has been laid out; the interval
    // work needs the managers that FormCreate makes.
    monCTRLS = new TLxMonitor(this);
    monCTRLS->SetName(QStringLiteral("monCTRLS"));
    monCTRLS->SetEnabled(false);
    monCTRLS->SetInterval(100);
    monCTRLS->OnIntervalTimer = [this](vcl::TObject* Sender) { monCTRLSIntervalTimer(Sender); };
    monCTRLS->OnHoverControl = [this](vcl::TObject* Sender, vcl::TControl* AControl, bool AHoverIn,
                                      bool AMouseMove) { monCTRLSHoverControl(Sender, AControl, AHoverIn, AMouseMove); };

    BuildSearchPage();
    BuildMainMenu();
    BuildStatusParts();

    // The form has been read.
    frmCLIENT->pnlCLIENT->Loaded();
    pnlENABLED->Loaded();
    pnlENABLED->SetCtrlEnabled(true);
}

// True when at least one of the five options was given, and false while no options exist. It reads
// the current options, which HandleCommandOption can replace, whereas FEngMode keeps the answer
// FormCreate got.
bool TKesLXReader000::EngToolMode() const
{
    const TKesCommandOption* o = FCmdOption.get();
    return o && (o->CGiven || o->TGiven || o->LGiven || o->HGiven || o->WGiven);
}

// The order matters: the options come before the mode test, the language before the start checks
// that show its texts, and the read manager before the navigation pane is attached. If a check
// fails, the method leaves early and FormShow closes the window.
void TKesLXReader000::FormCreate(vcl::TObject*)
{
    FDestroying = false;
    // Retry questions of this process are asked by the data-share service.
    OstGetIOAccessRetryManager()->SetPromptWindow(KesGetDatShareSrvWindowHandle(false));
    for (const QString& name : kRegisteredMessages)
        win::RegisterWindowMessage(name);
    FMsgShowAfter = KesMsgShowAfter();
    OstDisableWindowsGhosting();

    vcl::Application->Title = QStringLiteral("Folvane Viewer");
    SetCaption(QStringLiteral("Folvane Viewer"));
    vcl::Application->HintHidePause = -1;
    win::RegisterWindowMessage(QStringLiteral("WM_LXREADER_NAVIGATE"));
    win::RegisterWindowMessage(QStringLiteral("WM_LXREADER_COMPLATE"));
    vcl::Screen->SetCursor(vcl::crHourGlass);

    KesDeleteVersionFile();
    FQuickClose = false;
    TLxFovIOManager* io = KesGetIOManager();
    // Remembered here and used in ShowAfter, where a found file replaces the question about
    // installing an update.
    FRebootFound = OstFileExists(io->GetTempFolder() + QStringLiteral("reboot.txt"), 0);
    FFirstShowPending = true;

    FCmdOption = std::make_unique<TKesCommandOption>(true);
    FEngMode = EngToolMode();
    FBootDone = false;
    FCommandRunning = FCommandPending = FGuideShowing = FOpeningTab = false;
    FReadManager = std::make_unique<TLxReadManager>(nullptr);
    FReadManager->SetMainWindow(Handle());
    // The product panel's documents come with the navigation pane.
    FReadManager->SetDocumentsQuery([](bool) { return false; });
    FLanguage = std::make_unique<TLxLanguageExeManager>();
    // Loads for no window first, so that texts are at hand even when no selection is found below;
    // whether it worked decides if a second load is needed.
    bool loaded = FLanguage->LoadForWindow(0, 0);

    TLxLanguageSelection selection;
    bool haveSelection = false;
    bool storedSetting = false;
    // An unknown language code is noted in the options and the start goes on with the stored
    // setting, so a wrong code does not stop the viewer.
    if (FCmdOption->LGiven) {
        const win::DWORD id = FLanguage->GetLanguages().FindLangIDByCode(FCmdOption->LanguageText);
        if (id == 0) {
            FCmdOption->LanguageUnknown = true;
        } else {
            selection = {id, 0, 0};
            haveSelection = true;
        }
    }
    if (!haveSelection) {
        KesReadRegLangID(selection);
        haveSelection = selection.Main != 0;
        storedSetting = true;
    }
    // The load for no window has read the stored setting already: its files are not read
    // twice.
    if (haveSelection && !(storedSetting && loaded))
        loaded = FLanguage->Load(0, selection, 0);
    FLanguageLoaded = loaded;

    // A start by an engineering tool is logged and leaves the user's stored language as it is. A
    // normal start writes the selection back.
    if (EngToolMode()) {
        QString line;
        FCmdOption->BuildCommandLine(false, 0, line);
        OstWriteLog(line, io->GetLogsFolder() + QStringLiteral("engtool.log"), true, false, 20480000);
    } else {
        KesWriteLanguageSetting(FLanguage->GetSelection());
    }
    KesMoveLanguageSettings(FLanguage->GetSelection(), EngToolMode());

    // Made after the language and before the start checks. Its change event ends in LayoutChanged,
    // so the side buttons follow when a row is shown or hidden.
    FReaderControl = std::make_unique<TLxReaderControl>(this);
    FReaderControl->OnChange = [this](TLxReaderControl*) { LayoutChanged(); };
    FReaderControl->Bind(barTABS, barTOOLBAR, nullptr, barSTATUS);

    FPendingReloads = 0;
    const win::TDateTime now = Now();
    // A TDateTime counts days, so 3.0 / 86400.0 is three seconds and 1.0 / 86400.0 one second. The
    // first checks are put off by that much.
    FNextServiceCheck = now + 3.0 / 86400.0;
    FNextReloadCheck = FNextServiceCheck;
    FNextHintCheck = now + 1.0 / 86400.0;
    FTimerBusy = false;
    FUpdatePending = false;
    FUpdateTime = now;

    vcl::Application->SetShowHint(true);
    vcl::Application->OnException = [this](vcl::TObject* Sender, const QString& Message) {
        ApplicationException(Sender, Message);
    };
    Constraints.MinWidth = 400;
    Constraints.MinHeight = 250;

    // The program files are checked only after the start data has passed, so a failed start shows
    // one message and sends one reply.
    FStartChecked = CheckStartData(FLanguageLoaded) && CheckProgramFiles();
    if (!FStartChecked) {
        vcl::Screen->SetCursor(vcl::crDefault);
        // The minimum size of 400 by 250 has to go first, or the empty bounds set below would be
        // pushed back up to it. The form itself still gets its FormShow, which posts the close.
        Constraints = vcl::TSizeConstraints();
        SetBorderStyle(vcl::bsNone);
        SetVisible(false);
        SetBounds(0, 0, 0, 0);
        return;
    }

    // Gives the window about 35 percent of the monitor's area by scaling both sides with the root
    // of 0.35. On a 1920 by 1080 monitor this is 1135 by 638.
    if (FCmdOption->IsNormalStart() && EngToolMode()) {
        TOstBounds monitor;
        OstGetCursorMonitorRect(monitor);
        if (monitor.Width > 0 && monitor.Height > 0) {
            const double w = double(monitor.Width), h = double(monitor.Height);
            int width = int(std::trunc(std::sqrt(w * w * 0.35)));
            int height = int(std::trunc(std::sqrt(h * h * 0.35)));
            // The limits of 400 and 250 are meant for the client area, so the width and height of
            // the frame are added before comparing.
            width = std::max(width, 400 + (GetWidth() - ClientWidth()));
            height = std::max(height, 250 + (GetHeight() - ClientHeight()));
            // Moving by half the difference in size keeps the window's centre where it was; the
            // monitor's left and top edges are the limit if the larger window would begin before
            // them.
            const int left = std::max(monitor.Left, GetLeft() + (GetWidth() - width) / 2);
            const int top = std::max(monitor.Top, GetTop() + (GetHeight() - height) / 2);
            SetBounds(left, top, width, height);
        }
    }

    // A viewer that crashed or was killed left its key behind.
    KesDeleteStaleRunningKeys();
    // Comes after the removal of stale keys, so the key of this window is written into a tidied
    // list. FormDestroy deletes it again.
    KesWriteRunningState(Handle(), FLanguage->GetSelection(), FLanguage->GetUserInterfaceFont(), EngToolMode());
    AttachNavigationPane();
    // The deferred first show enables the panel again.
    pnlENABLED->SetCtrlEnabled(false);
    vcl::Screen->SetCursor(vcl::crHourGlass);
}

// Checks what the viewer cannot start without, the language first because the later messages take
// their texts from it. Each failure replies to the calling program with its own number before the
// message box opens, since the box holds this method until the user answers it.
bool TKesLXReader000::CheckStartData(bool LanguageLoaded)
{
    TLxFovIOManager* io = KesGetIOManager();
    // With no language loaded FLanguage has no text to offer, so the message is picked by the main
    // language number of the selection.
    if (!LanguageLoaded) {
        KesReplyToCaller(Handle(), 1);
        ShowStartMessage(KesGetModulesMissingText(KesSelectionMainLangId(FLanguage->GetSelection(), true)),
                         win::MB_ICONERROR);
        return false;
    }
    const QString appDataText = FLanguage->GetText(QStringLiteral("VIEWER.ERROR.APPDATA"));
    // This case needs its text: if the text is empty, the method goes on and the check of the
    // database folder below decides.
    if (io->GetDataRootFolder().isEmpty() && !appDataText.isEmpty()) {
        KesReplyToCaller(Handle(), 3);
        ShowStartMessage(appDataText, win::MB_ICONWARNING);
        return false;
    }
    if (io->GetDataRootDatabaseFolder().isEmpty()) {
        KesReplyToCaller(Handle(), 3);
        ShowStartMessage(FLanguage->GetText(QStringLiteral("VIEWER.ERROR.COMDB")), win::MB_ICONWARNING);
        return false;
    }
    if (io->GetUserFolder().isEmpty()) {
        KesReplyToCaller(Handle(), 4);
        ShowStartMessage(FLanguage->GetText(QStringLiteral("VIEWER.ERROR.USRDB")), win::MB_ICONWARNING);
        return false;
    }
    if (!KesCheckIndexDatabaseVersion(io->GetIndexDatabaseFileName(false, 0))) {
        KesReplyToCaller(Handle(), 5);
        ShowStartMessage(FLanguage->GetText(QStringLiteral("VIEWER.ERROR.MISMATCH")), win::MB_ICONWARNING);
        return false;
    }
    return true;
}

// Gathers the required files of the program folder and of the data root in one list and stops at
// the first one that is missing, so several missing files still give one message and one reply of
// 6.
bool TKesLXReader000::CheckProgramFiles()
{
    QString folder = win::ProgramFolder();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QStringList paths;
    for (const QString& name : KesGetRequiredProgramFiles())
        paths << folder + name;
    // No slash is added here as it is for the program folder; the folder text has to bring its own
    // separator.
    const QString root = KesGetIOManager()->GetDataRootFolder();
    for (const QString& name : KesGetRequiredDataRootFiles())
        paths << root + name;
    for (const QString& path : paths) {
        if (!OstFileExists(path, 1)) {
            KesReplyToCaller(Handle(), 6);
            ShowStartMessage(FLanguage->GetText(QStringLiteral("VIEWER.ERROR.MODULES")), win::MB_ICONERROR);
            return false;
        }
    }
    return true;
}

// The main window is not on the screen yet when this runs, so the box asks to be topmost and in
// the foreground to avoid opening behind other programs.
void TKesLXReader000::ShowStartMessage(const QString& Text, win::UINT Icon)
{
    OstMessageBox(Handle(), Text, QStringLiteral("Folvane Viewer"), Icon | win::MB_TOPMOST | win::MB_SETFOREGROUND);
}

// Writes the exception to the log without showing anything to the user. The class name is found
// only if the event is raised while the exception is still being handled; the message text is
// logged in either case.
void TKesLXReader000::ApplicationException(vcl::TObject*, const QString& Message)
{
    const QString line = QStringLiteral("ApplicationOnException: ") + ExceptionClassName() + QStringLiteral(" E=") +
                         Message;
    OstWriteLog(line, KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxreader.log"), true, false, 20480000);
}

void TKesLXReader000::ctlENABLEDChange(vcl::TObject*, bool)
{
    // The separate manual windows follow the main window through the read manager.
}

// Both panels get the full client area of the bar and lie on top of each other. Nothing else sizes
// them, as they have no alignment.
void TKesLXReader000::barSTATUSResize(vcl::TObject*)
{
    for (vcl::TPanel* panel : {pnlSTATUS, pnlPROGRESS})
        panel->SetBounds(0, panel->GetTop(), barSTATUS->ClientWidth(), barSTATUS->ClientHeight());
}

// UpdateCommandState is a hook that may not be set yet, because FReaderControl can report changes
// before the rest of the window is bound.
void TKesLXReader000::LayoutChanged()
{
    ShowSideButtonStates();
    if (UpdateCommandState)
        UpdateCommandState(false);
}

void TKesLXReader000::ArrangeSideButtons()
{
    barSTATUSResize(this);
    PlaceSideButtons();
    if (UpdateCommandState)
        UpdateCommandState(false);
}

// Runs at the beginning of FormShow, even after a failed check; the search tab is left out then,
// since AttachNavigationPane has not run.
void TKesLXReader000::PrepareFirstShow()
{
    TOstFontRec font;
    FLanguage->AssignFont(font, false);
    if (!font.Name.isEmpty()) {
        Font()->SetName(font.Name);
        Font()->SetSize(font.Size);
    }
    SetColor(kDarkGrey);
    // Measured after the font was set, as the width of the sample text depends on it. Moving this
    // line above the font would leave the tabs with a width for the old one.
    FTabTextWidth = Canvas()->TextWidth(QStringLiteral("IB8888888ENG-888.W8W88")) + 6;
    PlaceWindow();
    barSTATUS->SetColor(kDarkGrey);
    for (vcl::TLabel* label : {lblSTATUS, lblHINT, lblPROGRESS}) {
        label->Font()->Assign(Font());
        label->Font()->SetColor(vcl::clSilver);
    }
    if (FStartChecked)
        ShowSearchTab();
}

// Starts centred and moves right and down by one title bar for each other window. With an area of
// 1920 by 1040 at 0, 0, a window of 800 by 600, a caption of 30 and two others, the start is 560,
// 220 and the result 620, 280.
vcl::TPoint TKesLXReader000::CascadeOrigin(const TOstBounds& Area, int Width, int Height, int Caption, int Others)
{
    // If the window is larger than the area, half the difference is negative and the maximum keeps
    // the window at the area's edge, so that its title bar stays within reach.
    int left = std::max(Area.Left, Area.Left + (Area.Width - Width) / 2);
    int top = std::max(Area.Top, Area.Top + (Area.Height - Height) / 2);
    for (int i = 0; i < Others; ++i) {
        left += Caption;
        // Here left has already moved on while top has not, which is why the caption is added for
        // the height alone. In the example above the eighth step would need 430 + 30 + 600 = 1060
        // of 1040, so the cascade starts over.
        if (left + Width > Area.Left + Area.Width || top + Caption + Height > Area.Top + Area.Height) {
            left = 0;
            top = 0;
        } else {
            top += Caption;
        }
    }
    return vcl::TPoint{left, top};
}

// Uses the stored client size and state that FormClose wrote. The stored number is the VCL window
// state, where 0 is normal and 2 maximized; a minimized state of 1 matches neither branch and
// leaves the form's bounds as they are.
void TKesLXReader000::PlaceWindow()
{
    // A start that is not a normal one gets an empty window below the screen. It stays unseen
    // until ShowAfter posts its close.
    if (!FCmdOption->IsNormalStart()) {
        SetBounds(0, vcl::Screen->Height(), 0, 0);
        return;
    }
    TOstBounds area;
    OstGetCursorWorkArea(area);
    int state = 0;
    TKesClientSize size;
    KesReadClientSize(EngToolMode(), state, size);
    // In engineering mode the stored state is passed over, so such a window opens with a size of
    // its own even if the last one was maximized. A stored size of 0 means the present size is
    // kept.
    if (EngToolMode() || state == 0) {
        if (size.Width > 0)
            SetClientWidth(std::max(size.Width, 400));
        if (size.Height > 0)
            SetClientHeight(std::max(size.Height, 250));
        const auto windows = KesEnumViewerWindowsOfClass(Handle(), ClassName());
        // The desktop draws the title bar outside the form, whose frame then has no height.
        int caption = GetHeight() - ClientHeight();
        if (caption <= 0)
            caption = vcl::GetSystemMetrics(vcl::SM_CYCAPTION);
        // The count is passed less one because CascadeOrigin wants the number of other windows.
        const vcl::TPoint origin = CascadeOrigin(area, GetWidth(), GetHeight(), caption, windows->GetCount() - 1);
        SetBounds(origin.X, origin.Y, GetWidth(), GetHeight());
    } else if (state == 2) {
        // Fills the work area by plain bounds; the window state itself is not changed here.
        SetBounds(area.Left, area.Top, area.Width, area.Height);
    }
}

// Does the part of the start that needs a visible form, then posts FMsgShowAfter instead of
// calling ShowAfter, so that the slow loading begins after the show has finished.
void TKesLXReader000::FormShow(vcl::TObject*)
{
    PrepareFirstShow();
    if (!FStartChecked) {
        // Posted so that the form can finish its own show before it is closed.
        win::PostMessage(Handle(), win::WM_CLOSE, 0, 0);
        return;
    }
    if (FClosing)
        return;
    if (FCmdOption->IsNormalStart()) {
        FReaderControl->Snapshot();
        if (FCmdOption->HasWindowOption()) {
            // A window option overrides the stored rows: bit 1 shows row 1 and bit 2 shows row 2.
            // For example, 2 shows the second row without the first. FormClose does not store rows
            // that came from such an option.
            const win::DWORD value = FCmdOption->WindowFlags;
            if (value != 0) {
                FReaderControl->SetPanesHidden(true);
                vcl::Application->ProcessMessages();
            }
            FReaderControl->SetRow1Visible((value & 1) != 0);
            FReaderControl->SetRow2Visible((value & 2) != 0);
        } else {
            // The stored value works the other way round and with other bits: 1 hides row 1 and 4
            // hides row 2. A stored 4 therefore shows the first row and hides the second.
            const win::DWORD hidden = KesReadPanelHide(EngToolMode());
            FReaderControl->SetRow1Visible((hidden & 1) == 0);
            FReaderControl->SetRow2Visible((hidden & 4) == 0);
        }
        ArrangeSideButtons();
        lblSTATUS->SetCaption(kNoticeLine);
        lblSTATUS->Hint = kNoticeLine;
        monCTRLS->Form = this;
        monCTRLS->SetEnabled(true);
    }
    // The 0 marks the first run. WndProc lets it through only while FFirstShowPending is set, so a
    // repeated one has no effect.
    win::PostMessage(Handle(), FMsgShowAfter, 0, 0);
}

// Kind 0 is the first run, which fills the trees; Kind 1 carries out options that were handed over
// to a running viewer. Both then share the offer of English, the reply to the caller and the
// first-time questions. A busy viewer answers 100.
win::LRESULT TKesLXReader000::ShowAfter(win::WPARAM Kind)
{
    // Options can only be carried out after the first show and one at a time; a request
    // that comes between leaves the state of the one under way alone.
    if (Kind == 1 && (FFirstShowPending || FCommandRunning)) {
        KesReplyToCaller(Handle(), 100);
        return 100;
    }
    // Looked up again, so that a service window which appeared after FormCreate is used from here
    // on.
    OstGetIOAccessRetryManager()->SetPromptWindow(KesGetDatShareSrvWindowHandle(false));
    // On every way out the start-up counts as done.
    const auto finish = [this] {
        vcl::Screen->SetCursor(vcl::crDefault);
        FCommandPending = false;
        FCommandRunning = false;
        FFirstShowPending = false;
        FBootDone = true;
    };
    auto done = qScopeGuard(finish);
    if (!FCmdOption->IsNormalStart()) {
        win::PostMessage(Handle(), win::WM_CLOSE, 0, 0);
        return 0;
    }
    // Shared by the handed-over options, the engineering start and the run after a language
    // switch. Start actions other than 13 and 14 do nothing here.
    const auto runStartAction = [this] {
        switch (FCmdOption->GetStartAction()) {
        case 13:
            OpenCommandTypes();
            break;
        case 14:
            RunCommandSearch();
            break;
        default:
            break;
        }
    };
    // FCommandRunning is set before ProcessMessages is called below; a second request that arrives
    // in between finds it set and is turned away with 100.
    if (Kind == 1) {
        FCommandRunning = true;
        FReadManager->CloseDialogWindows();
        if (!FClosing && FEngMode) {
            ApplyPaneRows();
            if (GetWindowState() == vcl::wsMinimized)
                SetWindowState(vcl::wsNormal);
            OstBringWindowToFront(Handle());
            vcl::Application->ProcessMessages();
            runStartAction();
        }
    } else {
        vcl::Screen->SetCursor(vcl::crHourGlass);
        LoadNavigationPane();
        // An engineering tool's first start carries its start action as a later one does.
        if (!FClosing && FEngMode)
            runStartAction();
    }
    // A search that found nothing in the viewer's languages offers English; a viewer that
    // switched to a pair with it runs the start action again.
    bool forwarded = false;
    if (!FClosing && OfferEnglish(forwarded))
        runStartAction();
    pnlENABLED->SetCtrlEnabled(true);
    // Done before the caller hears of it: the caller may hand the next options over while
    // it answers, and they are to find the viewer ready for them.
    const int result = FCmdOption->Validate();
    // The guard is dismissed and its work done by hand, so the flags are reset exactly once and
    // before the reply. The guard still serves the earlier return and a thrown exception.
    done.dismiss();
    finish();
    if (!forwarded)
        KesReplyToCaller(Handle(), result);
    // A downloaded update is offered once, unless the machine waits for its restart.
    if (!FUpdateAsked) {
        // Set before the question is asked, because the dialog handles messages and another run
        // could reach this place while it is open.
        FUpdateAsked = true;
        if (FRebootFound)
            FRebootFound = false;
        else if (QueryInstallUpdate(QStringLiteral("READER.MAIN.QRYUPDATE2"), true) == 1)
            return 0;
    }
    if (!FFirstShowDone) {
        FFirstShowDone = true;
        ReportMergedComments();
        // The download guide at its interval. Options handed over while it is open wait
        // for it and run after it; those that came during the update question have
        // posted their own run already.
        const bool pendingBefore = FCommandPending;
        FGuideShowing = true;
        {
            const auto shown = qScopeGuard([this] { FGuideShowing = false; });
            RunShowDownloadGuide(true, FEngMode, FHasStartResult);
        }
        if (FCommandPending && !pendingBefore) {
            // That run finds FFirstShowDone set and skips this block, so the focus switch at the
            // end is left to it.
            win::PostMessage(Handle(), FMsgShowAfter, 1, 0);
            return 0;
        }
    }
    // From here on the window's controls may take the focus they are given (the zoom
    // menu's choice waits for it as well).
    KesSetFocusEnabled(true);
    return 0;
}

void TKesLXReader000::ReportMergedComments()
{
    // The install merged the data of several languages into the user's common data and
    // left its flag file; the user hears of it once.
    if (FEngMode || !FReadManager)
        return;
    const QString flag = KesGetIOManager()->GetUserFolder() + QStringLiteral("commerge.txt");
    if (!OstFileExists(flag, 0))
        return;
    FReadManager->ShowMessageBox(Handle(), FReadManager->GetText(QStringLiteral("READER.MAIN.MERGECOMDATA")),
                                 QStringLiteral("Folvane Viewer"), win::MB_ICONINFORMATION | win::MB_SETFOREGROUND);
    // Deleted after the message, so if the program ends while the box is open the user is told at
    // the next start.
    win::DeleteFile(flag);
}

// Applies the same two sets of bits as FormShow to a viewer that is already running, where new
// options may bring a different window option or none.
void TKesLXReader000::ApplyPaneRows()
{
    if (FCmdOption->HasWindowOption()) {
        FReaderControl->SetRow1Visible((FCmdOption->WindowFlags & 1) != 0);
        FReaderControl->SetRow2Visible((FCmdOption->WindowFlags & 2) != 0);
    } else {
        const win::DWORD hidden = KesReadPanelHide(FEngMode);
        FReaderControl->SetRow1Visible((hidden & 1) == 0);
        FReaderControl->SetRow2Visible((hidden & 4) == 0);
    }
}

namespace {

// Splits the type list at its commas and drops empty parts, so two commas in a row or one at the
// end do not produce a blank type name.
QStringList CommandTypeNames(const TKesCommandOption& Options)
{
    QString list;
    Options.GetTypeList(list);
    QStringList names;
    for (const QString& part : list.split(QLatin1Char(','))) {
        const QString name = KesNormalizeKeywordList(part.trimmed(), QStringLiteral(","), QString()).trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

} // namespace

void TKesLXReader000::OpenCommandTypes()
{
    if (!FEngMode)
        return;
    FHasStartResult = false;
    // Goes through the whole list even after one type has opened. A single success is enough for a
    // start result; types that did not open are noted only if none did.
    for (const QString& name : CommandTypeNames(*FCmdOption)) {
        if (OpenTypeInTab && OpenTypeInTab(name))
            FHasStartResult = true;
    }
    // Has to be set before ShowAfter calls Validate, whose answer is sent to the caller.
    if (!FHasStartResult)
        FCmdOption->TypesUnmatched = true;
}

// Ticks the requested types and then runs the search even if no type matched; the mismatch is
// noted in the options, and the number of hits decides FHasStartResult.
void TKesLXReader000::RunCommandSearch()
{
    if (!FEngMode)
        return;
    const QStringList types = CommandTypeNames(*FCmdOption);
    // An empty type list is not a mismatch. With names given, an unset hook counts as one.
    if (!types.isEmpty() && !(TickCommandTypes && TickCommandTypes(types)))
        FCmdOption->TypesUnmatched = true;
    const int hits = RunConditionSearch ? RunConditionSearch(*FCmdOption) : 0;
    FHasStartResult = hits > 0;
    const TLxLanguageSelection selection = FReadManager->GetSelection();
    // 9 is Windows' primary language number for English, so English is offered only if neither
    // language of the viewer is English already. The library must also have documents, otherwise
    // another language would not help.
    if (hits == 0 && KesSelectionMainLangId(selection, false) != 9 && KesSelectionSecondLangId(selection, false) != 9
        && frmCLIENT && frmCLIENT->vewPRODUCT->HasDocuments(false) && FReadManager->LastSearchKindFlag != 0)
        FOfferEnglish = true;
}

// WParam 0 asks for the viewer's languages; other values tell the window named in LParam to read a
// new command file. An accepted request answers 1 at once, and its real result follows through
// KesReplyToCaller when ShowAfter has run.
win::LRESULT TKesLXReader000::HandleCommandOption(win::WPARAM WParam, win::LPARAM LParam)
{
    if (WParam == 0) {
        if (!FCmdOption->IsSameCallerProgram(win::HWND(LParam)))
            return 0;
        const TLxLanguageSelection selection = FLanguage->GetSelection();
        // The second language goes into the high 16 bits and the main one into the low 16. Main 17
        // with second 9 gives 9 * 65536 + 17 = 589841.
        const win::LRESULT answer = win::LRESULT((KesSelectionSecondLangId(selection, false) << 16) |
                                                 (KesSelectionMainLangId(selection, false) & 0xFFFF));
        // The first caller is kept; a window that is already waiting for its reply is not replaced
        // by a later one.
        if (KesGetCallerWindow() == 0)
            KesSetCallerWindow(win::HWND(LParam));
        return answer;
    }
    if (win::HWND(LParam) != Handle())
        return 0;
    // One request can wait at a time. The flag is cleared by the finish step in ShowAfter.
    if (FCommandPending) {
        KesReplyToCaller(Handle(), 100);
        return 100;
    }
    // Read into options of their own, so that refused ones leave the current ones as they
    // are; the file's -H window is the one to tell unless another still waits.
    auto options = std::make_unique<TKesCommandOption>(false);
    options->Clear();
    const bool normal = options->LoadFromCommandFile(Handle());
    if (options->CallerWindow != 0 && KesGetCallerWindow() == 0)
        KesSetCallerWindow(options->CallerWindow);
    if (!normal) {
        KesReplyToCaller(Handle(), 100);
        return 100;
    }
    FCmdOption = std::move(options);
    if (FEngMode) {
        QString line;
        FCmdOption->BuildCommandLine(true, Handle(), line);
        OstWriteLog(line, KesGetIOManager()->GetLogsFolder() + QStringLiteral("engtool.log"), true, false, 20480000);
    }
    if (FFirstShowPending || FCommandRunning || FOpeningTab) {
        KesReplyToCaller(Handle(), 100);
        return 100;
    }
    FBootDone = false;
    FCommandPending = true;
    FReadManager->CloseDialogWindows();
    // While the download guide is open no run is posted from here. ShowAfter sees FCommandPending
    // when the guide closes and posts the run itself, so posting here too would start it twice.
    if (!FGuideShowing)
        win::PostMessage(Handle(), FMsgShowAfter, 1, 0);
    return 1;
}

// Answers the wait dialog, whose window comes in WParam; a WParam of 0 takes the dialog's window
// back out and answers 0. The low byte of LParam picks which state flags are looked at.
win::LRESULT TKesLXReader000::QueryWaitCheckStatus(win::WPARAM WParam, win::LPARAM LParam)
{
    FReadManager->SetWaitDialogWindow(win::HWND(WParam));
    if (WParam == 0)
        return 0;
    FReadManager->UpdateStateFlags(true);
    // The base answer is the lowest seven bits of the state, and the cases below replace it by 100
    // or 101. Where both flags of a case are set, 100 wins: in case 2, flag 4 is tested before
    // flag 5. Other kinds return the base answer.
    win::LRESULT result = FReadManager->GetDataShareState() & 0x7F;
    auto flag = [this](int Kind) { return FReadManager->GetStateFlag(Kind); };
    switch (LParam & 0xFF) {
    case 1:
        if (flag(3))
            result = 100;
        break;
    case 2:
        if (flag(4))
            result = 100;
        else if (flag(5))
            result = 101;
        break;
    case 3:
        if (flag(6))
            result = 100;
        break;
    case 4:
        if (flag(7))
            result = 100;
        else if (flag(5))
            result = 101;
        break;
    case 5:
        if (flag(9))
            result = 100;
        else if (flag(5))
            result = 101;
        break;
    default:
        break;
    }
    return result;
}

// Keeps the read manager's list of open dialog windows: 0 and 10 add the window in LParam, 1
// removes it and 100 closes them.
void TKesLXReader000::HandleShowWindow(win::WPARAM WParam, win::LPARAM LParam)
{
    switch (WParam) {
    case 0:
    case 10:
        FReadManager->RegisterDialogWindow(win::HWND(LParam));
        break;
    case 1:
        FReadManager->UnregisterDialogWindow(win::HWND(LParam));
        // Makes the reload check due at once, instead of at the time set before the dialog opened.
        FNextReloadCheck = Now();
        break;
    case 100:
        FReadManager->CloseDialogWindows();
        break;
    default:
        break;
    }
    // SendNotifyMessage does not wait for windows of other threads, so a program that hangs cannot
    // hold up this one. The broadcast goes out for unknown values of WParam as well.
    win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxReaderUpdateMenu(), 0, 0);
}

void TKesLXReader000::WndProc(vcl::TMessage& Message)
{
    const win::UINT msg = Message.Msg;
    // Tested before the managers are, so that this message is handled even while the window is
    // still being set up or taken down.
    if (msg == KesMsgFovNoAccessDatabase() && Message.WParam > 0 &&
        KesHandleNoAccessMessage(Handle(), msg, Message.WParam, Message.LParam)) {
        KesCloseViewerWindows(false, true);
        Message.Result = 0;
        return;
    }
    // Messages already arrive while the form is being built and while it is being freed. The
    // handlers below use both objects without testing them, so the form's own handling takes over
    // in those phases.
    if (!FReadManager || !FCmdOption || FDestroying) {
        vcl::TForm::WndProc(Message);
        return;
    }
    Message.Result = 0;
    if (HandleDropMessage(Message))
        return;
    if (FMsgShowAfter != 0 && msg == FMsgShowAfter) {
        if (Message.WParam == 0 && !FFirstShowPending)
            return;
        Message.Result = ShowAfter(Message.WParam);
    } else if (msg == KesMsgLxReaderCommand()) {
        DoReaderCommand(Message.WParam, Message.LParam);
    } else if (msg == KesMsgLxReaderUpdateMenu()) {
        // The menu state comes with the menus.
    } else if (msg == KesMsgLxDbConvResMessage()) {
        // A comment save of this very window comes back to it by the broadcast.
        const auto l = quint32(Message.LParam);
        // The high 16 bits of the value carry one number and the low 16 another: 0x00030005 is
        // passed on as 3 and 5. In a message of kind 26 the same bits hold a window handle, which
        // is why that case is compared first.
        if (!(Message.WParam == 26 && win::HWND(l) == Handle()))
            Message.Result = HandleConverterResult(int(Message.WParam), int(l >> 16), int(l & 0xFFFF));
    } else if (msg == KesMsgLxReaderQueryDialog()) {
        Message.Result = FReadManager->HasOpenDialog() ? 1 : 0;
    } else if (msg == KesMsgLxReaderAimaiUpdate()) {
        FReadManager->ReloadAimaiWords();
    } else if (msg == KesMsgLxReaderShowWindow()) {
        HandleShowWindow(Message.WParam, Message.LParam);
    } else if (msg == KesMsgQueryWaitCheckStatus()) {
        Message.Result = QueryWaitCheckStatus(Message.WParam, Message.LParam);
    } else if (msg == MsgFolViewerCmdOpt()) {
        Message.Result = HandleCommandOption(Message.WParam, Message.LParam);
    } else if (msg == MsgLxReaderComplate()) {
        ManualPageComplete(Message.WParam, Message.LParam);
    } else if (msg == KesMsgLxTxtVewResMessage()) {
        FTextViewerWindow = win::HWND(Message.WParam);
    } else if (msg == KesMsgFolViewerQueryBootWait()) {
        if (Message.LParam == 0) {
            // A question with LParam 0 gets 0 once the start is done and this window's handle
            // while it is still under way, so a nonzero answer means wait.
            Message.Result = FBootDone ? 0 : win::LRESULT(Handle());
        } else if (win::DWORD(Message.LParam) == win::GetCurrentProcessId()) {
            // When LParam names this process, the window makes itself known by posting its handle
            // back to the asking window.
            win::PostMessage(win::HWND(Message.WParam), msg, win::WPARAM(Handle()), win::LPARAM(Message.WParam));
        }
    } else if (msg == KesMsgFovQuickClose()) {
        // Tells FormCloseQuery to go on without asking about running downloads.
        FQuickClose = true;
        FReadManager->CloseDialogWindows();
        Close();
    } else if (HandlePdfMessage(msg, Message.LParam, Message.Result)) {
    } else {
        try {
            vcl::TForm::WndProc(Message);
        } catch (...) {
        }
    }
}

// Ends the start of a close in one of two ways: CanClose stays true and FClosing stays set, or the
// user says No and both are taken back. Downloads matter only if no other viewer is open, since
// another one would go on using them.
void TKesLXReader000::FormCloseQuery(vcl::TObject*, bool& CanClose)
{
    // The question below handles messages, so a second close request can arrive while it is open;
    // it is refused here.
    if (FClosing) {
        CanClose = false;
        return;
    }
    FClosing = true;
    if (!KesIsOtherViewerOpen(Handle())) {
        const win::HWND downloads = KesFindDownloadServerWindow();
        if (downloads != 0) {
            const win::UINT service = KesMsgLxDlfSrvService();
            // A nonzero answer leads to the question, unless a quick close was asked for. The
            // second message to the service is sent after a Yes and also when nothing had to be
            // asked.
            if (win::SendMessage(downloads, service, 10, 0) != 0 && !FQuickClose) {
                const int answer =
                    OstMessageBox(Handle(), FLanguage->GetText(QStringLiteral("READER.MAIN.DLCLOSE")),
                                  QStringLiteral("Folvane Viewer"),
                                  win::MB_YESNO | win::MB_DEFBUTTON2 | win::MB_ICONQUESTION | win::MB_SETFOREGROUND);
                if (answer != win::IDYES) {
                    // Without this reset the next close request would be refused at the top and
                    // the window could not be closed any more.
                    FClosing = false;
                    CanClose = false;
                    return;
                }
            }
            win::SendMessage(downloads, service, 10, 1);
        }
    }
    if (FReadManager)
        FReadManager->CloseDialogWindows();
    FClosing = true;
    CanClose = true;
}

// Stops the timer work first and then stores the layout. Settings are left alone after a failed
// start check, because the window was shrunk to nothing and its rows were not set up.
void TKesLXReader000::FormClose(vcl::TObject*, vcl::TCloseAction&)
{
    if (FDestroying)
        return;
    monCTRLS->SetEnabled(false);
    FTimerBusy = true;
    FTimerStopped = true;
    KesSetFocusEnabled(false);
    FClosing = true;
    vcl::Screen->SetCursor(vcl::crDefault);
    if (FStartChecked) {
        const bool eng = EngToolMode();
        if (!FCmdOption->HasWindowOption()) {
            // Builds the same bits that KesReadPanelHide returns: 1 for a hidden first row and 4
            // for a hidden second row, so both hidden gives 5.
            const win::DWORD hidden = (FReaderControl->GetRow1Visible() ? 0 : 1) +
                                      (FReaderControl->GetRow2Visible() ? 0 : 4);
            KesWritePanelHide(eng, hidden, false);
        }
        // A start that is not a normal one has an empty window; storing its size would overwrite
        // the size of the user's last real window.
        if (FCmdOption->IsNormalStart())
            KesWriteClientSize(eng, int(GetWindowState()), ClientWidth(), ClientHeight(), false);
    }
    win::RegFlushKey(win::HKEY_CURRENT_USER);
    Hide();
}

// Called from the destructor; FDestroyed makes a repeated call harmless. From FDestroying on,
// WndProc leaves messages to the form.
void TKesLXReader000::FormDestroy(vcl::TObject*)
{
    if (FDestroyed)
        return;
    FDestroyed = true;
    // Reads the existing handle instead of calling Handle(), which in the VCL creates a window
    // when there is none.
    if (HandleAllocated())
        KesDeleteRunningKey(WindowHandle());
    FDestroying = true;
    // A window that never closed gives the focus rule back as it ends.
    if (FFirstShowDone)
        KesSetFocusEnabled(false);
    if (monCTRLS) {
        monCTRLS->SetEnabled(false);
        // The monitor lets go of the controls before the tabs and the search page are freed, so it
        // cannot report a control that is gone.
        monCTRLS->ClearControls();
        monCTRLS->Form = nullptr;
    }
    // Tabs and search page go while the managers still exist. The options are freed last, since
    // EngToolMode and the handlers read them.
    FreeManualTabs();
    FreeSearchPage();
    FReaderControl.reset();
    FReadManager.reset();
    FLanguage.reset();
    FCmdOption.reset();
}

// Connects the pane, the toolbar and the hooks to the read manager. It runs after the start checks
// have passed and fills no tree; that is left to LoadNavigationPane.
void TKesLXReader000::AttachNavigationPane()
{
    if (!frmCLIENT || !FReadManager)
        return;
    // The pane's texts and fonts are the read manager's, in the window's language: the
    // window's loaded language is taken over, the font is the window's running one.
    FReadManager->LoadFrom(*FLanguage, Handle());
    // Needs the language taken over by LoadFrom, and has to come before the pane and the toolbar
    // get the manager they read their texts from.
    FReadManager->LoadLanguageTexts();
    FReadManager->SetCommentTreeView(frmCLIENT->vewCOMMENT);
    FReadManager->SetCommentItems(frmCLIENT->vewCOMMENT->GetCollection());
    // Replaces the query from FormCreate that answered false, so the manager now hears whether the
    // product panel really has documents.
    FReadManager->SetDocumentsQuery([this](bool StandardOnly) {
        return frmCLIENT && frmCLIENT->vewPRODUCT->HasDocuments(StandardOnly);
    });
    frmCLIENT->SetReadManager(FReadManager.get());

    // The toolbar reads the same manager; the illustration button asks the pane for the
    // manual it names.
    FReadManager->OnQueryClientState = [this](TLxReadManager*, int& Result, std::intptr_t) {
        // The pane also reports the language of the selected manual; the toolbar's question needs
        // the number alone, and 0 stands for no pane.
        int language = 0;
        Result = frmCLIENT ? frmCLIENT->GetSelectedManual(language) : 0;
    };
    barTOOLBAR->SetManager(FReadManager.get());
    BindManualFrame = [this](TLxReadManualFrame* Frame) {
        BindFrameCommands(Frame);
        BindFrameDrop(Frame);
    };
    BindManualTabs();
    BindSharedAccess();
    BindDialogLibrary();
    BindHandOffs();
    BindBookmarkCommands();
    BindStoreCommands();
    BuildLanguageMenu();
    RelabelMainWindow();
}

// Runs once, in the first ShowAfter, behind the wait cursor. It does nothing if the pane was not
// attached.
void TKesLXReader000::LoadNavigationPane()
{
    if (!frmCLIENT || !FReadManager || !frmCLIENT->GetReadManager())
        return;
    // The first fill is the full reload, which also moves the search page out of its
    // welcome view and puts the toolbar's message up once the library has documents.
    // When another process holds the database turn, the trees are filled at once all the
    // same and the full reload stays due for the interval timer.
    if (!ReloadTrees(false, false, false)) {
        // In a two-language selection Main holds the special number KesTwoLanguageId and the real
        // languages are in First and Second; otherwise Main itself is the language.
        const TLxLanguageSelection selection = FReadManager->GetSelection();
        const bool two = selection.Main == KesTwoLanguageId;
        const win::DWORD first = two ? selection.First : selection.Main;
        auto name = [this](win::DWORD Id) {
            // A number that is not in the language list gives an empty name instead of a null
            // access.
            const TLxLanguageItem* item = FReadManager->GetLanguages().FindByLangID(Id);
            return item ? item->OwnName : QString();
        };
        bool productChanged = false;
        bool typesChanged = false;
        frmCLIENT->LoadProductTrees(FReadManager->GetDocumentAuthorMode(), name(first),
                                    two ? name(selection.Second) : QString(), productChanged, typesChanged);
        // The index holds two things: i / 2 is the tree's group and an odd i means the second
        // language. So 3 is the second language of group 1, and with one language 1 and 3 are
        // skipped.
        for (int i = 0; i < 4; ++i) {
            if (i % 2 == 1 && !two)
                continue;
            if (TLxProductTreeView* tree = frmCLIENT->vewPRODUCT->GetTreeView(i))
                FReadManager->ReloadDocumentTree(tree, i / 2, i == 0, i % 2 == 1 ? selection.Second : first);
        }
        for (int i = 0; i < 2; ++i)
            if (TLxTypesTreeView* tree = frmCLIENT->vewTYPES->GetTreeView(i))
                FReadManager->ReloadTypeTree(tree, i);
        FReadManager->ReloadNumberTree(frmCLIENT->vewDOCUMENTS);
    }
    // The user's own trees are filled here whether the full reload worked or not.
    FReadManager->ReloadBookmarkTree(frmCLIENT->vewBMARK, false);
    FReadManager->ReloadCommentTree(frmCLIENT->vewCOMMENT, false);
    if (FSearchFrame)
        FReadManager->ReloadCheckListTree(FSearchFrame->vewCLST, false);
}

// ---------------------------------------------------------------------------------------
// Shared-data access through the wait dialog

bool TKesLXReader000::QuerySharedAccess(int Method, int WaitKind, bool NoWait, bool Option)
{
    if (!FReadManager)
        return false;
    // Clears the window left by an earlier dialog. The new one enters its own through
    // QueryWaitCheckStatus while it is open.
    FReadManager->SetWaitDialogWindow(0);
    const win::BYTE answer = KesShowQueryWaitDialog(Handle(), FReadManager.get(), Method, WaitKind, NoWait, Option);
    // Tested again because the dialog handles messages while it waits, and the window's end may
    // have freed the manager meanwhile.
    if (FReadManager)
        FReadManager->SetWaitDialogWindow(0);
    // An answer of 1 is the only one that grants access; other answers count as a refusal.
    return answer == 1;
}

// Fills in the two hooks only where none is set, so one that was put in earlier keeps its place.
void TKesLXReader000::BindSharedAccess()
{
    if (!WaitForSyncAccess)
        WaitForSyncAccess = [this](int Method, int WaitKind, bool NoWait, bool Option) {
            return QuerySharedAccess(Method, WaitKind, NoWait, Option);
        };
    // The opener's downloads change the documents.
    if (!WaitForSharedAccess)
        WaitForSharedAccess = [this] {
            // Flags 4 and 5 are read at the moment of the call, the same pair that case 2 of
            // QueryWaitCheckStatus looks at. With no manager the answer is false.
            return FReadManager
                && QuerySharedAccess(1, 2, FReadManager->GetStateFlag(4), FReadManager->GetStateFlag(5));
        };
}
