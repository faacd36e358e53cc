/*
 * Draws and runs a strip of tabs as a control without a window of its own. Items build a picture
 * holding their four states; LayoutTabs gives them places, RenderStrip draws them into an
 * off-screen image and Paint copies that to the screen. Changes mostly post numbered messages to a
 * hidden window, so that many of them end in one redraw. The mouse activates, closes and reorders
 * tabs or tears one out; a torn-out tab stays in the collection, hidden, with its window hooked
 * until DockBack returns it. FDestroying and FStopped switch deferred work and drawing off.
 */
#include "OstTabCtl.h"

#include "VclMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QObject>
#include <QPainter>
#include <QScopeGuard>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <utility>

using namespace vcl;

namespace {

// The caption buttons' width of a window frame at 96 dpi: how far the grab point of a
// torn-out tab lies right of its window's left edge.
constexpr int kCaptionButtonWidth = 36;
// Horizontal pointer movement before a press on a tab becomes a reorder drag.
constexpr int kReorderThreshold = 8;

// A picture as 32-bit pixels with alpha, its top-left colour made transparent.
QImage TransparentImage(TPicture* Picture)
{
    // A missing or empty picture gives a null image, which the Split methods take as "no parts".
    if (!Picture || !Picture->GetGraphic() || Picture->GetWidth() <= 0 || Picture->GetHeight() <= 0)
        return QImage();
    TBitmap* bitmap = Picture->GetBitmap();
    if (!bitmap)
        return QImage();
    QImage image = bitmap->Image().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    // The comparison covers the whole picture, not just its border: a pixel inside that has
    // exactly the corner's colour becomes transparent as well.
    const QRgb key = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (row[x] == key)
                row[x] = 0;
    }
    return image;
}

QColor ToQColor(TColor Color)
{
    return ColorToQColor(Color);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Picture parts

void TOstTabImages::Split(const QImage& Picture, int LeftWidth, int RightWidth)
{
    // The picture holds four state rows one below the other, and the parts keep its full height so
    // that one tab picture can carry the four states. A picture of 100 by 96 with widths 10 and 12
    // gives a row height of 24, columns 0 to 9 as Left, column 50 as Middle and columns 88 to 99
    // as Right. A height below 4 gives no parts.
    Base = Left = Middle = Right = QImage();
    FRowHeight = Picture.isNull() ? 0 : Picture.height() / 4;
    if (FRowHeight <= 0)
        return;
    const int h = Picture.height();
    Base = QImage(1, h, QImage::Format_ARGB32);
    Base.fill(Qt::transparent);
    if (LeftWidth > 0)
        Left = Picture.copy(0, 0, std::min(LeftWidth, Picture.width()), h);
    Middle = Picture.copy(Picture.width() / 2, 0, 1, h);
    if (RightWidth > 0) {
        const int w = std::min(RightWidth, Picture.width());
        Right = Picture.copy(Picture.width() - w, 0, w, h);
    }
}

// Icons are square and come in two rows, so half the height is their size: 64 by 32 gives four
// icons of 16 in each row. Columns left over at the right are ignored.
void TOstTabIcons::Split(const QImage& Picture)
{
    FTop.clear();
    FBottom.clear();
    FSize = Picture.isNull() ? 0 : Picture.height() / 2;
    if (FSize <= 0) {
        FSize = 0;
        return;
    }
    const int n = Picture.width() / FSize;
    for (int i = 0; i < n; ++i) {
        FTop.append(Picture.copy(i * FSize, 0, FSize, FSize));
        FBottom.append(Picture.copy(i * FSize, FSize, FSize, FSize));
    }
}

QImage TOstTabIcons::Icon(int Index, bool TopRow) const
{
    if (Index < 0 || Index >= Count())
        return QImage();
    return TopRow ? FTop[Index] : FBottom[Index];
}

// ---------------------------------------------------------------------------------------
// TOstTabClose

TOstTabClose::TOstTabClose(TOstTabControl* Control) : FControl(Control), FCloseImages(std::make_unique<TPicture>())
{
    // A new picture just marks the cut states as stale; StateImage cuts them when they are next
    // needed.
    FCloseImages->OnChange = [this](TPersistent*) {
        FSplit = false;
        Changed();
    };
}

TOstTabClose::~TOstTabClose() = default;

void TOstTabClose::SetCloseImages(TPicture* Value)
{
    FCloseImages->Assign(Value);
}

void TOstTabClose::SetCenterX(int Value)
{
    if (Value != FCenterX) {
        FCenterX = Value;
        Changed();
    }
}

void TOstTabClose::SetCenterY(int Value)
{
    if (Value != FCenterY) {
        FCenterY = Value;
        Changed();
    }
}

void TOstTabClose::SetRadius(int Value)
{
    if (Value != FRadius) {
        FRadius = Value;
        Changed();
    }
}

void TOstTabClose::SetAnchor(TAlignment Value)
{
    if (Value != Anchor) {
        Anchor = Value;
        Changed();
    }
}

void TOstTabClose::Changed()
{
    if (FControl)
        FControl->RebuildAll();
}

// Copies the look but not the hover, which refers to a tab of the source's own control.
void TOstTabClose::AssignTo(TPersistent* Dest)
{
    auto* other = dynamic_cast<TOstTabClose*>(Dest);
    if (!other)
        return;
    other->Anchor = Anchor;
    other->FCloseImages->Assign(FCloseImages.get());
    other->FCenterX = FCenterX;
    other->FCenterY = FCenterY;
    other->FRadius = FRadius;
    other->FSplit = false;
    other->Changed();
}

// Returns one of four rows: 0 for a tab that can be closed, 1 for one that cannot, 2 under the
// pointer, 3 pressed. FSplit is set even for an empty picture, so it is not cut again at each
// call. The pointer leads into FStates and holds good until the picture changes.
const QImage* TOstTabClose::StateImage(int State)
{
    if (!FSplit) {
        FSplit = true;
        const QImage all = TransparentImage(FCloseImages.get());
        const int h = all.isNull() ? 0 : all.height() / 4;
        for (int i = 0; i < 4; ++i)
            FStates[i] = h > 0 ? all.copy(0, i * h, all.width(), h) : QImage();
    }
    if (State < 0 || State > 3 || FStates[State].isNull())
        return nullptr;
    return &FStates[State];
}

int TOstTabClose::PictureWidth()
{
    const QImage* image = StateImage(0);
    return image ? image->width() : 0;
}

void TOstTabClose::SetHover(TOstTabItem* Item, int State)
{
    // No item means state 0, so repeated calls to clear the hover compare equal and cause no
    // repaint. A repaint is enough for a change, since Paint lays the hover picture over the
    // finished strip.
    if (!Item)
        State = 0;
    if (Item == FHoverItem && State == FHoverState)
        return;
    FHoverItem = Item;
    FHoverState = State;
    if (FControl)
        FControl->RedrawTabs();
}

// The hit area is a square around the button's centre, with X measured from the tab's right edge.
// With a right edge of 120, a centre of 12 and 12 and a radius of 6, X from 102 to 114 and Y from
// 6 to 18 hit.
bool TOstTabClose::HitTest(TOstTabItem* Item, int X, int Y) const
{
    if (!Item || Item->IsDestroying() || !Item->GetCanClose() || !Item->GetCloseVisible())
        return false;
    const TRect r = Item->GetTabRect();
    return std::abs(X - (r.Right - FCenterX)) <= FRadius && std::abs(Y - (r.Top + FCenterY)) <= FRadius;
}

// ---------------------------------------------------------------------------------------
// TOstTabItem

TOstTabItem::TOstTabItem(TCollection* Collection) : TCollectionItem(Collection) {}

TOstTabItem::~TOstTabItem()
{
    // FDestroying is already set when the torn-out window's WM_DESTROY has announced the close, so
    // the strip hears of it once.
    if (!FDestroying) {
        FDestroying = true;
        if (TOstTabControl* control = GetTabControl())
            control->ItemClosing(this);
    }
    // The window is unhooked before it is deleted; otherwise its WM_DESTROY would come back into
    // this half-destroyed item.
    if (FDragForm) {
        vcl::TCustomForm* form = FDragForm;
        SetDragForm(nullptr);
        delete form;
    }
    FRetiredHook.reset();
    DropPicture();
}

TOstTabControl* TOstTabItem::GetTabControl() const
{
    auto* tabs = dynamic_cast<TOstTabCollection*>(GetCollection());
    return tabs ? tabs->GetControl() : nullptr;
}

// The sheet is shared, not copied, and the drag window stays with the source. The final Changed
// drops picture and place, so the next redraw builds them for this item.
void TOstTabItem::Assign(TPersistent* Source)
{
    auto* other = dynamic_cast<TOstTabItem*>(Source);
    if (!other) {
        TCollectionItem::Assign(Source);
        return;
    }
    FAutoSize = other->FAutoSize;
    FCanClose = other->FCanClose;
    FCloseVisible = other->FCloseVisible;
    FCaption = other->FCaption;
    FHint = other->FHint;
    FIconIndex = other->FIconIndex;
    FEnabled = other->FEnabled;
    FVisible = other->FVisible;
    FWidth = other->FWidth;
    FTabSheet = other->FTabSheet;
    FDrawn = other->FDrawn;
    FLeft = other->FLeft;
    FTop = other->FTop;
    FRight = other->FRight;
    FBottom = other->FBottom;
    FSlotX = other->FSlotX;
    FDrawX = other->FDrawX;
    Changed();
}

// The setters act on a real difference, so that setting the same value again neither throws the
// picture away nor asks for a redraw.
#define OST_TAB_SETTER(Name, Type, Field)                                                                              \
    void TOstTabItem::Set##Name(Type Value)                                                                            \
    {                                                                                                                  \
        if (Field != Value) {                                                                                          \
            Field = Value;                                                                                             \
            Changed();                                                                                                 \
        }                                                                                                              \
    }

OST_TAB_SETTER(AutoSize, bool, FAutoSize)
OST_TAB_SETTER(CanClose, bool, FCanClose)
OST_TAB_SETTER(CloseVisible, bool, FCloseVisible)
OST_TAB_SETTER(Caption, const QString&, FCaption)
OST_TAB_SETTER(Hint, const QString&, FHint)
OST_TAB_SETTER(IconIndex, int, FIconIndex)
OST_TAB_SETTER(Enabled, bool, FEnabled)
OST_TAB_SETTER(Visible, bool, FVisible)

#undef OST_TAB_SETTER

void TOstTabItem::SetWidth(int Value)
{
    // Zero and negative widths are ignored. For an auto-sized tab this width is the upper limit,
    // for others the exact width.
    if (Value > 0 && Value != FWidth) {
        FWidth = Value;
        Changed();
    }
}

void TOstTabItem::SetTabSheet(TWinControl* Value)
{
    FTabSheet = Value;
    Changed();
    if (TOstTabControl* control = GetTabControl())
        control->ShowTabSheet();
}

// Until the posted redraw has placed the tab again it counts as not drawn, and hit tests pass it
// over.
void TOstTabItem::Changed()
{
    DropPicture();
    ClearPlace();
    if (TOstTabControl* control = GetTabControl())
        control->ItemChanged(this);
}

void TOstTabItem::DropPicture()
{
    FPicture = QImage();
    FHasPicture = false;
    FText = TOstTabTextRec();
}

void TOstTabItem::ClearPlace()
{
    FDrawn = false;
    FLeft = FTop = FRight = FBottom = -1;
    FSlotX = FDrawX = -1;
}

// Builds the picture on demand, so the width is right even before the next layout. A hidden tab
// has width 0.
int TOstTabItem::PictureWidth()
{
    if (!FVisible)
        return 0;
    BuildPicture();
    return FPicture.width();
}

// Builds the background and icon for the four states at once and keeps them until DropPicture. The
// caption is only measured, shortened and stored, because its colour depends on the state and is
// chosen in Draw. Without tab images there is no picture, and the tab takes no room.
void TOstTabItem::BuildPicture()
{
    if (!FVisible) {
        DropPicture();
        return;
    }
    if (FHasPicture)
        return;
    TOstTabControl* control = GetTabControl();
    if (!control)
        return;
    TOstTabImages* parts = control->FTabImages.get();
    const int rowHeight = parts->RowHeight();
    if (rowHeight <= 0)
        return;
    TMargins* pad = control->FTabPadding.get();
    TOstTabIcons* icons = control->FIcons.get();
    const QFont font = control->Font()->ToQFont();
    const QFontMetrics metrics(font);

    const int captionWidth = metrics.horizontalAdvance(FCaption);
    const bool hasIcon = FIconIndex >= 0 && FIconIndex < icons->Count();
    const int iconSize = icons->IconSize();
    // With a caption of 60, an icon of 16 and paddings of 10 on both sides, the tab wants 60 + 16
    // + 6 + 20 = 102; an FWidth of 90 cuts it to 90. Without the icon it wants 60 + 2 + 20 = 82.
    int w = hasIcon ? captionWidth + iconSize + 6 : captionWidth + 2;
    w = FAutoSize ? std::min(w + pad->Left() + pad->Right(), FWidth) : FWidth;
    w = std::max(w, 1);
    const int fullHeight = parts->FullHeight();

    QImage picture(w, fullHeight, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        // The one-pixel middle column is stretched between the paddings first; the end pieces then
        // go over it.
        const int bodyRight = w - pad->Right();
        if (!parts->Middle.isNull() && bodyRight > pad->Left())
            p.drawImage(QRect(pad->Left(), 0, bodyRight - pad->Left(), fullHeight), parts->Middle);
        if (!parts->Left.isNull())
            p.drawImage(0, 0, parts->Left);
        if (!parts->Right.isNull())
            p.drawImage(w - parts->Right.width(), 0, parts->Right);

        int textStart = pad->Left();
        const int innerHeight = rowHeight - pad->Top() - pad->Bottom();
        // An icon that does not fit is left out and the caption takes its room. Rows 0 and 2,
        // active and hot, use the upper icon, the others the lower one. Rows after the first sit
        // one pixel lower, to match the caption of a tab that is not active.
        if (hasIcon && w - pad->Left() - pad->Right() >= iconSize && innerHeight >= iconSize) {
            for (int r = 0; r < 4; ++r) {
                const int y = pad->Top() + (innerHeight - iconSize) / 2 + r * rowHeight + (r > 0 ? 1 : 0);
                p.drawImage(pad->Left(), y, icons->Icon(FIconIndex, r == 0 || r == 2));
            }
            textStart = pad->Left() + iconSize + 4;
        }

        TOstTabTextRec text;
        // The rectangle is in the coordinates of a single row. The extra pixel at the bottom
        // leaves room for a caption drawn one pixel lower.
        text.TextRect = Rect(textStart, pad->Top(), w - pad->Right(), rowHeight - pad->Bottom() + 1);
        const int textHeight = metrics.height();
        QString caption = FCaption;
        // A caption that is too tall, or too narrow a space even for the dots, shows no text at
        // all. Otherwise characters go from the end until text and dots fit: with characters 8
        // wide, dots 6 wide and room for 50, "Contents" becomes "Conte...", which takes 46.
        if (text.TextRect.Height() < textHeight) {
            caption.clear();
        } else if (metrics.horizontalAdvance(caption) > text.TextRect.Width()) {
            const QString dots = QStringLiteral("...");
            if (metrics.horizontalAdvance(dots) >= text.TextRect.Width()) {
                caption.clear();
            } else {
                while (!caption.isEmpty() && metrics.horizontalAdvance(caption + dots) > text.TextRect.Width())
                    caption.chop(1);
                caption += dots;
            }
        }
        text.TextPos = Point(text.TextRect.Left, pad->Top() + (text.TextRect.Height() - textHeight) / 2);
        text.Text = caption;
        text.HasText = !caption.isEmpty();
        FText = text;
    }
    FPicture = picture;
    FHasPicture = true;
}

// FSlotX is the place the layout gives, FDrawX the place where the tab is painted. A tab being
// dragged keeps the FDrawX that MouseMove set, so it follows the pointer while its slot moves in
// steps. The picture is built first because LayoutTabs reads its width right after.
void TOstTabItem::PlaceAt(int X)
{
    TOstTabControl* control = GetTabControl();
    BuildPicture();
    FSlotX = X;
    const bool dragged = control && control->FDragging && control->FActiveItem == this &&
                         GetIndex() >= control->FFixedTabCount;
    if (!dragged)
        FDrawX = X;
}

// Paints one state row of the prepared picture, then the caption, and records the rectangle that
// hit tests use.
void TOstTabItem::Draw(QPainter& Painter, int X, bool Hot, bool Active)
{
    TOstTabControl* control = GetTabControl();
    if (!control || FPicture.isNull())
        return;
    const int rowHeight = control->FTabImages->RowHeight();
    int row = 1;
    TColor color = control->FTextDeactiveColor;
    if (!FEnabled) {
        row = 3;
        color = clGrayText;
    } else if (Active) {
        row = 0;
        color = control->FTextActiveColor;
    } else if (Hot) {
        row = 2;
        color = control->FTextActiveColor;
    }
    Painter.save();
    Painter.setClipRect(QRect(X, 0, FPicture.width(), rowHeight));
    Painter.drawImage(X, -row * rowHeight, FPicture);
    Painter.restore();
    if (FText.HasText) {
        Painter.save();
        const TRect& r = FText.TextRect;
        Painter.setClipRect(QRect(r.Left + X, r.Top, r.Width(), r.Height()));
        Painter.setFont(control->Font()->ToQFont());
        Painter.setPen(ToQColor(color));
        const QFontMetrics metrics(Painter.font());
        // The text position is the top of the line while drawText wants the baseline, hence the
        // ascent. A tab that is not active has its text one pixel lower.
        const int y = FText.TextPos.Y + (Active ? 0 : 1);
        Painter.drawText(FText.TextPos.X + X, y + metrics.ascent(), FText.Text);
        Painter.restore();
    }
    // The rectangle follows the painted place, so a dragged tab is hit where it is seen and not in
    // its slot.
    FDrawn = true;
    FLeft = X;
    FTop = 0;
    FRight = X + FPicture.width();
    FBottom = rowHeight;
    if (FCloseVisible) {
        TOstTabClose* close = control->FTabClose.get();
        if (const QImage* image = close->StateImage(FCanClose ? 0 : 1)) {
            const int x = close->Anchor == taRightJustify ? FRight - image->width() : FLeft;
            Painter.drawImage(x, 0, *image);
        }
    }
}

// Does nothing for a tab that has no window of its own.
void TOstTabItem::DockBackAtEnd()
{
    if (TOstTabControl* control = GetTabControl(); control && FDragForm)
        control->DockBack(this, 0, false, true);
}

// Swaps the hooked window; null just unhooks. The former window is not freed here: the caller has
// to keep its pointer and dispose of it.
void TOstTabItem::SetDragForm(vcl::TCustomForm* Form)
{
    if (Form == FDragForm)
        return;
    if (FDragHook) {
        FDragHook->Unhook();
        // The window's message that asked for this may still be running in the hook.
        if (FHookDepth > 0)
            FRetiredHook = std::move(FDragHook);
        FDragHook.reset();
    }
    FDragForm = Form;
    if (Form) {
        FDragHook = std::make_unique<TOstHookWindow>();
        FDragHook->OnWindowProc = [this](TOstMessage& Message) { DragFormWndProc(Message); };
        FDragHook->SetWindow(Form->Handle());
    }
}

// Sees the messages of the torn-out window. The window handles a message first, and the strip acts
// on it afterwards. Handlers called from here may take the window away, so FDragForm is tested
// again after such calls, and FHookDepth keeps a hook in use alive.
void TOstTabItem::DragFormWndProc(TOstMessage& Message)
{
    TOstHookWindow* hook = FDragHook.get();
    if (!hook)
        return;
    ++FHookDepth;
    const win::UINT msg = Message.Msg;
    // The close is announced before the window handles the message, so OnClose still finds it
    // whole. FDestroying stops the destructor from announcing it again.
    if (msg == WM_DESTROY && !FDestroying) {
        FDestroying = true;
        if (TOstTabControl* control = GetTabControl())
            control->ItemClosing(this);
    }
    hook->DefaultWindowProc(Message);
    TOstTabControl* control = GetTabControl();
    if (msg == WM_SYSCOMMAND && (Message.WParam & 0xFFFF) == SC_DRAGMOVE && control && FDragForm) {
        // The class library has no move loop of its own: the strip's runs here, as the
        // system's would inside the command, and the command returns when it ends.
        control->RunMoveLoop(this, Message.LParam);
        if (FDragForm) {
            FDragForm->SetAlphaBlend(false);
            FDragForm->SetAlphaBlendValue(255);
        }
        // When the loop has ended, a pointer over the strip docks the tab at that place; anywhere
        // else the window stays where it was dropped.
        TPoint cursor;
        GetCursorPos(&cursor);
        const TPoint p = control->ScreenToClient(cursor);
        if (p.X >= 0 && p.X <= control->GetWidth() && p.Y >= 0 && p.Y <= control->GetHeight())
            control->DockBack(this, p.X, true, false);
    } else if (msg == WM_MOVE && control && FDragForm) {
        TPoint cursor;
        GetCursorPos(&cursor);
        const TPoint p = control->ScreenToClient(cursor);
        // The distance is taken along one axis, vertical first; sideways distance counts just
        // while the pointer is level with the strip.
        int d = 0;
        if (p.Y < 0)
            d = -p.Y;
        else if (p.Y > control->GetHeight())
            d = p.Y - control->GetHeight();
        else if (p.X < 0)
            d = -p.X;
        else if (p.X > control->GetWidth())
            d = p.X - control->GetWidth();
        // The window turns translucent as the pointer nears the strip: over it the value is 200,
        // at 10 pixels 225, and from 40 pixels on 255, which is opaque.
        const int alpha = d > 40 ? 255 : (d <= 0 ? 200 : 215 + d);
        FDragForm->SetAlphaBlendValue(BYTE(alpha));
        FDragForm->SetAlphaBlend(alpha < 255);
    } else if (msg == WM_DESTROY) {
        SetDragForm(nullptr);
    }
    // The outermost call has ended, so no code of the retired hook is running any more and it can
    // go.
    if (--FHookDepth == 0)
        FRetiredHook.reset();
}

// ---------------------------------------------------------------------------------------
// TOstTabCollection

TOstTabCollection::TOstTabCollection(TOstTabControl* Control)
    : TCollection([](TCollection* C) -> TCollectionItem* { return new TOstTabItem(C); }), FControl(Control)
{
}

TOstTabItem* TOstTabCollection::Add()
{
    return static_cast<TOstTabItem*>(TCollection::Add());
}

int TOstTabCollection::IndexOf(const TOstTabItem* Item) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i) == Item)
            return i;
    return -1;
}

int TOstTabCollection::VisibleCount() const
{
    int n = 0;
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->GetVisible())
            ++n;
    return n;
}

// An item that is not in the collection has no neighbour: here its index is tested, while in
// PrevOf the index -1 lets the loop end before it starts.
TOstTabItem* TOstTabCollection::NextOf(TOstTabItem* Item, bool VisibleOnly) const
{
    const int index = IndexOf(Item);
    if (index < 0)
        return nullptr;
    for (int i = index + 1; i < Count(); ++i)
        if (!VisibleOnly || GetItem(i)->GetVisible())
            return GetItem(i);
    return nullptr;
}

TOstTabItem* TOstTabCollection::PrevOf(TOstTabItem* Item, bool VisibleOnly) const
{
    const int index = IndexOf(Item);
    for (int i = index - 1; i >= 0; --i)
        if (!VisibleOnly || GetItem(i)->GetVisible())
            return GetItem(i);
    return nullptr;
}

// The item takes the target's index, so it lands after the target when moved right and before it
// when moved left: in A B C D, A onto C gives B C A D, and D onto B gives A D B C. False means
// that the order did not change.
bool TOstTabCollection::MoveTo(TOstTabItem* Item, TOstTabItem* Target)
{
    const int from = IndexOf(Item);
    const int to = IndexOf(Target);
    if (from < 0 || to < 0 || from == to)
        return false;
    BeginUpdate();
    Item->SetIndex(to);
    EndUpdate();
    return true;
}

void TOstTabCollection::Delete(int Index)
{
    if (Index >= 0 && Index < Count())
        FControl->DeleteTab(GetItem(Index));
}

// Goes backwards and checks the index again, since a handler called by DeleteTab may remove other
// tabs. The inherited Clear takes what DeleteTab refused.
void TOstTabCollection::Clear()
{
    for (int i = Count() - 1; i >= 0; --i)
        if (i < Count())
            FControl->DeleteTab(GetItem(i));
    TCollection::Clear();
}

TOstTabItem* TOstTabCollection::FindItemAt(int X, int Y) const
{
    const int overlap = FControl ? FControl->GetOverlap() : 0;
    for (int i = 0; i < Count(); ++i) {
        TOstTabItem* item = GetItem(i);
        if (!item->IsDrawn() || !item->GetEnabled())
            continue;
        const TRect r = item->GetTabRect();
        // Neighbouring tabs overlap: half of the overlap at the right end is left to the next tab.
        // With an overlap of 10 and a right edge of 100, X from 95 on no longer hits this tab.
        if (r.Left < X && X < r.Right - overlap / 2 && r.Top < Y && Y < r.Bottom)
            return item;
    }
    return nullptr;
}

TPersistent* TOstTabCollection::GetOwner() const
{
    return FControl;
}

void TOstTabCollection::Update(TCollectionItem* Item)
{
    TCollection::Update(Item);
    if (!FControl)
        return;
    FControl->RequestRedraw();
    if (Count() != FLastCount) {
        FLastCount = Count();
        FControl->RequestRedraw();
    }
}

void TOstTabCollection::Notify(TCollectionItem* Item, TCollectionNotification Action)
{
    TCollection::Notify(Item, Action);
    // The redraw is posted, so it runs when the deletion is over and lays out the tabs that
    // remain.
    if (Action == cnDeleting)
        Update(nullptr);
}

// ---------------------------------------------------------------------------------------
// Move loops

void OstTabMoveLoopStep(win::HWND Form, const TPoint& Cursor, const TPoint& Offset)
{
    TWinControl* form = TWinControl::FindControl(Form);
    if (!form)
        return;
    // Offset is the pointer's place within the window: a pointer at 500, 300 with an offset of 60,
    // 10 puts the corner at 440, 290. The WM_MOVE then lets the tab's hook work out the
    // translucency for the new place.
    form->SetBounds(Cursor.X - Offset.X, Cursor.Y - Offset.Y, form->GetWidth(), form->GetHeight());
    win::SendMessage(Form, WM_MOVE, 0, PointToLParam(form->GetLeft(), form->GetTop()));
}

void OstTabPointerMoveLoop(win::HWND Form, const TPoint& Offset)
{
    TWinControl* form = TWinControl::FindControl(Form);
    QWidget* widget = form ? form->Widget() : nullptr;
    // With the left button already up the loop would wait for a release that has passed, so it
    // does not start.
    if (!widget || !(QGuiApplication::mouseButtons() & Qt::LeftButton))
        return;

    // The window holds the mouse and follows it; the loop ends when the left button goes
    // up, or when the window goes.
    class Follower : public QObject {
    public:
        Follower(win::HWND Form, TPoint Offset, QEventLoop* Loop) : form(Form), offset(Offset), loop(Loop) {}
        win::HWND form;
        TPoint offset;
        QEventLoop* loop;

    protected:
        bool eventFilter(QObject*, QEvent* Event) override
        {
            // The filter sits on the application and swallows mouse moves, so no other widget
            // reacts to them during the drag. The position is read from the cursor, and the window
            // is looked up by its handle at each step.
            if (Event->type() == QEvent::MouseMove) {
                RunGuarded(nullptr, [this] {
                    const QPoint p = QCursor::pos();
                    OstTabMoveLoopStep(form, Point(p.x(), p.y()), offset);
                });
                return true;
            }
            if (Event->type() == QEvent::MouseButtonRelease &&
                static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
                loop->quit();
                return true;
            }
            return false;
        }
    };
    QEventLoop loop;
    Follower follower(Form, Offset, &loop);
    QObject::connect(widget, &QObject::destroyed, &loop, &QEventLoop::quit);
    qApp->installEventFilter(&follower);
    widget->grabMouse();
    loop.exec();
    qApp->removeEventFilter(&follower);
    // The window may have gone during the loop, so the mouse is released through a fresh lookup
    // and not through the widget pointer from before.
    if (win::IsWindow(Form))
        if (TWinControl* still = TWinControl::FindControl(Form); still && still->Widget())
            still->Widget()->releaseMouse();
}

// ---------------------------------------------------------------------------------------
// TOstTabControl

win::UINT TOstTabControl::CN_OSTTABCONTROL()
{
    static const win::UINT message = win::RegisterWindowMessage(QStringLiteral("CN_OSTTABCONTROL"));
    return message;
}

TOstTabControl::TOstTabControl(TComponent* AOwner)
    : TGraphicControl(AOwner), FLineColor(clBtnHighlight), FBackStartColor(RGB(51, 51, 51)), FBackEndColor(clBlack),
      FTextActiveColor(clWindowText), FTextDeactiveColor(clWindowText),
      FTabs(std::make_unique<TOstTabCollection>(this)), FTabPicture(std::make_unique<TPicture>()),
      FIconPicture(std::make_unique<TPicture>()), FTabPadding(std::make_unique<TMargins>(this, 0)),
      FTabClose(std::make_unique<TOstTabClose>(this)), FTabImages(std::make_unique<TOstTabImages>()),
      FIcons(std::make_unique<TOstTabIcons>())
{
    CN_OSTTABCONTROL();
    win::WindowParams params;
    params.className = QStringLiteral("TOstTabControlHidden");
    // A control without a window cannot receive posted messages, so this hidden window takes them
    // for it. Exceptions from the work are stopped here and do not leave the window procedure.
    params.proc = [this](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == CN_OSTTABCONTROL()) {
            try {
                HiddenWndProc(m.msg, m.wParam, m.lParam);
            } catch (...) {
            }
            return 0;
        }
        return win::DefWindowProc(m);
    };
    FHiddenWindow = win::CreateWindow(params);
    SetColor(clAppWorkSpace);
    SetParentColor(true);
    // A new tab picture, icon picture or padding changes how the parts are cut, so the three lead
    // to the same complete rebuild.
    FTabPicture->OnChange = [this](TPersistent*) { PicturesChanged(); };
    FIconPicture->OnChange = [this](TPersistent*) { PicturesChanged(); };
    FTabPadding->OnChange = [this](TObject*) { PicturesChanged(); };
}

// The flags go up first, so that deleting the tabs draws and posts nothing and raises no OnClosed;
// OnClose is still raised for the tabs. The tabs go before FTabClose, which their deletion still
// uses.
TOstTabControl::~TOstTabControl()
{
    FDestroying = true;
    FStopped = true;
    FStrip = QImage();
    if (FTabs) {
        for (int i = FTabs->Count() - 1; i >= 0; --i)
            if (i < FTabs->Count())
                DeleteTab(FTabs->GetItem(i));
        FTabs.reset();
    }
    FTabClose.reset();
    FTabPicture.reset();
    FIconPicture.reset();
    FTabPadding.reset();
    if (FHiddenWindow)
        win::DestroyWindow(FHiddenWindow);
    FHiddenWindow = 0;
}

void TOstTabControl::StopUpdates()
{
    FStopped = true;
}

// ---- Properties --------------------------------------------------------------------------

void TOstTabControl::SetTabs(TOstTabCollection* Value)
{
    if (!Value || Value == FTabs.get())
        return;
    // Assigning may replace the items, so the active tab is remembered by its ID and looked up
    // again afterwards. If the ID is not found, no tab is active. OnChange is not raised.
    const int activeId = FActiveItem ? FActiveItem->ID() : -1;
    FActiveItem = nullptr;
    FHoverItem = nullptr;
    FLeftTabIndex = 0;
    FTabs->Assign(Value);
    FActiveItem = activeId >= 0 ? static_cast<TOstTabItem*>(FTabs->FindItemID(activeId)) : nullptr;
    RebuildAll();
}

void TOstTabControl::SetFixedTabCount(int Value)
{
    if (Value == FFixedTabCount)
        return;
    FFixedTabCount = std::max(Value, 0);
    RenderKeeping(FActiveItem);
}

void TOstTabControl::SetLineColor(TColor Value)
{
    FLineColor = Value;
    RequestRedraw();
}

// Setting a gradient colour turns the parent's colour off, because with it on RenderStrip fills
// the strip plainly and the gradient would not show.
void TOstTabControl::SetBackStartColor(TColor Value)
{
    FBackStartColor = Value;
    SetParentColor(false);
    RequestRedraw();
}

void TOstTabControl::SetBackEndColor(TColor Value)
{
    FBackEndColor = Value;
    SetParentColor(false);
    RequestRedraw();
}

void TOstTabControl::SetTextActiveColor(TColor Value)
{
    FTextActiveColor = Value;
    RequestRedraw();
}

void TOstTabControl::SetTextDeactiveColor(TColor Value)
{
    FTextDeactiveColor = Value;
    RequestRedraw();
}

void TOstTabControl::SetIconImages(TPicture* Value)
{
    FIconPicture->Assign(Value);
}

void TOstTabControl::SetTabImages(TPicture* Value)
{
    FTabPicture->Assign(Value);
}

void TOstTabControl::SetTabPadding(TMargins* Value)
{
    if (Value)
        FTabPadding->Assign(Value);
}

void TOstTabControl::SetTabClose(TOstTabClose* Value)
{
    if (Value)
        FTabClose->Assign(Value);
}

void TOstTabControl::SetOverlap(int Value)
{
    FOverlap = Value;
    RequestRedraw();
}

void TOstTabControl::SetLeftTabIndex(int Value)
{
    if (Value == FLeftTabIndex)
        return;
    // The strip is drawn at once for the new position; the posted redraw then also reports the
    // change through OnUpdateTabs. The layout raises a position that lies within the fixed tabs to
    // the first tab after them.
    FLeftTabIndex = std::clamp(Value, 0, std::max(FTabs->Count() - 1, 0));
    RenderStrip(nullptr);
    RequestRedraw();
}

void TOstTabControl::SetAutoSize(bool Value)
{
    if (Value == FAutoSize)
        return;
    FAutoSize = Value;
    AdjustSize();
}

// The padding takes part in the cut, since it gives the widths of the end pieces. The cut comes
// before the rebuild, which takes the strip's height from the new row height.
void TOstTabControl::PicturesChanged()
{
    SplitTabImages();
    SplitIcons();
    RebuildAll();
}

void TOstTabControl::SplitTabImages()
{
    FTabImages->Split(TransparentImage(FTabPicture.get()), FTabPadding->Left(), FTabPadding->Right());
}

void TOstTabControl::SplitIcons()
{
    const QImage icons = TransparentImage(FIconPicture.get());
    if (icons.height() < 2)
        FIcons->Split(QImage());
    else
        FIcons->Split(icons);
}

// Drops the tab pictures; the next layout builds them again. FRebuilding stops calls that come
// back from the change of size.
void TOstTabControl::RebuildAll()
{
    if (FRebuilding || FDestroying || FStopped)
        return;
    FRebuilding = true;
    if (FAutoSize)
        AdjustSize();
    for (int i = 0; i < FTabs->Count(); ++i)
        FTabs->GetItem(i)->DropPicture();
    RequestRedraw();
    FRebuilding = false;
}

void TOstTabControl::AdjustSize()
{
    if (FAutoSize && FTabImages->RowHeight() > 0 && GetHeight() != FTabImages->RowHeight())
        SetBounds(GetLeft(), GetTop(), GetWidth(), FTabImages->RowHeight());
    Invalidate();
}

// Draws at once and not through a message, so that the active tab is in view as soon as the strip
// has its new width. Forgetting the last hint item makes the next hint update run even for the
// same tab.
void TOstTabControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TGraphicControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    // A windowless control hears no window-position change of its own: its placement is it.
    FLastHintItem = nullptr;
    RenderKeeping(FActiveItem);
}

// ---- Active tab and sheets -----------------------------------------------------------------

TOstTabItem* TOstTabControl::GetActiveTab() const
{
    // A remembered tab counts just while the collection holds it. The search compares pointers
    // without looking into them, so a pointer to a tab already gone does no harm here.
    return FActiveItem && FTabs && FTabs->IndexOf(FActiveItem) >= 0 ? FActiveItem : nullptr;
}

int TOstTabControl::GetActiveTabIndex() const
{
    return FTabs->IndexOf(GetActiveTab());
}

void TOstTabControl::SetActiveTabIndex(int Value)
{
    SetActiveTab(Value >= 0 && Value < FTabs->Count() ? FTabs->GetItem(Value) : nullptr);
}

// Makes a tab active, or none for null or a foreign item. A disabled or hidden tab is refused, and
// the current one stays. The strip is drawn before DoChange shows the sheet and tells the owner,
// so the new tab is visible even if a handler takes long.
void TOstTabControl::SetActiveTab(TOstTabItem* Item)
{
    if (FActiveItem && FTabs->IndexOf(FActiveItem) < 0)
        FActiveItem = nullptr;
    if (Item == FActiveItem)
        return;
    FPressedOnTab = false;
    const bool inside = Item && FTabs->IndexOf(Item) >= 0;
    if (inside && (!Item->GetEnabled() || !Item->GetVisible()))
        return;
    TOstTabItem* old = FActiveItem;
    FActiveItem = inside ? Item : nullptr;
    // While this is set DeleteTab refuses to work, so a handler cannot remove a tab in the middle
    // of the change. The old value is restored for nested calls.
    const bool wasChanging = FChangingActive;
    FChangingActive = true;
    BeginChange();
    const auto done = qScopeGuard([&] {
        FChangingActive = wasChanging;
        EndChange();
    });
    if (FActiveItem)
        RenderKeeping(FActiveItem);
    else
        RenderStrip(nullptr);
    FTabClose->SetHover(nullptr, 0);
    RequestRedraw();
    DoChange(FActiveItem, old);
}

// Queues work to run from the hidden window's message, outside the caller. During a change nothing
// is posted yet; EndChange does that when the outermost change ends. A stopped or dying strip
// drops the work.
void TOstTabControl::AfterChange(std::function<void()> Work)
{
    if (!Work || FDestroying || FStopped || !FHiddenWindow)
        return;
    FAfterChange << std::move(Work);
    if (FChangeDepth == 0)
        win::PostMessage(FHiddenWindow, CN_OSTTABCONTROL(), 3, 0);
}

void TOstTabControl::EndChange()
{
    if (FChangeDepth > 0)
        --FChangeDepth;
    if (FChangeDepth == 0 && !FAfterChange.isEmpty() && !FDestroying && FHiddenWindow)
        win::PostMessage(FHiddenWindow, CN_OSTTABCONTROL(), 3, 0);
}

void TOstTabControl::RunAfterChange()
{
    // A change that began since the message was posted posts it again when it ends.
    while (FChangeDepth == 0 && !FAfterChange.isEmpty() && !FDestroying && !FStopped) {
        // The entry leaves the queue before it runs, so work that comes back here does not run
        // twice.
        const std::function<void()> work = FAfterChange.takeFirst();
        work();
    }
}

void TOstTabControl::DoChange(TOstTabItem* NewItem, TOstTabItem* OldItem)
{
    if (NewItem && FTabs->IndexOf(NewItem) < 0)
        return;
    // The sheet is up before OnChange, so a handler finds the new page already in place.
    ShowTabSheet(NewItem);
    if (OnChange)
        OnChange(this, NewItem, OldItem);
}

// Brings the chosen sheet up before the others go, so that the area behind does not show through,
// and once more after their alignment has changed.
void TOstTabControl::ShowTabSheet(TOstTabItem* Item)
{
    TWinControl* chosen = Item && FTabs->IndexOf(Item) >= 0 ? Item->GetTabSheet() : nullptr;
    auto bringUp = [chosen] {
        chosen->SetAlign(alClient);
        chosen->SetVisible(true);
        chosen->BringToFront();
    };
    if (chosen)
        bringUp();
    for (int i = 0; i < FTabs->Count(); ++i) {
        TOstTabItem* tab = FTabs->GetItem(i);
        TWinControl* sheet = tab->GetTabSheet();
        if (!sheet || sheet == chosen || !sheet->GetVisible())
            continue;
        // The sheet of a visible tab is simply hidden. That of a hidden tab, such as one just
        // being torn out, stays visible but shrinks to nothing.
        if (tab->GetVisible()) {
            sheet->SetVisible(false);
        } else {
            sheet->SetAlign(alNone);
            sheet->SetBounds(0, 0, 0, 0);
        }
        sheet->SetAlign(alNone);
    }
    if (chosen)
        bringUp();
}

// ---- Layout and drawing --------------------------------------------------------------------

bool TOstTabControl::LayoutTabs(TOstTabItem* EnsureItem)
{
    if (FStrip.isNull() || FDestroying || FStopped || FTabs->Count() == 0)
        return false;
    const int count = FTabs->Count();
    const int clientWidth = ClientWidth();
    const bool widthChanged = clientWidth != FLastClientWidth;
    if (widthChanged && !EnsureItem)
        EnsureItem = GetActiveTab();
    // A new width scrolls back to the first tab after the fixed ones, and the active tab is then
    // brought into view from there.
    if (FLeftTabIndex < FFixedTabCount || widthChanged)
        FLeftTabIndex = FFixedTabCount;
    else if (FLeftTabIndex >= count)
        FLeftTabIndex = count - 1;
    FLastClientWidth = clientWidth;

    bool ensured = false;
    // Every restart moves the scroll position one way; the bound only guards the pass.
    for (int pass = 0; pass <= 4 * count + 4; ++pass) {
        bool restart = false;
        ensured = false;
        int x = 0;
        int shown = 0;
        for (int i = 0; i < count && !restart; ++i) {
            TOstTabItem* tab = FTabs->GetItem(i);
            tab->FDrawn = false;
            tab->FLeft = tab->FTop = tab->FRight = tab->FBottom = -1;
            tab->FSlotX = -1;
            if (!tab->GetVisible()) {
                tab->FDrawX = -1;
                continue;
            }
            const bool fixed = i < FFixedTabCount;
            if (!fixed) {
                // The strip is full. If the wanted tab is among those left over, the strip scrolls
                // one tab on and the pass starts again.
                if (x > clientWidth && shown > 0) {
                    tab->FDrawX = -1;
                    if (tab == EnsureItem && FLeftTabIndex < count - 1) {
                        ++FLeftTabIndex;
                        restart = true;
                    }
                    continue;
                }
                // The tab is scrolled off at the left. If it is the wanted one, the strip scrolls
                // back by one tab.
                if (i < FLeftTabIndex) {
                    tab->FDrawX = -1;
                    if (tab == EnsureItem && FFixedTabCount < FLeftTabIndex) {
                        --FLeftTabIndex;
                        restart = true;
                    }
                    continue;
                }
            }
            tab->PlaceAt(x);
            const int width = tab->FPicture.width();
            // FFixedWidth ends up as the place where the scrolled tabs begin; MouseMove also uses
            // it as the left limit of a drag.
            const int next = x + width - FOverlap;
            if (fixed)
                FFixedWidth = next;
            else if (i == FFixedTabCount && FFixedTabCount == 0)
                FFixedWidth = 0;
            ++shown;
            if (tab == EnsureItem) {
                if (fixed) {
                    ensured = true;
                } else {
                    // The first tab shown counts as inside even when it is wider than the strip;
                    // otherwise the strip would scroll past it in search of room that does not
                    // exist.
                    const bool first = shown == 1;
                    const bool startsInside = first || x >= FFixedWidth;
                    const bool endsInside = first || x + width <= clientWidth;
                    if (startsInside && endsInside) {
                        ensured = true;
                    } else if (startsInside) {
                        if (FLeftTabIndex < count - 1) {
                            ++FLeftTabIndex;
                            restart = true;
                        }
                    } else if (FLeftTabIndex > FFixedTabCount) {
                        --FLeftTabIndex;
                        restart = true;
                    }
                }
            }
            x = next;
        }
        if (!restart)
            break;
    }
    return ensured;
}

// Draws the whole strip into FStrip without touching the screen; callers invalidate the control
// where the screen must follow.
void TOstTabControl::RenderStrip(TOstTabItem* EnsureItem)
{
    if (FDestroying || FStopped)
        return;
    const int w = std::max(GetWidth(), 1);
    const int h = std::max(GetHeight(), 1);
    QImage strip(w, h, QImage::Format_RGB32);
    {
        QPainter p(&strip);
        if (GetParentColor()) {
            p.fillRect(strip.rect(), ToQColor(GetColor()));
        } else {
            QLinearGradient gradient(0, 0, 0, h);
            gradient.setColorAt(0, ToQColor(FBackStartColor));
            gradient.setColorAt(1, ToQColor(FBackEndColor));
            p.fillRect(strip.rect(), gradient);
        }
    }
    // The layout reads the strip's presence, not its pixels.
    std::swap(FStrip, strip);
    FFixedWidth = 0;
    LayoutTabs(EnsureItem);
    QImage drawn = FStrip;
    {
        QPainter p(&drawn);
        // Without tabs the layout does not run, so pointers and scroll position are reset here,
        // and the hint of a former tab is taken back.
        if (FTabs->Count() == 0) {
            FActiveItem = nullptr;
            FHoverItem = nullptr;
            FLeftTabIndex = FFixedTabCount;
            FFixedWidth = 0;
            p.fillRect(QRect(0, h - 1, w, 1), ToQColor(FLineColor));
            RequestHint();
        } else {
            TOstTabItem* active = GetActiveTab();
            for (int i = 0; i < FTabs->Count(); ++i) {
                TOstTabItem* tab = FTabs->GetItem(i);
                if (tab == active || tab->FSlotX < 0)
                    continue;
                tab->Draw(p, tab->FSlotX, tab == FHoverItem, false);
            }
            // The line goes over the inactive tabs and under the active one, which is drawn last.
            // So the active tab interrupts the line and covers its neighbours where they overlap.
            p.fillRect(QRect(0, h - 1, w, 1), ToQColor(FLineColor));
            if (active && active->FSlotX >= 0) {
                const bool dragged = FDragging && FTabs->IndexOf(active) >= FFixedTabCount;
                active->Draw(p, dragged ? active->FDrawX : active->FSlotX, false, true);
            }
        }
    }
    FStrip = drawn;
}

// Shows the result at once, and also posts a redraw because the message's handling is what reports
// changes through OnUpdateTabs.
void TOstTabControl::RenderKeeping(TOstTabItem* Item)
{
    RenderStrip(Item);
    RequestRedraw();
    Invalidate();
}

void TOstTabControl::Paint()
{
    if (FStopped || FStrip.isNull())
        return;
    QPainter* p = Canvas()->GetHandle();
    if (!p)
        return;
    // The image sits at the bottom of the control: a strip of 24 in a client height of 30 starts
    // at 6. HitTest takes the same distance off again.
    const int y = ClientHeight() - FStrip.height();
    p->drawImage(0, y, FStrip);
    if (TOstTabItem* hover = FTabClose->GetHoverItem(); hover && hover->IsDrawn() && hover->GetCloseVisible()) {
        if (const QImage* image = FTabClose->StateImage(FTabClose->GetHoverState())) {
            const TRect r = hover->GetTabRect();
            const int x = FTabClose->Anchor == taRightJustify ? r.Right - image->width() : r.Left;
            p->drawImage(x, y + r.Top, *image);
        }
    }
    Canvas()->Refresh();
}

void TOstTabControl::RedrawTabs()
{
    Invalidate();
}

// Compares the right edge for a tab wholly in view and the left edge for one at least begun. The
// answer is not below FLeftTabIndex, even when that tab itself is cut off.
int TOstTabControl::LastVisibleIndex(bool FullyVisible) const
{
    if (FTabs->Count() == 0)
        return 0;
    int result = FLeftTabIndex;
    const int clientWidth = ClientWidth();
    for (int i = FLeftTabIndex + 1; i < FTabs->Count(); ++i) {
        TOstTabItem* tab = FTabs->GetItem(i);
        if (!tab->IsDrawn())
            continue;
        const int edge = FullyVisible ? tab->GetTabRect().Right : tab->GetTabRect().Left;
        if (edge <= clientWidth)
            result = i;
    }
    return result;
}

// Finds the enabled tab at a point of the control and tells whether its close button is meant. The
// active tab is tried first because it lies on top of its neighbours.
TOstTabItem* TOstTabControl::HitTest(int X, int Y, bool* CloseHit) const
{
    if (CloseHit)
        *CloseHit = false;
    Y = Y + FStrip.height() - ClientHeight();
    TOstTabItem* found = nullptr;
    if (TOstTabItem* active = GetActiveTab(); active && active->IsDrawn() && active->GetEnabled()) {
        const TRect r = active->GetTabRect();
        if (r.Left < X && X < r.Right - FOverlap / 2 && r.Top < Y && Y < r.Bottom)
            found = active;
    }
    if (!found)
        found = FTabs->FindItemAt(X, Y);
    if (found && CloseHit)
        *CloseHit = FTabClose->HitTest(found, X, Y);
    return found;
}

// ---- Deferred work and hints ---------------------------------------------------------------

void TOstTabControl::RequestRedraw()
{
    if (FDestroying || FStopped || !FHiddenWindow)
        return;
    // The message carries the counter, and just the newest one is obeyed: three requests post 1, 2
    // and 3, the first two are passed over and the third draws once for them all.
    ++FRedrawCounter;
    win::PostMessage(FHiddenWindow, CN_OSTTABCONTROL(), 0, FRedrawCounter);
}

void TOstTabControl::RequestHint()
{
    if (FDestroying || FStopped || !FHiddenWindow)
        return;
    ++FHintCounter;
    win::PostMessage(FHiddenWindow, CN_OSTTABCONTROL(), 1, FHintCounter);
}

// WParam names the job: 0 redraws, 1 updates the hint, 2 follows a deletion and 3 runs the work
// queued by AfterChange. The first three end by reporting changes of the visible range; overtaken
// messages do nothing.
void TOstTabControl::HiddenWndProc(win::UINT, win::WPARAM WParam, win::LPARAM LParam)
{
    if (FDestroying || FStopped)
        return;
    switch (WParam) {
    case 0:
        if (LParam != FRedrawCounter)
            return;
        FRedrawCounter = 0;
        UpdateHint();
        RenderStrip(nullptr);
        Invalidate();
        break;
    case 1:
        if (LParam != FHintCounter)
            return;
        FHintCounter = 0;
        UpdateHint();
        break;
    case 2:
        // After a deletion another tab may lie under a pointer that has not moved, so the hover is
        // found again by a move to the same place.
        FHoverItem = nullptr;
        ReplayMouseMove();
        break;
    case 3:
        RunAfterChange();
        return;
    default: return;
    }
    DoUpdateTabs();
}

void TOstTabControl::ReplayMouseMove()
{
    TPoint cursor;
    if (!GetCursorPos(&cursor) || !GetParent())
        return;
    const TPoint p = ScreenToClient(cursor);
    Perform(WM_MOUSEMOVE, 0, PointToLParam(p.X, p.Y));
}

void TOstTabControl::UpdateHint()
{
    if (FDestroying || FStopped)
        return;
    const TPoint origin = GetParent() ? ClientOrigin() : TPoint{0, 0};
    // The same tab at the same place on the screen needs nothing new, so frequent redraws do not
    // bring the hint up again.
    if (FHoverItem == FLastHintItem && origin.X == FLastHintOrigin.X && origin.Y == FLastHintOrigin.Y)
        return;
    FLastHintItem = FHoverItem;
    FLastHintOrigin = origin;
    Hint.clear();
    // Over no tab with a hint, the application's hint (the status line's) goes too.
    const auto noHint = [] {
        if (Application->Hint.isEmpty())
            return;
        Application->Hint.clear();
        if (Application->OnHint)
            Application->OnHint(Application);
    };
    if (!FHoverItem || FTabs->IndexOf(FHoverItem) < 0) {
        noHint();
        return;
    }
    const QString text = FHoverItem->GetHint().isEmpty() ? FHoverItem->GetCaption() : FHoverItem->GetHint();
    if (text.isEmpty()) {
        noHint();
        return;
    }
    Hint = text;
    SetShowHint(true);
    const TRect r = FHoverItem->GetTabRect();
    TPoint at = ClientToScreen(Point(r.Right, r.Top));
    // The hint appears 20 pixels above the tab's top right corner, but not above the screen
    // coordinate 0.
    at.Y = std::max(at.Y - 20, 0);
    Application->ActivateHint(at);
}

// Raises OnUpdateTabs when one of three values differs from the last report. DeleteTab sets the
// remembered count to -1, which no real count equals, and thereby forces a report.
void TOstTabControl::DoUpdateTabs()
{
    if (FDestroying || FStopped)
        return;
    const int left = FLeftTabIndex;
    const int last = LastVisibleIndex(true);
    const int visible = FTabs->VisibleCount();
    if (left == FLastLeftIndex && last == FLastFullyVisible && visible == FLastVisibleCount)
        return;
    FLastLeftIndex = left;
    FLastFullyVisible = last;
    FLastVisibleCount = visible;
    if (OnUpdateTabs)
        OnUpdateTabs(this);
}

void TOstTabControl::ItemChanged(TOstTabItem* Item)
{
    // During an update of the collection nothing is passed on, since the collection reports by
    // itself when the update ends. Items not yet in it are ignored.
    if (FTabs && FTabs->UpdateCount() == 0 && FTabs->IndexOf(Item) >= 0)
        FTabs->Update(Item);
}

// ---- Messages ------------------------------------------------------------------------------

void TOstTabControl::Dispatch(TMessage& Message)
{
    if (Message.Msg == WM_WINDOWPOSCHANGED) {
        FLastHintItem = nullptr;
        RequestRedraw();
    }
    TGraphicControl::Dispatch(Message);
}

void TOstTabControl::CMMouseEnter(TMessage& Message)
{
    TGraphicControl::CMMouseEnter(Message);
    Invalidate();
    RequestHint();
}

void TOstTabControl::CMMouseLeave(TMessage& Message)
{
    TGraphicControl::CMMouseLeave(Message);
    FTabClose->SetHover(nullptr, 0);
    // Cleared before the strip is drawn, so that no tab is left looking hot.
    FHoverItem = nullptr;
    SetShowHint(false);
    RenderStrip(nullptr);
    Invalidate();
    // The tab's hint went with the pointer: the status line gets its own text back.
    Application->Hint.clear();
    if (Application->OnHint)
        Application->OnHint(Application);
    RequestHint();
}

void TOstTabControl::CMParentColorChanged(TMessage& Message)
{
    TGraphicControl::CMParentColorChanged(Message);
    RequestRedraw();
}

void TOstTabControl::CMFontChanged(TMessage& Message)
{
    TGraphicControl::CMFontChanged(Message);
    // Widths and shortened captions were measured with the old font, so the tab pictures are built
    // anew.
    RebuildAll();
}

void TOstTabControl::CMParentFontChanged(TMessage& Message)
{
    TGraphicControl::CMParentFontChanged(Message);
    RebuildAll();
}

// ---- Mouse ---------------------------------------------------------------------------------

void TOstTabControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (MouseInputLocked)
        return;
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft)
        return;
    bool closeHit = false;
    TOstTabItem* hit = HitTest(X, Y, &closeHit);
    // A press on the close button neither activates the tab nor starts a drag. It sets state 3,
    // and MouseUp closes the tab if that state still holds.
    if (closeHit)
        FTabClose->SetHover(hit, 3);
    FPressedOnTab = hit && !closeHit && X >= 0 && X <= ClientWidth();
    if (FPressedOnTab)
        FPressPoint = Point(X, Y);
    FPressedItem = hit;
    FDragging = false;
    // Keeps the tab under the same point of the pointer: a press at 130 on a tab at 100 gives 30,
    // and a move to 150 then draws the tab at 120.
    FGrabOffset = FPressedOnTab ? X - hit->GetSlotX() : 0;
    if (FPressedOnTab) {
        const int releases = FReleases;
        SetActiveTab(hit);
        // Activation forgets a press; this one goes on, unless the button was released
        // while the tab's sheet was being shown.
        FPressedOnTab = releases == FReleases;
    }
}

void TOstTabControl::MouseMove(TShiftState Shift, int X, int Y)
{
    if (MouseInputLocked)
        return;
    // The unclamped value is kept because the test for leaving the strip needs it.
    const int rawX = X;
    if (FDragging)
        X = std::max(X, FFixedWidth);
    X = std::min(X, ClientWidth());
    TGraphicControl::MouseMove(Shift, X, Y);
    bool closeHit = false;
    TOstTabItem* hit = HitTest(X, Y, &closeHit);
    if (!closeHit)
        FTabClose->SetHover(nullptr, 0);

    TOstTabItem* active = GetActiveTab();
    // A fixed tab can be pressed but neither moved nor torn out.
    const bool reordering = FPressedOnTab && active && FTabs->IndexOf(active) >= FFixedTabCount;
    if (reordering) {
        FHoverItem = active;
        active->FDrawX = X - FGrabOffset;
        // The drag starts after more than 8 pixels and from then on follows every pixel. Tabs
        // change places when the pointer passes the neighbour's middle: a neighbour at 100 with a
        // width of 100 gives way from 151 on.
        const int threshold = FDragging ? 0 : kReorderThreshold;
        bool moved = false;
        if (active->FDrawX > active->FSlotX + threshold) {
            FDragging = true;
            TOstTabItem* next = FTabs->NextOf(active, true);
            if (next && FTabs->IndexOf(next) >= FFixedTabCount && next->FSlotX + next->PictureWidth() / 2 < X)
                moved = FTabs->MoveTo(active, next);
        } else if (active->FSlotX > active->FDrawX + threshold) {
            FDragging = true;
            TOstTabItem* prev = FTabs->PrevOf(active, true);
            if (prev && FTabs->IndexOf(prev) >= FFixedTabCount && X < prev->FSlotX + prev->PictureWidth() / 2)
                moved = FTabs->MoveTo(active, prev);
        }
        if (moved) {
            FHoverItem = active;
            RequestRedraw();
            FTabClose->SetHover(active, 0);
        }
    } else {
        // A pressed button stays pressed while the pointer is on it. Leaving it clears the state,
        // and coming back gives just the hover picture, so releasing there no longer closes the
        // tab.
        if (closeHit)
            FTabClose->SetHover(hit, FTabClose->GetHoverState() == 3 ? 3 : 2);
        if (!hit) {
            Application->HideHint();
            SetShowHint(false);
        }
        if (hit == FHoverItem)
            return;
        FHoverItem = hit;
    }
    RequestRedraw();
    RequestHint();

    // A reorder drag becomes a tear-out when the pointer leaves the strip or moves far enough from
    // the press. A start distance of 0 switches that direction's test off, leaving the strip's
    // edges as the limit.
    if (TabDragDrop && reordering && FDragging && active) {
        const bool outside = Y <= 0 || Y >= ClientHeight() || rawX <= 0 || rawX >= ClientWidth();
        const bool vertical = TabDragStartY > 0 && std::abs(FPressPoint.Y - Y) >= TabDragStartY;
        const bool horizontal = TabDragStartX > 0 && std::abs(FPressPoint.X - rawX) >= TabDragStartX;
        if (vertical || horizontal || outside)
            DragOut(active, std::max(rawX - active->GetTabRect().Left, 1));
    }
}

void TOstTabControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (MouseInputLocked)
        return;
    X = X < FFixedWidth ? FFixedWidth : std::min(X, ClientWidth());
    TOstTabItem* active = GetActiveTab();
    if (FDragging && active) {
        // With the drag flag down the layout sets FDrawX back to the slot, so the tab snaps into
        // place.
        FDragging = false;
        FPressedOnTab = false;
        RenderKeeping(active);
    } else {
        bool closeHit = false;
        TOstTabItem* hit = HitTest(X, Y, &closeHit);
        // Closing needs press and release on the same tab's button with state 3 still set. The
        // state is read before it is cleared for the next paint.
        if (hit && hit == FPressedItem && closeHit) {
            const int state = FTabClose->GetHoverState();
            FTabClose->SetHover(hit, 0);
            if (state == 3 && !hit->IsDestroying())
                DeleteTab(hit);
        } else {
            FTabClose->SetHover(nullptr, 0);
        }
    }
    // The press ends with the release: a later move without the button drags nothing.
    ++FReleases;
    FPressedOnTab = false;
    FPressedItem = nullptr;
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    RenderStrip(nullptr);
    Invalidate();
}

// ---- Closing ---------------------------------------------------------------------------------

void TOstTabControl::DeleteTab(TOstTabItem* Item)
{
    // Refuses a second deletion while one runs, and any deletion during a change of the active
    // tab. The caller gets no answer, so work that must delete after a change belongs in
    // AfterChange.
    if (!Item || FDeletingItem || FChangingActive || Item->IsDestroying())
        return;
    FDeletingItem = Item;
    BeginChange();
    const auto done = qScopeGuard([this] { EndChange(); });
    if (FTabs->IndexOf(Item) >= 0) {
        if (FTabClose->GetHoverItem() == Item)
            FTabClose->SetHover(nullptr, 0);
        if (FPressedItem == Item)
            FPressedItem = nullptr;
        // The destructor calls ItemClosing, which picks the next active tab and raises OnClose
        // while the item still exists. OnClosed comes after it has gone, when the collection holds
        // just the remaining tabs.
        delete Item;
        if (!FDestroying && !FStopped) {
            RenderStrip(nullptr);
            if (OnClosed)
                OnClosed(this);
        }
    }
    FDeletingItem = nullptr;
    FLastVisibleCount = -1;
    if (!FDestroying && FHiddenWindow)
        win::PostMessage(FHiddenWindow, CN_OSTTABCONTROL(), 2, 0);
}

// Prepares the strip for the loss of a tab, whether it is deleted or its torn-out window is
// destroyed. The next visible tab becomes active, else the one before it: in A B C, closing B
// leads to C and closing C to B.
void TOstTabControl::ItemClosing(TOstTabItem* Item)
{
    BeginChange();
    const auto done = qScopeGuard([this] { EndChange(); });
    if (!FDestroying && !FStopped) {
        FLeftTabIndex = 0;
        if (Item == GetActiveTab()) {
            TOstTabItem* next = FTabs->NextOf(Item, true);
            if (!next)
                next = FTabs->PrevOf(Item, true);
            // Written directly, without the setter's redraw request. A hidden tab's sheet is then
            // shrunk by ShowTabSheet when the next tab comes up.
            Item->FVisible = false;
            SetActiveTab(next);
        }
    }
    if (FHoverItem == Item)
        FHoverItem = nullptr;
    if (FLastHintItem == Item)
        FLastHintItem = nullptr;
    if (OnClose)
        OnClose(this, Item);
    // A dying or stopped strip chooses no new tab above, so the pointer is cleared here before the
    // item goes.
    if (FActiveItem == Item)
        FActiveItem = nullptr;
}

// ---- Tearing out and docking back --------------------------------------------------------------

bool TOstTabControl::DragOut(TOstTabItem* Item, int GrabX)
{
    // Tears a tab out into a window supplied by the owner; False when the tab already has one, is
    // just being torn out, or gets none. FDragOutItem blocks a second attempt while handlers and
    // the mouse message below are running.
    if (!Item || Item == FDragOutItem || Item->GetDragForm() || Item->GetTabControl() != this)
        return false;
    FDragOutItem = Item;
    vcl::TCustomForm* form = nullptr;
    if (OnDragCreateForm)
        OnDragCreateForm(this, Item, form);
    if (!form) {
        FDragOutItem = nullptr;
        return false;
    }
    // A tab grabbed 40 pixels from its left edge puts the window's left edge 40 + 36 = 76 pixels
    // left of the pointer.
    const int offsetX = GrabX + kCaptionButtonWidth;
    // The frame's extra height less its extra width leaves the caption's height, and half of that
    // puts the pointer on the caption: extras of 39 and 16 give 23 / 2 = 11.
    const int offsetY = ((form->GetHeight() - form->ClientHeight()) - (form->GetWidth() - form->ClientWidth())) / 2;

    TPoint cursor;
    GetCursorPos(&cursor);
    const TPoint local = ScreenToClient(cursor);
    // Plays a release to the strip, so that its press and drag state end before the tab is hidden;
    // the real release goes to the new window.
    Perform(WM_LBUTTONUP, 0, PointToLParam(local.X, local.Y));
    const bool wasActive = Item == GetActiveTab();
    // Both neighbours are found while the tab is still visible. Unlike closing, a tear-out prefers
    // the tab on the left.
    TOstTabItem* prev = FTabs->PrevOf(Item, true);
    TOstTabItem* next = FTabs->NextOf(Item, true);
    Item->SetVisible(false);
    if (wasActive)
        SetActiveTab(prev ? prev : next);

    // Placed and hooked before it is shown, so the window appears under the pointer and the
    // owner's show handler finds the tab already tied to it.
    form->SetBounds(cursor.X - offsetX, cursor.Y - offsetY, form->GetWidth(), form->GetHeight());
    Item->SetDragForm(form);
    if (OnDragShowForm)
        OnDragShowForm(this, Item, form);
    form->Show();
    form->BringToFront();
    // Reset before the message, which returns when the whole move has ended; by then the tab may
    // even be docked again.
    FDragOutItem = nullptr;
    // The system's caption drag carries the new window on with the pointer.
    win::SendMessage(form->Handle(), WM_SYSCOMMAND, SC_DRAGMOVE, PointToLParam(cursor.X, cursor.Y));
    return true;
}

void TOstTabControl::RunMoveLoop(TOstTabItem* Item, win::LPARAM CursorParam)
{
    vcl::TCustomForm* form = Item->GetDragForm();
    if (!form)
        return;
    // The coordinates are read as signed numbers, since a screen left of or above the main one has
    // negative ones.
    const TPoint cursor = Point(GET_X_LPARAM(CursorParam), GET_Y_LPARAM(CursorParam));
    const TPoint offset = Point(cursor.X - form->GetLeft(), cursor.Y - form->GetTop());
    // The loop gets the handle and not the form, because the window may be closed while it runs.
    const win::HWND handle = form->Handle();
    if (MoveLoop)
        MoveLoop(handle, offset);
    else
        OstTabPointerMoveLoop(handle, offset);
}

// Brings a torn-out tab back: to the end with AtEnd, to the place X with Drop, and with neither to
// where it still stands in the collection. FDockingItem keeps the handlers from starting a second
// docking.
void TOstTabControl::DockBack(TOstTabItem* Item, int X, bool Drop, bool AtEnd)
{
    if (!Item || Item->GetVisible() || !Item->GetDragForm() || Item->GetTabControl() != this || FTabs->Count() == 0 ||
        FDockingItem)
        return;
    FDockingItem = Item;
    if (AtEnd) {
        TOstTabItem* last = FTabs->GetItem(FTabs->Count() - 1);
        if (last != Item)
            FTabs->MoveTo(Item, last);
    } else if (Drop) {
        TOstTabItem* target = nullptr;
        // Tests at half the strip's height, so just X decides the tab. A drop beside the tabs goes
        // to the end.
        const int y = GetHeight() / 2;
        for (int i = 0; i < FTabs->Count() && !target; ++i) {
            TOstTabItem* tab = FTabs->GetItem(i);
            const TRect r = tab->GetTabRect();
            if (tab->IsDrawn() && r.Left < X && X < r.Right - FOverlap / 2 && r.Top < y && y < r.Bottom)
                target = tab;
        }
        const bool found = target != nullptr;
        if (!target)
            target = FTabs->GetItem(FTabs->Count() - 1);
        // MoveTo lands after a target that lies to the right, so the target steps back by one and
        // the tab ends up before the one it was dropped on. In A B C, dropping A on C targets B
        // and gives B A C; dropping it on B targets A itself and moves nothing.
        if (found && FTabs->IndexOf(Item) < FTabs->IndexOf(target))
            target = FTabs->PrevOf(target, false);
        if (target && target != Item)
            FTabs->MoveTo(Item, target);
    }
    vcl::TCustomForm* form = Item->GetDragForm();
    // The window is unhooked before the owner disposes of it; otherwise its destruction would be
    // taken for the closing of the tab.
    Item->SetDragForm(nullptr);
    if (OnDropDestroyForm)
        OnDropDestroyForm(this, Item, form);
    // Made visible first, because SetActiveTab refuses a hidden tab.
    Item->SetVisible(true);
    SetActiveTab(Item);
    RequestRedraw();
    FDockingItem = nullptr;
}
