#pragma once

// The page of a browser control drawn into an enhanced metafile, as the visible area or
// as the whole document, with the measures that went into it (or handed to the host's
// page-draw handler when no metafile is given); and the position and size of a page
// element in document pixels under the style rules for hidden, relative, absolute and
// fixed elements.

#include "OstWMFUtl.h"

#include "VclGraphics.h"

#include <QPoint>

class TOstWebBrowser;
class TOstHTMLDocument;

namespace web {
class Element;
}

// The measures of one drawing ("pixels" are screen pixels, extents hundredths of a mm).
struct TOstWebBrowserPageInfo {
    int WholePage = 0;
    int ClientWidth = 0, ClientHeight = 0;
    int BodyLeft = 0, BodyWidth = 0, BodyTop = 0, BodyHeight = 0;
    int LogPixelsX = 0, LogPixelsY = 0;
    int HorzSize = 0, HorzRes = 0;
    int VertSize = 0, VertRes = 0;
    vcl::TPoint ContentExtent, PrintExtent, ContentPixels, PageSize, DrawSize, FinalSize, NewExtent, SetExtent;
};

class TOstWebBrowserPageDraw : public TObject {
public:
    TOstWebBrowserPageDraw(TOstHTMLDocument* Document, bool WholePage, const vcl::TRect& DrawRect,
                           const vcl::TRect& ClipMargins, const TOstWebBrowserPageInfo& Info);
    ~TOstWebBrowserPageDraw() override { Document = nullptr; }
    TOstHTMLDocument* Document;
    bool WholePage;
    vcl::TRect DrawRect;
    vcl::TRect ClipMargins;
    TOstWebBrowserPageInfo Info;
};

// The measures of the last DrawPage of the process, for the host's report and for tests.
const TOstWebBrowserPageInfo& OstLastPageInfo();
bool DrawPage(TOstWebBrowser* Browser, TOstMetaFile* MetaFile, bool WholePage);

struct TOstHtmlElementRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int ContainerLeft = 0;
    int ContainerWidth = 0;
    friend bool operator==(const TOstHtmlElementRect&, const TOstHtmlElementRect&) = default;
};

bool OstGetHtmlElementRect(web::Element* Element, vcl::TRect& Rect);
bool OstGetElementRect(web::Element* Element, TOstHtmlElementRect& Rect);
TOstHtmlElementRect OstMakeHtmlRangeRecord(int Left, int Top, int Width, int Height, int ContainerLeft,
                                           int ContainerWidth);
vcl::TPoint OstPixelsToHiMetric(vcl::TPoint Point);
vcl::TPoint OstHiMetricToPixels(vcl::TPoint Point);
