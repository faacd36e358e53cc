/*
 * Gives the shared user-data view its three concrete forms, each fixing the tree kind, stub kind
 * and root name with which the base loads its file, and adding folders through its own collection.
 * The bookmark view also turns hovering into preview requests, using the last node handled to
 * avoid repeats.
 */
#include "LxUserDataTreeView.h"

#include "kesLxFolReferFile.h"

using namespace vcl;

TLxBookmarkTreeView::TLxBookmarkTreeView(TComponent* AOwner)
    : TLxUserDataTreeView<TLxBookmarkTreeCollection>(AOwner, mttkBOOKMARK, ludkBOOKMARK, "bookmark")
{
}

TLxCustomTreeItem* TLxBookmarkTreeView::CreateFolderItem(TLxCustomTreeItem* Parent, std::uint32_t LangId,
                                                         const QString& Text)
{
    return GetCollection()->AddBookmarkItem(Parent, LangId, true, QString(), QString(), Text);
}

void TLxBookmarkTreeView::DoNodeHover(TTreeNode* Node)
{
    auto* node = dynamic_cast<TLxTreeNode*>(Node);
    if (!CanFocus() || !node)
        return;
    // Null node and item mean hide. The folder is then remembered below, so going from bookmark A
    // to a folder and back to A shows A's preview again.
    if (KesIsFolderNode(node)) {
        if (OnShowPreview)
            OnShowPreview(this, nullptr, nullptr, 0, 0);
    } else if (node != FPreviewNode) {
        auto* item = dynamic_cast<TLxBookmarkTreeItem*>(node->GetNodeItem());
        if (!item)
            return;
        const TRect row = node->DisplayRect(false);
        // The anchor is 12 pixels inside the right edge, halfway down the row: width 300, top 40
        // and height 20 give client (288, 50).
        const TPoint p = ClientToScreen(Point(ClientWidth() - 12, row.Top + row.Height() / 2));
        if (OnShowPreview)
            OnShowPreview(this, node, item, p.X, p.Y);
    }
    FPreviewNode = node;
}

TLxCommentTreeView::TLxCommentTreeView(TComponent* AOwner)
    : TLxUserDataTreeView<TLxCommentTreeCollection>(AOwner, mttkCOMMENT, ludkMEMO, "memo")
{
}

TLxCustomTreeItem* TLxCommentTreeView::CreateFolderItem(TLxCustomTreeItem* Parent, std::uint32_t LangId,
                                                        const QString& Text)
{
    return GetCollection()->AddCommentItem(Parent, LangId, true, QString(), Text);
}

TLxCheckListTreeView::TLxCheckListTreeView(TComponent* AOwner)
    : TLxUserDataTreeView<TLxCheckListTreeCollection>(AOwner, mttkCHECKLIST, ludkCHECKLIST, "checklist")
{
}

TLxCustomTreeItem* TLxCheckListTreeView::CreateFolderItem(TLxCustomTreeItem* Parent, std::uint32_t LangId,
                                                          const QString& Text)
{
    return GetCollection()->AddCheckListItem(Parent, LangId, true, QString(), Text);
}
