/*
 * Checks the drawn link and the two controls that carry it, the welcome panel and the result list,
 * mostly by comparing pixels and counting callbacks. The link paints one picture per state, and
 * drawing it somewhere sets the rectangle in which the mouse is then tested. The panel tests run
 * on a PanelHost, which replaces the panel's clock and renders the panel into an image. Colours
 * are compared exactly, so the sample points lie inside plain areas or a little off the edges.
 */
#include "kesLxReadSearch.h"

#include "FolvaneTest.h"
#include "WaitUntil.h"

#include "VclForms.h"
#include "VclGraphics.h"
#include "VclMessages.h"

#include "WinTime.h"
#include "WinWindows.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The first column of Image holding a pixel of exactly Colour (#RRGGBB); -1 when none.
int FirstColumnWith(const QImage& Image, QRgb Colour)
{
    // The mask drops the alpha byte, which QImage::pixel sets to 255 for opaque pictures. Blended
    // pixels at the edge of a letter do not match, so the column found can lie slightly to the
    // right of where the text starts.
    for (int x = 0; x < Image.width(); ++x)
        for (int y = 0; y < Image.height(); ++y)
            if ((Image.pixel(x, y) & 0xFFFFFF) == Colour)
                return x;
    return -1;
}

} // namespace

// The last argument of SetText asks for the minimum size of 410 x 20. The text is much narrower
// than that, so its position shows the alignment.
TEST_F(FolvaneTest, ALinkDrawnAtItsMinimumSizeIsRightAlignedInIt)
{
    vcl::TForm host(nullptr);
    TLxPanelDrawLinkButton link(&host);
    vcl::TFont font;
    font.SetName(QStringLiteral("DejaVu Sans"));
    font.SetSize(9);
    link.SetText(QStringLiteral("New downloads"), &font, true);
    vcl::TBitmap* normal = link.StateBitmap(0);
    ASSERT_NE(normal, nullptr);
    EXPECT_GE(normal->GetWidth(), 410);
    EXPECT_GE(normal->GetHeight(), 20);
    const QImage image = normal->Image();
    const int first = FirstColumnWith(image, 0x0066CC);
    // The text lies wholly in the right half, which a left-aligned or centred one would not.
    EXPECT_GT(first, normal->GetWidth() / 2);
    // State 2 is the disabled look: the blue of the link is absent and the text is grey.
    EXPECT_EQ(FirstColumnWith(link.StateBitmap(2)->Image(), 0x0066CC), -1);
    EXPECT_GT(FirstColumnWith(link.StateBitmap(2)->Image(), 0xCCCCCC), normal->GetWidth() / 2);

    // Without the minimum the picture fits the text and the text starts at x 2.
    link.SetText(QStringLiteral("New downloads"), &font, false);
    EXPECT_LT(link.StateBitmap(0)->GetWidth(), 410);
    // Some columns of room beyond x 2, because the first fully coloured pixel may come after a
    // blended one.
    EXPECT_LE(FirstColumnWith(link.StateBitmap(1)->Image(), 0x0066CC), 4);
    // An empty text leaves no picture at all, so callers must expect null here.
    link.SetText(QString(), &font, false);
    EXPECT_EQ(link.StateBitmap(0), nullptr);
}

// Feeds the mouse events straight into the link, without window messages. Only a press and a
// release that both hit it, with the left button, count as a click.
TEST_F(FolvaneTest, ALinkClicksOnlyWhenPressedAndReleasedOverItWithTheLeftButton)
{
    vcl::TForm host(nullptr);
    TLxPanelDrawLinkButton link(&host);
    vcl::TFont font;
    link.SetText(QStringLiteral("Link"), &font, false);
    int clicks = 0;
    link.OnClick = [&](vcl::TObject*) { ++clicks; };
    vcl::TBitmap canvas(200, 100);
    // The link must be drawn first: the hit rectangle read on the next line follows from the place
    // it was drawn at.
    link.Draw(canvas.GetCanvas(), 10, 10);
    const vcl::TRect hit = link.GetHitRect();
    const int inX = hit.Left + 3, inY = hit.Top + 3;

    struct Case {
        int DownX;
        int UpX;
        bool Left;
        int Clicks;
    };
    // Press inside and release outside, press outside and release inside, the right
    // button, and a full left click.
    for (const Case& c : {Case{inX, 150, true, 0}, Case{150, inX, true, 0}, Case{inX, inX, false, 0},
                          Case{inX, inX, true, 1}}) {
        clicks = 0;
        // The arguments are pressed, released, left button, host active, and the position. Here
        // that is a press at DownX, followed by the release at UpX.
        link.MouseEvent(true, false, c.Left, true, c.DownX, inY);
        link.MouseEvent(false, true, c.Left, true, c.UpX, inY);
        EXPECT_EQ(clicks, c.Clicks) << c.DownX << ' ' << c.UpX << ' ' << c.Left;
    }
    // Hover shows state 1 and leaving it state 0; the change is reported.
    EXPECT_TRUE(link.MouseEvent(false, false, false, true, 150, inY));
    EXPECT_EQ(link.GetState(), 0);
    EXPECT_TRUE(link.MouseEvent(false, false, false, true, inX, inY));
    EXPECT_EQ(link.GetState(), 1);
    // A move within the link changes nothing, and false tells the host that it need not repaint.
    EXPECT_FALSE(link.MouseEvent(false, false, false, true, inX + 1, inY));
    EXPECT_TRUE(link.MouseEvent(false, false, false, true, 150, inY));
    EXPECT_EQ(link.GetState(), 0);

    // Disabled: no click; an inactive host empties the hit rectangle.
    link.SetEnabled(false);
    clicks = 0;
    link.MouseEvent(true, false, true, true, inX, inY);
    link.MouseEvent(false, true, true, true, inX, inY);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(link.GetState(), 2);
    link.SetEnabled(true);
    // The fourth argument is now false for an inactive host. The rectangle becomes empty, seen by
    // its right side lying left of its left side.
    EXPECT_TRUE(link.MouseEvent(false, false, false, false, inX, inY));
    EXPECT_LT(link.GetHitRect().Right, link.GetHitRect().Left);
    // The host is active again and the point is the same, but the link has not been drawn since,
    // so there is nothing to hit.
    link.MouseEvent(true, false, true, true, inX, inY);
    link.MouseEvent(false, true, true, true, inX, inY);
    EXPECT_EQ(clicks, 0);
}

namespace {

// A panel on a form, with its pictures in a folder of the test.
struct PanelHost {
    // The form is the panel's owner, so the plain pointer below is not deleted here and is valid
    // as long as the form lives.
    std::unique_ptr<vcl::TForm> Form = std::make_unique<vcl::TForm>(nullptr);
    TLxSearchPanel* Panel = nullptr;
    // The time the panel sees, counted in days; a test moves it forward by hand.
    win::TDateTime Now = win::Now();

    explicit PanelHost(const QString& Folder)
    {
        Form->SetBounds(0, 0, 900, 700);
        Panel = new TLxSearchPanel(Form.get());
        Panel->SetParent(Form.get());
        Panel->SetAlign(vcl::alClient);
        Panel->PictureFolder = Folder;
        // Not before the panel's own first reading of the clock.
        Now = win::Now();
        // The function refers to this object, so a PanelHost must stay where it was made and not
        // be moved.
        Panel->Clock = [this]() { return Now; };
    }

    // The panel as painted.
    QImage Picture()
    {
        // Shown before it is grabbed, so that the alignment has given the panel its final size.
        Form->Show();
        return Panel->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

void SavePng(const QString& File, int Width, int Height, QRgb Colour)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Colour);
    // A failed ASSERT leaves this helper but not the test that called it; the test goes on and
    // fails at its own checks.
    ASSERT_TRUE(image.save(File, "PNG"));
}

} // namespace

// Walks one panel through its views in turn: the welcome picture, the start view, and a language
// without pictures. The later steps build on the state the earlier ones left.
TEST_F(FolvaneTest, TheWelcomePanelShowsTheLanguagesPicturesWithTheLinkOrItsTextOrNothing)
{
    const QString folder = Root() + QStringLiteral("/pictures/");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The file names end in the language's four hexadecimal digits. W is the welcome picture, T
    // the one above the find box and B the one below it; each has its own colour, so a pixel tells
    // which one was painted.
    SavePng(folder + QStringLiteral("W0409.png"), 500, 300, 0x123456);
    SavePng(folder + QStringLiteral("T0409.png"), 200, 40, 0x00AA00);
    SavePng(folder + QStringLiteral("B0409.png"), 200, 30, 0xAA0000);

    PanelHost host(folder);
    TLxSearchPanel* panel = host.Panel;
    vcl::TFont font;
    panel->SetLinkText(QStringLiteral("New downloads"), &font, true);
    panel->SetLanguage({0x0409, 0, 0});
    ASSERT_NE(panel->GetWelcomeImage(), nullptr);
    EXPECT_EQ(panel->GetWelcomeImage()->GetWidth(), 500);
    panel->SetShowWelcome(true);
    {
        // Centred, with the link drawn over it 185 pixels in and down.
        const QImage image = host.Picture();
        // Computed from the client area and not from the form's 900 x 700. A client width of 900
        // would give (900 - 500) / 2 = 200.
        const int left = (panel->ClientWidth() - 500) / 2, top = (panel->ClientHeight() - 300) / 2;
        // Two pixels inside the left edge and, on the next line, two outside it: together they fix
        // where the picture starts.
        EXPECT_EQ(image.pixel(left + 2, top + 2) & 0xFFFFFF, 0x123456u);
        EXPECT_EQ(image.pixel(left - 2, top + 2) & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(panel->GetLink()->GetHitRect().Top, top + 185);
        EXPECT_GT(panel->GetLink()->GetHitRect().Right, left + 185);
    }
    // A left click on the link asks for new downloads; one beside it does not.
    int downloads = 0;
    panel->OnNewDownloadLick = [&](vcl::TObject*) { ++downloads; };
    const vcl::TRect link = panel->GetLink()->GetHitRect();
    // Goes through the panel's window messages, unlike the test above. SendMessage returns after
    // the message was handled, so the count can be checked at once. The release carries no button
    // flag because the button is up by then.
    auto click = [&](int X, int Y) {
        win::SendMessage(panel->Handle(), vcl::WM_LBUTTONDOWN, vcl::MK_LBUTTON, vcl::PointToLParam(X, Y));
        win::SendMessage(panel->Handle(), vcl::WM_LBUTTONUP, 0, vcl::PointToLParam(X, Y));
    };
    click(link.Right + 20, link.Top + 5);
    EXPECT_EQ(downloads, 0);
    // Near the right end, since a link at its minimum size has its text there.
    click(link.Right - 5, link.Top + 5);
    EXPECT_EQ(downloads, 1);

    // The start view: the pictures 1 pixel above and below the box, nothing of the welcome.
    vcl::TFrame box(host.Form.get());
    box.SetParent(panel);
    box.SetBounds(300, 300, 300, 45);
    panel->SetFindBoxFrame(&box);
    panel->SetShowStartMessage(true);
    // The two views exclude each other: turning on the start view turns the welcome off, and the
    // reverse is checked further down.
    EXPECT_FALSE(panel->GetShowWelcome());
    {
        const QImage image = host.Picture();
        const int centre = panel->ClientWidth() / 2;
        // The box starts at y 300 and row 299 stays free, so the 40 rows of the upper picture are
        // 259 to 298. This line and the next test both ends.
        EXPECT_EQ(image.pixel(centre, 299 - 1) & 0xFFFFFF, 0x00AA00u);
        EXPECT_EQ(image.pixel(centre, 299 - 40) & 0xFFFFFF, 0x00AA00u);
        // The box ends at 300 + 45 = 345 with one free row, so the lower picture fills rows 346 to
        // 375 and row 376 is white again.
        EXPECT_EQ(image.pixel(centre, 346) & 0xFFFFFF, 0xAA0000u);
        EXPECT_EQ(image.pixel(centre, 346 + 30) & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(image.pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu);
    }
    panel->SetShowWelcome(true);
    EXPECT_FALSE(panel->GetShowStartMessage());

    // No picture for the language: the welcome text between two green bars, else white.
    panel->SetLanguage({0x0407, 0, 0});
    EXPECT_EQ(panel->GetWelcomeImage(), nullptr);
    EXPECT_EQ(host.Picture().pixel(panel->ClientWidth() / 2, panel->ClientHeight() / 2) & 0xFFFFFF, 0xFFFFFFu);
    // The text holds a backslash and an n as two characters, which the panel turns into a line
    // break.
    panel->SetWelcomeText(QStringLiteral("Welcome\\nto the library"));
    vcl::TBitmap* made = panel->GetWelcomeImage();
    ASSERT_NE(made, nullptr);
    const QImage welcome = made->Image();
    // Samples the bar at the top, then the one at the bottom; row 14 is already below the upper
    // bar.
    EXPECT_EQ(welcome.pixel(2, 2) & 0xFFFFFF, 0x00F000u);
    EXPECT_EQ(welcome.pixel(2, made->GetHeight() - 3) & 0xFFFFFF, 0x00F000u);
    EXPECT_EQ(welcome.pixel(2, 14) & 0xFFFFFF, 0xFFFFFFu);
    // Two lines of 20 point text, 8 pixels apart, in 64 more pixels.
    vcl::TBitmap measure(1, 1);
    // Measured with the panel's own font at 20 points, so the expected height follows whatever
    // font the machine has. A line of 30 pixels would give 2 * 30 + 8 + 64 = 132.
    measure.GetCanvas()->GetFont()->Assign(panel->Font());
    measure.GetCanvas()->GetFont()->SetSize(20);
    const int line = measure.GetCanvas()->TextHeight(QStringLiteral("Welcome"));
    EXPECT_NEAR(made->GetHeight(), 2 * line + 8 + 64, 2);
}

TEST_F(FolvaneTest, TheWelcomePanelAsksForTheLinksStateAtMostOnceASecond)
{
    PanelHost host(Root());
    TLxSearchPanel* panel = host.Panel;
    int asks = 0;
    panel->OnUpdateEnabled = [&](vcl::TObject*) { ++asks; };
    panel->SetShowWelcome(true);
    // Turning the view on asks at once, without waiting for the first second to pass.
    EXPECT_EQ(asks, 1);
    // 2.5 s in steps of 0.1 s: asks at about 1 s and 2 s whichever way the sums round.
    for (int i = 0; i < 25; ++i) {
        // Times are in days, so a tenth of a second is 0.1 / 86400.
        host.Now += 0.1 / 86400.0;
        panel->CheckUpdateEnabled();
    }
    // The one from turning the view on and the two during the 2.5 seconds.
    EXPECT_EQ(asks, 3);
    // Not while the welcome view is off.
    panel->SetShowWelcome(false);
    // Five seconds are well over the limit, so only the hidden view can hold the question back.
    host.Now += 5.0 / 86400.0;
    panel->CheckUpdateEnabled();
    EXPECT_EQ(asks, 3);
}

// Paging is a repeating timer that calls OnUpdateCount; clearing the list has to stop it and reset
// the selection and the link as well.
TEST_F(FolvaneTest, TheResultListPagesWhileArmedAndClearsToTheTop)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    auto* list = new TLxSearchListView(&form);
    list->SetParent(&form);
    list->SetAlign(vcl::alClient);
    // Nobody listens to OnUpdateCount yet, so the timer is not started and the call gives false.
    EXPECT_FALSE(list->StartPaging(5));
    int ticks = 0;
    list->OnUpdateCount = [&](vcl::TObject*) {
        // Stops the timer from inside its own callback, which the list has to allow.
        if (++ticks == 3)
            list->StopPaging();
    };
    ASSERT_TRUE(list->StartPaging(5));
    EXPECT_EQ(list->GetPagingInterval(), 5u);
    ASSERT_TRUE(WaitUntil([&] { return ticks >= 3; }, 3000, WaitPump::Messages));
    EXPECT_FALSE(list->IsPaging());
    // The condition never holds, so this just handles messages for 50 ms. That is ten intervals,
    // time enough for a timer still running to raise the count.
    WaitUntil([] { return false; }, 50, WaitPump::Messages);
    EXPECT_EQ(ticks, 3);

    for (int i = 0; i < 5; ++i)
        list->Items()->Add(QStringLiteral("item %1").arg(i), nullptr);
    // Selection, timer and link are all set up before ClearItems, so that each of the checks after
    // it has something to undo.
    list->SetItemIndex(2);
    list->StartPaging(100);
    vcl::TFont font;
    list->SetLinkText(QStringLiteral("More"), &font, false);
    vcl::TBitmap canvas(400, 300);
    // Drawing the link is what makes it count as shown.
    list->DrawLinkAt(canvas.GetCanvas(), 20, 40);
    EXPECT_TRUE(list->GetShowLink());
    list->ClearItems();
    EXPECT_EQ(list->Items()->GetCount(), 0);
    EXPECT_EQ(list->GetItemIndex(), -1);
    EXPECT_FALSE(list->IsPaging());
    EXPECT_FALSE(list->GetShowLink());
    // The hit rectangle is emptied too; otherwise a click on the cleared list could still reach
    // the old link.
    EXPECT_LT(list->GetLink()->GetHitRect().Right, list->GetLink()->GetHitRect().Left);
}
