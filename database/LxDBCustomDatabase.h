#pragma once

// The base classes of every database and table of the suite. A database object owns the
// engine connection and the cross-process write lock of its file ("<file>.$wlck"); it
// opens the file on demand, counts nested openings so that one table method can call
// another, applies the journal settings of its kind and creates its tables from the
// statements a subclass gives.
//
// Journal kinds: 0 DELETE/FULL and 1 MEMORY/OFF take the write lock file when opened for
// writing; 2 WAL/NORMAL takes none. Readers of every kind wait while a lock file exists.
//
// A read method of a table: build the statement, OpenRead(false) (on failure the empty
// result), BeginQuery (on failure LogQueryError, Close, the empty result), read rows while
// NextQuery gives 100, EndQuery and Close. A write method: OpenWrite(false), BeginTP named
// after the table, ExecSQL, CommitTP (RollbackTP on failure), Close. Values from outside
// go into statements only as quoted literals (OstQuoteText) or numbers.

#include "OstSQLite.h"

#include "OstFileLock.h"
#include "OstListUtl.h"
#include "kesLxBase.h"

#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <memory>

constexpr win::BYTE lxjkDELETE = 0;
constexpr win::BYTE lxjkMEMORY = 1;
constexpr win::BYTE lxjkWAL = 2;

class TLxDBCustomDatabase : public TObject {
public:
    TLxDBCustomDatabase(const QString& FileName, win::BYTE JournalKind);
    ~TLxDBCustomDatabase() override;
    TLxDBCustomDatabase(const TLxDBCustomDatabase&) = delete;
    TLxDBCustomDatabase& operator=(const TLxDBCustomDatabase&) = delete;

    // Open for writing (joins an opening for writing; ends one for reading first). With
    // DeleteJournalFiles the engine first rolls back the journal of a writer that died
    // inside a transaction; the companions left after that ("-journal" unless still hot,
    // "-shm", "-wal") are deleted.
    bool OpenWrite(bool DeleteJournalFiles);
    // Open for reading (joins any opening; waits while another holder's lock file exists).
    bool OpenRead(bool UseMmap);
    // Ends one nesting level; the last one closes the connection and releases the lock.
    void Close();
    // Runs the subclass's creation statements; False when it has none.
    bool CreateTables();
    void ApplyJournalKind(win::BYTE Kind);

    // Both run inside a transaction named Table on an opening the caller holds for
    // writing. Table and KeyColumn are names of the caller's schema; SetText is a ready
    // list of assignments whose values the caller has quoted.
    bool DeleteRecordID(std::int32_t ID, const QString& Table, const QString& KeyColumn);
    bool UpdateRecordID(std::int32_t ID, const QString& Table, const QString& SetText, const QString& KeyColumn);
    bool QueryExistsTable(const QString& TableName);

    // Closes one level, then switches to FileName.
    void SetFileName(const QString& FileName);
    const QString& GetFileName() const { return FFileName; }

    // Columns of the current row of the connection's query; 0 or empty when unreadable.
    std::int32_t ReadColInt(int Column);
    std::int64_t ReadColInt64(int Column);
    QString ReadColText(int Column);

    // Writes the query error line of a statement that could not be prepared:
    // "<Where> --- QueryError(<file>)" CR LF <SQL> CR LF "-----".
    void LogQueryError(const QString& Where, const QString& SQL) const;

    TOstSQLite* GetSQLite() const { return FSQLite.get(); }
    TOstFileLock* GetWriteLock() const { return FWriteLock.get(); }
    win::BYTE GetJournalKind() const { return FJournalKind; }
    std::int32_t GetWriteLevel() const { return FWriteLevel; }
    std::int32_t GetReadLevel() const { return FReadLevel; }
    bool IsOpen() const { return FOpen; }
    bool IsWriting() const { return FWriting; }
    const QString& GetLibraryFolder() const { return FLibraryFolder; }
    void SetLibraryFolder(const QString& Folder) { FLibraryFolder = Folder; }
    const QString& GetProgramFolder() const { return FProgramFolder; }

protected:
    // The Index-th creation statement, counting from 0; empty text ends the list.
    virtual QString GetCreateTableSQL(int Index);
    // Runs after every creation statement succeeded, on the opening for writing.
    virtual bool AfterCreateTables();
    // One statement in a transaction of its own (named Name), kept only when it ran.
    virtual bool RunInTransaction(const QString& Name, const QString& SQL);

private:
    bool LoadLibrary();
    void DeleteJournalFilesAfterRecovery();
    void ReleaseWriteLock();

    QString FLibraryFolder;
    std::int32_t FWriteLevel = 0;
    std::int32_t FReadLevel = 0;
    QString FFileName;
    QString FProgramFolder;
    bool FOpen = false;
    bool FWriting = false;
    std::unique_ptr<TOstFileLock> FWriteLock;
    std::unique_ptr<TOstSQLite> FSQLite;
    win::BYTE FJournalKind = 0;
};

class TLxDBCustomTable : public TObject {
public:
    explicit TLxDBCustomTable(TLxDBCustomDatabase* Database) : FDatabase(Database) {}

    bool OpenWrite(bool DeleteJournalFiles) { return FDatabase->OpenWrite(DeleteJournalFiles); }
    bool OpenRead(bool UseMmap) { return FDatabase->OpenRead(UseMmap); }
    void Close() { FDatabase->Close(); }
    TOstSQLite* GetSQLite() const { return FDatabase->GetSQLite(); }
    TLxDBCustomDatabase* GetDatabase() const { return FDatabase; }

private:
    TLxDBCustomDatabase* FDatabase; // not owned
};

// A row object. The constructor of a derived class ends by calling Clear, so that its
// override runs; destructors call it first.
class TLxDBCustomRecord : public TObject {
public:
    explicit TLxDBCustomRecord(TLxDBCustomTable* Table) : FTable(Table) {}
    ~TLxDBCustomRecord() override = default;

    virtual void Clear() {}
    TLxDBCustomTable* GetTable() const { return FTable; }

private:
    TLxDBCustomTable* FTable; // not owned
};

class TLxDBCustomIDRecord : public TLxDBCustomRecord {
public:
    explicit TLxDBCustomIDRecord(TLxDBCustomTable* Table) : TLxDBCustomRecord(Table) { TLxDBCustomIDRecord::Clear(); }
    ~TLxDBCustomIDRecord() override { TLxDBCustomIDRecord::Clear(); }

    void Clear() override { ID = 0; }

    std::int32_t ID = 0;
};

// A block of bytes of the program's allocator (malloc), owned until KesFreeDBBlob.
struct TLxDBBlob {
    std::int32_t Size = 0;
    void* Data = nullptr;
};

TLxDBBlob KesMakeDBBlob(void* Data, std::int32_t Size);
void KesAllocDBBlob(std::int32_t Size, TLxDBBlob& Blob);
void KesFreeDBBlob(TLxDBBlob& Blob);

// A condition on a language-id column: Column is a name of the caller's schema.
void KesMakeLangIDCondition(const TLxLanguageSelection& Languages, const QString& Column, bool Exclude,
                            QString& SQL);
