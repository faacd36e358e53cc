// One PC's exclusion control in the test's own process: marker files, the listing cache,
// the other-host list and the heartbeat.

#include "kesLxFovExclusionControl.h"
#include "kesLxOtherLockHolder.h"

#include "kesLxFovIOManager.h"

#include "OstDateUtl.h"
#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "WinTime.h"

#include "IOManagerTest.h"

#include <QDir>
#include <QFile>

namespace {

// Runs the control on a clock that stands still until a test moves it, so the life of the listing
// is tested without waiting.
class ExclusionControlTest : public FolvaneSharedFolderTest {
protected:
    void SetUp() override
    {
        FolvaneSharedFolderTest::SetUp();
        // Reads now at each call, so adding to it takes effect at once.
        C()->Clock = [this] { return now; };
    }
    // A file that cannot be read gives an empty text.
    static QString Text(const QString& file)
    {
        QString text;
        OstReadTextFile(file, text, ostfeUtf8Bom, 0);
        return text;
    }

    win::TDateTime now = win::Now();
};

TEST_F(ExclusionControlTest, MarkerFilesHaveFourLinesAndNeedGuidAndTime)
{
    const QString file = ExCtrl() + QStringLiteral("document.lck");
    ASSERT_TRUE(C()->WriteMarker(file, QStringLiteral("FOVLCK"), QStringLiteral("DOC<x>.req"), true));
    // Compared byte by byte, because other PCs read these files: a byte order mark, CRLF line
    // ends, the lock name in lower case and the request name escaped for XML.
    const QByteArray bytes = ReadFile(file);
    // The time is in whole Unix seconds, as upper-case hex.
    const QString update = QString::number(OstLocalToUnixTime(now), 16).toUpper();
    EXPECT_EQ(bytes, QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<fovlck>\r\n<writer host=\"")
                         + TLxFovIOManager::GetHostName().toUtf8() + "\" user=\""
                         + TLxFovIOManager::GetUserName().toUtf8() + "\" guid=\"" + M()->GetPCId().toUtf8()
                         + "\" update=\"" + update.toUtf8() + "\" req=\"DOC&lt;x&gt;.req\" />\r\n</fovlck>\r\n");
    // The marker is written under this twin name first; none is left once it is published.
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".e$$")));
    // Exclusive: a second writer of the same lock fails.
    EXPECT_FALSE(C()->WriteMarker(file, QStringLiteral("fovlck"), QString(), true));

    QString host, user, guid, req;
    win::TDateTime time = 0;
    ASSERT_TRUE(C()->ReadMarker(file, QStringLiteral("fovlck"), host, user, guid, req, time, 0));
    EXPECT_EQ(guid, M()->GetPCId());
    EXPECT_EQ(req, QStringLiteral("DOC<x>.req"));
    // Compared in seconds, since the marker drops the fraction that now still has.
    EXPECT_EQ(OstLocalToUnixTime(time), OstLocalToUnixTime(now));
    // Read through its twin while it is being published.
    ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".e$$")));
    EXPECT_TRUE(C()->ReadMarker(file, QStringLiteral("fovlck"), host, user, guid, req, time, 0));

    // Each writer breaks one rule: an empty time, a time of 0, a blank GUID beside a valid hex
    // time, and a time that is not hex.
    const struct {
        const char* writer;
    } unreadable[] = {{"<writer host=\"h\" guid=\"g\" update=\"\" />"},
                      {"<writer host=\"h\" guid=\"g\" update=\"0\" />"},
                      {"<writer host=\"h\" guid=\" \" update=\"1F\" />"},
                      {"<writer host=\"h\" guid=\"g\" update=\"xyz\" />"}};
    for (const auto& c : unreadable) {
        WriteFile(file, QByteArray("<fovlck>\r\n") + c.writer + "\r\n</fovlck>\r\n");
        EXPECT_FALSE(C()->ReadMarker(file, QStringLiteral("fovlck"), host, user, guid, req, time, 0)) << c.writer;
        // The GUID of the earlier read must not survive a failed one, or the marker would seem to
        // belong to that PC.
        EXPECT_TRUE(guid.isEmpty());
    }
}

TEST_F(ExclusionControlTest, ListingFilesMarkersByKindAndMethod)
{
    const QString folder = ExCtrl();
    // A marker still under its twin name is listed by its final name, DOCpc1.req, and found
    // without regard to case.
    WriteFile(folder + QStringLiteral("DOCpc1.req.e$$"), "x");
    WriteFile(folder + QStringLiteral("MEMO.LCK"), "x");
    WriteFile(folder + QStringLiteral("memo.txt"), "x");
    WriteFile(folder + QStringLiteral("EXPpc1.req"), "x");
    WriteFile(folder + QStringLiteral("EXPpc2.req"), "x");
    // Equal times keep the folder's order; an older file goes first.
    ASSERT_TRUE(OstSetFileDateTime(folder + QStringLiteral("EXPpc1.req"), 0, now - 0.5));
    // Times are in days, so both requests are 12 hours old and tie.
    ASSERT_TRUE(OstSetFileDateTime(folder + QStringLiteral("EXPpc2.req"), 0, now - 0.5));
    // Written last and with the present time, pc0 comes after the other two although its name
    // sorts first.
    WriteFile(folder + QStringLiteral("EXPpc0.req"), "x");

    TLxFovExCtrlFileBuffer* buffer = C()->GetFileBuffer();
    ASSERT_TRUE(buffer->Refresh(true, 0));
    EXPECT_TRUE(buffer->Contains(fecmkREQUEST, recmEXC_DOCUMENT, 0, QStringLiteral("docpc1.req")));
    EXPECT_EQ(buffer->Names(fecmkLOCK, recmAST_MEMO), QStringList{QStringLiteral("MEMO.LCK")});
    EXPECT_EQ(buffer->Names(fecmkREQUEST, recmEXC_EXPORT),
              (QStringList{QStringLiteral("EXPpc1.req"), QStringLiteral("EXPpc2.req"), QStringLiteral("EXPpc0.req")}));
    int all = 0;
    // Six files were written and five are counted over all kinds and methods: memo.txt has no
    // marker extension.
    for (int k = 1; k <= 3; ++k)
        for (int m = 0; m < KesExCtrlMethodCount; ++m)
            all += buffer->Count(k, m);
    EXPECT_EQ(all, 5);
    TLxFovExCtrlFileRec oldest;
    ASSERT_TRUE(buffer->FindOldestRequest(recmEXC_DOCUMENT, KesExCtrlConflicts(recmEXC_DOCUMENT), 0, oldest));
    // pc1 and pc2 share the oldest time, and the folder's order decides for pc1.
    EXPECT_EQ(oldest.ListedName, QStringLiteral("EXPpc1.req"));

    // Within its life the listing is not read again; a forced refresh reads it.
    const int listings = buffer->GetListings();
    WriteFile(folder + QStringLiteral("import.lck"), "x");
    QString lock;
    // The new lock is on disk but not in the kept listing, so it is not seen yet.
    EXPECT_FALSE(buffer->FindConflictingLock(recmEXC_DOCUMENT, KesExCtrlConflicts(recmEXC_DOCUMENT), 0, lock));
    EXPECT_EQ(buffer->GetListings(), listings);
    // 3.5 seconds as a part of a day, enough for the listing to expire.
    now += 3.5 / 86400.0;
    EXPECT_TRUE(buffer->FindConflictingLock(recmEXC_DOCUMENT, KesExCtrlConflicts(recmEXC_DOCUMENT), 0, lock));
    EXPECT_EQ(lock, QStringLiteral("import.lck"));
    EXPECT_EQ(buffer->GetListings(), listings + 1);

    // Without its folder every query fails safe.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // Still answered from the listing just read, as the clock has not moved since; only the step
    // below makes the missing folder show.
    ASSERT_TRUE(buffer->Refresh(false, 0));
    now += 3.5 / 86400.0;
    // An unreadable folder reports a conflict with an empty name, so nobody takes a lock on the
    // strength of a failed listing.
    EXPECT_TRUE(buffer->FindConflictingLock(recmAST_MEMO, KesExCtrlConflicts(recmAST_MEMO), 0, lock));
    EXPECT_TRUE(lock.isEmpty());
    EXPECT_FALSE(C()->CanLock(recmAST_MEMO, 0));
}

TEST_F(ExclusionControlTest, HolderTableBuildsTheOtherHostsAndTheLockHolderFile)
{
    const QString folder = ExCtrl();
    // The names carry a tab and line breaks on purpose; the second one would forge a whole line of
    // its own if written as it is.
    C()->SetHolder(recmEXC_DOCUMENT, 0, folder + QStringLiteral("document.lck"), QStringLiteral("PC-1"),
                   QStringLiteral("host\tone"), QStringLiteral("anna\r\nB\t0\tfake"));
    C()->SetHolder(recmAST_MEMO, 1, folder + QStringLiteral("MEMPC-1.req"), QStringLiteral("pc-1"),
                   QStringLiteral("hostone"), QStringLiteral("anna"));
    C()->SetHolder(recmCHK_SYNC, 0, folder + QStringLiteral("SYNPC-2.lck"), QStringLiteral("PC-2"),
                   QStringLiteral("two"), QStringLiteral("bert"));
    TLxFovExCtrlOtherHostCollection* hosts = C()->GetOtherHosts();
    // Three holders make two hosts, because "PC-1" and "pc-1" are the same PC; its two files are
    // gathered in one entry.
    ASSERT_EQ(hosts->Count(), 2);
    EXPECT_EQ(hosts->Item(0).Files, (QStringList{folder + QStringLiteral("document.lck"), folder + QStringLiteral("MEMPC-1.req")}));
    // Tabs and line breaks are dropped from the names, so "anna\r\nB\t0\tfake" becomes
    // "annaB0fake". The first field is the method in hex, the second the number given to
    // SetHolder.
    const QString file = M()->GetTempFolder() + QStringLiteral("otherlck.txt");
    // Names from other PCs cannot add fields or lines.
    EXPECT_EQ(Text(file), QStringLiteral("1\t0\thostone\tannaB0fake\r\nA\t1\thostone\tanna\r\nB\t0\ttwo\tbert"));

    QString host, user;
    bool found = false;
    EXPECT_TRUE(KesReadOtherLockHolder(recmAST_MEMO, host, user, found));
    EXPECT_TRUE(found);
    EXPECT_EQ(host + u'/' + user, QStringLiteral("hostone/anna"));
    // The same values again are no change, so a display need not be redrawn.
    EXPECT_FALSE(KesReadOtherLockHolder(recmAST_MEMO, host, user, found));
    // No line for this method clears the three values, which is one change; the next call finds
    // nothing new.
    EXPECT_TRUE(KesReadOtherLockHolder(recmEXC_FUZZY, host, user, found));
    EXPECT_FALSE(found);
    EXPECT_TRUE(host.isEmpty());
    EXPECT_FALSE(KesReadOtherLockHolder(recmEXC_FUZZY, host, user, found));

    // Empty names clear an entry. PC-1 has two, and with both gone the hosts drop from 2 to 1.
    C()->SetHolder(recmEXC_DOCUMENT, 0, QString(), QString(), QString(), QString());
    C()->SetHolder(recmAST_MEMO, 1, QString(), QString(), QString(), QString());
    EXPECT_EQ(hosts->Count(), 1);
    C()->SetHolder(recmCHK_SYNC, 0, QString(), QString(), QString(), QString());
    EXPECT_EQ(hosts->Count(), 0);
    // The last holder takes the file with it.
    EXPECT_FALSE(QFile::exists(file));
    // Set by hand so that the missing file counts as a change; host and user are empty already.
    found = true;
    EXPECT_TRUE(KesReadOtherLockHolder(recmAST_MEMO, host, user, found));
    EXPECT_FALSE(found);
}

TEST_F(ExclusionControlTest, HeartbeatCountsOnAndRefusesForeignPaths)
{
    // One below the greatest signed 32-bit value: the first write reaches 0x7FFFFFFF, and the
    // second starts again at 1, leaving out 0 and negative values.
    C()->SetConnectCounter(0x7FFFFFFE);
    ASSERT_TRUE(C()->WriteConnectCounter(0));
    std::uint32_t counter = 0;
    // An empty GUID reads this PC's own counter.
    ASSERT_TRUE(C()->ReadConnectCounter(QString(), counter, 0));
    EXPECT_EQ(counter, 0x7FFFFFFFu);
    ASSERT_TRUE(C()->WriteConnectCounter(0));
    ASSERT_TRUE(C()->ReadConnectCounter(M()->GetPCId(), counter, 0));
    EXPECT_EQ(counter, 1u);
    // The counter, then the computer and user that write it.
    EXPECT_EQ(Text(M()->GetSharedConnectFolder(QString(), 0) + M()->GetPCId() + QStringLiteral(".icf")),
              QStringLiteral("1\r\n") + TLxFovIOManager::GetHostName() + QStringLiteral("\r\n")
                  + TLxFovIOManager::GetUserName());

    // A well-formed counter, so its content is no reason for a refusal. The literal is split
    // because \xBF5 would be read as one hex escape.
    WriteFile(M()->GetSharedExCtrlFolder(QString(), 0) + QStringLiteral("x.icf"), "\xEF\xBB\xBF" "5");
    // A GUID becomes part of a file name, so path separators, parent folders and control
    // characters are refused before a file is opened.
    for (const QString& guid : {QStringLiteral("../x"), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("a\tb")})
        EXPECT_FALSE(C()->ReadConnectCounter(guid, counter, 0)) << guid.toStdString();

    C()->DeleteConnectFiles(0);
    EXPECT_FALSE(C()->ReadConnectCounter(QString(), counter, 0));
    EXPECT_FALSE(C()->ReadConnectCounter(M()->GetPCId(), counter, 0));
}

TEST_F(ExclusionControlTest, SyncHostFollowsTheShareWithoutRegardToCase)
{
    ASSERT_TRUE(C()->WriteSyncHost(0));
    EXPECT_TRUE(C()->IsSyncHostCurrent(0));
    // The file holds the shared database folder; in upper case it still names the same share.
    WriteFile(C()->GetSyncHostFileName(), "\xEF\xBB\xBF" + M()->GetSharedDatabaseFolder(QString(), 0).toUpper().toUtf8());
    EXPECT_TRUE(C()->IsSyncHostCurrent(0));
    // Data kinds that are not shared are never outdated.
    M()->GetParam(0)->Database = 1 << frdkMEMO;
    C()->DeleteSyncHost();
    // With the sync host gone, shared data count as outdated, and memo is the only kind shared
    // here, so just its bit is set.
    EXPECT_EQ(C()->GetOutdatedMethods(0), TLxReferExCtrlMethods(1 << recmAST_MEMO));
    EXPECT_TRUE(C()->SetCanShare(true, 0));
    EXPECT_TRUE(M()->IsCanShareMarkerPresent(0));
    // The result is the new state and not success: false here goes with the marker being removed.
    EXPECT_FALSE(C()->SetCanShare(false, 0));
    EXPECT_FALSE(QFile::exists(M()->GetCanShareFileName()));
    M()->GetParam(0)->Share = false;
    // Without sharing nothing is written, so the file deleted above stays missing.
    EXPECT_FALSE(C()->WriteSyncHost(0));
    EXPECT_FALSE(QFile::exists(C()->GetSyncHostFileName()));
}

TEST_F(ExclusionControlTest, ReleaseAllNeedsTheServiceAndDropsEverything)
{
    // The request comes before the lock, in the order a PC takes one: place it, ask whether it may
    // lock, then lock.
    ASSERT_TRUE(C()->PlaceRequest(recmAST_MEMO, 0));
    ASSERT_TRUE(C()->CanLock(recmAST_MEMO, 0));
    ASSERT_TRUE(C()->TakeLock(recmAST_MEMO, 0));
    ASSERT_TRUE(C()->WriteConnectCounter(0));
    // Outside service mode the call changes nothing, even with its last argument true.
    C()->ReleaseAll(0, 0, true);
    bool exists = false;
    EXPECT_TRUE(C()->IsLockedBySelf(recmAST_MEMO, exists, 0));
    C()->SetServiceMode(true);
    // Moving to an environment at the same place keeps everything.
    C()->ReleaseAll(0, 0, false);
    EXPECT_TRUE(C()->ExistsOwnRequest(recmAST_MEMO, 0));
    // The last argument forces the release although the place is the same; lock, request and
    // heartbeat all go.
    C()->ReleaseAll(0, 0, true);
    EXPECT_FALSE(C()->IsLockedBySelf(recmAST_MEMO, exists, 0));
    // Tells a lock file that is gone from one that another PC holds.
    EXPECT_FALSE(exists);
    EXPECT_FALSE(C()->ExistsOwnRequest(recmAST_MEMO, 0));
    std::uint32_t counter = 0;
    EXPECT_FALSE(C()->ReadConnectCounter(QString(), counter, 0));
    C()->SetServiceMode(false);
}

} // namespace
