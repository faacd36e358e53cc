#pragma once

// Buttons with glyphs: the bitmap button and the windowless speed button.

#include "VclStdCtrls.h"

#include <memory>

namespace vcl {

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };
// The cells of a glyph strip, in order.
enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };

// Draws the glyph cell of State (NumGlyphs cells side by side; a missing disabled cell is
// drawn greyed from the first) and the caption inside Rect as the buttons lay them out.
void DrawButtonFace(TCanvas* Canvas, const TRect& Rect, TBitmap* Glyph, int NumGlyphs, TButtonState State,
                    const QString& Caption, TButtonLayout Layout, int Margin, int Spacing);

class TBitBtn : public TButton {
public:
    explicit TBitBtn(TComponent* AOwner);
    ~TBitBtn() override;
    TBitmap* Glyph() const { return glyph_.get(); }
    void SetGlyph(TBitmap* Value);
    int NumGlyphs = 1;
    TButtonLayout Layout = blGlyphLeft;
    int Margin = -1;
    int Spacing = 4;
    TBitBtnKind GetKind() const { return kind_; }
    // Sets the caption, modal result and the default or cancel role of the kind.
    void SetKind(TBitBtnKind Value);

protected:
    void PaintFace(TCanvas* Canvas) override;

private:
    std::unique_ptr<TBitmap> glyph_;
    TBitBtnKind kind_ = bkCustom;
};

class TSpeedButton : public TGraphicControl {
public:
    explicit TSpeedButton(TComponent* AOwner);
    ~TSpeedButton() override;
    TBitmap* Glyph() const { return glyph_.get(); }
    void SetGlyph(TBitmap* Value);
    int NumGlyphs = 1;
    TButtonLayout Layout = blGlyphLeft;
    int Margin = -1;
    int Spacing = 4;
    bool Flat = false;
    // Buttons of one group index above 0 under one parent: one of them is down at a time.
    int GroupIndex = 0;
    bool AllowAllUp = false;
    bool GetDown() const { return down_; }
    void SetDown(bool Value);
    void Click() override;

protected:
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void CMMouseEnter(TMessage& Message) override;
    void CMMouseLeave(TMessage& Message) override;

private:
    std::unique_ptr<TBitmap> glyph_;
    bool down_ = false;
    bool pressed_ = false;
    bool hot_ = false;
};

} // namespace vcl
