/*
 * Runs a TLxReadToolbar on a shown form against a real TLxReadManager, with a fake frame and a
 * fake main window on either side. The tests set the toolbar's inputs (frame, display mode,
 * reading and search flags, client state, history), let it update, and read back enabled states,
 * texts and drawn pixels. Clicks and breadcrumb links come back at once through events into the
 * fixture's vectors. Zoom commands are posted as window messages, so they show up only after
 * messages are pumped. The toolbar asks the frame again at an update, so changing a field of the
 * fake has no effect until then.
 */
#include "LxReadToolbar.h"

#include "LxReadManager.h"
#include "OstGraphicButton.h"
#include "OstImgCtl.h"
#include "OstMenuCtl.h"
#include "kesLxBreadCrumb.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "OstWinUtl.h"

#include "IOManagerTest.h"
#include "WaitUntil.h"

#include "VclForms.h"
#include "VclMenus.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace vcl;

namespace {

// A manual frame as the toolbar sees it.
class FrameDouble : public TLxReadToolbarFrameState {
public:
    bool HasCurrentPage() override { return Page; }
    bool HasAdjacentTopic(bool Previous) const override { return Previous ? Prev : Next; }
    bool CanAddComment() override { return Comment; }
    const QString& GetBreadcrumbLines() const override { return Crumbs; }

    // Each field is the answer to one query above. Change it first, then call one of the toolbar's
    // update methods to see the result.
    bool Page = true;
    bool Prev = true;
    bool Next = true;
    bool Comment = true;
    // Each entry is its text, a tab and its link, ended by a carriage return. This string
    // therefore makes two entries, and the second, "Start", reports the link A-1-2.
    QString Crumbs = QStringLiteral("Pump A\tA-1\rStart\tA-1-2\r");
};

// A window standing for the main window: it records the toolbar's commands.
class MainWindowDouble {
public:
    MainWindowDouble()
    {
        win::WindowParams params;
        params.className = QStringLiteral("TKesLXReader000");
        params.title = QStringLiteral("viewer");
        // The handler captures this, so the object must stay at one address for as long as the
        // window lives. The fixture holds it in a unique_ptr.
        params.proc = [this](const win::WindowMessage& m) -> win::LRESULT {
            if (m.msg == KesMsgLxReaderCommand()) {
                // The command is in wParam and its argument in lParam: choosing 160% in the zoom
                // menu is recorded as {3, 160}.
                Commands.emplace_back(int(m.wParam), int(m.lParam));
                return 0;
            }
            return win::DefWindowProc(m);
        };
        Handle = win::CreateWindow(params);
    }
    ~MainWindowDouble() { win::DestroyWindow(Handle); }
    win::HWND Handle = 0;
    std::vector<std::pair<int, int>> Commands;
};

struct Clicked {
    TOstGraphicButton* Button;
    TLxReadToolbatButtons Kind;
};

// Holds one toolbar wired to a manager and a fake main window, rebuilt for each test. The vectors
// gather what the toolbar reports, in the order it reports it.
class ReadToolbarTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        main = std::make_unique<MainWindowDouble>();
        manager = std::make_unique<TLxReadManager>(nullptr);
        manager->SetMainWindow(main->Handle);
        manager->SetDocumentsQuery([](bool) { return false; });
        // The member is read at each query, so a test only sets clientState before the next update
        // and need not install a new handler.
        manager->OnQueryClientState = [this](TLxReadManager*, int& Result, std::intptr_t) { Result = clientState; };
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, 900, 60);
        // The form is the owner and frees the toolbar with itself, so bar is a plain pointer and
        // must not be deleted or used after form.reset().
        bar = new TLxReadToolbar(form.get());
        bar->SetParent(form.get());
        bar->SetAlign(alTop);
        bar->OnClick = [this](TObject*, TOstGraphicButton* b, TLxReadToolbatButtons k) { clicks.push_back({b, k}); };
        bar->OnBreadcrumb = [this](TObject*, const QString& id) { crumbs.push_back(id); };
        bar->SetManager(manager.get());
        form->Show();
    }
    void TearDown() override
    {
        // The order matters: the form goes first with the toolbar that points at the manager, then
        // the manager that was given the main window's handle, then that window. The base fixture
        // set up first and is torn down last.
        form.reset();
        manager.reset();
        main.reset();
        FolvaneIOManagerTest::TearDown();
    }

    // Two pages seen, the second current: the history can go back.
    void HistoryWithTwoPages(TObject* owner)
    {
        // The toolbar's manager owns the history the buttons look at, so entries added here show
        // on the buttons after the next update.
        TLxHistoryCollection* h = manager->GetHistory();
        h->Add(0, QStringLiteral("A-1"), owner, 1, QStringLiteral("A"), false);
        h->Add(0, QStringLiteral("A-2"), owner, 1, QStringLiteral("A"), false);
    }

    // Renders the control into an image, which also forces a paint. The fixed RGB32 format lets
    // the tests compare a pixel's lower 24 bits with a plain colour value.
    QImage Grab(TWinControl* c) { return c->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    std::unique_ptr<MainWindowDouble> main;
    std::unique_ptr<TLxReadManager> manager;
    std::unique_ptr<TForm> form;
    TLxReadToolbar* bar = nullptr;
    int clientState = 0;
    std::vector<Clicked> clicks;
    std::vector<QString> crumbs;
};

} // namespace

TEST_F(ReadToolbarTest, EnableTableFollowsTheShownTabAndItsFrame)
{
    // The rows below fill these members by position, so a member added or moved here means
    // changing every row.
    struct Case {
        const char* Name;
        win::BYTE Mode;
        bool Reading, Search, Product, WithFrame, Page, Prev, Next, Comment;
        // Handed to the manager's client state query. In the rows, 1 on a manual tab turns on PILT
        // but not CLIST, while 2 on the search page turns on both.
        int Client;
        // PPRV PNXT PBMA PCMA PCMS CLIST PILT PFND
        bool Expect[8];
        // Kept apart from the buttons because the two can differ: with reading inactive every
        // button is off and the breadcrumb stays, while a loading page loses both.
        bool Crumbs;
    };
    // Each row differs from a plain case in a few inputs. On the first topic, Prev is false, which
    // turns off PPRV, and Comment is false, which turns off PCMA; PCMS stays on.
    const Case cases[] = {
        {"no tab open", 0, false, false, true, false, false, false, false, false, 3,
         {false, false, false, false, false, false, false, false}, false},
        {"manual tab with a page", 1, true, false, true, true, true, true, true, true, 0,
         {true, true, true, true, true, false, false, true}, true},
        {"first topic, no memo place", 1, true, false, true, true, true, false, true, false, 1,
         {false, true, true, false, true, false, true, true}, true},
        {"last topic", 1, true, false, true, true, true, true, false, true, 0,
         {true, false, true, true, true, false, false, true}, true},
        {"page still loading", 1, true, false, true, true, false, true, true, true, 0,
         {false, false, false, false, false, false, false, false}, false},
        {"search page over manual tabs", 0, true, true, true, true, true, true, true, true, 2,
         {false, false, false, false, false, true, true, false}, false},
        {"search page, no product", 0, true, true, false, true, true, true, true, true, 0,
         {false, false, false, false, false, false, false, false}, false},
        {"search page on its welcome view", 0, true, false, true, true, true, true, true, true, 0,
         {false, false, false, false, false, false, false, false}, false},
        {"reading inactive", 1, false, false, true, true, true, true, true, true, 5,
         {false, false, false, false, false, false, false, false}, true},
    };
    FrameDouble frame;
    // All rows run on the same toolbar, so each one writes every input; a value left out would
    // carry over from the row before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        frame.Page = c.Page;
        frame.Prev = c.Prev;
        frame.Next = c.Next;
        frame.Comment = c.Comment;
        clientState = c.Client;
        // The loop makes no separate update call. These two flags are assigned before the setters,
        // which must leave the buttons right by the time they are read.
        bar->ReadingActive = c.Reading;
        bar->SearchShown = c.Search;
        bar->SetFrame(c.WithFrame ? &frame : nullptr);
        bar->SetDisplayMode(c.Mode);
        bar->SetProductSelected(c.Product);
        // Same order as the Expect columns, since the two are compared by index.
        TOstGraphicButton* buttons[] = {bar->btnPPRV, bar->btnPNXT,
                                        bar->btnPBMA, bar->btnPCMA, bar->btnPCMS, bar->btnCLIST,
                                        bar->btnPILT, bar->btnPFND};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(buttons[i]->GetEnabled(), c.Expect[i]) << buttons[i]->GetName().toStdString();
        EXPECT_EQ(bar->GetBreadcrumbText(), c.Crumbs ? frame.Crumbs : QString());
        EXPECT_EQ(bar->lblCRUMB->GetCrumbs(), bar->GetBreadcrumbText());
        // No history, no shared data: these stay off whatever the tab.
        EXPECT_FALSE(bar->btnPBAK->GetEnabled());
        EXPECT_FALSE(bar->btnPFWD->GetEnabled());
        EXPECT_FALSE(bar->btnSYNC->GetEnabled());
    }
    // The manager's busy bracket is closed again.
    EXPECT_EQ(manager->GetBusyCount(), 0);
}

TEST_F(ReadToolbarTest, HistoryAndSyncButtonsFollowTheirOwnState)
{
    FrameDouble frame;
    bar->SetFrame(&frame);
    bar->UpdateButtons();
    EXPECT_FALSE(bar->btnPBAK->GetEnabled());
    EXPECT_FALSE(bar->btnPFWD->GetEnabled());

    HistoryWithTwoPages(bar);
    bar->UpdateButtons();
    EXPECT_TRUE(bar->btnPBAK->GetEnabled());
    EXPECT_FALSE(bar->btnPFWD->GetEnabled());
    ASSERT_TRUE(manager->GetHistory()->GoBack());
    // With a null frame the update goes ahead although a frame is shown; a frame other than the
    // shown one is ignored, as checked below.
    bar->UpdateFor(nullptr);
    EXPECT_TRUE(bar->btnPFWD->GetEnabled());

    // Only the shown frame's notice updates the buttons.
    FrameDouble other;
    // Going forward leaves btnPFWD out of date on purpose. It staying on after the other frame's
    // notice proves that notice was ignored.
    manager->GetHistory()->GoForward();
    bar->UpdateFor(&other);
    EXPECT_TRUE(bar->btnPFWD->GetEnabled());
    bar->UpdateFor(&frame);
    EXPECT_FALSE(bar->btnPFWD->GetEnabled());

    // The sync button is on exactly while the data folder is shared.
    TLxFolReferParam* param = KesGetIOManager()->GetParam(0);
    ASSERT_NE(param, nullptr);
    param->Share = true;
    param->SetPath(QStringLiteral("/mnt/share/Folvane Database"));
    param->Database = 0x1F;
    // Changing the parameter alone is not enough: the manager works out its state flags here, and
    // the button is updated from them afterwards.
    manager->UpdateStateFlags(true);
    bar->UpdateSyncButton();
    EXPECT_TRUE(bar->btnSYNC->GetEnabled());
    param->Share = false;
    manager->UpdateStateFlags(true);
    // The first half used UpdateSyncButton; this shows that the general update covers the sync
    // button as well.
    bar->UpdateButtons();
    EXPECT_FALSE(bar->btnSYNC->GetEnabled());
}

TEST_F(ReadToolbarTest, ButtonsAndBreadcrumbRaiseTheirActionsUnlessTheTreesReload)
{
    FrameDouble frame;
    bar->ReadingActive = true;
    bar->SetFrame(&frame);
    bar->SetDisplayMode(1);
    for (int kind = 0; kind < TLxReadToolbar::ButtonCount; ++kind)
        bar->GetButton(kind)->Click();
    // One report for each button and no more. As they were clicked in the order of their kinds,
    // the index in clicks is the kind.
    ASSERT_EQ(clicks.size(), std::size_t(TLxReadToolbar::ButtonCount));
    for (int kind = 0; kind < TLxReadToolbar::ButtonCount; ++kind) {
        EXPECT_EQ(clicks[kind].Kind, kind);
        EXPECT_EQ(clicks[kind].Button, bar->GetButton(kind));
    }
    EXPECT_EQ(bar->GetButton(mrtbPCMTA), bar->btnPCMA);
    // The 0x80 bit is ignored in the lookup, and a kind past the last one gives null instead of a
    // button.
    EXPECT_EQ(bar->GetButton(0x80 | mrtbSYNC), bar->btnSYNC);
    EXPECT_EQ(bar->GetButton(mrtbSYNC + 1), nullptr);

    // The toggles latch; the main window reads them as shown only while enabled.
    EXPECT_FALSE(bar->btnPCMS->GetDown()); // pressed down at creation, released by the click
    EXPECT_TRUE(bar->btnPFND->GetDown());
    EXPECT_TRUE(bar->IsFindShown());
    bar->SetCommentsDown(true);
    EXPECT_TRUE(bar->IsCommentsShown());
    // Losing the page disables the buttons without releasing them, so both toggles read as not
    // shown although they are still down.
    frame.Page = false;
    bar->UpdateButtons();
    EXPECT_FALSE(bar->IsCommentsShown());
    EXPECT_FALSE(bar->IsFindShown());
    // The page must be back before the breadcrumb is used, because without a page the breadcrumb
    // is empty.
    frame.Page = true;
    bar->UpdateButtons();

    // A breadcrumb entry reports its link.
    TLxBreadCrumbCollection* items = bar->lblCRUMB->Items();
    ASSERT_EQ(items->GetCount(), 2);
    items->Items(1)->Button()->Click();
    ASSERT_EQ(crumbs.size(), 1u);
    EXPECT_EQ(crumbs[0], QStringLiteral("A-1-2"));

    // While the trees reload the buttons keep their state and nothing is reported.
    clicks.clear();
    manager->SetTreeReloading(true);
    // Gives the update something to change: if it were not held back, btnPBMA would go off and the
    // breadcrumb would empty.
    frame.Page = false;
    bar->UpdateButtons();
    EXPECT_FALSE(bar->GetActionsAllowed());
    EXPECT_TRUE(bar->btnPBMA->GetEnabled());
    EXPECT_EQ(bar->GetBreadcrumbText(), frame.Crumbs);
    // Four ways to raise an action are tried in turn: a toolbar button, a breadcrumb entry, a zoom
    // button and a zoom menu item.
    bar->btnPBMA->Click();
    items->Items(0)->Button()->Click();
    bar->btnZOOMUP->Click();
    bar->ZoomMenuClick(bar->mnuZOOM->Items()->Items(0));
    // Zoom commands are posted, so an empty Commands proves nothing until messages have been
    // pumped.
    OstProcessMessages(50);
    EXPECT_TRUE(clicks.empty());
    EXPECT_EQ(crumbs.size(), 1u);
    EXPECT_TRUE(main->Commands.empty());

    manager->SetTreeReloading(false);
    // The page lost during the reload takes effect only now, with this update.
    bar->UpdateButtons();
    EXPECT_TRUE(bar->GetActionsAllowed());
    EXPECT_FALSE(bar->btnPBMA->GetEnabled());
    EXPECT_TRUE(bar->GetBreadcrumbText().isEmpty());
}

TEST_F(ReadToolbarTest, ZoomControlsShowTheirBoundsAndPostZoomCommands)
{
    struct Case {
        int Percent;
        bool Enabled;
        const char* Caption;
        bool Up, Down;
    };
    // At 200% only zooming out is left and at 50% only zooming in. The disabled row at 120% shows
    // dashes although a percent is set, and the 80% row after it shows that enabling recovers.
    const Case cases[] = {
        {100, true, "100%", true, true},  {200, true, "200%", false, true}, {50, true, "50%", true, false},
        {120, false, "---", false, false}, {80, true, "80%", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Percent);
        bar->SetZoomEnabled(c.Enabled);
        bar->SetZoomPercent(c.Percent);
        EXPECT_EQ(bar->btnZOOM->GetCaption(), QLatin1String(c.Caption));
        EXPECT_EQ(bar->btnZOOMUP->GetEnabled(), c.Up);
        EXPECT_EQ(bar->btnZOOMDOWN->GetEnabled(), c.Down);
        // Picture 0 is the enabled arrow and 1 the disabled one, so the index must change along
        // with the enabled state.
        EXPECT_EQ(bar->btnZOOMUP->GetPictureIndex(), c.Up ? 0 : 1);
        EXPECT_EQ(bar->btnZOOMDOWN->GetPictureIndex(), c.Down ? 0 : 1);
    }
    // Disabling after the percent was set also shows the dashes.
    bar->SetZoomEnabled(false);
    EXPECT_EQ(bar->btnZOOM->GetCaption(), QStringLiteral("---"));
    // The percent is still 80 from the last case, so both zoom buttons can be clicked below.
    bar->SetZoomEnabled(true);

    // The menu holds the eight steps, each with its percent as tag.
    TMenuItem* items = bar->mnuZOOM->Items();
    const int steps[] = {50, 80, 90, 100, 110, 120, 160, 200};
    ASSERT_EQ(items->Count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(items->Items(i)->Tag, steps[i]);
        EXPECT_EQ(items->Items(i)->Caption, QString::number(steps[i]) + QLatin1Char('%'));
    }

    bar->UpdateButtons();
    bar->btnZOOMUP->Click();
    bar->btnZOOMDOWN->Click();
    // The zoom button opens the menu; the choice posts its step.
    bar->mnuZOOM->PopupHandler = [items](QMenu*) { return items->Items(6); };
    bar->btnZOOM->Click();
    // Zooming in posts 4 and zooming out 5, both with argument 0; a menu choice posts 3 with the
    // item's tag as its percent.
    const std::vector<std::pair<int, int>> expected = {{4, 0}, {5, 0}, {3, 160}};
    EXPECT_TRUE(WaitUntil([&] { return main->Commands.size() >= expected.size(); }, kWaitMs, WaitPump::Messages));
    EXPECT_EQ(main->Commands, expected);

    // A menu choice while the toolbar is hidden is ignored.
    main->Commands.clear();
    form->Hide();
    // Item 1 is 80% and item 2 is 90%, so a lone {3, 90} at the end shows that the first choice
    // was dropped and not merely delayed.
    bar->ZoomMenuClick(items->Items(1));
    form->Show();
    bar->ZoomMenuClick(items->Items(2));
    EXPECT_TRUE(WaitUntil([&] { return !main->Commands.empty(); }, kWaitMs, WaitPump::Messages));
    // Pumps a little longer after the first arrival, so that an unwanted second command would be
    // caught too.
    OstProcessMessages(50);
    EXPECT_EQ(main->Commands, (std::vector<std::pair<int, int>>{{3, 90}}));
}

TEST_F(ReadToolbarTest, StatusMessageAndLanguageTexts)
{
    // Both %s and %S are replaced by the parameter, which is why "12" appears twice in the result.
    manager->GetTexts().AddEntry(QStringLiteral("READER.FIND.FINDCOUNT"), QStringLiteral("%s hits (%S shown)"), 0);
    manager->GetTexts().AddEntry(QStringLiteral("READER.FIND.SEARCHING"), QStringLiteral("Searching %s"), 0);

    bar->SetStatusMessage(QStringLiteral("READER.FIND.FINDCOUNT"), QStringLiteral("12"));
    EXPECT_EQ(bar->GetStatusText(), QStringLiteral("12 hits (12 shown)"));
    EXPECT_EQ(bar->lblSMSG->GetCaption(), bar->GetStatusText());
    EXPECT_EQ(bar->lblSMSG->Hint, bar->GetStatusText());
    EXPECT_TRUE(bar->lblSMSG->GetVisible());
    EXPECT_FALSE(bar->lblCRUMB->GetVisible());
    // An empty parameter leaves the placeholder standing in the text.
    bar->SetStatusMessage(QStringLiteral("READER.FIND.SEARCHING"), QString());
    EXPECT_EQ(bar->GetStatusText(), QStringLiteral("Searching %s"));

    // In breadcrumb mode the text is resolved but the label is left alone until the
    // status message shows again.
    bar->SetDisplayMode(1);
    EXPECT_FALSE(bar->lblSMSG->GetVisible());
    EXPECT_TRUE(bar->lblCRUMB->GetVisible());
    EXPECT_EQ(bar->lblCRUMB->GetAlign(), alClient);
    bar->SetStatusMessage(QStringLiteral("READER.FIND.FINDCOUNT"), QStringLiteral("3"));
    // The label still has the text from before the mode change, while the new message waits for
    // the switch back to mode 0.
    EXPECT_EQ(bar->lblSMSG->GetCaption(), QStringLiteral("Searching %s"));
    bar->SetDisplayMode(0);
    EXPECT_EQ(bar->lblSMSG->GetCaption(), QStringLiteral("3 hits (3 shown)"));
    EXPECT_EQ(bar->lblSMSG->GetAlign(), alClient);

    // A language change gives the hints and resolves the message again.
    manager->GetTexts().Clear();
    manager->GetTexts().AddEntry(QStringLiteral("READER.FIND.FINDCOUNT"), QStringLiteral("%s Treffer"), 0);
    manager->GetTexts().AddEntry(QStringLiteral("READER.TOOLBAR.PBMA.HINT"), QStringLiteral("Add a bookmark"), 0);
    manager->GetTexts().AddEntry(QStringLiteral("READER.TOOLBAR.ZOOM.HINT"), QStringLiteral("Zoom"), 0);
    // The toolbar keeps the message's key and its parameter "3", not just the finished text, so it
    // can build "3 Treffer" from the new entries.
    bar->UpdateLanguage();
    EXPECT_EQ(bar->btnPBMA->Hint, QStringLiteral("Add a bookmark"));
    EXPECT_EQ(bar->btnZOOM->Hint, QStringLiteral("Zoom"));
    EXPECT_EQ(bar->lblSMSG->GetCaption(), QStringLiteral("3 Treffer"));

    // Without a manager nothing is resolved or updated.
    TLxReadToolbar alone(form.get());
    alone.SetStatusMessage(QStringLiteral("READER.FIND.SEARCHING"), QStringLiteral("x"));
    EXPECT_TRUE(alone.GetStatusText().isEmpty());
    EXPECT_EQ(alone.GetStatusKey(), QStringLiteral("READER.FIND.SEARCHING"));
    // Switched on by hand so that an update which did anything would show: with no manager the
    // button must stay as it was.
    alone.btnPBMA->SetEnabled(true);
    alone.UpdateButtons();
    EXPECT_TRUE(alone.btnPBMA->GetEnabled());
}

TEST_F(ReadToolbarTest, SeparatorsAndDisplayAreaDrawTheirLines)
{
    form->SetWidth(900);
    bar->SetDisplayMode(1);
    // Lets the pending layout and display mode changes settle before positions are read and pixels
    // taken.
    Application->ProcessMessages();
    // The parent is grabbed because GetLeft and GetTop are relative to it, so they serve directly
    // as pixel positions in the image.
    const QImage sep = Grab(bar->barSPRT->GetParent());
    const int x = bar->barSPRT->GetLeft();
    const int y = bar->barSPRT->GetTop() + bar->barSPRT->GetHeight() / 2;
    EXPECT_EQ(sep.pixel(x, y) & 0xFFFFFF, 0x181818u);
    EXPECT_EQ(sep.pixel(x + 1, y) & 0xFFFFFF, 0x8A8A8Au);

    const QImage crumb = Grab(bar->pnlCRUMB);
    const int w = crumb.width(), h = crumb.height();
    ASSERT_GT(w, 10);
    // The area has a sunken edge: dark along the top and left, light along the bottom and right.
    EXPECT_EQ(crumb.pixel(w / 2, 0) & 0xFFFFFF, 0x181818u);
    EXPECT_EQ(crumb.pixel(0, h / 2) & 0xFFFFFF, 0x181818u);
    EXPECT_EQ(crumb.pixel(w / 2, h - 1) & 0xFFFFFF, 0x8A8A8Au);
    EXPECT_EQ(crumb.pixel(w - 1, h / 2) & 0xFFFFFF, 0x8A8A8Au);
}

// The buttons' pictures are drawn row by row as the buttons show them: after the first
// paint only the shown states are there, and every row comes out as when all six rows
// of a picture are drawn at once, in order.
TEST_F(ReadToolbarTest, ButtonPicturesAreDrawnAsTheirStatesAreShown)
{
    Application->ProcessMessages();
    // The image is thrown away; what counts is the paint, which makes each button draw the row for
    // its present state.
    Grab(bar);
    const std::vector<TOstGraphicButton*> buttons = {bar->btnPPRV, bar->btnPNXT, bar->btnPBAK, bar->btnPFWD,
                                                     bar->btnPBMA, bar->btnPCMA, bar->btnPCMS, bar->btnCLIST,
                                                     bar->btnPILT, bar->btnSYNC, bar->btnZOOMUP, bar->btnZOOMDOWN,
                                                     bar->btnPFND};
    // The zoom button shows its percent as a caption and has no picture, so it is missing from the
    // list above.
    EXPECT_EQ(bar->btnZOOM->GetPicture()->GetGraphic(), nullptr);
    for (TOstGraphicButton* b : buttons) {
        SCOPED_TRACE(b->GetName().toStdString());
        auto* picture = dynamic_cast<StateRowsPicture*>(b->GetPicture()->GetGraphic());
        ASSERT_NE(picture, nullptr);
        // A picture stacks six state rows of equal height from top to bottom. At 29 pixels a row,
        // row 2 starts at 58.
        const int h = picture->GetHeight() / 6;
        ASSERT_EQ(h, 29);
        // Nothing hovered or pressed them.
        EXPECT_TRUE(picture->RowDrawn(0) || picture->RowDrawn(1)) << "its normal or disabled look is shown";
        // Must be checked before Bitmap() is called below, since the full comparison there needs
        // every row drawn.
        for (int row : {4, 5})
            EXPECT_FALSE(picture->RowDrawn(row)) << row;

        TBitmap inOrder(picture->GetWidth(), picture->GetHeight());
        // Gives pixels the row painter leaves alone a known colour. The comparison holds only if
        // the picture's own bitmap has the same ground.
        inOrder.GetCanvas()->GetBrush()->SetColor(TColor(0xFF00FF));
        inOrder.GetCanvas()->FillRect(Rect(0, 0, inOrder.GetWidth(), inOrder.GetHeight()));
        for (int row = 0; row < 6; ++row)
            picture->GetRowPainter()(inOrder.GetCanvas(), row, row * h);
        // Rows drawn on demand, in whatever order, must equal rows drawn from 0 to 5, so a row's
        // painting may not depend on the rows before it.
        EXPECT_EQ(picture->Bitmap()->Image(), inOrder.Image());
    }
}
