/*
 * Fills a setup language list from parsed markup: LoadHeader takes the list's own strings from a
 * node's attributes, and CreateItem turns a node into an item that loads itself. An item matches
 * its child elements by name against a table of string fields, then against the numbered messages,
 * and ignores the rest. FindLanguage works on the items already loaded.
 */
#include "LxSetupLanguageCollection.h"

#include "OstMLUtl.h"
#include "kesLxBase.h"

namespace {

QString Attribute(TOstMLNode* Node, const char* Name)
{
    return OstMLDecode(Node->GetAttributes()->GetValue(QLatin1String(Name)));
}

bool IsItemElement(TOstMLNode* Node)
{
    const TOstMLNodeType type = Node->GetNodeType();
    return (type == mlntStartTag || type == mlntEmptyTag) &&
           Node->GetName().compare(QLatin1String("item"), Qt::CaseInsensitive) == 0;
}

} // namespace

TLxSetupLanguageItem::TLxSetupLanguageItem(TOstMLNode* Node, int Index) : TLxLanguageItem(nullptr, Index)
{
    // The base constructor is given no node, so loading waits until this class's strings exist and
    // can be filled.
    if (Node)
        TLxSetupLanguageItem::LoadFromNode(Node);
}

void TLxSetupLanguageItem::LoadFromNode(TOstMLNode* Node)
{
    TLxLanguageItem::LoadFromNode(Node);
    // Each name is tied to the member it fills. When a name occurs twice among the children, the
    // later value replaces the earlier one.
    const std::pair<const char*, QString*> fields[] = {
        {"file", &File},     {"trans", &Trans},   {"title", &Title},   {"start", &Start},   {"cancel", &Cancel},
        {"engdat", &EngDat}, {"engvew", &EngVew}, {"engman", &EngMan}, {"engsta", &EngSta}, {"engist", &EngIst},
    };
    for (TOstMLNode* child = Node->GetFirstChild(); child; child = child->GetNextSibling()) {
        if (!IsItemElement(child))
            continue;
        const QString name = Attribute(child, "name");
        // The attribute carries a line break as a backslash followed by "n"; the two characters
        // become one real line feed here.
        const QString value = Attribute(child, "value").replace(QLatin1String("\\n"), QLatin1String("\n"));
        bool known = false;
        for (const auto& [fieldName, field] : fields) {
            if (name.compare(QLatin1String(fieldName), Qt::CaseInsensitive) == 0) {
                *field = value;
                known = true;
                break;
            }
        }
        if (known)
            continue;
        // A name outside the table may still be a message number: "100" fills Messages[0] and
        // "107" fills Messages[7], while "108" or "abc" is dropped. The range check keeps the
        // index inside the array.
        bool ok = false;
        const int number = name.trimmed().toInt(&ok);
        if (ok && number >= KesSetupFirstMessage && number <= KesSetupLastMessage)
            Messages[number - KesSetupFirstMessage] = value;
    }
}

QString TLxSetupLanguageItem::GetMessage(int Number) const
{
    if (Number < KesSetupFirstMessage || Number > KesSetupLastMessage)
        return QString();
    return Messages[Number - KesSetupFirstMessage];
}

TLxSetupLanguageItem* TLxSetupLanguageCollection::GetSetupItem(int Index) const
{
    // The cast relies on CreateItem, which makes items of this type only.
    return static_cast<TLxSetupLanguageItem*>(GetItem(Index));
}

TLxSetupLanguageItem* TLxSetupLanguageCollection::FindLanguage(const QString& LangIdText) const
{
    bool ok = false;
    // The text is read in base 16, so "0409" gives 1033. Empty text fails the conversion and ends
    // in null, as zero does.
    const uint langId = LangIdText.trimmed().toUInt(&ok, 16);
    if (!ok || langId == 0)
        return nullptr;
    for (int i = 0; i < GetCount(); ++i)
        if (KesSameLangId(GetItem(i)->LangId, langId))
            return GetSetupItem(i);
    return nullptr;
}

void TLxSetupLanguageCollection::LoadHeader(TOstMLNode* Node)
{
    TLxLanguageCollection::LoadHeader(Node);
    ExeFile = Attribute(Node, "exefile");
    Install = Attribute(Node, "install");
    Silent = Attribute(Node, "silent");
    Trans = Attribute(Node, "trans");
    LogOut = Attribute(Node, "logout");
    LogFile = Attribute(Node, "logfile");
}

TLxLanguageItem* TLxSetupLanguageCollection::CreateItem(TOstMLNode* Node)
{
    // The count is taken before the new item is in the list, so the first item gets index 0.
    return new TLxSetupLanguageItem(Node, GetCount());
}
