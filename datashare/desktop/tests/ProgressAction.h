#pragma once

// A share action for the progress window's tests: it copies Count files in Steps
// sections on a worker thread, reporting each through the action base's progress
// messages, and stops when the window answers that the user cancelled.

#include "LxDSCustomFileActions.h"

#include "WinThreads.h"

#include <atomic>

class ProgressAction : public TLxDataShareCustomCommandActionObject {
public:
    ProgressAction(int Steps, int Count, int FileMs) : FSteps(Steps), FCount(Count), FFileMs(FileMs)
    {
        ProgressIntervalMs = 0;
    }
    bool Execute() override
    {
        SetProgressActive(true);
        for (int step = 1; step <= FSteps; ++step) {
            SendSection(FSteps, step);
            SetTotalCount(step, FSteps, true);
            for (int file = 1; file <= FCount; ++file) {
                win::Sleep(win::DWORD(FFileMs));
                SetFileCount(file, FCount, true);
                const int done = (step - 1) * FCount + file;
                if (!SetProgress(done, FSteps * FCount))
                    return false;
                Files = done;
            }
        }
        return true;
    }
    std::atomic<int> Files{0};

private:
    int FSteps, FCount, FFileMs;
};
