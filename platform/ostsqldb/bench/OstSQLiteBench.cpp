// Rows per second of a 100,000-row insert and select through the engine library's entry
// points, against the same statements run on SQLite directly. Usage: ostsqldb_bench [rows]
#include "OstSQLiteEngine.h"

#include <sqlite3.h>

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Each pointer takes its type from the header's declaration through decltype, so a changed
// signature shows up here at compile time. main starts with every pointer null, and Load must
// succeed before ThroughEngine may call through them.
struct Api {
    decltype(&OstSQLiteInit) Init;
    decltype(&OstSQLiteDBOpenV2) Open;
    decltype(&OstSQLiteClose) Close;
    decltype(&OstSQLiteExecSQL) ExecSQL;
    decltype(&OstSQLiteBeginTP) BeginTP;
    decltype(&OstSQLiteCommitTP) CommitTP;
    decltype(&OstSQLiteBeginQuery) BeginQuery;
    decltype(&OstSQLiteNextQuery) NextQuery;
    decltype(&OstSQLiteEndQuery) EndQuery;
    decltype(&OstSQLiteGetColInt) GetColInt;
    decltype(&OstSQLiteGetColInt64) GetColInt64;
    decltype(&OstSQLiteGetColText) GetColText;
};

template <typename F>
bool Bind(void* lib, F& f, const char* name)
{
    // dlsym returns an untyped pointer and null for a name it does not find, so a missing entry
    // point is reported as false here instead of crashing at the first call.
    f = reinterpret_cast<F>(dlsym(lib, name));
    return f != nullptr;
}

bool Load(Api& api)
{
    char exe[PATH_MAX];
    // readlink writes no terminating zero. Asking for one byte less than the buffer holds leaves
    // room for the one added below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return false;
    exe[n] = 0;
    std::string path(exe);
    // Keeps everything up to and including the last slash: for /opt/x/ostsqldb_bench rfind gives
    // 6, the first 7 characters are /opt/x/, and the library is looked for beside the program
    // whatever the working directory is.
    path = path.substr(0, path.rfind('/') + 1) + "ostsqldb.so";
    // RTLD_LOCAL keeps the library's symbols out of the program's own lookups. The handle is not
    // closed, since the pointers in api are needed until the program ends.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "%s\n", dlerror());
        return false;
    }
    bool ok = Bind(lib, api.Init, "OstSQLiteInit") && Bind(lib, api.Open, "OstSQLiteDBOpenV2") &&
              Bind(lib, api.Close, "OstSQLiteClose") && Bind(lib, api.ExecSQL, "OstSQLiteExecSQL") &&
              Bind(lib, api.BeginTP, "OstSQLiteBeginTP") && Bind(lib, api.CommitTP, "OstSQLiteCommitTP") &&
              Bind(lib, api.BeginQuery, "OstSQLiteBeginQuery") &&
              Bind(lib, api.NextQuery, "OstSQLiteNextQuery") && Bind(lib, api.EndQuery, "OstSQLiteEndQuery") &&
              Bind(lib, api.GetColInt, "OstSQLiteGetColInt") &&
              Bind(lib, api.GetColInt64, "OstSQLiteGetColInt64") &&
              Bind(lib, api.GetColText, "OstSQLiteGetColText");
    // The names alone do not prove a matching library: Init must also answer with the identity it
    // was given.
    int32_t identity = kOstSQLiteIdentity;
    return ok && api.Init(&identity) == kOstSQLiteIdentity;
}

const char kCreate[] = "CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER, big INTEGER, s TEXT);";
const char kSelect[] = "SELECT id, n, big, s FROM t";

// Both runs build their statements here, so they insert the same rows and pay the same formatting
// cost inside the measured time. The product is computed in 64 bits because row 99,999 already
// gives 99,999,299,997.
void RowSQL(char* buf, size_t size, int i)
{
    std::snprintf(buf, size, "INSERT INTO t(n, big, s) VALUES(%d, %lld, 'Zeile %d 取扱説明書');", i,
                  (long long)i * 1000003LL, i);
}

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

struct Result {
    double insert = 0;
    double select = 0;
    long long checksum = 0;
};

Result ThroughEngine(const Api& api, const std::string& file, int rows)
{
    Result r;
    uint32_t c = 0;
    // A failed opening or table creation returns a Result with both times still 0, which main
    // takes as a failed round.
    if (api.Open(file.c_str(), &c, kOstSQLiteOpenForWrite) != 0 || !api.ExecSQL(c, kCreate))
        return r;
    char sql[256];
    auto t0 = std::chrono::steady_clock::now();
    // One transaction spans all the inserts, so there is one commit, and it is part of the time
    // measured.
    api.BeginTP(c, "t");
    for (int i = 0; i < rows; ++i) {
        RowSQL(sql, sizeof sql, i);
        api.ExecSQL(c, sql);
    }
    api.CommitTP(c, "t");
    r.insert = Seconds(t0);

    t0 = std::chrono::steady_clock::now();
    OstSQLiteQuery q{};
    std::u16string text;
    if (api.BeginQuery(c, kSelect, &q)) {
        while (api.NextQuery(&q) == kOstSQLiteRow) {
            int32_t n = 0;
            int64_t big = 0;
            const char16_t* s = nullptr;
            api.GetColInt(&q, 1, &n);
            api.GetColInt64(&q, 2, &big);
            if (api.GetColText(&q, 3, &s) && s)
                text.assign(s);
            // Proves that both runs read the same values and keeps the column reads from being
            // idle work. Row 2 adds 2 + 2000006 + 13, the 13 being the UTF-16 length of its text.
            r.checksum += n + big + (long long)text.size();
        }
        api.EndQuery(&q);
    }
    r.select = Seconds(t0);
    api.Close(&c);
    return r;
}

Result Direct(const std::string& file, int rows)
{
    Result r;
    sqlite3* db = nullptr;
    // Opened as the engine opens a writer: with a cache of its own, not the shared one.
    const int flags = (kOstSQLiteOpenForWrite & ~kOstSQLiteOpenSharedCache) | SQLITE_OPEN_PRIVATECACHE;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, so it is closed here too;
        // closing null does nothing.
        sqlite3_close(db);
        return r;
    }
    char sql[256];
    auto t0 = std::chrono::steady_clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < rows; ++i) {
        RowSQL(sql, sizeof sql, i);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    r.insert = Seconds(t0);

    t0 = std::chrono::steady_clock::now();
    sqlite3_stmt* stmt = nullptr;
    std::u16string text;
    if (sqlite3_prepare_v2(db, kSelect, -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            int n = sqlite3_column_int(stmt, 1);
            sqlite3_int64 big = sqlite3_column_int64(stmt, 2);
            auto s = static_cast<const char16_t*>(sqlite3_column_text16(stmt, 3));
            if (s)
                text.assign(s);
            r.checksum += n + big + (long long)text.size();
        }
    }
    // Also reached when preparing failed: stmt is then null, and finalizing null does nothing.
    sqlite3_finalize(stmt);
    r.select = Seconds(t0);
    sqlite3_close(db);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number, so such an argument falls back to 100,000 rows like
    // a missing one.
    int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (rows <= 0)
        rows = 100000;
    Api api{};
    if (!Load(api)) {
        std::fprintf(stderr, "ostsqldb.so could not be loaded from the program's folder\n");
        return 2;
    }
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/ostsqldb-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 2;

    // Best of five rounds each, alternating, on fresh files.
    Result best[2];
    for (int round = 0; round < 5; ++round) {
        for (int which = 0; which < 2; ++which) {
            std::string file = std::string(folder) + (which ? "/direct" : "/engine") +
                               std::to_string(round) + ".osql";
            Result r = which ? Direct(file, rows) : ThroughEngine(api, file, rows);
            // Each file goes as soon as its round is measured, because rmdir removes an empty
            // folder and nothing else.
            unlink(file.c_str());
            if (r.insert <= 0 || r.select <= 0) {
                std::fprintf(stderr, "round %d failed\n", round);
                rmdir(folder);
                return 1;
            }
            Result& b = best[which];
            // The best insert and the best select are picked separately and may come from
            // different rounds. Round 0 is taken as it is, because best starts at 0 and no
            // measured time would be below that.
            if (round == 0 || r.insert < b.insert)
                b.insert = r.insert;
            if (round == 0 || r.select < b.select)
                b.select = r.select;
            b.checksum = r.checksum;
        }
    }
    rmdir(folder);
    if (best[0].checksum != best[1].checksum) {
        std::fprintf(stderr, "the two runs read different rows\n");
        return 1;
    }
    std::printf("rows: %d (SQLite %s)\n", rows, sqlite3_libversion());
    std::printf("%-8s %16s %16s %8s\n", "", "engine rows/s", "SQLite rows/s", "ratio");
    // The ratio is engine speed over direct speed, which for equal rows is direct time over engine
    // time: 0.5 s against 0.4 s for 100,000 rows prints 200000, 250000 and 0.800.
    std::printf("%-8s %16.0f %16.0f %8.3f\n", "insert", rows / best[0].insert, rows / best[1].insert,
                best[1].insert / best[0].insert);
    std::printf("%-8s %16.0f %16.0f %8.3f\n", "select", rows / best[0].select, rows / best[1].select,
                best[1].select / best[0].select);
    return 0;
}
