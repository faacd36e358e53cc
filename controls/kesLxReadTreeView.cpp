/*
 * Draws the shared tree pictures and turns the mouse, keyboard, hover and edit events of the trees
 * into calls of their handlers. Clicks, double clicks and Return meet in DoItemAction, which
 * decides whether OnItemClick fires; FClickFired and FDoublePressed carry state from one mouse
 * event to the next. Hovering is checked by a posted message that Dispatch passes to HoverReport,
 * held back by FHoverTime. Changes to items are reported through DoModified, and the edit, drag
 * and new folder paths then call DoRequestTask. The derived classes add pictures, folder creation
 * and colouring by host.
 */
#include "kesLxReadTreeView.h"

#include "LxCategoryTypeInfoDesktop.h"
#include "OstWinUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "VclControls.h"
#include "VclForms.h"
#include "VclGraphics.h"
#include "VclMessages.h"

#include "WinMessages.h"

#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <memory>

using namespace vcl;

namespace {

// The colour of the top-left pixel: transparent in both lists.
const QColor kMaskColor(0xFF, 0x00, 0xFF);

// Asked for on every message a tree dispatches: registered once and kept.
win::UINT MsgLxReaderTreeView()
{
    static TKesMessageCache cache;
    return KesRegisterMessageOnce(cache, QStringLiteral("WM_LXREADER_TREEVIEW"));
}

// The result is null for a null node, for a node of another class and for an item of another
// class, so callers may pass on whatever node they have.
TLxCustomTreeItem* ItemOfNode(TTreeNode* Node)
{
    auto* node = dynamic_cast<TOstTreeNode*>(Node);
    return node ? dynamic_cast<TLxCustomTreeItem*>(node->GetNodeItem()) : nullptr;
}

// The pictures are this program's own, in families of pairs, the second of each pair a
// little lighter (the alternate form): folders (21 to 24, each closed and then open),
// manuals (25 to 32, each closed and then open) and pages (the rest: documents,
// bookmarks, check lists, comments, topics).
QImage ItemStrip()
{
    // Picture i fills the slot that starts at i * 18, so picture 21 starts at x = 378.
    constexpr int size = 18;
    QImage strip(37 * size, size, QImage::Format_RGB32);
    strip.fill(kMaskColor);
    QPainter p(&strip);
    for (int i = 1; i < 37; ++i) {
        const int x = i * size;
        // Steps of 37 degrees keep neighbouring pictures apart in hue and wrap at 360: picture 10
        // gives 370 % 360 = 10.
        const int hue = (i * 37) % 360;
        QColor colour = QColor::fromHsv(hue, 160, 200);
        // In each run of eight the last four are lighter: 25 to 28 leave remainders 0 to 3, and 29
        // to 32 leave 4 to 7. Folders are drawn in a fixed colour and do not change with this.
        if ((i - 1) % 8 >= 4)
            colour = colour.lighter(125);
        const bool open = i % 2 == 0;
        if (i >= 21 && i <= 24) { // a folder
            const QColor folder = QColor::fromHsv(40, 170, 225);
            p.fillRect(x + 2, 3, 6, 3, folder);
            p.fillRect(x + 2, 5, 14, 10, folder);
            if (open)
                p.fillRect(x + 4, 8, 13, 7, folder.lighter(130));
        } else if (i >= 25 && i <= 32) { // a manual
            if (open) {
                p.fillRect(x + 1, 4, 7, 11, Qt::white);
                p.fillRect(x + 9, 4, 7, 11, Qt::white);
                p.setPen(colour.darker(150));
                p.drawRect(x + 1, 4, 15, 10);
                p.drawLine(x + 8, 4, x + 8, 14);
            } else {
                p.fillRect(x + 4, 2, 10, 14, colour);
                p.fillRect(x + 4, 2, 2, 14, colour.darker(140));
            }
        } else { // a page
            p.fillRect(x + 4, 2, 10, 14, Qt::white);
            p.setPen(colour.darker(150));
            p.drawRect(x + 4, 2, 9, 13);
            for (int y = 5; y < 14; y += 3)
                p.drawLine(x + 6, y, x + 11, y);
        }
    }
    // Index 0 stays empty: the view never draws it.
    p.end();
    // MakeList reads the transparent colour from this pixel, so it has to hold the mask colour.
    strip.setPixelColor(0, 0, kMaskColor);
    return strip;
}

QImage StateStrip()
{
    // There are five slots of 13 pixels: slot 0 stays blank, slot 1 is an empty box and slot 2 a
    // checked one.
    QImage strip(65, 17, QImage::Format_RGB32);
    strip.fill(kMaskColor);
    QPainter p(&strip);
    p.setPen(QColor(0x80, 0x80, 0x80));
    for (int i = 1; i < 5; ++i) {
        const int x = i * 13;
        p.drawRect(x + 1, 3, 10, 10);
        if (i == 2)
            p.fillRect(x + 3, 5, 7, 7, QColor(0x30, 0x30, 0x30)); // checked
        if (i == 3)
            p.drawLine(x + 4, 8, x + 8, 8); // closed folder: plus
        if (i == 3 || i == 1)
            continue;
        if (i == 4)
            p.drawLine(x + 4, 8, x + 8, 8); // open folder: minus
    }
    // Slot 3 starts at x = 39. Its horizontal stroke runs from 43 to 47 at y = 8, and this
    // vertical one at x = 45 crosses it in the middle to complete the plus.
    p.drawLine(3 * 13 + 6, 6, 3 * 13 + 6, 10);
    p.end();
    return strip;
}

std::unique_ptr<TImageList> MakeList(const QImage& Strip, int Width, int Height)
{
    auto list = std::make_unique<TImageList>(Width, Height);
    TBitmap bitmap;
    bitmap.SetImage(Strip);
    const QColor corner = Strip.pixelColor(0, 0);
    // TColor keeps red in the lowest byte and blue in the third, so a corner of FF, 00, FF packs
    // to 0xFF00FF.
    list->AddMasked(&bitmap, TColor(corner.red() | (corner.green() << 8) | (corner.blue() << 16)));
    return list;
}

} // namespace

bool KesIsFolderNode(TTreeNode* Node)
{
    auto* node = dynamic_cast<TOstTreeNode*>(Node);
    TOstTreeItem* item = node ? node->GetNodeItem() : nullptr;
    return item && item->Folder;
}

TImageList* KesTreeViewImages()
{
    // The list is built on the first call and shared by its users. The static keeps the ownership,
    // so callers must not delete it.
    static const std::unique_ptr<TImageList> list = MakeList(ItemStrip(), 18, 18);
    return list.get();
}

TImageList* KesTreeViewStates()
{
    static const std::unique_ptr<TImageList> list = MakeList(StateStrip(), 13, 17);
    return list.get();
}

int KesTreeViewItemHeight()
{
    // The 2 pixels are added after scaling: where the scale leaves the height of 18 as it is, a
    // row is 20 high.
    return OstScaleForDpi(KesTreeViewImages()->GetHeight()) + 2;
}

void KesApplyTreeItemList(const TLxCustomTreeCreateList* List, TLxCustomTreeView* View,
                          TLxReferAsyncTaskCommand Command)
{
    if (!List || !View)
        return;
    // Items are reported in list order, which for a list from ForceFolderPath puts each parent
    // before its children. The list is not freed here, and DoRequestTask is left to the caller.
    for (TLxCustomTreeItem* item : *List)
        View->DoModified(item, Command);
}

// ---------------------------------------------------------------------------------------
// TLxCustomTreeView

TLxCustomTreeView::TLxCustomTreeView(TComponent* AOwner) : TOstTreeItemView(AOwner), FHoverTime(TClock::now())
{
    MsgLxReaderTreeView();
    // A virtual call in a constructor reaches this class's own version, so TLxCustomImageTreeView
    // has to call it again to get its pictures.
    AssignImageLists();
    NodeClickExpand = false;
    ShowButtons = false;
    ShowLines = false;
    ShowRoot = false;
    RowSelect = false;
    HideSelection = false;
    MaxTextLength = 2048;
    SetItemHeight(KesTreeViewItemHeight());
    SetItemShowHint(mishtALLITEMS);
}

TTreeNode* TLxCustomTreeView::CreateNode()
{
    // The click and hover code casts nodes to TLxTreeNode and passes over others, so the tree has
    // to create this class.
    return new TLxTreeNode(Items());
}

void TLxCustomTreeView::AssignImageLists()
{
    Images = nullptr;
    StateImages = KesTreeViewStates();
}

TLxCustomTreeItem* TLxCustomTreeView::FindSiblingItem(const QString& Text, TLxCustomTreeItem* Parent,
                                                      TLxCustomTreeItem* Except)
{
    TOstTreeItems* model = GetItemsModel();
    if (!model)
        return nullptr;
    // A null Parent stands for the top level. The loop below walks the whole model and picks the
    // children of this parent, ignoring case in the text; Except keeps an item from clashing with
    // itself.
    TOstCustomTreeItem* parent = Parent ? static_cast<TOstCustomTreeItem*>(Parent) : model->GetRoot();
    for (TOstCustomTreeItem* item = model->GetFirstItem(); item; item = item->GetNext()) {
        auto* candidate = dynamic_cast<TLxCustomTreeItem*>(item);
        if (candidate && candidate != Except && candidate->GetParent() == parent
            && candidate->Text.compare(Text, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return nullptr;
}

TTreeNode* TLxCustomTreeView::FindSiblingNode(const QString& Text, TTreeNode* ParentNode, TTreeNode* ExceptNode)
{
    TLxCustomTreeItem* found = FindSiblingItem(Text, ItemOfNode(ParentNode), ItemOfNode(ExceptNode));
    return found ? dynamic_cast<TOstTreeNode*>(found->Node) : nullptr;
}

TLxTreeNode* TLxCustomTreeView::GetNodeUnderCursor() const
{
    TPoint mouse;
    if (!GetCursorPos(&mouse))
        return nullptr;
    const TPoint p = ScreenToClient(mouse);
    return dynamic_cast<TLxTreeNode*>(GetNodeAt(p.X, p.Y));
}

void TLxCustomTreeView::DoModified(TLxCustomTreeItem* Item, TLxReferAsyncTaskCommand Command)
{
    // Without a handler the item is not stamped either.
    if (!OnModified || !Item)
        return;
    // These commands mark the item with the current host and user; others, such as a move, leave
    // the marks as they are.
    if (Command == ratcNEW || Command == ratcREN || Command == ratcEDT || Command == ratcFDR) {
        Item->Host = TLxFovIOManager::GetHostName();
        Item->User = TLxFovIOManager::GetUserName();
    }
    if (Command == ratcFRM)
        Item->StampData();
    // Either pointer is null when there is no such neighbour or it is of another class, so the
    // handler has to allow for that.
    auto* previous = dynamic_cast<TLxCustomTreeItem*>(Item->GetPrevSibling());
    auto* parent = dynamic_cast<TLxCustomTreeItem*>(Item->GetParent());
    OnModified(this, Item, previous, parent, Command);
}

void TLxCustomTreeView::DoRequestTask()
{
    if (OnRequestTask)
        OnRequestTask(this);
}

void TLxCustomTreeView::HoverCheck()
{
    // The check is posted and not called, so it runs from the message loop after the current
    // event.
    if (HandleAllocated())
        win::PostMessage(WindowHandle(), MsgLxReaderTreeView(), 0, 0);
}

void TLxCustomTreeView::HoverReset()
{
    FClickFired = false;
    // With the node forgotten, the next check can report it again although the mouse has not
    // moved.
    FHoverNode = nullptr;
    FHoverTime = TClock::now();
}

void TLxCustomTreeView::HoverReport()
{
    // FHoverTime is the earliest moment for a report. Mouse moves and presses push it HoverDelayMs
    // ahead, so after a move a node is reported only when the mouse has rested that long.
    if (!CanFocus() || !Showing() || TClock::now() < FHoverTime)
        return;
    TLxTreeNode* node = GetNodeUnderCursor();
    if (!node) {
        // Off the nodes the memory is cleared, so coming back to the same node reports it again,
        // while staying on it does not.
        FHoverNode = nullptr;
        return;
    }
    if (node == FHoverNode)
        return;
    FHoverNode = node;
    DoEnterItem(node);
}

void TLxCustomTreeView::DoEnterItem(TTreeNode* Node)
{
    if (OnEnterItem)
        OnEnterItem(this, Node);
    ShowItemHint(Node);
}

void TLxCustomTreeView::DoSetFocus()
{
    if (OnSetFocus && Showing() && CanFocus())
        OnSetFocus(this);
}

void TLxCustomTreeView::DoKillFocus()
{
    if (OnKillFocus)
        OnKillFocus(this);
}

void TLxCustomTreeView::Dispatch(TMessage& Message)
{
    // The base class goes first, so the focus handlers run after its own handling of the message.
    TOstTreeItemView::Dispatch(Message);
    if (Message.Msg == WM_SETFOCUS)
        DoSetFocus();
    else if (Message.Msg == WM_KILLFOCUS)
        DoKillFocus();
    else if (Message.Msg == MsgLxReaderTreeView())
        HoverReport();
}

void TLxCustomTreeView::DoItemAction(TLxTreeItemSourceAction Source)
{
    if (IsLocked() || IsEditing())
        return;
    BeginAction();
    try {
        TTreeNode* selected = GetSelected();
        // The node acted on counts as already hovered, so HoverReport does not announce it
        // straight afterwards.
        FHoverNode = selected;
        auto* node = dynamic_cast<TLxTreeNode*>(selected);
        bool fire = OnItemClick && node;
        // Where single clicks act too, a double click fires only if the click before it did. In
        // mticmBOTHCLICK the first click fires and sets FClickFired, the double click finds it set
        // and fires, and the flag then drops because the source is not mtisaCLICK.
        if (fire && Source == mtisaDBLCLICK && ClickMode != mticmDBLCLICK) {
            fire = FClickFired;
        } else if (fire && Source != mtisaENTER) {
            // A mouse action has to hit the node: the full row with RowSelect, otherwise its text,
            // widened to the left by the picture if it has one. With pictures 18 wide that adds 20
            // pixels. Return skips this test.
            TRect r = node->DisplayRect(!RowSelect);
            if (!RowSelect && Images && node->ImageIndex > 0)
                r.Left -= Images->GetWidth() + 2;
            TPoint mouse;
            fire = GetCursorPos(&mouse) && r.Contains(ScreenToClient(mouse));
        }
        TLxCustomTreeItem* item = fire ? ItemOfNode(node) : nullptr;
        if (item) {
            FClickFired = Source == mtisaCLICK;
            OnItemClick(this, TypeKind, item, nullptr, Source, false);
            ShowItemHint(node);
        }
    } catch (...) {
        // The action is ended on this way out too, so that BeginAction and EndAction stay paired.
        EndAction();
        throw;
    }
    EndAction();
}

void TLxCustomTreeView::Click()
{
    FClickFired = false;
    if (IsLocked())
        return;
    // The release that ends a double click is no click of its own (the class library
    // reports one): the double click has fired already.
    const bool afterDouble = FDoublePressed;
    FDoublePressed = false;
    // The pairs nest, since DoItemAction opens an action of its own inside this one.
    BeginAction();
    if (!afterDouble && (ClickMode == mticmCLICK || ClickMode == mticmBOTHCLICK))
        DoItemAction(mtisaCLICK);
    TOstTreeItemView::Click();
    EndAction();
}

void TLxCustomTreeView::DblClick()
{
    if (IsLocked())
        return;
    BeginAction();
    if (ClickMode == mticmDBLCLICK || ClickMode == mticmBOTHCLICK)
        DoItemAction(mtisaDBLCLICK);
    TOstTreeItemView::DblClick();
    EndAction();
    // The flag drops after the double click, so the next one again needs a click that fired.
    FClickFired = false;
}

void TLxCustomTreeView::KeyPress(QChar& Key)
{
    TOstTreeItemView::KeyPress(Key);
    if (Key.isNull() || IsEditing())
        return;
    if (Key.unicode() == VK_RETURN) {
        // Return acts only without Shift, Ctrl, Alt or a pressed mouse button.
        const bool free = (QGuiApplication::queryKeyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0
                          && QGuiApplication::mouseButtons() == Qt::NoButton;
        if (free) {
            Key = QChar();
            FClickFired = false;
            DoItemAction(mtisaENTER);
            return;
        }
    }
    // Other control characters, a Return with a modifier among them, end here; the base class has
    // already seen them.
    if (Key.unicode() < 32)
        Key = QChar();
}

void TLxCustomTreeView::KeyDown(win::WORD& Key, TShiftState Shift)
{
    // An arrow with Alt alone is blanked before the base class can act on it. With Shift or Ctrl
    // added, the key passes unchanged.
    if (Key >= VK_LEFT && Key <= VK_DOWN && (Shift & (ssAlt | ssShift | ssCtrl)) == ssAlt)
        Key = 0;
    TOstTreeItemView::KeyDown(Key, Shift);
}

void TLxCustomTreeView::KeyUp(win::WORD& Key, TShiftState Shift)
{
    if (Key >= VK_LEFT && Key <= VK_DOWN && (Shift & (ssAlt | ssShift | ssCtrl)) == ssAlt)
        Key = 0;
    TOstTreeItemView::KeyUp(Key, Shift);
}

void TLxCustomTreeView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // The press is remembered for its release, where Click reads and clears the flag.
    FDoublePressed = Button == mbLeft && (Shift & ssDouble);
    TOstTreeItemView::MouseDown(Button, Shift, X, Y);
    if (!GetMultiSelect()) {
        TTreeNode* selected = GetSelected();
        // With single selection the items' own flags are brought in line with the tree: only the
        // item of the selected node may keep Selected.
        for (int i = 0; i < Items()->Count(); ++i) {
            TTreeNode* node = Items()->Item(i);
            if (node != selected)
                if (TLxCustomTreeItem* item = ItemOfNode(node))
                    item->Selected = false;
        }
        Invalidate();
        KesSetFocusSafely(this);
    }
    // The pressed node is taken as known, so resting on it after the press brings no hover report.
    FHoverNode = GetNodeAt(X, Y);
    FHoverTime = TClock::now() + std::chrono::milliseconds(HoverDelayMs);
}

void TLxCustomTreeView::MouseMove(TShiftState Shift, int X, int Y)
{
    TOstTreeItemView::MouseMove(Shift, X, Y);
    FHoverTime = TClock::now() + std::chrono::milliseconds(HoverDelayMs);
}

bool TLxCustomTreeView::DoShowItemHint(TTreeNode* Node, THintWindow* Hint, const TRect& NodeRect,
                                       const TPoint& MousePos, QString& Text, TRect& HintRect)
{
    const bool accept = TOstTreeItemView::DoShowItemHint(Node, Hint, NodeRect, MousePos, Text, HintRect);
    if (accept && !Text.isEmpty()) {
        // The size is read before the corners move, because shifting Left or Top alone would
        // change it. With a node bottom of 60 and the mouse at X = 100, a hint whose left was 80
        // goes to left 96, top 64.
        const int width = HintRect.Width();
        const int height = HintRect.Height();
        HintRect.Left = std::max(HintRect.Left, MousePos.X - 4);
        HintRect.Top = std::max(NodeRect.Bottom + 4, 0);
        HintRect.Right = HintRect.Left + width;
        HintRect.Bottom = HintRect.Top + height;
    }
    return accept;
}

void TLxCustomTreeView::DoEndedEdit(TTreeNode* Node)
{
    TOstTreeItemView::DoEndedEdit(Node);
    if (TLxCustomTreeItem* item = ItemOfNode(Node)) {
        // The time is stamped before the report, so the handler gets the item with its new time.
        item->StampTime();
        DoModified(item, ratcREN);
        DoRequestTask();
    }
}

void TLxCustomTreeView::DoEndedDragDrop(TTreeNode* Node)
{
    // The item is taken before the base class handles the drop, so the report does not depend on
    // what the node holds afterwards.
    TLxCustomTreeItem* item = ItemOfNode(Node);
    TOstTreeItemView::DoEndedDragDrop(Node);
    if (item) {
        DoModified(item, ratcMOV);
        DoRequestTask();
    }
}

void TLxCustomTreeView::CMFontChanged(TMessage& Message)
{
    TOstTreeItemView::CMFontChanged(Message);
    if (!GetParent())
        return;
    const int text = QFontMetrics(Font()->ToQFont()).height() + 2;
    // Rows grow only when the text needs more than the standard height. Where that is 20, a font
    // height of 24 sets 26, while one of 18 gives just 20 and changes nothing.
    if (text > KesTreeViewItemHeight())
        SetItemHeight(text);
}

// ---------------------------------------------------------------------------------------
// TLxCustomMainTreeView

TLxCustomMainTreeView::TLxCustomMainTreeView(TComponent* AOwner) : TLxCustomTreeView(AOwner)
{
    SetSelectDefaultColor(false);
    SetColor(TColor(0x444444));
    // Written blue first: 0xD0C6C0 is red C0, green C6, blue D0.
    SetSelectEnterBackColor(TColor(0xD0C6C0));
    SetSelectLeaveBackColor(TColor(0xA0A0A0));
    SetSelectEnterTextColor(TColor(0x333333));
    SetSelectLeaveTextColor(TColor(0x333333));
    Font()->SetColor(TColor(0xC6C6C6));
    SetBorderStyle(bsNone);
    BevelKind = bkNone;
    BevelInner = bvNone;
    BevelOuter = bvNone;
}

// ---------------------------------------------------------------------------------------
// TLxCustomImageTreeView

TLxCustomImageTreeView::TLxCustomImageTreeView(TComponent* AOwner) : TLxCustomMainTreeView(AOwner)
{
    AssignImageLists();
}

void TLxCustomImageTreeView::AssignImageLists()
{
    Images = KesTreeViewImages();
    StateImages = KesTreeViewStates();
}

TLxCustomTreeItem* TLxCustomImageTreeView::MakeFolderItem(TLxCustomTreeItem*, std::uint32_t, const QString&)
{
    // Without an override no folder can be made, and AddNewFolder then returns null.
    return nullptr;
}

TLxCustomTreeItem* TLxCustomImageTreeView::AddNewFolder(const TLxLanguageSelection& Language, const QString& BaseName)
{
    if (!CanFocus() || !Showing() || !GetItemsModel())
        return nullptr;
    TTreeNode* selected = GetSelected();
    TLxCustomTreeItem* parent = nullptr;
    // The new folder goes inside a selected folder only if that is expanded; otherwise it goes
    // beside the selected node, or to the top level when nothing is selected.
    if (selected && dynamic_cast<TLxTreeNode*>(selected) && KesIsFolderNode(selected) && selected->GetExpanded())
        parent = ItemOfNode(selected);
    else if (selected)
        parent = ItemOfNode(selected->GetParent());
    QString name = BaseName;
    // Counting starts at 2 for the first clash: with "Notes" and "Notes (2)" taken among the
    // siblings, the result is "Notes (3)".
    for (int n = 2; FindSiblingItem(name, parent, nullptr); ++n)
        name = BaseName + QStringLiteral(" (") + QString::number(n) + u')';
    ClearSelection();
    if (selected)
        SetSelected(nullptr);
    TLxCustomTreeItem* folder = MakeFolderItem(parent, KesSelectionMainLangId(Language, false), name);
    if (!folder)
        return nullptr;
    folder->StampTime();
    // The nodes are rebuilt before folder->Node is used to select the new folder.
    RebuildNodes();
    if (auto* node = dynamic_cast<TOstTreeNode*>(folder->Node))
        SetSelected(node);
    DoModified(folder, ratcNEW);
    DoRequestTask();
    // Editing starts after the folder has been reported as ratcNEW under its provisional name; the
    // name typed by the user follows as ratcREN from DoEndedEdit.
    BeginEditSelected(false);
    return folder;
}

// ---------------------------------------------------------------------------------------
// TLxCustomEditorTreeView

TLxCustomEditorTreeView::TLxCustomEditorTreeView(TComponent* AOwner) : TLxCustomImageTreeView(AOwner)
{
    CanEditing = true;
    EditMaxLength = 64;
}

void TLxCustomEditorTreeView::SetHostColorDistinction(bool Value)
{
    if (FHostColorDistinction == Value)
        return;
    FHostColorDistinction = Value;
    Invalidate();
}

void TLxCustomEditorTreeView::DoItemTextColor(TTreeNode* Node, TCustomDrawState State, TCustomDrawStage Stage,
                                              QString& Text, TColor& Color)
{
    // The base class chooses its colour first, so the colour for a foreign host replaces it.
    TLxCustomImageTreeView::DoItemTextColor(Node, State, Stage, Text, Color);
    if (!FHostColorDistinction || !dynamic_cast<TLxTreeNode*>(Node))
        return;
    // Host names are compared without regard to case, so a different spelling alone does not mark
    // an item as foreign.
    if (TLxCustomTreeItem* item = ItemOfNode(Node))
        if (item->GetHost().compare(TLxFovIOManager::GetHostName(), Qt::CaseInsensitive) != 0)
            Color = TColor(0xC6C600);
}

TLxCustomTreeItem* TLxCustomEditorTreeView::ForceFolderPath(const TLxLanguageSelection& Language, const QString& Path,
                                                            TLxCustomTreeCreateList*& Created)
{
    // Created stays null until a folder has to be made. The list is then allocated here and left
    // to the caller, who must look at it even when the result is null, because a later folder may
    // have failed.
    Created = nullptr;
    TOstTreeItems* model = GetItemsModel();
    if (Path.isEmpty() || !model)
        return nullptr;
    TLxCustomTreeItem* current = nullptr;
    // The path is cut at character 3 and empty parts are dropped, so A, B and C with a doubled
    // separator between B and C still give three levels.
    const QStringList parts = Path.split(QChar(3), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        TOstCustomTreeItem* parent = current ? static_cast<TOstCustomTreeItem*>(current) : model->GetRoot();
        TLxCustomTreeItem* found = nullptr;
        // Only the direct children of the level reached so far are compared, so a folder of the
        // same name elsewhere does not match.
        for (int i = 0; i < parent->GetCount() && !found; ++i) {
            auto* child = dynamic_cast<TLxCustomTreeItem*>(parent->GetChild(i));
            if (child && child->Text.compare(part, Qt::CaseInsensitive) == 0)
                found = child;
        }
        if (!found) {
            found = CreateFolderItem(current, KesSelectionMainLangId(Language, false), part);
            if (!found)
                return nullptr;
            if (!Created)
                Created = new TLxCustomTreeCreateList;
            // Appending on the way down keeps parents before children: if A exists and B and C do
            // not, the list is B, C. The nodes are not rebuilt and nothing is reported here;
            // KesApplyTreeItemList can report the list.
            Created->append(found);
        }
        current = found;
    }
    return current;
}
