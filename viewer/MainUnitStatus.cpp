// The passive surfaces of the main window: the status bar with its page button, the hint
// on the status line, the toolbar's search messages, the command and print state, the
// keyboard focus ring and the first-start hint balloon.

#include "MainUnit.h"

#include "LxManualWindow.h"
#include "LxReadDialogLibrary.h"
#include "OstTabCtl.h"
#include "kesLxReadClientFrame.h"
#include "kesLxReadFindFrame.h"
#include "kesLxReadManualFrame.h"
#include "kesLxReadSearch.h"
#include "kesLxReadSearchFrame.h"

#include "LxCategoryTypeInfo.h"
#include "LxCategoryTypeInfoDesktop.h"
#include "LxDocumentClassPanel.h"
#include "OstAutoCompleteEdit.h"
#include "OstDrawListBox.h"
#include "OstGraphicButton.h"
#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"
#include "kesLxReadBitBtn.h"
#include "kesLxReadTreePanel.h"
#include "kesLxSettings.h"

#include "VclClipbrd.h"
#include "VclMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QScopeGuard>

#include <algorithm>

namespace {

// Keeps the window's status line, toolbar messages, command and print buttons and keyboard focus
// in step with the active tab. BuildStatusParts connects the events and handler fields first;
// after that, tab, resize, hint and search events lead into the update methods. FActiveTabStrip
// and FSearchFrame decide whether the search page or a manual is described. Command state is
// worked out before print state, which can be put off through FUpdatePending. Most updates give up
// early while the window is closing, hidden or only partly built.
constexpr int kPageIdShown = 25;

// Trimming comes first, so line ends at the edges vanish instead of turning into separators:
// "A\r\nB\r\n" gives "A / B". A lone "\n" inside the text stays.
QString OneLine(QString Text)
{
    return Text.trimmed().replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
}

bool HasNodes(vcl::TCustomTreeView* Tree)
{
    return Tree && Tree->Items()->Count() > 0;
}

} // namespace

// The search page must already exist here, or its OnChangeFindMode stays unconnected and the
// toolbar gets no search messages.
void TKesLXReader000::BuildStatusParts()
{
    btnPAGE = new TOstGraphicButton(this);
    btnPAGE->SetName(QStringLiteral("btnPAGE"));
    btnPAGE->SetParent(pnlSTATUS);
    btnPAGE->SetAlign(vcl::alRight);
    // 140 is only the starting width; UpdateStatusBar fits the button to its caption.
    btnPAGE->SetBounds(pnlSTATUS->ClientWidth() - 140, 0, 140, 24);
    btnPAGE->SetShowCaption(true);
    btnPAGE->SetTransparent(true);
    btnPAGE->SetShowHint(true);
    btnPAGE->SetCaption(QString());
    btnPAGE->Hint = QString();
    btnPAGE->Font()->SetColor(vcl::clSilver);
    btnPAGE->OnClick = [this](vcl::TObject* Sender) { StatusButtonClick(Sender); };
    lblSTATUS->SetLayout(vcl::tlCenter);
    lblHINT->SetLayout(vcl::tlCenter);
    pnlSTATUS->OnResize = [this](vcl::TObject* Sender) { pnlSTATUSResize(Sender); };
    BuildTabButtons();
    // These panels only hold other controls, so focus that lands on one of them is reported
    // through NoFocusEnter.
    for (vcl::TWinControl* c : {static_cast<vcl::TWinControl*>(pnlLEFT), static_cast<vcl::TWinControl*>(pnlRIGHT),
                                static_cast<vcl::TWinControl*>(barTABS), static_cast<vcl::TWinControl*>(barTOOLBAR),
                                static_cast<vcl::TWinControl*>(vewCLIENT), static_cast<vcl::TWinControl*>(barSTATUS)})
        c->OnEnter = [this](vcl::TObject* Sender) { NoFocusEnter(Sender); };
    if (FSearchFrame)
        FSearchFrame->OnChangeFindMode = [this](vcl::TObject* Sender, TLxReadSearchFindMode Mode, int Count) {
            ShowSearchState(Sender, int(Mode), Count);
        };
    UpdateCommandState = [this](bool Defer) { RunUpdateCommandState(Defer); };
    UpdatePrintState = [this] { RunUpdatePrintState(); };
    ShowStartHint = [this] { RunShowStartHint(); };
    BindStatusParts();
}

void TKesLXReader000::BindStatusParts()
{
    // The application's events serve the newest main window of the process.
    vcl::Application->OnShortCut = [this](vcl::TMessage& Msg, bool& Handled) { HandleShortCut(Msg, Handled); };
    vcl::Application->OnHint = [this](vcl::TObject* Sender) { ShowApplicationHint(Sender); };
    // A shared pointer built from nullptr with a deleter still runs that deleter when its last
    // owner lets go. Here that takes both handlers off the application, which would otherwise call
    // into a destroyed window.
    FApplicationEvents = std::shared_ptr<void>(nullptr, [](void*) {
        vcl::Application->OnShortCut = nullptr;
        vcl::Application->OnHint = nullptr;
    });
}

// ---- The status bar -----------------------------------------------------------------

void TKesLXReader000::UpdateStatusBar(vcl::TObject* Sender)
{
    // The events behind this call can arrive while the window is being built or torn down, so each
    // part used below is tested first.
    if (FDestroying || !FSearchFrame || !FActiveTabStrip || !FActiveTabStrip->GetActiveTab() || !barTOOLBAR ||
        !btnPAGE)
        return;
    TOstTabItem* active = FActiveTabStrip->GetActiveTab();
    const bool searchActive = IsSearchTabActive();
    QString status;
    QString page;
    QString pageHint;
    bool enabled = false;
    // The search page describes itself when no sender is given, when it reports while its own tab
    // is active, or when no manual tab is active. Otherwise the sender has to be a manual frame.
    if (!Sender || (Sender == FSearchFrame && searchActive) || !tabPAGE->GetActiveTab()) {
        barTOOLBAR->SetZoomEnabled(FSearchFrame->GetShowMode() == mrssNEXTFIND);
        barTOOLBAR->SetZoomPercent(FSearchFrame->GetZoomScale());
        status = FSearchFrame->SelectedManualLabel.trimmed();
        if (status.isEmpty())
            status = NoticeLine();
        page = FSearchFrame->SelectedPageNaviID;
        // With a page selected the button shows its ID and can be clicked. Without one it carries
        // the search tab's caption and is disabled.
        if (!page.isEmpty()) {
            pageHint = FPageButtonHint;
            enabled = true;
        } else {
            page = FReadManager ? FReadManager->GetText(QStringLiteral("READER.MAIN.TABSEAR")) : QString();
            pageHint = page;
        }
    } else {
        auto* frame = dynamic_cast<TLxReadManualFrame*>(Sender);
        // A manual that reports from a background tab must not overwrite the line of the active
        // one.
        if (!frame || active->GetTabSheet() != frame)
            return;
        // A manual without a status text of its own is shown by its title.
        status = OneLine(frame->GetStatusText());
        if (status.isEmpty())
            status = frame->GetManual()->Title;
        barTOOLBAR->SetBreadcrumb(frame->GetBreadcrumbLines());
        barTOOLBAR->SetZoomEnabled(frame->IsZoomAllowed());
        barTOOLBAR->SetZoomPercent(frame->GetZoom());
        page = frame->GetManual()->CurrentPage;
        pageHint = FPageButtonHint;
        enabled = true;
    }
    lblSTATUS->SetCaption(status);
    lblSTATUS->Hint = status;
    lblSTATUS->SetShowHint(true);

    // The full text is kept here because the button may show a shortened one: an ID of 30
    // characters appears as its first 25 plus "...", one of 25 unchanged.
    FStatusPageId = page;
    const QString shown = page.size() > kPageIdShown ? page.left(kPageIdShown) + QStringLiteral("...") : page;
    btnPAGE->SetCaption(shown);
    btnPAGE->Hint = pageHint;
    btnPAGE->SetEnabled(enabled);
    btnPAGE->SetPictureIndex(enabled ? 0 : 1);
    // Space between the panel's paddings, held at 0 for a very narrow window. The button is sized
    // first and the label gets the rest: of 600 available, a button of 160 leaves 440.
    const int available =
        std::max(0, pnlSTATUS->ClientWidth() - pnlSTATUS->Padding()->Left() - pnlSTATUS->Padding()->Right());
    btnPAGE->SetWidth(KesPageButtonWidth(btnPAGE, shown, FTabTextWidth, available));
    btnPAGE->Invalidate();
    lblSTATUS->SetWidth(std::max(0, available - btnPAGE->GetWidth()));
    lblSTATUS->Invalidate();
}

void TKesLXReader000::pnlSTATUSResize(vcl::TObject* Sender)
{
    UpdateStatusBar(Sender);
}

void TKesLXReader000::ShowApplicationHint(vcl::TObject*)
{
    // lblHINT and lblSTATUS share one place: a hint hides the status label, and an empty hint
    // brings it back with the caption UpdateStatusBar last gave it.
    if (FClosing || FDestroying || !Showing() || !btnPAGE)
        return;
    const QString text = OneLine(vcl::Application->Hint);
    const int left = pnlSTATUS->Padding()->Left();
    const int available = std::max(0, pnlSTATUS->ClientWidth() - left - pnlSTATUS->Padding()->Right() -
                                          btnPAGE->GetWidth());
    if (!text.isEmpty()) {
        // The status label is hidden and loses its alignment before lblHINT takes alClient, so the
        // two never compete for the client area.
        lblSTATUS->SetVisible(false);
        lblSTATUS->SetAlign(vcl::alNone);
        lblHINT->SetCaption(QString());
        lblHINT->SetAlign(vcl::alClient);
        lblHINT->SetBounds(left, 0, available, pnlSTATUS->ClientHeight());
        lblHINT->SetVisible(true);
        // A hint may hold a short and a long part split by a bar, and the status line shows the
        // long one: "Open|Opens a manual" gives "Opens a manual". Without a bar the whole text is
        // shown.
        const int bar = int(text.indexOf(u'|'));
        const QString shown = bar >= 0 ? text.mid(bar + 1) : text;
        lblHINT->SetCaption(shown);
        lblHINT->Hint = shown;
        lblHINT->SetShowHint(true);
    } else {
        lblHINT->SetVisible(false);
        lblHINT->SetAlign(vcl::alNone);
        lblHINT->SetCaption(QString());
        lblSTATUS->SetAlign(vcl::alClient);
        lblSTATUS->SetBounds(left, 0, available, pnlSTATUS->ClientHeight());
        lblSTATUS->SetVisible(true);
    }
    if (FSearchFrame)
        FSearchFrame->boxFINDWaitDynamicTime(FSearchFrame);
}

void TKesLXReader000::ShowSearchState(vcl::TObject*, int State, int Count)
{
    if (!barTOOLBAR)
        return;
    const QString count = QString::number(Count);
    // The toolbar is given message keys, not finished texts, with the count as a string where the
    // message needs one. An unknown state leaves the current message standing.
    switch (State) {
    case mrsfNOSEARCH: barTOOLBAR->SetStatusMessage(QStringLiteral("READER.FIND.NOSEARCH"), QString()); break;
    case mrsfDYNAMIC: barTOOLBAR->SetStatusMessage(QStringLiteral("READER.FIND.DYNAMIC"), count); break;
    case mrsfSEARCHING: barTOOLBAR->SetStatusMessage(QStringLiteral("READER.FIND.SEARCHING"), QString()); break;
    case mrsfNIRERESULT: barTOOLBAR->SetStatusMessage(QStringLiteral("READER.FIND.NIRERES"), count); break;
    case mrsfFINDRESULT:
        // 0 hits report NOTFIND and 4999 report FINDCOUNT with that number. From 5000 on, FINDOVER
        // always names 5000, whatever the real count.
        if (Count <= 0)
            barTOOLBAR->SetStatusMessage(QStringLiteral("READER.FIND.NOTFIND"), count);
        else if (Count < 5000)
            barTOOLBAR->SetStatusMessage(QStringLiteral("READER.FIND.FINDCOUNT"), count);
        else
            barTOOLBAR->SetStatusMessage(QStringLiteral("READER.FIND.FINDOVER"), QStringLiteral("5000"));
        break;
    default: break;
    }
}

// ---- Command and print state ----------------------------------------------------------

void TKesLXReader000::RunUpdateCommandState(bool Defer)
{
    // With Defer set, the print state is not worked out now; FUpdatePending stays true to say that
    // it is still owed.
    if (!FReadManager || FDestroying || !Showing())
        return;
    FReadManager->BeginBusy();
    // Ends the busy state on leaving the method; the manager is tested again because the calls in
    // between could release it.
    const auto done = qScopeGuard([this] {
        if (FReadManager)
            FReadManager->EndBusy();
    });
    UpdateMenuStates();
    FUpdatePending = false;
    // Now() counts in days, so 1/86400 sets the time one second ahead.
    FUpdateTime = Now() + 1.0 / 86400.0;
    // While a tab is being opened the strips are not redrawn, and the print state is put off even
    // if the caller passed false.
    if (FOpeningTab) {
        Defer = true;
    } else {
        for (TOstTabControl* strip : {tabOFIND, tabPAGE})
            if (strip)
                strip->RenderStrip(nullptr);
    }
    // The left button works once the strip is scrolled away from its first tab. The right one
    // works while tabs remain beyond the last visible index: with 10 tabs, index 6 enables it and
    // index 9 does not.
    btnTABL->SetEnabled(tabPAGE->GetLeftTabIndex() > 0);
    btnTABR->SetEnabled(tabPAGE->LastVisibleIndex(true) < tabPAGE->GetTabs()->VisibleCount() - 1);
    // The welcome state does not count as a shown search, so with no manual open it leaves
    // ReadingActive false.
    const bool searchShown = FSearchFrame && FSearchFrame->GetShowMode() != mrssWELCOME;
    barTOOLBAR->ReadingActive = tabPAGE->GetTabs()->Count() > 0 || searchShown;
    barTOOLBAR->SearchShown = searchShown;
    bool productSelected = false;
    // A selected product counts only while no manual is active, the first control row is visible
    // and the product panel's index is 2 or less.
    if (!GetActiveManualFrame() && FReaderControl && FReaderControl->GetRow1Visible() && frmCLIENT &&
        frmCLIENT->pnlPRDCT && frmCLIENT->pnlPRDCT->GetItemIndex() <= 2 && frmCLIENT->pnlSELECT) {
        TLxCustomMainTreeView* tree = frmCLIENT->pnlSELECT->GetActiveTreeView();
        productSelected = tree && tree->GetSelected();
    }
    barTOOLBAR->SetProductSelected(productSelected);
    barTOOLBAR->UpdateFor(nullptr);
    // Switches the button off at once when no manual can be printed, since the print state may be
    // deferred. Switching it on is left to RunUpdatePrintState.
    if (btnPLOT && (FActiveTabStrip != tabPAGE || tabPAGE->GetTabs()->Count() == 0))
        btnPLOT->SetEnabled(false);
    if (Defer)
        FUpdatePending = true;
    else
        RunUpdatePrintState();
}

void TKesLXReader000::RunUpdatePrintState()
{
    if (!FReadManager || FDestroying || !Showing())
        return;
    FReadManager->BeginBusy();
    const auto done = qScopeGuard([this] {
        if (FReadManager)
            FReadManager->EndBusy();
    });
    FUpdatePending = false;
    // PrinterQuery, when set, replaces the system check.
    FPrinterAvailable = PrinterQuery ? PrinterQuery() : KesPrinterExists();
    bool enabled = false;
    if (FActiveTabStrip == tabPAGE && tabPAGE->GetTabs()->Count() > 0) {
        TLxReadManualFrame* frame = GetActiveManualFrame();
        // A printer alone is not enough: the active manual must have loaded a page, so a tab still
        // without a URL keeps printing off.
        enabled = FPrinterAvailable && frame && !frame->GetLoadedUrl().isEmpty();
    }
    // The button is made with its own state off: both states follow the printer.
    if (btnPLOT) {
        btnPLOT->SetEnabled(enabled);
        btnPLOT->SetBtnEnabled(enabled);
    }
    if (mnuPLOT)
        mnuPLOT->Enabled = enabled;
}

// The toolbar is updated twice on purpose: the command state ends with UpdateFor(nullptr), and the
// second call hands over the sender's manual. A sender that is no manual frame gives null again.
void TKesLXReader000::UpdateMenusAndToolbar(vcl::TObject* Sender)
{
    UpdateCommandState(false);
    if (barTOOLBAR)
        barTOOLBAR->UpdateFor(dynamic_cast<TLxReadManualFrame*>(Sender));
}

void TKesLXReader000::NoFocusEnter(vcl::TObject*)
{
    // Posted rather than sent, so the message is handled after the current enter event has
    // finished.
    win::PostMessage(Handle(), KesMsgLxReaderCommand(), 1, 0);
}

// ---- The focus ring -----------------------------------------------------------------

void TKesLXReader000::HandleShortCut(vcl::TMessage& Msg, bool& Handled)
{
    if (FClosing || FDestroying || KesIsDialogLibraryInUse() || Msg.WParam != vcl::VK_TAB)
        return;
    // Only keys of this window walk its ring.
    vcl::TWinControl* focused = vcl::Screen->ActiveControl();
    if (!focused || focused->GetParentForm() != this)
        return;
    // Only Shift, Alt and Ctrl are looked at. Plain Tab goes forward and Shift+Tab back; with Ctrl
    // or Alt the key is left unhandled for others.
    const vcl::TShiftState shift = vcl::KeyDataToShiftState(Msg.LParam) & (vcl::ssShift | vcl::ssAlt | vcl::ssCtrl);
    if (shift != 0 && shift != vcl::ssShift)
        return;
    MoveFocus(GetActiveControl(), shift == 0, false);
    // Set even if MoveFocus found no target, so the ordinary Tab handling does not run as well.
    Handled = true;
}

// Lists the controls in Tab order for the active manual, or else for the search page; with neither
// the ring is empty. The backward list is the same circle reversed but begins elsewhere, which
// matters when the focus comes from outside: in a manual, forward starts at the find field and
// backward at the page view.
QList<vcl::TWinControl*> TKesLXReader000::FocusRing(bool Forward) const
{
    QList<vcl::TWinControl*> products, types;
    vcl::TWinControl *documents = nullptr, *bookmarks = nullptr, *comments = nullptr;
    if (frmCLIENT) {
        // Missing sub-panels enter as null and are removed at the end, so the lists can be put
        // together without further tests.
        for (int i = 0; i < 4; ++i)
            products << (frmCLIENT->vewPRODUCT && i < frmCLIENT->vewPRODUCT->GetSubPanels()->Count()
                             ? frmCLIENT->vewPRODUCT->GetSubPanel(i)->TreeView
                             : nullptr);
        for (int i = 0; i < 2; ++i)
            types << (frmCLIENT->vewTYPES && i < frmCLIENT->vewTYPES->GetSubPanels()->Count()
                          ? frmCLIENT->vewTYPES->GetSubPanel(i)->TreeView
                          : nullptr);
        documents = frmCLIENT->vewDOCUMENTS;
        bookmarks = frmCLIENT->vewBMARK;
        comments = frmCLIENT->vewCOMMENT;
    }
    const auto reversed = [](QList<vcl::TWinControl*> List) {
        std::reverse(List.begin(), List.end());
        return List;
    };
    QList<vcl::TWinControl*> ring;
    if (TLxReadManualFrame* frame = GetActiveManualFrame()) {
        QList<vcl::TWinControl*> indices;
        for (int i = 0; i < 4; ++i)
            indices << frame->GetIndices()->GetView(i);
        vcl::TWinControl* find = frame->boxFIND ? frame->boxFIND->edtFIND : nullptr;
        if (Forward)
            ring << find << frame->GetContentView() << products << types << documents << bookmarks << comments
                 << frame->GetTopicsView() << indices;
        else
            ring << frame->GetContentView() << find << reversed(indices) << frame->GetTopicsView() << comments
                 << bookmarks << documents << reversed(types) << reversed(products);
    } else if (FSearchFrame) {
        TLxReadFindFrame* box = FSearchFrame->boxFIND;
        vcl::TWinControl* result = FSearchFrame->vewRESU;
        vcl::TWinControl* checks = FSearchFrame->vewCLST;
        if (Forward)
            ring << result << box->edtFIND << box->btnFLTR << box->btnTERM << products << types << documents
                 << bookmarks << comments << checks;
        else
            ring << box->edtFIND << result << checks << comments << bookmarks << documents << reversed(types)
                 << reversed(products) << box->btnTERM << box->btnFLTR;
    }
    // MoveFocus calls its members without a null test and depends on this.
    ring.removeAll(nullptr);
    return ring;
}

void TKesLXReader000::MoveFocus(vcl::TWinControl* From, bool Forward, bool OnlyWhenLost)
{
    // In this mode the focus stays put as long as the active control belongs to the ring.
    if (OnlyWhenLost) {
        vcl::TWinControl* active = GetActiveControl();
        for (bool direction : {true, false})
            if (active && FocusRing(direction).contains(active))
                return;
    }
    const QList<vcl::TWinControl*> ring = FocusRing(Forward);
    TLxReadManualFrame* frame = GetActiveManualFrame();
    // Empty result lists and trees are skipped, as there is nothing in them to move through. The
    // page view only has to accept focus.
    const auto qualifies = [&](vcl::TWinControl* Member) {
        if (!Member->CanFocus())
            return false;
        if (frame && Member == frame->GetContentView())
            return true;
        if (Member == FSearchFrame->vewRESU)
            return FSearchFrame->vewRESU->Items()->GetCount() > 0;
        if (auto* tree = dynamic_cast<vcl::TCustomTreeView*>(Member))
            return HasNodes(tree);
        return true;
    };
    vcl::TWinControl* target = nullptr;
    // -1 stands for both no starting control and one outside the ring; the search then begins at
    // index 0.
    const int from = From ? int(ring.indexOf(From)) : -1;
    // Looks behind the starting control first, then wraps round from the start. In a ring of 5
    // with the focus at 3, index 4 is tried, then 0 onward. The second pass includes the start, so
    // a lone usable control keeps the focus.
    for (int i = from + 1; i < ring.size() && !target; ++i)
        if (qualifies(ring[i]))
            target = ring[i];
    for (int i = 0; i < ring.size() && !target; ++i)
        if (qualifies(ring[i]))
            target = ring[i];
    if (!target || !KesIsFocusEnabled() || !target->Showing() || !target->CanFocus())
        return;
    // The page view's browser takes the focus first.
    if (frame && target == frame->GetContentView())
        KesSetFocusSafely(target);
    SetActiveControl(target);
}

void TKesLXReader000::WMActivate(vcl::TMessage& Msg)
{
    vcl::TForm::WMActivate(Msg);
    const bool active = (Msg.WParam & 0xFFFF) != vcl::WA_INACTIVE;
    const win::HWND other = win::HWND(Msg.LParam);
    // Goes on only when the other window is unknown or this one. Coming back from a different
    // window of the same thread leaves the focus alone.
    if (!active || FClosing || FDestroying || !Showing() || !HandleAllocated() || (other != 0 && other != Handle()))
        return;
    // A negative key state means the key is down. The flag is only raised here, not cleared.
    if (!FF1Held)
        FF1Held = vcl::GetKeyState(vcl::VK_F1) < 0;
    // Without an active control the backward ring picks one, beginning at the page view or the
    // search field. Otherwise the remembered control gets the real keyboard focus back.
    if (!GetActiveControl())
        MoveFocus(nullptr, false, false);
    else if (KesIsFocusEnabled())
        KesSetFocusSafely(GetActiveControl());
}

// ---- The first-start hint -----------------------------------------------------------

void TKesLXReader000::RunShowStartHint()
{
    if (!FHintPending || !FReadManager)
        return;
    // An open dialog or one of these windows puts the hint off: FHintPending stays true, so a
    // later call can try again.
    if (FReadManager->GetDialogCount() > 0 || win::FindWindow(QStringLiteral("TDSDesktopView"), QString()) != 0 ||
        win::FindWindow(QStringLiteral("TKesLxChangeManualListBox"), QString()) != 0 ||
        KesFindDataServerProgressWindow(false) != 0) {
        FHintDeferred = true;
        return;
    }
    FHintDeferred = false;
    // Cleared before the last tests, so a window without documents or a user who declined the hint
    // ends the attempt for good.
    FHintPending = false;
    if (FClosing || !frmCLIENT || !frmCLIENT->vewPRODUCT || !frmCLIENT->vewPRODUCT->HasDocuments(false) ||
        KesIsHintNoAgain())
        return;
    FHintShown = true;
    barTOOLBAR->SetStatusMessage(QStringLiteral("READER.SERACH.MSG2"), QString());
    FReadManager->SetFloatingWindowsEnabled(false);
    vcl::Screen->SetCursor(vcl::crDefault);
    const vcl::TPoint origin = frmCLIENT->ClientToScreen(vcl::Point(0, 0));
    // Turns the client frame's place into screen edges: an origin of (100, 80) with a size of 800
    // by 600 gives 100, 80, 900, 680.
    const vcl::TRect area{origin.X, origin.Y, origin.X + frmCLIENT->GetWidth(), origin.Y + frmCLIENT->GetHeight()};
    bool noAgain = false;
    if (ShowHintBalloon) {
        ShowHintBalloon(Handle(), area, noAgain);
    } else {
        TLxDialogRect rect{area.Left, area.Top, area.Right, area.Bottom};
        KesShowHintBalloon(Handle(), FReadManager.get(), rect, noAgain, 0);
    }
    // The balloon may process messages while it is open, so the manager is tested before the
    // floating windows come back.
    if (FReadManager)
        FReadManager->SetFloatingWindowsEnabled(true);
    // noAgain starts false and only the balloon can set it, so a hint closed without that choice
    // may appear again.
    KesSetHintNoAgain(noAgain);
}
