/*
 * Answers whether any manuals, check lists, bookmarks, memos or fuzzy words exist, locally or on
 * the share. Manuals are looked up with a query on the index database, while the other kinds go
 * through HasXmlData with their own file and root element name. Each answer is computed afresh
 * from the files with nothing cached, and False also covers a missing manager, a missing file and
 * a file that cannot be read.
 */
#include "LxVariousData.h"

#include "LxDBCustomDatabase.h"

#include "kesLxBase.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxLanguages.h"

#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "OstSQLite.h"

namespace {

TLxFovIOManager* Manager() { return KesGetIOManager(); }

} // namespace

bool HasManaulData(bool Shared)
{
    TLxFovIOManager* manager = Manager();
    if (!manager)
        return false;
    // The local path is built from the data root folder, whereas the shared one comes from the
    // manager.
    const QString file = Shared ? manager->GetIndexDatabaseFileName(true, 0)
                                : manager->GetDataRootDatabaseFolder() + QStringLiteral("folindex.osql");
    if (file.isEmpty() || !OstFileExists(file, 0))
        return false;
    TLxDBCustomDatabase database(file, lxjkDELETE);
    if (!database.OpenRead(false))
        return false;
    const QString sql = QStringLiteral("SELECT DISTINCT MAN_MODEL FROM TBL_MANUAL WHERE (MAN_STAT>0);");
    TOstSQLite* engine = database.GetSQLite();
    if (!engine || !engine->BeginQuery(sql)) {
        database.LogQueryError(QStringLiteral("TLxVariousData.HasManaulData"), sql);
        database.Close();
        return false;
    }
    // One row is enough, so the rest is not fetched. Only manuals with MAN_STAT above 0 count; an
    // index holding nothing but rows with 0 gives False.
    const bool found = engine->NextQuery() == OST_SQLITE_ROW;
    // The query is ended before the database is closed, as an open statement would still hold on
    // to it.
    engine->EndQuery();
    database.Close();
    return found;
}

bool HasChecklistData(bool Shared)
{
    TLxFovIOManager* manager = Manager();
    return manager && HasXmlData(manager->GetChecklistFileName(Shared, 0), QStringLiteral("checklist"));
}

bool HasBookmarkData(bool Shared)
{
    TLxFovIOManager* manager = Manager();
    return manager && HasXmlData(manager->GetBookmarkFileName(Shared, 0), QStringLiteral("bookmark"));
}

bool HasMemoData(bool Shared)
{
    TLxFovIOManager* manager = Manager();
    return manager && HasXmlData(manager->GetMemoFileName(Shared, 0), QStringLiteral("memo"));
}

bool HasFuzzyData(TLxLanguageManager* LanguageManager, bool Shared)
{
    TLxFovIOManager* manager = Manager();
    if (!LanguageManager || !manager)
        return false;
    const QString folder = manager->GetFuzzyFolder(Shared, 0);
    if (folder.isEmpty())
        return false;
    TLxLanguageCollection& languages = LanguageManager->GetLanguages();
    // Each language has its own file, named after its hexadecimal language id. The search stops at
    // the first file with an entry, and items that are null are passed over.
    for (int i = 0; i < languages.GetCount(); ++i) {
        const TLxLanguageItem* item = languages.GetItem(i);
        if (item
            && HasXmlData(
                folder + KesLangIdToHex(item->LangId, false) + QStringLiteral(".xml"), QStringLiteral("fuzzy")))
            return true;
    }
    return false;
}

bool HasXmlData(const QString& FileName, const QString& RootName)
{
    if (FileName.isEmpty() || RootName.isEmpty() || !OstFileExists(FileName, 0))
        return false;
    TOstMLDocumentParser parser(false);
    if (!parser.LoadFromFile(FileName, 1))
        return false;
    TOstMLNode* root = parser.GetRoot()->FindElement(RootName);
    if (!root)
        return false;
    // An entry may be written as a start tag or as an empty tag, which are separate node types, so
    // both are tried. A root element with only text inside gives False.
    return root->FindNodeByType(mlntStartTag, true) || root->FindNodeByType(mlntEmptyTag, true);
}
