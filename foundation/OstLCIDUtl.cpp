/*
 * Answers lookups against two constant tables, one of charset names with code pages and one of
 * languages with their locale, key and font charset, and serves the user texts of a language file.
 * Charset names are compared in a reduced form that is built once on first use; a locale is first
 * cut down to a language key, which then selects a language row. TOstExtLanguage is filled by
 * LoadFromFile, AddEntry or Assign and read by GetText, which in debug mode also keeps counts. Its
 * destructor writes those counts to the report file that a load or Assign has named.
 */
#include "OstLCIDUtl.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstStrUtl.h"

#include "WinLocale.h"

#include <limits>
#include <vector>

namespace {

// One code page with its names. name2 is nullptr where there is no second name, so test it before
// building a QString from it.
struct CharsetRow {
    int codePage;
    const char16_t* name;
    const char16_t* name2;
};

// Rows that repeat an earlier name are never found under it: the first row wins.
const CharsetRow kCharsets[] = {
    {65001, u"utf-8", nullptr},
    {65000, u"utf-7", nullptr},
    {1200, u"utf-16", nullptr},
    {1201, u"utf-16BE", nullptr},
    {37, u"IBM037", nullptr},
    {437, u"IBM437", nullptr},
    {500, u"IBM500", nullptr},
    {708, u"ASMO-708", nullptr},
    {720, u"DOS-720", nullptr},
    {737, u"ibm737", nullptr},
    {775, u"ibm775", nullptr},
    {850, u"ibm850", nullptr},
    {852, u"ibm852", nullptr},
    {855, u"IBM855", nullptr},
    {857, u"ibm857", nullptr},
    {858, u"IBM00858", nullptr},
    {860, u"IBM860", nullptr},
    {861, u"ibm861", nullptr},
    {862, u"DOS-862", nullptr},
    {863, u"IBM863", nullptr},
    {864, u"IBM864", nullptr},
    {865, u"IBM865", nullptr},
    {866, u"cp866", nullptr},
    {869, u"ibm869", nullptr},
    {870, u"IBM870", nullptr},
    {874, u"windows-874", nullptr},
    {875, u"cp875", nullptr},
    {932, u"shift_jis", u"iso-2022-jp"},
    {936, u"gb2312", nullptr},
    {949, u"ks_c_5601-1987", nullptr},
    {950, u"big5", nullptr},
    {1026, u"IBM1026", nullptr},
    {1047, u"IBM01047", nullptr},
    {1140, u"IBM01140", nullptr},
    {1141, u"IBM01141", nullptr},
    {1142, u"IBM01142", nullptr},
    {1143, u"IBM01143", nullptr},
    {1144, u"IBM01144", nullptr},
    {1145, u"IBM01145", nullptr},
    {1146, u"IBM01146", nullptr},
    {1147, u"IBM01147", nullptr},
    {1148, u"IBM01148", nullptr},
    {1149, u"IBM01149", nullptr},
    {1250, u"windows-1250", u"iso-8859-2"},
    {1251, u"windows-1251", u"koi8-r"},
    {1252, u"Windows-1252", u"iso-8859-1"},
    {1253, u"windows-1253", u"iso-8859-7"},
    {1254, u"windows-1254", u"iso-8859-9"},
    {1255, u"windows-1255", nullptr},
    {1256, u"windows-1256", nullptr},
    {1257, u"windows-1257", nullptr},
    {1258, u"windows-1258", nullptr},
    {1361, u"Johab", nullptr},
    {10000, u"macintosh", nullptr},
    {10001, u"x-mac-japanese", nullptr},
    {10002, u"x-mac-chinesetrad", nullptr},
    {10003, u"x-mac-korean", nullptr},
    {10004, u"x-mac-arabic", nullptr},
    {10005, u"x-mac-hebrew", nullptr},
    {10006, u"x-mac-greek", nullptr},
    {10007, u"x-mac-cyrillic", nullptr},
    {10008, u"x-mac-chinesesimp", nullptr},
    {10010, u"x-mac-romanian", nullptr},
    {10017, u"x-mac-ukrainian", nullptr},
    {10021, u"x-mac-thai", nullptr},
    {10029, u"x-mac-ce", nullptr},
    {10079, u"x-mac-icelandic", nullptr},
    {10081, u"x-mac-turkish", nullptr},
    {10082, u"x-mac-croatian", nullptr},
    {12000, u"utf-32", nullptr},
    {12001, u"utf-32BE", nullptr},
    {20000, u"x-Chinese-CNS", nullptr},
    {20001, u"x-cp20001", nullptr},
    {20002, u"x-Chinese-Eten", nullptr},
    {20003, u"x-cp20003", nullptr},
    {20004, u"x-cp20004", nullptr},
    {20005, u"x-cp20005", nullptr},
    {20105, u"x-IA5", nullptr},
    {20106, u"x-IA5-German", nullptr},
    {20107, u"x-IA5-Swedish", nullptr},
    {20108, u"x-IA5-Norwegian", nullptr},
    {20127, u"us-ascii", nullptr},
    {20261, u"x-cp20261", nullptr},
    {20269, u"x-cp20269", nullptr},
    {20273, u"IBM273", nullptr},
    {20277, u"IBM277", nullptr},
    {20278, u"IBM278", nullptr},
    {20280, u"IBM280", nullptr},
    {20284, u"IBM284", nullptr},
    {20285, u"IBM285", nullptr},
    {20290, u"IBM290", nullptr},
    {20297, u"IBM297", nullptr},
    {20420, u"IBM420", nullptr},
    {20423, u"IBM423", nullptr},
    {20424, u"IBM424", nullptr},
    {20833, u"x-EBCDIC-KoreanExtended", nullptr},
    {20838, u"IBM-Thai", nullptr},
    {20866, u"koi8-r", nullptr},
    {20871, u"IBM871", nullptr},
    {20880, u"IBM880", nullptr},
    {20905, u"IBM905", nullptr},
    {20924, u"IBM00924", nullptr},
    {20932, u"EUC-JP", nullptr},
    {20936, u"x-cp20936", nullptr},
    {20949, u"x-cp20949", nullptr},
    {21025, u"cp1025", nullptr},
    {21866, u"koi8-u", nullptr},
    {28591, u"iso-8859-1", nullptr},
    {28592, u"iso-8859-2", nullptr},
    {28593, u"iso-8859-3", nullptr},
    {28594, u"iso-8859-4", nullptr},
    {28595, u"iso-8859-5", nullptr},
    {28596, u"iso-8859-6", nullptr},
    {28597, u"iso-8859-7", nullptr},
    {28598, u"iso-8859-8", nullptr},
    {28599, u"iso-8859-9", nullptr},
    {28603, u"iso-8859-13", nullptr},
    {28605, u"iso-8859-15", nullptr},
    {29001, u"x-Europa", nullptr},
    {38598, u"iso-8859-8-i", nullptr},
    {50220, u"iso-2022-jp", nullptr},
    {50221, u"csISO2022JP", u"iso-2022-jp"},
    {50222, u"iso-2022-jp", nullptr},
    {50225, u"iso-2022-kr", u"euc-kr"},
    {50227, u"x-cp50227", nullptr},
    {51932, u"euc-jp", nullptr},
    {51936, u"EUC-CN", nullptr},
    {51949, u"euc-kr", nullptr},
    {52936, u"hz-gb-2312", nullptr},
    {54936, u"GB18030", nullptr},
    {57002, u"x-iscii-de", nullptr},
    {57003, u"x-iscii-be", nullptr},
    {57004, u"x-iscii-ta", nullptr},
    {57005, u"x-iscii-te", nullptr},
    {57006, u"x-iscii-as", nullptr},
    {57007, u"x-iscii-or", nullptr},
    {57008, u"x-iscii-ka", nullptr},
    {57009, u"x-iscii-ma", nullptr},
    {57010, u"x-iscii-gu", nullptr},
    {57011, u"x-iscii-pa", nullptr},
};

// One language with its locale and font data. In each row primary is the low byte of lcid, and key
// is what OstLanguageKeyOfLCID makes of lcid: zh-TW with 0x7C04 has key 0x0404. A new row must
// keep this, or a key reduced from a user's locale will not find it. The primary number alone does
// not identify a row, as 0x04, 0x1A and 0x3C each occur twice.
struct LanguageRow {
    const char16_t* culture;
    const char16_t* shortCode;
    win::DWORD lcid;
    win::BYTE primary;
    win::WORD key;
    const char16_t* englishName;
    win::BYTE charset;
    win::DWORD codePage;
};

// The German row carries the Central European charset and code page; kept as the
// table has always been.
const LanguageRow kLanguages[] = {
    {u"en-US", u"en", 0x0409, 0x09, 0x0009, u"English", 0, 1252},
    {u"de-DE", u"de", 0x0407, 0x07, 0x0007, u"German", 238, 1250},
    {u"it-IT", u"it", 0x0410, 0x10, 0x0010, u"Italian", 0, 1252},
    {u"zh-CN", u"zh-CN", 0x0804, 0x04, 0x0004, u"Simplified", 134, 936},
    {u"zh-TW", u"zh-TW", 0x7C04, 0x04, 0x0404, u"Traditional", 136, 950},
    {u"ko-KR", u"ko", 0x0412, 0x12, 0x0012, u"Korean", 129, 949},
    {u"ja-JP", u"ja", 0x0411, 0x11, 0x0011, u"Japanese", 128, 932},
    {u"ar-SA", u"ar", 0x0401, 0x01, 0x0001, u"Arabic", 178, 1256},
    {u"bg-BG", u"bg", 0x0402, 0x02, 0x0002, u"Bulgarian", 204, 1251},
    {u"ca-ES", u"ca", 0x0403, 0x03, 0x0003, u"Catalan", 0, 1252},
    {u"cs-CZ", u"cs", 0x0405, 0x05, 0x0005, u"Czech", 238, 1250},
    {u"da-DK", u"da", 0x0406, 0x06, 0x0006, u"Danish", 0, 1252},
    {u"el-GR", u"el", 0x0408, 0x08, 0x0008, u"Greek", 161, 1253},
    {u"es-ES", u"es", 0x040A, 0x0A, 0x000A, u"Spanish", 0, 1252},
    {u"fi-FI", u"fi", 0x040B, 0x0B, 0x000B, u"Finnish", 0, 1252},
    {u"fr-FR", u"fr", 0x040C, 0x0C, 0x000C, u"French", 0, 1252},
    {u"he-IL", u"he", 0x040D, 0x0D, 0x000D, u"Hebrew", 177, 1255},
    {u"hu-HU", u"hu", 0x040E, 0x0E, 0x000E, u"Hungarian", 238, 1250},
    {u"is-IS", u"is", 0x040F, 0x0F, 0x000F, u"Icelandic", 0, 1252},
    {u"nl-NL", u"nl", 0x0413, 0x13, 0x0013, u"Dutch", 0, 1252},
    {u"nb-NO", u"nb", 0x0414, 0x14, 0x0014, u"Norwegian", 0, 1252},
    {u"pl-PL", u"pl", 0x0415, 0x15, 0x0015, u"Polish", 238, 1250},
    {u"pt-PT", u"pt", 0x0816, 0x16, 0x0016, u"Portuguese-Portugal", 0, 1252},
    {u"rm-CH", u"rm", 0x0417, 0x17, 0x0017, u"Rhaeto", 0, 1252},
    {u"ro-RO", u"ro", 0x0418, 0x18, 0x0018, u"Romanian", 238, 1250},
    {u"ru-RU", u"ru", 0x0419, 0x19, 0x0019, u"Russian", 204, 1251},
    {u"sr-Latn", u"sr-Latn", 0x081A, 0x1A, 0x001A, u"Latin", 238, 1250},
    {u"hr-HR", u"hr", 0x041A, 0x1A, 0x041A, u"Croatian", 238, 1250},
    {u"sk-SK", u"sk", 0x041B, 0x1B, 0x001B, u"Slovak", 238, 1250},
    {u"sq-AL", u"sq", 0x041C, 0x1C, 0x001C, u"Albanian", 0, 1252},
    {u"sv-SE", u"sv", 0x041D, 0x1D, 0x001D, u"Swedish", 0, 1252},
    {u"th-TH", u"th", 0x041E, 0x1E, 0x001E, u"Thai", 222, 874},
    {u"tr-TR", u"tr", 0x041F, 0x1F, 0x001F, u"Turkish", 162, 1254},
    {u"ur-PK", u"ur", 0x0420, 0x20, 0x0020, u"Urdu", 178, 1256},
    {u"id-ID", u"id", 0x0421, 0x21, 0x0021, u"Indonesian", 0, 1252},
    {u"uk-UA", u"uk", 0x0422, 0x22, 0x0022, u"Ukrainian", 204, 1251},
    {u"be-BY", u"be", 0x0423, 0x23, 0x0023, u"Belarusian", 204, 1251},
    {u"sl-SI", u"sl", 0x0424, 0x24, 0x0024, u"Slovenian", 238, 1250},
    {u"et-EE", u"et", 0x0425, 0x25, 0x0025, u"Estonian", 0, 1252},
    {u"lv-LV", u"lv", 0x0426, 0x26, 0x0026, u"Latvian", 186, 1257},
    {u"lt-LT", u"lt", 0x0427, 0x27, 0x0027, u"Lithuanian", 186, 1257},
    {u"fa-IR", u"fa", 0x0429, 0x29, 0x0029, u"Persian", 178, 1256},
    {u"vi-VN", u"vi", 0x042A, 0x2A, 0x002A, u"Vietnamese", 163, 1258},
    {u"eu-ES", u"eu", 0x042D, 0x2D, 0x002D, u"Basque", 0, 1252},
    {u"hsb-DE", u"hsb", 0x042E, 0x2E, 0x002E, u"Sorbian", 238, 1250},
    {u"mk-MK", u"mk", 0x042F, 0x2F, 0x002F, u"Macedonian", 204, 1251},
    {u"ga-IE", u"ga", 0x083C, 0x3C, 0x003C, u"Irish", 0, 1252},
    {u"gd", u"gd", 0x043C, 0x3C, 0x043C, u"Gaelic", 0, 1252},
    {u"ji", u"ji", 0x043D, 0x3D, 0x003D, u"Yiddish", 177, 1255},
};

// Both counts follow their tables, so a new row needs no change here. They are int because row
// indexes are int, with -1 for not found.
constexpr int kCharsetRows = int(sizeof kCharsets / sizeof kCharsets[0]);
constexpr int kLanguageRows = int(sizeof kLanguages / sizeof kLanguages[0]);

// The table's names and the wanted name must both pass through here before they are compared;
// "utf-16BE" becomes "utf16be".
QString Reduced(const QString& name)
{
    return OstKeepAlphaNumeric(name).toLower();
}

// The table's names reduced once.
const std::vector<std::pair<QString, QString>>& ReducedNames()
{
    // A static local is initialised on the first call, and concurrent first callers wait for it.
    // The order is that of kCharsets, which lets OstFindCharset use a position in this vector as a
    // row index there.
    static const std::vector<std::pair<QString, QString>> names = [] {
        std::vector<std::pair<QString, QString>> reduced;
        reduced.reserve(kCharsetRows);
        for (const CharsetRow& row : kCharsets)
            reduced.emplace_back(Reduced(QString::fromUtf16(row.name)),
                                 row.name2 ? Reduced(QString::fromUtf16(row.name2)) : QString());
        return reduced;
    }();
    return names;
}

// Copies the row's texts into strings of their own, so the caller's record does not point into the
// table.
TOstLangIDRec RecordOf(const LanguageRow& row)
{
    TOstLangIDRec rec;
    rec.CultureCode = QString::fromUtf16(row.culture);
    rec.ShortCode = QString::fromUtf16(row.shortCode);
    rec.LocaleID = row.lcid;
    rec.PrimaryLanguage = row.primary;
    rec.LanguageKey = row.key;
    rec.EnglishName = QString::fromUtf16(row.englishName);
    rec.Charset = row.charset;
    rec.CodePage = row.codePage;
    return rec;
}

} // namespace

int OstCharsetCount()
{
    return kCharsetRows;
}

// An Index outside the table, such as the -1 of OstFindCharset, gives an empty record with code
// page 0. Name3 stays empty because a row holds two names at most.
TOstCharsetRec OstGetCharset(int Index)
{
    TOstCharsetRec rec;
    if (Index < 0 || Index >= kCharsetRows)
        return rec;
    const CharsetRow& row = kCharsets[Index];
    rec.CodePage = row.codePage;
    rec.Name = QString::fromUtf16(row.name);
    if (row.name2)
        rec.Name2 = QString::fromUtf16(row.name2);
    return rec;
}

// Walks the rows from the top and tests both names of each, so the order of the table decides the
// result: "koi8-r" is met as the second name of row 1251 before the row of 20866 is reached.
int OstFindCharset(const QString& Name)
{
    const QString wanted = Reduced(Name);
    // Rows without a second name hold an empty string in its place, so an empty wanted name would
    // match the very first row.
    if (wanted.isEmpty())
        return -1;
    const auto& names = ReducedNames();
    for (int i = 0; i < kCharsetRows; ++i) {
        const auto& [name, name2] = names[std::size_t(i)];
        if (name == wanted || name2 == wanted)
            return i;
    }
    return -1;
}

// No row has code page 0, which leaves 0 free to mean not found. "iso-8859-1" gives 1252, from the
// second name of that row, and not 28591.
int OstCharsetToCodePage(const QString& Name)
{
    const int index = OstFindCharset(Name);
    return index < 0 ? 0 : kCharsets[index].codePage;
}

int OstLanguageCount()
{
    return kLanguageRows;
}

// An Index out of range gives a default record with charset 0, unlike an unknown key in
// OstGetLanguageRec, which gives charset 1.
TOstLangIDRec OstGetLanguageRecAt(int Index)
{
    if (Index < 0 || Index >= kLanguageRows)
        return TOstLangIDRec();
    return RecordOf(kLanguages[Index]);
}

// The numbers are the primary languages 0x04, 0x16, 0x1A and 0x3C in decimal. OstLanguageKeyOfLCID
// chooses its mask by this answer, so adding a language here changes its keys and calls for
// matching rows in kLanguages.
bool OstKeepsSubLanguage(win::BYTE Primary)
{
    return Primary == 4 || Primary == 22 || Primary == 26 || Primary == 60;
}

// A Windows language id has the primary language in its low ten bits and the sublanguage above
// them. Mask 0x7FF therefore keeps the primary language and the lowest sublanguage bit, while 0xFF
// keeps only the low eight bits. So 0x0409 becomes 0x0009, 0x0C04 becomes 0x0404 and 0x0816
// becomes 0x0016, but 0x0416 stays as it is. The high word passes through unchanged.
win::DWORD OstLanguageKeyOfLCID(win::DWORD Lcid)
{
    const win::WORD primary = win::PRIMARYLANGID(win::LANGIDFROMLCID(Lcid));
    // The range test has to come before the cast: a primary language of 0x104 would otherwise
    // shrink to 0x04 and be taken for Chinese.
    const win::DWORD mask = primary <= 0xFF && OstKeepsSubLanguage(win::BYTE(primary)) ? 0x7FF : 0xFF;
    return (Lcid & 0xFFFF0000u) | (Lcid & mask);
}

win::DWORD OstGetUserLanguageKey()
{
    return OstLanguageKeyOfLCID(win::GetUserDefaultLCID());
}

// Compares all 32 bits of Key with the table's 16-bit keys, so a key with a bit set in its high
// word matches no row. The keys in the table are unique, so row order does not matter here.
int OstFindLanguageKey(win::DWORD Key)
{
    if (Key == 0)
        return -1;
    for (int i = 0; i < kLanguageRows; ++i)
        if (kLanguages[i].key == Key)
            return i;
    return -1;
}

TOstLangIDRec OstGetLanguageRec(win::DWORD Key)
{
    const int index = OstFindLanguageKey(Key);
    if (index >= 0)
        return RecordOf(kLanguages[index]);
    TOstLangIDRec rec;
    // Only the low 16 bits fit into the field: 0x00010007 is recorded as 0x0007.
    rec.LanguageKey = win::WORD(Key);
    rec.Charset = 1;
    return rec;
}

// Gives the same value as the Charset of OstGetLanguageRec without building the record's strings.
win::BYTE OstLanguageCharset(win::DWORD Key)
{
    const int index = OstFindLanguageKey(Key);
    return index < 0 ? win::BYTE(1) : kLanguages[index].charset;
}

bool OstFontExists(const QString& FontName, win::BYTE Charset)
{
    if (FontName.isEmpty())
        return false;
    bool found = false;
    // Returning 0 ends the enumeration at the first match, 1 asks for the next font. Only the face
    // name is compared, since Charset is already handed to the enumeration.
    win::EnumFontFamiliesExW(Charset, [&](const QString& face, win::BYTE) {
        if (win::EqualIgnoreCase(face, FontName)) {
            found = true;
            return 0;
        }
        return 1;
    });
    return found;
}

// ---- TOstExtLanguage ----

namespace {

// Cuts at '/' only. Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole
// path is the name. Only the last extension goes: "app.v2.exe" becomes "app.v2".
QString BaseNameOf(const QString& path)
{
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    return dot < 0 ? name : name.left(dot);
}

} // namespace

TOstExtLanguage::TOstExtLanguage(bool DebugMode) : FDebugMode(DebugMode)
{
}

TOstExtLanguage::~TOstExtLanguage()
{
    // The report needs the entries and the file name, and Clear drops both, so it has to be
    // written first.
    if (FDebugMode)
        WriteDebugReport();
    Clear();
}

// Drops the report name as well, so no report is written until a load or Assign names one again.
// The debug and escape modes stay as they are.
void TOstExtLanguage::Clear()
{
    FEntries.clear();
    FDebugFileName.clear();
}

// Does not look for an entry with the same key. A duplicate is stored behind the first one and
// FindKey does not reach it, so an appended file can add keys but not replace texts. The
// upper-case key is stored with the entry so that a lookup has to convert only the wanted key.
void TOstExtLanguage::AddEntry(const QString& Key, const QString& Text, int Count)
{
    FEntries.push_back(Item{TEntry{Key, Text, Count}, win::CharUpperW(Key)});
}

// The debug mode is not taken over. A table in debug mode takes the report name of Source along
// with the counts; otherwise its report name is emptied.
void TOstExtLanguage::Assign(const TOstExtLanguage& Source)
{
    if (&Source == this)
        return;
    FEntries = Source.FEntries;
    FEscape = Source.FEscape;
    FDebugFileName = FDebugMode ? Source.FDebugFileName : QString();
}

// Returns a copy with the text as stored, escapes not replaced. An Index out of range gives an
// empty entry with count 0.
TOstExtLanguage::TEntry TOstExtLanguage::GetEntry(int Index) const
{
    if (Index < 0 || Index >= int(FEntries.size()))
        return {};
    return FEntries[size_t(Index)].Entry;
}

// Searches from the front, so the first of several equal keys wins. Entries without a key, as
// lines without "=" produce them, are passed over and can be read only by index.
int TOstExtLanguage::FindKey(const QString& Key) const
{
    const QString upper = win::CharUpperW(Key);
    for (size_t i = 0; i < FEntries.size(); ++i)
        if (!FEntries[i].Entry.Key.isEmpty() && FEntries[i].UpperKey == upper)
            return int(i);
    return -1;
}

// Puts the report beside the language file. For "/app/de.lng", program "viewer.exe" and library
// "core.dll" the name is "/app/de.viewer.core.debug.log"; without a separate library the "core"
// part is left out.
QString TOstExtLanguage::DebugFileNameFor(const QString& FileName) const
{
    const QString program = OstGetExeFileName();
    const QString module = OstGetModuleFileName(-1);
    QString part = BaseNameOf(program);
    // A table inside a loaded library reports under the program's and the library's names.
    if (!module.isEmpty() && OstExtractFileName(module).compare(OstExtractFileName(program), Qt::CaseInsensitive) != 0)
        part += QLatin1Char('.') + BaseNameOf(module);
    const int slash = int(FileName.lastIndexOf(QLatin1Char('/')));
    const int dot = int(FileName.lastIndexOf(QLatin1Char('.')));
    // A dot counts as the start of an extension only behind the last slash: "/a.b/lang" has its
    // dot in the folder part and keeps its full name.
    const QString stem = dot > slash ? FileName.left(dot) : FileName;
    return stem + QLatin1Char('.') + part + QStringLiteral(".debug.log");
}

// The table is cleared before the file is looked at, so without Append a missing file leaves it
// empty. When "[end]" is missing the result is False, yet the entries read so far stay in the
// table.
bool TOstExtLanguage::LoadFromFile(const QString& FileName, bool Append)
{
    if (!Append)
        Clear();
    if (FileName.isEmpty() || !OstFileExistsOnReadyDrive(FileName, 1))
        return false;
    TOstFileStream stream(FileName, ostfmRead, ostfeUtf8Bom, QStringLiteral("\r\n"), 5, 1024);
    if (!stream.Open(1))
        return false;
    bool inSection = false;
    bool ended = false;
    QString line;
    while (!stream.GetEndOfFile()) {
        stream.ReadLine(line);
        if (line.isEmpty())
            continue;
        // Lines before "[begin]" are skipped and reading stops at "[end]", so the file may hold
        // other text on either side of the section.
        if (!inSection) {
            inSection = line.compare(QStringLiteral("[begin]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (line.compare(QStringLiteral("[end]"), Qt::CaseInsensitive) == 0) {
            ended = true;
            break;
        }
        // The first "=" splits the line, so "a=b=c" has key "a" and text "b=c". Spaces around it
        // are not trimmed here and become part of the key or the text.
        const int eq = int(line.indexOf(QLatin1Char('=')));
        if (eq < 0)
            AddEntry(QString(), line, 0);
        else
            AddEntry(line.left(eq), line.mid(eq + 1), 0);
    }
    stream.Close(false);
    if (!ended)
        return false;
    // An appended file does not rename the report, which stays with the file loaded first. The old
    // report is deleted at load time, so its counts are not mistaken for those of the current run.
    if (FDebugMode && !Append) {
        FDebugFileName = DebugFileNameFor(FileName);
        if (OstFileExists(FDebugFileName, 0))
            OstDeleteFile(FDebugFileName, 0);
    }
    // With Append the earlier entries count too, so an empty section still gives True when the
    // table was filled before.
    return !FEntries.empty();
}

// Not const because a lookup in debug mode changes the table: it raises a count or adds the
// missing key.
QString TOstExtLanguage::GetText(const QString& Key)
{
    if (Key.isEmpty())
        return {};
    const int index = FindKey(Key);
    QString text;
    if (index >= 0) {
        TEntry& entry = FEntries[size_t(index)].Entry;
        text = entry.Text;
        // A count of -1 marks a missing key and must stay -1, so only counts from 0 up are raised.
        // At the largest int the count stops instead of overflowing.
        if (FDebugMode && entry.Count >= 0 && entry.Count < std::numeric_limits<int>::max())
            ++entry.Count;
    } else if (FDebugMode) {
        // The next lookup finds this entry, which is what keeps a missing key to one line in the
        // report. It goes to the end, so existing indexes stay valid.
        AddEntry(Key, QString(), -1);
    }
    // Works on the copy, so the table keeps the text as written in the file, and the report shows
    // it that way.
    if (FEscape && !text.isEmpty()) {
        text.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
        text.replace(QStringLiteral("\\t"), QStringLiteral("\t"));
    }
    return text;
}

void TOstExtLanguage::WriteDebugReport()
{
    if (FDebugFileName.isEmpty())
        return;
    TOstFileStream stream(FDebugFileName, ostfmCreate, ostfeUtf8Bom, QStringLiteral("\r\n"), 5, 1024);
    if (!stream.Open(0))
        return;
    auto write = [&](const TEntry& e) {
        stream.WriteLine(e.Key + QLatin1Char('\t') + QString::number(e.Count) + QLatin1Char('\t') + e.Text);
    };
    // Two passes keep the table's order within each group. The first takes every count other than
    // 0, which includes the -1 of missing keys.
    for (const Item& item : FEntries)
        if (item.Entry.Count != 0)
            write(item.Entry);
    for (const Item& item : FEntries)
        if (item.Entry.Count == 0)
            write(item.Entry);
    stream.Close(false);
}
