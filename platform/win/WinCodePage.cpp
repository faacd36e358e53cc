/*
 * Converts text between Windows code pages and UTF-16 through ICU, and picks the ANSI and OEM
 * pages from the environment or the locale. A call checks its arguments and flags, turns the
 * placeholder numbers 0 to 3 into a real page, fetches a converter and converts into a scratch
 * vector before anything reaches the caller's buffer. Converter names are shared by the process
 * under a lock, while open converters belong to one thread. Converters are reused with their old
 * settings, so each conversion sets the callbacks it needs again.
 */
#include "WinCodePage.h"

#include "WinError.h"
#include "WinLocale.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unorm2.h>

#include <QMutex>

#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace win {

namespace {

// Ties a code page number to an ICU converter name. The names are string literals, so pointers to
// them can be cached and returned freely.
struct NamedCodePage {
    UINT codePage;
    const char* converter;
};

// Code pages whose Windows table ICU does not list under the Windows name.
const NamedCodePage kExplicit[] = {
    {708, "ASMO-708"},
    {1200, "UTF-16LE"},
    {1201, "UTF-16BE"},
    {12000, "UTF-32LE"},
    {12001, "UTF-32BE"},
    {20932, "EUC-JP"},
    {20936, "GB2312"},
    {20949, "EUC-KR"},
    {28591, "ISO-8859-1"},
    {38598, "ISO-8859-8-I"},
    {50220, "ISO_2022,locale=ja,version=0"},
    {50221, "ISO_2022,locale=ja,version=1"},
    {50222, "ISO_2022,locale=ja,version=0"},
    {50225, "ISO_2022,locale=ko,version=0"},
    {50227, "ISO_2022,locale=zh,version=0"},
    {51936, "GB2312"},
    {52936, "HZ"},
};

// These pages have names in kExplicit and resolve to converters, so the conversion calls and
// IsValidCodePage must ask here to refuse them.
bool IsUnicodeOnlyForManagedCode(UINT cp)
{
    return cp == 1200 || cp == 1201 || cp == 12000 || cp == 12001;
}

// Where ICU lists a Windows table whose data it does not carry.
const NamedCodePage kFallback[] = {
    {51932, "EUC-JP"},
};

// Opening is the real test, since ICU can know a name without having its table. The trial
// converter is closed again at once; only the name is kept.
bool Opens(const char* name)
{
    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &error);
    if (converter)
        ucnv_close(converter);
    return U_SUCCESS(error) && converter;
}

// The converter name of a code page, resolved once: the explicit list, else the
// converter ICU tags as the Windows one, else the IBM table of the same number (EBCDIC
// and DOS pages; the 20xxx EBCDIC pages are IBM's xxx), else a fallback. Only
// converters that open count.
const char* ResolveConverter(UINT cp)
{
    // A match here is final: if the listed converter does not open, the page has none and the
    // later steps are not tried.
    for (const NamedCodePage& named : kExplicit)
        if (named.codePage == cp)
            return Opens(named.converter) ? named.converter : nullptr;
    char alias[32];
    UErrorCode error = U_ZERO_ERROR;
    std::snprintf(alias, sizeof alias, "windows-%u", cp);
    // The result is ICU's own string, not the local alias buffer, so it may outlive this function
    // and be cached.
    const char* name = ucnv_getCanonicalName(alias, "WINDOWS", &error);
    // The null test matters: ucnv_open takes a null name as a request for the default converter,
    // which would then pass for this page.
    if (U_SUCCESS(error) && name && Opens(name))
        return name;
    UINT ibm = cp;
    // For example 20273 becomes ibm-273 and 21025 becomes ibm-1025, while 437 keeps its number and
    // is looked up as ibm-437.
    if ((cp >= 20273 && cp <= 20924) || cp == 21025)
        ibm = cp - 20000;
    std::snprintf(alias, sizeof alias, "ibm-%u", ibm);
    error = U_ZERO_ERROR;
    // Alias 0 is the converter's own name, again a string held by ICU. The error code is cleared
    // first because ICU calls do nothing when handed a failed one.
    name = ucnv_getAlias(alias, 0, &error);
    if (U_SUCCESS(error) && name && Opens(name))
        return name;
    for (const NamedCodePage& named : kFallback)
        if (named.codePage == cp && Opens(named.converter))
            return named.converter;
    return nullptr;
}

// Owns the open converters of one thread and closes them when the thread ends. A null entry
// records a page that has no converter, so the destructor skips it.
struct ConverterCache {
    std::unordered_map<UINT, UConverter*> converters;
    ~ConverterCache()
    {
        for (auto& entry : converters)
            if (entry.second)
                ucnv_close(entry.second);
    }
};

// Turns the placeholders 0 to 3 into real page numbers and passes the rest through, unknown
// numbers included. The thread's page is the same as the system ANSI page here.
UINT ResolveCodePage(UINT cp)
{
    switch (cp) {
    case CP_ACP:
    case CP_THREAD_ACP:
        return GetACP();
    case CP_OEMCP:
        return GetOEMCP();
    case CP_MACCP:
        return 10000;
    default:
        return cp;
    }
}

// The calling thread's converter for a code page, reset; null when there is none.
UConverter* AcquireConverter(UINT cp)
{
    // A converter holds state while it converts and must not be shared between threads, so each
    // thread opens its own. The pointer handed out stays owned by this cache and must not be
    // closed by the caller.
    static thread_local ConverterCache cache;
    auto found = cache.converters.find(cp);
    UConverter* converter = nullptr;
    if (found == cache.converters.end()) {
        const char* name = CodePageConverterName(cp);
        if (name) {
            UErrorCode error = U_ZERO_ERROR;
            converter = ucnv_open(name, &error);
            if (U_FAILURE(error))
                converter = nullptr;
        }
        // Failures are stored too, as null, so an unsupported page costs one attempt per thread.
        cache.converters.emplace(cp, converter);
    } else {
        converter = found->second;
    }
    // Drops the shift state or partial character left by an earlier conversion. Callbacks,
    // substitution characters and the fallback setting survive a reset, so the callers set them
    // anew.
    if (converter)
        ucnv_reset(converter);
    return converter;
}

bool IsUnicodeEncoding(UINT cp)
{
    return cp == CP_UTF7 || cp == CP_UTF8;
}

// Carries the answer for usedDefaultChar out of the ICU callback. It lives on the stack of one
// WideCharToMultiByte call.
struct SubstitutionContext {
    bool used = false;
};

// Substitutes as ICU does, and notes that the default character was needed.
void FromUnicodeNoting(const void* context, UConverterFromUnicodeArgs* args, const UChar* codeUnits,
                       int32_t length, UChar32 codePoint, UConverterCallbackReason reason,
                       UErrorCode* error)
{
    // ICU also runs the callback on reset and close, with reasons above UCNV_IRREGULAR. By then
    // the context may point to the stack of a finished call, so it is touched only for real
    // conversion problems.
    if (reason <= UCNV_IRREGULAR)
        static_cast<SubstitutionContext*>(const_cast<void*>(context))->used = true;
    // The ICU callback would read its context as an option string, so it gets null, which means
    // substitute in every case, and not our structure.
    UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, codeUnits, length, codePoint, reason, error);
}

} // namespace

// Works on the language identifier alone: the low ten bits are the primary language, the bits
// above them the sublanguage. Thus 0x0411 has primary 0x11 and gives 932. Languages not listed get
// 1252.
UINT AnsiCodePageOfLocale(DWORD lcid)
{
    const WORD lang = LANGIDFROMLCID(lcid);
    const WORD primary = PRIMARYLANGID(lang);
    switch (primary) {
    case 0x11: return 932;
    case 0x12: return 949;
    case 0x04: {
        // zh-TW, zh-HK, zh-MO and zh-Hant are traditional.
        const WORD sub = SUBLANGID(lang);
        // For example 0x0404 has sublanguage 0x01 and gives 950, while 0x0804 has 0x02 and gives
        // 936.
        return (sub == 0x01 || sub == 0x03 || sub == 0x05 || sub == 0x1F) ? 950 : 936;
    }
    case 0x1E: return 874;
    case 0x2A: return 1258;
    case 0x08: return 1253;
    case 0x1F: case 0x2C: case 0x43: return 1254;
    case 0x0D: case 0x3D: return 1255;
    case 0x01: case 0x20: case 0x29: return 1256;
    case 0x25: case 0x26: case 0x27: return 1257;
    case 0x02: case 0x19: case 0x22: case 0x23: case 0x2F: case 0x3F: case 0x40: case 0x44:
    case 0x50:
        return 1251;
    case 0x1A: {
        // Serbian and Bosnian in Cyrillic script.
        const WORD sub = SUBLANGID(lang);
        // For example 0x0C1A has sublanguage 0x03 and gives 1251, while 0x081A has 0x02 and gives
        // 1250.
        return (sub == 0x03 || sub == 0x07 || sub == 0x08 || sub == 0x0A || sub == 0x0C) ? 1251 : 1250;
    }
    case 0x05: case 0x0E: case 0x15: case 0x18: case 0x1B: case 0x1C: case 0x24:
        return 1250;
    default:
        return 1252;
    }
}

// Derived from the ANSI page, so a change in that table moves this one too. The East Asian, Thai
// and Vietnamese pages serve as both; among the 1252 locales only 0x0409 gets 437, the others 850.
UINT OemCodePageOfLocale(DWORD lcid)
{
    const UINT ansi = AnsiCodePageOfLocale(lcid);
    switch (ansi) {
    case 932: case 936: case 949: case 950: case 874: case 1258:
        return ansi;
    case 1250: return 852;
    case 1251: return 866;
    case 1253: return 737;
    case 1254: return 857;
    case 1255: return 862;
    case 1256: return 720;
    case 1257: return 775;
    default:
        return LANGIDFROMLCID(lcid) == 0x0409 ? 437 : 850;
    }
}

// The environment is read on each call, so a changed setting takes effect at once. The override
// does not alter GetOEMCP, which follows the locale alone.
UINT GetACP()
{
    const QByteArray forced = qgetenv("FOLVANE_ANSI_CODEPAGE");
    if (!forced.isEmpty()) {
        bool ok = false;
        const uint cp = forced.trimmed().toUInt(&ok);
        // Placeholders are refused because callers expect a real page number. A value such as
        // "932" is taken; "cp932", "2" or "1200" falls through to the locale.
        if (ok && cp > CP_THREAD_ACP && IsValidCodePage(cp))
            return cp;
    }
    return AnsiCodePageOfLocale(GetSystemDefaultLCID());
}

UINT GetOEMCP()
{
    return OemCodePageOfLocale(GetSystemDefaultLCID());
}

// The lock is held while a name is resolved, so each page is resolved once per process, null
// results included. Placeholders 0 to 3 give null: resolve them first.
const char* CodePageConverterName(UINT codePage)
{
    static QBasicMutex lock;
    static std::unordered_map<UINT, const char*> names;
    QMutexLocker guard(&lock);
    auto found = names.find(codePage);
    if (found != names.end())
        return found->second;
    const char* name = codePage > CP_THREAD_ACP ? ResolveConverter(codePage) : nullptr;
    names.emplace(codePage, name);
    return name;
}

// Success leaves the converter open in the calling thread's cache, ready for the conversion that
// usually follows.
bool IsValidCodePage(UINT codePage)
{
    if (codePage <= CP_THREAD_ACP || IsUnicodeOnlyForManagedCode(codePage))
        return false;
    return AcquireConverter(codePage) != nullptr;
}

// Only the default and OEM charsets depend on the system setting; ANSI_CHARSET is 1252 whatever
// GetACP says. A page returned here may still be refused by IsValidCodePage, as 1361 is.
UINT CharsetToCodePage(BYTE charset)
{
    switch (charset) {
    case ANSI_CHARSET: return 1252;
    case DEFAULT_CHARSET: return GetACP();
    case SYMBOL_CHARSET: return 42;
    case MAC_CHARSET: return 10000;
    case SHIFTJIS_CHARSET: return 932;
    case HANGUL_CHARSET: return 949;
    case JOHAB_CHARSET: return 1361;
    case GB2312_CHARSET: return 936;
    case CHINESEBIG5_CHARSET: return 950;
    case GREEK_CHARSET: return 1253;
    case TURKISH_CHARSET: return 1254;
    case VIETNAMESE_CHARSET: return 1258;
    case HEBREW_CHARSET: return 1255;
    case ARABIC_CHARSET: return 1256;
    case BALTIC_CHARSET: return 1257;
    case RUSSIAN_CHARSET: return 1251;
    case THAI_CHARSET: return 874;
    case EASTEUROPE_CHARSET: return 1250;
    case OEM_CHARSET: return GetOEMCP();
    default: return 0;
    }
}

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* multiByte, int multiByteLength,
                        char16_t* wide, int wideLength)
{
    // A zero input length is an error, not an empty result. A null output is accepted only with
    // size 0, the measuring call.
    if (!multiByte || multiByteLength == 0 || multiByteLength < -1 || wideLength < 0
        || (wideLength > 0 && !wide)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD known = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
    const UINT cp = ResolveCodePage(codePage);
    if ((flags & ~known) != 0
        || (IsUnicodeEncoding(cp) && (flags & ~MB_ERR_INVALID_CHARS) != 0)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (IsUnicodeOnlyForManagedCode(cp)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UConverter* converter = AcquireConverter(cp);
    if (!converter) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator counts as input and is converted: "abc" gives length 4. With an
    // explicit length zeros are ordinary data and no terminator is added.
    const int length = multiByteLength == -1 ? int(std::strlen(multiByte)) + 1 : multiByteLength;

    UErrorCode error = U_ZERO_ERROR;
    // Set on both paths, because a cached converter would otherwise keep the strict or lenient
    // choice of the previous call.
    if (flags & MB_ERR_INVALID_CHARS)
        ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    else
        ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &error);

    std::vector<UChar> out(std::size_t(length) * 2 + 16);
    error = U_ZERO_ERROR;
    int produced = ucnv_toUChars(converter, out.data(), int(out.size()), multiByte, length, &error);
    // On overflow ICU still reports the full length needed, so a single second pass with that size
    // is enough.
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(std::size_t(produced) + 16);
        error = U_ZERO_ERROR;
        produced = ucnv_toUChars(converter, out.data(), int(out.size()), multiByte, length, &error);
    }
    if (U_FAILURE(error)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    // Splits accented letters into base and mark, so U+00E9 becomes two units. This comes before
    // the size checks so that a measuring call counts the decomposed text. If normalization fails,
    // the undecomposed text is used.
    if (flags & MB_COMPOSITE) {
        UErrorCode nerror = U_ZERO_ERROR;
        const UNormalizer2* nfd = unorm2_getNFDInstance(&nerror);
        std::vector<UChar> decomposed(std::size_t(produced) * 4 + 16);
        int n = U_SUCCESS(nerror) ? unorm2_normalize(nfd, out.data(), produced, decomposed.data(),
                                                     int(decomposed.size()), &nerror)
                                  : 0;
        if (U_SUCCESS(nerror)) {
            out.assign(decomposed.begin(), decomposed.begin() + n);
            produced = n;
        }
    }
    if (wideLength == 0)
        return produced;
    // Nothing has been written to the caller's buffer at this point; it gets the whole result or
    // none of it.
    if (produced > wideLength) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(wide, out.data(), std::size_t(produced) * sizeof(char16_t));
    return produced;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* wide, int wideLength,
                        char* multiByte, int multiByteLength, const char* defaultChar,
                        bool* usedDefaultChar)
{
    if (!wide || wideLength == 0 || wideLength < -1 || multiByteLength < 0
        || (multiByteLength > 0 && !multiByte)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const UINT cp = ResolveCodePage(codePage);
    if (IsUnicodeEncoding(cp)) {
        // UTF-8 accepts only WC_ERR_INVALID_CHARS and UTF-7 no flag at all. The other pages refuse
        // that flag, since it is missing from their known set below.
        if ((flags & ~WC_ERR_INVALID_CHARS) != 0 || (cp == CP_UTF7 && flags != 0)) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        if (defaultChar || usedDefaultChar) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    } else {
        const DWORD known = WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_COMPOSITECHECK
                            | WC_NO_BEST_FIT_CHARS;
        if ((flags & ~known) != 0) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
    }
    if (IsUnicodeOnlyForManagedCode(cp)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UConverter* converter = AcquireConverter(cp);
    if (!converter) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int length = wideLength;
    if (length == -1) {
        length = 0;
        while (wide[length])
            ++length;
        ++length;
    }

    const UChar* input = reinterpret_cast<const UChar*>(wide);
    // Declared out here because input may point into it until the conversion is done.
    std::vector<UChar> composed;
    // Joins base letters and marks first, so that e followed by U+0301 becomes U+00E9 and fits one
    // byte in 1252 instead of leaving a mark the page lacks. If composing fails, the text is
    // converted as given.
    if (flags & WC_COMPOSITECHECK) {
        UErrorCode nerror = U_ZERO_ERROR;
        const UNormalizer2* nfc = unorm2_getNFCInstance(&nerror);
        composed.resize(std::size_t(length) + 16);
        const int n = U_SUCCESS(nerror) ? unorm2_normalize(nfc, input, length, composed.data(),
                                                           int(composed.size()), &nerror)
                                        : 0;
        if (U_SUCCESS(nerror)) {
            composed.resize(std::size_t(n));
            input = composed.data();
            length = n;
        }
    }

    UErrorCode error = U_ZERO_ERROR;
    SubstitutionContext noted;
    if (cp == CP_UTF8 && (flags & WC_ERR_INVALID_CHARS))
        ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    else
        ucnv_setFromUCallBack(converter, FromUnicodeNoting, &noted, nullptr, nullptr, &error);
    // These settings stay with the cached converter, so the question mark is put back when no
    // default character is given; otherwise the one from an earlier call would be used.
    if (!IsUnicodeEncoding(cp)) {
        error = U_ZERO_ERROR;
        if (defaultChar && *defaultChar) {
            // The default character is given in the target code page already.
            const int size = int(std::strlen(defaultChar));
            // ICU holds at most four substitution bytes, so a longer default character is cut.
            ucnv_setSubstChars(converter, defaultChar, int8_t(size > 4 ? 4 : size), &error);
        } else {
            ucnv_setSubstString(converter, u"?", 1, &error);
        }
        // ICU's fallback mappings play the part of best-fit characters: with WC_NO_BEST_FIT_CHARS
        // such characters go to the substitution callback instead.
        ucnv_setFallback(converter, (flags & WC_NO_BEST_FIT_CHARS) == 0);
    }

    // Sized for the worst case per UTF-16 unit: 10 units in a two-byte page get 36 bytes.
    std::vector<char> out(std::size_t(length) * std::size_t(ucnv_getMaxCharSize(converter)) + 16);
    error = U_ZERO_ERROR;
    int produced = ucnv_fromUChars(converter, out.data(), int(out.size()), input, length, &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(std::size_t(produced) + 16);
        // The conversion starts over, so the note is cleared and reflects the final pass alone.
        noted.used = false;
        error = U_ZERO_ERROR;
        produced = ucnv_fromUChars(converter, out.data(), int(out.size()), input, length, &error);
    }
    if (U_FAILURE(error)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    // Filled in before the size checks, so a measuring call, or one whose buffer is too small,
    // also learns whether characters were replaced.
    if (usedDefaultChar)
        *usedDefaultChar = noted.used;
    if (multiByteLength == 0)
        return produced;
    if (produced > multiByteLength) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(multiByte, out.data(), std::size_t(produced));
    return produced;
}

// Converts twice, to measure and then to fill. The length is explicit, so zeros inside the bytes
// are kept and no terminator ends up in the string.
QString MultiByteToQString(UINT codePage, const QByteArray& bytes, DWORD flags)
{
    if (bytes.isEmpty())
        return QString();
    const int size = MultiByteToWideChar(codePage, flags, bytes.constData(), int(bytes.size()),
                                         nullptr, 0);
    if (size <= 0)
        return QString();
    QString text(size, Qt::Uninitialized);
    const int written = MultiByteToWideChar(codePage, flags, bytes.constData(), int(bytes.size()),
                                            reinterpret_cast<char16_t*>(text.data()), size);
    // If the second pass fails it returns 0, and the cut leaves an empty string instead of
    // uninitialized characters.
    text.truncate(written);
    return text;
}

// Measures, then fills, like its counterpart. It passes no usedDefaultChar, so callers are not
// told when characters were replaced.
QByteArray QStringToMultiByte(UINT codePage, const QString& text, DWORD flags)
{
    if (text.isEmpty())
        return QByteArray();
    const char16_t* wide = reinterpret_cast<const char16_t*>(text.utf16());
    const int size = WideCharToMultiByte(codePage, flags, wide, int(text.size()), nullptr, 0);
    if (size <= 0)
        return QByteArray();
    QByteArray bytes(size, Qt::Uninitialized);
    const int written = WideCharToMultiByte(codePage, flags, wide, int(text.size()), bytes.data(), size);
    bytes.truncate(written);
    return bytes;
}

} // namespace win
