/*
 * Declares a frame that turns input on its trees and popup menus into callbacks for its host, and
 * answers questions about which tree or manual is selected. Between calls it remembers the last
 * used document tree, the tree whose menu is open and the bookmark node under the mouse. Callbacks
 * and component pointers start out empty or null, so they have to be filled before they are called
 * or followed. The tree font and the two user data handlers are owned through smart pointers,
 * while the manager and the dock controller are held as plain pointers.
 */
#pragma once

// The navigation pane of the main window and the frame around the reading area: one
// layout holding the product pane with its five trees (products by document class,
// model types, document numbers, bookmarks, comments), the work pane into which the
// shown manual tab or the search page docks its trees, and the panel of the manual tabs.
// Clicks, keys and menu choices on the trees become the frame's events for the main
// window.

#include "LxUserDataTreeHandler.h"

#include "LxDocumentClassPanel.h"
#include "LxDocumentTreeView.h"
#include "LxUserDataTreeView.h"
#include "OstPanelLayoutCtl.h"
#include "kesLxReadPanel.h"
#include "kesLxReadTreePanel.h"
#include "kesLxReadTreeView.h"

#include "LxCategoryTypeInfo.h"
#include "kesLxBase.h"

#include "VclForms.h"
#include "VclGraphics.h"
#include "VclMenus.h"

#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

// A forward declaration is enough while the class appears here as a pointer; code that calls
// through GetReadManager needs the full class.
class TLxReadManager;

// Values follow the order of declaration, from mrcmPROOPEN = 0 to mrcmCMTOPEN = 10, so an entry
// inserted in the middle renumbers those after it. Clear, update and delete come as a PRO and TYP
// pair; open, illust and save exist as PRO alone.
enum TLxReadClientMenus {
    mrcmPROOPEN,
    mrcmPROILLUST,
    mrcmPROSAVE,
    mrcmPROCLR,
    mrcmTYPCLR,
    mrcmPROUPDATE,
    mrcmTYPUPDATE,
    mrcmPRODEL,
    mrcmTYPDEL,
    mrcmBMKOPEN,
    mrcmCMTOPEN,
};

using TLxReadClientMenusClickEvent =
    std::function<void(TObject* Sender, TLxReadClientMenus AKind, TLxTreeNode* ANode, bool ANewTab)>;

// Which of a manual's four keyword indices it has (one flag per index).
using TLxReadClientIndexData = std::array<bool, 4>;

// What the frame asks of the bookmark preview; unset parts do nothing.
struct TLxBookmarkPreviewHooks {
    std::function<void()> Close;
    // The one hook with a result: when it is unset the caller has to supply the answer itself,
    // because calling an empty std::function throws std::bad_function_call.
    std::function<bool()> IsOpen;
    std::function<void()> Repaint;
    // Main form, X, Y (screen), the picture's full name, the tree's screen rectangle.
    std::function<void(vcl::TForm* MainForm, int X, int Y, const QString& FileName, const vcl::TRect& TreeRect)>
        Show;
};

class TLxReadClientFrame : public vcl::TFrame {
public:
    explicit TLxReadClientFrame(vcl::TComponent* AOwner);
    // Members are destroyed before the base class part: FComments, FBookmarks and then FTreeFont
    // are gone by the time the TFrame destructor runs, so nothing that runs there may still use
    // them.
    ~TLxReadClientFrame() override;

    void SetReadManager(TLxReadManager* AManager);
    // Null until a manager has been set, so callers test the result first.
    TLxReadManager* GetReadManager() const { return FReadManager; }
    void ApplyLanguage(bool ARetitleTabs, bool AApplyFonts);
    void UpdateLayout();
    void EnsureHandles();
    // Three results come back: the return value and two flags written through references. Give
    // both flags a value before the call, since the signature does not promise that each path sets
    // them.
    bool LoadProductTrees(int AAuthorMode, const QString& AFirstName, const QString& ASecondName,
                          bool& AProductChanged, bool& ATypesChanged);
    void SaveState();
    // std::nullopt differs from an array of four false flags: the first means that no index data
    // was given, the second that the data is there and names no index.
    void SetDockControler(TLxPanelDockControler* AControler, std::optional<TLxReadClientIndexData> AIndexData);
    TLxPanelDockControler* GetDockControler() const { return FDockControler; }
    void ControlerClosed(TObject* Sender);
    void SetPanelsVisible(bool AProduct, bool AWork);
    vcl::TRect GetProductPanelRect() const;
    // 1 either model-type tree, 2 documents, 3 bookmarks, 4 comments, else 0.
    win::BYTE GetSelectedTreeKind() const;
    int GetSelectedManual(int& ALangId) const;
    void CloseBookmarkPreview();
    bool GetViewIconMode() const { return FViewIconMode; }
    void SetViewIconMode(bool Value);
    // A plain public field, so changing it triggers nothing by itself, unlike the icon mode above,
    // which goes through a setter.
    bool HidePreviewMode = false;

    void DoMenuClick(TLxReadClientMenus AKind, TLxTreeNode* ANode, bool ANewTab);
    void DoMainAction(TLxMainActionMode AMode, const QString& ANaviID, const QString& AParam, std::uint32_t ALangID);
    void DoToolbarUpdate();

    // 0 product, 1 types, 2 documents.
    int GetLastDocumentTree() const { return FLastDocumentTree; }
    // 1 product, 2 types, 3 documents, 0 none.
    int GetLastActiveDocumentTree() const { return FLastActiveDocumentTree; }
    bool GetProductRow() const { return FProductRow; }
    bool GetWorkRow() const { return FWorkRow; }
    bool GetFirstLayout() const { return FFirstLayout; }
    // Borrowed from the frame's unique_ptr: the caller must not delete it or keep it beyond the
    // frame's life. The comment handler and the tree font are lent on the same terms.
    TLxUserDataTreeHandler* GetBookmarkHandler() const { return FBookmarks.get(); }
    TLxUserDataTreeHandler* GetCommentHandler() const { return FComments.get(); }
    vcl::TFont* GetTreeFont() const { return FTreeFont.get(); }

    TLxBookmarkPreviewHooks Preview;

    TLxTreeItemClickEvent OnItemClick;
    // Holds a single listener; a second assignment replaces the first instead of adding to it.
    TLxReadClientMenusClickEvent OnMenuClick;
    TLxMainActionEvent OnMainAction;
    TLxTypesPopupClickEvent OnProductTypePopupClick;
    vcl::TNotifyEvent OnToolbarUpdate;

    // The components.
    TLxLayoutDockPanel* pnlCLIENT = nullptr;
    TLxTabHeadPanel* pnlPRDCT = nullptr;
    TLxTabHeadPanel* pnlWORK = nullptr;
    TOstLayoutPanel* pnlDOCS = nullptr;
    TLxProductTreePanel* pnlSELECT = nullptr;
    TLxDocumentClassPanel* vewPRODUCT = nullptr;
    TLxModelTitlePanel* vewTYPES = nullptr;
    TLxNumberTreeView* vewDOCUMENTS = nullptr;
    TLxBookmarkTreeView* vewBMARK = nullptr;
    TLxCommentTreeView* vewCOMMENT = nullptr;

    vcl::TPopupMenu* mnuPRDCTP = nullptr;
    vcl::TMenuItem *mnuPDEFAULT = nullptr, *mnuPNEWTAB = nullptr, *mnuPILLUST = nullptr, *mnuPL1 = nullptr,
                   *mnuPSAVE = nullptr, *mnuPCLR = nullptr, *mnuPL2 = nullptr, *mnuPEXPAND = nullptr,
                   *mnuPCOLLAPSE = nullptr, *mnuPL3 = nullptr, *mnuPUPDATE = nullptr, *mnuPDEL = nullptr;
    // Repeats the twelve entries of mnuPRDCTP with items of its own, because a VCL menu item can
    // sit in one menu at a time. An entry added to one of these menus needs a counterpart in the
    // other if they are to stay alike.
    vcl::TPopupMenu* mnuPRDCTT = nullptr;
    vcl::TMenuItem *mnuTDEFAULT = nullptr, *mnuTNEWTAB = nullptr, *mnuTILLUST = nullptr, *mnuTL1 = nullptr,
                   *mnuTSAVE = nullptr, *mnuTCLR = nullptr, *mnuTL2 = nullptr, *mnuTEXPAND = nullptr,
                   *mnuTCOLLAPSE = nullptr, *mnuTL3 = nullptr, *mnuTUPDATE = nullptr, *mnuTDEL = nullptr;
    vcl::TPopupMenu* mnuBMARK = nullptr;
    vcl::TMenuItem *mnuBOPEN = nullptr, *mnuBNEWTAB = nullptr, *mnuBL1 = nullptr, *mnuBNEWDIR = nullptr,
                   *mnuBNAME = nullptr, *mnuBL2 = nullptr, *mnuBEXPAND = nullptr, *mnuBCOLLAPSE = nullptr,
                   *mnuBL3 = nullptr, *mnuBDEL = nullptr, *mnuBALLDEL = nullptr;
    // Has the same entries as the bookmark menu plus mnuCEDIT.
    vcl::TPopupMenu* mnuCMT = nullptr;
    vcl::TMenuItem *mnuCOPEN = nullptr, *mnuCNEWTAB = nullptr, *mnuCL1 = nullptr, *mnuCEDIT = nullptr,
                   *mnuCNEWDIR = nullptr, *mnuCNAME = nullptr, *mnuCL2 = nullptr, *mnuCEXPAND = nullptr,
                   *mnuCCOLLAPSE = nullptr, *mnuCL3 = nullptr, *mnuCDEL = nullptr, *mnuCALLDEL = nullptr;

    // ---- Handlers (bound in the constructor; public for the main window and tests) ----
    void OnTabChange(TObject* Sender);
    void pnlPRDCTHeadClick(TObject* Sender);
    void pnlWORKHeadClick(TObject* Sender);
    void vewPRODUCTItemClick(TObject* Sender, TLxTreeViewTypeKind ATypeKind, TLxCustomTreeItem* ATreeItem,
                             TObject* AManualFrame, TLxTreeItemSourceAction ASource, bool ANewTab);
    void vewPRODUCTClickedCheckbox(TObject* Sender, TLxDocumentTreeItem* ANodeItem);
    void vewPRODUCTChange(TObject* Sender, vcl::TTreeNode* Node);
    void vewPRODUCTSetFocus(TObject* Sender);
    void vewPRODUCTPopupClick(TObject* Sender, TLxDocumentTreeItem* ANodeItem, int AManualID);
    void vewPRODUCTPopupManuals(TObject* Sender, TLxCategoryTypeInfo* ATypeInfo, QStringList* APopupList);
    // Key is a reference: as in VCL generally, a handler sets it to 0 to mark the key as used and
    // stop further processing.
    void vewPRODUCTKeyDown(TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);
    void vewTYPESKeyDown(TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);
    void vewDOCUMENTSKeyDown(TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);
    void vewPRODUCTPopupMenu(TObject* Sender, vcl::TTreeNode* Node, int X, int Y);
    void mnuPopup(TObject* Sender);
    void mnuPRDCTTPopupClick(TObject* Sender);
    void vewPRODUCTDragOver(TObject* Sender, vcl::TTreeNode* ADragNode, vcl::TTreeNode* ADropNode, bool& Accept);
    void vewPRODUCTEndedDragDrop(TObject* Sender, vcl::TTreeNode* Node);

    void vewBMARKPopupMenu(TObject* Sender, vcl::TTreeNode* Node, int X, int Y);
    void vewBMARKChange(TObject* Sender, vcl::TTreeNode* Node);
    void vewBMARKClick(TObject* Sender);
    void vewBMARKShowPreview(TObject* Sender, TLxTreeNode* ANode, TLxBookmarkTreeItem* AItem, int X, int Y);
    void vewBMARKMouseMove(int X, int Y);
    void vewBMARKLeave();
    void mnuBMARKPopupClick(TObject* Sender);
    void vewCOMMENTPopupMenu(TObject* Sender, vcl::TTreeNode* Node, int X, int Y);
    void mnuCMTPopupClick(TObject* Sender);

protected:
    // A font change raised inside the base constructor does not arrive here, since C++ dispatches
    // to the base version until this class's own part is under construction.
    void CMFontChanged(vcl::TMessage& Message) override;

private:
    void BuildComponents();
    void BuildMenus();
    void SetupTree(TLxCustomTreeView* Tree);
    void BindProductTree(TLxCustomDocumentTreeView* Tree);
    // Takes the handler rather than a tree, so bookmarks and comments can share one routine.
    void BindUserDataTree(TLxUserDataTreeHandler* Handler);
    QString Text(const QString& Key) const;
    QString RegName(const char* Name) const;
    // The shown document tree (the panels' active tree), null for bookmarks and comments.
    TLxCustomDocumentTreeView* ShownDocumentTree() const;
    // 1, 2 or 3 from a sender that is (or belongs to) a document tree; 0 otherwise.
    int DocumentTreeOf(TObject* Sender) const;
    void RecordActiveTree(TObject* Sender);
    TLxCustomDocumentTreeView* KeySourceTree(TObject* Sender) const;
    void ApplyTreeMenuKey(vcl::TPopupMenu* Menu, TLxCustomDocumentTreeView* Tree, win::WORD& Key,
                          vcl::TShiftState Shift);
    void BuildWorkTabs(bool Retitle);
    void ShowPopupMenu(vcl::TPopupMenu* Menu, const vcl::TPoint& At);

    TLxReadManager* FReadManager = nullptr;
    TLxLanguageSelection FLastSelection;
    TLxPanelDockControler* FDockControler = nullptr;
    std::optional<TLxReadClientIndexData> FIndexData;
    bool FDestroying = false;
    // Counts from 0, so the initial value already names the product tree, whereas
    // FLastActiveDocumentTree counts from 1 and starts at 0 for none. The types tree is therefore
    // 1 here and 2 there; converting means adding or subtracting one, and none has no equivalent
    // here.
    int FLastDocumentTree = 0;
    int FLastActiveDocumentTree = 0;
    bool FViewIconMode = false;
    bool FProductRow = true;
    bool FWorkRow = true;
    bool FFirstLayout = true;
    bool FOverwriteBroadcast = false;
    std::unique_ptr<vcl::TFont> FTreeFont;
    std::unique_ptr<TLxUserDataTreeHandler> FBookmarks;
    std::unique_ptr<TLxUserDataTreeHandler> FComments;
    // The tree whose menu is open.
    TLxCustomDocumentTreeView* FMenuTree = nullptr;
    // Does not own the node and is not reset when the tree deletes it, so it may be followed only
    // while that node still exists.
    vcl::TTreeNode* FBookmarkHoverNode = nullptr;
};
