/*
 * Appends bookmark commands to a shared task file and takes that file over the way the service
 * does, checking what each step leaves on disk and in the collection. Taking over moves the file
 * to a ".upd" name and parses its lines into items; the taken file stays until it is deleted, so
 * an interrupted run can read the same lines again. The fixture points the IO manager at a share
 * in the scratch folder, and the tests work on that manager's one bookmark collection. A guard
 * file keeps writers and the take-over apart.
 */
#include "kesLxFovAsyncTaskCommandItem.h"

#include "IOManagerTest.h"

#include "kesLxFovIOManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>

namespace {

class TaskTakeOverTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        // The share is set up before the task folder is asked for and made, so that paths derived
        // from these parameters fall inside the scratch folder.
        TLxFolReferParam* p = M()->GetParam(0);
        p->Share = true;
        p->SetPath(ScratchFolder() + QStringLiteral("/share"));
        p->Database = 0x1F;
        QDir().mkpath(M()->GetTaskDataFolder());
    }

    static TLxFovIOManager* M() { return KesGetIOManager(); }
    static TLxFovAsyncTaskCommandCollection* Bookmarks() { return M()->GetAsyncTaskCommands(ludkBOOKMARK); }
    static TLxFovAsyncTaskCommandItem* Item(int i) { return Bookmarks()->ItemAs<TLxFovAsyncTaskCommandItem>(i); }

    // Only command, id and file vary between calls. The line breaks inside two of the texts are
    // deliberate: the task file holds one command per line, so they have to survive being stored
    // on a single line.
    static bool Append(TLxReferAsyncTaskCommand command, const QString& id, const QString& file = QString())
    {
        return Bookmarks()->AppendCommand(command, 0x411, id, QStringLiteral("prev"), QStringLiteral("parent"),
                                          QStringLiteral("two\r\nlines"), QStringLiteral("1"), file,
                                          QStringLiteral("<item\r\n name=\"x\">"), QStringLiteral("</item>"), 0);
    }
    // Lists Field3 in collection order, so one comparison checks the number, the identity and the
    // order of the items.
    static QStringList Ids()
    {
        QStringList ids;
        for (int i = 0; i < Bookmarks()->GetCount(); ++i)
            ids << Item(i)->Field3;
        return ids;
    }
};

TEST_F(TaskTakeOverTest, TakeOverReadBackAndDelete)
{
    TLxFovAsyncTaskCommandCollection* tasks = Bookmarks();
    const QString taskFile = tasks->GetTaskFilePath();
    const QString taken = KesGetTakenTaskFilePath(*tasks);
    EXPECT_EQ(taken, taskFile + QStringLiteral(".upd"));
    EXPECT_FALSE(KesExistsTaskFile(*tasks));
    // With no task file and no taken file there is nothing to read, and the take-over answers
    // false.
    EXPECT_FALSE(KesTakeTaskFile(*tasks));

    const QString staged = M()->GetBookmarkFolder(true, false, false, 0) + QStringLiteral("b1.xml");
    ASSERT_TRUE(Append(ratcNEW, QStringLiteral("a"), staged));
    ASSERT_TRUE(Append(ratcREN, QStringLiteral("b")));
    EXPECT_TRUE(KesExistsTaskFile(*tasks));

    ASSERT_TRUE(KesTakeTaskFile(*tasks));
    EXPECT_FALSE(QFileInfo::exists(taskFile));
    EXPECT_TRUE(QFileInfo::exists(taken));
    // The guard must be gone after a take-over, or the next writer would have to wait for it.
    EXPECT_FALSE(QFileInfo::exists(tasks->GetGuardFilePath()));
    ASSERT_EQ(Ids(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    const TLxFovAsyncTaskCommandItem* first = Item(0);
    EXPECT_EQ(first->Command, ratcNEW);
    EXPECT_EQ(first->Id, 0x411u);
    EXPECT_EQ(first->Field4, QStringLiteral("prev"));
    EXPECT_EQ(first->Field5, QStringLiteral("parent"));
    EXPECT_EQ(first->Field6, QStringLiteral("two\r\nlines"));
    EXPECT_EQ(first->Field7, 1);
    // The one path given to Append comes back split: the bare name here, the folder with its
    // closing separator in FilePath.
    EXPECT_EQ(first->FileName, QStringLiteral("b1.xml"));
    EXPECT_EQ(first->FilePath, M()->GetBookmarkFolder(true, false, false, 0));
    EXPECT_EQ(first->Field9, QStringLiteral("<item\r\n name=\"x\">"));
    EXPECT_EQ(first->Field10, QStringLiteral("</item>"));
    EXPECT_EQ(Item(1)->Command, ratcREN);
    EXPECT_TRUE(Item(1)->FileName.isEmpty());

    // Lines queued meanwhile wait in a new task file until the taken ones are applied;
    // a service that stopped before applying reads the same lines again.
    ASSERT_TRUE(Append(ratcDEL, QStringLiteral("c")));
    // While a taken file exists it is read again and the new task file is left alone. The items
    // are replaced, not added to: the result is a, b and not a, b, a, b.
    ASSERT_TRUE(KesTakeTaskFile(*tasks));
    EXPECT_EQ(Ids(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(QFileInfo::exists(taskFile));

    // Deleting the taken file marks its commands as applied; only then can the next take-over
    // reach "c".
    EXPECT_TRUE(KesDeleteTakenTaskFile(*tasks));
    EXPECT_FALSE(QFileInfo::exists(taken));
    EXPECT_TRUE(KesExistsTaskFile(*tasks));
    ASSERT_TRUE(KesTakeTaskFile(*tasks));
    EXPECT_EQ(Ids(), QStringList{QStringLiteral("c")});
}

TEST_F(TaskTakeOverTest, ParsesLines)
{
    // Character 3 stands for a CR LF pair within a line, as the "x", "y" field further down shows.
    const QString etx(QChar(3));
    const QString related = M()->GetRelatedFolder();
    const QString local = M()->GetBookmarkFolder(false, true, false, 0);
    struct Case {
        QString line;
        bool taken;
        QString fileName;
    };
    // Fields are separated by tabs, and the eighth is the data file. Command words match in any
    // case and with blanks around them. A file is accepted as a bare name or directly inside the
    // related or local bookmark folder; another folder, a subfolder, ".." or a folder without a
    // name makes the parser refuse the whole line.
    const std::vector<Case> cases = {
        {QStringLiteral("DEL\t1F"), true, QString()},
        {QStringLiteral("  del \t1F"), true, QString()},
        {QStringLiteral("XYZ\t1\ta"), false, QString()},
        {QString(), false, QString()},
        {QStringLiteral("NEW\t1\ta\t\t\tn\t0\tbare.xml"), true, QStringLiteral("bare.xml")},
        {QStringLiteral("NEW\t1\ta\t\t\tn\t0\t") + related + QStringLiteral("r.xml"), true, QStringLiteral("r.xml")},
        {QStringLiteral("NEW\t1\ta\t\t\tn\t0\t") + local + QStringLiteral("l.xml"), true, QStringLiteral("l.xml")},
        {QStringLiteral("NEW\t1\ta\t\t\tn\t0\t/etc/passwd"), false, QString()},
        {QStringLiteral("NEW\t1\ta\t\t\tn\t0\t") + related + QStringLiteral("../x.xml"), false, QString()},
        {QStringLiteral("NEW\t1\ta\t\t\tn\t0\t") + related + QStringLiteral("sub/x.xml"), false, QString()},
        {QStringLiteral("NEW\t1\ta\t\t\tn\t0\t") + related, false, QString()},
        {QStringLiteral("NEW\t1\ta\t\t\tn\t0\t") + related + QStringLiteral(".."), false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Starting from an empty collection, the count of 0 or 1 also shows that a refused line
        // leaves no half-filled item behind.
        Bookmarks()->Clear();
        TLxFovAsyncTaskCommandItem* item = KesParseTaskLine(*Bookmarks(), c.line);
        EXPECT_EQ(item != nullptr, c.taken);
        EXPECT_EQ(Bookmarks()->GetCount(), c.taken ? 1 : 0);
        if (item) {
            EXPECT_EQ(item->FileName, c.fileName);
        }
    }

    Bookmarks()->Clear();
    // A line may stop after the id: missing texts stay empty and the missing number is 0. The id
    // is read as hexadecimal, so 1F gives 31.
    TLxFovAsyncTaskCommandItem* del = KesParseTaskLine(*Bookmarks(), QStringLiteral("DEL\t1F"));
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->Id, 0x1Fu);
    for (const QString* field : {&del->Field3, &del->Field4, &del->Field5, &del->Field6, &del->FileName,
                                 &del->FilePath, &del->Field9, &del->Field10})
        EXPECT_TRUE(field->isEmpty());
    EXPECT_EQ(del->Field7, 0);

    // Malformed numbers do not refuse a line: "zz" and "no" both become 0. Field3 is trimmed,
    // while the tenth field takes the rest of the line as it stands, with its leading blank and
    // further tabs.
    TLxFovAsyncTaskCommandItem* full = KesParseTaskLine(
        *Bookmarks(), QStringLiteral("FDR\tzz\t id \tp\tq\tx") + etx + QStringLiteral("y\tno\t\t<a") + etx
                          + QStringLiteral(">\t rest\tof") + etx + QStringLiteral("line "));
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->Command, ratcFDR);
    EXPECT_EQ(full->Id, 0u);
    EXPECT_EQ(full->Field3, QStringLiteral("id"));
    EXPECT_EQ(full->Field6, QStringLiteral("x\r\ny"));
    EXPECT_EQ(full->Field7, 0);
    EXPECT_EQ(full->Field9, QStringLiteral("<a\r\n>"));
    EXPECT_EQ(full->Field10, QStringLiteral(" rest\tof\r\nline "));
}

TEST_F(TaskTakeOverTest, SkippedLinesAndAbandonedGuard)
{
    TLxFovAsyncTaskCommandCollection* tasks = Bookmarks();
    // Only the first and last commands count. The byte order mark, the empty and blank lines, the
    // unknown command and the file outside the permitted folders are passed over without ending
    // the read.
    WriteFile(tasks->GetTaskFilePath(), "\xEF\xBB\xBF" "NEW\t1\ta\r\n\r\nBAD\t2\tb\r\n   \r\n"
                                        "EDT\t3\tc\t\t\t\t0\t/home/x/.bashrc\r\nDEL\t4\td\r\n");
    // A guard that a crashed writer left behind holds the take-over up for the stale
    // time, no longer.
    tasks->GuardStaleMs = 400;
    // The poll interval is far below the shortened stale time, so the wait ends soon after the 400
    // ms have passed.
    tasks->GuardPollMs = 10;
    WriteFile(tasks->GetGuardFilePath(), "\xEF\xBB\xBF" "99_5F000000");
    // A steady clock keeps a change of the system time from falsifying the measured wait.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(KesTakeTaskFile(*tasks));
    // Only the lower bound is checked, since a busy machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(tasks->GuardStaleMs));
    EXPECT_EQ(Ids(), (QStringList{QStringLiteral("a"), QStringLiteral("d")}));
    EXPECT_FALSE(QFileInfo::exists(tasks->GetGuardFilePath()));
}

} // namespace
