// The change-list dialog: what a synchronisation changed, with the manuals in accordion
// panels whose lists read the difference manager's rows.

#include "FolvaneTest.h"

#include "../../tests/IndexFixture.h"

#include "DSDiffManualManager.h"
#include "KesLxChangeManualListBox.h"
#include "LxOpenCloseListPanel.h"

#include "kesLxFolReferFile.h"
#include "kesLxLanguageMgr.h"

#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclStdCtrls.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>

using namespace vcl;

namespace {

// Gives each test a language manager with short fixed texts and a difference manager. Diff builds
// two small index databases and compares them, then Dialog sets up a dialog on the result, so Diff
// comes first. Dialogs get pointers to both managers; as locals of the test body they are gone
// before these fixture members are.
class ChangeManualListTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        auto& texts = language.GetTexts();
        const char* entries[][2] = {
            {"READER.MAIN.CONVLIST", "- "},
            {"READDLG.DOWNLOAD.MANUAL", "manuals"},
            {"READDLG.IMPEXP.ITEM.FUZZY", "fuzzy words"},
            {"READDLG.IMPEXP.ITEM.BMARK", "bookmarks"},
            {"READDLG.DATSHA.DIF.READ", "Changed:"},
            {"READDLG.DATSHA.DIF.READMAN", "Manuals below."},
            {"READDLG.DATSHA.DIF.MANONLY", "Manuals only."},
            {"READDLG.DATSHA.DIF.OK", "OK"},
            {"READDLG.DATSHA.DIF.ADD", "Added"},
            {"READDLG.DATSHA.DIF.CHG", "Changed"},
            {"READDLG.DATSHA.DIF.DEL", "Deleted"},
            {"READDLG.DATSHA.DIF.TITLE", "Title"},
            {"READDLG.DATSHA.DIF.NMB", "Number"},
            {"READDLG.DATSHA.DIF.VER", "Version"},
        };
        for (const auto& e : entries)
            texts.AddEntry(QLatin1String(e[0]), QString::fromUtf8(e[1]), 0);
    }

    // The difference of two index databases made of the rows.
    void Diff(std::initializer_list<Row> before, std::initializer_list<Row> after)
    {
        const QString first = ScratchFolder() + QStringLiteral("/before/folindex.osql");
        const QString second = ScratchFolder() + QStringLiteral("/after/folindex.osql");
        MakeIndex(first, before);
        MakeIndex(second, after);
        // A fatal assertion returns from this helper only: the test itself goes on, with Compare
        // not run.
        ASSERT_GE(diff.ReadFirst(first, false), 0);
        ASSERT_GE(diff.ReadSecond(second, false), 0);
        diff.Compare();
    }

    // The dialog is set up but not shown; tests that depend on the panels' layout or on messages
    // call Show themselves.
    std::unique_ptr<TKesLxChangeManualListBox> Dialog()
    {
        auto dialog = std::make_unique<TKesLxChangeManualListBox>(nullptr);
        dialog->Setup(&language, &diff);
        return dialog;
    }

    TLxLanguageManager language;
    TDSDiffManualManager diff;
};

TEST_F(ChangeManualListTest, TheListsShowTheRowsOfTheDifference)
{
    // M1 is equal on both sides and belongs in no list. M2 changes from C to D and is listed under
    // its new title, M3 and M4 exist only after, M9 only before.
    Diff({{"M1", "A", 4, "One"}, {"M2", "C", 4, "Two"}, {"M9", "B", 4, "Gone"}},
        {{"M1", "A", 4, "One"}, {"M2", "D", 4, "Two new"}, {"M3", "A", 4, "Three"}, {"M4", "E", 4, "Four"}});
    auto dialog = Dialog();
    struct Cell {
        TLxOpenCloseListPanel* panel;
        int row;
        const char* number;
        const char* version;
        const char* title;
    };
    const Cell cells[] = {
        {dialog->AddedPanel(), 0, "M3", "A", "Three"},
        {dialog->AddedPanel(), 1, "M4", "E", "Four"},
        {dialog->ChangedPanel(), 0, "M2", "C \u2192 D", "Two new"},
        {dialog->DeletedPanel(), 0, "M9", "B", "Gone"},
    };
    for (const Cell& c : cells) {
        TLxOpenCloseListView* list = c.panel->ListView();
        EXPECT_TRUE(list->OwnerData);
        // Cell columns are 0 for the title, 1 for the number and 2 for the version, while the
        // table above names the title last.
        EXPECT_EQ(list->CellText(c.row, 1), QString::fromLatin1(c.number));
        EXPECT_EQ(list->CellText(c.row, 2), QString::fromUtf8(c.version)) << c.number;
        EXPECT_TRUE(list->CellText(c.row, 0).contains(QLatin1String(c.title))) << list->CellText(c.row, 0).toStdString();
    }
    EXPECT_EQ(dialog->AddedPanel()->ListView()->Items()->Count(), 2);
    EXPECT_EQ(dialog->ChangedPanel()->ListView()->Items()->Count(), 1);
    EXPECT_EQ(dialog->DeletedPanel()->ListView()->CellText(1, 1), QString()) << "no row past the list";
    EXPECT_EQ(dialog->AddedPanel()->Title(), QStringLiteral("Added (2)"));
    EXPECT_EQ(dialog->DeletedPanel()->GetText(3), QStringLiteral("Version"));
    QString caption;
    QStringList subItems;
    // The lists are added, changed and deleted, so 3 must be refused, with the sub-items left
    // empty.
    EXPECT_FALSE(diff.GetRow(3, 0, caption, subItems));
    EXPECT_TRUE(subItems.isEmpty());
}

TEST_F(ChangeManualListTest, OnlyUserDataChangedShowsAFixedMessageWithoutPanels)
{
    // The versions differ only in case, A against a. The message expected below has no line for
    // manuals, so this must not count as a change.
    Diff({{"M1", "A", 4, "One"}}, {{"M1", "a", 4, "One"}});
    // ChangedKinds holds one bit per kind of user data, at the position given by the kind's
    // constant.
    diff.ChangedKinds = (1u << recmEXC_FUZZY);
    auto dialog = Dialog();
    EXPECT_EQ(dialog->MessageText(), QStringLiteral("Changed:\r\n\r\n- fuzzy words"));
    EXPECT_FALSE(dialog->FramePanel()->GetVisible());
    EXPECT_EQ(dialog->GetBorderStyle(), bsDialog);
    EXPECT_TRUE(dialog->OkButton()->GetDefault());
    EXPECT_EQ(dialog->OkButton()->GetCaption(), QStringLiteral("OK"));
    // Top: 50 and one line of 20; then its margin and the button bar.
    EXPECT_EQ(dialog->TopPanel()->GetHeight(), 70);
    // Without a visible frame the window is only as high as its fixed parts: 70 + 11 + 64 = 145.
    EXPECT_EQ(dialog->ClientHeight(), 70 + 11 + 64);

    // Manuals and bookmarks: both lines and the closing sentence, two rows more.
    Diff({{"M1", "A", 4, "One"}}, {});
    diff.ChangedKinds = (1u << recmAST_BOOKMARK);
    auto withManuals = Dialog();
    EXPECT_EQ(withManuals->MessageText(),
        QStringLiteral("Changed:\r\n\r\n- manuals\r\n- bookmarks\r\n\r\nManuals below."));
    // Two bullet lines and two more rows give 50 + 40 + 40 = 130, against 70 for the single line
    // above.
    EXPECT_EQ(withManuals->TopPanel()->GetHeight(), 50 + 2 * 20 + 2 * 20);
    EXPECT_FALSE(withManuals->OkButton()->GetDefault());
    // Nothing but manuals: the short message.
    Diff({}, {{"M1", "A", 4, "One"}});
    // The same difference manager serves all cases here, so the bookmark bit set above is cleared
    // to keep its line out of the message.
    diff.ChangedKinds = 0;
    EXPECT_EQ(Dialog()->MessageText(), QStringLiteral("Changed:\r\n\r\n- manuals\r\n\r\nManuals below."));
    Diff({}, {});
    // With no manual and no kind changed there is nothing to list, and the fixed sentence stands
    // alone.
    EXPECT_EQ(Dialog()->MessageText(), QStringLiteral("Manuals only."));
}

TEST_F(ChangeManualListTest, ASinglePanelIsOpenAndCannotBeClosed)
{
    // The second side is empty, so both manuals count as deleted and only one panel has rows.
    Diff({{"M1", "A", 4, "One"}, {"M2", "A", 4, "Two"}}, {});
    auto dialog = Dialog();
    dialog->Show();
    TLxOpenCloseListPanel* deleted = dialog->DeletedPanel();
    EXPECT_FALSE(dialog->AddedPanel()->GetVisible());
    EXPECT_FALSE(dialog->ChangedPanel()->GetVisible());
    EXPECT_TRUE(dialog->RowPanel()->GetVisible());
    EXPECT_TRUE(deleted->GetVisible());
    EXPECT_TRUE(deleted->GetOpened());
    EXPECT_TRUE(deleted->ListView()->GetVisible());
    EXPECT_FALSE(deleted->TitleButton()->GetEnabled());
    EXPECT_FALSE(deleted->TitleButton()->GetShowPlusMinus());
    EXPECT_EQ(dialog->VisiblePanels(), 1);
    // Top 50 + line + two rows, margin, buttons, eight rows per panel.
    EXPECT_EQ(dialog->ClientHeight(), 110 + 11 + 64 + 8 * 20);
    deleted->TitleButton()->Click();
    EXPECT_TRUE(deleted->GetOpened()) << "the only panel stays open";
    // More than a title and one row shows that the panel really fills the frame and does not just
    // sit at its minimum height.
    EXPECT_GT(deleted->GetHeight(), deleted->TitleHeight() + 20);
}

TEST_F(ChangeManualListTest, OpenPanelsShareTheFrameWithSplittersBetweenNeighbours)
{
    // M1 changes its version, M3 is new and M2 is gone: one row for each list, so all three panels
    // are visible.
    Diff({{"M1", "A", 4, "One"}, {"M2", "A", 4, "Two"}}, {{"M1", "B", 4, "One"}, {"M3", "A", 4, "Three"}});
    auto dialog = Dialog();
    dialog->Show();
    TLxOpenCloseListPanel* added = dialog->AddedPanel();
    TLxOpenCloseListPanel* changed = dialog->ChangedPanel();
    TLxOpenCloseListPanel* deleted = dialog->DeletedPanel();
    ASSERT_EQ(dialog->VisiblePanels(), 3);
    for (TLxOpenCloseListPanel* p : {added, changed, deleted}) {
        EXPECT_TRUE(p->TitleButton()->GetEnabled());
        EXPECT_TRUE(p->TitleButton()->GetShowPlusMinus());
    }
    // The first panel opens by itself and takes what the closed titles leave.
    EXPECT_TRUE(added->GetOpened());
    EXPECT_FALSE(changed->GetOpened());
    EXPECT_FALSE(dialog->AddSplitter()->GetVisible());
    const int frame = dialog->FramePanel()->ClientHeight();
    // Both splitters are hidden while one panel is open, so the three heights alone must fill the
    // frame without a gap.
    EXPECT_EQ(added->GetHeight() + changed->GetHeight() + deleted->GetHeight(), frame);
    EXPECT_EQ(changed->GetHeight(), changed->TitleHeight());

    // Opening the neighbour: both share the free height, the splitter between them.
    changed->TitleButton()->Click();
    EXPECT_TRUE(added->GetOpened());
    EXPECT_TRUE(changed->GetOpened());
    EXPECT_TRUE(dialog->AddSplitter()->GetVisible());
    EXPECT_FALSE(dialog->DeleteSplitter()->GetVisible());
    // An odd free height cannot be halved evenly, hence the tolerance of one pixel.
    EXPECT_LE(std::abs(added->GetHeight() - changed->GetHeight()), 1);
    EXPECT_EQ(added->GetHeight() + changed->GetHeight() + deleted->GetHeight() + dialog->AddSplitter()->GetHeight(),
        frame);
    EXPECT_LT(added->GetTop(), dialog->AddSplitter()->GetTop());
    EXPECT_LT(dialog->AddSplitter()->GetTop(), dialog->RowPanel()->GetTop());

    // The splitter keeps both panels at least a title and a row high.
    int size = 5;
    bool accept = true;
    // The size is passed by reference and corrected: 5 is too small, so the call refuses it and
    // puts the least allowed height in its place. As accept starts out true, the false must come
    // from the handler.
    dialog->splADDVERCanResize(size, accept);
    EXPECT_FALSE(accept);
    EXPECT_EQ(size, added->OpenMinHeight());
    size = frame;
    dialog->splADDVERCanResize(size, accept);
    EXPECT_FALSE(accept);
    // The most the added panel may take is the frame less the splitter, the open changed panel at
    // its minimum and the closed deleted panel's title.
    EXPECT_EQ(size, frame - dialog->AddSplitter()->GetHeight() - changed->OpenMinHeight() - deleted->TitleHeight());
    // Ten pixels above the minimum lies between both limits. Here accept is still false from the
    // call before, so true proves that the handler sets it in both directions.
    size = added->OpenMinHeight() + 10;
    dialog->splADDVERCanResize(size, accept);
    EXPECT_TRUE(accept);

    // Closing the first and opening the last: the changed and deleted panels share it.
    added->TitleButton()->Click();
    // The changed panel stays open through both clicks, so at no point are all panels closed.
    deleted->TitleButton()->Click();
    EXPECT_FALSE(added->GetOpened());
    EXPECT_FALSE(dialog->AddSplitter()->GetVisible());
    EXPECT_TRUE(dialog->DeleteSplitter()->GetVisible());
    EXPECT_EQ(added->GetHeight(), added->TitleHeight());
    EXPECT_LE(std::abs(changed->GetHeight() - deleted->GetHeight()), 1);
    // A hidden splitter takes no part in a resize.
    size = added->OpenMinHeight() + 10;
    // The same size was accepted while this splitter was visible, so the refusal comes from its
    // being hidden and not from the limits.
    dialog->splADDVERCanResize(size, accept);
    EXPECT_FALSE(accept);
    EXPECT_FALSE(dialog->Toggle(false, false, false));
}

TEST_F(ChangeManualListTest, AHintShowsOnlyACellTextWiderThanItsColumn)
{
    const char* longTitle = "A very long manual title that no first column of this dialog can hold in full";
    MakeIndex(ScratchFolder() + QStringLiteral("/before/folindex.osql"), {});
    // The first title is meant to be cut off in its column and the second to fit, so that one list
    // covers both outcomes.
    Diff({}, {{"M1", "A", 4, longTitle}, {"M2", "B", 4, "Short"}});
    auto dialog = Dialog();
    dialog->Show();
    TLxOpenCloseListPanel* added = dialog->AddedPanel();
    TLxOpenCloseListView* list = added->ListView();
    ASSERT_TRUE(added->GetOpened());
    // The first column is fitted to what the others leave, once the resize message came.
    ASSERT_TRUE(WaitUntil([&] { return list->Columns()->Items(0)->Width != 200; }, kWaitMs, WaitPump::Messages));
    // The waited-for change is from 200, the width set in the panel's constructor. Taken off are
    // 17 for the scroll bar, 4 for the two edges, 140 and 100 for the other columns, and a final
    // 4.
    EXPECT_EQ(list->Columns()->Items(0)->Width, list->GetWidth() - 17 - 4 - 140 - 100 - 4);

    auto hover = [&](int x, int row) {
        const int y = list->RowRect(row).Top + 3;
        // WM_MOUSEMOVE carries y in the high word and x in the low word of LParam. The panel
        // answers by posting a message to itself, so the hint state changes only once messages are
        // pumped.
        list->Perform(WM_MOUSEMOVE, 0, win::LPARAM((y << 16) | x));
        // Only the row is waited for, so each call below has to move to another row than the one
        // before. A move along the same row would return before the posted message was handled.
        WaitUntil([&] { return added->HintItem() == row; }, kWaitMs, WaitPump::Messages);
    };
    hover(10, 0);
    EXPECT_EQ(added->HintItem(), 0);
    EXPECT_EQ(added->HintColumn(), 0);
    EXPECT_TRUE(list->Hint.contains(QLatin1String(longTitle)));
    EXPECT_TRUE(list->GetShowHint());
    // Column 0 stays the same but the row changes, which must clear the long title's hint.
    hover(10, 1);
    EXPECT_EQ(added->HintColumn(), 0);
    EXPECT_TRUE(list->Hint.isEmpty()) << list->Hint.toStdString();
    // The number column of the first row: a short text, no hint.
    hover(list->Columns()->Items(0)->Width + 20, 0);
    // Twenty pixels past the first column's right edge lies well inside the number column, which
    // is 140 wide.
    EXPECT_EQ(added->HintColumn(), 1);
    EXPECT_TRUE(list->Hint.isEmpty());
}

TEST_F(ChangeManualListTest, TheModalDialogIsFoundByItsClassAndComesToTheFront)
{
    Diff({}, {{"M1", "A", 4, "One"}});
    bool found = false;
    // ShowChangeManualList returns only when the dialog has closed, so a timer that fires during
    // its modal loop has to find the dialog and press OK.
    QTimer poll;
    poll.setInterval(20);
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const win::HWND window = win::FindWindow(KesLxChangeManualListBoxClassName, QString());
        auto* dialog = dynamic_cast<TKesLxChangeManualListBox*>(TWinControl::FindControl(window));
        // A dialog that never comes to the front is closed all the same, so that the
        // failure shows instead of a hang.
        if (dialog && (dialog->WasShown() || waited.elapsed() > kWaitMs)) {
            // Taken from WasShown and not simply set to true, because a dialog that ran into the
            // time limit is closed here as well and must leave the test failed.
            found = dialog->WasShown();
            dialog->OkButton()->Click();
        } else if (!dialog && waited.elapsed() > kWaitMs) {
            // When no dialog is found by its class name, every form is cancelled, since the one
            // that runs modally cannot be told from the others here.
            for (int i = 0; i < Screen->FormCount(); ++i)
                Screen->Forms(i)->SetModalResult(mrCancel);
        }
    });
    poll.start();
    ShowChangeManualList(&language, &diff);
    poll.stop();
    EXPECT_TRUE(found);
    // Once the modal call has returned, its window must be gone and not merely hidden, or the
    // class name would still find it.
    EXPECT_EQ(win::FindWindow(KesLxChangeManualListBoxClassName, QString()), win::HWND(0));
}

} // namespace
