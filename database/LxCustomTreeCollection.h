#pragma once

// The item and the collection base of every navigation tree of the viewer, without
// windows. An item carries the stamps of the PC and user that last changed it, two time
// stamps, an id and its language (in Kind), and maps an image family and a state kind
// to image indexes; it is one entry "item" of the tree's document. A collection knows
// its language, keeps the file id of its root element, finds items by id and copies
// and re-applies its folder structure across a reload.

#include "OstTreeItems.h"

#include "kesLxBase.h"

#include "WinTypes.h"

#include <QString>

#include <cstdint>

class TLxCustomTreeCollection;

// Custom language ids are stored as this one.
constexpr std::uint32_t KES_CUSTOM_TREE_LANGID = 0xF009;

class TLxCustomTreeItem : public TOstTreeItem {
public:
    explicit TLxCustomTreeItem(TOstTreeItems* AItems);

    bool IsFolder() const { return Folder; }
    // When Host or User is empty: both become this PC's names, Time and Data now.
    void FillOwnerDefaults();
    QString GetHost();
    QString GetUser();
    // Now, when empty.
    QString GetTime();
    QString GetData();
    void StampTime();
    void StampData();
    // Made on first request, with the prefix of the item's kind.
    QString GetItemId();
    void SetImageKinds(win::BYTE AImageKind, win::BYTE AStateKind);
    void SetStateKind(win::BYTE AStateKind);
    // The collection's type for new items (0 without a viewer collection).
    virtual int GetNewItemType();
    // The collection when it is a viewer collection.
    TLxCustomTreeCollection* GetCollection() const;

    // The entry of the item: without children one empty-element tag and no end tag,
    // with children a start tag and "</item>".
    void GetElementTags(QString& StartTag, QString& EndTag);
    // "name", then the stamps and the id (those not empty, filled in when missing),
    // "lang", then the kind's own attributes.
    bool WriteAttributes(QString& Tag, QString& Attributes) override;
    // "name", "host", "user", "time", "data", "iid" and "lang" (the collection's
    // language when missing).
    bool ReadAttributes(TOstMLNode* Node) override;
    // The image family and state kind as image and state indexes.
    void UpdateNodeImages(bool ReadExpanded) override;

    // For a folder of a tree of user-data kind DataKind (1 to 3): queues its enclosing
    // folders, then itself, as "FDR" task commands, outermost first. False for an item
    // that is not a folder, for one without caption and parent, and for other kinds.
    bool QueueFolderCommand(int DataKind);

    // The item's language.
    std::uint32_t GetLangId() const { return std::uint32_t(Kind); }
    void SetLangId(std::uint32_t Value) { Kind = std::int32_t(Value); }

    QString Host;
    QString User;
    QString Time;
    QString Data;
    QString ItemId;
    win::BYTE ImageKind = 0;
    win::BYTE StateKind = 0;
    win::BYTE ItemType = 0;

protected:
    virtual QString GetItemIdPrefix() const { return QString(); }
    // Written after the common attributes, also when their values are empty.
    virtual QString GetClassAttributes() const { return QString(); }
    // Whether the item shows the alternate form of its image family.
    virtual bool UseAlternateImages() const;
};

class TLxCustomTreeCollection : public TOstTreeItems {
public:
    using TOstTreeItems::TOstTreeItems;

    TOstCustomTreeItem* CreateRootItem() override { return new TLxCustomTreeItem(this); }
    TOstCustomTreeItem* CreateItem() override { return new TLxCustomTreeItem(this); }
    // Keeps the root element's "fid".
    bool ReadRootNode(TOstMLNode* Node) override;
    // A new "fid" at every save.
    QString GetRootAttributes() override;
    virtual int GetNewItemType() { return 0; }

    // The root element's "fid" as last read or saved.
    const QString& GetFileId() const { return FFileId; }
    void SetLanguage(const TLxLanguageSelection& Selection) { FLanguage = Selection; }
    const TLxLanguageSelection& GetLanguage() const { return FLanguage; }
    // A custom id is stored as KES_CUSTOM_TREE_LANGID (and answers true).
    bool SetLanguageId(std::uint32_t LangId);
    std::uint32_t GetLanguageId() const { return FLanguageId; }
    bool KeepImageKinds = false;
    bool GetSecondLanguage() const { return FSecondLanguage; }
    // A change rebuilds the view's nodes.
    void SetSecondLanguage(bool Value);

    // The first item in pre-order whose id equals Id ignoring case; null for an empty Id.
    TLxCustomTreeItem* FindItemById(const QString& Id);
    // The folders of Source (items with children, or folders of state kind 3 or 4):
    // copied over this tree's with CopyStructure, else their open and selected flags
    // given to the matching folders here (by id, else by text among the children).
    void MergeFolders(TLxCustomTreeCollection* Source, bool CopyStructure);
    // A collection without view holding a copy of the folders; null for an empty tree.
    // The caller frees it.
    TLxCustomTreeCollection* CloneFolders();

protected:
    // Makes sure FileName holds a document of user-data kind Kind (an empty one when
    // there is none), then writes the whole tree into it as the content of its element
    // RootName, with a new "fid"; whatever stands outside that element stays. The
    // document is written under a private name that then replaces FileName in one
    // rename, so readers on other PCs find the old or the new tree, never a part.
    bool SaveTreeFile(int Kind, const QString& FileName, const QString& RootName);

private:
    QString FFileId;
    TLxLanguageSelection FLanguage;
    std::uint32_t FLanguageId = 0;
    bool FSecondLanguage = false;
};

// The item of an editable tree: its text may be edited in place.
class TLxCustomEditorTreeItem : public TLxCustomTreeItem {
public:
    explicit TLxCustomEditorTreeItem(TOstTreeItems* AItems) : TLxCustomTreeItem(AItems) { Editable = true; }
};

class TLxCustomEditorTreeCollection : public TLxCustomTreeCollection {
public:
    using TLxCustomTreeCollection::TLxCustomTreeCollection;
};

// A child of Parent whose id equals Id ignoring case; unless ChildrenOnly a child
// folder that does not match is searched the same way before the next child.
TLxCustomTreeItem* KesFindChildById(TOstCustomTreeItem* Parent, const QString& Id, bool ChildrenOnly);
