/*
 * Finds illustrations by type name and language, and manuals by series names. EnumIllustTypes
 * loads the type names of the selected languages into a collection that keeps the entry of the
 * newest manual for a type and language, so later lookups there need no query. The other lookups
 * of the illustration table go to the database and can lead from one illustration id to the newest
 * one of the same type. Row callbacks return False to stop after the first row and True to go on.
 * Methods that run several queries hold one opening around them.
 */
#include "LxDBIndexIllustsTable.h"

#include "IndexQuery.h"
#include "OstStrUtl.h"

namespace {

const QString kTab = QStringLiteral("\t");

QString LangCondition(const TLxLanguageSelection& Selection, const QString& Column)
{
    QString sql;
    KesMakeLangIDCondition(Selection, Column, false, sql);
    return sql;
}

// Stored ids are in database form; the collection items and the LangID result carry the converted
// id.
std::int32_t Folded(std::int32_t Value)
{
    return std::int32_t(KesDbLangIdToLangId(win::DWORD(Value)));
}

} // namespace

TLxDBIndexIllustsItem* TLxDBIndexIllustsCollection::AddIllusts(std::intptr_t Data, const QString& Types,
                                                               std::int32_t LangID, std::int64_t Made)
{
    // Stays null when no part of Types was stored.
    TLxDBIndexIllustsItem* last = nullptr;
    // One row may list several types parted by tabs, and each gets its own entry; blank parts are
    // dropped.
    for (const QString& raw : Types.split(kTab)) {
        const QString part = OstTrim(raw);
        if (part.isEmpty())
            continue;
        TLxDBIndexIllustsItem* item = FindByType(part, LangID);
        // An older manual does not displace a newer one, and on equal times the later call wins:
        // with 100 stored, 99 is passed over and 100 overwrites the entry.
        if (item && item->made > Made)
            continue;
        if (!item) {
            item = new TLxDBIndexIllustsItem;
            Add(item);
        }
        item->data = Data;
        item->made = Made;
        item->type = part;
        item->language = LangID;
        last = item;
    }
    return last;
}

TLxDBIndexIllustsItem* TLxDBIndexIllustsCollection::FindByType(const QString& Type, std::int32_t LangID) const
{
    // The match ignores letter case, so "Abc" and "ABC" share one entry within a language.
    for (int i = 0; i < GetCount(); ++i) {
        TLxDBIndexIllustsItem* item = GetItem(i);
        if (item->type.compare(Type, Qt::CaseInsensitive) == 0
            && KesSameLangId(win::DWORD(item->language), win::DWORD(LangID)))
            return item;
    }
    return nullptr;
}

std::intptr_t TLxDBIndexIllustsCollection::FindData(const QString& Type, std::int32_t LangID) const
{
    const TLxDBIndexIllustsItem* item = FindByType(Type, LangID);
    return item ? item->data : 0;
}

// ---------------------------------------------------------------------------------

void TLxDBIndexIllustsTable::EnumIllustTypes(const TLxLanguageSelection& Selection,
                                             TLxDBIndexIllustsCollection* Collection)
{
    if (!Collection)
        return;
    Collection->Clear();
    // No row order is asked for, since AddIllusts compares the making times itself.
    const QString sql = QStringLiteral("SELECT DISTINCT ILS_ID, MAN_MAKED, ILS_TYPE, ILS_LANGID FROM TBL_ILLUSTS "
                                       "LEFT JOIN TBL_MANUAL ON TBL_MANUAL.MAN_ID=TBL_ILLUSTS.ILS_MANID WHERE ")
                        + LangCondition(Selection, QStringLiteral("ILS_LANGID"))
                        + KesManualFilterSql(QStringLiteral("MAN"), QStringLiteral("AND")) + QLatin1Char(';');
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexIllustsTable.EnumIllustTypes"), sql, [&](TLxDBCustomDatabase* db) {
        Collection->AddIllusts(db->ReadColInt(0), db->ReadColText(2), Folded(db->ReadColInt(3)), db->ReadColInt64(1));
        return true;
    });
}

void TLxDBIndexIllustsTable::GetManualNoTypeName(std::int32_t IllustID, QString& TypeName, QString& ManualKey)
{
    TypeName.clear();
    ManualKey.clear();
    // Both outputs are already empty if this fails. The opening spans the two queries below and
    // ends with the Close at the bottom.
    if (!OpenRead(false))
        return;
    std::int32_t manualId = 0;
    const QString sql1 = QStringLiteral("SELECT DISTINCT ILS_MANID, ILS_TYPE FROM TBL_ILLUSTS WHERE (ILS_ID=%1)")
                             .arg(IllustID)
                         + KesManualFilterSql(QStringLiteral("ILS"), QStringLiteral("AND")) + QLatin1Char(';');
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexIllustsTable.GetManualNoTypeName.1"), sql1,
                     [&](TLxDBCustomDatabase* db) {
                         manualId = db->ReadColInt(0);
                         TypeName = db->ReadColText(1);
                         return false;
                     });
    // A type whose manual is not listed keeps TypeName filled and leaves ManualKey empty.
    if (manualId > 0 && !TypeName.isEmpty()) {
        const QString sql2 = QStringLiteral("SELECT DISTINCT MAN_MODEL, MAN_VER FROM TBL_MANUAL WHERE ((MAN_ID=%1)AND")
                                 .arg(manualId)
                             + KesListedManualSql() + KesManualFilterSql(QStringLiteral("MAN"), QStringLiteral("AND"))
                             + QStringLiteral(");");
        KesReadIndexRows(this, QStringLiteral("TLxDBIndexIllustsTable.GetManualNoTypeName.2"), sql2,
                         [&](TLxDBCustomDatabase* db) {
                             ManualKey = KesBuildManualKey(db->ReadColText(0), db->ReadColText(1));
                             return false;
                         });
    }
    Close();
}

std::int32_t TLxDBIndexIllustsTable::GetNewIllustTypeNameID(const QString& TypeName, std::int32_t LangID)
{
    if (TypeName.isEmpty() || LangID == 0)
        return 0;
    // The newest manual sorts first, so the first row is the answer. Unlike FindByType, the
    // equality in SQL tells upper from lower case here.
    const QString sql = QStringLiteral("SELECT DISTINCT ILS_ID FROM TBL_ILLUSTS LEFT JOIN TBL_MANUAL ON "
                                       "TBL_MANUAL.MAN_ID=TBL_ILLUSTS.ILS_MANID WHERE ((ILS_TYPE=")
                        + OstQuoteText(TypeName) + QStringLiteral(")AND")
                        + LangCondition(KesSingleLanguageSelection(win::DWORD(LangID)), QStringLiteral("ILS_LANGID"))
                        + QStringLiteral("AND") + KesListedManualSql()
                        + KesManualFilterSql(QStringLiteral("MAN"), QStringLiteral("AND"))
                        + QStringLiteral(") ORDER BY MAN_MAKED DESC;");
    std::int32_t id = 0;
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexIllustsTable.GetNewIllustTypeNameID"), sql,
                     [&](TLxDBCustomDatabase* db) {
                         id = db->ReadColInt(0);
                         return false;
                     });
    return id;
}

std::int32_t TLxDBIndexIllustsTable::GetNewIllustID(std::int32_t IllustID, std::int32_t PreferredLang,
                                                    std::int32_t& LangID, QString& TypeName)
{
    LangID = 0;
    TypeName.clear();
    // Without a usable id or an opening the input comes back unchanged, with LangID 0 and no type
    // name.
    if (IllustID <= 0 || !OpenRead(false))
        return IllustID;
    std::int32_t result = IllustID;
    const QString sql = QStringLiteral("SELECT DISTINCT ILS_TYPE, ILS_LANGID FROM TBL_ILLUSTS WHERE (ILS_ID=%1)")
                            .arg(IllustID)
                        + KesManualFilterSql(QStringLiteral("ILS"), QStringLiteral("AND")) + QLatin1Char(';');
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexIllustsTable.GetNewIllustID"), sql, [&](TLxDBCustomDatabase* db) {
        TypeName = db->ReadColText(0);
        LangID = Folded(db->ReadColInt(1));
        return false;
    });
    if (!TypeName.isEmpty() && LangID != 0) {
        // The preferred language is tried first, then the illustration's own. LangID stays the
        // illustration's own language even when the result comes from PreferredLang. If neither
        // search finds a row the result is 0, while an id without a row of its own comes back as
        // given.
        std::int32_t found = PreferredLang != 0 ? GetNewIllustTypeNameID(TypeName, PreferredLang) : 0;
        if (found <= 0)
            found = GetNewIllustTypeNameID(TypeName, LangID);
        result = found;
    }
    Close();
    return result;
}

// ---------------------------------------------------------------------------------

QString TLxDBIndexSeriesTable::LanguagePart(const TLxLanguageSelection& ListSelection) const
{
    // No main language means no language limit. Otherwise the text ends in AND, so a condition has
    // to follow it.
    if (ListSelection.Main == 0)
        return QString();
    return LangCondition(ListSelection, QStringLiteral("SER_LANGID")) + QStringLiteral("AND");
}

int TLxDBIndexSeriesTable::FindSeriesRecord(const TLxLanguageSelection& ListSelection, const QString& Names,
                                            TLxManualLangIDCollection* OldIDs, TLxManualLangIDCollection* IDs)
{
    // Emptied before the checks, so it holds nothing old even when -1 is returned.
    if (OldIDs)
        OldIDs->Clear();
    if (!IDs || !OpenRead(false))
        return -1;
    IDs->Clear();
    // Empty Names skip the query, and the result is then 0 and not -1.
    if (!Names.isEmpty()) {
        QStringList terms;
        for (const QString& part : Names.split(kTab)) {
            // The tabs around the name let only whole names match: "AB" is not found in a list
            // that has just "ABC". This needs a tab before the first and after the last stored
            // name. In rows with SER_DOCCL 0 commas are turned into tabs first, so "A,B" between
            // tabs matches "B" too.
            const QString pattern = OstQuoteText(QStringLiteral("%") + kTab + KesEscapeLikeText(OstTrim(part)) + kTab
                                                 + QStringLiteral("%"));
            terms << QStringLiteral("((SER_NAMES LIKE ") + pattern + QStringLiteral(" ESCAPE '$')OR((SER_DOCCL=0)AND"
                                                                                   "(replace(SER_NAMES, ',', '")
                         + kTab + QStringLiteral("') LIKE ") + pattern + QStringLiteral(" ESCAPE '$')))");
        }
        // One matching name is enough, as the terms are joined by OR.
        const QString sql = QStringLiteral("SELECT SER_MANID FROM TBL_SERIES WHERE ") + LanguagePart(ListSelection)
                            + QStringLiteral("(SER_TYPE=2)")
                            + KesManualFilterSql(QStringLiteral("SER"), QStringLiteral("AND")) + QStringLiteral("AND")
                            + KesJoinOrTerms(terms) + QStringLiteral(" ORDER BY SER_MANID ASC;");
        KesReadIndexRows(this, QStringLiteral("TLxDBIndexSeriesTable.FindSeriesRecord"), sql,
                         [&](TLxDBCustomDatabase* db) {
                             const std::int32_t id = db->ReadColInt(0);
                             if (id > 0)
                                 IDs->Add(id);
                             return true;
                         });
    }
    // Records with SER_TYPE below 2 are added only when the names found something.
    if (IDs->GetCount() > 0 && OldIDs)
        FindSeriesOldManualRecord(ListSelection, OldIDs);
    Close();
    return IDs->GetCount() + (OldIDs ? OldIDs->GetCount() : 0);
}

void TLxDBIndexSeriesTable::FindSeriesOldManualRecord(const TLxLanguageSelection& ListSelection,
                                                      TLxManualLangIDCollection* IDs)
{
    if (!IDs)
        return;
    // Names play no part here: language, type and the manual filter alone narrow the rows. IDs is
    // not emptied, which FindSeriesRecord has done before the call.
    const QString sql = QStringLiteral("SELECT SER_MANID FROM TBL_SERIES WHERE ") + LanguagePart(ListSelection)
                        + QStringLiteral("(SER_TYPE<2)") + KesManualFilterSql(QStringLiteral("SER"), QStringLiteral("AND"))
                        + QStringLiteral(" ORDER BY SER_MANID ASC;");
    KesReadIndexRows(this, QStringLiteral("TLxDBIndexSeriesTable.FindSeriesOldManualRecord"), sql,
                     [&](TLxDBCustomDatabase* db) {
                         const std::int32_t id = db->ReadColInt(0);
                         if (id > 0)
                             IDs->Add(id);
                         return true;
                     });
}
