/*
 * Turns the short texts that manuals, versions, languages and search words are stored in into
 * values and back, builds SQL fragments from them, and writes the program log. Nearly all routines
 * are pure functions of their arguments and report unusable input by a fixed result or False. Text
 * numbers pass through two strict readers that refuse what Qt's own conversions would let through.
 * A user's wildcard text is escaped first, then translated to LIKE signs, then wrapped. Only the
 * log part keeps state: a folder provider and the file name built from it, both under one mutex.
 */
#include "kesLxBase.h"

#include "OstIOUtl.h"
#include "OstStrUtl.h"
#include "kesLxFovIOManager.h"


#include <limits>
#include <mutex>

namespace {

// A letter's position is its digit value, so the factor 24 in KesVersionLettersToOrder must stay
// equal to the length of this string.
const QString kVersionLetters = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ");

// A hexadecimal text of at most eight digits, nothing else.
bool ReadHex(const QString& text, win::DWORD& value)
{
    // Eight digits are the most a DWORD holds, so the cast at the end loses nothing.
    if (text.isEmpty() || text.size() > 8)
        return false;
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, 16);
    if (!ok)
        return false;
    // The conversion alone also takes a sign or a "0x" prefix; "0x1F" converts but is refused here
    // because of the "x".
    for (QChar c : text)
        if (!c.isDigit() && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')) &&
            !(c >= QLatin1Char('A') && c <= QLatin1Char('F')))
            return false;
    value = win::DWORD(v);
    return true;
}

// A decimal integer as the class library reads one: optional sign, digits, nothing else.
bool ReadDecimal(const QString& text, std::int64_t& value)
{
    if (text.isEmpty())
        return false;
    int i = 0;
    if (text.at(0) == QLatin1Char('-') || text.at(0) == QLatin1Char('+'))
        i = 1;
    // A sign without digits is no number.
    if (i >= text.size())
        return false;
    for (int k = i; k < text.size(); ++k)
        if (text.at(k) < QLatin1Char('0') || text.at(k) > QLatin1Char('9'))
            return false;
    bool ok = false;
    // Digits beyond the 64-bit range make this fail, and value is overwritten all the same; the
    // earlier refusals leave it untouched.
    value = text.toLongLong(&ok, 10);
    return ok;
}

// Guards both variables below; the file name is a cache of what the provider answered.
std::mutex logLock;
TKesLogsFolderProvider logsProvider;
QString logFileName;

QString ProgramLogName()
{
    QString name = OstExtractFileName(OstGetExeFileName());
    // Only the last extension goes: "a.b.exe" gives "a.b.log", and a name without a dot is kept
    // whole.
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    if (dot >= 0)
        name.truncate(dot);
    return name + QStringLiteral(".log");
}

} // namespace

// ---- Manual package files, keys and captions ----

bool KesIsPackageFile(const QString& FileName)
{
    if (FileName.isEmpty())
        return false;
    const int slash = int(FileName.lastIndexOf(QLatin1Char('/')));
    const int dot = int(FileName.lastIndexOf(QLatin1Char('.')));
    // Covers a name without any dot (both are -1) and a dot that belongs to a folder: in "a.b/c"
    // the dot is at 1 and the slash at 3.
    if (dot <= slash)
        return false;
    const QString ext = FileName.mid(dot);
    return ext.compare(QStringLiteral(".fol"), Qt::CaseInsensitive) == 0 ||
           ext.compare(QStringLiteral(".folpk"), Qt::CaseInsensitive) == 0;
}

QString KesBuildManualKey(const QString& Model, const QString& Version)
{
    QString model = OstTrim(Model).toUpper();
    const QString version = OstTrim(Version).toUpper();
    if (model.isEmpty())
        return {};
    if (version.isEmpty())
        return model;
    // The version goes before the first hyphen: "ab-12" with "c" gives "AB_C-12". Without a hyphen
    // it goes to the end. KesManualKeyToModel relies on this placement.
    const int hyphen = int(model.indexOf(QLatin1Char('-')));
    if (hyphen < 0)
        return model + QLatin1Char('_') + version;
    return model.insert(hyphen, QLatin1Char('_') + version);
}

QString KesManualKeyToModel(const QString& Key)
{
    const QString key = OstTrim(Key);
    const int underscore = int(key.indexOf(QLatin1Char('_')));
    if (underscore < 0)
        return key;
    // Cuts from the underscore to the next hyphen: "AB_C-12" splits into "AB" and "C-12", of which
    // "-12" is kept, giving "AB-12". With no hyphen after the underscore, everything from the
    // underscore on is dropped.
    const QString rest = key.mid(underscore + 1);
    const int hyphen = int(rest.indexOf(QLatin1Char('-')));
    return key.left(underscore) + (hyphen < 0 ? QString() : rest.mid(hyphen));
}

bool KesIsVersionedManualKey(const QString& Text)
{
    return Text.contains(QLatin1Char('_'));
}

QString KesTextBeforeHyphen(const QString& Text)
{
    const int hyphen = int(Text.indexOf(QLatin1Char('-')));
    return hyphen < 0 ? Text : Text.left(hyphen);
}

int KesClassifyPdfLink(const QString& Text)
{
    // Each test presumes that the ones before it passed, so their order matters. The dot may stand
    // anywhere, even before "-PDF".
    const QString t = OstTrim(Text).toUpper();
    if (t.isEmpty())
        return 0;
    if (!t.contains(QLatin1Char('-')))
        return 1;
    if (!t.contains(QStringLiteral("-PDF")))
        return 2;
    if (!t.contains(QLatin1Char('.')))
        return 3;
    return 4;
}

QString KesFindHeadFirstPart(const QString& Head)
{
    const int at = int(Head.indexOf(QStringLiteral("\x03\x03")));
    return at < 0 ? Head : Head.left(at);
}

QString KesBuildManualCaption(const QString& Display, const QString& Title, const QString& Book)
{
    QString caption;
    if (!Display.isEmpty())
        caption = QLatin1Char('[') + Display + QStringLiteral("] ");
    caption += Title;
    if (!Book.isEmpty())
        caption += QStringLiteral(" (") + Book + QLatin1Char(')');
    return caption;
}

QString KesMakeIssuePrefix(int DocClass, const QString& Year, const QString& Month)
{
    if (!KesIsDatedDocClass(DocClass) || Year.isEmpty() || Month.isEmpty())
        return {};
    return Year + QLatin1Char('-') + Month + QLatin1Char('_');
}

bool KesSplitIssuePrefix(int DocClass, const QString& Caption, QString& Year, QString& Month, QString& Title)
{
    // The outputs are set before any test, so on False Title is the whole caption and the other
    // two are empty. KesStripIssuePrefix ignores the result and depends on this.
    Year.clear();
    Month.clear();
    Title = Caption;
    // The classes are listed singly, so a value outside 0 to 5 is refused here although
    // KesIsDatedDocClass accepts it.
    if (DocClass != 1 && DocClass != 2 && DocClass != 4 && DocClass != 5)
        return false;
    const int u = int(Caption.indexOf(QLatin1Char('_'))) + 1; // 1-based, 0 when none
    // The shortest prefix, "Y-M_", has its underscore at position 4.
    if (u <= 3)
        return false;
    const QString head = Caption.left(u - 1);
    const int h = int(head.indexOf(QLatin1Char('-'))) + 1;
    // Refuses a missing hyphen (0), an empty year (1) and an empty month (hyphen last in head).
    // For "2004-05_Title", u is 8 and h is 5, which gives "2004", "05" and "Title".
    if (h <= 1 || h >= head.size())
        return false;
    Year = head.left(h - 1);
    Month = head.mid(h);
    Title = Caption.mid(u);
    return true;
}

QString KesStripIssuePrefix(int DocClass, const QString& Caption)
{
    QString year, month, title;
    KesSplitIssuePrefix(DocClass, Caption, year, month, title);
    return title;
}

int KesVersionLettersToOrder(const QString& Text)
{
    const QString t = OstTrim(Text).toUpper();
    if (t.isEmpty())
        return -1;
    // Works from the last letter to the first with weights 1, 24, 576 and so on. "Z" is 23 and
    // "AA" is 0 + 1 * 24 = 24, so two-letter versions follow directly after the single letters.
    std::int64_t order = 0;
    std::int64_t weight = 1;
    for (int i = int(t.size()) - 1; i >= 0; --i) {
        const int index = int(kVersionLetters.indexOf(t.at(i)));
        if (index < 0)
            return -1;
        // Tested before the multiplication, so a long text cannot overflow the 64-bit sum; the
        // weight passes the limit at the eighth letter.
        if (weight > std::numeric_limits<int>::max())
            return -1;
        // The last letter counts from 0, every earlier one from 1.
        order += (i == t.size() - 1 ? index : index + 1) * weight;
        if (order > std::numeric_limits<int>::max())
            return -1;
        weight *= 24;
    }
    return int(order);
}

int KesShortVersionToNumber(const QString& Text)
{
    const int dot = int(Text.indexOf(QLatin1Char('.')));
    if (dot < 0)
        return 0;
    std::int64_t major = 0;
    if (!ReadDecimal(OstTrim(Text.left(dot)), major))
        return 0;
    // The minor part ends at the first character that is no digit, so "2.15b" and "2.15.3" both
    // give 20015. With no digit after the dot the result is 0.
    int end = dot + 1;
    while (end < Text.size() && Text.at(end) >= QLatin1Char('0') && Text.at(end) <= QLatin1Char('9'))
        ++end;
    std::int64_t minor = 0;
    if (!ReadDecimal(Text.mid(dot + 1, end - dot - 1), minor))
        return 0;
    // The range is tested before the product is formed: a huge major would overflow it.
    if (major > std::numeric_limits<int>::max() / 10000 || major < std::numeric_limits<int>::min() / 10000)
        return 0;
    // A minor part of 10000 or more runs into the major one: "1.10000" gives 20000, the same as
    // "2.0".
    const std::int64_t number = major * 10000 + minor;
    if (number > std::numeric_limits<int>::max() || number < std::numeric_limits<int>::min())
        return 0;
    return int(number);
}

std::int64_t KesVersionTextToInt64(const QString& Text)
{
    const QStringList parts = Text.split(QLatin1Char('.'));
    std::int64_t value[3] = {0, 0, 0};
    // A missing or unreadable part counts as 0 and the others keep their places: "1.2.3" gives
    // 10020003, "1.x.3" gives 10000003. Parts after the third are ignored.
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        if (!ReadDecimal(OstTrim(parts.at(i)), value[i]))
            value[i] = 0;
    // Versions come from package files: out-of-range parts wrap around instead of
    // overflowing.
    const std::uint64_t sum = std::uint64_t(value[0]) * 10000000u + std::uint64_t(value[1]) * 10000u +
                              std::uint64_t(value[2]);
    return std::int64_t(sum);
}

// ---- Document classes and manual filters ----

bool KesIsDatedDocClass(int DocClass)
{
    return DocClass != 0 && DocClass != 3;
}

bool KesIsPairedDocClass(int DocClass)
{
    return DocClass == 1 || DocClass == 4;
}

bool KesSameDocClass(int A, int B)
{
    // Classes 1 and 4 count as the same. Testing A is enough: when only B is paired, the plain
    // comparison is False anyway.
    if (KesIsPairedDocClass(A))
        return KesIsPairedDocClass(B);
    return A == B;
}

int KesToAuthorKind(int Value)
{
    return Value == 0 || Value == 1 ? Value : 0;
}

int KesToMediaKind(int Value)
{
    return Value == 0 || Value == 1 ? Value : 0;
}

int KesToDocClass(int Value)
{
    return Value >= 0 && Value <= 5 ? Value : 0;
}

QString KesManualFilterSql(const QString& Prefix, const QString& Lead)
{
    // Admits author kind 0 with classes up to 5 except 3, and author kind 1 with class 3 only. The
    // result is two bracketed terms joined by AND without a bracket round both, so a NOT at the
    // end of Lead would negate only the first.
    const QString& p = Prefix;
    return Lead + QStringLiteral("(((") + p + QStringLiteral("_AUTHER=0)AND(") + p +
           QStringLiteral("_DOCCL<>3)AND(") + p + QStringLiteral("_DOCCL<=5))OR((") + p +
           QStringLiteral("_AUTHER=1)AND(") + p + QStringLiteral("_DOCCL=3)))AND(") + p +
           QStringLiteral("_MEDIA<=1)");
}

QString KesDocClassOrderSql()
{
    // Each term puts one class ahead of the rest, so the earlier terms decide and unlisted classes
    // come last. The text ends in a comma, so the caller must add a further sort term. It is built
    // once, on the first call.
    static const QString order = [] {
        QString text;
        for (int docClass : {2, 0, 1, 4, 5, 3})
            text += QStringLiteral("CASE CAT_DOCCL WHEN %1 THEN 1 ELSE 2 END, ").arg(docClass);
        return text;
    }();
    return order;
}

// ---- Search keywords and LIKE patterns ----

QString KesRemoveWildcards(const QString& Text)
{
    QString t = Text;
    t.remove(QLatin1Char('?'));
    t.remove(QLatin1Char('*'));
    return t;
}

bool KesIsOnlyWildcards(const QString& Text)
{
    // An empty text counts as only wildcards too.
    return KesRemoveWildcards(Text).isEmpty();
}

QString KesEscapeLikeText(const QString& Text)
{
    QString t = Text;
    // The escape character must be doubled first; done later, it would also double the "$" put
    // before "%" and "_". "5%_$" becomes "5$%$_$$".
    t.replace(QLatin1Char('$'), QStringLiteral("$$"));
    t.replace(QLatin1Char('%'), QStringLiteral("$%"));
    t.replace(QLatin1Char('_'), QStringLiteral("$_"));
    return t;
}

QString KesWildcardsToLike(const QString& Text)
{
    // Existing "%" and "_" are left alone, so KesEscapeLikeText has to run before this: "a_b*"
    // becomes "a$_b*" and then "a$_b%". The other way round, the new signs would be escaped into
    // literals.
    QString t = Text;
    t.replace(QLatin1Char('?'), QLatin1Char('_'));
    t.replace(QLatin1Char('*'), QLatin1Char('%'));
    return t;
}

QString KesWrapLikePattern(const QString& Head, const QString& Pattern, const QString& Tail)
{
    QString result = Pattern;
    if (!Pattern.startsWith(QLatin1Char('%')))
        result.prepend(Head);
    // A final "%" after "$" is a literal percent sign, not an open end, so "ab$%" still gets Tail.
    const bool openEnd = Pattern.endsWith(QLatin1Char('%')) &&
                         !(Pattern.size() >= 2 && Pattern.at(Pattern.size() - 2) == QLatin1Char('$'));
    if (!openEnd)
        result += Tail;
    return result;
}

QString KesSpreadWildcards(const QString& Text)
{
    QString result;
    result.reserve(Text.size() * 2);
    // Stars go between characters only, not at the ends: "abc" becomes "a*b*c".
    for (int i = 0; i < Text.size(); ++i) {
        if (i > 0)
            result += QLatin1Char('*');
        result += Text.at(i);
    }
    return result;
}

QString KesReplaceUntilStable(const QString& Text, const QString& Old, const QString& New)
{
    if (Old.isEmpty())
        return Text;
    QString t = Text;
    if (New.contains(Old))
        return t.replace(Old, New);
    // One pass can leave new matches behind: with "--" replaced by "-", "a----b" becomes "a--b"
    // and only then "a-b".
    for (;;) {
        QString next = t;
        next.replace(Old, New);
        if (next == t)
            return t;
        t = next;
    }
}

QString KesToHalfWidthText(const QString& Text)
{
    return OstFoldToHalfWidth(Text, fwcSymbols | fwcDigits | fwcLatin,
                              QString::fromUtf16(u"\u201D\uFF06\uFF1C\uFF1E"));
}

namespace {

QString NormalizeOne(const QString& Text)
{
    // Katakana is widened first and is not among the classes narrowed afterwards, so the second
    // fold does not undo the first. Trimming comes last, on the folded text.
    return OstTrim(OstFoldToHalfWidth(OstFoldToFullWidth(Text, fwcKatakana), fwcSymbols | fwcDigits | fwcLatin));
}

} // namespace

QString KesNormalizeKeywordPart(const QString& Text, const QString& SubSeparator)
{
    if (SubSeparator.isEmpty())
        return NormalizeOne(Text);
    QStringList parts;
    QString rest = Text;
    // Runs at least once, so an empty text gives one empty part. Empty parts are kept here, unlike
    // in KesNormalizeKeywordList. The loop ends because OstFetchToken takes each token off rest.
    do {
        parts << NormalizeOne(OstFetchToken(rest, SubSeparator, true));
    } while (!rest.isEmpty());
    return parts.join(SubSeparator);
}

QString KesNormalizeKeywordList(const QString& Text, const QString& Separator, const QString& SubSeparator)
{
    const QString text = OstTrim(Text);
    if (text.isEmpty())
        return {};
    if (Separator.isEmpty())
        return KesNormalizeKeywordPart(text, SubSeparator);
    QStringList parts;
    QString rest = text;
    while (!rest.isEmpty()) {
        const QString part = OstTrim(OstFetchToken(rest, Separator));
        if (part.isEmpty())
            continue;
        // A part can become empty through normalising, so it is tested again; otherwise the joined
        // list would hold two separators in a row.
        const QString normal = KesNormalizeKeywordPart(part, SubSeparator);
        if (!normal.isEmpty())
            parts << normal;
    }
    return parts.join(Separator);
}

// ---- Language identifiers and selections ----

bool KesIsCustomLangId(win::DWORD LangId)
{
    // The range stops short of 0xFFFF, which is KesTwoLanguageId.
    return LangId >= 0xF000 && LangId <= 0xFFFE;
}

bool KesSameLangId(win::DWORD A, win::DWORD B)
{
    // All custom identifiers count as one language: 0xF001 equals 0xF123.
    if (KesIsCustomLangId(A) && KesIsCustomLangId(B))
        return true;
    return A == B;
}

QString KesLangIdToHex(win::DWORD LangId, bool Exact)
{
    // Unless Exact is set, every custom identifier is written as F009, in line with KesSameLangId,
    // and its own number is lost. Others are padded to four digits: 0x409 gives "0409".
    const win::DWORD id = !Exact && KesIsCustomLangId(LangId) ? 0xF009 : LangId;
    return QString::number(id, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

bool KesHexToLangId(const QString& Text, win::DWORD& LangId)
{
    win::DWORD value = 0;
    // Zero is refused like unreadable text, and LangId then keeps its old value. So "0000", the
    // text of a cleared selection, reads back as zeros but with the result False.
    if (!ReadHex(OstTrim(Text), value) || value == 0)
        return false;
    LangId = value;
    return true;
}

bool KesHexToLangIdDef(const QString& Text, win::DWORD& LangId, win::DWORD Default)
{
    if (KesHexToLangId(Text, LangId))
        return true;
    LangId = Default;
    return false;
}

win::DWORD KesDbLangIdToLangId(win::DWORD Value)
{
    if (Value < 0x10000)
        return Value;
    // A value above 16 bits becomes a custom identifier made from its upper half; the lower half
    // is dropped. 0x00120409 gives 0xF012.
    return 0xF000 + ((Value >> 16) & 0xFFF);
}

TLxLanguageSelection KesClearLanguageSelection()
{
    return {0, 0, 0};
}

TLxLanguageSelection KesSingleLanguageSelection(win::DWORD LangId)
{
    return {LangId & 0xFFFF, 0, 0};
}

TLxLanguageSelection KesMakeLanguageSelection(win::DWORD Main, win::DWORD First, win::DWORD Second)
{
    return {Main & 0xFFFF, First & 0xFFFF, Second & 0xFFFF};
}

win::DWORD KesSelectionMainLangId(const TLxLanguageSelection& Selection, bool Masked)
{
    // In two-language mode Main is only the marker, so the first language stands in for it. Masked
    // keeps the low 12 bits: 0xF009 gives 0x009.
    const win::DWORD id = Selection.Main == KesTwoLanguageId ? Selection.First : Selection.Main;
    return Masked ? id & 0xFFF : id;
}

win::DWORD KesSelectionSecondLangId(const TLxLanguageSelection& Selection, bool Masked)
{
    const win::DWORD id = Selection.Main == KesTwoLanguageId ? Selection.Second : 0;
    return Masked ? id & 0xFFF : id;
}

QString KesLanguageSelectionToText(const TLxLanguageSelection& Selection)
{
    // Two languages are written as "FFFF-0409.0411". The marker is outside the custom range, so it
    // survives the inexact form.
    if (Selection.Main == KesTwoLanguageId)
        return KesLangIdToHex(Selection.Main, false) + QLatin1Char('-') + KesLangIdToHex(Selection.First, false) +
               QLatin1Char('.') + KesLangIdToHex(Selection.Second, false);
    return KesLangIdToHex(Selection.Main, false);
}

bool KesTextToLanguageSelectionDef(const QString& Text, TLxLanguageSelection& Selection,
                                   const TLxLanguageSelection& Defaults)
{
    const int hyphen = int(Text.indexOf(QLatin1Char('-')));
    const QString mainText = hyphen < 0 ? Text : Text.left(hyphen);
    const QString rest = hyphen < 0 ? QString() : Text.mid(hyphen + 1);
    bool result = KesHexToLangIdDef(mainText, Selection.Main, Defaults.Main);
    // Set before the pair is looked at, so a single-language text, or a two-language one without a
    // dot, takes both from Defaults and can still give True.
    Selection.First = Defaults.First;
    Selection.Second = Defaults.Second;
    const int dot = int(rest.indexOf(QLatin1Char('.')));
    if (result && Selection.Main == KesTwoLanguageId && dot >= 0) {
        // Both halves are read before the results are combined, so a bad first one does not stop
        // the second: "FFFF-zz.0411" takes First from Defaults and Second as 0x0411, and gives
        // False.
        const bool first = KesHexToLangIdDef(rest.left(dot), Selection.First, Defaults.First);
        const bool second = KesHexToLangIdDef(rest.mid(dot + 1), Selection.Second, Defaults.Second);
        result = first && second;
    }
    return result;
}

bool KesTextToLanguageSelection(const QString& Text, TLxLanguageSelection& Selection)
{
    return KesTextToLanguageSelectionDef(Text, Selection, KesClearLanguageSelection());
}

// ---- Other ----

void KesClearDeviceNumber(TLxDeviceNumberRec& Number)
{
    Number.Value = 0;
    Number.Form = 0;
}

bool KesIsHexNotationKind(win::BYTE Form)
{
    return Form != 0 && Form != 1;
}

bool KesIsHexDeviceNumber(const TLxDeviceNumberRec& Number)
{
    return KesIsHexNotationKind(Number.Form);
}

bool KesIsShareBusyState(int State)
{
    return State >= 1 && State <= 3;
}

QString KesDefaultLogsFolder()
{
    // No separator is inserted, so the folder read here has to end with one.
    return KesReadCommonAppDataFolder() + QStringLiteral("PELTRON/Folvane Viewer/logs/");
}

void KesSetLogsFolderProvider(TKesLogsFolderProvider Provider)
{
    std::lock_guard<std::mutex> guard(logLock);
    logsProvider = std::move(Provider);
    // Without this, KesGetLogFileName would go on returning the name built from the previous
    // folder.
    logFileName.clear();
}

QString KesGetLogFileName()
{
    std::lock_guard<std::mutex> guard(logLock);
    if (logFileName.isEmpty()) {
        // The provider runs while logLock is held, and the mutex is not recursive, so a provider
        // must not write to the log, ask for its name or install another provider.
        QString folder = logsProvider ? logsProvider() : KesDefaultLogsFolder();
        // An empty folder is not cached, so the next call asks again; until then KesWriteLog
        // returns False.
        if (!folder.isEmpty())
            logFileName = OstIncludeTrailingBackslash(folder) + ProgramLogName();
    }
    return logFileName;
}

bool KesWriteLog(const QString& Text)
{
    // The lock is released once the name is copied, so it does not serialise the writes
    // themselves.
    const QString file = KesGetLogFileName();
    if (file.isEmpty())
        return false;
    return OstWriteLog(Text, file, false, false, KesLogSizeLimit);
}
