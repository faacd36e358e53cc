/*
 * Checks the functions that tell whether this PC holds data of a given kind. The first test
 * rewrites one scratch file with small XML texts and asks HasXmlData about each. The second works
 * through the functions for single kinds after CreateLocalFolders: it sees them answer false, then
 * adds the memo file or manual row that turns an answer to true, so its steps depend on their
 * order.
 */
#include "LxVariousData.h"

#include "LxDBCustomDatabase.h"
#include "OstSQLite.h"

#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"

#include "DataShareTest.h"

#include <QDir>
#include <QFileInfo>

namespace {

class VariousDataTest : public DataShareTest { };

TEST_F(VariousDataTest, AnXmlFileHoldsDataWhenItsRootHasAChildElement)
{
    const QString file = ScratchFolder() + QStringLiteral("/memo.xml");
    struct Case {
        const char* text;
        bool data;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><memo><item id=\"1\">x</item></memo>", true},
        {"<?xml version=\"1.0\"?><memo><item id=\"1\" /></memo>", true},
        {"<?xml version=\"1.0\"?><memo>only text</memo>", false},
        {"<?xml version=\"1.0\"?><memo/>", false},
        {"<?xml version=\"1.0\"?><other><item /></other>", false},
        // Only a direct child counts.
        {"<?xml version=\"1.0\"?><list><memo>text</memo><item /></list>", false},
    };
    for (const Case& c : cases) {
        WriteFile(file, c.text);
        EXPECT_EQ(HasXmlData(file, QStringLiteral("memo")), c.data) << c.text;
    }
    // A file that does not exist, an empty path and an empty root name must all answer false.
    EXPECT_FALSE(HasXmlData(file + QStringLiteral(".missing"), QStringLiteral("memo")));
    EXPECT_FALSE(HasXmlData(QString(), QStringLiteral("memo")));
    EXPECT_FALSE(HasXmlData(file, QString()));
}

TEST_F(VariousDataTest, KindsOfThisPCsData)
{
    TLxFovIOManager* manager = KesGetIOManager();
    ASSERT_TRUE(manager->CreateLocalFolders(true, 0));
    EXPECT_FALSE(HasMemoData(false));
    const QString memo = manager->GetMemoFileName(false, 0);
    QDir().mkpath(QFileInfo(memo).path());
    WriteFile(memo, "<?xml version=\"1.0\"?><memo><item id=\"1\" /></memo>");
    EXPECT_TRUE(HasMemoData(false));
    // The memo file just written must count for its own kind only.
    EXPECT_FALSE(HasBookmarkData(false));
    EXPECT_FALSE(HasChecklistData(false));

    // Without languages no fuzzy list is looked for.
    TLxLanguageManager languages;
    EXPECT_FALSE(HasFuzzyData(&languages, false));
    EXPECT_FALSE(HasFuzzyData(nullptr, false));

    // Manuals: a row of a manual in use.
    EXPECT_FALSE(HasManaulData(false));
    const QString index = manager->GetDataRootDatabaseFolder() + QStringLiteral("folindex.osql");
    QDir().mkpath(QFileInfo(index).path());
    {
        // The block closes and destroys the database before HasManaulData is asked about the same
        // file.
        TLxDBCustomDatabase database(index, lxjkDELETE);
        ASSERT_TRUE(database.OpenWrite(false));
        ASSERT_TRUE(database.GetSQLite()->ExecSQL(
            QStringLiteral("CREATE TABLE TBL_MANUAL (MAN_ID INTEGER PRIMARY KEY, MAN_STAT INTEGER, MAN_MODEL TEXT);")));
        // The table alone is not enough: with only this row, whose MAN_STAT is 0, the answer stays
        // false. The second row has MAN_STAT 1 and turns it to true.
        ASSERT_TRUE(database.GetSQLite()->ExecSQL(
            QStringLiteral("INSERT INTO TBL_MANUAL (MAN_STAT, MAN_MODEL) VALUES (0, 'GONE');")));
        database.Close();
    }
    EXPECT_FALSE(HasManaulData(false));
    {
        TLxDBCustomDatabase database(index, lxjkDELETE);
        ASSERT_TRUE(database.OpenWrite(false));
        ASSERT_TRUE(database.GetSQLite()->ExecSQL(
            QStringLiteral("INSERT INTO TBL_MANUAL (MAN_STAT, MAN_MODEL) VALUES (1, 'M1');")));
        database.Close();
    }
    EXPECT_TRUE(HasManaulData(false));
}

} // namespace
