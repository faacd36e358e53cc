/*
 * Draws a windowless button whose look comes from a picture cut into a grid: rows of the client
 * height stand for button states, columns are chosen by the caller. Mouse, enable and caption
 * messages change the state flags and ask for a repaint; Paint then has SelectCell copy the
 * matching grid cell into a cached bitmap and draws it with the caption. A companion graphic
 * supplies such pictures by painting each state row on demand, and a factory builds it from face
 * and ink colours. The cell cache is keyed by grid position alone, so other changes must clear it
 * before the next paint.
 */
#include "OstGraphicButton.h"

#include "VclMenus.h"
#include "VclMessages.h"

#include <QPainter>
#include <QPaintDevice>

#include <algorithm>
#include <utility>

using namespace vcl;

TOstGraphicButton::TOstGraphicButton(TComponent* AOwner)
    : TGraphicControl(AOwner), picture_(std::make_unique<TPicture>()), cell_(std::make_unique<TBitmap>())
{
    picture_->OnChange = [this](TPersistent*) { PictureChanged(); };
}

TOstGraphicButton::~TOstGraphicButton()
{
    picture_->OnChange = nullptr;
}

void TOstGraphicButton::SetAutoDetect(bool Value)
{
    if (autoDetect_ == Value)
        return;
    autoDetect_ = Value;
    Repaint();
}

// Switching the mode off also releases a button left down, since Click toggles the state only in
// this mode.
void TOstGraphicButton::SetAutoDown(bool Value)
{
    if (autoDown_ == Value)
        return;
    autoDown_ = Value;
    if (!Value)
        down_ = false;
    Invalidate();
}

// Sends the message of the ordinary enabled property, so this separate switch ends in
// CMEnabledChanged too and drops the pressed and hover states.
void TOstGraphicButton::SetBtnEnabled(bool Value)
{
    if (btnEnabled_ == Value)
        return;
    btnEnabled_ = Value;
    Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TOstGraphicButton::SetDown(bool Value)
{
    if (down_ == Value)
        return;
    down_ = Value;
    Invalidate();
}

void TOstGraphicButton::SetPaddingWidth(int Value)
{
    if (Value < 1)
        Value = 0;
    if (paddingWidth_ == Value)
        return;
    paddingWidth_ = Value;
    Repaint();
}

void TOstGraphicButton::SetShowCaption(bool Value)
{
    if (showCaption_ == Value)
        return;
    showCaption_ = Value;
    Repaint();
}

void TOstGraphicButton::SetPicture(TPicture* Value)
{
    picture_->Assign(Value);
}

// Zero and negative values are refused because SelectCell divides the picture width by this
// number.
void TOstGraphicButton::SetPictureWidthDivNumber(int Value)
{
    if (Value <= 0 || widthDivNumber_ == Value)
        return;
    widthDivNumber_ = Value;
    Invalidate();
}

void TOstGraphicButton::SetPictureWidthIndex(int Value)
{
    if (Value < 0 || Value >= widthDivNumber_ || widthIndex_ == Value)
        return;
    widthIndex_ = Value;
    Invalidate();
}

// The row set here lasts only while auto detection is off; otherwise SelectCell overwrites it from
// the button state at each paint.
void TOstGraphicButton::SetPictureIndex(int Value)
{
    if (pictureIndex_ == Value)
        return;
    pictureIndex_ = Value;
    Invalidate();
}

void TOstGraphicButton::SetPictureAlignment(TAlignment Value)
{
    if (pictureAlignment_ == Value)
        return;
    pictureAlignment_ = Value;
    Repaint();
}

void TOstGraphicButton::SetTransparent(bool Value)
{
    if (transparent_ == Value)
        return;
    transparent_ = Value;
    Repaint();
}

void TOstGraphicButton::SetTransparentMode(TTransparentMode Value)
{
    if (transparentMode_ == Value)
        return;
    transparentMode_ = Value;
    Repaint();
}

// A new colour also switches to the fixed mode, the only one in which SelectCell hands this colour
// to the cell.
void TOstGraphicButton::SetTransparentColor(TColor Value)
{
    if (transparentColor_ == Value)
        return;
    transparentColor_ = Value;
    transparentMode_ = tmFixed;
    Repaint();
}

void TOstGraphicButton::Repaint()
{
    ClearCache();
    // The control has no window of its own, so the parent has to redraw what lies behind it, which
    // shows through a transparent cell.
    if (TWinControl* p = GetParent())
        p->Invalidate();
    TGraphicControl::Repaint();
    PictureChanged();
}

void TOstGraphicButton::ResetState()
{
    pressed_ = false;
    hovered_ = false;
    if (GetEnabled())
        Repaint();
    else
        Invalidate();
}

void TOstGraphicButton::PictureChanged()
{
    ClearCache();
    TGraphic* g = picture_->GetGraphic();
    const TRect client = GetClientRect();
    // The opaque style promises that the parent need not paint behind the button, so it is set
    // only for a non-transparent graphic and a client area as large as the control.
    if (g && !g->GetTransparent() && client.Width() >= GetWidth() && client.Height() >= GetHeight())
        ControlStyle |= csOpaque;
    else
        ControlStyle &= ~unsigned(csOpaque);
    // A picture change reported during Paint must not request another paint from here, or drawing
    // could keep triggering itself.
    if (!painting_)
        Invalidate();
}

bool TOstGraphicButton::IsEnabledNow() const
{
    return GetEnabled() && btnEnabled_;
}

void TOstGraphicButton::SelectCell()
{
    TGraphic* g = picture_->GetGraphic();
    const int h = ClientHeight();
    if (!g || h <= 0)
        return;
    // The row count decides which states have their own image. With a client height of 16, a
    // picture 96 high has 6 rows: 0 normal, 1 disabled, 2 down, 3 hover, 4 hover while down, 5
    // pressed. Shorter pictures fall back: pressed uses row 2 when there are 3 to 5 rows, and row
    // 0 below that.
    const int rows = g->GetHeight() / h;
    if (autoDetect_) {
        int row = 0;
        if (!IsEnabledNow())
            row = rows >= 2 ? 1 : 0;
        else if (pressed_)
            row = rows >= 6 ? 5 : rows >= 3 ? 2 : 0;
        else if (hovered_ && down_)
            row = rows >= 5 ? 4 : rows >= 4 ? 3 : 0;
        else if (hovered_)
            row = rows >= 4 ? 3 : 0;
        else if (down_)
            row = rows >= 3 ? 2 : 0;
        pictureIndex_ = row;
    }
    // The key holds only column count, column and row. Transparency settings and the picture
    // itself are not compared, which is why their changes go through ClearCache.
    if (cachedDiv_ == widthDivNumber_ && cachedIndex_ == widthIndex_ && cachedRow_ == pictureIndex_)
        return;
    cachedDiv_ = widthDivNumber_;
    cachedIndex_ = widthIndex_;
    cachedRow_ = pictureIndex_;
    const int w = g->GetWidth() / widthDivNumber_;
    if (w <= 0)
        return;
    cell_ = std::make_unique<TBitmap>();
    cell_->SetSize(w, h);
    TCanvas* cc = cell_->GetCanvas();
    cc->GetBrush()->SetColor(clWhite);
    cc->FillRect(Rect(0, 0, w, h));
    // Shifts the whole picture so that the wanted cell lands at the origin. For a 120 wide picture
    // in 3 columns, column 2 and row 3 of height 16 give an offset of -80, -48; the rest falls
    // outside the cell bitmap.
    cc->Draw(-w * widthIndex_, -h * pictureIndex_, g);
    if (transparentMode_ == tmFixed)
        cell_->SetTransparentColor(transparentColor_);
    cell_->SetTransparentMode(transparentMode_);
    cell_->SetTransparent(transparent_);
}

void TOstGraphicButton::Paint()
{
    TCanvas* c = Canvas();
    // The former value is kept so that a nested Paint does not end the guard of the outer one.
    const bool wasPainting = painting_;
    painting_ = true;
    c->SetFont(Font());
    SelectCell();
    if (!IsEnabledNow())
        c->GetFont()->SetColor(clGrayText);
    // The classic look (the class library runs without themes): the caption colour follows
    // the state.
    if (down_ || pressed_)
        c->GetFont()->SetColor(TextClickColor);
    else if (hovered_)
        c->GetFont()->SetColor(TextHoverColor);

    const int cellWidth = cell_->Empty() ? 0 : cell_->GetWidth();
    const int usable = ClientWidth() - paddingWidth_ / 2;
    if (OnPaintBefore)
        OnPaintBefore(this);

    QString caption = GetCaption();
    int textWidth = 0;
    if (showCaption_) {
        textWidth = c->TextWidth(caption);
        // Cuts one character at a time until the text with dots fits beside the picture. With a
        // client width of 100, padding 10 and a 40 wide cell, 95 - 40 = 55 pixels are left. If
        // nothing fits, the loop ends on an empty caption and the dots alone are drawn.
        if (!caption.isEmpty() && usable - cellWidth < textWidth) {
            const QString dots = QStringLiteral("...");
            while (!caption.isEmpty()) {
                caption.chop(1);
                textWidth = c->TextWidth(caption + dots);
                if (usable - cellWidth >= textWidth)
                    break;
            }
            caption += dots;
        }
    }
    int x = paddingWidth_;
    if (pictureAlignment_ == taRightJustify)
        x = usable - (cellWidth + textWidth);
    else if (pictureAlignment_ == taCenter)
        x = (usable - (cellWidth + textWidth)) / 2;
    if (cellWidth > 0)
        c->Draw(x, 0, cell_.get());
    drawnCaption_ = showCaption_ ? caption : QString();
    if (showCaption_ && !caption.isEmpty()) {
        const int tx = pictureAlignment_ == taRightJustify ? x - textWidth : x + cellWidth;
        const int ty = (ClientHeight() - c->TextHeight(caption)) / 2;
        c->GetBrush()->SetStyle(bsClear);
        c->TextOut(tx, ty, caption);
    }
    // The guard ends before OnPaint, so a picture change made in that handler does invalidate the
    // button, unlike one made in OnPaintBefore.
    painting_ = wasPainting;
    if (OnPaint)
        OnPaint(this);
}

void TOstGraphicButton::Dispatch(TMessage& M)
{
    if (M.Msg == CM_DIALOGCHAR) {
        CMDialogChar(M);
        return;
    }
    TGraphicControl::Dispatch(M);
}

void TOstGraphicButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (Button == mbLeft && IsEnabledNow()) {
        pressed_ = true;
        ClearCache();
        Repaint();
    }
    TGraphicControl::MouseDown(Button, Shift, X, Y);
}

void TOstGraphicButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (pressed_) {
        pressed_ = false;
        ClearCache();
        Repaint();
    }
    TGraphicControl::MouseUp(Button, Shift, X, Y);
}

void TOstGraphicButton::Click()
{
    if (!btnEnabled_)
        return;
    // Toggles before the inherited call, so whatever that call triggers already sees the new down
    // state.
    if (autoDown_)
        SetDown(!down_);
    TGraphicControl::Click();
}

void TOstGraphicButton::DblClick()
{
    if (!btnEnabled_)
        return;
    TGraphicControl::DblClick();
}

// An accelerator acts like a click only if the button is enabled, visible and on a showing parent.
// Result 1 marks the character as handled; otherwise it goes on to the default handler.
void TOstGraphicButton::CMDialogChar(TMessage& M)
{
    TWinControl* p = GetParent();
    if (IsAccel(WORD(M.WParam), GetCaption()) && IsEnabledNow() && GetVisible() && p && p->Showing()) {
        Click();
        M.Result = 1;
        return;
    }
    DefaultHandler(M);
}

void TOstGraphicButton::CMEnabledChanged(TMessage& M)
{
    TGraphicControl::CMEnabledChanged(M);
    // CMMouseLeave does not clear the hover flag of a disabled button, so both flags are dropped
    // here.
    if (!IsEnabledNow())
        ResetState();
    PictureChanged();
}

void TOstGraphicButton::CMFontChanged(TMessage& M)
{
    Repaint();
    TGraphicControl::CMFontChanged(M);
}

void TOstGraphicButton::CMTextChanged(TMessage& M)
{
    Repaint();
    TGraphicControl::CMTextChanged(M);
}

void TOstGraphicButton::CMSysColorChange(TMessage& M)
{
    Repaint();
    TGraphicControl::CMSysColorChange(M);
}

void TOstGraphicButton::CMMouseEnter(TMessage& M)
{
    // No hover look while a window holds the mouse capture, for example during a drag begun
    // elsewhere.
    if (!hovered_ && IsEnabledNow() && GetCapture() == 0) {
        hovered_ = true;
        Repaint();
    }
    TGraphicControl::CMMouseEnter(M);
}

void TOstGraphicButton::CMMouseLeave(TMessage& M)
{
    // Leaving with the button held cancels the pressed look, and coming back does not restore it:
    // only MouseDown sets the flag.
    if (pressed_) {
        ResetState();
    } else if (hovered_ && IsEnabledNow()) {
        hovered_ = false;
        Repaint();
    }
    TGraphicControl::CMMouseLeave(M);
}

// ---------------------------------------------------------------------------------------

StateRowsPicture::StateRowsPicture(int Width, int RowHeight, int Rows, TColor Background, RowPainter DrawRow)
    : width_(std::max(0, Width)), rowHeight_(std::max(0, RowHeight)), rows_(std::max(0, Rows)),
      background_(Background), drawRow_(std::move(DrawRow)), drawn_(size_t(rows_), false)
{
}

StateRowsPicture::~StateRowsPicture() = default;

// The row flags and the bitmap must be copied together, since a row flagged as drawn is not
// painted again. The copy gets its own bitmap, and self-assignment has to leave early because the
// reset below would destroy the source.
void StateRowsPicture::Assign(TPersistent* Source)
{
    auto* other = dynamic_cast<StateRowsPicture*>(Source);
    if (!other) {
        TGraphic::Assign(Source);
        return;
    }
    if (other == this)
        return;
    width_ = other->width_;
    rowHeight_ = other->rowHeight_;
    rows_ = other->rows_;
    background_ = other->background_;
    drawRow_ = other->drawRow_;
    drawn_ = other->drawn_;
    bitmap_.reset();
    if (other->bitmap_) {
        bitmap_ = std::make_unique<TBitmap>();
        bitmap_->Assign(other->bitmap_.get());
    }
    transparent_ = other->transparent_;
    Changed();
}

// Creates the bitmap on first need and fills it with the background; rows not yet painted show
// just that colour. Returns null for an empty picture.
TBitmap* StateRowsPicture::Surface()
{
    if (!bitmap_ && !Empty()) {
        bitmap_ = std::make_unique<TBitmap>(width_, GetHeight());
        TCanvas* c = bitmap_->GetCanvas();
        c->GetBrush()->SetColor(background_);
        c->FillRect(Rect(0, 0, width_, GetHeight()));
        bitmap_->SetTransparent(transparent_);
    }
    return bitmap_.get();
}

void StateRowsPicture::EnsureRow(int Row)
{
    if (RowDrawn(Row) || !Surface())
        return;
    // Flagged before the painter runs, so a painter that asks for the same row again does not
    // recurse. The painter gets the top of its row: row 3 of height 16 starts at 48.
    drawn_[size_t(Row)] = true;
    if (drawRow_)
        drawRow_(bitmap_->GetCanvas(), Row, Row * rowHeight_);
}

// Paints all outstanding rows first, unlike Surface, so the result is complete for saving or
// resizing.
TBitmap* StateRowsPicture::Bitmap()
{
    for (int row = 0; row < rows_; ++row)
        EnsureRow(row);
    return Surface();
}

void StateRowsPicture::SetTransparent(bool Value)
{
    if (bitmap_)
        bitmap_->SetTransparent(Value);
    TGraphic::SetTransparent(Value);
}

void StateRowsPicture::SetWidth(int Value)
{
    // Calling Bitmap here finishes every row at the old width before the resize; afterwards no row
    // is left for the painter, which may be bound to that width.
    if (Value == width_ || !Bitmap())
        return;
    bitmap_->SetWidth(Value);
    width_ = bitmap_->GetWidth();
    Changed();
}

void StateRowsPicture::SetHeight(int Value)
{
    if (Value == GetHeight() || !Bitmap())
        return;
    bitmap_->SetHeight(Value);
    // What is drawn now is one row of the new height.
    rowHeight_ = bitmap_->GetHeight();
    rows_ = rowHeight_ > 0 ? 1 : 0;
    drawn_.assign(size_t(rows_), true);
    Changed();
}

bool StateRowsPicture::LoadFromStream(QIODevice* Stream)
{
    // Loads into a separate bitmap, so a failed read leaves the present picture untouched. On
    // success the image becomes a single finished row and the painter is dropped, as it no longer
    // describes the content.
    auto loaded = std::make_unique<TBitmap>();
    if (!loaded->LoadFromStream(Stream))
        return false;
    width_ = loaded->GetWidth();
    rowHeight_ = loaded->GetHeight();
    rows_ = rowHeight_ > 0 ? 1 : 0;
    drawRow_ = nullptr;
    drawn_.assign(size_t(rows_), true);
    loaded->SetTransparent(transparent_);
    bitmap_ = std::move(loaded);
    Changed();
    return true;
}

bool StateRowsPicture::SaveToStream(QIODevice* Stream)
{
    TBitmap* whole = Bitmap();
    return whole && whole->SaveToStream(Stream);
}

// Paints only the rows that will be seen. The device area is mapped back into drawing coordinates
// and narrowed by the clip; when that cannot be worked out, every row is painted. For 6 rows of 16
// drawn at top -48 on a bitmap 16 high, only row 3 meets the area 0 to 16, so a button's state
// image is made when first shown.
void StateRowsPicture::Draw(TCanvas* ACanvas, const TRect& R)
{
    if (!ACanvas || Empty())
        return;
    QPainter* p = ACanvas->GetHandle();
    const QPaintDevice* device = p ? p->device() : nullptr;
    QRectF shown;
    bool known = device && device->width() > 0 && device->height() > 0 && p->worldTransform().isInvertible();
    if (known) {
        shown = p->worldTransform().inverted().mapRect(QRectF(0, 0, device->width(), device->height()));
        if (p->hasClipping())
            shown &= p->clipBoundingRect();
    }
    // Kept fractional, because the target may be stretched: 6 rows over a height of 100 are about
    // 16.67 each.
    const double rowHeight = double(R.Height()) / rows_;
    for (int row = 0; row < rows_; ++row) {
        const QRectF target(R.Left, R.Top + row * rowHeight, R.Width(), rowHeight);
        if (!known || target.intersects(shown))
            EnsureRow(row);
    }
    if (TBitmap* surface = Surface())
        surface->Draw(ACanvas, R);
}

std::unique_ptr<TGraphic> StateRowsPicture::Clone() const
{
    return CloneAs<StateRowsPicture>(*this);
}

std::unique_ptr<StateRowsPicture> MakeButtonStatePicture(int Width, int Height, TColor Key,
                                                         const TButtonRowColors& Faces, const TButtonRowColors& Inks,
                                                         TButtonGlyphPainter DrawGlyph)
{
    // Captures by value, since the picture calls this painter long after the function and its
    // reference arguments are gone.
    auto drawRow = [=](TCanvas* c, int Row, int Top) {
        // A face equal to the key colour is left out, so the background shows there. Otherwise the
        // face is inset by one pixel: for 20 by 16, row 2 starts at 32 and spans 1, 33 to 19, 47.
        if (Faces[size_t(Row)] != Key) {
            c->GetBrush()->SetColor(Faces[size_t(Row)]);
            c->GetPen()->SetColor(Faces[size_t(Row)]);
            c->RoundRect(1, Top + 1, Width - 1, Top + Height - 1, 5, 5);
        }
        if (DrawGlyph)
            DrawGlyph(c, Top, Inks[size_t(Row)]);
    };
    return std::make_unique<StateRowsPicture>(Width, Height, int(Faces.size()), Key, std::move(drawRow));
}

// ---------------------------------------------------------------------------------------

TColor TOstCustomHint::BodyColor() const
{
    return clInfoBk;
}
