/*
 * Turns an exchange file into a list of download tasks and answers questions about their progress.
 * LoadFromFile replaces the whole content, and later calls find tasks by model, version or ident
 * and move them from state to state. The state methods work on inclusive ranges, so they depend on
 * the numeric order of the mdts constants. Names are compared without regard to case throughout.
 */
#include "LxDownloadTaskCollection.h"

#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "kesLxSettings.h"

#include <QStringList>

namespace {

// Both "<item>" and "<item/>" count; an end tag of the same name does not.
bool IsElement(TOstMLNode* Node, const char* Name)
{
    const TOstMLNodeType type = Node->GetNodeType();
    return (type == mlntStartTag || type == mlntEmptyTag) &&
           Node->GetName().compare(QLatin1String(Name), Qt::CaseInsensitive) == 0;
}

QString Attribute(TOstMLNode* Node, const char* Name)
{
    return OstMLDecode(Node->GetAttributes()->GetValue(QLatin1String(Name)));
}

} // namespace

void TLxDownloadTaskCollection::Clear()
{
    TOstObjectCollection::Clear();
    Owner = 0;
    LangId = 0;
}

// Returns the number of tasks taken, 0 for a list without a usable item, and -1 when the file
// cannot be read, holds no "dltask" or gives no language. The earlier content is gone in every
// case.
int TLxDownloadTaskCollection::LoadFromFile(const QString& FileName, bool Delete)
{
    Clear();
    QStringList lines;
    bool present = false;
    const bool read = KesReadExchangeFile(FileName, lines, 0, &present);
    // Deleted as soon as it is read, so a file that then proves unusable is not kept either.
    if (read && Delete)
        OstDeleteFile(FileName, 0);
    if (!read)
        return -1;
    TOstMLDocumentParser parser(true);
    parser.SetText(lines.join(QLatin1Char('\n')));
    TOstMLNode* list = nullptr;
    for (TOstMLNode* node = parser.GetRoot()->GetFirstChild(); node && !list; node = node->GetNextNode())
        if (IsElement(node, "dltask"))
            list = node;
    if (!list)
        return -1;
    // Written unsigned; a writer that wrote the handle signed still names the same window.
    bool ok = false;
    const qlonglong owner = Attribute(list, "owner").trimmed().toLongLong(&ok);
    // Both spellings end in the same 32 bits: -65536 and 4294901760 give 0xFFFF0000. Anything
    // outside the range, or no number, means no owner.
    Owner = ok && owner >= -0x80000000LL && owner <= 0xFFFFFFFFLL ? win::HWND(quint32(owner)) : 0;
    // Text that is no number gives 0, which refuses the whole list below.
    LangId = Attribute(list, "langid").trimmed().toUInt() & 0xFFFF;
    if (LangId == 0) {
        // The owner is already set here and must not outlive the refused list.
        Clear();
        return -1;
    }
    // Walks on in document order and stops at the first node outside the list, so items nested
    // deeper are found as well.
    for (TOstMLNode* node = list->GetNextNode(); node && node->IsDescendantOf(list); node = node->GetNextNode()) {
        if (!IsElement(node, "item"))
            continue;
        const QString type = Attribute(node, "type").trimmed();
        auto task = std::make_unique<TLxDownloadTaskItem>();
        if (type.compare(QLatin1String("MANUAL"), Qt::CaseInsensitive) == 0)
            task->Kind = mdtkMANUAL;
        else if (type.compare(QLatin1String("VIEWER"), Qt::CaseInsensitive) == 0)
            task->Kind = mdtkVIEWER;
        else
            continue;
        task->LangId = LangId;
        task->Version = Attribute(node, "version");
        task->Display = Attribute(node, "display");
        task->Title = Attribute(node, "title");
        task->Url1 = Attribute(node, "url1");
        task->Url2 = Attribute(node, "url2");
        task->File = Attribute(node, "file");
        // An incomplete item is skipped without failing the list; the title and the second url may
        // be empty.
        if (task->Display.isEmpty() || task->Url1.isEmpty() || task->File.isEmpty())
            continue;
        if (task->Kind == mdtkMANUAL) {
            task->Model = Attribute(node, "model");
            // The first item of a model wins and later ones are dropped, because SetStates finds a
            // task by its model.
            if (task->Model.isEmpty() || IndexOfModel(task->Model) >= 0)
                continue;
        } else {
            if (task->Version.isEmpty() || IndexOfVersion(task->Version) >= 0)
                continue;
            // A viewer goes under its version as model, so SetStates and IndexOfModel reach both
            // kinds in the same way.
            task->Model = task->Version;
            task->ArcRoot = Attribute(node, "arcroot");
            task->InstLid = Attribute(node, "instlid");
            task->ActvLid = Attribute(node, "actvlid");
        }
        // Counts from 1 over the accepted items, so skipped ones leave no gap.
        task->Position = GetCount() + 1;
        Add(task.release());
    }
    return GetCount();
}

int TLxDownloadTaskCollection::IndexOfModel(const QString& Model) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Model.compare(Model, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TLxDownloadTaskCollection::IndexOfVersion(const QString& Version) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Version.compare(Version, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TLxDownloadTaskItem* TLxDownloadTaskCollection::FindByIdent(win::WORD Ident) const
{
    // 0 stands for no ident; without this test it would match the first task that has none yet.
    if (Ident == 0)
        return nullptr;
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Ident == Ident)
            return GetItem(i);
    return nullptr;
}

int TLxDownloadTaskCollection::CountInStates(win::BYTE Low, win::BYTE High) const
{
    int count = 0;
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->State >= Low && GetItem(i)->State <= High)
            ++count;
    return count;
}

// An empty Model changes every task whose state lies from Low to High. With a model, the first
// match in that range is changed and the search ends.
void TLxDownloadTaskCollection::SetStates(const QString& Model, win::BYTE Low, win::BYTE High, win::BYTE State)
{
    for (int i = 0; i < GetCount(); ++i) {
        TLxDownloadTaskItem* task = GetItem(i);
        if (task->State < Low || task->State > High)
            continue;
        if (!Model.isEmpty() && task->Model.compare(Model, Qt::CaseInsensitive) != 0)
            continue;
        task->State = State;
        if (!Model.isEmpty())
            return;
    }
}

TLxDownloadTaskItem* TLxDownloadTaskCollection::FindNextTask(bool& AllDone) const
{
    // Worked out over the whole list and apart from the returned task.
    AllDone = CountInStates(mdtsCONVERT, mdtsDOWNLOAD) == 0;
    // A task already under way comes before a waiting one, whatever their places in the list, so a
    // new one is not begun beside it.
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->State == mdtsDOWNLOAD || GetItem(i)->State == mdtsCONVERT)
            return GetItem(i);
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->State == mdtsWAIT)
            return GetItem(i);
    return nullptr;
}
