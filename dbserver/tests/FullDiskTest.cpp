// The converter and the database server on a data folder whose disk is full: each says so
// on its standard error, in its exit code and, where it still can, in its log.

#include "InstalledSuite.h"
#include "FindFixture.h"
#include "IOManagerTest.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "DBStockUnit.h"
#include "FolPackage.h"
#include "kesLxDBConvert.h"
#include "kesLxDBServer.h"

#include "OstRegUtl.h"
#include "OstSQLite.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>

namespace {

// Runs the converter and the database server as programs on a data folder without free space, and
// drives a database build inside the test process under the same shortage. SetUp moves the data
// folder onto a 2 MiB tmpfs, Fill() uses up its space, and RunProgram() and LogText() collect what
// the programs report. Whatever a test needs in the data folder has to be written before it calls
// Fill(). Where the file system cannot be mounted, the tests are skipped.
struct Finished {
    // Stays false when the program did not start or had to be killed, so tests assert it before
    // they look at the exit code.
    bool ended = false;
    int exitCode = -1;
    QString errors;
};

// A program run to its end with its standard error kept.
Finished RunProgram(const QString& name, const QStringList& args, int timeoutMs)
{
    QProcess p;
    // Keeps standard output out of the errors, whose first words the tests compare.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(TestProcess::ProgramPath(name), args);
    Finished r;
    if (!p.waitForStarted(10000))
        return r;
    r.ended = p.waitForFinished(timeoutMs);
    // After the kill the process is waited for again, so that it is gone before the QProcess
    // object is destroyed.
    if (!r.ended) {
        p.kill();
        p.waitForFinished(5000);
    }
    // A crashed or killed program has no exit code of its own and is reported as -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.errors = QString::fromUtf8(p.readAllStandardError());
    return r;
}

class FullDiskTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        MarkSuiteInstalled();
        ASSERT_TRUE(OstIsSQLiteLibraryLoaded());
        // The folders must exist before the move below, which starts by renaming the data folder.
        KesGetIOManager()->CreateLocalFolders(true, 0);
        FData = Root() + QStringLiteral("/ProgramData");
        // The data folder moves onto a small file system of its own, with what it holds.
        const QString kept = Root() + QStringLiteral("/ProgramData.kept");
        // A mount hides what its folder held, so the content is set aside under another name and
        // copied back once the new file system is in place.
        ASSERT_TRUE(QDir().rename(FData, kept));
        ASSERT_TRUE(QDir().mkpath(FData));
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                             QStringLiteral("size=2m,mode=0755"), QStringLiteral("tmpfs"), FData});
        // All three conditions are needed: the program may be missing, crash, or end with an
        // error, as it does without the right to mount.
        FMounted = mount.waitForFinished(20000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
        // Puts the old data folder back before skipping; the empty mount point has to go first, or
        // the rename would fail. FMounted is still false, so TearDown unmounts nothing.
        if (!FMounted) {
            QDir(FData).removeRecursively();
            QDir().rename(kept, FData);
            GTEST_SKIP() << "a small file system for the data folder cannot be mounted here (mount needs root): "
                         << mount.readAllStandardError().trimmed().toStdString();
        }
        QDirIterator it(kept, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            // Cuts the path of the kept folder off the front: ".../ProgramData.kept/a/b" leaves
            // "/a/b", which is added to FData.
            const QString to = FData + from.mid(kept.size());
            if (it.fileInfo().isDir())
                ASSERT_TRUE(QDir().mkpath(to));
            else
                ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
        }
    }

    void TearDown() override
    {
        if (FMounted) {
            QProcess umount;
            // The option -l detaches the file system at once, even if a file on it is still open.
            // This comes before the base class clean-up because the mount lies inside Root().
            umount.start(QStringLiteral("umount"), {QStringLiteral("-l"), FData});
            umount.waitForFinished(20000);
        }
        FolvaneIOManagerTest::TearDown();
    }

    // Fills the data folder's file system up to Leave bytes.
    void Fill(qint64 Leave)
    {
        // Opened for appending, so a further call adds to the filler instead of emptying it.
        QFile filler(FData + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::Append));
        const QByteArray block(4096, 'x');
        // The flush hands each block to the file system, so the next look at the free space counts
        // it. The loop ends at the limit or at the first failed write, and may stop up to one
        // block below Leave.
        while (QStorageInfo(FData).bytesAvailable() > Leave)
            if (filler.write(block) != block.size() || !filler.flush())
                break;
        filler.close();
    }

    QString LogText(const char* name) const
    {
        // A log that cannot be opened gives an empty text, so a check for a line in it fails.
        QFile log(KesGetIOManager()->GetLogsFolder() + QLatin1String(name));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    QString FData;
    bool FMounted = false;
};

TEST_F(FullDiskTest, ConverterReportsTheFullDisk)
{
    TestProcess dataShare;
    ASSERT_TRUE(dataShare.Start(TestProcess::ProgramPath(QStringLiteral("dbconvpeer")), {QStringLiteral("datashare")}));
    // The converter needs its peer, so the test waits until that reports itself ready.
    ASSERT_FALSE(dataShare.WaitForLine(QStringLiteral("ready")).isEmpty());
    // Lies outside the data folder, so writing the package takes nothing from the small file
    // system.
    const QString folder = Root() + QStringLiteral("/pk/");
    QDir().mkpath(folder);
    folpack::Package p = folpack::GeneratedManual(0, 1, QStringLiteral("FULLA"), QStringLiteral("A"));
    p.Display = p.Model;
    QString error;
    ASSERT_TRUE(folpack::WritePackage(p, folder + QStringLiteral("FULLA_A.fol"), &error)) << error.toStdString();
    Fill(8 * 1024);
    const Finished run = RunProgram(QStringLiteral("lxdbconv"),
                               {QStringLiteral("-m:regfile"), QStringLiteral("-e:") + folder + QStringLiteral("FULLA_A.fol")},
                               90000);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, KesDBConvExitDiskFull) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.startsWith(QStringLiteral("lxdbconv: The disk of the data folder is full")))
        << run.errors.toStdString();
    // A few KiB still take the line.
    EXPECT_TRUE(LogText("lxdbconv.log").contains(QStringLiteral("The disk of the data folder is full")));
}

TEST_F(FullDiskTest, ServerReportsTheFullDisk)
{
    // Leaves no room even for a log line, so this test looks only at standard error and the exit
    // code.
    Fill(0);
    // At once, not after the start-up checks have given up.
    const Finished run = RunProgram(QStringLiteral("lxdbsrv"), {}, 20000);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, KesDBSrvExitDiskFull);
    EXPECT_TRUE(run.errors.startsWith(QStringLiteral("lxdbsrv: The disk of the data folder is full")))
        << run.errors.toStdString();
    // The server must not stay behind with a window after reporting the error.
    EXPECT_EQ(KesFindDBServerWindow(), 0u);
}

TEST_F(FullDiskTest, AFailedBuildLogsItsStatementCut)
{
    // A manual whose rows hold long page texts, and a disk that takes its work copy but
    // not the rows of the derived database.
    const QString base = KesGetIOManager()->GetDatabaseFolder(true, 1, true, 0)
                         + TLxFovIOManager::GetManualSubPath(QStringLiteral("BIG-T.osql")).chopped(7);
    QString page;
    // Adds numbered words until the text has at least 27000 characters, far more than the limit
    // for a log line checked below.
    for (int i = 0; page.size() < 27000; ++i)
        page += QStringLiteral("word%1 ").arg(i);
    // A named string, so that the pointer passed to each row stays valid until MakeFixtureManual
    // has used it.
    const std::string text = page.toStdString();
    QList<FindRow> rows{{"P1", "p1.htm", "Guide", "Guide", 0, ""}};
    for (int i = 0; i < 12; ++i)
        rows << FindRow{"P1.A1", "p1.htm", "Step", text.c_str(), 0, ""};
    MakeFixtureManual(base, {{1, "P1"}}, rows);
    // The request is a file too and has to be written while there is still room.
    ASSERT_TRUE(KesGetIOManager()->WriteRequestUpdateDBFile(QStringLiteral("BIG"), base + QStringLiteral("-T.osql"),
                                                            base + QStringLiteral("-F.osql")));
    // Leaves room for the work copy, which is as large as the search database, and 160 KiB more.
    // The twelve texts of 27000 characters come to about 324000, so the rows of the derived
    // database cannot fit.
    Fill(QFileInfo(base + QStringLiteral("-F.osql")).size() + 160 * 1024);

    TLxDBUpdateStockMgr mgr;
    const TLxLanguageSelection english{1033, 0, 0};
    mgr.Run(true, english);
    // Goes on while the state is 1, with a bound of ten steps so that a build that never leaves
    // that state cannot hang the test.
    for (int step = 0; step < 10 && mgr.GetState() == 1; ++step)
        mgr.Run(false, english);
    const QStringList lines = LogText("lxdbsrv.log").split(QStringLiteral("\r\n"));
    bool failed = false;
    for (const QString& line : lines) {
        failed = failed || line.contains(QStringLiteral("Update Error: "));
        // A single page text is longer than this limit, so a failed statement logged in full would
        // break it.
        EXPECT_LT(line.size(), 2048) << line.left(200).toStdString();
    }
    EXPECT_TRUE(failed) << lines.join(QLatin1Char('\n')).left(4000).toStdString();
}

} // namespace
