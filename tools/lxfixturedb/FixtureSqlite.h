/*
 * Wraps one SQLite connection and one current statement. The order of calls is Open, Exec for the
 * tables, then Prepare and any number of Inserts per table, and Commit at the end; without Commit
 * the rows are not finished. Failures go through Fail, which puts SQLite's message into the string
 * given to Open, so that string must outlive the writer.
 */
#pragma once

// The writer of the fixture databases: a new file (an existing one is replaced) filled in
// one transaction through prepared statements.

#include <QFile>
#include <QString>

#include <sqlite3.h>

namespace fixture {

class TWriter {
public:
    bool Open(const QString& FileName, QString* Error)
    {
        FError = Error;
        QFile::remove(FileName);
        if (sqlite3_open(QFile::encodeName(FileName).constData(), &FDb) != SQLITE_OK)
            return Fail();
        return Exec("PRAGMA journal_mode=OFF;") && Exec("PRAGMA synchronous=OFF;") && Exec("BEGIN;");
    }
    ~TWriter()
    {
        // Statements go first: sqlite3_close refuses to close a connection that still has one.
        if (FStmt)
            sqlite3_finalize(FStmt);
        if (FDb)
            sqlite3_close(FDb);
    }
    bool Exec(const QString& Sql) { return Exec(Sql.toUtf8().constData()); }
    bool Exec(const char* Sql)
    {
        return sqlite3_exec(FDb, Sql, nullptr, nullptr, nullptr) == SQLITE_OK || Fail();
    }
    bool Prepare(const char* Sql)
    {
        if (FStmt)
            sqlite3_finalize(FStmt);
        FStmt = nullptr;
        return sqlite3_prepare_v2(FDb, Sql, -1, &FStmt, nullptr) == SQLITE_OK || Fail();
    }
    // Values bound in column order: QString as text, int and qint64 as integers, QByteArray
    // as a blob.
    template <class... Values>
    bool Insert(const Values&... V)
    {
        int column = 0;
        (Bind(++column, V), ...);
        const bool done = sqlite3_step(FStmt) == SQLITE_DONE;
        // Readies the statement for the next row; the error of a failed step stays readable for
        // Fail.
        sqlite3_reset(FStmt);
        return done || Fail();
    }
    bool Commit() { return Exec("COMMIT;"); }

private:
    void Bind(int Column, const QString& Text)
    {
        const QByteArray utf8 = Text.toUtf8();
        // SQLite must copy the bytes, because utf8 is gone before the step runs.
        sqlite3_bind_text(FStmt, Column, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void Bind(int Column, const QByteArray& Data)
    {
        sqlite3_bind_blob(FStmt, Column, Data.constData(), int(Data.size()), SQLITE_TRANSIENT);
    }
    void Bind(int Column, int Value) { sqlite3_bind_int(FStmt, Column, Value); }
    void Bind(int Column, qint64 Value) { sqlite3_bind_int64(FStmt, Column, Value); }
    bool Fail()
    {
        if (FError)
            *FError = QString::fromUtf8(FDb ? sqlite3_errmsg(FDb) : "cannot open");
        return false;
    }

    sqlite3* FDb = nullptr;
    sqlite3_stmt* FStmt = nullptr;
    QString* FError = nullptr;
};

} // namespace fixture
