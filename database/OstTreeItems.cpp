#include "OstTreeItems.h"

TOstTreeItem::TOstTreeItem(const QString& ACaption) : Caption(ACaption) {}

TOstTreeItem::~TOstTreeItem() = default;

TOstTreeItem* TOstTreeItem::AddChild(std::unique_ptr<TOstTreeItem> Item)
{
    return InsertChild(FChildren.GetCount(), std::move(Item));
}

TOstTreeItem* TOstTreeItem::InsertChild(int Index, std::unique_ptr<TOstTreeItem> Item)
{
    TOstTreeItem* item = Item.release();
    item->FParent = this;
    FChildren.Insert(Index, item);
    return item;
}

void TOstTreeItem::ClearChildren()
{
    FChildren.Clear();
}

int TOstTreeItem::GetLevel() const
{
    int level = -1;
    for (const TOstTreeItem* p = FParent; p; p = p->FParent)
        ++level;
    return level;
}

TOstTreeItems::TOstTreeItems() : FRoot(std::make_unique<TOstTreeItem>()) {}

TOstTreeItems::~TOstTreeItems() = default;

void TOstTreeItems::BeginUpdate(bool SaveViewState)
{
    if (FUpdateCount == 0)
        FSaveViewState = SaveViewState;
    ++FUpdateCount;
}

void TOstTreeItems::EndUpdate()
{
    if (FUpdateCount <= 0)
        return;
    if (--FUpdateCount == 0 && OnUpdateView)
        OnUpdateView(this, FSaveViewState);
}

void TOstTreeItems::Clear()
{
    FRoot->ClearChildren();
}
