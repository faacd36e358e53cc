#pragma once

// Metafiles: a picture kept as the list of drawing records that made it. A metafile
// canvas records whatever is painted through its QPainter (text with its bounds, fonts,
// images and stretched blits, fills, lines, paths, clip regions, transforms); the records
// can be walked one by one, played onto any canvas at any size, saved and loaded.

#include "VclGraphics.h"

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QTransform>

#include <functional>
#include <map>
#include <memory>

namespace vcl {

// Record kinds carry the numbers of the enhanced metafile records.
enum TMetaRecordType : int {
    EMR_HEADER = 1,
    EMR_EOF = 14,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETROP2 = 20,
    EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR = 25,
    EMR_SETWORLDTRANSFORM = 35,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_STROKEANDFILLPATH = 63,
    EMR_EXTSELECTCLIPRGN = 75,
    EMR_BITBLT = 76,
    EMR_STRETCHBLT = 77,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTW = 84,
    EMR_POLYGON16 = 86,
    EMR_POLYLINE16 = 87,
};

// Region modes of EMR_EXTSELECTCLIPRGN.
enum : int { RGN_AND = 1, RGN_COPY = 5 };

// A logical font as a metafile keeps it: Height negative is the character height in
// metafile pixels; Width 0 means the font's own proportions; Weight 0 means normal.
struct TLogFont {
    int Height = 0;
    int Width = 0;
    int Escapement = 0;
    int Orientation = 0;
    int Weight = 400;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    std::uint8_t CharSet = DEFAULT_CHARSET;
    // How closely the drawn font must match (OUT_TT_ONLY_PRECIS 7 for rotated text) and
    // how it is clipped; the drawing here takes the nearest font whatever they say.
    std::uint8_t OutPrecision = 0;
    std::uint8_t ClipPrecision = 0;
    std::uint8_t Quality = 0;
    std::uint8_t PitchAndFamily = 0;
    QString FaceName;
    friend bool operator==(const TLogFont&, const TLogFont&) = default;
};

QFont LogFontToQFont(const TLogFont& Font);
TLogFont QFontToLogFont(const QFont& Font, int PixelsPerInch);

// One record. Which fields mean something depends on Type:
// - EMR_EXTTEXTOUTW: Text, Origin (the left end of the baseline), Bounds;
// - EMR_EXTCREATEFONTINDIRECTW: Handle, Font; EMR_CREATEPEN: Handle, Pen;
//   EMR_CREATEBRUSHINDIRECT: Handle, Brush; EMR_SELECTOBJECT, EMR_DELETEOBJECT: Handle;
// - EMR_BITBLT, EMR_STRETCHBLT: Image, Dest, Source (in Image), Bounds;
// - EMR_RECTANGLE, EMR_ELLIPSE: Dest, Bounds; EMR_POLYLINE16, EMR_POLYGON16: Points, Bounds,
//   Value (the fill rule); EMR_STROKEANDFILLPATH: Path, Bounds;
// - EMR_EXTSELECTCLIPRGN: Region (metafile pixels), Value (RGN_COPY; an empty region
//   with Value 0 removes the clip);
// - EMR_SETWORLDTRANSFORM: Transform; EMR_SETTEXTCOLOR, EMR_SETBKCOLOR: Color;
//   EMR_SETBKMODE: Value (TRANSPARENT, OPAQUE); EMR_SETROP2: Value (a Qt composition mode);
// - EMR_HEADER: Bounds (the picture's frame).
// Geometry is in the coordinates of the record's transform; Bounds is in metafile pixels.
struct TMetaRecord {
    int Type = 0;
    TRect Bounds;
    QString Text;
    QPointF Origin;
    QRectF Dest;
    QRectF Source;
    QList<QPointF> Points;
    QPainterPath Path;
    QImage Image;
    QPen Pen;
    QBrush Brush;
    TLogFont Font;
    QRegion Region;
    QTransform Transform;
    TColor Color = clBlack;
    int Handle = 0;
    int Value = 0;
};

// The state of one playback: the target painter (none when the records are only
// walked), the objects that the records created, and the current font. A walker that
// replaces fonts puts its own into the table with SetFont and selects it with SelectFont.
class TMetafilePlayer {
public:
    // Plays onto Canvas (may be null), mapping the metafile's Frame onto Dest.
    TMetafilePlayer(TCanvas* Canvas, const QRectF& Frame, const TRect& Dest);
    ~TMetafilePlayer();
    TMetafilePlayer(const TMetafilePlayer&) = delete;
    TMetafilePlayer& operator=(const TMetafilePlayer&) = delete;

    // Plays one record: state records change the state, drawing records draw.
    void Play(const TMetaRecord& Record);
    // The object table: fonts, pens and brushes by handle.
    bool HasObject(int Handle) const { return objects_.count(Handle) != 0; }
    void SetFont(int Handle, const QFont& Font);
    void DeleteObject(int Handle);
    bool SelectObject(int Handle);
    // Makes Font the font of the following text records.
    void SelectFont(const QFont& Font);
    QPainter* Painter() const { return painter_; }
    TCanvas* Canvas() const { return canvas_; }

private:
    struct Object {
        int kind = 0; // 1 font, 2 pen, 3 brush
        QFont font;
        QPen pen;
        QBrush brush;
    };
    void ApplyTransform();
    void ApplyClip();

    TCanvas* canvas_;
    QPainter* painter_ = nullptr;
    std::map<int, Object> objects_;
    QTransform frame_;
    QTransform base_;
    QTransform record_;
    QRegion baseClip_;
    bool hasBaseClip_ = false;
    QRegion clip_;
    bool hasClip_ = false;
    QFont font_;
    QColor textColor_ = Qt::black;
    QPen pen_;
    QBrush brush_;
};

// Called for every record of a walk; plays it (Player.Play) or not. False stops the walk.
using TMetaRecordProc = std::function<bool(TMetafilePlayer& Player, const TMetaRecord& Record)>;

class TMetafile : public TGraphic {
public:
    TMetafile();
    ~TMetafile() override;
    void Assign(TPersistent* Source) override;
    std::unique_ptr<TGraphic> Clone() const override { return CloneAs<TMetafile>(*this); }

    // The picture's size in metafile pixels.
    int GetWidth() const override { return width_; }
    int GetHeight() const override { return height_; }
    void SetWidth(int Value) override;
    void SetHeight(int Value) override;
    bool Empty() const override { return records_.isEmpty(); }
    // The size in hundredths of a millimetre at PixelsPerInch.
    int GetMMWidth() const;
    int GetMMHeight() const;
    // The resolution of the reference device it was recorded for.
    int GetPixelsPerInch() const { return ppi_; }
    void SetPixelsPerInch(int Value);
    // Always an enhanced metafile; kept for the callers that set it.
    bool Enhanced = true;

    const QList<TMetaRecord>& Records() const { return records_; }
    int RecordCount() const { return int(records_.size()); }
    void Clear();

    // Walks the records in order with a player mapping the picture onto Rect of Canvas
    // (null: walk without drawing). True when every record was walked.
    bool EnumRecords(TCanvas* Canvas, const TRect& Rect, const TMetaRecordProc& Proc) const;
    void Draw(TCanvas* ACanvas, const TRect& R) override;

    // The format of this library: a signature, the size, the resolution and the records.
    bool LoadFromStream(QIODevice* Stream) override;
    bool SaveToStream(QIODevice* Stream) override;
    static bool IsMetafileData(const QByteArray& Data);

private:
    friend class TMetafileCanvas;
    QList<TMetaRecord> records_;
    int width_ = 0;
    int height_ = 0;
    int ppi_;
};

class TMetafileDevice;

// The recording canvas: what is painted on it (through its canvas operations or its
// painter) goes into the metafile when the canvas is freed, replacing what it held.
class TMetafileCanvas : public TCanvas {
public:
    // ReferenceDevice gives the resolution (null: the screen); a metafile without a size
    // takes the size of what was drawn.
    TMetafileCanvas(TMetafile* Metafile, TCanvas* ReferenceDevice);
    ~TMetafileCanvas() override;

    // The records so far (the metafile gets them at the end).
    const QList<TMetaRecord>& Records() const;

private:
    TMetafile* metafile_;
    std::unique_ptr<TMetafileDevice> device_;
    bool sized_;
};

} // namespace vcl
