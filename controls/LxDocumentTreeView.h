#pragma once

// The check-box trees of the navigation pane: the type trees (document classes, groups
// and types), the number tree (documents by their number) and the product tree, whose
// order the user changes by dragging within one parent. A click on a node's image or
// the space bar toggles its check; checks spread to the children and up to the parents.

#include "LxDocumentTreeCollection.h"
#include "LxReadAllManualCollection.h"
#include "kesLxReadTreeView.h"

#include <QString>
#include <QStringList>

#include <functional>

using TLxTypesClickedCheckbox = std::function<void(TObject* Sender, TLxDocumentTreeItem* ANodeItem)>;
using TLxTypesPopupListEvent =
    std::function<void(TObject* Sender, TLxCategoryTypeInfo* ATypeInfo, QStringList* APopupList)>;
using TLxTypesPopupClickEvent =
    std::function<void(TObject* Sender, TLxDocumentTreeItem* ANodeItem, int AManualID)>;

class TLxCustomDocumentTreeView : public TLxCustomImageTreeView {
public:
    explicit TLxCustomDocumentTreeView(vcl::TComponent* AOwner, TLxTreeViewTypeKind Kind = mttkTYPES);

    TLxDocumentTreeCollection* GetCollection() const { return FCollection; }
    void UncheckAll();
    // Checked or partly checked becomes unchecked, else checked; then OnClickedCheckbox.
    void ToggleCheck(vcl::TTreeNode* Node);
    // Selects in List the manuals of the checked types and numbered documents, and lists
    // the checked types in ModelTypes (when given).
    void SelectCheckedManuals(TLxReadRefManualCollection* List, TLxModelTypeCollection* ModelTypes,
                              bool KeepSelection);
    // The checked types' texts, upper-cased, each once, joined by ",".
    void GetCheckedTypeNames(QString& Text);
    // Unchecks everything, then checks the types named in Text (in every class).
    void CheckTypeNames(const QString& Text);
    // The strip left of a node's text where its check box is drawn.
    bool IsOnCheckBox(vcl::TTreeNode* Node, int X, int Y) const;

    TLxTypesClickedCheckbox OnClickedCheckbox;
    // Declared for the hosts; the view raises neither.
    TLxTypesPopupListEvent OnPopupManuals;
    TLxTypesPopupClickEvent OnPopupClick;

    void DoQueryDragOver(vcl::TTreeNode* DragNode, vcl::TTreeNode* DropNode, vcl::TTreeNode* DropParent,
                         TOstTreeViewDragDropPosition Position, int X, int Y, vcl::TDragState State,
                         bool& Accept) override;
    TOstTreeViewDragDropAction GetDropAction(vcl::TTreeNode* DragNode, vcl::TTreeNode* DropNode,
                                             vcl::TTreeNode* DropParent, TOstTreeViewDragDropPosition Position,
                                             int X, int Y) override;

protected:
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void KeyPress(QChar& Key) override;

private:
    TLxDocumentTreeCollection* FCollection;
};

class TLxTypesTreeView : public TLxCustomDocumentTreeView {
public:
    explicit TLxTypesTreeView(vcl::TComponent* AOwner) : TLxCustomDocumentTreeView(AOwner, mttkTYPES) {}
};

class TLxNumberTreeView : public TLxCustomDocumentTreeView {
public:
    explicit TLxNumberTreeView(vcl::TComponent* AOwner) : TLxCustomDocumentTreeView(AOwner, mttkDOCUMENTS) {}
};

class TLxProductTreeView : public TLxCustomDocumentTreeView {
public:
    explicit TLxProductTreeView(vcl::TComponent* AOwner);
};
