#pragma once

// The desktop view: the owner window that the service gives to the message boxes of its
// message-box thread, so that a box comes up in front of whatever the user works in.
// Mode 0 dims the monitor under the mouse cursor; other modes make it a nearly invisible
// 1 x 1 window at that monitor's top-right corner. At most one exists.

#include "VclForms.h"

class TDSDesktopView : public vcl::TForm {
public:
    explicit TDSDesktopView(vcl::TComponent* AOwner);
    ~TDSDesktopView() override;

    QString ClassName() const override;
    int GetMode() const { return FMode; }
    void SetMode(int Mode);

protected:
    void WndProc(vcl::TMessage& Message) override;
    void DoShow() override;

private:
    int FMode = 0;
    bool FReady = false;
};

// The view's window once it is ready, made and shown when there is none.
win::HWND KesShowDesktopView(int Mode);
// Closes and frees the view when Window is its window.
void KesCloseDesktopView(win::HWND Window);
// The current view, null when none.
TDSDesktopView* KesGetDesktopView();
