/*
 * Turns a language list file into entries that can be looked up by language id or by code.
 * LoadFromFile empties the list, finds the root element, reads the version through LoadHeader and
 * builds an entry from each "lang" child through CreateItem, keeping those that pass IsValid.
 * While it loads, an entry also picks a font present on this machine and checks its locale and
 * text file, so its fields describe the machine as well as the file. The document-class names form
 * a separate list that falls back to English.
 */
#include "kesLxLanguages.h"

#include "OstIOUtl.h"
#include "OstLCIDUtl.h"
#include "OstMLUtl.h"
#include "kesLxBase.h"

#include "WinLocale.h"
#include "WinRoots.h"

#include <QStringList>

#include <cstdlib>

namespace {

QString Attribute(TOstMLNode* Node, const char* Name)
{
    return Node->GetAttributes()->GetValue(QLatin1String(Name));
}

// Reads with base 16 whether or not there is a prefix: "0409" gives 0x409, which is 1033. A
// missing, malformed or too large value gives 0, which IsValid treats as no id.
win::DWORD HexAttribute(TOstMLNode* Node, const char* Name)
{
    bool ok = false;
    const uint value = Attribute(Node, Name).trimmed().toUInt(&ok, 16);
    return ok ? value : 0;
}

int DecimalAttribute(TOstMLNode* Node, const char* Name)
{
    return Attribute(Node, Name).trimmed().toInt();
}

// An end tag or a text node never counts, even when its name matches, so an element is not taken
// twice.
bool IsElement(TOstMLNode* Node, const QString& Name)
{
    const TOstMLNodeType type = Node->GetNodeType();
    return (type == mlntStartTag || type == mlntEmptyTag) && Node->GetName().compare(Name, Qt::CaseInsensitive) == 0;
}

QString LanguageFolderOfProgram()
{
    return OstIncludeTrailingBackslash(win::ProgramFolder()) + QStringLiteral("language/");
}

} // namespace

// ---- TLxCustomLanguageItem ----

TLxCustomLanguageItem::TLxCustomLanguageItem(TOstMLNode* Node, int Index) : Index(Index)
{
    if (Node)
        TLxCustomLanguageItem::LoadFromNode(Node);
}

void TLxCustomLanguageItem::LoadFromNode(TOstMLNode* Node)
{
    CultureCode = Attribute(Node, "clcd");
    LanguageCode = Attribute(Node, "lgcd");
    Lcid = HexAttribute(Node, "lcid");
    Lang = HexAttribute(Node, "lang");
    LangId = HexAttribute(Node, "langid");
    MultiId = HexAttribute(Node, "multiid");
    CharsetList = Attribute(Node, "charset");
    FontList = Attribute(Node, "font").trimmed();
    SizeList = Attribute(Node, "size").trimmed();
    CodePage = DecimalAttribute(Node, "cp");
    OwnName = Attribute(Node, "mtong");
    EnglishName = Attribute(Node, "en");
    ThirdName = Attribute(Node, "ja");
    EngId = DecimalAttribute(Node, "engid");
    // Only the low four bits are kept: "12" is 0x12 and gives 2.
    TabStyle = win::BYTE(HexAttribute(Node, "tabstyle") & 0x0F);

    // The first listed font that covers the language's charset, with its size.
    FontName.clear();
    FontSize = 0;
    const QStringList fonts = FontList.split(QLatin1Char(';'));
    const QStringList sizes = SizeList.split(QLatin1Char(';'));
    // The low word of a locale id is its language id; the sort order above it plays no part in the
    // charset.
    const win::BYTE charset = OstLanguageCharset(Lcid & 0xFFFF);
    QString sizeText;
    bool found = false;
    // Fonts and sizes are paired by position. With "Segoe UI;Tahoma" and "9;10", a machine without
    // the first font gets Tahoma at 10; with "9" alone it gets Tahoma at 9, because the size is
    // taken before the font is tested.
    for (int i = 0; i < fonts.size() && !found; ++i) {
        // An empty or missing entry keeps the size before it.
        if (i < sizes.size() && !sizes.at(i).trimmed().isEmpty())
            sizeText = sizes.at(i).trimmed();
        const QString font = fonts.at(i).trimmed();
        if (font.isEmpty() || !OstFontExists(font, charset))
            continue;
        found = true;
        FontName = font;
        // Without any size FontSize stays 0, while a size that is not a whole number, such as
        // "9pt", becomes 11.
        if (!sizeText.isEmpty()) {
            bool ok = false;
            const int size = sizeText.toInt(&ok);
            FontSize = ok ? size : 11;
        }
    }
    // No listed font fits, so the system's message font stands in. Its size counts without its
    // sign and only within 9 to 11: -10 gives 10, but 8 and 12 both give 11.
    if (!found) {
        const TOstFontRec message = OstGetMessageFont();
        FontName = message.Name;
        FontSize = std::abs(message.Size);
        if (FontSize < 9 || FontSize > 11)
            FontSize = 11;
    }

    LocaleInstalled = win::IsValidLocale(Lcid, win::LCID_INSTALLED);
    OwnNameIsAscii = IsAsciiText(OwnName);
    LanguageFilePresent = false;
    // The file is looked for only when the locale is installed and either a listed font was found
    // or this is the user's own language. False in LanguageFilePresent therefore does not prove
    // that the file is missing.
    if (LocaleInstalled && (found || (OstGetUserLanguageKey() & 0xFFFF) == LangId))
        LanguageFilePresent = OstFileExists(GetLanguageFilePath(LanguageFolderOfProgram(), QString(), QStringLiteral(".dat")), 1);
}

bool TLxCustomLanguageItem::IsAsciiText(const QString& Text) const
{
    for (const QChar c : Text)
        if (c.unicode() < 32 || c.unicode() > 127)
            return false;
    return true;
}

bool TLxCustomLanguageItem::IsValid() const
{
    return (!CultureCode.isEmpty() || !LanguageCode.isEmpty()) && (LangId != 0 || MultiId != 0);
}

// With LangId and Lang both 9, the names tried end in 0009 and then 0409. When none exists the
// first path is still returned, so a caller must be ready for a file that is not there. An empty
// Folder gives the bare name without looking at the disk.
QString TLxCustomLanguageItem::GetLanguageFilePath(const QString& Folder, const QString& Prefix, const QString& Ext) const
{
    const QString first = Folder + Prefix + KesLangIdToHex(LangId, false) + Ext;
    if (Folder.isEmpty() || OstFileExists(first, 0))
        return first;
    for (const win::DWORD number : {Lang, Lang + 0x400}) {
        const QString candidate =
            Folder + Prefix + QStringLiteral("%1").arg(number & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper() + Ext;
        if (OstFileExists(candidate, 0))
            return candidate;
    }
    return first;
}

// ---- TLxLanguageItem ----

TLxLanguageItem::TLxLanguageItem(TOstMLNode* Node, int Index) : TLxCustomLanguageItem(nullptr, Index)
{
    // The base constructor is given no node, because during it only the base LoadFromNode could
    // run. Loading here happens once, with FontInfo and Update already constructed.
    if (Node)
        TLxLanguageItem::LoadFromNode(Node);
}

void TLxLanguageItem::LoadFromNode(TOstMLNode* Node)
{
    TLxCustomLanguageItem::LoadFromNode(Node);
    // Reset first, so that reading an entry again from a node without an "update" child does not
    // keep the old location. Only the first such child is used.
    Update = TLxDownloadUpdateItem();
    for (TOstMLNode* child = Node->GetFirstChild(); child; child = child->GetNextSibling()) {
        if (!IsElement(child, QStringLiteral("update")))
            continue;
        Update.Host = Attribute(child, "fovhost").trimmed();
        Update.Path = Attribute(child, "fovpath").trimmed();
        Update.File = Attribute(child, "fovfile").trimmed();
        Update.Archive = Attribute(child, "fovarcv").trimmed();
        break;
    }
    // Needs the three lists that the base LoadFromNode has just read, so it must come after that
    // call.
    FontInfo.SelectInstalledFont(FontList, CharsetList, SizeList);
}

// ---- TLxLanguageCollection ----

void TLxLanguageCollection::Clear()
{
    FItems.Clear();
    FVersion.clear();
}

void TLxLanguageCollection::Assign(const TLxLanguageCollection& Source)
{
    // Without this check, assigning a list to itself would clear the entries before they are
    // copied.
    if (&Source == this)
        return;
    FItems.Clear();
    FItems.SetCapacity(Source.GetCount());
    // Copies carry over the font choice and the file check as Source found them; nothing is tested
    // again.
    for (int i = 0; i < Source.GetCount(); ++i)
        FItems.Add(new TLxLanguageItem(*Source.GetItem(i)));
    FVersion = Source.FVersion;
}

void TLxLanguageCollection::LoadHeader(TOstMLNode* Node)
{
    FVersion = Attribute(Node, "verinfo");
}

TLxLanguageItem* TLxLanguageCollection::CreateItem(TOstMLNode* Node)
{
    // The index is the count before the entry is added. A rejected entry leaves the count alone,
    // so if the second of three is invalid, the third gets index 1 and Index still equals the
    // position in the list.
    return new TLxLanguageItem(Node, FItems.GetCount());
}

bool TLxLanguageCollection::LoadFromFile(const QString& FileName, const QString& RootName)
{
    // Cleared before anything can fail, so after a failure the earlier entries are gone too.
    Clear();
    if (FileName.isEmpty() || !OstFileExists(FileName, 1))
        return false;
    TOstMLDocumentParser parser(true);
    if (!parser.LoadFromFile(FileName, 1))
        return false;
    TOstMLNode* list = nullptr;
    for (TOstMLNode* node = parser.GetRoot()->FindElement(RootName); node;
         node = parser.GetRoot()->FindElement(RootName, node)) {
        if (IsElement(node, RootName)) {
            list = node;
            break;
        }
    }
    if (!list)
        return false;
    LoadHeader(list);
    for (TOstMLNode* child = list->GetFirstChild(); child; child = child->GetNextSibling()) {
        if (!IsElement(child, QStringLiteral("lang")))
            continue;
        TLxLanguageItem* item = CreateItem(child);
        // An invalid entry was never added to the list, so it has to be deleted here.
        if (item->IsValid())
            FItems.Add(item);
        else
            delete item;
    }
    return FItems.GetCount() > 0;
}

int TLxLanguageCollection::IndexOfLangID(win::DWORD LangId) const
{
    const bool custom = KesIsCustomLangId(LangId);
    for (int i = 0; i < FItems.GetCount(); ++i) {
        const win::DWORD id = GetItem(i)->LangId;
        if (id == LangId || (custom && KesIsCustomLangId(id)))
            return i;
    }
    return -1;
}

TLxLanguageItem* TLxLanguageCollection::FindByLangID(win::DWORD LangId) const
{
    // An entry may be valid with only a multiid and so have langid 0; a search for 0 would return
    // such an entry by chance.
    if (LangId == 0)
        return nullptr;
    const int index = IndexOfLangID(LangId);
    return index >= 0 ? GetItem(index) : nullptr;
}

win::DWORD TLxLanguageCollection::FindLangIDByCode(const QString& Code) const
{
    if (Code.isEmpty())
        return 0;
    // Culture codes are compared over the whole list before any language code. If the first entry
    // has "en-US" and "en" and a later one has the culture code "en", then "en" finds the later
    // one.
    for (int i = 0; i < FItems.GetCount(); ++i)
        if (GetItem(i)->CultureCode.compare(Code, Qt::CaseInsensitive) == 0)
            return GetItem(i)->LangId;
    for (int i = 0; i < FItems.GetCount(); ++i)
        if (GetItem(i)->LanguageCode.compare(Code, Qt::CaseInsensitive) == 0)
            return GetItem(i)->LangId;
    return 0;
}

// ---- TLxLanguageDocClassNameCollection ----

void TLxLanguageDocClassNameCollection::AddName(win::DWORD LangId, const QString& Name)
{
    FItems.Add(new TLxLanguageDocClassNameItem(LangId, Name));
}

void TLxLanguageDocClassNameCollection::Assign(const TLxLanguageDocClassNameCollection& Source)
{
    if (&Source == this)
        return;
    FItems.Clear();
    for (int i = 0; i < Source.GetCount(); ++i)
        FItems.Add(new TLxLanguageDocClassNameItem(*Source.FItems.ItemAs<TLxLanguageDocClassNameItem>(i)));
}

QString TLxLanguageDocClassNameCollection::FindName(win::DWORD LangId) const
{
    QString result;
    QString english;
    for (int i = 0; i < FItems.GetCount(); ++i) {
        const auto* item = FItems.ItemAs<TLxLanguageDocClassNameItem>(i);
        if (KesSameLangId(LangId, item->LangId)) {
            // The search ends here even when the name is empty, so order matters: with 9 "Manual"
            // before 17 "", asking for 17 gives "Manual"; the other way round it gives an empty
            // text.
            result = item->Name;
            break;
        }
        if (item->LangId == 9)
            english = item->Name;
    }
    return result.isEmpty() ? english : result;
}
