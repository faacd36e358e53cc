/*
 * Checks which copies are planned for a user's check list, fuzzy and memo data, and in which
 * order, without copying anything. The fixture lays out a small private folder, a test sets
 * numbered roots on the action's plan, calls its Add methods and compares the plan as text. Root 1
 * is the source, root 2 the destination and root 3 the staging folder. Roots have to be set before
 * data is added, because the staging root decides whether mirror entries are made.
 */
#include "LxDSCopyVariousValueManager.h"
#include "LxDataShareCustomTaskRequestManager.h"

#include "kesLxFovIOManager.h"

#include "DataShareTest.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// Opens the Add methods to direct calls by a test. The log is prepared on construction and Execute
// does no work, so the plan itself is all there is to look at.
class CopyAction : public TLxDSCopyVariousValueManager {
public:
    explicit CopyAction(TLxDataShareCustomTaskRequestManager* manager)
        : TLxDSCopyVariousValueManager(manager, nullptr, 0)
    {
        PrepareLog();
    }
    bool Execute() override { return true; }
};

// "root:path>root:path" of each copy entry, in plan order.
QStringList Copies(TLxDSFileCollection* plan)
{
    // Entries of other types are skipped, so the list can be shorter than the plan's count. A
    // folder entry has no file name and shows just its path, as in chklist>3:chklist.
    QStringList copies;
    for (int i = 0; i < plan->GetCount(); ++i)
        if (auto* copy = dynamic_cast<TLxDSCopyFileItem*>(plan->GetEntry(i)))
            copies << QStringLiteral("%1:%2>%3:%4")
                          .arg(copy->Source.Root)
                          .arg(copy->Source.Path + copy->Source.FileName)
                          .arg(copy->Dest.Root)
                          .arg(copy->Dest.Path + copy->Dest.FileName);
    return copies;
}

// Holds a source tree with private data of the current user only. There is no common folder in it
// and no memo data.
class CopyVariousValueTest : public DataShareTest {
protected:
    void SetUp() override
    {
        DataShareTest::SetUp();
        src = ScratchFolder() + QStringLiteral("/src/");
        const QString mine = src + QStringLiteral("users/") + TLxFovIOManager::GetUserPathCode() + u'/';
        // Every file gets the same single letter, since the tests compare paths and not contents.
        for (const QString& file : QStringList{mine + QStringLiteral("chklist/chklist.xml"),
                 mine + QStringLiteral("chklist/a.dat"), mine + QStringLiteral("fuzzy/0409.xml")}) {
            QDir().mkpath(QFileInfo(file).path());
            WriteFile(file, "x");
        }
        // The same folder as above but relative to the root, which is the form plan entries use.
        user = QStringLiteral("users/") + TLxFovIOManager::GetUserPathCode() + u'/';
    }
    QString src;
    QString user;
};

TEST_F(CopyVariousValueTest, TheMainDocumentComesLastAndMirrorsGoToTheStagingRoot)
{
    TLxDataShareCustomTaskRequestManager manager;
    CopyAction action(&manager);
    TLxDSFileCollection* plan = action.GetFileCollection();
    plan->SetRoot(1, src);
    plan->SetRoot(2, ScratchFolder() + QStringLiteral("/dst/"));
    // Without a staging root nothing is mirrored.
    action.AddChecklistData(1, true, true, false);
    // The data file a.dat stands before chklist.xml, and the copies lead from the user's folder to
    // the common one.
    EXPECT_EQ(Copies(plan),
        (QStringList{QStringLiteral("1:") + user + QStringLiteral("chklist/a.dat>2:users/common/chklist/a.dat"),
            QStringLiteral("1:") + user + QStringLiteral("chklist/chklist.xml>2:users/common/chklist/chklist.xml")}));

    // A new action is used because the first plan keeps its entries, which would otherwise mix
    // with these.
    CopyAction mirrored(&manager);
    TLxDSFileCollection* plan2 = mirrored.GetFileCollection();
    plan2->SetRoot(1, src);
    plan2->SetRoot(2, ScratchFolder() + QStringLiteral("/dst/"));
    plan2->SetRoot(3, ScratchFolder() + QStringLiteral("/syncdata/"));
    mirrored.AddChecklistData(1, true, true, false);
    mirrored.AddFuzzyData(1, true, true, false);
    // The staging root adds entries after those for the destination, without the users part in
    // their path. The check list folder is mirrored as one entry, followed by its main document on
    // its own, so a.dat has no mirror line. Fuzzy data gets one mirror line for its single file.
    EXPECT_EQ(Copies(plan2),
        (QStringList{QStringLiteral("1:") + user + QStringLiteral("chklist/a.dat>2:users/common/chklist/a.dat"),
            QStringLiteral("1:") + user + QStringLiteral("chklist/chklist.xml>2:users/common/chklist/chklist.xml"),
            QStringLiteral("1:") + user + QStringLiteral("chklist>3:chklist"),
            QStringLiteral("1:") + user + QStringLiteral("chklist/chklist.xml>3:chklist/chklist.xml"),
            QStringLiteral("1:") + user + QStringLiteral("fuzzy/0409.xml>2:users/common/fuzzy/0409.xml"),
            QStringLiteral("1:") + user + QStringLiteral("fuzzy/0409.xml>3:fuzzy/0409.xml")}));
    // Not from the private folder: the common one is read, which has nothing.
    CopyAction back(&manager);
    // Only the source root is set. With the private flag false the common folder is searched, and
    // as it does not exist, the plan stays empty instead of getting an entry for a missing file.
    back.GetFileCollection()->SetRoot(1, src);
    back.AddMemoData(1, false, true, true);
    EXPECT_EQ(back.GetFileCollection()->GetCount(), 0);
    EXPECT_FALSE(TLxDSCopyVariousValueManager::QueryNewShareExecutable());
}

} // namespace
