/*
 * Looks up a page's rows by URL through a content table that the database object creates on demand
 * and owns.
 */
#include "kesLxDBContentsSrv.h"

#include "OstStrUtl.h"

QString TLxDBContentTableSrv::MakeReadStatement(const QString& Url, bool Ascending) const
{
    // For rows with CNT_STAT 1 and 2, ascending yields 1 first, descending 2.
    return QStringLiteral("SELECT CNT_TYPE, CNT_STAT, CNT_TEXT, CNT_DATA FROM TBL_CONTENT WHERE (CNT_URL=")
           + OstQuoteText(Url) + QStringLiteral(") ORDER BY CNT_STAT ")
           + (Ascending ? QStringLiteral("ASC") : QStringLiteral("DESC")) + QLatin1Char(';');
}

QString TLxDBContentTableSrv::ReadQueryName() const
{
    return QStringLiteral("TLxDBContentTableSrv.ReadFileStream");
}

TLxDBContentDatabseSrv::TLxDBContentDatabseSrv(const QString& FileName) : TLxDBCustomDatabase(FileName, lxjkDELETE)
{
    // Up to 100 requests open and close content databases at once.
    GetSQLite()->PrivateCache = true;
}

TLxDBContentDatabseSrv::~TLxDBContentDatabseSrv()
{
    // Drops the table while the base database it was built on still exists.
    FContentTable.reset();
}

TLxDBContentTableSrv* TLxDBContentDatabseSrv::GetContentTable()
{
    // Made without a lock; the pointer dies with the database.
    if (!FContentTable)
        FContentTable = std::make_unique<TLxDBContentTableSrv>(this);
    return FContentTable.get();
}
