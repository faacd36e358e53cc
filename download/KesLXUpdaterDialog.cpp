/*
 * Drives a dialog through numbered steps while its message loop stays free. Next arms a timer for
 * one tick, the tick posts the step number as a window message, and WndProc hands it to the
 * derived class's RunStep. MayClose stands between the steps and the user: a close is refused
 * until CloseNow sets it. Initialize belongs before the dialog is shown, since it loads the
 * language that the captions and error texts come from.
 */
#include "KesLXUpdaterDialog.h"

#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinWindows.h"

#include <algorithm>

using namespace vcl;

namespace {

constexpr int kClientWidth = 500;
constexpr int kClientHeight = 300;
constexpr std::int64_t kLogLimit = 20480000;

} // namespace

void KesUpdaterLog(const QString& Text)
{
    if (TLxFovIOManager* io = KesGetIOManager())
        OstWriteLog(Text, io->GetUpdateLogFileName(false), true, false, kLogLimit);
}

TKesLXUpdaterDialog::TKesLXUpdaterDialog(TComponent* AOwner) : TForm(AOwner), FLanguage(new TLxLanguageManager)
{
    SetBorderStyle(bsDialog);
    SetCaption(QStringLiteral("Folvane Viewer"));
    SetClientWidth(kClientWidth);
    SetClientHeight(kClientHeight);
    lblMSG = new TLabel(this);
    lblMSG->SetParent(this);
    lblMSG->SetAutoSize(false);
    lblMSG->SetWordWrap(true);
    lblMSG->SetBounds(24, 24, 452, 150);
    barPROGRESS = new TProgressBar(this);
    barPROGRESS->SetParent(this);
    barPROGRESS->SetBounds(24, 190, 452, 20);
    barPROGRESS->SetRange(0, 100);
    btnCLOSE = new TButton(this);
    btnCLOSE->SetParent(this);
    btnCLOSE->SetBounds(381, 250, 95, 27);
    btnCLOSE->SetEnabled(false);
    timCHECK = new TTimer(this);
    timCHECK->SetEnabled(false);
    // The timer stops itself first, so one call of Next yields one step; left running, it would
    // post the same step at each interval.
    timCHECK->SetOnTimer([this](TObject*) {
        timCHECK->SetEnabled(false);
        PostStep(NextStep);
    });
    OnCloseQuery = [this](TObject*, bool& CanClose) {
        CanClose = MayClose;
        if (!CanClose)
            KesUpdaterLog(ClassName() + QStringLiteral(".CloseQuery - Refused"));
    };
    FMsgShowAfter = KesMsgShowAfter();
    SetupFileName = KesGetIOManager()->GetUpdateFolder() + QStringLiteral("Folvane Viewer.msi");
}

TKesLXUpdaterDialog::~TKesLXUpdaterDialog() = default;

void TKesLXUpdaterDialog::Initialize(win::HWND OwnerWindow, win::DWORD LangId, int FolderKind,
                                     const QString& MessageKey)
{
    FLangId = LangId;
    // The language must be loaded before the captions below are fetched. A font without a name
    // leaves the form's own font in place.
    FLanguage->Load(OwnerWindow, KesSingleLanguageSelection(LangId), FolderKind);
    TOstFontRec font;
    FLanguage->AssignFont(font, false);
    if (!font.Name.isEmpty()) {
        Font()->SetName(font.Name);
        Font()->SetSize(font.Size);
    }
    SetCaption(Text(QStringLiteral("UPDATE.TITLE")));
    btnCLOSE->SetCaption(Text(QStringLiteral("UPDATE.CLOSE")));
    lblMSG->SetCaption(Text(MessageKey));
}

QString TKesLXUpdaterDialog::Text(const QString& Key) const
{
    return FLanguage->GetText(Key);
}

void TKesLXUpdaterDialog::PlaceOn(TForm* Reference)
{
    const TRect area = Screen->WorkAreaRect();
    TRect reference = area;
    TRect owner;
    if (Reference && Reference->HandleAllocated() && GetWindowRect(Reference->Handle(), &owner))
        reference = owner;
    // The difference may be negative: a dialog 500 wide over a reference at 785 with width 349
    // gets 785 + (-151) / 2 = 710.
    int left = reference.Left + (reference.Width() - GetWidth()) / 2;
    int top = reference.Top + (reference.Height() - GetHeight()) / 2;
    // With max outermost, the left and top edges win when the dialog is larger than the work area.
    left = std::max(area.Left, std::min(left, area.Right - GetWidth()));
    top = std::max(area.Top, std::min(top, area.Bottom - GetHeight()));
    SetBounds(left, top, GetWidth(), GetHeight());
}

void TKesLXUpdaterDialog::PostStep(int Step)
{
    win::PostMessage(Handle(), FMsgShowAfter, win::WPARAM(Step), 0);
}

void TKesLXUpdaterDialog::Next(int Step, int IntervalMs)
{
    NextStep = Step;
    timCHECK->SetInterval(unsigned(std::max(1, IntervalMs)));
    timCHECK->SetEnabled(true);
}

void TKesLXUpdaterDialog::Fail(const QString& Key)
{
    // The message box pumps messages, so a timer still armed could start another step behind the
    // error.
    timCHECK->SetEnabled(false);
    Screen->SetCursor(crDefault);
    OstMessageBox(Handle(), Text(Key) + QLatin1Char('\n') + Text(QStringLiteral("UPDATE.ALL.ERRWIN")), GetCaption(),
                  win::MB_ICONERROR | win::MB_SYSTEMMODAL | win::MB_SETFOREGROUND);
    btnCLOSE->SetEnabled(true);
    CloseNow();
}

void TKesLXUpdaterDialog::CloseNow()
{
    MayClose = true;
    Close();
}

void TKesLXUpdaterDialog::AnswerCloseRequest()
{
    // Closing a modal form sets its modal result, which the modal loop acts on once the running
    // step returns; resetting a refused one keeps the dialog open.
    if (GetModalResult() != mrNone && !CloseQuery())
        SetModalResult(mrNone);
}

void TKesLXUpdaterDialog::WndProc(TMessage& Message)
{
    // The test for 0 keeps WM_NULL, which is message 0, from being taken for a step when no id was
    // obtained.
    if (FMsgShowAfter && Message.Msg == FMsgShowAfter) {
        Message.Result = 0;
        RunStep(int(Message.WParam));
        return;
    }
    // F1 asks for no help here.
    if (Message.Msg == WM_HELP) {
        Message.Result = 1;
        return;
    }
    TForm::WndProc(Message);
}
