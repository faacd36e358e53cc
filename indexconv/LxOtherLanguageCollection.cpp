/*
 * Reads the language mapping from the installed program's folder and looks entries up by language
 * id. The constructor fixes the folder, LoadFromFile fills the list from it, and Find and IndexOf
 * search what was loaded, so they find nothing before a successful load.
 */
#include "LxOtherLanguageCollection.h"

#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "OstStrUtl.h"
#include "kesLxBase.h"
#include "kesLxSettings.h"

#include <QFileInfo>

TLxOtherLanguageCollection::TLxOtherLanguageCollection()
{
    QString appMain;
    KesGetAppMainPath(appMain);
    if (!appMain.isEmpty())
        FProgramFolder = OstIncludeTrailingBackslash(QFileInfo(appMain).path());
}

bool TLxOtherLanguageCollection::LoadFromFile()
{
    // Cleared first, so a load that fails leaves no entries of an earlier one.
    Clear();
    if (FProgramFolder.isEmpty())
        return false;
    const QString file = FProgramFolder + QStringLiteral("language/others.xml");
    if (!OstFileExists(file, 1))
        return false;
    TOstMLDocumentParser parser(true);
    if (!parser.LoadFromFile(file, 1))
        return false;
    TOstMLNode* others = parser.GetRoot()->FindElement(QStringLiteral("others"));
    if (!others)
        return false;
    for (TOstMLNode* n = others->GetFirstChild(); n; n = n->GetNextSibling()) {
        if ((n->GetNodeType() != 5 && n->GetNodeType() != 7) || n->GetName().compare(QStringLiteral("lang"), Qt::CaseInsensitive) != 0)
            continue;
        win::DWORD lang = 0;
        if (!KesHexToLangId(n->GetAttributes()->GetValue(QStringLiteral("langid")), lang) || (lang & 0xFFFF) == 0)
            continue;
        bool okOther = false;
        // Parsed as hexadecimal: "10" is 16, which for language 0x0411 gives the item value
        // 0x00100411. Zero, unreadable text and a language already listed are skipped, so the
        // first entry for a language wins.
        const uint other = OstTrim(n->GetAttributes()->GetValue(QStringLiteral("other"))).toUInt(&okOther, 16);
        if (!okOther || other == 0 || IndexOf(std::uint16_t(lang)) >= 0)
            continue;
        Add(new TLxOtherLanguageItem(std::uint16_t(lang), other));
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
    // The mask lets an already mapped value such as 0x00100411 find the entry for 0x0411.
    const int i = IndexOf(std::uint16_t(LangId & 0xFFFF));
    return i >= 0 ? GetItem(i) : nullptr;
}
