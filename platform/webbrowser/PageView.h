#pragma once

// The page window: a control of the class library that shows one WebBrowser, scrolls it
// with its window scroll bars, paints it and passes the mouse and keys to it. The host
// sees every message of the window before the engine does. It keeps what it painted:
// a scroll moves that and paints only what came into view.

#include "WebBrowser.h"

#include "VclControls.h"

#include <QImage>
#include <QPoint>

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

    // Painted anew whole, not only what a scroll brings.
    void Invalidate() override;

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

    // Brings the kept picture up to the page as it shows now, in window pixels of Size
    // on a screen of Ratio device pixels to each.
    void UpdateKept(QSize size, qreal ratio);

    std::unique_ptr<WebBrowser> browser_;
    // What was painted last, with what it showed: the version of what shows, the scroll
    // position and the zoom.
    QImage kept_;
    bool keptValid_ = false;
    quint64 keptShown_ = 0;
    QPoint keptScroll_;
    int keptZoom_ = 0;
    bool updatingBars_ = false;
    bool resizing_ = false;
};

} // namespace web
