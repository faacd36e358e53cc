#pragma once

// A tree of items without a window: the model that a tree view shows. Items own their
// children; the invisible root item holds the top level. A view attaches through
// OnUpdateView, which runs when the outermost update bracket closes.

#include "OstListUtl.h"

#include <QString>

#include <functional>
#include <memory>

class TOstTreeItems;

class TOstTreeItem : public TObject {
public:
    explicit TOstTreeItem(const QString& Caption = QString());
    ~TOstTreeItem() override;

    // The children own their items; Insert at or past the end appends.
    TOstTreeItem* AddChild(std::unique_ptr<TOstTreeItem> Item);
    TOstTreeItem* InsertChild(int Index, std::unique_ptr<TOstTreeItem> Item);
    void ClearChildren();
    int GetCount() const { return FChildren.GetCount(); }
    TOstTreeItem* GetItem(int Index) const { return FChildren.ItemAs<TOstTreeItem>(Index); }
    TOstTreeItem* GetParent() const { return FParent; }
    // 0 for a top item.
    int GetLevel() const;

    QString Caption;

private:
    TOstTreeItem* FParent = nullptr;
    TOstObjectCollection FChildren;
};

class TOstTreeItems : public TObject {
public:
    TOstTreeItems();
    ~TOstTreeItems() override;
    TOstTreeItems(const TOstTreeItems&) = delete;
    TOstTreeItems& operator=(const TOstTreeItems&) = delete;

    // One level of a nested bracket; the outermost one remembers SaveViewState.
    void BeginUpdate(bool SaveViewState);
    // Never below 0; at 0 the attached view rebuilds (OnUpdateView with the saved state flag).
    void EndUpdate();
    virtual void Clear();

    TOstTreeItem* GetRoot() const { return FRoot.get(); }
    int GetCount() const { return FRoot->GetCount(); }
    TOstTreeItem* GetItem(int Index) const { return FRoot->GetItem(Index); }
    int GetUpdateCount() const { return FUpdateCount; }

    std::function<void(TOstTreeItems* Sender, bool RestoreViewState)> OnUpdateView;

private:
    std::unique_ptr<TOstTreeItem> FRoot;
    int FUpdateCount = 0;
    bool FSaveViewState = false;
};
