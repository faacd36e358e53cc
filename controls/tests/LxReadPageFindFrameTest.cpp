/*
 * Drives a find bar on a live form, partly by calling its handlers directly and partly through
 * window messages. The fixture builds form and bar anew for each test, and the bar reports a
 * search through OnFindKeyword, which the fixture appends to finds as a (next, newPage) pair.
 * Tests compare that list and the bar's public state, such as FindStop, Keyword and the hit count,
 * so they clear finds or set flags to stale values before the step they check. The counter test
 * renders the find box before it reads widths or scroll offsets.
 */
#include "FolvaneTest.h"
#include "WaitUntil.h"

#include "LxReadPageFindFrame.h"

#include "LxDBAutoCompleteDatabse.h"
#include "OstGraphicButton.h"
#include "OstMenuCtl.h"
#include "kesLxLanguageMgr.h"

#include "VclClipbrd.h"
#include "VclForms.h"
#include "VclMessages.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QList>
#include <QWidget>

#include <memory>
#include <tuple>

using namespace vcl;

namespace {

// grab() paints the widget before it returns, so values the control works out while painting are
// current afterwards, and the fixed RGB32 format gives pixels without transparency.
QImage Grab(TWinControl* c)
{
    return c->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class FindFrameTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        // The key tracker is the process's: a modifier that another test left down would
        // count in the key-ups here.
        ReleaseAllKeys();
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(50, 50, 520, 200);
        // The form is the bar's owner, so the bar is held by a plain pointer and goes when the
        // form is reset.
        bar = new TLxReadPageFindFrame(form.get());
        bar->SetParent(form.get());
        bar->SetBounds(0, 0, 500, 43);
        bar->OnFindKeyword = [this](TObject*, bool next, bool newPage) { finds << std::make_pair(next, newPage); };
        // The texts go in before SetManager, so that whatever the bar looks up on receiving the
        // manager is already there.
        manager.GetTexts().AddEntry(QStringLiteral("READER.MANUAL.MANFIND"), QStringLiteral("Find in page"), 1);
        manager.GetTexts().AddEntry(QStringLiteral("READER.FIND.AIMAI"), QStringLiteral("Fuzzy match"), 1);
        manager.GetTexts().AddEntry(QStringLiteral("READER.EDIT.ESELALL"), QStringLiteral("Select all"), 1);
        bar->SetManager(&manager);
        form->Show();
    }
    void TearDown() override
    {
        // From here on bar dangles; the form goes while the base fixture is still set up.
        form.reset();
        FolvaneTest::TearDown();
    }
    // Sets the whole text at once instead of key by key, then runs the message queue so that
    // anything the change posted is handled before the test goes on.
    void Type(const QString& text)
    {
        bar->edtFIND->SetText(text);
        Application->ProcessMessages();
    }

    // Declared before form and so destroyed after it, because the bar was given this object's
    // address.
    TLxLanguageManager manager;
    std::unique_ptr<TForm> form;
    TLxReadPageFindFrame* bar = nullptr;
    QList<std::pair<bool, bool>> finds;
};

} // namespace

TEST_F(FindFrameTest, AFindStartsOnKeyUpOfTheSameKeyAndModifiersOnly)
{
    enum Result { None, Next, Prev };
    // key, modifiers at key-down, at key-up, swallowed at key-down, result
    const std::tuple<WORD, TShiftState, TShiftState, bool, Result> cases[] = {
        {VK_RETURN, 0, 0, true, Next},
        {VK_RETURN, ssShift, ssShift, true, Prev},
        {VK_UP, 0, 0, true, Prev},
        {VK_UP, ssCtrl, ssCtrl, true, Prev},
        {VK_DOWN, 0, 0, true, Next},
        {VK_DOWN, ssCtrl, ssCtrl, true, Next},
        {VK_RETURN, ssAlt, ssAlt, false, None},
        {VK_UP, ssShift, ssShift, false, None},
        {VK_RETURN, ssShift, 0, true, None},
        {VK_DOWN, 0, ssCtrl, true, None},
        {VK_LEFT, 0, 0, false, None},
    };
    for (const auto& [key, down, up, swallowed, result] : cases) {
        finds.clear();
        // Set to true beforehand so that the check after a started find proves the find cleared
        // all three.
        bar->FindStop = bar->FindCancel = bar->FindDBAccessed = true;
        WORD k = key;
        bar->edtFINDKeyDown(bar->edtFIND, k, down);
        // The handler takes the key by reference and zeroes it to swallow it; a key left as it was
        // goes on to other handling.
        EXPECT_EQ(k == 0, swallowed) << key << " " << down;
        // The key-down may have zeroed k, so the key-up gets the key afresh.
        k = key;
        bar->edtFINDKeyUp(bar->edtFIND, k, up);
        if (result == None) {
            EXPECT_TRUE(finds.isEmpty()) << key << " " << down << " " << up;
            continue;
        }
        ASSERT_EQ(finds.size(), 1) << key << " " << down;
        // The first member is the direction: Enter gives (true, false), Shift+Enter gives (false,
        // false).
        EXPECT_EQ(finds.first(), std::make_pair(result == Next, false));
        EXPECT_FALSE(bar->FindStop || bar->FindCancel || bar->FindDBAccessed);
    }
    // A key-up without its key-down does nothing.
    finds.clear();
    WORD k = VK_RETURN;
    bar->edtFINDKeyUp(bar->edtFIND, k, 0);
    EXPECT_TRUE(finds.isEmpty());

    // Through the window: a click leaves the focus in the find box, and Enter there finds
    // forward once, on the key-up.
    Type(QStringLiteral("pump"));
    win::SendMessage(bar->edtFIND->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(10, 10));
    win::SendMessage(bar->edtFIND->Handle(), WM_LBUTTONUP, 0, PointToLParam(10, 10));
    EXPECT_TRUE(bar->IsFindBoxFocused());
    win::SendMessage(bar->edtFIND->Handle(), WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(finds.isEmpty());
    win::SendMessage(bar->edtFIND->Handle(), WM_KEYUP, VK_RETURN, 0);
    EXPECT_EQ(finds, (QList<std::pair<bool, bool>>{{true, false}}));

    // Escape during a find cancels it and keeps the key.
    bar->ContentState = 1;
    // Together with ContentState 1, a start URL that is not empty makes this a find in progress;
    // Escape has to empty it and put FindMoveState back from 3 to 0.
    bar->FindStartURL = QStringLiteral("page.htm");
    bar->FindMoveState = 3;
    k = VK_ESCAPE;
    bar->edtFINDKeyDown(bar->edtFIND, k, 0);
    EXPECT_EQ(k, VK_ESCAPE);
    EXPECT_TRUE(bar->FindCancel);
    EXPECT_TRUE(bar->FindStartURL.isEmpty());
    EXPECT_EQ(bar->FindMoveState, 0);
}

TEST_F(FindFrameTest, KeysBelongToTheOpenCompletionList)
{
    // The host adds to the list it is handed, building on the text typed so far: "pum" yields
    // "puming" and "pumed".
    bar->OnFindComplate = [](TObject*, const QString& text, TLxDBAutoCompleteCollection*& list) {
        list->AddUnique(7, text + QStringLiteral("ing"));
        list->AddUnique(8, text + QStringLiteral("ed"));
    };
    bar->edtFIND->SetFocus();
    // The letters arrive as single WM_CHAR messages, as from a keyboard, and the list may open
    // only later, hence the wait with messages running.
    for (QChar ch : QStringLiteral("pum"))
        win::SendMessage(bar->edtFIND->Handle(), WM_CHAR, ch.unicode(), 0);
    ASSERT_TRUE(WaitUntil([&] { return bar->edtFIND->IsPopupShowing(); }, 3000, WaitPump::Messages));
    TStrings* shown = bar->edtFIND->PopupList()->Items();
    ASSERT_EQ(shown->Count(), 2);
    EXPECT_EQ(shown->Strings(0), QStringLiteral("puming"));
    // The number given to AddUnique comes back as the object of the string, so the second entry
    // carries 8.
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(shown->Objects(1)), 8);
    finds.clear();
    WORD k = VK_DOWN;
    bar->edtFINDKeyDown(bar->edtFIND, k, 0);
    // With the list closed the same plain Down key is zeroed and starts a find; here it must stay
    // intact and its key-up must find nothing.
    EXPECT_EQ(k, VK_DOWN) << "the list takes the key";
    k = VK_DOWN;
    bar->edtFINDKeyUp(bar->edtFIND, k, 0);
    EXPECT_TRUE(finds.isEmpty());
}

TEST_F(FindFrameTest, TypingEnablesTheButtonsAndResetsTheCounterAndARunningFind)
{
    int changes = 0;
    bar->OnEditChange = [&](TObject*) { ++changes; };
    EXPECT_FALSE(bar->btnFNEXT->GetEnabled());
    // The counter, ContentState, Keyword and start URL are given old values so that the typed
    // letter has something to reset.
    bar->edtFIND->SetHitCount(2, 5);
    bar->ContentState = 1;
    bar->Keyword = QStringLiteral("old");
    bar->FindStartURL = QStringLiteral("a.htm");
    Type(QStringLiteral("p"));
    // Checks only that the owner is told, not how many times one change of text is reported.
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(bar->FindEnabled);
    for (TSpeedButton* b : {bar->btnFNEXT, bar->btnFPREV, bar->btnAFIND})
        EXPECT_TRUE(b->GetEnabled());
    // A hit count of -1 means that no counter is shown, the same value the tests pass to hide it.
    EXPECT_EQ(bar->edtFIND->GetHitCount(), -1);
    EXPECT_TRUE(bar->FindStop);
    EXPECT_TRUE(bar->Keyword.isEmpty());
    EXPECT_TRUE(bar->FindedKeyword.isEmpty());
    EXPECT_TRUE(bar->FindStartURL.isEmpty());
    Type(QString());
    EXPECT_FALSE(bar->FindEnabled);
    EXPECT_FALSE(bar->btnFPREV->GetEnabled());
}

TEST_F(FindFrameTest, TheCounterShowsWhereItFitsAndNarrowsTheText)
{
    bar->edtFIND->SetHitCount(3, 12);
    // The paint in Grab comes before the widths are read.
    QImage image = Grab(bar->edtFIND);
    const int width = bar->edtFIND->GetCounterWidth();
    ASSERT_GT(width, 0);
    EXPECT_EQ(bar->edtFIND->GetLastCounterWidth(), width);
    // Two pixels in from the right edge and three down is a spot on the counter's blue ground, so
    // its colour tells whether the counter was drawn.
    const int right = bar->edtFIND->ClientWidth() - 2;
    EXPECT_EQ(QColor(image.pixel(right, 3)), QColor(Qt::blue));
    TRect text;
    bar->edtFIND->GetTextRect(text);
    EXPECT_LE(text.Right, bar->edtFIND->ClientWidth() - width);

    // Hidden again.
    bar->edtFIND->SetHitCount(-1, -1);
    image = Grab(bar->edtFIND);
    EXPECT_EQ(bar->edtFIND->GetCounterWidth(), 0);
    EXPECT_NE(QColor(image.pixel(right, 3)), QColor(Qt::blue));

    // A word that fills the box, the caret at its end: with the counter shown the text
    // scrolls so that its end and the caret stand left of the counter.
    const QString word = QStringLiteral("pumpworks");
    // Measured with the box's own font, so the widths below hold whatever font is installed.
    const QFontMetrics metrics(bar->edtFIND->Font()->ToQFont());
    bar->edtFIND->SetText(word);
    // 9 is the length of "pumpworks", which puts the caret behind the last letter.
    bar->edtFIND->SetSelStart(9);
    // Without alignment the box keeps the bounds set next instead of being laid out by its parent.
    bar->edtFIND->SetAlign(alNone);
    // Twelve pixels more than the word is enough to show it whole but leaves no room for a counter
    // beside it.
    bar->edtFIND->SetBounds(0, 0, metrics.horizontalAdvance(word) + 12, 33);
    Grab(bar->edtFIND);
    ASSERT_EQ(bar->edtFIND->ScrollOffset(), 0) << "the word fits without the counter";
    bar->edtFIND->SetHitCount(2, 46);
    Grab(bar->edtFIND);
    ASSERT_GT(bar->edtFIND->GetCounterWidth(), 0);
    bar->edtFIND->GetTextRect(text);
    EXPECT_GT(bar->edtFIND->ScrollOffset(), 0) << "the text's end runs under the counter";
    // The scroll offset counts characters, not pixels: mid() drops that many letters from the
    // front, and the rest must fit the narrowed text rectangle.
    EXPECT_LE(metrics.horizontalAdvance(word.mid(bar->edtFIND->ScrollOffset())), text.Width());
    bar->edtFIND->SetHitCount(-1, -1);
    Grab(bar->edtFIND);
    EXPECT_EQ(bar->edtFIND->ScrollOffset(), 0) << "the counter gone, the whole word shows again";

    // A box too narrow: the counter would come within 10 pixels of the text's start.
    bar->edtFIND->SetAlign(alNone);
    // width was measured for the same 3 and 12, so the counter would need as much room again and
    // leave only 12 pixels of the box.
    bar->edtFIND->SetBounds(0, 0, width + 12, 33);
    bar->edtFIND->SetHitCount(3, 12);
    image = Grab(bar->edtFIND);
    EXPECT_EQ(bar->edtFIND->GetCounterWidth(), 0);
    // The box has shrunk, so the sample point is worked out anew; the earlier right would lie
    // outside the image.
    EXPECT_NE(QColor(image.pixel(bar->edtFIND->ClientWidth() - 2, 3)), QColor(Qt::blue));
}

TEST_F(FindFrameTest, TheFuzzyOptionFollowsItsAvailability)
{
    // Calling the popup handler directly refreshes the item's Enabled, Checked and Caption without
    // opening the menu.
    bar->mnuOPTNPopup(bar->mnuOPTN);
    EXPECT_TRUE(bar->mnuAIMAI->Enabled);
    EXPECT_FALSE(bar->mnuAIMAI->Checked);
    EXPECT_EQ(bar->mnuAIMAI->Caption, QStringLiteral("Fuzzy match"));

    // An empty find box that cannot take the focus: the choice toggles, nothing is searched.
    bar->edtFIND->SetEnabled(false);
    bar->OptionMenuClick(bar->mnuAIMAI);
    EXPECT_TRUE(bar->GetAimaiMode());
    EXPECT_TRUE(finds.isEmpty());
    bar->edtFIND->SetEnabled(true);
    bar->mnuOPTNPopup(bar->mnuOPTN);
    EXPECT_TRUE(bar->mnuAIMAI->Checked);

    // Making the option unavailable masks the choice without losing it: GetAimaiMode turns false
    // while the stored mode stays true. Made available again, the mode is true once more, which is
    // why the next click turns it off.
    bar->SetAimaiEnabled(false);
    EXPECT_FALSE(bar->GetAimaiMode());
    EXPECT_TRUE(bar->StoredAimaiMode());
    bar->mnuOPTNPopup(bar->mnuOPTN);
    EXPECT_FALSE(bar->mnuAIMAI->Enabled);
    EXPECT_FALSE(bar->mnuAIMAI->Checked);
    bar->SetAimaiEnabled(true);

    // With text the option searches again with the new mode.
    Type(QStringLiteral("pump"));
    bar->edtFIND->SetHitCount(1, 4);
    bar->FindStop = true;
    bar->OptionMenuClick(bar->mnuAIMAI);
    EXPECT_FALSE(bar->GetAimaiMode());
    EXPECT_EQ(finds, (QList<std::pair<bool, bool>>{{true, false}}));
    EXPECT_FALSE(bar->FindStop);
    EXPECT_EQ(bar->edtFIND->GetHitCount(), -1);
    // Other items and a click while the mode is being set do nothing.
    bar->OptionMenuClick(bar->mnuECUT);
    EXPECT_FALSE(bar->GetAimaiMode());

    // The options button opens its menu, through the owner-drawn items.
    bool shown = false;
    // The handler stands in for the open menu: it is called instead of waiting for a user, and the
    // item it returns counts as the one chosen.
    bar->mnuOPTN->PopupHandler = [&](QMenu*) -> TMenuItem* {
        shown = true;
        return bar->mnuAIMAI;
    };
    bar->FindButtonsClick(bar->btnOPTN);
    EXPECT_TRUE(shown);
    // The mode was false before the button was pressed, so true shows that the returned item was
    // really carried out.
    EXPECT_TRUE(bar->GetAimaiMode());
    EXPECT_TRUE(bar->mnuAIMAI->GetOwnerDraw());
}

TEST_F(FindFrameTest, TheEditMenuWorksOnTheFindBoxAndTellsTheOwner)
{
    QList<WPARAM> navigated;
    win::WindowParams params;
    // A bare window plays the bar's owner and records the wParam of each navigate message;
    // everything else goes to the default procedure.
    params.className = QStringLiteral("TFindFrameOwnerTest");
    const UINT navigate = KesMsgLxReaderNavigate();
    params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == navigate)
            navigated << m.wParam;
        return win::DefWindowProc(m);
    };
    const HWND owner = win::CreateWindow(params);
    bar->OwnerWindow = owner;

    Type(QStringLiteral("impeller"));
    bar->edtFIND->SetSelStart(0);
    // With nothing selected there is nothing to cut or copy, yet Paste stays enabled.
    bar->edtFIND->SetSelLength(0);
    bar->mnuEDITPopup(bar->mnuEDIT);
    EXPECT_FALSE(bar->mnuECUT->Enabled);
    EXPECT_FALSE(bar->mnuECOPY->Enabled);
    EXPECT_TRUE(bar->mnuEPASTE->Enabled);

    // Select All through the menu itself.
    bar->mnuEDIT->PopupHandler = [&](QMenu*) -> TMenuItem* { return bar->mnuESELALL; };
    bar->mnuEDIT->Popup(100, 100);
    // All 8 letters of "impeller" are selected, and that selection is what Cut takes below.
    EXPECT_EQ(bar->edtFIND->GetSelLength(), 8);
    bar->mnuEDITPopup(bar->mnuEDIT);
    EXPECT_TRUE(bar->mnuECUT->Enabled);
    EXPECT_TRUE(bar->mnuECOPY->Enabled);

    bar->EditPopupMenuClick(bar->mnuECUT);
    Application->ProcessMessages();
    EXPECT_TRUE(bar->edtFIND->GetText().isEmpty());
    EXPECT_EQ(Clipboard()->GetAsText(), QStringLiteral("impeller"));
    bar->EditPopupMenuClick(bar->mnuEPASTE);
    EXPECT_EQ(bar->edtFIND->GetText(), QStringLiteral("impeller"));
    // Select All, Cut and Paste each tell the owner once, which makes three messages with 200 as
    // wParam; they need not have arrived yet, so the test waits for them.
    ASSERT_TRUE(WaitUntil([&] { return navigated.size() == 3; }, 3000, WaitPump::Messages));
    EXPECT_EQ(navigated, (QList<WPARAM>{200, 200, 200}));
    // The window procedure refers to local variables of this test, so the window must go before
    // they do.
    win::DestroyWindow(owner);
}

TEST_F(FindFrameTest, ANarrowBarHidesTheLabelBeforeItClipsTheButtons)
{
    const int label = bar->lblFIND->GetWidth();
    ASSERT_EQ(label, 200);
    // left, width of the panel for a frame width
    const std::tuple<int, int, int> cases[] = {
        {500, 0, 500}, {400, 0, 400}, {300, -100, 400}, {200, -200, 400}, {150, -200, 400},
    };
    for (const auto& [frame, left, width] : cases) {
        bar->SetBounds(0, 0, frame, 43);
        EXPECT_EQ(bar->pnlFIND->GetLeft(), left) << frame;
        EXPECT_EQ(bar->pnlFIND->GetWidth(), width) << frame;
    }
    // At full width the buttons sit right of the find box, options at the right end.
    bar->SetBounds(0, 0, 500, 43);
    EXPECT_LT(bar->edtFIND->GetLeft() + bar->edtFIND->GetWidth(), bar->btnFNEXT->GetLeft());
    EXPECT_LT(bar->btnFNEXT->GetLeft(), bar->btnFPREV->GetLeft());
    EXPECT_LT(bar->btnFPREV->GetLeft(), bar->btnAFIND->GetLeft());
    EXPECT_LT(bar->btnAFIND->GetLeft(), bar->btnOPTN->GetLeft());
    EXPECT_EQ(bar->lblFIND->GetCaption(), QStringLiteral("Find in page"));
}

TEST_F(FindFrameTest, TheButtonsFindAndHandTheTextOn)
{
    QStringList crossed;
    bar->OnFindCrossPaste = [&](TObject*, const QString& text) { crossed << text; };
    Type(QStringLiteral("valve"));
    bar->FindCancel = true;
    bar->FindButtonsClick(bar->btnFPREV);
    bar->FindButtonsClick(bar->btnFNEXT);
    bar->FindButtonsClick(bar->btnAFIND);
    // Only the previous and next buttons start a search, in the order pressed; btnAFIND adds no
    // pair and hands the text to OnFindCrossPaste instead.
    EXPECT_EQ(finds, (QList<std::pair<bool, bool>>{{false, false}, {true, false}}));
    EXPECT_FALSE(bar->FindCancel);
    EXPECT_EQ(crossed, QStringList{QStringLiteral("valve")});
    bar->Keyword = QStringLiteral("valve");
    // Copies the current keyword and fuzzy mode as those of the last successful find; the mode is
    // false because this bar never switched it on.
    bar->RememberFound();
    EXPECT_EQ(bar->FindedKeyword, QStringLiteral("valve"));
    EXPECT_FALSE(bar->FindedAimaiMode);
}
