/*
 * Walks a recorded page and tallies its records while the base class plays them, draws a loaded
 * browser page through a QPainter, and tests a bitmap for white. EnumerateRecords starts the walk,
 * and PlayRecord raises the tallies before it passes each record on. The two free functions share
 * no state with the class.
 */
#include "LxMetaFile.h"

#include "OstHTMLDocument.h"

#include "WebCanvas.h"

#include <QImage>
#include <QPainter>

#include <exception>

TLxMetaFile::TLxMetaFile()
{
    // The counts are all the print service reads of a walk.
    CollectItems = false;
}

bool TLxMetaFile::IsDrawingRecord(int Type)
{
    return (Type >= 4 && Type <= 8) || (Type >= 41 && Type <= 47) || (Type >= 53 && Type <= 56)
           || (Type >= 62 && Type <= 68) || (Type >= 76 && Type <= 79) || Type == 81 || (Type >= 83 && Type <= 92)
           || Type == 96 || Type == 97 || Type == 108;
}

int TLxMetaFile::EnumerateRecords(vcl::TCanvas* DC)
{
    // Only the item tally starts afresh here; FDrawRecordCount keeps adding up over walks until
    // ResetDrawRecordCount is called.
    FItemRecordCount = 0;
    PlayRecords = DC != nullptr;
    WalkRecordsRect(DC, vcl::TRect{0, 0, GetWidth(), GetHeight()});
    PlayRecords = false;
    return FItemRecordCount;
}

bool TLxMetaFile::PlayRecord(vcl::TMetafilePlayer& Player, const vcl::TMetaRecord& Record)
{
    // The two tallies overlap: a blit or text record raises both, while creating a font raises
    // only the item tally.
    if (IsDrawingRecord(Record.Type))
        ++FDrawRecordCount;
    switch (Record.Type) {
    case vcl::EMR_BITBLT:
    case vcl::EMR_STRETCHBLT:
    case vcl::EMR_EXTCREATEFONTINDIRECTW:
    case vcl::EMR_EXTTEXTOUTW: ++FItemRecordCount; break;
    default: break;
    }
    return TOstMetaFile::PlayRecord(Player, Record);
}

bool OstDrawBrowserPageRegion(TOstWebBrowserPageDraw* PageDraw, vcl::TCanvas* Canvas, int Left, int Top,
                              bool ContentAspect)
{
    if (!PageDraw || !Canvas || !PageDraw->Document || !PageDraw->Document->HasDocument()
        || !PageDraw->Document->Ready())
        return false;
    web::WebBrowser* browser = PageDraw->Document->GetWindow();
    QPainter* painter = Canvas->GetHandle();
    if (!browser || !painter)
        return false;
    const vcl::TRect& r = PageDraw->DrawRect;
    try {
        painter->save();
        // With DrawRect.Left 30 and Left 10 the page starts at x 20 on the canvas.
        painter->translate(r.Left - Left, r.Top - Top);
        bool done = false;
        if (PageDraw->WholePage && !ContentAspect)
            done = web::PaintWholePage(*browser, Canvas, r.Width());
        else
            done = web::PaintView(*browser, Canvas, QRect(0, 0, r.Width(), r.Height()));
        painter->restore();
        return done;
    } catch (const std::exception&) {
        // Undoes the save above, so that a failed draw does not leave the translation on the
        // caller's painter.
        painter->restore();
        return false;
    }
}

bool KesIsBlankBitmap(vcl::TBitmap* Bitmap)
{
    if (!Bitmap)
        return true;
    const QImage image = Bitmap->Image().convertToFormat(QImage::Format_RGB32);
    // An image with fewer than two rows or three columns has no tested pixel and counts as blank.
    for (int y = 0; y + 1 < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 1; x + 1 < image.width(); ++x) {
            const QRgb c = line[x];
            if (qRed(c) < 232 || qGreen(c) < 232 || qBlue(c) < 232)
                return false;
        }
    }
    return true;
}
