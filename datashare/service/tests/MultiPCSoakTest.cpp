// The long run of four PCs on one share (see MultiPCFixture.h), run by hand through
// scripts/soak-multipc.sh and never by the normal test run (its name starts with
// DISABLED_). A shares from the start, B joins at once, C and D join while the others
// edit; each PC's user queues check-list, bookmark and memo edits as the viewer does and
// asks for their replay; every FOLVANE_SOAK_KILL_S seconds (30) a random PC is killed with
// its programs and started again a few seconds later; once in the run D's link to the
// share is cut for 30 to 60 s. At the end, after every queue drained, every edit a PC took
// must be in the share once and every PC's tree files must be byte-equal to the share's.
//
// FOLVANE_SOAK_SECONDS     how long the PCs edit (600)
// FOLVANE_SOAK_KILL_S      seconds between two kills (30)
// FOLVANE_SOAK_CUT_S       how long D's link stays cut (random 30 to 60)
// FOLVANE_SOAK_SEED        the seed of the random choices (taken from the clock)
// FOLVANE_SOAK_CUT         shell command that cuts the link of D's mount (the fourth of
// FOLVANE_SOAK_MEND        FOLVANE_MULTIPC_SHARES) and the one that mounts it again;
//                          without mounts D reaches the share through a link of its own
//                          that is taken away and put back
// FOLVANE_SOAK_FIGURES     a file the figures are written to as key=value lines
// FOLVANE_SOAK_LOGS        a folder that keeps each PC's logs (a folder for each life
//                          of its service) and every edit with when it reached the share

#include "MultiPCFixture.h"

#include "kesLxFolReferFile.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <vector>

namespace {

// The kinds a user edits, with the method that replays each.
struct Kind {
    int kind;
    int method;
    const char* name;
};
const Kind kKinds[] = {{ludkCHECKLIST, recmAST_CHECKLIST, "checklist"},
                       {ludkBOOKMARK, recmAST_BOOKMARK, "bookmark"},
                       {ludkMEMO, recmAST_MEMO, "memo"}};

int EnvInt(const char* Name, int Default)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(Name, &ok);
    return ok && value > 0 ? value : Default;
}

void Say(const QString& Text)
{
    std::printf("%s\n", qPrintable(Text));
    std::fflush(stdout);
}

// What the soak keeps of a PC besides its programs.
struct PcState {
    bool alive = true;
    bool joining = false; // told to join, its environment not yet shared
    bool sharing = false;
    qint64 joinAt = 0;
    qint64 restartAt = -1;
    qint64 nextEdit = 0;
    int edits = 0;
    int refused = 0;
    int lives = 0; // how often its service was started again
};

// A tree file as a driver describes it: its md5 and its items' ids.
struct TreeFile {
    bool read = false;
    QString reader; // the PC that read it
    QString md5;
    QStringList ids;
};

class MultiPCSoakTest : public MultiPCFixture {
protected:
    void SetUp() override
    {
        MultiPCFixture::SetUp();
        cutCommand_ = qEnvironmentVariable("FOLVANE_SOAK_CUT");
        mendCommand_ = qEnvironmentVariable("FOLVANE_SOAK_MEND");
        if (shares_.size() == 1) {
            // One folder of this machine: D's path to it is a link, its cut the link taken away.
            link_ = ScratchFolder() + QStringLiteral("/net-d");
            ASSERT_TRUE(QFile::link(QDir(shares_.first()).absolutePath(), link_));
            const QString share = shares_.first();
            shares_ = {share, share, share, link_ + u'/'};
        } else {
            ASSERT_EQ(shares_.size(), 4) << "one mount for each PC";
            ASSERT_FALSE(cutCommand_.isEmpty() || mendCommand_.isEmpty())
                << "FOLVANE_SOAK_CUT and FOLVANE_SOAK_MEND name how D's mount is cut and mounted again";
        }
    }

    bool Shell(const QString& Command)
    {
        return QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), Command}) == 0;
    }
    bool Cut()
    {
        if (!link_.isEmpty())
            return QFile::rename(link_, link_ + QStringLiteral(".cut"));
        return Shell(cutCommand_);
    }
    bool Mend()
    {
        if (!link_.isEmpty())
            return QFile::rename(link_ + QStringLiteral(".cut"), link_);
        return Shell(mendCommand_);
    }

    static TreeFile File(PC& Pc, int Kind, bool Shared)
    {
        TreeFile file;
        const QString answer = Ask(Pc, QStringLiteral("FILE %1 %2").arg(Kind).arg(Shared ? 1 : 0));
        if (!answer.startsWith(QLatin1String("FILE ")))
            return file;
        file.read = true;
        file.md5 = answer.section(u' ', 1, 1);
        file.ids = answer.section(u' ', 2, 2).split(u',', Qt::SkipEmptyParts);
        file.ids.removeAll(QStringLiteral("-"));
        return file;
    }

    // The share's tree file of Kind, read by a living sharing PC whose link is not cut.
    TreeFile ShareFile(int Kind)
    {
        for (size_t i = 0; i < pcs.size(); ++i) {
            if (!state[i].alive || !state[i].sharing || (cut && i == 3))
                continue;
            TreeFile file = File(*pcs[i], Kind, true);
            file.reader = pcs[i]->name;
            if (file.read)
                return file;
        }
        return {};
    }

    // Notes when each edit reached the share; the number of edits not yet there, -1 when
    // the share could not be read.
    int Poll(qint64 Now)
    {
        int missing = 0;
        for (const Kind& kind : kKinds) {
            const TreeFile file = ShareFile(kind.kind);
            if (!file.read)
                return -1;
            const QSet<QString> present(file.ids.begin(), file.ids.end());
            for (auto it = made[kind.kind].cbegin(); it != made[kind.kind].cend(); ++it) {
                if (arrived[kind.kind].contains(it.key())) {
                    // An edit that reached the share and is gone again is told once, with
                    // the PC whose view of the share shows it gone.
                    if (!present.contains(it.key()) && !gone.contains(it.key())) {
                        gone.insert(it.key());
                        Say(QStringLiteral("t=%1 %2 (%3, reached at t=%4 s) is gone from the share as %5 reads it")
                                .arg(Now / 1000)
                                .arg(it.key(), QLatin1String(kind.name))
                                .arg(reached[it.key()] / 1000)
                                .arg(file.reader));
                    }
                    continue;
                }
                if (!present.contains(it.key())) {
                    ++missing;
                    continue;
                }
                arrived[kind.kind].insert(it.key());
                reached[it.key()] = Now;
                const qint64 wait = Now - it.value();
                waits.push_back(wait);
                if (madeCut.contains(it.key()))
                    longestCutWait = std::max(longestCutWait, wait);
                if (wait > longestWait) {
                    longestWait = wait;
                    longestWhat = QStringLiteral("%1 (%2, made at t=%3 s)").arg(it.key(), QLatin1String(kind.name)).arg(it.value() / 1000);
                }
            }
        }
        return missing;
    }

    void Kill(size_t I, qint64 Now)
    {
        PC& pc = *pcs[I];
        pc.service.Kill();
        pc.driver.Kill();
        state[I].alive = false;
        state[I].restartAt = Now + 3000;
        ++kills;
        Did("kill");
        Say(QStringLiteral("t=%1 kill %2").arg(Now / 1000).arg(pc.name));
    }

    // A PC starts again after its death: its driver stops what the dead service left
    // running (its servers), and its service starts anew.
    bool Restart(size_t I, qint64 Now)
    {
        PC& pc = *pcs[I];
        state[I].restartAt = -1;
        Did("restart");
        // (What an earlier restart that failed left running goes first.)
        pc.service.Kill();
        pc.driver.Kill();
        bool ok = pc.driver.Start(TestProcess::ProgramPath(QStringLiteral("dsdriver")), {}, pc.env)
                  && !pc.driver.WaitForLine(QStringLiteral("READY")).isEmpty();
        ok = ok && Ask(pc, QStringLiteral("STOP"), 60000).startsWith(QLatin1String("STOP "));
        ok = ok && pc.service.Start(TestProcess::ProgramPath(QStringLiteral("lxdatsrv")), {}, pc.env)
             && WaitAnswer(pc, QStringLiteral("BUSY 0"), [](int a) { return a > 0; }, 60000);
        state[I].alive = ok;
        ++state[I].lives;
        Say(QStringLiteral("t=%1 restart %2%3").arg(Now / 1000).arg(pc.name, ok ? QString() : QStringLiteral(" FAILED")));
        if (!ok)
            ++failedRestarts;
        return ok;
    }

    // One edit of kind Kind on PC I, taken when the driver queued it; its replay asked for.
    void Edit(size_t I, qint64 Now)
    {
        PC& pc = *pcs[I];
        PcState& s = state[I];
        const Kind& kind = kKinds[rng.bounded(int(std::size(kKinds)))];
        const QString id = QStringLiteral("%1-%2").arg(pc.name).arg(s.edits);
        const QString asked = Ask(pc, QStringLiteral("EDIT %1 %2 n%3").arg(kind.kind).arg(id).arg(s.edits));
        Did("edit");
        ++s.edits; // an id is never used twice, taken or not
        if (asked == QLatin1String("EDIT 1")) {
            made[kind.kind].insert(id, Now);
            ++editsMade;
            if (cut && I == 3)
                madeCut.insert(id);
            Ask(pc, QStringLiteral("REQUEST %1").arg(kind.method));
            Did("replay_request");
        } else {
            ++s.refused;
            Say(QStringLiteral("t=%1 %2 did not take edit %3: %4").arg(Now / 1000).arg(pc.name, id, asked));
        }
    }

    // Each PC's data root is watched: what its top holds is told when it changes, and
    // with FOLVANE_SOAK_LOGS its logs are copied there as they grow, so that what a PC
    // logged stays when its folders go.
    void Watch(qint64 Now)
    {
        const QString keep = qEnvironmentVariable("FOLVANE_SOAK_LOGS");
        for (size_t i = 0; i < pcs.size(); ++i) {
            const QString root = ScratchFolder() + u'/' + pcs[i]->name;
            const QString top = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).join(u',');
            if (i < roots.size() && roots[i] != top)
                Say(QStringLiteral("t=%1 %2's data root now holds: %3 (was %4)").arg(Now / 1000).arg(pcs[i]->name, top, roots[i]));
            if (i >= roots.size())
                roots.push_back(top);
            roots[i] = top;
            if (keep.isEmpty())
                continue;
            const QString logs = root + QStringLiteral("/ProgramData/PELTRON/Folvane Viewer/logs/");
            // One folder for each life of the PC's service: a service that starts anew
            // begins its logs again.
            const QString copy = keep + u'/' + pcs[i]->name + QStringLiteral("-logs/%1/").arg(state[i].lives);
            QDir().mkpath(copy);
            for (const QString& name : QDir(logs).entryList(QDir::Files)) {
                QFile in(logs + name);
                if (!in.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray bytes = in.readAll();
                QFile out(copy + name);
                if (bytes.size() >= QFileInfo(out).size() && out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    out.write(bytes);
            }
        }
    }

    // With FOLVANE_SOAK_LOGS, every edit taken: "<id> <kind> <made ms> <reached ms|->",
    // the times counted from the start of the edits, and "cut" after those D took while
    // its link was cut.
    void WriteEdits()
    {
        const QString keep = qEnvironmentVariable("FOLVANE_SOAK_LOGS");
        QFile out(keep + QStringLiteral("/edits.txt"));
        if (keep.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        for (const Kind& kind : kKinds)
            for (auto it = made[kind.kind].cbegin(); it != made[kind.kind].cend(); ++it)
                out.write(QStringLiteral("%1 %2 %3 %4%5\n")
                              .arg(it.key(), QLatin1String(kind.name))
                              .arg(it.value())
                              .arg(reached.contains(it.key()) ? QString::number(reached[it.key()]) : QStringLiteral("-"),
                                   madeCut.contains(it.key()) ? QStringLiteral(" cut") : QString())
                              .toUtf8());
    }

    // One operation of the run: an edit asked for, a replay asked for, a join asked for,
    // a kill, a restart, the cut or the mend.
    void Did(const char* What)
    {
        ++operations;
        ++operationsOf[QLatin1String(What)];
    }

    // With FOLVANE_SOAK_LOGS, a copy of the share's users' files as they are at the end
    // (read through the first PC's path to the share), for an edit found lost.
    void KeepShareFiles()
    {
        const QString keep = qEnvironmentVariable("FOLVANE_SOAK_LOGS");
        const QString from = Share(0) + QStringLiteral("Folvane Database/users/");
        if (keep.isEmpty())
            return;
        for (QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
            const QString file = it.next();
            const QString copy = keep + QStringLiteral("/share-users/") + file.mid(from.size());
            QDir().mkpath(QFileInfo(copy).path());
            QFile::remove(copy);
            QFile::copy(file, copy);
        }
    }

    void WriteFigures(const QStringList& Lines)
    {
        KeepShareFiles();
        WriteEdits();
        for (const QString& line : Lines)
            Say(line);
        const QString file = qEnvironmentVariable("FOLVANE_SOAK_FIGURES");
        if (file.isEmpty())
            return;
        QFile out(file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write((Lines.join(u'\n') + u'\n').toUtf8());
    }

    QString link_;
    QString cutCommand_;
    QString mendCommand_;
    std::vector<PC*> pcs;
    std::vector<PcState> state;
    bool cut = false;
    QHash<QString, qint64> made[4]; // by kind: id -> when the driver took it
    QSet<QString> arrived[4];
    QHash<QString, qint64> reached; // id -> when the share was first seen holding it
    QSet<QString> gone; // edits that reached the share and were later missing from it
    std::vector<QString> roots; // by PC: the top of its data root as last seen
    QSet<QString> madeCut; // the edits D took while its link was cut
    qint64 longestCutWait = 0;
    std::vector<qint64> waits;
    qint64 longestWait = 0;
    QString longestWhat;
    int operations = 0;
    std::map<QString, int> operationsOf; // by kind of operation
    int editsMade = 0;
    int kills = 0;
    int joins = 0;
    int failedRestarts = 0;
    QRandomGenerator rng;
};

TEST_F(MultiPCSoakTest, DISABLED_FourPCsThatEditJoinAreKilledAndCutOffLoseAndDuplicateNoEdit)
{
    const int seconds = EnvInt("FOLVANE_SOAK_SECONDS", 600);
    const int killEvery = EnvInt("FOLVANE_SOAK_KILL_S", 30);
    const quint32 seed = quint32(EnvInt("FOLVANE_SOAK_SEED", int(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff)));
    rng.seed(seed);
    const int cutSeconds = EnvInt("FOLVANE_SOAK_CUT_S", 30 + rng.bounded(31));
    Say(QStringLiteral("seconds=%1 kill_every=%2 cut=%3 seed=%4 shares=%5")
            .arg(seconds).arg(killEvery).arg(cutSeconds).arg(seed).arg(link_.isEmpty() ? QStringLiteral("mounts") : QStringLiteral("local")));

    pcs = StartPCs(4, {QStringLiteral("FOLVANE_LXDATSRV_STALE_HOST_S=5"), QStringLiteral("FOLVANE_LXDATSRV_EXIT_DELAY_S=3600")}, 1);
    ASSERT_EQ(pcs.size(), 4u);
    state.assign(4, PcState());
    state[0].sharing = true;
    // B joins at once, C and D while the others edit.
    const qint64 ms = seconds * 1000LL;
    state[1].joinAt = 0;
    state[2].joinAt = ms / 12;
    state[3].joinAt = ms / 6;
    const qint64 cutAt = ms / 3;
    bool cutDone = false;
    qint64 cutSince = 0;
    qint64 mendedAt = -1;

    QElapsedTimer clock;
    clock.start();
    qint64 nextKill = killEvery * 1000LL;
    qint64 nextPoll = 0;
    size_t next = 0;
    while (clock.elapsed() < ms) {
        const qint64 now = clock.elapsed();
        for (size_t i = 1; i < pcs.size(); ++i) {
            PcState& s = state[i];
            if (!s.alive || s.sharing)
                continue;
            if (!s.joining && now >= s.joinAt) {
                const QString asked = Ask(*pcs[i], QStringLiteral("JOIN\t") + Share(int(i)));
                Did("join");
                s.joining = asked == QLatin1String("JOIN 1");
                Say(QStringLiteral("t=%1 join %2: %3").arg(now / 1000).arg(pcs[i]->name, asked));
            } else if (s.joining && Ask(*pcs[i], QStringLiteral("SHARED")).startsWith(QLatin1String("SHARED 1"))) {
                s.joining = false;
                s.sharing = true;
                ++joins;
                Say(QStringLiteral("t=%1 %2 shares").arg(now / 1000).arg(pcs[i]->name));
            }
        }
        if (!cutDone && !cut && now >= cutAt) {
            cut = Cut();
            Did("cut");
            cutSince = now;
            Say(QStringLiteral("t=%1 cut PCD's link: %2").arg(now / 1000).arg(cut ? 1 : 0));
            EXPECT_TRUE(cut) << "D's link is cut";
            cutDone = !cut;
        } else if (cut && now >= cutSince + cutSeconds * 1000LL) {
            const bool mended = Mend();
            Did("mend");
            cut = false;
            cutDone = true;
            mendedAt = now;
            Say(QStringLiteral("t=%1 PCD's link back: %2").arg(now / 1000).arg(mended ? 1 : 0));
            ASSERT_TRUE(mended) << "D's link is mounted again";
        }
        for (size_t i = 0; i < pcs.size(); ++i)
            if (!state[i].alive && state[i].restartAt >= 0 && now >= state[i].restartAt)
                Restart(i, now);
        if (now >= nextKill) {
            nextKill += killEvery * 1000LL;
            std::vector<size_t> living;
            for (size_t i = 0; i < pcs.size(); ++i)
                if (state[i].alive)
                    living.push_back(i);
            if (!living.empty())
                Kill(living[rng.bounded(int(living.size()))], now);
        }
        // The next sharing PC whose user edits again by now (every 1 to 3 s).
        for (size_t tried = 0; tried < pcs.size(); ++tried) {
            const size_t i = next;
            next = (next + 1) % pcs.size();
            if (!state[i].alive || !state[i].sharing || now < state[i].nextEdit)
                continue;
            state[i].nextEdit = now + 1000 + rng.bounded(2000);
            Edit(i, now);
            break;
        }
        if (now >= nextPoll) {
            nextPoll = now + 2000;
            Poll(clock.elapsed());
            Watch(clock.elapsed());
        }
        WaitUntil([] { return false; }, 100);
    }
    if (cut) {
        ASSERT_TRUE(Mend());
        Did("mend");
        cut = false;
        mendedAt = clock.elapsed();
    }
    for (size_t i = 0; i < pcs.size(); ++i)
        if (!state[i].alive)
            Restart(i, clock.elapsed());
    Say(QStringLiteral("t=%1 edits end").arg(clock.elapsed() / 1000));

    // Every PC replays what it holds (asked again every 30 s: a replay may have been cut
    // short by a kill), until the share has every edit or fifteen minutes passed.
    int missing = -1;
    const qint64 drainFrom = clock.elapsed();
    for (int round = 0; clock.elapsed() - drainFrom < 900000; ++round) {
        if (round % 15 == 0)
            for (PC* pc : pcs)
                for (const Kind& kind : kKinds)
                    Answer(*pc, QStringLiteral("REQUEST %1").arg(kind.method));
        Watch(clock.elapsed());
        if ((missing = Poll(clock.elapsed())) == 0)
            break;
        WaitUntil([] { return false; }, 2000);
    }
    const qint64 drained = clock.elapsed() - drainFrom;
    Say(QStringLiteral("t=%1 share complete: %2 (%3 missing)").arg(clock.elapsed() / 1000).arg(missing == 0).arg(missing));

    // Every PC takes the share's files: a synchronisation is asked for when it is idle
    // and a file differs, at most every 30 s, until every PC's files equal the share's.
    int equal = 0;
    int equalFiles = 0;
    std::map<size_t, qint64> syncAsked;
    const qint64 settleFrom = clock.elapsed();
    QStringList differing;
    while (clock.elapsed() - settleFrom < 900000) {
        equal = 0;
        equalFiles = 0;
        differing.clear();
        for (size_t i = 0; i < pcs.size(); ++i) {
            PC& pc = *pcs[i];
            if (!Idle(pc)) {
                differing << pc.name + QStringLiteral(" busy");
                continue;
            }
            bool same = true;
            for (const Kind& kind : kKinds) {
                const TreeFile local = File(pc, kind.kind, false);
                const TreeFile shared = File(pc, kind.kind, true);
                if (!local.read || !shared.read || local.md5 != shared.md5 || shared.md5 == QLatin1String("none")) {
                    same = false;
                    differing << pc.name + u' ' + QLatin1String(kind.name);
                } else {
                    ++equalFiles;
                }
            }
            if (same) {
                ++equal;
            } else if (!syncAsked.count(i) || clock.elapsed() - syncAsked[i] >= 30000) {
                syncAsked[i] = clock.elapsed();
                Answer(pc, QStringLiteral("LOCK %1").arg(recmCHK_SYNC));
            }
        }
        if (equal == int(pcs.size()))
            break;
        WaitUntil([] { return false; }, 2000);
    }
    Say(QStringLiteral("t=%1 settled: %2 of 4 PCs equal to the share %3")
            .arg(clock.elapsed() / 1000).arg(equal).arg(differing.join(QStringLiteral(", "))));

    // The count: every edit taken against the share and every PC.
    int lost = 0;
    int duplicated = 0;
    int pcLost = 0;
    int pcDuplicated = 0;
    QStringList lostIds;
    int cutLost = 0;
    for (const Kind& kind : kKinds) {
        const TreeFile share = ShareFile(kind.kind);
        ASSERT_TRUE(share.read) << "the share's " << kind.name << " file can be read";
        QHash<QString, int> seen;
        for (const QString& id : share.ids)
            ++seen[id];
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            duplicated += it.value() - 1;
        for (auto it = made[kind.kind].cbegin(); it != made[kind.kind].cend(); ++it)
            if (!seen.contains(it.key())) {
                ++lost;
                cutLost += madeCut.contains(it.key()) ? 1 : 0;
                lostIds << it.key() + u'/' + QLatin1String(kind.name);
            }
        for (PC* pc : pcs) {
            const TreeFile local = File(*pc, kind.kind, false);
            QHash<QString, int> held;
            for (const QString& id : local.ids)
                ++held[id];
            for (auto it = held.cbegin(); it != held.cend(); ++it)
                pcDuplicated += it.value() - 1;
            for (auto it = made[kind.kind].cbegin(); it != made[kind.kind].cend(); ++it)
                pcLost += held.contains(it.key()) ? 0 : 1;
        }
    }
    std::sort(waits.begin(), waits.end());
    int refused = 0;
    for (const PcState& s : state)
        refused += s.refused;
    QStringList byKind;
    for (const auto& [what, count] : operationsOf)
        byKind << QStringLiteral("operations_%1=%2").arg(what).arg(count);
    QStringList byPc;
    for (size_t i = 0; i < pcs.size(); ++i)
        byPc << QStringLiteral("%1:%2").arg(pcs[i]->name).arg(state[i].edits - state[i].refused);
    // When the last of the edits D took while cut off reached the share, counted from
    // the moment its link came back.
    qint64 cutLastReached = -1;
    for (const QString& id : madeCut)
        if (reached.contains(id))
            cutLastReached = std::max(cutLastReached, reached[id] - mendedAt);
    QStringList figures{QStringLiteral("seconds=%1").arg(seconds),
                        QStringLiteral("seed=%1").arg(seed),
                        QStringLiteral("operations=%1").arg(operations)};
    figures += byKind;
    figures << QStringLiteral("edits=%1").arg(editsMade)
            << QStringLiteral("edits_by_pc=%1").arg(byPc.join(u','))
            << QStringLiteral("edits_checklist=%1").arg(made[ludkCHECKLIST].size())
            << QStringLiteral("edits_bookmark=%1").arg(made[ludkBOOKMARK].size())
            << QStringLiteral("edits_memo=%1").arg(made[ludkMEMO].size())
            << QStringLiteral("edits_not_taken=%1").arg(refused)
            << QStringLiteral("joins=%1").arg(joins)
            << QStringLiteral("kills=%1").arg(kills)
            << QStringLiteral("failed_restarts=%1").arg(failedRestarts)
            << QStringLiteral("cut_seconds=%1").arg(cutSeconds)
            << QStringLiteral("edits_on_d_while_cut=%1").arg(madeCut.size())
            << QStringLiteral("lost_of_those=%1").arg(cutLost)
            << QStringLiteral("longest_wait_of_those_ms=%1").arg(longestCutWait)
            << QStringLiteral("last_of_those_reached_after_mend_ms=%1").arg(cutLastReached)
            << QStringLiteral("gone_after_reaching_share=%1").arg(gone.size())
            << QStringLiteral("lost=%1").arg(lost)
            << QStringLiteral("duplicated=%1").arg(duplicated)
            << QStringLiteral("lost_on_pcs=%1").arg(pcLost)
            << QStringLiteral("duplicated_on_pcs=%1").arg(pcDuplicated)
            << QStringLiteral("longest_wait_ms=%1 %2").arg(longestWait).arg(longestWhat)
            << QStringLiteral("median_wait_ms=%1").arg(waits.empty() ? 0 : waits[waits.size() / 2])
            << QStringLiteral("drain_ms=%1").arg(drained)
            << QStringLiteral("files_equal_to_share=%1/%2").arg(equalFiles).arg(pcs.size() * std::size(kKinds))
            << QStringLiteral("pcs_equal_to_share=%1/4").arg(equal);
    WriteFigures(figures);
    EXPECT_GT(editsMade, 0);
    EXPECT_EQ(joins, 3) << "B, C and D joined";
    EXPECT_EQ(failedRestarts, 0);
    EXPECT_EQ(lost, 0) << qPrintable(lostIds.join(u' '));
    EXPECT_EQ(duplicated, 0);
    EXPECT_EQ(pcLost, 0);
    EXPECT_EQ(pcDuplicated, 0);
    EXPECT_EQ(equal, 4) << qPrintable(differing.join(QStringLiteral(", ")));
}

} // namespace
