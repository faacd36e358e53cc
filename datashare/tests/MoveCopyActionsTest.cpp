/*
 * Checks how a folder tree is turned into a plan of copy and delete entries, and what happens when
 * that plan is run as a move. AddFolderTree only fills the collection; files change when the test
 * calls Prepare and then the run methods phase by phase. Entries turns the plan into short texts,
 * so that order, phase and paths can be compared in one go. RemoveFolderTree is tested beside it,
 * as the last step of a move and on a tree that still holds files.
 */
#include "LxDSCustomMoveCopyActions.h"
#include "LxDataShareCustomTaskRequestManager.h"

#include "DataShareTest.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

// Execute does nothing here, so the tests fill and run the plan themselves. The log is prepared in
// the constructor, before a test can use the action.
class TreeAction : public TLxDSCustomMoveCopyActions {
public:
    explicit TreeAction(TLxDataShareCustomTaskRequestManager* manager) : TLxDSCustomMoveCopyActions(manager, nullptr, 0)
    {
        PrepareLog();
    }
    bool Execute() override { return true; }
};

// Each planned entry as "copy|delete phase folder|file path".
QStringList Entries(TLxDSFileCollection* plan)
{
    QStringList entries;
    for (int i = 0; i < plan->GetCount(); ++i) {
        TLxDSFileItem* item = plan->GetEntry(i);
        const QString kind = item->IsFolder ? QStringLiteral("dir") : QStringLiteral("file");
        // An item that is neither a copy nor a delete adds no text, so the number of texts can be
        // smaller than the plan's count.
        if (auto* copy = dynamic_cast<TLxDSCopyFileItem*>(item))
            entries << QStringLiteral("copy %1 %2 %3>%4 %5")
                           .arg(item->Phase)
                           .arg(kind, copy->Source.Path + copy->Source.FileName, copy->Dest.Path + copy->Dest.FileName)
                           .arg(copy->Dest.State);
        else if (auto* del = dynamic_cast<TLxDSDeleteFileItem*>(item))
            entries << QStringLiteral("delete %1 %2 %3")
                           .arg(item->Phase)
                           .arg(kind, del->Target.Path + del->Target.FileName);
    }
    return entries;
}

class MoveCopyActionsTest : public DataShareTest {
protected:
    void SetUp() override
    {
        DataShareTest::SetUp();
        src = ScratchFolder() + QStringLiteral("/old/");
        dst = ScratchFolder() + QStringLiteral("/new/");
        // Each file holds its own relative path, so its content shows after a move which file
        // arrived.
        for (const char* file : {"a.txt", "chklist.xml", "sub/b.txt", "sub/deep/c.txt"}) {
            QDir().mkpath(QFileInfo(src + QLatin1String(file)).path());
            WriteFile(src + QLatin1String(file), file);
        }
    }
    QString src;
    QString dst;
};

TEST_F(MoveCopyActionsTest, ATreeIsPlannedFilesBeforeSubfoldersCopiesFirst)
{
    TLxDataShareCustomTaskRequestManager manager;
    TreeAction action(&manager);
    TLxDSFileCollection* plan = action.GetFileCollection();
    // Root 1 is the source and root 2 the destination; the planned paths are relative to them.
    plan->SetRoot(1, src);
    plan->SetRoot(2, dst);
    action.AddFolderTree(1, QString(), QString(), QString(), QString(), false, true, true, true, 0);
    QStringList entries = Entries(plan);
    // The listing order of a level is the folder's own; compare each level as a set.
    ASSERT_EQ(entries.size(), 12);
    QStringList top = entries.mid(0, 4);
    top.sort();
    EXPECT_EQ(top,
        (QStringList{QStringLiteral("copy 0 file a.txt>a.txt 2"),
            QStringLiteral("copy 0 file chklist.xml>chklist.xml 2"), QStringLiteral("delete 1 file a.txt"),
            QStringLiteral("delete 1 file chklist.xml")}));
    // This level has a single file, so its order is fixed and needs no sorting: the folder's own
    // pair comes before the pair of the file in it.
    EXPECT_EQ(entries.mid(4, 4),
        (QStringList{QStringLiteral("copy 0 dir sub>sub 2"), QStringLiteral("delete 1 dir sub"),
            QStringLiteral("copy 0 file sub/b.txt>sub/b.txt 2"), QStringLiteral("delete 1 file sub/b.txt")}));
    EXPECT_EQ(entries.mid(8, 2),
        (QStringList{QStringLiteral("copy 0 dir sub/deep>sub/deep 2"), QStringLiteral("delete 1 dir sub/deep")}));

    // Run as a move: everything arrives, the old tree is emptied and removed.
    ASSERT_TRUE(plan->Prepare());
    // The copies are in phase 0 and the deletes in phase 1, so the first and third calls find no
    // entry here. Running the deletes of phase 1 before the copies would remove the sources before
    // they were read.
    ASSERT_TRUE(plan->RunDeletes(0));
    ASSERT_TRUE(plan->RunCopies(0, true));
    ASSERT_TRUE(plan->RunCopies(1, true));
    ASSERT_TRUE(plan->RunDeletes(1));
    TLxDSCustomMoveCopyActions::RemoveFolderTree(src);
    // RemoveFolderTree keeps folders that hold a file, so this also proves that no source file was
    // left behind.
    EXPECT_FALSE(QFileInfo::exists(src));
    EXPECT_EQ(ReadFile(dst + QStringLiteral("sub/deep/c.txt")), QByteArray("sub/deep/c.txt"));
}

TEST_F(MoveCopyActionsTest, FiltersAndMissingFolders)
{
    TLxDataShareCustomTaskRequestManager manager;
    TreeAction action(&manager);
    TLxDSFileCollection* plan = action.GetFileCollection();
    plan->SetRoot(1, src);
    plan->SetRoot(2, dst);
    // The main document after its data files: first every other file, then only it.
    action.AddFolderTree(
        1, QString(), QStringLiteral("base/"), QString(), QStringLiteral("CHKLIST.XML"), true, false, true, false, 0);
    // The name is the same but for its case, and the first flag turns its meaning round: true
    // leaves that file out, false takes only that file.
    action.AddFolderTree(
        1, QString(), QStringLiteral("base/"), QString(), QStringLiteral("chklist.xml"), false, false, true, false, 0);
    // Neither call plans deletes or goes into "sub", and the third argument is put before the
    // destination path only.
    EXPECT_EQ(Entries(plan),
        (QStringList{QStringLiteral("copy 0 file a.txt>base/a.txt 2"),
            QStringLiteral("copy 0 file chklist.xml>base/chklist.xml 2")}));
    action.AddFolderTree(1, QStringLiteral("none/"), QString(), QString(), QString(), false, true, true, true, 0);
    // A source folder that does not exist adds nothing, so the two entries from before remain.
    EXPECT_EQ(plan->GetCount(), 2);

    // A folder that still holds a file stays; its empty neighbours go.
    QDir().mkpath(src + QStringLiteral("empty/inner"));
    TLxDSCustomMoveCopyActions::RemoveFolderTree(src);
    // "empty" holds only the folder "inner", so it can go only after "inner" has gone.
    EXPECT_FALSE(QFileInfo::exists(src + QStringLiteral("empty")));
    EXPECT_TRUE(QFileInfo::exists(src + QStringLiteral("sub/deep/c.txt")));
}

} // namespace
