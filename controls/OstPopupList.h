#pragma once

// A popup: a small borderless top-level window next to a control that never takes the
// focus or the activation from it, kept inside the monitor's work area, shown and hidden
// by requests posted to itself, hidden by Escape, by the program losing the activation and
// by a press outside it. The popup list adds a list box of strings with hover selection,
// selection steered from the owner control, click and delete notifications.

#include "VclClasses.h"
#include "VclControls.h"
#include "VclForms.h"
#include "VclStdCtrls.h"

#include <QList>

#include <functional>
#include <memory>

class TOstPopup;
class TOstPopupList;
class TOstPopupListBox;
class TOstPopupWindow;

using TOstPopupNotifyEvent = std::function<void(vcl::TObject* Sender, TOstPopupWindow* AWindow)>;
using TOstPopupPaintEvent = std::function<void(vcl::TObject* Sender, TOstPopupWindow* AWindow, vcl::TCanvas* ACanvas,
                                               const vcl::TRect& ARect)>;
using TOstPopupWndProcEvent =
    std::function<void(vcl::TObject* Sender, vcl::TWinControl* AControl, vcl::TMessage& Message)>;
using TOstPopupListBoxEvent = std::function<void(vcl::TObject* Sender, TOstPopupListBox* AListBox)>;

// The registered messages of the popups: a fade step and a show (wParam 0) or hide request.
vcl::UINT OstPopupAlphaBlendMessage();
vcl::UINT OstPopupPerformMessage();

class TOstPopupWindow : public vcl::TForm {
public:
    explicit TOstPopupWindow(vcl::TComponent* AOwner);
    ~TOstPopupWindow() override;

    TOstPopup* Popup() const { return popup_; }
    // Binds the window to its popup, which then hears of its creation.
    void SetPopup(TOstPopup* Value);
    TOstPopupListBox* ListBox = nullptr;
    bool ResizeHot() const { return resizeHot_; }
    bool Resizing() const { return resizing_; }
    // The bounds asked for last, in screen pixels.
    vcl::TRect PopupBounds() const { return bounds_; }
    // Stores the bounds and posts the show request.
    void SetPopupBounds(int X, int Y, int Width, int Height);
    void PostHide();
    // A show request is posted and not yet carried out.
    bool ShowPending() const { return showPending_; }

protected:
    void CreateParams(vcl::TCreateParams& Params) override;
    void WndProc(vcl::TMessage& Message) override;
    void DoShow() override;
    void DoHide() override;
    void DoClose(vcl::TCloseAction& Action) override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;

private:
    friend class TOstPopup;
    void ShowPopup();
    void FadeStep(int Alpha);

    TOstPopup* popup_ = nullptr;
    bool showPending_ = false;
    bool resizeHot_ = false;
    bool resizing_ = false;
    // A request that arrives while one is carried out (a handler that pumps messages) waits
    // for it, so requests keep their order and never nest.
    bool performing_ = false;
    QList<vcl::WPARAM> deferred_;
    vcl::TRect bounds_;
};

class TOstPopup : public vcl::TComponent {
public:
    explicit TOstPopup(vcl::TComponent* AOwner);
    ~TOstPopup() override;

    vcl::TControl* OwnerControl() const { return ownerControl_; }
    TOstPopupWindow* Window() const { return window_; }

    // Shows the window at the screen bounds for Control, once the request posted now is
    // handled. Always true.
    bool Popup(vcl::TControl* Control, int X, int Y, int Width, int Height);
    void ShowAt(vcl::TControl* Control, int X, int Y, int Width, int Height);
    // Posts the hide request while the window shows.
    void Hide();
    bool IsShowing() const;
    void FreeWindow();
    virtual bool IsOwnWindow(vcl::HWND Handle) const;

    TOstPopupNotifyEvent OnPopupCreate;
    TOstPopupNotifyEvent OnPopupDestroy;
    TOstPopupNotifyEvent OnPopupShow;
    TOstPopupNotifyEvent OnPopupHide;
    TOstPopupPaintEvent OnPopupPaint;
    TOstPopupWndProcEvent OnPopupWndProc;

protected:
    friend class TOstPopupWindow;
    friend class TOstPopupListBox;
    virtual void DoCreateWindow(TOstPopupWindow* Window);
    virtual void DoDestroyWindow(TOstPopupWindow* Window);
    virtual void DoShow(TOstPopupWindow* Window);
    virtual void DoHide(TOstPopupWindow* Window);
    virtual void DoPaint(TOstPopupWindow* Window, vcl::TCanvas* Canvas, const vcl::TRect& Rect);
    // Activation and key messages of the window and its list box.
    virtual void DoWndProc(vcl::TWinControl* Control, vcl::TMessage& Message);
    void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

private:
    void SetRequestedOwner(vcl::TControl* Control);
    void CreateWindow();

    vcl::TControl* ownerControl_ = nullptr;
    // The control of the last show request: a hide handled before that request clears
    // OwnerControl, and the request brings it back.
    vcl::TControl* requestedOwner_ = nullptr;
    TOstPopupWindow* window_ = nullptr;
};

class TOstPopupListBox : public vcl::TListBox {
public:
    explicit TOstPopupListBox(vcl::TComponent* AOwner);
    TOstPopupList* PopupList = nullptr;

    vcl::TNotifyEvent OnChange;
    vcl::TNotifyEvent OnClicked;
    vcl::TNotifyEvent OnDelete;

    virtual void DoChange();

protected:
    void WndProc(vcl::TMessage& Message) override;
    void Dispatch(vcl::TMessage& Message) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void KeyDown(vcl::WORD& Key, vcl::TShiftState Shift) override;
    void KeyUp(vcl::WORD& Key, vcl::TShiftState Shift) override;

private:
    friend class TOstPopupList;
    // The selection notice: DoChange when the index differs from the last one seen.
    void SelectionChanged();
    int lastIndex_ = -1;
};

class TOstPopupList : public TOstPopup {
public:
    explicit TOstPopupList(vcl::TComponent* AOwner);
    ~TOstPopupList() override;

    vcl::TStrings* Items() const { return items_.get(); }
    TOstPopupListBox* ListBox() const { return listBox_; }

    // The answers are -1 while the list does not show.
    int SelectPrev();
    int SelectNext();
    int ClickSelected();
    int DeleteSelected();
    bool IsOwnWindow(vcl::HWND Handle) const override;

    TOstPopupListBoxEvent OnListBoxCreated;
    TOstPopupListBoxEvent OnListBoxChange;
    TOstPopupListBoxEvent OnListBoxClicked;
    TOstPopupListBoxEvent OnListBoxDelete;

protected:
    void DoCreateWindow(TOstPopupWindow* Window) override;
    void DoDestroyWindow(TOstPopupWindow* Window) override;
    void DoShow(TOstPopupWindow* Window) override;

private:
    std::unique_ptr<vcl::TStrings> items_;
    TOstPopupListBox* listBox_ = nullptr;
};
