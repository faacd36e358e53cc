/*
 * Joins a native tree control to a TOstTreeItems model, so that the model can build and change
 * nodes without knowing the control's classes. The model reaches the view through IOstTreeItemView
 * and its nodes through IOstTreeNode, while user actions come in through the protected overrides
 * and go out through the public hooks and the events. Editing, popups, hints, dragging and the
 * delayed change notice keep their state in raw node pointers of the view, which must not outlive
 * the nodes. SetItems binds the model, and ItemsDestroying tells the view that a model is going
 * away.
 */
#pragma once

// The tree control of every navigation tree: the class library's tree view bound to a
// tree item model. It draws its nodes itself with a gradient selection, hints the whole
// text of a node that does not fit, edits a selected node that is clicked once more
// after the double-click time, opens folders by a click, keeps a selection, reports
// popup requests with their node, and moves items by dragging them inside the tree.

#include "OstTreeItems.h"

#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclForms.h"

#include <QString>

#include <chrono>
#include <functional>

class TOstCustomTreeItemView;

// The node class of the view; Data holds the bound item.
class TOstTreeNode : public vcl::TTreeNode, public IOstTreeNode {
public:
    explicit TOstTreeNode(vcl::TTreeNodes* AOwner);
    ~TOstTreeNode() override;

    // Held beside the label that the control shows. SetFullText and SetNodeText each write just
    // one of the two, so code that changes a text has to set both to keep them in step.
    QString FullText;
    // The full text before the last accepted edit.
    QString OldText;

    // Data is untyped, so this cast is right only if Data was stored from a TOstTreeItem*, as
    // SetNodeItem does. A pointer to another base of the item could give a wrong address here.
    TOstTreeItem* GetNodeItem() const override { return static_cast<TOstTreeItem*>(Data); }
    void SetNodeItem(TOstTreeItem* Item) override { Data = Item; }
    QString GetFullText() const override { return FullText; }
    void SetFullText(const QString& Text) override { FullText = Text; }
    QString GetNodeText() const override { return GetText(); }
    void SetNodeText(const QString& Text) override { SetText(Text); }
    bool GetNodeSelected() const override { return GetSelected(); }
    void SetNodeSelected(bool Value) override;
    bool GetNodeExpanded() const override { return GetExpanded(); }
    void SetNodeExpanded(bool Value) override;
    void SetNodeImages(int Image, int StateImage) override;
    IOstTreeNode* GetParentNode() const override;
    // Counts among the siblings from 0, while GetAbsoluteIndex of the view counts through the
    // whole tree. A third child has index 2 here at any depth.
    int GetNodeIndex() const override { return Index(); }
    int GetChildNodeCount() const override { return Count(); }
    IOstTreeNode* GetChildNode(int Index) const override;
};

enum TOstItemShowHintType { mishtNONE, mishtSELECT, mishtALLITEMS };

using TOstTreeViewNodeEvent = std::function<void(TObject* Sender, vcl::TTreeNode* Node)>;
using TOstTreeViewQueryEndEditEvent =
    std::function<void(TObject* Sender, vcl::TTreeNode* Node, bool IsCancel, QString& NewText, bool& Updated)>;
using TOstTreeViewQueryDragOverEvent =
    std::function<void(TObject* Sender, vcl::TTreeNode* ADragNode, vcl::TTreeNode* ADropNode,
                       vcl::TTreeNode* ADropParent, TOstTreeViewDragDropPosition APosition, int X, int Y,
                       vcl::TDragState AState, bool& Accept)>;
using TOstTreeViewQueryDragDropEvent =
    std::function<void(TObject* Sender, vcl::TTreeNode* ADragNode, vcl::TTreeNode* ADropNode,
                       vcl::TTreeNode* ADropParent, TOstTreeViewDragDropPosition APosition, int X, int Y,
                       TOstTreeViewDragDropAction& Action)>;
using TOstTreeViewPopupMenuEvent = std::function<void(TObject* Sender, vcl::TTreeNode* Node, int X, int Y)>;
using TOstTreeViewShowItemHintEvent =
    std::function<void(TObject* Sender, vcl::TTreeNode* Node, vcl::THintWindow* Hint, const vcl::TRect& ANodeRect,
                       const vcl::TPoint& AMousePos, QString& AText, vcl::TRect& AHintRect, bool& Accept)>;

class TOstCustomTreeItemView : public vcl::TCustomTreeView, public IOstTreeItemView {
public:
    explicit TOstCustomTreeItemView(vcl::TComponent* AOwner);
    ~TOstCustomTreeItemView() override;

    // Can be null, as FItems starts out that way.
    TOstTreeItems* GetItemsModel() const { return FItems; }
    // Binds Model (nothing when unchanged); an old model owned by this view is freed.
    void SetItems(TOstTreeItems* Model);
    virtual void RebuildNodes();
    void ShowNode(vcl::TTreeNode* Node);
    bool BeginEditSelected(bool OnlyArmedNode);
    // Arms the selected node for editing as a second click would (a rebuild that
    // interrupted an edit resumes it this way).
    void ResumeEditTimer() { StartEditTimer(); }
    // This getter and the next three lend raw node pointers. Each can be null, and none is valid
    // once its node is deleted, for example by DeleteAllNodes, so fetch it anew after a rebuild.
    vcl::TTreeNode* GetEditingNode() const { return FEditingNode; }
    vcl::TTreeNode* GetPopupNode() const { return FPopupNode; }
    vcl::TTreeNode* GetChangedNode() const { return FChangedNode; }
    vcl::TTreeNode* GetArmedNode() const { return FArmedNode; }
    bool GetDragStarted() const { return FDragStarted; }
    bool IsItemHintShowing() const { return FHintShowing; }
    vcl::THintWindow* GetHintWindow() const { return FHintWindow; }
    // Where a drop at X, Y goes, with the nodes it involves.
    TOstTreeViewDragDropPosition GetDropPosition(int X, int Y, vcl::TTreeNode*& DragNode, vcl::TTreeNode*& DropNode,
                                                 vcl::TTreeNode*& DropParent) const;

    // Plain fields: writing one stores the value and does nothing more, with no redraw and no
    // rebuild.
    bool ClassicLook = false;
    bool Composited = true;
    bool NoHorzScroll = false;
    // The model reads this and Ellipsis through GetMaxTextLength and GetEllipsis, so a new value
    // counts from its next question on; labels already set keep their text.
    int MaxTextLength = 0;
    QString Ellipsis = QStringLiteral("...");

    // Settings.
    bool CanEditing = false;
    // Milliseconds the change notice waits for the selection to come to rest: a run of
    // keys through the tree is reported once, for the node where it stopped. 0 reports
    // every change at once.
    int ChangeDelay = 0;
    bool GetSelectDefaultColor() const { return FSelectDefaultColor; }
    void SetSelectDefaultColor(bool Value);
    vcl::TColor GetSelectEnterBackColor() const { return FSelectEnterBackColor; }
    void SetSelectEnterBackColor(vcl::TColor Value);
    vcl::TColor GetSelectLeaveBackColor() const { return FSelectLeaveBackColor; }
    void SetSelectLeaveBackColor(vcl::TColor Value);
    vcl::TColor GetSelectEnterTextColor() const { return FSelectEnterTextColor; }
    void SetSelectEnterTextColor(vcl::TColor Value);
    vcl::TColor GetSelectLeaveTextColor() const { return FSelectLeaveTextColor; }
    void SetSelectLeaveTextColor(vcl::TColor Value);
    bool StateClickExpand = true;
    bool NodeClickExpand = false;
    TOstItemShowHintType GetItemShowHint() const { return FItemShowHint; }
    void SetItemShowHint(TOstItemShowHintType Value);
    int EditMaxLength = 0;
    int GetItemHeightSetting() const;
    void SetItemHeightSetting(int Value);

    // An event left unset is an empty std::function, and calling that throws
    // std::bad_function_call, so test an event before the call. Reference parameters such as
    // NewText and Updated carry the handler's answer back.
    TOstTreeViewQueryEndEditEvent OnQueryEndEdit;
    TOstTreeViewNodeEvent OnEndedEdit;
    TOstTreeViewQueryDragOverEvent OnQueryDragOver;
    TOstTreeViewQueryDragDropEvent OnQueryDragDrop;
    TOstTreeViewNodeEvent OnEndedDragDrop;
    TOstTreeViewPopupMenuEvent OnPopupMenu;
    TOstTreeViewShowItemHintEvent OnShowItemHint;
    vcl::TNotifyEvent OnHideItemHint;
    vcl::TTVCustomDrawItemEvent OnCustomDrawItem2;

    // What the model asks of its view.
    int GetMaxTextLength() const override { return MaxTextLength; }
    QString GetEllipsis() const override { return Ellipsis; }
    bool IsViewActive() const override;
    // A VCL control cannot create its window before it has a parent, and the native tree nodes
    // need that window.
    bool HasParentControl() const override { return GetParent() != nullptr; }
    // Must be paired with EndNodesUpdate, also when the work in between fails: the VCL counts the
    // nesting and holds back repainting until the last end.
    void BeginNodesUpdate() override { Items()->BeginUpdate(); }
    void EndNodesUpdate() override { Items()->EndUpdate(); }
    void ClearNodeSelection() override { ClearSelection(); }
    void DeleteAllNodes() override { Items()->Clear(); }
    void RemoveOrphanNodes() override;
    int GetChildNodeCountOf(IOstTreeNode* Parent) const override;
    IOstTreeNode* GetChildNodeOf(IOstTreeNode* Parent, int Index) const override;
    IOstTreeNode* AddChildNode(IOstTreeNode* Parent) override;
    void DeleteNode(IOstTreeNode* Node) override;
    // Counts the nodes of all levels: two roots with three children each give 8, while
    // GetChildNodeCount of one such root gives 3.
    int GetNodeTotal() const override { return Items()->Count(); }
    IOstTreeNode* GetAbsoluteNode(int Index) const override;
    int GetAbsoluteIndex(IOstTreeNode* Node) const override;
    IOstTreeNode* GetTopNode() const override;
    void SetTopNode(IOstTreeNode* Node) override;
    IOstTreeNode* GetSelectedNode() const override;
    void SelectNode(IOstTreeNode* Node) override;
    void ShowTreeNode(IOstTreeNode* Node) override;
    // The model passes itself, so the view can compare it with the bound one. FItems is a raw
    // pointer and would dangle if it stayed set to a freed model.
    void ItemsDestroying(TOstTreeItems* Model) override;

    // The hooks.
    virtual void DoItemTextColor(vcl::TTreeNode* Node, vcl::TCustomDrawState State, vcl::TCustomDrawStage Stage,
                                 QString& Text, vcl::TColor& Color);
    virtual void DoPopupMenu(vcl::TTreeNode* Node, int X, int Y);
    // Takes the arguments of OnShowItemHint without Sender and returns what the event reports in
    // Accept. Text and HintRect are references, so an override can replace both.
    virtual bool DoShowItemHint(vcl::TTreeNode* Node, vcl::THintWindow* Hint, const vcl::TRect& NodeRect,
                                const vcl::TPoint& MousePos, QString& Text, vcl::TRect& HintRect);
    virtual void DoHideItemHint();
    virtual void PopupAt(int X, int Y);
    // The end of a label edit: whether the node takes Text.
    virtual bool EndEditNode(vcl::TTreeNode* Node, bool Cancel, QString& Text);
    virtual void DoEndedEdit(vcl::TTreeNode* Node);
    virtual void DoEndedDragDrop(vcl::TTreeNode* Node);
    virtual void DoQueryDragOver(vcl::TTreeNode* DragNode, vcl::TTreeNode* DropNode, vcl::TTreeNode* DropParent,
                                 TOstTreeViewDragDropPosition Position, int X, int Y, vcl::TDragState State,
                                 bool& Accept);
    // Returns what OnQueryDragDrop hands back through Action. The nodes and the position are those
    // that GetDropPosition works out, and DoQueryDragOver takes the same ones, so feedback and
    // drop can rest on one answer.
    virtual TOstTreeViewDragDropAction GetDropAction(vcl::TTreeNode* DragNode, vcl::TTreeNode* DropNode,
                                                     vcl::TTreeNode* DropParent,
                                                     TOstTreeViewDragDropPosition Position, int X, int Y);
    virtual void ShowItemHint(vcl::TTreeNode* Node);
    virtual void HideItemHint();

    // Asked over and over while something is dragged across the control, with Accept deciding
    // whether a drop is allowed there. Keep it quick and let it move no items; that belongs in
    // DragDrop.
    void DragOver(TObject* Source, int X, int Y, vcl::TDragState State, bool& Accept) override;
    void DragDrop(TObject* Source, int X, int Y) override;

protected:
    // Opens the private part to the node class, above all NodeDestroying, through which a node can
    // report its end.
    friend class TOstTreeNode;
    // Has to yield a TOstTreeNode: the model speaks to nodes through IOstTreeNode, which the plain
    // VCL node does not have.
    vcl::TTreeNode* CreateNode() override;
    // A false result refuses the new selection before it happens, while Change comes after it, too
    // late to stop it. CanExpand with Expand and CanCollapse with Collapse work in the same two
    // steps.
    bool CanChange(vcl::TTreeNode* Node) override;
    void Change(vcl::TTreeNode* Node) override;
    bool CanExpand(vcl::TTreeNode* Node) override;
    void Expand(vcl::TTreeNode* Node) override;
    bool CanCollapse(vcl::TTreeNode* Node) override;
    void Collapse(vcl::TTreeNode* Node) override;
    bool CanEdit(vcl::TTreeNode* Node) override;
    // Comes from the control when its label editor closes. EndEditNode has the same parameters and
    // result and is the public place to judge the text.
    bool EndLabelEdit(vcl::TTreeNode* Node, bool Cancel, QString& Text) override;
    void Added(vcl::TTreeNode* Node) override;
    void GetImageIndex(vcl::TTreeNode* Node) override;
    void GetSelectedIndex(vcl::TTreeNode* Node) override;
    // The control asks this for a drawing stage and calls CustomDrawItem only if the answer is
    // true.
    bool IsCustomDrawn(vcl::TCustomDrawStage Stage) const override;
    // The result tells the control whether to go on with its own drawing of the node, and
    // PaintImages whether that includes the images.
    bool CustomDrawItem(vcl::TTreeNode* Node, vcl::TCustomDrawState State, vcl::TCustomDrawStage Stage,
                        bool& PaintImages) override;
    void Dispatch(vcl::TMessage& Message) override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void DblClick() override;
    void CMExit(vcl::TMessage& Message) override;
    void CMMouseLeave(vcl::TMessage& Message) override;
    // The VCL runs this each time the window handle is made, which can happen more than once in a
    // control's life, so whatever only the old window knew has to be set again.
    void CreateWnd() override;
    void DoStartDrag(vcl::TDragObject*& DragObject) override;
    // Target is null when the drag was cancelled or nothing accepted the drop.
    void DoEndDrag(TObject* Target, int X, int Y) override;

    // The edit timer.
    void StartEditTimer();
    vcl::TTreeNode* CancelEditTimer();

private:
    using TClock = std::chrono::steady_clock;
    bool InTreeDrag(TObject* Source) const;
    bool OnStateImage(vcl::TTreeNode* Node, int X) const;
    // The place to let go of a node about to die. A timer or mouse message may read the node
    // fields below much later, so one still pointing to Node would be used after the delete.
    void NodeDestroying(TOstTreeNode* Node);
    void DrawItem(vcl::TTreeNode* Node, vcl::TCustomDrawState State, vcl::TCustomDrawStage Stage);
    void ToggleFolder(vcl::TTreeNode* Node);

    TOstTreeItems* FItems = nullptr;
    vcl::TTreeNode* FEditingNode = nullptr;
    vcl::TTreeNode* FLastEditNode = nullptr;
    vcl::TTreeNode* FLastDownNode = nullptr;
    vcl::TTreeNode* FPrevDownNode = nullptr;
    vcl::TTreeNode* FArmedNode = nullptr;
    vcl::TTreeNode* FTimerNode = nullptr;
    // 0 means no timer is running, as Windows never returns 0 for a timer it has set.
    win::UINT_PTR FTimer = 0;
    // Taken from a steady clock, so a change of the system time cannot shorten or stretch the
    // wait.
    TClock::time_point FNextEditTime;
    TClock::time_point FTimerGuard;
    vcl::TTreeNode* FPrevSelected = nullptr;
    vcl::TTreeNode* FChangedNode = nullptr;
    vcl::TTreeNode* FPopupNode = nullptr;
    bool FDragStarted = false;
    vcl::THintWindow* FHintWindow = nullptr;
    vcl::TTreeNode* FHintNode = nullptr;
    bool FHintShowing = false;
    bool FSelectDefaultColor = true;
    // These four have no initializer here, unlike the fields around them, so their first values do
    // not show in this class body.
    vcl::TColor FSelectEnterBackColor;
    vcl::TColor FSelectLeaveBackColor;
    vcl::TColor FSelectEnterTextColor;
    vcl::TColor FSelectLeaveTextColor;
    TOstItemShowHintType FItemShowHint = mishtNONE;
    int FItemHeight = 0;
    bool FReselecting = false;
    // The delayed change notice: its timer (made on first use), the node selected before
    // the run began, and whether the notice is being delivered.
    vcl::TTimer* FChangeTimer = nullptr;
    vcl::TTreeNode* FChangeFrom = nullptr;
    bool FChangeDue = false;
    void DeliverChange();
};

// Adds no members; it takes over the constructor, which stays explicit.
class TOstTreeItemView : public TOstCustomTreeItemView {
public:
    using TOstCustomTreeItemView::TOstCustomTreeItemView;
};
