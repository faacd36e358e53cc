#pragma once

// Index writer tests: each runs in its own bundle with a fresh IO manager and program
// log, the engine loaded from the test program's folder and failing statements retried
// without pausing. Descriptions are written here in the package description format.

#include "IOManagerTest.h"

#include "DescriptionFixture.h"
#include "LxDBIndexDatabseConv.h"

#include "OstSQLite.h"
#include "kesLxBase.h"

#include <QDir>
#include <QFile>
#include <QStringList>

class IndexTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        KesSetLogsFolderProvider(nullptr);
        ASSERT_TRUE(OstIsSQLiteLibraryLoaded());
        OstSetSQLiteRetrySleep([](int) {});
    }
    void TearDown() override
    {
        OstSetSQLiteRetrySleep(nullptr);
        FolvaneIOManagerTest::TearDown();
    }

    QString Folder(const QString& name) const
    {
        const QString folder = Root() + QLatin1Char('/') + name;
        QDir().mkpath(folder);
        return folder + QLatin1Char('/');
    }

    // A new index file with all its tables.
    QString NewIndex(const QString& name = QStringLiteral("folindex.osql"))
    {
        const QString file = Folder(QStringLiteral("db")) + name;
        TLxDBIndexDatabseConv db(file);
        EXPECT_TRUE(db.CreateTables());
        return file;
    }

    // Writes a description file and gives its path.
    QString Description(const QString& name, const DescriptionSpec& spec)
    {
        const QString file = Folder(QStringLiteral("descriptions")) + name;
        WriteFile(file, DescriptionXml(spec));
        return file;
    }

    // The engine is loaded here as the database classes load it: the language update
    // unloads it when it goes.
    static bool RunSql(const QString& file, const QStringList& statements)
    {
        OstLoadSQLiteLibrary();
        TOstSQLite sqlite;
        if (sqlite.Open(file, true) != 0)
            return false;
        bool done = true;
        for (const QString& sql : statements)
            done = done && sqlite.ExecSQL(sql);
        sqlite.Close();
        return done;
    }

    // Every row of the statement, its first Columns columns joined by "|"; rows by ";".
    static QString Rows(const QString& file, const QString& sql, int columns)
    {
        OstLoadSQLiteLibrary();
        TOstSQLite sqlite;
        if (sqlite.Open(file, false) != 0 || !sqlite.BeginQuery(sql))
            return QStringLiteral("<failed>");
        QStringList rows;
        while (sqlite.NextQuery() == OST_SQLITE_ROW) {
            QStringList cells;
            for (int c = 0; c < columns; ++c) {
                QString text;
                bool isNull = false;
                sqlite.IsColNull(c, isNull);
                sqlite.GetColText(c, text);
                cells << (isNull ? QStringLiteral("NULL") : text);
            }
            rows << cells.join(QLatin1Char('|'));
        }
        sqlite.EndQuery();
        sqlite.Close();
        return rows.join(QLatin1Char(';'));
    }

    static QString Value(const QString& file, const QString& sql) { return Rows(file, sql, 1); }

    static QStringList LogLines()
    {
        QFile file(KesGetLogFileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    static bool LogHas(const QString& text)
    {
        for (const QString& line : LogLines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
};
