/*
 * Shows the items of a model as nodes of a tree view and carries the user's actions back to them.
 * Selection, folding, label edits and drops reach an item through the node bound to it, and after
 * a drop the model is told to bring the nodes in line again. Between events the view remembers
 * nodes by plain pointer, so a dying node reports itself first and those pointers are cleared. A
 * label edit takes two presses on the selected node: the second starts a timer, whose message
 * opens the editor. Items are painted here too, unless the default selection colour is asked for.
 */
#include "OstTreeItemView.h"

#include "OstDrawUtl.h"
#include "OstSysUtl.h"

#include "VclControls.h"
#include "VclGraphics.h"
#include "VclImgList.h"
#include "VclMessages.h"

#include "WinMessages.h"

#include <algorithm>

using namespace vcl;

namespace {

// Gives null both for a null pointer and for a node of another class, so one test covers both
// cases.
TOstTreeNode* AsNode(IOstTreeNode* Node)
{
    return dynamic_cast<TOstTreeNode*>(Node);
}

TOstTreeNode* AsNode(TTreeNode* Node)
{
    return dynamic_cast<TOstTreeNode*>(Node);
}

// Null when there is no node, when the node is of another class, or when it has no item; callers
// can pass GetNodeAt or GetSelected results straight in.
TOstTreeItem* ItemOf(TTreeNode* Node)
{
    TOstTreeNode* node = AsNode(Node);
    return node ? node->GetNodeItem() : nullptr;
}

// Null means that the item has no font of its own, and the callers then fall back on the view's
// font.
TFont* ItemFont(TTreeNode* Node)
{
    TOstTreeItem* item = ItemOf(Node);
    return item ? dynamic_cast<TFont*>(item->Font) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TOstTreeNode

TOstTreeNode::TOstTreeNode(TTreeNodes* AOwner) : TTreeNode(AOwner) {}

// The view is told first, while the node is still whole, so that it can compare and drop its
// pointers; then the item is released. The cast on TreeView fails once the view's own destructor
// has finished, which is why that destructor clears the nodes itself.
TOstTreeNode::~TOstTreeNode()
{
    // An exception that left a destructor would end the program, so whatever the view or the item
    // throws stops here.
    try {
        if (auto* view = dynamic_cast<TOstCustomTreeItemView*>(TreeView()))
            view->NodeDestroying(this);
        // An item that is already bound to another node keeps that binding.
        if (TOstTreeItem* item = GetNodeItem()) {
            // Remembered, so that a node made again with the same data binds again.
            if (item->Node == this) {
                item->LostNode = this;
                item->Node = nullptr;
            }
        }
        Data = nullptr;
    } catch (...) {
    }
}

void TOstTreeNode::SetNodeSelected(bool Value)
{
    // Setting the state it already has would start a needless round of selection handling.
    if (GetSelected() != Value)
        SetSelected(Value);
}

// False leaves the folders below this node as they are; just this level opens or closes.
void TOstTreeNode::SetNodeExpanded(bool Value)
{
    if (Value)
        Expand(false);
    else
        Collapse(false);
}

void TOstTreeNode::SetNodeImages(int Image, int StateImage)
{
    ImageIndex = Image;
    // The same picture for both states, so the icon does not change when the node is selected.
    SelectedIndex = Image;
    StateIndex = StateImage;
}

IOstTreeNode* TOstTreeNode::GetParentNode() const
{
    return AsNode(GetParent());
}

// Index is passed on as given; the caller keeps it within the node's child count.
IOstTreeNode* TOstTreeNode::GetChildNode(int Index) const
{
    return AsNode(Item(Index));
}

// ---------------------------------------------------------------------------------------
// TOstCustomTreeItemView

TOstCustomTreeItemView::TOstCustomTreeItemView(TComponent* AOwner)
    : TCustomTreeView(AOwner),
      FNextEditTime(TClock::now()),
      FTimerGuard(TClock::now()),
      FSelectEnterBackColor(clMenuHighlight),
      FSelectLeaveBackColor(clMenuBar),
      FSelectEnterTextColor(clMenuText),
      FSelectLeaveTextColor(clMenuText)
{
    // The result is used again in ShowItemHint, where the classic look gives the hint window its
    // own colour.
    ClassicLook = OstGetWindowsVersion() < 12;
    Composited = !ClassicLook;
    // Label editing stays closed until BeginEditSelected opens it; an accepted edit closes it
    // again in EndLabelEdit.
    ReadOnly = true;
}

// The model is detached first, and deleted if this view owns it; then the hint window and the edit
// timer go, and the nodes last.
TOstCustomTreeItemView::~TOstCustomTreeItemView()
{
    SetItems(nullptr);
    SetItemShowHint(mishtNONE);
    CancelEditTimer();
    // The nodes go while this view can still hear of it.
    Items()->Clear();
}

// Null detaches the current model. A model whose owner view is this one is deleted when it is
// replaced, so no pointer to it may be kept; a model owned elsewhere is merely told that it has no
// view.
void TOstCustomTreeItemView::SetItems(TOstTreeItems* Model)
{
    if (Model == FItems)
        return;
    if (TOstTreeItems* old = FItems) {
        // Cleared before the old model hears of it, so that calls coming back from SetView or from
        // its destructor find no model here.
        FItems = nullptr;
        old->SetView(nullptr);
        if (old->GetOwnerView() == this)
            delete old;
    }
    FItems = Model;
    if (FItems) {
        FItems->SetView(this);
        FItems->UpdateView();
    }
}

void TOstCustomTreeItemView::ItemsDestroying(TOstTreeItems* Model)
{
    // A model other than the current one is ignored; during SetItems the member is already null,
    // so deleting the old model cannot disturb the new one.
    if (FItems == Model)
        FItems = nullptr;
}

void TOstCustomTreeItemView::RebuildNodes()
{
    if (FItems)
        FItems->UpdateView();
}

// ---- Settings -------------------------------------------------------------------------

void TOstCustomTreeItemView::SetSelectDefaultColor(bool Value)
{
    if (FSelectDefaultColor == Value)
        return;
    // While this is set, CustomDrawItem leaves the items to the tree and the four selection
    // colours go unused.
    FSelectDefaultColor = Value;
    Invalidate();
}

void TOstCustomTreeItemView::SetSelectEnterBackColor(TColor Value)
{
    FSelectEnterBackColor = Value;
    Invalidate();
}

void TOstCustomTreeItemView::SetSelectLeaveBackColor(TColor Value)
{
    FSelectLeaveBackColor = Value;
    Invalidate();
}

void TOstCustomTreeItemView::SetSelectEnterTextColor(TColor Value)
{
    FSelectEnterTextColor = Value;
    Invalidate();
}

void TOstCustomTreeItemView::SetSelectLeaveTextColor(TColor Value)
{
    FSelectLeaveTextColor = Value;
    Invalidate();
}

void TOstCustomTreeItemView::SetItemShowHint(TOstItemShowHintType Value)
{
    if (FItemShowHint == Value)
        return;
    FItemShowHint = Value;
    // Forgotten so that the next mouse move over the same node is judged under the new setting.
    FHintNode = nullptr;
    if (Value != mishtNONE) {
        // Changing between two showing modes keeps the window object and just takes it off the
        // screen.
        if (FHintWindow)
            FHintWindow->ReleaseHandle();
        else
            FHintWindow = new THintWindow(this);
    } else {
        // With the flag down, a later HideItemHint returns at once and does not reach for the
        // deleted window.
        FHintShowing = false;
        delete FHintWindow;
        FHintWindow = nullptr;
    }
}

int TOstCustomTreeItemView::GetItemHeightSetting() const
{
    // With a positive setting and a window, the answer is the row height really in use; otherwise
    // it is the stored value, where zero or less means that the tree's own height is left alone.
    return FItemHeight > 0 && HandleAllocated() ? GetItemHeight() : FItemHeight;
}

void TOstCustomTreeItemView::SetItemHeightSetting(int Value)
{
    // Stored even without a window; CreateWnd applies it later.
    FItemHeight = Value;
    if (Value > 0 && HandleAllocated() && GetItemHeight() != Value)
        SetItemHeight(Value);
}

void TOstCustomTreeItemView::CreateWnd()
{
    TCustomTreeView::CreateWnd();
    // A newly made window starts with its default row height, so the setting is applied again each
    // time.
    if (FItemHeight > 0)
        SetItemHeight(FItemHeight);
}

// ---- What the model asks --------------------------------------------------------------

bool TOstCustomTreeItemView::IsViewActive() const
{
    return Showing() && CanFocus();
}

// Deletes nodes that no item claims. A node stays if its item names it as Node or as LostNode;
// nodes of another class are not touched.
void TOstCustomTreeItemView::RemoveOrphanNodes()
{
    Items()->BeginUpdate();
    // Deleting a node takes its descendants along, and they stand after it. With A, its child A1
    // and B at 0, 1 and 2, the walk goes 2, 1, 0, so deleting A cannot shift an index still to
    // come.
    for (int i = Items()->Count() - 1; i >= 0; --i) {
        // The count is read afresh, because one deletion may have removed several nodes.
        if (i >= Items()->Count())
            continue;
        TOstTreeNode* node = AsNode(Items()->Item(i));
        if (!node)
            continue;
        TOstTreeItem* item = node->GetNodeItem();
        if (!item || (item->Node != node && item->LostNode != node))
            delete node;
    }
    Items()->EndUpdate();
}

int TOstCustomTreeItemView::GetChildNodeCountOf(IOstTreeNode* Parent) const
{
    // A null parent stands for the root level, here as in GetChildNodeOf and AddChildNode.
    TOstTreeNode* parent = AsNode(Parent);
    return parent ? parent->Count() : Items()->RootCount();
}

IOstTreeNode* TOstCustomTreeItemView::GetChildNodeOf(IOstTreeNode* Parent, int Index) const
{
    TOstTreeNode* parent = AsNode(Parent);
    return AsNode(parent ? parent->Item(Index) : Items()->Root(Index));
}

IOstTreeNode* TOstCustomTreeItemView::AddChildNode(IOstTreeNode* Parent)
{
    // The node starts with an empty text. It comes from CreateNode, which is why the cast to this
    // view's node class succeeds.
    return AsNode(Items()->AddChild(AsNode(Parent), QString()));
}

void TOstCustomTreeItemView::DeleteNode(IOstTreeNode* Node)
{
    // The node's destructor clears the view's pointers and releases the item; null does nothing.
    delete AsNode(Node);
}

IOstTreeNode* TOstCustomTreeItemView::GetAbsoluteNode(int Index) const
{
    return AsNode(Items()->Item(Index));
}

int TOstCustomTreeItemView::GetAbsoluteIndex(IOstTreeNode* Node) const
{
    TOstTreeNode* node = AsNode(Node);
    // -1 stands for no node.
    return node ? node->AbsoluteIndex() : -1;
}

IOstTreeNode* TOstCustomTreeItemView::GetTopNode() const
{
    return AsNode(GetTopItem());
}

void TOstCustomTreeItemView::SetTopNode(IOstTreeNode* Node)
{
    SetTopItem(AsNode(Node));
}

IOstTreeNode* TOstCustomTreeItemView::GetSelectedNode() const
{
    return AsNode(GetSelected());
}

void TOstCustomTreeItemView::SelectNode(IOstTreeNode* Node)
{
    // Null is ignored, so this cannot be used to clear the selection.
    if (TOstTreeNode* node = AsNode(Node))
        Select(node);
}

void TOstCustomTreeItemView::ShowTreeNode(IOstTreeNode* Node)
{
    ShowNode(AsNode(Node));
}

// Leaves the scroll position alone if the node is already fully in view. Otherwise its parents are
// opened, and if that is not enough the tree is scrolled so that up to two rows remain visible
// above the node.
void TOstCustomTreeItemView::ShowNode(TTreeNode* Node)
{
    if (!Node)
        return;
    auto fullyShown = [&] {
        const TRect r = Node->DisplayRect(false);
        return Node->IsVisible() && r.Top >= 0 && r.Bottom <= ClientHeight();
    };
    Items()->BeginUpdate();
    if (!fullyShown()) {
        for (TTreeNode* p = Node->GetParent(); p; p = p->GetParent())
            p->Expand(false);
        // Opening the parents may already have brought the node into view, so it is measured
        // again.
        if (!fullyShown()) {
            const int height = GetItemHeight();
            // Two rows of context at most, fewer in a low window: 100 pixels at a row height of 20
            // give min(5, 2) = 2, and 30 pixels give 1. A row height of zero gives 0 and avoids
            // the division.
            const int rows = std::min(height > 0 ? ClientHeight() / height : 0, 2);
            TTreeNode* top = Node;
            for (int i = 0; i < rows && top->GetPrevVisible(); ++i)
                top = top->GetPrevVisible();
            SetTopItem(top);
        }
    }
    Items()->EndUpdate();
}

// ---- Node lifetime --------------------------------------------------------------------

TTreeNode* TOstCustomTreeItemView::CreateNode()
{
    // The rest of the view relies on nodes of this class; a plain node would have no item and
    // would be passed over.
    return new TOstTreeNode(Items());
}

// Clears each remembered pointer that names the dying node. A new member that holds a node between
// events belongs in this list too, or it would be left dangling.
void TOstCustomTreeItemView::NodeDestroying(TOstTreeNode* Node)
{
    for (TTreeNode** held : {&FArmedNode, &FChangedNode, &FPrevSelected, &FEditingNode, &FPopupNode, &FHintNode,
                             &FLastDownNode, &FPrevDownNode, &FLastEditNode, &FChangeFrom})
        if (*held == Node)
            *held = nullptr;
    // The timer has to be stopped as well, not just its node forgotten.
    if (FTimerNode == Node)
        CancelEditTimer();
}

// Binds an item again when the tree makes a new node carrying it, provided the item has no node
// now, has lost one before and still belongs to the model.
void TOstCustomTreeItemView::Added(TTreeNode* Node)
{
    if (TOstTreeNode* node = AsNode(Node)) {
        TOstTreeItem* item = node->GetNodeItem();
        // LostNode may name a node that is already freed; it serves as a mark here and must not be
        // followed.
        if (item && !item->Node && item->LostNode && (!FItems || FItems->Contains(item))) {
            item->LostNode = nullptr;
            item->BindNode(node);
        }
    }
    TCustomTreeView::Added(Node);
}

// ---- Selection, folders ---------------------------------------------------------------

bool TOstCustomTreeItemView::CanChange(TTreeNode* Node)
{
    // Taken before the selection moves; Change later reads it as the node being left.
    FPrevSelected = GetSelected();
    return TCustomTreeView::CanChange(Node);
}

// Takes one of three ways: a change to no node selects the previous one again, a set ChangeDelay
// postpones the notice, and otherwise the notice goes out and both items concerned read their
// selected state.
void TOstCustomTreeItemView::Change(TTreeNode* Node)
{
    if (!Node && Items()->Count() > 0 && FPrevSelected && !FReselecting) {
        // The tree never stays without a selected node.
        TTreeNode* previous = FPrevSelected;
        // Selecting runs CanChange, which may overwrite FPrevSelected, hence the local copy. The
        // flag stops a nested change to null from trying the same again.
        FReselecting = true;
        SetSelected(previous);
        FReselecting = false;
        Invalidate();
        return;
    }
    // FChangeDue marks the call from DeliverChange, which must pass here or it would start the
    // timer anew.
    if (ChangeDelay > 0 && !FChangeDue) {
        // The selection is drawn at once; the notice waits until it rests.
        if (!FChangeTimer) {
            FChangeTimer = new vcl::TTimer(this);
            FChangeTimer->SetEnabled(false);
            FChangeTimer->SetOnTimer([this](TObject*) { DeliverChange(); });
        }
        // A stopped timer means that a new run begins. With a delay of 200 ms, a move from A to B
        // at 0 and on to C at 100 keeps A here, and at 300 one change from A to C is delivered.
        if (!FChangeTimer->GetEnabled())
            FChangeFrom = FPrevSelected;
        // Switching off and on starts the full delay again.
        FChangeTimer->SetEnabled(false);
        FChangeTimer->SetInterval(unsigned(ChangeDelay));
        FChangeTimer->SetEnabled(true);
        Invalidate();
        return;
    }
    TCustomTreeView::Change(Node);
    // Names the node whose selection has been announced. Editing requires it to be the selected
    // one, so no edit starts by click while a notice is still waiting.
    FChangedNode = Node;
    if (TOstTreeItem* item = ItemOf(FPrevSelected))
        item->ReadSelected();
    if (TOstTreeItem* item = ItemOf(Node))
        item->ReadSelected();
    Invalidate();
}

void TOstCustomTreeItemView::DeliverChange()
{
    // The timer would otherwise fire again after each interval.
    FChangeTimer->SetEnabled(false);
    // The whole run counts as one change, from where it began.
    if (FChangeFrom && FChangeFrom != GetSelected())
        FPrevSelected = FChangeFrom;
    FChangeFrom = nullptr;
    // Raised just around the call, so that Change delivers now instead of waiting once more.
    FChangeDue = true;
    Change(GetSelected());
    FChangeDue = false;
}

bool TOstCustomTreeItemView::CanExpand(TTreeNode* Node)
{
    bool allow = TCustomTreeView::CanExpand(Node);
    // The item is asked after the tree and its handlers, and so has the last word.
    if (TOstTreeItem* item = ItemOf(Node))
        item->QueryCanExpand(allow);
    return allow;
}

bool TOstCustomTreeItemView::CanCollapse(TTreeNode* Node)
{
    bool allow = TCustomTreeView::CanCollapse(Node);
    if (TOstTreeItem* item = ItemOf(Node))
        item->QueryHasChildren(allow);
    return allow;
}

void TOstCustomTreeItemView::Expand(TTreeNode* Node)
{
    TCustomTreeView::Expand(Node);
    // The state is read back from the node, so the item records what the tree really did.
    if (TOstTreeItem* item = ItemOf(Node))
        item->SetExpanded(Node->GetExpanded());
    Invalidate();
}

void TOstCustomTreeItemView::Collapse(TTreeNode* Node)
{
    TCustomTreeView::Collapse(Node);
    if (TOstTreeItem* item = ItemOf(Node))
        item->SetExpanded(Node->GetExpanded());
    Invalidate();
}

void TOstCustomTreeItemView::GetImageIndex(TTreeNode* Node)
{
    // The item updates the node's images before the base class reports the index.
    if (TOstTreeItem* item = ItemOf(Node))
        item->UpdateNodeImages(true);
    TCustomTreeView::GetImageIndex(Node);
}

void TOstCustomTreeItemView::GetSelectedIndex(TTreeNode* Node)
{
    if (TOstTreeItem* item = ItemOf(Node))
        item->UpdateNodeImages(true);
    TCustomTreeView::GetSelectedIndex(Node);
}

// Tells whether X falls on the state image, counting leftwards from the text. With the text at 60
// and both image lists 16 wide, left becomes 60 - 16 - 3 = 41, and X from 24 to 40 is a hit.
bool TOstCustomTreeItemView::OnStateImage(TTreeNode* Node, int X) const
{
    if (!Node || !StateImages)
        return false;
    int left = Node->DisplayRect(true).Left;
    if (Images)
        left -= Images->GetWidth();
    // The text begins 2 pixels after the image and its one-pixel gap.
    left -= 3;
    return X >= left - StateImages->GetWidth() - 1 && X < left;
}

void TOstCustomTreeItemView::ToggleFolder(TTreeNode* Node)
{
    // A node marked as expanded but without children goes the other way and is expanded, which
    // gives an empty folder the chance to fill.
    if (Node->GetExpanded() && Node->GetHasChildren())
        Node->Collapse(false);
    else
        Node->Expand(false);
    Invalidate();
}

// ---- Mouse ----------------------------------------------------------------------------

void TOstCustomTreeItemView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // A press that belongs to a double click, or that comes with a modifier key or another button,
    // neither folds a node nor leads to an edit.
    const bool plainLeft = Button == mbLeft && !(Shift & ssDouble) && !(Shift & (ssShift | ssCtrl | ssAlt | ssRight | ssMiddle));
    TTreeNode* node = GetNodeAt(X, Y);
    if (plainLeft && node) {
        if (GetMultiSelect() && SelectionCount() > 1)
            ClearSelection();
        TOstTreeItem* item = ItemOf(node);
        // An item marked as a folder can be toggled even while its node has no children.
        if (node->GetHasChildren() || (item && item->Folder)) {
            // With NodeClickExpand a press anywhere on the node's row toggles it; otherwise the
            // state image takes the part of the missing expand buttons.
            if (NodeClickExpand)
                ToggleFolder(node);
            else if (StateClickExpand && !ShowButtons && StateImages && node->StateIndex >= 0 && OnStateImage(node, X))
                ToggleFolder(node);
        }
    }
    TCustomTreeView::MouseDown(Button, Shift, X, Y);
    if (!plainLeft) {
        FLastDownNode = nullptr;
        CancelEditTimer();
        return;
    }
    if (!CanEditing)
        return;
    // An edit needs two presses in a row on the same node. The first press on A finds another node
    // or none here and cancels; the second finds A and may start the timer.
    FPrevDownNode = FLastDownNode;
    // Looked up anew, because folding and the standard handling may have moved the rows under the
    // mouse.
    FLastDownNode = GetNodeAt(X, Y);
    TTreeNode* pressed = FLastDownNode;
    const TClock::time_point now = TClock::now();
    // A press on the state image of a node with children is meant for folding and must not lead to
    // an edit.
    const bool firstZone = pressed && StateClickExpand && pressed->GetHasChildren() && !ShowButtons && StateImages
                           && pressed->StateIndex >= 0 && OnStateImage(pressed, X);
    if (!pressed || pressed != FPrevDownNode || Dragging() || FEditingNode || now < FNextEditTime || firstZone) {
        CancelEditTimer();
        return;
    }
    // Holds off a further start for twice the double-click time, for instance 1000 ms at a setting
    // of 500.
    FNextEditTime = now + std::chrono::milliseconds(2 * GetDoubleClickTime());
    TTreeNode* selected = GetSelected();
    if (FChangedNode && FChangedNode == selected && pressed == selected && !OnStateImage(pressed, X))
        StartEditTimer();
    else
        CancelEditTimer();
}

void TOstCustomTreeItemView::DblClick()
{
    // The first press of the double click may have started the timer; without this the editor
    // would open after it.
    CancelEditTimer();
    // The next press counts as a first one again.
    FLastDownNode = nullptr;
    TCustomTreeView::DblClick();
}

void TOstCustomTreeItemView::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomTreeView::MouseUp(Button, Shift, X, Y);
    if (Button == mbRight && !(Shift & (ssShift | ssCtrl | ssAlt))) {
        // A right click during an edit, or the first one after a cancelled edit, opens no menu. It
        // copies FEditingNode into FLastEditNode, so once no edit runs, that becomes null and the
        // following click opens the menu.
        if (!FEditingNode && !FLastEditNode)
            PopupAt(X, Y);
        FLastEditNode = FEditingNode;
    }
}

void TOstCustomTreeItemView::MouseMove(TShiftState Shift, int X, int Y)
{
    TCustomTreeView::MouseMove(Shift, X, Y);
    // Beside the nodes GetNodeAt gives null, which takes a shown hint down.
    if (FItemShowHint != mishtNONE)
        ShowItemHint(GetNodeAt(X, Y));
}

void TOstCustomTreeItemView::CMExit(TMessage& Message)
{
    TCustomTreeView::CMExit(Message);
    HideItemHint();
    // Without this, coming back to the same node would show no hint, since ShowItemHint skips the
    // node it handled last.
    FHintNode = nullptr;
}

void TOstCustomTreeItemView::CMMouseLeave(TMessage& Message)
{
    TCustomTreeView::CMMouseLeave(Message);
    HideItemHint();
    FHintNode = nullptr;
}

void TOstCustomTreeItemView::Dispatch(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_TIMER:
        if (FTimer && Message.WParam == FTimer) {
            // Window timers repeat, so it is stopped before anything else. The returned node is
            // null if the selection, the focus or the visibility has changed since the press.
            TTreeNode* armed = CancelEditTimer();
            if (armed && armed == GetSelected())
                BeginEditSelected(true);
            Message.Result = 0;
            return;
        }
        break;
    case WM_VSCROLL:
    case WM_HSCROLL:
        TCustomTreeView::Dispatch(Message);
        // The node has moved away from under its hint.
        HideItemHint();
        // Using the scroll bar takes the focus, as a press on a node would.
        if (!Focused() && CanFocus() && Showing())
            SetFocus();
        return;
    default: break;
    }
    TCustomTreeView::Dispatch(Message);
}

// ---- Click-again editing --------------------------------------------------------------

void TOstCustomTreeItemView::StartEditTimer()
{
    const TClock::time_point now = TClock::now();
    // Within a second of its start a running timer is left alone, so that repeated calls do not
    // keep pushing the edit back.
    if (FTimer && now <= FTimerGuard)
        return;
    CancelEditTimer();
    TTreeNode* selected = GetSelected();
    // If StartEdit succeeds at once there is nothing to wait for.
    if (!selected || StartEdit(selected) || !HandleAllocated())
        return;
    FTimerNode = selected;
    FArmedNode = selected;
    // Waits slightly longer than the double-click time, 510 ms at a setting of 500, so that the
    // second press of a double click arrives first and cancels it.
    FTimer = win::SetTimer(WindowHandle(), reinterpret_cast<win::UINT_PTR>(selected), GetDoubleClickTime() + 10);
}

// Stops the timer and returns the armed node if it may still be edited: it must be the selected
// one and the one the timer was started for, and the view must be shown and focused. Callers that
// just want to stop ignore the result.
TTreeNode* TOstCustomTreeItemView::CancelEditTimer()
{
    FTimerGuard = TClock::now() + std::chrono::seconds(1);
    TTreeNode* armed = FArmedNode;
    FArmedNode = nullptr;
    if (FTimer) {
        // A window that is gone has taken its timers with it, so clearing the id is enough.
        if (HandleAllocated())
            win::KillTimer(WindowHandle(), FTimer);
        FTimer = 0;
    }
    TTreeNode* selected = GetSelected();
    TTreeNode* result =
        selected && selected == FTimerNode && Focused() && Showing() && armed == selected ? armed : nullptr;
    FTimerNode = nullptr;
    FTimerGuard = TClock::now() + std::chrono::seconds(1);
    return result;
}

// Opens the editor on the selected node and returns whether it is being edited, which is also true
// if the edit was already running.
bool TOstCustomTreeItemView::BeginEditSelected(bool OnlyArmedNode)
{
    TTreeNode* selected = GetSelected();
    if ((selected && FEditingNode == selected) || !CanEditing || !selected || Dragging() || !CanFocus() || !Showing())
        return selected && FEditingNode == selected;
    // The timer's way in asks in addition that the selection has been announced; a direct call
    // does not.
    if (OnlyArmedNode && FChangedNode != selected)
        return FEditingNode == selected;
    SetFocus();
    HideItemHint();
    ShowNode(selected);
    ReadOnly = false;
    // CanEdit demands two presses on the same node; setting both members lets an edit begun from
    // code pass that test.
    FLastDownNode = selected;
    FPrevDownNode = selected;
    EditLimit = EditMaxLength;
    return StartEdit(selected);
}

bool TOstCustomTreeItemView::CanEdit(TTreeNode* Node)
{
    // Refuses unless the last two presses, or BeginEditSelected in their place, named this very
    // node.
    if (!FLastDownNode || FLastDownNode != FPrevDownNode || FLastDownNode != Node)
        return false;
    // A repeated question about the running edit is answered without asking the item and the
    // handlers again.
    if (Node == FEditingNode)
        return true;
    FEditingNode = nullptr;
    FLastEditNode = nullptr;
    // False until the item agrees, so a node without an item cannot be edited.
    bool editable = false;
    if (TOstTreeItem* item = ItemOf(Node))
        item->QueryCanEdit(editable);
    if (Node != FChangedNode || !editable || !TCustomTreeView::CanEdit(Node))
        return false;
    FEditingNode = Node;
    FLastEditNode = Node;
    Invalidate();
    return true;
}

bool TOstCustomTreeItemView::EndLabelEdit(TTreeNode* Node, bool Cancel, QString& Text)
{
    FEditingNode = nullptr;
    const bool accepted = EndEditNode(Node, Cancel, Text);
    if (accepted) {
        // Closes label editing again, so the next edit has to go through BeginEditSelected.
        ReadOnly = true;
        // The control shows what the node now holds.
        Text = Node->GetText();
    }
    return accepted;
}

// Stores the typed text in the node and then in the item, and returns whether it was taken.
// Without a node nothing is stored.
bool TOstCustomTreeItemView::EndEditNode(TTreeNode* Node, bool Cancel, QString& Text)
{
    CancelEditTimer();
    bool accept = !Cancel;
    if (!Node)
        return false;
    // Zero means no limit. With a limit of 5, "abcdefg" is cut to "abcde" before the handler sees
    // it.
    QString newText = EditMaxLength > 0 ? Text.left(EditMaxLength) : Text;
    if (OnQueryEndEdit)
        OnQueryEndEdit(this, Node, Cancel, newText, accept);
    // Both are tested, so an accept set by the handler does not by itself revive a cancelled edit.
    if (accept && !Cancel) {
        if (OnEdited)
            OnEdited(this, Node, newText);
        if (TOstTreeNode* node = AsNode(Node)) {
            // The old text is saved before it is overwritten. FullText keeps the whole new text,
            // while the node displays a shortened form.
            node->OldText = node->FullText;
            node->FullText = newText;
            node->SetText(OstShortenText(newText, Ellipsis, MaxTextLength));
        } else {
            Node->SetText(newText);
        }
        // The item reads from the node, so this has to follow the lines that store the text;
        // OnEndedEdit comes later and finds both up to date.
        if (TOstTreeItem* item = ItemOf(Node))
            item->ReadTextFromNode();
        DoEndedEdit(Node);
    } else if (OnCancelEdit) {
        OnCancelEdit(this, Node);
    }
    return accept && !Cancel;
}

void TOstCustomTreeItemView::DoEndedEdit(TTreeNode* Node)
{
    if (OnEndedEdit)
        OnEndedEdit(this, Node);
    FEditingNode = nullptr;
    // Lets the next right click open the popup menu at once; after a cancelled edit the member
    // stays set and uses up one click.
    FLastEditNode = nullptr;
}

// ---- Popup ----------------------------------------------------------------------------

void TOstCustomTreeItemView::PopupAt(int X, int Y)
{
    TTreeNode* node = GetNodeAt(X, Y);
    // A click beside the text counts as a click on no node, unless RowSelect makes the whole row
    // count.
    if (node && !node->DisplayRect(!RowSelect).Contains(Point(X, Y)))
        node = nullptr;
    FPopupNode = node;
    DoPopupMenu(FPopupNode, X, Y);
}

void TOstCustomTreeItemView::DoPopupMenu(TTreeNode* Node, int X, int Y)
{
    CancelEditTimer();
    // A running edit is ended before the handler gets the node, which it may well change or
    // delete.
    if (IsEditing())
        EndEditing(true);
    FEditingNode = nullptr;
    FLastEditNode = nullptr;
    if (OnPopupMenu)
        OnPopupMenu(this, Node, X, Y);
}

// ---- Item hints -----------------------------------------------------------------------

void TOstCustomTreeItemView::ShowItemHint(TTreeNode* Node)
{
    // The same node is judged once, not at each mouse move; no hint appears during a drag or an
    // edit.
    if (!FHintWindow || Node == FHintNode || FDragStarted || FEditingNode)
        return;
    HideItemHint();
    // Remembered before the tests below, so a node that needs no hint is not measured again while
    // the mouse stays on it.
    FHintNode = Node;
    if (!Node || (Node != GetSelected() && FItemShowHint != mishtALLITEMS))
        return;
    TFont* font = ItemFont(Node);
    FHintWindow->Font()->Assign(font ? font : Font());
    QString text = Node->GetText();
    TRect nodeRect = Node->DisplayRect(true);
    TRect hintRect = FHintWindow->CalcHintRect(Screen->Width(), text);
    Canvas()->SetFont(Font());
    // The text is measured with both the hint's and the view's font, and the wider result counts.
    const int width = std::max(hintRect.Width(), Canvas()->TextWidth(text));
    // Text that fits needs no hint. With a client width of 200, a scroll bar of 17 and the text at
    // 40, there is room for 200 - 17 - 40 - 4 = 139 pixels: 120 gets no hint, 150 does.
    if (nodeRect.Left >= 0 && width <= ClientWidth() - GetSystemMetrics(SM_CXVSCROLL) - nodeRect.Left - 4)
        return;
    nodeRect.Left = std::max(nodeRect.Left, 0);
    const TPoint topLeft = ClientToScreen(Point(nodeRect.Left, nodeRect.Top));
    const TPoint bottomRight = ClientToScreen(Point(nodeRect.Right, nodeRect.Bottom));
    const TRect screenRect = Rect(topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y);
    TPoint mouse;
    // GetNodeAt accepts the whole row, while the hint asks for the mouse to be within the text
    // rectangle.
    if (!GetCursorPos(&mouse) || mouse.X < screenRect.Left || mouse.X > screenRect.Right || mouse.Y < screenRect.Top
        || mouse.Y > screenRect.Bottom)
        return;
    const int hintWidth = hintRect.Width();
    const int hintHeight = hintRect.Height();
    hintRect.Left = screenRect.Left - 2;
    // Centres the hint on the row. For a row from 100 to 120 and a hint 16 high, the top is 100 +
    // (20 - 18) / 2 - 1 = 100 and the bottom 115.
    hintRect.Top = screenRect.Top + ((screenRect.Height() - (hintHeight + 2)) / 2) - 1;
    hintRect.Right = hintRect.Left + hintWidth + 2;
    hintRect.Bottom = hintRect.Top + hintHeight - 1;
    if (ClassicLook)
        FHintWindow->SetColor(clCream);
    // The handler may refuse or change text and rectangle, so the text is tested afterwards; an
    // empty one shows nothing.
    if (DoShowItemHint(Node, FHintWindow, screenRect, mouse, text, hintRect) && !text.isEmpty()) {
        FHintWindow->ActivateHint(hintRect, text);
        FHintShowing = true;
    }
}

bool TOstCustomTreeItemView::DoShowItemHint(TTreeNode* Node, THintWindow* Hint, const TRect& NodeRect,
                                            const TPoint& MousePos, QString& Text, TRect& HintRect)
{
    bool accept = true;
    if (OnShowItemHint)
        OnShowItemHint(this, Node, Hint, NodeRect, MousePos, Text, HintRect, accept);
    return accept;
}

void TOstCustomTreeItemView::HideItemHint()
{
    if (!FHintShowing)
        return;
    // Cleared first, so that a call coming back from the handler below returns at once.
    FHintShowing = false;
    if (FHintWindow) {
        FHintWindow->ReleaseHandle();
        FHintWindow->SetText(QString());
    }
    // The hint can reach beyond the tree, so the form is asked to repaint as well.
    Invalidate();
    DoHideItemHint();
    if (TCustomForm* form = GetParentForm())
        form->Invalidate();
}

void TOstCustomTreeItemView::DoHideItemHint()
{
    if (OnHideItemHint)
        OnHideItemHint(this);
}

// ---- Painting -------------------------------------------------------------------------

void TOstCustomTreeItemView::DoItemTextColor(TTreeNode*, TCustomDrawState, TCustomDrawStage, QString&, TColor&) {}

bool TOstCustomTreeItemView::IsCustomDrawn(TCustomDrawStage Stage) const
{
    // Claims the two stages that CustomDrawItem takes over, whether or not a drawing handler is
    // set.
    return Stage == cdPrePaint || Stage == cdPostPaint || TCustomTreeView::IsCustomDrawn(Stage);
}

bool TOstCustomTreeItemView::CustomDrawItem(TTreeNode* Node, TCustomDrawState State, TCustomDrawStage Stage,
                                            bool& PaintImages)
{
    bool result = true;
    // A handler that answers false has drawn the item itself; neither the base class nor DrawItem
    // follows.
    if (Stage == cdPrePaint && OnCustomDrawItem2)
        OnCustomDrawItem2(this, Node, State, result);
    if (result)
        result = TCustomTreeView::CustomDrawItem(Node, State, Stage, PaintImages);
    // The tree's own drawing stays in force for the default colours and for the dragged node.
    if (!result || FSelectDefaultColor || !Node || (FDragStarted && Node == GetSelected()))
        return result;
    if (Stage == cdPrePaint) {
        DrawItem(Node, State, Stage);
        // False keeps the tree from drawing its own version over the item.
        return false;
    }
    if (Stage == cdPostPaint)
        return false;
    return result;
}

// Draws the lines, then the text with its background, then the images from the text leftwards, and
// the focus outline last so that nothing covers it.
void TOstCustomTreeItemView::DrawItem(TTreeNode* Node, TCustomDrawState State, TCustomDrawStage Stage)
{
    TCanvas* c = Canvas();
    DrawNodeTree(Node, Node->DisplayRect(false));
    TFont* font = ItemFont(Node);
    c->SetFont(font ? font : Font());
    QString text = Node->GetText();
    TColor color = Font()->GetColor();
    DoItemTextColor(Node, State, Stage, text, color);
    TRect r = Node->DisplayRect(true);
    // Without RowSelect the background ends just after the text: at 40 with a text 50 wide it runs
    // to 96, and the text begins at 42.
    if (!RowSelect)
        r.Right = r.Left + c->TextWidth(text) + 6;
    const bool editing = Node == FEditingNode;
    if (editing) {
        c->GetBrush()->SetStyle(bsSolid);
        c->GetBrush()->SetColor(GetColor());
        // The editor shows the text, so the place is just cleared, one pixel further on each side.
        c->FillRect(Rect(r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1));
    } else {
        const bool focused = Focused();
        if (State & (cdsSelected | cdsFocused)) {
            const TColor back = focused ? FSelectEnterBackColor : FSelectLeaveBackColor;
            OstGradientFillRect(c, r, 1, OstShiftColor(back, -8, -8, -8), OstShiftColor(back, 16, 16, 16));
        }
        c->GetBrush()->SetStyle(bsClear);
        const bool marked = (State & (cdsSelected | cdsFocused)) || Node == GetSelected();
        // The colour from DoItemTextColor applies to unmarked items; the selection colours
        // override it.
        c->GetFont()->SetColor(!marked ? color : focused ? FSelectEnterTextColor : FSelectLeaveTextColor);
        // The height comes from a fixed sample with a tall and a hanging letter, so the text sits
        // equally high in each row whatever its letters.
        c->TextRect(r, r.Left + 2, r.Top + (r.Height() - c->TextHeight(QStringLiteral("Hj"))) / 2, text);
    }
    // With the text at 60 and images 16 wide, the image is drawn at 41 and the state image at 25,
    // matching the zone in OnStateImage. An index of 0 or less draws nothing and takes no room.
    int x = r.Left - 3;
    if (Images && Node->ImageIndex > 0) {
        x -= Images->GetWidth();
        Images->Draw(c, x, r.Top + (r.Height() - Images->GetHeight()) / 2, Node->ImageIndex);
    }
    if (StateImages && Node->StateIndex > 0) {
        x -= StateImages->GetWidth();
        StateImages->Draw(c, x, r.Top + (r.Height() - StateImages->GetHeight()) / 2, Node->StateIndex);
    }
    if ((State & cdsFocused) && !editing) {
        c->GetBrush()->SetStyle(bsClear);
        c->GetPen()->SetStyle(psSolid);
        c->GetPen()->SetColor(OstShiftColor(FSelectEnterBackColor, 40, 40, 40));
        OstDrawRectOutline(c, r);
    }
}

// ---- Drag and drop --------------------------------------------------------------------

bool TOstCustomTreeItemView::InTreeDrag(TObject* Source) const
{
    // Moving items within the tree works while neither drag handler is assigned; with one of them
    // the program handles the drag itself.
    return !OnDragOver && !OnDragDrop && DragMode == dmAutomatic && FItems && Source == this;
}

TOstTreeViewDragDropPosition TOstCustomTreeItemView::GetDropPosition(int X, int Y, TTreeNode*& DragNode,
                                                                     TTreeNode*& DropNode,
                                                                     TTreeNode*& DropParent) const
{
    // The dragged node is taken to be the selected one. Nodes without an item count as no node,
    // for dragging and dropping alike.
    DragNode = ItemOf(GetSelected()) ? GetSelected() : nullptr;
    TTreeNode* at = GetNodeAt(X, Y);
    DropNode = ItemOf(at) ? at : nullptr;
    DropParent = DropNode && ItemOf(DropNode->GetParent()) ? DropNode->GetParent() : nullptr;
    // Empty space below the nodes means the bottom; a point below the client area means nowhere.
    if (!DropNode)
        return Y < ClientHeight() ? mtddpBOTTOM : mtddpNONE;
    // The border between left and right is where the image begins: with the text at 60 and an
    // image 16 wide it is 42, so 41 is left and 42 is right.
    int left = DropNode->DisplayRect(true).Left;
    if (Images && DropNode->ImageIndex > 0)
        left -= Images->GetWidth() + 2;
    return X < left ? mtddpLEFT : mtddpRIGHT;
}

void TOstCustomTreeItemView::DoQueryDragOver(TTreeNode* DragNode, TTreeNode* DropNode, TTreeNode* DropParent,
                                             TOstTreeViewDragDropPosition Position, int X, int Y, TDragState State,
                                             bool& Accept)
{
    if (!DragNode || X < 0 || X > ClientWidth() || Y < 0 || Y > ClientHeight()) {
        Accept = false;
        return;
    }
    // A node must not land in itself or in its own descendants, which would cut the branch off
    // from the tree.
    Accept = Position != mtddpNONE && DragNode != DropParent && !(DropParent && DropParent->HasAsParent(DragNode));
    // The handler is asked just about drops that passed the rules above, so it cannot permit a
    // refused one.
    if (Accept && OnQueryDragOver)
        OnQueryDragOver(this, DragNode, DropNode, DropParent, Position, X, Y, State, Accept);
}

void TOstCustomTreeItemView::DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept)
{
    // Dragging rules out the edit: a timer still running will find no armed node and open no
    // editor.
    FArmedNode = nullptr;
    if (IsEditing())
        EndEditing(true);
    if (!InTreeDrag(Source)) {
        TCustomTreeView::DragOver(Source, X, Y, State, Accept);
        return;
    }
    TTreeNode* dragNode = nullptr;
    TTreeNode* dropNode = nullptr;
    TTreeNode* dropParent = nullptr;
    const TOstTreeViewDragDropPosition position = GetDropPosition(X, Y, dragNode, dropNode, dropParent);
    Accept = dragNode != nullptr;
    if (Accept)
        DoQueryDragOver(dragNode, dropNode, dropParent, position, X, Y, State, Accept);
}

TOstTreeViewDragDropAction TOstCustomTreeItemView::GetDropAction(TTreeNode* DragNode, TTreeNode* DropNode,
                                                                 TTreeNode* DropParent,
                                                                 TOstTreeViewDragDropPosition Position, int X, int Y)
{
    if (!DragNode || !ItemOf(DragNode) || DropNode == DragNode)
        return mtddaNONE;
    bool accept = true;
    // The rules are checked again at the drop, not taken over from the last DragOver.
    DoQueryDragOver(DragNode, DropNode, DropParent, Position, X, Y, DropNode ? dsDragEnter : dsDragLeave, accept);
    if (!accept)
        return mtddaNONE;
    TOstTreeViewDragDropAction action = mtddaNONE;
    switch (Position) {
    case mtddpLEFT: action = mtddaINSERTDROP; break;
    case mtddpRIGHT: {
        TOstTreeItem* drop = ItemOf(DropNode);
        // Dropping on a folder appends to it, except when it already is the parent of the dragged
        // node. Elsewhere the order decides: dragging the node at 5 onto the one at 2 gives
        // mtddaINSERTDROP, the reverse mtddaADDDROP.
        if (drop && (drop->Folder || drop->GetCount() > 0))
            action = DropNode == DragNode->GetParent() ? mtddaINSERTDROP : mtddaADDLASTDROP;
        else
            action = DragNode->AbsoluteIndex() > DropNode->AbsoluteIndex() ? mtddaINSERTDROP : mtddaADDDROP;
        break;
    }
    case mtddpBOTTOM: action = mtddaADDLASTPARENT; break;
    default: action = mtddaNONE; break;
    }
    // The handler comes last and gets the chosen action; DragDrop gives up the move if the outcome
    // is mtddaNONE.
    if (OnQueryDragDrop)
        OnQueryDragDrop(this, DragNode, DropNode, DropParent, Position, X, Y, action);
    return action;
}

void TOstCustomTreeItemView::DragDrop(TObject* Source, int X, int Y)
{
    if (!InTreeDrag(Source)) {
        if (OnDragDrop) {
            TCustomTreeView::DragDrop(Source, X, Y);
            Invalidate();
        }
        return;
    }
    TTreeNode* dragNode = nullptr;
    TTreeNode* dropNode = nullptr;
    TTreeNode* dropParent = nullptr;
    const TOstTreeViewDragDropPosition position = GetDropPosition(X, Y, dragNode, dropNode, dropParent);
    TOstTreeItem* item = ItemOf(dragNode);
    if (!item)
        return;
    const TOstTreeViewDragDropAction action = GetDropAction(dragNode, dropNode, dropParent, position, X, Y);
    if (action == mtddaNONE) {
        Invalidate();
        return;
    }
    // The item is moved in the model first and the nodes follow through UpdateView. That may
    // replace the dragged node, so the handler gets the item's current one.
    item->MoveByDragDrop(AsNode(dropNode), AsNode(dropParent), action);
    FItems->UpdateView();
    DoEndedDragDrop(AsNode(item->Node));
    // The handler may have taken the model away or changed it, hence the test and the second
    // update.
    if (FItems)
        FItems->UpdateView();
    Invalidate();
}

void TOstCustomTreeItemView::DoEndedDragDrop(TTreeNode* Node)
{
    if (OnEndedDragDrop)
        OnEndedDragDrop(this, Node);
}

void TOstCustomTreeItemView::DoStartDrag(TDragObject*& DragObject)
{
    HideItemHint();
    // Until DoEndDrag this holds back the item hints and leaves the dragged node to the tree's own
    // drawing.
    FDragStarted = true;
    TCustomTreeView::DoStartDrag(DragObject);
}

void TOstCustomTreeItemView::DoEndDrag(TObject* Target, int X, int Y)
{
    // Cleared before the base class runs, so that its end-of-drag handler finds the view back in
    // its normal state.
    FDragStarted = false;
    Invalidate();
    TCustomTreeView::DoEndDrag(Target, X, Y);
}
