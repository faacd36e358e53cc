// The main window's menus and keys in a window of this process: the main menu's entries
// from the read manager's flags and the stored settings, the settings it changes, the tab
// list over both strips, the deletion of the manual tabs, the arrangement's places, and
// the key table.

#include "MainUnit.h"
#include "ViewerProgram.h"

#include "LxReadManual.h"
#include "OstGraphicButton.h"
#include "OstTabCtl.h"
#include "kesLxReadClientFrame.h"
#include "kesLxReadManualFrame.h"
#include "kesLxReadSearchFrame.h"

#include "LxUserDataTreeCollection.h"
#include "LxUserDataTreeView.h"
#include "kesLxReadTreePanel.h"
#include "kesLxReadPanel.h"

#include "OstWinUtl.h"

#include "FixtureManual.h"
#include "LxReadAcrobatMgr.h"
#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "VclMenus.h"
#include "VclPrinters.h"

#include "WinMessageBox.h"
#include "WinMutex.h"
#include "WinWindows.h"

#include <QScopeGuard>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <cctype>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The virtual key codes of the function keys are consecutive, so FKey(4) is VK_F1 + 3, which is
// F4.
constexpr win::WORD FKey(int N) { return win::WORD(vcl::VK_F1 + N - 1); }

// A manual frame that records what the toolbar's commands ask of it.
class FrameDouble : public TObject, public TLxReadFrameCommands {
public:
    // The state queries answer that a page, neighbouring topics and comments are available, so a
    // command is not held back for want of them. What a test then sees depends on the button or
    // manager state it has set.
    bool HasCurrentPage() override { return true; }
    bool HasAdjacentTopic(bool) const override { return true; }
    bool CanAddComment() override { return true; }
    const QString& GetBreadcrumbLines() const override { return Crumbs; }
    TLxReadManual* GetManual() const override { return &Manual; }
    bool ShowPage(win::BYTE, const QString&, const QString&) override { return true; }
    bool StepPage(bool, bool, bool) override { return true; }
    void SetShownPage(std::int32_t, const QString&) override {}
    const QString& GetCurrentNaviId() const override { return Manual.CurrentPage; }
    void SetMemosVisible(bool) override {}
    bool GetFindBoxShown() override { return false; }
    // The one call that is recorded; the Ctrl+F cases count the entries.
    void SetFindBoxShown(bool Shown) override { Calls << QStringLiteral("find %1").arg(Shown); }

    // Mutable because GetManual() is const but hands out a pointer through which the manual can be
    // changed. GetCurrentNaviId() returns a reference into it, so it has to live as long as the
    // frame.
    mutable TLxReadManual Manual;
    QString Crumbs;
    QStringList Calls;
};

// A window that notes the deferred show it is asked for (a separate manual window).
class SeparateWindow : public vcl::TForm {
public:
    using vcl::TForm::TForm;
    // The message is counted and still passed on, so the window goes on behaving like an ordinary
    // form.
    void WndProc(vcl::TMessage& Message) override
    {
        if (Message.Msg == KesMsgShowAfter())
            ++ShowAfters;
        vcl::TForm::WndProc(Message);
    }
    int ShowAfters = 0;
};

} // namespace

// Builds the real main window inside the test process and replaces what would wait for a user or
// leave the window: message boxes, popup menus, the help and the cross search. Each replacement
// records its call in a member, so a test triggers a command and then reads the records. The
// members are public because the functions of the key table, which are not members, use them.
class MainMenu : public ViewerProgramTest {
public:
    void SetUp() override
    {
        ViewerProgramTest::SetUp();
        // The handler is installed for the whole process. It returns answer_ at once, so a
        // question does not stop the test, and the handler it replaces is kept for TearDown().
        previous_ = win::SetMessageBoxHandler([this](win::HWND, const QString& text, const QString&, win::UINT flags) {
            boxes_.push_back({text, flags});
            return answer_;
        });
        // Stored before the window is built, so that whatever reads the setting while the window
        // is set up finds English.
        ASSERT_TRUE(KesWriteLanguageSetting(KesSingleLanguageSelection(fixture::LangEnglish)));
        form_ = std::make_unique<TKesLXReader000>(nullptr);
        form_->Loaded();
        manager_ = form_->GetReadManager();
        // Each text is its own key, so a test can compare a box or a caption with the key and
        // stays independent of the wording.
        for (const char* key : {"READER.TABS.CHECK", "READER.TABS.DELETE", "READER.SELECT.ALLDEL.NOMANS"})
            manager_->GetTexts().AddEntry(QLatin1String(key), QLatin1String(key), 0);
        form_->barTOOLBAR->SetManager(manager_);
        form_->frmCLIENT->SetReadManager(manager_);
        form_->pnlENABLED->SetCtrlEnabled(true);
        // The search tab, as the first show of an installed viewer makes it.
        TOstTabItem* search = form_->tabOFIND->GetTabs()->Add();
        search->SetCaption(QStringLiteral("Search"));
        search->SetTabSheet(form_->GetSearchFrame());
        // Each test therefore starts with the search tab active and no manual tab open.
        form_->tabOFIND->SetActiveTab(search);
        form_->ShowHelpTopic = [this](const QString& Key) { help_ << Key; };
        form_->CrossFind = [this](const QString& Text) { crossFinds_ << Text; };
        // Counts the opening and returns no menu, so nothing is displayed and the test does not
        // wait for a choice.
        form_->mnuMAIN->PopupHandler = [this](QMenu*) {
            ++mainPopups_;
            return nullptr;
        };
        form_->mnuTABS->PopupHandler = [this](QMenu*) {
            ++tabPopups_;
            return nullptr;
        };
        // Drops anything the set-up may have shown, so that the tests count from zero.
        boxes_.clear();
    }
    void TearDown() override
    {
        // The window goes first, while the recording handler is still installed: a box raised
        // during its destruction is then answered, not displayed. The handler uses this object, so
        // it must be replaced before the fixture ends.
        form_.reset();
        win::SetMessageBoxHandler(previous_);
        ViewerProgramTest::TearDown();
    }

    // Manual tabs of frames of the window (their pages loaded unless Loaded is false).
    TOstTabItem* AddManualTab(const QString& Caption, bool Loaded = true)
    {
        auto* frame = new TLxReadManualFrame(form_.get());
        frame->SetManager(manager_);
        if (Loaded && frame->GetManual())
            frame->GetManual()->CurrentPage = Caption + QStringLiteral("-1");
        TOstTabItem* item = form_->tabPAGE->GetTabs()->Add();
        item->SetCaption(Caption);
        item->SetTabSheet(frame);
        return item;
    }
    // Takes the captions as stored, with "-" for a separator and "&&" for a visible ampersand.
    std::vector<QString> Captions(vcl::TMenuItem* Parent)
    {
        std::vector<QString> c;
        for (int i = 0; i < Parent->Count(); ++i)
            c.push_back(Parent->Items(i)->Caption);
        return c;
    }

    struct Shown {
        QString Text;
        win::UINT Flags;
    };
    std::unique_ptr<TKesLXReader000> form_;
    TLxReadManager* manager_ = nullptr;
    std::vector<Shown> boxes_;
    // Yes unless a test sets another answer before the question comes up.
    int answer_ = win::IDYES;
    QStringList help_;
    QStringList crossFinds_;
    int mainPopups_ = 0;
    int tabPopups_ = 0;
    win::MessageBoxHandler previous_;
};

TEST_F(MainMenu, EntriesFollowTheStateFlagsAndTheStoredSettings)
{
    // The first two fields are what the manager is told about the library, the last three are the
    // menu entries expected from it. Documents without standard ones allow deleting but not
    // updating, and downloading is offered even for an empty library.
    struct Case {
        bool Documents, Standard;
        bool Delete, Update, Download;
    };
    for (const Case& c : {Case{false, false, false, false, true}, Case{true, false, true, false, true},
                          Case{true, true, true, true, true}}) {
        SCOPED_TRACE(QStringLiteral("documents %1, standard %2").arg(c.Documents).arg(c.Standard).toStdString());
        // The case is captured by copy, because the manager keeps the function after this pass of
        // the loop has ended.
        manager_->SetDocumentsQuery([c](bool StandardOnly) { return StandardOnly ? c.Standard : c.Documents; });
        // Opening the menu is what brings its entries up to date, so it has to come before the
        // entries are read.
        form_->mnuMAIN->Popup(0, 0);
        EXPECT_EQ(form_->mnuEALLDEL->Enabled, c.Delete);
        EXPECT_EQ(form_->mnuUPDATEDOWN->Enabled, c.Update);
        EXPECT_EQ(form_->mnuDOWNLOAD->Enabled, c.Download);
        EXPECT_EQ(form_->mnuEGIDE->Enabled, c.Download);
        // The library is not shared: no synchronisation.
        EXPECT_FALSE(form_->mnuFSYNC->Enabled);
    }

    // The check marks are the stored settings, read at every opening; SSL is checked while
    // in use.
    for (bool on : {true, false}) {
        // The SSL setting is stored as "disabled", so its mark is the opposite of the value. The
        // loop ends with false, which leaves SSL checked and the other two entries unchecked; the
        // clicks after it rely on that.
        KesSetHintNoAgain(on);
        KesSetHttpSSLDisabled(on);
        manager_->GetAcrobatManager()->SetHideNotice(on, true);
        form_->mnuMAIN->Popup(0, 0);
        EXPECT_EQ(form_->mnuEHIDE->Checked, on);
        EXPECT_EQ(form_->mnuESSL->Checked, !on);
        EXPECT_EQ(form_->mnuEPDF->Checked, on);
    }
    // A click changes the stored value with the mark.
    form_->mnuESSL->Click();
    EXPECT_FALSE(form_->mnuESSL->Checked);
    EXPECT_TRUE(KesIsHttpSSLDisabled());
    form_->mnuEHIDE->Click();
    EXPECT_TRUE(KesIsHintNoAgain());
    form_->mnuEPDF->Click();
    EXPECT_TRUE(manager_->GetAcrobatManager()->GetHideNotice());

    // The language submenu stays for the language menu to fill.
    EXPECT_EQ(form_->mnuELANG->Count(), 0);
    EXPECT_EQ(form_->mnuELANG->Parent(), form_->mnuMAIN->Items());
}

TEST_F(MainMenu, PrintNeedsAPrinterAndALoadedManualPage)
{
    // Opens the menu anew for each answer and checks on the way that the toolbar's print button
    // agrees with the menu entry.
    auto printOffered = [this] {
        form_->mnuMAIN->Popup(0, 0);
        EXPECT_EQ(form_->btnPLOT->GetBtnEnabled(), form_->mnuPLOT->Enabled);
        return form_->mnuPLOT->Enabled;
    };
    // The search tab is active: nothing to print.
    EXPECT_FALSE(printOffered());
    TOstTabItem* empty = AddManualTab(QStringLiteral("Empty"), false);
    form_->tabPAGE->SetActiveTab(empty);
    // Shows that a manual tab really is active, so the refusal that follows is due to its missing
    // page and not to the search tab.
    ASSERT_NE(form_->GetActiveManualFrame(), nullptr);
    EXPECT_FALSE(printOffered()) << "a tab without its page";
    TOstTabItem* loaded = AddManualTab(QStringLiteral("Pump"));
    form_->tabPAGE->SetActiveTab(loaded);
    EXPECT_TRUE(printOffered());
    {
        // The variable is emptied for this block only. The printers of the machine may still be
        // listed without it, so the refusal is checked only when the list is empty.
        ScopedEnv noPrinter("FOLVANE_PDF_PRINTER", QByteArray());
        if (vcl::Printer()->Printers().isEmpty()) {
            EXPECT_FALSE(printOffered()) << "no printer";
        }
    }
}

TEST_F(MainMenu, FunctionEntriesShowAndSwitchThePaneState)
{
    TLxReaderControl* control = form_->GetReaderControl();
    struct Case {
        // A pointer to a member lets one loop click the entry and read its mark, while State reads
        // the control directly, so the mark is compared with something independent of it.
        vcl::TMenuItem* TKesLXReader000::* Item;
        std::function<bool()> State;
    };
    const Case cases[] = {
        {&TKesLXReader000::mnuFTOPH, [control] { return control->GetBarsHidden(); }},
        {&TKesLXReader000::mnuFSTAH, [control] { return control->GetStatusHidden(); }},
        {&TKesLXReader000::mnuFTREH, [control] { return control->GetPanesHidden(); }},
        {&TKesLXReader000::mnuFDOCO, [control] { return control->GetFullView(); }},
    };
    for (const Case& c : cases) {
        vcl::TMenuItem* item = form_.get()->*(c.Item);
        SCOPED_TRACE(item->GetName().toStdString());
        // The comparison is made with the state found, not with a fixed value. The second click
        // restores it, so one entry does not influence the next.
        const bool before = c.State();
        item->Click();
        EXPECT_NE(c.State(), before);
        // The marks are refreshed by this call, so it must come between the click and the check of
        // the mark.
        form_->UpdateFunctionMenu();
        EXPECT_EQ(item->Checked, c.State());
        item->Click();
        EXPECT_EQ(c.State(), before);
    }
    // The product pane's entry is checked while its button is up (the pane hidden).
    const bool shown = form_->btnPROD->GetDown();
    form_->mnuFPROD->Click();
    EXPECT_NE(form_->btnPROD->GetDown(), shown);
    EXPECT_EQ(form_->GetReaderControl()->GetRow1Visible(), !shown);
    form_->UpdateFunctionMenu();
    EXPECT_EQ(form_->mnuFPROD->Checked, shown);
    // Without a manual's contents in the pane the check lists' entry stands for F7.
    EXPECT_TRUE(form_->mnuFCLST->Visible);
    EXPECT_FALSE(form_->mnuFTOCS->Visible);

    form_->mnuHTOPC->Click();
    EXPECT_EQ(help_, QStringList{QStringLiteral("READER.HELP.TOPIC")});
    form_->mnuFMENU->Click();
    EXPECT_EQ(mainPopups_, 1);
    form_->mnuFTLST->Click();
    EXPECT_EQ(tabPopups_, 1);
}

TEST_F(MainMenu, DataShareSettingsTellTheServiceTheMainLanguageAndToRereadThem)
{
    // Declared before the window and the scope guard, so it outlives the window whose procedure
    // writes to it.
    std::vector<std::pair<win::WPARAM, win::LPARAM>> requests;
    win::WindowParams service;
    service.className = KesLXDataServerClassName;
    service.proc = [&requests](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == KesMsgLxDatSrvRequest())
            requests.emplace_back(m.wParam, m.lParam);
        return win::DefWindowProc(m);
    };
    const win::HWND window = win::CreateWindow(service);
    ASSERT_NE(window, 0u);
    // A window of the service's class together with a mutex of the same name stands in for a
    // running service.
    win::HMUTEX runs = win::CreateMutex(false, KesLXDataServerClassName);
    // Runs on each way out, also when an ASSERT returns early, so neither the window nor the mutex
    // is left for a later test to mistake for a service.
    const auto end = qScopeGuard([window, runs] {
        win::DestroyWindow(window);
        win::CloseHandle(runs);
    });

    bool changed = false;
    int shown = 0;
    form_->ShowDataShareDialog = [&] {
        ++shown;
        return changed;
    };
    form_->mnuESHARE->Click();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(requests.empty()) << "a cancelled dialog tells nothing";

    // In two-language mode the main language is the first of the pair, never 0xFFFF.
    manager_->Load(0, TLxLanguageSelection{0xFFFF, fixture::LangEnglish, 0x407}, 0);
    // If the selection did not hold the marker 0xFFFF here, the check that the marker is not sent
    // would prove nothing.
    ASSERT_EQ(manager_->GetSelection().Main, 0xFFFFu);
    const win::DWORD main = KesSelectionMainLangId(manager_->GetSelection(), false);
    ASSERT_EQ(main, fixture::LangEnglish);
    changed = true;
    form_->mnuESHARE->Click();
    // The test handles no messages between the click and this line, so both requests must have
    // arrived by the time Click() returns. The count is asserted before the entries are indexed.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].first, KesDatSrvReqMainLanguage);
    EXPECT_EQ(requests[0].second, win::LPARAM(main));
    EXPECT_NE(requests[0].second, 0xFFFF);
    EXPECT_EQ(requests[1].first, KesDatSrvReqUpdateRefer);
    // The second request carries the handle of the main window.
    EXPECT_EQ(requests[1].second, win::LPARAM(form_->Handle()));
}

TEST_F(MainMenu, DeletingAllManualsWithoutAnyOnlySaysSo)
{
    form_->mnuEALLDEL->Click();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].Text, QStringLiteral("READER.SELECT.ALLDEL.NOMANS"));
    // 0xF0 keeps only the icon bits of the flags, so the buttons are left open.
    EXPECT_EQ(boxes_[0].Flags & 0xF0, win::UINT(win::MB_ICONINFORMATION));
    // A dialog count left standing would keep the window from taking keys, as the key table's case
    // with an open dialog shows.
    EXPECT_FALSE(manager_->HasOpenDialog());
}

TEST_F(MainMenu, TheTabListNamesTheTabsOfBothStripsAndOpensWhereAsked)
{
    TOstTabItem* a = AddManualTab(QStringLiteral("Pumps & Valves"));
    TOstTabItem* b = AddManualTab(QStringLiteral("Wiring"));
    TOstTabItem* c = AddManualTab(QStringLiteral("Spare parts"));
    // A disabled tab must still be listed, but as a disabled entry.
    c->SetEnabled(false);
    form_->tabPAGE->SetActiveTab(b);
    form_->SetBounds(100, 50, 800, 600);

    vcl::TPopupMenu* menu = form_->mnuTABS;
    // Passing the button as the sender places the menu at the button; passing the form, as further
    // down, stands for the keyboard.
    form_->btnTABMClick(form_->btnTABM);
    ASSERT_EQ(tabPopups_, 1);
    vcl::TMenuItem* items = menu->Items();
    const QString search = form_->FindSearchTab()->GetCaption();
    // The fixed entries come first, then the search strip, then the manual tabs in the order of
    // their strip. The ampersand is doubled because a single one in a menu caption would mark an
    // access key.
    EXPECT_EQ(Captions(items), (std::vector<QString>{QStringLiteral("READER.TABS.DELETE"), QStringLiteral("-"), search,
                                                     QStringLiteral("Pumps && Valves"), QStringLiteral("Wiring"),
                                                     QStringLiteral("Spare parts")}));
    EXPECT_TRUE(items->Items(0)->Enabled);
    EXPECT_EQ(items->Items(0)->ShortCut, vcl::ShortCut(FKey(4), vcl::ssCtrl));
    EXPECT_EQ(items->Items(2)->ShortCut, vcl::TShortCut(FKey(3)));
    // The tag numbers the tabs across both strips from 0: the search tab has 0 and "Spare parts"
    // 3.
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(items->Items(i)->Tag, i - 2);
    // Each strip checks its own active tab: the search strip has none while a manual tab is.
    EXPECT_FALSE(items->Items(2)->Checked);
    EXPECT_TRUE(items->Items(4)->Checked);
    EXPECT_FALSE(items->Items(5)->Enabled);
    // Under the button, right-aligned at its corner.
    const vcl::TPoint corner =
        form_->btnTABM->ClientToScreen(vcl::Point(form_->btnTABM->GetWidth() - 1, form_->btnTABM->GetHeight()));
    EXPECT_EQ(menu->PopupPoint.X, corner.X);
    EXPECT_EQ(menu->PopupPoint.Y, corner.Y);
    EXPECT_EQ(menu->Alignment, vcl::paRight);

    // From the keyboard: at the mouse, by the half of the window it is in, kept inside.
    const vcl::TPoint origin = form_->ClientToScreen(vcl::Point(0, 0));
    const int width = form_->ClientWidth();
    struct Place {
        int MouseX, X;
        vcl::TPopupAlignment Alignment;
    };
    // The first two places lie 10 pixels inside the left and right edges and are kept. The other
    // two lie 300 pixels outside and are moved to the nearer edge. The half the mouse is in picks
    // the alignment, so the menu opens towards the middle.
    for (const Place& p : {Place{origin.X + 10, origin.X + 10, vcl::paLeft},
                           Place{origin.X + width - 10, origin.X + width - 10, vcl::paRight},
                           Place{origin.X - 300, origin.X, vcl::paLeft},
                           Place{origin.X + width + 300, origin.X + width, vcl::paRight}}) {
        form_->CursorPos = [&p] { return vcl::Point(p.MouseX, 5); };
        form_->btnTABMClick(form_.get());
        EXPECT_EQ(menu->PopupPoint.X, p.X);
        // The mouse's own height, 5, is ignored; the menu stays at the lower edge of the button.
        EXPECT_EQ(menu->PopupPoint.Y, corner.Y);
        EXPECT_EQ(menu->Alignment, p.Alignment);
    }

    // An entry activates its tab; the search entry the search tab.
    items->Items(3)->Click();
    EXPECT_EQ(form_->tabPAGE->GetActiveTab(), a);
    items->Items(2)->Click();
    EXPECT_TRUE(form_->IsSearchTabActive());

    // A tab dragged out into its own window brings that window up, restored.
    auto* window = new SeparateWindow(form_.get());
    window->HandleNeeded();
    window->Show();
    win::ShowWindow(window->Handle(), win::SW_MINIMIZE);
    // With a drag form set and the tab hidden in its strip, the tab counts as dragged out, but it
    // keeps its place as entry 3 in the list.
    a->SetDragForm(window);
    a->SetVisible(false);
    form_->btnTABMClick(form_->btnTABM);
    menu->Items()->Items(3)->Click();
    // The show is requested by a deferred message, so messages have to be handled until it
    // arrives.
    EXPECT_TRUE(WaitUntil([&] { return window->ShowAfters > 0; }, 5000, WaitPump::Messages));
    EXPECT_NE(window->GetWindowState(), vcl::wsMinimized);
    // The link is cut before the window is deleted, so the tab is not left pointing to a destroyed
    // form.
    a->SetDragForm(nullptr);
    delete window;
}

TEST_F(MainMenu, CtrlF4ClosesTheManualTabsAfterTheQuestion)
{
    AddManualTab(QStringLiteral("Pump"));
    form_->tabPAGE->SetActiveTab(AddManualTab(QStringLiteral("Valve")));
    // Without tabs nothing is asked.
    for (int answer : {win::IDNO, win::IDYES}) {
        answer_ = answer;
        boxes_.clear();
        // FormKeyUp() takes the key by reference and sets it to 0 when the window has used it, so
        // a fresh variable is needed in each pass.
        win::WORD key = FKey(4);
        form_->FormKeyUp(form_.get(), key, vcl::ssCtrl);
        EXPECT_EQ(key, 0);
        // The key posts the command; the window carries it out after the key.
        ASSERT_TRUE(WaitUntil([&] { return !boxes_.empty(); }, 5000, WaitPump::Messages));
        EXPECT_EQ(boxes_[0].Text, QStringLiteral("READER.TABS.CHECK"));
        // 0xFFF covers the bits for buttons, icon and default button. The second button, No, must
        // be the default, so that a hasty Enter closes nothing.
        EXPECT_EQ(boxes_[0].Flags & 0xFFF, win::UINT(win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2));
        EXPECT_EQ(form_->tabPAGE->GetTabs()->Count(), answer == win::IDYES ? 0 : 2);
    }
    EXPECT_TRUE(form_->IsSearchTabActive());
    // The reload flag must be down again afterwards; while it is up, Ctrl+E is left unhandled.
    EXPECT_FALSE(manager_->GetTreeReloading());
    boxes_.clear();
    // Called directly and not through a posted message, so the absence of a question can be
    // checked at once.
    form_->DoReaderCommand(2, 0);
    EXPECT_TRUE(boxes_.empty());
}

TEST(ArrangeWindows, PlacesOnTheWorkArea)
{
    using R = TKesLXReader000;
    struct Case {
        const char* Name;
        R::TKesArrangeKind Kind;
        TOstBounds Area;
        // Step is the cascade's offset. Three windows at step 30 lose two steps, so 1000 by 800
        // gives 940 by 740. Ten windows at step 50 would be left with 350 by 150, so only six
        // steps are taken off 800 by 600. That gives 500 by 300, and the eighth window starts at
        // the corner again.
        int Count, Step;
        // Left, top, width and height of each window, in the order in which they are placed.
        std::vector<std::array<int, 4>> Places;
    };
    // Columns and rows are reduced when the windows would get too small. Five side by side on 1920
    // would be 384 wide, so four columns of 480 are used and the fifth window goes back to the
    // first. Five tiles on 900 by 700 get two rows of 350 instead of three of 233, and the fifth
    // returns to the top left. On 700 by 500 each tile takes the whole area.
    const Case cases[] = {
        {"five side by side on 1920", R::makHORZ, {0, 0, 1920, 1000}, 5, 0,
         {{0, 0, 480, 1000}, {480, 0, 480, 1000}, {960, 0, 480, 1000}, {1440, 0, 480, 1000}, {0, 0, 480, 1000}}},
        {"one side by side", R::makHORZ, {10, 20, 300, 200}, 1, 0, {{10, 20, 300, 200}}},
        {"two side by side on a narrow area", R::makHORZ, {0, 0, 350, 500}, 2, 0,
         {{0, 0, 350, 500}, {0, 0, 350, 500}}},
        {"three stacked", R::makVERT, {0, 30, 800, 900}, 3, 0,
         {{0, 30, 800, 300}, {0, 330, 800, 300}, {0, 630, 800, 300}}},
        {"three tiled on 1280 by 1024", R::makTILE, {0, 0, 1280, 1024}, 3, 0,
         {{0, 0, 640, 512}, {640, 0, 640, 512}, {0, 512, 640, 512}}},
        {"three tiled on 700 by 500", R::makTILE, {0, 0, 700, 500}, 3, 0,
         {{0, 0, 700, 500}, {0, 0, 700, 500}, {0, 0, 700, 500}}},
        {"five tiled on 1920 by 1080: two columns of three rows", R::makTILE, {0, 0, 1920, 1080}, 5, 0,
         {{0, 0, 960, 360}, {960, 0, 960, 360}, {0, 360, 960, 360}, {960, 360, 960, 360}, {0, 720, 960, 360}}},
        {"five tiled on 900 by 700, the fifth back at the top", R::makTILE, {0, 0, 900, 700}, 5, 0,
         {{0, 0, 450, 350}, {450, 0, 450, 350}, {0, 350, 450, 350}, {450, 350, 450, 350}, {0, 0, 450, 350}}},
        {"three cascaded", R::makCASC, {0, 0, 1000, 800}, 3, 30,
         {{0, 0, 940, 740}, {30, 30, 940, 740}, {60, 60, 940, 740}}},
        {"cascade grows until the windows are big enough", R::makCASC, {0, 0, 800, 600}, 10, 50,
         {{0, 0, 500, 300}, {50, 50, 500, 300}, {100, 100, 500, 300}, {150, 150, 500, 300}, {200, 200, 500, 300},
          {250, 250, 500, 300}, {300, 300, 500, 300}, {0, 0, 500, 300}, {50, 50, 500, 300},
          {100, 100, 500, 300}}},
        {"cascade on a small area without a frame step", R::makCASC, {0, 0, 300, 200}, 2, 0,
         {{0, 0, 300, 200}, {0, 0, 300, 200}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QList<TOstBounds> places = R::ArrangeBounds(c.Kind, c.Area, c.Count, c.Step);
        // Asserted because the loop indexes the expected places by the position in the result.
        ASSERT_EQ(places.size(), qsizetype(c.Places.size()));
        for (int i = 0; i < places.size(); ++i) {
            const TOstBounds& p = places.at(i);
            EXPECT_EQ((std::array<int, 4>{p.Left, p.Top, p.Width, p.Height}), c.Places[i]) << "window " << i;
        }
    }
}

// One key released in the main window: what the test arranges first, what must follow,
// and the key the window leaves to the focused control (0 when it took it).
struct KeyCase {
    const char* Name;
    win::WORD Key;
    vcl::TShiftState Shift;
    // May be null when the window is tested as SetUp() leaves it; Check is always called and must
    // be set.
    std::function<void(MainMenu&)> Arrange;
    std::function<void(MainMenu&)> Check;
    // True means the window must set the key to 0; false means the key must come back unchanged.
    bool Taken = true;
};

// GoogleTest finds this function by its name and uses it to print the parameter; without it a
// failure would show the raw bytes of the structure.
void PrintTo(const KeyCase& Case, std::ostream* Out) { *Out << Case.Name; }

class MainKeys : public MainMenu, public ::testing::WithParamInterface<KeyCase> {
public:
    // TearDown() destroys the window before the members of the test go, so the toolbar does not
    // outlive the frame it was given.
    FrameDouble frame;
    QStringList added;
    // A manual tab active with the page commands of the frame double.
    void ReadManual()
    {
        // With this replaced, the page commands reach the double without a manual tab being open.
        form_->ActiveManualFrame = [this]() -> TLxReadFrameCommands* { return &frame; };
        form_->AddComment = [this](TLxReadFrameCommands*) { added << QStringLiteral("comment"); };
        form_->barTOOLBAR->SetFrame(&frame);
    }
};

namespace {

TLxReaderControl* Control(MainMenu& T) { return T.form_->GetReaderControl(); }
// The cast holds because the table is run only by MainKeys; the functions take the base class so
// that KeyCase can be declared before it.
MainKeys& Keys(MainMenu& T) { return static_cast<MainKeys&>(T); }

// Both properties are set, so a refused command in a test comes from the enabled state and not
// from a hidden button.
void Enable(TOstGraphicButton* Button, bool Enabled)
{
    Button->SetVisible(true);
    Button->SetEnabled(Enabled);
}

// Each row runs in a window of its own, so no row sees the panes or tabs of another. Rows with
// null in the fourth place start from the search tab, and those ending in false expect the key to
// be left to the focused control.
const KeyCase kKeyCases[] = {
    {"F1 on the start view", vcl::VK_F1, 0, nullptr,
     [](MainMenu& T) { EXPECT_EQ(T.help_, QStringList{QStringLiteral("READER.HELP.WELCOME")}); }},
    {"F1 held at start", vcl::VK_F1, 0, [](MainMenu& T) { T.form_->SetF1Held(true); },
     [](MainMenu& T) {
         // The release of an F1 that was held while the viewer started is used up without showing
         // help, and it clears the flag. The second release therefore acts normally and makes the
         // one help call counted here.
         EXPECT_TRUE(T.help_.isEmpty());
         EXPECT_FALSE(T.form_->GetF1Held());
         win::WORD again = vcl::VK_F1;
         T.form_->FormKeyUp(T.form_.get(), again, 0);
         EXPECT_EQ(T.help_.size(), 1) << "the next F1 shows the help";
     }},
    {"F3 goes to the search", FKey(3), 0, nullptr,
     [](MainMenu& T) { EXPECT_EQ(T.crossFinds_, QStringList{QString()}); }},
    {"F4 hides the panes", FKey(4), 0, nullptr, [](MainMenu& T) { EXPECT_TRUE(Control(T)->GetPanesHidden()); }},
    {"Shift+F4 is no shortcut", FKey(4), vcl::ssShift, nullptr,
     [](MainMenu& T) { EXPECT_FALSE(Control(T)->GetPanesHidden()); }, false},
    {"F5 without a shared library", FKey(5), 0, nullptr, [](MainMenu& T) { EXPECT_TRUE(T.boxes_.empty()); }},
    {"F6 the product pane", FKey(6), 0, nullptr,
     [](MainMenu& T) { EXPECT_FALSE(Control(T)->GetRow1Visible()); }},
    {"F7 the check lists", FKey(7), 0, nullptr, [](MainMenu& T) { EXPECT_FALSE(Control(T)->GetRow2Visible()); }},
    {"F8 the bars", FKey(8), 0, nullptr, [](MainMenu& T) { EXPECT_TRUE(Control(T)->GetBarsHidden()); }},
    {"F9 the status bar", FKey(9), 0, nullptr, [](MainMenu& T) { EXPECT_TRUE(Control(T)->GetStatusHidden()); }},
    {"F10 the main menu", FKey(10), 0, nullptr, [](MainMenu& T) { EXPECT_EQ(T.mainPopups_, 1); }},
    {"F11 the full view", FKey(11), 0, nullptr, [](MainMenu& T) { EXPECT_TRUE(Control(T)->GetFullView()); }},
    {"F12 the tab list", FKey(12), 0, nullptr, [](MainMenu& T) { EXPECT_EQ(T.tabPopups_, 1); }},
    {"keys while a dialog is open", FKey(8), 0, [](MainMenu& T) { T.manager_->BeginDialog(); },
     [](MainMenu& T) {
         EXPECT_FALSE(Control(T)->GetBarsHidden());
         // Ends the dialog that Arrange began, so that the window is torn down with none open.
         T.manager_->EndDialog();
     },
     false},
    {"Ctrl+Tab with only the search tab", vcl::VK_TAB, vcl::ssCtrl, nullptr,
     [](MainMenu& T) { EXPECT_TRUE(T.form_->IsSearchTabActive()); }},
    {"Ctrl+Tab to the first manual tab", vcl::VK_TAB, vcl::ssCtrl,
     [](MainMenu& T) {
         T.AddManualTab(QStringLiteral("One"));
         T.AddManualTab(QStringLiteral("Two"));
         // Makes the starting point explicit instead of relying on which tab is active after two
         // were added.
         T.form_->ActivateSearchTab();
     },
     [](MainMenu& T) { EXPECT_EQ(T.form_->tabPAGE->GetActiveTabIndex(), 0); }},
    {"Ctrl+Shift+Tab to the last manual tab", vcl::VK_TAB, vcl::ssCtrl | vcl::ssShift,
     [](MainMenu& T) {
         T.AddManualTab(QStringLiteral("One"));
         T.AddManualTab(QStringLiteral("Two"));
         T.form_->ActivateSearchTab();
     },
     [](MainMenu& T) { EXPECT_EQ(T.form_->tabPAGE->GetActiveTabIndex(), 1); }},
    {"Ctrl+Tab from the last manual tab to the search tab", vcl::VK_TAB, vcl::ssCtrl,
     [](MainMenu& T) {
         T.AddManualTab(QStringLiteral("One"));
         // Starts on the second and last tab, so the next step has to leave the manual strip and
         // wrap round to the search tab.
         T.form_->tabPAGE->SetActiveTab(T.AddManualTab(QStringLiteral("Two")));
     },
     [](MainMenu& T) { EXPECT_TRUE(T.form_->IsSearchTabActive()); }},
    {"Ctrl+E adds a comment", 'E', vcl::ssCtrl,
     [](MainMenu& T) {
         Keys(T).ReadManual();
         Enable(T.form_->barTOOLBAR->btnPCMA, true);
     },
     [](MainMenu& T) { EXPECT_EQ(Keys(T).added.size(), 1); }},
    {"Ctrl+E while the trees reload", 'E', vcl::ssCtrl,
     [](MainMenu& T) {
         Keys(T).ReadManual();
         Enable(T.form_->barTOOLBAR->btnPCMA, true);
         // The button is enabled and a page is there as in the case before, so the reload flag
         // alone accounts for the unhandled key.
         T.manager_->SetTreeReloading(true);
     },
     [](MainMenu& T) {
         EXPECT_TRUE(Keys(T).added.isEmpty());
         // Lowered again before the window is destroyed.
         T.manager_->SetTreeReloading(false);
     },
     false},
    {"Ctrl+F shows the find bar", 'F', vcl::ssCtrl,
     [](MainMenu& T) {
         Keys(T).ReadManual();
         Enable(T.form_->barTOOLBAR->btnPFND, true);
     },
     [](MainMenu& T) { EXPECT_EQ(Keys(T).frame.Calls.size(), 1); }},
    {"Ctrl+F with the find button disabled", 'F', vcl::ssCtrl,
     [](MainMenu& T) {
         Keys(T).ReadManual();
         // The key follows the button: with the button disabled the same frame gets no call and
         // the key is not taken.
         Enable(T.form_->barTOOLBAR->btnPFND, false);
     },
     [](MainMenu& T) { EXPECT_TRUE(Keys(T).frame.Calls.isEmpty()); }, false},
    {"Ctrl+Shift with the key of a shifted '*' expands the bookmarks", '8', vcl::ssCtrl | vcl::ssShift,
     [](MainMenu& T) {
         TLxBookmarkTreeView* tree = T.form_->frmCLIENT->vewBMARK;
         TLxBookmarkTreeCollection* marks = tree->GetCollection();
         marks->BeginUpdate(false);
         TLxBookmarkTreeItem* folder =
             marks->AddBookmarkItem(nullptr, 0x409, true, QString(), QString(), QStringLiteral("Pumps"));
         // The folder needs a child, since a tree node without children has nothing to expand.
         marks->AddBookmarkItem(folder, 0x409, false, QString(), QStringLiteral("PA100-3"), QStringLiteral("Wiring"));
         marks->EndUpdate();
         // Read only after EndUpdate(), when the collection has finished its update and the folder
         // should have its tree node.
         auto* node = dynamic_cast<vcl::TTreeNode*>(folder->Node);
         ASSERT_NE(node, nullptr);
         ASSERT_FALSE(node->GetExpanded());
         T.form_->frmCLIENT->pnlPRDCT->SetItemIndex(3);
         // Lets the pane finish the switch, so that the tree can become the active control on the
         // next line.
         OstProcessMessages(0);
         T.form_->SetActiveControl(tree);
         ASSERT_EQ(T.form_->GetActiveControl(), tree);
     },
     [](MainMenu& T) {
         // The folder is looked up again as the first item, because Check cannot see the local
         // variables of Arrange.
         auto* first = dynamic_cast<TLxBookmarkTreeItem*>(T.form_->frmCLIENT->vewBMARK->GetCollection()->GetFirstItem());
         ASSERT_NE(first, nullptr);
         auto* node = dynamic_cast<vcl::TTreeNode*>(first->Node);
         ASSERT_NE(node, nullptr);
         EXPECT_TRUE(node->GetExpanded());
     }},
    {"Ctrl+T from the bookmarks to the comments", 'T', vcl::ssCtrl,
     [](MainMenu& T) {
         T.form_->frmCLIENT->pnlPRDCT->SetItemIndex(3);
         OstProcessMessages(0);
         T.form_->SetActiveControl(T.form_->frmCLIENT->vewBMARK);
         ASSERT_EQ(T.form_->GetActiveControl(), T.form_->frmCLIENT->vewBMARK);
     },
     [](MainMenu& T) {
         // Both the selected pane and the active control must change; switching the pane alone
         // would leave the keyboard in the hidden bookmarks.
         EXPECT_EQ(T.form_->frmCLIENT->pnlSELECT->GetSelect(), mptsCOMMENT);
         EXPECT_EQ(T.form_->GetActiveControl(), T.form_->frmCLIENT->vewCOMMENT);
     }},
};

} // namespace

TEST_P(MainKeys, KeyReleased)
{
    const KeyCase& c = GetParam();
    if (c.Arrange) {
        // An ASSERT inside Arrange returns only from that function. This wrapper ends the test as
        // well, so no key is sent to a window that was only half prepared.
        ASSERT_NO_FATAL_FAILURE(c.Arrange(*this));
    }
    // A copy, because the table is constant and FormKeyUp() changes the key it is given.
    win::WORD key = c.Key;
    form_->FormKeyUp(form_.get(), key, c.Shift);
    EXPECT_EQ(key, c.Taken ? 0 : c.Key);
    c.Check(*this);
}

// GoogleTest accepts only letters, digits and underscores in these names, so "Ctrl+E adds a
// comment" becomes "Ctrl_E_adds_a_comment". Two rows whose names differ only in punctuation would
// clash.
INSTANTIATE_TEST_SUITE_P(Table, MainKeys, ::testing::ValuesIn(kKeyCases), [](const auto& Info) {
    std::string name;
    for (const char* p = Info.param.Name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});
