/*
 * Reads a binary "MCFD" block into a list of clipboard formats and puts that list on the
 * clipboard. LoadFromData empties the collection, checks the header and walks the records;
 * OnAcceptFormat is asked by name before a format is added, and OnItemAdded is told once its data
 * are in place. An optional "JOIN" part after the records lengthens the two names and brings the
 * text that GetValue searches. CopyToClipboard works on whatever items the list holds, loaded or
 * made with AddItem.
 */
#include "KesClipbordCollection.h"

#include "OstConvUtl.h"

#include "VclClipbrd.h"

#include <QStringList>

#include <cstring>

namespace {

// The tag takes 4 bytes, the flags 2; the names stand at 16 (25 bytes) and 41 (11 bytes), the
// record count at 52.
constexpr int kHeaderSize = 56;
constexpr int kLinkSize = 50;

// Put together byte by byte, lowest first, so neither alignment nor the machine's byte order
// matters: 01 02 00 00 gives 513.
std::uint32_t ReadU32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

std::uint16_t ReadU16(const unsigned char* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

// The text formats that go on the clipboard under their own ids.
bool IsTextFormat(win::UINT Id)
{
    return Id == vcl::CF_TEXT || Id == vcl::CF_OEMTEXT || Id == vcl::CF_UNICODETEXT;
}

} // namespace

QString KesReadFixedAnsi(const char* Field, int FieldSize)
{
    const void* zero = std::memchr(Field, 0, std::size_t(FieldSize));
    // A field filled to its last byte has no zero and is taken whole.
    const int length = zero ? int(static_cast<const char*>(zero) - Field) : FieldSize;
    return OstAnsiToUnicode(QByteArray(Field, length), 0);
}

void TKesClipbordItem::SetAnsiText(const QString& Text)
{
    if (FormatId != vcl::CF_TEXT)
        return;
    Data.clear();
    DataSize = 0;
    if (Text.isEmpty())
        return;
    Data = OstUnicodeToAnsi(Text, 0);
    // The zero belongs to the data and is counted, as CF_TEXT requires: "AB" gives a DataSize of
    // 3.
    Data.append('\0');
    DataSize = std::uint32_t(Data.size());
}

TKesClipbordCollection::TKesClipbordCollection() = default;

TKesClipbordCollection::~TKesClipbordCollection()
{
    BeforeDestruction();
}

void TKesClipbordCollection::ClearHeader()
{
    Kind = 0;
    Flag = false;
    FirstName.clear();
    SecondName.clear();
    Text.clear();
}

void TKesClipbordCollection::Clear()
{
    TOstObjectCollection::Clear();
    ClearHeader();
}

bool TKesClipbordCollection::DoAcceptFormat(const QString& FormatName)
{
    // Without a handler every format is accepted; a handler that leaves the value alone accepts
    // too.
    bool accept = true;
    if (OnAcceptFormat)
        OnAcceptFormat(this, FormatName, accept);
    return accept;
}

void TKesClipbordCollection::DoItemAdded(TKesClipbordItem* Item)
{
    if (OnItemAdded)
        OnItemAdded(this, Item);
}

TKesClipbordItem* TKesClipbordCollection::AddItem(win::BYTE Kind, win::UINT FormatId, const QString& FormatName)
{
    auto* item = new TKesClipbordItem();
    item->Kind = Kind;
    item->FormatId = FormatId;
    item->FormatName = FormatName;
    Add(item);
    return item;
}

bool TKesClipbordCollection::LoadFromData(const void* Data, std::int64_t Size, win::BYTE& Kind)
{
    // Done before any check, so a refused block leaves an empty collection and not the previous
    // contents.
    Clear();
    Kind = 0;
    if (!Data || Size < kHeaderSize)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(Data);
    if (std::memcmp(bytes, "MCFD", 4) != 0)
        return false;
    const std::uint16_t flags = ReadU16(bytes + 4);
    // The low 15 bits are the kind, the top bit is Flag: 0x8002 means kind 2 with Flag set.
    const int kind = flags & 0x7FFF;
    if (kind != 1 && kind != 2)
        return false;
    this->Kind = win::BYTE(kind);
    Kind = this->Kind;
    Flag = (flags & 0x8000) != 0;
    FirstName = KesReadFixedAnsi(reinterpret_cast<const char*>(bytes + 16), 25);
    SecondName = KesReadFixedAnsi(reinterpret_cast<const char*>(bytes + 41), 11);
    const std::uint32_t count = ReadU32(bytes + 52);

    std::int64_t pos = kHeaderSize;
    int kept = 0;
    // The count is only an upper limit. A record that does not fit ends the loop, and the formats
    // read before it stay.
    for (std::uint32_t n = 0; n < count; ++n) {
        const std::int64_t remain = Size - pos;
        if (remain < 4)
            break;
        const std::uint32_t length = ReadU32(bytes + pos);
        if (std::int64_t(length) > remain)
            break;
        // Every field has to lie within the record: id, the name with its zero, the data
        // size and the data.
        const unsigned char* record = bytes + pos;
        // Length (4), one byte not read here and the id (4) come before the name. Without this
        // test the unsigned length - 9 below would wrap to a huge search range.
        if (length < 9)
            break;
        const void* zero = std::memchr(record + 9, 0, length - 9);
        if (!zero)
            break;
        const std::int64_t nameLength = static_cast<const unsigned char*>(zero) - (record + 9);
        // For the name "ABC" nameLength is 3, so the data size stands at 13 and the data at 17;
        // with 5 data bytes the record needs at least 22.
        const std::int64_t sizeAt = 9 + nameLength + 1;
        if (sizeAt + 4 > std::int64_t(length))
            break;
        const std::uint32_t dataSize = ReadU32(record + sizeAt);
        if (sizeAt + 4 + std::int64_t(dataSize) > std::int64_t(length))
            break;
        const win::UINT id = ReadU32(record + 5);
        const QString name = OstAnsiToUnicode(QByteArray(reinterpret_cast<const char*>(record + 9), int(nameLength)), 0);
        // Moved on before the question, so that a declined format is stepped over and the next
        // record is still read.
        pos += length;
        if (!DoAcceptFormat(name))
            continue;
        TKesClipbordItem* item = AddItem(this->Kind, id, name);
        item->DataSize = dataSize;
        item->Data = QByteArray(reinterpret_cast<const char*>(record + sizeAt + 4), int(dataSize));
        ++kept;
        DoItemAdded(item);
    }

    // pos is where the loop stopped, so the part is found only directly behind the last record
    // read.
    if (kept > 0 && Size - pos >= kLinkSize && std::memcmp(bytes + pos, "JOIN", 4) == 0) {
        const unsigned char* link = bytes + pos;
        FirstName += KesReadFixedAnsi(reinterpret_cast<const char*>(link + 4), 25);
        SecondName += KesReadFixedAnsi(reinterpret_cast<const char*>(link + 29), 17);
        const std::uint32_t textLength = ReadU32(link + 46);
        // A text length beyond the block drops the whole text; the lengthened names remain.
        if (textLength != 0 && std::int64_t(textLength) <= Size - pos - kLinkSize)
            Text = QString::fromUtf8(reinterpret_cast<const char*>(link + kLinkSize), int(textLength));
    }
    return kept > 0;
}

bool TKesClipbordCollection::IsPredefinedFormat(win::UINT Id)
{
    return (Id >= 1 && Id <= 18) || Id == 128 || Id == 129 || Id == 130 || Id == 131 || Id == 142 || Id == 512
           || Id == 767 || Id == 768 || Id == 1023;
}

int TKesClipbordCollection::CopyToClipboard()
{
    if (GetCount() == 0)
        return 0;
    vcl::TClipboard* clipboard = vcl::Clipboard();
    int put = 0;
    // All formats go in between one Open and Close, so that they form a single clipboard content.
    clipboard->Open();
    clipboard->Clear();
    for (int i = 0; i < GetCount(); ++i) {
        const TKesClipbordItem* item = GetItem(i);
        if (item->FormatId == 0 || item->FormatName.isEmpty() || item->Data.isEmpty() || item->DataSize == 0)
            continue;
        win::UINT id = item->FormatId;
        if (IsPredefinedFormat(id)) {
            // The block comes from a page: of the system's own formats only text is put,
            // never handles or bitmaps whose bytes would be taken for something else.
            if (!IsTextFormat(id))
                continue;
        } else {
            // Ids of registered formats are handed out by the running system, so the stored number
            // may mean something else here; the name identifies the format.
            id = vcl::RegisterClipboardFormat(item->FormatName);
            if (id == 0)
                continue;
        }
        // Bytes beyond DataSize are not passed on.
        clipboard->SetData(id, item->Data.left(int(item->DataSize)));
        ++put;
    }
    clipboard->Close();
    return put;
}

void TKesClipbordCollection::GetValue(const QString& Name, QString& Value) const
{
    Value.clear();
    if (Name.isEmpty() || Text.isEmpty())
        return;
    for (const QString& raw : Text.split(u'\r')) {
        // Trimming also removes the line feed that a CR LF pair leaves at the start of the next
        // line.
        const QString line = raw.trimmed();
        const qsizetype equals = line.indexOf(u'=');
        const QString name = (equals < 0 ? line : line.left(equals)).trimmed();
        if (name.compare(Name, Qt::CaseInsensitive) == 0) {
            // A line without an equals sign counts as a name with an empty value and still ends
            // the search. Only the first sign divides: "a=b=c" gives "b=c".
            Value = equals < 0 ? QString() : line.mid(equals + 1).trimmed();
            return;
        }
    }
}
