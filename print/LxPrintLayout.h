#pragma once

// How a loaded page is reshaped before it is recorded for printing: thin borders of the
// style sheets widened on a zoomed screen, and the measured widths of block children
// shared out so that they fit the printing width (the plot-out window applies them).

#include "OstListUtl.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace web {
class Document;
class Element;
} // namespace web

// One measured child element.
class THTMLChildWidthItem : public TObject {
public:
    bool IsCell = false;  // a TD
    bool IsWide = false;  // 5 x width above the printing width
    int Index = 0;        // in its parent's children
    int Left = 0;         // offsetLeft
    int Width = 0;        // offsetWidth
    int NewLeft = 0;
    int NewWidth = 0;
};

// The measured children of one element, widest first (a new one before the first that
// is not wider, so before equal ones); with the count, wide count and total width of
// the cells among them.
class THTMLChildWidthCollection : public TOstObjectCollection {
public:
    ~THTMLChildWidthCollection() override { BeforeDestruction(); }
    THTMLChildWidthItem* AddChild(bool IsCell, int Index, int Left, int Width, int PrintWidth);
    THTMLChildWidthItem* Item(int Position) const { return ItemAs<THTMLChildWidthItem>(Position); }
    // The width of the first cell after Position; 0 when none.
    int NextCellWidth(int Position) const;
    int CellCount = 0;
    int WideCellCount = 0;
    int TotalCellWidth = 0;
};

// A line of the layout diagnosis.
using TLxPrintLog = std::function<void(const QString& Line)>;

// Nearest integer, halves to the even neighbour.
int KesRoundEven(double Value);

// Text with the number right before its first "px" replaced by Round(MinWidth) (2 when
// that is 1 or less) when the number is above 0 and not above it. False, NewText =
// Text, when nothing changed.
bool KesWidenPxValue(const QString& Text, QString& NewText, double MinWidth);
// The border properties of every rule of every style sheet through KesWidenPxValue.
void KesWidenStyleBorders(web::Document* Document, const TLxPrintLog& Log, double MinWidth);
// Measures the block children of an element and gives each its new width within
// PrintWidth (Force: every one that is not a cell gets PrintWidth). Null when no child
// could be measured.
std::unique_ptr<THTMLChildWidthCollection> KesMeasureChildWidths(const QList<web::Element*>& Children, int PrintWidth,
                                                                  bool Force, const TLxPrintLog& Log);
// offsetLeft and offsetWidth; 0, 0 and False without an element.
bool KesGetElementOffset(web::Element* Element, int& Left, int& Width);
QString KesGetElementAttribute(web::Element* Element, const QString& Name);

// The widths of an element and of its descendants fitted to the printing width (the
// element's new width p: NewWidth, ParentWidth for a ladder box, or kept for images
// that fit and inline elements); set as style width and height auto where they change.
class TLxPrintLayoutFitter {
public:
    TLxPrintLayoutFitter(int ImageZoom, int ScreenZoom, TLxPrintLog Log)
        : FImageZoom(ImageZoom), FScreenZoom(ScreenZoom), FLog(std::move(Log))
    {
    }
    void FitElementWidths(web::Element* Element, int Left, int DefWidth, int NewWidth, int ParentWidth, bool InLadder);
    // The page's own steps: borders widened above 148 percent, the body moved and fitted
    // to the 960-pixel column. LowSpec keeps the body's own width.
    void AdjustPage(web::Document* Document, web::Element* Body, const QString& Url, bool LowSpec);
    int GetLadderWidth() const { return FLadderWidth; }

private:
    int FImageZoom;
    int FScreenZoom;
    TLxPrintLog FLog;
    int FLadderWidth = 0;
};
