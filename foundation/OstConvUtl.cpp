/*
 * Converts text between QString and bytes of a code page, and works out which code page a block of
 * bytes is in. OstDecodeText looks for a byte-order mark, then for an encoding named in the
 * markup, and falls back on what the caller passed in. It decodes UTF-8 and UTF-16 itself and
 * leaves other code pages to OstAnsiToUnicode. In both OstEncodeText and OstDecodeText the text
 * ends at its first zero character. The keyword search needs zero-terminated buffers, so it runs
 * on a terminated copy of the head of the data.
 */
#include "OstConvUtl.h"

#include "OstLCIDUtl.h"

#include "WinCodePage.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

constexpr int kUtf16 = 1200;
constexpr int kUtf8 = 65001;

// Copies the bytes before the first zero, or all size bytes when there is none.
QByteArray UpToZero(const char* data, int size)
{
    const void* zero = std::memchr(data, 0, std::size_t(size));
    return QByteArray(data, zero ? int(static_cast<const char*>(zero) - data) : size);
}

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

char16_t AsciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Finds name in buffer, ignoring the case of ASCII letters only. Count limits where a match may
// start, not where it ends: with a count of 50 a match may begin at index 49 and run on past it.
// Both texts must therefore end in a zero, which also stops the comparison. The result points into
// buffer and lives no longer than it does.
template <class Char>
const Char* FindText(const Char* buffer, const Char* name, int count)
{
    if (!buffer || !name || count <= 0)
        return nullptr;
    for (int i = 0; i < count && buffer[i]; ++i) {
        int k = 0;
        while (name[k] && buffer[i + k] && AsciiLower(buffer[i + k]) == AsciiLower(name[k]))
            ++k;
        if (!name[k])
            return buffer + i;
    }
    return nullptr;
}

// The quoted name after a keyword: skips blanks, controls, quotes and "=", then takes
// everything up to the next quote. Empty when no closing quote follows.
template <class Char>
QString NameAfter(const Char* keyword, int keywordLength)
{
    const Char* p = keyword + keywordLength;
    // A char with its high bit set may be negative; as unsigned it becomes large, so it ends the
    // skipping and is not taken for a control character.
    while (*p && (unsigned(*p) <= 0x20 || *p == '"' || *p == '\'' || *p == '='))
        ++p;
    const Char* start = p;
    while (*p && *p != '"' && *p != '\'')
        ++p;
    if (!*p)
        return QString();
    QString name;
    name.reserve(int(p - start));
    // The value is made unsigned before it is widened. Where char is signed, the byte 0xE9 would
    // otherwise become U+FFE9 and not U+00E9.
    for (const Char* c = start; c < p; ++c)
        name.append(QChar(char16_t(std::make_unsigned_t<Char>(*c))));
    return name;
}

} // namespace

QByteArray OstUnicodeToAnsi(const QString& Text, int CodePage)
{
    if (Text.isEmpty())
        return QByteArray();
    // Zero or a negative number stands for the system's ANSI code page.
    const win::UINT cp = CodePage > 0 ? win::UINT(CodePage) : win::GetACP();
    const char16_t* wide = reinterpret_cast<const char16_t*>(Text.utf16());
    const int length = int(Text.size());
    // The first call has no buffer and only asks for the number of bytes needed.
    const int size = win::WideCharToMultiByte(cp, 0, wide, length, nullptr, 0);
    if (size <= 0)
        return QByteArray();
    std::vector<char> buffer(std::size_t(size) + 2, 0);
    int written = win::WideCharToMultiByte(cp, 0, wide, length, buffer.data(), size);
    if (written <= 0)
        written = win::WideCharToMultiByte(cp, win::WC_COMPOSITECHECK, wide, length, buffer.data(), size);
    if (written <= 0)
        return QByteArray();
    return UpToZero(buffer.data(), written);
}

QString OstAnsiToUnicode(const QByteArray& Data, int CodePage)
{
    if (Data.isEmpty())
        return QString();
    const win::UINT cp = CodePage > 0 ? win::UINT(CodePage) : win::GetACP();
    return win::MultiByteToQString(cp, Data);
}

QString OstAnsiStringToUnicode(const QByteArray& Text, int CodePage)
{
    return OstAnsiToUnicode(Text, CodePage);
}

QByteArray OstEncodeText(const QString& Text, int CodePage)
{
    if (Text.isEmpty())
        return QByteArray();
    // UTF-16 is written as it lies in memory, two bytes for each unit and without a byte-order
    // mark, so "ab" gives four bytes.
    if (CodePage == kUtf16) {
        const qsizetype zero = Text.indexOf(QChar(u'\0'));
        const qsizetype units = zero < 0 ? Text.size() : zero;
        return QByteArray(reinterpret_cast<const char*>(Text.utf16()), int(units * 2));
    }
    if (CodePage == kUtf8) {
        const QByteArray bytes = Text.toUtf8();
        return UpToZero(bytes.constData(), int(bytes.size()));
    }
    return OstUnicodeToAnsi(Text, CodePage);
}

// CodePage and Charset go both ways: they bring the caller's assumption in and take the finding
// out. A byte-order mark wins over a declared name, a declared name over the caller's Charset, and
// that over the caller's CodePage. Empty input clears Text and leaves the other two alone.
void OstDecodeText(const char* Data, int Length, int& CodePage, QString& Text, QString& Charset)
{
    Text.clear();
    if (Length <= 0 || !Data || Data[0] == 0)
        return;
    const std::size_t length = std::size_t(Length);
    // The text is read where it stands and ends at its first zero. Only the head, where
    // the declaration is looked for, is copied: with zeros after it every scan of the
    // declaration stops at a terminator.
    constexpr std::size_t kHead = 64 * 1024;
    // The four extra zeros terminate the copy for 8-bit and 16-bit scans alike, and let the "?xml"
    // comparison read four bytes after the first even when the data is only two bytes long.
    std::vector<char> head(std::min(length, kHead) + 4, 0);
    std::memcpy(head.data(), Data, head.size() - 4);
    const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
    const char* head8 = head.data();

    // Qt's decoders would take a mark at the start of what they are given for one more
    // byte-order mark (and swap, or drop it): only the first mark of the data counts.
    auto utf16From = [&](std::size_t offset) {
        // Only whole units count, so an odd last byte is left out: seven bytes from offset 2 give
        // two units. The zero check looks at both bytes of a unit, because one zero byte is normal
        // in UTF-16.
        const std::size_t count = (length - offset) / 2;
        const char* from = Data + offset;
        std::size_t units = 0;
        while (units < count && (from[2 * units] != 0 || from[2 * units + 1] != 0))
            ++units;
        QString text(qsizetype(units), Qt::Uninitialized);
        // The bytes are copied, not read through a char16_t pointer, since Data may start at an
        // odd address.
        std::memcpy(text.data(), from, units * 2);
        return text;
    };
    // Stateless: a sequence cut off at the end is replaced, not kept back for more data.
    auto utf8From = [&](std::size_t offset) {
        const char* from = Data + offset;
        const void* zero = std::memchr(from, 0, length - offset);
        const std::size_t size = zero ? std::size_t(static_cast<const char*>(zero) - from) : length - offset;
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
        return QString(decoder(QByteArrayView(from, qsizetype(size))));
    };

    // With a mark the encoding is settled, so the markup is not searched and Charset stays as the
    // caller passed it.
    if (Length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        Text = utf16From(2);
        CodePage = kUtf16;
        return;
    }
    if (Length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        Text = utf8From(3);
        CodePage = kUtf8;
        return;
    }
    if (Length < 2)
        return;

    QString name;
    if (bytes[0] == '<') {
        // A nonzero second byte means one byte for each character; "<" followed by a zero byte is
        // taken as little-endian UTF-16.
        if (bytes[1] != 0) {
            if (std::memcmp(head8 + 1, "?xml", 4) == 0) {
                const char* keyword = OstFindTextA(head8, "encoding", 50);
                if (!keyword) {
                    // XML without a mark and without a named encoding is UTF-8 by the XML
                    // standard, so the caller's CodePage is overruled here.
                    Text = utf8From(0);
                    CodePage = kUtf8;
                    return;
                }
                name = NameAfter(keyword, 8);
            } else if (const char* keyword = OstFindTextA(head8, "charset", 1024)) {
                name = NameAfter(keyword, 7);
            }
        } else {
            // A char16_t buffer gives the wide scan correct alignment. Its eight spare zero units
            // terminate the scan and keep wide[1] to wide[4] readable for very short data; the
            // byte count is rounded down to whole units.
            std::vector<char16_t> units((head.size() - 4) / 2 + 8, 0);
            std::memcpy(units.data(), head.data(), (head.size() - 4) / 2 * 2);
            const char16_t* wide = units.data();
            const bool declaration = (wide[1] & 0xFF) == '?' && (wide[2] & 0xFF) == 'x'
                                     && (wide[3] & 0xFF) == 'm' && (wide[4] & 0xFF) == 'l';
            if (declaration) {
                if (const char16_t* keyword = OstFindTextW(wide, u"encoding", 50))
                    name = NameAfter(keyword, 8);
            } else if (const char16_t* keyword = OstFindTextW(wide, u"charset", 1024)) {
                name = NameAfter(keyword, 7);
            }
        }
    }

    // Zero means that no usable name was declared. Charset is replaced only by a name that maps to
    // a code page, so after an unknown name the caller's own Charset is still there to be tried
    // next.
    const int declared = name.isEmpty() ? 0 : OstCharsetToCodePage(name);
    if (declared != 0) {
        CodePage = declared;
        Charset = name;
    } else if (const int callers = OstCharsetToCodePage(Charset)) {
        CodePage = callers;
    }

    if (CodePage == kUtf8)
        Text = utf8From(0);
    else if (CodePage == kUtf16)
        Text = utf16From(0);
    else
        Text = OstAnsiToUnicode(UpToZero(Data, Length), CodePage);
}

void OstDecodeText(const QByteArray& Data, int& CodePage, QString& Text, QString& Charset)
{
    OstDecodeText(Data.constData(), int(Data.size()), CodePage, Text, Charset);
}

const char* OstFindTextA(const char* Buffer, const char* Name, int Count)
{
    return FindText(Buffer, Name, Count);
}

const char16_t* OstFindTextW(const char16_t* Buffer, const char16_t* Name, int Count)
{
    return FindText(Buffer, Name, Count);
}

std::uint64_t OstMakeInt64(std::uint32_t High, std::uint32_t Low)
{
    // High is widened before the shift, because shifting a 32-bit value by 32 is undefined. High 1
    // and Low 2 give 0x100000002.
    return (std::uint64_t(High) << 32) | std::uint64_t(Low);
}
