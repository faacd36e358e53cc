/*
 * Walks the records of an enhanced metafile and, as its switches ask, replays them, collects them
 * as typed items and writes a dump line for each. WalkRecordsRect clears what the last walk left,
 * then the enumeration hands each record to PlayRecord, which does those jobs in that order. The
 * items form a chain that TOstMetaRecord owns from its first link. With font substitution on
 * during replay, a table that lives for one walk maps object handles to replaced fonts.
 */
#include "OstWMFUtl.h"

#include "OstIOUtl.h"

#include <QFile>

#include <array>
#include <cstdlib>

namespace {

// Inclusive: AddRecord takes type 120 and refuses 121. The name table is bounded separately, by
// its own size.
constexpr int kLastRecordType = 120;

// The record kind names as the dump has always written them.
const std::array<const char*, 120> kRecordNames = {
    nullptr, "EMR_HEADER", "EMR_POLYBEZIER", "EMR_POLYGON", "EMR_POLYLINE", "EMR_POLYBEZIERTO", "EMR_POLYLINETO",
    "EMR_POLYPOLYLINE", "EMR_POLYPOLYGON", "EMR_SETWINDOWEXTEX", "EMR_SETWINDOWORGEX", "EMR_SETVIEWPORTEXTEX",
    "EMR_SETVIEWPORTORGEX", "EMR_SETBRUSHORGEX", "EMR_EOF", "EMR_SETPIXELV", "EMR_SETMAPPERFLAGS", "EMR_SETMAPMODE",
    "EMR_SETBKMODE", "EMR_SETPOLYFILLMODE", "EMR_SETROP2", "EMR_SETSTRETCHBLTMODE", "EMR_SETTEXTALIGN",
    "EMR_SETCOLORADJUSTMENT", "EMR_SETTEXTCOLOR", "EMR_SETBKCOLOR", "EMR_OFFSETCLIPRGN", "EMR_MOVETOEX",
    "EMR_SETMETARGN", "EMR_EXCLUDECLIPRECT", "EMR_INTERSECTCLIPRECT", "EMR_SCALEVIEWPORTEXTEX",
    "EMR_SCALEWINDOWEXTEX", "EMR_SAVEDC", "EMR_RESTOREDC", "EMR_SETWORLDTRANSFORM", "EMR_MODIFYWORLDTRANSFORM",
    "EMR_SELECTOBJECT", "EMR_CREATEPEN", "EMR_CREATEBRUSHINDIRECT", "EMR_DELETEOBJECT", "EMR_ANGLEARC",
    "EMR_ELLIPSE", "EMR_RECTANGLE", "EMR_ROUNDRECT", "EMR_ARC", "EMR_CHORD", "EMR_PIE", "EMR_SELECTPALETTE",
    "EMR_CREATEPALETTE", "EMR_SETPALETTEENTRIES", "EMR_RESIZEPALETTE", "EMR_REALIZEPALETTE", "EMR_EXTFLOODFILL",
    "EMR_LINETO", "EMR_ARCTO", "EMR_POLYDRAW", "EMR_SETARCDIRECTION", "EMR_SETMITERLIMIT", "EMR_BEGINPATH",
    "EMR_ENDPATH", "EMR_CLOSEFIGURE", "EMR_FILLPATH", "EMR_STROKEANDFILLPATH", "EMR_STROKEPATH",
    "EMR_FLATTENPATH", "EMR_WIDENPATH", "EMR_SELECTCLIPPATH", "EMR_ABORTPATH", nullptr, "EMR_GDICOMMENT",
    "EMR_FILLRGN", "EMR_FRAMERGN", "EMR_INVERTRGN", "EMR_PAINTRGN", "EMR_EXTSELECTCLIPRGN", "EMR_BITBLT",
    "EMR_STRETCHBLT", "EMR_MASKBLT", "EMR_PLGBLT", "EMR_SETDIBITSTODEVICE", "EMR_STRETCHDIBITS",
    "EMR_EXTCREATEFONTINDIRECTW", "EMR_EXTTEXTOUTA", "EMR_EXTTEXTOUTW", "EMR_POLYBEZIER16", "EMR_POLYGON16",
    "EMR_POLYLINE16", "EMR_POLYBEZIERTO16", "EMR_POLYLINETO16", "EMR_POLYPOLYLINE16", "EMR_POLYPOLYGON16",
    "EMR_POLYDRAW16", "EMR_CREATEMONOBRUSH", "EMR_CREATEDIBPATTERNBRUSHPT", "EMR_EXTCREATEPEN",
    "EMR_POLYTEXTOUTA", "EMR_POLYTEXTOUTW", "EMR_SETICMMODE", "EMR_CREATECOLORSPACE", "EMR_SETCOLORSPACE",
    "EMR_DELETECOLORSPACE", "EMR_GLSRECORD", "EMR_GLSBOUNDEDRECORD", "EMR_PIXELFORMAT", "EMR_DRAWESCAPE",
    "EMR_EXTESCAPE", "EMR_STARTDOC", "EMR_SMALLTEXTOUT", "EMR_FORCEUFIMAPPING", "EMR_NAMEDESCAPE",
    "EMR_COLORCORRECTPALETTE", "EMR_SETICMPROFILEA", "EMR_SETICMPROFILEW", "EMR_ALPHABLEND", "EMR_ALPHADIBBLEND",
    "EMR_TRANSPARENTBLT", "EMR_TRANSPARENTDIB", "EMR_GRADIENTFILL", "EMR_SETLINKEDUFIS",
};

} // namespace

// Returns a null string for a type outside the table and for the unnamed slots 0 and 69. Type 14
// gives EMR_EOF.
QString OstMetaRecordName(int Type)
{
    if (Type < 1 || Type >= int(kRecordNames.size()) || !kRecordNames[size_t(Type)])
        return QString();
    return QString::fromLatin1(kRecordNames[size_t(Type)]);
}

bool OstWriteMetaRecordDump(const QString& FileName, const vcl::TMetaRecord* Record, const QString& Text)
{
    if (FileName.isEmpty())
        return false;
    QFile f(FileName);
    // The file is opened anew for each record, and WriteOnly alone would truncate it, leaving just
    // the last line. Append keeps the earlier ones.
    const QIODevice::OpenMode mode = OstFileExistsOnReadyDrive(FileName) ? QIODevice::Append : QIODevice::WriteOnly;
    if (!f.open(mode))
        return false;
    // A null Record counts as type 0, which has no name, so its line starts with the colon.
    // Without the Text flag Qt writes the line end as it stands.
    const QString line = OstMetaRecordName(Record ? Record->Type : 0) + u": " + Text + u"\r\n";
    const QByteArray bytes = line.toUtf8();
    return f.write(bytes) == bytes.size();
}

// ---------------------------------------------------------------------------------------

void TOstMetaItem::ReadBounds()
{
    Left = record_.Bounds.Left;
    Top = record_.Bounds.Top;
    Right = record_.Bounds.Right;
    Bottom = record_.Bounds.Bottom;
}

void TOstEMRExtTextOutW::ReadRecord()
{
    ReadBounds();
    Text = Record().Text;
}

// Does not call ReadBounds, so the bounds of a font item are not taken from the record.
void TOstEMRExtCreateFontIndirect::ReadRecord()
{
    ihFont = Record().Handle;
    LogFont = Record().Font;
}

// Clear takes the chain apart in a loop; the default destruction of first_ would recurse once per
// item.
TOstMetaRecord::~TOstMetaRecord() { Clear(); }

// Types without a class of their own become a plain TOstMetaItem, so the result is never null
// here. The previous item is passed in but not used.
std::unique_ptr<TOstMetaItem> TOstMetaRecord::CreateItem(const vcl::TMetaRecord& Record, TOstMetaItem*)
{
    switch (Record.Type) {
    case vcl::EMR_EXTTEXTOUTW: return std::make_unique<TOstEMRExtTextOutW>(Record);
    case vcl::EMR_BITBLT: return std::make_unique<TOstEMRBitBlt>(Record);
    case vcl::EMR_STRETCHBLT: return std::make_unique<TOstEMRStretchBlt>(Record);
    case vcl::EMR_EXTCREATEFONTINDIRECTW: return std::make_unique<TOstEMRExtCreateFontIndirect>(Record);
    default: return std::make_unique<TOstMetaItem>(Record);
    }
}

// Returns a borrowed pointer that is valid until Clear, or null for a record it refuses. After
// adding A and B, first_ owns A, A owns B through next_, and last_ points to B.
TOstMetaItem* TOstMetaRecord::AddRecord(const vcl::TMetaRecord* Record)
{
    if (!Record || Record->Type <= 0 || Record->Type > kLastRecordType)
        return nullptr;
    std::unique_ptr<TOstMetaItem> item = CreateItem(*Record, last_);
    if (!item)
        return nullptr;
    // Read before linking, so an exception here leaves the chain and the count as they were.
    item->ReadRecord();
    TOstMetaItem* raw = item.get();
    if (last_)
        last_->next_ = std::move(item);
    else
        first_ = std::move(item);
    last_ = raw;
    ++count_;
    return raw;
}

void TOstMetaRecord::Clear()
{
    // Unlinked one by one: a long chain must not free itself recursively.
    std::unique_ptr<TOstMetaItem> item = std::move(first_);
    // The move empties next_ before the old item is deleted, so each delete frees one item only.
    while (item)
        item = std::move(item->next_);
    last_ = nullptr;
    count_ = 0;
}

// Index is the object handle from the record, not the position in the collection.
TOstMetaFileObjectItem* TOstMetaFileObjectCollection::Find(int Index) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (auto* item = ItemAs<TOstMetaFileObjectItem>(i); item && item->Index == Index)
            return item;
    return nullptr;
}

// ---------------------------------------------------------------------------------------

TOstMetaFile::TOstMetaFile() : list_(CreateRecordList()) { Enhanced = true; }

// The canvas was built on this metafile and writes its drawing back when it is freed, so it has to
// go while the metafile is still whole.
TOstMetaFile::~TOstMetaFile() { EndDraw(); }

std::unique_ptr<TOstMetaRecord> TOstMetaFile::CreateRecordList() { return std::make_unique<TOstMetaRecord>(); }

// While a canvas is open, a second call returns the same one and ignores ReferenceDC. The drawing
// reaches the metafile only at EndDraw, which also ends the returned pointer.
vcl::TMetafileCanvas* TOstMetaFile::BeginDraw(vcl::TCanvas* ReferenceDC)
{
    if (canvas_)
        return canvas_.get();
    canvas_ = std::make_unique<vcl::TMetafileCanvas>(this, ReferenceDC);
    return canvas_.get();
}

void TOstMetaFile::EndDraw() { canvas_.reset(); }

// Leaves PlayRecords false afterwards, so a later WalkRecordsRect draws nothing until the caller
// sets it again.
bool TOstMetaFile::WalkRecords(vcl::TCanvas* DC)
{
    PlayRecords = false;
    return WalkRecordsRect(DC, vcl::TRect{0, 0, GetWidth(), GetHeight()});
}

bool TOstMetaFile::WalkRecordsRect(vcl::TCanvas* DC, const vcl::TRect& Rect)
{
    // Items from an earlier walk die here. The old dump is removed as well, because each record's
    // line is appended.
    list_->Clear();
    if (!DumpFileName.isEmpty())
        QFile::remove(DumpFileName);
    if (FontSubstitution)
        objects_ = std::make_unique<TOstMetaFileObjectCollection>();
    Enhanced = true;
    const bool result = EnumRecords(DC, Rect, [this](vcl::TMetafilePlayer& player, const vcl::TMetaRecord& record) {
        return PlayRecord(player, record);
    });
    // Handles have a meaning only within one playback, so the table must not reach the next walk.
    objects_.reset();
    return result;
}

bool TOstMetaFile::PlayRecord(vcl::TMetafilePlayer& Player, const vcl::TMetaRecord& Record)
{
    if (PlayRecords) {
        if (FontSubstitution && objects_) {
            switch (Record.Type) {
            case vcl::EMR_EXTCREATEFONTINDIRECTW: {
                vcl::TLogFont font = Record.Font;
                // Half the height, in whole numbers: a height of -24 gives width 12, and -13 gives
                // 6. LOGFONT heights may be negative, hence the abs.
                font.Width = std::abs(font.Height) / 2;
                font.Weight = 0;
                const QFont narrow = vcl::LogFontToQFont(font);
                // A metafile can use a handle again. Find returns the first match, so an old entry
                // left in place would hide the new font.
                if (TOstMetaFileObjectItem* old = objects_->Find(Record.Handle))
                    objects_->Remove(old);
                objects_->Add(new TOstMetaFileObjectItem(Record.Handle, narrow));
                Player.SetFont(Record.Handle, narrow);
                break;
            }
            case vcl::EMR_SELECTOBJECT:
                // Handles not in the table, such as pens and brushes, are played unchanged.
                if (TOstMetaFileObjectItem* item = objects_->Find(Record.Handle))
                    Player.SelectFont(item->Font);
                else
                    Player.Play(Record);
                break;
            case vcl::EMR_DELETEOBJECT:
                // Dropping the entry with the object keeps a later pen or brush under the same
                // handle from being taken for a font.
                if (TOstMetaFileObjectItem* item = objects_->Find(Record.Handle)) {
                    Player.DeleteObject(Record.Handle);
                    objects_->Remove(item);
                } else {
                    Player.Play(Record);
                }
                break;
            default:
                Player.Play(Record);
                break;
            }
        } else {
            Player.Play(Record);
        }
    }
    TOstMetaItem* item = nullptr;
    if (CollectItems) {
        item = list_->AddRecord(&Record);
        // The item is already read and linked here, but it is null when AddRecord refused the
        // type, so DoRecordItem has to expect that.
        DoRecordItem(item);
    }
    if (!DumpFileName.isEmpty()) {
        QString text;
        if (item) {
            // Gives lines such as "EMR_EXTTEXTOUTW: (10,20)-(110,40) Total". The record's own text
            // is added after the arg calls, so a %1 inside it stays as it is.
            text = QStringLiteral("(%1,%2)-(%3,%4) ").arg(item->Left).arg(item->Top).arg(item->Right).arg(item->Bottom);
            if (auto* t = dynamic_cast<TOstEMRExtTextOutW*>(item))
                text += t->Text;
        }
        OstWriteMetaRecordDump(DumpFileName, &Record, text);
    }
    // True keeps the enumeration going; a failed dump write does not stop the walk.
    return true;
}
