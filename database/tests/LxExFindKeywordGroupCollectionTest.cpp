/*
 * Checks how typed search input becomes groups of keywords, and how these are matched against
 * texts. Parse cuts the input into words, or in list mode into kind and value entries with a group
 * for each accepted one; the search kind decides what sort of keyword a word turns into. A keyword
 * carries spellings and perhaps alternates, and the group gathers both as markup words. Except for
 * commands, longer keywords come first, so an index into a group is not the input position; that
 * is kept in Order.
 */
#include "LxExFindKeywordGroupCollection.h"

#include "LxAimaiCompletCollection.h"

#include <gtest/gtest.h>

namespace {

// GetSpellings fills one string with tabs between the spellings. Empty parts are skipped, so a
// keyword without alternates yields an empty list and not a list holding one empty string.
QStringList Spellings(const TLxExFindKeywordOrWords* Keyword, bool Alternates = false)
{
    QString text;
    Keyword->GetSpellings(Alternates, text);
    return text.split(u'\t', Qt::SkipEmptyParts);
}

QStringList MarkupWords(const TLxExFindKeywordGroupItem* Group)
{
    QStringList words;
    for (int i = 0; i < Group->GetMarkupWords()->GetCount(); ++i)
        words << Group->GetMarkupWords()->GetItem(i)->Text;
    return words;
}

// Parses one input on construction and keeps the groups and page ids for the checks. The terms
// kind is fixed to msksAND.
class Search {
public:
    explicit Search(const QString& Input, TLxSearchKindStatus Kind, bool ListMode = false,
                    TLxAimaiWordCollection* Fuzzy = nullptr)
    {
        EXPECT_EQ(groups.Parse(Fuzzy, true, ListMode, pageIds, QStringLiteral("LADDER"), Input, msksAND, Kind), 0);
    }
    TLxExFindKeywordGroupItem* Group(int Index = 0) const { return groups.GetItem(Index); }
    TLxExFindKeywordOrWords* Keyword(int Index, int GroupIndex = 0) const
    {
        return Group(GroupIndex)->GetKeywords()->GetItem(Index);
    }

    TLxExFindKeywordGroupCollection groups;
    QStringList pageIds;
};

TEST(LxExFindKeywordGroupCollectionTest, WordsAreKeptOnceLongestFirstWithTheirInputOrder)
{
    // ABC repeats abc in another case and is dropped without using up a number, so de has order 2
    // and fg order 3.
    Search search(QStringLiteral("abc ABC de fg"), msksALL);
    ASSERT_EQ(search.groups.GetCount(), 1);
    const TLxExFindKeywordCollection* keywords = search.Group()->GetKeywords();
    ASSERT_EQ(keywords->GetCount(), 3);
    // Of two words of equal length the later one comes first.
    EXPECT_EQ(Spellings(keywords->GetItem(0)), QStringList{QStringLiteral("abc")});
    EXPECT_EQ(Spellings(keywords->GetItem(1)), QStringList{QStringLiteral("fg")});
    EXPECT_EQ(Spellings(keywords->GetItem(2)), QStringList{QStringLiteral("de")});
    EXPECT_EQ(keywords->GetItem(0)->GetTexts()->GetItem(0)->Order, 1);
    EXPECT_EQ(keywords->GetItem(1)->GetTexts()->GetItem(0)->Order, 3);
    EXPECT_EQ(keywords->GetItem(2)->GetTexts()->GetItem(0)->Order, 2);
    EXPECT_EQ(keywords->GetItem(0)->Kind, 0);
    EXPECT_EQ(keywords->GetItem(0)->GetTexts()->GetItem(0)->Plain, 1);
    EXPECT_EQ(search.groups.LadderWord, QStringLiteral("LADDER"));
    EXPECT_EQ(search.groups.HasWildcards, 0);

    // Katakana widened, runs of "*" folded; the wildcard input is marked.
    Search wild(QStringLiteral(" a***b \uFF76\uFF9E "), msksALL);
    // The blanks at both ends go, and the half-width letter and its voicing mark merge into the
    // single character U+30AC.
    EXPECT_EQ(wild.Group()->Text, QStringLiteral("a*b \u30AC"));
    EXPECT_EQ(wild.groups.HasWildcards, 1);
    EXPECT_EQ(wild.Group()->WildcardsOnly, 0);

    Search only(QStringLiteral("*?*"), msksALL);
    EXPECT_EQ(only.Group()->WildcardsOnly, 1);
    ASSERT_EQ(only.Group()->GetKeywords()->GetCount(), 1);
    EXPECT_EQ(only.Keyword(0)->GetTexts()->GetItem(0)->Literal, 1);
    EXPECT_EQ(only.Group()->GetMarkupWords()->GetCount(), 0);

    Search empty(QString(), msksALL);
    EXPECT_EQ(empty.Group()->GetKeywords()->GetCount(), 0);
}

TEST(LxExFindKeywordGroupCollectionTest, AlternatesMarkupWordsAndProlongedSoundMarks)
{
    // Half-width marks are widened with the katakana; each trailing mark is dropped in turn.
    Search search(QStringLiteral("SM-10 \u30C7\u30FC\u30BF\u30FC\uFF70"), msksALL);
    // Both words are five characters long, so the later one takes index 0. Dropping works from the
    // end and stops at the first character that is not a sound mark; the mark inside the word
    // stays.
    const TLxExFindKeywordOrWords* data = search.Keyword(0);
    EXPECT_EQ(Spellings(data), (QStringList{QStringLiteral("\u30C7\u30FC\u30BF\u30FC\u30FC"),
                                            QStringLiteral("\u30C7\u30FC\u30BF\u30FC"),
                                            QStringLiteral("\u30C7\u30FC\u30BF")}));
    const TLxExFindKeywordOrWords* code = search.Keyword(1);
    EXPECT_EQ(Spellings(code), QStringList{QStringLiteral("SM-10")});
    EXPECT_EQ(Spellings(code, true), QStringList{QStringLiteral("SM10")});
    EXPECT_EQ(code->GetAlternates()->GetItem(0)->Plain, 1);
    // Spellings and alternates of both keywords are merged here, longest first. Words of equal
    // length stay in order of arrival, so SM-10 follows the katakana word.
    EXPECT_EQ(MarkupWords(search.Group()),
              (QStringList{QStringLiteral("\u30C7\u30FC\u30BF\u30FC\u30FC"), QStringLiteral("SM-10"),
                           QStringLiteral("\u30C7\u30FC\u30BF\u30FC"), QStringLiteral("SM10"),
                           QStringLiteral("\u30C7\u30FC\u30BF")}));

    TLxExFindMarkupWordCollection words;
    TLxExFindMarkupWord* ab = words.AddWord(QStringLiteral("ab"), false);
    // The empty part between the two tabs is skipped. This collection tells cases apart: AB is
    // added beside ab, which makes four words, and CD is not found though cd is there.
    words.AddWords(QStringLiteral("abc\t\tcd\tAB"), false);
    EXPECT_EQ(words.AddWord(QStringLiteral("ab"), true), ab);
    EXPECT_EQ(ab->Plain, 1);
    EXPECT_EQ(words.GetCount(), 4);
    EXPECT_EQ(words.GetItem(0)->Text, QStringLiteral("abc"));
    EXPECT_EQ(words.GetItem(3)->Text, QStringLiteral("AB"));
    EXPECT_EQ(words.FindWord(QStringLiteral("CD")), nullptr);
    EXPECT_TRUE(words.CanAdd());
}

TEST(LxExFindKeywordGroupCollectionTest, CommandsKeepEveryWordInOrderAlsoAsPlainWords)
{
    Search search(QStringLiteral("MOV K1 MOV"), msksCMD);
    const TLxExFindKeywordCollection* keywords = search.Group()->GetKeywords();
    // Three words give two keywords each, one of kind 3 followed by one of kind 0, and the second
    // MOV is not dropped as a repeat. Index 4, for example, belongs to the third word: 4 / 2 + 1 =
    // 3.
    ASSERT_EQ(keywords->GetCount(), 6);
    const char16_t* texts[] = {u"MOV", u"MOV", u"K1", u"K1", u"MOV", u"MOV"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Spellings(keywords->GetItem(i)), QStringList{QString::fromUtf16(texts[i])});
        EXPECT_EQ(keywords->GetItem(i)->Kind, i % 2 == 0 ? 3 : 0);
        EXPECT_EQ(keywords->GetItem(i)->GetTexts()->GetItem(0)->Order, i / 2 + 1);
        EXPECT_EQ(keywords->GetItem(i)->GetTexts()->GetItem(0)->Plain, 0);
    }
    EXPECT_EQ(Spellings(keywords->GetItem(0), true), QStringList{QStringLiteral("M*O*V")});
}

TEST(LxExFindKeywordGroupCollectionTest, DeviceNumbersGetTheirPaddedSpellings)
{
    Search sb(QStringLiteral("1A"), msksSB);
    const TLxExFindKeywordOrWords* keyword = sb.Keyword(0);
    EXPECT_EQ(keyword->Kind, 2);
    EXPECT_EQ(keyword->GetAlternates(), nullptr);
    // The missing SB prefix is added, and the number is padded to eight and to four digits. It is
    // read as hexadecimal: 1A is 16 + 10 = 26.
    EXPECT_EQ(Spellings(keyword),
              (QStringList{QStringLiteral("SB1A"), QStringLiteral("SB0000001A"), QStringLiteral("SB001A")}));
    EXPECT_EQ(keyword->Numbers[0].Value, 26);
    EXPECT_EQ(keyword->Numbers[0].Form, 2);

    Search sasm(QStringLiteral("sasm12"), msksSASM);
    EXPECT_EQ(Spellings(sasm.Keyword(0)), QStringList{QStringLiteral("SA\\SM12")});
    // The markup words add a form with the yen sign U+00A5 in place of the backslash, so text
    // written that way is marked as well.
    EXPECT_EQ(MarkupWords(sasm.Group()), (QStringList{QStringLiteral("SA\\SM12"), QStringLiteral("SA\u00A5SM12")}));

    // A wildcard keeps the keyword a device keyword, without variants; no number at
    // all makes it a plain word.
    Search wild(QStringLiteral("1*"), msksSM);
    EXPECT_EQ(wild.Keyword(0)->Kind, 2);
    EXPECT_EQ(Spellings(wild.Keyword(0)), QStringList{QStringLiteral("SM1*")});
    Search text(QStringLiteral("motor"), msksSM);
    EXPECT_EQ(text.Keyword(0)->Kind, 0);
    EXPECT_EQ(Spellings(text.Keyword(0)), QStringList{QStringLiteral("motor")});
}

TEST(LxExFindKeywordGroupCollectionTest, ErrorCodesGetTheSpellingsOfTheirNotation)
{
    // The digits are padded to eight places, then to two and one more than typed: 1A gives widths
    // 8, 4 and 3, and 12345 gives 8, 7 and 6. A typed H or 0x keeps to its own notation. A bare
    // number gets both, and also both at its own width, hence nine spellings: 1 + 4 * 2. The typed
    // form comes first in capitals, which is why 0X1A stands beside 0x forms. A wildcard stops the
    // padding.
    const std::pair<const char16_t*, QStringList> cases[] = {
        {u"1a",
         {QStringLiteral("1A"), QStringLiteral("0000001AH"), QStringLiteral("0x0000001A"), QStringLiteral("001AH"),
          QStringLiteral("0x001A"), QStringLiteral("01AH"), QStringLiteral("0x01A"), QStringLiteral("1AH"),
          QStringLiteral("0x1A")}},
        {u"1AH", {QStringLiteral("1AH"), QStringLiteral("0000001AH"), QStringLiteral("001AH"), QStringLiteral("01AH")}},
        {u"0x1A",
         {QStringLiteral("0X1A"), QStringLiteral("0x0000001A"), QStringLiteral("0x001A"), QStringLiteral("0x01A")}},
        {u"0x12345",
         {QStringLiteral("0X12345"), QStringLiteral("0x00012345"), QStringLiteral("0x0012345"),
          QStringLiteral("0x012345")}},
        {u"1A*", {QStringLiteral("1A*")}},
    };
    for (const auto& [word, expected] : cases) {
        Search search(QString::fromUtf16(word), msksERR);
        EXPECT_EQ(search.Keyword(0)->Kind, 1) << QString::fromUtf16(word).toStdString();
        EXPECT_EQ(Spellings(search.Keyword(0)), expected) << QString::fromUtf16(word).toStdString();
    }
    Search plain(QStringLiteral("motor"), msksERR);
    EXPECT_EQ(plain.Keyword(0)->Kind, 0);
}

TEST(LxExFindKeywordGroupCollectionTest, KindValueListsMakeOneGroupPerEntry)
{
    // Six entries, three groups: XX is not accepted as a kind, one entry has no kind before the
    // sign, and SM has no value. Blanks around entries are ignored, and id is accepted in small
    // letters.
    Search search(QStringLiteral("CMD=MOV K1, ERR=1A ,XX=1, =2, SM=, id=ab-0.3"), msksALL, true);
    ASSERT_EQ(search.groups.GetCount(), 3);
    EXPECT_EQ(search.groups.DeviceSearch, 1);
    const TLxExFindKeywordGroupItem* cmd = search.Group(0);
    EXPECT_EQ(cmd->Kind, msksCMD);
    EXPECT_EQ(cmd->ListMode, 1);
    EXPECT_EQ(cmd->TermsKind, msksAND);
    ASSERT_EQ(cmd->GetKeywords()->GetCount(), 1);
    // A listed command is one keyword for the whole value: U+007F replaces the blank between its
    // words, and there are no alternates.
    EXPECT_EQ(Spellings(search.Keyword(0)), QStringList{QStringLiteral("MOV\u007FK1")});
    EXPECT_EQ(search.Keyword(0)->GetTexts()->GetItem(0)->Literal, 1);
    EXPECT_TRUE(Spellings(search.Keyword(0), true).isEmpty());

    // In a list an error code has no variants.
    EXPECT_EQ(search.Group(1)->Kind, msksERR);
    EXPECT_EQ(Spellings(search.Keyword(0, 1)), QStringList{QStringLiteral("1A")});

    // The zero after the hyphen is left out, so ab-0.3 becomes AB.3, followed by the bare AB. Here
    // the page ids receive the full id.
    EXPECT_EQ(Spellings(search.Keyword(0, 2)), (QStringList{QStringLiteral("AB.3"), QStringLiteral("AB")}));
    EXPECT_EQ(search.pageIds, QStringList{QStringLiteral("AB.3")});

    Search notes(QStringLiteral("NOTE=x, ALL=a*"), msksALL, true);
    ASSERT_EQ(notes.groups.GetCount(), 1);
    EXPECT_EQ(notes.groups.DeviceSearch, 0);
    EXPECT_EQ(notes.groups.HasWildcards, 1);
}

TEST(LxExFindKeywordGroupCollectionTest, PageIdsAndTheirShorterForms)
{
    Search search(QStringLiteral("ab-12.r3 cd-1.t2 ef"), msksID);
    ASSERT_EQ(search.Group()->GetKeywords()->GetCount(), 3);
    // The id is shortened from the end, step by step. The .r3 part leaves a form that ends in the
    // dot, the .t2 part does not: CD-1.T2 goes straight to CD-1.
    EXPECT_EQ(Spellings(search.Keyword(0)), (QStringList{QStringLiteral("AB-12.R3"), QStringLiteral("AB-12."),
                                                         QStringLiteral("AB-12"), QStringLiteral("AB")}));
    EXPECT_EQ(Spellings(search.Keyword(1)),
              (QStringList{QStringLiteral("CD-1.T2"), QStringLiteral("CD-1"), QStringLiteral("CD")}));
    EXPECT_EQ(Spellings(search.Keyword(2)), QStringList{QStringLiteral("EF")});
    EXPECT_EQ(search.Keyword(0)->Kind, 4);
    // Outside a list the shortest form of each id is collected: AB, not AB-12.R3.
    EXPECT_EQ(search.pageIds, (QStringList{QStringLiteral("AB"), QStringLiteral("CD"), QStringLiteral("EF")}));

    Search wild(QStringLiteral("ab-1.*"), msksID);
    EXPECT_EQ(Spellings(wild.Keyword(0)), QStringList{QStringLiteral("AB-1.*")});

    TLxPageIDKeywordCollection ids(QStringLiteral(" - ab-1 AB-1 cd"));
    // The lone hyphen becomes a star and sets AnyId, and ab-1 and AB-1 count once. WholeModel is
    // set for the star and for CD, which has no part after a hyphen.
    ASSERT_EQ(ids.GetCount(), 3);
    EXPECT_EQ(ids.GetItem(0)->Text, QStringLiteral("*"));
    EXPECT_EQ(ids.GetItem(1)->Text, QStringLiteral("AB-1"));
    EXPECT_EQ(ids.AnyId, 1);
    EXPECT_EQ(ids.GetItem(0)->WholeModel, 1);
    EXPECT_EQ(ids.GetItem(1)->WholeModel, 0);
    EXPECT_EQ(ids.GetItem(2)->WholeModel, 1);
    EXPECT_EQ(ids.IndexOf(QStringLiteral("cd")), 2);
    EXPECT_EQ(ids.IndexOf(QString()), -1);

    TLxPageIDKeywordCollection specific(QStringLiteral("\uFF41\uFF42-1"));
    ASSERT_EQ(specific.GetCount(), 1);
    EXPECT_EQ(specific.GetItem(0)->Text, QStringLiteral("AB-1"));
    EXPECT_EQ(specific.AnyId, 0);

    TLxPageIDKeywordItem* item = specific.GetItem(0);
    item->SetCount(3, 5);
    EXPECT_EQ(item->GetCount(3), 5);
    EXPECT_EQ(item->GetCount(1), 0);
    EXPECT_EQ(item->GetCount(10), 0);
}

TEST(LxExFindKeywordGroupCollectionTest, FuzzyVariantsJoinTheirKeywordOutsideLists)
{
    TLxAimaiWordCollection fuzzy;
    fuzzy.GetDictionary()->LoadFromFile(QString(), true);
    Search search(QStringLiteral("A&B"), msksALL, false, &fuzzy);
    const TLxExFindKeywordOrWords* keyword = search.Keyword(0);
    // The variant with the full-width ampersand joins the same keyword as a second text and takes
    // over order 1 of its word.
    EXPECT_EQ(Spellings(keyword), (QStringList{QStringLiteral("A&B"), QStringLiteral("A\uFF06B")}));
    EXPECT_EQ(keyword->GetTexts()->GetItem(1)->Literal, 1);
    EXPECT_EQ(keyword->GetTexts()->GetItem(1)->Order, 1);
    EXPECT_EQ(keyword->GetTexts()->GetItem(1)->Plain, 1);
    EXPECT_EQ(Spellings(keyword, true), QStringList{QStringLiteral("AB")});

    Search list(QStringLiteral("ALL=A&B"), msksALL, true, &fuzzy);
    EXPECT_EQ(Spellings(list.Keyword(0)), QStringList{QStringLiteral("A&B")});
}

TEST(LxExFindKeywordGroupCollectionTest, MatchingKeywordsInHitTexts)
{
    Search search(QStringLiteral("sm10 motor SB1"), msksALL);
    const TLxExFindKeywordGroupItem* group = search.Group();
    int position = -1;
    QString matched;
    // Sorted by length the keywords are motor, sm10 and SB1. Two of them are found, and the second
    // sm10 in the text does not raise the count. The matched parts are reported as the text writes
    // them, in keyword order; position is the lowest input order among them, here 1 for sm10.
    EXPECT_EQ(group->CountMatches(QStringLiteral("The Motor of SM-10 and sm10"), 0, position, matched), 2);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(matched, QStringLiteral("Motor\tSM-10"));
    // The blank in sb 1 is passed over like the hyphen above, so the third keyword is found too
    // and AND holds.
    EXPECT_TRUE(group->MatchText(QStringLiteral("motor sm10 sb 1"), msksAND, matched, 0));
    EXPECT_EQ(matched, QStringLiteral("motor\tsm10\tsb 1"));

    EXPECT_EQ(group->CountMatches(QStringLiteral("MOTOR only"), 0, position, matched), 1);
    EXPECT_EQ(position, 2);
    EXPECT_FALSE(group->MatchText(QStringLiteral("MOTOR only"), msksAND, matched, 0));
    EXPECT_TRUE(group->MatchText(QStringLiteral("MOTOR only"), msksOR, matched, 0));
    EXPECT_EQ(matched, QStringLiteral("MOTOR"));
    EXPECT_FALSE(group->MatchText(QStringLiteral("nothing"), msksOR, matched, 0));

    // Wildcards are wildcards unless the spelling is literal.
    Search wild(QStringLiteral("mo*r"), msksALL);
    EXPECT_EQ(wild.Group()->CountMatches(QStringLiteral("a motor"), 0, position, matched), 1);
    EXPECT_EQ(matched, QStringLiteral("motor"));

    // Only plain keywords count.
    Search device(QStringLiteral("12"), msksSM);
    EXPECT_FALSE(device.Group()->MatchText(QStringLiteral("SM12"), msksAND, matched, 0));
    EXPECT_EQ(device.Group()->CountMatches(QStringLiteral("SM12"), 0, position, matched), 0);
    EXPECT_EQ(position, 0);

    int spelling = 0;
    Search sb(QStringLiteral("1A 2*"), msksSB);
    // 2* and 1A have equal length, so the later 2* is index 0 and 1A index 1. The hit is the third
    // spelling, SB001A, found in any case.
    EXPECT_EQ(sb.Group()->FindKeywordIndex(QStringLiteral("sb001a"), true, spelling), 1);
    EXPECT_EQ(spelling, 2);
    EXPECT_EQ(sb.Group()->FindKeywordIndex(QStringLiteral("SB2*"), false, spelling), 0);
    // With true, the keyword with a wildcard is passed over, and index and spelling both come back
    // as -1.
    EXPECT_EQ(sb.Group()->FindKeywordIndex(QStringLiteral("SB2*"), true, spelling), -1);
    EXPECT_EQ(spelling, -1);
}

TEST(LxExFindKeywordGroupCollectionTest, TheSearchKindTable)
{
    EXPECT_EQ(KesGetSearchKind(msksSB).FilterValue, 4);
    EXPECT_EQ(KesGetSearchKind(msksSD).FilterValue, 5);
    EXPECT_EQ(KesGetSearchKind(msksID).Caption, QStringLiteral("PAGE"));
    EXPECT_EQ(KesGetSearchKind(msksID).Prefix, QStringLiteral("ID"));
    EXPECT_EQ(KesGetSearchKind(msksSASD).AltPrefixes, QStringLiteral("SA\\SD;SASD"));
    EXPECT_EQ(KesGetSearchKind(msksERR).MinDigits, 2);
    // A kind without a caption and an unknown number such as 99 give empty texts instead of
    // failing.
    EXPECT_TRUE(KesGetSearchKind(msksENGTOOL).Caption.isEmpty());
    EXPECT_TRUE(KesGetSearchKind(99).Prefix.isEmpty());
    EXPECT_TRUE(KesGetSearchKindName(0).isEmpty());
    EXPECT_EQ(KesGetSearchKindName(7), QStringLiteral("SA\\SM"));
    EXPECT_EQ(KesGetSearchKindName(11), QStringLiteral("TYPE"));
}

} // namespace
