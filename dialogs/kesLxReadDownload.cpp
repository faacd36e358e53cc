/*
 * Draws and drives the two lists of the download dialog, a tree of manuals and a single row for
 * the viewer's version, as owner-drawn lists that know only a row count. The rows come from a
 * model: the tree flattens its roots into FRows, and each change of the open folders rebuilds
 * those rows, sets the new count and then selects by the index the rebuild returned. Painting also
 * prepares the mouse handling, since DrawRow stores the rectangles of expander, check box and
 * caption that the click and hover code tests later. Both lists share one pair of image strips,
 * made on first use. Checks changed by mouse or keyboard are reported through OnChangeChecked.
 */
#include "kesLxReadDownload.h"

#include "kesLxDLDocList.h"

#include "LxCategoryTypeInfoDesktop.h"
#include "OstWinUtl.h"

#include "VclGraphics.h"
#include "VclImgList.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <memory>

using namespace vcl;

namespace {

// The size of one row image before scaling. The painters receive only the scaled height and derive
// the width from the ratio 17:20, so both numbers must change together.
constexpr int kImageWidth = 17;
constexpr int kImageHeight = 20;
// The width of a vertical scroll bar, as the system's metrics give it.
constexpr int kScrollBarWidth = 17;

// A check box of the size of the row images: Mark 0 none, 1 tick, 2 partly.
void PaintBox(QPainter& P, int X, bool Enabled, int Mark, int Size)
{
    // At Size 20 the box is 20 * 13 / 20 = 13 pixels, left is (17 - 13) / 2 = 2 and top is (20 -
    // 13) / 2 = 3. The minimum of 9 leaves room for the mark at small sizes.
    const int box = std::max(9, Size * 13 / 20);
    const int left = X + (Size * kImageWidth / kImageHeight - box) / 2;
    const int top = (Size - box) / 2;
    P.fillRect(left, top, box, box, Enabled ? QColor(255, 255, 255) : QColor(236, 236, 236));
    P.setPen(Enabled ? QColor(60, 60, 60) : QColor(170, 170, 170));
    // With a one-pixel pen, drawRect covers one pixel more than the width and height it is given,
    // so box - 1 keeps the outline on the filled square.
    P.drawRect(left, top, box - 1, box - 1);
    const QColor mark = Enabled ? QColor(20, 90, 20) : QColor(150, 150, 150);
    if (Mark == 1) {
        // The tick is two strokes meeting at the bottom. For a box of 13 they run from (2, 6) to
        // (5, 9) and on to (10, 3), counted from the box's corner, with a pen 2 wide.
        QPen pen(mark, std::max(2, box / 6));
        P.setPen(pen);
        P.drawLine(left + box / 5, top + box / 2, left + box * 2 / 5, top + box * 3 / 4);
        P.drawLine(left + box * 2 / 5, top + box * 3 / 4, left + box * 4 / 5, top + box / 4);
    } else if (Mark == 2) {
        // Taking box - box / 2 instead of box / 2 gives the odd pixel to the mark: a box of 13
        // gets a square of 7 at offset 3, which leaves 3 pixels on both sides.
        P.fillRect(left + box / 4, top + box / 4, box - box / 2, box - box / 2, QColor(40, 110, 170));
    }
}

// A small document with a badge: an update arrow, a current tick, a new star.
void PaintManual(QPainter& P, int X, int Kind, int Size)
{
    // At Size 20 the page is 11 by 15 pixels at (2, 2), and the badge is a circle of 10 at (6, 9),
    // overlapping its lower right corner.
    const int w = Size * kImageWidth / kImageHeight;
    const int left = X + w / 6;
    const int top = Size / 8;
    P.fillRect(left, top, w * 2 / 3, Size * 3 / 4, QColor(250, 250, 245));
    P.setPen(QColor(90, 90, 90));
    P.drawRect(left, top, w * 2 / 3 - 1, Size * 3 / 4 - 1);
    // Kind is the image's index in the strip. The kinds differ only in the colour of the round
    // badge: orange for 6, green for 7, blue for the rest.
    const QColor badge = Kind == 6 ? QColor(230, 130, 20) : Kind == 7 ? QColor(60, 140, 60) : QColor(40, 100, 200);
    P.setBrush(badge);
    P.setPen(badge.darker(140));
    const int d = Size / 2;
    P.drawEllipse(X + w - d - 1, Size - d - 1, d, d);
    P.setBrush(Qt::NoBrush);
}

// Draws a minus when expanded and adds the upright stroke of a plus when not. At Size 20 the box
// is 9 wide and the strokes run from 2 to 6, so both cross at 4, the middle; the minimum of 7
// keeps them visible.
void PaintExpander(QPainter& P, int X, bool Expanded, int Size)
{
    const int box = std::max(7, Size * 9 / 20);
    const int left = X + (Size * kImageWidth / kImageHeight - box) / 2;
    const int top = (Size - box) / 2;
    P.fillRect(left, top, box, box, Qt::white);
    P.setPen(QColor(120, 120, 120));
    P.drawRect(left, top, box - 1, box - 1);
    P.setPen(QColor(20, 20, 20));
    P.drawLine(left + 2, top + box / 2, left + box - 3, top + box / 2);
    if (!Expanded)
        P.drawLine(left + box / 2, top + 2, left + box / 2, top + box - 3);
}

// The strips are drawn at the screen's size, as the scaled images would stand.
std::unique_ptr<TImageList> MakeItemImages()
{
    const int height = OstScaleForDpi(kImageHeight);
    const int width = OstScaleForDpi(kImageWidth);
    auto list = std::make_unique<TImageList>(width, height);
    // The position in the strip is the image number that CheckImage, StateImage and the version
    // row use, so the order must not change. Indexes 0 and 9 paint nothing and stay transparent,
    // but still take a place.
    for (int index = 0; index < 10; ++index) {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        switch (index) {
        case 1: PaintBox(p, 0, false, 0, height); break;
        case 2: PaintBox(p, 0, false, 1, height); break;
        case 3: PaintBox(p, 0, true, 0, height); break;
        case 4: PaintBox(p, 0, true, 1, height); break;
        case 5: PaintBox(p, 0, true, 2, height); break;
        case 6:
        case 7:
        case 8: PaintManual(p, 0, index, height); break;
        default: break;
        }
        // The painter has to let go of the image before the image is handed on.
        p.end();
        list->AddImage(image);
    }
    return list;
}

std::unique_ptr<TImageList> MakeStateImages()
{
    const int height = OstScaleForDpi(kImageHeight);
    const int width = OstScaleForDpi(kImageWidth);
    auto list = std::make_unique<TImageList>(width, height);
    // Collapsed comes first: DrawRow asks for image 0 for a closed folder and 1 for an open one.
    for (bool expanded : {false, true}) {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        PaintExpander(p, 0, expanded, height);
        p.end();
        list->AddImage(image);
    }
    return list;
}

// Left and top belong to the rectangle, right and bottom do not, so a point on the border of two
// neighbouring areas hits just one. The rectangle {-1, -1, -1, -1} holds no point at all and
// serves as "not there".
bool Inside(const TRect& R, int X, int Y)
{
    return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom;
}

// A text of 40 in a cell of 100 starts 30 pixels in. A text of 120 would start at -10, so the
// minimum of 2 makes it begin at the left edge and lose its end instead of its beginning.
void DrawCentred(TCanvas* C, const TRect& Cell, const QString& Text, int TextTop)
{
    const int width = C->TextWidth(Text);
    C->TextRect(Cell, Cell.Left + std::max(2, (Cell.Width() - width) / 2), TextTop, Text);
}

} // namespace

TImageList* KesDownloadItemImages()
{
    // Built at the first call and kept until the process ends, so the scaling of that moment stays
    // in force. Callers get a borrowed pointer and must not delete it.
    static std::unique_ptr<TImageList> images = MakeItemImages();
    return images.get();
}

TImageList* KesDownloadStateImages()
{
    // Has the same cell size as the item images, which lets DrawRow place an expander and a check
    // box side by side in steps of one image width.
    static std::unique_ptr<TImageList> images = MakeStateImages();
    return images.get();
}

// ---------------------------------------------------------------------------------------

TLxReadCustomDownloadView::TLxReadCustomDownloadView(TComponent* AOwner)
    : TCustomListView(AOwner), FImageSize(KesDownloadItemImages()->GetHeight())
{
    // With OwnerData the list stores no items, and with OwnerDraw it paints none, so a derived
    // class must set OnDrawItem and the item count itself.
    ViewStyle = vsReport;
    OwnerData = true;
    OwnerDraw = true;
    RowSelect = true;
    ReadOnly = true;
    HideSelection = true;
    GridLines = true;
    SmallImages = KesDownloadItemImages();
}

// The handler is optional. It runs after the new state is stored, so it can read the views
// directly.
void TLxReadCustomDownloadView::DoChangeChecked()
{
    if (OnChangeChecked)
        OnChangeChecked(this);
}

// The inherited handling runs first, so that selection and focus are dealt with before ItemClick,
// which may rebuild the rows and change their indexes. Other buttons never reach the check boxes.
void TLxReadCustomDownloadView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomListView::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft)
        return;
    const int row = IndexAt(X, Y);
    if (row >= 0)
        ItemClick(row, X, Y);
}

void TLxReadCustomDownloadView::MouseMove(TShiftState Shift, int X, int Y)
{
    TCustomListView::MouseMove(Shift, X, Y);
    // While a key or button in Shift is held, as during a drag, the hint stays as it is.
    if (Shift != 0)
        return;
    const int row = IndexAt(X, Y);
    if (row >= 0)
        ItemHover(row, X, Y);
}

// Without a selected row the keys would have nothing to act on, so the first visible row is
// selected when the focus arrives. An existing selection is kept.
void TLxReadCustomDownloadView::DoEnter()
{
    TCustomListView::DoEnter();
    if (GetItemIndex() < 0 && Items()->Count() > 0)
        SetItemIndex(TopIndex());
}

// ---------------------------------------------------------------------------------------

TLxReadDownloadListTreeView::TLxReadDownloadListTreeView(TComponent* AOwner)
    : TLxReadCustomDownloadView(AOwner), FRows(new TLxDlTreeViewCollection)
{
    // The handlers capture this and are stored in the view itself, so they must not be copied to
    // an object that outlives it.
    OnDrawItem = [this](TCustomListView*, TListItem* Item, TRect Rect, TOwnerDrawState State) {
        DrawRow(Item, Rect, State);
    };
    OnData = [this](TObject*, TListItem* Item) {
        if (TLxDlTreeItem* row = FRows->GetItem(Item->Index()))
            Item->Caption = row->Caption;
    };
}

TLxReadDownloadListTreeView::~TLxReadDownloadListTreeView()
{
    // Only the flattened rows belong to the view. The roots passed to Show stay with the caller
    // and must remain alive while they are shown.
    delete FRows;
}

// Builds the four columns, or builds them anew with the current captions while keeping their
// widths. A positive Width is remembered, and Show passes it back when it has to create the
// columns itself; otherwise the client width counts.
void TLxReadDownloadListTreeView::SetupColumns(int Width)
{
    // The widths below are measured with the canvas, so it needs the list's font first.
    Canvas()->SetFont(Font());
    const int bar = kScrollBarWidth;
    int usable;
    if (Width > 0) {
        usable = Width - bar - 6;
        FLayoutWidth = Width;
    } else {
        usable = ClientWidth() - bar - 6;
    }
    // Clear drops the columns together with their widths, so these are saved beforehand. Any count
    // other than four means a first set-up with computed widths.
    const bool keep = Columns()->Count() == 4;
    int kept[4] = {0, 0, 0, 0};
    for (int i = 0; keep && i < 4; ++i)
        kept[i] = Columns()->Items(i)->Width;
    Columns()->Clear();
    const QString captions[4] = {ColumnManualName, ColumnManualNo, ColumnStoreVersion, ColumnNewVersion};
    TListColumn* columns[4];
    for (int i = 0; i < 4; ++i) {
        columns[i] = Columns()->Add();
        columns[i]->Caption = captions[i];
        if (i > 0)
            columns[i]->Alignment = taCenter;
    }
    columns[1]->Width = keep ? kept[1] : std::max(140, Canvas()->TextWidth(QStringLiteral("WWWWWWWWW")) + 4);
    for (int i = 2; i < 4; ++i)
        columns[i]->Width = keep ? kept[i] : std::max(60, Canvas()->TextWidth(captions[i]) + 16);
    // What the other columns leave goes to the first. A Width of 600 gives 600 - 17 - 6 = 577, and
    // columns of 140, 60 and 60 leave 317.
    for (int i = 1; i < 4; ++i)
        usable -= columns[i]->Width;
    if (keep) {
        // A kept width above 100 sets the minimum to 100. A narrower one, say 80, becomes the
        // minimum only if none was set before.
        columns[0]->Width = kept[0];
        if (kept[0] > 100)
            FMinFirstWidth = 100;
        else if (FMinFirstWidth == 0)
            FMinFirstWidth = kept[0];
    } else if (usable > 0) {
        // The minimum never exceeds the width given here: 317 usable pixels give a minimum of 100,
        // and 70 give 70.
        columns[0]->Width = usable;
        FMinFirstWidth = std::min(usable, 100);
    } else {
        // No room is left, so the first column still gets at least 100 pixels and the columns
        // together become wider than the usable space.
        columns[0]->Width = std::max(FMinFirstWidth, 100);
    }
    Columns()->Changed();
    Invalidate();
}

// Select must be an index into the rows as they are now, or -1 for none; the count is set first so
// that the index exists. An empty list is disabled and takes the grey of the dialog.
void TLxReadDownloadListTreeView::SetRowCount(int Select)
{
    Items()->SetCount(FRows->GetCount());
    SetItemIndex(Select);
    const bool rows = FRows->GetCount() > 0;
    SetEnabled(rows);
    SetColor(rows ? clWindow : clBtnFace);
    Invalidate();
}

void TLxReadDownloadListTreeView::Show(TLxDlTreeCollection* Roots, const QString& SelectPath)
{
    // Selection and count are cleared before the roots are exchanged, so the list has no row left
    // that could lead to an item of the old roots.
    SetItemIndex(-1);
    Items()->SetCount(0);
    Hint.clear();
    FRoots = Roots;
    FRows->Rebuild(nullptr, nullptr);
    int select = -1;
    if (Roots && Roots->GetCount() > 0) {
        // The columns are created with the first content. FLayoutWidth is -1 until SetupColumns
        // was given a width, which makes it fall back to the client width.
        if (Columns()->Count() == 0)
            SetupColumns(FLayoutWidth);
        TLxDlTreeItem* item = SelectPath.isEmpty() ? nullptr : Roots->FindPath(SelectPath, true);
        select = FRows->Rebuild(Roots, item);
    }
    SetRowCount(select);
}

// Gives null when no row is selected, which the callers test for.
TLxDlTreeItem* TLxReadDownloadListTreeView::SelectedItem() const
{
    return FRows->GetItem(GetItemIndex());
}

void TLxReadDownloadListTreeView::ExpandAll()
{
    if (!FRoots)
        return;
    // The item is taken before the rows change, because afterwards the old index may name another
    // item. The rebuild returns the item's new index.
    TLxDlTreeItem* selected = SelectedItem();
    SetRowCount(FRows->ExpandAll(FRoots, selected));
}

void TLxReadDownloadListTreeView::CollapseAll()
{
    if (!FRoots)
        return;
    TLxDlTreeItem* selected = SelectedItem();
    // A selected row inside a closed folder gives way to its top folder.
    while (selected && selected->GetParent())
        selected = selected->GetParent();
    SetRowCount(FRows->CollapseAll(FRoots, selected));
}

// Scroll works in pixels: 3 rows of height 20 make 60, and a negative count scrolls back.
void TLxReadDownloadListTreeView::ScrollRows(int Rows)
{
    if (Rows != 0)
        Scroll(0, Rows * RowHeight());
}

// Opens a folder and returns the row of its item afterwards, or -1 if there is no such row or no
// roots are shown.
int TLxReadDownloadListTreeView::ExpandRow(int Index, bool Recursive)
{
    TLxDlTreeItem* item = FRows->GetItem(Index);
    if (!item || !FRoots)
        return -1;
    SetItemIndex(Index);
    const int top = TopIndex();
    const int row = FRows->ExpandItem(item, FRoots, Recursive);
    Items()->SetCount(FRows->GetCount());
    // The new count may move the first visible row, so it is put back. If row 12 was on top and
    // now row 9 is, the list scrolls by 3.
    if (TopIndex() != top)
        ScrollRows(top - TopIndex());
    SetItemIndex(row);
    // False asks for the row to be fully visible, not just partly.
    if (TListItem* shown = Items()->Item(row))
        shown->MakeVisible(false);
    Invalidate();
    return row;
}

// Works like ExpandRow, including the restored scroll position, but does not scroll the row into
// view afterwards.
int TLxReadDownloadListTreeView::CollapseRow(int Index, bool Recursive)
{
    TLxDlTreeItem* item = FRows->GetItem(Index);
    if (!item || !FRoots)
        return -1;
    SetItemIndex(Index);
    const int top = TopIndex();
    const int row = FRows->CollapseItem(item, FRoots, Recursive);
    Items()->SetCount(FRows->GetCount());
    if (TopIndex() != top)
        ScrollRows(top - TopIndex());
    SetItemIndex(row);
    Invalidate();
    return row;
}

int TLxReadDownloadListTreeView::SelectItem(TLxDlTreeItem* Item)
{
    if (!Item || !FRoots)
        return -1;
    // Climbs to the topmost folder above the item. An item without a parent is itself a root, so
    // nothing has to be opened for it.
    TLxDlTreeItem* top = Item->GetParent();
    while (top && top->GetParent())
        top = top->GetParent();
    if (top)
        FRows->ExpandItem(top, FRoots, true);
    // ExpandItem reports the row of the folder, so the rows are rebuilt once more to learn the row
    // of Item itself.
    const int row = FRows->Rebuild(FRoots, Item);
    Items()->SetCount(FRows->GetCount());
    SetItemIndex(row);
    if (TListItem* shown = Items()->Item(row))
        shown->MakeVisible(false);
    // Setting the focus on a control that cannot take it raises an exception in the VCL, hence the
    // question first.
    if (CanFocus())
        SetFocus();
    Invalidate();
    return row;
}

void TLxReadDownloadListTreeView::SetSelectedCheck(bool Check)
{
    if (TLxDlTreeItem* item = SelectedItem()) {
        if (Check)
            item->Check();
        else
            item->Uncheck();
        // Unlike ToggleRow, this does not call OnChangeChecked, so a caller has to refresh
        // whatever depends on the checks.
        Invalidate();
    }
}

bool TLxReadDownloadListTreeView::SelectedChecked() const
{
    TLxDlTreeItem* item = SelectedItem();
    // State 2 does not count as checked here, although ToggleRow treats it like state 1.
    return item && item->CheckState() == 1;
}

void TLxReadDownloadListTreeView::SetSheets(TTabSheet* PageSheet, TTabSheet* LanguageSheet)
{
    FPageSheet = PageSheet;
    FLanguageSheet = LanguageSheet;
}

// Both sheets must be set, have a visible tab and be the active page of their page control.
// DrawRow paints nothing otherwise, so no row appears before SetSheets was called.
bool TLxReadDownloadListTreeView::IsOnActivePage() const
{
    const auto active = [](TTabSheet* Sheet) {
        return Sheet && Sheet->GetTabVisible() && Sheet->GetPageControl() &&
               Sheet->GetPageControl()->GetActivePage() == Sheet;
    };
    return active(FPageSheet) && active(FLanguageSheet);
}

void TLxReadDownloadListTreeView::ToggleRow(int Index)
{
    TLxDlTreeItem* item = FRows->GetItem(Index);
    if (!item)
        return;
    // States 1 and 2 are both cleared, and any other state becomes checked, so a partly checked
    // folder is first emptied and filled by the next toggle.
    if (item->CheckState() == 1 || item->CheckState() == 2)
        item->Uncheck();
    else
        item->Check();
    DoChangeChecked();
    Invalidate();
}

void TLxReadDownloadListTreeView::ItemClick(int Row, int X, int Y)
{
    TLxDlTreeItem* item = FRows->GetItem(Row);
    if (!item)
        return;
    // The rectangles are those of the row's last painting. The expander is tested first, and a
    // click elsewhere in the row changes neither folder nor check.
    if (item->HasChildren() && Inside(item->ExpanderRect, X, Y)) {
        if (item->IsExpanded())
            CollapseRow(Row, false);
        else
            ExpandRow(Row, false);
    } else if (Inside(item->CheckRect, X, Y)) {
        ToggleRow(Row);
    }
    Invalidate();
}

void TLxReadDownloadListTreeView::ItemHover(int Row, int X, int Y)
{
    TLxDlTreeItem* item = FRows->GetItem(Row);
    QString hint;
    // A hint is offered only for a caption that was cut off when last drawn, and only while the
    // pointer is over it.
    if (item && item->CaptionTruncated && Inside(item->CaptionRect, X, Y) && FRows->GetCount() > 0)
        hint = item->Caption;
    // Mouse moves come in quick succession, so the hint is touched only when its text changes.
    if (hint != Hint) {
        Hint = hint;
        SetShowHint(!hint.isEmpty());
    }
}

void TLxReadDownloadListTreeView::DblClick()
{
    TLxReadCustomDownloadView::DblClick();
    TLxDlTreeItem* item = SelectedItem();
    if (!item)
        return;
    if (item->IsExpanded())
        CollapseRow(GetItemIndex(), false);
    else
        ExpandRow(GetItemIndex(), false);
}

// Setting Key to 0 marks a key as used up. Left and Right are used up even when there is nothing
// to close or open, so the inherited handling never sees them without a modifier.
void TLxReadDownloadListTreeView::KeyDown(WORD& Key, TShiftState Shift)
{
    TLxDlTreeItem* item = SelectedItem();
    if (item && Shift == 0) {
        if (Key == VK_SPACE) {
            ToggleRow(GetItemIndex());
            Key = 0;
            return;
        }
        if (Key == VK_LEFT) {
            if (item->IsExpanded())
                CollapseRow(GetItemIndex(), false);
            Key = 0;
            return;
        }
        if (Key == VK_RIGHT) {
            if (!item->IsExpanded() && item->HasChildren())
                ExpandRow(GetItemIndex(), false);
            Key = 0;
            return;
        }
    }
    TLxReadCustomDownloadView::KeyDown(Key, Shift);
}

void TLxReadDownloadListTreeView::DrawRow(TListItem* Item, TRect Rect, TOwnerDrawState State)
{
    TLxDlTreeItem* row = FRows->GetItem(Item->Index());
    // Leaving early keeps the rectangles of the previous painting in the item.
    if (!row || !GetVisible() || Columns()->Count() < 4 || !IsOnActivePage())
        return;
    TCanvas* c = Canvas();
    c->SetFont(Font());
    const int image = ImageSize();
    const int imageWidth = KesDownloadItemImages()->GetWidth();
    const bool enabled = row->IsEnabled();
    const bool selected = (State & odSelected) != 0;
    if (selected) {
        c->GetBrush()->SetColor(clHighlight);
        c->FillRect(Rect);
        c->GetBrush()->SetColor(clWindowFrame);
        c->FrameRect(Rect);
        c->GetFont()->SetColor(enabled ? clHighlightText : TColor(0xDDDDDD));
    } else {
        c->GetBrush()->SetColor(clWindow);
        c->FillRect(Rect);
        c->GetFont()->SetColor(enabled ? clWindowText : clGrayText);
    }
    // A clear brush lets the texts stand on the background just filled instead of painting their
    // own.
    c->GetBrush()->SetStyle(bsClear);
    // Each level indents by one image width. With images of 17 and Depth 2 the expander starts at
    // 34 and the check box at 51; a folder's caption area starts at 68, and that of a row without
    // children at 85, after its state image.
    int x = Rect.Left + row->Depth * imageWidth;
    const int imageTop = Rect.Top + std::max(0, (Rect.Height() - image) / 2);
    int captionLeft;
    // Resets the expander, so that a row without children has no area to hit.
    row->ExpanderRect = TRect{-1, -1, -1, -1};
    if (row->HasChildren()) {
        row->ExpanderRect = TRect{x, Rect.Top, x + imageWidth, Rect.Bottom};
        KesDownloadStateImages()->Draw(c, x, imageTop, row->IsExpanded() ? 1 : 0);
        row->CheckRect = TRect{x + imageWidth, Rect.Top, x + 2 * imageWidth, Rect.Bottom};
        KesDownloadItemImages()->Draw(c, x + imageWidth, imageTop, row->CheckImage());
        captionLeft = x + 2 * imageWidth;
    } else {
        row->CheckRect = TRect{x + imageWidth, Rect.Top, x + 2 * imageWidth, Rect.Bottom};
        KesDownloadItemImages()->Draw(c, x + imageWidth, imageTop, row->CheckImage());
        // The place stays reserved when there is no state image, which keeps the captions of one
        // level aligned.
        if (row->StateImage() > 0)
            KesDownloadItemImages()->Draw(c, x + 2 * imageWidth, imageTop, row->StateImage());
        captionLeft = x + 3 * imageWidth;
    }
    // Measured on a fixed text, not on the caption, so all cells of a row share one top position.
    const int textTop = Rect.Top + (Rect.Height() - c->TextHeight(QStringLiteral("#g"))) / 2;
    const int firstRight = Rect.Left + Columns()->Items(0)->Width;
    const QString caption = row->Manual ? row->Manual->Title : row->Caption;
    row->CaptionRect = TRect{captionLeft, Rect.Top, Rect.Right, Rect.Bottom};
    // The 2 is the inset of the text. A caption area at 85 with a text of 120 reaches 207, which
    // counts as cut off in a column ending at 200; ending exactly at the column's edge counts too.
    row->CaptionTruncated = captionLeft + c->TextWidth(caption) + 2 >= firstRight;
    // In a column narrower than the indent and images, the limit gives an empty rectangle instead
    // of one with its right side before its left.
    c->TextRect(TRect{captionLeft, Rect.Top, std::max(captionLeft, firstRight - 2), Rect.Bottom}, captionLeft + 2,
                textTop, caption);
    // Rows without a manual leave the other three columns empty. The texts stand in the order in
    // which SetupColumns adds those columns.
    if (row->Manual) {
        int left = firstRight;
        const QString texts[3] = {row->Manual->ModelKey, row->Manual->InstalledVersion, row->Manual->ListVersion};
        for (int i = 0; i < 3; ++i) {
            const int width = Columns()->Items(i + 1)->Width;
            DrawCentred(c, TRect{left, Rect.Top, left + width, Rect.Bottom}, texts[i], textTop);
            left += width;
        }
    }
}

// ---------------------------------------------------------------------------------------

TLxReadDownloadListVersionView::TLxReadDownloadListVersionView(TComponent* AOwner)
    : TLxReadCustomDownloadView(AOwner)
{
    OnDrawItem = [this](TCustomListView*, TListItem* Item, TRect Rect, TOwnerDrawState State) {
        DrawRow(Item, Rect, State);
    };
}

// Shows the single row if there is a version manager and Available is set; otherwise the list is
// emptied, disabled and grey. The manager is not owned and is read at each painting.
void TLxReadDownloadListVersionView::Bind(TLxDlViewerVersionMgr* VersionMgr, bool Available)
{
    FVersionMgr = VersionMgr;
    if (VersionMgr && Available) {
        Canvas()->SetFont(Font());
        const bool keep = Columns()->Count() == 3;
        int kept[3] = {0, 0, 0};
        for (int i = 0; keep && i < 3; ++i)
            kept[i] = Columns()->Items(i)->Width;
        Columns()->Clear();
        const QString captions[3] = {ColumnName, ColumnCurVersion, ColumnNewVersion};
        // A client width of 500 leaves 500 - 17 - 2 = 481, and two columns of 100 leave 281 for
        // the name, which gets at least 160. Widths from an earlier call take precedence.
        int rest = ClientWidth() - kScrollBarWidth - 2;
        for (int i = 0; i < 3; ++i) {
            TListColumn* column = Columns()->Add();
            column->Caption = captions[i];
            if (i > 0) {
                column->Alignment = taCenter;
                column->Width = keep ? kept[i] : std::max(60, Canvas()->TextWidth(captions[i]) + 32);
                rest -= column->Width;
            }
        }
        Columns()->Items(0)->Width = keep ? kept[0] : std::max(160, rest);
        Columns()->Changed();
    }
    Items()->SetCount(VersionMgr && Available ? 1 : 0);
    SetEnabled(VersionMgr && Available);
    SetColor(VersionMgr && Available ? clWindow : clBtnFace);
    if (Items()->Count() > 0)
        SetItemIndex(0);
    Invalidate();
}

void TLxReadDownloadListVersionView::SetNewerAvailable(bool Value)
{
    if (FNewer == Value)
        return;
    FNewer = Value;
    // The handler runs although FChecked stays the same, because whether the check counts depends
    // on this value as well. Setting the same value again does nothing.
    DoChangeChecked();
    Invalidate();
}

void TLxReadDownloadListVersionView::Toggle()
{
    if (!FNewer || FBlocked)
        return;
    // The check is flipped before the handler runs, so GetChecked already gives the new value
    // there.
    FChecked = !FChecked;
    DoChangeChecked();
    Invalidate();
}

void TLxReadDownloadListVersionView::ItemClick(int Row, int X, int Y)
{
    // FCheckRect is filled in by DrawRow; until the first painting it holds no point, so a click
    // has no effect.
    if (Row == 0 && Inside(FCheckRect, X, Y))
        Toggle();
}

void TLxReadDownloadListVersionView::KeyDown(WORD& Key, TShiftState Shift)
{
    if (Key == VK_SPACE && Shift == 0 && GetItemIndex() == 0) {
        Toggle();
        Key = 0;
        return;
    }
    TLxReadCustomDownloadView::KeyDown(Key, Shift);
}

void TLxReadDownloadListVersionView::DrawRow(TListItem* Item, TRect Rect, TOwnerDrawState State)
{
    if (Item->Index() != 0 || !FVersionMgr || Columns()->Count() < 3)
        return;
    TCanvas* c = Canvas();
    c->SetFont(Font());
    const bool faint = !FNewer || FBlocked;
    // The highlight needs the focus as well as the selection, because Bind always selects the row
    // and it would otherwise look active all the time.
    if ((State & odSelected) && (State & odFocused)) {
        c->GetBrush()->SetColor(clHighlight);
        c->FillRect(Rect);
        c->GetBrush()->SetColor(clWindowFrame);
        c->FrameRect(Rect);
        c->GetFont()->SetColor(faint ? TColor(0xDDDDDD) : clHighlightText);
    } else {
        c->GetBrush()->SetColor(clWindow);
        c->FillRect(Rect);
        c->GetFont()->SetColor(faint ? clGrayText : clWindowText);
    }
    c->GetBrush()->SetStyle(bsClear);
    const int imageWidth = KesDownloadItemImages()->GetWidth();
    const int imageTop = Rect.Top + std::max(0, (Rect.Height() - ImageSize()) / 2);
    // Blocked goes before the rest and shows a greyed tick whatever FChecked holds. Without a
    // newer version the box is greyed and empty; only in the remaining case does FChecked choose
    // between 4 and 3.
    const int image = FBlocked ? 2 : FNewer ? (FChecked ? 4 : 3) : 1;
    FCheckRect = TRect{Rect.Left, Rect.Top, Rect.Left + imageWidth, Rect.Bottom};
    KesDownloadItemImages()->Draw(c, Rect.Left, imageTop, image);
    const int textTop = Rect.Top + (Rect.Height() - c->TextHeight(QStringLiteral("#g"))) / 2;
    const int first = Columns()->Items(0)->Width;
    c->TextRect(TRect{Rect.Left + imageWidth, Rect.Top, Rect.Left + first, Rect.Bottom}, Rect.Left + 2 * imageWidth,
                textTop, QStringLiteral("Folvane Viewer"));
    const int second = Columns()->Items(1)->Width;
    DrawCentred(c, TRect{Rect.Left + first, Rect.Top, Rect.Left + first + second, Rect.Bottom},
                FVersionMgr->InstalledVersionText(), textTop);
    // The last column runs to the end of the row instead of using its own width.
    DrawCentred(c, TRect{Rect.Left + first + second, Rect.Top, Rect.Right, Rect.Bottom}, FVersionMgr->SoftwareVersion,
                textTop);
}
