#include "ServedFrameFixture.h"

#include "LxTopicsTreeCollection.h"

#include "VclMessages.h"

#include "WinMessageBox.h"

#include <gtest/gtest.h>

namespace {

const folpack::Package& Sample() { return FrameTestManual(); }

class ReadManualFrameTest : public ServedFrameFixture {};

TEST_F(ReadManualFrameTest, TheFirstPageComesThroughABlankPageWithTheReadingZoomAndFollowsTheTree)
{
    manager->ReadingZoom = 120;
    QString url;
    manager->GetPageUrl(frame->GetManual()->CurrentPage, url);
    ASSERT_TRUE(url.startsWith(TestPageUrl(0))) << url.toStdString();

    ASSERT_TRUE(ShowPageInFrame(frame, 0, frame->GetManual()->CurrentPage, url, true, 0));
    ASSERT_TRUE(WaitUntil([&] { return !viewCompletes.isEmpty(); }, kWaitMs, WaitPump::Messages));
    // On the blank page: the zoom is applied, the page is still loading and the tab held.
    EXPECT_EQ(frame->GetZoom(), 120);
    EXPECT_FALSE(frame->GetPageComplete());
    EXPECT_FALSE(item->GetCanClose());
    EXPECT_EQ(pages, 0);
    ASSERT_TRUE(WaitForPage(0));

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
    EXPECT_EQ(frame->GetBreadcrumbLines(), current->Text + u'\t' + QString::number(current->TocId) + u'\\' +
                                               current->NaviId);
    EXPECT_EQ(frame->GetManual()->CurrentPage, current->NaviId);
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
    frame->OnUpdateToolbar = [&](vcl::TObject*) {
        if (inside)
            return;
        inside = true;
        item->SetCanClose(false);
        shown = ShowPageInFrame(frame, 0, QString(), TestPageUrl(1), true, 0);
    };
    frame->SyncTree(0, QStringLiteral("PG2"), QString());
    frame->OnUpdateToolbar = nullptr;
    EXPECT_TRUE(inside);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(item->GetCanClose());

    // A frame without read manager.
    TLxReadManualFrame bare(form.get());
    bare.SetParent(form.get());
    EXPECT_FALSE(ShowPageInFrame(&bare, 0, QString(), TestPageUrl(1), true, 0));
}

TEST_F(ReadManualFrameTest, LinksOfThePageAreDecidedByTheirKindAndOnlyTheLocalServersAreFollowed)
{
    ASSERT_TRUE(Show(TestPageUrl(0)));
    QStringList copies;
    frame->CopyLabel = [&](const QString& M, const QString& F, const QString& N) { copies << QStringLiteral("lbl ") + M + F + N; };
    frame->CopyMessage = [&](const QString& M, const QString& F, const QString& N) { copies << QStringLiteral("ldr ") + M + F + N; };
    QList<win::UINT> boxes;
    auto previous = win::SetMessageBoxHandler([&](win::HWND, const QString&, const QString& caption, win::UINT flags) {
        EXPECT_EQ(caption, QStringLiteral("Folvane Viewer"));
        boxes << flags;
        return win::IDOK;
    });
    const QString key = KesBuildManualKey(Sample().Model, Sample().Version);
    const QString local = base + key;
    const QString page = frame->GetManual()->CurrentPage;
    struct Row {
        QString Url;
        bool Cancel;
        int Mode; // the main action raised, -1 none
        QString NaviId;
        QString Param;
        QString Copy;
        bool Box;
    };
    const QString https = QString(base).replace(QStringLiteral("http://"), QStringLiteral("https://"));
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
        bool cancel = false;
        frame->vewCONTENTBeforeNavigate2(frame->GetContentView(), row.Url, cancel);
        EXPECT_EQ(cancel, row.Cancel);
        if (row.Mode < 0) {
            EXPECT_TRUE(actions.isEmpty());
        } else {
            ASSERT_EQ(actions.size(), 1);
            EXPECT_EQ(int(actions.at(0).Mode), row.Mode);
            EXPECT_EQ(actions.at(0).NaviId, row.NaviId);
            EXPECT_EQ(actions.at(0).Param, row.Param);
        }
        EXPECT_EQ(copies, row.Copy.isEmpty() ? QStringList() : QStringList{row.Copy});
        ASSERT_EQ(boxes.size(), row.Box ? 1 : 0);
        if (row.Box) {
            EXPECT_EQ(boxes.at(0) & win::MB_ICONMASK, win::MB_ICONWARNING);
        }
    }
    win::SetMessageBoxHandler(previous);

    // A new window is never opened; once the frame goes, late events change nothing.
    bool cancel = false;
    frame->vewCONTENTNewWindow2(frame->GetContentView(), cancel);
    EXPECT_TRUE(cancel);
    actions.clear();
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
    EXPECT_EQ(history->GetCount(), 2);
    EXPECT_FALSE(history->CanGoForward());
}

TEST_F(ReadManualFrameTest, PagesTurnAtTheirEdgesByWheelAndFreshKeyPresses)
{
    ASSERT_TRUE(Show(TestPageUrl(0)));
    TLxManualContentView* view = frame->GetContentView();
    ASSERT_TRUE(view->ScrollTo(0, 0));
    ASSERT_TRUE(view->IsScrolledToTop());
    ASSERT_FALSE(view->IsScrolledToBottom());
    QString id;
    auto poll = [&](int times) {
        for (int i = 0; i < times; ++i)
            frame->PollStatus(id);
    };
    auto wheel = [&](int delta) {
        bool handled = false;
        frame->vewCONTENTMouseWheel(view, 0, delta, vcl::TPoint{10, 10}, handled);
        return handled;
    };
    poll(7);
    EXPECT_EQ(frame->GetTopEdgeCount(), 5);
    EXPECT_EQ(frame->GetBottomEdgeCount(), 0);
    // Downwards at the top: nothing counts.
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(wheel(-120));
    EXPECT_EQ(frame->GetWheelNotches(), 0);

    ASSERT_TRUE(view->ScrollToBottom());
    poll(4);
    EXPECT_FALSE(wheel(-120)) << "four polls at the bottom are not enough";
    EXPECT_EQ(frame->GetWheelNotches(), 0);
    poll(1);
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
    EXPECT_EQ(top, QStringLiteral("PG2"));
    EXPECT_EQ(frame->GetCurrentNaviId(), QStringLiteral("PG2"));

    // Upwards at the top of the next page: the previous page opens at its end.
    ASSERT_TRUE(view->ScrollTo(0, 0));
    poll(5);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(wheel(120));
    count = pages;
    EXPECT_TRUE(wheel(120));
    ASSERT_TRUE(WaitForPage(count));
    EXPECT_TRUE(frame->GetLoadedUrl().startsWith(TestPageUrl(0)));
    EXPECT_TRUE(frame->GetLoadedUrl().endsWith(QStringLiteral("#foleop"))) << frame->GetLoadedUrl().toStdString();
    EXPECT_TRUE(view->IsScrolledToBottom());

    // Keys: Down held while the page reaches its bottom never turns it; a fresh press does.
    ASSERT_TRUE(view->ScrollTo(0, 0));
    poll(1);
    vcl::WORD key = vcl::VK_DOWN;
    frame->vewCONTENTKeyDown(view, key, 0);
    EXPECT_EQ(key, vcl::VK_DOWN);
    ASSERT_TRUE(view->ScrollToBottom());
    poll(5);
    count = pages;
    for (int i = 0; i < 3; ++i) {
        key = vcl::VK_DOWN;
        frame->vewCONTENTKeyDown(view, key, 0);
        EXPECT_EQ(key, vcl::VK_DOWN);
    }
    Pump(100);
    EXPECT_EQ(pages, count);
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
    for (const Case& c : {Case{100, false, 107, 110}, Case{100, false, 93, 90}, Case{124, false, 133, 130},
                          Case{200, false, 230, 200}, Case{50, false, 40, 50}, Case{130, true, 100, 100}}) {
        int scale = c.Asked;
        frame->vewCONTENTChangeZoom(frame->GetContentView(), c.Scale, c.Reset, scale);
        EXPECT_EQ(scale, c.Snapped) << c.Scale << " to " << c.Asked;
    }
    frame->StepZoom(0, 1);
    EXPECT_EQ(frame->GetZoom(), 110);
    EXPECT_EQ(manager->ReadingZoom, 110);
    frame->SetZoom(57, mwbdpNONE);
    frame->StepZoom(0, -1);
    EXPECT_EQ(frame->GetZoom(), 50);
    EXPECT_EQ(manager->ReadingZoom, 50);
}

} // namespace
