#pragma once

// The state that the steps of one import or export share: the owner window they report
// to, the job, the two outcome flags and the progress position.

#include "WinTypes.h"

#include <QString>

#include <cstdint>

class TLxImportExportCollection;

struct TIEFileRun {
    TIEFileRun(win::HWND Owner, TLxImportExportCollection* Job, bool& ItemError, bool& Cancelled, int& Position)
        : Owner(Owner), Job(Job), ItemError(ItemError), Cancelled(Cancelled), Position(Position)
    {
    }

    // The owner's markers; false sets Cancelled.
    bool Continue();
    // A step message; an answer of 0 sets Cancelled.
    bool Step(std::uint16_t Number);
    // The position raised by By and sent with the position the step will reach.
    bool Advance(int By, int Target);
    bool Total(int Value);
    // "ItemError[<Routine>:(<Number>)<What>] ..." and the flag.
    void Error(const QString& Routine, int Number, const QString& What, const QString& Detail);

    win::HWND Owner;
    TLxImportExportCollection* Job;
    bool& ItemError;
    bool& Cancelled;
    int& Position;
};

QString KesIEQuote(const QString& Text);
QString KesIEBool(bool Value);
