#pragma once

// The index database of the older layout ("lxindex.osql", one per PC in the data root's
// database folder): narrower tables than the current layout, lists with commas where the
// current layout has TABs, and a version table of one column. The suite only reads such
// files; creating an empty one is there for completeness.

#include "LxDBCustomDatabase.h"

#include <QString>

#include <cstdint>
#include <memory>

constexpr std::int32_t LX_INDEX_DB_VERSION_113 = 4;

class TLxDBIndexVersionTable113 : public TLxDBCustomTable {
public:
    explicit TLxDBIndexVersionTable113(TLxDBCustomDatabase* Database) : TLxDBCustomTable(Database) {}

    static QString CreateTableSQL();
    bool DeleteAll();
    // Replaces the version row; the caller holds an opening for writing.
    bool WriteVersion(std::int32_t Version);
};

class TLxDBIndexDatabse113Base : public TLxDBCustomDatabase {
public:
    explicit TLxDBIndexDatabse113Base(const QString& FileName);
    ~TLxDBIndexDatabse113Base() override;

    TLxDBIndexVersionTable113* GetVersionTable();

private:
    std::unique_ptr<TLxDBIndexVersionTable113> FVersionTable;
};

class TLxDBIndexDatabse113Conv : public TLxDBIndexDatabse113Base {
public:
    explicit TLxDBIndexDatabse113Conv(const QString& FileName) : TLxDBIndexDatabse113Base(FileName) {}

protected:
    QString GetCreateTableSQL(int Index) override;
    bool AfterCreateTables() override;
};
