#pragma once

// The self-drawn push button and the link button built on it. The button paints itself
// into an off-screen 32-bit bitmap in six stages (background, background image, caption,
// enter frame, focus frame, button frame); each stage can be taken over through
// OnCustomDraw and takes its colours from the button's colour set. A transparent button
// fills nothing, so that its parent's picture shows below it.

#include "VclControls.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"

#include <QString>

#include <functional>
#include <memory>

enum TOstButtonState { mbsDisabled, mbsClicked, mbsEnter, mbsFocus };
using TOstButtonStatus = vcl::TSet<TOstButtonState>;
enum TOstButtonDrawMode { mbdBackground, mbdBackImage, mbdClientText, mbdEnterFrame, mbdFocusFrame, mbdButtonFrame };

using TOstButtonChangeTextRectEvent = std::function<void(vcl::TObject* Sender, vcl::TRect& ARect)>;
using TOstButtonDrawEvent = std::function<void(vcl::TObject* Sender, TOstButtonDrawMode ADrawMode, vcl::TRect ARect,
                                               TOstButtonStatus AStatus, bool& ADefaultDraw)>;

// The screen cursor number of the link cursor.
constexpr vcl::TCursor OstLinkCursorId = 100;
// The first call registers the program's "LINKARW" cursor image as screen cursor 100;
// every call returns 100.
vcl::TCursor OstGetLinkCursor();
// Fills Rect with the canvas's brush (nothing for a clear one) and makes the pixels of
// Rect fully opaque where the canvas draws on a bitmap with an alpha channel.
void OstFillRectOpaque(vcl::TCanvas* Canvas, const vcl::TRect& Rect);

class TOstButtonColors : public vcl::TPersistent {
public:
    enum Index {
        BackTop, BackBottom, BackClick, BackDisable, Border, BorderDisable, BorderUnder,
        EnterHi, EnterLow, ExitFocusHi, ExitFocusLow, Count
    };
    TOstButtonColors();
    vcl::TColor GetColor(int I) const { return colors_[I]; }
    // Stores (without comparing) and calls Changed.
    void SetColor(int I, vcl::TColor Value);
    vcl::TColor BackTopColor() const { return colors_[BackTop]; }
    vcl::TColor BackBottomColor() const { return colors_[BackBottom]; }
    vcl::TColor BackClickColor() const { return colors_[BackClick]; }
    vcl::TColor BackDisableColor() const { return colors_[BackDisable]; }
    vcl::TColor BorderColor() const { return colors_[Border]; }
    vcl::TColor BorderDisableColor() const { return colors_[BorderDisable]; }
    vcl::TColor BorderUnderColor() const { return colors_[BorderUnder]; }
    vcl::TColor EnterHiColor() const { return colors_[EnterHi]; }
    vcl::TColor EnterLowColor() const { return colors_[EnterLow]; }
    vcl::TColor ExitFocusHiColor() const { return colors_[ExitFocusHi]; }
    vcl::TColor ExitFocusLowColor() const { return colors_[ExitFocusLow]; }
    // From another colour set: all eleven colours, then Changed.
    void Assign(vcl::TPersistent* Source) override;
    vcl::TNotifyEvent OnChange;

protected:
    virtual void Changed();

private:
    vcl::TColor colors_[Count];
};

class TOstButtonControl : public vcl::TButtonControl {
public:
    explicit TOstButtonControl(vcl::TComponent* AOwner);
    ~TOstButtonControl() override;

    TOstButtonStatus Status() const { return status_; }
    vcl::TAlignment GetAlignment() const { return alignment_; }
    void SetAlignment(vcl::TAlignment Value);
    int GetBorderLineWidth() const { return borderLineWidth_; }
    void SetBorderLineWidth(int Value);
    TOstButtonColors* ButtonColors() const { return colors_.get(); }
    void SetButtonColors(TOstButtonColors* Value);
    vcl::TTextLayout GetLayout() const { return layout_; }
    void SetLayout(vcl::TTextLayout Value);
    int GetLineHeight() const { return lineHeight_; }
    void SetLineHeight(int Value);
    bool GetShowGradation() const { return showGradation_; }
    void SetShowGradation(bool Value);
    bool GetShowUnderLine() const { return showUnderLine_; }
    void SetShowUnderLine(bool Value);
    bool GetShowFocusLine() const { return showFocusLine_; }
    void SetShowFocusLine(bool Value);
    bool GetShowEnterLine() const { return showEnterLine_; }
    void SetShowEnterLine(bool Value);
    bool GetTransparent() const;
    void SetTransparent(bool Value);
    bool GetAutoSize() const { return autoSize_; }
    void SetAutoSize(bool Value);

    // The caption rectangle of the last paint.
    virtual void GetTextRect(vcl::TRect& Rect) const;
    // The caption's lines stacked with LineHeight pixels between them, in the font.
    virtual void MeasureText(vcl::TSize& Size);
    // MeasureText with the padding, the frame and the under line.
    virtual void CalcAutoSize(vcl::TSize& Size);
    // The size follows the caption when AutoSize is on; the button is repainted.
    virtual void AdjustSize();
    // Repaints after a change of the look (a transparent one with its parent's picture).
    void RefreshTransparent();

    TOstButtonChangeTextRectEvent OnChangeTextRect;
    TOstButtonDrawEvent OnCustomDraw;

protected:
    void CreateParams(vcl::TCreateParams& Params) override;
    void PaintWindow(vcl::HDC DC) override;
    void WMEraseBkgnd(vcl::TMessage& Message) override;
    virtual void PaintButton();
    virtual bool DoCustomDraw(TOstButtonDrawMode DrawMode, const vcl::TRect& Rect, TOstButtonStatus AStatus);
    virtual void DoChangeTextRect(vcl::TRect& Rect);
    virtual void DrawBackground(const vcl::TRect& Rect, TOstButtonStatus AStatus);
    virtual void DrawBackImage(const vcl::TRect& Rect, TOstButtonStatus AStatus);
    virtual void DrawClientText(const vcl::TRect& Rect, TOstButtonStatus AStatus, const QString& Text);
    virtual void DrawEnterFrame(const vcl::TRect& Rect, TOstButtonStatus AStatus);
    virtual void DrawFocusFrame(const vcl::TRect& Rect, TOstButtonStatus AStatus);
    virtual void DrawButtonFrame(const vcl::TRect& Rect, TOstButtonStatus AStatus);
    // The caption's position inside Rect by Alignment and Layout, and its lines drawn.
    void DrawCaptionLines(const vcl::TRect& Rect, const QString& Text);

    void DoEnter() override;
    void DoExit() override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void KeyDown(vcl::WORD& Key, vcl::TShiftState Shift) override;
    void KeyUp(vcl::WORD& Key, vcl::TShiftState Shift) override;
    void CMMouseEnter(vcl::TMessage& Message) override;
    void CMMouseLeave(vcl::TMessage& Message) override;
    void CMTextChanged(vcl::TMessage& Message) override;
    void CMFontChanged(vcl::TMessage& Message) override;
    void CMColorChanged(vcl::TMessage& Message) override;
    void CMEnabledChanged(vcl::TMessage& Message) override;
    void CMParentFontChanged(vcl::TMessage& Message) override;
    void CMParentColorChanged(vcl::TMessage& Message) override;
    void CMSysColorChange(vcl::TMessage& Message) override;

    // The canvas of the drawing bitmap, for the stages.
    vcl::TCanvas* DrawCanvas() const { return bitmap_->GetCanvas(); }

private:
    void SetStatus(TOstButtonState State, bool On);

    std::unique_ptr<vcl::TBitmap> bitmap_;
    TOstButtonStatus status_;
    vcl::TAlignment alignment_ = vcl::taCenter;
    int borderLineWidth_ = 1;
    std::unique_ptr<TOstButtonColors> colors_;
    vcl::TTextLayout layout_ = vcl::tlCenter;
    int lineHeight_ = 1;
    bool showGradation_ = true;
    bool showUnderLine_ = true;
    bool showFocusLine_ = true;
    bool showEnterLine_ = true;
    bool autoSize_ = false;
    vcl::TRect textRect_;
};

class TOstButton : public TOstButtonControl {
public:
    using TOstButtonControl::TOstButtonControl;
};

class TOstLinkButton : public TOstButton {
public:
    explicit TOstLinkButton(vcl::TComponent* AOwner);

    vcl::TColor GetBaseColor() const { return baseColor_; }
    void SetBaseColor(vcl::TColor Value);
    vcl::TColor GetEnterColor() const { return enterColor_; }
    void SetEnterColor(vcl::TColor Value);
    vcl::TColor GetClickColor() const { return clickColor_; }
    void SetClickColor(vcl::TColor Value);
    bool GetUnderline() const { return underline_; }
    void SetUnderline(bool Value);
    bool GetLinkHandler() const { return linkHandler_; }
    void SetLinkHandler(bool Value);

protected:
    void DrawBackImage(const vcl::TRect& Rect, TOstButtonStatus AStatus) override;
    void DrawClientText(const vcl::TRect& Rect, TOstButtonStatus AStatus, const QString& Text) override;
    void DrawEnterFrame(const vcl::TRect& Rect, TOstButtonStatus AStatus) override;
    void DrawFocusFrame(const vcl::TRect& Rect, TOstButtonStatus AStatus) override;
    // No frame: the cursor becomes the link cursor while the mouse is over the button.
    void DrawButtonFrame(const vcl::TRect& Rect, TOstButtonStatus AStatus) override;

private:
    vcl::TColor baseColor_ = vcl::clHotLight;
    vcl::TColor enterColor_ = vcl::clPurple;
    vcl::TColor clickColor_ = vcl::clFuchsia;
    bool underline_ = true;
    bool linkHandler_ = true;
    vcl::TCursor linkCursor_;
    vcl::TCursor savedCursor_;
};
