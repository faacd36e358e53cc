/*
 * Measures an export on a worker thread while a small modal window animates a picture over the
 * dialog that asked for it. Init sets the captions and creates the thread, ShowAfter starts it
 * together with a polling timer, and chkTIMERTimer moves the picture until the thread has
 * finished, then copies its counters into the window and sets the modal result. Cancel and close
 * requests lead to the same question, which pauses the worker while it is open.
 * KesShowExportSizeCheck runs this sequence and hands the counts back.
 */
#include "ExpSizeUnit.h"

#include "kesLxReadDlgUtl.h"

#include "LxImportExportManager.h"
#include "LxXpkFileCheckExportSize.h"

#include "kesLxEnabled.h"

#include "OstWinUtl.h"
#include "kesLxMessages.h"

#include "VclExtCtrls.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QImage>
#include <QPainter>

using namespace vcl;

namespace {

// Five blocks of which one, moving along, is dark.
std::unique_ptr<TBitmap> SizePicture(int Frame)
{
    // The blocks are 10 pixels wide and start every 12 pixels from x = 2, so the fifth begins at
    // 50 and still fits the width of 64. Frame % 5 wraps the dark block: frame 7 darkens index 2,
    // at x = 26.
    QImage image(64, 16, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int i = 0; i < 5; ++i)
        p.fillRect(2 + i * 12, 3, 10, 10, i == Frame % 5 ? QColor(0x1f, 0x4e, 0x8c) : QColor(0xc8, 0xd4, 0xe6));
    p.end();
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetImage(image);
    return bitmap;
}

} // namespace

TKesLxReaderExpSize::TKesLxReaderExpSize(TComponent* AOwner) : TLxReadDialogForm(AOwner)
{
    BuildFrame(560, 160);
    pnlENABLED->SetColor(clWhite);
    imgCAPA = new TImage(this);
    imgCAPA->SetName(QStringLiteral("imgCAPA"));
    imgCAPA->SetParent(pnlENABLED);
    imgCAPA->SetBounds(24, 36, 64, 16);
    lblMSG = AddLabel(pnlENABLED, QStringLiteral("lblMSG"), 104, 24, 430, 60);
    lblMSG->SetWordWrap(true);
    pnlBTM = AddPanel(pnlENABLED, QStringLiteral("pnlBTM"), alBottom);
    pnlBTM->SetHeight(56);
    btnCANCEL = AddButton(pnlBTM, QStringLiteral("btnCANCEL"), 420, 12, 120, 30);
    btnCANCEL->OnClick = [this](TObject*) { btnCANCELClick(); };
    chkTIMER = new TTimer(this);
    // The timer stays off until ShowAfter has started the thread it polls.
    chkTIMER->SetEnabled(false);
    chkTIMER->SetOnTimer([this](TObject*) { chkTIMERTimer(); });
    OnCloseQuery = [this](TObject*, bool& CanClose) { FormCloseQuery(CanClose); };
    DrawPicture();
    Built();
}

TKesLxReaderExpSize::~TKesLxReaderExpSize()
{
    // The thread ends before its manager can go.
    FThread.reset();
}

QString TKesLxReaderExpSize::ClassName() const
{
    return QStringLiteral("TKesLxReaderExpSize");
}

QString TKesLxReaderExpSize::HelpTopic() const
{
    return QStringLiteral("READER.HELP.EXPORT");
}

void TKesLxReaderExpSize::Init(win::HWND AOwner, TCustomForm* ADialog, TLxLanguageManager* ALanguage,
                               TLxImportExportManager* Manager, std::uint16_t Kinds, bool AllManuals)
{
    Prepare(AOwner, ALanguage);
    FDialog = ADialog;
    // The results are cleared here, so the counts read as zero until the timer has copied the
    // thread's counters.
    UserCancelled = false;
    Finished = false;
    TotalSize = ItemCount = MissingCount = 0;
    SetCaption(Text("READDLG.EXPSIZE.TITLE"));
    btnCANCEL->SetCaption(Text("READDLG.EXPSIZE.CANCEL"));
    lblMSG->SetCaption(Text("READDLG.EXPSIZE.PRGMSG"));
    // The thread is only created here; the sum begins in ShowAfter, once the window is being
    // shown.
    FThread = std::make_unique<TLxXpkFileCheckExportSize>(Manager, Kinds, AllManuals);
}

void TKesLxReaderExpSize::PlaceDialog()
{
    if (FDialog)
        KesPlaceDialog(this, FDialog->WindowHandle(), false);
    else
        PlaceOverOwnerOrCentre();
}

void TKesLxReaderExpSize::ShowAfter(win::WPARAM Kind)
{
    if (FDialog && FDialog->WindowHandle()) {
        TLxReadDialogForm::ShowAfter(Kind);
        const auto flags = win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE;
        // The dialog is placed directly behind this window in the Z order, without moving, sizing
        // or activating it.
        win::SetWindowPos(FDialog->WindowHandle(), WindowHandle(), 0, 0, 0, 0, flags);
    } else {
        LatchF1();
        ToFrontOrTopMost();
    }
    // The Started test keeps a repeated ShowAfter from starting the thread twice.
    if (FThread && !FThread->Started()) {
        FThread->Start();
        chkTIMER->SetInterval(100);
        chkTIMER->SetEnabled(true);
    }
}

void TKesLxReaderExpSize::DrawPicture()
{
    imgCAPA->Picture()->SetGraphic(SizePicture(FFrame++).get());
}

void TKesLxReaderExpSize::chkTIMERTimer()
{
    // FInTimer drops a tick that arrives while another is still being handled.
    if (FInTimer || !FThread)
        return;
    FInTimer = true;
    chkTIMER->SetInterval(100);
    DrawPicture();
    if (FThread->Finished()) {
        // Polling and Cancel are switched off first, and the counters are copied before Finished
        // is set, since Finished is what lets the window close.
        chkTIMER->SetEnabled(false);
        btnCANCEL->SetEnabled(false);
        const TLxXpkFileCheckExportSize::TCounters counters = FThread->Published();
        TotalSize = counters.TotalSize;
        ItemCount = counters.ItemCount;
        MissingCount = counters.MissingCount;
        Finished = true;
        SetModalResult(FThread->Stopped() || UserCancelled ? mrCancel : mrOk);
    }
    FInTimer = false;
}

void TKesLxReaderExpSize::btnCANCELClick()
{
    // A disabled button means a question is already open or the thread has ended, so a close
    // request arriving then does not ask again.
    if (!FThread || !btnCANCEL->GetEnabled() || Finished)
        return;
    btnCANCEL->SetEnabled(false);
    FThread->SetPause(true);
    const QString question = Text("READDLG.EXPSIZE.QUERY");
    const int answer = AskQuestion ? AskQuestion(question)
                                   : OstMessageBox(WindowHandle(), question, QStringLiteral("Folvane Viewer"),
                                                   win::MB_YESNO | win::MB_DEFBUTTON2 | win::MB_ICONQUESTION |
                                                       win::MB_SETFOREGROUND);
    if (answer == win::IDYES) {
        UserCancelled = true;
        // The cancel is set before the pause is lifted, so the worker finds it on resuming. The
        // window itself closes later, from the tick that sees the thread finished.
        FThread->SetCancel();
    }
    FThread->SetPause(false);
    btnCANCEL->SetEnabled(true);
}

void TKesLxReaderExpSize::CloseRequest()
{
    bool canClose = false;
    FormCloseQuery(canClose);
}

void TKesLxReaderExpSize::FormCloseQuery(bool& CanClose)
{
    // Before the end a close counts as pressing Cancel and is refused, so the window outlasts the
    // running thread.
    CanClose = Finished;
    if (!CanClose)
        btnCANCELClick();
}

bool KesShowExportSizeCheck(win::HWND OwnerWindow, TCustomForm* Dialog, TLxLanguageManager* LangManager,
                            std::int64_t& MissingCount, std::int64_t& TotalSize, std::int64_t& ItemCount,
                            bool AllManuals, std::uint16_t Kinds, TLxImportExportManager* Manager)
{
    auto window = std::make_unique<TKesLxReaderExpSize>(nullptr);
    window->Init(OwnerWindow, Dialog, LangManager, Manager, Kinds, AllManuals);
    // UserCancelled is tested besides the result, because a tick during the open question can set
    // mrOk before the user answers Yes.
    const bool ok = window->ShowModal() == mrOk && !window->UserCancelled;
    MissingCount = window->MissingCount;
    TotalSize = window->TotalSize;
    ItemCount = window->ItemCount;
    return ok;
}
