/*
 * Reads the TBL_FIND table of one manual: it looks up pages, ids and titles, and runs keyword,
 * code and page-id searches that turn rows into scored hits. The searches get ready SQL from the
 * caller, step through the rows, pass accepted ones to Results and end early once ShouldStop says
 * so. Matching keywords also files the found pieces as markup words of the group. ReadALLKeyword
 * and AddALLKeyword split one search into a reading half and a filing half. GetNaviIDPageURL,
 * FindTextToHead and FindERRDEVKeyword open nothing themselves and need an opening held by the
 * caller.
 */
#include "LxDBFindDatabse.h"
#include "LxDBFindTrigram.h"

#include "LxFindedCollection.h"
#include "OstMLUtl.h"
#include "OstStrUtl.h"
#include "kesLxBase.h"
#include "kesLxDeviceNumber.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// Two U+0003 characters follow the first part of a heading that has more parts; FindTextToHead
// builds its pattern with them.
const QString kHeadSeparator = QString(2, QChar(0x0003));

// The search's budget: the call never stops on it, it only reports having passed it.
class TBudget {
public:
    // The steady clock does not jump when the system time is changed, so the deadline keeps its
    // distance.
    explicit TBudget(int Ms) : FDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms)) {}
    bool Passed() const { return std::chrono::steady_clock::now() > FDeadline; }

private:
    std::chrono::steady_clock::time_point FDeadline;
};

bool ShouldStop(const TLxFindedCollection* Results)
{
    // Hits already in the collection count too. A Limit of zero or less sets no bound;
    // LimitReached stops the search whatever the count.
    return Results->LimitReached || (Results->Limit > 0 && Results->GetCount() >= Results->Limit);
}

QString Upper(const QString& Text)
{
    return win::CharUpperW(Text);
}

// KesFindHeadFirstPart, which most headings, without a part separator, leave as they are.
QString HeadFirstPart(const QString& Head)
{
    return Head.contains(QChar(0x0003)) ? KesFindHeadFirstPart(Head) : Head;
}

// Counts plain keywords found in a row's heading and files the found pieces for
// highlighting. Rows of one section share their heading, so the last answer is kept.
// With Deferred, the pieces are handed to the caller instead, who files them later.
class TKeywordMatcher {
public:
    TKeywordMatcher(const TLxExFindKeywordGroupItem* Group, win::LCID Locale) : FGroup(Group), FLocale(Locale) {}

    int Match(const QString& Text, int& Position, QString* Deferred = nullptr)
    {
        // A repeated heading returns the kept count and position, files no words again and leaves
        // Deferred untouched. FValid tells a cache not yet filled from one that holds an empty
        // heading.
        if (!FValid || Text != FText) {
            QString matched;
            FPosition = 0;
            FCount = FGroup->CountMatches(Text, FLocale, FPosition, matched);
            if (Deferred)
                *Deferred = matched;
            else if (!matched.isEmpty())
                FGroup->GetMarkupWords()->AddWords(matched, true);
            FText = Text;
            FValid = true;
        }
        Position = FPosition;
        return FCount;
    }

private:
    const TLxExFindKeywordGroupItem* FGroup;
    win::LCID FLocale;
    QString FText;
    int FCount = 0;
    int FPosition = 0;
    bool FValid = false;
};

int PositionScore(int A, int Position, int Count)
{
    // Early matches score higher, and late ones can go below zero: with A 3, position 1 gives 9,
    // position 2 gives 0 and position 4 gives -18. Without a position or a count the score is 0.
    return Position > 0 && Count > 0 ? 3 * A * (A - Position - 1) : 0;
}

TLxFindedHitRec ManualHit(const TLxFindManualValues& Manual, const TLxExFindKeywordGroupItem* Group)
{
    TLxFindedHitRec hit;
    hit.Manual = Manual.Caption;
    hit.LangId = Manual.LangId;
    hit.DocClass = Manual.DocClass;
    hit.Media = Manual.Media;
    // Group may be null; the hit then gets the general kind.
    hit.Kind = Group ? Group->Kind : msksALL;
    return hit;
}

// A number of a code list entry, decimal reading first.
bool ReadCodeNumber(const QString& Text, TLxSearchKindStatus Kind, std::int64_t& Value)
{
    TLxDeviceNumberRec number;
    TLxDeviceNumberRec hex;
    if (!KesParseDeviceKeyword(Text, Kind, false, number, hex))
        return false;
    // Form 0 means that this reading does not exist. When neither exists, Value is left as it was
    // and the result is false.
    if (number.Form != 0) {
        Value = number.Value;
        return true;
    }
    if (hex.Form != 0) {
        Value = hex.Value;
        return true;
    }
    return false;
}

} // namespace

// CloseOnFailure is for callers that made the opening themselves: their level ends here and they
// just return. Callers working inside somebody else's opening pass false, or a level that is not
// theirs would be closed.
bool KesBeginTableQuery(TLxDBCustomTable* Table, const QString& Where, const QString& Sql, bool CloseOnFailure)
{
    if (Table->GetSQLite()->BeginQuery(Sql))
        return true;
    Table->GetDatabase()->LogQueryError(Where, Sql);
    if (CloseOnFailure)
        Table->Close();
    return false;
}

QString KesFindPlainText(const QString& Text)
{
    // Most texts have neither a blank mark nor an entity: they stay as they are.
    if (!Text.contains(u'<') && !Text.contains(u'&'))
        return Text;
    QString text = Text;
    // Blank marks are replaced before decoding, because an encoded &lt;&gt; turns into the same
    // two characters only in the decode and is to remain text.
    text.replace(QStringLiteral("<>"), QStringLiteral(" "));
    return OstMLDecode(text);
}

// ---------------------------------------------------------------------------------------
// Heading tracker

void TLxDBFindXIDManager::RecordHeading(int Level, std::int32_t Id)
{
    if (Level < 1 || Level > 8)
        return;
    // The blanks around the id make the search match whole ids: 26 is kept as " 1A ", which is not
    // found in " 1A3 ". ParentIds must therefore hold upper-case hexadecimal ids separated by
    // blanks.
    HeadingId[Level] = QLatin1Char(' ') + QString::number(std::uint32_t(Id), 16).toUpper() + QLatin1Char(' ');
    MinLevel = std::min(MinLevel, std::int32_t(Level));
    // Deeper headings recorded earlier are not erased; CurrentLevel puts them out of reach. After
    // headings of levels 1, 2, 3 and then a new 2, Lookup no longer looks at the old level 3.
    CurrentLevel = Level;
}

void TLxDBFindXIDManager::Lookup(const QString& ParentIds, int& Level, bool& InSection) const
{
    Level = 0;
    InSection = false;
    if (ParentIds.isEmpty() || CurrentLevel <= 0 || CurrentLevel < MinLevel)
        return;
    // Ids before the colon are the row's own and set InSection when one matches; ids after it only
    // give a Level. Without a colon the whole text counts as own.
    const int colon = int(ParentIds.indexOf(QLatin1Char(':')));
    const QString own = OstTrim(colon < 0 ? ParentIds : ParentIds.left(colon));
    const QString other = colon < 0 ? QString() : OstTrim(ParentIds.mid(colon + 1));
    auto find = [this](const QString& Ids) {
        const QString framed = QLatin1Char(' ') + Ids + QLatin1Char(' ');
        // Goes from the outermost level inwards, so when several headings match, the smallest
        // level number wins.
        for (int i = MinLevel; i <= CurrentLevel && i <= 8; ++i) {
            if (!HeadingId[i].isEmpty() && framed.contains(HeadingId[i]))
                return i;
        }
        return 0;
    };
    if (!own.isEmpty()) {
        Level = find(own);
        if (Level > 0) {
            InSection = true;
            return;
        }
    }
    if (!other.isEmpty())
        Level = find(other);
}

bool TLxPageIDFindedCollection::DropRedundantAlternatives()
{
    bool approximate = false;
    int current = -1;
    // Runs backwards, so that Delete does not shift items still to be visited, and relies on a
    // keyword's alternative 0 standing after its other alternatives. For items (keyword 0,
    // alternative 1), (0, 0), (1, 2) the last stays and makes the result approximate, the middle
    // one makes keyword 0 current, and the first is deleted.
    for (int i = GetCount() - 1; i >= 0; --i) {
        const TLxPageIDFindedItem* item = GetItem(i);
        if (item->AlternativeIndex == 0)
            current = item->KeywordIndex;
        else if (item->KeywordIndex == current)
            Delete(i);
        else
            approximate = true;
    }
    return approximate;
}

// ---------------------------------------------------------------------------------------
// Navigation lookups

TLxDBFindTable::TLxDBFindTable(TLxDBFindDatabse* Database) : TLxDBCustomTable(Database) {}

TLxDBFindDatabse* TLxDBFindTable::FindDatabase() const
{
    // The cast holds because the constructor accepts nothing but a TLxDBFindDatabse.
    return static_cast<TLxDBFindDatabse*>(GetDatabase());
}

void TLxDBFindTable::GetNaviIDPageURL(const QString& ManualKey, const QString& NavId, QString& Url, bool WithPath)
{
    Url.clear();
    // The id is compared in upper case, the form FND_NAVID must have, while the anchor built below
    // keeps the caller's spelling.
    const QString sql = QStringLiteral("SELECT FND_HTML FROM TBL_FIND WHERE (FND_NAVID=") + OstQuoteText(Upper(NavId))
                        + QStringLiteral(") ORDER BY FND_ID ASC;");
    TOstSQLite* sqlite = GetSQLite();
    if (!KesBeginTableQuery(this, QStringLiteral("TLxDBFindTable.GetNaviIDPageURL"), sql, false))
        return;
    if (sqlite->NextQuery() == OST_SQLITE_ROW)
        Url = GetDatabase()->ReadColText(0);
    sqlite->EndQuery();
    // Key M1, page p5 and id a1 give M1/text/p5.html#a1.
    if (WithPath && !Url.isEmpty())
        Url = ManualKey + QStringLiteral("/text/") + Url + QStringLiteral(".html#") + NavId;
}

std::int32_t TLxDBFindTable::FindTextToHead(const QString& Text)
{
    // Finds a heading that equals Text or whose first part does: the pattern is Text, the
    // separator and a percent sign. The escape character $ must be the one KesEscapeLikeText puts
    // before wildcards in Text. The lowest FND_ID wins, and 0 means none.
    const QString sql = QStringLiteral("SELECT FND_ID FROM TBL_FIND WHERE (FND_HEAD=") + OstQuoteText(Text)
                        + QStringLiteral(")OR(FND_HEAD LIKE ")
                        + OstQuoteText(KesEscapeLikeText(Text) + kHeadSeparator + QLatin1Char('%'))
                        + QStringLiteral(" ESCAPE '$') ORDER BY FND_ID ASC;");
    TOstSQLite* sqlite = GetSQLite();
    if (!KesBeginTableQuery(this, QStringLiteral("TLxDBFindTable.FindTextToHead"), sql, false))
        return 0;
    std::int32_t id = 0;
    if (sqlite->NextQuery() == OST_SQLITE_ROW)
        id = GetDatabase()->ReadColInt(0);
    sqlite->EndQuery();
    return id;
}

void TLxDBFindTable::GetNaviIDToTitle(const QString& NavId, QString& Title)
{
    Title.clear();
    if (!OpenRead(false))
        return;
    const QString sql = QStringLiteral("SELECT DISTINCT FND_HEAD, FND_TEXT FROM TBL_FIND WHERE (FND_NAVID=")
                        + OstQuoteText(Upper(NavId)) + QStringLiteral(") ORDER BY FND_ID ASC;");
    TOstSQLite* sqlite = GetSQLite();
    if (!KesBeginTableQuery(this, QStringLiteral("TLxDBFindTable.GetNaviIDToTitle"), sql, true))
        return;
    QString head;
    QString text;
    if (sqlite->NextQuery() == OST_SQLITE_ROW) {
        head = HeadFirstPart(GetDatabase()->ReadColText(0));
        text = KesFindPlainText(GetDatabase()->ReadColText(1));
    }
    // The query has to end before FindTextToHead, which begins another on the same connection.
    sqlite->EndQuery();
    // A row's text serves as title only when it is itself a heading somewhere in the table;
    // otherwise the row's heading is used. A row without a heading keeps its text unchecked.
    if (!head.isEmpty() && !text.isEmpty() && FindTextToHead(text) <= 0)
        text.clear();
    Title = text.isEmpty() ? head : text;
    Close();
}

std::int32_t TLxDBFindTable::FindStartNextID(const QString& HtmlFile, bool Last)
{
    if (!OpenRead(false))
        return -1;
    const QString sql = QStringLiteral("SELECT FND_ID, FND_NAVID FROM TBL_FIND WHERE (FND_HTML=")
                        + OstQuoteText(HtmlFile) + QStringLiteral(") ORDER BY FND_ID ASC;");
    TOstSQLite* sqlite = GetSQLite();
    if (!KesBeginTableQuery(this, QStringLiteral("TLxDBFindTable.FindStartNextID"), sql, true))
        return -1;
    // Stays -1 when the page has no rows, the same answer as for a failed opening. For rows 4, 5
    // and 9 the result is 4, or 9 with Last, which reads on to the end.
    std::int32_t id = -1;
    while (sqlite->NextQuery() == OST_SQLITE_ROW) {
        id = GetDatabase()->ReadColInt(0);
        if (!Last)
            break;
    }
    sqlite->EndQuery();
    Close();
    return id;
}

void TLxDBFindTable::FindNextPageNaviID(std::int32_t StartId, const QStringList& Keywords, QString& NavId,
                                        bool Forward, bool Unbounded)
{
    NavId.clear();
    if (Keywords.isEmpty() || !OpenRead(false))
        return;
    QStringList parts;
    // Keywords are first encoded like the stored texts, then their wildcards are escaped, so that
    // a percent sign in a keyword matches only itself.
    for (const QString& keyword : Keywords)
        parts.append(QStringLiteral("(FND_TEXT LIKE ")
                     + OstQuoteText(QLatin1Char('%') + KesEscapeLikeText(OstMLEncode(keyword)) + QLatin1Char('%'))
                     + QStringLiteral(" ESCAPE ") + OstQuoteText(QStringLiteral("$")) + QLatin1Char(')'));
    // The outer brackets are needed because AND binds tighter than OR: without them the id bound
    // added below would apply to the first keyword alone. The test for an empty list above ensures
    // that first() has an entry.
    QString condition = parts.size() > 1 ? QLatin1Char('(') + parts.join(QStringLiteral("OR")) + QLatin1Char(')')
                                         : parts.first();
    // The number is filled in before the condition is appended, so a pattern such as %1 from a
    // keyword is not mistaken for a placeholder.
    if (!Unbounded && StartId >= 0)
        condition = (Forward ? QStringLiteral("(FND_ID>%1)AND") : QStringLiteral("(FND_ID<%1)AND")).arg(StartId)
                    + condition;
    // The sort order follows the direction, so the first row is the nearest one: going back from
    // 40, ids below 40 come highest first.
    const QString sql = QStringLiteral("SELECT DISTINCT FND_NAVID FROM TBL_FIND WHERE ") + condition
                        + (Forward ? QStringLiteral(" ORDER BY FND_ID ASC;") : QStringLiteral(" ORDER BY FND_ID DESC;"));
    TOstSQLite* sqlite = GetSQLite();
    if (!KesBeginTableQuery(this, QStringLiteral("TLxDBFindTable.FindNextPageNaviID"), sql, true))
        return;
    if (sqlite->NextQuery() == OST_SQLITE_ROW)
        NavId = GetDatabase()->ReadColText(0);
    sqlite->EndQuery();
    Close();
}

void TLxDBFindTable::GetHtmlFileToNaviID(const QString& HtmlFileName, QString& Title, QString& NavId)
{
    Title.clear();
    NavId.clear();
    if (!OpenRead(false))
        return;
    QString file = HtmlFileName;
    const int dot = int(file.lastIndexOf(QLatin1Char('.')));
    // Cuts an extension only in the last path part: a/b.html becomes a/b, while a.b/c stays whole.
    // FND_HTML is compared without the extension.
    if (dot > file.lastIndexOf(QLatin1Char('/')))
        file.truncate(dot);
    const QString sql = QStringLiteral("SELECT DISTINCT FND_NAVID, FND_HEAD, FND_TEXT FROM TBL_FIND WHERE (FND_HTML=")
                        + OstQuoteText(file) + QStringLiteral(") ORDER BY FND_ID ASC;");
    TOstSQLite* sqlite = GetSQLite();
    if (!KesBeginTableQuery(this, QStringLiteral("TLxDBFindTable.GetHtmlFileToNaviID"), sql, true))
        return;
    if (sqlite->NextQuery() == OST_SQLITE_ROW) {
        NavId = GetDatabase()->ReadColText(0);
        Title = HeadFirstPart(GetDatabase()->ReadColText(1));
        // A page whose first row has no heading is titled by that row's text.
        if (Title.isEmpty())
            Title = KesFindPlainText(GetDatabase()->ReadColText(2));
    }
    sqlite->EndQuery();
    Close();
}

// ---------------------------------------------------------------------------------------
// Ranked searches

bool TLxDBFindTable::BeginSearch(const QString& Where, const QString& Sql, bool& TimedOut, int& Result)
{
    TimedOut = false;
    // Separates two empty outcomes: -1 when there is no statement, 0 when the opening or the query
    // failed. After false no level remains from this call; after true the caller owes EndQuery and
    // Close.
    Result = -1;
    if (Sql.isEmpty())
        return false;
    Result = 0;
    return OpenRead(false) && KesBeginTableQuery(this, Where, Sql, true);
}

int TLxDBFindTable::FindTitleALLKeyword(TLxFindedCollection* Results, TLxExFindKeywordGroupItem* Group,
                                        const QString& Sql, const TLxFindManualValues& Manual, int BudgetMs,
                                        bool& TimedOut)
{
    // Started before the trigram work, so the time spent on the lists counts towards the budget.
    const TBudget budget(BudgetMs);
    int result = 0;
    // A manual whose trigram list shows that no row can match is not searched; where only
    // a few rows can, only those are read. The opening for the list is kept for the search
    // itself: one opening (with its look for a writer's lock) per manual. The lists read
    // are kept between searches: while the file stays as it was, a manual they rule out
    // is not even opened, and one they narrow down is read only there.
    const std::shared_ptr<const TLxTitleTrigramFilter> kept = KesTitleTrigramFilter(Sql);
    const TLxTitleTrigramFilter& filter = *kept;
    TLxTitleTrigramLists& lists = TLxTitleTrigramLists::Shared();
    const QString& file = GetDatabase()->GetFileName();
    QString statement = Sql;
    // Set when the trigram lists needed an opening of their own. That level lies under the one
    // from BeginSearch, so the exits below close it separately.
    bool held = false;
    if (filter.IsUsable()) {
        TLxTitleTrigramLists::TStamp stamp;
        TLxTitleTrigramLists::TRecall recall;
        lists.Recall(file, Results->SearchSerial, filter, stamp, recall);
        TLxTitleTrigramFilter::TVerdict verdict = recall.Verdict;
        // A decision kept from an earlier search needs neither the lists nor the file. Only the
        // Rows verdict brings a narrowed statement; otherwise Sql is used as given.
        if (recall.Decided) {
            if (verdict == TLxTitleTrigramFilter::TVerdict::Rows)
                statement = recall.Sql;
        } else if (filter.KnowsAll(recall.Known)) {
            // Every list the filter needs is already known, so it decides without a connection,
            // and the decision is remembered with no new rows.
            verdict = filter.Decide(recall.Known, nullptr, statement);
            lists.Remember(file, stamp, filter, TLxTitleTrigramRows(), verdict, statement);
        } else if (OpenRead(false)) {
            held = true;
            TLxTitleTrigramRows read;
            // Lists still unknown are read through the connection and come back in read; when none
            // came back, nothing is remembered.
            verdict = filter.Decide(recall.Known, GetSQLite(), statement, &read);
            if (!read.isEmpty())
                lists.Remember(file, stamp, filter, read, verdict, statement);
        }
        // No row can match: the manual counts as searched with 0 hits, unlike the -1 of an empty
        // statement.
        if (verdict == TLxTitleTrigramFilter::TVerdict::None) {
            if (held)
                Close();
            TimedOut = false;
            return 0;
        }
    }
    if (!BeginSearch(QStringLiteral("TLxDBFindTable.FindTitleALLKeyword"), statement, TimedOut, result)) {
        if (held)
            Close();
        return result;
    }
    const int a = std::min(Group->GetKeywords()->GetCount() + 1, 20);
    TLxDBFindXIDManager tracker;
    std::int32_t first = 0;
    TKeywordMatcher matcher(Group, Results->LocaleId);
    TLxDBCustomDatabase* db = GetDatabase();
    TOstSQLite* sqlite = GetSQLite();
    while (sqlite->NextQuery() == OST_SQLITE_ROW) {
        const std::int32_t id = db->ReadColInt(0);
        const std::int32_t kind = db->ReadColInt(1);
        // Heading rows only feed the tracker and are not hits. Lookup knows just the headings read
        // so far, so the statement must deliver a heading before the rows of its section.
        if (kind >= 1 && kind <= 8) {
            tracker.RecordHeading(kind, id);
            continue;
        }
        // A row of kind 0 marks the row with the next id as first: that one passes the section
        // test below and earns one extra point.
        if (kind == 0) {
            first = id + 1;
            continue;
        }
        int level = 0;
        bool inSection = false;
        tracker.Lookup(db->ReadColText(2), level, inSection);
        // Drops a row whose parent matched only behind the colon, unless it is the first row.
        if (!(id == first || level == 0 || inSection))
            continue;
        // A first row kept without being in a section must not earn the section bonus.
        if (!inSection)
            level = 0;
        TLxFindedHitRec hit = ManualHit(Manual, Group);
        hit.HeadNavIds = db->ReadColText(3);
        hit.NavIds = db->ReadColText(4);
        hit.LineNavIds = db->ReadColText(5);
        hit.Head = HeadFirstPart(db->ReadColText(6)).replace(QLatin1Char('\t'), QLatin1Char(' '));
        hit.HeadText = HeadFirstPart(db->ReadColText(7));
        hit.Text = db->ReadColText(8);
        int count = 0;
        int position = 0;
        // In an AND search a row inside a recorded section is taken to match every keyword at
        // position 1. The matcher is not asked, so no markup words are filed for it.
        if (Results->TermsKind == msksAND && level > 0) {
            count = Group->GetKeywords()->GetCount();
            position = 1;
        } else {
            count = matcher.Match(hit.Head, position);
        }
        // With two keywords a is 3: a row in a level 1 section gets 240 points and one at level 8
        // gets 30, before the match points. Outside a section, two matches starting at position 1
        // give 9 + 6 = 15.
        hit.Score = (level > 0 ? 10 * a * (9 - level) : 0) + PositionScore(a, position, count) + a * count
                    + (id == first ? 1 : 0);
        hit.IsTitleHit = true;
        Results->AddHit(hit);
        ++result;
        if (ShouldStop(Results))
            break;
    }
    sqlite->EndQuery();
    // Taken after the loop, so it only reports lateness; the hits found remain.
    TimedOut = budget.Passed();
    Close();
    if (held)
        Close();
    return result;
}

namespace {

// One row of the plain keyword search, as a hit of the manual with its score.
TLxFindedHitRec ALLRowHit(const QString& NavIds, const QString& Head, const QString& Text,
                          const TLxFindManualValues& Manual, const TLxExFindKeywordGroupItem* Group,
                          TKeywordMatcher& Matcher, QString* Deferred)
{
    const int a = std::min(Group->GetKeywords()->GetCount() + 1, 20);
    TLxFindedHitRec hit = ManualHit(Manual, Group);
    hit.NavIds = NavIds;
    hit.HeadText = HeadFirstPart(Head);
    hit.Head = hit.HeadText;
    hit.Text = KesFindPlainText(Text);
    int position = 0;
    // Keywords are counted in the heading, not in the row's text, so a row that matched by its
    // text alone can score 0.
    const int count = Matcher.Match(hit.HeadText, position, Deferred);
    hit.Score = PositionScore(a, position, count) + a * count;
    return hit;
}

TLxFindedHitRec ReadALLRow(TLxDBCustomDatabase* Db, const TLxFindManualValues& Manual,
                           const TLxExFindKeywordGroupItem* Group, TKeywordMatcher& Matcher, QString* Deferred)
{
    const QString navIds = Db->ReadColText(0);
    const QString head = Db->ReadColText(1);
    return ALLRowHit(navIds, head, Db->ReadColText(2), Manual, Group, Matcher, Deferred);
}

// The columns of a plain keyword row as DISTINCT compares them: equal texts, and NULL
// equal only to NULL (the texts of a NULL and of an empty column both read empty).
struct TALLRowKey {
    QString NavIds;
    QString Head;
    QString Text;
    int Nulls = 0; // bit n: column n is NULL

    bool operator==(const TALLRowKey&) const = default;
};

size_t qHash(const TALLRowKey& Key, size_t Seed = 0)
{
    // Hashes the same four fields that the comparison uses. A hashed field missing from the
    // comparison would let equal rows land apart and both pass as new.
    return qHashMulti(Seed, Key.NavIds, Key.Head, Key.Text, Key.Nulls);
}

// The rows seen so far of one manual: a manual has few hits mostly, which are compared one
// by one; once there are more, they are looked up by their hash.
class TALLRowsSeen {
public:
    // False when an equal row was seen before; else Row is remembered.
    bool Add(const TALLRowKey& Row)
    {
        // The first 16 different rows stay in the vector and are compared in turn, which needs no
        // hashing.
        if (FFew.size() < kFew) {
            if (std::find(FFew.begin(), FFew.end(), Row) != FFew.end())
                return false;
            FFew.push_back(Row);
            return true;
        }
        // The vector is full here. Its rows are copied into the set once, as the set is never
        // empty afterwards; without the copy, repeats of the first 16 rows would pass as new.
        if (FMany.isEmpty())
            for (const TALLRowKey& row : FFew)
                FMany.insert(row);
        if (FMany.contains(Row))
            return false;
        FMany.insert(Row);
        return true;
    }

private:
    static constexpr size_t kFew = 16;
    std::vector<TALLRowKey> FFew;
    QSet<TALLRowKey> FMany;
};

TALLRowKey ReadALLRowKey(TLxDBCustomDatabase* Db, TOstSQLite* SQLite)
{
    TALLRowKey key;
    key.NavIds = Db->ReadColText(0);
    key.Head = Db->ReadColText(1);
    key.Text = Db->ReadColText(2);
    const QString* texts[3] = {&key.NavIds, &key.Head, &key.Text};
    for (int column = 0; column < 3; ++column) {
        bool isNull = false;
        // Only a text that reads empty can be NULL, so other columns skip the question. A NULL
        // heading alone sets bit 1, giving 2, and three NULL columns give 7.
        if (texts[column]->isEmpty() && SQLite->IsColNull(column, isNull) && isNull)
            key.Nulls |= 1 << column;
    }
    return key;
}

} // namespace

int TLxDBFindTable::FindALLKeyword(TLxFindedCollection* Results, TLxExFindKeywordGroupItem* Group,
                                   const QString& Sql, const TLxFindManualValues& Manual, bool HasViewCodes,
                                   int BudgetMs, bool& TimedOut)
{
    const TBudget budget(BudgetMs);
    int result = 0;
    if (!BeginSearch(QStringLiteral("TLxDBFindTable.FindALLKeyword"), Sql, TimedOut, result))
        return result;
    TKeywordMatcher matcher(Group, Results->LocaleId);
    TLxDBCustomDatabase* db = GetDatabase();
    TOstSQLite* sqlite = GetSQLite();
    while (sqlite->NextQuery() == OST_SQLITE_ROW) {
        // Each row becomes a hit as it comes; repeats are not dropped here, so the statement has
        // to see to that itself.
        Results->AddHit(ReadALLRow(db, Manual, Group, matcher, nullptr));
        ++result;
        if (ShouldStop(Results))
            break;
    }
    sqlite->EndQuery();
    TimedOut = budget.Passed();
    Close();
    return result;
}

int TLxDBFindTable::FindALLKeywordRows(TLxFindedCollection* Results, TLxExFindKeywordGroupItem* Group,
                                       const QString& Sql, const TLxFindManualValues& Manual, int Limit,
                                       int BudgetMs, bool& TimedOut)
{
    const TBudget budget(BudgetMs);
    int result = 0;
    if (!BeginSearch(QStringLiteral("TLxDBFindTable.FindALLKeyword"), Sql, TimedOut, result))
        return result;
    TKeywordMatcher matcher(Group, Results->LocaleId);
    TLxDBCustomDatabase* db = GetDatabase();
    TOstSQLite* sqlite = GetSQLite();
    TALLRowsSeen seen;
    // Bounds the different rows read from this manual: a Limit of 50 allows 150, and zero or less
    // sets no bound. ShouldStop is separate and looks at the hits collected in Results.
    const int maxRows = Limit > 0 ? 3 * Limit : 0;
    int rows = 0;
    // The bound is tested before NextQuery, so no row is fetched only to be thrown away.
    while ((maxRows <= 0 || rows < maxRows) && sqlite->NextQuery() == OST_SQLITE_ROW) {
        const TALLRowKey row = ReadALLRowKey(db, sqlite);
        if (!seen.Add(row))
            continue;
        ++rows;
        Results->AddHit(ALLRowHit(row.NavIds, row.Head, row.Text, Manual, Group, matcher, nullptr));
        ++result;
        if (ShouldStop(Results))
            break;
    }
    sqlite->EndQuery();
    TimedOut = budget.Passed();
    Close();
    return result;
}

void TLxDBFindTable::ReadALLKeyword(const TLxExFindKeywordGroupItem* Group, const QString& Sql,
                                    const TLxFindManualValues& Manual, win::LCID Locale, int MaxRows,
                                    TLxFindALLRows& Rows)
{
    // Starts from a fresh value, so nothing from an earlier use of Rows survives a failed search.
    Rows = TLxFindALLRows();
    bool timedOut = false;
    if (!BeginSearch(QStringLiteral("TLxDBFindTable.FindALLKeyword"), Sql, timedOut, Rows.Result))
        return;
    // Set only once the query has begun; AddALLKeyword reads it to tell an empty search from one
    // that never ran, whose code is in Result.
    Rows.Searched = true;
    TKeywordMatcher matcher(Group, Locale);
    TLxDBCustomDatabase* db = GetDatabase();
    TOstSQLite* sqlite = GetSQLite();
    // Rows come in FND_ID order; a row repeating an earlier one is dropped, as DISTINCT
    // would, without the engine building a temporary tree for it on every query.
    TALLRowsSeen seen;
    while ((MaxRows <= 0 || int(Rows.Hits.size()) < MaxRows) && sqlite->NextQuery() == OST_SQLITE_ROW) {
        const TALLRowKey row = ReadALLRowKey(db, sqlite);
        if (!seen.Add(row))
            continue;
        // Stays empty when the matcher answers from its kept heading, so a run of equal headings
        // hands over its pieces once. It is stored all the same, because Marked and Hits must keep
        // equal indexes.
        QString marked;
        Rows.Hits.push_back(ALLRowHit(row.NavIds, row.Head, row.Text, Manual, Group, matcher, &marked));
        Rows.Marked.push_back(marked);
    }
    sqlite->EndQuery();
    Close();
}

int TLxDBFindTable::AddALLKeyword(TLxFindedCollection* Results, TLxExFindKeywordGroupItem* Group,
                                  const TLxFindALLRows& Rows)
{
    // A search that did not begin passes on the -1 or 0 that BeginSearch gave.
    if (!Rows.Searched)
        return Rows.Result;
    int result = 0;
    for (size_t i = 0; i < Rows.Hits.size(); ++i) {
        // Words are filed together with their row, so rows beyond the limit add no markup.
        if (!Rows.Marked[i].isEmpty())
            Group->GetMarkupWords()->AddWords(Rows.Marked[i], true);
        Results->AddHit(Rows.Hits[i]);
        ++result;
        if (ShouldStop(Results))
            break;
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// Device and error-code search

bool TLxDBFindTable::CheckCodeRanges(const TLxExFindKeywordGroupItem* Group, const QString& ViewCode,
                                     TLxSearchKindStatus Kind, TLxSearchKindStatus TermsKind)
{
    const TLxExFindKeywordCollection* keywords = Group->GetKeywords();
    // A single keyword * accepts any code list, even one whose entries cannot be read as numbers.
    if (keywords->GetCount() == 1) {
        QString spellings;
        keywords->GetItem(0)->GetSpellings(false, spellings);
        if (spellings == QStringLiteral("*"))
            return true;
    }
    // One mark per keyword, kept across the entries, so different entries may satisfy different
    // keywords of an AND search.
    QList<bool> marks(keywords->GetCount(), false);
    for (const QString& entry : ViewCode.split(QLatin1Char(','))) {
        if (entry.isEmpty())
            continue;
        // The search starts at the second character, so a leading dash is not taken for a range
        // sign. Read as decimals, 100-200 gives low 100 and high 200, and a keyword 150 lies
        // inside.
        const int dash = int(entry.indexOf(QLatin1Char('-'), 1));
        std::int64_t low = 0;
        std::int64_t high = 0;
        // An entry that cannot be read is skipped and the remaining ones still count; the same
        // goes for a range with an unreadable end.
        if (!ReadCodeNumber(dash < 0 ? entry : entry.left(dash), Kind, low))
            continue;
        if (dash >= 0 && !ReadCodeNumber(entry.mid(dash + 1), Kind, high))
            continue;
        for (int k = 0; k < keywords->GetCount(); ++k) {
            const TLxExFindKeywordTextCollection* texts = keywords->GetItem(k)->GetTexts();
            // One matching spelling is enough for a keyword, and a keyword marked by an earlier
            // entry is not tried again.
            for (int s = 0; s < texts->GetCount() && !marks[k]; ++s) {
                std::int64_t value = 0;
                if (!ReadCodeNumber(texts->GetItem(s)->Text, Kind, value))
                    continue;
                // Both ends belong to the range; a single number must be equal.
                if (dash >= 0 ? (low <= value && value <= high) : value == low)
                    marks[k] = true;
            }
            if (marks[k] && TermsKind == msksOR)
                return true;
        }
        // Every keyword needs its mark here. An empty keyword list never passes.
        if (TermsKind != msksOR && !marks.isEmpty() && !marks.contains(false))
            return true;
    }
    return false;
}

int TLxDBFindTable::FindERRDEVKeywordList(TLxFindedCollection* Results, TLxExFindKeywordGroupItem* Group,
                                          const QStringList& Statements, const TLxFindManualValues& Manual,
                                          bool HasViewCodes, int BudgetMs, bool& TimedOut)
{
    TimedOut = false;
    if (Statements.isEmpty())
        return -1;
    // One opening spans all statements; FindERRDEVKeyword runs inside it and closes nothing.
    if (!OpenRead(false))
        return 0;
    int result = 0;
    // Shared by the statements, so a row that several of them find is handled once, by the first.
    QSet<std::int32_t> seen;
    for (const QString& sql : Statements) {
        bool late = false;
        // Each statement gets the full budget. The callee resets its flag on entry, so lateness is
        // collected through a local one and a later quick statement cannot erase it.
        const int added = FindERRDEVKeyword(Results, Group, sql, Manual, HasViewCodes, BudgetMs, late, seen);
        if (added > 0)
            result += added;
        TimedOut = TimedOut || late;
        if (ShouldStop(Results))
            break;
    }
    Close();
    return result;
}

int TLxDBFindTable::FindERRDEVKeyword(TLxFindedCollection* Results, TLxExFindKeywordGroupItem* Group,
                                      const QString& Sql, const TLxFindManualValues& Manual, bool HasViewCodes,
                                      int BudgetMs, bool& TimedOut, QSet<std::int32_t>& Seen)
{
    TimedOut = false;
    const TBudget budget(BudgetMs);
    TLxDBCustomDatabase* db = GetDatabase();
    TOstSQLite* sqlite = GetSQLite();
    if (!KesBeginTableQuery(this, QStringLiteral("TLxDBFindTable.FindERRDEVKeyword"), Sql, false))
        return 0;
    const TLxDBFindDatabse* findDb = FindDatabase();
    TKeywordMatcher matcher(Group, Results->LocaleId);
    int result = 0;
    while (sqlite->NextQuery() == OST_SQLITE_ROW) {
        const std::int32_t id = db->ReadColInt(0);
        if (Seen.contains(id))
            continue;
        // Entered before the checks below, so a row rejected there is not looked at again by a
        // later statement.
        Seen.insert(id);
        const std::int32_t filter = db->ReadColInt(2);
        const QString flCode = db->ReadColText(3);
        const QString flType = db->ReadColText(4);
        const QString headText = HeadFirstPart(db->ReadColText(5));
        QString text = KesFindPlainText(db->ReadColText(6));
        QString viewCode = HasViewCodes ? db->ReadColText(7) : QString();
        int count = 0;
        int position = 0;
        // With wildcards only, the heading is not matched and the score stays 0.
        if (!Group->WildcardsOnly)
            count = matcher.Match(headText, position);
        if (!headText.isEmpty())
            text = headText + QStringLiteral("  ") + text;
        TLxFindedHitRec hit = ManualHit(Manual, Group);
        hit.Head = headText;
        // Below this value a row keeps its heading as Head. From it on, Head becomes the formatted
        // code list, and a row whose list comes out empty is dropped.
        if (filter >= KesGetSearchKind(msksERR).FilterValue) {
            // A missing view code is built from the filter and flCode. A stored one is checked
            // against the keywords only when flCode starts with #.
            if (viewCode.isEmpty())
                KesMakeViewCode(filter, flCode, true, viewCode);
            else if (flCode.startsWith(QLatin1Char('#'))
                     && !CheckCodeRanges(Group, viewCode, Group->Kind, Results->TermsKind))
                continue;
            KesFormatCodeList(viewCode, findDb->DeviceToken, findDb->DeviceRange, hit.Head);
            if (hit.Head.isEmpty())
                continue;
            KesFormatModelTypes(flType, hit.Code);
        }
        // Rows without model types of their own show the manual's names instead.
        if (hit.Code.isEmpty())
            hit.Code = Manual.Names;
        hit.Text = text;
        hit.HeadText = headText;
        hit.NavIds = db->ReadColText(1);
        hit.Score = count;
        hit.IsDeviceHit = true;
        Results->AddHit(hit);
        ++result;
        if (ShouldStop(Results))
            break;
    }
    sqlite->EndQuery();
    TimedOut = budget.Passed();
    return result;
}

// ---------------------------------------------------------------------------------------
// Page-id search

int TLxDBFindTable::FindPAGEKeyword(TLxFindedCollection* Results, TLxExFindKeywordGroupItem* Group,
                                    const QString& Sql, const TLxFindManualValues& Manual, int BudgetMs,
                                    bool& TimedOut)
{
    const TBudget budget(BudgetMs);
    int result = 0;
    if (!BeginSearch(QStringLiteral("TLxDBFindTable.FindPAGEKeyword"), Sql, TimedOut, result))
        return result;
    // Rows that match a keyword wait here until all are read, because only then is it known
    // whether an exact spelling makes the alternatives redundant.
    TLxPageIDFindedCollection buffer;
    TLxDBCustomDatabase* db = GetDatabase();
    TOstSQLite* sqlite = GetSQLite();
    auto addHit = [&](const QString& NavId, const QString& Head, const QString& Text, int Score) {
        TLxFindedHitRec hit = ManualHit(Manual, Group);
        hit.Head = Head;
        hit.HeadText = Head;
        hit.Text = Text;
        hit.NavIds = NavId;
        hit.Score = Score;
        Results->AddHit(hit);
        ++result;
    };
    while (sqlite->NextQuery() == OST_SQLITE_ROW) {
        const QString navId = db->ReadColText(0);
        const QString head = HeadFirstPart(db->ReadColText(1));
        const QString text = KesFindPlainText(db->ReadColText(2));
        int spelling = -1;
        const int keyword = Group->FindKeywordIndex(navId, true, spelling);
        // No keyword spelling fits this id, so the row is filed at once with score 0.
        if (keyword < 0) {
            addHit(navId, head, text, 0);
            if (ShouldStop(Results))
                break;
            continue;
        }
        auto* item = new TLxPageIDFindedItem;
        item->KeywordIndex = keyword;
        item->AlternativeIndex = spelling;
        item->NavId = navId;
        item->Head = head;
        item->Text = text;
        buffer.Add(item);
    }
    sqlite->EndQuery();
    if (buffer.GetCount() > 0) {
        // Approximate only if an alternative spelling remained without an exact match for its
        // keyword.
        if (buffer.DropRedundantAlternatives())
            Results->ApproximateMatch = 1;
        for (int i = 0; i < buffer.GetCount(); ++i) {
            const TLxPageIDFindedItem* item = buffer.GetItem(i);
            // The exact spelling, alternative 0, scores 1 and any other 0.
            addHit(item->NavId, item->Head, item->Text, item->AlternativeIndex == 0 ? 1 : 0);
            if (ShouldStop(Results))
                break;
        }
    }
    TimedOut = budget.Passed();
    Close();
    return result;
}

// ---------------------------------------------------------------------------------------

TLxDBFindDatabse::TLxDBFindDatabse(const QString& FileName) : TLxDBCustomDatabase(FileName, lxjkDELETE) {}

TLxDBFindDatabse::~TLxDBFindDatabse()
{
    // The table keeps a plain pointer to this database, so it goes while the database is still
    // whole.
    FTable.reset();
}

TLxDBFindTable* TLxDBFindDatabse::GetFindTable()
{
    // Made at the first call and kept; the database remains the owner, so callers must not delete
    // the result or use it after the database is gone.
    if (!FTable)
        FTable = std::make_unique<TLxDBFindTable>(this);
    return FTable.get();
}
