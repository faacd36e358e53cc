/*
 * Narrows title searches by trigrams, the three-character pieces that a value must hold for a LIKE
 * pattern to match it. KesWriteTitleTrigrams stores which rows hold each trigram.
 * TLxTitleTrigramFilter reads a statement's condition into a tree and decides from those rows to
 * skip the search, limit it to listed ids or leave it alone; what it cannot follow counts as a
 * possible match. TLxTitleTrigramLists keeps lists and decisions per file under one lock: Recall
 * gives what Decide takes as known, and Remember takes what Decide read. TLxTitleTrigramLibrary
 * asks it about many files at once by number.
 */
#include "LxDBFindTrigram.h"

#include "OstSQLite.h"
#include "OstStrUtl.h"

#include "WinFiles.h"
#include "WinFolderWatch.h"
#include "WinTime.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

namespace {

// Keys per INSERT statement: 1,200 keys are written as statements of 500, 500 and 200.
constexpr int kInsertBatch = 500;
// Beyond this many rows a list of them costs more than the condition on every row.
constexpr size_t kMostListedRows = 4000;
// The engine's step code of a query that has read all its rows.
constexpr std::int32_t kStepDone = 101;

// The characters of Text as LIKE compares them: ASCII letters folded, a lone surrogate as
// the replacement character it becomes in the database.
std::vector<char32_t> FoldedCharacters(QStringView Text)
{
    std::vector<char32_t> out;
    out.reserve(size_t(Text.size()));
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char16_t c = Text[i].unicode();
        // A surrogate pair becomes one code point, so a trigram is three characters even where it
        // takes up to six UTF-16 units.
        if (QChar::isHighSurrogate(c) && i + 1 < Text.size() && QChar::isLowSurrogate(Text[i + 1].unicode())) {
            out.push_back(QChar::surrogateToUcs4(c, Text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(c)) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(c >= u'A' && c <= u'Z' ? char32_t(c - u'A' + u'a') : char32_t(c));
        }
    }
    return out;
}

void AddFoldedTrigrams(const std::vector<char32_t>& Chars, QSet<QString>& Trigrams)
{
    // Written as i + 3 <= size because size - 3 would wrap for an unsigned size below three.
    // "abcd" gives "abc" and "bcd"; a text of two characters gives nothing.
    for (size_t i = 0; i + 3 <= Chars.size(); ++i)
        Trigrams.insert(QString::fromUcs4(Chars.data() + i, 3));
}

} // namespace

// Stored texts and search patterns are folded by the same FoldedCharacters. If one side folded
// differently, their trigrams would no longer meet and matching rows would be ruled out.
void KesAddTrigrams(QStringView Text, QSet<QString>& Trigrams)
{
    AddFoldedTrigrams(FoldedCharacters(Text), Trigrams);
}

// Collects all lists in memory, then writes them. After false the table may be missing or partly
// filled and must not be used, because Decide takes a trigram without an entry for one that is in
// no row.
bool KesWriteTitleTrigrams(TOstSQLite& Db)
{
    QHash<QString, QString> rows; // trigram: ids of the rows holding it, ascending
    if (!Db.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS TBL_TRIGRAM;"))
        || !Db.ExecSQL(QStringLiteral("CREATE TABLE TBL_TRIGRAM (TRG_KEY TEXT PRIMARY KEY, TRG_ROWS TEXT) WITHOUT ROWID;"))
        || !Db.BeginQuery(QStringLiteral("SELECT TTL_ID, TTL_HEAD, TTL_TEXT, TTL_OMDOCS FROM TBL_TITLE ORDER BY TTL_ID;")))
        return false;
    std::int32_t step = 0;
    QString text;
    QSet<QString> own;
    while ((step = Db.NextQuery()) == OST_SQLITE_ROW) {
        // A row's trigrams go through a set, so its id enters each list once. Together with the
        // ORDER BY this makes the lists strictly ascending while TTL_ID is unique, as ReadRowIds
        // demands: rows 12 and 30 holding "abc" give "12,30".
        own.clear();
        // The three columns share one set, so a list tells that a row holds the trigram somewhere,
        // not in which column. The LIKE condition still has to be run on the listed rows.
        for (int column = 1; column < 4; ++column) {
            Db.GetColTextDef(column, QString(), text);
            KesAddTrigrams(text, own);
        }
        const QString id = QString::number(Db.GetColIntDef(0, 0));
        for (const QString& t : own) {
            QString& list = rows[t];
            if (!list.isEmpty())
                list += u',';
            list += id;
        }
    }
    Db.EndQuery();
    // Any other end is a read that broke off. Lists written from it would lack rows and so rule
    // out real matches.
    if (step != kStepDone)
        return false;
    // The hash has no fixed order; sorting gives the same statements for the same titles and feeds
    // the primary-key tree nearly in its own order.
    QStringList keys(rows.keyBegin(), rows.keyEnd());
    std::sort(keys.begin(), keys.end());
    for (qsizetype from = 0; from < keys.size(); from += kInsertBatch) {
        QString sql = QStringLiteral("INSERT INTO TBL_TRIGRAM VALUES");
        const qsizetype to = std::min<qsizetype>(keys.size(), from + kInsertBatch);
        for (qsizetype i = from; i < to; ++i)
            sql += (i > from ? QStringLiteral(",(") : QStringLiteral("(")) + OstQuoteText(keys[i]) + QLatin1Char(',')
                   + OstQuoteText(rows.value(keys[i])) + QLatin1Char(')');
        sql += QLatin1Char(';');
        if (!Db.ExecSQL(sql))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Reading a title statement's condition

struct TLxTitleTrigramFilter::Node {
    // Unknown stands for a part the reader could not interpret. It counts as a possible match in
    // all three evaluations below, so it cannot rule anything out by itself.
    enum Kind { Unknown, Like, And, Or } kind = Unknown;
    QStringList trigrams; // Like: all needed
    std::vector<std::unique_ptr<Node>> children;

    bool MayMatch(const std::function<bool(const QString&)>& Present) const
    {
        switch (kind) {
        case Like:
            // A pattern too short for a trigram, such as '%ab%', has an empty list here, for which
            // all_of gives true: the part may match.
            return std::all_of(trigrams.begin(), trigrams.end(), [&](const QString& t) { return Present(t); });
        case And:
            return std::all_of(children.begin(), children.end(), [&](const auto& c) { return c->MayMatch(Present); });
        case Or:
            return std::any_of(children.begin(), children.end(), [&](const auto& c) { return c->MayMatch(Present); });
        case Unknown:
            break;
        }
        return true;
    }

    // Out's bit n: file n may meet this part, unless Lacking tells it lacks a trigram.
    void MayBits(const std::function<const std::vector<std::uint64_t>*(const QString&)>& Lacking, size_t Words,
                 std::vector<std::uint64_t>& Out) const
    {
        switch (kind) {
        case Like:
            // Starts with every file and clears those known to lack a needed trigram. A null set
            // clears nothing, and files beyond the end of a shorter set stay in.
            Out.assign(Words, ~std::uint64_t(0));
            for (const QString& t : trigrams) {
                // Used at once: the next look may move what it points to.
                if (const std::vector<std::uint64_t>* lacking = Lacking(t))
                    for (size_t w = 0; w < Words && w < lacking->size(); ++w)
                        Out[w] &= ~(*lacking)[w];
            }
            return;
        case And:
        case Or: {
            // The start value is neutral for the join: all ones for And, zero for Or. Parts 0110
            // and 0011 then give 0010 under And and 0111 under Or.
            Out.assign(Words, kind == And ? ~std::uint64_t(0) : 0);
            std::vector<std::uint64_t> part;
            for (const auto& c : children) {
                c->MayBits(Lacking, Words, part);
                for (size_t w = 0; w < Words; ++w)
                    Out[w] = kind == And ? (Out[w] & part[w]) : (Out[w] | part[w]);
            }
            return;
        }
        case Unknown:
            break;
        }
        Out.assign(Words, ~std::uint64_t(0));
    }

    // The rows that may meet this part; none when any row may. A trigram that Lists
    // lacks is in no row; one listed without its rows (null) may be in any.
    std::optional<std::vector<std::int32_t>> Rows(const TLxTitleTrigramRows& Lists) const
    {
        // Unset means that any row may match; set but empty means that no row can. The two must
        // not be mixed up, as Decide searches normally on the first and skips the search on the
        // second.
        std::optional<std::vector<std::int32_t>> out;
        // The first list is taken whole and later ones narrow it: {12,30,31} with {30,31,40}
        // leaves {30,31}. set_intersection needs both sides ascending, which ReadRowIds checks
        // when the lists are read.
        auto intersect = [&out](const std::vector<std::int32_t>& ids) {
            if (!out) {
                out = ids;
                return;
            }
            std::vector<std::int32_t> both;
            std::set_intersection(out->begin(), out->end(), ids.begin(), ids.end(), std::back_inserter(both));
            out = std::move(both);
        };
        static const std::vector<std::int32_t> none;
        switch (kind) {
        case Like:
            for (const QString& t : trigrams) {
                const auto it = Lists.constFind(t);
                if (it == Lists.cend())
                    intersect(none);
                else if (*it)
                    intersect(**it);
            }
            break;
        case And:
            for (const auto& c : children) {
                // A child without an answer is passed over, because the other children of an And
                // still limit the rows.
                if (auto ids = c->Rows(Lists))
                    intersect(*ids);
            }
            break;
        case Or: {
            std::vector<std::int32_t> any;
            for (const auto& c : children) {
                auto ids = c->Rows(Lists);
                // One alternative that any row may meet makes the whole Or unlimited, whatever the
                // other alternatives list.
                if (!ids)
                    return std::nullopt;
                std::vector<std::int32_t> merged;
                // The union stays ascending and free of repeats, so a surrounding And can
                // intersect it.
                std::set_union(any.begin(), any.end(), ids->begin(), ids->end(), std::back_inserter(merged));
                any = std::move(merged);
            }
            out = std::move(any);
            break;
        }
        case Unknown:
            break;
        }
        return out;
    }
};

namespace {

using TNode = TLxTitleTrigramFilter::Node;

// The trigrams a value must hold to match a LIKE pattern with the escape character '$':
// those of each run of literal characters between the wildcards.
QStringList PatternTrigrams(const QString& Pattern)
{
    QSet<QString> found;
    QString run;
    // A run ends at each wildcard, since the texts on its two sides need not be adjacent in the
    // value. '%abcd_ef%' gives "abc" and "bcd"; "ef" is too short to give any.
    auto flush = [&] {
        AddFoldedTrigrams(FoldedCharacters(run), found);
        run.clear();
    };
    for (qsizetype i = 0; i < Pattern.size(); ++i) {
        const QChar c = Pattern[i];
        // The character after '$' is literal, even a wildcard: "100$%" gives "100" and "00%". A
        // '$' at the very end has nothing to escape and just ends the run.
        if (c == u'$' && i + 1 < Pattern.size()) {
            run += Pattern[++i];
        } else if (c == u'%' || c == u'_' || c == u'$') {
            flush();
        } else {
            run += c;
        }
    }
    flush();
    QStringList out(found.begin(), found.end());
    std::sort(out.begin(), out.end());
    return out;
}

// Recursive descent over the condition text: Primary reads one parenthesised part, And joins such
// parts, and Or joins the And chains. A null result means the text could not be followed; the
// enclosing Primary then tries to take its whole bracket as Unknown. The reader keeps a reference
// to the text, which must outlive it.
class TConditionReader {
public:
    explicit TConditionReader(const QString& Text, qsizetype From) : s(Text), p(From) {}

    std::unique_ptr<TNode> Primary()
    {
        SkipBlanks();
        if (!At(u'('))
            return nullptr;
        // The opening bracket's position is kept because each of the three attempts starts from
        // it: a LIKE, a nested condition, then skipping. "(A=1)" fails the first two and becomes
        // an Unknown node.
        const qsizetype open = p++;
        if (auto like = Like())
            return like;
        p = open + 1;
        if (auto inner = Or()) {
            // The bracket must close right after the nested condition. In "((A) = (B))" the
            // reading stops at the equals sign, so the whole bracket is taken as Unknown instead
            // of just its first operand.
            SkipBlanks();
            if (At(u')')) {
                ++p;
                return inner;
            }
        }
        // Something else in parentheses: it may be true.
        p = open;
        // Fails when the brackets do not balance or a quoted text does not end.
        if (!SkipParentheses())
            return nullptr;
        return std::make_unique<TNode>();
    }

    // After a successful Primary this is the place just behind the condition's closing bracket,
    // where the constructor checks the rest of the statement.
    qsizetype Position() const { return p; }

private:
    // Or is built from And chains, so AND binds tighter as in SQL: "(a) OR (b) AND (c)" becomes
    // Or(a, And(b, c)).
    std::unique_ptr<TNode> Or() { return Chain(u"OR", TNode::Or, [this] { return And(); }); }
    std::unique_ptr<TNode> And() { return Chain(u"AND", TNode::And, [this] { return Primary(); }); }

    template <class Next>
    std::unique_ptr<TNode> Chain(QStringView Word, TNode::Kind Kind, Next next)
    {
        // A single part is returned without a joining node, so And and Or nodes have at least two
        // children. If a later part cannot be read the whole chain fails; dropping an operand of
        // an Or would rule out rows that meet it.
        auto first = next();
        if (!first)
            return nullptr;
        if (!Keyword(Word))
            return first;
        auto joined = std::make_unique<TNode>();
        joined->kind = Kind;
        joined->children.push_back(std::move(first));
        do {
            auto more = next();
            if (!more)
                return nullptr;
            joined->children.push_back(std::move(more));
        } while (Keyword(Word));
        return joined;
    }

    // "COLUMN LIKE 'pattern' ESCAPE '$')", just after the opening parenthesis.
    std::unique_ptr<TNode> Like()
    {
        SkipBlanks();
        const QString column = Identifier();
        QString pattern;
        QString escape;
        if (column.isEmpty() || !Keyword(u"LIKE") || !Literal(pattern) || !Keyword(u"ESCAPE") || !Literal(escape))
            return nullptr;
        SkipBlanks();
        if (!At(u')'))
            return nullptr;
        ++p;
        auto node = std::make_unique<TNode>();
        // TBL_TRIGRAM is built from these three columns and PatternTrigrams knows '$' as the
        // escape character. A LIKE on another column or with another escape is read to its end but
        // stays Unknown.
        if (escape == QStringLiteral("$")
            && (column == QStringLiteral("TTL_HEAD") || column == QStringLiteral("TTL_TEXT")
                || column == QStringLiteral("TTL_OMDOCS"))) {
            node->kind = TNode::Like;
            node->trigrams = PatternTrigrams(pattern);
        }
        return node;
    }

    bool At(char16_t C) const { return p < s.size() && s[p] == QChar(C); }

    static bool IsWordCharacter(QChar C) { return C.isLetterOrNumber() || C == u'_'; }

    void SkipBlanks()
    {
        while (p < s.size() && s[p].isSpace())
            ++p;
    }

    QString Identifier()
    {
        const qsizetype from = p;
        while (p < s.size() && IsWordCharacter(s[p]))
            ++p;
        return s.mid(from, p - from);
    }

    // Matches whole words in either letter case, so "OR" is not found in "ORDER". On a mismatch
    // the position goes back to before the blanks, and the caller can try something else.
    bool Keyword(QStringView Word)
    {
        const qsizetype save = p;
        SkipBlanks();
        if (QStringView(s).mid(p).startsWith(Word, Qt::CaseInsensitive)
            && (p + Word.size() >= s.size() || !IsWordCharacter(s[p + Word.size()]))) {
            p += Word.size();
            return true;
        }
        p = save;
        return false;
    }

    // Reads a quoted SQL text, in which a doubled quote stands for one: 'it''s' gives it's. On
    // failure the position may have moved; Primary puts it back before its next attempt.
    bool Literal(QString& Out)
    {
        SkipBlanks();
        if (!At(u'\''))
            return false;
        ++p;
        Out.clear();
        while (p < s.size()) {
            if (s[p] == u'\'') {
                if (p + 1 < s.size() && s[p + 1] == u'\'') {
                    Out += u'\'';
                    p += 2;
                    continue;
                }
                ++p;
                return true;
            }
            Out += s[p++];
        }
        return false;
    }

    // Starts on an opening bracket and stops behind the one that closes it. Quoted texts are
    // passed whole, so that a bracket inside a pattern is not counted.
    bool SkipParentheses()
    {
        int depth = 0;
        QString ignored;
        while (p < s.size()) {
            if (At(u'\'')) {
                if (!Literal(ignored))
                    return false;
                continue;
            }
            if (At(u'('))
                ++depth;
            else if (At(u')') && --depth == 0) {
                ++p;
                return true;
            }
            ++p;
        }
        return false;
    }

    const QString& s;
    qsizetype p;
};

// Gathers the trigrams of the whole tree, so that Decide can ask for all of them in one query.
void CollectTrigrams(const TNode& Node, QSet<QString>& Out)
{
    for (const QString& t : Node.trigrams)
        Out.insert(t);
    for (const auto& c : Node.children)
        CollectTrigrams(*c, Out);
}

} // namespace

TLxTitleTrigramFilter::TLxTitleTrigramFilter(const QString& Sql) : FSql(Sql)
{
    // The serials start at 1, so the 0 in a new TFile's DecidedFor matches no filter. Each filter
    // has its own serial, even one made again for the same statement.
    static std::atomic<std::uint64_t> serials{0};
    FSerial = ++serials;
    static const QString head = QStringLiteral("SELECT DISTINCT TTL_ID,");
    static const QString from = QStringLiteral(" FROM TBL_TITLE WHERE");
    const qsizetype where = Sql.indexOf(from);
    // Accepts one form of statement; a second title FROM clause or a null character ends the
    // attempt. FRoot is set on the last line, so every earlier return leaves a filter that
    // IsUsable refuses.
    if (!Sql.startsWith(head) || where < 0 || Sql.contains(QChar(0)) || Sql.indexOf(from, where + 1) >= 0)
        return;
    TConditionReader reader(Sql, where + from.size());
    auto root = reader.Primary();
    if (!root)
        return;
    FConditionFrom = where + from.size();
    FConditionTo = reader.Position();
    // What follows the condition only orders and limits the rows.
    static const QRegularExpression tail(QStringLiteral("^\\s*(ORDER BY TTL_ID ASC)?( LIMIT \\d+)?;?\\s*$"));
    // More text, such as an OR behind the bracket, would let rows match that the condition read
    // does not cover: "(a) OR (b)" must not be filtered by a alone.
    if (!tail.match(QStringView(Sql).mid(reader.Position())).hasMatch())
        return;
    QSet<QString> all;
    CollectTrigrams(*root, all);
    FTrigrams = QStringList(all.begin(), all.end());
    std::sort(FTrigrams.begin(), FTrigrams.end());
    FRoot = std::move(root);
}

TLxTitleTrigramFilter::~TLxTitleTrigramFilter() = default;

bool TLxTitleTrigramFilter::IsUsable() const
{
    // A tree without trigrams consists of short patterns and Unknown parts and lets every row
    // through, so evaluating it would gain nothing.
    return FRoot && !FTrigrams.isEmpty();
}

// The set must hold trigrams folded as KesAddTrigrams makes them.
bool TLxTitleTrigramFilter::CannotMatch(const QSet<QString>& Present) const
{
    return CannotMatch([&Present](const QString& Trigram) { return Present.contains(Trigram); });
}

// Present may say yes too often but not no by mistake: a wrong yes costs a needless search, a
// wrong no loses hits. An unusable filter gives false.
bool TLxTitleTrigramFilter::CannotMatch(const std::function<bool(const QString&)>& Present) const
{
    return IsUsable() && !FRoot->MayMatch(Present);
}

// An unusable filter sets every bit, so that no file is ruled out.
void TLxTitleTrigramFilter::MayMatchFiles(const std::function<const TFileBits*(const QString& Trigram)>& Lacking,
                                          size_t Words, TFileBits& Out) const
{
    if (!IsUsable()) {
        Out.assign(Words, ~std::uint64_t(0));
        return;
    }
    FRoot->MayBits(Lacking, Words, Out);
}

namespace {

// "12,30,31": ascending row ids; false when the text is not such a list.
bool ReadRowIds(QStringView Text, std::vector<std::int32_t>& Ids)
{
    Ids.clear();
    // -1 means that no digit has been read since the last comma, which tells a missing number from
    // the number 0.
    std::int64_t value = -1;
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9') {
            // The 64-bit value is checked after every digit, so it is refused long before it could
            // overflow: 2147483648 already fails.
            value = (value < 0 ? 0 : value) * 10 + (u - u'0');
            if (value > std::numeric_limits<std::int32_t>::max())
                return false;
        } else if (u == u',' && value >= 0) {
            // A repeated or falling id, as in "12,12" or "30,12", makes the text unusable, because
            // the set operations in Rows need ascending lists.
            if (!Ids.empty() && Ids.back() >= value)
                return false;
            Ids.push_back(std::int32_t(value));
            value = -1;
        } else if (u != u',') {
            return false;
        }
    }
    // The last number has no comma behind it and is stored here. An empty text ends with an empty
    // list and true.
    if (value >= 0) {
        if (!Ids.empty() && Ids.back() >= value)
            return false;
        Ids.push_back(std::int32_t(value));
    }
    return true;
}

} // namespace

// Decides with nothing known beforehand, so all the filter's trigrams are looked up in the
// database.
TLxTitleTrigramFilter::TVerdict TLxTitleTrigramFilter::Restrict(TOstSQLite& Db, QString& Sql,
                                                                TLxTitleTrigramRows* Read) const
{
    return Decide(TLxTitleTrigramRows(), &Db, Sql, Read);
}

// When this holds, Decide needs no database and may be given a null Db. A trigram kept with a null
// list counts as known too.
bool TLxTitleTrigramFilter::KnowsAll(const TLxTitleTrigramRows& Known) const
{
    return std::all_of(FTrigrams.begin(), FTrigrams.end(), [&](const QString& t) { return Known.contains(t); });
}

// None means that no row can match, and Rows that Sql now holds the narrowed statement. Search
// leaves Sql untouched, and the caller runs its own statement; an unusable filter, a missing table
// and a failed read all end there. Read receives the lists newly read from the table, not those
// that were already in Known.
TLxTitleTrigramFilter::TVerdict TLxTitleTrigramFilter::Decide(const TLxTitleTrigramRows& Known, TOstSQLite* Db,
                                                              QString& Sql, TLxTitleTrigramRows* Read) const
{
    if (Read)
        Read->clear();
    if (!IsUsable())
        return TVerdict::Search;
    TLxTitleTrigramRows lists = Known;
    QStringList quoted;
    for (const QString& t : FTrigrams)
        if (!Known.contains(t))
            quoted.append(OstQuoteText(t));
    if (!quoted.isEmpty()) {
        if (!Db)
            return TVerdict::Search;
        bool listed = false;
        // The table is looked for first, so that a database without it is searched in the ordinary
        // way without preparing a statement that must fail.
        if (!Db->BeginQuery(
                QStringLiteral("SELECT name FROM sqlite_master WHERE (type='table') AND (name='TBL_TRIGRAM');")))
            return TVerdict::Search;
        listed = Db->NextQuery() == OST_SQLITE_ROW;
        Db->EndQuery();
        if (!listed)
            return TVerdict::Search;
        if (!Db->BeginQuery(QStringLiteral("SELECT TRG_KEY, TRG_ROWS FROM TBL_TRIGRAM WHERE TRG_KEY IN (")
                            + quoted.join(u',') + QStringLiteral(");")))
            return TVerdict::Search;
        TLxTitleTrigramRows read;
        std::int32_t step = 0;
        QString key;
        QString ids;
        bool readable = true;
        std::vector<std::int32_t> list;
        while ((step = Db->NextQuery()) == OST_SQLITE_ROW) {
            Db->GetColTextDef(0, QString(), key);
            Db->GetColTextDef(1, QString(), ids);
            // One bad or repeated entry spoils the whole answer: if it were just left out, the
            // trigram would count below as being in no row. ReadRowIds clears the list at its
            // start, so the vector can be used again after the move.
            readable = readable && ReadRowIds(ids, list) && !read.contains(key);
            if (readable)
                read.insert(key, std::make_shared<const std::vector<std::int32_t>>(std::move(list)));
        }
        Db->EndQuery();
        if (step != kStepDone || !readable)
            return TVerdict::Search;
        // The trigrams asked for that the list lacks are in no row.
        for (const QString& t : FTrigrams)
            if (!Known.contains(t) && !read.contains(t))
                read.insert(t, std::make_shared<const std::vector<std::int32_t>>());
        // What was known and what was read are joined, so that Rows finds an entry for each
        // trigram of the filter.
        for (auto it = read.cbegin(); it != read.cend(); ++it)
            lists.insert(it.key(), it.value());
        if (Read)
            *Read = std::move(read);
    }
    const std::optional<std::vector<std::int32_t>> rows = FRoot->Rows(lists);
    if (!rows || rows->size() > kMostListedRows)
        return TVerdict::Search;
    if (rows->empty())
        return TVerdict::None;
    QString in;
    for (const std::int32_t id : *rows)
        in += (in.isEmpty() ? QString() : QStringLiteral(",")) + QString::number(id);
    // Rows 12 and 30 turn "WHERE(c) LIMIT 5" into "WHERE((TTL_ID IN (12,30))AND(c)) LIMIT 5". The
    // condition itself stays because trigrams are necessary but not sufficient: "abc bcd" holds
    // both trigrams of "abcd" without containing it. The outer brackets keep the two parts
    // together.
    Sql = FSql.left(FConditionFrom) + QStringLiteral("((TTL_ID IN (") + in + QStringLiteral("))AND")
          + FSql.mid(FConditionFrom, FConditionTo - FConditionFrom) + QLatin1Char(')') + FSql.mid(FConditionTo);
    return TVerdict::Rows;
}

// Returns the same filter for a repeated statement while it is among the thread's last four. This
// matters beyond the parsing saved: kept decisions are recognised by the filter's serial, which a
// new filter would not share. A caller's shared pointer stays valid after the filter has been
// replaced here.
std::shared_ptr<const TLxTitleTrigramFilter> KesTitleTrigramFilter(const QString& Sql)
{
    // The last few, so that searches taking turns keep theirs.
    constexpr size_t kKept = 4;
    thread_local std::shared_ptr<const TLxTitleTrigramFilter> kept[kKept];
    thread_local size_t next = 0;
    for (const auto& filter : kept)
        if (filter && filter->GetStatement() == Sql)
            return filter;
    std::shared_ptr<const TLxTitleTrigramFilter>& made = kept[next];
    next = (next + 1) % kKept;
    made = std::make_shared<const TLxTitleTrigramFilter>(Sql);
    return made;
}

// ---------------------------------------------------------------------------------------
// Trigram lists kept between searches

namespace {

// Beyond these, what is kept is dropped and learnt again: a bound on the memory a long
// session with many manuals and many different searches takes.
constexpr qsizetype kMostKeptFiles = 20000;
// 8,388,608 ids of four bytes each, about 32 MB.
constexpr size_t kMostKeptIds = size_t(8) << 20; // row ids of all files
constexpr size_t kMostIdsOfList = 16384;        // longer lists are kept as "in any row"
// A file time counts in steps of 100 nanoseconds.
constexpr std::uint64_t kTicksPerMs = 10000;     // of a file time

// Stamps of watched folders compare by folder and generation, others by size and times. A stamp of
// one kind does not equal one of the other, because their Folder values differ.
bool SameFile(const TLxTitleTrigramLists::TStamp& A, const TLxTitleTrigramLists::TStamp& B)
{
    if (A.Folder >= 0 || B.Folder >= 0)
        return A.Folder == B.Folder && A.Generation == B.Generation;
    return A.Size == B.Size && A.Created == B.Created && A.Written == B.Written;
}

// A file's bit in the library step's sets, by its number.
using TFileBits = TLxTitleTrigramFilter::TFileBits;
// 64 files share a word: file 70 is bit 6 of word 1.
size_t WordOf(int Number) { return size_t(Number) >> 6; }
std::uint64_t BitOf(int Number) { return std::uint64_t(1) << (Number & 63); }
// A number outside the set, including -1, reads as not set.
bool HasBit(const TFileBits& Bits, int Number)
{
    return Number >= 0 && WordOf(Number) < Bits.size() && (Bits[WordOf(Number)] & BitOf(Number)) != 0;
}
// Within the set's words only.
void PutBit(TFileBits& Bits, int Number, bool On)
{
    if (Number < 0 || WordOf(Number) >= Bits.size())
        return;
    if (On)
        Bits[WordOf(Number)] |= BitOf(Number);
    else
        Bits[WordOf(Number)] &= ~BitOf(Number);
}

} // namespace

// What is kept for one file as long as its Stamp holds. Remember adds the lists of each search, so
// they grow with the trigrams asked for, while just the latest decision is stored.
struct TLxTitleTrigramLists::TFile {
    TStamp Stamp;
    TLxTitleTrigramRows Lists; // as Decide reads them
    // The sum of the sizes of the non-null lists. FIds holds the total over all files, so both
    // must change together.
    size_t Ids = 0;
    // The last filter decided on the file, and what Decide gave.
    std::uint64_t DecidedFor = 0;
    TLxTitleTrigramFilter::TVerdict Verdict = TLxTitleTrigramFilter::TVerdict::Search;
    QString Sql;
    int Number = -1;
};

TLxTitleTrigramLists& TLxTitleTrigramLists::Shared()
{
    static TLxTitleTrigramLists lists;
    return lists;
}

TLxTitleTrigramLists::TLxTitleTrigramLists() : FWatch(std::make_unique<win::FolderWatch>()) {}

TLxTitleTrigramLists::~TLxTitleTrigramLists() = default;

// Stamps made with and without watching do not compare, so everything kept is dropped on a switch.
// File numbers stay, as libraries hold on to them.
void TLxTitleTrigramLists::SetWatchFolders(bool Watch)
{
    std::lock_guard<std::mutex> guard(FLock);
    FWatchFolders = Watch;
    FFiles.clear();
    FIds = 0;
    ForgetFreshLocked();
    FLacking.clear();
}

// The caller holds FLock. Calls with the same non-zero Search take in folder changes once, at the
// first call; with 0 every call takes them in.
void TLxTitleTrigramLists::RefreshLocked(std::uint64_t Search)
{
    if (Search != 0 && Search == FRefreshedFor)
        return;
    FRefreshedFor = Search;
    std::vector<int> changed;
    bool all = false;
    FWatch->TakeChanges(changed, all);
    // Here the changes are not tied to single folders, so all folders and files are forgotten. The
    // sets in FLacking may stay: a file that is not fresh is not ruled out by them, and Remember
    // clears its bits when it enters the file anew.
    if (all) {
        FFolders.clear();
        FFolderPaths.clear();
        FGenerationOf.clear();
        FFiles.clear();
        FIds = 0;
        ForgetFreshLocked();
        return;
    }
    // Watched again at the next use, with a new generation: what was kept there is stale.
    for (const int id : changed) {
        const auto path = FFolderPaths.find(id);
        if (path == FFolderPaths.end())
            continue;
        FFolders.remove(*path);
        FFolderPaths.erase(path);
        if (size_t(id) < FGenerationOf.size())
            FGenerationOf[size_t(id)] = 0;
        // Files of the folder can no longer be ruled out by MayMatch. Their entries stay until
        // Lookup or Remember finds that the stamp differs.
        for (size_t n = 0; n < FFolderOf.size(); ++n)
            if (FFolderOf[n] == id)
                SetFreshLocked(int(n), false);
    }
}

TLxTitleTrigramLists::TStamp TLxTitleTrigramLists::Stamp(const QString& File, std::uint64_t Search)
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (FWatchFolders) {
            RefreshLocked(Search);
            const qsizetype slash = File.lastIndexOf(u'/');
            const QString folder = slash > 0 ? File.left(slash) : QString();
            auto it = FFolders.find(folder);
            // A folder that could not be watched is entered too, with its negative id, so that
            // watching is not tried again for each of its files. Those files get a stamp from
            // their size and times.
            if (it == FFolders.end() && !folder.isEmpty()) {
                TFolder watched;
                watched.Id = FWatch->Watch(folder);
                watched.Generation = ++FGenerations;
                it = FFolders.insert(folder, watched);
                if (watched.Id >= 0) {
                    FFolderPaths.insert(watched.Id, folder);
                    if (FGenerationOf.size() <= size_t(watched.Id))
                        FGenerationOf.resize(size_t(watched.Id) + 1, 0);
                    FGenerationOf[size_t(watched.Id)] = watched.Generation;
                }
            }
            if (it != FFolders.end() && it->Id >= 0) {
                TStamp stamp;
                stamp.Folder = it->Id;
                stamp.Generation = it->Generation;
                // Set without asking for the file itself; for a watched folder its generation
                // stands in for the file's size and times.
                stamp.Exists = true;
                stamp.Settled = true;
                return stamp;
            }
        }
    }
    // Reached for files outside watched folders. The lock is already released, so other threads do
    // not wait for the file system.
    return StampOf(File, FSettleMs);
}

void TLxTitleTrigramLists::SetSettleMs(std::int64_t Ms)
{
    FSettleMs = std::max<std::int64_t>(0, Ms);
}

// A missing file, a folder or an empty name gives a stamp with Exists unset, which Lookup and
// Remember pass over.
TLxTitleTrigramLists::TStamp TLxTitleTrigramLists::StampOf(const QString& File, std::int64_t SettleMs)
{
    TStamp stamp;
    win::WIN32_FILE_ATTRIBUTE_DATA data;
    if (File.isEmpty() || !win::GetFileAttributesExOrMissing(File, &data)
        || (data.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY) != 0)
        return stamp;
    stamp.Exists = true;
    stamp.Size = data.nFileSize;
    stamp.Created = win::FileTimeToUInt64(data.ftCreationTime);
    stamp.Written = win::FileTimeToUInt64(data.ftLastWriteTime);
    win::FILETIME now;
    win::GetSystemTimeAsFileTime(now);
    // With SettleMs 2000 a file must have been written at least 20,000,000 ticks ago. The
    // comparison with Written below comes before the subtraction, which would wrap for a time in
    // the future.
    const std::uint64_t settled = std::uint64_t(SettleMs) * kTicksPerMs;
    const std::uint64_t at = win::FileTimeToUInt64(now);
    // A time ahead of the clock is no settled time either.
    stamp.Settled = at >= stamp.Written && at - stamp.Written >= settled && at >= stamp.Created;
    return stamp;
}

void TLxTitleTrigramLists::Lookup(const QString& File, const TStamp& Stamp, const TLxTitleTrigramFilter& Filter,
                                  TRecall& Out)
{
    Out = TRecall();
    if (!Stamp.Exists || !Stamp.Settled || !Filter.IsUsable())
        return;
    std::lock_guard<std::mutex> guard(FLock);
    const auto it = FFiles.find(File);
    if (it == FFiles.end())
        return;
    const TFile& file = *it->second;
    // The file has changed since its lists were kept, so the entry is dropped and Out stays empty;
    // the caller then has to read again.
    if (!SameFile(file.Stamp, Stamp)) {
        // Done before the erase, which may destroy the entry that file refers to.
        FIds -= file.Ids;
        SetFreshLocked(file.Number, false);
        FFiles.erase(it);
        return;
    }
    FillLocked(file, Filter, Out);
}

void TLxTitleTrigramLists::FillLocked(const TFile& File, const TLxTitleTrigramFilter& Filter, TRecall& Out) const
{
    // The very same filter was decided last, so the verdict is handed out and the lists are not
    // needed.
    if (File.DecidedFor == Filter.Serial()) {
        Out.Decided = true;
        Out.Verdict = File.Verdict;
        Out.Sql = File.Sql;
        return;
    }
    // Otherwise the lists this filter can use are handed out. They may cover just some of its
    // trigrams; Decide reads the others from the database.
    for (const QString& t : Filter.GetTrigrams()) {
        const auto list = File.Lists.constFind(t);
        if (list != File.Lists.cend())
            Out.Known.insert(t, *list);
    }
}

void TLxTitleTrigramLists::Recall(const QString& File, std::uint64_t Search, const TLxTitleTrigramFilter& Filter,
                                  TStamp& Stamp, TRecall& Out)
{
    Out = TRecall();
    // The empty stamp makes a later Remember with it do nothing.
    if (!Filter.IsUsable()) {
        Stamp = TStamp();
        return;
    }
    {
        // A file of a folder watched and unchanged since: one look-up, nothing asked of
        // the file system.
        std::lock_guard<std::mutex> guard(FLock);
        if (FWatchFolders) {
            RefreshLocked(Search);
            const auto it = FFiles.find(File);
            if (it != FFiles.end()) {
                const TStamp& kept = it->second->Stamp;
                // The bounds test comes first because the vector may have been cleared since the
                // stamp was made.
                if (kept.Folder >= 0 && size_t(kept.Folder) < FGenerationOf.size()
                    && FGenerationOf[size_t(kept.Folder)] == kept.Generation) {
                    Stamp = kept;
                    FillLocked(*it->second, Filter, Out);
                    return;
                }
            }
        }
    }
    // The lock had to be released before this point, since Stamp and Lookup take it themselves and
    // a std::mutex cannot be locked twice by one thread.
    Stamp = this->Stamp(File, Search);
    Lookup(File, Stamp, Filter, Out);
}

// Stamp must be the one taken before the reading. If it were taken afterwards, a change made in
// between would pass for the state that was read.
void TLxTitleTrigramLists::Remember(const QString& File, const TStamp& Stamp, const TLxTitleTrigramFilter& Filter,
                                    const TLxTitleTrigramRows& Read, TLxTitleTrigramFilter::TVerdict Verdict,
                                    const QString& Sql)
{
    if (!Stamp.Exists || !Stamp.Settled || !Filter.IsUsable())
        return;
    size_t ids = 0;
    TLxTitleTrigramRows kept;
    for (auto it = Read.cbegin(); it != Read.cend(); ++it) {
        if (it.value() && it.value()->size() > kMostIdsOfList) {
            // A null list no longer narrows a search, but the trigram counts as known and is not
            // read again.
            kept.insert(it.key(), nullptr);
            continue;
        }
        kept.insert(it.key(), it.value());
        ids += it.value() ? it.value()->size() : 0;
    }
    std::lock_guard<std::mutex> guard(FLock);
    std::shared_ptr<TFile>& file = FFiles[File];
    // A new or changed file starts with an empty entry; its old ids leave the total first. The
    // number stays with the path.
    if (!file || !SameFile(file->Stamp, Stamp)) {
        if (file)
            FIds -= file->Ids;
        file = std::make_shared<TFile>();
        file->Stamp = Stamp;
        file->Number = NumberLocked(File);
        // What the library step knew of the file before is of another file now.
        ForgetColumnLocked(file->Number);
    }
    const int number = file->Number;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        const auto old = file->Lists.constFind(it.key());
        // The ids of a list about to be replaced are taken off, since the new ones are added in
        // full below.
        if (old != file->Lists.cend() && *old) {
            file->Ids -= (*old)->size();
            FIds -= (*old)->size();
        }
        file->Lists.insert(it.key(), it.value());
        const auto lacking = FLacking.find(it.key());
        // Sets already made by LackingLocked are kept in step here; a trigram without a set gets
        // one when it is first asked for.
        if (lacking != FLacking.end()) {
            if (lacking->size() <= WordOf(number))
                lacking->resize(WordOf(number) + 1, 0);
            // Set when the list is known to be empty, which means the file lacks the trigram. A
            // null or filled list clears the bit.
            PutBit(*lacking, number, it.value() && it.value()->empty());
        }
    }
    file->Ids += ids;
    FIds += ids;
    file->DecidedFor = Filter.Serial();
    file->Verdict = Verdict;
    // The statement is kept for Rows alone, as the other verdicts do not change it.
    file->Sql = Verdict == TLxTitleTrigramFilter::TVerdict::Rows ? Sql : QString();
    // Kept under the folder's present generation: the step may rule the file out until
    // the folder changes. A stamp taken before a change that is taken in now is stale.
    const bool fresh = FWatchFolders && Stamp.Folder >= 0 && size_t(Stamp.Folder) < FGenerationOf.size()
                       && FGenerationOf[size_t(Stamp.Folder)] == Stamp.Generation;
    // Tells RefreshLocked which files belong to a changed folder; -1 ties the file to none.
    FFolderOf[size_t(number)] = fresh ? Stamp.Folder : -1;
    SetFreshLocked(number, fresh);
    if (FFiles.size() > kMostKeptFiles || FIds > kMostKeptIds) {
        // The clear below destroys the map's entry and with it the reference file, so this copy
        // keeps the newly learnt file alive. It is put back unless it alone exceeds the bound.
        const std::shared_ptr<TFile> own = file;
        FFiles.clear();
        FIds = 0;
        ForgetFreshLocked();
        if (own->Ids <= kMostKeptIds) {
            FFiles.emplace(File, own);
            FIds = own->Ids;
            SetFreshLocked(number, fresh);
        }
    }
}

// File numbers are not reset, because libraries go on using the ones they were given.
void TLxTitleTrigramLists::Clear()
{
    std::lock_guard<std::mutex> guard(FLock);
    FFiles.clear();
    FIds = 0;
    FFolders.clear();
    FFolderPaths.clear();
    FGenerationOf.clear();
    FRefreshedFor = 0;
    ForgetFreshLocked();
    FLacking.clear();
}

qsizetype TLxTitleTrigramLists::Files() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return qsizetype(FFiles.size());
}

size_t TLxTitleTrigramLists::TPathHash::operator()(const QString& Path) const noexcept
{
    // Eight bytes at a time, each mixed in by a multiplication.
    const auto* bytes = reinterpret_cast<const unsigned char*>(Path.constData());
    const size_t size = size_t(Path.size()) * sizeof(QChar);
    // The size goes into the start value, so that a short tail padded with zeros differs from a
    // longer path that really ends in zeros.
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ size;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        // Copied rather than read through a cast pointer, which would break the aliasing rules.
        std::memcpy(&word, bytes + i, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
    }
    // The bytes left over, padded with zeros: a path of 13 characters has 26 bytes, three full
    // words and a tail of two.
    std::uint64_t tail = 0;
    std::memcpy(&tail, bytes + i, size - i);
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ULL;
    return size_t(h ^ (h >> 29));
}

// Compares the characters exactly, so the same file spelt with different letter case has two
// entries.
bool TLxTitleTrigramLists::TPathEqual::operator()(const QString& A, const QString& B) const noexcept
{
    return A.size() == B.size() && std::memcmp(A.constData(), B.constData(), size_t(A.size()) * sizeof(QChar)) == 0;
}

// ---------------------------------------------------------------------------------------
// The library step

namespace {

// Beyond this many words of bits (8 MB) for all trigrams asked, what the step made of the
// kept lists is dropped and made again as asked.
constexpr size_t kMostLackingWords = size_t(1) << 20;

} // namespace

// The caller holds FLock. Numbers count up from 0 and are not given back, so they remain valid as
// indexes for the life of the lists.
int TLxTitleTrigramLists::NumberLocked(const QString& File)
{
    const auto it = FNumbers.constFind(File);
    if (it != FNumbers.cend())
        return *it;
    const int number = int(FNumbers.size());
    FNumbers.insert(File, number);
    FFolderOf.push_back(-1);
    // Grows by a word when a new one begins: file 64, the 65th, brings the second word.
    FFresh.resize(WordOf(number) + 1, 0);
    return number;
}

int TLxTitleTrigramLists::Number(const QString& File)
{
    std::lock_guard<std::mutex> guard(FLock);
    return NumberLocked(File);
}

void TLxTitleTrigramLists::SetFreshLocked(int Number, bool Fresh) { PutBit(FFresh, Number, Fresh); }

// The sizes stay, as they follow the numbers given out and not the files kept.
void TLxTitleTrigramLists::ForgetFreshLocked()
{
    std::fill(FFresh.begin(), FFresh.end(), 0);
    std::fill(FFolderOf.begin(), FFolderOf.end(), -1);
}

void TLxTitleTrigramLists::ForgetColumnLocked(int Number)
{
    for (TBits& lacking : FLacking)
        PutBit(lacking, Number, false);
}

// The caller holds FLock. The pointer is good until the next call, which may clear or rearrange
// the hash, so MayBits uses each set before asking for another.
const TLxTitleTrigramLists::TBits* TLxTitleTrigramLists::LackingLocked(const QString& Trigram)
{
    auto it = FLacking.find(Trigram);
    if (it == FLacking.end()) {
        // With 10,000 files a set takes 157 words, so up to 6,678 trigrams fit before all sets are
        // dropped.
        if ((size_t(FLacking.size()) + 1) * FFresh.size() > kMostLackingWords)
            FLacking.clear();
        TBits lacking(FFresh.size(), 0);
        for (const auto& [path, file] : FFiles) {
            const auto list = file->Lists.constFind(Trigram);
            // Just a list known to be empty proves the trigram absent; a file not yet asked about
            // it or holding a null list keeps its bit at 0 and stays in.
            if (list != file->Lists.cend() && *list && (*list)->empty())
                PutBit(lacking, file->Number, true);
        }
        it = FLacking.insert(Trigram, std::move(lacking));
    }
    return &*it;
}

void TLxTitleTrigramLists::MayMatch(const std::vector<int>& Numbers, const TLxTitleTrigramFilter& Filter,
                                    std::uint64_t Search, std::vector<char>& May, std::vector<char>* Unchanged)
{
    // Each file starts as a possible match, and every early return leaves it so.
    May.assign(Numbers.size(), 1);
    if (Unchanged)
        Unchanged->assign(Numbers.size(), 0);
    if (!Filter.IsUsable())
        return;
    std::lock_guard<std::mutex> guard(FLock);
    // Without watching, nothing here shows that a file is unchanged, so none is ruled out.
    if (!FWatchFolders)
        return;
    RefreshLocked(Search);
    if (Unchanged)
        for (size_t i = 0; i < Numbers.size(); ++i)
            (*Unchanged)[i] = HasBit(FFresh, Numbers[i]) ? 1 : 0;
    TBits may;
    Filter.MayMatchFiles([this](const QString& Trigram) { return LackingLocked(Trigram); }, FFresh.size(), may);
    // A file is ruled out when it is fresh and the filter's bit for it is clear. Number -1 is not
    // fresh and stays in.
    for (size_t i = 0; i < Numbers.size(); ++i)
        if (HasBit(FFresh, Numbers[i]) && !HasBit(may, Numbers[i]))
            May[i] = 0;
}

// Keeps a pointer to the lists, which must outlive the library.
TLxTitleTrigramLibrary::TLxTitleTrigramLibrary(TLxTitleTrigramLists& Lists) : FLists(&Lists) {}

TLxTitleTrigramLibrary::TLxTitleTrigramLibrary(const QStringList& Files, TLxTitleTrigramLists& Lists)
    : FLists(&Lists)
{
    for (qsizetype i = 0; i < Files.size(); ++i)
        SetFile(i, Files[i]);
}

// Sets or replaces the file at a place. Setting the same name again returns early without taking
// the lists' lock.
void TLxTitleTrigramLibrary::SetFile(qsizetype Index, const QString& File)
{
    if (Index < 0)
        return;
    if (Index >= FFiles.size()) {
        // Both arrays grow together; places skipped on the way have an empty name and number -1
        // until they are set.
        FFiles.resize(Index + 1);
        FNumbers.resize(size_t(Index) + 1, -1);
    } else if (FFiles[Index] == File) {
        return;
    }
    FFiles[Index] = File;
    FNumbers[size_t(Index)] = File.isEmpty() ? -1 : FLists->Number(File);
}

// May and Unchanged come back in the order of the places given to SetFile, one value for each.
void TLxTitleTrigramLibrary::MayMatch(const TLxTitleTrigramFilter& Filter, std::uint64_t Search,
                                      std::vector<char>& May, std::vector<char>* Unchanged) const
{
    FLists->MayMatch(FNumbers, Filter, Search, May, Unchanged);
}
