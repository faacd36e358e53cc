/*
 * Prints through QPrinter: a TPrinter pairs one QPrinter with a canvas and sends a document either
 * to a system queue or into a PDF file. SelectPrinter settles which of the two it is from
 * outputFile_, index_ and the system's default; BeginDoc then settles the file name and attaches
 * the canvas. Until EndDoc or Abort, printing_ is set, NewPage works, and changes of printer or
 * output file are refused. Page measures come from the QPrinter's layout, so they can be asked
 * before a document begins. Printer and SetPrinter share one instance for the whole process.
 */
#include "VclPrinters.h"

#include "VclDialogs.h"

#include "WinRoots.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <cmath>

namespace vcl {

namespace {

// What the printer reports of its paper, in its own pixels.
struct PaperMetrics {
    QRect full;
    // The part inside the margins, measured from the sheet's corner, so its left and top are the
    // physical offsets.
    QRect paint;
    int dpi;
};

PaperMetrics MetricsOf(QPrinter& printer)
{
    const int dpi = printer.resolution();
    const QPageLayout layout = printer.pageLayout();
    return PaperMetrics{layout.fullRectPixels(dpi), layout.paintRectPixels(dpi), dpi};
}

} // namespace

// Measures any canvas, or the screen when Canvas is null or has no device. An index that is not
// handled gives 0, which is also the physical offset of a window or bitmap, as these have no
// margins.
int GetDeviceCaps(TCanvas* Canvas, int Index)
{
    QPaintDevice* d = nullptr;
    if (Canvas)
        d = Canvas->HandleAllocated() ? Canvas->GetHandle()->device() : Canvas->Device();
    // Only the sheet's own measures are answered here. The other indexes fall through to the
    // common code, where the printer's width and height are those of the printable area, because
    // full page mode is off.
    if (auto* printer = dynamic_cast<QPrinter*>(d)) {
        const PaperMetrics m = MetricsOf(*printer);
        switch (Index) {
        case PHYSICALWIDTH: return m.full.width();
        case PHYSICALHEIGHT: return m.full.height();
        case PHYSICALOFFSETX: return m.paint.left();
        case PHYSICALOFFSETY: return m.paint.top();
        default: break;
        }
    }
    // Pages have their own resolution; windows and bitmaps are the screen's.
    const bool page = dynamic_cast<QPagedPaintDevice*>(d) != nullptr;
    const int ppi = page ? d->logicalDpiX() : ScreenPixelsPerInch();
    const int ppiY = page ? d->logicalDpiY() : ScreenPixelsPerInch();
    // The screen: the primary one's size, as the screen object reports its monitors.
    QSize screen(1024, 768);
    // The fallback size above stays when there is no GUI application or no screen to ask.
    if (!d && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::primaryScreen())
        screen = QGuiApplication::primaryScreen()->geometry().size();
    const int w = d ? d->width() : screen.width();
    const int h = d ? d->height() : screen.height();
    switch (Index) {
    case HORZRES: return w;
    case VERTRES: return h;
    // Pixels to millimetres, rounded to the nearest: 4960 pixels at 600 per inch are 4960 * 25.4 /
    // 600 = 209.97, so 210.
    case HORZSIZE: return int(std::lround(w * 25.4 / ppi));
    case VERTSIZE: return int(std::lround(h * 25.4 / ppiY));
    case LOGPIXELSX: return ppi;
    case LOGPIXELSY: return ppiY;
    case BITSPIXEL: return 32;
    case PHYSICALWIDTH: return w;
    case PHYSICALHEIGHT: return h;
    default: return 0;
    }
}

TPrinter::TPrinter() : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)), canvas_(std::make_unique<TCanvas>())
{
    // With full page mode off, the painter's origin is the corner of the printable area, not of
    // the sheet.
    printer_->setFullPage(false);
    SelectPrinter();
}

TPrinter::~TPrinter()
{
    // A document still open is aborted, not ended, so a half-written PDF is deleted instead of
    // being left behind.
    if (printing_)
        Abort();
}

namespace {

// The system's queues; a queue of the name "PDF" stands for the file printer then.
QStringList Queues() { return QPrinterInfo::availablePrinterNames(); }

// Ignores case, so a queue called "pdf" also keeps the built-in entry from being listed beside it.
bool QueueNamedPdf(const QStringList& queues)
{
    return queues.contains(PdfPrinterName, Qt::CaseInsensitive);
}

// What a title may not hold as a file name here.
QString FileTitle(const QString& title)
{
    QString name;
    // Control characters and separators become underscores, then outer spaces and leading dots go:
    // "..a/b: c " turns into "a_b_ c". A title of which nothing remains becomes "document".
    for (const QChar c : title)
        name += (c < u' ' || QStringLiteral("/\\:*?\"<>|").contains(c)) ? u'_' : c;
    name = name.trimmed();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    return name.isEmpty() ? QStringLiteral("document") : name;
}

} // namespace

// The variable has three states: unset lists the file printer and a dialog asks for the name; a
// folder lists it and saves there without asking; set but empty hides it.
bool PdfPrinterListed()
{
    return !qEnvironmentVariableIsSet("FOLVANE_PDF_PRINTER") || !qEnvironmentVariableIsEmpty("FOLVANE_PDF_PRINTER");
}

bool AnyPrinterListed() { return PdfPrinterListed() || !Queues().isEmpty(); }

QStringList TPrinter::Printers() const
{
    QStringList names = Queues();
    if (PdfPrinterListed() && !QueueNamedPdf(names))
        names << PdfPrinterName;
    return names;
}

// -1 is valid and means no explicit choice, which leaves SelectPrinter to take the default
// printer. Other values index the list that Printers gives at this moment.
bool TPrinter::SetPrinterIndex(int Value)
{
    if (printing_ || Value < -1 || Value >= int(Printers().size()))
        return false;
    index_ = Value;
    SelectPrinter();
    return true;
}

// Order of preference: a set output file, the printer at index_, the system's default, the first
// name listed. Must run again whenever outputFile_ or index_ changes, since the QPrinter holds the
// result.
void TPrinter::SelectPrinter()
{
    // Cleared first, because both the output file branch and the queue branch rely on it being
    // false.
    pdfPrinter_ = false;
    if (!outputFile_.isEmpty()) {
        printer_->setOutputFormat(QPrinter::PdfFormat);
        printer_->setOutputFileName(outputFile_);
        printer_->setResolution(600);
        return;
    }
    const QStringList queues = Queues();
    const QStringList names = Printers();
    QString name;
    if (index_ >= 0 && index_ < int(names.size()))
        name = names[index_];
    else if (!QPrinterInfo::defaultPrinterName().isEmpty())
        name = QPrinterInfo::defaultPrinterName();
    else if (!names.isEmpty())
        name = names.first();
    if (!name.isEmpty() && !queues.contains(name)) {
        // The file printer: its file is named when a document begins.
        pdfPrinter_ = true;
        printer_->setOutputFormat(QPrinter::PdfFormat);
        printer_->setResolution(600);
        return;
    }
    // Drops a file name left from an earlier PDF choice, so that the pages go to the queue.
    printer_->setOutputFileName(QString());
    printer_->setOutputFormat(QPrinter::NativeFormat);
    printer_->setPrinterName(name);
}

QString TPrinter::PrinterName() const
{
    if (!outputFile_.isEmpty() || pdfPrinter_)
        return PdfPrinterName;
    return printer_->printerName();
}

bool TPrinter::PrintsToFile() const { return !outputFile_.isEmpty() || pdfPrinter_; }

// Gives the path for the next document, or an empty string when there is none to use; BeginDoc
// then does not start.
QString TPrinter::PdfFileName() const
{
    const QString title = FileTitle(Title);
    const QString folder = qEnvironmentVariable("FOLVANE_PDF_PRINTER");
    if (!folder.isEmpty()) {
        if (!QDir().mkpath(folder))
            return QString();
        // A document never replaces an earlier one.
        QString path = QDir(folder).filePath(title + QStringLiteral(".pdf"));
        // If "Report.pdf" exists, "Report (2).pdf" is tried, then "(3)" and so on up to 9999; if
        // that is taken too, the result is empty.
        for (int n = 2; QFileInfo::exists(path) && n < 10000; ++n)
            path = QDir(folder).filePath(title + QStringLiteral(" (%1).pdf").arg(n));
        return QFileInfo::exists(path) ? QString() : path;
    }
    TSaveDialog dialog(nullptr);
    dialog.InitialDir = win::UserDocumentsFolder();
    dialog.FileName = title + QStringLiteral(".pdf");
    dialog.Filter = QStringLiteral("PDF|*.pdf");
    dialog.DefaultExt = QStringLiteral("pdf");
    dialog.Options |= ofOverwritePrompt;
    return dialog.Execute() ? dialog.FileName : QString();
}

// An empty name ends the redirection and goes back to the printer chosen by index or default.
void TPrinter::SetOutputFileName(const QString& FileName)
{
    if (printing_)
        return;
    outputFile_ = FileName;
    SelectPrinter();
}

int TPrinter::GetCopies() const { return printer_->copyCount(); }
void TPrinter::SetCopies(int Value) { printer_->setCopyCount(std::max(1, Value)); }

TPrinterOrientation TPrinter::GetOrientation() const
{
    return printer_->pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
}

void TPrinter::SetOrientation(TPrinterOrientation Value)
{
    printer_->setPageOrientation(Value == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

bool TPrinter::BeginDoc()
{
    if (printing_)
        return false;
    aborted_ = false;
    QString file = outputFile_;
    // The name has to be set before the canvas gets its device below, because the painter opens
    // the file when it begins.
    if (file.isEmpty() && pdfPrinter_) {
        file = PdfFileName();
        if (file.isEmpty())
            return false;
        printer_->setOutputFileName(file);
    }
    // Without a file the target is a system queue, so there must be one and the printer must have
    // a name.
    if (file.isEmpty() && (Queues().isEmpty() || printer_->printerName().isEmpty()))
        return false;
    // Kept for Abort, which deletes this file; empty when printing to a queue.
    documentFile_ = file;
    printer_->setDocName(Title);
    canvas_->SetDevice(printer_.get());
    // No handle means that painting could not begin; the canvas is detached again and printing_
    // stays false, so BeginDoc can be called once more.
    if (!canvas_->GetHandle()) {
        canvas_->SetDevice(nullptr);
        return false;
    }
    canvas_->GetFont()->PixelsPerInch = printer_->resolution();
    canvas_->GetFont()->SetSize(canvas_->GetFont()->GetSize());
    printing_ = true;
    pageNumber_ = 1;
    return true;
}

bool TPrinter::NewPage()
{
    // The number is raised only after the printer has accepted the new page, so a failure leaves
    // it on the current one.
    if (!printing_ || !printer_->newPage())
        return false;
    ++pageNumber_;
    // A new sheet starts without the last one's clip.
    canvas_->SelectClipRgn(nullptr);
    canvas_->Refresh();
    return true;
}

bool TPrinter::EndDoc()
{
    if (!printing_)
        return false;
    canvas_->SetDevice(nullptr); // ends the painter, which sends the document
    printing_ = false;
    pageNumber_ = 0;
    // Asked after the painter has ended, so that an error while sending counts as well.
    return printer_->printerState() != QPrinter::Error;
}

void TPrinter::Abort()
{
    if (!printing_)
        return;
    // Cancelled before the painter ends, since ending it alone would send the document as EndDoc
    // does. The file is removed last, when the device is no longer writing to it.
    printer_->abort();
    canvas_->SetDevice(nullptr);
    printing_ = false;
    aborted_ = true;
    pageNumber_ = 0;
    if (!documentFile_.isEmpty())
        QFile::remove(documentFile_);
}

// Width of the printable area, not of the sheet; read from the layout on each call, so it follows
// SetOrientation.
int TPrinter::PageWidth() const { return MetricsOf(*printer_).paint.width(); }
int TPrinter::PageHeight() const { return MetricsOf(*printer_).paint.height(); }
int TPrinter::PixelsPerInch() const { return printer_->resolution(); }

// During a document the canvas's device answers; otherwise the same measures are worked out from
// the page layout, as the canvas has no device yet.
int TPrinter::GetDeviceCaps(int Index) const
{
    if (printing_)
        return vcl::GetDeviceCaps(canvas_.get(), Index);
    const PaperMetrics m = MetricsOf(*printer_);
    switch (Index) {
    case HORZRES: return m.paint.width();
    case VERTRES: return m.paint.height();
    case HORZSIZE: return int(std::lround(m.paint.width() * 25.4 / m.dpi));
    case VERTSIZE: return int(std::lround(m.paint.height() * 25.4 / m.dpi));
    case LOGPIXELSX:
    case LOGPIXELSY: return m.dpi;
    case BITSPIXEL: return 24;
    case PHYSICALWIDTH: return m.full.width();
    case PHYSICALHEIGHT: return m.full.height();
    case PHYSICALOFFSETX: return m.paint.left();
    case PHYSICALOFFSETY: return m.paint.top();
    default: return 0;
    }
}

namespace {

// Paper numbers of the Windows DMPAPER constants, such as 9 for A4. 0 marks a size without a
// number here.
int PaperSizeCode(QPageSize::PageSizeId id)
{
    switch (id) {
    case QPageSize::Letter: return 1;
    case QPageSize::Tabloid: return 3;
    case QPageSize::Ledger: return 4;
    case QPageSize::Legal: return 5;
    case QPageSize::Executive: return 7;
    case QPageSize::A3: return 8;
    case QPageSize::A4: return 9;
    case QPageSize::A5: return 11;
    case QPageSize::B4: return 12;
    case QPageSize::JisB5: return 13;
    case QPageSize::Folio: return 14;
    case QPageSize::Quarto: return 15;
    case QPageSize::Note: return 18;
    case QPageSize::Envelope9: return 19;
    case QPageSize::Comm10E: return 20;
    case QPageSize::Envelope11: return 21;
    case QPageSize::Envelope12: return 22;
    case QPageSize::Envelope14: return 23;
    case QPageSize::ArchC: return 24;
    case QPageSize::ArchD: return 25;
    case QPageSize::ArchE: return 26;
    case QPageSize::DLE: return 27;
    case QPageSize::C5E: return 28;
    case QPageSize::EnvelopeC3: return 29;
    case QPageSize::EnvelopeC4: return 30;
    case QPageSize::EnvelopeC6: return 31;
    case QPageSize::EnvelopeC65: return 32;
    case QPageSize::EnvelopeB4: return 33;
    case QPageSize::EnvelopeB5: return 34;
    case QPageSize::EnvelopeB6: return 35;
    case QPageSize::EnvelopeItalian: return 36;
    case QPageSize::EnvelopeMonarch: return 37;
    case QPageSize::EnvelopePersonal: return 38;
    case QPageSize::FanFoldUS: return 39;
    case QPageSize::FanFoldGerman: return 40;
    case QPageSize::FanFoldGermanLegal: return 41;
    default: return 0;
    }
}

} // namespace

QString PaperSizeName(int PaperSize)
{
    // 0 must be turned away before the search: PaperSizeCode gives it for every unlisted size, so
    // the first of those would match.
    if (PaperSize <= 0)
        return QString();
    for (int id = 0; id <= int(QPageSize::LastPageSize); ++id)
        if (PaperSizeCode(QPageSize::PageSizeId(id)) == PaperSize)
            return QPageSize::name(QPageSize::PageSizeId(id));
    return QString();
}

// Fills Mode with the current settings in the style of a Windows DEVMODE. When there is no usable
// printer it returns false and leaves Mode untouched.
bool TPrinter::GetDevMode(TPrinterDevMode& Mode) const
{
    if (!PrintsToFile() && (Queues().isEmpty() || printer_->printerName().isEmpty()))
        return false;
    const QPageLayout layout = printer_->pageLayout();
    const QPageSize size = layout.pageSize();
    const QSizeF mm = size.size(QPageSize::Millimeter);
    const PaperMetrics m = MetricsOf(*printer_);
    Mode = TPrinterDevMode{};
    Mode.DeviceName = PrinterName();
    Mode.Orientation = layout.orientation() == QPageLayout::Landscape ? 2 : 1;
    Mode.PaperSize = PaperSizeCode(size.id());
    Mode.FormName = size.name();
    // Tenths of a millimetre: A4 gives 2100 by 2970. The page size does not turn with the
    // orientation, while PelsWidth and PelsHeight below do.
    Mode.PaperWidth = int(std::lround(mm.width() * 10));
    Mode.PaperLength = int(std::lround(mm.height() * 10));
    Mode.PelsWidth = m.full.width();
    Mode.PelsHeight = m.full.height();
    Mode.Color = printer_->colorMode() == QPrinter::Color ? 2 : 1;
    switch (printer_->duplex()) {
    case QPrinter::DuplexLongSide: Mode.Duplex = 2; break;
    case QPrinter::DuplexShortSide: Mode.Duplex = 3; break;
    // Covers one-sided printing and the automatic setting alike.
    default: Mode.Duplex = 1; break;
    }
    Mode.PrintQuality = m.dpi;
    Mode.YResolution = m.dpi;
    Mode.Copies = printer_->copyCount();
    Mode.Collate = printer_->collateCopies() ? 1 : 0;
    return true;
}

namespace {
// Returns the holder by reference, so that callers can fill, replace or empty it.
std::unique_ptr<TPrinter>& ThePrinter()
{
    static std::unique_ptr<TPrinter> printer;
    return printer;
}
} // namespace

// Creates the printer on first use, and again if the holder was emptied. The holder keeps
// ownership, so the pointer is good only until SetPrinter or the end of the application.
TPrinter* Printer()
{
    if (!ThePrinter()) {
        ThePrinter() = std::make_unique<TPrinter>();
        // The printer goes with the application, not after it.
        qAddPostRoutine([] { ThePrinter().reset(); });
    }
    return ThePrinter().get();
}

// Hands the previous printer to the caller. Dropping the result destroys it, which aborts a
// document it has open.
std::unique_ptr<TPrinter> SetPrinter(std::unique_ptr<TPrinter> NewPrinter)
{
    std::unique_ptr<TPrinter> old = std::move(ThePrinter());
    ThePrinter() = std::move(NewPrinter);
    return old;
}

} // namespace vcl
