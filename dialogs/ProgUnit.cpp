/*
 * Runs an import or export job inside a modal window and shows how far it has come.
 * KesShowReadProgress prepares the window and shows it; FormShow posts a message, ShowAfter then
 * runs the job and closes the window when it returns. The job runs on the window's own thread, so
 * clicks, repaints and timer ticks get through only when ReportProgress processes messages.
 * Cancelling merely sets a flag that the job learns of at its next report.
 */
#include "ProgUnit.h"

#include "kesLxReadDlgUtl.h"

#include "kesLxEnabled.h"

#include "OstWinUtl.h"
#include "kesLxMessages.h"

#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <algorithm>

using namespace vcl;

namespace {

// Set when the window shows and cleared on closing, in the destructor and after the modal run, so
// no caller is given the handle of a window that has gone.
win::HWND GProgressWindow = 0;

} // namespace

win::HWND KesGetReadProgressWindow()
{
    return GProgressWindow;
}

void KesSendIEFileCancelRequest(win::HWND Parent)
{
    static TKesMessageCache cache;
    // SendMessage returns only after the parent has handled the request, so a busy parent holds up
    // the caller.
    if (Parent && win::IsWindow(Parent))
        win::SendMessage(Parent, KesRegisterMessageOnce(cache, QStringLiteral("WM_LXIEFILE_MESSAGE")), 0, 0);
}

TKesLxReadProgress::TKesLxReadProgress(TComponent* AOwner) : TLxReadDialogForm(AOwner)
{
    BuildFrame(560, 160);
    lblMSG = AddLabel(pnlENABLED, QStringLiteral("lblMSG"), 30, 20, 500, 50);
    lblMSG->SetWordWrap(true);
    barPROGRESS = new TProgressBar(this);
    barPROGRESS->SetName(QStringLiteral("barPROGRESS"));
    barPROGRESS->SetParent(pnlENABLED);
    barPROGRESS->SetBounds(60, 70, 440, 25);
    btnCANCEL = AddButton(pnlENABLED, QStringLiteral("btnCANCEL"), 220, 110, 120, 30);
    btnCANCEL->Cancel = true;
    btnCANCEL->OnClick = [this](TObject* Sender) { btnCANCELClick(Sender); };
    timPROGRESS = new TTimer(this);
    timPROGRESS->SetEnabled(false);
    timPROGRESS->SetInterval(500);
    timPROGRESS->SetOnTimer([this](TObject* Sender) { timPROGRESSTimer(Sender); });
    OnCloseQuery = [this](TObject*, bool& CanClose) { FormCloseQuery(CanClose); };
    Built();
}

TKesLxReadProgress::~TKesLxReadProgress()
{
    if (GProgressWindow && GProgressWindow == WindowHandle())
        GProgressWindow = 0;
}

QString TKesLxReadProgress::ClassName() const
{
    return QStringLiteral("TKesLxReadProgress");
}

QString TKesLxReadProgress::HelpTopic() const
{
    return QStringLiteral("READER.HELP.IMPORT");
}

void TKesLxReadProgress::Prepare(win::HWND AOwner, win::HWND AParent, TLxLanguageManager* ALanguage,
                                 TLxReadProgressReport* Holder, TLxReadProgressJob AJob, void* AJobData,
                                 const QString& ALogFile, const QString& FirstMessage, const QString& Caption)
{
    TLxReadDialogForm::Prepare(AOwner, ALanguage);
    FParent = AParent;
    FLogFile = ALogFile;
    FTarget = 0;
    FFinished = false;
    FCancelled = false;
    SetCaption(Caption);
    btnCANCEL->SetCaption(Text("READDLG.PROG.CANCEL"));
    lblMSG->SetCaption(FirstMessage);
    timPROGRESS->SetInterval(500);
    FJob = std::move(AJob);
    FJobData = AJobData;
    // The callback holds a bare pointer to this window. KesShowReadProgress therefore empties the
    // holder before the window is destroyed.
    if (Holder)
        *Holder = [this](bool Ask, int CancelEnable, int Position, int Target, int Max, const QString& Text,
                         bool& CancelledByUser) {
            ReportProgress(Ask, CancelEnable, Position, Target, Max, Text, CancelledByUser);
        };
}

void TKesLxReadProgress::PlaceDialog()
{
    KesPlaceDialog(this, FParent, false);
}

void TKesLxReadProgress::FormShow()
{
    Constraints.MinWidth = GetWidth();
    Constraints.MinHeight = GetHeight();
    GProgressWindow = WindowHandle();
    TLxReadDialogForm::FormShow();
    // Posted, not called, so that the modal loop is running before the job starts; the 1 is the
    // Kind for which ShowAfter runs it.
    win::PostMessage(WindowHandle(), KesMsgShowAfter(), 1, 0);
}

void TKesLxReadProgress::ShowAfter(win::WPARAM Kind)
{
    LatchF1();
    const win::HWND self = WindowHandle();
    const win::HWND owner = GetOwnerWindow();
    const auto flags = win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE;
    OstBringWindowToFront(self);
    // Stacks the windows without moving or activating them. With no separate parent the owner goes
    // right behind this window; otherwise the parent is put behind this window and the owner
    // behind the parent.
    if (!FParent || FParent == owner || !win::IsWindow(FParent)) {
        if (owner && win::IsWindow(owner))
            win::SetWindowPos(owner, self, 0, 0, 0, 0, flags);
    } else {
        if (owner && win::IsWindow(owner))
            win::SetWindowPos(owner, FParent, 0, 0, 0, 0, flags);
        win::SetWindowPos(FParent, self, 0, 0, 0, 0, flags);
    }
    win::SetForegroundWindow(self);
    if (Kind != 1)
        return;
    Application->ProcessMessages();
    if (FJob) {
        timPROGRESS->SetEnabled(true);
        // Blocks until the job is done. The timer runs only around this call, to creep the bar
        // between reports.
        FJob(FJobData, this);
        timPROGRESS->SetEnabled(false);
    }
    btnCANCEL->SetEnabled(true);
    FFinished = true;
    // A cancelled job that returns ends here too, so mrOk tells that the job came back, not that
    // it did all its work.
    SetModalResult(mrOk);
}

void TKesLxReadProgress::ReportProgress(bool Ask, int CancelEnable, int Position, int Target, int Max,
                                        const QString& Text, bool& CancelledByUser)
{
    if (CancelEnable >= 0)
        btnCANCEL->SetEnabled(!FCancelled && CancelEnable > 0);
    if (!Ask && !Text.isEmpty())
        lblMSG->SetCaption(Text);
    // A new maximum starts a new bar: position and target go back to 0. It is handled first so
    // that a target and position in the same report are measured against it.
    if (Max >= 0) {
        barPROGRESS->SetPosition(0);
        barPROGRESS->SetMax(Max);
        FTarget = 0;
    }
    if (Target >= 0)
        FTarget = std::min(barPROGRESS->GetMax(), Target);
    // The position never passes the target. After Max 200, Target 50 and Position 80 the bar
    // stands at 50; with Max alone the target is 0 and a position has no effect.
    if (Position >= 0)
        barPROGRESS->SetPosition(std::min(FTarget, Position));
    if (Position > 0 && Target == Position && Position >= barPROGRESS->GetMax()) {
        // The job's end: the full bar stays in sight for a moment.
        Application->ProcessMessages();
        OstDelayMilliseconds(EndPauseMs);
    }
    if (Ask) {
        FAsking = true;
        // Stopped while the question is open, and started again only after No.
        timPROGRESS->SetEnabled(false);
        const int answer = AskQuestion ? AskQuestion(Text, GetCaption())
                                       : OstMessageBox(WindowHandle(), Text, GetCaption(),
                                                       win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2 |
                                                           win::MB_SETFOREGROUND);
        CancelledByUser = answer == win::IDYES;
        if (!CancelledByUser)
            timPROGRESS->SetEnabled(true);
        btnCANCEL->SetEnabled(!CancelledByUser);
        FCancelled = CancelledByUser;
        FAsking = false;
    }
    // Once cancelled, each later report repeats it, so a job that overlooked one answer is told
    // again.
    if (FCancelled)
        CancelledByUser = true;
    Application->ProcessMessages();
}

void TKesLxReadProgress::timPROGRESSTimer(TObject*)
{
    if (FAsking || FCancelled || FFinished)
        return;
    const int position = barPROGRESS->GetPosition();
    const int max = barPROGRESS->GetMax();
    if (position >= FTarget || position >= max)
        return;
    // About half a pixel of the bar per tick, but at least 1: with a width of 440, a maximum of
    // 8800 gives steps of 10, while 100 gives 0 and so 1.
    const int step = std::max(1, max / (2 * std::max(1, barPROGRESS->GetWidth())));
    barPROGRESS->SetPosition(std::min({FTarget, position + step, max}));
}

void TKesLxReadProgress::btnCANCELClick(TObject*)
{
    if (FFinished) {
        SetModalResult(mrCancel);
        return;
    }
    // The window stays open until the job returns; the click only records the wish and passes it
    // to the parent.
    btnCANCEL->SetEnabled(false);
    FCancelled = true;
    KesSendIEFileCancelRequest(FParent);
}

void TKesLxReadProgress::FormCloseQuery(bool& CanClose)
{
    // While the job runs the window refuses to close and treats the attempt as a press of Cancel,
    // once only.
    CanClose = FFinished;
    if (!CanClose && !FCancelled)
        btnCANCELClick(nullptr);
}

void TKesLxReadProgress::FormClose()
{
    GProgressWindow = 0;
    TLxReadDialogForm::FormClose();
}

bool KesShowReadProgress(win::HWND Owner, win::HWND Parent, TLxLanguageManager* LanguageManager,
                         TLxReadProgressReport* ProgressHolder, const TLxReadProgressJob& Job, void* JobData,
                         const QString& LogFile, const QString& FirstMessage, const QString& Caption)
{
    auto window = std::make_unique<TKesLxReadProgress>(nullptr);
    window->Prepare(Owner, Parent, LanguageManager, ProgressHolder, Job, JobData, LogFile, FirstMessage, Caption);
    const bool ok = window->ShowModal() == mrOk;
    if (ProgressHolder)
        *ProgressHolder = nullptr;
    window.reset();
    GProgressWindow = 0;
    return ok;
}
