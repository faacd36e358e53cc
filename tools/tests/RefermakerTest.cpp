/*
 * Runs the refermaker program as a separate process and checks the refer file it leaves in the
 * data root: made when absent, kept byte for byte by a second run, and untouched when it carries a
 * newer version.
 */
#include "IOManagerTest.h"
#include "TestProcess.h"

#include "kesLxFovIOManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace {

class RefermakerTest : public FolvaneIOManagerTest {
protected:
    // A tool that does not start or does not end within 20 seconds gives -1, which differs from
    // the 0 and 2 the tests expect.
    int RunRefermaker()
    {
        TestProcess tool;
        if (!tool.Start(TestProcess::ProgramPath(QStringLiteral("refermaker"))) || !tool.WaitForExit(20000))
            return -1;
        return tool.ExitCode();
    }
};

TEST_F(RefermakerTest, AFreshDataRootGetsACurrentReferFileWhichASecondRunKeeps)
{
    ASSERT_EQ(RunRefermaker(), 0);
    TLxFovIOManager* io = KesGetIOManager();
    ASSERT_NE(io, nullptr);
    EXPECT_TRUE(io->IsReferFileCurrent()) << "the launcher would take the data for data to convert";
    EXPECT_TRUE(QFileInfo(io->GetDataRootFolder() + QStringLiteral("logs")).isDir());
    const QByteArray first = ReadFile(io->GetReferFileName());

    // A second install keeps the data root's identity.
    ASSERT_EQ(RunRefermaker(), 0);
    EXPECT_EQ(ReadFile(io->GetReferFileName()), first);
}

TEST_F(RefermakerTest, DataOfANewerVersionAreLeftAlone)
{
    // The tool has not run yet in this test, so the folder is made here before the file is
    // written.
    const QString refer = KesGetIOManager()->GetReferFileName();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(refer).absolutePath()));
    const QByteArray newer = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<folrefer ver=\"2\">\r\n"
                             "<selfpc guid=\"PC01-newer\" update=\"2030-01-01 00:00:00.000\" />\r\n"
                             "<current local=\"/\" share=\"false\" />\r\n</folrefer>\r\n";
    WriteFile(refer, newer);
    EXPECT_EQ(RunRefermaker(), 2);
    EXPECT_EQ(ReadFile(refer), newer);
}

} // namespace
