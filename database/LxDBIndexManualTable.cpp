/*
 * Answers look-ups on TBL_MANUAL by building an SQL text, running it through a shared row reader
 * and converting the raw columns in a callback. The callback returns false where one row is enough
 * and true where the whole result is walked. Look-ups by key reduce the key to its model first,
 * and keys handed back are built anew from MAN_MODEL and MAN_VER. Most methods reset their outputs
 * before querying, so empty or zero outputs are how a missing row shows. Some queries accept just
 * the listed rows, others any row with MAN_STAT above 0, and the choice decides which manuals a
 * caller can see.
 */
#include "LxDBIndexManualTable.h"

#include "IndexQuery.h"
#include "OstStrUtl.h"

#include <algorithm>

namespace {

// Carries its own leading AND, so it has to follow a finished condition directly and can never
// come first inside WHERE.
const QString kManualFilter = KesManualFilterSql(QStringLiteral("MAN"), QStringLiteral("AND"));

// Yields a quoted literal ready to be joined into SQL. Just the model part of the key is compared,
// so a version in the caller's key does not narrow the search.
QString ModelLiteral(const QString& Key)
{
    return OstQuoteText(KesManualKeyToModel(Key));
}

// The result is placed directly behind the opening bracket of WHERE, so callers add the AND that
// joins it to the next condition.
QString LangCondition(const TLxLanguageSelection& Languages)
{
    QString sql;
    KesMakeLangIDCondition(Languages, QStringLiteral("MAN_LANGID"), false, sql);
    return sql;
}

// MAN_LANGID is stored in the database's own form of language id. Values read from that column
// pass through here before they reach a caller, while conditions inside the SQL work on the stored
// form.
std::int32_t Folded(std::int32_t Value)
{
    return std::int32_t(KesDbLangIdToLangId(win::DWORD(Value)));
}

// Caption of the columns display, title, book, class, issue year, issue month from First.
QString RowCaption(TLxDBCustomDatabase* Db, int First)
{
    // The class must be converted before the caption is built, because the issue prefix depends on
    // it. With First = 0 the class comes from column 3, the year from 4 and the month from 5; the
    // prefix is then put in front of the title from column 1.
    const int docClass = KesToDocClass(Db->ReadColInt(First + 3));
    return KesBuildManualCaption(Db->ReadColText(First),
                                 KesMakeIssuePrefix(docClass, Db->ReadColText(First + 4), Db->ReadColText(First + 5))
                                     + Db->ReadColText(First + 1),
                                 Db->ReadColText(First + 2));
}

// The order is a contract with RowCaption, which reads these six columns by offset. A column
// inserted in the middle would shift the later ones into the wrong parts of the caption; change
// both together.
const QString kCaptionColumns = QStringLiteral("MAN_DISPLAY, MAN_TITLE, MAN_BOOK, MAN_DOCCL, MAN_ISSUEY, MAN_ISSUEM");

} // namespace

// Outputs are reset before the id is checked, so an id of 0 or below gives language 0 and an empty
// key without touching the database. There is no return value; an empty Key tells the caller that
// nothing was found.
void TLxDBIndexManualTable::GetManualDBFile(std::int32_t ManualID, std::int32_t& LangID, QString& Key)
{
    LangID = 0;
    Key.clear();
    if (ManualID <= 0)
        return;
    // The call to arg works on the MAN_ID literal alone, before the pieces are joined, so a
    // percent sign in the other conditions cannot be mistaken for a placeholder.
    const QString sql = QStringLiteral("SELECT DISTINCT MAN_MODEL, MAN_VER, MAN_LANGID FROM TBL_MANUAL WHERE (")
                        + KesListedManualSql() + QStringLiteral("AND(MAN_ID=%1)").arg(ManualID) + kManualFilter
                        + QStringLiteral(");");
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexManualTable.GetManualDBFile"), sql, [&](TLxDBCustomDatabase* db) {
        Key = KesBuildManualKey(db->ReadColText(0), db->ReadColText(1));
        LangID = Folded(db->ReadColInt(2));
        return false;
    });
}

void TLxDBIndexManualTable::GetManualDBFileMedia(std::int32_t ManualID, std::int32_t& LangID, QString& Key,
                                                 win::BYTE& Media)
{
    LangID = 0;
    Key.clear();
    Media = 0;
    if (ManualID <= 0)
        return;
    const QString sql = QStringLiteral("SELECT DISTINCT MAN_MODEL, MAN_VER, MAN_LANGID, MAN_MEDIA FROM TBL_MANUAL WHERE (")
                        + KesListedManualSql() + QStringLiteral("AND(MAN_ID=%1)").arg(ManualID) + kManualFilter
                        + QStringLiteral(");");
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexManualTable.GetManualDBFileMedia"), sql,
                     [&](TLxDBCustomDatabase* db) {
                         Key = KesBuildManualKey(db->ReadColText(0), db->ReadColText(1));
                         LangID = Folded(db->ReadColInt(2));
                         const std::int32_t media = db->ReadColInt(3);
                         // A stored media value above 1 leaves Media at 0, although the key and
                         // the language are still filled in. Media 0 alone therefore does not tell
                         // a converted value from one that was out of range.
                         if (media <= 1)
                             Media = win::BYTE(KesToMediaKind(media));
                         return false;
                     });
}

// Shared by the look-ups by id and by key, which differ only in Condition. Condition must be a
// complete bracketed term, since it is set directly behind AND. An empty one means the caller had
// no usable id or key: the outputs are reset and false is returned without a query.
bool TLxDBIndexManualTable::ReadTitleRow(const QString& Where, const QString& Condition, QString& Title, QString& Key,
                                         win::BYTE& Media, win::BYTE& Author, win::BYTE& DocClass,
                                         std::int32_t& LangID, QString& IssuePrefix, QString& Book)
{
    Title.clear();
    Key.clear();
    IssuePrefix.clear();
    Book.clear();
    Media = Author = DocClass = 0;
    LangID = 0;
    if (Condition.isEmpty())
        return false;
    const QString sql = QStringLiteral("SELECT DISTINCT MAN_DOCCL, MAN_AUTHER, MAN_MEDIA, MAN_MODEL, MAN_VER, "
                                       "MAN_LANGID, MAN_TITLE, MAN_BOOK, MAN_ISSUEY, MAN_ISSUEM FROM TBL_MANUAL WHERE (")
                        + KesListedManualSql() + QStringLiteral("AND") + Condition + kManualFilter + QStringLiteral(");");
    bool found = false;
    KesReadIndexRows(this, Where, sql, [&](TLxDBCustomDatabase* db) {
        const std::int32_t docClass = db->ReadColInt(0);
        const std::int32_t author = db->ReadColInt(1);
        const std::int32_t media = db->ReadColInt(2);
        const QString key = KesBuildManualKey(db->ReadColText(3), db->ReadColText(4));
        // The raw numbers are tested before conversion, and the outputs are written only if the
        // whole row passes. A row with class 5, author 1 and media 1 is accepted; with class 6 it
        // is refused and the outputs keep their reset values. Reading ends after this row either
        // way, so a refused row is not replaced by a later one.
        if (docClass <= 5 && author <= 1 && media <= 1 && !key.isEmpty()) {
            DocClass = win::BYTE(KesToDocClass(docClass));
            Author = win::BYTE(KesToAuthorKind(author));
            Media = win::BYTE(KesToMediaKind(media));
            LangID = Folded(db->ReadColInt(5));
            Key = key;
            Title = db->ReadColText(6);
            Book = db->ReadColText(7);
            // Uses the converted DocClass, so it has to stay below the assignment of DocClass.
            IssuePrefix = KesMakeIssuePrefix(DocClass, db->ReadColText(8), db->ReadColText(9));
            found = true;
        }
        return false;
    });
    return found;
}

bool TLxDBIndexManualTable::GetManualDBFileTitle(std::int32_t ManualID, QString& Title, QString& Key,
                                                 win::BYTE& Media, win::BYTE& Author, win::BYTE& DocClass,
                                                 std::int32_t& LangID, QString& IssuePrefix, QString& Book)
{
    // An id of 0 or below becomes an empty condition, which ReadTitleRow turns into false with
    // cleared outputs.
    return ReadTitleRow(QStringLiteral("TLxDBIndexManualTable.GetManualDBFileTitle"),
                        ManualID > 0 ? QStringLiteral("(MAN_ID=%1)").arg(ManualID) : QString(), Title, Key, Media, Author, DocClass, LangID,
                        IssuePrefix, Book);
}

bool TLxDBIndexManualTable::GetManualNoToTitleInfo(const QString& ManualKey, QString& Title, QString& Key,
                                                   win::BYTE& Media, win::BYTE& Author, win::BYTE& DocClass,
                                                   std::int32_t& LangID, QString& IssuePrefix, QString& Book)
{
    // The condition text is complete before ReadTitleRow clears its outputs, so ManualKey and Key
    // may even be the same string.
    return ReadTitleRow(QStringLiteral("TLxDBIndexManualTable.GetManualNoToTitleInfo"),
                        ManualKey.isEmpty() ? QString()
                                            : QStringLiteral("(MAN_MODEL=") + ModelLiteral(ManualKey) + QLatin1Char(')'), Title, Key, Media,
                        Author, DocClass, LangID, IssuePrefix, Book);
}

namespace {

// The listed rows of the model of ManualKey, with Columns.
QString ModelRowsSql(const QString& Columns, const QString& ManualKey)
{
    return QStringLiteral("SELECT DISTINCT ") + Columns + QStringLiteral(" FROM TBL_MANUAL WHERE (")
           + KesListedManualSql() + QStringLiteral("AND(MAN_MODEL=") + ModelLiteral(ManualKey) + QLatin1Char(')')
           + kManualFilter + QStringLiteral(");");
}

} // namespace

void TLxDBIndexManualTable::GetManualFile(const QString& ManualKey, QString& FoundKey)
{
    // Cleared before ModelRowsSql reads ManualKey, so the two arguments must be different strings;
    // otherwise the search would run with an empty model.
    FoundKey.clear();
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexManualTable.GetManualFile"),
                     ModelRowsSql(QStringLiteral("MAN_MODEL, MAN_VER"), ManualKey), [&](TLxDBCustomDatabase* db) {
                         FoundKey = KesBuildManualKey(db->ReadColText(0), db->ReadColText(1));
                         return false;
                     });
}

// True only for a row with a non-empty key and a media value below 2. FoundKey is set before that
// test, so it can hold a key although the result is false; callers that need a supported medium
// must look at the result.
bool TLxDBIndexManualTable::GetManualMediaFile(const QString& ManualKey, win::BYTE& Media, QString& FoundKey)
{
    Media = 0;
    FoundKey.clear();
    bool result = false;
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexManualTable.GetManualMediaFile"),
                     ModelRowsSql(QStringLiteral("MAN_MODEL, MAN_VER, MAN_MEDIA"), ManualKey),
                     [&](TLxDBCustomDatabase* db) {
                         FoundKey = KesBuildManualKey(db->ReadColText(0), db->ReadColText(1));
                         const std::int32_t media = db->ReadColInt(2);
                         result = !FoundKey.isEmpty() && media < 2;
                         if (result)
                             Media = win::BYTE(KesToMediaKind(media));
                         return false;
                     });
    return result;
}

// Unlike GetManualMediaFile, this does no range test: author, class and media go straight through
// their conversions. With no return value, an empty FoundKey is the sign that no row matched.
// FoundKey must not be the same string as ManualKey, because it is cleared before the SQL is
// built.
void TLxDBIndexManualTable::GetManualFileAndMaked(const QString& ManualKey, std::int32_t& LangID, QString& FoundKey,
                                                  win::BYTE& Media, win::BYTE& DocClass, win::BYTE& Author,
                                                  std::int64_t& Made)
{
    LangID = 0;
    FoundKey.clear();
    Media = DocClass = Author = 0;
    Made = 0;
    const QString sql = QStringLiteral("SELECT DISTINCT MAN_MODEL, MAN_VER, MAN_LANGID, MAN_MAKED, MAN_AUTHER, "
                                       "MAN_DOCCL, MAN_MEDIA FROM TBL_MANUAL WHERE (")
                        + KesListedManualSql() + QStringLiteral("AND(MAN_MODEL=") + ModelLiteral(ManualKey)
                        + QLatin1Char(')') + kManualFilter + QStringLiteral(");");
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexManualTable.GetManualFileAndMaked"), sql,
                     [&](TLxDBCustomDatabase* db) {
                         FoundKey = KesBuildManualKey(db->ReadColText(0), db->ReadColText(1));
                         LangID = Folded(db->ReadColInt(2));
                         Made = db->ReadColInt64(3);
                         Author = win::BYTE(KesToAuthorKind(db->ReadColInt(4)));
                         DocClass = win::BYTE(KesToDocClass(db->ReadColInt(5)));
                         Media = win::BYTE(KesToMediaKind(db->ReadColInt(6)));
                         return false;
                     });
}

QString TLxDBIndexManualTable::GetManualHeadNumbers(const QString& Model)
{
    QString head;
    const QString model = KesManualKeyToModel(Model);
    if (model.isEmpty())
        return head;
    // The model is bound to ?1 here instead of being quoted into the text. The status range is
    // spelled out as 0 to 99999, both ends included, so rows with status 0 count too, which the
    // MAN_STAT>0 queries leave out. The row with the highest MAN_NMB is asked for first and is the
    // only one read.
    const QString sql = QStringLiteral("SELECT DISTINCT MAN_HNMB FROM TBL_MANUAL WHERE ((MAN_MODEL=?1)AND(MAN_STAT>=0)"
                                       "AND(99999>=MAN_STAT)")
                        + kManualFilter + QStringLiteral(") ORDER BY MAN_NMB DESC;");
    KesReadBoundRows(this, QStringLiteral("TLxDBIndexManualTable.GetManualHeadNumbers"), sql, {model},
                     [&](TLxDBCustomDatabase* db) {
                         head = db->ReadColText(0);
                         return false;
                     });
    return head;
}

// SQL must select kCaptionColumns starting at column 0. Caption is left untouched when no row
// comes back, which is why both callers clear it first.
void TLxDBIndexManualTable::ReadCaption(const QString& Where, const QString& SQL, QString& Caption)
{
    KesReadIndexRows(this, Where, SQL, [&](TLxDBCustomDatabase* db) {
        Caption = RowCaption(db, 0);
        return false;
    });
}

// Listed chooses between the listed rows and any row with a status above 0. Both alternatives
// begin with the bracket that closes the MAN_MODEL comparison, so they must keep it if they are
// edited. Of several matching rows, the one with the highest MAN_NMB gives the caption.
void TLxDBIndexManualTable::GetManualTitle(const QString& ManualKey, bool Listed, QString& Caption)
{
    Caption.clear();
    const QString sql = QStringLiteral("SELECT DISTINCT ") + kCaptionColumns
                        + QStringLiteral(" FROM TBL_MANUAL WHERE ((MAN_MODEL=") + ModelLiteral(ManualKey)
                        + (Listed ? QStringLiteral(")AND") + KesListedManualSql() : QStringLiteral(")AND(MAN_STAT>0)"))
                        + kManualFilter + QStringLiteral(") ORDER BY MAN_NMB DESC;");
    ReadCaption(QStringLiteral("TLxDBIndexManualTable.GetManualTitle"), sql, Caption);
}

// Looks at listed rows only; there is no switch for the others as in the overload by key.
// GetManualTitleList relies on an empty Caption for ids that are not positive or not found.
void TLxDBIndexManualTable::GetManualTitle(std::int32_t ManualID, QString& Caption)
{
    Caption.clear();
    if (ManualID <= 0)
        return;
    const QString sql = QStringLiteral("SELECT DISTINCT ") + kCaptionColumns
                        + QStringLiteral(" FROM TBL_MANUAL WHERE ((MAN_ID=%1)AND").arg(ManualID) + KesListedManualSql()
                        + kManualFilter + QStringLiteral(") ORDER BY MAN_NMB DESC;");
    ReadCaption(QStringLiteral("TLxDBIndexManualTable.GetManualTitle"), sql, Caption);
}

// The result separates a real author value 0 from a failure: Author is 0 in both cases, but only a
// row with a value below 2 returns true.
bool TLxDBIndexManualTable::GetDocumentAuther(const QString& ManualKey, bool Listed, win::BYTE& Author)
{
    Author = 0;
    const QString sql = QStringLiteral("SELECT DISTINCT MAN_AUTHER FROM TBL_MANUAL WHERE ((MAN_MODEL=")
                        + ModelLiteral(ManualKey)
                        + (Listed ? QStringLiteral(")AND") + KesListedManualSql() : QStringLiteral(")AND(MAN_STAT>0)"))
                        + kManualFilter + QStringLiteral(") ORDER BY MAN_NMB DESC;");
    bool result = false;
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexManualTable.GetDocumentAuther"), sql,
                     [&](TLxDBCustomDatabase* db) {
                         const std::int32_t author = db->ReadColInt(0);
                         result = author < 2;
                         if (result)
                             Author = win::BYTE(KesToAuthorKind(author));
                         return false;
                     });
    return result;
}

// Tells whether the stored manual lies outside the ranges ReadTitleRow accepts: author above 1,
// class above 5 or media above 1. Author 0, class 6 and media 1 give true. No row, or a row whose
// id is not positive, gives false, so false does not prove that the manual exists. The common
// manual filter is left out here, so rows it would hide are examined as well.
bool TLxDBIndexManualTable::QueryStoredUnsupport(const QString& ManualKey)
{
    const QString sql = QStringLiteral("SELECT DISTINCT MAN_ID, MAN_AUTHER, MAN_DOCCL, MAN_MEDIA FROM TBL_MANUAL WHERE "
                                       "((MAN_MODEL=")
                        + ModelLiteral(ManualKey) + QStringLiteral(")AND(MAN_STAT>0)) ORDER BY MAN_NMB DESC;");
    bool result = false;
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexManualTable.QueryStoredUnsupport"), sql,
                     [&](TLxDBCustomDatabase* db) {
                         if (db->ReadColInt(0) > 0)
                             result = db->ReadColInt(1) > 1 || db->ReadColInt(2) > 5 || db->ReadColInt(3) > 1;
                         return false;
                     });
    return result;
}

// Status must not be empty, because the filter behind it begins with AND. Condition may be empty,
// but otherwise has to bring its own AND. The outer join keeps manuals without a series and
// repeats a manual once for each of its differing series rows, so Each must cope with the same
// manual arriving more than once.
bool TLxDBIndexManualTable::ReadManualRows(const QString& Where, const QString& Status, const QString& Condition,
                                           const std::function<void(const TManualRow& Row)>& Each)
{
    const QString sql = QStringLiteral("SELECT DISTINCT MAN_ID, MAN_LANGID, MAN_MODEL, MAN_VER, MAN_DISPLAY, "
                                       "MAN_TITLE, MAN_BOOK, MAN_DOCCL, MAN_MEDIA, MAN_ISSUEY, MAN_ISSUEM, SER_TYPE, "
                                       "SER_NAMES FROM TBL_MANUAL LEFT OUTER JOIN TBL_SERIES ON (MAN_ID=SER_MANID) "
                                       "WHERE (")
                        + Status + kManualFilter + Condition + QStringLiteral(") ORDER BY MAN_MODEL ASC;");
    return KesReadIndexRows(this, Where, sql, [&](TLxDBCustomDatabase* db) {
        TManualRow row;
        row.ID = db->ReadColInt(0);
        row.LangID = Folded(db->ReadColInt(1));
        row.Key = KesBuildManualKey(db->ReadColText(2), db->ReadColText(3));
        row.DocClass = win::BYTE(KesToDocClass(db->ReadColInt(7)));
        row.Media = win::BYTE(KesToMediaKind(db->ReadColInt(8)));
        row.Caption = KesBuildManualCaption(db->ReadColText(4),
                                            KesMakeIssuePrefix(row.DocClass, db->ReadColText(9), db->ReadColText(10))
                                                + db->ReadColText(5),
                                            db->ReadColText(6));
        row.SeriesType = db->ReadColInt(11);
        row.SeriesNames = db->ReadColText(12);
        Each(row);
        return true;
    });
}

// Runs one query per keyword and merges the rows by manual key, so a manual hit by several
// keywords becomes one item with several references. Null stands for missing keywords, a failed
// opening and an empty result alike.
std::unique_ptr<TLxReadAllManualCollection> TLxDBIndexManualTable::FindManualNo(
    const TLxPageIDKeywordCollection* Keywords)
{
    if (!Keywords || !OpenRead(false))
        return nullptr;
    QList<std::pair<QString, TLxReadManualItem*>> found;
    for (int i = 0; i < Keywords->GetCount(); ++i) {
        const TLxPageIDKeywordItem* keyword = Keywords->GetItem(i);
        QString text = keyword->Text;
        // Unless the keyword asks for the whole model, only the part before the hyphen is
        // searched. A keyword left empty by this is skipped, but it keeps its index, so the
        // references of later keywords still match their positions in Keywords.
        if (!keyword->WholeModel)
            text = KesTextBeforeHyphen(text);
        if (text.isEmpty())
            continue;
        QString condition;
        // A lone asterisk adds no condition and so matches every row the status and the filter let
        // through. For other texts the escaping comes before the wildcard conversion; the other
        // way round, the signs produced by the conversion would be escaped as well. The dollar
        // sign in the ESCAPE clause has to agree with the one used by the escaping.
        if (text != QStringLiteral("*"))
            condition = QStringLiteral("AND(MAN_MODEL LIKE ")
                        + OstQuoteText(KesWildcardsToLike(KesEscapeLikeText(KesManualKeyToModel(text))))
                        + QStringLiteral(" ESCAPE ") + OstQuoteText(QStringLiteral("$")) + QLatin1Char(')');
        ReadManualRows(QStringLiteral("TLxDBIndexManualTable.FindManualNo"), QStringLiteral("(MAN_STAT>0)"), condition,
                       [&](const TManualRow& row) {
                           // The comparison is case-sensitive and runs over the results of all
                           // keywords so far. An existing item is reused as it is, so for a manual
                           // with several series rows the names and type of the first row are the
                           // ones kept.
                           auto at = std::find_if(found.begin(), found.end(),
                                                  [&](const auto& entry) { return entry.first == row.Key; });
                           TLxReadManualItem* item = nullptr;
                           if (at == found.end()) {
                               item = new TLxReadManualItem(row.ID, row.SeriesNames, row.SeriesType, row.Caption,
                                                            row.Key, row.Media, row.DocClass, row.LangID);
                               found.append({row.Key, item});
                           } else {
                               item = at->second;
                           }
                           item->AddReference(i);
                       });
    }
    Close();
    // The queries deliver rows sorted per keyword only, so the merged list is sorted again. Keys
    // that differ only in case count as equal here and stay in the order in which they were found.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
    });
    if (found.isEmpty())
        return nullptr;
    auto manuals = std::make_unique<TLxReadAllManualCollection>();
    for (const auto& entry : found)
        manuals->AddItem(entry.second);
    return manuals;
}

// Returns a bit set: author 0 sets bit 0 and author 1 sets bit 1, so 3 means that both occur and 0
// that neither was read. Other author values are ignored.
int TLxDBIndexManualTable::EnumDocumentAuthers(const TLxLanguageSelection& Languages)
{
    const QString sql = QStringLiteral("SELECT DISTINCT MAN_AUTHER FROM TBL_MANUAL WHERE (") + LangCondition(Languages)
                        + QStringLiteral("AND") + KesListedManualSql() + kManualFilter
                        + QStringLiteral(") GROUP BY MAN_AUTHER;");
    int authors = 0;
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexManualTable.EnumDocumentAuthers"), sql,
                     [&](TLxDBCustomDatabase* db) {
                         const std::int32_t author = db->ReadColInt(0);
                         if (author == 0 || author == 1)
                             authors |= 1 << author;
                         return true;
                     });
    return authors;
}

// Null means there was no id list or the database could not be opened; an empty list means that no
// id had a caption. Ids without a caption are dropped, so positions may not match those in IDs and
// each title carries its own id. For the ids 4, 0 and 9 the list has at most two entries.
std::unique_ptr<QList<TLxManualTitle>> TLxDBIndexManualTable::GetManualTitleList(const TLxDBRecordIDList* IDs)
{
    if (!IDs || !OpenRead(false))
        return nullptr;
    auto titles = std::make_unique<QList<TLxManualTitle>>();
    for (int i = 0; i < IDs->GetCount(); ++i) {
        QString caption;
        GetManualTitle(IDs->GetItem(i), caption);
        if (!caption.isEmpty())
            titles->append({caption, IDs->GetItem(i)});
    }
    Close();
    return titles;
}

int TLxDBIndexManualTable::EnumAllManualID(const TLxLanguageSelection& Languages, TLxDBRecordIDList* IDs)
{
    if (!IDs)
        return 0;
    IDs->Clear();
    // IDs is already cleared at this point, so a selection without a main language leaves an empty
    // list, not the ids of an earlier call.
    if (KesSelectionMainLangId(Languages, false) == 0)
        return 0;
    const QString sql = QStringLiteral("SELECT DISTINCT MAN_ID FROM TBL_MANUAL WHERE (") + LangCondition(Languages)
                        + QStringLiteral("AND") + KesListedManualSql() + kManualFilter
                        + QStringLiteral(") ORDER BY MAN_MODEL ASC;");
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexManualTable.EnumAllManualID"), sql, [&](TLxDBCustomDatabase* db) {
        const std::int32_t id = db->ReadColInt(0);
        if (id > 0)
            IDs->Add(id);
        return true;
    });
    return IDs->GetCount();
}

// Works in two ways. With a key, one row is read, its class is added and the caption, language,
// version and model are filled in. With an empty key, the classes of all listed manuals are
// collected and those outputs stay empty. The result tells whether a class was added, not whether
// a row was read.
bool TLxDBIndexManualTable::EnumManualLangDocClass(const QString& ManualKey, TLxDLLangIDDocClassesMgr* Classes,
                                                   QString& Caption, std::int32_t& LangID, QString& Version,
                                                   QString& Model)
{
    Caption.clear();
    LangID = 0;
    Version.clear();
    Model.clear();
    if (!Classes)
        return false;
    bool added = false;
    if (!ManualKey.isEmpty()) {
        const QString sql = QStringLiteral("SELECT DISTINCT MAN_LANGID, MAN_DOCCL, MAN_MODEL, MAN_VER, MAN_TITLE, "
                                           "MAN_BOOK, MAN_ISSUEY, MAN_ISSUEM FROM TBL_MANUAL WHERE ((MAN_MODEL=")
                            + ModelLiteral(ManualKey) + QStringLiteral(")AND") + KesListedManualSql() + kManualFilter
                            + QStringLiteral(") ORDER BY MAN_MODEL ASC;");
        KesReadIndexRows(this, QStringLiteral("TLxDBIndexManualTable.EnumManualLangDocClass"), sql,
                         [&](TLxDBCustomDatabase* db) {
                             const int docClass = KesToDocClass(db->ReadColInt(1));
                             LangID = Folded(db->ReadColInt(0));
                             added = Classes->AddDocClass(LangID, docClass) != nullptr;
                             Model = db->ReadColText(2);
                             Version = db->ReadColText(3);
                             // The model takes the place that MAN_DISPLAY has in the captions
                             // built by RowCaption.
                             Caption = KesBuildManualCaption(
                                 Model, KesMakeIssuePrefix(docClass, db->ReadColText(6), db->ReadColText(7))
                                            + db->ReadColText(4),
                                 db->ReadColText(5));
                             return false;
                         });
        return added;
    }
    const QString sql = QStringLiteral("SELECT DISTINCT MAN_LANGID, MAN_DOCCL FROM TBL_MANUAL WHERE (")
                        + KesListedManualSql() + kManualFilter + QStringLiteral(") ORDER BY MAN_MODEL ASC;");
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexManualTable.EnumManualLangDocClass"), sql,
                     [&](TLxDBCustomDatabase* db) {
                         if (Classes->AddDocClass(Folded(db->ReadColInt(0)), KesToDocClass(db->ReadColInt(1))))
                             added = true;
                         return true;
                     });
    return added;
}

// Fills Manuals with the listed manuals of all languages; Languages only decides which of them get
// selected. The result is true as soon as one row was read, even if nothing was selected.
bool TLxDBIndexManualTable::EnumManualIDNoTitle(const TLxLanguageSelection& Languages,
                                                TLxReadAllManualCollection* Manuals)
{
    if (!Manuals)
        return false;
    Manuals->Clear();
    if (KesSelectionMainLangId(Languages, false) == 0)
        return false;
    bool read = false;
    ReadManualRows(QStringLiteral("TLxDBIndexManualTable.EnumManualIDNoTitle"), KesListedManualSql(), QString(),
                   [&](const TManualRow& row) {
                       read = true;
                       TLxReadManualItem* item = Manuals->FindOrAdd(row.ID, row.LangID, row.SeriesNames,
                                                                    row.SeriesType, row.Caption, row.Key, row.Media,
                                                                    row.DocClass);
                       // A manual with several series rows is selected once.
                       if (!item->Selected)
                           Manuals->SelectForLanguages(item, Languages);
                   });
    return read;
}

// Returns the sum of what Apply returns, so Apply decides what counts as an update. It runs while
// the rows are still being read. MAN_ID is part of the DISTINCT selection, so two ids with the
// same model and version lead to two calls.
int TLxDBIndexManualTable::UpdateStoreVersion(const std::function<int(const QString& Model, const QString& Version)>& Apply)
{
    if (!Apply)
        return 0;
    int updated = 0;
    const QString sql = QStringLiteral("SELECT DISTINCT MAN_ID, MAN_MODEL, MAN_VER FROM TBL_MANUAL WHERE (")
                        + KesListedManualSql() + kManualFilter + QStringLiteral(") ORDER BY MAN_MODEL ASC;");
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexManualTable.UpdateStoreVersion"), sql, [&](TLxDBCustomDatabase* db) {
        updated += Apply(db->ReadColText(1), db->ReadColText(2));
        return true;
    });
    return updated;
}

// Accepts any row with a status above 0, not just listed ones, so it can name a manual that
// GetManualDBFile does not find. An empty Key means that nothing matched.
void TLxDBIndexManualTable::GetManualNo(std::int32_t ManualID, std::int32_t& LangID, win::BYTE& DocClass, QString& Key)
{
    LangID = 0;
    DocClass = 0;
    Key.clear();
    if (ManualID <= 0)
        return;
    const QString sql = QStringLiteral("SELECT MAN_MODEL, MAN_VER, MAN_LANGID, MAN_DOCCL FROM TBL_MANUAL WHERE ((MAN_ID=%1)"
                                       "AND(MAN_STAT>0)").arg(ManualID)
                        + kManualFilter + QStringLiteral(") ORDER BY MAN_NMB DESC;");
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexManualTable.GetManualNo"), sql, [&](TLxDBCustomDatabase* db) {
        Key = KesBuildManualKey(db->ReadColText(0), db->ReadColText(1));
        LangID = Folded(db->ReadColInt(2));
        DocClass = win::BYTE(KesToDocClass(db->ReadColInt(3)));
        return false;
    });
}

// The list is created at the first row, so the caller gets null, not an empty list, when there is
// nothing to report. Without versions, DISTINCT folds a model stored in several versions into one
// entry; with them, each differing pair of model and version gives its own key.
std::unique_ptr<QStringList> TLxDBIndexManualTable::EnumAllLangManualList(bool WithVersion)
{
    std::unique_ptr<QStringList> list;
    const QString sql = (WithVersion ? QStringLiteral("SELECT DISTINCT MAN_MODEL, MAN_VER FROM TBL_MANUAL WHERE (")
                                     : QStringLiteral("SELECT DISTINCT MAN_MODEL FROM TBL_MANUAL WHERE ("))
                        + KesListedManualSql() + kManualFilter + QStringLiteral(") ORDER BY MAN_MODEL ASC;");
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexManualTable.EnumAllLangManualList"), sql, [&](TLxDBCustomDatabase* db) {
        if (!list)
            list = std::make_unique<QStringList>();
        *list << (WithVersion ? KesBuildManualKey(db->ReadColText(0), db->ReadColText(1)) : db->ReadColText(0));
        return true;
    });
    return list;
}
