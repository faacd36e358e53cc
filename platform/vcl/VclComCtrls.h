/*
 * Gives VCL-style controls their interface on top of Qt, each one a window control whose values
 * mostly sit in private fields behind setters, while look and behaviour options are often public
 * fields that run no code when assigned. The page control, tree and list are containers whose
 * elements keep a plain pointer back to their owner, so a call on an element can reach the
 * control. In the tree and the list, the view owns its collection, and friendship opens the view's
 * protected hooks to the collection and its elements. The tree remembers its selection and scroll
 * position by node pointer, the list by row number, so removing an element calls for different
 * upkeep in each.
 */
#pragma once

// The common controls: progress bar, page control with its sheets, rich edit, and our
// own owner-painted tree view.

#include "VclControls.h"
#include "VclImgList.h"
#include "VclMenus.h"

#include <QList>

#include <memory>

// Forward declarations are enough because only pointers to these Qt widgets appear below. Code
// that calls into the result of TRichEdit::TextEdit() has to include the QTextEdit header itself.
class QLineEdit;
class QTextEdit;

namespace vcl {

// ---- Progress bar ----------------------------------------------------------------------

enum TProgressBarOrientation { pbHorizontal, pbVertical };

class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TComponent* AOwner);
    int GetMin() const { return min_; }
    int GetMax() const { return max_; }
    // Each bound goes through SetRange with the other left as it is, so moving both in turn passes
    // through a mixed range: from 0..100, SetMin(200) asks for 200..100 before SetMax(300)
    // arrives. Use SetRange(200, 300) to change both in one step.
    void SetMin(int Value) { SetRange(Value, max_); }
    void SetMax(int Value) { SetRange(min_, Value); }
    void SetRange(int AMin, int AMax);
    int GetPosition() const { return position_; }
    void SetPosition(int Value);
    int Step = 10;
    void StepIt() { SetPosition(position_ + Step); }
    // A negative Delta moves back: at position 50, StepBy(-20) asks SetPosition for 30. The sum is
    // formed in int before SetPosition sees it, so it must fit an int.
    void StepBy(int Delta) { SetPosition(position_ + Delta); }
    // Smooth, Orientation and BarColor are bare fields without setters, so assigning one repaints
    // nothing by itself. A bar already on screen shows the change only when it is next painted.
    bool Smooth = false;
    TProgressBarOrientation Orientation = pbHorizontal;
    TColor BarColor = clHighlight;

protected:
    void PaintWindow(HDC DC) override;

private:
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
};

// ---- Page control ----------------------------------------------------------------------

class TPageControl;

// One page of a page control. The link runs both ways, through pageControl_ here and pages_ in the
// control, and the two sides must agree: change it through SetPageControl rather than by touching
// one side alone.
class TTabSheet : public TWinControl {
public:
    explicit TTabSheet(TComponent* AOwner);
    ~TTabSheet() override;
    TPageControl* GetPageControl() const { return pageControl_; }
    void SetPageControl(TPageControl* Value);
    int PageIndex() const;
    bool GetTabVisible() const { return tabVisible_; }
    void SetTabVisible(bool Value);
    int ImageIndex = -1;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;

protected:
    void CMTextChanged(TMessage& Message) override;

private:
    friend class TPageControl;
    // Null while the sheet belongs to no page control, so code that climbs from a sheet to its
    // control has to test for that.
    TPageControl* pageControl_ = nullptr;
    bool tabVisible_ = true;
};

using TTabChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;

class TPageControl : public TCustomControl {
public:
    explicit TPageControl(TComponent* AOwner);
    ~TPageControl() override;
    int PageCount() const { return int(pages_.size()); }
    // QList::value answers nullptr for an index outside the list, so a negative or too large Index
    // needs no check before the call, but the result does.
    TTabSheet* Pages(int Index) const { return pages_.value(Index); }
    TTabSheet* GetActivePage() const { return active_; }
    void SetActivePage(TTabSheet* Page);
    // Counts hidden pages too, unlike GetTabIndex(). With three pages of which the second is
    // hidden, the third one active gives 2 here and 1 there, so the two numbers must not be mixed.
    int GetActivePageIndex() const { return active_ ? int(pages_.indexOf(active_)) : -1; }
    // An index out of range turns into SetActivePage(nullptr) by way of Pages(). The call goes
    // straight to SetActivePage and not through ChangeActivePage, the route that asks OnChanging.
    void SetActivePageIndex(int Index) { SetActivePage(Pages(Index)); }
    // The index among the visible tabs.
    int GetTabIndex() const;
    int TabHeight = 0;
    // A plain pointer to a list held elsewhere: whoever frees the image list has to reset this
    // field first.
    TImageList* Images = nullptr;
    // The tab at a client point, among the visible tabs; -1 for none.
    int IndexOfTabAt(int X, int Y) const;
    TRect TabRect(int TabIndex) const;
    void SelectNextPage(bool GoForward, bool CheckTabVisible = true);
    // Asks OnChanging, changes, and fires OnChange: as a click on a tab does.
    bool ChangeActivePage(TTabSheet* Page);
    TNotifyEvent OnChange;
    // The handler answers through the AllowChange reference. The caller must give the variable a
    // value before the call, because a handler may leave it untouched, and must test the
    // std::function first, since calling an empty one throws.
    TTabChangingEvent OnChanging;

protected:
    void AdjustClientRect(TRect& Rect) override;
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void Dispatch(TMessage& Message) override;
    void KeyDown(WORD& Key, TShiftState Shift) override;

private:
    // InsertPage and RemovePage are private, and this friendship is what lets a sheet call them on
    // its control.
    friend class TTabSheet;
    void InsertPage(TTabSheet* Page);
    void RemovePage(TTabSheet* Page);
    QList<TTabSheet*> VisibleTabs() const;
    int TabRowHeight() const;
    QList<TTabSheet*> pages_;
    // Either null or one of pages_. A sheet that leaves the list must not stay here:
    // GetActivePageIndex() would then answer -1 although a page counts as active, and the pointer
    // would dangle once the sheet is freed.
    TTabSheet* active_ = nullptr;
};

// ---- Rich edit -------------------------------------------------------------------------

// A multi-line text editor on QTextEdit; the text is plain unless set as HTML.
class TRichEdit : public TWinControl {
public:
    explicit TRichEdit(TComponent* AOwner);
    ~TRichEdit() override;
    // The edit keeps ownership through lines_, so callers must neither free the result nor hold it
    // longer than the edit lives.
    TStrings* Lines() const { return lines_.get(); }
    QString GetText() const;
    void SetText(const QString& Value);
    // Answers from the stored field and not from the QTextEdit, as GetWordWrap() does, so it works
    // whether or not the widget exists. A change made directly on TextEdit() is therefore not seen
    // here.
    bool GetReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value);
    bool GetWordWrap() const { return wordWrap_; }
    void SetWordWrap(bool Value);
    int GetSelStart() const;
    void SetSelStart(int Value);
    int GetSelLength() const;
    void SetSelLength(int Value);
    QString GetSelText() const;
    void SelectAll();
    TNotifyEvent OnChange;
    TNotifyEvent OnSelectionChange;
    QTextEdit* TextEdit() const;

protected:
    void CreateHostedWidget() override;
    void Dispatch(TMessage& Message) override;

private:
    void Apply();
    std::unique_ptr<TStrings> lines_;
    bool readOnly_ = false;
    bool wordWrap_ = true;
    bool updating_ = false;
    int selStart_ = 0;
    int selLength_ = 0;
};

// ---- Tree view -------------------------------------------------------------------------

class TCustomTreeView;
class TTreeNodes;

// The mode decides what the relative node means. Add, AddFirst and Insert pass a sibling with
// naAdd, naAddFirst and naInsert, while AddChild and AddChildFirst pass the parent itself with
// naAddChild and naAddChildFirst.
enum TNodeAttachMode { naAdd, naAddFirst, naAddChild, naAddChildFirst, naInsert };

// A node of the tree. It is linked both ways, by parent_ upwards and by the parent's children_
// downwards; a top-level node has a null parent_ and stands in the roots_ of its TTreeNodes
// instead. A freshly constructed node is in no list until it is attached.
class TTreeNode : public TPersistent {
public:
    explicit TTreeNode(TTreeNodes* AOwner);
    ~TTreeNode() override;

    QString GetText() const { return text_; }
    void SetText(const QString& Value);
    void* Data = nullptr;
    int ImageIndex = -1;
    int SelectedIndex = -1;
    int StateIndex = -1;
    int OverlayIndex = -1;
    bool Cut = false;
    bool DropTarget = false;

    TTreeNodes* GetOwner() const { return owner_; }
    TCustomTreeView* TreeView() const;
    TTreeNode* GetParent() const { return parent_; }
    int Count() const { return int(children_.size()); }
    TTreeNode* Item(int Index) const { return children_.value(Index); }
    int Index() const;
    int Level() const;
    int AbsoluteIndex() const;
    // The flag lets a node claim children before any are attached, for example to fill a branch
    // only when it is opened. It works one way only: with one child attached the answer is true
    // even when hasChildren_ is false.
    bool GetHasChildren() const { return hasChildren_ || !children_.isEmpty(); }
    void SetHasChildren(bool Value);
    TTreeNode* GetFirstChild() const { return children_.value(0); }
    // Unlike value(), QList::last() must not be called on an empty list, hence the test that
    // GetFirstChild() does without.
    TTreeNode* GetLastChild() const { return children_.isEmpty() ? nullptr : children_.last(); }
    TTreeNode* getNextSibling() const;
    TTreeNode* getPrevSibling() const;
    // The next node in absolute order (depth first).
    TTreeNode* GetNext() const;
    TTreeNode* GetPrev() const;
    // Skips what lies in collapsed branches, where GetNext() does not. For a collapsed root A with
    // a child B, followed by a root D, GetNext() on A gives B and this gives D.
    TTreeNode* GetNextVisible() const;
    TTreeNode* GetPrevVisible() const;
    bool HasAsParent(const TTreeNode* Value) const;

    bool GetExpanded() const { return expanded_; }
    void SetExpanded(bool Value);
    void Expand(bool Recurse);
    void Collapse(bool Recurse);
    // Visible: every parent expanded.
    bool IsVisible() const;
    void MakeVisible();
    bool GetSelected() const;
    void SetSelected(bool Value);
    bool GetFocused() const;
    void SetFocused(bool Value);
    // The node's row, or its text only, in client coordinates; empty when not visible.
    TRect DisplayRect(bool TextOnly) const;
    bool EditText();
    void EndEdit(bool Cancel);
    void Delete();
    void DeleteChildren();
    // The tree must stay free of cycles. Placing a node under itself or one of its own descendants
    // would make it its own ancestor, and a walk up parent_ would never reach null.
    void MoveTo(TTreeNode* Destination, TNodeAttachMode Mode);

private:
    friend class TTreeNodes;
    friend class TCustomTreeView;
    // Has no initializer, so the constructor has to set it.
    TTreeNodes* owner_;
    TTreeNode* parent_ = nullptr;
    // Holds plain pointers, so removing an entry or clearing the list frees no node. Whoever takes
    // a node out has to either attach it elsewhere or delete it.
    QList<TTreeNode*> children_;
    QString text_;
    bool expanded_ = false;
    bool hasChildren_ = false;
    bool multiSelected_ = false;
};

// The nodes of a tree view; they belong to it.
class TTreeNodes : public TPersistent {
public:
    explicit TTreeNodes(TCustomTreeView* AOwner);
    ~TTreeNodes() override;
    TCustomTreeView* Owner() const { return owner_; }
    int Count() const;
    // By absolute index.
    TTreeNode* Item(int Index) const;
    TTreeNode* GetFirstNode() const { return roots_.value(0); }
    int RootCount() const { return int(roots_.size()); }
    // Counts top-level nodes only, whereas Item() counts in depth-first order and
    // TTreeNode::Item() counts the children of one node. With root A holding B and C, followed by
    // root D, the node D is Root(1) but Item(3).
    TTreeNode* Root(int Index) const { return roots_.value(Index); }
    TTreeNode* Add(TTreeNode* Sibling, const QString& S) { return AddNode(Sibling, S, nullptr, naAdd); }
    TTreeNode* AddObject(TTreeNode* Sibling, const QString& S, void* Ptr) { return AddNode(Sibling, S, Ptr, naAdd); }
    TTreeNode* AddFirst(TTreeNode* Sibling, const QString& S) { return AddNode(Sibling, S, nullptr, naAddFirst); }
    TTreeNode* AddChild(TTreeNode* Parent, const QString& S) { return AddNode(Parent, S, nullptr, naAddChild); }
    TTreeNode* AddChildObject(TTreeNode* Parent, const QString& S, void* Ptr)
    {
        return AddNode(Parent, S, Ptr, naAddChild);
    }
    TTreeNode* AddChildFirst(TTreeNode* Parent, const QString& S) { return AddNode(Parent, S, nullptr, naAddChildFirst); }
    TTreeNode* Insert(TTreeNode* Sibling, const QString& S) { return AddNode(Sibling, S, nullptr, naInsert); }
    // A new node (made by the view) placed by Mode relative to Relative.
    TTreeNode* AddNode(TTreeNode* Relative, const QString& S, void* Ptr, TNodeAttachMode Mode);
    void Delete(TTreeNode* Node);
    void Clear();
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return updating_ > 0; }

private:
    friend class TTreeNode;
    friend class TCustomTreeView;
    TTreeNode* Attach(TTreeNode* Node, TTreeNode* Relative, TNodeAttachMode Mode);
    void Detach(TTreeNode* Node);
    // Returns the live list and not a copy, so changing it changes the tree. A null Parent selects
    // roots_, which lets top-level nodes be handled by the same code as children. A reference to
    // children_ ends with the parent node, so do not keep it across a deletion.
    QList<TTreeNode*>& SiblingsOf(TTreeNode* Parent) { return Parent ? Parent->children_ : roots_; }
    TCustomTreeView* owner_;
    QList<TTreeNode*> roots_;
    // A count and not a flag, so that nested updates can be told from the outermost one:
    // Updating() stays true at 2 and at 1 and turns false at 0. Each BeginUpdate() therefore needs
    // its own EndUpdate(), also on early returns.
    int updating_ = 0;
};

enum TCustomDrawStage { cdPrePaint, cdPostPaint, cdPreErase, cdPostErase };
// Each value is a single bit, so states combine with |: selected and focused is 1 + 16 = 17. Test
// for one with & and not with ==. The combination is passed as plain unsigned because C++ does not
// turn an integer back into an enum without a cast.
enum TCustomDrawStateFlag : unsigned {
    cdsSelected = 1u << 0,
    cdsGrayed = 1u << 1,
    cdsDisabled = 1u << 2,
    cdsChecked = 1u << 3,
    cdsFocused = 1u << 4,
    cdsDefault = 1u << 5,
    cdsHot = 1u << 6,
    cdsMarked = 1u << 7,
    cdsIndeterminate = 1u << 8,
    cdsDropHilited = 1u << 9,
};
using TCustomDrawState = unsigned;

// Bits as well, since one point can match several descriptions: htOnItem with htOnLabel is 8 + 128
// = 136. Compare with &, as an equality test fails as soon as a second bit is set.
enum THitTest : unsigned {
    htAbove = 1u << 0,
    htBelow = 1u << 1,
    htNowhere = 1u << 2,
    htOnItem = 1u << 3,
    htOnButton = 1u << 4,
    htOnIcon = 1u << 5,
    htOnIndent = 1u << 6,
    htOnLabel = 1u << 7,
    htOnRight = 1u << 8,
    htOnStateIcon = 1u << 9,
    htToLeft = 1u << 10,
    htToRight = 1u << 11,
};
using THitTests = unsigned;

using TTVChangedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;
using TTVChangingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowChange)>;
using TTVExpandingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowExpansion)>;
using TTVCollapsingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowCollapse)>;
using TTVExpandedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;
using TTVEditingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowEdit)>;
using TTVEditedEvent = std::function<void(TObject* Sender, TTreeNode* Node, QString& S)>;
using TTVCustomDrawEvent = std::function<void(TCustomTreeView* Sender, const TRect& ARect, bool& DefaultDraw)>;
using TTVCustomDrawItemEvent =
    std::function<void(TCustomTreeView* Sender, TTreeNode* Node, TCustomDrawState State, bool& DefaultDraw)>;
using TTVAdvancedCustomDrawItemEvent =
    std::function<void(TCustomTreeView* Sender, TTreeNode* Node, TCustomDrawState State, TCustomDrawStage Stage,
                       bool& PaintImages, bool& DefaultDraw)>;

class TCustomTreeView : public TCustomControl {
public:
    explicit TCustomTreeView(TComponent* AOwner);
    // Parts added by a derived view are already gone when this runs, so a virtual hook such as
    // Delete called from here reaches this class's version and not the derived one.
    ~TCustomTreeView() override;

    TTreeNodes* Items() const { return items_.get(); }
    TTreeNode* GetSelected() const { return selected_; }
    void SetSelected(TTreeNode* Node);
    TTreeNode* GetTopItem() const { return top_; }
    void SetTopItem(TTreeNode* Node);
    int GetItemHeight() const { return itemHeight_; }
    void SetItemHeight(int Value);
    // The options from here to AutoExpand are bare fields: writing one neither repaints nor
    // measures anything. Item height and multiple selection have setters instead.
    int Indent = 19;
    bool ShowButtons = true;
    bool ShowLines = true;
    bool ShowRoot = true;
    bool RowSelect = false;
    bool ReadOnly = false;
    bool HideSelection = true;
    bool HotTrack = false;
    bool AutoExpand = false;
    bool GetMultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool Value);
    int SelectionCount() const { return int(selections_.size()); }
    TTreeNode* Selections(int Index) const { return selections_.value(Index); }
    void ClearSelection();
    // Adds or removes a node of a multiple selection without moving the primary one.
    void Select(TTreeNode* Node, TShiftState ShiftState = 0);
    TImageList* Images = nullptr;
    TImageList* StateImages = nullptr;

    TTreeNode* GetNodeAt(int X, int Y) const;
    THitTests GetHitTestInfoAt(int X, int Y) const;
    bool IsEditing() const;
    TTreeNode* EditingNode() const { return editing_; }
    void FullExpand();
    void FullCollapse();
    // The number of whole rows the client area shows.
    int VisibleRowCount() const;
    // How far the rows are scrolled to the left, in pixels: texts wider than the client
    // area are reached with the horizontal bar.
    int GetScrollLeft() const { return left_; }
    void SetScrollLeft(int Value);

    TTVChangedEvent OnChange;
    // As with OnExpanding, OnCollapsing and OnEditing, the bool reference carries the answer back,
    // so the caller must preset it. The events without such a parameter can only report and cannot
    // refuse.
    TTVChangingEvent OnChanging;
    TTVExpandingEvent OnExpanding;
    TTVExpandedEvent OnExpanded;
    TTVCollapsingEvent OnCollapsing;
    // TTVExpandedEvent is reused from here on for events that pass just a node, whatever they
    // report; the type name says nothing about expanding.
    TTVExpandedEvent OnCollapsed;
    TTVEditingEvent OnEditing;
    TTVEditedEvent OnEdited;
    TTVExpandedEvent OnCancelEdit;
    TTVExpandedEvent OnDeletion;
    TTVExpandedEvent OnAddition;
    // There is no result parameter, so a handler can answer only by writing to the node it is
    // given, such as its ImageIndex. OnGetSelectedIndex works the same way with SelectedIndex.
    TTVExpandedEvent OnGetImageIndex;
    TTVExpandedEvent OnGetSelectedIndex;
    TTVCustomDrawEvent OnCustomDraw;
    TTVCustomDrawItemEvent OnCustomDrawItem;
    TTVAdvancedCustomDrawItemEvent OnAdvancedCustomDrawItem;

    // The longest text the edit box of a label edit takes; 0 for the system's limit.
    int EditLimit = 0;
    // Starts editing the node's text; false when the view or OnEditing refuses.
    bool StartEdit(TTreeNode* Node);
    void EndEditing(bool Cancel);

protected:
    // Nodes and their collection call the protected hooks below through a TCustomTreeView pointer.
    // Access is checked against that class, so a derived view can override a hook as protected or
    // private and still be reached.
    friend class TTreeNode;
    friend class TTreeNodes;
    // Override this to have the tree made of a class derived from TTreeNode. The destructor of
    // TTreeNode is virtual, so such nodes can be deleted through the base pointer.
    virtual TTreeNode* CreateNode();
    // The hooks come in pairs: the Can... function asks and may refuse, and its partner tells that
    // the step is done. An override that drops the inherited call also drops whatever the base
    // version does, events included.
    virtual bool CanChange(TTreeNode* Node);
    virtual void Change(TTreeNode* Node);
    virtual bool CanExpand(TTreeNode* Node);
    virtual void Expand(TTreeNode* Node);
    virtual bool CanCollapse(TTreeNode* Node);
    virtual void Collapse(TTreeNode* Node);
    virtual bool CanEdit(TTreeNode* Node);
    // The end of a label edit: whether the node takes Text. Cancel when the edit was
    // abandoned (Esc); the default fires OnCancelEdit, or OnEdited (which may change the
    // text) and answers true.
    virtual bool EndLabelEdit(TTreeNode* Node, bool Cancel, QString& Text);
    virtual void Delete(TTreeNode* Node);
    virtual void Added(TTreeNode* Node);
    virtual void GetImageIndex(TTreeNode* Node);
    virtual void GetSelectedIndex(TTreeNode* Node);
    // The custom-draw stages of the whole view and of each node; false: no default
    // drawing. PaintImages says whether the default drawing draws the images.
    virtual bool CustomDraw(const TRect& ARect, TCustomDrawStage Stage);
    virtual bool CustomDrawItem(TTreeNode* Node, TCustomDrawState State, TCustomDrawStage Stage, bool& PaintImages);
    virtual bool IsCustomDrawn(TCustomDrawStage Stage) const;
    // The lines and the button of a node's row.
    void DrawNodeTree(TTreeNode* Node, const TRect& Row);
    // The default look of a node's row.
    void DrawNode(TTreeNode* Node, const TRect& Row, TCustomDrawState State, bool PaintImages);

    void Paint() override;
    void Dispatch(TMessage& Message) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void DblClick() override;
    void KeyDown(WORD& Key, TShiftState Shift) override;
    void Resize() override;
    void CMFontChanged(TMessage& Message) override;
    void CMExit(TMessage& Message) override;
    void CreateWnd() override;

    // The left edge of a node's button, image and text.
    int NodeIndentX(const TTreeNode* Node) const;
    int TextLeft(const TTreeNode* Node) const;
    int TextWidth(const TTreeNode* Node) const;
    // The visible row of a node counted from the top item (-1 when above or hidden).
    int RowOf(const TTreeNode* Node) const;
    void NodesChanged();
    void UpdateScrollBar();
    void ToggleNode(TTreeNode* Node);

private:
    void NodeDeleting(TTreeNode* Node);
    // Numbers rows over the whole tree with collapsed branches left out, while RowOf() counts from
    // the top item. With the top item at visible index 4, a node at visible index 6 is in row 2.
    int VisibleIndex(const TTreeNode* Node) const;
    TTreeNode* VisibleAt(int Index) const;
    int VisibleTotal() const;
    void ScrollTo(int FirstVisibleIndex);
    // The widest visible row, its text's right end, unscrolled.
    int ContentWidth() const;
    // Measured again once the rows changed, when the view is next painted: a tree filled
    // node by node is measured once.
    void UpdateHorizontalScroll();

    // Members are destroyed in reverse order of declaration, so by default the nodes go last,
    // after selections_ is gone. If freeing nodes reaches back into the view, it has to happen in
    // the destructor's body, while these fields still exist.
    std::unique_ptr<TTreeNodes> items_;
    // This and the next three point at nodes owned by the tree, as do the entries of selections_.
    // Before a node is freed it must be taken out of all of them, or a later paint or key press
    // would use a dangling pointer.
    TTreeNode* selected_ = nullptr;
    TTreeNode* top_ = nullptr;
    TTreeNode* editing_ = nullptr;
    TTreeNode* anchor_ = nullptr;
    QList<TTreeNode*> selections_;
    int itemHeight_ = 17;
    // In pixels, whereas the vertical position is kept as a node in top_ and so moves by whole
    // rows.
    int left_ = 0;
    int contentWidth_ = 0;
    // Starts true because the 0 in contentWidth_ is not a measured width yet.
    bool contentChanged_ = true;
    bool itemHeightSet_ = false;
    bool multiSelect_ = false;
    QLineEdit* editor_ = nullptr;
};

// Adds nothing to its base but a name; the using line takes over the constructor. The hooks stay
// protected, so changing how nodes are made or refused still calls for a derived class.
class TTreeView : public TCustomTreeView {
public:
    using TCustomTreeView::TCustomTreeView;
};

// ---- List view -------------------------------------------------------------------------

class TCustomListView;
class TListItems;

// Plain data without a pointer to its list, so assigning Width or Caption cannot notify the view
// by itself.
class TListColumn {
public:
    QString Caption;
    int Width = 50;
    TAlignment Alignment = taLeftJustify;
    int Index = 0;
};

class TListColumns {
public:
    explicit TListColumns(TCustomListView* Owner) : owner_(Owner) {}
    TListColumn* Add();
    int Count() const { return int(columns_.size()); }
    // The range is checked by hand because operator[] of a vector does not do it; a bad index
    // gives nullptr. Each column is allocated on its own, so the pointer stays good while more
    // columns are added, until that column is removed.
    TListColumn* Items(int Index) const { return Index >= 0 && Index < Count() ? columns_[Index].get() : nullptr; }
    void Clear();
    void Changed();

private:
    TCustomListView* owner_;
    std::vector<std::unique_ptr<TListColumn>> columns_;
};

enum TDisplayCode { drBounds, drIcon, drLabel, drSelectBounds };

// One row of a list view. An item constructed directly is in no list yet and reports Index() as
// -1. Unlike a tree node, it stores its position, which has to be kept in step with the
// collection.
class TListItem : public TPersistent {
public:
    explicit TListItem(TListItems* AOwner);
    ~TListItem() override;
    QString Caption;
    TStrings* SubItems() const { return subItems_.get(); }
    int ImageIndex = -1;
    int StateIndex = -1;
    void* Data = nullptr;
    bool GetChecked() const { return checked_; }
    void SetChecked(bool Value);
    bool GetSelected() const;
    void SetSelected(bool Value);
    bool GetFocused() const;
    int Index() const { return index_; }
    TListItems* Owner() const { return owner_; }
    TCustomListView* ListView() const;
    TRect DisplayRect(TDisplayCode Code) const;
    void MakeVisible(bool PartialOK);
    void Delete();
    void Update();

private:
    friend class TListItems;
    friend class TCustomListView;
    TListItems* owner_;
    std::unique_ptr<TStrings> subItems_;
    int index_ = -1;
    bool checked_ = false;
    bool selected_ = false;
};

// The items of a list view. With owner data there are no stored items: Count is set and
// each row is asked of OnData when it is needed.
class TListItems {
public:
    explicit TListItems(TCustomListView* Owner) : owner_(Owner) {}
    ~TListItems();
    TListItem* Add();
    TListItem* Insert(int Index);
    void Delete(int Index);
    void Clear();
    int Count() const;
    void SetCount(int Value);
    // A stored item, or with owner data a row filled by OnData (valid until the next call).
    TListItem* Item(int Index) const;
    int IndexOf(const TListItem* Item) const;
    void BeginUpdate();
    void EndUpdate();
    TCustomListView* Owner() const { return owner_; }

private:
    friend class TListItem;
    friend class TCustomListView;
    // Index() returns the stored index_, so the numbers must be renewed after a change of order.
    // Deleting item 1 of items 0 to 3 leaves two that still say 2 and 3 and have to become 1 and
    // 2.
    void Reindex();
    TCustomListView* owner_;
    // Holding each item by unique_ptr keeps its address fixed when the vector grows or shifts, so
    // item pointers given out survive insertions elsewhere. Erasing an entry frees the item.
    std::vector<std::unique_ptr<TListItem>> items_;
    int virtualCount_ = 0;
    // Mutable because Item() is const and still has to fill it. One object serves the rows in
    // turn, so after Item(2) and Item(7) the first pointer no longer stands for row 2; copy what
    // you need before asking for another row.
    mutable std::unique_ptr<TListItem> scratch_;
    int updating_ = 0;
};

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
enum TItemChange { ctText, ctImage, ctState };

using TLVOwnerDataEvent = std::function<void(TObject* Sender, TListItem* Item)>;
using TLVDrawItemEvent = std::function<void(TCustomListView* Sender, TListItem* Item, TRect Rect, TOwnerDrawState State)>;
using TLVSelectItemEvent = std::function<void(TObject* Sender, TListItem* Item, bool Selected)>;
using TLVColumnClickEvent = std::function<void(TObject* Sender, TListColumn* Column)>;
using TLVCheckedItemEvent = std::function<void(TObject* Sender, TListItem* Item)>;
using TLVCustomDrawItemEvent =
    std::function<void(TCustomListView* Sender, TListItem* Item, TCustomDrawState State, bool& DefaultDraw)>;

class TCustomListView : public TCustomControl {
public:
    explicit TCustomListView(TComponent* AOwner);
    ~TCustomListView() override;
    TListColumns* Columns() const { return columns_.get(); }
    TListItems* Items() const { return items_.get(); }
    TViewStyle ViewStyle = vsReport;
    // A bare field: switching it neither drops stored items nor sets a count. Choose the mode
    // before filling the list.
    bool OwnerData = false;
    bool OwnerDraw = false;
    bool RowSelect = false;
    bool GridLines = false;
    bool ReadOnly = false;
    bool HideSelection = true;
    bool ShowColumnHeaders = true;
    bool Checkboxes = false;
    bool GetMultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool Value);
    TImageList* SmallImages = nullptr;
    TImageList* StateImages = nullptr;

    TListItem* GetSelected() const;
    void SetSelected(TListItem* Item);
    int GetItemIndex() const { return itemIndex_; }
    void SetItemIndex(int Value);
    int SelCount() const;
    void ClearSelection();
    TListItem* ItemFocused() const;
    TListItem* GetTopItem() const;
    int TopIndex() const { return top_; }
    void SetTopIndex(int Value);
    TListItem* GetItemAt(int X, int Y) const;
    int IndexAt(int X, int Y) const;
    int VisibleRowCount() const;
    int RowHeight() const;
    int HeaderHeight() const;
    void Scroll(int DX, int DY);
    // The rectangle of a row in client coordinates (header included above it).
    TRect RowRect(int Index) const;

    TLVOwnerDataEvent OnData;
    TLVDrawItemEvent OnDrawItem;
    TLVSelectItemEvent OnSelectItem;
    TLVColumnClickEvent OnColumnClick;
    TLVCheckedItemEvent OnItemChecked;
    TLVCustomDrawItemEvent OnCustomDrawItem;

protected:
    friend class TListItem;
    friend class TListItems;
    friend class TListColumns;
    void Paint() override;
    // Override this to paint rows in a derived list; DefaultDrawItem is within reach of the
    // override for rows that should keep the standard look.
    virtual void DrawItem(TListItem* Item, TRect Rect, TOwnerDrawState State);
    void DefaultDrawItem(TListItem* Item, const TRect& Rect, TOwnerDrawState State);
    void Dispatch(TMessage& Message) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void KeyDown(WORD& Key, TShiftState Shift) override;
    void Resize() override;
    void CMFontChanged(TMessage& Message) override;
    void CreateWnd() override;
    virtual void ColumnClick(TListColumn* Column);
    void ItemsChanged();
    void UpdateScrollBar();

private:
    bool IsSelected(int Index) const;
    void SelectIndex(int Index, TShiftState Shift);
    void MakeVisible(int Index);
    void ItemDeleted(int Index);

    std::unique_ptr<TListColumns> columns_;
    std::unique_ptr<TListItems> items_;
    // Row numbers, because with owner data no stored item exists whose selected_ could hold the
    // state.
    QList<int> virtualSelection_;
    // This, top_ and anchor_ are row numbers and do not follow an item when rows shift. If row 2
    // goes while itemIndex_ is 5, the same item is found at 4 afterwards, so insertions and
    // deletions have to correct them. Here and in anchor_, -1 stands for no row.
    int itemIndex_ = -1;
    int top_ = 0;
    int anchor_ = -1;
    bool multiSelect_ = false;
};

// As with TTreeView, only the name is new and the constructor is inherited; behaviour is changed
// by overriding the protected members in a derived class.
class TListView : public TCustomListView {
public:
    using TCustomListView::TCustomListView;
};

} // namespace vcl
