#pragma once

// The editor tree views of the user's bookmarks, comments and check lists: each owns its
// collection, makes its folders and loads and saves the user's file of its kind.

#include "LxUserDataTreeCollection.h"
#include "kesLxFovIOManager.h"
#include "kesLxReadTreeView.h"

#include <functional>

class TLxBookmarkTreeView;

using TLxBookmarkShowPreviewEvent =
    std::function<void(TObject* Sender, TLxTreeNode* ANode, TLxBookmarkTreeItem* AItem, int X, int Y)>;

// What the three views share: the file of their kind, its root and stub kind.
template <class Collection>
class TLxUserDataTreeView : public TLxCustomEditorTreeView {
public:
    TLxUserDataTreeView(vcl::TComponent* AOwner, TLxTreeViewTypeKind Kind, int StubKind, const char* Root)
        : TLxCustomEditorTreeView(AOwner), FStubKind(StubKind), FRoot(QLatin1String(Root))
    {
        TypeKind = Kind;
        DragMode = vcl::dmAutomatic;
        SetMultiSelect(true);
        FCollection = new Collection(this);
        SetItems(FCollection);
    }
    Collection* GetCollection() const { return FCollection; }
    // The user's own copy of the file, written whole by one rename.
    bool SaveToFile(const TLxLanguageSelection& Language)
    {
        FCollection->SetLanguage(Language);
        return FCollection->SaveToFile();
    }
    // A missing file first gets its empty stub; true when the tree has items.
    bool LoadFromFile(const TLxLanguageSelection& Language)
    {
        FCollection->SetLanguage(Language);
        TLxFovIOManager* manager = KesGetIOManager();
        const QString name = manager ? FileName(manager) : QString();
        if (name.isEmpty() || !manager->CreateXmlStub(FStubKind, name))
            return false;
        FCollection->LoadFromFile(name, FRoot, true);
        return FCollection->GetCount() > 0;
    }

protected:
    virtual QString FileName(TLxFovIOManager* Manager) const = 0;

private:
    int FStubKind;
    QString FRoot;
    Collection* FCollection;
};

class TLxBookmarkTreeView : public TLxUserDataTreeView<TLxBookmarkTreeCollection> {
public:
    explicit TLxBookmarkTreeView(vcl::TComponent* AOwner);
    TLxCustomTreeItem* CreateFolderItem(TLxCustomTreeItem* Parent, std::uint32_t LangId, const QString& Text) override;
    // The preview of a bookmark node, once per node; a folder asks to hide it.
    void DoNodeHover(vcl::TTreeNode* Node);
    vcl::TTreeNode* GetPreviewNode() const { return FPreviewNode; }
    TLxBookmarkShowPreviewEvent OnShowPreview;

protected:
    QString FileName(TLxFovIOManager* Manager) const override { return Manager->GetBookmarkFileName(false, 0); }

private:
    vcl::TTreeNode* FPreviewNode = nullptr;
};

class TLxCommentTreeView : public TLxUserDataTreeView<TLxCommentTreeCollection> {
public:
    explicit TLxCommentTreeView(vcl::TComponent* AOwner);
    TLxCustomTreeItem* CreateFolderItem(TLxCustomTreeItem* Parent, std::uint32_t LangId, const QString& Text) override;

protected:
    QString FileName(TLxFovIOManager* Manager) const override { return Manager->GetMemoFileName(false, 0); }
};

class TLxCheckListTreeView : public TLxUserDataTreeView<TLxCheckListTreeCollection> {
public:
    explicit TLxCheckListTreeView(vcl::TComponent* AOwner);
    TLxCustomTreeItem* CreateFolderItem(TLxCustomTreeItem* Parent, std::uint32_t LangId, const QString& Text) override;

protected:
    QString FileName(TLxFovIOManager* Manager) const override { return Manager->GetChecklistFileName(false, 0); }
};
