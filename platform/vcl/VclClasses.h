#pragma once

// Persistent objects and components: ownership, names and free notification.

#include "WinObject.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>

namespace vcl {

// The root shared with the system's own classes.
using TObject = win::TObject;

class TPersistent : public TObject {
public:
    ~TPersistent() override;
    // Copies Source into this object; the base asks Source to assign itself to this one.
    virtual void Assign(TPersistent* Source);

protected:
    // Copies this object into Dest; returns quietly when Dest's kind is not understood.
    virtual void AssignTo(TPersistent* Dest);
};

class TComponent;

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum class TOperation { opInsert, opRemove };
using enum TOperation;

enum TComponentStateFlag : unsigned {
    csLoading = 1u << 0,
    csReading = 1u << 1,
    csWriting = 1u << 2,
    csDestroying = 1u << 3,
    csDesigning = 1u << 4,
    csFreeNotification = 1u << 5,
};
using TComponentState = unsigned;

// A component is owned by its Owner, which frees it with itself, and tells the
// components that asked for it (FreeNotification) when it goes.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* GetOwner() const { return owner_; }
    const QString& GetName() const { return name_; }
    // Refuses (false) a name that is not an identifier or is taken by a sibling.
    virtual bool SetName(const QString& NewName);

    int ComponentCount() const { return int(components_.size()); }
    TComponent* Components(int Index) const;
    int GetComponentIndex() const;
    // Case-insensitive, among the directly owned components.
    TComponent* FindComponent(const QString& AName) const;

    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);
    void DestroyComponents();

    // AComponent's Notification(this, opRemove) runs when this component is freed.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    TComponentState ComponentState() const { return state_; }
    bool Destroying() const { return (state_ & csDestroying) != 0; }

    // Called once a form and its owned components are completely created.
    virtual void Loaded();

    std::intptr_t Tag = 0;

protected:
    virtual void Notification(TComponent* AComponent, TOperation Operation);
    // Marks this component and its owned ones as being freed, so that handlers skip them.
    void BeginDestroy();
    void SetState(TComponentStateFlag Flag, bool On);

private:
    void Insert(TComponent* AComponent);
    void Remove(TComponent* AComponent);
    void AddFreeNotifier(TComponent* AComponent);
    void RemoveFreeNotifier(TComponent* AComponent);

    TComponent* owner_ = nullptr;
    QString name_;
    QList<TComponent*> components_;
    QList<TComponent*> freeNotifies_;
    TComponentState state_ = 0;
};

// A list of texts, each with an object pointer beside it (not owned), that tells its
// owner of changes.
class TStrings : public TPersistent {
public:
    int Count() const { return int(items_.size()); }
    QString Strings(int Index) const { return Index >= 0 && Index < Count() ? items_[Index].text : QString(); }
    QString operator[](int Index) const { return Strings(Index); }
    void SetStrings(int Index, const QString& S);
    void* Objects(int Index) const { return Index >= 0 && Index < Count() ? items_[Index].object : nullptr; }
    void SetObjects(int Index, void* Object);
    // Bits that a list control keeps with a row (a check state); they move with the row.
    std::uint32_t ItemFlags(int Index) const { return Index >= 0 && Index < Count() ? items_[Index].flags : 0; }
    void SetItemFlags(int Index, std::uint32_t Flags);
    int Add(const QString& S) { return AddObject(S, nullptr); }
    int AddObject(const QString& S, void* Object);
    void Insert(int Index, const QString& S) { InsertObject(Index, S, nullptr); }
    void InsertObject(int Index, const QString& S, void* Object);
    void Delete(int Index);
    void Move(int CurIndex, int NewIndex);
    void Clear();
    // Case-insensitive, as the class library compares list texts; -1 when absent.
    int IndexOf(const QString& S) const;
    int IndexOfObject(const void* Object) const;
    // The texts joined with CR LF after each, and split again on CR LF, LF or CR.
    QString GetText() const;
    void SetText(const QString& Value);
    QStringList ToStringList() const;
    void SetStringList(const QStringList& List);
    void Assign(TPersistent* Source) override;
    void BeginUpdate();
    void EndUpdate();

    TNotifyEvent OnChange;

protected:
    virtual void Changed();

private:
    struct Item {
        QString text;
        void* object = nullptr;
        std::uint32_t flags = 0;
    };
    QList<Item> items_;
    int updating_ = 0;
    bool pending_ = false;
};

using TStringList = TStrings;

class TCollection;

// An item of a collection: it enters the collection it is made for and leaves it when it
// is freed.
class TCollectionItem : public TPersistent {
public:
    explicit TCollectionItem(TCollection* Collection);
    ~TCollectionItem() override;
    TCollectionItem(const TCollectionItem&) = delete;
    TCollectionItem& operator=(const TCollectionItem&) = delete;

    TCollection* GetCollection() const { return collection_; }
    // Moves the item to the end of another collection (null: to none).
    void SetCollection(TCollection* Value);
    // The position in the collection (-1 in none); setting it moves the item.
    int GetIndex() const;
    void SetIndex(int Value);
    // Unique in its collection and never reused there.
    int ID() const { return id_; }
    virtual QString GetDisplayName() const { return QString(); }

protected:
    // Tells the collection that this item changed, or with AllItems that every item did.
    void Changed(bool AllItems);

private:
    friend class TCollection;
    TCollection* collection_ = nullptr;
    int id_ = 0;
};

enum TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

// An owning list of items of one class, made by the collection (Add, Insert).
class TCollection : public TPersistent {
public:
    using TItemClass = std::function<TCollectionItem*(TCollection* Collection)>;
    explicit TCollection(TItemClass ItemClass);
    ~TCollection() override;
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;

    TCollectionItem* Add();
    // Index is clamped to 0..Count.
    TCollectionItem* Insert(int Index);
    // Frees the item; an index outside the list is ignored.
    void Delete(int Index);
    void Clear();
    int Count() const { return int(items_.size()); }
    TCollectionItem* Items(int Index) const { return items_.value(Index); }
    template <class T>
    T* ItemAs(int Index) const { return static_cast<T*>(Items(Index)); }
    TCollectionItem* FindItemID(int ID) const;
    // Changes inside an update bracket are told once, as a change of every item, at its end.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }
    // Replaces the items with new ones, each assigned from Source's item at its index.
    void Assign(TPersistent* Source) override;
    // The component the collection belongs to; none here.
    virtual TPersistent* GetOwner() const { return nullptr; }

    // Told by Update: the sender is the item that changed, or the collection.
    TNotifyEvent OnChange;

protected:
    // An item (null: every item, or the list itself) changed; not while updating.
    virtual void Update(TCollectionItem* Item);
    virtual void Notify(TCollectionItem* Item, TCollectionNotification Action);

private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem* Item, int Index);
    void RemoveItem(TCollectionItem* Item);
    void Changed(TCollectionItem* Item);

    TItemClass itemClass_;
    QList<TCollectionItem*> items_;
    int nextId_ = 0;
    int updateCount_ = 0;
    bool destroying_ = false;
};

// A collection that knows its component.
class TOwnedCollection : public TCollection {
public:
    TOwnedCollection(TPersistent* AOwner, TItemClass ItemClass) : TCollection(std::move(ItemClass)), owner_(AOwner) {}
    TPersistent* GetOwner() const override { return owner_; }

private:
    TPersistent* owner_;
};

} // namespace vcl
