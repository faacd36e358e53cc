/*
 * Makes an index database for a test from a short list of rows, always from an empty file. Each
 * row becomes one record of the manual table, with fixed values for the columns the tests do not
 * vary.
 */
#pragma once

// Index databases made by the tests: the manual table with the given rows.

#include "LxDBCustomDatabase.h"
#include "OstSQLite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLatin1String>
#include <QString>

#include <gtest/gtest.h>

#include <initializer_list>

struct Row {
    // The texts go into the SQL statement as they stand, so they must not contain a single quote.
    const char* model;
    const char* version;
    int status;
    const char* title;
};

// An index database with the manual table and the given rows (documents of the maker,
// class 0, on the file system).
inline void MakeIndex(const QString& file, std::initializer_list<Row> rows)
{
    QDir().mkpath(QFileInfo(file).path());
    // A test may build the same file twice; with the old one left, CREATE TABLE would fail on the
    // existing table.
    QFile::remove(file);
    TLxDBCustomDatabase database(file, lxjkDELETE);
    ASSERT_TRUE(database.OpenWrite(false));
    TOstSQLite* engine = database.GetSQLite();
    ASSERT_TRUE(engine->ExecSQL(QStringLiteral(
        "CREATE TABLE TBL_MANUAL (MAN_ID INTEGER PRIMARY KEY, MAN_STAT INTEGER, MAN_FPATH TEXT, MAN_FTIME INT64, "
        "MAN_UPDATE INT64, MAN_NMB INTEGER, MAN_MODEL TEXT, MAN_VER TEXT, MAN_DISPLAY TEXT, MAN_LANG TEXT, "
        "MAN_LANGID INTEGER, MAN_TITLE TEXT, MAN_BOOK TEXT, MAN_HNMB TEXT, MAN_MAKED INT64, MAN_GENER TEXT, "
        "MAN_AUTHER INTEGER, MAN_DOCCL INTEGER, MAN_MEDIA INTEGER, MAN_ISSUEY TEXT, MAN_ISSUEM TEXT, "
        "MAN_ATTVER INTEGER, MAN_RSVI1 INTEGER, MAN_RSVI2 INTEGER, MAN_RSVI3 INTEGER, MAN_RSVS1 TEXT, "
        "MAN_RSVS2 TEXT, MAN_RSVS3 TEXT);")));
    // The row {"M1", "A", 4, "One"} becomes VALUES (4, 'p', 'M1', 'A', 'One', 'Book', 1033, 0, 0,
    // 0).
    for (const Row& row : rows)
        ASSERT_TRUE(engine->ExecSQL(
            QStringLiteral("INSERT INTO TBL_MANUAL (MAN_STAT, MAN_FPATH, MAN_MODEL, MAN_VER, MAN_TITLE, MAN_BOOK, "
                           "MAN_LANGID, MAN_AUTHER, MAN_DOCCL, MAN_MEDIA) VALUES (%1, 'p', '%2', '%3', '%4', 'Book', "
                           "1033, 0, 0, 0);")
                .arg(row.status)
                .arg(QLatin1String(row.model), QLatin1String(row.version), QLatin1String(row.title))));
    database.Close();
}
