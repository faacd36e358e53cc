/*
 * Drives combo boxes, rich edits, link labels and images on a form, and compares the state of each
 * control with that of the Qt widget behind it or with computed positions. Content is set before
 * the form is shown where the test has to prove that it reaches the widget created later. User
 * actions are imitated by emitting a Qt signal, sending key events to the inner widget or sending
 * mouse messages to the form's handle. Events and messages are handled before the call returns, so
 * results are checked straight away.
 */
#include "FolvaneTest.h"

#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclStdCtrls.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTextEdit>

using namespace vcl;

TEST_F(FolvaneTest, ComboBoxesKeepTheirItemsTextAndIndex)
{
    TForm form(nullptr);
    auto* combo = new TComboBox(&form);
    combo->SetParent(&form);
    combo->SetStyle(csDropDownList);
    combo->Items()->SetStringList({QStringLiteral("A4"), QStringLiteral("Letter"), QStringLiteral("A3")});
    combo->SetItemIndex(1);
    EXPECT_EQ(combo->GetText(), QStringLiteral("Letter"));
    form.Show();
    QComboBox* q = combo->ComboBox();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->count(), 3);
    EXPECT_EQ(q->currentIndex(), 1);
    int selects = 0;
    combo->OnSelect = [&](TObject*) { ++selects; };
    // Qt emits this signal only for a user's choice. Emitting it by hand does not move the
    // widget's own index, so the control has to use the argument.
    Q_EMIT q->activated(2); // as the user's choice
    EXPECT_EQ(combo->GetItemIndex(), 2);
    EXPECT_EQ(combo->GetText(), QStringLiteral("A3"));
    EXPECT_EQ(selects, 1);
    // The lookup ignores case: "letter" finds "Letter" at index 1.
    combo->SetText(QStringLiteral("letter"));
    EXPECT_EQ(combo->GetItemIndex(), 1);
    combo->SetText(QStringLiteral("B5")); // not in a drop-down list
    EXPECT_EQ(combo->GetItemIndex(), -1);
    EXPECT_EQ(combo->GetText(), QString());
    // The higher index goes first, so index 1 still means "Letter" when it is deleted.
    combo->Items()->Delete(2);
    combo->Items()->Delete(1);
    EXPECT_EQ(q->count(), 1);

    // An editable combo box's keys pass the control first: Tab moves on in tab order.
    auto* next = new TEdit(&form);
    next->SetParent(&form);
    next->SetTop(40);
    combo->SetStyle(csDropDown);
    // Only an editable QComboBox has a line edit. q was fetched before the style change, so the
    // control must have kept the same widget.
    ASSERT_NE(q->lineEdit(), nullptr);
    ASSERT_TRUE(combo->SetFocus());
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(q->lineEdit(), &tab);
    EXPECT_TRUE(next->Focused());
}

TEST_F(FolvaneTest, RichEditsShowTheirLinesAndTakeTypedText)
{
    TForm form(nullptr);
    auto* edit = new TRichEdit(&form);
    edit->SetParent(&form);
    edit->Lines()->Add(QStringLiteral("first"));
    edit->Lines()->Add(QStringLiteral("second"));
    form.Show();
    ASSERT_NE(edit->TextEdit(), nullptr);
    EXPECT_EQ(edit->TextEdit()->toPlainText(), QStringLiteral("first\nsecond"));
    // The control joins its lines with CR LF, while Qt's plain text uses a bare LF.
    EXPECT_EQ(edit->GetText(), QStringLiteral("first\r\nsecond"));
    int changes = 0;
    edit->OnChange = [&](TObject*) { ++changes; };
    // The character is a reference, so the handler can replace it before it is inserted.
    edit->OnKeyPress = [](TObject*, QChar& ch) { ch = ch.toUpper(); };
    ASSERT_TRUE(edit->SetFocus());
    // With the caret at the start, the typed letter lands in front of "first".
    edit->SetSelStart(0);
    QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QCoreApplication::sendEvent(edit->TextEdit(), &x);
    EXPECT_EQ(edit->Lines()->Strings(0), QStringLiteral("Xfirst"));
    EXPECT_GT(changes, 0);
    edit->SetReadOnly(true);
    EXPECT_TRUE(edit->TextEdit()->isReadOnly());
}

TEST_F(FolvaneTest, LinkLabelsReportTheLinkClicked)
{
    TForm form(nullptr);
    auto* label = new TLinkLabel(&form);
    label->SetParent(&form);
    // The second link has no href, so its own text serves as its identifier.
    label->SetCaption(QStringLiteral("See <a href=\"https://example.com/help\">help</a> or <a>details</a>."));
    EXPECT_EQ(label->PlainText(), QStringLiteral("See help or details."));
    EXPECT_EQ(label->Links(), (QStringList{QStringLiteral("https://example.com/help"), QStringLiteral("details")}));
    QStringList clicked;
    label->OnLinkClick = [&](TObject*, const QString& link, TSysLinkType type) {
        clicked << link + (type == sltURL ? QStringLiteral(" url") : QStringLiteral(" id"));
    };
    QFontMetrics fm(label->Font()->ToQFont());
    // Measured in the label's own font, three pixels into the linked word, so the click does not
    // fall on its edge.
    const int helpX = fm.horizontalAdvance(QStringLiteral("See ")) + 3;
    const int detailsX = fm.horizontalAdvance(QStringLiteral("See help or ")) + 3;
    // The last position, 1, is over "See", which is no link, so three clicks give two entries.
    for (int x : {helpX, detailsX, 1}) {
        // The messages go to the form in form coordinates, so the label's left edge is added.
        win::SendMessage(form.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(label->GetLeft() + x, 3));
        win::SendMessage(form.Handle(), WM_LBUTTONUP, 0, PointToLParam(label->GetLeft() + x, 3));
    }
    EXPECT_EQ(clicked, (QStringList{QStringLiteral("https://example.com/help url"), QStringLiteral("details id")}));
}

TEST_F(FolvaneTest, ImagesPlaceTheirPictureByStretchCenterAndProportion)
{
    TForm form(nullptr);
    auto* image = new TImage(&form);
    image->SetParent(&form);
    image->SetBounds(0, 0, 100, 50);
    TBitmap bitmap(40, 20);
    image->Picture()->SetGraphic(&bitmap);
    EXPECT_EQ(image->DestRect(), Rect(0, 0, 40, 20));
    image->SetCenter(true);
    // Half of the space left over on each side: (100 - 40) / 2 = 30 and (50 - 20) / 2 = 15.
    EXPECT_EQ(image->DestRect(), Rect(30, 15, 70, 35));
    image->SetStretch(true);
    image->SetProportional(true);
    // Both ratios are 2.5 (100 / 40 and 50 / 20), so the picture fills the control.
    EXPECT_EQ(image->DestRect(), Rect(0, 0, 100, 50));
    image->SetBounds(0, 0, 100, 100);
    // The smaller ratio wins, 2.5 against 5, giving 100 x 50. Centring then leaves 25 above and
    // below.
    EXPECT_EQ(image->DestRect(), Rect(0, 25, 100, 75));
    image->SetAutoSize(true);
    EXPECT_EQ(image->BoundsRect(), Bounds(0, 0, 40, 20));
}
