#pragma once

// The show/hide state of the main window's bars and panes: the tab bar, the toolbar, the
// status bar and the two rows of the navigation pane can be hidden piece by piece or all
// at once (full view), and showing them again brings back exactly what was shown before.
// The remembered state survives every partial hide; the hold count keeps nested
// operations from recording their intermediate states.

#include "VclControls.h"

#include <functional>

// What the layout control needs of the navigation pane's layout: its two row items
// (1 and 2), an update bracket and a realignment.
class TLxReaderRowLayout {
public:
    virtual ~TLxReaderRowLayout() = default;
    virtual bool GetRowItemVisible(int Row) const = 0;
    virtual void SetRowItemVisible(int Row, bool Visible) = 0;
    virtual void BeginLayoutUpdate() = 0;
    virtual void EndLayoutUpdate() = 0;
    virtual void Realign() = 0;
};

class TLxReaderControl {
public:
    explicit TLxReaderControl(vcl::TWinControl* MainWindow);
    TLxReaderControl(const TLxReaderControl&) = delete;
    TLxReaderControl& operator=(const TLxReaderControl&) = delete;

    // Any of them may be null while its control is not there.
    void Bind(vcl::TControl* TabBar, vcl::TControl* Toolbar, TLxReaderRowLayout* NavigationLayout,
              vcl::TControl* StatusBar);
    void Snapshot();
    void RememberState();
    void Changed();

    bool GetRow1Visible() const { return FRow1Shown; }
    bool GetRow2Visible() const { return FRow2Shown; }
    void SetRow1Visible(bool Value) { SetRowVisible(1, Value); }
    void SetRow2Visible(bool Value) { SetRowVisible(2, Value); }
    bool GetBarsHidden() const;
    void SetBarsHidden(bool Hidden);
    bool GetStatusHidden() const;
    void SetStatusHidden(bool Hidden);
    bool GetPanesHidden() const;
    void SetPanesHidden(bool Hidden);
    bool GetFullView() const;
    void SetFullView(bool On);
    bool GetBusy() const { return FBusy; }

    std::function<void(TLxReaderControl* Sender)> OnChange;

private:
    void SetRowVisible(int Row, bool Value);
    bool RowItemVisible(int Row) const;
    void ShowRowItem(int Row, bool Visible);
    void Hold() { ++FHoldCount; }
    void Release() { --FHoldCount; }

    vcl::TWinControl* FMainWindow;
    int FHoldCount = 0;
    bool FRow1Shown = true;
    bool FRow2Shown = true;
    bool FRememberedRow1 = true;
    bool FRememberedRow2 = true;
    bool FRememberedBarsHidden = false;
    bool FRememberedStatusHidden = false;
    bool FRememberedPanesHidden = false;
    vcl::TControl* FTabBar = nullptr;
    vcl::TControl* FToolbar = nullptr;
    TLxReaderRowLayout* FNavigation = nullptr;
    vcl::TControl* FStatusBar = nullptr;
    bool FBusy = false;
};
