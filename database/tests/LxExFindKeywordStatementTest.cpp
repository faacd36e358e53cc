/*
 * Checks the SQL text that a parsed group makes for the find, title, device, command and page
 * searches against expected statements built piece by piece; no database is opened. Parsed holds
 * the groups of one input, its helper methods ask the first group for a statement, and Like writes
 * one condition. Spellings of a keyword are joined by OR and keywords by the terms kind. Brackets
 * are compared too, so a change in nesting fails even where the meaning is the same.
 */
#include "LxCategoryTypeInfo.h"
#include "LxExFindKeywordGroupCollection.h"

#include <gtest/gtest.h>

namespace {

// A parsed search of one input, as the result collection makes it.
class Parsed {
public:
    // The terms kind goes into the parse and is also kept, because the statement methods take it
    // again; this way both get the same value.
    Parsed(const QString& Input, TLxSearchKindStatus Kind, TLxSearchKindStatus Terms = msksAND, bool ListMode = false)
        : terms(Terms)
    {
        EXPECT_EQ(groups.Parse(nullptr, false, ListMode, pageIds, QStringLiteral("LADDER"), Input, Terms, Kind), 0);
    }
    TLxExFindKeywordGroupItem* Group(int Index = 0) const { return groups.GetItem(Index); }
    QString Find(int Limit = 0)
    {
        QString sql;
        Group()->MakeFindStatement(Limit, terms, sql);
        return sql;
    }
    QString Title(int Limit = 0)
    {
        QString sql;
        Group()->MakeTitleStatement(Limit, terms, sql);
        return sql;
    }
    QString Command(int Limit = 0)
    {
        QString sql;
        Group()->MakeCommandStatement(Limit, terms, sql);
        return sql;
    }

    TLxExFindKeywordGroupCollection groups;
    QStringList pageIds;
    TLxSearchKindStatus terms;
};

// Takes a pattern that is already escaped. Both values go in with one arg call, so a percent sign
// followed by a digit in a value is not taken for a place marker.
QString Like(const QString& Column, const QString& Pattern)
{
    return QStringLiteral("(%1 LIKE '%2' ESCAPE '$')").arg(Column, Pattern);
}

// The bracket opened after WHERE is closed by each expected text itself, just before the tail.
const QString kFind = QStringLiteral("SELECT DISTINCT FND_NAVID, FND_HEAD, FND_TEXT FROM TBL_FIND WHERE(");
const QString kFindTail = QStringLiteral(" ORDER BY FND_ID ASC");

} // namespace

TEST(LxExFindKeywordStatementTest, FindStatementsJoinSpellingsByOrAndKeywordsByTheTermsKind)
{
    const QString pump = QStringLiteral("(") + Like(QStringLiteral("FND_HEAD"), QStringLiteral("%pump%"))
                         + QStringLiteral("OR") + Like(QStringLiteral("FND_TEXT"), QStringLiteral("%pump%"))
                         + QStringLiteral(")");
    // The find statement asks for three times the limit, 100 giving LIMIT 300; the title, device
    // and command statements below use the limit as given.
    EXPECT_EQ(Parsed(QStringLiteral("pump"), msksALL).Find(100),
              kFind + QStringLiteral("(FND_FILTER>0)AND(") + pump + QStringLiteral("))") + kFindTail
                  + QStringLiteral(" LIMIT 300;"));

    // Longest keyword first; AND or OR between keywords; no LIMIT for limit 0.
    const QString ab = QStringLiteral("(") + Like(QStringLiteral("FND_HEAD"), QStringLiteral("%ab%"))
                       + QStringLiteral("OR") + Like(QStringLiteral("FND_TEXT"), QStringLiteral("%ab%"))
                       + QStringLiteral(")");
    EXPECT_EQ(Parsed(QStringLiteral("ab pump"), msksALL).Find(0),
              kFind + QStringLiteral("(FND_FILTER>0)AND((") + pump + QStringLiteral("AND") + ab
                  + QStringLiteral(")))") + kFindTail + QStringLiteral(";"));
    EXPECT_EQ(Parsed(QStringLiteral("ab pump"), msksALL, msksOR).Find(0),
              kFind + QStringLiteral("(FND_FILTER>0)AND((") + pump + QStringLiteral("OR") + ab + QStringLiteral(")))")
                  + kFindTail + QStringLiteral(";"));

    // The ladder word also finds rows showing a ladder diagram: three parts in one pair.
    EXPECT_EQ(Parsed(QStringLiteral("ladder"), msksALL).Find(0),
              kFind + QStringLiteral("(FND_FILTER>0)AND(((FND_LDR>0)OR")
                  + Like(QStringLiteral("FND_HEAD"), QStringLiteral("%ladder%")) + QStringLiteral("OR")
                  + Like(QStringLiteral("FND_TEXT"), QStringLiteral("%ladder%")) + QStringLiteral(")))")
                  + kFindTail + QStringLiteral(";"));
}

TEST(LxExFindKeywordStatementTest, SpellingsEnterAsEscapedQuotedPatterns)
{
    struct Case {
        QString input;
        QString head; // pattern on FND_HEAD
        QString text; // pattern on the markup-escaped FND_TEXT
    };
    // In 50%_$ the three special characters each get a $ in front, giving 50$%$_$$; the outer
    // percent signs belong to the search itself and stay bare.
    const Case cases[] = {
        // SQL quotes doubled inside the literal; LIKE's own characters escaped with "$".
        {QStringLiteral("it's"), QStringLiteral("%it''s%"), QStringLiteral("%it''s%")},
        {QStringLiteral("50%_$"), QStringLiteral("%50$%$_$$%"), QStringLiteral("%50$%$_$$%")},
        {QStringLiteral("a&<\">"), QStringLiteral("%a&<\">%"), QStringLiteral("%a&amp;&lt;&quot;&gt;%")},
        // Wildcards become LIKE's, and a leading or trailing run adds no second "%".
        {QStringLiteral("a?b*c"), QStringLiteral("%a_b%c%"), QStringLiteral("%a_b%c%")},
        {QStringLiteral("*ab"), QStringLiteral("%ab%"), QStringLiteral("%ab%")},
        // A word of wildcards only is literal: "*" stays a plain character.
        {QStringLiteral("*"), QStringLiteral("%*%"), QStringLiteral("%*%")},
    };
    for (const Case& c : cases) {
        const QString expected = kFind + QStringLiteral("(FND_FILTER>0)AND((") + Like(QStringLiteral("FND_HEAD"), c.head)
                                 + QStringLiteral("OR") + Like(QStringLiteral("FND_TEXT"), c.text)
                                 + QStringLiteral(")))") + kFindTail + QStringLiteral(";");
        EXPECT_EQ(Parsed(c.input, msksALL).Find(0), expected) << qPrintable(c.input);
    }
}

TEST(LxExFindKeywordStatementTest, TitleStatementSearchesHeadTextAndFurtherWords)
{
    // TTL_TEXT is stored as it is; the alternate form without word delimiters goes to TTL_OMDOCS.
    const QString pump = QStringLiteral("((") + Like(QStringLiteral("TTL_HEAD"), QStringLiteral("%a&b%"))
                         + QStringLiteral("OR") + Like(QStringLiteral("TTL_TEXT"), QStringLiteral("%a&b%"))
                         + QStringLiteral(")OR") + Like(QStringLiteral("TTL_OMDOCS"), QStringLiteral("%ab%"))
                         + QStringLiteral(")");
    EXPECT_EQ(Parsed(QStringLiteral("a&b"), msksALL).Title(20),
              QStringLiteral("SELECT DISTINCT TTL_ID, TTL_KIND, TTL_PRIDS, TTL_HDNAVID, TTL_TXNAVID, TTL_LNNAVIID, "
                             "TTL_VWHEAD, TTL_HEAD, TTL_TEXT FROM TBL_TITLE WHERE(")
                  + pump + QStringLiteral(") ORDER BY TTL_ID ASC LIMIT 20;"));
}

TEST(LxExFindKeywordStatementTest, DeviceStatementsCarryTheKindFilterCodesAndModelTypes)
{
    const QString head = QStringLiteral("SELECT DISTINCT FND_ID, FND_NAVID, FND_FILTER, FND_FLCODE, FND_FLTYPE, FND_HEAD, "
                                        "FND_TEXT FROM TBL_FIND WHERE(");
    const QString viewHead = QStringLiteral("SELECT DISTINCT FND_ID, FND_NAVID, FND_FILTER, FND_FLCODE, FND_FLTYPE, "
                                            "FND_HEAD, FND_TEXT, FND_VWCODE FROM TBL_FIND WHERE(");
    // The entry left in the list shows that the call empties it before filling it.
    QStringList statements{QStringLiteral("left over")};

    Parsed sm(QStringLiteral("SM12"), msksSM);
    sm.Group()->MakeDeviceStatements(statements, 50, 5, nullptr, msksAND, msksSM);
    // The commas in the pattern mark off a whole code: SM12 matches ,SM12, but not ,SM120,. A null
    // type list adds no model condition.
    EXPECT_EQ(statements, QStringList{head + QStringLiteral("(FND_FILTER=3)AND")
                                      + Like(QStringLiteral("FND_FLCODE"), QStringLiteral("%,SM12,%"))
                                      + QStringLiteral(") ORDER BY FND_ID ASC LIMIT 50;")});
    sm.Group()->MakeDeviceViewStatements(statements, 0, 5, nullptr, msksAND, msksSM);
    EXPECT_EQ(statements, QStringList{viewHead + QStringLiteral("(FND_FILTER=3)AND")
                                      + Like(QStringLiteral("FND_FLCODE"), QStringLiteral("%,SM12,%"))
                                      + QStringLiteral(") ORDER BY FND_ID ASC;")});

    // An error code with its padded spellings: one code condition, the spellings ORed.
    Parsed err(QStringLiteral("1a"), msksERR);
    err.Group()->MakeDeviceStatements(statements, 0, 5, nullptr, msksAND, msksERR);
    ASSERT_EQ(statements.size(), 1);
    // Keeps what follows the kind condition up to the second last closing bracket. The two
    // brackets cut off, together with the ORDER BY part, close the code group and WHERE, so codes
    // has its opening bracket but not the matching one.
    const QString codes = statements.first().section(QStringLiteral("(FND_FILTER=2)AND"), 1).section(u')', 0, -3);
    EXPECT_TRUE(codes.startsWith(QStringLiteral("(") + Like(QStringLiteral("FND_FLCODE"), QStringLiteral("%,1A,%"))
                                 + QStringLiteral("OR") + Like(QStringLiteral("FND_FLCODE"), QStringLiteral("%,0000001AH,%"))))
        << qPrintable(codes);
    EXPECT_EQ(codes.count(QStringLiteral("FND_FLCODE LIKE")), 9);
    EXPECT_TRUE(codes.contains(Like(QStringLiteral("FND_FLCODE"), QStringLiteral("%,0x1A,%"))));

    // A word that is no device number is searched as text; the view form adds FND_OMDOCS.
    Parsed text(QStringLiteral("pump"), msksSD);
    text.Group()->MakeDeviceViewStatements(statements, 0, 5, nullptr, msksAND, msksSD);
    ASSERT_EQ(statements.size(), 1);
    // The kind filter stays in force, so the text search is confined to rows with FND_FILTER 5.
    EXPECT_TRUE(statements.first().contains(QStringLiteral("(FND_FILTER=5)AND(((FND_HEAD LIKE")));
    EXPECT_TRUE(statements.first().contains(Like(QStringLiteral("FND_OMDOCS"), QStringLiteral("%pump%"))));

    // Wildcards only: every row of the kind with a code list, ranges included.
    Parsed any(QStringLiteral("*"), msksERR);
    any.Group()->MakeDeviceStatements(statements, 0, 5, nullptr, msksAND, msksERR);
    EXPECT_EQ(statements, QStringList{head + QStringLiteral("(FND_FILTER=2)AND(((FND_FLCODE!=''))OR(substr(FND_FLCODE,1,"
                                                            "1)='#'))) ORDER BY FND_ID ASC;")});

    // Kinds outside the device kinds give nothing.
    any.Group()->MakeDeviceStatements(statements, 0, 5, nullptr, msksAND, msksCMD);
    EXPECT_TRUE(statements.isEmpty());

    // Ticked model types become chunks of at most 300 pieces; "*" rows count for every model.
    TLxCheckedModelTypes types;
    // The tab inside the type becomes a comma and the quote is doubled, so the pattern reads
    // ,TYPE,A''1, between the percent signs.
    types.GetList(0)->AddType(1, QStringLiteral("TYPE\tA'1"));
    types.GetList(1)->AddType(1, QStringLiteral("OTHER"));
    // The number 5 is a bit mask over the lists: 1 + 4 takes lists 0 and 2, so OTHER in list 1
    // does not appear.
    sm.Group()->MakeDeviceStatements(statements, 0, 5, &types, msksAND, msksSM);
    EXPECT_EQ(statements, QStringList{head + QStringLiteral("(FND_FILTER=3)AND((FND_FLTYPE='*')OR")
                                      + Like(QStringLiteral("FND_FLTYPE"), QStringLiteral("%,TYPE,A''1,%"))
                                      + QStringLiteral(")AND")
                                      + Like(QStringLiteral("FND_FLCODE"), QStringLiteral("%,SM12,%"))
                                      + QStringLiteral(") ORDER BY FND_ID ASC;")});

    // With the first type this makes 300 types, and the star condition makes 301 pieces. The first
    // chunk takes the star, the first type and T1 to T298, which leaves T299 for the second.
    for (int i = 1; i < 300; ++i)
        types.GetList(0)->AddType(1, QStringLiteral("T%1").arg(i));
    const QStringList chunks = sm.Group()->MakeModelTypeConditions(QStringLiteral("FND_FLTYPE"), &types, 1);
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks.at(0).count(QStringLiteral(" LIKE ")) + chunks.at(0).count(QStringLiteral("='*'")), 300);
    EXPECT_TRUE(chunks.at(0).startsWith(QStringLiteral("AND((FND_FLTYPE='*')OR")));
    // A chunk with a single condition has no extra brackets, and the star condition is not
    // repeated in the second chunk.
    EXPECT_EQ(chunks.at(1), QStringLiteral("AND") + Like(QStringLiteral("FND_FLTYPE"), QStringLiteral("%,T299,%")));
    // Each chunk becomes a statement of its own, so the full result is the rows of both together.
    sm.Group()->MakeDeviceStatements(statements, 0, 1, &types, msksAND, msksSM);
    EXPECT_EQ(statements.size(), 2);
    // Lists 1 and 3 only: list 1's type alone.
    EXPECT_EQ(sm.Group()->MakeModelTypeConditions(QStringLiteral("FND_FLTYPE"), &types, 10),
              QStringList{QStringLiteral("AND((FND_FLTYPE='*')OR")
                          + Like(QStringLiteral("FND_FLTYPE"), QStringLiteral("%,OTHER,%")) + QStringLiteral(")")});
}

TEST(LxExFindKeywordStatementTest, CommandStatementsSearchTheKeywordIndex)
{
    const QString head = QStringLiteral(
        "SELECT DISTINCT IND_NAVID, IND_TEXT, IND_DOC, IND_TITLE, IND_FINDS, IND_SHOW FROM TBL_INDICES WHERE(");
    // The first command is looked for at a word start in IND_FINDS, later ones anywhere.
    EXPECT_EQ(Parsed(QStringLiteral("mov k1"), msksCMD).Command(10),
              head + QStringLiteral("(IND_FILTER>=2)AND(IND_FILTER<=4)AND(((IND_TEXT LIKE 'MOV%' ESCAPE '$')OR"
                                    "(IND_FINDS LIKE '% MOV%' ESCAPE '$'))AND((IND_TEXT LIKE 'K1%' ESCAPE '$')OR"
                                    "(IND_FINDS LIKE '%K1%' ESCAPE '$')))) ORDER BY IND_ID ASC LIMIT 10;"));
    EXPECT_EQ(Parsed(QStringLiteral("*"), msksCMD).Command(0),
              head + QStringLiteral("(IND_FILTER>=2)AND(IND_FILTER<=4)AND(IND_TEXT!='')) ORDER BY IND_ID ASC;"));

    // List mode: exactly that command, between blanks in IND_FINDS, only in index 2; the
    // CMD groups of the list are folded into the first statement.
    Parsed list(QStringLiteral("CMD=MOV K1,ALL=pump,CMD=LD"), msksALL, msksAND, true);
    ASSERT_EQ(list.groups.GetCount(), 3);
    // U+007F holds the words of one command together, since a blank in IND_FINDS separates
    // commands. The pattern with blanks on both sides therefore matches the whole MOV K1 and not a
    // longer command.
    const QString mov = QStringLiteral("MOV\u007FK1");
    // The two CMD entries are joined by OR although the terms kind is AND, and the ALL group
    // between them is skipped.
    EXPECT_EQ(list.Command(0),
              head + QStringLiteral("(IND_FILTER=2)AND((") + Like(QStringLiteral("IND_TEXT"), mov) + QStringLiteral("OR")
                  + Like(QStringLiteral("IND_FINDS"), QStringLiteral("% ") + mov + QStringLiteral(" %"))
                  + QStringLiteral(")OR(") + Like(QStringLiteral("IND_TEXT"), QStringLiteral("LD")) + QStringLiteral("OR")
                  + Like(QStringLiteral("IND_FINDS"), QStringLiteral("% LD %")) + QStringLiteral("))) ORDER BY IND_ID ASC;"));
    // Consumed tells which groups this statement has dealt with; the ALL group stays at 0, as its
    // word pump is not part of it.
    EXPECT_EQ(list.Group(0)->Consumed, 1);
    EXPECT_EQ(list.Group(1)->Consumed, 0);
    EXPECT_EQ(list.Group(2)->Consumed, 1);
}

TEST(LxExFindKeywordStatementTest, PageStatementsMatchWholeIdsOrTheirShorterForms)
{
    // The input x plays no part below: MakePageStatement works on the id it is given, not on the
    // group's keywords.
    Parsed search(QStringLiteral("x"), msksID);
    QString sql;
    const QString head = QStringLiteral("SELECT DISTINCT FND_NAVID, FND_HEAD, FND_TEXT FROM TBL_FIND WHERE ");
    // The underscore is a plain character and gets escaped, while ? turns into LIKE's
    // single-character wildcard. No percent signs are added, so the whole id has to match.
    search.Group()->MakePageStatement(5, QStringLiteral("AB_1-2?"), sql, false);
    EXPECT_EQ(sql, head + Like(QStringLiteral("FND_NAVID"), QStringLiteral("AB$_1-2_"))
                       + QStringLiteral(" ORDER BY FND_ID ASC LIMIT 5;"));
    // With true only the shorter forms are searched, not the id itself. They stop at AB-12; the
    // bare AB is not among them.
    search.Group()->MakePageStatement(0, QStringLiteral("AB-12.R3"), sql, true);
    EXPECT_EQ(sql, head + QStringLiteral("(") + Like(QStringLiteral("FND_NAVID"), QStringLiteral("AB-12."))
                       + QStringLiteral("OR") + Like(QStringLiteral("FND_NAVID"), QStringLiteral("AB-12"))
                       + QStringLiteral(") ORDER BY FND_ID ASC;"));
    // These ids yield no statement: one is empty, one has no hyphen, and one has nothing after the
    // number to cut off. In the first round sql still holds the earlier statement, so the empty
    // result shows that it gets cleared.
    for (const QString& id : {QString(), QStringLiteral("AB12"), QStringLiteral("AB-12")}) {
        search.Group()->MakePageStatement(0, id, sql, true);
        EXPECT_TRUE(sql.isEmpty()) << qPrintable(id);
    }
}
