#pragma once

// The writing side of the index database: the creation of its tables, one writer per
// table that turns a row record into one statement, the removal of a manual's rows, the
// series difference between the manual and series tables, and the series memory of this
// PC.
//
// Callers open the database for writing around a group of inserts. The rows of one
// manual go into one transaction (BeginManualRows / EndManualRows), so that a failure or
// a crash in the middle leaves the index as it was before that manual; outside such a
// bracket each row is its own transaction, named after its table.
//
// Every text value goes into a statement as a literal quoted with OstQuoteText.

#include "LxDBIndexDatabseBase.h"

#include "OstListUtl.h"

#include "WinTime.h"
#include "WinTypes.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

class TLxDBIndexDatabseConv;
class TLxDBIndexSeriesCollection;

// ---- Row records ----

class TLxDBIndexJoinsRecord : public TLxDBCustomIDRecord {
public:
    explicit TLxDBIndexJoinsRecord(TLxDBCustomTable* Table);
    ~TLxDBIndexJoinsRecord() override;
    void Clear() override;

    std::int32_t LanguageId = 0;
    std::int32_t ManualId = 0;
    win::BYTE Author = 0;
    win::BYTE DocClass = 0;
    win::BYTE Media = 0;
    std::int32_t ProductNameId = 0;
    std::int32_t SeriesNameId = 0;
    std::int32_t UnitNameId = 0;
    std::int32_t ModelNameId = 0;
    QString Group;
    std::int64_t Order = 0;
    QString Types;
    std::int32_t ReservedNumber = 0;
    QString ReservedText;
};

class TLxDBIndexCategoryRecord : public TLxDBCustomIDRecord {
public:
    explicit TLxDBIndexCategoryRecord(TLxDBCustomTable* Table);
    ~TLxDBIndexCategoryRecord() override;
    void Clear() override;

    std::int32_t LanguageId = 0;
    std::int32_t ManualId = 0;
    win::BYTE Author = 0;
    win::BYTE DocClass = 0;
    win::BYTE Media = 0;
    std::int32_t ProductNameId = 0;
    std::int32_t SeriesNameId = 0;
    std::int32_t UnitNameId = 0;
    std::int32_t ModelNameId = 0;
    QString IssueYear;
    QString IssueMonth;
    QString TypeIndex;
    QString Type;
    std::int32_t ReservedNumber = 0;
    QString ReservedText;
};

class TLxDBIndexIllustsRecord : public TLxDBCustomIDRecord {
public:
    explicit TLxDBIndexIllustsRecord(TLxDBCustomTable* Table);
    ~TLxDBIndexIllustsRecord() override;
    void Clear() override;

    std::int32_t LanguageId = 0;
    std::int32_t ManualId = 0;
    win::BYTE Author = 0;
    win::BYTE DocClass = 0;
    win::BYTE Media = 0;
    QString Type;
    std::int32_t ReservedNumber = 0;
    QString ReservedText;
};

class TLxDBIndexSeriesRecord : public TLxDBCustomIDRecord {
public:
    explicit TLxDBIndexSeriesRecord(TLxDBCustomTable* Table);
    ~TLxDBIndexSeriesRecord() override;
    void Clear() override;

    std::int32_t LanguageId = 0;
    std::int32_t ManualId = 0;
    win::BYTE Author = 0;
    win::BYTE DocClass = 0;
    win::BYTE Media = 0;
    std::int32_t SeriesKind = 0;
    // The names separated by TAB; stored framed by a TAB at each end.
    QString SeriesNames;
    std::int32_t ReservedNumber = 0;
    QString ReservedText;
};

class TLxDBIndexMasterRecord : public TLxDBCustomIDRecord {
public:
    explicit TLxDBIndexMasterRecord(TLxDBCustomTable* Table);
    ~TLxDBIndexMasterRecord() override;
    void Clear() override;

    QString Model;
    QString Master;
    win::TDateTime Made = 0;
    std::int32_t ReservedNumber = 0;
    QString ReservedText;
};

// ---- Series difference ----

constexpr win::BYTE lxsdInsert = 0;
constexpr win::BYTE lxsdUpdate = 1;
constexpr win::BYTE lxsdDelete = 2;
constexpr win::BYTE lxsdKeep = 3;

class TLxDBIndexSeriesDifferenceItem : public TObject {
public:
    win::BYTE Action = lxsdKeep;
    std::int32_t ManualId = 0;
    std::int32_t LanguageId = 0;
    QString Model;
    QString Version;
    win::BYTE Author = 0;
    win::BYTE DocClass = 0;
    win::BYTE Media = 0;
    std::int32_t SeriesId = 0;
    std::int32_t SeriesKind = 0;
    // Trimmed, TABs turned into ",".
    QString SeriesNames;
};

class TLxDBIndexSeriesDifferenceCollection : public TOstObjectCollection {
public:
    TLxDBIndexSeriesDifferenceItem* AddInsert(std::int32_t ManualID, std::int32_t LangID, const QString& Model,
                                              const QString& Version, win::BYTE Author, win::BYTE DocClass,
                                              win::BYTE Media);
    // Action 1 when NeedsUpdate, else 3.
    TLxDBIndexSeriesDifferenceItem* AddUpdate(bool NeedsUpdate, const QString& Model, const QString& Version,
                                              std::int32_t SeriesID, std::int32_t SeriesKind, const QString& Names);
    TLxDBIndexSeriesDifferenceItem* AddDelete(std::int32_t SeriesID);
    TLxDBIndexSeriesDifferenceItem* GetItem(int Index) const
    {
        return ItemAs<TLxDBIndexSeriesDifferenceItem>(Index);
    }
};

// ---- Table writers ----

class TLxDBIndexTableConv : public TLxDBCustomTable {
public:
    explicit TLxDBIndexTableConv(TLxDBIndexDatabseConv* Database);
    TLxDBIndexDatabseConv* GetConv() const { return FConv; }

private:
    TLxDBIndexDatabseConv* FConv; // not owned
};

class TLxDBIndexManualTableConv : public TLxDBIndexTableConv {
public:
    using TLxDBIndexTableConv::TLxDBIndexTableConv;
    static QString CreateTableSQL();

    // Adds a row (id 0) or rewrites the row of the record's id; the row id, 0 on failure.
    std::int32_t InsertRecord(TLxDBIndexManualRecord& Record);
    // MAN_ID of the newest row of the key's model (of LangID unless 0), 0 when none.
    // With StatusRange only listed rows (status 3 to 99999) count, else any above 0.
    std::int32_t GetManualIDNumber(const QString& ManualKey, std::int32_t LangID, std::int32_t& Number,
                                   QString& FoundKey, bool StatusRange);
};

class TLxDBIndexNamesTableConv : public TLxDBIndexTableConv {
public:
    using TLxDBIndexTableConv::TLxDBIndexTableConv;
    static QString CreateTableSQL();

    // NAM_ID of the first row whose name matches Name without regard to the case of
    // basic Latin letters; 0 for an empty Name, -1 when none or on failure. The ids of
    // further matching rows go into MoreIDs when it is given.
    std::int32_t QueryRecordID(const QString& Name, QString& FoundName, QList<std::int32_t>* MoreIDs);
    // The id of the row spelled exactly Name, added when missing (a name spelled otherwise
    // is another name and keeps its spelling). 0 for an empty Name, -1 when it could
    // neither be found nor added.
    std::int32_t QueryInsertRecord(const QString& Name);
};

class TLxDBIndexCategoryTableConv : public TLxDBIndexTableConv {
public:
    using TLxDBIndexTableConv::TLxDBIndexTableConv;
    static QString CreateTableSQL();
    std::int32_t InsertRecord(TLxDBIndexCategoryRecord& Record);
};

class TLxDBIndexJoinsTableConv : public TLxDBIndexTableConv {
public:
    using TLxDBIndexTableConv::TLxDBIndexTableConv;
    static QString CreateTableSQL();
    std::int32_t InsertRecord(TLxDBIndexJoinsRecord& Record);
};

class TLxDBIndexIllustsTableConv : public TLxDBIndexTableConv {
public:
    using TLxDBIndexTableConv::TLxDBIndexTableConv;
    static QString CreateTableSQL();
    std::int32_t InsertRecord(TLxDBIndexIllustsRecord& Record);
};

class TLxDBIndexSeriesTableConv : public TLxDBIndexTableConv {
public:
    using TLxDBIndexTableConv::TLxDBIndexTableConv;
    static QString CreateTableSQL();
    std::int32_t InsertRecord(TLxDBIndexSeriesRecord& Record);

    // What the series table needs so that every manual has its one series row; the
    // caller owns the result, null when there is nothing or the query failed.
    TLxDBIndexSeriesDifferenceCollection* EnumManualSeriesDifference();
    // Runs the statement of one entry (actions 0 to 2); LogText is the statement after
    // "T: " or "F: ". SeriesKind and SeriesNames serve action 0.
    bool ApplySeriesDifference(const TLxDBIndexSeriesDifferenceItem& Item, std::int32_t SeriesKind, QString& LogText,
                               const QString& SeriesNames);
};

class TLxDBIndexMasterTableConv : public TLxDBIndexTableConv {
public:
    using TLxDBIndexTableConv::TLxDBIndexTableConv;
    static QString CreateTableSQL();

    // MAS_ID of the model's row; 0 for an empty Model, -1 when none or on failure.
    std::int32_t QueryRecordID(const QString& Model, QString& Master, win::TDateTime& Made);
    // The model's row, added when missing and rewritten when the record was made later.
    std::int32_t QueryInsertRecord(TLxDBIndexMasterRecord& Record);
};

// ---- The writer database ----

class TLxDBIndexDatabseConv : public TLxDBIndexDatabseBase {
public:
    explicit TLxDBIndexDatabseConv(const QString& FileName);
    // The series memory goes first, which saves its file.
    ~TLxDBIndexDatabseConv() override;

    bool HasManualTable();
    // Deletes the manual's joins, category, illustration and series rows, then its
    // manual row, or with StatusOnly sets that row's status to 0, in one transaction. The
    // manual row stays untouched when a dependent table could not be cleared (the tables
    // cleared before it stay cleared); a commit that cannot be written leaves every row.
    // Opens for writing itself; refused inside a manual's bracket.
    bool DropManualRows(std::int32_t ManualID, bool StatusOnly);

    // The bracket of one manual's rows on the caller's opening for writing: every row
    // written in between is kept or discarded together.
    bool BeginManualRows();
    bool EndManualRows(bool Keep);
    bool InManualRows() const { return FManualRows; }

    // The transaction of one row: a savepoint inside a manual's bracket, else a
    // transaction of its own. Name is a table name of this schema.
    bool BeginRowTP(const QString& Name);
    bool EndRowTP(const QString& Name, bool Keep);

    TLxDBIndexManualTableConv* GetManualTable();
    TLxDBIndexNamesTableConv* GetNamesTable();
    TLxDBIndexCategoryTableConv* GetCategoryTable();
    TLxDBIndexJoinsTableConv* GetJoinsTable();
    TLxDBIndexIllustsTableConv* GetIllustsTable();
    TLxDBIndexSeriesTableConv* GetSeriesTable();
    TLxDBIndexMasterTableConv* GetMasterTable();
    TLxDBIndexSeriesCollection* GetSeriesCollection();

protected:
    QString GetCreateTableSQL(int Index) override;
    bool AfterCreateTables() override;
    // Inside a manual's bracket, a savepoint of the bracket's transaction.
    bool RunInTransaction(const QString& Name, const QString& SQL) override;

private:
    std::unique_ptr<TLxDBIndexManualTableConv> FManualTable;
    std::unique_ptr<TLxDBIndexNamesTableConv> FNamesTable;
    std::unique_ptr<TLxDBIndexCategoryTableConv> FCategoryTable;
    std::unique_ptr<TLxDBIndexJoinsTableConv> FJoinsTable;
    std::unique_ptr<TLxDBIndexIllustsTableConv> FIllustsTable;
    std::unique_ptr<TLxDBIndexSeriesTableConv> FSeriesTable;
    std::unique_ptr<TLxDBIndexMasterTableConv> FMasterTable;
    std::unique_ptr<TLxDBIndexSeriesCollection> FSeriesCollection;
    bool FManualRows = false;
};
