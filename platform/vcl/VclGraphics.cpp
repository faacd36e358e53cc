/*
 * Implements drawing objects on top of Qt: rectangles and colours, fonts with substitutes, pens
 * and brushes, a canvas that paints through a QPainter, and bitmaps and pictures that load, save
 * and draw themselves. Fonts, pens and brushes report changes to the canvas, which clears the
 * matching state flag and rebuilds the Qt object in the next RequiredState. A drawing method
 * typically calls Changing, brings the painter up to date, paints and calls Changed. A bitmap's
 * canvas must end its painter before the pixels are used, which Pixels and Image see to. TPicture
 * owns one graphic, whose class is picked by the first bytes of the loaded data.
 */
#include "VclGraphics.h"
#include "VclMetafile.h"

#include "WinScreen.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QTimer>
#include <QtEndian>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cmath>
#include <cstdlib>

namespace vcl {

// ---- Geometry -------------------------------------------------------------------------

void InflateRect(TRect& R, int dx, int dy)
{
    // Both sides move, so a width of 10 with dx 2 becomes 14. Negative values shrink, and nothing
    // stops the sides from crossing.
    R.Left -= dx;
    R.Top -= dy;
    R.Right += dx;
    R.Bottom += dy;
}

void OffsetRect(TRect& R, int dx, int dy)
{
    R.Left += dx;
    R.Right += dx;
    R.Top += dy;
    R.Bottom += dy;
}

bool IntersectRect(TRect& Dest, const TRect& A, const TRect& B)
{
    // Worked out in a local first, so that Dest may be the same object as A or B.
    TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
    if (r.IsEmpty()) {
        // Without an overlap Dest becomes all zeros rather than a rectangle with crossed sides.
        Dest = TRect{};
        return false;
    }
    Dest = r;
    return true;
}

bool UnionRect(TRect& Dest, const TRect& A, const TRect& B)
{
    // An empty rectangle must not pull the union towards its position, so the other one is taken
    // as it is. With both empty, Dest is a copy of B and the result is false.
    if (A.IsEmpty())
        Dest = B;
    else if (B.IsEmpty())
        Dest = A;
    else
        Dest = TRect{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right), std::max(A.Bottom, B.Bottom)};
    return !Dest.IsEmpty();
}

// Right and Bottom of a TRect lie one past the last pixel, while QRect::right() is the last pixel
// itself. Both conversions therefore go by width: Left 10, Right 20 is a QRect of width 10 with
// right() 19, and 10 + 10 gives 20 back.
QRect ToQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top); }
TRect FromQRect(const QRect& R) { return TRect{R.left(), R.top(), R.left() + R.width(), R.top() + R.height()}; }

// ---- Colours --------------------------------------------------------------------------

TColor GetSysColor(int Index)
{
    // The Windows classic colours that a desktop without themes shows.
    static const TColor colors[] = {
        RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219),
        RGB(240, 240, 240), RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),
        RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(180, 180, 180), RGB(244, 247, 252),
        RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255), RGB(240, 240, 240),
        RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
        RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),
        RGB(255, 255, 225), RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234),
        RGB(215, 228, 242), RGB(0, 120, 215),   RGB(240, 240, 240),
    };
    // The table has 31 entries, 0 to 30; any other index gives black.
    if (Index < 0 || Index >= int(std::size(colors)))
        return clBlack;
    return colors[Index];
}

TColor ColorToRGB(TColor Color)
{
    // A system colour carries its table index in the low byte. Other colours pass through
    // unchanged.
    if (IsSystemColor(Color))
        return GetSysColor(Color & 0xFF);
    return Color;
}

QColor ColorToQColor(TColor Color)
{
    // Resolved first, because the low byte of a system colour is an index and would otherwise be
    // read as red.
    TColor c = ColorToRGB(Color);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// The alpha of Color is dropped.
TColor QColorToColor(const QColor& Color) { return RGB(Color.red(), Color.green(), Color.blue()); }

// ---- Resolution and fonts -------------------------------------------------------------

int ScreenPixelsPerInch()
{
    // Where there is no screen (a program that only prints) the class library's own 96.
    const int dpi = win::GetScreenDeviceCaps(win::LOGPIXELSY);
    return dpi > 0 ? dpi : 96;
}

void SetScreenPixelsPerInch(int Value)
{
    if (Value > 0)
        win::SetScreenDpi(Value);
}

int MulDiv(int Number, int Numerator, int Denominator)
{
    // Division by zero is answered with -1, which a caller cannot tell from a true result of -1.
    if (Denominator == 0)
        return -1;
    // The product is formed in 64 bits, so two large ints do not overflow it. Rounding works on
    // the magnitudes and takes halves away from zero: 10 * 96 / 72 gives 13, and -5 * 1 / 2 gives
    // -3.
    long long p = (long long)Number * Numerator;
    long long q = Denominator;
    bool negative = (p < 0) != (q < 0);
    p = std::llabs(p);
    q = std::llabs(q);
    long long r = (p + q / 2) / q;
    return int(negative ? -r : r);
}

namespace {

enum class Face { Sans, Serif, Mono, Cjk };

struct FontSubstitute {
    const char16_t* name;
    Face face;
};

// The Windows names the system asks for; compared without regard to case.
const FontSubstitute kFontSubstitutes[] = {
    {u"Default", Face::Sans}, {u"Tahoma", Face::Sans}, {u"MS Sans Serif", Face::Sans},
    {u"Microsoft Sans Serif", Face::Sans}, {u"MS Shell Dlg", Face::Sans}, {u"MS Shell Dlg 2", Face::Sans},
    {u"Segoe UI", Face::Sans}, {u"Arial", Face::Sans}, {u"Verdana", Face::Sans}, {u"System", Face::Sans},
    {u"Times New Roman", Face::Serif}, {u"Georgia", Face::Serif},
    {u"Courier New", Face::Mono}, {u"Courier", Face::Mono}, {u"Consolas", Face::Mono},
    {u"Lucida Console", Face::Mono}, {u"Terminal", Face::Mono},
    {u"Meiryo", Face::Cjk}, {u"Meiryo UI", Face::Cjk}, {u"MS UI Gothic", Face::Cjk},
    {u"MS Gothic", Face::Cjk}, {u"MS PGothic", Face::Cjk}, {u"MS Mincho", Face::Cjk},
    {u"MS PMincho", Face::Cjk}, {u"Yu Gothic", Face::Cjk}, {u"Yu Gothic UI", Face::Cjk},
    {u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", Face::Cjk},           // ＭＳ ゴシック
    {u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF", Face::Cjk},     // ＭＳ Ｐゴシック
    {u"\u30E1\u30A4\u30EA\u30AA", Face::Cjk},                         // メイリオ
    {u"SimSun", Face::Cjk}, {u"Microsoft YaHei", Face::Cjk}, {u"MingLiU", Face::Cjk},
    {u"Malgun Gothic", Face::Cjk}, {u"Gulim", Face::Cjk},
};

// The order of the candidates is the order of preference. The result is empty if none is
// installed.
QString InstalledFamily(std::initializer_list<const char16_t*> candidates)
{
    const QStringList families = QFontDatabase::families();
    for (const char16_t* c : candidates) {
        QString name = QString::fromUtf16(c);
        if (families.contains(name, Qt::CaseInsensitive))
            return name;
    }
    return QString();
}

QString FaceFamily(Face face)
{
    switch (face) {
    case Face::Sans: return QStringLiteral("DejaVu Sans");
    case Face::Serif: return QStringLiteral("DejaVu Serif");
    case Face::Mono: return QStringLiteral("DejaVu Sans Mono");
    // Without an installed CJK family the sans face stands in, so this case does not return an
    // empty name.
    case Face::Cjk: {
        QString cjk = CjkFontFamily();
        return cjk.isEmpty() ? QStringLiteral("DejaVu Sans") : cjk;
    }
    }
    return QString();
}

} // namespace

namespace {
// Qt's font database needs a QGuiApplication. Until there is one, the functions below put their
// work off instead of remembering a wrong answer.
bool FontsReady() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }
} // namespace

QString CjkFontFamily()
{
    // Looked up once the application's font database exists.
    static QString family;
    // Kept apart from family because an empty name is a final answer too. Before the application
    // exists nothing is marked as resolved, so a later call looks again.
    static bool resolved = false;
    if (!resolved && FontsReady()) {
        family = InstalledFamily({u"IPAPGothic", u"IPAGothic", u"Noto Sans CJK JP", u"Noto Sans JP"});
        resolved = true;
    }
    return family;
}

QString DefFontName() { return QStringLiteral("Tahoma"); }

QString SubstituteFontName(const QString& Name)
{
    // Asked for with every font that is made: the table is looked up by the folded name.
    static const QHash<QString, Face> faces = [] {
        QHash<QString, Face> table;
        for (const FontSubstitute& s : kFontSubstitutes)
            table.insert(QString::fromUtf16(s.name).toCaseFolded(), s.face);
        return table;
    }();
    const auto it = faces.constFind(Name.toCaseFolded());
    // A name that is not in the table is returned as it came, so other fonts are asked for by
    // their own name.
    return it == faces.constEnd() ? Name : FaceFamily(*it);
}

void InstallFontSubstitutes()
{
    // The work is done once. A call made too early returns without setting the flag and leaves it
    // to a later call.
    static bool installed = false;
    if (installed || !FontsReady())
        return;
    installed = true;
    const QString cjk = CjkFontFamily();
    for (const FontSubstitute& s : kFontSubstitutes) {
        QStringList list{FaceFamily(s.face)};
        // The CJK family follows the main one as a fallback for characters that one lacks. For the
        // CJK face it is already the first entry and is not added twice.
        if (!cjk.isEmpty() && !list.contains(cjk))
            list << cjk;
        QFont::insertSubstitutions(QString::fromUtf16(s.name), list);
    }
}

int FontPixelSize(const QString& Family, int Height)
{
    // A negative height is the em size itself: -11 gives 11 pixels.
    if (Height < 0)
        return -Height;
    if (Height == 0)
        return -DefFontHeight;
    // A positive height is the cell height: scale the em size by em / (ascent + descent).
    static QHash<QString, double> ratios;
    // The ratio is measured once per family, at 1000 pixels, where rounding hardly matters. If the
    // metrics there are 1250 high, the ratio is 0.8 and a Height of 20 gives 16 pixels.
    auto it = ratios.find(Family);
    if (it == ratios.end()) {
        QFont f(Family);
        f.setPixelSize(1000);
        QFontMetricsF m(f);
        it = ratios.insert(Family, m.height() > 0 ? 1000.0 / m.height() : 1.0);
    }
    // Qt needs a pixel size above zero, so very small heights end at 1.
    return std::max(1, int(std::lround(Height * it.value())));
}

void TGraphicsObject::Changed()
{
    if (OnChange)
        OnChange(this);
}

// The height is computed from PixelsPerInch, so that member must be declared before height_. It is
// negative because it counts em pixels: a size of 8 points at 96 dots per inch would be -11.
TFont::TFont() : PixelsPerInch(ScreenPixelsPerInch()), name_(DefFontName()), height_(-MulDiv(DefFontSize, PixelsPerInch, 72))
{
}

void TFont::Assign(TPersistent* Source)
{
    if (auto* f = dynamic_cast<TFont*>(Source)) {
        if (f == this)
            return;
        // The fields are set directly, so that listeners hear one Changed for the whole copy. For
        // the height, -11 at 96 dots per inch is 8 points and becomes -21 at 192; a positive cell
        // height is copied unchanged.
        name_ = f->name_;
        // The size in points is what carries over between resolutions.
        height_ = f->PixelsPerInch == PixelsPerInch || f->height_ > 0 ? f->height_ : -MulDiv(f->GetSize(), PixelsPerInch, 72);
        color_ = f->color_;
        style_ = f->style_;
        charset_ = f->charset_;
        pitch_ = f->pitch_;
        quality_ = f->quality_;
        orientation_ = f->orientation_;
        Changed();
        return;
    }
    TGraphicsObject::Assign(Source);
}

void TFont::SetName(const QString& Value)
{
    // An empty name is ignored and the font keeps the one it has.
    if (Value.isEmpty() || Value == name_)
        return;
    name_ = Value;
    Changed();
}

void TFont::SetHeight(int Value) { Update(height_, Value); }

// Height -11 at 96 dots per inch is 8.25 points, returned as 8. A positive cell height comes out
// as a negative size, which SetSize turns back into a positive height.
int TFont::GetSize() const { return -MulDiv(height_, 72, PixelsPerInch); }
void TFont::SetSize(int Value) { SetHeight(-MulDiv(Value, PixelsPerInch, 72)); }

void TFont::SetColor(TColor Value) { Update(color_, Value); }

void TFont::SetStyle(TFontStyles Value) { Update(style_, Value); }

void TFont::SetCharset(TFontCharset Value) { Update(charset_, Value); }

void TFont::SetPitch(TFontPitch Value) { Update(pitch_, Value); }

void TFont::SetQuality(TFontQuality Value) { Update(quality_, Value); }

void TFont::SetOrientation(int Value) { Update(orientation_, Value); }

QFont SubstitutedQFont(const QString& Name, int Height)
{
    // The substitutes are registered before the font is made, so that Qt can use them when it
    // matches the family.
    InstallFontSubstitutes();
    const QString family = SubstituteFontName(Name);
    QFont f(family);
    QStringList families{family};
    const QString cjk = CjkFontFamily();
    if (!cjk.isEmpty() && cjk != family)
        families << cjk;
    f.setFamilies(families);
    f.setPixelSize(FontPixelSize(family, Height));
    // The system's text output does not kern; widths must add up character by character.
    f.setKerning(false);
    return f;
}

// Carries over only what a QFont can hold. Colour and orientation are left out, and the canvas
// reads them from the TFont when it draws text.
QFont TFont::ToQFont() const
{
    QFont f = SubstitutedQFont(name_, height_);
    f.setBold(style_.Contains(fsBold));
    f.setItalic(style_.Contains(fsItalic));
    f.setUnderline(style_.Contains(fsUnderline));
    f.setStrikeOut(style_.Contains(fsStrikeOut));
    f.setFixedPitch(pitch_ == fpFixed);
    // The hint steers Qt to a monospaced face when it cannot match the family by name.
    if (pitch_ == fpFixed)
        f.setStyleHint(QFont::TypeWriter);
    if (quality_ == fqNonAntialiased || quality_ == fqDraft)
        f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

// Names are compared without regard to case, although SetName treats a change of case as a new
// name. PixelsPerInch takes no part.
bool TFont::Equals(const TFont& Other) const
{
    return name_.compare(Other.name_, Qt::CaseInsensitive) == 0 && height_ == Other.height_ && color_ == Other.color_ &&
           style_ == Other.style_ && charset_ == Other.charset_ && pitch_ == Other.pitch_ &&
           quality_ == Other.quality_ && orientation_ == Other.orientation_;
}

void TPen::Assign(TPersistent* Source)
{
    if (auto* p = dynamic_cast<TPen*>(Source)) {
        if (p == this)
            return;
        color_ = p->color_;
        width_ = p->width_;
        style_ = p->style_;
        mode_ = p->mode_;
        Changed();
        return;
    }
    TGraphicsObject::Assign(Source);
}

void TPen::SetColor(TColor Value) { Update(color_, Value); }

// Negative widths become 0, which the canvas draws as a line of one pixel.
void TPen::SetWidth(int Value) { Update(width_, std::max(0, Value)); }

void TPen::SetStyle(TPenStyle Value) { Update(style_, Value); }

void TPen::SetMode(TPenMode Value) { Update(mode_, Value); }

// Defined here, where TBitmap is a complete type, as the unique_ptr that holds the pattern needs
// it to delete the bitmap.
TBrush::TBrush() = default;
TBrush::~TBrush() = default;

void TBrush::Assign(TPersistent* Source)
{
    if (auto* b = dynamic_cast<TBrush*>(Source)) {
        if (b == this)
            return;
        color_ = b->color_;
        style_ = b->style_;
        // The pattern is copied deeply: each brush owns its bitmap, and later changes to the
        // source's do not show here.
        bitmap_.reset();
        if (b->bitmap_) {
            bitmap_ = std::make_unique<TBitmap>();
            bitmap_->Assign(b->bitmap_.get());
        }
        Changed();
        return;
    }
    TGraphicsObject::Assign(Source);
}

void TBrush::SetColor(TColor Value)
{
    // Setting a colour makes a clear brush solid, so for a clear brush even the same colour is a
    // change.
    if (Value == color_ && style_ != bsClear)
        return;
    color_ = Value;
    if (style_ == bsClear)
        style_ = bsSolid;
    Changed();
}

void TBrush::SetStyle(TBrushStyle Value) { Update(style_, Value); }

void TBrush::SetBitmap(TBitmap* Value)
{
    bitmap_.reset();
    // The brush keeps a copy of the pattern. Null takes the pattern away, and the colour and style
    // count again.
    if (Value) {
        bitmap_ = std::make_unique<TBitmap>();
        bitmap_->Assign(Value);
    }
    Changed();
}

// ---- The canvas -----------------------------------------------------------------------

namespace {

// In the mode names the pen is Qt's source and the surface its destination: pmMaskPenNot, pen and
// not surface, is SourceAndNotDestination.
QPainter::CompositionMode PenModeComposition(TPenMode mode)
{
    switch (mode) {
    case pmBlack: return QPainter::RasterOp_ClearDestination;
    case pmWhite: return QPainter::RasterOp_SetDestination;
    case pmNop: return QPainter::CompositionMode_Destination;
    case pmNot: return QPainter::RasterOp_NotDestination;
    case pmCopy: return QPainter::CompositionMode_SourceOver;
    case pmNotCopy: return QPainter::RasterOp_NotSource;
    case pmMergePenNot: return QPainter::RasterOp_SourceOrNotDestination;
    case pmMaskPenNot: return QPainter::RasterOp_SourceAndNotDestination;
    case pmMergeNotPen: return QPainter::RasterOp_NotSourceOrDestination;
    case pmMaskNotPen: return QPainter::RasterOp_NotSourceAndDestination;
    case pmMerge: return QPainter::RasterOp_SourceOrDestination;
    case pmNotMerge: return QPainter::RasterOp_NotSourceAndNotDestination;
    case pmMask: return QPainter::RasterOp_SourceAndDestination;
    case pmNotMask: return QPainter::RasterOp_NotSourceOrNotDestination;
    case pmXor: return QPainter::RasterOp_SourceXorDestination;
    case pmNotXor: return QPainter::RasterOp_NotSourceXorDestination;
    }
    return QPainter::CompositionMode_SourceOver;
}

QPainter::CompositionMode CopyModeComposition(TCopyMode mode)
{
    switch (mode) {
    case cmSrcAnd: return QPainter::RasterOp_SourceAndDestination;
    case cmSrcPaint: return QPainter::RasterOp_SourceOrDestination;
    case cmSrcInvert: return QPainter::RasterOp_SourceXorDestination;
    case cmNotSrcCopy: return QPainter::RasterOp_NotSource;
    case cmMergePaint: return QPainter::RasterOp_NotSourceOrDestination;
    case cmSrcErase: return QPainter::RasterOp_SourceAndNotDestination;
    case cmNotSrcErase: return QPainter::RasterOp_NotSourceAndNotDestination;
    // A mode not listed is a plain copy. Blackness, whiteness and inversion do not get this far,
    // since DrawImage handles them itself.
    default: return QPainter::CompositionMode_SourceOver;
    }
}

Qt::BrushStyle HatchStyle(TBrushStyle style)
{
    switch (style) {
    case bsSolid: return Qt::SolidPattern;
    case bsClear: return Qt::NoBrush;
    case bsHorizontal: return Qt::HorPattern;
    case bsVertical: return Qt::VerPattern;
    case bsFDiagonal: return Qt::FDiagPattern;
    case bsBDiagonal: return Qt::BDiagPattern;
    case bsCross: return Qt::CrossPattern;
    case bsDiagCross: return Qt::DiagCrossPattern;
    }
    return Qt::SolidPattern;
}

QBrush MakeBrush(const TBrush& b)
{
    // A pattern that is not empty wins over colour and style.
    if (b.GetBitmap() && !b.GetBitmap()->Empty())
        return QBrush(b.GetBitmap()->Image());
    return QBrush(ColorToQColor(b.GetColor()), HatchStyle(b.GetStyle()));
}

// The class library leaves out the last pixel of a line. Qt does so too for thin pens
// with flat caps; a wide pen's line is drawn to the end.
void DrawLine(QPainter& p, const QPoint& from, const QPoint& to)
{
    // A line with equal ends consists only of its last pixel, so nothing is drawn.
    if (from != to)
        p.drawLine(from, to);
}

// The corners may come in any order, and the larger coordinates are exclusive: (0, 0, 10, 5) and
// (10, 5, 0, 0) both give a rectangle of 10 by 5 at the origin.
QRect Normalized(int x1, int y1, int x2, int y2)
{
    return QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2) - 1, std::max(y1, y2) - 1));
}

} // namespace

// The Qt objects made from the pen, brush and font, rebuilt when those change.
struct TCanvas::Cache {
    QPen pen;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    QBrush brush;
    Qt::BGMode bgMode = Qt::OpaqueMode;
    QColor background;
    QFont font;
};

TCanvas::TCanvas()
    : font_(std::make_unique<TFont>()), pen_(std::make_unique<TPen>()), brush_(std::make_unique<TBrush>()),
      cache_(std::make_unique<Cache>())
{
    // The handlers only mark the state as stale. The Qt object is built at the next use, so
    // several changes in a row cost one rebuild.
    font_->OnChange = [this](TPersistent*) { state_.Exclude(csFontValid); };
    pen_->OnChange = [this](TPersistent*) { state_.Exclude(csPenValid); };
    brush_->OnChange = [this](TPersistent*) {
        // A new brush sets the background mode again, as selecting it does.
        bkMode_ = 0;
        state_.Exclude(csBrushValid);
    };
}

TCanvas::TCanvas(QPaintDevice* Device) : TCanvas() { device_ = Device; }

TCanvas::~TCanvas() { FreeHandle(); }

QPainter* TCanvas::GetHandle()
{
    // The result may still be null: there may be no device, the device may have no area, or the
    // painter may fail to begin. Callers have to check.
    if (!painter_)
        CreateHandle();
    return painter_;
}

void TCanvas::SetHandle(QPainter* Painter)
{
    if (Painter == painter_)
        return;
    // The new painter is borrowed: ownPainter_ stays empty, so FreeHandle will not end it. The
    // canvas also forgets its clip, which was meant for the previous surface.
    FreeHandle();
    painter_ = Painter;
    hasClip_ = false;
    clip_ = QRegion();
}

void TCanvas::SetDevice(QPaintDevice* Device)
{
    // The painter must end before its device is exchanged. The clip is kept, and CreateHandle
    // applies it to the next painter.
    FreeHandle();
    device_ = Device;
}

void TCanvas::CreateHandle()
{
    if (painter_ || !device_ || device_->width() <= 0 || device_->height() <= 0)
        return;
    auto p = std::make_unique<QPainter>();
    // The members are set only after begin has succeeded, so a failure leaves no half-made handle
    // and the next GetHandle tries again.
    if (!p->begin(device_))
        return;
    ownPainter_ = std::move(p);
    painter_ = ownPainter_.get();
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setRenderHint(QPainter::TextAntialiasing, true);
    ApplyClip();
}

void TCanvas::FreeHandle()
{
    // Only a painter made by CreateHandle is ended and deleted; one given to SetHandle is merely
    // let go.
    if (ownPainter_) {
        ownPainter_->end();
        ownPainter_.reset();
    }
    painter_ = nullptr;
}

// Clears the flags, so that the next RequiredState builds the pen, brush and font again. Code that
// used the painter directly calls this.
void TCanvas::Refresh() { state_ = TCanvasStates{}; }

void TCanvas::RequiredState(TCanvasStates State)
{
    // The painter may have been used directly since: it gets whatever differs.
    if (!GetHandle())
        return;
    // ApplyPen rebuilds the cache if its flag is off, and the painter is then changed only where
    // it differs. The drawing mode travels with the pen, so a call that asks for the brush alone
    // leaves the mode as it is, and fills have to set their own.
    if (State.Contains(csPenValid)) {
        ApplyPen();
        if (painter_->pen() != cache_->pen)
            painter_->setPen(cache_->pen);
        if (painter_->compositionMode() != cache_->mode)
            painter_->setCompositionMode(cache_->mode);
    }
    if (State.Contains(csBrushValid)) {
        ApplyBrush();
        if (painter_->brush() != cache_->brush)
            painter_->setBrush(cache_->brush);
        if (painter_->backgroundMode() != cache_->bgMode)
            painter_->setBackgroundMode(cache_->bgMode);
        if (painter_->background().color() != cache_->background)
            painter_->setBackground(cache_->background);
    }
    if (State.Contains(csFontValid)) {
        ApplyFont();
        if (painter_->font() != cache_->font)
            painter_->setFont(cache_->font);
    }
}

void TCanvas::ApplyPen()
{
    if (state_.Contains(csPenValid))
        return;
    QPen p;
    if (pen_->GetStyle() == psClear) {
        p = QPen(Qt::NoPen);
    } else {
        p = QPen(ColorToQColor(pen_->GetColor()));
        // Width 0 means a line of one pixel.
        p.setWidth(std::max(1, pen_->GetWidth()));
        switch (pen_->GetStyle()) {
        case psDash: p.setStyle(Qt::DashLine); break;
        case psDot: p.setStyle(Qt::DotLine); break;
        case psDashDot: p.setStyle(Qt::DashDotLine); break;
        case psDashDotDot: p.setStyle(Qt::DashDotDotLine); break;
        case psAlternate: p.setDashPattern({1, 1}); break;
        default: p.setStyle(Qt::SolidLine); break;
        }
        // Flat caps keep a thin line from growing past its ends, which DrawLine relies on. Wide
        // lines get round ends.
        p.setCapStyle(pen_->GetWidth() > 1 ? Qt::RoundCap : Qt::FlatCap);
        p.setJoinStyle(Qt::MiterJoin);
    }
    cache_->pen = p;
    cache_->mode = PenModeComposition(pen_->GetMode());
    state_.Include(csPenValid);
}

void TCanvas::ApplyBrush()
{
    if (state_.Contains(csBrushValid))
        return;
    cache_->brush = MakeBrush(*brush_);
    // The background mode is cached with the brush because, unless it was set by hand, it follows
    // from the brush style.
    cache_->bgMode = GetBkMode() == OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode;
    cache_->background = ColorToQColor(brush_->GetColor());
    state_.Include(csBrushValid);
}

void TCanvas::ApplyFont()
{
    if (state_.Contains(csFontValid))
        return;
    cache_->font = font_->ToQFont();
    state_.Include(csFontValid);
}

void TCanvas::ApplyClip()
{
    if (!painter_)
        return;
    // Without a region of its own the canvas switches clipping off altogether, also on a painter
    // set from outside.
    if (hasClip_)
        painter_->setClipRegion(clip_);
    else
        painter_->setClipping(false);
}

int TCanvas::GetBkMode() const
{
    // 0 means that no mode was set. Then a solid brush gives an opaque background and any other
    // style a transparent one.
    if (bkMode_ != 0)
        return bkMode_;
    return brush_->GetStyle() == bsSolid ? OPAQUE : TRANSPARENT;
}

void TCanvas::SetBkMode(int Mode)
{
    // An unknown mode goes back to 0, that is, to following the brush. The brush flag is cleared
    // because the cached background mode is now out of date.
    bkMode_ = Mode == TRANSPARENT || Mode == OPAQUE ? Mode : 0;
    state_.Exclude(csBrushValid);
}

void TCanvas::Changing()
{
    if (OnChanging)
        OnChanging(this);
}

void TCanvas::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TCanvas::MoveTo(int X, int Y) { penPos_ = TPoint{X, Y}; }

void TCanvas::LineTo(int X, int Y)
{
    Changing();
    // The brush is needed for a line too: its background mode and colour decide what shows in the
    // gaps of a dashed pen.
    RequiredState({csPenValid, csBrushValid});
    if (painter_)
        DrawLine(*painter_, QPoint(penPos_.X, penPos_.Y), QPoint(X, Y));
    // The position moves even when there is no painter, so a chain of LineTo calls stays
    // consistent.
    penPos_ = TPoint{X, Y};
    Changed();
}

void TCanvas::DrawShape(const std::function<void(QPainter&)>& Fill, const std::function<void(QPainter&)>& Outline)
{
    Changing();
    RequiredState({csPenValid, csBrushValid});
    if (!painter_)
        return;
    // Fill and outline are separate passes, so that a shape can give them different extents. The
    // fill runs without a pen and the outline without a brush, and each is put back afterwards to
    // keep the painter in step with the cache.
    const QPen pen = painter_->pen();
    // A brush with a pattern fills even when its style is bsClear.
    if (brush_->GetStyle() != bsClear || brush_->GetBitmap()) {
        painter_->setPen(Qt::NoPen);
        Fill(*painter_);
        painter_->setPen(pen);
    }
    if (pen.style() != Qt::NoPen) {
        const QBrush brush = painter_->brush();
        painter_->setBrush(Qt::NoBrush);
        Outline(*painter_);
        painter_->setBrush(brush);
    }
    Changed();
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2)
{
    const QRect r = Normalized(X1, Y1, X2, Y2);
    // 0 stands for no pen; otherwise the border is at least one pixel wide.
    const int w = pen_->GetStyle() == psClear ? 0 : std::max(1, pen_->GetWidth());
    DrawShape(
        [&](QPainter& p) {
            // Without a pen the filled area is one pixel smaller, as the system does it.
            p.drawRect(w == 0 ? r.adjusted(0, 0, -1, -1) : r);
        },
        [&](QPainter& p) {
            // With a thin pen drawRect covers one pixel more than the rectangle's size to the
            // right and below, so the smaller rectangle ends exactly on the edge of r.
            if (w == 1) {
                p.drawRect(r.adjusted(0, 0, -1, -1));
                return;
            }
            // A wide border lies wholly inside the rectangle, as four filled bands; a wide Qt pen
            // would straddle the edge. With height 10 and width 3 the bands take rows 0 to 2 and 7
            // to 9. Bands wider than the rectangle are cut to it.
            const QColor c = p.pen().color();
            const QRect bands[] = {QRect(r.left(), r.top(), r.width(), w), QRect(r.left(), r.bottom() - w + 1, r.width(), w),
                                   QRect(r.left(), r.top(), w, r.height()), QRect(r.right() - w + 1, r.top(), w, r.height())};
            for (const QRect& b : bands)
                p.fillRect(b.intersected(r), c);
        });
}

void TCanvas::RoundRect(int X1, int Y1, int X2, int Y2, int X3, int Y3)
{
    // X3 and Y3 are the full width and height of the corner ellipse, while Qt takes radii, hence
    // the halves below. The rectangle is one pixel smaller because the pen adds that pixel again.
    const QRect r = Normalized(X1, Y1, X2, Y2).adjusted(0, 0, -1, -1);
    DrawShape([&](QPainter& p) { p.drawRoundedRect(r, X3 / 2.0, Y3 / 2.0); },
              [&](QPainter& p) { p.drawRoundedRect(r, X3 / 2.0, Y3 / 2.0); });
}

void TCanvas::Ellipse(int X1, int Y1, int X2, int Y2)
{
    const QRect r = Normalized(X1, Y1, X2, Y2).adjusted(0, 0, -1, -1);
    DrawShape([&](QPainter& p) { p.drawEllipse(r); }, [&](QPainter& p) { p.drawEllipse(r); });
}

void TCanvas::Polygon(const QList<TPoint>& Points)
{
    QPolygon poly;
    for (const TPoint& pt : Points)
        poly << QPoint(pt.X, pt.Y);
    // Under the odd-even rule an area that the sides enclose twice stays unfilled. drawPolygon
    // closes the figure, so the first point need not be repeated.
    DrawShape([&](QPainter& p) { p.drawPolygon(poly, Qt::OddEvenFill); },
              [&](QPainter& p) { p.drawPolygon(poly, Qt::OddEvenFill); });
}

void TCanvas::Polyline(const QList<TPoint>& Points)
{
    if (Points.size() < 2)
        return;
    Changing();
    RequiredState({csPenValid});
    if (painter_) {
        // With a thin pen each segment begins on the pixel that the one before left out, so only
        // the end of the whole line stays open. The pen position is not moved.
        for (qsizetype i = 0; i + 1 < Points.size(); ++i)
            DrawLine(*painter_, QPoint(Points[i].X, Points[i].Y), QPoint(Points[i + 1].X, Points[i + 1].Y));
    }
    Changed();
}

// The caller must have checked painter_ and applied the brush. The mode stays at plain painting
// afterwards; RequiredState brings back the pen's mode when the pen is next asked for.
void TCanvas::FillWithBrush(const QRect& R)
{
    // Fills copy the brush whatever the pen mode.
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_->fillRect(R, painter_->brush());
}

void TCanvas::FillRect(const TRect& R)
{
    Changing();
    RequiredState({csBrushValid});
    if (painter_ && (brush_->GetStyle() != bsClear || brush_->GetBitmap()))
        FillWithBrush(ToQRect(R).normalized());
    Changed();
}

void TCanvas::PatBlt(const TRect& R, TCopyMode Rop)
{
    Changing();
    RequiredState({csBrushValid});
    const QRect r = ToQRect(R).normalized();
    if (painter_ && !r.isEmpty()) {
        switch (Rop) {
        // Exclusive or with the brush: a second call with the same brush restores the pixels.
        case PATINVERT:
            painter_->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            painter_->fillRect(r, painter_->brush());
            break;
        case cmDstInvert:
            // The result depends on the destination alone; white only gives the fill something to
            // paint with.
            painter_->setCompositionMode(QPainter::RasterOp_NotDestination);
            painter_->fillRect(r, Qt::white);
            break;
        case cmBlackness:
        case cmWhiteness:
            painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter_->fillRect(r, Rop == cmBlackness ? Qt::black : Qt::white);
            break;
        // Any other operation paints the brush plainly.
        default:
            FillWithBrush(r);
            break;
        }
        painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    Changed();
}

void TCanvas::FrameRect(const TRect& R)
{
    Changing();
    RequiredState({csBrushValid});
    const QRect r = ToQRect(R);
    if (painter_ && brush_->GetStyle() != bsClear && r.width() > 0 && r.height() > 0) {
        // The frame is one pixel wide, lies inside R and uses the brush, whatever pen is set.
        FillWithBrush(QRect(r.left(), r.top(), r.width(), 1));
        FillWithBrush(QRect(r.left(), r.bottom(), r.width(), 1));
        FillWithBrush(QRect(r.left(), r.top(), 1, r.height()));
        FillWithBrush(QRect(r.right(), r.top(), 1, r.height()));
    }
    Changed();
}

void TCanvas::DrawFocusRect(const TRect& R)
{
    Changing();
    // Asks for none of the pen, brush and font: only the painter is needed here.
    RequiredState({csHandleValid});
    const QRect r = ToQRect(R);
    if (painter_ && r.width() > 0 && r.height() > 0) {
        painter_->save();
        painter_->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        // Every other pixel of the frame, so that a second call restores it.
        for (int x = r.left(); x <= r.right(); ++x) {
            if (((x - r.left()) & 1) == 0) {
                painter_->fillRect(QRect(x, r.top(), 1, 1), Qt::white);
                // In a frame one pixel high the top and bottom are the same row, and inverting it
                // twice would wipe out the dots. The width check below does the same for the
                // sides.
                if (r.height() > 1)
                    painter_->fillRect(QRect(x, r.bottom(), 1, 1), Qt::white);
            }
        }
        // Leaves out the first and last row, whose corner pixels were already inverted by the loop
        // above.
        for (int y = r.top() + 1; y < r.bottom(); ++y) {
            if (((y - r.top()) & 1) == 0) {
                painter_->fillRect(QRect(r.left(), y, 1, 1), Qt::white);
                if (r.width() > 1)
                    painter_->fillRect(QRect(r.right(), y, 1, 1), Qt::white);
            }
        }
        painter_->restore();
    }
    Changed();
}

TColor TCanvas::GetPixel(int X, int Y)
{
    GetHandle();
    QPaintDevice* d = painter_ ? painter_->device() : device_;
    // Pixels can be read back only from a QImage. Any other device, or a point outside the image,
    // gives clNone.
    if (auto* img = dynamic_cast<QImage*>(d); img && img->valid(X, Y))
        return QColorToColor(img->pixelColor(X, Y));
    return clNone;
}

void TCanvas::SetPixel(int X, int Y, TColor Color)
{
    Changing();
    if (GetHandle()) {
        // Source mode replaces the pixel outright, alpha included, where the usual mode would
        // blend.
        painter_->setCompositionMode(QPainter::CompositionMode_Source);
        painter_->fillRect(QRect(X, Y, 1, 1), ColorToQColor(Color));
    }
    Changed();
}

void TCanvas::TextOut(int X, int Y, const QString& Text)
{
    Changing();
    RequiredState({csFontValid, csBrushValid});
    if (painter_) {
        const QFontMetrics fm(painter_->font(), painter_->device());
        const int width = fm.horizontalAdvance(Text);
        const bool rotated = font_->GetOrientation() != 0;
        // The orientation counts tenths of a degree counter-clockwise, while Qt turns clockwise in
        // degrees: 900 becomes rotate(-90). Turning about (X, Y) needs that point as the origin,
        // hence the translation first.
        if (rotated) {
            painter_->save();
            painter_->translate(X, Y);
            painter_->rotate(-font_->GetOrientation() / 10.0);
        }
        const QPoint origin = rotated ? QPoint(0, 0) : QPoint(X, Y);
        painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (GetBkMode() == OPAQUE)
            painter_->fillRect(QRect(origin, QSize(width, fm.height())), ColorToQColor(brush_->GetColor()));
        // The text colour is set on the painter only. RequiredState notices the difference and
        // puts the canvas's pen back before the next line or shape.
        painter_->setPen(ColorToQColor(font_->GetColor()));
        // An opaque background has already been filled above, so Qt must not paint one of its own.
        painter_->setBackgroundMode(Qt::TransparentMode);
        // Y is the top of the text, but drawText expects the baseline, which lies one ascent
        // lower.
        painter_->drawText(origin + QPoint(0, fm.ascent()), Text);
        if (rotated)
            painter_->restore();
        penPos_ = TPoint{X + width, Y};
    }
    Changed();
}

void TCanvas::TextRect(const TRect& R, int X, int Y, const QString& Text)
{
    Changing();
    RequiredState({csFontValid, csBrushValid});
    if (painter_) {
        const QFontMetrics fm(painter_->font(), painter_->device());
        painter_->save();
        // Within the canvas's own clip if there is one. The restore below brings the earlier clip
        // back.
        painter_->setClipRect(ToQRect(R), hasClip_ ? Qt::IntersectClip : Qt::ReplaceClip);
        painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Fills the whole of R, unlike TextOut, which fills only behind the text.
        if (GetBkMode() == OPAQUE)
            painter_->fillRect(ToQRect(R), ColorToQColor(brush_->GetColor()));
        painter_->setPen(ColorToQColor(font_->GetColor()));
        painter_->setBackgroundMode(Qt::TransparentMode);
        painter_->drawText(QPoint(X, Y + fm.ascent()), Text);
        painter_->restore();
    }
    Changed();
}

TSize TCanvas::TextExtent(const QString& Text)
{
    RequiredState({csFontValid});
    // RequiredState returns early when there is no painter, so the cached font is brought up to
    // date here as well. This lets text be measured before anything can be drawn.
    ApplyFont();
    const QFont& f = cache_->font;
    QPaintDevice* d = painter_ ? painter_->device() : device_;
    const QFontMetrics fm = d ? QFontMetrics(f, d) : QFontMetrics(f);
    return TSize{fm.horizontalAdvance(Text), fm.height()};
}

int TCanvas::TextWidth(const QString& Text) { return TextExtent(Text).cx; }
int TCanvas::TextHeight(const QString& Text) { return TextExtent(Text).cy; }

void TCanvas::Draw(int X, int Y, TGraphic* Graphic)
{
    if (Graphic && !Graphic->Empty())
        Graphic->Draw(this, Bounds(X, Y, Graphic->GetWidth(), Graphic->GetHeight()));
}

void TCanvas::StretchDraw(const TRect& R, TGraphic* Graphic)
{
    if (Graphic && !Graphic->Empty())
        Graphic->Draw(this, R);
}

void TCanvas::DrawImage(const TRect& Dest, const QImage& Image, const QRect& Source)
{
    Changing();
    if (GetHandle()) {
        const QRect d = ToQRect(Dest);
        // The first three modes do not look at the image, so a caller may pass an empty one for
        // them.
        switch (CopyMode) {
        case cmBlackness: painter_->fillRect(d.normalized(), Qt::black); break;
        case cmWhiteness: painter_->fillRect(d.normalized(), Qt::white); break;
        case cmDstInvert:
            painter_->setCompositionMode(QPainter::RasterOp_NotDestination);
            painter_->fillRect(d.normalized(), Qt::white);
            break;
        default:
            painter_->setCompositionMode(CopyModeComposition(CopyMode));
            // Pixels are blended only in HALFTONE mode; in the others Qt takes the nearest source
            // pixel when it scales.
            painter_->setRenderHint(QPainter::SmoothPixmapTransform, StretchBltMode == HALFTONE);
            painter_->drawImage(QRectF(d), Image, QRectF(Source));
            break;
        }
        painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    Changed();
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source)
{
    if (!Canvas)
        return;
    // Only a canvas that paints on a QImage can be a source; with any other nothing is copied.
    const QImage* img = Canvas->SourceImage();
    if (!img)
        return;
    const QRect s = ToQRect(Source);
    // A copy, so that source and destination may overlap on one canvas.
    const QImage part = img->copy(s);
    // copy() gives an image of the full size of s even where s reaches beyond the source, so the
    // part is used from its own origin.
    DrawImage(Dest, part, QRect(0, 0, s.width(), s.height()));
}

const QImage* TCanvas::SourceImage()
{
    return dynamic_cast<QImage*>(painter_ ? painter_->device() : device_);
}

TRect TCanvas::DeviceRect() const
{
    QPaintDevice* d = painter_ ? painter_->device() : device_;
    return d ? TRect{0, 0, d->width(), d->height()} : TRect{};
}

TRect TCanvas::GetClipRect()
{
    const TRect dev = DeviceRect();
    if (!hasClip_)
        return dev;
    TRect r;
    // The bounding box of the region, cut to the device. For a region with holes this is more than
    // can be painted on.
    IntersectRect(r, FromQRect(clip_.boundingRect()), dev);
    return r;
}

void TCanvas::SelectClipRgn(const QRegion* Region)
{
    // The flag tells "no clip" apart from an empty region, which leaves nothing to paint on.
    hasClip_ = Region != nullptr;
    clip_ = Region ? *Region : QRegion();
    ApplyClip();
}

void TCanvas::IntersectClipRect(const TRect& R)
{
    const QRegion r(ToQRect(R).normalized());
    // The first rectangle becomes the clip itself; later ones can only narrow it.
    clip_ = hasClip_ ? clip_.intersected(r) : r;
    hasClip_ = true;
    ApplyClip();
}

void TCanvas::ExcludeClipRect(const TRect& R)
{
    // There must be something to cut from: without a clip that is the whole device.
    const QRegion base = hasClip_ ? clip_ : QRegion(ToQRect(DeviceRect()));
    clip_ = base.subtracted(QRegion(ToQRect(R).normalized()));
    hasClip_ = true;
    ApplyClip();
}

void TCanvas::OffsetClipRgn(int dx, int dy)
{
    if (!hasClip_)
        return;
    clip_.translate(dx, dy);
    ApplyClip();
}

// ---- Graphics -------------------------------------------------------------------------

bool TGraphic::Empty() const { return GetWidth() == 0 || GetHeight() == 0; }

void TGraphic::SetTransparent(bool Value)
{
    if (Value == transparent_)
        return;
    transparent_ = Value;
    Changed();
}

void TGraphic::Changed()
{
    if (OnChange)
        OnChange(this);
}

bool TGraphic::LoadFromFile(const QString& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return LoadFromStream(&f);
}

bool TGraphic::SaveToFile(const QString& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The flush matters, because an error while the buffered data goes out, such as a full disk,
    // would otherwise not show in the result.
    return SaveToStream(&f) && f.flush();
}

namespace {

// pf4bit shares the 8-bit indexed format, as Qt has none with four bits. pf24bit stores blue
// first, the byte order of Windows bitmaps. Formats not listed become RGB32.
QImage::Format QtFormat(TPixelFormat f)
{
    switch (f) {
    case pf1bit: return QImage::Format_Mono;
    case pf4bit:
    case pf8bit: return QImage::Format_Indexed8;
    case pf15bit: return QImage::Format_RGB555;
    case pf16bit: return QImage::Format_RGB16;
    case pf24bit: return QImage::Format_BGR888;
    case pf32bit: return QImage::Format_ARGB32;
    default: return QImage::Format_RGB32;
    }
}

// QPainter does not paint on images of these two indexed formats.
bool Paintable(QImage::Format f) { return f != QImage::Format_Mono && f != QImage::Format_Indexed8; }

QImage ConvertTo(const QImage& img, TPixelFormat f)
{
    const QImage::Format q = QtFormat(f);
    if (img.format() == q)
        return img;
    // Threshold dithering maps each pixel to its closest colour instead of scattering dots over
    // flat areas.
    if (q == QImage::Format_Indexed8 || q == QImage::Format_Mono)
        return img.convertToFormat(q, Qt::ThresholdDither);
    return img.convertToFormat(q);
}

// The bitmap's canvas paints on the bitmap's image; formats that Qt cannot paint on are
// painted on a 32-bit copy that goes back when the painter ends.
class TBitmapCanvas : public TCanvas {
public:
    // Both pointers are borrowed, and image is a member of the owner, so the canvas must not
    // outlive its bitmap.
    explicit TBitmapCanvas(TBitmap* owner, QImage* image) : owner_(owner), image_(image) {}

    void Release()
    {
        // The painter has to end first, so that work_ is complete when it is converted back. With
        // the device cleared, the next painting chooses its surface again from whatever image the
        // bitmap holds by then.
        FreeHandle();
        if (!work_.isNull()) {
            *image_ = ConvertTo(work_, owner_->GetPixelFormat());
            // A null work_ means that no painting is waiting to be written back.
            work_ = QImage();
        }
        SetDevice(nullptr);
    }

protected:
    void CreateHandle() override
    {
        if (image_->isNull())
            return;
        if (Paintable(image_->format())) {
            SetDevice(image_);
        } else {
            work_ = image_->convertToFormat(QImage::Format_RGB32);
            SetDevice(&work_);
        }
        // The surface is set before the base class makes the painter on it; SetDevice would end a
        // painter that already existed.
        TCanvas::CreateHandle();
    }
    // Taken from the image, because the device is null until the first painting and after each
    // Release.
    TRect DeviceRect() const override { return TRect{0, 0, image_->width(), image_->height()}; }
    // While the 32-bit copy exists, it holds painting that the image does not have yet.
    const QImage* SourceImage() override { return work_.isNull() ? image_ : &work_; }

private:
    TBitmap* owner_;
    QImage* image_;
    QImage work_;
};

} // namespace

TBitmap::TBitmap() : canvas_(std::make_unique<TBitmapCanvas>(this, &image_)) {}

TBitmap::TBitmap(int Width, int Height) : TBitmap() { SetSize(Width, Height); }

// The canvas's painter must end while the image it paints on still exists.
TBitmap::~TBitmap() { static_cast<TBitmapCanvas*>(canvas_.get())->Release(); }

QImage& TBitmap::Pixels()
{
    // Ends the canvas's painter, so a QPainter obtained from the canvas earlier must not be used
    // after this.
    static_cast<TBitmapCanvas*>(canvas_.get())->Release();
    return image_;
}

// Reading is const only in appearance: unfinished painting is written back first, so that the
// caller sees current pixels.
const QImage& TBitmap::Image() const { return const_cast<TBitmap*>(this)->Pixels(); }

void TBitmap::Assign(TPersistent* Source)
{
    if (auto* b = dynamic_cast<TBitmap*>(Source)) {
        if (b == this)
            return;
        // QImage shares its data until one side writes, so this costs little, and later painting
        // on one bitmap does not show in the other.
        Pixels() = b->Image();
        pixelFormat_ = b->pixelFormat_;
        alphaFormat_ = b->alphaFormat_;
        transparent_ = b->transparent_;
        transparentMode_ = b->transparentMode_;
        transparentColor_ = b->transparentColor_;
        Changed();
        return;
    }
    if (auto* r = dynamic_cast<TRasterGraphic*>(Source)) {
        // Pixels of another format keep their alpha channel.
        SetImage(r->Image());
        transparent_ = r->GetTransparent();
        return;
    }
    if (auto* g = dynamic_cast<TGraphic*>(Source)) {
        // Any other graphic is drawn onto a white bitmap of its size.
        SetSize(0, 0);
        // Going through size 0 has discarded the old pixels; SetSize by itself would carry them
        // over into the new image.
        SetSize(g->GetWidth(), g->GetHeight());
        g->Draw(GetCanvas(), TRect{0, 0, g->GetWidth(), g->GetHeight()});
        transparent_ = g->GetTransparent();
        Changed();
        return;
    }
    TGraphic::Assign(Source);
}

void TBitmap::NewImage(int Width, int Height)
{
    QImage img(Width, Height, QtFormat(pixelFormat_));
    // A new indexed image has no colour table. The white area is therefore made in RGB32 and
    // converted, which brings a table along.
    if (img.format() == QImage::Format_Indexed8 || img.format() == QImage::Format_Mono) {
        img = QImage(Width, Height, QImage::Format_RGB32);
        img.fill(Qt::white);
        img = ConvertTo(img, pixelFormat_);
    } else {
        img.fill(Qt::white);
    }
    Pixels() = img;
}

void TBitmap::SetSize(int Width, int Height)
{
    Width = std::max(0, Width);
    Height = std::max(0, Height);
    if (Width == GetWidth() && Height == GetHeight())
        return;
    if (Width == 0 || Height == 0) {
        Pixels() = QImage();
        Changed();
        return;
    }
    // Held by value, so the old pixels survive NewImage.
    const QImage old = Image();
    NewImage(Width, Height);
    if (!old.isNull()) {
        // The old content goes to the top left corner; what does not fit is cut off, and added
        // area stays white. Copying in ARGB32 with Source mode keeps the old alpha values instead
        // of blending them with the white.
        QImage work = image_.convertToFormat(QImage::Format_ARGB32);
        {
            QPainter p(&work);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, old.convertToFormat(QImage::Format_ARGB32));
        }
        image_ = ConvertTo(work, pixelFormat_);
    }
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat Value)
{
    if (Value == pixelFormat_)
        return;
    pixelFormat_ = Value;
    // Without pixels only the format is remembered, and NewImage uses it later.
    if (!image_.isNull())
        Pixels() = ConvertTo(Image(), Value);
    Changed();
}

TColor TBitmap::GetTransparentColor() const
{
    if (transparentMode_ == tmFixed && transparentColor_ != clDefault)
        return transparentColor_;
    const QImage& img = Image();
    if (img.isNull())
        return clDefault;
    // If no fixed colour is set, the bottom left pixel decides.
    return QColorToColor(img.pixelColor(0, img.height() - 1));
}

void TBitmap::SetTransparentColor(TColor Value)
{
    transparentColor_ = Value;
    // Choosing a colour implies the fixed mode. Switching to tmAuto forgets the colour again.
    transparentMode_ = tmFixed;
    Changed();
}

void TBitmap::SetTransparentMode(TTransparentMode Value)
{
    if (Value == transparentMode_)
        return;
    transparentMode_ = Value;
    if (Value == tmAuto)
        transparentColor_ = clDefault;
    Changed();
}

std::uint8_t* TBitmap::ScanLine(int Row)
{
    // Painting is finished before raw memory is handed out. The returned pointer covers one row
    // and must not be kept once the image is replaced, for example by SetSize.
    QImage& img = Pixels();
    if (Row < 0 || Row >= img.height())
        return nullptr;
    return img.scanLine(Row);
}

void TBitmap::SetImage(const QImage& Image)
{
    QImage& img = Pixels();
    if (Image.isNull()) {
        img = QImage();
    } else {
        // The format follows the picture: alpha gives pf32bit, three-byte pixels give pf24bit.
        // Otherwise the present format stays, except that pf32bit, which stands for alpha here,
        // and the indexed formats, which would lose colours, become pfDevice.
        alphaFormat_ = Image.hasAlphaChannel() ? afDefined : afIgnored;
        if (Image.hasAlphaChannel())
            pixelFormat_ = pf32bit;
        else if (Image.format() == QImage::Format_BGR888 || Image.format() == QImage::Format_RGB888)
            pixelFormat_ = pf24bit;
        else if (pixelFormat_ == pf32bit || !Paintable(QtFormat(pixelFormat_)))
            pixelFormat_ = pfDevice;
        img = ConvertTo(Image, pixelFormat_);
    }
    Changed();
}

QImage TBitmap::DrawnImage() const
{
    const QImage& img = Image();
    if (img.isNull())
        return img;
    // A bitmap with its own alpha is drawn by it; otherwise the alpha bytes mean nothing.
    if (pixelFormat_ == pf32bit && alphaFormat_ == afDefined)
        return img;
    // Converting to RGB32 discards the alpha bytes; a pixel whose alpha is 0 would otherwise
    // vanish when drawn.
    if (!transparent_)
        return img.hasAlphaChannel() ? img.convertToFormat(QImage::Format_RGB32) : img;
    const TColor key = ColorToRGB(GetTransparentColor());
    // A TColor has red in its low byte and a QRgb has it above blue, so the key is put together
    // anew: red 0x0000FF becomes 0xFF0000. The mask leaves alpha out of the comparison.
    const QRgb rgbKey = qRgb(GetRValue(key), GetGValue(key), GetBValue(key)) & 0xFFFFFF;
    QImage out = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0xFFFFFF) == rgbKey)
                line[x] = 0;
    }
    return out;
}

void TBitmap::Draw(TCanvas* ACanvas, const TRect& R)
{
    if (!ACanvas || Empty())
        return;
    const QImage img = DrawnImage();
    ACanvas->DrawImage(R, img, img.rect());
}

bool TBitmap::LoadFromStream(QIODevice* Stream)
{
    if (!Stream)
        return false;
    const QByteArray data = Stream->readAll();
    QImage img;
    // The bit depth takes bytes 28 and 29, so at least 30 bytes must be present before it is read
    // below.
    if (data.size() < 30 || !data.startsWith("BM") || !img.loadFromData(data, "BMP"))
        return false;
    // The depth of the file decides the pixel format, as the class library keeps it.
    switch (qFromLittleEndian<quint16>(data.constData() + 28)) {
    case 1: pixelFormat_ = pf1bit; break;
    case 4: pixelFormat_ = pf4bit; break;
    case 8: pixelFormat_ = pf8bit; break;
    case 16: pixelFormat_ = pf16bit; break;
    case 24: pixelFormat_ = pf24bit; break;
    // A 32-bit file counts as pf32bit only if Qt found an alpha channel in it.
    case 32: pixelFormat_ = img.hasAlphaChannel() ? pf32bit : pfDevice; break;
    default: pixelFormat_ = pfDevice; break;
    }
    Pixels() = ConvertTo(img, pixelFormat_);
    // Alpha from a file is kept in the pixels but not used for drawing, as DrawnImage requires
    // afDefined for that.
    alphaFormat_ = afIgnored;
    Changed();
    return true;
}

bool TBitmap::SaveToStream(QIODevice* Stream)
{
    if (!Stream || Empty())
        return false;
    QImageWriter w(Stream, "BMP");
    return w.write(Image());
}

// ---- Picture formats ------------------------------------------------------------------

void TRasterGraphic::Assign(TPersistent* Source)
{
    if (auto* r = dynamic_cast<TRasterGraphic*>(Source)) {
        if (r != this) {
            // Another format's pixels; saving then writes this graphic's own format.
            image_ = r->image_;
            transparent_ = r->transparent_;
            Changed();
        }
        return;
    }
    if (auto* b = dynamic_cast<TBitmap*>(Source)) {
        // Image() also finishes painting on the bitmap's canvas, so the pixels taken over are
        // current.
        image_ = b->Image();
        transparent_ = b->GetTransparent();
        Changed();
        return;
    }
    TGraphic::Assign(Source);
}

void TRasterGraphic::SetImage(const QImage& Image)
{
    image_ = Image;
    Changed();
}

bool TRasterGraphic::LoadFromStream(QIODevice* Stream)
{
    if (!Stream)
        return false;
    QImage img;
    // Decoded into a local, so that a failed load leaves the present picture as it was.
    if (!Decode(Stream->readAll(), img) || img.isNull())
        return false;
    image_ = img;
    transparent_ = img.hasAlphaChannel();
    Changed();
    return true;
}

bool TRasterGraphic::SaveToStream(QIODevice* Stream)
{
    QByteArray data;
    // Encoded in memory first, so a failed encoding writes nothing to the stream.
    if (!Stream || image_.isNull() || !Encode(image_, data))
        return false;
    return Stream->write(data) == data.size();
}

void TRasterGraphic::Draw(TCanvas* ACanvas, const TRect& R)
{
    if (ACanvas && !image_.isNull())
        ACanvas->DrawImage(R, image_, image_.rect());
}

namespace {

bool QtDecode(const QByteArray& data, const char* format, QImage& image)
{
    // The cast only satisfies QBuffer's constructor; the buffer is opened for reading and the data
    // is not changed.
    QBuffer buffer(const_cast<QByteArray*>(&data));
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer, format);
    // The reader must keep to the format it was given. Guessing from the content would let one
    // class load another's files.
    reader.setDecideFormatFromContent(false);
    return reader.read(&image);
}

bool QtEncode(const QImage& image, const char* format, QByteArray& data)
{
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&buffer, format);
    return writer.write(image);
}

} // namespace

bool TPngImage::Decode(const QByteArray& Data, QImage& Image) { return QtDecode(Data, "PNG", Image); }
bool TPngImage::Encode(const QImage& Image, QByteArray& Data) { return QtEncode(Image, "PNG", Data); }
bool TGIFImage::Decode(const QByteArray& Data, QImage& Image) { return QtDecode(Data, "GIF", Image); }

TGIFImage::TGIFImage() = default;
TGIFImage::~TGIFImage() = default;

void TGIFImage::Assign(TPersistent* Source)
{
    // Three cases: another GIF hands over its frames, any other source clears them, and assigning
    // an image to itself changes nothing here. The base class then copies the current pixels.
    auto* gif = dynamic_cast<TGIFImage*>(Source);
    if (gif && gif != this) {
        frames_ = gif->frames_;
        delays_ = gif->delays_;
        frameIndex_ = gif->frameIndex_;
    } else if (!gif) {
        frames_.clear();
        delays_.clear();
        frameIndex_ = 0;
    }
    TRasterGraphic::Assign(Source);
    // A picture from another format becomes a single frame, so that the list is not empty while
    // there is an image.
    if (frames_.isEmpty() && !image_.isNull()) {
        frames_ = {image_};
        delays_ = {100};
    }
}

bool TGIFImage::LoadFromStream(QIODevice* Stream)
{
    // A stream that cannot be read gives nothing; the reader is not to open it.
    if (!Stream || !Stream->isReadable())
        return false;
    QImageReader reader(Stream, "GIF");
    QList<QImage> frames;
    QList<int> delays;
    // Stops at the first frame that cannot be read, which may be the end or a damaged frame; those
    // read before it are kept.
    for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read()) {
        frames.append(frame.convertToFormat(QImage::Format_ARGB32));
        const int delay = reader.nextImageDelay();
        // A missing or zero delay becomes 100 ms, so that the animation does not race through such
        // frames.
        delays.append(delay > 0 ? delay : 100);
    }
    // As with the other formats, the load takes the rest of the stream.
    if (Stream->isSequential())
        Stream->readAll();
    else
        Stream->seek(Stream->size());
    // Only locals have changed so far, so a stream without a readable frame leaves the old
    // animation in place.
    if (frames.isEmpty())
        return false;
    frames_ = frames;
    delays_ = delays;
    frameIndex_ = 0;
    image_ = frames_.first();
    transparent_ = image_.hasAlphaChannel();
    // Starts the timer afresh with the delay of the new first frame.
    if (animate_)
        SetAnimate(true);
    Changed();
    return true;
}

void TGIFImage::SetFrameIndex(int Value)
{
    if (Value < 0 || Value >= FrameCount() || Value == frameIndex_)
        return;
    frameIndex_ = Value;
    // image_ is what the base class draws, so showing a frame means putting it there.
    image_ = frames_[Value];
    Changed();
}

void TGIFImage::SetAnimate(bool Value)
{
    animate_ = Value;
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        // A single shot, because each frame has its own delay; Step starts the timer again for the
        // next one.
        timer_->setSingleShot(true);
        QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { Step(); });
    }
    // Stopped in every case, so that switching the animation off, or loading a still image, leaves
    // no timeout pending.
    timer_->stop();
    if (animate_ && FrameCount() > 1)
        timer_->start(FrameDelay(frameIndex_));
}

void TGIFImage::Step()
{
    // A change handler may switch the animation off while SetFrameIndex runs below. The timer is
    // then still started once more, and this check ends the cycle.
    if (!animate_ || FrameCount() < 2)
        return;
    // Wraps around: with 3 frames, index 2 is followed by 0.
    SetFrameIndex((frameIndex_ + 1) % FrameCount());
    timer_->start(FrameDelay(frameIndex_));
}
// There is no GIF encoder here, so TRasterGraphic::SaveToStream returns false for these images.
bool TGIFImage::Encode(const QImage&, QByteArray&) { return false; }
bool TJPEGImage::Decode(const QByteArray& Data, QImage& Image)
{
    // Qt's reader takes what libjpeg cannot turn into RGB itself (CMYK files).
    return DecodeJpeg(Data, Image) || QtDecode(Data, "JPEG", Image);
}
bool TJPEGImage::Encode(const QImage& Image, QByteArray& Data)
{
    return EncodeJpeg(Image, CompressionQuality, Grayscale, Data);
}

namespace {

// libjpeg reports errors by a call that must not return: jump back out of the codec.
struct JpegError {
    // Must stay the first member: JpegErrorExit receives a pointer to it and casts that to the
    // whole struct.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Replaces the library's own output, which would print its messages to stderr.
void JpegNoMessage(j_common_ptr) {}

} // namespace

bool DecodeJpeg(const QByteArray& Data, QImage& Image)
{
    if (Data.size() < 4)
        return false;
    jpeg_decompress_struct info{};
    JpegError err{};
    info.err = jpeg_std_error(&err.mgr);
    // The handlers are set after jpeg_std_error, because that call fills the struct with its
    // defaults.
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.output_message = JpegNoMessage;
    QImage out;
    // setjmp returns 0 at first. When libjpeg reports an error, control comes back here with 1 and
    // the codec's memory is released. It stands before jpeg_create_decompress because that call
    // can fail too.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(Data.constData()), (unsigned long)Data.size());
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // One component stays grey, anything else is requested as RGB. If libjpeg has no such
    // conversion, it reports an error, this function returns false, and TJPEGImage::Decode turns
    // to Qt.
    info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    out = QImage(int(info.output_width), int(info.output_height),
                 info.output_components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    // Qt returns a null image when the size is invalid or the memory cannot be had.
    if (out.isNull()) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Each row is decoded straight into the image. The library itself advances output_scanline,
    // which ends the loop.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // The caller's image is written only after everything has succeeded.
    Image = out.convertToFormat(QImage::Format_RGB32);
    return true;
}

bool EncodeJpeg(const QImage& Image, int Quality, bool Grayscale, QByteArray& Data)
{
    if (Image.isNull())
        return false;
    // The row layout must agree with input_components below: one byte per pixel for grey, three
    // for RGB.
    const QImage src = Grayscale ? Image.convertToFormat(QImage::Format_Grayscale8) : Image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info{};
    JpegError err{};
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.output_message = JpegNoMessage;
    // jpeg_mem_dest allocates the buffer and leaves freeing it to the caller, on the error path as
    // well. It starts as null because freeing null does nothing.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(src.width());
    info.image_height = JDIMENSION(src.height());
    info.input_components = Grayscale ? 1 : 3;
    info.in_color_space = Grayscale ? JCS_GRAYSCALE : JCS_RGB;
    // The size, component count and colour space have to be set before this call, which derives
    // its defaults from them. The quality comes after it, or the defaults would overwrite it.
    jpeg_set_defaults(&info);
    // A quality outside 1 to 100 is brought to the nearer end: 0 becomes 1 and 150 becomes 100.
    jpeg_set_quality(&info, std::clamp(Quality, 1, 100), TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(src.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The buffer and its size are final only after jpeg_finish_compress. The bytes are copied, so
    // the buffer can be freed next.
    Data = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    free(buffer);
    return true;
}

std::unique_ptr<TGraphic> GraphicForData(const QByteArray& Data)
{
    // The class is chosen by the signature at the start of the data, not by a file name. Null
    // means that no known format matched.
    if (Data.startsWith("BM"))
        return std::make_unique<TBitmap>();
    if (Data.startsWith("\x89PNG\r\n\x1a\n"))
        return std::make_unique<TPngImage>();
    if (Data.startsWith("\xFF\xD8"))
        return std::make_unique<TJPEGImage>();
    if (Data.startsWith("GIF87a") || Data.startsWith("GIF89a"))
        return std::make_unique<TGIFImage>();
    if (TMetafile::IsMetafileData(Data))
        return std::make_unique<TMetafile>();
    return nullptr;
}

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TPicture::Take(std::unique_ptr<TGraphic> Graphic)
{
    // Assignments, loads and GetBitmap all replace the graphic through here. The old one is
    // destroyed, so pointers to it end with this line, and changes of the new one are passed on as
    // changes of the picture.
    graphic_ = std::move(Graphic);
    if (graphic_)
        graphic_->OnChange = [this](TPersistent*) { Changed(); };
    Changed();
}

void TPicture::Assign(TPersistent* Source)
{
    if (auto* p = dynamic_cast<TPicture*>(Source)) {
        if (p != this)
            SetGraphic(p->graphic_.get());
        return;
    }
    if (auto* g = dynamic_cast<TGraphic*>(Source)) {
        SetGraphic(g);
        return;
    }
    if (!Source) {
        SetGraphic(nullptr);
        return;
    }
    TPersistent::Assign(Source);
}

void TPicture::SetGraphic(TGraphic* Value)
{
    if (!Value) {
        Take(nullptr);
        return;
    }
    // The picture owns a copy, and the caller keeps Value. The clone is made before Take drops the
    // old graphic, so Value may be the one already held.
    Take(Value->Clone());
}

TBitmap* TPicture::GetBitmap()
{
    if (auto* b = dynamic_cast<TBitmap*>(graphic_.get()))
        return b;
    // The getter converts: any other graphic is replaced by a bitmap drawn or copied from it, an
    // empty picture gets an empty bitmap, and Changed is called. The returned pointer stays owned
    // by the picture.
    auto b = std::make_unique<TBitmap>();
    if (graphic_)
        b->Assign(graphic_.get());
    TBitmap* result = b.get();
    Take(std::move(b));
    return result;
}

bool TPicture::LoadFromStream(QIODevice* Stream)
{
    if (!Stream)
        return false;
    // Read whole, because the class must be known from the first bytes before that class reads the
    // data again from its start.
    const QByteArray data = Stream->readAll();
    std::unique_ptr<TGraphic> g = GraphicForData(data);
    if (!g)
        return false;
    QBuffer buffer(const_cast<QByteArray*>(&data));
    if (!buffer.open(QIODevice::ReadOnly) || !g->LoadFromStream(&buffer))
        return false;
    // The present graphic is given up only now, after the new one has loaded.
    Take(std::move(g));
    return true;
}

bool TPicture::SaveToStream(QIODevice* Stream) { return graphic_ && graphic_->SaveToStream(Stream); }

bool TPicture::LoadFromFile(const QString& FileName)
{
    QFile f(FileName);
    return f.open(QIODevice::ReadOnly) && LoadFromStream(&f);
}

bool TPicture::SaveToFile(const QString& FileName) { return graphic_ && graphic_->SaveToFile(FileName); }

} // namespace vcl
