/*
 * Checks the task files, one for each kind of data, to which writers append tab-separated lines
 * under a ".lck" guard file. The tests go from the mapping of kinds and the text of a line to
 * single appends, then to guards left behind or still held, and last to several processes writing
 * at once. Appending works only once the data is shared, so tests that append in this process call
 * ShareAll first.
 */
#include "kesLxFovAsyncTaskCommand.h"

#include "IOManagerTest.h"
#include "TestProcess.h"

#include "kesLxFovIOManager.h"

#include "OstIOUtl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <chrono>
#include <memory>
#include <thread>

namespace {

class AsyncTaskCommandTest : public FolvaneIOManagerTest {
protected:
    static TLxFovIOManager* M() { return KesGetIOManager(); }

    void ShareAll()
    {
        TLxFolReferParam* p = M()->GetParam(0);
        p->Share = true;
        p->SetPath(ScratchFolder() + QStringLiteral("/share"));
        p->Database = 0x1F;
    }

    // Fills in nothing after the id, so the trailing empty fields are trimmed and the line for "a"
    // is just DEL, 409 and a, with the language in hexadecimal.
    static bool Append(TLxFovAsyncTaskCommandCollection* tasks, const QString& id)
    {
        return tasks->AppendCommand(ratcDEL, 0x409, id, QString(), QString(), QString(), QString(), QString(),
                                    QString(), QString(), 0);
    }
};

TEST_F(AsyncTaskCommandTest, KindsFilesAndMethods)
{
    // The position in this array is the kind, so the order must follow the kind numbers.
    const char* const files[] = {"extended.tsk", "chklist.tsk", "bookmark.tsk", "memo.tsk"};
    for (int kind = 0; kind < 4; ++kind) {
        TLxFovAsyncTaskCommandCollection* tasks = M()->GetAsyncTaskCommands(kind);
        ASSERT_NE(tasks, nullptr);
        // Asking again gives the same object, so guard times set through one pointer hold for
        // whoever asks for that kind later.
        EXPECT_EQ(tasks, M()->GetAsyncTaskCommands(kind));
        EXPECT_EQ(tasks->GetTaskFilePath(), M()->GetTaskDataFolder() + QString::fromLatin1(files[kind]));
        EXPECT_EQ(tasks->GetGuardFilePath(), tasks->GetTaskFilePath() + QStringLiteral(".lck"));
        // Kinds 0 to 3 give 16, 32, 48 and 64.
        EXPECT_EQ(tasks->GetMethodCode(), win::DWORD(16 * (kind + 1)));
        EXPECT_EQ(KesAsyncKindToMethod(kind), TLxReferExCtrlMethod(recmAST_EXTENDED + kind));
    }
    // A kind outside 0 to 3 gives null, which callers have to expect.
    EXPECT_EQ(M()->GetAsyncTaskCommands(4), nullptr);
    EXPECT_EQ(M()->GetAsyncTaskCommands(-1), nullptr);
    // Indexed by method: 8, 9 and 10 give kinds 1, 2 and 3, and the rest give 0. A result of 0
    // therefore does not prove that the method belongs to kind 0.
    const int kinds[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0};
    for (int method = 0; method <= 11; ++method)
        EXPECT_EQ(KesMethodToAsyncKind(method), kinds[method]) << method;
    EXPECT_EQ(KesAsyncKindToMethod(4), recmNONE);
}

TEST_F(AsyncTaskCommandTest, LineFormat)
{
    const QString etx(QChar(3));
    // The line break inside a field becomes one character 3, so a task stays on one line. The
    // three empty fields at the end leave no tabs behind.
    EXPECT_EQ(TLxFovAsyncTaskCommandCollection::FormatLine(ratcFDR, 0x0411, QStringLiteral("A"), QStringLiteral("B"),
                                                           QStringLiteral("C"), QStringLiteral("x\r\ny"),
                                                           QStringLiteral("1"), QString(), QString(), QString()),
              QString(QStringLiteral("FDR\t411\tA\tB\tC\tx") + etx + QStringLiteral("y\t1")));
    // A tab inside a field is dropped, "a\tb" becoming "ab", since it would otherwise start a new
    // field. Empty fields in the middle keep their tabs, so later fields hold their positions.
    EXPECT_EQ(TLxFovAsyncTaskCommandCollection::FormatLine(ratcNEW, 0, QStringLiteral("id"), QString(), QString(),
                                                           QStringLiteral("a\tb"), QStringLiteral("0"),
                                                           QStringLiteral("/f/x.xml"), QStringLiteral("<i\r\n>"),
                                                           QStringLiteral("</i>\r\n")),
              // The line is trimmed whole: a line break that ends the last field goes.
              QString(QStringLiteral("NEW\t0\tid\t\t\tab\t0\t/f/x.xml\t<i") + etx + QStringLiteral(">\t</i>")));
}

TEST_F(AsyncTaskCommandTest, AppendsOnlyWhatIsShared)
{
    TLxFovAsyncTaskCommandCollection* bookmarks = M()->GetAsyncTaskCommands(ludkBOOKMARK);
    EXPECT_FALSE(Append(bookmarks, QStringLiteral("a")));
    EXPECT_FALSE(QFileInfo::exists(bookmarks->GetTaskFilePath()));

    ShareAll();
    // Sharing is on by now, so it is the command ratcNONE that is refused, and no file is created
    // for it.
    EXPECT_FALSE(bookmarks->AppendCommand(ratcNONE, 0, QStringLiteral("a"), QString(), QString(), QString(),
                                          QString(), QString(), QString(), QString(), 0));
    EXPECT_FALSE(QFileInfo::exists(bookmarks->GetTaskFilePath()));
    EXPECT_TRUE(Append(bookmarks, QStringLiteral("a")));
    EXPECT_TRUE(Append(bookmarks, QStringLiteral("b")));
    // The byte order mark is written once, at the start of the file; the second append adds only
    // its line.
    EXPECT_EQ(ReadFile(bookmarks->GetTaskFilePath()), QByteArray("\xEF\xBB\xBF" "DEL\t409\ta\r\nDEL\t409\tb\r\n"));
    EXPECT_FALSE(QFileInfo::exists(bookmarks->GetGuardFilePath()));

    // A link planted in the folder that every user writes leads nowhere.
    TLxFovAsyncTaskCommandCollection* memos = M()->GetAsyncTaskCommands(ludkMEMO);
    const QString target = ScratchFolder() + QStringLiteral("/victim");
    WriteFile(target, "mine");
    // The folder exists by now because the bookmark file above was written into it.
    ASSERT_TRUE(QFile::link(target, memos->GetTaskFilePath()));
    EXPECT_FALSE(Append(memos, QStringLiteral("a")));
    EXPECT_EQ(ReadFile(target), QByteArray("mine"));
}

TEST_F(AsyncTaskCommandTest, GuardLeftByACrashedWriter)
{
    ShareAll();
    TLxFovAsyncTaskCommandCollection* tasks = M()->GetAsyncTaskCommands(ludkCHECKLIST);
    tasks->GuardStaleMs = 400;
    tasks->GuardPollMs = 10;
    // Nothing has been appended yet in this test, so the folder has to be made before a guard can
    // be put there.
    QDir().mkpath(M()->GetTaskDataFolder());
    WriteFile(tasks->GetGuardFilePath(), "\xEF\xBB\xBF" "1A2B_5F000000");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Append(tasks, QStringLiteral("a")));
    // The writer may take over the abandoned guard only after the full stale time, here 400 ms.
    // Only the lower bound is checked, so a slow machine does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(tasks->GuardStaleMs));
    EXPECT_FALSE(QFileInfo::exists(tasks->GetGuardFilePath()));
}

TEST_F(AsyncTaskCommandTest, GuardOfALiveHolderIsNeverBroken)
{
    ShareAll();
    TLxFovAsyncTaskCommandCollection* tasks = M()->GetAsyncTaskCommands(ludkMEMO);
    tasks->GuardStaleMs = 100;
    tasks->GuardPollMs = 10;
    // Takes the guard directly, as a writer in the middle of its append would hold it.
    TLxFovTaskFileGuard holder(tasks->GetGuardFilePath());
    ASSERT_TRUE(holder.Take());
    const QByteArray content = ReadFile(tasks->GetGuardFilePath());
    EXPECT_EQ(content, QByteArray("\xEF\xBB\xBF") + holder.GetStamp().toUtf8());
    EXPECT_TRUE(holder.GetStamp().contains(u'_'));

    std::atomic<bool> done{false};
    // Append waits while the guard is held, so it needs a thread of its own. Until the join below,
    // use EXPECT and not ASSERT: an early return would destroy a running std::thread, which ends
    // the whole program.
    std::thread writer([&] {
        Append(tasks, QStringLiteral("late"));
        done = true;
    });
    // Many times the stale time: the holder still has the guard, nothing was written.
    EXPECT_FALSE(WaitUntil([&] { return done.load(); }, 1000));
    EXPECT_FALSE(QFileInfo::exists(tasks->GetTaskFilePath()));
    // Must come before the join, which would otherwise wait for an append that cannot go on.
    holder.Release();
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    writer.join();
    EXPECT_EQ(ReadFile(tasks->GetTaskFilePath()), QByteArray("\xEF\xBB\xBF" "DEL\t409\tlate\r\n"));
}

TEST_F(AsyncTaskCommandTest, FourWritersAtOnce)
{
    constexpr int kWriters = 4;
    constexpr int kLines = 25;
    const QString start = ScratchFolder() + QStringLiteral("/go");
    // Separate processes, so the guard has to work through the file system and not through
    // anything shared in memory.
    std::unique_ptr<TestProcess> writers[kWriters];
    for (int i = 0; i < kWriters; ++i) {
        writers[i] = std::make_unique<TestProcess>();
        ASSERT_TRUE(writers[i]->Start(TestProcess::ProgramPath(QStringLiteral("kesdatahelper")),
                                      {QStringLiteral("append"), QStringLiteral("2"), QString::number(kLines),
                                       QStringLiteral("w%1").arg(i), start}));
    }
    // All writers must be ready before the start file appears, or the first could finish before
    // the last begins and nothing would compete.
    for (auto& w : writers)
        ASSERT_FALSE(w->WaitForLine(QStringLiteral("READY")).isEmpty());
    WriteFile(start, "");
    for (auto& w : writers)
        EXPECT_EQ(w->WaitForLine(QStringLiteral("APPENDED"), 60000), QStringLiteral("APPENDED %1").arg(kLines));

    const QString path = M()->GetTaskDataFolder() + QStringLiteral("bookmark.tsk");
    QByteArray bytes = ReadFile(path);
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    bytes.remove(0, 3);
    // A second mark further on would mean that two writers both took the file for a new one.
    EXPECT_FALSE(bytes.contains("\xEF\xBB\xBF"));
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    // The last line break is cut off first, otherwise the split would give an empty extra entry. 4
    // writers with 25 lines each make 100.
    const QList<QByteArray> lines = bytes.left(bytes.size() - 2).split('\n');
    ASSERT_EQ(lines.size(), kWriters * kLines);
    QSet<QString> ids;
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw.endsWith('\r') ? raw.left(raw.size() - 1) : raw);
        const QStringList fields = line.split(u'\t');
        // The tenth field is not empty, so trimming takes nothing away and a whole line has
        // exactly ten fields.
        ASSERT_EQ(fields.size(), 10) << qPrintable(line);
        EXPECT_EQ(fields[0], QStringLiteral("NEW"));
        // For the id "w2-7" the field must end in "w2". The 300 characters before it make the
        // lines long, so text mixed from two writers would show.
        EXPECT_EQ(fields[5], QString(300, u'c') + QChar(3) + fields[2].section(u'-', 0, 0));
        EXPECT_EQ(fields[9], QStringLiteral("</item>"));
        ids.insert(fields[2]);
    }
    // With the count of 100 above, finding all 100 different ids proves that no line was lost or
    // written twice.
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kLines; ++i)
            EXPECT_TRUE(ids.contains(QStringLiteral("w%1-%2").arg(w).arg(i)));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".lck")));
}

} // namespace
