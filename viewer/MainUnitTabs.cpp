// The two tab strips of the main window as one: the active tab of either, closing tabs,
// and a manual tab dragged out into a separate window and docked back.

#include "MainUnit.h"

#include "LxManualWindow.h"
#include "OstTabCtl.h"
#include "kesLxReadClientFrame.h"
#include "kesLxReadManualFrame.h"
#include "kesLxReadSearchFrame.h"

#include "LxHistoryCollection.h"
#include "OstGraphicButton.h"
#include "kesLxMessages.h"

#include "WinMessages.h"

namespace {

// Gives the manual frame behind a tab, or null when there is no tab or its sheet is another kind
// of frame. Callers use the null answer to tell the search tab from a manual one.
TLxReadManualFrame* ManualFrameOf(TOstTabItem* Item)
{
    return Item ? dynamic_cast<TLxReadManualFrame*>(Item->GetTabSheet()) : nullptr;
}

} // namespace

// Handles the change of either strip and keeps the two exclusive: the strip that gains an active
// tab makes the other drop its own. That drop re-enters this handler with a null new item before
// the outer call goes on. Caption, toolbar, status line and dock panels are then set for the kind
// of frame that came up.
void TKesLXReader000::tabPAGEChange(vcl::TObject* Sender, TOstTabItem* NewActiveItem, TOstTabItem* OldActiveItem)
{
    if (FDestroying || !tabOFIND || !tabPAGE)
        return;
    TOstTabItem* old = OldActiveItem;
    if (Sender == tabOFIND) {
        if (!NewActiveItem)
            return;
        FActiveTabStrip = tabOFIND;
        // The strip reports just its own former tab. Going from a manual to the search tab, the
        // tab really left is in the other strip, so it replaces old and gets its page find reset
        // below.
        if (TOstTabItem* manual = tabPAGE->GetActiveTab()) {
            old = manual;
            tabPAGE->SetActiveTab(nullptr);
        }
    } else if (Sender == tabPAGE) {
        // The page strip has no active tab any more, because its last one went or because the
        // search strip has just cleared it, so the search tab takes over.
        if (!NewActiveItem) {
            ActivateSearchTab();
            return;
        }
        FActiveTabStrip = tabPAGE;
        if (TOstTabItem* search = tabOFIND->GetActiveTab()) {
            old = search;
            tabOFIND->SetActiveTab(nullptr);
        }
    } else {
        return;
    }
    if (!NewActiveItem->GetTabSheet())
        return;

    if (FSearchFrame)
        FSearchFrame->EndDynamic();
    // The frame that stays on show is left alone; a manual frame that loses the screen ends its
    // page find and a memo drag still in progress.
    if (TLxReadManualFrame* previous = ManualFrameOf(old); previous && previous != NewActiveItem->GetTabSheet()) {
        previous->ResetPageFind(true);
        previous->GetContentView()->CancelMemoDrag();
    }

    TLxReadManualFrame* frame = ManualFrameOf(NewActiveItem);
    const bool search = FSearchFrame && NewActiveItem->GetTabSheet() == FSearchFrame;
    TLxPanelDockControler* dock = nullptr;
    // Stays without a value for the search tab and other sheets, so the client frame can tell "no
    // indices" from four empty ones.
    std::optional<TLxReadClientIndexData> indices;
    if (frame) {
        frame->AddHistory(QString(), 0);
        SetCaption(QStringLiteral("Folvane Viewer - ") + NewActiveItem->GetCaption());
        ShowFrameInToolbar(frame);
        if (frmCLIENT)
            frmCLIENT->SetViewIconMode(true);
        UpdateStatusBar(frame);
        dock = frame->GetDockControler();
        TLxReadClientIndexData data{};
        for (int i = 0; i < 4; ++i)
            data[size_t(i)] = frame->GetIndices()->HasItems(i);
        indices = data;
    } else if (search) {
        if (FReadManager && FReadManager->GetHistory())
            FReadManager->GetHistory()->Add(0, QStringLiteral("-"), FSearchFrame, 0, QStringLiteral("-"), false);
        SetCaption(QStringLiteral("Folvane Viewer"));
        ShowFrameInToolbar(nullptr);
        barTOOLBAR->SetFindDown(false);
        barTOOLBAR->SetCommentsDown(false);
        if (frmCLIENT)
            frmCLIENT->SetViewIconMode(false);
        lblSTATUS->SetCaption(NoticeLine());
        lblSTATUS->Hint = NoticeLine();
        UpdateStatusBar(FSearchFrame);
        dock = FSearchFrame->GetCheckListDock();
    } else {
        SetCaption(QStringLiteral("Folvane Viewer"));
    }
    ApplySelectionMode();
    if (frmCLIENT) {
        frmCLIENT->SetDockControler(dock, indices);
        if (FReaderControl)
            frmCLIENT->SetPanelsVisible(FReaderControl->GetRow1Visible(), FReaderControl->GetRow2Visible());
    }
    LayoutChanged();
    ArrangeSideButtons();
    // Posted, not sent, so that it is handled after this change and the strip's own work around it
    // have returned.
    win::PostMessage(Handle(), KesMsgLxReaderCommand(), 1, 0);
}

// Runs after the closed tab has left the collection. Torn-out tabs still count here, since they
// stay in the collection while hidden; the search tab comes up when none is left and it is not
// active already.
void TKesLXReader000::tabPAGEClosed(vcl::TObject*)
{
    if (FDestroying || !tabPAGE)
        return;
    if (tabPAGE->GetTabs()->Count() > 0)
        UpdateCommandState(false);
    else if (tabOFIND && !tabOFIND->GetActiveTab())
        ActivateSearchTab();
}

// The strip raises this when its scroll position, its last fully visible tab or its number of
// visible tabs has changed, or after a tab was deleted.
void TKesLXReader000::tabPAGEUpdateTabs(vcl::TObject*)
{
    UpdateCommandState(false);
}

// Supplies the window for a tab being torn out. Leaving ADragForm null makes the strip give up the
// tear-out, which is what happens for a tab without a manual frame.
void TKesLXReader000::tabPAGEDragCreateForm(vcl::TObject*, TOstTabItem* ATabItem, vcl::TCustomForm*& ADragForm)
{
    if (!ADragForm && ManualFrameOf(ATabItem)) {
        auto* window = new TKesLXManual000(this);
        window->Loaded();
        // The page's size on the screen, before the strip hides the tab's sheet.
        const TLxReadManualFrame* frame = ManualFrameOf(ATabItem);
        const vcl::TControl* page = frame->pnlPAGE ? static_cast<vcl::TControl*>(frame->pnlPAGE) : frame;
        if (page->GetWidth() > 0 && page->GetHeight() > 0) {
            window->SetClientWidth(page->GetWidth());
            // The status bar's height is added so that the page itself keeps its size: a page of
            // 800 by 600 with a status bar of 20 needs a client area of 800 by 620.
            window->SetClientHeight(page->GetHeight() + window->barSTATUS->GetHeight());
        }
        ADragForm = window;
    }
}

// Called once the strip has hooked the window and before it is shown. The frame's status text now
// goes to its own window, and its toolbar updates stop, so the main toolbar no longer follows it.
void TKesLXReader000::tabPAGEDragShowForm(vcl::TObject*, TOstTabItem* ATabItem, vcl::TCustomForm* ADropForm)
{
    auto* window = dynamic_cast<TKesLXManual000*>(ADropForm);
    if (!window)
        return;
    KesInitManualWindow(window, FReadManager.get());
    KesAttachManualWindow(window, ATabItem, FTabTextWidth);
    if (TLxReadManualFrame* frame = window->Frame) {
        frame->OnUpdateStatus = [window](vcl::TObject* Sender) {
            KesUpdateManualWindowStatus(window, dynamic_cast<TLxReadManualFrame*>(Sender));
        };
        frame->OnUpdateToolbar = nullptr;
    }
}

// Undoes what tabPAGEDragShowForm set. The handlers are put back before the window is detached,
// because the status handler holds a pointer to a window that is about to go.
void TKesLXReader000::tabPAGEDropDestroyForm(vcl::TObject*, TOstTabItem*, vcl::TCustomForm* ADropForm)
{
    auto* window = dynamic_cast<TKesLXManual000*>(ADropForm);
    if (!window)
        return;
    if (TLxReadManualFrame* frame = window->Frame) {
        frame->OnUpdateStatus = [this](vcl::TObject* Sender) { UpdateStatusBar(Sender); };
        frame->OnUpdateToolbar = [this](vcl::TObject* Sender) {
            barTOOLBAR->UpdateFor(dynamic_cast<TLxReadManualFrame*>(Sender));
        };
    }
    KesDetachManualWindow(window);
    // The window's own message may still be running: it goes once that has returned.
    window->Release();
}

void TKesLXReader000::TabAreaMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X,
                                     int Y)
{
    // A right click with a modifier, or with the left or middle button still down, opens no tab
    // list; the latter happens in the middle of a drag.
    const vcl::TShiftState held = vcl::ssShift | vcl::ssAlt | vcl::ssCtrl | vcl::ssLeft | vcl::ssMiddle;
    if (Button != vcl::mbRight || (Shift & held) != 0)
        return;
    // At the mouse position, as from a key.
    btnTABMClick(this);
}

void TKesLXReader000::barTABSPaint(vcl::TObject*)
{
    if (!barTABS)
        return;
    vcl::TCanvas* canvas = barTABS->Canvas();
    canvas->GetPen()->SetStyle(vcl::psSolid);
    canvas->GetPen()->SetWidth(1);
    canvas->GetPen()->SetColor(vcl::RGB(146, 146, 146));
    const int bottom = barTABS->GetHeight() - 1;
    canvas->MoveTo(0, bottom);
    canvas->LineTo(barTABS->GetWidth(), bottom);
}

void TKesLXReader000::BuildTabButtons()
{
    const auto make = [this](const QString& Name, vcl::TAlign Align) {
        auto* button = new TOstGraphicButton(this);
        button->SetName(Name);
        button->SetParent(barTABS);
        button->SetAlign(Align);
        button->SetBounds(0, 0, 20, 24);
        button->Margins()->SetBottom(1);
        button->OnMouseUp = [this](vcl::TObject* Sender, vcl::TMouseButton B, vcl::TShiftState S, int X, int Y) {
            TabAreaMouseUp(Sender, B, S, X, Y);
        };
        return button;
    };
    btnTABL = make(QStringLiteral("btnTABL"), vcl::alLeft);
    // Controls aligned to the same side are ordered by their Left, so this puts the button to the
    // right of the search strip.
    btnTABL->SetLeft(tabOFIND ? tabOFIND->GetWidth() : 0);
    btnTABL->SetEnabled(false);
    btnTABL->SetPictureIndex(1);
    btnTABR = make(QStringLiteral("btnTABR"), vcl::alRight);
    btnTABR->SetEnabled(false);
    btnTABR->SetPictureIndex(1);
    // The tab list's button comes with the main menu; it stays outermost.
    if (!btnTABM)
        btnTABM = make(QStringLiteral("btnTABM"), vcl::alRight);
    // Twenty is the button's width: with btnTABM at 780 this one asks for 760 and so is ordered to
    // its left.
    btnTABR->SetLeft(btnTABM->GetLeft() - 20);
    btnTABM->OnMouseUp = [this](vcl::TObject* Sender, vcl::TMouseButton B, vcl::TShiftState S, int X, int Y) {
        TabAreaMouseUp(Sender, B, S, X, Y);
    };

    // Both strips share their handlers; tabPAGEChange tells them apart by Sender.
    for (TOstTabControl* strip : {tabOFIND, tabPAGE}) {
        strip->OnChange = [this](vcl::TObject* Sender, TOstTabItem* NewItem, TOstTabItem* OldItem) {
            tabPAGEChange(Sender, NewItem, OldItem);
        };
        strip->OnUpdateTabs = [this](vcl::TObject* Sender) { tabPAGEUpdateTabs(Sender); };
        strip->OnClosed = [this](vcl::TObject* Sender) { tabPAGEClosed(Sender); };
        strip->OnMouseUp = [this](vcl::TObject* Sender, vcl::TMouseButton B, vcl::TShiftState S, int X, int Y) {
            TabAreaMouseUp(Sender, B, S, X, Y);
        };
    }
    // The tear-out events are set for the manual strip alone. A strip without OnDragCreateForm
    // gets no window in DragOut, so the search tab cannot leave the main window.
    tabPAGE->OnDragCreateForm = [this](vcl::TObject* Sender, TOstTabItem* Item, vcl::TCustomForm*& Form) {
        tabPAGEDragCreateForm(Sender, Item, Form);
    };
    tabPAGE->OnDragShowForm = [this](vcl::TObject* Sender, TOstTabItem* Item, vcl::TCustomForm* Form) {
        tabPAGEDragShowForm(Sender, Item, Form);
    };
    tabPAGE->OnDropDestroyForm = [this](vcl::TObject* Sender, TOstTabItem* Item, vcl::TCustomForm* Form) {
        tabPAGEDropDestroyForm(Sender, Item, Form);
    };
}
