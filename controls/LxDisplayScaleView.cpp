/*
 * Decides before a page completes whether its images are zoomed, with a handler having the last
 * word, and after the load of a cover page sets the frame around the cover image to the image's
 * zoomed width.
 */
#include "LxDisplayScaleView.h"

TLxDisplayScaleView::TLxDisplayScaleView(vcl::TComponent* AOwner) : TOstWebBrowser(AOwner)
{
    ImageZoomPerDPI = false;
    ImageZoomStyle = QStringLiteral("img{zoom:%d%};img.fntimg{zoom:100%};img.inline{zoom:100%}");
}

void TLxDisplayScaleView::DoDocumentCompleting(web::WebBrowser* Disp, int DpiZoom, const QString& URL)
{
    bool value = ResizeAutoImageDPI && ResizeCoverImage && DpiZoom > 100;
    if (OnChangeImageZoomPerDPI)
        OnChangeImageZoomPerDPI(this, value);
    ImageZoomPerDPI = value;
    TOstWebBrowser::DoDocumentCompleting(Disp, DpiZoom, URL);
}

void TLxDisplayScaleView::DoDocumentCompleted(web::WebBrowser* Disp, int DpiZoom, const QString& URL)
{
    TOstWebBrowser::DoDocumentCompleted(Disp, DpiZoom, URL);
    if (!ResizeCoverImage || DpiZoom == 100)
        return;
    TOstHTMLDocument* html = HTMLDocument();
    if (!html || html->Destroying() || !html->HasDocument() || !html->Ready() || !URL.contains(u"cover.html"_qs))
        return;
    web::Element* frame = nullptr;
    int width = 0;
    // The frame follows the last div seen: an image counts only after a div of 620px with no other
    // div in between. At a zoom of 150 an image 500 wide gives 750px; one of width 0 is passed
    // over.
    for (web::Element* e : html->GetBodyAll()) {
        if (e->tagName().compare(u"div"_qs, Qt::CaseInsensitive) == 0) {
            frame = e->style().width() == u"620px" ? e : nullptr;
            continue;
        }
        if (!frame || width != 0 || e->tagName().compare(u"img"_qs, Qt::CaseInsensitive) != 0)
            continue;
        width = e->offsetWidth() * GetImageZoom() / 100;
        if (width > 0) {
            frame->style().setProperty(QStringLiteral("width"), QString::number(width) + u"px");
            return;
        }
    }
}
