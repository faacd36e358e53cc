#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"

#include "IOManagerTest.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

class ExclusionControlTest : public FolvaneIOManagerTest {
protected:
};

TEST_F(ExclusionControlTest, UpdateMarkersOfTheMethods)
{
    const QStringList expected = {QString(), QStringLiteral("document.upd"), QString(), QString(), QString(),
                                  QString(), QStringLiteral("fuzzy.upd"), QStringLiteral("extended.upd"),
                                  QStringLiteral("chklist.upd"), QStringLiteral("bookmark.upd"),
                                  QStringLiteral("memo.upd"), QString()};
    for (int m = recmNONE; m <= recmCHK_SYNC; ++m)
        EXPECT_EQ(KesUpdateMarkerName(TLxReferExCtrlMethod(m)), expected.at(m)) << m;
}

// The settings dialog's backup: what the state holds now, with its times, and nothing
// left from an earlier backup that the state no longer has.
TEST_F(ExclusionControlTest, BackupSyncStateCopiesTheLocalStateAsItIs)
{
    TLxFovIOManager* manager = KesGetIOManager();
    ASSERT_NE(manager, nullptr);
    const QString state = manager->GetSyncConfFolder();
    const QString backup = manager->GetBackupFolder();
    const QDateTime written = QDateTime::currentDateTime().addDays(-3).addMSecs(-123);
    for (const QString& name : {QStringLiteral("document.upd"), QStringLiteral("memo.upd"),
                                QStringLiteral("synchost.dat")}) {
        WriteFile(state + name, "now " + name.toUtf8());
        QFile f(state + name);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
    }
    WriteFile(state + QStringLiteral("other.txt"), "not part of the state");
    WriteFile(backup + QStringLiteral("document.upd"), "earlier");
    WriteFile(backup + QStringLiteral("fuzzy.upd"), "earlier");

    TLxFovExclusionControl control(manager);
    ASSERT_TRUE(control.BackupSyncState());
    QStringList found = QDir(backup).entryList(QDir::Files);
    found.sort();
    EXPECT_EQ(found, (QStringList{QStringLiteral("document.upd"), QStringLiteral("memo.upd"),
                                  QStringLiteral("synchost.dat")}));
    EXPECT_EQ(ReadFile(backup + QStringLiteral("document.upd")), QByteArray("now document.upd"));
    EXPECT_EQ(ReadFile(backup + QStringLiteral("synchost.dat")), QByteArray("now synchost.dat"));
    // Times go through DOS date-times: two seconds apart at most.
    EXPECT_LE(std::abs(QFileInfo(backup + QStringLiteral("memo.upd")).lastModified().secsTo(written)), 2);
    // The state itself stays.
    EXPECT_TRUE(QFileInfo::exists(state + QStringLiteral("memo.upd")));

    // Without any state the backup is emptied too.
    for (const QString& name : found)
        QFile::remove(state + name);
    ASSERT_TRUE(control.BackupSyncState());
    EXPECT_TRUE(QDir(backup).entryList(QDir::Files).isEmpty());
}
