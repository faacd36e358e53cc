#pragma once

// The page window: a control of the class library that shows one WebBrowser, scrolls it
// with its window scroll bars, paints it and passes the mouse and keys to it. The host
// sees every message of the window before the engine does.

#include "WebBrowser.h"

#include "VclControls.h"

#include <functional>
#include <memory>

namespace web {

class PageView : public vcl::TCustomControl {
public:
    explicit PageView(vcl::TComponent* AOwner);
    ~PageView() override;

    WebBrowser& Browser() { return *browser_; }
    // Every message of the window, first; setting Cancel keeps it from the page.
    std::function<void(vcl::TMessage& Message, bool& Cancel)> OnMessage;

    // The commands the control took as WM_COMMAND: copy, select all, refresh.
    static constexpr vcl::WPARAM IDM_COPY = 0x1000F;
    static constexpr vcl::WPARAM IDM_SELECTALL = 0x1001F;
    static constexpr vcl::WPARAM IDM_REFRESH = 0x11799;

protected:
    void WndProc(vcl::TMessage& Message) override;
    // A key going down, to the page (scrolling, select all, copy); true when it took it.
    bool EngineKeyDown(vcl::TMessage& Message);
    void Paint() override;

private:
    bool MouseInput(vcl::TMessage& Message);
    void Scroll(int bar, vcl::WORD code, int pos);
    void UpdateScrollBars();
    void UpdateCursor();

    std::unique_ptr<WebBrowser> browser_;
    bool updatingBars_ = false;
    bool resizing_ = false;
};

} // namespace web
