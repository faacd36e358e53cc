/*
 * Puts check boxes over a TLxDocumentTreeCollection, which the view creates and hands to its base
 * class. A click on the box or the space bar ends in ToggleCheck, which changes one item, lets the
 * collection spread the change and then tells the host. The list methods walk the collection's
 * items rather than the tree nodes, reading check states into manual and type lists or setting
 * them from names. Dragging is tested twice, while the mouse moves and when the drop action is
 * chosen, and both tests demand a common parent.
 */
#include "LxDocumentTreeView.h"

#include "kesLxBase.h"

#include "VclControls.h"
#include "VclForms.h"
#include "VclImgList.h"

using namespace vcl;

namespace {

TLxDocumentTreeItem* DocumentOf(TTreeNode* Node)
{
    auto* node = dynamic_cast<TOstTreeNode*>(Node);
    return node ? dynamic_cast<TLxDocumentTreeItem*>(node->GetNodeItem()) : nullptr;
}

TOstCustomTreeItem* ParentItemOf(TTreeNode* Node)
{
    TLxDocumentTreeItem* item = DocumentOf(Node);
    return item ? item->GetParent() : nullptr;
}

} // namespace

TLxCustomDocumentTreeView::TLxCustomDocumentTreeView(TComponent* AOwner, TLxTreeViewTypeKind Kind)
    : TLxCustomImageTreeView(AOwner)
{
    TypeKind = Kind;
    DragMode = dmManual;
    SetMultiSelect(false);
    FCollection = new TLxDocumentTreeCollection(this);
    FCollection->TypeKind = Kind;
    SetItems(FCollection);
}

TLxProductTreeView::TLxProductTreeView(TComponent* AOwner) : TLxCustomDocumentTreeView(AOwner, mttkPRODUCT)
{
    // Runs after the base constructor, which has set dmManual, so of these trees only this one
    // starts a drag by itself.
    DragMode = dmAutomatic;
}

void TLxCustomDocumentTreeView::UncheckAll()
{
    FCollection->UncheckAllItems();
}

void TLxCustomDocumentTreeView::ToggleCheck(TTreeNode* Node)
{
    // KeyPress passes the selected node as it is; with nothing selected the cast of a null node
    // yields null and the key has no effect.
    if (!dynamic_cast<TLxTreeNode*>(Node))
        return;
    TLxDocumentTreeItem* item = DocumentOf(Node);
    if (!item)
        return;
    Screen->SetCursor(crHourGlass);
    FCollection->BeginUpdate(true);
    item->CheckState = item->CheckState == 2 ? 0 : 2;
    FCollection->ApplyCheckState(item);
    // The host is called after the check has spread but before EndUpdate, so it reads the final
    // states while the collection is still inside its update.
    if (OnClickedCheckbox)
        OnClickedCheckbox(this, item);
    FCollection->EndUpdate();
    Screen->SetCursor(crDefault);
}

bool TLxCustomDocumentTreeView::IsOnCheckBox(TTreeNode* Node, int X, int Y) const
{
    if (!Node)
        return false;
    const TRect text = Node->DisplayRect(true);
    // The strip is one image wide and ends just before the text: with the text at 40 and a width
    // of 16, X from 24 to 39 hits. Without an image list the width is 0 and no X can hit.
    const int width = Images ? Images->GetWidth() : 0;
    return X >= text.Left - width && X < text.Left && Y >= text.Top && Y < text.Bottom;
}

void TLxCustomDocumentTreeView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (Button == mbLeft && !FCollection->GetIconMode()) {
        TTreeNode* node = GetNodeAt(X, Y);
        if (node && IsOnCheckBox(node, X, Y)) {
            ToggleCheck(node);
            // A click on the box stops here, so the base class does not handle it as a click on
            // the node as well.
            return;
        }
    }
    TLxCustomImageTreeView::MouseDown(Button, Shift, X, Y);
}

void TLxCustomDocumentTreeView::KeyPress(QChar& Key)
{
    if (Key == u' ') {
        Key = QChar();
        ToggleCheck(GetSelected());
        return;
    }
    // Swallows only the capitals; a lower-case s or r still goes to the base class.
    if (Key == u'S' || Key == u'R') {
        Key = QChar();
        return;
    }
    TLxCustomImageTreeView::KeyPress(Key);
}

void TLxCustomDocumentTreeView::DoQueryDragOver(TTreeNode* DragNode, TTreeNode* DropNode, TTreeNode* DropParent,
                                                TOstTreeViewDragDropPosition Position, int X, int Y,
                                                TDragState State, bool& Accept)
{
    TLxCustomImageTreeView::DoQueryDragOver(DragNode, DropNode, DropParent, Position, X, Y, State, Accept);
    // Moves within one parent only.
    const TTreeNode* targetParent = DropNode ? DropNode->GetParent() : DropParent;
    // The base class decides first and this can only narrow its answer. Without a drop node the
    // proposed parent stands in for the target's parent.
    Accept = Accept && DocumentOf(DragNode) && (!DropNode || DocumentOf(DropNode))
             && DragNode->GetParent() == targetParent;
}

TOstTreeViewDragDropAction TLxCustomDocumentTreeView::GetDropAction(TTreeNode* DragNode, TTreeNode* DropNode,
                                                                    TTreeNode* DropParent,
                                                                    TOstTreeViewDragDropPosition Position, int X,
                                                                    int Y)
{
    if (!DocumentOf(DragNode) || !DocumentOf(DropNode) || ParentItemOf(DragNode) != ParentItemOf(DropNode))
        return mtddaNONE;
    TOstTreeViewDragDropAction action =
        TLxCustomImageTreeView::GetDropAction(DragNode, DropNode, DropParent, Position, X, Y);
    // A drop in last position is treated as a plain add. An add that moves a node upwards becomes
    // an insert: dragging the node at absolute index 5 onto index 2 inserts, while 2 onto 5 stays
    // an add. Whatever is neither of the two after this is refused.
    if (action == mtddaADDLASTDROP)
        action = mtddaADDDROP;
    else if (action == mtddaADDDROP && DragNode->AbsoluteIndex() > DropNode->AbsoluteIndex())
        action = mtddaINSERTDROP;
    if (action != mtddaADDDROP && action != mtddaINSERTDROP)
        action = mtddaNONE;
    return action;
}

void TLxCustomDocumentTreeView::SelectCheckedManuals(TLxReadRefManualCollection* List,
                                                     TLxModelTypeCollection* ModelTypes, bool KeepSelection)
{
    if (List && !KeepSelection)
        List->DeselectAll();
    // ModelTypes is rebuilt on each call; KeepSelection protects only the selection in List.
    if (ModelTypes) {
        ModelTypes->BeginUpdate();
        ModelTypes->Clear();
    }
    for (TOstCustomTreeItem* it = FCollection->GetRoot()->GetFirstChild(); it; it = it->GetNext()) {
        auto* item = dynamic_cast<TLxDocumentTreeItem*>(it);
        if (!item || item->CheckState != 2)
            continue;
        if (item->Level == 7) {
            if (ModelTypes)
                ModelTypes->AddType(item->DocClass, item->Text);
            if (List && item->HasTypeInfo() && item->GetTypeInfo()->HasManualIDs()) {
                const TLxDBRecordIDList* ids = item->GetTypeInfo()->GetManualIDs();
                for (int i = 0; i < List->GetCount(); ++i)
                    if (ids->IndexOf(std::int32_t(List->GetItem(i)->ManualId)) >= 0)
                        List->SelectById(List->GetItem(i)->ManualId);
            }
        } else if (item->Level == 6 && List) {
            List->SelectById(item->GetLinkNumber());
        }
    }
    if (ModelTypes)
        ModelTypes->EndUpdate();
}

void TLxCustomDocumentTreeView::GetCheckedTypeNames(QString& Text)
{
    QStringList names;
    for (TOstCustomTreeItem* it = FCollection->GetRoot()->GetFirstChild(); it; it = it->GetNext()) {
        auto* item = dynamic_cast<TLxDocumentTreeItem*>(it);
        if (item && item->Level == 7 && item->CheckState == 2) {
            // Names are compared after upper-casing, so "Abc" and "ABC" give one entry.
            const QString name = item->Text.toUpper();
            if (!names.contains(name))
                names << name;
        }
    }
    Text = names.join(u',');
}

void TLxCustomDocumentTreeView::CheckTypeNames(const QString& Text)
{
    FCollection->BeginUpdate(true);
    FCollection->UncheckAllItems();
    const QStringList parts = Text.toUpper().trimmed().split(u',');
    for (const QString& raw : parts) {
        const QString part = KesNormalizeKeywordList(raw.trimmed(), QString(), QString());
        if (part.isEmpty())
            continue;
        // A name carries no document class, so each one is tried in all classes from 0 to 5.
        for (int docClass = 0; docClass <= 5; ++docClass)
            FCollection->SetCheckState(docClass, part, nullptr, 2, 0);
    }
    FCollection->EndUpdate();
}
