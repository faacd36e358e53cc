/*
 * Turns lists of rows into SQL scripts and runs each script on a freshly emptied SQLite file, so a
 * test gets both databases of a manual from one call.
 */
#pragma once

// A manual's topic database "<name>-T.osql" and search database "<name>-F.osql" made
// from fixture rows.

#include "OstSQLite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QStringList>

#include <gtest/gtest.h>

// Holds bare pointers, which must stay valid until MakeFixtureManual has copied the text into its
// SQL.
struct FindRow {
    const char* nav;
    const char* html;
    const char* head;
    const char* text;
    int filter;
    const char* code;
};

// Doubles each apostrophe so it cannot end the SQL literal: it's becomes 'it''s'.
inline QString FixtureQuote(const char* text)
{
    return QLatin1Char('\'') + QString::fromUtf8(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

inline QString MakeFixtureDatabase(const QString& file, const QStringList& sql)
{
    QDir().mkpath(QFileInfo(file).path());
    QFile::remove(file);
    // The temporary QFile closes at the end of this statement, leaving a zero-length file, which
    // SQLite takes as an empty database.
    QFile(file).open(QIODevice::WriteOnly);
    TOstSQLite db;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; the path
    // comes back even after a failure.
    EXPECT_EQ(db.Open(file, true), 0);
    for (const QString& s : sql)
        EXPECT_TRUE(db.ExecSQL(s)) << s.toStdString();
    db.Close();
    return file;
}

// Writes Base + "-T.osql" and Base + "-F.osql".
inline void MakeFixtureManual(const QString& base, const QList<QPair<int, const char*>>& tocs, const QList<FindRow>& rows)
{
    QStringList t{QStringLiteral("CREATE TABLE TBL_TOCS (TOC_ID INTEGER PRIMARY KEY, TOC_LEVEL INTEGER, TOC_TEXT TEXT, "
                                 "TOC_NAVID TEXT);")};
    // The NULL id lets SQLite number the rows 1, 2, 3 in list order.
    for (const auto& toc : tocs)
        t << QStringLiteral("INSERT INTO TBL_TOCS VALUES(NULL, %1, 'x', %2);").arg(toc.first).arg(FixtureQuote(toc.second));
    MakeFixtureDatabase(base + QStringLiteral("-T.osql"), t);
    QStringList f{QStringLiteral("CREATE TABLE TBL_FIND (FND_ID INTEGER PRIMARY KEY, FND_NAVID TEXT, FND_HTML TEXT, "
                                 "FND_HEAD TEXT, FND_TEXT TEXT, FND_LDR INTEGER, FND_FILTER INTEGER, FND_FLCODE TEXT, "
                                 "FND_FLTYPE TEXT);")};
    for (const FindRow& r : rows)
        f << QStringLiteral("INSERT INTO TBL_FIND VALUES(NULL, %1, %2, %3, %4, 1, %5, %6, '');")
                 .arg(FixtureQuote(r.nav), FixtureQuote(r.html), FixtureQuote(r.head), FixtureQuote(r.text))
                 .arg(r.filter)
                 .arg(FixtureQuote(r.code));
    MakeFixtureDatabase(base + QStringLiteral("-F.osql"), f);
}
