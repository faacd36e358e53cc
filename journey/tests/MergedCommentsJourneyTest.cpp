// The comments an install merged: the install leaves its flag file in the user's folder,
// and the user hears of it at the viewer's next show, once.

#include "JourneyFixture.h"

#include "kesLxFovIOManager.h"

#include <gtest/gtest.h>

#include <QFile>

TEST_F(JourneyTest, TheCommentsAnInstallMergedAreReportedAtTheNextShowOnce)
{
    // The user's first start makes the user's settings and folder.
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    CloseViewer();
    TLxFovIOManager* io = KesGetIOManager();
    ASSERT_NE(io, nullptr);
    const QString flag = io->GetUserFolder() + QStringLiteral("commerge.txt");
    {
        QFile file(flag);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << flag.toStdString();
    }
    const QString notice = QStringLiteral("Comments that were kept on this PC have been merged into the shared comments.");

    // The notice comes with the first show, and the user takes it with Return.
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_TRUE(AnswerBox(QStringLiteral("Return"))) << "no notice of the merged comments";
    ASSERT_EQ(Boxes().size(), 1) << Boxes().join(u'\n').toStdString();
    EXPECT_TRUE(Boxes().first().startsWith(notice)) << Boxes().first().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return !QFile::exists(flag); }, 10000, WaitPump::Messages)) << "the flag file stays";
    CloseViewer();

    // Told once: the next start says nothing of it.
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    Settle();
    EXPECT_EQ(ShownBox(), win::HWND(0)) << "a box shows at the next start";
    EXPECT_EQ(Boxes().size(), 1) << Boxes().join(u'\n').toStdString();
    SaveEnd(QStringLiteral("merged-comments"));
}
