#pragma once

// The index database "folindex.osql": its layout (eight tables, created in the order of
// KesIndexTableCreateSQL), the version row that tells layouts apart, and the base of
// every index database class. Times are stored as 64-bit Unix seconds, language ids in
// database form (custom languages in the high 16 bits).

#include "LxDBCustomDatabase.h"

#include "WinTime.h"
#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <memory>

// The layout number of this layout, and the suite version written when none is given.
constexpr std::int32_t LX_INDEX_DB_VERSION = 4;
constexpr std::int64_t LX_INDEX_DB_VIEW_VERSION = 10140000;

// The creation statement of table Index: 0 TBL_VERSION, 1 TBL_MANUAL, 2 TBL_NAMES,
// 3 TBL_CATEGORY, 4 TBL_JOINS, 5 TBL_ILLUSTS, 6 TBL_SERIES, 7 TBL_MASTER; empty text
// after the last.
QString KesIndexTableCreateSQL(int Index);

class TLxDBIndexVersionTable : public TLxDBCustomTable {
public:
    explicit TLxDBIndexVersionTable(TLxDBCustomDatabase* Database);

    void Clear();
    // Fills the cache from the newest row; True when its VERSION is above 0.
    bool ReadOneRecord();
    // ReadOneRecord, again after 100 ms pauses that keep dispatching: at most 12 reads.
    bool ReadOneRecordRetry();
    // Replaces the version row by one of this layout. Without OpenOwn the caller holds an
    // opening for writing. ViewVersion 0 or below stores LX_INDEX_DB_VIEW_VERSION.
    bool WriteVersion(bool OpenOwn, std::int64_t ViewVersion);
    bool DeleteAll();

    bool GetValid() const { return FValid; }
    std::int32_t GetVersion() const { return FVersion; }
    win::TDateTime GetUpdated() const { return FUpdated; }
    std::int64_t GetViewVersion() const { return FViewVersion; }

    std::int32_t ReservedNumber1 = 0;
    std::int32_t ReservedNumber2 = 0;
    std::int64_t ReservedValue1 = 0;
    std::int64_t ReservedValue2 = 0;
    QString ReservedText1;
    QString ReservedText2;

private:
    bool FValid = false;
    std::int32_t FVersion = 0;
    win::TDateTime FUpdated = 0;
    std::int64_t FViewVersion = 0;
};

class TLxDBIndexDatabseBase : public TLxDBCustomDatabase {
public:
    // Journal kind 0, no table objects yet.
    explicit TLxDBIndexDatabseBase(const QString& FileName);
    ~TLxDBIndexDatabseBase() override;

    // Made on first use.
    TLxDBIndexVersionTable* GetVersionTable();

private:
    std::unique_ptr<TLxDBIndexVersionTable> FVersionTable;
};

// The layout check of a program that opens an existing index file: True when the file
// is missing (the writer creates it later) or its version row reads LX_INDEX_DB_VERSION.
bool KesCheckIndexDatabaseVersion(const QString& FileName);

// A row of TBL_MANUAL as the writer fills it; ID is MAN_ID.
class TLxDBIndexManualRecord : public TLxDBCustomIDRecord {
public:
    explicit TLxDBIndexManualRecord(TLxDBCustomTable* Table);
    ~TLxDBIndexManualRecord() override;

    void Clear() override;

    std::int32_t Status = -1;
    QString FilePath;
    win::TDateTime FileTime = 0;
    win::TDateTime UpdateTime = 0;
    std::int32_t Number = 0;
    QString Model;
    QString Version;
    QString Display;
    QString Language;
    std::int32_t LanguageId = 0;
    QString Title;
    QString Book;
    QString HeadNumber;
    win::TDateTime MadeTime = 0;
    QString Generator;
    win::BYTE Author = 0;
    win::BYTE DocClass = 0;
    win::BYTE Media = 0;
    QString IssueYear;
    QString IssueMonth;
    std::int32_t AttributeVersion = 0;
    std::int32_t ReservedNumber1 = 0;
    std::int32_t ReservedNumber2 = 0;
    std::int32_t ReservedNumber3 = 0;
    QString ReservedText1;
    QString ReservedText2;
    QString ReservedText3;
};

// Version letters as a number and back: "A" 1, "B" 2, "AB" 102 (two decimal digits per
// letter); a pair 00 gives no letter, so the two are inverse only without such pairs.
std::int32_t KesLetterCodeToNumber(const QString& Text);
QString KesNumberToLetterCode(std::int32_t Number);
