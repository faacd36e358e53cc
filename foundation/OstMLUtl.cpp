/*
 * Escapes and unescapes markup and URL text, keeps a node's attributes as lazily parsed text, and
 * moves text content between memory, buffers and files. Attribute text stays as written until a
 * name or value is asked for; from then on it is rebuilt from the parsed fields, and UpdateNode
 * hands the joined result back to the owning node. A file load picks the file itself or a private
 * temporary copy, reads it, settles the code page and ends in SetText. Saving runs the other way,
 * with the same choice between direct access and a private copy. The file operations report
 * failure through their result and let no exception out.
 */
#include "OstMLUtl.h"

#include "OstConvUtl.h"
#include "OstFileStream.h"
#include "OstIOAccessRetryManager.h"
#include "OstIOUtl.h"
#include "OstLCIDUtl.h"
#include "OstStrUtl.h"
#include "WinError.h"
#include "WinLocale.h"
#include "WinTime.h"

#include <QHash>

#include <atomic>
#include <limits>
#include <mutex>
#include <thread>

// The entity routines, attributes and the text content. The nodes and the parser are in
// OstMLUtlNode.cpp.

namespace {

// Counts every code unit up to U+0020 as blank, so tabs, line ends and control characters go too;
// a no-break space (U+00A0) stays.
inline bool IsBlank(QChar c)
{
    return c.unicode() <= 0x20;
}

// Trim as the system trims: blanks and control characters at both ends.
QStringView TrimView(QStringView s)
{
    // Works on a half-open range b..e: for text that is all blank, b reaches e, the second loop
    // does not run and the result is empty. The result is a view into s, so the text behind s must
    // outlive it.
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// One row of the entity table: the name without ampersand and semicolon, and the code point it
// stands for.
struct TEntity {
    const char16_t* Name;
    char32_t Code;
};

// The named character references of HTML 4.01 in the order of that standard, without
// amp, lt, gt, quot and nbsp (handled on their own) and without rsaquo and euro, which
// the files of the suite have never been decoded with.
const TEntity EntityTable[] = {
    {u"iexcl", 161}, {u"cent", 162}, {u"pound", 163}, {u"curren", 164}, {u"yen", 165},
    {u"brvbar", 166}, {u"sect", 167}, {u"uml", 168}, {u"copy", 169}, {u"ordf", 170},
    {u"laquo", 171}, {u"not", 172}, {u"shy", 173}, {u"reg", 174}, {u"macr", 175},
    {u"deg", 176}, {u"plusmn", 177}, {u"sup2", 178}, {u"sup3", 179}, {u"acute", 180},
    {u"micro", 181}, {u"para", 182}, {u"middot", 183}, {u"cedil", 184}, {u"sup1", 185},
    {u"ordm", 186}, {u"raquo", 187}, {u"frac14", 188}, {u"frac12", 189}, {u"frac34", 190},
    {u"iquest", 191}, {u"Agrave", 192}, {u"Aacute", 193}, {u"Acirc", 194}, {u"Atilde", 195},
    {u"Auml", 196}, {u"Aring", 197}, {u"AElig", 198}, {u"Ccedil", 199}, {u"Egrave", 200},
    {u"Eacute", 201}, {u"Ecirc", 202}, {u"Euml", 203}, {u"Igrave", 204}, {u"Iacute", 205},
    {u"Icirc", 206}, {u"Iuml", 207}, {u"ETH", 208}, {u"Ntilde", 209}, {u"Ograve", 210},
    {u"Oacute", 211}, {u"Ocirc", 212}, {u"Otilde", 213}, {u"Ouml", 214}, {u"times", 215},
    {u"Oslash", 216}, {u"Ugrave", 217}, {u"Uacute", 218}, {u"Ucirc", 219}, {u"Uuml", 220},
    {u"Yacute", 221}, {u"THORN", 222}, {u"szlig", 223}, {u"agrave", 224}, {u"aacute", 225},
    {u"acirc", 226}, {u"atilde", 227}, {u"auml", 228}, {u"aring", 229}, {u"aelig", 230},
    {u"ccedil", 231}, {u"egrave", 232}, {u"eacute", 233}, {u"ecirc", 234}, {u"euml", 235},
    {u"igrave", 236}, {u"iacute", 237}, {u"icirc", 238}, {u"iuml", 239}, {u"eth", 240},
    {u"ntilde", 241}, {u"ograve", 242}, {u"oacute", 243}, {u"ocirc", 244}, {u"otilde", 245},
    {u"ouml", 246}, {u"divide", 247}, {u"oslash", 248}, {u"ugrave", 249}, {u"uacute", 250},
    {u"ucirc", 251}, {u"uuml", 252}, {u"yacute", 253}, {u"thorn", 254}, {u"yuml", 255},
    {u"fnof", 402},
    {u"Alpha", 913}, {u"Beta", 914}, {u"Gamma", 915}, {u"Delta", 916}, {u"Epsilon", 917},
    {u"Zeta", 918}, {u"Eta", 919}, {u"Theta", 920}, {u"Iota", 921}, {u"Kappa", 922},
    {u"Lambda", 923}, {u"Mu", 924}, {u"Nu", 925}, {u"Xi", 926}, {u"Omicron", 927},
    {u"Pi", 928}, {u"Rho", 929}, {u"Sigma", 931}, {u"Tau", 932}, {u"Upsilon", 933},
    {u"Phi", 934}, {u"Chi", 935}, {u"Psi", 936}, {u"Omega", 937},
    {u"alpha", 945}, {u"beta", 946}, {u"gamma", 947}, {u"delta", 948}, {u"epsilon", 949},
    {u"zeta", 950}, {u"eta", 951}, {u"theta", 952}, {u"iota", 953}, {u"kappa", 954},
    {u"lambda", 955}, {u"mu", 956}, {u"nu", 957}, {u"xi", 958}, {u"omicron", 959},
    {u"pi", 960}, {u"rho", 961}, {u"sigmaf", 962}, {u"sigma", 963}, {u"tau", 964},
    {u"upsilon", 965}, {u"phi", 966}, {u"chi", 967}, {u"psi", 968}, {u"omega", 969},
    {u"thetasym", 977}, {u"upsih", 978}, {u"piv", 982},
    {u"bull", 8226}, {u"hellip", 8230}, {u"prime", 8242}, {u"Prime", 8243}, {u"oline", 8254},
    {u"frasl", 8260},
    {u"weierp", 8472}, {u"image", 8465}, {u"real", 8476}, {u"trade", 8482}, {u"alefsym", 8501},
    {u"larr", 8592}, {u"uarr", 8593}, {u"rarr", 8594}, {u"darr", 8595}, {u"harr", 8596},
    {u"crarr", 8629}, {u"lArr", 8656}, {u"uArr", 8657}, {u"rArr", 8658}, {u"dArr", 8659},
    {u"hArr", 8660},
    {u"forall", 8704}, {u"part", 8706}, {u"exist", 8707}, {u"empty", 8709}, {u"nabla", 8711},
    {u"isin", 8712}, {u"notin", 8713}, {u"ni", 8715}, {u"prod", 8719}, {u"sum", 8721},
    {u"minus", 8722}, {u"lowast", 8727}, {u"radic", 8730}, {u"prop", 8733}, {u"infin", 8734},
    {u"ang", 8736}, {u"and", 8743}, {u"or", 8744}, {u"cap", 8745}, {u"cup", 8746},
    {u"int", 8747}, {u"there4", 8756}, {u"sim", 8764}, {u"cong", 8773}, {u"asymp", 8776},
    {u"ne", 8800}, {u"equiv", 8801}, {u"le", 8804}, {u"ge", 8805}, {u"sub", 8834},
    {u"sup", 8835}, {u"nsub", 8836}, {u"sube", 8838}, {u"supe", 8839}, {u"oplus", 8853},
    {u"otimes", 8855}, {u"perp", 8869}, {u"sdot", 8901},
    {u"lceil", 8968}, {u"rceil", 8969}, {u"lfloor", 8970}, {u"rfloor", 8971}, {u"lang", 9001},
    {u"rang", 9002}, {u"loz", 9674}, {u"spades", 9824}, {u"clubs", 9827}, {u"hearts", 9829},
    {u"diams", 9830},
    {u"OElig", 338}, {u"oelig", 339}, {u"Scaron", 352}, {u"scaron", 353}, {u"Yuml", 376},
    {u"circ", 710}, {u"tilde", 732}, {u"ensp", 8194}, {u"emsp", 8195}, {u"thinsp", 8201},
    {u"zwnj", 8204}, {u"zwj", 8205}, {u"lrm", 8206}, {u"rlm", 8207}, {u"ndash", 8211},
    {u"mdash", 8212}, {u"lsquo", 8216}, {u"rsquo", 8217}, {u"sbquo", 8218}, {u"ldquo", 8220},
    {u"rdquo", 8221}, {u"bdquo", 8222}, {u"dagger", 8224}, {u"Dagger", 8225},
    {u"permil", 8240}, {u"lsaquo", 8249},
};
// Pins the number of rows, so an entry lost or added by accident stops the build. A deliberate
// change of the table has to change this number too.
static_assert(sizeof(EntityTable) / sizeof(EntityTable[0]) == 245);

// Bounds the scan in EntityAt. A longer name added to the table would never be found unless this
// grows with it.
constexpr int MaxEntityName = 8; // "thetasym"

const QHash<QStringView, char32_t>& EntityMap()
{
    // Built once, on first use; the initialisation of a local static is thread-safe. The keys are
    // views of string literals, which live as long as the program, so no text is copied. Lookups
    // are case-sensitive, as they must be: "Alpha" is 913 and "alpha" is 945.
    static const QHash<QStringView, char32_t> map = [] {
        QHash<QStringView, char32_t> m;
        for (const TEntity& e : EntityTable)
            m.insert(QStringView(e.Name), e.Code);
        return m;
    }();
    return map;
}

// "&name;" at position i of s: the length of the reference, 0 when it names no entity.
qsizetype EntityAt(QStringView s, qsizetype i, char32_t& code)
{
    // Room for the ampersand, the longest name and the semicolon: 1 + 8 + 1 = 10 characters from
    // i. "&thetasym;" just fits, with its semicolon at i + 9. The limit also keeps a lone
    // ampersand in a long text from causing a scan to the end.
    const qsizetype limit = qMin(s.size(), i + 2 + MaxEntityName);
    for (qsizetype j = i + 1; j < limit; ++j) {
        if (s[j] == u';') {
            if (j == i + 1)
                return 0;
            auto it = EntityMap().constFind(s.mid(i + 1, j - i - 1));
            if (it == EntityMap().constEnd())
                return 0;
            code = it.value();
            return j - i + 1;
        }
        // A second ampersand starts a reference of its own, so the first one is plain text. In
        // "&a&copy;" the call for the first answers 0 and the caller finds the entity at the
        // second.
        if (s[j] == u'&')
            return 0;
    }
    return 0;
}

// Rejects zero, values past the Unicode range and the surrogates D800 to DFFF, which stand for no
// character on their own.
bool ValidCodePoint(char32_t c)
{
    return c != 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Expects a code point that passed ValidCodePoint. Values above FFFF take two UTF-16 units:
// U+1F600 becomes D83D DE00.
void AppendCodePoint(QString& out, char32_t c)
{
    if (c > 0xFFFF) {
        out += QChar::highSurrogate(c);
        out += QChar::lowSurrogate(c);
    } else {
        out += QChar(char16_t(c));
    }
}

// "&#<digits>;" at position i: its length (0 when it is not one) and its value; a value
// past U+10FFFF is reported as 0x110000.
qsizetype NumericAt(QStringView s, qsizetype i, char32_t& code)
{
    // The caller has already matched "&#", so the digits begin two characters on. Decimal digits
    // alone are accepted; "&#x41;" gives 0 because no digit follows directly.
    qsizetype j = i + 2;
    char32_t value = 0;
    while (j < s.size() && s[j] >= u'0' && s[j] <= u'9') {
        // Stops growing once the value has passed the limit, while the remaining digits are still
        // skipped. The largest value reached is 1114111 * 10 + 9 = 11141119, so a digit string of
        // any length cannot overflow.
        if (value <= 0x10FFFF)
            value = value * 10 + char32_t(s[j].unicode() - u'0');
        ++j;
    }
    if (j == i + 2 || j >= s.size() || s[j] != u';')
        return 0;
    code = value > 0x10FFFF ? 0x110000 : value;
    return j - i + 1;
}

bool StartsAt(QStringView s, qsizetype i, QStringView what)
{
    return s.size() - i >= what.size() && s.mid(i, what.size()) == what;
}

} // namespace

// ---------------------------------------------------------------------------------------

QString OstMLEncode(const QString& Text)
{
    // Looks for the first character that needs escaping, so text without one is returned as it is
    // and the part before it is copied in one go. Apostrophes are not escaped, which suits values
    // set in double quotes as OstMLQuote does.
    qsizetype first = -1;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char16_t c = Text[i].unicode();
        if (c == u'&' || c == u'<' || c == u'>' || c == u'"') {
            first = i;
            break;
        }
    }
    if (first < 0)
        return Text;
    QString out;
    out.reserve(Text.size() + 16);
    out.append(QStringView(Text).left(first));
    for (qsizetype i = first; i < Text.size(); ++i) {
        const QChar c = Text[i];
        switch (c.unicode()) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Decodes in two passes. The first turns named entities into decimal references, the second
// resolves those and the basic entities: "&copy;" becomes "&#169;" and then the sign itself.
// Output is never scanned again, so "&amp;lt;" gives "&lt;" and not "<". If the second pass meets
// an ampersand that starts nothing it knows, its output is dropped and a simpler replacement is
// applied to the result of the first pass.
QString OstMLDecode(const QString& Text)
{
    if (!Text.contains(u'&'))
        return Text;

    // First the blank and the named entities: names become numeric references.
    QString named;
    named.reserve(Text.size() + 16);
    const QStringView src(Text);
    for (qsizetype i = 0; i < src.size();) {
        if (src[i] != u'&') {
            named += src[i++];
            continue;
        }
        // Becomes an ordinary blank, not U+00A0, and so is handled before the table lookup. A
        // numeric "&#160;" does yield U+00A0 in the second pass.
        if (StartsAt(src, i, u"&nbsp;")) {
            named += u' ';
            i += 6;
            continue;
        }
        char32_t code = 0;
        if (qsizetype len = EntityAt(src, i, code)) {
            named += u"&#";
            named += QString::number(uint(code));
            named += u';';
            i += len;
            continue;
        }
        // Either a basic entity such as "&amp;", which is left for the second pass, or an
        // ampersand that names nothing. Only this one character is copied; the scan goes on right
        // behind it.
        named += src[i++];
    }

    QString out;
    out.reserve(named.size());
    const QStringView s(named);
    bool complete = true;
    for (qsizetype i = 0; i < s.size() && complete;) {
        if (s[i] != u'&') {
            out += s[i++];
            continue;
        }
        if (StartsAt(s, i, u"&amp;")) {
            out += u'&';
            i += 5;
        } else if (StartsAt(s, i, u"&lt;")) {
            out += u'<';
            i += 4;
        } else if (StartsAt(s, i, u"&gt;")) {
            out += u'>';
            i += 4;
        } else if (StartsAt(s, i, u"&quot;")) {
            out += u'"';
            i += 6;
        } else if (StartsAt(s, i, u"&#")) {
            char32_t code = 0;
            const qsizetype len = NumericAt(s, i, code);
            if (!len) {
                // "&#" without digits or without the closing semicolon counts as a stray ampersand
                // and ends the strict pass.
                complete = false;
            } else {
                // References to no character (from outside files) stay as they are
                // written instead of becoming broken UTF-16.
                if (ValidCodePoint(code))
                    AppendCodePoint(out, code);
                else
                    out += s.mid(i, len);
                i += len;
            }
        } else {
            complete = false;
        }
    }
    if (complete)
        return out;

    // A stray ampersand: only the basic entities, numeric references stay.
    named.replace(QLatin1String("&quot;"), QLatin1String("\""));
    // For "A & B &copy; &lt;" the first pass gave "A & B &#169; &lt;", and these replacements
    // return "A & B &#169; <".
    named.replace(QLatin1String("&gt;"), QLatin1String(">"));
    named.replace(QLatin1String("&lt;"), QLatin1String("<"));
    // Has to come last. Replaced earlier, "&amp;lt;" would turn into "&lt;" and then be decoded a
    // second time to "<".
    named.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return named;
}

QString OstMLQuote(const QString& Value)
{
    return u'"' + OstMLEncode(Value) + u'"';
}

// Dequotes first and decodes afterwards, so a quote written as "&quot;" is not taken for a
// delimiter. Backslash-quote pairs are resolved in between; other backslashes stay.
QString OstMLUnquote(const QString& Text)
{
    QString s = OstDequote(Text, QStringLiteral("\"'"));
    if (s.contains(u'\\'))
        s.replace(QLatin1String("\\\""), QLatin1String("\""));
    return OstMLDecode(s);
}

// Escapes the UTF-8 bytes, so one character may give several escapes: U+00E9 becomes "%C3%A9".
// Letters, digits, hyphen, full stop, underscore and tilde stay; a blank becomes "%20".
QString OstURLEncode(const QString& Text)
{
    return QString::fromLatin1(Text.toUtf8().toPercentEncoding(QByteArray(), QByteArray(), '%'));
}

// Collects bytes first and converts from UTF-8 at the end, because one character may be spread
// over several escapes. A plus sign is not turned into a blank, and text without a percent sign is
// returned unchanged.
QString OstURLDecode(const QString& Text)
{
    if (!Text.contains(u'%'))
        return Text;
    const QByteArray bytes = Text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // An escape needs two more bytes. A percent sign too near the end, or one not followed by
        // two hexadecimal digits, is copied literally.
        if (bytes[i] == '%' && i + 2 < bytes.size()) {
            const int hi = hex(bytes[i + 1]);
            const int lo = hex(bytes[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "%C3" gives 12 * 16 + 3 = 195. The loop's own increment steps over the percent
                // sign, the extra 2 over the digits.
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += bytes[i];
    }
    return QString::fromUtf8(out);
}

// The result begins with a blank, so several can be appended straight behind a tag name. A value
// equal to the default yields nothing, so a reader has to assume the same default.
QString TOstML::FormatAttribute(const QString& Name, const QString& Value, const QString& Default)
{
    if (Value == Default)
        return QString();
    return u' ' + Name + u"=\"" + OstMLEncode(Value) + u'"';
}

// ---------------------------------------------------------------------------------------
// TOstMLAttribute

TOstMLAttribute::TOstMLAttribute(const QString& Text) : FText(Text) {}

// Splits the raw text at the first equals sign, once; later calls return at once. Further equals
// signs belong to the value: "a=b=c" has the name "a" and the value "b=c". Without an equals sign
// the whole trimmed text is the name.
void TOstMLAttribute::Parse()
{
    if (FParsed)
        return;
    FParsed = true;
    const qsizetype eq = FText.indexOf(u'=');
    if (eq >= 0) {
        FName = TrimView(QStringView(FText).left(eq)).toString();
        FValue = OstMLUnquote(TrimView(QStringView(FText).mid(eq + 1)).toString());
        FHasEquals = true;
    } else {
        FName = OstTrim(FText);
        FValue.clear();
        FHasEquals = false;
    }
}

// Writes the text anew from the fields. The equals sign is kept for an attribute that had one even
// if the value is empty, so an explicit empty value and a bare name stay distinct.
void TOstMLAttribute::Rebuild()
{
    if (FHasEquals || !FValue.isEmpty())
        FText = FName + u'=' + OstMLQuote(FValue);
    else
        FText = FName;
}

const QString& TOstMLAttribute::GetName()
{
    Parse();
    return FName;
}

const QString& TOstMLAttribute::GetValue()
{
    Parse();
    return FValue;
}

// An attribute whose name or value was never asked for returns its text exactly as given. After
// parsing it comes in normal form: no blanks around the equals sign, double quotes, and only the
// four basic characters escaped.
const QString& TOstMLAttribute::GetText()
{
    if (FParsed)
        Rebuild();
    return FText;
}

// Parses first, since the comparison needs the decoded old value and a later Parse would overwrite
// the new one. Value is plain text; Rebuild does the escaping.
void TOstMLAttribute::SetValue(const QString& Value)
{
    Parse();
    if (Value == FValue)
        return;
    FValue = Value;
    Rebuild();
}

bool TOstMLAttribute::GetHasEquals()
{
    Parse();
    return FHasEquals;
}

// ---------------------------------------------------------------------------------------
// TOstMLAttributes

TOstMLAttributes::TOstMLAttributes(TOstMLNode* Owner) : FOwner(Owner) {}

TOstMLAttributes::~TOstMLAttributes() = default;

// Takes the attribute as markup text, already quoted and escaped, and does not look for an
// existing one of the same name.
TOstMLAttribute* TOstMLAttributes::Add(const QString& Text)
{
    auto* attribute = new TOstMLAttribute(Text);
    FItems.Add(attribute);
    return attribute;
}

void TOstMLAttributes::Clear()
{
    FItems.Clear();
}

// Answers null for a bad index, where the collection's own GetItem would throw.
TOstMLAttribute* TOstMLAttributes::GetItem(int Index) const
{
    if (Index < 0 || Index >= FItems.GetCount())
        return nullptr;
    return FItems.ItemAs<TOstMLAttribute>(Index);
}

// The first match wins, ignoring case, so a later duplicate stays hidden. GetName parses each
// attribute visited, which means that a mere search changes how those attributes are written
// afterwards: their text is rebuilt in normal form.
TOstMLAttribute* TOstMLAttributes::Find(const QString& Name)
{
    if (Name.isEmpty())
        return nullptr;
    for (int i = 0; i < FItems.GetCount(); ++i) {
        auto* attribute = FItems.ItemAs<TOstMLAttribute>(i);
        if (win::EqualIgnoreCase(attribute->GetName(), Name))
            return attribute;
    }
    return nullptr;
}

// A missing attribute and one with an empty value both give an empty string; use Find to tell them
// apart.
QString TOstMLAttributes::GetValue(const QString& Name)
{
    TOstMLAttribute* attribute = Find(Name);
    return attribute ? attribute->GetValue() : QString();
}

// An empty value removes the attribute, and no attribute is created for one. The owning node does
// not learn of the change until UpdateNode is called. Where a name occurs twice, just the first is
// changed or removed, so after a removal the second becomes visible.
void TOstMLAttributes::SetValue(const QString& Name, const QString& Value)
{
    if (Name.isEmpty())
        return;
    if (TOstMLAttribute* attribute = Find(Name)) {
        if (Value.isEmpty())
            Remove(attribute);
        else
            attribute->SetValue(Value);
    } else if (!Value.isEmpty()) {
        Add(Name + u'=' + OstMLQuote(Value));
    }
}

// Joins the attribute texts with single blanks and passes the result to the node.
void TOstMLAttributes::UpdateNode(bool Reformat)
{
    QString text;
    for (int i = 0; i < FItems.GetCount(); ++i) {
        auto* attribute = FItems.ItemAs<TOstMLAttribute>(i);
        if (Reformat)
            attribute->GetName();
        if (i > 0)
            text += u' ';
        text += attribute->GetText();
    }
    if (FOwner)
        FOwner->ApplyAttributesText(OstTrim(text)); // may free this list: nothing after it
}

void TOstMLAttributes::Assign(TOstMLAttributes* Source)
{
    // Without this test Clear would empty the source before it is copied.
    if (Source == this)
        return;
    Clear();
    if (!Source)
        return;
    // Copies text, not objects, so the two lists share no attributes. Those already parsed in the
    // source arrive in normal form. A null source leaves this list empty.
    for (int i = 0; i < Source->GetCount(); ++i)
        Add(Source->GetItem(i)->GetText());
}

int TOstMLAttributes::IndexOf(const TOstMLAttribute* Attribute) const
{
    return FItems.IndexOf(Attribute);
}

// The collection ignores a bad index silently; the test here is what lets the caller learn that
// nothing was deleted.
bool TOstMLAttributes::Delete(int Index)
{
    if (Index < 0 || Index >= FItems.GetCount())
        return false;
    FItems.Delete(Index);
    return true;
}

// Finds the attribute by identity, not by name. Null is refused up front because the collection
// could hold null entries.
bool TOstMLAttributes::Remove(TOstMLAttribute* Attribute)
{
    return Attribute && FItems.Remove(Attribute) >= 0;
}

// ---------------------------------------------------------------------------------------
// TOstCustomTextContent

TOstCustomTextContent::TOstCustomTextContent()
{
    // Clear sets the code page to 0, so the UTF-8 default has to be assigned after it.
    TOstCustomTextContent::Clear();
    FCodePage = 65001;
}

TOstCustomTextContent::~TOstCustomTextContent() = default;

QString TOstCustomTextContent::GetText(bool LineBreaks)
{
    return FText;
}

void TOstCustomTextContent::SetText(const QString& Text)
{
    FText = Text;
}

// Code page 0 means not yet known: SetCharset and SaveToBuffer then derive it from the charset
// name. A cleared object thus differs from a new one, which starts with 65001.
void TOstCustomTextContent::Clear()
{
    FCodePage = 0;
    FCharset.clear();
    FByteOrderMark = false;
    SetText(QString());
}

bool TOstCustomTextContent::LoadFromBuffer(qint64 Size, const void* Data)
{
    // The decoder takes an int size, hence the upper limit. A refused buffer leaves the content
    // cleared, not with its former text.
    if (!Data || Size <= 0 || Size > std::numeric_limits<int>::max()) {
        Clear();
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(Data);
    FCodePage = 0;
    FCharset.clear();
    QString text;
    // Code page and charset go in empty and are filled by the decoder along with the text.
    OstDecodeText(static_cast<const char*>(Data), int(Size), FCodePage, text, FCharset);
    // Looks at the raw bytes: FF FE counts with code page 1200, EF BB BF with 65001. The size
    // tests come first, so a buffer of one or two bytes is not read past its end.
    FByteOrderMark = (FCodePage == 1200 && Size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
                     || (FCodePage == 65001 && Size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB
                         && bytes[2] == 0xBF);
    return LoadFromString(text);
}

bool TOstCustomTextContent::LoadFromString(const QString& Text)
{
    SetText(Text);
    return true;
}

// A known code page is kept and then only the name changes, as in a new object with its 65001.
void TOstCustomTextContent::SetCharset(const QString& Name)
{
    FCharset = Name;
    if (!Name.isEmpty() && FCodePage == 0)
        FCodePage = OstCharsetToCodePage(Name);
}

// An empty text gives an empty array without any byte-order mark, which SaveToFile takes as a
// failure. May set the code page as a side effect.
QByteArray TOstCustomTextContent::SaveToBuffer(bool LineBreaks)
{
    const QString text = GetText(LineBreaks);
    if (!FCharset.isEmpty() && FCodePage == 0)
        FCodePage = OstCharsetToCodePage(FCharset);
    if (text.isEmpty())
        return QByteArray();
    return OstEncodeText(text, FCodePage);
}

// ---------------------------------------------------------------------------------------
// Text content files

namespace {

// Guards driveKindHook, which may be replaced while another thread is loading or saving.
std::mutex driveKindLock;
std::function<int(const QString&)> driveKindHook;

// Copies the hook under the lock and calls it after the lock is released, so a slow hook blocks
// nobody and one that installs another hook does not deadlock. Without a hook the system is asked.
int DriveKindOf(const QString& path)
{
    std::function<int(const QString&)> hook;
    {
        std::lock_guard<std::mutex> guard(driveKindLock);
        hook = driveKindHook;
    }
    return hook ? hook(path) : OstGetDriveKind(path);
}

// Names of private copies: the counter runs from 0 to the largest signed 32-bit value
// and starts again; the time stamp keeps names of concurrent processes apart.
std::atomic<std::int32_t> tempNameCounter{0};

// Returns the value before the step, so concurrent callers each get a number of their own. A
// failed exchange reloads value and the loop computes the successor again; a plain atomic
// increment would run into negative numbers after 2147483647.
std::int32_t NextTempNameNumber()
{
    std::int32_t value = tempNameCounter.load();
    while (!tempNameCounter.compare_exchange_weak(
        value, value == std::numeric_limits<std::int32_t>::max() ? 0 : value + 1)) {
    }
    return value;
}

// The long-path prefix is removed before the search. "a.xml" gives ".", "/a.xml" gives "/" and
// "/x/a.xml" gives "/x", so the result is never empty.
QString FolderPart(const QString& path)
{
    const QString p = OstRemoveLongPathPrefix(path);
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : p.left(slash);
}

// Builds the file name, a 17-digit local time stamp, the counter in upper-case hexadecimal (26
// becomes "1A") and the ending, joined by full stops. The folder is put in front without a
// separator, so it must end with one.
QString TempCopyName(const QString& fileName)
{
    win::SYSTEMTIME t;
    win::GetLocalTime(t);
    const QString stamp = QString::asprintf("%04u%02u%02u%02u%02u%02u%03u", t.wYear, t.wMonth, t.wDay, t.wHour,
                                            t.wMinute, t.wSecond, t.wMilliseconds);
    const QString folder = OstGetTempFolder();
    if (folder.isEmpty())
        return QString(); // no private temp folder: no private copy
    return folder + OstExtractFileName(fileName) + u'.' + stamp + u'.'
        + QString::number(NextTempNameNumber(), 16).toUpper() + QStringLiteral(".$$$");
}

// A drive kind of 3 is treated as fixed; a hook set by OstSetTextContentDriveKind has to use the
// same number.
bool OnFixedDrive(const QString& fileName)
{
    return DriveKindOf(fileName) == 3;
}

// Deletes the private copy when the load ends, whatever its outcome.
struct TempCopy {
    // Empty as long as there is nothing to delete. Once set, the file goes on each way out of the
    // scope, exceptions included.
    QString name;
    ~TempCopy()
    {
        if (!name.isEmpty())
            OstDeleteFile(name, 0);
    }
};

// The file to read, when it exists: the file itself on a fixed disk, else a fresh
// private copy.
bool PrepareRead(const QString& fileName, win::BYTE retryMode, TempCopy& copy, QString& source)
{
    if (!OstFileExistsOnReadyDrive(fileName, 1))
        return false;
    source = fileName;
    if (OnFixedDrive(fileName))
        return true;
    const QString temp = TempCopyName(fileName);
    if (temp.isEmpty())
        return false;
    // Clears away a leftover of the same name before copying.
    OstDeleteFile(temp, 0);
    if (!OstCopyFile(fileName, temp, false, false, retryMode)) {
        // The name has not been passed to copy yet, so a partly written file must be deleted here.
        OstDeleteFile(temp, 0);
        return false;
    }
    copy.name = temp;
    source = temp;
    return true;
}

// Returns 0 on success, else the error code. Each call creates the file anew and writes from the
// first byte, so a caller may simply repeat it after an error.
win::DWORD WriteAllBytes(const QString& fileName, int timeoutSeconds, const QByteArray& bytes)
{
    win::HFILE handle = win::INVALID_HFILE;
    win::DWORD error = 0;
    // A failed open that reports no code still has to return something other than 0, or the caller
    // would take it for success.
    if (!OstOpenFileWrite(fileName, handle, error, false, win::CREATE_ALWAYS, win::FILE_ATTRIBUTE_ARCHIVE,
                          timeoutSeconds, 0))
        return error ? error : win::ERROR_GEN_FAILURE;
    qsizetype done = 0;
    while (done < bytes.size() && error == 0) {
        const win::DWORD written =
            OstWriteFile(handle, error, bytes.constData() + done, win::DWORD(bytes.size() - done));
        // Zero bytes without an error would otherwise repeat forever. Short writes are fine: the
        // loop continues behind what was written.
        if (written == 0 && error == 0)
            error = win::ERROR_WRITE_FAULT;
        done += written;
    }
    OstCloseFileHandle(handle);
    return error;
}

// The lines of a text file joined by CR LF, as OstReadTextFile reads them, with the
// caller's open time-out. False when no line was read.
// The code page of what was read: a byte-order mark may have changed the encoding.
bool ReadTextLines(const QString& fileName, win::BYTE encoding, win::BYTE retryMode, int timeoutSeconds, QString& text,
                   int& codePage)
{
    text.clear();
    codePage = 0;
    if (!OstFileExistsOnReadyDrive(fileName, retryMode))
        return false;
    TOstFileStream stream(fileName, ostfmRead, encoding, QStringLiteral("\r\n"), timeoutSeconds, 1024);
    int lines = 0;
    if (stream.Open(retryMode)) {
        QString line;
        while (!stream.GetEndOfFile()) {
            stream.ReadLine(line);
            // An error in the middle discards the lines already read: a count of 0 makes the
            // function clear the text and answer false, so half a file never passes for a whole
            // one.
            if (stream.GetLastError() != 0) {
                lines = 0;
                break;
            }
            // The separator goes in front of each line but the first, so three lines get two
            // separators and the text does not end with one.
            if (lines > 0)
                text += QStringLiteral("\r\n");
            text += line;
            ++lines;
        }
    }
    switch (stream.GetEncoding()) {
    case ostfeUtf16:
    case ostfeUtf16Bom:
        codePage = 1200;
        break;
    case ostfeUtf8Bom:
        codePage = 65001;
        break;
    default:
        codePage = int(stream.GetCodePage());
        break;
    }
    stream.Close(false);
    if (lines == 0)
        text.clear();
    return lines > 0;
}

// Mode 0 means never ask. Callers pass the name of the real file, not that of the private copy.
bool AskRetry(win::BYTE retryMode, win::BYTE operation, win::DWORD error, const QString& fileName)
{
    return retryMode != 0
        && OstGetIOAccessRetryManager()->Query(retryMode, operation, error, fileName, QString()) == miarrRERTY;
}

} // namespace

// Returns 0 on success, else an error code with bytes left empty. The size is taken once after
// opening, so data appended during the read is not included.
win::DWORD OstReadAllBytes(const QString& fileName, int timeoutSeconds, QByteArray& bytes)
{
    bytes.clear();
    win::HFILE handle = win::INVALID_HFILE;
    win::DWORD error = 0;
    if (!OstOpenFileRead(fileName, handle, error, true, win::OPEN_EXISTING, win::FILE_ATTRIBUTE_ARCHIVE,
                         timeoutSeconds, 0))
        return error ? error : win::ERROR_GEN_FAILURE;
    std::int64_t size = 0;
    // The size must fit an int, which also keeps the DWORD casts below exact. If the size is
    // unusable but no error was reported, ERROR_READ_FAULT stands in so that the result is not 0.
    if (!OstGetOpenFileSize(handle, error, size) || size < 0 || size > std::numeric_limits<int>::max()) {
        OstCloseFileHandle(handle);
        return error ? error : win::ERROR_READ_FAULT;
    }
    bytes.resize(qsizetype(size));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const win::DWORD got = OstReadFile(handle, error, bytes.data() + done, win::DWORD(bytes.size() - done));
        if (error != 0)
            break;
        if (got == 0) {
            bytes.truncate(done); // the file shrank since it was opened
            break;
        }
        done += got;
    }
    OstCloseFileHandle(handle);
    if (error != 0)
        bytes.clear();
    return error;
}

// An empty function restores the system's own answer.
void OstSetTextContentDriveKind(std::function<int(const QString& Path)> DriveKind)
{
    std::lock_guard<std::mutex> guard(driveKindLock);
    driveKindHook = std::move(DriveKind);
}

// An empty name leaves the present content alone; otherwise the content is cleared before the file
// is looked at, so a failed read does not leave the old text behind.
bool TOstCustomTextContent::LoadFromFile(const QString& FileName, win::BYTE RetryMode)
{
    try {
        if (FileName.isEmpty())
            return false;
        Clear();
        TempCopy copy;
        QString source;
        if (!PrepareRead(FileName, RetryMode, copy, source))
            return false;
        QByteArray bytes;
        for (;;) {
            const win::DWORD error = OstReadAllBytes(source, OpenTimeoutSeconds, bytes);
            if (error == 0)
                break;
            // Reads again only if a retry is chosen and the source still exists. On a drive that
            // is not fixed, the private copy is what is read again; it is not fetched anew.
            if (!AskRetry(RetryMode, miarcFILEREAD, error, FileName) || !OstFileExists(source, 0))
                return false;
        }
        return LoadFromBuffer(bytes);
    } catch (...) {
        return false;
    }
}

// Reads line by line in the given encoding instead of detecting it from a buffer. Line ends come
// out as CR LF whatever the stream found, and charset name and byte-order mark flag stay as Clear
// left them.
bool TOstCustomTextContent::LoadFromTextFile(const QString& FileName, win::BYTE Encoding, win::BYTE RetryMode)
{
    try {
        if (FileName.isEmpty())
            return false;
        Clear();
        TempCopy copy;
        QString source;
        if (!PrepareRead(FileName, RetryMode, copy, source))
            return false;
        QString text;
        int codePage = 0;
        // A failure gets one more try after a pause of 10 ms, without asking. A file without lines
        // takes this path too and ends in False.
        if (!ReadTextLines(source, Encoding, RetryMode, OpenTimeoutSeconds, text, codePage)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!ReadTextLines(source, Encoding, RetryMode, OpenTimeoutSeconds, text, codePage))
                return false;
        }
        // Saved again, the text keeps the encoding it was read in.
        FCodePage = codePage;
        SetText(text);
        return true;
    } catch (...) {
        return false;
    }
}

// On a fixed drive the file is written in place. Elsewhere the text is first written in full to a
// private copy and then copied over, so the target is not touched until all bytes are ready.
bool TOstCustomTextContent::SaveToFile(const QString& FileName, bool LineBreaks, win::BYTE RetryMode)
{
    try {
        if (FileName.isEmpty())
            return false;
        const QString folder = FolderPart(FileName);
        if (!OstDirectoryExistsOnReadyDrive(folder, 0))
            return false;
        // Encoded before any file is opened: with nothing to write the result is False and an
        // existing file keeps its content.
        const QByteArray bytes = SaveToBuffer(LineBreaks);
        if (bytes.isEmpty())
            return false;
        const bool direct = OnFixedDrive(FileName);
        const QString target = direct ? FileName : TempCopyName(FileName);
        if (target.isEmpty())
            return false;
        TempCopy copy;
        if (!direct) {
            OstDeleteFile(target, 0);
            // Set before the first write, so a partly written copy is deleted as well.
            copy.name = target;
        }
        for (;;) {
            const win::DWORD error = WriteAllBytes(target, OpenTimeoutSeconds, bytes);
            if (error == 0)
                break;
            if (!AskRetry(RetryMode, miarcFILEWRITE, error, FileName)
                || !OstDirectoryExists(FolderPart(target), 0))
                return false;
        }
        if (direct)
            return true;
        // The copy is made before the destructor of TempCopy deletes its source, since the return
        // value is evaluated first.
        return OstCopyFile(target, FileName, false, false, RetryMode);
    } catch (...) {
        return false;
    }
}

// The result tells whether the file could be examined, Empty what was found. Empty is also True
// after a failure, so test the result first. Only child elements count: a root element holding
// nothing but text is reported as empty.
bool OstCheckMLFileEmpty(const QString& FileName, bool& Empty, win::BYTE RetryMode)
{
    Empty = true;
    try {
        if (!OstFileExists(FileName, RetryMode))
            return false;
        TOstMLDocumentParser parser(false);
        if (!parser.LoadFromTextFile(FileName, ostfeUtf8Bom, RetryMode))
            return false;
        TOstMLNode* element = nullptr;
        for (TOstMLNode* node = parser.GetRoot()->GetFirstChild(); node; node = node->GetNextSibling()) {
            if (node->GetNodeType() == mlntStartTag) {
                element = node;
                break;
            }
            // An element without content at the top level ends the search: it can have no
            // children, so Empty stays True. Other kinds of nodes before the first element are
            // passed over.
            if (node->GetNodeType() == mlntEmptyTag)
                break;
        }
        if (element) {
            for (TOstMLNode* child = element->GetFirstChild(); child; child = child->GetNextSibling()) {
                if (child->GetNodeType() == mlntStartTag || child->GetNodeType() == mlntEmptyTag) {
                    Empty = false;
                    break;
                }
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}
