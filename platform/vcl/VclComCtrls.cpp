/*
 * Implements a progress bar, a page control, a multi-line text editor, a tree view and a list view
 * on top of the window and canvas classes. The tree, the list and the page control paint
 * themselves and turn mouse, key and scroll messages into changes of their own state, whereas the
 * text editor hosts a QTextEdit and keeps it in step with its lines. Tree nodes and list items
 * hold the data and report changes to their view, which corrects its scroll position, updates the
 * scroll bar and repaints. User actions pass through handlers that may refuse them before the
 * state changes, and other handlers are told afterwards. Both collections have update brackets
 * that hold this work back until the last EndUpdate.
 */
#include "VclComCtrls.h"

#include "VclForms.h"
#include "VclGraphUtil.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

namespace vcl {

// ---------------------------------------------------------------------------------------
// Progress bar

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner)
{
    SetColor(clBtnFace);
    SetBounds(0, 0, 150, 16);
}

void TProgressBar::SetRange(int AMin, int AMax)
{
    // std::clamp needs a lower bound that is not above the upper one, so a reversed range shrinks
    // to the single value AMin: a range of 10 to 5 becomes 10 to 10.
    if (AMax < AMin)
        AMax = AMin;
    min_ = AMin;
    max_ = AMax;
    position_ = std::clamp(position_, min_, max_);
    Invalidate();
}

void TProgressBar::SetPosition(int Value)
{
    // A value outside the range is moved to its nearest end, and the repaint is left out when the
    // result equals the present position.
    Value = std::clamp(Value, min_, max_);
    if (Value == position_)
        return;
    position_ = Value;
    Invalidate();
}

void TProgressBar::PaintWindow(HDC DC)
{
    TCanvas c;
    c.SetHandle(DC);
    TRect r = GetClientRect();
    c.GetBrush()->SetColor(GetColor());
    c.FillRect(r);
    DrawEdge(&c, r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    InflateRect(r, -1, -1);
    const int range = max_ - min_;
    // An empty range would divide by zero below, so it shows no bar at all.
    if (range > 0 && position_ > min_) {
        TRect bar = r;
        if (Orientation == pbHorizontal)
            bar.Right = bar.Left + int(qint64(r.Width()) * (position_ - min_) / range);
        else
            bar.Top = bar.Bottom - int(qint64(r.Height()) * (position_ - min_) / range);
        c.GetBrush()->SetColor(BarColor);
        if (Smooth || Orientation == pbVertical) {
            c.FillRect(bar);
        } else {
            // Blocks as the classic bar draws them.
            const int block = std::max(2, r.Height() * 2 / 3);
            for (int x = bar.Left; x < bar.Right; x += block + 2)
                c.FillRect(Rect(x, bar.Top, std::min(x + block, bar.Right), bar.Bottom));
        }
    }
    // The canvas lets go of the DC, which belongs to the caller, before it is destroyed.
    c.SetHandle(nullptr);
}

// ---------------------------------------------------------------------------------------
// Page control

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner)
{
    ControlStyle |= csAcceptsControls;
    SetAlign(alClient);
    // A page starts hidden; SetActivePage shows it when its turn comes.
    SetVisible(false);
    SetColor(clBtnFace);
}

TTabSheet::~TTabSheet()
{
    // The page control must drop its pointers to this page while the page is still whole, because
    // RemovePage may first turn to another page and hide this one.
    BeginDestroy();
    if (pageControl_)
        pageControl_->RemovePage(this);
}

// The page leaves its old control before it gets the new parent, so it is never listed in two
// controls. InsertPage then sets pageControl_; null just takes the page out.
void TTabSheet::SetPageControl(TPageControl* Value)
{
    if (pageControl_ == Value)
        return;
    if (pageControl_)
        pageControl_->RemovePage(this);
    SetParent(Value);
    if (Value)
        Value->InsertPage(this);
}

// The position among all the pages, counting those with hidden tabs; GetTabIndex of the page
// control counts only the visible tabs.
int TTabSheet::PageIndex() const
{
    return pageControl_ ? int(pageControl_->pages_.indexOf(const_cast<TTabSheet*>(this))) : -1;
}

void TTabSheet::SetTabVisible(bool Value)
{
    if (tabVisible_ == Value)
        return;
    tabVisible_ = Value;
    if (pageControl_) {
        // Hiding the tab of the active page turns to the next page with a visible tab. If there is
        // none, or OnChanging refuses, the page stays active without a tab.
        if (!Value && pageControl_->active_ == this)
            pageControl_->SelectNextPage(true);
        pageControl_->Invalidate();
    }
}

void TTabSheet::CMTextChanged(TMessage& M)
{
    TWinControl::CMTextChanged(M);
    if (pageControl_)
        pageControl_->Invalidate();
}

TPageControl::TPageControl(TComponent* AOwner) : TCustomControl(AOwner)
{
    SetTabStop(true);
    SetColor(clBtnFace);
    SetBounds(0, 0, 289, 193);
}

TPageControl::~TPageControl()
{
    BeginDestroy();
    // Pages that outlive this destructor must not call back into the control from their own, so
    // their link is cut here.
    for (TTabSheet* p : pages_)
        p->pageControl_ = nullptr;
}

void TPageControl::InsertPage(TTabSheet* Page)
{
    if (pages_.contains(Page))
        return;
    pages_.append(Page);
    // The link is set before SetActivePage, which ignores pages that belong to another control.
    // The first page becomes active at once, without OnChanging or OnChange.
    Page->pageControl_ = this;
    if (!active_)
        SetActivePage(Page);
    else
        Page->SetVisible(false);
    Invalidate();
}

void TPageControl::RemovePage(TTabSheet* Page)
{
    if (!pages_.contains(Page))
        return;
    const bool wasActive = active_ == Page;
    // The page is still in the list here, as SelectNextPage counts on from its position. If no
    // other page can take over or OnChanging refuses, no page is active afterwards.
    if (wasActive)
        SelectNextPage(true);
    if (active_ == Page)
        active_ = nullptr;
    pages_.removeOne(Page);
    Page->pageControl_ = nullptr;
    Invalidate();
}

QList<TTabSheet*> TPageControl::VisibleTabs() const
{
    QList<TTabSheet*> tabs;
    for (TTabSheet* p : pages_)
        if (p->tabVisible_)
            tabs.append(p);
    return tabs;
}

int TPageControl::GetTabIndex() const
{
    return active_ ? int(VisibleTabs().indexOf(active_)) : -1;
}

int TPageControl::TabRowHeight() const
{
    // Unless TabHeight is set, the row follows the font: a font 13 pixels high gives 19.
    return TabHeight > 0 ? TabHeight : QFontMetrics(Font()->ToQFont()).height() + 6;
}

// Adds up the widths of the tabs before it, starting 2 pixels from the left. With captions 30 and
// 40 wide and no images the tabs span 2 to 44 and 44 to 96. TabIndex counts visible tabs only, and
// an index outside them gives an empty rectangle.
TRect TPageControl::TabRect(int TabIndex) const
{
    const QList<TTabSheet*> tabs = VisibleTabs();
    if (TabIndex < 0 || TabIndex >= tabs.size())
        return TRect{};
    QFontMetrics fm(Font()->ToQFont());
    int x = 2;
    for (int i = 0; i < tabs.size(); ++i) {
        int w = fm.horizontalAdvance(StripHotkey(tabs[i]->GetCaption())) + 12;
        if (Images && tabs[i]->ImageIndex >= 0)
            w += Images->GetWidth() + 3;
        if (i == TabIndex)
            return Rect(x, 2, x + w, TabRowHeight() + 2);
        x += w;
    }
    return TRect{};
}

// The result is an index into VisibleTabs, not into pages_; the two differ as soon as a tab is
// hidden.
int TPageControl::IndexOfTabAt(int X, int Y) const
{
    for (int i = 0; i < VisibleTabs().size(); ++i)
        if (TabRect(i).Contains(Point(X, Y)))
            return i;
    return -1;
}

// Leaves room for the tab row and a margin round the pages. With a row of 19 an area that starts
// at 0 begins at 19 + 2 + 4 - 2 = 23, and is 4 pixels narrower at each side and at the bottom.
void TPageControl::AdjustClientRect(TRect& Rect)
{
    TCustomControl::AdjustClientRect(Rect);
    Rect.Top += TabRowHeight() + 2;
    InflateRect(Rect, -4, -4);
    Rect.Top -= 2;
}

// Switches without asking and without OnChange; ChangeActivePage adds both. Null is allowed and
// leaves no page active, while a page of another control is ignored.
void TPageControl::SetActivePage(TTabSheet* Page)
{
    if (Page && Page->pageControl_ != this)
        return;
    if (active_ == Page)
        return;
    TTabSheet* old = active_;
    // Set before the handlers run, so that OnShow and OnHide already see the new page as the
    // active one. The new page is shown before the old one is hidden, so there is a visible page
    // throughout.
    active_ = Page;
    if (Page) {
        Page->SetVisible(true);
        Page->BringToFront();
        if (Page->OnShow)
            Page->OnShow(Page);
    }
    if (old) {
        old->SetVisible(false);
        if (old->OnHide)
            old->OnHide(old);
    }
    Invalidate();
}

// The way for changes that a handler may refuse. False means only that OnChanging refused; asking
// for the page that is already active succeeds without any event.
bool TPageControl::ChangeActivePage(TTabSheet* Page)
{
    if (Page == active_)
        return true;
    bool allow = true;
    if (OnChanging)
        OnChanging(this, allow);
    if (!allow)
        return false;
    SetActivePage(Page);
    if (OnChange)
        OnChange(this);
    return true;
}

// Looks round the ring of pages for the next one that is not active and, with CheckTabVisible, has
// a visible tab. Only the first match is tried: when OnChanging refuses it, no further page is
// offered.
void TPageControl::SelectNextPage(bool GoForward, bool CheckTabVisible)
{
    if (pages_.isEmpty())
        return;
    int i = active_ ? int(pages_.indexOf(active_)) : -1;
    for (int n = 0; n < pages_.size(); ++n) {
        // Wraps at both ends: with three pages, forward from 2 gives 0 and backward from 0 gives
        // 2. With no active page i starts at -1, so forward begins at the first page and backward
        // at the last.
        i = GoForward ? (i + 1) % int(pages_.size()) : (i <= 0 ? int(pages_.size()) - 1 : i - 1);
        if (pages_[i] != active_ && (!CheckTabVisible || pages_[i]->tabVisible_)) {
            ChangeActivePage(pages_[i]);
            return;
        }
    }
}

void TPageControl::Paint()
{
    TCanvas* c = Canvas();
    const TRect r = GetClientRect();
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(r);
    const int row = TabRowHeight() + 2;
    TRect body = Rect(0, row, r.Right, r.Bottom);
    DrawEdge(c, body, EDGE_RAISED, BF_RECT);
    const QList<TTabSheet*> tabs = VisibleTabs();
    c->SetFont(Font());
    // The active tab last, over its neighbours.
    QList<int> order;
    for (int i = 0; i < tabs.size(); ++i)
        if (tabs[i] != active_)
            order.append(i);
    if (active_ && tabs.contains(active_))
        order.append(int(tabs.indexOf(active_)));
    for (int i : order) {
        TRect tab = TabRect(i);
        const bool active = tabs[i] == active_;
        if (active)
            InflateRect(tab, 2, 2);
        // The active tab reaches one pixel into the body and covers its top edge there, so that
        // tab and page look joined. The others stop at the edge.
        tab.Bottom = row + (active ? 1 : 0);
        c->GetBrush()->SetColor(GetColor());
        c->FillRect(tab);
        TRect edge = tab;
        DrawEdge(c, edge, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
        TRect text = tab;
        // Half of the 12 pixels that TabRect adds to the caption's width, which leaves the same
        // margin on the right.
        text.Left += 6;
        if (Images && tabs[i]->ImageIndex >= 0) {
            Images->Draw(c, text.Left, text.Top + (text.Height() - Images->GetHeight()) / 2, tabs[i]->ImageIndex);
            text.Left += Images->GetWidth() + 3;
        }
        c->GetBrush()->SetStyle(bsClear);
        DrawText(c, tabs[i]->GetCaption(), text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        if (active && Focused()) {
            TRect focus = tab;
            InflateRect(focus, -3, -3);
            DrawFocusRect(c, focus);
        }
    }
}

void TPageControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (Button == mbLeft) {
        const int index = IndexOfTabAt(X, Y);
        if (index >= 0) {
            ChangeActivePage(VisibleTabs()[index]);
            if (CanFocus())
                SetFocus();
        }
    }
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TPageControl::KeyDown(WORD& Key, TShiftState Shift)
{
    // The inherited handling comes first, so a key that a handler has set to 0 no longer turns the
    // page.
    TCustomControl::KeyDown(Key, Shift);
    if (Key == VK_RIGHT || Key == VK_LEFT)
        SelectNextPage(Key == VK_RIGHT);
}

void TPageControl::Dispatch(TMessage& M)
{
    if (M.Msg == WM_GETDLGCODE) {
        // Without this answer a dialog would use the arrow keys to move the focus, and KeyDown
        // would not see them.
        M.Result = DLGC_WANTARROWS;
        return;
    }
    // Ctrl+Tab and Ctrl+Shift+Tab turn the pages from anywhere inside.
    if (M.Msg == CM_DIALOGKEY && M.WParam == VK_TAB && GetKeyState(VK_CONTROL) < 0 && Showing()) {
        // GetKeyState is negative while a key is down, so the pages turn forward unless Shift is
        // held.
        SelectNextPage(GetKeyState(VK_SHIFT) >= 0);
        M.Result = 1;
        return;
    }
    TCustomControl::Dispatch(M);
}

// ---------------------------------------------------------------------------------------
// Rich edit

TRichEdit::TRichEdit(TComponent* AOwner) : TWinControl(AOwner), lines_(std::make_unique<TStrings>())
{
    // Changes made through the lines reach the widget by Apply; changes typed into the widget come
    // back through textChanged. The updating_ flag keeps one direction from starting the other.
    lines_->OnChange = [this](TObject*) { Apply(); };
    SetTabStop(true);
    SetBorderStyle(bsSingle);
    SetColor(clWindow);
    SetBounds(0, 0, 185, 89);
}

TRichEdit::~TRichEdit()
{
    BeginDestroy();
    // The widget's signals use lines_ and the handlers of this object, so the widget goes while
    // these still exist.
    DestroyHandle();
}

// Null as long as no widget is hosted; until then lines_ and the other fields alone hold the
// state, and Apply hands it over later.
QTextEdit* TRichEdit::TextEdit() const
{
    return qobject_cast<QTextEdit*>(HostedWidget());
}

void TRichEdit::CreateHostedWidget()
{
    auto* edit = new QTextEdit();
    edit->setFrameStyle(0);
    edit->setAcceptRichText(false);
    HostWidget(edit);
    // Fills the new widget before the signals are connected, so that the first text does not count
    // as a change by the user.
    Apply();
    QObject::connect(edit, &QTextEdit::textChanged, edit, [this, edit] {
        if (updating_)
            return;
        // SetText makes lines_ call Apply, which returns at once while the flag is set. Otherwise
        // the text would be compared and perhaps set again in the middle of typing, which would
        // lose the cursor.
        updating_ = true;
        lines_->SetText(edit->toPlainText());
        updating_ = false;
        if (OnChange)
            RunGuarded(this, [this] { OnChange(this); });
    });
    QObject::connect(edit, &QTextEdit::selectionChanged, edit, [this, edit] {
        const QTextCursor cur = edit->textCursor();
        selStart_ = int(cur.selectionStart());
        selLength_ = int(cur.selectionEnd() - cur.selectionStart());
        if (OnSelectionChange)
            RunGuarded(this, [this] { OnSelectionChange(this); });
    });
}

// Brings the widget into line with the fields and lines_. It does nothing without a widget or
// while an update is already running.
void TRichEdit::Apply()
{
    QTextEdit* edit = TextEdit();
    if (!edit || updating_)
        return;
    updating_ = true;
    edit->setReadOnly(readOnly_);
    edit->setLineWrapMode(wordWrap_ ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    edit->setFont(Font()->ToQFont());
    QString text = lines_->ToStringList().join(u'\n');
    // setPlainText resets the cursor and the undo history, so it runs only when the text really
    // differs.
    if (edit->toPlainText() != text)
        edit->setPlainText(text);
    updating_ = false;
}

QString TRichEdit::GetText() const
{
    // CR LF stands only between the lines, whereas the text of TStrings has one after the last
    // line too.
    return lines_->ToStringList().join(QLatin1String("\r\n"));
}

void TRichEdit::SetText(const QString& Value)
{
    lines_->SetText(Value);
    if (OnChange && !TextEdit())
        OnChange(this);
}

void TRichEdit::SetReadOnly(bool Value)
{
    readOnly_ = Value;
    Apply();
}

void TRichEdit::SetWordWrap(bool Value)
{
    wordWrap_ = Value;
    Apply();
}

int TRichEdit::GetSelStart() const
{
    return selStart_;
}

// Puts the cursor at Value and drops the selection, so the start has to be set before the length.
void TRichEdit::SetSelStart(int Value)
{
    selStart_ = std::max(Value, 0);
    selLength_ = 0;
    if (QTextEdit* edit = TextEdit()) {
        QTextCursor cur = edit->textCursor();
        // characterCount includes the closing paragraph mark: "abc" counts 4, so 3 is the last
        // valid position, and an empty document allows only 0.
        cur.setPosition(std::min(selStart_, int(edit->document()->characterCount()) - 1));
        edit->setTextCursor(cur);
    }
}

int TRichEdit::GetSelLength() const
{
    return selLength_;
}

void TRichEdit::SetSelLength(int Value)
{
    selLength_ = std::max(Value, 0);
    if (QTextEdit* edit = TextEdit()) {
        QTextCursor cur = edit->textCursor();
        const int last = int(edit->document()->characterCount()) - 1;
        // The first call moves cursor and anchor to the start; the second moves the cursor alone
        // and so spans the selection. Both are held within the text: start 2 and length 10 in
        // "abc" select just the "c".
        cur.setPosition(std::min(selStart_, last));
        cur.setPosition(std::min(selStart_ + selLength_, last), QTextCursor::KeepAnchor);
        edit->setTextCursor(cur);
    }
}

QString TRichEdit::GetSelText() const
{
    QTextEdit* edit = TextEdit();
    // Qt separates the paragraphs of a selection with U+2029 instead of a line feed, so that
    // character becomes CR LF here.
    return edit ? edit->textCursor().selectedText().replace(QChar(0x2029), QLatin1String("\r\n")) : QString();
}

void TRichEdit::SelectAll()
{
    if (QTextEdit* edit = TextEdit())
        edit->selectAll();
}

void TRichEdit::Dispatch(TMessage& M)
{
    if (M.Msg == WM_GETDLGCODE) {
        // A read-only editor does not ask for all keys, which leaves Enter, Tab and Escape to the
        // dialog.
        M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | (readOnly_ ? 0 : DLGC_WANTALLKEYS);
        return;
    }
    if (M.Msg == CM_FONTCHANGED) {
        // The inherited handling comes first; Apply then gives the font to the widget.
        TWinControl::Dispatch(M);
        Apply();
        return;
    }
    TWinControl::Dispatch(M);
}

// ---------------------------------------------------------------------------------------
// Tree nodes

TTreeNode::TTreeNode(TTreeNodes* AOwner) : owner_(AOwner) {}

// Each child takes itself out of children_ through Detach, which is what ends the loop. The view
// is told before this node is detached, because NodeDeleting still needs the siblings and the
// parent to find a new selection.
TTreeNode::~TTreeNode()
{
    // Children first, from the last.
    while (!children_.isEmpty())
        delete children_.last();
    if (owner_) {
        if (TCustomTreeView* view = owner_->owner_)
            view->NodeDeleting(this);
        owner_->Detach(this);
    }
}

// Null when the nodes collection has no view; the callers then change the data only.
TCustomTreeView* TTreeNode::TreeView() const
{
    return owner_ ? owner_->owner_ : nullptr;
}

void TTreeNode::SetText(const QString& Value)
{
    if (text_ == Value)
        return;
    text_ = Value;
    if (TCustomTreeView* v = TreeView())
        v->Invalidate();
}

// Searches the list of siblings, so the cost grows with their number. A node without a parent is
// looked up among the roots.
int TTreeNode::Index() const
{
    const QList<TTreeNode*>& siblings = parent_ ? parent_->children_ : owner_->roots_;
    return int(siblings.indexOf(const_cast<TTreeNode*>(this)));
}

int TTreeNode::Level() const
{
    int level = 0;
    for (TTreeNode* p = parent_; p; p = p->parent_)
        ++level;
    return level;
}

// The position in the order of GetNext, closed branches included. It walks from the first node, so
// calling it for each node of a big tree is slow.
int TTreeNode::AbsoluteIndex() const
{
    int index = 0;
    for (TTreeNode* n = owner_->GetFirstNode(); n; n = n->GetNext(), ++index)
        if (n == this)
            return index;
    return -1;
}

void TTreeNode::SetHasChildren(bool Value)
{
    hasChildren_ = Value;
    if (TCustomTreeView* v = TreeView())
        v->Invalidate();
}

TTreeNode* TTreeNode::getNextSibling() const
{
    const QList<TTreeNode*>& siblings = parent_ ? parent_->children_ : owner_->roots_;
    const int i = Index();
    return i >= 0 && i + 1 < siblings.size() ? siblings[i + 1] : nullptr;
}

TTreeNode* TTreeNode::getPrevSibling() const
{
    const QList<TTreeNode*>& siblings = parent_ ? parent_->children_ : owner_->roots_;
    const int i = Index();
    return i > 0 ? siblings[i - 1] : nullptr;
}

// Walks the whole tree, open or not: first child, else next sibling, else the next sibling of the
// nearest ancestor that has one. Null after the last node.
TTreeNode* TTreeNode::GetNext() const
{
    if (!children_.isEmpty())
        return children_.first();
    for (const TTreeNode* n = this; n; n = n->parent_)
        if (TTreeNode* s = n->getNextSibling())
            return s;
    return nullptr;
}

// The reverse of GetNext: the deepest last descendant of the previous sibling, or the parent when
// there is no such sibling.
TTreeNode* TTreeNode::GetPrev() const
{
    TTreeNode* prev = getPrevSibling();
    if (!prev)
        return parent_;
    while (!prev->children_.isEmpty())
        prev = prev->children_.last();
    return prev;
}

// As GetNext, but it passes over the children of closed nodes. It expects to start from a node
// that is itself visible, because it does not check the ancestors.
TTreeNode* TTreeNode::GetNextVisible() const
{
    if (expanded_ && !children_.isEmpty())
        return children_.first();
    for (const TTreeNode* n = this; n; n = n->parent_)
        if (TTreeNode* s = n->getNextSibling())
            return s;
    return nullptr;
}

TTreeNode* TTreeNode::GetPrevVisible() const
{
    TTreeNode* prev = getPrevSibling();
    if (!prev)
        return parent_;
    while (prev->expanded_ && !prev->children_.isEmpty())
        prev = prev->children_.last();
    return prev;
}

bool TTreeNode::HasAsParent(const TTreeNode* Value) const
{
    for (TTreeNode* p = parent_; p; p = p->parent_)
        if (p == Value)
            return true;
    return false;
}

// True when all ancestors are open. This says nothing about scrolling: a node below the window's
// edge is visible in this sense.
bool TTreeNode::IsVisible() const
{
    for (TTreeNode* p = parent_; p; p = p->parent_)
        if (!p->expanded_)
            return false;
    return true;
}

void TTreeNode::SetExpanded(bool Value)
{
    if (Value)
        Expand(false);
    else
        Collapse(false);
}

void TTreeNode::Expand(bool Recurse)
{
    TCustomTreeView* v = TreeView();
    if (!expanded_ && GetHasChildren() && (!v || v->CanExpand(this))) {
        // Set before the view is told, so that the rows it counts include the children just
        // opened.
        expanded_ = true;
        if (v)
            v->Expand(this);
    }
    if (Recurse)
        for (TTreeNode* c : QList<TTreeNode*>(children_))
            c->Expand(true);
}

// With Recurse the children close first, then the node itself. A refusal by OnCollapsing keeps
// just that one node open.
void TTreeNode::Collapse(bool Recurse)
{
    TCustomTreeView* v = TreeView();
    if (Recurse)
        for (TTreeNode* c : QList<TTreeNode*>(children_))
            c->Collapse(true);
    if (expanded_ && (!v || v->CanCollapse(this))) {
        expanded_ = false;
        if (v)
            v->Collapse(this);
    }
}

void TTreeNode::MakeVisible()
{
    // A closed ancestor gives the node no row. If a handler refuses to open one, RowOf gives -1
    // and SetTopItem ignores the hidden node.
    for (TTreeNode* p = parent_; p; p = p->parent_)
        p->Expand(false);
    TCustomTreeView* v = TreeView();
    if (!v)
        return;
    const int row = v->RowOf(this);
    if (row < 0)
        v->SetTopItem(this);
    else if (row >= v->VisibleRowCount()) {
        TTreeNode* top = this;
        for (int i = 1; i < v->VisibleRowCount() && top->GetPrevVisible(); ++i)
            top = top->GetPrevVisible();
        v->SetTopItem(top);
    }
}

bool TTreeNode::GetSelected() const
{
    TCustomTreeView* v = TreeView();
    return v && (v->selected_ == this || multiSelected_);
}

void TTreeNode::SetSelected(bool Value)
{
    TCustomTreeView* v = TreeView();
    if (!v)
        return;
    if (Value)
        v->SetSelected(this);
    else if (v->selected_ == this)
        v->SetSelected(nullptr);
}

bool TTreeNode::GetFocused() const
{
    TCustomTreeView* v = TreeView();
    return v && v->selected_ == this && v->Focused();
}

// The focus goes with the selection, so setting it selects the node; false changes nothing.
void TTreeNode::SetFocused(bool Value)
{
    if (Value)
        SetSelected(true);
}

TRect TTreeNode::DisplayRect(bool TextOnly) const
{
    TCustomTreeView* v = TreeView();
    if (!v || !IsVisible())
        return TRect{};
    const int row = v->RowOf(this);
    // RowOf gives -1 for nodes above the top, so their offset is worked out from the visible
    // indices. With top at index 5, this node at 3 and rows of 16, the result is -32.
    const int top = row >= 0 ? row * v->itemHeight_ : -(v->VisibleIndex(v->top_) - v->VisibleIndex(this)) * v->itemHeight_;
    if (!TextOnly)
        return Rect(0, top, v->ClientWidth(), top + v->itemHeight_);
    const int left = v->TextLeft(this);
    return Rect(left, top, left + v->TextWidth(this), top + v->itemHeight_);
}

bool TTreeNode::EditText()
{
    TCustomTreeView* v = TreeView();
    return v && v->StartEdit(this);
}

// Ends the editing only if it is this node that is being edited.
void TTreeNode::EndEdit(bool Cancel)
{
    TCustomTreeView* v = TreeView();
    if (v && v->editing_ == this)
        v->EndEditing(Cancel);
}

// Frees the node with all its children; no pointer to them may be used afterwards.
void TTreeNode::Delete()
{
    delete this;
}

void TTreeNode::DeleteChildren()
{
    while (!children_.isEmpty())
        delete children_.last();
    // The mark may have been set without children, so it is cleared as well and the node loses its
    // button.
    hasChildren_ = false;
    expanded_ = false;
}

void TTreeNode::MoveTo(TTreeNode* Destination, TNodeAttachMode Mode)
{
    // A node moved below itself would cut its branch off from the roots, so such a move is
    // ignored.
    if (Destination == this || (Destination && Destination->HasAsParent(this)))
        return;
    // Detached first, so that the target index is counted without this node. With roots A, B, C,
    // inserting A at C finds C at 1 and gives B, A, C.
    owner_->Detach(this);
    owner_->Attach(this, Destination, Mode);
    if (TCustomTreeView* v = TreeView())
        v->NodesChanged();
}

// ---------------------------------------------------------------------------------------
// Tree nodes collection

TTreeNodes::TTreeNodes(TCustomTreeView* AOwner) : owner_(AOwner) {}

TTreeNodes::~TTreeNodes()
{
    Clear();
}

// Counts the nodes of all levels by walking the tree; nothing is cached.
int TTreeNodes::Count() const
{
    int n = 0;
    for (TTreeNode* node = GetFirstNode(); node; node = node->GetNext())
        ++n;
    return n;
}

// Steps through the tree from the start, so a loop over Item(i) takes quadratic time; GetFirstNode
// with GetNext is the quick way. An index below 0 or past the end gives null.
TTreeNode* TTreeNodes::Item(int Index) const
{
    TTreeNode* node = GetFirstNode();
    for (int i = 0; node && i < Index; ++i)
        node = node->GetNext();
    return Index >= 0 ? node : nullptr;
}

// The mode decides the parent and the place. The sibling modes take Relative's parent, the child
// modes take Relative itself, and without Relative the node joins the roots. naInsert puts it just
// before Relative, or at the end of the roots if that is null.
TTreeNode* TTreeNodes::Attach(TTreeNode* Node, TTreeNode* Relative, TNodeAttachMode Mode)
{
    TTreeNode* parent = nullptr;
    int at = 0;
    switch (Mode) {
    case naAdd:
        parent = Relative ? Relative->parent_ : nullptr;
        at = int(SiblingsOf(parent).size());
        break;
    case naAddFirst:
        parent = Relative ? Relative->parent_ : nullptr;
        at = 0;
        break;
    case naAddChild:
        parent = Relative;
        at = int(SiblingsOf(parent).size());
        break;
    case naAddChildFirst:
        parent = Relative;
        at = 0;
        break;
    case naInsert:
        parent = Relative ? Relative->parent_ : nullptr;
        at = Relative ? Relative->Index() : int(SiblingsOf(nullptr).size());
        break;
    }
    Node->parent_ = parent;
    SiblingsOf(parent).insert(at, Node);
    return Node;
}

void TTreeNodes::Detach(TTreeNode* Node)
{
    SiblingsOf(Node->parent_).removeOne(Node);
    Node->parent_ = nullptr;
}

TTreeNode* TTreeNodes::AddNode(TTreeNode* Relative, const QString& S, void* Ptr, TNodeAttachMode Mode)
{
    TTreeNode* node = owner_ ? owner_->CreateNode() : new TTreeNode(this);
    // Text and data are filled in before the view is told, so that OnAddition gets a complete
    // node.
    node->text_ = S;
    node->Data = Ptr;
    Attach(node, Relative, Mode);
    if (owner_)
        owner_->Added(node);
    return node;
}

void TTreeNodes::Delete(TTreeNode* Node)
{
    delete Node;
}

void TTreeNodes::Clear()
{
    // The bracket holds NodesChanged back for each freed node and runs it once at the end. The
    // loop ends because every node leaves roots_ in its destructor.
    BeginUpdate();
    while (!roots_.isEmpty())
        delete roots_.last();
    EndUpdate();
}

void TTreeNodes::BeginUpdate()
{
    ++updating_;
}

void TTreeNodes::EndUpdate()
{
    // An EndUpdate without its BeginUpdate is ignored, so the count cannot go below zero.
    if (updating_ > 0 && --updating_ == 0 && owner_)
        owner_->NodesChanged();
}

// ---------------------------------------------------------------------------------------
// Tree view

TCustomTreeView::TCustomTreeView(TComponent* AOwner)
    : TCustomControl(AOwner), items_(std::make_unique<TTreeNodes>(this))
{
    SetTabStop(true);
    SetBorderStyle(bsSingle);
    SetColor(clWindow);
    SetBounds(0, 0, 121, 97);
    itemHeight_ = QFontMetrics(Font()->ToQFont()).height() + 3;
}

TCustomTreeView::~TCustomTreeView()
{
    // Marked first, so that freeing the nodes raises no OnDeletion and no new selection. The nodes
    // go while the fields of the view that NodeDeleting touches still exist.
    BeginDestroy();
    editing_ = nullptr;
    items_->Clear();
}

TTreeNode* TCustomTreeView::CreateNode()
{
    return new TTreeNode(items_.get());
}

// Runs once the node is attached, so the handler can already ask for its parent and siblings.
void TCustomTreeView::Added(TTreeNode* Node)
{
    if (OnAddition)
        OnAddition(this, Node);
    if (!top_)
        top_ = items_->GetFirstNode();
    NodesChanged();
}

// Only tells OnDeletion; the node is freed by its own destructor, from which this is reached.
void TCustomTreeView::Delete(TTreeNode* Node)
{
    if (OnDeletion && !Destroying())
        OnDeletion(this, Node);
}

// Removes the view's references to a node that is about to go. Its children have already been
// through here, because the node's destructor frees them first.
void TCustomTreeView::NodeDeleting(TTreeNode* Node)
{
    Delete(Node);
    selections_.removeAll(Node);
    if (editing_ == Node) {
        editing_ = nullptr;
        if (editor_)
            editor_->hide();
    }
    if (anchor_ == Node)
        anchor_ = nullptr;
    if (selected_ == Node) {
        // The selection moves on, as the control does when its selected item goes.
        TTreeNode* next = Node->getNextSibling() ? Node->getNextSibling()
                          : Node->getPrevSibling() ? Node->getPrevSibling()
                                                   : Node->parent_;
        // Emptied before SetSelected, so that neither the early return there nor the handlers meet
        // the node that is going. The next sibling is preferred, then the previous one, then the
        // parent.
        selected_ = nullptr;
        if (!Destroying() && next && next != Node)
            SetSelected(next);
    }
    if (top_ == Node || (top_ && top_->HasAsParent(Node)))
        top_ = Node->GetPrevVisible() ? Node->GetPrevVisible() : nullptr;
    if (!Destroying())
        NodesChanged();
}

// The common answer to a changed tree: it finds a valid top row, limits the scrolling and
// repaints. It does nothing inside an update bracket, whose end calls it again.
void TCustomTreeView::NodesChanged()
{
    if (items_->Updating() || Destroying())
        return;
    if (!top_ || !top_->IsVisible())
        top_ = items_->GetFirstNode();
    ScrollTo(VisibleIndex(top_));
    // Measuring the texts of all rows is slow, so the width is only marked as stale.
    // UpdateHorizontalScroll measures it at the next paint or horizontal scroll.
    contentChanged_ = true;
    UpdateScrollBar();
    Invalidate();
}

void TCustomTreeView::CreateWnd()
{
    TCustomControl::CreateWnd();
    contentChanged_ = true;
    UpdateScrollBar();
}

int TCustomTreeView::ContentWidth() const
{
    int widest = 0;
    for (TTreeNode* n = items_->GetFirstNode(); n; n = n->GetNextVisible())
        widest = std::max(widest, TextLeft(n) + left_ + TextWidth(n));
    return widest;
}

void TCustomTreeView::UpdateHorizontalScroll()
{
    if (!contentChanged_)
        return;
    contentChanged_ = false;
    contentWidth_ = ContentWidth();
    // Setting the same offset again brings it back within the limits when the content has become
    // narrower.
    SetScrollLeft(left_);
}

void TCustomTreeView::SetScrollLeft(int Value)
{
    const int page = std::max(ClientWidth(), 1);
    // With content 300 wide and a page of 120 the offset ends at 180. The scroll bar gets nMax 299
    // and nPage 120, whose last position is also 299 - 120 + 1 = 180.
    const int left = std::clamp(Value, 0, std::max(0, contentWidth_ - page));
    const bool moved = left != left_;
    left_ = left;
    if (HandleAllocated() && !Destroying()) {
        SCROLLINFO si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMin = 0;
        // A maximum of 0 makes the bar disappear when everything fits.
        si.nMax = contentWidth_ > page ? contentWidth_ - 1 : 0;
        si.nPage = UINT(page);
        si.nPos = left_;
        SetScrollInfo(WindowHandle(), SB_HORZ, &si, true);
    }
    if (moved) {
        // The edit box was placed for the old offset and does not move along, so the editing ends
        // and keeps its text.
        if (editing_)
            EndEditing(false);
        Invalidate();
    }
}

void TCustomTreeView::CMFontChanged(TMessage& M)
{
    TCustomControl::CMFontChanged(M);
    // A height given through SetItemHeight stays; otherwise the rows follow the new font.
    if (!itemHeightSet_)
        itemHeight_ = QFontMetrics(Font()->ToQFont()).height() + 3;
    NodesChanged();
}

void TCustomTreeView::SetItemHeight(int Value)
{
    if (Value <= 0)
        return;
    itemHeightSet_ = true;
    itemHeight_ = Value;
    NodesChanged();
}

// The row number of a node, counting only rows under open ancestors, from 0 at the first root.
// Null and hidden nodes give -1. VisibleAt is the reverse.
int TCustomTreeView::VisibleIndex(const TTreeNode* Node) const
{
    if (!Node)
        return -1;
    int i = 0;
    for (TTreeNode* n = items_->GetFirstNode(); n; n = n->GetNextVisible(), ++i)
        if (n == Node)
            return i;
    return -1;
}

TTreeNode* TCustomTreeView::VisibleAt(int Index) const
{
    TTreeNode* n = items_->GetFirstNode();
    for (int i = 0; n && i < Index; ++i)
        n = n->GetNextVisible();
    return Index >= 0 ? n : nullptr;
}

int TCustomTreeView::VisibleTotal() const
{
    int i = 0;
    for (TTreeNode* n = items_->GetFirstNode(); n; n = n->GetNextVisible())
        ++i;
    return i;
}

// Counts full rows only: a height of 100 with rows of 16 gives 6, although Paint also draws the
// cut seventh.
int TCustomTreeView::VisibleRowCount() const
{
    return itemHeight_ > 0 ? ClientHeight() / itemHeight_ : 0;
}

// Moves the top within the range that keeps the window full. With 20 rows of which 6 fit, the last
// top is 14, so a request for 18 gives 14 and one for -1 gives 0. An empty tree gets a null top.
// The caller updates the scroll bar and repaints.
void TCustomTreeView::ScrollTo(int FirstVisibleIndex)
{
    const int last = std::max(0, VisibleTotal() - std::max(VisibleRowCount(), 1));
    top_ = VisibleAt(std::clamp(FirstVisibleIndex, 0, last));
}

// Counted from the top row, or -1 for a node that is hidden or above it. The row may lie below the
// window's edge, so callers compare it with VisibleRowCount.
int TCustomTreeView::RowOf(const TTreeNode* Node) const
{
    const int top = VisibleIndex(top_);
    const int index = VisibleIndex(Node);
    if (top < 0 || index < top)
        return -1;
    return index - top;
}

void TCustomTreeView::SetTopItem(TTreeNode* Node)
{
    if (Node && !Node->IsVisible())
        return;
    ScrollTo(VisibleIndex(Node));
    UpdateScrollBar();
    Invalidate();
}

void TCustomTreeView::UpdateScrollBar()
{
    if (HandleAllocated() && !Destroying())
        SetVerticalScroll(WindowHandle(), VisibleTotal(), VisibleRowCount(), std::max(0, VisibleIndex(top_)));
}

void TCustomTreeView::Resize()
{
    TCustomControl::Resize();
    NodesChanged();
}

// Where the node's images or text begin, after its indent. Roots are moved in by one step only if
// ShowRoot leaves them a button or a line. At level 1 with Indent 19 and that extra step it is 38,
// and the button lies in the 19 pixels to its left.
int TCustomTreeView::NodeIndentX(const TTreeNode* Node) const
{
    return (Node->Level() + ((ShowRoot && (ShowButtons || ShowLines)) ? 1 : 0)) * Indent - left_;
}

// A state image takes up room only on nodes that have one, while Images takes up its width on
// every node, so texts of one level stay aligned. Drawing, hit tests and editing all rely on the
// same steps.
int TCustomTreeView::TextLeft(const TTreeNode* Node) const
{
    int x = NodeIndentX(Node);
    if (StateImages && Node->StateIndex >= 0)
        x += StateImages->GetWidth();
    if (Images)
        x += Images->GetWidth() + 1;
    return x + 2;
}

int TCustomTreeView::TextWidth(const TTreeNode* Node) const
{
    return QFontMetrics(Font()->ToQFont()).horizontalAdvance(Node->text_) + 4;
}

// Any place in the row counts, also left or right of the text; GetHitTestInfoAt tells the parts
// apart.
TTreeNode* TCustomTreeView::GetNodeAt(int X, int Y) const
{
    if (Y < 0 || itemHeight_ <= 0)
        return nullptr;
    TTreeNode* n = VisibleAt(VisibleIndex(top_) + Y / itemHeight_);
    if (!n || X < 0 || X >= ClientWidth())
        return nullptr;
    return n;
}

// Goes through the row from left to right in the order DrawNode uses: indent and button, state
// image, image, label. A change to one of the two needs the same change in the other.
THitTests TCustomTreeView::GetHitTestInfoAt(int X, int Y) const
{
    if (Y < 0)
        return htAbove;
    if (Y >= ClientHeight())
        return htBelow;
    if (X < 0)
        return htToLeft;
    if (X >= ClientWidth())
        return htToRight;
    TTreeNode* n = GetNodeAt(X, Y);
    if (!n)
        return htNowhere;
    const int indent = NodeIndentX(n);
    const int buttonLeft = indent - Indent;
    if (X < indent) {
        if (ShowButtons && n->GetHasChildren() && X >= buttonLeft && (n->parent_ || ShowRoot))
            return htOnItem | htOnButton;
        return htOnIndent;
    }
    int x = indent;
    if (StateImages && n->StateIndex >= 0) {
        if (X < x + StateImages->GetWidth())
            return htOnItem | htOnStateIcon;
        x += StateImages->GetWidth();
    }
    if (Images) {
        if (X < x + Images->GetWidth() + 1)
            return htOnItem | htOnIcon;
        x += Images->GetWidth() + 1;
    }
    if (X < x + 2 + TextWidth(n))
        return htOnItem | htOnLabel;
    return htOnRight;
}

void TCustomTreeView::SetSelected(TTreeNode* Node)
{
    if (Node == selected_) {
        if (Node && multiSelect_ && !selections_.contains(Node))
            selections_ = {Node};
        return;
    }
    // OnChanging is asked before anything is touched, so a refusal leaves selection and editing as
    // they were.
    if (!CanChange(Node))
        return;
    if (editing_)
        EndEditing(false);
    selected_ = Node;
    if (multiSelect_) {
        for (TTreeNode* s : selections_)
            s->multiSelected_ = false;
        selections_.clear();
        if (Node) {
            selections_.append(Node);
            Node->multiSelected_ = true;
        }
    }
    // Opens the ancestors and scrolls before OnChange runs, so the handler finds the node in view.
    if (Node)
        Node->MakeVisible();
    Invalidate();
    Change(Node);
}

void TCustomTreeView::SetMultiSelect(bool Value)
{
    multiSelect_ = Value;
    ClearSelection();
}

// Reduces a multiple selection to the selected node alone; selected_ itself stays, and no event is
// raised.
void TCustomTreeView::ClearSelection()
{
    for (TTreeNode* s : selections_)
        s->multiSelected_ = false;
    selections_.clear();
    if (multiSelect_ && selected_) {
        selections_.append(selected_);
        selected_->multiSelected_ = true;
    }
    Invalidate();
}

// Selects as a click or key does. Plain replaces the selection, Ctrl adds or removes one node,
// Shift takes the range from the anchor, and both together add the range to what is selected.
void TCustomTreeView::Select(TTreeNode* Node, TShiftState ShiftState)
{
    if (!Node)
        return;
    if (!multiSelect_ || !(ShiftState & (ssCtrl | ssShift))) {
        SetSelected(Node);
        anchor_ = Node;
        // SetSelected returns early if the node is already the selected one, and the others would
        // stay marked; this unmarks them.
        if (multiSelect_)
            ClearSelection();
        return;
    }
    if (ShiftState & ssShift) {
        // The anchor stays where it is during Shift, so a second Shift click spans a new range
        // from the same start. With the anchor at row 2, a click on row 5 selects rows 2 to 5, and
        // one on row 1 then selects 1 and 2.
        TTreeNode* from = anchor_ ? anchor_ : selected_ ? selected_ : Node;
        const int a = VisibleIndex(from), b = VisibleIndex(Node);
        if (!(ShiftState & ssCtrl)) {
            for (TTreeNode* s : selections_)
                s->multiSelected_ = false;
            selections_.clear();
        }
        for (int i = std::min(a, b); i <= std::max(a, b); ++i)
            if (TTreeNode* n = VisibleAt(i); n && !selections_.contains(n)) {
                selections_.append(n);
                n->multiSelected_ = true;
            }
    } else if (selections_.contains(Node)) {
        selections_.removeOne(Node);
        Node->multiSelected_ = false;
        if (selected_ == Node) {
            // When the selected node itself is taken out, the one picked last takes its place, or
            // none if the selection is empty.
            selected_ = selections_.isEmpty() ? nullptr : selections_.last();
            Change(selected_);
        }
        Invalidate();
        return;
    } else {
        selections_.append(Node);
        Node->multiSelected_ = true;
        anchor_ = Node;
    }
    if (CanChange(Node)) {
        selected_ = Node;
        Change(Node);
    }
    Invalidate();
}

// Allowed unless a handler says otherwise; the questions about expanding, collapsing and editing
// work the same way.
bool TCustomTreeView::CanChange(TTreeNode* Node)
{
    bool allow = true;
    if (OnChanging)
        OnChanging(this, Node, allow);
    return allow;
}

void TCustomTreeView::Change(TTreeNode* Node)
{
    if (OnChange)
        OnChange(this, Node);
}

bool TCustomTreeView::CanExpand(TTreeNode* Node)
{
    bool allow = true;
    if (OnExpanding)
        OnExpanding(this, Node, allow);
    return allow;
}

// Called by TTreeNode::Expand when the node is already open. It corrects the scrolling before
// OnExpanded runs and does not open anything itself.
void TCustomTreeView::Expand(TTreeNode* Node)
{
    NodesChanged();
    if (OnExpanded)
        OnExpanded(this, Node);
}

bool TCustomTreeView::CanCollapse(TTreeNode* Node)
{
    bool allow = true;
    if (OnCollapsing)
        OnCollapsing(this, Node, allow);
    return allow;
}

void TCustomTreeView::Collapse(TTreeNode* Node)
{
    // A selected node inside the collapsed one gives the selection to it.
    if (selected_ && selected_->HasAsParent(Node))
        SetSelected(Node);
    NodesChanged();
    if (OnCollapsed)
        OnCollapsed(this, Node);
}

void TCustomTreeView::ToggleNode(TTreeNode* Node)
{
    if (!Node)
        return;
    if (Node->expanded_)
        Node->Collapse(false);
    else
        Node->Expand(false);
}

void TCustomTreeView::FullExpand()
{
    // A copy of the roots, because the handlers that run while nodes open may add to the list.
    for (TTreeNode* n : QList<TTreeNode*>(items_->roots_))
        n->Expand(true);
}

void TCustomTreeView::FullCollapse()
{
    for (TTreeNode* n : QList<TTreeNode*>(items_->roots_))
        n->Collapse(true);
}

// Lets a handler choose the node's image just before it is drawn.
void TCustomTreeView::GetImageIndex(TTreeNode* Node)
{
    if (OnGetImageIndex)
        OnGetImageIndex(this, Node);
}

void TCustomTreeView::GetSelectedIndex(TTreeNode* Node)
{
    if (OnGetSelectedIndex)
        OnGetSelectedIndex(this, Node);
}

// ---- Label editing --------------------------------------------------------------------

bool TCustomTreeView::IsEditing() const
{
    return editing_ != nullptr;
}

bool TCustomTreeView::CanEdit(TTreeNode* Node)
{
    bool allow = true;
    if (OnEditing)
        OnEditing(this, Node, allow);
    return allow;
}

namespace {

// The text box laid over a node's label. Enter and a loss of focus keep the text, Escape drops it.
class NodeEditor final : public QLineEdit {
public:
    explicit NodeEditor(TCustomTreeView* view, QWidget* parent) : QLineEdit(parent), view(view) {}
    TCustomTreeView* view;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
            const bool cancel = e->key() == Qt::Key_Escape;
            RunGuarded(view, [this, cancel] { view->EndEditing(cancel); });
            // The key ends here and is not passed on to QLineEdit or the windows around it.
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QLineEdit::focusOutEvent(e);
        // EndEditing hides the box, which also takes its focus. By then IsEditing is false, so the
        // editing does not end twice. A popup, such as the box's own menu, leaves it open.
        if (view->IsEditing() && e->reason() != Qt::PopupFocusReason)
            RunGuarded(view, [this] { view->EndEditing(false); });
    }
};

} // namespace

bool TCustomTreeView::StartEdit(TTreeNode* Node)
{
    // Asking again for the node already being edited counts as success and leaves the typed text
    // alone.
    if (!Node || ReadOnly || editing_ == Node)
        return editing_ == Node && Node;
    if (editing_)
        EndEditing(false);
    if (!CanEdit(Node))
        return false;
    // The node needs a row first, because DisplayRect is empty for a node inside a closed one. The
    // handle is made next, because the box is a child of the paint widget.
    Node->MakeVisible();
    HandleNeeded();
    editing_ = Node;
    if (!editor_ && PaintWidget()) {
        editor_ = new NodeEditor(this, PaintWidget());
        editor_->setFrame(true);
    }
    if (editor_) {
        TRect r = Node->DisplayRect(true);
        // Leaves room for typing: 20 pixels more than the text, and at least 60 in all. A label
        // from 40 to 70 gets a box from 40 to 100.
        r.Right = std::max(r.Right + 20, r.Left + 60);
        editor_->setFont(Font()->ToQFont());
        editor_->setGeometry(ToQRect(r));
        editor_->setMaxLength(EditLimit > 0 ? EditLimit : 32767);
        editor_->setText(Node->text_);
        editor_->selectAll();
        editor_->show();
        editor_->setFocus();
    }
    return true;
}

void TCustomTreeView::EndEditing(bool Cancel)
{
    TTreeNode* node = editing_;
    if (!node)
        return;
    QString text = editor_ ? editor_->text() : node->text_;
    // Cleared before the box is hidden, because hiding it takes the focus and so calls back into
    // this method, which then returns at once.
    editing_ = nullptr;
    if (editor_)
        editor_->hide();
    // The text is passed by reference, so what OnEdited leaves in it is what the node gets.
    if (EndLabelEdit(node, Cancel, text))
        node->SetText(text);
    if (CanFocus() && Showing())
        SetFocus();
    Invalidate();
}

// True means that Text is to be stored in the node; a cancelled editing tells only OnCancelEdit.
bool TCustomTreeView::EndLabelEdit(TTreeNode* Node, bool Cancel, QString& Text)
{
    if (Cancel) {
        if (OnCancelEdit)
            OnCancelEdit(this, Node);
        return false;
    }
    if (OnEdited)
        OnEdited(this, Node, Text);
    return true;
}

void TCustomTreeView::CMExit(TMessage& M)
{
    TCustomControl::CMExit(M);
    // The colour of the selection and the focus frame depend on the focus, so they are painted
    // anew when it leaves.
    Invalidate();
}

// ---- Input ----------------------------------------------------------------------------

void TCustomTreeView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (CanFocus() && !Focused())
        SetFocus();
    TTreeNode* node = GetNodeAt(X, Y);
    const THitTests hit = GetHitTestInfoAt(X, Y);
    // The second press of a double click is left to DblClick; handled here as well, it would act
    // on the node twice.
    if (Button == mbLeft && node && !(Shift & ssDouble)) {
        // A click on the button opens or closes the node without selecting it. Elsewhere in the
        // row the node is selected, also beside its text.
        if (hit & htOnButton) {
            ToggleNode(node);
        } else if (hit & (htOnItem | htOnRight | htOnIndent)) {
            Select(node, Shift);
            if (AutoExpand)
                node->Expand(false);
        }
    }
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomTreeView::DblClick()
{
    TCustomControl::DblClick();
    // The event brings no position, so the mouse is asked for it. Without a paint widget the point
    // (-1, -1) hits no node.
    const QPoint p = PaintWidget() ? PaintWidget()->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
    if (TTreeNode* n = GetNodeAt(p.x(), p.y()); n && n == selected_ && !(GetHitTestInfoAt(p.x(), p.y()) & htOnButton))
        ToggleNode(n);
}

void TCustomTreeView::KeyDown(WORD& Key, TShiftState Shift)
{
    TCustomControl::KeyDown(Key, Shift);
    if (!Key)
        return;
    TTreeNode* s = selected_;
    auto go = [&](TTreeNode* n) {
        // Only Shift is passed on, so Ctrl with an arrow key moves the selection like the arrow
        // alone.
        if (n)
            Select(n, Shift & ssShift);
    };
    switch (Key) {
    case VK_UP: go(s ? s->GetPrevVisible() : items_->GetFirstNode()); break;
    case VK_DOWN: go(s ? s->GetNextVisible() : items_->GetFirstNode()); break;
    case VK_HOME: go(items_->GetFirstNode()); break;
    case VK_END: go(VisibleAt(VisibleTotal() - 1)); break;
    // A page is one row less than fits, so one row stays in sight as a link. With 10 rows, Page
    // Down from row 5 goes to 14, limited to the last row.
    case VK_PRIOR: go(VisibleAt(std::max(0, VisibleIndex(s) - std::max(VisibleRowCount() - 1, 1)))); break;
    case VK_NEXT: go(VisibleAt(std::min(VisibleTotal() - 1, VisibleIndex(s) + std::max(VisibleRowCount() - 1, 1)))); break;
    case VK_LEFT:
        // Left closes an open node and otherwise goes to the parent; Right opens a closed one and
        // otherwise goes to its first child.
        if (s && s->expanded_ && s->GetHasChildren())
            s->Collapse(false);
        else if (s && s->parent_)
            go(s->parent_);
        break;
    case VK_RIGHT:
        if (s && !s->expanded_ && s->GetHasChildren())
            s->Expand(false);
        else if (s && s->expanded_)
            go(s->GetFirstChild());
        break;
    case VK_ADD:
        if (s)
            s->Expand(false);
        break;
    case VK_SUBTRACT:
        if (s)
            s->Collapse(false);
        break;
    case VK_MULTIPLY:
        if (s)
            s->Expand(true);
        break;
    case VK_F2:
        if (s)
            StartEdit(s);
        break;
    default: return;
    }
}

void TCustomTreeView::Dispatch(TMessage& M)
{
    switch (M.Msg) {
    case WM_GETDLGCODE: M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; return;
    case WM_HSCROLL: {
        // The content width may still be stale from earlier changes, and the scroll limits depend
        // on it.
        UpdateHorizontalScroll();
        const int page = std::max(ClientWidth(), 1);
        switch (win::LOWORD(M.WParam)) {
        case SB_LINELEFT: SetScrollLeft(left_ - Indent); break;
        case SB_LINERIGHT: SetScrollLeft(left_ + Indent); break;
        default: SetScrollLeft(ScrolledPosition(M.WParam, left_, page, contentWidth_)); break;
        }
        M.Result = 0;
        return;
    }
    case WM_VSCROLL: {
        ScrollTo(ScrolledPosition(M.WParam, VisibleIndex(top_), VisibleRowCount(), VisibleTotal()));
        // The edit box does not scroll with the rows, so the editing ends and keeps its text.
        if (editing_)
            EndEditing(false);
        UpdateScrollBar();
        Invalidate();
        M.Result = 0;
        return;
    }
    case CM_MOUSEWHEEL: {
        TCustomControl::Dispatch(M);
        // A handler that has dealt with the wheel sets the result, and the tree then does not
        // scroll.
        if (M.Result)
            return;
        // One notch is one WHEEL_DELTA and moves three rows: turned away from the user at top
        // index 10, it goes to 7.
        ScrollTo(VisibleIndex(top_) - GET_WHEEL_DELTA_WPARAM(M.WParam) / WHEEL_DELTA * 3);
        UpdateScrollBar();
        Invalidate();
        M.Result = 1;
        return;
    }
    default: TCustomControl::Dispatch(M); return;
    }
}

// ---- Painting -------------------------------------------------------------------------

bool TCustomTreeView::IsCustomDrawn(TCustomDrawStage Stage) const
{
    if (Stage == cdPrePaint)
        return OnCustomDraw || OnCustomDrawItem || OnAdvancedCustomDrawItem;
    return OnAdvancedCustomDrawItem != nullptr;
}

bool TCustomTreeView::CustomDraw(const TRect& ARect, TCustomDrawStage Stage)
{
    bool defaultDraw = true;
    if (Stage == cdPrePaint && OnCustomDraw)
        OnCustomDraw(this, ARect, defaultDraw);
    return defaultDraw;
}

bool TCustomTreeView::CustomDrawItem(TTreeNode* Node, TCustomDrawState State, TCustomDrawStage Stage,
                                     bool& PaintImages)
{
    // The simple handler comes first, and the advanced one gets its answer to keep or change.
    // False means that the handlers have drawn the row themselves.
    bool defaultDraw = true;
    if (Stage == cdPrePaint && OnCustomDrawItem)
        OnCustomDrawItem(this, Node, State, defaultDraw);
    if (OnAdvancedCustomDrawItem)
        OnAdvancedCustomDrawItem(this, Node, State, Stage, PaintImages, defaultDraw);
    return defaultDraw;
}

void TCustomTreeView::DrawNodeTree(TTreeNode* Node, const TRect& Row)
{
    TCanvas* c = Canvas();
    const int indent = NodeIndentX(Node);
    const int mid = Row.Top + Row.Height() / 2;
    if (ShowLines) {
        c->GetPen()->SetColor(clGrayText);
        c->GetPen()->SetStyle(psDot);
        const int x = indent - Indent / 2;
        if (Node->parent_ || ShowRoot) {
            c->MoveTo(x, mid);
            c->LineTo(indent, mid);
            // The upright line starts at the top of the row if something stands above, a sibling
            // or the parent, and runs to the bottom only if a sibling follows. Otherwise it stops
            // at the middle, which makes the corner of the last child.
            c->MoveTo(x, Node->getPrevSibling() || Node->parent_ ? Row.Top : mid);
            c->LineTo(x, Node->getNextSibling() ? Row.Bottom : mid + 1);
        }
        // The lines of the ancestors that have later siblings.
        int ax = x - Indent;
        for (TTreeNode* p = Node->parent_; p; p = p->parent_, ax -= Indent) {
            if ((p->parent_ || ShowRoot) && p->getNextSibling()) {
                c->MoveTo(ax, Row.Top);
                c->LineTo(ax, Row.Bottom);
            }
        }
        c->GetPen()->SetStyle(psSolid);
    }
    if (ShowButtons && Node->GetHasChildren() && (Node->parent_ || ShowRoot)) {
        const int x = indent - Indent / 2;
        // A box of 9 by 9 pixels round the middle of the indent step, since the right and bottom
        // edges are exclusive. The level stroke makes a minus, and a closed node gets the upright
        // one for a plus.
        const TRect box = Rect(x - 4, mid - 4, x + 5, mid + 5);
        c->GetBrush()->SetColor(clWindow);
        c->GetPen()->SetColor(clGrayText);
        c->Rectangle(box);
        c->GetPen()->SetColor(clWindowText);
        c->MoveTo(x - 2, mid);
        c->LineTo(x + 3, mid);
        if (!Node->expanded_) {
            c->MoveTo(x, mid - 2);
            c->LineTo(x, mid + 3);
        }
    }
}

void TCustomTreeView::DrawNode(TTreeNode* Node, const TRect& Row, TCustomDrawState State, bool PaintImages)
{
    TCanvas* c = Canvas();
    DrawNodeTree(Node, Row);
    int x = NodeIndentX(Node);
    if (PaintImages && StateImages && Node->StateIndex >= 0) {
        StateImages->Draw(c, x, Row.Top + (Row.Height() - StateImages->GetHeight()) / 2, Node->StateIndex);
        x += StateImages->GetWidth();
    } else if (StateImages && Node->StateIndex >= 0) {
        // Without painting, the width of the image is still stepped over, so the text stays where
        // hit tests and the edit box expect it.
        x += StateImages->GetWidth();
    }
    if (Images) {
        const bool selected = (State & cdsSelected) != 0;
        if (selected)
            GetSelectedIndex(Node);
        else
            GetImageIndex(Node);
        // A selected node without an image of its own for that state keeps its normal one.
        const int index = selected && Node->SelectedIndex >= 0 ? Node->SelectedIndex : Node->ImageIndex;
        if (PaintImages && index >= 0)
            Images->Draw(c, x, Row.Top + (Row.Height() - Images->GetHeight()) / 2, index);
        x += Images->GetWidth() + 1;
    }
    TRect text = Rect(x + 2, Row.Top, x + 2 + TextWidth(Node), Row.Bottom);
    if (RowSelect)
        text.Right = Row.Right;
    const bool focused = Focused();
    const bool showSelected = (State & cdsSelected) && (focused || !HideSelection);
    // The edit box lies over the label, so neither text nor highlight is drawn below it.
    if (editing_ == Node)
        return;
    c->SetFont(Font());
    if (showSelected || (State & cdsDropHilited)) {
        // Without the focus a selection is shown in the button colour, and with HideSelection not
        // at all.
        c->GetBrush()->SetColor(focused ? clHighlight : clBtnFace);
        c->FillRect(text);
        c->GetFont()->SetColor(focused ? clHighlightText : clWindowText);
    }
    c->GetBrush()->SetStyle(bsClear);
    TRect t = text;
    t.Left += 2;
    // DT_NOPREFIX shows an ampersand as it is instead of underlining the next letter.
    DrawText(c, Node->text_, t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if ((State & cdsFocused) && focused)
        DrawFocusRect(c, text);
}

void TCustomTreeView::Paint()
{
    // Comes first because a stale width may shift left_, which the positions of all rows depend
    // on.
    UpdateHorizontalScroll();
    TCanvas* c = Canvas();
    const TRect client = GetClientRect();
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(client);
    if (IsCustomDrawn(cdPrePaint) && !CustomDraw(client, cdPrePaint))
        return;
    int y = 0;
    // Runs until the window is full, which includes a last row that is cut by its edge.
    for (TTreeNode* n = top_; n && y < client.Bottom; n = n->GetNextVisible(), y += itemHeight_) {
        const TRect row = Rect(0, y, client.Right, y + itemHeight_);
        TCustomDrawState state = 0;
        if (n->GetSelected())
            state |= cdsSelected;
        if (n == selected_ && Focused())
            state |= cdsFocused;
        if (n->DropTarget)
            state |= cdsDropHilited;
        if (!GetEnabled())
            state |= cdsDisabled;
        bool paintImages = true;
        c->Refresh();
        // Set again for each row, because the row before may have changed the colour of the canvas
        // font.
        c->SetFont(Font());
        bool defaultDraw = true;
        if (IsCustomDrawn(cdPrePaint))
            defaultDraw = CustomDrawItem(n, state, cdPrePaint, paintImages);
        if (defaultDraw)
            DrawNode(n, row, state, paintImages);
        if (IsCustomDrawn(cdPostPaint)) {
            c->Refresh();
            CustomDrawItem(n, state, cdPostPaint, paintImages);
        }
    }
    if (IsCustomDrawn(cdPostPaint))
        CustomDraw(client, cdPostPaint);
}

// ---------------------------------------------------------------------------------------
// List view

TListColumn* TListColumns::Add()
{
    // The list owns the columns through pointers, so the address returned stays valid when more
    // are added, until Clear.
    columns_.push_back(std::make_unique<TListColumn>());
    columns_.back()->Index = Count() - 1;
    Changed();
    return columns_.back().get();
}

void TListColumns::Clear()
{
    columns_.clear();
    Changed();
}

void TListColumns::Changed()
{
    if (owner_)
        owner_->Invalidate();
}

TListItem::TListItem(TListItems* AOwner) : owner_(AOwner), subItems_(std::make_unique<TStrings>()) {}

TListItem::~TListItem() = default;

TCustomListView* TListItem::ListView() const
{
    return owner_ ? owner_->owner_ : nullptr;
}

void TListItem::SetChecked(bool Value)
{
    if (checked_ == Value)
        return;
    // Stored before the handler runs, so that it reads the new state. Setting the same value again
    // raises no event.
    checked_ = Value;
    if (TCustomListView* v = ListView()) {
        v->Invalidate();
        if (v->OnItemChecked)
            v->OnItemChecked(v, this);
    }
}

// The selection is kept by index in the view, not in the item, so it also works for lists whose
// items are made on request.
bool TListItem::GetSelected() const
{
    TCustomListView* v = ListView();
    return v && v->IsSelected(index_);
}

void TListItem::SetSelected(bool Value)
{
    TCustomListView* v = ListView();
    if (!v || index_ < 0)
        return;
    if (Value)
    {
        // With multiple selection Ctrl adds the item to the others. Ctrl on a selected item would
        // remove it, hence the check first.
        if (!v->IsSelected(index_))
            v->SelectIndex(index_, v->multiSelect_ ? TShiftState(ssCtrl) : TShiftState(0));
    }
    else if (v->IsSelected(index_)) {
        v->virtualSelection_.removeAll(index_);
        // If the focused item is the one deselected, the focus goes to the last index left in the
        // selection, or to none.
        if (v->itemIndex_ == index_)
            v->itemIndex_ = v->virtualSelection_.isEmpty() ? -1 : v->virtualSelection_.last();
        v->Invalidate();
        if (v->OnSelectItem)
            v->OnSelectItem(v, this, false);
    }
}

bool TListItem::GetFocused() const
{
    TCustomListView* v = ListView();
    return v && v->itemIndex_ == index_;
}

// Adds up the same widths as DefaultDrawItem, which must stay in step. With check boxes, images 16
// wide and a first column of 100, the icon spans 18 to 36 and the label 36 to 100.
TRect TListItem::DisplayRect(TDisplayCode Code) const
{
    TCustomListView* v = ListView();
    if (!v || index_ < 0)
        return TRect{};
    TRect r = v->RowRect(index_);
    int x = 2;
    if (v->Checkboxes)
        x += 16;
    if (v->StateImages && StateIndex >= 0)
        x += v->StateImages->GetWidth();
    const int iconWidth = v->SmallImages ? v->SmallImages->GetWidth() + 2 : 0;
    const int firstWidth = v->Columns()->Count() ? v->Columns()->Items(0)->Width : r.Width();
    switch (Code) {
    case drIcon: return Rect(r.Left + x, r.Top, r.Left + x + iconWidth, r.Bottom);
    case drLabel: return Rect(r.Left + x + iconWidth, r.Top, r.Left + firstWidth, r.Bottom);
    case drSelectBounds: return v->RowSelect ? r : Rect(r.Left + x, r.Top, r.Left + firstWidth, r.Bottom);
    default: return r;
    }
}

void TListItem::MakeVisible(bool)
{
    if (TCustomListView* v = ListView())
        v->MakeVisible(index_);
}

void TListItem::Delete()
{
    // The search keeps the item that an OwnerData list lends out, which is not in items_, from
    // deleting a real row at its index.
    if (owner_ && owner_->IndexOf(this) >= 0)
        owner_->Delete(index_);
}

void TListItem::Update()
{
    if (TCustomListView* v = ListView())
        v->Invalidate();
}

TListItems::~TListItems() = default;

TListItem* TListItems::Add()
{
    return Insert(int(items_.size()));
}

TListItem* TListItems::Insert(int Index)
{
    // An index outside the list is moved to its nearest end instead of being refused.
    Index = std::clamp(Index, 0, int(items_.size()));
    items_.insert(items_.begin() + Index, std::make_unique<TListItem>(this));
    Reindex();
    if (owner_) {
        // The selection is a list of indices, so those at or behind the new row move with their
        // items: {1, 3} becomes {1, 4} after an insert at 2.
        for (int& i : owner_->virtualSelection_)
            if (i >= Index)
                ++i;
        if (owner_->itemIndex_ >= Index)
            ++owner_->itemIndex_;
        owner_->ItemsChanged();
    }
    return items_[Index].get();
}

void TListItems::Delete(int Index)
{
    if (Index < 0 || Index >= int(items_.size()))
        return;
    // The item is freed here. The view then corrects its indices in ItemDeleted, which receives
    // the old index.
    items_.erase(items_.begin() + Index);
    Reindex();
    if (owner_)
        owner_->ItemDeleted(Index);
}

void TListItems::Clear()
{
    items_.clear();
    virtualCount_ = 0;
    if (owner_) {
        owner_->virtualSelection_.clear();
        owner_->itemIndex_ = -1;
        owner_->top_ = 0;
        owner_->ItemsChanged();
    }
}

// With OwnerData the list has a number of rows but no stored items, and this number is set by
// SetCount.
int TListItems::Count() const
{
    return owner_ && owner_->OwnerData ? virtualCount_ : int(items_.size());
}

void TListItems::SetCount(int Value)
{
    virtualCount_ = std::max(Value, 0);
    if (owner_) {
        // Selected rows past the new end no longer exist, so they leave the selection; a focus
        // past the end becomes none.
        owner_->virtualSelection_.erase(std::remove_if(owner_->virtualSelection_.begin(), owner_->virtualSelection_.end(),
                                                       [&](int i) { return i >= virtualCount_; }),
                                        owner_->virtualSelection_.end());
        if (owner_->itemIndex_ >= virtualCount_)
            owner_->itemIndex_ = -1;
        owner_->ItemsChanged();
    }
}

// With OwnerData a single item is emptied and filled by OnData for each call. The pointer is
// therefore good only until the next call, and two calls give the same object with the contents of
// the later one.
TListItem* TListItems::Item(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    if (!(owner_ && owner_->OwnerData))
        return items_[Index].get();
    if (!scratch_)
        scratch_ = std::make_unique<TListItem>(const_cast<TListItems*>(this));
    TListItem* item = scratch_.get();
    // Everything from the previous row is reset, so that what OnData leaves unset does not show
    // the old row's values.
    item->Caption.clear();
    item->SubItems()->Clear();
    item->ImageIndex = -1;
    item->StateIndex = -1;
    item->Data = nullptr;
    item->checked_ = false;
    item->index_ = Index;
    if (owner_->OnData)
        owner_->OnData(owner_, item);
    return item;
}

int TListItems::IndexOf(const TListItem* Item) const
{
    for (int i = 0; i < int(items_.size()); ++i)
        if (items_[i].get() == Item)
            return i;
    return -1;
}

// Items keep their own index, so each insert or delete has to number them again before the index
// is used.
void TListItems::Reindex()
{
    for (int i = 0; i < int(items_.size()); ++i)
        items_[i]->index_ = i;
}

void TListItems::BeginUpdate()
{
    ++updating_;
}

void TListItems::EndUpdate()
{
    if (updating_ > 0 && --updating_ == 0 && owner_)
        owner_->ItemsChanged();
}

TCustomListView::TCustomListView(TComponent* AOwner)
    : TCustomControl(AOwner), columns_(std::make_unique<TListColumns>(this)), items_(std::make_unique<TListItems>(this))
{
    SetTabStop(true);
    SetBorderStyle(bsSingle);
    SetColor(clWindow);
    SetBounds(0, 0, 250, 150);
}

TCustomListView::~TCustomListView()
{
    BeginDestroy();
    // Cuts the way back to the view, so an item that is still reached while the rest is torn down
    // finds no list view.
    items_->owner_ = nullptr;
}

void TCustomListView::SetMultiSelect(bool Value)
{
    multiSelect_ = Value;
    ClearSelection();
}

int TCustomListView::RowHeight() const
{
    // The tallest part decides: a font of 13 gives 15, images 16 high raise it to 17, and check
    // boxes need at least 16.
    int h = QFontMetrics(Font()->ToQFont()).height() + 2;
    if (SmallImages)
        h = std::max(h, SmallImages->GetHeight() + 1);
    if (Checkboxes)
        h = std::max(h, 16);
    return h;
}

int TCustomListView::HeaderHeight() const
{
    // Only the report style has a header. Everywhere else the height is 0, and the rows begin at
    // the top.
    return ViewStyle == vsReport && ShowColumnHeaders ? QFontMetrics(Font()->ToQFont()).height() + 6 : 0;
}

int TCustomListView::VisibleRowCount() const
{
    return std::max(0, (ClientHeight() - HeaderHeight()) / std::max(RowHeight(), 1));
}

// Index need not be in view: rows above the top get positions above the header's lower edge. With
// a header of 19, rows of 17 and top 5, row 7 starts at 19 + 2 * 17 = 53.
TRect TCustomListView::RowRect(int Index) const
{
    const int y = HeaderHeight() + (Index - top_) * RowHeight();
    int width = 0;
    for (int i = 0; i < columns_->Count(); ++i)
        width += columns_->Items(i)->Width;
    if (!columns_->Count() || ViewStyle != vsReport)
        width = ClientWidth();
    return Rect(0, y, width, y + RowHeight());
}

// The reverse of RowRect; -1 for the header, for the space below the last row and, without
// RowSelect, for the space right of the columns.
int TCustomListView::IndexAt(int X, int Y) const
{
    if (Y < HeaderHeight() || X < 0)
        return -1;
    const int index = top_ + (Y - HeaderHeight()) / std::max(RowHeight(), 1);
    if (index >= items_->Count())
        return -1;
    if (!RowSelect && X >= RowRect(index).Right)
        return -1;
    return index;
}

TListItem* TCustomListView::GetItemAt(int X, int Y) const
{
    return items_->Item(IndexAt(X, Y));
}

TListItem* TCustomListView::GetTopItem() const
{
    return items_->Item(top_);
}

// Keeps the last page full: with 20 items and 6 rows the top ends at 14. Only the thumb is moved
// here; range and page size are set by UpdateScrollBar.
void TCustomListView::SetTopIndex(int Value)
{
    const int last = std::max(0, items_->Count() - std::max(VisibleRowCount(), 1));
    Value = std::clamp(Value, 0, last);
    if (Value == top_)
        return;
    top_ = Value;
    if (HandleAllocated())
        SetScrollPos(WindowHandle(), SB_VERT, top_, true);
    Invalidate();
}

void TCustomListView::Scroll(int, int DY)
{
    // DY is in pixels and becomes whole rows: 40 with rows of 17 scrolls by 2.
    SetTopIndex(top_ + DY / std::max(RowHeight(), 1));
}

// Scrolls by as little as possible. With top 0 and 6 rows, index 8 gives top 3, which shows rows 3
// to 8.
void TCustomListView::MakeVisible(int Index)
{
    if (Index < 0)
        return;
    if (Index < top_)
        SetTopIndex(Index);
    else if (Index >= top_ + VisibleRowCount())
        SetTopIndex(Index - std::max(VisibleRowCount(), 1) + 1);
}

void TCustomListView::ItemsChanged()
{
    if (Destroying() || items_->updating_ > 0)
        return;
    // Setting the same top again applies the limits anew, which matters when rows were removed or
    // the window grew.
    SetTopIndex(top_);
    UpdateScrollBar();
    Invalidate();
}

// Indices behind the deleted row move up by one: deleting row 1 turns the selection {1, 3} into
// {2}. A focus on the deleted row becomes none.
void TCustomListView::ItemDeleted(int Index)
{
    virtualSelection_.removeAll(Index);
    for (int& i : virtualSelection_)
        if (i > Index)
            --i;
    if (itemIndex_ == Index)
        itemIndex_ = -1;
    else if (itemIndex_ > Index)
        --itemIndex_;
    ItemsChanged();
}

void TCustomListView::UpdateScrollBar()
{
    if (HandleAllocated() && !Destroying())
        SetVerticalScroll(WindowHandle(), items_->Count(), VisibleRowCount(), top_);
}

void TCustomListView::CreateWnd()
{
    TCustomControl::CreateWnd();
    UpdateScrollBar();
}

void TCustomListView::Resize()
{
    TCustomControl::Resize();
    ItemsChanged();
}

void TCustomListView::CMFontChanged(TMessage& M)
{
    TCustomControl::CMFontChanged(M);
    ItemsChanged();
}

bool TCustomListView::IsSelected(int Index) const
{
    return Index >= 0 && virtualSelection_.contains(Index);
}

int TCustomListView::SelCount() const
{
    return int(virtualSelection_.size());
}

TListItem* TCustomListView::GetSelected() const
{
    if (virtualSelection_.isEmpty())
        return nullptr;
    // The focused row may be unselected after a Ctrl click. The first entry then stands in, which
    // is the one picked first and not always the topmost.
    const int index = IsSelected(itemIndex_) ? itemIndex_ : virtualSelection_.first();
    return items_->Item(index);
}

void TCustomListView::SetSelected(TListItem* Item)
{
    SetItemIndex(Item ? Item->Index() : -1);
}

TListItem* TCustomListView::ItemFocused() const
{
    return items_->Item(itemIndex_);
}

void TCustomListView::ClearSelection()
{
    const QList<int> old = virtualSelection_;
    // Emptied before the handlers run, so that they already find nothing selected; the copy tells
    // which rows to report.
    virtualSelection_.clear();
    for (int i : old)
        if (OnSelectItem)
            OnSelectItem(this, items_->Item(i), false);
    Invalidate();
}

// An index outside the list, such as -1, clears both selection and focus; a valid one selects that
// row alone.
void TCustomListView::SetItemIndex(int Value)
{
    if (Value < 0 || Value >= items_->Count()) {
        ClearSelection();
        itemIndex_ = -1;
        return;
    }
    SelectIndex(Value, 0);
}

// Works out the new selection in a local list, stores it, and only then reports the differences.
// With the anchor at 2, Shift on 4 gives rows 2 to 4; the anchor moves only without Shift.
void TCustomListView::SelectIndex(int Index, TShiftState Shift)
{
    if (Index < 0 || Index >= items_->Count())
        return;
    QList<int> selection;
    if (multiSelect_ && (Shift & ssShift)) {
        const int from = anchor_ >= 0 ? anchor_ : Index;
        if (Shift & ssCtrl)
            selection = virtualSelection_;
        for (int i = std::min(from, Index); i <= std::max(from, Index); ++i)
            if (!selection.contains(i))
                selection.append(i);
    } else if (multiSelect_ && (Shift & ssCtrl)) {
        selection = virtualSelection_;
        if (selection.contains(Index))
            selection.removeAll(Index);
        else
            selection.append(Index);
        anchor_ = Index;
    } else {
        selection = {Index};
        anchor_ = Index;
    }
    const QList<int> old = virtualSelection_;
    virtualSelection_ = selection;
    // The row gets the focus even when Ctrl has just taken it out of the selection.
    itemIndex_ = Index;
    MakeVisible(Index);
    Invalidate();
    if (OnSelectItem) {
        // Rows that leave are told before rows that join, and unchanged ones not at all. The loops
        // run over local copies, so a handler may change the selection meanwhile.
        for (int i : old)
            if (!selection.contains(i))
                OnSelectItem(this, items_->Item(i), false);
        for (int i : selection)
            if (!old.contains(i))
                OnSelectItem(this, items_->Item(i), true);
    }
}

void TCustomListView::ColumnClick(TListColumn* Column)
{
    if (OnColumnClick)
        OnColumnClick(this, Column);
}

void TCustomListView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (CanFocus() && !Focused())
        SetFocus();
    if (Button == mbLeft) {
        if (Y < HeaderHeight()) {
            // Adds up the widths until the sum passes X. With columns of 100 and 60 a click at 120
            // is in the second, and one at 170 is in none.
            int x = 0;
            for (int i = 0; i < columns_->Count(); ++i) {
                x += columns_->Items(i)->Width;
                if (X < x) {
                    ColumnClick(columns_->Items(i));
                    break;
                }
            }
        } else if (const int index = IndexAt(X, Y); index >= 0) {
            // The same 16 pixels that DefaultDrawItem gives the check box. OwnerData lists are
            // left out, since their lent item would forget the mark at the next call. The click
            // selects the row as well.
            if (Checkboxes && !OwnerData && X >= 2 && X < 18)
                items_->Item(index)->SetChecked(!items_->Item(index)->GetChecked());
            SelectIndex(index, Shift);
        }
    }
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomListView::KeyDown(WORD& Key, TShiftState Shift)
{
    TCustomControl::KeyDown(Key, Shift);
    int target = -1;
    switch (Key) {
    case VK_UP: target = itemIndex_ - 1; break;
    case VK_DOWN: target = itemIndex_ + 1; break;
    case VK_HOME: target = 0; break;
    case VK_END: target = items_->Count() - 1; break;
    case VK_PRIOR: target = itemIndex_ - std::max(VisibleRowCount() - 1, 1); break;
    case VK_NEXT: target = itemIndex_ + std::max(VisibleRowCount() - 1, 1); break;
    case VK_SPACE:
        // Space changes the mark of the focused row and leaves the selection alone.
        if (Checkboxes && !OwnerData)
            if (TListItem* item = ItemFocused())
                item->SetChecked(!item->GetChecked());
        return;
    default: return;
    }
    if (items_->Count())
        SelectIndex(std::clamp(target, 0, items_->Count() - 1), Shift & ssShift);
}

void TCustomListView::Dispatch(TMessage& M)
{
    switch (M.Msg) {
    case WM_GETDLGCODE: M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; return;
    case WM_VSCROLL:
        SetTopIndex(ScrolledPosition(M.WParam, top_, VisibleRowCount(), items_->Count()));
        M.Result = 0;
        return;
    case CM_MOUSEWHEEL:
        TCustomControl::Dispatch(M);
        if (M.Result)
            return;
        SetTopIndex(top_ - GET_WHEEL_DELTA_WPARAM(M.WParam) / WHEEL_DELTA * 3);
        M.Result = 1;
        return;
    default: TCustomControl::Dispatch(M); return;
    }
}

// Draws one row from left to right: check box, state image, image, then the texts. The steps of x
// must match those in DisplayRect, from which the highlight is taken.
void TCustomListView::DefaultDrawItem(TListItem* Item, const TRect& R, TOwnerDrawState State)
{
    TCanvas* c = Canvas();
    const bool selected = (State & odSelected) != 0;
    const bool focused = Focused();
    const bool showSelected = selected && (focused || !HideSelection);
    TRect sel = Item->DisplayRect(drSelectBounds);
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(R);
    if (showSelected) {
        c->GetBrush()->SetColor(focused ? clHighlight : clBtnFace);
        c->FillRect(sel);
    }
    int x = R.Left + 2;
    if (Checkboxes) {
        TRect box = Bounds(x, R.Top + (R.Height() - 13) / 2, 13, 13);
        DrawEdge(c, box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        c->GetBrush()->SetColor(clWindow);
        c->FillRect(box);
        if (Item->GetChecked()) {
            c->GetPen()->SetColor(clWindowText);
            // Three strokes, each one pixel lower, make a tick three pixels thick.
            for (int i = 0; i < 3; ++i) {
                c->MoveTo(box.Left + 1, box.Top + 4 + i);
                c->LineTo(box.Left + 3, box.Top + 6 + i);
                c->LineTo(box.Left + 8, box.Top + 1 + i);
            }
        }
        x += 16;
    }
    if (StateImages && Item->StateIndex >= 0) {
        StateImages->Draw(c, x, R.Top + (R.Height() - StateImages->GetHeight()) / 2, Item->StateIndex);
        x += StateImages->GetWidth();
    }
    if (SmallImages) {
        if (Item->ImageIndex >= 0)
            SmallImages->Draw(c, x, R.Top + (R.Height() - SmallImages->GetHeight()) / 2, Item->ImageIndex);
        x += SmallImages->GetWidth() + 2;
    }
    c->SetFont(Font());
    c->GetBrush()->SetStyle(bsClear);
    // At least one cell is drawn, so a list without columns still shows its captions; that cell
    // takes the whole row.
    const int columns = ViewStyle == vsReport ? std::max(columns_->Count(), 1) : 1;
    int left = R.Left;
    for (int col = 0; col < columns; ++col) {
        const TListColumn* column = columns_->Items(col);
        const int width = column ? column->Width : R.Width();
        // The first text follows the images, the others start 6 pixels inside their column, and
        // each ends 2 before the column's edge. With widths of 100 and 60 the second text spans
        // 106 to 158.
        TRect cell = Rect(col == 0 ? x : left + 6, R.Top, left + width - 2, R.Bottom);
        const bool inSelection = showSelected && (col == 0 || RowSelect);
        c->GetFont()->SetColor(inSelection && focused ? clHighlightText : Font()->GetColor());
        // The first column shows the caption and column n the sub-item n - 1. A missing sub-item
        // gives an empty text.
        const QString text = col == 0 ? Item->Caption : Item->SubItems()->Strings(col - 1);
        std::uint32_t align = DT_LEFT;
        if (column && column->Alignment == taRightJustify)
            align = DT_RIGHT;
        else if (column && column->Alignment == taCenter)
            align = DT_CENTER;
        DrawText(c, text, cell, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        left += width;
    }
    if ((State & odFocused) && focused)
        DrawFocusRect(c, sel);
}

void TCustomListView::DrawItem(TListItem* Item, TRect R, TOwnerDrawState State)
{
    // With OwnerDraw and a handler nothing else is drawn for the row. The custom draw handler
    // below may instead add to the default drawing or switch it off.
    if (OwnerDraw && OnDrawItem) {
        OnDrawItem(this, Item, R, State);
        return;
    }
    bool defaultDraw = true;
    if (OnCustomDrawItem) {
        TCustomDrawState cds = 0;
        if (State & odSelected)
            cds |= cdsSelected;
        if (State & odFocused)
            cds |= cdsFocused;
        OnCustomDrawItem(this, Item, cds, defaultDraw);
    }
    if (defaultDraw)
        DefaultDrawItem(Item, R, State);
}

void TCustomListView::Paint()
{
    TCanvas* c = Canvas();
    const TRect client = GetClientRect();
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(client);
    const int header = HeaderHeight();
    for (int i = top_; i < items_->Count(); ++i) {
        const TRect r = RowRect(i);
        // Stops at the first row below the window. Rows out of sight are not fetched, so OnData is
        // not called for them however long the list is.
        if (r.Top >= client.Bottom)
            break;
        TOwnerDrawState state = 0;
        if (IsSelected(i))
            state |= odSelected;
        if (i == itemIndex_ && Focused())
            state |= odFocused;
        if (!GetEnabled())
            state |= odDisabled;
        c->Refresh();
        TListItem* item = items_->Item(i);
        DrawItem(item, r, state);
        if (GridLines) {
            c->GetPen()->SetColor(clBtnFace);
            c->MoveTo(0, r.Bottom - 1);
            c->LineTo(client.Right, r.Bottom - 1);
        }
    }
    if (GridLines && ViewStyle == vsReport) {
        int x = 0;
        c->GetPen()->SetColor(clBtnFace);
        for (int col = 0; col < columns_->Count(); ++col) {
            x += columns_->Items(col)->Width;
            c->MoveTo(x - 1, header);
            c->LineTo(x - 1, client.Bottom);
        }
    }
    if (header > 0) {
        int x = 0;
        c->SetFont(Font());
        // One turn more than there are columns: the last draws an empty cell that fills the header
        // to the right edge. With columns of 160 in a window of 250 it is 90 wide, and 0 if the
        // columns reach further.
        for (int col = 0; col <= columns_->Count(); ++col) {
            const bool filler = col == columns_->Count();
            const int width = filler ? std::max(0, client.Right - x) : columns_->Items(col)->Width;
            TRect cell = Rect(x, 0, x + width, header);
            c->GetBrush()->SetColor(clBtnFace);
            c->FillRect(cell);
            TRect edge = cell;
            DrawEdge(c, edge, BDR_RAISEDINNER, BF_RECT);
            if (!filler) {
                c->GetBrush()->SetStyle(bsClear);
                TRect text = cell;
                InflateRect(text, -6, 0);
                DrawText(c, columns_->Items(col)->Caption, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
            }
            x += width;
        }
    }
}

} // namespace vcl
