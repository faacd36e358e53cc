/*
 * Shows how far the silent setup has come, in a small window that the setup manager drives through
 * two callbacks and the database converter through window messages. ShowProgressDialog picks the
 * texts and runs a timer that creeps the bar on until the first converter message; from then on
 * the bar follows the converter's numbers. The converter's finished report sets a flag, and a
 * later timer tick closes the window; HideProgressDialog closes it from the manager's side. The
 * pauses before closing pump messages, so the timer is stopped ahead of them. The manager must
 * outlive the window, which keeps a reference to it.
 */
#include "KesFOLProgress000.h"
#include "KesFOLSetup000.h"

#include "OstDrawUtl.h"

#include "LxConvertManual.h"
#include "LxSetupManager.h"
#include "kesLxSetupSupport.h"

#include "OstFileStream.h"
#include "OstWinUtl.h"
#include "kesLxMessages.h"

#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclGraphUtil.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"

#include "WinThreads.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QtMath>

#include <cmath>
#include <cstdint>

#include <algorithm>

using namespace vcl;

namespace {

constexpr int kClientWidth = 689;
constexpr int kClientHeight = 162;
constexpr int kMargin = 24;
constexpr int kPictureSize = 32;
// At one step for each tick of 300 ms, before scaling, the creeping bar needs 200 ticks, about a
// minute, to fill; after that it stands still.
constexpr int kBarMax = 200;
constexpr int kTimerMs = 300;

// The converter's current file holds one path: a bigger file is none of its.
constexpr std::int64_t kPathFileLimit = 16384;

// Pads to eight upper-case digits, so 0x1A2B becomes 00001A2B; a value that needs more digits
// keeps them all.
QString Hex8(quint64 Value)
{
    return QStringLiteral("%1").arg(Value, 8, 16, QLatin1Char('0')).toUpper();
}

// One frame of the waiting picture: a ring of dots, the brightest one at Step.
QImage WaitFrame(int Step, int Frames)
{
    QImage image(kPictureSize, kPictureSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF centre(kPictureSize / 2.0, kPictureSize / 2.0);
    for (int i = 0; i < Frames; ++i) {
        // The quarter turn taken off puts dot 0 at the top, at (16, 5) in the 32-pixel picture;
        // the others follow clockwise because y grows downwards.
        const double angle = 2 * M_PI * i / Frames - M_PI / 2;
        // Counts the steps since the ring passed this dot; adding Frames keeps the value from
        // going negative. At Step 1 of 8, dot 7 gives (1 - 7 + 8) % 8 = 2 and a shade of 80. Age 7
        // would give 230 and is held at 225, so the dot still shows on white.
        const int age = (Step - i + Frames) % Frames;
        const int shade = std::min(225, 20 + age * 30);
        p.setBrush(QColor(shade, shade, shade));
        const double radius = age == 0 ? 3.6 : 3.0;
        p.drawEllipse(centre + QPointF(std::cos(angle) * 11, std::sin(angle) * 11), radius, radius);
    }
    return image;
}

// The frames as a GIF that repeats for ever. The palette runs from white to the blue of
// the picture in 128 steps, chosen by how dark a pixel of the grey frame is; the image
// data are literal codes of 8 bits, with a clear code before the table would need wider
// codes.
QByteArray WaitAnimation()
{
    constexpr int frames = 8;
    QList<QImage> pictures;
    for (int f = 0; f < frames; ++f)
        pictures << WaitFrame(f, frames);
    return OstGrayAnimationGif(pictures, QColor(0x1F, 0x4E, 0x9A), 10); // 100 ms a frame
}

void SetWaitPicture(TImage* Image)
{
    // The buffer reads from this array without a copy of its own, so the array has to live until
    // the picture is loaded.
    QByteArray data = WaitAnimation();
    QBuffer buffer(&data);
    if (buffer.open(QIODevice::ReadOnly))
        Image->Picture()->LoadFromStream(&buffer);
}

} // namespace

QString KesShortenProgressPath(const QString& Path, int Width, const QFont& Font)
{
    const QFontMetrics metrics(Font);
    // The search starts after a leading slash, which would otherwise count as the end of the first
    // folder. "/a.txt" has no folder to drop and comes back whole, however wide it is.
    const int rootEnd = Path.indexOf(QLatin1Char('/'), Path.startsWith(QLatin1Char('/')) ? 1 : 0);
    if (rootEnd < 0)
        return Path;
    const QString root = Path.left(Path.startsWith(QLatin1Char('/')) ? 1 : rootEnd + 1);
    QString rest = Path.mid(root.size());
    QString shown = Path;
    // "/home/user/docs/a.txt" becomes "/.../user/docs/a.txt", then "/.../docs/a.txt", then
    // "/.../a.txt", stopping at the first that is narrower than Width. With no slash left in the
    // rest the loop ends, even if the text is still too wide.
    while (metrics.horizontalAdvance(shown) >= Width) {
        const int next = rest.indexOf(QLatin1Char('/'));
        if (next < 0)
            break;
        rest = rest.mid(next + 1);
        shown = root + QStringLiteral(".../") + rest;
    }
    return shown;
}

TKesFOLProgress000::TKesFOLProgress000(TComponent* AOwner, TLxSetupManager& Manager) : TForm(AOwner), FManager(Manager)
{
    SetBorderStyle(bsNone);
    SetFormStyle(fsStayOnTop);
    Position = poScreenCenter;
    SetClientWidth(kClientWidth);
    SetClientHeight(kClientHeight);
    SetColor(clWhite);

    imgCAPA = new TImage(this);
    imgCAPA->SetParent(this);
    imgCAPA->SetBounds(kMargin, 22, kPictureSize, kPictureSize);
    imgCAPA->SetVisible(false);
    SetWaitPicture(imgCAPA);

    lblSTATUS = new TLabel(this);
    lblSTATUS->SetParent(this);
    lblSTATUS->SetAutoSize(false);
    lblSTATUS->SetTransparent(true);
    lblSTATUS->SetLayout(tlCenter);
    lblSTATUS->SetBounds(kMargin, 24, kClientWidth - 2 * kMargin, 28);

    lblPROGRESS = new TLabel(this);
    lblPROGRESS->SetParent(this);
    lblPROGRESS->SetAutoSize(false);
    lblPROGRESS->SetTransparent(true);
    lblPROGRESS->SetBounds(kMargin, 66, kClientWidth - 2 * kMargin, 20);

    barPROGRESS = new TProgressBar(this);
    barPROGRESS->SetParent(this);
    barPROGRESS->SetBounds(kMargin, 104, kClientWidth - 2 * kMargin, 22);
    barPROGRESS->Smooth = true;
    barPROGRESS->SetRange(0, kBarMax);
    barPROGRESS->SetPosition(0);

    timPROG = new TTimer(this);
    timPROG->SetEnabled(false);
    timPROG->SetInterval(unsigned(KesSetupWaits().Scaled(kTimerMs)));
    timPROG->SetOnTimer([this](TObject*) { timPROGTimer(); });

    OnShow = [this](TObject*) {
        FManager.Log(QStringLiteral("TKesFOLProgress000.FormShow 0x") + Hex8(quint64(WindowHandle())));
    };
    // HideProgressDialog and the finished tick both end in Close, so the timer and the picture are
    // stopped here for either.
    OnClose = [this](TObject*, TCloseAction&) {
        timPROG->SetEnabled(false);
        Animate(false);
        FManager.Log(QStringLiteral("TKesFOLProgress000.FormClose"));
    };

    // The language has to be chosen before Relabel reads it, and the callbacks go in last, once
    // the controls they use exist.
    FManager.SelectLanguageOption();
    Relabel();
    FManager.Windows.ShowProgress = [this](int Kind) { return ShowProgressDialog(Kind); };
    FManager.Windows.HideProgress = [this] { HideProgressDialog(); };
}

// The callbacks capture this window, so they are taken back first; a later call would otherwise
// reach a destroyed object.
TKesFOLProgress000::~TKesFOLProgress000()
{
    FManager.Windows.ShowProgress = nullptr;
    FManager.Windows.HideProgress = nullptr;
    timPROG->SetEnabled(false);
    Animate(false);
}

QString TKesFOLProgress000::ClassName() const
{
    return QStringLiteral("TKesFOLProgress000");
}

void TKesFOLProgress000::Relabel()
{
    const TLxSetupLanguageItem* item = KesApplySetupLanguage(*this, FManager);
    if (!item)
        return;
    // Copying the form's font first and adding bold afterwards keeps the language's face, size and
    // charset in the status line.
    lblSTATUS->Font()->Assign(Font());
    lblSTATUS->Font()->SetStyle(lblSTATUS->Font()->GetStyle() + TFontStyles{fsBold});
    lblPROGRESS->Font()->Assign(Font());
}

void TKesFOLProgress000::SetLabels(const QString& Status, const QString& Detail)
{
    lblSTATUS->SetCaption(Status);
    lblPROGRESS->SetCaption(Detail);
}

void TKesFOLProgress000::Animate(bool On)
{
    imgCAPA->SetVisible(On);
    // A picture that did not load as a GIF is merely shown or hidden.
    if (auto* gif = dynamic_cast<TGIFImage*>(imgCAPA->Picture()->GetGraphic()))
        gif->SetAnimate(On);
    // The status line makes room for the picture beside it.
    const int left = On ? kMargin + kPictureSize + 12 : kMargin;
    // With the picture the label starts at 24 + 32 + 12 = 68 and is 597 wide; without it, it
    // starts at 24 and is 641 wide. The right edge stays put.
    lblSTATUS->SetBounds(left, lblSTATUS->GetTop(), kClientWidth - kMargin - left, lblSTATUS->GetHeight());
}

bool TKesFOLProgress000::ShowProgressDialog(int Kind)
{
    FManager.Log(QStringLiteral("ShowProgressDialog - %1").arg(Kind));
    const TLxSetupLanguageItem* item = FManager.SelectedLanguage();
    // Without a selected language the labels are emptied, not read through a null item.
    const auto text = [item](QString TLxSetupLanguageItem::*Field) { return item ? item->*Field : QString(); };
    // FKind starts at -1, so the window is shown on the first call alone. Later calls change the
    // texts but do not bring back a closed window, and the result is then false.
    const bool first = FKind < 0;
    FKind = Kind;
    if (Kind == 2) {
        SetLabels(text(&TLxSetupLanguageItem::EngDat), QString());
        Animate(true);
        timPROG->SetEnabled(false);
    } else {
        if (Kind == 1)
            SetLabels(text(&TLxSetupLanguageItem::EngIst), text(&TLxSetupLanguageItem::EngMan));
        else
            SetLabels(text(&TLxSetupLanguageItem::EngSta), text(&TLxSetupLanguageItem::EngVew));
        Animate(false);
        // Once the converter has reported, a running timer no longer moves the bar, because the
        // tick checks FConverting.
        timPROG->SetEnabled(true);
    }
    if (first)
        Show();
    Update();
    return GetVisible();
}

void TKesFOLProgress000::HideProgressDialog()
{
    // The finished tick may have closed the window already.
    if (!GetVisible())
        return;
    timPROG->SetEnabled(false);
    barPROGRESS->SetPosition(barPROGRESS->GetMax());
    Repaint();
    Wait(300);
    Close();
    Wait(20);
    FManager.Log(QStringLiteral("HideProgressDialog"));
}

void TKesFOLProgress000::timPROGTimer()
{
    if (FFinished) {
        // Stopped before the pause, which pumps messages: another tick would enter here again and
        // close a second time.
        timPROG->SetEnabled(false);
        barPROGRESS->SetPosition(barPROGRESS->GetMax());
        FManager.Log(QStringLiteral("TKesFOLProgress000.timPROGTimer - Finished"));
        Wait(300);
        Close();
        return;
    }
    if (!FConverting && barPROGRESS->GetPosition() < barPROGRESS->GetMax())
        barPROGRESS->SetPosition(barPROGRESS->GetPosition() + 1);
}

void TKesFOLProgress000::WndProc(TMessage& Message)
{
    if (Message.Msg == KesMsgLxDbConvResMessage()) {
        ConverterMessage(Message);
        return;
    }
    TForm::WndProc(Message);
}

void TKesFOLProgress000::ConverterMessage(TMessage& Message)
{
    const int code = int(Message.WParam);
    const int low = int(quint64(Message.LParam) & 0xFFFF);
    const int high = int((quint64(Message.LParam) >> 16) & 0xFFFF);
    // The first report, whatever its code, ends the creeping and keeps the position reached as the
    // offset, so the bar does not jump back when the converter starts to count.
    if (!FConverting) {
        FConverting = true;
        timPROG->SetEnabled(false);
        FOffset = barPROGRESS->GetPosition();
        const TLxSetupLanguageItem* item = FManager.SelectedLanguage();
        if (item)
            SetLabels(item->EngIst, item->EngMan);
        Animate(false);
        FKind = 1;
    }
    switch (code) {
    case 2:
        // The converter's count is added behind the offset: with an offset of 40, a count of 10
        // and a position of 3, the range is 0 to 50 and the bar stands at 43. The range goes first
        // so that the position is set against the new maximum.
        barPROGRESS->SetRange(0, FOffset + low);
        barPROGRESS->SetPosition(FOffset + high);
        break;
    case 6:
        barPROGRESS->SetRange(0, FOffset + low);
        ShowConvertedFile();
        break;
    case 10:
    case 20:
        FManager.Log(code == 10 ? QStringLiteral("From DBCONV - LXDBCONV_MI_FINISHED")
                                : QStringLiteral("From DBCONV - LXDBCONV_MI_UPDATEDB"));
        barPROGRESS->SetPosition(barPROGRESS->GetMax());
        FFinished = true;
        // The window is not closed inside this message. The timer, stopped by the first report,
        // runs again at twice its interval, 600 ms for 300 before scaling, so the full bar is seen
        // before the tick closes the window.
        timPROG->SetInterval(timPROG->GetInterval() * 2);
        timPROG->SetEnabled(true);
        break;
    default:
        break;
    }
    // Lets paints and input through between reports. A further converter message can be handled
    // inside this call, so the state above is complete before it.
    Application->ProcessMessages();
    Message.Result = 0;
}

void TKesFOLProgress000::ShowConvertedFile()
{
    // The request folder is open to every user of the suite: only the converter's file,
    // a regular file of this user or of the superuser, is read.
    TOstFileStream stream(KesConvertResultFileName(QStringLiteral("RP"), WindowHandle()), ostfmRead, ostfeUtf8Bom,
                          QString(), 0);
    stream.SetTrustedFileOnly(true);
    if (!stream.Open(0))
        return;
    QString path;
    // For a file over the limit the path stays empty, and the detail line keeps its last text, as
    // it does when the file cannot be opened.
    if (stream.GetSize() <= kPathFileLimit)
        stream.ReadLine(path);
    stream.Close(false);
    path = path.trimmed();
    if (path.isEmpty())
        return;
    lblPROGRESS->SetCaption(KesShortenProgressPath(path, barPROGRESS->GetWidth(), lblPROGRESS->Font()->ToQFont()));
}

void TKesFOLProgress000::Paint()
{
    // The form paints first, so that its background does not cover the raised edge, the only frame
    // this borderless window has.
    TForm::Paint();
    TRect frame(0, 0, ClientWidth(), ClientHeight());
    DrawEdge(Canvas(), frame, EDGE_RAISED, BF_RECT);
}

// Keeps the window painting and answering while it waits. Handlers can run in the meantime, so
// callers must leave the object in a state that allows it.
void TKesFOLProgress000::Wait(int Milliseconds)
{
    const TKesSetupWaits& waits = KesSetupWaits();
    const qint64 until = QDateTime::currentMSecsSinceEpoch() + waits.Scaled(Milliseconds);
    while (QDateTime::currentMSecsSinceEpoch() < until) {
        OstProcessMessages(10);
        win::Sleep(1);
    }
}
