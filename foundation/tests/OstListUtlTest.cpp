/*
 * Checks the ownership and notification rules of the object list, the key-value list, the keyed
 * object buckets and the reference-counted interface base. Much of what matters happens inside
 * destructors, so helper objects report their own end to logs, counters or pools that are declared
 * outside the scope under test. The containers do not behave alike: an object collection dies
 * silently, while a filled key-value list notifies once more. Likewise a bad index is ignored by
 * Delete but throws from GetItem.
 */
#include "OstListUtl.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// An item that notes its destruction, and whether its collection still held it then.
struct Tracked : TObject {
    // The log and the owner are borrowed and must outlive the item, because the destructor uses
    // both.
    Tracked(int id, std::vector<int>* log, const TOstObjectCollection* owner = nullptr)
        : id(id), log(log), owner(owner)
    {
    }
    ~Tracked() override
    {
        log->push_back(id);
        // Asks the collection from inside the destructor, so the answer shows whether the entry is
        // removed before or after the object dies.
        if (owner)
            heldWhileDying.push_back(owner->IndexOf(this) >= 0);
    }
    int id;
    std::vector<int>* log;
    const TOstObjectCollection* owner;
    // Static, so the answers survive the items. They also survive a test, which is why the test
    // that reads them clears them first.
    static std::vector<bool> heldWhileDying;
};
std::vector<bool> Tracked::heldWhileDying;

struct Counting {
    int changes = 0;
    // The handler captures this counter by address, so the counter must be alive whenever the list
    // notifies.
    TOstNotifyEvent handler() { return [this](TObject*) { ++changes; }; }
};

} // namespace

TEST(OstObjectCollectionTest, NotifiesOncePerChangeAndNotForNoOps)
{
    std::vector<int> log;
    TOstObjectCollection list;
    Counting count;
    list.OnChange = count.handler();

    list.Clear(); // empty: nothing to tell
    EXPECT_EQ(count.changes, 0);

    EXPECT_EQ(list.Add(new Tracked(1, &log)), 0);
    EXPECT_EQ(list.Add(nullptr), 1); // null is stored like any other
    // Insert clamps its index: -5 becomes 0, and 3 + 3 = 6 becomes 3, the end. The list is then 2,
    // 1, null, 3.
    EXPECT_EQ(list.Insert(-5, new Tracked(2, &log)), 0);
    EXPECT_EQ(list.Insert(list.GetCount() + 3, new Tracked(3, &log)), 3);
    EXPECT_EQ(count.changes, 4);
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.ItemAs<Tracked>(0)->id, 2);
    EXPECT_EQ(list.ItemAs<Tracked>(1)->id, 1);
    EXPECT_EQ(list.GetItem(2), nullptr);
    EXPECT_EQ(list.ItemAs<Tracked>(3)->id, 3);

    list.Delete(-1);
    list.Delete(list.GetCount());
    EXPECT_EQ(count.changes, 4);
    EXPECT_EQ(list.GetCount(), 4);

    // Remove frees only what it finds. The stranger stays with the caller, who deletes it and then
    // wipes its 99 from the log.
    Tracked* stranger = new Tracked(99, &log);
    EXPECT_EQ(list.Remove(stranger), -1);
    EXPECT_EQ(count.changes, 4);
    delete stranger;
    log.clear();

    // Clear releases last to first and tells once, with everything gone.
    int countSeen = -1;
    std::vector<int> destroyedSeen;
    // Copies the state at the moment of the call, which shows that the notification comes after
    // the last release and not between releases.
    list.OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &list);
        countSeen = list.GetCount();
        destroyedSeen = log;
        ++count.changes;
    };
    list.Clear();
    EXPECT_EQ(count.changes, 5);
    EXPECT_EQ(countSeen, 0);
    // The reverse of 2, 1, null, 3; the null entry leaves no trace in the log.
    EXPECT_EQ(destroyedSeen, (std::vector<int>{3, 1, 2}));
}

TEST(OstObjectCollectionTest, DestructionReleasesLastToFirstWithoutNotifying)
{
    std::vector<int> log;
    int changes = 0;
    {
        TOstObjectCollection list;
        for (int i = 1; i <= 4; ++i)
            list.Add(new Tracked(i, &log));
        // Attached only after the items are added, so any call counted here would come from the
        // destructor.
        list.OnChange = [&](TObject*) { ++changes; };
    }
    EXPECT_EQ(log, (std::vector<int>{4, 3, 2, 1}));
    EXPECT_EQ(changes, 0);
}

TEST(OstObjectCollectionTest, ItemIsDestroyedBeforeItsEntryLeaves)
{
    std::vector<int> log;
    Tracked::heldWhileDying.clear();
    TOstObjectCollection list;
    list.Add(new Tracked(1, &log, &list));
    Tracked* second = new Tracked(2, &log, &list);
    list.Add(second);
    list.Add(new Tracked(3, &log, &list));

    // Remove answers the index the item had. What is left is 1, 3, so Delete(0) frees item 1 and
    // Clear frees item 3.
    EXPECT_EQ(list.Remove(second), 1);
    list.Delete(0);
    list.Clear();
    EXPECT_EQ(log, (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(Tracked::heldWhileDying, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(OstObjectCollectionTest, NotOwningLeavesObjectsAlive)
{
    std::vector<int> log;
    auto a = std::make_unique<Tracked>(1, &log);
    auto b = std::make_unique<Tracked>(2, &log);
    auto c = std::make_unique<Tracked>(3, &log);
    {
        TOstObjectCollection list;
        // Must be off before the first removal, as the unique pointers own the objects and a
        // second delete would follow.
        list.OwnsObjects = false;
        list.Add(a.get());
        list.Add(b.get());
        list.Add(c.get());
        EXPECT_EQ(list.Remove(b.get()), 1);
        list.Delete(0);
        EXPECT_EQ(list.IndexOf(c.get()), 0);
        list.Clear();
        // Refills the list so that its destructor, too, has an entry it must leave alone.
        list.Add(c.get());
    }
    EXPECT_TRUE(log.empty());
}

TEST(OstObjectCollectionTest, IndexOutsideTheListIsAProgrammingError)
{
    TOstObjectCollection list;
    EXPECT_THROW(list.GetItem(0), std::out_of_range);
    list.Add(nullptr);
    EXPECT_THROW(list.GetItem(-1), std::out_of_range);
    EXPECT_THROW(list.GetItem(1), std::out_of_range);
    // A null entry is a valid one: only the index decides whether GetItem throws.
    EXPECT_NO_THROW(list.GetItem(0));
}

namespace {

// A collection that keeps its items in a pool of its own instead of destroying them.
class PoolingCollection : public TOstObjectCollection {
public:
    explicit PoolingCollection(std::vector<TObject*>* pool) : pool(pool) {}
    // Once the base destructor runs, virtual calls no longer reach this class. The items must
    // therefore be released from here, while the override and the pool pointer still exist;
    // otherwise the base FreeItem would get them.
    ~PoolingCollection() override { BeforeDestruction(); }

protected:
    // Ownership passes to whoever holds the pool, so the test deletes the items itself.
    void FreeItem(TObject* Obj) override { pool->push_back(Obj); }

private:
    std::vector<TObject*>* pool;
};

} // namespace

TEST(OstObjectCollectionTest, OverriddenFreeItemStillRunsWhenTheCollectionIsDestroyed)
{
    std::vector<int> log;
    std::vector<TObject*> pool;
    {
        PoolingCollection list(&pool);
        list.Add(new Tracked(1, &log));
        list.Add(new Tracked(2, &log));
    }
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(pool.size(), 2u);
    for (TObject* item : pool)
        delete item;
    // Pooling keeps the last-to-first release order, so item 2 entered the pool first.
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
}

TEST(OstFreeAndNilTest, ClearsTheVariableBeforeTheObjectDies)
{
    struct Watched : TObject {
        Watched(Watched** field, bool* clearedFirst) : field(field), clearedFirst(clearedFirst) {}
        // Looks at the owner's variable through its address, so that variable must outlive the
        // object.
        ~Watched() override { *clearedFirst = (*field == nullptr); }
        Watched** field;
        bool* clearedFirst;
    };
    bool clearedFirst = false;
    Watched* field = nullptr;
    // The object receives the address of the very variable that will point to it.
    field = new Watched(&field, &clearedFirst);
    OstFreeAndNil(field);
    EXPECT_EQ(field, nullptr);
    EXPECT_TRUE(clearedFirst);
    OstFreeAndNil(field); // a null variable is left alone
    EXPECT_EQ(field, nullptr);
}

TEST(OstKeyValueListTest, SetValueAddsReplacesAndDeletes)
{
    // With false, setting an empty value on an existing key deletes the entry; with true, as in
    // the next test, the entry stays with an empty value.
    TOstKeyValueList list(false);
    Counting count;
    list.OnChange = count.handler();

    // A missing key is added even with an empty value; the same call again deletes it.
    list.SetValue(QStringLiteral("Height"), QString());
    EXPECT_EQ(list.IndexOfKey(QStringLiteral("height")), 0);
    EXPECT_EQ(count.changes, 1);
    list.SetValue(QStringLiteral("HEIGHT"), QString());
    EXPECT_EQ(list.IndexOfKey(QStringLiteral("Height")), -1);
    EXPECT_EQ(count.changes, 2);

    list.SetValue(QStringLiteral("Mode"), QStringLiteral("open"));
    // Keys ignore case but values do not, so this call finds the entry and sees an equal value.
    list.SetValue(QStringLiteral("mode"), QStringLiteral("open"));
    EXPECT_EQ(count.changes, 3); // an equal value changes nothing
    list.SetValue(QStringLiteral("MODE"), QStringLiteral("Open"));
    EXPECT_EQ(count.changes, 4); // differs in case: replaced
    EXPECT_EQ(list.GetValue(QStringLiteral("Mode")), QStringLiteral("Open"));
    EXPECT_EQ(list.GetCount(), 1);

    // An empty key is refused by both SetValue and Add, without a notification.
    list.SetValue(QString(), QStringLiteral("x"));
    list.Add(QString(), QStringLiteral("x"));
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.IndexOfKey(QString()), -1);
    EXPECT_EQ(count.changes, 4);

    list.Delete(5);
    list.Delete(-1);
    EXPECT_EQ(count.changes, 4);

    // The list must be empty when this test ends: the counter is destroyed before it, and a filled
    // list would still call the handler from its destructor.
    list.Clear();
    EXPECT_EQ(count.changes, 5);
    list.Clear();
    EXPECT_EQ(count.changes, 5);

    int destroyedChanges = 0;
    {
        TOstKeyValueList empty(false);
        empty.OnChange = [&](TObject*) { ++destroyedChanges; };
    }
    {
        TOstKeyValueList filled(false);
        filled.Add(QStringLiteral("a"), QStringLiteral("1"));
        filled.OnChange = [&](TObject*) { ++destroyedChanges; };
    }
    // The one call comes from the filled list as it dies, because its handler was attached after
    // the Add. The empty list has nothing to tell.
    EXPECT_EQ(destroyedChanges, 1);
}

TEST(OstKeyValueListTest, DuplicateKeysAndKeptEmptyValues)
{
    TOstKeyValueList list(true);
    list.Add(QStringLiteral("k"), QStringLiteral("first"));
    // Add does not look for an existing key. Lookups stop at the first match, so this entry stays
    // hidden until the one before it is deleted.
    list.Add(QStringLiteral("K"), QStringLiteral("second"));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetValue(QStringLiteral("k")), QStringLiteral("first"));
    EXPECT_EQ(list.GetValue(QStringLiteral("absent")), QString());

    // Changes the first match only; the second entry keeps its value.
    list.SetValue(QStringLiteral("k"), QString()); // kept, as empty values are
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetValue(QStringLiteral("k")), QString());
    list.Delete(0);
    EXPECT_EQ(list.GetValue(QStringLiteral("k")), QStringLiteral("second"));

    // Case is ignored beyond ASCII too.
    list.SetValue(QStringLiteral("Größe"), QStringLiteral("1"));
    // Case is compared letter by letter: "ß" does not match "SS", though "ö" matches "Ö".
    EXPECT_EQ(list.GetValue(QStringLiteral("GRÖSSE")), QString());
    EXPECT_EQ(list.GetValue(QStringLiteral("GRÖßE")), QStringLiteral("1"));
}

namespace {

struct LinkItems : TOstKeyObjectItems {
    using TOstKeyObjectItems::TOstKeyObjectItems;
    int tag = 7;
};

class LinkCollection : public TOstKeyObjectCollection {
public:
    bool refuse = false;
    int made = 0;
    // The hook through which FindOrAdd obtains the object for a new key. Returning null refuses
    // the key, and FindOrAdd then answers null as well.
    TOstKeyObjectItems* CreateItems(const QString& Key) override
    {
        if (refuse)
            return nullptr;
        ++made;
        return new LinkItems(Key);
    }
};

} // namespace

TEST(OstKeyObjectCollectionTest, KeysShareBucketsAndItemsIgnoringCase)
{
    TOstKeyObjectCollection keyed;
    EXPECT_EQ(keyed.Find(QStringLiteral("abc")), nullptr);
    EXPECT_EQ(keyed.Find(QString()), nullptr);
    EXPECT_EQ(keyed.GetCount(), 0); // finding creates nothing

    TOstKeyObjectItems* abc = keyed.FindOrAdd(QStringLiteral("abc"));
    ASSERT_NE(abc, nullptr);
    // The key keeps the spelling it was first added with; later spellings only find it.
    EXPECT_EQ(abc->GetKey(), QStringLiteral("abc"));
    EXPECT_EQ(keyed.FindOrAdd(QStringLiteral("ABC")), abc);
    EXPECT_EQ(keyed.Find(QStringLiteral("Abc")), abc);
    // Buckets go by the first character unless PrefixLength says otherwise, so "axe" joins "abc"
    // in one bucket but gets its own items.
    TOstKeyObjectItems* axe = keyed.FindOrAdd(QStringLiteral("axe"));
    EXPECT_NE(axe, abc);
    EXPECT_EQ(keyed.GetCount(), 1); // one bucket "a"
    EXPECT_EQ(keyed.GetBucket(0)->GetCount(), 2);
    EXPECT_EQ(keyed.GetBucket(0)->GetOwner(), &keyed);

    // Unlike in the key-value list, an empty key is valid here and gets a bucket with an empty
    // prefix.
    TOstKeyObjectItems* empty = keyed.FindOrAdd(QString());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(keyed.Find(QString()), empty);
    EXPECT_EQ(keyed.GetCount(), 2);
    EXPECT_EQ(keyed.GetBucket(1)->GetPrefix(), QString());

    abc->Add(new TObject);
    EXPECT_EQ(keyed.Find(QStringLiteral("ABC"))->GetCount(), 1);
}

TEST(OstKeyObjectCollectionTest, CaseSensitiveKeysAndLongerPrefixes)
{
    TOstKeyObjectCollection keyed;
    // Both settings come before the first key, because they decide which bucket a key goes to.
    // Here "abc" and "abd" share "ab", "ABC" goes to "AB" and "a" to "a", which makes three
    // buckets.
    keyed.CaseInsensitive = false;
    keyed.PrefixLength = 2;
    TOstKeyObjectItems* lower = keyed.FindOrAdd(QStringLiteral("abc"));
    TOstKeyObjectItems* upper = keyed.FindOrAdd(QStringLiteral("ABC"));
    EXPECT_NE(lower, upper);
    keyed.FindOrAdd(QStringLiteral("abd"));
    keyed.FindOrAdd(QStringLiteral("a")); // shorter than the prefix: the whole key
    EXPECT_EQ(keyed.GetCount(), 3);
    EXPECT_EQ(keyed.GetBucket(0)->GetPrefix(), QStringLiteral("ab"));
    EXPECT_EQ(keyed.GetBucket(0)->GetCount(), 2);
    EXPECT_EQ(keyed.Find(QStringLiteral("Abc")), nullptr);

    // A bucket without an owner compares ignoring case and creates nothing.
    TOstKeyIndexObjectCollection loose(nullptr, QStringLiteral("x"));
    EXPECT_TRUE(loose.IsCaseInsensitive());
    EXPECT_EQ(loose.FindOrAddItems(QStringLiteral("xy")), nullptr);
    // Items may also be put into a bucket directly, and lookups then find them by their own key.
    loose.Add(new TOstKeyObjectItems(QStringLiteral("xy")));
    EXPECT_NE(loose.FindItems(QStringLiteral("XY")), nullptr);
}

TEST(OstKeyObjectCollectionTest, CreateItemsDecidesWhatStandsForAKey)
{
    LinkCollection keyed;
    auto* made = dynamic_cast<LinkItems*>(keyed.FindOrAdd(QStringLiteral("Type")));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->tag, 7);
    EXPECT_EQ(keyed.FindOrAdd(QStringLiteral("TYPE")), made);
    // The second spelling was answered from the bucket without asking the hook again.
    EXPECT_EQ(keyed.made, 1);

    keyed.refuse = true;
    EXPECT_EQ(keyed.FindOrAdd(QStringLiteral("Other")), nullptr);
    EXPECT_EQ(keyed.Find(QStringLiteral("Other")), nullptr);
    // The bucket exists before the hook is asked, so a refusal leaves it empty, and Find has to
    // cope with that.
    EXPECT_EQ(keyed.GetBucket(1)->GetCount(), 0); // the bucket was made, empty
}

namespace {

const IID IID_IHelpSite(0x6f1c2a10, 0x1b2c, 0x4d3e, 0x8f, 0x10, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66);

// Virtual inheritance gives HelpSite a single IUnknown, so the counting in TOstInterface also
// serves calls made through IHelpSite.
struct IHelpSite : virtual IUnknown {
    virtual int Ping() = 0;
};

// Holds a reference on itself that the "platform" lets go of while the owner frees it.
class HelpSite : public TOstInterface, public IHelpSite {
public:
    explicit HelpSite(int* destroyed) : destroyed(destroyed) {}
    ~HelpSite() override
    {
        // Drops the object's own reference while it is already being destroyed. The count reaches
        // zero a second time, and that must not start another delete.
        if (selfReference)
            Release();
        ++*destroyed;
    }
    int Ping() override { return 42; }
    bool selfReference = false;

protected:
    void* GetInterface(const IID& Iid) override
    {
        // The cast matters: the result travels as a void pointer and is read back as IHelpSite,
        // whose address can differ from that of the whole object. Other ids go on to the base.
        if (Iid == IID_IHelpSite)
            return static_cast<IHelpSite*>(this);
        return TOstInterface::GetInterface(Iid);
    }

private:
    int* destroyed;
};

} // namespace

TEST(OstInterfaceTest, ReferenceCountingAndInterfaceTable)
{
    int destroyed = 0;
    auto* site = new HelpSite(&destroyed);
    IHelpSite* help = nullptr;
    EXPECT_EQ(site->QueryInterface(IID_IHelpSite, reinterpret_cast<void**>(&help)), S_OK);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->Ping(), 42);
    // A new object starts at zero, so the reference taken by QueryInterface is the first.
    EXPECT_EQ(site->GetRefCount(), 1);

    // Starts as non-null to prove that a failed query resets the output.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(site->QueryInterface(QUuid::createUuid(), &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    IUnknown* unknown = nullptr;
    EXPECT_EQ(help->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // One reference each for help and unknown, and this makes three. Every Release answers what is
    // left, and the one that reaches zero destroys the object, after which all three pointers are
    // dead.
    EXPECT_EQ(help->AddRef(), 3);
    EXPECT_EQ(unknown->Release(), 2);
    EXPECT_EQ(help->Release(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(help->Release(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(OstInterfaceTest, ReleaseDuringDestructionDoesNotDestroyTwice)
{
    int destroyed = 0;
    auto* site = new HelpSite(&destroyed);
    // This reference stands for the one the object holds on itself and gives back in its
    // destructor.
    site->AddRef();
    site->selfReference = true;
    // Deletes directly, whatever the count says.
    OstFreeAndNil(site);
    EXPECT_EQ(site, nullptr);
    EXPECT_EQ(destroyed, 1);

    auto* other = new HelpSite(&destroyed);
    other->AddRef();
    other->selfReference = true;
    // Destroy ends the object directly too, and the total of 2 shows that each object died exactly
    // once.
    other->Destroy();
    EXPECT_EQ(destroyed, 2);
}
