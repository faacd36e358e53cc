/*
 * Shows a borderless popup window that doesn't take the activation from the control it belongs to,
 * and builds on it a popup that holds a list box. A show or hide is only posted to the window,
 * which works the requests off in order in its window procedure, so the popup appears or goes some
 * time after the call returns. On a show the window takes its owner's font, lets the popup's
 * handlers fill it, fits itself into the work area and fades in. The list popup adds a child list
 * box, copies its items in on each show and passes changes, clicks and deletions on to its own
 * events. The window is made on the first show, kept when hidden, and deleted by the popup.
 */
#include "OstPopupList.h"

#include "OstWinUtl.h"

#include "VclExtCtrls.h"
#include "VclMessages.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QString>

#include <algorithm>
#include <cstdlib>

using namespace vcl;

UINT OstPopupAlphaBlendMessage()
{
    static const UINT message = win::RegisterWindowMessage(QStringLiteral("WM_ALPHABLEND"));
    return message;
}

UINT OstPopupPerformMessage()
{
    static const UINT message = win::RegisterWindowMessage(QStringLiteral("WM_POPUPPERFORM"));
    return message;
}

namespace {

bool IsKeyMessage(UINT Msg)
{
    // The range runs from WM_KEYDOWN through the key-up, character and system key messages up to
    // WM_SYSCHAR.
    return Msg >= WM_KEYDOWN && Msg <= WM_SYSCHAR;
}

} // namespace

// ---- TOstPopupWindow ---------------------------------------------------------------------

TOstPopupWindow::TOstPopupWindow(TComponent* AOwner) : TForm(AOwner)
{
    SetBorderStyle(bsNone);
    SetColor(clWindowFrame);
    Font()->SetName(QStringLiteral("Tahoma"));
    Font()->SetHeight(-11);
    KeyPreview = true;
    SetVisible(false);
    SetClientWidth(300);
    SetClientHeight(200);
    // Faded in on the first showing only: blending is switched on here and off when the
    // first fade ends.
    SetAlphaBlendValue(0);
    SetAlphaBlend(true);
}

TOstPopupWindow::~TOstPopupWindow()
{
    // FreeWindow sends this notice itself and clears popup_ before deleting the window, so the
    // notice isn't sent twice.
    if (popup_)
        popup_->DoDestroyWindow(this);
}

// Linking also lets the popup build the window's content: DoCreateWindow is virtual, and the list
// popup creates its list box there.
void TOstPopupWindow::SetPopup(TOstPopup* Value)
{
    popup_ = Value;
    if (popup_)
        popup_->DoCreateWindow(this);
}

void TOstPopupWindow::CreateParams(TCreateParams& Params)
{
    TForm::CreateParams(Params);
    // Of the form's own style only the visible and disabled bits are kept, so no caption or border
    // style gets through.
    Params.Style = WS_POPUP | (Params.Style & (WS_VISIBLE | WS_DISABLED));
    // A tool window that never takes the activation, above the others; no drop shadow.
    Params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOPMOST;
    Params.WindowClassStyle = (Params.WindowClassStyle | CS_HREDRAW | CS_VREDRAW) & ~UINT(CS_DROPSHADOW);
}

// Nothing is shown yet: the bounds are kept until the posted message is handled. A second call
// before then replaces them, and both messages use the later bounds.
void TOstPopupWindow::SetPopupBounds(int X, int Y, int Width, int Height)
{
    bounds_ = Bounds(X, Y, Width, Height);
    showPending_ = true;
    win::PostMessage(Handle(), OstPopupPerformMessage(), 0, 0);
}

void TOstPopupWindow::PostHide()
{
    // In the posted message WParam 1 asks for a hide and 0 for a show. Without a handle there is
    // nothing to hide, and asking for Handle() would create one.
    if (HandleAllocated())
        win::PostMessage(WindowHandle(), OstPopupPerformMessage(), 1, 0);
}

void TOstPopupWindow::ShowPopup()
{
    // Hiding clears ownerControl_ but leaves requestedOwner_. When a hide and a new show are
    // queued together, the hide runs first and wipes the owner, so the show must take it back from
    // here or it would stop at the next test.
    if (popup_ && !popup_->ownerControl_)
        popup_->ownerControl_ = popup_->requestedOwner_;
    if (!popup_ || !popup_->OwnerControl())
        return;
    TComponent* host = popup_->OwnerControl()->GetOwner();
    if (auto* form = dynamic_cast<TCustomForm*>(host))
        SetFont(form->Font());
    else if (auto* frame = dynamic_cast<TFrame*>(host))
        SetFont(frame->Font());
    else if (auto* panel = dynamic_cast<TCustomPanel*>(host))
        SetFont(panel->Font());
    Canvas()->SetFont(Font());
    // The handlers run before the size is worked out, because the list popup sets the window's
    // height in them and that height is used below when none was asked for.
    popup_->DoShow(this);
    if (!popup_ || !popup_->OwnerControl())
        return; // the handler hid or freed it
    TOstBounds area;
    OstGetWorkAreaAt(bounds_.Left, bounds_.Top, area);
    // A width or height of 0 keeps the window's present size. The popup is then cut to the work
    // area and pushed back inside it: in an area from 0 to 1920, a left of 1800 with width 300
    // becomes 1620.
    int width = bounds_.Width() > 0 ? bounds_.Width() : GetWidth();
    width = std::min(width, area.Width);
    int left = bounds_.Left;
    if (left + width > area.Left + area.Width)
        left = area.Left + area.Width - width;
    left = std::max(left, area.Left);
    int height = bounds_.Height() > 0 ? bounds_.Height() : GetHeight();
    height = std::min(height, area.Height);
    int top = bounds_.Top;
    if (top + height > area.Top + area.Height)
        top = area.Top + area.Height - height;
    top = std::max(top, area.Top);
    SetBounds(left, top, width, height);
    // SW_SHOWNA shows the window without activating it, so the keyboard focus stays where it was.
    win::ShowWindow(Handle(), SW_SHOWNA);
}

// Each step posts the next one with an alpha 8 higher: 0, 8, 16 and so on to 248, after which 256
// switches blending off. Later showings run the same steps, but blending is off by then and they
// change nothing visible.
void TOstPopupWindow::FadeStep(int Alpha)
{
    if (Alpha < 255) {
        SetAlphaBlendValue(BYTE(Alpha));
        Application->ProcessMessages();
        // The messages just processed may have taken the handle away, which ends the fade.
        if (HandleAllocated())
            win::PostMessage(WindowHandle(), OstPopupAlphaBlendMessage(), 0, LPARAM(Alpha + 8));
    } else {
        SetAlphaBlend(false);
    }
}

void TOstPopupWindow::WndProc(TMessage& M)
{
    if (M.Msg == OstPopupPerformMessage()) {
        M.Result = 0;
        // A handler called from ShowPopup or Hide may pump messages and bring another request in
        // here. It is only queued then, and the outer loop carries it out after the current one,
        // so shows and hides never nest and keep their order.
        deferred_.append(M.WParam);
        if (performing_)
            return;
        performing_ = true;
        while (!deferred_.isEmpty() && HandleAllocated()) {
            if (deferred_.takeFirst() == 0) {
                showPending_ = false;
                ShowPopup();
            } else {
                Hide();
            }
        }
        performing_ = false;
        return;
    }
    if (M.Msg == OstPopupAlphaBlendMessage()) {
        M.Result = 0;
        if (M.WParam == 0)
            FadeStep(int(M.LParam));
        return;
    }
    // WParam 0 means that the application is losing the activation to another one.
    if (M.Msg == WM_ACTIVATEAPP && M.WParam == 0)
        PostHide();
    // The popup sees activation and key messages first; the form still handles them afterwards.
    if (popup_ && (M.Msg == WM_ACTIVATE || IsKeyMessage(M.Msg)))
        popup_->DoWndProc(this, M);
    TForm::WndProc(M);
}

void TOstPopupWindow::DoShow()
{
    TForm::DoShow();
    // Starts the fade at alpha 0.
    win::PostMessage(Handle(), OstPopupAlphaBlendMessage(), 0, 0);
}

void TOstPopupWindow::DoHide()
{
    TForm::DoHide();
    if (popup_)
        popup_->DoHide(this);
}

void TOstPopupWindow::DoClose(TCloseAction& Action)
{
    TForm::DoClose(Action);
    // MouseMove sets the cursor for the whole screen, so it has to be put back when the window
    // goes.
    Screen->SetCursor(crDefault);
    Action = caHide;
}

void TOstPopupWindow::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TForm::MouseDown(Button, Shift, X, Y);
    // Coordinates outside the window arrive only while it has the mouse capture; such a press
    // dismisses the popup.
    if (X < 0 || Y < 0 || X > GetWidth() || Y > GetHeight()) {
        PostHide();
        return;
    }
    if (resizeHot_)
        resizing_ = true;
    else if (ListBox)
        ListBox->Perform(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(X, Y));
}

void TOstPopupWindow::MouseMove(TShiftState Shift, int X, int Y)
{
    TForm::MouseMove(Shift, X, Y);
    if (resizing_) {
        // The top left corner stays fixed, so the mouse position in the window is also the new
        // size; negative values become 0.
        SetBounds(GetLeft(), GetTop(), std::max(X, 0), std::max(Y, 0));
        return;
    }
    const int w = GetWidth();
    const int h = GetHeight();
    // The resize corner reaches from 8 pixels inside the lower right corner to 4 outside: for a
    // window of 300 by 200, X from 292 to 304 and Y from 192 to 204.
    resizeHot_ = X >= w - 8 && X <= w + 4 && Y >= h - 8 && Y <= h + 4;
    Screen->SetCursor(resizeHot_ ? crSizeNWSE : crDefault);
}

void TOstPopupWindow::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TForm::MouseUp(Button, Shift, X, Y);
    if (resizing_) {
        resizing_ = false;
        resizeHot_ = false;
        Screen->SetCursor(crDefault);
    }
}

// ---- TOstPopup ---------------------------------------------------------------------------

TOstPopup::TOstPopup(TComponent* AOwner) : TComponent(AOwner)
{
    // Both messages are registered by the first popup of the process.
    OstPopupAlphaBlendMessage();
    OstPopupPerformMessage();
}

TOstPopup::~TOstPopup()
{
    FreeWindow();
}

void TOstPopup::SetRequestedOwner(TControl* Control)
{
    // The free notification tells this popup when the control is destroyed; it is moved along with
    // the control so that no former owner keeps a link.
    if (requestedOwner_ != Control) {
        if (requestedOwner_)
            requestedOwner_->RemoveFreeNotification(this);
        requestedOwner_ = Control;
        if (requestedOwner_)
            requestedOwner_->FreeNotification(this);
    }
    // Set even when the control is the same, since the last hide cleared it.
    ownerControl_ = Control;
}

void TOstPopup::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    // Both pointers are dropped before the hide, so a show still in the queue finds no owner and
    // does nothing.
    if (Operation == opRemove && AComponent == requestedOwner_) {
        requestedOwner_ = nullptr;
        ownerControl_ = nullptr;
        Hide();
    }
}

void TOstPopup::CreateWindow()
{
    if (window_)
        return;
    // The window has no owner component, so FreeWindow must delete it.
    window_ = new TOstPopupWindow(nullptr);
    window_->SetPopup(this);
}

bool TOstPopup::Popup(TControl* Control, int X, int Y, int Width, int Height)
{
    ShowAt(Control, X, Y, Width, Height);
    // The result says only that the show was requested, not that the window is visible.
    return true;
}

void TOstPopup::ShowAt(TControl* Control, int X, int Y, int Width, int Height)
{
    SetRequestedOwner(Control);
    CreateWindow();
    window_->SetPopupBounds(X, Y, Width, Height);
}

void TOstPopup::Hide()
{
    // A show that is still on its way is followed by the hide, so the popup ends hidden.
    if (IsShowing() || (window_ && window_->ShowPending()))
        window_->PostHide();
}

bool TOstPopup::IsShowing() const
{
    return window_ && window_->HandleAllocated() && window_->GetVisible();
}

void TOstPopup::FreeWindow()
{
    Hide();
    SetRequestedOwner(nullptr);
    if (TOstPopupWindow* w = window_) {
        // Cleared first, so that a handler calling back into the popup finds no window instead of
        // one being destroyed.
        window_ = nullptr;
        // The window's last notices still reach this popup.
        w->popup_ = nullptr;
        // Called directly, as the window no longer knows its popup. The list popup frees its list
        // box here, before the parent window goes.
        DoDestroyWindow(w);
        delete w;
    }
}

bool TOstPopup::IsOwnWindow(HWND Handle) const
{
    return Handle && window_ && window_->HandleAllocated() && window_->WindowHandle() == Handle;
}

void TOstPopup::DoCreateWindow(TOstPopupWindow* AWindow)
{
    if (OnPopupCreate)
        OnPopupCreate(this, AWindow);
}

void TOstPopup::DoDestroyWindow(TOstPopupWindow* AWindow)
{
    if (OnPopupDestroy)
        OnPopupDestroy(this, AWindow);
    ownerControl_ = nullptr;
}

void TOstPopup::DoShow(TOstPopupWindow* AWindow)
{
    if (OnPopupShow)
        OnPopupShow(this, AWindow);
}

void TOstPopup::DoHide(TOstPopupWindow* AWindow)
{
    if (OnPopupHide)
        OnPopupHide(this, AWindow);
    ownerControl_ = nullptr;
}

void TOstPopup::DoPaint(TOstPopupWindow* AWindow, TCanvas* Canvas, const TRect& R)
{
    if (OnPopupPaint)
        OnPopupPaint(this, AWindow, Canvas, R);
}

void TOstPopup::DoWndProc(TWinControl* Control, TMessage& M)
{
    if (M.Msg == WM_ACTIVATE) {
        // On deactivation LParam is the window that gets the activation. The popup stays when that
        // is one of its own windows; a null handle counts as foreign and hides it.
        if (win::LOWORD(M.WParam) == WA_INACTIVE && !IsOwnWindow(HWND(M.LParam)))
            Hide();
        return;
    }
    if (OnPopupWndProc)
        OnPopupWndProc(this, Control, M);
    // Escape hides the popup after the handler has seen the key.
    if (M.Msg == WM_KEYDOWN && WORD(M.WParam) == VK_ESCAPE)
        Hide();
}

// ---- TOstPopupListBox --------------------------------------------------------------------

TOstPopupListBox::TOstPopupListBox(TComponent* AOwner) : TListBox(AOwner) {}

void TOstPopupListBox::DoChange()
{
    if (OnChange)
        OnChange(this);
}

void TOstPopupListBox::SelectionChanged()
{
    // Moving the mouse within one row comes here again and again; only a changed index raises
    // OnChange.
    if (GetItemIndex() == lastIndex_)
        return;
    lastIndex_ = GetItemIndex();
    DoChange();
}

void TOstPopupListBox::WndProc(TMessage& M)
{
    if (PopupList && (M.Msg == WM_ACTIVATE || IsKeyMessage(M.Msg)))
        PopupList->DoWndProc(this, M);
    TListBox::WndProc(M);
}

void TOstPopupListBox::Dispatch(TMessage& M)
{
    if (M.Msg == CM_MOUSEWHEEL) {
        // One row a step, after the wheel events had their say.
        const TShiftState shift = KeysToShiftState(win::LOWORD(M.WParam));
        const int delta = GET_WHEEL_DELTA_WPARAM(M.WParam);
        const TPoint pos{GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam)};
        // A handler that takes the wheel event stops the scrolling. Otherwise only the sign of
        // delta counts, and scrolling down ends when the last row is in view: with 5 rows visible
        // and 8 items, the top index stops at 3.
        if (!TControl::DoMouseWheel(shift, delta, pos)) {
            const int itemHeight = std::max(GetItemHeight(), 1);
            if (delta > 0 && GetTopIndex() > 0)
                SetTopIndex(GetTopIndex() - 1);
            else if (delta < 0 && ClientHeight() / itemHeight + GetTopIndex() < Count())
                SetTopIndex(GetTopIndex() + 1);
        }
        M.Result = 1;
        return;
    }
    TListBox::Dispatch(M);
}

void TOstPopupListBox::MouseMove(TShiftState Shift, int X, int Y)
{
    TListBox::MouseMove(Shift, X, Y);
    // Undoes the resize cursor that the window may have set just before the mouse came over the
    // list.
    Screen->SetCursor(crDefault);
    const int index = ItemAtPos(Point(X, Y), true);
    // The row under the mouse becomes the selected one; below the last item the selection stays as
    // it was.
    if (index >= 0) {
        SetItemIndex(index);
        SelectionChanged();
    }
}

void TOstPopupListBox::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TListBox::MouseUp(Button, Shift, X, Y);
    // Only a plain left release on a row counts as a click. OnChange, if due, comes before
    // OnClicked.
    if (Button != mbLeft || (Shift & (ssShift | ssCtrl | ssAlt)))
        return;
    const int index = ItemAtPos(Point(X, Y), true);
    if (index < 0)
        return;
    SetItemIndex(index);
    SelectionChanged();
    if (OnClicked)
        OnClicked(this);
}

void TOstPopupListBox::KeyDown(WORD& Key, TShiftState Shift)
{
    if (Key == VK_UP || Key == VK_DOWN) {
        const WORD key = Key;
        // Zeroing the key marks it as handled, so the selection doesn't move a second time; the
        // copy keeps it for the choice below.
        Key = 0;
        if (PopupList)
            key == VK_UP ? PopupList->SelectPrev() : PopupList->SelectNext();
        return;
    }
    if (Key == VK_RETURN && GetItemIndex() >= 0) {
        Key = 0;
        if (OnClicked)
            OnClicked(this);
        return;
    }
    TListBox::KeyDown(Key, Shift);
}

void TOstPopupListBox::KeyUp(WORD& Key, TShiftState Shift)
{
    TListBox::KeyUp(Key, Shift);
    // Acting on the release means that holding the key down deletes one item, not one for each
    // repeat.
    if (Key == VK_DELETE && !(Shift & (ssShift | ssCtrl | ssAlt)) && GetItemIndex() >= 0 && OnDelete)
        OnDelete(this);
}

// ---- TOstPopupList -----------------------------------------------------------------------

TOstPopupList::TOstPopupList(TComponent* AOwner) : TOstPopup(AOwner), items_(std::make_unique<TStrings>()) {}

TOstPopupList::~TOstPopupList()
{
    // Must happen here: in the base destructor the virtual call would no longer reach this class's
    // DoDestroyWindow, and the list box would not be detached and freed with the window.
    FreeWindow();
}

bool TOstPopupList::IsOwnWindow(HWND Handle) const
{
    if (TOstPopup::IsOwnWindow(Handle))
        return true;
    // The list box counts as part of the popup, so activation moving to it doesn't hide the popup.
    return Handle && listBox_ && listBox_->HandleAllocated() && listBox_->WindowHandle() == Handle;
}

void TOstPopupList::DoCreateWindow(TOstPopupWindow* AWindow)
{
    auto* box = new TOstPopupListBox(this);
    box->SetTabStop(false);
    // The margin of 1 pixel leaves the window's frame colour visible around the list as a thin
    // border.
    box->SetAlignWithMargins(true);
    box->Margins()->SetBounds(1, 1, 1, 1);
    box->SetBorderStyle(bsNone);
    box->BevelInner = bvNone;
    box->BevelOuter = bvNone;
    box->BevelKind = bkNone;
    box->SetAlign(alTop);
    box->SetParent(AWindow);
    // The handlers read listBox_ when they run, so they pass on the current box, or null once it
    // is being destroyed.
    box->OnChange = [this](TObject*) {
        if (OnListBoxChange)
            OnListBoxChange(this, listBox_);
    };
    box->OnClicked = [this](TObject*) {
        if (OnListBoxClicked)
            OnListBoxClicked(this, listBox_);
    };
    box->OnDelete = [this](TObject*) {
        if (OnListBoxDelete)
            OnListBoxDelete(this, listBox_);
    };
    listBox_ = box;
    box->PopupList = this;
    AWindow->ListBox = box;
    if (OnListBoxCreated)
        OnListBoxCreated(this, box);
    // Called last, so that OnPopupCreate finds the list box in place.
    TOstPopup::DoCreateWindow(AWindow);
}

void TOstPopupList::DoDestroyWindow(TOstPopupWindow* AWindow)
{
    // Called first, so that OnPopupDestroy can still use the list box. The pointers to it are
    // cleared before it is deleted.
    TOstPopup::DoDestroyWindow(AWindow);
    if (AWindow)
        AWindow->ListBox = nullptr;
    if (TOstPopupListBox* box = listBox_) {
        listBox_ = nullptr;
        box->PopupList = nullptr;
        delete box;
    }
}

void TOstPopupList::DoShow(TOstPopupWindow* AWindow)
{
    // The handlers fill Items first.
    TOstPopup::DoShow(AWindow);
    if (!listBox_)
        return;
    listBox_->Items()->Assign(items_.get());
    // Height for one to five rows: an empty list still shows one, and 12 items show five and
    // scroll.
    const int rows = std::clamp(items_->Count(), 1, 5);
    const int fontHeight = std::abs(AWindow->Font()->GetHeight());
    int rowHeight = listBox_->GetItemHeight();
    // A row must hold the font. With a font height of 11 and an item height of 9 the row becomes
    // 13, and three rows take 3 * 15 = 45 pixels.
    if (rowHeight < fontHeight)
        rowHeight = fontHeight + 2;
    listBox_->SetAlign(alTop);
    listBox_->SetHeight(rows * (rowHeight + 2));
    AWindow->SetClientHeight(rows * (rowHeight + 2));
    // With the window sized, the list fills it and follows when the user resizes it.
    listBox_->SetAlign(alClient);
    listBox_->SetItemIndex(-1);
    // Each showing starts without a selection, and OnChange is raised once to say so, even if
    // nothing was selected before.
    listBox_->lastIndex_ = -1;
    listBox_->DoChange();
}

int TOstPopupList::SelectPrev()
{
    if (!listBox_ || !IsShowing())
        return -1;
    const int index = listBox_->GetItemIndex();
    // From the first row this goes to -1, which clears the selection. OnChange is raised even when
    // the index stays; storing lastIndex_ keeps a later mouse move on the same row from raising it
    // again.
    if (index >= 0)
        listBox_->SetItemIndex(index - 1);
    listBox_->lastIndex_ = listBox_->GetItemIndex();
    listBox_->DoChange();
    return listBox_->GetItemIndex();
}

int TOstPopupList::SelectNext()
{
    if (!listBox_ || !IsShowing())
        return -1;
    const int index = listBox_->GetItemIndex();
    // Without a selection this goes from -1 to the first row; on the last row it stays there.
    if (index < listBox_->Count() - 1)
        listBox_->SetItemIndex(index + 1);
    listBox_->lastIndex_ = listBox_->GetItemIndex();
    listBox_->DoChange();
    return listBox_->GetItemIndex();
}

int TOstPopupList::ClickSelected()
{
    if (!listBox_ || !IsShowing())
        return -1;
    // Read before the handler runs, because the handler may change the selection or the list.
    // Without a selection the handler is still called and the result is -1.
    const int index = listBox_->GetItemIndex();
    if (listBox_->OnClicked)
        listBox_->OnClicked(listBox_);
    return index;
}

int TOstPopupList::DeleteSelected()
{
    if (!listBox_ || !IsShowing())
        return -1;
    // The index returned is the one before the deletion, whatever the handler does to the items.
    const int index = listBox_->GetItemIndex();
    if (listBox_->OnDelete)
        listBox_->OnDelete(listBox_);
    return index;
}
