/*
 * Shows one of several stacked pages and gives its tree the focus. Setting a page or changing the
 * selection leads to ShowSelected, which does nothing until the panel has its window and the pages
 * it needs; CreateWnd calls it again, so pages and window may come in either order. The product
 * panel switches only when the chosen page is hidden, which is why its setters hide a new page
 * first. The manual panel shows and focuses its page on each call.
 */
#include "kesLxReadTreePanel.h"

#include "LxDocumentClassPanel.h"
#include "LxDocumentTreeView.h"
#include "LxTopicsTreeView.h"
#include "LxUserDataTreeView.h"
#include "kesLxReadTreeView.h"

#include "LxCategoryTypeInfo.h"
#include "LxCategoryTypeInfoDesktop.h"

#include "VclGraphics.h"

using namespace vcl;

// ---- TLxCustomTreeViewPanel ----------------------------------------------------------

TLxCustomTreeViewPanel::TLxCustomTreeViewPanel(TComponent* AOwner) : TCustomPanel(AOwner)
{
    BevelInner = bvNone;
    BevelOuter = bvNone;
    ShowCaption = false;
    SetColor(clWindow);
    DragMode = dmManual;
}

TLxCustomTreeViewPanel::~TLxCustomTreeViewPanel()
{
    // Out of the parent first, so nothing reaches the pages while the panel goes.
    SetParent(nullptr);
}

bool TLxCustomTreeViewPanel::SetFocus()
{
    if (!KesIsFocusEnabled() || !GetVisible() || !CanFocus())
        return false;
    TLxCustomMainTreeView* tree = GetActiveTreeView();
    // The result is what the tree reports after the attempt, so a refused focus gives false. The
    // panel itself is tried only when there is no tree or the tree cannot take the focus.
    if (tree && tree->CanFocus()) {
        KesSetFocusSafely(tree);
        return tree->Focused();
    }
    // A panel that cannot take the focus after all is left as it is.
    return TCustomPanel::SetFocus();
}

void TLxCustomTreeViewPanel::CreateWnd()
{
    TCustomPanel::CreateWnd();
    ShowSelected();
}

void TLxCustomTreeViewPanel::CMMouseEnter(TMessage& Message)
{
    TCustomPanel::CMMouseEnter(Message);
    // Only a panel that holds the focus itself hands it on, so the mouse passing over does not
    // take the focus from another control.
    if (Focused())
        if (TLxCustomMainTreeView* tree = GetActiveTreeView())
            KesSetFocusSafely(tree);
}

void TLxCustomTreeViewPanel::FillWith(TControl* Page)
{
    Page->SetBounds(0, 0, ClientWidth(), ClientHeight());
}

// ---- TLxProductTreePanel -------------------------------------------------------------

TLxProductTreePanel::TLxProductTreePanel(TComponent* AOwner) : TLxCustomTreeViewPanel(AOwner) {}

TLxProductTreePanel::~TLxProductTreePanel()
{
    FProductPanel = nullptr;
    FTypes = nullptr;
    FDocuments = nullptr;
    FBookmark = nullptr;
    FComment = nullptr;
}

void TLxProductTreePanel::SetSelect(TLxProductTreeSelect Value)
{
    if (FSelect == Value)
        return;
    FSelect = Value;
    ShowSelected();
}

void TLxProductTreePanel::PageSet(TWinControl* Control)
{
    if (!Control)
        return;
    // Once hidden, the page counts as not yet shown: ShowSelected sizes, shows and focuses it if
    // it is the chosen one, and otherwise it stays hidden.
    Control->Hide();
    ShowSelected();
}

void TLxProductTreePanel::SetProductPanel(TLxDocumentClassPanel* Value)
{
    FProductPanel = Value;
    PageSet(Value);
}

void TLxProductTreePanel::SetTypes(TLxModelTitlePanel* Value)
{
    FTypes = Value;
    PageSet(Value);
}

void TLxProductTreePanel::SetDocuments(TLxNumberTreeView* Value)
{
    FDocuments = Value;
    PageSet(Value);
}

void TLxProductTreePanel::SetBookmark(TLxBookmarkTreeView* Value)
{
    FBookmark = Value;
    PageSet(Value);
}

void TLxProductTreePanel::SetComment(TLxCommentTreeView* Value)
{
    FComment = Value;
    PageSet(Value);
}

TWinControl* TLxProductTreePanel::PageControl(TLxProductTreeSelect Page) const
{
    switch (Page) {
    case mptsTYPES: return FTypes;
    case mptsDOCUMENTS: return FDocuments;
    case mptsBMARK: return FBookmark;
    case mptsCOMMENT: return FComment;
    default: return FProductPanel;
    }
}

TLxCustomMainTreeView* TLxProductTreePanel::GetActiveTreeView() const
{
    // The product and type pages are panels with trees of their own and are asked for the active
    // one; the other three pages are trees themselves. The result is null while the page is not
    // set.
    switch (FSelect) {
    case mptsTYPES: return FTypes ? FTypes->GetActiveTreeView() : nullptr;
    case mptsDOCUMENTS: return FDocuments;
    case mptsBMARK: return FBookmark;
    case mptsCOMMENT: return FComment;
    default: return FProductPanel ? FProductPanel->GetActiveTreeView() : nullptr;
    }
}

void TLxProductTreePanel::ShowSelected()
{
    if (!HandleAllocated() || !FProductPanel || !FTypes || !FDocuments || !FBookmark || !FComment)
        return;
    TWinControl* chosen = PageControl(FSelect);
    // A page that is already visible is left alone, so a repeated call does not pull the focus
    // back to its tree.
    if (!chosen->GetVisible()) {
        for (TLxProductTreeSelect page : {mptsPRODUCT, mptsTYPES, mptsDOCUMENTS, mptsBMARK, mptsCOMMENT}) {
            TWinControl* other = PageControl(page);
            if (other == chosen)
                continue;
            other->Hide();
            other->SetAlign(alClient);
        }
        FillWith(chosen);
        chosen->SetAlign(alClient);
        chosen->Show();
        chosen->BringToFront();
        // This comes after the page is shown, because a control inside a hidden parent cannot take
        // the focus.
        if (TLxCustomMainTreeView* tree = GetActiveTreeView())
            KesSetFocusSafely(tree);
    }
    Invalidate();
}

void TLxProductTreePanel::Resize()
{
    TLxCustomTreeViewPanel::Resize();
    // The chosen page can still be null here, since the panel may be resized before its pages are
    // set.
    if (TWinControl* chosen = PageControl(FSelect))
        FillWith(chosen);
}

// ---- TLxManualTreePanel --------------------------------------------------------------

TLxManualTreePanel::TLxManualTreePanel(TComponent* AOwner) : TLxCustomTreeViewPanel(AOwner) {}

TLxManualTreePanel::~TLxManualTreePanel()
{
    FTocs = nullptr;
    FRefIndices = nullptr;
}

void TLxManualTreePanel::SetSelect(TLxManualTreeSelect Value)
{
    if (FSelect == Value)
        return;
    FSelect = Value;
    ShowSelected();
}

int TLxManualTreePanel::SetSelectIndex(int Index)
{
    // Values above 4 are ignored like negative ones, so the cast yields only existing pages.
    if (Index >= 0 && Index <= int(mmtsMETHODS))
        SetSelect(TLxManualTreeSelect(Index));
    return 0;
}

void TLxManualTreePanel::SetTocs(TLxTopicsTreeView* Value)
{
    FTocs = Value;
    if (!Value)
        return;
    Value->Hide();
    ShowSelected();
}

void TLxManualTreePanel::SetRefIndices(TLxIndicesTreeViewArray* Value)
{
    FRefIndices = Value;
    // With null the tree on screen stays, but from then on TreeForPage gives null and ShowSelected
    // returns early.
    if (Value)
        ShowSelected();
}

TLxCustomMainTreeView* TLxManualTreePanel::TreeForPage(int Index) const
{
    if (!FRefIndices)
        return nullptr;
    // Page 3 asks for view 2; if the manual lacks it, the code falls through to the table of
    // contents.
    if (Index >= 1 && Index <= 4)
        if (TLxIndicesTreeView* view = FRefIndices->GetView(Index - 1))
            return view;
    return FTocs;
}

TLxCustomMainTreeView* TLxManualTreePanel::GetActiveTreeView() const
{
    return TreeForPage(int(FSelect));
}

void TLxManualTreePanel::ShowSelected()
{
    if (!HandleAllocated() || !FTocs || !FRefIndices)
        return;
    TLxCustomMainTreeView* chosen = TreeForPage(int(FSelect));
    if (!chosen)
        return;
    // Several pages can share one tree. With page 3 chosen and its view missing, the chosen tree
    // is the table of contents, which page 0 yields too. Comparing trees and not page numbers
    // keeps it from being hidden in this loop.
    for (int page = 0; page <= int(mmtsMETHODS); ++page) {
        TLxCustomMainTreeView* other = TreeForPage(page);
        if (!other || other == chosen)
            continue;
        other->Hide();
        other->SetAlign(alClient);
    }
    FillWith(chosen);
    chosen->SetAlign(alClient);
    chosen->Show();
    chosen->BringToFront();
    KesSetFocusSafely(chosen);
}
