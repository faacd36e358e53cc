/*
 * Tests the checks a viewer or helper makes at its start: whether the data folders can be written,
 * which message a failure shows, whether an updater is running, and what an installation left
 * unfinished. A fixture holds the data root and temp paths of one test; the tests write registry
 * values and files under them, call the Kes functions and compare return values, files left behind
 * and messages received by windows. Cases that need a second program, or state that lasts as long
 * as a process, drive helper programs by lines of text. The folders do not exist until a test
 * makes them, because several checks must pass without creating anything.
 */
#include "kesLxStartupCheck.h"

#include "IOManagerTest.h"
#include "TestProcess.h"

#include "OstRegUtl.h"
#include "OstFileStream.h"
#include "kesLxComUnicodeMsg.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettingsAccess.h"

#include "WinMessages.h"
#include "WinMutex.h"
#include "WinSecurity.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Three bytes long, which is why readers below cut the mark off with mid(3) and the size sums
// start with 3.
const QByteArray kBom("\xEF\xBB\xBF");

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Nothing is installed and no data folder is made here, so that each test can first check the
// state before installation and then call Install and MakeDataFolders itself.
class KesStartupCheckTest : public FolvaneIOManagerTest {
protected:
    // The base set-up must run first, since both paths are read from the IO manager it prepares.
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        // Message identifiers belong to the session of this test's bundle.
        KesSetMessageRegistrar(nullptr);
        // Only the path is taken. Tests later expect that the folder itself is still missing, so
        // nothing here may create it.
        root_ = KesGetDataRootFolder();
        temp_ = KesGetIOManager()->GetTempFolder();
    }
    // The probe times and the registrar outlive a test. Without the reset, the 300 ms limits of
    // the lock test would carry over into whatever test runs next in this process.
    void TearDown() override
    {
        KesSetAccessProbeTimes(10000, 20000);
        KesSetMessageRegistrar(nullptr);
        FolvaneIOManagerTest::TearDown();
    }
    // A leading asterisk in the Installed value, as in "*2.10", marks an installation that has
    // begun but is not finished; the plain number marks a finished one.
    static void Install(const char* installed)
    {
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), QStringLiteral("2.10"));
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"), QString::fromLatin1(installed));
    }
    // A viewer window that records the target of each "no access" report it is sent.
    static win::HWND ViewerRecordingTargets(QList<win::LPARAM>& Told)
    {
        win::WindowParams params;
        params.className = KesLXReaderClassName;
        // The procedure keeps a reference to the caller's list, so the list has to outlive the
        // window. Callers destroy the window before the list goes out of scope.
        params.proc = [&Told](const win::WindowMessage& m) -> win::LRESULT {
            // Reports with another wParam are left out. For wParam 2 the lParam is the index that
            // KesGetAccessCheckTarget takes, for instance 8 for the temp folder and 14 for the
            // logs folder.
            if (m.msg == KesMsgFovNoAccessDatabase() && m.wParam == 2)
                Told.append(m.lParam);
            return win::DefWindowProc(m);
        };
        return win::CreateWindow(params);
    }
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test goes
    // on with its next line.
    void MakeDataFolders()
    {
        for (const QString& f : {root_, temp_, KesGetIOManager()->GetUsersFolder(), KesGetIOManager()->GetLogsFolder()})
            ASSERT_TRUE(QDir().mkpath(f));
    }
    // Empty lines are dropped, so the empty first line of a fresh probe file does not count: one
    // probe gives 1 line, a second gives 2.
    static QStringList FileLines(const QString& path)
    {
        QByteArray bytes = ReadFile(path);
        if (bytes.startsWith(kBom))
            bytes = bytes.mid(3);
        return QString::fromUtf8(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    // The message boxes a helper showed: caption, flags and text (CR LF restored).
    struct Box {
        QString flags, caption, text;
    };
    // A log that cannot be opened gives an empty list, so callers check the size before they index
    // into it.
    static QList<Box> Boxes(const QString& log)
    {
        QList<Box> boxes;
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            return boxes;
        // Splitting at the line feed keeps one box per entry, because breaks inside a message are
        // written to the log as the characters \r and \n.
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList f = line.split(QLatin1Char('\t'));
            // value() gives an empty string for a missing field, so a short line yields an empty
            // text instead of an assertion.
            QString text = f.value(3);
            text.replace(QStringLiteral("\\r"), QStringLiteral("\r")).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
            boxes.append({f.value(1), f.value(2), text});
        }
        return boxes;
    }
    // The folder paths end in a slash, so file names are simply appended. The lock of a probe is
    // this name followed by ".$$$".
    QString Probe() const { return root_ + QStringLiteral("folaccess.dat"); }

    QString root_;
    QString temp_;
};

} // namespace

TEST_F(KesStartupCheckTest, TargetsOfTheAccessCheck)
{
    QString folder, file;
    bool keep = false;
    // Target 1 is the data root as a whole, which is why no file name comes back. The keep flag
    // tells that the probe file may stay there after the check.
    ASSERT_TRUE(KesGetAccessCheckTarget(1, folder, file, keep));
    EXPECT_EQ(folder, root_);
    EXPECT_TRUE(file.isEmpty());
    EXPECT_TRUE(keep);
    ASSERT_TRUE(KesGetAccessCheckTarget(2, folder, file, keep));
    EXPECT_EQ(file, QStringLiteral("folrefer.xml"));
    // The user folder only where it can exist: asking would make it.
    EXPECT_FALSE(KesGetAccessCheckTarget(10, folder, file, keep));
    // Shows that the refused question about target 10 did not create the user folder, and with it
    // the root, as a side effect.
    EXPECT_FALSE(QDir(root_).exists());
    MakeDataFolders();
    ASSERT_TRUE(KesGetAccessCheckTarget(10, folder, file, keep));
    EXPECT_EQ(folder, KesGetIOManager()->GetUserFolder());
    EXPECT_FALSE(keep);
    // Nothing shared: the share tree's targets are skipped.
    for (int index : {3, 4, 5, 6, 7, 11, 12, 18})
        EXPECT_FALSE(KesGetAccessCheckTarget(index, folder, file, keep)) << index;
    EXPECT_FALSE(KesGetAccessCheckTarget(19, folder, file, keep));

    // The parameter is changed in place, and the share paths follow from it. They must therefore
    // be asked for after these assignments.
    TLxFolReferParam* current = KesGetIOManager()->GetParam(0);
    current->Share = true;
    current->SetPath(ScratchFolder());
    current->Database = 1;
    const QString local = KesGetIOManager()->GetDataShareDatabaseFolder();
    ASSERT_TRUE(KesGetAccessCheckTarget(3, folder, file, keep));
    EXPECT_EQ(folder, KesGetIOManager()->GetDataShareFolder());
    EXPECT_FALSE(keep);
    ASSERT_TRUE(KesGetAccessCheckTarget(5, folder, file, keep));
    EXPECT_EQ(folder, local);
    EXPECT_EQ(file, QStringLiteral("folowner.xml"));
    ASSERT_TRUE(KesGetAccessCheckTarget(7, folder, file, keep));
    EXPECT_EQ(folder, local + QStringLiteral("database/"));
    EXPECT_EQ(file, QStringLiteral("folindex.osql"));
    // Like target 10, the share's user folder is refused until its parent "users" exists. The same
    // question succeeds once the next line has made that folder.
    EXPECT_FALSE(KesGetAccessCheckTarget(12, folder, file, keep));
    ASSERT_TRUE(QDir().mkpath(local + QStringLiteral("users")));
    ASSERT_TRUE(KesGetAccessCheckTarget(12, folder, file, keep));
    EXPECT_EQ(folder, KesGetIOManager()->GetDataShareUserFolder());
    EXPECT_FALSE(keep);
    // Unlike the user folder, this target is given although the test has not made "syncdata".
    ASSERT_TRUE(KesGetAccessCheckTarget(18, folder, file, keep));
    EXPECT_EQ(folder, local + QStringLiteral("syncdata/"));
}

TEST_F(KesStartupCheckTest, ProbeLeavesItsTwoLinesAndNothingElse)
{
    // An empty path counts as passed: there is nothing to probe.
    EXPECT_TRUE(KesTestFileReadWriteAccess(QString(), true));
    // A data root that does not exist passes and is not made.
    EXPECT_TRUE(KesTestFileReadWriteAccess(Probe(), true));
    EXPECT_FALSE(QDir(root_).exists());

    MakeDataFolders();
    ASSERT_TRUE(KesTestFileReadWriteAccess(Probe(), true));
    // A fresh probe file is the mark, an empty line and then the identity line. The empty line
    // stands where a later probe puts the identity of the one before it.
    QStringList lines = QString::fromUtf8(ReadFile(Probe()).mid(3)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3); // an empty first line, the identity, the final break
    EXPECT_TRUE(lines[0].isEmpty());
    const QStringList fields = lines[1].split(QLatin1Char('\t'));
    ASSERT_EQ(fields.size(), 5);
    // The fourth field is the process id as eight upper-case hex digits, filled with zeros: id
    // 4660 is written as 00001234.
    EXPECT_EQ(fields[3], QStringLiteral("%1").arg(QCoreApplication::applicationPid(), 8, 16, QLatin1Char('0')).toUpper());
    EXPECT_TRUE(ReadFile(Probe()).startsWith(kBom));

    ASSERT_TRUE(KesTestFileReadWriteAccess(Probe(), true));
    const QStringList again = FileLines(Probe());
    ASSERT_EQ(again.size(), 2);
    // The second probe moves the earlier identity to the first line and writes its own below, so
    // the file shows the last two probes.
    EXPECT_EQ(again[0], lines[1]);
    // The lock must be gone after a successful probe; one left behind would hold up the next probe
    // until the take-over time. Hidden files are listed too, so that none is missed.
    EXPECT_EQ(QDir(root_).entryList({QStringLiteral("*$$$")}, QDir::Files | QDir::Hidden), QStringList());

    // An unkept probe leaves no file.
    const QString user = KesGetIOManager()->GetUsersFolder() + QStringLiteral("folaccess.dat");
    ASSERT_TRUE(KesTestFileReadWriteAccess(user, false));
    EXPECT_EQ(QDir(KesGetIOManager()->GetUsersFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());

    // A probe file that cannot be written fails.
    ASSERT_TRUE(QDir().mkpath(temp_ + QStringLiteral("folaccess.dat")));
    EXPECT_FALSE(KesTestFileReadWriteAccess(temp_ + QStringLiteral("folaccess.dat"), true));
    // A failed probe releases its lock as well.
    EXPECT_FALSE(QFile::exists(temp_ + QStringLiteral("folaccess.dat.$$$")));
}

TEST_F(KesStartupCheckTest, ProbeLockIsTakenOverOrWaitedFor)
{
    MakeDataFolders();
    const QString lock = Probe() + QStringLiteral(".$$$");
    // Stands for another program's lock. Nobody will ever remove it, so the probe can only give up
    // or take it over.
    WriteFile(lock, kBom + "other\tPC\tuser\t00000001\t2020-01-01 00:00:00.000\r\n");
    // Not taken over within the limit: the probe fails and the holder's lock stays.
    KesSetAccessProbeTimes(60000, 300);
    EXPECT_FALSE(KesTestFileReadWriteAccess(Probe(), true));
    EXPECT_TRUE(QFile::exists(lock));
    EXPECT_FALSE(QFile::exists(Probe()));
    // A lock waited for longer than the take-over time is broken.
    KesSetAccessProbeTimes(300, kWaitMs);
    EXPECT_TRUE(KesTestFileReadWriteAccess(Probe(), true));
    EXPECT_FALSE(QFile::exists(lock));
    // One line only: the failed probe wrote nothing, and the text of the broken lock is not
    // carried into the probe file.
    EXPECT_EQ(FileLines(Probe()).size(), 1);
}

TEST_F(KesStartupCheckTest, TwoProgramsProbingAtOnceBothSucceed)
{
    MakeDataFolders();
    // Both helpers get this path with their command and hold back until the file appears, so that
    // their probes overlap instead of running one after the other.
    const QString start = ScratchFolder() + QStringLiteral("/go");
    TestProcess a, b;
    ASSERT_TRUE(a.Start(QStringLiteral("kesstarthelper")));
    ASSERT_TRUE(b.Start(QStringLiteral("kesstarthelper")));
    const QString command = QStringLiteral("probe\t%1\t1\t30\t%2").arg(Probe(), start);
    a.SendLine(command);
    b.SendLine(command);
    a.SendLine(QStringLiteral("PING"));
    b.SendLine(QStringLiteral("PING"));
    WriteFile(start, "");
    // The reply gives the successes and then the failures. Any probe that lost against the other
    // program would show up in the second number.
    EXPECT_EQ(a.WaitForLine(QStringLiteral("probed "), kWaitMs * 3), QStringLiteral("probed 30 0"));
    EXPECT_EQ(b.WaitForLine(QStringLiteral("probed "), kWaitMs * 3), QStringLiteral("probed 30 0"));
    // Sixty probes have run, yet the file holds two lines, since each probe keeps only the line
    // before its own.
    EXPECT_EQ(FileLines(Probe()).size(), 2);
    EXPECT_EQ(QDir(root_).entryList({QStringLiteral("*$$$")}, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(KesStartupCheckTest, AccessCheckOfTheStart)
{
    QString folder, file;
    EXPECT_TRUE(KesCheckFileQueryable(QString(), QStringLiteral("x")));
    EXPECT_TRUE(KesCheckFileQueryable(root_, QStringLiteral("folrefer.xml"))); // folder missing

    // Not installed, or installed but not finished.
    EXPECT_TRUE(KesCheckStartupDataAccess(false, false));
    Install("*2.10");
    EXPECT_TRUE(KesCheckStartupDataAccess(false, false));
    // With the second argument set, the same unfinished installation is let through.
    EXPECT_FALSE(KesCheckStartupDataAccess(false, true));
    Install("2.10");
    // A finished installation whose data folders do not exist yet is no failure, and the check
    // does not create them, as the next line shows.
    EXPECT_FALSE(KesCheckStartupDataAccess(false, false));
    EXPECT_FALSE(QDir(root_).exists());

    MakeDataFolders();
    EXPECT_TRUE(KesCheckFileQueryable(root_, QStringLiteral("folrefer.xml")));
    EXPECT_FALSE(KesCheckStartupDataAccess(false, false));
    EXPECT_FALSE(KesCheckStartupDataAccess(false, false));
    EXPECT_EQ(FileLines(Probe()).size(), 2);
    EXPECT_EQ(FileLines(temp_ + QStringLiteral("folaccess.dat")).size(), 2);
    // The probe in the user folder is one that is not kept, so the folder must be empty again,
    // including hidden files.
    EXPECT_TRUE(QDir(KesGetIOManager()->GetUserFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A background program tells the first viewer which target failed.
    QList<std::pair<win::WPARAM, win::LPARAM>> told;
    win::WindowParams params;
    params.className = KesLXReaderClassName;
    params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == KesMsgFovNoAccessDatabase())
            told.append({m.wParam, m.lParam});
        return win::DefWindowProc(m);
    };
    const win::HWND viewer = win::CreateWindow(params);
    // A check that passed has left its probe file here. It has to go first, because mkpath cannot
    // make a folder where a file of that name stands.
    QFile::remove(temp_ + QStringLiteral("folaccess.dat"));
    ASSERT_TRUE(QDir().mkpath(temp_ + QStringLiteral("folaccess.dat")));
    EXPECT_TRUE(KesCheckStartupDataAccess(false, false));
    // The report reaches the window through this thread's message loop, so the wait has to pump
    // messages; without that the procedure would not run.
    ASSERT_TRUE(WaitUntil([&] { return !told.isEmpty(); }, kWaitMs, WaitPump::Messages));
    // 2 says that a folder could not be accessed, and 8 is the index of the temp folder.
    EXPECT_EQ(told.first(), std::make_pair(win::WPARAM(2), win::LPARAM(8)));
    win::DestroyWindow(viewer);
}

// The folders are probed side by side; what counts is still the first failing target.
TEST_F(KesStartupCheckTest, AccessCheckReportsTheFirstFailingTarget)
{
    Install("2.10");
    MakeDataFolders();
    QList<win::LPARAM> told;
    const win::HWND viewer = ViewerRecordingTargets(told);
    const QString logs = KesGetIOManager()->GetLogsFolder();
    struct Case {
        QStringList blocked; // folders whose probe file is a folder
        win::LPARAM first;
    };
    // With logs blocked alone the answer is 14. With temp blocked too it must be 8, the lower
    // index, whichever probe happens to finish first.
    const Case cases[] = {
        {{logs}, 14},
        {{logs, temp_}, 8},
    };
    for (const Case& c : cases) {
        // A kept probe file of the last check makes way for the folder.
        for (const QString& folder : c.blocked) {
            QFile::remove(folder + QStringLiteral("folaccess.dat"));
            ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("folaccess.dat")));
        }
        // Emptied before the check, so that the comparison below sees just this round and would
        // also fail on a second report.
        told.clear();
        EXPECT_TRUE(KesCheckStartupDataAccess(false, false));
        ASSERT_TRUE(WaitUntil([&] { return !told.isEmpty(); }, kWaitMs, WaitPump::Messages));
        EXPECT_EQ(told, QList<win::LPARAM>{c.first});
        for (const QString& folder : c.blocked)
            ASSERT_TRUE(QDir(folder + QStringLiteral("folaccess.dat")).removeRecursively());
        // The probes that ran leave nothing behind.
        for (const QString& folder : {root_, temp_, logs})
            EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*$$$")}, QDir::Files | QDir::Hidden), QStringList())
                << qPrintable(folder);
    }
    // With the folders free again the check passes: an earlier failure is not remembered in the
    // process.
    EXPECT_FALSE(KesCheckStartupDataAccess(false, false));
    win::DestroyWindow(viewer);
}

// Probes begun ahead answer the next check only, and only when the installation asked for them.
TEST_F(KesStartupCheckTest, ProbesBegunAheadAnswerTheNextCheck)
{
    QList<win::LPARAM> told;
    const win::HWND viewer = ViewerRecordingTargets(told);
    const QString probe = temp_ + QStringLiteral("folaccess.dat");

    // An unfinished installation: nothing is probed ahead, and the check refuses as before.
    Install("*2.10");
    MakeDataFolders();
    KesBeginStartupDataAccessCheck();
    EXPECT_TRUE(KesCheckStartupDataAccess(false, false));
    // Neither the call ahead nor the refused check has touched the temp folder, so an unfinished
    // installation is recognised before any probe runs.
    EXPECT_FALSE(QFileInfo::exists(probe));

    // The check takes the failure the probes found ahead.
    Install("2.10");
    const QString logs = KesGetIOManager()->GetLogsFolder();
    // No probe has run in this test so far, so there is no kept file to remove before the folder
    // is made.
    ASSERT_TRUE(QDir().mkpath(logs + QStringLiteral("folaccess.dat")));
    KesBeginStartupDataAccessCheck();
    EXPECT_TRUE(KesCheckStartupDataAccess(false, false));
    ASSERT_TRUE(WaitUntil([&] { return !told.isEmpty(); }, kWaitMs, WaitPump::Messages));
    // The list was not cleared after the refusal of the unfinished installation, so this also
    // shows that the refusal sent no report with wParam 2.
    EXPECT_EQ(told, QList<win::LPARAM>{14});
    ASSERT_TRUE(QDir(logs + QStringLiteral("folaccess.dat")).removeRecursively());

    // Taken once: the check after it probes the folders as they are now.
    KesBeginStartupDataAccessCheck();
    EXPECT_FALSE(KesCheckStartupDataAccess(false, false));
    EXPECT_EQ(FileLines(probe).size(), 2);
    // The temp folder is blocked only after the results taken ahead have been used up. A check
    // that reused them would pass; a fresh one must report 8.
    QFile::remove(probe);
    ASSERT_TRUE(QDir().mkpath(probe));
    told.clear();
    EXPECT_TRUE(KesCheckStartupDataAccess(false, false));
    ASSERT_TRUE(WaitUntil([&] { return !told.isEmpty(); }, kWaitMs, WaitPump::Messages));
    EXPECT_EQ(told, QList<win::LPARAM>{8});

    // Probes that no check took are over once the end has waited for them, and forgotten:
    // the next check probes the folders as they are then.
    ASSERT_TRUE(QDir(probe).removeRecursively());
    // The check that passed above may have left its probe file in the logs folder, where the
    // blocking folder has to go.
    QFile::remove(logs + QStringLiteral("folaccess.dat"));
    ASSERT_TRUE(QDir().mkpath(logs + QStringLiteral("folaccess.dat")));
    KesBeginStartupDataAccessCheck();
    // Returns only when the probes are over. Without this wait the next lines could read a
    // half-written file or still find a lock.
    KesEndStartupDataAccessCheck();
    // The blocking folder was removed above, so the file is new: a single line proves that the
    // probes did run.
    EXPECT_EQ(FileLines(probe).size(), 1);
    for (const QString& folder : {root_, temp_})
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*$$$")}, QDir::Files | QDir::Hidden), QStringList())
            << qPrintable(folder);
    ASSERT_TRUE(QDir(logs + QStringLiteral("folaccess.dat")).removeRecursively());
    told.clear();
    // The probes begun ahead had failed on the logs folder. The block is gone since, so the check
    // can pass only if that failure was dropped.
    EXPECT_FALSE(KesCheckStartupDataAccess(false, false));
    win::DestroyWindow(viewer);
}

TEST_F(KesStartupCheckTest, StartupMessagesAreShownOncePerProcess)
{
    Install("2.10");
    MakeDataFolders();
    ASSERT_TRUE(QDir().mkpath(temp_ + QStringLiteral("folaccess.dat")));
    const QString log = ScratchFolder() + QStringLiteral("/boxes.log");
    // The record of what has been shown lasts as long as the process, so the case needs a program
    // of its own; the second half starts another one to begin afresh.
    TestProcess program;
    ASSERT_TRUE(program.Start(QStringLiteral("kesstarthelper"), {}, {QStringLiteral("FOLVANE_MSGBOX_LOG=") + log}));
    // Each failing probe waits out the open time-out of its file.
    program.SendLine(QStringLiteral("access\t1\t0"));
    EXPECT_EQ(program.WaitForLine(QStringLiteral("access "), kWaitMs * 3), QStringLiteral("access 1"));
    program.SendLine(QStringLiteral("access\t1\t0"));
    EXPECT_EQ(program.WaitForLine(QStringLiteral("access "), kWaitMs * 3), QStringLiteral("access 1"));
    // Passes the two numbers of a report to the handler, as if the message had come from a
    // background program: wParam 2, target 8.
    program.SendLine(QStringLiteral("handle\t2\t8"));
    EXPECT_EQ(program.WaitForLine(QStringLiteral("handled ")), QStringLiteral("handled 1"));
    program.SendLine(QStringLiteral("handle\t2\t3")); // a share-tree target while nothing is shared
    EXPECT_EQ(program.WaitForLine(QStringLiteral("handled ")), QStringLiteral("handled 0"));
    program.SendLine(QStringLiteral("handle\t0\t0"));
    EXPECT_EQ(program.WaitForLine(QStringLiteral("handled ")), QStringLiteral("handled 0"));

    const QList<Box> boxes = Boxes(log);
    // Three failures were handled by this program, two checks and one report, but only the first
    // put up a box.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Folvane Viewer"));
    // The sum of 0x40000, 0x10000 and 0x10.
    EXPECT_EQ(boxes[0].flags, QStringLiteral("0x00050010")); // top-most, foreground, error icon
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("The database folder of Folvane Viewer cannot be accessed.")));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("\r\nDatabase folder: ") + temp_ + QStringLiteral("\r\n")));
    // The text names the root without its closing slash, hence the chopped character.
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("right to access ") + root_.chopped(1) + QStringLiteral(" or")));

    // The viewer's handler shows the installation text, in the user's language.
    OstRegWriteInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("LangID"), 7);
    const QString log2 = ScratchFolder() + QStringLiteral("/boxes2.log");
    TestProcess viewer;
    ASSERT_TRUE(viewer.Start(QStringLiteral("kesstarthelper"), {}, {QStringLiteral("FOLVANE_MSGBOX_LOG=") + log2}));
    viewer.SendLine(QStringLiteral("handle\t1\t0"));
    EXPECT_EQ(viewer.WaitForLine(QStringLiteral("handled ")), QStringLiteral("handled 1"));
    viewer.SendLine(QStringLiteral("handle\t2\t8"));
    EXPECT_EQ(viewer.WaitForLine(QStringLiteral("handled ")), QStringLiteral("handled 1"));
    const QList<Box> boxes2 = Boxes(log2);
    // The access report that followed was answered with 1 but added no box: the installation text
    // and the access text share the same once-per-process rule.
    ASSERT_EQ(boxes2.size(), 1);
    EXPECT_EQ(boxes2[0].text, KesGetInstallFailedText({7, 0, 0}));
}

TEST_F(KesStartupCheckTest, ChoiceOfTheStartupMessage)
{
    // The -L option names the language through the installed viewer's language list.
    const QString app = ScratchFolder() + QStringLiteral("/app/");
    ASSERT_TRUE(QDir().mkpath(app + QStringLiteral("language")));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"), app + QStringLiteral("lxreader"));
    // The langid values are hex: "0007" is 7 and "0011" is 17, the same number as the 0x11 written
    // to the registry below. Option and user setting thus name different languages, and the text
    // shows which one was used.
    WriteFile(app + QStringLiteral("language/language.xml"),
              "<language><lang clcd=\"de-DE\" lgcd=\"de\" langid=\"0007\" /><lang clcd=\"ja-JP\" langid=\"0011\" />"
              "</language>");
    OstRegWriteInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("LangID"), 0x11);

    const QString log = ScratchFolder() + QStringLiteral("/boxes.log");
    TestProcess program;
    ASSERT_TRUE(program.Start(QStringLiteral("kesstarthelper"), {QStringLiteral("-L:de-DE")},
                              {QStringLiteral("FOLVANE_MSGBOX_LOG=") + log}));
    // The first number decides first: 1 gives the updating text, 2 the restart text even with both
    // later flags set. With 0, flags 1 and 1 mean newer data, 1 and 0 updating, 0 and 0 a corrupt
    // database with the extra text added. The second number set to 1 takes the language from the
    // -L option instead of the user's setting.
    const QStringList commands = {
        QStringLiteral("error\t1\t0\t0\t0\t"),         QStringLiteral("error\t2\t0\t1\t1\t"),
        QStringLiteral("error\t0\t0\t1\t1\t"),         QStringLiteral("error\t0\t0\t1\t0\t"),
        QStringLiteral("error\t0\t0\t0\t0\tcode 17"), QStringLiteral("error\t2\t1\t0\t0\t"),
    };
    for (const QString& c : commands) {
        program.SendLine(c);
        // Waiting for each reply keeps the boxes in the order of the commands, which the
        // comparisons by index rely on.
        ASSERT_FALSE(program.WaitForLine(QStringLiteral("shown")).isEmpty());
    }
    const QList<Box> boxes = Boxes(log);
    ASSERT_EQ(boxes.size(), commands.size());
    EXPECT_EQ(boxes[0].text, KesGetDatabaseUpdatingText(0x11));
    EXPECT_EQ(boxes[1].text, KesGetRestartText(0x11));
    EXPECT_EQ(boxes[2].text, KesGetNewerDataText(0x11));
    EXPECT_EQ(boxes[3].text, KesGetDatabaseUpdatingText(0x11));
    EXPECT_EQ(boxes[4].text, KesGetDatabaseCorruptText(0x11) + QStringLiteral("\r\n\r\ncode 17"));
    EXPECT_EQ(boxes[5].text, KesGetRestartText(7));
    for (int i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].caption, QStringLiteral("Folvane Viewer"));
        // Only the corrupt database, at index 4, has the error icon 0x10; the others carry the
        // information icon 0x40.
        EXPECT_EQ(boxes[i].flags, i == 4 ? QStringLiteral("0x00050010") : QStringLiteral("0x00050040")) << i;
    }
}

TEST(KesStartupTextTest, TextsByLanguage)
{
    // The language is matched as a whole number, not by its primary part: 0x411 has 0x11, or 17,
    // in its low bits but still gets the English text, as 0x804 does. 1028 has a text of its own.
    const struct {
        win::DWORD lang;
        const char* restart;
    } cases[] = {
        {4, "无法正常启动"}, {7, "Der Folvane-Viewer kann"}, {16, "Impossibile avviare"}, {17, "Folvane Viewerを正常に"},
        {18, "Folvane Viewer를 올바르게"}, {1028, "無法正常啟動"}, {9, "Folvane Viewer cannot be started properly."},
        {0x804, "Folvane Viewer cannot be started properly."}, {0x411, "Folvane Viewer cannot be started properly."},
    };
    for (const auto& c : cases) {
        const QString text = KesGetRestartText(c.lang);
        EXPECT_TRUE(text.startsWith(U(c.restart))) << c.lang;
        // Two parts mean exactly one line break in each text.
        EXPECT_EQ(text.split(QStringLiteral("\r\n")).size(), 2) << c.lang;
    }
    EXPECT_TRUE(KesGetDatabaseCorruptText(9).contains(QStringLiteral("corrupt.\r\n Uninstall")));
    EXPECT_TRUE(KesGetDatabaseCorruptText(7).contains(QStringLiteral("\r\n Deinstallieren")));
    EXPECT_TRUE(KesGetDatabaseCorruptText(1028).contains(U("Folvnae"))); // as the system spells it
    EXPECT_EQ(KesGetModulesMissingText(9),
              QStringLiteral("The file(s) required for the execution of Folvane Viewer cannot be found. The program is "
                             "terminated.\r\nTo start the program properly, reinstall Folvane Viewer."));
    EXPECT_TRUE(KesGetNewerDataText(16).startsWith(U("Poiché")));
    EXPECT_TRUE(KesGetDatabaseUpdatingText(18).endsWith(U("시작하십시오.")));
}

TEST_F(KesStartupCheckTest, QuickCloseOfEveryViewer)
{
    TestProcess first, second;
    ASSERT_TRUE(first.Start(QStringLiteral("kesviewerhelper")));
    ASSERT_TRUE(second.Start(QStringLiteral("kesviewerhelper")));
    // The helpers must have reported ready before the windows are closed, or a viewer still
    // starting would be missed.
    ASSERT_FALSE(first.WaitForLine(QStringLiteral("ready ")).isEmpty());
    ASSERT_FALSE(second.WaitForLine(QStringLiteral("ready ")).isEmpty());

    // The download service is asked until its window goes, at most five times.
    int asked = 0;
    win::WindowParams params;
    params.className = KesLXDlfServerClassName;
    params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
        // The counter is the last condition, so it rises only for the expected request. The window
        // goes at the second one, which must end the asking before the limit of five.
        if (m.msg == KesMsgLxDlfSrvService() && m.wParam == 10 && m.lParam == 1 && ++asked == 2)
            win::DestroyWindow(m.hwnd);
        return win::DefWindowProc(m);
    };
    ASSERT_NE(win::CreateWindow(params), 0u);

    // The second argument decides whether the viewers are also told to close; here they get the
    // quick close alone and must keep running.
    KesCloseViewerWindows(true, false);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(first.WaitForLine(QStringLiteral("quickclose")), QStringLiteral("quickclose"));
    EXPECT_EQ(second.WaitForLine(QStringLiteral("quickclose")), QStringLiteral("quickclose"));
    // The answer to PING shows that the helper has worked through its earlier messages, so a
    // missing "close" line afterwards is more than a matter of timing.
    first.SendLine(QStringLiteral("PING"));
    ASSERT_FALSE(first.WaitForLine(QStringLiteral("PONG")).isEmpty());
    // contains() compares whole lines, so "quickclose" does not count as "close".
    EXPECT_FALSE(first.Lines().contains(QStringLiteral("close")));

    KesCloseViewerWindows(true, true);
    EXPECT_FALSE(first.WaitForLine(QStringLiteral("close")).isEmpty());
    EXPECT_FALSE(second.WaitForLine(QStringLiteral("close")).isEmpty());
    EXPECT_TRUE(first.WaitForExit());
    EXPECT_TRUE(second.WaitForExit());
    // One from each call: the full close sends the quick close first as well.
    EXPECT_EQ(first.Lines().filter(QStringLiteral("quickclose")).size(), 2);
}

TEST_F(KesStartupCheckTest, UpdaterAndUnfinishedWork)
{
    EXPECT_FALSE(KesIsUpdaterRunning());
    win::WindowParams params;
    params.className = KesLXUpdaterClassName;
    const win::HWND updater = win::CreateWindow(params);
    EXPECT_TRUE(KesIsUpdaterRunning());
    win::DestroyWindow(updater);
    // The updater is also recognised by a named mutex, without any window. The name disappears
    // with its last handle, so closing it must turn the answer back to false.
    win::HMUTEX mutex = win::CreateMutex(false, KesLXUpdaterUserClassName);
    EXPECT_TRUE(KesIsUpdaterRunning());
    win::CloseHandle(mutex);
    EXPECT_FALSE(KesIsUpdaterRunning());
    // The superuser's stage, seen from any user.
    mutex = win::CreateMutex(false, QStringLiteral("Global\\") + KesLXUpdaterClassName);
    ASSERT_NE(mutex, nullptr);
    EXPECT_TRUE(KesIsUpdaterRunning());
    win::CloseHandle(mutex);
    EXPECT_FALSE(KesIsUpdaterRunning());

    QString text;
    EXPECT_FALSE(KesReadUpdateProcessFile(text));
    ASSERT_TRUE(KesWriteUpdateProcessFile(QStringLiteral("convert=1")));
    const QByteArray bytes = ReadFile(temp_ + QStringLiteral("updproc.txt"));
    EXPECT_TRUE(bytes.startsWith(kBom));
    // Three bytes of mark, 19 of time stamp as in "2026-01-01 00:00:00", the equals sign, 9 for
    // "convert=1" and 2 for the line break: 34 in all.
    EXPECT_EQ(bytes.size(), 3 + 19 + 1 + 9 + 2);
    EXPECT_EQ(bytes.mid(3 + 19), QByteArray("=convert=1\r\n"));
    ASSERT_TRUE(KesReadUpdateProcessFile(text));
    // Only the first equals sign separates the time from the text; the one inside "convert=1"
    // belongs to the text.
    EXPECT_EQ(text, QStringLiteral("convert=1"));
    // A line without an equals sign still means that work was broken off. The existence of the
    // file gives the answer, and the text is merely empty.
    WriteFile(temp_ + QStringLiteral("updproc.txt"), kBom + "2026-01-01 00:00:00\r\n");
    EXPECT_TRUE(KesReadUpdateProcessFile(text));
    EXPECT_TRUE(text.isEmpty());
    KesDeleteUpdateProcessFile();
    EXPECT_FALSE(KesReadUpdateProcessFile(text));
    // A file planted as a link is not read, but still tells that work broke off.
    const QString planted = ScratchFolder() + QStringLiteral("/planted.txt");
    WriteFile(planted, kBom + "2026-01-01 00:00:00=move\r\n");
    ASSERT_TRUE(QFile::link(planted, temp_ + QStringLiteral("updproc.txt")));
    EXPECT_TRUE(KesReadUpdateProcessFile(text));
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(KesStartupCheckTest, InstallContentList)
{
    const QString list = KesGetIOManager()->GetIncDocsFileName();
    EXPECT_FALSE(KesCheckInstallContentPending());
    // With no list there is nothing left to do, so finishing succeeds.
    EXPECT_TRUE(KesFinishInstallContent());
    ASSERT_TRUE(QDir().mkpath(temp_));

    // Each line is a state, a semicolon and a folder. Only state 1 is pending, and blanks around
    // it are ignored. An empty line ends the list, so the 1 after it in the third case is not
    // seen.
    const struct {
        const char* text;
        bool pending;
    } cases[] = {
        {"0;/a\r\n1;/b\r\n", true}, {"0;/a\r\n0;/b\r\n", false}, {"\r\n1;/b\r\n", false},
        {" 1 ;/c\r\n", true},       {"2;/a\r\n", false},         {"", false},
    };
    for (const auto& c : cases) {
        WriteFile(list, kBom + c.text);
        EXPECT_EQ(KesCheckInstallContentPending(), c.pending) << c.text;
    }

    WriteFile(list, kBom + "0;/a\r\n1;/b c\r\n1;/d\r\n0;/e\r\n");
    QString folder;
    int count = 0, total = 0;
    ASSERT_TRUE(KesGetNextInstallContent(folder, count, total));
    EXPECT_EQ(folder, QStringLiteral("/b c"));
    // The count is the position of the pending line in the list, starting at 1, and not the number
    // still to do: "/b c" is second of four, and "/d" later gives 3.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(total, 4);
    // Folder names are compared with regard to case, so this matches no line and changes nothing.
    EXPECT_FALSE(KesSetInstallContentDone(QStringLiteral("/B C")));
    // Refused while a folder is pending; the list must stay for the next attempt.
    EXPECT_FALSE(KesFinishInstallContent());
    ASSERT_TRUE(KesSetInstallContentDone(QStringLiteral("/b c")));
    // Only the state digit of the one line changes; the mark, the other lines and their order stay
    // as they were.
    EXPECT_EQ(ReadFile(list), kBom + "0;/a\r\n0;/b c\r\n1;/d\r\n0;/e\r\n");
    ASSERT_TRUE(KesGetNextInstallContent(folder, count, total));
    EXPECT_EQ(folder, QStringLiteral("/d"));
    EXPECT_EQ(count, 3);
    ASSERT_TRUE(KesSetInstallContentDone(QStringLiteral("/d")));
    EXPECT_FALSE(KesGetNextInstallContent(folder, count, total));
    // Rewriting the list leaves no second file behind in the temp folder.
    EXPECT_EQ(QDir(temp_).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("incdocs.txt")});
    EXPECT_TRUE(KesFinishInstallContent());
    EXPECT_FALSE(QFile::exists(list));

    // A list that is no trusted regular file is not read, nor written through.
    const QString planted = ScratchFolder() + QStringLiteral("/planted.txt");
    WriteFile(planted, kBom + "1;/x\r\n");
    ASSERT_TRUE(QFile::link(planted, list));
    EXPECT_FALSE(KesSetInstallContentDone(QStringLiteral("/x")));
    EXPECT_EQ(ReadFile(planted), kBom + "1;/x\r\n");
}

// The installer's side runs as the superuser: its files are read like the user's own,
// and a file that cannot be trusted is never taken for "nothing left to do".
TEST_F(KesStartupCheckTest, ExchangeFilesOfTheUserOrTheSuperuserAreReadOthersAreKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other owners need the superuser";
    // The owner rule stands for a user who is not the superuser.
    constexpr uid_t user = 4242;
    // The test itself runs as superuser, so the owner rule is told to treat user 4242 as the
    // current user.
    OstSetTrustedFileUser(win::UnixUserSid(user));
    // A destructor, because the setting is process-wide and must be undone even when an ASSERT
    // leaves the test early.
    struct Restore {
        ~Restore() { OstSetTrustedFileUser(QByteArray()); }
    } restore;
    MakeDataFolders();
    const QString list = KesGetIOManager()->GetIncDocsFileName();
    const QString updproc = KesGetIOManager()->GetUpdProcFileName();
    const QString command = temp_ + QStringLiteral("lxdatsrv.txt");

    enum class Kind { Owned, Link, Fifo };
    const struct {
        const char* name;
        Kind kind;
        uid_t owner;
        bool trusted;
    } cases[] = {
        {"the user's", Kind::Owned, user, true},
        {"the superuser's", Kind::Owned, 0, true},
        {"a third user's", Kind::Owned, 4343, false},
        {"a link to the user's", Kind::Link, user, false},
        {"a pipe", Kind::Fifo, user, false},
    };
    const QString target = ScratchFolder() + QStringLiteral("/target");
    // Has to return void, since ASSERT macros use a plain return; a failure here therefore leaves
    // only the lambda.
    auto plant = [&](const QString& path, const QByteArray& text, Kind kind, uid_t owner) {
        // Clears what the previous step planted. Writing through an old link would change its
        // target, and opening a pipe for writing would wait for a reader. Removing a link leaves
        // the target alone.
        QFile::remove(path);
        const QByteArray native = QFile::encodeName(path);
        switch (kind) {
        case Kind::Owned:
            WriteFile(path, text);
            ASSERT_EQ(::chown(native.constData(), owner, owner), 0);
            break;
        case Kind::Link:
            QFile::remove(target);
            WriteFile(target, text);
            // The target gets the accepted owner, so the link can be refused only for being a
            // link.
            ASSERT_EQ(::chown(QFile::encodeName(target).constData(), owner, owner), 0);
            ASSERT_TRUE(QFile::link(target, path));
            break;
        case Kind::Fifo:
            // No text is written. A reader that simply opened the pipe would block here, so the
            // calls below also show that the kind of file is checked first.
            ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
            break;
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A pending folder: taken when trusted, else the list stays pending.
        plant(list, kBom + "0;/a\r\n1;/b\r\n", c.kind, c.owner);
        EXPECT_TRUE(KesCheckInstallContentPending());
        QString folder;
        int count = 0, total = 0;
        EXPECT_EQ(KesGetNextInstallContent(folder, count, total), c.trusted);
        EXPECT_EQ(folder, c.trusted ? QStringLiteral("/b") : QString());
        EXPECT_FALSE(KesFinishInstallContent());
        // exists() follows a link to its target, so isSymLink() is asked as well to see the link
        // itself.
        EXPECT_TRUE(QFileInfo::exists(list) || QFileInfo(list).isSymLink());

        // Only done lines: a trusted list is finished and deleted, any other kept.
        plant(list, kBom + "0;/a\r\n", c.kind, c.owner);
        // A list that is not accepted counts as pending although its lines are all done: its
        // content is unknown, and finishing must neither succeed nor delete it.
        EXPECT_EQ(KesCheckInstallContentPending(), !c.trusted);
        EXPECT_EQ(KesFinishInstallContent(), c.trusted);
        EXPECT_EQ(QFileInfo(list).exists() || QFileInfo(list).isSymLink(), !c.trusted);

        // A broken-off conversion counts whoever wrote the file; its text only when trusted.
        plant(updproc, kBom + "2026-01-01 00:00:00=convert\r\n", c.kind, c.owner);
        // Starts with a value of its own, so that a call which left the text untouched would be
        // noticed.
        QString text = QStringLiteral("x");
        EXPECT_TRUE(KesReadUpdateProcessFile(text));
        EXPECT_EQ(text, c.trusted ? QStringLiteral("convert") : QString());

        // The installer's start command.
        plant(command, kBom + "SETUP\r\n", c.kind, c.owner);
        KesReadDataServerCommand(text);
        EXPECT_EQ(text, c.trusted ? QStringLiteral("SETUP") : QString());

        QFile::remove(list);
        QFile::remove(updproc);
        QFile::remove(command);
    }
}
