#include "FolvaneTest.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

bool AllWhite(const QImage& Image, const QRect& Area)
{
    for (int y = Area.top(); y <= Area.bottom(); ++y)
        for (int x = Area.left(); x <= Area.right(); ++x)
            if (Image.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}

} // namespace

// The search page's pictures for English: the welcome view leaves the room where the page
// draws its download link (185 right and down of its corner, at least 410 x 20) white, and
// the start view's two pictures carry text.
TEST_F(FolvaneTest, TheWelcomePicturesLeaveRoomForTheLinkAndShowText)
{
    const QString folder = ScratchFolder() + QStringLiteral("/language");
    TestProcess tool;
    ASSERT_TRUE(tool.Start(TestProcess::ProgramPath(QStringLiteral("welcomepics")), {folder},
                           {QStringLiteral("QT_QPA_PLATFORM=offscreen")}));
    ASSERT_TRUE(tool.WaitForExit(30000));
    ASSERT_EQ(tool.ExitCode(), 0);

    const QImage welcome(folder + QStringLiteral("/W0009.png"));
    ASSERT_FALSE(welcome.isNull());
    const QRect link(185, 185, 410, 20);
    ASSERT_TRUE(QRect(QPoint(0, 0), welcome.size()).contains(link)) << welcome.width() << "x" << welcome.height();
    EXPECT_TRUE(AllWhite(welcome, link));
    EXPECT_FALSE(AllWhite(welcome, QRect(0, 0, welcome.width(), 185)));
    for (const char* name : {"/T0009.png", "/B0009.png"}) {
        const QImage picture(folder + QLatin1String(name));
        ASSERT_FALSE(picture.isNull()) << name;
        EXPECT_FALSE(AllWhite(picture, picture.rect())) << name;
    }
}
