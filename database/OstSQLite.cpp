#include "OstSQLite.h"

#include "OstIOUtl.h"

#include "OstSQLiteEngine.h"

#include "WinLibrary.h"
#include "WinThreads.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

#define OST_SQLITE_ENTRIES(X)                                                                          \
    X(OstSQLiteInit) X(OstSQLiteInitialize) X(OstSQLiteConfig) X(OstSQLiteShutdown)                     \
    X(OstSQLiteEnableSharedCache) X(OstSQLiteDBOpen) X(OstSQLiteDBOpenW) X(OstSQLiteDBOpenV2)           \
    X(OstSQLiteClose) X(OstSQLiteExec) X(OstSQLiteExecSQL) X(OstSQLiteInsertSQL)                        \
    X(OstSQLiteSelectColInt) X(OstSQLiteSelectID) X(OstSQLiteBeginQuery) X(OstSQLiteNextQuery)          \
    X(OstSQLiteEndQuery) X(OstSQLiteBeginTP) X(OstSQLiteCommitTP) X(OstSQLiteRollbackTP)                \
    X(OstSQLiteBindZeroBlob) X(OstSQLiteBindBlob) X(OstSQLiteBindText) X(OstSQLiteGetColType)           \
    X(OstSQLiteIsColNull) X(OstSQLiteGetColBlob) X(OstSQLiteGetColInt) X(OstSQLiteGetColInt64)          \
    X(OstSQLiteGetColFloat) X(OstSQLiteGetColText)

// The entry points of the loaded library; all null while none is accepted.
struct Entries {
#define OST_ENTRY_FIELD(name) decltype(&::name) name = nullptr;
    OST_SQLITE_ENTRIES(OST_ENTRY_FIELD)
#undef OST_ENTRY_FIELD
};

Entries g_entry;
win::HMODULE g_library = nullptr;
bool g_refused = false;
std::mutex g_loadLock;

std::mutex g_sleepLock;
std::function<void(int)> g_retrySleep;

constexpr int kStatementTries = 11;
constexpr int kStatementPauseMs = 100;

const char* const kJournalModes[3] = {"DELETE", "MEMORY", "WAL"};
const char* const kSynchronous[3] = {"OFF", "NORMAL", "FULL"};

void RetryPause()
{
    std::function<void(int)> sleep;
    {
        std::lock_guard<std::mutex> guard(g_sleepLock);
        sleep = g_retrySleep;
    }
    if (sleep)
        sleep(kStatementPauseMs);
    else
        win::Sleep(kStatementPauseMs);
}

void ClearEntries()
{
    g_entry = Entries{};
}

void ReleaseLocked()
{
    if (!g_library)
        return;
    win::HMODULE library = g_library;
    g_library = nullptr;
    ClearEntries();
    win::FreeLibrary(library);
}

// Binds every name; false when one is missing.
bool BindEntries(win::HMODULE library)
{
    bool complete = true;
#define OST_ENTRY_BIND(name)                                                                  \
    g_entry.name = reinterpret_cast<decltype(&::name)>(win::GetProcAddress(library, #name)); \
    if (!g_entry.name)                                                                        \
        complete = false;
    OST_SQLITE_ENTRIES(OST_ENTRY_BIND)
#undef OST_ENTRY_BIND
    return complete;
}

// At process end the library is forgotten but stays mapped: a worker thread that is still
// inside a statement must not find its code gone. The system unmaps it with the process.
struct ProcessEndRelease {
    ~ProcessEndRelease()
    {
        std::lock_guard<std::mutex> guard(g_loadLock);
        g_library = nullptr;
        ClearEntries();
    }
} g_processEndRelease;

QByteArray Utf8(const QString& Text)
{
    return Text.toUtf8();
}

// QString::fromUtf16 of the engine's zero-ended text, which reads a byte-order mark at the
// start (dropped, or the text swapped byte by byte when reversed); any other text is
// taken as it is, without the decoder.
QString TextOfUtf16(const char16_t* Text)
{
    if (Text[0] == 0xFEFF || Text[0] == 0xFFFE)
        return QString::fromUtf16(Text);
    return QString(reinterpret_cast<const QChar*>(Text), -1);
}

OstSQLiteQuery* AsQuery(std::uint8_t* Bytes)
{
    return reinterpret_cast<OstSQLiteQuery*>(Bytes);
}

const OstSQLiteQuery* AsQuery(const std::uint8_t* Bytes)
{
    return reinterpret_cast<const OstSQLiteQuery*>(Bytes);
}

bool IsWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'
           || (static_cast<unsigned char>(c) & 0x80) != 0;
}

// The statements of an SQL text, each with its ";". Quotes ('', "", [], ``) and comments
// are skipped; the body of a CREATE TRIGGER ends only with "; END ;". Pieces of nothing
// but blanks and comments are left out, as the engine would skip them.
std::vector<QByteArray> SplitStatements(const QByteArray& sql)
{
    std::vector<QByteArray> statements;
    const char* p = sql.constData();
    const qsizetype n = sql.size();
    qsizetype start = 0;
    bool content = false;
    // Words seen at the start of the current statement, for CREATE [TEMP] TRIGGER.
    int words = 0;
    bool trigger = false;
    bool createSeen = false;
    enum { Body, AfterSemicolon, AfterEnd } state = Body;
    auto finish = [&](qsizetype end) {
        if (content)
            statements.push_back(sql.mid(start, end - start));
        start = end;
        content = false;
        words = 0;
        trigger = createSeen = false;
        state = Body;
    };
    qsizetype i = 0;
    while (i < n) {
        const char c = p[i];
        if (c == '-' && i + 1 < n && p[i + 1] == '-') {
            while (i < n && p[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && p[i + 1] == '*') {
            i += 2;
            while (i < n && !(p[i] == '*' && i + 1 < n && p[i + 1] == '/'))
                ++i;
            i = std::min(n, i + 2);
            continue;
        }
        if (static_cast<unsigned char>(c) <= ' ') {
            ++i;
            continue;
        }
        if (c == ';') {
            ++i;
            if (!trigger || state == AfterEnd)
                finish(i);
            else
                state = AfterSemicolon;
            continue;
        }
        content = true;
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            ++i;
            while (i < n) {
                if (p[i] == close) {
                    if (close != ']' && i + 1 < n && p[i + 1] == close) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            i = std::min(n, i + 1);
            state = trigger ? Body : state;
            ++words;
            continue;
        }
        if (IsWordChar(c)) {
            const qsizetype from = i;
            while (i < n && IsWordChar(p[i]))
                ++i;
            const QByteArray word = sql.mid(from, i - from).toUpper();
            if (words == 0)
                createSeen = word == "CREATE";
            else if (createSeen && !trigger && (words == 1 || words == 2)) {
                if (word == "TRIGGER")
                    trigger = true;
                else if (!(words == 1 && (word == "TEMP" || word == "TEMPORARY")))
                    createSeen = false;
            }
            ++words;
            if (trigger)
                state = state == AfterSemicolon && word == "END" ? AfterEnd : Body;
            continue;
        }
        ++i;
        ++words;
        if (trigger)
            state = Body;
    }
    finish(n);
    return statements;
}

} // namespace

std::intptr_t OstLoadSQLiteLibrary(const QString& Folder)
{
    // The engine comes only from our own folders: a folder from a caller could hand the
    // process foreign code.
    Q_UNUSED(Folder);
    try {
        std::lock_guard<std::mutex> guard(g_loadLock);
        if (g_library || g_refused)
            return reinterpret_cast<std::intptr_t>(g_library);
        ClearEntries();
        std::intptr_t handle = OstLoadLibrary(QString(), QStringLiteral("ostsql32.so"));
        if (handle == 0)
            handle = OstLoadLibrary(QString(), QStringLiteral("ostsqldb.so"));
        if (handle == 0)
            return 0;
        win::HMODULE library = reinterpret_cast<win::HMODULE>(handle);
        bool accepted = BindEntries(library);
        if (accepted) {
            std::int32_t identity = kOstSQLiteIdentity;
            accepted = g_entry.OstSQLiteInit(&identity) == kOstSQLiteIdentity;
        }
        if (!accepted) {
            ClearEntries();
            win::FreeLibrary(library);
            g_refused = true;
            return 0;
        }
        g_library = library;
        return handle;
    } catch (...) {
        return 0;
    }
}

bool OstIsSQLiteLibraryLoaded(const QString& Folder)
{
    return OstLoadSQLiteLibrary(Folder) != 0;
}

void OstReleaseSQLiteLibrary()
{
    std::lock_guard<std::mutex> guard(g_loadLock);
    ReleaseLocked();
}

void OstFreeSQLiteLibrary()
{
    OstReleaseSQLiteLibrary();
}

void OstClearSQLiteEntryPoints()
{
    ClearEntries();
}

bool OstIsSQLiteLibraryRefused()
{
    std::lock_guard<std::mutex> guard(g_loadLock);
    return g_refused;
}

void OstSetSQLiteRetrySleep(std::function<void(int Milliseconds)> Sleep)
{
    std::lock_guard<std::mutex> guard(g_sleepLock);
    g_retrySleep = std::move(Sleep);
}

// ---------------------------------------------------------------------------------

TOstSQLite::TOstSQLite()
{
    ClearQuery();
}

TOstSQLite::~TOstSQLite()
{
    Close();
}

void TOstSQLite::ClearQuery()
{
    std::memset(FQuery, 0, sizeof FQuery);
}

bool TOstSQLite::HasQuery() const
{
    return AsQuery(FQuery)->statement != 0;
}

std::int32_t TOstSQLite::Open(const QString& FileName, bool ForWrite)
{
    Close();
    if (FileName.isEmpty())
        return -1;
    if (ForWrite && !OstDirectoryExists(QFileInfo(FileName).absolutePath(), 1))
        return -1;
    if (!g_library || !g_entry.OstSQLiteDBOpenV2)
        return -1;
    const QByteArray name = Utf8(OstAddLongPathPrefix(FileName, false));
    std::int32_t flags = ForWrite ? kOstSQLiteOpenForWrite : kOstSQLiteOpenForRead;
    if (PrivateCache && !ForWrite)
        flags = (flags & ~kOstSQLiteOpenSharedCache) | kOstSQLiteOpenPrivateCache;
    const auto open = [&] {
        std::uint32_t connection = 0;
        const std::int32_t code = g_entry.OstSQLiteDBOpenV2(name.constData(), &connection, flags);
        if (code == 0)
            FConnection = connection;
        return code;
    };
    // A reader opens first and looks for the file only when that fails: the engine looks
    // at the file on every opening anyway. A missing file is -1; one that the look, with
    // its retries, finds after all is opened once more.
    std::int32_t code = open();
    if (code != 0 && !ForWrite) {
        if (!OstFileExists(FileName, 1))
            return -1;
        code = open();
    }
    return code;
}

std::int32_t TOstSQLite::Close()
{
    if (FConnection == 0) {
        ClearQuery();
        return -1;
    }
    std::int32_t code = -1;
    if (g_entry.OstSQLiteClose)
        code = g_entry.OstSQLiteClose(&FConnection);
    FConnection = 0;
    ClearQuery();
    return code;
}

std::int32_t TOstSQLite::Exec(const QString& SQL)
{
    if (FConnection == 0 || !g_entry.OstSQLiteExec)
        return -1;
    return g_entry.OstSQLiteExec(FConnection, Utf8(SQL).constData());
}

bool TOstSQLite::ExecSQL(const QString& SQL)
{
    if (FConnection == 0)
        return false;
    // Each statement has its own tries: a retry after a later statement failed must not
    // run the earlier ones, which took effect, a second time.
    std::vector<QByteArray> statements;
    try {
        statements = SplitStatements(Utf8(SQL));
    } catch (...) {
        return false;
    }
    if (statements.empty())
        statements.push_back(Utf8(SQL));
    for (const QByteArray& sql : statements) {
        bool done = false;
        for (int attempt = 1; attempt <= kStatementTries; ++attempt) {
            if (attempt > 1)
                RetryPause();
            if (!g_entry.OstSQLiteExecSQL || FConnection == 0)
                return false;
            done = (g_entry.OstSQLiteExecSQL(FConnection, sql.constData()) & 0xFF) != 0;
            if (done)
                break;
        }
        if (!done)
            return false;
    }
    return true;
}

std::int64_t TOstSQLite::InsertSQL(const QString& SQL)
{
    if (FConnection == 0)
        return 0;
    const QByteArray sql = Utf8(SQL);
    std::int64_t id = 0;
    for (int attempt = 1; attempt <= kStatementTries; ++attempt) {
        if (attempt > 1)
            RetryPause();
        if (!g_entry.OstSQLiteInsertSQL || FConnection == 0)
            return 0;
        id = g_entry.OstSQLiteInsertSQL(FConnection, sql.constData());
        if (id > 0)
            break;
    }
    return id > 0 ? id : 0;
}

bool TOstSQLite::BeginQuery(const QString& SQL)
{
    if (FConnection == 0 || !g_entry.OstSQLiteBeginQuery)
        return false;
    ClearQuery();
    // A search runs the same statement on one database after another: its UTF-8 is kept.
    if (!(SQL.constData() == FQueryText.constData() && SQL.size() == FQueryText.size()) && SQL != FQueryText) {
        FQueryUtf8 = Utf8(SQL);
        FQueryText = SQL;
    }
    return (g_entry.OstSQLiteBeginQuery(FConnection, FQueryUtf8.constData(), AsQuery(FQuery)) & 0xFF) != 0;
}

bool TOstSQLite::BindText(int Parameter, const QString& Text)
{
    if (FConnection == 0 || !HasQuery() || !g_entry.OstSQLiteBindText)
        return false;
    return (g_entry.OstSQLiteBindText(AsQuery(FQuery), Parameter, Utf8(Text).constData()) & 0xFF) != 0;
}

std::int32_t TOstSQLite::NextQuery()
{
    if (FConnection == 0 || !HasQuery() || !g_entry.OstSQLiteNextQuery)
        return 1;
    return g_entry.OstSQLiteNextQuery(AsQuery(FQuery));
}

bool TOstSQLite::EndQuery()
{
    if (FConnection == 0 || !HasQuery() || !g_entry.OstSQLiteEndQuery)
        return false;
    const bool done = (g_entry.OstSQLiteEndQuery(AsQuery(FQuery)) & 0xFF) != 0;
    ClearQuery();
    return done;
}

bool TOstSQLite::BeginTP(const QString& Name)
{
    if (FConnection == 0 || !g_entry.OstSQLiteBeginTP)
        return false;
    return (g_entry.OstSQLiteBeginTP(FConnection, Utf8(Name).constData()) & 0xFF) != 0;
}

bool TOstSQLite::CommitTP(const QString& Name)
{
    if (FConnection == 0 || !g_entry.OstSQLiteCommitTP)
        return false;
    return (g_entry.OstSQLiteCommitTP(FConnection, Utf8(Name).constData()) & 0xFF) != 0;
}

bool TOstSQLite::RollbackTP(const QString& Name)
{
    // The same name as begin and commit: the rollback must end the transaction that
    // was begun, not one of another name.
    if (FConnection == 0 || !g_entry.OstSQLiteRollbackTP)
        return false;
    return (g_entry.OstSQLiteRollbackTP(FConnection, Utf8(Name).constData()) & 0xFF) != 0;
}

bool TOstSQLite::GetColBlob(int Column, const void*& Data, std::int32_t& Size)
{
    Data = nullptr;
    Size = 0;
    if (FConnection == 0 || !HasQuery() || !g_entry.OstSQLiteGetColBlob)
        return false;
    const void* data = nullptr;
    std::int32_t size = 0;
    if ((g_entry.OstSQLiteGetColBlob(AsQuery(FQuery), Column, &data, &size) & 0xFF) == 0)
        return false;
    Data = data;
    Size = data ? size : 0;
    return true;
}

const void* TOstSQLite::GetColBlobData(int Column, std::int32_t& Size)
{
    const void* data = nullptr;
    GetColBlob(Column, data, Size);
    return data;
}

bool TOstSQLite::GetColInt(int Column, std::int32_t& Value)
{
    Value = 0;
    if (FConnection == 0 || !HasQuery() || !g_entry.OstSQLiteGetColInt)
        return false;
    std::int32_t value = 0;
    if ((g_entry.OstSQLiteGetColInt(AsQuery(FQuery), Column, &value) & 0xFF) == 0)
        return false;
    Value = value;
    return true;
}

std::int32_t TOstSQLite::GetColIntDef(int Column, std::int32_t Default)
{
    std::int32_t value = 0;
    return GetColInt(Column, value) ? value : Default;
}

bool TOstSQLite::GetColInt64(int Column, std::int64_t& Value)
{
    Value = 0;
    if (FConnection == 0 || !HasQuery() || !g_entry.OstSQLiteGetColInt64)
        return false;
    std::int64_t value = 0;
    if ((g_entry.OstSQLiteGetColInt64(AsQuery(FQuery), Column, &value) & 0xFF) == 0)
        return false;
    Value = value;
    return true;
}

std::int64_t TOstSQLite::GetColInt64Def(int Column, std::int64_t Default)
{
    std::int64_t value = 0;
    return GetColInt64(Column, value) ? value : Default;
}

bool TOstSQLite::GetColText(int Column, QString& Text)
{
    Text.clear();
    if (FConnection == 0 || !HasQuery() || !g_entry.OstSQLiteGetColText)
        return false;
    const char16_t* text = nullptr;
    if ((g_entry.OstSQLiteGetColText(AsQuery(FQuery), Column, &text) & 0xFF) == 0)
        return false;
    if (text)
        Text = TextOfUtf16(text);
    return true;
}

void TOstSQLite::GetColTextDef(int Column, const QString& Default, QString& Text)
{
    if (!GetColText(Column, Text))
        Text = Default;
}

bool TOstSQLite::IsColNull(int Column, bool& IsNull)
{
    IsNull = false;
    if (FConnection == 0 || !HasQuery() || !g_entry.OstSQLiteIsColNull)
        return false;
    std::uint8_t isNull = 0;
    if ((g_entry.OstSQLiteIsColNull(AsQuery(FQuery), Column, &isNull) & 0xFF) == 0)
        return false;
    IsNull = isNull != 0;
    return true;
}

std::int64_t TOstSQLite::GetInsertedRowID() const
{
    return AsQuery(FQuery)->rowId;
}

void TOstSQLite::SetJournalMode(win::BYTE Index)
{
    FJournalMode = Index;
    if (Index > 2)
        return;
    Exec(QStringLiteral("PRAGMA journal_mode=") + QLatin1String(kJournalModes[Index]) + QLatin1Char(';'));
}

void TOstSQLite::SetSynchronous(win::BYTE Index)
{
    FSynchronous = Index;
    if (Index > 2)
        return;
    Exec(QStringLiteral("PRAGMA synchronous=") + QLatin1String(kSynchronous[Index]) + QLatin1Char(';'));
}

void TOstSQLite::SetMmapSize(std::int64_t Size)
{
    FMmapSize = Size;
    Exec(QStringLiteral("PRAGMA mmap_size=") + QString::number(Size) + QLatin1Char(';'));
}

win::TDateTime TOstSQLite::OstUnixToDateTime(std::int64_t Seconds)
{
    return double(Seconds) / 86400.0 + 25569.0;
}

std::int64_t TOstSQLite::OstDateTimeToUnix(win::TDateTime DateTime)
{
    return std::int64_t(std::nearbyint((DateTime - 25569.0) * 86400.0));
}
