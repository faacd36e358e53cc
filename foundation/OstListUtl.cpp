/*
 * Provides the basic containers and the reference-counted interface base. TOstObjectCollection
 * holds object pointers, frees them when it owns them, and reports changes through OnChange;
 * TOstKeyValueList does a similar job for string pairs. The keyed collections build two levels on
 * top of it: TOstKeyObjectCollection holds buckets by key prefix, and each bucket holds the items
 * whose keys share that prefix. Items are created on demand through the owning collection's
 * CreateItems.
 */
#include "OstListUtl.h"

#include "WinLocale.h"

#include <stdexcept>

// ---------------------------------------------------------------------------------------
// TOstObjectCollection

TOstObjectCollection::TOstObjectCollection() = default;

TOstObjectCollection::~TOstObjectCollection()
{
    BeforeDestruction();
}

// The flag keeps Clear from calling OnChange for a collection that is going away. A second call
// does no harm, as the list is then empty.
void TOstObjectCollection::BeforeDestruction()
{
    FDestroying = true;
    Clear();
}

int TOstObjectCollection::Add(TObject* Obj)
{
    // The index is taken before Changed, so a handler that alters the list does not affect the
    // result.
    FItems.append(Obj);
    const int index = int(FItems.size()) - 1;
    Changed();
    return index;
}

// An Index out of range is clamped, not refused: with three items, -2 inserts at 0 and 9 appends
// and returns 3.
int TOstObjectCollection::Insert(int Index, TObject* Obj)
{
    if (Index < 0)
        Index = 0;
    if (Index >= GetCount())
        return Add(Obj);
    FItems.insert(Index, Obj);
    Changed();
    return Index;
}

int TOstObjectCollection::IndexOf(const TObject* Obj) const
{
    for (int i = 0; i < int(FItems.size()); ++i)
        if (FItems.at(i) == Obj)
            return i;
    return -1;
}

// Throws for a bad Index, whereas Delete ignores one.
TObject* TOstObjectCollection::GetItem(int Index) const
{
    if (Index < 0 || Index >= GetCount())
        throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
    return FItems.at(Index);
}

void TOstObjectCollection::SetCapacity(int N)
{
    if (N > 0)
        FItems.reserve(N);
}

void TOstObjectCollection::Delete(int Index)
{
    if (Index < 0 || Index >= GetCount())
        return;
    TObject* item = FItems.at(Index);
    // The item is freed while still listed, and afterwards its pointer is only compared, not
    // followed. If B's destructor takes A out of [A, B, C], slot 1 holds C and IndexOf finds B at
    // 0; if B took itself out, nothing is left to remove.
    FreeItem(item);
    // The item's destructor may have changed the list.
    if (Index < GetCount() && FItems.at(Index) == item)
        FItems.removeAt(Index);
    else if (const int now = IndexOf(item); now >= 0)
        FItems.removeAt(now);
    Changed();
}

int TOstObjectCollection::Remove(TObject* Obj)
{
    const int index = IndexOf(Obj);
    if (index < 0)
        return -1;
    FreeItem(Obj);
    const int now = IndexOf(Obj);
    if (now >= 0)
        FItems.removeAt(now);
    Changed();
    // The position before freeing, even if the destructor moved the item.
    return index;
}

void TOstObjectCollection::Clear()
{
    if (FItems.isEmpty())
        return;
    for (int i = GetCount() - 1; i >= 0; --i) {
        // A destructor may have shortened the list, so an index now past the end is skipped.
        if (i >= GetCount())
            continue;
        FreeItem(FItems.at(i));
    }
    FItems.clear();
    if (!FDestroying)
        Changed();
}

void TOstObjectCollection::FreeItem(TObject* Obj)
{
    if (Obj && GetOwnsObjects())
        delete Obj;
}

bool TOstObjectCollection::GetOwnsObjects() const
{
    return OwnsObjects;
}

void TOstObjectCollection::Changed()
{
    if (OnChange)
        OnChange(this);
}

// ---------------------------------------------------------------------------------------
// TOstChangeObject

void TOstChangeObject::Changed()
{
    // While the update count is above 0 the change is dropped here and not remembered.
    if (FUpdateCount <= 0)
        DoChange();
}

void TOstChangeObject::DoChange()
{
    if (OnChange)
        OnChange(this);
}

// ---------------------------------------------------------------------------------------
// TOstKeyValueList

TOstKeyValueList::TOstKeyValueList(bool KeepEmptyValues) : KeepEmptyValues(KeepEmptyValues) {}

TOstKeyValueList::~TOstKeyValueList()
{
    Clear();
}

int TOstKeyValueList::IndexOfKey(const QString& Key) const
{
    if (Key.isEmpty())
        return -1;
    for (int i = 0; i < int(FPairs.size()); ++i)
        if (win::EqualIgnoreCase(FPairs.at(i).first, Key))
            return i;
    return -1;
}

// Does not check for an existing key. With duplicates, lookups find the first pair; SetValue is
// the way to replace a value.
void TOstKeyValueList::Add(const QString& Key, const QString& Value)
{
    if (Key.isEmpty())
        return;
    FPairs.append({Key, Value});
    Changed();
}

void TOstKeyValueList::Delete(int Index)
{
    if (Index < 0 || Index >= int(FPairs.size()))
        return;
    FPairs.removeAt(Index);
    Changed();
}

// An absent key and a key with an empty value both give an empty string; IndexOfKey tells them
// apart.
QString TOstKeyValueList::GetValue(const QString& Key) const
{
    const int index = IndexOfKey(Key);
    return index < 0 ? QString() : FPairs.at(index).second;
}

void TOstKeyValueList::SetValue(const QString& Key, const QString& Value)
{
    if (Key.isEmpty())
        return;
    const int index = IndexOfKey(Key);
    if (index < 0) {
        Add(Key, Value);
        return;
    }
    // For an existing key an empty value deletes the pair unless KeepEmptyValues is set. An
    // unchanged value causes no notification.
    if (KeepEmptyValues || !Value.isEmpty()) {
        if (FPairs.at(index).second != Value) {
            FPairs[index].second = Value;
            Changed();
        }
        return;
    }
    Delete(index);
}

void TOstKeyValueList::Clear()
{
    if (FPairs.isEmpty())
        return;
    FPairs.clear();
    Changed();
}

// ---------------------------------------------------------------------------------------
// Keyed collections

TOstKeyObjectItems::TOstKeyObjectItems(const QString& Key) : FKey(Key) {}

TOstKeyIndexObjectCollection::TOstKeyIndexObjectCollection(TOstKeyObjectCollection* Owner,
                                                           const QString& Prefix)
    : FOwner(Owner), FPrefix(Prefix)
{
}

bool TOstKeyIndexObjectCollection::IsCaseInsensitive() const
{
    return FOwner ? FOwner->CaseInsensitive : true;
}

TOstKeyObjectItems* TOstKeyIndexObjectCollection::FindItems(const QString& Key) const
{
    const bool ignoreCase = IsCaseInsensitive();
    for (TObject* item : FItems) {
        // The cast is unchecked, so a bucket must hold nothing but TOstKeyObjectItems.
        auto* items = static_cast<TOstKeyObjectItems*>(item);
        if (!items)
            continue;
        if (ignoreCase ? win::EqualIgnoreCase(items->GetKey(), Key) : items->GetKey() == Key)
            return items;
    }
    return nullptr;
}

TOstKeyObjectItems* TOstKeyIndexObjectCollection::FindOrAddItems(const QString& Key)
{
    // Without an owner there is nothing to create the items with, so the result is nullptr even
    // for a key that is present.
    if (!FOwner)
        return nullptr;
    if (TOstKeyObjectItems* found = FindItems(Key))
        return found;
    TOstKeyObjectItems* created = FOwner->CreateItems(Key);
    if (created)
        Add(created);
    return created;
}

TOstKeyObjectCollection::TOstKeyObjectCollection() = default;

// With PrefixLength 2 "Alpha" goes to bucket "Al"; with 0 or less all keys share one bucket.
// Changing PrefixLength once the collection is filled makes Find look in the wrong buckets.
QString TOstKeyObjectCollection::PrefixOf(const QString& Key) const
{
    return Key.left(PrefixLength < 0 ? 0 : PrefixLength);
}

bool TOstKeyObjectCollection::SameKey(const QString& A, const QString& B) const
{
    return CaseInsensitive ? win::EqualIgnoreCase(A, B) : A == B;
}

TOstKeyIndexObjectCollection* TOstKeyObjectCollection::FindBucket(const QString& Prefix) const
{
    for (TObject* item : FItems) {
        auto* bucket = static_cast<TOstKeyIndexObjectCollection*>(item);
        if (bucket && SameKey(bucket->GetPrefix(), Prefix))
            return bucket;
    }
    return nullptr;
}

TOstKeyIndexObjectCollection* TOstKeyObjectCollection::FindOrAddBucket(const QString& Prefix)
{
    if (TOstKeyIndexObjectCollection* found = FindBucket(Prefix))
        return found;
    auto* bucket = new TOstKeyIndexObjectCollection(this, Prefix);
    Add(bucket);
    return bucket;
}

// Creates nothing, unlike FindOrAdd, which adds the bucket and the items where they are missing.
TOstKeyObjectItems* TOstKeyObjectCollection::Find(const QString& Key) const
{
    TOstKeyIndexObjectCollection* bucket = FindBucket(PrefixOf(Key));
    return bucket ? bucket->FindItems(Key) : nullptr;
}

TOstKeyObjectItems* TOstKeyObjectCollection::FindOrAdd(const QString& Key)
{
    return FindOrAddBucket(PrefixOf(Key))->FindOrAddItems(Key);
}

TOstKeyObjectItems* TOstKeyObjectCollection::CreateItems(const QString& Key)
{
    return new TOstKeyObjectItems(Key);
}

// ---------------------------------------------------------------------------------------
// TOstInterface

TOstInterface::~TOstInterface()
{
    FDestroying.store(true);
}

// Returns the pointer without adding a reference; QueryInterface does that.
void* TOstInterface::GetInterface(const IID& Iid)
{
    if (Iid == IID_IUnknown)
        return static_cast<IUnknown*>(this);
    return nullptr;
}

HRESULT TOstInterface::QueryInterface(const IID& Iid, void** Obj)
{
    void* found = GetInterface(Iid);
    if (Obj)
        *Obj = found;
    if (!found)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

int TOstInterface::AddRef()
{
    return FRefCount.fetch_add(1) + 1;
}

int TOstInterface::Release()
{
    // The count is kept in a local because the object may be gone by the return. The flag stops a
    // Release made during destruction from deleting a second time.
    const int count = FRefCount.fetch_sub(1) - 1;
    if (count == 0 && !FDestroying.load()) {
        FDestroying.store(true);
        delete this;
    }
    return count;
}

// Deletes whatever the reference count is. The flag is set before the delete because destructors
// of derived classes run before ~TOstInterface and may still call AddRef and Release.
void TOstInterface::Destroy()
{
    FDestroying.store(true);
    delete this;
}
