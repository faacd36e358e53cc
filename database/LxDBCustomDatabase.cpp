/*
 * Opens, nests and closes one SQLite file, guards writing with a lock file, and adds small helpers
 * for statements, blobs and language conditions. OpenWrite and OpenRead raise one of two level
 * counters; the Close that brings both to zero shuts the connection and frees the lock, so a
 * successful opening needs a Close of its own. CreateTables and QueryExistsTable bring their own
 * opening, while the record methods and column readers work on one the caller holds.
 */
#include "LxDBCustomDatabase.h"

#include "kesLxFovIOManager.h"

#include "OstIOUtl.h"
#include "OstStrUtl.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <limits>

namespace {

constexpr int kWriteLockWaitSeconds = 20;
// Column values from 65536 up count as custom languages, so one comparison covers them together.
constexpr std::int32_t kCustomLangIdBase = 65536;

} // namespace

TLxDBCustomDatabase::TLxDBCustomDatabase(const QString& FileName, win::BYTE JournalKind)
    : FFileName(FileName),
      FWriteLock(std::make_unique<TOstFileLock>()),
      FSQLite(std::make_unique<TOstSQLite>()),
      FJournalKind(JournalKind)
{
    FWriteLock->WaitSeconds = kWriteLockWaitSeconds;
    // A server makes a database object for every request; the program's folder stays.
    static const QString programFolder = [] {
        // Runs once per process, at the first construction; C++ makes other threads wait for the
        // static's value. An empty executable name leaves the folder empty.
        const QString exe = OstGetExeFileName();
        return exe.isEmpty() ? QString() : OstIncludeTrailingBackslash(QFileInfo(exe).absolutePath());
    }();
    FProgramFolder = programFolder;
}

TLxDBCustomDatabase::~TLxDBCustomDatabase()
{
    // The connection goes first (closed as it stands), then the lock with its file.
    FSQLite.reset();
    FWriteLock.reset();
}

bool TLxDBCustomDatabase::LoadLibrary()
{
    // A folder given through SetLibraryFolder wins over the program's own.
    return OstIsSQLiteLibraryLoaded(FLibraryFolder.isEmpty() ? FProgramFolder : FLibraryFolder);
}

void TLxDBCustomDatabase::ReleaseWriteLock()
{
    // Without a held lock this does nothing, which lets failure paths call it whether or not the
    // journal kind took one.
    if (FWriteLock->GetState() == 1)
        FWriteLock->Unlock();
}

bool TLxDBCustomDatabase::OpenWrite(bool DeleteJournalFiles)
{
    // Already writing: only the level rises, and DeleteJournalFiles has no effect on the nested
    // opening.
    if (FWriteLevel > 0 && FOpen && FWriting) {
        ++FWriteLevel;
        return true;
    }
    FWriteLevel = 0;
    // A reading connection is not turned into a writing one, so its levels are unwound first: at
    // FReadLevel 2, Close runs twice and the second call shuts the connection. FWriteLevel was
    // zeroed above so that only reading levels count.
    while (FOpen && FReadLevel > 0)
        Close();
    // A connection still open with no level on it is shut directly, because Close returns at once
    // when both levels are zero.
    if (FOpen) {
        FSQLite->Close();
        FOpen = FWriting = false;
        ReleaseWriteLock();
    }
    // The lock comes before the journal files are touched, so recovery and deletion run with other
    // lock-taking writers kept out.
    if (FJournalKind != lxjkWAL) {
        ReleaseWriteLock();
        if (FWriteLock->Lock(FFileName, true) != OST_FILELOCK_DONE)
            return false;
    }
    if (!LoadLibrary()) {
        OstReleaseSQLiteLibrary();
        ReleaseWriteLock();
        return false;
    }
    // Must precede the main Open: recovery uses a connection of its own, and the companion files
    // are deleted while FSQLite is closed.
    if (DeleteJournalFiles)
        DeleteJournalFilesAfterRecovery();
    if (FSQLite->Open(FFileName, true) != 0) {
        FSQLite->Close();
        ReleaseWriteLock();
        FWriteLevel = FReadLevel = 0;
        return false;
    }
    FOpen = FWriting = true;
    ApplyJournalKind(FJournalKind);
    FWriteLevel = 1;
    return true;
}

namespace {

// A rollback journal with its header written belongs to a transaction that has not ended:
// its pages are what the database held before the transaction began.
bool IsHotJournal(const QString& FileName)
{
    static const char kMagic[8] = {char(0xd9), char(0xd5), char(0x05), char(0xf9),
                                   char(0x20), char(0xa1), char(0x63), char(0xd7)};
    QFile file(FileName);
    // A missing, empty or shorter file compares unequal and counts as not hot.
    return file.open(QIODevice::ReadOnly) && file.read(8) == QByteArray(kMagic, 8);
}

} // namespace

void TLxDBCustomDatabase::DeleteJournalFilesAfterRecovery()
{
    const QString journal = FFileName + QStringLiteral("-journal");
    const QString wal = FFileName + QStringLiteral("-wal");
    // A writer that died inside a transaction left pages of it in the file: the engine
    // restores them from the hot journal (or takes over a write-ahead log) on the first
    // read. Only what is left after that is deleted.
    if (OstFileExists(FFileName, 0) && (OstFileExists(journal, 0) || OstFileExists(wal, 0))) {
        TOstSQLite recovery;
        // SQLite recovers when a statement first needs a page, not on opening, so one row is
        // fetched and its value dropped.
        if (recovery.Open(FFileName, true) == 0 && recovery.BeginQuery(QStringLiteral("SELECT count(*) FROM sqlite_master;"))) {
            recovery.NextQuery();
            recovery.EndQuery();
        }
        recovery.Close();
    }
    // A journal that is still hot was not played back; it holds the only copy of the pages that
    // undo the broken transaction.
    if (!IsHotJournal(journal))
        OstDeleteFile(journal, 0);
    OstDeleteFile(FFileName + QStringLiteral("-shm"), 0);
    OstDeleteFile(wal, 0);
}

bool TLxDBCustomDatabase::OpenRead(bool UseMmap)
{
    // A writing opening can also read, so it is joined as a further write level, and the matching
    // Close lowers that same counter.
    if (FWriteLevel > 0 && FOpen && FWriting) {
        ++FWriteLevel;
        return true;
    }
    FWriteLevel = 0;
    if (FReadLevel > 0 && FOpen) {
        ++FReadLevel;
        return true;
    }
    if (FOpen) {
        FSQLite->Close();
        FOpen = FWriting = false;
        FReadLevel = 0;
        ReleaseWriteLock();
    }
    // Applies to new connections; nested openings have returned above.
    if (FWriteLock->IsLocked(FFileName))
        return false;
    if (!LoadLibrary()) {
        OstReleaseSQLiteLibrary();
        return false;
    }
    if (FSQLite->Open(FFileName, false) != 0) {
        FSQLite->Close();
        return false;
    }
    FOpen = true;
    if (UseMmap)
        FSQLite->SetMmapSize(std::numeric_limits<std::int64_t>::max());
    if (FJournalKind != lxjkDELETE)
        ApplyJournalKind(lxjkDELETE);
    FReadLevel = 1;
    return true;
}

void TLxDBCustomDatabase::Close()
{
    if (FWriteLevel <= 0 && FReadLevel <= 0)
        return;
    // Only one counter is above zero at a time, since OpenWrite unwinds reading and OpenRead joins
    // writing, so a call ends exactly one level.
    if (FWriteLevel > 0)
        --FWriteLevel;
    if (FReadLevel > 0)
        --FReadLevel;
    if (FWriteLevel > 0 || FReadLevel > 0)
        return;
    // SQLite records WAL mode in the file itself, so the writer sets DELETE again before closing;
    // later connections would otherwise find WAL.
    if (FWriting) {
        FSQLite->SetJournalMode(ostjmDELETE);
        FSQLite->SetSynchronous(ostsyFULL);
    }
    FSQLite->Close();
    FOpen = FWriting = false;
    FWriteLevel = FReadLevel = 0;
    // Released last, so that no other lock-taking writer starts while this connection is still
    // closing.
    ReleaseWriteLock();
}

QString TLxDBCustomDatabase::GetCreateTableSQL(int Index)
{
    return QString();
}

bool TLxDBCustomDatabase::AfterCreateTables()
{
    return true;
}

bool TLxDBCustomDatabase::CreateTables()
{
    // Asked before OpenWrite, so a database without statements is neither opened nor locked.
    if (GetCreateTableSQL(0).isEmpty())
        return false;
    if (!OpenWrite(true))
        return false;
    bool result = true;
    for (int index = 0;; ++index) {
        const QString sql = GetCreateTableSQL(index);
        if (sql.isEmpty())
            break;
        if (!FSQLite->ExecSQL(sql)) {
            result = false;
            break;
        }
    }
    if (result)
        result = AfterCreateTables();
    Close();
    return result;
}

void TLxDBCustomDatabase::ApplyJournalKind(win::BYTE Kind)
{
    if (!FSQLite->IsOpen())
        return;
    // Kind is passed on unchanged, so the lxjk values must agree with the numbers SetJournalMode
    // takes. An unknown kind leaves the synchronous setting alone.
    FSQLite->SetJournalMode(Kind);
    switch (Kind) {
    case lxjkDELETE:
        FSQLite->SetSynchronous(ostsyFULL);
        break;
    case lxjkMEMORY:
        // The rollback pages are in memory only, so a crash during a write can damage the file.
        FSQLite->SetSynchronous(ostsyOFF);
        break;
    case lxjkWAL:
        FSQLite->SetSynchronous(ostsyNORMAL);
        break;
    default:
        break;
    }
}

bool TLxDBCustomDatabase::RunInTransaction(const QString& Name, const QString& SQL)
{
    FSQLite->BeginTP(Name);
    // A commit that fails has written nothing, so it fails the statement too.
    const bool done = FSQLite->ExecSQL(SQL) && FSQLite->CommitTP(Name);
    // Reached when either the statement or its commit failed; the rollback keeps the connection
    // from staying inside the transaction.
    if (!done)
        FSQLite->RollbackTP(Name);
    return done;
}

bool TLxDBCustomDatabase::DeleteRecordID(std::int32_t ID, const QString& Table, const QString& KeyColumn)
{
    if (ID <= 0)
        return false;
    // ID 7 with table T and key column K gives DELETE FROM T WHERE(K=7); an ID of zero or less was
    // refused above.
    const QString sql = QStringLiteral("DELETE FROM ") + Table + QStringLiteral(" WHERE(") + KeyColumn
                        + QLatin1Char('=') + QString::number(ID) + QStringLiteral(");");
    return RunInTransaction(Table, sql);
}

bool TLxDBCustomDatabase::UpdateRecordID(std::int32_t ID, const QString& Table, const QString& SetText,
                                         const QString& KeyColumn)
{
    if (ID <= 0)
        return false;
    const QString sql = QStringLiteral("UPDATE ") + Table + QStringLiteral(" SET ") + SetText
                        + QStringLiteral(" WHERE(") + KeyColumn + QLatin1Char('=') + QString::number(ID)
                        + QStringLiteral(");");
    return RunInTransaction(Table, sql);
}

bool TLxDBCustomDatabase::QueryExistsTable(const QString& TableName)
{
    // SQLite compares the name case-sensitively here, so TableName must be spelled as in
    // sqlite_master.
    const QString sql = QStringLiteral("SELECT count(*) FROM sqlite_master WHERE((type='table')AND(name=")
                        + OstQuoteText(TableName) + QStringLiteral("));");
    if (!OpenRead(false))
        return false;
    if (!FSQLite->BeginQuery(sql)) {
        LogQueryError(QStringLiteral("TLxDBCustomDatabase.QueryExistsTable"), sql);
        Close();
        return false;
    }
    bool exists = false;
    if (FSQLite->NextQuery() == OST_SQLITE_ROW)
        exists = FSQLite->GetColIntDef(0, 0) > 0;
    FSQLite->EndQuery();
    Close();
    return exists;
}

void TLxDBCustomDatabase::SetFileName(const QString& FileName)
{
    Close();
    FFileName = FileName;
}

std::int32_t TLxDBCustomDatabase::ReadColInt(int Column)
{
    return FSQLite->GetColIntDef(Column, 0);
}

std::int64_t TLxDBCustomDatabase::ReadColInt64(int Column)
{
    return FSQLite->GetColInt64Def(Column, 0);
}

QString TLxDBCustomDatabase::ReadColText(int Column)
{
    QString text;
    FSQLite->GetColText(Column, text);
    return text;
}

void TLxDBCustomDatabase::LogQueryError(const QString& Where, const QString& SQL) const
{
    // A statement holds texts from outside (a requested page path, a package's names): one
    // line each, whatever they hold.
    KesWriteLog(Where + QStringLiteral(" --- QueryError(") + KesEscapeControlChars(FFileName) + QStringLiteral(")\r\n")
                + KesEscapeControlChars(SQL) + QStringLiteral("\r\n-----"));
}

// ---------------------------------------------------------------------------------

TLxDBBlob KesMakeDBBlob(void* Data, std::int32_t Size)
{
    // The pointer is taken over without copying; it must come from malloc if the blob will go to
    // KesFreeDBBlob.
    TLxDBBlob blob;
    blob.Size = Size;
    blob.Data = Data;
    return blob;
}

void KesAllocDBBlob(std::int32_t Size, TLxDBBlob& Blob)
{
    // Overwrites the former pointer, so a block Blob owns must be freed first. A size of zero or
    // less, or a failed malloc, gives null with Size 0.
    Blob.Data = Size > 0 ? std::malloc(size_t(Size)) : nullptr;
    Blob.Size = Blob.Data ? Size : 0;
}

void KesFreeDBBlob(TLxDBBlob& Blob)
{
    if (Blob.Data)
        std::free(Blob.Data);
    // Clearing both fields makes a second call harmless.
    Blob.Size = 0;
    Blob.Data = nullptr;
}

void KesMakeLangIDCondition(const TLxLanguageSelection& Languages, const QString& Column, bool Exclude,
                            QString& SQL)
{
    const win::DWORD a = KesSelectionMainLangId(Languages, false);
    const win::DWORD b = KesSelectionSecondLangId(Languages, false);
    const auto term = [&Column](const char* op, qint64 value) -> QString {
        return QLatin1Char('(') + Column + QLatin1String(op) + QString::number(value) + QLatin1Char(')');
    };
    // Exclude negates the whole condition, so the operators and the join change together. For
    // ordinary ids 1033 and 1041 on column C the result is ((C=1033)OR(C=1041)), or with Exclude
    // ((C<>1033)AND(C<>1041)).
    const char* const equal = Exclude ? "<>" : "=";
    const char* const custom = Exclude ? "<" : ">=";
    const char* const join = Exclude ? "AND" : "OR";
    const QString first = KesIsCustomLangId(a) ? term(custom, kCustomLangIdBase) : term(equal, a);
    if (KesIsCustomLangId(b))
        SQL = QLatin1Char('(') + first + QLatin1String(join) + term(custom, kCustomLangIdBase) + QLatin1Char(')');
    else if (b != 0)
        SQL = QLatin1Char('(') + first + QLatin1String(join) + term(equal, b) + QLatin1Char(')');
    else
        SQL = first;
}
