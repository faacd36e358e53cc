/*
 * Stacks document tree views as collapsible sub-panels, with bars and splitters between them,
 * inside one event panel. A toggled bar, a moved splitter, a settled resize or the last EndUpdate
 * leads to Rearrange, which has the sub-panel collection compute heights and place the controls,
 * then stores the result. Heights are remembered per pattern of open and closed items, so
 * returning to a pattern can restore them. Layout runs only between CreateWnd and DestroyWnd,
 * while the panel is attached. Tree events are forwarded through the panel, and the check marks of
 * the trees can be written to and read from a check-list file.
 */
#include "kesLxOpenClosePanelsEx.h"

#include "LxDocumentTreeCollection.h"

#include "kesLxFovIOManager.h"

#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "WinMessages.h"

#include "VclForms.h"

#include <QCoreApplication>
#include <QSet>
#include <QStringList>

#include <algorithm>

using namespace vcl;

win::UINT KesDocumentViewWaitResizeMessage()
{
    // The system gives the same number for the same string, and the static keeps it, so Dispatch
    // can compare every incoming message without registering again.
    static const win::UINT message = win::RegisterWindowMessage(QStringLiteral("WM_DOCUMENTVIEW_WAITRESIZE"));
    return message;
}

// ---- Panels and bars ----

TLxDocumentViewCustomPanel::TLxDocumentViewCustomPanel(TComponent* AOwner) : TCustomPanel(AOwner)
{
    BevelInner = bvNone;
    BevelOuter = bvNone;
    BevelWidth = 1;
    SetBorderStyle(bsNone);
    ShowCaption = false;
    SetCaption(QString());
    SetColor(LxDocumentViewColor);
}

void TLxDocumentViewCustomPanel::CMFontChanged(TMessage& Message)
{
    TCustomPanel::CMFontChanged(Message);
    ApplyFont();
}

TLxDocumentViewBar::TLxDocumentViewBar(TComponent* AOwner) : TLxDocumentViewCustomPanel(AOwner) {}

void TLxDocumentViewBar::SetBarCaption(const QString& Value)
{
    if (FBarCaption == Value)
        return;
    FBarCaption = Value;
    Hint = Value;
    // The caption doubles as the hint, so an empty caption also turns the hint off.
    SetShowHint(!Value.isEmpty());
    Invalidate();
}

void TLxDocumentViewBar::SetOpened(bool Value)
{
    if (FOpened == Value)
        return;
    // Heights are stored before FOpened flips, so they are filed under the open/closed pattern
    // they were measured in. Storing them afterwards would put them under the wrong key.
    if (Item)
        Item->Collection->StoreHeights();
    FOpened = Value;
    Invalidate();
    if (Item && Item->Collection->Panel)
        Item->Collection->Panel->Rearrange(true);
}

void TLxDocumentViewBar::Click()
{
    TLxDocumentViewCustomPanel::Click();
    // A click anywhere on the bar toggles it, not just one on the arrow.
    SetOpened(!FOpened);
}

void TLxDocumentViewBar::Paint()
{
    TCanvas* canvas = Canvas();
    const TRect r = GetClientRect();
    canvas->GetBrush()->SetColor(LxDocumentViewColor);
    canvas->FillRect(r);
    // The caption's font shrinks until the text fits the bar.
    canvas->SetFont(Font());
    const int room = r.Height() - 2;
    // The added "#Jg" brings in tall and descending letters, so captions with and without them
    // shrink alike and an empty caption still has a height to test. The loop gives up at size 5,
    // even if the text is still too high.
    while (canvas->TextHeight(FBarCaption + QStringLiteral("#Jg")) + 2 > r.Height()
           && canvas->GetFont()->GetSize() > 5)
        canvas->GetFont()->SetSize(canvas->GetFont()->GetSize() - 1);
    if (!FBarCaption.isEmpty()) {
        const int d = room - canvas->TextHeight(FBarCaption);
        int y = d / 2;
        // An odd remainder is rounded upwards: with d = 5, y goes from 2 to 1 and the text starts
        // at 2. With d = 1, y is already 0 and stays there.
        if (d % 2 != 0 && y > 0)
            --y;
        canvas->GetBrush()->SetStyle(bsClear);
        canvas->GetFont()->SetColor(15790320);
        canvas->TextOut(1 + 16, 1 + y, FBarCaption);
    }
    // A bar without an item gets no arrow, though its caption keeps the 16 pixels of indent.
    if (Item) {
        // The arrow: pointing right while closed, down while open.
        const int x = 1 + 4;
        const int y = 1 + (room - 8) / 2;
        canvas->GetPen()->SetColor(15790320);
        canvas->GetBrush()->SetStyle(bsSolid);
        canvas->GetBrush()->SetColor(15790320);
        if (FOpened)
            canvas->Polygon({Point(x, y + 2), Point(x + 7, y + 2), Point(x + 3, y + 6)});
        else
            canvas->Polygon({Point(x + 2, y), Point(x + 6, y + 4), Point(x + 2, y + 7)});
    }
    canvas->GetPen()->SetColor(4473924);
    canvas->MoveTo(0, r.Bottom - 1);
    canvas->LineTo(0, 0);
    canvas->LineTo(r.Right, 0);
}

TLxDocumentSubPanelSplitter::TLxDocumentSubPanelSplitter(TComponent* AOwner) : TOstSplitter(AOwner)
{
    // Both limits equal the 20 that LayoutSubPanels uses as its lowest height, so dragging and
    // layout agree on the minimum.
    LeftTopMinSize = 20;
    RightBottomMinSize = 20;
}

// ---- Sub-panels ----

TLxDocumentSubPanelItem::TLxDocumentSubPanelItem(TLxDocumentSubPanelCollection* ACollection, int AIndex,
                                                 TLxCustomDocumentTreeView* ATreeView, bool NoSplitter)
    : Collection(ACollection), Index(AIndex), TreeView(ATreeView)
{
    TLxDocumentViewCustomEventPanel* panel = Collection->Panel;
    // Tree, bar and splitter all start hidden; LayoutSubPanels shows those that have a place.
    TreeView->Hide();
    panel->BindTree(TreeView);
    Bar = new TLxDocumentViewBar(panel);
    Bar->Item = this;
    Bar->Hide();
    if (!NoSplitter) {
        Splitter = new TLxDocumentSubPanelSplitter(panel);
        Splitter->Item = this;
        Splitter->OnMoved = [panel](TObject* Sender) { panel->SplitterMoved(Sender); };
        Splitter->OnPaint = [panel](TObject* Sender) { panel->SplitterPaint(Sender); };
        Splitter->Hide();
    }
}

// The item owns the tree view handed to its constructor as well as the bar and splitter it made,
// so a caller must not delete the tree itself. Splitter is null when NoSplitter was set, which
// delete accepts.
TLxDocumentSubPanelItem::~TLxDocumentSubPanelItem()
{
    delete Splitter;
    delete Bar;
    delete TreeView;
}

int TLxDocumentSubPanelItem::GetShownHeight() const
{
    return IsOpen() && TreeView->GetVisible() ? TreeView->GetHeight() : 0;
}

// Gives the height the layout should start from. A visible tree reports its real height; a hidden
// one, or one with a pending height, reports SavedHeight, with negative values read as 0.
// LayoutSubPanels later turns 0 into the standard height. Clear uses up the pending flag, so a
// restored height counts for one layout.
int TLxDocumentSubPanelItem::GetLayoutHeight(bool Clear)
{
    if (!IsOpen())
        return 0;
    int height = TreeView->GetHeight();
    if (!TreeView->GetVisible() || HeightPending)
        height = std::max(SavedHeight, 0);
    if (Clear)
        HeightPending = false;
    return height;
}

// Sums the fixed part of an item, its bar and splitter. SplitterShown must be set beforehand,
// since it decides whether the splitter counts.
int TLxDocumentSubPanelItem::GetHeadHeight() const
{
    if (!Used)
        return 0;
    return (HasBar ? LxDocumentViewBarHeight : 0) + (SplitterShown && CanSplit() ? LxDocumentSplitterHeight : 0);
}

void TLxDocumentSubPanelItem::RememberHeight()
{
    // A hidden tree keeps its earlier SavedHeight, which is what brings its size back when it is
    // opened again.
    if (Used && TreeView->GetVisible()) {
        SavedHeight = TreeView->GetHeight();
        HeightPending = false;
    }
}

void TLxDocumentSubPanelItem::SetFont(TFont* Font)
{
    // The casts give the list one common element type. The null test is for items built without a
    // splitter.
    for (TControl* control : {static_cast<TControl*>(Splitter), static_cast<TControl*>(Bar),
                              static_cast<TControl*>(TreeView)}) {
        if (!control)
            continue;
        control->Font()->Assign(Font);
        control->Invalidate();
    }
}

void TLxDocumentSubPanelItem::HideAll()
{
    if (Splitter) {
        Splitter->Hide();
        Splitter->SetAlign(alNone);
        // The neighbours are cleared too, so a hidden splitter keeps no pointer to trees it no
        // longer separates.
        Splitter->SetLeftTopControl(nullptr);
        Splitter->SetRightBottomControl(nullptr);
    }
    TreeView->Hide();
    TreeView->SetAlign(alNone);
    Bar->Hide();
    Bar->SetAlign(alNone);
}

TLxDocumentSubPanelCollection::TLxDocumentSubPanelCollection(TLxDocumentViewCustomEventPanel* APanel) : Panel(APanel)
{
}

TLxDocumentSubPanelCollection::~TLxDocumentSubPanelCollection()
{
    qDeleteAll(FItems);
}

TLxDocumentSubPanelItem* TLxDocumentSubPanelCollection::AddSubPanel(TLxCustomDocumentTreeView* TreeView,
                                                                   int AuthorKind, bool NoSplitter)
{
    // Count() is read before the append, so Index equals the item's position in FItems.
    // NextOpenTreeView relies on that.
    auto* item = new TLxDocumentSubPanelItem(this, Count(), TreeView, NoSplitter);
    TreeView->GetCollection()->AuthorKind = win::BYTE(AuthorKind);
    // The first tree added is the default until focus, entry into another tree or a layout changes
    // it.
    if (FItems.isEmpty())
        Panel->DefaultTreeView = TreeView;
    FItems.append(item);
    return item;
}

TLxDocumentSubPanelItem* TLxDocumentSubPanelCollection::GetItem(int Index) const
{
    // An index out of range gives null; ImportCheckList uses this to skip entries for a panel that
    // does not exist.
    return Index >= 0 && Index < Count() ? FItems[Index] : nullptr;
}

// With Pending set, the next layout takes Value instead of the real heights, unless LookupHeights
// supplies others. A Value of -1 then reads as 0, so open trees start from the standard height.
void TLxDocumentSubPanelCollection::SetAllSavedHeights(int Value, bool Pending)
{
    for (TLxDocumentSubPanelItem* item : FItems) {
        item->SavedHeight = Value;
        item->HeightPending = Pending;
    }
}

void TLxDocumentSubPanelCollection::RememberAllHeights()
{
    for (TLxDocumentSubPanelItem* item : FItems)
        item->RememberHeight();
}

void TLxDocumentSubPanelCollection::RepaintAll()
{
    for (TLxDocumentSubPanelItem* item : FItems)
        for (TControl* control : {static_cast<TControl*>(item->Splitter), static_cast<TControl*>(item->Bar),
                                  static_cast<TControl*>(item->TreeView)})
            if (control && control->GetVisible())
                control->Invalidate();
}

TLxCustomDocumentTreeView* TLxDocumentSubPanelCollection::NextOpenTreeView(int Index) const
{
    // Closed items are passed over, so a splitter can resize against an open tree several places
    // further down.
    for (int i = Index + 1; i < Count(); ++i)
        if (FItems[i]->IsOpen())
            return FItems[i]->TreeView;
    return nullptr;
}

// One digit per item in order: three items with the middle one closed give "101". The string is
// the key into HeightMemory.
QString TLxDocumentSubPanelCollection::GetOpenPattern() const
{
    QString pattern;
    for (const TLxDocumentSubPanelItem* item : FItems)
        pattern += item->IsOpen() ? u'1' : u'0';
    return pattern;
}

QString TLxDocumentSubPanelCollection::GetHeightsText() const
{
    // The container height comes first, then one number per item, with 0 for a closed or hidden
    // one. A container of 600 with trees of 200 and 340 around a closed item gives
    // "600;200;0;340".
    QString text = QString::number(Panel->GetContainerHeight());
    for (const TLxDocumentSubPanelItem* item : FItems)
        text += u';' + QString::number(item->GetShownHeight());
    return text;
}

void TLxDocumentSubPanelCollection::StoreHeights()
{
    HeightMemory.SetValue(GetOpenPattern(), GetHeightsText());
}

// Returns the remembered item heights for the present pattern, without the leading container
// height, or an empty string when there is nothing usable.
QString TLxDocumentSubPanelCollection::LookupHeights()
{
    const QString pattern = GetOpenPattern();
    const QString stored = HeightMemory.GetValue(pattern);
    if (stored.isEmpty())
        return QString();
    const QStringList old = stored.split(u';');
    const QStringList now = GetHeightsText().split(u';');
    if (old.value(0) != now.value(0)) {
        // The container changed: these heights no longer fit.
        HeightMemory.Delete(HeightMemory.IndexOfKey(pattern));
        return QString();
    }
    QStringList result;
    // Stored heights are used only if at least one item still has its stored height. A closed item
    // shows 0 on both sides and so counts as a match; with every tree open and every height
    // different, the result is empty.
    bool anyEqual = false;
    for (int i = 1; i < old.size(); ++i) {
        result << old[i];
        if (i < now.size() && old[i] == now[i])
            anyEqual = true;
    }
    return anyEqual ? result.join(u';') : QString();
}

// Places one item at Top and returns the y below it. Space covers the whole item: with Space 224,
// a bar of 20 and a splitter of 4, the tree gets 200. For alBottom just the bar is placed and Top
// is returned unchanged, so the caller must keep its own position.
int TLxDocumentSubPanelCollection::PlaceItem(TLxDocumentSubPanelItem* Item, int Left, int Top, int Width, int Space,
                                             TAlign Align, bool LastOpen)
{
    if (!Item->Used) {
        Item->HideAll();
        return Top;
    }
    int y = Top;
    if (Item->HasBar) {
        Item->Bar->SetBounds(Left, y, Width, LxDocumentViewBarHeight);
        Item->Bar->Show();
        if (Align == alTop)
            y += LxDocumentViewBarHeight;
        Space -= LxDocumentViewBarHeight;
    } else {
        Item->Bar->Hide();
    }
    const bool showTree = Item->IsOpen() && Align == alTop;
    const bool showSplitter = Item->SplitterShown && Item->CanSplit() && Align == alTop;
    TLxCustomDocumentTreeView* tree = Item->TreeView;
    // The last open tree takes all remaining space and has no splitter, as no open tree lies below
    // it. Space can be negative in a very small panel, hence the lower bound of 0.
    if (LastOpen) {
        if (Item->Splitter)
            Item->Splitter->Hide();
        tree->SetBounds(Left, y, Width, std::max(Space, 0));
        tree->Show();
        return y + tree->GetHeight();
    }
    if (showTree) {
        tree->SetBounds(Left, y, Width, std::max(Space - (showSplitter ? LxDocumentSplitterHeight : 0), 0));
        tree->Show();
        y += tree->GetHeight();
    } else {
        tree->Hide();
    }
    if (showSplitter) {
        Item->Splitter->SetBounds(Left, y, Width, LxDocumentSplitterHeight);
        Item->Splitter->SetLeftTopControl(tree);
        // The lower partner is the next open tree, not simply the next item, whose tree may be
        // hidden.
        Item->Splitter->SetRightBottomControl(NextOpenTreeView(Item->Index));
        Item->Splitter->Show();
        y += LxDocumentSplitterHeight;
    } else if (Item->Splitter) {
        Item->Splitter->Hide();
    }
    return y;
}

// Works in passes: collect heights and ranges, give sizeless trees a standard height, take back
// any excess, then place items from both ends with the last open tree filling the gap. The order
// matters, as each pass uses the figures of the one before.
void TLxDocumentSubPanelCollection::LayoutSubPanels(int W, int H)
{
    Panel->LastHeight = Panel->GetContainerHeight();
    // Without SkipEmptyParts an empty lookup would split into one empty token, which would give
    // the first item a pending height of 0.
    const QStringList tokens = LookupHeights().split(u';', Qt::SkipEmptyParts);
    int firstUsed = -1, lastUsed = -1, firstOpen = -1, lastOpen = -1, used = 0, open = 0;
    for (int i = 0; i < Count(); ++i) {
        TLxDocumentSubPanelItem* item = FItems[i];
        // A pending height (a state just read) is what the layout is to use.
        if (item->SavedHeight >= 0 && !item->HeightPending)
            item->RememberHeight();
        // Marking the remembered height as pending makes GetLayoutHeight prefer it over the height
        // the tree has now.
        if (i < tokens.size()) {
            bool ok = false;
            const int value = tokens[i].toInt(&ok);
            item->SavedHeight = ok ? value : 0;
            item->HeightPending = true;
        }
        item->HeadHeight = 0;
        item->SplitterShown = false;
        if (item->Used) {
            if (firstUsed < 0)
                firstUsed = i;
            lastUsed = i;
            ++used;
        }
        if (item->IsOpen()) {
            if (firstOpen < 0)
                firstOpen = i;
            lastOpen = i;
            // A closed item cannot hold the default tree, so the default is dropped here and the
            // first open tree takes over at the end.
            ++open;
        } else if (item->TreeView == Panel->DefaultTreeView) {
            Panel->DefaultTreeView = nullptr;
        }
    }
    if (used == 0) {
        for (TLxDocumentSubPanelItem* item : FItems)
            item->HideAll();
        Panel->DefaultTreeView = nullptr;
        return;
    }
    // Items outside the used range are hidden here, since the placing loops do not reach them.
    // Unused items inside the range are hidden by PlaceItem.
    for (int i = 0; i < Count(); ++i)
        if (i < firstUsed || i > lastUsed)
            FItems[i]->HideAll();
    int heads = 0;
    int heights = 0;
    for (int i = firstUsed; i <= lastUsed; ++i) {
        TLxDocumentSubPanelItem* item = FItems[i];
        // A splitter needs an open tree below it, so it is allowed only above the last open item.
        // This has to be set before GetHeadHeight, which reads it.
        item->SplitterShown = i < lastOpen && item->CanSplit();
        item->HeadHeight = item->GetHeadHeight();
        item->Height = item->GetLayoutHeight(true);
        heads += item->HeadHeight;
        heights += item->Height;
    }
    // An even share of the space left after bars and splitters, counted over used items, closed
    // ones included. With H = 600, heads = 60 and three used items it is 180; it does not drop
    // below 20.
    const int standard = std::max(20, (H - heads) / used);
    if (open > 0) {
        for (int i = firstUsed; i <= lastUsed; ++i) {
            TLxDocumentSubPanelItem* item = FItems[i];
            if (item->IsOpen() && item->Height < 1) {
                item->Height = standard;
                heights += standard;
            }
        }
    }
    if (open > 0 && heads + heights > H) {
        // Items give back from the bottom up. With H = 600, heads = 60, a standard of 180 and
        // visible trees of 300, 200 and 180, the excess is 140: the third gives 0, the second 20
        // and the first 120, leaving 180 each. Trees still hidden, such as one just opened, can go
        // down to 20.
        int excess = heads + heights - H;
        // Visible trees give back first, down to the standard height, then hidden ones.
        for (const bool visible : {true, false}) {
            const int floor = visible ? standard : 20;
            for (int i = lastUsed; i >= firstUsed && excess > 0; --i) {
                TLxDocumentSubPanelItem* item = FItems[i];
                if (!item->IsOpen() || item->TreeView->GetVisible() != visible || item->Height <= 20)
                    continue;
                const int take = std::min(excess, std::max(item->Height - floor, 0));
                item->Height -= take;
                excess -= take;
            }
        }
    }
    // Closed items below the last open one are docked upwards from the lower edge. With H = 600
    // and two such bars of 20 they start at 580 and 560, and bottom ends at 560.
    int bottom = H;
    if (open > 0 && lastOpen < lastUsed) {
        for (int i = lastUsed; i > lastOpen; --i) {
            TLxDocumentSubPanelItem* item = FItems[i];
            const int h = item->HeadHeight + item->Height;
            PlaceItem(item, 0, bottom - h, W, h, alBottom, false);
            bottom -= item->Used ? h : 0;
        }
    }
    int y = 0;
    // With an open tree the loop stops before the last open item, which is placed afterwards. With
    // none open, the items are simply stacked from the top.
    const int end = open > 0 ? lastOpen : lastUsed + 1;
    for (int i = firstUsed; i < end; ++i) {
        TLxDocumentSubPanelItem* item = FItems[i];
        int h = item->HeadHeight + item->Height;
        if (open == 0 && i == lastUsed)
            h = bottom - y;
        y = PlaceItem(item, 0, y, W, h, alTop, false);
    }
    // The last open tree gets whatever lies between y and bottom, whatever height was worked out
    // for it. That absorbs division remainders and leaves no gap.
    if (open > 0)
        PlaceItem(FItems[lastOpen], 0, y, W, bottom - y, alTop, true);
    if (!Panel->DefaultTreeView && firstOpen >= 0)
        Panel->DefaultTreeView = FItems[firstOpen]->TreeView;
}

// ---- The event panel ----

TLxDocumentViewCustomEventPanel::TLxDocumentViewCustomEventPanel(TComponent* AOwner)
    : TLxDocumentViewCustomPanel(AOwner), FSubPanels(std::make_unique<TLxDocumentSubPanelCollection>(this))
{
    KesDocumentViewWaitResizeMessage();
    SetColor(LxDocumentPanelColor);
}

TLxDocumentViewCustomEventPanel::~TLxDocumentViewCustomEventPanel()
{
    // Clearing the flag first makes Rearrange and ApplyFont return at once if deleting the
    // sub-panels triggers them.
    FAttached = false;
    FSubPanels.reset();
}

int TLxDocumentViewCustomEventPanel::GetContainerHeight() const
{
    return GetParent() ? GetParent()->ClientHeight() : ClientHeight();
}

void TLxDocumentViewCustomEventPanel::EndUpdate()
{
    // The lower bound keeps a surplus EndUpdate from making the count negative, which would upset
    // the next update block.
    FUpdateCount = std::max(FUpdateCount - 1, 0);
    if (FUpdateCount == 0)
        Rearrange(true);
}

void TLxDocumentViewCustomEventPanel::SetAutherMode(TLxDocumentViewAutherMode Value)
{
    if (FAutherMode == Value)
        return;
    FAutherMode = Value;
    // The flag stays set while Rearrange is blocked and is handed to OnChangePanels by the next
    // full pass, which then clears it.
    PanelsChanged = true;
    Rearrange(true);
}

// A full pass arranges and lays out the sub-panels and raises OnChangePanels. A partial pass moves
// nothing and just stores the current heights. Both do nothing while detached or inside an update
// block.
void TLxDocumentViewCustomEventPanel::Rearrange(bool Full)
{
    if (!FAttached || FUpdateCount > 0 || !FSubPanels)
        return;
    // Placing the controls may move splitters; SplitterMoved ignores such moves while this flag is
    // set.
    FRearranging = true;
    try {
        if (Full) {
            ArrangeSubPanels();
            DisableAlign();
            FSubPanels->LayoutSubPanels(ClientWidth(), ClientHeight());
            EnableAlign();
        } else {
            LastHeight = GetContainerHeight();
        }
    } catch (...) {
        // If the layout was cut short after DisableAlign, alignment is still off here and must be
        // turned on again.
        if (AlignDisabled())
            EnableAlign();
    }
    FSubPanels->RepaintAll();
    if (Full) {
        if (OnChangePanels)
            OnChangePanels(this, PanelsChanged);
        PanelsChanged = false;
    }
    // Stored after the layout, so the memory holds the heights that were really applied.
    FSubPanels->StoreHeights();
    FSubPanels->RememberAllHeights();
    Invalidate();
    FRearranging = false;
}

void TLxDocumentViewCustomEventPanel::SetAllTreesState(bool Value)
{
    for (int i = 0; i < FSubPanels->Count(); ++i)
        FSubPanels->GetItem(i)->TreeView->GetCollection()->SetState(Value);
}

void TLxDocumentViewCustomEventPanel::ApplyFont()
{
    if (!FAttached || !FSubPanels)
        return;
    for (int i = 0; i < FSubPanels->Count(); ++i)
        FSubPanels->GetItem(i)->SetFont(Font());
}

int TLxDocumentViewCustomEventPanel::GetChangeDelay() const
{
    // The setters write to every tree, so the first one answers for all. This and the getters
    // below fall back to a fixed value when there are no sub-panels.
    return FSubPanels->Count() > 0 ? FSubPanels->GetItem(0)->TreeView->ChangeDelay : 0;
}

void TLxDocumentViewCustomEventPanel::SetChangeDelay(int Value)
{
    for (int i = 0; i < FSubPanels->Count(); ++i)
        FSubPanels->GetItem(i)->TreeView->ChangeDelay = Value;
}

TLxTreeItemClickMode TLxDocumentViewCustomEventPanel::GetClickMode() const
{
    return FSubPanels->Count() > 0 ? FSubPanels->GetItem(0)->TreeView->ClickMode : mticmCLICK;
}

void TLxDocumentViewCustomEventPanel::SetClickMode(TLxTreeItemClickMode Value)
{
    for (int i = 0; i < FSubPanels->Count(); ++i)
        FSubPanels->GetItem(i)->TreeView->ClickMode = Value;
}

bool TLxDocumentViewCustomEventPanel::GetViewShowHint() const
{
    return FSubPanels->Count() > 0 && FSubPanels->GetItem(0)->TreeView->GetShowHint();
}

void TLxDocumentViewCustomEventPanel::SetViewShowHint(bool Value)
{
    for (int i = 0; i < FSubPanels->Count(); ++i)
        FSubPanels->GetItem(i)->TreeView->SetShowHint(Value);
}

// T is deduced from Default alone and the getter's result is converted to it. That is why the
// colour getters wrap their defaults in TColor.
template <class T, class Get>
T TLxDocumentViewCustomEventPanel::ReadFirst(Get Getter, T Default) const
{
    return FSubPanels->Count() > 0 ? T(Getter(FSubPanels->GetItem(0)->TreeView)) : Default;
}

template <class Set>
void TLxDocumentViewCustomEventPanel::WriteAll(Set Setter)
{
    for (int i = 0; i < FSubPanels->Count(); ++i)
        Setter(FSubPanels->GetItem(i)->TreeView);
}

using TTree = TLxCustomDocumentTreeView;

TOstItemShowHintType TLxDocumentViewCustomEventPanel::GetItemShowHint() const
{
    return ReadFirst([](TTree* T) { return T->GetItemShowHint(); }, mishtNONE);
}

void TLxDocumentViewCustomEventPanel::SetItemShowHint(TOstItemShowHintType Value)
{
    WriteAll([Value](TTree* T) { T->SetItemShowHint(Value); });
}

int TLxDocumentViewCustomEventPanel::GetIndent() const
{
    return ReadFirst([](TTree* T) { return T->Indent; }, 0);
}

void TLxDocumentViewCustomEventPanel::SetIndent(int Value)
{
    WriteAll([Value](TTree* T) {
        T->Indent = Value;
        // Indent is assigned directly, so the repaint has to be asked for here.
        T->Invalidate();
    });
}

int TLxDocumentViewCustomEventPanel::GetItemHeight() const
{
    return ReadFirst([](TTree* T) { return T->GetItemHeight(); }, 0);
}

void TLxDocumentViewCustomEventPanel::SetItemHeight(int Value)
{
    WriteAll([Value](TTree* T) { T->SetItemHeight(Value); });
}

bool TLxDocumentViewCustomEventPanel::GetCanEditing() const
{
    return ReadFirst([](TTree* T) { return T->CanEditing; }, false);
}

void TLxDocumentViewCustomEventPanel::SetCanEditing(bool Value)
{
    WriteAll([Value](TTree* T) { T->CanEditing = Value; });
}

bool TLxDocumentViewCustomEventPanel::GetSelectDefaultColor() const
{
    return ReadFirst([](TTree* T) { return T->GetSelectDefaultColor(); }, true);
}

void TLxDocumentViewCustomEventPanel::SetSelectDefaultColor(bool Value)
{
    WriteAll([Value](TTree* T) { T->SetSelectDefaultColor(Value); });
}

TColor TLxDocumentViewCustomEventPanel::GetSelectEnterBackColor() const
{
    return ReadFirst([](TTree* T) { return T->GetSelectEnterBackColor(); }, TColor(clMenuHighlight));
}

void TLxDocumentViewCustomEventPanel::SetSelectEnterBackColor(TColor Value)
{
    WriteAll([Value](TTree* T) { T->SetSelectEnterBackColor(Value); });
}

TColor TLxDocumentViewCustomEventPanel::GetSelectLeaveBackColor() const
{
    return ReadFirst([](TTree* T) { return T->GetSelectLeaveBackColor(); }, TColor(clMenuBar));
}

void TLxDocumentViewCustomEventPanel::SetSelectLeaveBackColor(TColor Value)
{
    WriteAll([Value](TTree* T) { T->SetSelectLeaveBackColor(Value); });
}

TColor TLxDocumentViewCustomEventPanel::GetSelectEnterTextColor() const
{
    return ReadFirst([](TTree* T) { return T->GetSelectEnterTextColor(); }, TColor(clMenuText));
}

void TLxDocumentViewCustomEventPanel::SetSelectEnterTextColor(TColor Value)
{
    WriteAll([Value](TTree* T) { T->SetSelectEnterTextColor(Value); });
}

TColor TLxDocumentViewCustomEventPanel::GetSelectLeaveTextColor() const
{
    return ReadFirst([](TTree* T) { return T->GetSelectLeaveTextColor(); }, TColor(clMenuText));
}

void TLxDocumentViewCustomEventPanel::SetSelectLeaveTextColor(TColor Value)
{
    WriteAll([Value](TTree* T) { T->SetSelectLeaveTextColor(Value); });
}

// Points the tree's events at the panel. Visibility and the panel's own handlers are looked up
// when an event fires, so handlers assigned to the panel later still take effect.
void TLxDocumentViewCustomEventPanel::BindTree(TLxCustomDocumentTreeView* Tree)
{
    // A hidden tree does not reach the panel's events.
    auto shown = [Tree] { return Tree->GetVisible(); };
    Tree->OnClickedCheckbox = [this, shown](TObject* Sender, TLxDocumentTreeItem* Item) {
        if (shown() && OnClickedCheckbox)
            OnClickedCheckbox(Sender, Item);
    };
    Tree->OnItemClick = [this, shown](TObject* Sender, TLxTreeViewTypeKind Kind, TLxCustomTreeItem* Item,
                                      TObject* Frame, TLxTreeItemSourceAction Source, bool NewTab) {
        if (shown() && OnItemClick)
            OnItemClick(Sender, Kind, Item, Frame, Source, NewTab);
    };
    Tree->OnEnterItem = [this, Tree, shown](TObject* Sender, TTreeNode* Node) {
        if (!shown())
            return;
        // The default tree follows entry and focus even when the panel has no handler for the
        // event.
        DefaultTreeView = Tree;
        if (OnEnterItem)
            OnEnterItem(Sender, Node);
    };
    Tree->OnSetFocus = [this, Tree, shown](TObject* Sender) {
        if (!shown())
            return;
        DefaultTreeView = Tree;
        if (OnSetFocus)
            OnSetFocus(Sender);
    };
    Tree->OnKillFocus = [this, shown](TObject* Sender) {
        if (shown() && OnKillFocus)
            OnKillFocus(Sender);
    };
    Tree->OnEndedDragDrop = [this, shown](TObject* Sender, TTreeNode* Node) {
        if (shown() && OnEndedDragDrop)
            OnEndedDragDrop(Sender, Node);
    };
    Tree->OnPopupClick = [this, shown](TObject* Sender, TLxDocumentTreeItem* Item, int ManualID) {
        if (shown() && OnPopupClick)
            OnPopupClick(Sender, Item, ManualID);
    };
    Tree->OnPopupManuals = [this, shown](TObject* Sender, TLxCategoryTypeInfo* Info, QStringList* List) {
        if (shown() && OnPopupManuals)
            OnPopupManuals(Sender, Info, List);
    };
    Tree->OnChange = [this, shown](TObject* Sender, TTreeNode* Node) {
        if (shown() && OnChange)
            OnChange(Sender, Node);
    };
    Tree->OnDragOver = [this, shown](TObject* Sender, TObject* Source, int X, int Y, vcl::TDragState State,
                                     bool& Accept) {
        // Accept is passed on by reference; without a visible tree and a handler it keeps the
        // value it came with.
        if (shown() && OnDragOver)
            OnDragOver(Sender, Source, X, Y, State, Accept);
    };
    Tree->OnKeyDown = [this, shown](TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift) {
        if (shown() && OnKeyDown)
            OnKeyDown(Sender, Key, Shift);
    };
    Tree->OnKeyPress = [this, shown](TObject* Sender, QChar& Key) {
        if (shown() && OnKeyPress)
            OnKeyPress(Sender, Key);
    };
    Tree->OnPopupMenu = [this, shown](TObject* Sender, TTreeNode* Node, int X, int Y) {
        if (shown() && OnPopupMenu)
            OnPopupMenu(Sender, Node, X, Y);
    };
}

void TLxDocumentViewCustomEventPanel::SplitterMoved(TObject*)
{
    if (!FAttached || FRearranging)
        return;
    // The dragged heights must be stored before the full pass. Otherwise LookupHeights could
    // return the old ones: with "600;200;180;160" stored and 250, 130 and 160 on screen, the third
    // still matches, and the drag would be undone.
    FSubPanels->RememberAllHeights();
    Rearrange(false);
    // The trees below the splitter follow the new heights.
    Rearrange(true);
}

void TLxDocumentViewCustomEventPanel::SplitterPaint(TObject* Sender)
{
    auto* splitter = dynamic_cast<TLxDocumentSubPanelSplitter*>(Sender);
    if (!splitter)
        return;
    TCanvas* canvas = splitter->Canvas();
    const TRect r = splitter->GetClientRect();
    canvas->GetBrush()->SetColor(LxDocumentPanelColor);
    canvas->FillRect(r);
    canvas->GetPen()->SetColor(4);
    canvas->MoveTo(0, 0);
    canvas->LineTo(r.Right, 0);
}

void TLxDocumentViewCustomEventPanel::Attach(bool Value)
{
    if (!FSubPanels)
        return;
    for (int i = 0; i < FSubPanels->Count(); ++i) {
        TLxDocumentSubPanelItem* item = FSubPanels->GetItem(i);
        if (item->Splitter)
            item->Splitter->SetParent(Value ? this : nullptr);
        item->Bar->SetParent(Value ? this : nullptr);
        item->TreeView->SetParent(Value ? this : nullptr);
    }
    // Set after the parents, so resizes caused by parenting do not start a layout, yet before
    // ApplyFont and Rearrange, which both return early while it is false.
    FAttached = Value;
    if (Value) {
        ApplyFont();
        // Heights remembered from an earlier window are dropped, so the first layout starts
        // without them.
        FSubPanels->HeightMemory.Clear();
        Rearrange(true);
    }
}

void TLxDocumentViewCustomEventPanel::CreateWnd()
{
    TLxDocumentViewCustomPanel::CreateWnd();
    Attach(true);
}

void TLxDocumentViewCustomEventPanel::DestroyWnd()
{
    // Layout is switched off before the children lose their parent, and they are detached while
    // the panel's own window still exists.
    FAttached = false;
    Attach(false);
    TLxDocumentViewCustomPanel::DestroyWnd();
}

void TLxDocumentViewCustomEventPanel::PostWait(int Count)
{
    // The flag records whether a message is really on its way. If there is no window handle or
    // posting fails, it stays false and the next Resize tries again.
    FWaitPosted = HandleAllocated()
                  && win::PostMessage(WindowHandle(), KesDocumentViewWaitResizeMessage(), win::WPARAM(Count), 0);
}

void TLxDocumentViewCustomEventPanel::Resize()
{
    TLxDocumentViewCustomPanel::Resize();
    // One wait at a time: its last check sees every resize made meanwhile.
    if (!FWaitPosted)
        PostWait(SettleCount);
}

// Waits for the size to settle by sending itself a message that counts down. Starting from 3, the
// messages carry 3, 2, 1 and 0, and the last one measures. If the height differs from the previous
// measurement, a new countdown starts; if it is equal, the panel is laid out. A change of width
// alone can therefore settle after one countdown.
void TLxDocumentViewCustomEventPanel::Dispatch(TMessage& Message)
{
    if (Message.Msg != KesDocumentViewWaitResizeMessage()) {
        TLxDocumentViewCustomPanel::Dispatch(Message);
        return;
    }
    const int count = int(Message.WParam);
    if (count > 0) {
        PostWait(count - 1);
        return;
    }
    const int height = GetContainerHeight();
    if (height == MeasuredHeight) {
        // Cleared before the layout, so a resize that happens during it can start a new wait.
        FWaitPosted = false;
        LastHeight = height;
        // Stored with the new container height, so LookupHeights does not throw the entry away as
        // belonging to another size.
        FSubPanels->StoreHeights();
        Rearrange(true);
    } else {
        MeasuredHeight = height;
        PostWait(SettleCount);
    }
}

// ---- Check lists ----

namespace {

// The order carries meaning: the first four positions are sub-panel indexes when there are no
// title panels, and ImportCheckList treats position 4 as a document entry.
const char* const kCheckTags[] = {"type", "type2", "user", "user2", "doc"};

} // namespace

bool TLxDocumentViewCustomEventPanel::ExportCheckList(TKesSubDataResult& Result)
{
    Result = TKesSubDataResult();
    bool any = false;
    for (int i = 0; i < FSubPanels->Count(); ++i)
        any = any || FSubPanels->GetItem(i)->TreeView->GetCollection()->GetTotalCount() > 0;
    // With no items in any tree, no file is written and Result stays in its reset state.
    if (!any)
        return false;
    const bool titles = IsModelTitlePanel();
    QStringList lines;
    auto write = [&lines](TLxDocumentTreeCollection* Tree, const QString& Tag) {
        for (TOstCustomTreeItem* it = Tree->GetRoot()->GetFirstChild(); it; it = it->GetNext()) {
            const auto* item = dynamic_cast<TLxDocumentTreeItem*>(it);
            if (!item)
                continue;
            // Level 7 entries are written under the caller's tag by their text; level 6 entries
            // are written as "doc" under their link text, whatever the tag. CheckState 2 counts as
            // checked.
            if (item->Level == 7) {
                lines << KesCheckListLine(Tag, item->RawDocClass, item->Text, item->CheckState == 2);
            } else if (item->Level == 6) {
                QString text;
                item->GetLinkText(text);
                lines << KesCheckListLine(QStringLiteral("doc"), item->DocClass, text, item->CheckState == 2);
            }
        }
    };
    for (int i = 0; i < FSubPanels->Count(); ++i) {
        TLxDocumentTreeCollection* tree = FSubPanels->GetItem(i)->TreeView->GetCollection();
        if (titles) {
            // In title mode the first two trees are written twice, under a main tag and a second
            // tag. ImportCheckList drops the second entry where the main one came first.
            if (i > 1)
                continue;
            write(tree, QString::fromLatin1(i == 0 ? "type" : "user"));
            write(tree, QString::fromLatin1(tree->AuthorKind == 1 ? "user2" : "type2"));
        } else if (i < 4) {
            write(tree, QString::fromLatin1(kCheckTags[i]));
        }
    }
    return KesWriteCheckListFile(lines, Result);
}

// Reads a check-list file and applies its marks to the trees. Nodes with an unknown tag, no name,
// or a status other than 0 or 1 are skipped and do not stop the import.
bool TLxDocumentViewCustomEventPanel::ImportCheckList(const QString& Name, TLxDocumentTreeCollection* DocumentsTree)
{
    const TLxFovIOManager* manager = KesGetIOManager();
    if (Name.isEmpty() || !DocumentsTree || !manager)
        return false;
    // Only a plain name inside the check-list folder is taken.
    const QString path = manager->GetChecklistDataFileName(Name, false, 0);
    if (path.isEmpty() || !OstFileExists(path))
        return false;
    TOstMLDocumentParser document(true);
    if (!document.LoadFromFile(path, 0))
        return false;
    TOstMLNode* list = document.GetRoot()->FindElement(QStringLiteral("chklist"));
    // A list that is opened but not closed is refused as a whole, before any tree is touched.
    if (!list || (list->GetNodeType() == mlntStartTag && !list->FindEndNode()))
        return false;
    const bool titles = IsModelTitlePanel();
    QSet<QString> seenTypes;
    QSet<QString> seenUsers;
    QStringList names;
    bool result = false;
    // Paired with the EndUpdate loop at the end. A return added in between would leave the trees
    // in update mode.
    for (int i = 0; i < FSubPanels->Count(); ++i)
        FSubPanels->GetItem(i)->TreeView->GetCollection()->BeginUpdate(false);
    QCoreApplication::processEvents();
    for (TOstMLNode* node = list->GetFirstChild(); node; node = node->GetNextSibling()) {
        if (node->GetNodeType() != mlntStartTag && node->GetNodeType() != mlntEmptyTag)
            continue;
        const QString tag = node->GetName().toLower();
        int index = -1;
        for (int t = 0; t < 5; ++t)
            if (tag == QLatin1String(kCheckTags[t]))
                index = t;
        if (index < 0)
            continue;
        TOstMLAttributes* attributes = node->GetAttributes();
        const QString name = attributes->GetValue(QStringLiteral("name"));
        const QString status = attributes->GetValue(QStringLiteral("status")).trimmed();
        if (name.isEmpty() || (status != QStringLiteral("0") && status != QStringLiteral("1")))
            continue;
        bool numeric = true;
        int docClass = attributes->GetValue(QStringLiteral("docclass")).trimmed().toInt(&numeric);
        // A missing or non-numeric class counts as 0 and the entry is kept, while a number outside
        // 0 to 5 rejects it.
        if (!numeric)
            docClass = 0;
        if (docClass < 0 || docClass > 5)
            continue;
        // Set by the first well-formed entry, so true means the file held usable entries, not that
        // some item in a tree was changed.
        result = true;
        const win::BYTE state = status == QStringLiteral("1") ? 2 : 0;
        if (index == 4) {
            // A document is found by its link text in DocumentsTree, and its number is then
            // applied to every sub-panel. A number of 0 or less skips the entry.
            const std::intptr_t number = DocumentsTree->GetLinkNumberByText(name);
            if (number > 0)
                for (int i = 0; i < FSubPanels->Count(); ++i)
                    FSubPanels->GetItem(i)->TreeView->GetCollection()->SetCheckState(docClass, QString(), &names,
                                                                                     state, number);
        } else {
            int target = index;
            QSet<QString>* seen = nullptr;
            bool second = false;
            if (titles) {
                // Title mode folds four tags into two panels: "type" and "type2" go to panel 0,
                // "user" and "user2" to panel 1. For example, "user2" has index 3, so target is 1
                // and second is true.
                target = index <= 1 ? 0 : 1;
                seen = index <= 1 ? &seenTypes : &seenUsers;
                second = index == 1 || index == 3;
            }
            // The key joins class and upper-case name, so class 2 with "Abc" gives "2:ABC" and
            // case is ignored. A second-tag entry is skipped if its key was already seen for that
            // panel; a main-tag entry is applied even then.
            const QString key = QString::number(docClass) + u':' + name.toUpper();
            if (seen && second && seen->contains(key))
                continue;
            if (seen)
                seen->insert(key);
            if (TLxDocumentSubPanelItem* item = FSubPanels->GetItem(target))
                item->TreeView->GetCollection()->SetCheckState(docClass, name, nullptr, state, 0);
        }
        // Waiting events are handled after each applied entry, so the window keeps responding
        // during a long list.
        QCoreApplication::processEvents();
    }
    for (int i = 0; i < FSubPanels->Count(); ++i)
        FSubPanels->GetItem(i)->TreeView->GetCollection()->EndUpdate();
    return result;
}
