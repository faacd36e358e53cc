// The main window's keys (it previews every key before the focused control) and its
// mouse wheel: function keys and Ctrl or Alt combinations lead to the menu, pane,
// toolbar, search and tab commands; navigation keys go to the active manual page.

#include "MainUnit.h"

#include "LxReadDialogLibrary.h"
#include "LxReadManual.h"
#include "OstTabCtl.h"
#include "kesLxReadManualFrame.h"
#include "kesLxReadSearchFrame.h"

#include "LxDocumentClassPanel.h"
#include "LxReadPageFindFrame.h"
#include "LxUserDataTreeView.h"
#include "OstAutoCompleteEdit.h"
#include "OstGraphicButton.h"
#include "OstTreeItemView.h"
#include "kesLxReadBitBtn.h"
#include "kesLxReadFindFrame.h"
#include "kesLxReadPanel.h"
#include "kesLxReadTreePanel.h"

#include "LxCategoryTypeInfo.h"
#include "LxCategoryTypeInfoDesktop.h"
#include "OstWinUtl.h"
#include "kesLxMessages.h"

#include "VclButtons.h"

namespace {

// The function keys F3 to F12 follow F1.
constexpr win::WORD kVK_F3 = vcl::VK_F1 + 2, kVK_F4 = vcl::VK_F1 + 3, kVK_F5 = vcl::VK_F1 + 4, kVK_F6 = vcl::VK_F1 + 5,
                    kVK_F7 = vcl::VK_F1 + 6, kVK_F8 = vcl::VK_F1 + 7, kVK_F9 = vcl::VK_F1 + 8, kVK_F11 = vcl::VK_F1 + 10,
                    kVK_F12 = vcl::VK_F1 + 11;

using vcl::ssAlt;
using vcl::ssCtrl;
using vcl::ssShift;

// Walks up the parents, so Container itself counts as inside. A null on either side gives false.
bool Within(vcl::TControl* Focused, vcl::TControl* Container)
{
    for (vcl::TControl* c = Focused; c && Container; c = c->GetParent())
        if (c == Container)
            return true;
    return false;
}

// A missing button is simply not ready, so key branches need no null check of their own.
bool Ready(TOstGraphicButton* Button)
{
    return Button && Button->GetVisible() && Button->GetEnabled() && Button->GetBtnEnabled();
}

// The virtual key that types Character in the current layout.
win::WORD KeyOf(char Character)
{
    // The low byte is the virtual key and the high byte the shift state, which is dropped: on a US
    // layout '*' gives 0x0138 and so the key 0x38. A character the layout cannot type gives -1 and
    // is returned as 0.
    const std::int16_t scan = KesVkKeyScan(QChar::fromLatin1(Character));
    return scan < 0 ? 0 : win::WORD(scan & 0xFF);
}

} // namespace

// Sends navigation keys to the active manual page when the focus is elsewhere. The commands
// themselves run in FormKeyUp.
void TKesLXReader000::FormKeyDown(vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift)
{
    if (!pnlENABLED || !pnlENABLED->GetCtrlEnabled() || !FReadManager)
        return;
    // While this flag is set every key press is swallowed; the next release clears it in
    // FormKeyUp.
    if (FF1Held) {
        Key = 0;
        return;
    }
    // The range holds Page Up, Page Down, End, Home and the four arrows, whose virtual key codes
    // are consecutive.
    if (FReadManager->HasOpenDialog() || Key < vcl::VK_PRIOR || Key > vcl::VK_DOWN)
        return;
    vcl::TWinControl* focused = GetActiveControl();
    // The navigation pane and the manual's contents tree use these keys themselves, so they are
    // left alone there.
    if (frmCLIENT && Within(focused, frmCLIENT->pnlSELECT))
        return;
    TLxReadManualFrame* frame = GetActiveManualFrame();
    if (!frame || Within(focused, frame->vewMANU))
        return;
    // A focused find box gets the key before the page does, or the arrows would scroll the page
    // while the user is typing.
    if (frame->boxFIND && frame->boxFIND->IsFindBoxFocused()) {
        frame->boxFIND->edtFINDKeyDown(Sender, Key, Shift);
        return;
    }
    if (KesIsFocusEnabled())
        frame->GetContentView()->FocusUnderCursor(nullptr);
    frame->vewCONTENTKeyDown(Sender, Key, Shift);
}

// Steps through a ring made of the search tab and the manual tabs. Going past either end of the
// manuals leads to the search tab, and from there the walk enters again at the other end.
void TKesLXReader000::StepTabRing(bool Forward)
{
    TOstTabCollection* manuals = tabPAGE->GetTabs();
    TOstTabItem* active = IsSearchTabActive() ? nullptr : tabPAGE->GetActiveTab();
    TOstTabItem* target = nullptr;
    bool toSearch = false;
    if (!active) {
        // From the search tab to the first or the last manual tab shown in the strip.
        for (int i = 0; i < manuals->Count(); ++i) {
            // Backwards the index runs from the end: with three tabs, i = 0 reads tab 2.
            TOstTabItem* tab = manuals->GetItem(Forward ? i : manuals->Count() - 1 - i);
            if (tab->GetVisible()) {
                target = tab;
                break;
            }
        }
    } else {
        target = Forward ? manuals->NextOf(active, true) : manuals->PrevOf(active, true);
        // No neighbour in this direction means that the end of the strip is reached.
        toSearch = !target;
    }
    if (toSearch)
        ActivateSearchTab();
    else if (target)
        tabPAGE->SetActiveTab(target);
    else
        return;
    // The tab change is allowed to finish first, because the focus below goes to whichever frame
    // is active afterwards.
    OstProcessMessages(0);
    if (TLxReadManualFrame* frame = GetActiveManualFrame()) {
        if (KesIsFocusEnabled())
            frame->GetContentView()->FocusUnderCursor(nullptr);
    } else if (FSearchFrame && FSearchFrame->boxFIND) {
        KesSetFocusSafely(FSearchFrame->boxFIND->edtFIND);
    }
}

// Moves to the next page of the pane that has the focus: the navigation pane, or the work area
// while the manual's contents tree is docked there. With the focus elsewhere it does nothing.
void TKesLXReader000::StepPanePage()
{
    vcl::TWinControl* focused = GetActiveControl();
    if (frmCLIENT && Within(focused, frmCLIENT->pnlSELECT)) {
        // The pane has five pages, and the last one wraps to the first: (4 + 1) % 5 = 0.
        const int next = (int(frmCLIENT->pnlSELECT->GetSelect()) + 1) % 5;
        // These three pages have the selection mode applied before the page changes.
        if (next == mptsTYPES || next == mptsCOMMENT || next == mptsPRODUCT)
            ApplySelectionMode();
        frmCLIENT->pnlPRDCT->SetItemIndex(next);
        OstProcessMessages(0);
        // Three pages consist of a single tree that can take the focus directly. For the others
        // the header's click handler is called instead.
        vcl::TWinControl* tree = next == mptsBMARK     ? static_cast<vcl::TWinControl*>(frmCLIENT->vewBMARK)
                                 : next == mptsCOMMENT ? static_cast<vcl::TWinControl*>(frmCLIENT->vewCOMMENT)
                                 : next == mptsDOCUMENTS ? static_cast<vcl::TWinControl*>(frmCLIENT->vewDOCUMENTS)
                                                         : nullptr;
        if (tree)
            SetActiveControl(tree);
        else
            frmCLIENT->pnlPRDCTHeadClick(frmCLIENT->pnlPRDCT);
        return;
    }
    // The manual's contents panel steps through the work area's pages with it.
    TLxReadManualFrame* frame = GetActiveManualFrame();
    const TLxPanelDockControler* dock = frmCLIENT ? frmCLIENT->GetDockControler() : nullptr;
    // The contents tree must be docked by this very frame; otherwise changing the work area's page
    // would not concern it.
    if (!frame || !Within(focused, frame->vewMANU) || !dock || dock->Kind != 1 || dock->Frame != frame)
        return;
    const int next = frmCLIENT->pnlWORK->FindNextEnabledItem(frmCLIENT->pnlWORK->GetItemIndex(), true);
    if (next < 0)
        return;
    frmCLIENT->pnlWORK->SetItemIndex(next);
    OstProcessMessages(0);
    KesSetFocusSafely(frame->vewMANU);
}

// Runs the commands when the key is released. A handled key is set to 0 so that the focused
// control does not see it; a key whose command is not available mostly passes through unchanged.
void TKesLXReader000::FormKeyUp(vcl::TObject*, win::WORD& Key, vcl::TShiftState Shift)
{
    if (!pnlENABLED || !pnlENABLED->GetCtrlEnabled() || !FReadManager)
        return;
    // The release that ends the held state is swallowed too, or it would start a command, such as
    // help again for F1.
    if (FF1Held) {
        FF1Held = false;
        Key = 0;
        return;
    }
    if (FReadManager->HasOpenDialog())
        return;
    const bool plain = Shift == 0;
    // Help comes before the editing checks below, so F1 also works while text is being composed or
    // a tree node renamed.
    if (plain && Key == vcl::VK_F1) {
        MenuFuncClick(mnuFHELP);
        Key = 0;
        return;
    }
    vcl::TWinControl* focused = GetActiveControl();
    // Keys released while an input method composes text, or while a node's name is edited, belong
    // to that editor and must not start commands.
    if (auto* edit = dynamic_cast<TOstAutoCompleteEdit*>(focused); edit && edit->IsComposing())
        return;
    if (auto* tree = dynamic_cast<TOstCustomTreeItemView*>(focused); tree && tree->GetEditingNode())
        return;
    TLxReadManualFrame* frame = GetActiveManualFrame();
    // The page keeps the direction of a key held at its edge, and that ends with the release,
    // whatever modifiers are down.
    if (frame && (Key == vcl::VK_UP || Key == vcl::VK_PRIOR || Key == vcl::VK_DOWN || Key == vcl::VK_NEXT))
        frame->ResetEdgeKeyDirection();

    // Compared for equality, so Ctrl+Shift+F does not count as Ctrl+F. Commands that allow Shift
    // use ctrlAny.
    const bool ctrl = Shift == ssCtrl;
    const bool ctrlAny = ctrl || Shift == (ssCtrl | ssShift);
    const bool alt = Shift == ssAlt;
    TLxReadToolbar* bar = barTOOLBAR;
    TLxReadSearchFrame* search = FSearchFrame;
    TLxReadFindFrame* box = search ? search->boxFIND : nullptr;
    const bool boxFocused = box && (focused == box->edtFIND || focused == static_cast<vcl::TWinControl*>(box->btnFLTR)
                                        || focused == static_cast<vcl::TWinControl*>(box->btnTERM));
    const bool bookmarks = frmCLIENT && focused == frmCLIENT->vewBMARK;
    const bool comments = frmCLIENT && focused == frmCLIENT->vewCOMMENT;
    // The check list tree counts only while no manual page is active.
    const bool checkLists = !frame && search && focused == search->vewCLST;
    auto done = [&Key] { Key = 0; };
    auto click = [&done](TOstGraphicButton* Button) {
        Button->Click();
        done();
    };

    // Only the first matching branch of this chain runs. If its inner conditions fail, no later
    // branch is tried and the key goes on to the control.
    if (plain && Key == kVK_F3) {
        MenuFuncClick(mnuFOFIND);
        done();
    } else if (plain && Key == kVK_F4) {
        MenuFuncClick(mnuFTREH);
        done();
    } else if (ctrl && Key == kVK_F4) {
        // Posted rather than called, so the command runs after this key handler has returned and
        // not in the middle of it.
        win::PostMessage(Handle(), KesMsgLxReaderCommand(), 2, 0);
        done();
    } else if (plain && Key == kVK_F5) {
        // F5 is consumed even when the state flag is off and no synchronisation is started.
        if (FReadManager->GetStateFlag(1))
            ButtonToolbarClick(this, bar ? bar->btnSYNC : nullptr, mrtbSYNC);
        done();
    } else if (plain && Key == kVK_F6 && mnuFPROD->Enabled) {
        MenuFuncClick(mnuFPROD);
        done();
    } else if (plain && Key == kVK_F7 && (frame ? Ready(btnTOCS) : Ready(btnCLST))) {
        MenuFuncClick(frame ? mnuFTOCS : mnuFCLST);
        done();
    } else if (plain && Key == kVK_F8) {
        MenuFuncClick(mnuFTOPH);
        done();
    } else if (plain && Key == kVK_F9) {
        MenuFuncClick(mnuFSTAH);
        done();
    } else if (plain && Key == vcl::VK_F10) {
        ButtonMenuClick(this);
        done();
    } else if (plain && Key == kVK_F11) {
        MenuFuncClick(mnuFDOCO);
        done();
    } else if (plain && Key == kVK_F12 && btnTABM && btnTABM->GetEnabled()) {
        // From the keyboard the list opens at the mouse.
        btnTABMClick(this);
        done();
    } else if (ctrlAny && Key == vcl::VK_TAB) {
        // Ctrl+Tab goes forward; Ctrl+Shift+Tab fails this comparison and goes back.
        StepTabRing(Shift == ssCtrl);
        done();
    } else if (ctrl && (Key == KeyOf('L') || Key == KeyOf('M'))) {
        if (IsSearchTabActive() && box && box->edtFIND->CanFocus()) {
            // The search field gets the focus, and its messages are handled, before the button is
            // clicked, so the click finds the find box already active.
            KesSetFocusSafely(box->edtFIND);
            OstProcessMessages(0);
            (Key == KeyOf('L') ? static_cast<vcl::TControl*>(box->btnFLTR) : box->btnTERM)->Click();
            done();
        }
    } else if (ctrl && Key == KeyOf('O')) {
        // Ctrl+O depends on the focus: a new folder in the bookmark, comment and check list trees,
        // the options in either find box. Elsewhere the key is not consumed.
        if (bookmarks) {
            frmCLIENT->mnuBMARKPopupClick(frmCLIENT->mnuBNEWDIR);
            done();
        } else if (comments) {
            frmCLIENT->mnuCMTPopupClick(frmCLIENT->mnuCNEWDIR);
            done();
        } else if (frame && frame->boxFIND && frame->boxFIND->IsFindBoxFocused()) {
            frame->boxFIND->FindButtonsClick(frame->boxFIND->btnOPTN);
            done();
        } else if (checkLists) {
            search->vewCLSTPopupClick(search->mnuCNEWDIR);
            done();
        } else if (!frame && boxFocused) {
            box->ButtonClick(box->btnOPTN);
            done();
        }
    } else if (ctrl && Key == KeyOf('N')) {
        if (bookmarks) {
            frmCLIENT->mnuBMARKPopupClick(frmCLIENT->mnuBNAME);
            done();
        } else if (comments) {
            frmCLIENT->mnuCMTPopupClick(frmCLIENT->mnuCNAME);
            done();
        } else if (checkLists) {
            search->vewCLSTPopupClick(search->mnuCNAME);
            done();
        }
    } else if (ctrlAny && (Key == KeyOf('*') || Key == vcl::VK_MULTIPLY || Key == KeyOf('/') || Key == vcl::VK_DIVIDE)) {
        const bool expand = Key == KeyOf('*') || Key == vcl::VK_MULTIPLY;
        // Products and types are panels with trees inside, so the focus is looked for below them;
        // the documents view is a tree and is compared directly.
        if (frmCLIENT && Within(focused, frmCLIENT->vewPRODUCT)) {
            frmCLIENT->mnuPRDCTTPopupClick(expand ? frmCLIENT->mnuPEXPAND : frmCLIENT->mnuPCOLLAPSE);
            done();
        } else if (frmCLIENT && (Within(focused, frmCLIENT->vewTYPES) || focused == frmCLIENT->vewDOCUMENTS)) {
            frmCLIENT->mnuPRDCTTPopupClick(expand ? frmCLIENT->mnuTEXPAND : frmCLIENT->mnuTCOLLAPSE);
            done();
        } else if (bookmarks) {
            frmCLIENT->mnuBMARKPopupClick(expand ? frmCLIENT->mnuBEXPAND : frmCLIENT->mnuBCOLLAPSE);
            done();
        } else if (comments) {
            frmCLIENT->mnuCMTPopupClick(expand ? frmCLIENT->mnuCEXPAND : frmCLIENT->mnuCCOLLAPSE);
            done();
        } else if (frame && Within(focused, frame->vewMANU)) {
            frame->vewMANUPopupClick(expand ? frame->mnuMEXPAND : frame->mnuMCOLLAPSE);
            done();
        } else if (checkLists) {
            search->vewCLSTPopupClick(expand ? search->mnuCEXPAND : search->mnuCCOLLAPSE);
            done();
        }
    } else if (ctrl && Key == KeyOf('T')) {
        // Ctrl+T is consumed even when no pane had a page to step to.
        StepPanePage();
        done();
    } else if (alt && Key >= vcl::VK_LEFT && Key <= vcl::VK_DOWN && bar) {
        struct Step {
            win::WORD Key;
            TOstGraphicButton* Button;
            TLxReadToolbatButtons Kind;
        };
        const Step steps[] = {{vcl::VK_UP, bar->btnPPRV, mrtbPPRV},
                              {vcl::VK_DOWN, bar->btnPNXT, mrtbPNXT},
                              {vcl::VK_LEFT, bar->btnPBAK, mrtbPBAK},
                              {vcl::VK_RIGHT, bar->btnPFWD, mrtbPFWD}};
        // Handling the step sets Key to 0, so no later entry of the table can match in the same
        // pass.
        for (const Step& s : steps)
            if (s.Key == Key && Ready(s.Button)) {
                ButtonToolbarClick(this, s.Button, s.Kind);
                done();
            }
    } else if (ctrl && Key == KeyOf('D')) {
        if (bar && Ready(bar->btnPBMA))
            click(bar->btnPBMA);
    } else if (ctrl && Key == KeyOf('E')) {
        // While the trees reload, a comment must not be edited, because its tree item may be
        // replaced; the key then goes on unhandled.
        if (!FReadManager->GetTreeReloading()) {
            // The focused comment tree comes first, then the toolbar's button, and last the
            // comment page of the pane when the search tab is active.
            if (comments) {
                frmCLIENT->mnuCMTPopupClick(frmCLIENT->mnuCEDIT);
                done();
            } else if (bar && Ready(bar->btnPCMA)) {
                click(bar->btnPCMA);
            } else if (frmCLIENT && IsSearchTabActive() && frmCLIENT->pnlSELECT->GetSelect() == mptsCOMMENT) {
                frmCLIENT->mnuCMTPopupClick(frmCLIENT->mnuCEDIT);
                done();
            }
        }
    } else if (ctrl && Key == KeyOf('G')) {
        if (bar && Ready(bar->btnPCMS))
            click(bar->btnPCMS);
    } else if (ctrl && Key == KeyOf('I')) {
        if (bar && Ready(bar->btnPILT))
            click(bar->btnPILT);
    } else if (ctrl && Key == KeyOf('F')) {
        // Disabled, the key goes on to the focused control.
        if (bar && Ready(bar->btnPFND))
            click(bar->btnPFND);
    } else if (ctrl && (Key == vcl::VK_DOWN || Key == vcl::VK_UP)) {
        // Ctrl with the arrows steps through the hits only while the page's find box is shown, and
        // an unavailable direction leaves the key unhandled.
        if (frame && frame->boxFIND && frame->GetFindBoxShown()) {
            vcl::TSpeedButton* button = Key == vcl::VK_DOWN ? frame->boxFIND->btnFNEXT : frame->boxFIND->btnFPREV;
            if (button->GetEnabled()) {
                button->Click();
                done();
            }
        }
    } else if (ctrl && Key == KeyOf('J')) {
        if (frame && frame->boxFIND && frame->GetFindBoxShown()) {
            TLxReadManual* manual = frame->GetManual();
            // Carries the page's find text over to a search across manuals, in the language of the
            // manual being read.
            vewCLIENTMainAction(this, mmamCROSSFIND, manual->CurrentPage, frame->boxFIND->edtFIND->GetText(),
                                std::uint32_t(manual->LanguageId));
            done();
        }
    } else if (ctrl && Key == KeyOf('P')) {
        if (frame) {
            ButtonNavigatClick(mnuPLOT);
            done();
        }
    } else if (ctrl && Key == KeyOf('0')) {
        // This and the next two commands are posted to the window as well, so they take effect
        // after the key has been handled.
        win::PostMessage(Handle(), KesMsgLxReaderCommand(), 3, 100);
        done();
    } else if (ctrl && (Key == 187 || Key == vcl::VK_ADD)) {
        win::PostMessage(Handle(), KesMsgLxReaderCommand(), 4, 0);
        done();
    } else if (ctrl && (Key == 189 || Key == vcl::VK_SUBTRACT)) {
        win::PostMessage(Handle(), KesMsgLxReaderCommand(), 5, 0);
        done();
    }
}

// Gives the focus to the page under the cursor so that the wheel acts on it. Handled is set only
// if the page took the focus; otherwise the wheel message takes its normal way.
void TKesLXReader000::FormMouseWheel(vcl::TObject*, vcl::TShiftState, int, vcl::TPoint, bool& Handled)
{
    if (KesIsDialogLibraryInUse() || !KesIsFocusEnabled())
        return;
    if (TLxReadManualFrame* frame = GetActiveManualFrame())
        if (frame->GetContentView()->FocusUnderCursor(nullptr))
            Handled = true;
}
