#include "BrowserFixture.h"

#include "OstHTMLFinder.h"

namespace {

class FinderTest : public BrowserFixture {
protected:
    // The selected text and where it starts in the page's text.
    QString Selected()
    {
        return browser->Browser().document()->selection().createRange()->text();
    }
};

QByteArray FinderPage()
{
    QByteArray html = "<html><body style='margin:0'>";
    html += "<p style='margin:0;height:40px'>Filter one</p>";
    html += "<p class='popup' style='margin:0;height:40px'>filter in a note</p>";
    for (int i = 0; i < 20; ++i)
        html += "<p style='margin:0;height:40px'>spacer</p>";
    html += "<p id='far' style='margin:0;height:40px'>the FILTER far down</p>";
    return html + "</body></html>";
}

} // namespace

TEST_F(FinderTest, FindAllCollectsTheAcceptedHitsInDocumentOrder)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("find.html"), FinderPage()));
    QStringList offered;
    browser->OnQueryFindRange = [&](win::TObject*, web::TextRange* range, web::Element* e, bool& accept) {
        offered << range->text();
        accept = e->className() != u"popup";
    };
    TOstHTMLFinder* finder = browser->GetFinder();
    ASSERT_EQ(finder, browser->GetFinder());
    EXPECT_EQ(finder->FindAll(QStringLiteral("filter")), 2);
    EXPECT_EQ(offered, (QStringList{u"Filter"_qs, u"filter"_qs, u"FILTER"_qs}));
    EXPECT_EQ(finder->GetItem(0)->Range()->text(), u"Filter"_qs);
    EXPECT_EQ(finder->GetItem(1)->Range()->text(), u"FILTER"_qs);
    EXPECT_EQ(finder->Position(), -1);
    // Flags go to the engine as they are.
    EXPECT_EQ(finder->FindAll(QStringLiteral("FILTER"), web::FindMatchCase), 1);
    EXPECT_EQ(finder->FindAll(QStringLiteral("nowhere")), 0);
    EXPECT_EQ(finder->GetCount(), 0);
    EXPECT_FALSE(finder->FindNext(QStringLiteral("nowhere"), true, true));
    EXPECT_EQ(finder->FindAll(QString()), 0);
}

TEST_F(FinderTest, FindNextStepsThroughTheHitsAndWrapsWhenAsked)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("find.html"), FinderPage()));
    TOstHTMLFinder* finder = browser->GetFinder();
    const QString word = QStringLiteral("filter");
    ASSERT_TRUE(finder->FindNext(word, true, false));
    EXPECT_EQ(finder->GetCount(), 3);
    EXPECT_EQ(finder->Position(), 0);
    EXPECT_EQ(Selected(), u"Filter"_qs);
    EXPECT_EQ(browser->GetScrollPos().Y, 0);
    ASSERT_TRUE(finder->FindNext(word.toUpper(), true, false)); // the same text in another case
    EXPECT_EQ(finder->Position(), 1);
    ASSERT_TRUE(finder->FindNext(word, true, false));
    EXPECT_EQ(Selected(), u"FILTER"_qs);
    // The hit far down is scrolled into view.
    web::Element* far = browser->HTMLDocument()->FindElementById(QStringLiteral("far"));
    EXPECT_EQ(browser->GetScrollPos().Y, std::min(far->offsetTop(), browser->GetScrollSize().Y - browser->GetScrollRect().Bottom));
    // At the end without wrap: cleared and False; with wrap the first hit again.
    EXPECT_FALSE(finder->FindNext(word, true, false));
    EXPECT_EQ(finder->GetCount(), 0);
    ASSERT_TRUE(finder->FindNext(word, true, true));
    EXPECT_EQ(finder->Position(), 0);
    ASSERT_TRUE(finder->FindNext(word, false, true));
    EXPECT_EQ(finder->Position(), 2);
    EXPECT_EQ(Selected(), u"FILTER"_qs);
    ASSERT_TRUE(finder->FindNext(word, false, false));
    ASSERT_TRUE(finder->FindNext(word, false, false));
    EXPECT_EQ(finder->Position(), 0);
    EXPECT_FALSE(finder->FindNext(word, false, false));
    // Backwards into a new search starts at the last hit.
    ASSERT_TRUE(finder->FindNext(word, false, false));
    EXPECT_EQ(finder->Position(), 2);
}

TEST_F(FinderTest, HitsOfAChangedOrReplacedPageAreNeverSelected)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("find.html"), FinderPage()));
    TOstHTMLFinder* finder = browser->GetFinder();
    const QString word = QStringLiteral("filter");
    ASSERT_TRUE(finder->FindNext(word, true, false));
    // A memo written in front of the first hit: the next step searches anew.
    web::Element* body = browser->HTMLDocument()->GetBody();
    ASSERT_TRUE(body->insertAdjacentHTML(QStringLiteral("afterBegin"), QStringLiteral("<div class='memo'>a filter memo</div>")));
    bool stale = true;
    EXPECT_FALSE(finder->SelectItem(1, stale));
    EXPECT_FALSE(stale);
    EXPECT_EQ(finder->GetCount(), 0);
    ASSERT_TRUE(finder->FindNext(word, true, false));
    EXPECT_EQ(finder->GetCount(), 4);
    EXPECT_EQ(Selected(), u"filter"_qs);
    EXPECT_EQ(browser->Browser().document()->selection().createRange()->parentElement()->className(), u"memo"_qs);

    // An item that holds no range is stale and skipped.
    finder->AddRange(nullptr);
    EXPECT_FALSE(finder->SelectItem(4, stale));
    EXPECT_TRUE(stale);

    // A new document clears the finder.
    ASSERT_TRUE(LoadPage(QStringLiteral("other.html"), "<body>filter</body>"));
    EXPECT_EQ(finder->GetCount(), 0);
    EXPECT_EQ(finder->Position(), -1);
    ASSERT_TRUE(finder->FindNext(word, true, false));
    EXPECT_EQ(finder->GetCount(), 1);
    // So does a navigation error.
    browser->OnProtection = [](win::TObject*, const QString&, const QString&, bool, bool& retry) { retry = false; };
    ASSERT_TRUE(browser->Navigate(kBase + u"gone.html"));
    ASSERT_TRUE(WaitUntil([&] { return !browser->Busy(); }, 10000, WaitPump::Messages));
    EXPECT_EQ(finder->GetCount(), 0);
    EXPECT_FALSE(finder->FindNext(word, true, false)); // nothing ready to search
}
