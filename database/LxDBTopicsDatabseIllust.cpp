/*
 * Leads from an illustration type to its pages, from a page to its callouts and from a callout to
 * the page ids it names, one query per step, with the id read in one step as the argument of the
 * next. The picture ids of a page row go to LoadImage. Each query passes its rows to a lambda that
 * copies the columns out and returns true to go on or false to stop. Output arguments are emptied
 * first, so a failed read leaves no earlier data in them.
 */
#include "LxDBTopicsDatabseIllust.h"

#include "IndexQuery.h"

TLxDBTopicsImagesTableIllust::TLxDBTopicsImagesTableIllust(TLxDBTopicsDatabseIllust* Database)
    : TLxDBCustomTable(Database)
{
}

// SQL must select the type first and the bytes second; only the first row is used. True means that
// a row was found, and Data can still be empty when its blob is.
bool TLxDBTopicsImagesTableIllust::ReadImage(const QString& Where, const QString& SQL, std::int32_t& ImageType,
                                             QByteArray& Data)
{
    ImageType = 0;
    Data.clear();
    bool found = false;
    KesReadIndexRows(this, Where, SQL, [&](TLxDBCustomDatabase* db) {
        ImageType = db->ReadColInt(0);
        const void* bytes = nullptr;
        std::int32_t size = 0;
        // QByteArray takes its own copy of the bytes, so Data does not depend on the statement's
        // buffer.
        if (db->GetSQLite()->GetColBlob(1, bytes, size) && bytes && size > 0)
            Data = QByteArray(static_cast<const char*>(bytes), size);
        found = true;
        return false;
    });
    return found;
}

bool TLxDBTopicsImagesTableIllust::LoadBackImage(std::int32_t& ImageType, QByteArray& Data)
{
    return ReadImage(QStringLiteral("TLxDBTopicsImagesTableIllust.LoadBackImage"),
                     QStringLiteral("SELECT IMG_TYPE, IMG_DATA FROM TBL_IMAGES WHERE (IMG_KIND=%1);").arg(lxikBACK),
                     ImageType, Data);
}

// Both id and kind must match, so the id of a back image gives False here.
bool TLxDBTopicsImagesTableIllust::LoadImage(std::int32_t ImageID, std::int32_t& ImageType, QByteArray& Data)
{
    return ReadImage(QStringLiteral("TLxDBTopicsImagesTableIllust.LoadImage"),
                     QStringLiteral("SELECT IMG_TYPE, IMG_DATA FROM TBL_IMAGES WHERE ((IMG_ID=%1)AND(IMG_KIND=%2));")
                         .arg(ImageID)
                         .arg(lxikPAGE),
                     ImageType, Data);
}

TLxDBTopicsIllustTable::TLxDBTopicsIllustTable(TLxDBTopicsDatabseIllust* Database) : TLxDBCustomTable(Database) {}

// For a type "A", tab, "B" the rows stored as "A,B" are found too. Without a tab both parameters
// are equal, and the OR still gives each row once. The names are bound, so quotes in them need no
// escaping.
int TLxDBTopicsIllustTable::FindTypePages(const QString& Type, QList<TLxDBIllustPageRow>& Pages)
{
    Pages.clear();
    QString commas = Type;
    commas.replace(QLatin1Char('\t'), QLatin1Char(','));
    const bool read = KesReadBoundRows(
        this, QStringLiteral("TLxDBTopicsIllustTable.FindTypePages"),
        QStringLiteral("SELECT ILT_ID, ILT_TYPEIID, ILT_LEADIID FROM TBL_ILLUST WHERE ((ILT_TYPE=?1)OR(ILT_TYPE=?2)) "
                       "ORDER BY ILT_PAGE ASC;"),
        {Type, commas}, [&](TLxDBCustomDatabase* db) {
            Pages.append(TLxDBIllustPageRow{db->ReadColInt(0), db->ReadColInt(1), db->ReadColInt(2)});
            return true;
        });
    // Keeps an unreadable table, -1, apart from a type without pages, 0.
    return read ? int(Pages.size()) : -1;
}

TLxDBTopicsIllustLeadTable::TLxDBTopicsIllustLeadTable(TLxDBTopicsDatabseIllust* Database)
    : TLxDBCustomTable(Database)
{
}

// Here 0 stands both for a page without callouts and for a failed read.
int TLxDBTopicsIllustLeadTable::FindIllustIdLeader(std::int32_t PageID, QList<TLxDBIllustLeaderRow>& Leaders)
{
    Leaders.clear();
    KesReadIndexRows(this, QStringLiteral("TLxDBTopicsIllustLeadTable.FindIllustIdLeader"),
                     QStringLiteral("SELECT ILD_ID, ILD_RECT, ILD_TEXT FROM TBL_ILLLEAD WHERE (ILD_ILLID=%1) "
                                    "ORDER BY ILD_ID ASC;")
                         .arg(PageID),
                     [&](TLxDBCustomDatabase* db) {
                         Leaders.append(TLxDBIllustLeaderRow{db->ReadColInt(0), db->ReadColText(1), db->ReadColText(2)});
                         return true;
                     });
    return int(Leaders.size());
}

TLxDBTopicsIllustItemTable::TLxDBTopicsIllustItemTable(TLxDBTopicsDatabseIllust* Database)
    : TLxDBCustomTable(Database)
{
}

// Page ids are kept as stored, repeated ones included; 0 has the same two meanings as for
// callouts.
int TLxDBTopicsIllustItemTable::FindLeaderIdNaviItem(std::int32_t LeaderID, QStringList& NaviIDs)
{
    NaviIDs.clear();
    KesReadIndexRows(this, QStringLiteral("TLxDBTopicsIllustItemTable.FindLeaderIdNaviItem"),
                     QStringLiteral("SELECT ILM_NAVID FROM TBL_ILLITEM WHERE (ILM_ILDID=%1) ORDER BY ILM_ID ASC;")
                         .arg(LeaderID),
                     [&](TLxDBCustomDatabase* db) {
                         NaviIDs.append(db->ReadColText(0));
                         return true;
                     });
    return int(NaviIDs.size());
}

// All four tables exist from construction on, so the getters do not return null.
TLxDBTopicsDatabseIllust::TLxDBTopicsDatabseIllust(const QString& FileName)
    : TLxDBCustomDatabase(FileName, lxjkDELETE),
      FImagesTable(std::make_unique<TLxDBTopicsImagesTableIllust>(this)),
      FIllustTable(std::make_unique<TLxDBTopicsIllustTable>(this)),
      FLeadTable(std::make_unique<TLxDBTopicsIllustLeadTable>(this)),
      FItemTable(std::make_unique<TLxDBTopicsIllustItemTable>(this))
{
}

TLxDBTopicsDatabseIllust::~TLxDBTopicsDatabseIllust() = default;
