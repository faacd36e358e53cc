/*
 * Holds the base of the component library: assignment between objects, the tree of owned
 * components, string lists and collections. An owner deletes its components, and removals are
 * announced through Notification so that others can drop their references. Lists and collections
 * report changes by OnChange, and BeginUpdate with a matching EndUpdate gathers several changes
 * into one report. Collections and their items link to each other, and InsertItem and RemoveItem
 * keep both sides in step.
 */
#include "VclClasses.h"

#include <algorithm>

namespace vcl {

TPersistent::~TPersistent() = default;

void TPersistent::Assign(TPersistent* Source)
{
    // Turns the call round: a class that does not know the source's type lets the source write
    // itself into the target. AssignTo does nothing by default, so an unsupported pair is silently
    // left unchanged.
    if (Source && Source != this)
        Source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent*) {}

namespace {

// Accepts ASCII letters, digits and underscores with no digit in front: "Edit1" passes, "1Edit"
// does not.
bool IsIdent(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

} // namespace

TComponent::TComponent(TComponent* AOwner)
{
    // The owner's Notification runs while only the TComponent part of this object exists, so it
    // cannot yet recognise the derived class.
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    // Marks the whole owned tree before anything is told or freed, so that handlers can see what
    // is going away.
    BeginDestroy();
    // Those that asked are told first, while this object is still whole.
    while (!freeNotifies_.isEmpty()) {
        TComponent* c = freeNotifies_.takeLast();
        // Unlinked on the other side before the call, so that c keeps no entry for this object.
        // The list is read afresh each round and may change during the call.
        c->freeNotifies_.removeAll(this);
        c->Notification(this, opRemove);
    }
    DestroyComponents();
    // Still set only when the object is deleted on its own; DestroyComponents has already cut the
    // link for those it frees.
    if (owner_)
        owner_->RemoveComponent(this);
}

bool TComponent::SetName(const QString& NewName)
{
    if (NewName == name_)
        return true;
    if (!NewName.isEmpty() && !IsIdent(NewName))
        return false;
    if (!NewName.isEmpty() && owner_) {
        // The search ignores case, so "edit1" may be renamed to "Edit1": it finds only itself. On
        // a refusal the old name stays.
        TComponent* other = owner_->FindComponent(NewName);
        if (other && other != this)
            return false;
    }
    name_ = NewName;
    return true;
}

TComponent* TComponent::Components(int Index) const
{
    return Index >= 0 && Index < components_.size() ? components_[Index] : nullptr;
}

int TComponent::GetComponentIndex() const
{
    return owner_ ? int(owner_->components_.indexOf(const_cast<TComponent*>(this))) : -1;
}

TComponent* TComponent::FindComponent(const QString& AName) const
{
    if (AName.isEmpty())
        return nullptr;
    for (TComponent* c : components_)
        if (c->name_.compare(AName, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent)
{
    if (!AComponent || AComponent->owner_ == this)
        return;
    // The former owner lets go first, announcing the removal, so a component is never in two
    // lists.
    if (AComponent->owner_)
        AComponent->owner_->RemoveComponent(AComponent);
    // A name already taken among the new siblings is dropped rather than duplicated.
    if (!AComponent->name_.isEmpty() && FindComponent(AComponent->name_))
        AComponent->name_.clear();
    Insert(AComponent);
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent)
{
    if (!AComponent || AComponent->owner_ != this)
        return;
    // Announced while the component is still in the list and has its owner. It is released, not
    // deleted.
    Notification(AComponent, opRemove);
    Remove(AComponent);
}

void TComponent::DestroyComponents()
{
    // Freed last-created first; each one leaves the list itself.
    while (!components_.isEmpty()) {
        TComponent* c = components_.last();
        // Taken out first, so that the destructor finds no owner and does not come back through
        // RemoveComponent.
        Remove(c);
        delete c;
    }
}

void TComponent::FreeNotification(TComponent* AComponent)
{
    if (!AComponent || AComponent == this)
        return;
    // Registered on both sides: whichever is destroyed first tells the other and leaves no
    // dangling entry in its list.
    AddFreeNotifier(AComponent);
    AComponent->AddFreeNotifier(this);
    state_ |= csFreeNotification;
}

void TComponent::RemoveFreeNotification(TComponent* AComponent)
{
    if (!AComponent)
        return;
    RemoveFreeNotifier(AComponent);
    AComponent->RemoveFreeNotifier(this);
}

void TComponent::Loaded()
{
    state_ &= ~unsigned(csLoading);
}

// Passes a removal down the tree, skipping the component itself. The loop runs over a copy, as a
// handler may change the list.
void TComponent::Notification(TComponent* AComponent, TOperation Operation)
{
    // Owned components hear of removals too, so that references into siblings clear.
    if (Operation == opRemove && AComponent)
        for (TComponent* c : QList<TComponent*>(components_))
            if (c != AComponent)
                c->Notification(AComponent, Operation);
}

void TComponent::BeginDestroy()
{
    state_ |= csDestroying;
    for (TComponent* c : components_)
        c->BeginDestroy();
}

void TComponent::SetState(TComponentStateFlag Flag, bool On)
{
    if (On)
        state_ |= Flag;
    else
        state_ &= ~unsigned(Flag);
}

void TComponent::Insert(TComponent* AComponent)
{
    components_.append(AComponent);
    AComponent->owner_ = this;
}

void TComponent::Remove(TComponent* AComponent)
{
    components_.removeOne(AComponent);
    AComponent->owner_ = nullptr;
}

void TComponent::AddFreeNotifier(TComponent* AComponent)
{
    if (!freeNotifies_.contains(AComponent))
        freeNotifies_.append(AComponent);
}

void TComponent::RemoveFreeNotifier(TComponent* AComponent)
{
    freeNotifies_.removeAll(AComponent);
}

// ---------------------------------------------------------------------------------------
// TStrings

void TStrings::SetStrings(int Index, const QString& S)
{
    if (Index < 0 || Index >= Count() || items_[Index].text == S)
        return;
    // The comparison above heeds case, unlike IndexOf, so "ok" to "OK" counts as a change.
    items_[Index].text = S;
    Changed();
}

void TStrings::SetObjects(int Index, void* Object)
{
    // Objects and flags are data beside the text; changing them does not raise OnChange.
    if (Index >= 0 && Index < Count())
        items_[Index].object = Object;
}

void TStrings::SetItemFlags(int Index, std::uint32_t Flags)
{
    if (Index >= 0 && Index < Count())
        items_[Index].flags = Flags;
}

int TStrings::AddObject(const QString& S, void* Object)
{
    items_.append(Item{S, Object, 0});
    Changed();
    return Count() - 1;
}

void TStrings::InsertObject(int Index, const QString& S, void* Object)
{
    // An index out of range is clamped, not refused: -5 inserts in front, 99 in a list of 3
    // appends.
    items_.insert(std::clamp(Index, 0, Count()), Item{S, Object, 0});
    Changed();
}

void TStrings::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        return;
    items_.removeAt(Index);
    Changed();
}

void TStrings::Move(int CurIndex, int NewIndex)
{
    if (CurIndex < 0 || CurIndex >= Count() || NewIndex < 0 || NewIndex >= Count() || CurIndex == NewIndex)
        return;
    items_.move(CurIndex, NewIndex);
    Changed();
}

void TStrings::Clear()
{
    if (items_.isEmpty())
        return;
    items_.clear();
    Changed();
}

int TStrings::IndexOf(const QString& S) const
{
    for (int i = 0; i < Count(); ++i)
        if (items_[i].text.compare(S, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TStrings::IndexOfObject(const void* Object) const
{
    for (int i = 0; i < Count(); ++i)
        if (items_[i].object == Object)
            return i;
    return -1;
}

QString TStrings::GetText() const
{
    QString out;
    for (const Item& i : items_)
        out += i.text + QLatin1String("\r\n");
    return out;
}

void TStrings::SetText(const QString& Value)
{
    QString text = Value;
    // The pairs go first, or each "\r\n" would become two breaks. GetText ends every line with a
    // break, so one empty last piece is dropped: "a\r\nb\r\n" gives 2 lines, and an empty text
    // gives none.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    SetStringList(lines);
}

QStringList TStrings::ToStringList() const
{
    QStringList out;
    for (const Item& i : items_)
        out.append(i.text);
    return out;
}

void TStrings::SetStringList(const QStringList& List)
{
    BeginUpdate();
    items_.clear();
    for (const QString& s : List)
        items_.append(Item{s, nullptr, 0});
    // Forces a single report from EndUpdate, even for an empty list. Objects and flags of the old
    // lines are gone.
    pending_ = true;
    EndUpdate();
}

void TStrings::Assign(TPersistent* Source)
{
    if (auto* s = dynamic_cast<TStrings*>(Source)) {
        if (s == this)
            return;
        // Takes over texts, object pointers and flags; the objects themselves are shared.
        items_ = s->items_;
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

void TStrings::BeginUpdate()
{
    ++updating_;
}

void TStrings::EndUpdate()
{
    // Reports only when the outermost block ends and something changed; a surplus call is ignored.
    // pending_ is cleared first, so a handler may start a block of its own.
    if (updating_ > 0 && --updating_ == 0 && pending_) {
        pending_ = false;
        Changed();
    }
}

void TStrings::Changed()
{
    if (updating_ > 0) {
        pending_ = true;
        return;
    }
    if (OnChange)
        OnChange(this);
}

// ---------------------------------------------------------------------------------------
// TCollectionItem, TCollection

TCollectionItem::TCollectionItem(TCollection* Collection)
{
    SetCollection(Collection);
}

TCollectionItem::~TCollectionItem()
{
    SetCollection(nullptr);
}

void TCollectionItem::SetCollection(TCollection* Value)
{
    if (Value == collection_)
        return;
    // The link itself is set by RemoveItem and InsertItem, not here. An item that moves leaves its
    // old collection first and is appended to the new one.
    if (collection_)
        collection_->RemoveItem(this);
    if (Value)
        Value->InsertItem(this, Value->Count());
}

int TCollectionItem::GetIndex() const
{
    return collection_ ? int(collection_->items_.indexOf(const_cast<TCollectionItem*>(this))) : -1;
}

void TCollectionItem::SetIndex(int Value)
{
    const int current = GetIndex();
    if (current < 0 || Value < 0 || Value == current)
        return;
    QList<TCollectionItem*>& items = collection_->items_;
    // Too high an index means the last place: in a collection of 3, moving item 0 to 9 puts it at
    // 2.
    items.move(current, std::min(Value, int(items.size()) - 1));
    Changed(true);
}

void TCollectionItem::Changed(bool AllItems)
{
    // Null stands for the collection as a whole. Nothing is noted during an update, because
    // EndUpdate reports the whole collection anyway.
    if (collection_ && collection_->updateCount_ == 0)
        collection_->Changed(AllItems ? nullptr : this);
}

TCollection::TCollection(TItemClass ItemClass) : itemClass_(std::move(ItemClass)) {}

TCollection::~TCollection()
{
    // Set before Clear, so that no change is reported from a collection that is being destroyed.
    destroying_ = true;
    Clear();
}

TCollectionItem* TCollection::Add()
{
    return Insert(Count());
}

TCollectionItem* TCollection::Insert(int Index)
{
    if (!itemClass_)
        return nullptr;
    BeginUpdate();
    TCollectionItem* item = itemClass_(this);
    // The item may have joined by its constructor already; if not, it joins here. Either way it
    // sits at the end until SetIndex moves it, and the update block turns these steps into one
    // report.
    if (item && item->collection_ != this)
        item->SetCollection(this);
    if (item)
        item->SetIndex(std::clamp(Index, 0, Count() - 1));
    EndUpdate();
    return item;
}

void TCollection::Delete(int Index)
{
    if (Index >= 0 && Index < Count()) {
        // Sent while the item is still whole. The delete then takes it out of items_ through its
        // destructor, which is what lets the loop in Clear end.
        Notify(items_[Index], cnDeleting);
        delete items_[Index];
    }
}

void TCollection::Clear()
{
    if (items_.isEmpty())
        return;
    BeginUpdate();
    while (!items_.isEmpty())
        Delete(Count() - 1);
    EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int ID) const
{
    for (TCollectionItem* item : items_) {
        if (item->id_ == ID)
            return item;
    }
    return nullptr;
}

void TCollection::BeginUpdate()
{
    ++updateCount_;
}

void TCollection::EndUpdate()
{
    // Unlike in TStrings, the end of the outermost block reports even if nothing changed.
    if (updateCount_ > 0 && --updateCount_ == 0)
        Changed(nullptr);
}

void TCollection::Assign(TPersistent* Source)
{
    auto* source = dynamic_cast<TCollection*>(Source);
    if (!source) {
        TPersistent::Assign(Source);
        return;
    }
    if (source == this)
        return;
    BeginUpdate();
    Clear();
    // Builds new items with new IDs and lets each take over its counterpart's content by its own
    // Assign.
    for (TCollectionItem* from : source->items_) {
        if (TCollectionItem* item = Add())
            item->Assign(from);
    }
    EndUpdate();
}

void TCollection::Update(TCollectionItem* Item)
{
    if (OnChange)
        OnChange(Item ? static_cast<TObject*>(Item) : this);
}

void TCollection::Notify(TCollectionItem*, TCollectionNotification) {}

void TCollection::InsertItem(TCollectionItem* Item, int Index)
{
    items_.insert(std::clamp(Index, 0, Count()), Item);
    Item->collection_ = this;
    // Each entry gets a new ID, so an item that leaves and returns is no longer found by its old
    // one.
    Item->id_ = nextId_++;
    Notify(Item, cnAdded);
    Changed(nullptr);
}

void TCollection::RemoveItem(TCollectionItem* Item)
{
    // Sent before the removal, so the item still has its index and collection.
    Notify(Item, cnExtracting);
    items_.removeOne(Item);
    Item->collection_ = nullptr;
    if (!destroying_)
        Changed(nullptr);
}

void TCollection::Changed(TCollectionItem* Item)
{
    if (updateCount_ == 0 && !destroying_)
        Update(Item);
}

} // namespace vcl
