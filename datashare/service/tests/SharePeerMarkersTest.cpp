// What another PC leaves in the share's control folder, with the real services: a data
// root copied to a second computer (so two computers with one PC id), and entries under a
// marker's name that are no marker.

#include "IOManagerTest.h"
#include "MultiPCFixture.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "kesLxFolReferFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class SharePeerMarkersTest : public MultiPCFixture {
protected:
    // A PC of this test's own, its driver started: its root below the test's scratch.
    std::unique_ptr<PC> MakePC(const QString& Name, const QStringList& Extra = {})
    {
        auto pc = std::make_unique<PC>();
        pc->name = Name;
        QDir().mkpath(Root(Name));
        pc->env = PCEnvironment(Root(Name), Name) + Extra;
        EXPECT_TRUE(pc->driver.Start(TestProcess::ProgramPath(QStringLiteral("dsdriver")), {}, pc->env));
        EXPECT_FALSE(pc->driver.WaitForLine(QStringLiteral("READY")).isEmpty());
        return pc;
    }
    QString Root(const QString& Name) const { return ScratchFolder() + u'/' + Name; }
    static void StartService(PC& Pc)
    {
        EXPECT_TRUE(Pc.service.Start(TestProcess::ProgramPath(QStringLiteral("lxdatsrv")), {}, Pc.env));
        EXPECT_TRUE(WaitAnswer(Pc, QStringLiteral("BUSY 0"), [](int a) { return a > 0; }))
            << qPrintable(Pc.name) << "'s service answers";
    }
    static QString Log(PC& Pc)
    {
        const QString folder = Ask(Pc, QStringLiteral("FOLDER logs")).mid(7);
        return QString::fromUtf8(ReadFile(folder + QStringLiteral("lxdatsrv.log")));
    }
    QString Share() const { return shares_.first(); }
    QString ExCtrl() const { return Share() + QStringLiteral("Folvane Database/exctrl/"); }
};

void CopyTree(const QString& From, const QString& To)
{
    QDirIterator it(From, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = To + path.mid(From.size());
        if (it.fileInfo().isDir()) {
            QDir().mkpath(target);
        } else if (!QFile::copy(path, target)) {
            EXPECT_FALSE(QFileInfo::exists(path)) << "only what went meanwhile is left out: " << qPrintable(path);
        }
    }
}

const int kBookmark = recmAST_BOOKMARK;

// PC B runs on a copy of A's data root, A's PC id with it. While A's service uses the id,
// B takes no lock of A's for its own and writes no marker; it tells its user (tray line,
// balloon, box) and its log. Once A has left the share, B shares under the id.
TEST_F(SharePeerMarkersTest, ACopiedDataRootDoesNotShareWhileItsComputerUsesTheId)
{
    auto a = MakePC(QStringLiteral("PCA"));
    ASSERT_EQ(Ask(*a, QStringLiteral("SETUP\t") + Share()), QStringLiteral("SETUP 1"));
    CopyTree(Root(a->name), Root(QStringLiteral("PCB")));
    const QString boxes = ScratchFolder() + QStringLiteral("/boxes.log");
    auto b = MakePC(QStringLiteral("PCB"), {QStringLiteral("FOLVANE_MSGBOX_LOG=") + boxes});
    const QString texts = ScratchFolder() + QStringLiteral("/texts.txt");
    WriteFile(texts, "READDLG.DATSHA.DISP.PCIDUSED=tip-id-used-by %h %u\r\n"
                     "READDLG.DATSHA.BAL.PCIDUSED=balloon-id-used\r\n"
                     "READDLG.DATSHA.PCIDUSED=%h (%u) uses this PC's id on %s.");
    ASSERT_EQ(Ask(*b, QStringLiteral("TEXTS\t") + texts), QStringLiteral("TEXTS 1"));
    StartService(*a);
    // The viewer keeps A's service until A leaves.
    ASSERT_EQ(Ask(*a, QStringLiteral("VIEWER")), QStringLiteral("VIEWER 1"));
    const QString connect = ExCtrl() + QStringLiteral("connect/");
    ASSERT_TRUE(WaitUntil([&] {
        const QStringList beats = QDir(connect).entryList({QStringLiteral("*.icf")}, QDir::Files);
        return beats.size() == 1 && ReadFile(connect + beats.first()).contains("PCA");
    })) << "A's heartbeat";
    ASSERT_EQ(Answer(*a, QStringLiteral("LOCK %1").arg(kBookmark)), 1);
    ASSERT_TRUE(WaitAnswer(*a, QStringLiteral("STATUS %1").arg(kBookmark), [](int s) { return s == 40; }));
    const QString lock = ExCtrl() + QStringLiteral("bookmark.lck");
    const QByteArray aLock = ReadFile(lock);
    ASSERT_TRUE(aLock.contains("host=\"PCA\""));

    StartService(*b);
    ASSERT_TRUE(WaitUntil([&] { return Log(*b).contains(QStringLiteral("is in use by the computer PCA (user userPCA)")); }))
        << "B says why it does not share";
    ASSERT_TRUE(WaitUntil([&] { return Log(*b).contains(QStringLiteral("tip-id-used-by PCA userPCA")); }))
        << "B's tray names the computer that uses its id";
    EXPECT_EQ(Log(*b).count(QStringLiteral("BallonMsg=balloon-id-used")), 1);
    ASSERT_TRUE(WaitUntil([&] {
        return QString::fromUtf8(ReadFile(boxes)).contains(QStringLiteral("PCA (userPCA) uses this PC's id on ") + Share());
    })) << "B's user is told in a box: " << ReadFile(boxes).toStdString();
    ASSERT_EQ(Answer(*b, QStringLiteral("LOCK %1").arg(kBookmark)), 1);
    // The first look of B's worker at the request decides.
    const QString looked = QStringLiteral("QueryActions[recmAST_BOOKMARK]");
    const QString taken = QStringLiteral("\") - Locked.");
    ASSERT_TRUE(WaitUntil([&] {
        const QString log = Log(*b);
        return log.contains(looked + QStringLiteral("(\"\") - Cannot Requested.")) || log.contains(taken);
    }));
    EXPECT_FALSE(Log(*b).contains(taken)) << "B took A's lock for its own";
    EXPECT_NE(Answer(*b, QStringLiteral("STATUS %1").arg(kBookmark)), 40);
    EXPECT_EQ(ReadFile(lock), aLock) << "A's lock stays A's";
    EXPECT_EQ(Answer(*a, QStringLiteral("STATUS %1").arg(kBookmark)), 40);

    // A lets go and leaves the share: its service ends with its viewer.
    ASSERT_EQ(Answer(*a, QStringLiteral("UNLOCK %1 0").arg(kBookmark)), 1);
    ASSERT_TRUE(WaitAnswer(*a, QStringLiteral("STATUS %1").arg(kBookmark), [](int s) { return s == 20; }));
    a->driver.Kill();
    ASSERT_TRUE(a->service.WaitForExit(kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return Log(*b).contains(QStringLiteral("is this PC's own on the shared folder again")); }))
        << "B takes the id back once A has left";
    EXPECT_TRUE(WaitUntil([&] { return Log(*b).contains(QStringLiteral("PCIdTaken - End")); })) << "B's tray no longer says so";
    EXPECT_EQ(Log(*b).count(QStringLiteral("BallonMsg=balloon-id-used")), 1) << "told once";
    // What B asked while it stayed out may have ended meanwhile: it asks again.
    ASSERT_EQ(Answer(*b, QStringLiteral("LOCK %1").arg(kBookmark)), 1);
    EXPECT_TRUE(WaitAnswer(*b, QStringLiteral("STATUS %1").arg(kBookmark), [](int s) { return s == 40; }));
    EXPECT_TRUE(ReadFile(lock).contains("host=\"PCB\""));
}

// An entry under the name of a kind's lock that is no marker (a pipe, a link to a device)
// keeps that kind's lock from every PC until the user cuts it off, as the markers of a
// silent host; after the cut-off the lock is granted.
TEST_F(SharePeerMarkersTest, AnEntryThatIsNoMarkerIsCutOffAndTheLockGoesOn)
{
    auto a = MakePC(QStringLiteral("PCA"));
    ASSERT_EQ(Ask(*a, QStringLiteral("SETUP\t") + Share()), QStringLiteral("SETUP 1"));
    StartService(*a);
    struct Case {
        const char* what;
        const char* linkedTo; // a pipe when none
    };
    for (const Case& c : {Case{"a pipe as the lock", nullptr}, Case{"the lock linked to a device", "/dev/null"},
                          Case{"the lock linked to a device without end", "/dev/zero"}}) {
        SCOPED_TRACE(c.what);
        const QByteArray lock = QFile::encodeName(ExCtrl() + QStringLiteral("bookmark.lck"));
        ASSERT_EQ(c.linkedTo ? ::symlink(c.linkedTo, lock.constData()) : ::mkfifo(lock.constData(), 0600), 0);
        ASSERT_EQ(Answer(*a, QStringLiteral("LOCK %1").arg(kBookmark)), 1);
        ASSERT_TRUE(WaitAnswer(*a, QStringLiteral("STATUS %1").arg(kBookmark), [](int s) { return s == 30; }))
            << "the request waits";
        // The wait dialog's question, then the user's cut-off.
        EXPECT_TRUE(WaitAnswer(*a, QStringLiteral("CUT 0"), [](int r) { return r == 1; }));
        EXPECT_EQ(Ask(*a, QStringLiteral("CUT 1")), QStringLiteral("CUT 1 1"));
        EXPECT_TRUE(WaitAnswer(*a, QStringLiteral("STATUS %1").arg(kBookmark), [](int s) { return s == 40; }));
        EXPECT_TRUE(ReadFile(QFile::decodeName(lock)).contains("host=\"PCA\"")) << "A's own lock in its place";
        ASSERT_EQ(Answer(*a, QStringLiteral("UNLOCK %1 0").arg(kBookmark)), 1);
        ASSERT_TRUE(WaitAnswer(*a, QStringLiteral("STATUS %1").arg(kBookmark), [](int s) { return s == 20; }));
    }
    EXPECT_TRUE(Log(*a).contains(QStringLiteral("which is no marker")));
}

} // namespace
