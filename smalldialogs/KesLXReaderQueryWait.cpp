/*
 * A modal dialog that waits on behalf of an owner window for one of three things, chosen by the
 * wait kind: the lock of a method (0), the owner reporting that it is ready (1 to 5), or a worker
 * thread reporting that it has finished (6). Initialize has to come before the dialog is shown, as
 * it starts the lock request or the thread; FormShow then sets the timers going through
 * RefreshDisplay. Kinds 1 to 5 can turn into kind 0 on the way. The outcome collects in Result,
 * which also decides at closing whether the lock request is released.
 */
#include "KesLXReaderQueryWait.h"

#include "LxQueryWaitManager.h"
#include "LxQueryWaitNewMakeThread.h"

#include "OstBtnCtl.h"
#include "kesLxEnabled.h"

#include "OstDrawUtl.h"
#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"
#include "kesLxOtherLockHolder.h"

#include "VclExtCtrls.h"
#include "VclGraphics.h"
#include "VclMessages.h"
#include "VclStdCtrls.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <iterator>

using namespace vcl;

namespace {

constexpr int ClientW = 660;
constexpr int ClientH = 340;
// Set when the form is created and again after the unlock link was used; UnlockCheck goes over to
// UnlockCheckMs.
constexpr int UnlockIdleMs = 60000;
constexpr int UnlockCheckMs = 5000;
// Interval at which the owner is polled, and the first one for the worker thread.
constexpr int ViewerCheckMs = 500;

// One value for all dialogs of the process, read when Initialize creates the worker thread.
int GNewMakeCheckMs = 0;

void SetPicture(TImage* Image, const QImage& Picture)
{
    TBitmap bitmap;
    bitmap.SetImage(Picture);
    Image->Picture()->SetGraphic(&bitmap);
}

// The information sign beside the message.
QImage InfoPicture()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x1f, 0x5f, 0xb0));
    p.setBrush(QColor(0x2f, 0x7f, 0xd8));
    p.drawEllipse(1, 1, 30, 30);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(14, 6, 5, 5);
    p.drawRect(14, 13, 5, 13);
    return image;
}

// The waiting sign before the status line: a ring of dots whose dark end goes round,
// one frame per dot.
QImage WaitFrame(int Step)
{
    QImage image(25, 25, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPoint dots[] = {{12, 3}, {18, 6}, {21, 12}, {18, 18}, {12, 21}, {6, 18}, {3, 12}, {6, 6}};
    constexpr int count = int(std::size(dots));
    for (int i = 0; i < count; ++i) {
        // Adding count keeps the remainder from going negative. At step 0, dot 0 has age 0 and
        // shade 60, dot 7 has age 1 and shade 82, and dot 1 has age 7 and shade 214, the palest.
        const int age = (Step - i + count) % count;
        const int shade = std::min(220, 60 + age * 22);
        p.setBrush(QColor(shade, shade, shade));
        p.drawEllipse(dots[i], 2, 2);
    }
    return image;
}

// The frames as an animated GIF picture that repeats for ever.
QByteArray WaitAnimation()
{
    // Has to equal the number of dots in WaitFrame, so that the last frame leads into the first
    // without a jump.
    constexpr int frames = 8;
    QList<QImage> pictures;
    for (int f = 0; f < frames; ++f)
        pictures << WaitFrame(f);
    return OstGrayAnimationGif(pictures, Qt::black, 10); // 100 ms a frame
}

void SetWaitPicture(TImage* Image)
{
    QByteArray data = WaitAnimation();
    // The buffer works on data without owning it, so data has to outlive it.
    QBuffer buffer(&data);
    // If the animation can't be loaded, a still first frame stands in. It isn't a TGIFImage, so
    // AnimateWaitPicture leaves it alone.
    if (!buffer.open(QIODevice::ReadOnly) || !Image->Picture()->LoadFromStream(&buffer))
        SetPicture(Image, WaitFrame(0));
}

void AnimateWaitPicture(TImage* Image, bool On)
{
    if (auto* gif = dynamic_cast<TGIFImage*>(Image->Picture()->GetGraphic()))
        gif->SetAnimate(On);
}

// The legend picture of the viewer's check: a document and a database.
QImage LegendPicture()
{
    QImage image(64, 23, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x55, 0x55, 0x55));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygon({QPoint(6, 2), QPoint(20, 2), QPoint(25, 7), QPoint(25, 21), QPoint(6, 21)}));
    p.setBrush(QColor(0xf2, 0xc9, 0x4c));
    p.drawRect(38, 6, 20, 14);
    p.drawEllipse(38, 2, 20, 8);
    return image;
}

TPanel* MakePanel(TComponent* Owner, TWinControl* Parent, TAlign Align)
{
    // The owner frees the panel, while the parent is the control it appears in.
    auto* panel = new TPanel(Owner);
    panel->SetParent(Parent);
    panel->SetAlign(Align);
    panel->BevelOuter = bvNone;
    panel->BevelInner = bvNone;
    panel->ShowCaption = false;
    return panel;
}

TLabel* MakeLabel(TComponent* Owner, TWinControl* Parent)
{
    auto* label = new TLabel(Owner);
    label->SetParent(Parent);
    label->SetAutoSize(false);
    label->SetTransparent(true);
    return label;
}

// Centred on the owner's window rectangle, or on the work area when the owner is not a
// visible window, and kept inside the work area.
void CenterFormOnOwner(TCustomForm* Form, win::HWND Owner)
{
    TRect base;
    // The tests run from left to right, so the rectangle is asked for only if the owner is a
    // visible window.
    const bool onOwner = Owner && win::IsWindow(Owner) && win::IsWindowVisible(Owner) && GetWindowRect(Owner, &base);
    const TRect area = onOwner ? Screen->MonitorFromRect(base).WorkareaRect : Screen->WorkAreaRect();
    if (!onOwner)
        base = area;
    int left = base.Left + (base.Width() - Form->GetWidth()) / 2;
    int top = base.Top + (base.Height() - Form->GetHeight()) / 2;
    // The lower bound is applied last, so a form larger than the work area keeps its top left
    // corner in view. With a work area from 0 to 1000, a form 660 wide and an owner 400 wide at
    // 900, left comes to 770 and is pulled back to 340.
    left = std::max(area.Left, std::min(left, area.Right - Form->GetWidth()));
    top = std::max(area.Top, std::min(top, area.Bottom - Form->GetHeight()));
    Form->SetBounds(left, top, Form->GetWidth(), Form->GetHeight());
}

} // namespace

TKesLXReaderQueryWait::TKesLXReaderQueryWait(TComponent* AOwner) : TForm(AOwner)
{
    // FormCreate sets up the unlock link and its timer, which BuildComponents has to create first.
    BuildComponents();
    FormCreate();
}

TKesLXReaderQueryWait::~TKesLXReaderQueryWait()
{
    FormDestroy();
}

QString TKesLXReaderQueryWait::ClassName() const
{
    return KesQueryWaitClassName;
}

// Has to be called before Initialize to count for a dialog of kind 6. Negative values become 0.
void TKesLXReaderQueryWait::SetNewMakeCheckInterval(int Milliseconds)
{
    GNewMakeCheckMs = std::max(0, Milliseconds);
}

// Builds the control tree in code: pnlENABLED fills the form and holds the rest, and the form, as
// the owner, frees the components. Both timers start disabled; RefreshDisplay switches them on as
// the wait kind needs.
void TKesLXReaderQueryWait::BuildComponents()
{
    SetBorderStyle(bsDialog);
    SetCaption(QStringLiteral("Folvane Viewer"));
    Font()->SetName(QStringLiteral("Meiryo UI"));
    Font()->SetHeight(13);
    KeyPreview = true;
    SetClientWidth(ClientW);
    SetClientHeight(ClientH);

    pnlENABLED = TLxEnabledCtrlPanel::FillForm(this);

    pnlFRM = MakePanel(this, pnlENABLED, alTop);
    pnlFRM->SetHeight(290);
    pnlFRM->SetColor(clWhite);

    imgINFO = new TImage(this);
    imgINFO->SetParent(pnlFRM);
    imgINFO->SetBounds(30, 20, 32, 32);
    SetPicture(imgINFO, InfoPicture());

    lblSTAT = MakeLabel(this, pnlFRM);
    lblSTAT->SetBounds(110, 200, 520, 45);
    lblSTAT->SetLayout(tlCenter);

    imgCAPA = new TImage(this);
    imgCAPA->SetParent(pnlFRM);
    imgCAPA->SetBounds(80, 210, 25, 25);
    SetWaitPicture(imgCAPA);

    btnUNLOCK = new TOstLinkButton(this);
    btnUNLOCK->SetParent(pnlFRM);
    btnUNLOCK->SetBounds(80, 250, 420, 25);
    btnUNLOCK->SetAlignment(taLeftJustify);
    btnUNLOCK->SetBorderLineWidth(0);
    btnUNLOCK->SetUnderline(false);
    btnUNLOCK->SetTransparent(true);
    btnUNLOCK->SetVisible(false);
    btnUNLOCK->OnClick = [this](TObject* Sender) { btnUNLOCKClick(Sender); };

    pnlMSG = MakePanel(this, pnlFRM, alNone);
    pnlMSG->SetBounds(80, 20, 550, 170);
    pnlMSG->SetColor(clWhite);

    lblMSG = MakeLabel(this, pnlMSG);
    lblMSG->SetBounds(0, 0, 550, 16);
    lblMSG->SetWordWrap(true);

    pnlICONS = MakePanel(this, pnlMSG, alNone);
    pnlICONS->SetBounds(0, 150, 550, 23);
    pnlICONS->SetColor(clWhite);
    pnlICONS->SetVisible(false);

    imgICONS = new TImage(this);
    imgICONS->SetParent(pnlICONS);
    imgICONS->SetAlign(alLeft);
    imgICONS->SetAutoSize(true);
    SetPicture(imgICONS, LegendPicture());

    lblICONS = MakeLabel(this, pnlICONS);
    lblICONS->SetAlign(alLeft);
    lblICONS->SetLayout(tlCenter);
    lblICONS->SetAutoSize(true);
    lblICONS->Margins()->SetBounds(0, 0, 10, 0);
    lblICONS->SetAlignWithMargins(true);

    btnRETRY = new TButton(this);
    btnRETRY->SetParent(pnlENABLED);
    btnRETRY->SetBounds(160, 300, 140, 30);
    // As the default button it answers Enter, while btnCANCEL answers Esc.
    btnRETRY->SetDefault(true);
    btnRETRY->SetVisible(false);
    btnRETRY->OnClick = [this](TObject* Sender) { btnRETRYClick(Sender); };

    btnCANCEL = new TButton(this);
    btnCANCEL->SetParent(pnlENABLED);
    btnCANCEL->SetBounds(360, 300, 140, 30);
    btnCANCEL->Cancel = true;
    btnCANCEL->OnClick = [this](TObject* Sender) { btnCANCELClick(Sender); };

    timUNLOCK = new TTimer(this);
    timUNLOCK->SetEnabled(false);
    timUNLOCK->SetOnTimer([this](TObject* Sender) { timUNLOCKTimer(Sender); });
    timOTHER = new TTimer(this);
    timOTHER->SetEnabled(false);
    timOTHER->SetInterval(2000);
    timOTHER->SetOnTimer([this](TObject* Sender) { timOTHERTimer(Sender); });

    OnShow = [this](TObject*) { FormShow(); };
    OnCloseQuery = [this](TObject*, bool& CanClose) { FormCloseQuery(CanClose); };
    // Hiding instead of freeing leaves the object alive after ShowModal, so that the caller can
    // still read the result.
    OnClose = [this](TObject*, TCloseAction& Action) {
        FormClose();
        Action = caHide;
    };
    OnKeyUp = [this](TObject*, WORD& Key, TShiftState) { FormKeyUp(Key); };
    // The VCL calls Loaded after streaming a form file; for controls built in code the call is
    // made by hand.
    pnlENABLED->Loaded();
    pnlENABLED->SetCtrlEnabled(true);
}

void TKesLXReaderQueryWait::FormCreate()
{
    FMsgShowAfter = KesMsgShowAfter();
    // A registered name gives the same message number in every process of the session, so dialogs
    // of several programs can find each other.
    FMsgSearch = win::RegisterWindowMessage(QStringLiteral("WM_QUERYWAIT_SEARCH"));
    FMsgCheckStatus = KesMsgQueryWaitCheckStatus();
    OtherDialogs.clear();
    LaterDialogs.clear();
    Manager.reset();
    NewMakeThread.reset();
    UnlockBusy = false;
    InTimer = false;
    MakerShown = false;
    Result = 0;
    WaitKind = 0;
    HolderMethod = 0;
    HolderHost.clear();
    HolderUser.clear();
    HolderFound = false;
    HolderText.clear();
    HolderMisses = 0;
    ReadyCount = 0;
    // -1 matches no real value, so the first text and the first layout count as changed.
    CheckText = -1;
    LayoutShown = -1;
    SetUnlockShown(false);
    timUNLOCK->SetInterval(UnlockIdleMs);
}

// The timers stop and the callback is cut before the manager goes, so that nothing calls back into
// a form half torn down. With Closing set, a late timer tick returns at once.
void TKesLXReaderQueryWait::FormDestroy()
{
    if (timUNLOCK)
        timUNLOCK->SetEnabled(false);
    if (timOTHER)
        timOTHER->SetEnabled(false);
    Closing = true;
    NewMakeThread.reset();
    if (Manager)
        Manager->OnState = nullptr;
    Manager.reset();
    OtherDialogs.clear();
}

QString TKesLXReaderQueryWait::Text(const char* Key) const
{
    // Without a language manager every text is empty, which is not treated as an error.
    return Language ? Language->GetText(QLatin1String(Key)) : QString();
}

// Takes Option, WaitKind and Method in that order, three plain ints the compiler can't tell apart;
// KesRunQueryWaitDialog has them the other way round. The fields are set first because
// StartLockWait uses Owner and Method. Kinds 1 to 5 start nothing here: their polling begins with
// timUNLOCK once the form is shown.
void TKesLXReaderQueryWait::Initialize(win::HWND AOwner, TLxLanguageManager* ALanguage, int AOption, int AWaitKind,
                                       int AMethod)
{
    Owner = AOwner;
    Language = ALanguage;
    if (Language) {
        TOstFontRec font;
        Language->AssignFont(font, false);
        if (!font.Name.isEmpty())
            Font()->SetName(font.Name);
    }
    Method = AMethod;
    WaitKind = AWaitKind;
    Option = AOption;
    HolderMethod = 0;
    HolderHost.clear();
    HolderUser.clear();
    HolderFound = false;
    HolderText.clear();
    HolderMisses = 0;
    if (WaitKind == 0) {
        StartLockWait();
    } else if (WaitKind == 6 && !NewMakeThread) {
        TLxFovIOManager* io = KesGetIOManager();
        if (io) {
            // The settings are loaded again before entry 1 is looked up. If there is no such
            // entry, the thread gets an empty path.
            io->LoadReferFile(0);
            const TLxFolReferParam* next = io->GetParam(1);
            NewMakeThread = std::make_unique<TLxQueryWaitNewMakeThread>(next ? next->GetPath() : QString(),
                                                                        GNewMakeCheckMs);
        }
    }
}

// Asks for the lock of Method through a new manager, and does nothing if there is one already.
// WaitKind becomes 0, so the timers and RefreshDisplay treat the dialog as a lock wait from here
// on, even if it began as kind 1 to 5.
void TKesLXReaderQueryWait::StartLockWait()
{
    if (Manager)
        return;
    WaitKind = 0;
    Manager = std::make_unique<TLxQueryWaitManager>(Owner);
    // Hooked up before Request, so that a state change reported during the request isn't missed.
    Manager->OnState = [this](TLxQueryWaitManager* Sender, int AMethod, int State) {
        WaitStateChanged(Sender, AMethod, State);
    };
    Manager->Request(Method);
}

void TKesLXReaderQueryWait::FormShow()
{
    AnimateWaitPicture(imgCAPA, true);
    CenterFormOnOwner(this, Owner);
    if (Owner)
        KesNotifyViewerDialog(Owner, WindowHandle(), false, false);
    RefreshDisplay();
    if (WaitKind == 6) {
        // The dialog stays usable while the suite is disabled across programs.
        pnlENABLED->AutoControl = false;
        pnlENABLED->SetEnabled(true);
    } else {
        pnlENABLED->AutoControl = true;
    }
    // Centres the picture, 25 high, on the status line: 200 + (45 - 25) / 2 = 210.
    imgCAPA->SetTop(lblSTAT->GetTop() + (lblSTAT->GetHeight() - 25) / 2);
    // Announces this dialog to those already open. They answer with 2, and WndProc collects them
    // in OtherDialogs.
    win::SendNotifyMessage(win::HWND_BROADCAST, FMsgSearch, win::WPARAM(WindowHandle()), 1);
    // Posted rather than called, so that the steps in ShowAfter run after this handler has
    // returned.
    win::PostMessage(WindowHandle(), FMsgShowAfter, 0, 0);
}

// Second half of showing the dialog for Kind 0, and the delayed close for 999, which the timer
// posts when the worker thread has finished. Other values are ignored.
void TKesLXReaderQueryWait::ShowAfter(win::WPARAM Kind)
{
    if (Kind == 999) {
        Close();
        return;
    }
    if (Kind != 0)
        return;
    // A negative value means that F1 is down right now. The press began before the dialog was
    // ready, so FormKeyUp swallows its release instead of opening the help.
    if (!F1Held)
        F1Held = GetAsyncKeyState(VK_F1) < 0;
    const win::HWND self = WindowHandle();
    OstBringWindowToFront(self);
    // Kind 6 stays above other windows. For the other kinds the owner is placed directly beneath
    // the dialog, without being activated.
    if (WaitKind == 6)
        win::SetWindowPos(self, win::HWND_TOPMOST, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE);
    else if (Owner && win::IsWindow(Owner))
        win::SetWindowPos(Owner, self, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
    win::SetForegroundWindow(self);
    pnlFRM->Invalidate();
    Screen->SetCursor(crDefault);
}

void TKesLXReaderQueryWait::WndProc(TMessage& Message)
{
    // The test for a nonzero id keeps one that isn't registered yet from matching WM_NULL, which
    // is 0.
    if (FMsgShowAfter && Message.Msg == FMsgShowAfter) {
        Message.Result = 0;
        ShowAfter(Message.WParam);
        return;
    }
    // With A open, B announces itself with 1: A files B under LaterDialogs and answers 2, and B
    // files A under OtherDialogs. When C opens next, B's answer to it reaches A too but is
    // dropped, since A knows B as a later one. So A and B don't end up waiting for each other.
    if (FMsgSearch && Message.Msg == FMsgSearch) {
        Message.Result = 0;
        const win::HWND sender = win::HWND(Message.WParam);
        // A broadcast also comes back to the window that sent it.
        if (sender == 0 || sender == WindowHandle())
            return;
        if (Message.LParam == 1) {
            // A dialog opened after this one: it waits for this one, never the other way.
            if (!LaterDialogs.contains(sender))
                LaterDialogs.append(sender);
            win::SendNotifyMessage(win::HWND_BROADCAST, FMsgSearch, win::WPARAM(WindowHandle()), 2);
        } else if (Message.LParam == 2) {
            // Answers meant for a later dialog reach this one too; only the dialogs that
            // were open before this one count.
            if (!LaterDialogs.contains(sender) && !OtherDialogs.contains(sender))
                OtherDialogs.append(sender);
        }
        return;
    }
    TForm::WndProc(Message);
}

// Undoes what the unreachable state changed. On a client width of 660 the cancel button, 140 wide,
// goes back to 260.
void TKesLXReaderQueryWait::NormalLayout()
{
    imgCAPA->SetVisible(true);
    lblSTAT->SetVisible(true);
    btnRETRY->SetVisible(false);
    btnCANCEL->SetLeft((ClientWidth() - btnCANCEL->GetWidth()) / 2);
}

// Brings texts, layout and timers in line with the wait kind and, for kind 0, with the manager's
// state. Everything is first put back to a common start, so each branch sets only what differs for
// it.
void TKesLXReaderQueryWait::RefreshDisplay()
{
    SetCaption(QStringLiteral("Folvane Viewer"));
    timUNLOCK->SetEnabled(false);
    SetUnlockShown(false);

    btnUNLOCK->SetCaption(Text("READDLG.QUERYWAIT.UNLOCK"));
    btnRETRY->SetCaption(Text("READDLG.QUERYWAIT.RETRY"));
    btnCANCEL->SetCaption(Text("READDLG.QUERYWAIT.CANCEL"));

    // ShowViewerCheckText moves the legend and resizes the message. Both are put back here, as the
    // wait kind may have changed since.
    pnlICONS->SetVisible(false);
    pnlICONS->SetAlign(alNone);
    lblICONS->SetCaption(Text("READDLG.DATSHA.MSGBOX19ICN"));
    lblMSG->SetAutoSize(false);
    lblMSG->SetAlign(alClient);

    if (WaitKind == 6) {
        timOTHER->SetEnabled(false);
        // For this kind HolderText holds the lines from ShowShareMaker and is empty until the
        // thread knows the names.
        lblMSG->SetCaption(Text("READDLG.DATSHA.WAITNEW.MSG") + HolderText);
        lblSTAT->SetCaption(Text("READDLG.DATSHA.WAITNEW.PRG"));
        NormalLayout();
        timUNLOCK->SetInterval(ViewerCheckMs);
        timUNLOCK->SetEnabled(true);
        return;
    }
    if (WaitKind >= 1 && WaitKind <= 5) {
        timOTHER->SetEnabled(false);
        if (WaitKind == 1) {
            lblMSG->SetCaption(Text("READDLG.DATSHA.MSGBOX14"));
            lblSTAT->SetCaption(Text("READDLG.WAITSYNC.PROC"));
        } else {
            // Forced, because the reset above undid the label layout even if the text stays the
            // same.
            ShowViewerCheckText(Option != 0, true);
        }
        NormalLayout();
        timUNLOCK->SetInterval(ViewerCheckMs);
        timUNLOCK->SetEnabled(true);
        return;
    }
    if (!Manager)
        return;
    int layout = 0;
    switch (Manager->GetState()) {
    case TLxQueryWaitManager::StateUnreachable: {
        timOTHER->SetEnabled(false);
        lblMSG->SetCaption(Text("READDLG.QUERYWAIT.ERRMSG"));
        imgCAPA->SetVisible(false);
        lblSTAT->SetVisible(false);
        btnRETRY->SetVisible(true);
        const int gap = 40 * (btnCANCEL->GetWidth() / 140);
        // With both buttons 140 wide the gap is 40, so retry goes to (660 - 140 - 140 - 40) / 2 =
        // 170 and cancel to 660 - 170 - 140 = 350.
        const int retryLeft = (ClientWidth() - btnCANCEL->GetWidth() - btnRETRY->GetWidth() - gap) / 2;
        btnRETRY->SetLeft(retryLeft);
        btnCANCEL->SetLeft(ClientWidth() - retryLeft - btnCANCEL->GetWidth());
        // In the VCL, SetFocus raises an exception on a control that can't take the focus, for
        // instance while the form is still hidden.
        if (btnRETRY->CanFocus())
            btnRETRY->SetFocus();
        layout = 1;
        break;
    }
    case TLxQueryWaitManager::StateWaiting:
        // timOTHER leads back here every 2 seconds, and GetHolderText below then reads the lock
        // holder anew.
        if (!timOTHER->GetEnabled())
            timOTHER->SetEnabled(true);
        lblMSG->SetCaption(Text("READDLG.QUERYWAIT.WAITMSG") + GetHolderText());
        lblSTAT->SetCaption(Text("READDLG.QUERYWAIT.WAIT"));
        NormalLayout();
        timUNLOCK->SetEnabled(true);
        layout = 2;
        break;
    // Any state other than the two above gets the timeout texts and no further reading of the
    // holder.
    default:
        timOTHER->SetEnabled(false);
        lblMSG->SetCaption(Text("READDLG.QUERYWAIT.TIMEMSG"));
        lblSTAT->SetCaption(Text("READDLG.QUERYWAIT.TIMEOUT"));
        NormalLayout();
        timUNLOCK->SetEnabled(true);
        layout = 3;
        break;
    }
    // The panel is repainted only when the arrangement changes, not on each refresh of the texts.
    if (layout != LayoutShown)
        pnlFRM->Invalidate();
    LayoutShown = layout;
}

// Shows the text for documents or for the database, with the legend beneath. CheckText remembers
// the last choice, so that the poll, twice a second, doesn't lay out and repaint an unchanged
// display; Force overrides that.
void TKesLXReaderQueryWait::ShowViewerCheckText(bool Documents, bool Force)
{
    const int wanted = Documents ? 0 : 1;
    if (wanted == CheckText && !Force)
        return;
    CheckText = wanted;
    lblICONS->SetCaption(Text("READDLG.DATSHA.MSGBOX19ICN"));
    if (Documents) {
        lblMSG->SetCaption(Text("READDLG.DATSHA.MSGBOX18"));
        lblSTAT->SetCaption(Text("READDLG.WAITSYNC.DOCPROC"));
    } else {
        lblMSG->SetCaption(Text("READDLG.DATSHA.MSGBOX19"));
        lblSTAT->SetCaption(Text("READDLG.WAITSYNC.DBPROC"));
    }
    imgCAPA->SetVisible(true);
    lblSTAT->SetVisible(true);
    lblMSG->SetAlign(alNone);
    // The width is set before autosizing, which then finds the height of the wrapped text; the
    // legend goes 16 pixels below it.
    lblMSG->SetBounds(0, 0, pnlMSG->GetWidth(), lblMSG->GetHeight());
    lblMSG->SetAutoSize(true);
    pnlICONS->SetAlign(alNone);
    pnlICONS->SetBounds(0, lblMSG->GetTop() + lblMSG->GetHeight() + 16, pnlMSG->GetWidth(), pnlICONS->GetHeight());
    pnlICONS->SetVisible(true);
    lblMSG->Invalidate();
    lblSTAT->Invalidate();
}

// Starts with a blank line because the result is appended to a message. An empty host or user is
// shown as unknown, and an empty Since drops its line.
QString TKesLXReaderQueryWait::HolderLines(const QString& Host, const QString& User, const QString& Since) const
{
    const QString unknown = Text("READDLG.QUERYWAIT.UNKNOWN");
    QString lines = QStringLiteral("\r\n\r\n") + Text("READDLG.QUERYWAIT.PCNAME") + (Host.isEmpty() ? unknown : Host)
        + QStringLiteral("\r\n") + Text("READDLG.QUERYWAIT.USRNAME") + (User.isEmpty() ? unknown : User);
    if (!Since.isEmpty())
        lines += QStringLiteral("\r\n") + Text("READDLG.QUERYWAIT.SINCE") + Since;
    return lines;
}

// Reads the holder of the lock and returns the lines for it, which are rebuilt only when something
// changed. Names, time and miss count belong to one method, so another method starts afresh.
QString TKesLXReaderQueryWait::GetHolderText()
{
    if (Method != HolderMethod) {
        HolderMethod = Method;
        HolderHost.clear();
        HolderUser.clear();
        HolderFound = false;
        HolderText.clear();
        HolderMisses = 0;
        HolderSince.clear();
    }
    const bool changed = KesReadOtherLockHolder(Method, HolderHost, HolderUser, HolderFound);
    // Since when the holder has kept the lock, so that the user can judge whether it
    // still works or is gone.
    QString since;
    if (HolderFound) {
        QString host, user;
        win::TDateTime taken = 0;
        // The time comes from a second read, and the lock may have changed hands in between. It is
        // used only if the host is still the same, ignoring case.
        if (KesReadOtherLockSince(Method, host, user, taken) && host.compare(HolderHost, Qt::CaseInsensitive) == 0)
            since = KesLockSinceText(taken);
    }
    if (changed || since != HolderSince) {
        HolderSince = since;
        if (HolderFound) {
            HolderText = HolderLines(HolderHost, HolderUser, HolderSince);
            HolderMisses = 0;
        } else if (changed && ++HolderMisses >= 3) {
            // Only the third counted miss blanks the text; until then the last known holder stays
            // on display. Finding a holder sets the count back to 0.
            HolderText.clear();
        }
    }
    return HolderText;
}

// Callback of the manager: locked ends the dialog with 1, released with 0, and other states only
// refresh the display. While btnUNLOCKClick has its question open the result is just stored, since
// that handler closes the dialog itself when it is done.
void TKesLXReaderQueryWait::WaitStateChanged(TLxQueryWaitManager*, int, int State)
{
    if (State == TLxQueryWaitManager::StateLocked || State == TLxQueryWaitManager::StateReleased) {
        const int result = State == TLxQueryWaitManager::StateLocked ? 1 : 0;
        if (UnlockBusy)
            Result = result;
        else
            CloseWith(result);
        return;
    }
    RefreshDisplay();
}

void TKesLXReaderQueryWait::CloseWith(int AResult)
{
    Result = AResult;
    Close();
}

// Adds the PC and user found by the worker thread to the message, once per dialog. HolderKnown is
// tested before the names are read, as the thread may not have them yet.
void TKesLXReaderQueryWait::ShowShareMaker()
{
    if (MakerShown || !NewMakeThread || !NewMakeThread->HolderKnown)
        return;
    MakerShown = true;
    HolderText = HolderLines(NewMakeThread->HolderHost, NewMakeThread->HolderUser, QString());
    RefreshDisplay();
}

void TKesLXReaderQueryWait::timOTHERTimer(TObject*)
{
    if (WaitKind == 0 && Manager && Manager->GetState() == TLxQueryWaitManager::StateWaiting)
        RefreshDisplay();
}

// Keeps the flag and the button in step. UnlockCheck compares against the flag, so the button's
// visibility should be changed only through here.
void TKesLXReaderQueryWait::SetUnlockShown(bool Shown)
{
    FUnlockShown = Shown;
    btnUNLOCK->SetVisible(Shown);
}

// Shows or hides the unlock link depending on whether KesExistsNoChangeHosts reports hosts. The
// timer rests during the check and then goes on at 5 seconds, also for kind 6, whose first tick
// comes after half a second.
void TKesLXReaderQueryWait::UnlockCheck()
{
    timUNLOCK->SetEnabled(false);
    const bool exists = KesExistsNoChangeHosts();
    if (exists && !FUnlockShown) {
        SetUnlockShown(true);
        pnlFRM->Invalidate();
        btnUNLOCK->Invalidate();
    } else if (!exists && FUnlockShown) {
        SetUnlockShown(false);
        pnlFRM->Invalidate();
    }
    timUNLOCK->SetInterval(UnlockCheckMs);
    timUNLOCK->SetEnabled(true);
}

void TKesLXReaderQueryWait::timUNLOCKTimer(TObject*)
{
    if (Closing || InTimer || UnlockBusy)
        return;
    InTimer = true;
    // InTimer stops a second tick from nesting while SendMessage waits for the owner. The guard
    // clears it on every way out, early returns and exceptions included.
    struct Guard {
        bool& Flag;
        ~Guard() { Flag = false; }
    } guard{InTimer};

    if (WaitKind >= 1 && WaitKind <= 5) {
        const bool ownerLives = Owner && win::IsWindow(Owner);
        // The owner gets the dialog's handle and the wait kind. An owner that is gone counts as
        // the answer 0, not ready.
        const win::LRESULT answer = ownerLives
            ? win::SendMessage(Owner, FMsgCheckStatus, win::WPARAM(WindowHandle()), win::LPARAM(WaitKind))
            : 0;
        if (answer == 100) {
            // 100 means ready, and it takes three in a row: the counts 1 and 2 return, 3 goes on.
            // Any other answer starts the count again.
            if (++ReadyCount <= 2)
                return;
            // No message takes a closed dialog off the list, so dead windows are dropped here.
            // While a dialog opened earlier still exists, the count starts over and the owner has
            // to report ready three times more.
            OtherDialogs.erase(std::remove_if(OtherDialogs.begin(), OtherDialogs.end(),
                                              [](win::HWND Window) { return !win::IsWindow(Window); }),
                               OtherDialogs.end());
            if (!OtherDialogs.isEmpty()) {
                ReadyCount = 0;
                return;
            }
            // The same message with 0 in place of the dialog's handle, which tells it apart from a
            // poll.
            if (Owner && win::IsWindow(Owner))
                win::SendMessage(Owner, FMsgCheckStatus, 0, win::LPARAM(WaitKind));
            TLxFovIOManager* io = KesGetIOManager();
            const TLxFolReferParam* current = io ? io->GetParam(0) : nullptr;
            // In a shared folder the lock comes next: for kind 1 in any case, for kinds 2 to 5
            // only if Method is set and shared. Otherwise the wait ends here with 1.
            if (current && current->IsShared() && (WaitKind == 1 || (Method != 0 && current->IsSharedFor(Method)))) {
                StartLockWait();
                RefreshDisplay();
            } else {
                CloseWith(1);
            }
        } else {
            ReadyCount = 0;
            // 101 selects the document text, any other answer the database text.
            if (WaitKind >= 2)
                ShowViewerCheckText(answer == 101, false);
        }
        return;
    }
    if (WaitKind == 6) {
        ShowShareMaker();
        if (NewMakeThread && NewMakeThread->Finished != 0) {
            Result = NewMakeThread->Finished;
            // The close is posted, so it runs from ShowAfter once this tick has returned and its
            // guard has cleared InTimer.
            win::PostMessage(WindowHandle(), FMsgShowAfter, 999, 0);
        }
    }
    UnlockCheck();
}

// Withdraws the failed request and places it again with the same manager. Messages are handled in
// between and can run other handlers, so Manager is tested a second time before it is used.
void TKesLXReaderQueryWait::btnRETRYClick(TObject*)
{
    if (!Manager)
        return;
    timUNLOCK->SetEnabled(false);
    SetUnlockShown(false);
    pnlFRM->Invalidate();
    Manager->Release(Method);
    Application->ProcessMessages();
    if (!Manager)
        return;
    Manager->Request(Method);
    RefreshDisplay();
}

void TKesLXReaderQueryWait::btnCANCELClick(TObject*)
{
    // With 0 here, FormCloseQuery releases the lock request.
    Result = 0;
    if (WaitKind == 6) {
        // The service's progress window learns that the user gave up joining.
        win::HWND progress = KesFindDataServerProgressWindow(true);
        if (!progress)
            progress = KesFindDataServerProgressWindow(false);
        if (progress && win::IsWindow(progress))
            win::SendNotifyMessage(progress, FMsgShowAfter, 200, 0);
    }
    Close();
}

void TKesLXReaderQueryWait::btnUNLOCKClick(TObject*)
{
    if (UnlockBusy)
        return;
    UnlockBusy = true;
    timUNLOCK->SetEnabled(false);
    // An exception is swallowed so that the lines below still run: with UnlockBusy left set, later
    // ticks and clicks would return at once.
    try {
        if (KesConfirmCutNoChangeHosts(WindowHandle(), Language, false)) {
            SetUnlockShown(false);
            pnlFRM->Invalidate();
        }
    } catch (...) {
    }
    timUNLOCK->SetInterval(UnlockIdleMs);
    if (!Closing)
        timUNLOCK->SetEnabled(true);
    UnlockBusy = false;
    Close();
}

void TKesLXReaderQueryWait::FormKeyUp(WORD& Key)
{
    if (!pnlENABLED->GetCtrlEnabled() || Key != VK_F1)
        return;
    // Marks the key as handled, also when the help isn't opened.
    Key = 0;
    if (F1Held) {
        F1Held = false;
        return;
    }
    OstShowHtmlHelpTopic(WindowHandle(), Application->HelpFile, QStringLiteral("READER.HELP.NETSHARE"),
                         Language ? win::DWORD(Language->GetCodePage()) : 0);
}

// Result 1 means that the lock was obtained, and it is left in place for the caller; with other
// results the request is released. Closing guards the release and the notice to the owner, so that
// a repeated close doesn't do them twice. The close itself is not refused.
void TKesLXReaderQueryWait::FormCloseQuery(bool& CanClose)
{
    timUNLOCK->SetEnabled(false);
    if (Manager) {
        if (Result != 1 && !Closing)
            Manager->Release(Method);
        Manager->OnState = nullptr;
    }
    if (!Closing && Owner)
        KesNotifyViewerDialog(Owner, WindowHandle(), true, false);
    Closing = true;
    CanClose = true;
}

void TKesLXReaderQueryWait::FormClose()
{
    AnimateWaitPicture(imgCAPA, false);
    timUNLOCK->SetEnabled(false);
    timOTHER->SetEnabled(false);
    if (Manager)
        Manager->OnState = nullptr;
    Closing = true;
}

QString TKesLXReaderQueryWait::MessageText() const
{
    return lblMSG->GetCaption();
}

QString TKesLXReaderQueryWait::StatusText() const
{
    return lblSTAT->GetCaption();
}

bool TKesLXReaderQueryWait::StatusShown() const
{
    return lblSTAT->GetVisible();
}

bool TKesLXReaderQueryWait::RetryShown() const
{
    return btnRETRY->GetVisible();
}

// Also false for the still picture that SetWaitPicture falls back to, which isn't a TGIFImage.
bool TKesLXReaderQueryWait::WaitPictureAnimated() const
{
    const auto* gif = dynamic_cast<const TGIFImage*>(imgCAPA->Picture()->GetGraphic());
    return gif && gif->FrameCount() > 1 && gif->GetAnimate();
}

bool TKesLXReaderQueryWait::LegendShown() const
{
    return pnlICONS->GetVisible();
}

// Gives 60000, 5000 or 500, depending on which phase set the interval last.
int TKesLXReaderQueryWait::UnlockInterval() const
{
    return int(timUNLOCK->GetInterval());
}

bool TKesLXReaderQueryWait::UnlockTimerRunning() const
{
    return timUNLOCK->GetEnabled();
}

bool TKesLXReaderQueryWait::OtherTimerRunning() const
{
    return timOTHER->GetEnabled();
}

// Runs the dialog from start to end and blocks until it is closed. The hourglass covers the setup,
// in which Initialize may already place the lock request.
int KesRunQueryWaitDialog(win::HWND Owner, TLxLanguageManager* Language, int Method, int WaitKind, int Option)
{
    Screen->SetCursor(crHourGlass);
    auto dialog = std::make_unique<TKesLXReaderQueryWait>(nullptr);
    dialog->Initialize(Owner, Language, Option, WaitKind, Method);
    Screen->SetCursor(crDefault);
    dialog->ShowModal();
    // Only the low seven bits count, so 0x81 would come back as 1.
    int result = dialog->GetResult() & 0x7F;
    if (result == 1 && WaitKind == 0) {
        TLxFovIOManager* io = KesGetIOManager();
        TLxFovExclusionControl* control = io ? io->GetExclusionControl() : nullptr;
        // A lock reported as obtained counts only if the local update marker of the method is
        // there. Without it, or without an exclusion control to ask, the caller gets 0.
        if (!control || !control->IsLocalUpdateMarkerPresent(Method))
            result = 0;
    }
    // Freed before the pending messages are handled, so that the windows beneath can repaint with
    // the dialog gone.
    dialog.reset();
    Application->ProcessMessages();
    Screen->SetCursor(crDefault);
    return result;
}
