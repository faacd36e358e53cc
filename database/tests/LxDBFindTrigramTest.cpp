#include "DbTestSupport.h"

#include "FixtureManual.h"
#include "LxDBFindDatabse.h"
#include "LxDBFindTrigram.h"
#include "LxFindedCollection.h"
#include "OstSQLite.h"
#include "OstStrUtl.h"

#include <QFile>

#include <algorithm>
#include <memory>
#include <tuple>

namespace {

std::unique_ptr<TLxFindedCollection> NewSearch(TLxFindedManager& Manager, const QString& Input,
                                               TLxSearchKindStatus Terms)
{
    return Manager.NewSearch(false, msksALL, false, 1000, QStringLiteral("LADDER"), Input, Terms);
}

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
        for (const QString& file : Files) {
            TLxFindManualValues values;
            values.Caption = QString::number(Files.indexOf(file));
            values.LangId = 0x409;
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

    static bool AddTrigramList(const QString& File)
    {
        TOstSQLite db;
        const bool ok = db.Open(File, true) == 0 && KesWriteTitleTrigrams(db);
        db.Close();
        return ok;
    }
};

} // namespace

TEST_F(LxDBFindTrigramTest, AStatementCannotMatchOnlyWhenEveryWayToMatchLacksATrigram)
{
    struct Case {
        const char* input;
        TLxSearchKindStatus terms;
        const char* text; // the manual's whole text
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
        const TLxTitleTrigramFilter filter(TitleStatement(*results));
        EXPECT_EQ(filter.CannotMatch(TrigramsOf(QString::fromUtf8(c.text))), c.cannot)
            << c.input << " in " << c.text << " (" << (c.terms == msksOR ? "or" : "and") << ")";
    }

    // A condition it cannot read, or another statement, never rules a manual out.
    const QSet<QString> none;
    EXPECT_FALSE(TLxTitleTrigramFilter(QStringLiteral("SELECT DISTINCT TTL_ID, TTL_KIND FROM TBL_TITLE WHERE("
                                                      "(TTL_HEAD LIKE 'pump' ESCAPE '$') OR NOT (TTL_ID>0)) "
                                                      "ORDER BY TTL_ID ASC;"))
                     .CannotMatch(none));
    EXPECT_TRUE(TLxTitleTrigramFilter(QStringLiteral("SELECT DISTINCT TTL_ID, TTL_KIND FROM TBL_TITLE WHERE("
                                                     "(TTL_HEAD LIKE 'pump' ESCAPE '$')AND(NOT(TTL_ID>0))) "
                                                     "ORDER BY TTL_ID ASC LIMIT 10;"))
                    .CannotMatch(none));
    EXPECT_FALSE(TLxTitleTrigramFilter(QStringLiteral("SELECT DISTINCT TTL_ID FROM TBL_TITLE WHERE("
                                                      "(TTL_VWHEAD LIKE '%pump%' ESCAPE '$')) ORDER BY TTL_ID ASC;"))
                     .CannotMatch(none));
    EXPECT_FALSE(TLxTitleTrigramFilter(QStringLiteral("SELECT DISTINCT TTL_ID FROM TBL_TITLE WHERE("
                                                      "(TTL_HEAD LIKE '%pump%' ESCAPE '$')) UNION SELECT 1;"))
                     .CannotMatch(none));
    EXPECT_FALSE(TLxTitleTrigramFilter(QStringLiteral("SELECT DISTINCT FND_NAVID FROM TBL_FIND WHERE("
                                                      "(FND_HEAD LIKE '%pump%' ESCAPE '$'));"))
                     .CannotMatch(none));
}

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
        ASSERT_TRUE(QFile::copy(file, copy));
        ASSERT_TRUE(AddTrigramList(copy));
        plain.append(file);
        listed.append(copy);
    }
    const QString en = fixture::VocabularyWord(fixture::LangEnglish, 3);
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

TEST_F(LxDBFindTrigramTest, AManualIsPassedByOnlyAsItsTrigramListSays)
{
    const fixture::Manual m = fixture::GenerateManual(0);
    const QString folder = Root() + QStringLiteral("/finds");
    QString error;
    ASSERT_TRUE(fixture::WriteManual(folder, m, false, true, false, &error)) << qPrintable(error);
    const QString file = folder + QLatin1Char('/') + m.Key + QStringLiteral("-FX2.osql");
    ASSERT_TRUE(AddTrigramList(file));
    const QString word = fixture::VocabularyWord(fixture::LangEnglish, 40);
    ASSERT_GE(word.size(), 3);
    const auto all = Hits({file}, word, msksAND);
    ASSERT_GT(all.size(), 1);
    const QString key = OstQuoteText(word.left(3).toLower());
    auto change = [&](const QString& Sql) {
        TOstSQLite db;
        ASSERT_EQ(db.Open(file, true), 0);
        ASSERT_TRUE(db.ExecSQL(Sql.arg(key)));
        db.Close();
    };

    // Only the rows the list names are read: here the last text row holding the word.
    TOstSQLite db;
    ASSERT_EQ(db.Open(file, false), 0);
    ASSERT_TRUE(db.BeginQuery(QStringLiteral("SELECT TTL_ID FROM TBL_TITLE WHERE (TTL_KIND>8) AND (TTL_TEXT LIKE %1) "
                                             "ORDER BY TTL_ID DESC LIMIT 1;")
                                  .arg(OstQuoteText(QLatin1Char('%') + word + QLatin1Char('%')))));
    ASSERT_EQ(db.NextQuery(), OST_SQLITE_ROW);
    const std::int32_t row = db.GetColIntDef(0, 0);
    db.EndQuery();
    db.Close();
    change(QStringLiteral("UPDATE TBL_TRIGRAM SET TRG_ROWS='%1' WHERE TRG_KEY=%2;").arg(row).arg(QStringLiteral("%1")));
    const auto some = Hits({file}, word, msksAND);
    ASSERT_EQ(some.size(), 1);
    EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                            [&](const auto& hit) { return std::get<1>(hit) == std::get<1>(some.first()); }));

    // A list that lacks the word's trigrams rules the manual out, though its rows hold it.
    change(QStringLiteral("DELETE FROM TBL_TRIGRAM WHERE TRG_KEY=%1;"));
    EXPECT_TRUE(Hits({file}, word, msksAND).isEmpty());
}
