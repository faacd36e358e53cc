/*
 * Drives bitmap buttons, grouped speed buttons and a check list box with mouse and key events and
 * reads back their state. Events go through QCoreApplication::sendEvent, which returns after
 * delivery, so the checks can follow at once. The bitmap button is judged by counting pixels in a
 * rendered image, the other controls by their getters and by counters that their event handlers
 * raise.
 */
#include "FolvaneTest.h"

#include "VclButtons.h"
#include "VclCheckLst.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>

using namespace vcl;

namespace {

// Takes p in w's own coordinates. The release carries NoButton as its held buttons, since Qt
// reports the state after the event.
void Click(QWidget* w, QPoint p)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

} // namespace

TEST_F(FolvaneTest, BitmapButtonsTakeTheirKindAndDrawTheirGlyphCell)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    auto* btn = new TBitBtn(&form);
    btn->SetParent(&form);
    btn->SetBounds(10, 10, 90, 30);
    btn->SetKind(bkCancel);
    EXPECT_EQ(btn->GetCaption(), QStringLiteral("Cancel"));
    EXPECT_EQ(btn->ModalResult, mrCancel);
    EXPECT_TRUE(btn->Cancel);
    // Two cells: blue for up, red for disabled.
    TBitmap glyph(32, 16);
    glyph.GetCanvas()->GetBrush()->SetColor(clBlue);
    glyph.GetCanvas()->FillRect(Rect(0, 0, 16, 16));
    glyph.GetCanvas()->GetBrush()->SetColor(clRed);
    glyph.GetCanvas()->FillRect(Rect(16, 0, 32, 16));
    btn->SetGlyph(&glyph);
    // Splits the 32-pixel bitmap into two cells of 16.
    btn->NumGlyphs = 2;
    btn->SetCaption(QString());
    btn->Margin = 10;
    form.Show();
    // Grabs the button anew at each call, so a count reflects the state at that moment. RGB32
    // pixels read back with full alpha, which makes them comparable with qRgb.
    auto count = [&](QRgb colour) {
        QImage img = btn->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixel(x, y) == colour;
        return n;
    };
    // 256 pixels means one whole cell, drawn once and unscaled.
    EXPECT_EQ(count(qRgb(0, 0, 255)), 16 * 16);
    btn->SetEnabled(false);
    EXPECT_EQ(count(qRgb(255, 0, 0)), 16 * 16);
    EXPECT_EQ(count(qRgb(0, 0, 255)), 0);
}

TEST_F(FolvaneTest, SpeedButtonsOfAGroupStayOneDown)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    auto* one = new TSpeedButton(&form);
    auto* two = new TSpeedButton(&form);
    one->SetParent(&form);
    two->SetParent(&form);
    one->SetBounds(0, 0, 23, 22);
    two->SetBounds(30, 0, 23, 22);
    one->GroupIndex = two->GroupIndex = 1;
    int clicks = 0;
    two->OnClick = [&](TObject*) { ++clicks; };
    form.Show();
    one->SetDown(true);
    // x 40 lies 10 pixels into the second button, which spans 30 to 52. The event goes to the
    // form's widget, which passes it on to the button.
    Click(form.PaintWidget(), QPoint(40, 10));
    EXPECT_TRUE(two->GetDown());
    EXPECT_FALSE(one->GetDown());
    EXPECT_EQ(clicks, 1);
    two->SetDown(false); // the last one down stays down
    EXPECT_TRUE(two->GetDown());
    two->AllowAllUp = true;
    Click(form.PaintWidget(), QPoint(40, 10));
    EXPECT_FALSE(two->GetDown());
    // The refused SetDown(false) raised no click; the click that let the button up did.
    EXPECT_EQ(clicks, 2);
}

TEST_F(FolvaneTest, CheckListBoxesToggleByClickAndSpaceAndKeepStatesWithTheirRows)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 200);
    auto* list = new TCheckListBox(&form);
    list->SetParent(&form);
    list->SetBounds(10, 10, 150, 150);
    for (const char* s : {"Manuals", "First", "Second"})
        list->Items()->Add(QString::fromLatin1(s));
    list->SetHeader(0, true);
    list->AllowGrayed = true;
    int checks = 0;
    list->OnClickCheck = [&](TObject*) { ++checks; };
    form.Show();
    const TRect box = list->CheckRect(1);
    Click(list->PaintWidget(), QPoint(box.Left + 5, box.Top + 5));
    EXPECT_EQ(list->GetState(1), cbGrayed);
    // With AllowGrayed the cycle runs unchecked, grayed, checked, so two clicks are needed.
    Click(list->PaintWidget(), QPoint(box.Left + 5, box.Top + 5));
    EXPECT_TRUE(list->GetChecked(1));
    const TRect header = list->CheckRect(0);
    Click(list->PaintWidget(), QPoint(header.Left + 5, header.Top + 5));
    EXPECT_EQ(list->GetState(0), cbUnchecked);
    // Clicking the text selects without toggling; space toggles the selected row.
    const TRect second = list->ItemRect(2);
    Click(list->PaintWidget(), QPoint(second.Left + 60, second.Top + 3));
    EXPECT_EQ(list->GetItemIndex(), 2);
    EXPECT_FALSE(list->GetChecked(2));
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(list->PaintWidget(), &space);
    EXPECT_EQ(list->GetState(2), cbGrayed);
    // Two box clicks and one space make three; the header click and the text click add nothing.
    EXPECT_EQ(checks, 3);
    list->SetItemEnabled(2, false);
    // The row was grayed, so a working toggle would have made it checked. The same event object
    // can be sent twice because sendEvent does not take ownership.
    QCoreApplication::sendEvent(list->PaintWidget(), &space);
    EXPECT_EQ(list->GetState(2), cbGrayed);

    list->Items()->Insert(1, QStringLiteral("New"));
    EXPECT_TRUE(list->GetChecked(2)); // "First" moved down with its state
    EXPECT_EQ(list->GetState(1), cbUnchecked);
}
