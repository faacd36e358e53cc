/*
 * Answers locale, text-case, string-mapping and text-order calls with ICU and Qt data. Default
 * identifiers come from the environment through LcidOfPosixName, which returns 0 for a name
 * without an identifier, so that GetUserDefaultLCID can fall back to en-US. Comparison first
 * settles equality on the plain or upper-cased code units, and only then asks a collator that is
 * cached per thread. LCMapStringW chains the kana, width and case helpers over its own copy of the
 * text. Fonts come from a function that SetScreenFonts must install before an enumeration can find
 * any.
 */
#include "WinLocale.h"

#include "WinCodePage.h"
#include "WinError.h"

#include <QHash>

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/unorm2.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace win {

namespace {

// Null until SetScreenFonts runs. It is atomic because installing and enumerating may happen on
// different threads.
std::atomic<ScreenFontsProc> screenFonts{nullptr};

constexpr LCID kEnglishUS = 0x0409;

QByteArray LocaleEnvironment()
{
    // qgetenv gives an empty array both for an unset and for an empty variable, so an empty LC_ALL
    // also gives way to LANG.
    QByteArray value = qgetenv("LC_ALL");
    if (value.isEmpty())
        value = qgetenv("LANG");
    return value;
}

LCID IcuLcid(const QByteArray& name)
{
    return name.isEmpty() ? 0 : LCID(uloc_getLCID(name.constData()));
}

QByteArray LikelyName(const QByteArray& name)
{
    // The result is the full form, language, script and region: "ja" becomes "ja_Jpan_JP". On an
    // ICU error it is empty, which the callers treat as "nothing known".
    char likely[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode error = U_ZERO_ERROR;
    uloc_addLikelySubtags(name.constData(), likely, sizeof likely, &error);
    return U_SUCCESS(error) ? QByteArray(likely) : QByteArray();
}

QByteArray Part(const QByteArray& name, int32_t (*get)(const char*, char*, int32_t, UErrorCode*))
{
    // Shared by the ICU getters for language, script and region. A failed call and an absent part
    // both give an empty array, so callers test only isEmpty().
    char buffer[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode error = U_ZERO_ERROR;
    get(name.constData(), buffer, sizeof buffer, &error);
    return U_SUCCESS(error) ? QByteArray(buffer) : QByteArray();
}

// A specific locale for a name, as Windows always reports one: a bare language takes
// its most likely region ("ja" is ja-JP).
LCID LcidOfPosixName(QByteArray name)
{
    // Both positions are taken before the name is cut. For "sr_RS.UTF-8@latin" the dot is at 5 and
    // the modifier is "latin"; cutting at the dot then leaves "sr_RS".
    const int dot = name.indexOf('.');
    QByteArray modifier;
    const int at = name.indexOf('@');
    if (at >= 0)
        modifier = name.mid(at + 1);
    if (dot >= 0)
        name.truncate(dot);
    else if (at >= 0)
        name.truncate(at);
    name.replace('-', '_');
    // This test comes after the cut, so that "C.UTF-8" is recognised as well as "C".
    if (name.isEmpty() || name == "C" || name == "POSIX")
        return 0;
    // These two modifiers select a script, which the identifier depends on. "sr_RS" with "latin"
    // is rebuilt as "sr_Latn_RS", because ICU expects the script between language and region.
    if (modifier == "latin" || modifier == "cyrillic") {
        const QByteArray lang = Part(name, uloc_getLanguage);
        const QByteArray region = Part(name, uloc_getCountry);
        QByteArray scripted = lang + (modifier == "latin" ? "_Latn" : "_Cyrl");
        if (!region.isEmpty())
            scripted += "_" + region;
        name = scripted;
    }
    const QByteArray region = Part(name, uloc_getCountry);
    if (region.isEmpty()) {
        const QByteArray likely = LikelyName(name);
        const QByteArray likelyRegion = Part(likely, uloc_getCountry);
        if (!likelyRegion.isEmpty()) {
            const QByteArray script = Part(name, uloc_getScript);
            // Only the region is borrowed from the likely name; a script appears only if the
            // caller gave one. "ja" becomes "ja_JP", not "ja_Jpan_JP", and "zh_Hant" becomes
            // "zh_Hant_TW".
            QByteArray specific = Part(name, uloc_getLanguage);
            if (!script.isEmpty())
                specific += "_" + script;
            specific += "_" + likelyRegion;
            // When ICU has no identifier for the completed name, the name without a region is
            // tried below.
            if (LCID lcid = IcuLcid(specific))
                return lcid;
        }
    }
    return IcuLcid(name);
}

QByteArray IcuNameOf(LCID lcid)
{
    char buffer[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode error = U_ZERO_ERROR;
    const int32_t length = uloc_getLocaleForLCID(lcid, buffer, sizeof buffer, &error);
    if (U_FAILURE(error) || length <= 0)
        return QByteArray();
    // The length is passed on because ICU does not terminate a result that exactly fills the
    // buffer, and reports that only as a warning.
    return QByteArray(buffer, length);
}

char16_t SimpleUpper(char16_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c;
    // The mapping is one character to one: "ß" stays as it is instead of becoming "SS". A result
    // above U+FFFF would need two units, so the character is then kept unchanged.
    const char32_t mapped = QChar::toUpper(char32_t(c));
    return mapped <= 0xFFFF ? char16_t(mapped) : c;
}

char16_t SimpleLower(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 0x20) : c;
    const char32_t mapped = QChar::toLower(char32_t(c));
    return mapped <= 0xFFFF ? char16_t(mapped) : c;
}

template <char16_t (*Map)(char16_t), char32_t (*MapWide)(char32_t)>
QString MapCase(const QString& text)
{
    // Works in place on a copy and never changes its size, which is what lets EqualIgnoreCase
    // reject texts of different length at once. Map handles single units, MapWide whole code
    // points from surrogate pairs.
    QString result = text;
    char16_t* p = reinterpret_cast<char16_t*>(result.data());
    const qsizetype n = result.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A surrogate without its partner falls through to Map as a single unit; the bound check
        // keeps a high surrogate at the very end from reading past the text.
        if (QChar::isHighSurrogate(p[i]) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            const char32_t cp = QChar::surrogateToUcs4(p[i], p[i + 1]);
            const char32_t mapped = MapWide(cp);
            // Only a result that again needs a pair is written. U+10428 (D801 DC28) upper-cases to
            // U+10400 (D801 DC00); a one-unit result would shorten the text, so the pair would
            // stay.
            if (mapped > 0xFFFF) {
                p[i] = QChar::highSurrogate(mapped);
                p[i + 1] = QChar::lowSurrogate(mapped);
            }
            ++i;
            continue;
        }
        p[i] = Map(p[i]);
    }
    return result;
}

char32_t WideUpper(char32_t c) { return QChar::toUpper(c); }
char32_t WideLower(char32_t c) { return QChar::toLower(c); }

// Width tables from the Unicode compatibility decompositions: <wide> forms fold to
// their narrow characters, and kana, kana punctuation and Hangul letters fold to their
// <narrow> forms.
struct WidthTables {
    // Keys and values are single UTF-16 units. Voiced kana have no single half-width form and so
    // are not found here; ToHalfWidth splits them itself.
    QHash<char16_t, char16_t> toHalf;
    QHash<char16_t, char16_t> toFull;
};

const WidthTables& Widths()
{
    // Built once, on first use; C++ makes that initialisation thread-safe, and the tables are only
    // read afterwards. If ICU offers no normalizer, both tables stay empty and the width mappings
    // find nothing to replace.
    static const WidthTables tables = [] {
        WidthTables t;
        UErrorCode error = U_ZERO_ERROR;
        const UNormalizer2* nfkd = unorm2_getNFKDInstance(&error);
        if (U_FAILURE(error))
            return t;
        // Gives the one-unit decomposition of a character, or -1 when there is none or it is
        // longer, since the tables can hold only one-to-one pairs.
        auto single = [&](UChar32 c) -> UChar32 {
            UChar buffer[8];
            UErrorCode e = U_ZERO_ERROR;
            const int32_t n = unorm2_getRawDecomposition(nfkd, c, buffer, 8, &e);
            return (U_SUCCESS(e) && n == 1) ? UChar32(buffer[0]) : -1;
        };
        // Visits U+3000 and then U+FF00 to U+FFEE: the jump at the end of the body sets 0xFEFF,
        // and the loop's increment makes it 0xFF00.
        for (UChar32 c = 0x3000; c <= 0xFFEE; ++c) {
            const int type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
            if (type == U_DT_WIDE) {
                const UChar32 d = single(c);
                if (d >= 0) {
                    // Here the visited character is the full-width one: U+FF21 and "A" are entered
                    // in both directions, as are U+3000 and the space.
                    t.toHalf.insert(char16_t(c), char16_t(d));
                    t.toFull.insert(char16_t(d), char16_t(c));
                }
            } else if (type == U_DT_NARROW && c >= 0xFF61 && c <= 0xFFDC) {
                // Here the visited character is the half-width one, so the directions swap: U+FF76
                // decomposes to U+30AB. The upper limit leaves out the narrow arrows and symbols
                // from U+FFE8 on.
                const UChar32 d = single(c);
                if (d >= 0) {
                    t.toHalf.insert(char16_t(d), char16_t(c));
                    t.toFull.insert(char16_t(c), char16_t(d));
                }
            }
            if (c == 0x3000)
                c = 0xFEFF; // only U+3000 and the forms block hold such forms
        }
        // The spacing sound marks fold like the combining ones; alone, the half-width
        // marks widen to the spacing ones. The right quotation marks are the
        // full-width forms of the ASCII quotes in the Japanese code pages.
        t.toHalf.insert(0x309B, 0xFF9E);
        t.toHalf.insert(0x309C, 0xFF9F);
        // insert replaces an existing value, so these lines must follow the loop, which had stored
        // the combining marks U+3099 and U+309A for these two keys.
        t.toFull.insert(0xFF9E, 0x309B);
        t.toFull.insert(0xFF9F, 0x309C);
        // The quotation marks go one way only. Widening an ASCII apostrophe still gives U+FF07, as
        // entered by the loop.
        t.toHalf.insert(0x2019, 0x0027);
        t.toHalf.insert(0x201D, 0x0022);
        return t;
    }();
    return tables;
}

QString ToHalfWidth(const QString& text)
{
    // The result can be longer than the input, because a voiced kana becomes two characters.
    const WidthTables& t = Widths();
    UErrorCode error = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&error);
    QString out;
    out.reserve(text.size());
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        auto found = t.toHalf.constFind(c);
        if (found != t.toHalf.cend()) {
            out.append(QChar(found.value()));
            continue;
        }
        // A voiced kana: its base and the sound mark, each folded.
        if (c >= 0x3040 && c <= 0x30FF && U_SUCCESS(error)) {
            // U+30AC is not in the table; it decomposes to U+30AB and U+3099, which fold to U+FF76
            // and U+FF9E.
            UChar parts[4];
            UErrorCode e = U_ZERO_ERROR;
            const int32_t n = unorm2_getRawDecomposition(nfd, c, parts, 4, &e);
            // Both parts must have a half-width form. Hiragana U+304C splits into U+304B and
            // U+3099, but U+304B is not in the table, so the character is kept whole.
            if (U_SUCCESS(e) && n == 2 && t.toHalf.contains(parts[0]) && t.toHalf.contains(parts[1])) {
                out.append(QChar(t.toHalf.value(parts[0])));
                out.append(QChar(t.toHalf.value(parts[1])));
                continue;
            }
        }
        out.append(qc);
    }
    return out;
}

QString ToFullWidth(const QString& text)
{
    // Reverses the splitting done by ToHalfWidth: a half-width kana and a following sound mark
    // join into one character, so the result can be shorter than the input.
    const WidthTables& t = Widths();
    UErrorCode error = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&error);
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        auto found = t.toFull.constFind(c);
        if (found == t.toFull.cend()) {
            out.append(text.at(i));
            continue;
        }
        char16_t wide = found.value();
        if (i + 1 < text.size() && U_SUCCESS(error)) {
            const char16_t next = text.at(i + 1).unicode();
            if (next == 0xFF9E || next == 0xFF9F) {
                // The combining marks are used here, since the spacing ones that the table holds
                // for U+FF9E and U+FF9F do not compose. U+30AB with U+3099 gives U+30AC.
                const UChar32 composed = unorm2_composePair(nfc, wide, next == 0xFF9E ? 0x3099 : 0x309A);
                // composePair answers a negative value when the two do not combine. The mark is
                // then not skipped, and the next round widens it by itself to U+309B or U+309C.
                if (composed > 0 && composed <= 0xFFFF) {
                    wide = char16_t(composed);
                    ++i;
                }
            }
        }
        out.append(QChar(wide));
    }
    return out;
}

QString ToHiragana(const QString& text)
{
    // The two kana blocks run parallel at a distance of 0x60: U+30AB becomes U+304B. Katakana
    // outside the tested ranges, such as the long vowel mark U+30FC, and all half-width kana stay
    // unchanged.
    QString out = text;
    for (QChar& qc : out) {
        const char16_t c = qc.unicode();
        if ((c >= 0x30A1 && c <= 0x30F6) || c == 0x30FD || c == 0x30FE)
            qc = QChar(char16_t(c - 0x60));
    }
    return out;
}

QString ToKatakana(const QString& text)
{
    // The inverse of ToHiragana, with the same distance and the matching ranges: U+304B becomes
    // U+30AB, and the iteration marks U+309D and U+309E become U+30FD and U+30FE.
    QString out = text;
    for (QChar& qc : out) {
        const char16_t c = qc.unicode();
        if ((c >= 0x3041 && c <= 0x3096) || c == 0x309D || c == 0x309E)
            qc = QChar(char16_t(c + 0x60));
    }
    return out;
}

// Owns the collators of one thread and closes them when that thread ends. An entry may be null,
// which records that opening failed.
struct CollatorCache {
    std::map<LCID, UCollator*> collators;
    ~CollatorCache()
    {
        for (auto& entry : collators)
            if (entry.second)
                ucol_close(entry.second);
    }
};

// The cache keeps ownership, so callers must not close the result or hand it to another thread.
// Being thread-local, it needs no lock. The key should be a resolved identifier, as CompareStringW
// passes it; otherwise a default entry would outlive a change of the default.
UCollator* CollatorFor(LCID lcid)
{
    static thread_local CollatorCache cache;
    auto found = cache.collators.find(lcid);
    if (found != cache.collators.end())
        return found->second;
    UErrorCode error = U_ZERO_ERROR;
    UCollator* collator = ucol_open(IcuNameOf(lcid).constData(), &error);
    if (U_FAILURE(error))
        collator = nullptr;
    // A failure is stored too, so that a locale without a collator is not opened again for each
    // comparison.
    cache.collators.emplace(lcid, collator);
    return collator;
}


} // namespace

LCID GetUserDefaultLCID()
{
    // The environment is read on each call and nothing is cached. The result is never 0, so
    // callers can use it without a check.
    const LCID lcid = LcidOfPosixName(LocaleEnvironment());
    return lcid ? lcid : kEnglishUS;
}

// The language identifier is the low 16 bits; the sort identifier above them is dropped.
LANGID GetUserDefaultLangID() { return LANGIDFROMLCID(GetUserDefaultLCID()); }
LANGID GetUserDefaultUILanguage() { return GetUserDefaultLangID(); }
LCID GetSystemDefaultLCID() { return GetUserDefaultLCID(); }
LANGID GetSystemDefaultLangID() { return LANGIDFROMLCID(GetSystemDefaultLCID()); }
LCID GetThreadLocale() { return GetUserDefaultLCID(); }

LCID ResolveLocale(LCID lcid)
{
    // Only the three placeholder values are replaced. Anything else passes through unchecked,
    // including identifiers that ICU does not know; IsValidLocale is the test for those.
    switch (lcid) {
    case LOCALE_NEUTRAL:
    case LOCALE_USER_DEFAULT:
        return GetUserDefaultLCID();
    case LOCALE_SYSTEM_DEFAULT:
        return GetSystemDefaultLCID();
    default:
        return lcid;
    }
}

LCID LocaleNameToLCID(const QString& name)
{
    // Takes the same path as the environment's names, so "ja" gives 0x0411 with its likely region,
    // and "C" gives 0 rather than en-US.
    return LcidOfPosixName(name.toLatin1());
}

QString LCIDToLocaleName(LCID lcid)
{
    QByteArray name = IcuNameOf(ResolveLocale(lcid));
    if (name.isEmpty() || name == "root")
        return QString();
    const QByteArray script = Part(name, uloc_getScript);
    const QByteArray region = Part(name, uloc_getCountry);
    if (!script.isEmpty() && !region.isEmpty()) {
        // Windows names carry the script only where the region does not imply it.
        const QByteArray plain = Part(name, uloc_getLanguage) + "_" + region;
        // For 0x0404 ICU reports "zh_Hant_TW"; "zh_TW" implies Hant by itself, so the result is
        // "zh-TW". "sr_RS" implies Cyrl, so "sr_Latn_RS" keeps its script.
        if (Part(LikelyName(plain), uloc_getScript) == script)
            name = plain;
    }
    return QString::fromLatin1(name).replace(QLatin1Char('_'), QLatin1Char('-'));
}

bool IsValidLocale(LCID lcid, DWORD flags)
{
    // At least one of the two flags is required and no other is accepted; beyond that they make no
    // difference to the answer.
    if ((flags & ~(LCID_INSTALLED | LCID_SUPPORTED)) != 0 || (flags & (LCID_INSTALLED | LCID_SUPPORTED)) == 0)
        return false;
    const QByteArray name = IcuNameOf(lcid);
    // The way to a name and back must end at the same number. ICU may answer an unknown regional
    // variant with the name of its language, whose identifier is a different one.
    return !name.isEmpty() && name != "root" && IcuLcid(name) == lcid;
}

QString CharUpperW(const QString& text) { return MapCase<SimpleUpper, WideUpper>(text); }
QString CharLowerW(const QString& text) { return MapCase<SimpleLower, WideLower>(text); }

bool EqualIgnoreCase(const QString& a, const QString& b)
{
    // Upper-casing keeps lengths, so texts of different length cannot be equal.
    if (a.size() != b.size())
        return false;
    const char16_t* p = reinterpret_cast<const char16_t*>(a.utf16());
    const char16_t* q = reinterpret_cast<const char16_t*>(b.utf16());
    const qsizetype n = a.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] == q[i])
            continue;
        // A surrogate has a case only together with its partner, so the unit-by-unit comparison is
        // abandoned and the whole texts are mapped with pair handling.
        if (QChar::isSurrogate(p[i]) || QChar::isSurrogate(q[i]))
            return CharUpperW(a) == CharUpperW(b);
        if (SimpleUpper(p[i]) != SimpleUpper(q[i]))
            return false;
    }
    return true;
}

int CompareStringW(LCID locale, DWORD flags, const QString& a, const QString& b)
{
    if ((flags & ~NORM_IGNORECASE) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const bool ignoreCase = (flags & NORM_IGNORECASE) != 0;
    // Case is removed by the same mapping that EqualIgnoreCase uses rather than by a collator
    // setting, so the two functions agree on which texts are equal.
    const QString x = ignoreCase ? CharUpperW(a) : a;
    const QString y = ignoreCase ? CharUpperW(b) : b;
    if (x == y)
        return CSTR_EQUAL;
    int order = 0;
    if (UCollator* collator = CollatorFor(ResolveLocale(locale))) {
        const UCollationResult r = ucol_strcoll(collator, reinterpret_cast<const UChar*>(x.utf16()),
                                                int32_t(x.size()), reinterpret_cast<const UChar*>(y.utf16()),
                                                int32_t(y.size()));
        order = r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
    }
    // The collator may rank different texts as equal, or be unavailable. Code unit order then
    // decides, so that CSTR_EQUAL is given only for identical (or identically upper-cased) texts
    // and sorting stays consistent.
    if (order == 0)
        order = x < y ? -1 : 1;
    return order < 0 ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

int lstrcmpiW(const QString& a, const QString& b)
{
    // Subtracting 2 turns the results 1, 2 and 3 into -1, 0 and 1. The failure value 0 cannot
    // occur, because the flags passed here are supported.
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, b) - CSTR_EQUAL;
}

int lstrcmpW(const QString& a, const QString& b)
{
    return CompareStringW(LOCALE_USER_DEFAULT, 0, a, b) - CSTR_EQUAL;
}

int LCMapStringW(LCID locale, DWORD flags, const char16_t* source, int sourceLength,
                 char16_t* destination, int destinationLength)
{
    const DWORD known = LCMAP_LOWERCASE | LCMAP_UPPERCASE | LCMAP_HIRAGANA | LCMAP_KATAKANA
                        | LCMAP_HALFWIDTH | LCMAP_FULLWIDTH | LCMAP_LINGUISTIC_CASING;
    // -1 is the only negative length accepted. A null destination is allowed only together with
    // size 0, the measuring call.
    if (!source || sourceLength == 0 || sourceLength < -1 || destinationLength < 0
        || (destinationLength > 0 && !destination)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // At least one real mapping is required; LCMAP_LINGUISTIC_CASING alone does not count.
    // Opposite mappings exclude each other.
    if ((flags & ~known) != 0 || (flags & ~LCMAP_LINGUISTIC_CASING) == 0
        || ((flags & LCMAP_LOWERCASE) && (flags & LCMAP_UPPERCASE))
        || ((flags & LCMAP_HIRAGANA) && (flags & LCMAP_KATAKANA))
        || ((flags & LCMAP_HALFWIDTH) && (flags & LCMAP_FULLWIDTH))) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    int length = sourceLength;
    if (length == -1) {
        length = 0;
        while (source[length])
            ++length;
        // The terminator is counted and mapped along: "ab" gives 3, and the zero ends up in the
        // destination.
        ++length;
    }
    QString text = QString::fromUtf16(source, length);
    if (flags & LCMAP_HIRAGANA)
        text = ToHiragana(text);
    if (flags & LCMAP_KATAKANA)
        text = ToKatakana(text);
    // Width must follow kana, since the kana ranges cover only full-width characters. With
    // katakana and half width, U+304B becomes U+30AB and then U+FF76; the other way round it would
    // end as U+30AB.
    if (flags & LCMAP_HALFWIDTH)
        text = ToHalfWidth(text);
    if (flags & LCMAP_FULLWIDTH)
        text = ToFullWidth(text);
    if (flags & LCMAP_UPPERCASE)
        text = CharUpperW(text);
    if (flags & LCMAP_LOWERCASE)
        text = CharLowerW(text);
    // The size is known only after mapping, because width changes can lengthen or shorten the
    // text: a single U+30AC needs two units in half width.
    const int produced = int(text.size());
    if (destinationLength == 0)
        return produced;
    if (produced > destinationLength) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Only the mapped units are copied. With an explicit source length that leaves out the
    // terminator, the destination gets none either.
    std::memcpy(destination, text.utf16(), std::size_t(produced) * sizeof(char16_t));
    return produced;
}

void SetScreenFonts(ScreenFontsProc proc)
{
    screenFonts.store(proc);
}

int EnumFontFamiliesExW(BYTE charset, const FONTENUMPROC& callback)
{
    // Loaded once, so that the test and the call below see the same function even if another one
    // is installed meanwhile.
    const ScreenFontsProc fonts = screenFonts.load();
    return callback && fonts ? fonts(charset, callback) : 1;
}

} // namespace win
