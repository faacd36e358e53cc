#pragma once

// Comparisons of markup files that tell whether two copies of a user-data document say
// the same, whatever their bytes: the synchronisation check and the append merge use
// them on the fuzzy-word lists.

#include "WinTypes.h"

#include <QString>
#include <QStringList>

class TOstMLNode;

// Both nodes without children, or both child lists equal node by node: same kind, same
// markup ignoring case, equal children.
bool KesCompareMarkupChildren(TOstMLNode* NodeA, TOstMLNode* NodeB);
// True when the comparison could be made. Both missing are the same; one missing is the
// same as an empty document. CompareText: whole tags of the top level, else their names.
bool KesCompareMarkupFiles(
    const QString& FileA, const QString& FileB, bool CompareText, win::BYTE RetryMode, bool& Same);
// Appends the plain "*.xml" files of Folder that NameList lacks; False when the listing
// failed for another reason than finding nothing.
bool KesListMarkupFiles(const QString& Folder, QStringList& NameList, int& Count, win::BYTE RetryMode);
// The staged fuzzy lists against the share's, by tag names; True when compared.
bool KesCompareFuzzyLists(bool& Same, win::BYTE RetryMode);
