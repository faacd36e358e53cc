/*
 * Works through a list of download tasks read from lxdltask.xml, one file at a time, then converts
 * each fetched manual or unpacks a viewer setup. RequestQueryDownload hands a task to the download
 * module, whose window messages reach DownloadMessage through WndProc. A stored file posts its
 * outcome to ConversionDone, which moves on to the next task, while a timer puts stalled downloads
 * back to waiting. FStopped and FClosing block new work, and FPolling and FFinished decide whether
 * the next request answers a polling module or starts a new one. SetDisplayState keeps panels and
 * buttons in step, and the timer reads its cue from them.
 */
#include "KesLXDlfServer000.h"

#include "KesLxDownload.h"
#include "OstDlfUtl.h"

#include "DownloadForms.h"
#include "kesLxEnabled.h"

#include "LxConvertManual.h"
#include "LxQueryCreateIndexDatabase.h"
#include "OstBtnCtl.h"
#include "OstUzpUtl.h"
#include "kesLxDBConvert.h"

#include "LxSetupLanguageCollection.h"
#include "OstFileStream.h"
#include "OstHelpUtl.h"
#include "OstIOAccessRetryManager.h"
#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxCompanion.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"
#include "kesLxStartupCheck.h"

#include "VclComCtrls.h"
#include "VclControls.h"
#include "VclExtCtrls.h"
#include "VclGraphics.h"
#include "VclImgList.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinMutex.h"
#include "WinWindows.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QFont>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

using namespace vcl;

namespace {

constexpr int kClientWidth = 700;
constexpr int kClientHeight = 320;
// Upper end of the bar. ConversionDone jumps to it, whatever position the download last reported.
constexpr int kProgressMax = 110;
// Pushes the first deadlines far away until the timer sets real ones.
constexpr qint64 kOneDayMs = 86400000;
// Files of this size or more are not examined as error pages, so 10000 bytes is the largest one
// read.
constexpr std::int64_t kErrorPageLimit = 10001;

// The four message signs side by side (error, question, warning, information), each
// as high as the strip; a message-box flag 0x10 .. 0x40 picks one.
QImage IconStrip(int Size)
{
    QImage strip(Size * 4, Size, QImage::Format_ARGB32);
    strip.fill(Qt::white);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fills[] = {QColor(0xd0, 0x30, 0x30), QColor(0x2f, 0x7f, 0xd8), QColor(0xf0, 0xb0, 0x20),
                            QColor(0x2f, 0x7f, 0xd8)};
    const QString marks[] = {QStringLiteral("\u00D7"), QStringLiteral("?"), QStringLiteral("!"), QStringLiteral("i")};
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(Size * 2 / 3);
    p.setFont(font);
    for (int i = 0; i < 4; ++i) {
        const QRect box(i * Size + 1, 1, Size - 2, Size - 2);
        p.setPen(fills[i].darker(130));
        p.setBrush(fills[i]);
        // The warning sign is the one drawn as a triangle, the others are discs.
        if (i == 2)
            p.drawPolygon(QPolygon({QPoint(box.center().x(), box.top()), box.bottomRight(), box.bottomLeft()}));
        else
            p.drawEllipse(box);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, marks[i]);
    }
    return strip;
}

QImage MessageIcon(const QImage& Strip, win::UINT Flag)
{
    const int size = Strip.height();
    // Bits 4 to 7 hold the sign number plus one: 0x40 gives 4 - 1 = 3, the information sign. A
    // flag of 0 would give -1 and is clamped to the first picture.
    const int index = std::clamp(int((Flag & 0xF0) >> 4) - 1, 0, 3);
    return Strip.copy(index * size, 0, size, size);
}

bool IsHttpsUrl(const QString& Url)
{
    return Url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

TButton* MakeButton(TComponent* Owner, TWinControl* Parent, int Left)
{
    auto* button = new TButton(Owner);
    button->SetParent(Parent);
    button->SetBounds(Left, 8, 100, 27);
    // Anchored to the right edge, so the buttons keep their distance from it when the window is
    // widened.
    button->SetAnchors(akRight | akTop);
    return button;
}

} // namespace

// Shortens the service's waiting times by a percentage from the environment. Only 1 to 99 is
// accepted; a missing, unreadable or other value leaves the defaults.
TKesDlfSrvTimes KesReadDlfSrvTimes()
{
    TKesDlfSrvTimes times;
    bool ok = false;
    const int percent = qEnvironmentVariableIntValue("FOLVANE_LXDLFSRV_TIME_PERCENT", &ok);
    if (!ok || percent <= 0 || percent >= 100)
        return times;
    for (int* value : {&times.TimerMs, &times.CheckMs, &times.NoProgressMs, &times.RetryGapMs, &times.FinishedMs,
                       &times.NoConnectionMs})
        *value = std::max(20, *value * percent / 100);
    return times;
}

TKesLXDlfServer000::TKesLXDlfServer000(TComponent* AOwner)
    : TForm(AOwner), FLanguage(new TLxLanguageManager), FTimes(KesReadDlfSrvTimes())
{
    // The components come first, since the language and the progress range below are written into
    // them.
    BuildComponents();
    Application->HintHidePause = 0;
    if (TOstIOAccessRetryManager* retry = OstGetIOAccessRetryManager())
        retry->SetPromptWindow(KesGetDatShareSrvWindowHandle(false));
    FMsgService = KesMsgLxDlfSrvService();
    FMsgDlFile = KesMsgLxDlFileMessage();
    FMsgConvRes = KesMsgLxDbConvResMessage();
    FMsgShowAfter = KesMsgShowAfter();
    FMsgFontLang = KesMsgLxReaderUpdateFontLang();
    TLxFovIOManager* io = KesGetIOManager();
    // The list must be read before the language is chosen, because it supplies both the owner
    // window and the language id.
    FTasks.LoadFromFile(io->GetDownloadFolder() + QStringLiteral("lxdltask.xml"), true);
    FOwner = FTasks.Owner;
    KesBeginConvertLog(io->GetLogsFolder() + QStringLiteral("lxdlfsrv.log"), false);
    Log(OstGetExeFileName() + QStringLiteral(" download"));
    if (FTasks.LangId != 0)
        FLanguage->Load(FOwner, KesSingleLanguageSelection(FTasks.LangId), 0);
    else
        FLanguage->LoadForWindow(FOwner, 0);
    ApplyLanguage(false);
    barPROGRESS->SetRange(0, kProgressMax);
    FCheckTime = FNoProgressTime = Now() + kOneDayMs;
    // Only an announcement that was delivered is counted, so that each count stands for one that
    // still has to be closed.
    if (Announce())
        ++FAnnouncements;
}

TKesLXDlfServer000::~TKesLXDlfServer000()
{
    // The list goes with the form's components, after the image list it draws with.
    lstTASK->SmallImages = nullptr;
}

QString TKesLXDlfServer000::ClassName() const
{
    return KesLXDlfServerClassName;
}

// Milliseconds since the first call, from one clock shared by all callers. Deadlines are sums of
// this value and a waiting time, so only differences matter and the wall clock plays no part.
qint64 TKesLXDlfServer000::Now() const
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

void TKesLXDlfServer000::BuildComponents()
{
    SetCaption(QStringLiteral("Folvane Viewer"));
    Font()->SetName(QStringLiteral("Tahoma"));
    Font()->SetSize(8);
    SetClientWidth(kClientWidth);
    SetClientHeight(kClientHeight);
    // The size reached after setting the client area becomes the smallest one the user can drag
    // the window to.
    Constraints.MinWidth = GetWidth();
    Constraints.MinHeight = GetHeight();
    KeyPreview = true;

    pnlENABLED = MakeEnabledPanel(this);

    pnlTOPBACK = MakeFlatPanel(this, pnlENABLED, alTop);
    pnlTOPBACK->SetHeight(70);
    pnlTOPBACK->SetColor(clWhite);
    // This panel and pnlMSG both fill pnlTOPBACK. SetDisplayState shows one of them at a time:
    // progress while working, a message otherwise.
    pnlTOP = MakeFlatPanel(this, pnlTOPBACK, alClient);
    pnlTOP->SetColor(clWhite);
    lblDOWNLOAD = new TLabel(this);
    lblDOWNLOAD->SetParent(pnlTOP);
    lblDOWNLOAD->SetAutoSize(false);
    lblDOWNLOAD->SetBounds(16, 12, kClientWidth - 32, 18);
    lblDOWNLOAD->SetAnchors(akLeft | akTop | akRight);
    barPROGRESS = new TProgressBar(this);
    barPROGRESS->SetParent(pnlTOP);
    barPROGRESS->SetBounds(16, 36, kClientWidth - 32, 18);
    barPROGRESS->SetAnchors(akLeft | akTop | akRight);
    pnlMSG = MakeFlatPanel(this, pnlTOPBACK, alClient);
    pnlMSG->SetColor(clWhite);
    pnlMSG->SetVisible(false);
    boxICON = new TImage(this);
    boxICON->SetParent(pnlMSG);
    boxICON->SetBounds(16, 18, 32, 32);
    TBitmap icon;
    icon.SetImage(MessageIcon(IconStrip(32), win::MB_ICONINFORMATION));
    boxICON->Picture()->SetGraphic(&icon);
    lblMESSAGE = new TLabel(this);
    lblMESSAGE->SetParent(pnlMSG);
    lblMESSAGE->SetAutoSize(false);
    lblMESSAGE->SetWordWrap(true);
    lblMESSAGE->SetBounds(60, 12, kClientWidth - 76, 50);
    lblMESSAGE->SetAnchors(akLeft | akTop | akRight);

    pnlBOTTOM = MakeFlatPanel(this, pnlENABLED, alBottom);
    pnlBOTTOM->SetHeight(43);
    btnHELP = new TOstLinkButton(this);
    btnHELP->SetParent(pnlBOTTOM);
    btnHELP->SetBounds(12, 12, 200, 20);
    btnHELP->SetAlignment(taLeftJustify);
    btnHELP->SetBorderLineWidth(0);
    btnALLSTOP = MakeButton(this, pnlBOTTOM, kClientWidth - 330);
    btnRESTART = MakeButton(this, pnlBOTTOM, kClientWidth - 220);
    btnCLOSE = MakeButton(this, pnlBOTTOM, kClientWidth - 110);
    for (TControl* control : std::initializer_list<TControl*>{btnALLSTOP, btnRESTART, btnCLOSE})
        control->OnClick = [this](TObject* Sender) { ButtonsClick(Sender); };
    btnHELP->OnClick = [this](TObject* Sender) { ButtonsClick(Sender); };

    FRowImages = std::make_unique<TImageList>(1, OstScaleForDpi(20));
    // A plain pointer for convenience; FRowImages owns the list.
    imgROWS = FRowImages.get();
    lstTASK = new TListView(this);
    lstTASK->SetParent(pnlENABLED);
    lstTASK->SetAlign(alClient);
    // The list view holds no rows of its own. It is given a count and asks ListData for the
    // contents, so changed tasks need only a repaint.
    lstTASK->OwnerData = true;
    lstTASK->ViewStyle = vsReport;
    lstTASK->GridLines = true;
    lstTASK->RowSelect = true;
    lstTASK->ReadOnly = true;
    for (const int width : {170, 320, 180}) {
        TListColumn* column = lstTASK->Columns()->Add();
        column->Width = width;
    }
    lstTASK->OnData = [this](TObject* Sender, TListItem* Item) { ListData(Sender, Item); };

    timTIMEOUT = new TTimer(this);
    timTIMEOUT->SetEnabled(false);
    timTIMEOUT->SetInterval(unsigned(FTimes.TimerMs));
    timTIMEOUT->SetOnTimer([this](TObject* Sender) { timTIMEOUTTimer(Sender); });
    // KeyPreview lets the form see F1 before the focused control does. The key is cleared once it
    // has opened the help.
    OnKeyDown = [this](TObject*, win::WORD& Key, TShiftState) {
        if (Key == VK_F1 && pnlENABLED->GetCtrlEnabled()) {
            Key = 0;
            ButtonsClick(btnHELP);
        }
    };
    OnCloseQuery = [this](TObject*, bool& CanClose) { CanClose = CloseQuery(); };
    OnClose = [this](TObject*, TCloseAction&) { FormClose(); };
    pnlENABLED->Loaded();
}

void TKesLXDlfServer000::Log(const QString& Text)
{
    KesWriteHostLog(Text);
}

// Reports only whether the message went out. Callers raise FAnnouncements on success, and
// CloseAnnouncement lowers it again.
bool TKesLXDlfServer000::Announce()
{
    return SendExecuteDBConverter(1, 5, false);
}

// A close that could not be sent stays counted, so FormClose can try it again.
void TKesLXDlfServer000::CloseAnnouncement()
{
    if (FAnnouncements > 0 && SendExecuteDBConverter(1, 1, false))
        --FAnnouncements;
}

void TKesLXDlfServer000::ProcessPending()
{
    OstProcessMessages(100);
}

// The count is set again along with the repaint, because the list view knows the number of tasks
// only from here.
void TKesLXDlfServer000::RepaintList()
{
    lstTASK->Items()->SetCount(FTasks.GetCount());
    lstTASK->Invalidate();
}

QString TKesLXDlfServer000::StateText(win::BYTE State) const
{
    // States run from 1 and the texts from index 0, so state 10 reads FStateTexts[9]. A state
    // outside 1 to 10 gives an empty text.
    return State >= 1 && State <= 10 ? FStateTexts[State - 1] : QString();
}

// Fills one row on request. An index without a task leaves the row untouched.
void TKesLXDlfServer000::ListData(TObject*, TListItem* Item)
{
    TLxDownloadTaskItem* task = FTasks.GetItem(Item->Index());
    if (!task)
        return;
    Item->Caption = task->Version;
    Item->SubItems()->Clear();
    Item->SubItems()->Add(task->Kind == mdtkVIEWER ? task->Display : task->Title);
    Item->SubItems()->Add(StateText(task->State));
}

// Takes the count through zero, unlike RepaintList, so that the view drops its old rows when a new
// task list has been loaded.
void TKesLXDlfServer000::RebuildList()
{
    FRebuilding = true;
    lstTASK->Items()->SetCount(0);
    lstTASK->Items()->SetCount(FTasks.GetCount());
    FRebuilding = false;
    lstTASK->Invalidate();
}

// Puts the texts, font and help file of the selected language into the window. With KeepList the
// current state is shown again in the new language; without it the list and messages are emptied
// for a fresh start.
void TKesLXDlfServer000::ApplyLanguage(bool KeepList)
{
    FLanguage->Load(FOwner, FLanguage->GetSelection(), 0);
    Application->HelpFile = FLanguage->GetHelpFile(false);
    const TOstFontRec& font = FLanguage->GetFont(true);
    if (!font.Name.isEmpty())
        Font()->SetName(font.Name);
    const auto text = [this](const QString& key) { return FLanguage->GetText(key); };
    SetCaption(QStringLiteral("Folvane Viewer ") + text(QStringLiteral("DLFSRV.TITLE")));
    btnHELP->SetCaption(text(QStringLiteral("DLFSRV.BTN.HELP")));
    for (const auto& [button, key] : {std::pair{btnALLSTOP, "DLFSRV.BTN.ALLSTOP"}, std::pair{btnRESTART, "DLFSRV.BTN.RESTART"}}) {
        button->SetCaption(text(QLatin1String(key)));
        const int wanted = Canvas()->TextWidth(button->GetCaption()) + 16;
        // A caption that needs more room widens its button to the left, so the right edge stays
        // put. For a wanted width of 126 and a button of 100, left moves back by 26.
        if (wanted >= button->GetWidth()) {
            button->SetLeft(button->GetLeft() - (wanted - button->GetWidth()));
            button->SetWidth(wanted);
        }
    }
    // The button has just been given its restart caption. If the state is mdswsEND, showing the
    // state again below brings back the retry caption.
    FRestartIsRetry = false;
    btnCLOSE->SetCaption(text(QStringLiteral("DLFSRV.BTN.CLOSE")));
    static const char* const columns[] = {"DLFSRV.LST.COL0", "DLFSRV.LST.COL1", "DLFSRV.LST.COL2"};
    for (int i = 0; i < 3; ++i)
        lstTASK->Columns()->Items(i)->Caption = text(QLatin1String(columns[i]));
    // The text of state n is the state key followed by n - 1.
    static const char* const states[] = {"DLFSRV.LST.STAT0", "DLFSRV.LST.STAT1", "DLFSRV.LST.STAT2", "DLFSRV.LST.STAT3",
                                         "DLFSRV.LST.STAT4", "DLFSRV.LST.STAT5", "DLFSRV.LST.STAT6", "DLFSRV.LST.STAT7",
                                         "DLFSRV.LST.STAT8", "DLFSRV.LST.STAT9"};
    for (int i = 0; i < 10; ++i)
        FStateTexts[i] = text(QLatin1String(states[i]));
    if (KeepList) {
        const win::BYTE state = FDisplayState;
        // SetDisplayState skips its captions when the state is unchanged, so the stored state is
        // cleared first to force them.
        FDisplayState = 0;
        SetDisplayState(state, FCurrentLabel, barPROGRESS->GetPosition());
    } else {
        lstTASK->Items()->SetCount(0);
        lblDOWNLOAD->SetCaption(QString());
        lblMESSAGE->SetCaption(QString());
    }
    Invalidate();
}

// Does its work in two parts. The broadcast, and for a download the label and bar, are renewed on
// every call; captions, buttons and panels change only when the state does.
void TKesLXDlfServer000::SetDisplayState(win::BYTE State, const QString& Text, int Position)
{
    const bool changed = State != FDisplayState;
    if (State == mdswsDOWNLOAD) {
        win::SendNotifyMessage(win::HWND_BROADCAST, FMsgService, 200, 1);
        lblDOWNLOAD->SetCaption(Text);
        barPROGRESS->SetPosition(Position);
        btnHELP->Invalidate();
        // Repeated progress reports let waiting messages run, which keeps the window alive. Other
        // handlers can therefore run inside this call.
        if (!changed)
            ProcessPending();
    } else {
        win::SendNotifyMessage(win::HWND_BROADCAST, FMsgService, 200, 0);
    }
    if (!changed)
        return;
    FDisplayState = State;
    // When stopped tasks exist, the closing messages gain a second line about restarting.
    const QString suffix = FTasks.CountInStates(mdtsSTOPPED, mdtsSTOPPED) > 0
                               ? QStringLiteral("\n") + FLanguage->GetText(QStringLiteral("DLFSRV.MSG.RESTART"))
                               : QString();
    const bool anyStopped = FTasks.CountInStates(mdtsSTOPPED, mdtsSTOPPED) > 0;
    const auto restore = [this] {
        if (GetWindowState() == wsMinimized)
            SetWindowState(wsNormal);
    };
    switch (State) {
    case mdswsINIT:
        restore();
        lblDOWNLOAD->SetCaption(FLanguage->GetText(QStringLiteral("DLFSRV.MSG.INITDOWN")));
        btnRESTART->SetCaption(FLanguage->GetText(QStringLiteral("DLFSRV.BTN.RESTART")));
        FRestartIsRetry = false;
        barPROGRESS->SetPosition(0);
        // All three buttons are off until a task has been taken. The disabled stop button also
        // keeps the timer's stall check idle.
        btnCLOSE->SetEnabled(false);
        btnRESTART->SetEnabled(false);
        btnALLSTOP->SetEnabled(false);
        break;
    case mdswsDOWNLOAD:
        btnCLOSE->SetEnabled(false);
        btnRESTART->SetEnabled(anyStopped);
        btnALLSTOP->SetEnabled(true);
        break;
    case mdswsSTOPPED:
    case mdswsFINISH:
        restore();
        lblMESSAGE->SetCaption(FLanguage->GetText(State == mdswsSTOPPED ? QStringLiteral("DLFSRV.MSG.STOPED")
                                                                       : QStringLiteral("DLFSRV.MSG.FINISH")) +
                               suffix);
        // Only the finish state resets the button here; after a stop it keeps the caption it had.
        if (State == mdswsFINISH) {
            btnRESTART->SetCaption(FLanguage->GetText(QStringLiteral("DLFSRV.BTN.RESTART")));
            FRestartIsRetry = false;
        }
        btnCLOSE->SetEnabled(true);
        btnRESTART->SetEnabled(anyStopped);
        btnALLSTOP->SetEnabled(false);
        break;
    case mdswsEND:
        restore();
        lblMESSAGE->SetCaption(FLanguage->GetText(QStringLiteral("DLFSRV.MSG.END")) + suffix);
        btnRESTART->SetCaption(FLanguage->GetText(QStringLiteral("READDLG.QUERYWAIT.RETRY")));
        FRestartIsRetry = true;
        // Enabled even without stopped tasks, since this state means that the list ended with at
        // least one task not completed.
        btnRESTART->SetEnabled(true);
        btnCLOSE->SetEnabled(true);
        btnALLSTOP->SetEnabled(false);
        break;
    default:
        break;
    }
    const bool progress = State == mdswsINIT || State == mdswsDOWNLOAD;
    pnlTOP->SetVisible(progress);
    pnlMSG->SetVisible(!progress);
    // This comparison depends on the numeric order of the state constants.
    if (State >= mdswsSTOPPED) {
        if (btnRESTART->GetEnabled() && btnRESTART->CanFocus())
            btnRESTART->SetFocus();
        // The 1 makes WndProc only raise the window. A 0 would call ShowAfter, which can start a
        // download.
        win::PostMessage(Handle(), FMsgShowAfter, 1, 0);
    }
}

// Centres the window on the owner's right edge, two thirds of the way down, then pulls it into the
// work area. An owner with right edge 1000, top 100 and height 900 and a form of 716 by 360 give
// left 1000 - 358 = 642 and top 100 + 600 - 180 = 520. Without a visible owner the monitor with
// the cursor is the reference.
void TKesLXDlfServer000::PlaceNearOwner(win::HWND Owner)
{
    TRect area = Screen->WorkAreaRect();
    TPoint cursor;
    if (GetCursorPos(&cursor))
        area = Screen->MonitorFromPoint(cursor).WorkareaRect;
    TRect reference = area;
    TRect owner;
    if (Owner && win::IsWindow(Owner) && win::IsWindowVisible(Owner) && GetWindowRect(Owner, &owner))
        reference = owner;
    int left = reference.Right - GetWidth() / 2;
    int top = reference.Top + (reference.Height() / 3) * 2 - GetHeight() / 2;
    left = std::min(left, area.Right - GetWidth());
    top = std::min(top, area.Bottom - GetHeight());
    // Left and top are limited last, so they win if the window is larger than the area.
    left = std::max(left, area.Left);
    top = std::max(top, area.Top);
    SetBounds(left, top, GetWidth(), GetHeight());
}

// Shows the window and starts the work, or closes at once when the list has no language id or no
// tasks. The first download does not start here but in ShowAfter, through the posted message.
void TKesLXDlfServer000::FormShow()
{
    if (FTasks.LangId != 0 && FTasks.GetCount() > 0) {
        // The list's rows are as high as the image list's one picture.
        if (imgROWS->Count() == 0) {
            QImage picture(imgROWS->GetWidth(), imgROWS->GetHeight(), QImage::Format_ARGB32);
            picture.fill(Qt::transparent);
            TBitmap row;
            row.SetImage(picture);
            imgROWS->Add(&row, nullptr);
            lstTASK->SmallImages = imgROWS;
        }
        PlaceNearOwner(FOwner);
        Show();
        RebuildList();
        SetDisplayState(mdswsINIT);
        timTIMEOUT->SetEnabled(true);
        win::PostMessage(Handle(), FMsgShowAfter, 0, 0);
    } else {
        // The message loop is not running yet when this is called at startup, so the close has to
        // wait in the queue.
        win::PostMessage(Handle(), win::WM_CLOSE, 0, 0);
    }
}

// Starts over with a newly written task list while the window is already open. The announcement
// made here is a further one, and it is counted separately from the constructor's.
void TKesLXDlfServer000::Reload()
{
    if (Announce())
        ++FAnnouncements;
    FTasks.LoadFromFile(KesGetIOManager()->GetDownloadFolder() + QStringLiteral("lxdltask.xml"), true);
    FOwner = FTasks.Owner;
    FLanguage->LoadForWindow(FOwner, 0);
    ApplyLanguage(false);
    RebuildList();
    // Must be cleared before the posted message arrives, because RequestQueryDownload does nothing
    // while FStopped is set.
    FStopped = false;
    FFinished = false;
    SetDisplayState(mdswsINIT);
    timTIMEOUT->SetEnabled(true);
    win::PostMessage(Handle(), FMsgShowAfter, 0, 0);
}

void TKesLXDlfServer000::ShowAfter()
{
    if (TOstIOAccessRetryManager* retry = OstGetIOAccessRetryManager())
        retry->SetPromptWindow(KesGetDatShareSrvWindowHandle(false));
    const win::HWND self = Handle();
    OstBringWindowToFront(self);
    win::SetForegroundWindow(self);
    Invalidate();
    // Only the initial state starts a download. Taking a task changes the state to mdswsDOWNLOAD,
    // so a repeated message then just raises the window.
    if (FDisplayState == mdswsINIT)
        RequestQueryDownload(false);
}

// Once the ident is 0, progress and success messages of the earlier download no longer match and
// are ignored.
void TKesLXDlfServer000::ClearCurrent()
{
    FCurrentModel.clear();
    FCurrentIdent = 0;
    FCurrentUrl1.clear();
    FCurrentUrl2.clear();
    FCurrentFile.clear();
    FCurrentLabel.clear();
}

// Takes the next waiting task and returns a positive value once its request is out, or 0 when
// nothing was started. ReplyMode is for answering a message from the module: the request is then
// only written, and no new module is started.
int TKesLXDlfServer000::RequestQueryDownload(bool ReplyMode)
{
    // A task whose request cannot be written or whose module cannot start fails, and the
    // next one is taken at once: the rest would otherwise wait for the watchdog.
    for (;;) {
        if (FClosing || FStopped || FTasks.GetCount() == 0)
            return 0;
        bool allDone = false;
        TLxDownloadTaskItem* task = FTasks.FindNextTask(allDone);
        if (!task) {
            if (allDone) {
                FPolling = false;
                FStopped = false;
                // With three tasks, two completed and one failed, the counts differ and the list
                // ends in mdswsEND, which offers a retry; mdswsFINISH needs all three.
                const bool all = FTasks.CountInStates(mdtsCONVERTED, mdtsUNZIPPED) == FTasks.GetCount();
                SetDisplayState(all ? mdswsFINISH : mdswsEND);
                CloseAnnouncement();
            }
            return 0;
        }
        if (task->State != mdtsWAIT)
            return 0;
        // Marked before SetDisplayState, which may let other messages run. A nested call then no
        // longer finds this task waiting.
        task->State = mdtsDOWNLOAD;
        task->Ident = 0;
        RepaintList();
        const QString name = task->Kind == mdtkVIEWER
                                 ? task->Display
                                 : QStringLiteral("[") + task->Version + QStringLiteral("] ") + task->Title;
        QString text = FLanguage->GetText(QStringLiteral("DLFSRV.MSG.DOWNLOAD"));
        text = text.isEmpty() ? name : text.replace(QLatin1String("%s"), name);
        SetDisplayState(mdswsDOWNLOAD, text, 0);
        Log(QStringLiteral("mdswsDOWNLOAD - ") + text);
        // The list scrolls to the task only if the rows do not all fit and the user has not
        // selected one.
        if (!lstTASK->GetSelected() && lstTASK->VisibleRowCount() < FTasks.GetCount())
            lstTASK->SetTopIndex(std::max(0, task->Position - 1));
        const win::WORD ident = KesNewDownloadIdent();
        Log(QStringLiteral("Download Start - Manual=\"") + task->Model + QStringLiteral("\", Url1=\"") +
            KesMaskUrl(task->Url1) + QStringLiteral("\", Url2=\"") + KesMaskUrl(task->Url2) +
            QStringLiteral("\", LocalFile=\"") + task->File + QLatin1Char('"'));
        int result = 0;
        QString url1 = task->Url1;
        QString url2 = task->Url2;
        // A viewer setup is a program the updater runs: it comes only from a server whose
        // certificate was verified.
        if (task->Kind == mdtkVIEWER) {
            if (!IsHttpsUrl(url2))
                url2.clear();
            // The first address must be the usable one. If only the second is HTTPS it moves to
            // the front; if neither is, url1 ends up empty and the task is refused below.
            if (!IsHttpsUrl(url1)) {
                url1 = url2;
                url2.clear();
            }
        }
        // The task list comes from a folder that others may write: its targets must stay
        // in the download folder, as everything here deletes or converts them.
        if (!KesIsDownloadTarget(task->File))
            Log(QStringLiteral("Download Error - target outside the download folder"));
        else if (url1.isEmpty())
            Log(QStringLiteral("Download Error - a viewer setup is fetched over HTTPS only"));
        else if (ReplyMode)
            result = KesWriteDownloadRequest(Handle(), ident, true, task->File, url2, url1);
        else
            result = KesStartDownloadModule(Handle(), ident, true, task->File, url2, url1) ? 1 : 0;
        // A refused target or address also arrives here with result 0, so it fails the task in the
        // same way as a module that did not start.
        if (result <= 0) {
            task->State = mdtsDLERROR;
            ClearCurrent();
            RepaintList();
            continue;
        }
        // Set only after the request is out. DownloadMessage compares the ident of incoming
        // messages with these values, and progress reports show FCurrentLabel again so that the
        // label stays the same for the whole file.
        task->Ident = ident;
        FCurrentModel = task->Model;
        FCurrentIdent = ident;
        FCurrentUrl1 = task->Url1;
        FCurrentUrl2 = task->Url2;
        FCurrentFile = task->File;
        FCurrentLabel = text;
        return result;
    }
}

// Opens the way for the next task. If a module is polling, FFinished lets its next poll be
// answered with a new request; otherwise a module is started right away.
void TKesLXDlfServer000::WorkFinished()
{
    FCheckTime = Now() + FTimes.FinishedMs;
    FFinished = true;
    if (!FClosing && !FPolling)
        RequestQueryDownload(false);
}

// Handles one message of the download module; the return value goes back to it as the message
// result. While closing or stopped the answer is 0 for every event.
win::LRESULT TKesLXDlfServer000::DownloadMessage(win::WORD Event, win::WORD Ident, win::LPARAM Value)
{
    if (FClosing)
        return 0;
    if (FStopped) {
        FPolling = false;
        FFinished = false;
        return 0;
    }
    if (Event == LXDLFILE_MODE_POLL) {
        FCheckTime = Now() + FTimes.FinishedMs;
        FPolling = true;
        // A poll is answered with 1 until WorkFinished has set FFinished, and after that with the
        // outcome of the next request.
        return FFinished ? RequestQueryDownload(true) : 1;
    }
    FPolling = false;
    FFinished = false;
    win::LRESULT reply = 0;
    switch (Event) {
    case LXDLFILE_MODE_START:
        reply = 1;
        break;
    case LXDLFILE_MODE_PROGRESS:
        // The ident guards against reports of an earlier download. An ident of 0 is refused as
        // well, since FCurrentIdent is 0 when nothing is running.
        if (Ident == FCurrentIdent && Ident != 0) {
            SetDisplayState(mdswsDOWNLOAD, FCurrentLabel, int(Value & 0xFFFF));
            reply = 1;
        }
        break;
    case LXDLFILE_MODE_SUCCESS:
        if (Ident == FCurrentIdent && Ident != 0) {
            const int stored = StoreDownloadFile(Ident);
            // A stored file is answered with 1, and ConversionDone goes on to the next task later.
            // If storing failed, the next request is written as part of this reply.
            reply = stored != 0 ? 1 : RequestQueryDownload(true);
        }
        break;
    case LXDLFILE_MODE_ERROR:
        // A cancelled download keeps its task state and does not lead to the next task.
        if (Value == OSTDLFEX_ERROR_CANCEL) {
            Log(QStringLiteral("Download Cancel Mode - 1008"));
            reply = 1;
            break;
        }
        Log(QStringLiteral("Download Error - LXDLFILE_MODE_ERROR"));
        // Only a task that is still downloading is marked as failed, so a late error cannot
        // overwrite a state set since.
        if (TLxDownloadTaskItem* task = FTasks.FindByIdent(Ident); task && task->State == mdtsDOWNLOAD) {
            task->State = mdtsDLERROR;
            RepaintList();
            Log(QStringLiteral("Download Error - mdtsDOWNLOAD - mdtsDLERROR"));
        }
        RequestQueryDownload(false);
        Log(QStringLiteral("Download Error - RequestQueryDownload"));
        break;
    default:
        break;
    }
    // Set after the work above, because storing and converting take time that must not count
    // towards the deadline.
    FCheckTime = Now() + FTimes.FinishedMs;
    return reply;
}

// Detects a web page that a server delivered in place of the file: small, readable and containing
// an html element. If the size or text cannot be read, the file does not count as such a page.
bool TKesLXDlfServer000::IsHtmlErrorPage(const QString& FileName) const
{
    std::int64_t size = 0;
    if (!OstGetFileSize(FileName, size, 0) || size >= kErrorPageLimit)
        return false;
    QString text;
    if (!OstReadTextFile(FileName, text, ostfeUtf8Bom, 0))
        return false;
    TOstMLDocumentParser parser(true);
    parser.SetText(text);
    return parser.GetRoot()->FindElement(QStringLiteral("html")) != nullptr;
}

// Checks a fetched file and passes it to conversion or unpacking. A result of 1 means that this
// worked; the final task state is not set here but by the message that step posts to
// ConversionDone.
int TKesLXDlfServer000::StoreDownloadFile(win::WORD Ident)
{
    TLxDownloadTaskItem* task = FTasks.FindByIdent(Ident);
    if (!task)
        return 0;
    const QString urls = KesMaskUrl(task->Url1) + QLatin1Char('(') + KesMaskUrl(task->Url2) + QLatin1Char(')');
    Log(QStringLiteral("StoreDownloadFile AIdentNo=") + QString::number(Ident) + QStringLiteral(", \"") + urls +
        QStringLiteral("\" -> \"") + task->File + QLatin1Char('"'));
    // A second success message for the same ident stops here, because the state has already moved
    // on.
    if (task->State != mdtsDOWNLOAD)
        return 0;
    if (OstFileExists(task->File, 0) && !IsHtmlErrorPage(task->File)) {
        const bool viewer = task->Kind == mdtkVIEWER;
        // Set before the work starts, because ConversionDone accepts a result only for a task in
        // exactly this state.
        task->State = viewer ? mdtsUNZIP : mdtsCONVERT;
        RepaintList();
        ProcessPending();
        bool done = false;
        if (viewer) {
            Log(QStringLiteral("Downloaded - Viewer=\"") + task->File + QLatin1Char('"'));
            done = UnzipSetupFile(task, task->File);
        } else {
            Log(QStringLiteral("Downloaded - Document=\"") + task->File + QLatin1Char('"'));
            done = ConvertDownloadedManual(Ident, task->File);
        }
        if (done)
            return 1;
        task->State = viewer ? mdtsUZERROR : mdtsCVERROR;
        RepaintList();
        ProcessPending();
        return 0;
    }
    // A missing file and an error page end alike: whatever was stored is removed and the task
    // fails.
    OstDeleteFile(task->File, 0);
    task->State = mdtsDLERROR;
    Log(QStringLiteral("Download Error \"") + urls + QStringLiteral("\" -> \"") + task->File + QLatin1Char('"'));
    RepaintList();
    return 0;
}

// Converts one manual between an announcement and its closing. If the announcement cannot be made,
// nothing is converted and the file is left in place.
bool TKesLXDlfServer000::ConvertDownloadedManual(win::WORD Ident, const QString& FileName)
{
    if (!Announce()) {
        CloseAnnouncement();
        return false;
    }
    ++FAnnouncements;
    QStringList models;
    // The date is the current time as days since 30 December 1899: milliseconds divided by
    // 86400000, plus 25569 for 1 January 1970. Half a day after that date gives 25569.5.
    const int converted =
        ConvertManualList(Handle(), {FileName}, false, nullptr, TLxConvItemCallback(), models,
                          win::TDateTime(QDateTime::currentMSecsSinceEpoch() / 86400000.0 + 25569.0), false);
    // The download is removed whether or not the conversion worked.
    OstDeleteFile(FileName, 0);
    // The low 16 bits carry the ident and bit 16 marks a failure: ident 7 is sent as 0x7 on
    // success and 0x10007 on failure.
    win::PostMessage(Handle(), FMsgConvRes, 30, win::LPARAM(Ident) | (converted > 0 ? 0 : 0x10000));
    if (converted > 0) {
        KesCopyIndexDatabaseToShare();
        // Sent after the index has been copied. This window's own handler takes only the values 30
        // and 31, so the 20 passes it by.
        win::SendNotifyMessage(win::HWND_BROADCAST, FMsgConvRes, 20, 0);
        KesDatShareUpdated(1);
        Log(QStringLiteral("KesDatShareUpdated(recmEXC_DOCUMENT)"));
    }
    CloseAnnouncement();
    return converted > 0;
}

// Unpacks a viewer setup: old setup files are deleted, setup.dat is extracted, and from it the
// installer for the first usable language is chosen. The archive is deleted only on success, and
// the result is posted to ConversionDone in both cases.
bool TKesLXDlfServer000::UnzipSetupFile(TLxDownloadTaskItem* Task, const QString& Archive)
{
    Log(QStringLiteral("UnzipSetupFile - ") + Archive);
    QString setupDat;
    KesGetUpdateSetupFile(true, setupDat);
    const QString folder = OstIncludeTrailingBackslash(OstExtractFileDir(setupDat));
    KesDeleteUpdateSetupFiles(setupDat);
    KesForceFileFolder(setupDat, false, 0);
    QString root = Task->ArcRoot;
    // The root is joined to entry names directly, so it needs a separator at its end. The extract
    // step turns backslashes into slashes: "disk" and "setup.dat" are looked up as
    // "disk/setup.dat".
    if (!root.isEmpty() && !root.endsWith(QLatin1Char('\\')) && !root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('\\');
    const auto extract = [&](const QString& entry, const QString& target) {
        const QString name = QString(entry).replace(QLatin1Char('\\'), QLatin1Char('/'));
        Log(QStringLiteral("ExtractFile - ") + name + QStringLiteral(" > ") + target);
        return OstUzpExtractFile(Archive, name, target);
    };
    bool ok = extract(root + QStringLiteral("setup.dat"), setupDat);
    if (!ok) {
        // Clearing the root matters for later steps too: the installer and the transform are then
        // also looked for at the top of the archive.
        root.clear();
        ok = extract(QStringLiteral("setup.dat"), setupDat);
    }
    if (ok) {
        TLxSetupLanguageCollection setup;
        ok = setup.LoadFromFile(setupDat, QStringLiteral("language"));
        if (ok) {
            ok = false;
            // The languages are tried in this order, and the first with a complete set of files
            // wins. One that is not listed, or whose file cannot be extracted, is passed over.
            for (const QString& lid : {Task->InstLid, Task->ActvLid, QStringLiteral("0009")}) {
                const TLxSetupLanguageItem* item = setup.FindLanguage(lid);
                if (!item || item->File.isEmpty())
                    continue;
                const QString installer = folder + QStringLiteral("Folvane Viewer.msi");
                if (!extract(root + item->File, installer))
                    continue;
                // A language that names a transform is usable only with it. The next language then
                // writes its installer to the same file name.
                if (!item->Trans.isEmpty() && !extract(root + item->Trans, folder + QStringLiteral("language.mst")))
                    continue;
                QString version;
                KesGetSetupFileVersion(installer, version);
                ok = true;
                break;
            }
        }
    }
    if (ok)
        OstDeleteFile(Archive, 0);
    win::PostMessage(Handle(), FMsgConvRes, 31, win::LPARAM(Task->Ident) | (ok ? 0 : 0x10000));
    return ok;
}

// Takes the result posted by the conversion (30) or the unpacking (31) and unpacks ident and
// failure bit from Value. A task stopped in the meantime is no longer in the expected state and
// keeps its own. Failed results move on to the next task too.
void TKesLXDlfServer000::ConversionDone(win::WPARAM Kind, win::LPARAM Value)
{
    TLxDownloadTaskItem* task = FTasks.FindByIdent(win::WORD(Value & 0xFFFF));
    const bool failed = (Value >> 16) & 1;
    if (task && Kind == 30 && task->State == mdtsCONVERT && !failed)
        task->State = mdtsCONVERTED;
    if (task && Kind == 31 && task->State == mdtsUNZIP && !failed) {
        task->State = mdtsUNZIPPED;
        FViewerReady = true;
    }
    RepaintList();
    barPROGRESS->SetPosition(kProgressMax);
    WorkFinished();
}

// Watches for downloads that no longer move. A change of label or position counts as progress and
// renews the deadlines; without one the download is eventually declared stalled, put back to
// waiting and started again.
void TKesLXDlfServer000::timTIMEOUTTimer(TObject*)
{
    if (FStopped || FClosing)
        return;
    const qint64 now = Now();
    // The stop button is enabled only while downloads run, so it serves as the sign for that.
    // Otherwise all stall data is reset and the next download starts with full deadlines.
    if (!btnALLSTOP->GetEnabled()) {
        FLastLabel.clear();
        FLastPosition = 0;
        FCheckTime = now + FTimes.CheckMs;
        FRetryLabel.clear();
        FStalled = false;
        FNoProgressTime = now + FTimes.NoProgressMs;
        return;
    }
    const QString label = lblDOWNLOAD->GetCaption();
    const int position = barPROGRESS->GetPosition();
    if (label != FLastLabel || position != FLastPosition) {
        FLastLabel = label;
        FLastPosition = position;
        FCheckTime = now + FTimes.CheckMs;
        FRetryLabel.clear();
        FStalled = false;
        FNoProgressTime = now + FTimes.NoProgressMs;
        Log(QStringLiteral("Timeout Check download - (") + QString::number(position) + QStringLiteral(") ") + label);
        if (OstDlfIsConnectingState(0) != 1) {
            FCheckTime = now + FTimes.NoConnectionMs;
            // Without a connection the next tick that sees no change need not wait for the
            // deadline and goes straight to the retry.
            FStalled = true;
        }
        return;
    }
    if (position > 0 || FStalled) {
        // A download that had begun to move gets until FCheckTime; one already marked as stalled
        // gets no further time.
        if (!FStalled && now < FCheckTime)
            return;
        FCheckTime = now + FTimes.RetryGapMs;
        if (FRetryLabel == FLastLabel)
            return;
        FStalled = false;
        FNoProgressTime = now + FTimes.NoProgressMs;
        FRetryLabel = FLastLabel;
        FPolling = false;
        FFinished = false;
        Log(QStringLiteral("Timeout Retry download - (") + QString::number(position) + QStringLiteral(") ") + label);
        // Tasks underway become waiting again. For the current model, failed tasks are included as
        // well.
        FTasks.SetStates(QString(), mdtsCONVERT, mdtsDOWNLOAD, mdtsWAIT);
        if (!FCurrentModel.isEmpty())
            FTasks.SetStates(FCurrentModel, mdtsCVERROR, mdtsDLERROR, mdtsWAIT);
        lstTASK->ClearSelection();
        RepaintList();
        FLastLabel.clear();
        FLastPosition = 0;
        // Done before the new request, so that messages from the abandoned download find no
        // matching ident.
        ClearCurrent();
        SetDisplayState(mdswsINIT);
        RequestQueryDownload(false);
        return;
    }
    // From here on the position is still 0. A live connection extends the wait by CheckMs at a
    // time until FNoProgressTime has passed, while a missing one counts as a stall at once. The
    // retry itself follows on a later tick.
    if (now < FCheckTime)
        return;
    if (OstDlfIsConnectingState(0) == 1) {
        FCheckTime = now + FTimes.CheckMs;
        if (now >= FNoProgressTime)
            FStalled = true;
    } else {
        FCheckTime = now + FTimes.NoConnectionMs;
        FStalled = true;
    }
}

void TKesLXDlfServer000::StopAll()
{
    // Set first, since it blocks new requests and makes DownloadMessage answer 0 to the module.
    FStopped = true;
    FTasks.SetStates(QString(), mdtsCONVERT, mdtsDOWNLOAD, mdtsSTOPPED);
    RepaintList();
    SetDisplayState(mdswsSTOPPED);
}

// Puts failed tasks and those underway back to waiting and returns to the initial state. The
// posted message then starts the first download through ShowAfter.
void TKesLXDlfServer000::Restart()
{
    lstTASK->ClearSelection();
    FStopped = false;
    FTasks.SetStates(QString(), mdtsCVERROR, mdtsDLERROR, mdtsWAIT);
    FTasks.SetStates(QString(), mdtsCONVERT, mdtsDOWNLOAD, mdtsWAIT);
    RepaintList();
    btnRESTART->SetEnabled(false);
    btnCLOSE->SetEnabled(false);
    btnALLSTOP->SetEnabled(true);
    ClearCurrent();
    SetDisplayState(mdswsINIT);
    // Needed a second time, because entering mdswsINIT disables the button, and with it the
    // timer's stall check.
    btnALLSTOP->SetEnabled(true);
    win::PostMessage(Handle(), FMsgShowAfter, 0, 0);
}

void TKesLXDlfServer000::ButtonsClick(TObject* Sender)
{
    if (!FLanguage)
        return;
    if (Sender == btnHELP) {
        OstShowHtmlHelpTopic(Handle(), Application->HelpFile, FLanguage->GetText(QStringLiteral("READER.HELP.DLFSRVERR")),
                             win::DWORD(FLanguage->GetCodePage()));
        return;
    }
    // Help works at any time, but the other buttons need a task list.
    if (FTasks.GetCount() == 0)
        return;
    if (Sender == btnALLSTOP)
        StopAll();
    else if (Sender == btnRESTART)
        Restart();
    else if (Sender == btnCLOSE && btnCLOSE->GetEnabled() && btnCLOSE->GetVisible())
        Close();
}

// Decides whether the window may close. When the list is empty, the service is already closing or
// the close button is usable, it agrees without asking. During a download everything is stopped
// first and then the user is asked; "No", the default answer, starts the tasks again.
bool TKesLXDlfServer000::CloseQuery()
{
    if (FTasks.GetCount() == 0 || FClosing) {
        FClosing = true;
        return true;
    }
    if (btnCLOSE->GetEnabled() && btnCLOSE->GetVisible()) {
        FClosing = true;
        return true;
    }
    StopAll();
    const int answer = win::MessageBox(Handle(), FLanguage->GetText(QStringLiteral("DLFSRV.MSG.QRYCLOSE")), GetCaption(),
                                       win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2);
    if (answer == win::IDYES) {
        FClosing = true;
        return true;
    }
    Restart();
    return false;
}

void TKesLXDlfServer000::FormClose()
{
    win::SendNotifyMessage(win::HWND_BROADCAST, FMsgService, 200, 0);
    FClosing = true;
    timTIMEOUT->SetEnabled(false);
    // The owner is told about a new viewer setup at most once, and only if one was unpacked, no
    // announcement is open and the data server is idle.
    if (FAnnouncements == 0 && FViewerReady && !FQueryUpdateSent && KesIsUpdateSetupPending() && !KesIsDataServerBusy()) {
        FViewerReady = false;
        FQueryUpdateSent = true;
        if (FOwner && win::IsWindow(FOwner))
            win::PostMessage(FOwner, KesMsgLxUpdateQueryUpdate(), 0, 0);
    }
    while (FAnnouncements > 0) {
        // A close that cannot be sent ends the loop, which would otherwise never finish.
        if (!SendExecuteDBConverter(1, 1, false))
            break;
        --FAnnouncements;
    }
    FAnnouncements = 0;
    Application->Terminate();
}

// Sorts the service's own messages from the ordinary ones. Each id is tested for zero first, so an
// id that is not set cannot match message 0.
void TKesLXDlfServer000::WndProc(TMessage& Message)
{
    const win::UINT msg = Message.Msg;
    if (FMsgService && msg == FMsgService) {
        const win::WPARAM wParam = Message.WParam;
        // SetDisplayState and FormClose broadcast this same value, so it must only report the
        // state and never change anything.
        if (wParam == 200) {
            Message.Result = FDisplayState == mdswsDOWNLOAD ? 1 : 0;
        } else if ((wParam & 0xFFFF) == 1) {
            Reload();
            Message.Result = 1;
        } else if ((wParam & 0xFFFF) == 10) {
            if (Message.LParam != 0) {
                // A requested close must not ask the user, so the button is enabled and FClosing
                // set before the message is posted. With LParam 0 the sender only learns whether
                // work is left: 0 after mdswsFINISH, otherwise 1.
                btnCLOSE->SetEnabled(true);
                FClosing = true;
                win::PostMessage(Handle(), win::WM_CLOSE, 0, 0);
                Message.Result = 1;
            } else {
                Message.Result = FDisplayState == mdswsFINISH ? 0 : 1;
            }
        } else {
            Message.Result = 0;
        }
        return;
    }
    if (FMsgDlFile && msg == FMsgDlFile) {
        // The low word of WParam is the event and the high word the ident, so 0x00070002 means
        // event 2 for ident 7.
        Message.Result = DownloadMessage(win::WORD(Message.WParam & 0xFFFF), win::WORD((Message.WParam >> 16) & 0xFFFF),
                                         Message.LParam);
        return;
    }
    if (FMsgConvRes && msg == FMsgConvRes && (Message.WParam == 30 || Message.WParam == 31)) {
        Message.Result = 0;
        ConversionDone(Message.WParam, Message.LParam);
        return;
    }
    if (FMsgShowAfter && msg == FMsgShowAfter) {
        Message.Result = 0;
        if (Message.WParam == 0)
            ShowAfter();
        else
            OstBringWindowToFront(Handle());
        return;
    }
    if (FMsgFontLang && msg == FMsgFontLang) {
        Message.Result = 0;
        // Only a change announced for this service's own owner window is taken over; the list and
        // state stay as they are.
        if (win::HWND(Message.WParam) == FOwner && FOwner) {
            FLanguage->LoadForWindow(FOwner, 0);
            ApplyLanguage(true);
        }
        return;
    }
    TForm::WndProc(Message);
}

// Runs the service once per mutex name. A second start ends quietly, and every way out returns 0.
int KesRunDownloadService()
{
    if (KesCheckStartupDataAccess(false, false))
        return 0;
    KesSetAppUserModelID(QStringLiteral("HARVENKO.FolvaneViewer"));
    if (KesIsMutexRunning(KesLXDlfServerClassName))
        return 0;
    win::HMUTEX mutex = win::CreateMutex(false, KesLXDlfServerClassName);
    // Another process may create the mutex between the check above and this call, so the result of
    // the creation is checked too.
    if (!mutex || win::GetLastError() == win::ERROR_ALREADY_EXISTS) {
        if (mutex)
            win::CloseHandle(mutex);
        return 0;
    }
    Application->MainFormOnTaskbar = true;
    TKesLXDlfServer000* form = nullptr;
    Application->CreateForm(form);
    form->FormShow();
    Application->Run();
    // The form goes before the mutex is released, so a new instance cannot start while this one is
    // still being taken down.
    delete form;
    win::CloseHandle(mutex);
    return 0;
}
