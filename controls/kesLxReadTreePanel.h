#pragma once

// The page switchers of the navigation area: borderless panels that are given several
// controls (tree views or document panels) lying on top of each other inside them and
// show exactly one, the page chosen by Select. The product panel switches between the
// products by document class, the model types, the documents, the bookmarks and the
// comments; the manual panel between a manual's table of contents and its keyword
// indices. The panels own none of their pages.

#include "VclControls.h"
#include "VclExtCtrls.h"
#include "VclMessages.h"

class TLxCustomMainTreeView;
class TLxDocumentClassPanel;
class TLxModelTitlePanel;
class TLxNumberTreeView;
class TLxBookmarkTreeView;
class TLxCommentTreeView;
class TLxTopicsTreeView;
class TLxIndicesTreeViewArray;

class TLxCustomTreeViewPanel : public vcl::TCustomPanel {
public:
    explicit TLxCustomTreeViewPanel(vcl::TComponent* AOwner);
    ~TLxCustomTreeViewPanel() override;

    // The tree view of the shown page.
    virtual TLxCustomMainTreeView* GetActiveTreeView() const = 0;
    // Shows the chosen page and hides the others.
    virtual void ShowSelected() = 0;

    // The shown page's tree takes the focus when it can; otherwise the panel itself.
    bool SetFocus() override;

protected:
    void CreateWnd() override;
    void CMMouseEnter(vcl::TMessage& Message) override;
    // Gives Page the bounds of the whole client area.
    void FillWith(vcl::TControl* Page);
};

enum TLxProductTreeSelect { mptsPRODUCT, mptsTYPES, mptsDOCUMENTS, mptsBMARK, mptsCOMMENT };

class TLxProductTreePanel : public TLxCustomTreeViewPanel {
public:
    explicit TLxProductTreePanel(vcl::TComponent* AOwner);
    ~TLxProductTreePanel() override;

    TLxProductTreeSelect GetSelect() const { return FSelect; }
    void SetSelect(TLxProductTreeSelect Value);

    TLxDocumentClassPanel* GetProductPanel() const { return FProductPanel; }
    void SetProductPanel(TLxDocumentClassPanel* Value);
    TLxModelTitlePanel* GetTypes() const { return FTypes; }
    void SetTypes(TLxModelTitlePanel* Value);
    TLxNumberTreeView* GetDocuments() const { return FDocuments; }
    void SetDocuments(TLxNumberTreeView* Value);
    TLxBookmarkTreeView* GetBookmark() const { return FBookmark; }
    void SetBookmark(TLxBookmarkTreeView* Value);
    TLxCommentTreeView* GetComment() const { return FComment; }
    void SetComment(TLxCommentTreeView* Value);

    TLxCustomMainTreeView* GetActiveTreeView() const override;
    void ShowSelected() override;

protected:
    void Resize() override;

private:
    // The control of a page; null while it is not set.
    vcl::TWinControl* PageControl(TLxProductTreeSelect Page) const;
    void PageSet(vcl::TWinControl* Control);

    TLxProductTreeSelect FSelect = mptsPRODUCT;
    TLxDocumentClassPanel* FProductPanel = nullptr;
    TLxModelTitlePanel* FTypes = nullptr;
    TLxNumberTreeView* FDocuments = nullptr;
    TLxBookmarkTreeView* FBookmark = nullptr;
    TLxCommentTreeView* FComment = nullptr;
};

enum TLxManualTreeSelect { mmtsTOCS, mmtsINDICES, mmtsCMDS, mmtsFUNCS, mmtsMETHODS };

class TLxManualTreePanel : public TLxCustomTreeViewPanel {
public:
    explicit TLxManualTreePanel(vcl::TComponent* AOwner);
    ~TLxManualTreePanel() override;

    TLxManualTreeSelect GetSelect() const { return FSelect; }
    void SetSelect(TLxManualTreeSelect Value);
    int GetSelectIndex() const { return int(FSelect); }
    // Sets Select when Index is not negative; always 0.
    int SetSelectIndex(int Index);

    TLxTopicsTreeView* GetTocs() const { return FTocs; }
    void SetTocs(TLxTopicsTreeView* Value);
    TLxIndicesTreeViewArray* GetRefIndices() const { return FRefIndices; }
    void SetRefIndices(TLxIndicesTreeViewArray* Value);

    // The tree of page Index: index view Index - 1 for pages 1 to 4 when the manual has
    // it, otherwise the table of contents; null without the index views.
    TLxCustomMainTreeView* TreeForPage(int Index) const;

    TLxCustomMainTreeView* GetActiveTreeView() const override;
    void ShowSelected() override;

private:
    TLxManualTreeSelect FSelect = mmtsTOCS;
    TLxTopicsTreeView* FTocs = nullptr;
    TLxIndicesTreeViewArray* FRefIndices = nullptr;
};
