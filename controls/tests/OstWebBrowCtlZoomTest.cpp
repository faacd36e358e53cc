#include "BrowserFixture.h"

#include "OstRegUtl.h"

namespace {

class ZoomTest : public BrowserFixture {};

} // namespace

TEST_F(ZoomTest, ZoomFollowsTheScreenDpiAndTheUsersZoom)
{
    struct Case {
        int dpi, dpiZoom, optical, imageZoom;
    };
    // 150 % at 120 dpi is truncate(150 * 125 / 100) = 187.
    const Case cases[] = {{96, 100, 150, 100}, {120, 125, 187, 120}, {144, 150, 225, 145}, {192, 200, 300, 194},
                          {72, 100, 150, 100}};
    int zoomed = 0;
    browser->OnZoomed = [&](win::TObject*) { ++zoomed; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        vcl::SetScreenPixelsPerInch(c.dpi);
        browser->SetZoomScale(100);
        const int before = zoomed;
        browser->SetZoomScale(150);
        EXPECT_EQ(zoomed, before + 1);
        EXPECT_EQ(browser->GetDPIZoom(), c.dpiZoom);
        EXPECT_EQ(browser->OpticalZoom(), c.optical);
        EXPECT_EQ(browser->Browser().OpticalZoom(), c.optical);
        EXPECT_EQ(browser->EffectiveZoom(), 150);
        EXPECT_EQ(browser->GetImageZoom(), c.imageZoom);
    }
    // Another image rate scales the DPI zoom by it; none leaves the DPI zoom.
    vcl::SetScreenPixelsPerInch(144);
    browser->ImageZoomRate = 110;
    EXPECT_EQ(browser->GetImageZoom(), 165);
    browser->ImageZoomRate = 0;
    EXPECT_EQ(browser->GetImageZoom(), 150);

    // Without the DPI rule no command reaches the engine; the effective zoom still follows.
    browser->SetZoomPerDPI(false);
    const int engineZoom = browser->Browser().OpticalZoom();
    const int before = zoomed;
    browser->SetZoomScale(120);
    EXPECT_EQ(zoomed, before + 1);
    EXPECT_EQ(browser->EffectiveZoom(), 120);
    EXPECT_EQ(browser->OpticalZoom(), 120);
    EXPECT_EQ(browser->Browser().OpticalZoom(), engineZoom);
}

TEST_F(ZoomTest, TheImageZoomSheetIsAddedAtCompletionOnlyAboveNinetySixDpi)
{
    const QByteArray page = "<html><head><style>p{margin:0}</style></head><body style='margin:0'>"
                            "<img id='i' width='100' height='50'></body></html>";
    browser->ImageZoomPerDPI = true;
    ASSERT_TRUE(LoadPage(QStringLiteral("plain.html"), page));
    EXPECT_EQ(browser->HTMLDocument()->GetStyleSheets().size(), 1); // only the page's own
    EXPECT_EQ(browser->HTMLDocument()->FindElementById(QStringLiteral("i"))->offsetWidth(), 100);

    vcl::SetScreenPixelsPerInch(120);
    ASSERT_TRUE(LoadPage(QStringLiteral("zoomed.html"), page));
    const QList<web::StyleSheet*> sheets = browser->HTMLDocument()->GetStyleSheets();
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_TRUE(sheets[0]->href().isEmpty());
    EXPECT_TRUE(sheets[0]->cssText().contains(u"zoom: 120%"_qs) || sheets[0]->cssText().contains(u"zoom:120%"_qs))
        << sheets[0]->cssText().toStdString();
    EXPECT_EQ(browser->HTMLDocument()->FindElementById(QStringLiteral("i"))->offsetWidth(), 120);

    // A style of the caller's own; every call adds one more sheet.
    browser->ApplyImageZoom(QStringLiteral("img{zoom:%d%;border:0}"));
    EXPECT_EQ(browser->HTMLDocument()->GetStyleSheets().size(), 3);
    // Without the DPI rule nothing is added.
    browser->SetZoomPerDPI(false);
    browser->ApplyImageZoom(QString());
    EXPECT_EQ(browser->HTMLDocument()->GetStyleSheets().size(), 3);
}

TEST_F(ZoomTest, UserZoomStepsStopAtTheLimitsAndObeyThePolicy)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("z.html"), "<body>zoom</body>"));
    QList<std::pair<int, bool>> asked;
    int answer = 0;
    browser->OnChangeZoom = [&](win::TObject*, int current, bool reset, int& next) {
        asked.append({current, reset});
        if (answer)
            next = answer;
    };
    browser->ZoomByUser(1);
    EXPECT_EQ(browser->GetZoomScale(), 110);
    browser->ZoomByUser(-1);
    browser->ZoomByUser(-1);
    EXPECT_EQ(browser->GetZoomScale(), 90);
    browser->ZoomByUser(0);
    EXPECT_EQ(browser->GetZoomScale(), 100);
    EXPECT_EQ(asked, (QList<std::pair<int, bool>>{{100, false}, {110, false}, {100, false}, {90, true}}));

    // At the limits nothing happens and nobody is asked.
    asked.clear();
    browser->ZoomByUser(0);
    browser->SetZoomScale(200);
    browser->ZoomByUser(1);
    browser->SetZoomScale(10);
    browser->ZoomByUser(-1);
    EXPECT_TRUE(asked.isEmpty());

    // The host may change the step; the answer is applied.
    answer = 50;
    browser->ZoomByUser(1);
    EXPECT_EQ(browser->GetZoomScale(), 50);
    answer = 0;

    // The policy stops the user's zoom, not the host's.
    ASSERT_TRUE(OstRegWriteInteger(win::HKEY_CURRENT_USER,
                                   QStringLiteral("SOFTWARE\\Policies\\Microsoft\\Internet Explorer\\Zoom"),
                                   QStringLiteral("ZoomDisabled"), 1));
    SetBrowserVersionText(QStringLiteral("11")); // the policy is read once per process
    EXPECT_FALSE(OstIsIEZoomAllowed());
    browser->ZoomByUser(1);
    EXPECT_EQ(browser->GetZoomScale(), 50);
    browser->SetZoomScale(70);
    EXPECT_EQ(browser->GetZoomScale(), 70);
    browser->AllowZoomAction = false;
    SetBrowserVersionText(QStringLiteral("11"));
    OstRegWriteInteger(win::HKEY_CURRENT_USER, QStringLiteral("SOFTWARE\\Policies\\Microsoft\\Internet Explorer\\Zoom"),
                       QStringLiteral("ZoomDisabled"), 0);
    browser->ZoomByUser(1);
    EXPECT_EQ(browser->GetZoomScale(), 70);
}

TEST_F(ZoomTest, ScrollAndCoordinatesAreInDocumentPixels)
{
    EXPECT_EQ(browser->GetScrollRect(), vcl::TRect{}); // nothing ready yet
    EXPECT_FALSE(browser->ScrollTo(0, 10));
    ASSERT_TRUE(LoadPage(QStringLiteral("long.html"), LongPage()));
    EXPECT_TRUE(browser->IsScrolledToTop());
    EXPECT_FALSE(browser->IsScrolledToBottom());
    const vcl::TPoint size = browser->GetScrollSize();
    EXPECT_EQ(size.Y, 80 * 40);
    ASSERT_TRUE(browser->ScrollTo(0, 500));
    EXPECT_EQ(browser->GetScrollPos(), (vcl::TPoint{0, 500}));
    const vcl::TRect r = browser->GetScrollRect();
    EXPECT_EQ(r.Top, 500);
    EXPECT_GT(r.Bottom, 0); // the client height
    EXPECT_FALSE(browser->IsScrolledToTop());

    browser->SetZoomScale(150);
    EXPECT_EQ(browser->ClientToDocPos(vcl::TPoint{150, 301}, false), (vcl::TPoint{100, 200}));
    const vcl::TPoint scroll = browser->GetScrollPos();
    EXPECT_EQ(browser->ClientToDocPos(vcl::TPoint{150, 301}, true), (vcl::TPoint{100, 200 + scroll.Y}));

    ASSERT_TRUE(browser->ScrollToBottom());
    EXPECT_TRUE(browser->IsScrolledToBottom());
    const vcl::TRect end = browser->GetScrollRect();
    EXPECT_EQ(end.Top + end.Bottom, browser->GetScrollSize().Y);
    // Two pixels short of the end still count as the bottom.
    ASSERT_TRUE(browser->ScrollTo(0, end.Top - 2));
    EXPECT_TRUE(browser->IsScrolledToBottom());
    ASSERT_TRUE(browser->ScrollTo(0, end.Top - 3));
    EXPECT_FALSE(browser->IsScrolledToBottom());
}

TEST_F(ZoomTest, TheDisplayPositionIsKeptByItsAnchor)
{
    ASSERT_TRUE(LoadPage(QStringLiteral("long.html"), LongPage()));
    ASSERT_TRUE(browser->ScrollTo(0, 1000));
    const TOstWebBrowserDisplayState w = browser->SaveDisplayState(false);
    EXPECT_EQ(w.ScrollTop, 1000);
    EXPECT_EQ(w.Zoom, 100);
    EXPECT_EQ(w.ControlHeight, 300);
    EXPECT_EQ(browser->SaveDisplayState(true).ScrollTop, 0);

    // A zoom keeps the middle of the view where it was, whatever the engine's version.
    browser->SetZoomScale(200);
    const TOstWebBrowserDisplayState c = browser->SaveDisplayState(false);
    ASSERT_GT(c.ClientHeight, 0);
    EXPECT_EQ(c.ClientHeight, w.ClientHeight / 2);
    const double ry = double(c.ScrollHeight) / w.ScrollHeight;
    EXPECT_EQ(browser->GetScrollPos().Y, int((1000 + w.ClientHeight / 2) * ry) - c.ClientHeight / 2);

    // The same without a change of zoom or size does nothing.
    ASSERT_TRUE(browser->ScrollTo(0, 10));
    browser->RestoreDisplayState(browser->SaveDisplayState(false));
    EXPECT_EQ(browser->GetScrollPos().Y, 10);

    // When the page grew with the change, the anchor's line is scaled with it and then put
    // back at the middle of the view: the line at 400 + 150 of a page half as high is at
    // 1100 now, and the view starts half its height above it.
    TOstWebBrowserDisplayState half = browser->SaveDisplayState(false);
    half.ScrollTop = 400;
    half.ScrollHeight = c.ScrollHeight / 2;
    half.ClientHeight = 300;
    half.Zoom = 100;
    browser->DispPosZoom = mwbdpMIDDLE;
    browser->RestoreDisplayState(half);
    EXPECT_EQ(browser->GetScrollPos().Y, (400 + 150) * 2 - c.ClientHeight / 2);

    // The top anchor keeps the top.
    browser->DispPosZoom = mwbdpTOP;
    ASSERT_TRUE(browser->ScrollTo(0, 600));
    browser->SetZoomScale(100);
    EXPECT_EQ(browser->GetScrollPos().Y, 600);

    // A resize keeps the bottom anchor's line at the bottom.
    browser->DispPosResize = mwbdpBOTTOM;
    ASSERT_TRUE(browser->ScrollTo(0, 1000));
    const TOstWebBrowserDisplayState tall = browser->SaveDisplayState(false);
    browser->SetBounds(0, 0, 400, 200);
    const TOstWebBrowserDisplayState shorter = browser->SaveDisplayState(false);
    ASSERT_LT(shorter.ClientHeight, tall.ClientHeight);
    EXPECT_EQ(browser->GetScrollPos().Y, 1000 + tall.ClientHeight - shorter.ClientHeight);
}

TEST_F(ZoomTest, AStateThatCannotBeMeasuredYetIsKeptForLater)
{
    loader->Add(kBase + u"long.html", LongPage());
    ASSERT_TRUE(browser->Navigate(kBase + u"long.html"));
    TOstWebBrowserDisplayState s;
    s.ScrollTop = 900;
    s.ClientWidth = 400;
    s.ClientHeight = 300;
    s.ScrollWidth = 400;
    s.ScrollHeight = 3200;
    s.ControlWidth = 400;
    s.ControlHeight = 300;
    s.Zoom = 50; // as it was before the page was zoomed
    browser->RestoreDisplayState(s);
    EXPECT_EQ(browser->StoredDisplayState().ScrollTop, 900);
    ASSERT_TRUE(WaitUntil([&] { return browser->HTMLDocument()->Ready(); }, 10000, WaitPump::Messages));
    browser->DispPosZoom = mwbdpTOP;
    browser->RestoreDisplayState(TOstWebBrowserDisplayState{});
    EXPECT_EQ(browser->GetScrollPos().Y, 900);
    // A navigation forgets it.
    ASSERT_TRUE(browser->Navigate(kBase + u"long.html"));
    EXPECT_EQ(browser->StoredDisplayState().ScrollTop, 0);
}
