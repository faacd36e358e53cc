/*
 * Implements simple visual controls, which paint themselves through the canvas, and a timer that
 * drives an event from a QTimer. The panel's bevels shrink both its painted area and the client
 * area left to child controls, so the two calculations have to agree. Property setters of the
 * bevel and the image store the value and invalidate, leaving the drawing to the next Paint. The
 * image also listens to its picture, so a changed picture repaints it and may resize it. Every
 * timer setting passes through UpdateTimer, which alone starts and stops the QTimer.
 */
#include "VclExtCtrls.h"

#include "VclGraphUtil.h"

#include <QPainter>
#include <QTimer>

namespace vcl {

namespace {

// Both results are single-line edges, so one DrawEdge call takes one pixel from each side. Every
// cut other than bvLowered maps to raised; Paint handles bvNone and bvSpace before calling this.
std::uint32_t BevelEdge(TBevelCut cut)
{
    return cut == bvLowered ? BDR_SUNKENOUTER : BDR_RAISEDINNER;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TCustomPanel

TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner)
{
    ControlStyle |= csAcceptsControls | csSetCaption | csOpaque;
    BevelInner = bvNone;
    BevelOuter = bvRaised;
    SetColor(clBtnFace);
    SetBounds(0, 0, 185, 41);
}

void TCustomPanel::AdjustClientRect(TRect& Rect)
{
    TCustomControl::AdjustClientRect(Rect);
    // Each bevel that is not bvNone takes BevelWidth pixels per side, bvSpace included. With
    // BevelWidth 2 and both bevels set, the inset is 4. It must match what Paint draws, or
    // children would overlap the bevels or leave a gap.
    int inset = 0;
    if (BevelKind == bkNone) {
        if (BevelOuter != bvNone)
            inset += BevelWidth;
        if (BevelInner != bvNone)
            inset += BevelWidth;
    }
    InflateRect(Rect, -inset, -inset);
}

void TCustomPanel::Paint()
{
    TCanvas* c = Canvas();
    TRect r = GetClientRect();
    if (BevelKind == bkNone) {
        // The outer bevel goes first because r shrinks with each pass, so the inner one is drawn
        // inside it. What remains of r is the area for the background and the caption.
        for (TBevelCut cut : {BevelOuter, BevelInner}) {
            if (cut == bvNone)
                continue;
            // BevelWidth is reached by repeating one-pixel edges: BF_ADJUST moves r inward after
            // each, and bvSpace moves it by the same pixel without drawing.
            for (int i = 0; i < BevelWidth; ++i)
                if (cut != bvSpace)
                    DrawEdge(c, r, BevelEdge(cut), BF_RECT | BF_ADJUST);
                else
                    InflateRect(r, -1, -1);
        }
    }
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(r);
    if (!ShowCaption || GetCaption().isEmpty())
        return;
    c->SetFont(Font());
    // The clear brush keeps the text from painting a background box over the fill.
    c->GetBrush()->SetStyle(bsClear);
    std::uint32_t flags = DT_SINGLELINE | DT_EXPANDTABS;
    flags |= Alignment == taLeftJustify ? DT_LEFT : Alignment == taRightJustify ? DT_RIGHT : DT_CENTER;
    flags |= VerticalAlignment == taAlignTop ? DT_TOP : VerticalAlignment == taAlignBottom ? DT_BOTTOM : DT_VCENTER;
    // The gray has to follow SetFont, which brings in the control's own font colour.
    if (!GetEnabled())
        c->GetFont()->SetColor(clGrayText);
    DrawText(c, GetCaption(), r, flags);
}

void TCustomPanel::CMTextChanged(TMessage& M)
{
    TCustomControl::CMTextChanged(M);
    // The caption is part of what Paint draws, so a new text needs a repaint.
    Invalidate();
}

// ---------------------------------------------------------------------------------------
// TBevel

TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner)
{
    ControlStyle |= csReplicatable;
    SetBounds(0, 0, 50, 50);
}

void TBevel::SetShape(TBevelShape Value)
{
    if (shape_ == Value)
        return;
    shape_ = Value;
    Invalidate();
}

void TBevel::SetStyle(TBevelStyle Value)
{
    if (style_ == Value)
        return;
    style_ = Value;
    Invalidate();
}

void TBevel::Paint()
{
    TCanvas* c = Canvas();
    // first is used for the top and left sides, second for the bottom and right. Dark above and
    // light below looks sunken; the raised style swaps the two.
    const TColor first = style_ == bsLowered ? clBtnShadow : clBtnHighlight;
    const TColor second = style_ == bsLowered ? clBtnHighlight : clBtnShadow;
    const int w = GetWidth(), h = GetHeight();
    auto line = [&](TColor color, int x1, int y1, int x2, int y2) {
        c->GetPen()->SetColor(color);
        c->MoveTo(x1, y1);
        c->LineTo(x2, y2);
    };
    switch (shape_) {
    case bsBox:
        line(first, 0, h - 1, 0, 0);
        line(first, 0, 0, w, 0);
        line(second, w - 1, 0, w - 1, h);
        line(second, 0, h - 1, w - 1, h - 1);
        break;
    case bsFrame:
        // Two outlines shifted by one pixel form the groove or ridge. The brush is clear so that
        // neither rectangle fills the inside, where the second would cover part of the first.
        c->GetBrush()->SetStyle(bsClear);
        c->GetPen()->SetColor(first);
        c->Rectangle(0, 0, w - 1, h - 1);
        c->GetPen()->SetColor(second);
        c->Rectangle(1, 1, w, h);
        break;
    case bsTopLine:
        line(first, 0, 0, w, 0);
        line(second, 0, 1, w, 1);
        break;
    case bsBottomLine:
        line(first, 0, h - 2, w, h - 2);
        line(second, 0, h - 1, w, h - 1);
        break;
    case bsLeftLine:
        line(first, 0, 0, 0, h);
        line(second, 1, 0, 1, h);
        break;
    case bsRightLine:
        line(first, w - 2, 0, w - 2, h);
        line(second, w - 1, 0, w - 1, h);
        break;
    case bsSpacer: break;
    }
}

// ---------------------------------------------------------------------------------------
// TPaintBox

TPaintBox::TPaintBox(TComponent* AOwner) : TGraphicControl(AOwner)
{
    SetBounds(0, 0, 105, 105);
}

void TPaintBox::Paint()
{
    if (OnPaint)
        OnPaint(this);
}

// ---------------------------------------------------------------------------------------
// TImage

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), picture_(std::make_unique<TPicture>())
{
    // The image owns the picture, so the captured pointer is valid for as long as the picture can
    // report changes to it.
    picture_->OnChange = [this](TPersistent*) { PictureChanged(); };
    SetBounds(0, 0, 105, 105);
}

TImage::~TImage() = default;

void TImage::PictureChanged()
{
    // An empty picture keeps the present bounds; otherwise clearing it would collapse the control
    // to nothing.
    if (autoSize_ && picture_->GetWidth() > 0 && picture_->GetHeight() > 0)
        SetBounds(GetLeft(), GetTop(), picture_->GetWidth(), picture_->GetHeight());
    Invalidate();
}

void TImage::SetStretch(bool Value)
{
    stretch_ = Value;
    Invalidate();
}

void TImage::SetCenter(bool Value)
{
    center_ = Value;
    Invalidate();
}

void TImage::SetProportional(bool Value)
{
    proportional_ = Value;
    Invalidate();
}

void TImage::SetAutoSize(bool Value)
{
    autoSize_ = Value;
    // Switching on fits the control to the picture at once; switching off leaves the size it has
    // reached.
    if (Value)
        PictureChanged();
}

TRect TImage::DestRect() const
{
    int w = picture_->GetWidth(), h = picture_->GetHeight();
    const int cw = GetWidth(), ch = GetHeight();
    // Proportional without stretch only shrinks a picture that is too large; a smaller one keeps
    // its own size.
    if (stretch_ || (proportional_ && (w > cw || h > ch))) {
        if (proportional_ && w > 0 && h > 0) {
            // Compares the aspect ratios by cross-multiplying, in 64 bits so that large sizes do
            // not overflow. A 200x200 picture in a 100x50 control gives 20000 > 10000, so the
            // height is the limit and the result is 50x50. Otherwise the width is the limit and
            // the height is scaled from it.
            if (qint64(cw) * h > qint64(ch) * w) {
                w = int(qint64(ch) * w / h);
                h = ch;
            } else {
                h = int(qint64(cw) * h / w);
                w = cw;
            }
        } else {
            w = cw;
            h = ch;
        }
    }
    TRect r = Bounds(0, 0, w, h);
    // In that example the 50 spare pixels of width put the left edge at 25. A picture larger than
    // the control gets negative offsets and is cropped evenly on both sides.
    if (center_)
        OffsetRect(r, (cw - w) / 2, (ch - h) / 2);
    return r;
}

void TImage::Paint()
{
    TGraphic* g = picture_->GetGraphic();
    if (!g)
        return;
    g->SetTransparent(Transparent);
    const TRect r = DestRect();
    if (r.Width() == g->GetWidth() && r.Height() == g->GetHeight())
        Canvas()->Draw(r.Left, r.Top, g);
    else
        Canvas()->StretchDraw(r, g);
}

// ---------------------------------------------------------------------------------------
// TTimer

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

TTimer::~TTimer()
{
    // Marking the destruction first makes UpdateTimer refuse to start the timer again from here
    // on. The QTimer then goes while the members its callback uses still exist.
    BeginDestroy();
    timer_.reset();
}

void TTimer::UpdateTimer()
{
    // The timer runs only with a handler, a nonzero interval and Enabled set, so the properties
    // can be assigned in any order.
    const bool run = enabled_ && interval_ > 0 && onTimer_ && !Destroying();
    if (!run) {
        // The QTimer is stopped but kept, so a handler can disable the timer from its own tick
        // without deleting the object that is still emitting.
        if (timer_)
            timer_->stop();
        return;
    }
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { RunGuarded(this, [this] { Timer(); }); });
    }
    // The interval is unsigned but QTimer takes an int, so larger values are capped at the largest
    // int instead of turning negative. Calling start on a running timer begins its period anew.
    timer_->start(int(std::min<unsigned>(interval_, 0x7FFFFFFF)));
}

void TTimer::SetEnabled(bool Value)
{
    if (enabled_ == Value)
        return;
    enabled_ = Value;
    UpdateTimer();
}

void TTimer::SetInterval(unsigned Value)
{
    if (interval_ == Value)
        return;
    interval_ = Value;
    UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent Value)
{
    onTimer_ = std::move(Value);
    // There is no test for an unchanged value here, so assigning a handler to a running timer
    // restarts its period; an empty handler stops it.
    UpdateTimer();
}

void TTimer::Timer()
{
    if (onTimer_)
        onTimer_(this);
}

} // namespace vcl
