#pragma once

// The dialog library's read-only view of the index database's manual table: the title
// record and key of one manual and the list of stored manuals of a language selection,
// as the manual selection dialog fills its lists. Rows count when they pass the manual
// filter; the single-manual queries take any status above 0, the list statuses 3..99999.

#include "LxDBIndexDatabseBase.h"

#include "kesLxBase.h"

#include <QString>

#include <cstdint>
#include <memory>

class TLxSelManualCollection;

class TLxDBIndexManualTableSelecter : public TLxDBCustomTable {
public:
    using TLxDBCustomTable::TLxDBCustomTable;

    // The newest row of the manual as nine fields joined by Separator: language (four
    // hex digits, every custom language "F009"), model, version, display, file path,
    // author, class and media (raw decimal values), then the caption. Empty for an id
    // not above 0 or no row.
    void GetManualTitleFile(std::int32_t ManualID, QChar Separator, QString& Record);
    // "<model>_<version>" of the manual; empty when none.
    void GetManualDBFile(std::int32_t ManualID, QString& Key);
    // Clears Manuals and adds every listed manual of the selected languages (none for a
    // main id of 0) whose class is in ClassMask (every class for 0), by model; the number
    // added.
    int EnumAllManuals(const TLxLanguageSelection& Languages, TLxSelManualCollection* Manuals,
                       std::uint16_t ClassMask);
};

class TLxDBIndexDatabseSelecter : public TLxDBIndexDatabseBase {
public:
    explicit TLxDBIndexDatabseSelecter(const QString& FileName);
    ~TLxDBIndexDatabseSelecter() override;

    // Made on first use.
    TLxDBIndexManualTableSelecter* GetManualTable();

private:
    std::unique_ptr<TLxDBIndexManualTableSelecter> FManualTable;
};
