/*
 * Builds and runs the frame beside the document area: a head panel with five tabs over the
 * product, type, number, bookmark and comment trees, and a second one for the control of a docked
 * controller. Events of trees, tabs and menus come in here and leave through the owner's
 * callbacks, or go to the bookmark or comment handler for work inside those trees. SetReadManager
 * has to come first: without a manager texts are empty, and ApplyLanguage and UpdateLayout return
 * at once. FDestroying silences the handlers once the destructor has begun. Layout and tree state
 * are kept in the current user's registry key.
 */
#include "kesLxReadClientFrame.h"

#include "LxReadManager.h"

#include "LxDBIndexDatabse.h"
#include "LxUserDataTreeCollection.h"

#include "OstIOUtl.h"
#include "OstMenuCtl.h"
#include "OstRegUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguages.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "VclMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QFontMetrics>

#include <algorithm>

using namespace vcl;

namespace {

TColor Rgb(int R, int G, int B)
{
    return TColor(vcl::RGB(R, G, B));
}

const TColor FrameColor = Rgb(0x33, 0x33, 0x33);
const TColor PaneColor = Rgb(0x44, 0x44, 0x44);
const TColor TreeTextColor = Rgb(0xC6, 0xC6, 0xC6);

// Data is cast statically to TOstTreeItem, so a node must carry an item of that base or nothing.
// The dynamic cast then gives null for an empty node and for an item of another class, and callers
// test for that.
TLxCustomTreeItem* NodeItem(TTreeNode* Node)
{
    return Node ? dynamic_cast<TLxCustomTreeItem*>(static_cast<TOstTreeItem*>(Node->Data)) : nullptr;
}

TLxDocumentTreeItem* DocumentItem(TTreeNode* Node)
{
    return dynamic_cast<TLxDocumentTreeItem*>(NodeItem(Node));
}

// The caption is the component name at first; ApplyLanguage puts the translated text in its place.
// ApplyLanguage also finds the items of the two document menus by this name, so it must stay
// unique within its menu.
TMenuItem* AddItem(TPopupMenu* Menu, const QString& Name, TShortCut Key = scNone, bool IsDefault = false)
{
    auto* item = new TMenuItem(Menu);
    item->SetName(Name);
    item->Caption = Name;
    item->ShortCut = Key;
    item->Default = IsDefault;
    Menu->Items()->Add(item);
    return item;
}

// A caption of "-" makes the item a separator. An empty Name leaves it unnamed, which suits a line
// that no other code looks up.
TMenuItem* AddLine(TPopupMenu* Menu, const QString& Name)
{
    auto* item = new TMenuItem(Menu);
    if (!Name.isEmpty())
        item->SetName(Name);
    item->Caption = QStringLiteral("-");
    Menu->Items()->Add(item);
    return item;
}

// The hint is read under the same key with ".HINT" added. The item's present shortcut is passed
// back in, so a change of language leaves the keys alone. A null item is passed over, so a lookup
// that found nothing needs no test at the caller.
void SetMenuText(TLxReadManager* Manager, TMenuItem* Item, const QString& Key)
{
    if (Manager && Item)
        OstSetMenuItem(Item, Manager->GetText(Key), Manager->GetText(Key + QStringLiteral(".HINT")), Item->ShortCut);
}

// Whether Node is a childless item of a dated document class.
bool IsDatedLeaf(TTreeNode* Node)
{
    TLxDocumentTreeItem* item = DocumentItem(Node);
    return item && item->GetCount() == 0 && KesIsDatedDocClass(item->DocClass);
}

// The head of the two tab-head panels, drawn here: the normal state above the pressed
// one, each a dark grey gradient with a lighter top edge, the drop-down arrow left of a
// grip of dots.
void MakeHeadPicture(TPicture& Picture)
{
    TBitmap bmp(100, 40);
    TCanvas* canvas = bmp.GetCanvas();
    // Each line of the gradient and of the arrow is one colour: filled at once.
    auto line = [canvas](int Left, int Right, int Y, vcl::TColor Color) {
        canvas->GetBrush()->SetColor(Color);
        canvas->FillRect(Rect(Left, Y, Right, Y + 1));
    };
    for (int y = 0; y < 40; ++y) {
        const int row = y % 20;
        // The grey falls by 2 a row. In the normal half row 0 is 0x5A plus the edge 0x18, 114, and
        // row 19 is 90 - 38 = 52; in the pressed half the same rows give 96 and 34. Blue is 4
        // higher throughout.
        const int base = (y < 20 ? 0x5A : 0x48) - row * 2;
        const int edge = row == 0 ? 0x18 : 0;
        line(0, 100, y, vcl::RGB(base + edge, base + edge, base + edge + 4));
    }
    for (int half = 0; half < 40; half += 20) {
        // The right end is exclusive, so the four lines are 7, 5, 3 and 1 pixels wide: 57 to 63,
        // 58 to 62, 59 to 61 and 60 alone. Together they make a triangle pointing down.
        for (int y = 0; y < 4; ++y)
            line(57 + y, 64 - y, half + 8 + y, vcl::RGB(0xE6, 0xE6, 0xE6));
        // Three rows (6, 9, 12) of six dots (80, 83 and so on to 95) in each half.
        for (int y = 6; y < 15; y += 3)
            for (int x = 80; x < 96; x += 3)
                canvas->SetPixel(x, half + y, vcl::RGB(0x98, 0x98, 0x98));
    }
    Picture.SetGraphic(&bmp);
}

} // namespace

TLxReadClientFrame::TLxReadClientFrame(TComponent* AOwner) : TFrame(AOwner)
{
    // The frame keeps this font for its trees; ApplyLanguage gives it the language's face name and
    // then hands it to them. It has to exist before SetReadManager, which runs ApplyLanguage.
    FTreeFont = std::make_unique<TFont>();
    FTreeFont->SetName(QStringLiteral("Tahoma"));
    // A negative height is the character height without the internal leading: at 96 dpi, 11 pixels
    // are about 8 points (8 * 96 / 72 = 10.7).
    FTreeFont->SetHeight(-11);
    FTreeFont->SetColor(TreeTextColor);
    Font()->SetName(QStringLiteral("Tahoma"));
    Font()->SetHeight(-11);
    BuildComponents();
    BuildMenus();
    // Colours and head pictures go on the panels that BuildComponents made, so this part has to
    // stay behind that call.
    SetColor(FrameColor);
    pnlSELECT->SetColor(FrameColor);
    pnlDOCS->SetColor(FrameColor);
    pnlPRDCT->SetColor(PaneColor);
    pnlWORK->SetColor(PaneColor);
    TPicture head;
    MakeHeadPicture(head);
    pnlPRDCT->SetHeadPicture(&head);
    pnlWORK->SetHeadPicture(&head);
}

TLxReadClientFrame::~TLxReadClientFrame()
{
    // Set before anything is taken down, so that an event raised while the controls go finds its
    // handler closed.
    FDestroying = true;
    if (FDockControler) {
        // The callback holds a pointer to this frame and the controller may live on, so it is
        // unhooked. The controller is not deleted here.
        FDockControler->OnClose = nullptr;
        FDockControler = nullptr;
    }
    FTreeFont.reset();
}

// The look shared by all the trees of the frame. For the product and type trees BuildComponents
// sets the click mode, hints, indent, row height and selection colours once more through their
// panels, so a change of one of these values belongs in both places.
void TLxReadClientFrame::SetupTree(TLxCustomTreeView* Tree)
{
    Tree->SetColor(PaneColor);
    Tree->Font()->SetColor(TreeTextColor);
    Tree->SetItemHeightSetting(20);
    Tree->Indent = 21;
    Tree->ShowButtons = false;
    Tree->ShowLines = false;
    Tree->ShowRoot = false;
    Tree->SetItemShowHint(mishtALLITEMS);
    Tree->ClickMode = mticmDBLCLICK;
    Tree->SetSelectDefaultColor(false);
    Tree->SetSelectEnterBackColor(Rgb(0xC0, 0xC6, 0xD0));
    Tree->SetSelectLeaveBackColor(Rgb(0xA0, 0xA0, 0xA0));
    Tree->SetSelectEnterTextColor(Rgb(0x33, 0x33, 0x33));
    Tree->SetSelectLeaveTextColor(Rgb(0x33, 0x33, 0x33));
}

// Creates the controls from the outside in, registers the five views with pnlSELECT, styles and
// binds their trees, and last makes the two handlers, which need their views. The menus are not
// touched here; BuildMenus follows.
void TLxReadClientFrame::BuildComponents()
{
    pnlCLIENT = new TLxLayoutDockPanel(this);
    pnlCLIENT->SetName(QStringLiteral("pnlCLIENT"));
    pnlCLIENT->SetParent(this);
    pnlCLIENT->SetAlign(alClient);

    pnlPRDCT = new TLxTabHeadPanel(this);
    pnlPRDCT->SetName(QStringLiteral("pnlPRDCT"));
    pnlPRDCT->ClientLevel = 4;
    pnlPRDCT->SetTitleMargins(6, 1, 2, 1);
    // The bounds of the three dock panels leave gaps of 3 pixels: products from 0 to 300, work
    // from 303 to 503, and the document panel from x = 243 beside the 240 wide column, as high as
    // both together (503).
    pnlPRDCT->SetBounds(0, 0, 240, 300);
    pnlPRDCT->SetParent(pnlCLIENT);
    pnlPRDCT->OnClick = [this](TObject* S) { pnlPRDCTHeadClick(S); };
    pnlPRDCT->OnChange = [this](TObject* S) { OnTabChange(S); };

    pnlWORK = new TLxTabHeadPanel(this);
    pnlWORK->SetName(QStringLiteral("pnlWORK"));
    pnlWORK->ClientLevel = 2;
    pnlWORK->SetTitleMargins(6, 1, 2, 1);
    pnlWORK->SetBounds(0, 303, 240, 200);
    pnlWORK->SetParent(pnlCLIENT);
    pnlWORK->OnClick = [this](TObject* S) { pnlWORKHeadClick(S); };
    pnlWORK->OnChange = [this](TObject* S) { OnTabChange(S); };

    pnlDOCS = new TOstLayoutPanel(this);
    pnlDOCS->SetName(QStringLiteral("pnlDOCS"));
    pnlDOCS->ClientLevel = 1;
    pnlDOCS->CanDrag = false;
    pnlDOCS->SetBounds(243, 0, 400, 503);
    pnlDOCS->SetParent(pnlCLIENT);

    pnlSELECT = new TLxProductTreePanel(this);
    pnlSELECT->SetName(QStringLiteral("pnlSELECT"));
    pnlSELECT->SetParent(pnlPRDCT);
    pnlSELECT->SetAlign(alClient);

    vewPRODUCT = new TLxDocumentClassPanel(this);
    vewPRODUCT->SetName(QStringLiteral("vewPRODUCT"));
    vewPRODUCT->SetParent(pnlSELECT);
    vewTYPES = new TLxModelTitlePanel(this);
    vewTYPES->SetName(QStringLiteral("vewTYPES"));
    vewTYPES->SetParent(pnlSELECT);
    vewDOCUMENTS = new TLxNumberTreeView(this);
    vewDOCUMENTS->SetName(QStringLiteral("vewDOCUMENTS"));
    vewDOCUMENTS->SetParent(pnlSELECT);
    vewBMARK = new TLxBookmarkTreeView(this);
    vewBMARK->SetName(QStringLiteral("vewBMARK"));
    vewBMARK->SetParent(pnlSELECT);
    vewCOMMENT = new TLxCommentTreeView(this);
    vewCOMMENT->SetName(QStringLiteral("vewCOMMENT"));
    vewCOMMENT->SetParent(pnlSELECT);
    // Being a child of pnlSELECT is not enough: each view is also registered under its role, and
    // SetSelect then picks one by role.
    pnlSELECT->SetProductPanel(vewPRODUCT);
    pnlSELECT->SetTypes(vewTYPES);
    pnlSELECT->SetDocuments(vewDOCUMENTS);
    pnlSELECT->SetBookmark(vewBMARK);
    pnlSELECT->SetComment(vewCOMMENT);
    pnlSELECT->SetSelect(mptsPRODUCT);

    // The product panel has up to four trees: 0 and 1 for standard documents in the first and
    // second language, 2 and 3 for the user's documents. The type panel has two, standard and
    // user. A slot may be null.
    for (int i = 0; i < 4; ++i)
        if (TLxProductTreeView* tree = vewPRODUCT->GetTreeView(i)) {
            SetupTree(tree);
            BindProductTree(tree);
        }
    for (int i = 0; i < 2; ++i)
        if (TLxTypesTreeView* tree = vewTYPES->GetTreeView(i)) {
            SetupTree(tree);
            BindProductTree(tree);
        }
    // The panels hand their settings to all their trees.
    for (TLxDocumentViewCustomEventPanel* panel :
         {static_cast<TLxDocumentViewCustomEventPanel*>(vewPRODUCT), static_cast<TLxDocumentViewCustomEventPanel*>(vewTYPES)}) {
        panel->SetClickMode(mticmDBLCLICK);
        panel->SetItemShowHint(mishtALLITEMS);
        panel->SetIndent(21);
        panel->SetItemHeight(20);
        panel->SetSelectDefaultColor(false);
        panel->SetSelectEnterBackColor(Rgb(0xC0, 0xC6, 0xD0));
        panel->SetSelectLeaveBackColor(Rgb(0xA0, 0xA0, 0xA0));
        panel->SetSelectEnterTextColor(Rgb(0x33, 0x33, 0x33));
        panel->SetSelectLeaveTextColor(Rgb(0x33, 0x33, 0x33));
    }
    SetupTree(vewDOCUMENTS);
    BindProductTree(vewDOCUMENTS);
    // Only these two trees are set up for renaming in place and for a multiple selection. They get
    // no BindProductTree; their events are bound to a handler below.
    for (TLxCustomEditorTreeView* tree : {static_cast<TLxCustomEditorTreeView*>(vewBMARK),
                                           static_cast<TLxCustomEditorTreeView*>(vewCOMMENT)}) {
        SetupTree(tree);
        tree->CanEditing = true;
        tree->EditMaxLength = 64;
        tree->SetMultiSelect(true);
    }

    // Each handler does the work inside one tree: folders, renaming, deleting, dragging. The frame
    // wires the view's events to it and adds what reaches beyond the tree.
    FBookmarks = std::make_unique<TLxUserDataTreeHandler>(mudtBOOKMARK, vewBMARK);
    FComments = std::make_unique<TLxUserDataTreeHandler>(mudtCOMMENT, vewCOMMENT);
    FBookmarks->OnBeforeAction = [this] { CloseBookmarkPreview(); };
    FComments->OnMainAction = [this](TObject*, TLxMainActionMode M, const QString& N, const QString& P,
                                     std::uint32_t L) { DoMainAction(M, N, P, L); };
    FComments->OnReplacedByDrop = [this] {
        // Every window hears of it, this viewer's own included (its memos follow).
        FOverwriteBroadcast = true;
        // The flag is up only during this call. By the Win32 rule SendNotifyMessage returns after
        // the windows of the calling thread have handled the message, while those of other threads
        // may do so later, so the flag covers this thread's windows.
        win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxDbConvResMessage(), 26, 0);
        FOverwriteBroadcast = false;
    };
    BindUserDataTree(FBookmarks.get());
    BindUserDataTree(FComments.get());

    vewBMARK->OnPopupMenu = [this](TObject* S, TTreeNode* N, int X, int Y) { vewBMARKPopupMenu(S, N, X, Y); };
    vewCOMMENT->OnPopupMenu = [this](TObject* S, TTreeNode* N, int X, int Y) { vewCOMMENTPopupMenu(S, N, X, Y); };
    // A change of the selected bookmark can also bring up its preview; a change among the comments
    // only refreshes the toolbar.
    vewBMARK->OnChange = [this](TObject* S, TTreeNode* N) {
        vewBMARKChange(S, N);
        DoToolbarUpdate();
    };
    vewCOMMENT->OnChange = [this](TObject*, TTreeNode*) { DoToolbarUpdate(); };
    vewBMARK->OnSetFocus = [this](TObject*) { DoToolbarUpdate(); };
    vewCOMMENT->OnSetFocus = [this](TObject*) { DoToolbarUpdate(); };
    vewBMARK->OnClick = [this](TObject* S) { vewBMARKClick(S); };
    vewBMARK->OnShowPreview = [this](TObject* S, TLxTreeNode* N, TLxBookmarkTreeItem* I, int X, int Y) {
        vewBMARKShowPreview(S, N, I, X, Y);
    };
    vewBMARK->OnMouseMove = [this](TObject*, TShiftState, int X, int Y) { vewBMARKMouseMove(X, Y); };
    vewBMARK->OnMouseLeave = [this](TObject*) { vewBMARKLeave(); };
    vewBMARK->OnKillFocus = [this](TObject*) { vewBMARKLeave(); };
    vewBMARK->OnHideItemHint = [this](TObject*) {
        // The functions in Preview come from outside and any of them may be empty, so each is
        // tested before it is called.
        if (Preview.Repaint)
            Preview.Repaint();
    };
}

// Binds a product, type or number tree. All three share the vewPRODUCT handlers, which tell the
// trees apart by Sender. Only the key handler is chosen here, by the tree that is bound.
void TLxReadClientFrame::BindProductTree(TLxCustomDocumentTreeView* Tree)
{
    Tree->OnItemClick = [this](TObject* S, TLxTreeViewTypeKind K, TLxCustomTreeItem* I, TObject* F,
                               TLxTreeItemSourceAction A, bool N) { vewPRODUCTItemClick(S, K, I, F, A, N); };
    Tree->OnClickedCheckbox = [this](TObject* S, TLxDocumentTreeItem* I) { vewPRODUCTClickedCheckbox(S, I); };
    Tree->OnChange = [this](TObject* S, TTreeNode* N) { vewPRODUCTChange(S, N); };
    Tree->OnSetFocus = [this](TObject* S) { vewPRODUCTSetFocus(S); };
    Tree->OnPopupClick = [this](TObject* S, TLxDocumentTreeItem* I, int M) { vewPRODUCTPopupClick(S, I, M); };
    Tree->OnPopupManuals = [this](TObject* S, TLxCategoryTypeInfo* T, QStringList* L) {
        vewPRODUCTPopupManuals(S, T, L);
    };
    Tree->OnPopupMenu = [this](TObject* S, TTreeNode* N, int X, int Y) { vewPRODUCTPopupMenu(S, N, X, Y); };
    Tree->OnKeyDown = [this, Tree](TObject* S, win::WORD& Key, TShiftState Shift) {
        if (Tree == vewDOCUMENTS)
            vewDOCUMENTSKeyDown(S, Key, Shift);
        else if (dynamic_cast<TLxTypesTreeView*>(Tree))
            vewTYPESKeyDown(S, Key, Shift);
        else
            vewPRODUCTKeyDown(S, Key, Shift);
    };
    // Only product trees can be rearranged by hand, so the others get no drag handlers.
    // vewPRODUCTDragOver decides whether a drop is allowed and vewPRODUCTEndedDragDrop stores the
    // new order.
    if (dynamic_cast<TLxProductTreeView*>(Tree)) {
        Tree->OnQueryDragOver = [this](TObject* S, TTreeNode* D, TTreeNode* N, TTreeNode*, TOstTreeViewDragDropPosition,
                                       int, int, TDragState, bool& Accept) { vewPRODUCTDragOver(S, D, N, Accept); };
        Tree->OnEndedDragDrop = [this](TObject* S, TTreeNode* N) { vewPRODUCTEndedDragDrop(S, N); };
    }
}

// The closures put on the view keep the plain Handler pointer. Each tests FDestroying before it
// uses it, and a new one has to do the same.
void TLxReadClientFrame::BindUserDataTree(TLxUserDataTreeHandler* Handler)
{
    TLxCustomEditorTreeView* view = Handler->GetView();
    view->OnQueryEndEdit = [this, Handler](TObject*, TTreeNode* N, bool C, QString& T, bool& U) {
        if (!FDestroying)
            Handler->QueryEndEdit(N, C, T, U);
    };
    view->OnEndedEdit = [this, Handler](TObject*, TTreeNode* N) {
        if (!FDestroying)
            Handler->EndedEdit(N);
    };
    view->OnQueryDragDrop = [this, Handler](TObject*, TTreeNode* D, TTreeNode* N, TTreeNode* P,
                                            TOstTreeViewDragDropPosition, int, int, TOstTreeViewDragDropAction& A) {
        if (!FDestroying)
            Handler->QueryDragDrop(D, N, P, A);
    };
    view->OnEndedDragDrop = [this, Handler](TObject*, TTreeNode* N) {
        if (!FDestroying)
            Handler->EndedDragDrop(N);
    };
    view->OnKeyDown = [this, Handler](TObject*, win::WORD& Key, TShiftState Shift) {
        if (FDestroying)
            return;
        // Deleting comments is left to the owner of the frame, so Delete takes the way of the menu
        // command and never reaches the handler. While a name is being edited the key belongs to
        // the editor. Key = 0 marks it as used.
        if (Key == VK_DELETE && Handler->GetKind() == mudtCOMMENT && !Handler->GetView()->IsEditing()) {
            Key = 0;
            mnuCMTPopupClick(mnuCDEL);
            return;
        }
        Handler->KeyDown(Key, Shift);
    };
    view->OnItemClick = [this, Handler](TObject*, TLxTreeViewTypeKind, TLxCustomTreeItem* I, TObject*,
                                        TLxTreeItemSourceAction A, bool N) {
        // A click on a folder opens nothing and is not reported.
        if (FDestroying || !I || I->IsFolder())
            return;
        if (Handler->GetKind() == mudtBOOKMARK)
            CloseBookmarkPreview();
        if (OnItemClick)
            OnItemClick(Handler->GetView(), Handler->GetView()->TypeKind, I, nullptr, A, N);
    };
    view->OnModified = [this, Handler](TObject*, TLxCustomTreeItem* T, TLxCustomTreeItem* P, TLxCustomTreeItem* Parent,
                                       TLxReferAsyncTaskCommand C) {
        if (!FDestroying)
            Handler->Modified(T, P, Parent, C);
    };
    view->OnRequestTask = [this, Handler](TObject*) {
        if (!FDestroying)
            Handler->RequestTask();
    };
    // Clicks that the handler reports by itself leave through the same frame event as those of the
    // view.
    Handler->OnItemClick = [this](TObject* S, TLxTreeViewTypeKind K, TLxCustomTreeItem* I, TObject* F,
                                  TLxTreeItemSourceAction A, bool N) {
        if (OnItemClick)
            OnItemClick(S, K, I, F, A, N);
    };
}

void TLxReadClientFrame::BuildMenus()
{
    // Builds the menu of the product trees and that of the type and number trees, which have the
    // same twelve entries under the prefixes "mnuP" and "mnuT". AutoPopup is off because the
    // tree's popup handler sets what is visible first and then shows the menu itself. Separators
    // get no click handler.
    auto build = [this](TPopupMenu*& Menu, const QString& Name, const QString& P, TMenuItem** Items) {
        Menu = new TPopupMenu(this);
        Menu->SetName(Name);
        Menu->AutoPopup = false;
        Items[0] = AddItem(Menu, P + QStringLiteral("DEFAULT"), scNone, true);
        Items[1] = AddItem(Menu, P + QStringLiteral("NEWTAB"));
        Items[2] = AddItem(Menu, P + QStringLiteral("ILLUST"));
        Items[3] = AddLine(Menu, P + QStringLiteral("L1"));
        Items[4] = AddItem(Menu, P + QStringLiteral("SAVE"), ShortCut(u'S', ssCtrl));
        Items[5] = AddItem(Menu, P + QStringLiteral("CLR"), ShortCut(u'R', ssCtrl));
        Items[6] = AddLine(Menu, P + QStringLiteral("L2"));
        Items[7] = AddItem(Menu, P + QStringLiteral("EXPAND"));
        Items[8] = AddItem(Menu, P + QStringLiteral("COLLAPSE"), ShortCut(0xBF, ssCtrl));
        Items[9] = AddLine(Menu, P + QStringLiteral("L3"));
        Items[10] = AddItem(Menu, P + QStringLiteral("UPDATE"));
        Items[11] = AddItem(Menu, P + QStringLiteral("DEL"), ShortCut(VK_DELETE, 0));
        Menu->OnPopup = [this](TObject* S) { mnuPopup(S); };
        for (int i = 0; i < 12; ++i)
            if (!Items[i]->IsLine())
                Items[i]->OnClick = [this](TObject* S) { mnuPRDCTTPopupClick(S); };
    };
    TMenuItem* p[12];
    build(mnuPRDCTP, QStringLiteral("mnuPRDCTP"), QStringLiteral("mnuP"), p);
    // Unpacked by position: the indexes must follow the order in which build fills Items, so p[4]
    // is the save entry and p[11] the delete entry. An entry added there shifts all that come
    // after it, here and for t below.
    mnuPDEFAULT = p[0], mnuPNEWTAB = p[1], mnuPILLUST = p[2], mnuPL1 = p[3], mnuPSAVE = p[4], mnuPCLR = p[5];
    mnuPL2 = p[6], mnuPEXPAND = p[7], mnuPCOLLAPSE = p[8], mnuPL3 = p[9], mnuPUPDATE = p[10], mnuPDEL = p[11];
    TMenuItem* t[12];
    build(mnuPRDCTT, QStringLiteral("mnuPRDCTT"), QStringLiteral("mnuT"), t);
    mnuTDEFAULT = t[0], mnuTNEWTAB = t[1], mnuTILLUST = t[2], mnuTL1 = t[3], mnuTSAVE = t[4], mnuTCLR = t[5];
    mnuTL2 = t[6], mnuTEXPAND = t[7], mnuTCOLLAPSE = t[8], mnuTL3 = t[9], mnuTUPDATE = t[10], mnuTDEL = t[11];

    mnuBMARK = new TPopupMenu(this);
    mnuBMARK->SetName(QStringLiteral("mnuBMARK"));
    mnuBMARK->AutoPopup = false;
    mnuBOPEN = AddItem(mnuBMARK, QStringLiteral("mnuBOPEN"), ShortCut(VK_RETURN, 0), true);
    mnuBNEWTAB = AddItem(mnuBMARK, QStringLiteral("mnuBNEWTAB"));
    mnuBL1 = AddLine(mnuBMARK, QStringLiteral("mnuBL1"));
    mnuBNEWDIR = AddItem(mnuBMARK, QStringLiteral("mnuBNEWDIR"), ShortCut(u'O', ssCtrl));
    mnuBNAME = AddItem(mnuBMARK, QStringLiteral("mnuBNAME"), ShortCut(u'N', ssCtrl));
    mnuBL2 = AddLine(mnuBMARK, QString());
    mnuBEXPAND = AddItem(mnuBMARK, QStringLiteral("mnuBEXPAND"));
    mnuBCOLLAPSE = AddItem(mnuBMARK, QStringLiteral("mnuBCOLLAPSE"), ShortCut(0xBF, ssCtrl));
    mnuBL3 = AddLine(mnuBMARK, QString());
    mnuBDEL = AddItem(mnuBMARK, QStringLiteral("mnuBDEL"), ShortCut(VK_DELETE, 0));
    mnuBALLDEL = AddItem(mnuBMARK, QStringLiteral("mnuBALLDEL"));
    // The separators get the handler as well; no branch of mnuBMARKPopupClick names them.
    for (int i = 0; i < mnuBMARK->Items()->Count(); ++i)
        mnuBMARK->Items()->Items(i)->OnClick = [this](TObject* S) { mnuBMARKPopupClick(S); };

    mnuCMT = new TPopupMenu(this);
    mnuCMT->SetName(QStringLiteral("mnuCMT"));
    mnuCMT->AutoPopup = false;
    mnuCOPEN = AddItem(mnuCMT, QStringLiteral("mnuCOPEN"), ShortCut(VK_RETURN, 0), true);
    mnuCNEWTAB = AddItem(mnuCMT, QStringLiteral("mnuCNEWTAB"));
    mnuCL1 = AddLine(mnuCMT, QStringLiteral("mnuCL1"));
    mnuCEDIT = AddItem(mnuCMT, QStringLiteral("mnuCEDIT"), ShortCut(u'E', ssCtrl));
    mnuCNEWDIR = AddItem(mnuCMT, QStringLiteral("mnuCNEWDIR"), ShortCut(u'O', ssCtrl));
    mnuCNAME = AddItem(mnuCMT, QStringLiteral("mnuCNAME"), ShortCut(u'N', ssCtrl));
    mnuCL2 = AddLine(mnuCMT, QString());
    mnuCEXPAND = AddItem(mnuCMT, QStringLiteral("mnuCEXPAND"));
    mnuCCOLLAPSE = AddItem(mnuCMT, QStringLiteral("mnuCCOLLAPSE"), ShortCut(0xBF, ssCtrl));
    mnuCL3 = AddLine(mnuCMT, QString());
    mnuCDEL = AddItem(mnuCMT, QStringLiteral("mnuCDEL"), ShortCut(VK_DELETE, 0));
    mnuCALLDEL = AddItem(mnuCMT, QStringLiteral("mnuCALLDEL"));
    for (int i = 0; i < mnuCMT->Items()->Count(); ++i)
        mnuCMT->Items()->Items(i)->OnClick = [this](TObject* S) { mnuCMTPopupClick(S); };
}

QString TLxReadClientFrame::Text(const QString& Key) const
{
    return FReadManager ? FReadManager->GetText(Key) : QString();
}

// With the manager's EngToolMode on, "PanelState" becomes "EngPanelState", so the two modes keep
// their layout and tree state apart. Without a manager the plain name is used.
QString TLxReadClientFrame::RegName(const char* Name) const
{
    const QString name = QLatin1String(Name);
    return FReadManager && FReadManager->GetEngToolMode() ? QStringLiteral("Eng") + name : name;
}

// ---------------------------------------------------------------------------------------
// Set-up, language and layout

void TLxReadClientFrame::SetReadManager(TLxReadManager* AManager)
{
    // Null is ignored, so a manager once set can be replaced but not taken away.
    if (!AManager)
        return;
    FReadManager = AManager;
    FBookmarks->SetReadManager(AManager);
    FComments->SetReadManager(AManager);
    // The first argument false makes the tabs if there are none yet; the second applies fonts,
    // hints and menu texts, which have been missing until now. The handlers have their manager
    // already.
    ApplyLanguage(false, true);
    UpdateLayout();
}

// Fills or relabels the tabs of the work panel for the docked controller. Kind 1 has a contents
// tab and, when index data was given, four index tabs; the other kinds have a single tab. With
// Retitle only the captions change, and the tabs and the selection stay.
void TLxReadClientFrame::BuildWorkTabs(bool Retitle)
{
    if (!FDockControler)
        return;
    TOstLayoutComboBoxHeadCollection* tabs = pnlWORK->Items();
    if (FDockControler->Kind == 1) {
        if (Retitle) {
            if (tabs->GetCount() > 0)
                tabs->GetItem(0)->Caption = Text(QStringLiteral("READER.FRAME.TOCS"));
            // Tab 0 is the contents tab, so tab i carries index text i - 1: tabs 1 to 4 take the
            // texts 0 to 3.
            for (int i = 1; i < tabs->GetCount() && i < 5; ++i)
                tabs->GetItem(i)->Caption = Text(QStringLiteral("READER.FRAME.INDEX.") + QString::number(i - 1));
            pnlWORK->UpdateTitle();
            return;
        }
        if (tabs->GetCount() == 2)
            return;
        TLxManualTreePanel* manual = FDockControler->GetManualTreePanel();
        pnlWORK->BeginUpdate();
        pnlWORK->SetItemIndex(-1);
        tabs->Clear();
        tabs->Add(Text(QStringLiteral("READER.FRAME.TOCS")), QString(), true);
        // Each index tab is added with its own flag from the index data, where the fixed tabs pass
        // true.
        if (FIndexData)
            for (int i = 0; i < 4; ++i)
                tabs->Add(Text(QStringLiteral("READER.FRAME.INDEX.") + QString::number(i)), QString(),
                          (*FIndexData)[std::size_t(i)]);
        // The page the manual panel shows is kept when it has a tab. Page 3 without index data has
        // none, as the contents tab is then alone, and tab 0 is taken.
        const int current = manual ? manual->GetSelectIndex() : 0;
        pnlWORK->EndUpdate();
        pnlWORK->SetItemIndex(current >= 0 && current < tabs->GetCount() ? current : 0);
    } else {
        if (Retitle) {
            if (tabs->GetCount() > 0)
                tabs->GetItem(0)->Caption = Text(QStringLiteral("READER.FRAME.CLST"));
            pnlWORK->UpdateTitle();
            return;
        }
        if (tabs->GetCount() == 1)
            return;
        pnlWORK->BeginUpdate();
        pnlWORK->SetItemIndex(-1);
        tabs->Clear();
        tabs->Add(Text(QStringLiteral("READER.FRAME.CLST")), QString(), true);
        pnlWORK->EndUpdate();
        pnlWORK->SetItemIndex(0);
    }
    pnlWORK->UpdateComboBoxType();
}

// Brings the texts in line with the manager's language. ARetitleTabs relabels tabs that exist and
// implies the font part; AApplyFonts runs that part (fonts, hints, menu texts) alone. With both
// false, as on docking a controller, missing tabs are made and the product hint is set.
void TLxReadClientFrame::ApplyLanguage(bool ARetitleTabs, bool AApplyFonts)
{
    if (!FReadManager || FDestroying)
        return;
    const bool fonts = ARetitleTabs || AApplyFonts;
    if (fonts) {
        TOstFontRec rec;
        FReadManager->AssignFont(rec, false);
        // A font record without a name keeps the present face; the size is taken in either case,
        // scaled by the manager.
        if (!rec.Name.isEmpty())
            Font()->SetName(rec.Name);
        Font()->SetSize(FReadManager->ScaleFontSize(rec.Size));
        for (TControl* c : {static_cast<TControl*>(pnlPRDCT), static_cast<TControl*>(pnlWORK),
                            static_cast<TControl*>(pnlCLIENT), static_cast<TControl*>(pnlSELECT)})
            c->SetFont(Font());
        for (TLxTabHeadPanel* head : {pnlPRDCT, pnlWORK}) {
            head->SetTitleColor(Rgb(0xE6, 0xE6, 0xE6));
            head->SetFrameLeftColor(Rgb(0x98, 0x98, 0x98));
            head->SetFrameRightBottomColor(Rgb(0x10, 0x10, 0x10));
        }
    }

    // A selection that shares no language with the last one closes the documents tree.
    const TLxLanguageSelection now = FReadManager->GetSelection();
    // The languages a selection stands for. KesTwoLanguageId in Main is only a marker for a pair,
    // and the real ids are then in First and Second.
    auto ids = [](const TLxLanguageSelection& S) {
        QList<win::DWORD> list;
        if (S.Main == KesTwoLanguageId) {
            list << S.First << S.Second;
        } else {
            list << S.Main;
        }
        return list;
    };
    bool shared = false;
    // One common language is enough: going from an English and German pair to German alone keeps
    // the tree as it is. An id of 0 matches nothing, so a selection without a language counts as
    // unshared.
    for (win::DWORD a : ids(FLastSelection))
        for (win::DWORD b : ids(now))
            shared = shared || (a != 0 && KesSameLangId(a, b));
    if (!shared)
        vewDOCUMENTS->FullCollapse();
    FLastSelection = now;

    if (FDockControler) {
        pnlPRDCT->SetHintDragArea(Text(QStringLiteral("READER.FRAME.DRAG")));
        pnlWORK->SetHintDragArea(Text(QStringLiteral("READER.FRAME.DRAG")));
    }
    // The order is fixed: OnTabChange casts the tab index straight to TLxProductTreeSelect.
    static const char* const productTabs[] = {"READER.FRAME.PRDCT", "READER.FRAME.TYPES", "READER.FRAME.DOCNO",
                                              "READER.FRAME.BMRK", "READER.FRAME.CMTS"};
    TOstLayoutComboBoxHeadCollection* heads = pnlPRDCT->Items();
    if (ARetitleTabs) {
        if (heads->GetCount() > 4) {
            for (int i = 0; i < 5; ++i)
                heads->GetItem(i)->Caption = Text(QLatin1String(productTabs[i]));
            pnlPRDCT->UpdateTitle();
        }
        BuildWorkTabs(true);
    } else {
        // The five tabs are made once, while the head is still empty. Later calls of this branch
        // leave them and the selected tab alone.
        if (heads->GetCount() == 0) {
            pnlPRDCT->BeginUpdate();
            for (const char* key : productTabs)
                heads->Add(Text(QLatin1String(key)), QString(), true);
            pnlPRDCT->EndUpdate();
            pnlPRDCT->SetItemIndex(0);
            pnlPRDCT->UpdateComboBoxType();
        }
        BuildWorkTabs(false);
    }
    QString productHint = Text(QStringLiteral("READER.TREE.PRODUCT.HINT"));
    // A docked controller of another kind than 1 changes what the document trees are for, so they
    // get the other hint.
    if (FDockControler && FDockControler->Kind != 1)
        productHint = Text(QStringLiteral("READER.TREE.PROCHKS.HINT"));
    if (FDockControler || fonts) {
        for (int i = 0; i < 4; ++i)
            if (TLxProductTreeView* tree = vewPRODUCT->GetTreeView(i))
                tree->Hint = productHint;
        for (int i = 0; i < 2; ++i)
            if (TLxTypesTreeView* tree = vewTYPES->GetTreeView(i))
                tree->Hint = productHint;
        vewDOCUMENTS->Hint = productHint;
    }

    if (fonts) {
        vewBMARK->Hint = Text(QStringLiteral("READER.TREE.BMARK.HINT"));
        vewCOMMENT->Hint = Text(QStringLiteral("READER.TREE.COMMENT.HINT"));
        TLxReadManager* m = FReadManager;
        for (const QString& p : {QStringLiteral("mnuP"), QStringLiteral("mnuT")}) {
            TPopupMenu* menu = p == QLatin1String("mnuP") ? mnuPRDCTP : mnuPRDCTT;
            // Finds an entry by name, since both menus hold the same entries under different
            // prefixes. For a name that is missing it returns null, which SetMenuText passes over.
            auto item = [menu](const QString& Name) -> TMenuItem* {
                for (int i = 0; i < menu->Items()->Count(); ++i)
                    if (menu->Items()->Items(i)->GetName() == Name)
                        return menu->Items()->Items(i);
                return nullptr;
            };
            SetMenuText(m, item(p + QStringLiteral("DEFAULT")), QStringLiteral("READER.TREE.PROOPEN"));
            SetMenuText(m, item(p + QStringLiteral("NEWTAB")), QStringLiteral("READER.TREE.NEWTAB"));
            SetMenuText(m, item(p + QStringLiteral("ILLUST")), QStringLiteral("READER.TREE.PROILLUST"));
            SetMenuText(m, item(p + QStringLiteral("SAVE")), QStringLiteral("READER.TREE.PROSAVE"));
            SetMenuText(m, item(p + QStringLiteral("CLR")), QStringLiteral("READER.TREE.PROCLR"));
            SetMenuText(m, item(p + QStringLiteral("COLLAPSE")), QStringLiteral("READER.TREE.COLLAPSE"));
            SetMenuText(m, item(p + QStringLiteral("EXPAND")), QStringLiteral("READER.TREE.EXPAND"));
            SetMenuText(m, item(p + QStringLiteral("UPDATE")), QStringLiteral("READER.TREE.UPDATE"));
            SetMenuText(m, item(p + QStringLiteral("DEL")), QStringLiteral("READER.TREE.PRODEL"));
        }
        SetMenuText(m, mnuBOPEN, QStringLiteral("READER.TREE.BMKOPEN"));
        SetMenuText(m, mnuBNEWTAB, QStringLiteral("READER.TREE.NEWTAB"));
        SetMenuText(m, mnuBNEWDIR, QStringLiteral("READER.TREE.MAKEDIR"));
        SetMenuText(m, mnuBNAME, QStringLiteral("READER.TREE.RENAME"));
        SetMenuText(m, mnuBCOLLAPSE, QStringLiteral("READER.TREE.COLLAPSE"));
        SetMenuText(m, mnuBEXPAND, QStringLiteral("READER.TREE.EXPAND"));
        SetMenuText(m, mnuBDEL, QStringLiteral("READER.TREE.DELETE"));
        SetMenuText(m, mnuBALLDEL, QStringLiteral("READER.TREE.ALLDEL"));
        SetMenuText(m, mnuCOPEN, QStringLiteral("READER.TREE.CMTOPEN"));
        SetMenuText(m, mnuCNEWTAB, QStringLiteral("READER.TREE.NEWTAB"));
        SetMenuText(m, mnuCEDIT, QStringLiteral("READER.TREE.CMTEDIT"));
        SetMenuText(m, mnuCNEWDIR, QStringLiteral("READER.TREE.MAKEDIR"));
        SetMenuText(m, mnuCNAME, QStringLiteral("READER.TREE.RENAME"));
        SetMenuText(m, mnuCCOLLAPSE, QStringLiteral("READER.TREE.COLLAPSE"));
        SetMenuText(m, mnuCEXPAND, QStringLiteral("READER.TREE.EXPAND"));
        SetMenuText(m, mnuCDEL, QStringLiteral("READER.TREE.DELETE"));
        SetMenuText(m, mnuCALLDEL, QStringLiteral("READER.TREE.ALLDEL"));

        TOstFontRec rec;
        FReadManager->AssignFont(rec, true);
        if (!rec.Name.isEmpty())
            FTreeFont->SetName(rec.Name);
        // The trees receive the whole font, its colour included, so the colour has to be on it
        // before the SetFont calls below.
        FTreeFont->SetColor(TreeTextColor);
        for (int i = 0; i < 4; ++i)
            if (TLxProductTreeView* tree = vewPRODUCT->GetTreeView(i))
                tree->SetFont(FTreeFont.get());
        for (int i = 0; i < 2; ++i)
            if (TLxTypesTreeView* tree = vewTYPES->GetTreeView(i))
                tree->SetFont(FTreeFont.get());
        vewDOCUMENTS->SetFont(FTreeFont.get());
        vewBMARK->SetFont(FTreeFont.get());
        vewCOMMENT->SetFont(FTreeFont.get());
        // The type trees' row height under the new font is carried over to the product and number
        // trees, so that rows do not jump in height between tabs. A height of 0 or less is not
        // passed on.
        const int height = vewTYPES->GetItemHeight();
        if (height > 0) {
            vewPRODUCT->SetItemHeight(height);
            vewDOCUMENTS->SetItemHeightSetting(height);
        }
    }
}

// Shows or hides the product and work rows as wished and, the first time a controller is docked
// with its row shown, restores the saved layout. Calls before SetReadManager and during
// destruction do nothing, so CMFontChanged and the setters may call it freely.
void TLxReadClientFrame::UpdateLayout()
{
    if (!FReadManager || FDestroying)
        return;
    TOstLayoutControl* layout = pnlCLIENT->Layout();
    // A row's visibility may rebuild the layout from its history (freeing the rows), so
    // each panel's row is looked up afresh and changed only when it differs.
    auto showRow = [layout](TOstLayoutPanel* Panel, bool Visible) {
        for (int c = 0; c < layout->GetCount(); ++c) {
            TOstLayoutColumnItem* column = layout->GetColumn(c);
            for (int r = 0; column && r < column->GetCount(); ++r) {
                TOstLayoutRowItem* row = column->GetRow(r);
                if (row->GetPanel() != Panel)
                    continue;
                if (row->GetVisible() != Visible)
                    row->SetVisible(Visible);
                return;
            }
        }
    };
    layout->BeginUpdate();
    showRow(pnlPRDCT, FProductRow);
    // The work row needs both the wish and something to show in it; without a controller it stays
    // hidden even when FWorkRow is set.
    showRow(pnlWORK, FWorkRow && FDockControler != nullptr);
    layout->EndUpdate();
    if (FFirstLayout && FDockControler && FWorkRow) {
        // Cleared before the work, not after it: an UpdateLayout that comes in meanwhile must not
        // apply the saved layout again over what the user has changed.
        FFirstLayout = false;
        QString text;
        OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, RegName("PanelState"), text);
        // The default below serves a user without a saved layout as well as a text that
        // ApplyLayoutText refuses.
        if (text.isEmpty() || !layout->ApplyLayoutText(text, true, false)) {
            // The default: a first column as wide as the widest product tab caption and
            // a product row of two thirds of the height.
            const QFontMetrics metrics(Font()->ToQFont());
            int widest = 0;
            for (int i = 0; i < pnlPRDCT->Items()->GetCount(); ++i)
                widest = std::max(widest, int(metrics.horizontalAdvance(pnlPRDCT->Items()->GetItem(i)->Caption)));
            if (TOstLayoutColumnItem* first = layout->GetColumn(0)) {
                // The column only grows: at a width of 240 a widest caption of 90 needs 126 and
                // changes nothing, while one of 220 makes it 256.
                first->SetWidth(std::max(first->Width, widest + 36));
                // Multiplied before the division, so that whole numbers lose less than a pixel: a
                // client height of 500 gives 333.
                if (TOstLayoutRowItem* row = first->GetRow(0))
                    row->SetHeight(pnlCLIENT->ClientHeight() * 2 / 3);
                layout->Arrange();
            }
        }
    }
    // Waiting messages are handled here, so other handlers of the frame can run before this call
    // returns. Code added behind it must not count on state read earlier.
    if (Application)
        Application->ProcessMessages();
    mnuPUPDATE->Visible = true;
    mnuTUPDATE->Visible = true;
}

void TLxReadClientFrame::EnsureHandles()
{
    // Listed from the outer panel inwards to the trees, because a child window needs the handle of
    // its parent. Controls that have a handle are left as they are.
    for (TWinControl* c : {static_cast<TWinControl*>(pnlCLIENT), static_cast<TWinControl*>(pnlPRDCT),
                           static_cast<TWinControl*>(pnlSELECT), static_cast<TWinControl*>(vewPRODUCT),
                           static_cast<TWinControl*>(vewTYPES), static_cast<TWinControl*>(vewDOCUMENTS),
                           static_cast<TWinControl*>(vewBMARK), static_cast<TWinControl*>(vewCOMMENT)})
        if (!c->HandleAllocated())
            c->HandleNeeded();
}

// Fills the product and type trees for the manager's languages and AAuthorMode, restoring their
// saved state. The two out parameters tell which panel changed, and the result is true when either
// did. Without a manager both are false and nothing is loaded.
bool TLxReadClientFrame::LoadProductTrees(int AAuthorMode, const QString& AFirstName, const QString& ASecondName,
                                          bool& AProductChanged, bool& ATypesChanged)
{
    AProductChanged = false;
    ATypesChanged = false;
    if (!FReadManager)
        return false;
    QString state;
    OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, RegName("SubPanelState"), state);
    // SaveState joins the two states with a semicolon and the split is at the first one: "a;b;c"
    // gives "a" for the products and "b;c" for the types. The product state itself must therefore
    // hold no semicolon.
    const QString productState = state.section(u';', 0, 0);
    const QString typesState = state.section(u';', 1);
    const TLxLanguageSelection selection = FReadManager->GetSelection();
    const bool two = selection.Main == KesTwoLanguageId;
    vewPRODUCT->BeginUpdate();
    vewTYPES->BeginUpdate();
    const QString std = Text(QStringLiteral("READER.PANEL.STDDOC"));
    const QString usr = Text(QStringLiteral("READER.PANEL.USRDOC"));
    // Captions follow the tree slots: 0 and 1 standard, 2 and 3 user, each pair in the first and
    // second language. In mode 3 the caption names both the kind and the language; in the other
    // modes with two languages the language name is enough.
    if (two && AAuthorMode == 3) {
        vewPRODUCT->SetCaption(0, std + QStringLiteral(" (") + AFirstName + u')');
        vewPRODUCT->SetCaption(1, std + QStringLiteral(" (") + ASecondName + u')');
        vewPRODUCT->SetCaption(2, usr + QStringLiteral(" (") + AFirstName + u')');
        vewPRODUCT->SetCaption(3, usr + QStringLiteral(" (") + ASecondName + u')');
    } else if (two) {
        vewPRODUCT->SetCaption(0, AFirstName);
        vewPRODUCT->SetCaption(1, ASecondName);
        vewPRODUCT->SetCaption(2, AFirstName);
        vewPRODUCT->SetCaption(3, ASecondName);
    } else {
        // With one language the second slot of each pair is unused, so its caption is emptied to
        // clear what a pair left there.
        vewPRODUCT->SetCaption(0, std);
        vewPRODUCT->SetCaption(1, QString());
        vewPRODUCT->SetCaption(2, usr);
        vewPRODUCT->SetCaption(3, QString());
    }
    // Clamped before the cast, so that an unexpected number still gives one of the modes 0 to 3: 7
    // becomes 3 and -1 becomes 0.
    const auto mode = TLxDocumentViewAutherMode(std::clamp(AAuthorMode, 0, 3));
    AProductChanged = vewPRODUCT->SetDocuments(selection, mode, false, productState) != 0;
    vewTYPES->SetCaption(0, std);
    vewTYPES->SetCaption(1, usr);
    ATypesChanged = vewTYPES->SetTypes(selection, mode, false, typesState) != 0;
    // The number tree only follows the language here. It has no saved state and takes no part in
    // the result.
    vewDOCUMENTS->GetCollection()->SetLanguage(selection);
    vewTYPES->EndUpdate();
    vewPRODUCT->EndUpdate();
    return AProductChanged || ATypesChanged;
}

// Writes what LoadProductTrees and the first UpdateLayout read back. Both values go under RegName,
// so a session saves to the mode it loaded from.
void TLxReadClientFrame::SaveState()
{
    QString product;
    QString types;
    vewPRODUCT->GetStateText(product);
    vewTYPES->GetStateText(types);
    OstRegWriteString(win::HKEY_CURRENT_USER, KesViewerRegKey, RegName("SubPanelState"),
                      product + u';' + types);
    OstRegWriteString(win::HKEY_CURRENT_USER, KesViewerRegKey, RegName("PanelState"),
                      pnlCLIENT->Layout()->GetLayoutText());
}

void TLxReadClientFrame::SetDockControler(TLxPanelDockControler* AControler,
                                          std::optional<TLxReadClientIndexData> AIndexData)
{
    // Stored before the comparison, so that new index data is taken even for the controller
    // already docked. BuildWorkTabs uses it when it next makes the tabs.
    FIndexData = AIndexData;
    if (AControler == FDockControler)
        return;
    if (FDockControler) {
        FDockControler->Hide();
        FDockControler->OnClose = nullptr;
    }
    FDockControler = AControler;
    if (!AControler)
        return;
    // A new set of work tabs: the old one is of the other controller.
    pnlWORK->BeginUpdate();
    // BuildWorkTabs leaves a set alone when its count looks right, so the old tabs have to go
    // first. Without this a lone contents tab would pass for the single tab of another kind of
    // controller and keep the wrong caption.
    pnlWORK->SetItemIndex(-1);
    pnlWORK->Items()->Clear();
    pnlWORK->EndUpdate();
    // Runs after FDockControler is set, since the tabs and the product hint depend on its Kind.
    // UpdateLayout then shows the work row, and the control is docked last, into a panel that is
    // ready for it.
    ApplyLanguage(false, false);
    UpdateLayout();
    AControler->OnClose = [this](TObject* S) { ControlerClosed(S); };
    AControler->DockInto(pnlWORK);
}

// Only the controller docked now clears the pointer; a late close of one that has been replaced
// must not drop its successor.
void TLxReadClientFrame::ControlerClosed(TObject* Sender)
{
    if (FDockControler && Sender == FDockControler)
        FDockControler = nullptr;
}

void TLxReadClientFrame::SetPanelsVisible(bool AProduct, bool AWork)
{
    if (AProduct == FProductRow && AWork == FWorkRow)
        return;
    FProductRow = AProduct;
    FWorkRow = AWork;
    const bool icons = FViewIconMode;
    // SetViewIconMode returns at once for an unchanged value. Turning the flag over first makes
    // the call below go through and give the trees their present mode again.
    FViewIconMode = !icons;
    SetViewIconMode(icons);
    UpdateLayout();
}

TRect TLxReadClientFrame::GetProductPanelRect() const
{
    const TPoint topLeft = pnlPRDCT->ClientToScreen(TPoint{0, 0});
    return vcl::Bounds(topLeft.X, topLeft.Y, pnlPRDCT->GetWidth(), pnlPRDCT->GetHeight());
}

// These numbers count from 0 and cover all five trees. DocumentTreeOf counts the three document
// trees from 1, so the two must not be mixed.
win::BYTE TLxReadClientFrame::GetSelectedTreeKind() const
{
    switch (pnlSELECT->GetSelect()) {
    case mptsTYPES: return 1;
    case mptsDOCUMENTS: return 2;
    case mptsBMARK: return 3;
    case mptsCOMMENT: return 4;
    default: return 0;
    }
}

// Null while the bookmarks or comments are shown; callers have to test for it.
TLxCustomDocumentTreeView* TLxReadClientFrame::ShownDocumentTree() const
{
    switch (pnlSELECT->GetSelect()) {
    case mptsPRODUCT: return vewPRODUCT->GetActiveTreeView();
    case mptsTYPES: return vewTYPES->GetActiveTreeView();
    case mptsDOCUMENTS: return vewDOCUMENTS;
    default: return nullptr;
    }
}

// Returns the id of the selected manual, or 0 with ALangId 0 when there is none: no document tree
// shown, nothing selected, a node of another level than 7, or a node without ids. Of several ids
// the first is taken.
int TLxReadClientFrame::GetSelectedManual(int& ALangId) const
{
    ALangId = 0;
    TLxCustomDocumentTreeView* tree = ShownDocumentTree();
    TLxDocumentTreeItem* item = tree ? DocumentItem(tree->GetSelected()) : nullptr;
    if (!item || item->Level != 7)
        return 0;
    TLxCategoryTypeInfo* info = item->GetTypeInfo();
    if (!info || !info->HasManualIDs() || info->GetManualIDs()->GetCount() == 0)
        return 0;
    ALangId = int(item->GetLangId());
    return info->GetManualIDs()->GetItem(0);
}

void TLxReadClientFrame::CloseBookmarkPreview()
{
    if (Preview.Close)
        Preview.Close();
}

// Passes the mode on to the product, type and number trees. The flag also decides in
// vewPRODUCTPopupMenu whether the save and clear entries are offered.
void TLxReadClientFrame::SetViewIconMode(bool Value)
{
    if (FDestroying || Value == FViewIconMode)
        return;
    FViewIconMode = Value;
    vewPRODUCT->SetAllTreesState(Value);
    vewTYPES->SetAllTreesState(Value);
    vewDOCUMENTS->GetCollection()->SetState(Value);
}

// This and the next two methods are the frame's way out to its owner. They do nothing during
// destruction or when no handler is set, so callers need no test of their own.
void TLxReadClientFrame::DoMenuClick(TLxReadClientMenus AKind, TLxTreeNode* ANode, bool ANewTab)
{
    if (!FDestroying && OnMenuClick)
        OnMenuClick(this, AKind, ANode, ANewTab);
}

void TLxReadClientFrame::DoMainAction(TLxMainActionMode AMode, const QString& ANaviID, const QString& AParam,
                                      std::uint32_t ALangID)
{
    if (!FDestroying && OnMainAction)
        OnMainAction(this, AMode, ANaviID, AParam, ALangID);
}

void TLxReadClientFrame::DoToolbarUpdate()
{
    if (!FDestroying && OnToolbarUpdate)
        OnToolbarUpdate(this);
}

// Before a manager is set, as while the constructor sets the font, only the base class reacts.
void TLxReadClientFrame::CMFontChanged(TMessage& Message)
{
    TFrame::CMFontChanged(Message);
    if (FReadManager && !FDestroying)
        UpdateLayout();
}

// ---------------------------------------------------------------------------------------
// Tabs and heads

void TLxReadClientFrame::OnTabChange(TObject* Sender)
{
    if (FDestroying)
        return;
    if (Sender == pnlPRDCT) {
        // Tabs 0 to 4 are the five trees in the order of TLxProductTreeSelect. The index is tested
        // because -1, no tab, must not be cast to it.
        const int index = pnlPRDCT->GetItemIndex();
        if (index < 0 || index > 4)
            return;
        const TLxProductTreeSelect shown = pnlSELECT->GetSelect();
        // Of the trees being left only products, types and numbers are remembered. From products
        // (0) to the bookmarks and back, the remembered tree is still 0 and no action is raised;
        // going on to the types gives 1 and raises mmamCROFINDED.
        if (shown <= mptsDOCUMENTS)
            FLastDocumentTree = int(shown);
        pnlSELECT->SetSelect(TLxProductTreeSelect(index));
        DoToolbarUpdate();
        if (index <= 2) {
            // Counted from 1, as DocumentTreeOf does, while FLastDocumentTree counts from 0.
            FLastActiveDocumentTree = index + 1;
            if (index != FLastDocumentTree) {
                FLastDocumentTree = index;
                DoMainAction(mmamCROFINDED, QString(), QString(), 0);
            }
        }
    } else if (Sender == pnlWORK) {
        // For a controller of kind 1 the tabs are pages of the manual panel, so the selected tab
        // is passed on to it.
        if (FDockControler && FDockControler->Kind == 1)
            if (TLxManualTreePanel* manual = FDockControler->GetManualTreePanel())
                manual->SetSelectIndex(pnlWORK->GetItemIndex());
        DoToolbarUpdate();
    }
}

void TLxReadClientFrame::pnlPRDCTHeadClick(TObject*)
{
    if (FDestroying)
        return;
    // With the remembered node forgotten, the next change to the same bookmark is reported again
    // and can show its preview.
    FBookmarkHoverNode = nullptr;
    pnlSELECT->SetFocus();
}

void TLxReadClientFrame::pnlWORKHeadClick(TObject*)
{
    if (FDestroying || !FDockControler || !FDockControler->Control)
        return;
    // The manual panel places the focus itself. Any other control is asked first, because setting
    // the focus to a hidden or disabled control is an error in the VCL.
    if (FDockControler->Kind == 1) {
        if (TLxManualTreePanel* manual = FDockControler->GetManualTreePanel())
            manual->SetFocus();
    } else if (FDockControler->Control->CanFocus()) {
        FDockControler->Control->SetFocus();
    }
}

// ---------------------------------------------------------------------------------------
// Product, types and documents trees

int TLxReadClientFrame::DocumentTreeOf(TObject* Sender) const
{
    // 1 for the products, 2 for the types, 3 for the numbers. Both a panel and a tree inside it
    // count as Sender. 0 means none of these, and RecordActiveTree then keeps what it had.
    if (Sender == vewDOCUMENTS)
        return 3;
    if (Sender == vewPRODUCT || dynamic_cast<TLxProductTreeView*>(Sender))
        return 1;
    if (Sender == vewTYPES || dynamic_cast<TLxTypesTreeView*>(Sender))
        return 2;
    return 0;
}

void TLxReadClientFrame::RecordActiveTree(TObject* Sender)
{
    if (const int kind = DocumentTreeOf(Sender))
        FLastActiveDocumentTree = kind;
}

void TLxReadClientFrame::vewPRODUCTItemClick(TObject* Sender, TLxTreeViewTypeKind ATypeKind,
                                             TLxCustomTreeItem* ATreeItem, TObject* AManualFrame,
                                             TLxTreeItemSourceAction ASource, bool ANewTab)
{
    if (FDestroying)
        return;
    // Recorded before the event goes out, so that the value is up to date for whoever handles it.
    RecordActiveTree(Sender);
    if (OnItemClick)
        OnItemClick(Sender, ATypeKind, ATreeItem, AManualFrame, ASource, ANewTab);
}

void TLxReadClientFrame::vewPRODUCTClickedCheckbox(TObject* Sender, TLxDocumentTreeItem*)
{
    if (FDestroying)
        return;
    RecordActiveTree(Sender);
    // A checkbox changes the choice of manuals, so it raises the same action as a switch to
    // another document tree.
    DoMainAction(mmamCROFINDED, QString(), QString(), 0);
}

void TLxReadClientFrame::vewPRODUCTChange(TObject*, TTreeNode*)
{
    DoToolbarUpdate();
}

void TLxReadClientFrame::vewPRODUCTSetFocus(TObject*)
{
    DoToolbarUpdate();
}

void TLxReadClientFrame::vewPRODUCTPopupClick(TObject* Sender, TLxDocumentTreeItem* ANodeItem, int AManualID)
{
    if (FDestroying)
        return;
    RecordActiveTree(Sender);
    if (OnProductTypePopupClick)
        OnProductTypePopupClick(Sender, ANodeItem, AManualID);
}

// Appends the title of each manual of the type to the caller's list. An id whose record can't be
// read is left out, so the list may be shorter than the ids and a position in one is no position
// in the other.
void TLxReadClientFrame::vewPRODUCTPopupManuals(TObject* Sender, TLxCategoryTypeInfo* ATypeInfo,
                                                QStringList* APopupList)
{
    if (FDestroying || !ATypeInfo || !APopupList)
        return;
    RecordActiveTree(Sender);
    TLxFovIOManager* io = KesGetIOManager();
    if (!io || !ATypeInfo->HasManualIDs())
        return;
    // The database is open for this call only.
    TLxDBIndexDatabse database(io->GetIndexDatabaseFileName(false, 0));
    TLxDBRecordIDList* ids = ATypeInfo->GetManualIDs();
    for (int i = 0; i < ids->GetCount(); ++i) {
        QString title, key, prefix, book;
        win::BYTE media = 0, author = 0, docClass = 0;
        std::int32_t langId = 0;
        if (database.GetManualTable()->GetManualDBFileTitle(ids->GetItem(i), title, key, media, author, docClass,
                                                            langId, prefix, book))
            APopupList->append(title);
    }
}

// The tree the key came from, or the one shown when Sender is no document tree. It may still be
// null, which mnuPRDCTTPopupClick handles.
TLxCustomDocumentTreeView* TLxReadClientFrame::KeySourceTree(TObject* Sender) const
{
    auto* tree = dynamic_cast<TLxCustomDocumentTreeView*>(Sender);
    return tree ? tree : ShownDocumentTree();
}

// Turns a key into the matching command of Menu. Delete counts only without Shift, Ctrl or Alt; S
// and R need Ctrl. Any other key is left in Key for the view.
void TLxReadClientFrame::ApplyTreeMenuKey(TPopupMenu* Menu, TLxCustomDocumentTreeView* Tree, win::WORD& Key,
                                          TShiftState Shift)
{
    const bool product = Menu == mnuPRDCTP;
    TMenuItem* item = nullptr;
    if (Key == VK_DELETE && (Shift & (ssShift | ssCtrl | ssAlt)) == 0)
        item = product ? mnuPDEL : mnuTDEL;
    else if (Key == u'S' && (Shift & ssCtrl))
        item = product ? mnuPSAVE : mnuTSAVE;
    else if (Key == u'R' && (Shift & ssCtrl))
        item = product ? mnuPCLR : mnuTCLR;
    if (!item)
        return;
    // The key is marked as used, and the tree is noted for mnuPRDCTTPopupClick, which acts on
    // FMenuTree before the tree shown.
    Key = 0;
    FMenuTree = Tree;
    mnuPRDCTTPopupClick(item);
}

void TLxReadClientFrame::vewPRODUCTKeyDown(TObject* Sender, win::WORD& Key, TShiftState Shift)
{
    if (FDestroying)
        return;
    ApplyTreeMenuKey(mnuPRDCTP, KeySourceTree(Sender), Key, Shift);
}

void TLxReadClientFrame::vewTYPESKeyDown(TObject* Sender, win::WORD& Key, TShiftState Shift)
{
    if (FDestroying)
        return;
    RecordActiveTree(Sender);
    ApplyTreeMenuKey(mnuPRDCTT, KeySourceTree(Sender), Key, Shift);
}

void TLxReadClientFrame::vewDOCUMENTSKeyDown(TObject* Sender, win::WORD& Key, TShiftState Shift)
{
    if (FDestroying)
        return;
    RecordActiveTree(Sender);
    ApplyTreeMenuKey(mnuPRDCTT, KeySourceTree(Sender), Key, Shift);
}

void TLxReadClientFrame::ShowPopupMenu(TPopupMenu* Menu, const TPoint& At)
{
    Menu->PopupComponent = this;
    Menu->Popup(At.X, At.Y);
}

void TLxReadClientFrame::vewPRODUCTPopupMenu(TObject* Sender, TTreeNode* Node, int X, int Y)
{
    if (FDestroying)
        return;
    RecordActiveTree(Sender);
    auto* tree = dynamic_cast<TLxCustomDocumentTreeView*>(Sender);
    if (!tree || tree->Items()->Count() == 0)
        return;
    // Without a node at the point the menu belongs to the selected one. With neither there is
    // nothing to act on and no menu.
    TTreeNode* node = Node ? Node : tree->GetSelected();
    if (!node)
        return;
    // The commands act on the tree's selection, so the node the menu is opened for has to be
    // selected first.
    tree->SetSelected(node);
    FMenuTree = tree;
    TLxDocumentTreeItem* item = DocumentItem(node);
    TLxCategoryTypeInfo* info = item ? item->GetTypeInfo() : nullptr;
    const bool hasManuals = info && info->HasManualIDs();
    const bool isProduct = dynamic_cast<TLxProductTreeView*>(tree) != nullptr;
    TPopupMenu* menu = isProduct ? mnuPRDCTP : mnuPRDCTT;
    TMenuItem* def = isProduct ? mnuPDEFAULT : mnuTDEFAULT;
    TMenuItem* illust = isProduct ? mnuPILLUST : mnuTILLUST;
    def->Visible = hasManuals;
    (isProduct ? mnuPNEWTAB : mnuTNEWTAB)->Visible = hasManuals;
    const bool manualNode = hasManuals && item->Level == 7;
    // Illustrations are offered for a single manual (level 7 with ids) and not in the number tree;
    // opening needs only the ids.
    illust->Visible = tree != vewDOCUMENTS && def->Visible && manualNode;
    (isProduct ? mnuPL1 : mnuTL1)->Visible = def->Visible || illust->Visible;
    (isProduct ? mnuPDEL : mnuTDEL)->Enabled = true;
    // Saving and clearing are not offered in icon mode, and the separator after them goes along.
    for (TMenuItem* hidden : {isProduct ? mnuPSAVE : mnuTSAVE, isProduct ? mnuPCLR : mnuTCLR,
                              isProduct ? mnuPL2 : mnuTL2})
        hidden->Visible = !FViewIconMode;
    // Trees of author kind 1 offer no update. The type trees need state flag 10 as well, while the
    // number tree has a rule of its own below that replaces this result.
    bool update = tree->GetCollection()->AuthorKind != 1;
    if (!isProduct && FReadManager)
        update = update && FReadManager->GetStateFlag(10);
    if (tree == vewDOCUMENTS) {
        // Only a standard document, or a group that holds one.
        bool standard = false;
        if (item && node->Count() == 0)
            standard = item->ItemType != 1;
        for (TOstCustomTreeItem* it = item ? item->GetFirstChild() : nullptr; it && !standard;
             it = it->GetNext()) {
            // The walk ends at the first item outside the group, so a standard document of a
            // following group is not counted for this one.
            if (!item->ContainsItem(it, false))
                break;
            auto* child = dynamic_cast<TLxDocumentTreeItem*>(it);
            standard = child && child->GetCount() == 0 && child->ItemType != 1;
        }
        update = FReadManager && FReadManager->GetStateFlag(10) && standard;
    }
    (isProduct ? mnuPUPDATE : mnuTUPDATE)->Visible = update;
    const TRect row = node->DisplayRect(false);
    // The menu opens under the node's row, 10 pixels right of the point: a click at x = 50 in a
    // row ending at y = 140 gives (60, 140) in the tree, then turned into screen coordinates.
    ShowPopupMenu(menu, tree->ClientToScreen(TPoint{X + 10, row.Bottom}));
}

void TLxReadClientFrame::mnuPopup(TObject* Sender)
{
    if (FDestroying)
        return;
    // The flags are refreshed first, so that the delete entry follows the state of this moment and
    // not that of an earlier menu.
    if (FReadManager)
        FReadManager->UpdateStateFlags(true);
    const bool canDelete = FReadManager && FReadManager->GetStateFlag(0);
    mnuPDEL->Enabled = canDelete;
    mnuTDEL->Enabled = canDelete;
    // Updating in the type menu needs only to be offered. In the product menu it also needs the
    // right to delete, which is why mnuPDEL is set before this.
    if (Sender == mnuPRDCTT)
        mnuTUPDATE->Enabled = mnuTUPDATE->Visible;
    if (Sender == mnuPRDCTP)
        mnuPUPDATE->Enabled = mnuPUPDATE->Visible && mnuPDEL->Enabled;
}

void TLxReadClientFrame::mnuPRDCTTPopupClick(TObject* Sender)
{
    if (FDestroying)
        return;
    // FMenuTree holds for one command and is cleared at once. A command that comes without it acts
    // on the tree shown.
    TLxCustomDocumentTreeView* tree = FMenuTree ? FMenuTree : ShownDocumentTree();
    FMenuTree = nullptr;
    if (!tree || !tree->GetSelected())
        return;
    auto* node = dynamic_cast<TLxTreeNode*>(tree->GetSelected());
    // Opening, illustrations and saving raise the same command for every tree; clearing, updating
    // and deleting have separate ones for the product trees and the others.
    const bool product = dynamic_cast<TLxProductTreeView*>(tree) != nullptr;
    if (Sender == mnuPCOLLAPSE || Sender == mnuTCOLLAPSE) {
        tree->FullCollapse();
    } else if (Sender == mnuPEXPAND || Sender == mnuTEXPAND) {
        tree->FullExpand();
        if (Application)
            Application->ProcessMessages();
        // The selection is read afresh, since the messages handled above may have changed it, and
        // is scrolled back into view after the expansion has moved it.
        tree->ShowNode(tree->GetSelected());
    } else if (Sender == mnuPDEFAULT || Sender == mnuTDEFAULT) {
        DoMenuClick(mrcmPROOPEN, node, false);
    } else if (Sender == mnuPNEWTAB || Sender == mnuTNEWTAB) {
        DoMenuClick(mrcmPROOPEN, node, true);
    } else if (Sender == mnuPILLUST || Sender == mnuTILLUST) {
        DoMenuClick(mrcmPROILLUST, node, false);
    } else if (Sender == mnuPSAVE || Sender == mnuTSAVE) {
        DoMenuClick(mrcmPROSAVE, node, false);
    } else if (Sender == mnuPCLR || Sender == mnuTCLR) {
        DoMenuClick(product ? mrcmPROCLR : mrcmTYPCLR, node, false);
    } else if (Sender == mnuPUPDATE || Sender == mnuTUPDATE) {
        DoMenuClick(product ? mrcmPROUPDATE : mrcmTYPUPDATE, node, false);
    } else if (Sender == mnuPDEL || Sender == mnuTDEL) {
        DoMenuClick(product ? mrcmPRODEL : mrcmTYPDEL, node, false);
    }
}

void TLxReadClientFrame::vewPRODUCTDragOver(TObject* Sender, TTreeNode* ADragNode, TTreeNode* ADropNode,
                                            bool& Accept)
{
    if (!Accept)
        return;
    // A refusal by the view stands. Otherwise the answer is no until all the tests below are
    // passed, so each return means refused.
    Accept = false;
    if (FDestroying || Sender != vewPRODUCT->GetActiveTreeView() || !ADragNode || !ADropNode
        || ADropNode == ADragNode)
        return;
    // Nodes change places only among their siblings; a drop never moves one into another group.
    if (ADropNode->GetParent() != ADragNode->GetParent())
        return;
    for (TTreeNode* up = ADropNode->GetParent(); up; up = up->GetParent())
        if (up == ADragNode)
            return;
    TLxDocumentTreeItem* item = DocumentItem(ADragNode);
    if (!item || item->Level == 0 || IsDatedLeaf(ADragNode))
        return;
    // Documents of a dated class keep their own order. The first child stands for the whole group:
    // if it is a dated leaf, nothing in the group can be moved.
    if (auto* parent = dynamic_cast<TLxDocumentTreeItem*>(item->GetParent())) {
        auto* first = dynamic_cast<TLxDocumentTreeItem*>(parent->GetFirstChild());
        if (!first || (first->GetCount() == 0 && KesIsDatedDocClass(first->DocClass)))
            return;
    }
    Accept = true;
}

void TLxReadClientFrame::vewPRODUCTEndedDragDrop(TObject* Sender, TTreeNode* Node)
{
    if (FDestroying || !FReadManager)
        return;
    auto* tree = dynamic_cast<TLxCustomDocumentTreeView*>(Sender);
    if (!tree)
        return;
    if (Node)
        tree->SetSelected(Node);
    // The whole tree is stored under its author kind, even when no node is named. Node is selected
    // before that and scrolled into view afterwards.
    FReadManager->SaveDocumentTree(tree, tree->GetCollection()->AuthorKind);
    if (Node)
        tree->ShowNode(Node);
}

// ---------------------------------------------------------------------------------------
// Bookmarks and comments

void TLxReadClientFrame::vewBMARKPopupMenu(TObject*, TTreeNode* Node, int X, int Y)
{
    if (FDestroying)
        return;
    // The handler works out what suits the node and where the menu goes; here the result is only
    // put on the entries. The last entry can be enabled only while it is visible.
    const TLxUserDataMenuState s = FBookmarks->GetMenuState(Node, X, Y);
    mnuBOPEN->Visible = s.OpenVisible;
    mnuBNEWTAB->Visible = s.OpenVisible;
    mnuBL1->Visible = s.OpenVisible;
    mnuBNAME->Enabled = s.NameEnabled;
    mnuBCOLLAPSE->Enabled = s.ExpandEnabled;
    mnuBEXPAND->Enabled = s.ExpandEnabled;
    mnuBDEL->Enabled = s.DeleteEnabled;
    mnuBALLDEL->Enabled = mnuBALLDEL->Visible && s.DeleteAllEnabled;
    ShowPopupMenu(mnuBMARK, s.Position);
}

void TLxReadClientFrame::vewCOMMENTPopupMenu(TObject*, TTreeNode* Node, int X, int Y)
{
    if (FDestroying)
        return;
    const TLxUserDataMenuState s = FComments->GetMenuState(Node, X, Y);
    mnuCOPEN->Visible = s.OpenVisible;
    mnuCNEWTAB->Visible = s.OpenVisible;
    mnuCL1->Visible = s.OpenVisible;
    // Comments have two settings more than bookmarks: the edit entry, and whether renaming is
    // offered at all.
    mnuCEDIT->Visible = s.EditVisible;
    mnuCNAME->Enabled = s.NameEnabled;
    mnuCNAME->Visible = s.NameVisible;
    mnuCCOLLAPSE->Enabled = s.ExpandEnabled;
    mnuCEXPAND->Enabled = s.ExpandEnabled;
    mnuCDEL->Enabled = s.DeleteEnabled;
    mnuCALLDEL->Enabled = mnuCALLDEL->Visible && s.DeleteAllEnabled;
    ShowPopupMenu(mnuCMT, s.Position);
}

void TLxReadClientFrame::mnuBMARKPopupClick(TObject* Sender)
{
    if (FDestroying)
        return;
    // Closed before any command, so that the picture does not stay over a dialog or over a
    // bookmark that is about to go.
    CloseBookmarkPreview();
    auto* node = dynamic_cast<TLxTreeNode*>(vewBMARK->GetSelected());
    if (Sender == mnuBOPEN || Sender == mnuBNEWTAB) {
        const bool newTab = Sender == mnuBNEWTAB;
        TLxCustomTreeItem* item = NodeItem(node);
        if (!item || item->IsFolder())
            return;
        // The handler opens the item first and the owner hears of the menu command after it. Both
        // get the same choice of tab.
        FBookmarks->OpenItem(mtisaMENU, newTab);
        DoMenuClick(mrcmBMKOPEN, node, newTab);
    } else if (Sender == mnuBNEWDIR) {
        FBookmarks->NewFolder();
    } else if (Sender == mnuBNAME) {
        FBookmarks->Rename();
    } else if (Sender == mnuBDEL) {
        FBookmarks->DeleteSelected();
    } else if (Sender == mnuBALLDEL) {
        FBookmarks->DeleteAll();
    } else if (Sender == mnuBCOLLAPSE) {
        FBookmarks->CollapseAll();
    } else if (Sender == mnuBEXPAND) {
        FBookmarks->ExpandAll();
    }
}

void TLxReadClientFrame::mnuCMTPopupClick(TObject* Sender)
{
    if (FDestroying)
        return;
    auto* node = dynamic_cast<TLxTreeNode*>(vewCOMMENT->GetSelected());
    // Null when nothing is selected or the item is no comment. A comment item can still be a
    // folder, so opening and editing test for that too.
    auto* comment = dynamic_cast<TLxCommentTreeItem*>(NodeItem(node));
    if (Sender == mnuCOPEN || Sender == mnuCNEWTAB) {
        const bool newTab = Sender == mnuCNEWTAB;
        if (!comment || comment->IsFolder())
            return;
        FComments->OpenItem(mtisaMENU, newTab);
        DoMenuClick(mrcmCMTOPEN, node, newTab);
    } else if (Sender == mnuCEDIT) {
        if (comment && !comment->IsFolder())
            DoMainAction(mmamCOMMENTEDT, comment->NaviId, comment->GetMemoFileName(), comment->GetLangId());
    } else if (Sender == mnuCDEL) {
        if (!vewCOMMENT->GetSelected())
            return;
        // One comment goes with its data; several are named by the main window itself.
        if (vewCOMMENT->SelectionCount() > 1 || !comment)
            DoMainAction(mmamCOMMENTDEL, QString(), QString(), 0);
        else
            DoMainAction(mmamCOMMENTDEL, comment->NaviId, comment->GetMemoFileName(), comment->GetLangId());
    } else if (Sender == mnuCALLDEL) {
        // With no comments there is nothing to delete and the owner is not bothered.
        if (vewCOMMENT->GetItemsModel() && vewCOMMENT->GetItemsModel()->GetTotalCount() > 0)
            DoMainAction(mmamALLCMTDELETE, QString(), QString(), 0);
    } else if (Sender == mnuCNEWDIR) {
        FComments->NewFolder();
    } else if (Sender == mnuCNAME) {
        FComments->Rename();
    } else if (Sender == mnuCCOLLAPSE) {
        FComments->CollapseAll();
    } else if (Sender == mnuCEXPAND) {
        FComments->ExpandAll();
    }
}

void TLxReadClientFrame::vewBMARKChange(TObject*, TTreeNode* Node)
{
    // While a command holds previews back (its dialog is up, it selects the node it made)
    // the change is not reported: the view shows a node's preview once, and the node would
    // then show none when the user rests on it afterwards.
    if (FDestroying || !Node || HidePreviewMode)
        return;
    // Only the selected node counts, and only when it is not the one reported last, so that one
    // selection gives one report.
    if (Node != FBookmarkHoverNode && Node == vewBMARK->GetSelected()) {
        FBookmarkHoverNode = Node;
        vewBMARK->DoNodeHover(Node);
    }
}

void TLxReadClientFrame::vewBMARKClick(TObject*)
{
    // A drag only once it moves: the press of every click arms one, which the view's
    // started flag keeps reporting while the click is handled.
    if (FDestroying || !vewBMARK->CanFocus() || vewBMARK->IsEditing() || vewBMARK->Dragging())
        return;
    TTreeNode* under = vewBMARK->GetNodeUnderCursor();
    // A click on the selected bookmark asks for its preview again, even if it was closed before. A
    // click elsewhere, as on empty space, closes the preview.
    if (under && under == vewBMARK->GetSelected()) {
        FBookmarkHoverNode = under;
        vewBMARK->DoNodeHover(under);
    } else {
        FBookmarkHoverNode = nullptr;
        CloseBookmarkPreview();
    }
}

void TLxReadClientFrame::vewBMARKShowPreview(TObject*, TLxTreeNode*, TLxBookmarkTreeItem* AItem, int X, int Y)
{
    if (FDestroying)
        return;
    // The old preview goes first; a folder asks for nothing more.
    CloseBookmarkPreview();
    // Without a picture name, without a Show function or while previews are held back, the call
    // has only closed the old picture.
    if (HidePreviewMode || !AItem || AItem->File.isEmpty() || !Preview.Show)
        return;
    TLxFovIOManager* io = KesGetIOManager();
    // The picture's name comes from a tree file other PCs write: a plain name only.
    if (!io || !KesIsPlainDataName(AItem->File, QStringLiteral("TLxReadClientFrame.ShowPreview")))
        return;
    // The name is looked up in the bookmark folder. An empty result or a missing file means no
    // preview, without a message.
    const QString name = io->ResolveSharedFile(
        OstIncludeTrailingBackslash(io->GetBookmarkFolder(false, true, false, 0)) + AItem->File, false, 0);
    if (name.isEmpty() || !OstFileExists(name, 0))
        return;
    // The tree's area goes along in screen coordinates; X and Y are passed on as the view gave
    // them.
    const TPoint topLeft = vewBMARK->ClientToScreen(TPoint{0, 0});
    Preview.Show(dynamic_cast<TForm*>(GetParentForm()), X, Y, name,
                 vcl::Bounds(topLeft.X, topLeft.Y, vewBMARK->GetWidth(), vewBMARK->GetHeight()));
}

void TLxReadClientFrame::vewBMARKMouseMove(int X, int Y)
{
    // IsOpen may be empty, so it is tested before it is called. Without an open preview the mouse
    // position does not matter.
    if (FDestroying || !Preview.IsOpen || !Preview.IsOpen())
        return;
    if (X < 0 || Y < 0 || X >= GetWidth() || Y >= GetHeight())
        CloseBookmarkPreview();
}

void TLxReadClientFrame::vewBMARKLeave()
{
    if (FDestroying)
        return;
    // Runs when the mouse leaves and when the tree loses the focus. Forgetting the node lets the
    // same bookmark show its preview on return.
    FBookmarkHoverNode = nullptr;
    CloseBookmarkPreview();
}
