#pragma once

// The base of the self-drawn windowed controls: a frame of their own in the window's
// non-client area (none, a line or a rounded rectangle) whose colour follows focus and
// hover, corner colours outside a rounded frame, and a height that can follow the font.
// On it the scroll-bar control, which scrolls its content with the window's scroll bars
// and the wheel and tells its painting whether to render anew or after a scroll.

#include "VclControls.h"
#include "VclGraphics.h"

#include <cstdint>
#include <functional>
#include <memory>

enum TOstLFrameStyle { mlfsNone, mlfsSingle, mlfsRoundRect };
// 1 .. 256.
using TOstLFrameRadius = std::uint16_t;

class TOstCustomControl;

// The colours painted into the outer rectangle of a rounded frame.
class TOstCornerColor : public vcl::TPersistent {
public:
    explicit TOstCornerColor(TOstCustomControl* Control);

    bool GetEnabled() const { return enabled_; }
    void SetEnabled(bool Value);
    // Index 0 left top, 1 right top, 2 left bottom, 3 right bottom.
    vcl::TColor GetColor(int Index) const;
    void SetColor(int Index, vcl::TColor Value);
    vcl::TColor LeftTop() const { return GetColor(0); }
    vcl::TColor RightTop() const { return GetColor(1); }
    vcl::TColor LeftBottom() const { return GetColor(2); }
    vcl::TColor RightBottom() const { return GetColor(3); }
    void SetLeftTop(vcl::TColor Value) { SetColor(0, Value); }
    void SetRightTop(vcl::TColor Value) { SetColor(1, Value); }
    void SetLeftBottom(vcl::TColor Value) { SetColor(2, Value); }
    void SetRightBottom(vcl::TColor Value) { SetColor(3, Value); }
    TOstCustomControl* Control() const { return control_; }

    void Assign(vcl::TPersistent* Source) override;
    // Paints Rect from the four colours: one colour, one vertical or horizontal gradient,
    // or two half-width vertical ones. Nothing while not enabled.
    void FillRect(vcl::HDC DC, const vcl::TRect& Rect) const;

    vcl::TNotifyEvent OnChange;

protected:
    virtual void Changed();

private:
    TOstCustomControl* control_;
    bool enabled_ = false;
    vcl::TColor colors_[4] = {0, 0, 0, 0};
};

class TOstCustomControl : public vcl::TCustomControl {
public:
    explicit TOstCustomControl(vcl::TComponent* AOwner);
    ~TOstCustomControl() override;

    bool IsDestroying() const { return destroying_; }
    bool MouseInControl() const { return mouseInControl_; }

    bool GetAutoSize() const { return autoSize_; }
    virtual void SetAutoSize(bool Value);
    bool GetFixedHeight() const { return fixedHeight_; }
    void SetFixedHeight(bool Value);
    TOstLFrameStyle GetLFrameStyle() const { return frameStyle_; }
    void SetLFrameStyle(TOstLFrameStyle Value);
    TOstLFrameRadius GetLFrameRadius() const { return frameRadius_; }
    void SetLFrameRadius(TOstLFrameRadius Value);
    vcl::TColor GetLFrameNormalColor() const { return normalColor_; }
    void SetLFrameNormalColor(vcl::TColor Value);
    vcl::TColor GetLFrameEnterColor() const { return enterColor_; }
    void SetLFrameEnterColor(vcl::TColor Value);
    vcl::TColor GetLFrameFocusColor() const { return focusColor_; }
    void SetLFrameFocusColor(vcl::TColor Value);
    TOstCornerColor* BackCornerColor() const { return corners_.get(); }
    // Copies the given corner colours into the control's own (not while destroying).
    void SetBackCornerColor(TOstCornerColor* Value);

    // The client rectangle that the standard non-client calculation proposed last.
    vcl::TRect CalculatedClientRect() const { return calcClient_; }
    // The colour the frame takes now: focus, else hover, else normal.
    vcl::TColor CurrentFrameColor() const;
    // Asks for the frame to be painted again.
    void RedrawFrame();
    // The height follows the font while FixedHeight is on.
    virtual void AdjustSize();

protected:
    void CreateWnd() override;
    void WMNCCalcSize(vcl::TMessage& Message) override;
    void WMNCPaint(vcl::TMessage& Message) override;
    void WMEraseBkgnd(vcl::TMessage& Message) override;
    void WMSetFocus(vcl::TMessage& Message) override;
    void WMKillFocus(vcl::TMessage& Message) override;
    void CMFocusChanged(vcl::TMessage& Message) override;
    void CMMouseEnter(vcl::TMessage& Message) override;
    void CMMouseLeave(vcl::TMessage& Message) override;

    // The inset of the frame on each side (0 for none).
    int FrameInset() const;

private:
    bool destroying_ = false;
    bool mouseInControl_ = false;
    bool autoSize_ = false;
    bool fixedHeight_ = false;
    vcl::TRect calcClient_;
    TOstLFrameStyle frameStyle_ = mlfsRoundRect;
    TOstLFrameRadius frameRadius_ = 3;
    vcl::TColor normalColor_ = vcl::clMedGray;
    vcl::TColor enterColor_ = vcl::clGray;
    vcl::TColor focusColor_ = vcl::clGradientActiveCaption;
    std::unique_ptr<TOstCornerColor> corners_;
};

class TOstCustomScrollBarControl;

// The settings of one window scroll bar of a scroll-bar control: pushed to the window,
// changed by its scroll messages, reported to the control.
class TOstStandradScrollBar : public vcl::TPersistent {
public:
    using TChangingEvent = std::function<void(vcl::TObject* Sender, int OldPos, int& NewPos)>;
    using TChangedEvent = std::function<void(vcl::TObject* Sender, int OldPos, int NewPos)>;

    explicit TOstStandradScrollBar(TOstCustomScrollBarControl* Control);

    // 0 horizontal, 1 vertical.
    int GetKind() const { return kind_; }
    void SetKind(int Value);
    bool GetVisible() const { return visible_; }
    void SetVisible(bool Value);
    bool GetEnabled() const { return enabled_; }
    void SetEnabled(bool Value);
    int GetMin() const;
    void SetMin(int Value);
    int GetMax() const;
    void SetMax(int Value);
    int GetPosition() const;
    void SetPosition(int Value);
    int GetSmallChange() const { return smallChange_; }
    void SetSmallChange(int Value);
    int GetLargeChange() const { return largeChange_; }
    void SetLargeChange(int Value);

    // Pushes range and position to the window; unless SkipShow the control first shows
    // and enables its bars.
    void UpdateScrollBar(bool SkipShow);
    // Turns the bar's WM_HSCROLL or WM_VSCROLL into a position; always false, so the
    // message goes on to the control's standard handling.
    bool ScrollMessage(vcl::TMessage& Message);
    void Assign(vcl::TPersistent* Source) override;

    vcl::TNotifyEvent OnChange;
    TChangingEvent OnChanging;
    TChangedEvent OnChanged;

protected:
    virtual void DoChange();
    virtual void DoChanging(int OldPos, int& NewPos);
    virtual void DoChanged(int OldPos, int NewPos);

private:
    int Bar() const;
    bool HasWindow() const;
    void SetRangeValue(int Index, int Value);

    TOstCustomScrollBarControl* control_;
    int kind_ = 0;
    bool visible_ = true;
    bool enabled_ = true;
    mutable int min_ = 0;
    mutable int max_ = 100;
    mutable int position_ = 0;
    int smallChange_ = 1;
    int largeChange_ = 10;
};

class TOstCustomScrollBarControl : public TOstCustomControl {
public:
    using TPaintContentEvent = std::function<void(vcl::TObject* Sender, bool FullRedraw, bool ScrollChanged)>;
    using TScrollChangingEvent =
        std::function<void(vcl::TObject* Sender, TOstStandradScrollBar* ScrollBar, int OldPos, int& NewPos)>;
    using TScrollChangedEvent =
        std::function<void(vcl::TObject* Sender, TOstStandradScrollBar* ScrollBar, int OldPos, int NewPos)>;

    explicit TOstCustomScrollBarControl(vcl::TComponent* AOwner);
    ~TOstCustomScrollBarControl() override;

    TOstStandradScrollBar* HorzScrollBar() const { return horz_.get(); }
    TOstStandradScrollBar* VertScrollBar() const { return vert_.get(); }
    int GetWheelDeltaValue() const { return wheelDelta_; }
    void SetWheelDeltaValue(int Value);
    bool FullRedraw() const { return fullRedraw_; }
    bool ScrollChanged() const { return scrollChanged_; }

    // The content is rendered anew at the next paint.
    void RedrawContent();
    // Shows, hides, enables and disables the two window scroll bars from their settings.
    void UpdateScrollBars();
    void Update() override;

    TPaintContentEvent OnPaintContent;
    TScrollChangingEvent OnScrollChanging;
    TScrollChangedEvent OnScrollChanged;

protected:
    virtual void DoScrollChanging(TOstStandradScrollBar* ScrollBar, int OldPos, int& NewPos);
    virtual void DoScrollChanged(TOstStandradScrollBar* ScrollBar, int OldPos, int NewPos);
    virtual void PaintContent(bool FullRedraw, bool ScrollChanged);

    void WndProc(vcl::TMessage& Message) override;
    void Dispatch(vcl::TMessage& Message) override;
    void CreateWnd() override;
    void Paint() override;
    void Resize() override;
    bool DoMouseWheel(vcl::TShiftState Shift, int WheelDelta, vcl::TPoint MousePos) override;
    void CMEnabledChanged(vcl::TMessage& Message) override;
    void CMFontChanged(vcl::TMessage& Message) override;
    void CMColorChanged(vcl::TMessage& Message) override;
    void CNKeyDown(vcl::TMessage& Message) override;

private:
    std::unique_ptr<TOstStandradScrollBar> horz_;
    std::unique_ptr<TOstStandradScrollBar> vert_;
    bool fullRedraw_ = false;
    bool scrollChanged_ = false;
    int wheelDelta_ = 0;
};
