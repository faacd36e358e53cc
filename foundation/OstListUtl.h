#pragma once

// Owning collections, the text pair list, keyed object lists and the reference-counted
// interface base.
//
// Every lookup is a linear scan in insertion order; the first match wins. None of these
// classes is thread-safe.

#include "WinObject.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <atomic>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

// The root of the system's object classes, shared with the class library.
using TObject = win::TObject;

using TOstNotifyEvent = std::function<void(TObject* Sender)>;

// Releases the object held in a field: the field is cleared first, then the object is
// destroyed, so code run by the destructor no longer finds it there.
template <class T>
void OstFreeAndNil(T*& Obj);

// An owning list of objects. Derived classes that override Clear, FreeItem or
// GetOwnsObjects call BeforeDestruction() first thing in their destructor, so that their
// overrides still release the items (a base destructor only sees the base's slots).
class TOstObjectCollection : public TObject {
public:
    TOstObjectCollection();
    ~TOstObjectCollection() override;
    TOstObjectCollection(const TOstObjectCollection&) = delete;
    TOstObjectCollection& operator=(const TOstObjectCollection&) = delete;

    // Appends Obj (null too), notifies, returns the new index.
    int Add(TObject* Obj);
    // Index below 0 counts as 0; at or past the end appends. Returns the index used.
    int Insert(int Index, TObject* Obj);
    // Position of that very object, -1 when absent.
    int IndexOf(const TObject* Obj) const;
    int GetCount() const { return int(FItems.size()); }
    // An Index outside 0..Count-1 is a programming error: throws std::out_of_range.
    TObject* GetItem(int Index) const;
    template <class T>
    T* ItemAs(int Index) const { return static_cast<T*>(GetItem(Index)); }
    void SetCapacity(int N);

    // Out-of-range indexes are ignored. The item is released before its entry leaves.
    virtual void Delete(int Index);
    // Returns the former index, or -1 when Obj is not held.
    int Remove(TObject* Obj);
    // Releases all items last to first, then notifies (not while destroying, not when
    // already empty).
    virtual void Clear();

    bool OwnsObjects = true;
    TOstNotifyEvent OnChange;

    bool IsDestroying() const { return FDestroying; }

protected:
    virtual void FreeItem(TObject* Obj);
    virtual bool GetOwnsObjects() const;
    virtual void Changed();
    // Marks the collection as being destroyed and clears it without notifying.
    void BeforeDestruction();

    // Derived collections may reach the entries directly (for example to reorder them).
    QList<TObject*> FItems;

private:
    bool FDestroying = false;
};

// An object with a change notification.
class TOstChangeObject : public TObject {
public:
    TOstChangeObject() = default;
    // Fires DoChange only while the update count is 0 or below.
    void Changed();
    TOstNotifyEvent OnChange;

protected:
    virtual void DoChange();
    int FUpdateCount = 0;
};

// A list of text pairs; keys compare ignoring case (user locale), may occur twice
// (lookups find the first) and are never empty. Unlike the collections it clears with
// a notification when destroyed while holding pairs.
class TOstKeyValueList : public TOstChangeObject {
public:
    explicit TOstKeyValueList(bool KeepEmptyValues);
    ~TOstKeyValueList() override;

    // -1 for an empty Key or when absent.
    int IndexOfKey(const QString& Key) const;
    // Appends without looking for the key; an empty Key is ignored.
    void Add(const QString& Key, const QString& Value);
    void Delete(int Index);
    QString GetValue(const QString& Key) const;
    // Adds a missing key (even with an empty Value), replaces a different value, and
    // deletes the pair for an empty Value unless KeepEmptyValues.
    void SetValue(const QString& Key, const QString& Value);
    void Clear();

    int GetCount() const { return int(FPairs.size()); }
    const bool KeepEmptyValues;

private:
    QList<std::pair<QString, QString>> FPairs;
};

class TOstKeyObjectCollection;

// The objects stored under one key.
class TOstKeyObjectItems : public TOstObjectCollection {
public:
    explicit TOstKeyObjectItems(const QString& Key);
    const QString& GetKey() const { return FKey; }

private:
    QString FKey;
};

// One bucket of a keyed collection: the per-key objects whose keys begin with Prefix.
class TOstKeyIndexObjectCollection : public TOstObjectCollection {
public:
    TOstKeyIndexObjectCollection(TOstKeyObjectCollection* Owner, const QString& Prefix);

    // The owner's CaseInsensitive; True without an owner.
    bool IsCaseInsensitive() const;
    TOstKeyObjectItems* FindItems(const QString& Key) const;
    // Null when the bucket has no owner.
    TOstKeyObjectItems* FindOrAddItems(const QString& Key);
    TOstKeyObjectItems* GetItems(int Index) const { return ItemAs<TOstKeyObjectItems>(Index); }

    TOstKeyObjectCollection* GetOwner() const { return FOwner; }
    const QString& GetPrefix() const { return FPrefix; }

private:
    TOstKeyObjectCollection* FOwner;
    QString FPrefix;
};

// A two-level keyed container: buckets by the first PrefixLength characters of a key,
// then per-key object lists.
class TOstKeyObjectCollection : public TOstObjectCollection {
public:
    TOstKeyObjectCollection();

    TOstKeyIndexObjectCollection* FindBucket(const QString& Prefix) const;
    TOstKeyIndexObjectCollection* FindOrAddBucket(const QString& Prefix);
    TOstKeyObjectItems* Find(const QString& Key) const;
    TOstKeyObjectItems* FindOrAdd(const QString& Key);
    TOstKeyIndexObjectCollection* GetBucket(int Index) const
    {
        return ItemAs<TOstKeyIndexObjectCollection>(Index);
    }

    // Makes the object that stands for one key; may answer null (nothing is added).
    virtual TOstKeyObjectItems* CreateItems(const QString& Key);

    bool CaseInsensitive = true;
    int PrefixLength = 1;

    // The key's bucket prefix: its first PrefixLength characters.
    QString PrefixOf(const QString& Key) const;
    // Key comparison under CaseInsensitive.
    bool SameKey(const QString& A, const QString& B) const;
};

// COM-style interfaces handed to the platform.
using HRESULT = win::HRESULT;
using win::E_NOINTERFACE;
using win::IID;
using win::IID_IUnknown;
using win::IUnknown;
using win::S_OK;

// The reference-counted base. An interface of a derived class derives from IUnknown
// virtually and is listed by GetInterface; its IUnknown calls land here.
// Destroy (or OstFreeAndNil) marks the object before its destructors run, so a Release
// reached during destruction frees nothing a second time.
class TOstInterface : public TObject, public virtual IUnknown {
public:
    TOstInterface() = default;
    ~TOstInterface() override;

    HRESULT QueryInterface(const IID& Iid, void** Obj) override;
    int AddRef() override;
    int Release() override;
    void Destroy();

    int GetRefCount() const { return FRefCount.load(); }
    bool IsDestroying() const { return FDestroying.load(); }
    void BeginDestroy() { FDestroying.store(true); }

protected:
    // The class's interface table: the interface pointer for Iid, null when not
    // implemented. The base answers IID_IUnknown.
    virtual void* GetInterface(const IID& Iid);

private:
    std::atomic<int> FRefCount{0};
    std::atomic<bool> FDestroying{false};
};

template <class T>
void OstFreeAndNil(T*& Obj)
{
    T* object = Obj;
    if (!object)
        return;
    Obj = nullptr;
    if constexpr (std::is_base_of_v<TOstInterface, T>)
        object->BeginDestroy();
    delete object;
}
