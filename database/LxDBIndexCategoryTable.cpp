/*
 * Turns rows of the index database into document trees and lists of manual ids. The three tree
 * queries share one shape: BeginTree empties the collection, a row callback finds or adds one
 * branch per row, and EndTree closes the update. Type items collect their manuals as further rows
 * land on them and are queued for linking when created. The joins code starts from such manuals,
 * finds the groups they belong to and reads back the members of those groups. Its
 * EnumTypeNameManuals extends an id collection that must already hold ids, which the category
 * table's method of the same name can supply.
 */
#include "LxDBIndexCategoryTable.h"

#include "IndexQuery.h"
#include "LxDBIndexDatabse.h"
#include "LxDBIndexManualTable.h"
#include "OstStrUtl.h"
#include "OstWinUtl.h"

#include <algorithm>

namespace {

// Categories send at most this many type terms in one statement, joins this many ids or
// groups.
constexpr int kTypeTermBatch = 501;
// Splitting the OR terms bounds the length of a single statement. Since one manual or group can
// turn up in several batches, the readers check for known ids themselves; DISTINCT works only
// within one statement.
constexpr int kJoinTermBatch = 500;
constexpr int kLinkPollMs = 10;

// Type names in JIN_TYPES are matched with a tab on both sides, so that a name matches as a whole
// entry and not as part of a longer one.
const QString kTab = QStringLiteral("\t");

// Returns the condition as a value so that it can be spliced into a statement. Several callers
// append AND directly behind it without a space, so they depend on a text that is not empty and
// ends in a closing bracket.
QString LangCondition(const TLxLanguageSelection& Selection, const QString& Column)
{
    QString sql;
    KesMakeLangIDCondition(Selection, Column, false, sql);
    return sql;
}

// Converts a language id as stored in the database to the form used by the tree items and the
// class name lookup. Stored ids have to pass through here before they are compared with or handed
// to either of them.
std::int32_t Folded(std::int32_t Value)
{
    return std::int32_t(KesDbLangIdToLangId(win::DWORD(Value)));
}

// Paired classes collapse to 4 so that their rows meet under one class caption. The callers keep
// the unfolded class as well, because class 1 still gets its own group level and its own mark on
// the type item.
int ShownClass(int DocClass)
{
    return KesIsPairedDocClass(DocClass) ? 4 : DocClass;
}

// FindLang serves the search and LangId the new item, and the two may differ: the type tree and
// the document number tree search with 0 but store the language of the row. LangId, Level and
// DocClass matter only on creation, so an existing item keeps what the first row gave it.
TLxDocumentTreeItem* FindOrAddLevel(TLxDocumentTreeCollection* Items, TLxDocumentTreeItem* Parent,
                                    const QString& Caption, std::uint32_t FindLang, std::uint32_t LangId, int Level,
                                    int DocClass)
{
    if (TLxDocumentTreeItem* found = Items->FindDocumentItem(Parent, Caption, FindLang))
        return found;
    return Items->AddDocumentItem(Parent, LangId, QString(), 0, 0, Level, Caption, win::BYTE(DocClass));
}

// Walks upwards and prepends, so the outermost caption comes first: a parent "B" below "A" gives
// "A > B". The walk ends at the first ancestor whose GetParent is null, and that ancestor's
// caption is left out. The item's own text is not part of the path.
QString AncestorPath(const TOstTreeItem* Item)
{
    QStringList captions;
    for (const TOstTreeItem* p = Item->GetParentItem(); p && p->GetParent(); p = p->GetParentItem())
        captions.prepend(p->Text);
    return captions.join(QStringLiteral(" > "));
}

// The type item of Text below Parent; a new one is handed to the link worker. Items of
// the product tree get a category record (flag, language, author, class, the path of
// their ancestors); those of the type tree (a PathText given) only their type and path
// texts, so that the join lookup takes them for no one language.
TLxDocumentTreeItem* FindOrAddType(TLxDocumentTreeCollection* Items, TLxDocumentTreeItem* Parent, const QString& Text,
                                   std::uint32_t FindLang, std::int32_t Lang, int DocClass, int Author,
                                   const QString* PathText)
{
    TLxDocumentTreeItem* item = Items->FindDocumentItem(Parent, Text, FindLang);
    if (!item) {
        item = Items->AddDocumentItem(Parent, std::uint32_t(Lang), QString(), 0, 0, 7, Text, win::BYTE(DocClass));
        item->AuthorKind = win::BYTE(Author);
        TLxCategoryTypeInfo* info = item->GetTypeInfo();
        if (!PathText) {
            info->Flags = 1;
            info->LangID = Lang;
            info->Author = win::BYTE(Author);
            info->DocClass = win::BYTE(ShownClass(DocClass));
        }
        info->TypeText = Text;
        info->PathText = PathText ? *PathText : AncestorPath(item);
        // The request comes after the record and the texts are filled in, so the item is not
        // queued while these are still blank. It is made once per item, at creation; later rows
        // with the same text reuse the item without queueing it again.
        KesDocumentTypeLinkManager()->Request(Items->GetTypeLinks(), item);
    } else if (item->DocClass == 4 && DocClass == 1) {
        item->DocClass = 1;
    }
    return item;
}

// Called for every row that reaches a type item, so one item gathers the manuals of all its rows.
// The first illustration id of 1 or more is kept: rows bringing 0, 7 and 9 leave 7.
void AddManual(TLxDocumentTreeItem* TypeItem, std::int32_t ManualID, std::intptr_t IllustID)
{
    TLxCategoryTypeInfo* info = TypeItem->GetTypeInfo();
    info->GetManualIDs()->Add(ManualID);
    if (IllustID >= 1 && info->IllustID == 0)
        info->IllustID = std::int32_t(IllustID);
}

} // namespace

// On false no update has been started, so the caller must return without calling EndTree. With
// links in use the queue is emptied first, because its requests refer to the links and items that
// are cleared next.
bool TLxDBIndexCategoryTable::BeginTree(TLxDocumentTreeCollection* Items, bool UseLinks)
{
    if (!Items)
        return false;
    Items->BeginUpdate(true);
    if (UseLinks)
        KesDocumentTypeLinkManager()->ClearQueue();
    Items->GetTypeLinks()->Clear();
    Items->Clear();
    return true;
}

// Must follow a BeginTree that returned true, with the same UseLinks value. Waiting comes before
// EndUpdate because the link requests made during the row loop may still be running.
void TLxDBIndexCategoryTable::EndTree(TLxDocumentTreeCollection* Items, bool UseLinks)
{
    // The tree is complete and linked when the bracket closes.
    if (UseLinks)
        KesDocumentTypeLinkManager()->WaitWhileBusy(kLinkPollMs);
    Items->EndUpdate();
}

// Builds one branch per row from class, product, series, unit and model, leaving out levels whose
// id is below 1, and hangs the type under the deepest one. The result is true only if at least one
// type item was reached; a tree that holds nothing but levels still gives false.
bool TLxDBIndexCategoryTable::QueryCategory(const TLxCategoryLanguages* Languages, int Author,
                                            const TLxDBIndexIllustsCollection* Illusts,
                                            TLxDocumentTreeCollection* Items, const TLxLanguageSelection& Selection)
{
    if (!BeginTree(Items, true))
        return false;
    // The callback reads columns by position, from 0 for CAT_MANID to 14 for CAT_AUTHER, so a
    // change to the select list has to be carried through to the indexes below. TBL_NAMES is
    // joined four times because each of the four ids needs its own name. The author filter on
    // MAN_AUTHER also drops category rows without a manual, despite the LEFT JOIN. The arg call
    // binds to its own literal, so percent signs in the other parts are not touched.
    const QString sql =
        QStringLiteral("SELECT DISTINCT CAT_MANID, CAT_LANGID, CAT_DOCCL, CAT_PRDID, DMY_PRD.NAM_NAME, CAT_SERID, "
                       "DMY_SER.NAM_NAME, CAT_UNTID, DMY_UNT.NAM_NAME, CAT_MDLID, DMY_MDL.NAM_NAME, CAT_TYPE, "
                       "CAT_ISSUEY, CAT_ISSUEM, CAT_AUTHER FROM TBL_CATEGORY LEFT JOIN TBL_MANUAL ON "
                       "TBL_CATEGORY.CAT_MANID=TBL_MANUAL.MAN_ID LEFT JOIN TBL_NAMES DMY_PRD ON "
                       "TBL_CATEGORY.CAT_PRDID=DMY_PRD.NAM_ID LEFT JOIN TBL_NAMES DMY_SER ON "
                       "TBL_CATEGORY.CAT_SERID=DMY_SER.NAM_ID LEFT JOIN TBL_NAMES DMY_UNT ON "
                       "TBL_CATEGORY.CAT_UNTID=DMY_UNT.NAM_ID LEFT JOIN TBL_NAMES DMY_MDL ON "
                       "TBL_CATEGORY.CAT_MDLID=DMY_MDL.NAM_ID WHERE (")
        + LangCondition(Selection, QStringLiteral("CAT_LANGID")) + QStringLiteral("AND") + KesListedManualSql()
        + QStringLiteral("AND(MAN_AUTHER=%1)").arg(Author) + KesManualFilterSql(QStringLiteral("MAN"), QStringLiteral("AND"))
        + QStringLiteral(") ORDER BY ") + KesDocClassOrderSql()
        + QStringLiteral("DMY_PRD.NAM_NAME, DMY_SER.NAM_NAME, DMY_UNT.NAM_NAME, DMY_MDL.NAM_NAME, CAT_TYPE ASC;");
    // Without a language list every class caption is an empty text, and the levels are still
    // created.
    const auto className = [Languages](int DocClass, std::int32_t Lang) {
        return Languages ? Languages->GetDocClassName(DocClass, win::DWORD(Lang)) : QString();
    };
    bool result = false;
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexCategoryTable.QueryCategory"), sql, [&](TLxDBCustomDatabase* db) {
        const std::int32_t manualId = db->ReadColInt(0);
        if (manualId < 1)
            return true;
        const std::int32_t lang = Folded(db->ReadColInt(1));
        const auto ulang = std::uint32_t(lang);
        const int docClass = KesToDocClass(db->ReadColInt(2));
        const int shown = ShownClass(docClass);
        const int rowAuthor = KesToAuthorKind(db->ReadColInt(14));
        const std::int32_t product = db->ReadColInt(3);
        const std::int32_t series = db->ReadColInt(5);
        const std::int32_t unit = db->ReadColInt(7);
        const std::int32_t model = db->ReadColInt(9);
        QString group;
        // Chooses where class 1 puts its extra group caption; 0 means no group. The first missing
        // id decides, tested in the order unit, model, series, product. With a product and unit 8,
        // model 9 but no series, split is 3 and the branch reads product, unit, group, model.
        // Without a unit it is 1 and the group follows the series. With a unit but no model it is
        // 2 and the group stands above the unit.
        int split = 0;
        TLxDocumentTreeItem* current = nullptr;
        // Class 3 gets no class caption, so current stays null and its first level is added at the
        // root.
        if (docClass != 3) {
            if (docClass == 1) {
                group = className(1, lang);
                split = unit < 1 ? 1 : model < 1 ? 2 : series < 1 ? 3 : product < 1 ? 4 : 5;
            }
            current = FindOrAddLevel(Items, nullptr, className(shown, lang), ulang, ulang, 0, shown);
        }
        if (product >= 1)
            current = FindOrAddLevel(Items, current, db->ReadColText(4), ulang, ulang, 1, shown);
        if (series >= 1)
            current = FindOrAddLevel(Items, current, db->ReadColText(6), ulang, ulang, 2, shown);
        // Cases 1, 2 and 5 place the group at the point where the unit would come. In case 5,
        // where all four ids are set, the group takes the unit's place, which is why the next step
        // skips the unit for that case.
        if (split == 1 || split == 2 || split == 5)
            current = FindOrAddLevel(Items, current, group, ulang, ulang, 3, shown);
        if (split != 5 && unit >= 1)
            current = FindOrAddLevel(Items, current, db->ReadColText(8), ulang, ulang, 3, shown);
        // In cases 3 and 4 the unit has just been added, so the group lands beneath it and above
        // the model. It is stored with level 3, the same as the unit.
        if (split == 3 || split == 4)
            current = FindOrAddLevel(Items, current, group, ulang, ulang, 3, shown);
        if (model >= 1)
            current = FindOrAddLevel(Items, current, db->ReadColText(10), ulang, ulang, 4, shown);
        const QString type = db->ReadColText(11);
        // The levels added above stay in the tree even when the row has no type; only the type
        // item and the true result are withheld.
        if (type.isEmpty())
            return true;
        // The illustration is looked up by the bare type name. The issue prefix is added
        // afterwards and belongs only to the caption, so swapping the two steps would change the
        // search key.
        const std::intptr_t illust = Illusts ? Illusts->FindData(type, lang) : 0;
        const QString text = KesMakeIssuePrefix(shown, db->ReadColText(12), db->ReadColText(13)) + type;
        TLxDocumentTreeItem* item = FindOrAddType(Items, current, text, ulang, lang, docClass, rowAuthor, nullptr);
        AddManual(item, manualId, illust);
        result = true;
        return true;
    });
    EndTree(Items, true);
    return result;
}

// Builds a flatter tree than QueryCategory: class, heading, type. Items are searched with language
// 0, and the language passed on creation is that of the row that first needs the item. Every row
// has the requested author, because the statement filters on it, so Author can be passed on
// without reading a column.
bool TLxDBIndexCategoryTable::QueryTypes(const TLxCategoryLanguages* Languages, int Author,
                                         const TLxDBIndexIllustsCollection* Illusts, TLxDocumentTreeCollection* Items,
                                         const TLxLanguageSelection& Selection)
{
    if (!BeginTree(Items, true))
        return false;
    const QString sql = QStringLiteral("SELECT DISTINCT CAT_MANID, CAT_LANGID, CAT_DOCCL, CAT_TPIDX, CAT_TYPE, "
                                       "CAT_ISSUEY, CAT_ISSUEM FROM TBL_CATEGORY LEFT JOIN TBL_MANUAL ON "
                                       "TBL_CATEGORY.CAT_MANID=TBL_MANUAL.MAN_ID WHERE (")
                        + LangCondition(Selection, QStringLiteral("CAT_LANGID")) + QStringLiteral("AND")
                        + KesListedManualSql() + QStringLiteral("AND(MAN_AUTHER=%1)").arg(Author)
                        + KesManualFilterSql(QStringLiteral("MAN"), QStringLiteral("AND")) + QStringLiteral(") ORDER BY ")
                        + KesDocClassOrderSql() + QStringLiteral("CAT_TPIDX ASC, CAT_TYPE ASC;");
    // Class captions use this one language for all rows. With the language of each row, the same
    // class would get differing captions and split into several top items.
    const win::DWORD mainLang = Languages ? Languages->GetMainLangId() : 0;
    bool result = false;
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexCategoryTable.QueryTypes"), sql, [&](TLxDBCustomDatabase* db) {
        const std::int32_t manualId = db->ReadColInt(0);
        if (manualId < 1)
            return true;
        const std::int32_t lang = Folded(db->ReadColInt(1));
        const int docClass = KesToDocClass(db->ReadColInt(2));
        const int shown = ShownClass(docClass);
        const QString year = db->ReadColText(5);
        // Dated classes are grouped by issue year, the others by the CAT_TPIDX text. A row without
        // a heading or a type is dropped before any level is made, so unlike in QueryCategory it
        // leaves no empty branch.
        const QString heading = KesIsDatedDocClass(docClass) ? year : db->ReadColText(3);
        const QString type = db->ReadColText(4);
        if (heading.isEmpty() || type.isEmpty())
            return true;
        TLxDocumentTreeItem* current = nullptr;
        if (shown != 3) {
            const QString name = Languages ? Languages->GetDocClassName(shown, mainLang) : QString();
            current = FindOrAddLevel(Items, nullptr, name, 0, std::uint32_t(lang), 0, shown);
        }
        current = FindOrAddLevel(Items, current, heading, 0, std::uint32_t(lang), 5, shown);
        const std::intptr_t illust = Illusts ? Illusts->FindData(type, lang) : 0;
        const QString text = KesMakeIssuePrefix(shown, year, db->ReadColText(6)) + type;
        // Passing the heading as path text makes FindOrAddType leave flags, language, author and
        // class of the type info unset. The heading then also serves as the path, in place of the
        // captions of the ancestors.
        TLxDocumentTreeItem* item = FindOrAddType(Items, current, text, 0, lang, docClass, Author, &heading);
        AddManual(item, manualId, illust);
        result = true;
        return true;
    });
    EndTree(Items, true);
    return result;
}

// Files manuals under the first letter of MAN_MODEL, in upper case: "ab12" goes under "A". It
// reads TBL_MANUAL directly, covers all authors and queues no links, hence the false given to
// BeginTree and EndTree. Rows lacking an id, a model or a display text are skipped.
bool TLxDBIndexCategoryTable::QueryDocumentNos(const TLxLanguageSelection& Selection, TLxDocumentTreeCollection* Items)
{
    if (!BeginTree(Items, false))
        return false;
    const QString sql = QStringLiteral("SELECT DISTINCT MAN_ID, MAN_LANGID, MAN_DOCCL, MAN_MODEL, MAN_DISPLAY, "
                                       "MAN_TITLE, MAN_BOOK, MAN_ISSUEY, MAN_ISSUEM, MAN_AUTHER FROM TBL_MANUAL WHERE (")
                        + LangCondition(Selection, QStringLiteral("MAN_LANGID")) + QStringLiteral("AND")
                        + KesListedManualSql() + KesManualFilterSql(QStringLiteral("MAN"), QStringLiteral("AND"))
                        + QStringLiteral(") ORDER BY MAN_MODEL ASC;");
    bool result = false;
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexCategoryTable.QueryDocumentNos"), sql,
                     [&](TLxDBCustomDatabase* db) {
                         const std::int32_t manualId = db->ReadColInt(0);
                         const QString model = db->ReadColText(3);
                         const QString display = db->ReadColText(4);
                         if (manualId < 1 || model.isEmpty() || display.isEmpty())
                             return true;
                         const auto lang = std::uint32_t(Folded(db->ReadColInt(1)));
                         const int docClass = KesToDocClass(db->ReadColInt(2));
                         const QString letter = model.left(1).toUpper();
                         TLxDocumentTreeItem* letterItem =
                             FindOrAddLevel(Items, nullptr, letter, 0, lang, 5, ShownClass(docClass));
                         TLxDocumentTreeItem* document = Items->FindDocumentItem(letterItem, display, 0);
                         if (!document) {
                             // The caption is the display text, two spaces, and then the text
                             // built from issue prefix, title and book. The prefix gets the
                             // unfolded class here, while the letter level is stored with the
                             // folded one.
                             const QString caption = OstTrim(
                                 display + QStringLiteral("  ")
                                 + KesBuildManualCaption(QString(),
                                                         KesMakeIssuePrefix(docClass, db->ReadColText(7),
                                                                            db->ReadColText(8))
                                                             + db->ReadColText(5),
                                                         db->ReadColText(6)));
                             document = Items->AddDocumentItem(letterItem, lang, model, manualId, 0, 6, caption,
                                                               win::BYTE(docClass));
                             document->GetTypeInfo()->PathText = letter;
                         }
                         document->AuthorKind = win::BYTE(KesToAuthorKind(db->ReadColInt(9)));
                         document->GetTypeInfo()->GetManualIDs()->Add(manualId);
                         result = true;
                         return true;
                     });
    EndTree(Items, false);
    return result;
}

// Adds the category types to manuals already in the current selection of Manuals; rows for other
// manuals are ignored. The result counts types added, not manuals, so one manual with three types
// contributes 3.
int TLxDBIndexCategoryTable::EnumManualModelList(const TLxLanguageSelection& Selection,
                                                 TLxReadAllManualCollection* Manuals)
{
    if (!Manuals)
        return 0;
    const QString sql = QStringLiteral("SELECT DISTINCT CAT_MANID, CAT_TYPE FROM TBL_CATEGORY WHERE ")
                        + LangCondition(Selection, QStringLiteral("CAT_LANGID"))
                        + KesManualFilterSql(QStringLiteral("CAT"), QStringLiteral("AND"))
                        + QStringLiteral(" ORDER BY CAT_MANID ASC;");
    int added = 0;
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexCategoryTable.EnumManualModelList"), sql,
                     [&](TLxDBCustomDatabase* db) {
                         const QString type = db->ReadColText(1);
                         TLxReadManualItem* item = Manuals->GetSelection()->FindById(db->ReadColInt(0));
                         if (item && !type.isEmpty()) {
                             item->AddModelType(type);
                             ++added;
                         }
                         return true;
                     });
    return added;
}

// Writes the match for one checked type into SQL, leaving it empty for a null item. A paired kind
// accepts both stored classes, and the outer bracket keeps that OR apart from the AND that
// follows. Kind 3 gives (CAT_DOCCL=3)AND(CAT_TYPE=...) with the quoted name.
void TLxDBIndexCategoryTable::MakeTypeCondition(const TLxModelTypeItem* TypeItem, QString& SQL) const
{
    SQL.clear();
    if (!TypeItem)
        return;
    const QString classPart = KesIsPairedDocClass(TypeItem->Kind) ? QStringLiteral("(CAT_DOCCL=1)OR(CAT_DOCCL=4)")
                                                                   : QStringLiteral("CAT_DOCCL=%1").arg(TypeItem->Kind);
    // The issue columns are compared only when both prefix and suffix are present, and then
    // CAT_TYPE is matched with Display. If either is empty, the match falls back to Name alone.
    if (!TypeItem->Prefix.isEmpty() && !TypeItem->Suffix.isEmpty())
        SQL = QLatin1Char('(') + classPart + QStringLiteral(")AND(CAT_ISSUEY=") + OstQuoteText(TypeItem->Prefix)
              + QStringLiteral(")AND(CAT_ISSUEM=") + OstQuoteText(TypeItem->Suffix) + QStringLiteral(")AND(CAT_TYPE=")
              + OstQuoteText(TypeItem->Display) + QLatin1Char(')');
    else
        SQL = QLatin1Char('(') + classPart + QStringLiteral(")AND(CAT_TYPE=") + OstQuoteText(TypeItem->Name)
              + QLatin1Char(')');
}

// Adds to IDs the manuals that carry a checked type and returns how many were new. OpenRead is
// tested last, so a return for a null argument leaves nothing open, and the single Close covers
// all batches.
int TLxDBIndexCategoryTable::EnumTypeNameManuals(const TLxLanguageSelection& ListSelection,
                                                 const TLxLanguageSelection& Selection,
                                                 TLxManualLangIDCollection* IDs, const TLxCheckedModelTypes* Types)
{
    if (!IDs || !Types || !OpenRead(false))
        return 0;
    // ListSelection.Main of 0 means no restriction by language; the empty text is then passed on
    // to the statement builder.
    const QString languageCondition =
        ListSelection.Main != 0 ? LangCondition(ListSelection, QStringLiteral("CAT_LANGID")) : QString();
    QStringList terms;
    // Turns one list into terms. In mode 1 every term is also tied to a language and an author,
    // because the lists then stand for different combinations of the two; in other modes the type
    // alone decides.
    const auto addList = [&](int List, int TermAuthor, win::DWORD Lang) {
        const TLxModelTypeCollection* types = Types->GetList(List);
        const QString langCond = LangCondition(KesSingleLanguageSelection(Lang), QStringLiteral("CAT_LANGID"));
        for (int i = 0; types && i < types->GetCount(); ++i) {
            QString condition;
            MakeTypeCondition(types->GetItem(i), condition);
            if (Types->Mode == 1)
                condition = QLatin1Char('(') + condition + QStringLiteral("AND") + langCond
                            + QStringLiteral("AND(CAT_AUTHER=%1))").arg(TermAuthor);
            terms << condition;
        }
    };
    // List numbers encode language and author: 0 and 1 are author 0 in the first and second
    // language, 2 and 3 are author 1. Lists 1 and 3 are used only in mode 1 with two languages
    // selected. CollectTypeGroups computes the same numbering, so both must change together.
    const win::DWORD first = KesSelectionMainLangId(Selection, false);
    addList(0, 0, first);
    addList(2, 1, first);
    if (Types->Mode == 1 && Selection.Main == KesTwoLanguageId) {
        const win::DWORD second = KesSelectionSecondLangId(Selection, false);
        addList(1, 0, second);
        addList(3, 1, second);
    }
    int added = 0;
    KesForEachOrBatch(terms, kTypeTermBatch,
                      [&](const QString& condition) { added += SQLTypeNameManuals(IDs, condition, languageCondition); });
    Close();
    return added;
}

// Runs one batch and adds the ids not yet in IDs. Counting only these keeps the caller's total
// right when a manual matches types in two batches. With an empty where part the filter is built
// without its leading AND.
int TLxDBIndexCategoryTable::SQLTypeNameManuals(TLxManualLangIDCollection* IDs, const QString& TypeCondition,
                                                const QString& LanguageCondition)
{
    if (!IDs)
        return 0;
    const QString where = KesJoinAndParts({LanguageCondition, TypeCondition});
    const QString sql = QStringLiteral("SELECT DISTINCT CAT_MANID FROM TBL_CATEGORY WHERE ") + where
                        + KesManualFilterSql(QStringLiteral("CAT"), where.isEmpty() ? QString() : QStringLiteral("AND"))
                        + QStringLiteral(" ORDER BY CAT_MANID ASC;");
    int added = 0;
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexCategoryTable.SQLTypeNameManuals"), sql,
                     [&](TLxDBCustomDatabase* db) {
                         const std::int32_t id = db->ReadColInt(0);
                         if (IDs->IndexOf(id) < 0) {
                             IDs->Add(id);
                             ++added;
                         }
                         return true;
                     });
    return added;
}

// ---------------------------------------------------------------------------------

bool TLxDBIndexJoinsTable::TKeyedIDs::Contains(std::int32_t ID) const
{
    return std::any_of(Items.begin(), Items.end(), [ID](const auto& item) { return item.second == ID; });
}

// The key decides what counts as a duplicate. With a key, only keys are compared; without one,
// only ids. After ("a", 5), the pair ("a", 6) is dropped even though its id is new, ("", 5) is
// dropped because the id is known, and ("", 7) is appended.
void TLxDBIndexJoinsTable::TKeyedIDs::AddUnique(const QString& Key, std::int32_t ID)
{
    const bool known = Key.isEmpty() ? Contains(ID)
                                     : std::any_of(Items.begin(), Items.end(),
                                                   [&Key](const auto& item) { return item.first == Key; });
    if (!known)
        Items.append({Key, ID});
}

void TLxDBIndexJoinsTable::TKeyedIDs::Remove(std::int32_t ID)
{
    Items.removeIf([ID](const auto& item) { return item.second == ID; });
}

// Ignores case, whereas AddUnique tells keys apart by case, so "A" and "a" can both be present.
// The stable sort keeps such entries in the order they were added.
void TLxDBIndexJoinsTable::TKeyedIDs::Sort()
{
    std::stable_sort(Items.begin(), Items.end(), [](const auto& a, const auto& b) {
        return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
    });
}

// Rebuilds the list of joined manuals for one type item. Manuals found in a join group are
// replaced by the members of that group; the rest are listed directly, ordered by their file key.
// The old list is cleared before the database is opened, so a failed open leaves it empty.
int TLxDBIndexJoinsTable::QueryJoinManuals(const TLxLanguageSelection& Selection, TLxCategoryTypeInfo* TypeInfo)
{
    if (!TypeInfo)
        return 0;
    TLxDBRecordIDList* joined = TypeInfo->GetJoinManualIDs();
    joined->Clear();
    const bool twoLanguages = Selection.Main == KesTwoLanguageId;
    bool split = false;
    std::int32_t splitLang = 0;
    if (!OpenRead(false))
        return 0;
    auto* database = static_cast<TLxDBIndexDatabse*>(GetDatabase());
    TKeyedIDs firsts;
    TKeyedIDs others;
    QStringList groups;
    QString typeName;
    TypeInfo->GetTypeName(typeName);
    if (TypeInfo->HasManualIDs()) {
        const TLxDBRecordIDList* ids = TypeInfo->GetManualIDs();
        for (int i = 0; i < ids->GetCount(); ++i) {
            const std::int32_t manualId = ids->GetItem(i);
            // With two languages selected, an item that has a category record is limited to its
            // own language in the group query. Items without a record keep Flags at 0 and use the
            // whole selection.
            if (twoLanguages && TypeInfo->Flags != 0 && !split) {
                split = true;
                splitLang = TypeInfo->LangID;
            }
            // A manual that has a group is not listed here, because reading the group's members
            // brings it in at its place in the join order.
            if (GetJoinGroups(manualId, TypeInfo->Author, TypeInfo->Flags != 0, TypeInfo->LangID, groups, typeName))
                continue;
            std::int32_t lang = 0;
            QString key;
            database->GetManualTable()->GetManualDBFile(manualId, lang, key);
            if (key.isEmpty())
                continue;
            // Manuals outside the first selected language are kept apart so that they can be
            // listed after it. With a single language everything goes into firsts.
            if (twoLanguages && !KesSameLangId(win::DWORD(lang), Selection.First))
                others.AddUnique(key, manualId);
            else
                firsts.AddUnique(key, manualId);
        }
    }
    // Sorting has to come before the groups are read. Group members are added with empty keys,
    // which a later sort would move to the front, losing their join order.
    firsts.Sort();
    others.Sort();
    QStringList terms;
    for (const QString& group : groups)
        terms << QStringLiteral("(JIN_GROUP=") + OstQuoteText(group) + QLatin1Char(')');
    KesForEachOrBatch(terms, kJoinTermBatch, [&](const QString& condition) {
        GetJoinManuals(condition, twoLanguages, TypeInfo, Selection, others, firsts, splitLang, split);
    });
    // With one language, the group members are already in joined and have been removed from
    // firsts, so appending firsts adds no second entry for them. With two languages, joined is
    // still empty at this point and is filled here, first language first.
    for (const TKeyedIDs* list : {&firsts, &others}) {
        for (const auto& item : list->Items)
            joined->Add(item.second);
    }
    Close();
    return joined->GetCount();
}

// Adds the groups that hold this manual together with the type name. Groups builds up over several
// calls, while the result speaks for this manual alone.
bool TLxDBIndexJoinsTable::GetJoinGroups(std::int32_t ManualID, int Author, bool Split, std::int32_t SplitLang,
                                         QStringList& Groups, const QString& TypeName)
{
    if (ManualID <= 0)
        return false;
    // The tabs inside the wildcards make the name match a whole entry: "AB1" does not hit "AB12".
    // Wildcard characters in the name itself are escaped, and the ESCAPE character in the
    // statement must be the one KesEscapeLikeText inserts.
    const QString pattern = OstQuoteText(QStringLiteral("%") + kTab + KesEscapeLikeText(TypeName) + kTab
                                         + QStringLiteral("%"));
    const QString language = Split && SplitLang != 0 ? QStringLiteral("(JIN_LANGID=%1)AND").arg(SplitLang) : QString();
    const QString sql = QStringLiteral("SELECT DISTINCT JIN_GROUP FROM TBL_JOINS LEFT JOIN TBL_MANUAL ON "
                                       "TBL_JOINS.JIN_MANID=TBL_MANUAL.MAN_ID WHERE ")
                        + language + QStringLiteral("(JIN_AUTHER=%1)AND(JIN_MANID=%2)AND").arg(Author).arg(ManualID)
                        + KesListedManualSql() + KesManualFilterSql(QStringLiteral("MAN"), QStringLiteral("AND"))
                        + QStringLiteral("AND(JIN_TYPES LIKE ") + pattern + QStringLiteral(" ESCAPE ")
                        + OstQuoteText(QStringLiteral("$")) + QStringLiteral(");");
    bool found = false;
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexJoinsTable.GetJoinGroups"), sql, [&](TLxDBCustomDatabase* db) {
        const QString group = db->ReadColText(0);
        if (!group.isEmpty()) {
            // Set before the duplicate check, so a manual whose group came from an earlier manual
            // still counts as grouped. Otherwise QueryJoinManuals would list it directly as well.
            found = true;
            if (!Groups.contains(group))
                Groups << group;
        }
        return true;
    });
    return found;
}

// Reads the members of a batch of groups in join order. Where they go depends on the mode: two
// languages fill Firsts and Others, one language writes straight into the joined list of TypeInfo.
// Others, SplitLang and Split have no effect in the second case.
int TLxDBIndexJoinsTable::GetJoinManuals(const QString& GroupCondition, bool TwoLanguages,
                                         TLxCategoryTypeInfo* TypeInfo, const TLxLanguageSelection& Selection,
                                         TKeyedIDs& Others, TKeyedIDs& Firsts, std::int32_t SplitLang, bool Split)
{
    if (!TypeInfo)
        return 0;
    const QString language = TwoLanguages && Split && SplitLang != 0
                                 ? QStringLiteral("(JIN_LANGID=%1)").arg(SplitLang)
                                 : LangCondition(Selection, QStringLiteral("JIN_LANGID"));
    const QString sql = QStringLiteral("SELECT DISTINCT JIN_MANID, JIN_LANGID FROM TBL_JOINS LEFT JOIN TBL_MANUAL ON "
                                       "TBL_JOINS.JIN_MANID=TBL_MANUAL.MAN_ID WHERE ((JIN_AUTHER=%1)AND")
                            .arg(TypeInfo->Author)
                        + language + QStringLiteral("AND") + KesListedManualSql()
                        + KesManualFilterSql(QStringLiteral("MAN"), QStringLiteral("AND")) + QStringLiteral("AND")
                        + GroupCondition + QStringLiteral(") ORDER BY JIN_ORDER ASC;");
    TLxDBRecordIDList* joined = TypeInfo->GetJoinManualIDs();
    int added = 0;
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexJoinsTable.GetJoinManuals"), sql, [&](TLxDBCustomDatabase* db) {
        const std::int32_t manualId = db->ReadColInt(0);
        if (manualId < 1)
            return true;
        if (TwoLanguages) {
            // DISTINCT covers id and language together, so one manual can arrive twice. The first
            // row, by join order, decides its list; the empty key makes AddUnique compare by id.
            if (Firsts.Contains(manualId) || Others.Contains(manualId))
                return true;
            if (KesSameLangId(KesDbLangIdToLangId(win::DWORD(db->ReadColInt(1))), Selection.First))
                Firsts.AddUnique(QString(), manualId);
            else
                Others.AddUnique(QString(), manualId);
            ++added;
        } else if (joined->IndexOf(manualId) < 0) {
            joined->Add(manualId);
            ++added;
            // The manual may also have been listed directly through its file. Taking it out of
            // Firsts leaves the entry in join order as the only one.
            Firsts.Remove(manualId);
        }
        return true;
    });
    return added;
}

// Widens IDs by one step: from the manuals present, to their groups that contain a checked type,
// to all manuals of those groups. It returns 0 without opening the database if there are no
// starting ids or no checked types.
int TLxDBIndexJoinsTable::EnumTypeNameManuals(const TLxLanguageSelection& ListSelection,
                                              const TLxLanguageSelection& Selection, TLxManualLangIDCollection* IDs,
                                              const TLxCheckedModelTypes* Types)
{
    if (!IDs || IDs->GetCount() == 0 || !Types)
        return 0;
    bool anyType = false;
    for (int list = 0; list < 4; ++list)
        anyType = anyType || (Types->GetList(list) && Types->GetList(list)->GetCount() > 0);
    if (!anyType || !OpenRead(false))
        return 0;
    const std::int32_t secondLang =
        Selection.Main == KesTwoLanguageId ? std::int32_t(KesSelectionSecondLangId(Selection, false)) : 0;
    const QString languageCondition =
        ListSelection.Main != 0 ? LangCondition(ListSelection, QStringLiteral("JIN_LANGID")) : QString();
    // The terms are fixed before CollectGroupManuals starts adding to IDs, so manuals found
    // through a group are not used as new starting points.
    QStringList manualTerms;
    for (int i = 0; i < IDs->GetCount(); ++i)
        manualTerms << QStringLiteral("(JIN_MANID=%1)").arg(qint64(IDs->GetItem(i)));
    QStringList groups;
    KesForEachOrBatch(manualTerms, kJoinTermBatch, [&](const QString& condition) {
        CollectTypeGroups(groups, condition, secondLang, Types, languageCondition);
    });
    QStringList groupTerms;
    for (const QString& group : groups)
        groupTerms << QStringLiteral("(JIN_GROUP=") + OstQuoteText(group) + QLatin1Char(')');
    int added = 0;
    KesForEachOrBatch(groupTerms, kJoinTermBatch,
                      [&](const QString& condition) { added += CollectGroupManuals(condition, languageCondition, IDs); });
    Close();
    return added;
}

// Adds each group in which some row matches a checked type. Once a group is known its further rows
// are skipped, so one matching row is enough.
void TLxDBIndexJoinsTable::CollectTypeGroups(QStringList& Groups, const QString& ManualCondition,
                                             std::int32_t SecondLang, const TLxCheckedModelTypes* Types,
                                             const QString& LanguageCondition)
{
    if (!Types)
        return;
    const QString where = KesJoinAndParts({LanguageCondition, ManualCondition});
    const QString sql = QStringLiteral("SELECT DISTINCT JIN_GROUP, JIN_LANGID, JIN_TYPES, JIN_AUTHER FROM TBL_JOINS WHERE ")
                        + where
                        + KesManualFilterSql(QStringLiteral("JIN"), where.isEmpty() ? QString() : QStringLiteral("AND"))
                        + QStringLiteral(" ORDER BY JIN_GROUP ASC;");
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexJoinsTable.EnumTypeNameManuals.1"), sql,
                     [&](TLxDBCustomDatabase* db) {
                         const QString group = db->ReadColText(0);
                         if (group.isEmpty() || Groups.contains(group))
                             return true;
                         // Tabs around both the stored text and the name let the first and last
                         // entries match too, and upper case makes the test ignore case. "ab1",
                         // tab, "ab2" contains the entry AB2 but not AB.
                         const QString types = kTab + db->ReadColText(2).toUpper() + kTab;
                         const int author = KesToAuthorKind(db->ReadColInt(3));
                         const bool second = Types->Mode == 1 && SecondLang != 0
                                             && KesSameLangId(KesDbLangIdToLangId(win::DWORD(db->ReadColInt(1))),
                                                              win::DWORD(SecondLang));
                         // Picks the one list that applies to the row: author 1 in the second
                         // language gives 1 + 2 = 3. Outside mode 1, or with SecondLang 0, only
                         // lists 0 and 2 are reached.
                         const TLxModelTypeCollection* list = Types->GetList((second ? 1 : 0) + (author == 1 ? 2 : 0));
                         for (int i = 0; list && i < list->GetCount(); ++i) {
                             if (types.contains(kTab + list->GetItem(i)->Name.toUpper() + kTab)) {
                                 Groups << group;
                                 break;
                             }
                         }
                         return true;
                     });
}

// Adds the members of a batch of groups to IDs and returns how many were new. The starting manuals
// are usually members themselves, so the check against IDs keeps them from being added or counted
// again.
int TLxDBIndexJoinsTable::CollectGroupManuals(const QString& GroupCondition, const QString& LanguageCondition,
                                              TLxManualLangIDCollection* IDs)
{
    if (!IDs)
        return 0;
    const QString where = KesJoinAndParts({LanguageCondition, GroupCondition});
    const QString sql = QStringLiteral("SELECT DISTINCT JIN_MANID FROM TBL_JOINS WHERE ") + where
                        + KesManualFilterSql(QStringLiteral("JIN"), where.isEmpty() ? QString() : QStringLiteral("AND"))
                        + QStringLiteral(" ORDER BY JIN_MANID ASC;");
    int added = 0;
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexJoinsTable.EnumTypeNameManuals.2"), sql,
                     [&](TLxDBCustomDatabase* db) {
                         const std::int32_t id = db->ReadColInt(0);
                         if (id > 0 && IDs->IndexOf(id) < 0) {
                             IDs->Add(id);
                             ++added;
                         }
                         return true;
                     });
    return added;
}
