#include "FolvaneTest.h"

#include "LxCustomLangControl.h"

#include "VclForms.h"
#include "VclGraphics.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QWidget>
#include <QWidgetAction>

#include <memory>

using namespace vcl;

namespace {

// A strip of Rows rows of RowHeight pixels; row r is filled with a grey of 10 x r, so a
// cut picture tells which row it came from.
QString WriteStrip(const QString& Path, int Width, int RowHeight, int Rows)
{
    QImage strip(Width, RowHeight * Rows, QImage::Format_ARGB32);
    for (int r = 0; r < Rows; ++r)
        for (int y = 0; y < RowHeight; ++y)
            for (int x = 0; x < Width; ++x)
                strip.setPixel(x, r * RowHeight + y, qRgba(10 * r, 10 * r, 10 * r, 255));
    strip.save(Path, "PNG");
    return Path;
}

// The row a picture shows: the grey of its middle pixel divided by 10.
int RowOf(const TBitmap* Picture)
{
    const QImage& image = Picture->Image();
    return (qRed(image.pixel(image.width() / 2, image.height() / 2)) + 5) / 10;
}

class LangControlTest : public FolvaneTest {
protected:
    QString strip96() { return WriteStrip(ScratchFolder() + QStringLiteral("/native.png"), 80, 20, 9); }
    QString strip192() { return WriteStrip(ScratchFolder() + QStringLiteral("/native2.png"), 160, 40, 9); }
    QString missing() { return ScratchFolder() + QStringLiteral("/none.png"); }
};

} // namespace

TEST_F(LangControlTest, StripIsScaledFromThePictureForTheResolution)
{
    const struct {
        int dpi;
        bool with96, with192;
        bool ready;
        int width, rowHeight, lastRow;
    } cases[] = {
        {96, true, true, true, 80, 20, 8},     // the 96-dpi strip as it is
        {144, true, true, true, 120, 30, 8},   // the 192-dpi strip at three quarters
        {192, true, true, true, 160, 40, 8},   // the 192-dpi strip as it is
        {96, false, true, true, 80, 20, 8},    // no 96-dpi strip: the other one halved
        {144, true, false, false, 0, 0, 0},    // above 96 dpi only the 192-dpi strip serves
        {96, false, false, false, 0, 0, 0},    // no pictures: captions only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, 96: " << c.with96 << ", 192: " << c.with192);
        TLxCustomLangControl control(nullptr);
        EXPECT_EQ(control.LoadPictures(c.with96 ? strip96() : missing(), c.with192 ? strip192() : missing(), 40, 20,
                                       c.dpi),
                  0);
        EXPECT_EQ(control.GetReady(), c.ready);
        EXPECT_EQ(control.GetImageWidth(), c.width);
        EXPECT_EQ(control.GetRowHeight(), c.rowHeight);
        EXPECT_EQ(control.GetLastRow(), c.lastRow);
        if (c.ready) {
            EXPECT_EQ(control.GetStrip()->GetHeight(), c.rowHeight * 9);
        }
    }
}

TEST_F(LangControlTest, ChangesRebuildTheStripOutsideAnUpdateOnly)
{
    TLxCustomLangControl control(nullptr);
    control.LoadPictures(strip96(), strip192(), 40, 20, 96);
    ASSERT_EQ(control.GetRowHeight(), 20);

    // A height of 0 or less is ignored.
    control.SetPicture96ItemImageHeight(0);
    control.SetPicture96ItemImageHeight(-3);
    EXPECT_EQ(control.GetPicture96ItemImageHeight(), 20);
    EXPECT_EQ(control.GetRowHeight(), 20);

    // Inside a bracket the value is kept but the strip waits.
    control.BeginUpdate();
    control.SetPicture96ItemImageHeight(30);
    EXPECT_EQ(control.GetRowHeight(), 20);
    control.EndUpdate();
    EXPECT_TRUE(control.UpdateImages());
    EXPECT_EQ(control.GetRowHeight(), 30);
    EXPECT_EQ(control.GetLastRow(), 180 / 30 - 1);

    // Outside it a new resolution rebuilds at once.
    control.SetPixelsPerInch(192);
    EXPECT_EQ(control.GetRowHeight(), 40);
    EXPECT_EQ(control.GetImageWidth(), 160);
}

TEST_F(LangControlTest, MenuItemsShowTheirRowAndClickThroughTheControl)
{
    TForm form(nullptr);
    auto* menu = new TPopupMenu(&form);
    auto* languages = new TMenuItem(&form);
    languages->Caption = QStringLiteral("Language");
    menu->Items()->Add(languages);

    TLxLangMenuControl control(nullptr);
    control.LoadPictures(strip96(), strip192(), 40, 20, 96);
    QList<TLxLangMenuItem*> items;
    for (int i = 0; i < 9; ++i)
        items << control.AddLanguageItem(languages, QStringLiteral("Language %1").arg(i), i);
    TLxLangMenuItem* captionOnly = control.AddLanguageItem(languages, QStringLiteral("English"), -1);
    ASSERT_EQ(languages->Count(), 10);
    EXPECT_TRUE(items[0]->GetOwnerDraw());

    // Language i shows row i + 1; 9 rows give pictures to languages 0 to 7 only.
    for (int i = 0; i < 8; ++i) {
        ASSERT_NE(items[i]->GetPicture(), nullptr) << i;
        EXPECT_EQ(RowOf(items[i]->GetPicture()), i + 1) << i;
        EXPECT_EQ(items[i]->GetPicture()->GetWidth(), 80);
        EXPECT_EQ(items[i]->GetPicture()->GetHeight(), 20);
    }
    EXPECT_EQ(items[8]->GetPicture(), nullptr);
    EXPECT_EQ(captionOnly->GetPicture(), nullptr);

    // Shown, a pictured item is as tall as its picture and 2 more; a caption item keeps
    // the text's height.
    const QList<QSize> sizes = [&] {
        QList<QSize> shown;
        menu->PopupHandler = [&](QMenu* m) -> TMenuItem* {
            QMenu* sub = m->actions().value(0) ? m->actions().value(0)->menu() : nullptr;
            if (!sub)
                return nullptr;
            for (QAction* a : sub->actions()) {
                auto* wa = qobject_cast<QWidgetAction*>(a);
                shown << (wa ? wa->defaultWidget()->size() : QSize());
            }
            return nullptr;
        };
        menu->Popup(0, 0);
        return shown;
    }();
    ASSERT_EQ(sizes.size(), 10);
    EXPECT_GE(sizes[0].height(), 22);
    EXPECT_LT(sizes[9].height(), sizes[0].height());

    // At another resolution every item cuts its row again.
    control.SetPixelsPerInch(192);
    EXPECT_EQ(items[3]->GetPicture()->GetHeight(), 40);
    EXPECT_EQ(RowOf(items[3]->GetPicture()), 4);

    TLxLangMenuItem* clicked = nullptr;
    TObject* sender = nullptr;
    control.OnMenuClick = [&](TObject* s, TLxLangMenuItem* item) {
        sender = s;
        clicked = item;
    };
    items[5]->Click();
    EXPECT_EQ(clicked, items[5]);
    EXPECT_EQ(sender, &control);

    // An item freed with its menu leaves the control's list; the rest go with ClearItems.
    delete items[2];
    EXPECT_EQ(control.ItemCount(), 9);
    control.ClearItems();
    EXPECT_EQ(control.ItemCount(), 0);
    EXPECT_EQ(languages->Count(), 0);
}

TEST_F(LangControlTest, PictureItemsMeasureAndDrawThePictureInsteadOfTheCaption)
{
    TLxLangMenuControl control(nullptr);
    control.LoadPictures(strip96(), strip192(), 40, 20, 96);
    TLxLangMenuItem* item = control.AddLanguageItem(nullptr, QStringLiteral("Deutsch"), 0);
    ASSERT_NE(item->GetPicture(), nullptr);

    QImage target(100, 30, QImage::Format_RGB32);
    target.fill(Qt::white);
    TCanvas canvas(&target);
    bool handled = false;
    TRect rect = Rect(5, 0, 95, 30);
    item->DoBeforeDrawText(false, false, true, &canvas, item->Caption, item->Caption, rect, false, 0, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(rect, Rect(0, 0, 80, 22));

    // Drawn in the menu text colour (black here): the row's own grey, centred at the left.
    handled = false;
    rect = Rect(5, 0, 95, 30);
    item->DoBeforeDrawText(false, false, false, &canvas, item->Caption, item->Caption, rect, false, 0, handled);
    canvas.SetDevice(nullptr);
    EXPECT_TRUE(handled);
    EXPECT_EQ(qRed(target.pixel(10, 15)), 10);
    EXPECT_EQ(target.pixel(3, 15), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(10, 2), qRgb(255, 255, 255));

    // Without a picture the caption is drawn as usual.
    TLxLangMenuItem* plain = control.AddLanguageItem(nullptr, QStringLiteral("English"), -1);
    handled = false;
    plain->DoBeforeDrawText(false, false, true, &canvas, plain->Caption, plain->Caption, rect, false, 0, handled);
    EXPECT_FALSE(handled);
}

TEST_F(LangControlTest, TintLightensByTheColoursBrightness)
{
    TBitmap source;
    source.SetPixelFormat(pf32bit);
    QImage pixels(4, 4, QImage::Format_ARGB32);
    pixels.fill(qRgba(20, 40, 60, 200));
    source.SetImage(pixels);
    const struct {
        TColor colour;
        QRgb expected;
    } cases[] = {
        {clBlack, qRgba(20, 40, 60, 200)},
        {TColor(0x0A0A0A), qRgba(45, 65, 85, 200)},  // grey 10 adds 25 to each
        {clWhite, qRgba(255, 255, 255, 200)},
    };
    for (const auto& c : cases) {
        QImage target(4, 4, QImage::Format_ARGB32);
        target.fill(Qt::transparent);
        TCanvas canvas(&target);
        KesDrawTintedGraphic(&canvas, 0, 0, c.colour, &source);
        canvas.SetDevice(nullptr);
        const QRgb p = target.pixel(1, 1);
        EXPECT_EQ(qRed(p), qRed(c.expected)) << std::hex << c.colour;
        EXPECT_EQ(qGreen(p), qGreen(c.expected)) << std::hex << c.colour;
        EXPECT_EQ(qBlue(p), qBlue(c.expected)) << std::hex << c.colour;
    }
}
