#pragma once

// The recorded pages of the print service: a metafile that counts, while it is walked,
// its drawing records and the records that carry pictures, fonts and text; the page of a
// browser drawn into such a metafile; and the test whether a picture prints white.

#include "OstWMFUtl.h"
#include "OstWebBrowserPageDraw.h"

#include "VclGraphics.h"
#include "VclMetafile.h"

class TLxMetaFile : public TOstMetaFile {
public:
    TLxMetaFile();

    // Walks every record into DC (nowhere when null) and counts; returns the records that
    // carry a bitmap, a font or text.
    int EnumerateRecords(vcl::TCanvas* DC);
    // The counts of the last walk.
    int GetDrawRecordCount() const { return FDrawRecordCount; }
    void ResetDrawRecordCount() { FDrawRecordCount = 0; }
    int GetItemRecordCount() const { return FItemRecordCount; }

    // Whether a record kind draws something: lines and shapes, paths, blits and text.
    static bool IsDrawingRecord(int Type);

protected:
    bool PlayRecord(vcl::TMetafilePlayer& Player, const vcl::TMetaRecord& Record) override;

private:
    int FDrawRecordCount = 0;
    int FItemRecordCount = 0;
};

// Draws the page of a page-draw record into Canvas with its rectangle moved by (-Left,
// -Top): the whole document for a whole-page record, else the visible part. False when
// the record's document is not ready or drawing fails.
bool OstDrawBrowserPageRegion(TOstWebBrowserPageDraw* PageDraw, vcl::TCanvas* Canvas, int Left, int Top,
                              bool ContentAspect);

// Whether a picture prints white: every pixel but those of the outer columns and of the
// last row has its three colours at 232 or above.
bool KesIsBlankBitmap(vcl::TBitmap* Bitmap);
