/*
 * Checks how one PC keeps a local mirror of a shared folder's data up to date, using a scratch
 * share. The fixture sets up the PC and share; a test then usually brings all markers up to date
 * with MarkSynced, changes files with Put and plays the other PC with Announce. After that, either
 * the check manager judges the state or the sync action manager copies, and the files plus the
 * mask of outdated methods show the result. Markers, not file contents, make a kind outdated, so
 * changed data need an Announce before a sync takes them up. The markup comparison and listing
 * functions are also tested on their own, without the share.
 */
#include "LxDSCheckSyncDataManager.h"
#include "LxDSSyncActionManager.h"
#include "LxDataShareCustomTaskRequestManager.h"
#include "kesLxDSMarkupCompare.h"
#include "kesLxDSTreeBase.h"

#include "kesLxBase.h"
#include "kesLxFolOwnerFile.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "OstFileStream.h"

#include "WinMessages.h"
#include "WinTime.h"
#include "WinWindows.h"

#include "DataShareTest.h"
#include "IndexFixture.h"
#include "ShareSetup.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <memory>

namespace {

// Turns a method number into its place in the masks of outdated and synced methods: method 3 gives
// 8. Only 0 to 15 fit, as the cast drops higher bits.
constexpr std::uint16_t Bit(int method) { return std::uint16_t(1u << method); }

// The tests derive variants by replacing ver="1", the CRLF line ends, alpha, beta and the second
// word element. Changing any of these here makes a replacement do nothing and the case lose its
// point.
const QByteArray kFuzzy = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<fuzzy ver=\"1\">\r\n<word id=\"1\">alpha</word>\r\n"
                          "<word id=\"2\">beta</word>\r\n</fuzzy>\r\n";

// Starts with a UTF-8 byte order mark, so comparing the mirrored bytes also shows that the copy
// keeps it.
const QByteArray kBookmarks = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bookmark fid=\"b1\">\r\n"
                              "<item iid=\"B1\" name=\"Start\"/>\r\n</bookmark>\r\n";
// Needs an item element: the cut-file test shortens this text just behind the start of its first
// item.
const QByteArray kChecks = "<checklist fid=\"c1\"><item iid=\"C1\" name=\"Check\"/></checklist>";
const QByteArray kMemos = "<memo fid=\"m1\"/>\r\n";

// Gives each test a PC attached to a fresh share, with an owner file that lets others share.
// Google Test builds a new fixture per test, so the clock shift and the managers start anew.
class SyncDataTest : public DataShareTest {
protected:
    void TearDown() override
    {
        // These settings outlive the fixture, and the cut-file test changes them; without the
        // reset, later tests would run with its values.
        KesTreeReadTimes() = TKesTreeReadTimes();
        ownedManager.reset();
        DataShareTest::TearDown();
    }
    void SetUp() override
    {
        DataShareTest::SetUp();
        share = ScratchFolder() + QStringLiteral("/share/");
        QDir().mkpath(share);
        // A fatal failure here ends SetUp and keeps the test body from running. Success also
        // proves that the IO manager exists, so the pointers below can be fetched without a null
        // check.
        ASSERT_TRUE(SetUpSharePC(share));
        io = KesGetIOManager();
        control = io->GetExclusionControl();
        staging = io->GetSyncDataFolder(QString(), 0);
    }
    // This PC has taken every marker of the share.
    void MarkSynced()
    {
        // The markers must exist before they can be taken, and the host record tells later syncs
        // that this mirror belongs to this share; without it a sync starts the mirror afresh. The
        // last line proves the starting point: no method outdated.
        ASSERT_TRUE(control->EnsureUpdateMarkers(true, 0));
        ASSERT_TRUE(control->SyncAllUpdateMarkers(0));
        ASSERT_TRUE(control->WriteSyncHost(0));
        ASSERT_EQ(control->GetOutdatedMethods(0), 0);
    }
    // Writes data only. To the sync the file stays unnoticed until Announce renews the marker of
    // its kind.
    void Put(const QString& file, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(file).path());
        WriteFile(file, bytes);
    }
    // Another PC changed the method's data: a new update marker in the share.
    bool Announce(int method)
    {
        // Markers tell their time in seconds: this one is written later than the last.
        shift += 2;
        // The time counts in days, so seconds are divided by 86400. The shift grows with each
        // call, 2, 4, 6 seconds ahead, so two announcements within one real second still differ.
        // The lambda holds its own copy of the shift.
        control->Clock = [seconds = shift] { return win::Now() + seconds / 86400.0; };
        QString marker;
        control->GetMarkerFileName(fecmkUPDATE, method, marker, 0);
        const bool written = control->WriteMarker(marker, QStringLiteral("fovupd"), QString(), false);
        // The shifted clock serves this one marker only; left in place, whatever the control
        // writes next would be dated ahead too.
        control->Clock = nullptr;
        return written;
    }
    // Runs a new check each time. This is not a pure query: when the fuzzy lists match, it takes
    // their marker. EXPECT is used because ASSERT cannot return from a function with a result.
    TLxDSCheckSyncResult Check(bool* extendedOnly = nullptr)
    {
        TLxDSCheckSyncDataManager check(&manager, nullptr, 0);
        EXPECT_TRUE(check.Execute());
        if (extendedOnly)
            *extendedOnly = check.ExtendedOnly;
        return check.Result;
    }
    // Share and mirror paths both go through this, so the tests need not spell out the folder
    // layout for a manual's files.
    static QString Sub(const QString& name) { return TLxFovIOManager::GetManualSubPath(name); }

    int shift = 0;
    QString share;
    // Root of the local mirror. Names are appended to it directly, so it has to end with a
    // separator.
    QString staging;
    TLxFovIOManager* io = nullptr;
    // Belongs to the IO manager and is not released here.
    TLxFovExclusionControl* control = nullptr;
    // The manager's network monitor runs a thread on the IO manager, which the base class's
    // tear-down ends: the manager goes first.
    std::unique_ptr<TLxDataShareCustomTaskRequestManager> ownedManager = std::make_unique<TLxDataShareCustomTaskRequestManager>();
    // Must stay declared after ownedManager, since members are initialised in order of
    // declaration. It dangles once TearDown has reset the owner.
    TLxDataShareCustomTaskRequestManager& manager = *ownedManager;
};

TEST_F(SyncDataTest, TheCheckTellsWhetherTheMirrorIsBehindTheShare)
{
    MarkSynced();
    // Starts as true so that the first EXPECT_FALSE fails if the check leaves it untouched.
    bool extendedOnly = true;
    EXPECT_EQ(Check(&extendedOnly), dscsrALLMATCH);
    EXPECT_FALSE(extendedOnly);

    // An outdated extended marker alone still counts as a match and is reported only through the
    // flag.
    ASSERT_TRUE(Announce(recmAST_EXTENDED));
    EXPECT_EQ(Check(&extendedOnly), dscsrALLMATCH);
    EXPECT_TRUE(extendedOnly);

    // The extended marker is still outstanding, but with a second kind outdated the flag drops and
    // a sync is required.
    ASSERT_TRUE(Announce(recmAST_BOOKMARK));
    EXPECT_EQ(Check(&extendedOnly), dscsrSYNCREQUIRED);
    EXPECT_FALSE(extendedOnly);

    // The fuzzy lists say the same (other attributes of the top element, other line
    // breaks): the fuzzy marker is taken without a copy.
    MarkSynced();
    Put(staging + QStringLiteral("fuzzy/0409.xml"), kFuzzy);
    // The inner QByteArray is a copy, because replace changes the object it is called on.
    Put(io->GetSharedFuzzyFolder(QString(), 0) + QStringLiteral("0409.xml"),
        QByteArray(kFuzzy).replace("ver=\"1\"", "ver=\"2\"").replace("\r\n", "\n"));
    ASSERT_TRUE(Announce(recmEXC_FUZZY));
    EXPECT_EQ(Check(), dscsrALLMATCH);
    EXPECT_EQ(control->GetOutdatedMethods(0), 0);
    // A word that differs does not.
    Put(io->GetSharedFuzzyFolder(QString(), 0) + QStringLiteral("0409.xml"), QByteArray(kFuzzy).replace("beta", "gamma"));
    // The previous check took the fuzzy marker, so the changed word needs a new announcement to be
    // looked at.
    ASSERT_TRUE(Announce(recmEXC_FUZZY));
    EXPECT_EQ(Check(), dscsrSYNCREQUIRED);

    // A share not (yet) open to others, and one without an owner file.
    TLxFolOwnerFile owner(io);
    // Loaded first so that saving changes only CanShared and keeps the rest of the owner file. The
    // last check asked for a sync; now the owner file decides the result instead.
    owner.LoadFromFile(io->GetSharedOwnerFileName(QString(), 0), 0);
    owner.CanShared = false;
    ASSERT_TRUE(owner.SaveToFile(io->GetSharedOwnerFileName(QString(), 0), false, 0));
    EXPECT_EQ(Check(), dscsrCANNOTSHARED);
    ASSERT_TRUE(QFile::remove(io->GetSharedOwnerFileName(QString(), 0)));
    EXPECT_EQ(Check(), dscsrERRORACCESS);

    io->GetParam(0)->Share = false;
    // Not run through Check, which expects Execute to succeed: with sharing off, the action itself
    // must fail.
    TLxDSCheckSyncDataManager local(&manager, nullptr, 0);
    EXPECT_FALSE(local.Execute());
}

TEST_F(SyncDataTest, MarkupFilesCompareByTheirNodesNotTheirBytes)
{
    const QString a = ScratchFolder() + QStringLiteral("/a.xml");
    const QString b = ScratchFolder() + QStringLiteral("/b.xml");
    const QString missing = ScratchFolder() + QStringLiteral("/none.xml");
    // A top element without nodes, which has to compare equal to a file that does not exist.
    const QByteArray empty = "<?xml version=\"1.0\"?>\r\n<fuzzy ver=\"1\">\r\n</fuzzy>\r\n";
    struct Case {
        QByteArray first;
        QByteArray second;
        // When set, the top element's attributes count as well: ver 1 against ver 3 is the same
        // without it and different with it.
        bool compareText;
        bool same;
    };
    const QByteArray otherTop = QByteArray(kFuzzy).replace("ver=\"1\"", "ver=\"3\"");
    // Line breaks, the top element's attributes and the letter case of a word (alpha against
    // ALPHA) make no difference; a changed id or a dropped word does. An empty second text stands
    // for a file that is not there.
    for (const Case& c : {Case{kFuzzy, QByteArray(kFuzzy).replace("\r\n", ""), false, true},
             Case{kFuzzy, otherTop, false, true}, Case{kFuzzy, otherTop, true, false},
             Case{kFuzzy, QByteArray(kFuzzy).replace("ALPHA", "alpha").replace("alpha", "ALPHA"), false, true},
             Case{kFuzzy, QByteArray(kFuzzy).replace("id=\"2\"", "id=\"7\""), false, false},
             Case{kFuzzy, QByteArray(kFuzzy).replace("<word id=\"2\">beta</word>", ""), false, false},
             Case{empty, QByteArray(), false, true}, Case{kFuzzy, QByteArray(), false, false}}) {
        SCOPED_TRACE(c.second.constData());
        WriteFile(a, c.first);
        QFile::remove(b);
        if (!c.second.isEmpty())
            WriteFile(b, c.second);
        // Preset to the wrong answer, so a comparison that never writes its result fails the case.
        bool same = !c.same;
        ASSERT_TRUE(KesCompareMarkupFiles(a, c.second.isEmpty() ? missing : b, c.compareText, 0, same));
        EXPECT_EQ(same, c.same);
    }
    bool same = false;
    ASSERT_TRUE(KesCompareMarkupFiles(missing, missing + QStringLiteral("2"), false, 0, same));
    EXPECT_TRUE(same);

    // The list comes in already filled: a.xml matches A.XML regardless of case and is not added
    // again, while b.xml is. The folder named sub.xml and the .txt file must be left out.
    QStringList names{QStringLiteral("A.XML")};
    int count = 0;
    QDir().mkpath(ScratchFolder() + QStringLiteral("/list/sub.xml"));
    WriteFile(ScratchFolder() + QStringLiteral("/list/a.xml"), "x");
    WriteFile(ScratchFolder() + QStringLiteral("/list/b.xml"), "x");
    WriteFile(ScratchFolder() + QStringLiteral("/list/c.txt"), "x");
    ASSERT_TRUE(KesListMarkupFiles(ScratchFolder() + QStringLiteral("/list/"), names, count, 0));
    EXPECT_EQ(names, (QStringList{QStringLiteral("A.XML"), QStringLiteral("b.xml")}));
    EXPECT_EQ(count, 2);
    // A folder that does not exist is no error.
    EXPECT_TRUE(KesListMarkupFiles(ScratchFolder() + QStringLiteral("/nothing/"), names, count, 0));
}

// The share holds three manuals: K1 with its find database, K2 with only its content and
// topic databases, K3 with nothing but what this PC staged before.
TEST_F(SyncDataTest, ASyncMirrorsTheShareAndAsksForTheMissingFindDatabases)
{
    // The first three rows give the keys K1 to K3 below; the fourth gets no files anywhere.
    MakeIndex(io->GetIndexDatabaseFileName(true, 0), {{"ALPHA1", "A", 4, "One"}, {"BETA22", "B", 4, "Two"},
                                                         {"GAMMA3", "C", 4, "Three"}, {"GONE44", "D", 0, "Deleted"}});
    const QString k1 = KesBuildManualKey(QStringLiteral("ALPHA1"), QStringLiteral("A"));
    const QString k2 = KesBuildManualKey(QStringLiteral("BETA22"), QStringLiteral("B"));
    const QString k3 = KesBuildManualKey(QStringLiteral("GAMMA3"), QStringLiteral("C"));
    const QString sharedFinds = io->GetSharedFindsFolder(QString(), 0);
    const QString sharedManuals = io->GetSharedManualsFolder(QString(), 0);
    Put(sharedFinds + Sub(k1 + QStringLiteral("-FX2.osql")), "find 1");
    Put(io->GetSharedDevicesFolder(QString(), 0) + Sub(k1 + QStringLiteral(".fdev")), "dev 1");
    Put(sharedManuals + Sub(k2 + QStringLiteral("-F.osql")), "content 2");
    Put(sharedManuals + Sub(k2 + QStringLiteral("-T.osql")), "topics 2");
    Put(staging + QStringLiteral("finds/") + Sub(k3 + QStringLiteral("-FX2.osql")), "staged 3");
    const QString common = io->GetSharedCommonFolder(QString(), 0);
    Put(common + QStringLiteral("bookmark/bookmark.xml"), kBookmarks);
    Put(common + QStringLiteral("chklist/chklist.xml"), kChecks);
    Put(common + QStringLiteral("fuzzy/0409.xml"), kFuzzy);
    Put(common + QStringLiteral("memo/memo.xml"), kMemos);
    Put(common + QStringLiteral("memo/m1.dat"), "memo 1");
    // A leftover in the task data folder, which the sync has to clear away.
    Put(io->GetTaskDataFolder() + QStringLiteral("related/left.xml"), "left over");

    // A viewer's window: what it is told to reload.
    QStringList told;
    win::WindowParams params;
    params.className = QStringLiteral("SyncViewer");
    // Writes to told by reference, so the window must be destroyed before told goes out of scope.
    // Messages other than these three get the default handling.
    params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == KesMsgLxReaderShowWindow())
            told << QStringLiteral("show %1").arg(m.wParam);
        else if (m.msg == KesMsgLxDbConvResMessage())
            told << QStringLiteral("reload %1").arg(m.wParam);
        else if (m.msg == KesMsgLxReaderAimaiUpdate())
            told << QStringLiteral("fuzzy");
        return win::DefWindowProc(m);
    };
    const win::HWND viewer = win::CreateWindow(params);
    ASSERT_NE(viewer, 0u);

    // A PC that never synchronised with this share starts its mirror afresh.
    ASSERT_FALSE(control->IsSyncHostCurrent(0));
    {
        TLxDSSyncActionManager sync(&manager, false, nullptr, 0);
        // Set before Execute so that the test does not sit through the pause for notices.
        sync.NotifyPauseMs = 0;
        ASSERT_TRUE(sync.Execute());
        EXPECT_TRUE(sync.Full);
        // The extended method is not among the synced ones; the mask holds the five data kinds
        // that SetUpSharePC shares.
        EXPECT_EQ(sync.SyncedMethods,
            Bit(recmEXC_DOCUMENT) | Bit(recmEXC_FUZZY) | Bit(recmAST_CHECKLIST) | Bit(recmAST_BOOKMARK)
                | Bit(recmAST_MEMO));
    }
    EXPECT_EQ(ReadFile(staging + QStringLiteral("finds/") + Sub(k1 + QStringLiteral("-FX2.osql"))), "find 1");
    EXPECT_EQ(ReadFile(staging + QStringLiteral("devices/") + Sub(k1 + QStringLiteral(".fdev"))), "dev 1");
    EXPECT_TRUE(QFileInfo::exists(staging + QStringLiteral("folindex.osql")));
    EXPECT_EQ(ReadFile(staging + QStringLiteral("bookmark/bookmark.xml")), kBookmarks);
    EXPECT_EQ(ReadFile(staging + QStringLiteral("chklist/chklist.xml")), kChecks);
    EXPECT_EQ(ReadFile(staging + QStringLiteral("memo/memo.xml")), kMemos);
    EXPECT_EQ(ReadFile(staging + QStringLiteral("fuzzy/0409.xml")), kFuzzy);
    // Memos are mirrored as a whole folder, so the data file beside memo.xml has to arrive too.
    EXPECT_EQ(ReadFile(staging + QStringLiteral("memo/m1.dat")), "memo 1");
    EXPECT_FALSE(QFileInfo::exists(io->GetTaskDataFolder() + QStringLiteral("related/left.xml")));
    // The full start cleared what was staged before.
    EXPECT_FALSE(QFileInfo::exists(staging + QStringLiteral("finds/") + Sub(k3 + QStringLiteral("-FX2.osql"))));
    // K2: its two databases beside one request for the database server.
    const QString request = io->GetRequestUpdateDBFile(k2);
    // Cuts the last four characters, a dot and a three-letter extension, to get the stem that the
    // database copies share with the request.
    const QString base = request.left(request.size() - 4);
    EXPECT_EQ(ReadFile(base + QStringLiteral("-F.osql")), "content 2");
    EXPECT_EQ(ReadFile(base + QStringLiteral("-T.osql")), "topics 2");
    QString lines;
    ASSERT_TRUE(OstReadTextFile(request, lines, ostfeUtf8Bom, 0)) << request.toStdString();
    // The topic database is listed before the content database. Only the first two lines are
    // compared, so what follows them is left open.
    EXPECT_EQ(lines.split(QStringLiteral("\r\n")).mid(0, 2), (QStringList{base + QStringLiteral("-T.osql"), base + QStringLiteral("-F.osql")}));
    // Pumps messages while it waits, since the viewer's window belongs to this thread. The list is
    // sorted afterwards because the order of arrival is not part of the test.
    EXPECT_TRUE(WaitUntil([&] { return told.size() >= 6; }, kWaitMs, WaitPump::Messages));
    told.sort();
    EXPECT_EQ(told, (QStringList{QStringLiteral("fuzzy"), QStringLiteral("reload 20"), QStringLiteral("reload 24"),
                         QStringLiteral("reload 25"), QStringLiteral("reload 26"), QStringLiteral("show 100")}));
    win::DestroyWindow(viewer);
    // Markers taken and the share recorded.
    EXPECT_EQ(control->GetOutdatedMethods(0), 0);
    EXPECT_TRUE(control->IsSyncHostCurrent(0));

    // Later: another PC changed the documents. A staged find database whose manual left
    // the share goes; K3's staged copy without a share copy stays; K2 is asked for once.
    Put(staging + QStringLiteral("finds/") + Sub(k3 + QStringLiteral("-FX2.osql")), "staged 3");
    Put(staging + QStringLiteral("finds/OLDMAN/OLDMAN_X-FX2.osql"), "old");
    Put(sharedFinds + Sub(k1 + QStringLiteral("-FX2.osql")), "find 1 new");
    ASSERT_TRUE(Announce(recmEXC_DOCUMENT));
    {
        TLxDSSyncActionManager sync(&manager, false, nullptr, 0);
        sync.NotifyPauseMs = 0;
        ASSERT_TRUE(sync.Execute());
        // The first sync recorded the share, so this one handles only the outdated kind and does
        // not clear the mirror.
        EXPECT_FALSE(sync.Full);
        EXPECT_EQ(sync.SyncedMethods, Bit(recmEXC_DOCUMENT));
        // K2 was requested by the first sync and is not requested again; K3 has no databases in
        // the share to build from.
        EXPECT_EQ(sync.GetRequestList()->Count(), 0);
    }
    EXPECT_EQ(ReadFile(staging + QStringLiteral("finds/") + Sub(k1 + QStringLiteral("-FX2.osql"))), "find 1 new");
    EXPECT_EQ(ReadFile(staging + QStringLiteral("finds/") + Sub(k3 + QStringLiteral("-FX2.osql"))), "staged 3");
    EXPECT_FALSE(QFileInfo::exists(staging + QStringLiteral("finds/OLDMAN/OLDMAN_X-FX2.osql")));
    EXPECT_EQ(ReadFile(staging + QStringLiteral("bookmark/bookmark.xml")), kBookmarks);
    EXPECT_EQ(control->GetOutdatedMethods(0), 0);

    // Nothing outdated: nothing planned.
    TLxDSSyncActionManager idle(&manager, false, nullptr, 0);
    ASSERT_TRUE(idle.Execute());
    // With no marker outdated, Execute succeeds with an empty file list.
    EXPECT_EQ(idle.GetFileCollection()->GetCount(), 0);
    EXPECT_EQ(idle.SyncedMethods, 0);
}

TEST_F(SyncDataTest, AFailedCopyLeavesTheKindOutdatedForTheNextSync)
{
    // Clears all markers first, so the bookmark bit is the only one that can show up below.
    MarkSynced();
    const QString common = io->GetSharedCommonFolder(QString(), 0);
    Put(common + QStringLiteral("bookmark/bookmark.xml"), kBookmarks);
    // A file where the staged bookmark folder must be.
    QDir(staging + QStringLiteral("bookmark")).removeRecursively();
    WriteFile(staging + QStringLiteral("bookmark"), "x");
    ASSERT_TRUE(Announce(recmAST_BOOKMARK));
    TLxDSSyncActionManager sync(&manager, false, nullptr, 0);
    sync.NotifyPauseMs = 0;
    EXPECT_FALSE(sync.Execute());
    // The marker is taken only when the copy worked, which is what lets a later sync try again.
    EXPECT_EQ(control->GetOutdatedMethods(0), Bit(recmAST_BOOKMARK));
    QFile::remove(staging + QStringLiteral("bookmark"));
    // No new announcement is made: the marker left outdated is enough to bring the copy about.
    TLxDSSyncActionManager again(&manager, false, nullptr, 0);
    again.NotifyPauseMs = 0;
    EXPECT_TRUE(again.Execute());
    EXPECT_EQ(ReadFile(staging + QStringLiteral("bookmark/bookmark.xml")), kBookmarks);
    EXPECT_EQ(control->GetOutdatedMethods(0), 0);
}

TEST_F(SyncDataTest, ACutTreeFileOnTheShareNeverReachesTheMirrorAndItsKindStaysOutdated)
{
    // Has to be set before the syncs read a tree file; TearDown restores the defaults.
    KesTreeReadTimes() = TKesTreeReadTimes{2, 1, 600000};
    MarkSynced();
    const QString common = io->GetSharedCommonFolder(QString(), 0);
    const QString mirrored = staging + QStringLiteral("memo/memo.xml");
    // An older, complete memo file in the mirror, which the refused copy must leave byte for byte
    // as it is.
    const QByteArray before = "<memo fid=\"m0\"><item iid=\"M0\" name=\"Zero\"/></memo>\r\n";
    Put(mirrored, before);
    // Memos mirror their whole folder, check lists their file: both are checked.
    for (const QString& file : QStringList{common + QStringLiteral("memo/memo.xml"), common + QStringLiteral("chklist/chklist.xml")}) {
        const bool memo = file.endsWith(QLatin1String("memo.xml"));
        const QByteArray whole = memo ? QByteArray("<memo fid=\"m2\"><item iid=\"M1\" name=\"One\"/><item iid=\"M2\" name=\"Two\"/></memo>\r\n")
                                      : kChecks;
        const QString local = memo ? mirrored : staging + QStringLiteral("chklist/chklist.xml");
        const QByteArray localBefore = ReadFile(local);
        const int method = memo ? recmAST_MEMO : recmAST_CHECKLIST;
        // Keeps 12 bytes from the start of the first item, so the memo file ends in <item iid="M:
        // inside an attribute value, with the top element never closed.
        Put(file, whole.left(whole.indexOf("<item") + 12));
        ASSERT_TRUE(Announce(method));
        {
            TLxDSSyncActionManager sync(&manager, false, nullptr, 0);
            sync.NotifyPauseMs = 0;
            EXPECT_FALSE(sync.Execute());
        }
        EXPECT_EQ(ReadFile(local), localBefore);
        // Exactly one bit: in the second round the memos are already synced, so only the check
        // lists remain.
        EXPECT_EQ(control->GetOutdatedMethods(0), Bit(method));
        const QByteArray log = ReadFile(io->GetSyncDataLogFileName());
        // The file's path is part of the expected entry, so the check list round cannot pass on
        // the entry left by the memo round.
        const QByteArray refused = QByteArray("[DSFile] Refused Base=\"") + QFile::encodeName(file) + "\" Reason=NotWhole";
        EXPECT_TRUE(log.contains(refused)) << log.constData();

        // Only the data are completed, without a new marker; the kind that stayed outdated makes
        // the next sync fetch them.
        Put(file, whole);
        {
            TLxDSSyncActionManager sync(&manager, false, nullptr, 0);
            sync.NotifyPauseMs = 0;
            EXPECT_TRUE(sync.Execute());
        }
        EXPECT_EQ(ReadFile(local), whole);
        EXPECT_EQ(control->GetOutdatedMethods(0), 0);
    }
}

} // namespace
