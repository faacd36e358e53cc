#pragma once

// The splitter bar between two named sibling controls: dragging it grows one control by
// what the other loses, each kept at its own minimum size. The drag shows as an inverted
// line or pattern over the parent until the release, or the controls follow live.

#include "VclControls.h"
#include "VclGraphics.h"

#include <functional>
#include <memory>

enum TResizeStyle { rsNone, rsLine, rsUpdate, rsPattern };

using TSplitterCanResizeEvent = std::function<void(vcl::TObject* Sender, int& NewSize, bool& Accept)>;

class TOstSplitter : public vcl::TGraphicControl {
public:
    explicit TOstSplitter(vcl::TComponent* AOwner);
    ~TOstSplitter() override;

    // Sets the alignment; a split cursor follows it (vertical split for a bar across).
    void SetAlign(vcl::TAlign Value);

    vcl::TWinControl* GetLeftTopControl() const { return leftTop_; }
    void SetLeftTopControl(vcl::TWinControl* Value);
    vcl::TWinControl* GetRightBottomControl() const { return rightBottom_; }
    void SetRightBottomControl(vcl::TWinControl* Value);
    bool GetBeveled() const { return beveled_; }
    void SetBeveled(bool Value);

    TResizeStyle ResizeStyle = rsPattern;
    int LeftTopMinSize = 12;
    int RightBottomMinSize = 12;
    // Stored only: they take no part in sizing.
    bool AutoSnap = true;
    int MinSize = 30;

    TSplitterCanResizeEvent OnCanResize;
    vcl::TNotifyEvent OnMoved;
    vcl::TNotifyEvent OnPaint;

    bool GetSizing() const { return sizing_; }
    bool GetLineVisible() const { return lineVisible_; }
    int GetSplit() const { return split_; }

protected:
    virtual bool CanResize(int& NewLeftTopSize, int& NewRightBottomSize);
    virtual bool DoCanResize(int& NewLeftTopSize, int& NewRightBottomSize);
    virtual void StopSizing();

    void CalcSplitSize(int X, int Y, int& NewLeftTopSize, int& NewRightBottomSize, int& Split);
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void Paint() override;
    void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

private:
    bool Vertical() const;
    bool BothControls() const { return leftTop_ && rightBottom_; }
    void StartSizing(int X, int Y);
    void AllocateLineDC();
    void ReleaseLineDC();
    void DrawLine();
    void UpdateControlSize();
    void FocusKeyDown(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
    void UnhookActiveControl();

    vcl::TWinControl* leftTop_ = nullptr;
    vcl::TWinControl* rightBottom_ = nullptr;
    bool beveled_ = false;
    bool sizing_ = false;
    vcl::TPoint downPos_;
    int split_ = 0;
    int newLeftTopSize_ = 0;
    int newRightBottomSize_ = 0;
    int oldLeftTopSize_ = -1;
    int oldRightBottomSize_ = -1;
    bool lineVisible_ = false;
    bool lineDC_ = false;
    std::unique_ptr<vcl::TBitmap> brush_;
    vcl::TWinControl* activeControl_ = nullptr;
    vcl::TKeyEvent savedKeyDown_;
};
