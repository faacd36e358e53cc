#pragma once

// The item model of the navigation pane's product, type and document trees, without a
// window: document items with their category record, and a list that links items of the
// same caption across the tree, filled by a worker thread while the category queries run.

#include "LxCategoryTypeInfo.h"
#include "OstListUtl.h"
#include "OstThrdUtl.h"
#include "LxCustomTreeCollection.h"

#include "WinTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class TLxDocumentTypeLinkCollection;

class TLxDocumentTreeItem : public TLxCustomTreeItem {
public:
    using TLxCustomTreeItem::TLxCustomTreeItem;

    // The document lists write and read the text only ("text").
    bool WriteAttributes(QString& Tag, QString& Attributes) override;
    bool ReadAttributes(TOstMLNode* Node) override;
    // The check-box images by check state, or plain icons in icon mode.
    void UpdateNodeImages(bool ReadExpanded) override;
    int GetNewItemType() override;

    // Made on first use; every call first copies the item's level and document class
    // into it.
    TLxCategoryTypeInfo* GetTypeInfo();
    bool HasTypeInfo() const { return FTypeInfo != nullptr; }

    // Language, class, level and check state; the number link only when both LinkNumber
    // and LinkText are given.
    void SetDocument(std::uint32_t LangId, win::BYTE ADocClass, const QString& ALinkText, std::intptr_t LinkNumber,
                     win::BYTE ACheckState, std::int32_t ALevel);
    // True for the pair 1/4, which compares as class 4.
    bool SetDocClass(win::BYTE Value);
    bool HasLink() const { return Number > 0 && !LinkText.isEmpty(); }
    std::intptr_t GetLinkNumber() const { return HasLink() ? Number : 0; }
    void GetLinkText(QString& Text) const { Text = HasLink() ? LinkText : QString(); }
    // The joined manual ids of the category record not yet in List.
    void AddJoinManualIds(TLxDBRecordIDList* List);
    // Level 6 (numbered document) or 7 (leaf of the type and product trees).
    bool IsDocument() const { return Level == 6 || Level == 7; }

    // 0 to 5 grouping levels, 6 numbered document, 7 leaf of the type and product trees.
    std::int32_t Level = 7;
    win::BYTE DocClass = 0;
    win::BYTE RawDocClass = 0;
    win::BYTE AuthorKind = 0; // 0 standard, 1 user documents
    std::intptr_t Number = 0; // manual id of a numbered document
    QString LinkText;         // number text of a numbered document
    win::BYTE CheckState = 0; // 0 unchecked, 1 partly, 2 checked
    // The list of the link collection that holds this item; set by the link worker.
    TOstKeyObjectItems* LinkList = nullptr;

protected:
    QString GetItemIdPrefix() const override { return QStringLiteral("PT"); }

private:
    std::unique_ptr<TLxCategoryTypeInfo> FTypeInfo;
};

// Item, then its children depth first, when it has a category record.
void KesCollectTypedItems(TOstCustomTreeItem* Item, QList<TLxDocumentTreeItem*>& List);

// Per caption, the items that bear it; the lists refer to items without owning them.
class TLxDocumentTypeLinkCollection : public TOstKeyObjectCollection {
public:
    TOstKeyObjectItems* CreateItems(const QString& Key) override;
    // The list of Item's text; null for a null item or an empty text.
    TOstKeyObjectItems* FindItemsOf(TLxDocumentTreeItem* Item) const;
    // Files Item under its text and points its LinkList there.
    TOstKeyObjectItems* AddItem(TLxDocumentTreeItem* Item);
};

// What a check-list export wrote.
struct TKesSubDataResult {
    QString FileName;
    QString FullPath;
};

// A new check-list file "CLP<unique id>-<n>.xml" in the related check-list folder, named
// by the smallest n free there and in the plain folder: the declaration, "<chklist"
// with a new fid, the item lines, "</chklist>". Nothing is left behind, and Result stays
// empty, when a write fails or there is no item line.
bool KesWriteCheckListFile(const QStringList& ItemLines, TKesSubDataResult& Result);
// One item line: an empty element Tag with docclass, name (escaped) and status.
QString KesCheckListLine(const QString& Tag, int DocClass, const QString& Name, bool Checked);

class TLxDocumentTreeCollection : public TLxCustomTreeCollection {
public:
    using TLxCustomTreeCollection::TLxCustomTreeCollection;
    // Waits until the link worker has let go of the tree's items.
    ~TLxDocumentTreeCollection() override;
    TOstCustomTreeItem* CreateRootItem() override;
    TOstCustomTreeItem* CreateItem() override;
    int GetNewItemType() override { return AuthorKind; }
    // The user's own order of the product tree (Index 0, "product.xml") or of the user
    // documents (1, "usrdoc.xml") in the user's folder of the collection's language,
    // root "products". An empty tree deletes the file; a save replaces the file whole.
    bool SaveToUserFile(int Index);
    // A missing file gives an empty tree and false.
    bool LoadFromUserFile(int Index);

    // The first child of Parent (a top item when null) captioned Caption ignoring case,
    // of a matching language unless LangId is 0; null for an empty Caption.
    TLxDocumentTreeItem* FindDocumentItem(TLxDocumentTreeItem* Parent, const QString& Caption,
                                          std::uint32_t LangId) const;
    // A new last child of Parent (a top item when null). The item keeps DocClass as
    // given (the fillers pass the class they compare by) and RawDocClass beside it.
    TLxDocumentTreeItem* AddDocumentItem(TLxDocumentTreeItem* Parent, std::uint32_t LangId, const QString& Text,
                                         std::intptr_t Number, win::BYTE ACheckState, std::int32_t Level,
                                         const QString& Caption, win::BYTE DocClass);
    TLxDocumentTypeLinkCollection* GetTypeLinks() { return &FTypeLinks; }

    // Pre-order: the first leaf (level 7, with a node when VisibleOnly) of Text and, when
    // TypeText is given, of that group text.
    TLxDocumentTreeItem* FindDocumentByText(const QString& Text, const QString& TypeText, bool VisibleOnly) const;
    // From Start (the first top item when null) on in pre-order.
    TLxDocumentTreeItem* FindByLinkText(const QString& Text, TOstCustomTreeItem* Start) const;
    std::intptr_t GetLinkNumberByText(const QString& Text) const;
    // An item linked to Number, or an unlinked one whose category lists it.
    TLxDocumentTreeItem* FindByNumber(std::intptr_t Number, TOstCustomTreeItem* Start) const;
    // The manual ids of every leaf of TypeName and a matching class; true when the link
    // collection knows the name.
    bool CollectSameTypeManualIds(int ADocClass, const QString& TypeName, TLxDBRecordIDList* List);

    // The number of items set; Names (optional) remembers the texts set and, unless
    // State is 2, skips them.
    int SetCheckState(int ADocClass, const QString& Text, QStringList* Names, win::BYTE State, std::intptr_t Number);
    void UncheckAllItems();
    void ApplyCheckState(TLxDocumentTreeItem* Item);
    void PropagateCheckState(TLxDocumentTreeItem* Item, win::BYTE State, bool SyncSameType);
    void SyncSameTypeItems(TLxDocumentTreeItem* Item);
    void UpdateParentState(TOstCustomTreeItem* Item);
    void MergeCheckStates(TLxDocumentTreeCollection* Source);
    // Icon mode: plain icons, check boxes off. A change rebuilds the view's nodes.
    void SetState(bool Value);
    bool GetIconMode() const { return FIconMode; }

    // Arranges the items: classes in their order at the top, then every level with
    // dated documents newest first, or in Reference's order where nothing new came.
    // True when some level was sorted.
    bool CopyFrom(TLxDocumentTreeCollection* Reference, bool SortAll);

    // Number tree only: the numbered documents and their checks into a new check-list
    // file of the related check-list folder.
    bool ExportCheckList(TKesSubDataResult& Result);
    // Number tree only: the checks of a check-list file by number text, or by type
    // through the two type trees.
    bool ImportCheckList(const QString& FileName, TLxDocumentTreeCollection* TypeTree,
                         TLxDocumentTreeCollection* UserTypeTree);

    // 0 standard, 1 user documents: the type of new items.
    win::BYTE AuthorKind = 0;
    // The kind of the tree that shows the collection: checks spread to items of the same
    // type in the product tree, check lists belong to the number tree.
    TLxTreeViewTypeKind TypeKind = mttkTYPES;

private:
    bool FIconMode = false;
    TLxDocumentTypeLinkCollection FTypeLinks;
};

// Arranges the children of one level: groups and leaves by text, dated leaves by issue.
class TLxDocumentTreeSortMgr {
public:
    void Clear();
    void Add(TLxDocumentTreeItem* Item);
    // Leaves (dated ones newest issue first), then groups, descending with ReverseGroups.
    void BuildOrder(bool ReverseGroups);
    const QList<TLxDocumentTreeItem*>& GetResult() const { return FResult; }
    const QList<TLxDocumentTreeItem*>& GetLeaves() const { return FLeaves; }
    win::BYTE LastDocClass = 0;

private:
    QList<TLxDocumentTreeItem*> FLeaves;
    QList<TLxDocumentTreeItem*> FGroups;
    QList<TLxDocumentTreeItem*> FScratch;
    QList<TLxDocumentTreeItem*> FResult;
};

// Adds items to their caption's entry of a link list on a worker thread.
class TLxDocumentTypeLinkManager : public TOstMainPushThread {
public:
    TLxDocumentTypeLinkManager();
    ~TLxDocumentTypeLinkManager() override;

    // Nothing when either is null; returns at once.
    void Request(TLxDocumentTypeLinkCollection* Collection, TLxDocumentTreeItem* Item);
    // True from the first request until the queue was found empty again.
    bool IsBusy();
    void SetLinking(bool Value);
    // Returns once the worker is idle. Waits in steps of at most StepMs, ending as soon as
    // the worker finds its queue empty; the thread's messages are handled between the
    // steps once the wait has lasted 100 ms.
    void WaitWhileBusy(int StepMs);

protected:
    void Execute() override;

private:
    std::mutex FWakeLock;
    std::condition_variable FWake;
    std::condition_variable FIdle; // under FWakeLock: the worker found its queue empty
    bool FLinking = false; // under the thread's lock
};

// The process's link manager, made and started on first use.
TLxDocumentTypeLinkManager* KesDocumentTypeLinkManager();
// Null until the first use.
TLxDocumentTypeLinkManager* KesFindDocumentTypeLinkManager();
// Ends the worker and frees it; the next use makes a new one.
void KesFreeDocumentTypeLinkManager();
