#include "kesLxReadSearch.h"

#include "OstWinUtl.h"

#include <algorithm>

using namespace vcl;

namespace {

constexpr TColor kLinkColor = TColor(0xCC6600);    // #0066CC
constexpr TColor kDisabledColor = TColor(0xCCCCCC); // #CCCCCC

} // namespace

TLxPanelDrawLinkButton::TLxPanelDrawLinkButton(TControl* AHost) : host_(AHost) {}

TLxPanelDrawLinkButton::~TLxPanelDrawLinkButton() = default;

void TLxPanelDrawLinkButton::SetText(const QString& Text, TFont* Font, bool AMinSize)
{
    text_ = Text;
    for (auto& b : bitmaps_)
        b.reset();
    textOffset_ = 0;
    hitRect_ = Rect(0, 0, -1, -1);
    state_ = 0;
    if (Text.isEmpty() || !Font) {
        if (host_)
            host_->Invalidate();
        return;
    }
    for (int s = 0; s < 3; ++s) {
        TBitmap measure(1, 1);
        TCanvas* m = measure.GetCanvas();
        m->GetFont()->Assign(Font);
        m->GetFont()->SetSize(Font->GetSize() + 1);
        if (s == 0)
            m->GetFont()->SetStyle(TFontStyles{fsUnderline});
        const TSize extent = m->TextExtent(Text);
        int width = extent.cx + 4;
        int height = extent.cy + 4;
        if (AMinSize) {
            width = std::max(width, OstScaleForDpi(410));
            height = std::max(height, OstScaleForDpi(20));
        }
        auto bitmap = std::make_unique<TBitmap>(width, height);
        TCanvas* c = bitmap->GetCanvas();
        c->GetBrush()->SetColor(clWhite);
        c->FillRect(Rect(0, 0, width, height));
        c->GetFont()->Assign(m->GetFont());
        c->GetFont()->SetColor(s == 2 ? kDisabledColor : kLinkColor);
        c->GetBrush()->SetStyle(bsClear);
        const int x = AMinSize ? width - extent.cx - 2 : 2;
        c->TextOut(x, (height - extent.cy) / 2, Text);
        textOffset_ = x - 2;
        bitmaps_[s] = std::move(bitmap);
    }
    if (host_)
        host_->Invalidate();
}

void TLxPanelDrawLinkButton::SetEnabled(bool Value)
{
    if (enabled_ == Value)
        return;
    enabled_ = Value;
    bool changed = false;
    SetState(enabled_ ? 0 : 2, changed);
    if (host_)
        host_->Invalidate();
}

void TLxPanelDrawLinkButton::SetState(int Value, bool& Changed)
{
    if (state_ != Value) {
        state_ = Value;
        Changed = true;
    }
}

bool TLxPanelDrawLinkButton::Reset(bool AClearRect)
{
    const bool was = pressed_ || hitRect_.Right >= hitRect_.Left;
    pressed_ = false;
    if (host_)
        host_->SetCursor(crDefault);
    if (AClearRect) {
        hitRect_ = Rect(0, 0, -1, -1);
        state_ = enabled_ ? 0 : 2;
    }
    return was;
}

bool TLxPanelDrawLinkButton::MouseEvent(bool ADown, bool AUp, bool ALeftButton, bool AActive, int X, int Y)
{
    if (!AActive)
        return Reset(true);
    const bool inside = enabled_ && X >= 0 && Y >= 0 && X > hitRect_.Left && X < hitRect_.Right && Y > hitRect_.Top
                        && Y < hitRect_.Bottom;
    bool click = false;
    if (ADown)
        pressed_ = inside;
    if (AUp) {
        click = pressed_ && ALeftButton && inside;
        pressed_ = false;
    }
    bool changed = false;
    if (!enabled_) {
        SetState(2, changed);
    } else if (pressed_ || inside) {
        SetState(1, changed);
        if (host_)
            host_->SetCursor(crHandPoint);
    } else {
        SetState(0, changed);
        if (host_)
            host_->SetCursor(crDefault);
    }
    if (changed && host_)
        host_->Invalidate();
    if (click && enabled_ && OnClick)
        OnClick(this);
    return changed;
}

void TLxPanelDrawLinkButton::Draw(TCanvas* Canvas, int X, int Y)
{
    TBitmap* bitmap = bitmaps_[enabled_ ? state_ : 2].get();
    if (!Canvas || !bitmap)
        return;
    Canvas->Draw(X, Y, bitmap);
    hitRect_ = Rect(X + textOffset_, Y, X + bitmap->GetWidth(), Y + bitmap->GetHeight());
}
