/*
 * Turns the flat rows of a manual's contents and keyword index into trees, or runs a caller's
 * search statement and adds its rows to a result collection. The tree readers go through the rows
 * once, in id order, and keep a list of the open ancestors with one item per level; a row's level
 * picks its parent from that list, so the ORDER BY in their statements is essential. They and the
 * search open and close the database themselves, while the first-page lookup does neither. The
 * table objects are created by the database object on first request and reach the statement
 * through it.
 */
#include "LxDBTopicsDatabse.h"

#include "LxFindedCollection.h"
#include "OstStrUtl.h"
#include "kesLxBase.h"

#include <QList>

#include <chrono>

namespace {

// Takes the place of a blank inside a keyword, so that a keyword of several words stays one word
// in a list separated by blanks.
const QChar kWordBlank = QChar(0x7F);

// A Limit of 0 or less sets no bound by count; then only the collection's own LimitReached flag
// stops a search.
bool ShouldStop(const TLxFindedCollection* Results)
{
    return Results->LimitReached || (Results->Limit > 0 && Results->GetCount() >= Results->Limit);
}

// Text counts only when Title is empty. "Engine (B12)" then stays as it is, or becomes "(B12)
// Engine" when the book goes first. With a Title the caption is put together from Title and Book,
// and an empty Book leaves the Title alone.
QString RootCaption(const QString& Text, const QString& Title, const QString& Book, bool BookFirst)
{
    if (Title.isEmpty()) {
        const int open = int(Text.indexOf(QStringLiteral(" (")));
        // Skips only the blank of " (", so the bracket moves to the front together with the book.
        if (BookFirst && open >= 0)
            return OstTrim(Text.mid(open + 1)) + QLatin1Char(' ') + OstTrim(Text.left(open));
        return Text;
    }
    if (Book.isEmpty())
        return Title;
    const QString book = QLatin1Char('(') + Book + QLatin1Char(')');
    return BookFirst ? book + QLatin1Char(' ') + Title : Title + QLatin1Char(' ') + book;
}

} // namespace

// Example, writing _ for U+007F: Text "oil pump", alias "OP" and finds " oil_pump filter " give
// "oil_pump OP filter". The keyword is cut out of the finds because it already stands in front.
QString KesComposeIndexWords(const QString& Text, const QString& AShow, const QString& Finds)
{
    QString key = Text;
    key.replace(QLatin1Char(' '), kWordBlank);
    QString show = OstTrim(AShow);
    // An alias that contains the keyword is dropped whole, not only one that equals it.
    if (show.contains(key))
        show.clear();
    QString finds = Finds;
    // The blanks on both sides make this a whole-word match: "pump" is not cut out of "pumps".
    // Only the first match is removed.
    const QString framed = QLatin1Char(' ') + key + QLatin1Char(' ');
    const int at = int(finds.indexOf(framed));
    if (at >= 0) {
        // Keeps the blank before the match, so the neighbours do not run together: "a pump b"
        // becomes "a b".
        finds = finds.left(at + 1) + finds.mid(at + framed.size());
        finds = KesReplaceUntilStable(finds, QStringLiteral("  "), QStringLiteral(" "));
    }
    if (!show.isEmpty() && show != key)
        key += QLatin1Char(' ') + show;
    return OstTrim(key + QLatin1Char(' ') + OstTrim(finds));
}

// ---------------------------------------------------------------------------------------
// Table of contents

TLxDBTopicsTocsTable::TLxDBTopicsTocsTable(TLxDBTopicsDatabse* Database) : TLxDBCustomTable(Database) {}

// Url stays empty when the query fails or gives no row, so an empty Url is the only sign of
// failure.
void TLxDBTopicsTocsTable::GetFirstPageURL(const QString& ManualKey, QString& Url)
{
    Url.clear();
    const QString sql =
        QStringLiteral("SELECT DISTINCT TOC_MURL FROM TBL_TOCS WHERE ((TOC_ID=%1)AND(TOC_TOCID=0));").arg(1);
    TOstSQLite* sqlite = GetSQLite();
    if (!KesBeginTableQuery(this, QStringLiteral("TLxDBTopicsTocsTable.GetFirstPageURL"), sql, false))
        return;
    if (sqlite->NextQuery() == OST_SQLITE_ROW)
        Url = ManualKey + QLatin1Char('/') + GetDatabase()->ReadColText(0);
    sqlite->EndQuery();
}

// stack[n] holds the newest item of zero-based level n. For stored levels 1, 2, 3, 2 the last row
// has level 1 here: its parent is stack[0], the root, and the stack is cut to the root before the
// new item goes on.
bool TLxDBTopicsTocsTable::EnumTopics(const QString& ManualKey, const QString& Title, const QString& Book,
                                      const QString& IssuePrefix, std::uint32_t LangId, int DocClass,
                                      win::BYTE ItemAttribute, win::BYTE ItemFlag, TLxTopicsTreeCollection* Tree,
                                      bool BookFirst)
{
    if (!Tree || !OpenRead(false))
        return false;
    const QString sql = QStringLiteral(
        "SELECT TOC_ID, TOC_LEVEL, TOC_TEXT, TOC_NAVID, TOC_MURL, TOC_TOCID FROM TBL_TOCS ORDER BY TOC_ID ASC;");
    TLxDBCustomDatabase* db = GetDatabase();
    TOstSQLite* sqlite = GetSQLite();
    if (!KesBeginTableQuery(this, QStringLiteral("TLxDBTopicsTocsTable.EnumTopics"), sql, true))
        return false;
    bool any = false;
    QList<TLxTopicsTreeItem*> stack;
    TLxTopicsTreeItem* lastEntry = nullptr;
    while (sqlite->NextQuery() == OST_SQLITE_ROW) {
        any = true;
        const std::int32_t tocId = db->ReadColInt(0);
        const int level = db->ReadColInt(1) - 1;
        const QString text = db->ReadColText(2);
        const QString navId = db->ReadColText(3);
        const QString url = ManualKey + QLatin1Char('/') + db->ReadColText(4);
        const std::int32_t reference = db->ReadColInt(5);
        // A row that jumps a level, such as stored level 4 straight after level 2, finds no parent
        // in the stack and is left out. So is a row of level 2 or more that comes before the first
        // root.
        if (level > 0 && level <= stack.size()) {
            TLxTopicsTreeItem* parent = stack.at(level - 1);
            TLxTopicsTreeItem* item = nullptr;
            if (reference <= 0) {
                item = Tree->AddTopicItem(parent, LangId, nullptr, lxtkENTRY, tocId, url, navId, text, ItemFlag);
                lastEntry = item;
                ++parent->ChildTopicCount;
            } else {
                // A reference is tied to the entry read last before it, whatever its level, and is
                // not counted in the parent's ChildTopicCount.
                item = Tree->AddTopicItem(parent, LangId, lastEntry, lxtkREFERENCE, tocId, url, navId, text, ItemFlag);
            }
            // Drops the previous item of this level and all deeper ones, so later rows cannot
            // attach to a finished branch.
            stack.erase(stack.begin() + level, stack.end());
            item->Attribute = ItemAttribute;
            stack.append(item);
        } else if (level == 0) {
            stack.clear();
            QString caption = RootCaption(text, Title, Book, BookFirst);
            // The issue prefix goes in front of the finished caption, so it also stands before a
            // book that was put first.
            if (KesIsDatedDocClass(DocClass))
                caption = IssuePrefix + caption;
            TLxTopicsTreeItem* item =
                Tree->AddTopicItem(nullptr, LangId, nullptr, lxtkTOP, tocId, url, navId, caption, ItemFlag);
            item->Attribute = ItemAttribute;
            // The value is stored inverted: 0 means that the book comes first.
            item->BookFirst = BookFirst ? 0 : 1;
            stack.append(item);
        }
    }
    sqlite->EndQuery();
    Close();
    return any;
}

// Works like EnumTopics but keeps the stored one-based level: a row of level 3 takes levels[1] as
// its parent and needs at least two open levels. Addresses get no manual key and root captions are
// used as stored.
bool TLxDBTopicsTocsTable::ReadSelectTopics(std::uint32_t LangId, win::BYTE Flag, TLxTopicsTreeCollection* Items)
{
    if (!Items || !OpenRead(false))
        return false;
    const QString sql = QStringLiteral(
        "SELECT TOC_ID, TOC_LEVEL, TOC_TEXT, TOC_NAVID, TOC_MURL, TOC_TOCID FROM TBL_TOCS ORDER BY TOC_ID ASC;");
    TLxDBCustomDatabase* db = GetDatabase();
    TOstSQLite* sqlite = GetSQLite();
    if (!KesBeginTableQuery(this, QStringLiteral("TLxDBTopicsTocsTable.ReadSelectTopics"), sql, true))
        return false;
    bool any = false;
    QList<TLxTopicsTreeItem*> levels;
    TLxTopicsTreeItem* lastEntry = nullptr;
    while (sqlite->NextQuery() == OST_SQLITE_ROW) {
        any = true;
        const std::int32_t tocId = db->ReadColInt(0);
        const int level = db->ReadColInt(1);
        const QString text = db->ReadColText(2);
        const QString navId = db->ReadColText(3);
        // "a.html#s2" gives "a.html"; an address without "#" is kept whole.
        const QString url = db->ReadColText(4).section(QLatin1Char('#'), 0, 0);
        const std::int32_t reference = db->ReadColInt(5);
        if (level == 1) {
            levels.clear();
            levels.append(Items->AddTopicItem(nullptr, LangId, nullptr, lxtkTOP, tocId, url, navId, text, Flag));
        } else if (level >= 2 && levels.size() >= level - 1) {
            TLxTopicsTreeItem* parent = levels.at(level - 2);
            TLxTopicsTreeItem* item = nullptr;
            if (reference > 0) {
                item = Items->AddTopicItem(parent, LangId, lastEntry, lxtkREFERENCE, tocId, url, navId, text, Flag);
            } else {
                item = Items->AddTopicItem(parent, LangId, nullptr, lxtkENTRY, tocId, url, navId, text, Flag);
                lastEntry = item;
                ++parent->ChildTopicCount;
            }
            levels.erase(levels.begin() + (level - 1), levels.end());
            levels.append(item);
        }
    }
    sqlite->EndQuery();
    Close();
    return any;
}

// ---------------------------------------------------------------------------------------
// Keyword index

TLxDBTopicsIndicesTable::TLxDBTopicsIndicesTable(TLxDBTopicsDatabse* Database) : TLxDBCustomTable(Database) {}

// A heading, stored level 1, is held back until a deeper row follows it, so a heading with nothing
// below it gets no item. Each accepted row adds a link entry to its item.
bool TLxDBTopicsIndicesTable::EnumIndices(std::uint32_t LangId, TOstTreeItems* Tree, int Filter)
{
    if (!Tree || !OpenRead(false))
        return false;
    QString sql = QStringLiteral(
        "SELECT IND_ID, IND_LEVEL, IND_TEXT, IND_TITLE, IND_NAVID, IND_SHOW, IND_FINDS FROM TBL_INDICES ");
    if (Filter > 0)
        sql += QStringLiteral("WHERE ((IND_FILTER=0)OR(IND_FILTER=%1)) ").arg(Filter);
    sql += QStringLiteral("ORDER BY IND_ID ASC;");
    TLxDBCustomDatabase* db = GetDatabase();
    TOstSQLite* sqlite = GetSQLite();
    if (!KesBeginTableQuery(this, QStringLiteral("TLxDBTopicsIndicesTable.EnumIndices"), sql, true))
        return false;
    // Holds the columns of one row, because a heading is still needed after the query has moved on
    // to the next row.
    struct Row {
        std::int32_t Id = 0;
        QString Text;
        QString Title;
        QString NavId;
        QString Show;
        QString Words;
    };
    auto addEntry = [LangId](TLxIndicesTreeItem* Item, const Row& R) {
        Item->GetNaviLinks()->AddItem(R.Id, std::int32_t(LangId), R.Title, R.Words, R.NavId, R.Show, R.Text);
    };
    bool any = false;
    bool pending = false;
    Row heading;
    QList<TLxIndicesTreeItem*> stack;
    while (sqlite->NextQuery() == OST_SQLITE_ROW) {
        any = true;
        Row row;
        row.Id = db->ReadColInt(0);
        const int level = db->ReadColInt(1) - 1;
        row.Text = db->ReadColText(2);
        row.Title = db->ReadColText(3);
        row.NavId = db->ReadColText(4);
        row.Show = db->ReadColText(5);
        row.Words = KesComposeIndexWords(row.Text, row.Show, db->ReadColText(6));
        if (level == 0) {
            heading = row;
            pending = true;
            continue;
        }
        // Such a row is skipped before the waiting heading is looked at, so the heading goes on
        // waiting.
        if (level < 0)
            continue;
        // Any deeper row releases the heading, even one that is itself too deep: after a heading,
        // a row of stored level 3 creates the heading's item and is then left out.
        if (pending) {
            stack.clear();
            TLxIndicesTreeItem* top = KesFindOrAddIndexItem(Tree, nullptr, LangId, lxikGROUP, heading.Text);
            addEntry(top, heading);
            stack.append(top);
            pending = false;
        }
        // The level is at least 1 here, so level - 1 is a valid index. Before the first heading
        // the stack is empty and rows are dropped.
        if (level <= stack.size()) {
            TLxIndicesTreeItem* item = KesFindOrAddIndexItem(Tree, stack.at(level - 1), LangId, lxikKEYWORD, row.Text);
            addEntry(item, row);
            stack.erase(stack.begin() + level, stack.end());
            stack.append(item);
        }
    }
    sqlite->EndQuery();
    Close();
    return any;
}

// Sql must return its columns in a fixed order: page ids, head, text, substitute text, further
// search words, alias. TimedOut is worked out once the rows are read, and the hits added by then
// stay in Results.
int TLxDBTopicsIndicesTable::FindCMDKeyword(TLxFindedCollection* Results, TLxExFindKeywordGroupItem* Group,
                                            const QString& Sql, const TLxFindManualValues& Manual, int BudgetMs,
                                            bool& TimedOut)
{
    TimedOut = false;
    if (Sql.isEmpty() || !OpenRead(false))
        return -1;
    TLxDBCustomDatabase* db = GetDatabase();
    TOstSQLite* sqlite = GetSQLite();
    sqlite->SetJournalMode(ostjmDELETE);
    // The budget starts after the database is open but covers preparing the statement. A steady
    // clock is used so that a change of the system time cannot shift the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BudgetMs);
    if (!KesBeginTableQuery(this, QStringLiteral("TLxDBTopicsIndicesTable.FindCMDKeyword"), Sql, true))
        return -1;
    int result = 0;
    while (sqlite->NextQuery() == OST_SQLITE_ROW) {
        TLxFindedHitRec hit;
        hit.Manual = Manual.Caption;
        hit.LangId = Manual.LangId;
        hit.DocClass = Manual.DocClass;
        hit.Media = Manual.Media;
        hit.Kind = Group ? Group->Kind : msksCMD;
        hit.NavIds = db->ReadColText(0);
        hit.Head = db->ReadColText(1);
        hit.Text = db->ReadColText(2);
        if (hit.Text.isEmpty())
            hit.Text = db->ReadColText(3);
        // Column 5 is read before column 4 because the alias comes before the finds in the
        // parameter list.
        hit.SearchWords = KesComposeIndexWords(hit.Head, db->ReadColText(5), db->ReadColText(4));
        Results->AddHit(hit);
        ++result;
        // Tested after adding, so the hit that fills the collection is kept and counted.
        if (ShouldStop(Results))
            break;
    }
    sqlite->EndQuery();
    TimedOut = std::chrono::steady_clock::now() > deadline;
    Close();
    return result;
}

// ---------------------------------------------------------------------------------------

TLxDBTopicsDatabse::TLxDBTopicsDatabse(const QString& FileName) : TLxDBCustomDatabase(FileName, lxjkDELETE) {}

// The tables refer to this database, so they are released before its base class part is destroyed.
TLxDBTopicsDatabse::~TLxDBTopicsDatabse()
{
    FIndicesTable.reset();
    FTocsTable.reset();
}

// The table stays owned by the database; the pointer ends with it and must not be deleted by the
// caller.
TLxDBTopicsTocsTable* TLxDBTopicsDatabse::GetTocsTable()
{
    if (!FTocsTable)
        FTocsTable = std::make_unique<TLxDBTopicsTocsTable>(this);
    return FTocsTable.get();
}

// Created on the first call, with the same ownership as the contents table.
TLxDBTopicsIndicesTable* TLxDBTopicsDatabse::GetIndicesTable()
{
    if (!FIndicesTable)
        FIndicesTable = std::make_unique<TLxDBTopicsIndicesTable>(this);
    return FIndicesTable.get();
}
