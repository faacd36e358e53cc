#pragma once

// Panels with paint hooks: the paint panel (a query before the standard panel picture, a
// hook after it, an optional size grip) and the gradient panels of the toolbars.

#include "VclExtCtrls.h"
#include "VclGraphics.h"

#include <functional>

// The direction of a two-colour gradient: start colour at the left or at the top.
enum TOstDrawDirect { mddHorizontal, mddVertical };

using TOstPaintQueryEvent = std::function<void(vcl::TObject* Sender, bool& ADefaultDraw)>;

class TOstCustomPaintPanel : public vcl::TCustomPanel {
public:
    explicit TOstCustomPaintPanel(vcl::TComponent* AOwner);

    bool GetSizeGrip() const { return sizeGrip_; }
    virtual void SetSizeGrip(bool Value);

    TOstPaintQueryEvent OnPaintQuery;
    vcl::TNotifyEvent OnPaint;

protected:
    void Paint() override;
    // Fires OnPaintQuery; a handler that clears DefaultDraw suppresses the standard
    // panel picture.
    virtual void DoPaintQuery(bool& DefaultDraw);
    // Fires OnPaint.
    virtual void DoPaint();
    // The size grip, 15 by 15 pixels, 2 pixels from the bottom-right corner.
    virtual void PaintSizeGrip();

    bool sizeGrip_ = false;
};

class TOstCustomGradationPanel : public TOstCustomPaintPanel {
public:
    explicit TOstCustomGradationPanel(vcl::TComponent* AOwner);

    vcl::TColor GetDrawStartColor() const { return startColor_; }
    void SetDrawStartColor(vcl::TColor Value);
    vcl::TColor GetDrawEndColor() const { return endColor_; }
    void SetDrawEndColor(vcl::TColor Value);
    TOstDrawDirect GetDrawDirect() const { return direct_; }
    void SetDrawDirect(TOstDrawDirect Value);
    void SetSizeGrip(bool Value) override;

    // Every move or resize draws the gradient anew.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

protected:
    // The gradient first, then the base hook, so that OnPaint draws over it.
    void DoPaint() override;
    virtual void PaintGradation();

private:
    vcl::TColor startColor_ = vcl::TColor(0xFEFFFF);
    vcl::TColor endColor_ = vcl::TColor(0xDEE0E0);
    TOstDrawDirect direct_ = mddHorizontal;
};

class TOstGradationPanel : public TOstCustomGradationPanel {
public:
    using TOstCustomGradationPanel::TOstCustomGradationPanel;
};
