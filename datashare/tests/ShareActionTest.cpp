/*
 * Tests what file actions have in common: progress arithmetic, the log, reports to a window in
 * another process, and the file plan with its two phases and its undo. ReportingAction adds little
 * more than the log's name, so the behaviour seen is that of its base class. A plan test lays out
 * files under src and dst, adds entries, calls Prepare, runs deletes and copies by phase and
 * compares the trees. The files have to be there before Prepare, because the phase of an entry,
 * and whether a copy becomes a delete, depends on which side exists.
 */
#include "LxDSCustomFileActions.h"

#include "kesLxFovIOManager.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"

#include "WinWindows.h"

#include "DataShareTest.h"
#include "TestProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace {

// One millisecond as a fraction of a day, the unit of TDateTime: a day has 24 * 60 * 60 * 1000 =
// 86400000 of them.
constexpr double kMs = 1.0 / 86400000.0;

// An action that only reports; its log is named by the test.
class ReportingAction : public TLxDSCustomFileActions {
public:
    explicit ReportingAction(const QString& log, bool fresh = false, win::HWND window = 0) : log_(log), fresh_(fresh)
    {
        SetProgressWindow(window);
        // Called here and not from a base constructor, because log_ and fresh_ are set by now and
        // the virtual GetLogFileName reaches this class.
        PrepareLog();
    }
    // Hands the name out through FileName; the result says whether an existing log is to be
    // dropped first.
    bool GetLogFileName(QString& FileName) override
    {
        FileName = log_;
        return fresh_;
    }
    bool Execute() override { return true; }

private:
    QString log_;
    bool fresh_;
};

class ShareActionTest : public DataShareTest {
protected:
    // One path for all actions of a test, so an action created later goes on with the log of an
    // earlier one unless the log is started afresh.
    QString Log() const { return ScratchFolder() + QStringLiteral("/action.log"); }
    QString LogText() const
    {
        QString text;
        OstReadTextFile(Log(), text, ostfeUtf8Bom, 0);
        return text;
    }
};

TEST_F(ShareActionTest, PositionArithmetic)
{
    ReportingAction action(Log());
    EXPECT_EQ(action.GetProgressTotal(), 1000);
    ASSERT_TRUE(action.SetProgress(500, 1000));
    ASSERT_TRUE(action.RebaseProgress(50));
    // The rebase leaves exactly 50 steps to go: the position becomes 275 and the total 275 + 50 =
    // 325.
    EXPECT_EQ(action.GetProgressPosition(), 275);
    EXPECT_EQ(action.GetProgressTotal(), 325);
    // A step of -1 means all that is left, here from 275 to 325.
    action.StepProgress(-1);
    EXPECT_EQ(action.GetProgressPosition(), 325);
    action.StepProgress(10);
    // Steps past the end are cut off at the total.
    EXPECT_EQ(action.GetProgressPosition(), 325);
    action.StepBack(5);
    EXPECT_EQ(action.GetProgressPosition(), 320);
    // Backwards, -1 means the whole way to 0.
    action.StepBack(-1);
    EXPECT_EQ(action.GetProgressPosition(), 0);
    // Nothing done yet: the rebase starts from 0.
    action.RebaseProgress(40);
    EXPECT_EQ(action.GetProgressPosition(), 0);
    EXPECT_EQ(action.GetProgressTotal(), 40);
    action.SetProgressPosition(90);
    // 90 lies beyond the total of 40 and is cut to it.
    EXPECT_EQ(action.GetProgressPosition(), 40);
    action.SetFileCount(7, 5, false);
    // The index comes first and the count second: index 7 of 5 files becomes 5.
    EXPECT_EQ(action.GetFileIndex(), 5);
    action.StepFileIndex(-1);
    EXPECT_EQ(action.GetFileIndex(), 5);
}

TEST_F(ShareActionTest, ALogLargerThanTheBoundStartsAfresh)
{
    // Exactly 1000000 bytes are still within the bound; one byte more, as below, makes the log
    // start again.
    WriteFile(Log(), QByteArray(1000000, 'x'));
    {
        // The block ends the action before the size is read, so nothing holds the log any more.
        ReportingAction action(Log());
    }
    EXPECT_EQ(QFileInfo(Log()).size(), 1000000);
    WriteFile(Log(), QByteArray(1000001, 'x'));
    {
        ReportingAction action(Log());
        action.WriteLog(QStringLiteral("first line"));
    }
    EXPECT_LT(QFileInfo(Log()).size(), 1000);
    EXPECT_TRUE(LogText().contains(QStringLiteral("first line")));
    // An action that asks for a fresh log always gets one.
    {
        ReportingAction action(Log(), true);
    }
    // This action wrote no line. The old log went when the action was created, and a new file is
    // not made before something is written.
    EXPECT_FALSE(QFileInfo::exists(Log()));
}

// The progress window is another process: the messages cross, throttled, and its cancel
// answer sticks.
TEST_F(ShareActionTest, ProgressReachesTheWindowThrottledAndItsCancelSticks)
{
    TestProcess window;
    ASSERT_TRUE(window.Start(TestProcess::ProgramPath(QStringLiteral("dspchelper")), {QStringLiteral("--progress")}));
    const QString ready = window.WaitForLine(QStringLiteral("READY "), 30000);
    const win::HWND hwnd = win::HWND(ready.section(QStringLiteral("hwnd="), 1).toUInt(nullptr, 16));
    ASSERT_NE(hwnd, 0u);
    // The answer has four fields: the number of position reports and the last position, then the
    // number of file reports and the last index/count.
    auto counts = [&] {
        window.SendLine(QStringLiteral("COUNTS"));
        return window.WaitForLine(QStringLiteral("COUNTS ")).mid(7).split(u' ');
    };

    win::TDateTime now = win::Now();
    ReportingAction action(Log(), false, hwnd);
    // The clock reads now by reference, so the test moves time on by changing the variable and
    // need not sleep.
    action.Clock = [&] { return now; };
    // The first report goes out at construction.
    EXPECT_EQ(counts().value(0), QStringLiteral("1"));
    ASSERT_TRUE(action.SetProgress(0, 100));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(action.StepProgress(1));
    // Set at once; the steps within the next 200 ms are not sent.
    EXPECT_EQ(counts().mid(0, 2), (QStringList{QStringLiteral("2"), QStringLiteral("0")}));
    now += 250 * kMs;
    // The ten steps held back still count: 10 + 10 = 20 of 100, which the window receives as 200
    // because positions are sent in thousandths.
    ASSERT_TRUE(action.StepProgress(10));
    EXPECT_EQ(counts().mid(0, 2), (QStringList{QStringLiteral("3"), QStringLiteral("200")}));

    // The file counter: the first and last values always, those between throttled.
    action.SetFileCount(7, 5, false);
    // Index 7 is cut to 5, the last file, and is therefore sent although the clock has not moved.
    EXPECT_EQ(counts().mid(2, 2), (QStringList{QStringLiteral("1"), QStringLiteral("5/5")}));
    action.SetFileCount(1, 10, false);
    action.SetFileIndex(2);
    // Neither 1/10 nor 2/10 was sent, since no time has passed since the report of 5/5.
    EXPECT_EQ(counts().value(2), QStringLiteral("1"));
    action.SetFileIndex(10);
    EXPECT_EQ(counts().mid(2, 2), (QStringList{QStringLiteral("2"), QStringLiteral("10/10")}));
    now += 250 * kMs;
    // A value in the middle goes out again once the interval is over.
    action.SetFileCount(3, 10, false);
    EXPECT_EQ(counts().mid(2, 2), (QStringList{QStringLiteral("3"), QStringLiteral("3/10")}));

    // The user cancels: the next report learns it, and it stays cancelled.
    window.SendLine(QStringLiteral("CANCEL 1"));
    // Waits for the window's confirmation, so that the cancel is in place before the next report
    // asks for it.
    ASSERT_FALSE(window.WaitForLine(QStringLiteral("CANCEL 1")).isEmpty());
    EXPECT_FALSE(action.SetProgressActive(true));
    EXPECT_TRUE(action.GetCancelled());
    window.SendLine(QStringLiteral("CANCEL 0"));
    ASSERT_FALSE(window.WaitForLine(QStringLiteral("CANCEL 0")).isEmpty());
    // Moves past the interval, so throttling cannot be the reason why the window's new answer
    // changes nothing.
    now += 250 * kMs;
    EXPECT_FALSE(action.StepProgress(1));

    // A window that went away is forgotten: nothing is sent, the answer is the flag's.
    window.Kill();
    // The window may outlive the call to Kill for a moment, and the next action must find its
    // handle dead.
    ASSERT_TRUE(WaitUntil([&] { return !win::IsWindow(hwnd); }));
    ReportingAction orphan(Log(), false, hwnd);
    EXPECT_TRUE(orphan.StepProgress(1));
    // The handle was dropped, so later reports do not try the dead window again.
    EXPECT_EQ(orphan.GetActionProgressWindow(), 0u);
}

// ---------------------------------------------------------------------------------------
// The file plan on a temporary tree

class FilePlanTest : public ShareActionTest {
protected:
    void SetUp() override
    {
        ShareActionTest::SetUp();
        src = ScratchFolder() + QStringLiteral("/src/");
        dst = ScratchFolder() + QStringLiteral("/dst/");
        QDir().mkpath(src);
        QDir().mkpath(dst);
    }
    void Put(const QString& file, const QByteArray& bytes = "x")
    {
        QDir().mkpath(QFileInfo(file).path());
        WriteFile(file, bytes);
    }
    // Every file and folder below Folder, relative, sorted.
    static QStringList Tree(const QString& folder)
    {
        QStringList names;
        // Folders are listed too, so an empty folder that an undo or a move leaves behind makes a
        // comparison fail.
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << QDir(folder).relativeFilePath(it.next());
        names.sort();
        return names;
    }

    QString src;
    QString dst;
};

TEST_F(FilePlanTest, OverwritesGoIntoTheSecondPhaseAndStaleCopiesBecomeDeletes)
{
    Put(src + QStringLiteral("new.txt"));
    Put(src + QStringLiteral("both.txt"), "new");
    Put(dst + QStringLiteral("both.txt"), "old");
    Put(dst + QStringLiteral("stale/gone.txt"));
    ReportingAction action(Log());
    TLxDSFileCollection* plan = action.GetFileCollection();
    // Root 0 is the source side and root 1 the target side; the entries below give their paths
    // relative to these.
    plan->SetRoot(0, src);
    plan->SetRoot(1, dst);
    // Exists in the source alone, so it creates a file and goes into phase 0.
    TLxDSCopyFileItem* fresh = plan->AddCopy(
        0, QString(), QStringLiteral("new.txt"), 0, 1, QString(), QStringLiteral("new.txt"), 0, 0, false);
    // Exists on both sides, so it would replace a file and goes into phase 1.
    TLxDSCopyFileItem* overwrite = plan->AddCopy(
        0, QString(), QStringLiteral("both.txt"), 0, 1, QString(), QStringLiteral("both.txt"), 0, 0, false);
    plan->AddCopy(0, QStringLiteral("stale/"), QStringLiteral("gone.txt"), 0, 1, QStringLiteral("stale/"),
        QStringLiteral("gone.txt"), 0, 0, false);
    plan->AddCopy(
        0, QString(), QStringLiteral("nowhere.txt"), 0, 1, QString(), QStringLiteral("nowhere.txt"), 0, 0, false);
    // A caller may force an entry into the second phase.
    TLxDSCopyFileItem* forced
        = plan->AddCopyByPath(0, QStringLiteral("new.txt"), 0, 1, QStringLiteral("forced.txt"), 3, 0, false);
    ASSERT_TRUE(plan->Prepare());

    EXPECT_EQ(fresh->Phase, 0);
    EXPECT_EQ(overwrite->Phase, 1);
    EXPECT_EQ(forced->Phase, 1);
    // The source of gone.txt is missing while its target exists, so Prepare has put a delete in
    // the place of the copy. The entry is fetched by its index because the item that AddCopy
    // returned is no longer the one in the plan.
    auto* stale = dynamic_cast<TLxDSDeleteFileItem*>(plan->GetEntry(2));
    ASSERT_NE(stale, nullptr);
    EXPECT_EQ(stale->Phase, 1);
    // With this set, the folder stale goes together with its last file, which is why the tree
    // below does not show it.
    EXPECT_TRUE(stale->Target.RemoveEmptyParent);
    EXPECT_NE(dynamic_cast<TLxDSCopyFileItem*>(plan->GetEntry(3)), nullptr);

    action.SetFileCount(0, plan->GetCount(), true);
    // Phase 0 runs before phase 1, so files are not replaced or stale ones deleted until the new
    // files have been made. That order matters because the undo covers phase 0 creations and
    // cannot bring back what phase 1 replaced.
    EXPECT_TRUE(plan->RunDeletes(0));
    EXPECT_TRUE(plan->RunCopies(0, true));
    EXPECT_TRUE(plan->RunCopies(1, true));
    EXPECT_TRUE(plan->RunDeletes(1));
    EXPECT_EQ(
        Tree(dst), (QStringList{QStringLiteral("both.txt"), QStringLiteral("forced.txt"), QStringLiteral("new.txt")}));
    EXPECT_EQ(ReadFile(dst + QStringLiteral("both.txt")), QByteArray("new"));
    // Both sides gone: skipped, still pending.
    EXPECT_EQ(plan->GetEntry(3)->Status, 0);
    // Three copies and one delete; the entry without a file on either side is not counted.
    EXPECT_EQ(plan->FilesDone, 4);
    EXPECT_EQ(plan->CountProcessed(), 4);

    // Only the phase-0 creation is undone; the overwrite stays.
    plan->Restore();
    EXPECT_EQ(plan->Restored, 1);
    // forced.txt was new as well, but it ran in phase 1 and therefore stays.
    EXPECT_EQ(Tree(dst), (QStringList{QStringLiteral("both.txt"), QStringLiteral("forced.txt")}));
    EXPECT_TRUE(LogText().contains(QStringLiteral("[DSFile] RestoreFile(\"") + dst + QStringLiteral("new.txt\")")));
}

TEST_F(FilePlanTest, ACancelMidwayAndTheRestoreLeaveTheTreeAsBefore)
{
    for (int i = 0; i < 5; ++i)
        Put(src + QStringLiteral("d%1/f%1.txt").arg(i));
    // A file the plan does not know, to show that the undo keeps to what the run created.
    Put(dst + QStringLiteral("kept.txt"));
    const QStringList before = Tree(dst);
    ReportingAction action(Log());
    TLxDSFileCollection* plan = action.GetFileCollection();
    plan->SetRoot(0, src);
    plan->SetRoot(1, dst);
    for (int i = 0; i < 5; ++i) {
        const QString folder = QStringLiteral("d%1/").arg(i);
        // A folder is an entry of its own, marked by the last argument, so five folders and five
        // files give ten entries.
        plan->AddCopy(0, QString(), folder, 0, 1, QString(), folder, 0, 0, true);
        plan->AddCopy(
            0, folder, QStringLiteral("f%1.txt").arg(i), 0, 1, folder, QStringLiteral("f%1.txt").arg(i), 0, 0, false);
    }
    ASSERT_TRUE(plan->Prepare());
    action.SetProgress(0, plan->GetCount());
    int files = 0;
    action.OnProgress = [&](TLxDataShareCustomCommandActionObject* a) {
        // The folders are made first although the entries alternate, so position 8 means 5 folders
        // and 3 files. The counter lets Cancel be called once even if the same position is
        // reported again.
        if (a->GetProgressPosition() == 5 + 3 && ++files == 1)
            a->Cancel();
    };
    // Cancelled midway: the run stops after the current entry and still answers True.
    EXPECT_TRUE(plan->RunCopies(0, true));
    EXPECT_TRUE(action.GetCancelled());
    EXPECT_EQ(plan->FoldersDone, 5);
    EXPECT_EQ(plan->FilesDone, 3);
    const int position = action.GetProgressPosition();
    EXPECT_EQ(position, 8);
    plan->Restore();
    // Back once per file restored; the folders only refresh the bar.
    EXPECT_EQ(action.GetProgressPosition(), position - 3);
    // 5 folders and 3 files are undone, though the bar went back by the 3 files alone.
    EXPECT_EQ(plan->Restored, 8);
    EXPECT_EQ(Tree(dst), before);
}

TEST_F(FilePlanTest, MovedFoldersAreRemovedDeepestFirstOnce)
{
    TLxDSDeleteFolderCollection folders;
    ASSERT_NE(folders.Add(QStringLiteral("/x/a/b"), nullptr), nullptr);
    ASSERT_NE(folders.Add(QStringLiteral("/x/a"), nullptr), nullptr);
    ASSERT_NE(folders.Add(QStringLiteral("/x/c/d"), nullptr), nullptr);
    // Paths are compared without regard to case, and a duplicate is refused with a null result.
    EXPECT_EQ(folders.Add(QStringLiteral("/X/A/B"), nullptr), nullptr);
    ASSERT_EQ(folders.Count(), 3);
    // The list is ordered by the length of the path. A parent's path is shorter than those below
    // it, so working from the end removes inner folders first.
    EXPECT_EQ(folders.Item(0)->Path, QStringLiteral("/x/a"));
    EXPECT_EQ(folders.Item(2)->Length, 6);

    // Moving a tree: the folders are made first, the files moved, and the emptied source
    // folders go at the end, inner ones before their parents.
    Put(src + QStringLiteral("a/one.txt"));
    Put(src + QStringLiteral("a/b/two.txt"));
    Put(src + QStringLiteral("a/b/c/three.txt"));
    ReportingAction action(Log());
    TLxDSFileCollection* plan = action.GetFileCollection();
    for (const char* folder : {"a", "a/b", "a/b/c"})
        plan->AddCopyByPathEx(0, src + QLatin1String(folder), 1, 0, dst + QLatin1String(folder), 2, true, false);
    for (const char* file : {"a/one.txt", "a/b/two.txt", "a/b/c/three.txt"})
        plan->AddCopyByPathEx(0, src + QLatin1String(file), 1, 0, dst + QLatin1String(file), 2, false, true);
    ASSERT_TRUE(plan->Prepare());
    // The entries of this move all belong to phase 1, so this one run does the whole work.
    EXPECT_TRUE(plan->RunCopies(1, true));
    EXPECT_EQ(Tree(src), QStringList{});
    EXPECT_EQ(Tree(dst),
        (QStringList{QStringLiteral("a"), QStringLiteral("a/b"), QStringLiteral("a/b/c"),
            QStringLiteral("a/b/c/three.txt"), QStringLiteral("a/b/two.txt"), QStringLiteral("a/one.txt")}));
    EXPECT_EQ(plan->FoldersDone, 3);
    EXPECT_EQ(plan->FilesDone, 3);
    const QString log = LogText();
    // The quote and bracket that close the search text keep a/b from matching the line for a/b/c.
    EXPECT_LT(log.indexOf(QStringLiteral("DeleteDir(\"") + src + QStringLiteral("a/b/c\")")),
        log.indexOf(QStringLiteral("DeleteDir(\"") + src + QStringLiteral("a/b\")")));
}

TEST_F(FilePlanTest, EqualFilesAreLeftAndFolderFailuresCountAsTheyShould)
{
    Put(src + QStringLiteral("same.txt"), "same");
    Put(dst + QStringLiteral("same.txt"), "same");
    // Gives both files the same times; with equal content as well, the copy has nothing to do.
    ASSERT_TRUE(OstCopyFileTime(src + QStringLiteral("same.txt"), dst + QStringLiteral("same.txt"), true, 0));
    ReportingAction action(Log());
    TLxDSFileCollection* plan = action.GetFileCollection();
    plan->AddCopyByPath(0, src + QStringLiteral("same.txt"), 0, 0, dst + QStringLiteral("same.txt"), 0, 0, false);
    // A folder that cannot be made (a file stands in its place) fails the run.
    Put(dst + QStringLiteral("blocked"));
    plan->AddCopyByPath(0, src, 1, 0, dst + QStringLiteral("blocked/inner"), 2, 0, true);
    // A folder that cannot be removed (it still holds a file) does not.
    Put(dst + QStringLiteral("full/file.txt"));
    plan->AddDeleteByPath(0, dst + QStringLiteral("full/"), 0, true, false);
    ASSERT_TRUE(plan->Prepare());
    EXPECT_TRUE(plan->RunDeletes(0));
    // The failure is counted although RunDeletes answered true, so a caller that cares has to look
    // at the counter.
    EXPECT_EQ(plan->FolderDeletesFailed, 1);
    EXPECT_FALSE(plan->RunCopies(0, false));
    EXPECT_EQ(plan->FolderCopiesFailed, 1);
    // The target of same.txt exists, which puts its entry into phase 1. It counts as done without
    // being copied, and the log does not name it.
    EXPECT_TRUE(plan->RunCopies(1, false));
    EXPECT_EQ(plan->FilesDone, 1);
    EXPECT_FALSE(LogText().contains(QStringLiteral("same.txt")));

    TDSRequestUpdateDBFileCollection requests;
    // With no request added there is nothing to write, and the answer is false.
    EXPECT_FALSE(requests.WriteAll());
    requests.Add(QStringLiteral("manual1"), QStringLiteral("topics"), QStringLiteral("find"));
    EXPECT_TRUE(requests.WriteAll());
    QString text;
    ASSERT_TRUE(OstReadTextFile(
        KesGetIOManager()->GetRequestUpdateDBFolder() + QStringLiteral("MANUAL1.txt"), text, ostfeUtf8Bom, 0));
    // The first argument names the file, in capitals; the other two become its lines, with a line
    // break between them and none at the end.
    EXPECT_EQ(text, QStringLiteral("topics\r\nfind"));
}

} // namespace
