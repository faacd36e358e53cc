#include "OstMLUtl.h"

#include "WinLocale.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The nodes, the document root and the parser of markup documents.
//
// The tree links are plain pointers, and freeing and walking are loops, not recursion:
// an unclosed tag makes every later node its child, so an outside file can nest a
// million levels deep.

namespace {

inline bool IsBlank(QChar c)
{
    return c.unicode() <= 0x20;
}

QStringView TrimView(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

bool AllBlank(QStringView s)
{
    for (QChar c : s)
        if (!IsBlank(c))
            return false;
    return true;
}

bool SameName(const QString& a, const QString& b)
{
    return win::EqualIgnoreCase(a, b);
}

// The markup of the nodes is kept as UTF-8 bytes (most markup is ASCII, where UTF-16 takes
// twice the room). The pieces of one parse lie back to back in a few shared blocks
// instead of a heap block each. Every piece is preceded by the distance back to the
// start of its block, whose count of pieces frees it with the last one; a piece of its
// own is a block of one. Lone surrogates are kept as their three bytes, so that every
// text comes back as it went in.
struct TTextBlock {
    std::atomic<int> Refs{1};
};

constexpr qsizetype kBlockHead = 8;
constexpr qsizetype kPieceHead = 4;

TTextBlock* BlockOf(const char* Chars)
{
    std::uint32_t back = 0;
    std::memcpy(&back, Chars - kPieceHead, sizeof back);
    return reinterpret_cast<TTextBlock*>(const_cast<char*>(Chars) - kPieceHead - back);
}

void ReleasePiece(const char* Chars)
{
    if (!Chars)
        return;
    TTextBlock* block = BlockOf(Chars);
    if (block->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~TTextBlock();
        std::free(block);
    }
}

// Writes the UTF-8 bytes of Text to Out (room for three bytes a character), with CR LF
// for every CR LF, lone CR and lone LF when Normalize is set; returns their number.
qsizetype EncodeUtf8(QStringView Text, char* Out, bool Normalize, bool& Ascii)
{
    const char16_t* c = Text.utf16();
    const qsizetype n = Text.size();
    char* o = Out;
    bool ascii = true;
    for (qsizetype i = 0; i < n; ++i) {
#if defined(__SSE2__)
        // Eight characters at a time while they are ASCII and no line break.
        while (i + 8 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
            int plain = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xFF80))),
                                                          _mm_setzero_si128()));
            if (Normalize)
                plain &= ~_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(0x0D)),
                                                         _mm_cmpeq_epi16(v, _mm_set1_epi16(0x0A))));
            if (plain != 0xFFFF)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
            o += 8;
            i += 8;
        }
#endif
        // Four characters at a time while they are ASCII and no line break.
        while (std::endian::native == std::endian::little && i + 4 <= n) {
            std::uint64_t v;
            std::memcpy(&v, c + i, sizeof v);
            if (v & 0xFF80FF80FF80FF80ull)
                break;
            if (Normalize) {
                constexpr std::uint64_t ones = 0x0001000100010001ull;
                constexpr std::uint64_t highs = 0x8000800080008000ull;
                const std::uint64_t cr = v ^ (ones * 0x0D);
                const std::uint64_t lf = v ^ (ones * 0x0A);
                if (((cr - ones) & ~cr & highs) || ((lf - ones) & ~lf & highs))
                    break;
            }
            const std::uint32_t packed = std::uint32_t((v & 0xFF) | ((v >> 8) & 0xFF00) | ((v >> 16) & 0xFF0000)
                                                       | ((v >> 24) & 0xFF000000));
            std::memcpy(o, &packed, sizeof packed);
            o += 4;
            i += 4;
        }
        if (i >= n)
            break;
        const char16_t u = c[i];
        if (u < 0x80) {
            if (Normalize && (u == u'\r' || u == u'\n')) {
                *o++ = '\r';
                *o++ = '\n';
                if (u == u'\r' && i + 1 < n && c[i + 1] == u'\n')
                    ++i;
            } else {
                *o++ = char(u);
            }
            continue;
        }
        ascii = false;
        if (u < 0x800) {
            *o++ = char(0xC0 | (u >> 6));
            *o++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(c[i + 1])) {
            const char32_t code = QChar::surrogateToUcs4(u, c[i + 1]);
            ++i;
            *o++ = char(0xF0 | (code >> 18));
            *o++ = char(0x80 | ((code >> 12) & 0x3F));
            *o++ = char(0x80 | ((code >> 6) & 0x3F));
            *o++ = char(0x80 | (code & 0x3F));
        } else {
            *o++ = char(0xE0 | (u >> 12));
            *o++ = char(0x80 | ((u >> 6) & 0x3F));
            *o++ = char(0x80 | (u & 0x3F));
        }
    }
    Ascii = ascii;
    return o - Out;
}

// The text of bytes EncodeUtf8 wrote.
QString DecodeUtf8(const char* Bytes, qsizetype Size, bool Ascii)
{
    if (Ascii)
        return QString::fromLatin1(Bytes, Size);
    QString out(Size, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    const auto* b = reinterpret_cast<const unsigned char*>(Bytes);
    qsizetype i = 0;
    while (i < Size) {
        const unsigned char c = b[i];
        if (c < 0x80) {
            *o++ = c;
            ++i;
        } else if (c < 0xE0 && i + 1 < Size) {
            *o++ = char16_t(((c & 0x1F) << 6) | (b[i + 1] & 0x3F));
            i += 2;
        } else if (c < 0xF0 && i + 2 < Size) {
            *o++ = char16_t(((c & 0x0F) << 12) | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F));
            i += 3;
        } else if (i + 3 < Size) {
            const char32_t code = ((c & 0x07) << 18) | ((b[i + 1] & 0x3F) << 12) | ((b[i + 2] & 0x3F) << 6)
                                  | (b[i + 3] & 0x3F);
            *o++ = QChar::highSurrogate(code);
            *o++ = QChar::lowSurrogate(code);
            i += 4;
        } else {
            *o++ = c; // never written by EncodeUtf8
            ++i;
        }
    }
    out.truncate(o - reinterpret_cast<char16_t*>(out.data()));
    return out;
}

// A piece of its own for Text; null for an empty text.
const char* OwnPiece(QStringView Text, bool Normalize, qsizetype& Size, bool& Ascii)
{
    Size = 0;
    Ascii = true;
    if (Text.isEmpty())
        return nullptr;
    const qsizetype room = kBlockHead + kPieceHead + 3 * Text.size();
    char* block = static_cast<char*>(std::malloc(size_t(room)));
    if (!block)
        throw std::bad_alloc();
    Size = EncodeUtf8(Text, block + kBlockHead + kPieceHead, Normalize, Ascii);
    if (Size + kBlockHead + kPieceHead < room) {
        if (char* smaller = static_cast<char*>(std::realloc(block, size_t(Size + kBlockHead + kPieceHead))))
            block = smaller;
    }
    new (block) TTextBlock;
    const std::uint32_t back = std::uint32_t(kBlockHead);
    std::memcpy(block + kBlockHead, &back, sizeof back);
    return block + kBlockHead + kPieceHead;
}

// The pieces of one parse. A block is sized to the text still to come, so that a small
// document holds no large block.
class TMarkupBlocks {
public:
    explicit TMarkupBlocks(const QString& Text) : FEnd(Text.constData() + Text.size()) {}
    ~TMarkupBlocks()
    {
        if (FBlock)
            ReleasePiece(FBlock + kBlockHead + kPieceHead);
    }
    TMarkupBlocks(const TMarkupBlocks&) = delete;
    TMarkupBlocks& operator=(const TMarkupBlocks&) = delete;

    // The normalised bytes of Text; null for an empty text.
    const char* Store(QStringView Text, qsizetype& Size, bool& Ascii)
    {
        const qsizetype n = Text.size();
        Size = 0;
        Ascii = true;
        if (n == 0)
            return nullptr;
        if (n >= kLargest)
            return OwnPiece(Text, true, Size, Ascii);
        const qsizetype room = kPieceHead + 3 * n;
        if (!FBlock || FUsed + room > FSize) {
            if (FBlock)
                ReleasePiece(FBlock + kBlockHead + kPieceHead);
            const qsizetype ahead = FEnd - Text.data();
            FSize = std::clamp<qsizetype>(kBlockHead + 2 * kPieceHead + ahead + ahead / 8 + 64,
                                          kBlockHead + 2 * kPieceHead + room, kBlockBytes);
            FBlock = static_cast<char*>(std::malloc(size_t(FSize)));
            if (!FBlock)
                throw std::bad_alloc();
            new (FBlock) TTextBlock;
            // The blocks's own reference, as a piece of no bytes.
            const std::uint32_t back = std::uint32_t(kBlockHead);
            std::memcpy(FBlock + kBlockHead, &back, sizeof back);
            FUsed = kBlockHead + kPieceHead;
        }
        const std::uint32_t back = std::uint32_t(FUsed);
        std::memcpy(FBlock + FUsed, &back, sizeof back);
        char* at = FBlock + FUsed + kPieceHead;
        Size = EncodeUtf8(Text, at, true, Ascii);
        FUsed += kPieceHead + Size;
        reinterpret_cast<TTextBlock*>(FBlock)->Refs.fetch_add(1, std::memory_order_relaxed);
        return at;
    }

private:
    static constexpr qsizetype kBlockBytes = 32 * 1024 - 32;
    static constexpr qsizetype kLargest = 1024;

    const QChar* FEnd;
    char* FBlock = nullptr;
    qsizetype FSize = 0;
    qsizetype FUsed = 0;
};

inline bool IsBlankByte(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view TrimBytes(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlankByte(s[b]))
        ++b;
    while (e > b && IsBlankByte(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Where the first CR or LF stands, -1 when none. The pieces of a parse are short: one
// pass over the characters costs less than a search for each of the two.
qsizetype FirstLineBreak(QStringView s)
{
    const char16_t* c = s.utf16();
    for (qsizetype i = 0, n = s.size(); i < n; ++i) {
        if (c[i] <= u'\r' && (c[i] == u'\r' || c[i] == u'\n'))
            return i;
    }
    return -1;
}

// CR LF for every CR LF, lone CR and lone LF.
QString NormalizeLineBreaks(QStringView s)
{
    // Most pieces hold no line break at all.
    qsizetype i = FirstLineBreak(s);
    if (i < 0)
        return s.toString();
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == u'\n' || (c == u'\r' && (i + 1 >= s.size() || s[i + 1] != u'\n')))
            break;
        if (c == u'\r')
            ++i; // a CR LF pair is already right
    }
    if (i >= s.size())
        return s.toString();
    QString out;
    out.reserve(s.size() + 16);
    out.append(s.left(i));
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == u'\r') {
            out += u"\r\n";
            if (i + 1 < s.size() && s[i + 1] == u'\n')
                ++i;
        } else if (c == u'\n') {
            out += u"\r\n";
        } else {
            out += QChar(c);
        }
    }
    return out;
}

// Raw style and script text: every line trimmed, empty lines dropped, CR LF after each.
QString TrimLines(const QString& s)
{
    QString out;
    out.reserve(s.size());
    const QStringView v(s);
    qsizetype start = 0;
    while (start < v.size()) {
        qsizetype end = v.indexOf(u"\r\n", start);
        if (end < 0)
            end = v.size();
        const QStringView line = TrimView(v.mid(start, end - start));
        if (!line.isEmpty()) {
            out += line;
            out += u"\r\n";
        }
        start = end + 2;
    }
    return out;
}

void TrimInPlace(QString& s)
{
    const QStringView v = TrimView(s);
    if (v.size() == s.size())
        return;
    const qsizetype head = v.data() - s.constData();
    const qsizetype size = v.size();
    s.remove(0, head);
    s.truncate(size);
}

// The items of an attribute text: each ends at a blank, except that a value in quotes
// right after the first "=" runs to its closing quote, blanks and all.
template <class Item>
void SplitAttributes(std::string_view s, Item item)
{
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && IsBlankByte(s[i]))
            ++i;
        if (i >= s.size())
            break;
        const size_t start = i;
        bool equals = false;
        while (i < s.size() && !IsBlankByte(s[i])) {
            if (s[i] == '=' && !equals) {
                equals = true;
                if (i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\'')) {
                    const size_t close = s.find(s[i + 1], i + 2);
                    i = close == std::string_view::npos ? s.size() : close + 1;
                    break;
                }
            }
            ++i;
        }
        item(s.substr(start, i - start));
    }
}

// Where the next "-->" begins at or after From, -1 when none: a quick search for each
// "-" in turn, cheaper than a substring search over a short comment.
qsizetype FindCommentEnd(QStringView s, qsizetype From)
{
    for (qsizetype i = s.indexOf(u'-', From); i >= 0 && i + 2 < s.size(); i = s.indexOf(u'-', i + 1)) {
        if (s[i + 1] == u'-' && s[i + 2] == u'>')
            return i;
    }
    return -1;
}

constexpr int NameCacheSize = 1024;
constexpr int NameCacheLimit = 48;

} // namespace

// A tag name and the number of its holders (tags and the document's name table): a node
// keeps a pointer, not a string of its own.
struct TOstMLName {
    explicit TOstMLName(QStringView Name) : Text(Name.toString()) {}
    std::atomic<int> Refs{1};
    const QString Text;
};

namespace {

TOstMLName* AcquireName(TOstMLName* Name)
{
    if (Name)
        Name->Refs.fetch_add(1, std::memory_order_relaxed);
    return Name;
}

void ReleaseName(TOstMLName* Name)
{
    if (Name && Name->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete Name;
}

const QString& NoName()
{
    static const QString none;
    return none;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TOstMLNode

namespace {

// What a node knows of itself besides its type.
constexpr std::uint8_t kNameParsed = 1;
constexpr std::uint8_t kAttributesParsed = 2;
constexpr std::uint8_t kHasExtra = 4;
// An end tag "</name>" stored as its name alone.
constexpr std::uint8_t kImplied = 8;
// The stored markup of a tag is what its name and attribute text rebuild.
constexpr std::uint8_t kCanonical = 16;
constexpr std::uint8_t kAscii = 32;

// The part of a tag's markup between its opening "<" (with "!", "/" or "?") and its
// closing ">" (with "!", "/" or "?" before it).
void TagInnerBytes(std::string_view m, size_t& Begin, size_t& End)
{
    size_t b = 0, e = m.size();
    if (b < e && m[b] == '<') {
        ++b;
        if (b < e && (m[b] == '!' || m[b] == '/' || m[b] == '?'))
            ++b;
    }
    if (e > b && m[e - 1] == '>') {
        --e;
        if (e > b && (m[e - 1] == '!' || m[e - 1] == '/' || m[e - 1] == '?'))
            --e;
    }
    Begin = b;
    End = e;
}

// Where a tag's name ends: blanks in front of the name belong to it, it ends at the
// first blank after it.
size_t NameEnd(std::string_view m, size_t b, size_t e)
{
    size_t i = b;
    while (i < e && IsBlankByte(m[i]))
        ++i;
    while (i < e && !IsBlankByte(m[i]))
        ++i;
    return i;
}

} // namespace

struct TOstMLNode::TExtra {
    TOstMLAttributes* Attributes = nullptr;
    const char* Chars = nullptr;
};

namespace {

// A slab of nodes: aligned to its size, so that a node finds its slab by its address,
// and counted, so that it is freed with the last of its nodes (the thread that fills it
// holds one count while it does). A node in a slab carries no heap header of its own.
constexpr std::uintptr_t kSlabBytes = 32 * 1024;
constexpr std::size_t kSlabHead = 64;

struct TNodeSlab {
    std::atomic<int> Refs{1};
};

void ReleaseSlab(char* Slab)
{
    auto* slab = reinterpret_cast<TNodeSlab*>(Slab);
    if (slab->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        slab->~TNodeSlab();
        std::free(Slab);
    }
}

// The slab a thread fills. The owner, touched only when a slab is begun, gives the last
// one back when the thread ends; the cursor itself needs no set-up on every use.
thread_local char* slabCurrent = nullptr;
thread_local std::size_t slabUsed = 0;

struct TSlabOwner {
    ~TSlabOwner()
    {
        if (slabCurrent)
            ReleaseSlab(slabCurrent);
        slabCurrent = nullptr;
    }
};

thread_local TSlabOwner slabOwner;

} // namespace

void* TOstMLNode::operator new(std::size_t Size)
{
    if (Size != sizeof(TOstMLNode))
        return ::operator new(Size);
    if (!slabCurrent || slabUsed + Size > kSlabBytes) {
        char* slab = static_cast<char*>(std::aligned_alloc(kSlabBytes, kSlabBytes));
        if (!slab)
            throw std::bad_alloc();
        new (slab) TNodeSlab;
        (void)&slabOwner;
        if (slabCurrent)
            ReleaseSlab(slabCurrent);
        slabCurrent = slab;
        slabUsed = kSlabHead;
    }
    void* node = slabCurrent + slabUsed;
    slabUsed += (Size + alignof(TOstMLNode) - 1) & ~(alignof(TOstMLNode) - 1);
    reinterpret_cast<TNodeSlab*>(slabCurrent)->Refs.fetch_add(1, std::memory_order_relaxed);
    return node;
}

void TOstMLNode::operator delete(void* Node, std::size_t Size)
{
    if (!Node)
        return;
    if (Size != sizeof(TOstMLNode)) {
        ::operator delete(Node, Size);
        return;
    }
    ReleaseSlab(reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(Node) & ~(kSlabBytes - 1)));
}

// A new node is already empty: no children, no markup, nothing parsed.
TOstMLNode::TOstMLNode(TOstMLDocumentRoot* Root) : FRoot(Root) {}

TOstMLNode::~TOstMLNode()
{
    TOstMLNode::Clear();
    Unlink();
    ReleaseText();
    if (FFlags & kHasExtra)
        delete FExtra;
}

TOstMLNode* TOstMLNode::CreateInstance(TOstMLDocumentRoot* Root)
{
    return new TOstMLNode(Root);
}

const char* TOstMLNode::Chars() const
{
    return FFlags & kHasExtra ? FExtra->Chars : FChars;
}

void TOstMLNode::SetChars(const char* Chars)
{
    if (FFlags & kHasExtra)
        FExtra->Chars = Chars;
    else
        FChars = Chars;
}

TOstMLAttributes* TOstMLNode::Attributes() const
{
    return FFlags & kHasExtra ? FExtra->Attributes : nullptr;
}

void TOstMLNode::SetAttributesList(TOstMLAttributes* List)
{
    if (FFlags & kHasExtra) {
        FExtra->Attributes = List;
        if (List)
            return;
        const char* chars = FExtra->Chars;
        delete FExtra;
        FFlags &= std::uint8_t(~kHasExtra);
        FChars = chars;
        return;
    }
    if (!List)
        return;
    auto* extra = new TExtra;
    extra->Attributes = List;
    extra->Chars = FChars;
    FExtra = extra;
    FFlags |= kHasExtra;
}

void TOstMLNode::ReleaseText()
{
    ReleasePiece(Chars());
    SetChars(nullptr);
    FLength = 0;
    FFlags &= std::uint8_t(~(kImplied | kAscii));
}

void TOstMLNode::StoreText(QStringView Text)
{
    ReleaseText();
    qsizetype size = 0;
    bool ascii = true;
    SetChars(OwnPiece(Text, false, size, ascii));
    FLength = std::uint32_t(size);
    if (ascii)
        FFlags |= kAscii;
}

QString TOstMLNode::StoredText() const
{
    if (FFlags & kImplied)
        return u"</" + GetName() + u'>';
    return DecodeUtf8(Chars(), qsizetype(FLength), FFlags & kAscii);
}

bool TOstMLNode::StoredEquals(QStringView Text) const
{
    if (FFlags & kImplied) {
        const QString& name = GetName();
        return Text.size() == name.size() + 3 && Text.startsWith(u"</") && Text.endsWith(u'>')
               && Text.mid(2, name.size()) == name;
    }
    if (FFlags & kAscii)
        return Text == QLatin1StringView(Chars(), qsizetype(FLength));
    return Text == StoredText();
}

void TOstMLNode::AppendStored(QString& Out, bool Trimmed) const
{
    if (FFlags & kImplied) {
        Out += u"</";
        Out += GetName();
        Out += u'>';
        return;
    }
    std::string_view bytes(Chars(), FLength);
    if (Trimmed)
        bytes = TrimBytes(bytes);
    if (FFlags & kAscii)
        Out += QLatin1StringView(bytes.data(), qsizetype(bytes.size()));
    else
        Out += DecodeUtf8(bytes.data(), qsizetype(bytes.size()), false);
}

void TOstMLNode::Clear()
{
    FreeChildren();
    ResetContent();
}

void TOstMLNode::ResetContent()
{
    FNodeType = mlntNone;
    ReleaseText();
    ClearParsed();
}

const QString& TOstMLNode::GetName() const
{
    return FName ? FName->Text : NoName();
}

void TOstMLNode::ClearParsed()
{
    // An implied end tag keeps its markup without its name.
    if (FFlags & kImplied)
        StoreText(StoredText());
    ReleaseName(FName);
    FName = nullptr;
    delete Attributes();
    SetAttributesList(nullptr);
    FFlags &= std::uint8_t(~(kNameParsed | kAttributesParsed | kCanonical));
}

void TOstMLNode::FreeChildren(const TOstMLFreeCallback& Callback)
{
    // Depth-first without recursion: go down to a leaf, free it, carry on from its parent.
    TOstMLNode* node = this;
    while (true) {
        if (node->FFirstChild) {
            node = node->FFirstChild;
            continue;
        }
        if (node == this)
            break;
        TOstMLNode* parent = node->FParent;
        if (Callback)
            Callback(parent, node);
        node->Unlink();
        delete node;
        node = parent;
    }
}

bool TOstMLNode::IsTagType(TOstMLNodeType NodeType)
{
    return NodeType == mlntProcessing || NodeType == mlntDeclaration || NodeType == mlntStartTag
        || NodeType == mlntEndTag || NodeType == mlntEmptyTag;
}

bool TOstMLNode::IsTag() const
{
    return IsTagType(FNodeType);
}

void TOstMLNode::SetTypeAndText(TOstMLNodeType NodeType, const QString& Text)
{
    ResetContent();
    FNodeType = NodeType;
    SetText(Text);
}

void TOstMLNode::SetText(const QString& Text)
{
    ClearParsed();
    StoreText(Text);
    if (IsTag())
        ParseTag();
}

void TOstMLNode::AttributesSpan(qsizetype& Start, qsizetype& Length) const
{
    // The attribute text runs from the first item after the name to the end of the tag's
    // inner part, less its blanks: worked out when asked rather than kept in every node.
    Start = 0;
    Length = 0;
    if (!(FFlags & kNameParsed) || (FFlags & kImplied))
        return;
    const std::string_view m(Chars(), FLength);
    size_t b = 0, e = 0;
    TagInnerBytes(m, b, e);
    size_t i = NameEnd(m, b, e);
    while (i < e && IsBlankByte(m[i]))
        ++i;
    while (e > i && IsBlankByte(m[e - 1]))
        --e;
    Start = qsizetype(i);
    Length = qsizetype(e - i);
}

int TOstMLNode::AttributesLength() const
{
    qsizetype start = 0, length = 0;
    AttributesSpan(start, length);
    return int(length);
}

void TOstMLNode::ParseTag()
{
    const std::string_view m(Chars(), FLength);
    size_t b = 0, e = 0;
    TagInnerBytes(m, b, e);
    const std::string_view name = m.substr(b, NameEnd(m, b, e) - b);
    ReleaseName(FName);
    FName = nullptr;
    if (!name.empty()) {
        // Names are short and nearly always ASCII: looked up without making a string.
        char16_t wide[NameCacheLimit];
        bool ascii = name.size() <= size_t(NameCacheLimit);
        for (size_t k = 0; ascii && k < name.size(); ++k) {
            if (static_cast<unsigned char>(name[k]) >= 0x80)
                ascii = false;
            else
                wide[k] = char16_t(name[k]);
        }
        const QString decoded = ascii ? QString() : DecodeUtf8(name.data(), qsizetype(name.size()), false);
        const QStringView text = ascii ? QStringView(wide, qsizetype(name.size())) : QStringView(decoded);
        FName = FRoot ? FRoot->InternTagName(text) : new TOstMLName(text);
    }
    FFlags |= kNameParsed;
}

void TOstMLNode::ParseAttributes()
{
    // The attribute objects may change: from now on the tag is rebuilt from them.
    FFlags = std::uint8_t((FFlags | kAttributesParsed) & ~kCanonical);
    qsizetype start = 0, length = 0;
    if (IsTag())
        AttributesSpan(start, length);
    if (length == 0)
        return;
    auto* list = new TOstMLAttributes(this);
    SetAttributesList(list);
    const bool ascii = FFlags & kAscii;
    SplitAttributes(std::string_view(Chars() + start, size_t(length)), [list, ascii](std::string_view item) {
        list->Add(DecodeUtf8(item.data(), qsizetype(item.size()), ascii));
    });
}

TOstMLAttributes* TOstMLNode::GetAttributes()
{
    if (!(FFlags & kAttributesParsed))
        ParseAttributes();
    if (!Attributes())
        SetAttributesList(new TOstMLAttributes(this));
    return Attributes();
}

void TOstMLNode::AppendAttributesText(QString& Out)
{
    if (FFlags & kAttributesParsed) {
        TOstMLAttributes* list = Attributes();
        if (!list)
            return;
        for (int i = 0; i < list->GetCount(); ++i) {
            const QStringView text = TrimView(list->GetItem(i)->GetText());
            if (!text.isEmpty()) {
                Out += u' ';
                Out += text;
            }
        }
        return;
    }
    qsizetype start = 0, length = 0;
    AttributesSpan(start, length);
    if (length > 0) {
        // The attributes as their objects would give them, without making them.
        const bool ascii = FFlags & kAscii;
        SplitAttributes(std::string_view(Chars() + start, size_t(length)), [&Out, ascii](std::string_view item) {
            Out += u' ';
            if (ascii)
                Out += QLatin1StringView(item.data(), qsizetype(item.size()));
            else
                Out += DecodeUtf8(item.data(), qsizetype(item.size()), false);
        });
    }
}

QString TOstMLNode::GetAttributesText()
{
    QString out;
    AppendAttributesText(out);
    return out;
}

QStringView TOstMLNode::RenderedName() const
{
    // A name of blanks only would take in the blank of a closing " ?>" or " />" at the
    // next reading, and grow by one at every save.
    const QString& name = GetName();
    for (QChar c : name)
        if (!IsBlank(c))
            return name;
    return QStringView();
}

void TOstMLNode::BuildTag(QString& Out, QStringView AttributesText) const
{
    switch (FNodeType) {
    case mlntProcessing: Out += u"<?"; break;
    case mlntDeclaration: Out += u"<!"; break;
    case mlntEndTag: Out += u"</"; break;
    default: Out += u'<';
    }
    const qsizetype inner = Out.size();
    Out += RenderedName();
    Out += AttributesText;
    // A tag whose text ends in "/", "!" or "?" before its ">" would read back as "/>",
    // "!>" or "?>": another kind of tag, or a shorter name.
    if (FNodeType != mlntProcessing && FNodeType != mlntEmptyTag && Out.size() > inner
        && (Out.back() == u'/' || Out.back() == u'!' || Out.back() == u'?'))
        Out += u' ';
    switch (FNodeType) {
    case mlntProcessing: Out += u" ?>"; break;
    case mlntEmptyTag: Out += u" />"; break;
    default: Out += u'>';
    }
}

namespace {

// The rebuilt text of a tag, made again for every tag asked.
thread_local QString rebuildBuffer;
thread_local QString rebuildAttributes;

} // namespace

void TOstMLNode::Rebuild()
{
    // Most tags already read as they are rebuilt; they keep their markup untouched, and
    // one whose attributes were never read is not rebuilt again.
    rebuildAttributes.resize(0);
    AppendAttributesText(rebuildAttributes);
    rebuildBuffer.resize(0);
    BuildTag(rebuildBuffer, rebuildAttributes);
    if (!StoredEquals(rebuildBuffer))
        StoreText(rebuildBuffer);
    if (!(FFlags & kAttributesParsed))
        FFlags |= kCanonical;
    if (rebuildBuffer.capacity() > 65536)
        rebuildBuffer = QString();
}

void TOstMLNode::ApplyAttributesText(const QString& Text)
{
    if (IsTag()) {
        QString markup;
        BuildTag(markup, Text.isEmpty() ? QString() : u' ' + Text);
        SetText(markup);
    } else {
        Refresh();
    }
}

QString TOstMLNode::GetText()
{
    if ((FFlags & kNameParsed) && IsTag() && !(FFlags & kCanonical)) {
        Rebuild();
        if (FFlags & kAttributesParsed)
            return QString(rebuildBuffer.constData(), rebuildBuffer.size());
    }
    return StoredText();
}

// With line breaks a node of nothing but blanks gives no line: an empty line would come
// back as one more blank text node at the next reading, and the file grow at every save.
QString TOstMLNode::GetMarkup(bool LineBreaks)
{
    const QString text = GetText();
    if (!LineBreaks)
        return text;
    const QStringView trimmed = TrimView(text);
    return trimmed.isEmpty() ? QString() : trimmed + u"\r\n";
}

void TOstMLNode::AppendMarkup(QString& Out, TOstMLNode* Node, bool LineBreaks)
{
    if ((Node->FFlags & kNameParsed) && Node->IsTag() && !(Node->FFlags & kCanonical))
        Node->Rebuild();
    if ((Node->FFlags & kAttributesParsed) && (Node->FFlags & kNameParsed) && Node->IsTag()) {
        const QStringView text = LineBreaks ? TrimView(rebuildBuffer) : QStringView(rebuildBuffer);
        Out += text;
        if (LineBreaks && !text.isEmpty())
            Out += u"\r\n";
        return;
    }
    if (!LineBreaks) {
        Node->AppendStored(Out, false);
        return;
    }
    const qsizetype before = Out.size();
    Node->AppendStored(Out, true);
    if (Out.size() > before)
        Out += u"\r\n";
}

TOstMLNode* TOstMLNode::NextBelow(const TOstMLNode* Node, int& Depth)
{
    if (Node->FFirstChild) {
        ++Depth;
        return Node->FFirstChild;
    }
    if (Node->FNext)
        return Depth > 0 ? Node->FNext : nullptr;
    if (Node->FParent && Node->FParent->FNext) {
        --Depth;
        return Depth > 0 ? Node->FParent->FNext : nullptr;
    }
    return nullptr;
}

QString TOstMLNode::GetChildrenMarkup(bool LineBreaks)
{
    QString out;
    int depth = 0;
    for (TOstMLNode* node = NextBelow(this, depth); node; node = NextBelow(node, depth))
        AppendMarkup(out, node, LineBreaks);
    return out;
}

QString TOstMLNode::GetOuterMarkup(bool LineBreaks)
{
    QString out;
    AppendMarkup(out, this, LineBreaks);
    int depth = 0;
    for (TOstMLNode* node = NextBelow(this, depth); node; node = NextBelow(node, depth))
        AppendMarkup(out, node, LineBreaks);
    TrimInPlace(out);
    return out;
}

QString TOstMLNode::GetInnerText()
{
    QString out;
    int depth = 0;
    for (TOstMLNode* node = NextBelow(this, depth); node; node = NextBelow(node, depth))
        if (node->FNodeType == mlntText)
            out += OstMLDecode(node->StoredText());
    return out;
}

TOstMLNode* TOstMLNode::GetNextNode() const
{
    if (FFirstChild)
        return FFirstChild;
    if (FNext)
        return FNext;
    return FParent ? FParent->FNext : nullptr;
}

bool TOstMLNode::IsDescendantOf(const TOstMLNode* Ancestor) const
{
    if (!Ancestor)
        return false;
    for (const TOstMLNode* node = FParent; node; node = node->FParent)
        if (node == Ancestor)
            return true;
    return false;
}

bool TOstMLNode::IsAncestorOf(const TOstMLNode* Node) const
{
    // A node without children is nobody's ancestor: new nodes are appended at no cost.
    return FFirstChild && Node && Node->IsDescendantOf(this);
}

template <class Match>
TOstMLNode* TOstMLNode::FindBelow(bool ChildrenOnly, TOstMLNode* After, Match match)
{
    if (ChildrenOnly) {
        if (After && After->FParent != this)
            return nullptr;
        for (TOstMLNode* node = After ? After->FNext : FFirstChild; node; node = node->FNext)
            if (match(node))
                return node;
        return nullptr;
    }
    int depth = 0;
    const TOstMLNode* from = this;
    if (After && After != this) {
        for (const TOstMLNode* node = After; node != this; node = node->FParent) {
            if (!node)
                return nullptr; // After is not below this node
            ++depth;
        }
        from = After;
    }
    for (TOstMLNode* node = NextBelow(from, depth); node; node = NextBelow(node, depth))
        if (match(node))
            return node;
    return nullptr;
}

TOstMLNode* TOstMLNode::FindElement(const QString& Name, bool ChildrenOnly, TOstMLNode* After)
{
    return FindBelow(ChildrenOnly, After,
                     [&](TOstMLNode* node) { return node->IsTag() && SameName(node->GetName(), Name); });
}

TOstMLNode* TOstMLNode::FindNodeByType(TOstMLNodeType NodeType, bool ChildrenOnly, TOstMLNode* After)
{
    return FindBelow(ChildrenOnly, After,
                     [&](TOstMLNode* node) { return node->FNodeType == NodeType; });
}

TOstMLNode* TOstMLNode::FindElementByAttribute(const QString& ElementName, const QString& AttrName,
                                               const QString& AttrValue, bool ChildrenOnly,
                                               TOstMLNode* After)
{
    return FindBelow(ChildrenOnly, After, [&](TOstMLNode* node) {
        if (!node->IsTag() || !SameName(node->GetName(), ElementName))
            return false;
        TOstMLAttribute* attribute = node->GetAttributes()->Find(AttrName);
        return attribute && SameName(attribute->GetValue(), AttrValue);
    });
}

TOstMLNode* TOstMLNode::FindEndNode() const
{
    if (FNodeType != mlntStartTag)
        return nullptr;
    int nested = 0;
    for (TOstMLNode* node = FNext; node; node = node->FNext) {
        if (node->FNodeType == mlntStartTag && SameName(node->GetName(), GetName())) {
            ++nested;
        } else if (node->FNodeType == mlntEndTag && SameName(node->GetName(), GetName())) {
            if (nested == 0)
                return node;
            --nested;
        }
    }
    return nullptr;
}

// The siblings are a list whose first member's previous one is the last: the parent
// holds the first child only. Linking always happens under a parent.
void TOstMLNode::LinkLast(TOstMLNode* Child)
{
    Child->FParent = this;
    Child->FNext = nullptr;
    if (FFirstChild) {
        TOstMLNode* last = FFirstChild->FPrev;
        last->FNext = Child;
        Child->FPrev = last;
        FFirstChild->FPrev = Child;
    } else {
        FFirstChild = Child;
        Child->FPrev = Child;
    }
}

void TOstMLNode::LinkBefore(TOstMLNode* Reference)
{
    TOstMLNode* parent = Reference->FParent;
    FParent = parent;
    FNext = Reference;
    FPrev = Reference->FPrev;
    if (parent && parent->FFirstChild == Reference)
        parent->FFirstChild = this;
    else if (FPrev)
        FPrev->FNext = this;
    Reference->FPrev = this;
}

void TOstMLNode::LinkAfter(TOstMLNode* Reference)
{
    TOstMLNode* parent = Reference->FParent;
    FParent = parent;
    FPrev = Reference;
    FNext = Reference->FNext;
    if (FNext)
        FNext->FPrev = this;
    else if (parent)
        parent->FFirstChild->FPrev = this;
    Reference->FNext = this;
}

bool TOstMLNode::AppendChild(TOstMLNode* Child)
{
    if (!Child || Child == this || Child->IsAncestorOf(this))
        return false;
    Child->Unlink();
    LinkLast(Child);
    return true;
}

void TOstMLNode::Unlink()
{
    if (TOstMLNode* parent = FParent) {
        if (parent->FFirstChild == this) {
            parent->FFirstChild = FNext;
            if (FNext)
                FNext->FPrev = FPrev; // the last child
        } else {
            FPrev->FNext = FNext;
            if (FNext)
                FNext->FPrev = FPrev;
            else
                parent->FFirstChild->FPrev = FPrev;
        }
    }
    FParent = nullptr;
    FPrev = nullptr;
    FNext = nullptr;
}

bool TOstMLNode::InsertSibling(TOstMLNode* Reference, TOstMLNode* Node, bool After)
{
    // A node outside any parent would belong to nobody, and a node inserted beside its
    // own descendant would cut its subtree off the document.
    if (!Reference || !Node || !Reference->FParent || Node == Reference
        || Node->IsAncestorOf(Reference))
        return false;
    Node->Unlink();
    if (After)
        Node->LinkAfter(Reference);
    else
        Node->LinkBefore(Reference);
    return true;
}

bool TOstMLNode::InsertAfter(TOstMLNode* Node)
{
    if (!Node || !FParent)
        return false;
    return InsertSibling(this, Node, true);
}

bool TOstMLNode::MoveChildrenUp(bool AfterEndTag)
{
    if (!FParent || !FFirstChild)
        return false;
    if (!AfterEndTag || FNodeType != mlntStartTag) {
        while (TOstMLNode* child = FFirstChild) {
            child->Unlink();
            child->LinkBefore(this);
        }
        return true;
    }
    TOstMLNode* end = FindEndNode();
    if (!end || !end->FNext) {
        while (TOstMLNode* child = FFirstChild) {
            child->Unlink();
            FParent->LinkLast(child);
        }
        return true;
    }
    TOstMLNode* reference = end;
    while (TOstMLNode* child = FFirstChild) {
        child->Unlink();
        child->LinkAfter(reference);
        reference = child;
    }
    return true;
}

void TOstMLNode::Refresh()
{
    const QString text = GetText();
    SetText(text);
}

TOstMLNode* OstMLDeleteNode(TOstMLNode* Node, bool WithChildren)
{
    // A document root belongs to its parser, not to a document.
    if (!Node || Node == Node->GetRoot())
        return nullptr;
    TOstMLNode* end = Node->FindEndNode();
    TOstMLNode* moved = nullptr;
    if (!WithChildren && Node->GetFirstChild() && Node->GetParent()) {
        moved = Node->GetFirstChild();
        Node->MoveChildrenUp(false);
    }
    const TOstMLNode* last = end ? end : Node;
    TOstMLNode* following = last->GetNextSibling();
    if (!following && last->GetParent())
        following = last->GetParent()->GetNextSibling();
    delete end;
    delete Node;
    return moved ? moved : following;
}

// ---------------------------------------------------------------------------------------
// TOstMLDocumentRoot

TOstMLDocumentRoot::TOstMLDocumentRoot(TOstMLDocumentParser* Parser, TOstMLNodeType NodeType)
    : TOstMLNode(this), FParser(Parser)
{
    SetTypeAndText(NodeType, QString());
}

TOstMLDocumentRoot::~TOstMLDocumentRoot()
{
    if (FNames) {
        for (int i = 0; i < NameCacheSize; ++i)
            ReleaseName(FNames[i]);
    }
}

TOstMLNode* TOstMLDocumentRoot::CreateNode(TOstMLNodeType NodeType, const QString& Text)
{
    TOstMLNodeClass nodeClass = FParser ? FParser->NodeClass() : &TOstMLNode::CreateInstance;
    TOstMLNode* node = nodeClass(this);
    node->SetTypeAndText(NodeType, Text);
    return node;
}

TOstMLName*& TOstMLDocumentRoot::NameSlot(QStringView Name)
{
    if (!FNames) {
        FNames.reset(new TOstMLName*[NameCacheSize]);
        std::fill_n(FNames.get(), NameCacheSize, nullptr);
    }
    TOstMLName*& slot = FNames[qHash(Name) & (NameCacheSize - 1)];
    if (!slot || slot->Text != Name) {
        ReleaseName(slot);
        slot = new TOstMLName(Name);
    }
    return slot;
}

QString TOstMLDocumentRoot::InternName(QStringView Name)
{
    if (Name.isEmpty())
        return QString();
    if (Name.size() > NameCacheLimit)
        return Name.toString();
    return NameSlot(Name)->Text;
}

TOstMLName* TOstMLDocumentRoot::InternTagName(QStringView Name)
{
    if (Name.isEmpty())
        return nullptr;
    if (Name.size() > NameCacheLimit)
        return new TOstMLName(Name);
    return AcquireName(NameSlot(Name));
}

// ---------------------------------------------------------------------------------------
// TOstMLDocumentParser

TOstMLDocumentParser::TOstMLDocumentParser(bool TrimText)
    : TrimText(TrimText), FRoot(std::make_unique<TOstMLDocumentRoot>(this, mlntDocument))
{
    FCharset = QStringLiteral("utf-8");
    FCodePage = 65001;
}

TOstMLDocumentParser::~TOstMLDocumentParser()
{
    FRoot.reset();
}

TOstMLNodeClass TOstMLDocumentParser::GetNodeClass()
{
    return &TOstMLNode::CreateInstance;
}

TOstMLNodeClass TOstMLDocumentParser::NodeClass()
{
    // Asked on first use: a derived parser's answer is not there yet during construction.
    if (!FNodeClass)
        FNodeClass = GetNodeClass();
    return FNodeClass;
}

void TOstMLDocumentParser::SetText(const QString& Text)
{
    // The tree is the text; the base class keeps no copy of it.
    if (FRoot)
        Parse(FRoot.get(), Text);
}

QString TOstMLDocumentParser::GetText(bool LineBreaks)
{
    if (!FRoot)
        return QString();
    QString out;
    TOstMLNode::AppendMarkup(out, FRoot.get(), LineBreaks);
    int depth = 0;
    for (TOstMLNode* node = TOstMLNode::NextBelow(FRoot.get(), depth); node;
         node = TOstMLNode::NextBelow(node, depth))
        TOstMLNode::AppendMarkup(out, node, LineBreaks);
    if (LineBreaks)
        TrimInPlace(out);
    return out;
}

// One run of the parser over a text.
class TOstMLScanner {
public:
    TOstMLScanner(TOstMLDocumentRoot* Document, TOstMLNode* Root, bool TrimText, const QString& Text)
        : FDocument(Document), FTop(Root), FParent(Root), FTrimText(TrimText), FBlocks(Text)
    {
        TOstMLDocumentParser* parser = Document->GetParser();
        FNodeClass = parser ? parser->NodeClass() : &TOstMLNode::CreateInstance;
    }

    TOstMLNode* Emit(TOstMLNodeType NodeType, QStringView Segment);
    // What is still pending at the end of the text.
    void Flush();

    QString FPrefix;
    QString FComment;
    TOstMLNode* FFirst = nullptr;

private:
    void Append(TOstMLNode* Node);
    TOstMLNode* Make(TOstMLNodeType NodeType, QStringView Segment);

    TOstMLDocumentRoot* FDocument;
    TOstMLNode* FTop;
    TOstMLNode* FParent;
    bool FTrimText;
    TOstMLNodeClass FNodeClass;
    TMarkupBlocks FBlocks;
};

void TOstMLScanner::Append(TOstMLNode* Node)
{
    // A new node: no parent, no children.
    FParent->LinkLast(Node);
    if (!FFirst)
        FFirst = Node;
}

namespace {

// "</name>" with a name of no blanks, which a tag rebuilds as it stands.
bool IsPlainEndTag(QStringView Segment)
{
    const qsizetype n = Segment.size();
    if (n < 4 || Segment[0] != u'<' || Segment[1] != u'/' || Segment[n - 1] != u'>')
        return false;
    const char16_t last = Segment[n - 2].unicode();
    if (last == u'/' || last == u'!' || last == u'?')
        return false;
    for (qsizetype i = 2; i < n - 1; ++i)
        if (IsBlank(Segment[i]))
            return false;
    return true;
}

} // namespace

TOstMLNode* TOstMLScanner::Make(TOstMLNodeType NodeType, QStringView Segment)
{
    if (!FPrefix.isEmpty() || NodeType == mlntStyle || NodeType == mlntScript) {
        QString text = NormalizeLineBreaks(Segment);
        if (!FPrefix.isEmpty()) {
            text.prepend(FPrefix);
            FPrefix.clear();
        }
        if (NodeType == mlntStyle || NodeType == mlntScript)
            text = TrimLines(text);
        return FDocument->CreateNode(NodeType, text);
    }
    // The markup goes straight into the blocks of this parse.
    TOstMLNode* node = FNodeClass(FDocument);
    node->ResetContent();
    node->FNodeType = NodeType;
    if (NodeType == mlntEndTag && IsPlainEndTag(Segment)) {
        // End tags repeat the same few texts: they keep their name only.
        node->FName = FDocument->InternTagName(Segment.mid(2, Segment.size() - 3));
        node->FFlags |= kNameParsed | kImplied | kCanonical;
        return node;
    }
    qsizetype size = 0;
    bool ascii = true;
    node->SetChars(FBlocks.Store(Segment, size, ascii));
    node->FLength = std::uint32_t(size);
    if (ascii)
        node->FFlags |= kAscii;
    if (node->IsTag())
        node->ParseTag();
    return node;
}

TOstMLNode* TOstMLScanner::Emit(TOstMLNodeType NodeType, QStringView Segment)
{
    if (Segment.isEmpty())
        return nullptr;
    if (FTrimText && AllBlank(Segment))
        return nullptr;
    TOstMLNode* node = Make(NodeType, Segment);
    if (NodeType == mlntEndTag) {
        // An end tag closes whatever element is open, whatever its name; it never
        // climbs out of the node the text is parsed into.
        if (FParent != FTop && FParent->GetParent())
            FParent = FParent->GetParent();
        Append(node);
    } else {
        Append(node);
        if (NodeType == mlntStartTag)
            FParent = node;
    }
    if (!FComment.isEmpty()) {
        Append(FDocument->CreateNode(mlntComment, FComment));
        FComment.clear();
    }
    return node;
}

void TOstMLScanner::Flush()
{
    // A text that ends inside a tag or before its first tag keeps what it held there.
    if (!FPrefix.isEmpty() && !(FTrimText && AllBlank(FPrefix)))
        Append(FDocument->CreateNode(mlntNone, NormalizeLineBreaks(FPrefix)));
    FPrefix.clear();
    if (!FComment.isEmpty())
        Append(FDocument->CreateNode(mlntComment, FComment));
    FComment.clear();
}

TOstMLNode* TOstMLDocumentParser::Parse(TOstMLNode* Root, const QString& Text)
{
    if (!Root)
        return nullptr;
    if (Root == FRoot.get())
        Root->Clear();
    TOstMLScanner scanner(FRoot.get(), Root, TrimText, Text);
    const QStringView s(Text);
    const qsizetype n = s.size();
    const char16_t* c = reinterpret_cast<const char16_t*>(s.data());
    TOstMLNodeType state = FInitialState;
    qsizetype segment = 0;
    qsizetype i = 0;
    auto piece = [&](qsizetype from, qsizetype to) { return s.mid(from, to - from); };
    // The next "<" and ">" at or after some earlier position: only they end a piece.
    qsizetype nextOpen = -1;
    qsizetype nextClose = -1;
    while (i < n) {
        if (c[i] != u'<' && c[i] != u'>') {
            if (nextOpen < i) {
                nextOpen = s.indexOf(u'<', i);
                if (nextOpen < 0)
                    nextOpen = n;
            }
            if (nextClose < i) {
                nextClose = s.indexOf(u'>', i);
                if (nextClose < 0)
                    nextClose = n;
            }
            i = std::min(nextOpen, nextClose);
            if (i >= n)
                break;
        }
        const char16_t ch = c[i];
        if (ch == u'<') {
            if (i + 3 < n && c[i + 1] == u'!' && c[i + 2] == u'-' && c[i + 3] == u'-') {
                qsizetype end = FindCommentEnd(s, i + 4);
                end = end < 0 ? n : end + 3;
                if (state == mlntText) {
                    scanner.Emit(mlntText, piece(segment, i));
                    scanner.Emit(mlntComment, piece(i, end));
                } else {
                    // A comment inside a tag (or before the first tag) waits for the
                    // next node; the tag text around it is joined.
                    scanner.FPrefix += piece(segment, i);
                    scanner.FComment += piece(i, end);
                }
                i = segment = end;
                continue;
            }
            scanner.Emit(state, piece(segment, i));
            segment = i;
            const char16_t next = i + 1 < n ? c[i + 1] : 0;
            if (next == u'?') {
                state = mlntProcessing;
            } else if (next == u'!') {
                if (s.mid(i).startsWith(u"<![CDATA[")) {
                    qsizetype end = s.indexOf(u"]]>", i + 4);
                    end = end < 0 ? n : end + 3;
                    scanner.Emit(mlntCData, piece(i, end));
                    i = segment = end;
                    continue;
                }
                state = mlntDeclaration;
            } else if (next == u'/') {
                state = mlntEndTag;
            } else {
                state = mlntStartTag;
            }
            ++i;
            continue;
        }
        // ch is ">": a "/" right before it in a start tag makes an empty-element tag.
        {
            if (state == mlntStartTag && i - 1 >= segment && c[i - 1] == u'/')
                state = mlntEmptyTag;
            TOstMLNode* node = scanner.Emit(state, piece(segment, i + 1));
            segment = ++i;
            state = mlntText;
            if (node && node->GetNodeType() == mlntStartTag) {
                TOstMLNodeType raw = mlntNone;
                QStringView close;
                if (SameName(node->GetName(), QStringLiteral("style"))) {
                    raw = mlntStyle;
                    close = u"</style>";
                } else if (SameName(node->GetName(), QStringLiteral("script"))) {
                    raw = mlntScript;
                    close = u"</script>";
                }
                if (raw != mlntNone) {
                    qsizetype end = s.indexOf(close, i, Qt::CaseInsensitive);
                    if (end < 0)
                        end = n;
                    scanner.Emit(raw, piece(i, end));
                    i = segment = end;
                }
            }
        }
    }
    if (segment < n)
        scanner.Emit(FInitialState, piece(segment, n));
    scanner.Flush();
    return scanner.FFirst;
}
