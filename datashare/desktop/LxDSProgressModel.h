#pragma once

// What the progress window of the data-share service shows and answers, apart from its
// controls: the bar's target, the step and count texts, and the cancel state that the
// share actions on the worker thread read from the answers to their progress messages
// (0 go on, 1 cancelled, 99 ask again: the user is deciding).

#include "WinTypes.h"

#include <QString>

class TLxDSProgressModel {
public:
    // Flag bits: the file line, the count line (file counts drive the bar), Cancel.
    static constexpr int FlagFileLine = 1;
    static constexpr int FlagCountLine = 2;
    static constexpr int FlagCancel = 4;
    // A file count of this value is a placeholder of the senders, never shown.
    static constexpr int NoCountValue = 20000;

    QString StepFormat;
    QString CountFormat;
    int Flags = 0;
    int StepCount = 0;
    int Step = 0;
    int BarMin = 0;
    int BarMax = 100;
    int BarPosition = 0;
    int TargetPosition = 0;
    int FilePosition = 0;
    int FileCount = 0;
    QString StepText;
    QString CountText;
    QString LastCountText;
    bool CancelEnabled = false;
    bool CancelAsking = false;
    bool CancelConfirmed = false;
    bool Cancelled = false;
    bool Restoring = false;
    bool Closing = false;
    // Set when a message wants the bar animation to run.
    bool AnimationWanted = false;

    // Sets the step of a multi-step action (1 for a single step or a step out of range)
    // and clears the bar, the counters and the texts.
    void Reset(int AStep, int AStepCount);

    // The registered progress messages, as the window procedure answers them.
    win::LRESULT EnableProgress(win::WPARAM CancelAllowed, win::LPARAM PerMille);
    win::LRESULT UpdateSection(win::WPARAM Count, win::LPARAM Current);
    win::LRESULT FileCountMessage(int Number, int Count);
    win::LRESULT TotalCountMessage(int AStep, int ASteps);

    // The step text from step a of b (the file counter is reset).
    void UpdateStepText(int A, int B);
    // The count text and the bar's target from file Number of Count.
    void UpdateCount(int Number, int Count);
    // The count line as shown: empty without its flag, else the last non-empty one.
    QString CountLine();
    // One tick of the bar animation; false when the bar is where it should be.
    bool AnimateStep();

    // The user confirmed the cancel: the display freezes and the bar goes back to 0.
    void ConfirmCancel();

private:
    QString BuildStepText(int A, int B) const;
};
