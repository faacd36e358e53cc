/*
 * Checks which language the document class names take in the product tree and in the type tree.
 * The fixture writes a small language folder and points the registry at the application path
 * beside it; a language manager loads a pair of languages from there. An adapter built on that
 * manager is handed to the index queries, which ask it for names and for the main language. The
 * same adapter is used across two loads, so a change of the manager's selection has to show
 * through it.
 */
#include "LxManagerCategoryLanguages.h"

#include "IndexFixture.h"

#include "OstRegUtl.h"
#include "kesLxLanguageMgr.h"
#include "kesLxSettings.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

// These match the langid values in the language list below, which are hexadecimal there (0009 and
// 0011), and not the longer lcid values.
constexpr win::DWORD kEnglish = 0x09;
constexpr win::DWORD kJapanese = 0x11;

class ManagerCategoryLanguagesTest : public IndexTest {
protected:
    // The base set-up has to run first, as the paths are built on the scratch folder. A failed
    // ASSERT here ends the set-up, and the test body is then not run.
    void SetUp() override
    {
        IndexTest::SetUp();
        const QString app = ScratchFolder() + QStringLiteral("/app/");
        const QString folder = app + QStringLiteral("language/");
        ASSERT_TRUE(QDir().mkpath(folder));
        // The value names a program path inside the app folder, and the language folder lies next
        // to that program. The program itself is not created.
        ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                                      app + QStringLiteral("lxreader")));
        WriteFile(folder + QStringLiteral("language.xml"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<language>\r\n"
                  "<lang clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" langid=\"0009\" font=\"DejaVu Sans\" size=\"9\" />\r\n"
                  "<lang clcd=\"ja-JP\" lgcd=\"ja\" lcid=\"0411\" langid=\"0011\" font=\"DejaVu Sans\" size=\"9\" />\r\n"
                  "</language>\r\n");
        // The Japanese name of class 4 is left empty: the English one stands in.
        const QByteArray names = "DOCCLASS.0.0009=Manuals\r\nDOCCLASS.0.0011=\xE5\x8F\x96\xE8\xAA\xAC\r\n"
                                 "DOCCLASS.4.0009=Notices\r\nDOCCLASS.4.0011=\r\n";
        // Both files get the same content, with the names of both languages, so the expected
        // captions do not depend on which of the two is read. The text starts with a UTF-8 byte
        // order mark and sits between the begin and end lines.
        WriteFile(folder + QStringLiteral("0009.dat"), "\xEF\xBB\xBF[begin]\r\n" + names + "[end]\r\n");
        WriteFile(folder + QStringLiteral("0011.dat"), "\xEF\xBB\xBF[begin]\r\n" + names + "[end]\r\n");
    }

    // Manuals 100 and 300 share class 0 but differ in language, which lets a test see whether a
    // class is named per row or once. Manual 200 is of class 4 and carries a year and month, by
    // which the type tree groups it.
    fixture::IndexLibrary Library()
    {
        // The manuals carry the ids of the language list.
        fixture::IndexManual en = Manual(100, QStringLiteral("M100"), kEnglish);
        en.Categories = {Category(QStringLiteral("Pump"), QString(), QString(), QString(), QStringLiteral("Wiring"))};
        fixture::IndexManual notice = Manual(200, QStringLiteral("M200"), kEnglish, 4);
        notice.IssueYear = QStringLiteral("2021");
        notice.IssueMonth = QStringLiteral("03");
        notice.Categories = {Category(QStringLiteral("Pump"), QString(), QString(), QString(), QStringLiteral("Recall"))};
        fixture::IndexManual ja = Manual(300, QStringLiteral("M300"), kJapanese);
        ja.Categories = {Category(QStringLiteral("Pump"), QString(), QString(), QString(), QStringLiteral("Assembly"))};
        fixture::IndexLibrary library;
        library.Manuals = {en, notice, ja};
        return library;
    }

    // Reads the top level only, so the product tree can be compared by its class names without the
    // levels below.
    static QStringList TopCaptions(const TLxDocumentTreeCollection& tree)
    {
        QStringList captions;
        for (int i = 0; i < tree.GetCount(); ++i)
            captions << static_cast<TOstTreeItem*>(tree.GetItem(i))->Text;
        return captions;
    }
};

} // namespace

TEST_F(ManagerCategoryLanguagesTest, TreesShowTheManagersClassNames)
{
    const QString japaneseClass = QString::fromUtf8("\xE5\x8F\x96\xE8\xAA\xAC");
    TLxDBIndexDatabse db(Write(Library()));
    TLxLanguageManager manager;
    TLxManagerCategoryLanguages languages(&manager);

    // The product tree names each class in the language of its rows.
    ASSERT_TRUE(manager.Load(0, KesMakeLanguageSelection(KesTwoLanguageId, kEnglish, kJapanese), 3));
    EXPECT_EQ(languages.GetMainLangId(), kEnglish);
    TLxDocumentTreeCollection products;
    ASSERT_TRUE(db.GetCategoryTable()->QueryCategory(&languages, 0, nullptr, &products, manager.GetSelection()));
    // Class 0 appears twice, once for the Japanese manual and once for the English one, although
    // English is the main language. Each node takes its name from the language of its own rows.
    EXPECT_EQ(TopCaptions(products), (QStringList{japaneseClass, QStringLiteral("Manuals"), QStringLiteral("Notices")}));

    // The type tree names them in the manager's main language, for the rows of both.
    ASSERT_TRUE(manager.Load(0, KesMakeLanguageSelection(KesTwoLanguageId, kJapanese, kEnglish), 3));
    EXPECT_EQ(languages.GetMainLangId(), kJapanese);
    TLxDocumentTreeCollection types;
    ASSERT_TRUE(db.GetCategoryTable()->QueryTypes(&languages, 0, nullptr, &types, manager.GetSelection()));
    // Class 0 is now a single node with the Japanese name, holding manuals 300 and 100 under their
    // first letters. Class 4 has an empty Japanese name, so "Notices" stands in. Its manual is
    // placed under 2021, with year and month put before the caption.
    EXPECT_EQ(TreeLines(types.GetRoot()), (QStringList{japaneseClass, QStringLiteral("  A"),
                                                         QStringLiteral("    Assembly [300]"), QStringLiteral("  W"),
                                                         QStringLiteral("    Wiring [100]"),
                                                         QStringLiteral("Notices"), QStringLiteral("  2021"),
                                                         QStringLiteral("    2021-03_Recall [200]")}));

    // Without a manager nothing is named.
    TLxManagerCategoryLanguages none(nullptr);
    // A null manager is a permitted state: the name comes back empty and the main language is 0.
    EXPECT_TRUE(none.GetDocClassName(0, 9).isEmpty());
    EXPECT_EQ(none.GetMainLangId(), 0u);
}
