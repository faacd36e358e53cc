// The plot-out window's sheets: a recorded page cut into slices of the print area's
// height, each on its own sheet or half sheet with header and footer, white slices left
// out; and the viewer's view fitted to one sheet.

#include "frmPLOTOUT.h"

#include "OstHTMLDocument.h"
#include "OstWebBrowserPageDraw.h"

#include "VclComCtrls.h"
#include "VclPrinters.h"

#include "WebBrowser.h"

#include <QFile>

#include <cmath>

using namespace vcl;

namespace {

// Both helpers only shorten the building of the log lines below; a point comes out as (x,y), for
// example (986,1400).
QString Num(int Value)
{
    return QString::number(Value);
}

QString PointText(const TPoint& P)
{
    return u'(' + Num(P.X) + u',' + Num(P.Y) + u')';
}

} // namespace

// Success starts out false and turns true in two cases only: a page too small to show anything,
// and a page whose slices all went through PrintPages. The other ways out therefore report a
// failure to the caller. The page is recorded once into a metafile, its edges are painted white,
// and PrintPages then cuts that one recording into sheets.
void TfrmPLOTOUT::PageDraw(TOstWebBrowserPageDraw* Draw, bool& Success)
{
    Success = false;
    if (!Draw)
        return;
    ++FPages;
    const TOstWebBrowserPageInfo& info = Draw->Info;
    Log(QStringLiteral("-"));
    Log(QStringLiteral("Page:DPI=") + Num(ScreenPixelsPerInch()) + QStringLiteral(",No=") + Num(FPages));
    Log(QStringLiteral("Browser:LOGPIXELSX=") + Num(info.LogPixelsX) + QStringLiteral(",Client=")
        + PointText(TPoint{info.ClientWidth, info.ClientHeight}));
    Log(QStringLiteral("PageStatus:") + (Draw->WholePage ? QStringLiteral("PlotLayout") : QString())
        + QStringLiteral(",Body=(") + Num(info.BodyLeft) + u',' + Num(info.BodyTop) + u',' + Num(info.BodyWidth) + u','
        + Num(info.BodyHeight) + u')');
    Log(QStringLiteral("Devices:LOGPIXELSX=") + Num(info.LogPixelsX) + QStringLiteral(",HORZRES=") + Num(info.HorzRes));
    Log(QStringLiteral("Extents:ECDefExt=") + PointText(info.ContentExtent) + QStringLiteral(",NewExt=")
        + PointText(info.NewExtent));
    Log(QStringLiteral("Content:CDefExt=") + PointText(info.ContentPixels) + QStringLiteral(",Draw=")
        + PointText(info.DrawSize));

    const TRect page = Draw->DrawRect;
    int height = page.Height();
    // The whole page as the engine lays it out at that width, however tall the measures
    // made it.
    if (Draw->WholePage && Draw->Document && Draw->Document->GetWindow())
        height = std::max(height, Draw->Document->GetWindow()->DocumentSizeAt(page.Width()).height());
    const TRect strip{page.Left, page.Top, page.Right - FScrollWidth, page.Top + height};
    // The metafile made below is 3 pixels narrower than the strip, so a strip of 3 pixels or less
    // would leave it no width. Such a page is passed over with Success true and takes no sheet.
    if (strip.Top >= strip.Bottom || strip.Right - strip.Left <= 3) {
        Log(QStringLiteral(",Exit(rcDraw.Top >= rcDraw.Bottom)"));
        Success = true;
        return;
    }
    StepProgress(1);
    auto metafile = std::make_unique<TLxMetaFile>();
    metafile->SetWidth(strip.Width() - 3);
    metafile->SetHeight(strip.Height());
    bool drawn = false;
    if (TMetafileCanvas* canvas = metafile->BeginDraw(nullptr)) {
        drawn = OstDrawBrowserPageRegion(Draw, canvas, strip.Left, strip.Top, !Draw->WholePage);
        if (drawn) {
            // The bands are relative to the strip's top left corner, so pl and pt are 0, while pr
            // comes from the full page width and not from the narrowed strip. With a page 986 wide
            // and clip margins of 2 at the left and 4 at the right, the left band runs from 0 to 4
            // and the right one from 982 to 987.
            const TRect& c = Draw->ClipMargins;
            const int pl = strip.Left - strip.Left, pt = 0;
            const int pr = page.Right - strip.Left, pb = strip.Bottom - strip.Top;
            const TRect edges[] = {TRect{pl, pt, pl + c.Left + 2, pb + 1}, TRect{pr - c.Right, pt, pr + 1, pb + 1},
                                   TRect{pl, pt, pr + 1, pt + c.Top + 2}, TRect{pl, pb - c.Bottom, pr + 1, pb + 1}};
            canvas->GetBrush()->SetStyle(bsSolid);
            canvas->GetBrush()->SetColor(clWhite);
            static const char* const names[] = {",ClipLeft=(", ",ClipRight=(", ",ClipTop=(", ",ClipBottom=("};
            for (int i = 0; i < 4; ++i) {
                canvas->FillRect(edges[i]);
                Log(QLatin1String(names[i]) + Num(edges[i].Left) + u',' + Num(edges[i].Top) + QStringLiteral(")-(")
                    + Num(edges[i].Right) + u',' + Num(edges[i].Bottom) + u')');
            }
        }
    }
    // Recording must have ended before the picture can be saved or played back, so this comes
    // ahead of both SaveToFile and PrintPages.
    metafile->EndDraw();
    // Without a diagnostic folder the pages share one name and each replaces the last; with one,
    // the page number and top go into the name, as in page-3-0.emf. An empty result means that
    // nothing is saved.
    const QString saved = DiagnosticFile(FDiagnosticFolder.isEmpty()
                                             ? QStringLiteral("folprint.emf")
                                             : QStringLiteral("page-") + Num(FPages) + u'-' + Num(strip.Top)
                                                   + QStringLiteral(".emf"));
    if (!saved.isEmpty()) {
        QFile::remove(saved);
        metafile->SaveToFile(saved);
    }
    int nextTop = 0;
    if (!drawn || !PrintPages(metafile.get(), nextTop)) {
        Log(QStringLiteral(",PrintPagesError"));
        return;
    }
    // NextTop is where a further slice would begin. It stays at 0 or below when a slice is no more
    // than 10 picture pixels high, and the page then counts as failed.
    if (nextTop <= 0) {
        Log(QStringLiteral(",(NextTop(") + Num(nextTop) + QStringLiteral(")>0)"));
        return;
    }
    Log(QStringLiteral(",Success"));
    Success = true;
}

// Has to run before PageFit is switched to the other half, because it copies the half about to be
// printed. The right half shares the paper of the left one, so it keeps the sheet number.
void TfrmPLOTOUT::NoteSheetStart()
{
    TLxPrintStatus* status = GetStatus();
    FPageInfo.Kind = status ? status->Kind : lxpkNONE;
    FPageInfo.Fit = status ? status->PageFit : lxpfONE;
    FPageInfo.PageCount = FPages;
    if (FPageInfo.Fit != lxpfTWORIGHT)
        ++FPageInfo.SheetNumber;
}

// Works on one recorded page and returns false when there is nothing to draw, no room to draw it,
// no canvas or a cancelled job. Sheets already sent by then stay sent. The slices are found by
// moving the whole picture up behind a fixed clip area, never by cutting the metafile itself.
bool TfrmPLOTOUT::PrintPages(TLxMetaFile* MetaFile, int& NextTop)
{
    NextTop = 0;
    if (FCancelled || !MetaFile || FPrintArea.Width <= 0 || FPrintArea.Height <= 0)
        return false;
    // The test picture has the proportions of the print area: an area of 4000 by 6000 gives 64 by
    // 96. The lower bound of 1 keeps the bitmap from having no height.
    const int checkHeight = std::max(1, KesRoundEven(double(FPrintArea.Height) / FPrintArea.Width * 64));
    TBitmap check;
    check.SetPixelFormat(pf24bit);
    check.SetSize(64, checkHeight);
    // The count is set back first so that it covers this enumeration only. A recording without
    // drawing records is turned away here, before a sheet is taken for it.
    MetaFile->ResetDrawRecordCount();
    if (MetaFile->EnumerateRecords(nullptr) == 0 || MetaFile->GetDrawRecordCount() == 0)
        return false;
    const int W = std::abs(MetaFile->GetWidth());
    const int H = std::abs(MetaFile->GetHeight());
    if (W == 0 || H == 0)
        return false;
    // ds is picture pixels per printer pixel: a picture 1000 wide on an area 5000 wide gives 0.2,
    // and a height of 3000 becomes 15000 in nOutH. One value serves the whole loop because the two
    // halves NextPageArea switches between have the same size.
    const double ds = double(W) / FPrintArea.Width;
    const int workT = KesRoundEven(FHeaderHeight * ds);
    const int workB = KesRoundEven(FFooterHeight * ds);
    const int workHeight = FPrintArea.Height - workT - workB;
    const int nDefH = KesRoundEven(ds * workHeight);
    const int nOutH = KesRoundEven(H / ds);
    // cs is picture pixels per test pixel. A picture 960 wide gives 15, so a slice that starts at
    // 1500 is tested with the picture moved up by 100.
    const double cs = W / 64.0;
    const int checkH = int(H / cs);
    Log(QStringLiteral("Print:nImgW=") + Num(W) + QStringLiteral(",nImgH=") + Num(H) + QStringLiteral(",ds=")
        + QString::number(ds, 'f', 5) + QStringLiteral(",nDefH=") + Num(nDefH) + QStringLiteral(",nOutH=") + Num(nOutH)
        + QStringLiteral(",WorkT=") + Num(workT) + QStringLiteral(",WorkB=") + Num(workB));
    FLastBlank = false;
    int nTop = 0;
    for (;;) {
        Log(QStringLiteral("Paper:No.") + Num(FPageInfo.SheetNumber) + QStringLiteral(",Top=") + Num(nTop));
        // Neighbouring slices share 10 picture pixels, so what lies on the seam appears on both.
        // With nDefH 1400 and H 3000 the slices start at 0, 1390 and 2780; the next would start at
        // 4170, past the end.
        NextTop = nTop + nDefH - 10;
        Log(QStringLiteral(",NextTop=") + Num(NextTop) + QStringLiteral(",nHeight=") + Num(nDefH)
            + QStringLiteral(",nUpNext=10"));
        // Within a page, a white slice has used no paper, so the slice after it keeps the sheet
        // details already noted and the number does not move on twice.
        if (!FLastBlank)
            NoteSheetStart();

        // Whether the slice prints white, on a picture 64 pixels wide.
        TCanvas* c = check.GetCanvas();
        // The bitmap is used again for each slice, so it is wiped to white first; otherwise traces
        // of the last slice would make a white one look printed.
        c->GetBrush()->SetStyle(bsSolid);
        c->GetBrush()->SetColor(clWhite);
        c->FillRect(TRect{0, 0, 64, checkHeight});
        c->StretchBltMode = COLORONCOLOR;
        c->StretchDraw(TRect{0, -KesRoundEven(nTop / cs), 64, -KesRoundEven(nTop / cs) + checkH}, MetaFile);
        const bool blank = KesIsBlankBitmap(&check);
        const QString checkFile = DiagnosticFile(
            (FDiagnosticFolder.isEmpty() ? QStringLiteral("folprint")
                                         : QStringLiteral("page-") + Num(FPages) + u'-' + Num(FPageInfo.SheetNumber))
            + (blank ? QStringLiteral("_x") : QString()) + QStringLiteral(".bmp"));
        if (!checkFile.isEmpty())
            check.SaveToFile(checkFile);

        if (blank) {
            Log(QStringLiteral(",**WhiteSpace**"));
            FLastBlank = true;
        } else {
            FLastBlank = false;
            TLxPrintBox area;
            TCanvas* canvas = NextPageArea(false, area);
            if (!canvas) {
                Log(QStringLiteral(",break no canvas"));
                return false;
            }
            // The whole picture is placed so that row nTop falls on the top of the area, and the
            // clip set by NextPageArea cuts off what sticks out. With ds 0.2 and nTop 1390 it
            // moves up by 6950 printer pixels.
            const TRect dest{area.Left, area.Top - KesRoundEven(nTop / ds), area.Right(),
                             area.Top - KesRoundEven(nTop / ds) + nOutH};
            canvas->StretchBltMode = HALFTONE;
            canvas->StretchDraw(dest, MetaFile);
            canvas->GetPen()->SetColor(clWhite);
            canvas->GetPen()->SetWidth(2);
            canvas->GetBrush()->SetStyle(bsClear);
            canvas->Rectangle(dest.Left - 1, dest.Top - 1, dest.Right + 1, dest.Bottom + 1);
            HeaderAndFooter(canvas, area);
            // The number of sheets is not known beforehand, so the bar's range grows by one for
            // each sheet just before the step is taken.
            barPROGRESS->SetMax(barPROGRESS->GetMax() + 1);
            StepProgress(1);
        }
        const int next = nTop + nDefH - 10;
        if (FCancelled) {
            Log(QStringLiteral(",break cancel mode"));
            return false;
        }
        // The second test ends the loop when a slice is 10 pixels high or less, where the top
        // would stop moving forward and the loop would never finish.
        if (next >= H || next <= nTop)
            break;
        nTop = next;
    }
    return !FCancelled;
}

// The clip covers the margin area, and header and footer are drawn with it shifted. The three
// shifts add up to zero: with a header of 100 and a footer of 80 the clip stands at -100, then at
// +80, then back at 0. The header box follows the half being printed, while the footer box spans
// the full margin width.
void TfrmPLOTOUT::HeaderAndFooter(TCanvas* Canvas, const TLxPrintBox& Area)
{
    Canvas->OffsetClipRgn(0, -FHeaderHeight);
    FPageInfo.Box = TLxPrintBox{Area.Left, FPrintHeaderArea.Top, Area.Width, FHeaderHeight};
    FPageInfo.Full = TLxPrintBox{FPrintHeaderArea.Left, FPrintHeaderArea.Top, FPrintHeaderArea.Width, FHeaderHeight};
    DrawHeaderFooter(true, Canvas, FPageInfo);
    Canvas->OffsetClipRgn(0, FHeaderHeight + FFooterHeight);
    FPageInfo.Box = TLxPrintBox{FPrintHeaderArea.Left, FPrintHeaderArea.Bottom() - FFooterHeight, FMarginArea.Width,
                                FFooterHeight};
    FPageInfo.Full = FPageInfo.Box;
    DrawHeaderFooter(false, Canvas, FPageInfo);
    Canvas->OffsetClipRgn(0, -FFooterHeight);
}

// PageFit in the job status says which half is due, and FPrintArea already holds its rectangle.
// The call hands that rectangle out in Area and then prepares both for the next call, so callers
// must draw into Area and not into FPrintArea afterwards. Without an open document the state still
// moves on, but the result is null.
TCanvas* TfrmPLOTOUT::NextPageArea(bool Repeat, TLxPrintBox& Area)
{
    TLxPrintStatus* status = GetStatus();
    if (!status)
        return nullptr;
    // Gives the last area again and puts back the state that followed it, so repeating neither
    // takes a sheet nor switches halves.
    if (Repeat && FHaveLastArea) {
        Area = FLastArea;
        FPrintArea = FLastPrintArea;
        status->PageFit = FLastFit;
    } else if (status->PageFit == lxpfTWORIGHT) {
        Area = FPrintArea;
        status->PageFit = lxpfTWOLEFT;
        const int half = (FMarginArea.Width - FCenterGap) / 2;
        FPrintArea = TLxPrintBox{FMarginArea.Left, FMarginArea.Top, half, FMarginArea.Height};
    } else {
        // The first sheet needs no NewPage; calling it there would send out an empty page ahead of
        // the job.
        if (FDocumentOpen && FPageStarted) {
            Printer()->NewPage();
            ++FSheets;
            ShowProgress();
        }
        Area = FPrintArea;
        FPageStarted = true;
        if (status->PageFit == lxpfTWOLEFT) {
            status->PageFit = lxpfTWORIGHT;
            // A margin area 5000 wide with a gap of 200 gives halves of 2400, and the right one
            // starts 2600 from the left margin.
            const int half = (FMarginArea.Width - FCenterGap) / 2;
            FPrintArea = TLxPrintBox{FMarginArea.Left + FCenterGap + half, FMarginArea.Top, half, FMarginArea.Height};
        }
    }
    FHaveLastArea = true;
    FLastArea = Area;
    FLastPrintArea = FPrintArea;
    FLastFit = status->PageFit;
    if (!FDocumentOpen)
        return nullptr;
    TCanvas* canvas = Printer()->GetCanvas();
    // IntersectClipRect can only make a clip smaller, so the old one is dropped first.
    canvas->SelectClipRgn(nullptr);
    canvas->IntersectClipRect(FMarginArea.Rect());
    return canvas;
}

// The footer is drawn with the left half or the single page only; a second one for the right half
// would print over it.
void TfrmPLOTOUT::DrawHeaderFooter(bool IsHeader, TCanvas* Canvas, const TLxPrintPageInfo& PageInfo)
{
    if (!Canvas || (!IsHeader && PageInfo.Fit == lxpfTWORIGHT))
        return;
    const TLxPrintBox& box = IsHeader ? PageInfo.Box : PageInfo.Full;
    if (box.Width <= 0 || box.Height <= 0)
        return;
    TMetafile picture;
    picture.SetWidth(box.Width);
    picture.SetHeight(box.Height);
    {
        // The inner block matters: a metafile canvas hands its recording to the metafile when it
        // is destroyed, which must happen before the picture is drawn below.
        TMetafileCanvas c(&picture, nullptr);
        c.GetFont()->Assign(Font());
        const int measured = std::max(1, c.TextHeight(QStringLiteral("#g")));
        // Scales the form's font so that a line takes about half the box height. Size 9 measuring
        // 15 in a box 120 high gives 9 * 120 / 15 / 2 = 36.
        c.GetFont()->SetSize(std::max(1, KesRoundEven(std::abs(Font()->GetSize()) * double(box.Height) / measured / 2)));
        c.GetFont()->SetPitch(fpDefault);
        const int textHeight = c.TextHeight(QStringLiteral("#g"));
        c.GetBrush()->SetStyle(bsClear);
        if (IsHeader) {
            c.TextOut(0, 0, FHeaderText);
        } else {
            const QString manual = GetStatus() ? GetStatus()->ManualName : QString();
            c.TextOut(0, box.Height - textHeight, manual);
            const QString sheet = u'(' + Num(PageInfo.SheetNumber) + u')';
            c.TextOut(box.Width - c.TextWidth(sheet), box.Height - textHeight, sheet);
        }
    }
    Canvas->Draw(box.Left, box.Top, &picture);
}

std::unique_ptr<TLxMetaFile> TfrmPLOTOUT::NewPageMetaFile()
{
    if (!FDocumentOpen)
        return nullptr;
    auto metafile = std::make_unique<TLxMetaFile>();
    metafile->SetWidth(FPrintArea.Width);
    metafile->SetHeight(FPrintArea.Height);
    metafile->SetPixelsPerInch(Printer()->PixelsPerInch());
    return metafile;
}

// Once BeginPrint has succeeded, control always reaches EndPrint, which is told whether the sheet
// was drawn. NewPageMetaFile gives null while no document is open, so it is called after
// BeginPrint.
void TfrmPLOTOUT::PrintViewMetaFile(const QString& ManualKey, TGraphic* Graphic)
{
    if (!Graphic || Graphic->Empty())
        return;
    ++FPages;
    StepProgress(1);
    if (!BeginPrint(ManualKey))
        return;
    StepProgress(1);
    bool drawn = false;
    std::unique_ptr<TLxMetaFile> page = NewPageMetaFile();
    if (page && FPrintArea.Width > 0 && FPrintArea.Height > 0) {
        // The larger ratio wins, so the view fits both ways. A view of 1200 by 800 on an area of
        // 4800 by 6000 gives s 0.25, w 4800 and h 3200 * 0.85 = 2720, placed 1640 from the top.
        const double s = std::max(double(Graphic->GetWidth()) / FPrintArea.Width,
                                  double(Graphic->GetHeight()) / FPrintArea.Height);
        const int w = int(Graphic->GetWidth() / s);
        const int h = int(Graphic->GetHeight() / s * 0.85);
        {
            TMetafileCanvas c(page.get(), Printer()->GetCanvas());
            c.StretchBltMode = HALFTONE;
            const int left = (FPrintArea.Width - w) / 2;
            const int top = (FPrintArea.Height - h) / 2;
            c.StretchDraw(TRect{left, top, left + w, top + h}, Graphic);
        }
        StepProgress(1);
        OutputPageMetaFile(page);
        drawn = true;
    }
    EndPrint(drawn);
}

// Switches halves by the same rules as NextPageArea but draws at once, so a change to the rules in
// one must be made in the other. The metafile stays with the caller.
void TfrmPLOTOUT::OutputPageMetaFile(std::unique_ptr<TLxMetaFile>& MetaFile)
{
    TLxPrintStatus* status = GetStatus();
    if (!MetaFile || !status || !FDocumentOpen)
        return;
    TCanvas* canvas = Printer()->GetCanvas();
    canvas->SelectClipRgn(nullptr);
    canvas->IntersectClipRect(FMarginArea.Rect());
    const TLxPrintBox area = FPrintArea;
    if (status->PageFit == lxpfTWORIGHT) {
        canvas->StretchDraw(area.Rect(), MetaFile.get());
        // NoteSheetStart is not called for a right half, so the fit is set by hand here; it is
        // what keeps DrawHeaderFooter from drawing a second footer.
        FPageInfo.Fit = lxpfTWORIGHT;
        HeaderAndFooter(canvas, area);
        status->PageFit = lxpfTWOLEFT;
        const int half = (FMarginArea.Width - FCenterGap) / 2;
        FPrintArea = TLxPrintBox{FMarginArea.Left, FMarginArea.Top, half, FMarginArea.Height};
        return;
    }
    if (FPageStarted) {
        Printer()->NewPage();
        ++FSheets;
        canvas->IntersectClipRect(FMarginArea.Rect());
    }
    canvas->StretchDraw(area.Rect(), MetaFile.get());
    NoteSheetStart();
    HeaderAndFooter(canvas, area);
    FPageStarted = true;
    if (status->PageFit == lxpfTWOLEFT) {
        status->PageFit = lxpfTWORIGHT;
        const int half = (FMarginArea.Width - FCenterGap) / 2;
        FPrintArea = TLxPrintBox{FMarginArea.Left + FCenterGap + half, FMarginArea.Top, half, FMarginArea.Height};
    }
}
