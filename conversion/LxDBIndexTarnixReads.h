#pragma once

// What the description writer reads back of an installed manual from the index
// database: its newest listed row, its maker-import row, all names, and its category,
// joins, illustration and series rows. Each runs one statement on the table's database;
// a statement that cannot be prepared is logged and gives the empty result.

#include "LxDBIndexDatabseConv.h"

#include "OstListUtl.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class TLxDBIndexMFImpRecord : public TLxDBCustomIDRecord {
public:
    explicit TLxDBIndexMFImpRecord(TLxDBCustomTable* Table);
    std::int32_t LanguageId = 0;
    std::int32_t Value = 0;
    win::TDateTime Time = 0;
    QString Text;
};

class TLxDBIndexNamesRecord : public TLxDBCustomIDRecord {
public:
    explicit TLxDBIndexNamesRecord(TLxDBCustomTable* Table) : TLxDBCustomIDRecord(Table) {}
    QString Name;
};

class TLxDBIndexNamesRecordCollection : public TOstObjectCollection {
public:
    TLxDBIndexNamesRecord* GetItem(int Index) const { return ItemAs<TLxDBIndexNamesRecord>(Index); }
    // The name of the first entry with ID; empty for an ID of 0 or less or an unknown one.
    QString GetName(std::int32_t ID) const;
};

class TLxDBIndexCategoryRecordCollection : public TOstObjectCollection {
public:
    TLxDBIndexCategoryRecord* GetItem(int Index) const { return ItemAs<TLxDBIndexCategoryRecord>(Index); }
};

class TLxDBIndexJoinsRecordCollection : public TOstObjectCollection {
public:
    TLxDBIndexJoinsRecord* GetItem(int Index) const { return ItemAs<TLxDBIndexJoinsRecord>(Index); }
};

// The row id of the newest listed row of the model of ManualName, 0 when none.
std::int32_t KesGetManualNoRecord(TLxDBIndexDatabseConv* Database, const QString& ManualName, TLxDBIndexManualRecord& Record);
std::int32_t KesGetMFImpRecord(TLxDBIndexDatabseConv* Database, std::int32_t ManualRowID, TLxDBIndexMFImpRecord& Record);
// The caller holds the read session.
bool KesEnumNameList(TLxDBIndexDatabseConv* Database, TLxDBIndexNamesRecordCollection& Names);
bool KesEnumCategoryRecords(TLxDBIndexDatabseConv* Database, std::int32_t ManualRowID, TLxDBIndexCategoryRecordCollection& Records);
bool KesEnumJoinsRecords(TLxDBIndexDatabseConv* Database, std::int32_t ManualRowID, TLxDBIndexJoinsRecordCollection& Records);
bool KesEnumIllustTypes(TLxDBIndexDatabseConv* Database, std::int32_t ManualRowID, QStringList& Types);
// The series kind of the manual (0 when none) and its text without a leading and a
// trailing TAB.
std::int32_t KesGetManualIDSeriesType(TLxDBIndexDatabseConv* Database, std::int32_t ManualRowID, QString& SeriesText);
