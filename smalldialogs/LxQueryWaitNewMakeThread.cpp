/*
 * Reads an owner file repeatedly on a worker thread until the readings settle. Classify turns each
 * reading into one result code, and Execute counts the shareable and the refusing ones. The
 * holder's names and the final code are written inside Synchronize, so the main thread can read
 * those fields without a lock, while FResult is atomic. A thread terminated early leaves both
 * results at 0.
 */
#include "LxQueryWaitNewMakeThread.h"

#include "kesLxFolOwnerFile.h"

#include <QElapsedTimer>

#include <chrono>
#include <thread>

namespace {

constexpr int kDefaultCheckMs = 3000;
constexpr int kRetries = 3;

int Classify(TLxFolOwnerFile& Owner, const QString& FileName)
{
    const TLxFolOwnerFlags flags = Owner.LoadFromFile(FileName, kRetries);
    if (flags & lofsINFOFAILED)
        return TLxQueryWaitNewMakeThread::ResultReadError;
    if (!(flags & lofsEXISTS))
        return TLxQueryWaitNewMakeThread::ResultNoFile;
    // There, but it could not be read or is no owner file.
    if (!(flags & lofsLOADED))
        return TLxQueryWaitNewMakeThread::ResultReadError;
    if (!(flags & lofsSUPPORTED))
        return TLxQueryWaitNewMakeThread::ResultUnsupported;
    // Tested before CanShared, so a file with both set still counts as being made.
    if (Owner.NewMaking)
        return TLxQueryWaitNewMakeThread::ResultRunning;
    if (Owner.CanShared)
        return TLxQueryWaitNewMakeThread::ResultCanShare;
    return TLxQueryWaitNewMakeThread::ResultNotSharable;
}

} // namespace

TLxQueryWaitNewMakeThread::TLxQueryWaitNewMakeThread(const QString& SharePath, int CheckIntervalMs)
    : FSharePath(SharePath), FCheckIntervalMs(CheckIntervalMs > 0 ? CheckIntervalMs : kDefaultCheckMs)
{
    // Last, because Execute reads the path and the interval as soon as it runs.
    Start();
}

TLxQueryWaitNewMakeThread::~TLxQueryWaitNewMakeThread()
{
    // Called here because Execute uses this class's members, which are already gone when the base
    // destructor runs.
    BeforeDestruction();
}

int TLxQueryWaitNewMakeThread::ClassifyOwnerFile(const QString& FileName)
{
    TLxFolOwnerFile owner;
    return Classify(owner, FileName);
}

void TLxQueryWaitNewMakeThread::Execute()
{
    const QString fileName = KesMakeOwnerFileName(FSharePath, false);
    TLxFolOwnerFile owner;
    bool published = false;
    int shareable = 0;
    int refused = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 nextCheck = 0;
    while (!GetTerminated()) {
        // Short sleeps let a termination be noticed within about 10 ms instead of a whole check
        // interval.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (GetTerminated())
            break;
        if (clock.elapsed() < nextCheck)
            continue;
        const int result = Classify(owner, fileName);
        nextCheck = clock.elapsed() + FCheckIntervalMs;
        if (!published && owner.GetLoaded()) {
            published = true;
            const QString host = owner.Host;
            const QString user = owner.User;
            Synchronize([this, host, user] {
                HolderHost = host;
                HolderUser = user;
                HolderKnown = true;
            });
        }
        if (result == ResultCanShare) {
            refused = 0;
            ++shareable;
        } else if (result != ResultRunning) {
            shareable = 0;
            ++refused;
        }
        // At the default 3 s, three shareable readings take at least 6 s and six refusals 15 s.
        // Refusals of different kinds add up and the last one is the result: five ResultNoFile,
        // then ResultReadError, give ResultReadError.
        if (shareable >= 3 || refused >= 6) {
            FResult = result;
            Synchronize([this, result] { Finished = result; });
            return;
        }
    }
}
