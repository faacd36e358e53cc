#pragma once

// The item tree behind every navigation tree. Items own their children, carry their
// text, images, flags and remembered state, and are saved to and loaded from small
// markup files. A model is bound to at most one view; on request it rebuilds that
// view's nodes from its items, reusing the nodes that are there, and around bulk
// changes it keeps the view's scroll position and selection.
//
// The model needs no window: what it asks of the view and of a node is the two
// interfaces below, which the tree item view of the controls answers.

#include "OstListUtl.h"

#include "WinTypes.h"

#include <QList>
#include <QString>

#include <cstdint>

class TOstMLNode;
class TOstCustomTreeItem;
class TOstTreeItem;
class TOstTreeItems;

enum TOstTreeViewDragDropPosition { mtddpNONE, mtddpLEFT, mtddpRIGHT, mtddpBOTTOM };
enum TOstTreeViewDragDropAction { mtddaNONE, mtddaADDDROP, mtddaINSERTDROP, mtddaADDLASTDROP, mtddaADDLASTPARENT };

// A node of the bound view as the model sees it.
class IOstTreeNode {
public:
    virtual ~IOstTreeNode() = default;
    // The node's Data: the bound item.
    virtual TOstTreeItem* GetNodeItem() const = 0;
    virtual void SetNodeItem(TOstTreeItem* Item) = 0;
    // The item's text plus suffix before shortening, and the text the node shows.
    virtual QString GetFullText() const = 0;
    virtual void SetFullText(const QString& Text) = 0;
    virtual QString GetNodeText() const = 0;
    virtual void SetNodeText(const QString& Text) = 0;
    virtual bool GetNodeSelected() const = 0;
    virtual void SetNodeSelected(bool Value) = 0;
    virtual bool GetNodeExpanded() const = 0;
    // Expands or collapses the node itself, not its children.
    virtual void SetNodeExpanded(bool Value) = 0;
    // Image, selected and expanded image all become Image; the state image StateImage.
    virtual void SetNodeImages(int Image, int StateImage) = 0;
    virtual IOstTreeNode* GetParentNode() const = 0;
    virtual int GetNodeIndex() const = 0;
    virtual int GetChildNodeCount() const = 0;
    virtual IOstTreeNode* GetChildNode(int Index) const = 0;
};

// The bound view as the model sees it.
class IOstTreeItemView {
public:
    virtual ~IOstTreeItemView() = default;
    virtual int GetMaxTextLength() const = 0;
    virtual QString GetEllipsis() const = 0;
    // Showing and able to take the focus.
    virtual bool IsViewActive() const = 0;
    virtual bool HasParentControl() const = 0;
    // The update mode of the node list.
    virtual void BeginNodesUpdate() = 0;
    virtual void EndNodesUpdate() = 0;
    virtual void ClearNodeSelection() = 0;
    virtual void DeleteAllNodes() = 0;
    // Deletes every node whose item does not name it, from the last node to the first.
    virtual void RemoveOrphanNodes() = 0;
    // The children of Parent; the top-level nodes for null.
    virtual int GetChildNodeCountOf(IOstTreeNode* Parent) const = 0;
    virtual IOstTreeNode* GetChildNodeOf(IOstTreeNode* Parent, int Index) const = 0;
    // A new node as last child of Parent, or as last top-level node for null.
    virtual IOstTreeNode* AddChildNode(IOstTreeNode* Parent) = 0;
    virtual void DeleteNode(IOstTreeNode* Node) = 0;
    // Nodes by absolute index (depth first over all nodes).
    virtual int GetNodeTotal() const = 0;
    virtual IOstTreeNode* GetAbsoluteNode(int Index) const = 0;
    virtual int GetAbsoluteIndex(IOstTreeNode* Node) const = 0;
    virtual IOstTreeNode* GetTopNode() const = 0;
    virtual void SetTopNode(IOstTreeNode* Node) = 0;
    virtual IOstTreeNode* GetSelectedNode() const = 0;
    virtual void SelectNode(IOstTreeNode* Node) = 0;
    // Brings the node into view, expanding its ancestors.
    virtual void ShowTreeNode(IOstTreeNode* Node) = 0;
    // The model is going away: the view forgets it.
    virtual void ItemsDestroying(TOstTreeItems* Items) = 0;
};

// Text unchanged when MaxLength <= 0 or the text is not longer, else its first
// MaxLength characters followed by Ellipsis.
QString OstShortenText(const QString& Text, const QString& Ellipsis, int MaxLength);

// A value from a tree file that is to become one name of a path: not empty, no path
// delimiter, no "..", no control character and none of : * ? " < > |. A refused value
// is written to the program log with What.
bool OstIsPlainTreeName(const QString& Value, const QString& What);

// The levels a tree read from a file may have below its root element: a file nested
// deeper is refused (no user nests folders so far; the walks of the views recurse).
constexpr int OstTreeMaxLevels = 256;

// One item with an owning list of children (the inherited list, in display order).
class TOstCustomTreeItem : public TOstObjectCollection {
public:
    explicit TOstCustomTreeItem(TOstTreeItems* AItems);
    ~TOstCustomTreeItem() override;

    TOstTreeItems* GetItems() const { return FItems_; }
    TOstCustomTreeItem* GetParent() const { return FParent; }

    // Navigation; null where nothing fits.
    TOstCustomTreeItem* GetChild(int Index) const;
    TOstCustomTreeItem* GetFirstChild() const { return GetChild(0); }
    TOstCustomTreeItem* GetLastChild() const { return GetChild(GetCount() - 1); }
    TOstCustomTreeItem* ChildAfter(const TOstCustomTreeItem* Child) const;
    TOstCustomTreeItem* ChildBefore(const TOstCustomTreeItem* Child) const;
    TOstCustomTreeItem* GetNextSibling() const;
    TOstCustomTreeItem* GetPrevSibling() const;
    // The parent when it is a TOstTreeItem.
    TOstTreeItem* GetParentItem() const;
    // Ancestors counted, the root included (root 0, top-level items 1).
    int GetLevel() const;
    // Position in the parent's list, -1 without parent.
    int GetIndex() const;
    // Pre-order successor and predecessor, climbing through GetParentItem only.
    TOstCustomTreeItem* GetNext() const;
    TOstCustomTreeItem* GetPrev() const;
    int GetDescendantCount() const;
    // The descendant at pre-order position Index; Index is counted down on the way.
    TOstCustomTreeItem* FindByIndex(int& Index) const;
    bool ContainsItem(const TOstCustomTreeItem* Item, bool DirectOnly) const;
    // The first child (SiblingsOnly) or descendant whose Text equals Text ignoring
    // case, of kind Kind unless Kind is 0. A start item counts only when it belongs to
    // the same model and lies below this item.
    TOstTreeItem* FindByText(const QString& Text, int Kind, bool SiblingsOnly, TOstCustomTreeItem* StartItem) const;

    // Structure.
    void DetachChild(TOstCustomTreeItem* Item);
    void AttachChild(TOstCustomTreeItem* Item, int Index);
    TOstCustomTreeItem* AddChild();
    TOstCustomTreeItem* InsertChildBefore(TOstCustomTreeItem* Before);
    // Mode 0 last and 1 first child of Target's parent, 2 last and 3 first child of
    // Target, 4 before Target.
    void MoveTo(TOstCustomTreeItem* Target, int Mode);

    // Reading from and writing to a tree file. The load takes at most OstTreeMaxLevels
    // levels below this item; deeper elements are left out and the result is then false.
    virtual bool LoadFromNode(TOstMLNode* Node);
    // Appends the item's element (and its subtree) below Parent of a markup document.
    virtual void SaveToStream(TOstMLNode* Parent);
    virtual bool ReadAttributes(TOstMLNode* Node);
    virtual bool WriteAttributes(QString& Tag, QString& Attributes);
    // Asked for an item with exactly one child: false builds the child's children
    // straight under ParentNode.
    virtual void QueryShowChildNodes(IOstTreeItemView* View, IOstTreeNode* ParentNode, bool& ShowNodes);
    virtual void BuildNodes(IOstTreeItemView* View, IOstTreeNode* ParentNode);
    virtual void UnbindNodes(bool SaveState);

protected:
    // Frees the child's whole subtree from the leaves up, without recursion.
    void FreeItem(TObject* Obj) override;

private:
    friend class TOstTreeItems;
    // The position of Child in this item's list: where it was last found, else searched.
    int ChildIndex(const TOstCustomTreeItem* Child) const;

    TOstTreeItems* FItems_;
    TOstCustomTreeItem* FParent = nullptr;
    // Where this item was last found in its parent's list, so that walks over long lists
    // of siblings take each next one at once.
    mutable int FIndexHint = -1;
};

// An item that can be shown as a node.
class TOstTreeItem : public TOstCustomTreeItem {
public:
    explicit TOstTreeItem(TOstTreeItems* AItems);
    ~TOstTreeItem() override;

    IOstTreeNode* LostNode = nullptr;
    IOstTreeNode* Node = nullptr;
    // Counts as having children even when its list is empty.
    bool Folder = false;
    bool Editable = false;
    QString Text;
    QString Suffix;
    std::int32_t Kind = 0;
    // Drawn and hinted with this font instead of the view's; not owned.
    TObject* Font = nullptr;
    bool Visible = true;
    std::int32_t ImageIndex = -1;
    std::int32_t ExpandedImageIndex = -1;
    std::int32_t StateIndex = -1;
    std::int32_t ExpandedStateIndex = -1;
    bool Expanded = false;
    bool Selected = false;

    virtual void QueryHasChildren(bool& HasChildren);
    virtual void QueryCanExpand(bool& CanExpand);
    virtual void QueryCanEdit(bool& CanEdit);
    virtual void ReadSelected();
    virtual void SetExpanded(bool Value);
    virtual void ReadTextFromNode();
    virtual void UpdateNodeImages(bool ReadExpanded);
    virtual void MoveByDragDrop(IOstTreeNode* DropNode, IOstTreeNode* DropParentNode,
                                TOstTreeViewDragDropAction Action);
    virtual void UpdateNode();
    virtual void ReadFromNode();

    void BindNode(IOstTreeNode* ANode);
    // Text preceded by the texts of the parent items, joined by Separator.
    void GetPathText(const QString& Separator, QString& Path) const;

    bool ReadAttributes(TOstMLNode* ANode) override;
    bool WriteAttributes(QString& Tag, QString& Attributes) override;
    void UnbindNodes(bool SaveState) override;
};

// The model.
class TOstTreeItems : public TObject {
public:
    explicit TOstTreeItems(IOstTreeItemView* AOwnerView = nullptr);
    ~TOstTreeItems() override;
    TOstTreeItems(const TOstTreeItems&) = delete;
    TOstTreeItems& operator=(const TOstTreeItems&) = delete;

    IOstTreeItemView* GetOwnerView() const { return FOwnerView; }
    IOstTreeItemView* GetView() const { return FView; }
    // Only the view's binding calls this.
    void SetView(IOstTreeItemView* AView) { FView = AView; }
    // Made by CreateRootItem on first use, so that a derived model makes its own.
    TOstCustomTreeItem* GetRoot() const;

    virtual TOstCustomTreeItem* CreateRootItem();
    virtual TOstCustomTreeItem* CreateItem();
    virtual TOstCustomTreeItem* GetDisplayRoot();
    virtual bool ReadRootNode(TOstMLNode* Node);
    virtual QString GetRootAttributes();
    virtual void Clear();
    virtual void UpdateView();

    // Updates nest; the outermost level keeps or forgets the view state, the last end
    // rebuilds the nodes and restores it.
    void BeginUpdate(bool SaveViewState);
    void EndUpdate();
    int GetUpdateCount() const { return FUpdateCount; }
    // What the outermost BeginUpdate asked for.
    bool GetSaveViewState() const { return FSaveViewState; }

    TOstCustomTreeItem* AddNew(TOstCustomTreeItem* Parent);
    TOstCustomTreeItem* AddItem(TOstCustomTreeItem* Parent, const QString& Text);
    TOstCustomTreeItem* AddSibling(TOstCustomTreeItem* Item);
    TOstCustomTreeItem* InsertItem(TOstCustomTreeItem* Item, const QString& Text);

    // The top-level items.
    int GetCount() const { return GetRoot()->GetCount(); }
    TOstCustomTreeItem* GetItem(int Index) const { return GetRoot()->GetChild(Index); }
    TOstCustomTreeItem* GetFirstItem() const { return GetRoot()->GetFirstChild(); }
    int GetTotalCount() const { return GetRoot()->GetDescendantCount(); }
    TOstCustomTreeItem* GetAbsoluteItem(int Index) const;
    bool Contains(const TOstCustomTreeItem* Item) const;
    TOstTreeItem* FindItemByText(const QString& Text, TOstCustomTreeItem* StartItem) const;
    TOstTreeItem* FindItemByPath(const QString& Path, const QString& Separator) const;

    // Item tree files: UTF-8 with byte-order mark, CR LF, one element per item. A file
    // that is there but unreadable, lacks the root element, is cut short or nests more
    // than OstTreeMaxLevels levels (logged) leaves the tree as it is, ClearFirst or not;
    // a missing file with ClearFirst empties it.
    bool LoadFromFile(const QString& FileName, const QString& RootTag, bool ClearFirst);
    bool SaveToFile(const QString& FileName, const QString& RootTag);

    void SaveViewState();
    void RestoreViewState();
    void ClearViewState();
    int GetSavedStateKind() const { return FStateKind; }

protected:
    // The element name when no root tag is given.
    virtual QString GetClassName() const { return QStringLiteral("TOstTreeItems"); }
private:
    struct TPathEntry {
        QString Text;
        int Index = 0;
    };
    IOstTreeItemView* FOwnerView;
    IOstTreeItemView* FView = nullptr;
    int FUpdateCount = 0;
    bool FSaveViewState = false;
    int FStateKind = 0;
    int FTopIndex = -1;
    QList<TPathEntry> FPath;
    mutable TOstCustomTreeItem* FRoot = nullptr;
    mutable bool FRootMade = false;
};
