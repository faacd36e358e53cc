// One simulated PC of a shared folder (its own FOLVANE_ROOT, computer name and PC id),
// driven by lines on stdin:
//
//   lockpchelper <share path> [listlife=<seconds>] [check=<folder>]
//
// It shares every data kind over <share path>, answers "READY <pc id>" and takes:
//   REQ m | CAN m | TAKE m | SELF m | RELEASE m      one step of the protocol for method m,
//                                                   answered "<word> m 1|0"
//   ACQUIRE m <ms>       request, then pass after pass until the lock is held or the time
//                        is up: "ACQUIRE m 1|0"
//   ADVANCE <seconds>    moves this PC's clock on: "ADVANCE"
//   HEARTBEAT            "HEARTBEAT <counter> 1|0"
//   CHECKHOSTS           reads the heartbeats of the blocking PCs: "HOSTS <count> <stale 1|0>"
//   CUT                  cuts off silent hosts: "CUT 1|0"
//   UPDWRITE m | UPDCHANGED m | UPDSYNC m             update markers: "<word> m 1|0"
//   OUTDATED             "OUTDATED <set in hexadecimal>"
//   ENSURE 0|1 | SYNCALL | BACKUP | RESTORE | DROPSTATE                "<word> 1|0"
//   RELEASEALL           "RELEASEALL"
//   SOAK <seconds> <seed> [<hold ms>]
//                        takes and releases random methods until the time is up, each
//                        holding checked against the others' in the check folder:
//                        "SOAK <rounds> <lost> <violations>"
//   QUIT

#include "kesLxFolReferFile.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"

#include "OstFileLock.h"
#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "WinTime.h"

#include "HelperLines.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QStringList>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

TLxFovExclusionControl* control = nullptr;
double clockOffsetDays = 0;
QString checkFolder;

void Nap(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

QString Bit(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

// Request, then ask on every pass until the lock is this PC's.
bool Acquire(int method, int timeoutMs, QRandomGenerator& random)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        if (control->PlaceRequest(method, 0) && control->CanLock(method, 0) && control->TakeLock(method, 0)) {
            bool exists = false;
            if (control->IsLockedBySelf(method, exists, 0))
                return true;
        }
        Nap(2 + int(random.bounded(10)));
    }
    return false;
}

// As the service does: until neither the request nor the lock is there any more.
bool Release(int method)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        control->DeleteOwnRequest(method, 0);
        control->DeleteOwnLock(method, 0);
        bool exists = false;
        if (!control->ExistsOwnRequest(method, 0) && !control->IsLockedBySelf(method, exists, 0))
            return true;
        if (Clock::now() >= deadline)
            return false;
        Nap(5);
    }
}

// The holding of a lock, seen by every simulated PC: a hold file for as long as the lock
// is held, and one line per round in the check file.
int EnterCheck(const QString& pc, int method)
{
    const QString hold = checkFolder + pc + u'_' + QString::number(method) + QStringLiteral(".hold");
    OstWriteTextFile(hold, QStringLiteral("1"), ostfeUtf8Bom, false, false, 0);
    int violations = 0;
    TOstSearchRec sr;
    win::DWORD error = OstFindFirst(checkFolder + QStringLiteral("*.hold"), 0x3F, sr, 0);
    while (error == 0) {
        const QString base = sr.Name.chopped(5);
        const int cut = base.lastIndexOf(u'_');
        const QString other = base.left(cut);
        const int otherMethod = base.mid(cut + 1).toInt();
        if (other != pc && (KesExCtrlConflicts(method) >> otherMethod) & 1u) {
            ++violations;
            OstWriteTextFile(checkFolder + QStringLiteral("violations.txt"),
                             QStringLiteral("%1 %2 %3 %4\r\n").arg(pc).arg(method).arg(other).arg(otherMethod),
                             ostfeUtf8Bom, false, true, 0);
        }
        error = OstFindNext(sr, 0);
    }
    OstFindClose(sr);
    return violations;
}

void LeaveCheck(const QString& pc, int method, int round)
{
    TOstFileLock lock;
    const QString file = checkFolder + QStringLiteral("soak.txt");
    if (lock.Lock(file, true) == OST_FILELOCK_DONE) {
        OstWriteTextFile(file, QStringLiteral("%1 %2 %3\r\n").arg(pc).arg(method).arg(round), ostfeUtf8Bom, false,
                         true, 0);
        lock.Unlock();
    }
    OstDeleteFile(checkFolder + pc + u'_' + QString::number(method) + QStringLiteral(".hold"), 0);
}

void Soak(int seconds, quint32 seed, int holdMs)
{
    QRandomGenerator random(seed);
    const QString pc = TLxFovIOManager::GetHostName();
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    int rounds = 0, lost = 0, violations = 0;
    while (Clock::now() < end) {
        const int method = 1 + int(random.bounded(11));
        if (!Acquire(method, 60000, random)) {
            ++lost;
            Release(method);
            continue;
        }
        ++rounds;
        violations += EnterCheck(pc, method);
        if (holdMs > 0)
            Nap(int(random.bounded(holdMs + 1)));
        LeaveCheck(pc, method, rounds);
        if (!Release(method))
            ++lost;
    }
    HelperSay(QStringLiteral("SOAK %1 %2 %3").arg(rounds).arg(lost).arg(violations));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    TLxFovIOManager* manager = KesGetIOManager();
    manager->CreateLocalFolders(true, 0);
    TLxFolReferParam* param = manager->GetParam(0);
    param->Share = true;
    param->SetPath(args[1]);
    param->Database = (1 << frdkDOCUMENT) | (1 << frdkFUZZY) | (1 << frdkCHKLIST) | (1 << frdkBOOKMARK) | (1 << frdkMEMO);
    manager->SaveReferFile(0);
    manager->CreateSharedFolders(QString(), 0);
    manager->CreateSyncFolders(0);
    control = manager->GetExclusionControl();
    control->SetServiceMode(true);
    control->Clock = [] { return win::Now() + clockOffsetDays; };
    for (const QString& arg : args.mid(2)) {
        if (arg.startsWith(QLatin1String("listlife=")))
            control->ListLifeSeconds = arg.mid(9).toDouble();
        else if (arg.startsWith(QLatin1String("check=")))
            checkFolder = OstIncludeTrailingBackslash(arg.mid(6));
    }
    HelperSay(QStringLiteral("READY ") + manager->GetPCId());

    QRandomGenerator random(quint32(QCoreApplication::applicationPid()));
    QString line;
    while (HelperReadLine(line)) {
        const QStringList p = line.split(u' ', Qt::SkipEmptyParts);
        if (p.isEmpty())
            continue;
        const QString& word = p[0];
        const int m = p.size() > 1 ? p[1].toInt() : 0;
        const QString tail = p.size() > 1 ? u' ' + p[1] + u' ' : QStringLiteral(" ");
        if (word == QLatin1String("PING")) {
            HelperSay(QStringLiteral("PONG"));
        } else if (word == QLatin1String("REQ")) {
            HelperSay(word + tail + Bit(control->PlaceRequest(m, 0)));
        } else if (word == QLatin1String("CAN")) {
            HelperSay(word + tail + Bit(control->CanLock(m, 0)));
        } else if (word == QLatin1String("TAKE")) {
            HelperSay(word + tail + Bit(control->TakeLock(m, 0)));
        } else if (word == QLatin1String("SELF")) {
            bool exists = false;
            HelperSay(word + tail + Bit(control->IsLockedBySelf(m, exists, 0)));
        } else if (word == QLatin1String("RELEASE")) {
            HelperSay(word + tail + Bit(Release(m)));
        } else if (word == QLatin1String("ACQUIRE")) {
            HelperSay(word + tail + Bit(Acquire(m, p.value(2, QStringLiteral("10000")).toInt(), random)));
        } else if (word == QLatin1String("ADVANCE")) {
            clockOffsetDays += p.value(1).toDouble() / 86400.0;
            HelperSay(word);
        } else if (word == QLatin1String("HEARTBEAT")) {
            const bool ok = control->WriteConnectCounter(0);
            HelperSay(QStringLiteral("HEARTBEAT %1 %2").arg(control->GetConnectCounter()).arg(Bit(ok)));
        } else if (word == QLatin1String("CHECKHOSTS")) {
            control->GetOtherHosts()->CheckConnections(0);
            HelperSay(QStringLiteral("HOSTS %1 %2")
                          .arg(control->GetOtherHosts()->Count())
                          .arg(Bit(control->GetOtherHosts()->AnyStale())));
        } else if (word == QLatin1String("CUT")) {
            HelperSay(word + u' ' + Bit(control->GetOtherHosts()->CutStaleHosts()));
        } else if (word == QLatin1String("UPDWRITE")) {
            HelperSay(word + tail + Bit(control->WriteUpdateMarker(m, true, 0)));
        } else if (word == QLatin1String("UPDCHANGED")) {
            HelperSay(word + tail + Bit(control->IsUpdateMarkerChanged(m, 0)));
        } else if (word == QLatin1String("UPDSYNC")) {
            HelperSay(word + tail + Bit(control->SyncUpdateMarker(m, 0)));
        } else if (word == QLatin1String("OUTDATED")) {
            HelperSay(QStringLiteral("OUTDATED ") + QString::number(control->GetOutdatedMethods(0), 16).toUpper());
        } else if (word == QLatin1String("ENSURE")) {
            HelperSay(word + u' ' + Bit(control->EnsureUpdateMarkers(m != 0, 0)));
        } else if (word == QLatin1String("SYNCALL")) {
            HelperSay(word + u' ' + Bit(control->SyncAllUpdateMarkers(0)));
        } else if (word == QLatin1String("BACKUP")) {
            HelperSay(word + u' ' + Bit(control->BackupSyncState()));
        } else if (word == QLatin1String("RESTORE")) {
            HelperSay(word + u' ' + Bit(control->RestoreSyncStateFromBackup(0)));
        } else if (word == QLatin1String("DROPSTATE")) {
            control->DeleteLocalUpdateMarkers(0);
            control->DeleteSyncHost();
            HelperSay(word + u' ' + Bit(true));
        } else if (word == QLatin1String("RELEASEALL")) {
            control->ReleaseAll(0, 0, true);
            HelperSay(word);
        } else if (word == QLatin1String("SOAK")) {
            Soak(m, p.value(2).toUInt(), p.value(3, QStringLiteral("3")).toInt());
        } else if (word == QLatin1String("QUIT")) {
            break;
        } else {
            HelperSay(QStringLiteral("UNKNOWN ") + line);
        }
    }
    return 0;
}
