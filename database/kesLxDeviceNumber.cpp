/*
 * Reads device numbers and error codes from text and folds comma lists of them into ranges.
 * KesMakeViewCodeEx turns the filter value into a search kind, trims and splits the list, has
 * KesParseDeviceKeyword read each entry by that kind's prefixes and notation, and joins
 * neighbours. KesFormatCodeList can then lay out the compacted text for display. Results go out
 * through reference parameters, and a number record with Form 0 means that nothing was read.
 */
#include "kesLxDeviceNumber.h"

#include "OstStrUtl.h"
#include "kesLxComUnicodeMsg.h"

#include "WinLocale.h"

#include <limits>

namespace {

// An empty prefix matches nothing; otherwise a kind without a prefix would claim any text.
bool StartsWithIgnoreCase(const QString& Text, const QString& Prefix)
{
    return !Prefix.isEmpty() && Text.size() >= Prefix.size()
        && win::EqualIgnoreCase(Text.left(Prefix.size()), Prefix);
}

// The whole text as a 64-bit decimal with an optional sign.
bool ReadDecimal(const QString& Text, std::int64_t& Value)
{
    int i = 0;
    bool negative = false;
    if (i < Text.size() && (Text.at(i) == u'+' || Text.at(i) == u'-')) {
        negative = Text.at(i) == u'-';
        ++i;
    }
    if (i >= Text.size())
        return false;
    std::uint64_t magnitude = 0;
    // A negative number may be one larger in magnitude, since the 64-bit range runs from -2^63 to
    // 2^63-1.
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (; i < Text.size(); ++i) {
        const char16_t c = Text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        const std::uint64_t digit = c - u'0';
        // Tested before multiplying, so the magnitude cannot wrap. With 922337203685477580 read so
        // far and the positive limit, a last digit 7 passes, but 8 lowers the quotient to
        // 922337203685477579 and is refused.
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    // The negation is done unsigned, so a magnitude of 2^63 becomes the smallest 64-bit value
    // without signed overflow.
    Value = negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
    return true;
}

// The whole text as up to 16 hexadecimal digits (all 16 reach the negative values).
bool ReadHex(const QString& Text, std::int64_t& Value)
{
    if (Text.isEmpty() || Text.size() > 16)
        return false;
    std::uint64_t value = 0;
    for (const QChar qc : Text) {
        const char16_t c = qc.unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return false;
        value = (value << 4) | std::uint64_t(digit);
    }
    Value = std::int64_t(value);
    return true;
}

// Leaves Number untouched when the text cannot be read, so the caller must clear it first, as
// KesParseDeviceKeyword does.
void Read(const QString& Text, bool Hex, win::BYTE Form, TLxDeviceNumberRec& Number)
{
    std::int64_t value = 0;
    if (Hex ? ReadHex(Text, value) : ReadDecimal(Text, value)) {
        Number.Value = value;
        Number.Form = Form;
    }
}

bool IsNumber(const TLxDeviceNumberRec& Number)
{
    return Number.Form != 0;
}

// A record that is not a number counts with the value 0.
std::int64_t ValueOf(const TLxDeviceNumberRec& Number)
{
    return IsNumber(Number) ? Number.Value : 0;
}

// Keeps Form, so a record that is no number stays one and ValueOf still gives 0 for it.
TLxDeviceNumberRec Minus1(const TLxDeviceNumberRec& Number)
{
    return TLxDeviceNumberRec{Number.Value - 1, Number.Form};
}

} // namespace

TLxSearchKindStatus KesSearchKindFromFilterValue(int FilterValue)
{
    switch (FilterValue) {
    case 2:
        return msksERR;
    case 3:
        return msksSM;
    case 4:
        return msksSB;
    case 5:
        return msksSD;
    case 6:
        return msksSW;
    case 7:
        return msksSASM;
    case 8:
        return msksSASD;
    default:
        return msksALL;
    }
}

win::BYTE KesSearchKindFromListName(const QString& Name)
{
    if (Name.isEmpty())
        return 0;
    for (int kind = msksALL; kind <= msksID; ++kind) {
        const QString& listName = KesGetSearchKind(kind).ListName;
        if (!listName.isEmpty() && win::EqualIgnoreCase(listName, Name))
            return win::BYTE(kind);
    }
    return 0;
}

// The first match wins, so the order in the table counts: with "S;SM" the text "SM10" would leave
// "M10". Rest is empty when Text is just the prefix, and also when nothing matches.
bool KesStripAltPrefix(TLxSearchKindStatus Kind, const QString& Text, QString& Rest)
{
    Rest.clear();
    if (Text.isEmpty())
        return false;
    const QStringList prefixes = KesGetSearchKind(Kind).AltPrefixes.split(u';', Qt::SkipEmptyParts);
    for (const QString& prefix : prefixes) {
        if (StartsWithIgnoreCase(Text, prefix)) {
            Rest = Text.mid(prefix.size());
            return true;
        }
    }
    return false;
}

bool KesParseDeviceKeyword(const QString& Text, TLxSearchKindStatus Kind, bool AcceptBare,
                           TLxDeviceNumberRec& Number, TLxDeviceNumberRec& HexNumber)
{
    KesClearDeviceNumber(Number);
    KesClearDeviceNumber(HexNumber);
    const QString text = OstTrim(Text);
    if (text.isEmpty())
        return false;
    // Form keeps the notation: 1 decimal, 2 plain hexadecimal, 3 with a final "h", 4 with a
    // leading "0x". Plain "10" gives both 10 and 16, "1F" only the hexadecimal 31, and a marked
    // code only its hexadecimal reading.
    if (Kind == msksERR) {
        if (text.size() >= 2 && text.at(0) == u'0' && (text.at(1) == u'x' || text.at(1) == u'X')) {
            Read(text.mid(2), true, 4, HexNumber);
        } else if (text.endsWith(u'h') || text.endsWith(u'H')) {
            Read(text.chopped(1), true, 3, HexNumber);
        } else {
            Read(text, false, 1, Number);
            Read(text, true, 2, HexNumber);
        }
        return IsNumber(Number) || IsNumber(HexNumber);
    }
    if (Kind < msksSM || Kind > msksSASD)
        return false;
    const TLxSearchKindRec& rec = KesGetSearchKind(Kind);
    QString value;
    // The main prefix goes first, and text that equals it fails without trying the alternates.
    // Text that is only an alternate prefix counts as the number itself under AcceptBare, which
    // matters where hexadecimal digits are letters.
    if (StartsWithIgnoreCase(text, rec.Prefix)) {
        value = text.mid(rec.Prefix.size());
    } else if (KesStripAltPrefix(Kind, text, value) && value.isEmpty() && AcceptBare) {
        value = text;
    }
    if (value.isEmpty())
        return false;
    if (rec.NumberFormat == 1)
        Read(value, false, 1, Number);
    else if (rec.NumberFormat == 2)
        Read(value, true, 2, Number);
    return IsNumber(Number) && Number.Value >= 0;
}

void KesTrimCommas(const QString& Text, QString& Result)
{
    // Copied before trimming, so Text and Result may be the same string, as in
    // KesFormatModelTypes.
    Result = Text;
    if (Result.startsWith(u','))
        Result.remove(0, 1);
    if (Result.endsWith(u','))
        Result.chop(1);
}

void KesMakeViewCode(int FilterValue, const QString& List, bool AllowShortcut, QString& Text)
{
    KesMakeViewCodeEx(FilterValue, List, AllowShortcut, Text, TLxViewCodeProgressEvent());
}

void KesMakeViewCodeEx(int FilterValue, const QString& List, bool AllowShortcut, QString& Text,
                       const TLxViewCodeProgressEvent& Progress)
{
    Text.clear();
    const TLxSearchKindStatus kind = KesSearchKindFromFilterValue(FilterValue);
    if (List.isEmpty() || kind == msksALL)
        return;
    QString list;
    KesTrimCommas(List, list);
    // The shortcut does not parse the entries. When the first and last are equal no range can be
    // made of them, so the first is dropped and the rest goes through the normal walk.
    if (AllowShortcut && list.contains(u',') && list.size() > 4096) {
        const int comma = int(list.indexOf(u','));
        const QString first = list.left(comma);
        const QString last = list.mid(list.lastIndexOf(u',') + 1);
        if (first != last) {
            Text = first + u'-' + last;
            return;
        }
        list = list.mid(comma + 1);
    }

    // start and end bound the open range, and end2 holds the hexadecimal reading of its end. prevX
    // and prevH are the readings of the item just before, moved to gap and gap2 when a "*"
    // follows.
    TLxDeviceNumberRec start, end, end2, gap, gap2, prevX, prevH;
    QString startText, endText;
    bool open = false;
    auto close = [&] {
        if (!Text.isEmpty())
            Text += u',';
        Text += start.Value == end.Value ? endText : startText + u'-' + endText;
    };
    auto openAt = [&](const TLxDeviceNumberRec& X, const TLxDeviceNumberRec& H, const QString& Item) {
        start = end = X;
        end2 = H;
        startText = endText = Item;
        open = true;
    };

    const QStringList items = list.split(u',');
    for (int i = 0; i < items.size(); ++i) {
        // A cancel leaves in Text only the ranges closed so far; the open one is not written.
        if ((i + 1) % 11 == 0 && Progress) {
            bool cancel = false;
            Progress(nullptr, cancel);
            if (cancel)
                return;
        }
        const QString& item = items.at(i);
        // Only a number directly before the "*" opens a gap. For "SM10,*,SM20" the next number
        // sets end to 19, so 20 follows on and the result is "SM10-SM20". A second "*" in a row
        // empties the gap again.
        if (item == QLatin1String("*")) {
            gap = prevX;
            gap2 = prevH;
            prevX = prevH = TLxDeviceNumberRec();
            continue;
        }
        TLxDeviceNumberRec number, hex;
        // An unreadable item is left out but does not close the open range.
        if (!KesParseDeviceKeyword(item, kind, false, number, hex)) {
            prevX = prevH = TLxDeviceNumberRec();
            continue;
        }
        const TLxDeviceNumberRec x = IsNumber(number) ? number : hex;
        const TLxDeviceNumberRec& h = hex;
        prevX = x;
        prevH = h;
        // A "*" between two numbers bridges the gap up to this one.
        if (IsNumber(gap)) {
            end = Minus1(x);
            gap = TLxDeviceNumberRec();
        }
        if (IsNumber(gap2)) {
            end2 = Minus1(h);
            gap2 = TLxDeviceNumberRec();
        }
        if (!open) {
            // Error codes may continue in either reading. In "1F,20" the second code follows 31
            // only as hexadecimal 32. In "19,1A" the decimal 19 does not lead to 26, but its
            // hexadecimal reading 25, kept in end2, does.
            openAt(x, h, item);
        } else if (ValueOf(x) == ValueOf(end) + 1 && KesIsHexDeviceNumber(x) == KesIsHexDeviceNumber(end)) {
            end = x;
            end2 = h;
            endText = item;
        } else if (ValueOf(h) == ValueOf(end) + 1) {
            end = h;
            end2 = h;
            endText = item;
        } else if (ValueOf(x) == ValueOf(end2) + 1) {
            end = x;
            end2 = x;
            endText = item;
        } else {
            close();
            openAt(x, h, item);
        }
    }
    if (!open)
        return;
    // Two neighbours that make up the whole result are written as a pair: "SM10,SM11" stays so,
    // while "SM5,SM10,SM11" becomes "SM5,SM10-SM11".
    const bool differ = start.Value != end.Value;
    if (Text.isEmpty() && differ
        && (ValueOf(start) + 1 == ValueOf(end) || KesIsHexDeviceNumber(start) != KesIsHexDeviceNumber(end)))
        Text = startText + u',' + endText;
    else
        close();
}

void KesFormatCodeList(const QString& ViewCode, const QString& Separator, const QString& RangeTemplate,
                       QString& Text)
{
    Text.clear();
    const QStringList items = ViewCode.split(u',');
    for (const QString& item : items) {
        // A leading "-" is a sign, not the range dash, so it is set aside before the search:
        // "-5-10" gives "-5" and "10".
        const bool negative = item.startsWith(u'-');
        const QString body = negative ? item.mid(1) : item;
        const QString sign = negative ? QStringLiteral("-") : QString();
        QString formatted;
        const int dash = int(body.indexOf(u'-'));
        if (dash < 0)
            formatted = sign + body;
        else
            formatted = OstReplaceAll(OstReplaceAll(RangeTemplate, QStringLiteral("%s1"), sign + body.left(dash)),
                                      QStringLiteral("%s2"), body.mid(dash + 1));
        if (formatted.isEmpty())
            continue;
        if (!Text.isEmpty())
            Text += Separator;
        Text += formatted;
    }
}

void KesFormatModelTypes(const QString& Text, QString& Result)
{
    Result.clear();
    if (Text.isEmpty() || Text == QLatin1String("*"))
        return;
    QString list = Text;
    // One comma of the pair is kept for the trim to take off: ",A,B,,C" is cut to ",A,B," and ends
    // as "A/B".
    const int pair = int(list.indexOf(QLatin1String(",,")));
    if (pair >= 0)
        list.truncate(pair + 1);
    KesTrimCommas(list, list);
    Result = OstReplaceAll(list, QStringLiteral(","), QStringLiteral("/"));
}

void KesRemoveWordDelimiters(const QString& Text, bool KeepWildcards, QString& Result)
{
    QString delimiters = KesGetWordDelimiters();
    if (KeepWildcards) {
        delimiters.remove(u'*');
        delimiters.remove(u'?');
    }
    Result.clear();
    Result.reserve(Text.size());
    for (const QChar c : Text)
        if (!delimiters.contains(c))
            Result += c;
}
