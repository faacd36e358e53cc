#pragma once

// The viewer's reader of the index database: one object of each index table and the
// illustration types, each made on first use. All share the database's one connection,
// so a table method that calls another table nests in its opening.

#include "LxDBIndexCategoryTable.h"
#include "LxDBIndexDatabseBase.h"
#include "LxDBIndexIllustsTable.h"
#include "LxDBIndexManualTable.h"
#include "kesLxBase.h"

#include <QString>

#include <memory>

class TLxDBIndexDatabse : public TLxDBIndexDatabseBase {
public:
    // Nothing is opened: a missing file shows in the first table operation.
    explicit TLxDBIndexDatabse(const QString& FileName);
    ~TLxDBIndexDatabse() override;

    TLxDBIndexIllustsCollection* GetIllustsCollection();
    TLxDBIndexManualTable* GetManualTable();
    TLxDBIndexCategoryTable* GetCategoryTable();
    TLxDBIndexJoinsTable* GetJoinsTable();
    TLxDBIndexIllustsTable* GetIllustsTable();
    TLxDBIndexSeriesTable* GetSeriesTable();

    // Refills the illustration types with those of the listed manuals in Languages.
    void ReadIllusts(TLxLanguageSelection Languages);

    // Whether the getter has made its object yet.
    bool HasManualTable() const { return FManualTable != nullptr; }
    bool HasCategoryTable() const { return FCategoryTable != nullptr; }
    bool HasJoinsTable() const { return FJoinsTable != nullptr; }
    bool HasIllustsTable() const { return FIllustsTable != nullptr; }
    bool HasSeriesTable() const { return FSeriesTable != nullptr; }
    bool HasIllustsCollection() const { return FIllusts != nullptr; }

private:
    std::unique_ptr<TLxDBIndexIllustsCollection> FIllusts;
    std::unique_ptr<TLxDBIndexManualTable> FManualTable;
    std::unique_ptr<TLxDBIndexCategoryTable> FCategoryTable;
    std::unique_ptr<TLxDBIndexJoinsTable> FJoinsTable;
    std::unique_ptr<TLxDBIndexIllustsTable> FIllustsTable;
    std::unique_ptr<TLxDBIndexSeriesTable> FSeriesTable;
};
