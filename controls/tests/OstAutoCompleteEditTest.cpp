/*
 * Drives an auto-complete edit as a user would, by sending key, mouse and input method events
 * straight to the widget it paints on, then reads back text, caret, selection, scroll offset and
 * candidates. The fixture puts two such edits on a form over a simulated desktop, counts OnChange
 * calls and answers candidate queries from a short word list. Text and caret change while an event
 * is being sent, but OnChange and the showing or hiding of the candidate window come later, so
 * tests pump messages before checking those.
 */
#include "FolvaneTest.h"
#include "WaitUntil.h"

#include "OstAutoCompleteEdit.h"

#include "VclClipbrd.h"
#include "VclControls.h"
#include "VclForms.h"
#include "VclImm.h"
#include "VclMessages.h"
#include "WinScreen.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

using namespace vcl;

namespace {

// One primary monitor of 1280 by 800 whose work area ends at 760, so that window placement does
// not depend on the machine running the tests.
std::vector<win::MONITORINFO> Desktop()
{
    win::MONITORINFO m;
    m.rcMonitor = {0, 0, 1280, 800};
    m.rcWork = {0, 0, 1280, 760};
    m.dwFlags = win::MONITORINFOF_PRIMARY;
    return {m};
}

// Builds the form with the edit under test and a second edit to move the focus to. The screen
// functions are replaced before the form exists and restored only after it is gone, so the
// controls see one consistent desktop for their whole life.
class EditTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        win::ScreenProcs fake;
        fake.monitors = &Desktop;
        // A fixed 96 pixels per inch keeps font sizes, and with them the text widths, free of the
        // host's scaling.
        fake.logPixels = [] { return 96; };
        savedScreens = win::SetScreenProcs(fake);
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(100, 100, 400, 200);
        edit = new TOstAutoCompleteEdit(form.get());
        // Narrow on purpose of the scrolling tests: their sentences do not fit into 120 pixels.
        edit->SetBounds(10, 10, 120, 24);
        edit->SetParent(form.get());
        next = new TOstAutoCompleteEdit(form.get());
        next->SetBounds(10, 60, 120, 24);
        next->SetParent(form.get());
        edit->OnChange = [this](TObject*) { ++changes; };
        // Called with the text typed so far. It logs the text and offers the words that begin with
        // it, in list order and case sensitive: "ap" gives apple, then apricot.
        edit->OnQueryShowPopup = [this](TObject*, const QString& text, TOstPopupList* list, bool&) {
            queries.append(text);
            for (const QString& word : words)
                if (word.startsWith(text))
                    list->Items()->Add(word);
        };
        form->Show();
        // Needs the form to be shown first. Tests rely on the edit having the focus from the
        // start.
        EXPECT_TRUE(edit->SetFocus());
    }
    void TearDown() override
    {
        form.reset();
        win::SetScreenProcs(savedScreens);
        FolvaneTest::TearDown();
    }
    QWidget* W() { return edit->PaintWidget(); }
    // Sends press and release synchronously, so the edit has handled the key when this returns.
    // The text is the character the key produces; callers pass "\b", "\r" or "\t" themselves where
    // a keyboard would supply it.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString())
    {
        QKeyEvent down(QEvent::KeyPress, key, mods, text);
        QCoreApplication::sendEvent(W(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, mods, text);
        QCoreApplication::sendEvent(W(), &up);
    }
    // Letters A to Z get their own key code, for example 'c' gives Key_A + 2. Any other character
    // goes out under Key_Space with itself as the text, so "!" arrives as the text "!" and not as
    // a blank.
    void Type(const QString& text)
    {
        for (QChar ch : text)
            Key(ch.isLetter() ? Qt::Key_A + (ch.toUpper().unicode() - u'A') : Qt::Key_Space, Qt::NoModifier, QString(ch));
    }
    // Works with the left button at a fixed height of 5; x may lie outside the widget, as it does
    // while dragging. For a release pass NoButton as held, because Qt reports the state after the
    // event.
    void Mouse(QEvent::Type type, int x, Qt::MouseButtons held = Qt::LeftButton)
    {
        QMouseEvent e(type, QPointF(x, 5), QPointF(W()->mapToGlobal(QPoint(x, 5))), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(W(), &e);
    }
    // Handles the messages already waiting and returns, whereas WaitUntil keeps pumping until its
    // condition holds or the time is up.
    void Settle() { Application->ProcessMessages(); }
    // Measures with the edit's own font, so expected positions follow whatever font the platform
    // supplies.
    int Width(const QString& s) { return QFontMetrics(edit->Font()->ToQFont()).horizontalAdvance(s); }
    int TextWidth()
    {
        TRect r;
        edit->GetTextRect(r);
        return r.Width();
    }
    // The caret is visible: the text from the scroll offset up to it fits, one more does not.
    void ExpectCaretVisible(const char* where)
    {
        const QString text = edit->GetText();
        const int so = edit->ScrollOffset();
        // An offset beyond the caret would put the caret left of the visible part; the next check
        // covers the right side.
        EXPECT_LE(so, edit->CaretPos()) << where;
        EXPECT_LE(Width(text.mid(so, edit->CaretPos() - so)), TextWidth()) << where;
    }

    win::ScreenProcs savedScreens;
    std::unique_ptr<TForm> form;
    TOstAutoCompleteEdit* edit = nullptr;
    TOstAutoCompleteEdit* next = nullptr;
    int changes = 0;
    QStringList queries;
    // Two words share "ap" so that a query can have two candidates, and the Japanese one answers
    // the input method test.
    QStringList words{QStringLiteral("apple"), QStringLiteral("apricot"), QStringLiteral("banana"),
                      QStringLiteral("\u65e5\u672c\u8a9e")};
};

} // namespace

TEST_F(EditTest, TheCaretStaysVisibleAndGoingBackToTheFirstVisibleCharacterJumpsFive)
{
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog");
    edit->SetText(text);
    Key(Qt::Key_End);
    EXPECT_EQ(edit->CaretPos(), text.size());
    EXPECT_GT(edit->ScrollOffset(), 0);
    ExpectCaretVisible("at the end");
    // Starting one character earlier, the rest of the text would no longer fit, which proves the
    // offset is the smallest possible.
    EXPECT_GT(Width(text.mid(edit->ScrollOffset() - 1)), TextWidth()) << "scrolled no further than needed";
    Key(Qt::Key_Home);
    EXPECT_EQ(edit->CaretPos(), 0);
    EXPECT_EQ(edit->ScrollOffset(), 0);
    Key(Qt::Key_End);
    const int first = edit->ScrollOffset();
    // Walks back to one character right of the first visible one, where the offset must still be
    // unchanged. The next Left lands on the first visible character and moves the offset back by
    // five.
    while (edit->CaretPos() > first + 1)
        Key(Qt::Key_Left);
    EXPECT_EQ(edit->ScrollOffset(), first) << "still inside the visible part";
    Key(Qt::Key_Left);
    EXPECT_EQ(edit->CaretPos(), first);
    EXPECT_EQ(edit->ScrollOffset(), first - 5);
    ExpectCaretVisible("after the jump");

    // The caret is drawn where the text says.
    TPoint at;
    edit->Repaint();
    // grab renders the widget at once, so the caret position read next belongs to the current text
    // and offset.
    W()->grab();
    ASSERT_TRUE(GetCaretPos(&at));
    TRect r;
    edit->GetTextRect(r);
    // After the jump the caret stands five characters right of the scroll offset, so this is the
    // width of those five.
    EXPECT_EQ(at.X, r.Left + Width(text.mid(edit->ScrollOffset(), edit->CaretPos() - edit->ScrollOffset())));
}

TEST_F(EditTest, KeysEditMoveAndSelectAsTheTableSays)
{
    // One row is a run of keys, then typed text, applied to "hello" with the caret at the end. The
    // caret is listed apart from the selection because it can stand at either end: Shift+Home
    // selects 0 to 5 with the caret at 0, while Home and Shift+End select the same range with the
    // caret at 5.
    struct Row {
        const char* name;
        std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
        QString typed;
        QString text;
        int selStart, selLength, caret;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // Keep the "!" row last: the undo after the loop works on the text it leaves behind.
    const Row rows[] = {
        {"Home", {{Qt::Key_Home, none}}, {}, QStringLiteral("hello"), 0, 0, 0},
        {"Shift+Home", {{Qt::Key_Home, Qt::ShiftModifier}}, {}, QStringLiteral("hello"), 0, 5, 0},
        {"Home Shift+End", {{Qt::Key_Home, none}, {Qt::Key_End, Qt::ShiftModifier}}, {}, QStringLiteral("hello"), 0, 5, 0},
        {"Left Left Shift+Left",
         {{Qt::Key_Left, none}, {Qt::Key_Left, none}, {Qt::Key_Left, Qt::ShiftModifier}},
         {},
         QStringLiteral("hello"),
         2,
         1,
         2},
        {"Home Shift+Right Shift+Right",
         {{Qt::Key_Home, none}, {Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Right, Qt::ShiftModifier}},
         {},
         QStringLiteral("hello"),
         0,
         2,
         2},
        {"Right at the end", {{Qt::Key_Right, none}}, {}, QStringLiteral("hello"), 5, 0, 5},
        {"Home Delete", {{Qt::Key_Home, none}, {Qt::Key_Delete, none}}, {}, QStringLiteral("ello"), 0, 0, 0},
        {"Delete at the end", {{Qt::Key_Delete, none}}, {}, QStringLiteral("hello"), 5, 0, 5},
        {"Backspace", {{Qt::Key_Backspace, none}}, {}, QStringLiteral("hell"), 4, 0, 4},
        {"Left Left Backspace", {{Qt::Key_Left, none}, {Qt::Key_Left, none}, {Qt::Key_Backspace, none}}, {},
         QStringLiteral("helo"), 2, 0, 2},
        {"Ctrl+A Backspace", {{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Backspace, none}}, {}, QString(), 0, 0, 0},
        {"Home Shift+Right Delete", {{Qt::Key_Home, none}, {Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Delete, none}},
         {}, QStringLiteral("ello"), 0, 0, 0},
        {"Shift+Home typed over", {{Qt::Key_Home, Qt::ShiftModifier}}, QStringLiteral("x"), QStringLiteral("x"), 1, 0, 1},
        {"Home typed in front", {{Qt::Key_Home, none}}, QStringLiteral("ab"), QStringLiteral("abhello"), 2, 0, 2},
        {"typed then Ctrl+Z", {}, QStringLiteral("!"), QStringLiteral("hello!"), 6, 0, 6},
    };
    for (const Row& row : rows) {
        edit->SetText(QStringLiteral("hello"));
        // Puts the caret at 5 with nothing selected, whatever the row before left.
        Key(Qt::Key_End);
        for (const auto& [key, mods] : row.keys) {
            const QString text = key == Qt::Key_Backspace ? QStringLiteral("\b") : QString();
            Key(key, mods, text);
        }
        Type(row.typed);
        EXPECT_EQ(edit->GetText(), row.text) << row.name;
        EXPECT_EQ(edit->GetSelStart(), row.selStart) << row.name;
        EXPECT_EQ(edit->GetSelLength(), row.selLength) << row.name;
        EXPECT_EQ(edit->CaretPos(), row.caret) << row.name;
    }
    // Takes back the "!" typed by the last row.
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->GetText(), QStringLiteral("hello"));

    // Tab leaves the edit for the next control.
    Key(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    EXPECT_TRUE(next->Focused());
    // Tab was sent with its "\t" character, so this also shows that the character did not get into
    // the text.
    EXPECT_EQ(edit->GetText(), QStringLiteral("hello"));
}

TEST_F(EditTest, TheClipboardTakesTheSelectionAndPastesOneLine)
{
    // The line break pair becomes a single blank, while the tab and the control character vanish
    // without one, hence "twothree".
    EXPECT_EQ(OstMakeSingleLine(QStringLiteral("one\r\ntwo\tthree\x01")), QStringLiteral("one twothree"));
    edit->SetText(QStringLiteral("copy me"));
    Key(Qt::Key_End);
    // Selects backwards from the end, so copy and cut work on a selection whose caret is at its
    // start.
    Key(Qt::Key_Home, Qt::ShiftModifier);
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard()->GetAsText(), QStringLiteral("copy me"));
    Key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit->GetText(), QString());
    Clipboard()->SetAsText(QStringLiteral("first\r\nsecond line"));
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->GetText(), QStringLiteral("first second line"));
    // 5 + 1 + 11 characters: the \r\n counts as one blank, and the caret ends behind the pasted
    // text.
    EXPECT_EQ(edit->CaretPos(), 17);

    // A limit cuts what is pasted and what is typed.
    edit->SetText(QString());
    edit->SetMaxLength(5);
    Clipboard()->SetAsText(QStringLiteral("0123456789"));
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->GetText(), QStringLiteral("01234"));
    Type(QStringLiteral("x"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("01234")) << "a character typed at the end is dropped";
    EXPECT_EQ(edit->CaretPos(), 5);
    Key(Qt::Key_Home);
    Type(QStringLiteral("y"));
    // In front of a full text the new character is accepted and the last one, "4", falls off
    // instead.
    EXPECT_EQ(edit->GetText(), QStringLiteral("y0123"));
    // Lowering the limit cuts the text already there, without waiting for the next edit.
    edit->SetMaxLength(3);
    EXPECT_EQ(edit->GetText(), QStringLiteral("y01"));
}

// Thirteen letters make thirteen edits, one more than the history holds. The first undo leaves
// twelve letters, ten more reach "ab", and the eleventh press finds nothing older. Ten redos then
// lead back to twelve letters and one more to all thirteen.
TEST_F(EditTest, UndoKeepsTwelveTextsAndRedoWalksBack)
{
    EXPECT_FALSE(edit->Undo(true)) << "nothing to undo yet";
    const QString letters = QStringLiteral("abcdefghijklm");
    Type(letters);
    EXPECT_EQ(edit->History().size(), 12);
    EXPECT_TRUE(edit->Undo(true));
    for (int i = 0; i < 11; ++i)
        Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->GetText(), QStringLiteral("ab")) << "the oldest of the twelve";
    EXPECT_EQ(edit->CaretPos(), 2);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->GetText(), QStringLiteral("ab")) << "no further";
    // Undo only moves the position within the stored texts; if it stored the restored text as a
    // new edit, redo would have nothing to return to.
    EXPECT_EQ(edit->History().size(), 12) << "walking the history adds nothing";
    for (int i = 0; i < 10; ++i)
        Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(edit->GetText(), letters.left(12));
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(edit->GetText(), letters) << "back at the newest";
    EXPECT_FALSE(edit->Redo(true));

    // An edit after undoing drops the texts that were undone.
    Key(Qt::Key_Z, Qt::ControlModifier);
    Key(Qt::Key_Z, Qt::ControlModifier);
    // Two undos left "abcdefghijk", so the z makes a new twelfth letter and the undone texts with
    // l and m can no longer be reached.
    Type(QStringLiteral("z"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("abcdefghijkz"));
    EXPECT_FALSE(edit->Redo(true));
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->GetText(), QStringLiteral("abcdefghijk"));
}

TEST_F(EditTest, ABurstOfChangesGivesOneOnChange)
{
    Type(QStringLiteral("hello"));
    // The keys have been handled already, but no messages were pumped since, so the notice is
    // still pending.
    EXPECT_EQ(changes, 0) << "deferred";
    EXPECT_TRUE(WaitUntil([&] { return changes > 0; }, 2000, WaitPump::Messages));
    // Gives a second notice the chance to arrive; without this the count of one would prove
    // little.
    Settle();
    EXPECT_EQ(changes, 1);

    // A character typed and taken back before the notice arrives changes nothing.
    Type(QStringLiteral("x"));
    // The text is "hello" again, the same as at the last notice, so none is due. The two Settle
    // calls also let a message posted during the first pass be handled.
    Key(Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    Settle();
    Settle();
    EXPECT_EQ(changes, 1);
    Type(QStringLiteral("!"));
    EXPECT_TRUE(WaitUntil([&] { return changes == 2; }, 2000, WaitPump::Messages));
}

// Follows one popup through its ways of closing: Enter, Escape, a click and the loss of focus.
// Later steps build on the text left by earlier ones, so their order matters.
TEST_F(EditTest, CandidatesShowBelowThePreviewIsGreyAndEnterTakesOne)
{
    Type(QStringLiteral("a"));
    Settle();
    EXPECT_TRUE(queries.isEmpty()) << "one character is below the length that asks";
    EXPECT_FALSE(edit->IsPopupShowing());
    Type(QStringLiteral("p"));
    // The query runs while the key is handled and needs no pumping; only the showing of the window
    // is waited for.
    EXPECT_EQ(queries, QStringList{QStringLiteral("ap")});
    ASSERT_TRUE(WaitUntil([&] { return edit->IsPopupShowing(); }, 2000, WaitPump::Messages));
    TOstPopupWindow* window = edit->PopupList()->Window();
    const TPoint below = edit->ClientToScreen(Point(0, 0));
    TRect bounds;
    GetWindowRect(edit->Handle(), &bounds);
    EXPECT_EQ(window->GetLeft(), bounds.Left);
    // The candidate window starts one pixel below the edit's outer rectangle and has the same left
    // edge and width.
    EXPECT_EQ(window->GetTop(), bounds.Bottom + 1);
    EXPECT_EQ(window->GetWidth(), edit->GetWidth());
    EXPECT_LT(below.Y, window->GetTop());
    TOstPopupListBox* box = edit->PopupList()->ListBox();
    EXPECT_EQ(box->Count(), 2);
    // A VCL font height may be negative, meaning character height without leading, hence the
    // absolute value.
    EXPECT_EQ(box->GetItemHeight(), std::abs(edit->Font()->GetHeight()) + 8);
    EXPECT_TRUE(edit->Focused()) << "the candidates never take the focus";

    // Down previews the candidate's rest in grey after the typed text.
    Key(Qt::Key_Down);
    EXPECT_EQ(edit->GetExpected(), QStringLiteral("apple"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("ap"));
    edit->Repaint();
    QImage img = W()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    TRect r;
    edit->GetTextRect(r);
    // Pixels of an RGB32 image read back with full alpha, so the colour needs the same alpha bits
    // to compare equal.
    const QRgb grey = ColorToQColor(clGrayText).rgb() | 0xFF000000u;
    int greyPixels = 0;
    // Scans from the end of "ap" to just past the end of "apple", the stretch where the untyped
    // rest is drawn. Only exact matches count, and smoothed glyph edges can have blended colours,
    // so a handful of grey pixels is enough.
    for (int x = r.Left + Width(QStringLiteral("ap")); x < r.Left + Width(QStringLiteral("apple")) + 2; ++x)
        for (int y = 0; y < img.height(); ++y)
            greyPixels += img.pixel(x, y) == grey;
    EXPECT_GT(greyPixels, 5);
    Key(Qt::Key_Down);
    EXPECT_EQ(edit->GetExpected(), QStringLiteral("apricot"));
    Key(Qt::Key_Up);
    EXPECT_EQ(edit->GetExpected(), QStringLiteral("apple"));

    // Enter takes it over, the caret at its end.
    Key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("apple"));
    EXPECT_EQ(edit->CaretPos(), 5);
    EXPECT_EQ(edit->GetExpected(), QString());
    EXPECT_TRUE(WaitUntil([&] { return !edit->IsPopupShowing(); }, 2000, WaitPump::Messages));

    // Escape drops the grey part and hides the list.
    Key(Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    // The backspace left "appl", which still has apple as a candidate, so the list opens again.
    ASSERT_TRUE(WaitUntil([&] { return edit->IsPopupShowing(); }, 2000, WaitPump::Messages));
    Key(Qt::Key_Down);
    EXPECT_EQ(edit->GetExpected(), QStringLiteral("apple"));
    Key(Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    EXPECT_EQ(edit->GetExpected(), QString());
    EXPECT_TRUE(WaitUntil([&] { return !edit->IsPopupShowing(); }, 2000, WaitPump::Messages));
    EXPECT_EQ(edit->GetText(), QStringLiteral("appl"));

    // A click on a candidate takes it; losing the focus to another control cancels.
    Type(QStringLiteral("e"));
    // Typing "e" gives "apple" and three backspaces lead down to "ap". On the way the list has
    // just one candidate, which is why the wait below also asks for a count of two.
    Key(Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    Key(Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    Key(Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    ASSERT_TRUE(WaitUntil([&] { return edit->IsPopupShowing() && box->Count() == 2; }, 2000, WaitPump::Messages));
    // Two pixels into the second row, which is apricot. The messages go straight to the list box
    // and are handled before SendMessage returns, so no waiting is needed.
    const int y = box->ItemRect(1).Top + 2;
    win::SendMessage(box->Handle(), WM_MOUSEMOVE, 0, PointToLParam(4, y));
    EXPECT_EQ(edit->GetExpected(), QStringLiteral("apricot")) << "hovering previews";
    // The release alone takes the candidate; no button press is sent before it.
    win::SendMessage(box->Handle(), WM_LBUTTONUP, 0, PointToLParam(4, y));
    EXPECT_EQ(edit->GetText(), QStringLiteral("apricot"));
    Key(Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    ASSERT_TRUE(WaitUntil([&] { return edit->IsPopupShowing(); }, 2000, WaitPump::Messages));
    ASSERT_TRUE(next->SetFocus());
    EXPECT_TRUE(WaitUntil([&] { return !edit->IsPopupShowing(); }, 2000, WaitPump::Messages));
}

// Composes three kana, then commits two kanji in their place. The text, the query and the single
// OnChange must come from the commit and not from the composition. The second half checks that the
// input method's state is put away and restored with the focus.
TEST_F(EditTest, JapaneseTypedThroughTheInputMethodArrivesAsText)
{
    const HWND h = edit->Handle();
    QInputMethodEvent preedit(QStringLiteral("\u306b\u307b\u3093"), {});
    QCoreApplication::sendEvent(W(), &preedit);
    EXPECT_TRUE(edit->IsComposing());
    EXPECT_EQ(edit->GetText(), QString()) << "nothing is typed while composing";
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u65e5\u672c"));
    QCoreApplication::sendEvent(W(), &commit);
    EXPECT_FALSE(edit->IsComposing());
    EXPECT_EQ(edit->GetText(), QStringLiteral("\u65e5\u672c"));
    EXPECT_EQ(edit->CaretPos(), 2);
    // Two characters are enough to ask for candidates, as with "ap", and the Japanese word in the
    // list begins with these two.
    EXPECT_EQ(queries.last(), QStringLiteral("\u65e5\u672c"));
    ASSERT_TRUE(WaitUntil([&] { return edit->IsPopupShowing(); }, 2000, WaitPump::Messages));
    EXPECT_EQ(edit->PopupList()->ListBox()->Items()->Strings(0), QStringLiteral("\u65e5\u672c\u8a9e"));
    EXPECT_TRUE(WaitUntil([&] { return changes == 1; }, 2000, WaitPump::Messages));

    // The input method follows the focus: closed while away, as it was when back.
    HIMC context = ImmGetContext(h);
    ImmSetConversionStatus(context, IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE, IME_SMODE_NONE);
    ASSERT_TRUE(next->SetFocus());
    EXPECT_FALSE(ImmGetOpenStatus(ImmGetContext(h)));
    TPoint at;
    EXPECT_TRUE(GetCaretPos(&at)) << "the other edit's caret";
    // Changes the mode while the focus is away. Without this the check after the return would pass
    // even if nothing had been restored.
    ImmSetConversionStatus(ImmGetContext(h), IME_CMODE_ALPHANUMERIC, IME_SMODE_NONE);
    ASSERT_TRUE(edit->SetFocus());
    context = ImmGetContext(h);
    EXPECT_TRUE(ImmGetOpenStatus(context));
    DWORD conversion = 0, sentence = 0;
    ImmGetConversionStatus(context, &conversion, &sentence);
    EXPECT_EQ(conversion, IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE);
    // The composition window sits at the caret, in the edit's font.
    edit->Repaint();
    // Paints first, so that the caret and the composition window are compared at their current
    // places.
    W()->grab();
    COMPOSITIONFORM where;
    ASSERT_TRUE(ImmGetCompositionWindow(context, &where));
    ASSERT_TRUE(GetCaretPos(&at));
    EXPECT_EQ(where.ptCurrentPos, at);
    EXPECT_EQ(W()->inputMethodQuery(Qt::ImFont).value<QFont>().pixelSize(), edit->Font()->ToQFont().pixelSize());
}

TEST_F(EditTest, DraggingPastTheRightEdgeScrollsOneCharacterAMove)
{
    const QString text = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz");
    edit->SetText(text);
    Key(Qt::Key_Home);
    Mouse(QEvent::MouseButtonPress, 3);
    EXPECT_EQ(edit->CaretPos(), 0);
    const int right = edit->ClientWidth();
    Mouse(QEvent::MouseMove, right - 2);
    // The starting point for the loop: the pointer is still inside the edge, with the caret at the
    // character under it.
    const int start = edit->ScrollOffset();
    const int caret = edit->CaretPos();
    // Each move takes the caret one character on and the text scrolls along with it.
    QList<int> carets;
    // The pointer stays beyond the right edge and moves by one pixel a time, yet each move must
    // take the caret on by one character.
    for (int i = 0; i < 4; ++i) {
        Mouse(QEvent::MouseMove, right + 10 + i);
        carets.append(edit->CaretPos());
        ExpectCaretVisible("dragging");
    }
    EXPECT_EQ(carets, (QList<int>{caret + 1, caret + 2, caret + 3, caret + 4}));
    // Characters differ in width, so the offset need not advance at every step; only a lower bound
    // is checked.
    EXPECT_GE(edit->ScrollOffset(), start + 2);
    // The press set the selection's start at 0, so its length equals the caret position.
    EXPECT_EQ(edit->GetSelLength(), caret + 4) << "selecting from the press on";
    Mouse(QEvent::MouseButtonRelease, right + 20, Qt::NoButton);
    EXPECT_EQ(edit->GetSelStart(), 0);
    // Compared with the caret rather than a fixed number, which leaves open whether the release
    // moves it once more.
    EXPECT_EQ(edit->GetSelLength(), edit->CaretPos());
    EXPECT_GT(edit->CaretPos(), 0);
    ExpectCaretVisible("after the drag");

    // A double click selects everything.
    Mouse(QEvent::MouseButtonPress, 10);
    Mouse(QEvent::MouseButtonRelease, 10, Qt::NoButton);
    // Qt delivers a double click as press, release, double click and release; the second press is
    // replaced by this event.
    Mouse(QEvent::MouseButtonDblClick, 10);
    Mouse(QEvent::MouseButtonRelease, 10, Qt::NoButton);
    EXPECT_EQ(edit->GetSelStart(), 0);
    EXPECT_EQ(edit->GetSelLength(), text.size());
}
