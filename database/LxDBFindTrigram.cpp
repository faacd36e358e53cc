#include "LxDBFindTrigram.h"

#include "OstSQLite.h"
#include "OstStrUtl.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

namespace {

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
    for (size_t i = 0; i + 3 <= Chars.size(); ++i)
        Trigrams.insert(QString::fromUcs4(Chars.data() + i, 3));
}

} // namespace

void KesAddTrigrams(QStringView Text, QSet<QString>& Trigrams)
{
    AddFoldedTrigrams(FoldedCharacters(Text), Trigrams);
}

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
        own.clear();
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
    if (step != kStepDone)
        return false;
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
    enum Kind { Unknown, Like, And, Or } kind = Unknown;
    QStringList trigrams; // Like: all needed
    std::vector<std::unique_ptr<Node>> children;

    bool MayMatch(const QSet<QString>& Present) const
    {
        switch (kind) {
        case Like:
            return std::all_of(trigrams.begin(), trigrams.end(), [&](const QString& t) { return Present.contains(t); });
        case And:
            return std::all_of(children.begin(), children.end(), [&](const auto& c) { return c->MayMatch(Present); });
        case Or:
            return std::any_of(children.begin(), children.end(), [&](const auto& c) { return c->MayMatch(Present); });
        case Unknown:
            break;
        }
        return true;
    }

    // The rows that may meet this part; none when any row may.
    std::optional<std::vector<std::int32_t>> Rows(const QHash<QString, std::vector<std::int32_t>>& Lists) const
    {
        std::optional<std::vector<std::int32_t>> out;
        auto intersect = [&out](const std::vector<std::int32_t>& ids) {
            if (!out) {
                out = ids;
                return;
            }
            std::vector<std::int32_t> both;
            std::set_intersection(out->begin(), out->end(), ids.begin(), ids.end(), std::back_inserter(both));
            out = std::move(both);
        };
        switch (kind) {
        case Like:
            for (const QString& t : trigrams) {
                const auto it = Lists.constFind(t);
                intersect(it == Lists.cend() ? std::vector<std::int32_t>() : *it);
            }
            break;
        case And:
            for (const auto& c : children) {
                if (auto ids = c->Rows(Lists))
                    intersect(*ids);
            }
            break;
        case Or: {
            std::vector<std::int32_t> any;
            for (const auto& c : children) {
                auto ids = c->Rows(Lists);
                if (!ids)
                    return std::nullopt;
                std::vector<std::int32_t> merged;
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
    auto flush = [&] {
        AddFoldedTrigrams(FoldedCharacters(run), found);
        run.clear();
    };
    for (qsizetype i = 0; i < Pattern.size(); ++i) {
        const QChar c = Pattern[i];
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

class TConditionReader {
public:
    explicit TConditionReader(const QString& Text, qsizetype From) : s(Text), p(From) {}

    std::unique_ptr<TNode> Primary()
    {
        SkipBlanks();
        if (!At(u'('))
            return nullptr;
        const qsizetype open = p++;
        if (auto like = Like())
            return like;
        p = open + 1;
        if (auto inner = Or()) {
            SkipBlanks();
            if (At(u')')) {
                ++p;
                return inner;
            }
        }
        // Something else in parentheses: it may be true.
        p = open;
        if (!SkipParentheses())
            return nullptr;
        return std::make_unique<TNode>();
    }

    qsizetype Position() const { return p; }

private:
    std::unique_ptr<TNode> Or() { return Chain(u"OR", TNode::Or, [this] { return And(); }); }
    std::unique_ptr<TNode> And() { return Chain(u"AND", TNode::And, [this] { return Primary(); }); }

    template <class Next>
    std::unique_ptr<TNode> Chain(QStringView Word, TNode::Kind Kind, Next next)
    {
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
    static const QString head = QStringLiteral("SELECT DISTINCT TTL_ID,");
    static const QString from = QStringLiteral(" FROM TBL_TITLE WHERE");
    const qsizetype where = Sql.indexOf(from);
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
    return FRoot && !FTrigrams.isEmpty();
}

bool TLxTitleTrigramFilter::CannotMatch(const QSet<QString>& Present) const
{
    return IsUsable() && !FRoot->MayMatch(Present);
}

TLxTitleTrigramFilter::TVerdict TLxTitleTrigramFilter::Restrict(TOstSQLite& Db, QString& Sql) const
{
    if (!IsUsable())
        return TVerdict::Search;
    bool listed = false;
    if (!Db.BeginQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE (type='table') AND (name='TBL_TRIGRAM');")))
        return TVerdict::Search;
    listed = Db.NextQuery() == OST_SQLITE_ROW;
    Db.EndQuery();
    if (!listed)
        return TVerdict::Search;
    QStringList quoted;
    for (const QString& t : FTrigrams)
        quoted.append(OstQuoteText(t));
    if (!Db.BeginQuery(QStringLiteral("SELECT TRG_KEY, TRG_ROWS FROM TBL_TRIGRAM WHERE TRG_KEY IN (")
                       + quoted.join(u',') + QStringLiteral(");")))
        return TVerdict::Search;
    QHash<QString, std::vector<std::int32_t>> lists;
    std::int32_t step = 0;
    QString key;
    QString ids;
    bool readable = true;
    while ((step = Db.NextQuery()) == OST_SQLITE_ROW) {
        Db.GetColTextDef(0, QString(), key);
        Db.GetColTextDef(1, QString(), ids);
        std::vector<std::int32_t>& list = lists[key];
        for (const QStringView id : QStringView(ids).split(u',', Qt::SkipEmptyParts)) {
            bool ok = false;
            list.push_back(id.toInt(&ok));
            readable = readable && ok && (list.size() < 2 || list[list.size() - 2] < list.back());
        }
    }
    Db.EndQuery();
    if (step != kStepDone || !readable)
        return TVerdict::Search;
    const std::optional<std::vector<std::int32_t>> rows = FRoot->Rows(lists);
    if (!rows || rows->size() > kMostListedRows)
        return TVerdict::Search;
    if (rows->empty())
        return TVerdict::None;
    QString in;
    for (const std::int32_t id : *rows)
        in += (in.isEmpty() ? QString() : QStringLiteral(",")) + QString::number(id);
    Sql = FSql.left(FConditionFrom) + QStringLiteral("((TTL_ID IN (") + in + QStringLiteral("))AND")
          + FSql.mid(FConditionFrom, FConditionTo - FConditionFrom) + QLatin1Char(')') + FSql.mid(FConditionTo);
    return TVerdict::Rows;
}
