// sharesoak: four PCs on one shared folder for a while, each a data root of its own with
// its own computer name, user name and PC id, its own lxdatsrv and a dsdriver that
// speaks to it as the suite's programs do. A and B share from the start; C and D join
// while the others edit (D reaches the share through a link of its own, which is cut
// once for a while). The PCs queue check-list and bookmark edits and ask for their
// replay; every interval a random sharing PC is killed with its programs and started
// again. Each PC's user edits every 1 to 3 s. At the end every edit that a PC took must be in the share once, and every
// PC's tree files must equal the share's.
//
//   sharesoak [--seconds N] [--kill-every N] [--cut N] [--keep]
//
// Prints the figures as "key=value" lines and ends with 0 when nothing was lost or
// duplicated and every PC's files equal the share's, 1 otherwise.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The kinds edited, with the method that replays each (check lists, bookmarks).
struct Kind {
    int kind;
    int method;
};
constexpr Kind kKinds[] = {{1, 8}, {2, 9}};
constexpr int kSyncMethod = 11;

void Say(const QString& Text)
{
    std::printf("%s\n", Text.toLocal8Bit().constData());
    std::fflush(stdout);
}

// A program talked to by lines.
class Program {
public:
    bool Start(const QString& Path, const QProcessEnvironment& Env)
    {
        buffer_.clear();
        process_.setProcessEnvironment(Env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(Path, {});
        return process_.waitForStarted(10000);
    }
    // The first line from now on that starts with Prefix; empty when none came in time.
    QString WaitForLine(const QString& Prefix, int TimeoutMs = 30000)
    {
        QDeadlineTimer deadline(TimeoutMs);
        for (;;) {
            buffer_ += process_.readAllStandardOutput();
            int nl;
            while ((nl = buffer_.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(buffer_.left(nl)).trimmed();
                buffer_.remove(0, nl + 1);
                if (line.startsWith(Prefix))
                    return line;
            }
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                return QString();
            process_.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 100)));
        }
    }
    QString Ask(const QString& Line, int TimeoutMs = 10000)
    {
        if (process_.state() != QProcess::Running)
            return QString();
        process_.write((Line + u'\n').toUtf8());
        process_.waitForBytesWritten(5000);
        return WaitForLine(Line.section(u' ', 0, 0).section(u'\t', 0, 0), TimeoutMs);
    }
    void Kill()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    bool WaitForExit(int TimeoutMs) { return process_.state() == QProcess::NotRunning || process_.waitForFinished(TimeoutMs); }
    bool Running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
    QByteArray buffer_;
};

struct Pc {
    QString name;
    QString share; // the path by which this PC reaches the share
    QProcessEnvironment env;
    Program driver;
    Program service;
    bool sharing = false;
    bool alive = false;
    int edits = 0;
    qint64 nextEdit = 0;
};

class Soak {
public:
    Soak(const QString& Folder, int Seconds, int KillEvery, int Cut)
        : folder_(Folder), seconds_(Seconds), killEvery_(KillEvery), cut_(Cut)
    {
        bin_ = QCoreApplication::applicationDirPath() + u'/';
        share_ = folder_ + QStringLiteral("/share/");
        QDir().mkpath(share_);
    }

    int Run()
    {
        for (int i = 0; i < 4; ++i) {
            auto pc = std::make_unique<Pc>();
            pc->name = QStringLiteral("PC%1").arg(QChar(u'A' + i));
            pc->share = share_;
            if (i == 3) {
                // D reaches the share through a link of its own: cutting it cuts D's network.
                link_ = folder_ + QStringLiteral("/net-d");
                QFile::link(QDir(share_).absolutePath(), link_);
                pc->share = link_ + u'/';
            }
            const QString root = folder_ + u'/' + pc->name;
            QDir().mkpath(root);
            pc->env = QProcessEnvironment::systemEnvironment();
            const QStringList vars{QStringLiteral("FOLVANE_ROOT=") + root, QStringLiteral("FOLVANE_COMPUTERNAME=") + pc->name,
                                   QStringLiteral("FOLVANE_USERNAME=user") + pc->name, QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                                   QStringLiteral("FOLVANE_LXDATSRV_EXIT_DELAY_S=3600"),
                                   QStringLiteral("FOLVANE_LXDATSRV_FIRST_TICK_MS=100"),
                                   QStringLiteral("FOLVANE_LXDATSRV_NETCHECK_MS=300"),
                                   QStringLiteral("FOLVANE_LXDATSRV_BUSY_PASS_MS=200"),
                                   QStringLiteral("FOLVANE_LXDATSRV_MARKER_LIST_MS=500"),
                                   QStringLiteral("FOLVANE_LXDATSRV_STALE_HOST_S=5")};
            for (const QString& v : vars)
                pc->env.insert(v.section(u'=', 0, 0), v.section(u'=', 1));
            pcs_.push_back(std::move(pc));
        }
        bool ready = true;
        for (size_t i = 0; i < pcs_.size() && ready; ++i) {
            Pc& pc = *pcs_[i];
            ready = pc.driver.Start(bin_ + QStringLiteral("dsdriver"), pc.env)
                    && !pc.driver.WaitForLine(QStringLiteral("READY")).isEmpty();
            const QString setup = i < 2 ? pc.driver.Ask(QStringLiteral("SETUP\t") + pc.share) : pc.driver.Ask(QStringLiteral("LOCAL"));
            ready = ready && setup.endsWith(QLatin1String(" 1"));
            pc.sharing = i < 2;
        }
        QSet<QString> ids;
        for (auto& pc : pcs_)
            ids << pc->driver.Ask(QStringLiteral("PCID")).section(u' ', 1);
        if (!ready || ids.size() != int(pcs_.size())) {
            Say(QStringLiteral("error=the PCs could not be set up, each with its own id"));
            StopAll();
            return 1;
        }
        for (auto& pc : pcs_)
            ready = StartService(*pc) && ready;
        if (!ready) {
            Say(QStringLiteral("error=a service did not answer"));
            StopAll();
            return 1;
        }

        QElapsedTimer clock;
        clock.start();
        qint64 nextKill = killEvery_ * 1000LL;
        qint64 nextPoll = 0;
        const qint64 cutAt = seconds_ * 1000LL / 3;
        bool cut = false;
        bool cutDone = false;
        std::vector<std::pair<Pc*, qint64>> restarts;
        const qint64 joinAt[] = {0, 0, seconds_ * 1000LL / 12, seconds_ * 1000LL / 6};
        size_t next = 0;
        while (clock.elapsed() < seconds_ * 1000LL) {
            const qint64 now = clock.elapsed();
            for (size_t i = 2; i < pcs_.size(); ++i) {
                Pc& pc = *pcs_[i];
                if (!pc.sharing && pc.alive && now >= joinAt[i]) {
                    const QString asked = pc.driver.Ask(QStringLiteral("JOIN\t") + pc.share);
                    ++operations_;
                    if (asked == QLatin1String("JOIN 1")) {
                        pc.sharing = true;
                        ++joins_;
                        Say(QStringLiteral("t=%1 join %2").arg(now / 1000).arg(pc.name));
                    }
                }
            }
            if (!cutDone && !cut && now >= cutAt) {
                QFile::rename(link_, link_ + QStringLiteral(".cut"));
                cut = true;
                ++operations_;
                Say(QStringLiteral("t=%1 cut PCD").arg(now / 1000));
            } else if (cut && now >= cutAt + cut_ * 1000LL) {
                QFile::rename(link_ + QStringLiteral(".cut"), link_);
                cut = false;
                cutDone = true;
                Say(QStringLiteral("t=%1 link of PCD back").arg(now / 1000));
            }
            for (auto it = restarts.begin(); it != restarts.end();) {
                if (now >= it->second) {
                    Restart(*it->first);
                    it = restarts.erase(it);
                } else {
                    ++it;
                }
            }
            if (now >= nextKill) {
                nextKill += killEvery_ * 1000LL;
                std::vector<Pc*> candidates;
                for (auto& pc : pcs_)
                    if (pc->alive && pc->sharing && Shared(*pc))
                        candidates.push_back(pc.get());
                if (!candidates.empty()) {
                    Pc* victim = candidates[QRandomGenerator::global()->bounded(int(candidates.size()))];
                    victim->service.Kill();
                    victim->driver.Kill();
                    victim->alive = false;
                    ++kills_;
                    ++operations_;
                    Say(QStringLiteral("t=%1 kill %2").arg(now / 1000).arg(victim->name));
                    restarts.emplace_back(victim, now + 3000);
                }
            }
            // One edit of the next PC that shares and whose user edits again by now (every 1
            // to 3 s), and its replay asked for.
            for (size_t tried = 0; tried < pcs_.size(); ++tried) {
                Pc& pc = *pcs_[next];
                next = (next + 1) % pcs_.size();
                if (!pc.alive || !pc.sharing || now < pc.nextEdit)
                    continue;
                pc.nextEdit = now + 1000 + QRandomGenerator::global()->bounded(2000);
                const Kind& kind = kKinds[pc.edits % 2];
                const QString id = QStringLiteral("%1-%2").arg(pc.name).arg(pc.edits);
                const QString asked = pc.driver.Ask(QStringLiteral("EDIT %1 %2 n%3").arg(kind.kind).arg(id).arg(pc.edits));
                ++operations_;
                if (asked == QLatin1String("EDIT 1")) {
                    ++pc.edits;
                    acked_[kind.kind].insert(id, clock.elapsed());
                    pc.driver.Ask(QStringLiteral("REQUEST %1").arg(kind.method));
                    ++operations_;
                } else if (!asked.isEmpty()) {
                    Say(QStringLiteral("t=%1 %2 refused an edit: %3").arg(now / 1000).arg(pc.name, asked));
                }
                break;
            }
            if (now >= nextPoll) {
                nextPoll = now + 2000;
                Poll(clock.elapsed());
            }
            QThread::msleep(100);
        }
        if (cut)
            QFile::rename(link_ + QStringLiteral(".cut"), link_);
        for (auto& [pc, at] : restarts)
            Restart(*pc);
        Say(QStringLiteral("t=%1 edits end").arg(clock.elapsed() / 1000));
        return Finish(clock);
    }

private:
    bool StartService(Pc& Pc)
    {
        if (!Pc.service.Start(bin_ + QStringLiteral("lxdatsrv"), Pc.env))
            return false;
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            if (Pc.driver.Ask(QStringLiteral("BUSY 0")).section(u' ', -1).toInt() > 0) {
                Pc.alive = true;
                return true;
            }
            QThread::msleep(200);
        }
        return false;
    }
    // The PC starts again after its death: its driver stops what its dead service left
    // running (its servers), and its service starts anew.
    void Restart(Pc& Pc)
    {
        if (!Pc.driver.Start(bin_ + QStringLiteral("dsdriver"), Pc.env) || Pc.driver.WaitForLine(QStringLiteral("READY")).isEmpty())
            return;
        Pc.driver.Ask(QStringLiteral("STOP"), 60000);
        if (!StartService(Pc))
            Say(QStringLiteral("%1's service did not answer after its restart").arg(Pc.name));
    }
    bool Shared(Pc& Pc) { return Pc.driver.Ask(QStringLiteral("SHARED")).startsWith(QLatin1String("SHARED 1")); }
    bool Idle(Pc& Pc)
    {
        return Pc.driver.Ask(QStringLiteral("BUSY 0")).section(u' ', -1).toInt() == 50
               && Pc.driver.Ask(QStringLiteral("BUSY 11")).section(u' ', -1).toInt() == 50;
    }
    // The share's tree file of Kind through a PC that reaches it: its md5 and its ids.
    bool ShareFile(int Kind, QString& Md5, QStringList& Ids)
    {
        for (auto& pc : pcs_) {
            if (!pc->alive || !pc->sharing || pc->name == QLatin1String("PCD"))
                continue;
            const QString answer = pc->driver.Ask(QStringLiteral("FILE %1 1").arg(Kind));
            if (answer.isEmpty())
                continue;
            Md5 = answer.section(u' ', 1, 1);
            Ids = answer.section(u' ', 2, 2).split(u',', Qt::SkipEmptyParts);
            Ids.removeAll(QStringLiteral("-"));
            return true;
        }
        return false;
    }
    // Records when each edit reached the share; the number still missing.
    int Poll(qint64 Now)
    {
        int missing = 0;
        for (const Kind& kind : kKinds) {
            QString md5;
            QStringList ids;
            if (!ShareFile(kind.kind, md5, ids))
                return -1;
            const QSet<QString> present(ids.begin(), ids.end());
            for (auto it = acked_[kind.kind].cbegin(); it != acked_[kind.kind].cend(); ++it) {
                if (arrived_[kind.kind].contains(it.key()))
                    continue;
                if (present.contains(it.key())) {
                    arrived_[kind.kind].insert(it.key());
                    waits_.push_back(Now - it.value());
                    if (Now - it.value() > 60000)
                        Say(QStringLiteral("t=%1 %2 reached the share after %3 s").arg(Now / 1000).arg(it.key()).arg((Now - it.value()) / 1000));
                    if (Now - it.value() > longestWait_) {
                        longestWait_ = Now - it.value();
                        longestId_ = it.key();
                        longestAt_ = it.value();
                    }
                } else {
                    ++missing;
                }
            }
        }
        return missing;
    }

    int Finish(QElapsedTimer& Clock)
    {
        // Every PC replays what it holds (asked again now and then: a request takes the
        // kind's lock even with nothing queued), until the share has every edit.
        int missing = -1;
        QDeadlineTimer deadline(900000);
        for (int round = 0; !deadline.hasExpired(); ++round) {
            if (round % 15 == 0)
                for (auto& pc : pcs_)
                    for (const Kind& kind : kKinds)
                        pc->driver.Ask(QStringLiteral("REQUEST %1").arg(kind.method));
            missing = Poll(Clock.elapsed());
            if (missing == 0)
                break;
            QThread::msleep(2000);
        }
        Say(QStringLiteral("t=%1 share complete: %2").arg(Clock.elapsed() / 1000).arg(missing == 0 ? 1 : 0));
        // Every PC takes the share's files (a synchronisation asked for when it is idle
        // and its files differ, at most every 30 s) and has nothing left to do.
        int equal = 0;
        QHash<Pc*, qint64> asked;
        QDeadlineTimer settle(900000);
        while (!settle.hasExpired()) {
            equal = 0;
            for (auto& pc : pcs_) {
                if (!Idle(*pc))
                    continue;
                bool same = true;
                for (const Kind& kind : kKinds) {
                    QString md5;
                    QStringList ids;
                    const QString local = pc->driver.Ask(QStringLiteral("FILE %1 0").arg(kind.kind)).section(u' ', 1, 1);
                    same = same && ShareFile(kind.kind, md5, ids) && local == md5;
                }
                if (same) {
                    ++equal;
                } else if (Clock.elapsed() - asked.value(pc.get(), -30000) >= 30000) {
                    asked[pc.get()] = Clock.elapsed();
                    pc->driver.Ask(QStringLiteral("LOCK %1").arg(kSyncMethod));
                }
            }
            if (equal == int(pcs_.size()))
                break;
            QThread::msleep(2000);
        }
        Say(QStringLiteral("t=%1 settled").arg(Clock.elapsed() / 1000));
        int lost = 0;
        int duplicated = 0;
        int edits = 0;
        for (const Kind& kind : kKinds) {
            QString md5;
            QStringList ids;
            ShareFile(kind.kind, md5, ids);
            QHash<QString, int> seen;
            for (const QString& id : ids)
                ++seen[id];
            for (auto it = seen.cbegin(); it != seen.cend(); ++it)
                duplicated += it.value() - 1;
            for (auto it = acked_[kind.kind].cbegin(); it != acked_[kind.kind].cend(); ++it) {
                ++edits;
                if (!seen.contains(it.key())) {
                    ++lost;
                    Say(QStringLiteral("lost %1 (kind %2)").arg(it.key()).arg(kind.kind));
                }
            }
        }
        Say(QStringLiteral("seconds=%1").arg(seconds_));
        Say(QStringLiteral("operations=%1").arg(operations_));
        Say(QStringLiteral("edits=%1").arg(edits));
        Say(QStringLiteral("joins=%1").arg(joins_));
        Say(QStringLiteral("kills=%1").arg(kills_));
        Say(QStringLiteral("cuts=1 (%1 s)").arg(cut_));
        Say(QStringLiteral("lost=%1").arg(lost));
        Say(QStringLiteral("duplicated=%1").arg(duplicated));
        Say(QStringLiteral("longest_wait_ms=%1 (%2, taken at t=%3 s)").arg(longestWait_).arg(longestId_).arg(longestAt_ / 1000));
        std::sort(waits_.begin(), waits_.end());
        if (!waits_.empty())
            Say(QStringLiteral("median_wait_ms=%1").arg(waits_[waits_.size() / 2]));
        Say(QStringLiteral("waits_over_60s=%1").arg(std::count_if(waits_.begin(), waits_.end(), [](qint64 W) { return W > 60000; })));
        Say(QStringLiteral("pcs_equal_to_share=%1/%2").arg(equal).arg(pcs_.size()));
        StopAll();
        return lost == 0 && duplicated == 0 && equal == int(pcs_.size()) ? 0 : 1;
    }

    // Every PC's service closes and the servers it started end; what still runs is killed.
    void StopAll()
    {
        for (auto& pc : pcs_) {
            if (!pc->driver.Running() && pc->driver.Start(bin_ + QStringLiteral("dsdriver"), pc->env))
                pc->driver.WaitForLine(QStringLiteral("READY"));
            pc->driver.Ask(QStringLiteral("STOP"), 60000);
            if (!pc->service.WaitForExit(10000))
                pc->service.Kill();
            pc->driver.Kill();
        }
    }

    QString folder_;
    int seconds_;
    int killEvery_;
    int cut_;
    QString bin_;
    QString share_;
    QString link_;
    std::vector<std::unique_ptr<Pc>> pcs_;
    QHash<QString, qint64> acked_[3];
    QSet<QString> arrived_[3];
    qint64 longestWait_ = 0;
    QString longestId_;
    qint64 longestAt_ = 0;
    std::vector<qint64> waits_;
    int operations_ = 0;
    int joins_ = 0;
    int kills_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const auto value = [&args](const char* Name, int Default) {
        const int at = args.indexOf(QLatin1String(Name));
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : Default;
    };
    QTemporaryDir folder(QStringLiteral("/tmp/fvsoak-XXXXXX"));
    if (!folder.isValid())
        return 1;
    folder.setAutoRemove(!args.contains(QStringLiteral("--keep")));
    Say(QStringLiteral("folder=") + folder.path());
    Soak soak(folder.path(), value("--seconds", 600), value("--kill-every", 30), value("--cut", 55));
    return soak.Run();
}
