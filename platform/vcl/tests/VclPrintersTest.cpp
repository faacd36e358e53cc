/*
 * Takes a printer through whole documents written to PDF and checks its device figures, its fonts
 * and the finished file against each other. Expected pixel sizes are worked out from the printer's
 * own resolution, so no particular dpi is assumed. The first test keeps one printer and one canvas
 * through a finished and then an aborted document, so its steps depend on their order. The other
 * two work on the printer and the setup handler that the whole process shares, and end by putting
 * a printer, a handler or plain settings back.
 */
#include "VclDialogs.h"
#include "VclMetafile.h"
#include "VclPrinters.h"

#include "FolvaneTest.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QPageSize>
#include <QPrinter>
#include <QRegularExpression>

using namespace vcl;

namespace {

// Counts page objects in the raw bytes. The [^s] keeps the page tree's /Type /Pages out of the
// count, and Latin-1 turns each byte into one character, so binary data needs no decoding. A page
// object inside a compressed stream would not be found.
int PdfPageCount(const QByteArray& pdf)
{
    return int(QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

} // namespace

class PrinterTest : public FolvaneTest {};

TEST_F(PrinterTest, PrintsPagesIntoAPdfAtThePrinterResolution)
{
    const QString pdf = QDir(ScratchFolder()).filePath(QStringLiteral("out.pdf"));
    TPrinter printer;
    printer.SetOutputFileName(pdf);
    printer.Title = QStringLiteral("Folvane Viewer");
    EXPECT_EQ(printer.PrinterName(), QStringLiteral("PDF"));
    // Outside a document both calls are refused; the same calls succeed after BeginDoc below.
    EXPECT_FALSE(printer.NewPage());
    EXPECT_FALSE(printer.EndDoc());

    TPrinterDevMode mode;
    printer.Device()->setPageSize(QPageSize(QPageSize::A4));
    printer.SetOrientation(poLandscape);
    ASSERT_TRUE(printer.GetDevMode(mode));
    EXPECT_EQ(mode.PaperSize, 9);
    EXPECT_EQ(mode.Orientation, 2);
    // Paper sizes are in tenths of a millimetre, so A4's 210 by 297 mm gives 2100 by 2970. They
    // describe the upright sheet: landscape does not swap them.
    EXPECT_EQ(mode.PaperWidth, 2100);
    EXPECT_EQ(mode.PaperLength, 2970);
    EXPECT_EQ(mode.YResolution, printer.PixelsPerInch());
    // Portrait again before the document begins, since the check that the page is higher than wide
    // needs it.
    printer.SetOrientation(poPortrait);
    EXPECT_EQ(printer.GetOrientation(), poPortrait);

    ASSERT_TRUE(printer.BeginDoc());
    EXPECT_TRUE(printer.Printing());
    EXPECT_EQ(printer.PageNumber(), 1);
    const int dpi = printer.PixelsPerInch();
    EXPECT_EQ(printer.GetDeviceCaps(LOGPIXELSX), dpi);
    EXPECT_EQ(GetDeviceCaps(printer.GetCanvas(), LOGPIXELSY), dpi);
    EXPECT_EQ(printer.GetDeviceCaps(HORZRES), printer.PageWidth());
    EXPECT_GT(printer.PageWidth(), 5 * dpi);  // a sheet is wider than 5 inches
    EXPECT_GT(printer.PageHeight(), printer.PageWidth());
    EXPECT_GE(printer.GetDeviceCaps(PHYSICALWIDTH), printer.PageWidth());
    EXPECT_GE(printer.GetDeviceCaps(PHYSICALOFFSETX), 0);
    // At 600 dpi, for example, 4800 pixels are 4800 * 25.4 / 600 = 203.2 mm; the tolerance takes
    // up rounding to whole millimetres.
    EXPECT_NEAR(printer.GetDeviceCaps(HORZSIZE), printer.PageWidth() * 25.4 / dpi, 1);

    // The font keeps its point size at the printer's resolution.
    TCanvas* c = printer.GetCanvas();
    c->GetFont()->SetSize(10);
    // At 600 dpi 10 points give MulDiv(10, 600, 72) = 83, so the height is -83; the minus sign
    // marks a character height without internal leading.
    EXPECT_EQ(c->GetFont()->GetHeight(), -MulDiv(10, dpi, 72));
    EXPECT_NEAR(c->TextHeight(QStringLiteral("Hg")), 10 * dpi / 72.0 * 1.2, 10 * dpi / 72.0 * 0.4);
    c->TextOut(100, 100, QStringLiteral("First page"));

    TMetafile mf;
    mf.SetWidth(200);
    mf.SetHeight(100);
    {
        // The block destroys the metafile canvas, which completes the recording, before mf is
        // drawn on the printer.
        TMetafileCanvas mc(&mf, nullptr);
        mc.GetBrush()->SetColor(clRed);
        mc.FillRect(Rect(0, 0, 200, 100));
        mc.TextOut(10, 10, QStringLiteral("Recorded"));
    }
    // A metafile recorded for the printer takes its resolution.
    TMetafile forPrinter;
    {
        TMetafileCanvas mc(&forPrinter, c);
        mc.GetFont()->SetSize(10);
        EXPECT_EQ(mc.GetFont()->GetHeight(), -MulDiv(10, dpi, 72));
        mc.TextOut(0, 0, QStringLiteral("x"));
    }
    EXPECT_EQ(forPrinter.GetPixelsPerInch(), dpi);

    ASSERT_TRUE(printer.NewPage());
    // This clip must not outlive its page: after the next NewPage the clip rectangle is the whole
    // page again.
    c->IntersectClipRect(Rect(0, 0, printer.PageWidth(), printer.PageHeight() / 2));
    c->StretchDraw(Rect(0, 0, printer.PageWidth(), printer.PageWidth() / 2), &mf);
    ASSERT_TRUE(printer.NewPage());
    EXPECT_EQ(c->GetClipRect(), Rect(0, 0, printer.PageWidth(), printer.PageHeight()));
    c->Rectangle(10, 10, 200, 200);
    EXPECT_EQ(printer.PageNumber(), 3);
    ASSERT_TRUE(printer.EndDoc());
    EXPECT_FALSE(printer.Printing());

    const QByteArray bytes = ReadFile(pdf);
    ASSERT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_EQ(PdfPageCount(bytes), 3);

    // An aborted document leaves no file.
    const QString aborted = QDir(ScratchFolder()).filePath(QStringLiteral("aborted.pdf"));
    printer.SetOutputFileName(aborted);
    ASSERT_TRUE(printer.BeginDoc());
    // The canvas pointer dates from the first document, so this relies on the printer keeping the
    // same canvas.
    c->TextOut(10, 10, QStringLiteral("gone"));
    printer.Abort();
    EXPECT_TRUE(printer.Aborted());
    EXPECT_FALSE(printer.Printing());
    EXPECT_FALSE(QFile::exists(aborted));

    // Without a file and without an installed printer there is nothing to print on.
    printer.SetOutputFileName(QString());
    if (printer.Printers().isEmpty()) {
        EXPECT_FALSE(printer.BeginDoc());
        EXPECT_FALSE(printer.GetDevMode(mode));
        EXPECT_FALSE(printer.Printing());
    }
    // The size of the list is one past its last index, so this is refused with or without
    // printers.
    EXPECT_FALSE(printer.SetPrinterIndex(int(printer.Printers().size())));

    // The screen's answers: its resolution and the primary screen's size.
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(nullptr, HORZRES), QGuiApplication::primaryScreen()->geometry().width());
    // Millimetres at 96 dpi in whole numbers: 25.4 / 96 is 254 / 960, so 1920 pixels give 508.
    EXPECT_EQ(GetDeviceCaps(nullptr, HORZSIZE), MulDiv(GetDeviceCaps(nullptr, HORZRES), 254, 960));
}

// A control that only shows whether printing is possible asks without making the
// process's printer, and hears what the printer's list says.
TEST_F(PrinterTest, WhetherAnyPrinterIsListedIsAskedWithoutMakingThePrinter)
{
    // The process's printer is taken out and owned here until the last line hands it back.
    std::unique_ptr<TPrinter> saved = SetPrinter(nullptr);
    for (const QByteArray& value : {ScratchFolder().toUtf8(), QByteArray()}) {
        SCOPED_TRACE(value.constData());
        ScopedEnv pdf("FOLVANE_PDF_PRINTER", value);
        const bool listed = AnyPrinterListed();
        // SetPrinter returns the printer it replaces, so null shows that the question above made
        // none.
        EXPECT_EQ(SetPrinter(nullptr), nullptr);
        EXPECT_EQ(listed, !TPrinter().Printers().isEmpty());
        if (!value.isEmpty()) {
            EXPECT_TRUE(listed);
        }
    }
    SetPrinter(std::move(saved));
}

TEST_F(PrinterTest, ThePrinterSetupDialogSetsWhatWasChosen)
{
    TPrinter* printer = Printer();
    printer->SetOrientation(poPortrait);
    printer->SetCopies(1);
    TPrinterSetupDialog dialog(nullptr);
    QStringList steps;
    dialog.OnShow = [&](TObject*) { steps << QStringLiteral("show"); };
    dialog.OnClose = [&](TObject*) { steps << QStringLiteral("close"); };

    // Headless and unanswered: cancelled.
    EXPECT_FALSE(dialog.Execute());

    TPrinterSetupRequest seen;
    TPrinterSetupHandler saved = SetPrinterSetupHandler([&](TPrinterSetupRequest& r) {
        // Copied before the answers are written into r, so seen holds what the dialog offered.
        seen = r;
        steps << QStringLiteral("ask");
        r.Orientation = poLandscape;
        r.Copies = 3;
        r.PrinterIndex = int(r.Printers.size()); // not listed: the printer stays
        return true;
    });
    steps.clear();
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(steps, (QStringList{QStringLiteral("show"), QStringLiteral("ask"), QStringLiteral("close")}));
    EXPECT_EQ(seen.Printers, printer->Printers());
    EXPECT_EQ(seen.Orientation, poPortrait);
    EXPECT_EQ(seen.Copies, 1);
    EXPECT_EQ(printer->GetOrientation(), poLandscape);
    EXPECT_EQ(printer->GetCopies(), 3);
    EXPECT_EQ(printer->GetPrinterIndex(), seen.PrinterIndex);

    // Cancelled, nothing changes.
    SetPrinterSetupHandler([](TPrinterSetupRequest& r) {
        // The request is changed although the answer is no, to show that a refused request is not
        // applied.
        r.Orientation = poPortrait;
        return false;
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(printer->GetOrientation(), poLandscape);
    SetPrinterSetupHandler(saved);
    printer->SetOrientation(poPortrait);
    printer->SetCopies(1);
}
