#pragma once

// The item model of the navigation pane's product, type and document trees, without a
// window: document items with their category record, and a list that links items of the
// same caption across the tree, filled by a worker thread while the category queries run.

#include "LxCategoryTypeInfo.h"
#include "OstListUtl.h"
#include "OstThrdUtl.h"
#include "LxCustomTreeCollection.h"

#include "WinTypes.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class TLxDocumentTreeItem : public TLxCustomTreeItem {
public:
    using TLxCustomTreeItem::TLxCustomTreeItem;

    // The document lists write and read the text only ("text").
    bool WriteAttributes(QString& Tag, QString& Attributes) override;
    bool ReadAttributes(TOstMLNode* Node) override;

    // Made on first use; every call first copies the item's level and document class
    // into it.
    TLxCategoryTypeInfo* GetTypeInfo();

    std::int32_t Level = 0;
    win::BYTE DocClass = 0;
    win::BYTE AuthorKind = 0; // 0 standard, 1 user documents
    std::intptr_t Number = 0; // manual id of a document item
    QString LinkText;         // manual number of a document item
    bool Ticked = false;

protected:
    QString GetItemIdPrefix() const override { return QStringLiteral("PT"); }

private:
    std::unique_ptr<TLxCategoryTypeInfo> FTypeInfo;
};

// Per caption, the items that bear it; the lists refer to items without owning them.
class TLxDocumentTypeLinkCollection : public TOstKeyObjectCollection {
public:
    TOstKeyObjectItems* CreateItems(const QString& Key) override;
};

class TLxDocumentTreeCollection : public TLxCustomTreeCollection {
public:
    using TLxCustomTreeCollection::TLxCustomTreeCollection;
    TOstCustomTreeItem* CreateRootItem() override;
    TOstCustomTreeItem* CreateItem() override;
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
    TLxDocumentTreeItem* AddDocumentItem(TLxDocumentTreeItem* Parent, std::uint32_t LangId, const QString& Text,
                                         std::intptr_t Number, bool Ticked, std::int32_t Level, const QString& Caption,
                                         win::BYTE DocClass);
    TLxDocumentTypeLinkCollection* GetTypeLinks() { return &FTypeLinks; }

private:
    TLxDocumentTypeLinkCollection FTypeLinks;
};

// Adds items to their caption's entry of a link list on a worker thread.
class TLxDocumentTypeLinkManager : public TOstMainPushThread {
public:
    TLxDocumentTypeLinkManager();
    ~TLxDocumentTypeLinkManager() override;

    // Nothing when either is null; returns at once.
    void Request(TLxDocumentTypeLinkCollection* LinkList, TLxDocumentTreeItem* Item);
    // True while requests are queued or one is being carried out.
    bool IsBusy();

protected:
    void Execute() override;

private:
    std::mutex FWakeLock;
    std::condition_variable FWake;
    bool FWorking = false; // under the thread's lock
};

// The process's link manager, made and started on first use.
TLxDocumentTypeLinkManager* KesDocumentTypeLinkManager();
