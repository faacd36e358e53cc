/*
 * Prints a job page by page from its browser view, driven by messages the window posts to itself.
 * FormShow leads through ShowPlaced and a timer to StartJob, which for page jobs loads the first
 * page; PageLoaded fits the layout and posts step 1; ContinueJob draws the page and then loads the
 * next one or ends the document. Step 2 is the end for success, failure and cancelling alike, and
 * Finish aborts a document that is still open. Setup has to run before ShowModal.
 */
#include "frmPLOTOUT.h"

#include "LxDisplayScaleView.h"
#include "kesLxEnabled.h"
#include "OstHTMLDocument.h"
#include "OstWebBrowCtl.h"
#include "OstWebBrowserPageDraw.h"

#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "OstSysUtl.h"
#include "OstWinUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxSettings.h"

#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclMessages.h"
#include "VclPrinters.h"
#include "VclStdCtrls.h"

#include "WebDocument.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cmath>
#include <exception>

using namespace vcl;

namespace {

constexpr int kBrowserWidth = 986;

QString Num(int Value)
{
    return QString::number(Value);
}

QString BoxText(const TLxPrintBox& Box)
{
    return u'(' + Num(Box.Left) + u',' + Num(Box.Top) + u',' + Num(Box.Width) + u',' + Num(Box.Height) + u')';
}

} // namespace

// Blocks until Finish ends the modal loop; the job works on Status throughout, so it must outlive
// the call.
void KesRunPlotOut(win::HWND Owner, TLxLanguageManager* LanguageManager, TLxPrintStatus* Status)
{
    TfrmPLOTOUT window(nullptr);
    window.Setup(Owner, LanguageManager, Status);
    window.ShowModal();
}

TfrmPLOTOUT::TfrmPLOTOUT(TComponent* AOwner) : PrintForm(AOwner)
{
    BuildComponents();
    QString path;
    // With PrintPath set, the window makes a folder named by the resolution and the time to the
    // second. If that folder cannot be made, FDiagnosticFolder stays empty and the log goes to the
    // usual logs folder.
    if (OstRegReadString(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("PrintPath"), path) && !path.isEmpty()) {
        const QString folder = OstIncludeTrailingBackslash(path) + QStringLiteral("IE") + OstGetIEVersionText()
                               + u'-' + Num(ScreenPixelsPerInch()) + u'_'
                               + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
        if (QDir().mkpath(folder))
            FDiagnosticFolder = OstIncludeTrailingBackslash(folder);
    }
    if (!FDiagnosticFolder.isEmpty())
        FLogFile = FDiagnosticFolder + QStringLiteral("lxprtsrv.log");
    else if (TLxFovIOManager* io = KesGetIOManager())
        FLogFile = OstIncludeTrailingBackslash(io->GetLogsFolder()) + QStringLiteral("lxprtsrv.log");
    QString first = QStringLiteral("DPILock=True,DPI=") + Num(ScreenPixelsPerInch()) + QStringLiteral(",Monitor=")
                    + Num(Screen->MonitorCount());
    for (int i = 0; i < Screen->MonitorCount(); ++i) {
        const TMonitor m = Screen->Monitors(i);
        first += u',' + Num(i + 1) + QStringLiteral("=No") + Num(m.MonitorNum)
                 + (m.Primary ? QStringLiteral("(Primary)") : QString()) + u'(' + Num(m.Left()) + u',' + Num(m.Top())
                 + QStringLiteral(")-(") + Num(m.Width()) + u',' + Num(m.Height()) + u')';
    }
    Log(first, true);
}

TfrmPLOTOUT::~TfrmPLOTOUT()
{
    // A tick must not start a job on a window being taken down, and a document still open is
    // aborted, not left with the printer.
    if (timWAIT)
        timWAIT->SetEnabled(false);
    if (FDocumentOpen)
        EndPrint(false);
}

QString TfrmPLOTOUT::ClassName() const
{
    return QStringLiteral("TfrmPLOTOUT");
}

void TfrmPLOTOUT::BuildComponents()
{
    SetBorderStyle(bsDialog);
    SetClientWidth(520);
    SetClientHeight(120);
    auto label = [this](int Left, int Top, int Width, int Height) {
        auto* l = new TLabel(this);
        l->SetParent(pnlENABLED);
        l->SetAutoSize(false);
        l->SetBounds(Left, Top, Width, Height);
        return l;
    };
    lblTITLE = label(20, 15, 480, 20);
    barPROGRESS = new TProgressBar(this);
    barPROGRESS->SetParent(pnlENABLED);
    barPROGRESS->SetBounds(20, 40, 480, 20);
    lblSTATUS = label(20, 75, 350, 30);
    btnCANCEL = new TButton(this);
    btnCANCEL->SetParent(pnlENABLED);
    btnCANCEL->SetBounds(380, 75, 120, 30);
    btnCANCEL->Cancel = true;
    btnCANCEL->OnClick = [this](TObject* Sender) { btnCANCELClick(Sender); };
    lblDPI = label(20, 150, 480, 20);

    // The browser starts at y = 175, below the 120 pixels of client height, so it works out of
    // sight unless FormShow enlarges the window for PrintView.
    webBROW = new TLxDisplayScaleView(this);
    webBROW->SetParent(this);
    webBROW->SetBounds(0, 175, kBrowserWidth, 200);
    webBROW->ImageZoomStyle = QStringLiteral("img{zoom:%d%};img.fntimg{zoom:100%};img.inline{zoom:100%}");
    webBROW->SetHideScroll(true);
    webBROW->SetClickSound(false);
    webBROW->ResizeAutoImageDPI = true;
    webBROW->ResizeCoverImage = true;
    webBROW->OnBeforeNavigate2 = [this](TObject*, web::WebBrowser*, const QString& Url, int, const QString&,
                                        const QByteArray&, const QString&, bool& Cancel) {
        webBROW->SetClickSound(false);
        // A page the browser will not load (not the content server's) ends the job as a
        // navigation error does: nothing else would.
        if (Cancel && !FNavigateFailed && !FPageUrl.isEmpty() && Url == FPageUrl) {
            // The flag keeps this branch from posting a second end, and the comparison with
            // FPageUrl leaves the blank page and other addresses out of it.
            FNavigateFailed = true;
            Log(QStringLiteral("NavigateRefused:") + Url);
            win::PostMessage(WindowHandle(), FMsgShowAfter, 1, 2);
        }
    };
    webBROW->OnNavigateError = [this](TObject*, web::WebBrowser*, const QString& Url, const QString&, int Status,
                                      bool& Cancel) {
        webBROW->SetClickSound(true);
        Cancel = true;
        // Whatever the browser shows instead of the page is not printed.
        FNavigateFailed = true;
        Log(QStringLiteral("NavigateError(") + Num(Status) + QStringLiteral("):") + Url);
        win::PostMessage(WindowHandle(), FMsgShowAfter, 1, 2);
    };
    webBROW->OnDocumentComplete = [this](TObject*, web::WebBrowser*, const QString& Url) { PageLoaded(Url); };
    webBROW->OnCalcPrintDrawSize = [this](TObject*, TOstHTMLDocument*, TPoint BodySize, TPoint& ContentSize,
                                          bool& Accept) { CalcPrintDrawSize(BodySize, ContentSize, Accept); };
    webBROW->OnPageDraw = [this](TObject*, TOstWebBrowserPageDraw* Draw, bool& Success) { PageDraw(Draw, Success); };

    timWAIT = new TTimer(this);
    timWAIT->SetEnabled(false);
    timWAIT->SetInterval(10);
    timWAIT->SetOnTimer([this](TObject*) {
        // Switched off first: StartJob pumps messages while it waits for the blank page, and
        // another tick would start the job again.
        timWAIT->SetEnabled(false);
        ComeToFront();
        // The window is on the screen before the first page keeps the thread busy.
        UpdateWindow(WindowHandle());
        StartJob();
    });

    OnShow = [this](TObject*) { FormShow(); };
    // Closing is refused while the job runs; the Cancel button is the way out, by way of Finish,
    // which sets FMayClose.
    OnCloseQuery = [this](TObject*, bool& CanClose) { CanClose = FMayClose; };
    OnClose = [this](TObject*, TCloseAction& Action) {
        webBROW->Stop();
        ClosedDown();
        // Hidden, not freed, because KesRunPlotOut holds the window on its stack.
        Action = caHide;
    };
    OnKeyUp = [this](TObject*, WORD& Key, TShiftState) { HelpKeyUp(Key); };
}

void TfrmPLOTOUT::Log(const QString& Line, bool Reset)
{
    if (!FLogFile.isEmpty())
        OstWriteLog(Line, FLogFile, true, Reset, 20480000);
}

QString TfrmPLOTOUT::DiagnosticFile(const QString& Name) const
{
    if (!FDiagnosticFolder.isEmpty())
        return FDiagnosticFolder + Name;
    TLxFovIOManager* io = KesGetIOManager();
    return io ? io->GetPrintTempFolder() + Name : QString();
}

void TfrmPLOTOUT::Setup(win::HWND Owner, TLxLanguageManager* LanguageManager, TLxPrintStatus* Status)
{
    Bind(Owner, LanguageManager, Status);
    FCancelled = false;
    FMayClose = false;
    FPages = 0;
    FSheets = 0;
    SetCaption(Text("READDLG.PLTOUT.TITLE") + QStringLiteral(" - ") + (Status ? Status->ManualName : QString()));
    btnCANCEL->SetCaption(Text("READDLG.PLTOUT.CANCEL"));
    lblTITLE->SetCaption(Text("READDLG.PLTOUT.INIT"));
    lblSTATUS->SetCaption(QString());
    barPROGRESS->SetRange(0, 100);
    barPROGRESS->SetPosition(0);
    if (LanguageManager)
        LanguageManager->ObtainServerURI();
    FHeaderText = Status ? Status->Breadcrumb : QString();
}

void TfrmPLOTOUT::FormShow()
{
    const int ppi = ScreenPixelsPerInch();
    // Low spec makes CalcPrintDrawSize leave the content size as measured, and it is passed on to
    // the layout fitter.
    FLowSpec = OstGetWindowsVersion() <= 11 && ppi > 96;
    FScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
    webBROW->SetWidth(FScrollWidth + kBrowserWidth);
    // Scales the view back to its size at 96 dpi: at 144 ppi 9600 / 144 = 66.7, so 67 percent.
    if (ppi > 96)
        webBROW->SetZoomScale(KesRoundEven(9600.0 / ppi));
    webBROW->DrawBodyPlusMargin = 10;
    // PrintView 1 shows the browser while printing goes on. From 2 up the scroll bars stay visible
    // too and ShowAfter skips ContinueJob, so a loaded page stays on view unprinted until the user
    // cancels.
    FPrintView = 0;
    OstRegReadInteger(win::HKEY_CURRENT_USER, KesViewerRegKey, QStringLiteral("PrintView"), FPrintView);
    if (FPrintView > 0) {
        const int frameW = GetWidth() - ClientWidth();
        const int frameH = GetHeight() - ClientHeight();
        SetBounds(GetLeft(), GetTop(), webBROW->GetLeft() + webBROW->GetWidth() + frameW,
                  webBROW->GetTop() + webBROW->GetHeight() + frameH);
    }
    webBROW->SetHideScroll(FPrintView <= 1);
    lblDPI->SetCaption(FDiagnosticFolder);
    Log(QString(FLowSpec ? QStringLiteral("LowSpec") : QStringLiteral("HiSpec")) + QStringLiteral(":DPI=") + Num(ppi)
        + QStringLiteral(",Browser(Width=") + Num(webBROW->GetWidth()) + QStringLiteral(",ZoomScale=")
        + Num(webBROW->GetZoomScale()) + QStringLiteral(",ZoomDPIScale=") + Num(webBROW->GetDPIZoom())
        + QStringLiteral(",BrowDPIScale=") + Num(webBROW->GetImageZoom()) + QStringLiteral("),DrawBodyPlusMargin=")
        + Num(webBROW->DrawBodyPlusMargin) + QStringLiteral(",ScrollWidth=") + Num(FScrollWidth));
    ShowPlaced(1);
}

// WParam 1 marks this window's own messages, and LParam is the step: 0 shown, 1 page loaded and
// fitted, 2 end of the job.
void TfrmPLOTOUT::ShowAfter(win::WPARAM WParam, win::LPARAM LParam)
{
    if (WParam != 1)
        return;
    switch (LParam) {
    case 0:
        // However often the form is shown, the timer, and with it the job, starts once.
        if (!FTimerStarted) {
            FTimerStarted = true;
            timWAIT->SetEnabled(true);
        }
        ComeToFront();
        break;
    case 1:
        if (FPrintView <= 1)
            ContinueJob();
        break;
    case 2: Finish(); break;
    default: break;
    }
}

void TfrmPLOTOUT::CloseByViewer()
{
    // A job that runs is not left half printed.
    if (FMayClose)
        Close();
}

// Nothing is torn down here. The flag makes the wait in NavigatePage, ContinueJob and
// IsPrintStopped give up, and the posted step 2 lets Finish abort the open document.
void TfrmPLOTOUT::btnCANCELClick(TObject*)
{
    FCancelled = true;
    win::PostMessage(WindowHandle(), FMsgShowAfter, 1, 2);
}

QString TfrmPLOTOUT::GetDocumentTitle() const
{
    TOstHTMLDocument* html = webBROW ? webBROW->HTMLDocument() : nullptr;
    if (!html || !html->HasDocument() || !html->Ready() || webBROW->Busy())
        return QString();
    web::Document* doc = html->GetDocument();
    return doc ? doc->title() : QString();
}

// ---------------------------------------------------------------------------------------
// The job

void TfrmPLOTOUT::NavigateEntry(bool MadePages)
{
    TLxPrintStatus* status = GetStatus();
    const QStringList& list = MadePages ? status->MadePages : status->PageList;
    if (status->Counter < 0 || status->Counter >= list.size())
        return;
    const QString entry = list.at(status->Counter);
    // Counter names the entry to load next and moves on before the page is loaded. With three
    // entries it is 1 while the first one prints and 3 while the last one does, which is how
    // ContinueJob knows that the list is done.
    ++status->Counter;
    QString path;
    // The path is field 1 of a made page but field 0 of a page list entry. The breadcrumb is taken
    // up to the end of the line, so tabs inside it survive.
    if (MadePages) {
        path = entry.section(u'\t', 1, 1);
        FHeaderText = entry.section(u'\t', 2);
    } else {
        path = entry.section(u'\t', 0, 0);
        FHeaderText = entry.contains(u'\t') ? entry.section(u'\t', 1) : QString();
    }
    QString base;
    KesReadServerURI(base);
    if (!base.isEmpty() && !base.endsWith(u'/') && !path.startsWith(u'/'))
        base += u'/';
    NavigatePage(base + path);
}

void TfrmPLOTOUT::StartJob()
{
    TLxPrintStatus* status = GetStatus();
    if (FCancelled || !status) {
        win::PostMessage(WindowHandle(), FMsgShowAfter, 1, 2);
        return;
    }
    FManualKey = status->ManualKey;
    switch (status->Kind) {
    case lxpkPAGELIST:
    case lxpkMADEPAGES: {
        const bool made = status->Kind == lxpkMADEPAGES;
        lblTITLE->SetCaption(status->ManualName);
        const QStringList& list = made ? status->MadePages : status->PageList;
        barPROGRESS->SetRange(0, std::max(1, int(list.size())));
        status->Counter = 0;
        if (list.isEmpty())
            win::PostMessage(WindowHandle(), FMsgShowAfter, 1, 2);
        else
            NavigateEntry(made);
        break;
    }
    case lxpkCURPAGE:
        lblTITLE->SetCaption(status->Title);
        barPROGRESS->SetRange(0, 4);
        FHeaderText = status->Breadcrumb;
        NavigatePage(status->Url);
        break;
    case lxpkCURVIEW:
        lblTITLE->SetCaption(status->Title);
        barPROGRESS->SetRange(0, 4);
        // The view is recorded already: no page loads that would post step 1, so the job ends from
        // here.
        PrintViewMetaFile(status->ManualKey, status->ViewMetaFile.get());
        win::PostMessage(WindowHandle(), FMsgShowAfter, 1, 2);
        break;
    default: win::PostMessage(WindowHandle(), FMsgShowAfter, 1, 2); break;
    }
}

// Marks the address for printing: "m/a.html" becomes "m/a.html?prturl", while "m/a.html?x=1",
// which has a query already, becomes "m/a.html?x=1#prturl".
void TfrmPLOTOUT::NavigatePage(const QString& Url)
{
    const QString url = Url + (Url.contains(u'?') ? QStringLiteral("#prturl") : QStringLiteral("?prturl"));
    webBROW->SetClickSound(false);
    // The blank page first, so that the page's own completion is the next one; its
    // completion is waited for (up to 100 ms) instead of a fixed pause.
    FBlankNavigation = true;
    webBROW->Navigate(QStringLiteral("about:blank"), true, 14);
    QElapsedTimer waited;
    waited.start();
    // Messages are pumped here so that the blank page's completion, or a click on Cancel, can come
    // in.
    while (FBlankNavigation && waited.elapsed() < 100 && !FCancelled)
        OstProcessMessages(10);
    // Cleared after a timeout too, since PageLoaded ignores the real page while it is set.
    FBlankNavigation = false;
    Log(QStringLiteral("Navigate:") + url);
    // Set before Navigate, since OnBeforeNavigate2 compares against it.
    FPageUrl = url;
    webBROW->Navigate(url, true, 14);
}

void TfrmPLOTOUT::PageLoaded(const QString& Url)
{
    if (Url.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0) {
        FBlankNavigation = false;
        return;
    }
    if (FBlankNavigation || FNavigateFailed)
        return;
    webBROW->SetClickSound(true);
    TOstHTMLDocument* html = webBROW->HTMLDocument();
    // A page without a body skips the fitting yet still posts step 1 below; otherwise the job
    // would stop here.
    if (html && html->HasDocument()) {
        if (web::Element* body = html->GetBody()) {
            const bool log = !FDiagnosticFolder.isEmpty();
            TLxPrintLayoutFitter fitter(webBROW->GetImageZoom(), webBROW->GetDPIZoom(),
                                        log ? TLxPrintLog([this](const QString& Line) { Log(Line); }) : TLxPrintLog());
            fitter.AdjustPage(html->GetDocument(), body, Url, FLowSpec);
            FLadderWidth = fitter.GetLadderWidth();
        }
    }
    webBROW->Invalidate();
    // Posted, so that the browser's completion event returns before the page is drawn and the next
    // navigation begins.
    win::PostMessage(WindowHandle(), FMsgShowAfter, 1, 1);
}

// Widens narrow content to the full column in proportion: with a 17 pixel scroll bar 500 x 1000
// becomes 1003 x 2006. Content that is wide enough already, or has no width to divide by, keeps
// its size, and Accept is left as it came.
void TfrmPLOTOUT::CalcPrintDrawSize(TPoint BodySize, TPoint& ContentSize, bool& Accept)
{
    Log(QStringLiteral("CALC:Body(W=") + Num(BodySize.X) + QStringLiteral(",H=") + Num(BodySize.Y)
        + QStringLiteral("),Content(W=") + Num(ContentSize.X) + QStringLiteral(",H=") + Num(ContentSize.Y) + u')');
    const int wanted = FScrollWidth + kBrowserWidth;
    if (FLowSpec || ContentSize.X <= 0 || ContentSize.X >= wanted)
        return;
    ContentSize.Y = KesRoundEven(double(wanted) * ContentSize.Y / ContentSize.X);
    ContentSize.X = wanted;
    Accept = true;
    Log(QStringLiteral("NEWCALC:Content(W=") + Num(ContentSize.X) + QStringLiteral(",H=") + Num(ContentSize.Y) + u')');
}

void TfrmPLOTOUT::ContinueJob()
{
    TLxPrintStatus* status = GetStatus();
    // No end is posted here: the code that set the flag, or StartJob on finding no status, has
    // done that.
    if (FCancelled || FNavigateFailed || !status)
        return;
    lblTITLE->SetCaption(GetDocumentTitle());
    bool failed = false;
    // The document is opened for the first page and stays open, so the pages of a list go into one
    // print document. A fresh document goes through IsPrintStopped as well.
    if (!FDocumentOpen && !BeginPrint(FManualKey))
        failed = true;
    else if (IsPrintStopped())
        failed = true;
    if (!failed) {
        StepProgress(1);
        if (!DrawPage(webBROW, nullptr, true)) {
            failed = true;
        } else {
            const bool list = status->Kind == lxpkPAGELIST || status->Kind == lxpkMADEPAGES;
            const QStringList& entries = status->Kind == lxpkMADEPAGES ? status->MadePages : status->PageList;
            if (list && status->Counter < entries.size()) {
                NavigateEntry(status->Kind == lxpkMADEPAGES);
                return;
            }
            // Ended before step 2 is posted, as Finish would abort a document that is still open.
            EndPrint(true);
        }
    }
    win::PostMessage(WindowHandle(), FMsgShowAfter, 1, 2);
}

void TfrmPLOTOUT::Finish()
{
    // Set first, because ending the modal loop asks OnCloseQuery, which would refuse.
    FMayClose = true;
    if (FDocumentOpen)
        EndPrint(false);
    SetModalResult(mrCancel);
}

// More than a question: when printing has stopped it also aborts the open document, so after true
// none is left open.
bool TfrmPLOTOUT::IsPrintStopped()
{
    TPrinter* printer = Printer();
    if (FCancelled || printer->Aborted() || !printer->Printing()) {
        if (FDocumentOpen)
            EndPrint(false);
        return true;
    }
    return false;
}

bool TfrmPLOTOUT::BeginPrint(const QString& ManualKey)
{
    if (FDocumentOpen)
        EndPrint(false);
    TPrinter* printer = Printer();
    try {
        printer->SetCopies(0);
        const QString model = KesManualKeyToModel(ManualKey);
        printer->Title = model.isEmpty() ? QStringLiteral("Folvane Viewer") : model;
        Log(QStringLiteral("Print:Title=") + printer->Title);
        if (!printer->BeginDoc())
            return false;
        const int offsetX = printer->GetDeviceCaps(PHYSICALOFFSETX);
        const int offsetY = printer->GetDeviceCaps(PHYSICALOFFSETY);
        const int physW = printer->GetDeviceCaps(PHYSICALWIDTH);
        const int physH = printer->GetDeviceCaps(PHYSICALHEIGHT);
        const int horzRes = printer->GetDeviceCaps(HORZRES);
        const int vertRes = printer->GetDeviceCaps(VERTRES);
        const int horzSize = printer->GetDeviceCaps(HORZSIZE) * 100;
        const int vertSize = printer->GetDeviceCaps(VERTSIZE) * 100;
        // Guards the divisions below. BeginDoc has run by now, so the throw goes to the handler,
        // which aborts the document.
        if (horzSize <= 0 || vertSize <= 0)
            throw std::runtime_error("no paper size");
        // Device pixels per hundredth of a millimetre. With HORZRES 4000 over 200 mm, hs is 4000 /
        // 20000 = 0.2, so the left margin of 2500 (25 mm) is 500 pixels, the right one of 1500 is
        // 300 and the centre gap of 2000 is 400.
        const double hs = double(horzRes) / horzSize;
        const double vs = double(vertRes) / vertSize;
        const int left = KesRoundEven(hs * 2500);
        const int top = KesRoundEven(vs * 2300);
        const int right = KesRoundEven(hs * 1500);
        const int bottom = KesRoundEven(vs * 2800);
        // Device coordinates begin at the printable area while the margins count from the paper's
        // edge, so the offset comes off: paper 4200 wide with an offset of 100 gives Left 400 and
        // Width 3400.
        FMarginArea = TLxPrintBox{left - offsetX, top - offsetY, physW - left - right, physH - top - bottom};
        FCenterGap = KesRoundEven(hs * 2000);
        const TLxPageFit fit = GetStatus() ? GetStatus()->PageFit : lxpfONE;
        // Two pages share the width around the gap: (3400 - 400) / 2 = 1500 each, the left one
        // from 400 to 1900, the right one from 2300 to 3800.
        const int half = (FMarginArea.Width - FCenterGap) / 2;
        if (fit == lxpfONE)
            FPrintArea = FMarginArea;
        else if (fit == lxpfTWOLEFT)
            FPrintArea = TLxPrintBox{FMarginArea.Left, FMarginArea.Top, half, FMarginArea.Height};
        else
            FPrintArea = TLxPrintBox{FMarginArea.Left + FCenterGap + half, FMarginArea.Top, half, FMarginArea.Height};
        // Header and footer lie outside the print area, within the top and bottom margins;
        // FPrintHeaderArea is the box around all three.
        FHeaderHeight = KesRoundEven(vs * (fit == lxpfONE ? 800 : 600));
        FFooterHeight = KesRoundEven(vs * 800);
        FPrintHeaderArea = TLxPrintBox{FPrintArea.Left, FPrintArea.Top - FHeaderHeight, FPrintArea.Width,
                                       FHeaderHeight + FFooterHeight + FPrintArea.Height};
        Log(QStringLiteral("Print:PxMargin=(") + Num(offsetX) + u',' + Num(offsetY) + u',' + Num(physW) + u','
            + Num(physH) + u',' + Num(horzRes) + u',' + Num(vertRes) + u',' + Num(horzSize) + u',' + Num(vertSize)
            + u',' + QString::number(hs, 'f', 5) + u',' + QString::number(vs, 'f', 5) + u',' + Num(left) + u','
            + Num(top) + u',' + Num(right) + u',' + Num(bottom) + u')');
        Log(QStringLiteral("Print:Margin=") + BoxText(FMarginArea) + QStringLiteral(",Gap=") + Num(FCenterGap)
            + QStringLiteral(",Area=") + BoxText(FPrintArea) + QStringLiteral(",Header=") + Num(FHeaderHeight)
            + QStringLiteral(",Footer=") + Num(FFooterHeight) + QStringLiteral(",PrintHeader=")
            + BoxText(FPrintHeaderArea));
        FDocumentOpen = printer->Printing() && !printer->Aborted();
        FPageStarted = false;
        FHaveLastArea = false;
        return FDocumentOpen;
    } catch (const std::exception&) {
        if (printer->Printing())
            printer->Abort();
        FDocumentOpen = false;
        return false;
    }
}

// Success ends the document and counts the sheet that EndDoc completes; otherwise the document is
// aborted. The flags are cleared even if the printer throws, and a second call does nothing.
void TfrmPLOTOUT::EndPrint(bool Success)
{
    if (!FDocumentOpen)
        return;
    TPrinter* printer = Printer();
    try {
        if (Success) {
            if (printer->Printing()) {
                printer->EndDoc();
                ++FSheets;
                ShowProgress();
            }
        } else if (printer->Printing()) {
            printer->Abort();
        }
    } catch (const std::exception&) {
    }
    FDocumentOpen = false;
    FPageStarted = false;
}

void TfrmPLOTOUT::ShowProgress()
{
    QString text = Text("READDLG.PLTOUT.PRGRESS");
    text.replace(QLatin1String("%p"), Num(FPages));
    text.replace(QLatin1String("%c"), Num(FSheets));
    lblSTATUS->SetCaption(text);
    UpdateWindow(WindowHandle());
    // Pumps messages so that the window repaints and Cancel works between steps; FCancelled may
    // therefore have changed when this returns.
    OstProcessMessages(20);
}

void TfrmPLOTOUT::StepProgress(int Count)
{
    barPROGRESS->SetPosition(std::min(barPROGRESS->GetMax(), barPROGRESS->GetPosition() + Count));
    ShowProgress();
}

void TfrmPLOTOUT::FitElementWidths(web::Element* Element, int Left, int DefWidth, int NewWidth, int ParentWidth,
                                   int ImageZoom, int ScreenZoom, bool InLadder, bool Log)
{
    // Uses a fitter of its own with the zooms given, where PageLoaded takes the browser's. The
    // fitter is gone afterwards, so its ladder width is kept in FLadderWidth.
    TLxPrintLayoutFitter fitter(ImageZoom, ScreenZoom,
                                Log ? TLxPrintLog([this](const QString& Line) { this->Log(Line); }) : TLxPrintLog());
    fitter.FitElementWidths(Element, Left, DefWidth, NewWidth, ParentWidth, InLadder);
    FLadderWidth = fitter.GetLadderWidth();
}
