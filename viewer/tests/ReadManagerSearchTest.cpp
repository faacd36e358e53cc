#include "LxReadManager.h"

#include "FixtureIndex.h"
#include "FixtureManual.h"

#include "IOManagerTest.h"

#include "LxDBFindDatabse.h"
#include "LxDBFindTrigram.h"
#include "LxUserDataTreeCollection.h"
#include "OstFileLock.h"
#include "OstRegUtl.h"
#include "OstWinUtl.h"
#include "OstSQLite.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <cstdint>
#include <vector>

namespace {

using namespace fixture;

constexpr std::uint32_t kLangJapanese = 0x0411;

// The test's clock, made before the manager that reads it while it is constructed.
struct TestClock {
    win::TDateTime Time = 46000.0;
    double ReadStepMs = 0;

    win::TDateTime Read()
    {
        const win::TDateTime now = Time;
        Time += ReadStepMs / 86400000.0;
        return now;
    }
};

// The manager on the test's clock: the search's hook moves it on by StepMs after every
// manual, and every read of it moves it on by ReadStepMs.
class ClockedManager : public TestClock, public TLxReadManager {
public:
    ClockedManager() : TLxReadManager(nullptr, [this]() { return static_cast<TestClock*>(this)->Read(); }) {}

    void DoSearchBegin(bool External, int Limit) override
    {
        ++Begun;
        BeginLimit = Limit;
    }
    void DoSearchManual(TLxDBFindDatabse* FindDatabase, int Hits, TLxFindManualItem* Manual) override
    {
        Searched << Manual->Key;
        Files << QFileInfo(FindDatabase->GetFileName()).fileName();
        if (Searched.size() % SlowEvery == 0)
            Time += StepMs / 86400000.0;
    }
    void DoSearchEnd() override { ++Ended; }

    double StepMs = 0;
    int SlowEvery = 1; // the clock moves on for every so many manuals searched
    QStringList Searched;
    QStringList Files; // the find database of each manual searched
    int Begun = 0;
    int Ended = 0;
    int BeginLimit = -1;
};

QStringList Texts(const std::vector<const char*>& Items)
{
    QStringList list;
    for (const char* item : Items)
        list << QString::fromLatin1(item);
    return list;
}

Paragraph Para(const QString& navId, const QString& text)
{
    Paragraph p;
    p.NavId = navId;
    p.Sentences = {text};
    return p;
}

// Model "M<nn>", key "M<nn>_A": one page "p0001" with two paragraphs and a page "p0002".
Manual SmallManual(int Index, std::uint32_t LangId = LangEnglish)
{
    const QString model = QStringLiteral("M%1").arg(Index, 2, 10, QLatin1Char('0'));
    Manual m;
    m.Key = model + QStringLiteral("_A");
    m.Title = model + QStringLiteral(" Manual");
    m.LangId = LangId;
    Section first;
    first.Heading = QStringLiteral("Wiring");
    first.NavId = model + QStringLiteral("-1");
    first.Page = QStringLiteral("p0001");
    first.Paragraphs = {Para(model + QStringLiteral("-1"), QStringLiteral("The alpha unit is wired.")),
                        Para(model + QStringLiteral("-1.2"), QStringLiteral("Load 50% of the rated value."))};
    Section second;
    second.Heading = QStringLiteral("Parameters");
    second.NavId = model + QStringLiteral("-2");
    second.Page = QStringLiteral("p0002");
    second.Paragraphs = {Para(model + QStringLiteral("-2"), QStringLiteral("Parameters of the alpha unit."))};
    m.Chapters = {first, second};
    return m;
}

class ReadManagerSearchTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        io = KesGetIOManager();
        ASSERT_NE(io, nullptr);
        ASSERT_NE(OstLoadSQLiteLibrary(), 0);
        const QString prog = Root() + QStringLiteral("/prog/");
        ASSERT_TRUE(QDir().mkpath(prog + QStringLiteral("language")));
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), QStringLiteral("2.10"));
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"), QStringLiteral("2.10"));
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                          prog + QStringLiteral("lxreader"));
        QFile list(prog + QStringLiteral("language/language.xml"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<language verinfo=\"2.10\">\r\n"
                   "<lang clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" langid=\"0409\" font=\"DejaVu Sans\" size=\"9\" "
                   "cp=\"1252\" mtong=\"English\" en=\"English\" />\r\n"
                   "<lang clcd=\"ja-JP\" lgcd=\"ja\" lcid=\"0411\" langid=\"0411\" font=\"DejaVu Sans\" size=\"9\" "
                   "cp=\"932\" mtong=\"Japanese\" en=\"Japanese\" />\r\n</language>\r\n");
    }

    // Index rows and find databases of the manuals; Languages[i] is the language of
    // manual i (English when not given).
    void MakeLibrary(int Count, const QList<std::uint32_t>& Languages = {})
    {
        library.Manuals.clear();
        for (int i = 0; i < Count; ++i) {
            const std::uint32_t lang = i < Languages.size() ? Languages[i] : LangEnglish;
            IndexManual m;
            m.Model = QStringLiteral("M%1").arg(i, 2, 10, QLatin1Char('0'));
            m.Title = m.Model + QStringLiteral(" Manual");
            m.LangId = lang;
            library.Manuals << m;
            manuals << SmallManual(i, lang);
        }
        WriteIndex();
        for (const Manual& m : manuals)
            WriteFind(m);
    }

    void WriteIndex()
    {
        const QString file = io->GetIndexDatabaseFileName(false, 0);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile::remove(file);
        QString error;
        ASSERT_TRUE(WriteIndexDatabase(file, library, &error)) << error.toStdString();
    }

    // Kind 2 devices folder, 3 finds folder; Name after the manual's key.
    QString FolderFile(int Kind, const QString& Name) const
    {
        const QString file = io->GetDatabaseFolder(false, Kind, false, 0) + TLxFovIOManager::GetManualSubPath(Name);
        QDir().mkpath(QFileInfo(file).path());
        return file;
    }

    void WriteFind(const Manual& m)
    {
        const QString file = io->GetDatabaseFolder(false, 1, false, 0)
                             + TLxFovIOManager::GetManualSubPath(m.Key + QStringLiteral("-F.osql"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QString error;
        ASSERT_TRUE(WriteFindDatabase(file, m, false, &error)) << error.toStdString();
    }

    // The manager on the library, for Selection; the manual list as the trees load it.
    void Prepare(TLxReadManager& manager, const TLxLanguageSelection& Selection)
    {
        manager.Load(0, Selection, 3);
        manager.LoadLanguageTexts();
        manager.GetIndexDatabase()->GetManualTable()->EnumManualIDNoTitle(manager.GetSelection(),
                                                                          manager.GetAllManuals());
    }

    static QStringList Keys(TLxFindedCollection* results)
    {
        QStringList keys;
        for (int i = 0; i < results->GetManuals()->GetCount(); ++i)
            keys << results->GetManuals()->GetItem(i)->Key;
        return keys;
    }

    TLxFovIOManager* io = nullptr;
    IndexLibrary library;
    QList<Manual> manuals;
};

const TLxLanguageSelection kEnglish = {LangEnglish, 0, 0};

// ---- Budgets, deadlines and limits ----

TEST_F(ReadManagerSearchTest, TheRunStopsOnItsDeadlinesAndLimitOnTheManagersClock)
{
    MakeLibrary(30);
    struct Case {
        const char* keywords;
        int limit;
        double stepMs;     // the clock's advance per manual searched
        int searched;      // manuals searched
        bool interrupted;  // the run was cut short by its deadline
    };
    const Case cases[] = {
        // Search as you type: 50 ms in all with a wildcard, 500 ms without.
        {"zzq*", 10, 30, 2, false},
        {"zzqx", 10, 30, 17, false},
        // A full search has no short deadline...
        {"zzq*", 5000, 20, 30, false},
        // ...but its run ends 600 s plus 10 ms a manual after its start.
        {"zzq*", 5000, 100000, 7, true},
        // The result limit: every manual holds two hits of "alpha".
        {"alpha", 10, 0, 5, false},
    };
    for (const Case& c : cases) {
        ClockedManager manager;
        Prepare(manager, kEnglish);
        manager.StepMs = c.stepMs;
        auto results = manager.RunSearch(false, 0, msksALL, msksAND, QString::fromLatin1(c.keywords), c.limit, false,
                                         false);
        ASSERT_NE(results, nullptr) << c.keywords;
        EXPECT_EQ(manager.Searched.size(), c.searched) << c.keywords << " " << c.limit << " " << c.stepMs;
        EXPECT_EQ(results->Interrupted != 0, c.interrupted) << c.keywords << " " << c.limit;
        EXPECT_EQ(results->GetManuals()->GetCount(), 30);
        EXPECT_EQ(manager.Begun, 1);
        EXPECT_EQ(manager.Ended, 1);
        EXPECT_EQ(manager.BeginLimit, c.limit);
        if (QByteArray(c.keywords) == "alpha") {
            EXPECT_EQ(results->GetCount(), 10);
        }
    }
}

TEST_F(ReadManagerSearchTest, ASlowQueryWithoutHitsEndsTheRunAndOneWithHitsDoesNot)
{
    MakeLibrary(4);
    // Every read of the clock is a second later: each query overruns its 500 ms.
    for (const char* keywords : {"zzq*", "alph*"}) {
        ClockedManager manager;
        Prepare(manager, kEnglish);
        manager.ReadStepMs = 1000;
        auto results = manager.RunSearch(false, 0, msksALL, msksAND, QString::fromLatin1(keywords), 5000, false, false);
        ASSERT_NE(results, nullptr);
        const bool hits = QByteArray(keywords) == "alph*";
        EXPECT_EQ(manager.Searched.size(), hits ? 4 : 1) << keywords;
        EXPECT_EQ(results->Interrupted != 0, !hits) << keywords;
        EXPECT_EQ(results->GetCount() > 0, hits);
    }
}

TEST_F(ReadManagerSearchTest, TheSearchPagesCancelAndANewerSearchStopARunningOne)
{
    MakeLibrary(6);
    {
        // The search page sets the cancel flag while the search pumps messages; here the
        // hook the search calls after each manual stands for it.
        class Cancelling : public ClockedManager {
        public:
            void DoSearchManual(TLxDBFindDatabse* Db, int Hits, TLxFindManualItem* Manual) override
            {
                ClockedManager::DoSearchManual(Db, Hits, Manual);
                if (Searched.size() == 2)
                    GetFindManager()->Current->LimitReached = 1;
            }
        } cancelling;
        Prepare(cancelling, kEnglish);
        auto results = cancelling.RunSearch(false, 0, msksALL, msksAND, QStringLiteral("zzq*"), 5000, false, false);
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(cancelling.Searched.size(), 2);
    }
    {
        // A search started from inside a running one replaces it: the older returns null.
        class Nesting : public ClockedManager {
        public:
            void DoSearchManual(TLxDBFindDatabse* Db, int Hits, TLxFindManualItem* Manual) override
            {
                ClockedManager::DoSearchManual(Db, Hits, Manual);
                if (!Inner && Searched.size() == 1)
                    Inner = RunSearch(false, 0, msksALL, msksAND, QStringLiteral("alpha"), 5000, false, false);
            }
            std::unique_ptr<TLxFindedCollection> Inner;
        } nesting;
        Prepare(nesting, kEnglish);
        auto outer = nesting.RunSearch(false, 0, msksALL, msksAND, QStringLiteral("zzq*"), 5000, false, false);
        EXPECT_EQ(outer, nullptr);
        ASSERT_NE(nesting.Inner, nullptr);
        EXPECT_EQ(nesting.Inner->GetCount(), 12);
        // The outer search went no further than its first manual (plus the inner six).
        EXPECT_EQ(nesting.Searched.size(), 7);
    }
}

// Every hit as one line, in the collection's order, and the words marked for highlighting.
QStringList HitLines(TLxFindedCollection* Results)
{
    QStringList lines;
    for (int i = 0; i < Results->GetCount(); ++i) {
        const TLxFindedItem* hit = Results->GetItem(i);
        lines << QStringList{hit->Manual, hit->NavIds, hit->Head, hit->Text, QString::number(hit->Score)}.join(u'|');
    }
    const TLxExFindMarkupWordCollection* words = Results->GetGroups()->GetItem(0)->GetMarkupWords();
    for (int i = 0; i < words->GetCount(); ++i)
        lines << QStringLiteral("marked ") + words->GetItem(i)->Text;
    return lines;
}

TEST_F(ReadManagerSearchTest, ManualsReadAheadOnThreadsGiveWhatReadingThemOneByOneGives)
{
    // Every third manual names the keyword in a heading (ranked hits, which move up),
    // every fifth has a third page with it, one has lost its find database and two have
    // their extended databases too (searched on their titles).
    for (int i = 0; i < 40; ++i) {
        IndexManual m;
        m.Model = QStringLiteral("M%1").arg(i, 2, 10, QLatin1Char('0'));
        m.Title = m.Model + QStringLiteral(" Manual");
        m.LangId = LangEnglish;
        library.Manuals << m;
        Manual manual = SmallManual(i);
        if (i % 3 == 0)
            manual.Chapters[1].Heading = QStringLiteral("Alpha unit parameters");
        if (i % 5 == 0) {
            Section third;
            third.Heading = QStringLiteral("Alphas of %1").arg(i);
            third.NavId = m.Model + QStringLiteral("-3");
            third.Page = QStringLiteral("p0003");
            third.Paragraphs = {Para(third.NavId, QStringLiteral("Each alpha unit, then the next alpha."))};
            manual.Chapters << third;
        }
        manuals << manual;
    }
    WriteIndex();
    for (const Manual& m : manuals)
        WriteFind(m);
    ASSERT_TRUE(QFile::remove(io->GetDatabaseFolder(false, 1, false, 0)
                              + TLxFovIOManager::GetManualSubPath(QStringLiteral("M07_A-F.osql"))));
    for (int i : {4, 21}) {
        QString error;
        ASSERT_TRUE(WriteFindDatabase(FolderFile(3, QStringLiteral("M%1_A-FX2.osql").arg(i, 2, 10, QLatin1Char('0'))),
                                      manuals[i], true, &error))
            << error.toStdString();
    }
    const auto extended = [](const TLxFindedCollection* Results) {
        QList<int> marks;
        for (int i = 0; i < Results->GetManuals()->GetCount(); ++i)
            marks << Results->GetManuals()->GetItem(i)->HasViewCodes;
        return marks;
    };

    struct Case {
        const char* keywords;
        int limit;
    };
    // All hits; a limit reached part-way, where ranked hits still displace plain ones; a
    // wildcard with a second keyword; a keyword found nowhere.
    const Case cases[] = {{"alpha", 5000}, {"alpha", 30}, {"alph* unit", 5000}, {"zzq", 5000}};
    // With one reader the search's thread reads about half of the manuals itself.
    for (const int readers : {1, 3}) {
        for (const Case& c : cases) {
            ClockedManager oneByOne;
            oneByOne.SearchReaders = 0;
            Prepare(oneByOne, kEnglish);
            ClockedManager readAhead;
            readAhead.SearchReaders = readers;
            Prepare(readAhead, kEnglish);
            const QString keywords = QString::fromLatin1(c.keywords);
            auto expected = oneByOne.RunSearch(false, 0, msksALL, msksAND, keywords, c.limit, false, false);
            auto found = readAhead.RunSearch(false, 0, msksALL, msksAND, keywords, c.limit, false, false);
            ASSERT_NE(expected, nullptr) << c.keywords;
            ASSERT_NE(found, nullptr) << c.keywords;
            EXPECT_EQ(expected->GetCount() > 0, QByteArray(c.keywords) != "zzq") << c.keywords;
            EXPECT_EQ(HitLines(found.get()), HitLines(expected.get()))
                << c.keywords << " " << c.limit << " " << readers;
            EXPECT_EQ(found->LimitReached, expected->LimitReached) << c.keywords;
            EXPECT_EQ(found->GetCounter()->Total, expected->GetCounter()->Total) << c.keywords;
            EXPECT_EQ(readAhead.Searched, oneByOne.Searched) << c.keywords;
            EXPECT_EQ(readAhead.Files, oneByOne.Files) << c.keywords;
            // Known for every manual, also those a search stopped before.
            EXPECT_EQ(extended(found.get()), extended(expected.get())) << c.keywords;
            EXPECT_EQ(extended(found.get()).count(1), 2) << c.keywords;
        }
    }
}

TEST_F(ReadManagerSearchTest, LeftToItsOwnChoiceASearchStartsItsReadersOnlyWhenItsOwnReadingIsSlow)
{
    MakeLibrary(40);
    // With more than one processor the search's own choice is at least one reader.
    const bool readersAvailable = QThread::idealThreadCount() > 1;
    struct Case {
        double stepMs; // the manager's clock moves on by this much for a manual searched
        int slowEvery; // for every so many
        bool derived;  // every manual has its extended database, searched on its titles
        bool started;
    };
    // Quick manuals are read by the search alone; slow ones are handed to readers once
    // the first run of them shows it, but not a few slow ones among quick ones (the
    // search's thread kept from the processor now and then). Manuals searched on their
    // titles are never a reader's to take.
    const Case cases[] = {{0, 1, false, false},
                          {0.01, 1, false, false},
                          {5, 4, false, false},
                          {5, 1, false, true},
                          {5, 1, true, false}};
    for (const Case& c : cases) {
        if (c.derived)
            for (const Manual& m : manuals) {
                QString error;
                ASSERT_TRUE(WriteFindDatabase(FolderFile(3, m.Key + QStringLiteral("-FX2.osql")), m, true, &error))
                    << error.toStdString();
            }
        ClockedManager oneByOne;
        oneByOne.SearchReaders = 0;
        Prepare(oneByOne, kEnglish);
        ClockedManager chosen;
        Prepare(chosen, kEnglish);
        chosen.StepMs = c.stepMs;
        chosen.SlowEvery = c.slowEvery;
        auto expected = oneByOne.RunSearch(false, 0, msksALL, msksAND, QStringLiteral("alpha"), 5000, false, false);
        auto found = chosen.RunSearch(false, 0, msksALL, msksAND, QStringLiteral("alpha"), 5000, false, false);
        ASSERT_NE(expected, nullptr);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(chosen.SearchReadAheadsStarted, c.started && readersAvailable ? 1 : 0) << c.stepMs << " " << c.slowEvery << " " << c.derived;
        EXPECT_GT(found->GetCount(), 0) << c.stepMs << " " << c.slowEvery << " " << c.derived;
        EXPECT_EQ(HitLines(found.get()), HitLines(expected.get())) << c.stepMs << " " << c.slowEvery << " " << c.derived;
        EXPECT_EQ(chosen.Searched, oneByOne.Searched) << c.stepMs << " " << c.slowEvery << " " << c.derived;
        EXPECT_EQ(chosen.Files, oneByOne.Files) << c.stepMs << " " << c.slowEvery << " " << c.derived;
    }
}

TEST_F(ReadManagerSearchTest, ASearchOnItsOwnThreadFindsTheConnectionsItsReadersKept)
{
    MakeLibrary(40);
    // Every kept connection holds its file open: what the process has open counts them.
    const auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
    ClockedManager readAhead;
    readAhead.SearchReaders = 3;
    Prepare(readAhead, kEnglish);
    auto first = readAhead.RunSearch(false, 0, msksALL, msksAND, QStringLiteral("alpha"), 5000, false, false);
    ASSERT_NE(first, nullptr);
    const qsizetype before = openFiles();
    ClockedManager oneByOne;
    oneByOne.SearchReaders = 0;
    Prepare(oneByOne, kEnglish);
    const qsizetype prepared = openFiles();
    auto second = oneByOne.RunSearch(false, 0, msksALL, msksAND, QStringLiteral("alpha"), 5000, false, false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(HitLines(second.get()), HitLines(first.get()));
    // No manual's database opened afresh (the manager's own index database aside).
    EXPECT_LE(openFiles() - prepared, 2) << before << " " << prepared;
}

TEST_F(ReadManagerSearchTest, ACancelReachesASearchWaitingForAManualReadAheadUnderAWritersLock)
{
    MakeLibrary(20);
    // One reader besides the search's thread, which then reads manuals too, or several.
    for (const int readers : {1, 3}) {
        // A writer holds M05's find database; whoever takes it waits for the lock.
        TOstFileLock writer;
        writer.Lock(io->GetDatabaseFolder(false, 1, false, 0)
                        + TLxFovIOManager::GetManualSubPath(QStringLiteral("M05_A-F.osql")),
                    false);
        ASSERT_EQ(writer.GetState(), 1);
        ClockedManager manager;
        manager.SearchReaders = readers;
        Prepare(manager, kEnglish);
        // The page's cancel comes in with the messages the waiting search lets through,
        // once the search has taken the five manuals before M05 and waits for it; the
        // writer is done then.
        int searchedAtCancel = -1;
        const win::UINT_PTR timer =
            win::SetTimer(0, 0, 5, [&](win::HWND, win::UINT, win::UINT_PTR id, win::DWORD) {
                if (manager.Searched.size() < 5)
                    return;
                win::KillTimer(0, id);
                searchedAtCancel = int(manager.Searched.size());
                if (TLxFindedCollection* running = manager.GetFindManager()->Current)
                    running->LimitReached = 1;
                writer.Unlock();
            });
        ASSERT_NE(timer, 0u);
        auto results = manager.RunSearch(false, 0, msksALL, msksAND, QStringLiteral("alpha"), 5000, false, false);
        win::KillTimer(0, timer);
        ASSERT_NE(results, nullptr);
        // Cancelled while M05 was still locked: nothing after it was taken.
        EXPECT_EQ(searchedAtCancel, 5) << readers;
        EXPECT_EQ(manager.Searched.size(), 5) << readers;
        EXPECT_EQ(results->GetCount(), 10) << readers;
    }
}

// ---- The candidate rule ----

TEST_F(ReadManagerSearchTest, CandidatesFollowTheLanguagesTheFiltersAndTheSeries)
{
    MakeLibrary(4, {LangEnglish, kLangJapanese, LangEnglish, kLangJapanese});
    library.Manuals[2].SeriesType = 2;
    library.Manuals[2].SeriesNames = {QStringLiteral("Series A")};
    library.Manuals[3].DocClass = 3; // a user document: searched last
    library.Manuals[3].Author = 1;
    WriteIndex();
    const TLxLanguageSelection both = KesMakeLanguageSelection(KesTwoLanguageId, LangEnglish, kLangJapanese);

    struct Case {
        TLxLanguageSelection selection;
        win::BYTE langMode;
        bool external;
        bool seriesRestrict;
        std::vector<const char*> expected;
    };
    const Case cases[] = {
        {both, 0, false, false, {"M00_A", "M01_A", "M02_A", "M03_A"}},
        {both, 1, false, false, {"M00_A", "M02_A"}},
        {both, 2, false, false, {"M01_A", "M03_A"}},
        // One language only: the second language's mode takes no manual.
        {kEnglish, 2, false, false, {}},
        {kEnglish, 0, false, false, {"M00_A", "M02_A"}},
        // A command-line search restricted to series leaves out manuals of a series.
        {both, 0, true, true, {"M00_A", "M01_A", "M03_A"}},
        {both, 0, false, true, {"M00_A", "M01_A", "M02_A", "M03_A"}},
    };
    for (const Case& c : cases) {
        TLxReadManager manager(nullptr);
        Prepare(manager, c.selection);
        auto results = manager.RunSearch(false, c.langMode, msksALL, msksAND, QStringLiteral("alpha"), 5000,
                                         c.external, c.seriesRestrict);
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(Keys(results.get()), Texts(c.expected)) << int(c.langMode) << c.external << c.seriesRestrict;
    }

    // The user document goes after the others whatever its place in the index.
    library.Manuals.move(3, 0);
    WriteIndex();
    {
        TLxReadManager manager(nullptr);
        Prepare(manager, both);
        auto results = manager.RunSearch(false, 0, msksALL, msksAND, QStringLiteral("alpha"), 5000, false, false);
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(Keys(results.get()).last(), QStringLiteral("M03_A"));
    }

    // A manual filter: only the listed manuals; it holds for the searches until cleared.
    TLxReadManager manager(nullptr);
    Prepare(manager, both);
    const TLxReadManualItem* m01 = manager.GetAllManuals()->FindByModel(QStringLiteral("M01"));
    ASSERT_NE(m01, nullptr);
    manager.GetFirstLangManualIds()->Add(m01->ManualId);
    manager.GetCheckedModelTypes()->Valid = 0;
    auto filtered = manager.RunSearch(false, 0, msksALL, msksAND, QStringLiteral("alpha"), 5000, false, false);
    ASSERT_NE(filtered, nullptr);
    EXPECT_EQ(Keys(filtered.get()), QStringList{QStringLiteral("M01_A")});
    EXPECT_FALSE(manager.NoManualFilter);
    // The search page's searches keep the model types applied: the merged list stays.
    auto again = manager.RunSearch(false, 0, msksALL, msksAND, QStringLiteral("alpha"), 5000, false, false);
    EXPECT_EQ(Keys(again.get()), QStringList{QStringLiteral("M01_A")});
    // A command-line search clears them: the next search takes every manual again.
    manager.RunSearch(false, 0, msksALL, msksAND, QStringLiteral("alpha"), 5000, true, false);
    auto after = manager.RunSearch(false, 0, msksALL, msksAND, QStringLiteral("alpha"), 5000, false, false);
    EXPECT_EQ(Keys(after.get()).size(), 4);
}

TEST_F(ReadManagerSearchTest, TickedModelTypesAndTickedManualsFilterTheCandidates)
{
    MakeLibrary(3);
    const char* types[] = {"Inverter", "Servo", "Inverter"};
    for (int i = 0; i < 3; ++i) {
        IndexCategory category;
        category.Product = QStringLiteral("Drives");
        category.Series = QStringLiteral("S1");
        category.Model = library.Manuals[i].Model;
        category.Type = QString::fromLatin1(types[i]);
        library.Manuals[i].Categories = {category};
    }
    WriteIndex();
    {
        TLxReadManager manager(nullptr);
        Prepare(manager, kEnglish);
        manager.GetCheckedModelTypes()->GetList(0)->AddType(0, QStringLiteral("Servo"));
        manager.GetCheckedModelTypes()->Mode = 2;
        auto results = manager.RunSearch(false, 0, msksALL, msksAND, QStringLiteral("alpha"), 5000, false, false);
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(Keys(results.get()), Texts({"M01_A"}));
        EXPECT_FALSE(manager.NoManualFilter);
    }
}

// The trees hand their ticks over as the document tree does: every manual deselected, the
// ticked ones selected again. Nothing ticked (a new user) searches every manual of the
// language; a ticked manual limits the search to the ticked ones.
TEST_F(ReadManagerSearchTest, TheTreesTicksLimitTheSearchOnlyOnceSomethingIsTicked)
{
    MakeLibrary(3);
    WriteIndex();
    TLxReadManager manager(nullptr);
    Prepare(manager, kEnglish);
    TLxReadRefManualCollection* selection = manager.GetAllManuals()->GetSelection();
    const auto search = [&] {
        manager.GetCheckedModelTypes()->Valid = 0;
        auto results = manager.RunSearch(false, 0, msksALL, msksAND, QStringLiteral("alpha"), 5000, false, false);
        return results ? Keys(results.get()) : QStringList{QStringLiteral("none")};
    };
    for (const int mode : {1, 3}) {
        manager.GetCheckedModelTypes()->Mode = win::BYTE(mode);
        selection->DeselectAll();
        EXPECT_EQ(search(), Texts({"M00_A", "M01_A", "M02_A"})) << mode;
    }
    for (const char* model : {"M00", "M02"})
        selection->SelectById(manager.GetAllManuals()->FindByModel(QString::fromLatin1(model))->ManualId);
    EXPECT_EQ(search(), Texts({"M00_A", "M02_A"}));
}

TEST_F(ReadManagerSearchTest, TheSeriesFilterListsTheSeriesAndTheManualsOfNoSeries)
{
    MakeLibrary(3);
    library.Manuals[0].SeriesType = 2;
    library.Manuals[0].SeriesNames = {QStringLiteral("Series A")};
    library.Manuals[1].SeriesType = 2;
    library.Manuals[1].SeriesNames = {QStringLiteral("Series B")};
    WriteIndex();
    TLxReadManager manager(nullptr);
    Prepare(manager, kEnglish);
    manager.ReadSeriesFilter(QStringLiteral("Series A"));
    const TLxReadAllManualCollection* all = manager.GetAllManuals();
    ASSERT_EQ(manager.GetFirstLangManualIds()->GetCount(), 1);
    EXPECT_EQ(manager.GetFirstLangManualIds()->GetItem(0), all->FindByModel(QStringLiteral("M00"))->ManualId);
    ASSERT_EQ(manager.GetSecondLangManualIds()->GetCount(), 1);
    EXPECT_EQ(manager.GetSecondLangManualIds()->GetItem(0), all->FindByModel(QStringLiteral("M02"))->ManualId);
    // As a command-line search uses it: the manuals of the series and of none.
    manager.GetCheckedModelTypes()->Valid = 0;
    auto results = manager.RunSearch(false, 0, msksALL, msksOR, QStringLiteral("alpha"), 5000, true, true);
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(Keys(results.get()), (QStringList{QStringLiteral("M00_A"), QStringLiteral("M02_A")}));
}

TEST_F(ReadManagerSearchTest, TheExtendedDatabaseAndTheDeviceListsChooseWhatIsSearched)
{
    MakeLibrary(3);
    for (Manual& m : manuals) {
        DeviceRow row;
        row.Filter = 3; // SM
        row.Codes = QStringLiteral(",SM10,SM11,");
        row.ViewCodes = QStringLiteral("SM10-SM11");
        row.Head = QStringLiteral("Relay");
        row.Text = QStringLiteral("The relay of the alpha unit.");
        row.NavId = KesManualKeyToModel(m.Key) + QStringLiteral("-901");
        row.Page = QStringLiteral("dev");
        m.Devices = {row};
        WriteFind(m);
    }
    // M01 has its extended database; M02's device list holds error codes only.
    QString error;
    ASSERT_TRUE(WriteFindDatabase(FolderFile(3, QStringLiteral("M01_A-FX2.osql")), manuals[1], true, &error))
        << error.toStdString();
    QFile list(FolderFile(2, QStringLiteral("M02_A-FX2.fdev")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(",2,");
    list.close();

    ClockedManager manager;
    Prepare(manager, kEnglish);
    auto words = manager.RunSearch(false, 0, msksALL, msksAND, QStringLiteral("alpha"), 5000, false, false);
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(manager.Files, Texts({"M00_A-F.osql", "M01_A-FX2.osql", "M02_A-F.osql"}));
    EXPECT_EQ(words->GetManuals()->GetItem(1)->HasViewCodes, 1);
    EXPECT_GT(words->GetCount(), 0);

    // Keywords reach both statements as literal text: "%" and "_" are no wildcards of
    // SQL there, and a quote ends nothing.
    struct Literal {
        const char* keyword;
        int manuals; // with hits
    };
    for (const Literal& l : {Literal{"50%", 3}, Literal{"5_%", 0}, Literal{"x' OR '1'='1", 0}, Literal{"50$", 0}}) {
        auto results = manager.RunSearch(false, 0, msksALL, msksAND, QString::fromLatin1(l.keyword), 5000, false, false);
        ASSERT_NE(results, nullptr);
        QStringList withHits;
        for (int i = 0; i < results->GetCount(); ++i) {
            const TLxFindedItem* item = results->GetItem(i);
            EXPECT_TRUE(item->Text.contains(QString::fromLatin1(l.keyword))) << l.keyword;
            if (!withHits.contains(item->Manual))
                withHits << item->Manual;
        }
        EXPECT_EQ(withHits.size(), l.manuals) << l.keyword;
    }

    const auto deviceHits = [&manager]() {
        auto devices = manager.RunSearch(false, 0, msksSM, msksAND, QStringLiteral("SM10"), 5000, false, false);
        QStringList navIds;
        for (int i = 0; devices && i < devices->GetCount(); ++i)
            navIds << devices->GetItem(i)->NavIds;
        navIds.sort();
        return navIds;
    };
    // M02 does not list the kind's code: it is passed over.
    EXPECT_EQ(deviceHits(), Texts({"M00-901", "M01-901"}));
    // A device list that names the code lets the manual in.
    ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
    list.write(",2,3,");
    list.close();
    EXPECT_EQ(deviceHits(), Texts({"M00-901", "M01-901", "M02-901"}));
}

TEST_F(ReadManagerSearchTest, AnExtendedDatabaseGoneOrNewSinceTheLastSearchIsSeenByTheNext)
{
    TLxTitleTrigramLists::Shared().Clear();
    MakeLibrary(3);
    const auto extendedOf = [&](int Index) { return FolderFile(3, manuals[Index].Key + QStringLiteral("-FX2.osql")); };
    const auto writeExtended = [&](int Index) {
        QString error;
        ASSERT_TRUE(WriteFindDatabase(extendedOf(Index), manuals[Index], true, &error)) << error.toStdString();
        TOstSQLite db;
        ASSERT_EQ(db.Open(extendedOf(Index), true), 0);
        ASSERT_TRUE(KesWriteTitleTrigrams(db));
        db.Close();
    };
    writeExtended(0);
    writeExtended(1);
    ClockedManager manager;
    Prepare(manager, kEnglish);
    // The marks of the manuals, the files searched and the hits; Expected from a manager
    // that has searched nothing before.
    const auto search = [&](const QList<int>& Marks, const QStringList& Files) {
        manager.Files.clear();
        auto found = manager.RunSearch(false, 0, msksALL, msksAND, QStringLiteral("alpha"), 5000, false, false);
        ClockedManager fresh;
        Prepare(fresh, kEnglish);
        auto expected = fresh.RunSearch(false, 0, msksALL, msksAND, QStringLiteral("alpha"), 5000, false, false);
        ASSERT_NE(found, nullptr);
        ASSERT_NE(expected, nullptr);
        QList<int> marks;
        for (int i = 0; i < found->GetManuals()->GetCount(); ++i)
            marks << found->GetManuals()->GetItem(i)->HasViewCodes;
        EXPECT_EQ(marks, Marks);
        EXPECT_EQ(manager.Files, Files);
        EXPECT_EQ(fresh.Files, Files);
        EXPECT_EQ(HitLines(found.get()), HitLines(expected.get()));
    };
    const QStringList twoExtended = {QStringLiteral("M00_A-FX2.osql"), QStringLiteral("M01_A-FX2.osql"),
                                     QStringLiteral("M02_A-F.osql")};
    search({1, 1, 0}, twoExtended);
    search({1, 1, 0}, twoExtended);
    // Deleted after the lists were kept, and one made for the manual that had none.
    ASSERT_TRUE(QFile::remove(extendedOf(1)));
    writeExtended(2);
    search({1, 0, 1}, {QStringLiteral("M00_A-FX2.osql"), QStringLiteral("M01_A-F.osql"), QStringLiteral("M02_A-FX2.osql")});
    search({1, 0, 1}, {QStringLiteral("M00_A-FX2.osql"), QStringLiteral("M01_A-F.osql"), QStringLiteral("M02_A-FX2.osql")});
}

TEST_F(ReadManagerSearchTest, ManualsWhoseTrigramListsRuleThemOutArePassedByWithTheSameHits)
{
    TLxTitleTrigramLists::Shared().Clear();
    MakeLibrary(3, {LangEnglish, kLangJapanese, LangEnglish});
    const QString word = QStringLiteral("quorvantix");
    // Each manual's extended database with its trigram list; the word only in M02.
    const auto writeExtended = [&](int Index, bool WithWord) {
        Manual m = manuals[Index];
        if (WithWord)
            m.Chapters[1].Paragraphs[0].Sentences = {QStringLiteral("The %1 of the alpha unit.").arg(word)};
        QString error;
        const QString file = FolderFile(3, m.Key + QStringLiteral("-FX2.osql"));
        ASSERT_TRUE(WriteFindDatabase(file, m, true, &error)) << error.toStdString();
        TOstSQLite db;
        ASSERT_EQ(db.Open(file, true), 0);
        ASSERT_TRUE(KesWriteTitleTrigrams(db));
        db.Close();
    };
    for (int i = 0; i < 3; ++i)
        writeExtended(i, i == 2);
    const TLxLanguageSelection both = KesMakeLanguageSelection(KesTwoLanguageId, LangEnglish, kLangJapanese);
    ClockedManager manager;
    Prepare(manager, both);
    const auto search = [&](win::BYTE LangMode, const QString& Keywords) {
        manager.Files.clear();
        QStringList hits;
        auto results = manager.RunSearch(false, LangMode, msksALL, msksAND, Keywords, 5000, false, false);
        EXPECT_NE(results, nullptr);
        for (int i = 0; results && i < results->GetCount(); ++i) {
            const TLxFindedItem* item = results->GetItem(i);
            hits << item->Manual + QLatin1Char('|') + item->NavIds + QLatin1Char('|') + QString::number(item->Score);
        }
        return hits;
    };
    const QStringList inM02 = search(0, word);
    ASSERT_FALSE(inM02.isEmpty());
    for (const QString& hit : inM02)
        EXPECT_TRUE(hit.startsWith(QStringLiteral("M02 Manual|"))) << qPrintable(hit);
    // Once the lists are kept, the others are passed by; every manual is still reported
    // as searched on its extended database.
    EXPECT_EQ(search(0, word), inM02);
    EXPECT_EQ(manager.Files, Texts({"M00_A-FX2.osql", "M01_A-FX2.osql", "M02_A-FX2.osql"}));
    EXPECT_TRUE(search(0, QStringLiteral("zzqxv")).isEmpty());
    EXPECT_TRUE(search(0, QStringLiteral("zzqxv")).isEmpty());
    EXPECT_EQ(manager.Files.size(), 3);
    // English only: M02 comes second, where the last search asked about M01.
    EXPECT_EQ(search(1, word), inM02);
    EXPECT_EQ(search(0, word), inM02);
    // A word of every manual passes none by.
    const QStringList alpha = search(0, QStringLiteral("alpha"));
    QSet<QString> withAlpha;
    for (const QString& hit : alpha)
        withAlpha.insert(hit.section(u'|', 0, 0));
    EXPECT_EQ(withAlpha.size(), 3);
    EXPECT_EQ(search(0, QStringLiteral("alpha")), alpha);

    // A manual given the word after its list said it lacked it is found at once.
    writeExtended(0, true);
    const QStringList both02 = search(0, word);
    EXPECT_GT(both02.size(), inM02.size());
    EXPECT_TRUE(both02.first().startsWith(QStringLiteral("M00 Manual|")));
    EXPECT_EQ(search(0, word), both02);
    TLxTitleTrigramLists::Shared().Clear();
}

TEST_F(ReadManagerSearchTest, CommandsAreSearchedInTheTopicsIndexOfEachManual)
{
    MakeLibrary(3);
    // M00 and M02 have a keyword index with the command; M01 has no topics database.
    for (int i : {0, 2}) {
        Manual& m = manuals[i];
        IndexRow row;
        row.Text = QStringLiteral("G00");
        row.Title = QStringLiteral("Rapid move");
        row.NavId = KesManualKeyToModel(m.Key) + QStringLiteral("-2");
        row.Filter = 2;
        m.Indices = {row};
        QString error;
        ASSERT_TRUE(WriteTopicsDatabase(FolderFile(1, m.Key + QStringLiteral("-T.osql")), m, &error))
            << error.toStdString();
    }
    ClockedManager manager;
    Prepare(manager, kEnglish);
    auto results = manager.RunSearch(false, 0, msksCMD, msksAND, QStringLiteral("G00"), 5000, false, false);
    ASSERT_NE(results, nullptr);
    QStringList navIds;
    for (int i = 0; i < results->GetCount(); ++i)
        navIds << results->GetItem(i)->NavIds;
    EXPECT_EQ(navIds, Texts({"M00-2", "M02-2"}));
    EXPECT_EQ(manager.Searched.size(), 3);
    // The main window reads after a command-line search whether it asked for commands.
    EXPECT_EQ(manager.LastSearchKindFlag, 0);
    manager.RunSearch(false, 0, msksALL, msksOR, QStringLiteral("CMD=G00"), 5000, true, false);
    EXPECT_EQ(manager.LastSearchKindFlag, 1);
}

// ---- Page ids ----

TEST_F(ReadManagerSearchTest, PageIdsFindTheirPagesAndManualsNameThemselves)
{
    MakeLibrary(2);
    struct Case {
        const char* ids;
        std::vector<const char*> navIds; // of the hits, in order
    };
    const Case cases[] = {
        {"M00-2", {"M00-2"}},
        // A manual id names the manual: one hit for it, its model as text.
        {"M01", {"M01"}},
        // A page the manual lacks: no page, the manual itself stands in.
        {"M00-9", {"M00"}},
        {"M00-2 M01-1.2", {"M00-2", "M01-1.2"}},
        {"M77-1", {}},
    };
    for (const Case& c : cases) {
        ClockedManager manager;
        Prepare(manager, kEnglish);
        auto results = manager.RunSearch(false, 0, msksID, msksOR, QString::fromLatin1(c.ids), 5000, false, false);
        ASSERT_NE(results, nullptr) << c.ids;
        QStringList navIds;
        for (int i = 0; i < results->GetCount(); ++i)
            navIds << results->GetItem(i)->NavIds;
        EXPECT_EQ(navIds, Texts(c.navIds)) << c.ids;
        EXPECT_EQ(results->Interrupted, 0);
    }

    // The run's deadline stops the first pass: the search says so.
    ClockedManager manager;
    Prepare(manager, kEnglish);
    manager.ReadStepMs = 700000;
    auto results = manager.RunSearch(false, 0, msksID, msksOR, QStringLiteral("M00-2 M01-2"), 5000, false, false);
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->Interrupted, 1);
}

TEST_F(ReadManagerSearchTest, APageNotStoredIsOfferedForTheOneManualAndTheSearchRetried)
{
    MakeLibrary(2);
    struct Case {
        const char* ids;
        bool external;
        bool retry;
        int offers;
    };
    const Case cases[] = {
        // The page is not in the stored manual: offered, and searched again; three runs
        // at most, so the third is not offered again.
        {"ID=M00-9", true, true, 2},
        {"ID=M00-9", true, false, 1},
        // Only a command-line search offers a download.
        {"M00-9", false, true, 0},
        // Found pages, more than one id or more than one group offer nothing.
        {"ID=M00-2", true, true, 0},
        {"ID=M00-9 M01-9", true, true, 0},
        {"ID=M00-9,ALL=alpha", true, true, 0},
    };
    for (const Case& c : cases) {
        ClockedManager manager;
        Prepare(manager, kEnglish);
        int offers = 0;
        QString key;
        std::int32_t language = 0;
        manager.OnPageNotStored = [&](TLxReadManager*, const QString& Key, std::int32_t Language, bool& Retry) {
            ++offers;
            key = Key;
            language = Language;
            Retry = c.retry;
        };
        auto results = manager.RunSearch(false, 0, msksID, msksOR, QString::fromLatin1(c.ids), 5000, c.external, false);
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(offers, c.offers) << c.ids << " " << c.external << c.retry;
        if (c.offers > 0) {
            EXPECT_EQ(key, QStringLiteral("M00_A"));
            EXPECT_EQ(language, std::int32_t(LangEnglish));
            EXPECT_EQ(results->ApproximateMatch, 1);
            // The results of the last run only.
            EXPECT_EQ(results->GetCount(), 1);
        }
    }
}

// ---- Comments ----

TEST_F(ReadManagerSearchTest, CommentsAreMatchedByTheirTextAndLabelledByTheirManual)
{
    MakeLibrary(1);
    TLxCommentTreeCollection comments;
    TLxCommentTreeItem* folder = comments.AddCommentItem(nullptr, LangEnglish, true, QString(), QStringLiteral("Mine"));
    TLxCommentTreeItem* a = comments.AddCommentItem(folder, LangEnglish, false, QStringLiteral("ME1"), QStringLiteral("a"));
    a->Comment = QStringLiteral("Check the\r\nfuse first");
    a->NaviId = QStringLiteral("M00-1");
    TLxCommentTreeItem* b = comments.AddCommentItem(nullptr, kLangJapanese, false, QStringLiteral("ME2"), QStringLiteral("b"));
    b->Comment = QStringLiteral("Fuse of the old drive");
    b->NaviId = QStringLiteral("X9-3");
    folder->Text = QStringLiteral("fuse"); // a folder is never a hit

    struct Case {
        const char* keywords;
        win::BYTE terms;
        std::vector<const char*> ids;
    };
    const Case cases[] = {
        {"fuse", msksAND, {"ME1", "ME2"}},
        {"fuse first", msksAND, {"ME1"}},
        // Line breaks and blanks do not part the words of a comment.
        {"thefuse", msksAND, {"ME1"}},
        {"first drive", msksOR, {"ME1", "ME2"}},
        {"first drive", msksAND, {}},
        // Wildcards match as wildcards.
        {"fu?e*drive", msksAND, {"ME2"}},
        {"zz*", msksAND, {}},
    };
    for (const Case& c : cases) {
        TLxReadManager manager(nullptr);
        Prepare(manager, kEnglish);
        manager.SetCommentItems(&comments);
        auto results = manager.RunSearch(false, 0, msksNOTE, c.terms, QString::fromLatin1(c.keywords), 5000, false,
                                         false);
        ASSERT_NE(results, nullptr);
        QStringList ids;
        for (int i = 0; i < results->GetCount(); ++i)
            ids << results->GetItem(i)->NoteText2;
        EXPECT_EQ(ids, Texts(c.ids)) << c.keywords;
        for (int i = 0; i < results->GetCount(); ++i) {
            const TLxFindedItem* item = results->GetItem(i);
            EXPECT_EQ(item->Kind, msksNOTE);
            if (item->NoteText2 == QStringLiteral("ME1")) {
                EXPECT_EQ(item->Manual, QStringLiteral("M00 Manual"));
                EXPECT_EQ(item->NavIds, QStringLiteral("M00-1"));
                EXPECT_EQ(item->NoteText1, QStringLiteral("Check the\r\nfuse first"));
            } else {
                // Not in the library: the model in brackets and the comment's own language.
                EXPECT_EQ(item->Manual, QStringLiteral("[X9]"));
                EXPECT_EQ(item->LangId, std::int32_t(kLangJapanese));
            }
        }
    }

    // With a manual filter only the comments of the listed manuals count.
    TLxReadManager manager(nullptr);
    Prepare(manager, kEnglish);
    manager.SetCommentItems(&comments);
    manager.GetFirstLangManualIds()->Add(manager.GetAllManuals()->FindByModel(QStringLiteral("M00"))->ManualId);
    manager.GetCheckedModelTypes()->Valid = 0;
    auto results = manager.RunSearch(false, 0, msksNOTE, msksAND, QStringLiteral("fuse"), 5000, false, false);
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->GetCount(), 1);
    EXPECT_EQ(results->GetItem(0)->NoteText2, QStringLiteral("ME1"));

    // Without the comment tree nothing is searched.
    TLxReadManager bare(nullptr);
    Prepare(bare, kEnglish);
    auto none = bare.RunSearch(false, 0, msksNOTE, msksAND, QStringLiteral("fuse"), 5000, false, false);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetCount(), 0);
}

// ---- The next hit of the find bar ----

TEST_F(ReadManagerSearchTest, TheNextHitIsFoundInTheManualThenInItsJoinedManuals)
{
    MakeLibrary(3);
    library.Manuals[1].Media = 1; // a PDF manual: never searched by page
    WriteIndex();
    TLxReadManager manager(nullptr);
    Prepare(manager, kEnglish);
    const QStringList unit = {QStringLiteral("unit")};
    struct Case {
        const char* model;
        const char* start;
        bool forward;
        bool fromStart;
        QStringList keywords;
        const char* next;
    };
    const Case cases[] = {
        {"M00", "M00-1", true, false, unit, "M00-2"},
        {"M00", "M00-2", false, false, unit, "M00-1"},
        {"M00", "M00-2", true, false, unit, ""},
        {"M00", "M00-2", true, true, unit, "M00-1"},
        // From the manual itself: the whole manual, from its first row or its last.
        {"M00", "M00", true, false, unit, "M00-1"},
        {"M00", "M00", false, false, unit, "M00-2"},
        // Keywords reach the statement only as literal text.
        {"M00", "M00", true, false, {QStringLiteral("50%")}, "M00-1.2"},
        {"M00", "M00", true, false, {QStringLiteral("5_%")}, ""},
        {"M00", "M00", true, false, {QStringLiteral("%")}, "M00-1.2"},
        {"M00", "M00", true, false, {QStringLiteral("x' OR '1'='1")}, ""},
        {"M00", "M00", true, false, {QStringLiteral("$")}, ""},
        // A start page that does not exist finds nothing.
        {"M00", "M00-7", true, false, unit, ""},
    };
    for (const Case& c : cases) {
        QString next = QStringLiteral("stale");
        manager.FindHitInManual(QString::fromLatin1(c.model), QString::fromLatin1(c.start), next, c.forward,
                                c.fromStart, c.keywords);
        EXPECT_EQ(next, QString::fromLatin1(c.next)) << c.start << " " << c.forward << " " << c.keywords.first().toStdString();
    }

    // The joined manuals of a category: after the last page of M00 comes M02 (M01 is a PDF).
    TLxCategoryTypeInfo info;
    for (const char* model : {"M00", "M01", "M02"})
        info.GetJoinManualIDs()->Add(std::int32_t(manager.GetAllManuals()->FindByModel(QString::fromLatin1(model))->ManualId));
    QString next;
    bool joined = false;
    manager.FindNextHitPage(QStringLiteral("M00-2"), unit, next, joined, true, false, &info);
    EXPECT_EQ(next, QStringLiteral("M02-1"));
    EXPECT_TRUE(joined);
    manager.FindNextHitPage(QStringLiteral("M02-2"), unit, next, joined, true, false, &info);
    EXPECT_TRUE(next.isEmpty());
    EXPECT_TRUE(joined);
    manager.FindNextHitPage(QStringLiteral("M02-1"), unit, next, joined, false, false, &info);
    EXPECT_EQ(next, QStringLiteral("M00-2"));
    // On a PDF manual's page only the other manuals are searched: it is no position
    // among them, so backward starts at the last one's last page, forward finds none.
    manager.FindNextHitPage(QStringLiteral("M01-1"), unit, next, joined, false, false, &info);
    EXPECT_EQ(next, QStringLiteral("M02-2"));
    manager.FindNextHitPage(QStringLiteral("M01-1"), unit, next, joined, true, false, &info);
    EXPECT_TRUE(next.isEmpty());
    EXPECT_TRUE(joined);
    manager.FindNextHitPage(QStringLiteral("M00-2"), unit, next, joined, true, false, nullptr);
    EXPECT_TRUE(next.isEmpty());
    EXPECT_FALSE(joined);
}

// ---- Dialogs and state flags ----

TEST_F(ReadManagerSearchTest, DialogWindowsAreRegisteredOnceAndDeadOnesDropped)
{
    TLxReadManager manager(nullptr);
    int shown = 0;
    win::WindowParams main;
    main.className = QStringLiteral("TestMainWindow");
    main.proc = [&shown](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == KesMsgLxReaderShowWindow() && m.wParam == 1)
            ++shown;
        return 0;
    };
    const win::HWND mainWindow = win::CreateWindow(main);
    manager.SetMainWindow(mainWindow);
    int closes = 0;
    win::WindowParams dialog;
    dialog.className = QStringLiteral("TestDialog");
    dialog.proc = [&closes, mainWindow](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == KesMsgLxReaderShowWindow() && m.wParam == 100 && win::HWND(m.lParam) == mainWindow)
            ++closes;
        return 0;
    };
    const win::HWND first = win::CreateWindow(dialog);
    const win::HWND second = win::CreateWindow(dialog);

    EXPECT_FALSE(manager.HasOpenDialog());
    EXPECT_FALSE(manager.CloseDialogWindows());
    EXPECT_TRUE(manager.RegisterDialogWindow(first));
    EXPECT_FALSE(manager.RegisterDialogWindow(first));
    EXPECT_TRUE(manager.RegisterDialogWindow(second));
    EXPECT_FALSE(manager.UnregisterDialogWindow(mainWindow));
    EXPECT_EQ(manager.GetDialogCount(), 2);
    EXPECT_TRUE(manager.HasOpenDialog());
    // While the import runs the main window does not count its dialogs.
    manager.ImportRunning = true;
    EXPECT_FALSE(manager.HasOpenDialog());
    manager.ImportRunning = false;

    EXPECT_TRUE(manager.CloseDialogWindows());
    EXPECT_EQ(closes, 2);
    win::DestroyWindow(first);
    win::DestroyWindow(second);
    EXPECT_FALSE(manager.HasOpenDialog());
    EXPECT_EQ(manager.GetDialogCount(), 0);

    // Nested modal dialogs: the main window hears once, when the last one ends.
    manager.BeginDialog();
    manager.BeginDialog();
    EXPECT_TRUE(manager.HasOpenDialog());
    manager.EndDialog();
    manager.EndDialog();
    manager.EndDialog();
    EXPECT_EQ(manager.GetDialogCount(), 0);
    OstProcessMessages(1000);
    EXPECT_EQ(shown, 1);
    win::DestroyWindow(mainWindow);
}

TEST_F(ReadManagerSearchTest, StateFlagsFollowTheOpenWindowsAndAreKeptForASecond)
{
    ClockedManager manager;
    bool documents = true;
    manager.SetDocumentsQuery([&documents](bool StandardOnly) { return documents && !StandardOnly; });
    // Nothing is known before the first update.
    for (int kind = 0; kind <= 11; ++kind)
        EXPECT_FALSE(manager.GetStateFlag(kind)) << kind;

    manager.UpdateStateFlags(true);
    EXPECT_TRUE(manager.GetStateFlag(0));
    EXPECT_FALSE(manager.GetStateFlag(10));
    EXPECT_FALSE(manager.GetStateFlag(1)); // not shared
    EXPECT_EQ(manager.GetDataShareState(), 5);
    EXPECT_TRUE(manager.GetStateFlag(2));
    EXPECT_TRUE(manager.GetStateFlag(8));
    EXPECT_TRUE(manager.GetStateFlag(4));
    EXPECT_TRUE(manager.GetStateFlag(6));
    EXPECT_FALSE(manager.GetStateFlag(5));
    // No database server window counts as an update running.
    EXPECT_FALSE(manager.GetStateFlag(7));
    EXPECT_FALSE(manager.GetStateFlag(3));
    EXPECT_FALSE(manager.GetStateFlag(11));

    struct Case {
        const char* windowClass;
        bool f4, f5, f6, f8;
    };
    const Case cases[] = {
        {"TKesLxReaderAimai", true, false, false, false},
        {"TKesLxReaderSelManual", false, true, true, false},
        {"TKesLxReaderDownload", false, true, true, false},
        {"TKesLxReaderImpExp", false, false, false, false},
        {"TKesLXReaderDataShare", false, false, false, false},
        {"TKesLXReaderQueryWait", false, false, false, false},
        {"TKesLXDSProgress000", false, false, false, false},
    };
    for (const Case& c : cases) {
        win::WindowParams params;
        params.className = QString::fromLatin1(c.windowClass);
        const win::HWND window = win::CreateWindow(params);
        ASSERT_NE(window, 0u);
        manager.UpdateStateFlags(true);
        EXPECT_EQ(manager.GetStateFlag(4), c.f4) << c.windowClass;
        EXPECT_EQ(manager.GetStateFlag(5), c.f5) << c.windowClass;
        EXPECT_EQ(manager.GetStateFlag(6), c.f6) << c.windowClass;
        EXPECT_EQ(manager.GetStateFlag(8), c.f8) << c.windowClass;
        // The wait dialog that asked itself does not stand in its own way.
        if (QByteArray(c.windowClass) == "TKesLXReaderQueryWait") {
            manager.SetWaitDialogWindow(window);
            manager.UpdateStateFlags(true);
            EXPECT_TRUE(manager.GetStateFlag(2));
            EXPECT_TRUE(manager.GetStateFlag(8));
            manager.SetWaitDialogWindow(0);
        }
        win::DestroyWindow(window);
    }

    // A blocking dialog of the main window and a full reload.
    manager.BlockingDialogCount = 1;
    manager.UpdateStateFlags(true);
    EXPECT_TRUE(manager.GetStateFlag(5));
    EXPECT_FALSE(manager.GetStateFlag(8));
    manager.BlockingDialogCount = 0;
    manager.BeginFullReload();
    manager.UpdateStateFlags(true);
    EXPECT_FALSE(manager.GetStateFlag(8));
    EXPECT_FALSE(manager.GetStateFlag(5));
    manager.SetTreeReloading(false);
    manager.SetDatabaseReading(false);

    // Unforced updates come at most once a second.
    manager.UpdateStateFlags(true);
    documents = false;
    manager.Time += 0.5 / 86400.0;
    manager.UpdateStateFlags(false);
    EXPECT_TRUE(manager.GetStateFlag(0));
    manager.Time += 0.6 / 86400.0;
    manager.UpdateStateFlags(false);
    EXPECT_FALSE(manager.GetStateFlag(0));

    // Without the product panel there is nothing to update.
    ClockedManager bare;
    bare.UpdateStateFlags(true);
    EXPECT_FALSE(bare.GetStateFlag(2));
}

} // namespace
