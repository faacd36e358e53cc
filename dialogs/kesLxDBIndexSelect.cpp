/*
 * Reads the manual table of the index database and delivers single records, model and version
 * keys, or the list of manuals in the chosen languages. The queries go through ReadRows, which
 * opens the file, passes the rows to a callback and closes it again. The callbacks address columns
 * by position, so a SELECT list and the numbers in its callback must change together. The selecter
 * creates the table object on first use and keeps it.
 */
#include "kesLxDBIndexSelect.h"

#include "LxSelManualCollection.h"

#include <functional>

namespace {

// Goes inside the outer parenthesis of each WHERE clause, which the statements close after it. It
// is appended once arg has run, so a percent sign in it could not be taken for a place marker.
const QString kManualFilter = KesManualFilterSql(QStringLiteral("MAN"), QStringLiteral("AND"));

// One reading of the statement's rows; Row returns False to stop. False when the file
// could not be opened or the statement not prepared (which is logged under Where).
bool ReadRows(TLxDBCustomTable* Table, const char* Where, const QString& SQL,
              const std::function<bool(TLxDBCustomDatabase* Db)>& Row)
{
    if (!Table->OpenRead(false))
        return false;
    TOstSQLite* sqlite = Table->GetSQLite();
    if (!sqlite->BeginQuery(SQL)) {
        sqlite->EndQuery();
        Table->GetDatabase()->LogQueryError(QString::fromLatin1(Where), SQL);
        Table->Close();
        return false;
    }
    // Any result but a row ends the loop, so True tells that the statement was prepared, not that
    // a row was found.
    while (sqlite->NextQuery() == OST_SQLITE_ROW) {
        if (!Row(Table->GetDatabase()))
            break;
    }
    sqlite->EndQuery();
    Table->Close();
    return true;
}

// The title line: the issue prefix, the title, the book in parentheses. Title and Book
// are columns, and the class, issue year and month are the columns from ClassCol.
QString Caption(TLxDBCustomDatabase* Db, int Title, int Book, int ClassCol, int Year)
{
    const int docClass = KesToDocClass(Db->ReadColInt(ClassCol));
    // The month is read from the column right after Year, so MAN_ISSUEY and MAN_ISSUEM must stay
    // side by side in the SELECT lists.
    return KesBuildManualCaption(QString(),
                                 KesMakeIssuePrefix(docClass, Db->ReadColText(Year), Db->ReadColText(Year + 1))
                                     + Db->ReadColText(Title),
                                 Db->ReadColText(Book));
}

} // namespace

void TLxDBIndexManualTableSelecter::GetManualTitleFile(std::int32_t ManualID, QChar Separator, QString& Record)
{
    Record.clear();
    if (ManualID <= 0)
        return;
    const QString sql =
        QStringLiteral("SELECT MAN_LANGID, MAN_MODEL, MAN_VER, MAN_DISPLAY, MAN_FPATH, MAN_AUTHER, MAN_DOCCL, "
                       "MAN_MEDIA, MAN_TITLE, MAN_BOOK, MAN_ISSUEY, MAN_ISSUEM FROM TBL_MANUAL WHERE "
                       "((MAN_ID=%1)AND(MAN_STAT>0)")
            .arg(ManualID)
        + kManualFilter + QStringLiteral(") ORDER BY MAN_NMB DESC;");
    // Twelve columns become nine fields, as title, book, year and month merge into the caption.
    // Returning False keeps just the first row, the one with the highest MAN_NMB; without a row
    // Record stays empty.
    ReadRows(this, "TLxDBIndexManualTableSelecter.GetManualTitleFile", sql, [&](TLxDBCustomDatabase* db) {
        const QStringList fields = {
            KesLangIdToHex(KesDbLangIdToLangId(win::DWORD(db->ReadColInt(0))), false),
            db->ReadColText(1),
            db->ReadColText(2),
            db->ReadColText(3),
            db->ReadColText(4),
            QString::number(db->ReadColInt(5)),
            QString::number(db->ReadColInt(6)),
            QString::number(db->ReadColInt(7)),
            Caption(db, 8, 9, 6, 10),
        };
        Record = fields.join(Separator);
        return false;
    });
}

void TLxDBIndexManualTableSelecter::GetManualDBFile(std::int32_t ManualID, QString& Key)
{
    Key.clear();
    if (ManualID <= 0)
        return;
    const QString sql = QStringLiteral("SELECT MAN_MODEL, MAN_VER FROM TBL_MANUAL WHERE ((MAN_STAT>0)AND(MAN_ID=%1)")
                            .arg(ManualID)
                        + kManualFilter + QStringLiteral(");");
    ReadRows(this, "TLxDBIndexManualTableSelecter.GetManualDBFile", sql, [&](TLxDBCustomDatabase* db) {
        Key = KesBuildManualKey(db->ReadColText(0), db->ReadColText(1));
        return false;
    });
}

int TLxDBIndexManualTableSelecter::EnumAllManuals(const TLxLanguageSelection& Languages,
                                                  TLxSelManualCollection* Manuals, std::uint16_t ClassMask)
{
    if (!Manuals)
        return 0;
    // Cleared before the language check, so a call without a main language leaves an empty
    // collection and not the former rows.
    Manuals->Clear();
    if (Languages.Main == 0)
        return 0;
    QString condition;
    KesMakeLangIDCondition(Languages, QStringLiteral("MAN_LANGID"), false, condition);
    // DISTINCT compares all thirteen columns, so one MAN_ID can still come twice, say with two
    // paths. The status must lie from 3 to 99999, narrower than in the single lookups.
    const QString sql =
        QStringLiteral("SELECT DISTINCT MAN_ID, MAN_LANGID, MAN_MODEL, MAN_VER, MAN_DISPLAY, MAN_TITLE, MAN_BOOK, "
                       "MAN_FPATH, MAN_AUTHER, MAN_DOCCL, MAN_MEDIA, MAN_ISSUEY, MAN_ISSUEM FROM TBL_MANUAL "
                       "WHERE (%1AND(MAN_STAT>=%2)AND(%3>=MAN_STAT)")
            .arg(condition)
            .arg(3)
            .arg(99999)
        + kManualFilter + QStringLiteral(") ORDER BY MAN_MODEL ASC;");
    int added = 0;
    ReadRows(this, "TLxDBIndexManualTableSelecter.EnumAllManuals", sql, [&](TLxDBCustomDatabase* db) {
        const int docClass = KesToDocClass(db->ReadColInt(9));
        // Bit n of the mask admits class n, and 0 admits all: mask 6 lets classes 1 and 2 through.
        // A skipped row returns True so that the reading goes on.
        if (ClassMask != 0 && !((ClassMask >> docClass) & 1))
            return true;
        Manuals->Add(db->ReadColInt(0), KesDbLangIdToLangId(win::DWORD(db->ReadColInt(1))), db->ReadColText(2),
                     db->ReadColText(3), db->ReadColText(4), Caption(db, 5, 6, 9, 11), db->ReadColText(7),
                     std::uint8_t(KesToAuthorKind(db->ReadColInt(8))), std::uint8_t(docClass),
                     std::uint8_t(KesToMediaKind(db->ReadColInt(10))));
        ++added;
        return true;
    });
    return added;
}

TLxDBIndexDatabseSelecter::TLxDBIndexDatabseSelecter(const QString& FileName) : TLxDBIndexDatabseBase(FileName) {}

TLxDBIndexDatabseSelecter::~TLxDBIndexDatabseSelecter()
{
    // The table was built with a pointer to this selecter, so it goes first, while the selecter
    // still exists.
    FManualTable.reset();
}

TLxDBIndexManualTableSelecter* TLxDBIndexDatabseSelecter::GetManualTable()
{
    if (!FManualTable)
        FManualTable = std::make_unique<TLxDBIndexManualTableSelecter>(this);
    return FManualTable.get();
}
