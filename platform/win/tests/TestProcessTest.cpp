#include "FolvaneTest.h"
#include "TestProcess.h"

class TestProcessTest : public FolvaneTest {};

// The runner that later tests use to drive second programs: lines both ways, the
// bundle passed on, the end and exit code seen.
TEST_F(TestProcessTest, TalksToASecondProgramInTheSameBundle)
{
    TestProcess p;
    ASSERT_TRUE(p.Start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"),
                         QStringLiteral("echo root=$FOLVANE_ROOT extra=$EXTRA; read l; echo got $l; exit 3")},
                        {QStringLiteral("EXTRA=yes")}));
    EXPECT_EQ(p.WaitForLine(QStringLiteral("root=")),
              QStringLiteral("root=%1 extra=yes").arg(Root()));
    ASSERT_TRUE(p.SendLine(QStringLiteral("hello")));
    EXPECT_EQ(p.WaitForLine(QStringLiteral("got")), QStringLiteral("got hello"));
    ASSERT_TRUE(p.WaitForExit());
    EXPECT_EQ(p.ExitCode(), 3);
    EXPECT_TRUE(p.WaitForLine(QStringLiteral("never"), 100).isEmpty());
}
