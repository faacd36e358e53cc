#pragma once

// The plot-out window: a small progress window with Cancel that prints the job the print
// dialog set up. Each page is loaded into a browser view out of sight, laid out at 986
// pixels, recorded once as a metafile and cut into sheets at the printer's resolution,
// with the breadcrumb above and the manual name and sheet number below each page; one
// or two pages a sheet; or the viewer's current view fitted to one sheet.

#include "LxMetaFile.h"
#include "LxPrintLayout.h"
#include "LxPrintStatus.h"
#include "PrintForm.h"

#include "VclGraphics.h"

#include "WinTypes.h"

#include <QString>

#include <memory>

class TLxDisplayScaleView;
class TLxLanguageManager;
class TOstHTMLDocument;
class TOstWebBrowserPageDraw;

namespace vcl {
class TButton;
class TLabel;
class TProgressBar;
class TTimer;
} // namespace vcl

namespace web {
class WebBrowser;
}

// A rectangle of printer pixels as the plot-out keeps it.
struct TLxPrintBox {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int Right() const { return Left + Width; }
    int Bottom() const { return Top + Height; }
    vcl::TRect Rect() const { return vcl::TRect{Left, Top, Left + Width, Top + Height}; }
    friend bool operator==(const TLxPrintBox&, const TLxPrintBox&) = default;
};

// What the header and footer of a page show and where.
struct TLxPrintPageInfo {
    TLxPrintKind Kind = lxpkNONE;
    TLxPageFit Fit = lxpfONE;
    TLxPrintBox Box;
    TLxPrintBox Full;
    int PageCount = 0;
    int SheetNumber = 0;
};

// The job's plot-out, modal to Owner; returns when the job has ended.
void KesRunPlotOut(win::HWND Owner, TLxLanguageManager* LanguageManager, TLxPrintStatus* Status);

class TfrmPLOTOUT : public PrintForm {
public:
    explicit TfrmPLOTOUT(vcl::TComponent* AOwner);
    ~TfrmPLOTOUT() override;
    QString ClassName() const override;

    void Setup(win::HWND Owner, TLxLanguageManager* LanguageManager, TLxPrintStatus* Status);

    // The job, step by step.
    void StartJob();
    void ContinueJob();
    void Finish();
    void NavigatePage(const QString& Url);
    bool BeginPrint(const QString& ManualKey);
    void EndPrint(bool Success);
    bool IsPrintStopped();
    void StepProgress(int Count);
    void ShowProgress();

    // The sheets.
    bool PrintPages(TLxMetaFile* MetaFile, int& NextTop);
    vcl::TCanvas* NextPageArea(bool Repeat, TLxPrintBox& Area);
    void DrawHeaderFooter(bool IsHeader, vcl::TCanvas* Canvas, const TLxPrintPageInfo& PageInfo);
    void PrintViewMetaFile(const QString& ManualKey, vcl::TGraphic* Graphic);
    void OutputPageMetaFile(std::unique_ptr<TLxMetaFile>& MetaFile);
    std::unique_ptr<TLxMetaFile> NewPageMetaFile();

    // The layout of a loaded page.
    void FitElementWidths(web::Element* Element, int Left, int DefWidth, int NewWidth, int ParentWidth, int ImageZoom,
                          int ScreenZoom, bool InLadder, bool Log);

    void btnCANCELClick(vcl::TObject* Sender);
    // The document title of the loaded page; empty while none is ready.
    QString GetDocumentTitle() const;

    // What the window has done, for its callers and tests.
    bool GetCancelled() const { return FCancelled; }
    int GetPageCount() const { return FPages; }
    int GetSheetCount() const { return FSheets; }
    const TLxPrintBox& GetMarginArea() const { return FMarginArea; }
    const TLxPrintBox& GetPrintArea() const { return FPrintArea; }
    int GetHeaderHeight() const { return FHeaderHeight; }
    int GetFooterHeight() const { return FFooterHeight; }
    const QString& GetDiagnosticFolder() const { return FDiagnosticFolder; }
    const QString& GetLogFileName() const { return FLogFile; }

    vcl::TLabel* lblTITLE = nullptr;
    vcl::TProgressBar* barPROGRESS = nullptr;
    vcl::TLabel* lblSTATUS = nullptr;
    vcl::TButton* btnCANCEL = nullptr;
    vcl::TLabel* lblDPI = nullptr;
    TLxDisplayScaleView* webBROW = nullptr;
    vcl::TTimer* timWAIT = nullptr;

protected:
    void ShowAfter(win::WPARAM WParam, win::LPARAM LParam) override;
    void CloseByViewer() override;

private:
    void BuildComponents();
    void FormShow();
    void Log(const QString& Line, bool Reset = false);
    void NavigateEntry(bool MadePages);
    void PageLoaded(const QString& Url);
    void PageDraw(TOstWebBrowserPageDraw* PageDraw, bool& Success);
    void CalcPrintDrawSize(vcl::TPoint BodySize, vcl::TPoint& ContentSize, bool& Accept);
    void HeaderAndFooter(vcl::TCanvas* Canvas, const TLxPrintBox& Area);
    void NoteSheetStart();
    QString DiagnosticFile(const QString& Name) const;

    bool FCancelled = false;
    bool FDocumentOpen = false;
    bool FPageStarted = false;
    bool FMayClose = false;
    bool FBlankNavigation = false;
    bool FNavigateFailed = false;
    bool FLastBlank = false;
    bool FLowSpec = false;
    bool FHaveLastArea = false;
    bool FTimerStarted = false;
    TLxPrintBox FLastArea;
    TLxPrintBox FLastPrintArea;
    TLxPageFit FLastFit = lxpfONE;
    int FPrintView = 0;
    QString FDiagnosticFolder;
    QString FLogFile;
    QString FManualKey;
    QString FHeaderText;
    QString FPageUrl; // the page being navigated to
    TLxPrintBox FMarginArea;
    int FCenterGap = 0;
    TLxPrintBox FPrintArea;
    TLxPrintBox FPrintHeaderArea;
    int FHeaderHeight = 0;
    int FFooterHeight = 0;
    TLxPrintPageInfo FPageInfo;
    int FPages = 0;
    int FSheets = 0;
    int FScrollWidth = 0;
    int FLadderWidth = 0;
};
