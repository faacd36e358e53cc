/*
 * Keeps a tree of items in memory, reads and writes it as a tagged text file, and mirrors it into
 * the nodes of a tree view. An item knows its parent and the tree object that creates its
 * children; while it is shown, item and view node point at each other. Changes made between
 * BeginUpdate and EndUpdate reach the view together at the outermost end: node state is read back
 * into the items, the nodes are rebuilt, and a restore step works from the view state saved at the
 * beginning. Loading runs inside such a block and checks the file before it touches the existing
 * tree.
 */
#include "OstTreeItems.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "OstStrUtl.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"

#include "WinLocale.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

bool SameTextIgnoreCase(const QString& A, const QString& B)
{
    return win::EqualIgnoreCase(A, B);
}

// The first item element from Node on among its siblings; null when none follows.
TOstMLNode* NextItemElement(TOstMLNode* Node)
{
    while (Node && Node->GetNodeType() != mlntStartTag && Node->GetNodeType() != mlntEmptyTag)
        Node = Node->GetNextSibling();
    return Node;
}

// Whether the item elements below Element nest deeper than Levels.
bool NestsDeeperThan(TOstMLNode* Element, int Levels)
{
    // Direct children of Element count as level 1. With Levels at 2, a grandchild still passes,
    // while an item below that grandchild makes level 3 and returns true.
    int level = 1;
    TOstMLNode* node = NextItemElement(Element->GetFirstChild());
    while (node) {
        if (level > Levels)
            return true;
        if (TOstMLNode* below = NextItemElement(node->GetFirstChild())) {
            node = below;
            ++level;
            continue;
        }
        TOstMLNode* next = NextItemElement(node->GetNextSibling());
        // Climbs until some ancestor has a further item beside it. Each step up lowers level by
        // one, and arriving back at Element ends the walk with nothing found too deep. Using
        // parent links instead of recursion keeps stack use constant for any nesting in the file.
        while (!next) {
            node = node->GetParent();
            if (--level < 1 || !node || node == Element)
                return false;
            next = NextItemElement(node->GetNextSibling());
        }
        node = next;
    }
    return false;
}

// Forgets the node without asking the item anything; errors while doing so do not
// keep the item from going.
void ClearNodeData(IOstTreeNode* Node)
{
    try {
        if (Node)
            Node->SetNodeItem(nullptr);
    } catch (...) {
    }
}

} // namespace

// A limit of zero or less means no limit. The ellipsis is added on top of the limit, so
// "Documents" with MaxLength 5 becomes "Docum" plus the ellipsis and is longer than five
// characters.
QString OstShortenText(const QString& Text, const QString& Ellipsis, int MaxLength)
{
    if (MaxLength <= 0 || MaxLength >= Text.size())
        return Text;
    return Text.left(MaxLength) + Ellipsis;
}

// Two consecutive dots are refused anywhere in the name, so "a..b" fails as well as "..". What
// only labels the log line written for a refusal.
bool OstIsPlainTreeName(const QString& Value, const QString& What)
{
    if (KesIsSafeFileName(Value) && !Value.contains(QLatin1String("..")))
        return true;
    KesWriteLog(What + QStringLiteral(": refused name \"") + Value + u'"');
    return false;
}

// ---------------------------------------------------------------------------------------
// TOstCustomTreeItem

TOstCustomTreeItem::TOstCustomTreeItem(TOstTreeItems* AItems) : FItems_(AItems) {}

// Unlinks itself from the parent first, so the parent's list never keeps a pointer to a deleted
// item. When FreeItem does the deleting, FParent is already null and this step is skipped.
TOstCustomTreeItem::~TOstCustomTreeItem()
{
    if (FParent)
        FParent->DetachChild(this);
    // Here, while the children still see a tree item as their owner.
    Clear();
}

void TOstCustomTreeItem::FreeItem(TObject* Obj)
{
    auto* child = dynamic_cast<TOstCustomTreeItem*>(Obj);
    if (!child) {
        TOstObjectCollection::FreeItem(Obj);
        return;
    }
    // Cleared before any delete, because the destructor would otherwise call back into DetachChild
    // and change the list that is being emptied. It is also cleared when the list does not own its
    // objects, as the item lives on without this parent.
    child->FParent = nullptr;
    if (!GetOwnsObjects())
        return;
    // An item is deleted once its children are gone, so that no destructor frees a
    // subtree below it: a tree as deep as its file said takes no stack.
    std::vector<TOstCustomTreeItem*> pending{child};
    while (!pending.empty()) {
        TOstCustomTreeItem* item = pending.back();
        if (item->FItems.isEmpty()) {
            pending.pop_back();
            delete item;
            continue;
        }
        // Emptying the list first means the item is found childless when it comes up again on the
        // stack, and its destructor's Clear then has nothing left to free. Children that the item
        // does not own are only unlinked, not queued for deletion.
        const QList<TObject*> children = std::exchange(item->FItems, {});
        for (TObject* each : children) {
            if (auto* below = dynamic_cast<TOstCustomTreeItem*>(each)) {
                below->FParent = nullptr;
                if (item->GetOwnsObjects())
                    pending.push_back(below);
            } else {
                item->TOstObjectCollection::FreeItem(each);
            }
        }
    }
}

// Checks the position remembered in the child before searching the list. The hint may be stale
// after inserts, removals or moves, so it counts only if the list really holds Child at that
// place; otherwise a linear search finds the position and refreshes the hint. A child that is not
// in the list gives -1.
int TOstCustomTreeItem::ChildIndex(const TOstCustomTreeItem* Child) const
{
    if (!Child)
        return -1;
    const int hint = Child->FIndexHint;
    if (hint >= 0 && hint < GetCount() && FItems.at(hint) == Child)
        return hint;
    const int found = IndexOf(Child);
    Child->FIndexHint = found;
    return found;
}

TOstCustomTreeItem* TOstCustomTreeItem::GetChild(int Index) const
{
    if (Index < 0 || Index >= GetCount())
        return nullptr;
    // The cast is unchecked, so every entry reached through this method has to be a tree item.
    return static_cast<TOstCustomTreeItem*>(FItems.at(Index));
}

// Passes the known position on to the next child, so walking along siblings costs one comparison
// per step instead of a search. An unknown Child gives null; without the test for i < 0, its -1
// would turn into index 0 and return the first child.
TOstCustomTreeItem* TOstCustomTreeItem::ChildAfter(const TOstCustomTreeItem* Child) const
{
    const int i = ChildIndex(Child);
    TOstCustomTreeItem* next = i < 0 ? nullptr : GetChild(i + 1);
    if (next)
        next->FIndexHint = i + 1;
    return next;
}

TOstCustomTreeItem* TOstCustomTreeItem::ChildBefore(const TOstCustomTreeItem* Child) const
{
    const int i = ChildIndex(Child);
    TOstCustomTreeItem* previous = i < 0 ? nullptr : GetChild(i - 1);
    if (previous)
        previous->FIndexHint = i - 1;
    return previous;
}

TOstCustomTreeItem* TOstCustomTreeItem::GetNextSibling() const
{
    return FParent ? FParent->ChildAfter(this) : nullptr;
}

TOstCustomTreeItem* TOstCustomTreeItem::GetPrevSibling() const
{
    return FParent ? FParent->ChildBefore(this) : nullptr;
}

// Gives null when the parent is a plain TOstCustomTreeItem, such as the root that CreateRootItem
// makes. Upward walks through this method therefore stop below such a root, while walks over
// FParent include it.
TOstTreeItem* TOstCustomTreeItem::GetParentItem() const
{
    return dynamic_cast<TOstTreeItem*>(FParent);
}

// Counts all parents including the root, so the root is level 0 and its direct children are level
// 1.
int TOstCustomTreeItem::GetLevel() const
{
    int level = 0;
    for (const TOstCustomTreeItem* p = FParent; p; p = p->FParent)
        ++level;
    return level;
}

int TOstCustomTreeItem::GetIndex() const
{
    return FParent ? FParent->ChildIndex(this) : -1;
}

// Steps in depth-first order: first child, else the next sibling of the item or of its nearest
// ancestor that has one. The climb is not confined to a subtree, so a caller that wants to stay
// inside one has to check the level itself, as FindByText does.
TOstCustomTreeItem* TOstCustomTreeItem::GetNext() const
{
    if (GetCount() > 0)
        return GetChild(0);
    for (const TOstCustomTreeItem* item = this; item; item = item->GetParentItem())
        if (TOstCustomTreeItem* next = item->GetNextSibling())
            return next;
    return nullptr;
}

// The reverse of GetNext: the deepest last descendant of the previous sibling, or the parent when
// there is no previous sibling. For the first item below a plain root the result is null.
TOstCustomTreeItem* TOstCustomTreeItem::GetPrev() const
{
    TOstCustomTreeItem* prev = GetPrevSibling();
    if (!prev)
        return GetParentItem();
    while (prev->GetCount() > 0)
        prev = prev->GetLastChild();
    return prev;
}

int TOstCustomTreeItem::GetDescendantCount() const
{
    int count = GetCount();
    for (int i = 0; i < GetCount(); ++i)
        count += GetChild(i)->GetDescendantCount();
    return count;
}

// Index is counted down across the recursion, so each call continues where the one before stopped.
// In a tree with A holding B, followed by C, index 2 drops to 1 at A and to 0 at B, and C is
// returned. The caller's variable is changed, and a negative index finds nothing.
TOstCustomTreeItem* TOstCustomTreeItem::FindByIndex(int& Index) const
{
    for (int i = 0; i < GetCount() && Index >= 0; ++i) {
        TOstCustomTreeItem* child = GetChild(i);
        if (Index == 0)
            return child;
        --Index;
        if (TOstCustomTreeItem* found = child->FindByIndex(Index))
            return found;
    }
    return nullptr;
}

bool TOstCustomTreeItem::ContainsItem(const TOstCustomTreeItem* Item, bool DirectOnly) const
{
    if (!Item)
        return false;
    if (DirectOnly)
        return Item->FParent == this;
    for (const TOstCustomTreeItem* p = Item->FParent; p; p = p->FParent)
        if (p == this)
            return true;
    return false;
}

// Searches the items below this one, beginning with StartItem itself when it is given. AKind 0
// accepts every kind. SiblingsOnly stays in the list of the first candidate; otherwise the search
// goes depth first.
TOstTreeItem* TOstCustomTreeItem::FindByText(const QString& AText, int AKind, bool SiblingsOnly,
                                             TOstCustomTreeItem* StartItem) const
{
    TOstCustomTreeItem* candidate = GetFirstChild();
    if (StartItem) {
        // What a start item outside this subtree should mean is open: nothing is found.
        if (StartItem->FItems_ != FItems_ || !ContainsItem(StartItem, false))
            return nullptr;
        candidate = StartItem;
    }
    const int level = GetLevel();
    while (candidate) {
        if (auto* item = dynamic_cast<TOstTreeItem*>(candidate)) {
            const bool same = (item->Text.isEmpty() && AText.isEmpty()) || SameTextIgnoreCase(item->Text, AText);
            if (same && (AKind == 0 || AKind == item->Kind))
                return item;
        }
        if (SiblingsOnly) {
            candidate = candidate->GetNextSibling();
        } else {
            candidate = candidate->GetNext();
            // GetNext leaves the subtree once it is exhausted. Everything below this item has a
            // higher level, so an equal or lower level marks the first item outside.
            if (candidate && candidate->GetLevel() <= level)
                break;
        }
    }
    return nullptr;
}

// Takes the item out of the list without freeing it, so whoever calls this becomes responsible for
// it until it is attached again. An item that is not in this list is left unchanged, including its
// parent link.
void TOstCustomTreeItem::DetachChild(TOstCustomTreeItem* Item)
{
    if (!Item)
        return;
    const int i = ChildIndex(Item);
    if (i < 0)
        return;
    FItems.removeAt(i);
    Item->FParent = nullptr;
    Changed();
}

// Index is applied after the item has left its old parent, so for a move within the same parent it
// must refer to the list without the item. A negative index, or one at or past the end, appends.
void TOstCustomTreeItem::AttachChild(TOstCustomTreeItem* Item, int Index)
{
    if (!Item)
        return;
    if (Item->FParent)
        Item->FParent->DetachChild(Item);
    // Still set when the old parent did not have the item in its list. Attaching is given up then,
    // so that the item does not end up with two parents.
    if (Item->FParent)
        return;
    if (Index < 0 || Index >= GetCount())
        Add(Item);
    else
        Insert(Index, Item);
    Item->FParent = this;
}

// The tree object creates the item when there is one, so the new item belongs to the same tree;
// without one a TOstTreeItem with no tree is made. Adding a child also marks a TOstTreeItem parent
// as a folder, and that mark stays when the children are later removed.
TOstCustomTreeItem* TOstCustomTreeItem::AddChild()
{
    TOstCustomTreeItem* item = FItems_ ? FItems_->CreateItem() : new TOstTreeItem(nullptr);
    item->FParent = this;
    item->FIndexHint = Add(item);
    if (auto* self = dynamic_cast<TOstTreeItem*>(this))
        self->Folder = true;
    return item;
}

// The new item goes into the parent of Before, which need not be this item. This item only matters
// when Before is null or has no parent, as the child is then appended here.
TOstCustomTreeItem* TOstCustomTreeItem::InsertChildBefore(TOstCustomTreeItem* Before)
{
    if (!Before || !Before->FParent)
        return AddChild();
    TOstCustomTreeItem* parent = Before->FParent;
    TOstCustomTreeItem* item = FItems_ ? FItems_->CreateItem() : new TOstTreeItem(nullptr);
    item->FParent = parent;
    item->FIndexHint = parent->Insert(parent->ChildIndex(Before), item);
    if (auto* folder = dynamic_cast<TOstTreeItem*>(parent))
        folder->Folder = true;
    return item;
}

// Mode gives the place relative to Target: 0 last and 1 first among its siblings, 2 last and 3
// first among its children, 4 directly before it. The first two and the last need Target to have a
// parent, and without one nothing moves. Both parents refresh their images afterwards, since
// gaining or losing children can change which image applies.
void TOstCustomTreeItem::MoveTo(TOstCustomTreeItem* Target, int Mode)
{
    if (!Target)
        return;
    TOstCustomTreeItem* oldParent = FParent;
    TOstCustomTreeItem* newParent = nullptr;
    switch (Mode) {
    case 0:
        newParent = Target->FParent;
        if (!newParent)
            return;
        newParent->AttachChild(this, -1);
        break;
    case 1:
        newParent = Target->FParent;
        if (!newParent)
            return;
        newParent->AttachChild(this, 0);
        break;
    case 2:
        newParent = Target;
        newParent->AttachChild(this, -1);
        break;
    case 3:
        newParent = Target;
        newParent->AttachChild(this, 0);
        break;
    case 4: {
        newParent = Target->FParent;
        if (!newParent)
            return;
        int at = Target->GetIndex();
        if (FParent == newParent) {
            const int own = GetIndex();
            // With children A, B, C, D, moving A before D starts with at = 3 and own = 0. Taking A
            // out shifts D to 2, so A is inserted at 2 and the order becomes B, C, A, D. Moving A
            // before B gives at = 0, its own place, and nothing is done.
            if (own < at) {
                // Once taken out, the target moves up by one.
                --at;
                if (at == own)
                    return;
            }
        }
        newParent->AttachChild(this, at);
        break;
    }
    default: return;
    }
    if (auto* item = dynamic_cast<TOstTreeItem*>(oldParent))
        item->UpdateNodeImages(false);
    if (newParent != oldParent)
        if (auto* item = dynamic_cast<TOstTreeItem*>(newParent))
            item->UpdateNodeImages(false);
}

// Returns false when the last item read refused its attributes, or when items were dropped for
// lying below the level limit. An item that refuses its attributes stays in the tree, but its
// children are not read.
bool TOstCustomTreeItem::LoadFromNode(TOstMLNode* Node)
{
    bool result = ReadAttributes(Node);
    if (!result || !Node)
        return result;
    // Depth first with a stack of its own: each level keeps its item and the next
    // element to read below it. The result is that of the last item read, as each
    // item's is the result of its last child.
    struct Level {
        TOstCustomTreeItem* Item;
        TOstMLNode* Next;
    };
    std::vector<Level> levels{{this, Node->GetFirstChild()}};
    bool cut = false;
    while (!levels.empty()) {
        TOstMLNode* element = NextItemElement(levels.back().Next);
        if (!element) {
            levels.pop_back();
            continue;
        }
        // Advanced before the child's level is pushed, because back() refers to that new level
        // afterwards.
        levels.back().Next = element->GetNextSibling();
        TOstCustomTreeItem* item = levels.back().Item->AddChild();
        result = item->ReadAttributes(element);
        if (!result)
            continue;
        // The stack holds one entry per open level, starting with this item, so its size is the
        // level of the item just added. Items on the last permitted level are kept; elements below
        // them are not read and only set cut.
        if (int(levels.size()) < OstTreeMaxLevels)
            levels.push_back({item, element->GetFirstChild()});
        else
            cut = cut || NextItemElement(element->GetFirstChild()) != nullptr;
    }
    return result && !cut;
}

// A null Parent, a refusal by WriteAttributes or an empty tag leaves out this item together with
// everything below it. An item without children becomes a single empty tag, others a start tag,
// their children and an end tag.
void TOstCustomTreeItem::SaveToStream(TOstMLNode* Parent)
{
    QString tag;
    QString attributes;
    if (!Parent || !WriteAttributes(tag, attributes) || tag.isEmpty())
        return;
    TOstMLDocumentRoot* document = Parent->GetRoot();
    const QString head = u'<' + tag + u' ' + attributes.trimmed();
    const bool empty = GetCount() == 0;
    std::unique_ptr<TOstMLNode> node(
        document->CreateNode(empty ? mlntEmptyTag : mlntStartTag, head + (empty ? QStringLiteral(" />") : QStringLiteral(">"))));
    TOstMLNode* element = node.get();
    // AppendChild takes over the node only when it succeeds, so the unique_ptr lets go after that
    // and otherwise deletes the node itself. The raw pointer stays usable as the parent for the
    // children.
    if (!Parent->AppendChild(element))
        return;
    node.release();
    if (empty)
        return;
    for (int i = 0; i < GetCount(); ++i)
        GetChild(i)->SaveToStream(element);
    // The end tag is appended to Parent, beside the start tag and not inside it.
    std::unique_ptr<TOstMLNode> close(document->CreateNode(mlntEndTag, QStringLiteral("</") + tag + u'>'));
    if (Parent->AppendChild(close.get()))
        close.release();
}

bool TOstCustomTreeItem::ReadAttributes(TOstMLNode*)
{
    return true;
}

bool TOstCustomTreeItem::WriteAttributes(QString& Tag, QString& Attributes)
{
    Tag = QStringLiteral("item");
    Attributes.clear();
    return true;
}

void TOstCustomTreeItem::QueryShowChildNodes(IOstTreeItemView*, IOstTreeNode*, bool&) {}

// Matches the visible children to the existing nodes under ParentNode by position, adds nodes
// where they run out and deletes what is left over. A null ParentNode stands for the top level.
// UpdateView unbinds the whole tree before calling this, since items below a hidden one are not
// visited here.
void TOstCustomTreeItem::BuildNodes(IOstTreeItemView* View, IOstTreeNode* ParentNode)
{
    if (!View)
        return;
    if (GetCount() == 1) {
        bool show = true;
        QueryShowChildNodes(View, ParentNode, show);
        // A single child may be left out of the view. It gets no node, and its own children are
        // built directly under ParentNode in its place.
        if (!show) {
            TOstCustomTreeItem* child = GetChild(0);
            if (auto* item = dynamic_cast<TOstTreeItem*>(child))
                item->BindNode(nullptr);
            child->BuildNodes(View, ParentNode);
            return;
        }
    }
    int next = 0;
    for (int i = 0; i < GetCount(); ++i) {
        TOstCustomTreeItem* child = GetChild(i);
        auto* item = dynamic_cast<TOstTreeItem*>(child);
        if (item)
            item->BindNode(nullptr);
        if (!item || !item->Visible)
            continue;
        // next counts shown items and falls behind i after a hidden one. With A, a hidden B and C,
        // A takes node 0 and C node 1, and an old third node is deleted below.
        IOstTreeNode* node = next < View->GetChildNodeCountOf(ParentNode) ? View->GetChildNodeOf(ParentNode, next)
                                                                          : View->AddChildNode(ParentNode);
        if (!node)
            continue;
        child->BuildNodes(View, node);
        // Bound only after the nodes below exist, because BindNode applies the expanded state,
        // which is about those child nodes.
        item->BindNode(node);
        ++next;
    }
    while (View->GetChildNodeCountOf(ParentNode) > next)
        View->DeleteNode(View->GetChildNodeOf(ParentNode, View->GetChildNodeCountOf(ParentNode) - 1));
}

void TOstCustomTreeItem::UnbindNodes(bool SaveState)
{
    for (int i = 0; i < GetCount(); ++i)
        GetChild(i)->UnbindNodes(SaveState);
}

// ---------------------------------------------------------------------------------------
// TOstTreeItem

TOstTreeItem::TOstTreeItem(TOstTreeItems* AItems) : TOstCustomTreeItem(AItems) {}

// Makes the node forget this item, which would otherwise keep a pointer to freed memory. The call
// goes through ClearNodeData because an exception leaving a destructor would end the program.
TOstTreeItem::~TOstTreeItem()
{
    ClearNodeData(Node);
    Node = nullptr;
    LostNode = nullptr;
}

void TOstTreeItem::QueryHasChildren(bool& HasChildren)
{
    HasChildren = Folder || GetCount() > 0;
}

void TOstTreeItem::QueryCanExpand(bool& CanExpand)
{
    CanExpand = Folder || GetCount() > 0;
}

void TOstTreeItem::QueryCanEdit(bool& CanEdit)
{
    CanEdit = Editable;
}

void TOstTreeItem::ReadSelected()
{
    if (Node)
        Selected = Node->GetNodeSelected();
}

void TOstTreeItem::SetExpanded(bool Value)
{
    Expanded = Value;
    UpdateNodeImages(false);
}

void TOstTreeItem::ReadTextFromNode()
{
    if (Node)
        Text = Node->GetFullText();
}

// ReadExpanded takes the state from the node first; otherwise the item's own value decides. The
// expanded images are used only with children present, so an empty folder shows the normal ones
// even when Expanded is set.
void TOstTreeItem::UpdateNodeImages(bool ReadExpanded)
{
    if (!Node)
        return;
    if (ReadExpanded)
        Expanded = Node->GetNodeExpanded();
    if (Expanded && GetCount() > 0)
        Node->SetNodeImages(ExpandedImageIndex, ExpandedStateIndex);
    else
        Node->SetNodeImages(ImageIndex, StateIndex);
}

// Turns a drop into one of the MoveTo modes. The action for the parent is handled first because it
// needs no drop node; without a parent node the item goes to the end of the root's children.
void TOstTreeItem::MoveByDragDrop(IOstTreeNode* DropNode, IOstTreeNode* DropParentNode,
                                  TOstTreeViewDragDropAction Action)
{
    if (Action == mtddaADDLASTPARENT) {
        TOstCustomTreeItem* target = DropParentNode ? DropParentNode->GetNodeItem() : nullptr;
        if (!target && GetItems())
            target = GetItems()->GetRoot();
        MoveTo(target, 2);
        return;
    }
    TOstTreeItem* drop = DropNode ? DropNode->GetNodeItem() : nullptr;
    if (!drop)
        return;
    switch (Action) {
    case mtddaADDDROP:
        // Placing an item after the drop target means placing it before the target's next sibling.
        // When the target is the last one, mode 0 appends to the same list.
        if (TOstCustomTreeItem* next = drop->GetNextSibling())
            MoveTo(next, 4);
        else
            MoveTo(drop, 0);
        break;
    case mtddaINSERTDROP: MoveTo(drop, 4); break;
    case mtddaADDLASTDROP: MoveTo(drop, 2); break;
    default: break;
    }
}

// Writes the item's state to its node. The node receives both the full text with suffix, which
// ReadFromNode later reads back, and the possibly shortened text for display.
void TOstTreeItem::UpdateNode()
{
    if (!Node)
        return;
    const QString full = Text + Suffix;
    Node->SetFullText(full);
    Node->SetNodeSelected(Selected);
    IOstTreeItemView* view = GetItems() ? GetItems()->GetView() : nullptr;
    Node->SetNodeText(view ? OstShortenText(full, view->GetEllipsis(), view->GetMaxTextLength()) : full);
    // Expanded is passed by reference, so the query can withdraw it: an item that is neither a
    // folder nor has children ends up collapsed.
    if (Expanded)
        QueryCanExpand(Expanded);
    if (Expanded != Node->GetNodeExpanded())
        Node->SetNodeExpanded(Expanded);
    // Takes over what the node really did, as it may not have followed the request. Node is tested
    // again because it is a member and may have been cleared during the calls above.
    Expanded = Node ? Node->GetNodeExpanded() : Expanded;
    UpdateNodeImages(false);
}

void TOstTreeItem::ReadFromNode()
{
    if (!Node)
        return;
    Text = Node->GetFullText();
    // Removes the suffix that UpdateNode appended, which would otherwise be added again on each
    // rebuild. With Text "Inbox" and Suffix " (3)", the node holds "Inbox (3)", and cutting four
    // characters restores "Inbox".
    if (!Suffix.isEmpty() && Text.size() >= Suffix.size()
        && SameTextIgnoreCase(Text.right(Suffix.size()), Suffix))
        Text.chop(Suffix.size());
    Selected = Node->GetNodeSelected();
    Expanded = Node->GetNodeExpanded();
}

// Releases the old node before taking the new one, so no two nodes point at this item. Passing
// null only unbinds; a real node is filled from the item at once, overwriting what it showed
// before.
void TOstTreeItem::BindNode(IOstTreeNode* ANode)
{
    if (Node)
        Node->SetNodeItem(nullptr);
    Node = ANode;
    if (Node) {
        Node->SetNodeItem(this);
        UpdateNode();
    }
}

// Builds the path from the item upwards, so C in B in A with separator "/" gives "A/B/C". A
// topmost tree item without text is left out, which avoids a leading separator.
void TOstTreeItem::GetPathText(const QString& Separator, QString& Path) const
{
    Path = Text;
    for (const TOstTreeItem* p = GetParentItem(); p; p = p->GetParentItem()) {
        if (!p->GetParentItem() && p->Text.isEmpty())
            break;
        Path = p->Text + Separator + Path;
    }
}

bool TOstTreeItem::ReadAttributes(TOstMLNode* ANode)
{
    Text = ANode ? ANode->GetAttributes()->GetValue(QStringLiteral("name")) : QString();
    return true;
}

bool TOstTreeItem::WriteAttributes(QString& Tag, QString& Attributes)
{
    Tag = QStringLiteral("item");
    Attributes = QStringLiteral("name=") + OstMLQuote(Text);
    return true;
}

void TOstTreeItem::UnbindNodes(bool SaveState)
{
    // The state has to be read before BindNode(nullptr), as the item has no node to read from
    // afterwards.
    if (SaveState)
        ReadFromNode();
    BindNode(nullptr);
    TOstCustomTreeItem::UnbindNodes(SaveState);
}

// ---------------------------------------------------------------------------------------
// TOstTreeItems

TOstTreeItems::TOstTreeItems(IOstTreeItemView* AOwnerView) : FOwnerView(AOwnerView) {}

TOstTreeItems::~TOstTreeItems()
{
    if (FView) {
        IOstTreeItemView* view = FView;
        // Cleared before the view is told, so that calls coming back from ItemsDestroying find no
        // view attached.
        FView = nullptr;
        view->ItemsDestroying(this);
    }
    FPath.clear();
    // Uses the field and not GetRoot, which would create a root just to delete it if none had been
    // needed so far.
    delete FRoot;
    FRoot = nullptr;
}

// Creates the root on first use and only once. The flag is set before CreateRootItem runs, so a
// call to GetRoot from inside it returns the field as it stands instead of recursing.
TOstCustomTreeItem* TOstTreeItems::GetRoot() const
{
    if (!FRootMade) {
        FRootMade = true;
        FRoot = const_cast<TOstTreeItems*>(this)->CreateRootItem();
    }
    return FRoot;
}

TOstCustomTreeItem* TOstTreeItems::CreateRootItem()
{
    return new TOstCustomTreeItem(this);
}

TOstCustomTreeItem* TOstTreeItems::CreateItem()
{
    return new TOstTreeItem(this);
}

TOstCustomTreeItem* TOstTreeItems::GetDisplayRoot()
{
    return GetRoot();
}

bool TOstTreeItems::ReadRootNode(TOstMLNode*)
{
    return true;
}

QString TOstTreeItems::GetRootAttributes()
{
    return QString();
}

void TOstTreeItems::Clear()
{
    GetRoot()->Clear();
}

// Does nothing without a view or inside an update block, so EndUpdate has to lower its counter
// before calling this.
void TOstTreeItems::UpdateView()
{
    if (!FView || FUpdateCount > 0)
        return;
    IOstTreeItemView* view = FView;
    // Saves text, selection and expansion from the old nodes into the items, which BuildNodes then
    // writes to the new ones. It has to come before the selection is cleared and nodes are
    // deleted, or that state would be lost.
    GetRoot()->UnbindNodes(true);
    TOstCustomTreeItem* display = GetDisplayRoot();
    const bool active = view->IsViewActive();
    if (active) {
        view->BeginNodesUpdate();
        view->ClearNodeSelection();
    }
    if (!display || GetRoot()->GetCount() == 0)
        view->DeleteAllNodes();
    else if (display->GetCount() == 0 && display->GetParent())
        display->GetParent()->BuildNodes(view, nullptr);
    else
        display->BuildNodes(view, nullptr);
    if (active) {
        view->RemoveOrphanNodes();
        view->EndNodesUpdate();
    }
}

// Blocks may be nested. Only the outermost call decides whether the view state is saved; the
// argument of an inner call has no effect. Each call needs its own EndUpdate.
void TOstTreeItems::BeginUpdate(bool SaveViewState)
{
    if (FUpdateCount == 0) {
        FSaveViewState = SaveViewState;
        // The parameter hides the method of the same name, hence the explicit this.
        if (SaveViewState)
            this->SaveViewState();
        else
            ClearViewState();
    }
    ++FUpdateCount;
    if (FView && FView->HasParentControl())
        FView->BeginNodesUpdate();
}

void TOstTreeItems::EndUpdate()
{
    // An end without its beginning changes nothing.
    if (FUpdateCount <= 0)
        return;
    if (--FUpdateCount > 0) {
        if (FView && FView->HasParentControl())
            FView->EndNodesUpdate();
        return;
    }
    // Rebuilt while the node list is still in update mode; the mode taken at the
    // beginning ends last.
    UpdateView();
    if (FView && FSaveViewState)
        RestoreViewState();
    if (FView && FView->HasParentControl())
        FView->EndNodesUpdate();
}

TOstCustomTreeItem* TOstTreeItems::AddNew(TOstCustomTreeItem* Parent)
{
    return (Parent ? Parent : GetRoot())->AddChild();
}

TOstCustomTreeItem* TOstTreeItems::AddItem(TOstCustomTreeItem* Parent, const QString& AText)
{
    TOstCustomTreeItem* item = AddNew(Parent);
    if (auto* treeItem = dynamic_cast<TOstTreeItem*>(item))
        treeItem->Text = AText;
    return item;
}

// The new item is appended at the end of Item's siblings, not directly beside it. A null Item, or
// one whose parent is a plain root, gives a null parent, for which AddNew uses the root.
TOstCustomTreeItem* TOstTreeItems::AddSibling(TOstCustomTreeItem* Item)
{
    TOstCustomTreeItem* parent = Item ? Item->GetParentItem() : nullptr;
    return AddNew(parent);
}

TOstCustomTreeItem* TOstTreeItems::InsertItem(TOstCustomTreeItem* Item, const QString& AText)
{
    TOstCustomTreeItem* item = Item ? GetRoot()->InsertChildBefore(Item) : GetRoot()->AddChild();
    if (auto* treeItem = dynamic_cast<TOstTreeItem*>(item))
        treeItem->Text = AText;
    return item;
}

// Numbers the items depth first from 0, without the root. Index is a copy, so the countdown in
// FindByIndex does not reach the caller.
TOstCustomTreeItem* TOstTreeItems::GetAbsoluteItem(int Index) const
{
    if (Index < 0)
        return nullptr;
    return GetRoot()->FindByIndex(Index);
}

bool TOstTreeItems::Contains(const TOstCustomTreeItem* Item) const
{
    return Item && GetRoot()->ContainsItem(Item, false);
}

// Looks at StartItem first and then runs on to the end of the tree, beyond StartItem's own
// subtree, unlike FindByText.
TOstTreeItem* TOstTreeItems::FindItemByText(const QString& AText, TOstCustomTreeItem* StartItem) const
{
    for (TOstCustomTreeItem* item = StartItem ? StartItem : GetFirstItem(); item; item = item->GetNext()) {
        auto* treeItem = dynamic_cast<TOstTreeItem*>(item);
        if (treeItem && SameTextIgnoreCase(treeItem->Text, AText))
            return treeItem;
    }
    return nullptr;
}

// Each segment is looked up only among the direct children of the item found before, starting at
// the root. The first match is final: with two items named A of which only the second holds B, the
// path A, B finds nothing.
TOstTreeItem* TOstTreeItems::FindItemByPath(const QString& Path, const QString& Separator) const
{
    QString rest = Path;
    if (rest.isEmpty())
        return nullptr;
    TOstTreeItem* found = nullptr;
    bool first = true;
    while (!rest.isEmpty()) {
        const QString segment = OstFetchToken(rest, Separator, true);
        found = (first ? GetRoot() : static_cast<TOstCustomTreeItem*>(found))->FindByText(segment, 0, true, nullptr);
        first = false;
        if (!found)
            return nullptr;
    }
    return found;
}

// ---- Item tree files ------------------------------------------------------------------

bool TOstTreeItems::SaveToFile(const QString& FileName, const QString& RootTag)
{
    // The document is built completely in memory before the file is opened, so a failure up to
    // that point leaves an existing file alone. The root item is not written as an item: its
    // element takes its name from RootTag or the class name and its attributes from
    // GetRootAttributes.
    if (FileName.isEmpty())
        return false;
    try {
        const QString name = RootTag.isEmpty() ? GetClassName() : RootTag;
        const QString attributes = GetRootAttributes();
        TOstMLDocumentParser document(true);
        TOstMLDocumentRoot* root = document.GetRoot();
        auto append = [root](TOstMLNode* Parent, TOstMLNodeType Type, const QString& Text) -> TOstMLNode* {
            std::unique_ptr<TOstMLNode> node(root->CreateNode(Type, Text));
            if (!Parent->AppendChild(node.get()))
                return nullptr;
            return node.release();
        };
        // Written as it stands: the declaration is not reformatted.
        if (!append(root, mlntText, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")))
            return false;
        TOstMLNode* element =
            append(root, mlntStartTag,
                   u'<' + name + (attributes.isEmpty() ? QString() : u' ' + attributes) + u'>');
        if (!element)
            return false;
        for (int i = 0; i < GetRoot()->GetCount(); ++i)
            GetRoot()->GetChild(i)->SaveToStream(element);
        // Needed even for an empty tree, because LoadFromFile treats a start tag without its end
        // as a damaged file.
        if (!append(root, mlntEndTag, QStringLiteral("</") + name + u'>'))
            return false;

        TOstFileStream stream(FileName, ostfmCreate, ostfeUtf8Bom, QStringLiteral("\r\n"), 5, 1024);
        if (!stream.Open(1))
            return false;
        const bool written = stream.WriteLine(document.GetText(true)) > 0;
        stream.Close(false);
        return written;
    } catch (...) {
        return false;
    }
}

// Returns true only when the tree holds at least one item after reading. A valid file without
// items therefore clears the tree when ClearFirst is set and still returns false.
bool TOstTreeItems::LoadFromFile(const QString& FileName, const QString& RootTag, bool ClearFirst)
{
    bool result = false;
    BeginUpdate(true);
    try {
        TOstMLDocumentParser document(true);
        TOstMLNode* element = nullptr;
        const bool exists = !FileName.isEmpty() && OstFileExistsOnReadyDrive(FileName, 1);
        // No file is an empty tree; only a file that is there but damaged keeps the tree.
        if (!exists && ClearFirst)
            Clear();
        if (exists && document.LoadFromFile(FileName, 1)) {
            const QString name = RootTag.isEmpty() ? GetClassName() : RootTag;
            // Searches the whole document for the first opening or empty tag with the expected
            // name, ignoring case, so a declaration in front of it does no harm.
            for (TOstMLNode* node = document.GetRoot()->GetFirstChild(); node; node = node->GetNextNode()) {
                if (node->IsTag() && node->GetNodeType() != mlntEndTag && SameTextIgnoreCase(node->GetName(), name)) {
                    element = node;
                    break;
                }
            }
            // A file cut short (the root element never closed) is damaged: it keeps the
            // tree as it is rather than replacing it by what could be read.
            if (element && element->GetNodeType() == mlntStartTag && !element->FindEndNode())
                element = nullptr;
            // Checked before anything is cleared. LoadFromNode has the same limit, but it would
            // notice the depth only after the old tree was gone.
            if (element && NestsDeeperThan(element, OstTreeMaxLevels)) {
                KesWriteLog(QStringLiteral("Tree file refused, its items nest deeper than %1 levels - \"%2\"")
                                .arg(OstTreeMaxLevels)
                                .arg(FileName));
                element = nullptr;
            }
        }
        if (element && ReadRootNode(element)) {
            if (ClearFirst)
                Clear();
            GetRoot()->LoadFromNode(element);
            result = GetRoot()->GetCount() > 0;
        }
    } catch (...) {
        result = false;
    }
    // Reached after an exception too, as everything since BeginUpdate is caught; otherwise the
    // counter would stay raised and the view would no longer be rebuilt.
    EndUpdate();
    return result;
}

// ---- View state -----------------------------------------------------------------------

void TOstTreeItems::ClearViewState()
{
    FStateKind = 0;
    FTopIndex = -1;
    FPath.clear();
}

// FStateKind records what was found: 0 nothing, 1 only the top node, 2 a selected node without an
// item, 3 a selected node with an item. The path runs from the selection upwards, through nodes
// for 2 and through items for 3.
void TOstTreeItems::SaveViewState()
{
    ClearViewState();
    IOstTreeItemView* view = FView;
    if (!view)
        return;
    if (IOstTreeNode* top = view->GetTopNode()) {
        FStateKind = 1;
        FTopIndex = view->GetAbsoluteIndex(top);
    }
    IOstTreeNode* selected = view->GetSelectedNode();
    if (!selected)
        return;
    if (TOstTreeItem* item = selected->GetNodeItem()) {
        FStateKind = 3;
        int childIndex = 0;
        for (TOstTreeItem* p = item; p; p = p->GetParentItem()) {
            // Each entry stores where the entry before it sat among its children. If C is the
            // third child of B, and B the second child of A, the path is C with 0, B with 2, A
            // with 1.
            FPath.append({p->Text, childIndex});
            childIndex = p->GetIndex();
        }
    } else {
        FStateKind = 2;
        int childIndex = 0;
        for (IOstTreeNode* n = selected; n; n = n->GetParentNode()) {
            FPath.append({n->GetNodeText(), childIndex});
            childIndex = n->GetNodeIndex();
        }
    }
}

void TOstTreeItems::RestoreViewState()
{
    IOstTreeItemView* view = FView;
    // With no saved state or an empty view there is nothing to restore, and the state is dropped
    // so that it cannot be applied to a later rebuild.
    if (FStateKind == 0 || !view || view->GetNodeTotal() == 0) {
        ClearViewState();
        return;
    }
    view->BeginNodesUpdate();
    try {
        const int total = view->GetNodeTotal();
        // The index counts over the whole view, which may have fewer nodes after the rebuild, so
        // one past the end is ignored.
        if (FTopIndex >= 0 && FTopIndex < total)
            view->SetTopNode(view->GetAbsoluteNode(FTopIndex));
        const int n = int(FPath.size());
        IOstTreeItemView* shower = FOwnerView ? FOwnerView : view;
        bool done = false;
        for (int i = 0; i < n && !done; ++i) {
            const int level = n - 1 - i;
            IOstTreeNode* chosen = nullptr;
            bool found = false;
            // Nodes are compared by depth, own text and the text of every ancestor. For the path
            // C, B, A, C is sought at depth 2 first; if it is gone, B is sought at depth 1 under
            // A.
            if (FStateKind == 2) {
                for (int k = 0; k < total && !found; ++k) {
                    IOstTreeNode* node = view->GetAbsoluteNode(k);
                    int depth = 0;
                    for (IOstTreeNode* p = node->GetParentNode(); p; p = p->GetParentNode())
                        ++depth;
                    if (depth != level || node->GetNodeText() != FPath.at(i).Text)
                        continue;
                    bool match = true;
                    IOstTreeNode* p = node->GetParentNode();
                    for (int j = i + 1; j < n && match; ++j, p = p ? p->GetParentNode() : nullptr)
                        match = p && p->GetNodeText() == FPath.at(j).Text;
                    if (!match)
                        continue;
                    found = true;
                    chosen = node;
                    // For i above 0 the selected node itself was not found, only an ancestor, so
                    // the child now at the remembered position is chosen. If that position was 2
                    // and two children remain, the clamp gives 1, the last one; without children
                    // the ancestor itself is selected.
                    if (i > 0 && node->GetChildNodeCount() > 0)
                        chosen = node->GetChildNode(
                            std::clamp(FPath.at(i).Index, 0, node->GetChildNodeCount() - 1));
                }
            } else {
                for (TOstCustomTreeItem* candidate = GetFirstItem(); candidate && !found;
                     candidate = candidate->GetNext()) {
                    auto* item = dynamic_cast<TOstTreeItem*>(candidate);
                    if (!item || item->GetLevel() != level || item->Text != FPath.at(i).Text)
                        continue;
                    bool match = true;
                    TOstTreeItem* p = item->GetParentItem();
                    for (int j = i + 1; j < n && match; ++j, p = p ? p->GetParentItem() : nullptr)
                        match = p && p->Text == FPath.at(j).Text;
                    if (!match)
                        continue;
                    found = true;
                    TOstTreeItem* target = item;
                    if (i > 0 && item->GetCount() > 0)
                        target = dynamic_cast<TOstTreeItem*>(
                            item->GetChild(std::clamp(FPath.at(i).Index, 0, item->GetCount() - 1)));
                    chosen = target ? target->Node : nullptr;
                }
            }
            if (!found)
                continue;
            done = true;
            if (chosen) {
                view->SelectNode(chosen);
                shower->ShowTreeNode(chosen);
            }
        }
    } catch (...) {
    }
    // Placed after the catch so that the view leaves update mode even when restoring failed
    // halfway.
    view->EndNodesUpdate();
    ClearViewState();
}
