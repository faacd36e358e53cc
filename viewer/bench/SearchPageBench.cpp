// searchpagebench [manuals, default 200] [repeats, default 7] [picture.png]
// (SEARCHPAGEBENCH_READERS=n in the environment sets how many threads read ahead; the
// default is the search's own choice. SEARCHPAGEBENCH_DERIVED=1 gives every manual its
// derived database with its trigram lists as well, as the database server makes them for
// the manuals registered: the library as a user has it once that has run.)
// A full search of the search page over a library of fixture manuals, from the keyword to
// the first page of hits drawn in the result list, against the same query run directly
// on SQLite: one FTS5 database of the library's headings and texts, ranked by bm25.
// Prints the median of each, in wall and in processor time, and their ratio; with a
// picture file, shows the page with its hits and saves what the screen shows of it.
// The digests sum up every hit of the page's search and of the read manager's (manual,
// places, heading, text, score and highlighted words, in order), so that runs of two
// builds show the same hits in the same order.

#include "FixtureIndex.h"
#include "FixtureManual.h"
#include "LxDBFindTrigram.h"
#include "LxFindedCollection.h"
#include "LxReadManager.h"
#include "OstDrawListBox.h"
#include "OstRegUtl.h"
#include "OstSQLite.h"
#include "kesLxFovIOManager.h"
#include "kesLxReadSearch.h"
#include "kesLxReadSearchFrame.h"
#include "kesLxSettings.h"

#include "VclForms.h"

#include "WinRoots.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHashFunctions>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace fixture;
using Clock = std::chrono::steady_clock;

Paragraph Para(const QString& navId, const QString& text)
{
    Paragraph p;
    p.NavId = navId;
    p.Sentences = {text};
    return p;
}

// Ten pages; every third names the alpha unit.
Manual BenchManual(int Index)
{
    const QString model = QStringLiteral("M%1").arg(Index, 3, 10, QLatin1Char('0'));
    Manual m;
    m.Key = model + QStringLiteral("_A");
    m.Title = model + QStringLiteral(" Manual");
    for (int p = 0; p < 10; ++p) {
        Section s;
        s.Heading = QStringLiteral("Section %1 of %2").arg(p).arg(model);
        s.NavId = model + QStringLiteral("-%1").arg(p);
        s.Page = QStringLiteral("p%1").arg(p + 1, 4, 10, QLatin1Char('0'));
        const QString word = p % 3 == 0 ? QStringLiteral("alpha") : QStringLiteral("gamma");
        s.Paragraphs = {Para(s.NavId, QStringLiteral("The %1 unit is wired to terminal %2 of the %3 board.")
                                          .arg(word)
                                          .arg(p)
                                          .arg(model))};
        m.Chapters << s;
    }
    return m;
}

double Median(std::vector<double> Times)
{
    std::sort(Times.begin(), Times.end());
    return Times.at(Times.size() / 2);
}

struct Timing {
    double WallMs = 0; // median of the repeats
    double CpuMs = 0;  // median of the process's processor time, which a busy machine disturbs less
};

Timing Time(int Repeats, const std::function<int()>& Run, int& Hits)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < Repeats; ++i) {
        const std::clock_t cpuStart = std::clock();
        const Clock::time_point start = Clock::now();
        Hits = Run();
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cpu.push_back(double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC);
    }
    return {Median(wall), Median(cpu)};
}

// Every hit of a search in order, with the words it highlights.
size_t Digest(TLxFindedCollection* Found)
{
    size_t digest = 0;
    for (int i = 0; Found && i < Found->GetCount(); ++i) {
        TLxFindedItem* item = Found->GetItem(i);
        digest = qHashMulti(digest, item->Manual, item->NavIds, item->Head, item->HeadText, item->Text, item->Score,
                            item->GetAllKeywordsText());
    }
    return digest;
}

bool Exec(sqlite3* Db, const char* Sql)
{
    char* error = nullptr;
    const bool ok = sqlite3_exec(Db, Sql, nullptr, nullptr, &error) == SQLITE_OK;
    sqlite3_free(error);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_FONT_DPI", "96", 1);
    QTemporaryDir base(QStringLiteral("/tmp/fvb-XXXXXX"));
    if (!base.isValid())
        return 1;
    const QString root = base.path() + QStringLiteral("/r");
    QDir().mkpath(root);
    setenv("FOLVANE_ROOT", QFile::encodeName(root).constData(), 1);
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    win::ResetRoots();
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    TLxFovIOManager* io = KesGetIOManager();
    if (!io || OstLoadSQLiteLibrary() == 0) {
        std::fprintf(stderr, "no IO manager or SQLite module\n");
        return 1;
    }
    const QString prog = root + QStringLiteral("/prog/");
    QDir().mkpath(prog + QStringLiteral("language"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), QStringLiteral("2.10"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"), QStringLiteral("2.10"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                      prog + QStringLiteral("lxreader"));
    {
        QFile list(prog + QStringLiteral("language/language.xml"));
        if (!list.open(QIODevice::WriteOnly))
            return 1;
        list.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<language verinfo=\"2.10\">\r\n"
                   "<lang clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" langid=\"0409\" font=\"DejaVu Sans\" size=\"9\" "
                   "cp=\"1252\" mtong=\"English\" en=\"English\" />\r\n</language>\r\n");
    }

    IndexLibrary library;
    QList<Manual> manuals;
    for (int i = 0; i < count; ++i) {
        IndexManual m;
        m.Model = QStringLiteral("M%1").arg(i, 3, 10, QLatin1Char('0'));
        m.Title = m.Model + QStringLiteral(" Manual");
        m.LangId = LangEnglish;
        library.Manuals << m;
        manuals << BenchManual(i);
    }
    const char* derivedSetting = std::getenv("SEARCHPAGEBENCH_DERIVED");
    const bool derived = derivedSetting && std::atoi(derivedSetting) != 0;
    QString error;
    const QString index = io->GetIndexDatabaseFileName(false, 0);
    QDir().mkpath(QFileInfo(index).path());
    if (!WriteIndexDatabase(index, library, &error))
        return 1;
    for (const Manual& m : manuals) {
        const QString file = io->GetDatabaseFolder(false, 1, false, 0)
                             + TLxFovIOManager::GetManualSubPath(m.Key + QStringLiteral("-F.osql"));
        QDir().mkpath(QFileInfo(file).path());
        if (!WriteFindDatabase(file, m, false, &error))
            return 1;
        if (derived) {
            const QString extended = io->GetDatabaseFolder(false, 3, false, 0)
                                     + TLxFovIOManager::GetManualSubPath(m.Key + QStringLiteral("-FX2.osql"));
            QDir().mkpath(QFileInfo(extended).path());
            TOstSQLite db;
            if (!WriteFindDatabase(extended, m, true, &error) || db.Open(extended, true) != 0
                || !KesWriteTitleTrigrams(db))
                return 1;
        }
    }

    // The same texts in one FTS5 database.
    const QByteArray ftsFile = QFile::encodeName(base.path() + QStringLiteral("/library-fts.db"));
    sqlite3* fts = nullptr;
    bool ok = sqlite3_open(ftsFile.constData(), &fts) == SQLITE_OK
              && Exec(fts, "CREATE VIRTUAL TABLE ft USING fts5(head, text, manual UNINDEXED);")
              && Exec(fts, "BEGIN;");
    sqlite3_stmt* insert = nullptr;
    ok = ok && sqlite3_prepare_v2(fts, "INSERT INTO ft VALUES (?1, ?2, ?3);", -1, &insert, nullptr) == SQLITE_OK;
    for (const Manual& m : manuals)
        for (const Section& s : m.Chapters)
            for (const Paragraph& p : s.Paragraphs) {
                const QByteArray head = s.Heading.toUtf8(), text = p.Sentences.join(u' ').toUtf8(),
                                 key = m.Key.toUtf8();
                sqlite3_bind_text(insert, 1, head.constData(), int(head.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 3, key.constData(), int(key.size()), SQLITE_TRANSIENT);
                ok = ok && sqlite3_step(insert) == SQLITE_DONE;
                sqlite3_reset(insert);
            }
    sqlite3_finalize(insert);
    ok = ok && Exec(fts, "COMMIT;");
    if (!ok) {
        std::fprintf(stderr, "FTS5 database not made\n");
        return 1;
    }

    TLxReadManager manager(nullptr);
    if (const char* readers = std::getenv("SEARCHPAGEBENCH_READERS"))
        manager.SearchReaders = std::atoi(readers);
    manager.Load(0, {LangEnglish, 0, 0}, 3);
    manager.LoadLanguageTexts();
    manager.GetIndexDatabase()->GetManualTable()->EnumManualIDNoTitle(manager.GetSelection(),
                                                                      manager.GetAllManuals());
    auto form = std::make_unique<vcl::TForm>(nullptr);
    form->SetBounds(0, 0, 800, 600);
    auto* page = new TLxReadSearchFrame(form.get());
    page->SetParent(form.get());
    page->SetAlign(vcl::alClient);
    page->SetReadManager(&manager);
    page->SetShowMode(mrssSTARTFIND);

    int pageHits = 0;
    const Timing pageTime = Time(repeats, [&]() {
        TLxFindedRec rec;
        page->StartSearch(false, mslmALLLANG, msksALL, msksAND, QStringLiteral("alpha"), false, false, false, rec);
        page->vewRESU->Redraw();
        return rec.Count;
    }, pageHits);
    const int total = page->GetCollection() ? page->GetCollection()->GetCount() : 0;
    const size_t pageDigest = Digest(page->GetCollection());

    // The read manager's search alone, for where the time goes.
    int runHits = 0;
    std::unique_ptr<TLxFindedCollection> lastFound;
    const Timing runTime = Time(repeats, [&]() {
        // The search before is freed here, as it would be at the end of the call.
        lastFound = manager.RunSearch(false, mslmALLLANG, msksALL, msksAND, QStringLiteral("alpha"), 5000, false,
                                      false);
        return lastFound ? lastFound->GetCount() : 0;
    }, runHits);
    const size_t runDigest = Digest(lastFound.get());
    lastFound.reset();
    // Searches of other forms, for the digest only: words in the headings, several words,
    // wildcards, any of two words.
    size_t otherDigest = 0;
    for (const auto& [input, terms] : {std::pair{QStringLiteral("section"), msksAND},
                                       std::pair{QStringLiteral("Unit BOARD m007"), msksAND},
                                       std::pair{QStringLiteral("sec*n termin?l"), msksAND},
                                       std::pair{QStringLiteral("alpha m15"), msksOR}}) {
        auto found = manager.RunSearch(false, mslmALLLANG, msksALL, terms, input, 5000, false, false);
        otherDigest = qHashMulti(otherDigest, found ? found->GetCount() : -1, Digest(found.get()));
    }

    int ftsHits = 0;
    const Timing ftsTime = Time(repeats, [&]() {
        sqlite3_stmt* stmt = nullptr;
        int rows = 0;
        if (sqlite3_prepare_v2(fts, "SELECT head, text, manual, bm25(ft) FROM ft WHERE ft MATCH 'alpha' "
                                    "ORDER BY bm25(ft) LIMIT 5000;",
                               -1, &stmt, nullptr)
            == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                (void)sqlite3_column_text(stmt, 0);
                (void)sqlite3_column_text(stmt, 1);
                ++rows;
            }
        sqlite3_finalize(stmt);
        return rows;
    }, ftsHits);
    sqlite3_close(fts);

    if (argc > 3) {
        form->Show();
        page->vewRESU->Redraw();
        QApplication::processEvents();
        const QImage shot = form->Widget()->grab().toImage();
        if (!shot.save(QString::fromLocal8Bit(argv[3]), "PNG"))
            std::fprintf(stderr, "picture not saved\n");
    }

    std::printf("manuals %d%s, hits %d (first page %d), FTS5 rows %d\n", count,
                derived ? " with derived databases" : "", total, pageHits, ftsHits);
    std::printf("search page, keyword to first page drawn: %.2f ms (processor %.2f ms)\n", pageTime.WallMs, pageTime.CpuMs);
    std::printf("  of it the read manager's search alone:  %.2f ms (processor %.2f ms, %d hits)\n", runTime.WallMs,
                runTime.CpuMs, runHits);
    std::printf("SQLite FTS5 bm25, same query:             %.2f ms (processor %.2f ms)\n", ftsTime.WallMs, ftsTime.CpuMs);
    std::printf("digests: page %zx, read manager %zx, other searches %zx\n", pageDigest, runDigest, otherDigest);
    std::printf("ratio %.2f (processor %.2f)\n", ftsTime.WallMs > 0 ? pageTime.WallMs / ftsTime.WallMs : 0.0,
                ftsTime.CpuMs > 0 ? pageTime.CpuMs / ftsTime.CpuMs : 0.0);
    form.reset();
    return 0;
}
