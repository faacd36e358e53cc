/*
 * Looks up one page title per call: it opens the find database, reads a row of the page id, tests
 * the row's text against the manual's headings with the inherited FindTextToHead, and closes the
 * database before returning.
 */
#include "LxDBFindDatabseIllust.h"

#include "IndexQuery.h"
#include "kesLxBase.h"

TLxDBFindTableIllust::TLxDBFindTableIllust(TLxDBFindDatabseIllust* Database) : TLxDBFindTable(Database) {}

QString TLxDBFindTableIllust::GetNaviIDToTitle(const QString& NavId)
{
    QString head;
    QString text;
    if (NavId.isEmpty() || !OpenRead(false))
        return head;
    KesReadBoundRows(this, QStringLiteral("TLxDBFindTableIllust.GetNaviIDToTitle"),
                     QStringLiteral("SELECT DISTINCT FND_HEAD, FND_TEXT FROM TBL_FIND WHERE (FND_NAVID=?1) "
                                    "ORDER BY FND_ID ASC;"),
                     {NavId.toUpper()}, [&](TLxDBCustomDatabase* db) {
                         // A stored heading carries the headings above it after its own.
                         head = KesFindHeadFirstPart(db->ReadColText(0));
                         text = KesFindPlainText(db->ReadColText(1));
                         return false;
                     });
    // Has to run before Close, because FindTextToHead works on a database the caller holds open.
    // An empty text skips that query and leaves the heading as the title.
    const bool textIsHead = !text.isEmpty() && FindTextToHead(text) > 0;
    Close();
    return textIsHead ? text : head;
}

TLxDBFindDatabseIllust::TLxDBFindDatabseIllust(const QString& FileName)
    : TLxDBFindDatabse(FileName), FTable(std::make_unique<TLxDBFindTableIllust>(this))
{
}

TLxDBFindDatabseIllust::~TLxDBFindDatabseIllust() = default;
