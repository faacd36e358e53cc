/*
 * Drives a browser control with window messages sent straight to it and with key states set by
 * hand, then checks the host's events, the scroll position and the zoom. MakeBrowser returns a
 * subclass that counts scan ticks, and its key-down handler fills the list that the key tests
 * compare. The key tracker belongs to the process, so a test sets the keys a message depends on
 * before sending it. Each test loads a page first, so that the messages meet a document.
 */
#include "BrowserFixture.h"

#include "VclMenus.h"
#include "VclMessages.h"

#include <QCursor>

namespace {

// Counts the key-scan ticks it gets.
class TickingBrowser : public TOstWebBrowser {
public:
    using TOstWebBrowser::TOstWebBrowser;
    int ticks = 0;

protected:
    void DoKeyScanTick() override { ++ticks; }
};

class InputTest : public BrowserFixture {
protected:
    // The form is the owner of the control, so the raw pointer kept in ticking is just a second
    // view of it, typed so that a test can read ticks.
    TOstWebBrowser* MakeBrowser() override
    {
        ticking = new TickingBrowser(form.get());
        Place(ticking);
        // The handler leaves the key as it is, so the control carries on with its own handling.
        // The mask drops other shift-state bits, such as mouse buttons, which would upset the
        // exact comparisons.
        ticking->OnKeyDown = [this](win::TObject*, vcl::WORD& key, vcl::TShiftState shift) {
            keys << std::make_pair(int(key), shift & (vcl::ssCtrl | vcl::ssShift | vcl::ssAlt));
        };
        return ticking;
    }
    // The key tracker is the process's: keys that another test left down would count here.
    static void ReleaseKeys() { vcl::ReleaseAllKeys(); }
    void SetUp() override
    {
        // Keys are released before the base set-up runs, so that a control created there already
        // starts with none down.
        ReleaseKeys();
        BrowserFixture::SetUp();
    }
    void TearDown() override
    {
        ReleaseKeys();
        BrowserFixture::TearDown();
    }
    // Perform runs the window procedure directly and returns when it is done, so a test can check
    // the outcome on the next line without pumping messages.
    void Send(vcl::UINT msg, vcl::WPARAM w, vcl::LPARAM l = 0) { browser->Perform(msg, w, l); }
    TickingBrowser* ticking = nullptr;
    QList<std::pair<int, vcl::TShiftState>> keys;
};

} // namespace

TEST_F(InputTest, AcceleratorCommandsReachTheControlAsKeyDownsOnce)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("keys.html"), "<body>keys</body>"));
    struct Case {
        vcl::WPARAM command;
        int key;
        bool ctrl;
    };
    // The high word is 1, which WM_COMMAND uses for accelerators. Command 0x1001F must arrive as
    // 'A' with Ctrl. The last two rows share the key 0x74 and differ by Ctrl alone.
    const Case cases[] = {{0x1001F, 'A', true}, {0x1000F, 'C', true}, {0x10043, 'F', true}, {0x10180, 'K', true},
                          {0x10100, 'L', true}, {0x10113, 'N', true}, {0x107D0, 'O', true}, {0x1001B, 'P', true},
                          {0x11799, 0x74, false}, {0x1179B, 0x74, true}};
    const int requests = int(loader->Requests().size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Set for both values, because the row before may have left Ctrl down: 0x11799 needs it up
        // again after the Ctrl commands.
        vcl::SetKeyDown(vcl::VK_CONTROL, c.ctrl);
        keys.clear();
        Send(vcl::WM_COMMAND, c.command);
        ASSERT_EQ(keys.size(), 1);
        EXPECT_EQ(keys[0].first, c.key);
        EXPECT_EQ(keys[0].second, c.ctrl ? vcl::ssCtrl : 0u);
        // The same command again without a key in between: no second key-down.
        Send(vcl::WM_COMMAND, c.command);
        EXPECT_EQ(keys.size(), 1);
    }
    // Gives a refresh, had one been started, time to reach the loader before the requests are
    // compared with the count taken after the load.
    Pump(20);
    EXPECT_EQ(int(loader->Requests().size()), requests); // F5 did not refresh
    // Another command goes to the page unchanged.
    keys.clear();
    Send(vcl::WM_COMMAND, 0x12345);
    EXPECT_TRUE(keys.isEmpty());

    // Ctrl+C typed in the page: one key-down, taken by the control.
    vcl::SetKeyDown(vcl::VK_CONTROL, true);
    // The X puts another key between the commands above and the C. Whatever it reports is dropped
    // by the clear.
    Send(vcl::WM_KEYDOWN, 'X');
    keys.clear();
    Send(vcl::WM_KEYDOWN, 'C');
    EXPECT_EQ(keys, (QList<std::pair<int, vcl::TShiftState>>{{'C', vcl::ssCtrl}}));
    // A key-up whose key-down the page ate reaches the control as its key-down.
    keys.clear();
    Send(vcl::WM_KEYUP, 'Q');
    EXPECT_EQ(keys.size(), 1);
    // A second key-up with no key-down in between is not reported again, so the list stays at one.
    Send(vcl::WM_KEYUP, 'Q');
    EXPECT_EQ(keys.size(), 1);
}

TEST_F(InputTest, TheContextMenuFollowsThePopupRules)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("menu.html"),
                         "<body style='margin:0'><p style='margin:0'><a id='l' href='x.html'>link</a> text</p></body>"));
    int engineMenus = 0;
    // Counts how often the right click gets as far as the engine's own menu, which tells that path
    // apart from the host's popup event.
    browser->Browser().OnContextMenu = [&](QPoint, web::Element*, bool&) { ++engineMenus; };
    QList<std::pair<QPoint, web::Element*>> asked;
    browser->OnShowPopupMenu = [&](win::TObject*, int x, int y, web::Element* link, bool& cancel) {
        asked.append({QPoint(x, y), link});
        cancel = true; // no menu is opened in the test
    };
    // Sends what Windows sends for a right click. The button messages carry client coordinates but
    // WM_CONTEXTMENU carries screen coordinates, hence the conversion in between.
    auto rightClick = [&](QPoint at) {
        const vcl::LPARAM l = vcl::LPARAM(win::MAKELONG(win::WORD(at.x()), win::WORD(at.y())));
        Send(vcl::WM_RBUTTONDOWN, vcl::MK_RBUTTON, l);
        Send(vcl::WM_RBUTTONUP, 0, l);
        const vcl::TPoint s = browser->ClientToScreen(vcl::TPoint{at.x(), at.y()});
        Send(vcl::WM_CONTEXTMENU, vcl::WPARAM(browser->Handle()), vcl::LPARAM(win::MAKELONG(win::WORD(s.X), win::WORD(s.Y))));
    };
    // No popup menu and no default: nothing at all.
    rightClick(QPoint(5, 5));
    EXPECT_EQ(engineMenus, 0);
    EXPECT_TRUE(asked.isEmpty());
    // The engine's own only when allowed and no popup menu is set.
    browser->AllowDefaultPopup = true;
    rightClick(QPoint(5, 5));
    EXPECT_EQ(engineMenus, 1);
    // With a popup menu the host is asked, in document pixels, with the link under the point.
    vcl::TPopupMenu menu(form.get());
    browser->SetPopupMenu(&menu);
    browser->SetZoomScale(200);
    web::Element* link = browser->HTMLDocument()->FindElementById(QStringLiteral("l"));
    // Mapped after the zoom is set, because the link's place in the window depends on it.
    const QPoint inLink = browser->Browser().DocumentToWindow(link->boundingRect().center());
    rightClick(inLink);
    EXPECT_EQ(engineMenus, 1);
    ASSERT_EQ(asked.size(), 1);
    // At 200 percent a window x of 40 is reported as 40 * 100 / 200 = 20, rounded down by integer
    // division.
    EXPECT_EQ(asked[0].first, QPoint(inLink.x() * 100 / 200, inLink.y() * 100 / 200));
    EXPECT_EQ(asked[0].second, link);
    // Shift+F10 asks for it too, at the centre when the mouse is elsewhere.
    const vcl::TRect r = browser->GetClientRect();
    // Lies 50 pixels beyond the client area's right and bottom edges, so the cursor can't supply
    // the menu's position.
    const vcl::TPoint away = browser->ClientToScreen(vcl::TPoint{r.Width() + 50, r.Height() + 50});
    QCursor::setPos(away.X, away.Y);
    vcl::SetKeyDown(vcl::VK_SHIFT, true);
    Send(vcl::WM_KEYDOWN, vcl::VK_F10);
    ASSERT_EQ(asked.size(), 2);
    // The centre is scaled to document pixels as well: a client width of 300 would give 150 and
    // then 75.
    EXPECT_EQ(asked[1].first, QPoint(r.Width() / 2 * 100 / 200, r.Height() / 2 * 100 / 200));
    // The menu is a local and is destroyed before the fixture's control, so it is unset while it
    // still exists.
    browser->SetPopupMenu(nullptr);
}

TEST_F(InputTest, ClicksOnTheScrollBarArrowsAtThePagesEndsAreReported)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("long.html"), LongPage()));
    QList<std::pair<TOstWebBrowserScrollKind, bool>> clicks;
    browser->OnClickScroll = [&](win::TObject*, TOstWebBrowserScrollKind kind, bool limit) { clicks.append({kind, limit}); };
    const vcl::TRect client = browser->GetClientRect();
    // Three pixels right of the client area lies on the vertical scroll bar. The message takes
    // screen coordinates, and the hit-test code travels in WParam.
    auto barClick = [&](int y) {
        const vcl::TPoint s = browser->ClientToScreen(vcl::TPoint{client.Right + 3, y});
        Send(vcl::WM_NCLBUTTONDOWN, vcl::WPARAM(vcl::HTVSCROLL), vcl::LPARAM(win::MAKELONG(win::WORD(s.X), win::WORD(s.Y))));
    };
    barClick(5);
    barClick(client.Bottom - 5);
    // Halfway down the bar there is no arrow, so this click adds no entry and four clicks give
    // three reports.
    barClick(client.Bottom / 2);
    ASSERT_TRUE(browser->ScrollToBottom());
    barClick(client.Bottom - 5);
    // The flag tells whether the page was already at that end: true for the top arrow at the
    // start, false for the bottom arrow there, and true once the page is scrolled down.
    EXPECT_EQ(clicks, (QList<std::pair<TOstWebBrowserScrollKind, bool>>{
                          {mwbskTOP, true}, {mwbskBOTTOM, false}, {mwbskBOTTOM, true}}));
    // A click in the page itself is none.
    Send(vcl::WM_LBUTTONDOWN, vcl::MK_LBUTTON, vcl::LPARAM(win::MAKELONG(5, 5)));
    Send(vcl::WM_LBUTTONUP, 0, vcl::LPARAM(win::MAKELONG(5, 5)));
    EXPECT_EQ(clicks.size(), 3);
}

TEST_F(InputTest, CtrlArrowKeepsThePageStill)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("long.html"), LongPage()));
    vcl::TMessage paint;
    paint.Msg = vcl::WM_PAINT;
    ASSERT_TRUE(browser->ScrollTo(0, 200));
    // Paint messages are handed to the hook directly, so the test decides when a paint happens
    // relative to the scrolling.
    browser->DoHookMessage(paint); // an ordinary paint notes the position
    vcl::SetKeyDown(vcl::VK_CONTROL, true);
    vcl::SetKeyDown(vcl::VK_DOWN, true);
    Send(vcl::WM_KEYDOWN, vcl::VK_DOWN);
    EXPECT_GT(browser->GetScrollPos().Y, 200); // the page moved...
    browser->DoHookMessage(paint);
    EXPECT_EQ(browser->GetScrollPos().Y, 200); // ...and is back before it is painted
    // Once Ctrl is let go the next paint notes the new place.
    vcl::SetKeyDown(vcl::VK_CONTROL, false);
    // Down is still held in the tracker. Just Ctrl has changed, so the different outcome is due to
    // it.
    Send(vcl::WM_KEYDOWN, vcl::VK_DOWN);
    const int moved = browser->GetScrollPos().Y;
    EXPECT_GT(moved, 200);
    browser->DoHookMessage(paint);
    EXPECT_EQ(browser->GetScrollPos().Y, moved);
}

TEST_F(InputTest, KeysAndTheWheelZoomWithTheWheelCoalesced)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("long.html"), LongPage()));
    vcl::SetKeyDown(vcl::VK_CONTROL, true);
    // Steps are ten points: two plus keys go from 100 to 110 and 120, and two minus keys go back
    // to 100.
    Send(vcl::WM_KEYDOWN, vcl::VK_OEM_PLUS);
    EXPECT_EQ(browser->GetZoomScale(), 110);
    Send(vcl::WM_KEYDOWN, vcl::VK_ADD);
    EXPECT_EQ(browser->GetZoomScale(), 120);
    Send(vcl::WM_KEYDOWN, vcl::VK_SUBTRACT);
    Send(vcl::WM_KEYDOWN, vcl::VK_OEM_MINUS);
    EXPECT_EQ(browser->GetZoomScale(), 100);
    // Moves away from 100 first, so that the 0 key has something to reset.
    Send(vcl::WM_KEYDOWN, vcl::VK_OEM_PLUS);
    Send(vcl::WM_KEYDOWN, '0');
    EXPECT_EQ(browser->GetZoomScale(), 100);
    vcl::SetKeyDown(vcl::VK_CONTROL, false);

    qint64 now = 1000;
    // A clock set by hand makes the gaps between wheel messages exact, whatever the speed of the
    // machine.
    browser->Clock = [&] { return now; };
    const vcl::LPARAM at = vcl::LPARAM(win::MAKELONG(20, 20));
    // The parameter hides the fixture's key list and holds the mouse flags for the low word. The
    // delta goes into the high word as 16 bits, so -120 travels as 0xFF88.
    auto wheel = [&](vcl::WPARAM keys, int delta) {
        Send(vcl::WM_MOUSEWHEEL, vcl::WPARAM(win::MAKELONG(win::WORD(keys), win::WORD(std::int16_t(delta)))), at);
    };
    wheel(vcl::MK_CONTROL, 120);
    EXPECT_EQ(browser->GetZoomScale(), 110);
    now += 5;
    wheel(vcl::MK_CONTROL, 120); // within 10 ms: swallowed
    EXPECT_EQ(browser->GetZoomScale(), 110);
    // The clock now reads 1016, which is 16 ms after the wheel taken at 1000 and 11 ms after the
    // swallowed one at 1005, so this one counts.
    now += 11;
    wheel(vcl::MK_CONTROL, -120);
    EXPECT_EQ(browser->GetZoomScale(), 100);
    // Shift+wheel scrolls half a view; a plain wheel scrolls the page itself.
    const int half = browser->GetScrollRect().Bottom / 2;
    wheel(vcl::MK_SHIFT, -120);
    EXPECT_EQ(browser->GetScrollPos().Y, half);
    wheel(0, -120);
    EXPECT_GT(browser->GetScrollPos().Y, half);
    EXPECT_EQ(browser->GetZoomScale(), 100);
}

TEST_F(InputTest, TheKeyScanTicksTheFocusedBrowserAndScansNavigationKeys)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("scan.html"), "<body>scan</body>"));
    TOstWebBrowserKeyScan* scan = TOstWebBrowserKeyScan::Instance();
    ASSERT_NE(scan, nullptr);
    EXPECT_TRUE(scan->Active());
    EXPECT_FALSE(scan->ScansKeyboard()); // version 11 delivers its keys itself
    // The focus is asked for again on each round of the wait, since a single request may not have
    // taken effect yet.
    ASSERT_TRUE(WaitUntil([&] { browser->SetFocus(); return browser->Focused(); }, 5000, WaitPump::Messages));
    EXPECT_EQ(scan->FindFocusedBrowser(), browser);
    // A short interval makes two more ticks arrive quickly. It is set to 100 afterwards, before
    // the scans made by hand.
    scan->SetInterval(5);
    const int before = ticking->ticks;
    EXPECT_TRUE(WaitUntil([&] { return ticking->ticks >= before + 2; }, 5000, WaitPump::Messages));
    scan->SetInterval(100);

    // Scanned by hand, as with the versions that need it: one key-down per press, to the
    // focused browser of the foreground program.
    ASSERT_TRUE(win::SetForegroundWindow(form->Handle()));
    keys.clear();
    vcl::SetKeyDown(vcl::VK_NEXT, true);
    // Down, down, up, down, up gives two key-downs: the second scan finds the key still held and
    // the third sees it released, so the next press counts again.
    scan->ScanKeys();
    scan->ScanKeys();
    vcl::SetKeyDown(vcl::VK_NEXT, false);
    scan->ScanKeys();
    vcl::SetKeyDown(vcl::VK_NEXT, true);
    scan->ScanKeys();
    vcl::SetKeyDown(vcl::VK_NEXT, false);
    scan->ScanKeys();
    EXPECT_EQ(keys, (QList<std::pair<int, vcl::TShiftState>>{{vcl::VK_NEXT, 0}, {vcl::VK_NEXT, 0}}));

    struct Case {
        std::vector<int> down;
        TOstWebBrowserScanResult previous;
        TOstWebBrowserScanResult expected;
    };
    // A new press gives a key-down, a held key gives WM_CHAR, and a release gives a key-up with
    // key 0. Alt with Down yields nothing, but Alt with Ctrl and Left does. Home with End yields
    // nothing, while Home with Prior and Down yields Prior.
    const Case cases[] = {
        {{}, {}, {}},
        {{vcl::VK_NEXT}, {}, {vcl::WM_KEYDOWN, vcl::VK_NEXT, 0, 0}},
        {{vcl::VK_NEXT}, {vcl::WM_KEYDOWN, vcl::VK_NEXT, 0, 0}, {vcl::WM_CHAR, vcl::VK_NEXT, 0, 0}},
        {{}, {vcl::WM_CHAR, vcl::VK_NEXT, 0, 0}, {vcl::WM_KEYUP, 0, 0, 0}},
        {{vcl::VK_CONTROL, vcl::VK_SHIFT, vcl::VK_DOWN}, {}, {vcl::WM_KEYDOWN, vcl::VK_DOWN, 0x18000000, 0}},
        {{vcl::VK_MENU, vcl::VK_DOWN}, {}, {}},
        {{vcl::VK_MENU, vcl::VK_CONTROL, vcl::VK_LEFT}, {}, {vcl::WM_KEYDOWN, vcl::VK_LEFT, 0x30000000, 0}},
        {{vcl::VK_END, vcl::VK_HOME}, {}, {}},
        {{vcl::VK_HOME, vcl::VK_PRIOR, vcl::VK_DOWN}, {}, {vcl::WM_KEYDOWN, vcl::VK_PRIOR, 0, 0}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n++);
        for (int vk : c.down)
            vcl::SetKeyDown(vk, true);
        // The earlier result is passed in, so a row can start in the middle of a press without
        // playing the scans before it.
        EXPECT_EQ(OstScanNavigationKeys(c.previous), c.expected);
        // Released again so that the next row starts with just its own keys down.
        for (int vk : c.down)
            vcl::SetKeyDown(vk, false);
    }
}
