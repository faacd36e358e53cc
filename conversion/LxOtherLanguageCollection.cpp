/*
 * Loads a table of replacement language ids from an XML file and looks entries up by the low 16
 * bits of an id. LoadFromFile empties the collection before it reads, so a failed load leaves no
 * earlier entries behind.
 */
#include "LxOtherLanguageCollection.h"

#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "OstStrUtl.h"

#include <QFileInfo>

TLxOtherLanguageCollection::TLxOtherLanguageCollection(const QString& ProgramFolder) : FProgramFolder(ProgramFolder)
{
    if (FProgramFolder.isEmpty())
        FProgramFolder = OstIncludeTrailingBackslash(QFileInfo(OstGetExeFileName()).absolutePath());
}

bool TLxOtherLanguageCollection::LoadFromFile()
{
    Clear();
    TOstMLDocumentParser parser(true);
    if (!parser.LoadFromFile(FProgramFolder + QStringLiteral("language/others.xml"), 0))
        return false;
    TOstMLNode* others = parser.GetRoot()->FindElement(QStringLiteral("others"));
    if (!others)
        return false;
    for (TOstMLNode* n = others->GetFirstChild(); n; n = n->GetNextSibling()) {
        if ((n->GetNodeType() != 5 && n->GetNodeType() != 7) || n->GetName().compare(QStringLiteral("lang"), Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const uint lang = OstTrim(n->GetAttributes()->GetValue(QStringLiteral("langid"))).toUInt(&ok, 16);
        bool okOther = false;
        const uint other = OstTrim(n->GetAttributes()->GetValue(QStringLiteral("other"))).toUInt(&okOther, 16);
        // Both ids are hexadecimal and must not be zero; when a langid is repeated, the first
        // entry wins.
        if (!ok || (lang & 0xFFFF) == 0 || !okOther || other == 0 || IndexOf(std::uint16_t(lang)) >= 0)
            continue;
        auto* item = new TLxOtherLanguageItem;
        item->LangId = std::uint16_t(lang);
        // With langid "0409" and other "0411" the value is 0x04110409, so the low half still holds
        // the id that was looked up.
        item->Value = std::int32_t((other << 16) | (lang & 0xFFFF));
        Add(item);
    }
    return GetCount() > 0;
}

int TLxOtherLanguageCollection::IndexOf(std::uint16_t LangId) const
{
    if (LangId == 0)
        return -1;
    for (int i = 0; i < GetCount(); ++i) {
        if (GetItem(i)->LangId == LangId)
            return i;
    }
    return -1;
}

TLxOtherLanguageItem* TLxOtherLanguageCollection::Find(std::int32_t LangId) const
{
    // Masking lets a combined value such as 0x04110409 find the entry for 0x0409; a low half of 0
    // finds none.
    const int i = IndexOf(std::uint16_t(LangId & 0xFFFF));
    return i >= 0 ? GetItem(i) : nullptr;
}
