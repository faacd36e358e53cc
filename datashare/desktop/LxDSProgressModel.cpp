/*
 * Holds the state behind a progress display: bar, step text, count text and cancelling. Incoming
 * messages set only a target in most cases, and repeated AnimateStep calls move the bar towards
 * it. Depending on FlagCountLine, the target comes from the per-mille value or from file counts
 * alone. The return values of the message methods tell the sender whether the user has cancelled,
 * and once Cancelled is set later messages no longer change the display.
 */
#include "LxDSProgressModel.h"

#include <algorithm>

namespace {

// How far the bar moves in one animation tick.
constexpr int AnimationStep = 2;

} // namespace

void TLxDSProgressModel::Reset(int AStep, int AStepCount)
{
    StepCount = AStepCount;
    // A step outside 1 to AStepCount falls back to 1, so step 5 of 3 becomes step 1.
    Step = (AStepCount == 1 || AStep > AStepCount || AStep <= 0) ? 1 : AStep;
    BarMin = 0;
    BarMax = 100;
    BarPosition = 0;
    TargetPosition = 0;
    FilePosition = 0;
    FileCount = 0;
    StepText.clear();
    CountText.clear();
    LastCountText.clear();
}

win::LRESULT TLxDSProgressModel::EnableProgress(win::WPARAM CancelAllowed, win::LPARAM PerMille)
{
    if (Closing)
        return 0;
    if (!Cancelled) {
        CancelEnabled = CancelAllowed != 0 && !CancelConfirmed;
        BarMax = 100;
        if (!(Flags & FlagCountLine)) {
            // 455 per mille gives 45, which the animation approaches; 0 or 1000 puts the bar at
            // its end at once.
            TargetPosition = int(qint64(100) * qint64(PerMille) / 1000);
            if (TargetPosition >= BarMax || TargetPosition <= 0)
                BarPosition = std::clamp(TargetPosition, BarMin, BarMax);
        }
        AnimationWanted = true;
    }
    // 1 reports a confirmed cancel, 99 that the question is still open, 0 that work goes on.
    if (CancelConfirmed)
        return 1;
    return CancelAsking ? 99 : 0;
}

win::LRESULT TLxDSProgressModel::UpdateSection(win::WPARAM Count, win::LPARAM Current)
{
    if (Closing || Cancelled)
        return 0;
    // Only the low 16 bits of Count hold the number of steps. The reset also empties the bar for
    // the new section.
    Reset(int(Current), int(Count & 0xFFFF));
    return 0;
}

win::LRESULT TLxDSProgressModel::FileCountMessage(int Number, int Count)
{
    if (Closing)
        return 0;
    if (!Cancelled)
        UpdateCount(Number, Count);
    return CancelConfirmed ? 1 : 0;
}

win::LRESULT TLxDSProgressModel::TotalCountMessage(int AStep, int ASteps)
{
    if (Closing)
        return 0;
    if (!Cancelled)
        UpdateStepText(AStep, ASteps);
    return CancelConfirmed ? 1 : 0;
}

QString TLxDSProgressModel::BuildStepText(int A, int B) const
{
    // A single step (1 of 1) needs no text; step 2 of 5 puts "2/5" into the format.
    if (StepFormat.isEmpty() || A <= 0 || B <= 0 || (A == 1 && B == 1))
        return QString();
    QString text = StepFormat;
    return text.replace(QStringLiteral("%s"), QString::number(A) + QLatin1Char('/') + QString::number(B));
}

void TLxDSProgressModel::UpdateStepText(int A, int B)
{
    StepText = BuildStepText(A, B);
    FilePosition = 0;
    FileCount = 0;
}

void TLxDSProgressModel::UpdateCount(int Number, int Count)
{
    if (!CountFormat.isEmpty() && Number > 0 && Count > 0 && Count != NoCountValue) {
        FilePosition = std::min(Number, Count);
        FileCount = Count;
        QString text = CountFormat;
        text.replace(QStringLiteral("%s1"), QString::number(Count));
        text.replace(QStringLiteral("%s2"), QString::number(Number));
        CountText = text;
        // File 3 of 7 gives 300 / 7 = 42; the 64-bit product keeps large numbers from overflowing.
        TargetPosition = Number >= Count ? BarMax : int(qint64(Number) * BarMax / Count);
        if (!(Flags & FlagFileLine) && StepCount > 1)
            StepText = BuildStepText(Step, StepCount);
    } else if (Number < 1 && Count < 1) {
        // Only both values below 1 clear the count; 0 of 5 changes nothing.
        BarPosition = 0;
        TargetPosition = 0;
        BarMax = 100;
        CountText.clear();
    }
}

QString TLxDSProgressModel::CountLine()
{
    if (!(Flags & FlagCountLine) || Cancelled)
        return QString();
    if (!CountText.isEmpty()) {
        QString line = QStringLiteral("(");
        if (!StepText.isEmpty())
            line += StepText + QStringLiteral("  ");
        LastCountText = line + CountText + QStringLiteral(")");
    }
    // With no current count the last line built is shown again, until Reset or ConfirmCancel
    // clears it.
    return LastCountText;
}

bool TLxDSProgressModel::AnimateStep()
{
    if (Closing)
        return false;
    if (Restoring) {
        // While restoring the bar only moves down; a target above it makes the floor its present
        // position, which ends the animation.
        const int floor = std::max(BarMin, std::min(TargetPosition, BarPosition));
        if (BarPosition <= floor)
            return false;
        BarPosition = std::max(floor, BarPosition - AnimationStep);
        return true;
    }
    const int target = std::min(TargetPosition, BarMax);
    if (BarPosition >= target)
        return false;
    // The last step is cut short at the target: from 40 to 45 the bar goes 42, 44, 45.
    BarPosition = std::min(target, BarPosition + AnimationStep);
    return true;
}

void TLxDSProgressModel::ConfirmCancel()
{
    // Reset does not clear these flags, so a confirmed cancel outlasts a change of section.
    Cancelled = true;
    CancelEnabled = false;
    StepText.clear();
    CountText.clear();
    LastCountText.clear();
    TargetPosition = 0;
    CancelConfirmed = true;
}
