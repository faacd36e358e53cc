/*
 * Draws a title bar with a plus or minus sign and, below it, a three-column list whose rows come
 * from a callback. A click on the title only raises OnOpenPanel; the panel opens or closes when
 * SetOpened is called, which lays it out anew. Resizes and mouse moves post one registered message
 * to the panel's own window, and WndProc passes it to FitFirstColumn or CheckHint. Messages
 * overtaken by a newer resize or mouse position are dropped there.
 */
#include "LxOpenCloseListPanel.h"

#include "kesLxMessages.h"

#include "VclForms.h"
#include "VclGraphics.h"
#include "VclImgList.h"
#include "WinMessages.h"

#include <QFontMetrics>

#include <limits>

using namespace vcl;

namespace {

constexpr int TitleBarHeight = 25;
constexpr int RowHeight = 20;
// What the list's frame and vertical scroll bar take from its width.
constexpr int ScrollBarWidth = 17;
constexpr int EdgeWidth = 2;

} // namespace

// ---- Title bar button ----

TLxOpenCloseTitleBarButton::TLxOpenCloseTitleBarButton(TComponent* AOwner) : TOstButtonControl(AOwner)
{
    SetAlign(alTop);
    SetAlignment(taLeftJustify);
    SetHeight(TitleBarHeight);
    SetShowGradation(false);
    SetShowUnderLine(false);
    SetParentColor(false);
    SetColor(clBtnFace);
    SetParentFont(true);
}

void TLxOpenCloseTitleBarButton::SetOpened(bool Value)
{
    if (FOpened == Value)
        return;
    FOpened = Value;
    Invalidate();
}

void TLxOpenCloseTitleBarButton::SetShowPlusMinus(bool Value)
{
    if (FShowPlusMinus == Value)
        return;
    FShowPlusMinus = Value;
    Invalidate();
}

void TLxOpenCloseTitleBarButton::DrawClientText(const TRect& Rect, TOstButtonStatus AStatus, const QString& Text)
{
    if (!FShowPlusMinus) {
        TOstButtonControl::DrawClientText(Rect, AStatus, Text);
        return;
    }
    TCanvas* c = DrawCanvas();
    const int cx = Rect.Left + SignBoxWidth / 2;
    const int cy = Rect.Top + Rect.Height() / 2;
    // The bars of the sign, each outlined: shadow at the bottom right, highlight at the
    // top left.
    auto bar = [c](int left, int top, int width, int height) {
        const TRect r(left, top, left + width, top + height);
        c->GetBrush()->SetStyle(bsSolid);
        c->GetBrush()->SetColor(clNavy);
        c->FillRect(r);
        c->GetPen()->SetColor(clBtnHighlight);
        c->MoveTo(r.Left - 1, r.Bottom);
        c->LineTo(r.Left - 1, r.Top - 1);
        c->LineTo(r.Right, r.Top - 1);
        c->GetPen()->SetColor(clBtnShadow);
        c->LineTo(r.Right, r.Bottom);
        c->LineTo(r.Left - 1, r.Bottom);
    };
    // In the 25 wide box cx is Left + 12, so this bar runs from Left + 5 to Left + 19. The upright
    // bar below crosses it at the centre; leaving it out turns the plus into a minus.
    bar(cx - 7, cy - 2, 14, 4);
    if (!FOpened)
        bar(cx - 2, cy - 7, 4, 14);
    TRect rest = Rect;
    rest.Left += SignBoxWidth;
    TOstButtonControl::DrawClientText(rest, AStatus, Text);
}

// ---- List view ----

TLxOpenCloseListView::TLxOpenCloseListView(TComponent* AOwner) : TListView(AOwner)
{
    // The source delivers the first column as the caption and the others as sub-items, in column
    // order. Before SetVirtualRows has set a source, the item is left as it is.
    OnData = [this](TObject*, TListItem* Item) {
        if (!FSource || !Item)
            return;
        QString caption;
        QStringList subItems;
        FSource(Item->Index(), caption, subItems);
        Item->Caption = caption;
        for (const QString& s : subItems)
            Item->SubItems()->Add(s);
    };
}

void TLxOpenCloseListView::SetVirtualRows(int Count, TRowSource Source)
{
    // Stored before the count is set, so that a row asked for from then on comes from the new
    // source. The source is kept until the next call, so whatever it refers to must live as long.
    FSource = std::move(Source);
    OwnerData = true;
    Items()->SetCount(Count);
    Invalidate();
}

QString TLxOpenCloseListView::CellText(int Row, int Column) const
{
    TListItem* item = Items()->Item(Row);
    if (!item || Column < 0)
        return QString();
    return Column == 0 ? item->Caption : item->SubItems()->Strings(Column - 1);
}

// ---- Panel ----

win::UINT TLxOpenCloseListPanel::ResizeMessage()
{
    static TKesMessageCache cache{0};
    return KesRegisterMessageOnce(cache, QStringLiteral("WM_OPENCLOSEPANEL_RESIZE"));
}

TLxOpenCloseListPanel::TLxOpenCloseListPanel(TComponent* AOwner) : TCustomControl(AOwner)
{
    ResizeMessage();
    SetParentFont(true);

    FButton = new TLxOpenCloseTitleBarButton(this);
    FButton->SetParent(this);
    FButton->SetTabStop(true);
    FButton->SetTabOrder(0);
    FButton->OnClick = [this](TObject*) {
        if (OnOpenPanel)
            OnOpenPanel(this);
    };

    // A report list makes its rows at least as high as its small images, so an image list one
    // pixel wide sets the row height without showing a picture.
    FImages = std::make_unique<TImageList>(1, RowHeight);
    FListView = new TLxOpenCloseListView(this);
    FListView->SetParent(this);
    FListView->SetTabStop(true);
    FListView->SetTabOrder(1);
    FListView->ViewStyle = vsReport;
    FListView->GridLines = true;
    FListView->ReadOnly = true;
    FListView->RowSelect = true;
    FListView->SmallImages = FImages.get();
    FListView->SetParentFont(true);
    FListView->SetParentColor(false);
    FListView->SetColor(clWindow);
    const TAlignment alignments[3] = {taLeftJustify, taCenter, taCenter};
    const int widths[3] = {200, 140, 100};
    for (int i = 0; i < 3; ++i) {
        TListColumn* column = FListView->Columns()->Add();
        column->Alignment = alignments[i];
        column->Width = widths[i];
    }
    FListView->Columns()->Changed();
    FListView->OnResize = [this](TObject*) { ListViewResized(); };
    FListView->OnMouseMove = [this](TObject*, TShiftState Shift, int X, int Y) { ListMouseMove(Shift, X, Y); };
    LayoutPanel();
}

TLxOpenCloseListPanel::~TLxOpenCloseListPanel()
{
    FDestroying = true;
    // These handlers capture this panel, and FImages is destroyed with the members, before the
    // base class destructor runs. The list view must let go of them here so that it does not reach
    // them later.
    FListView->OnResize = nullptr;
    FListView->OnMouseMove = nullptr;
    FListView->SmallImages = nullptr;
}

void TLxOpenCloseListPanel::CreateWnd()
{
    TCustomControl::CreateWnd();
    LayoutPanel();
}

void TLxOpenCloseListPanel::SetOpened(bool Value)
{
    if (FOpened == Value)
        return;
    FOpened = Value;
    LayoutPanel();
}

int TLxOpenCloseListPanel::TitleHeight() const
{
    return FButton->GetHeight();
}

int TLxOpenCloseListPanel::OpenMinHeight() const
{
    return TitleHeight() + RowHeight;
}

void TLxOpenCloseListPanel::LayoutPanel()
{
    if (FDestroying)
        return;
    FButton->SetOpened(FOpened);
    if (FOpened) {
        Constraints.MinHeight = OpenMinHeight();
        FListView->SetAlign(alClient);
        FListView->SetVisible(true);
        // Only a panel that is too low is raised; a greater height given from outside stays.
        if (GetHeight() < OpenMinHeight())
            SetHeight(OpenMinHeight());
    } else {
        // The minimum has to go first, or it would hold the panel at title plus one row (25 + 20 =
        // 45) when the height is set to the title alone.
        Constraints.MinHeight = 0;
        FListView->SetVisible(false);
        SetHeight(TitleHeight());
    }
}

QString TLxOpenCloseListPanel::GetText(int Index) const
{
    return Index >= 0 && Index < 4 ? FTexts[Index] : QString();
}

void TLxOpenCloseListPanel::SetText(int Index, const QString& Value)
{
    if (Index < 0 || Index >= 4)
        return;
    FTexts[Index] = Value;
    if (Index == 0) {
        FButton->SetCaption(Value);
        return;
    }
    if (TListColumn* column = FListView->Columns()->Items(Index - 1)) {
        column->Caption = Value;
        FListView->Columns()->Changed();
    }
}

void TLxOpenCloseListPanel::ListViewResized()
{
    if (FDestroying)
        return;
    if (!HandleAllocated()) {
        // Nothing queues before the window exists: the size is final for now.
        FitFirstColumn();
        return;
    }
    // Starts again at 0 because signed overflow is undefined. The number travels in LParam, and
    // WndProc compares it with the counter to tell a late message from the current one.
    FResizeCounter = FResizeCounter == std::numeric_limits<win::LPARAM>::max() ? 0 : FResizeCounter + 1;
    win::PostMessage(WindowHandle(), ResizeMessage(), 0, FResizeCounter);
}

void TLxOpenCloseListPanel::FitFirstColumn()
{
    TListColumns* columns = FListView->Columns();
    if (columns->Count() < 3)
        return;
    // With the initial widths and a list 500 wide the first column gets 500 - 17 - 4 - 140 - 100 -
    // 4 = 235. When the result is not positive, the column keeps its width.
    const int width = FListView->GetWidth() - ScrollBarWidth - 2 * EdgeWidth - columns->Items(1)->Width
        - columns->Items(2)->Width - 4;
    FLastListWidth = FListView->GetWidth();
    if (width > 0 && columns->Items(0)->Width != width) {
        columns->Items(0)->Width = width;
        columns->Changed();
    }
}

void TLxOpenCloseListPanel::ListMouseMove(TShiftState Shift, int X, int Y)
{
    // No hint is looked for while a mouse button is held.
    if (Shift & (ssLeft | ssRight | ssMiddle))
        return;
    FMousePos = TPoint{X, Y};
    // WParam 0 marks a resize, so X travels as X + 1 and column pixel 0 arrives as 1; WndProc
    // takes the 1 off again.
    if (HandleAllocated())
        win::PostMessage(WindowHandle(), ResizeMessage(), win::WPARAM(X + 1), win::LPARAM(Y));
}

void TLxOpenCloseListPanel::CheckHint(int X, int Y)
{
    // Moves that queued up behind each other are skipped until the one for the latest position
    // comes.
    if (FMousePos.X != X || FMousePos.Y != Y)
        return;
    int item = FListView->IndexAt(X, Y);
    int column = -1;
    if (item >= 0) {
        int right = 0;
        TListColumns* columns = FListView->Columns();
        // Adds up the widths from the left: with columns of 235, 140 and 100, X = 250 is past 235
        // but below 375, so column 1. A point right of the last column counts as no cell.
        for (int i = 0; i < columns->Count(); ++i) {
            right += columns->Items(i)->Width;
            if (X < right) {
                column = i;
                break;
            }
        }
        if (column < 0)
            item = -1;
    }
    if (item == FHintItem && column == FHintColumn)
        return;
    if (FHintItem >= 0 || FHintColumn >= 0)
        Application->CancelHint();
    // Recorded even when the cell turns out to need no hint, so that further moves inside it
    // return at the check above without measuring the text again.
    FHintItem = item;
    FHintColumn = column;
    FListView->Hint.clear();
    FListView->SetShowHint(false);
    if (item < 0)
        return;
    const QString text = FListView->CellText(item, column);
    const int columnWidth = FListView->Columns()->Items(column)->Width;
    // A text counts as fitting only if it is narrower than the column with three dots added, so
    // one that just fits still gets a hint.
    if (text.isEmpty() || QFontMetrics(FListView->Font()->ToQFont()).horizontalAdvance(text + QStringLiteral("..."))
            < columnWidth)
        return;
    FListView->Hint = text;
    FListView->SetShowHint(true);
    Application->ActivateHint(FListView->ClientToScreen(TPoint{X, Y}));
}

void TLxOpenCloseListPanel::WndProc(TMessage& Message)
{
    if (Message.Msg == ResizeMessage() && !FDestroying) {
        if (Message.WParam == 0) {
            // Only the latest of a burst of resizes refits.
            if (Message.LParam == FResizeCounter)
                FitFirstColumn();
        } else {
            CheckHint(int(Message.WParam) - 1, int(Message.LParam));
        }
        Message.Result = 0;
        return;
    }
    TCustomControl::WndProc(Message);
}
