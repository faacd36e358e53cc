#pragma once

// Import of a fuzzy list from another file: it replaces the destination list, or its
// words are merged into the destination's groups. The merge never breaks a destination
// group apart and never moves a word; it only adds the words the destination lacks.

#include "OstListUtl.h"

#include <QString>

class TLxAimaiCompletCollection;

constexpr int liakADDED = 1;
constexpr int liakPRESENT = 2;
constexpr int liakNOTADDED = 3;

// One line of the merge report.
class TLxImportAppendItem : public TObject {
public:
    TLxImportAppendItem(const QString& Text, int Kind) : Text(Text), Kind(Kind) {}

    QString Text;
    int Kind; // liakADDED, liakPRESENT or liakNOTADDED
};

// The report of one merge, in the order the words were judged.
class TLxImportAppendCollection : public TOstObjectCollection {
public:
    TLxImportAppendItem* Add(const QString& Text, int Kind);
    TLxImportAppendItem* GetItem(int Index) const { return ItemAs<TLxImportAppendItem>(Index); }
};

// Whether DestFile was written. Dictionary receives the imported list. Failed: the
// source could not be read, the merge or the write failed, or words were left out;
// Added: the words the merge added.
bool KesImportFuzzyListFile(const QString& SourceFile, const QString& DestFile, TLxAimaiCompletCollection* Dictionary,
                            bool Merge, bool& Failed, int& Added);
bool KesMergeFuzzyListFile(const QString& DestFile, TLxAimaiCompletCollection* Import,
                           TLxImportAppendCollection* Report);
