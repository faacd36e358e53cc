/*
 * Keeps the current topic of the contents tree in step with its selection, and runs four keyword
 * index trees as one unit. A keyword with a single target hands it straight back to the caller;
 * one with several goes through a popup menu, and the choice arrives later as an event. The array
 * passes its views' events on to handlers of its own. During a reload the folders survive as
 * clones, taken before the trees are cleared and merged back once they are filled.
 */
#include "LxTopicsTreeView.h"

#include "VclComCtrls.h"
#include "VclControls.h"
#include "VclGraphics.h"
#include "VclMenus.h"

using namespace vcl;

namespace {

// Null for a null node, a node of another class or an item that is no topic, since each
// dynamic_cast passes null on.
TLxTopicsTreeItem* TopicOf(TTreeNode* Node)
{
    auto* node = dynamic_cast<TOstTreeNode*>(Node);
    return node ? dynamic_cast<TLxTopicsTreeItem*>(node->GetNodeItem()) : nullptr;
}

// The main trees' look, as every index view shows it.
void IndexLook(TLxIndicesTreeView* View)
{
    View->SetVisible(false);
    View->SetItemShowHint(mishtALLITEMS);
    View->SetShowHint(true);
    View->ChangeDelay = 50;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Contents

TLxTopicsTreeView::TLxTopicsTreeView(TComponent* AOwner) : TLxCustomImageTreeView(AOwner)
{
    TypeKind = mttkTOPICS;
    DragMode = dmManual;
    SetMultiSelect(false);
    FCollection = new TLxTopicsTreeCollection(this);
    FCollection->KeepImageKinds = false;
    SetItems(FCollection);
}

TLxTopicsTreeItem* TLxTopicsTreeView::FindTopic(std::int32_t TocId, const QString& NaviId, TTreeNode* Node) const
{
    TLxTopicsTreeItem* current = Node && Node->TreeView() == this ? TopicOf(Node) : nullptr;
    return FCollection->FindTopic(TocId, NaviId, current);
}

TLxTopicsTreeItem* TLxTopicsTreeView::GetCurrentItem()
{
    TLxTopicsTreeItem* selected = TopicOf(GetSelected());
    if (!selected) {
        FCollection->CurrentItem = nullptr;
        return nullptr;
    }
    TLxTopicsTreeItem* current = FCollection->CurrentItem;
    // A repeated topic stands for the item it links to. If B repeats A and A's node is selected, a
    // current B stays; with C selected, C replaces it.
    if (!current || (current->LinkedItem ? current->LinkedItem : current) != selected)
        FCollection->CurrentItem = selected;
    return FCollection->CurrentItem;
}

void TLxTopicsTreeView::SetCurrentItem(TLxTopicsTreeItem* Item)
{
    if (Item == FCollection->CurrentItem)
        return;
    // The repeat itself is stored, though the node selected below is that of its topic;
    // GetCurrentItem accepts the pair and goes on returning the repeat.
    FCollection->CurrentItem = Item;
    if (!Item) {
        SetSelected(nullptr);
        return;
    }
    TLxTopicsTreeItem* shown = Item->LinkedItem ? Item->LinkedItem : Item;
    auto* node = dynamic_cast<TOstTreeNode*>(shown->Node);
    if (node && !node->GetSelected())
        SetSelected(node);
}

// ---------------------------------------------------------------------------------------
// Keyword indexes

TLxIndicesTreeView::TLxIndicesTreeView(TComponent* AOwner) : TLxCustomMainTreeView(AOwner)
{
    TypeKind = mttkINDICES;
    DragMode = dmManual;
    SetMultiSelect(false);
    FCollection = new TLxIndicesTreeCollection(this);
    SetItems(FCollection);
    FPopupMenu = new TOstSimplePopupMenu(this);
    FPopupMenu->SetPlusHeight(8);
    FPopupMenu->AutoPopup = false;
    FPopupList = std::make_unique<TStringList>();
}

TLxIndicesTreeView::~TLxIndicesTreeView()
{
    FRetiredItems.clear();
}

void TLxIndicesTreeView::ClosePopup()
{
    FPopupNewTab = false;
    FPopupList->Clear();
    TMenuItem* items = FPopupMenu->Items();
    while (items->Count() > 0) {
        TMenuItem* item = items->Items(items->Count() - 1);
        items->Remove(item);
        // A menu item whose click is running is freed once that has returned.
        FRetiredItems.emplace_back(item);
    }
    // Zero means no click handler is on the stack, so no retired item is still running its
    // OnClick.
    if (FClicking == 0)
        FRetiredItems.clear();
}

TLxIndicesNaviItem* TLxIndicesTreeView::ShowNaviLinks(TLxIndicesTreeItem* Item, bool NewTab)
{
    ClosePopup();
    if (!Item || !Item->HasNaviLinks() || Item->GetNaviLinks()->GetCount() == 0)
        return nullptr;
    TLxIndicesNaviCollection* links = Item->GetNaviLinks();
    if (links->GetCount() == 1)
        return links->GetItem(0);
    FPopupList->Clear();
    if (OnPopupNaviLinks)
        OnPopupNaviLinks(this, links, FPopupList.get());
    for (int i = 0; i < FPopupList->Count(); ++i) {
        auto* menuItem = new TMenuItem(nullptr);
        menuItem->Caption = FPopupList->Strings(i);
        // MenuItemClick finds the entry again by this index, so the list must stay unchanged while
        // the menu is open.
        menuItem->Tag = i;
        menuItem->OnClick = [this](TObject* Sender) { MenuItemClick(Sender); };
        FPopupMenu->Items()->Add(menuItem);
    }
    TPoint at;
    // A caption with left 40 and bottom 60 puts the menu at client (38, 61), just under the text.
    // An item without a node uses the mouse position, or the screen origin if that can't be read.
    if (auto* node = dynamic_cast<TOstTreeNode*>(Item->Node)) {
        const TRect text = node->DisplayRect(true);
        at = ClientToScreen(Point(text.Left - 2, text.Bottom + 1));
    } else if (!GetCursorPos(&at)) {
        at = Point(0, 0);
    }
    FPopupMenu->SetFont(Font());
    // Has to follow the ClosePopup above, which resets it, and precede Popup, which may handle the
    // click before it returns.
    FPopupNewTab = NewTab;
    FPopupMenu->Popup(at.X, at.Y);
    if (FClicking == 0)
        FRetiredItems.clear();
    return nullptr;
}

// The choice is copied out first because ClosePopup empties the list and resets FPopupNewTab. The
// raised FClicking keeps the clicked item, and the lambda running in it, alive through that call
// and through a ShowNaviLinks made by the handler; a later ClosePopup outside a click frees it.
void TLxIndicesTreeView::MenuItemClick(TObject* MenuItem)
{
    ++FClicking;
    const bool newTab = FPopupNewTab;
    TLxIndicesNaviItem* entry = nullptr;
    if (auto* menuItem = dynamic_cast<TMenuItem*>(MenuItem))
        if (menuItem->Tag >= 0 && menuItem->Tag < FPopupList->Count())
            entry = static_cast<TLxIndicesNaviItem*>(FPopupList->Objects(int(menuItem->Tag)));
    ClosePopup();
    if (entry && OnPopupClick)
        OnPopupClick(this, entry->Title, entry->Text, entry->NaviId, entry->Words, newTab);
    --FClicking;
}

TLxIndicesTreeViewArray::TLxIndicesTreeViewArray(TComponent* AFrame) : FFrame(AFrame)
{
    for (int i = 0; i < 4; ++i) {
        FViews[i] = new TLxIndicesTreeView(AFrame);
        IndexLook(FViews[i]);
        // These lambdas read the array's handler when the event fires, so the host may assign it
        // after construction. Sender stays the view, which FindView can turn back into a typed
        // pointer.
        FViews[i]->OnItemClick = [this](TObject* Sender, TLxTreeViewTypeKind Kind, TLxCustomTreeItem* Item,
                                        TObject* Frame, TLxTreeItemSourceAction Source, bool NewTab) {
            if (OnItemClick)
                OnItemClick(Sender, Kind, Item, Frame, Source, NewTab);
        };
        FViews[i]->OnPopupMenu = [this](TObject* Sender, TTreeNode* Node, int X, int Y) {
            if (OnPopupMenu)
                OnPopupMenu(Sender, Node, X, Y);
        };
        FViews[i]->OnPopupClick = [this](TObject* Sender, const QString& Title, const QString& Text,
                                         const QString& NaviId, const QString& Finds, bool NewTab) {
            if (OnPopupClick)
                OnPopupClick(Sender, Title, Text, NaviId, Finds, NewTab);
        };
        FViews[i]->OnPopupNaviLinks = [this](TObject* Sender, TLxIndicesNaviCollection* Links, TStringList* List) {
            if (OnPopupNaviLinks)
                OnPopupNaviLinks(Sender, Links, List);
        };
    }
}

// The views are deleted here although they were created with the frame as owner, so the array must
// be destroyed while they still exist.
TLxIndicesTreeViewArray::~TLxIndicesTreeViewArray()
{
    FreeFolderStates();
    for (TLxIndicesTreeView*& view : FViews) {
        delete view;
        view = nullptr;
    }
}

TLxIndicesTreeView* TLxIndicesTreeViewArray::GetView(int Index) const
{
    // 0x82 gives view 2; 0x85 gives 5, which is out of range and so null. A negative index is
    // masked too: -1 becomes 127.
    const int i = Index & 0x7F;
    return i >= 0 && i < 4 ? FViews[i] : nullptr;
}

TLxIndicesTreeView* TLxIndicesTreeViewArray::FindView(TObject* Obj) const
{
    for (TLxIndicesTreeView* view : FViews)
        if (view && static_cast<TObject*>(view) == Obj)
            return view;
    return nullptr;
}

// Answers from the flags RestoreFolderStates last stored; clearing or filling a tree doesn't
// change them until it runs again.
bool TLxIndicesTreeViewArray::HasItems(int Index) const
{
    const int i = Index & 0x7F;
    return i >= 0 && i < 4 && FHasItems[i];
}

void TLxIndicesTreeViewArray::SetParentPanel(TWinControl* Panel, int TabOrderBase)
{
    for (int i = 0; i < 4; ++i) {
        FViews[i]->SetParent(Panel);
        FViews[i]->SetTabOrder(TabOrderBase + i);
        // All four fill the same panel, one over another, so only one should be visible at a time;
        // they start hidden.
        FViews[i]->SetAlign(alClient);
        FViews[i]->DoubleBuffered = false;
        FViews[i]->Indent = 19;
        FViews[i]->SetItemHeight(KesTreeViewItemHeight());
    }
}

void TLxIndicesTreeViewArray::SetFont(TFont* Font)
{
    if (!Font)
        return;
    for (TLxIndicesTreeView* view : FViews) {
        const bool bracket = view->GetParent() != nullptr;
        if (bracket)
            view->Items()->BeginUpdate();
        view->SetFont(Font);
        if (bracket)
            view->Items()->EndUpdate();
    }
}

void TLxIndicesTreeViewArray::UpdateDoubleBuffered()
{
    for (TLxIndicesTreeView* view : FViews)
        view->DoubleBuffered = view->Items()->Count() > 0;
}

void TLxIndicesTreeViewArray::LockAll()
{
    for (TLxIndicesTreeView* view : FViews) {
        view->Lock();
        view->GetCollection()->BeginUpdate(true);
    }
}

// Undoes LockAll in reverse, so each collection finishes its update while its view is still
// locked.
void TLxIndicesTreeViewArray::UnlockAll()
{
    for (TLxIndicesTreeView* view : FViews) {
        view->GetCollection()->EndUpdate();
        view->Unlock();
    }
}

// Replaces clones left from an earlier save. After ClearAll there would be no folders left to
// copy.
void TLxIndicesTreeViewArray::SaveFolderStates()
{
    for (int i = 0; i < 4; ++i)
        FClones[i].reset(FViews[i]->GetCollection()->CloneFolders());
}

void TLxIndicesTreeViewArray::FreeFolderStates()
{
    for (auto& clone : FClones)
        clone.reset();
}

void TLxIndicesTreeViewArray::ClearAll()
{
    for (TLxIndicesTreeView* view : FViews)
        view->GetCollection()->Clear();
}

bool TLxIndicesTreeViewArray::RestoreFolderStates()
{
    for (int i = 0; i < 4; ++i) {
        TLxIndicesTreeCollection* tree = FViews[i]->GetCollection();
        tree->MergeFolders(FClones[i].get(), false);
        // Counted after the merge, so folders brought back from the clone are included.
        FHasItems[i] = tree->GetCount() > 0;
    }
    return FHasItems[3];
}

void TLxIndicesTreeViewArray::InvalidateAll()
{
    for (TLxIndicesTreeView* view : FViews)
        view->Invalidate();
}
