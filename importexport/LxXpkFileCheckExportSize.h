#pragma once

// The estimate of an export's size: the sizes of the files each chosen kind would carry,
// summed on a worker thread. Only sizes are read, never contents. After each counted
// file the counters are handed over to the window's side, which can stop the estimate
// there or hold it while it asks a question.

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class TLxImportExportManager;

class TLxXpkFileCheckExportSize {
public:
    struct TCounters {
        std::int64_t TotalSize = 0;
        std::int64_t ItemCount = 0;
        std::int64_t MissingCount = 0;
    };

    TLxXpkFileCheckExportSize(TLxImportExportManager* Manager, std::uint16_t Kinds, bool AllManuals);
    // Waits for the thread's end.
    ~TLxXpkFileCheckExportSize();
    TLxXpkFileCheckExportSize(const TLxXpkFileCheckExportSize&) = delete;
    TLxXpkFileCheckExportSize& operator=(const TLxXpkFileCheckExportSize&) = delete;

    void Start();
    bool Started() const { return FThread.joinable(); }
    bool Finished() const { return FFinished; }
    // The thread stops at its next hand-over.
    void SetCancel();
    // While set the thread waits at its next hand-over.
    void SetPause(bool Value);
    // The counters of the last hand-over.
    TCounters Published() const;
    // Whether the thread ended on a cancel.
    bool Stopped() const { return FStop; }

    // The whole estimate on the calling thread (what the worker runs).
    void Execute();

private:
    // False once the estimate must stop.
    bool HandOver();
    // A counted item's file; False once the estimate must stop.
    bool AddFile(const QString& File, bool CountItem, bool MissingCounts);
    bool AddKind(int Kind);

    TLxImportExportManager* FManager;
    std::uint16_t FKinds;
    bool FAllManuals;
    TCounters FWorking;
    TCounters FPublished;
    mutable std::mutex FLock;
    std::condition_variable FPauseEnded;
    std::atomic<bool> FCancel{false};
    std::atomic<bool> FPause{false};
    std::atomic<bool> FStop{false};
    std::atomic<bool> FFinished{false};
    std::thread FThread;
};

// Size / 1,000,000,000 to two decimals ("#,##0.00", halves to even); 2.00 below
// 2,000,000,000.
QString KesFormatGigabytes(std::int64_t Size);
