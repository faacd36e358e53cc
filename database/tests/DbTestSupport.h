#pragma once

#include "FolvaneTest.h"

#include "OstSQLite.h"
#include "kesLxBase.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <atomic>

// Database tests: each runs in its own bundle with a fresh program log, the engine
// loaded from the test program's folder, and the plain statement retry pause.
class DbTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        KesSetLogsFolderProvider(nullptr); // the log name of this bundle
        ASSERT_TRUE(OstIsSQLiteLibraryLoaded());
    }
    void TearDown() override
    {
        OstSetSQLiteRetrySleep(nullptr);
        FolvaneTest::TearDown();
    }

    QString DbFile(const QString& name) const
    {
        QDir().mkpath(Root() + QStringLiteral("/db"));
        return Root() + QStringLiteral("/db/") + name;
    }

    // Counts the pauses of failing statements without sleeping.
    void CountRetryPauses()
    {
        pauses_ = 0;
        OstSetSQLiteRetrySleep([this](int) { ++pauses_; });
    }
    int Pauses() const { return pauses_; }

    // Runs statements on a file opened for writing; false at the first that fails.
    static bool RunSql(const QString& file, const QStringList& statements)
    {
        TOstSQLite sqlite;
        if (sqlite.Open(file, true) != 0)
            return false;
        for (const QString& sql : statements) {
            if (!sqlite.ExecSQL(sql))
                return false;
        }
        return sqlite.Close() == 0;
    }

    // The first column of the first row, as text; "<none>" when there is none.
    static QString QueryValue(const QString& file, const QString& sql)
    {
        TOstSQLite sqlite;
        if (sqlite.Open(file, false) != 0 || !sqlite.BeginQuery(sql))
            return QStringLiteral("<none>");
        QString text = QStringLiteral("<none>");
        if (sqlite.NextQuery() == OST_SQLITE_ROW)
            sqlite.GetColText(0, text);
        sqlite.EndQuery();
        return text;
    }

    // The lines of the program log.
    static QStringList LogLines()
    {
        QFile file(KesGetLogFileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QString content = QString::fromUtf8(file.readAll());
        if (content.startsWith(QChar(0xFEFF)))
            content.remove(0, 1);
        return content.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    // Whether the log holds the query error entry of Where for file and statement: three
    // lines numbered (1) to (3).
    static bool LogHasQueryError(const QString& where, const QString& file, const QString& sql)
    {
        const QStringList lines = LogLines();
        const QStringList expected = {where + QStringLiteral(" --- QueryError(") + file + QLatin1Char(')'), sql,
                                      QStringLiteral("-----")};
        for (int i = 0; i + 2 < lines.size(); ++i) {
            bool match = true;
            for (int n = 0; n < 3 && match; ++n) {
                const QString& line = lines.at(i + n);
                match = line.section(QLatin1Char('\t'), 3, 3) == QStringLiteral("(%1)").arg(n + 1)
                        && line.section(QLatin1Char('\t'), 4, -1) == expected.at(n);
            }
            if (match)
                return true;
        }
        return false;
    }

private:
    std::atomic<int> pauses_{0};
};
