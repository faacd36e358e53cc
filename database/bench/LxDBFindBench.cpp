// Ranked first page of a search over a library of fixture manuals:
//   findbench [manuals, default 200] [repeats, default 7] [plain]
//
// The derived databases carry their trigram list, as the builder writes them; with
// "plain" they are left without, as databases written before the list existed.
//
// The system's search asks which manuals may match at all (the library step over the kept
// trigram lists), runs the title statement over each of those manuals' "-FX2.osql" in turn,
// ranks the rows and stops once the result limit is reached, then hands out the first
// page. It is timed against SQLite FTS5 (trigram tokenizer, so that words match inside
// text as LIKE does) with bm25 over the same heading and text, both as one FTS5 database
// per manual (the same files to open) and as one FTS5 database of the whole library;
// "ratio" is the system's time over the first, "vs one" over the second.
// Median times of the repeats, files in the page cache. The digest sums up the system's
// first page (manual, place, score, hit text and highlighted words of each hit in order),
// so that runs of two builds show the same hits in the same order.

#include "FixtureManual.h"
#include "LxDBFindDatabse.h"
#include "LxDBFindTrigram.h"
#include "LxFindedCollection.h"
#include "OstSQLite.h"

#include <QDir>
#include <QFile>
#include <QHashFunctions>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLimit = 1000;
constexpr int kPage = 100;

struct Library {
    QString folder;
    QList<fixture::Manual> manuals;
    // The derived databases in the order searched, as the search keeps them between runs.
    std::unique_ptr<TLxTitleTrigramLibrary> titles;
};

double Median(std::vector<double> Times)
{
    std::sort(Times.begin(), Times.end());
    return Times.at(Times.size() / 2);
}

double Time(int Repeats, const std::function<int()>& Run, int& Hits)
{
    std::vector<double> times;
    for (int i = 0; i < Repeats; ++i) {
        const Clock::time_point start = Clock::now();
        Hits = Run();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return Median(times);
}

// The system's search: the library step asked which manuals may match, then one find
// database object re-pointed from manual to manual over those. With OpenOnly every manual
// is opened and given a statement that reads no row.
int SystemFirstPage(const Library& L, const QString& Input, bool OpenOnly = false, size_t* Digest = nullptr)
{
    TLxFindedManager manager;
    auto results = manager.NewSearch(false, msksALL, false, kLimit, QString(), Input, msksAND);
    TLxExFindKeywordGroupItem* group = results->GetGroups()->GetItem(0);
    QString sql;
    group->MakeTitleStatement(kLimit, msksAND, sql);
    if (OpenOnly)
        sql = QStringLiteral("SELECT TTL_ID, TTL_KIND FROM TBL_TITLE WHERE(0);");
    std::vector<char> may;
    L.titles->MayMatch(*KesTitleTrigramFilter(sql), results->SearchSerial, may);
    TLxDBFindDatabse db{QString()};
    for (qsizetype i = 0; i < L.manuals.size(); ++i) {
        if (!may[size_t(i)])
            continue;
        const fixture::Manual& m = L.manuals[i];
        db.SetFileName(L.titles->GetFiles()[i]);
        TLxFindManualValues values;
        values.Caption = m.Title;
        values.LangId = std::int32_t(m.LangId);
        bool timedOut = false;
        db.GetFindTable()->FindTitleALLKeyword(results.get(), group, sql, values, 500, timedOut);
        if (results->LimitReached || results->GetCount() >= kLimit)
            break;
    }
    int page = 0;
    size_t digest = 0;
    results->ReleaseNextItems(kPage, [&page, &digest](void*, TLxFindedCollection*, int, TLxFindedItem* Item, bool) {
        page += Item->GetHitText().isEmpty() ? 0 : 1;
        digest = qHashMulti(digest, Item->Manual, Item->NavIds, Item->Score, Item->GetHitText(),
                            Item->GetAllKeywordsText());
    }, nullptr);
    if (Digest)
        *Digest = digest;
    return page;
}

struct FtsHit {
    double rank;
    QString head;
    QString text;
};

bool Exec(sqlite3* Db, const char* Sql)
{
    char* error = nullptr;
    if (sqlite3_exec(Db, Sql, nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "findbench: %s: %s\n", Sql, error ? error : "?");
    sqlite3_free(error);
    return false;
}

// Copies the text rows of every manual's TBL_TITLE into FTS5 tables.
bool BuildFts(const Library& L, const QString& Combined)
{
    sqlite3* all = nullptr;
    if (sqlite3_open(QFile::encodeName(Combined).constData(), &all) != SQLITE_OK)
        return false;
    bool ok = Exec(all, "CREATE VIRTUAL TABLE ft USING fts5(head, text, manual UNINDEXED, tokenize='trigram');");
    for (const fixture::Manual& m : L.manuals) {
        const QByteArray own = QFile::encodeName(L.folder + QLatin1Char('/') + m.Key + QStringLiteral("-FTS.osql"));
        const QByteArray source = QFile::encodeName(L.folder + QLatin1Char('/') + m.Key + QStringLiteral("-FX2.osql"));
        sqlite3* db = nullptr;
        ok = ok && sqlite3_open(own.constData(), &db) == SQLITE_OK;
        const QByteArray attach = "ATTACH DATABASE '" + source + "' AS src;";
        ok = ok && Exec(db, "CREATE VIRTUAL TABLE ft USING fts5(head, text, tokenize='trigram');")
             && Exec(db, attach.constData())
             && Exec(db, "INSERT INTO ft(rowid, head, text) SELECT TTL_ID, TTL_HEAD, TTL_TEXT FROM src.TBL_TITLE "
                         "WHERE TTL_KIND NOT BETWEEN 0 AND 8;")
             && Exec(db, "INSERT INTO ft(ft) VALUES('optimize');");
        sqlite3_close(db);
        const QByteArray attachAll = "ATTACH DATABASE '" + source + "' AS src;";
        ok = ok && Exec(all, attachAll.constData()) && Exec(all, "BEGIN;");
        const QByteArray copy = "INSERT INTO ft(head, text, manual) SELECT TTL_HEAD, TTL_TEXT, '" + m.Key.toUtf8()
                                + "' FROM src.TBL_TITLE WHERE TTL_KIND NOT BETWEEN 0 AND 8;";
        ok = ok && Exec(all, copy.constData()) && Exec(all, "COMMIT;") && Exec(all, "DETACH DATABASE src;");
    }
    ok = ok && Exec(all, "INSERT INTO ft(ft) VALUES('optimize');");
    sqlite3_close(all);
    return ok;
}

QString FtsQuery(const QString& Input)
{
    QStringList terms;
    for (const QString& word : Input.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        terms.append(QLatin1Char('"') + QString(word).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'));
    return terms.join(QStringLiteral(" AND "));
}

int ReadRanked(sqlite3* Db, const QString& Query, std::vector<FtsHit>& Hits)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(Db, "SELECT head, text, bm25(ft) FROM ft WHERE ft MATCH ?1 ORDER BY bm25(ft) LIMIT ?2;", -1,
                           &stmt, nullptr)
        != SQLITE_OK)
        return -1;
    const QByteArray query = Query.toUtf8();
    sqlite3_bind_text(stmt, 1, query.constData(), int(query.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt, 2, kLimit);
    int n = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        Hits.push_back({sqlite3_column_double(stmt, 2),
                        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))),
                        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)))});
        ++n;
    }
    sqlite3_finalize(stmt);
    return n;
}

int FirstPage(std::vector<FtsHit>& Hits)
{
    const size_t page = std::min<size_t>(kPage, Hits.size());
    std::partial_sort(Hits.begin(), Hits.begin() + page, Hits.end(),
                      [](const FtsHit& A, const FtsHit& B) { return A.rank < B.rank; });
    return int(page);
}

int FtsPerManualFirstPage(const Library& L, const QString& Input)
{
    std::vector<FtsHit> hits;
    const QString query = FtsQuery(Input);
    for (const fixture::Manual& m : L.manuals) {
        sqlite3* db = nullptr;
        const QByteArray file = QFile::encodeName(L.folder + QLatin1Char('/') + m.Key + QStringLiteral("-FTS.osql"));
        if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
            ReadRanked(db, query, hits);
        sqlite3_close(db);
    }
    return FirstPage(hits);
}

int FtsCombinedFirstPage(sqlite3* Db, const QString& Input)
{
    std::vector<FtsHit> hits;
    ReadRanked(Db, FtsQuery(Input), hits);
    return FirstPage(hits);
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const bool plain = argc > 3 && qstrcmp(argv[3], "plain") == 0;
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    qputenv("FOLVANE_ROOT", QFile::encodeName(root.path()));

    Library library;
    library.folder = root.path() + QStringLiteral("/finds");
    qint64 textChars = 0;
    for (int i = 0; i < count; ++i) {
        library.manuals.append(fixture::GenerateManual(i));
        QString error;
        if (!fixture::WriteManual(library.folder, library.manuals.last(), false, true, false, &error)) {
            std::fprintf(stderr, "findbench: %s\n", qPrintable(error));
            return 1;
        }
        if (!plain) {
            TOstSQLite db;
            const QString file = library.folder + QLatin1Char('/') + library.manuals.last().Key + QStringLiteral("-FX2.osql");
            if (!OstIsSQLiteLibraryLoaded() || db.Open(file, true) != 0 || !KesWriteTitleTrigrams(db)) {
                std::fprintf(stderr, "findbench: no trigram list in %s\n", qPrintable(file));
                return 1;
            }
            db.Close();
        }
        for (const fixture::Section& c : library.manuals.last().Chapters) {
            std::function<void(const fixture::Section&)> walk = [&](const fixture::Section& S) {
                for (const fixture::Paragraph& p : S.Paragraphs)
                    textChars += fixture::ParagraphText(p).size();
                for (const fixture::Section& s : S.Children)
                    walk(s);
            };
            walk(c);
        }
    }
    QStringList titles;
    for (const fixture::Manual& m : library.manuals)
        titles.append(library.folder + QLatin1Char('/') + m.Key + QStringLiteral("-FX2.osql"));
    library.titles = std::make_unique<TLxTitleTrigramLibrary>(titles);
    // "system" as third argument runs only the system's search (of the fourth), for profiling.
    if (argc > 3 && qstrcmp(argv[3], "system") == 0) {
        const QString input = argc > 4 ? QString::fromLocal8Bit(argv[4]) : fixture::AbsentWord(fixture::LangEnglish);
        for (int i = 0; i < repeats; ++i)
            SystemFirstPage(library, input);
        return 0;
    }
    const QString combined = root.path() + QStringLiteral("/all-FTS.osql");
    if (!BuildFts(library, combined)) {
        std::fprintf(stderr, "findbench: the FTS5 databases could not be built\n");
        return 1;
    }
    sqlite3* all = nullptr;
    sqlite3_open_v2(QFile::encodeName(combined).constData(), &all, SQLITE_OPEN_READONLY, nullptr);

    std::printf("%d manuals (English and Japanese), %.1f M characters of text, result limit %d, first page %d, %s\n",
                count, double(textChars) / 1e6, kLimit, kPage,
                plain ? "no trigram lists" : "with trigram lists");
    std::printf("%-28s %10s %12s %12s %8s %8s %14s %8s\n", "query", "system ms", "FTS5/manual", "FTS5 one db",
                "ratio", "vs one", "page hits", "digest");
    struct Query {
        const char* name;
        QString input;
    };
    const Query queries[] = {
        {"common (en)", fixture::CommonWord(fixture::LangEnglish)},
        {"common (ja)", fixture::CommonWord(fixture::LangJapanese)},
        {"frequent (en)", fixture::VocabularyWord(fixture::LangEnglish, 3)},
        {"rare (en)", fixture::VocabularyWord(fixture::LangEnglish, 1400)},
        // Three characters at least, which the trigram index needs.
        {"rare (ja)", [] {
             int rank = 1400;
             while (fixture::VocabularyWord(fixture::LangJapanese, rank).size() < 3)
                 ++rank;
             return fixture::VocabularyWord(fixture::LangJapanese, rank);
         }()},
        {"two words (en)", fixture::VocabularyWord(fixture::LangEnglish, 3) + QLatin1Char(' ')
                               + fixture::VocabularyWord(fixture::LangEnglish, 5)},
        {"absent (en)", fixture::AbsentWord(fixture::LangEnglish)},
    };
    for (const Query& q : queries) {
        int hits = 0;
        int ftsHits = 0;
        int allHits = 0;
        size_t digest = 0;
        SystemFirstPage(library, q.input, false, &digest); // warm the page cache
        const double system = Time(repeats, [&] { return SystemFirstPage(library, q.input); }, hits);
        const double perManual = Time(repeats, [&] { return FtsPerManualFirstPage(library, q.input); }, ftsHits);
        const double one = Time(repeats, [&] { return FtsCombinedFirstPage(all, q.input); }, allHits);
        std::printf("%-28s %10.2f %12.2f %12.2f %8.2f %8.2f %6d/%d/%d %08x  %s\n", q.name, system, perManual, one,
                    system / perManual, one > 0 ? system / one : 0.0, hits, ftsHits, allHits,
                    unsigned(digest & 0xFFFFFFFFU), q.input.toUtf8().constData());
    }
    int none = 0;
    const double open = Time(repeats, [&] { return SystemFirstPage(library, QStringLiteral("x"), true); }, none);
    std::printf("opening every manual and preparing a statement that reads no row: %.2f ms\n", open);
    sqlite3_close(all);
    return 0;
}
