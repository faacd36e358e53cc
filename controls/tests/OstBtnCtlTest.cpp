/*
 * Checks the push button, the link button and the glyph button by painting them into images and
 * comparing single pixels or counting those near a colour. A test puts a control on a shown form,
 * changes a property or sends it a message, then grabs it again, so a change is judged by the
 * paint that follows it. Stages within a test build on the state left by the one before, so their
 * order matters.
 */
#include "FolvaneTest.h"

#include "OstBtnCtl.h"
#include "kesLxReadBitBtn.h"

#include "OstDrawUtl.h"

#include "VclForms.h"
#include "VclGraphics.h"
#include "VclMessages.h"

#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>

using namespace vcl;

namespace {

// The value is opaque, like what pixel() returns for the RGB32 images from Grab, so the two can be
// compared with ==.
QRgb Rgb(TColor c)
{
    return ColorToQColor(c).rgb();
}

// Compares channel by channel and ignores alpha: with the default of 6, a channel of 100 is near
// 106 but not 107.
bool Near(QRgb a, QRgb b, int tolerance = 6)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// QRect's right() and bottom() are the last column and row inside it, hence <=: QRect(30, 5, 50,
// 25) covers x 30 to 79 and y 5 to 29. The rectangle has to lie within the image. The wide default
// tolerance lets in the blended edges of smoothed text.
int CountNear(const QImage& img, const QRect& r, QRgb colour, int tolerance = 40)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += Near(img.pixel(x, y), colour, tolerance);
    return n;
}

// grab() paints the widget before it returns, so paint handlers set by a test run inside this
// call.
QImage Grab(TWinControl* c)
{
    return c->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The form is declared first because the buttons' initialisers take its address, and members are
// built in order of declaration.
struct ButtonForm {
    TForm form{nullptr};
    // First in the tab order, so that it has the focus when the form shows.
    TOstButton* other = new TOstButton(&form);
    TOstButton* button = new TOstButton(&form);
    ButtonForm()
    {
        form.SetBounds(0, 0, 300, 120);
        other->SetParent(&form);
        other->SetBounds(150, 60, 50, 20);
        button->SetParent(&form);
        // Width and height stay at the button's defaults, which the fixed pixel positions in the
        // tests rely on.
        button->SetLeft(10);
        button->SetTop(10);
        button->SetCaption(QStringLiteral("Open"));
        form.Show();
    }
};

} // namespace

TEST_F(FolvaneTest, ButtonStagesDrawTheirColoursByState)
{
    ButtonForm f;
    TOstButton* b = f.button;
    ASSERT_EQ(b->GetWidth(), 110);
    ASSERT_EQ(b->GetHeight(), 35);
    TOstButtonColors* colours = b->ButtonColors();
    // The inner rectangle is (1, 1)-(108, 33): the frame just outside it, its corners
    // unpainted, the under line below and right of it, the gradient inside.
    QImage img = Grab(b);
    // Right and bottom are exclusive: the inside ends at column 107 and row 32, the frame takes
    // column 108 and row 33, and the under line the last column 109 and row 34.
    EXPECT_EQ(img.pixel(50, 0), Rgb(colours->BorderColor()));
    EXPECT_EQ(img.pixel(0, 10), Rgb(colours->BorderColor()));
    EXPECT_EQ(img.pixel(108, 10), Rgb(colours->BorderColor()));
    EXPECT_EQ(img.pixel(50, 33), Rgb(colours->BorderColor()));
    EXPECT_EQ(img.pixel(0, 0), Rgb(clWindow));
    EXPECT_EQ(img.pixel(108, 33), Rgb(clWindow));
    EXPECT_EQ(img.pixel(50, 34), Rgb(colours->BorderUnderColor()));
    EXPECT_EQ(img.pixel(109, 10), Rgb(colours->BorderUnderColor()));
    // Rows 1 and 32 are the ends of the gradient, so they come near its end colours without having
    // to match exactly.
    EXPECT_TRUE(Near(img.pixel(5, 1), Rgb(colours->BackTopColor())));
    EXPECT_TRUE(Near(img.pixel(5, 32), Rgb(colours->BackBottomColor())));
    EXPECT_GT(CountNear(img, QRect(30, 5, 50, 25), Rgb(clWindowText)), 8) << "the caption";

    // Pressed: the click colour in place of the gradient.
    b->Perform(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(5, 5));
    EXPECT_TRUE(b->Status().Contains(mbsClicked));
    img = Grab(b);
    EXPECT_EQ(img.pixel(5, 5), Rgb(colours->BackClickColor()));
    b->Perform(WM_LBUTTONUP, 0, PointToLParam(5, 5));
    EXPECT_FALSE(b->Status().Contains(mbsClicked));

    // Hovered: the enter frame, low colour on the left, high colour on top.
    b->Perform(CM_MOUSEENTER, 0, 0);
    img = Grab(b);
    EXPECT_EQ(img.pixel(1, 10), Rgb(colours->EnterLowColor()));
    EXPECT_EQ(img.pixel(107, 10), Rgb(colours->EnterLowColor()));
    EXPECT_EQ(img.pixel(50, 1), Rgb(colours->EnterHiColor()));
    // Hovered and focused: still the enter colours, now with the shadow frame inside.
    ASSERT_TRUE(b->SetFocus());
    EXPECT_TRUE(b->Status().Contains(mbsFocus));
    img = Grab(b);
    EXPECT_EQ(img.pixel(1, 10), Rgb(colours->EnterLowColor()));
    EXPECT_EQ(img.pixel(2, 10), Rgb(clBtnShadow));
    // Focused alone: the same frame in the focus colours.
    b->Perform(CM_MOUSELEAVE, 0, 0);
    img = Grab(b);
    EXPECT_EQ(img.pixel(1, 10), Rgb(colours->ExitFocusLowColor()));
    EXPECT_EQ(img.pixel(50, 1), Rgb(colours->ExitFocusHiColor()));
    b->SetShowFocusLine(false);
    img = Grab(b);
    EXPECT_NE(img.pixel(1, 10), Rgb(colours->ExitFocusLowColor()));
    EXPECT_NE(img.pixel(2, 10), Rgb(clBtnShadow));

    // Disabled: the disabled background and frame, a grey caption.
    b->SetEnabled(false);
    img = Grab(b);
    EXPECT_TRUE(b->Status().Contains(mbsDisabled));
    EXPECT_EQ(img.pixel(5, 5), Rgb(colours->BackDisableColor()));
    EXPECT_EQ(img.pixel(50, 0), Rgb(colours->BorderDisableColor()));
    EXPECT_GT(CountNear(img, QRect(30, 5, 50, 25), Rgb(clGrayText)), 8);
    // The narrow tolerance keeps a dark grey from counting as the normal text colour.
    EXPECT_EQ(CountNear(img, QRect(30, 5, 50, 25), Rgb(clWindowText), 10), 0);
}

TEST_F(FolvaneTest, ButtonStagesCanBeTakenOverOneByOne)
{
    ButtonForm f;
    TOstButton* b = f.button;
    b->ButtonColors()->SetColor(TOstButtonColors::BorderUnder, clLime);
    QList<TOstButtonDrawMode> modes;
    bool skipFrame = true;
    // Setting defaultDraw to false leaves out the default drawing of that stage. skipFrame is
    // captured by reference, so the assignment further down changes what later paints do.
    b->OnCustomDraw = [&](TObject*, TOstButtonDrawMode mode, TRect, TOstButtonStatus, bool& defaultDraw) {
        modes << mode;
        if (mode == mbdButtonFrame && skipFrame)
            defaultDraw = false;
    };
    QImage img = Grab(b);
    // The list is exact: one grab must mean one pass through these stages. The enter frame stage
    // is reported although the button is neither hovered nor focused.
    EXPECT_EQ(modes, (QList<TOstButtonDrawMode>{mbdBackground, mbdBackImage, mbdClientText, mbdEnterFrame,
                                               mbdButtonFrame}));
    EXPECT_EQ(img.pixel(50, 0), Rgb(clWindow)) << "no frame";
    EXPECT_NE(img.pixel(50, 34), Rgb(b->ButtonColors()->BorderUnderColor())) << "no under line";
    EXPECT_TRUE(Near(img.pixel(5, 2), Rgb(b->ButtonColors()->BackTopColor()))) << "the gradient stays";

    // The caption rectangle is reported when it changes, not at every paint.
    skipFrame = false;
    QList<TRect> rects;
    b->OnChangeTextRect = [&](TObject*, TRect& r) { rects << r; };
    Grab(b);
    EXPECT_TRUE(rects.isEmpty());
    b->Padding()->SetBounds(5, 5, 5, 5);
    Grab(b);
    Grab(b);
    // Two paints after one padding change give one report. The rectangle is the inside (1,
    // 1)-(108, 33) less 5 on each side: 1 + 5 = 6, 108 - 5 = 103, 33 - 5 = 28.
    ASSERT_EQ(rects.size(), 1);
    EXPECT_EQ(rects[0], Rect(6, 6, 103, 28));
    // Widths are held to the range 0 to 20.
    b->SetBorderLineWidth(25);
    EXPECT_EQ(b->GetBorderLineWidth(), 20);
    b->SetBorderLineWidth(-3);
    EXPECT_EQ(b->GetBorderLineWidth(), 0);
    b->SetShowUnderLine(false);
    b->Padding()->SetBounds(0, 0, 0, 0);
    TRect r;
    Grab(b);
    b->GetTextRect(r);
    EXPECT_EQ(r, b->GetClientRect()) << "no frame, no under line: the caption has the whole button";
    // A handler may move the caption.
    b->OnChangeTextRect = [](TObject*, TRect& r) { r.Left = r.Right - 30; };
    b->SetAlignment(taLeftJustify);
    // The handler is called when the rectangle changes, so the padding is altered by one pixel to
    // bring that about. The right edge stays at 110, which puts the left one at 110 - 30 = 80,
    // where the second count looks for text.
    b->Padding()->SetLeft(1);
    img = Grab(b);
    EXPECT_EQ(CountNear(img, QRect(0, 0, 70, 35), Rgb(clWindowText), 30), 0);
    EXPECT_GT(CountNear(img, QRect(80, 0, 30, 35), Rgb(clWindowText), 30), 10);
}

TEST_F(FolvaneTest, ButtonsSizeThemselvesToTheirCaption)
{
    ButtonForm f;
    TOstButton* b = f.button;
    TSize text;
    // The button adds 8 to each dimension, so a text of 30 by 15 gives 38 by 23.
    b->MeasureText(text);
    b->SetAutoSize(true);
    EXPECT_EQ(b->GetWidth(), text.cx + 8);
    EXPECT_EQ(b->GetHeight(), text.cy + 8);
    // Two lines one pixel apart, centred as one block.
    b->SetCaption(QStringLiteral("Open\r\nClose"));
    TSize two;
    b->MeasureText(two);
    // A separate canvas with the button's font gives the height of one line independently of
    // MeasureText. A line of 15 gives 2 * 15 + 1 = 31 for the text and, with auto size still on,
    // 39 for the button.
    QImage scratch(1, 1, QImage::Format_RGB32);
    TCanvas m(&scratch);
    m.SetFont(b->Font());
    EXPECT_EQ(two.cy, 2 * m.TextHeight(QStringLiteral("Open")) + 1);
    EXPECT_EQ(b->GetHeight(), two.cy + 8);
    b->SetAutoSize(false);
    b->SetBounds(10, 10, 110, 60);
    const QImage img = Grab(b);
    int top = -1, bottom = -1;
    for (int y = 0; y < 60; ++y)
        for (int x = 20; x < 90; ++x)
            if (Near(img.pixel(x, y), Rgb(clWindowText), 60)) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
    ASSERT_GE(top, 0);
    // The block (two.cy high) sits in the middle of the caption rectangle 4..55.
    const int blockTop = 4 + (51 - two.cy) / 2;
    EXPECT_GE(top, blockTop);
    EXPECT_LE(bottom, blockTop + two.cy);
    EXPECT_GT(bottom - top, two.cy / 2);
}

TEST_F(FolvaneTest, TransparentButtonsLeaveTheirParentShowing)
{
    ButtonForm f;
    f.form.SetColor(clRed);
    TOstButton* b = f.button;
    b->SetTransparent(true);
    EXPECT_TRUE(b->GetTransparent());
    // The form is grabbed instead of the button, so that what shows through can be seen. The
    // button sits at (10, 10), hence the 10 in the positions.
    QImage img = f.form.PaintWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(img.pixel(10 + 5, 10 + 5), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(10 + 50, 10 + 0), Rgb(b->ButtonColors()->BorderColor())) << "the frame is drawn";
    b->SetTransparent(false);
    img = f.form.PaintWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(img.pixel(10 + 5, 10 + 5), qRgb(255, 0, 0));
}

TEST_F(FolvaneTest, LinkButtonsShowTheLinkCursorWhileHovered)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 100);
    auto* link = new TOstLinkButton(&form);
    link->SetParent(&form);
    link->SetBounds(10, 10, 100, 25);
    link->SetCaption(QStringLiteral("Help"));
    link->SetCursor(crHelp);
    form.Show();
    EXPECT_TRUE(Screen->HasCursor(OstLinkCursorId));
    EXPECT_EQ(Screen->QtCursor(OstLinkCursorId).shape(), Qt::BitmapCursor);
    EXPECT_EQ(OstGetLinkCursor(), OstLinkCursorId);
    auto grabLink = [&] { return Grab(link); };
    QImage img = grabLink();
    EXPECT_GT(CountNear(img, QRect(0, 0, 100, 25), Rgb(clHotLight), 40), 10);
    EXPECT_EQ(link->GetCursor(), crHelp);

    link->Perform(CM_MOUSEENTER, 0, 0);
    img = grabLink();
    EXPECT_EQ(link->GetCursor(), OstLinkCursorId);
    EXPECT_GT(CountNear(img, QRect(0, 0, 100, 25), Rgb(clPurple), 40), 10);
    EXPECT_EQ(CountNear(img, QRect(0, 0, 100, 25), Rgb(clHotLight), 10), 0);
    // Underlined: a row of caption-coloured pixels wider than any letter.
    int longest = 0;
    // A gap or a new row starts the run again at 0. Letter strokes give short runs, the line under
    // the text a long one.
    for (int y = 0; y < 25; ++y) {
        int run = 0;
        for (int x = 0; x < 100; ++x) {
            run = Near(img.pixel(x, y), Rgb(clPurple), 40) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    EXPECT_GT(longest, 15);
    link->Perform(CM_MOUSELEAVE, 0, 0);
    grabLink();
    EXPECT_EQ(link->GetCursor(), crHelp);
    // Without the link handler the cursor stays.
    link->SetLinkHandler(false);
    link->Perform(CM_MOUSEENTER, 0, 0);
    grabLink();
    EXPECT_EQ(link->GetCursor(), crHelp);
}

TEST_F(FolvaneTest, GlyphButtonTakesArrowAndReturnKeysItself)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 100);
    auto* own = new TLxBitBtn(&form);
    auto* next = new TLxBitBtn(&form);
    own->SetParent(&form);
    next->SetParent(&form);
    own->SetBounds(10, 10, 80, 25);
    next->SetBounds(100, 10, 80, 25);
    QList<WORD> keys;
    own->OnKeyDown = [&](TObject*, WORD& key, TShiftState) { keys << key; };
    form.Show();
    ASSERT_TRUE(own->SetFocus());
    // sendEvent returns once the event is handled and does not take ownership, so the events can
    // live on the stack.
    auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
        QKeyEvent down(QEvent::KeyPress, key, mods);
        QCoreApplication::sendEvent(own->PaintWidget(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, mods);
        QCoreApplication::sendEvent(own->PaintWidget(), &up);
    };
    press(Qt::Key_Down, Qt::NoModifier);
    press(Qt::Key_Up, Qt::NoModifier);
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(keys, (QList<WORD>{VK_DOWN, VK_UP, VK_RETURN}));
    EXPECT_TRUE(own->Focused());
    // With Shift the arrow is the form's: it moves the focus on.
    press(Qt::Key_Down, Qt::ShiftModifier);
    // Still three keys: the shifted arrow did not reach the button's key handler.
    EXPECT_EQ(keys.size(), 3);
    EXPECT_TRUE(next->Focused());
}
