#pragma once

// Device keywords and code lists: reading a device number or an error code against the
// search-kind table, compacting the comma list of devices or codes of a page into
// ranges, formatting such a list for display, and taking word delimiters out of search
// words. Free functions without state.

#include "LxExFindKeywordGroupCollection.h"
#include "OstListUtl.h"
#include "kesLxBase.h"

#include <QString>

#include <functional>

// The kind of rows with that FND_FILTER value; msksALL outside 1 to 8.
TLxSearchKindStatus KesSearchKindFromFilterValue(int FilterValue);
// The first kind from 2 to 12 whose list name equals Name ignoring case; 0 when none.
win::BYTE KesSearchKindFromListName(const QString& Name);
// Rest is Text after the first of the kind's alternate prefixes that it begins with.
bool KesStripAltPrefix(TLxSearchKindStatus Kind, const QString& Text, QString& Rest);
// Error codes (msksERR) give a decimal and a hexadecimal reading; device keywords of
// the kinds msksSM to msksSASD give one reading in the kind's notation, which must not
// be negative.
bool KesParseDeviceKeyword(const QString& Text, TLxSearchKindStatus Kind, bool AcceptBare,
                           TLxDeviceNumberRec& Number, TLxDeviceNumberRec& HexNumber);
// Without one leading and one trailing ",".
void KesTrimCommas(const QString& Text, QString& Result);

// Called before every 11th item of a list; setting Cancel ends the walk.
using TLxViewCodeProgressEvent = std::function<void(TObject* Sender, bool& Cancel)>;
// Compacts a comma list of devices or codes of the filter value's kind into ranges
// ("SM10-SM12,SM14"). With AllowShortcut a list longer than 4096 characters becomes one
// range from its first to its last entry.
void KesMakeViewCode(int FilterValue, const QString& List, bool AllowShortcut, QString& Text);
void KesMakeViewCodeEx(int FilterValue, const QString& List, bool AllowShortcut, QString& Text,
                       const TLxViewCodeProgressEvent& Progress);
// Every range "a-b" of a compacted list through RangeTemplate ("%s1", "%s2"), the
// entries joined by Separator.
void KesFormatCodeList(const QString& ViewCode, const QString& Separator, const QString& RangeTemplate,
                       QString& Text);
// "A,B" of a model-type list as "A/B"; the list ends at its first ",,"; "*" is none.
void KesFormatModelTypes(const QString& Text, QString& Result);
// Text without the word delimiters; with KeepWildcards "*" and "?" stay.
void KesRemoveWordDelimiters(const QString& Text, bool KeepWildcards, QString& Result);
