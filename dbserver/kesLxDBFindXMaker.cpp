/*
 * Extends a find database so that it can be searched by title too. Build reads the topics from the
 * table of contents, walks the TBL_FIND rows of the work file in ID order, adds view codes and
 * word lists to them and fills TBL_TITLE. State carries over from row to row: HandleHtmlRow opens
 * headings with InsertTitleRecord and gathers text with StartDoc and AppendDoc, and
 * InsertDocRecord must write the gathered text before another heading or document starts. PDF rows
 * take the simpler path of InsertPdfRows. Apart from this, WarmUpCurLangDB lists manuals and
 * PreRead runs trial searches on a file.
 */
#include "kesLxDBFindXMaker.h"

#include "LxDBCustomDatabase.h"
#include "LxDBFindTrigram.h"
#include "OstSQLite.h"
#include "kesLxDeviceNumber.h"

#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "OstStrUtl.h"
#include "OstWinUtl.h"
#include "kesLxFovIOManager.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace {

QString Hex(std::int64_t Value)
{
    return QString::number(Value, 16).toUpper();
}

QString Q(const QString& Text)
{
    return OstQuoteText(Text);
}

QString Words(const QString& Text)
{
    QString result;
    KesRemoveWordDelimiters(Text, false, result);
    return result;
}

QString ColText(TOstSQLite& Db, int Column)
{
    QString text;
    Db.GetColTextDef(Column, QString(), text);
    return text;
}

// A query that fails counts as "no such table". The query is ended before returning, since the
// connection holds one statement at a time.
bool TableExists(TOstSQLite& Db, const QString& Name)
{
    bool found = false;
    if (Db.BeginQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE (type='table') AND (name=%1);").arg(Q(Name)))) {
        found = Db.NextQuery() == OST_SQLITE_ROW;
        Db.EndQuery();
    }
    return found;
}

// The list keeps a comma at both ends so that whole numbers are matched: 5 gives ",5,", then 12
// gives ",5,12,", a second 5 changes nothing, and 1 would not be found inside 12. Filters of 1 and
// below are not listed.
void AddFilter(QString& FilterText, int Filter)
{
    if (Filter <= 1)
        return;
    const QString number = QString::number(Filter);
    if (FilterText.isEmpty())
        FilterText = QLatin1Char(',') + number + QLatin1Char(',');
    else if (!FilterText.contains(QLatin1Char(',') + number + QLatin1Char(',')))
        FilterText += number + QLatin1Char(',');
}

// In these templates the percent signs around WORD1 and WORD2 are part of the placeholder and also
// the LIKE wildcards, so the text put in their place has to bring its own. "$" escapes a wildcard
// inside a word.
const QString kTitleTemplate = QStringLiteral(
    "SELECT DISTINCT TTL_ID, TTL_KIND, TTL_PRIDS, TTL_HDNAVID, TTL_TXNAVID, TTL_LNNAVIID, TTL_VWHEAD, TTL_HEAD, TTL_TEXT "
    "FROM TBL_TITLE WHERE((((TTL_HEAD LIKE '%WORD2%' ESCAPE '$')OR(TTL_TEXT LIKE '%WORD2%' ESCAPE '$')OR(TTL_OMDOCS LIKE "
    "'%WORD2%' ESCAPE '$'))AND((TTL_HEAD LIKE '%WORD1%' ESCAPE '$')OR(TTL_TEXT LIKE '%WORD1%' ESCAPE '$')OR(TTL_OMDOCS "
    "LIKE '%WORD1%' ESCAPE '$')))) ORDER BY TTL_ID ASC LIMIT 8000;");
const QString kFindTemplate = QStringLiteral(
    "SELECT DISTINCT FND_NAVID, FND_HEAD, FND_TEXT FROM TBL_FIND WHERE((FND_FILTER>0)AND((((FND_HEAD LIKE '%WORD2%' "
    "ESCAPE '$')OR(FND_TEXT LIKE '%WORD2%' ESCAPE '$'))AND((FND_HEAD LIKE '%WORD1%' ESCAPE '$')OR(FND_TEXT LIKE "
    "'%WORD1%' ESCAPE '$'))))) ORDER BY FND_ID ASC LIMIT 15000;");
const QString kViewTemplate = QStringLiteral(
    "SELECT DISTINCT FND_NAVID, FND_FILTER, FND_VWCODE, FND_FLTYPE, FND_HEAD, FND_TEXT FROM TBL_FIND WHERE((FND_FILTER=2)"
    "AND(((FND_HEAD LIKE '%WORD2%' ESCAPE '$')OR(FND_TEXT LIKE '%WORD2%' ESCAPE '$')OR(FND_OMDOCS LIKE '%WORD2%' ESCAPE "
    "'$'))AND(FND_FLCODE LIKE '%WORD1%' ESCAPE '$'))) ORDER BY FND_ID ASC LIMIT 5000;");
const QString kCodeTemplate = QStringLiteral(
    "SELECT DISTINCT FND_NAVID, FND_FILTER, FND_FLCODE, FND_FLTYPE, FND_HEAD, FND_TEXT FROM TBL_FIND WHERE((FND_FILTER=2)"
    "AND(((FND_HEAD LIKE '%WORD2%' ESCAPE '$')OR(FND_TEXT LIKE '%WORD2%' ESCAPE '$'))AND((FND_FLCODE LIKE '%WORD1%' "
    "ESCAPE '$')OR(FND_FLCODE LIKE '%WORD1%' ESCAPE '$')OR(FND_FLCODE LIKE '%WORD1%' ESCAPE '$')))) ORDER BY FND_ID ASC "
    "LIMIT 5000;");

} // namespace

// ---- Topics ----

void TLxDBFindXTopicCollection::Clear()
{
    // FLast points into the items FTopics owns, so both are emptied together.
    FTopics.clear();
    std::fill(std::begin(FLast), std::end(FLast), nullptr);
    FPosition = 0;
    SingleTopic = false;
}

// FLast holds the latest topic of each level from 1 to 10, and the parent is the latest one a
// level higher. Levels 1, 2, 2, 1, 2 make the second and third topics children of the first, and
// the fifth a child of the fourth. A topic whose upper level was skipped, or whose level is
// outside 1 to 10, gets no parent.
void TLxDBFindXTopicCollection::AddTopic(const QString& NavID, int Level)
{
    auto topic = std::make_unique<TLxDBFindXTopicItem>();
    topic->NavID = NavID.toUpper();
    topic->Level = Level;
    if (Level >= 1 && Level <= 10)
        topic->Parent = FLast[Level - 1];
    if (Level >= 1 && Level <= 10) {
        FLast[Level] = topic.get();
        // A new topic ends the deeper branches of the one before it.
        for (int l = Level + 1; l <= 10; ++l)
            FLast[l] = nullptr;
    }
    FTopics.push_back(std::move(topic));
}

// The search only moves forward: a hit puts the position behind it, so a NavID listed twice yields
// its two topics in turn, while a miss leaves the position for the next row. With SingleTopic the
// one topic answers for whatever NavID is asked.
TLxDBFindXTopicItem* TLxDBFindXTopicCollection::FindNext(const QString& NavID)
{
    if (SingleTopic)
        return FTopics.empty() ? nullptr : FTopics.front().get();
    for (int i = FPosition; i < int(FTopics.size()); ++i) {
        if (FTopics[size_t(i)]->NavID.compare(NavID, Qt::CaseInsensitive) == 0) {
            FPosition = i + 1;
            return FTopics[size_t(i)].get();
        }
    }
    return nullptr;
}

// ---- Heading paths ----

QString TLxDBFindXHeadItem::Path(bool SingleTopic, const std::function<QString(const TLxDBFindXHeadItem*)>& Part) const
{
    // Walking goes from this heading outwards, so prepending puts the outermost heading first.
    // With SingleTopic the path is this heading alone.
    QStringList parts;
    for (const TLxDBFindXHeadItem* h = this; h; h = SingleTopic ? nullptr : h->Parent)
        parts.prepend(Part(h));
    return parts.join(QLatin1Char('\t'));
}

QString TLxDBFindXHeadItem::NavIdPath(bool SingleTopic) const
{
    return Path(SingleTopic, [](const TLxDBFindXHeadItem* h) { return h->NavID; });
}

QString TLxDBFindXHeadItem::HeadPath(bool SingleTopic) const
{
    return Path(SingleTopic, [](const TLxDBFindXHeadItem* h) { return h->HeadingText; });
}

QString TLxDBFindXHeadItem::WordsPath(bool SingleTopic) const
{
    return Path(SingleTopic, [](const TLxDBFindXHeadItem* h) { return h->TextWords; });
}

QString TLxDBFindXHeadItem::ParentIdsText(bool SingleTopic) const
{
    // The heading rows around a text row, outermost first: before the ":" those under
    // which it is the first text row (the headings up to the first one that has a text
    // row already), after it the other enclosing headings, as the title search reads them.
    QStringList own;
    QStringList other;
    bool first = true;
    for (const TLxDBFindXHeadItem* h = this; h; h = SingleTopic ? nullptr : h->Parent) {
        // Once a heading with a text row is met, the flag stays false for the headings further
        // out. With an outer heading in row 10 that has text and an inner one in row 31 that has
        // none, the result is "1F:A".
        first = first && h->TextRow == 0;
        if (first)
            own.prepend(Hex(h->RowID));
        else if (!SingleTopic)
            other.prepend(Hex(h->RowID));
    }
    return own.join(QLatin1Char(' ')) + QLatin1Char(':') + other.join(QLatin1Char(' '));
}

// Shows the enclosing headings that have no text row yet, but at least the direct parent. For A >
// B > C, where only A has text, this gives B and C; it gives the same when B has text too, and all
// three when none has. Like ParentIdsText it depends on TextRow, so it must run before SetDocRow.
QString TLxDBFindXHeadItem::ViewHeadText(bool SingleTopic) const
{
    QStringList parts;
    if (!SingleTopic) {
        for (const TLxDBFindXHeadItem* p = Parent; p && p->TextRow == 0; p = p->Parent)
            parts.prepend(p->HeadingText);
        if (parts.isEmpty() && Parent)
            parts << Parent->HeadingText;
    }
    parts << HeadingText;
    return parts.join(QLatin1Char('\t'));
}

// The first text row stays; later ones are ignored. Outside SingleTopic the ID is passed up to the
// parents, so a heading with a text row has only ancestors with one, and the climb can stop at the
// first that is set.
void TLxDBFindXHeadItem::SetDocRow(std::int64_t ID, bool SingleTopic)
{
    if (TextRow != 0)
        return;
    TextRow = ID;
    if (!SingleTopic && Parent)
        Parent->SetDocRow(ID, SingleTopic);
}

// ---- The builder ----

TLxDBFindXDatabseMaker::TLxDBFindXDatabseMaker()
{
    // The connections of the builder open files only once the engine is loaded.
    OstLoadSQLiteLibrary();
}
TLxDBFindXDatabseMaker::~TLxDBFindXDatabseMaker() = default;

void TLxDBFindXDatabseMaker::LogQueryError(const QString& Method, const QString& File, const QString& SQL) const
{
    OstWriteLog(QStringLiteral("TLxDBFindXDatabseMaker.") + Method + QStringLiteral(" --- QueryError(") + File
                + QStringLiteral(")\r\n") + SQL + QStringLiteral("\r\n-----"));
}

// The abort is remembered: once the callback has said yes, this stays true until Build resets it,
// even if the callback changes its answer.
bool TLxDBFindXDatabseMaker::CheckAbort()
{
    if (FAbort && FAbort())
        FAborted = true;
    return FAborted;
}

// Extends WorkFile in place; TopicDB is only read, and FindDB is merely watched for its presence
// during the run. FilterText returns the filter numbers above 1. On False, FErrorText may hold the
// reason.
bool TLxDBFindXDatabseMaker::Build(const QString& TopicDB, const QString& FindDB, QString& FilterText,
                                   const QString& WorkFile)
{
    // The row walk depends on what earlier rows left behind, so a second Build on the same object
    // has to start from an empty state.
    FErrorText.clear();
    FMaxLevel = 0;
    FAborted = false;
    FilterText.clear();
    FTopics.Clear();
    FHeadPool.clear();
    FHeadPath.clear();
    FTopic = nullptr;
    FHeading = nullptr;
    FHasPending = false;
    FPending = {};
    FLastHtml.clear();
    FLastPage.clear();
    FRowPage.clear();
    FRowNav.clear();
    FRowText.clear();
    FHasBoundary = false;
    FPdf = false;
    FPdfHeadKey.clear();
    FPdfFirstNav.clear();
    if (!OstFileExists(WorkFile, 0)) {
        FErrorText = QStringLiteral("File not found ... ") + WorkFile;
        return false;
    }
    if (!ReadTopics(TopicDB)) {
        // ReadTopics sets its own text when its query fails; the general message covers the other
        // cases, such as a missing file or an empty table of contents.
        if (FErrorText.isEmpty())
            FErrorText = QStringLiteral("Database can not be readed ... ") + TopicDB;
        return false;
    }
    FWork = std::make_unique<TOstSQLite>();
    FWorkFile = WorkFile;
    if (FWork->Open(WorkFile, true) != 0) {
        FErrorText = QStringLiteral("Database can not be opened ... ") + WorkFile;
        FWork.reset();
        return false;
    }
    FWork->Exec(QStringLiteral("PRAGMA read_uncommitted=1;"));
    // SQLite refuses to add a column that exists already, so the presence of TBL_TITLE also stands
    // for the two added columns.
    if (!TableExists(*FWork, QStringLiteral("TBL_TITLE"))) {
        FWork->ExecSQL(QStringLiteral("ALTER TABLE TBL_FIND ADD COLUMN FND_VWCODE TEXT;"));
        FWork->ExecSQL(QStringLiteral("ALTER TABLE TBL_FIND ADD COLUMN FND_OMDOCS TEXT;"));
        FWork->ExecSQL(QStringLiteral(
            "CREATE TABLE TBL_TITLE (TTL_ID INTEGER PRIMARY KEY, TTL_KIND INTEGER, TTL_PRIDS TEXT, TTL_FILTER INTEGER, "
            "TTL_LDR INTEGER, TTL_HDNAVID TEXT, TTL_TXNAVID TEXT, TTL_LNNAVIID TEXT, TTL_VWHEAD TEXT, TTL_HEAD TEXT, "
            "TTL_TEXT TEXT, TTL_OMDOCS TEXT);"));
    }
    // The results of the statements above are not looked at; what counts is whether the table is
    // there now.
    bool ok = TableExists(*FWork, QStringLiteral("TBL_TITLE"));
    if (ok) {
        // The row updates, title rows and trigrams are kept or dropped as one. The new columns and
        // the table itself were made before this point and are not part of it.
        FWork->BeginTP(QStringLiteral("TBL_TITLE"));
        ok = UpdateTables(FindDB, FilterText) && KesWriteTitleTrigrams(*FWork);
        if (ok)
            FWork->CommitTP(QStringLiteral("TBL_TITLE"));
        else
            FWork->RollbackTP(QStringLiteral("TBL_TITLE"));
        if (ok)
            FWork->ExecSQL(QStringLiteral("CREATE INDEX TTL_IDX ON TBL_TITLE(TTL_ID);"));
    }
    FWork->Close();
    FWork.reset();
    // The path holds plain pointers into the pool, so it is emptied first.
    FHeadPath.clear();
    FHeadPool.clear();
    return ok;
}

// The topics come from entries below level 1, moved up by one: a TOC_LEVEL of 2 becomes topic
// level 1. False when the file cannot be opened, the query fails or no entry is usable.
bool TLxDBFindXDatabseMaker::ReadTopics(const QString& TopicDB)
{
    TOstSQLite db;
    if (!OstFileExists(TopicDB, 0) || db.Open(TopicDB, false) != 0)
        return false;
    const QString sql = QStringLiteral("SELECT TOC_LEVEL, TOC_NAVID FROM TBL_TOCS ORDER BY TOC_ID ASC;");
    QString firstLevel1;
    if (!db.BeginQuery(sql)) {
        LogQueryError(QStringLiteral("ReadTopics"), TopicDB, sql);
        FErrorText = QStringLiteral("Error of query ... ") + sql;
        db.Close();
        return false;
    }
    while (db.NextQuery() == OST_SQLITE_ROW) {
        const int level = db.GetColIntDef(0, 0);
        const QString nav = ColText(db, 1);
        // A null firstLevel1 means that no level 1 entry has been seen; the first one is
        // remembered and later ones do not replace it.
        if (level > 1)
            FTopics.AddTopic(nav, level - 1);
        else if (level == 1 && firstLevel1.isNull())
            firstLevel1 = nav.isNull() ? QStringLiteral("") : nav;
    }
    db.EndQuery();
    db.Close();
    // A table of contents with nothing below level 1 is reduced to one topic at level 0, which
    // FindNext then returns for every page.
    if (FTopics.GetCount() == 0 && !firstLevel1.isNull()) {
        FTopics.AddTopic(firstLevel1, 0);
        FTopics.SingleTopic = true;
    }
    return FTopics.GetCount() > 0;
}

// Reads the find rows into memory, then writes the view code and words of each back and hands it
// on to the HTML or the PDF path. False ends the build and makes Build roll back.
bool TLxDBFindXDatabseMaker::UpdateTables(const QString& FindDB, QString& FilterText)
{
    const QString sql = QStringLiteral("SELECT FND_ID, FND_FILTER, FND_LDR, FND_FLCODE, FND_NAVID, FND_HTML, FND_HEAD, "
                                       "FND_TEXT FROM TBL_FIND ORDER BY FND_ID ASC;");
    // The rows are read first: the connection holds one statement, and the updates need it.
    std::vector<TLxDBFindXFindRecord> rows;
    if (!FWork->BeginQuery(sql)) {
        LogQueryError(QStringLiteral("UpdateTables"), FWorkFile, sql);
        FErrorText = QStringLiteral("Error of query ... ") + sql;
        return false;
    }
    while (FWork->NextQuery() == OST_SQLITE_ROW) {
        TLxDBFindXFindRecord r;
        r.ID = FWork->GetColIntDef(0, 0);
        r.Filter = FWork->GetColIntDef(1, 0);
        r.Ldr = FWork->GetColIntDef(2, 0);
        r.FlCode = ColText(*FWork, 3);
        r.NavID = ColText(*FWork, 4).toUpper();
        r.Html = ColText(*FWork, 5);
        const QString head = ColText(*FWork, 6);
        const QString text = ColText(*FWork, 7);
        r.Head = head;
        // "<>" separates pieces of the stored text: "on<>off" becomes "on off" here. For the words
        // below it is a tab while the delimiters are removed, and a space afterwards.
        r.Text = OstMLDecode(QString(text).replace(QStringLiteral("<>"), QStringLiteral(" ")));
        r.HeadWords = Words(head);
        r.TextWords = Words(OstMLDecode(QString(text).replace(QStringLiteral("<>"), QStringLiteral("\t"))))
                          .replace(QLatin1Char('\t'), QLatin1Char(' '));
        rows.push_back(std::move(r));
    }
    FWork->EndQuery();

    QElapsedTimer clock;
    clock.start();
    qint64 nextCheck = 5000;
    for (TLxDBFindXFindRecord& row : rows) {
        OstProcessMessages(0);
        if (CheckAbort()) {
            FErrorText = QStringLiteral("Was interrupted.");
            return false;
        }
        // The file is looked for after 5 seconds at first, then with pauses of at least 3 seconds,
        // so that the check does not cost a disk access per row.
        if (clock.elapsed() > nextCheck) {
            if (!OstFileExists(FindDB, 0)) {
                FErrorText = QStringLiteral("Disappearance of files ... ") + FindDB;
                return false;
            }
            nextCheck = clock.elapsed() + 3000;
        }
        // The filter is recorded as stored, before the next step may lower it, so a filter of 5
        // without a code is still listed.
        AddFilter(FilterText, row.Filter);
        // The lowered value is used for the view code, the merging and the title rows; the update
        // below does not write it back to FND_FILTER.
        if (row.Filter < 1 || (row.Filter > 1 && row.FlCode.isEmpty()))
            row.Filter = 1;
        bool cancelled = false;
        // The callback lets a long code expansion be stopped midway; the flag tells that stop
        // apart from a normal return.
        KesMakeViewCodeEx(row.Filter, row.FlCode, false, row.VwCode, [this, &cancelled](TObject*, bool& Cancel) {
            Cancel = CheckAbort();
            cancelled = cancelled || Cancel;
        });
        if (cancelled) {
            FErrorText = QStringLiteral("Was interrupted.");
            return false;
        }
        const QString update = QStringLiteral("UPDATE TBL_FIND SET FND_VWCODE=%1, FND_OMDOCS=%2 WHERE(FND_ID=%3);")
                                   .arg(Q(row.VwCode), Q(QString(row.HeadWords + QLatin1Char(' ') + row.TextWords).trimmed()))
                                   .arg(row.ID);
        if (!FWork->ExecSQL(update)) {
            FErrorText = QStringLiteral("Query execution failure ... ") + update;
            return false;
        }
        const int pdf = KesClassifyPdfLink(row.NavID);
        // The first link of class 3 or 4 switches the run to PDF for good: the rows after it go to
        // InsertPdfRows whatever their own class is.
        if (FPdf || pdf == 3 || pdf == 4) {
            FPdf = true;
            InsertPdfRows(row);
            continue;
        }
        if (!HandleHtmlRow(row))
            return false;
    }
    // Text is written when the next document or heading begins, so the last one is still pending
    // here. If the last heading has no text row and nothing is pending, the last row becomes its
    // document.
    if (!FPdf && !rows.empty()) {
        if (FHeading && FHeading->TextRow == 0 && !FHasPending)
            StartDoc(rows.back(), FHeading);
        if (!InsertDocRecord())
            return false;
    }
    return true;
}

// Decides whether a row opens a heading, starts a document, joins the pending one or is passed
// over. A row that repeats the topic's first heading cannot be judged alone; it is held in
// FBoundary and settled when the next row arrives.
bool TLxDBFindXDatabseMaker::HandleHtmlRow(const TLxDBFindXFindRecord& Row)
{
    if (FHasBoundary) {
        FHasBoundary = false;
        const TLxDBFindXFindRecord saved = FBoundary;
        // If the next row is headed by the held row's text, the held row was a heading. Otherwise
        // it is ordinary text, joined or started anew as was decided when it was held.
        if (saved.Text.compare(Row.Head, Qt::CaseInsensitive) == 0) {
            if (!InsertDocRecord() || !InsertTitleRecord(saved))
                return false;
        } else if (FBoundaryMerge) {
            AppendDoc(saved);
        } else {
            if (!InsertDocRecord())
                return false;
            if (!FHeading) {
                if (!InsertTitleRecord(saved))
                    return false;
            } else if (!saved.Head.isEmpty() && !saved.Text.isEmpty()) {
                StartDoc(saved, FHeading);
            }
        }
    }
    // Compared before FLastHtml is replaced. Held rows count as well, so the comparison is with
    // the row directly before.
    const bool htmlChanged = Row.Html.compare(FLastHtml, Qt::CaseInsensitive) != 0;
    FLastHtml = Row.Html;
    // "AB12.T1R3" splits into page "AB12" and anchor "T1R3"; without a dot the whole NavID is the
    // page. UpdateTables has made the NavID upper case, which the letter test for table rows below
    // relies on.
    const qsizetype dot = Row.NavID.indexOf(QLatin1Char('.'));
    const QString page = dot < 0 ? Row.NavID : Row.NavID.left(dot);
    const QString anchor = dot < 0 ? QString() : Row.NavID.mid(dot + 1);

    bool topicRow = false;
    // Only a row without an anchor can open a topic. FindNext moves on after a hit, so it must be
    // asked just once for a row.
    if (anchor.isEmpty()) {
        if (TLxDBFindXTopicItem* topic = FTopics.FindNext(Row.NavID)) {
            topicRow = true;
            FTopic = topic;
        }
    }
    // A page row that is not in the table of contents, but carries the first heading of the
    // current topic, may continue that topic or open a heading under it. Topics whose first
    // heading has left the path are not considered.
    const bool boundary = anchor.isEmpty() && !topicRow && !Row.Head.isEmpty() && !Row.Text.isEmpty() && FTopic
                          && !FTopic->Dropped && FTopic->FirstHead
                          && FTopic->FirstHead->HeadingText.compare(KesTextBeforeHyphen(Row.Head), Qt::CaseInsensitive) == 0;
    // Rows join the pending text while they come from the same HTML file. A filter above 1 starts
    // a document of its own, so that its text keeps its own filter.
    bool merge = FHasPending && !htmlChanged && !topicRow && Row.Filter <= 1;
    const bool tableRow = anchor.contains(QLatin1Char('T')) && anchor.contains(QLatin1Char('R'));
    // Table rows can only lose the merge here. A long table is cut into documents: with 620
    // characters pending, a row of 80 starts a new one, while a row of 40 is still added. A change
    // of page cuts as well, unless this or the previous table row has no text.
    if (tableRow) {
        if (!Row.Text.isEmpty() && !FRowText.isEmpty()) {
            if (page == FRowPage || page == FLastPage) {
                if (Row.Text.size() > 50 && FPending.Text.size() > 500)
                    merge = false;
            } else {
                merge = false;
            }
        }
        FRowPage = page;
        FRowNav = Row.NavID;
        FRowText = Row.Text;
    }
    // Set after the table test, which needs the page of the row before.
    FLastPage = page;

    // The merge decision is stored with the row, because the values it came from will have changed
    // by the next call.
    if (boundary) {
        FHasBoundary = true;
        FBoundary = Row;
        FBoundaryMerge = merge;
        return true;
    }
    if (merge) {
        AppendDoc(Row);
        return true;
    }
    // The pending text belongs to the heading open until now and must be written before a new
    // heading or document replaces it.
    if (!InsertDocRecord())
        return false;
    if (topicRow || !FHeading) {
        // Rows that come before the first matching topic have no heading to belong to, so the
        // build fails at the first of them.
        if (!FTopic) {
            FErrorText = QStringLiteral("InsertTitleRecord - Query execution failure ... ") + Row.NavID;
            return false;
        }
        return InsertTitleRecord(Row);
    }
    // A row with only a head or only a text does not start a document and is passed over.
    if (!Row.Head.isEmpty() && !Row.Text.isEmpty())
        StartDoc(Row, FHeading);
    return true;
}

// The values follow the column order of CREATE TABLE TBL_TITLE, and the NULL lets SQLite assign
// the ID. Kind is the level for a heading, 0 for plain text and level + 10 for text with its
// headings. On failure FErrorText holds the statement, and the callers put their message before
// it.
std::int64_t TLxDBFindXDatabseMaker::InsertRow(int Kind, const QString& PrIds, int Filter, int Ldr, const QString& HdNav,
                                               const QString& TxNav, const QString& LnNav, const QString& VwHead,
                                               const QString& Head, const QString& Text, const QString& OmDocs)
{
    // The free texts go in with one last arg call, so a "%7" inside a heading is not taken for a
    // placeholder. The values set before them are numbers and lists of row IDs.
    const QString sql = QStringLiteral("INSERT INTO TBL_TITLE VALUES(NULL, %1, %2, %3, %4, %5, %6, %7, %8, %9, %10, %11);")
                            .arg(Kind)
                            .arg(Q(PrIds))
                            .arg(Filter)
                            .arg(Ldr)
                            .arg(Q(HdNav), Q(TxNav), Q(LnNav), Q(VwHead), Q(Head), Q(Text), Q(OmDocs));
    const std::int64_t id = FWork->InsertSQL(sql);
    if (id <= 0)
        FErrorText = sql;
    return id;
}

// Each source row gives three title rows: a heading of kind 1, its text of kind 0 and both
// together as kind 11, that is level 1 + 10.
bool TLxDBFindXDatabseMaker::InsertPdfRows(const TLxDBFindXFindRecord& Row)
{
    // Consecutive rows with the same head count as one section, and the combined row points to the
    // section's first page as well as to its own.
    if (FPdfFirstNav.isEmpty() || Row.Head != FPdfHeadKey) {
        FPdfHeadKey = Row.Head;
        FPdfFirstNav = Row.NavID;
    }
    bool ok = true;
    const std::int64_t head = InsertRow(1, QString(), 0, 0, QString(), QString(), QString(), QString(), Row.Head, QString(),
                                        Row.HeadWords);
    if (head <= 0)
        ok = false;
    if (InsertRow(0, QString(), 1, 0, QString(), QString(), QString(), QString(), QString(), Row.Text, Row.TextWords) <= 0)
        ok = false;
    if (InsertRow(11, QString::number(head) + QLatin1Char(':'), 1, 0, FPdfFirstNav, Row.NavID, QString(),
                  KesTextBeforeHyphen(Row.Head), Row.Head, Row.Text, Row.HeadWords + QLatin1Char('\t') + Row.TextWords)
        <= 0)
        ok = false;
    if (!ok)
        FErrorText = QStringLiteral("InsertSourceRecord - Query execution failure ... ") + FErrorText;
    return ok;
}

// The first heading of a topic takes the topic's level and hangs under the first heading of the
// parent topic, if that has one. Further headings of the same topic go one level below its first.
bool TLxDBFindXDatabseMaker::InsertTitleRecord(const TLxDBFindXFindRecord& Row)
{
    if (!FTopic)
        return false;
    FHeadPool.push_back(std::make_unique<TLxDBFindXHeadItem>());
    TLxDBFindXHeadItem* item = FHeadPool.back().get();
    item->Topic = FTopic;
    if (!FTopic->FirstHead) {
        FTopic->FirstHead = item;
        item->Level = FTopic->Level;
        item->Parent = FTopic->Parent ? FTopic->Parent->FirstHead : nullptr;
    } else {
        item->Level = FTopic->Level + 1;
        item->Parent = FTopic->FirstHead;
    }
    // A heading of level n keeps n - 1 entries of the path: with levels 1 and 2 on it, another
    // level 2 removes the old one. A topic whose first heading is removed is marked as dropped,
    // except when that heading is the new item's parent, as happens with the level 0 topic of
    // SingleTopic.
    const size_t keep = size_t(std::max(0, item->Level - 1));
    while (FHeadPath.size() > keep) {
        TLxDBFindXHeadItem* dropped = FHeadPath.back();
        if (dropped->Topic && dropped->Topic->FirstHead == dropped && dropped != item->Parent)
            dropped->Topic->Dropped = true;
        FHeadPath.pop_back();
    }
    FHeadPath.push_back(item);
    FMaxLevel = std::max(FMaxLevel, item->Level);
    item->NavID = Row.NavID;
    if (!Row.Text.isEmpty())
        item->Head = Row.Head;
    // When a row has both, its text is the new heading and its head is kept apart in Head.
    item->HeadingText = Row.Text.isEmpty() ? Row.Head : Row.Text;
    item->HeadWords = Row.HeadWords;
    item->TextWords = Row.TextWords;
    item->RowID = InsertRow(item->Level, QString(), 0, 0, QString(), QString(), QString(), QString(), item->HeadingText,
                            QString(), Row.TextWords);
    FHeading = item;
    if (item->RowID <= 0) {
        FErrorText = QStringLiteral("InsertTitleRecord - Query execution failure ... ") + FErrorText;
        return false;
    }
    return true;
}

// Replaces the pending document without writing it, so callers must first run InsertDocRecord or
// see that nothing is pending.
void TLxDBFindXDatabseMaker::StartDoc(const TLxDBFindXFindRecord& Row, TLxDBFindXHeadItem* Heading)
{
    FPending = {Heading, Row.Filter, Row.Ldr, Row.NavID, Row.NavID, QString(), Row.Head, Row.Text, Row.HeadWords,
                Row.TextWords};
    FHasPending = true;
}

// Heading, filter and first link stay those of the row that started the document; the Ldr values
// add up.
void TLxDBFindXDatabseMaker::AppendDoc(const TLxDBFindXFindRecord& Row)
{
    if (Row.Text.isEmpty() || !FHasPending)
        return;
    FPending.LastNav = Row.NavID;
    // Notes where each added piece begins, as the hexadecimal text length before the addition:
    // with 26 characters pending, a row "P.A3" is noted as "1A P.A3". It must therefore come
    // before the text grows; the position is that of the joining space.
    FPending.LinkList =
        QString(FPending.LinkList + QLatin1Char('\t') + Hex(FPending.Text.size()) + QLatin1Char(' ') + Row.NavID).trimmed();
    FPending.Text = QString(FPending.Text + QLatin1Char(' ') + Row.Text).trimmed();
    FPending.TextWords = QString(FPending.TextWords + QLatin1Char(' ') + Row.TextWords).trimmed();
    FPending.Ldr += Row.Ldr;
}

// Having nothing pending is a success, so callers can flush at any time. The text goes in twice:
// alone as kind 0, then with its heading path as level + 10, which is 12 under a level 2 heading.
bool TLxDBFindXDatabseMaker::InsertDocRecord()
{
    if (!FHasPending)
        return true;
    // Cleared before the inserts, so a failed document is not tried again.
    FHasPending = false;
    const TPendingDoc doc = FPending;
    FPending = {};
    if (InsertRow(0, QString(), doc.Filter, doc.Ldr, QString(), QString(), QString(), QString(), QString(), doc.Text,
                  doc.TextWords)
        <= 0) {
        FErrorText = QStringLiteral("Query execution failure ... ") + FErrorText;
        return false;
    }
    TLxDBFindXHeadItem* h = doc.Heading;
    const bool single = FTopics.SingleTopic;
    const int level = h ? h->Level : 0;
    const std::int64_t id =
        InsertRow(level + 10, h ? h->ParentIdsText(single) : QString(), doc.Filter, doc.Ldr, h ? h->NavIdPath(single) : QString(),
                  QString(doc.FirstNav + QLatin1Char('\t') + doc.LastNav).trimmed(), doc.LinkList,
                  h ? h->ViewHeadText(single) : QString(), h ? h->HeadPath(single) : QString(), doc.Text,
                  QString((h ? h->WordsPath(single) : QString()) + QLatin1Char('\t') + doc.TextWords).trimmed());
    if (id <= 0) {
        FErrorText = QStringLiteral("InsertDocRecord - Query execution failure ... ") + FErrorText;
        return false;
    }
    // The row above was built from the headings' state before this text. Marking them earlier
    // would make ParentIdsText treat this first text as a later one.
    if (h)
        h->SetDocRow(id, single);
    return true;
}

// Gets the filter list from an existing file in the format Build returns. Build leaves FND_FILTER
// unchanged, so the numbers are the same.
bool TLxDBFindXDatabseMaker::ReadFilterList(const QString& FindX2File, QString& FilterText)
{
    FilterText.clear();
    TOstSQLite db;
    if (!OstFileExists(FindX2File, 0) || db.Open(FindX2File, false) != 0) {
        FErrorText = QStringLiteral("Database can not be opened ... ") + FindX2File;
        return false;
    }
    const QString sql = QStringLiteral(
        "SELECT FND_FILTER FROM TBL_FIND GROUP BY FND_FILTER HAVING (FND_FILTER>1) ORDER BY FND_ID ASC;");
    bool ok = db.BeginQuery(sql);
    if (ok) {
        while (db.NextQuery() == OST_SQLITE_ROW)
            AddFilter(FilterText, db.GetColIntDef(0, 0));
        db.EndQuery();
    } else {
        LogQueryError(QStringLiteral("ReadFilterList"), FindX2File, sql);
        FErrorText = QStringLiteral("Error of query ... ") + sql;
    }
    db.Close();
    return ok;
}

// Adds the keys of the manuals in the selected languages to List, in MAN_ID order and without
// clearing it first. A missing index database or a failed query adds nothing.
void TLxDBFindXDatabseMaker::WarmUpCurLangDB(const TLxLanguageSelection& Selection, QStringList& List)
{
    const QString file = KesGetIOManager()->GetIndexDatabaseFileName(false, 0);
    TOstSQLite db;
    if (!OstFileExists(file, 0) || db.Open(file, false) != 0)
        return;
    QString condition;
    KesMakeLangIDCondition(Selection, QStringLiteral("MAN_LANGID"), false, condition);
    const QString sql =
        QStringLiteral("SELECT MAN_MODEL, MAN_VER FROM TBL_MANUAL WHERE %1 ORDER BY MAN_ID ASC;").arg(condition);
    if (db.BeginQuery(sql)) {
        while (db.NextQuery() == OST_SQLITE_ROW) {
            const QString key = KesBuildManualKey(ColText(db, 0), ColText(db, 1));
            if (!key.isEmpty())
                List << key;
        }
        db.EndQuery();
    } else {
        LogQueryError(QStringLiteral("WarmUpCurLangDB"), file, sql);
    }
    db.Close();
}

void TLxDBFindXDatabseMaker::PrvSelect(TOstSQLite& Db, const QString& SQL)
{
    QElapsedTimer clock;
    clock.start();
    if (!Db.BeginQuery(SQL)) {
        LogQueryError(SQL.contains(QStringLiteral("TBL_TITLE")) ? QStringLiteral("PrvSelectTITLEDB")
                                                                : QStringLiteral("PrvSelectFINDDB"),
                      QString(), SQL);
        return;
    }
    // The rows are thrown away; reading them is the purpose. Time and abort are checked between
    // rows only, so one slow step can take longer than the 2 seconds.
    while (Db.NextQuery() == OST_SQLITE_ROW && clock.elapsed() < 2000 && !CheckAbort())
        Db.GetColIntDef(0, 0);
    Db.EndQuery();
}

// Runs the search statements with fixed words. A LIKE pattern that starts with a wildcard cannot
// be looked up in an index, so SQLite has to go through the rows and read them from the file. With
// Twice the file is opened again for the second pass.
void TLxDBFindXDatabseMaker::PreRead(const QString& FindX2File, bool TitleMode, bool Twice)
{
    for (int pass = 0; pass < (Twice ? 2 : 1); ++pass) {
        if (CheckAbort())
            return;
        // The companion file has the same name with another extension. The searches by filter code
        // run only when it exists and is not empty.
        const qsizetype dot = FindX2File.lastIndexOf(QLatin1Char('.'));
        const QString fdev = (dot < 0 ? FindX2File : FindX2File.left(dot)) + QStringLiteral(".fdev");
        std::int64_t size = 0;
        const bool filters = OstFileExists(fdev, 0) && OstGetFileSize(fdev, size, 0) && size > 0;
        TOstSQLite db;
        if (db.Open(FindX2File, false) != 0)
            return;
        if (filters) {
            QString sql = TitleMode ? kViewTemplate : kCodeTemplate;
            sql.replace(QStringLiteral("%WORD2%"), QStringLiteral("%LXDBSRV2%"));
            sql.replace(QStringLiteral("%WORD1%"), QStringLiteral("%LXDBSRV1%"));
            PrvSelect(db, sql);
        }
        QString sql = TitleMode ? kTitleTemplate : kFindTemplate;
        sql.replace(QStringLiteral("%WORD2%"), QStringLiteral("%LXDB.SRV2%"));
        sql.replace(QStringLiteral("%WORD1%"), QStringLiteral("%LXDB.SRV1%"));
        PrvSelect(db, sql);
        db.Close();
    }
}
