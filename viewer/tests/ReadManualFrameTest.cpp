/*
 * Drives a manual frame with a live page view through loading, links, history, edge scrolling,
 * zoom, menus, trees and language changes. The tests either load sample pages or call the frame's
 * event handlers directly, as the page view would. Results are read from the frame and from what
 * the fixture records: the count of loaded pages, the completed addresses, the raised actions and
 * the messages to the main form. Loading goes on after a request returns, so a test notes the page
 * count first and then waits for it to move on.
 */
#include "ServedFrameFixture.h"

#include "VclPrinters.h"
#include "LxTopicsTreeCollection.h"
#include "LxTopicsTreeView.h"

#include "OstWebBrowCtl.h"

#include "VclClipbrd.h"
#include "VclMessages.h"

#include "WinMessageBox.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

const folpack::Package& Sample() { return FrameTestManual(); }

class ReadManualFrameTest : public ServedFrameFixture {};

TEST_F(ReadManualFrameTest, TheFirstPageComesThroughABlankPageWithTheReadingZoomAndFollowsTheTree)
{
    // Set before the first request, because the frame takes it over on the blank page, ahead of
    // the real one.
    manager->ReadingZoom = 120;
    QString url;
    manager->GetPageUrl(frame->GetManual()->CurrentPage, url);
    ASSERT_TRUE(url.startsWith(TestPageUrl(0))) << url.toStdString();

    ASSERT_TRUE(ShowPageInFrame(frame, 0, frame->GetManual()->CurrentPage, url, true, 0));
    // Waits just for the first completed address. The checks that follow look at the state between
    // the blank page and the manual page, so they have to stand before the wait for the page.
    ASSERT_TRUE(WaitUntil([&] { return !viewCompletes.isEmpty(); }, kWaitMs, WaitPump::Messages));
    // On the blank page: the zoom is applied, the page is still loading and the tab held.
    EXPECT_EQ(frame->GetZoom(), 120);
    EXPECT_FALSE(frame->GetPageComplete());
    EXPECT_FALSE(item->GetCanClose());
    EXPECT_EQ(pages, 0);
    ASSERT_TRUE(WaitForPage(0));

    // The view completes twice but the page count rises by one: the blank page is seen by the view
    // and not counted as a manual page.
    ASSERT_EQ(viewCompletes.size(), 2);
    EXPECT_EQ(viewCompletes.at(0), QStringLiteral("about:blank"));
    EXPECT_EQ(viewCompletes.at(1), frame->GetLoadedUrl());
    EXPECT_TRUE(frame->GetLoadedUrl().startsWith(TestPageUrl(0)));
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(BodyText().contains(Sample().Pages.at(0).Title)) << BodyText().left(200).toStdString();
    EXPECT_EQ(manager->ReadingZoom, 120);
    // One report to the main window, naming the frame and its tab.
    ASSERT_TRUE(WaitUntil([&] { return !form->Completes.isEmpty(); }, kWaitMs, WaitPump::Messages));
    EXPECT_EQ(form->Completes.size(), 1);
    EXPECT_EQ(form->Completes.at(0).Frame, win::WPARAM(frame));
    EXPECT_EQ(form->Completes.at(0).Item, win::LPARAM(item));

    // The tree follows the page: the page's topic is current, the breadcrumb is its own,
    // the manual record shows it and the history holds it.
    TLxTopicsTreeItem* current = frame->GetTopicsView()->GetCurrentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->Url.endsWith(Sample().Pages.at(0).Url)) << current->Url.toStdString();
    EXPECT_EQ(frame->GetTopicTitle(), current->Text);
    // A breadcrumb line is the text, a tab, the contents id, a backslash and the page id.
    EXPECT_EQ(frame->GetBreadcrumbLines(), current->Text + u'\t' + QString::number(current->TocId) + u'\\' +
                                               current->NaviId);
    EXPECT_EQ(frame->GetManual()->CurrentPage, current->NaviId);
    // One entry although two addresses were completed: the blank page leaves no trace in the
    // history.
    ASSERT_EQ(manager->GetHistory()->GetCount(), 1);
    EXPECT_EQ(manager->GetHistory()->GetItem(0)->Url, frame->GetCurrentNaviId());
    EXPECT_EQ(manager->GetHistory()->GetItem(0)->Caption, QStringLiteral("FV-T100"));

    // A later page needs no blank page.
    viewCompletes.clear();
    ASSERT_TRUE(Show(TestPageUrl(1)));
    EXPECT_EQ(viewCompletes, QStringList{frame->GetLoadedUrl()});
    EXPECT_TRUE(BodyText().contains(Sample().Pages.at(1).Title));
}

TEST_F(ReadManualFrameTest, RefusedRequestsLeaveTheTabClosable)
{
    ASSERT_TRUE(Show(TestPageUrl(0)));

    // Nothing to show for an unknown page.
    item->SetCanClose(false);
    EXPECT_FALSE(ShowPageInFrame(frame, 0, QStringLiteral("NOSUCH-0101"), QString(), false, 0));
    EXPECT_TRUE(item->GetCanClose());

    // A request made while the tree follows the page.
    bool inside = false, shown = true;
    // SyncTree raises this event while it is moving the tree, which gives the test a way to make a
    // request from inside it. The flag lets the first call through and stops later or nested ones,
    // so the result of the first request is kept. The variable shown starts as true, so false must
    // come from the refusal.
    frame->OnUpdateToolbar = [&](vcl::TObject*) {
        if (inside)
            return;
        inside = true;
        item->SetCanClose(false);
        shown = ShowPageInFrame(frame, 0, QString(), TestPageUrl(1), true, 0);
    };
    frame->SyncTree(0, QStringLiteral("FVT100ENG-PG2"), QString());
    // The handler refers to local variables of this test and is taken off before they go.
    frame->OnUpdateToolbar = nullptr;
    EXPECT_TRUE(inside);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(item->GetCanClose());

    // A frame without read manager.
    TLxReadManualFrame bare(form.get());
    // This frame is given a form and nothing else. The request has to fail by its return value
    // before anything of a manual is touched.
    bare.SetParent(form.get());
    EXPECT_FALSE(ShowPageInFrame(&bare, 0, QString(), TestPageUrl(1), true, 0));
}

TEST_F(ReadManualFrameTest, LinksOfThePageAreDecidedByTheirKindAndOnlyTheLocalServersAreFollowed)
{
    ASSERT_TRUE(Show(TestPageUrl(0)));
    QStringList copies;
    // The two recorders write a different prefix, so a row can tell which callback ran as well as
    // what it was given.
    frame->CopyLabel = [&](const QString& M, const QString& F, const QString& N) { copies << QStringLiteral("lbl ") + M + F + N; };
    frame->CopyMessage = [&](const QString& M, const QString& F, const QString& N) { copies << QStringLiteral("ldr ") + M + F + N; };
    QList<win::UINT> boxes;
    // Replaces the real message box, which would wait for a user. The flags are kept because the
    // icon is checked per row, and the earlier handler is put back after the loop.
    auto previous = win::SetMessageBoxHandler([&](win::HWND, const QString&, const QString& caption, win::UINT flags) {
        EXPECT_EQ(caption, QStringLiteral("Folvane Viewer"));
        boxes << flags;
        return win::IDOK;
    });
    const QString key = KesBuildManualKey(Sample().Model, Sample().Version);
    const QString local = base + key;
    const QString page = frame->GetManual()->CurrentPage;
    // One link and what the frame must do with it: Cancel is the answer to the browser, Mode,
    // NaviId and Param describe the raised action, Copy the recorded copy call, and Box whether a
    // message is shown.
    struct Row {
        QString Url;
        bool Cancel;
        int Mode; // the main action raised, -1 none
        QString NaviId;
        QString Param;
        QString Copy;
        bool Box;
    };
    // Same host and path under another scheme, so the first row is refused for the scheme alone.
    const QString https = QString(base).replace(QStringLiteral("http://"), QStringLiteral("https://"));
    // Just one row is left to the browser, the html page on the local server; the others are
    // cancelled, some with an action in place of the navigation. A name without extension, "pg2",
    // is a topic and is asked for as "PG2". Names of copied messages are decoded first:
    // "m%201.dat" arrives as "m 1.dat". The picture is the one case that ends in a message box.
    const QList<Row> rows = {
        {https + key + QStringLiteral("/text/c2.html"), true, -1, {}, {}, {}, false},
        {QStringLiteral("http://127.0.0.1/two"), true, -1, {}, {}, {}, false},
        {local + QStringLiteral("/text/c1.html#"), true, -1, {}, {}, {}, false},
        {QStringLiteral("ftp://127.0.0.1/") + key + QStringLiteral("/text/c2.html"), true, -1, {}, {}, {}, false},
        {local + QStringLiteral("/text/pg2"), true, mmamOPENPAGE, QStringLiteral("PG2"), {}, {}, false},
        {local + QStringLiteral("/text/"), true, -1, {}, {}, {}, false},
        {local + QStringLiteral("/ldr/m%201.dat"), true, -1, {}, {}, QStringLiteral("ldr ") + key + QStringLiteral("ldr/m 1.dat"), false},
        {local + QStringLiteral("/lbl/l1.dat"), true, -1, {}, {}, QStringLiteral("lbl ") + key + QStringLiteral("lbl/l1.dat"), false},
        {QStringLiteral("mm.edt:MEMO7"), true, mmamCOMMENTEDT, page, QStringLiteral("MEMO7"), {}, false},
        {QStringLiteral("mm.del:MEMO7"), true, mmamCOMMENTDEL, page, QStringLiteral("MEMO7"), {}, false},
        {local + QStringLiteral("/text/c2.html"), false, -1, {}, {}, {}, false},
        {local + QStringLiteral("/img/fig1.png"), true, -1, {}, {}, {}, true},
        // Another host: neither followed as a manual page nor taken for a manual link.
        {QStringLiteral("http://192.0.2.7/") + key + QStringLiteral("/text/c2.html"), true, -1, {}, {}, {}, false},
        {QStringLiteral("http://192.0.2.7/") + key + QStringLiteral("/text/pg2"), true, -1, {}, {}, {}, false},
        {QStringLiteral("http://192.0.2.7/") + key + QStringLiteral("/img/fig1.png"), true, -1, {}, {}, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Url.toStdString());
        actions.clear();
        copies.clear();
        boxes.clear();
        // Starts as false like a browser event that nobody has refused, so a true result is the
        // handler's own.
        bool cancel = false;
        frame->vewCONTENTBeforeNavigate2(frame->GetContentView(), row.Url, cancel);
        EXPECT_EQ(cancel, row.Cancel);
        if (row.Mode < 0) {
            EXPECT_TRUE(actions.isEmpty());
        } else {
            // Has to stop the test on a wrong count, since the following checks read the first
            // entry.
            ASSERT_EQ(actions.size(), 1);
            EXPECT_EQ(int(actions.at(0).Mode), row.Mode);
            EXPECT_EQ(actions.at(0).NaviId, row.NaviId);
            EXPECT_EQ(actions.at(0).Param, row.Param);
        }
        EXPECT_EQ(copies, row.Copy.isEmpty() ? QStringList() : QStringList{row.Copy});
        ASSERT_EQ(boxes.size(), row.Box ? 1 : 0);
        if (row.Box) {
            // The flags hold the buttons as well as the icon, so the icon bits are masked out
            // before the comparison.
            EXPECT_EQ(boxes.at(0) & win::MB_ICONMASK, win::MB_ICONWARNING);
        }
    }
    win::SetMessageBoxHandler(previous);

    // A new window is never opened; once the frame goes, late events change nothing.
    bool cancel = false;
    frame->vewCONTENTNewWindow2(frame->GetContentView(), cancel);
    EXPECT_TRUE(cancel);
    actions.clear();
    // The link below is the topic link that was cancelled and raised an action in the table. With
    // the frame no longer alive the handler leaves the answer as it was and raises nothing.
    frame->SetAlive(false);
    cancel = false;
    frame->vewCONTENTBeforeNavigate2(frame->GetContentView(), local + QStringLiteral("/text/pg2"), cancel);
    EXPECT_FALSE(cancel);
    EXPECT_TRUE(actions.isEmpty());
    frame->SetAlive(true);
}

TEST_F(ReadManualFrameTest, AFollowedLinkAndTheHistoryStepsShowTheirPagesWithoutNewEntries)
{
    ASSERT_TRUE(Show(TestPageUrl(0)));
    const QString first = frame->GetCurrentNaviId();
    // A click on a link of the page: the browser goes there itself.
    const int before = pages;
    ASSERT_TRUE(frame->GetContentView()->Navigate(TestPageUrl(1)));
    ASSERT_TRUE(WaitForPage(before));
    EXPECT_TRUE(frame->GetLoadedUrl().startsWith(TestPageUrl(1)));
    const QString second = frame->GetCurrentNaviId();
    ASSERT_NE(first, second);
    TLxHistoryCollection* history = manager->GetHistory();
    ASSERT_EQ(history->GetCount(), 2);
    EXPECT_EQ(history->GetItem(0)->Url, first);
    EXPECT_EQ(history->GetItem(1)->Url, second);

    // The history steps come back as page requests that make no entry of their own.
    manager->OnHistoryNavigate = [&](TLxReadManager*, TLxHistoryItem* Item, bool& Retry) {
        Retry = false;
        TLxTopicsTreeItem* topic = frame->GetTopicsView()->FindTopic(0, Item->Url, nullptr);
        ASSERT_NE(topic, nullptr);
        ShowPageInFrame(frame, Item->Kind, Item->Url, manager->GetServerURL(topic->Url), true, 1);
    };
    int count = pages;
    ASSERT_TRUE(history->GoBack());
    ASSERT_TRUE(WaitForPage(count));
    EXPECT_TRUE(frame->GetLoadedUrl().startsWith(TestPageUrl(0)));
    EXPECT_EQ(frame->GetCurrentNaviId(), first);
    count = pages;
    ASSERT_TRUE(history->GoForward());
    ASSERT_TRUE(WaitForPage(count));
    EXPECT_EQ(frame->GetCurrentNaviId(), second);
    // The steps move the position within the two entries and add none. After going back and
    // forward the position is on the last entry again, so there is nothing further ahead.
    EXPECT_EQ(history->GetCount(), 2);
    EXPECT_FALSE(history->CanGoForward());
}

TEST_F(ReadManualFrameTest, PagesTurnAtTheirEdgesByWheelAndFreshKeyPresses)
{
    ASSERT_TRUE(Show(TestPageUrl(0)));
    TLxManualContentView* view = frame->GetContentView();
    // The page must be longer than the view. If it fitted, top and bottom would be reached
    // together and the two edge counts could not be told apart.
    ASSERT_TRUE(view->ScrollTo(0, 0));
    ASSERT_TRUE(view->IsScrolledToTop());
    ASSERT_FALSE(view->IsScrolledToBottom());
    QString id;
    // The time spent at an edge is measured in status polls. Calling them directly makes the test
    // independent of real time.
    auto poll = [&](int times) {
        for (int i = 0; i < times; ++i)
            frame->PollStatus(id);
    };
    // Sends one notch, 120 being the standard wheel unit and a negative value turning downwards.
    // The result tells whether the frame took the notch; false leaves it to the browser for normal
    // scrolling.
    auto wheel = [&](int delta) {
        bool handled = false;
        frame->vewCONTENTMouseWheel(view, 0, delta, vcl::TPoint{10, 10}, handled);
        return handled;
    };
    // Seven polls give a count of five: the count stops at the number that makes an edge ready for
    // turning.
    poll(7);
    EXPECT_EQ(frame->GetTopEdgeCount(), 5);
    EXPECT_EQ(frame->GetBottomEdgeCount(), 0);
    // Downwards at the top: nothing counts.
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(wheel(-120));
    EXPECT_EQ(frame->GetWheelNotches(), 0);

    // The bottom becomes ready with the fifth poll. After four, a notch is neither taken nor
    // counted, so someone scrolling down to the end does not turn the page with the same movement.
    ASSERT_TRUE(view->ScrollToBottom());
    poll(4);
    EXPECT_FALSE(wheel(-120)) << "four polls at the bottom are not enough";
    EXPECT_EQ(frame->GetWheelNotches(), 0);
    poll(1);
    // Five notches are counted and still left to the browser; just the sixth in one direction is
    // taken and turns the page.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(wheel(-120));
    EXPECT_EQ(frame->GetWheelNotches(), 5);
    // Turning the wheel the other way starts the count again.
    EXPECT_FALSE(wheel(120));
    EXPECT_EQ(frame->GetWheelNotches(), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(wheel(-120));
    int count = pages;
    EXPECT_TRUE(wheel(-120)) << "the sixth notch turns the page";
    ASSERT_TRUE(WaitForPage(count));
    EXPECT_TRUE(frame->GetLoadedUrl().startsWith(TestPageUrl(1)));
    // The next page opens at its top.
    QString top;
    view->GetTopNaviId(true, top);
    EXPECT_EQ(top, QStringLiteral("FVT100ENG-PG2"));
    EXPECT_EQ(frame->GetCurrentNaviId(), QStringLiteral("FVT100ENG-PG2"));

    // Upwards at the top of the next page: the previous page opens at its end.
    ASSERT_TRUE(view->ScrollTo(0, 0));
    // The new page starts its own edge count, so five polls are needed again before upward notches
    // count.
    poll(5);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(wheel(120));
    count = pages;
    EXPECT_TRUE(wheel(120));
    ASSERT_TRUE(WaitForPage(count));
    EXPECT_TRUE(frame->GetLoadedUrl().startsWith(TestPageUrl(0)));
    // Going back adds an anchor to the address, which makes the previous page open at its end,
    // where reading upwards goes on.
    EXPECT_TRUE(frame->GetLoadedUrl().endsWith(QStringLiteral("#foleop"))) << frame->GetLoadedUrl().toStdString();
    EXPECT_TRUE(view->IsScrolledToBottom());

    // Keys: Down held while the page reaches its bottom never turns it; a fresh press does.
    ASSERT_TRUE(view->ScrollTo(0, 0));
    // One poll away from the bottom, so that the press which follows begins in the middle of the
    // page and not at an edge.
    poll(1);
    vcl::WORD key = vcl::VK_DOWN;
    frame->vewCONTENTKeyDown(view, key, 0);
    EXPECT_EQ(key, vcl::VK_DOWN);
    ASSERT_TRUE(view->ScrollToBottom());
    poll(5);
    count = pages;
    // Key presses without a release between them are what a held key sends. The bottom is ready
    // after five polls, yet the key value stays, which means that the browser still gets it.
    for (int i = 0; i < 3; ++i) {
        key = vcl::VK_DOWN;
        frame->vewCONTENTKeyDown(view, key, 0);
        EXPECT_EQ(key, vcl::VK_DOWN);
    }
    // Gives a page turn that was started by mistake the time to show up before the counts are
    // compared.
    Pump(100);
    EXPECT_EQ(pages, count);
    // The release ends the hold, so the next press counts as a new one. A key value set to 0 is
    // the VCL way of saying that the key has been used up.
    key = vcl::VK_DOWN;
    frame->vewCONTENTKeyUp(view, key, 0);
    key = vcl::VK_DOWN;
    frame->vewCONTENTKeyDown(view, key, 0);
    EXPECT_EQ(key, 0) << "the fresh press is taken";
    ASSERT_TRUE(WaitForPage(count));
    EXPECT_TRUE(frame->GetLoadedUrl().startsWith(TestPageUrl(1)));

    // The browser's own zoom keys do nothing.
    for (vcl::WORD zoomKey : {vcl::WORD(187), vcl::WORD(107), vcl::WORD(189), vcl::WORD(109), vcl::WORD('0')}) {
        key = zoomKey;
        frame->vewCONTENTKeyDown(view, key, vcl::ssCtrl);
        EXPECT_EQ(key, 0) << zoomKey;
    }
}

TEST_F(ReadManualFrameTest, ZoomChangesSnapToStepsAndBecomeTheReadingZoom)
{
    ASSERT_TRUE(Show(TestPageUrl(0)));
    struct Case {
        int Scale;
        bool Reset;
        int Asked;
        int Snapped;
    };
    // The wanted zoom is changed in place to a multiple of ten from 50 to 200: 107 becomes 110 and
    // 93 becomes 90, while 230 is held at 200 and 40 at 50. A reset gives 100.
    for (const Case& c : {Case{100, false, 107, 110}, Case{100, false, 93, 90}, Case{124, false, 133, 130},
                          Case{200, false, 230, 200}, Case{50, false, 40, 50}, Case{130, true, 100, 100}}) {
        int scale = c.Asked;
        frame->vewCONTENTChangeZoom(frame->GetContentView(), c.Scale, c.Reset, scale);
        EXPECT_EQ(scale, c.Snapped) << c.Scale << " to " << c.Asked;
    }
    frame->StepZoom(0, 1);
    EXPECT_EQ(frame->GetZoom(), 110);
    EXPECT_EQ(manager->ReadingZoom, 110);
    // 57 lies between two steps. One step down lands on 50 and not on 47, so stepping brings an
    // odd zoom back to the tens.
    frame->SetZoom(57, mwbdpNONE);
    frame->StepZoom(0, -1);
    EXPECT_EQ(frame->GetZoom(), 50);
    EXPECT_EQ(manager->ReadingZoom, 50);
}


// The entries of the language that the tests read back.
void AddTexts(TLxReadManager* Manager, const QList<QPair<QString, QString>>& Entries)
{
    for (const auto& e : Entries)
        Manager->GetTexts().AddEntry(e.first, e.second, 0);
}

// Selects the first occurrence of Text in the shown page.
bool SelectText(TLxReadManualFrame* Frame, const QString& Text)
{
    // The old selection goes first, so an empty text means that nothing is selected, and that
    // counts as success.
    Frame->ClearSelection();
    if (Text.isEmpty())
        return true;
    web::Document* d = Frame->GetContentView()->HTMLDocument()->GetDocument();
    // A new range spans the page text. findText narrows it to the first match, so select marks
    // just that. Without a match the function returns false and nothing stays selected.
    std::unique_ptr<web::TextRange> range = d->createTextRange();
    if (!range->findText(Text))
        return false;
    range->select();
    return true;
}

TEST_F(ReadManualFrameTest, ThePagePopupOffersWhatLiesUnderTheMouse)
{
    ASSERT_TRUE(Show(TestPageUrl(0)));
    // The texts with %s take in the selection, the ones under DEF are shown when there is nothing
    // to put in. The captions below can therefore tell which of the two was used.
    AddTexts(manager.get(), {{QStringLiteral("READER.MANUAL.CFIND"), QStringLiteral("Find [%s]")},
                             {QStringLiteral("READER.MANUAL.CFIND.HINT"), QStringLiteral("Find it")},
                             {QStringLiteral("READER.MANUAL.COFIND"), QStringLiteral("Search [%s]")},
                             {QStringLiteral("READER.MANUAL.CFIND.DEF"), QStringLiteral("Find in page")},
                             {QStringLiteral("READER.MANUAL.CFIND.DEF.HINT"), QStringLiteral("Find a word")},
                             {QStringLiteral("READER.MANUAL.COFIND.DEF"), QStringLiteral("Search all")}});
    TLxManualContentView* view = frame->GetContentView();
    web::Document* d = view->HTMLDocument()->GetDocument();
    // Adds a message link to the page already loaded. The address is relative to the page's
    // folder, so it leads to the ldr folder beside it, which marks it as a message and not as a
    // page.
    ASSERT_TRUE(d->body()->insertAdjacentHTML(QStringLiteral("beforeEnd"),
                                              QStringLiteral("<p><a id=\"msg\" href=\"../ldr/m1.dat\">message</a></p>")));
    // What is selected and which element lies under the mouse, given by its id or as null for
    // none, then the expected state of the menu.
    struct Row {
        QString Selected;
        const char* Link;
        bool PageLink;
        bool Copy;
        QString Find;
        QString CrossFind;
    };
    // The dots come on top of the sixteen characters: "Paragraph 1 of chapter" is cut after
    // "Paragraph 1 of c". In the last row a message link makes copying possible, and the find
    // items then use the selection texts although the selection is empty, giving "Find []".
    const QList<Row> rows = {
        {QString(), nullptr, false, false, QStringLiteral("Find in page"), QStringLiteral("Search all")},
        // Sixteen characters are shown whole, longer selections cut to them.
        {QStringLiteral("tells how the un"), nullptr, false, true, QStringLiteral("Find [tells how the un]"),
         QStringLiteral("Search [tells how the un]")},
        {QStringLiteral("Paragraph 1 of chapter"), nullptr, false, true, QStringLiteral("Find [Paragraph 1 of c...]"),
         QStringLiteral("Search [Paragraph 1 of c...]")},
        {QString(), "next", true, false, QStringLiteral("Find in page"), QStringLiteral("Search all")},
        // A message link can be copied without a selection.
        {QString(), "msg", false, true, QStringLiteral("Find []"), QStringLiteral("Search []")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Selected.toStdString() + " " + (row.Link ? row.Link : ""));
        ASSERT_TRUE(SelectText(frame, row.Selected));
        web::Element* link = row.Link ? d->getElementById(QLatin1String(row.Link)) : nullptr;
        bool cancel = false;
        frame->vewCONTENTShowPopupMenu(view, 5, 5, link, cancel);
        EXPECT_FALSE(cancel);
        EXPECT_EQ(frame->mnuCOPEN->Enabled, row.PageLink);
        EXPECT_EQ(frame->mnuCNEWTAB->Enabled, row.PageLink);
        EXPECT_EQ(frame->mnuCCOPY->Enabled, row.Copy);
        EXPECT_EQ(frame->mnuCFIND->Caption, row.Find);
        EXPECT_EQ(frame->mnuOFIND->Caption, row.CrossFind);
        // The hint follows the same choice as the caption: it depends on whether something can be
        // copied, not on whether text is selected.
        EXPECT_EQ(frame->mnuCFIND->Hint, row.Copy ? QStringLiteral("Find it") : QStringLiteral("Find a word"));
        EXPECT_EQ(frame->GetMenuSelectionText(), row.Selected);
        EXPECT_EQ(frame->GetMenuLink(), link);
        EXPECT_TRUE(frame->mnuCFIND->Visible && frame->mnuOFIND->Visible && frame->mnuCL2->Visible);
    }

    // What the menu shows as it opens.
    frame->mnuCONTENTPopup(frame->mnuCONTENT);
    EXPECT_FALSE(frame->mnuDROPIN->Visible);
    EXPECT_FALSE(frame->mnuWL1->Visible);
    // Depends on the machine that runs the test, so the expected value is taken from its printer
    // list.
    EXPECT_EQ(frame->mnuCPLOT->Enabled, !vcl::Printer()->Printers().isEmpty());
    EXPECT_TRUE(frame->mnuCZMUP->Enabled && frame->mnuCZMDW->Enabled && frame->mnuCL2->Enabled);
    EXPECT_TRUE(frame->mnuCFIND->Visible);
    EXPECT_FALSE(frame->mnuCCMTA->Enabled) << "no comment without a selection";
    EXPECT_FALSE(frame->mnuCMTDEL->Enabled) << "a page without memos";
    QString asked;
    // Whether memos exist is asked of the owner; without a handler the answer is no. The question
    // names the manual by the part of the page id before the first dash, in capitals, as FVT100ENG
    // for FVT100ENG-PG2.
    frame->OnQueryMemoManual = [&](TObject*, const QString& Manual, bool& Exists) {
        asked = Manual;
        Exists = true;
    };
    frame->mnuCONTENTPopup(frame->mnuCONTENT);
    EXPECT_TRUE(frame->mnuCMTDEL->Enabled);
    EXPECT_EQ(asked, frame->GetCurrentNaviId().section(u'-', 0, 0).toUpper());
    // The zoom items stop at the ends of the zoom, and without a zooming browser.
    frame->SetZoom(200, mwbdpNONE);
    frame->mnuCONTENTPopup(frame->mnuCONTENT);
    EXPECT_FALSE(frame->mnuCZMUP->Enabled);
    EXPECT_TRUE(frame->mnuCZMDW->Enabled);
    frame->SetZoom(50, mwbdpNONE);
    frame->mnuCONTENTPopup(frame->mnuCONTENT);
    EXPECT_TRUE(frame->mnuCZMUP->Enabled);
    EXPECT_FALSE(frame->mnuCZMDW->Enabled);
    // With this browser version both zoom items and their separator are disabled, whatever the
    // zoom is. The text is set back before the remaining checks.
    SetBrowserVersionText(QStringLiteral("6"));
    frame->mnuCONTENTPopup(frame->mnuCONTENT);
    EXPECT_FALSE(frame->mnuCZMUP->Enabled || frame->mnuCZMDW->Enabled || frame->mnuCL2->Enabled);
    SetBrowserVersionText(QStringLiteral("11"));
    // In a separate window the menu offers the way back; with the page carried into
    // another window the find item goes.
    ProbeMainForm other(nullptr);
    other.SetBounds(60, 60, 400, 300);
    auto* host = new vcl::TPanel(&other);
    host->SetParent(&other);
    host->SetAlign(vcl::alClient);
    // Two separate conditions: the separate form brings the item for the way back and its
    // separator, the foreign host panel takes the find item away.
    frame->SeparateForm = &other;
    frame->pnlPAGE->SetHostPanel(host);
    frame->mnuCONTENTPopup(frame->mnuCONTENT);
    EXPECT_TRUE(frame->mnuDROPIN->Visible && frame->mnuWL1->Visible);
    EXPECT_FALSE(frame->mnuCFIND->Visible);
    // The panel belongs to the local form, so the page has to leave it and the frame has to forget
    // the form before that form is destroyed at the end of the test.
    frame->pnlPAGE->SetHostPanel(nullptr);
    frame->SeparateForm = nullptr;

    // No menu while a page loads.
    const int before = pages;
    // Returns while the page is still loading, so the menu request that follows falls into that
    // time.
    frame->NavigateTo(TestPageUrl(1));
    bool cancel = false;
    frame->vewCONTENTShowPopupMenu(view, 5, 5, nullptr, cancel);
    EXPECT_TRUE(cancel);
    ASSERT_TRUE(WaitForPage(before));
    // The remembered link is an element of the page that has just been replaced. Keeping it would
    // leave a pointer into the old document.
    EXPECT_TRUE(frame->GetMenuSelectionText().isEmpty());
    EXPECT_EQ(frame->GetMenuLink(), nullptr);
}

TEST_F(ReadManualFrameTest, ThePagePopupsItemsRaiseTheirActions)
{
    ASSERT_TRUE(Show(TestPageUrl(0)));
    TLxManualContentView* view = frame->GetContentView();
    web::Document* d = view->HTMLDocument()->GetDocument();
    // Three kinds of link to add to the page's own: a message, a page with an anchor and a topic
    // without extension.
    ASSERT_TRUE(d->body()->insertAdjacentHTML(
        QStringLiteral("beforeEnd"),
        QStringLiteral("<p><a id=\"msg\" href=\"../ldr/m1.dat\">message</a> <a id=\"anchored\" href=\"c3.html#PG3_4\">"
                       "third</a> <a id=\"topic\" href=\"pg2\">topic</a></p>")));
    const QString page = frame->GetManual()->CurrentPage;
    // An empty id would make the later comparisons with it say nothing.
    ASSERT_FALSE(page.isEmpty());
    QStringList copies;
    frame->CopyMessage = [&](const QString& M, const QString& F, const QString& N) { copies << M + u'|' + F + u'|' + N; };
    const QString key = KesBuildManualKey(TestManual().Model, TestManual().Version);

    // Through the page view's own popup: the chosen item runs once the menu has closed.
    frame->mnuCONTENT->PopupHandler = [this](QMenu*) { return frame->mnuCBMARK; };
    view->ShowPopupMenu(20, 20);
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.at(0).Mode, mmamBOOKMARK);
    EXPECT_EQ(actions.at(0).NaviId, page);
    frame->mnuCONTENT->PopupHandler = nullptr;

    QString heading, pageTwo;
    // Gives the first id of the second chapter's file, which is what a link to the file without an
    // anchor must lead to.
    manager->GetNaviIdOfHtml(key, QStringLiteral("c2.html"), pageTwo, heading);
    ASSERT_TRUE(pageTwo.startsWith(QStringLiteral("FVT100ENG-PG2"))) << pageTwo.toStdString();
    QString location;
    // The action for deleting memos carries the address in this normalized form, followed by a tab
    // and the manual's title, so the expected value is built the same way.
    KesNormalizeUrlForCompare(d->location(), location);
    struct Row {
        vcl::TMenuItem* Item;
        QString Selected;
        const char* Link;
        int Mode; // -1 none
        QString NaviId;
        QString Param;
    };
    // The id of a new tab comes from the link: the anchor if it has one, else the first id of its
    // html page, else the topic name as written. The link's text goes along for the two html links
    // and stays empty for the topic. A comment without a selection and a new tab for a message
    // raise nothing.
    const QList<Row> rows = {
        {frame->mnuCPLOT, QString(), nullptr, mmamPRINT, page, QString()},
        {frame->mnuCCMTA, QString(), nullptr, -1, QString(), QString()},
        {frame->mnuOFIND, QStringLiteral("tells how the un"), nullptr, mmamCROSSFIND, page,
         QStringLiteral("tells how the un")},
        {frame->mnuOFIND, QString(), nullptr, mmamCROSSFIND, page, QString()},
        {frame->mnuCMTDEL, QString(), nullptr, mmamCMTBUNCHDEL, page, location + u'\t' + frame->GetManual()->Title},
        // A page link without an anchor: its page's first id, with the link's text.
        {frame->mnuCNEWTAB, QString(), "next", mmamNEWPAGEX, pageTwo, QStringLiteral("Chapter 2")},
        {frame->mnuCNEWTAB, QString(), "anchored", mmamNEWPAGEX, QStringLiteral("PG3_4"), QStringLiteral("third")},
        {frame->mnuCNEWTAB, QString(), "topic", mmamNEWPAGEX, QStringLiteral("pg2"), QString()},
        {frame->mnuCNEWTAB, QString(), "msg", -1, QString(), QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Item->GetName().toStdString() + " " + (row.Link ? row.Link : ""));
        actions.clear();
        // The order matters: the selection has to exist before the first handler notes it, the
        // second handler sets the items from those notes, and the click then acts on them.
        ASSERT_TRUE(SelectText(frame, row.Selected));
        bool cancel = false;
        frame->vewCONTENTShowPopupMenu(view, 5, 5, row.Link ? d->getElementById(QLatin1String(row.Link)) : nullptr,
                                       cancel);
        frame->mnuCONTENTPopup(frame->mnuCONTENT);
        frame->mnuCONTENTClick(row.Item);
        if (row.Mode < 0) {
            EXPECT_TRUE(actions.isEmpty());
            // The remaining checks read the first action, and these rows have none.
            continue;
        }
        ASSERT_EQ(actions.size(), 1);
        EXPECT_EQ(int(actions.at(0).Mode), row.Mode);
        EXPECT_EQ(actions.at(0).NaviId, row.NaviId);
        EXPECT_EQ(actions.at(0).Param, row.Param);
    }

    // COPY copies the selection, or runs the copy command of a message link.
    bool cancel = false;
    // Puts another text on the clipboard first, so the later match can come just from the copy
    // item.
    vcl::Clipboard()->SetAsText(QStringLiteral("before"));
    ASSERT_TRUE(SelectText(frame, QStringLiteral("tells how the un")));
    frame->vewCONTENTShowPopupMenu(view, 5, 5, nullptr, cancel);
    frame->mnuCONTENTClick(frame->mnuCCOPY);
    EXPECT_EQ(vcl::Clipboard()->GetAsText(), QStringLiteral("tells how the un"));
    // Without a selection the same item falls back to the link. The callback gets the manual key,
    // the folder with its slash and the file name as separate values.
    ASSERT_TRUE(SelectText(frame, QString()));
    frame->vewCONTENTShowPopupMenu(view, 5, 5, d->getElementById(QStringLiteral("msg")), cancel);
    frame->mnuCONTENTClick(frame->mnuCCOPY);
    EXPECT_EQ(copies, QStringList{key + QStringLiteral("|ldr/|m1.dat")});

    // The zoom items ask the window of the page: the main window, or the one the page
    // was carried into; DROPIN asks the separate window to take the tab back.
    frame->mnuCONTENTClick(frame->mnuCZMUP);
    frame->mnuCONTENTClick(frame->mnuCZMDW);
    ProbeMainForm other(nullptr);
    other.SetBounds(60, 60, 400, 300);
    auto* host = new vcl::TPanel(&other);
    host->SetParent(&other);
    host->SetAlign(vcl::alClient);
    // With the page in a panel of the other form the zoom command goes to that form. The take-back
    // item depends on the separate form instead and sends it a system command.
    frame->pnlPAGE->SetHostPanel(host);
    frame->mnuCONTENTClick(frame->mnuCZMUP);
    frame->pnlPAGE->SetHostPanel(nullptr);
    frame->SeparateForm = &other;
    frame->mnuCONTENTClick(frame->mnuDROPIN);
    frame->SeparateForm = nullptr;
    // Registering the same name again gives the same number within a Windows session, so the test
    // learns the number that the frame sends.
    const win::UINT command = win::RegisterWindowMessage(QStringLiteral("WM_LXREADER_COMMAND"));
    // The messages may still be on their way after the clicks, so both forms are waited for
    // together before the order is compared.
    ASSERT_TRUE(WaitUntil([&] { return form->Commands.size() == 2 && other.Commands.size() == 2; }, kWaitMs,
                          WaitPump::Messages));
    EXPECT_EQ(form->Commands, (QList<QPair<win::UINT, win::WPARAM>>{{command, 4}, {command, 5}}));
    EXPECT_EQ(other.Commands, (QList<QPair<win::UINT, win::WPARAM>>{{command, 4}, {vcl::WM_SYSCOMMAND, 1}}));

    // FIND takes the selection into the find bar and finds it.
    actions.clear();
    ASSERT_TRUE(SelectText(frame, QStringLiteral("tells how the un")));
    frame->vewCONTENTShowPopupMenu(view, 5, 5, nullptr, cancel);
    frame->mnuCONTENTClick(frame->mnuCFIND);
    EXPECT_TRUE(frame->boxFIND->GetVisible());
    EXPECT_EQ(frame->boxFIND->edtFIND->GetText(), QStringLiteral("tells how the un"));
    EXPECT_EQ(frame->boxFIND->edtFIND->GetHitCount(), 30);
    // More than one action may have been raised by now, so just the first is compared and the
    // count is left open.
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.at(0).Mode, mmamPAGEFIND);

    // OPEN follows the link as a click would.
    const int before = pages;
    frame->vewCONTENTShowPopupMenu(view, 5, 5, d->getElementById(QStringLiteral("next")), cancel);
    frame->mnuCONTENTClick(frame->mnuCOPEN);
    ASSERT_TRUE(WaitForPage(before));
    EXPECT_TRUE(frame->GetLoadedUrl().startsWith(TestPageUrl(1)));
}

TEST_F(ReadManualFrameTest, TheTreePopupOpensTheChosenTopicOrFoldsTheTree)
{
    TLxTopicsTreeView* tocs = frame->GetTopicsView();
    // No page is loaded in this test: the contents tree is already filled from the manual.
    ASSERT_GT(tocs->Items()->Count(), 1);
    // The manual's own entry, with its chapters below it to fold.
    vcl::TTreeNode* first = tocs->Items()->GetFirstNode();
    ASSERT_TRUE(first && first->GetHasChildren());
    vcl::TTreeNode* below = first->GetFirstChild();
    ASSERT_NE(below, nullptr);

    struct Click {
        TObject* Sender;
        TLxCustomTreeItem* Item;
        TObject* Frame;
        TLxTreeItemSourceAction Source;
        bool NewTab;
    };
    QList<Click> clicks;
    // Takes the place of the owner's handler and keeps the arguments, so the source of a click and
    // the wish for a new tab can be compared later.
    frame->OnItemClick = [&](TObject* Sender, TLxTreeViewTypeKind, TLxCustomTreeItem* Item, TObject* Frame,
                             TLxTreeItemSourceAction Source, bool NewTab) {
        clicks << Click{Sender, Item, Frame, Source, NewTab};
    };
    QStringList shown;
    auto choose = [&](vcl::TMenuItem* Item) {
        // Records what the menu shows at the moment it would open and then returns the item as the
        // user's choice, or null for none. The item is captured by value because the parameter is
        // gone when the handler runs.
        frame->mnuMANU->PopupHandler = [&, Item](QMenu* Menu) {
            shown.clear();
            // Separators are left out, and a text is cut at its tab, behind which a menu shows the
            // shortcut.
            for (QAction* a : Menu->actions())
                if (!a->isSeparator())
                    shown << a->text().section(u'\t', 0, 0);
            return Item;
        };
    };
    AddTexts(manager.get(), {{QStringLiteral("READER.TREE.MANSHOW"), QStringLiteral("Show")},
                             {QStringLiteral("READER.TREE.NEWTAB"), QStringLiteral("New tab")},
                             {QStringLiteral("READER.TREE.EXPAND"), QStringLiteral("Expand")},
                             {QStringLiteral("READER.TREE.COLLAPSE"), QStringLiteral("Collapse")}});
    // The entries reach the captions just through this call, so it must come before the menu texts
    // are compared.
    frame->UpdateLanguage(false, false);

    // On a topic: it is selected and opened, here or in a new tab.
    choose(frame->mnuMSHOW);
    frame->vewTOCSPopupMenu(tocs, below, 5, 5);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Show"), QStringLiteral("New tab"), QStringLiteral("Expand"),
                                  QStringLiteral("Collapse")}));
    EXPECT_EQ(tocs->GetSelected(), below);
    choose(frame->mnuMNEWTAB);
    frame->vewTOCSPopupMenu(tocs, below, 5, 5);
    // Both choices arrive as clicks that name the menu as their source; the first asks for this
    // tab and the second for a new one.
    ASSERT_EQ(clicks.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(clicks.at(i).Sender, tocs);
        EXPECT_EQ(clicks.at(i).Item->Text, Sample().Pages.at(0).Title);
        EXPECT_EQ(clicks.at(i).Frame, frame);
        EXPECT_EQ(clicks.at(i).Source, mtisaMENU);
        EXPECT_EQ(clicks.at(i).NewTab, i == 1);
    }
    // Beside the topics only the folding.
    choose(frame->mnuMCOLLAPSE);
    // A null node stands for a click beside the topics. The items for showing a topic are left
    // out, and folding acts on the whole tree.
    frame->vewTOCSPopupMenu(tocs, nullptr, 5, 5);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Expand"), QStringLiteral("Collapse")}));
    EXPECT_FALSE(first->GetExpanded());
    choose(frame->mnuMEXPAND);
    frame->vewTOCSPopupMenu(tocs, nullptr, 5, 5);
    EXPECT_TRUE(first->GetExpanded());
    // Still the two clicks from before: folding does not open a topic.
    EXPECT_EQ(clicks.size(), 2);

    // A keyword at the top of an index names no page of its own: no SHOW.
    TLxIndicesTreeView* index = frame->GetIndices()->GetView(0);
    TLxIndicesTreeCollection* keywords = index->GetCollection();
    keywords->BeginUpdate(false);
    // Builds a keyword without a parent and one entry below it. The nodes are read after the
    // update has ended.
    TLxIndicesTreeItem* group = KesFindOrAddIndexItem(keywords, nullptr, 0x409, 0, QStringLiteral("Group"));
    KesFindOrAddIndexItem(keywords, group, 0x409, 0, QStringLiteral("Entry"));
    keywords->EndUpdate();
    vcl::TTreeNode* top = index->Items()->GetFirstNode();
    ASSERT_NE(top, nullptr);
    choose(nullptr);
    frame->vewTOCSPopupMenu(index, top, 5, 5);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Expand"), QStringLiteral("Collapse")}));
    frame->vewTOCSPopupMenu(index, top->GetFirstChild(), 5, 5);
    // value gives an empty text when the list is empty, so a missing menu fails this check instead
    // of breaking the test.
    EXPECT_EQ(shown.value(0), QStringLiteral("Show"));
    // An index item opens a page only when no entries lie below it.
    clicks.clear();
    // The handler gets no item and goes by the selected node. The group has an entry below it and
    // opens nothing, the entry itself does, which leaves exactly one click.
    index->SetSelected(top);
    frame->vewMANUItemClick(index, mttkTYPES, nullptr, nullptr, mtisaCLICK, false);
    index->SetSelected(top->GetFirstChild());
    frame->vewMANUItemClick(index, mttkTYPES, nullptr, nullptr, mtisaCLICK, false);
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks.at(0).Sender, index);
}

TEST_F(ReadManualFrameTest, IndexEntriesWithSeveralTargetsNameTheirManualsAndOpenTheChosenOne)
{
    const QString model = TestManual().Model;
    auto links = std::make_unique<TLxIndicesNaviCollection>();
    // The first target belongs to the sample manual, the second to a model that is not in the
    // manual list, so both forms of the menu line appear.
    links->AddItem(1, 0x409, QStringLiteral("Starting"), QStringLiteral("start"), model + QStringLiteral("-PG2"),
                   QString(), QStringLiteral("Starting the unit"));
    links->AddItem(1, 0x409, QStringLiteral("Elsewhere"), QString(), QStringLiteral("NOSUCH-01"), QString(), QString());
    // The list of manuals must be loaded before the menu lines are built, since a line takes the
    // manual's caption from it.
    manager->ReloadManualList();
    vcl::TStringList list;
    frame->vewINDECSPopupNaviLinks(frame->GetIndices()->GetView(0), links.get(), &list);
    ASSERT_EQ(list.Count(), 2);
    const TLxReadManualItem* manual = manager->GetAllManuals()->FindByModel(model);
    ASSERT_NE(manual, nullptr);
    // A line is the link's caption, two blanks, a dash and the manual's caption. For an unknown
    // manual the link's caption stands alone.
    EXPECT_EQ(list.Strings(0), QStringLiteral("Starting  -") + manual->Caption);
    EXPECT_EQ(list.Strings(1), QStringLiteral("Elsewhere"));
    // The line points to the link item itself, so the links have to live as long as the list is
    // used.
    EXPECT_EQ(list.Objects(0), links->GetItem(0));

    // In a new tab: asked of the main window in the manual's language.
    int requests = 0;
    // The checks stand inside the handler because the arguments exist just during the call. The
    // counter shows that it ran, since a handler that is not called would fail nothing.
    frame->OnRequestNewTab = [&](TObject* Sender, const QString& Caption, const QString& PageId, const QString& Head,
                                 const QString& Begin, const QString&, const QString& Finds, const QString& Comment,
                                 TLxCategoryTypeInfo*, QStringList* Words, int Icon, bool, bool, bool, bool NewPage,
                                 bool, bool, std::uint32_t Lang) {
        ++requests;
        EXPECT_EQ(Sender, frame);
        EXPECT_EQ(Caption, QStringLiteral("Starting"));
        EXPECT_EQ(PageId, model);
        EXPECT_TRUE(Head.isEmpty() && Comment.isEmpty() && !Words);
        EXPECT_EQ(Begin, model);
        EXPECT_EQ(Finds, QStringLiteral("start"));
        EXPECT_EQ(Icon, 1);
        EXPECT_TRUE(NewPage);
        EXPECT_EQ(Lang, std::uint32_t(frame->GetManual()->LanguageId));
    };
    frame->vewINDECSPopupClick(frame->GetIndices()->GetView(0), QStringLiteral("Starting"),
                               QStringLiteral("Starting the unit"), model, QStringLiteral("start"), true);
    EXPECT_EQ(requests, 1);
    // The words belong to the new tab, so this frame must not wait to mark them in a page of its
    // own.
    EXPECT_FALSE(frame->GetMarkupPending());
    // Here: the page opens through the blank page, its words marked as it loads.
    const int before = pages;
    viewCompletes.clear();
    frame->vewINDECSPopupClick(frame->GetIndices()->GetView(0), QStringLiteral("Starting"),
                               QStringLiteral("Starting the unit"), model, QStringLiteral("start"), false);
    // Checked directly after the call, while the page is still on its way. The words are caption,
    // find word and text, in that order, and the pending mark goes once the page has loaded.
    EXPECT_TRUE(frame->GetMarkupPending());
    EXPECT_EQ(frame->GetMarkupWords(), (QStringList{QStringLiteral("Starting"), QStringLiteral("start"),
                                                    QStringLiteral("Starting the unit")}));
    ASSERT_TRUE(WaitForPage(before));
    EXPECT_EQ(viewCompletes.value(0), QStringLiteral("about:blank"));
    EXPECT_TRUE(frame->GetLoadedUrl().startsWith(TestPageUrl(0))) << frame->GetLoadedUrl().toStdString();
    EXPECT_FALSE(frame->GetMarkupPending());
    // Opening the page here must not ask for a tab as well, so the count is still the one from
    // before.
    EXPECT_EQ(requests, 1);
}

TEST_F(ReadManualFrameTest, ALanguageUpdateTakesTheTextsAndFontOfTheLanguage)
{
    ASSERT_TRUE(Show(TestPageUrl(0)));
    const QList<QPair<vcl::TMenuItem*, QString>> items = {
        {frame->mnuMSHOW, QStringLiteral("READER.TREE.MANSHOW")},    {frame->mnuMCOLLAPSE, QStringLiteral("READER.TREE.COLLAPSE")},
        {frame->mnuDROPIN, QStringLiteral("READER.WINDOW.DROPIN")}, {frame->mnuCOPEN, QStringLiteral("READER.MANUAL.COPEN")},
        {frame->mnuCCOPY, QStringLiteral("READER.MANUAL.CCOPY")},   {frame->mnuCZMDW, QStringLiteral("READER.MANUAL.CZMDW")},
        {frame->mnuCMTDEL, QStringLiteral("READER.MANUAL.CMTDEL")},
    };
    // Two rounds with different texts show that a later language replaces the earlier one. The
    // store is cleared each time so that no old entry can answer.
    for (const QString& language : {QStringLiteral("first"), QStringLiteral("second")}) {
        SCOPED_TRACE(language.toStdString());
        manager->GetTexts().Clear();
        for (const auto& item : items)
            AddTexts(manager.get(), {{item.second, item.second + u' ' + language},
                                     {item.second + QStringLiteral(".HINT"), language + QStringLiteral(" hint")}});
        AddTexts(manager.get(), {{QStringLiteral("READER.TREE.INDEX.HINT.2"), QStringLiteral("Index ") + language},
                                 {QStringLiteral("READER.TREE.TOCS.HINT"), QStringLiteral("Contents ") + language},
                                 {QStringLiteral("READER.MANUAL.CMTFRM.EDIT"), QStringLiteral("Edit ") + language}});
        // Hidden by hand, so that finding the item visible again shows that the update resets it.
        frame->mnuCMTDEL->Visible = false;
        frame->UpdateLanguage(true, false);
        for (const auto& item : items) {
            EXPECT_EQ(item.first->Caption, item.second + u' ' + language);
            EXPECT_EQ(item.first->Hint, language + QStringLiteral(" hint"));
        }
        // The index views have hints of their own, numbered like the views: view 2 takes the entry
        // that ends in 2.
        EXPECT_EQ(frame->GetIndices()->GetView(2)->Hint, QStringLiteral("Index ") + language);
        EXPECT_EQ(frame->GetTopicsView()->Hint, QStringLiteral("Contents ") + language);
        EXPECT_EQ(frame->GetContentView()->GetMemoViewer()->EditCaption, QStringLiteral("Edit ") + language);
        EXPECT_TRUE(frame->mnuCMTDEL->Visible && frame->mnuCCMTA->Visible && frame->mnuCL4->Visible);
    }
    // The shortcuts stay; the trees are written in the trees' light grey.
    EXPECT_EQ(frame->mnuCCOPY->ShortCut, vcl::ShortCut('C', vcl::ssCtrl));
    EXPECT_EQ(frame->mnuMCOLLAPSE->ShortCut, vcl::ShortCut(vcl::VK_DIVIDE, vcl::ssCtrl));
    // The three colour parts are equal, so the byte order of the colour value makes no difference
    // here.
    EXPECT_EQ(frame->GetTopicsView()->Font()->GetColor(), vcl::TColor(0xC6C6C6));
    EXPECT_EQ(frame->GetIndices()->GetView(3)->Font()->GetColor(), vcl::TColor(0xC6C6C6));
    // Fuzzy search is offered only with words of the user's own list.
    frame->SetFuzzyMode(true);
    EXPECT_FALSE(frame->boxFIND->GetAimaiEnabled());
    EXPECT_FALSE(frame->GetAimaiMode());
}

TEST_F(ReadManualFrameTest, ThePageViewFollowsTheFrameAndAnOpenMenuClosesWhenThePageChanges)
{
    ASSERT_TRUE(Show(TestPageUrl(0)));
    TLxManualContentView* view = frame->GetContentView();
    // The page view has to be hidden and shown together with the frame, so both directions are
    // checked.
    frame->SetVisible(false);
    EXPECT_FALSE(view->GetVisible());
    frame->SetVisible(true);
    EXPECT_TRUE(view->GetVisible());
    // A font change lays the find bar out again: it shows as the frame wants it.
    frame->boxFIND->SetVisible(true);
    frame->Font()->SetSize(frame->Font()->GetSize() + 1);
    EXPECT_FALSE(frame->boxFIND->GetVisible());

    // The page menu is open when the frame is asked for another page: the menu goes and
    // nothing of it runs.
    QWidget* opened = nullptr;
    // ShowPopupMenu does not return while the menu is open, so the page request is prepared
    // beforehand and fires from within the menu's own event loop. The popup is noted first, to
    // prove that a menu was really open.
    QTimer::singleShot(50, [&] {
        opened = QApplication::activePopupWidget();
        frame->NavigateTo(TestPageUrl(1));
    });
    // Closes a menu that stayed open, so a failure ends the test instead of hanging it. It
    // captures nothing because it may fire after this test's variables are gone.
    QTimer::singleShot(5000, [] {
        while (QWidget* w = QApplication::activePopupWidget())
            w->close();
    });
    // Noted before the menu opens, since the request for the other page is made while the menu
    // call is still running.
    const int before = pages;
    actions.clear();
    view->ShowPopupMenu(20, 20);
    // The pointer is just compared with null: the menu may be gone by now and must not be used
    // through it.
    EXPECT_NE(opened, nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(actions.isEmpty());
    ASSERT_TRUE(WaitForPage(before));
    EXPECT_TRUE(frame->GetLoadedUrl().startsWith(TestPageUrl(1)));
}
} // namespace
