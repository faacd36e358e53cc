/*
 * Checks which page of a help book gets opened for a topic or a context number, under which
 * browser code page, and how the help viewer deals with its manager. The fixture writes a small
 * book below the test's root and swaps the document opener for one that records the path and the
 * code page, so no browser starts. The tests call the help functions or the viewer and then
 * compare the recorded lists, which also show the order of the calls. The viewer test also follows
 * the manager's reference count from registration to shutdown.
 */
#include "OstHelpUtl.h"

#include "OstIOUtl.h"
#include "OstRegUtl.h"

#include "FolvaneTest.h"

#include "WinShell.h"

#include <gtest/gtest.h>

using namespace win;

namespace {

class HelpTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        // The recorder answers true, so a call's own result tells whether it found a page to open.
        // It captures the fixture, so the old opener is kept for TearDown to put back.
        previous_ = SetDocumentOpener([this](const QString& path) {
            opened_.append(path);
            // The browser's code page as the page is opened.
            HKEY key = 0;
            DWORD size = 4;
            BYTE bytes[4] = {};
            // A missing key or value is recorded as 0. The number is put together from the two low
            // bytes: 932 is stored as A4 03, and 0xA4 | 0x03 << 8 gives 932 again.
            codePages_.append(RegOpenKeyEx(HKEY_CURRENT_USER,
                                           QStringLiteral("Software\\Microsoft\\Internet Explorer\\International"), 0,
                                           KEY_READ, &key) == 0 &&
                                      RegQueryValueEx(key, QStringLiteral("Default_CodePage"), nullptr, bytes, &size) == 0
                                  ? int(bytes[0] | bytes[1] << 8)
                                  : 0);
            if (key)
                RegCloseKey(key);
            return true;
        });
        help_ = Root() + QStringLiteral("/prog/help/0409.chm");
        book_ = Root() + QStringLiteral("/prog/help/0409/");
        for (const char* page : {"index.htm", "html/start.htm", "html/print.htm", "other.HTM"})
            WriteFile(book_ + QString::fromLatin1(page), "<html></html>");
        // The map starts with a byte order mark and has a comment line and blanks around one
        // number and its page, all of which the reader has to cope with. Entry 300 climbs from
        // prog/help/0409 to prog/secret.htm.
        WriteFile(book_ + QStringLiteral("context.map"),
                  "\xEF\xBB\xBF# context numbers\r\n100=html/print.htm\r\n 200 = other.HTM\r\n300=../../secret.htm\r\n");
        // This file exists, so a refusal to open it comes from its place outside the book and not
        // from a missing page.
        WriteFile(Root() + QStringLiteral("/prog/secret.htm"), "x");
    }
    void TearDown() override
    {
        SetDocumentOpener(previous_);
        FolvaneTest::TearDown();
    }

    QStringList opened_;
    QList<int> codePages_;
    QString help_;
    QString book_;
    DocumentOpener previous_;
};

TEST_F(HelpTest, TopicsMapToPagesOfTheBook)
{
    // The book's folder is the help file's path without its extension; a path that already is the
    // folder comes back unchanged.
    EXPECT_EQ(OstGetHelpBookFolder(help_), book_);
    EXPECT_EQ(OstGetHelpBookFolder(book_), book_);
    // A bare topic is found as html/start.htm, one with its extension directly in the book, and an
    // empty topic gives index.htm.
    EXPECT_TRUE(OstShowHtmlHelpTopic(0, help_, QStringLiteral("start"), 0));
    EXPECT_TRUE(OstShowHtmlHelpTopic(0, help_, QStringLiteral("other.HTM"), 0));
    EXPECT_TRUE(OstShowHtmlHelpTopic(0, help_, QString(), 0));
    EXPECT_EQ(opened_, (QStringList{book_ + QStringLiteral("html/start.htm"), book_ + QStringLiteral("other.HTM"),
                                    book_ + QStringLiteral("index.htm")}));
    opened_.clear();
    EXPECT_FALSE(OstShowHtmlHelpTopic(0, help_, QStringLiteral("missing"), 0));
    EXPECT_FALSE(OstShowHtmlHelpTopic(0, help_, QStringLiteral("../../secret.htm"), 0));
    // There is no 0411 folder, and the call fails rather than turning to another book.
    EXPECT_FALSE(OstShowHtmlHelpTopic(0, Root() + QStringLiteral("/prog/help/0411.chm"), QString(), 0));
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(HelpTest, ContextNumbersMapThroughTheBooksMap)
{
    EXPECT_TRUE(OstShowHtmlHelpContext(0, help_, 100, 0));
    EXPECT_TRUE(OstShowHtmlHelpContext(0, help_, 200, 0));
    EXPECT_TRUE(OstShowHtmlHelpContext(0, help_, 7, 0)); // not mapped: the start page
    EXPECT_EQ(opened_, (QStringList{book_ + QStringLiteral("html/print.htm"), book_ + QStringLiteral("other.HTM"),
                                    book_ + QStringLiteral("index.htm")}));
    // A map entry that leaves the book opens nothing.
    EXPECT_FALSE(OstShowHtmlHelpContext(0, help_, 300, 0));
    EXPECT_EQ(opened_.size(), 3);
}

TEST_F(HelpTest, CodePageHoldsOnlyForTheCall)
{
    EXPECT_TRUE(OstShowHtmlHelpTopic(0, help_, QStringLiteral("start"), 932));
    EXPECT_TRUE(OstShowHtmlHelpTopic(0, help_, QStringLiteral("start"), 0));
    // The second call asks for no code page and sees 0, which shows that the 932 of the first call
    // was taken away again.
    EXPECT_EQ(codePages_, (QList<int>{932, 0}));
    // A call that finds no page must not leave its code page behind either.
    EXPECT_FALSE(OstShowHtmlHelpTopic(0, help_, QStringLiteral("missing"), 936));
    QString left;
    EXPECT_FALSE(OstRegReadString(HKEY_CURRENT_USER, QStringLiteral("Software\\Microsoft\\Internet Explorer\\International"),
                                  QStringLiteral("Default_CodePage"), left));
}

// The class library's side: hands out its help file and counts what the viewer does.
class FakeManager : public TOstInterface, public IHelpManager {
public:
    // Reference calls all end in TOstInterface, so GetRefCount shows the test's and the viewer's
    // references together.
    HRESULT QueryInterface(const IID& Iid, void** Obj) override { return TOstInterface::QueryInterface(Iid, Obj); }
    int AddRef() override { return TOstInterface::AddRef(); }
    int Release() override { return TOstInterface::Release(); }
    HWND GetHandle() override { return 0; }
    QString GetHelpFile() override { return helpFile; }
    void ReleaseViewer(int ViewerID) override { released.append(ViewerID); }

    QString helpFile;
    QList<int> released;
};

TEST_F(HelpTest, ViewerShowsTheManagersHelpFileAndStandsInTheDefaultContext)
{
    FakeManager* manager = new FakeManager;
    manager->AddRef(); // the test's reference
    manager->helpFile = help_;
    ICustomHelpViewer* registered = nullptr;
    // The manager is handed out with a reference added for the viewer: the count goes from 1 to 2
    // here and must be back at 1 after shutdown.
    OstSetHelpViewerRegistrar([&](ICustomHelpViewer* viewer) -> IHelpManager* {
        registered = viewer;
        manager->AddRef();
        return manager;
    });
    TOstHelpViewer* viewer = OstGetHelpViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(OstGetHelpViewer(), viewer);
    EXPECT_EQ(registered, static_cast<ICustomHelpViewer*>(viewer));
    // The viewer keeps this ID and passes it to ReleaseViewer at shutdown.
    registered->NotifyID(4);

    IExtendedHelpViewer* extended = nullptr;
    // A successful QueryInterface adds a reference, hence the Release right after it.
    ASSERT_EQ(viewer->QueryInterface(IID_IExtendedHelpViewer, reinterpret_cast<void**>(&extended)), S_OK);
    extended->Release();
    EXPECT_EQ(viewer->GetViewerName(), QStringLiteral("TOstHelpViewer"));
    EXPECT_EQ(viewer->UnderstandsKeyword(QStringLiteral("anything")), 1);
    EXPECT_TRUE(viewer->GetHelpStrings(QStringLiteral("anything")).isEmpty());
    EXPECT_TRUE(viewer->UnderstandsTopic(QString()));
    EXPECT_TRUE(viewer->UnderstandsContext(0, QString()));
    EXPECT_TRUE(viewer->CanShowTableOfContents());

    // Context 0 takes the default 100, while 200 wins over that default. With the default back at
    // 0, context -1 ends at the start page.
    viewer->DefaultContextID = 100;
    viewer->DisplayHelpByContext(0, help_);
    viewer->DisplayHelpByContext(200, help_);
    viewer->DefaultContextID = 0;
    viewer->DisplayHelpByContext(-1, help_);
    viewer->DefaultTopic = QStringLiteral("start");
    viewer->DisplayTopic(QString());
    EXPECT_EQ(opened_, (QStringList{book_ + QStringLiteral("html/print.htm"), book_ + QStringLiteral("other.HTM"),
                                    book_ + QStringLiteral("index.htm"), book_ + QStringLiteral("html/start.htm")}));

    // The viewer asks the manager again, so a help file without a book folder takes the table of
    // contents away at once.
    manager->helpFile = Root() + QStringLiteral("/prog/help/0411.chm");
    EXPECT_FALSE(viewer->CanShowTableOfContents());

    OstShutdownHelpViewer();
    EXPECT_EQ(manager->released, QList<int>{4});
    EXPECT_EQ(manager->GetRefCount(), 1); // the viewer gave its reference back
    // The registrar captures locals of this test by reference, so it must be gone before they are.
    OstSetHelpViewerRegistrar(nullptr);
    manager->Release();
}

} // namespace
