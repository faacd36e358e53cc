/*
 * Hides and shows the tab bar, the toolbar, the status bar and the two navigation rows, and
 * remembers which rows were shown so that panes hidden together come back the same. A setter that
 * hides calls RememberState before it touches a control, and one that shows calls it afterwards.
 * Composite changes raise the hold count, so the setters they call record nothing of the half-done
 * state. Bar visibility is read from the controls themselves, row visibility from the layout when
 * one is bound and else from the row flags.
 */
#include "LxReaderControl.h"

TLxReaderControl::TLxReaderControl(vcl::TWinControl* MainWindow)
    : FMainWindow(MainWindow)
{
}

void TLxReaderControl::Bind(vcl::TControl* TabBar, vcl::TControl* Toolbar, TLxReaderRowLayout* NavigationLayout,
                            vcl::TControl* StatusBar)
{
    FTabBar = TabBar;
    FToolbar = Toolbar;
    FNavigation = NavigationLayout;
    FStatusBar = StatusBar;
    Snapshot();
}

void TLxReaderControl::Snapshot()
{
    FRememberedRow1 = FRow1Shown;
    FRememberedRow2 = FRow2Shown;
    FRememberedBarsHidden = GetBarsHidden();
    FRememberedStatusHidden = GetStatusHidden();
    FRememberedPanesHidden = GetPanesHidden();
    Changed();
}

// Does nothing under a hold. The row flags are copied only while a row is shown: with row 1 alone
// shown and the panes then hidden, a later hide of the status bar keeps the remembered pair
// true/false, so showing the panes brings back row 1 alone.
void TLxReaderControl::RememberState()
{
    if (FHoldCount > 0)
        return;
    if (FRow1Shown || FRow2Shown) {
        FRememberedRow1 = FRow1Shown;
        FRememberedRow2 = FRow2Shown;
    } else if (GetBarsHidden() && GetStatusHidden() && GetPanesHidden()) {
        return;
    }
    FRememberedBarsHidden = GetBarsHidden();
    FRememberedStatusHidden = GetStatusHidden();
    FRememberedPanesHidden = GetPanesHidden();
}

void TLxReaderControl::Changed()
{
    if (OnChange)
        OnChange(this);
}

bool TLxReaderControl::RowItemVisible(int Row) const
{
    if (FNavigation)
        return FNavigation->GetRowItemVisible(Row);
    return Row == 1 ? FRow1Shown : FRow2Shown;
}

void TLxReaderControl::ShowRowItem(int Row, bool Visible)
{
    (Row == 1 ? FRow1Shown : FRow2Shown) = Visible;
    if (FNavigation)
        FNavigation->SetRowItemVisible(Row, Visible);
}

void TLxReaderControl::SetRowVisible(int Row, bool Value)
{
    if ((Row == 1 ? FRow1Shown : FRow2Shown) == Value)
        return;
    if (!Value)
        RememberState();
    if (FNavigation)
        FNavigation->Realign();
    ShowRowItem(Row, Value);
    if (FNavigation)
        FNavigation->Realign();
    if (Value) {
        RememberState();
    } else if (!FRow1Shown && !FRow2Shown && FHoldCount == 0) {
        // Both rows put away one by one: showing the panes again brings both back.
        FRememberedRow1 = false;
        FRememberedRow2 = false;
    }
    Changed();
}

// A bar that is not bound counts as hidden, and one visible bar is enough for False.
bool TLxReaderControl::GetBarsHidden() const
{
    const bool tabs = FTabBar && FTabBar->GetVisible();
    const bool tools = FToolbar && FToolbar->GetVisible();
    return !tabs && !tools;
}

void TLxReaderControl::SetBarsHidden(bool Hidden)
{
    if (GetBarsHidden() == Hidden)
        return;
    if (Hidden) {
        RememberState();
        if (FToolbar)
            FToolbar->Hide();
        if (FTabBar)
            FTabBar->Hide();
    } else {
        // Each goes to the top in turn, so the tab bar ends above the toolbar.
        if (FToolbar) {
            FToolbar->SetTop(0);
            FToolbar->Show();
        }
        if (FTabBar) {
            FTabBar->SetTop(0);
            FTabBar->Show();
        }
        RememberState();
    }
    if (FMainWindow)
        FMainWindow->Invalidate();
}

bool TLxReaderControl::GetStatusHidden() const
{
    return !(FStatusBar && FStatusBar->GetVisible());
}

void TLxReaderControl::SetStatusHidden(bool Hidden)
{
    if (GetStatusHidden() == Hidden)
        return;
    if (Hidden) {
        RememberState();
        if (FStatusBar)
            FStatusBar->Hide();
    } else {
        if (FStatusBar) {
            // The parent's client height is the lowest place, so the bar comes back at the bottom
            // edge.
            if (vcl::TWinControl* parent = FStatusBar->GetParent())
                FStatusBar->SetTop(parent->ClientHeight());
            FStatusBar->Show();
        }
        RememberState();
    }
    if (FMainWindow)
        FMainWindow->Invalidate();
}

bool TLxReaderControl::GetPanesHidden() const
{
    return !RowItemVisible(1) && !RowItemVisible(2);
}

void TLxReaderControl::SetPanesHidden(bool Hidden)
{
    if (GetPanesHidden() == Hidden)
        return;
    FBusy = true;
    if (Hidden) {
        // Must come before Hold, which turns RememberState into a no-op.
        RememberState();
        Hold();
        if (FNavigation)
            FNavigation->BeginLayoutUpdate();
        ShowRowItem(1, false);
        ShowRowItem(2, false);
        if (FNavigation)
            FNavigation->EndLayoutUpdate();
        Release();
    } else {
        Hold();
        if (FNavigation)
            FNavigation->BeginLayoutUpdate();
        // With no row remembered, restoring the pair would leave the panes hidden, so both rows
        // are shown instead.
        if (!FRememberedRow1 && !FRememberedRow2) {
            FRememberedRow1 = true;
            FRememberedRow2 = true;
        }
        ShowRowItem(1, FRememberedRow1);
        ShowRowItem(2, FRememberedRow2);
        if (FNavigation)
            FNavigation->EndLayoutUpdate();
        Release();
        RememberState();
    }
    // Cleared before Changed, so a listener that asks GetBusy gets False.
    FBusy = false;
    Changed();
    if (FNavigation)
        FNavigation->Realign();
}

bool TLxReaderControl::GetFullView() const
{
    return GetBarsHidden() && GetStatusHidden() && GetPanesHidden();
}

void TLxReaderControl::SetFullView(bool On)
{
    if (GetFullView() == On)
        return;
    if (On) {
        RememberState();
        Hold();
        SetBarsHidden(true);
        SetStatusHidden(true);
        SetPanesHidden(true);
        Release();
    } else {
        // Leaving full view shows both rows whatever was shown before it, because SetPanesHidden
        // takes the rows to show from the remembered pair set here.
        FRememberedBarsHidden = false;
        FRememberedStatusHidden = false;
        FRememberedPanesHidden = false;
        FRememberedRow1 = true;
        FRememberedRow2 = true;
        Hold();
        SetPanesHidden(false);
        SetStatusHidden(false);
        SetBarsHidden(false);
        Release();
        // Only after Release does this record the final state; the calls made by the three setters
        // were held off.
        RememberState();
    }
}
