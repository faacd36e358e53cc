/*
 * Draws one illustration page at a time, lets the user turn, drag and pan it, and opens a list of
 * entries beside the callout under the pointer. Input changes fields such as FPageIndex,
 * FDragOffset and FCloseState and invalidates; Paint draws from them, and hit tests share its
 * rectangle functions. A page change is a slide: ShowPage sets it up, the timer asks for repaints,
 * and Paint moves it on through StepSlide until EndSlide. An open list takes the focus and hands
 * its keys to the view. Choices leave through OnClicked, the wish to close through OnClose.
 */
#include "LxIllustView.h"

#include "OstMediaTimer.h"

#include "OstDrawUtl.h"

#include "VclForms.h"
#include "VclMessages.h"

#include <QCursor>
#include <QPoint>

#include <algorithm>
#include <cstdlib>

using namespace vcl;

namespace {

constexpr int kSlideTimerMs = 12;
// Left drag distances in pixels: more than 30 turns the page on release, more than 120 turns it at
// once with the button still down.
constexpr int kTurnDrag = 30;
constexpr int kReleaseDrag = 120;
constexpr int kMinListWidth = 240;
constexpr int kListMaxRows = 5;
constexpr TColor kListColor = RGB(51, 51, 51);
constexpr TColor kSelectedBase = RGB(192, 198, 208);
constexpr TColor kSelectedOther = RGB(160, 160, 160);

// A picture of three square cells side by side.
int CellWidth(const TBitmap* Image)
{
    return Image ? Image->GetWidth() / 3 : 0;
}

std::unique_ptr<TBitmap> CopyOf(TGraphic* Graphic)
{
    // No graphic or an empty one gives null, which the view takes as having no such image.
    if (!Graphic || Graphic->Empty())
        return nullptr;
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Assign(Graphic);
    return bitmap->Empty() ? nullptr : std::move(bitmap);
}

void DrawCell(TCanvas* Canvas, const TBitmap* Image, int Cell, int Left, int Top)
{
    const int w = CellWidth(Image);
    const int h = Image->GetHeight();
    Canvas->DrawImage(Bounds(Left, Top, w, h), Image->DrawnImage(), QRect(Cell * w, 0, w, h));
}

} // namespace

// ---- TLxPopupListBox -------------------------------------------------------------------

TLxPopupListBox::TLxPopupListBox(TLxIllustView* AView) : TOstPopupListBox(AView), FView(AView)
{
    SetStyle(lbOwnerDrawFixed);
    SetColor(kListColor);
    SetBorderStyle(bsNone);
    BevelInner = bvNone;
    BevelOuter = bvNone;
    BevelKind = bkNone;
    SetTabStop(false);
    SetVisible(false);
    OnDrawItem = [this](TWinControl*, int Index, TRect R, TOwnerDrawState State) {
        if (Index < 0 || Index >= Lines.size())
            return;
        const TLxIllustPopupLine& line = Lines.at(Index);
        TCanvas* c = Canvas();
        c->GetPen()->SetStyle(psSolid);
        c->GetPen()->SetWidth(1);
        c->SetFont(Font());
        if (State & odSelected) {
            const TColor base = line.Valid ? kSelectedBase : kSelectedOther;
            OstGradientFillRect(c, R, 1, OstShiftColor(base, 40, 40, 40), OstShiftColor(base, -16, -16, -16));
            c->GetFont()->SetColor(kListColor);
        } else {
            c->GetBrush()->SetColor(GetColor());
            c->FillRect(R);
            c->GetFont()->SetColor(line.Valid ? RGB(240, 240, 240) : RGB(160, 160, 160));
        }
        // The clear brush keeps the text from painting a box over the gradient and makes the focus
        // Rectangle below a mere outline.
        c->GetBrush()->SetStyle(bsClear);
        c->TextOut(R.Left + 8, R.Top + (R.Height() - c->TextHeight(line.Text)) / 2, line.Text);
        if (State & odFocused) {
            c->GetPen()->SetColor(OstShiftColor(kSelectedBase, 48, 48, 48));
            c->Rectangle(R);
        }
    };
}

void TLxPopupListBox::KeyDown(WORD& Key, TShiftState Shift)
{
    // The view moves the selection and takes Enter.
    if (Key != VK_UP && Key != VK_DOWN && Key != VK_RETURN)
        TOstPopupListBox::KeyDown(Key, Shift);
    if (Key != 0)
        FView->KeyDown(Key, Shift);
}

void TLxPopupListBox::KeyUp(WORD& Key, TShiftState Shift)
{
    TOstPopupListBox::KeyUp(Key, Shift);
    if (Key != 0)
        FView->KeyUp(Key, Shift);
}

void TLxPopupListBox::KeyPress(QChar& Key)
{
    TOstPopupListBox::KeyPress(Key);
    if (!Key.isNull())
        FView->KeyPress(Key);
}

// ---- TLxIllustView ---------------------------------------------------------------------

TLxIllustView::TLxIllustView(TComponent* AOwner)
    : TCustomControl(AOwner), FItems(std::make_unique<TLxIllustCollection>())
{
    ControlStyle |= csOpaque;
    DoubleBuffered = true;
    SetColor(clBlack);
    SetTabStop(true);
    FTimer = new TOstMediaTimer(this);
    FTimer->SetEnabled(false);
    FTimer->SetInterval(kSlideTimerMs);
    // The tick itself moves nothing; StepSlide runs in the repaint it causes, so a slide advances
    // by paints and not by elapsed time.
    FTimer->OnTimer = [this](TObject*) { Invalidate(); };
    FTimer->Activate();
    FPopup = new TLxPopupListBox(this);
    FPopup->SetParent(this);
    FPopup->OnClicked = [this](TObject*) { PopupClicked(); };
}

TLxIllustView::~TLxIllustView()
{
    FDestroying = true;
    FTimer->SetEnabled(false);
}

TLxIllustItem* TLxIllustView::CurrentPage() const
{
    return FPageIndex >= 0 && FPageIndex < FItems->GetCount() ? FItems->GetPage(FPageIndex) : nullptr;
}

void TLxIllustView::PagesChanged()
{
    // This comes first because it writes FPageIndex: after the reset it would put the slide's
    // target back. With -1 no page is current, and the next valid ShowPage shows its page without
    // a slide.
    StopSlide();
    HidePopup(false);
    FPageIndex = -1;
    FDragOffset = 0;
    Invalidate();
}

void TLxIllustView::ClearContent()
{
    // Slide and list end before the pages go: Paint reads the sliding pages by index, and the
    // list's lines point at entries the pages own.
    StopSlide();
    HidePopup(false);
    FItems->Clear();
    FBackImage.reset();
    FPageIndex = -1;
    FDragOffset = 0;
    Invalidate();
}

void TLxIllustView::SetShowLineCursor(bool Value)
{
    if (FShowLineCursor == Value)
        return;
    FShowLineCursor = Value;
    Invalidate();
}

void TLxIllustView::SetShowCoordinate(bool Value)
{
    if (FShowCoordinate == Value)
        return;
    FShowCoordinate = Value;
    Invalidate();
}

void TLxIllustView::SetCloseImage(TGraphic* Graphic)
{
    FCloseImage = CopyOf(Graphic);
    Invalidate();
}

void TLxIllustView::SetPageImage(TGraphic* Graphic)
{
    FPageImage = CopyOf(Graphic);
    Invalidate();
}

void TLxIllustView::SetBackImage(TGraphic* Graphic)
{
    FBackImage = CopyOf(Graphic);
    Invalidate();
}

void TLxIllustView::SetPageCenter(const TPoint& Value)
{
    FPageCenter = Value;
    Invalidate();
}

TRect TLxIllustView::PlaceOf(const TLxIllustItem* Page, int CentreX) const
{
    if (!Page || !Page->TypeImage)
        return TRect{};
    // The page picture alone decides the place, since callout rectangles are in its pixels. A 601
    // pixel wide page centred at 500 starts at 200.
    const int w = Page->TypeImage->GetWidth();
    const int h = Page->TypeImage->GetHeight();
    return Bounds(CentreX - w / 2, FPageCenter.Y - h / 2, w, h);
}

TRect TLxIllustView::PageRect() const
{
    const TLxIllustItem* page = CurrentPage();
    return page && page->Usable() ? PlaceOf(page, FPageCenter.X + FDragOffset) : TRect{};
}

TRect TLxIllustView::MarkerRect(int Index) const
{
    const int count = FItems->GetCount();
    if (count < 2 || !FPageImage || Index < 0 || Index >= count)
        return TRect{};
    const int w = CellWidth(FPageImage.get());
    const int h = FPageImage->GetHeight();
    // The row is centred, with its top four cell heights above the bottom: three 20 pixel cells in
    // a 1000 pixel wide view start at 470.
    const int left = (ClientWidth() - count * w) / 2;
    return Bounds(left + Index * w, ClientHeight() - 4 * h, w, h);
}

int TLxIllustView::MarkerAt(const TPoint& Point) const
{
    for (int i = 0; i < FItems->GetCount(); ++i) {
        if (MarkerRect(i).Contains(Point))
            return i;
    }
    return -1;
}

TRect TLxIllustView::CloseRect() const
{
    if (!FCloseImage)
        return TRect{};
    const int w = CellWidth(FCloseImage.get());
    const int h = FCloseImage->GetHeight();
    return Bounds(ClientWidth() - 2 * w, h, w, h);
}

bool TLxIllustView::PopupShown() const
{
    return FPopup && FPopup->GetVisible();
}

void TLxIllustView::PaintPage(TCanvas* Canvas, TLxIllustItem* Page, int CentreX, bool Overlay)
{
    if (!Page || !Page->Usable())
        return;
    const TRect place = PlaceOf(Page, CentreX);
    Canvas->Draw(place.Left, place.Top, Page->TypeImage.get());
    if (!Overlay)
        return;
    const int w = Page->LeadImage->GetWidth();
    const int h = Page->LeadImage->GetHeight();
    // The overlay is centred on the same point by its own size, so one as large as the page
    // picture lies exactly over it.
    Canvas->Draw(CentreX - w / 2, FPageCenter.Y - h / 2, Page->LeadImage.get());
    if (FShowCoordinate)
        PaintCoordinates(Canvas, Page, place);
}

void TLxIllustView::PaintCoordinates(TCanvas* Canvas, const TLxIllustItem* Page, const TRect& Place)
{
    Canvas->GetBrush()->SetStyle(bsClear);
    Canvas->GetPen()->SetColor(clRed);
    Canvas->GetPen()->SetWidth(1);
    Canvas->SetFont(Font());
    Canvas->GetFont()->SetColor(clRed);
    // Rectangle leaves out its right and bottom edges, hence the + 1: this frame runs just outside
    // the picture, and the callout frames below include their last pixel, a callout from 10 to 20
    // being drawn as 10 to 21.
    Canvas->Rectangle(Place.Left - 1, Place.Top - 1, Place.Right + 1, Place.Bottom + 1);
    for (int i = 0; i < Page->Page.LeaderCount(); ++i) {
        const TLxIllustLeaderItem* leader = Page->Page.GetLeader(i);
        TRect r = leader->Rect;
        OffsetRect(r, Place.Left, Place.Top);
        Canvas->Rectangle(r.Left, r.Top, r.Right + 1, r.Bottom + 1);
        const QString topLeft = QStringLiteral("(%1,%2)").arg(leader->Rect.Left).arg(leader->Rect.Top);
        const QString bottomRight = QStringLiteral("(%1,%2)").arg(leader->Rect.Right).arg(leader->Rect.Bottom);
        Canvas->TextOut(r.Left, r.Top - Canvas->TextHeight(topLeft), topLeft);
        Canvas->TextOut(r.Right + 1 - Canvas->TextWidth(bottomRight), r.Bottom + 1, bottomRight);
        Canvas->TextOut(r.Left + 2, r.Top + 2, leader->Text);
    }
    Canvas->TextOut(5, 5, QStringLiteral("CURSOR=(%1,%2)").arg(FMousePos.X - Place.Left).arg(FMousePos.Y - Place.Top));
}

void TLxIllustView::PaintCells(TCanvas* Canvas)
{
    if (FItems->GetCount() > 1 && FPageImage) {
        for (int i = 0; i < FItems->GetCount(); ++i) {
            const TRect r = MarkerRect(i);
            // Cell 2 marks the current page and wins over 1, the marker under the mouse. During a
            // slide the current page is still the old one.
            DrawCell(Canvas, FPageImage.get(), i == FPageIndex ? 2 : i == FMarkerHover ? 1 : 0, r.Left, r.Top);
        }
    }
    if (FCloseImage) {
        const TRect r = CloseRect();
        DrawCell(Canvas, FCloseImage.get(), std::clamp(FCloseState, 0, 2), r.Left, r.Top);
    }
}

void TLxIllustView::Paint()
{
    if (FDestroying)
        return;
    TCanvas* c = Canvas();
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(GetClientRect());
    if (FBackImage)
        c->Draw((ClientWidth() - FBackImage->GetWidth()) / 2, (ClientHeight() - FBackImage->GetHeight()) / 2,
                FBackImage.get());
    if (FSliding) {
        PaintPage(c, FItems->GetPage(FSlideOld), FSlideOldX, false);
        PaintPage(c, FItems->GetPage(FSlideNew), FSlideNewX, false);
        // The step follows the drawing, so the starting position is painted too. Any repaint
        // during a slide advances it, not just one from the timer. The last step invalidates
        // through EndSlide, which brings the paint with the overlay.
        StepSlide();
    } else {
        PaintPage(c, CurrentPage(), FPageCenter.X + FDragOffset, true);
    }
    PaintCells(c);
    if (FShowLineCursor && FMousePos.X >= 0) {
        c->GetPen()->SetColor(clYellow);
        c->GetPen()->SetWidth(1);
        c->MoveTo(0, FMousePos.Y);
        c->LineTo(ClientWidth(), FMousePos.Y);
        c->MoveTo(FMousePos.X, 0);
        c->LineTo(FMousePos.X, ClientHeight());
    }
}

void TLxIllustView::Resize()
{
    TCustomControl::Resize();
    Invalidate();
}

// ---- Page change -----------------------------------------------------------------------

void TLxIllustView::ShowPage(int Index)
{
    if (Index == FPageIndex)
        return;
    if (Index < 0 || Index >= FItems->GetCount()) {
        HidePopup(false);
        return;
    }
    if (FPageIndex < 0) {
        FPageIndex = Index;
        Invalidate();
        return;
    }
    StopSlide();
    // StopSlide may just have made Index the current page, so the test is needed again; without it
    // the page would slide in against itself.
    if (Index == FPageIndex)
        return;
    HidePopup(false);
    // CurrentPage is not tested for null, so FPageIndex has to lie within FItems here. That is why
    // PagesChanged and ClearContent set it to -1.
    const int w1 = CurrentPage()->GetWidth() / 2;
    const int w2 = FItems->GetPage(Index)->GetWidth() / 2;
    const int gap = std::max(0, ClientWidth() - w1 - w2);
    const int centre = FPageCenter.X;
    FSlideOld = FPageIndex;
    FSlideNew = Index;
    // The old page leaves from where a drag has brought it, without jumping back to the centre
    // first.
    FSlideOldX = centre + FDragOffset;
    // For two 600 pixel pages in a 1000 pixel view w1 and w2 are 300 and gap is 400; with the
    // centre at 500 a later page starts at 1500 and an earlier one at -500.
    FSlideNewX = Index > FPageIndex ? centre + gap + w1 + w2 : centre - w1 - w2 - gap;
    FSlideStartX = FSlideNewX;
    FSlideTarget = centre;
    FSlideStep = std::max(1, std::abs(FSlideNewX - centre) / 50);
    FSliding = true;
    FTimer->SetEnabled(true);
    Invalidate();
}

void TLxIllustView::NextPage()
{
    // During a slide the next page is the one after the page sliding in.
    const int count = FItems->GetCount();
    const int from = FSliding ? FSlideNew : FPageIndex;
    // Wraps, unlike a drag: after index 2 of three pages, 3 % 3 gives 0. With no page shown yet,
    // from is -1 and page 0 comes up.
    if (count > 0)
        ShowPage((from + 1) % count);
}

void TLxIllustView::StepSlide()
{
    const int whole = std::abs(FSlideStartX - FSlideTarget);
    const int travelled = std::abs(FSlideNewX - FSlideStartX);
    // The step grows by 10 over the first sixth of the way and by 20 up to half, then shrinks by
    // 20, and by 10 in the last quarter, but not below 10, so the slide keeps moving. A way of
    // 1000 starts with a step of 20 and moves by 30, 40, 50, 60, 80, 100, 120, 140, 120, 100, 90
    // and 80, passing the target at 1010 after twelve steps.
    if ((whole - travelled) * 4 > whole) {
        if (travelled * 6 < whole)
            FSlideStep += 10;
        else if (travelled * 2 < whole)
            FSlideStep += 20;
        else
            FSlideStep = std::max(10, FSlideStep - 20);
    } else {
        FSlideStep = std::max(10, FSlideStep - 10);
    }
    const int direction = FSlideTarget > FSlideStartX ? 1 : -1;
    FSlideNewX += direction * FSlideStep;
    FSlideOldX += direction * FSlideStep;
    // Steps need not hit the target exactly, so passing it is enough. The overshoot is not
    // painted, because after EndSlide the page is drawn at FPageCenter again.
    if ((direction > 0 && FSlideNewX >= FSlideTarget) || (direction < 0 && FSlideNewX <= FSlideTarget))
        EndSlide();
}

void TLxIllustView::EndSlide()
{
    FSliding = false;
    FTimer->SetEnabled(false);
    // A slide changes FPageIndex here and not earlier, so CurrentPage is the old page until the
    // slide is over.
    FPageIndex = FSlideNew;
    Invalidate();
}

void TLxIllustView::StopSlide()
{
    if (FSliding)
        EndSlide();
}

// ---- Callout lists ---------------------------------------------------------------------

void TLxIllustView::CheckLeaderPopup(const TPoint& Point)
{
    const TLxIllustItem* page = CurrentPage();
    if (FSliding || !page || !page->Usable())
        return;
    if (PopupShown()) {
        // The margin lets the pointer cross from the callout to its list, and rest on the list
        // where it covers other callouts, without closing it.
        TRect near = FPopup->BoundsRect();
        near.Left -= 8;
        near.Right += 8;
        near.Top -= 6;
        near.Bottom += 8;
        if (near.Contains(Point))
            return;
    }
    const TRect place = PageRect();
    const TPoint inImage{Point.X - place.Left, Point.Y - place.Top};
    int found = -1;
    for (int i = 0; i < page->Page.LeaderCount() && found < 0; ++i) {
        if (page->Page.GetLeader(i)->Contains(inImage))
            found = i;
    }
    if (found < 0) {
        HidePopup(true);
        return;
    }
    // FPopupIndex stays set while the pointer is on the callout. Without this test each mouse move
    // would rebuild the list and put the selection back on its first line.
    if (found != FPopupIndex)
        OpenPopup(found);
}

void TLxIllustView::OpenPopup(int Leader)
{
    const TLxIllustItem* page = CurrentPage();
    const TLxIllustLeaderItem* leader = page->Page.GetLeader(Leader);
    FPopupIndex = Leader;
    FPopup->Lines = KesIllustPopupLines(leader, NoManualMsg);
    const int count = int(FPopup->Lines.size());
    // FPopupIndex keeps this callout even without lines, so the lines are not worked out again
    // until the pointer leaves it.
    if (count == 0) {
        FPopup->Hide();
        return;
    }
    TBitmap measure(1, 1);
    TCanvas* c = measure.GetCanvas();
    c->SetFont(Font());
    const int itemHeight = c->TextHeight(QStringLiteral("#g")) + 8;
    int width = 0;
    for (const TLxIllustPopupLine& line : FPopup->Lines)
        width = std::max(width, c->TextWidth(line.Text));
    // The 16 is 8 pixels on each side, matching the text offset in OnDrawItem: a longest text of
    // 300 gives 316, one of 100 gives 256.
    width = std::max(width, kMinListWidth) + 16;
    const int rows = count < kListMaxRows + 1 ? count : kListMaxRows;
    if (rows < count)
        width += GetSystemMetrics(SM_CXVSCROLL);
    int height = rows * itemHeight;

    const TRect place = PageRect();
    TRect r = leader->Rect;
    OffsetRect(r, place.Left, place.Top);
    const int below = r.Bottom + 1;
    int top;
    // The list goes below the callout if it fits, else above, else to the side with more room, cut
    // to that room. In an 800 pixel high view, a callout from 500 to 700 with a list of 150 would
    // end at 701 + 150 = 851, so the list starts at 350 instead.
    if (below + height <= ClientHeight()) {
        top = below;
    } else if (r.Top - height >= 0) {
        top = r.Top - height;
    } else if (ClientHeight() - below >= r.Top) {
        top = below;
        height = ClientHeight() - below;
    } else {
        top = 0;
        height = r.Top;
    }
    int left;
    // Left edges are aligned if that fits, else right edges. Failing both, the list is limited to
    // the view's width and put against the edge on the callout's side.
    if (r.Left >= 0 && r.Left + width <= ClientWidth()) {
        left = r.Left;
    } else if (r.Right + 1 - width >= 0 && r.Right + 1 <= ClientWidth()) {
        left = r.Right + 1 - width;
    } else {
        width = std::min(width, ClientWidth());
        left = r.Left + r.Width() / 2 < ClientWidth() / 2 ? 0 : ClientWidth() - width;
    }

    FPopup->SetItemHeight(itemHeight);
    FPopup->Items()->BeginUpdate();
    FPopup->Items()->Clear();
    // Items and Lines have to match index by index, as drawing and PopupClicked look a row up in
    // Lines.
    for (const TLxIllustPopupLine& line : FPopup->Lines)
        FPopup->Items()->Add(line.Text);
    FPopup->Items()->EndUpdate();
    FPopup->SetBounds(left, top, width, std::max(height, 0));
    FPopup->SetTopIndex(0);
    FPopup->SetItemIndex(0);
    FPopup->Show();
    FPopup->BringToFront();
    // The focus brings keys to the list's KeyDown, which passes them to the view, so Enter right
    // after opening takes the first line.
    FPopup->SetFocus();
}

void TLxIllustView::HidePopup(bool FocusForm)
{
    const bool shown = PopupShown();
    FPopupIndex = -1;
    if (!shown)
        return;
    // The list had the keys: they come back here, or nothing would take them.
    const bool hadFocus = FPopup->Focused();
    // The focus has to be queried before this call, since a hidden window does not keep it.
    FPopup->Hide();
    if ((FocusForm || hadFocus) && CanFocus())
        SetFocus();
}

void TLxIllustView::PopupClicked()
{
    const int index = FPopup->GetItemIndex();
    if (index < 0 || index >= FPopup->Lines.size())
        return;
    // Navi is null on the line for a manual that gave no titles, and a click there does nothing.
    // An entry with a title but no language is still passed on.
    TLxIllustNaviItem* navi = FPopup->Lines.at(index).Navi;
    if (navi && OnClicked)
        OnClicked(this, navi);
}

// ---- Input -----------------------------------------------------------------------------

void TLxIllustView::SetCursorTo(const TPoint& Point)
{
    FMousePos = Point;
    const TPoint screen = ClientToScreen(Point);
    QCursor::setPos(screen.X, screen.Y);
}

void TLxIllustView::MoveCursor(int DX, int DY)
{
    TPoint at = FMousePos.X >= 0 ? FMousePos : TPoint{ClientWidth() / 2, ClientHeight() / 2};
    // The inner max keeps the upper bound from falling below 0 in a view without size, which
    // std::clamp does not allow.
    at.X = std::clamp(at.X + DX, 0, std::max(0, ClientWidth() - 1));
    at.Y = std::clamp(at.Y + DY, 0, std::max(0, ClientHeight() - 1));
    SetCursorTo(at);
    SetShowLineCursor(true);
    CheckLeaderPopup(at);
    Invalidate();
}

void TLxIllustView::UpdateCloseState(const TPoint& Point, bool Pressed)
{
    // A pressed button stays at 2 while the pointer moves within it, although MouseMove passes
    // false; leaving it gives 0.
    const int state = CloseRect().Contains(Point) ? (Pressed || FCloseState == 2 ? 2 : 1) : 0;
    if (state == FCloseState)
        return;
    FCloseState = state;
    Invalidate();
}

void TLxIllustView::CMMouseLeave(TMessage& Message)
{
    TCustomControl::CMMouseLeave(Message);
    // In the VCL a child's leave reaches its parent too, with the child in LParam; 0 means the
    // view itself was left.
    if (Message.LParam == 0 && FCloseState != 0) {
        FCloseState = 0;
        Invalidate();
    }
}

void TLxIllustView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseDown(Button, Shift, X, Y);
    if (FSliding)
        return;
    const TPoint at{X, Y};
    FMousePos = at;
    if (CloseRect().Contains(at)) {
        FCloseState = Button == mbLeft ? 2 : 1;
        Invalidate();
        return;
    }
    FDragging = true;
    FDragButton = Button;
    FDragStart = at;
    if (Button == mbRight)
        SetCursor(crHandPoint);
}

void TLxIllustView::MouseMove(TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseMove(Shift, X, Y);
    const TPoint at{X, Y};
    FMousePos = at;
    UpdateCloseState(at, false);
    const int hover = MarkerAt(at);
    if (hover != FMarkerHover) {
        FMarkerHover = hover;
        Invalidate();
    }
    if (FDragging && FDragButton == mbRight) {
        // Panning moves the centre shared by all pages, so it outlasts a page change. FDragStart
        // follows so that each move counts once; the left drag below keeps its start, because
        // FDragOffset is the whole distance.
        FPageCenter.X += X - FDragStart.X;
        FPageCenter.Y += Y - FDragStart.Y;
        FDragStart = at;
        Invalidate();
    } else if (FDragging && FDragButton == mbLeft && FItems->GetCount() > 1) {
        FDragOffset = X - FDragStart.X;
        Invalidate();
        // Turns the page without waiting for the button. Release clears FDragging, so the later
        // MouseUp does not count the same drag again.
        if (std::abs(FDragOffset) > kReleaseDrag)
            Release(mbLeft, at);
    }
    CheckLeaderPopup(at);
    if (FShowLineCursor || FShowCoordinate)
        Invalidate();
}

void TLxIllustView::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseUp(Button, Shift, X, Y);
    Release(Button, TPoint{X, Y});
}

void TLxIllustView::Release(TMouseButton Button, const TPoint& Point)
{
    SetCursor(crDefault);
    const bool dragged = FDragging && FDragButton == mbLeft;
    FDragging = false;
    if (CloseRect().Contains(Point)) {
        FCloseState = 1;
        FDragOffset = 0;
        Invalidate();
        if (Button == mbLeft && OnClose)
            OnClose(this);
        return;
    }
    const int marker = MarkerAt(Point);
    // The marker of another page goes before a drag. A drag of -31 turns to the next page, 31 to
    // the previous one and 30 to neither; at the first and last page there is no wrap and the page
    // springs back.
    if (marker >= 0 && marker != FPageIndex) {
        ShowPage(marker);
    } else if (dragged && Button == mbLeft && FDragOffset < -kTurnDrag) {
        if (FPageIndex + 1 < FItems->GetCount())
            ShowPage(FPageIndex + 1);
    } else if (dragged && Button == mbLeft && FDragOffset > kTurnDrag) {
        if (FPageIndex > 0)
            ShowPage(FPageIndex - 1);
    }
    // Cleared after ShowPage, which needs the offset as the old page's starting point.
    FDragOffset = 0;
    Invalidate();
}

bool TLxIllustView::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos)
{
    if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos))
        return true;
    if (!PopupShown())
        return false;
    const int rows = std::max(1, FPopup->ClientHeight() / std::max(1, FPopup->GetItemHeight()));
    // Each wheel event moves one row, whatever its delta. With 7 lines and 5 rows the top line
    // stops at 2, as 2 + 5 is no longer below 7.
    if (WheelDelta > 0 && FPopup->GetTopIndex() > 0)
        FPopup->SetTopIndex(FPopup->GetTopIndex() - 1);
    else if (WheelDelta < 0 && FPopup->GetTopIndex() + rows < FPopup->Count())
        FPopup->SetTopIndex(FPopup->GetTopIndex() + 1);
    return true;
}

void TLxIllustView::KeyDown(WORD& Key, TShiftState Shift)
{
    TCustomControl::KeyDown(Key, Shift);
    switch (Key) {
    case VK_UP:
    case VK_DOWN:
        // The pointer goes along to the chosen row, which keeps FMousePos inside the list, where
        // CheckLeaderPopup leaves it open. On the first line Up, and on the last line Down, falls
        // through and moves the pointer by pixels instead, so the keys can also lead out of the
        // list.
        if (PopupShown()) {
            const int index = FPopup->GetItemIndex() + (Key == VK_UP ? -1 : 1);
            if (index >= 0 && index < FPopup->Count()) {
                FPopup->SetItemIndex(index);
                const TRect row = FPopup->ItemRect(index);
                SetCursorTo(TPoint{FPopup->GetLeft() + row.Left + row.Width() / 2,
                                   FPopup->GetTop() + row.Top + row.Height() / 2});
                Key = 0;
                return;
            }
        }
        [[fallthrough]];
    case VK_LEFT:
    case VK_RIGHT: {
        const int step = (Shift & ssShift) ? 50 : 10;
        const int dx = Key == VK_LEFT ? -step : Key == VK_RIGHT ? step : 0;
        const int dy = Key == VK_UP ? -step : Key == VK_DOWN ? step : 0;
        // Cleared after dx and dy are taken from it; the zero tells callers that the key is used
        // up.
        Key = 0;
        MoveCursor(dx, dy);
        return;
    }
    case VK_ESCAPE:
        Key = 0;
        if (OnClose)
            OnClose(this);
        return;
    case VK_RETURN:
        Key = 0;
        // Without a list, Enter acts as a click on the close button if the pointer is over it, so
        // the arrow keys and Enter can close the view.
        if (PopupShown())
            PopupClicked();
        else if (FCloseState == 1 && OnClose)
            OnClose(this);
        return;
    default:
        return;
    }
}

void TLxIllustView::KeyUp(WORD& Key, TShiftState Shift)
{
    TCustomControl::KeyUp(Key, Shift);
    const TShiftState all = ssCtrl | ssShift | ssAlt;
    // The coordinate display needs Ctrl, Shift and Alt together with D; P turns the page with or
    // without modifiers. Both act when the key is released, so holding one down does not repeat
    // it.
    if (Key == 'D' && (Shift & all) == all) {
        Key = 0;
        SetShowCoordinate(!FShowCoordinate);
    } else if (Key == 'P') {
        Key = 0;
        NextPage();
    }
}

void TLxIllustView::KeyPress(QChar& Key)
{
    TCustomControl::KeyPress(Key);
}
