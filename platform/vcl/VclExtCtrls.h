/*
 * Declares a captioned panel base, the light-weight graphic controls for bevels, custom painting
 * and pictures, and a timer component, for use by forms built on VclControls.h. Each visual class
 * overrides Paint, and look-changing properties mostly go through setters while their state stays
 * private. TImage owns its TPicture and works out in DestRect where that picture goes from the
 * stretch, center and proportional flags. TTimer holds a QTimer and combines enabled flag,
 * interval and event.
 */
#pragma once

// Panels, bevels, paint boxes, images and timers.

#include "VclControls.h"

#include <memory>

class QTimer;

namespace vcl {

enum TVerticalAlignment { taAlignTop, taAlignBottom, taVerticalCenter };

class TCustomPanel : public TCustomControl {
public:
    explicit TCustomPanel(TComponent* AOwner);
    TAlignment Alignment = taCenter;
    TVerticalAlignment VerticalAlignment = taVerticalCenter;
    bool ShowCaption = true;
    bool FullRepaint = true;
    bool ParentBackground = false;

protected:
    void Paint() override;
    // The bevels inside the client area take their room from the aligned area.
    void AdjustClientRect(TRect& Rect) override;
    void CMTextChanged(TMessage& Message) override;
};

class TPanel : public TCustomPanel {
public:
    using TCustomPanel::TCustomPanel;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

class TBevel : public TGraphicControl {
public:
    explicit TBevel(TComponent* AOwner);
    TBevelShape GetShape() const { return shape_; }
    void SetShape(TBevelShape Value);
    TBevelStyle GetStyle() const { return style_; }
    void SetStyle(TBevelStyle Value);

protected:
    void Paint() override;

private:
    TBevelShape shape_ = bsBox;
    TBevelStyle style_ = bsLowered;
};

class TPaintBox : public TGraphicControl {
public:
    explicit TPaintBox(TComponent* AOwner);
    TNotifyEvent OnPaint;

protected:
    void Paint() override;
};

class TImage : public TGraphicControl {
public:
    explicit TImage(TComponent* AOwner);
    ~TImage() override;
    // The picture stays owned by the control, so callers may change it through this pointer but
    // must not delete it.
    TPicture* Picture() const { return picture_.get(); }
    bool GetStretch() const { return stretch_; }
    void SetStretch(bool Value);
    bool GetCenter() const { return center_; }
    void SetCenter(bool Value);
    bool GetProportional() const { return proportional_; }
    void SetProportional(bool Value);
    // A plain field, unlike the properties with setters around it: assigning it runs no code of
    // the control.
    bool Transparent = false;
    bool GetAutoSize() const { return autoSize_; }
    void SetAutoSize(bool Value);
    // Where the picture is drawn inside the control.
    TRect DestRect() const;

protected:
    void Paint() override;

private:
    void PictureChanged();
    std::unique_ptr<TPicture> picture_;
    bool stretch_ = false;
    bool center_ = false;
    bool proportional_ = false;
    bool autoSize_ = false;
};

// A timer of the main thread on QTimer: OnTimer every Interval milliseconds while
// Enabled and an event is set.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner);
    // Declared here and defined elsewhere because QTimer is only forward-declared in this header,
    // and the unique_ptr needs the complete type to delete it.
    ~TTimer() override;
    bool GetEnabled() const { return enabled_; }
    void SetEnabled(bool Value);
    unsigned GetInterval() const { return interval_; }
    void SetInterval(unsigned Value);
    TNotifyEvent GetOnTimer() const { return onTimer_; }
    void SetOnTimer(TNotifyEvent Value);

protected:
    virtual void Timer();

private:
    void UpdateTimer();
    std::unique_ptr<QTimer> timer_;
    bool enabled_ = true;
    unsigned interval_ = 1000;
    TNotifyEvent onTimer_;
};

} // namespace vcl
