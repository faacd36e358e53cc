// Wait dialogs of two programs at once: the later one waits, whatever its own viewer
// answers, until the earlier one is gone. And a picture of the dialog for a look
// (FOLVANE_WAITDLG_SHOT names the file, FOLVANE_WAITDLG_TEXTS a language file).

#include "IOManagerTest.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include <QElapsedTimer>

namespace {

class QueryWaitProcessesTest : public FolvaneIOManagerTest {
protected:
    static bool Start(TestProcess& Helper)
    {
        return Helper.Start(TestProcess::ProgramPath(QStringLiteral("waitdlghelper")))
            && !Helper.WaitForLine(QStringLiteral("READY")).isEmpty();
    }
    static QString Ask(TestProcess& Helper, const QString& Line)
    {
        Helper.SendLine(Line);
        return Helper.WaitForLine(Line.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('\t'), 0, 0), kWaitMs);
    }
};

TEST_F(QueryWaitProcessesTest, TheLaterDialogWaitsForTheEarlierOneEvenWhenItsViewerIsReady)
{
    TestProcess first;
    TestProcess second;
    ASSERT_TRUE(Start(first));
    ASSERT_TRUE(Start(second));

    first.SendLine(QStringLiteral("OPEN 2"));
    ASSERT_FALSE(first.WaitForLine(QStringLiteral("OPENED"), kWaitMs).isEmpty());
    second.SendLine(QStringLiteral("OPEN 2"));
    ASSERT_FALSE(second.WaitForLine(QStringLiteral("OPENED"), kWaitMs).isEmpty());

    // The later dialog's viewer is ready; it still waits, for seconds on end.
    ASSERT_EQ(Ask(second, QStringLiteral("VIEWER 1")), QStringLiteral("VIEWER 1"));
    EXPECT_TRUE(second.WaitForLine(QStringLiteral("RESULT"), 4000).isEmpty()) << "the earlier dialog is open";

    // The earlier one ends when its viewer is ready; then the later one.
    ASSERT_EQ(Ask(first, QStringLiteral("VIEWER 1")), QStringLiteral("VIEWER 1"));
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(first.WaitForLine(QStringLiteral("RESULT"), kWaitMs), QStringLiteral("RESULT 1"));
    const qint64 firstDone = took.elapsed();
    EXPECT_EQ(second.WaitForLine(QStringLiteral("RESULT"), kWaitMs), QStringLiteral("RESULT 1"));
    EXPECT_GE(took.elapsed(), firstDone);
}

TEST_F(QueryWaitProcessesTest, TheEarlierDialogDoesNotWaitForTheLaterOnes)
{
    TestProcess helpers[3];
    for (TestProcess& helper : helpers) {
        ASSERT_TRUE(Start(helper));
        helper.SendLine(QStringLiteral("OPEN 3"));
        ASSERT_FALSE(helper.WaitForLine(QStringLiteral("OPENED"), kWaitMs).isEmpty());
    }
    // Each ends as soon as the ones before it are gone, in the order they opened.
    for (TestProcess& helper : helpers)
        ASSERT_EQ(Ask(helper, QStringLiteral("VIEWER 1")), QStringLiteral("VIEWER 1"));
    for (TestProcess& helper : helpers)
        EXPECT_EQ(helper.WaitForLine(QStringLiteral("RESULT"), kWaitMs), QStringLiteral("RESULT 1"));
}

TEST_F(QueryWaitProcessesTest, APictureOfTheDialog)
{
    const QString shot = qEnvironmentVariable("FOLVANE_WAITDLG_SHOT");
    if (shot.isEmpty())
        GTEST_SKIP() << "FOLVANE_WAITDLG_SHOT names the picture to take";
    TestProcess helper;
    ASSERT_TRUE(helper.Start(TestProcess::ProgramPath(QStringLiteral("waitdlghelper")), {},
                             {QStringLiteral("QT_QPA_PLATFORM=xcb")}));
    ASSERT_FALSE(helper.WaitForLine(QStringLiteral("READY")).isEmpty());
    const QString texts = qEnvironmentVariable("FOLVANE_WAITDLG_TEXTS");
    if (!texts.isEmpty()) {
        EXPECT_EQ(Ask(helper, QStringLiteral("TEXTS\t") + texts), QStringLiteral("TEXTS 1"));
    }
    helper.SendLine(QStringLiteral("OPEN 2 1 1"));
    ASSERT_FALSE(helper.WaitForLine(QStringLiteral("OPENED"), kWaitMs).isEmpty());
    WaitUntil([] { return false; }, 1000);
    EXPECT_EQ(Ask(helper, QStringLiteral("SHOT\t") + shot), QStringLiteral("SHOT 1"));
    EXPECT_EQ(Ask(helper, QStringLiteral("CANCEL")), QStringLiteral("CANCEL 1"));
    EXPECT_EQ(helper.WaitForLine(QStringLiteral("RESULT"), kWaitMs), QStringLiteral("RESULT 0"));
}

} // namespace
