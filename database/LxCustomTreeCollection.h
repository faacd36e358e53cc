#pragma once

// The items and the collection base of the user's own trees (bookmarks, comments, check
// lists) without windows. An item carries the stamps of the PC and user that made it
// and an id, and is one entry "item" of the tree's document; a folder's entries are its
// children.

#include "OstTreeItems.h"

#include "WinTypes.h"

#include <QString>

#include <cstdint>

class TLxCustomTreeItem : public TOstTreeItem {
public:
    using TOstTreeItem::TOstTreeItem;

    bool IsFolder() const { return Folder; }
    // When Host or User is empty: both become this PC's names, and Time now.
    void FillOwnerDefaults();
    QString GetHost();
    QString GetUser();
    // Now, when Time is empty.
    QString GetTime();
    void StampTime();
    // Made on first request, with the prefix of the item's kind.
    QString GetItemId();

    // The entry of the item: without children one empty-element tag and no end tag,
    // with children a start tag and "</item>".
    void GetElementTags(QString& StartTag, QString& EndTag);
    // Tag "item"; "name", the stamps and "lang" (those not empty), then the kind's own
    // attributes.
    bool WriteAttributes(QString& Tag, QString& Attributes) override;

    // For a folder of a tree of user-data kind DataKind (1 to 3): queues its enclosing
    // folders, then itself, as "FDR" task commands, outermost first. False for an item
    // that is not a folder, for one without caption and parent, and for other kinds.
    bool QueueFolderCommand(int DataKind);

    std::uint32_t LangId = 0;
    QString Host;
    QString User;
    QString Time;
    QString ItemId;

protected:
    virtual QString GetItemIdPrefix() const { return QString(); }
    // Written after the common attributes, also when their values are empty.
    virtual QString GetClassAttributes() const { return QString(); }
};

class TLxCustomTreeCollection : public TOstTreeItems {
public:
    using TOstTreeItems::TOstTreeItems;
    // The root element's "fid" as last saved.
    const QString& GetFileId() const { return FFileId; }

protected:
    // Makes sure FileName holds a document of user-data kind Kind (an empty one when
    // there is none), then writes the whole tree into it as the content of its element
    // RootName, with a new "fid"; whatever stands outside that element stays. The
    // document is written under a private name that then replaces FileName in one
    // rename, so readers on other PCs find the old or the new tree, never a part.
    bool SaveTreeFile(int Kind, const QString& FileName, const QString& RootName);

private:
    QString FFileId;
};
