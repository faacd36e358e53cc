/*
 * Puts VCL-style buttons, hints and panels through their states, paints them into images through
 * Qt and judges them by the resulting pixels. Several button tests share a picture grid whose
 * colours encode row and column, so one sampled pixel names the cell on show. Mouse input is sent
 * as messages with Perform instead of through a real pointer. A grabbed image is a snapshot, so a
 * state has to be set before the grab that is meant to show it.
 */
#include "FolvaneTest.h"

#include "OstGraphicButton.h"
#include "OstImgCtl.h"

#include "VclForms.h"
#include "VclGraphics.h"
#include "VclMessages.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

using namespace vcl;

namespace {

// A picture of Rows rows and Columns columns of cells, each cell one solid colour that
// tells its row and column: red = 40 * row + 20, green = 60 * column + 10.
void FillGrid(TPicture& picture, int cellWidth, int cellHeight, int columns, int rows)
{
    TBitmap grid(cellWidth * columns, cellHeight * rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // Red has room for six rows (row 5 gives 40 * 5 + 20 = 220, row 6 would give 260) and
            // green for five columns (column 4 gives 250); a larger grid would overflow its
            // channel.
            grid.GetCanvas()->GetBrush()->SetColor(RGB(40 * r + 20, 60 * c + 10, 0));
            grid.GetCanvas()->FillRect(Bounds(c * cellWidth, r * cellHeight, cellWidth, cellHeight));
        }
    // The bitmap is a local that dies when this function returns, so the picture must hold its own
    // copy.
    picture.SetGraphic(&grid);
}

QImage Grab(TForm& form)
{
    return form.PaintWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The row and column of the cell shown at (x, y) of the form.
std::pair<int, int> CellAt(TForm& form, int x, int y)
{
    // Inverts the colours of FillGrid: red 140 and green 130 give row (140 - 20) / 40 = 3 and
    // column (130 - 10) / 60 = 2. Other colours also yield some pair, so the point must lie on the
    // picture.
    const QRgb p = Grab(form).pixel(x, y);
    return {(qRed(p) - 20) / 40, (qGreen(p) - 10) / 60};
}

// A shown form with one button, which is exactly one cell high and 40 pixels wider than a cell.
// The height matters: the number of state rows is the picture's height divided by the button's.
// The form is declared first because the button's initializer uses it as owner.
struct ButtonForm {
    TForm form{nullptr};
    TOstGraphicButton* button = new TOstGraphicButton(&form);
    ButtonForm(int cellW, int cellH, int columns, int rows)
    {
        form.SetBounds(0, 0, 200, 80);
        button->SetParent(&form);
        button->SetBounds(10, 10, cellW + 40, cellH);
        FillGrid(*button->GetPicture(), cellW, cellH, columns, rows);
        form.Show();
    }
};

} // namespace

TEST_F(FolvaneTest, GraphicButtonPicksTheCellOfItsState)
{
    ButtonForm f(16, 12, 1, 6);
    TOstGraphicButton* b = f.button;
    b->SetAutoDetect(true);
    auto row = [&] { return CellAt(f.form, 15, 15).first; };
    // The rows stand for combined states: 0 at rest, 3 under the mouse, 4 under the mouse while
    // down, 5 pressed, 2 down without the mouse, 1 disabled.
    EXPECT_EQ(row(), 0);
    b->Perform(CM_MOUSEENTER, 0, 0);
    EXPECT_EQ(row(), 3);
    b->SetDown(true);
    EXPECT_EQ(row(), 4);
    b->Perform(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(3, 3));
    EXPECT_EQ(row(), 5);
    b->Perform(WM_LBUTTONUP, 0, PointToLParam(3, 3));
    b->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(row(), 2);
    // Down is still set here, so row 1 shows that disabled outranks it.
    b->SetBtnEnabled(false);
    EXPECT_EQ(row(), 1);

    // Two rows: the second only while disabled.
    ButtonForm two(16, 12, 1, 2);
    two.button->SetAutoDetect(true);
    // Down and hovered picks row 4 of a six-row picture; with 24 / 12 = 2 rows it has to fall back
    // to row 0.
    two.button->SetDown(true);
    two.button->Perform(CM_MOUSEENTER, 0, 0);
    EXPECT_EQ(CellAt(two.form, 15, 15).first, 0);
    two.button->SetBtnEnabled(false);
    EXPECT_EQ(CellAt(two.form, 15, 15).first, 1);
}

TEST_F(FolvaneTest, GraphicButtonCutsItsCellFromTheGrid)
{
    // 29 pixels high over a 116-pixel picture: four rows; three columns of 30.
    ButtonForm f(30, 29, 3, 4);
    TOstGraphicButton* b = f.button;
    b->SetPictureWidthDivNumber(3);
    b->SetPictureWidthIndex(2);
    b->SetPictureIndex(3);
    EXPECT_EQ(CellAt(f.form, 15, 15), std::make_pair(3, 2));
    EXPECT_EQ(b->CellBitmap()->GetWidth(), 30);
    EXPECT_EQ(b->CellBitmap()->GetHeight(), 29);
    b->SetPictureWidthIndex(3); // there is no fourth column
    EXPECT_EQ(b->GetPictureWidthIndex(), 2);
    b->SetPictureWidthDivNumber(0);
    EXPECT_EQ(b->GetPictureWidthDivNumber(), 3);
    // PaddingWidth moves a left-aligned cell.
    b->SetPaddingWidth(6);
    const QImage img = Grab(f.form);
    // x = 13 lies within the 6 pixels of padding, while x = 16 below is the first column of the
    // moved cell.
    EXPECT_EQ(qGreen(img.pixel(10 + 3, 15)), qGreen(img.pixel(0, 0))) << "the padding shows the form";
    EXPECT_EQ(CellAt(f.form, 10 + 6, 15), std::make_pair(3, 2));
    b->SetPaddingWidth(-4);
    EXPECT_EQ(b->GetPaddingWidth(), 0);
}

TEST_F(FolvaneTest, GraphicButtonClicksFollowItsButtonState)
{
    ButtonForm f(16, 12, 1, 1);
    TOstGraphicButton* b = f.button;
    QStringList log;
    // Down is logged from inside the handler, which shows that AutoDown has flipped the button
    // before OnClick runs; OnMouseUp comes after both.
    b->OnClick = [&](TObject*) { log << QStringLiteral("click down=%1").arg(b->GetDown()); };
    b->OnDblClick = [&](TObject*) { log << QStringLiteral("double"); };
    b->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { log << QStringLiteral("up"); };
    auto click = [&] {
        b->Perform(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(3, 3));
        b->Perform(WM_LBUTTONUP, 0, PointToLParam(3, 3));
    };
    b->SetAutoDown(true);
    click();
    click();
    EXPECT_EQ(log, (QStringList{QStringLiteral("click down=1"), QStringLiteral("up"), QStringLiteral("click down=0"),
                                QStringLiteral("up")}));
    log.clear();
    b->SetBtnEnabled(false);
    click();
    b->Perform(WM_LBUTTONDBLCLK, MK_LBUTTON, PointToLParam(3, 3));
    b->Perform(WM_LBUTTONUP, 0, PointToLParam(3, 3));
    EXPECT_EQ(log, (QStringList{QStringLiteral("up"), QStringLiteral("up")}));
    // Switching AutoDown off releases a latched button.
    b->SetBtnEnabled(true);
    // Down was off after the two enabled clicks. That one click now turns it on shows the disabled
    // ones did not leave it latched.
    click();
    EXPECT_TRUE(b->GetDown());
    b->SetAutoDown(false);
    EXPECT_FALSE(b->GetDown());
}

TEST_F(FolvaneTest, GraphicButtonShortensACaptionThatDoesNotFit)
{
    ButtonForm f(16, 20, 1, 1);
    TOstGraphicButton* b = f.button;
    b->SetShowCaption(true);
    b->SetCaption(QStringLiteral("Find"));
    b->SetBounds(10, 10, 16 + 100, 20);
    // Grabbing forces a paint, so DrawnCaption is read for the caption set just before.
    Grab(f.form);
    EXPECT_EQ(b->DrawnCaption(), QStringLiteral("Find"));

    const QString longCaption = QStringLiteral("Find the next place in the page");
    b->SetCaption(longCaption);
    Grab(f.form);
    const QString shown = b->DrawnCaption();
    ASSERT_TRUE(shown.endsWith(QLatin1String("..."))) << shown.toStdString();
    EXPECT_TRUE(longCaption.startsWith(shown.chopped(3)));
    EXPECT_LT(shown.size(), longCaption.size());
    // What is shown fits beside the cell, and one more character would not.
    QImage scratch(1, 1, QImage::Format_RGB32);
    TCanvas measure(&scratch);
    measure.SetFont(b->Font());
    EXPECT_LE(measure.TextWidth(shown), 100);
    // shown holds n kept characters and three dots, so size() - 2 is n + 1. For "Find the..." with
    // 11 characters, 8 are kept and left(9) takes one more.
    EXPECT_GT(measure.TextWidth(longCaption.left(shown.size() - 2) + QStringLiteral("...")), 100);
    // The caption is drawn right of the cell, in the text colour.
    const QImage img = Grab(f.form);
    int dark = 0;
    for (int x = 10 + 16; x < 10 + 116; ++x)
        for (int y = 10; y < 30; ++y)
            dark += qGray(img.pixel(x, y)) < 100;
    EXPECT_GT(dark, 20);
}

// A state-rows picture draws a row when the button first shows it, and comes out as the
// same rows drawn all at once, in order, over its background.
TEST_F(FolvaneTest, GraphicButtonDrawsEachStateRowWhenFirstShown)
{
    constexpr int w = 20, h = 14, rows = 6;
    const TColor key = RGB(255, 0, 255);
    // Log of painted rows. It is declared before the form so that it outlives the button's
    // picture, which goes on calling the painter that refers to it.
    QList<int> drawn;
    const StateRowsPicture::RowPainter painter = [&drawn](TCanvas* c, int Row, int Top) {
        drawn << Row;
        c->GetBrush()->SetColor(RGB(40 * Row, 200 - 20 * Row, 90));
        c->GetPen()->SetColor(RGB(250, 30 * Row, 0));
        c->RoundRect(1, Top + 1, w - 1, Top + h - 1, 5, 5);
        c->FillRect(Rect(4 + Row, Top + 4, 9 + Row, Top + 9));
    };
    TBitmap allAtOnce(w, h * rows);
    allAtOnce.GetCanvas()->GetBrush()->SetColor(key);
    allAtOnce.GetCanvas()->FillRect(Rect(0, 0, w, h * rows));
    for (int row = 0; row < rows; ++row)
        painter(allAtOnce.GetCanvas(), row, row * h);
    drawn.clear();

    ButtonForm f(w, h, 1, 1);
    TOstGraphicButton* b = f.button;
    b->SetAutoDetect(true);
    {
        // This picture is gone at the end of the block; the button goes on with what SetGraphic
        // kept, and the cast below checks that it is still a StateRowsPicture.
        StateRowsPicture picture(w, h, rows, key, painter);
        b->GetPicture()->SetGraphic(&picture);
    }
    auto* shown = dynamic_cast<StateRowsPicture*>(b->GetPicture()->GetGraphic());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetWidth(), w);
    EXPECT_EQ(shown->GetHeight(), h * rows);
    EXPECT_TRUE(drawn.isEmpty()) << "nothing is drawn before the button is painted";
    Grab(f.form);
    EXPECT_EQ(drawn, QList<int>{0});
    // Hovered and pressed: those rows come as they are shown, each once.
    b->Perform(CM_MOUSEENTER, 0, 0);
    Grab(f.form);
    // The button is 14 high over a picture of 84, hence six rows, with hovered at 3 and pressed at
    // 5. After the release row 3 is shown again without being painted anew.
    b->Perform(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(3, 3));
    Grab(f.form);
    b->Perform(WM_LBUTTONUP, 0, PointToLParam(3, 3));
    Grab(f.form);
    EXPECT_EQ(drawn, (QList<int>{0, 3, 5}));
    const QImage hovered = allAtOnce.Image().copy(0, 3 * h, w, h).convertToFormat(QImage::Format_RGB32);
    // The whole cell is compared, corners outside the round rectangle included, so the
    // key-coloured background has to match too.
    EXPECT_EQ(Grab(f.form).copy(10, 10, w, h), hovered);

    // A copy keeps what is drawn and draws the rest when asked for the whole picture.
    std::unique_ptr<TGraphic> copy = shown->Clone();
    auto* rowsCopy = dynamic_cast<StateRowsPicture*>(copy.get());
    ASSERT_NE(rowsCopy, nullptr);
    EXPECT_TRUE(rowsCopy->RowDrawn(3));
    EXPECT_FALSE(rowsCopy->RowDrawn(1));
    TBitmap whole;
    whole.Assign(copy.get());
    // The copy calls the same painter, so the log goes on: rows 0, 3 and 5 were carried over, and
    // just 1, 2 and 4 are painted.
    EXPECT_EQ(drawn, (QList<int>{0, 3, 5, 1, 2, 4}));
    EXPECT_EQ(whole.Image().convertToFormat(QImage::Format_RGB32),
              allAtOnce.Image().convertToFormat(QImage::Format_RGB32));
    EXPECT_FALSE(shown->RowDrawn(1)) << "the button's own picture is left as it was";
}

TEST_F(FolvaneTest, CustomHintPaintsItsBodyInTheTooltipColour)
{
    TOstCustomHint hint(nullptr);
    TCustomHint plain(nullptr);
    hint.Title = plain.Title = QStringLiteral("Title");
    hint.Description = plain.Description = QStringLiteral("Text");
    auto paint = [](TCustomHint& h) {
        QImage img(120, 40, QImage::Format_RGB32);
        img.fill(Qt::white);
        TCanvas canvas(&img);
        h.PaintHint(&canvas, Rect(0, 0, 120, 40));
        canvas.SetDevice(nullptr);
        return img;
    };
    const QImage own = paint(hint);
    const QImage base = paint(plain);
    EXPECT_EQ(own.pixel(2, 2), ColorToQColor(clInfoBk).rgb());
    // TColor keeps blue in the highest of its three colour bytes, so 0xB0FFFF is red 255, green
    // 255, blue 176.
    EXPECT_EQ(base.pixel(2, 2), ColorToQColor(TColor(0xB0FFFF)).rgb());
    EXPECT_EQ(own.pixel(0, 0), qRgb(0, 0, 0)); // the frame stays the class library's
}

TEST_F(FolvaneTest, PaintPanelsAskBeforeAndDrawAfterTheStandardPicture)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    auto* panel = new TOstCustomPaintPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(0, 0, 100, 60);
    panel->SetColor(clRed);
    panel->BevelOuter = bvNone;
    panel->SetSizeGrip(true);
    bool defaultDraw = true;
    int paints = 0;
    // The flag passed by reference decides whether the standard picture follows. OnPaint comes
    // last either way, which is why its blue square is found in both grabs.
    panel->OnPaintQuery = [&](TObject*, bool& d) {
        d = defaultDraw;
        if (!d) {
            // The handler draws the background itself.
            panel->Canvas()->GetBrush()->SetColor(clLime);
            panel->Canvas()->FillRect(panel->GetClientRect());
        }
    };
    panel->OnPaint = [&](TObject*) {
        ++paints;
        panel->Canvas()->GetBrush()->SetColor(clBlue);
        panel->Canvas()->FillRect(Rect(0, 0, 10, 10));
    };
    form.Show();
    auto grab = [&] { return panel->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    QImage img = grab();
    EXPECT_GT(paints, 0);
    EXPECT_EQ(img.pixel(5, 5), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(50, 30), qRgb(255, 0, 0));
    // The size grip: its ridges in the shadow colour, 2 pixels from the corner.
    const QRgb shadow = ColorToQColor(clBtnShadow).rgb();
    int ridge = 0;
    for (int x = 83; x < 98; ++x)
        for (int y = 43; y < 58; ++y)
            ridge += img.pixel(x, y) == shadow;
    EXPECT_GT(ridge, 6);
    EXPECT_EQ(img.pixel(99, 59), qRgb(255, 0, 0));
    // Without the default picture the panel's colour is not painted.
    defaultDraw = false;
    img = grab();
    EXPECT_EQ(img.pixel(50, 30), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(99, 59), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(5, 5), qRgb(0, 0, 255));
}

TEST_F(FolvaneTest, GradientPanelsFillOverThePanelAndUnderTheirPaintHook)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* panel = new TOstGradationPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(0, 0, 101, 51);
    panel->SetSizeGrip(true);
    panel->SetDrawStartColor(RGB(0, 0, 0));
    panel->SetDrawEndColor(RGB(200, 100, 0));
    form.Show();
    auto grab = [&] { return panel->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    QImage img = grab();
    EXPECT_LE(qRed(img.pixel(0, 25)), 3);
    EXPECT_GE(qRed(img.pixel(100, 25)), 196);
    EXPECT_NEAR(qRed(img.pixel(50, 25)), 100, 4);
    EXPECT_EQ(img.pixel(50, 0), img.pixel(50, 50)) << "horizontal: a column is one colour";
    // The grip is covered by the gradient.
    EXPECT_EQ(img.pixel(95, 45), img.pixel(95, 5));

    panel->SetDrawDirect(mddVertical);
    int paints = 0;
    panel->OnPaint = [&](TObject*) {
        ++paints;
        panel->Canvas()->GetBrush()->SetColor(clLime);
        panel->Canvas()->FillRect(Rect(40, 20, 60, 30));
    };
    img = grab();
    // Red climbs by 200 / 50 = 4 from row to row, against 200 / 100 = 2 from column to column
    // before, so the ends get wider bounds.
    EXPECT_LE(qRed(img.pixel(10, 0)), 5);
    EXPECT_GE(qRed(img.pixel(10, 50)), 194);
    EXPECT_EQ(img.pixel(0, 10), img.pixel(100, 10)) << "vertical: a row is one colour";
    EXPECT_EQ(img.pixel(50, 25), qRgb(0, 255, 0));

    // Equal colours: a solid fill, redrawn after a resize.
    panel->OnPaint = nullptr;
    panel->SetDrawStartColor(RGB(10, 20, 30));
    panel->SetDrawEndColor(RGB(10, 20, 30));
    panel->SetBounds(0, 0, 150, 80);
    img = grab();
    // (149, 79) and (140, 70) lie outside the old 101 by 51 area, so they have the colour only if
    // the fill follows the resize; (140, 70) is in the grip's corner as well.
    for (QPoint p : {QPoint(0, 0), QPoint(149, 79), QPoint(75, 40), QPoint(140, 70)})
        EXPECT_EQ(img.pixel(p), qRgb(10, 20, 30)) << p.x() << "," << p.y();
}
