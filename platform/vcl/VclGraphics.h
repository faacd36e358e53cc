#pragma once

// Colours, fonts, pens, brushes, the canvas on QPainter, and the graphics (bitmaps,
// pictures) that a canvas draws. Sizes are in pixels; point sizes convert at
// ScreenPixelsPerInch().

#include "VclClasses.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QList>
#include <QRegion>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

class QFont;
class QIODevice;
class QPaintDevice;
class QPainter;
class QTimer;

namespace vcl {

// ---- Geometry -------------------------------------------------------------------------

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

// Right and bottom lie outside the rectangle, as the class library counts them.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool Contains(const TPoint& P) const { return P.X >= Left && P.X < Right && P.Y >= Top && P.Y < Bottom; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

constexpr TPoint Point(int X, int Y) { return TPoint{X, Y}; }
constexpr TRect Rect(int Left, int Top, int Right, int Bottom) { return TRect{Left, Top, Right, Bottom}; }
constexpr TRect Bounds(int Left, int Top, int Width, int Height) { return TRect{Left, Top, Left + Width, Top + Height}; }
void InflateRect(TRect& R, int dx, int dy);
void OffsetRect(TRect& R, int dx, int dy);
// False and an empty rectangle when they do not overlap.
bool IntersectRect(TRect& Dest, const TRect& A, const TRect& B);
bool UnionRect(TRect& Dest, const TRect& A, const TRect& B);
QRect ToQRect(const TRect& R);
TRect FromQRect(const QRect& R);

// A set of a small enumeration, as the class library writes [fsBold, fsItalic].
template <typename E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> items)
    {
        for (E e : items)
            bits_ |= Bit(e);
    }
    constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr TSet& Include(E e) { bits_ |= Bit(e); return *this; }
    constexpr TSet& Exclude(E e) { bits_ &= ~Bit(e); return *this; }
    constexpr TSet operator+(TSet o) const { return FromBits(bits_ | o.bits_); }
    constexpr TSet operator-(TSet o) const { return FromBits(bits_ & ~o.bits_); }
    constexpr TSet operator*(TSet o) const { return FromBits(bits_ & o.bits_); }
    constexpr std::uint64_t Bits() const { return bits_; }
    static constexpr TSet FromBits(std::uint64_t b) { TSet s; s.bits_ = b; return s; }
    friend constexpr bool operator==(TSet, TSet) = default;

private:
    static constexpr std::uint64_t Bit(E e) { return std::uint64_t(1) << unsigned(e); }
    std::uint64_t bits_ = 0;
};

// ---- Colours --------------------------------------------------------------------------

// Red in the low byte, green in the next, blue in the third. A top byte of 0xFF marks a
// system colour whose index (COLOR_*) is in the low byte.
using TColor = std::int32_t;

constexpr TColor clSystemColor = TColor(0xFF000000u);
constexpr TColor RGB(int R, int G, int B) { return TColor((R & 0xFF) | ((G & 0xFF) << 8) | ((B & 0xFF) << 16)); }
constexpr int GetRValue(TColor C) { return C & 0xFF; }
constexpr int GetGValue(TColor C) { return (C >> 8) & 0xFF; }
constexpr int GetBValue(TColor C) { return (C >> 16) & 0xFF; }
constexpr bool IsSystemColor(TColor C) { return (std::uint32_t(C) & 0xFF000000u) == 0xFF000000u; }

enum : int {
    COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
    COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7,
    COLOR_WINDOWTEXT = 8, COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11,
    COLOR_APPWORKSPACE = 12, COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16, COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19,
    COLOR_BTNHIGHLIGHT = 20, COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23,
    COLOR_INFOBK = 24, COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27,
    COLOR_GRADIENTINACTIVECAPTION = 28, COLOR_MENUHILIGHT = 29, COLOR_MENUBAR = 30,
};

constexpr TColor clScrollBar = clSystemColor | COLOR_SCROLLBAR;
constexpr TColor clBackground = clSystemColor | COLOR_BACKGROUND;
constexpr TColor clActiveCaption = clSystemColor | COLOR_ACTIVECAPTION;
constexpr TColor clInactiveCaption = clSystemColor | COLOR_INACTIVECAPTION;
constexpr TColor clMenu = clSystemColor | COLOR_MENU;
constexpr TColor clWindow = clSystemColor | COLOR_WINDOW;
constexpr TColor clWindowFrame = clSystemColor | COLOR_WINDOWFRAME;
constexpr TColor clMenuText = clSystemColor | COLOR_MENUTEXT;
constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;
constexpr TColor clCaptionText = clSystemColor | COLOR_CAPTIONTEXT;
constexpr TColor clActiveBorder = clSystemColor | COLOR_ACTIVEBORDER;
constexpr TColor clInactiveBorder = clSystemColor | COLOR_INACTIVEBORDER;
constexpr TColor clAppWorkSpace = clSystemColor | COLOR_APPWORKSPACE;
constexpr TColor clHighlight = clSystemColor | COLOR_HIGHLIGHT;
constexpr TColor clHighlightText = clSystemColor | COLOR_HIGHLIGHTTEXT;
constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
constexpr TColor clBtnShadow = clSystemColor | COLOR_BTNSHADOW;
constexpr TColor clGrayText = clSystemColor | COLOR_GRAYTEXT;
constexpr TColor clBtnText = clSystemColor | COLOR_BTNTEXT;
constexpr TColor clInactiveCaptionText = clSystemColor | COLOR_INACTIVECAPTIONTEXT;
constexpr TColor clBtnHighlight = clSystemColor | COLOR_BTNHIGHLIGHT;
constexpr TColor cl3DDkShadow = clSystemColor | COLOR_3DDKSHADOW;
constexpr TColor cl3DLight = clSystemColor | COLOR_3DLIGHT;
constexpr TColor clInfoText = clSystemColor | COLOR_INFOTEXT;
constexpr TColor clInfoBk = clSystemColor | COLOR_INFOBK;
constexpr TColor clHotLight = clSystemColor | COLOR_HOTLIGHT;
constexpr TColor clGradientActiveCaption = clSystemColor | COLOR_GRADIENTACTIVECAPTION;
constexpr TColor clGradientInactiveCaption = clSystemColor | COLOR_GRADIENTINACTIVECAPTION;
constexpr TColor clMenuHighlight = clSystemColor | COLOR_MENUHILIGHT;
constexpr TColor clMenuBar = clSystemColor | COLOR_MENUBAR;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clLtGray = 0xC0C0C0;
constexpr TColor clDkGray = 0x808080;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// The fixed colours of the classic scheme with themes off, by COLOR_* index; black for
// an unknown index.
TColor GetSysColor(int Index);
// A system colour resolved to its RGB value; any other colour unchanged.
TColor ColorToRGB(TColor Color);
QColor ColorToQColor(TColor Color);
TColor QColorToColor(const QColor& Color);

// ---- Resolution and fonts -------------------------------------------------------------

// The pixels per inch of the screen, by which point sizes convert: the window layer's one
// value for the process (the desktop's, 96 in tests), 96 where there is no screen.
// Setting it fixes the window layer's value too.
int ScreenPixelsPerInch();
void SetScreenPixelsPerInch(int Value);
// Rounds Number * Numerator / Denominator to the nearest integer; -1 for a zero denominator.
int MulDiv(int Number, int Numerator, int Denominator);

// The installed family that draws a font name of the system (Tahoma, Meiryo, "MS UI
// Gothic", "Default", ...); other names are returned unchanged.
QString SubstituteFontName(const QString& Name);
// The family that draws Japanese text.
QString CjkFontFamily();
// Makes the substitutes known to Qt's font matching, once per process.
void InstallFontSubstitutes();
// The class library's default font.
QString DefFontName();
constexpr int DefFontHeight = -11; // 8 points at 96 pixels per inch
constexpr int DefFontSize = 8;     // a new font's size at the screen's pixels per inch

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;
enum TFontPitch { fpDefault, fpVariable, fpFixed };
enum TFontQuality { fqDefault, fqDraft, fqProof, fqNonAntialiased, fqAntialiased, fqClearType, fqClearTypeNatural };
using TFontCharset = std::uint8_t;
enum : TFontCharset {
    ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, SHIFTJIS_CHARSET = 128,
    HANGEUL_CHARSET = 129, GB2312_CHARSET = 134, CHINESEBIG5_CHARSET = 136, OEM_CHARSET = 255,
};

using TChangeEvent = std::function<void(TPersistent* Sender)>;

// What pens, brushes and fonts share: a change notification that a canvas (or a
// control) listens to.
class TGraphicsObject : public TPersistent {
public:
    TChangeEvent OnChange;

protected:
    virtual void Changed();
    // Stores Value and notifies, unless it is what the field holds.
    template <typename T>
    void Update(T& Field, const T& Value)
    {
        if (Field == Value)
            return;
        Field = Value;
        Changed();
    }
};

class TFont : public TGraphicsObject {
public:
    TFont();
    void Assign(TPersistent* Source) override;

    const QString& GetName() const { return name_; }
    void SetName(const QString& Value);
    // Negative: character height in pixels; positive: cell height (with internal leading).
    int GetHeight() const { return height_; }
    void SetHeight(int Value);
    // Points at PixelsPerInch.
    int GetSize() const;
    void SetSize(int Value);
    TColor GetColor() const { return color_; }
    void SetColor(TColor Value);
    TFontStyles GetStyle() const { return style_; }
    void SetStyle(TFontStyles Value);
    TFontCharset GetCharset() const { return charset_; }
    void SetCharset(TFontCharset Value);
    TFontPitch GetPitch() const { return pitch_; }
    void SetPitch(TFontPitch Value);
    TFontQuality GetQuality() const { return quality_; }
    void SetQuality(TFontQuality Value);
    // Tenths of a degree, counter-clockwise.
    int GetOrientation() const { return orientation_; }
    void SetOrientation(int Value);
    // The resolution at which Size converts to Height; the screen's by default.
    int PixelsPerInch;

    // The Qt font that draws it (substituted family, pixel size).
    QFont ToQFont() const;
    bool Equals(const TFont& Other) const;

private:
    QString name_;
    int height_ = DefFontHeight;
    TColor color_ = clWindowText;
    TFontStyles style_;
    TFontCharset charset_ = DEFAULT_CHARSET;
    TFontPitch pitch_ = fpDefault;
    TFontQuality quality_ = fqDefault;
    int orientation_ = 0;
};

// The Qt font for a face name of the system at a font height: the substituted family,
// with the Japanese face behind it for the characters the family lacks.
QFont SubstitutedQFont(const QString& Name, int Height);

// A Qt font's pixel size for a font height of the system (negative: character height,
// positive: cell height).
int FontPixelSize(const QString& Family, int Height);

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame, psUserStyle, psAlternate };
enum TPenMode {
    pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
    pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor,
};

class TPen : public TGraphicsObject {
public:
    void Assign(TPersistent* Source) override;
    TColor GetColor() const { return color_; }
    void SetColor(TColor Value);
    int GetWidth() const { return width_; }
    void SetWidth(int Value);
    TPenStyle GetStyle() const { return style_; }
    void SetStyle(TPenStyle Value);
    TPenMode GetMode() const { return mode_; }
    void SetMode(TPenMode Value);

private:
    TColor color_ = clBlack;
    int width_ = 1;
    TPenStyle style_ = psSolid;
    TPenMode mode_ = pmCopy;
};

class TBitmap;

enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

class TBrush : public TGraphicsObject {
public:
    TBrush();
    ~TBrush() override;
    void Assign(TPersistent* Source) override;
    TColor GetColor() const { return color_; }
    // Setting a colour turns a clear brush solid, as the class library does.
    void SetColor(TColor Value);
    TBrushStyle GetStyle() const { return style_; }
    void SetStyle(TBrushStyle Value);
    // A pattern bitmap (copied); null clears it. The pattern replaces the style.
    TBitmap* GetBitmap() const { return bitmap_.get(); }
    void SetBitmap(TBitmap* Value);

private:
    TColor color_ = clWhite;
    TBrushStyle style_ = bsSolid;
    std::unique_ptr<TBitmap> bitmap_;
};

// ---- The canvas -----------------------------------------------------------------------

class TGraphic;

enum TCanvasState { csHandleValid, csFontValid, csPenValid, csBrushValid };
using TCanvasStates = TSet<TCanvasState>;

// Raster operations of CopyRect and Draw.
using TCopyMode = std::uint32_t;
constexpr TCopyMode cmBlackness = 0x00000042;
constexpr TCopyMode cmDstInvert = 0x00550009;
constexpr TCopyMode cmMergeCopy = 0x00C000CA;
constexpr TCopyMode cmMergePaint = 0x00BB0226;
constexpr TCopyMode cmNotSrcCopy = 0x00330008;
constexpr TCopyMode cmNotSrcErase = 0x001100A6;
constexpr TCopyMode cmPatCopy = 0x00F00021;
constexpr TCopyMode cmSrcAnd = 0x008800C6;
constexpr TCopyMode cmSrcCopy = 0x00CC0020;
constexpr TCopyMode cmSrcErase = 0x00440328;
constexpr TCopyMode cmSrcInvert = 0x00660046;
constexpr TCopyMode cmSrcPaint = 0x00EE0086;
constexpr TCopyMode cmWhiteness = 0x00FF0062;
// The brush's pattern exclusive-or'ed onto the canvas (PatBlt).
constexpr TCopyMode PATINVERT = 0x005A0049;

// Background modes of text output and hatched brushes.
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
// Stretching modes: HALFTONE smooths, the others take the nearest pixel.
enum : int { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4 };

// A canvas draws through a QPainter: one it begins itself on a paint device (a bitmap's
// image, a printer page, a metafile), or one that a paint event lends it (SetHandle). The
// pen, brush and font are applied to the painter lazily before each drawing operation.
// Coordinates are the class library's: a rectangle's right and bottom edges lie outside
// it, and a line leaves out its last pixel.
class TCanvas : public TPersistent {
public:
    TCanvas();
    // Draws on Device, beginning a painter on it when first needed. Device must outlive
    // the canvas or be detached first (SetDevice(nullptr)).
    explicit TCanvas(QPaintDevice* Device);
    ~TCanvas() override;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // The painter: the lent one, or one begun on the device; null when there is neither.
    QPainter* GetHandle();
    // Lends the canvas a painter that someone else began (null takes it back).
    void SetHandle(QPainter* Painter);
    bool HandleAllocated() const { return painter_ != nullptr; }
    void SetDevice(QPaintDevice* Device);
    QPaintDevice* Device() const { return device_; }

    TFont* GetFont() const { return font_.get(); }
    TPen* GetPen() const { return pen_.get(); }
    TBrush* GetBrush() const { return brush_.get(); }
    void SetFont(TFont* Value) { font_->Assign(Value); }
    void SetPen(TPen* Value) { pen_->Assign(Value); }
    void SetBrush(TBrush* Value) { brush_->Assign(Value); }

    TCopyMode CopyMode = cmSrcCopy;
    int StretchBltMode = COLORONCOLOR;
    TPoint GetPenPos() const { return penPos_; }
    void SetPenPos(const TPoint& P) { penPos_ = P; }

    // Lines and shapes.
    void MoveTo(int X, int Y);
    void LineTo(int X, int Y);
    void Rectangle(int X1, int Y1, int X2, int Y2);
    void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
    void RoundRect(int X1, int Y1, int X2, int Y2, int X3, int Y3);
    void Ellipse(int X1, int Y1, int X2, int Y2);
    void Ellipse(const TRect& R) { Ellipse(R.Left, R.Top, R.Right, R.Bottom); }
    void Polygon(const QList<TPoint>& Points);
    void Polyline(const QList<TPoint>& Points);
    // Fills with the brush; no outline.
    void FillRect(const TRect& R);
    // A one-pixel frame in the brush's colour.
    void FrameRect(const TRect& R);
    // Fills R with the brush's pattern by Rop: cmPatCopy copies it, PATINVERT inverts by
    // it (twice restores), cmDstInvert inverts, cmBlackness and cmWhiteness fill.
    void PatBlt(const TRect& R, TCopyMode Rop);
    // The dotted focus frame, drawn by inverting.
    void DrawFocusRect(const TRect& R);
    TColor GetPixel(int X, int Y);
    void SetPixel(int X, int Y, TColor Color);

    // Text: Y is the top of the text cell. A solid brush fills the cell behind the text
    // in its colour; a clear one leaves the background.
    void TextOut(int X, int Y, const QString& Text);
    // Text clipped to R; a solid brush fills R first.
    void TextRect(const TRect& R, int X, int Y, const QString& Text);
    int TextWidth(const QString& Text);
    int TextHeight(const QString& Text);
    TSize TextExtent(const QString& Text);
    // OPAQUE with a solid brush, TRANSPARENT otherwise, until SetBkMode says otherwise;
    // the next change of the brush sets it by the brush again.
    int GetBkMode() const;
    void SetBkMode(int Mode);

    // Graphics.
    void Draw(int X, int Y, TGraphic* Graphic);
    void StretchDraw(const TRect& R, TGraphic* Graphic);
    // Copies Source of Canvas into Dest (stretching) with CopyMode.
    void CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source);
    // Draws Image at Dest (stretching Source) with CopyMode; the blit every other
    // drawing of pictures ends in.
    void DrawImage(const TRect& Dest, const QImage& Image, const QRect& Source);

    // Clipping, in the canvas's own coordinates. No clip region means the whole device.
    TRect GetClipRect();
    bool HasClipRegion() const { return hasClip_; }
    QRegion GetClipRegion() const { return clip_; }
    // Null removes the clip region.
    void SelectClipRgn(const QRegion* Region);
    void IntersectClipRect(const TRect& R);
    void ExcludeClipRect(const TRect& R);
    void OffsetClipRgn(int dx, int dy);

    // Makes the next drawing build pen, brush and font anew. (A painter used directly in
    // between gets the canvas's pen, brush and font back at the next canvas drawing.)
    void Refresh();
    // Ends the painter the canvas began (the device can then be read or resized); the
    // next drawing begins a new one with the same pen, brush, font and clip region.
    virtual void FreeHandle();

    std::function<void(TCanvas* Sender)> OnChange;
    std::function<void(TCanvas* Sender)> OnChanging;

protected:
    // Begins the painter on demand; a subclass may make its device first.
    virtual void CreateHandle();
    void RequiredState(TCanvasStates State);
    void Changing();
    void Changed();
    // The size of the device, for the clip rectangle without a region.
    virtual TRect DeviceRect() const;
    // The pixels that CopyRect reads from this canvas; null when it draws on no image.
    virtual const QImage* SourceImage();

private:
    void ApplyPen();
    void ApplyBrush();
    void ApplyFont();
    void ApplyClip();
    void DrawShape(const std::function<void(QPainter&)>& Fill, const std::function<void(QPainter&)>& Outline);
    void FillWithBrush(const QRect& R);

    std::unique_ptr<TFont> font_;
    std::unique_ptr<TPen> pen_;
    std::unique_ptr<TBrush> brush_;
    struct Cache;
    std::unique_ptr<Cache> cache_;
    QPaintDevice* device_ = nullptr;
    QPainter* painter_ = nullptr;
    std::unique_ptr<QPainter> ownPainter_;
    TCanvasStates state_;
    TPoint penPos_;
    QRegion clip_;
    bool hasClip_ = false;
    int bkMode_ = 0;
};

// ---- Graphics -------------------------------------------------------------------------

// A picture that a canvas can draw: a bitmap, a picture format, a metafile.
class TGraphic : public TPersistent {
public:
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual void SetWidth(int Value) = 0;
    virtual void SetHeight(int Value) = 0;
    virtual bool Empty() const;
    bool GetTransparent() const { return transparent_; }
    virtual void SetTransparent(bool Value);

    virtual bool LoadFromFile(const QString& FileName);
    virtual bool SaveToFile(const QString& FileName);
    virtual bool LoadFromStream(QIODevice* Stream) = 0;
    virtual bool SaveToStream(QIODevice* Stream) = 0;

    // Draws the graphic stretched into R of ACanvas.
    virtual void Draw(TCanvas* ACanvas, const TRect& R) = 0;
    // A new graphic of the same kind holding a copy of this one.
    virtual std::unique_ptr<TGraphic> Clone() const = 0;

    TChangeEvent OnChange;

protected:
    virtual void Changed();
    template <typename G>
    static std::unique_ptr<TGraphic> CloneAs(const G& Self)
    {
        auto g = std::make_unique<G>();
        g->Assign(const_cast<G*>(&Self));
        return g;
    }
    bool transparent_ = false;
};

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TTransparentMode { tmAuto, tmFixed };
enum TAlphaFormat { afIgnored, afDefined };

// A bitmap on a QImage. pf24bit (the default) and pfDevice are RGB32 images, pf32bit
// keeps an alpha channel, the smaller formats keep their own depth.
class TBitmap : public TGraphic {
public:
    TBitmap();
    TBitmap(int Width, int Height);
    ~TBitmap() override;
    void Assign(TPersistent* Source) override;

    int GetWidth() const override { return image_.width(); }
    int GetHeight() const override { return image_.height(); }
    void SetWidth(int Value) override { SetSize(Value, GetHeight()); }
    void SetHeight(int Value) override { SetSize(GetWidth(), Value); }
    // Keeps the overlapping part; new pixels are white.
    void SetSize(int Width, int Height);
    bool Empty() const override { return image_.isNull(); }

    TPixelFormat GetPixelFormat() const { return pixelFormat_; }
    void SetPixelFormat(TPixelFormat Value);
    // With tmAuto the colour of the bottom-left pixel is transparent.
    TColor GetTransparentColor() const;
    // Sets the mode to tmFixed.
    void SetTransparentColor(TColor Value);
    TTransparentMode GetTransparentMode() const { return transparentMode_; }
    void SetTransparentMode(TTransparentMode Value);
    // afDefined: a 32-bit bitmap is drawn through its alpha channel (pictures with alpha
    // come so); afIgnored: it is drawn opaque.
    TAlphaFormat GetAlphaFormat() const { return alphaFormat_; }
    void SetAlphaFormat(TAlphaFormat Value) { alphaFormat_ = Value; }

    // The bitmap's canvas; drawing on it changes the image.
    TCanvas* GetCanvas() const { return canvas_.get(); }
    // The pixel row Row for writing; null outside the bitmap. The canvas's painter ends
    // first, so the row stays valid until the next drawing on the canvas.
    std::uint8_t* ScanLine(int Row);

    // The pixels, after the canvas's drawing.
    const QImage& Image() const;
    void SetImage(const QImage& Image);
    // The picture as drawn: transparent pixels cleared when Transparent is set.
    QImage DrawnImage() const;

    bool LoadFromStream(QIODevice* Stream) override; // BMP
    bool SaveToStream(QIODevice* Stream) override;   // BMP
    void Draw(TCanvas* ACanvas, const TRect& R) override;
    std::unique_ptr<TGraphic> Clone() const override { return CloneAs<TBitmap>(*this); }

private:
    QImage& Pixels();
    void NewImage(int Width, int Height);

    QImage image_;
    TPixelFormat pixelFormat_ = pfDevice;
    TTransparentMode transparentMode_ = tmAuto;
    TColor transparentColor_ = clDefault;
    TAlphaFormat alphaFormat_ = afIgnored;
    std::unique_ptr<TCanvas> canvas_;
};

// A picture held as pixels in one file format: PNG, JPEG (through libjpeg) or GIF (read
// only; saved as PNG is refused).
class TRasterGraphic : public TGraphic {
public:
    void Assign(TPersistent* Source) override;
    int GetWidth() const override { return image_.width(); }
    int GetHeight() const override { return image_.height(); }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    bool Empty() const override { return image_.isNull(); }
    bool LoadFromStream(QIODevice* Stream) override;
    bool SaveToStream(QIODevice* Stream) override;
    void Draw(TCanvas* ACanvas, const TRect& R) override;
    const QImage& Image() const { return image_; }
    void SetImage(const QImage& Image);

protected:
    virtual bool Decode(const QByteArray& Data, QImage& Image) = 0;
    virtual bool Encode(const QImage& Image, QByteArray& Data) = 0;
    QImage image_;
};

class TPngImage : public TRasterGraphic {
public:
    std::unique_ptr<TGraphic> Clone() const override { return CloneAs<TPngImage>(*this); }
protected:
    bool Decode(const QByteArray& Data, QImage& Image) override;
    bool Encode(const QImage& Image, QByteArray& Data) override;
};

class TJPEGImage : public TRasterGraphic {
public:
    std::unique_ptr<TGraphic> Clone() const override { return CloneAs<TJPEGImage>(*this); }
    // 1..100, for saving.
    int CompressionQuality = 90;
    bool Grayscale = false;

protected:
    bool Decode(const QByteArray& Data, QImage& Image) override;
    bool Encode(const QImage& Image, QByteArray& Data) override;
};

// A GIF picture with all of its frames. While Animate is on, the frames follow each other
// with their own delays on the main thread's timer, over and over, and each step is a
// change of the graphic (its picture's image redraws).
class TGIFImage : public TRasterGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;
    std::unique_ptr<TGraphic> Clone() const override { return CloneAs<TGIFImage>(*this); }
    void Assign(TPersistent* Source) override;
    bool LoadFromStream(QIODevice* Stream) override;

    int FrameCount() const { return int(frames_.size()); }
    int GetFrameIndex() const { return frameIndex_; }
    // Shows that frame; an index outside the frames is ignored.
    void SetFrameIndex(int Value);
    // Milliseconds the frame stays; a frame without a delay stays 100.
    int FrameDelay(int Index) const { return delays_.value(Index); }
    bool GetAnimate() const { return animate_; }
    void SetAnimate(bool Value);

protected:
    bool Decode(const QByteArray& Data, QImage& Image) override;
    bool Encode(const QImage& Image, QByteArray& Data) override;

private:
    void Step();
    QList<QImage> frames_;
    QList<int> delays_;
    int frameIndex_ = 0;
    bool animate_ = false;
    std::unique_ptr<QTimer> timer_;
};

// JPEG through libjpeg: 8-bit grey or RGB images; false on a damaged file.
bool DecodeJpeg(const QByteArray& Data, QImage& Image);
bool EncodeJpeg(const QImage& Image, int Quality, bool Grayscale, QByteArray& Data);

// A picture of any kind: the graphic is chosen by the file's content (BMP, PNG, JPEG,
// GIF, the metafile of this library) when it is loaded.
class TPicture : public TPersistent {
public:
    TPicture();
    ~TPicture() override;
    void Assign(TPersistent* Source) override;

    TGraphic* GetGraphic() const { return graphic_.get(); }
    // A copy of Value (null empties the picture).
    void SetGraphic(TGraphic* Value);
    // The graphic as a bitmap: a bitmap graphic, or a new one that replaces the graphic.
    TBitmap* GetBitmap();
    int GetWidth() const { return graphic_ ? graphic_->GetWidth() : 0; }
    int GetHeight() const { return graphic_ ? graphic_->GetHeight() : 0; }

    bool LoadFromFile(const QString& FileName);
    // The format follows the graphic; false for an empty picture.
    bool SaveToFile(const QString& FileName);
    bool LoadFromStream(QIODevice* Stream);
    bool SaveToStream(QIODevice* Stream);

    TChangeEvent OnChange;

private:
    void Changed();
    void Take(std::unique_ptr<TGraphic> Graphic);
    std::unique_ptr<TGraphic> graphic_;
};

// A new graphic of the kind that Data holds (by its signature); null when unknown.
std::unique_ptr<TGraphic> GraphicForData(const QByteArray& Data);

} // namespace vcl
