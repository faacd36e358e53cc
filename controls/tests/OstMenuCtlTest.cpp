/*
 * Checks two ways of drawing menu entries: a popup menu that measures and draws its items, and a
 * menu item that draws itself inside an ordinary menu and passes its text through hooks. Sizes are
 * read inside a popup handler that receives the built menu, while drawing goes to an in-memory
 * image whose pixels are sampled or counted. Text sizes are measured with the same fonts at run
 * time, since they depend on the platform. Menus and items are changed step by step within a test,
 * so the order of the setters matters.
 */
#include "FolvaneTest.h"

#include "OstMenuCtl.h"

#include "VclForms.h"
#include "VclGraphics.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QWidget>
#include <QWidgetAction>

#include <cstdlib>
#include <memory>

using namespace vcl;

namespace {

// The sizes of the entries of the menu that a popup shows (0 x 0 for a plain action).
QList<QSize> PopupSizes(TPopupMenu* menu)
{
    QList<QSize> sizes;
    // The handler refers to the local list, so it is valid only during this call. Each call
    // installs its own handler before opening the menu again.
    menu->PopupHandler = [&](QMenu* m) -> TMenuItem* {
        for (QAction* a : m->actions()) {
            // Only an entry with its own widget passes the cast. Others give a default QSize,
            // which the tests compare with another default QSize.
            auto* wa = qobject_cast<QWidgetAction*>(a);
            sizes << (wa ? wa->defaultWidget()->size() : QSize());
        }
        // Null means that no item is chosen.
        return nullptr;
    };
    menu->Popup(0, 0);
    return sizes;
}

TMenuItem* AddItem(TMenu* menu, TMenuItem* item, const QString& caption)
{
    item->Caption = caption;
    menu->Items()->Add(item);
    return item;
}

int TextHeight(TFont* font, const QString& text)
{
    // One pixel is enough because the canvas only measures here.
    QImage scratch(1, 1, QImage::Format_RGB32);
    TCanvas c(&scratch);
    c.SetFont(font);
    return c.TextExtent(text).cy;
}

QImage DrawOn(int w, int h, const std::function<void(TCanvas*)>& draw)
{
    QImage img(w, h, QImage::Format_RGB32);
    // The black ground is what remains wherever the draw callback paints nothing.
    img.fill(Qt::black);
    TCanvas canvas(&img);
    draw(&canvas);
    // The canvas lets go of the image before it is returned, so no drawing device stays attached
    // to the result.
    canvas.SetDevice(nullptr);
    return img;
}

int CountColour(const QImage& img, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) == colour;
    return n;
}

// Pixels within a small distance of the colour (text is drawn smoothed).
int CountNear(const QImage& img, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // The three channel differences are added up. Against black, (19, 19, 19) gives 57 and
            // counts, while (20, 20, 20) gives 60 and does not.
            const QRgb p = img.pixel(x, y);
            n += std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
                     std::abs(qBlue(p) - qBlue(colour)) < 60;
        }
    return n;
}

QRgb Rgb(TColor c)
{
    // The value is fully opaque, as are the pixels of an RGB32 image, so both can be compared
    // directly.
    return ColorToQColor(c).rgb();
}

} // namespace

TEST_F(FolvaneTest, SimplePopupMenuMeasuresItemsFromItsFontAndHeights)
{
    TForm form(nullptr);
    auto* menu = new TOstSimplePopupMenu(&form);
    menu->GetFont()->SetHeight(-11);
    menu->SetPlusHeight(8);
    AddItem(menu, new TMenuItem(&form), QStringLiteral("Zoom 100%"));
    AddItem(menu, new TMenuItem(&form), QStringLiteral("-"));
    const int text = TextHeight(menu->GetFont(), QStringLiteral("Zoom 100%"));
    QList<QSize> sizes = PopupSizes(menu);
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_EQ(sizes[0].height(), text + 8);
    // The separator is 2 high by itself plus the 8 set above; with the extra height back at 0 it
    // measures 2 below.
    EXPECT_EQ(sizes[1].height(), 10);
    EXPECT_TRUE(menu->OwnerDraw);
    // Measured: the caption's width plus 16, a separator 10; shown, both span the menu.
    QImage scratch(1, 1, QImage::Format_RGB32);
    TCanvas canvas(&scratch);
    int w = 0, h = 0;
    menu->MeasureMenuItem(menu->Items()->Items(1), &canvas, w, h);
    EXPECT_EQ(w, 10);
    // The reference width needs the menu's own font, otherwise it would not match what the menu
    // measures.
    canvas.SetFont(menu->GetFont());
    const int captionWidth = canvas.TextWidth(QStringLiteral("Zoom 100%")) + 16;
    menu->MeasureMenuItem(menu->Items()->Items(0), &canvas, w, h);
    EXPECT_EQ(w, captionWidth);
    EXPECT_EQ(sizes[0].width(), captionWidth);
    EXPECT_EQ(sizes[1].width(), captionWidth);

    // A fixed height replaces the automatic one for text and separators alike; the extra height of
    // 8 is still set but no longer counts.
    menu->SetItemHeight(20);
    sizes = PopupSizes(menu);
    EXPECT_EQ(sizes[0].height(), 20);
    EXPECT_EQ(sizes[1].height(), 20);

    // Negative values are stored as 0. An item height of 0 means automatic again, so text and
    // separator return to their bare heights.
    menu->SetPlusHeight(-1);
    EXPECT_EQ(menu->GetPlusHeight(), 0);
    menu->SetItemHeight(-5);
    EXPECT_EQ(menu->GetItemHeight(), 0);
    sizes = PopupSizes(menu);
    EXPECT_EQ(sizes[0].height(), text);
    EXPECT_EQ(sizes[1].height(), 2);
}

TEST_F(FolvaneTest, SimplePopupMenuDrawsSelectionOverTheDisabledLook)
{
    TForm form(nullptr);
    auto* menu = new TOstSimplePopupMenu(&form);
    TMenuItem* item = AddItem(menu, new TMenuItem(&form), QStringLiteral("W&W"));
    // The item stays disabled in every case, yet state 0 expects the normal text colour: the look
    // follows the state passed in, not the item's property.
    item->Enabled = false;
    struct Case {
        TOwnerDrawState state;
        TColor back, text;
    } cases[] = {
        {odSelected | odDisabled, clHighlight, clHighlightText},
        {odDisabled, clWindow, clGrayText},
        {0, clWindow, clMenuText},
        {odSelected, clHighlight, clHighlightText},
    };
    for (const Case& c : cases) {
        const QImage img = DrawOn(80, 20, [&](TCanvas* canvas) {
            menu->DrawMenuItem(item, canvas, Rect(0, 0, 80, 20), c.state);
        });
        // The corner pixel lies clear of the text and shows the background.
        EXPECT_EQ(img.pixel(1, 1), Rgb(c.back)) << c.state;
        // Where the system colours for text and background are equal, text pixels cannot be told
        // apart, so the count is skipped.
        if (Rgb(c.text) != Rgb(c.back)) {
            EXPECT_GT(CountNear(img, Rgb(c.text)), 10) << c.state;
        }
    }
    // The ampersand is drawn as it stands: the text is wider than "WW".
    const QImage amp = DrawOn(80, 20, [&](TCanvas* canvas) {
        menu->DrawMenuItem(item, canvas, Rect(0, 0, 80, 20), 0);
    });
    // Ends up as the rightmost column holding a pixel that differs from the background.
    int right = 0;
    for (int x = 0; x < 80; ++x)
        for (int y = 0; y < 20; ++y)
            if (amp.pixel(x, y) != Rgb(clWindow))
                right = std::max(right, x);
    QImage scratch(1, 1, QImage::Format_RGB32);
    TCanvas m(&scratch);
    m.SetFont(menu->GetFont());
    // The 8 taken off is half of the 16 that measuring adds to a caption's width.
    EXPECT_GT(right - 8, m.TextWidth(QStringLiteral("WW")));
    // A separator: a shadow line over a highlight line.
    TMenuItem* line = AddItem(menu, new TMenuItem(&form), QStringLiteral("-"));
    const QImage sep = DrawOn(40, 10, [&](TCanvas* canvas) {
        menu->DrawMenuItem(line, canvas, Rect(0, 0, 40, 10), 0);
    });
    // The two lines meet at the middle of the rectangle: for a height of 10 they are rows 4 and 5.
    EXPECT_EQ(sep.pixel(20, 4), Rgb(clBtnShadow));
    EXPECT_EQ(sep.pixel(20, 5), Rgb(clBtnHighlight));
}

TEST_F(FolvaneTest, SetMenuItemDropsTheShortcutOfATabbedCaption)
{
    TMenuItem item(nullptr);
    item.ShortCut = TShortCut(scCtrl | 'F');
    OstSetMenuItem(&item, QStringLiteral("Find"), QStringLiteral("Find in page"), scNone);
    // Passing scNone leaves an existing shortcut alone.
    EXPECT_EQ(item.ShortCut, TShortCut(scCtrl | 'F'));
    EXPECT_EQ(item.Hint, QStringLiteral("Find in page"));
    OstSetMenuItem(&item, QStringLiteral("Find"), QString(), TShortCut(scCtrl | 'G'));
    EXPECT_EQ(item.ShortCut, TShortCut(scCtrl | 'G'));
    OstSetMenuItem(&item, QStringLiteral("Find\tCtrl+F"), QString(), TShortCut(scCtrl | 'G'));
    // The tab decides: the shortcut is cleared even though one was passed, and the caption keeps
    // its own shortcut text.
    EXPECT_EQ(item.ShortCut, scNone);
    EXPECT_EQ(item.Caption, QStringLiteral("Find\tCtrl+F"));
    // A null item must be accepted without being touched.
    OstSetMenuItem(nullptr, QStringLiteral("x"), QString(), scNone);
}

namespace {

// A language item of the kind the viewer draws: records every text hook and can take
// the output over.
class HookedItem : public TOstMenuItem {
public:
    using TOstMenuItem::TOstMenuItem;
    QStringList calls;
    // Becomes the hook's answer: true claims the text output, false leaves it to the item.
    bool handle = false;
    void DoBeforeDrawText(bool Themed, bool ShadowPass, bool Measuring, TCanvas*, const QString& ACaption,
                          const QString& Text, TRect&, bool, UINT, bool& Handled) override
    {
        // The three digits are themed, shadow pass and measuring, so "before 001" is a plain
        // measuring call. The brackets hold the item's caption and the text to output.
        calls << QStringLiteral("before %1%2%3 [%4] [%5]")
                     .arg(int(Themed))
                     .arg(int(ShadowPass))
                     .arg(int(Measuring))
                     .arg(ACaption, Text);
        Handled = handle;
    }
    void DoAfterDrawText(bool, bool ShadowPass, bool, TCanvas*, const QString&, const QString&, TRect&, bool,
                         UINT) override
    {
        calls << QStringLiteral("after %1").arg(int(ShadowPass));
    }
};

} // namespace

TEST_F(FolvaneTest, OwnerDrawnItemsGoInAsSuchInAnyMenu)
{
    TForm form(nullptr);
    auto* menu = new TPopupMenu(&form);
    auto* own = new TOstMenuItem(&form);
    AddItem(menu, own, QStringLiteral("English"));
    auto* plain = AddItem(menu, new TMenuItem(&form), QStringLiteral("Deutsch"));
    auto* notDrawn = AddItem(menu, new TOstMenuItem(&form), QStringLiteral("Italiano"));
    QList<QSize> sizes = PopupSizes(menu);
    EXPECT_EQ(sizes, (QList<QSize>{QSize(), QSize(), QSize()})) << "nothing is owner-drawn yet";
    own->SetOwnerDraw(true);
    own->SetMinHeight(24);
    sizes = PopupSizes(menu);
    ASSERT_EQ(sizes.size(), 3);
    // The minimum height of 24 plus 3.
    EXPECT_EQ(sizes[0].height(), 27);
    // The menu itself is not owner-drawn, so only the item that asked for it gets a widget.
    EXPECT_EQ(sizes[1], QSize());
    EXPECT_EQ(sizes[2], QSize());
    EXPECT_NE(own->Command(), plain->Command());
    EXPECT_NE(own->Command(), notDrawn->Command());
    own->SetMinHeight(-3);
    EXPECT_EQ(own->GetMinHeight(), 0);
    // Lower than a line of text: the text's height counts, plus 3.
    sizes = PopupSizes(menu);
    EXPECT_EQ(sizes[0].height(), TextHeight(form.Font(), QStringLiteral("Wg")) + 3);
}

TEST_F(FolvaneTest, OwnerDrawnItemsMeasureAndDrawThroughTheirTextHooks)
{
    TForm form(nullptr);
    auto* menu = new TPopupMenu(&form);
    auto* item = new HookedItem(&form);
    AddItem(menu, item, QString());
    auto* line = new HookedItem(&form);
    AddItem(menu, line, QStringLiteral("-"));
    line->SetMinHeight(40);

    // Measuring: an empty caption is measured as a blank; a separator keeps its height.
    QImage scratch(1, 1, QImage::Format_RGB32);
    TCanvas measure(&scratch);
    int w = 0, h = 0;
    item->MeasureItem(&measure, w, h);
    // The caption is reported empty, while the text to measure is a single blank.
    EXPECT_EQ(item->calls, (QStringList{QStringLiteral("before 001 [] [ ]"), QStringLiteral("after 0")}));
    int lw = 0, lh = 0;
    line->MeasureItem(&measure, lw, lh);
    // The minimum height of 40 does not apply to a separator. No text is measured, so no hook runs
    // and the width is no caption width.
    EXPECT_EQ(lh, 5);
    EXPECT_EQ(lw, -2);
    EXPECT_TRUE(line->calls.isEmpty());

    // Drawing: the caption and the shortcut text each pass the hooks.
    item->Caption = QStringLiteral("Japanese");
    item->ShortCut = TShortCut(scCtrl | 'J');
    // Empties the log so that the measuring calls do not count as drawing.
    item->calls.clear();
    QImage img = DrawOn(160, 24, [&](TCanvas* c) { item->DrawItem(c, Rect(0, 0, 160, 24), 0); });
    EXPECT_EQ(item->calls, (QStringList{QStringLiteral("before 000 [Japanese] [Japanese]"), QStringLiteral("after 0"),
                                        QStringLiteral("before 000 [Ctrl+J] [Ctrl+J]"), QStringLiteral("after 0")}));
    EXPECT_GT(CountNear(img, Rgb(clMenuText)), 20);

    // A disabled item gets its shadow pass first.
    item->Enabled = false;
    item->ShortCut = scNone;
    item->calls.clear();
    img = DrawOn(160, 24, [&](TCanvas* c) { item->DrawItem(c, Rect(0, 0, 160, 24), odDisabled); });
    EXPECT_EQ(item->calls, (QStringList{QStringLiteral("before 010 [Japanese] [Japanese]"), QStringLiteral("after 1"),
                                        QStringLiteral("before 000 [Japanese] [Japanese]"), QStringLiteral("after 0")}));
    // Both passes leave visible pixels: the shadow pass in the highlight colour, then the text in
    // the shadow colour. The order matters because the second pass draws over the first.
    EXPECT_GT(CountNear(img, Rgb(clBtnHighlight)), 10);
    EXPECT_GT(CountNear(img, Rgb(clBtnShadow)), 10);

    // A hook that takes every output over leaves only the item's background.
    item->handle = true;
    item->calls.clear();
    img = DrawOn(160, 24, [&](TCanvas* c) { item->DrawItem(c, Rect(0, 0, 160, 24), odDisabled); });
    // The four calls of the previous drawing drop to two once the hook claims the output.
    EXPECT_EQ(item->calls.size(), 2);
    EXPECT_EQ(CountColour(img, Rgb(clMenu)), 160 * 24);

    // Selected: the highlight bar with the text in its colour.
    item->handle = false;
    // Undoes the disabled state set earlier, so that only the selection shapes this drawing.
    item->Enabled = true;
    img = DrawOn(160, 24, [&](TCanvas* c) { item->DrawItem(c, Rect(0, 0, 160, 24), odSelected); });
    EXPECT_EQ(img.pixel(1, 1), Rgb(clHighlight));
    EXPECT_GT(CountNear(img, Rgb(clHighlightText)), 20);

    // In an owner-drawn menu the item's own draw event takes over.
    menu->OwnerDraw = true;
    int drawn = 0;
    item->OnAdvancedDrawItem = [&](TObject*, TCanvas* c, TRect r, TOwnerDrawState) {
        ++drawn;
        c->GetBrush()->SetColor(clLime);
        c->FillRect(r);
    };
    item->calls.clear();
    img = DrawOn(40, 10, [&](TCanvas* c) { item->DrawItem(c, Rect(0, 0, 40, 10), 0); });
    EXPECT_EQ(drawn, 1);
    // The draw event replaces the item's own drawing, so the text hooks are not reached.
    EXPECT_TRUE(item->calls.isEmpty());
    EXPECT_EQ(img.pixel(20, 5), qRgb(0, 255, 0));
}
