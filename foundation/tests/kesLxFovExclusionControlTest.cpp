#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"

#include "kesLxBase.h"

#include "IOManagerTest.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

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

// The exclusion control over a shared folder of the test's own.
class SharedExclusionControlTest : public FolvaneSharedFolderTest {
protected:
    void TearDown() override
    {
        C()->SetServiceMode(false);
        FolvaneSharedFolderTest::TearDown();
    }
    static QString ShareHeartbeat() { return M()->GetSharedConnectFolder(QString(), 0) + M()->GetPCId() + QStringLiteral(".icf"); }
    static QString LocalHeartbeat() { return M()->GetConnectFolder() + M()->GetPCId() + QStringLiteral(".icf"); }
    // A marker as another PC writes it.
    static QByteArray Marker(const char* Root, const QString& Host, const QString& Guid)
    {
        return QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<") + Root + ">\r\n<writer host=\""
            + Host.toUtf8() + "\" user=\"u\" guid=\"" + Guid.toUtf8() + "\" update=\"5F000000\" />\r\n</" + Root
            + ">\r\n";
    }
    static QByteArray Heartbeat(const char* Text) { return QByteArray("\xEF\xBB\xBF") + Text; }
};

// A data root copied to another computer carries this PC's id: while that computer's
// heartbeat stands under the id, this PC takes none of its markers for its own, removes
// none at its start and writes none, and says so; once that computer has left the share
// this PC goes on with its id.
TEST_F(SharedExclusionControlTest, AComputerThatUsesThisPCsIdKeepsItAndThisPCStaysOut)
{
    const QString id = M()->GetPCId();
    ASSERT_FALSE(id.isEmpty());
    const QByteArray theirs = Heartbeat("7\r\nOTHERPC\r\nuserO");
    WriteFile(ShareHeartbeat(), theirs);
    // Its bookmark lock, written before this PC's service starts.
    const QString lock = ExCtrl() + QStringLiteral("bookmark.lck");
    WriteFile(lock, Marker("fovlck", QStringLiteral("OTHERPC"), id));

    C()->SetServiceMode(true);
    QString host, user;
    EXPECT_TRUE(C()->IsPCIdTaken(host, user));
    EXPECT_EQ(host, QStringLiteral("OTHERPC"));
    EXPECT_EQ(user, QStringLiteral("userO"));
    EXPECT_TRUE(QFile::exists(lock)) << "its lock stays";
    EXPECT_TRUE(C()->GetPCId().isEmpty());
    bool exists = false;
    EXPECT_FALSE(C()->IsLockedBySelf(recmAST_BOOKMARK, exists, 0)) << "its lock is not this PC's";
    EXPECT_FALSE(C()->CanLock(recmAST_BOOKMARK, 0));
    EXPECT_FALSE(C()->PlaceRequest(recmAST_BOOKMARK, 0));
    EXPECT_FALSE(C()->WriteConnectCounter(0));
    C()->ReleaseAll(0, 0, true);
    EXPECT_EQ(ReadFile(ShareHeartbeat()), theirs);
    EXPECT_TRUE(QFile::exists(lock));
    EXPECT_EQ(QDir(ExCtrl()).entryList({QStringLiteral("*.req")}, QDir::Files), QStringList());
    EXPECT_TRUE(ReadFile(KesGetLogFileName()).contains("is in use by the computer OTHERPC (user userO)"));

    // That computer leaves the share.
    ASSERT_TRUE(QFile::remove(ShareHeartbeat()));
    ASSERT_TRUE(QFile::remove(lock));
    EXPECT_TRUE(C()->WriteConnectCounter(0));
    EXPECT_FALSE(C()->IsPCIdTaken(host, user));
    EXPECT_EQ(C()->GetPCId(), id);
    EXPECT_TRUE(C()->PlaceRequest(recmAST_BOOKMARK, 0));
    EXPECT_TRUE(ReadFile(ShareHeartbeat()).contains(TLxFovIOManager::GetHostName().toUtf8()));
}

// Whose the id is, by what its heartbeat files hold.
TEST_F(SharedExclusionControlTest, TheIdIsTakenOnlyByAnotherComputersHeartbeat)
{
    const QByteArray host = TLxFovIOManager::GetHostName().toUtf8();
    struct Case {
        const char* what;
        QByteArray share; // empty: none
        QByteArray local;
        bool mine;
    };
    const Case cases[] = {
        {"no heartbeat on the share", {}, {}, true},
        {"this computer's own", Heartbeat("5\r\n") + host + "\r\nu", {}, true},
        {"one without its writer", Heartbeat("5"), {}, true},
        {"another computer's, ahead of the copy this PC has", Heartbeat("9\r\nOTHERPC\r\nu"),
         Heartbeat("3\r\nOTHERPC\r\nu"), false},
        {"another computer's, with no copy here", Heartbeat("9\r\nOTHERPC\r\nu"), {}, false},
        {"this PC's own under its former name", Heartbeat("9\r\nFORMER\r\nu"), Heartbeat("9\r\nFORMER\r\nu"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(ShareHeartbeat());
        QFile::remove(LocalHeartbeat());
        if (!c.share.isEmpty())
            WriteFile(ShareHeartbeat(), c.share);
        if (!c.local.isEmpty())
            WriteFile(LocalHeartbeat(), c.local);
        EXPECT_EQ(C()->CheckPCIdOwner(0), c.mine);
        EXPECT_EQ(C()->WriteConnectCounter(0), c.mine);
        EXPECT_EQ(C()->GetPCId().isEmpty(), !c.mine);
        if (!c.mine) {
            EXPECT_EQ(ReadFile(ShareHeartbeat()), c.share);
        }
        std::uint32_t counter = 0;
        EXPECT_TRUE(C()->ReadConnectCounter(M()->GetPCId(), counter, 0));
        EXPECT_NE(counter, 0u);
    }
}

// What stands in the control folder under a marker's name but is no marker is never read
// as one and never this PC's lock: it keeps the kind's lock from this PC until the cut-off
// takes it away (only it: what a link points to stays).
TEST_F(SharedExclusionControlTest, AnEntryThatIsNoMarkerBlocksUntilTheCutOff)
{
    const QString outside = ScratchFolder() + QStringLiteral("/outside.lck");
    struct Case {
        const char* what;
        const char* name;
        std::function<void(const QByteArray& Path)> plant;
    };
    const Case cases[] = {
        {"a pipe as the lock", "bookmark.lck", [](const QByteArray& p) { ASSERT_EQ(::mkfifo(p.constData(), 0600), 0); }},
        {"a pipe as the lock's twin", "bookmark.lck.e$$",
         [](const QByteArray& p) { ASSERT_EQ(::mkfifo(p.constData(), 0600), 0); }},
        {"the lock linked to a device", "bookmark.lck",
         [](const QByteArray& p) { ASSERT_EQ(::symlink("/dev/null", p.constData()), 0); }},
        {"the lock linked to a device without end", "bookmark.lck",
         [](const QByteArray& p) { ASSERT_EQ(::symlink("/dev/zero", p.constData()), 0); }},
        {"the lock linked to this PC's lock outside the share", "bookmark.lck",
         [&](const QByteArray& p) {
             WriteFile(outside, Marker("fovlck", TLxFovIOManager::GetHostName(), M()->GetPCId()));
             ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), p.constData()), 0);
         }},
        {"a lock that reads as no marker", "bookmark.lck", [](const QByteArray& p) {
             WriteFile(QFile::decodeName(p), "\xEF\xBB\xBF<fovlck><writer host=\"h\" /></fovlck>");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What an earlier case left (had its cut-off failed) is no part of this one.
        for (const char* name : {"bookmark.lck", "bookmark.lck.e$$"})
            ::unlink(QFile::encodeName(ExCtrl() + QLatin1String(name)).constData());
        const QByteArray planted = QFile::encodeName(ExCtrl() + QLatin1String(c.name));
        c.plant(planted);
        ASSERT_TRUE(C()->PlaceRequest(recmAST_BOOKMARK, 0));
        EXPECT_FALSE(C()->CanLock(recmAST_BOOKMARK, 0) && C()->TakeLock(recmAST_BOOKMARK, 0));
        bool exists = false;
        EXPECT_FALSE(C()->IsLockedBySelf(recmAST_BOOKMARK, exists, 0));
        EXPECT_TRUE(C()->GetOtherHosts()->AnyStale());
        EXPECT_TRUE(C()->GetOtherHosts()->CutStaleHosts());
        struct stat st;
        EXPECT_NE(::lstat(planted.constData(), &st), 0) << "taken away";
        EXPECT_FALSE(C()->GetOtherHosts()->AnyStale());
        EXPECT_TRUE(C()->CanLock(recmAST_BOOKMARK, 0));
        EXPECT_TRUE(C()->TakeLock(recmAST_BOOKMARK, 0));
        EXPECT_TRUE(C()->DeleteOwnLock(recmAST_BOOKMARK, 0));
        EXPECT_TRUE(C()->DeleteOwnRequest(recmAST_BOOKMARK, 0));
    }
    EXPECT_TRUE(QFile::exists(outside));
}

// An update marker that is no marker tells nothing about the share's data: it is never
// read as one, the cut-off takes it away, and a look at the data's state writes a marker
// in its place.
TEST_F(SharedExclusionControlTest, AnUpdateMarkerThatIsNoMarkerIsNeverRead)
{
    const QByteArray upd = QFile::encodeName(ExCtrl() + QStringLiteral("bookmark.upd"));
    for (bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "a pipe" : "a link to a device without end");
        const auto plant = [&] {
            ::unlink(upd.constData());
            ASSERT_EQ(pipe ? ::mkfifo(upd.constData(), 0600) : ::symlink("/dev/zero", upd.constData()), 0);
        };
        plant();
        QString host, user, guid;
        win::TDateTime time = 0;
        EXPECT_FALSE(C()->ReadShareUpdateMarker(recmAST_BOOKMARK, host, user, guid, time, 0));
        EXPECT_TRUE(C()->GetOtherHosts()->AnyStale());
        EXPECT_TRUE(C()->GetOtherHosts()->CutStaleHosts());
        struct stat st;
        EXPECT_NE(::lstat(upd.constData(), &st), 0) << "taken away";

        plant();
        EXPECT_TRUE(C()->IsUpdateMarkerChanged(recmAST_BOOKMARK, 0));
        ASSERT_EQ(::lstat(upd.constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_TRUE(C()->ReadShareUpdateMarker(recmAST_BOOKMARK, host, user, guid, time, 0));
        EXPECT_FALSE(C()->GetOtherHosts()->AnyStale());
    }
}

// A PC that puts its marker where the cut-off found none keeps it.
TEST_F(SharedExclusionControlTest, TheCutOffLeavesAMarkerPutInPlaceOfWhatWasNone)
{
    const QString lock = ExCtrl() + QStringLiteral("bookmark.lck");
    ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
    ASSERT_TRUE(C()->GetFileBuffer()->Refresh(true, 0));
    ASSERT_TRUE(C()->HasGarbageMarkers());
    ASSERT_TRUE(QFile::remove(lock));
    const QByteArray theirs = Marker("fovlck", QStringLiteral("OTHERPC"), QStringLiteral("PCOTHER"));
    WriteFile(lock, theirs);
    EXPECT_FALSE(C()->GetOtherHosts()->AnyStale());
    EXPECT_FALSE(C()->GetOtherHosts()->CutStaleHosts());
    EXPECT_EQ(ReadFile(lock), theirs);
}
