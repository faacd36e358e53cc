/*
 * Checks the browser control from the host's side: navigation events, retried error pages, refused
 * links, the wait for a finished document, selection text, the click sound, version rules, dropped
 * files and focus. Pages come from the fixture's loader, which also records requests, so a test
 * can show that something was not fetched. Navigation is asynchronous: a test starts it, pumps
 * messages until a counter filled by an event reaches its value, and then checks the state. To
 * show that nothing more happens, a test pumps a little longer and compares the counts again.
 */
#include "BrowserFixture.h"

#include "VclMessages.h"
#include "WinMessages.h"

#include "VclExtCtrls.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <QDragEnterEvent>
#include <QDropEvent>

namespace {

// Adds nothing to the fixture and just gives these tests a suite name of their own.
class WebBrowCtlTest : public BrowserFixture {};

// Counts the wait messages it is sent.
class CountingBrowser : public TOstWebBrowser {
public:
    using TOstWebBrowser::TOstWebBrowser;
    int waits = 0;

protected:
    void WndProc(vcl::TMessage& m) override
    {
        if (m.Msg == WM_WEBBROWSER_WAITCOMPLATE())
            ++waits;
        TOstWebBrowser::WndProc(m);
    }
};

class WaitCountTest : public BrowserFixture {
protected:
    TOstWebBrowser* MakeBrowser() override
    {
        counting = new CountingBrowser(form.get());
        Place(counting);
        return counting;
    }
    // The same control that MakeBrowser returns, kept under its own type so that the tests can
    // read and reset waits.
    CountingBrowser* counting = nullptr;
};

// A window whose owner sees its messages first.
class HookedPanel : public vcl::TPanel {
public:
    using vcl::TPanel::TPanel;
    // Returning true takes the message, and the panel's own handling is then skipped. With no hook
    // set, the panel handles its messages as usual.
    std::function<bool(vcl::TMessage&)> hook;

protected:
    void WndProc(vcl::TMessage& m) override
    {
        if (!hook || !hook(m))
            vcl::TPanel::WndProc(m);
    }
};

} // namespace

TEST_F(WebBrowCtlTest, NavigationFiresTheEngineEventsInOrderFromAboutBlankOn)
{
    QStringList events;
    browser->OnBeforeNavigate2 = [&](win::TObject*, web::WebBrowser*, const QString& url, int, const QString&,
                                     const QByteArray&, const QString&, bool& cancel) {
        events << u"BeforeNavigate2 " % url % (cancel ? u" cancelled" : u"");
    };
    browser->OnNavigateComplete2 = [&](win::TObject*, web::WebBrowser*, const QString& url) {
        events << u"NavigateComplete2 " + url;
    };
    browser->OnDocumentComplete = [&](win::TObject*, web::WebBrowser*, const QString& url) {
        events << u"DocumentComplete " + url;
        // This handler takes the place of any set earlier, so it has to keep up the counter that
        // the waits look at.
        ++completes;
    };
    browser->OnDownloadBegin = [&](win::TObject*) { events << QStringLiteral("DownloadBegin"); };
    browser->OnDownloadComplete = [&](win::TObject*) { events << QStringLiteral("DownloadComplete"); };
    browser->OnCommandStateChange = [&](win::TObject*, int command, bool enable) {
        // Other command state changes are left out, as they would make the exact event list below
        // fail.
        if (command == web::CSC_UPDATECOMMANDS)
            events << QStringLiteral("CommandStateChange");
    };
    int lastProgress = -1;
    browser->OnProgressChange = [&](win::TObject*, int progress, int) { lastProgress = progress; };
    QStringList waited;
    browser->OnWaitDocumentComplete = [&](win::TObject*, const QString& url, bool&) { waited << url; };

    EXPECT_EQ(browser->ReadyState(), web::READYSTATE_UNINITIALIZED);
    ASSERT_TRUE(browser->Navigate(QStringLiteral("about:blank")));
    EXPECT_EQ(browser->NavigateResult(), 1);
    // Checked before any messages are pumped: the control must count as busy as soon as Navigate
    // returns, with the document not yet ready.
    EXPECT_TRUE(browser->Busy());
    EXPECT_EQ(browser->ReadyState(), web::READYSTATE_LOADING);
    EXPECT_FALSE(browser->HTMLDocument()->Ready());
    ASSERT_TRUE(WaitUntil([&] { return completes == 1; }, 10000, WaitPump::Messages));
    EXPECT_FALSE(browser->Busy());
    EXPECT_EQ(browser->ReadyState(), web::READYSTATE_COMPLETE);
    EXPECT_TRUE(browser->HTMLDocument()->Ready());

    loader->Add(kBase + u"one.html", "<html><head><title>One</title></head><body>one</body></html>");
    ASSERT_TRUE(Load(kBase + u"one.html"));
    // The wait event is waited for separately, because a finished load does not show that it has
    // fired. Two entries are due, one for about:blank and one for the page.
    ASSERT_TRUE(WaitUntil([&] { return waited.size() == 2; }, 10000, WaitPump::Messages));
    const QString one = kBase + u"one.html";
    // Each navigation contributes the same six events in the same order, twelve in total, so the
    // blank page is not treated as a special case.
    EXPECT_EQ(events, (QStringList{u"BeforeNavigate2 about:blank"_qs, u"DownloadBegin"_qs,
                                   u"NavigateComplete2 about:blank"_qs, u"DownloadComplete"_qs,
                                   u"CommandStateChange"_qs, u"DocumentComplete about:blank"_qs,
                                   u"BeforeNavigate2 "_qs + one, u"DownloadBegin"_qs, u"NavigateComplete2 "_qs + one,
                                   u"DownloadComplete"_qs, u"CommandStateChange"_qs, u"DocumentComplete "_qs + one}));
    EXPECT_EQ(lastProgress, 10000);
    EXPECT_EQ(waited, (QStringList{u"about:blank"_qs, one}));
    EXPECT_EQ(browser->CurrentURL(), one);
    EXPECT_EQ(browser->CompletedURL(), one);
    EXPECT_EQ(browser->NavigateRec().URL, one);
}

TEST_F(WebBrowCtlTest, NavigateReportsWhyItDidNotStart)
{
    // The host cancels before anything started: the engine stays uninitialised.
    browser->OnBeforeNavigate2 = [](win::TObject*, web::WebBrowser*, const QString&, int, const QString&,
                                    const QByteArray&, const QString&, bool& cancel) { cancel = true; };
    EXPECT_FALSE(browser->Navigate(kBase + u"x.html"));
    // The result tells the cases apart: 1 for a started navigation, 5 when the host cancels, and 4
    // below when the document accessor is detached.
    EXPECT_EQ(browser->NavigateResult(), 5);
    EXPECT_EQ(browser->NavigateReadyState(), 0);

    // Without a usable document accessor nothing is navigated.
    browser->OnBeforeNavigate2 = nullptr;
    browser->HTMLDocument()->Detach();
    EXPECT_FALSE(browser->Navigate(kBase + u"x.html"));
    EXPECT_EQ(browser->NavigateResult(), 4);
    // Covers both attempts: neither of them got as far as the loader.
    EXPECT_TRUE(loader->Requests().isEmpty());
}

TEST_F(WebBrowCtlTest, AnErrorPageIsRetriedOnceWithTheHostsConsent)
{
    // The host's answer is allowStart when it is asked with start set, and allowRetry when it is
    // asked again without it. The two numbers are how often it must be asked and how often the
    // page must be requested.
    struct Case {
        const char* name;
        bool allowStart, allowRetry;
        int protections, requests;
    };
    // With consent twice there are two questions and a second request. A refusal at the first
    // question ends it after one question and one request. A refusal at the second leaves two
    // questions but still one request.
    const Case cases[] = {
        {"retried once", true, true, 2, 2},
        {"refused at the retry message", false, true, 1, 1},
        {"refused before navigating again", true, false, 2, 1},
    };
    const QString url = kBase + u"missing.html";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new control for each row, so that the retry count and state of the row before do not
        // carry over.
        auto* b = new TOstWebBrowser(form.get());
        Place(b);
        std::vector<std::pair<bool, QString>> asked;
        b->OnProtection = [&](win::TObject*, const QString& defaultUrl, const QString& protectUrl, bool start,
                              bool& retry) {
            EXPECT_EQ(defaultUrl, url);
            asked.emplace_back(start, protectUrl);
            retry = start ? c.allowStart : c.allowRetry;
        };
        int errors = 0;
        b->OnNavigateError = [&](win::TObject*, web::WebBrowser*, const QString&, const QString&, int, bool&) {
            ++errors;
        };
        // The loader's list grows across the rows, so just the difference counts: the first row
        // adds two requests, and the second starts from a number two higher.
        const int before = int(loader->Requests().count(url));
        ASSERT_TRUE(b->Navigate(url));
        // One navigation error is expected per request, so the errors are compared with the number
        // of requests. The control must also have gone idle.
        ASSERT_TRUE(WaitUntil([&] { return int(asked.size()) == c.protections && errors == c.requests && !b->Busy(); },
                              10000, WaitPump::Messages));
        Pump(60); // several retry periods: nothing further happens
        EXPECT_EQ(int(asked.size()), c.protections);
        EXPECT_EQ(int(loader->Requests().count(url)) - before, c.requests);
        ASSERT_GE(asked.size(), 1u);
        EXPECT_TRUE(asked[0].first);
        EXPECT_TRUE(asked[0].second.startsWith(u"res://ieframe.dll/"_qs));
        // The address of the error page carries the requested one after a '#', which lets the host
        // see which page failed.
        EXPECT_TRUE(asked[0].second.endsWith(u'#' + url));
        if (asked.size() > 1) {
            EXPECT_FALSE(asked[1].first);
        }
        // The count is 2 after a real second request and 1 otherwise, even in the last row, where
        // the host was asked twice.
        EXPECT_EQ(b->RetryCount(), c.requests == 2 ? 2 : 1);
        // An error page does not count as a document: the accessor stays unready and no current
        // address is reported.
        EXPECT_FALSE(b->HTMLDocument()->Ready());
        EXPECT_TRUE(b->CurrentURL().isEmpty());
        // The handlers refer to locals of this loop body, so the control is deleted before those
        // go out of scope.
        delete b;
    }
}

TEST_F(WebBrowCtlTest, OnlyTheLocalServersLinksAreFollowed)
{
    // The foreign pages do exist in the loader, so a missing request means that the link was
    // refused and not that the page could not be found.
    loader->Add(QStringLiteral("http://127.0.0.1:9999/other.html"), "<body>other port</body>");
    loader->Add(QStringLiteral("http://localhost:8123/host.html"), "<body>other host</body>");
    loader->Add(kBase + u"next.html", "<body>next</body>");
    ASSERT_TRUE(LoadPage(QStringLiteral("links.html"),
                         "<body style='margin:0'>"
                         "<p style='margin:0'><a id='port' href='http://127.0.0.1:9999/other.html'>port</a></p>"
                         "<p style='margin:0'><a id='host' href='http://localhost:8123/host.html'>host</a></p>"
                         "<p style='margin:0'><a id='file' href='file:///etc/passwd'>file</a></p>"
                         "<p style='margin:0'><a id='local' href='next.html'>local</a></p></body>"));
    QStringList cancelled;
    browser->OnBeforeNavigate2 = [&](win::TObject*, web::WebBrowser*, const QString& url, int, const QString&,
                                     const QByteArray&, const QString&, bool& cancel) {
        // The handler just reads the flag. It is already true on entry for a link the control
        // refuses, so the refusal does not depend on the host.
        if (cancel)
            cancelled << url;
    };
    auto click = [&](const QString& id) {
        web::Element* a = browser->HTMLDocument()->FindElementById(id);
        EXPECT_NE(a, nullptr);
        if (!a)
            return;
        // The link's centre is in document coordinates, while the engine takes its input in window
        // coordinates.
        const QPoint at = browser->Browser().DocumentToWindow(a->boundingRect().center());
        web::InputEvent down;
        down.kind = web::InputEvent::MouseDown;
        down.pos = at;
        down.button = 1;
        down.buttons = 1;
        browser->Browser().Input(down);
        // Copied from the press so that both halves hit the same point and make a click. The
        // button stays 1, but no button is held any more.
        web::InputEvent up = down;
        up.kind = web::InputEvent::MouseUp;
        up.buttons = 0;
        browser->Browser().Input(up);
    };
    for (const char* id : {"port", "host", "file"})
        click(QString::fromLatin1(id));
    // Leaves time for a wrongly started navigation to show up before the requests and the current
    // address are checked.
    Pump(20);
    EXPECT_EQ(cancelled, (QStringList{u"http://127.0.0.1:9999/other.html"_qs, u"http://localhost:8123/host.html"_qs,
                                      u"file:///etc/passwd"_qs}));
    EXPECT_FALSE(loader->Requests().contains(u"http://127.0.0.1:9999/other.html"_qs));
    // Refused links leave the loaded page in place and its document usable.
    EXPECT_EQ(browser->CurrentURL(), kBase + u"links.html");
    EXPECT_TRUE(browser->HTMLDocument()->Ready());

    // Read before the click, so that a completion during the click itself is not missed by the
    // wait.
    const int before = completes;
    click(QStringLiteral("local"));
    ASSERT_TRUE(WaitUntil([&] { return completes > before; }, 10000, WaitPump::Messages));
    EXPECT_EQ(browser->CurrentURL(), kBase + u"next.html");
}

TEST_F(WaitCountTest, TheWaitForTheDocumentEndsOnItsDocumentOnTimeOutAndOnStop)
{
    loader->Add(kBase + u"a.html", "<body>a</body>");
    int waited = 0;
    browser->OnWaitDocumentComplete = [&](win::TObject*, const QString&, bool& focus) {
        ++waited;
        // Declines the focus, which has a test of its own below.
        focus = false;
    };
    ASSERT_TRUE(Load(kBase + u"a.html"));
    ASSERT_TRUE(WaitUntil([&] { return waited == 1; }, 10000, WaitPump::Messages));
    // With the document available at once, a single wait message is enough.
    EXPECT_EQ(counting->waits, 1);

    // A document that never becomes available: 100 posts, then the wait gives up. (Hidden,
    // so that no paint fetches the document again meanwhile.)
    form->Hide();
    // Set to zero again before each part, so that the numbers below belong to one navigation.
    counting->waits = 0;
    browser->OnDocumentComplete = [&](win::TObject*, web::WebBrowser*, const QString&) {
        ++completes;
        // Dropping the document inside the completion event means that the wait messages that
        // follow find none.
        browser->HTMLDocument()->ReleaseDocument();
    };
    ASSERT_TRUE(Load(kBase + u"a.html") || browser->HTMLDocument()->Ready());
    ASSERT_TRUE(WaitUntil([&] { return counting->waits >= 100; }, 10000, WaitPump::Messages));
    // The wait above stops at 100 or more. Pumping on and then comparing exactly shows that there
    // is no message 101.
    Pump(30);
    EXPECT_EQ(counting->waits, 100);
    // Still the one from the first load: a wait that gives up does not fire the event.
    EXPECT_EQ(waited, 1);
    form->Show();

    // Stopped right at completion: the pending wait ends unfired.
    counting->waits = 0;
    browser->OnDocumentComplete = [&](win::TObject*, web::WebBrowser*, const QString&) {
        ++completes;
        // Stopping inside the completion event leaves one wait message to arrive. It is counted,
        // but it must not call the host.
        browser->Stop();
    };
    const int before = completes;
    ASSERT_TRUE(browser->Navigate(kBase + u"a.html"));
    ASSERT_TRUE(WaitUntil([&] { return completes > before && counting->waits == 1; }, 10000, WaitPump::Messages));
    Pump(30);
    EXPECT_EQ(waited, 1);
    EXPECT_EQ(counting->waits, 1);
}

TEST_F(WebBrowCtlTest, AWaitHandlerThatNavigatesAndWaitsIsNotEnteredAgain)
{
    loader->Add(kBase + u"a.html", "<body>a</body>");
    loader->Add(kBase + u"b.html", "<body>b</body>");
    // The depth goes up on entry and down on exit, so the deepest value would reach 2 if the event
    // were entered while it is still running.
    int depth = 0, deepest = 0;
    QStringList waited;
    browser->OnWaitDocumentComplete = [&](win::TObject*, const QString& url, bool& focus) {
        focus = false;
        ++depth;
        deepest = std::max(deepest, depth);
        waited << url;
        // Just the first page navigates further, so the call for b.html ends without starting
        // another load.
        if (url.endsWith(u"a.html")) {
            // A nested navigation, waited for with the messages pumped.
            const int before = completes;
            browser->Navigate(kBase + u"b.html");
            WaitUntil([&] { return completes > before; }, 10000, WaitPump::Messages);
            // Gives the wait event for b.html a chance to fire while this handler is still
            // running, which is the very thing that must not happen.
            Pump(20);
        }
        --depth;
    };
    ASSERT_TRUE(Load(kBase + u"a.html"));
    // The event for b.html is held back and not lost: it comes as the second entry, once the
    // handler for a.html has returned.
    ASSERT_TRUE(WaitUntil([&] { return waited.size() == 2; }, 10000, WaitPump::Messages));
    Pump(20);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(waited, (QStringList{kBase + u"a.html", kBase + u"b.html"}));
}

TEST_F(WebBrowCtlTest, SelectionTextAndCommandsGoThroughThePage)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("sel.html"), "<body><pre>First\tline</pre><p>Second line</p></body>"));
    // Nothing is selected after the load, so the text is empty and the later results come from
    // SelectAllText.
    EXPECT_TRUE(browser->GetSelectionText(false, true).isEmpty());
    browser->SelectAllText();
    EXPECT_EQ(browser->GetSelectionText(false, true), u"First\tline\r\n\r\nSecond line"_qs);
    // With the first argument true, the tab and the line breaks are removed and not replaced by
    // spaces, so "First", "line" and "Second" run together.
    EXPECT_EQ(browser->GetSelectionText(true, true), u"FirstlineSecond line"_qs);
    // The limit of 6 takes "First" and the tab after it, and trimming then removes the tab.
    EXPECT_EQ(browser->GetSelectionText(false, true, 6), u"First"_qs); // cut, then trimmed
    browser->ClearSelection();
    EXPECT_TRUE(browser->GetSelectionText(false, true).isEmpty());
}

TEST_F(WebBrowCtlTest, ClickSoundIsSavedAndRestored)
{
    const QString key = QStringLiteral("AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current");
    const QString fallback = QStringLiteral("AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Default");
    // The sound in use sits in the key's unnamed value. The control keeps its saved copy beside
    // it, in the same key, under the name TOstWebBrowser.
    ASSERT_TRUE(OstRegWriteString(win::HKEY_CURRENT_USER, key, QString(), QStringLiteral("click.wav")));
    ASSERT_TRUE(OstRegWriteString(win::HKEY_CURRENT_USER, fallback, QString(), QStringLiteral("default.wav")));
    EXPECT_TRUE(browser->GetClickSound());
    browser->SetClickSound(false);
    // The second call must not save again, or the silenced state would replace click.wav as the
    // saved sound.
    browser->SetClickSound(false);
    EXPECT_FALSE(browser->GetClickSound());
    QString saved;
    EXPECT_TRUE(OstRegReadString(win::HKEY_CURRENT_USER, key, QStringLiteral("TOstWebBrowser"), saved));
    EXPECT_EQ(saved, u"click.wav"_qs);
    browser->SetClickSound(true);
    QString now;
    EXPECT_TRUE(OstRegReadString(win::HKEY_CURRENT_USER, key, QString(), now));
    EXPECT_EQ(now, u"click.wav"_qs);
    // Restoring also removes the saved copy, so a later switch off can save the sound of that
    // time.
    EXPECT_FALSE(OstRegReadString(win::HKEY_CURRENT_USER, key, QStringLiteral("TOstWebBrowser"), saved));
    // Nothing saved: the scheme's default sound is taken.
    OstRegDeleteValue(win::HKEY_CURRENT_USER, key, QString());
    browser->SetClickSound(true);
    EXPECT_TRUE(OstRegReadString(win::HKEY_CURRENT_USER, key, QString(), now));
    EXPECT_EQ(now, u"default.wav"_qs);
}

TEST(WebBrowCtlVersion, VersionRulesReadTheMajorNumber)
{
    struct Case {
        const char* text;
        int major;
        bool ie7or10up;
    };
    // The number before the first dot counts: "9.11" gives 9. An empty text or " x.1" gives 0, and
    // "A.0" gives 10. The second rule holds for 7 and from 10 up, but not for 8 and 9.
    const Case cases[] = {{"11.0.9600.19036", 11, true}, {"11", 11, true}, {"6.0", 6, false}, {"7.0", 7, true},
                          {"8.0", 8, false}, {"9.11", 9, false}, {"10", 10, true}, {"", 0, false},
                          {" x.1", 0, false}, {"A.0", 10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetBrowserVersionText(QString::fromLatin1(c.text));
        EXPECT_EQ(OstGetIEMajorVersion(), c.major);
        EXPECT_EQ(OstIsIE7OrIE10Up(), c.ie7or10up);
    }
    SetBrowserVersionText(QStringLiteral("6.0"));
    EXPECT_FALSE(OstIsIEZoomAllowed());
    // The version text is not tied to this test, so it is left at 11 and not at 6.0 for whatever
    // runs next.
    SetBrowserVersionText(QStringLiteral("11"));
}

// ---------------------------------------------------------------------------------------
// Files dropped

TEST_F(WebBrowCtlTest, FilesDroppedOnThePageReachTheHostWhenAllowed)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("drop.html"), "<body>drop here</body>"));
    QStringList got;
    int drops = 0;
    browser->OnDropFiles = [&](win::TObject*, vcl::TStrings* files) {
        got = files->ToStringList();
        ++drops;
    };
    QWidget* w = browser->PaintWidget();
    ASSERT_NE(w, nullptr);
    // Plays a whole drag on the paint widget and returns whether the enter event was accepted. The
    // drop is sent even after a refusal, so the test also shows that a refused drop does not reach
    // the host.
    auto drag = [&](const QStringList& paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &drop);
        // Lets a drop that is passed on through the message queue arrive before the caller
        // compares the counts.
        Pump(5);
        return enter.isAccepted();
    };
    EXPECT_FALSE(drag({QStringLiteral("/m/a.zip")}));
    EXPECT_EQ(drops, 0);

    browser->SetAllowWebBrowserDrop(true);
    EXPECT_TRUE(browser->DropTarget()->Attached());
    // Three files in one drag give one event. Their order and the space in the second name must
    // survive.
    EXPECT_TRUE(drag({QStringLiteral("/m/a.zip"), QStringLiteral("/m/b c.zip"), QStringLiteral("/m/c.zip")}));
    EXPECT_EQ(drops, 1);
    EXPECT_EQ(got, (QStringList{u"/m/a.zip"_qs, u"/m/b c.zip"_qs, u"/m/c.zip"_qs}));

    browser->SetAllowWebBrowserDrop(false);
    EXPECT_FALSE(browser->DropTarget()->Attached());
    EXPECT_FALSE(drag({QStringLiteral("/m/d.zip")}));
    EXPECT_EQ(drops, 1);
    EXPECT_EQ(browser->DropTarget()->Files()->Count(), 3); // the last drop stays
}

TEST_F(WebBrowCtlTest, DropFilesMessageFillsTheListTrimmedAndCut)
{
    auto* panel = new HookedPanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(0, 0, 50, 50);
    TOstDrapDropFiles files(nullptr);
    int fired = 0;
    files.OnDropFiles = [&](win::TObject*) { ++fired; };
    // Neither handle can be attached to, and the failed attempts must leave the object detached.
    EXPECT_FALSE(files.Attach(0));
    EXPECT_FALSE(files.Attach(0x7fffff0));
    EXPECT_FALSE(files.Attached());
    files.SetWindow(panel->Handle());
    // Setting the same window twice must leave it attached, as if it had been set once.
    files.SetWindow(panel->Handle());
    EXPECT_TRUE(files.Attached());
    EXPECT_TRUE(panel->AcceptFiles());

    // With the slash the name has 5001 characters, more than the name buffer holds. The expected
    // length is the buffer size less one, which leaves room for the closing null.
    const QString longName = u'/' + QString(5000, u'n');
    // Four names go in and three come out: the empty one is dropped, the first loses its spaces
    // and the long one is cut.
    const vcl::HDROP drop = vcl::NewDrop({QStringLiteral("  /m/one.zip "), QString(), longName, QStringLiteral("/m/two.zip")},
                                         vcl::TPoint{1, 1});
    vcl::TMessage m;
    m.Msg = vcl::WM_DROPFILES;
    m.WParam = vcl::WPARAM(drop);
    // Any value other than zero will do here: it shows that the handler sets the result itself.
    m.Result = 7;
    EXPECT_TRUE(files.HandleMessage(m));
    EXPECT_EQ(m.Result, 0);
    EXPECT_EQ(fired, 1);
    ASSERT_EQ(files.Files()->Count(), 3);
    EXPECT_EQ(files.Files()->Strings(0), u"/m/one.zip"_qs);
    EXPECT_EQ(files.Files()->Strings(1).size(), TOstCustomDrapDrop::FileNameBufferSize - 1);
    EXPECT_EQ(files.Files()->Strings(2), u"/m/two.zip"_qs);
    // The index 0xFFFFFFFF asks for the number of files. It is 0 because the handler has finished
    // with the drop and released it.
    EXPECT_EQ(vcl::DragQueryFile(drop, 0xFFFFFFFFu, nullptr), 0u); // finished

    vcl::TMessage other;
    other.Msg = vcl::WM_PAINT;
    // A message that is not a drop is declined, so a caller knows to pass it on.
    EXPECT_FALSE(files.HandleMessage(other));
    EXPECT_EQ(fired, 1);

    // A drop from the desktop arrives the same way through the owner's message loop.
    QStringList seen;
    files.OnDropFiles = [&](win::TObject*) { seen = files.Files()->ToStringList(); };
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/m/three.zip"))});
    QDropEvent event(QPointF(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Connects the panel to the drop object: a message that HandleMessage takes does not reach the
    // panel, and others go on to it.
    panel->hook = [&](vcl::TMessage& msg) { return files.HandleMessage(msg); };
    QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel->PaintWidget(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QCoreApplication::sendEvent(panel->PaintWidget(), &event);
    // The drop reaches the panel through its message queue, so messages are pumped until the
    // handler has filled the list.
    ASSERT_TRUE(WaitUntil([&] { return !seen.isEmpty(); }, 5000, WaitPump::Messages));
    EXPECT_EQ(seen, QStringList{u"/m/three.zip"_qs});

    // A zero window detaches, and the panel must then stop accepting files as well.
    files.SetWindow(0);
    EXPECT_FALSE(files.Attached());
    EXPECT_FALSE(panel->AcceptFiles());
}

TEST_F(WebBrowCtlTest, TheControlTakesTheFocusOnceItsDocumentIsThereUnlessTheHostSaysNo)
{
    // A second control that holds the focus first.
    auto* edit = new TOstWebBrowser(form.get());
    Place(edit);
    edit->SetBounds(200, 305, 50, 10);
    loader->Add(kBase + u"f.html", "<body>focus</body>");
    // Changed between the two loads, so that the same handler first refuses the focus and then
    // allows it.
    bool letFocus = false;
    int waited = 0;
    browser->OnWaitDocumentComplete = [&](win::TObject*, const QString&, bool& focus) {
        ++waited;
        focus = letFocus;
    };
    // The focus has to be elsewhere first, otherwise the browser could hold it without having
    // taken it.
    ASSERT_TRUE(WaitUntil([&] { edit->SetFocus(); return edit->Focused(); }, 5000, WaitPump::Messages));
    ASSERT_TRUE(Load(kBase + u"f.html"));
    ASSERT_TRUE(WaitUntil([&] { return waited == 1; }, 5000, WaitPump::Messages));
    // Checked on both controls: the browser did not take the focus, and the other one did not lose
    // it.
    EXPECT_FALSE(browser->Focused());
    EXPECT_TRUE(edit->Focused());
    letFocus = true;
    ASSERT_TRUE(Load(kBase + u"f.html"));
    // Waits for the count and the focus together, because the focus can move only after the
    // handler has returned its answer.
    ASSERT_TRUE(WaitUntil([&] { return waited == 2 && browser->Focused(); }, 5000, WaitPump::Messages));
    EXPECT_EQ(form->GetActiveControl(), browser);
}
