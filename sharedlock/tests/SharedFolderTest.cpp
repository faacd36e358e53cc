// Several simulated PCs on one shared folder, each a process of its own with its own
// FOLVANE_ROOT, computer name and PC id.

#include "kesLxFovExclusionControl.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "WinTime.h"

#include "IOManagerTest.h"
#include "TestProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>

#include <memory>

namespace {

// One bit for each method number that has an update marker: 1, 6, 7, 8, 9 and 10 make 0x7C2, the
// form in which OUTDATED answers.
constexpr int kAllUpdateMethods = (1 << 1) | (1 << 6) | (1 << 7) | (1 << 8) | (1 << 9) | (1 << 10);

// Runs each PC as a helper process that takes one command per line and answers with one line. The
// tests drive the PCs through Ask and Yes, and look at or alter the marker files in the shared
// folder directly, behind the helpers' backs.
class SharedFolderTest : public FolvaneIOManagerTest {
protected:
    struct PC {
        QString name;
        QString root;
        QString id;
        std::unique_ptr<TestProcess> process;
    };

    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        // The closing slash matters: the paths below are made by plain appending.
        share = ScratchFolder() + QStringLiteral("/share/");
        QDir().mkpath(share);
    }

    // Starts a helper and waits until it reports its PC id. Without a path it works on the common
    // share. The user name is "user" plus the PC name, which the lock holder and log checks count
    // on. EXPECT is used because ASSERT cannot stand in a function that returns a value.
    PC& Start(const QString& name, const QStringList& extra = {QStringLiteral("listlife=0")},
              const QString& path = QString())
    {
        auto pc = std::make_unique<PC>();
        pc->name = name;
        pc->root = MakeRoot(name);
        pc->process = std::make_unique<TestProcess>();
        EXPECT_TRUE(pc->process->Start(TestProcess::ProgramPath(QStringLiteral("lockpchelper")),
                                       QStringList{path.isEmpty() ? share : path} + extra,
                                       {QStringLiteral("FOLVANE_ROOT=") + pc->root,
                                        QStringLiteral("FOLVANE_COMPUTERNAME=") + name,
                                        QStringLiteral("FOLVANE_USERNAME=user") + name}));
        const QString ready = pc->process->WaitForLine(QStringLiteral("READY "), 30000);
        EXPECT_FALSE(ready.isEmpty()) << name.toStdString();
        pc->id = ready.mid(6);
        pcs.push_back(std::move(pc));
        return *pcs.back();
    }

    // Sends a command and waits for the line that answers it. The method number is part of the
    // awaited prefix, and its closing blank keeps "CAN 1 " from matching an answer to CAN 10.
    // Further words are left out: "ACQUIRE 1 300" waits for "ACQUIRE 1 ".
    static QString Ask(PC& pc, const QString& command, int timeoutMs = 20000)
    {
        const QString word = command.section(u' ', 0, 0);
        const QString method = command.section(u' ', 1, 1);
        pc.process->SendLine(command);
        // The number after these three words is no method, so their answers are awaited by the
        // word alone.
        const bool withMethod = !method.isEmpty() && word != QLatin1String("ADVANCE") && word != QLatin1String("SOAK")
            && word != QLatin1String("ENSURE");
        QString prefix = word + u' ';
        if (withMethod)
            prefix += method + u' ';
        if (word == QLatin1String("ADVANCE") || word == QLatin1String("RELEASEALL"))
            prefix = word;
        // This answer comes under a word other than the command's.
        if (word == QLatin1String("CHECKHOSTS"))
            prefix = QStringLiteral("HOSTS ");
        return pc.process->WaitForLine(prefix, timeoutMs);
    }
    // The answer's last word is 1.
    static bool Yes(PC& pc, const QString& command)
    {
        // A timeout gives an empty answer, which is reported here; otherwise it would pass for a
        // plain No in the tests that expect one.
        const QString answer = Ask(pc, command);
        EXPECT_FALSE(answer.isEmpty()) << pc.name.toStdString() << ": " << command.toStdString();
        return answer.section(u' ', -1) == QLatin1String("1");
    }

    QString ExCtrl() const { return share + QStringLiteral("Folvane Database/exctrl/"); }
    QString RequestFile(const PC& pc, int method) const
    {
        return ExCtrl() + KesExCtrlMarkerPattern(fecmkREQUEST, method).replace(u'*', pc.id);
    }
    // Makes a request older than any written from now on.
    void AgeFile(const QString& file, int seconds) const
    {
        // File times count in days, so 60 seconds are 60 / 86400.0, about 0.0007. The divisor must
        // be a floating-point number, or whole-number division would give 0.
        ASSERT_TRUE(OstSetFileDateTime(file, 0, win::Now() - seconds / 86400.0)) << file.toStdString();
    }
    // Lists requests, locks and files being written. Update markers (.upd) are left out, as they
    // stay on the share; an empty list thus means that every lock and request is gone.
    QStringList Markers() const
    {
        QStringList names;
        for (const QString& name : QDir(ExCtrl()).entryList(QDir::Files))
            if (name.endsWith(QLatin1String(".req")) || name.endsWith(QLatin1String(".lck"))
                || name.endsWith(QLatin1String(".e$$")))
                names << name;
        return names;
    }
    static QString ReadText(const QString& file)
    {
        QString text;
        OstReadTextFile(file, text, ostfeUtf8Bom, 0);
        return text;
    }

    QString share;
    // Held by pointer so that the references Start returns stay good when a later Start makes the
    // vector grow. A killed PC stays in the list, and its name and id can still be read.
    std::vector<std::unique_ptr<PC>> pcs;
};

TEST_F(SharedFolderTest, OlderRequestGoesFirstAndSharedLocksStandTogether)
{
    PC& a = Start(QStringLiteral("pcA"));
    PC& b = Start(QStringLiteral("pcB"));
    PC& c = Start(QStringLiteral("pcC"));

    // Document: the older request wins; the other follows once it is released.
    ASSERT_TRUE(Yes(a, QStringLiteral("REQ 1")));
    // Dated back a minute, so that the order of the two requests does not hang on the resolution
    // of file times.
    AgeFile(RequestFile(a, 1), 60);
    ASSERT_TRUE(Yes(b, QStringLiteral("REQ 1")));
    EXPECT_FALSE(Yes(b, QStringLiteral("CAN 1")));
    EXPECT_TRUE(Yes(a, QStringLiteral("CAN 1")));
    ASSERT_TRUE(Yes(a, QStringLiteral("TAKE 1")));
    EXPECT_TRUE(Yes(a, QStringLiteral("SELF 1")));
    EXPECT_FALSE(Yes(b, QStringLiteral("SELF 1")));
    // Having a request of its own does not help B while A holds the lock.
    EXPECT_FALSE(Yes(b, QStringLiteral("TAKE 1")));
    EXPECT_TRUE(Yes(a, QStringLiteral("RELEASE 1")));
    EXPECT_TRUE(Yes(b, QStringLiteral("CAN 1")));
    EXPECT_TRUE(Yes(b, QStringLiteral("TAKE 1")));
    EXPECT_TRUE(Yes(b, QStringLiteral("RELEASE 1")));

    // Export is a shared lock: both PCs hold one at once, and no PC may take the
    // document while another exports, whatever the order in which the folder lists
    // their export locks.
    ASSERT_TRUE(Yes(a, QStringLiteral("ACQUIRE 3")));
    ASSERT_TRUE(Yes(b, QStringLiteral("ACQUIRE 3")));
    // A and B each meet the other's export lock beside their own, while C holds none and meets
    // both. RELEASE also withdraws a request that never became a lock, which leaves the folder
    // ready for the next PC.
    for (PC* pc : {&a, &b, &c}) {
        ASSERT_TRUE(Yes(*pc, QStringLiteral("REQ 1")));
        EXPECT_FALSE(Yes(*pc, QStringLiteral("CAN 1"))) << pc->name.toStdString();
        EXPECT_FALSE(Yes(*pc, QStringLiteral("ACQUIRE 1 300"))) << pc->name.toStdString();
        EXPECT_TRUE(Yes(*pc, QStringLiteral("RELEASE 1")));
    }
    EXPECT_TRUE(Yes(a, QStringLiteral("RELEASE 3")));
    EXPECT_TRUE(Yes(b, QStringLiteral("RELEASE 3")));

    // A PC's own extended lock does not block its document; another PC's does.
    ASSERT_TRUE(Yes(a, QStringLiteral("ACQUIRE 7")));
    EXPECT_TRUE(Yes(a, QStringLiteral("ACQUIRE 1")));
    EXPECT_TRUE(Yes(a, QStringLiteral("RELEASE 1")));
    ASSERT_TRUE(Yes(b, QStringLiteral("REQ 1")));
    EXPECT_FALSE(Yes(b, QStringLiteral("CAN 1")));
    EXPECT_TRUE(Yes(b, QStringLiteral("RELEASE 1")));
    EXPECT_TRUE(Yes(a, QStringLiteral("RELEASE 7")));

    EXPECT_EQ(Markers(), QStringList());
}

TEST_F(SharedFolderTest, ConflictTableDecidesBetweenPCs)
{
    PC& a = Start(QStringLiteral("pcA"));
    PC& b = Start(QStringLiteral("pcB"));
    for (int held = 1; held < KesExCtrlMethodCount; ++held) {
        ASSERT_TRUE(Yes(a, QStringLiteral("ACQUIRE %1").arg(held)));
        for (int asked = 1; asked < KesExCtrlMethodCount; ++asked) {
            // Bit n of the mask is set when the method asked for conflicts with method n: a mask
            // of 0xA would bar it while 1 or 3 is held. Both loops run over the full range, so
            // each pair is tried in both directions.
            const bool conflict = (KesExCtrlConflicts(asked) >> held) & 1u;
            ASSERT_TRUE(Yes(b, QStringLiteral("REQ %1").arg(asked)));
            EXPECT_EQ(Yes(b, QStringLiteral("CAN %1").arg(asked)), !conflict) << held << " held, " << asked << " asked";
            EXPECT_TRUE(Yes(b, QStringLiteral("RELEASE %1").arg(asked)));
        }
        EXPECT_TRUE(Yes(a, QStringLiteral("RELEASE %1").arg(held)));
    }
    EXPECT_EQ(Markers(), QStringList());
}

TEST_F(SharedFolderTest, RequestUnchangedForTenMinutesIsDeletedUnlessItsTwinExists)
{
    PC& a = Start(QStringLiteral("pcA"));
    PC& b = Start(QStringLiteral("pcB"));
    ASSERT_TRUE(Yes(a, QStringLiteral("REQ 1")));
    const QString stale = RequestFile(a, 1);
    // Puts A's request ahead of B's. The date plays no part in the ten minutes: at the next look
    // the file is some 650 seconds old by its date, and it still stays.
    AgeFile(stale, 60);
    ASSERT_TRUE(Yes(b, QStringLiteral("REQ 1")));
    EXPECT_FALSE(Yes(b, QStringLiteral("CAN 1")));
    // Moves B's clock instead of waiting. B has now watched the request for 590 of the 600
    // seconds, counted from its first CAN.
    Ask(b, QStringLiteral("ADVANCE 590"));
    EXPECT_FALSE(Yes(b, QStringLiteral("CAN 1")));
    EXPECT_TRUE(QFile::exists(stale));

    // Its owner is writing it: the deadline moves on.
    WriteFile(stale + QStringLiteral(".e$$"), QByteArray());
    // 590 + 20 = 610 seconds would be past the limit, but the twin beside the request makes the
    // count start again from this look.
    Ask(b, QStringLiteral("ADVANCE 20"));
    EXPECT_FALSE(Yes(b, QStringLiteral("CAN 1")));
    EXPECT_TRUE(QFile::exists(stale));
    QFile::remove(stale + QStringLiteral(".e$$"));
    // 590 seconds since the look that saw the twin, so the request stays although 1200 have passed
    // in all.
    Ask(b, QStringLiteral("ADVANCE 590"));
    EXPECT_FALSE(Yes(b, QStringLiteral("CAN 1")));
    EXPECT_TRUE(QFile::exists(stale));

    // Now 610 seconds since that look. The CAN that deletes the stale request still answers No;
    // the one after it finds the way free.
    Ask(b, QStringLiteral("ADVANCE 20"));
    EXPECT_FALSE(Yes(b, QStringLiteral("CAN 1")));
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(Yes(b, QStringLiteral("CAN 1")));
    EXPECT_TRUE(Yes(b, QStringLiteral("RELEASE 1")));
}

TEST_F(SharedFolderTest, SilentHostIsCutOffAndTheLockHolderFileNamesTheBlockers)
{
    PC& a = Start(QStringLiteral("pcA"));
    PC& b = Start(QStringLiteral("pcB"));
    PC& c = Start(QStringLiteral("pcC"));
    ASSERT_TRUE(Yes(a, QStringLiteral("ACQUIRE 1")));
    // C only asks and takes no lock, so B is blocked in two ways: by A's lock for method 1 and by
    // C's older request for method 10.
    ASSERT_TRUE(Yes(c, QStringLiteral("REQ 11")));
    AgeFile(RequestFile(c, 11), 60);
    ASSERT_TRUE(Yes(b, QStringLiteral("REQ 1")));
    ASSERT_TRUE(Yes(b, QStringLiteral("REQ 10")));
    EXPECT_FALSE(Yes(b, QStringLiteral("CAN 1")));
    EXPECT_FALSE(Yes(b, QStringLiteral("CAN 10")));

    const QString holders = ReadText(b.root + QStringLiteral("/commonappdata/PELTRON/Folvane Viewer/temp/otherlck.txt"));
    QString found = holders;
    // The usual place is tried first; if nothing is read there, the file is searched for anywhere
    // below B's root.
    if (found.isEmpty()) {
        QDirIterator it(b.root, {QStringLiteral("otherlck.txt")}, QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext())
            found = ReadText(it.next());
    }
    // Each line starts with the method B asked for, in hexadecimal, so A is 10. Next comes 0 for
    // pcA, which holds a lock, or 1 for pcC, which has only a request, then computer and user.
    EXPECT_EQ(found, QStringLiteral("1\t0\tpcA\tuserpcA\r\nA\t1\tpcC\tuserpcC"));

    ASSERT_TRUE(Yes(a, QStringLiteral("HEARTBEAT")));
    ASSERT_TRUE(Yes(c, QStringLiteral("HEARTBEAT")));
    // The first number counts the other hosts B watches, the second those found silent. A second
    // look straight after the first must not make anyone silent.
    EXPECT_EQ(Ask(b, QStringLiteral("CHECKHOSTS")), QStringLiteral("HOSTS 2 0"));
    EXPECT_EQ(Ask(b, QStringLiteral("CHECKHOSTS")), QStringLiteral("HOSTS 2 0"));
    Ask(b, QStringLiteral("ADVANCE 59"));
    // A has to beat after each move of B's clock and before the next look; otherwise it would be
    // counted as silent along with C.
    ASSERT_TRUE(Yes(a, QStringLiteral("HEARTBEAT")));
    EXPECT_EQ(Ask(b, QStringLiteral("CHECKHOSTS")), QStringLiteral("HOSTS 2 0"));
    // 59 + 2 = 61 seconds since C's heartbeat was first seen, just over the minute.
    Ask(b, QStringLiteral("ADVANCE 2"));
    ASSERT_TRUE(Yes(a, QStringLiteral("HEARTBEAT")));
    // C has been silent for a whole minute; A keeps beating.
    EXPECT_EQ(Ask(b, QStringLiteral("CHECKHOSTS")), QStringLiteral("HOSTS 2 1"));
    // Only C is cut off: its request goes and frees method 10 for B, while the lock of A, which
    // still beats, stays.
    EXPECT_TRUE(Yes(b, QStringLiteral("CUT")));
    EXPECT_FALSE(QFile::exists(RequestFile(c, 11)));
    EXPECT_TRUE(QFile::exists(ExCtrl() + QStringLiteral("document.lck")));
    EXPECT_TRUE(Yes(b, QStringLiteral("CAN 10")));

    QString log;
    // All logs below B's root are read together, so the test does not depend on the log's name or
    // place.
    QDirIterator it(b.root, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        log += ReadText(it.next());
    EXPECT_TRUE(log.contains(QStringLiteral("SYN") + c.id.toLower() + QStringLiteral(".req of host pcC, user userpcC"),
                             Qt::CaseInsensitive))
        << log.toStdString();
    EXPECT_TRUE(Yes(a, QStringLiteral("RELEASE 1")));
    EXPECT_TRUE(Yes(b, QStringLiteral("RELEASE 1")));
    EXPECT_TRUE(Yes(b, QStringLiteral("RELEASE 10")));
}

// A PC killed with three requests outstanding: once one of them has blocked another PC
// unchanged for the stale time, all three go, not one per stale time.
TEST_F(SharedFolderTest, ADeadPCsRequestsGoTogetherWhenOneTurnsStale)
{
    PC& a = Start(QStringLiteral("pcA"));
    PC& b = Start(QStringLiteral("pcB"));
    const int methods[] = {1, 8, 10};
    for (const int m : methods) {
        ASSERT_TRUE(Yes(a, QStringLiteral("REQ %1").arg(m)));
        // Each request gets an age of its own, 61, 68 and 70 seconds, all older than the one B
        // makes next.
        AgeFile(RequestFile(a, m), 60 + m);
    }
    // Killed, the process has no chance to remove its requests, so they stay on the share.
    a.process->Kill();
    ASSERT_TRUE(Yes(b, QStringLiteral("REQ 4")));
    EXPECT_FALSE(Yes(b, QStringLiteral("CAN 4")));
    // One move past the 600 seconds has to do for all three requests. As before, the look that
    // deletes them still answers No.
    Ask(b, QStringLiteral("ADVANCE 601"));
    EXPECT_FALSE(Yes(b, QStringLiteral("CAN 4")));
    for (const int m : methods)
        EXPECT_FALSE(QFile::exists(RequestFile(a, m))) << m;
    EXPECT_TRUE(Yes(b, QStringLiteral("CAN 4")));
    EXPECT_TRUE(Yes(b, QStringLiteral("RELEASE 4")));
    EXPECT_EQ(Markers(), QStringList());
}

// Cutting off a silent host takes all its markers, its lock and every request, at once.
TEST_F(SharedFolderTest, ASilentHostIsCutOffWhole)
{
    PC& a = Start(QStringLiteral("pcA"));
    PC& b = Start(QStringLiteral("pcB"));
    ASSERT_TRUE(Yes(a, QStringLiteral("ACQUIRE 9")));
    for (const int m : {1, 8}) {
        ASSERT_TRUE(Yes(a, QStringLiteral("REQ %1").arg(m)));
        AgeFile(RequestFile(a, m), 60 + m);
    }
    // The last sign of life, given before the kill: B measures the silence from it.
    ASSERT_TRUE(Yes(a, QStringLiteral("HEARTBEAT")));
    a.process->Kill();

    ASSERT_TRUE(Yes(b, QStringLiteral("REQ 4")));
    EXPECT_FALSE(Yes(b, QStringLiteral("CAN 4")));
    EXPECT_EQ(Ask(b, QStringLiteral("CHECKHOSTS")), QStringLiteral("HOSTS 1 0"));
    EXPECT_EQ(Ask(b, QStringLiteral("CHECKHOSTS")), QStringLiteral("HOSTS 1 0"));
    Ask(b, QStringLiteral("ADVANCE 61"));
    EXPECT_EQ(Ask(b, QStringLiteral("CHECKHOSTS")), QStringLiteral("HOSTS 1 1"));
    EXPECT_TRUE(Yes(b, QStringLiteral("CUT")));
    // Lock 9 and A's requests are gone, and what is left is B's own request, which the cut must
    // not touch.
    EXPECT_EQ(Markers(), QStringList{OstExtractFileName(RequestFile(b, 4))});
    EXPECT_TRUE(Yes(b, QStringLiteral("CAN 4")));
    EXPECT_TRUE(Yes(b, QStringLiteral("RELEASE 4")));
    EXPECT_EQ(Markers(), QStringList());
}

// A PC killed while it held a lock and had requests outstanding comes back with the same
// PC id: it drops what its earlier start left and goes on taking rounds with the others.
TEST_F(SharedFolderTest, AKilledPCComesBackWithItsIdAndGoesOn)
{
    const QString check = share + QStringLiteral("check/");
    QDir().mkpath(check);
    const QStringList options = {QStringLiteral("listlife=0.2"), QStringLiteral("check=") + check};
    PC& a = Start(QStringLiteral("pcA"), options);
    PC& b = Start(QStringLiteral("pcB"), options);
    // Its markers are written a few seconds before it dies.
    Ask(a, QStringLiteral("ADVANCE -5"));
    ASSERT_TRUE(Yes(a, QStringLiteral("ACQUIRE 9")));
    for (const int m : {1, 8}) {
        ASSERT_TRUE(Yes(a, QStringLiteral("REQ %1").arg(m)));
        AgeFile(RequestFile(a, m), 60 + m);
    }
    a.process->Kill();
    // Its lock, the request that got it and the two requests still waiting.
    ASSERT_EQ(Markers().size(), 4);

    // The same name leads to the same PC id. Start returns only after READY, and by then the new
    // process must have cleared away its old markers, as the next check shows.
    PC& again = Start(QStringLiteral("pcA"), options);
    ASSERT_EQ(again.id, a.id);
    EXPECT_EQ(Markers(), QStringList());
    // Neither the other PC nor the one come back waits for what the dead one left.
    EXPECT_TRUE(Yes(b, QStringLiteral("ACQUIRE 4 2000")));
    EXPECT_TRUE(Yes(b, QStringLiteral("RELEASE 4")));
    EXPECT_TRUE(Yes(again, QStringLiteral("ACQUIRE 4 2000")));
    EXPECT_TRUE(Yes(again, QStringLiteral("RELEASE 4")));

    // Both are set going before either answer is awaited, so that their rounds run against each
    // other. The last number differs between the two PCs.
    for (PC* pc : {&again, &b})
        pc->process->SendLine(QStringLiteral("SOAK 3 %1").arg(pc == &b ? 7 : 8));
    for (PC* pc : {&again, &b}) {
        const QStringList f = pc->process->WaitForLine(QStringLiteral("SOAK "), 90000).split(u' ');
        // The fields are the word, the rounds done, the requests lost and the violations. A
        // timeout gives an empty line, which splits into one field and stops here before f[1] is
        // read.
        ASSERT_EQ(f.size(), 4) << pc->name.toStdString();
        EXPECT_GT(f[1].toInt(), 0) << pc->name.toStdString();
        EXPECT_EQ(f[2], QStringLiteral("0")) << "lost requests on " << pc->name.toStdString();
        EXPECT_EQ(f[3], QStringLiteral("0")) << "violations on " << pc->name.toStdString();
    }
    EXPECT_EQ(Markers(), QStringList());
}

TEST_F(SharedFolderTest, UpdateMarkersTellWhatAnotherPCChanged)
{
    PC& a = Start(QStringLiteral("pcA"));
    PC& b = Start(QStringLiteral("pcB"));
    const QString all = QString::number(kAllUpdateMethods, 16).toUpper();

    // A PC that has not synchronised yet counts every update method as outdated, hence the full
    // mask 7C2.
    EXPECT_EQ(Ask(b, QStringLiteral("OUTDATED")), QStringLiteral("OUTDATED ") + all);
    ASSERT_TRUE(Yes(a, QStringLiteral("ENSURE 0")));
    EXPECT_EQ(Ask(a, QStringLiteral("OUTDATED")), QStringLiteral("OUTDATED 0"));
    // What A has brought up to date is A's own state; B remains outdated until it synchronises
    // itself.
    EXPECT_EQ(Ask(b, QStringLiteral("OUTDATED")), QStringLiteral("OUTDATED ") + all);
    ASSERT_TRUE(Yes(b, QStringLiteral("SYNCALL")));
    EXPECT_EQ(Ask(b, QStringLiteral("OUTDATED")), QStringLiteral("OUTDATED 0"));

    // A changes the check lists a few seconds later.
    Ask(a, QStringLiteral("ADVANCE 5"));
    // The writer knows its own change and does not see it as new; B does, and only for method 8: 1
    // << 8 is 100 in hexadecimal.
    ASSERT_TRUE(Yes(a, QStringLiteral("UPDWRITE 8")));
    EXPECT_FALSE(Yes(a, QStringLiteral("UPDCHANGED 8")));
    EXPECT_TRUE(Yes(b, QStringLiteral("UPDCHANGED 8")));
    EXPECT_EQ(Ask(b, QStringLiteral("OUTDATED")), QStringLiteral("OUTDATED 100"));
    ASSERT_TRUE(Yes(b, QStringLiteral("UPDSYNC 8")));
    EXPECT_FALSE(Yes(b, QStringLiteral("UPDCHANGED 8")));

    // The state is backed up, dropped and put back.
    ASSERT_TRUE(Yes(b, QStringLiteral("BACKUP")));
    ASSERT_TRUE(Yes(b, QStringLiteral("DROPSTATE")));
    // With the state dropped, B is back where a new PC starts; the backup brings it to 0 without
    // another synchronisation.
    EXPECT_EQ(Ask(b, QStringLiteral("OUTDATED")), QStringLiteral("OUTDATED ") + all);
    ASSERT_TRUE(Yes(b, QStringLiteral("RESTORE")));
    EXPECT_EQ(Ask(b, QStringLiteral("OUTDATED")), QStringLiteral("OUTDATED 0"));

    // A share that lost its memo marker gets a new one, which every PC sees as a change.
    const QString memo = ExCtrl() + QStringLiteral("memo.upd");
    ASSERT_TRUE(QFile::remove(memo));
    // The question itself puts the missing marker back. B made it, yet B too counts it as a change
    // until it synchronises.
    EXPECT_TRUE(Yes(b, QStringLiteral("UPDCHANGED 10")));
    EXPECT_TRUE(QFile::exists(memo));
    EXPECT_TRUE(Yes(a, QStringLiteral("UPDCHANGED 10")));
    EXPECT_TRUE(Yes(b, QStringLiteral("UPDCHANGED 10")));
    ASSERT_TRUE(Yes(b, QStringLiteral("UPDSYNC 10")));
    EXPECT_FALSE(Yes(b, QStringLiteral("UPDCHANGED 10")));
}

// Four PCs take and release random methods for a while. Every holding leaves a hold
// file for its length and a line in the check file: no two conflicting holdings of
// different PCs may overlap, and every round of every PC must be there.
TEST_F(SharedFolderTest, SoakKeepsMutualExclusionAndLosesNoRequest)
{
    // The soak script runs it longer, and over network mounts of one folder: each PC then
    // reaches the share through a path of its own (FOLVANE_SOAK_SHARES, separated by ':'),
    // while the check folder and the markers are looked at in the folder itself
    // (FOLVANE_SOAK_SHARE).
    const QStringList paths = qEnvironmentVariable("FOLVANE_SOAK_SHARES").split(u':', Qt::SkipEmptyParts);
    if (!paths.isEmpty())
        share = OstIncludeTrailingBackslash(qEnvironmentVariable("FOLVANE_SOAK_SHARE"));
    const QString check = share + QStringLiteral("check/");
    // A share given from outside may still hold the check files of an earlier run, and their lines
    // would upset the count from 1 made below.
    QDir(check).removeRecursively();
    QDir().mkpath(check);
    // Unset, zero, negative or unreadable values all give 20 seconds.
    const int seconds = qEnvironmentVariableIntValue("FOLVANE_SOAK_SECONDS") > 0
        ? qEnvironmentVariableIntValue("FOLVANE_SOAK_SECONDS")
        : 20;
    const QString life = qEnvironmentVariableIsSet("FOLVANE_SOAK_LISTLIFE") ? qEnvironmentVariable("FOLVANE_SOAK_LISTLIFE")
                                                                            : QStringLiteral("0.2");
    // The PCs take the paths in turn: with two paths they get 0, 1, 0, 1. The qMax avoids a
    // division by zero when there are none; value() then returns an empty string, and Start falls
    // back to the share.
    for (int i = 0; i < 4; ++i)
        Start(QStringLiteral("soak%1").arg(i), {QStringLiteral("listlife=") + life, QStringLiteral("check=") + check},
              paths.value(i % qMax<qsizetype>(1, paths.size())));
    QElapsedTimer timer;
    timer.start();
    const quint32 seed = qEnvironmentVariableIsSet("FOLVANE_SOAK_SEED") ? qEnvironmentVariable("FOLVANE_SOAK_SEED").toUInt()
                                                                        : 1000u;
    // All four start before the first answer is awaited, or they would not compete. Each has its
    // own seed, 1000 to 1003 by default.
    for (int i = 0; i < 4; ++i)
        pcs[i]->process->SendLine(QStringLiteral("SOAK %1 %2").arg(seconds).arg(seed + quint32(i)));
    QMap<QString, int> rounds;
    int total = 0;
    for (int i = 0; i < 4; ++i) {
        // Allows 90 seconds beyond the run itself, 110 in all for the default length.
        const QString answer = pcs[i]->process->WaitForLine(QStringLiteral("SOAK "), (seconds + 90) * 1000);
        ASSERT_FALSE(answer.isEmpty()) << pcs[i]->name.toStdString();
        const QStringList f = answer.split(u' ');
        EXPECT_EQ(f.value(2), QStringLiteral("0")) << "lost requests on " << pcs[i]->name.toStdString();
        EXPECT_EQ(f.value(3), QStringLiteral("0")) << "violations on " << pcs[i]->name.toStdString();
        rounds[pcs[i]->name] = f.value(1).toInt();
        total += f.value(1).toInt();
        EXPECT_GT(f.value(1).toInt(), 0) << pcs[i]->name.toStdString();
    }
    const double elapsed = timer.elapsed() / 1000.0;
    std::printf("soak: %d rounds in %.1f s, %.1f rounds per second\n", total, elapsed, total / elapsed);
    EXPECT_FALSE(QFile::exists(check + QStringLiteral("violations.txt"))) << ReadText(check + QStringLiteral("violations.txt")).toStdString();

    // Rebuilds each PC's count from the check file. The third word of a line is the PC's round
    // number and must follow its last one without gap or repeat: after "soak1 ... 6" only 7 will
    // do. A PC not met before starts from 0.
    QMap<QString, int> seen;
    for (const QString& line : ReadText(check + QStringLiteral("soak.txt")).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u' ');
        ASSERT_EQ(f.size(), 3) << line.toStdString();
        EXPECT_EQ(f[2].toInt(), seen[f[0]] + 1) << line.toStdString();
        seen[f[0]] = f[2].toInt();
    }
    // Both maps must agree in names and numbers, so rounds missing at the end of the file, where
    // no gap would show, are found too.
    EXPECT_EQ(seen, rounds);
    EXPECT_EQ(Markers(), QStringList());
}

} // namespace
