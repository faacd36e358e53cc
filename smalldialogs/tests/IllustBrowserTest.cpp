// The illustration browser on a library of the test's own bundle: which manual's pages
// it opens, the titles and languages it gives the callouts' entries once shown, the
// pictures it loads, and what choosing an entry of another language asks.

#include "IllustFixture.h"
#include "WaitUntil.h"

#include "KesLxReaderIllust.h"
#include "LxIllustCollection.h"
#include "LxIllustView.h"

#include "kesLxLanguageMgr.h"

#include "WinMessageBox.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr std::int32_t kEnglish = kIllustEnglish;
constexpr std::int32_t kJapanese = kIllustJapanese;

class IllustBrowserTest : public IllustLibraryTest {
protected:
    void SetUp() override
    {
        IllustLibraryTest::SetUp();
        ASSERT_TRUE(language.GetTexts().LoadFromFile(
            QStringLiteral(FOLVANE_SOURCE_DIR "/data/language/0009.dat"), false));
    }
    void TearDown() override
    {
        win::SetMessageBoxHandler({});
        form.reset();
        IllustLibraryTest::TearDown();
    }

    // The browser of the front view, shown until it has read its pages.
    void Open()
    {
        form = std::make_unique<TKesLxReaderIllust>(nullptr);
        ASSERT_TRUE(form->Initialize(0, &language, QStringLiteral("FVI100ENG_A"), QStringLiteral("Front view")));
        form->Show();
        ASSERT_TRUE(WaitUntil([this] { return form->GetPagesLoaded(); }, kWaitMs, WaitPump::Messages));
    }
    TLxIllustLeaderItem* Leader(int Index) const { return form->vewILLUST->GetItems()->GetPage(0)->Page.GetLeader(Index); }

    TLxLanguageManager language;
    std::unique_ptr<TKesLxReaderIllust> form;
};

TEST_F(IllustBrowserTest, ItOpensOnlyForAManualWithPagesOfTheType)
{
    struct Case {
        const char* manual;
        const char* type;
        int pages; // -1: not opened
    };
    const Case cases[] = {
        {"FVI100ENG_A", "Front view", 3},
        {"FVI100ENG_A", "Rear view", 1},
        {"FVI100ENG_A", "Side view", -1},   // no page of the type
        {"FVI100JPN_A", "Front view", -1},  // a manual without a topics database
        {"../FVI100ENG_A", "Front view", -1}, // no manual's name
    };
    for (const Case& c : cases) {
        TKesLxReaderIllust browser(nullptr);
        const bool opened =
            browser.Initialize(0, &language, QString::fromLatin1(c.manual), QString::fromLatin1(c.type));
        EXPECT_EQ(opened, c.pages > 0) << c.manual << " " << c.type;
        if (opened) {
            EXPECT_EQ(browser.vewILLUST->GetItems()->GetCount(), c.pages) << c.type;
        }
        EXPECT_FALSE(browser.GetVisible()) << c.manual << " " << c.type;
    }
}

TEST_F(IllustBrowserTest, OnceShownTheEntriesGetTheTitlesAndLanguagesOfTheManualsThatHoldTheirPages)
{
    Open();
    EXPECT_EQ(form->GetManualLangID(), kEnglish);
    EXPECT_EQ(form->vewILLUST->GetPageIndex(), 0);
    // Sorted by what they show; the pages of a manual without head numbers and of one
    // that is not installed keep their ids and no language.
    struct Entry {
        QString id, title;
        std::int32_t lang;
    };
    const QList<Entry> expected = {
        {QStringLiteral("FVX300ENG-1"), QString(), 0},
        {QStringLiteral("FVZ900ENG-01"), QString(), 0},
        {QStringLiteral("FVI100ENG-2"), QStringLiteral("Wiring"), kEnglish},
        {QStringLiteral("FVI100JPN-1"), QStringLiteral("配線"), kJapanese},
    };
    TLxIllustLeaderItem* first = Leader(0);
    ASSERT_EQ(first->GetCount(), expected.size());
    for (int i = 0; i < first->GetCount(); ++i) {
        const TLxIllustNaviItem* navi = first->GetNavi(i);
        EXPECT_EQ(navi->NaviID, expected[i].id) << i;
        EXPECT_EQ(navi->Title, expected[i].title) << i;
        EXPECT_EQ(navi->LangID, expected[i].lang) << i;
    }
    EXPECT_EQ(Leader(1)->GetNavi(0)->Title, QStringLiteral("Fuses"));
    EXPECT_EQ(first->Rect, (vcl::TRect{10, 10, 60, 40}));
    EXPECT_EQ(form->vewILLUST->NoManualMsg, QStringLiteral("%s (manual not installed)"));

    // The back image; the pictures up to the page whose overlay is missing.
    ASSERT_NE(form->vewILLUST->GetBackImage(), nullptr);
    EXPECT_EQ(form->vewILLUST->GetBackImage()->GetWidth(), 640);
    TLxIllustCollection* pages = form->vewILLUST->GetItems();
    EXPECT_TRUE(pages->GetPage(0)->Usable());
    EXPECT_EQ(pages->GetPage(0)->GetWidth(), 400);
    EXPECT_FALSE(pages->GetPage(1)->TypeImage || pages->GetPage(1)->LeadImage);
    EXPECT_FALSE(pages->GetPage(2)->Usable()) << "loading stopped at the second page";
}

TEST_F(IllustBrowserTest, AnEntryInAnotherLanguageIsChosenOnlyWhenTheUserAgrees)
{
    Open();
    QStringList asked;
    int answer = win::IDCANCEL;
    win::SetMessageBoxHandler([&](win::HWND, const QString& Text, const QString& Caption, win::UINT Flags) {
        asked << Caption + u'|' + Text;
        EXPECT_EQ(Flags & win::MB_TYPEMASK, win::MB_OKCANCEL);
        return answer;
    });
    TLxIllustNaviItem* japanese = Leader(0)->GetNavi(3);
    TLxIllustNaviItem* english = Leader(0)->GetNavi(2);

    form->vewILLUSTClicked(form->vewILLUST, japanese);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Folvane Viewer|The illustration is in Japanese, the manual in English.")))
        << asked[0].toStdString();
    EXPECT_EQ(form->GetModalResult(), vcl::mrNone) << "Cancel keeps the browser open";
    EXPECT_TRUE(form->GetResultNaviID().isEmpty());
    EXPECT_EQ(form->GetInOutByte(), 1);

    answer = win::IDOK;
    form->vewILLUSTClicked(form->vewILLUST, japanese);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(form->GetModalResult(), vcl::mrOk);
    EXPECT_EQ(form->GetResultNaviID(), QStringLiteral("FVI100JPN-1"));
    EXPECT_EQ(form->GetInOutByte(), 0);

    // The manual's own language: chosen without a question.
    form->SetModalResult(vcl::mrNone);
    form->vewILLUSTClicked(form->vewILLUST, english);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(form->GetResultNaviID(), QStringLiteral("FVI100ENG-2"));
}

TEST_F(IllustBrowserTest, ClosingItClearsTheView)
{
    Open();
    form->Close();
    EXPECT_FALSE(form->GetVisible());
    EXPECT_EQ(form->vewILLUST->GetItems()->GetCount(), 0);
    EXPECT_EQ(form->vewILLUST->GetBackImage(), nullptr);
}

} // namespace
