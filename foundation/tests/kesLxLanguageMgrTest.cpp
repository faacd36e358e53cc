/*
 * Exercises the viewer's language handling end to end: an XML list of languages is parsed, one
 * entry becomes current, and its text file then supplies document-class names and the help topic.
 * The fixture lays out a scratch application folder and points the registry at it, so the manager
 * finds its files the way an installed viewer would. Later tests build on that load: user and
 * per-window fonts from the registry, update addresses, and copying a loaded language from one
 * manager to another. The remaining tests cover font choice, scaling by screen resolution and
 * restarting a local server until it publishes its address. Registry values, screen settings, the
 * help viewer and server wait times are shared state, so tests set them up before use and put the
 * screen and wait settings back.
 */
#include "kesLxLanguageMgr.h"
#include "kesLxLanguages.h"

#include "IOManagerTest.h"
#include "TestProcess.h"

#include "OstHelpUtl.h"
#include "OstRegUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"
#include "kesLxSettingsAccess.h"

#include "WinProcess.h"
#include "WinScreen.h"
#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {

// Each oddity here feeds an assertion below: padded cp and fovhost values must be trimmed, xx-XX
// has neither a usable langid nor an lcid, the "other" element must be skipped, and the last entry
// has no clcd and a tabstyle that is not a number. Changing an attribute or the order of entries
// changes the expected indexes 0 (English), 1 (Japanese) and 2 (custom).
const char* const kLanguageList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<!-- languages of the viewer -->\r\n"
    "<language verinfo=\"2.10\">\r\n"
    "<lang clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" lang=\"0009\" langid=\"0009\" charset=\"0;0\"\r\n"
    "      font=\"No Such Font;DejaVu Sans\" size=\"9;11\" cp=\" 1252 \" mtong=\"English\" en=\"English\"\r\n"
    "      engid=\"3\" tabstyle=\"1F\">\r\n"
    "  <update fovhost=\" dl.example \" fovpath=\"/lang/\" fovfile=\"en.dat\" fovarcv=\"en.zip\" />\r\n"
    "</lang>\r\n"
    "<lang clcd=\"xx-XX\" lgcd=\"xx\" langid=\"0\" multiid=\"0\" />\r\n"
    "<other clcd=\"yy-YY\" langid=\"0022\" />\r\n"
    "<lang clcd=\"ja-JP\" lgcd=\"ja\" lcid=\"0011\" langid=\"0011\" charset=\"80\" font=\"DejaVu Sans\"\r\n"
    "      size=\"12\" cp=\"932\" mtong=\"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\" en=\"Japanese\" langid2=\"x\" />\r\n"
    "<lang lgcd=\"zz\" lcid=\"0409\" langid=\"F001\" font=\"DejaVu Serif\" en=\"Custom\" tabstyle=\"zz\" />\r\n"
    "</language>\r\n";

// Gives each test its own application folder with a language list and a single text file,
// 0009.dat. Only English therefore loads completely; Japanese and the custom entry are listed but
// have no texts, which is how the tests reach the failing loads.
class KesLanguageTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first because the scratch folder and the registry writes that
        // follow depend on its environment.
        FolvaneIOManagerTest::SetUp();
        // Message identifiers belong to the session of this test's bundle.
        KesSetMessageRegistrar(nullptr);
        appFolder_ = ScratchFolder() + QStringLiteral("/app/");
        languageFolder_ = appFolder_ + QStringLiteral("language/");
        ASSERT_TRUE(QDir().mkpath(languageFolder_));
        // The value names the program, not its folder. The manager has to cut off "lxreader" and
        // append "language/" to arrive at languageFolder_, as the GetLanguageFolder check
        // confirms.
        ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                                      appFolder_ + QStringLiteral("lxreader")));
        WriteFile(languageFolder_ + QStringLiteral("language.xml"), kLanguageList);
        // Keys have the form DOCCLASS.kind.language id. The empty 0011 name tests the fallback to
        // English, the F009 name must serve other custom ids such as F001, and the padded
        // "hid1234" must come out as the number 1234. The leading bytes are a UTF-8 byte order
        // mark that must not disturb the first line.
        WriteFile(languageFolder_ + QStringLiteral("0009.dat"),
                  "\xEF\xBB\xBF[begin]\r\nDOCCLASS.0.0009=Manual\r\nDOCCLASS.0.0011=\r\n"
                  "DOCCLASS.3.F009=Custom notes\r\nREADER.HELP.TOPIC= hid1234 \r\n[end]\r\n");
    }

    void TearDown() override
    {
        // Undone in the reverse order of SetUp, so the registrar is dropped while the base
        // fixture's environment still exists.
        KesSetMessageRegistrar(nullptr);
        FolvaneIOManagerTest::TearDown();
    }

    QString appFolder_;
    QString languageFolder_;
};

} // namespace

TEST_F(KesLanguageTest, ReadsTheLanguageList)
{
    TLxLanguageCollection list;
    // A missing file is reported by the return value, and the same collection can still be loaded
    // afterwards.
    EXPECT_FALSE(list.LoadFromFile(languageFolder_ + QStringLiteral("missing.xml"), QStringLiteral("language")));
    ASSERT_TRUE(list.LoadFromFile(languageFolder_ + QStringLiteral("language.xml"), QStringLiteral("language")));
    EXPECT_EQ(list.GetVersion(), QStringLiteral("2.10"));
    // The entry without identifiers is dropped and the numbering closes the gap; other
    // elements are not entries.
    ASSERT_EQ(list.GetCount(), 3);
    // Index must equal the position after dropping entries: Japanese is the third lang element in
    // the file but gets 1, not 2.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list.GetItem(i)->Index, i);

    const TLxLanguageItem* en = list.GetItem(0);
    EXPECT_EQ(en->CultureCode, QStringLiteral("en-US"));
    EXPECT_EQ(en->Lcid, 0x409u);
    EXPECT_EQ(en->LangId, 0x9u);
    EXPECT_EQ(en->CodePage, 1252);
    EXPECT_EQ(en->EngId, 3);
    // The list says 1F; only the low four bits survive, so 0x1F becomes 0x0F.
    EXPECT_EQ(en->TabStyle, 0x0F);
    // Fonts and sizes are paired by position. "No Such Font" is not installed, so the second name
    // is taken along with the second size of "9;11", which is 11.
    EXPECT_EQ(en->FontName, QStringLiteral("DejaVu Sans")); // the first installed, with its own size
    EXPECT_EQ(en->FontSize, 11);
    EXPECT_TRUE(en->OwnNameIsAscii);
    EXPECT_EQ(en->FontInfo.FontName, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(en->FontInfo.Size, 11);
    EXPECT_EQ(en->FontInfo.Charset, 0);
    EXPECT_EQ(en->Update.Host, QStringLiteral("dl.example"));
    EXPECT_EQ(en->Update.Archive, QStringLiteral("en.zip"));

    const TLxLanguageItem* ja = list.GetItem(1);
    EXPECT_EQ(ja->OwnName, QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"));
    EXPECT_FALSE(ja->OwnNameIsAscii);
    // No listed font covers the language's charset: the message font, at 9 to 11 points;
    // the font info takes the installed font with the listed charset all the same.
    EXPECT_EQ(ja->FontName, OstGetMessageFont().Name);
    EXPECT_GE(ja->FontSize, 9);
    EXPECT_LE(ja->FontSize, 11);
    EXPECT_EQ(ja->FontInfo.FontName, QStringLiteral("DejaVu Sans"));
    // Charsets in the list are hexadecimal, so "80" is 0x80, whereas sizes and code pages such as
    // "12" and "1252" are decimal.
    EXPECT_EQ(ja->FontInfo.Charset, 0x80);
    EXPECT_EQ(ja->FontInfo.Size, 12);
    EXPECT_TRUE(ja->Update.Host.isEmpty());
    EXPECT_EQ(list.GetItem(2)->TabStyle, 0); // not a number

    EXPECT_EQ(list.IndexOfLangID(0x11), 1);
    EXPECT_EQ(list.IndexOfLangID(0xF123), 2); // any custom language matches the custom entry
    EXPECT_EQ(list.IndexOfLangID(0x7), -1);
    // Id 0 means no language and must never match an entry, so callers have to handle a null
    // result.
    EXPECT_EQ(list.FindByLangID(0), nullptr);
    EXPECT_EQ(list.FindByLangID(0xF009), list.GetItem(2));
    // The code is compared without regard to case and matches either attribute: "JA-jp" hits the
    // clcd of entry 1, while "zz" hits the lgcd of entry 2, which has no clcd.
    EXPECT_EQ(list.FindLangIDByCode(QStringLiteral("JA-jp")), 0x11u);
    EXPECT_EQ(list.FindLangIDByCode(QStringLiteral("zz")), 0xF001u);
    EXPECT_EQ(list.FindLangIDByCode(QString()), 0u);

    // The language file is looked for under the "lang" number when the id's file is missing.
    WriteFile(languageFolder_ + QStringLiteral("L0409.dat"), "x");
    // No L0009.dat exists, so the path falls back to 0409, the number this entry carries as its
    // lcid.
    EXPECT_EQ(en->GetLanguageFilePath(languageFolder_, QStringLiteral("L"), QStringLiteral(".dat")),
              languageFolder_ + QStringLiteral("L0409.dat"));
    // With neither H0009.chm nor H0409.chm present, the path for the langid is returned anyway. A
    // non-empty path is thus no proof that the file exists.
    EXPECT_EQ(en->GetLanguageFilePath(languageFolder_, QStringLiteral("H"), QStringLiteral(".chm")),
              languageFolder_ + QStringLiteral("H0009.chm"));
}

TEST(KesLanguageFontTest, FirstInstalledFontWithTheCharsetInForce)
{
    TOstLanguageFontInfo info;
    // The installed font is second in the list, with blanks around its name. Its charset entry is
    // empty, so the 80 before it stays in force, and the single size 12 also carries over to it.
    EXPECT_TRUE(info.SelectInstalledFont(QStringLiteral("No Such Font; DejaVu Sans ;DejaVu Serif"),
                                         QStringLiteral("80;;86"), QStringLiteral("12")));
    EXPECT_EQ(info.FontName, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(info.Charset, 0x80);
    EXPECT_EQ(info.Size, 12);
    // The third font is the one chosen, so the charset moves on from 80 to the third entry, 86.
    // Without any size the default of 10 applies.
    EXPECT_TRUE(info.SelectInstalledFont(QStringLiteral("No Such Font;Nor This;DejaVu Serif"),
                                         QStringLiteral("80;;86"), QString()));
    EXPECT_EQ(info.FontName, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(info.Charset, 0x86);
    EXPECT_EQ(info.Size, 10);
    EXPECT_TRUE(info.SelectInstalledFont(QStringLiteral("DejaVu Sans"), QStringLiteral("zz"), QStringLiteral("x")));
    EXPECT_EQ(info.Charset, 0); // not hexadecimal
    // A failed selection must not leave the previous result behind: the name is emptied, and
    // charset and size return to 1 and 10, although "80" and "14" were passed.
    EXPECT_FALSE(info.SelectInstalledFont(QStringLiteral("No Such Font"), QStringLiteral("80"), QStringLiteral("14")));
    EXPECT_TRUE(info.FontName.isEmpty());
    EXPECT_EQ(info.Charset, 1);
    EXPECT_EQ(info.Size, 10);
    EXPECT_FALSE(info.SelectInstalledFont(QString(), QString(), QString()));

    // Document-class names fall back to an English name met earlier in the list.
    TLxLanguageDocClassNameCollection names;
    // The order of these calls matters. 0x11 is added without a name before English exists and
    // stays empty; 0x7 is added the same way after English and takes "Manual". An id that was
    // never added, such as 0x16, also yields the English name.
    names.AddName(0x11, QString());
    names.AddName(9, QStringLiteral("Manual"));
    names.AddName(0x7, QString());
    names.AddName(0xF001, QStringLiteral("Custom"));
    EXPECT_EQ(names.FindName(0x11), QString());
    EXPECT_EQ(names.FindName(0x7), QStringLiteral("Manual"));
    EXPECT_EQ(names.FindName(0xF123), QStringLiteral("Custom"));
    EXPECT_EQ(names.FindName(0x16), QStringLiteral("Manual"));
}

TEST_F(KesLanguageTest, AnEmptySizeEntryKeepsTheSizeBeforeIt)
{
    struct Row {
        const char* fonts;
        const char* sizes;
        int size;
    };
    // The installed font's position decides how far the size list is read. In "9;;12" it is third
    // and gets 12; in "9; ;" the third entry is empty and the second blank, so 9 carries through.
    // With no sizes at all the result is 0, unlike the default of 10 in SelectInstalledFont.
    for (const Row& row : {Row{"No Such Font;DejaVu Sans", "10;", 10}, Row{"No A;No B;DejaVu Sans", "9; ;", 9},
                           Row{"No A;No B;DejaVu Sans", "9;;12", 12}, Row{"DejaVu Sans", "", 0}}) {
        WriteFile(languageFolder_ + QStringLiteral("sizes.xml"),
                  QByteArray("<language><lang clcd=\"en-US\" lcid=\"0409\" langid=\"0009\" font=\"") + row.fonts +
                      "\" size=\"" + row.sizes + "\" /></language>");
        TLxLanguageCollection list;
        ASSERT_TRUE(list.LoadFromFile(languageFolder_ + QStringLiteral("sizes.xml"), QStringLiteral("language")));
        EXPECT_EQ(list.GetItem(0)->FontName, QStringLiteral("DejaVu Sans"));
        EXPECT_EQ(list.GetItem(0)->FontSize, row.size) << row.fonts << " / " << row.sizes;
    }
}

TEST_F(KesLanguageTest, LoadChoosesTheCurrentLanguageAndItsTexts)
{
    TLxLanguageManager manager;
    EXPECT_EQ(manager.GetCurrentIndex(), -1);
    // The folder is available before any load, since it comes from the registry and not from the
    // list.
    EXPECT_EQ(manager.GetLanguageFolder(3), languageFolder_);

    // A language that is not listed gives the first entry and a single selection of it.
    EXPECT_TRUE(manager.Load(0, {0x7, 0, 0}, 3));
    EXPECT_EQ(manager.GetCurrentIndex(), 0);
    // The selection is rewritten to what was really chosen: 0x7 was asked for, 9 is stored. Code
    // that reads the selection back sees the language in use, not the request.
    EXPECT_EQ(manager.GetSelection(), (TLxLanguageSelection{9, 0, 0}));
    EXPECT_EQ(manager.GetLanguageTextFile(0, 3), languageFolder_ + QStringLiteral("0009.dat"));
    // An index past the last entry, here 3 with three entries, gives an empty path.
    EXPECT_EQ(manager.GetLanguageTextFile(3, 3), QString());
    EXPECT_EQ(manager.GetUserInterfaceFont(), (TOstFontRec{QStringLiteral("DejaVu Sans"), 0, 11}));
    EXPECT_EQ(manager.GetTabStyle(), 0x0F);
    EXPECT_EQ(manager.GetCodePage(), 1252);
    EXPECT_EQ(manager.GetDefaultHelpContext(), 1234);
    EXPECT_EQ(OstGetHelpViewer()->DefaultContextID, 1234) << "the help viewer stands in the language's topic";
    EXPECT_EQ(manager.GetDocClassNames(0)->FindName(9), QStringLiteral("Manual"));
    // The text file has an empty name for 0x11, so the English "Manual" stands in for it.
    EXPECT_EQ(manager.GetDocClassNames(0)->FindName(0x11), QStringLiteral("Manual"));
    EXPECT_EQ(manager.GetDocClassNames(3)->FindName(0xF001), QStringLiteral("Custom notes"));
    // Valid kinds run from 0 to 5; beyond that the result is null and must be checked before use.
    EXPECT_EQ(manager.GetDocClassNames(6), nullptr);
    EXPECT_EQ(manager.GetHelpFile(true), appFolder_ + QStringLiteral("help/0009.chm"));
    EXPECT_EQ(manager.GetHelpIndex(), 0);

    // A custom selection finds the custom entry; its text file is missing.
    EXPECT_FALSE(manager.Load(0, {0xF123, 0, 0}, 3));
    EXPECT_EQ(manager.GetCurrentIndex(), 2);
    EXPECT_EQ(manager.GetLanguageTextFile(2, 3), languageFolder_ + QStringLiteral("F009.dat"));
    EXPECT_TRUE(manager.GetText(QStringLiteral("DOCCLASS.0.0009")).isEmpty());
    EXPECT_EQ(OstGetHelpViewer()->DefaultContextID, 0) << "a language without the topic text";

    // Without a list the manager keeps what it had.
    EXPECT_FALSE(manager.Load(0, {0x11, 0, 0}, 0));
    EXPECT_EQ(manager.GetCurrentIndex(), 2);
    EXPECT_EQ(manager.GetLanguages().GetCount(), 3);
    EXPECT_TRUE(manager.Load(0, {9, 0, 0}, 3));
    EXPECT_FALSE(manager.Load(0, {0x11, 0, 0}, 0));
    EXPECT_EQ(OstGetHelpViewer()->DefaultContextID, 1234) << "a list that cannot be read changes nothing";

    // The user's font for the language overrides the list's; a font of the list keeps
    // the list's size for it.
    const QString userKey = KesViewerRegKey + QStringLiteral("\\0009");
    OstRegWriteString(win::HKEY_CURRENT_USER, userKey, QStringLiteral("UserFontName"), QStringLiteral("DejaVu Serif"));
    // Only the low byte counts as a charset, so 0x180 is read back as 0x80.
    OstRegWriteInteger(win::HKEY_CURRENT_USER, userKey, QStringLiteral("UserFontCharset"), 0x180);
    OstRegWriteInteger(win::HKEY_CURRENT_USER, userKey, QStringLiteral("UserFontSize"), 14);
    ASSERT_TRUE(manager.Load(0, {9, 0, 0}, 3));
    EXPECT_EQ(manager.GetUserInterfaceFont(), (TOstFontRec{QStringLiteral("DejaVu Serif"), 0x80, 14}));
    // The name matches the list's first font apart from case, so the list's spelling, charset 0
    // and first size 9 are used. The stored charset 0x180 and size 14 are ignored, and the font
    // need not be installed.
    OstRegWriteString(win::HKEY_CURRENT_USER, userKey, QStringLiteral("UserFontName"), QStringLiteral("no such font"));
    ASSERT_TRUE(manager.Load(0, {9, 0, 0}, 3));
    EXPECT_EQ(manager.GetUserInterfaceFont(), (TOstFontRec{QStringLiteral("No Such Font"), 0, 9}));

    // The selection of a running viewer is that of its running-state key.
    win::WindowParams params;
    params.className = KesLXReaderClassName;
    const win::HWND viewer = win::CreateWindow(params);
    QString runningKey;
    KesGetRunningKey(viewer, runningKey);
    // The key ends in the process id as eight upper-case hexadecimal digits, padded with zeros:
    // process 4660 would give 00001234.
    ASSERT_EQ(runningKey, KesViewerRegKey + QStringLiteral("\\Running\\") +
                              QStringLiteral("%1").arg(QCoreApplication::applicationPid(), 8, 16, QLatin1Char('0')).toUpper());
    // Three hexadecimal ids separated by "-" and "." become the three fields of the selection. The
    // first, FFFF, matches no entry, and the second, 0011, makes Japanese current at index 1.
    OstRegWriteString(win::HKEY_CURRENT_USER, runningKey, QStringLiteral("MultiLangID"), QStringLiteral("FFFF-0011.0009"));
    OstRegWriteInteger(win::HKEY_CURRENT_USER, runningKey, QStringLiteral("EngToolMode"), 1);
    manager.LoadForWindow(viewer, 3);
    EXPECT_TRUE(manager.GetEngToolMode());
    EXPECT_EQ(manager.GetSelection(), (TLxLanguageSelection{0xFFFF, 0x11, 9}));
    EXPECT_EQ(manager.GetCurrentIndex(), 1);
    win::DestroyWindow(viewer);
    // Without a window there is no running-state key to read, so the mode set by the previous call
    // must be cleared and not kept.
    manager.LoadForWindow(0, 3);
    EXPECT_FALSE(manager.GetEngToolMode());
}

TEST_F(KesLanguageTest, UpdateLocationOfALanguage)
{
    TLxLanguageManager manager;
    struct Case {
        win::DWORD LangId;
        const char* Host;
        const char* File;
        const char* Address;
    };
    const auto check = [&](const QList<Case>& Cases) {
        for (const Case& c : Cases) {
            // The outputs start as "old" so that a lookup that finds nothing is seen to empty them
            // and not merely leave them alone.
            QString host = QStringLiteral("old"), file = QStringLiteral("old"), address = QStringLiteral("old");
            manager.GetUpdateLocation(host, file, c.LangId, address);
            EXPECT_EQ(host, QString::fromUtf8(c.Host)) << c.LangId;
            EXPECT_EQ(file, QString::fromUtf8(c.File)) << c.LangId;
            EXPECT_EQ(address, QString::fromUtf8(c.Address)) << c.LangId;
        }
    };
    // Before a load: no list and no current language, so id 0 finds nothing either.
    check({{0, "", "", ""}, {9, "", "", ""}});
    // Japanese has no text file, but becomes the current language.
    manager.Load(0, {0x11, 0, 0}, 3);
    ASSERT_EQ(manager.GetCurrentIndex(), 1);
    check({
        {9, "dl.example", "en.dat", "dl.example/lang/en.dat"},
        // The current language (Japanese) has no update entry.
        {0, "", "", ""},
        {0x11, "", "", ""},
        {0x7, "", "", ""},
    });
    ASSERT_TRUE(manager.Load(0, {9, 0, 0}, 3));
    // Id 0 stands for the current language, so the same call that found nothing under Japanese now
    // gives the English location.
    check({{0, "dl.example", "en.dat", "dl.example/lang/en.dat"}, {0xF001, "", "", ""}});
}

// Compares two routes to the same state: LoadFrom on an already loaded manager, and a fresh Load
// with the same selection and window. Whatever Load sets has to be carried over by LoadFrom too,
// so a new field in the manager needs a comparison here.
TEST_F(KesLanguageTest, TakingOverALoadedLanguageGivesWhatLoadingItGives)
{
    TLxLanguageManager empty;
    TLxLanguageManager target;
    EXPECT_FALSE(target.LoadFrom(empty, 0)) << "nothing loaded to take over";
    EXPECT_EQ(target.GetCurrentIndex(), -1);

    // The user's font is the source's; a window's running font is the taker's.
    const QString userKey = KesViewerRegKey + QStringLiteral("\\0009");
    OstRegWriteString(win::HKEY_CURRENT_USER, userKey, QStringLiteral("UserFontName"), QStringLiteral("DejaVu Serif"));
    OstRegWriteInteger(win::HKEY_CURRENT_USER, userKey, QStringLiteral("UserFontSize"), 14);
    win::WindowParams params;
    params.className = KesLXReaderClassName;
    const win::HWND viewer = win::CreateWindow(params);
    QString runningKey;
    KesGetRunningKey(viewer, runningKey);
    // The running font differs from the user's in both name and size (DejaVu Sans 10 against
    // DejaVu Serif 14), so the comparison shows which of the two was applied.
    OstRegWriteString(win::HKEY_CURRENT_USER, runningKey, QStringLiteral("FontName"), QStringLiteral("DejaVu Sans"));
    OstRegWriteInteger(win::HKEY_CURRENT_USER, runningKey, QStringLiteral("FontSize"), 10);

    const struct {
        TLxLanguageSelection Selection;
        win::HWND Window;
        bool Loaded;
    } rows[] = {
        {{9, 0, 0}, viewer, true},
        {{9, 0, 0}, 0, true},
        {{0x7, 0, 0}, viewer, true}, // not listed: the first entry
        {{0xF123, 0, 0}, 0, false},  // the custom entry without its text file
    };
    // The target is deliberately kept across the rows, so anything left over from an earlier
    // language would show up as a difference from the freshly loaded manager.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Selection.Main);
        TLxLanguageManager source;
        ASSERT_EQ(source.Load(0, row.Selection, 3), row.Loaded);
        // Both routes must set the help topic themselves. Resetting it to -1 before each one keeps
        // the value written by the first from passing for the work of the second.
        OstGetHelpViewer()->DefaultContextID = -1;
        TLxLanguageManager loaded;
        // Loads the selection the source settled on, not the one in the row: for 0x7 that is
        // already 9.
        EXPECT_EQ(loaded.Load(row.Window, source.GetSelection(), 3), row.Loaded);
        const int helpContext = OstGetHelpViewer()->DefaultContextID;
        OstGetHelpViewer()->DefaultContextID = -1;
        EXPECT_EQ(target.LoadFrom(source, row.Window), row.Loaded);
        EXPECT_EQ(OstGetHelpViewer()->DefaultContextID, helpContext);

        EXPECT_EQ(target.GetSelection(), loaded.GetSelection());
        EXPECT_EQ(target.GetCurrentIndex(), loaded.GetCurrentIndex());
        EXPECT_EQ(target.GetUserInterfaceFont(), loaded.GetUserInterfaceFont());
        EXPECT_EQ(target.GetTabStyle(), loaded.GetTabStyle());
        EXPECT_EQ(target.GetCodePage(), loaded.GetCodePage());
        EXPECT_EQ(target.GetDefaultHelpContext(), loaded.GetDefaultHelpContext());
        EXPECT_EQ(target.GetLanguages().GetVersion(), loaded.GetLanguages().GetVersion());
        ASSERT_EQ(target.GetLanguages().GetCount(), loaded.GetLanguages().GetCount());
        for (int i = 0; i < loaded.GetLanguages().GetCount(); ++i) {
            const TLxLanguageItem* a = target.GetLanguages().GetItem(i);
            const TLxLanguageItem* b = loaded.GetLanguages().GetItem(i);
            // Equal contents in separate objects: if entries were shared, reloading or destroying
            // the source would leave the target with pointers it does not control.
            EXPECT_NE(a, source.GetLanguages().GetItem(i)) << "the entries are the taker's own";
            EXPECT_EQ(a->LangId, b->LangId);
            EXPECT_EQ(a->OwnName, b->OwnName);
            EXPECT_EQ(a->FontList, b->FontList);
            EXPECT_EQ(a->FontInfo.FontName, b->FontInfo.FontName);
            EXPECT_EQ(a->Update.Host, b->Update.Host);
        }
        ASSERT_EQ(target.GetTexts().GetCount(), loaded.GetTexts().GetCount());
        for (int i = 0; i < loaded.GetTexts().GetCount(); ++i) {
            EXPECT_EQ(target.GetTexts().GetEntry(i).Key, loaded.GetTexts().GetEntry(i).Key);
            EXPECT_EQ(target.GetTexts().GetEntry(i).Text, loaded.GetTexts().GetEntry(i).Text);
        }
        for (int kind = 0; kind < 6; ++kind) {
            ASSERT_EQ(target.GetDocClassNames(kind)->GetCount(), loaded.GetDocClassNames(kind)->GetCount());
            for (const win::DWORD id : {0x9u, 0x11u, 0xF001u})
                EXPECT_EQ(target.GetDocClassNames(kind)->FindName(id), loaded.GetDocClassNames(kind)->FindName(id));
        }
    }
    // Taken-over texts stay when the source loads another language.
    TLxLanguageManager source;
    ASSERT_TRUE(source.Load(0, {9, 0, 0}, 3));
    ASSERT_TRUE(target.LoadFrom(source, viewer));
    const TOstFontRec font = target.GetUserInterfaceFont();
    EXPECT_EQ(font.Name, QStringLiteral("DejaVu Sans")) << "the running font, not the user's";
    // Makes the source drop its English texts, as the custom entry has no text file. The target
    // must still answer with its own copy, font and index.
    source.Load(0, {0xF123, 0, 0}, 3);
    EXPECT_EQ(target.GetText(QStringLiteral("DOCCLASS.0.0009")), QStringLiteral("Manual"));
    EXPECT_EQ(target.GetUserInterfaceFont(), font);
    EXPECT_EQ(target.GetCurrentIndex(), 0);
    win::DestroyWindow(viewer);
}

TEST(KesLanguageScaleTest, FontSizesFollowTheScreenResolution)
{
    // The resolution is shared by the whole process, so the old value is kept and put back at the
    // end. The checks in between are EXPECTs, which let the restoring lines run even after a
    // mismatch.
    const int saved = win::SetScreenDpi(96);
    TLxLanguageManager manager;
    const struct {
        // The base is 96 dpi: 12 at 144 dpi gives 12 * 96 / 144 = 8. The result is not always the
        // nearest whole number: 9 at 120 dpi works out at 7.2 but gives 8, and 10 at 72 dpi works
        // out at 13.3 but gives 12. Size 1 stays 1 in both directions.
        int dpi, size, scaled;
    } cases[] = {{120, 9, 8}, {72, 9, 12}, {72, 10, 12}, {96, 10, 10}, {120, 1, 1}, {144, 12, 8}, {72, 1, 1}};
    for (const auto& c : cases) {
        win::SetScreenDpi(c.dpi);
        EXPECT_EQ(manager.ScaleFontSize(c.size), c.scaled) << c.dpi << " " << c.size;
    }
    win::SetScreenDpi(120);
    TOstFontRec font;
    // Nothing is loaded, so the default size of 10 shows the difference between the flags: true
    // leaves it at 10, false scales it to 10 * 96 / 120 = 8.
    manager.AssignFont(font, true);
    EXPECT_EQ(font.Size, 10);
    EXPECT_EQ(manager.GetFont(false).Size, 8);
    // No screen: nothing to scale.
    win::SetScreenDpi(0);
    // Empty procedures take the desktop away, so no resolution can be found and the size is
    // returned unchanged. The previous set is kept to be reinstated straight after.
    const win::ScreenProcs desktop = win::SetScreenProcs({});
    EXPECT_EQ(manager.ScaleFontSize(9), 9);
    win::SetScreenProcs(desktop);
    win::SetScreenDpi(saved);
}

TEST_F(KesLanguageTest, ServerAddressIsReadAfterARestart)
{
    // A copy, not a reference: the settings object is shared and is changed on the next lines.
    const TKesCompanionSettings savedWaits = KesCompanionSettings();
    KesCompanionSettings().ServerStartWaitMs = kWaitMs;
    KesCompanionSettings().ServerCloseWaitMs = kWaitMs;
    KesCompanionSettings().ServerEndWaitMs = kWaitMs;
    const QString dataRoot = KesGetDataRootFolder();
    ASSERT_TRUE(QDir().mkpath(dataRoot));
    TLxLanguageManager manager;
    // Limits the wait for an address, which matters because the first server never publishes one.
    manager.ServerWaitMs = 300;
    EXPECT_TRUE(manager.GetServerURL(QStringLiteral("a.htm")).isEmpty()); // no server to start
    // The link puts the helper program where the server is expected, beside the viewer named in
    // AppMain. Until it exists the call above has nothing to start and returns an empty address.
    ASSERT_TRUE(QFile::link(TestProcess::ProgramPath(QStringLiteral("kesserverhelper")),
                            appFolder_ + QStringLiteral("lxserver")));

    // The first server publishes no address: it is stopped and started again.
    WriteFile(dataRoot + QStringLiteral("lxserver-nouri"), "");
    // The marker file must be written before the start, as it is what makes this server come up
    // without publishing an address.
    ASSERT_TRUE(KesStartServer(false));
    const win::HWND first = KesFindClassWindow(KesLXServerClassName);
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(manager.GetServerURL(QString()).isEmpty());
    // The restart happens inside this call: it returns only once a new server has an address. The
    // different window handle, and the first one no longer being a window, prove that the old
    // server was replaced.
    const QString url = manager.GetServerURL(QStringLiteral("a.htm"));
    const win::HWND second = KesFindClassWindow(KesLXServerClassName);
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_FALSE(win::IsWindow(first));
    // The address the second server published, on the port it listens on.
    QString published;
    KesReadServerURI(published);
    ASSERT_TRUE(published.startsWith(QStringLiteral("http://127.0.0.1:"))) << published.toStdString();
    // The page name is appended directly to the published address. The request for b.htm then
    // reuses the running server, as the count of two starts below confirms.
    EXPECT_EQ(url, published + QStringLiteral("a.htm"));
    EXPECT_EQ(manager.GetServerURL(QStringLiteral("b.htm")), published + QStringLiteral("b.htm"));

    // Each start tells its server that a companion started it.
    const auto log = [&] { return QString::fromUtf8(ReadFile(dataRoot + QStringLiteral("lxserver-standin.txt"))); };
    // The message reaches the server process on its own time, so the log is polled. Exactly two
    // are expected, one for the start made here and one for the restart.
    EXPECT_TRUE(WaitUntil([&] { return log().count(QStringLiteral("message 1 0")) == 2; }, kWaitMs));
    EXPECT_EQ(log().count(QStringLiteral("ready ")), 2);

    // The server is stopped before the settings are restored, so the shutdown still runs under
    // this test's wait limits.
    KesStopServer(0, true);
    EXPECT_FALSE(KesIsServerRunning());
    KesCompanionSettings() = savedWaits;
}
