/*
 * Looks up one stored file by its path and hands it out as text or as a copied block of bytes.
 * ReadFileStream opens the database, runs the statement from MakeReadStatement, takes the first
 * row and closes again; the row's CNT_STAT decides which output is filled.
 */
#include "LxDBContentDatabse.h"

#include "OstStrUtl.h"

#include <cstring>

TLxDBContentTable::TLxDBContentTable(TLxDBCustomDatabase* Database) : TLxDBCustomTable(Database) {}

QString TLxDBContentTable::MakeReadStatement(const QString& Url, bool Ascending) const
{
    // ReadFileStream reads these columns by position, so an override must keep their order.
    return QStringLiteral("SELECT DISTINCT CNT_TYPE, CNT_STAT, CNT_TEXT, CNT_DATA FROM TBL_CONTENT WHERE (CNT_URL=")
           + OstQuoteText(Url) + QStringLiteral(") ORDER BY CNT_STAT ")
           + (Ascending ? QStringLiteral("ASC") : QStringLiteral("DESC")) + QLatin1Char(';');
}

QString TLxDBContentTable::ReadQueryName() const
{
    return QStringLiteral("TLxDBContentTable.ReadFileStream");
}

bool TLxDBContentTable::ReadFileStream(const QString& Url, bool Ascending, TLxDBBlob& Blob, QString& Text,
                                       QString& ContentType, std::int32_t& Stat)
{
    Stat = 0;
    Text.clear();
    ContentType.clear();
    // Overwritten without a call to KesFreeDBBlob, so an earlier copy has to be freed by the
    // caller beforehand.
    Blob = TLxDBBlob();
    if (Url.isEmpty() || !OpenRead(false))
        return false;
    const QString sql = MakeReadStatement(Url, Ascending);
    TOstSQLite* sqlite = GetSQLite();
    if (!sqlite->BeginQuery(sql)) {
        GetDatabase()->LogQueryError(ReadQueryName(), sql);
        Close();
        return false;
    }
    bool result = false;
    // Later rows are not tried, even when the first one holds no usable data.
    if (sqlite->NextQuery() == OST_SQLITE_ROW) {
        sqlite->GetColText(0, ContentType);
        Stat = sqlite->GetColIntDef(1, 0);
        if (Stat == 1) {
            sqlite->GetColText(2, Text);
            result = true;
        } else if (Stat == 2 || Stat == 3) {
            std::int32_t size = 0;
            const void* data = sqlite->GetColBlobData(3, size);
            if (data && size > 0) {
                KesAllocDBBlob(size, Blob);
                if (Blob.Data) {
                    // SQLite's blob pointer does not outlive the query, so the bytes are copied
                    // before EndQuery.
                    std::memcpy(Blob.Data, data, size_t(size));
                    result = true;
                }
            }
        }
    }
    sqlite->EndQuery();
    Close();
    return result;
}

TLxDBContentDatabse::TLxDBContentDatabse(const QString& FileName) : TLxDBCustomDatabase(FileName, lxjkDELETE) {}

TLxDBContentDatabse::~TLxDBContentDatabse()
{
    // The table goes first, while the database it was made with still exists.
    FContentTable.reset();
}

TLxDBContentTable* TLxDBContentDatabse::GetContentTable()
{
    if (!FContentTable)
        FContentTable = std::make_unique<TLxDBContentTable>(this);
    return FContentTable.get();
}
