// The main window's two tab strips as one, a manual tab dragged out into its own window
// and docked back, the status bar, the focus ring, the command state and the first-start
// hint, on the converted samples served by a real lxserver.

#include "ServedFrameFixture.h"

#include "LxManualWindow.h"
#include "MainUnit.h"
#include "MsgChangeUnit.h"

#include "LxReadToolbar.h"
#include "OstGraphicButton.h"
#include "LxCategoryTypeInfo.h"
#include "kesLxMessages.h"
#include "kesLxReadClientFrame.h"
#include "kesLxReadFindFrame.h"
#include "kesLxReadSearch.h"
#include "kesLxReadSearchFrame.h"

#include "VclClipbrd.h"
#include "VclMessages.h"

#include "WinMessageBox.h"
#include "WinMessages.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

namespace {

class MainUnitTabsTest : public ServedLibraryFixture {
protected:
    void SetUp() override
    {
        ServedLibraryFixture::SetUp();
        SetBrowserVersionText(QStringLiteral("11"));
        ASSERT_NO_FATAL_FAILURE(StartServers());
        previous = win::SetMessageBoxHandler([this](win::HWND, const QString& Text, const QString&, win::UINT) {
            boxes << Text;
            return win::IDOK;
        });
        form = std::make_unique<TKesLXReader000>(nullptr);
        form->Loaded();
        // The test program's folder is no installed suite: its start checks fail and the
        // first show asks the window to close. Here it stays, with the search tab and the
        // trees the first show gives it.
        form->OnCloseQuery = [](vcl::TObject*, bool& CanClose) { CanClose = false; };
        form->SetBounds(20, 20, 900, 600);
        form->Show();
        vcl::Application->ProcessMessages();
        form->GetReadManager()->LoadFrom(*form->GetLanguage(), form->Handle());
        form->GetReadManager()->LoadLanguageTexts();
        for (const char* key : {"READER.MAIN.COPYPAGEID", "READER.WINDOW.DROPIN"})
            form->GetReadManager()->GetTexts().AddEntry(QLatin1String(key), QLatin1String(key) + QStringLiteral(" (%s)"),
                                                        0);
        form->frmCLIENT->SetReadManager(form->GetReadManager());
        form->barTOOLBAR->SetManager(form->GetReadManager());
        ASSERT_TRUE(form->ReloadTrees(false, false, false));
        TLxReadSearchFrame* search = form->GetSearchFrame();
        search->SetParent(form->frmCLIENT->pnlDOCS);
        search->SetReadManager(form->GetReadManager());
        TOstTabItem* tab = form->tabOFIND->GetTabs()->Add();
        tab->SetCaption(QStringLiteral("Search"));
        tab->SetWidth(100);
        tab->SetTabSheet(search);
        form->ActivateSearchTab();
        vcl::Application->ProcessMessages();
        boxes.clear();
        // The strip's own move loop follows the real pointer: here the window is left where
        // the drag put it.
        form->tabPAGE->MoveLoop = [](win::HWND, const vcl::TPoint&) {};
    }
    void TearDown() override
    {
        form.reset();
        win::SetMessageBoxHandler(previous);
        ServedLibraryFixture::TearDown();
    }
    TOstTabCollection* Tabs() const { return form->tabPAGE->GetTabs(); }
    TLxReadManualFrame* FrameOfTab(int Index) const
    {
        return dynamic_cast<TLxReadManualFrame*>(Tabs()->GetItem(Index)->GetTabSheet());
    }
    // The test manual in a new tab, its page loaded: the opening waits for the page only so
    // long, and on a busy machine the page comes after that.
    void Open(int Kind)
    {
        TKesOpenTabRequest r;
        r.NaviId = FrameTestManual().Model;
        r.Kind = Kind;
        r.ForceNewTab = true;
        form->OpenManualInTab(r);
        TLxReadManualFrame* frame = form->GetActiveManualFrame();
        EXPECT_TRUE(frame && WaitUntil([&] { return frame->GetPageComplete(); }, kWaitMs, WaitPump::Messages))
            << "the page did not load";
    }
    TKesLXManual000* DragOut(TOstTabItem* Item)
    {
        EXPECT_TRUE(form->tabPAGE->DragOut(Item, 10));
        return dynamic_cast<TKesLXManual000*>(Item->GetDragForm());
    }

    win::MessageBoxHandler previous;
    QStringList boxes;
    std::unique_ptr<TKesLXReader000> form;
};

TEST_F(MainUnitTabsTest, ADraggedOutTabReadsInItsOwnWindowAndDocksBackLastAndActive)
{
    Open(1);
    Open(5);
    ASSERT_EQ(Tabs()->Count(), 2);
    TOstTabItem* first = Tabs()->GetItem(0);
    TLxReadManualFrame* frame = FrameOfTab(0);
    form->tabPAGE->SetActiveTab(first);
    const int width = frame->pnlPAGE->GetWidth();
    const int height = frame->pnlPAGE->GetHeight();

    TKesLXManual000* window = DragOut(first);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetCaption(), QStringLiteral("Folvane Viewer - ") + first->GetCaption());
    EXPECT_EQ(window->ClassName(), QStringLiteral("TKesLXManual000"));
    // The page keeps its size on the screen.
    EXPECT_EQ(window->pnlDOC->ClientWidth(), width);
    EXPECT_EQ(window->pnlDOC->ClientHeight(), height);
    EXPECT_EQ(frame->pnlPAGE->GetWidth(), width);
    EXPECT_EQ(frame->SeparateForm, window);
    EXPECT_EQ(frame->pnlPAGE->GetHostPanel(), window->pnlDOC);
    EXPECT_FALSE(first->GetVisible());
    // The main window went on with the other tab.
    EXPECT_EQ(form->tabPAGE->GetActiveTab(), Tabs()->GetItem(1));

    // The status line and the page button follow the frame in the window, line breaks and all.
    frame->GetManual()->CurrentPage = QStringLiteral("PAGE-7");
    frame->SetStatusText(QStringLiteral("Seal\r\nRing"));
    frame->OnUpdateStatus(frame);
    EXPECT_EQ(window->lblSTATUS->GetCaption(), QStringLiteral("Seal\r\nRing"));
    EXPECT_EQ(window->btnPAGE->GetCaption(), QStringLiteral("PAGE-7"));
    EXPECT_TRUE(window->btnPAGE->GetEnabled());
    frame->GetManual()->CurrentPage.clear();
    frame->OnUpdateStatus(frame);
    EXPECT_FALSE(window->btnPAGE->GetEnabled());
    EXPECT_EQ(window->btnPAGE->GetPictureIndex(), 1);
    EXPECT_LE(window->btnPAGE->GetWidth(), std::max(window->MinPageButtonWidth, window->btnPAGE->GetHeight() + 6));

    // The page button copies the page id.
    frame->GetManual()->CurrentPage = QStringLiteral("PAGE-7");
    frame->OnUpdateStatus(frame);
    window->btnPAGE->Click();
    EXPECT_EQ(vcl::Clipboard()->GetAsText(), QStringLiteral("PAGE-7"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("PAGE-7"))) << boxes[0].toStdString();

    // Two language switches leave one dock-in entry with one separator below it.
    KesApplyManualWindowFont(window);
    KesApplyManualWindowFont(window);
    vcl::TMenuItem* menu = window->mnuSYSTEM->Items();
    ASSERT_EQ(menu->Count(), 2);
    EXPECT_EQ(menu->Items(0)->Tag, 1);
    EXPECT_EQ(menu->Items(0)->Caption, form->GetReadManager()->GetText(QStringLiteral("READER.WINDOW.DROPIN")));
    EXPECT_TRUE(menu->Items(1)->IsLine());

    // The page popup's dock-in item posts the system command: the tab comes back last
    // and active, with the page panel at home. (The window goes once it is docked in.)
    const auto* separateDoc = window->pnlDOC;
    frame->mnuCONTENTClick(frame->mnuDROPIN);
    EXPECT_EQ(first->GetDragForm(), window);
    vcl::Application->ProcessMessages();
    EXPECT_EQ(first->GetDragForm(), nullptr);
    EXPECT_TRUE(first->GetVisible());
    EXPECT_EQ(Tabs()->IndexOf(first), 1);
    EXPECT_EQ(form->tabPAGE->GetActiveTab(), first);
    EXPECT_EQ(frame->SeparateForm, nullptr);
    EXPECT_NE(frame->pnlPAGE->GetHostPanel(), separateDoc);
    vcl::Application->ProcessMessages();

    // Out again and back by the system command itself; then out and closed: the tab goes.
    TOstTabItem* second = Tabs()->GetItem(0);
    TKesLXManual000* again = DragOut(second);
    ASSERT_NE(again, nullptr);
    win::SendMessage(again->Handle(), vcl::WM_SYSCOMMAND, 1, 0);
    EXPECT_EQ(Tabs()->IndexOf(second), 1);
    EXPECT_EQ(form->tabPAGE->GetActiveTab(), second);
    vcl::Application->ProcessMessages();
    TKesLXManual000* closing = DragOut(second);
    ASSERT_NE(closing, nullptr);
    closing->Close();
    vcl::Application->ProcessMessages();
    ASSERT_EQ(Tabs()->Count(), 1);
    EXPECT_EQ(Tabs()->GetItem(0), first);
    EXPECT_EQ(form->tabPAGE->GetActiveTab(), first);
}

TEST_F(MainUnitTabsTest, TheZoomKeysOfTheWindowActThroughAPostedCommand)
{
    Open(1);
    TLxReadManualFrame* frame = form->GetActiveManualFrame();
    ASSERT_NE(frame, nullptr);
    TKesLXManual000* window = DragOut(Tabs()->GetItem(0));
    ASSERT_NE(window, nullptr);
    vcl::Application->ProcessMessages();
    const int zoom = frame->GetZoom();
    struct Case {
        vcl::WORD Key;
        const char* What;
    };
    for (const Case& c : {Case{vcl::VK_OEM_PLUS, "plus"}, Case{vcl::VK_SUBTRACT, "minus"}, Case{vcl::WORD('0'), "0"}}) {
        const int before = frame->GetZoom();
        vcl::WORD key = c.Key;
        window->FormKeyUp(window, key, vcl::ssCtrl);
        EXPECT_EQ(key, 0) << c.What;
        EXPECT_EQ(frame->GetZoom(), before) << c.What << ": not inside the key event";
        vcl::Application->ProcessMessages();
        if (c.Key == vcl::WORD('0'))
            EXPECT_EQ(frame->GetZoom(), 100);
        else
            EXPECT_NE(frame->GetZoom(), before) << c.What;
    }
    EXPECT_NE(zoom, 0);
    // A key of no command passes on.
    vcl::WORD other = vcl::WORD('Q');
    window->FormKeyUp(window, other, vcl::ssCtrl);
    EXPECT_EQ(other, vcl::WORD('Q'));
}

TEST_F(MainUnitTabsTest, TheTwoStripsKeepOneActiveTabBetweenThem)
{
    ASSERT_NE(form->FindSearchTab(), nullptr);
    EXPECT_EQ(form->GetActiveTabStrip(), form->tabOFIND);
    Open(1);
    Open(5);
    TOstTabItem* search = form->FindSearchTab();
    EXPECT_EQ(form->GetActiveTabStrip(), form->tabPAGE);
    EXPECT_EQ(form->tabOFIND->GetActiveTab(), nullptr);
    EXPECT_EQ(form->GetCaption(), QStringLiteral("Folvane Viewer - ") + Tabs()->GetItem(1)->GetCaption());

    form->tabOFIND->SetActiveTab(search);
    EXPECT_EQ(form->tabPAGE->GetActiveTab(), nullptr);
    EXPECT_EQ(form->GetActiveTabStrip(), form->tabOFIND);
    EXPECT_EQ(form->GetCaption(), QStringLiteral("Folvane Viewer"));
    form->tabPAGE->SetActiveTab(Tabs()->GetItem(0));
    EXPECT_EQ(form->tabOFIND->GetActiveTab(), nullptr);
    EXPECT_EQ(form->GetCaption(), QStringLiteral("Folvane Viewer - ") + Tabs()->GetItem(0)->GetCaption());

    // Closing the last manual tab hands over to the search tab.
    form->tabPAGE->DeleteTab(Tabs()->GetItem(0));
    EXPECT_EQ(form->tabPAGE->GetActiveTab(), Tabs()->GetItem(0));
    form->tabPAGE->DeleteTab(Tabs()->GetItem(0));
    vcl::Application->ProcessMessages();
    EXPECT_EQ(Tabs()->Count(), 0);
    EXPECT_EQ(form->tabOFIND->GetActiveTab(), search);
    EXPECT_EQ(form->GetActiveTabStrip(), form->tabOFIND);

    // The right button opens the tab list, with nothing else held.
    int menus = 0;
    form->mnuTABS->PopupHandler = [&](QMenu*) -> vcl::TMenuItem* {
        ++menus;
        return nullptr;
    };
    form->TabAreaMouseUp(form->tabPAGE, vcl::mbRight, vcl::ssShift, 5, 5);
    form->TabAreaMouseUp(form->tabPAGE, vcl::mbLeft, 0, 5, 5);
    EXPECT_EQ(menus, 0);
    form->TabAreaMouseUp(form->btnTABM, vcl::mbRight, 0, 5, 5);
    EXPECT_EQ(menus, 1);
}

TEST_F(MainUnitTabsTest, ThePleaseWaitWindowWidensAndNeverNarrows)
{
    KesShowChangeWait(form->Handle(), form->GetReadManager(), QStringLiteral("Applying"));
    TKesLxReaderChange* wait = KesChangeWaitWindow();
    ASSERT_NE(wait, nullptr);
    EXPECT_TRUE(wait->GetShownFlag());
    EXPECT_EQ(wait->ClientWidth(), 500);
    const QString wide = QString(QStringLiteral("W")).repeated(80);
    KesShowChangeWait(form->Handle(), form->GetReadManager(), QStringLiteral("short\r\n") + wide);
    EXPECT_EQ(KesChangeWaitWindow(), wait);
    const int widened = wait->ClientWidth();
    EXPECT_EQ(widened, wait->Canvas()->TextWidth(wide) + wait->pnlLFT->GetWidth() + 40);
    KesShowChangeWait(form->Handle(), form->GetReadManager(), QStringLiteral("short"));
    EXPECT_EQ(wait->ClientWidth(), widened);
    EXPECT_EQ(wait->lblMSG->GetCaption(), QStringLiteral("short"));
    KesHideChangeWait();
    EXPECT_EQ(KesChangeWaitWindow(), nullptr);
    vcl::Application->ProcessMessages();
}

TEST_F(MainUnitTabsTest, TheStatusBarShortensThePageIdJoinsLinesAndSwapsInTheHint)
{
    Open(1);
    TLxReadManualFrame* frame = form->GetActiveManualFrame();
    ASSERT_NE(frame, nullptr);
    struct Case {
        QString Status, Page;
        int PanelWidth;
        QString Shown, Button;
        bool LabelZero;
    };
    const QString id26 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const QString title = frame->GetManual()->Title;
    const QList<Case> cases = {
        {QStringLiteral("  Seal\r\nRing  "), QStringLiteral("P-1"), 600, QStringLiteral("Seal / Ring"),
         QStringLiteral("P-1"), false},
        {QString(), id26, 600, title, id26.left(25) + QStringLiteral("..."), false},
        {QStringLiteral("x"), id26, 60, QStringLiteral("x"), id26.left(25) + QStringLiteral("..."), true},
    };
    for (const Case& c : cases) {
        form->pnlSTATUS->SetWidth(c.PanelWidth);
        frame->GetManual()->CurrentPage = c.Page;
        frame->SetStatusText(c.Status);
        form->UpdateStatusBar(frame);
        EXPECT_EQ(form->lblSTATUS->GetCaption(), c.Shown);
        EXPECT_EQ(form->lblSTATUS->Hint, c.Shown);
        EXPECT_EQ(form->btnPAGE->GetCaption(), c.Button);
        EXPECT_EQ(form->GetStatusPageId(), c.Page);
        const int available = c.PanelWidth - 8 - 3;
        EXPECT_LE(form->btnPAGE->GetWidth(), available);
        if (c.LabelZero) {
            EXPECT_EQ(form->btnPAGE->GetWidth(), available);
            EXPECT_EQ(form->lblSTATUS->GetWidth(), 0);
        } else {
            EXPECT_EQ(form->lblSTATUS->GetWidth(), available - form->btnPAGE->GetWidth());
        }
    }
    // Another frame's report changes nothing.
    form->UpdateStatusBar(form->tabPAGE);
    EXPECT_EQ(form->lblSTATUS->GetCaption(), QStringLiteral("x"));

    // A hint takes the status line's place and gives it back unchanged.
    vcl::Application->Hint = QStringLiteral("Short|The long\r\nhint");
    form->ShowApplicationHint(nullptr);
    EXPECT_FALSE(form->lblSTATUS->GetVisible());
    EXPECT_TRUE(form->lblHINT->GetVisible());
    EXPECT_EQ(form->lblHINT->GetCaption(), QStringLiteral("The long / hint"));
    vcl::Application->Hint.clear();
    form->ShowApplicationHint(nullptr);
    EXPECT_FALSE(form->lblHINT->GetVisible());
    EXPECT_TRUE(form->lblSTATUS->GetVisible());
    EXPECT_EQ(form->lblSTATUS->GetCaption(), QStringLiteral("x"));
}

TEST_F(MainUnitTabsTest, TheSearchStateCapsItsCountAndKeepsNoHits)
{
    struct Case {
        int Count;
        const char* Key;
        const char* Arg;
    };
    for (const Case& c : {Case{5000, "READER.FIND.FINDOVER", "5000"}, Case{12000, "READER.FIND.FINDOVER", "5000"},
                          Case{0, "READER.FIND.NOTFIND", "0"}, Case{-1, "READER.FIND.NOTFIND", "-1"},
                          Case{7, "READER.FIND.FINDCOUNT", "7"}}) {
        form->ShowSearchState(nullptr, mrsfFINDRESULT, c.Count);
        EXPECT_EQ(form->barTOOLBAR->GetStatusKey(), QLatin1String(c.Key)) << c.Count;
        EXPECT_EQ(form->barTOOLBAR->GetStatusArg(), QLatin1String(c.Arg)) << c.Count;
    }
    form->ShowSearchState(nullptr, 9, 3);
    EXPECT_EQ(form->barTOOLBAR->GetStatusArg(), QStringLiteral("7"));
}

TEST_F(MainUnitTabsTest, TabWalksTheFocusRingOfTheActiveTabBothWays)
{
    Open(1);
    TLxReadManualFrame* frame = form->GetActiveManualFrame();
    ASSERT_NE(frame, nullptr);
    vcl::Application->ProcessMessages();
    // Focusing is allowed once the start has gone through.
    KesSetFocusEnabled(true);
    const auto focusOff = qScopeGuard([] { KesSetFocusEnabled(false); });
    const auto tab = [&](bool Shift) {
        vcl::TMessage m{vcl::CN_KEYDOWN, vcl::VK_TAB, Shift ? 0 : 0, 0};
        bool handled = false;
        if (Shift)
            form->MoveFocus(form->GetActiveControl(), false, false);
        else
            form->HandleShortCut(m, handled);
        return handled || Shift;
    };
    // The members that can take the focus now, in the order of the forward ring.
    QList<vcl::TWinControl*> forward;
    for (vcl::TWinControl* c : form->FocusRing(true)) {
        auto* tree = dynamic_cast<vcl::TCustomTreeView*>(c);
        if (c->CanFocus() && (!tree || tree->Items()->Count() > 0))
            forward << c;
    }
    ASSERT_GE(forward.size(), 2);
    ASSERT_TRUE(forward.contains(frame->GetTopicsView()));
    form->SetActiveControl(frame->GetTopicsView());
    const int at = int(forward.indexOf(frame->GetTopicsView()));
    ASSERT_EQ(form->GetActiveControl(), frame->GetTopicsView());
    // The page view hands its focus on to its browser inside it.
    const auto focusedIn = [&](vcl::TWinControl* Member) { return Member->ContainsControl(form->GetActiveControl()); };
    ASSERT_TRUE(tab(false));
    EXPECT_TRUE(focusedIn(forward[(at + 1) % forward.size()]));
    // Backward from the topics tree, the ring runs towards the trees of the pane.
    QList<vcl::TWinControl*> backward;
    for (vcl::TWinControl* c : form->FocusRing(false))
        if (forward.contains(c))
            backward << c;
    form->SetActiveControl(frame->GetTopicsView());
    tab(true);
    EXPECT_TRUE(focusedIn(backward[(backward.indexOf(frame->GetTopicsView()) + 1) % backward.size()]));

    // On the search tab with one member that qualifies, Tab stays on it.
    form->ActivateSearchTab();
    vcl::Application->ProcessMessages();
    TLxReadFindFrame* box = form->GetSearchFrame()->boxFIND;
    QList<vcl::TWinControl*> search;
    for (vcl::TWinControl* c : form->FocusRing(true)) {
        auto* tree = dynamic_cast<vcl::TCustomTreeView*>(c);
        const bool emptyList = c == form->GetSearchFrame()->vewRESU && form->GetSearchFrame()->vewRESU->Items()->GetCount() == 0;
        if (c->CanFocus() && !emptyList && (!tree || tree->Items()->Count() > 0))
            search << c;
    }
    ASSERT_TRUE(search.contains(box->edtFIND));
    for (vcl::TWinControl* c : search)
        if (c != box->edtFIND)
            c->SetEnabled(false);
    form->SetActiveControl(box->edtFIND);
    ASSERT_TRUE(tab(false));
    EXPECT_EQ(form->GetActiveControl(), box->edtFIND);
    // With nothing that can take the focus the focus stays where it was.
    box->edtFIND->SetEnabled(false);
    vcl::TWinControl* before = form->GetActiveControl();
    form->MoveFocus(before, true, false);
    EXPECT_EQ(form->GetActiveControl(), before);
}

TEST_F(MainUnitTabsTest, ThePrintButtonFollowsThePrinterAndALoadedPage)
{
    bool printer = false;
    form->PrinterQuery = [&] { return printer; };
    form->UpdateCommandState(false);
    EXPECT_FALSE(form->btnPLOT->GetEnabled()) << "the search tab prints nothing";
    Open(1);
    ASSERT_FALSE(form->GetActiveManualFrame()->GetLoadedUrl().isEmpty());
    form->UpdateCommandState(false);
    EXPECT_FALSE(form->btnPLOT->GetEnabled()) << "no printer";
    printer = true;
    form->UpdateCommandState(false);
    EXPECT_TRUE(form->btnPLOT->GetEnabled());
    // Deferred, the print state waits for the interval duties.
    printer = false;
    form->UpdateCommandState(true);
    EXPECT_TRUE(form->btnPLOT->GetEnabled());
    form->UpdatePrintState();
    EXPECT_FALSE(form->btnPLOT->GetEnabled());
    printer = true;
    form->ActivateSearchTab();
    form->UpdateCommandState(true);
    EXPECT_FALSE(form->btnPLOT->GetEnabled()) << "the search tab prints nothing";
}

TEST_F(MainUnitTabsTest, TheStartHintWaitsForAnOpenDialogAndShowsOnce)
{
    int balloons = 0;
    form->ShowHintBalloon = [&](win::HWND Owner, const vcl::TRect&, bool& NoAgain) {
        EXPECT_EQ(Owner, form->Handle());
        ++balloons;
        NoAgain = false;
    };
    ASSERT_TRUE(form->frmCLIENT->vewPRODUCT->HasDocuments(false));
    form->SetHintPending(true);
    form->GetReadManager()->BeginDialog();
    form->ShowStartHint();
    EXPECT_EQ(balloons, 0);
    EXPECT_TRUE(form->GetHintDeferred());
    form->GetReadManager()->EndDialog();
    form->ShowStartHint();
    EXPECT_EQ(balloons, 1);
    EXPECT_FALSE(form->GetHintDeferred());
    EXPECT_TRUE(form->GetHintShown());
    EXPECT_EQ(form->barTOOLBAR->GetStatusKey(), QStringLiteral("READER.SERACH.MSG2"));
    form->ShowStartHint();
    EXPECT_EQ(balloons, 1);
}

} // namespace
