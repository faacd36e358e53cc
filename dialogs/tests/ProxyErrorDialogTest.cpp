// The proxy error dialog: its answer however it is closed, the warning icon and the
// message placed against it, and its look with the suite's English texts.

#include "FolvaneTest.h"
#include "WaitUntil.h"

#include "ProxyErrUnit.h"

#include "OstBtnCtl.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "VclExtCtrls.h"
#include "VclStdCtrls.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QSet>
#include <QWidget>

#include <cstdlib>
#include <memory>

namespace {

class ProxyErrorDialogTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        // The texts come from the source tree. A failed load is fatal here, and googletest then
        // skips the test body, so no check runs without the texts it compares with.
        ASSERT_TRUE(language_.GetTexts().LoadFromFile(QStringLiteral(FOLVANE_SOURCE_DIR "/data/language/0009.dat"),
                                                      false));
    }

    TLxLanguageManager language_;
};

TEST_F(ProxyErrorDialogTest, OnlyYesAnswersSixEveryOtherWayOutSeven)
{
    // A real, visible owner window is needed because the Viewer case sends its handle back to the
    // dialog in a message.
    win::WindowParams params;
    params.className = QStringLiteral("OwnerViewer");
    params.visible = true;
    const win::HWND owner = win::CreateWindow(params);
    enum How { Yes, No, Escape, Closed, Viewer };
    // Each way out gets its own dialog in the loop, so a result left by one cannot pass for the
    // next. The numbers are the Windows values of IDYES and IDNO.
    const std::pair<How, int> ways[] = {{Yes, 6}, {No, 7}, {Escape, 7}, {Closed, 7}, {Viewer, 7}};
    for (const auto& [how, result] : ways) {
        auto dialog = std::make_unique<TKesLxReaderProxyErr>(nullptr);
        dialog->Init(owner, &language_);
        dialog->Show();
        switch (how) {
        case Yes:
            dialog->btnYES->Click();
            break;
        case No:
            dialog->btnNO->Click();
            break;
        case Escape: {
            // The key events go straight to the Yes button's widget, so the case does not depend
            // on which widget has the focus. It also shows that Escape on the Yes button still
            // answers No.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(dialog->btnYES->Widget(), &press);
            QApplication::sendEvent(dialog->btnYES->Widget(), &release);
            QApplication::processEvents();
            break;
        }
        case Closed:
            dialog->Close();
            break;
        case Viewer:
            win::SendMessage(dialog->WindowHandle(), KesMsgLxReaderShowWindow(), 100, win::LPARAM(owner));
            break;
        }
        // Only the Escape case runs the event loop first. After the other ways out the dialog must
        // be hidden and have its answer as soon as the call returns.
        EXPECT_FALSE(dialog->GetVisible()) << how;
        EXPECT_EQ(dialog->GetResult(), result) << how;
    }
    win::DestroyWindow(owner);
}

TEST_F(ProxyErrorDialogTest, TheWarningStandsBesideTheMessageWhichIsCentredWhenShort)
{
    auto dialog = std::make_unique<TKesLxReaderProxyErr>(nullptr);
    // Captions, icon and positions are read before Show, so Init alone must have put them in
    // place.
    dialog->Init(0, &language_);
    EXPECT_EQ(dialog->GetCaption(), QLatin1String("Folvane Viewer"));
    EXPECT_EQ(dialog->btnYES->GetCaption(), language_.GetText(QStringLiteral("READDLG.PROXY.ERR.BTNYES")));
    EXPECT_EQ(dialog->btnHELP->GetCaption(), language_.GetText(QStringLiteral("READDLG.PROXY.ERR.HELP")));
    EXPECT_FALSE(dialog->lblMSG->GetCaption().isEmpty());
    // The third picture of the strip: the warning.
    EXPECT_EQ(dialog->GetIconCell(), 2);

    // The English message is not taller than the icon: centred on it.
    ASSERT_LE(dialog->lblMSG->GetHeight(), dialog->boxICON->GetHeight());
    // The label's top counts from its panel, so the panel's top is added before comparing with the
    // icon. One pixel of slack covers the integer halving: a height of 15 gives 7.
    const int middle = dialog->pnlMSG->GetTop() + dialog->lblMSG->GetTop() + dialog->lblMSG->GetHeight() / 2;
    EXPECT_LE(std::abs(middle - (dialog->boxICON->GetTop() + 20)), 1);
    // A message much taller than the icon starts at the top of its panel.
    TLxLanguageManager tall;
    tall.GetTexts().AddEntry(QStringLiteral("READDLG.PROXY.ERR.SSL"), QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12"), 0);
    auto high = std::make_unique<TKesLxReaderProxyErr>(nullptr);
    high->Init(0, &tall);
    // Makes sure the twelve lines really outgrow the icon; otherwise a top of 0 would prove
    // nothing about tall messages.
    ASSERT_GT(high->lblMSG->GetHeight(), 3 * high->boxICON->GetHeight());
    EXPECT_EQ(high->lblMSG->GetTop(), 0);

    dialog->Show();
    QImage shot;
    // Painting may take several turns of the event loop. Every third pixel in both directions is
    // sampled, and more than 8 different colours count as a drawn dialog rather than a blank one.
    ASSERT_TRUE(WaitUntil(
        [&] {
            QApplication::processEvents();
            shot = dialog->Widget()->grab().toImage();
            QSet<QRgb> colours;
            for (int y = 0; y < shot.height(); y += 3)
                for (int x = 0; x < shot.width(); x += 3)
                    colours.insert(shot.pixel(x, y));
            return colours.size() > 8;
        },
        10000, WaitPump::Messages));
    const QByteArray folder = qgetenv("FOLVANE_DIALOG_SHOTS");
    // The picture is kept only when the environment names a folder; it is the last one grabbed,
    // which ended the wait.
    if (!folder.isEmpty())
        shot.save(QString::fromLocal8Bit(folder) + QStringLiteral("/proxy-error.png"));
    dialog->btnNO->Click();
}

} // namespace
