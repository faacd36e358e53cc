#pragma once

// The printer: a document of pages drawn on the printer's canvas at its own resolution,
// on QPrinter. Printing goes to the chosen system printer, or to a PDF file when an
// output file is set (so that tests and unattended runs print without a printer).
//
// The printers are the system's queues followed by one named "PDF", which writes each
// document into a PDF file: FOLVANE_PDF_PRINTER names the folder it writes into, under
// the document's title (no question asked, another program's tests print so); without
// the variable the user is asked where to save it, the documents folder and the title
// proposed; set empty, there is no such printer.

#include "VclGraphics.h"

#include <QString>
#include <QStringList>

#include <memory>

class QPrinter;

namespace vcl {

enum TPrinterOrientation { poPortrait, poLandscape };

// GetDeviceCaps indexes.
enum : int {
    HORZSIZE = 4,
    VERTSIZE = 6,
    HORZRES = 8,
    VERTRES = 10,
    BITSPIXEL = 12,
    LOGPIXELSX = 88,
    LOGPIXELSY = 90,
    PHYSICALWIDTH = 110,
    PHYSICALHEIGHT = 111,
    PHYSICALOFFSETX = 112,
    PHYSICALOFFSETY = 113,
};

// The capabilities of the device a canvas draws on (null: the screen): sizes in pixels
// and millimetres, the resolution, and for a printer its paper and offsets.
int GetDeviceCaps(TCanvas* Canvas, int Index);

// The printer's settings as the system's device mode gives them.
struct TPrinterDevMode {
    QString DeviceName;
    int Orientation = 1;   // 1 portrait, 2 landscape
    int PaperSize = 0;     // the system's paper size code; 0 for a size it has no code for
    QString FormName;
    int PaperWidth = 0;    // 0.1 mm
    int PaperLength = 0;   // 0.1 mm
    int PelsWidth = 0;     // the sheet in device pixels
    int PelsHeight = 0;
    int Scale = 100;
    int Color = 2;         // 1 monochrome, 2 colour
    int Duplex = 1;        // 1 simplex, 2 vertical, 3 horizontal
    int TTOption = 1;      // TrueType fonts as graphics
    int PrintQuality = 0;  // dots per inch
    int YResolution = 0;
    int Copies = 1;
    int Collate = 0;
};

class TPrinter {
public:
    TPrinter();
    ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // The names of the installed printers, the "PDF" printer last; empty when there is
    // none.
    QStringList Printers() const;
    // -1: the system's default printer, else the first listed one.
    int GetPrinterIndex() const { return index_; }
    // False for an index outside the list (the printer stays).
    bool SetPrinterIndex(int Value);
    // The current printer's name; "PDF" while printing to a file; empty when there is no
    // printer.
    QString PrinterName() const;
    // Whether the current printer is the "PDF" printer (or an output file is set).
    bool PrintsToFile() const;
    // The file the document open or last printed went into ("PDF" printer and output
    // file only).
    QString GetDocumentFileName() const { return documentFile_; }

    // Printing into a PDF file instead of a printer; empty goes back to the printer.
    void SetOutputFileName(const QString& FileName);
    QString GetOutputFileName() const { return outputFile_; }

    QString Title;
    int GetCopies() const;
    void SetCopies(int Value);
    TPrinterOrientation GetOrientation() const;
    void SetOrientation(TPrinterOrientation Value);

    // Opens the document and its first page; false when there is no printer to print on,
    // it refuses, or the user gave no file for the "PDF" printer (nothing is open then).
    bool BeginDoc();
    // Starts the next page; false when no document is open.
    bool NewPage();
    // Finishes and sends the document.
    bool EndDoc();
    // Throws the open document away (a PDF file is removed).
    void Abort();
    bool Printing() const { return printing_; }
    bool Aborted() const { return aborted_; }
    int PageNumber() const { return pageNumber_; }

    // The canvas of the current page: valid between BeginDoc and EndDoc (drawing on it
    // outside a document does nothing).
    TCanvas* GetCanvas() const { return canvas_.get(); }
    // The printable area in device pixels, and the resolution.
    int PageWidth() const;
    int PageHeight() const;
    int PixelsPerInch() const;
    int GetDeviceCaps(int Index) const;

    // The current printer's settings; false when there is no printer to print on.
    bool GetDevMode(TPrinterDevMode& Mode) const;

    // The Qt printer behind it, for the printer's own settings.
    QPrinter* Device() const { return printer_.get(); }

private:
    void SelectPrinter();
    // The "PDF" printer's file for a document of this title; empty when the user gave none.
    QString PdfFileName() const;

    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<TCanvas> canvas_;
    QString outputFile_;
    QString documentFile_;
    bool pdfPrinter_ = false;
    int index_ = -1;
    int pageNumber_ = 0;
    bool printing_ = false;
    bool aborted_ = false;
};

// The name the "PDF" printer is listed under.
inline const QString PdfPrinterName = QStringLiteral("PDF");
// Whether the "PDF" printer is listed.
bool PdfPrinterListed();
// Whether TPrinter::Printers lists any printer. It makes no printer, and asks the system
// for its queues only when the "PDF" printer is not listed.
bool AnyPrinterListed();
// The name of a paper of the system's paper size code (PaperSize of TPrinterDevMode);
// empty for a code it does not know.
QString PaperSizeName(int PaperSize);

// The process's printer, made on first use.
TPrinter* Printer();
// Replaces the process's printer (taking ownership) and returns the old one.
std::unique_ptr<TPrinter> SetPrinter(std::unique_ptr<TPrinter> NewPrinter);

} // namespace vcl
