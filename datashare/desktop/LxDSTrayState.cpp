/*
 * Turns the sharing, busy and network state into a tray picture and a tip, and shows balloon
 * messages. The public flags take effect only at the next UpdateTrayState call, so they have to be
 * set before it. The last picture index, tip and balloon text are remembered, and the tray is
 * addressed only when one of them differs. Tray and language manager may both be null; the
 * remembered state is kept up all the same.
 */
#include "LxDSTrayState.h"

#include "OstIOUtl.h"
#include "kesLxLanguageMgr.h"

#include "VclGraphics.h"

#include <QColor>
#include <QImage>
#include <QPainter>

namespace {

const char* StateTextKey(int NetState)
{
    switch (NetState) {
    case 1:
        return "READDLG.DATSHA.DISP.ERROR";
    case 2:
        return "READDLG.DATSHA.DISP.UNSUP";
    case 3:
        return "READDLG.DATSHA.DISP.CANNOT";
    case 4:
        return "READDLG.DATSHA.DISP.DELAY";
    default:
        return nullptr;
    }
}

} // namespace

TLxDSTrayState::TLxDSTrayState(TOstTaskTray* Tray, TLxLanguageManager* Language) : FTray(Tray), FLanguage(Language)
{
}

TLxDSTrayState::~TLxDSTrayState() = default;

std::unique_ptr<vcl::TPicture> TLxDSTrayState::IconPicture(int Index)
{
    // usable, delayed, unusable, newer version, unreachable
    static const QColor colours[5] = {QColor(0x2e, 0x7d, 0x32), QColor(0xf9, 0xa8, 0x25), QColor(0x75, 0x75, 0x75),
                                      QColor(0x15, 0x65, 0xc0), QColor(0xc6, 0x28, 0x28)};
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Icons 5 to 9 reuse the colours of 0 to 4. Adding 5 after the remainder keeps a negative
    // index in range: -1 gives 4.
    p.setBrush(colours[(Index % 5 + 5) % 5]);
    p.drawRoundedRect(1, 3, 14, 11, 2, 2);
    if (Index >= 5) {
        p.setBrush(Qt::white);
        p.drawEllipse(9, 8, 5, 5);
    }
    // The painter has to let go of the image before the bitmap takes it.
    p.end();
    vcl::TBitmap bitmap;
    bitmap.SetImage(image);
    auto picture = std::make_unique<vcl::TPicture>();
    picture->SetGraphic(&bitmap);
    return picture;
}

void TLxDSTrayState::UpdateTrayState(win::BYTE State)
{
    QString text;
    if (Busy && FLanguage)
        text = FLanguage->GetText(QStringLiteral("READDLG.DATSHA.DISP.ACCESS"));
    int icon = 0;
    if (SharingOn) {
        if (State != 0)
            FNetState = State;
        if (FNetState >= 1 && FNetState <= 4) {
            // The order is reversed: state 1 gives picture 4, state 4 picture 1. State 3 while
            // busy gives 5 - 3 + 5 = 7. The state's text replaces the busy text set above.
            icon = 5 - FNetState + (Busy ? 5 : 0);
            text = FLanguage ? FLanguage->GetText(QLatin1String(StateTextKey(FNetState))) : QString();
        } else {
            icon = Busy ? 5 : 0;
        }
    } else {
        icon = (Busy || DatabaseServerBusy) ? 5 : 0;
        // Cleared so that a call with State 0 after sharing is turned on again does not bring back
        // an old state.
        FNetState = 0;
    }
    QString tip = QStringLiteral("Folvane Viewer");
    if (!text.isEmpty())
        tip += QStringLiteral("\r\n") + text;
    if (SharingOn && !WaitText.isEmpty())
        tip += QStringLiteral("\r\n") + WaitText;
    // FIconIndex starts at -1, so the first call sends a picture in any case.
    const bool iconChanged = icon != FIconIndex;
    if (iconChanged) {
        FIconIndex = icon;
        if (FTray)
            FTray->SetIcon(IconPicture(icon).get());
    }
    if (iconChanged || tip != FTipText) {
        FTipText = tip;
        if (FTray) {
            const bool tipChanged = FTray->GetTipDisplay() != tip;
            FTray->SetTipDisplay(tip);
            // A new picture with the same tip still has to reach the shell.
            if (!tipChanged && FTray->IsAdded())
                FTray->ShowIcon();
        }
    }
    OstWriteLog(QStringLiteral("TipDisp=") + tip);
}

void TLxDSTrayState::ShowBalloon(const QString& Text, TOstTaskTrayBalloonIcon Icon)
{
    // An empty text after a shown one gets past this check, hides the balloon and lets the same
    // message appear again later.
    if (Text == FBalloonText)
        return;
    OstWriteLog(QStringLiteral("BallonMsg=") + Text);
    FBalloonText = Text;
    if (!FTray)
        return;
    FTray->SetShowBalloon(false);
    if (!Text.isEmpty()) {
        FTray->SetBalloonIcon(Icon);
        FTray->SetBalloonMessage(Text);
        FTray->SetShowBalloon(true);
    }
}
