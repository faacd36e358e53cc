/*
 * Checks the wildcard text search by fixed examples, by comparison and by counting its work. A
 * table gives the expected positions for wildcards, delimiters, folds and escapes. Two random
 * tests then compare matchers: one against a simple recursive reference, the other the plain
 * matcher against the general one. The tests of positions go through Find, which turns the linked
 * result list into pairs that are easy to compare. Positions count UTF-16 units from 1 and include
 * both ends.
 */
#include "OstTextFind.h"

#include "kesLxComUnicodeMsg.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using Matches = std::vector<std::pair<int, int>>;

// The list belongs to the caller, so its positions are copied out before it is freed. The free
// function also sets the caller's pointer to null, which is checked on every call.
Matches Find(const QString& Pattern, const QString& Text, win::WORD Flags, const TOstTextFindOptionRec& Option,
             bool FindAll = true)
{
    Matches result;
    TOstTextFindMatch* list = OstTextFind(Pattern, Text, Flags, Option, 0, FindAll);
    for (TOstTextFindMatch* m = list; m; m = m->Next)
        result.emplace_back(m->Start, m->End);
    OstFreeTextFindList(list);
    EXPECT_EQ(list, nullptr);
    return result;
}

// A zero for one of the three characters switches that role off, so the same character in a
// pattern is then compared as it stands.
TOstTextFindOptionRec Option(char16_t AnyRun, char16_t AnyOne, char16_t Escape, const QString& Delimiters)
{
    TOstTextFindOptionRec option;
    OstMakeTextFindOption(AnyRun, AnyOne, Escape, Delimiters, option);
    return option;
}

// The first argument of OstMakeTextFindFlags turns on the case fold and the second the width fold.
const win::WORD kBothFolds = OstMakeTextFindFlags(true, true);
const win::WORD kCaseFold = OstMakeTextFindFlags(true, false);
const win::WORD kWidthFold = OstMakeTextFindFlags(false, true);

TOstTextFindOptionRec Wildcard()
{
    return Option(u'*', u'?', 0, KesGetWordDelimiters());
}

TEST(OstTextFindTest, FlagsPutWidthHighAndCaseLow)
{
    EXPECT_EQ(OstMakeTextFindFlags(true, false), 0x0001);
    EXPECT_EQ(OstMakeTextFindFlags(false, true), 0x0100);
}

struct FindCase {
    const char16_t* Pattern;
    const char16_t* Text;
    // An index into the options array of MatchPositions, so the order of that array must not
    // change without the table.
    int Option; // 0 wildcard, 1 literal, 2 exact, 3 wildcard with escape "\"
    win::WORD Flags;
    // One-based positions with both ends included, in UTF-16 units: a surrogate pair, or a
    // half-width kana with its sound mark, covers two.
    Matches Expected;
};

TEST(OstTextFindTest, MatchPositions)
{
    const QString delimiters = KesGetWordDelimiters();
    // The two characters are taken out of the delimiters so that the literal search has to compare
    // them and cannot pass over them in the text.
    QString noWild = delimiters;
    noWild.remove(u'*');
    noWild.remove(u'?');
    const TOstTextFindOptionRec options[] = {
        Wildcard(),
        Option(0, 0, 0, noWild),
        Option(0, 0, 0, QString()),
        Option(u'*', u'?', u'\\', delimiters),
    };
    // A match is narrowed only while it is longer than the pattern. For "a*c" in "aXcaac" the
    // second match "aac" has three characters like the pattern and stays at 4 to 6. In "aXcaabc"
    // the match "aabc" has four, so the search goes on inside it and gives 5 to 7.
    const FindCase cases[] = {
        // Any-run, with delimiters of the text passed over.
        {u"SM1*5", u"SM105", 0, kBothFolds, {{1, 5}}},
        {u"SM1*5", u"SM 1-5", 0, kBothFolds, {{1, 6}}},
        {u"sm15", u"xSM 1-5", 0, kBothFolds, {{2, 7}}},
        {u"sm15", u"SM 1-5", 2, kBothFolds, {}},
        // A leading "?" needs a character before the match; a leading "*" takes nothing.
        {u"?M1", u"SM1", 0, kBothFolds, {{1, 3}}},
        {u"?M1", u"M1", 0, kBothFolds, {}},
        {u"*abc", u"xxabc", 0, kBothFolds, {{3, 5}}},
        // A trailing "*" takes nothing, but something must follow.
        {u"ab*", u"abcd", 0, kBothFolds, {{1, 2}}},
        {u"ab*", u"ab", 0, kBothFolds, {}},
        {u"a?c", u"abc axc ac", 0, kBothFolds, {{1, 3}, {5, 7}}},
        // Runs of "*" are one run.
        {u"a**c", u"abbc", 0, kBothFolds, {{1, 4}}},
        // The leftmost start is narrowed to the shortest match inside it.
        {u"a*c", u"aabc", 0, kBothFolds, {{2, 4}}},
        {u"a*c", u"aXcaac", 0, kBothFolds, {{1, 3}, {4, 6}}},
        {u"a*c", u"aXcaabc", 0, kBothFolds, {{1, 3}, {5, 7}}},
        // Nothing but wildcards, or nothing at all, finds nothing.
        {u"*", u"abc", 0, kBothFolds, {}},
        {u"?", u"abc", 0, kBothFolds, {}},
        {u"*?*", u"abc", 0, kBothFolds, {}},
        {u"", u"abc", 0, kBothFolds, {}},
        {u"a", u"", 0, kBothFolds, {}},
        // Case and width: half-width Latin finds full-width lower case, and a full-width
        // voiced katakana finds its half-width spelling with the separate sound mark.
        {u"ABC", u"x\uFF41\uFF42\uFF43", 0, kBothFolds, {{2, 4}}},
        {u"\uFF21\uFF22", u"ab", 0, kBothFolds, {{1, 2}}},
        {u"\u30AC", u"x\uFF76\uFF9Ey", 0, kBothFolds, {{2, 3}}},
        {u"ABC", u"abc", 0, 0, {}},
        {u"abc", u"xabc", 0, 0, {{2, 4}}},
        // Each fold on its own, one after the other on the same thread.
        {u"ABC", u"abc", 0, kCaseFold, {{1, 3}}},
        {u"abc", u"\uFF41\uFF42\uFF43", 0, kCaseFold, {}},
        {u"abc", u"\uFF41\uFF42\uFF43", 0, kWidthFold, {{1, 3}}},
        {u"ABC", u"abc", 0, kWidthFold, {}},
        // A half-width kana and its sound mark fold together, in the text and in the
        // pattern, but not across the end of the text; case folds surrogate pairs whole.
        {u"\u30AB", u"\uFF76\uFF9E", 0, kBothFolds, {}},
        {u"\uFF76\uFF9E", u"x\u30AC", 0, kWidthFold, {{2, 2}}},
        {u"\uFF76", u"\uFF76", 0, kWidthFold, {{1, 1}}},
        {u"\U00010400", u"a\U00010428", 0, kCaseFold, {{2, 3}}},
        {u"\U00010400", u"a\U00010428", 0, kWidthFold, {}},
        // Without wildcards "*" and "?" are plain characters.
        {u"a*b", u"a*b axb", 1, kBothFolds, {{1, 3}}},
        {u"a?", u"ab a?", 1, kBothFolds, {{4, 5}}},
        // The escape makes the next pattern character literal.
        {u"a\\*b", u"axb a*b", 3, 0, {{5, 7}}},
    };
    for (const FindCase& c : cases) {
        const QString pattern = QString::fromUtf16(c.Pattern);
        const QString text = QString::fromUtf16(c.Text);
        EXPECT_EQ(Find(pattern, text, c.Flags, options[c.Option]), c.Expected)
            << pattern.toStdString() << " in " << text.toStdString();
        // OstTextContains has to agree with the list for every case: true exactly when there is at
        // least one match.
        EXPECT_EQ(OstTextContains(pattern, text, c.Flags, options[c.Option], 0), !c.Expected.empty())
            << pattern.toStdString() << " in " << text.toStdString();
    }
}

// The matching steps written out as they read, with an any-run trying every later
// position by recursion: the reference for the bounded matcher on small inputs.
class Reference {
public:
    Reference(const QString& Pattern, const QString& Text)
        : p_(Pattern)
        , t_(Text)
    {
    }

    // Leading wildcards are taken off before the search: each "?" is counted in ones_, a "*" is
    // dropped, and first_ stops at the first literal. For "*?a" that gives first_ 2 and ones_ 1. A
    // pattern without a literal finds nothing.
    Matches FindAll()
    {
        Matches result;
        first_ = 0;
        ones_ = 0;
        while (first_ < p_.size() && (p_.at(first_) == u'*' || p_.at(first_) == u'?'))
            ones_ += p_.at(first_++) == u'?' ? 1 : 0;
        if (first_ == p_.size())
            return result;
        // The search goes on behind the last match, but Base stays 0, so the character for a
        // leading "?" may be the end of the match before. "?a" in "baa" gives 1 to 2 and then 2 to
        // 3.
        int start = 0, end = 0;
        for (int j = 0; j < t_.size() && FindFrom(0, j, int(t_.size()), start, end); j = end + 1)
            result.emplace_back(start + 1, end + 1);
        return result;
    }

private:
    // Here a is the position of the first literal, not the start of the match. It begins late
    // enough to leave room for the leading "?" characters at or after Base, and Start is then
    // moved back over them. End is one past the last usable position.
    bool FindFrom(int Base, int From, int End, int& Start, int& Last) const
    {
        for (int a = std::max(From, Base + ones_); a < End; ++a) {
            if (t_.at(a) != p_.at(first_))
                continue;
            const int e = Match(first_, a, End);
            if (e < 0)
                continue;
            Start = a - ones_;
            Last = e;
            int s2 = 0, e2 = 0;
            // The second search starts one character later and may not go past the end just found.
            // It narrows its own result in the same way, so the recursion stops when nothing
            // shorter is found or the match is no longer than the pattern. "a*c" in "aabc" goes
            // from 1 to 4 to 2 to 4.
            if (Last - Start + 1 > 1 && Last - Start + 1 > p_.size() && FindFrom(Start + 1, Start + 1, Last + 1, s2, e2)) {
                Start = s2;
                Last = e2;
            }
            return true;
        }
        return false;
    }

    // Returns the zero-based position of the last character matched, or -1. P walks the pattern
    // and T the text, starting at a literal that the caller has already compared.
    int Match(int P, int T, int End) const
    {
        const int m = int(p_.size());
        while (P < m && T < End) {
            // A "?" takes whatever character comes next, even a delimiter. The code then falls
            // through to the checks below, where T may already have reached End; that is why they
            // test it again.
            if (p_.at(P) == u'?') {
                ++P;
                ++T;
            } else if (p_.at(P) == u'*') {
                while (P < m && p_.at(P) == u'*')
                    ++P;
                // A "*" at the end takes nothing, yet the loop got here only because a character
                // is left. So "ab*" matches 1 to 2 in "abcd" and nothing in "ab".
                if (P == m)
                    return T - 1;
                // Each later place where the next pattern character occurs is tried, nearest
                // first, and the first one that lets the rest match wins. This is what makes the
                // reference too slow for long texts.
                for (int t = T; t < End; ++t) {
                    if (t_.at(t) != p_.at(P))
                        continue;
                    const int e = Match(P, t, End);
                    if (e >= 0)
                        return e;
                }
                return -1;
            }
            if (P == m)
                return T - 1;
            if (T < End && t_.at(T) == p_.at(P)) {
                ++P;
                ++T;
                if (P == m)
                    return T - 1;
                continue;
            }
            // After a "?" the next pattern character can be a wildcard again, which the top of the
            // loop has to handle.
            if (p_.at(P) == u'*' || p_.at(P) == u'?')
                continue;
            // The hyphen is the one delimiter here and matches the option used by the random test.
            // It is passed over only where the wanted character does not fit, and never before the
            // first literal.
            if (T < End && t_.at(T) == u'-') {
                ++T;
                continue;
            }
            return -1;
        }
        // The text ran out while a part of the pattern was still waiting.
        return -1;
    }

    QString p_;
    QString t_;
    int first_ = 0;
    int ones_ = 0;
};

TEST(OstTextFindTest, BoundedMatcherAgreesWithTheRecursiveSteps)
{
    // A fixed seed gives the same inputs on every run, so a failing round can be repeated.
    QRandomGenerator random(20261215);
    // The tiny alphabets make matches and near matches frequent. The patterns have no hyphen, so
    // in the texts it acts purely as a delimiter.
    const QString patternChars = QStringLiteral("ab*?");
    const QString textChars = QStringLiteral("ab-");
    const TOstTextFindOptionRec option = Option(u'*', u'?', 0, QStringLiteral("-"));
    for (int round = 0; round < 3000; ++round) {
        QString pattern, text;
        const int patternLength = 1 + int(random.bounded(6));
        const int textLength = 1 + int(random.bounded(12));
        for (int i = 0; i < patternLength; ++i)
            pattern += patternChars.at(int(random.bounded(patternChars.size())));
        for (int i = 0; i < textLength; ++i)
            text += textChars.at(int(random.bounded(textChars.size())));
        // No fold is set, because the reference compares characters exactly.
        ASSERT_EQ(Find(pattern, text, 0, option), Reference(pattern, text).FindAll())
            << pattern.toStdString() << " in " << text.toStdString();
    }
}

// The matcher of plain patterns against the general one, on texts that mix case,
// width, delimiters, half-width kana with their sound marks and surrogate pairs.
TEST(OstTextFindTest, PlainMatcherAgreesWithTheGeneralOne)
{
    QRandomGenerator random(20261216);
    // The three special characters have to stay at the end: plain patterns are drawn from the
    // string without its last three characters.
    const QString patternChars = QStringLiteral("aAb-\uFF41\uFF76\uFF9E\u30AC*?\\");
    const QStringList textPieces = {QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b"),
                                    QStringLiteral("B"), QStringLiteral("-"), QStringLiteral(" "),
                                    QStringLiteral("\uFF41"), QStringLiteral("\uFF22"), QStringLiteral("\uFF76"),
                                    QStringLiteral("\uFF9E"), QStringLiteral("\u30AC"), QStringLiteral("\U00010400"),
                                    QStringLiteral("\U00010428"), QStringLiteral("*")};
    const TOstTextFindOptionRec options[] = {
        Wildcard(),
        Option(0, 0, 0, QStringLiteral("- ")),
        Option(0, 0, 0, QString()),
        Option(u'*', u'?', u'\\', QStringLiteral("-")),
    };
    const win::WORD flags[] = {0, kCaseFold, kWidthFold, kBothFolds};
    int plain = 0;
    for (int round = 0; round < 6000; ++round) {
        QString pattern, text;
        const int patternLength = 1 + int(random.bounded(5));
        // Zero is possible here, so empty texts are covered too. The surrogate pairs count as one
        // piece but add two units.
        const int textLength = int(random.bounded(14));
        // Mostly plain patterns, which are the ones the plain matcher takes.
        const bool wild = random.bounded(4) == 0;
        for (int i = 0; i < patternLength; ++i)
            pattern += patternChars.at(int(random.bounded(wild ? patternChars.size() : patternChars.size() - 3)));
        for (int i = 0; i < textLength; ++i)
            text += textPieces.at(int(random.bounded(textPieces.size())));
        const TOstTextFindOptionRec& option = options[random.bounded(4)];
        const win::WORD flag = flags[random.bounded(4)];
        const bool all = random.bounded(3) != 0;
        OstSetTextFindPlainMatcher(false);
        const Matches general = Find(pattern, text, flag, option, all);
        // The plain matcher is switched on again in every round, so the setting is on when the
        // test ends.
        OstSetTextFindPlainMatcher(true);
        const Matches fast = Find(pattern, text, flag, option, all);
        // Whether a character is special depends on the option of the round: "*" counts as plain
        // where AnyRun is 0.
        bool special = false;
        for (const QChar c : pattern)
            special = special || (option.AnyRun && c == option.AnyRun) || (option.AnyOne && c == option.AnyOne)
                      || (option.Escape && c == option.Escape);
        plain += special ? 0 : 1;
        ASSERT_EQ(fast, general) << pattern.toStdString() << " in " << text.toStdString() << " flags " << flag;
    }
    // About three quarters of the 6000 rounds draw plain patterns. The check makes sure that
    // enough rounds had a pattern the plain matcher takes, since otherwise the general one would
    // just be compared with itself.
    EXPECT_GT(plain, 3000);
}

TEST(OstTextFindTest, ManyAnyRunsOverALongTextStayBounded)
{
    const QString pattern = QStringLiteral("*a*a*a*a*a*b");
    const QString noB(2000, u'a');
    const QString lastB = QString(1999, u'a') + u'b';
    // Work grows with pattern length times text length; trying every later position of
    // each any-run would take some 10^14 steps here.
    const std::uint64_t bound = 4ull * std::uint64_t(pattern.size() + 1) * std::uint64_t(noB.size() + 1);

    // The step counter adds up over searches, so it is reset before each one. With 12 pattern
    // characters and 2000 text characters the bound is 4 * 13 * 2001 = 104052.
    OstResetTextFindSteps();
    EXPECT_TRUE(Find(pattern, noB, kBothFolds, Wildcard()).empty());
    EXPECT_LE(OstGetTextFindSteps(), bound);

    // Narrowing moves the start forward while the match is longer than the 12 characters of the
    // pattern, so it stops at 1989 to 2000 although a shorter piece would match as well.
    OstResetTextFindSteps();
    // Narrowed from the first "a" to the last twelve characters.
    EXPECT_EQ(Find(pattern, lastB, kBothFolds, Wildcard()), (Matches{{1989, 2000}}));
    EXPECT_LE(OstGetTextFindSteps(), bound);
}

TEST(OstTextFindTest, FlagAllCollectsPatternsInOneMap)
{
    const QString text = QStringLiteral("SM10 and sm10, SM-10");
    TOstTextFindMap map;
    QStringList strings;
    // The result is the position where the first match starts, not the number of matches: 1 here
    // although three are found, 6 for "and", and 0 when there is none.
    EXPECT_EQ(OstTextFindFlagAll(map, QStringLiteral("SM10"), text, kBothFolds, Wildcard(), &strings, 0), 1);
    ASSERT_NE(map.Data, nullptr);
    ASSERT_EQ(map.Size, text.size());
    // One byte more than Size is copied, because the map ends with a zero byte that has to survive
    // further searches as well.
    const QByteArray once(reinterpret_cast<const char*>(map.Data), map.Size + 1);
    EXPECT_EQ(strings, (QStringList{QStringLiteral("SM10"), QStringLiteral("sm10"), QStringLiteral("SM-10")}));

    // Searching the same pattern again must leave the map as it was and the list of strings
    // without repeats.
    EXPECT_EQ(OstTextFindFlagAll(map, QStringLiteral("SM10"), text, kBothFolds, Wildcard(), &strings, 0), 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(map.Data), map.Size + 1), once);
    EXPECT_EQ(strings.size(), 3);

    // The list of strings may be left out with a null pointer. The marks of this pattern are added
    // to those already in the map.
    EXPECT_EQ(OstTextFindFlagAll(map, QStringLiteral("and"), text, kBothFolds, Wildcard(), nullptr, 0), 6);
    QString flagged;
    for (int i = 0; i < map.Size; ++i)
        flagged += map.Data[i] ? u'1' : u'0';
    EXPECT_EQ(flagged, QStringLiteral("11110111011110011111"));
    EXPECT_EQ(map.Data[map.Size], 0);

    // A search without a match returns 0, and the map still has to be freed by the caller, which
    // also resets its pointer and size.
    EXPECT_EQ(OstTextFindFlagAll(map, QStringLiteral("xyz"), text, kBothFolds, Wildcard(), &strings, 0), 0);
    OstFreeTextFindMap(map);
    EXPECT_EQ(map.Data, nullptr);
    EXPECT_EQ(map.Size, 0);

    // An empty text gets no memory at all, so Data stays null and has to be checked before use.
    OstAllocTextFindMap(QString(), map);
    EXPECT_EQ(map.Data, nullptr);
}

} // namespace
