/*
 * Hands out the index table objects and the illustration collection as plain pointers that end
 * with the database object, and refills that collection through the illustration table.
 */
#include "LxDBIndexDatabse.h"

namespace {

// The table is given Database when made, and Field keeps ownership, so callers must not delete the
// result.
template <class T>
T* MadeOnce(std::unique_ptr<T>& Field, TLxDBCustomDatabase* Database)
{
    if (!Field)
        Field = std::make_unique<T>(Database);
    return Field.get();
}

} // namespace

TLxDBIndexDatabse::TLxDBIndexDatabse(const QString& FileName) : TLxDBIndexDatabseBase(FileName) {}

TLxDBIndexDatabse::~TLxDBIndexDatabse()
{
    // The tables were given this database's pointer, so they go before the base class part does.
    FIllustsTable.reset();
    FJoinsTable.reset();
    FCategoryTable.reset();
    FManualTable.reset();
    FIllusts.reset();
    FSeriesTable.reset();
}

TLxDBIndexIllustsCollection* TLxDBIndexDatabse::GetIllustsCollection()
{
    if (!FIllusts)
        FIllusts = std::make_unique<TLxDBIndexIllustsCollection>();
    return FIllusts.get();
}

TLxDBIndexManualTable* TLxDBIndexDatabse::GetManualTable()
{
    return MadeOnce(FManualTable, this);
}

TLxDBIndexCategoryTable* TLxDBIndexDatabse::GetCategoryTable()
{
    return MadeOnce(FCategoryTable, this);
}

TLxDBIndexJoinsTable* TLxDBIndexDatabse::GetJoinsTable()
{
    return MadeOnce(FJoinsTable, this);
}

TLxDBIndexIllustsTable* TLxDBIndexDatabse::GetIllustsTable()
{
    return MadeOnce(FIllustsTable, this);
}

TLxDBIndexSeriesTable* TLxDBIndexDatabse::GetSeriesTable()
{
    return MadeOnce(FSeriesTable, this);
}

void TLxDBIndexDatabse::ReadIllusts(TLxLanguageSelection Languages)
{
    // The collection object stays the same, so pointers to it outlive a refill.
    GetIllustsTable()->EnumIllustTypes(Languages, GetIllustsCollection());
}
