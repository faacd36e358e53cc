/*
 * Records painter calls as a list of metafile records, plays such a list onto a canvas and stores
 * it in a stream. While a TMetafileCanvas lives, Qt sends its painting to MetafileEngine, which
 * appends state, object and drawing records; the canvas's destructor copies them into the
 * TMetafile. EnumRecords then hands them in order to a TMetafilePlayer, which keeps a handle
 * table, the recorded transform and the clip. Order matters, because each drawing relies on the
 * state records before it. Write and Read must agree field by field on every record type.
 */
#include "VclMetafile.h"

#include <QDataStream>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIODevice>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QTextItem>

#include <algorithm>
#include <cmath>

namespace vcl {

// ---- Fonts ----------------------------------------------------------------------------

QFont LogFontToQFont(const TLogFont& Font)
{
    // The height goes to SubstitutedQFont with its sign intact; in a Windows log font a negative
    // height means the em height and a positive one the cell height.
    QFont f = SubstitutedQFont(Font.FaceName, Font.Height);
    // A weight of 0 means "don't care" in a log font and becomes 400, the normal weight. Others
    // are held within 1 to 1000, the range Qt 6 accepts.
    f.setWeight(QFont::Weight(std::clamp(Font.Weight == 0 ? 400 : Font.Weight, 1, 1000)));
    f.setItalic(Font.Italic);
    f.setUnderline(Font.Underline);
    f.setStrikeOut(Font.StrikeOut);
    if (Font.Width != 0) {
        // A width asks for narrower or wider glyphs than the face's own.
        const int natural = QFontMetrics(f).averageCharWidth();
        // The stretch is a percentage of the natural average width, which was measured before any
        // stretch is set: a wanted width of 4 against a natural 8 gives 50. A face that reports no
        // width is left unstretched, which also avoids dividing by zero.
        if (natural > 0)
            f.setStretch(std::clamp(int(std::lround(100.0 * std::abs(Font.Width) / natural)), 1, 4000));
    }
    return f;
}

// Gives the font in pixels whatever unit it was set in. Qt reports a pixel size of -1 for a font
// set in points, so that size is converted: 12 points at 96 pixels per inch is 16 pixels, stored
// as a Height of -16, the negative sign marking an em height. The height is at least one pixel,
// since 0 would ask for a default size.
TLogFont QFontToLogFont(const QFont& Font, int PixelsPerInch)
{
    TLogFont lf;
    int px = Font.pixelSize();
    if (px <= 0)
        px = int(std::lround(Font.pointSizeF() * PixelsPerInch / 72.0));
    lf.Height = -std::max(1, px);
    lf.Weight = Font.weight();
    lf.Italic = Font.italic();
    lf.Underline = Font.underline();
    lf.StrikeOut = Font.strikeOut();
    lf.FaceName = Font.family();
    return lf;
}

// ---- Recording ------------------------------------------------------------------------

namespace {

// Rounds outward, so that a partly covered pixel counts: 1.2 to 3.5 becomes 1 to 4. Only a
// rectangle without width and without height becomes the empty one; a horizontal line of height 0
// keeps its extent.
TRect BoundsOf(const QRectF& r)
{
    if (r.isEmpty() && r.width() <= 0 && r.height() <= 0)
        return TRect{};
    return TRect{int(std::floor(r.left())), int(std::floor(r.top())), int(std::ceil(r.right())), int(std::ceil(r.bottom()))};
}

// The paint engine behind a TMetafileDevice. It paints nothing: updateState and the draw methods
// turn each call into records with coordinates as the painter gave them, plus Bounds in metafile
// pixels. It remembers what was last recorded so that unchanged pens, brushes, fonts, transforms,
// clips and text colours are not repeated.
class MetafileEngine : public QPaintEngine {
    // The graphics object of one kind that the records select at this point.
    template <typename T>
    struct Selected {
        T value{};
        int handle = 0;
        bool have = false;
    };

public:
    // AllFeatures tells QPainter that nothing needs emulating, so it passes shapes and transforms
    // on as they are instead of breaking them into simpler calls.
    explicit MetafileEngine(int ppi) : QPaintEngine(AllFeatures), ppi_(ppi) {}

    bool begin(QPaintDevice*) override
    {
        // Only the "have" marks are reset below. The handles and lastHandle_ carry on, so the
        // first pen of a second painter gets a fresh handle and the earlier pen's handle is still
        // deleted.
        setActive(true);
        // A new painter starts from the defaults: record its state in full.
        pen_.have = brush_.have = font_.have = haveTransform_ = haveClip_ = haveTextColor_ = false;
        return true;
    }
    bool end() override
    {
        setActive(false);
        return true;
    }
    Type type() const override { return Type(User + 7); }

    void updateState(const QPaintEngineState& state) override
    {
        // The transform is handled first because the bounds of later drawings are computed with
        // transform_. A changed font is not looked at here: drawTextItem records the font of each
        // text item itself.
        const DirtyFlags f = state.state();
        if (f & DirtyTransform)
            RecordTransform(state.transform());
        if (f & DirtyPen)
            RecordPen(state.pen());
        if (f & DirtyBrush)
            RecordBrush(state.brush());
        if (f & DirtyBackgroundMode) {
            TMetaRecord r;
            r.Type = EMR_SETBKMODE;
            r.Value = state.backgroundMode() == Qt::OpaqueMode ? OPAQUE : TRANSPARENT;
            Add(std::move(r));
        }
        if (f & DirtyBackground) {
            TMetaRecord r;
            r.Type = EMR_SETBKCOLOR;
            r.Color = QColorToColor(state.backgroundBrush().color());
            Add(std::move(r));
        }
        if (f & DirtyCompositionMode) {
            TMetaRecord r;
            r.Type = EMR_SETROP2;
            // The number of Qt's composition mode is stored as it is, and Play casts it back to
            // the same enum.
            r.Value = int(state.compositionMode());
            Add(std::move(r));
        }
        if (f & (DirtyClipRegion | DirtyClipPath | DirtyClipEnabled))
            RecordClip();
    }

    // Records font, colour and text in that order, the first two only when they changed. The text
    // colour is the painter's pen colour, kept in a record of its own so that it stays apart from
    // the pen that outlines shapes.
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        RecordFont(item.font());
        const QColor color = painter() ? painter()->pen().color() : QColor(Qt::black);
        if (!haveTextColor_ || color != textColor_) {
            TMetaRecord r;
            r.Type = EMR_SETTEXTCOLOR;
            r.Color = QColorToColor(color);
            Add(std::move(r));
            textColor_ = color;
            haveTextColor_ = true;
        }
        TMetaRecord r;
        r.Type = EMR_EXTTEXTOUTW;
        r.Text = item.text();
        // The origin is the left end of the baseline, so the cell below starts one ascent above
        // it. With y 50, ascent 12 and descent 3, the cell runs from 38 to 53 before the
        // transform.
        r.Origin = p;
        // Glyph metrics are fractional: the cell rounds to the pixels the text covers.
        const QRectF cell = transform_.mapRect(QRectF(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        r.Bounds = TRect{qRound(cell.left()), qRound(cell.top()), qRound(cell.right()), qRound(cell.bottom())};
        Add(std::move(r));
    }

    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override
    {
        // Only the part of the image that is used goes into the record, widened to whole pixels. A
        // source from x 10.5 with width 20 copies columns 10 to 30, and Source then starts at 0.5
        // within the copy. A source wholly outside the image records nothing.
        const QRect whole = sr.toAlignedRect().intersected(image.rect());
        if (whole.isEmpty())
            return;
        TMetaRecord rec;
        // Equal sizes, within a hundredth to absorb rounding, make a plain copy, others a
        // stretched one. The comparison ignores the world transform, and Play draws both kinds in
        // the same way.
        rec.Type = std::abs(r.width() - sr.width()) < 0.01 && std::abs(r.height() - sr.height()) < 0.01 ? EMR_BITBLT : EMR_STRETCHBLT;
        rec.Image = image.copy(whole);
        rec.Source = sr.translated(-whole.topLeft());
        rec.Dest = r;
        rec.Bounds = BoundsOf(transform_.mapRect(r));
        Add(std::move(rec));
    }

    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override
    {
        drawImage(r, pm.toImage(), sr, Qt::AutoColor);
    }

    // There is no record for tiling, so the tiles are painted into one image of the target's size,
    // which is recorded as a picture. An empty target gives a null image and no record.
    void drawTiledPixmap(const QRectF& r, const QPixmap& pm, const QPointF& p) override
    {
        QImage tiles(r.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        if (tiles.isNull())
            return;
        // A new QImage has undefined contents; clearing it keeps the transparent parts of the
        // tiles transparent.
        tiles.fill(Qt::transparent);
        {
            // The inner block ends this painter before the image is read again.
            QPainter tp(&tiles);
            tp.drawTiledPixmap(tiles.rect(), pm, p);
        }
        drawImage(r, tiles, QRectF(tiles.rect()), Qt::AutoColor);
    }

    void drawRects(const QRectF* rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            TMetaRecord r;
            r.Type = EMR_RECTANGLE;
            r.Dest = rects[i];
            r.Bounds = ShapeBounds(rects[i]);
            Add(std::move(r));
        }
    }
    void drawRects(const QRect* rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            const QRectF f(rects[i]);
            drawRects(&f, 1);
        }
    }

    void drawLines(const QLineF* lines, int count) override
    {
        for (int i = 0; i < count; ++i) {
            TMetaRecord r;
            r.Type = EMR_POLYLINE16;
            r.Points = {lines[i].p1(), lines[i].p2()};
            r.Bounds = ShapeBounds(QRectF(lines[i].p1(), lines[i].p2()).normalized());
            Add(std::move(r));
        }
    }
    void drawLines(const QLine* lines, int count) override
    {
        for (int i = 0; i < count; ++i) {
            const QLineF f(lines[i]);
            drawLines(&f, 1);
        }
    }

    void drawEllipse(const QRectF& rect) override
    {
        TMetaRecord r;
        r.Type = EMR_ELLIPSE;
        r.Dest = rect;
        r.Bounds = ShapeBounds(rect);
        Add(std::move(r));
    }
    void drawEllipse(const QRect& rect) override { drawEllipse(QRectF(rect)); }

    void drawPath(const QPainterPath& path) override
    {
        TMetaRecord r;
        r.Type = EMR_STROKEANDFILLPATH;
        r.Path = path;
        r.Bounds = ShapeBounds(path.boundingRect());
        Add(std::move(r));
    }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        TMetaRecord r;
        r.Type = mode == PolylineMode ? EMR_POLYLINE16 : EMR_POLYGON16;
        // 2 stands for the winding fill rule and 1 for the odd-even one; Play tests for 2. For an
        // open polyline the value has no effect.
        r.Value = mode == WindingMode ? 2 : 1;
        QPolygonF poly;
        for (int i = 0; i < count; ++i) {
            r.Points << points[i];
            poly << points[i];
        }
        r.Bounds = ShapeBounds(poly.boundingRect());
        Add(std::move(r));
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override
    {
        QList<QPointF> f;
        for (int i = 0; i < count; ++i)
            f << QPointF(points[i]);
        drawPolygon(f.constData(), count, mode);
    }

    QList<TMetaRecord> records;

private:
    void Add(TMetaRecord&& r) { records.append(std::move(r)); }

    // What a shape covers in metafile pixels: its outline's pen reaches half its width
    // beyond the geometry, and a thin pen takes the pixel right of and below it.
    TRect ShapeBounds(const QRectF& r) const
    {
        QRectF area = r;
        if (pen_.have && pen_.value.style() != Qt::NoPen) {
            // Example: a pen of width 5 gives half = 2, so a rectangle from 10 to 30 covers 8 to
            // 33. A pen of width 0 or 1 gives half = 0 and adds just the one pixel on the right
            // and below.
            const double half = std::floor(std::max(1.0, pen_.value.widthF()) / 2);
            area = r.adjusted(-half, -half, half + 1, half + 1);
        }
        return BoundsOf(transform_.mapRect(area));
    }

    // A graphics object that differs from the selected one of its kind is created as a
    // new object, selected, and the old one deleted, as the system records it.
    template <typename T>
    void RecordObject(Selected<T>& selected, const T& value, int type, T TMetaRecord::*field)
    {
        // Changing from the pen with handle 1 to another writes three records: create 2, select 2,
        // delete 1. The old object goes last, so that a selected object is not deleted while still
        // in use. An equal value writes nothing, and handles are not reused.
        if (selected.have && selected.value == value)
            return;
        selected.value = value;
        selected.have = true;
        TMetaRecord create;
        create.Type = type;
        create.Handle = ++lastHandle_;
        create.*field = value;
        Add(std::move(create));
        TMetaRecord sel;
        sel.Type = EMR_SELECTOBJECT;
        sel.Handle = lastHandle_;
        Add(std::move(sel));
        if (selected.handle) {
            TMetaRecord del;
            del.Type = EMR_DELETEOBJECT;
            del.Handle = selected.handle;
            Add(std::move(del));
        }
        selected.handle = lastHandle_;
    }

    void RecordPen(const QPen& pen) { RecordObject(pen_, pen, EMR_CREATEPEN, &TMetaRecord::Pen); }
    void RecordBrush(const QBrush& brush) { RecordObject(brush_, brush, EMR_CREATEBRUSHINDIRECT, &TMetaRecord::Brush); }
    void RecordFont(const QFont& font)
    {
        // Fonts are compared as log fonts, so two QFonts that differ only in something TLogFont
        // does not hold count as the same font.
        RecordObject(font_, QFontToLogFont(font, ppi_), EMR_EXTCREATEFONTINDIRECTW, &TMetaRecord::Font);
    }

    void RecordTransform(const QTransform& t)
    {
        // Stored even when no record follows, since ShapeBounds, text and images map their bounds
        // through it.
        transform_ = t;
        if (haveTransform_ && t == recordedTransform_)
            return;
        recordedTransform_ = t;
        haveTransform_ = true;
        TMetaRecord r;
        r.Type = EMR_SETWORLDTRANSFORM;
        r.Transform = t;
        Add(std::move(r));
    }

    void RecordClip()
    {
        // The painter's whole clip, in metafile pixels: one region replaces the last.
        QPainter* p = painter();
        const bool enabled = p && p->hasClipping();
        QRegion region;
        if (enabled)
            region = p->combinedTransform().map(p->clipRegion());
        // The painter's clip region is in logical coordinates, so it was mapped to metafile pixels
        // above. That makes the comparison hold across transform changes, and Play need not apply
        // the recorded transform to it. A Value of 0 with an empty region records that clipping is
        // off.
        if (haveClip_ && enabled == clipEnabled_ && region == clip_)
            return;
        haveClip_ = true;
        clipEnabled_ = enabled;
        clip_ = region;
        TMetaRecord r;
        r.Type = EMR_EXTSELECTCLIPRGN;
        r.Value = enabled ? RGN_COPY : 0;
        r.Region = region;
        r.Bounds = enabled ? FromQRect(region.boundingRect()) : TRect{};
        Add(std::move(r));
    }

    int ppi_;
    int lastHandle_ = 0;
    bool haveTransform_ = false, haveClip_ = false, haveTextColor_ = false, clipEnabled_ = false;
    Selected<QPen> pen_;
    Selected<QBrush> brush_;
    Selected<TLogFont> font_;
    QTransform transform_;
    QTransform recordedTransform_;
    QRegion clip_;
    QColor textColor_;
};

} // namespace

// The surface a recording canvas paints on: it has a size and resolution but no pixels, and owns
// the engine that gathers the records. The records therefore last as long as the device.
class TMetafileDevice : public QPaintDevice {
public:
    TMetafileDevice(int width, int height, int ppi) : width_(width), height_(height), ppi_(ppi), engine_(ppi) {}
    ~TMetafileDevice() override = default;
    // Qt asks for the engine through a const method but needs it writable, hence the cast.
    QPaintEngine* paintEngine() const override { return const_cast<MetafileEngine*>(&engine_); }
    MetafileEngine& Engine() { return engine_; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return width_;
        case PdmHeight: return height_;
        // The size in millimetres follows from the resolution: 960 pixels at 96 per inch are 254
        // mm.
        case PdmWidthMM: return int(std::lround(width_ * 25.4 / ppi_));
        case PdmHeightMM: return int(std::lround(height_ * 25.4 / ppi_));
        case PdmNumColors: return 0x7FFFFFFF;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return ppi_;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    int width_;
    int height_;
    int ppi_;
    MetafileEngine engine_;
};

// ---- Playing --------------------------------------------------------------------------

namespace {

// A drawing wholly outside the target's own clip is left out: a long page played onto
// each of its sheets then puts into each sheet only what shows on it.
bool OutsideClip(const TRect& Bounds, const QTransform& ToDevice, const QRegion& Clip)
{
    // Records without an area in Bounds, such as background mode and colour, must pass this test,
    // or later drawings would miss their state.
    if (Bounds.Right <= Bounds.Left || Bounds.Bottom <= Bounds.Top)
        return false;
    const QRectF r(Bounds.Left, Bounds.Top, Bounds.Right - Bounds.Left, Bounds.Bottom - Bounds.Top);
    // Compares with the clip's bounding rectangle only, so a drawing in a gap of an irregular clip
    // is still played and left to the painter to clip.
    return !ToDevice.mapRect(r).intersects(QRectF(Clip.boundingRect()));
}

} // namespace

// Prepares the canvas for replay and remembers its state. The painter is saved here and restored
// in the destructor, so whatever the records change ends with the player. Without a canvas or
// painter the player still tracks objects and state but draws nothing.
TMetafilePlayer::TMetafilePlayer(TCanvas* Canvas, const QRectF& Frame, const TRect& Dest) : canvas_(Canvas)
{
    if (Frame.width() > 0 && Frame.height() > 0) {
        // Qt applies the left factor first: move the frame to the origin, scale it, move it to
        // Dest. A frame of 200 by 100 into a Dest at (50, 20) of 400 by 200 takes the point (10,
        // 10) to (70, 40). A frame without area would divide by zero, so frame_ then keeps its
        // initial value.
        frame_ = QTransform::fromTranslate(-Frame.left(), -Frame.top()) *
                 QTransform::fromScale(Dest.Width() / Frame.width(), Dest.Height() / Frame.height()) *
                 QTransform::fromTranslate(Dest.Left, Dest.Top);
    }
    painter_ = canvas_ ? canvas_->GetHandle() : nullptr;
    if (!painter_)
        return;
    painter_->save();
    base_ = painter_->worldTransform();
    // The target's own clip stays: every clip of the records is intersected with it.
    hasBaseClip_ = painter_->hasClipping();
    // The clip is taken to device pixels now, while the painter still has the transform its
    // logical coordinates belong to; ApplyTransform below replaces that transform.
    if (hasBaseClip_)
        baseClip_ = base_.map(painter_->clipRegion());
    // Replay starts from a fixed pen, brush, background mode and composition mode, whatever the
    // canvas had set before.
    pen_ = QPen(Qt::black);
    brush_ = QBrush(Qt::white);
    painter_->setPen(pen_);
    painter_->setBrush(brush_);
    painter_->setBackgroundMode(Qt::TransparentMode);
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    ApplyTransform();
}

TMetafilePlayer::~TMetafilePlayer()
{
    if (painter_) {
        painter_->restore();
        canvas_->Refresh();
    }
}

// A point goes through the record's own transform, then from the metafile frame to Dest, then
// through the transform the canvas already had. Each recorded transform replaces the last one and
// is not multiplied onto it.
void TMetafilePlayer::ApplyTransform()
{
    if (painter_)
        painter_->setWorldTransform(record_ * frame_ * base_);
}

void TMetafilePlayer::ApplyClip()
{
    if (!painter_)
        return;
    QRegion region;
    bool has = hasClip_ || hasBaseClip_;
    if (hasClip_) {
        // The recorded region is already in metafile pixels, so record_ is left out here;
        // including it would apply the recorded transform twice.
        region = (frame_ * base_).map(clip_);
        if (hasBaseClip_)
            region = region.intersected(baseClip_);
    } else if (hasBaseClip_) {
        region = baseClip_;
    }
    // The region is in device pixels, while setClipRegion reads logical coordinates. The identity
    // transform makes the two agree for this call, and ApplyTransform puts the real one back.
    painter_->setWorldTransform(QTransform());
    if (has)
        painter_->setClipRegion(region);
    else
        painter_->setClipping(false);
    ApplyTransform();
}

void TMetafilePlayer::SetFont(int Handle, const QFont& Font)
{
    Object o;
    o.kind = 1;
    o.font = Font;
    objects_[Handle] = o;
}

void TMetafilePlayer::DeleteObject(int Handle) { objects_.erase(Handle); }

// Makes the object under the handle current; false for a handle that is not in the table. The
// kinds are 1 for a font, 2 for a pen and 3 for a brush. The object is copied out, so deleting the
// handle later does not disturb the current pen, brush or font.
bool TMetafilePlayer::SelectObject(int Handle)
{
    auto it = objects_.find(Handle);
    if (it == objects_.end())
        return false;
    switch (it->second.kind) {
    case 1: SelectFont(it->second.font); break;
    case 2:
        pen_ = it->second.pen;
        if (painter_)
            painter_->setPen(pen_);
        break;
    case 3:
        brush_ = it->second.brush;
        if (painter_)
            painter_->setBrush(brush_);
        break;
    }
    return true;
}

void TMetafilePlayer::SelectFont(const QFont& Font)
{
    font_ = Font;
    if (painter_)
        painter_->setFont(Font);
}

// Works in two stages. Objects, transform, clip and text colour are followed for every record,
// even without a painter, because later records depend on them. The rest needs a painter and may
// be skipped when its bounds lie outside the canvas's own clip.
void TMetafilePlayer::Play(const TMetaRecord& Record)
{
    switch (Record.Type) {
    case EMR_EXTCREATEFONTINDIRECTW: SetFont(Record.Handle, LogFontToQFont(Record.Font)); return;
    case EMR_CREATEPEN: {
        Object o;
        o.kind = 2;
        o.pen = Record.Pen;
        objects_[Record.Handle] = o;
        return;
    }
    case EMR_CREATEBRUSHINDIRECT: {
        Object o;
        o.kind = 3;
        o.brush = Record.Brush;
        objects_[Record.Handle] = o;
        return;
    }
    case EMR_SELECTOBJECT: SelectObject(Record.Handle); return;
    case EMR_DELETEOBJECT: DeleteObject(Record.Handle); return;
    case EMR_SETWORLDTRANSFORM:
        record_ = Record.Transform;
        ApplyTransform();
        return;
    case EMR_EXTSELECTCLIPRGN:
        // A recorded "no clip" lifts only the records' clip; ApplyClip then falls back to the clip
        // the canvas came with.
        hasClip_ = Record.Value != 0;
        clip_ = Record.Region;
        ApplyClip();
        return;
    case EMR_SETTEXTCOLOR: textColor_ = ColorToQColor(Record.Color); return;
    default: break;
    }
    if (!painter_ || (hasBaseClip_ && OutsideClip(Record.Bounds, frame_ * base_, baseClip_)))
        return;
    switch (Record.Type) {
    case EMR_SETBKMODE: painter_->setBackgroundMode(Record.Value == OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode); break;
    case EMR_SETBKCOLOR: painter_->setBackground(ColorToQColor(Record.Color)); break;
    case EMR_SETROP2: painter_->setCompositionMode(QPainter::CompositionMode(Record.Value)); break;
    case EMR_EXTTEXTOUTW: {
        // QPainter draws text with its pen, so the text colour takes the pen's place for this
        // call. pen_ must come back at once, or the next outline would be drawn in the text
        // colour.
        painter_->setPen(textColor_);
        painter_->drawText(Record.Origin, Record.Text);
        painter_->setPen(pen_);
        break;
    }
    case EMR_BITBLT:
    case EMR_STRETCHBLT: painter_->drawImage(Record.Dest, Record.Image, Record.Source); break;
    case EMR_RECTANGLE: painter_->drawRect(Record.Dest); break;
    case EMR_ELLIPSE: painter_->drawEllipse(Record.Dest); break;
    case EMR_POLYLINE16: painter_->drawPolyline(Record.Points.constData(), int(Record.Points.size())); break;
    case EMR_POLYGON16:
        painter_->drawPolygon(Record.Points.constData(), int(Record.Points.size()),
                              Record.Value == 2 ? Qt::WindingFill : Qt::OddEvenFill);
        break;
    case EMR_STROKEANDFILLPATH: painter_->drawPath(Record.Path); break;
    default: break;
    }
}

// ---- The metafile ---------------------------------------------------------------------

TMetafile::TMetafile() : ppi_(ScreenPixelsPerInch()) {}
TMetafile::~TMetafile() = default;

void TMetafile::Assign(TPersistent* Source)
{
    if (auto* m = dynamic_cast<TMetafile*>(Source)) {
        if (m != this) {
            records_ = m->records_;
            width_ = m->width_;
            height_ = m->height_;
            ppi_ = m->ppi_;
            Changed();
        }
        return;
    }
    TGraphic::Assign(Source);
}

// Changes the frame, not the records. Since EnumRecords fits the frame into the target rectangle,
// doubling the width makes the same drawing half as wide in the same rectangle.
void TMetafile::SetWidth(int Value)
{
    width_ = std::max(0, Value);
    Changed();
}

void TMetafile::SetHeight(int Value)
{
    height_ = std::max(0, Value);
    Changed();
}

void TMetafile::SetPixelsPerInch(int Value)
{
    // Values of 0 or less are ignored, because GetMMWidth and GetMMHeight divide by ppi_.
    if (Value > 0)
        ppi_ = Value;
}

// In hundredths of a millimetre: 96 pixels at 96 per inch give 2540, which is 25.4 mm.
int TMetafile::GetMMWidth() const { return MulDiv(width_, 2540, ppi_); }
int TMetafile::GetMMHeight() const { return MulDiv(height_, 2540, ppi_); }

void TMetafile::Clear()
{
    records_.clear();
    Changed();
}

// Hands each record to Proc together with one player, so that Proc can play, alter or leave out
// single records. A record Proc does not play also does not change the player's state. When Proc
// returns false the walk stops with false; the player's destructor restores the canvas either way.
bool TMetafile::EnumRecords(TCanvas* Canvas, const TRect& Rect, const TMetaRecordProc& Proc) const
{
    TMetafilePlayer player(Canvas, QRectF(0, 0, width_, height_), Rect);
    for (const TMetaRecord& r : records_)
        if (!Proc(player, r))
            return false;
    return true;
}

void TMetafile::Draw(TCanvas* ACanvas, const TRect& R)
{
    if (!ACanvas || Empty())
        return;
    EnumRecords(ACanvas, R, [](TMetafilePlayer& player, const TMetaRecord& record) {
        player.Play(record);
        return true;
    });
}

namespace {

// Eight bytes without a terminating zero, so every use has to give the length 8.
const char kSignature[8] = {'F', 'V', 'M', 'E', 'T', 'A', '1', '\n'};

// Numbers are cast to fixed sizes so that the stored form does not depend on the platform's int.
// operator>> must read the same fields in the same order.
QDataStream& operator<<(QDataStream& s, const TLogFont& f)
{
    return s << qint32(f.Height) << qint32(f.Width) << qint32(f.Escapement) << qint32(f.Orientation) << qint32(f.Weight)
             << f.Italic << f.Underline << f.StrikeOut << quint8(f.CharSet) << quint8(f.Quality)
             << quint8(f.PitchAndFamily) << f.FaceName;
}

QDataStream& operator>>(QDataStream& s, TLogFont& f)
{
    qint32 h, w, e, o, wt;
    s >> h >> w >> e >> o >> wt >> f.Italic >> f.Underline >> f.StrikeOut >> f.CharSet >> f.Quality >> f.PitchAndFamily >> f.FaceName;
    f.Height = h;
    f.Width = w;
    f.Escapement = e;
    f.Orientation = o;
    f.Weight = wt;
    return s;
}

// Lists are written as a count and their items, and read back only as far as the file
// holds them, so that a damaged count cannot make the reader allocate without bound.
void WritePoints(QDataStream& s, const QList<QPointF>& points)
{
    s << qint32(points.size());
    for (const QPointF& p : points)
        s << p.x() << p.y();
}

// itemBytes is the least room one item takes in the stream. A count of 1000 points needs 16000
// bytes; with 500 left it is refused. The product is taken in 64 bits so that a huge count cannot
// overflow. Refusal also marks the stream as corrupt, which is how failures inside ReadPoints,
// ReadPath and ReadRegion reach the status check in Read.
bool ReadCount(QDataStream& s, qint32& n, int itemBytes)
{
    s >> n;
    const qint64 left = s.device() ? s.device()->bytesAvailable() : 0;
    if (s.status() != QDataStream::Ok || n < 0 || qint64(n) * itemBytes > left) {
        s.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    return true;
}

void ReadPoints(QDataStream& s, QList<QPointF>& points)
{
    qint32 n;
    // A point is two doubles of 8 bytes.
    if (!ReadCount(s, n, 16))
        return;
    points.reserve(n);
    for (qint32 i = 0; i < n; ++i) {
        double x, y;
        s >> x >> y;
        points << QPointF(x, y);
    }
}

void WritePath(QDataStream& s, const QPainterPath& path)
{
    s << qint32(path.fillRule()) << qint32(path.elementCount());
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        s << qint32(e.type) << e.x << e.y;
    }
}

void ReadPath(QDataStream& s, QPainterPath& path)
{
    qint32 rule, n;
    s >> rule;
    // An element is a 4-byte type and two 8-byte doubles.
    if (!ReadCount(s, n, 20))
        return;
    path = QPainterPath();
    path.setFillRule(rule == qint32(Qt::WindingFill) ? Qt::WindingFill : Qt::OddEvenFill);
    QList<QPointF> curve;
    for (qint32 i = 0; i < n; ++i) {
        qint32 type;
        double x, y;
        s >> type >> x >> y;
        switch (type) {
        case QPainterPath::MoveToElement: path.moveTo(x, y); break;
        case QPainterPath::LineToElement: path.lineTo(x, y); break;
        // Qt keeps a cubic curve as three elements: this one with the first control point, then
        // two data elements with the second control point and the end point. They are gathered,
        // and cubicTo runs when the third arrives.
        case QPainterPath::CurveToElement: curve = {QPointF(x, y)}; break;
        default:
            curve << QPointF(x, y);
            if (curve.size() == 3) {
                path.cubicTo(curve[0], curve[1], curve[2]);
                curve.clear();
            }
            break;
        }
    }
}

void WriteRegion(QDataStream& s, const QRegion& region)
{
    s << qint32(region.rectCount());
    for (const QRect& r : region)
        s << qint32(r.x()) << qint32(r.y()) << qint32(r.width()) << qint32(r.height());
}

void ReadRegion(QDataStream& s, QRegion& region)
{
    qint32 n;
    // A rectangle is four 4-byte integers.
    if (!ReadCount(s, n, 16))
        return;
    region = QRegion();
    for (qint32 i = 0; i < n; ++i) {
        qint32 x, y, w, h;
        s >> x >> y >> w >> h;
        region += QRect(x, y, w, h);
    }
}

// Each record begins with its type and bounds, 20 bytes, followed by just the fields its type
// uses. A new record type whose content is not in Value needs a case here and the same one in
// Read; types without a case, the header and end records among them, store only Value.
void Write(QDataStream& s, const TMetaRecord& r)
{
    s << qint32(r.Type) << qint32(r.Bounds.Left) << qint32(r.Bounds.Top) << qint32(r.Bounds.Right) << qint32(r.Bounds.Bottom);
    switch (r.Type) {
    case EMR_EXTTEXTOUTW: s << r.Text << r.Origin; break;
    case EMR_EXTCREATEFONTINDIRECTW: s << qint32(r.Handle) << r.Font; break;
    case EMR_CREATEPEN: s << qint32(r.Handle) << r.Pen; break;
    case EMR_CREATEBRUSHINDIRECT: s << qint32(r.Handle) << r.Brush; break;
    case EMR_SELECTOBJECT:
    case EMR_DELETEOBJECT: s << qint32(r.Handle); break;
    case EMR_BITBLT:
    case EMR_STRETCHBLT: s << r.Image << r.Dest << r.Source; break;
    case EMR_RECTANGLE:
    case EMR_ELLIPSE: s << r.Dest; break;
    case EMR_POLYLINE16:
    case EMR_POLYGON16:
        WritePoints(s, r.Points);
        s << qint32(r.Value);
        break;
    case EMR_STROKEANDFILLPATH: WritePath(s, r.Path); break;
    case EMR_EXTSELECTCLIPRGN:
        WriteRegion(s, r.Region);
        s << qint32(r.Value);
        break;
    case EMR_SETWORLDTRANSFORM: s << r.Transform; break;
    case EMR_SETTEXTCOLOR:
    case EMR_SETBKCOLOR: s << qint32(r.Color); break;
    default: s << qint32(r.Value); break;
    }
}

bool Read(QDataStream& s, TMetaRecord& r)
{
    qint32 type, l, t, rt, b, v = 0;
    s >> type >> l >> t >> rt >> b;
    r.Type = type;
    r.Bounds = TRect{l, t, rt, b};
    switch (r.Type) {
    case EMR_EXTTEXTOUTW: s >> r.Text >> r.Origin; break;
    case EMR_EXTCREATEFONTINDIRECTW: s >> v >> r.Font; r.Handle = v; break;
    case EMR_CREATEPEN: s >> v >> r.Pen; r.Handle = v; break;
    case EMR_CREATEBRUSHINDIRECT: s >> v >> r.Brush; r.Handle = v; break;
    case EMR_SELECTOBJECT:
    case EMR_DELETEOBJECT: s >> v; r.Handle = v; break;
    case EMR_BITBLT:
    case EMR_STRETCHBLT: s >> r.Image >> r.Dest >> r.Source; break;
    case EMR_RECTANGLE:
    case EMR_ELLIPSE: s >> r.Dest; break;
    case EMR_POLYLINE16:
    case EMR_POLYGON16:
        ReadPoints(s, r.Points);
        s >> v;
        r.Value = v;
        break;
    case EMR_STROKEANDFILLPATH: ReadPath(s, r.Path); break;
    case EMR_EXTSELECTCLIPRGN:
        ReadRegion(s, r.Region);
        s >> v;
        r.Value = v;
        break;
    case EMR_SETWORLDTRANSFORM: s >> r.Transform; break;
    case EMR_SETTEXTCOLOR:
    case EMR_SETBKCOLOR: s >> v; r.Color = v; break;
    default: s >> v; r.Value = v; break;
    }
    // One check at the end is enough: a QDataStream keeps its first error, and reads after it
    // deliver no more data.
    return s.status() == QDataStream::Ok;
}

} // namespace

bool TMetafile::IsMetafileData(const QByteArray& Data) { return Data.startsWith(QByteArray(kSignature, 8)); }

bool TMetafile::SaveToStream(QIODevice* Stream)
{
    if (!Stream)
        return false;
    // The signature is written straight to the device, without the length a QDataStream would put
    // before a byte array, so that IsMetafileData can compare the first bytes directly.
    if (Stream->write(kSignature, 8) != 8)
        return false;
    QDataStream s(Stream);
    // Fixes the encoding of Qt types such as pens, brushes and images, so files stay readable
    // under later Qt releases. LoadFromStream must set the same version.
    s.setVersion(QDataStream::Qt_6_4);
    s << qint32(width_) << qint32(height_) << qint32(ppi_) << qint32(records_.size());
    for (const TMetaRecord& r : records_)
        Write(s, r);
    return s.status() == QDataStream::Ok;
}

bool TMetafile::LoadFromStream(QIODevice* Stream)
{
    if (!Stream)
        return false;
    if (Stream->read(8) != QByteArray(kSignature, 8))
        return false;
    QDataStream s(Stream);
    s.setVersion(QDataStream::Qt_6_4);
    qint32 w, h, ppi, count;
    s >> w >> h >> ppi;
    if (s.status() != QDataStream::Ok || w < 0 || h < 0 || ppi <= 0 || !ReadCount(s, count, 20))
        return false;
    // Records are gathered in a local list and the members are set only after the last one was
    // read. A failed load thus leaves the metafile as it was, though the stream has moved on.
    QList<TMetaRecord> records;
    for (qint32 i = 0; i < count; ++i) {
        TMetaRecord r;
        if (!Read(s, r))
            return false;
        records.append(std::move(r));
    }
    records_ = std::move(records);
    width_ = w;
    height_ = h;
    ppi_ = ppi;
    Changed();
    return true;
}

// ---- The recording canvas -------------------------------------------------------------

namespace {

// Takes the resolution from the device of the reference canvas's painter, then from the canvas's
// own device, and from the screen when neither is there.
int ReferencePpi(TCanvas* reference)
{
    if (reference) {
        if (reference->HandleAllocated() && reference->GetHandle()->device())
            return reference->GetHandle()->device()->logicalDpiY();
        if (reference->Device())
            return reference->Device()->logicalDpiY();
    }
    return ScreenPixelsPerInch();
}

} // namespace

// Starts a recording that becomes the metafile's content when this canvas is destroyed, so the
// metafile must outlive the canvas. A metafile with a positive width and height keeps its size;
// otherwise the size comes from what was drawn.
TMetafileCanvas::TMetafileCanvas(TMetafile* Metafile, TCanvas* ReferenceDevice)
    : metafile_(Metafile), sized_(Metafile && Metafile->GetWidth() > 0 && Metafile->GetHeight() > 0)
{
    const int ppi = ReferencePpi(ReferenceDevice);
    // Without a size, the device is as large as coordinates go; the metafile takes the
    // bounds of the drawing at the end.
    const int w = sized_ ? Metafile->GetWidth() : 0x3FFF;
    const int h = sized_ ? Metafile->GetHeight() : 0x3FFF;
    device_ = std::make_unique<TMetafileDevice>(w, h, ppi);
    GetFont()->PixelsPerInch = ppi;
    TMetaRecord header;
    header.Type = EMR_HEADER;
    header.Bounds = TRect{0, 0, w, h};
    // Added before any painting, so the header is the first record; the destructor relies on that
    // when it corrects the header's bounds.
    device_->Engine().records.append(header);
    SetDevice(device_.get());
}

TMetafileCanvas::~TMetafileCanvas()
{
    // Painting has to end before the device is detached and its records are collected, since Qt
    // requires a paint device to outlive its painter.
    FreeHandle();
    SetDevice(nullptr);
    if (!metafile_)
        return;
    QList<TMetaRecord>& records = device_->Engine().records;
    TRect bounds;
    // The header is left out because its bounds are the whole device, up to 16383 pixels each way,
    // and clips because they draw nothing.
    for (const TMetaRecord& r : records)
        if (r.Type != EMR_HEADER && r.Type != EMR_EXTSELECTCLIPRGN)
            UnionRect(bounds, bounds, r.Bounds);
    if (!sized_) {
        // The right and bottom edges give the size, as the frame begins at (0, 0): a drawing from
        // x 30 to 130 makes a width of 130 and keeps its left margin of 30.
        metafile_->width_ = std::max(0, bounds.Right);
        metafile_->height_ = std::max(0, bounds.Bottom);
        records.first().Bounds = TRect{0, 0, metafile_->width_, metafile_->height_};
    }
    TMetaRecord eof;
    eof.Type = EMR_EOF;
    records.append(eof);
    metafile_->ppi_ = device_->logicalDpiY();
    // Replaces whatever the metafile held before; recordings are not appended to it.
    metafile_->records_ = records;
    metafile_->Changed();
}

const QList<TMetaRecord>& TMetafileCanvas::Records() const { return device_->Engine().records; }

} // namespace vcl
