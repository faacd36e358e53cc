#pragma once

// The browser control every manual page is shown in: per page, whether the image zoom
// sheet goes in, and on a manual's cover page the width of the cover's frame, which
// follows the zoomed width of the cover image.

#include "OstWebBrowCtl.h"

#include <functional>

using TLxContentViewChangeImageZoomPerDPIEvent = std::function<void(win::TObject* Sender, bool& ANewImageZoomPerDPI)>;

class TLxDisplayScaleView : public TOstWebBrowser {
public:
    explicit TLxDisplayScaleView(vcl::TComponent* AOwner);

    bool ResizeAutoImageDPI = false;
    bool ResizeCoverImage = false;
    TLxContentViewChangeImageZoomPerDPIEvent OnChangeImageZoomPerDPI;

protected:
    void DoDocumentCompleting(web::WebBrowser* Disp, int DpiZoom, const QString& URL) override;
    void DoDocumentCompleted(web::WebBrowser* Disp, int DpiZoom, const QString& URL) override;
};
