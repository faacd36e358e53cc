#pragma once

// The binding of the database engine library and the connection object on top of it.
//
// The engine (ostsql32.so, else ostsqldb.so) is not linked: it is loaded by name from the
// folder of the module that holds this code or from the program's folder, never from a
// folder a caller names or from the system's search path. It is accepted only when all
// 30 entry points exist and its initialisation answers the identity number; a library
// that fails either is refused for the rest of the process.
//
// TOstSQLite holds at most one open database and at most one prepared statement. No
// operation raises an error: results are codes, Booleans or the given defaults.

#include "OstListUtl.h"

#include "WinTime.h"
#include "WinTypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

// ---- Process-wide binding ----

// The handle of the loaded engine library, or 0. Folder is accepted for the callers'
// sake only: the library is looked for in the own module's and the program's folder.
std::intptr_t OstLoadSQLiteLibrary(const QString& Folder = QString());
bool OstIsSQLiteLibraryLoaded(const QString& Folder = QString());
// Frees a loaded library and clears its entry points; the refusal stays.
void OstReleaseSQLiteLibrary();
void OstFreeSQLiteLibrary();
void OstClearSQLiteEntryPoints();
// Whether a library was refused in this process (no load is attempted again).
bool OstIsSQLiteLibraryRefused();

// The pause between two tries of a failing statement (100 ms, 11 tries in all). Tests
// may watch or shorten it; an empty function restores the plain sleep.
void OstSetSQLiteRetrySleep(std::function<void(int Milliseconds)> Sleep);

// Journal-mode and synchronous indexes.
constexpr win::BYTE ostjmDELETE = 0;
constexpr win::BYTE ostjmMEMORY = 1;
constexpr win::BYTE ostjmWAL = 2;
constexpr win::BYTE ostsyOFF = 0;
constexpr win::BYTE ostsyNORMAL = 1;
constexpr win::BYTE ostsyFULL = 2;

// Step code of a row that is ready to be read.
constexpr std::int32_t OST_SQLITE_ROW = 100;

class TOstSQLite : public TObject {
public:
    TOstSQLite();
    ~TOstSQLite() override;
    TOstSQLite(const TOstSQLite&) = delete;
    TOstSQLite& operator=(const TOstSQLite&) = delete;

    // The engine's code, 0 = open; -1 when refused before reaching the engine (folder or
    // file missing, library not loaded). Never loads the library itself.
    std::int32_t Open(const QString& FileName, bool ForWrite);
    // A reader with a cache of its own: the engine builds a shared cache under one lock of
    // the process, which serialises readers that open and close the file all the time.
    bool PrivateCache = false;
    // -1 without a connection, else the engine's code; closed afterwards in any case.
    std::int32_t Close();
    bool IsOpen() const { return FConnection != 0; }

    // One engine call (PRAGMA statements); -1 without a connection.
    std::int32_t Exec(const QString& SQL);
    // Tried up to 11 times, 100 ms apart. Several statements run one after another, each
    // with its own tries; the first that keeps failing ends the call with False.
    bool ExecSQL(const QString& SQL);
    // The new row's id (above 0 on success), with the same retries; 0 on failure.
    std::int64_t InsertSQL(const QString& SQL);

    bool BeginQuery(const QString& SQL);
    // Binds Text to parameter Parameter (from 1, "?1") of the query begun, before its first
    // row is read; False without a prepared statement or when the engine refuses.
    bool BindText(int Parameter, const QString& Text);
    // 100 while a row is ready; 1 without a connection or a prepared statement.
    std::int32_t NextQuery();
    bool EndQuery();
    bool HasQuery() const;

    bool BeginTP(const QString& Name);
    bool CommitTP(const QString& Name);
    // Ends the open transaction and discards its changes, whatever name it began with.
    bool RollbackTP(const QString& Name);

    // Column readers of the current row; columns count from 0. The blob data belongs to
    // the engine and stays valid until the next step or the end of the query.
    bool GetColBlob(int Column, const void*& Data, std::int32_t& Size);
    const void* GetColBlobData(int Column, std::int32_t& Size);
    bool GetColInt(int Column, std::int32_t& Value);
    std::int32_t GetColIntDef(int Column, std::int32_t Default);
    bool GetColInt64(int Column, std::int64_t& Value);
    std::int64_t GetColInt64Def(int Column, std::int64_t Default);
    bool GetColText(int Column, QString& Text);
    void GetColTextDef(int Column, const QString& Default, QString& Text);
    bool IsColNull(int Column, bool& IsNull);
    std::int64_t GetInsertedRowID() const;

    // Each stores its argument, then sends the PRAGMA when a connection is open.
    void SetJournalMode(win::BYTE Index);
    void SetSynchronous(win::BYTE Index);
    void SetMmapSize(std::int64_t Size);
    win::BYTE GetJournalMode() const { return FJournalMode; }
    win::BYTE GetSynchronous() const { return FSynchronous; }
    std::int64_t GetMmapSize() const { return FMmapSize; }

    // Unix seconds <-> days since 1899-12-30.
    static win::TDateTime OstUnixToDateTime(std::int64_t Seconds);
    static std::int64_t OstDateTimeToUnix(win::TDateTime DateTime);

private:
    void ClearQuery();

    std::uint32_t FConnection = 0;
    // The text of the last query begun and its UTF-8.
    QString FQueryText;
    QByteArray FQueryUtf8;
    // The engine's 40-byte statement record: statement word at 4, row id at 16.
    alignas(8) std::uint8_t FQuery[40];
    win::BYTE FJournalMode = 0;
    win::BYTE FSynchronous = 0;
    std::int64_t FMmapSize = 0;
};
