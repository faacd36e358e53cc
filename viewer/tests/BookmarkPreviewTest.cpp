// The bookmark preview: where it goes beside the tree and how its arrow points, the
// picture with its key-colour corners cut out of the window's shape, and its life from
// the posted show to the posted close, one popup at a time, never focused.

#include "FolvaneTest.h"
#include "WaitUntil.h"

#include "LxBookmarkPreview.h"

#include "VclForms.h"
#include "VclGraphics.h"
#include "VclMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QApplication>
#include <QFile>
#include <QWindow>
#include <QWidget>

#include <memory>

namespace {

TEST(BookmarkPreviewPlaceTest, TheSideFollowsTheTreeAndTheHeightStaysOnTheMonitor)
{
    const vcl::TRect monitor{0, 0, 1280, 1024};
    // A thumbnail of 400 x 300: the popup is 450 x 320, its box 310 high.
    const struct {
        vcl::TRect tree;
        int y;
        bool left;
        int x;
        int top;
    } cases[] = {
        {{0, 100, 240, 900}, 500, false, 245, 500 - 155},
        {{1000, 100, 1240, 900}, 500, true, 1000 - 400 - 55, 345},
        // Near the bottom the popup ends 10 pixels above the monitor's edge, near the top
        // it starts at the top.
        {{0, 100, 240, 900}, 1010, false, 245, 1024 - 310 - 10},
        {{0, 100, 240, 900}, 20, false, 245, 0},
    };
    for (const auto& c : cases) {
        const TLxBookmarkPreviewPlace p = KesPlaceBookmarkPreview(monitor, c.tree, c.y, 400, 300);
        EXPECT_EQ(p.LeftOfTree, c.left) << c.y;
        EXPECT_EQ(p.X, c.x) << c.y;
        EXPECT_EQ(p.Y, c.top) << c.y;
        EXPECT_EQ(p.Tip, c.y - c.top) << "the arrow points at the pointer's height";
        EXPECT_EQ(p.Width, 450);
        EXPECT_EQ(p.Height, 320);
    }
    // A monitor right of the first: its own half counts.
    EXPECT_FALSE(KesPlaceBookmarkPreview({1280, 0, 2560, 1024}, {1300, 0, 1540, 900}, 400, 100, 80).LeftOfTree);
}

TEST(BookmarkPreviewPlaceTest, TheArrowIsDrawnOnTheSideFacingTheTree)
{
    vcl::TBitmap thumb(100, 80);
    thumb.GetCanvas()->GetBrush()->SetColor(vcl::RGB(0, 0, 255));
    thumb.GetCanvas()->FillRect(vcl::TRect{0, 0, 100, 80});
    const QRgb key = qRgb(204, 204, 204);
    for (const bool left : {false, true}) {
        const std::unique_ptr<vcl::TBitmap> picture = KesDrawBookmarkPreview(&thumb, left, 40);
        const QImage image = picture->Image();
        ASSERT_EQ(image.size(), QSize(150, 100));
        EXPECT_EQ(image.pixel(0, 0), key) << "the corners are the key colour";
        EXPECT_EQ(image.pixel(25 + 50, 5 + 40), qRgb(0, 0, 255)) << "the thumbnail at (25, 5)";
        // The arrow's tip: white next to it on the facing side, key colour on the other.
        const QRgb leftSide = image.pixel(8, 40);
        const QRgb rightSide = image.pixel(100 + 42, 40);
        EXPECT_EQ(left ? rightSide : leftSide, qRgb(255, 255, 255)) << left;
        EXPECT_EQ(left ? leftSide : rightSide, key) << left;
    }
}

class BookmarkPreviewTest : public FolvaneTest {
protected:
    QString Thumbnail(int W, int H)
    {
        vcl::TBitmap bitmap(W, H);
        bitmap.GetCanvas()->GetBrush()->SetColor(vcl::RGB(0, 128, 0));
        bitmap.GetCanvas()->FillRect(vcl::TRect{0, 0, W, H});
        const QString name = ScratchFolder() + QStringLiteral("/thumb%1.bmp").arg(W);
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(bitmap.SaveToStream(&file));
        return name;
    }
    void TearDown() override
    {
        KesCloseBookmarkPreview();
        WaitUntil([] { return !KesIsBookmarkPreviewOpen(); }, 5000, WaitPump::Messages);
        FolvaneTest::TearDown();
    }
};

TEST_F(BookmarkPreviewTest, APreviewOpensAfterItsPostedShowNeverTakesTheFocusAndASecondClosesTheFirst)
{
    vcl::TForm owner(nullptr);
    owner.SetBounds(100, 100, 600, 500);
    owner.Show();
    QApplication::processEvents();
    const QString first = Thumbnail(120, 90);

    KesShowBookmarkPreview(&owner, 0, 300, first, vcl::TRect{100, 100, 340, 600});
    EXPECT_FALSE(KesIsBookmarkPreviewOpen()) << "registered only by its own posted message";
    ASSERT_TRUE(WaitUntil([] { return KesIsBookmarkPreviewOpen(); }, 5000, WaitPump::Messages));
    const win::HWND one = KesBookmarkPreviewWindow();
    auto* form = dynamic_cast<TKesLxBMPreview*>(vcl::FindControl(one));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->GetOpacity(), 240);
    EXPECT_EQ(form->BoundsRect(), (vcl::TRect{345, 300 - 50, 345 + 170, 250 + 110}));
    EXPECT_FALSE(form->GetEnabled());
    EXPECT_EQ(form->GetExStyle(), vcl::WS_EX_NOACTIVATE | vcl::WS_EX_LAYERED | vcl::WS_EX_TOPMOST);
    EXPECT_EQ(form->GetStyle() & ~vcl::WS_VISIBLE, vcl::WS_POPUP);
    // Shown without activation and refusing the focus (the off-screen platform activates
    // every window it shows, so the window's own wishes are what is checked here).
    QWidget* window = form->Widget()->window();
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // It belongs to the main window for the window manager.
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_EQ(window->windowHandle()->transientParent(), owner.Widget()->window()->windowHandle());
    // The key colour of the corners is cut out of the window's shape; the box stays.
    const QRegion shape = window->mask();
    EXPECT_FALSE(shape.isEmpty());
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    EXPECT_TRUE(shape.contains(QPoint(25 + 10, 5 + 10)));

    KesShowBookmarkPreview(&owner, 0, 300, Thumbnail(200, 100), vcl::TRect{100, 100, 340, 600});
    ASSERT_TRUE(WaitUntil([&] { return !win::IsWindow(one) && KesIsBookmarkPreviewOpen(); }, 5000, WaitPump::Messages));
    EXPECT_NE(KesBookmarkPreviewWindow(), one);

    // A missing or unreadable file shows nothing and still closes the open one.
    const QString broken = ScratchFolder() + QStringLiteral("/broken.bmp");
    WriteFile(broken, "not a bitmap");
    for (const QString& name : QStringList{QString(), ScratchFolder() + QStringLiteral("/none.bmp"), broken}) {
        KesShowBookmarkPreview(&owner, 0, 300, name, vcl::TRect{100, 100, 340, 600});
        ASSERT_TRUE(WaitUntil([] { return !KesIsBookmarkPreviewOpen(); }, 5000, WaitPump::Messages));
        QApplication::processEvents();
        EXPECT_FALSE(KesIsBookmarkPreviewOpen()) << name.toStdString();
    }
}

} // namespace
