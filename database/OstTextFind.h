#pragma once

// Finds a search pattern in a text: "*" for any run and "?" for any one character (both
// configurable), an escape character, case and width folding, and delimiter characters
// of the text that a match may pass over. Positions are 1-based, End inclusive.
//
// The matcher remembers, per pattern position after an any-run and per text position,
// whether the rest of the pattern matches there, so its work grows with the pattern's
// length times the text's length, whatever the pattern.

#include "WinLocale.h"
#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>

struct TOstTextFindOptionRec {
    char16_t AnyRun = 0; // 0: no any-run wildcard
    char16_t AnyOne = 0; // 0: no any-one wildcard
    char16_t Escape = 0; // 0: no escape
    QString Delimiters;  // characters of the text a match may pass over
};

// One match of a search; the caller owns the list (OstFreeTextFindList).
struct TOstTextFindMatch {
    std::int32_t Start = 0;
    std::int32_t End = 0;
    TOstTextFindMatch* Next = nullptr;
};

// One byte per character of the text plus one spare; 1 flags a matched character.
struct TOstTextFindMap {
    std::uint8_t* Data = nullptr;
    std::int32_t Size = 0;
};

// IgnoreWidth in the high byte, IgnoreCase in the low byte.
win::WORD OstMakeTextFindFlags(bool IgnoreCase, bool IgnoreWidth);
void OstMakeTextFindOption(char16_t AnyRun, char16_t AnyOne, char16_t Escape, const QString& Delimiters,
                           TOstTextFindOptionRec& Option);

// The first match of a list in text order (all matches with FindAll), or null. Locale 0
// is the user's default locale.
TOstTextFindMatch* OstTextFind(const QString& Pattern, const QString& Text, win::WORD Flags,
                               const TOstTextFindOptionRec& Option, win::LCID Locale, bool FindAll);
void OstFreeTextFindList(TOstTextFindMatch*& List);
bool OstTextContains(const QString& Pattern, const QString& Text, win::WORD Flags,
                     const TOstTextFindOptionRec& Option, win::LCID Locale);

// Data is null for an empty text.
void OstAllocTextFindMap(const QString& Text, TOstTextFindMap& Map);
void OstFreeTextFindMap(TOstTextFindMap& Map);
// Flags every match in Map (made for Text when it has no Data; a map with Data collects
// the flags of several patterns and must have been made for a text at least as long)
// and adds each distinct matched piece to Strings when given. The first match's Start,
// 0 when there is none.
int OstTextFindFlagAll(TOstTextFindMap& Map, const QString& Pattern, const QString& Text, win::WORD Flags,
                       const TOstTextFindOptionRec& Option, QStringList* Strings, win::LCID Locale);

// The matcher's work on this thread: one step per character comparison and per text
// position an any-run scan visits. Read by tests and benchmarks to bound it.
std::uint64_t OstGetTextFindSteps();
void OstResetTextFindSteps();

// A pattern without wildcards and escapes is matched without the memory that any-runs
// need, with the same results. Tests turn this off to compare it with the general matcher.
void OstSetTextFindPlainMatcher(bool Enabled);
