/*
 * Builds small forms in the test process, sends their widgets key, mouse and window messages, and
 * checks the controls' state, events and drawn pixels. The helpers send events straight to a
 * widget and return once they are handled, so a result can be checked on the next line. Tests that
 * need a running loop use ShowModal or the Application's message calls. Many expected numbers
 * follow from the bounds given to the controls, so changing a size means working them out again.
 */
#include "FolvaneTest.h"

#include "VclExtCtrls.h"
#include "VclStdCtrls.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

using namespace vcl;

namespace {

// RGB32 pixels read back with an alpha of 0xFF, the form Rgb gives its colours, so the two can be
// compared directly.
QImage Grab(TWinControl* c)
{
    return c->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRgb Rgb(TColor c)
{
    return ColorToQColor(c).rgb() | 0xFF000000u;
}

// Sends a press and its release to w itself, whichever widget has the focus. The text is what an
// edit line would insert; it stays empty for keys such as Tab or Return.
void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString())
{
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(w, &up);
}

// The button state follows Qt's rule: the press already counts the left button as down, the
// release no longer does. The point is in w's own coordinates and is mapped to the screen for the
// global position.
void Click(QWidget* w, QPoint p)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

// The form becomes the owner and frees the control, so the tests do not delete it. The parent may
// be another control, as with a panel inside a panel.
template <class T>
T* Make(TCustomForm* form, TWinControl* parent, TRect r)
{
    auto* c = new T(form);
    c->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    c->SetParent(parent);
    return c;
}

} // namespace

TEST_F(FolvaneTest, EnterAndEscapePressTheDefaultAndCancelButtons)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* edit = Make<TEdit>(&form, &form, Bounds(10, 10, 100, 21));
    auto* ok = Make<TButton>(&form, &form, Bounds(10, 50, 75, 25));
    auto* cancel = Make<TButton>(&form, &form, Bounds(100, 50, 75, 25));
    auto* other = Make<TButton>(&form, &form, Bounds(190, 50, 75, 25));
    ok->SetCaption(QStringLiteral("&OK"));
    ok->SetDefault(true);
    ok->ModalResult = mrOk;
    cancel->Cancel = true;
    cancel->ModalResult = mrCancel;
    int otherClicks = 0;
    other->OnClick = [&](TObject*) { ++otherClicks; };
    form.SetActiveControl(edit);

    auto run = [&](std::function<void()> keys) {
        // Queued before ShowModal, which does not return until the form closes; the keys are sent
        // once its loop runs.
        QTimer::singleShot(0, keys);
        QTimer::singleShot(30000, [&] { form.SetModalResult(mrAbort); });
        return form.ShowModal();
    };
    EXPECT_EQ(run([&] { Key(edit->LineEdit(), Qt::Key_Return); }), mrOk);
    EXPECT_EQ(run([&] { Key(edit->LineEdit(), Qt::Key_Escape); }), mrCancel);
    // The access key of a caption clicks its button.
    EXPECT_EQ(run([&] { Key(edit->LineEdit(), Qt::Key_O, Qt::AltModifier, QStringLiteral("o")); }), mrOk);
    // With another button focused, Enter presses that one instead of the default.
    EXPECT_EQ(run([&] {
                  other->SetFocus();
                  Key(other->PaintWidget(), Qt::Key_Return);
                  // The button other has no modal result, so pressing it leaves the form open and
                  // the loop has to be ended here.
                  form.SetModalResult(mrIgnore);
              }),
              mrIgnore);
    // The mrIgnore above is set by the test itself, so this count is what shows that Enter reached
    // the focused button.
    EXPECT_EQ(otherClicks, 1);
}

TEST_F(FolvaneTest, EditLinesTakeKeysAfterTheControlsHandlers)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* edit = Make<TEdit>(&form, &form, Bounds(10, 10, 100, 21));
    auto* next = Make<TEdit>(&form, &form, Bounds(10, 40, 100, 21));
    int changes = 0;
    edit->OnChange = [&](TObject*) { ++changes; };
    // The handler gets the character by reference and runs before the line does: a changed
    // character is typed in its new form, a null one is dropped.
    edit->OnKeyPress = [](TObject*, QChar& ch) {
        if (ch == u'a')
            ch = u'b';
        else if (ch == u'x')
            ch = QChar();
    };
    form.Show();
    ASSERT_TRUE(edit->SetFocus());
    QWidget* line = edit->LineEdit();
    Key(line, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    Key(line, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    Key(line, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("bc"));
    // Three keys were pressed, but the dropped x changes nothing and raises no event.
    EXPECT_EQ(changes, 2);
    // With nothing selected, setting the selected text inserts at the caret, here between b and c.
    edit->SetSelStart(1);
    edit->SetSelText(QStringLiteral("-"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("b-c"));
    // The limit also cuts text set by the program: "long" becomes "lo".
    edit->SetMaxLength(2);
    edit->SetText(QStringLiteral("long"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("lo"));
    Key(line, Qt::Key_Tab);
    EXPECT_TRUE(next->Focused());
}

TEST_F(FolvaneTest, PanelsDrawTheirBevelsAndKeepAlignedChildrenInside)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* panel = Make<TPanel>(&form, &form, Bounds(0, 0, 120, 60));
    // Set before the inner panel is aligned, because the bevel decides how much room the children
    // get.
    panel->BevelWidth = 2;
    panel->SetCaption(QStringLiteral("Hello"));
    auto* inner = Make<TPanel>(&form, panel, Bounds(0, 0, 10, 10));
    inner->SetAlign(alTop);
    // Aligned to the top, the inner panel keeps only its height of 10. It starts inside the 2
    // pixel bevel and is 120 - 2 * 2 = 116 wide.
    EXPECT_EQ(inner->BoundsRect(), Bounds(2, 2, 116, 10));
    form.Show();
    QImage img = Grab(panel);
    // A raised bevel: light at the left edge, dark at the right one. Row 30 is halfway down, away
    // from the corners.
    EXPECT_EQ(img.pixel(0, 30), Rgb(clBtnHighlight));
    EXPECT_EQ(img.pixel(119, 30), Rgb(clBtnShadow));
    // The caption draws dark pixels in the middle, the rest is the face colour.
    int dark = 0;
    for (int y = 15; y < 45; ++y)
        for (int x = 20; x < 100; ++x)
            if (qGray(img.pixel(x, y)) < 100)
                ++dark;
    EXPECT_GT(dark, 10);
    // This point lies inside the bevel but outside the area searched for the caption.
    EXPECT_EQ(img.pixel(110, 50), Rgb(clBtnFace));
}

TEST_F(FolvaneTest, ListBoxesScrollSelectAndDrawTheirItems)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 300);
    auto* list = Make<TListBox>(&form, &form, Bounds(10, 10, 120, 104));
    list->SetStyle(lbOwnerDrawFixed);
    list->SetItemHeight(20);
    QList<int> drawn;
    list->OnDrawItem = [&](TWinControl*, int index, TRect r, TOwnerDrawState state) {
        drawn.append(index);
        list->Canvas()->GetBrush()->SetColor((state & odSelected) ? clRed : clWhite);
        list->Canvas()->FillRect(r);
    };
    for (int i = 0; i < 20; ++i)
        list->Items()->Add(QStringLiteral("item %1").arg(i));
    form.Show();
    // 100 pixels of client height hold five items; the scroll bar appears.
    EXPECT_EQ(list->GetClientRect(), Rect(0, 0, 116 - 17, 100));
    // The 2 pixel edge leaves 104 - 4 = 100 pixels of height, and 100 / 20 gives five items.
    EXPECT_EQ(list->VisibleCount(), 5);
    EXPECT_EQ(list->ItemAtPos(Point(5, 45), true), 2);
    // There is an item 7 at this height in the list, but 150 is below the 100 pixel client area,
    // so nothing is hit.
    EXPECT_EQ(list->ItemAtPos(Point(5, 150), true), -1);
    EXPECT_EQ(list->ItemRect(3), Rect(0, 60, 99, 80));

    win::SendMessage(list->Handle(), WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    // A thumb position is absolute and counted in items, so the line scrolled before it does not
    // add up to 11.
    win::SendMessage(list->Handle(), WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 10), 0);
    EXPECT_EQ(list->GetTopIndex(), 10);
    EXPECT_EQ(GetScrollPos(list->Handle(), SB_VERT), 10);
    list->SetTopIndex(100);
    EXPECT_EQ(list->GetTopIndex(), 15); // the last item at the bottom

    // At a height of 25 the click hits the second visible row, which is item 15 + 1 = 16.
    Click(list->PaintWidget(), QPoint(5, 25));
    EXPECT_EQ(list->GetItemIndex(), 16);
    EXPECT_TRUE(list->Focused());
    Key(list->PaintWidget(), Qt::Key_Down);
    EXPECT_EQ(list->GetItemIndex(), 17);
    // Forgets earlier paints, so that the list below holds the items of this one grab.
    drawn.clear();
    QImage img = Grab(list);
    EXPECT_EQ(drawn, (QList<int>{15, 16, 17, 18, 19}));
    EXPECT_EQ(img.pixel(20, 2 + 2 * 20 + 10), qRgb(255, 0, 0)); // item 17, inside the client edge
    // Item 16 was selected by the click and is white again, since the Down key moved the selection
    // on.
    EXPECT_EQ(img.pixel(20, 2 + 1 * 20 + 10), qRgb(255, 255, 255));

    list->SetMultiSelect(true);
    list->SetSelected(2, true);
    list->SetSelected(4, true);
    // Item 17, chosen before the switch to multiple selection, is not counted.
    EXPECT_EQ(list->SelCount(), 2);
}

TEST_F(FolvaneTest, CheckAndRadioButtonsToggleAndTellTheirChange)
{
    TForm form(nullptr);
    auto* check = Make<TCheckBox>(&form, &form, Bounds(0, 0, 100, 17));
    auto* r1 = Make<TRadioButton>(&form, &form, Bounds(0, 20, 100, 17));
    auto* r2 = Make<TRadioButton>(&form, &form, Bounds(0, 40, 100, 17));
    int clicks = 0;
    check->OnClick = [&](TObject*) { ++clicks; };
    check->Click();
    EXPECT_TRUE(check->GetChecked());
    check->SetChecked(true); // no change, no event
    check->AllowGrayed = true;
    // With the grayed state allowed, clicks go from checked to unchecked to grayed. Together with
    // the first click that makes three events, as SetChecked raised none.
    check->Click();
    EXPECT_EQ(check->GetState(), cbUnchecked);
    check->Click();
    EXPECT_EQ(check->GetState(), cbGrayed);
    EXPECT_EQ(clicks, 3);
    r1->Click();
    // Both radio buttons have the form as parent, so checking one clears the other.
    r2->Click();
    EXPECT_FALSE(r1->GetChecked());
    EXPECT_TRUE(r2->GetChecked());
}

TEST_F(FolvaneTest, LabelsSizeToTheirTextAndFocusThroughTheirAccessKey)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    // Made without bounds, because the label takes its size from its caption.
    auto* label = new TLabel(&form);
    label->SetParent(&form);
    auto* edit = Make<TEdit>(&form, &form, Bounds(10, 40, 100, 21));
    auto* button = Make<TButton>(&form, &form, Bounds(10, 80, 75, 25));
    label->SetCaption(QStringLiteral("&Name:"));
    label->FocusControl = edit;
    const int shortWidth = label->GetWidth();
    label->SetCaption(QStringLiteral("&Name of the manual:"));
    EXPECT_GT(label->GetWidth(), shortWidth);
    EXPECT_GT(label->GetHeight(), 0);
    form.Show();
    ASSERT_TRUE(button->SetFocus());
    // The key goes to the button, which does not have this access key. The label owns it and
    // passes the focus to its FocusControl.
    Key(button->PaintWidget(), Qt::Key_N, Qt::AltModifier, QStringLiteral("n"));
    EXPECT_TRUE(edit->Focused());
}

TEST_F(FolvaneTest, TimersFireWhileEnabled)
{
    TTimer timer(nullptr);
    int ticks = 0;
    timer.SetInterval(10);
    timer.SetOnTimer([&](TObject*) { ++ticks; });
    QElapsedTimer t;
    t.start();
    // HandleMessage waits when the queue is empty, so the loop does not spin; the time limit ends
    // it if ticks fail to come.
    while (ticks < 3 && t.elapsed() < 10000)
        Application->HandleMessage();
    EXPECT_GE(ticks, 3);
    timer.SetEnabled(false);
    const int stopped = ticks;
    t.restart();
    // ProcessMessages returns when nothing is queued, which lets the clock be checked. Fifty
    // milliseconds would hold about five ticks of a running timer.
    while (t.elapsed() < 50)
        Application->ProcessMessages();
    EXPECT_EQ(ticks, stopped);
}

TEST_F(FolvaneTest, AButtonHearsAQuickSecondClickAsAClick)
{
    TForm form(nullptr);
    auto* button = Make<TButton>(&form, &form, Bounds(10, 10, 75, 25));
    auto* box = Make<TListBox>(&form, &form, Bounds(10, 50, 75, 60));
    int clicks = 0, boxDoubles = 0;
    button->OnClick = [&](TObject*) { ++clicks; };
    box->OnDblClick = [&](TObject*) { ++boxDoubles; };
    form.Show();
    for (TWinControl* c : {static_cast<TWinControl*>(button), static_cast<TWinControl*>(box)}) {
        QWidget* w = c->PaintWidget();
        Click(w, QPoint(5, 5));
        // Qt reports a quick second press as a double click in place of a press. Events sent by
        // hand are not combined that way, so it is built here.
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(w->mapToGlobal(QPoint(5, 5))),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &dbl);
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(w->mapToGlobal(QPoint(5, 5))),
                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &up);
    }
    // Both controls got the same events: the button counts the second press as another click, the
    // list box reports a double click.
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(boxDoubles, 1);
}

TEST_F(FolvaneTest, EditsAnswerTheEditMessages)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 100);
    auto* edit = Make<TEdit>(&form, &form, Bounds(10, 10, 60, 21));
    form.Show();
    const QString text = QStringLiteral("a long line that does not fit into the edit");
    edit->SetText(text);
    const HWND h = edit->Handle();

    struct Row {
        int start, end;
        int selStart, selLength;
    };
    // The text has 43 characters. Reversed ends are swapped, an end of -1 means the end of the
    // text, and 999 is cut to 43. A start of -1 drops the selection and leaves the caret at 43,
    // where the row before it ended.
    for (const Row& row : {Row{2, 5, 2, 3}, Row{5, 2, 2, 3}, Row{0, -1, 0, int(text.size())}, Row{40, 999, 40, 3},
                           Row{-1, 0, 43, 0}}) {
        win::SendMessage(h, EM_SETSEL, WPARAM(row.start), LPARAM(row.end));
        EXPECT_EQ(edit->GetSelStart(), row.selStart) << row.start << "," << row.end;
        EXPECT_EQ(edit->GetSelLength(), row.selLength) << row.start << "," << row.end;
        // No row expects 99, so a value the message failed to write would show.
        DWORD start = 99, end = 99;
        const LRESULT both = win::SendMessage(h, EM_GETSEL, WPARAM(&start), LPARAM(&end));
        EXPECT_EQ(start, DWORD(row.selStart));
        EXPECT_EQ(end, DWORD(row.selStart + row.selLength));
        // The start is in the low word and the end in the high word: 2 and 5 give 2 + 5 * 65536 =
        // 327682.
        EXPECT_EQ(both, LRESULT(start | end << 16));
    }

    // The caret at the end is scrolled into view.
    win::SendMessage(h, EM_SETSEL, WPARAM(text.size()), LPARAM(text.size()));
    EXPECT_EQ(win::SendMessage(h, EM_SCROLLCARET, 0, 0), 1);
    QLineEdit* line = edit->LineEdit();
    Grab(edit); // the line scrolls as it is drawn
    EXPECT_TRUE(line->rect().contains(line->inputMethodQuery(Qt::ImCursorRectangle).toRect().center()));

    QString replacement = QStringLiteral("X");
    win::SendMessage(h, EM_SETSEL, 0, 6);
    // LPARAM carries the address of a QString, not of a character buffer. The range 0 to 6 covers
    // "a long", which the X replaces.
    win::SendMessage(h, EM_REPLACESEL, 0, LPARAM(&replacement));
    EXPECT_EQ(edit->GetText(), QStringLiteral("X line that does not fit into the edit"));

    win::SendMessage(h, EM_LIMITTEXT, 4, 0);
    EXPECT_EQ(win::SendMessage(h, EM_GETLIMITTEXT, 0, 0), 4);
    edit->SetText(QStringLiteral("123456"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("1234"));
    win::SendMessage(h, EM_LIMITTEXT, 0, 0); // the largest again
    edit->SetText(QStringLiteral("123456"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("123456"));
}
