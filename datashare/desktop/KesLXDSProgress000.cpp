/*
 * Runs the one progress window of a share action and the free functions that reach it through
 * GProgress. ShowProgress creates the form or gives a live one its next command, and count
 * messages then pass through WndProc into FModel, from which ApplyModel refreshes the controls.
 * Showing, closing and the restore text go through the posted KesMsgShowAfter message, so they
 * happen after the current handler has returned. Several methods handle waiting messages before
 * they return, so a caller must read GProgress again afterwards instead of keeping a pointer to
 * the form.
 */
#include "KesLXDSProgress000.h"

#include "OstShutdownBlockReason.h"
#include "kesLxDSInstallTrace.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"
#include "kesLxOtherLockHolder.h"

#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"
#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinScreen.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>

using namespace vcl;

namespace {

// Null when no window is open. It is cleared before the form is deleted, so code that runs during
// the close already sees no window.
TKesLXDSProgress000* GProgress = nullptr;
// Turns true once the posted first-show message has been handled. ShowProgress waits on it when
// WaitForShow is set.
bool GShown = false;
// The window ShowProgress is setting up (the set-up handles messages); a close meanwhile
// only marks it.
TKesLXDSProgress000* GCreating = nullptr;
// Set by CloseProgressWindow in place of deleting the form, and read by ShowProgress as soon as
// the set-up returns.
bool GClosedWhileCreating = false;
int GCloseDelay = 2000;
int GAnimationInterval = 60;

constexpr int ClientW = 625;
constexpr int ClientH = 280;
// Top padding of the white panel in pixels. Layout also uses it at the bottom, halved to 11 when
// the Cancel button has its own strip below.
constexpr int FrameTop = 22;

const QString Caption = QStringLiteral("Folvane Viewer");

QString Text(TLxLanguageManager* Language, const char* Key)
{
    // A null language gives an empty text, so callers can build captions without a check of their
    // own.
    return Language ? Language->GetText(QLatin1String(Key)) : QString();
}

// The picture beside the message: a folder with a sheet going into it.
void DrawCapaPicture(TImage* Image)
{
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x9a, 0x7b, 0x2c));
    p.setBrush(QColor(0xf2, 0xc9, 0x4c));
    p.drawRect(4, 18, 40, 26);
    p.setBrush(Qt::white);
    p.setPen(QColor(0x55, 0x55, 0x55));
    p.drawRect(14, 4, 20, 24);
    p.drawLine(18, 10, 30, 10);
    p.drawLine(18, 15, 30, 15);
    p.drawLine(18, 20, 26, 20);
    p.end();
    TBitmap bitmap;
    bitmap.SetImage(image);
    Image->Picture()->SetGraphic(&bitmap);
}

} // namespace

TKesLXDSProgress000::TKesLXDSProgress000(TComponent* AOwner) : TForm(AOwner)
{
    Build();
}

// Stops the animation and releases the shut-down block. The globals are reset only if they still
// refer to this form, because CloseProgressWindow clears GProgress first and another window may
// have been registered since.
TKesLXDSProgress000::~TKesLXDSProgress000()
{
    if (timPROG)
        timPROG->SetEnabled(false);
    if (FShutdownBlock)
        FShutdownBlock->SetBlocked(false);
    if (GProgress == this) {
        GProgress = nullptr;
        GShown = false;
    }
}

QString TKesLXDSProgress000::ClassName() const
{
    return KesLXDSProgressClassName;
}

// Zero or a negative value brings back 2000 ms. Finish reads the value when it starts timCLOSE, so
// a change does not affect a close that is already counting down.
void TKesLXDSProgress000::SetCloseDelay(int Milliseconds)
{
    GCloseDelay = Milliseconds > 0 ? Milliseconds : 2000;
}

// Zero or a negative value brings back 60 ms. A running animation keeps its interval until
// ApplyModel next starts the timer.
void TKesLXDSProgress000::SetAnimationInterval(int Milliseconds)
{
    GAnimationInterval = Milliseconds > 0 ? Milliseconds : 60;
}

// Creates the controls with the form as their owner and wires the handlers. Nothing here depends
// on a language or on arguments; Initialise and Reinitialise fill in the texts later. Layout runs
// last because it needs both pnlFRM and btnCANCEL.
void TKesLXDSProgress000::Build()
{
    SetBorderStyle(bsToolWindow);
    SetFormStyle(fsStayOnTop);
    KeyPreview = true;
    SetCaption(Caption);
    Font()->SetName(QStringLiteral("Tahoma"));
    SetClientWidth(ClientW);
    SetClientHeight(ClientH);
    SetColor(clBtnFace);

    pnlFRM = new TPanel(this);
    pnlFRM->SetParent(this);
    pnlFRM->SetAlign(alTop);
    pnlFRM->BevelOuter = bvNone;
    pnlFRM->BevelInner = bvNone;
    pnlFRM->ShowCaption = false;
    pnlFRM->SetColor(clWhite);
    pnlFRM->Padding()->SetBounds(32, FrameTop, 32, 11);

    pnlPROG = new TPanel(this);
    pnlPROG->SetParent(pnlFRM);
    pnlPROG->SetAlign(alBottom);
    pnlPROG->BevelOuter = bvNone;
    pnlPROG->BevelInner = bvNone;
    pnlPROG->ShowCaption = false;
    pnlPROG->SetColor(clWhite);
    pnlPROG->SetHeight(22);
    pnlPROG->Padding()->SetBounds(22, 2, 22, 2);

    barPROGRESS = new TProgressBar(this);
    barPROGRESS->SetParent(pnlPROG);
    barPROGRESS->SetAlign(alClient);
    barPROGRESS->Smooth = true;

    btnUNLOCK = new TLabel(this);
    btnUNLOCK->SetParent(pnlPROG);
    btnUNLOCK->SetAlign(alClient);
    btnUNLOCK->SetTransparent(true);
    btnUNLOCK->Font()->SetColor(clBlue);
    btnUNLOCK->SetVisible(false);

    lblCOUNT = new TLabel(this);
    lblCOUNT->SetParent(pnlFRM);
    lblCOUNT->SetAlign(alBottom);
    lblCOUNT->SetAlignment(taRightJustify);
    lblCOUNT->SetAutoSize(false);
    lblCOUNT->SetHeight(18);
    lblCOUNT->SetTransparent(true);

    lblPROGRESS = new TLabel(this);
    lblPROGRESS->SetParent(pnlFRM);
    lblPROGRESS->SetAlign(alBottom);
    lblPROGRESS->SetAutoSize(false);
    lblPROGRESS->SetHeight(18);
    lblPROGRESS->SetTransparent(true);

    pnlMSG = new TPanel(this);
    pnlMSG->SetParent(pnlFRM);
    pnlMSG->SetAlign(alClient);
    pnlMSG->BevelOuter = bvNone;
    pnlMSG->BevelInner = bvNone;
    pnlMSG->ShowCaption = false;
    pnlMSG->SetColor(clWhite);

    pnlCAPA = new TPanel(this);
    pnlCAPA->SetParent(pnlMSG);
    pnlCAPA->SetAlign(alLeft);
    pnlCAPA->BevelOuter = bvNone;
    pnlCAPA->BevelInner = bvNone;
    pnlCAPA->ShowCaption = false;
    pnlCAPA->SetColor(clWhite);
    pnlCAPA->SetWidth(64);

    imgCAPA = new TImage(this);
    imgCAPA->SetParent(pnlCAPA);
    imgCAPA->SetBounds(0, 0, 48, 48);
    DrawCapaPicture(imgCAPA);

    lblMSG = new TLabel(this);
    lblMSG->SetParent(pnlMSG);
    lblMSG->SetAlign(alClient);
    lblMSG->SetAutoSize(false);
    lblMSG->SetWordWrap(true);
    lblMSG->SetTransparent(true);

    btnCANCEL = new TButton(this);
    btnCANCEL->SetParent(this);
    // Gives left 237 and top 236 for the 625 x 280 client area. Layout works out the top again
    // when the Cancel button is wanted.
    btnCANCEL->SetBounds((ClientW - 151) / 2, ClientH - 32 - 12, 151, 32);
    btnCANCEL->Cancel = true;
    btnCANCEL->OnClick = [this](TObject*) { CancelClick(); };

    timPROG = new TTimer(this);
    timPROG->SetEnabled(false);
    timPROG->SetInterval(unsigned(GAnimationInterval));
    // The model decides how long the bar moves by itself: the first AnimateStep that returns false
    // stops the timer.
    timPROG->SetOnTimer([this](TObject*) {
        if (FModel.AnimateStep())
            barPROGRESS->SetPosition(FModel.BarPosition);
        else
            timPROG->SetEnabled(false);
    });
    timCLOSE = new TTimer(this);
    timCLOSE->SetEnabled(false);
    // Fires once. It posts the close instead of calling it, because closing deletes the form and
    // with it this timer, whose handler would still be running.
    timCLOSE->SetOnTimer([this](TObject*) {
        timCLOSE->SetEnabled(false);
        win::PostMessage(WindowHandle(), KesMsgShowAfter(), 100, 0);
    });
    timOTHER = new TTimer(this);
    timOTHER->SetEnabled(false);
    timOTHER->SetInterval(2000);
    // Looks again every two seconds for another holder of the lock, so the names under the message
    // follow a change while the action waits.
    timOTHER->SetOnTimer([this](TObject*) {
        ReadHolder();
        UpdateMessageLine();
    });

    OnCloseQuery = [this](TObject*, bool& CanClose) { OnCloseQueryHandler(CanClose); };
    // Runs when Close gets past the query. caNone leaves the object alone, since the code that
    // called CloseNow deletes it. The empty text tells the callback that the window is going, and
    // the owner window comes back to the front if it still exists.
    OnClose = [this](TObject*, TCloseAction& Action) {
        Action = caNone;
        if (FTextCallback)
            FTextCallback(QString(), 0);
        if (FOwnerWindow && win::IsWindow(FOwnerWindow))
            win::BringWindowToTop(FOwnerWindow);
    };
    Layout();
}

// Arranges the window with or without the Cancel strip, according to FlagCancel. With a client
// height of 280 and a button height of 32 the panel gets 280 - 53 = 227, and the button top is 227
// + (280 - 227 - 32) / 2 = 237.
void TKesLXDSProgress000::Layout()
{
    const bool withCancel = FModel.Flags & TLxDSProgressModel::FlagCancel;
    if (withCancel) {
        pnlFRM->SetAlign(alTop);
        pnlFRM->Padding()->SetBounds(32, FrameTop, 32, FrameTop / 2);
        pnlFRM->SetHeight(ClientHeight() - btnCANCEL->GetHeight() * 5 / 3);
        btnCANCEL->SetTop(pnlFRM->GetHeight() + (ClientHeight() - pnlFRM->GetHeight() - btnCANCEL->GetHeight()) / 2);
        btnCANCEL->SetVisible(true);
    } else {
        btnCANCEL->SetVisible(false);
        pnlFRM->SetAlign(alClient);
        pnlFRM->Padding()->SetBounds(32, FrameTop, 32, FrameTop);
    }
}

// Takes over what stays fixed for the life of the window: language, callbacks, shut-down block,
// owner and KeepOpen. Reinitialise does not read these again, so a later command cannot change
// them. FLanguage has to be set first, as the texts below and in Reinitialise are looked up
// through it.
void TKesLXDSProgress000::Initialise(const TLxDSProgressArgs& Args)
{
    FLanguage = Args.Language;
    FCancelCallback = Args.CancelCallback;
    FTextCallback = Args.TextCallback;
    FShutdownBlock = Args.ShutdownBlock;
    FOwnerWindow = Args.Owner;
    FKeepOpen = Args.KeepOpen;
    FHolderMethod = 0;
    FHolderHost.clear();
    FHolderUser.clear();
    FHolderFound = false;
    FHolderText.clear();
    FHolderMisses = 0;
    if (FLanguage) {
        TOstFontRec font;
        FLanguage->AssignFont(font, false);
        if (!font.Name.isEmpty())
            Font()->SetName(font.Name);
    }
    // The block is given its texts and the window handle before it is switched on. The destructor
    // switches it off again.
    if (FShutdownBlock) {
        FShutdownBlock->SetEnabled(true);
        FShutdownBlock->DialogTitle = Caption;
        FShutdownBlock->ReasonMessage = Text(FLanguage, "READDLG.DATSHA.SDSHORT");
        FShutdownBlock->DialogMessage = Text(FLanguage, "READDLG.DATSHA.SDLONG");
        FShutdownBlock->SetOwnerWindow(WindowHandle());
        FShutdownBlock->SetBlocked(true);
    }
    btnUNLOCK->SetCaption(Text(FLanguage, "READDLG.QUERYWAIT.UNLOCK"));
    Reinitialise(Args);
    // Keeps the new window out of sight until BringForward or DoShow centres it.
    MoveOffDesktop();
}

// Loads one command into the window. Flags and formats go into the model before Reset and before
// RefreshDisplay, which builds the count line and layout from them. RefreshDisplay handles waiting
// messages, so a close can arrive before this returns.
void TKesLXDSProgress000::Reinitialise(const TLxDSProgressArgs& Args)
{
    FMessage = Args.Message;
    FModel.Flags = Args.Flags;
    FModel.StepFormat = Text(FLanguage, (Args.Flags & TLxDSProgressModel::FlagFileLine) ? "READDLG.DATSHA.PRGINCDOC"
                                                                                        : "READDLG.DATSHA.PRGPROCES");
    // Without a translated format the step text is shown as it is. With the file line flag an
    // empty format stays empty.
    if (FModel.StepFormat.isEmpty() && !(Args.Flags & TLxDSProgressModel::FlagFileLine))
        FModel.StepFormat = QStringLiteral("%s");
    FModel.CountFormat = Text(FLanguage, "READDLG.DATSHA.PRGCOUNT");
    FModel.CancelEnabled = Args.CancelEnabled;
    FModel.Reset(Args.Step, Args.StepCount);
    FCommand = Args.Command;
    FMethod = Args.Method;
    FParam = Args.Param;
    FWindow = Args.Window;
    FReplyWindow = Args.ReplyWindow;
    FUnlockWatch = Args.UnlockWatch;
    // Looking for another lock holder makes sense only for a command with a method; ReadHolder
    // also leaves at once when it is 0.
    timOTHER->SetEnabled(FMethod != 0);
    RefreshDisplay();
}

QString TKesLXDSProgress000::MessageLine() const
{
    return lblMSG->GetCaption();
}

QString TKesLXDSProgress000::FileLine() const
{
    return lblPROGRESS->GetVisible() ? lblPROGRESS->GetCaption() : QString();
}

QString TKesLXDSProgress000::CountLineText() const
{
    return lblCOUNT->GetCaption();
}

bool TKesLXDSProgress000::CancelVisible() const
{
    return btnCANCEL->GetVisible();
}

bool TKesLXDSProgress000::CancelButtonEnabled() const
{
    return btnCANCEL->GetEnabled();
}

int TKesLXDSProgress000::BarPosition() const
{
    return barPROGRESS->GetPosition();
}

// Asks who else holds the lock and turns the answer into FHolderText, which UpdateMessageLine puts
// after the message. It does nothing for method 0 or command 12.
void TKesLXDSProgress000::ReadHolder()
{
    if (FMethod == 0 || FCommand == 12)
        return;
    // What was learned for one method says nothing about another, so a change of method starts
    // again from empty names.
    if (FMethod != FHolderMethod) {
        FHolderMethod = FMethod;
        FHolderHost.clear();
        FHolderUser.clear();
        FHolderFound = false;
    }
    // The query works on copies, so a failed read leaves the fields and the shown text as they
    // were.
    QString host = FHolderHost;
    QString user = FHolderUser;
    bool found = FHolderFound;
    if (!KesReadOtherLockHolder(FMethod, host, user, found))
        return;
    FHolderHost = host;
    FHolderUser = user;
    FHolderFound = found;
    if (found) {
        const QString unknown = Text(FLanguage, "READDLG.QUERYWAIT.UNKNOWN");
        FHolderText = QStringLiteral("\r\n\r\n") + Text(FLanguage, "READDLG.QUERYWAIT.PCNAME") +
                      (host.isEmpty() ? unknown : host) + QStringLiteral("\r\n") +
                      Text(FLanguage, "READDLG.QUERYWAIT.USRNAME") + (user.isEmpty() ? unknown : user);
        // A found holder takes the place of the file and count texts and starts the count of
        // misses again.
        FHolderMisses = 0;
        lblPROGRESS->SetCaption(QString());
        lblCOUNT->SetCaption(QString());
    } else if (++FHolderMisses >= 3) {
        // Reached at the third miss in a row; the first and second keep the old text, so a single
        // failed look does not make the names flicker.
        FHolderText.clear();
        FHolderMisses = 0;
    }
}

void TKesLXDSProgress000::UpdateMessageLine()
{
    lblMSG->SetCaption(FMessage + FHolderText);
}

// Puts the whole window back to the state of a command that is just starting. It leaves a
// cancelled or closing window alone, so the restore message and the final bar position stay.
void TKesLXDSProgress000::RefreshDisplay()
{
    if (FModel.Cancelled || FModel.Closing)
        return;
    SetCaption(Caption);
    ReadHolder();
    UpdateMessageLine();
    btnCANCEL->SetCaption(Text(FLanguage, "READDLG.DATSHA.PRG.CANCEL"));
    Layout();
    btnUNLOCK->SetVisible(false);
    barPROGRESS->SetVisible(true);
    lblPROGRESS->SetVisible(FModel.Flags & TLxDSProgressModel::FlagFileLine);
    lblPROGRESS->SetCaption(QString());
    lblCOUNT->SetCaption(FModel.CountLine());
    btnCANCEL->SetEnabled(FModel.CancelEnabled);
    FModel.BarMax = 100;
    barPROGRESS->SetRange(FModel.BarMin, FModel.BarMax);
    barPROGRESS->SetPosition(FModel.BarPosition);
    FModel.CancelConfirmed = false;
    // Kept last because any handler may run here, including one that changes the model or closes
    // the window.
    Application->ProcessMessages();
}

// Copies the numbers of the model into the controls after a progress message. The button is left
// disabled while the cancel question is open, since counts can still arrive then and would
// otherwise enable it.
void TKesLXDSProgress000::ApplyModel()
{
    barPROGRESS->SetRange(FModel.BarMin, FModel.BarMax);
    barPROGRESS->SetPosition(FModel.BarPosition);
    lblCOUNT->SetCaption(FModel.CountLine());
    if (!FModel.Cancelled && !FModel.Closing)
        btnCANCEL->SetEnabled(FModel.CancelEnabled && !FModel.CancelAsking);
    // The wish is used up here, so the timer starts once for each request and not at each later
    // message.
    if (FModel.AnimationWanted) {
        FModel.AnimationWanted = false;
        timPROG->SetInterval(unsigned(GAnimationInterval));
        timPROG->SetEnabled(true);
    }
}

// Places the window one pixel past the lower right corner of all monitors: a desktop ending at
// 1920, 1080 gives 1921, 1081.
void TKesLXDSProgress000::MoveOffDesktop()
{
    const TRect desktop = Screen->DesktopRect();
    SetBounds(desktop.Right + 1, desktop.Bottom + 1, GetWidth(), GetHeight());
}

// Centres over the owner window, or over the work area if there is none, then pushes the result
// into the work area of the monitor with the cursor. A 640 wide window over an owner at 1700 with
// width 400 would start at 1580; in an area ending at 1920 it is moved to 1280. If the window is
// larger than the area, the left and top edges win.
void TKesLXDSProgress000::Centre()
{
    TRect area;
    win::POINT cursor{};
    const TPoint at = win::GetCursorPos(&cursor) ? TPoint{cursor.x, cursor.y} : TPoint{0, 0};
    area = Screen->MonitorFromPoint(at).WorkareaRect;
    TRect base = area;
    TRect owner;
    if (FOwnerWindow && GetWindowRect(FOwnerWindow, &owner))
        base = owner;
    int left = base.Left + (base.Width() - GetWidth()) / 2;
    int top = base.Top + (base.Height() - GetHeight()) / 2;
    left = std::max(area.Left, std::min(left, area.Right - GetWidth()));
    top = std::max(area.Top, std::min(top, area.Bottom - GetHeight()));
    SetBounds(left, top, GetWidth(), GetHeight());
    FCentred = true;
}

// Handles three states: a visible window is only raised, a hidden one gets its opacity and old
// bounds back, and a new one is centred. The last two also refresh the contents and report the
// message to the text callback.
void TKesLXDSProgress000::BringForward()
{
    if (GetVisible() && !FHidden && FShownOnce) {
        if (btnUNLOCK->GetVisible())
            btnUNLOCK->Invalidate();
        win::PostMessage(WindowHandle(), KesMsgShowAfter(), 0, 0);
        Application->ProcessMessages();
        return;
    }
    // Set before the window is shown, so that a DoShow caused by it does not refresh and report a
    // second time.
    FShownOnce = true;
    if (FHidden) {
        FHidden = false;
        SetAlphaBlend(false);
        SetBoundsRect(FSavedBounds);
    }
    // Shows the window without activating it, so the user's current window keeps the input.
    win::ShowWindow(WindowHandle(), win::SW_SHOWNOACTIVATE);
    if (!FCentred)
        Centre();
    RefreshDisplay();
    if (FTextCallback)
        FTextCallback(FMessage, 0);
    win::PostMessage(WindowHandle(), KesMsgShowAfter(), 0, 0);
}

// Remembers the bounds for BringForward and makes the window fully transparent before hiding it. A
// second call returns early and keeps the first saved bounds.
void TKesLXDSProgress000::HideWindow()
{
    if (FHidden)
        return;
    FSavedBounds = BoundsRect();
    SetAlphaBlend(true);
    SetAlphaBlendValue(0);
    FHidden = true;
    Hide();
}

// Refuses each close that CloseNow has not allowed. A close by the user therefore hides the window
// while the action goes on, or does nothing when KeepOpen is set.
void TKesLXDSProgress000::OnCloseQueryHandler(bool& CanClose)
{
    if (FCloseAllowed)
        return;
    CanClose = false;
    if (!FKeepOpen)
        HideWindow();
}

void TKesLXDSProgress000::DoShow()
{
    TForm::DoShow();
    // Does the first-time work when the window is shown by some way other than BringForward, which
    // has set the flag already.
    if (!FShownOnce) {
        FShownOnce = true;
        if (!FCentred)
            Centre();
        RefreshDisplay();
        if (FTextCallback)
            FTextCallback(FMessage, 0);
    }
}

// Second half of actions that were posted: 0 raises the window and marks it shown, 100 closes it,
// 200 switches to the restore message with Cancel disabled.
void TKesLXDSProgress000::ShowAfter(win::WPARAM Kind)
{
    if (Kind == 0) {
        if (!FFirstShowDone) {
            FFirstShowDone = true;
            win::SetWindowPos(WindowHandle(), win::HWND_TOPMOST, 0, 0, 0, 0,
                              win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
        }
        win::BringWindowToTop(WindowHandle());
        if (GProgress == this)
            GShown = true;
    } else if (Kind == 100) {
        // The comparison drops a close meant for a window that is no longer the current one.
        // CloseProgressWindow deletes this object, so no member may be used after it.
        if (GProgress == this)
            CloseProgressWindow();
    } else if (Kind == 200) {
        DisableCancel();
        FMessage = Text(FLanguage, "READDLG.DATSHA.PRGRESTORE");
        UpdateMessageLine();
    }
}

// The model works out the answer to each progress message, and Result carries it back to the
// sender. The display is updated before returning, but not once the window is closing, and for a
// section also not after a cancel.
void TKesLXDSProgress000::WndProc(TMessage& Message)
{
    const win::UINT m = Message.Msg;
    if (m == KesMsgLxDatSrvEnableProgress()) {
        Message.Result = FModel.EnableProgress(Message.WParam, Message.LParam);
        ApplyModel();
        return;
    }
    if (m == KesMsgLxDatSrvUpdateSection()) {
        Message.Result = FModel.UpdateSection(Message.WParam, Message.LParam);
        if (!FModel.Cancelled && !FModel.Closing) {
            lblPROGRESS->SetCaption(QString());
            ApplyModel();
        }
        return;
    }
    if (m == KesMsgLxDatSrvFileCount()) {
        Message.Result = FModel.FileCountMessage(int(Message.WParam), int(Message.LParam));
        if (!FModel.Closing)
            ApplyModel();
        return;
    }
    if (m == KesMsgLxDatSrvTotalCount()) {
        Message.Result = FModel.TotalCountMessage(int(Message.WParam), int(Message.LParam));
        if (!FModel.Closing)
            ApplyModel();
        return;
    }
    if (m == KesMsgShowAfter()) {
        ShowAfter(Message.WParam);
        Message.Result = 0;
        return;
    }
    // A false return means that the shut-down block has dealt with the message, so the form must
    // not handle it as well.
    if (FShutdownBlock && !FShutdownBlock->HandleMessage(Message))
        return;
    TForm::WndProc(Message);
}

// Asks for confirmation and starts the cancel. Both flags are tested first, so neither a second
// press during the question nor one after a confirmed cancel has an effect. No is the default
// answer.
void TKesLXDSProgress000::CancelClick()
{
    if (!FLanguage || FModel.CancelConfirmed || FModel.CancelAsking)
        return;
    btnCANCEL->SetEnabled(false);
    Application->ProcessMessages();
    // Keeps ApplyModel from enabling the button while the message box is open.
    FModel.CancelAsking = true;
    // Command 13 with a parameter of 0 or 1 gets its own question and keeps its message; with 2 it
    // is treated like the other commands and shows the restore message.
    const bool syncCheck = FCommand == 13 && FParam < 2;
    const QString question = Text(FLanguage, syncCheck ? "READDLG.DATSHA.SYNC.CHKCAN" : "READDLG.DATSHA.MSGBOX07");
    const int answer = win::MessageBox(WindowHandle(), question, GetCaption(),
                                       win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2 | win::MB_TOPMOST |
                                           win::MB_SETFOREGROUND);
    if (answer == win::IDYES) {
        timOTHER->SetEnabled(false);
        FModel.ConfirmCancel();
        lblPROGRESS->SetCaption(QString());
        lblCOUNT->SetCaption(QString());
        if (!syncCheck) {
            FMessage = Text(FLanguage, "READDLG.DATSHA.PRGRESTORE");
            FHolderText.clear();
            UpdateMessageLine();
        }
        // These commands have something to undo through the callback. Restoring makes ShowProgress
        // keep this display instead of loading new arguments, and the bar moves by itself
        // meanwhile.
        if (FCommand == 10 || FCommand == 11 || FCommand == 13) {
            if (FCancelCallback)
                FCancelCallback(FCommand, FMethod, FWindow, FReplyWindow, FParam);
            FModel.Restoring = true;
            timPROG->SetEnabled(true);
        }
    }
    // After a No the button comes back, unless cancelling was disabled while the question was
    // open.
    if (FModel.CancelEnabled && !FModel.CancelConfirmed)
        btnCANCEL->SetEnabled(true);
    FModel.CancelAsking = false;
}

void TKesLXDSProgress000::ShowFilePath(const QString& Path)
{
    if (!lblPROGRESS->GetVisible() || Path.isEmpty())
        return;
    const QFontMetrics metrics(lblPROGRESS->Font()->ToQFont());
    const int width = std::max(1, barPROGRESS->GetWidth());
    // Leading folders after the root give way to ".../" until the path fits.
    const int rootEnd = Path.indexOf(QLatin1Char('/'), Path.startsWith(QLatin1Char('/')) ? 1 : 0);
    QString shown = Path;
    // For "/data/a/b/doc.pdf" the root ends at the second slash and the rest is "a/b/doc.pdf". The
    // steps are then "/data/.../b/doc.pdf" and "/data/.../doc.pdf". A path without such a slash
    // has an empty rest and is shown whole.
    QString rest = rootEnd >= 0 ? Path.mid(rootEnd + 1) : QString();
    while (metrics.horizontalAdvance(shown) > width) {
        const int next = rest.indexOf(QLatin1Char('/'));
        // Only the file name is left, so the text stays as it is even if it is still too wide.
        if (next < 0)
            break;
        rest = rest.mid(next + 1);
        shown = Path.left(rootEnd + 1) + QStringLiteral(".../") + rest;
    }
    lblPROGRESS->SetCaption(shown);
    KesWriteInstallTrace(0x0720, QStringLiteral("DocFile=") + shown);
    ++FModel.FilePosition;
}

// Changes the model as well as the button, because ApplyModel would otherwise enable it again at
// the next count.
void TKesLXDSProgress000::DisableCancel()
{
    FModel.CancelEnabled = false;
    btnCANCEL->SetEnabled(false);
}

// Starts the delayed close, or closes at once after a confirmed cancel. Closing is set first, so
// that counts arriving during the delay no longer change the display.
void TKesLXDSProgress000::Finish()
{
    if (FModel.CancelConfirmed) {
        CloseNow();
        return;
    }
    FModel.Closing = true;
    btnCANCEL->SetEnabled(false);
    // A bar that is at least half way jumps to the end: with a maximum of 100, 50 becomes 100
    // while 49 stays.
    if (barPROGRESS->GetPosition() >= barPROGRESS->GetMax() / 2) {
        FModel.BarPosition = barPROGRESS->GetMax();
        barPROGRESS->SetPosition(FModel.BarPosition);
    }
    timCLOSE->SetInterval(unsigned(GCloseDelay));
    timCLOSE->SetEnabled(true);
}

// Lifts the two locks on closing, FKeepOpen and FCloseAllowed, before Close asks the query
// handler. It does not delete the form; that is left to the caller.
void TKesLXDSProgress000::CloseNow()
{
    timCLOSE->SetEnabled(false);
    timOTHER->SetEnabled(false);
    FKeepOpen = false;
    FCloseAllowed = true;
    Close();
}

// ---- Process-wide operations ----

win::HWND ShowProgress(const TLxDSProgressArgs& Args)
{
    if (!Args.Language)
        return 0;
    const bool created = GProgress == nullptr;
    TKesLXDSProgress000* form = GProgress;
    if (created) {
        form = new TKesLXDSProgress000(nullptr);
        GProgress = form;
    }
    // The set-up handles messages; a close among them is done once the set-up is over.
    GCreating = form;
    GClosedWhileCreating = false;
    if (!created) {
        // A window that exists already needs no waiting for its first show.
        GShown = true;
        if (!form->Model().Restoring)
            form->Reinitialise(Args);
    } else {
        GShown = false;
        // Initialise passes the window handle to the shut-down block, so the handle is created
        // first.
        form->HandleNeeded();
        form->Initialise(Args);
    }
    GCreating = nullptr;
    // CloseProgressWindow has already cleared GProgress and left the deletion to this place, where
    // no method of the form is running any more.
    if (GClosedWhileCreating) {
        form->CloseNow();
        delete form;
        return 0;
    }
    // This handles messages that can close the window, so the lines below go through GProgress and
    // no longer use form.
    if (created)
        form->BringForward();
    if (Args.WaitForShow) {
        ShowProgressDialog();
        if (created) {
            QElapsedTimer waited;
            waited.start();
            // Waits for at most five seconds, handling messages all the while, because the posted
            // message that sets GShown arrives through this same thread. A window closed meanwhile
            // ends the wait.
            while (GProgress && !GShown && waited.elapsed() < 5000) {
                Application->ProcessMessages();
                if (!GShown)
                    win::Sleep(10);
            }
        }
    }
    return GProgress ? GProgress->WindowHandle() : 0;
}

void ShowProgressDialog()
{
    if (GProgress)
        GProgress->BringForward();
}

void HideProgressDialog()
{
    if (GProgress)
        GProgress->HideWindow();
}

win::HWND GetProgressWindow()
{
    return GProgress ? GProgress->WindowHandle() : 0;
}

TKesLXDSProgress000* GetProgressForm()
{
    return GProgress;
}

bool IsProgressCancelled()
{
    return GProgress && GProgress->Model().CancelConfirmed;
}

bool IsProgressOpen()
{
    return GProgress && !GProgress->Model().Closing;
}

void FinishProgress()
{
    if (!GProgress)
        return;
    // A confirmed cancel also has to delete the form, which Finish alone would not do.
    if (GProgress->Model().CancelConfirmed)
        CloseProgressWindow();
    else
        GProgress->Finish();
}

// Unregisters the window before closing it, so that callbacks run by the close find no window and
// cannot close it twice. During set-up it leaves a mark only, as ShowProgress still uses the form.
void CloseProgressWindow()
{
    TKesLXDSProgress000* form = GProgress;
    if (!form)
        return;
    GProgress = nullptr;
    GShown = false;
    if (form == GCreating) {
        GClosedWhileCreating = true;
        return;
    }
    form->CloseNow();
    delete form;
}

void DisableProgressCancel()
{
    if (GProgress)
        GProgress->DisableCancel();
}

// Passes on converter results: codes 2, 10 and 20 carry counts, code 6 a file path. Text is the
// parameter here and hides the lookup function of the same name.
void ProgressConverterMessage(int Code, const QString& Text, int HighWord, int LowWord)
{
    TKesLXDSProgress000* form = GProgress;
    if (!form)
        return;
    TLxDSProgressModel& model = form->Model();
    if ((Code == 2 || Code == 10 || Code == 20) && !model.Closing) {
        model.UpdateCount(HighWord, LowWord);
        // Set before the message is sent, since ApplyModel looks at it while handling that message
        // and starts the timer.
        model.AnimationWanted = true;
        win::SendMessage(form->WindowHandle(), KesMsgLxDatSrvFileCount(), win::WPARAM(HighWord), win::LPARAM(LowWord));
    } else if (Code == 6 && !Text.isEmpty()) {
        form->ShowFilePath(Text);
    }
    Application->ProcessMessages();
}
