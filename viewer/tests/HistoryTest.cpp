#include "LxHistoryCollection.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <initializer_list>

namespace {

// A stand-in for a manual frame: the history only compares and hands on its address.
class Frame : public TObject {};

QStringList L(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list << QString::fromLatin1(text);
    return list;
}

class HistoryTest : public ::testing::Test {
protected:
    // What the manual frame does when a page has been shown.
    void Show(const QString& url, bool fromHistory = false)
    {
        history.Add(1, url, &frame, 7, QStringLiteral("Tab"), fromHistory);
    }

    QStringList Urls() const
    {
        QStringList urls;
        for (int i = 0; i < history.GetCount(); ++i)
            urls << history.GetItem(i)->Url;
        return urls;
    }

    // The main window's handler: shows the entry's page again, as a history step does.
    void ShowOnNavigate()
    {
        history.OnNavigate = [this](TLxHistoryCollection*, TLxHistoryItem* item, bool&) {
            shown << item->Url;
            Show(item->Url, true);
        };
    }

    Frame frame;
    TLxHistoryCollection history;
    QStringList shown;
};

TEST_F(HistoryTest, BackAndForwardStepThroughShownPagesWithoutAddingEntries)
{
    ShowOnNavigate();
    EXPECT_FALSE(history.CanGoBack());
    Show(QStringLiteral("A"));
    // A single entry that is the current page: nothing to go back to.
    EXPECT_FALSE(history.CanGoBack());
    EXPECT_FALSE(history.CanGoForward());
    Show(QStringLiteral("B"));
    Show(QStringLiteral("C"));
    EXPECT_EQ(Urls(), L({"A", "B", "C"}));
    EXPECT_EQ(history.GetPosition(), 3);
    EXPECT_TRUE(history.CanGoBack());
    EXPECT_FALSE(history.CanGoForward());

    EXPECT_TRUE(history.GoBack());
    EXPECT_EQ(shown, L({"B"}));
    EXPECT_EQ(history.GetPosition(), 1);
    // Inside a back step's event the page-shown call changes nothing; the page is shown
    // later, by history.
    EXPECT_EQ(history.GetCurrent()->Url, QStringLiteral("C"));
    Show(QStringLiteral("B"), true);
    EXPECT_EQ(history.GetCurrent()->Url, QStringLiteral("B"));
    EXPECT_EQ(Urls(), L({"A", "B", "C"}));
    EXPECT_TRUE(history.IsCurrentAt(1));
    EXPECT_FALSE(history.IsCurrentAt(2));
    EXPECT_FALSE(history.IsCurrentAt(3));

    EXPECT_TRUE(history.CanGoForward());
    EXPECT_TRUE(history.GoForward());
    EXPECT_EQ(shown, L({"B", "C"}));
    EXPECT_EQ(history.GetPosition(), 3);
    EXPECT_EQ(history.GetCurrent()->Url, QStringLiteral("C"));
    EXPECT_FALSE(history.CanGoForward());
    EXPECT_FALSE(history.GoForward());
    EXPECT_EQ(Urls(), L({"A", "B", "C"}));
    EXPECT_FALSE(history.IsLocked());
}

TEST_F(HistoryTest, ANewPageAfterBackCutsTheForwardBranch)
{
    ShowOnNavigate();
    Show(QStringLiteral("A"));
    Show(QStringLiteral("B"));
    Show(QStringLiteral("C"));
    ASSERT_TRUE(history.GoBack());
    Show(QStringLiteral("D"));
    EXPECT_EQ(Urls(), L({"A", "B", "D"}));
    EXPECT_EQ(history.GetPosition(), 3);
    EXPECT_FALSE(history.CanGoForward());
    ASSERT_TRUE(history.GoBack());
    EXPECT_EQ(shown.last(), QStringLiteral("B"));
    ASSERT_TRUE(history.GoBack());
    EXPECT_EQ(shown.last(), QStringLiteral("A"));
    EXPECT_EQ(history.GetPosition(), 0);
    EXPECT_FALSE(history.CanGoBack());
    EXPECT_FALSE(history.GoBack());
}

TEST_F(HistoryTest, SamePageTwiceAddsOneEntryAndTheListKeepsTheNewest102)
{
    Show(QStringLiteral("A"));
    Show(QStringLiteral("a")); // urls compare without case
    EXPECT_EQ(history.GetCount(), 1);
    // Another caption or tab is another entry.
    history.Add(1, QStringLiteral("A"), &frame, 7, QStringLiteral("tab"), false);
    history.Add(1, QStringLiteral("A"), &frame, 8, QStringLiteral("tab"), false);
    EXPECT_EQ(history.GetCount(), 3);

    history.Clear();
    for (int i = 0; i < 150; ++i)
        Show(QStringLiteral("P%1").arg(i));
    EXPECT_EQ(history.GetCount(), TLxHistoryCollection::MaxEntries);
    EXPECT_EQ(history.GetItem(0)->Url, QStringLiteral("P48"));
    EXPECT_EQ(history.GetItem(101)->Url, QStringLiteral("P149"));
    EXPECT_EQ(history.GetPosition(), 102);
}

TEST_F(HistoryTest, AdditionsDuringStepsAndWhileLocked)
{
    Show(QStringLiteral("A"));
    Show(QStringLiteral("B"));
    Show(QStringLiteral("C"));

    // An empty url or no frame changes nothing, not even the current entry.
    history.Add(1, QString(), &frame, 7, QStringLiteral("Tab"), false);
    history.Add(1, QStringLiteral("X"), nullptr, 7, QStringLiteral("Tab"), false);
    EXPECT_EQ(history.GetCurrent()->Url, QStringLiteral("C"));

    // During a back step's event nothing changes.
    history.OnNavigate = [this](TLxHistoryCollection* sender, TLxHistoryItem*, bool&) {
        EXPECT_TRUE(sender->IsNavigating());
        EXPECT_TRUE(sender->IsLocked());
        Show(QStringLiteral("X"));
    };
    ASSERT_TRUE(history.GoBack());
    EXPECT_EQ(history.GetCurrent()->Url, QStringLiteral("C"));
    EXPECT_EQ(Urls(), L({"A", "B", "C"}));

    // During a forward step's event the current entry is replaced, and nothing added.
    history.OnNavigate = [this](TLxHistoryCollection* sender, TLxHistoryItem*, bool&) {
        EXPECT_FALSE(sender->IsNavigating());
        Show(QStringLiteral("Y"));
    };
    ASSERT_TRUE(history.GoForward());
    EXPECT_EQ(history.GetCurrent()->Url, QStringLiteral("Y"));
    EXPECT_EQ(Urls(), L({"A", "B", "C"}));

    history.Lock();
    history.Lock();
    history.Unlock();
    Show(QStringLiteral("Z"));
    EXPECT_EQ(history.GetCurrent()->Url, QStringLiteral("Z"));
    EXPECT_EQ(history.GetCount(), 3);
    history.Unlock();
    history.Unlock(); // not below zero
    EXPECT_FALSE(history.IsLocked());
    Show(QStringLiteral("Z"));
    EXPECT_EQ(Urls(), L({"A", "B", "C", "Z"}));
}

TEST_F(HistoryTest, ARetriedStepGoesOnToTheNextEntry)
{
    for (const char* url : {"A", "B", "C", "D"})
        Show(QString::fromLatin1(url));
    // The tab of "C" and "B" is gone: the handler asks for the next one.
    history.OnNavigate = [this](TLxHistoryCollection*, TLxHistoryItem* item, bool& retry) {
        shown << item->Url;
        retry = item->Url != QStringLiteral("A") && item->Url != QStringLiteral("D");
    };
    ASSERT_TRUE(history.GoBack());
    EXPECT_EQ(shown, L({"C", "B", "A"}));
    EXPECT_EQ(history.GetPosition(), 0);
    shown.clear();
    ASSERT_TRUE(history.GoForward());
    EXPECT_EQ(shown, L({"B", "C", "D"}));
    EXPECT_EQ(history.GetPosition(), 4);
}

} // namespace
