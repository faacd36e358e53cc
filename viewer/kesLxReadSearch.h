#pragma once

// Controls of the search page. The link drawn on a host control's canvas: three prepared
// pictures (normal, hover, disabled), a hit rectangle set where it was last drawn, and a
// click once the left button is pressed and released over it.

#include "VclControls.h"
#include "VclGraphics.h"

#include <QString>

#include <memory>

class TLxPanelDrawLinkButton : public vcl::TObject {
public:
    explicit TLxPanelDrawLinkButton(vcl::TControl* AHost);
    ~TLxPanelDrawLinkButton() override;

    // An empty text clears the link; with AMinSize the pictures are at least 410 x 20
    // (scaled) and the text right-aligned in them.
    void SetText(const QString& Text, vcl::TFont* Font, bool AMinSize);
    QString GetText() const { return text_; }
    bool GetEnabled() const { return enabled_; }
    void SetEnabled(bool Value);
    // Whether it was pressed or drawn; with AClearRect the hit rectangle is emptied.
    bool Reset(bool AClearRect);
    // True when the state changed.
    bool MouseEvent(bool ADown, bool AUp, bool ALeftButton, bool AActive, int X, int Y);
    void Draw(vcl::TCanvas* Canvas, int X, int Y);

    // 0 normal, 1 hover, 2 disabled.
    int GetState() const { return state_; }
    vcl::TRect GetHitRect() const { return hitRect_; }
    vcl::TBitmap* StateBitmap(int State) const { return bitmaps_[State].get(); }
    vcl::TNotifyEvent OnClick;

private:
    void SetState(int Value, bool& Changed);

    vcl::TControl* host_;
    bool enabled_ = true;
    QString text_;
    int state_ = 0;
    std::unique_ptr<vcl::TBitmap> bitmaps_[3];
    int textOffset_ = 0;
    vcl::TRect hitRect_ = vcl::Rect(0, 0, -1, -1);
    bool pressed_ = false;
};
