/*
 * Carries the cancel and error state of one run while reporting to the owner window: a refused
 * check, step, progress or total sets Cancelled, which nothing here clears again, and the text
 * helpers shape values for the log.
 */
#include "IEFileRun.h"

#include "kesLxIEFileUtl.h"

bool TIEFileRun::Continue()
{
    if (Cancelled)
        return false;
    if (!KesIEFileCheckContinue(Owner))
        Cancelled = true;
    return !Cancelled;
}

bool TIEFileRun::Step(std::uint16_t Number)
{
    if (!KesIEFileSendStep(Owner, Number))
        Cancelled = true;
    return !Cancelled;
}

bool TIEFileRun::Advance(int By, int Target)
{
    // The position moves before the message goes out, so it counts even when the owner refuses; a
    // By of 0 just announces a new target.
    Position += By;
    if (!KesIEFileSendProgress(Owner, std::uint32_t(Position), std::uint32_t(Target)))
        Cancelled = true;
    return !Cancelled;
}

bool TIEFileRun::Total(int Value)
{
    if (!KesIEFileSendTotal(Owner, std::uint32_t(Value)))
        Cancelled = true;
    return !Cancelled;
}

void TIEFileRun::Error(const QString& Routine, int Number, const QString& What, const QString& Detail)
{
    KesIEFileLog(QStringLiteral("ItemError[") + Routine + QStringLiteral(":(") + QString::number(Number) + u')' + What
                 + QStringLiteral("] ... ") + Detail);
    ItemError = true;
}

QString KesIEQuote(const QString& Text)
{
    return u'"' + Text + u'"';
}

QString KesIEBool(bool Value)
{
    return Value ? QStringLiteral("True") : QStringLiteral("False");
}
