#pragma once

// Watches the owner file of a share that another PC is making, for a PC that wants to
// join it: the file is read at once and then every few seconds, until it says that the
// share can be shared (three readings in a row) or that it cannot be joined (six
// readings in a row of one of the reasons). The maker's PC and user, and the final
// result, are handed to the main thread.

#include "OstThrdUtl.h"

#include <QString>

#include <atomic>

class TLxQueryWaitNewMakeThread : public TOstLockThread {
public:
    // Results.
    static constexpr int ResultRunning = 0;
    static constexpr int ResultCanShare = 1;
    static constexpr int ResultReadError = 2;
    static constexpr int ResultNoFile = 3;
    static constexpr int ResultUnsupported = 4;
    static constexpr int ResultNotSharable = 5;

    // Starts at once; CheckIntervalMs between two readings (0: the protocol's 3 s).
    explicit TLxQueryWaitNewMakeThread(const QString& SharePath, int CheckIntervalMs = 0);
    ~TLxQueryWaitNewMakeThread() override;

    // The reading of one owner file: 0 still being made, else a final result's code.
    static int ClassifyOwnerFile(const QString& FileName);

    const QString& GetSharePath() const { return FSharePath; }
    int GetResult() const { return FResult; }

    // Set on the main thread.
    int Finished = 0;
    bool HolderKnown = false;
    QString HolderHost;
    QString HolderUser;

protected:
    void Execute() override;

private:
    QString FSharePath;
    int FCheckIntervalMs;
    std::atomic<int> FResult{ResultRunning};
};
