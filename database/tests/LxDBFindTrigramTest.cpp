/*
 * Checks that title searches can skip manuals by their trigram lists without changing the hits. A
 * search is turned into an SQL statement, the statement into a filter that says which texts cannot
 * match, and the hits from fixture manuals with a list are compared, in order, with those from
 * copies without one. The fixtures build on each other: plain searches, then lists kept in
 * TLxTitleTrigramLists::Shared(), then a TLxTitleTrigramLibrary asked before the files are
 * searched. Kept lists outlast a test, so they are cleared around it, and a file must be written,
 * given its list and aged in that order.
 */
#include "DbTestSupport.h"

#include "FixtureManual.h"
#include "LxDBFindDatabse.h"
#include "LxDBFindTrigram.h"
#include "LxFindedCollection.h"
#include "OstSQLite.h"
#include "OstStrUtl.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>

namespace {

// Everything but the input and the way its terms combine is fixed, so two searches for the same
// input can differ only by the files they read. Callers declare the manager first, so it outlives
// the collection made from it.
std::unique_ptr<TLxFindedCollection> NewSearch(TLxFindedManager& Manager, const QString& Input,
                                               TLxSearchKindStatus Terms)
{
    return Manager.NewSearch(false, msksALL, false, 1000, QStringLiteral("LADDER"), Input, Terms);
}

// Builds the statement of the first keyword group with the collection's own limit and term kind,
// so the filter under test sees the same SQL that the search runs.
QString TitleStatement(TLxFindedCollection& Results)
{
    QString sql;
    Results.GetGroups()->GetItem(0)->MakeTitleStatement(Results.Limit, Results.TermsKind, sql);
    return sql;
}

QSet<QString> TrigramsOf(const QString& Text)
{
    QSet<QString> set;
    KesAddTrigrams(Text, set);
    return set;
}

// Runs title searches directly on manual files, without any library step in front, and gives a
// file its trigram list on request.
class LxDBFindTrigramTest : public DbTest {
protected:
    // Every hit of a title search over Files in turn: manual, navigation ids, score.
    QList<std::tuple<QString, QString, int>> Hits(const QStringList& Files, const QString& Input,
                                                  TLxSearchKindStatus Terms)
    {
        TLxFindedManager manager;
        auto results = NewSearch(manager, Input, Terms);
        const QString sql = TitleStatement(*results);
        TLxExFindKeywordGroupItem* group = results->GetGroups()->GetItem(0);
        // All files feed one collection, so the returned order also covers how hits of different
        // manuals are placed among each other.
        for (const QString& file : Files) {
            TLxFindManualValues values;
            // The caption is the file's position, not its name, so hits from a listed file and
            // from its plain copy compare equal. The third file gives "2" in both lists.
            values.Caption = QString::number(Files.indexOf(file));
            values.LangId = 0x409;
            // The database object lives for one file and one search; whatever a later call still
            // knows about the file must come from the shared lists.
            TLxDBFindDatabse db(file);
            bool timedOut = false;
            db.GetFindTable()->FindTitleALLKeyword(results.get(), group, sql, values, 60000, timedOut);
        }
        QList<std::tuple<QString, QString, int>> hits;
        for (int i = 0; i < results->GetCount(); ++i) {
            const TLxFindedItem* item = results->GetItem(i);
            hits.append({item->Manual + QLatin1Char('|') + item->Head, item->NavIds, item->Score});
        }
        return hits;
    }

    // Writes the list from the rows the file holds now, so it has to run again after the text
    // changes. Open returns 0 on success, and the list is not attempted when opening fails.
    static bool AddTrigramList(const QString& File)
    {
        TOstSQLite db;
        const bool ok = db.Open(File, true) == 0 && KesWriteTitleTrigrams(db);
        db.Close();
        return ok;
    }
};

} // namespace

// Works on the filter alone, with the text given as a set of trigrams and no file involved. False
// is the cautious answer: it only costs a search, while a wrong true would lose hits.
TEST_F(LxDBFindTrigramTest, AStatementCannotMatchOnlyWhenEveryWayToMatchLacksATrigram)
{
    struct Case {
        const char* input;
        TLxSearchKindStatus terms;
        const char* text; // the manual's whole text
        // True when the manual may be skipped. For "pum*art" both runs "pum" and "art" are needed:
        // "pum alone" has the first but not "art", so it cannot match, while "pum and art" has
        // both and must be searched.
        bool cannot;
    } cases[] = {
        {"pump", msksAND, "The Pump starts", false}, // ASCII letters fold as LIKE folds them
        {"PUMP", msksAND, "the pump starts", false},
        {"pump", msksAND, "the valve", true},
        {"pump valve", msksAND, "only a pump", true},
        {"pump valve", msksOR, "only a pump", false},
        {"pump valve", msksOR, "neither", true},
        {"ab%cd", msksAND, "x ab%cd y", false}, // an escaped wildcard is a character of the word
        {"ab%cd", msksAND, "x ab cd y", true},
        {"p*mp", msksAND, "nothing", false},     // runs shorter than three characters need nothing
        {"pum*art", msksAND, "pum and art", false},
        {"pum*art", msksAND, "pum alone", true},
        {"ladder", msksAND, "nothing", false},   // the ladder word also matches by its own column
        {"\xC3\x84nderung", msksAND, "\xC3\xA4nderung", true}, // LIKE folds no other letters
        {"\xE3\x83\x9D\xE3\x83\xB3\xE3\x83\x97", msksAND, "\xE3\x81\xAE\xE3\x83\x9D\xE3\x83\xB3\xE3\x83\x97", false},
    };
    for (const Case& c : cases) {
        TLxFindedManager manager;
        auto results = NewSearch(manager, QString::fromUtf8(c.input), c.terms);
        // The filter is built from the generated statement, not from the input, so escaping,
        // wildcards and the and/or structure are checked as the search really writes them.
        const TLxTitleTrigramFilter filter(TitleStatement(*results));
        EXPECT_EQ(filter.CannotMatch(TrigramsOf(QString::fromUtf8(c.text))), c.cannot)
            << c.input << " in " << c.text << " (" << (c.terms == msksOR ? "or" : "and") << ")";
    }

    // A condition it cannot read, or another statement, never rules a manual out.
    const QSet<QString> none;
    // The NOT branch cannot be judged by trigrams and could hold by itself under OR, so even an
    // empty set of trigrams does not rule the manual out.
    EXPECT_FALSE(TLxTitleTrigramFilter(QStringLiteral("SELECT DISTINCT TTL_ID, TTL_KIND FROM TBL_TITLE WHERE("
                                                      "(TTL_HEAD LIKE 'pump' ESCAPE '$') OR NOT (TTL_ID>0)) "
                                                      "ORDER BY TTL_ID ASC;"))
                     .CannotMatch(none));
    // Under AND the unread NOT part no longer matters: "pump" needs "pum" and "ump", the empty set
    // has neither, and the whole condition fails. The trailing LIMIT must not stop the statement
    // from being understood.
    EXPECT_TRUE(TLxTitleTrigramFilter(QStringLiteral("SELECT DISTINCT TTL_ID, TTL_KIND FROM TBL_TITLE WHERE("
                                                     "(TTL_HEAD LIKE 'pump' ESCAPE '$')AND(NOT(TTL_ID>0))) "
                                                     "ORDER BY TTL_ID ASC LIMIT 10;"))
                    .CannotMatch(none));
    // A LIKE on TTL_VWHEAD looks just like one on TTL_HEAD, but it must not be used to rule a
    // manual out.
    EXPECT_FALSE(TLxTitleTrigramFilter(QStringLiteral("SELECT DISTINCT TTL_ID FROM TBL_TITLE WHERE("
                                                      "(TTL_VWHEAD LIKE '%pump%' ESCAPE '$')) ORDER BY TTL_ID ASC;"))
                     .CannotMatch(none));
    // The first SELECT alone could be ruled out, yet the part after UNION can still return rows,
    // so the whole statement has to be left alone.
    EXPECT_FALSE(TLxTitleTrigramFilter(QStringLiteral("SELECT DISTINCT TTL_ID FROM TBL_TITLE WHERE("
                                                      "(TTL_HEAD LIKE '%pump%' ESCAPE '$')) UNION SELECT 1;"))
                     .CannotMatch(none));
    EXPECT_FALSE(TLxTitleTrigramFilter(QStringLiteral("SELECT DISTINCT FND_NAVID FROM TBL_FIND WHERE("
                                                      "(FND_HEAD LIKE '%pump%' ESCAPE '$'));"))
                     .CannotMatch(none));
}

// The plain files are the reference: they hold the same rows and have no list to skip by, so any
// difference in manual, navigation ids, score or order comes from using the list.
TEST_F(LxDBFindTrigramTest, TitleSearchFindsTheSameHitsInTheSameOrderWithAndWithoutTheTrigramList)
{
    // Fixture manuals in both languages, once as written before the list existed and once
    // with it.
    QStringList plain;
    QStringList listed;
    const QString folder = Root() + QStringLiteral("/finds");
    for (int i = 0; i < 6; ++i) {
        const fixture::Manual m = fixture::GenerateManual(i);
        QString error;
        ASSERT_TRUE(fixture::WriteManual(folder, m, false, true, false, &error)) << qPrintable(error);
        const QString file = folder + QLatin1Char('/') + m.Key + QStringLiteral("-FX2.osql");
        const QString copy = folder + QLatin1Char('/') + m.Key + QStringLiteral("-L-FX2.osql");
        // Copied before the list is added, so the two files differ by the list alone.
        ASSERT_TRUE(QFile::copy(file, copy));
        ASSERT_TRUE(AddTrigramList(copy));
        plain.append(file);
        listed.append(copy);
    }
    const QString en = fixture::VocabularyWord(fixture::LangEnglish, 3);
    // Covers words found often, rarely and not at all in both languages, an upper-case word for
    // the letter folding, and pairs where AND and OR lead to different answers.
    const QString inputs[] = {
        fixture::CommonWord(fixture::LangEnglish),
        fixture::CommonWord(fixture::LangJapanese),
        en.toUpper(),
        fixture::VocabularyWord(fixture::LangEnglish, 1400),
        fixture::VocabularyWord(fixture::LangJapanese, 1400),
        en + QLatin1Char(' ') + fixture::VocabularyWord(fixture::LangEnglish, 5),
        en + QLatin1Char(' ') + fixture::AbsentWord(fixture::LangEnglish),
        fixture::AbsentWord(fixture::LangEnglish),
        fixture::AbsentWord(fixture::LangJapanese),
    };
    // Counts the searches with hits. Without it the test would also pass if both sides came back
    // empty throughout.
    int found = 0;
    for (const QString& input : inputs) {
        for (const TLxSearchKindStatus terms : {msksAND, msksOR}) {
            const auto expected = Hits(plain, input, terms);
            EXPECT_EQ(Hits(listed, input, terms), expected) << qPrintable(input);
            found += expected.isEmpty() ? 0 : 1;
        }
    }
    EXPECT_GT(found, 0);
}

// Alters the stored list while leaving the text rows alone, so the hits show that the search
// follows the list and does not fall back to reading the rows.
TEST_F(LxDBFindTrigramTest, AManualIsPassedByOnlyAsItsTrigramListSays)
{
    const fixture::Manual m = fixture::GenerateManual(0);
    const QString folder = Root() + QStringLiteral("/finds");
    QString error;
    ASSERT_TRUE(fixture::WriteManual(folder, m, false, true, false, &error)) << qPrintable(error);
    const QString file = folder + QLatin1Char('/') + m.Key + QStringLiteral("-FX2.osql");
    ASSERT_TRUE(AddTrigramList(file));
    const QString word = fixture::VocabularyWord(fixture::LangEnglish, 40);
    // A word of fewer than three characters has no trigram, so changing the list could not affect
    // its search.
    ASSERT_GE(word.size(), 3);
    const auto all = Hits({file}, word, msksAND);
    // At least two hits are needed, or narrowing the list to a single row would show no
    // difference.
    ASSERT_GT(all.size(), 1);
    // Keys are stored folded to lower case, so the first trigram is lowered before it is looked
    // up. The text is already quoted for SQL, which is why the statements below put no quotes
    // around its place.
    const QString key = OstQuoteText(word.left(3).toLower());
    // Runs one statement on the file and closes it again before the next search. It returns
    // nothing because ASSERT macros need a void function; a failure in it leaves the lambda, not
    // the test.
    auto change = [&](const QString& Sql) {
        TOstSQLite db;
        ASSERT_EQ(db.Open(file, true), 0);
        ASSERT_TRUE(db.ExecSQL(Sql.arg(key)));
        db.Close();
    };

    // Only the rows the list names are read: here the last text row holding the word.
    TOstSQLite db;
    ASSERT_EQ(db.Open(file, false), 0);
    // TTL_KIND>8 restricts this to text rows, and the descending order picks the last of them that
    // holds the word.
    ASSERT_TRUE(db.BeginQuery(QStringLiteral("SELECT TTL_ID FROM TBL_TITLE WHERE (TTL_KIND>8) AND (TTL_TEXT LIKE %1) "
                                             "ORDER BY TTL_ID DESC LIMIT 1;")
                                  .arg(OstQuoteText(QLatin1Char('%') + word + QLatin1Char('%')))));
    ASSERT_EQ(db.NextQuery(), OST_SQLITE_ROW);
    const std::int32_t row = db.GetColIntDef(0, 0);
    db.EndQuery();
    db.Close();
    // The arguments are filled in two rounds. With row 57 the first arg gives TRG_ROWS='57', the
    // second turns %2 into a literal %1, and change then puts the quoted key there.
    change(QStringLiteral("UPDATE TBL_TRIGRAM SET TRG_ROWS='%1' WHERE TRG_KEY=%2;").arg(row).arg(QStringLiteral("%1")));
    const auto some = Hits({file}, word, msksAND);
    // Just the first trigram's rows were cut down; the word's other trigrams still name their old
    // rows. One narrowed trigram must be enough to narrow the search.
    ASSERT_EQ(some.size(), 1);
    // The remaining hit has to be one of the earlier ones, compared by navigation ids alone.
    EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                            [&](const auto& hit) { return std::get<1>(hit) == std::get<1>(some.first()); }));

    // A list that lacks the word's trigrams rules the manual out, though its rows hold it.
    change(QStringLiteral("DELETE FROM TBL_TRIGRAM WHERE TRG_KEY=%1;"));
    EXPECT_TRUE(Hits({file}, word, msksAND).isEmpty());
}

namespace {

// Manuals with their trigram lists, written an hour ago, as a library that has settled.
class LxDBKeptTrigramListTest : public LxDBFindTrigramTest {
protected:
    // Lists kept by an earlier test would let a search skip reading its files, so each test starts
    // with none.
    void SetUp() override
    {
        LxDBFindTrigramTest::SetUp();
        TLxTitleTrigramLists::Shared().Clear();
    }

    void TearDown() override
    {
        // Some tests turn watching off on the shared object; it is put back here so that the next
        // test does not inherit the setting.
        TLxTitleTrigramLists::Shared().SetWatchFolders(true);
        TLxTitleTrigramLists::Shared().Clear();
        LxDBFindTrigramTest::TearDown();
    }

    QString Folder() const { return Root() + QStringLiteral("/finds"); }

    // Manual Index with its list; Plain: also a copy without one, read in full.
    QString Write(int Index, const QString& Name, QString* Plain = nullptr)
    {
        const fixture::Manual m = fixture::GenerateManual(Index);
        QString error;
        EXPECT_TRUE(fixture::WriteManual(Folder(), m, false, true, false, &error)) << qPrintable(error);
        const QString written = Folder() + QLatin1Char('/') + m.Key + QStringLiteral("-FX2.osql");
        const QString file = Folder() + QLatin1Char('/') + Name + QStringLiteral("-FX2.osql");
        // QFile::rename does not replace an existing file, and tests write the same name more than
        // once.
        QFile::remove(file);
        // The manual is written under its own key and then renamed, so a test can put different
        // content at the same path.
        EXPECT_TRUE(QFile::rename(written, file));
        if (Plain) {
            *Plain = Folder() + QLatin1Char('/') + Name + QStringLiteral("-P-FX2.osql");
            // QFile::copy refuses to overwrite as well. The copy is taken before the list is
            // added, which is what makes it a plain one.
            QFile::remove(*Plain);
            EXPECT_TRUE(QFile::copy(file, *Plain));
        }
        EXPECT_TRUE(AddTrigramList(file));
        // Must come last, since adding the list modifies the file and would set its time to now
        // again.
        Age(file);
        return file;
    }

    // Sets the modification time, by default to an hour before the call. The file is opened first
    // because setFileTime works only on an open file.
    static void Age(const QString& File, const QDateTime& At = QDateTime::currentDateTimeUtc().addSecs(-3600))
    {
        QFile f(File);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(At, QFileDevice::FileModificationTime));
    }

    // Read before a change and handed to Age after it, this hides the change from anyone who
    // compares modification times.
    static QDateTime WrittenAt(const QString& File)
    {
        return QFileInfo(File).fileTime(QFileDevice::FileModificationTime);
    }

    // Adds Word to the first text row of File, and to its trigram list when it has one.
    static void PutWord(const QString& File, const QString& Word, bool List = true)
    {
        TOstSQLite db;
        ASSERT_EQ(db.Open(File, true), 0);
        // The word goes at the end of the text row with the lowest id, after a space. A listed
        // file and its plain copy have the same rows, so both get it in the same place.
        ASSERT_TRUE(db.ExecSQL(QStringLiteral("UPDATE TBL_TITLE SET TTL_TEXT=TTL_TEXT||%1 WHERE TTL_ID=(SELECT "
                                              "MIN(TTL_ID) FROM TBL_TITLE WHERE TTL_KIND>8);")
                                   .arg(OstQuoteText(QLatin1Char(' ') + Word))));
        // Without this step a listed file would hold a word its list denies; for a plain copy it
        // must be left out, or the copy would gain a list. Either way the file's time is now, so
        // callers age it again where that matters.
        if (List) {
            ASSERT_TRUE(KesWriteTitleTrigrams(db));
        }
        db.Close();
    }
};

} // namespace

// Runs the whole comparison twice, once with changes reported by folder watching and once with the
// files themselves looked at. The second round writes the same paths anew without clearing the
// lists in between.
TEST_F(LxDBKeptTrigramListTest, KeptListsGiveTheSameHitsInTheSameOrderAsReadingEveryManual)
{
  for (const bool watch : {true, false}) {
    SCOPED_TRACE(watch ? "folders watched" : "files looked at");
    TLxTitleTrigramLists::Shared().SetWatchFolders(watch);
    QStringList listed;
    QStringList plain;
    for (int i = 0; i < 6; ++i) {
        QString copy;
        listed.append(Write(i, QStringLiteral("M%1").arg(i), &copy));
        plain.append(copy);
    }
    // A word of one manual alone, in its list and, in the copy read in full, in its text.
    const QString single = QStringLiteral("quorvantix");
    PutWord(listed[2], single);
    // PutWord has just renewed the file's time, and with folders unwatched a fresh file is not
    // kept, so the count of kept files at the end would fall short.
    Age(listed[2]);
    PutWord(plain[2], single, false);

    int rare = 1400;
    // Moves on to a Japanese word of at least three characters, as a shorter one has no trigram
    // and would not use the lists.
    while (fixture::VocabularyWord(fixture::LangJapanese, rare).size() < 3)
        ++rare;
    const QString en = fixture::VocabularyWord(fixture::LangEnglish, 3);
    const QString inputs[] = {
        fixture::CommonWord(fixture::LangEnglish),
        fixture::CommonWord(fixture::LangJapanese),
        en.toUpper(),
        fixture::VocabularyWord(fixture::LangEnglish, 1400),
        fixture::VocabularyWord(fixture::LangJapanese, rare),
        single,
        en + QLatin1Char(' ') + fixture::VocabularyWord(fixture::LangEnglish, 5),
        en + QLatin1Char(' ') + single,
        en + QLatin1Char(' ') + fixture::AbsentWord(fixture::LangEnglish),
        fixture::AbsentWord(fixture::LangEnglish),
        fixture::AbsentWord(fixture::LangJapanese),
    };
    for (const QString& input : inputs) {
        for (const TLxSearchKindStatus terms : {msksAND, msksOR}) {
            const auto expected = Hits(plain, input, terms);
            // The first search reads the lists, the second has them kept, the third
            // again after another search has used the same trigrams.
            EXPECT_EQ(Hits(listed, input, terms), expected) << qPrintable(input);
            EXPECT_EQ(Hits(listed, input, terms), expected) << qPrintable(input) << " (kept)";
            // The added "x" is too short for a trigram, so this is a different search that needs
            // the same trigrams as the input.
            Hits(listed, input + QStringLiteral(" x"), terms);
            EXPECT_EQ(Hits(listed, input, terms), expected) << qPrintable(input) << " (kept, after another)";
        }
    }
    // Searching all six manuals must give as many hits as searching the third alone, since no
    // other holds the word.
    EXPECT_EQ(Hits(listed, single, msksAND).size(), Hits({listed[2]}, single, msksAND).size());
    EXPECT_FALSE(Hits({listed[2]}, single, msksAND).isEmpty());
    // Six in both rounds: the plain copies were searched too, but they have no list to keep.
    EXPECT_EQ(TLxTitleTrigramLists::Shared().Files(), listed.size());
  }
}

TEST_F(LxDBKeptTrigramListTest, AManualChangedSinceItsListWasKeptIsReadAgain)
{
    // Each change is made after a search has kept the lists saying the word is not there;
    // the next search must find it.
    const QString word = QStringLiteral("quorvantix");
    struct Case {
        const char* change;
        std::function<void(const QString& File)> make;
    };
    // Lies in the same folder as the manual, so the case that uses it swaps files by a rename
    // within that folder.
    const QString other = Folder() + QStringLiteral("/other.osql");
    const QString moved = Root() + QStringLiteral("/moved");
    const Case cases[] = {
        {"written in place, its time kept",
         [&](const QString& File) {
             // The time is put back after the change, so the modification time looks the same as
             // when the list was kept.
             const QDateTime at = WrittenAt(File);
             PutWord(File, word);
             Age(File, at);
         }},
        {"its folder replaced by another",
         [&](const QString& File) {
             const QDateTime at = WrittenAt(File);
             // The case runs once per watch mode, and the rename below fails if the target is left
             // over from the first run.
             QDir(moved).removeRecursively();
             ASSERT_TRUE(QDir().rename(Folder(), moved));
             ASSERT_TRUE(QDir().mkpath(Folder()));
             // The source name is fixed, so this case relies on the manual having been written as
             // M0.
             ASSERT_TRUE(QFile::copy(moved + QStringLiteral("/M0-FX2.osql"), File));
             PutWord(File, word);
             // The new file carries the old one's time. The case also runs with folders unwatched,
             // so the modification time alone cannot be what tells the two apart.
             Age(File, at);
         }},
        {"written in place", [&](const QString& File) { PutWord(File, word); }},
        {"replaced by another file with the old one's time",
         [&](const QString& File) {
             const QDateTime at = WrittenAt(File);
             QFile::remove(other);
             ASSERT_TRUE(QFile::copy(File, other));
             // The copy is changed and aged under its other name first, so the manual's path goes
             // from the old content to the finished new one.
             PutWord(other, word);
             Age(other, at);
             ASSERT_TRUE(QFile::remove(File));
             ASSERT_TRUE(QFile::rename(other, File));
         }},
        {"deleted and written anew",
         [&](const QString& File) {
             ASSERT_TRUE(QFile::remove(File));
             // A search while the file is gone must simply find nothing, and must not leave an
             // answer behind that hides the file written next.
             EXPECT_TRUE(Hits({File}, word, msksAND).isEmpty());
             Write(1, QStringLiteral("M0"));
             PutWord(File, word);
             Age(File);
         }},
    };
    // The label decides which cases run without watching: only "written in place, its time kept"
    // contains "time kept" and is skipped then. Rewording a label can change that.
    for (const bool watch : {true, false})
    for (const Case& c : cases) {
        // A change the file's times do not show is told by the watch alone.
        if (!watch && QByteArray(c.change).contains("time kept"))
            continue;
        SCOPED_TRACE(watch ? "folders watched" : "files looked at");
        TLxTitleTrigramLists::Shared().SetWatchFolders(watch);
        TLxTitleTrigramLists::Shared().Clear();
        const QString file = Write(1, QStringLiteral("M0"));
        // The first search reads the list and the second is answered from the kept one; both must
        // say the word is absent.
        ASSERT_TRUE(Hits({file}, word, msksAND).isEmpty());
        ASSERT_TRUE(Hits({file}, word, msksAND).isEmpty());
        // Proves that a list really is kept before the change. If none were, the final check would
        // pass without testing that an outdated list is dropped.
        ASSERT_EQ(TLxTitleTrigramLists::Shared().Files(), 1) << c.change;
        c.make(file);
        EXPECT_FALSE(Hits({file}, word, msksAND).isEmpty()) << c.change;
    }

    // A manual added beside those kept is read.
    TLxTitleTrigramLists::Shared().SetWatchFolders(true);
    TLxTitleTrigramLists::Shared().Clear();
    const QString first = Write(1, QStringLiteral("M0"));
    ASSERT_TRUE(Hits({first}, word, msksAND).isEmpty());
    const QString added = Write(2, QStringLiteral("M1"));
    PutWord(added, word);
    Age(added);
    // The first manual lacks the word, so searching both must give the same number of hits as the
    // added one alone.
    EXPECT_EQ(Hits({first, added}, word, msksAND).size(), Hits({added}, word, msksAND).size());
    EXPECT_FALSE(Hits({first, added}, word, msksAND).isEmpty());
}

TEST_F(LxDBKeptTrigramListTest, AFileWrittenJustNowIsNotKeptAsItsTimeMayNotShowTheNextChange)
{
    // Where its folder cannot be watched; the word comes in within the same tick of the
    // file's clock, so the time stays as it was.
    TLxTitleTrigramLists::Shared().SetWatchFolders(false);
    const QString word = QStringLiteral("quorvantix");
    const QString file = Write(1, QStringLiteral("M0"));
    // Taken once and used for both Age calls, so the file has exactly the same time before and
    // after the word goes in.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Age(file, now);
    ASSERT_TRUE(Hits({file}, word, msksAND).isEmpty());
    PutWord(file, word);
    Age(file, now);
    EXPECT_FALSE(Hits({file}, word, msksAND).isEmpty());
    // Still none after two searches, as the file's time is as recent as the moment of searching.
    EXPECT_EQ(TLxTitleTrigramLists::Shared().Files(), 0);
}

namespace {

class LxDBTrigramLibraryTest : public LxDBKeptTrigramListTest {
protected:
    // Hits as the search gives them when it asks the library step first and passes by the
    // manuals ruled out; May: what the step said of each file.
    QList<std::tuple<QString, QString, int>> StepHits(TLxTitleTrigramLibrary& Library, const QString& Input,
                                                      TLxSearchKindStatus Terms, std::vector<char>* May = nullptr)
    {
        TLxFindedManager manager;
        auto results = NewSearch(manager, Input, Terms);
        const QString sql = TitleStatement(*results);
        TLxExFindKeywordGroupItem* group = results->GetGroups()->GetItem(0);
        std::vector<char> may;
        // Fills one entry per file, in the order of GetFiles; zero means the file can be passed
        // by.
        Library.MayMatch(*KesTitleTrigramFilter(sql), results->SearchSerial, may);
        EXPECT_EQ(qsizetype(may.size()), Library.GetFiles().size());
        const QStringList& files = Library.GetFiles();
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (!may[size_t(i)])
                continue;
            TLxFindManualValues values;
            // Counts passed-by files too, so the caption stays the file's place in the library and
            // the hits compare equal with those from Hits. If files 0 and 1 are skipped, the next
            // is still "2".
            values.Caption = QString::number(i);
            values.LangId = 0x409;
            TLxDBFindDatabse db(files[i]);
            bool timedOut = false;
            db.GetFindTable()->FindTitleALLKeyword(results.get(), group, sql, values, 60000, timedOut);
        }
        if (May)
            *May = may;
        QList<std::tuple<QString, QString, int>> hits;
        for (int i = 0; i < results->GetCount(); ++i) {
            const TLxFindedItem* item = results->GetItem(i);
            hits.append({item->Manual + QLatin1Char('|') + item->Head, item->NavIds, item->Score});
        }
        return hits;
    }

    static int RuledOut(const std::vector<char>& May)
    {
        return int(std::count(May.begin(), May.end(), 0));
    }
};

} // namespace

// Two things are checked for each input: the hits equal those from the plain copies, and the
// number of manuals passed by is as high as the lists allow.
TEST_F(LxDBTrigramLibraryTest, TheStepPassesByOnlyManualsThatCannotMatchAndTheHitsStayTheSame)
{
    QStringList listed;
    QStringList plain;
    for (int i = 0; i < 6; ++i) {
        QString copy;
        listed.append(Write(i, QStringLiteral("M%1").arg(i), &copy));
        plain.append(copy);
    }
    const QString single = QStringLiteral("quorvantix");
    PutWord(listed[2], single);
    Age(listed[2]);
    PutWord(plain[2], single, false);
    // Built after the files have their final content, and used for all inputs, so what it learns
    // in one search serves the next.
    TLxTitleTrigramLibrary library(listed);

    int rare = 1400;
    while (fixture::VocabularyWord(fixture::LangJapanese, rare).size() < 3)
        ++rare;
    const QString en = fixture::VocabularyWord(fixture::LangEnglish, 3);
    const QString absent = fixture::AbsentWord(fixture::LangEnglish);
    struct Case {
        QString input;
        // The word put into the third manual is missing from the other five, hence 5; a word found
        // nowhere rules out all 6. Two letters give no trigram and rule out 0, but joined by AND
        // to an absent word the total is 6 again.
        int ruledOut; // by the step once the lists are kept, with AND; -1: not checked
    };
    const Case cases[] = {
        {fixture::CommonWord(fixture::LangEnglish), -1},
        {fixture::CommonWord(fixture::LangJapanese), -1},
        {fixture::VocabularyWord(fixture::LangEnglish, 1400), -1},
        {fixture::VocabularyWord(fixture::LangJapanese, rare), -1},
        {single, 5},
        {en + QLatin1Char(' ') + single, 5},
        {en + QLatin1Char(' ') + absent, 6},
        {absent, 6},
        {fixture::AbsentWord(fixture::LangJapanese), 6},
        // Shorter than a trigram: nothing to rule a manual out by.
        {en.left(2), 0},
        {absent.left(2) + QLatin1Char(' ') + absent, 6},
    };
    for (const Case& c : cases) {
        for (const TLxSearchKindStatus terms : {msksAND, msksOR}) {
            SCOPED_TRACE(qPrintable(c.input + (terms == msksAND ? QStringLiteral(" (and)") : QStringLiteral(" (or)"))));
            const auto expected = Hits(plain, c.input, terms);
            std::vector<char> first;
            std::vector<char> kept;
            EXPECT_EQ(StepHits(library, c.input, terms, &first), expected);
            EXPECT_EQ(StepHits(library, c.input, terms, &kept), expected) << "kept";
            // The first call may let a manual through because its list is not yet known; once the
            // lists are kept it can rule out as many or more, never fewer.
            EXPECT_GE(RuledOut(kept), RuledOut(first));
            if (c.ruledOut >= 0 && terms == msksAND) {
                EXPECT_EQ(RuledOut(kept), c.ruledOut);
            }
            // Every manual with a hit was asked.
            for (const auto& hit : expected)
                EXPECT_TRUE(kept.at(size_t(std::get<0>(hit).section(u'|', 0, 0).toInt())));
        }
    }
    // With OR, a short word lets every manual match.
    std::vector<char> may;
    // The same input ruled out all six with AND. With OR the short word alone could match, and
    // nothing in a list can disprove it.
    StepHits(library, absent.left(2) + QLatin1Char(' ') + absent, msksOR, &may);
    EXPECT_EQ(RuledOut(may), 0);
}

// Makes the library rule out two manuals, changes one behind its back, and checks that its earlier
// answers are not used for the changed file.
TEST_F(LxDBTrigramLibraryTest, AManualChangedAfterTheStepRuledItOutIsSearchedAgain)
{
    const QString word = QStringLiteral("quorvantix");
    // Put in with the word, asked about before the change and after it only once the
    // file was read again for the word.
    const QString second = QStringLiteral("zentravok");
    struct Case {
        const char* change;
        std::function<void(const QString& File)> make;
    };
    const QString other = Folder() + QStringLiteral("/other.osql");
    const Case cases[] = {
        {"written in place, its time kept",
         [&](const QString& File) {
             const QDateTime at = WrittenAt(File);
             PutWord(File, word + QLatin1Char(' ') + second);
             Age(File, at);
         }},
        {"replaced by another file with the old one's time",
         [&](const QString& File) {
             const QDateTime at = WrittenAt(File);
             QFile::remove(other);
             ASSERT_TRUE(QFile::copy(File, other));
             PutWord(other, word + QLatin1Char(' ') + second);
             Age(other, at);
             ASSERT_TRUE(QFile::remove(File));
             ASSERT_TRUE(QFile::rename(other, File));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        TLxTitleTrigramLists::Shared().Clear();
        const QStringList files = {Write(1, QStringLiteral("M0")), Write(2, QStringLiteral("M1"))};
        TLxTitleTrigramLibrary library(files);
        std::vector<char> may;
        // Each word is asked twice, so the library has settled on both manuals lacking both words
        // before the change.
        for (const QString& w : {word, second}) {
            ASSERT_TRUE(StepHits(library, w, msksAND).isEmpty());
            ASSERT_TRUE(StepHits(library, w, msksAND, &may).isEmpty());
            ASSERT_EQ(RuledOut(may), 2);
        }
        // Only the second manual changes; the first stays as a check that its kept answer still
        // holds.
        c.make(files[1]);
        const auto hits = StepHits(library, word, msksAND, &may);
        EXPECT_FALSE(hits.isEmpty());
        // Hits without the library step is the reference for the changed state.
        EXPECT_EQ(hits, Hits(files, word, msksAND));
        EXPECT_TRUE(may[1]);
        // Learnt again: the unchanged manual is ruled out once more, the changed one not.
        StepHits(library, word, msksAND, &may);
        EXPECT_EQ(may, (std::vector<char>{0, 1}));
        // The file was read again for the first word only. The old answer that this second word is
        // absent must have gone with it, though nobody asked about it since the change.
        const auto secondHits = StepHits(library, second, msksAND);
        EXPECT_FALSE(secondHits.isEmpty());
        EXPECT_EQ(secondHits, Hits(files, second, msksAND));
    }

    // Where folders are not watched every file is looked at by its own search.
    TLxTitleTrigramLists::Shared().SetWatchFolders(false);
    const QStringList files = {Write(3, QStringLiteral("M2"))};
    TLxTitleTrigramLibrary library(files);
    std::vector<char> may;
    // This first search gives the library its chance to learn that the word is absent.
    StepHits(library, word, msksAND);
    EXPECT_TRUE(StepHits(library, word, msksAND, &may).isEmpty());
    // The word is absent and there are no hits, yet the step rules nothing out: without watching
    // it could not tell that a file has changed since.
    EXPECT_EQ(RuledOut(may), 0);
}
