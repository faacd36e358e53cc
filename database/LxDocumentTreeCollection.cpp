/*
 * Holds trees of documents with three check states, 0 unchecked, 1 partly and 2 checked, and keeps
 * them in agreement. A new state goes down to the documents, from each of them up through its
 * groups and, in a product tree, across to items of the same type. Those items are found through
 * lists keyed by item text, which a worker thread fills from a queue, so a tree waits for the
 * worker before it goes away. Check-list import and merging both go through SetCheckState, so they
 * follow the same rules. The rest finds items, puts them in order and stores the user's list.
 */
#include "LxDocumentTreeCollection.h"

#include "kesLxBase.h"
#include "kesLxFovIOManager.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "OstThrdUtl.h"
#include "OstWinUtl.h"

#include <QSet>

#include <algorithm>
#include <chrono>

namespace {

// One job for the worker. Both pointers are only borrowed: deleting the request frees neither, and
// both objects must live until the worker has handled it.
class TLinkRequest : public TObject {
public:
    TLinkRequest(TLxDocumentTypeLinkCollection* ACollection, TLxDocumentTreeItem* AItem)
        : Collection(ACollection), Item(AItem)
    {
    }
    TLxDocumentTypeLinkCollection* Collection;
    TLxDocumentTreeItem* Item;
};

} // namespace

// Creates the info on first use, so code that only looks should ask HasTypeInfo first, or it
// leaves an empty info behind. Level and class are copied on every call, because the item's own
// values may have changed since.
TLxCategoryTypeInfo* TLxDocumentTreeItem::GetTypeInfo()
{
    if (!FTypeInfo)
        FTypeInfo = std::make_unique<TLxCategoryTypeInfo>();
    FTypeInfo->Level = Level;
    FTypeInfo->DocClass = DocClass;
    return FTypeInfo.get();
}

// The items belong to their tree; a list that owned them would free them a second time.
TOstKeyObjectItems* TLxDocumentTypeLinkCollection::CreateItems(const QString& Key)
{
    auto* items = new TOstKeyObjectItems(Key);
    items->OwnsObjects = false;
    return items;
}

// An item without text belongs to no type list, so it gives null like an unknown type.
TOstKeyObjectItems* TLxDocumentTypeLinkCollection::FindItemsOf(TLxDocumentTreeItem* Item) const
{
    if (!Item || Item->Text.isEmpty())
        return nullptr;
    return Find(Item->Text);
}

// Also stores the list in the item, which lets SyncSameTypeItems skip the search by text. For
// requested items this runs on the worker thread.
TOstKeyObjectItems* TLxDocumentTypeLinkCollection::AddItem(TLxDocumentTreeItem* Item)
{
    if (!Item)
        return nullptr;
    TOstKeyObjectItems* items = FindOrAdd(Item->Text);
    if (items) {
        items->Add(Item);
        Item->LinkList = items;
    }
    return items;
}

// Looks at direct children only, those of the root when Parent is null, and returns the first
// match. Case is ignored, and LangId 0 accepts every language.
TLxDocumentTreeItem* TLxDocumentTreeCollection::FindDocumentItem(TLxDocumentTreeItem* Parent, const QString& Caption,
                                                                 std::uint32_t LangId) const
{
    if (Caption.isEmpty())
        return nullptr;
    const TOstCustomTreeItem* parent = Parent ? static_cast<const TOstCustomTreeItem*>(Parent) : GetRoot();
    for (int i = 0; i < parent->GetCount(); ++i) {
        auto* item = dynamic_cast<TLxDocumentTreeItem*>(parent->GetChild(i));
        if (item && item->Text.compare(Caption, Qt::CaseInsensitive) == 0
            && (LangId == 0 || KesSameLangId(item->GetLangId(), LangId)))
            return item;
    }
    return nullptr;
}

// The names cross over: Text becomes the item's LinkText, and Caption becomes its Text. DocClass
// is stored unchanged in both class fields, whereas SetDocClass folds paired classes.
TLxDocumentTreeItem* TLxDocumentTreeCollection::AddDocumentItem(TLxDocumentTreeItem* Parent, std::uint32_t LangId,
                                                                const QString& Text, std::intptr_t Number,
                                                                win::BYTE ACheckState,
                                                                std::int32_t Level, const QString& Caption,
                                                                win::BYTE DocClass)
{
    TOstCustomTreeItem* parent = Parent ? static_cast<TOstCustomTreeItem*>(Parent) : GetRoot();
    auto* item = new TLxDocumentTreeItem(this);
    parent->AttachChild(item, -1);
    item->Text = Caption;
    item->SetLangId(LangId);
    item->LinkText = Text;
    item->Number = Number;
    item->CheckState = ACheckState;
    item->Level = Level;
    item->DocClass = DocClass;
    item->RawDocClass = DocClass;
    item->ItemType = AuthorKind;
    // Comes last because the image depends on the check state set above.
    item->UpdateNodeImages(false);
    return item;
}

TOstCustomTreeItem* TLxDocumentTreeCollection::CreateItem()
{
    return new TLxDocumentTreeItem(this);
}

// The root has the same class as the other items, so a walk up the parents treats it as a group
// and gives it a check state too.
TOstCustomTreeItem* TLxDocumentTreeCollection::CreateRootItem()
{
    return new TLxDocumentTreeItem(this);
}

// Only the caption is saved. Check state, number, link and class are not in the file and have to
// be set again after loading.
bool TLxDocumentTreeItem::WriteAttributes(QString& Tag, QString& Attributes)
{
    Tag = QStringLiteral("item");
    Attributes = QStringLiteral("text=") + OstMLQuote(Text);
    return true;
}

bool TLxDocumentTreeItem::ReadAttributes(TOstMLNode* Node)
{
    Text = Node ? Node->GetAttributes()->GetValue(QStringLiteral("text")) : QString();
    return true;
}

namespace {

// Index 0 is the product list and 1 the user document list. An empty name stands for any other
// index, a missing manager or an unknown folder, and callers take it as failure.
QString UserListFile(const TLxDocumentTreeCollection* Tree, int Index)
{
    const TLxFovIOManager* manager = KesGetIOManager();
    if (!manager || Index < 0 || Index > 1)
        return QString();
    const QString folder = manager->GetUserLanguageFolder(KesSingleLanguageSelection(Tree->GetLanguageId()));
    if (folder.isEmpty())
        return QString();
    return folder + (Index == 0 ? QStringLiteral("product.xml") : QStringLiteral("usrdoc.xml"));
}

} // namespace

bool TLxDocumentTreeCollection::SaveToUserFile(int Index)
{
    const QString name = UserListFile(this, Index);
    if (name.isEmpty())
        return false;
    // An empty tree is stored as no file at all. Nothing to delete counts as success.
    if (GetCount() == 0)
        return !OstFileExists(name) || OstDeleteFile(name, 0);
    QString prepared;
    KesPrepareFilePath(name, true, 2, prepared);
    // Written whole under a private name, then put in place by one rename.
    const QString work = name + QStringLiteral(".s") + TLxFovIOManager::NewUniqueId(QString()) + QStringLiteral("$$");
    // Publishing is tried only after a complete write; if either fails, the work file is removed.
    if (!SaveToFile(work, QStringLiteral("products")) || !KesPublishFile(work, name, true, 1)) {
        OstDeleteFile(work, 0);
        return false;
    }
    return true;
}

bool TLxDocumentTreeCollection::LoadFromUserFile(int Index)
{
    const QString name = UserListFile(this, Index);
    if (name.isEmpty())
        return false;
    // The root name must be the one SaveToUserFile writes.
    return LoadFromFile(name, QStringLiteral("products"), true);
}


// ---- Items ----

void TLxDocumentTreeItem::SetDocument(std::uint32_t LangId, win::BYTE ADocClass, const QString& ALinkText,
                                      std::intptr_t LinkNumber, win::BYTE ACheckState, std::int32_t ALevel)
{
    SetLangId(LangId);
    SetDocClass(ADocClass);
    Level = ALevel;
    CheckState = ACheckState;
    // Number and link text are set together or cleared together, so an item does not keep one
    // without the other.
    if (LinkNumber > 0 && !ALinkText.isEmpty()) {
        Number = LinkNumber;
        LinkText = ALinkText;
    } else {
        Number = 0;
        LinkText.clear();
    }
    UpdateNodeImages(false);
}

// Paired classes share the value 4 in DocClass, so they compare as one, while RawDocClass keeps
// the given value for the exported check list. Returns whether the class was folded.
bool TLxDocumentTreeItem::SetDocClass(win::BYTE Value)
{
    const bool paired = KesIsPairedDocClass(Value);
    DocClass = paired ? win::BYTE(4) : Value;
    RawDocClass = Value;
    return paired;
}

// Adds to what List already holds. It reads FTypeInfo directly, since GetTypeInfo would create an
// info for an item that has none.
void TLxDocumentTreeItem::AddJoinManualIds(TLxDBRecordIDList* List)
{
    if (!List || !FTypeInfo || !FTypeInfo->HasJoinManualIDs())
        return;
    const TLxDBRecordIDList* joined = FTypeInfo->GetJoinManualIDs();
    for (int i = 0; i < joined->GetCount(); ++i)
        List->Add(joined->GetItem(i));
}

// The kind comes from the owning tree, with 0 for an item outside a document tree.
int TLxDocumentTreeItem::GetNewItemType()
{
    auto* tree = dynamic_cast<TLxDocumentTreeCollection*>(GetItems());
    return tree ? tree->AuthorKind : 0;
}

// The image follows the check state, or a fixed set in icon mode, and differs for groups, plain
// documents and illustrated ones. In state 2 a group and a plain document get 13 and an
// illustrated document 14. A state above 2 leaves the image kinds as they were.
void TLxDocumentTreeItem::UpdateNodeImages(bool ReadExpanded)
{
    auto* tree = dynamic_cast<TLxDocumentTreeCollection*>(GetItems());
    const bool document = IsDocument();
    const bool illustrated = FTypeInfo && FTypeInfo->IllustID > 0;
    auto set = [&](int Other, int Plain, int Illustrated) {
        if (document)
            SetImageKinds(win::BYTE(illustrated ? Illustrated : Plain), 1);
        else
            SetImageKinds(win::BYTE(Other), 3);
    };
    if (tree && tree->GetIconMode()) {
        set(21, 1, 2);
    } else {
        switch (CheckState) {
        case 0: set(9, 9, 10); break;
        case 1: set(11, 11, 12); break;
        case 2: set(13, 13, 14); break;
        default: break;
        }
    }
    TLxCustomTreeItem::UpdateNodeImages(ReadExpanded);
}

// Lists Item itself before its descendants and adds to List without clearing it. Items of another
// class are not listed, but their children are still visited.
void KesCollectTypedItems(TOstCustomTreeItem* Item, QList<TLxDocumentTreeItem*>& List)
{
    if (!Item)
        return;
    if (auto* document = dynamic_cast<TLxDocumentTreeItem*>(Item); document && document->HasTypeInfo())
        List.append(document);
    for (int i = 0; i < Item->GetCount(); ++i)
        KesCollectTypedItems(Item->GetChild(i), List);
}

// ---- Finding ----

namespace {

// Gives null for null and for other item classes, so results of GetChild or GetParent can be
// passed in unchecked.
TLxDocumentTreeItem* AsDocument(TOstCustomTreeItem* Item)
{
    return dynamic_cast<TLxDocumentTreeItem*>(Item);
}

bool Same(const QString& A, const QString& B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// True when the item's type info lists the manual. HasTypeInfo is asked first so that a search
// creates no infos.
bool ListsManual(TLxDocumentTreeItem* Item, std::intptr_t Number)
{
    if (!Item->HasTypeInfo())
        return false;
    TLxCategoryTypeInfo* info = Item->GetTypeInfo();
    return info->HasManualIDs() && info->GetManualIDs()->IndexOf(std::int32_t(Number)) >= 0;
}

} // namespace

// Uses the variant that does not create the worker, so destroying a tree never starts one. The
// wait covers the whole queue, including requests for other trees.
TLxDocumentTreeCollection::~TLxDocumentTreeCollection()
{
    // The worker may still be filing items of this tree; they live until the base class
    // frees them, after this.
    if (TLxDocumentTypeLinkManager* manager = KesFindDocumentTypeLinkManager())
        manager->WaitWhileBusy(1);
}

// Returns the first level 7 item with that caption. A given TypeText must also equal the path text
// of the item's info, so items without an info then drop out; VisibleOnly leaves out items without
// a Node.
TLxDocumentTreeItem* TLxDocumentTreeCollection::FindDocumentByText(const QString& Text, const QString& TypeText,
                                                                   bool VisibleOnly) const
{
    for (TOstCustomTreeItem* it = GetRoot()->GetFirstChild(); it; it = it->GetNext()) {
        TLxDocumentTreeItem* item = AsDocument(it);
        if (!item || item->Level != 7 || (VisibleOnly && !item->Node) || !Same(item->Text, Text))
            continue;
        if (!TypeText.isEmpty() && (!item->HasTypeInfo() || !Same(item->GetTypeInfo()->PathText, TypeText)))
            continue;
        return item;
    }
    return nullptr;
}

// The search includes Start itself, so to go on after a hit the caller passes the hit's GetNext. A
// null Start begins again at the top.
TLxDocumentTreeItem* TLxDocumentTreeCollection::FindByLinkText(const QString& Text, TOstCustomTreeItem* Start) const
{
    for (TOstCustomTreeItem* it = Start ? Start : GetRoot()->GetFirstChild(); it; it = it->GetNext())
        if (TLxDocumentTreeItem* item = AsDocument(it); item && item->HasLink() && Same(item->LinkText, Text))
            return item;
    return nullptr;
}

std::intptr_t TLxDocumentTreeCollection::GetLinkNumberByText(const QString& Text) const
{
    const TLxDocumentTreeItem* item = FindByLinkText(Text, nullptr);
    return item ? item->Number : -1;
}

// A linked item is compared by its own number, any other item by the manuals its type info lists.
// One number can therefore match several items, and Start works as in FindByLinkText.
TLxDocumentTreeItem* TLxDocumentTreeCollection::FindByNumber(std::intptr_t Number, TOstCustomTreeItem* Start) const
{
    for (TOstCustomTreeItem* it = Start ? Start : GetRoot()->GetFirstChild(); it; it = it->GetNext()) {
        TLxDocumentTreeItem* item = AsDocument(it);
        if (item && (item->HasLink() ? item->Number == Number : ListsManual(item, Number)))
            return item;
    }
    return nullptr;
}

// Adds to List the manuals of every level 7 item filed under the type with a matching class. True
// only says that the type name is known; List may have gained nothing. Items the worker has not
// filed yet are not seen.
bool TLxDocumentTreeCollection::CollectSameTypeManualIds(int ADocClass, const QString& TypeName,
                                                         TLxDBRecordIDList* List)
{
    if (TypeName.isEmpty() || !List)
        return false;
    TOstKeyObjectItems* items = FTypeLinks.Find(TypeName);
    if (!items)
        return false;
    for (int i = 0; i < items->GetCount(); ++i) {
        auto* item = items->ItemAs<TLxDocumentTreeItem>(i);
        if (item->Level != 7 || !KesSameDocClass(ADocClass, item->DocClass) || !item->HasTypeInfo())
            continue;
        TLxCategoryTypeInfo* info = item->GetTypeInfo();
        if (!info->HasManualIDs())
            continue;
        const TLxDBRecordIDList* ids = info->GetManualIDs();
        for (int n = 0; n < ids->GetCount(); ++n)
            List->Add(ids->GetItem(n));
    }
    return true;
}

// ---- Check states ----

namespace {

// Changes state and image together and nothing else; parents and items of the same type are left
// to the caller.
void SetItemCheck(TLxDocumentTreeItem* Item, win::BYTE State)
{
    Item->CheckState = State;
    Item->UpdateNodeImages(false);
}

} // namespace

// Works out each ancestor from its direct children, from the bottom up, so every group already
// sees the new state of the group below it. Children 2, 2, 0 give 1, children 2, 2 give 2, and
// children 0, 0 give 0. The walk ends at the first ancestor that is no document tree item.
void TLxDocumentTreeCollection::UpdateParentState(TOstCustomTreeItem* Item)
{
    for (TOstCustomTreeItem* parent = Item ? Item->GetParent() : nullptr; parent; parent = parent->GetParent()) {
        TLxDocumentTreeItem* group = AsDocument(parent);
        if (!group)
            return;
        int unchecked = 0;
        int checked = 0;
        bool partly = false;
        for (int i = 0; i < parent->GetCount(); ++i) {
            const TLxDocumentTreeItem* child = AsDocument(parent->GetChild(i));
            if (!child)
                continue;
            // One partly checked child settles the result, so the remaining children need no look.
            if (child->CheckState == 1) {
                partly = true;
                break;
            }
            if (child->CheckState == 0)
                ++unchecked;
            else if (child->CheckState == 2)
                ++checked;
            // Both kinds have been seen, so the group is partly checked whatever follows.
            if (unchecked > 0 && checked > 0)
                break;
        }
        SetItemCheck(group, partly || (unchecked > 0 && checked > 0) ? 1 : checked > 0 ? 2 : 0);
    }
}

// Gives the item's state to the other level 7 items of its type and class. It sets them directly
// instead of going through PropagateCheckState, which would sync back from each of them without
// end.
void TLxDocumentTreeCollection::SyncSameTypeItems(TLxDocumentTreeItem* Item)
{
    if (!Item)
        return;
    TOstKeyObjectItems* list = Item->LinkList ? Item->LinkList : FTypeLinks.FindItemsOf(Item);
    if (!list)
        return;
    for (int i = 0; i < list->GetCount(); ++i) {
        auto* other = list->ItemAs<TLxDocumentTreeItem>(i);
        if (other == Item || other->Level != 7 || !KesSameDocClass(other->DocClass, Item->DocClass))
            continue;
        SetItemCheck(other, Item->CheckState);
        // The other items may sit in different groups, so each one's ancestors need their own
        // update.
        UpdateParentState(other);
    }
}

// Only documents take the state directly; groups get theirs from UpdateParentState. A State of 1
// counts as checked, so applying a partly checked group checks everything below it. A group
// without documents below keeps its state.
void TLxDocumentTreeCollection::PropagateCheckState(TLxDocumentTreeItem* Item, win::BYTE State, bool SyncSameType)
{
    if (!Item)
        return;
    if (Item->IsDocument()) {
        SetItemCheck(Item, State != 0 ? 2 : 0);
        UpdateParentState(Item);
        if (SyncSameType && Item->Level == 7)
            SyncSameTypeItems(Item);
        return;
    }
    for (int i = 0; i < Item->GetCount(); ++i)
        PropagateCheckState(AsDocument(Item->GetChild(i)), State, SyncSameType);
}

// Spreads the state the item already carries, so the caller sets CheckState first. Only a product
// tree carries it over to items of the same type.
void TLxDocumentTreeCollection::ApplyCheckState(TLxDocumentTreeItem* Item)
{
    if (!Item)
        return;
    BeginUpdate(true);
    PropagateCheckState(Item, Item->CheckState, TypeKind == mttkPRODUCT);
    EndUpdate();
}

// Every item gets the same state, so the groups are set directly and need no working out from
// their children.
void TLxDocumentTreeCollection::UncheckAllItems()
{
    BeginUpdate(true);
    for (TOstCustomTreeItem* it = GetRoot()->GetFirstChild(); it; it = it->GetNext())
        if (TLxDocumentTreeItem* item = AsDocument(it))
            SetItemCheck(item, 0);
    EndUpdate();
}

// A document tree is searched for level 6 items by link text or number, other trees for level 7
// items by caption or listed manual. Text wins when both are given. The result counts the items
// matched directly, not those changed through them.
int TLxDocumentTreeCollection::SetCheckState(int ADocClass, const QString& Text, QStringList* Names, win::BYTE State,
                                             std::intptr_t Number)
{
    if (Text.isEmpty() && Number <= 0)
        return 0;
    const bool numbers = TypeKind == mttkDOCUMENTS;
    const int level = numbers ? 6 : 7;
    int count = 0;
    auto take = [&](TLxDocumentTreeItem* Item) {
        if (Item->Level != level || !KesSameDocClass(Item->DocClass, ADocClass))
            return;
        // Names collects the captions taken, and one already in it is passed over unless State is
        // 2. With a list shared by several calls, a later uncheck cannot undo an item recorded by
        // an earlier one.
        if (Names && State != 2 && Names->contains(Item->Text, Qt::CaseInsensitive))
            return;
        Item->CheckState = State;
        PropagateCheckState(Item, State, TypeKind == mttkPRODUCT);
        ++count;
        if (Names && !Names->contains(Item->Text, Qt::CaseInsensitive))
            Names->append(Item->Text);
    };
    BeginUpdate(true);
    if (numbers && Text.isEmpty()) {
        // Only the first item with the number is taken here, while the searches below go on to
        // every match.
        if (TLxDocumentTreeItem* item = FindByNumber(Number, nullptr))
            take(item);
    } else if (numbers) {
        // The test of GetNext ends the loop at the last item. Passing its null on as Start would
        // begin the search again at the top and never end.
        for (TLxDocumentTreeItem* item = FindByLinkText(Text, nullptr); item;
             item = item->GetNext() ? FindByLinkText(Text, item->GetNext()) : nullptr)
            take(item);
    } else if (Text.isEmpty()) {
        for (TLxDocumentTreeItem* item = FindByNumber(Number, nullptr); item;
             item = item->GetNext() ? FindByNumber(Number, item->GetNext()) : nullptr)
            take(item);
    } else {
        for (TOstCustomTreeItem* it = GetRoot()->GetFirstChild(); it; it = it->GetNext())
            if (TLxDocumentTreeItem* item = AsDocument(it); item && Same(item->Text, Text))
                take(item);
    }
    EndUpdate();
    return count;
}

// Level 7 items are matched by caption and level 6 items by link number. Other levels are passed
// over, since groups here are worked out again from their documents. Source is only read.
void TLxDocumentTreeCollection::MergeCheckStates(TLxDocumentTreeCollection* Source)
{
    if (!Source)
        return;
    BeginUpdate(true);
    for (TOstCustomTreeItem* it = Source->GetRoot()->GetFirstChild(); it; it = it->GetNext()) {
        TLxDocumentTreeItem* item = AsDocument(it);
        if (!item)
            continue;
        if (item->Level == 7)
            SetCheckState(item->DocClass, item->Text, nullptr, item->CheckState, 0);
        else if (item->Level == 6)
            SetCheckState(item->DocClass, QString(), nullptr, item->CheckState, item->GetLinkNumber());
    }
    EndUpdate();
}

void TLxDocumentTreeCollection::SetState(bool Value)
{
    if (FIconMode == Value)
        return;
    // Must change before the loop, because UpdateNodeImages reads the mode from the tree.
    FIconMode = Value;
    BeginUpdate(true);
    for (TOstCustomTreeItem* it = GetRoot()->GetFirstChild(); it; it = it->GetNext())
        if (TLxDocumentTreeItem* item = AsDocument(it))
            item->UpdateNodeImages(false);
    EndUpdate();
}

// ---- Arranging ----

void TLxDocumentTreeSortMgr::Clear()
{
    FLeaves.clear();
    FGroups.clear();
    FScratch.clear();
    FResult.clear();
    LastDocClass = 0;
}

// An item with children counts as a group. The class of the item added last stands for the whole
// level in BuildOrder, so the items of one run should share a class.
void TLxDocumentTreeSortMgr::Add(TLxDocumentTreeItem* Item)
{
    LastDocClass = Item->DocClass;
    (Item->GetCount() > 0 ? FGroups : FLeaves).append(Item);
}

// Puts leaves before groups, each in ascending order without regard to case. For a dated class,
// leaves "2019_B", "2020_A", "2020_C" and "Notes" come out as 2020_A, 2020_C, 2019_B, Notes.
// Leaves and groups are emptied at the end; the result stays until the next Clear or BuildOrder.
void TLxDocumentTreeSortMgr::BuildOrder(bool ReverseGroups)
{
    FResult.clear();
    FScratch.clear();
    auto ascending = [](const TLxDocumentTreeItem* A, const TLxDocumentTreeItem* B) {
        return A->Text.compare(B->Text, Qt::CaseInsensitive) < 0;
    };
    std::stable_sort(FLeaves.begin(), FLeaves.end(), ascending);
    std::stable_sort(FGroups.begin(), FGroups.end(), ascending);
    // The scratch list is filled from a backward walk; writing it out backward restores ascending
    // order within one prefix.
    auto flush = [this] {
        for (auto it = FScratch.crbegin(); it != FScratch.crend(); ++it)
            FResult.append(*it);
        FScratch.clear();
    };
    if (KesIsDatedDocClass(LastDocClass)) {
        // Newest issue prefix first, ascending within one prefix, undated ones last.
        QList<TLxDocumentTreeItem*> undated;
        QString previous;
        bool havePrevious = false;
        for (auto it = FLeaves.crbegin(); it != FLeaves.crend(); ++it) {
            const qsizetype cut = (*it)->Text.indexOf(u'_');
            if (cut < 0) {
                // Prepending undoes the backward walk, so the undated leaves stay ascending.
                undated.prepend(*it);
                continue;
            }
            const QString prefix = (*it)->Text.left(cut);
            if (havePrevious && prefix != previous)
                flush();
            previous = prefix;
            havePrevious = true;
            FScratch.append(*it);
        }
        // The last prefix has no following one to trigger its output.
        flush();
        FResult.append(undated);
    } else {
        FResult.append(FLeaves);
    }
    if (ReverseGroups)
        std::reverse(FGroups.begin(), FGroups.end());
    FResult.append(FGroups);
    FLeaves.clear();
    FGroups.clear();
}

namespace {

// Moves the first level 0 item of each class to the front in the order 2, 0, 1, 4, 5, 3. Classes
// 0, 3, 2 become 2, 0, 3. Further items of a class already taken come after these.
void SortTopLevelByClassOrder(TOstCustomTreeItem* Root)
{
    if (Root->GetCount() < 2)
        return;
    QList<TOstCustomTreeItem*> taken;
    for (const int docClass : {2, 0, 1, 4, 5, 3}) {
        for (int i = 0; i < Root->GetCount(); ++i) {
            TLxDocumentTreeItem* item = AsDocument(Root->GetChild(i));
            if (item && item->Level == 0 && item->DocClass == docClass && !taken.contains(item)) {
                taken.append(item);
                break;
            }
        }
    }
    // On reaching i, the places before it are final, so an item already in place is not moved.
    for (int i = 0; i < taken.size(); ++i)
        if (Root->GetChild(i) != taken[i])
            taken[i]->MoveTo(Root->GetChild(i), 4);
}

// A null parent gives null, so a branch without a counterpart in the reference can still be passed
// down.
TOstCustomTreeItem* ChildByText(TOstCustomTreeItem* Parent, const QString& Text)
{
    if (!Parent)
        return nullptr;
    for (int i = 0; i < Parent->GetCount(); ++i)
        if (auto* child = dynamic_cast<TOstTreeItem*>(Parent->GetChild(i)); child && Same(child->Text, Text))
            return child;
    return nullptr;
}

// Orders one level and then its children's levels. A level is sorted by SortMgr when SortAll is
// set or a leaf is dated or has no counterpart in Reference; otherwise it follows the order of
// Reference. The result is true only when some level was sorted, not when one merely followed the
// reference.
bool KesArrangeChildren(TOstCustomTreeItem* Target, TOstCustomTreeItem* Reference, bool SortAll,
                        TLxDocumentTreeSortMgr& SortMgr, bool IsRoot)
{
    if (Target->GetCount() == 0)
        return false;
    bool result = false;
    const TLxDocumentTreeItem* first = AsDocument(Target->GetFirstChild());
    // Level 0 items directly under the root are left out, as SortTopLevelByClassOrder has already
    // placed them.
    if (!IsRoot || (first && first->Level != 0)) {
        SortMgr.Clear();
        for (int i = 0; i < Target->GetCount(); ++i)
            if (TLxDocumentTreeItem* child = AsDocument(Target->GetChild(i)))
                SortMgr.Add(child);
        bool needSort = false;
        // Only leaves are tested, so a level of groups alone asks for no sort by itself.
        for (const TLxDocumentTreeItem* leaf : SortMgr.GetLeaves())
            if (!Reference || KesIsDatedDocClass(leaf->DocClass) || !ChildByText(Reference, leaf->Text)) {
                needSort = true;
                break;
            }
        if (needSort || SortAll) {
            SortMgr.BuildOrder(SortAll && KesIsDatedDocClass(SortMgr.LastDocClass));
            // The cursor is the first child not yet placed. A, C, B with the result A, B, C needs
            // one move: A is passed, B goes in front of C, and C is then already right.
            TOstCustomTreeItem* cursor = Target->GetFirstChild();
            for (TLxDocumentTreeItem* item : SortMgr.GetResult()) {
                if (item == cursor)
                    cursor = cursor->GetNextSibling();
                else if (cursor)
                    item->MoveTo(cursor, 4);
            }
            result = true;
        } else if (Reference) {
            TOstCustomTreeItem* cursor = Target->GetFirstChild();
            for (int i = 0; i < Reference->GetCount() && cursor; ++i) {
                auto* model = dynamic_cast<TOstTreeItem*>(Reference->GetChild(i));
                TOstCustomTreeItem* child = model ? ChildByText(Target, model->Text) : nullptr;
                if (!child)
                    continue;
                // A child before the cursor has been placed already, for instance when two
                // reference entries match the same child, so only children behind it are moved.
                if (child == cursor)
                    cursor = cursor->GetNextSibling();
                else if (child->GetIndex() > cursor->GetIndex())
                    child->MoveTo(cursor, 4);
            }
        }
    }
    for (int i = 0; i < Target->GetCount(); ++i) {
        auto* child = dynamic_cast<TOstTreeItem*>(Target->GetChild(i));
        // The recursive call stands to the left of the ||, so an earlier true cannot skip it.
        // SortMgr can be shared because this level has finished with its result before the call
        // clears it.
        if (child && child->GetCount() > 0)
            result = KesArrangeChildren(child, Reference ? ChildByText(Reference, child->Text) : nullptr, SortAll,
                                        SortMgr, false)
                     || result;
    }
    return result;
}

} // namespace

// Takes over only the order of Reference; no item is added, removed or changed. Without a
// Reference, each level below the class items that has leaves is sorted. The class order comes
// first because the arranging step leaves level 0 alone.
bool TLxDocumentTreeCollection::CopyFrom(TLxDocumentTreeCollection* Reference, bool SortAll)
{
    BeginUpdate(true);
    TLxDocumentTreeSortMgr sortMgr;
    SortTopLevelByClassOrder(GetRoot());
    const bool result =
        KesArrangeChildren(GetRoot(), Reference ? Reference->GetRoot() : nullptr, SortAll, sortMgr, true);
    EndUpdate();
    return result;
}

// ---- Check lists of the number tree ----

QString KesCheckListLine(const QString& Tag, int DocClass, const QString& Name, bool Checked)
{
    // Name goes through OstMLQuote, which supplies the quotes around it; Tag is inserted as it
    // stands and must be a plain element name.
    return u'<' + Tag + QStringLiteral(" docclass=\"") + QString::number(DocClass) + QStringLiteral("\" name=")
           + OstMLQuote(Name) + QStringLiteral(" status=\"") + (Checked ? QStringLiteral("1") : QStringLiteral("0"))
           + QStringLiteral("\" />");
}

// Result is filled in only after the file was written completely; on every failure it stays in its
// default state. An empty list writes no file.
bool KesWriteCheckListFile(const QStringList& ItemLines, TKesSubDataResult& Result)
{
    Result = TKesSubDataResult();
    const TLxFovIOManager* manager = KesGetIOManager();
    if (!manager || ItemLines.isEmpty())
        return false;
    const QString folderA = manager->GetChecklistFolder(false, false, false, 0);
    const QString folderB = manager->GetChecklistFolder(true, false, false, 0);
    if (folderB.isEmpty())
        return false;
    const QString base = TLxFovIOManager::NewUniqueId(QStringLiteral("CLP")) + u'-';
    QString name;
    // Counts up until the name is free in both folders, so the file name alone does not stand for
    // two lists. An empty first folder is not looked at.
    for (int n = 1;; ++n) {
        name = base + QString::number(n) + QStringLiteral(".xml");
        if ((folderA.isEmpty() || !OstFileExists(folderA + name)) && !OstFileExists(folderB + name))
            break;
    }
    const QString path = folderB + name;
    QString prepared;
    KesPrepareFilePath(path, true, 2, prepared);
    bool ok = true;
    {
        TOstFileStream stream(path, ostfmCreate, ostfeUtf8Bom, QStringLiteral("\r\n"), 5, 1024);
        stream.SetCreateNew(true);
        if (!stream.Open(1))
            return false;
        // After the first failed write ok stays false and the remaining lines are not written.
        auto line = [&](const QString& Text) { ok = ok && stream.WriteLine(Text) > 0; };
        line(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        line(QStringLiteral("<chklist fid=") + OstMLQuote(KesNewFileId()) + u'>');
        for (const QString& text : ItemLines)
            line(text);
        line(QStringLiteral("</chklist>"));
        stream.Close(false);
        // Asked after closing, so that an error which shows only then also counts.
        ok = ok && stream.GetLastError() == 0;
    }
    // The stream has gone out of scope by now, so the incomplete file is no longer held open by it
    // when it is deleted.
    if (!ok) {
        OstDeleteFile(path, 0);
        return false;
    }
    Result.FileName = name;
    Result.FullPath = path;
    return true;
}

// Writes the level 6 items of a document tree. The unfolded class is written, so paired classes
// remain distinct in the file.
bool TLxDocumentTreeCollection::ExportCheckList(TKesSubDataResult& Result)
{
    Result = TKesSubDataResult();
    if (TypeKind != mttkDOCUMENTS || GetCount() == 0)
        return false;
    QStringList lines;
    for (TOstCustomTreeItem* it = GetRoot()->GetFirstChild(); it; it = it->GetNext()) {
        const TLxDocumentTreeItem* item = AsDocument(it);
        if (!item || item->Level != 6)
            continue;
        QString text;
        item->GetLinkText(text);
        lines << KesCheckListLine(QStringLiteral("doc"), item->RawDocClass, text, item->CheckState == 2);
    }
    return KesWriteCheckListFile(lines, Result);
}

// Doc elements check items by their link text. Type and user elements are first turned into manual
// ids through both type trees, and these ids are then checked by number. True means that at least
// one usable element was read, even if no item matched it.
bool TLxDocumentTreeCollection::ImportCheckList(const QString& FileName, TLxDocumentTreeCollection* TypeTree,
                                                TLxDocumentTreeCollection* UserTypeTree)
{
    const TLxFovIOManager* manager = KesGetIOManager();
    if (TypeKind != mttkDOCUMENTS || FileName.isEmpty() || !TypeTree || !UserTypeTree || !manager)
        return false;
    // Only a plain name inside the check-list folder is taken.
    const QString path = manager->GetChecklistDataFileName(FileName, false, 0);
    if (path.isEmpty()) {
        OstWriteLog(QStringLiteral("Check list refused: ") + FileName);
        return false;
    }
    if (!OstFileExists(path))
        return false;
    TOstMLDocumentParser document(true);
    if (!document.LoadFromFile(path, 0))
        return false;
    TOstMLNode* list = document.GetRoot()->FindElement(QStringLiteral("chklist"));
    // A list cut short (no end tag) is taken for damaged: nothing of it is applied.
    if (!list || (list->GetNodeType() == mlntStartTag && !list->FindEndNode())) {
        OstWriteLog(QStringLiteral("Check list unreadable: ") + FileName);
        return false;
    }
    bool result = false;
    QSet<QString> seen;
    TLxDBRecordIDList done;
    BeginUpdate(true);
    for (TOstMLNode* node = list->GetFirstChild(); node; node = node->GetNextSibling()) {
        if (node->GetNodeType() != mlntStartTag && node->GetNodeType() != mlntEmptyTag)
            continue;
        TOstMLAttributes* attributes = node->GetAttributes();
        const QString name = attributes->GetValue(QStringLiteral("name"));
        const QString status = attributes->GetValue(QStringLiteral("status")).trimmed();
        // An unusable element is skipped by itself; the others still apply.
        if (name.isEmpty() || (status != QStringLiteral("0") && status != QStringLiteral("1")))
            continue;
        bool numeric = true;
        const QString classText = attributes->GetValue(QStringLiteral("docclass")).trimmed();
        // A missing class counts as 0. Text that is no number, or a class outside 0 to 5, drops
        // the element.
        const int docClass = classText.isEmpty() ? 0 : classText.toInt(&numeric);
        if (!numeric || docClass < 0 || docClass > 5)
            continue;
        // The file knows only 0 and 1, which become the states unchecked 0 and checked 2.
        const win::BYTE state = status == QStringLiteral("1") ? 2 : 0;
        const QString kind = node->GetName().toLower();
        if (kind == QStringLiteral("doc")) {
            SetCheckState(docClass, name, nullptr, state, 0);
            result = true;
        } else if (kind == QStringLiteral("type") || kind == QStringLiteral("user") || kind == QStringLiteral("type2")
                   || kind == QStringLiteral("user2")) {
            // The first element with a type name wins, whatever its class or kind; upper case
            // makes differently written names equal.
            const QString key = name.toUpper();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            result = true;
            // Each element acts on the manuals of its own type.
            TLxDBRecordIDList ids;
            TypeTree->CollectSameTypeManualIds(docClass, name, &ids);
            UserTypeTree->CollectSameTypeManualIds(docClass, name, &ids);
            for (int i = 0; i < ids.GetCount(); ++i) {
                const std::int32_t id = ids.GetItem(i);
                // A manual listed by two types stays checked if either is checked. With type A at
                // 1 and type B at 0, a manual of both ends checked in either order: a later 0 is
                // skipped, while a later 1 still applies.
                if (done.IndexOf(id) >= 0 && state != 2)
                    continue;
                SetCheckState(docClass, QString(), nullptr, state, id);
                done.Add(id);
            }
        }
    }
    EndUpdate();
    return result;
}

// ---- The link worker ----

TLxDocumentTypeLinkManager::TLxDocumentTypeLinkManager() : TOstMainPushThread(true) {}

// Runs while the lock and the condition variables used by Execute still exist; they would be gone
// by the time of the base destructor.
TLxDocumentTypeLinkManager::~TLxDocumentTypeLinkManager()
{
    {
        std::lock_guard<std::mutex> lock(FWakeLock);
        FWake.notify_all();
    }
    BeforeDestruction();
}

// A request that was pushed belongs to the queue; one that was refused is deleted here. Item must
// stay alive until it is filed, which the tree's destructor ensures by waiting.
void TLxDocumentTypeLinkManager::Request(TLxDocumentTypeLinkCollection* Collection, TLxDocumentTreeItem* Item)
{
    if (!Collection || !Item)
        return;
    auto* request = new TLinkRequest(Collection, Item);
    if (!Push(request)) {
        delete request;
        return;
    }
    // Under the lock the worker has either not yet looked at the queue or is already waiting, so
    // the notice cannot fall between its look and its wait.
    std::lock_guard<std::mutex> lock(FWakeLock);
    FWake.notify_one();
}

// The queue must be read before the flag. The worker sets the flag before it takes a request, so
// an empty queue with work in hand still shows as busy; read the other way round, a request taken
// in between would be missed.
bool TLxDocumentTypeLinkManager::IsBusy()
{
    if (GetQueueCount() > 0)
        return true;
    Lock();
    const bool linking = FLinking;
    Unlock();
    return linking;
}

void TLxDocumentTypeLinkManager::SetLinking(bool Value)
{
    Lock();
    FLinking = Value;
    Unlock();
}

// IsBusy takes the thread's own lock while FWakeLock is held, so no code may take FWakeLock inside
// Lock, or the two could block each other. It must not be called by the worker, which would wait
// for itself.
void TLxDocumentTypeLinkManager::WaitWhileBusy(int StepMs)
{
    std::unique_lock<std::mutex> lock(FWakeLock);
    OstWaitDispatchingWhenLong(lock, FIdle, [this] { return !IsBusy(); }, std::max(1, StepMs));
}

// The local working mirrors FLinking, so the flag is written only when work begins or ends and not
// for each request.
void TLxDocumentTypeLinkManager::Execute()
{
    try {
        SetLinking(false);
        bool working = false;
        while (!GetTerminated()) {
            if (GetQueueCount() == 0) {
                // The flag is cleared before the notice, so a waiter that wakes finds the worker
                // idle.
                if (working) {
                    SetLinking(false);
                    // Taken so that a waiter between its look and its wait hears it.
                    std::lock_guard<std::mutex> lock(FWakeLock);
                    FIdle.notify_all();
                }
                working = false;
                // Woken by a request; the bound lets a termination through.
                std::unique_lock<std::mutex> lock(FWakeLock);
                FWake.wait_for(lock, std::chrono::milliseconds(10), [this] { return GetQueueCount() > 0; });
                continue;
            }
            // Has to come before Pop: otherwise the queue could be empty and the flag still false
            // while a request is in hand.
            if (!working)
                SetLinking(true);
            working = true;
            bool owned = false;
            TObject* next = Pop(owned);
            if (!next)
                continue;
            // Holds only as long as nothing but a TLinkRequest is pushed, as Request does.
            auto* request = static_cast<TLinkRequest*>(next);
            request->Collection->AddItem(request->Item);
            if (owned)
                delete request;
        }
        SetLinking(false);
    } catch (...) {
        SetLinking(false);
    }
}

namespace {

TLxDocumentTypeLinkManager* GLinkManager = nullptr;

// The worker ends with the process at the latest.
struct TLinkManagerEnd {
    ~TLinkManagerEnd() { KesFreeDocumentTypeLinkManager(); }
} GLinkManagerEnd;

} // namespace

// The first call creates and starts the worker; later calls return the same one.
TLxDocumentTypeLinkManager* KesDocumentTypeLinkManager()
{
    if (!GLinkManager) {
        GLinkManager = new TLxDocumentTypeLinkManager();
        GLinkManager->Start();
    }
    return GLinkManager;
}

// Null before the first request for a worker and after it was freed. For callers that must not
// start one.
TLxDocumentTypeLinkManager* KesFindDocumentTypeLinkManager()
{
    return GLinkManager;
}

// The pointer is cleared before the delete, so a search for the worker during its shutdown gives
// null and a second call does nothing.
void KesFreeDocumentTypeLinkManager()
{
    TLxDocumentTypeLinkManager* manager = GLinkManager;
    GLinkManager = nullptr;
    delete manager;
}
