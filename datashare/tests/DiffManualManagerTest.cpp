/*
 * Builds small index databases and checks three things against them: how two lists of manuals are
 * sorted into differences, which manuals of a database count as registered, and how files the
 * local copy lacks come from the share. A comparison needs both reads before Compare, and its
 * results are then taken by list number: 0 for added, 1 for changed and 2 for deleted. The fetch
 * test sets up a share folder and a local folder, runs the file manager once, and judges it by the
 * files, the update marker and the log.
 */
#include "DSDiffManualManager.h"
#include "LxDataShareCustomTaskRequestManager.h"

#include "ShareSetup.h"

#include "LxDBCustomDatabase.h"
#include "OstSQLite.h"

#include "kesLxBase.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"

#include "OstFileStream.h"

#include "DataShareTest.h"
#include "IndexFixture.h"

#include <QDir>
#include <QFileInfo>

namespace {

QStringList Models(const TDSDiffManualManager& diff, int list)
{
    QStringList models;
    for (int i = 0; i < diff.Count(list); ++i)
        models << diff.Item(list, i)->Model;
    return models;
}

class DiffManualManagerTest : public DataShareTest { };

TEST_F(DiffManualManagerTest, ManualsAreSortedIntoAddedChangedAndDeleted)
{
    const QString first = ScratchFolder() + QStringLiteral("/a/folindex.osql");
    const QString second = ScratchFolder() + QStringLiteral("/b/folindex.osql");
    // M0 is only in the first list and M4 only in the second, M3 goes from version C to D, and M2
    // differs in case alone. MX has status 0, so it is not counted and its step from A to B is no
    // change: each read gives 4 of the 5 rows.
    MakeIndex(first,
        {{"M3", "C", 4, "Three"}, {"M2", "B", 4, "Two"}, {"M0", "A", 4, "Gone"}, {"M1", "A", 4, "One"},
            {"MX", "A", 0, "Unused"}});
    MakeIndex(second,
        {{"M1", "A", 4, "One"}, {"m2", "b", 4, "Two"}, {"M3", "D", 4, "Three new"}, {"M4", "A", 4, "Four"},
            {"MX", "B", 0, "Unused"}});

    TDSDiffManualManager diff;
    // The flag asks for the full read. It is off for the first list and on for the second, which
    // decides below which items carry a Record.
    EXPECT_EQ(diff.ReadFirst(first, false), 4);
    EXPECT_EQ(diff.ReadSecond(second, true), 4);
    diff.Compare();
    EXPECT_TRUE(diff.HasDifferences());
    EXPECT_EQ(Models(diff, 0), QStringList{QStringLiteral("M4")});
    // "B" against "b" is no change; the key is compared without regard to case too.
    EXPECT_EQ(Models(diff, 1), QStringList{QStringLiteral("M3")});
    EXPECT_EQ(Models(diff, 2), QStringList{QStringLiteral("M0")});
    const TDSDiffManualItem* changed = diff.Item(1, 0);
    EXPECT_EQ(changed->FirstVersion, QStringLiteral("C"));
    EXPECT_EQ(changed->SecondVersion, QStringLiteral("D"));
    EXPECT_TRUE(changed->Caption.contains(QStringLiteral("Three new"))) << changed->Caption.toStdString();
    // The full read keeps the rows.
    ASSERT_NE(changed->Record, nullptr);
    EXPECT_EQ(changed->Record->Title, QStringLiteral("Three new"));
    EXPECT_EQ(changed->Record->LanguageId, 1033);
    // A deleted manual comes from the first list, which was read without its rows, so it has no
    // Record.
    EXPECT_EQ(diff.Item(2, 0)->Record, nullptr);

    // The same list twice: nothing differs. A missing database does not open.
    EXPECT_EQ(diff.ReadFirst(first, false), 4);
    // The manager is used again, so each read has to replace what the round before left: the count
    // is 4 once more, not 8.
    EXPECT_EQ(diff.ReadSecond(first, false), 4);
    diff.Compare();
    EXPECT_FALSE(diff.HasDifferences());
    // A failed open gives -1 in place of a count.
    EXPECT_EQ(diff.ReadSecond(first + QStringLiteral(".none"), false), -1);
}

TEST_F(DiffManualManagerTest, RegisteredManualsOfADatabase)
{
    const QString file = ScratchFolder() + QStringLiteral("/folindex.osql");
    // Neither status 2 nor status 0 counts as registered, and with no registered manual the result
    // is null, not an empty list.
    MakeIndex(file, {{"M1", "A", 2, "Staged"}, {"M2", "B", 0, "Deleted"}});
    TDSDiffManualManager diff;
    EXPECT_EQ(GetDocumentList(file), nullptr);
    EXPECT_FALSE(diff.HasManualDatabase(file));
    // MakeIndex removes the old file first, so only these rows exist now. Statuses 3 and 4 count
    // and status 2 does not, which leaves M1 and M2.
    MakeIndex(file, {{"M1", "A", 3, "One"}, {"M2", "B", 4, "Two"}, {"M3", "C", 2, "Staged"}});
    const std::unique_ptr<QStringList> keys = GetDocumentList(file);
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(*keys,
        (QStringList{KesBuildManualKey(QStringLiteral("M1"), QStringLiteral("A")),
            KesBuildManualKey(QStringLiteral("M2"), QStringLiteral("B"))}));
    EXPECT_TRUE(diff.HasManualDatabase(file));
    EXPECT_EQ(GetDocumentList(file + QStringLiteral(".none")), nullptr);
}

// The local copy fetches the find databases it lacks, with their device files.
TEST_F(DiffManualManagerTest, ExtendedFilesTheLocalCopyLacksAreFetched)
{
    const QString share = ScratchFolder() + QStringLiteral("/share/");
    QDir().mkpath(share);
    ASSERT_TRUE(SetUpSharePC(share));
    TLxFovIOManager* io = KesGetIOManager();
    TLxFovExclusionControl* control = io->GetExclusionControl();
    // With the marker written and the local one deleted the two differ, so the local copy counts
    // as out of date. The check below proves this starting state, without which the last marker
    // check would show nothing.
    ASSERT_TRUE(control->WriteUpdateMarker(recmAST_EXTENDED, true, 0));
    control->DeleteLocalUpdateMarker(recmAST_EXTENDED, 0);
    ASSERT_TRUE(control->IsUpdateMarkerChanged(recmAST_EXTENDED, 0));

    MakeIndex(io->GetIndexDatabaseFileName(false, 0), {{"ALPHA1", "A", 4, "Fetched"}, {"BETA22", "B", 4, "Present"}});
    const QString k1 = KesBuildManualKey(QStringLiteral("ALPHA1"), QStringLiteral("A"));
    const QString k2 = KesBuildManualKey(QStringLiteral("BETA22"), QStringLiteral("B"));
    // Puts a file into the subfolder that belongs to its name, so that the test lays files where
    // the manager looks for them.
    auto sub = [](const QString& name) { return TLxFovIOManager::GetManualSubPath(name); };
    const QString sharedFinds = io->GetSharedFindsFolder(QString(), 0);
    const QString localFinds = io->GetSyncFindsFolder(QString(), 0);
    const QString sharedDevices = io->GetSharedDevicesFolder(QString(), 0);
    const QString localDevices = io->GetSyncDevicesFolder(QString(), 0);
    auto put = [this](const QString& file, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(file).path());
        WriteFile(file, bytes);
    };
    // The first manual: its find database and one device file are in the share; the
    // other device file is only a stale local one.
    put(sharedFinds + sub(k1 + QStringLiteral("-FX2.osql")), "find 1");
    put(sharedDevices + sub(k1 + QStringLiteral(".fdev")), "dev 1");
    put(localDevices + sub(k1 + QStringLiteral("-FX2.fdev")), "stale");
    // The second is present locally already: its device files are left alone.
    put(sharedFinds + sub(k2 + QStringLiteral("-FX2.osql")), "find 2 new");
    put(localFinds + sub(k2 + QStringLiteral("-FX2.osql")), "find 2 old");
    put(localDevices + sub(k2 + QStringLiteral(".fdev")), "dev 2 local");

    TLxDataShareCustomTaskRequestManager manager;
    TDSAllManualFileManager* files = manager.GetAllManualFileManager();
    ASSERT_TRUE(files->ReadManualIndex());
    // Both manuals are targets, although the second is present locally; whether a target needs
    // fetching is settled only in Run.
    EXPECT_EQ(files->Targets(), (QStringList{k1, k2}));
    EXPECT_TRUE(files->Run());
    EXPECT_FALSE(files->HasTargets());
    // The first run used up the targets, so a second one has nothing to do and returns false.
    EXPECT_FALSE(files->Run());

    EXPECT_EQ(ReadFile(localFinds + sub(k1 + QStringLiteral("-FX2.osql"))), QByteArray("find 1"));
    EXPECT_EQ(ReadFile(localDevices + sub(k1 + QStringLiteral(".fdev"))), QByteArray("dev 1"));
    // Fetching a manual also drops the local device file that the share does not have.
    EXPECT_FALSE(QFileInfo::exists(localDevices + sub(k1 + QStringLiteral("-FX2.fdev"))));
    // The share holds other bytes for this file, so the old content proves that it was not copied
    // again.
    EXPECT_EQ(ReadFile(localFinds + sub(k2 + QStringLiteral("-FX2.osql"))), QByteArray("find 2 old"));
    EXPECT_EQ(ReadFile(localDevices + sub(k2 + QStringLiteral(".fdev"))), QByteArray("dev 2 local"));
    // The share's marker did not change meanwhile: the local copy now counts as current.
    EXPECT_FALSE(control->IsUpdateMarkerChanged(recmAST_EXTENDED, 0));

    QString log;
    OstReadTextFile(manager.GetLogFileName(), log, ostfeUtf8Bom, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[EXTENDED] Target Manual Count=2")));
    EXPECT_TRUE(log.contains(QStringLiteral("[EXTENDED] ASync Extended Database Target [") + k1 + u']'));
    EXPECT_FALSE(log.contains(QStringLiteral("[EXTENDED] ASync Extended Database Target [") + k2 + u']'));
    EXPECT_TRUE(log.contains(QStringLiteral("\") ... Success")));
    EXPECT_TRUE(log.contains(QStringLiteral("[EXTENDED] Finished UpdateFile. All done.")));
}

} // namespace
