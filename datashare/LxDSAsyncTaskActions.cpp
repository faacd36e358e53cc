/*
 * Carries changes queued on this PC over to the share, in two task objects. The first replays the
 * commands of one kind of user data (check lists, bookmarks or memos) on the share's XML tree,
 * moves the data files along, and writes the tree to the share and then to the local copy. The
 * second publishes staged manuals for the document commands. Both ask a gate function whether
 * there is work, take the task file, and delete the taken file only once something was updated.
 * The free functions in between find items and keep sibling names unique within a length limit.
 */
#include "LxDSAsyncTaskActions.h"

#include "LxDataShareCustomTaskRequestManager.h"
#include "LxDataShareTaskCommandItem.h"
#include "kesLxDSShareLinks.h"
#include "kesLxDSTreeBase.h"

#include "LxQueryCreateIndexDatabase.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovAsyncTaskCommand.h"
#include "kesLxFovAsyncTaskCommandItem.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "OstWinUtl.h"

#include "WinMessages.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <exception>
#include <vector>

namespace {

QString Quoted(const QString& Text) { return QLatin1Char('"') + Text + QLatin1Char('"'); }
QString YesNo(bool Value) { return Value ? QStringLiteral("True") : QStringLiteral("False"); }

const QString kItem = QStringLiteral("item");

// Root is the root element looked up in the kind's tree file, LogTag appears in the log, and
// Refresh is sent as the WPARAM of the broadcast after an update.
struct TKindInfo {
    const char* Root;
    const char* LogTag;
    int Refresh;
};

TKindInfo KindInfo(int Kind)
{
    switch (Kind) {
    case 1: return {"checklist", "ratmAST_CHECKLIST", 25};
    case 2: return {"bookmark", "ratmAST_BOOKMARK", 24};
    case 3: return {"memo", "ratmAST_MEMO", 26};
    default: return {"", "", 0};
    }
}

QString TreeFileName(TLxFovIOManager* Io, int Kind, bool UseShared)
{
    switch (Kind) {
    case 1: return Io->GetChecklistFileName(UseShared);
    case 2: return Io->GetBookmarkFileName(UseShared);
    case 3: return Io->GetMemoFileName(UseShared);
    default: return QString();
    }
}

// Tells elements from the other nodes of a sibling list, such as end tags, which are nodes of
// their own here. Null gives false.
bool IsElement(const TOstMLNode* Node)
{
    return Node && (Node->GetNodeType() == mlntStartTag || Node->GetNodeType() == mlntEmptyTag);
}

bool IsItem(const TOstMLNode* Node) { return IsElement(Node) && Node->GetName().compare(kItem, Qt::CaseInsensitive) == 0; }

// An empty-element tag becomes a start tag followed by its new end tag.
void MakeStartTag(TOstMLNode* Node)
{
    // Null and other node types are left alone, so callers can pass the result of a lookup without
    // testing it.
    if (!Node || Node->GetNodeType() != mlntEmptyTag)
        return;
    const QString name = Node->GetName();
    Node->SetTypeAndText(mlntStartTag, QLatin1Char('<') + name + Node->GetAttributesText() + QLatin1Char('>'));
    TOstMLNode* end = Node->GetRoot()->CreateNode(mlntEndTag, QStringLiteral("</") + name + QLatin1Char('>'));
    Node->InsertAfter(end);
}

// A start tag loses its end tag (children it still holds move behind it) and becomes an
// empty-element tag.
void MakeEmptyTag(TOstMLNode* Node)
{
    if (!Node || Node->GetNodeType() != mlntStartTag)
        return;
    // The end tag has to be found while the node is still a start tag, before its type is changed
    // below.
    TOstMLNode* end = Node->FindEndNode();
    if (Node->GetFirstChild())
        Node->MoveChildrenUp(true);
    if (end) {
        end->Unlink();
        delete end;
    }
    Node->SetTypeAndText(mlntEmptyTag, QLatin1Char('<') + Node->GetName() + Node->GetAttributesText() + QStringLiteral("/>"));
}

int NameLimit(int Kind) { return Kind == 3 ? 32 : 64; }

// Base + Middle + Suffix within the kind's limit: Base is cut, for memos with "..." in
// place of what was cut.
QString FitName(int Kind, const QString& Base, const QString& Middle, const QString& Suffix)
{
    // A negative room is the number of characters too many. For a memo with a 30-character base
    // and the suffix "_PC01", room is 32 - 30 - 5 = -3; the base is cut to 30 - 3 - 3 = 24, and 24
    // + 3 + 5 gives 32. The floor of 0 is needed because left() with a negative count returns the
    // whole string.
    const int room = NameLimit(Kind) - int(Base.size()) - int(Middle.size()) - int(Suffix.size());
    if (room >= 0)
        return Base + Middle + Suffix;
    if (Kind == 3)
        return Base.left(std::max(0, int(Base.size()) + room - 3)) + QStringLiteral("...") + Middle + Suffix;
    return Base.left(std::max(0, int(Base.size()) + room)) + Middle + Suffix;
}

void SetItemAttribute(TOstMLNode* Node, const QString& Name, const QString& Value)
{
    TOstMLAttributes* attributes = Node->GetAttributes();
    attributes->SetValue(Name, Value);
    attributes->UpdateNode();
}

// Tries up to four times with 100 ms between, so a refer file that is not current or a task file
// that is not there yet gets about 300 ms to appear. It takes all of them at once: a current refer
// file, a kind that is shared, and a waiting task file.
bool CanRun(int Kind)
{
    TLxFovIOManager* io = KesGetIOManager();
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt > 0)
            OstDelayMilliseconds(100);
        if (!io || !io->IsReferFileCurrent() || !io->GetParam(0) || !io->GetParam(0)->IsUserDataShared(Kind))
            continue;
        TLxFovAsyncTaskCommandCollection* tasks = io->GetAsyncTaskCommands(Kind);
        if (tasks && KesExistsTaskFile(*tasks))
            return true;
    }
    return false;
}

} // namespace

namespace {

// The first folder that a manual's published files would be written through and that a
// link of the share leads elsewhere; empty when there is none.
QString LinkedManualTarget(TLxFovIOManager* Io, const QString& ManualKey)
{
    const QString sub = QFileInfo(TLxFovIOManager::GetManualSubPath(ManualKey + QStringLiteral("-FX2.osql"))).path();
    for (const QString& folder : {Io->GetSharedFindsFolder(QString(), 0), Io->GetSharedDevicesFolder(QString(), 0),
                                  Io->GetSharedManualsFolder(QString(), 0)}) {
        // A path of "." means the file lies directly in the folder, so nothing is appended.
        const QString target = sub.isEmpty() || sub == QLatin1String(".") ? folder : folder + sub + u'/';
        if (KesIsLinkedSharePath(target))
            return target;
    }
    return QString();
}

} // namespace

// Only kinds 1 to 3 have a tree to update; a method that maps to another kind is turned down here,
// before Execute looks up its file names.
bool KesCanRunUserDataTasks(int Method)
{
    const int kind = KesMethodToAsyncKind(Method);
    return kind >= 1 && kind <= 3 && CanRun(kind);
}

bool KesCanRunExtendedTasks() { return CanRun(0); }

// Splits a name into base and host suffix. "Brakes_PC01" with tag "PC01" gives base "Brakes", the
// name itself as Full, and true; "Brakes" gives base "Brakes", Full "Brakes_PC01", and false. The
// suffix is recognised whatever its case. A Full built here is cut to the kind's limit.
bool KesSplitHostSuffix(int Kind, const QString& Name, const QString& Tag, QString& Full, QString& Suffix,
    QString& Base)
{
    Suffix = QLatin1Char('_') + Tag;
    if (Name.endsWith(Suffix, Qt::CaseInsensitive)) {
        Base = Name.left(Name.size() - Suffix.size());
        Full = Name;
        return true;
    }
    Base = Name;
    Full = FitName(Kind, Base, QString(), Suffix);
    return false;
}

// Ignores case and passes over Self, so an item does not clash with its own name. Null means the
// name is free.
TOstMLNode* KesFindSiblingByName(TOstMLNode* First, TOstMLNode* Self, const QString& Name)
{
    for (TOstMLNode* node = First; node; node = node->GetNextSibling()) {
        if (node != Self && IsElement(node)
            && QString::localeAwareCompare(node->GetAttributes()->GetValue(QStringLiteral("name")).toLower(),
                   Name.toLower()) == 0)
            return node;
    }
    return nullptr;
}

// Finds a name no sibling has. Full is tried first unless Force is set; then a counter goes
// between base and suffix: "Brakes (2)_PC01", "Brakes (3)_PC01" and so on. FitName shortens only
// the base, so the counter survives and each round gives a different name.
void KesMakeUniqueItemName(int Kind, TOstMLNode* First, TOstMLNode* Self, QString& Name, const QString& Full,
    const QString& Suffix, const QString& Base, bool Force)
{
    if (!Force) {
        Name = Full;
        if (!KesFindSiblingByName(First, Self, Name))
            return;
    }
    for (int n = 2;; ++n) {
        Name = FitName(Kind, Base, QStringLiteral(" (") + QString::number(n) + QLatin1Char(')'), Suffix);
        if (!KesFindSiblingByName(First, Self, Name))
            return;
    }
}

// ---------------------------------------------------------------------------------------

TLxDSAsyncTaskTreeUpdate::TLxDSAsyncTaskTreeUpdate(
    TLxDataShareCustomTaskRequestManager* Manager, TLxDataShareTaskCommandItem* Command, int Method)
    : TLxDataShareCustomCommandActionObject(Manager, Command, Method)
    , FTaskManager(Manager)
{
    PrepareLog();
}

bool TLxDSAsyncTaskTreeUpdate::GetLogFileName(QString& FileName)
{
    TLxFovIOManager* io = KesGetIOManager();
    FileName = io ? io->GetLogsFolder() + QStringLiteral("lxdatsrv.log") : QString();
    return false;
}

// An item without a host gets a tag made of the current time, such as "(unknown20250102030405)".
// That tag differs from one second to the next, so a name that got it earlier is not recognised as
// suffixed later.
void TLxDSAsyncTaskTreeUpdate::GetHostTag(const QString& Host, QString& Tag)
{
    Tag = !Host.isEmpty() ? Host
                          : QStringLiteral("(unknown")
                                + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"))
                                + QLatin1Char(')');
}

// If siblings share Item's name, all of them are renamed, each with the tag of its own host:
// "Brakes" from PC01 and from PC02 become "Brakes_PC01" and "Brakes_PC02". Two from PC01 become
// "Brakes_PC01" and "Brakes (2)_PC01". Without a clash nothing changes. Item must already be in
// its final place, since its siblings are what it is compared with.
void TLxDSAsyncTaskTreeUpdate::ResolveNameConflicts(int Kind, TOstMLNode* Root, TOstMLNode* Item)
{
    if (!Item)
        return;
    TOstMLNode* holder = Item->GetParent() ? Item->GetParent() : Root;
    TOstMLNode* first = holder->GetFirstChild();
    const QString name = Item->GetAttributes()->GetValue(QStringLiteral("name"));
    std::vector<TOstMLNode*> nodes;
    for (TOstMLNode* node = first; node; node = node->GetNextSibling()) {
        if (node != Item && IsElement(node)
            && QString::localeAwareCompare(
                   node->GetAttributes()->GetValue(QStringLiteral("name")).toLower(), name.toLower())
                   == 0)
            nodes.push_back(node);
    }
    if (nodes.empty())
        return;
    // Item comes last, so the nodes that were there before choose their names first.
    nodes.push_back(Item);
    for (TOstMLNode* node : nodes) {
        QString tag;
        GetHostTag(node->GetAttributes()->GetValue(QStringLiteral("host")), tag);
        QString full, suffix, base;
        const bool suffixed =
            KesSplitHostSuffix(Kind, node->GetAttributes()->GetValue(QStringLiteral("name")), tag, full, suffix, base);
        QString unique;
        // A name that carries its host suffix already would only give itself again, so it goes
        // straight to the counter.
        KesMakeUniqueItemName(Kind, first, node, unique, full, suffix, base, suffixed);
        SetItemAttribute(node, QStringLiteral("name"), unique);
    }
}

// Applies one queued command to the tree in memory and, where a data file belongs to it, to the
// share's data folder. The tree itself is saved by Execute after the last command, while data
// files are copied or deleted at once.
void TLxDSAsyncTaskTreeUpdate::Replay(
    int Kind, TOstMLNode* Root, TLxFovAsyncTaskCommandItem* Command, const QString& Shared, const QString& Local)
{
    const TLxReferAsyncTaskCommand command = Command->Command;
    if (command == ratcDOC || command == ratcNONE)
        return;
    TLxFovIOManager* io = KesGetIOManager();
    const QString startTag = Command->Field9;
    const QString endTag = Command->Field10;
    // A command that brings an end tag describes an item that can hold children; without one the
    // item is an empty-element tag.
    const bool formStart = !endTag.isEmpty();
    auto find = [&](const QString& Id) {
        return Id.isEmpty() ? nullptr : Root->FindElementByAttribute(kItem, QStringLiteral("iid"), Id);
    };
    // Items are found by their "iid": Field3 is the item itself, Field5 its parent and Field4 the
    // item it follows. Each may be null, as another PC may have removed it from the share's tree.
    TOstMLNode* item = find(Command->Field3);
    TOstMLNode* parent = find(Command->Field5);
    TOstMLNode* prev = find(Command->Field4);
    // An entry in the share's tree may have no "iid" yet. The first item of the same name under
    // the same parent is then adopted and given the command's id. If that item has an id of its
    // own it is a different entry, and the search ends without a match.
    if (!item && !Command->Field6.isEmpty()) {
        for (TOstMLNode* node = (parent ? parent : Root)->GetFirstChild(); node; node = node->GetNextSibling()) {
            if (IsItem(node) && node->GetAttributes()->GetValue(QStringLiteral("name")) == Command->Field6) {
                if (node->GetAttributes()->GetValue(QStringLiteral("iid")).isEmpty()) {
                    SetItemAttribute(node, QStringLiteral("iid"), Command->Field3);
                    item = node;
                }
                break;
            }
        }
    }
    // Brings the item into the form the command describes before its text is replaced, so that
    // start and end tags stay paired. ratcFDR is left out because it does not change an item that
    // exists.
    if (item && command != ratcFDR) {
        if (!formStart && item->GetNodeType() == mlntStartTag)
            MakeEmptyTag(item);
        else if (formStart && item->GetNodeType() == mlntEmptyTag)
            MakeStartTag(item);
    }
    // The parent must be a start tag before anything can be put inside it.
    MakeStartTag(parent);

    // The data file: only a plain name in the kind's staging folder.
    const QString stagingFolder = OstIncludeTrailingBackslash(QFileInfo(Local).path());
    QString name = Command->FileName;
    if (!name.isEmpty()) {
        const bool plain = name != QLatin1String(".") && name != QLatin1String("..")
                           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
        const bool inStaging = Command->FilePath.isEmpty()
                               || QDir::cleanPath(Command->FilePath) == QDir::cleanPath(stagingFolder);
        // Names such as "..", "a/b" or "a\b", or a folder other than the staging one, are refused.
        // Only the data file is dropped: the change to the tree still goes ahead.
        if (!plain || !inStaging) {
            WriteLog(QStringLiteral("AsyncTask Refused DataFile=") + Quoted(Command->FilePath + name));
            name.clear();
        }
    }
    const QString staged = name.isEmpty() ? QString() : stagingFolder + name;
    const QString shared = name.isEmpty() ? QString() : OstIncludeTrailingBackslash(QFileInfo(Shared).path()) + name;
    // The memo data folder is the staging folder itself: the staged file is the local
    // copy then, and stays.
    QString localData = (Kind == 3 && !name.isEmpty()) ? stagingFolder + name : QString();
    const bool stagedIsLocal = !localData.isEmpty() && localData == staged;
    if (stagedIsLocal)
        localData.clear();

    // Puts Node behind prev or, without a prev, at the end of the parent or the root. Behind a
    // prev with children means behind its end tag; straight after the start tag, Node would stand
    // in front of that end tag. A prev or parent that is Node itself is passed over.
    auto place = [&](TOstMLNode* Node, TOstMLNode* End) {
        if (prev && prev != Node) {
            TOstMLNode* after = prev;
            if (prev->GetNodeType() == mlntStartTag)
                if (TOstMLNode* end = prev->FindEndNode())
                    after = end;
            after->InsertAfter(Node);
        } else {
            (parent && parent != Node ? parent : Root)->AppendChild(Node);
        }
        if (End)
            Node->InsertAfter(End);
    };
    auto create = [&] {
        TOstMLNode* node = Root->GetRoot()->CreateNode(formStart ? mlntStartTag : mlntEmptyTag, startTag);
        TOstMLNode* end = formStart ? Root->GetRoot()->CreateNode(mlntEndTag, endTag) : nullptr;
        place(node, end);
        return node;
    };
    auto dataLine = [&](const char* Name) {
        bool exists = false;
        if (!staged.isEmpty())
            exists = io->FileExists(staged, 0, 3);
        WriteLog(QStringLiteral("AsyncTask Cmd=[") + QLatin1String(Name) + QStringLiteral("]:XML=") + Quoted(startTag)
                 + QStringLiteral(",Data=") + Quoted(staged) + QLatin1Char('(') + YesNo(exists) + QLatin1Char(')'));
    };

    // Set by the commands whose data file has to follow to the share after the switch.
    bool carry = false;
    switch (command) {
    case ratcNEW:
        // An item that is there already is overwritten, so replaying the same command again does
        // not add a second one.
        if (item)
            item->SetText(startTag);
        else
            item = create();
        ResolveNameConflicts(Kind, Root, item);
        dataLine("ratcNEW");
        carry = true;
        break;
    case ratcFDR: {
        // An existing folder stays as it is; only a newly made one is checked for name clashes.
        const bool made = !item;
        if (made) {
            item = create();
            ResolveNameConflicts(Kind, Root, item);
        }
        WriteLog(QStringLiteral("AsyncTask Cmd=[ratcFDR]:XML=") + Quoted(item->GetText()) + QStringLiteral(",Newmaked=(")
                 + YesNo(made) + QLatin1Char(')'));
        break;
    }
    case ratcREN:
    case ratcEDT:
        // If the item is gone from the share's tree, the tree stays unchanged, but the data file
        // is still carried over.
        if (item) {
            item->SetText(startTag);
            ResolveNameConflicts(Kind, Root, item);
        }
        dataLine(command == ratcREN ? "ratcREN" : "ratcEDT");
        carry = true;
        break;
    case ratcMOV:
        if (item) {
            // The end tag is a separate node, so it is taken out with the item and put back right
            // behind it.
            TOstMLNode* end = item->GetNodeType() == mlntStartTag ? item->FindEndNode() : nullptr;
            if (end)
                end->Unlink();
            item->Unlink();
            place(item, end);
            // The item has new siblings now, so its name is checked again.
            ResolveNameConflicts(Kind, Root, item);
        }
        dataLine("ratcMOV");
        carry = true;
        break;
    case ratcFRM:
        if (item)
            item->SetText(startTag);
        dataLine("ratcFRM");
        carry = true;
        break;
    case ratcDEL:
        if (item)
            OstMLDeleteNode(item, false);
        WriteLog(QStringLiteral("AsyncTask Cmd=[ratcDEL]:XML=") + Quoted(startTag) + QStringLiteral(",Data=")
                 + Quoted(shared) + QStringLiteral("(True)"));
        // Checked before the deletion, which would otherwise reach a file outside the share's own
        // folders.
        if (!shared.isEmpty() && KesIsLinkedSharePath(shared)) {
            WriteLog(QStringLiteral("AsyncTask Skip Link=") + Quoted(shared));
        } else if (!shared.isEmpty()) {
            if (io->DeleteSharedFile(shared, false)) {
                FResult = true;
                WriteLog(QStringLiteral("AsyncTask Success Delete DataFile=") + Quoted(shared));
            } else {
                WriteLog(QStringLiteral("AsyncTask Error Delete DataFile=") + Quoted(shared));
            }
        }
        break;
    default:
        break;
    }
    // A command without a staged data file is finished here, with just its change to the tree.
    if (!carry || staged.isEmpty() || !io->FileExists(staged, 0, 3))
        return;
    WriteLog(QStringLiteral("AsyncTask Check DataFile=") + Quoted(staged) + QStringLiteral(", ") + Quoted(shared));
    if (shared.isEmpty())
        return;
    if (KesIsLinkedSharePath(shared)) {
        WriteLog(QStringLiteral("AsyncTask Skip Link=") + Quoted(shared));
        return;
    }
    // The staged file is removed only after this copy succeeds; on failure it stays where it is.
    if (!io->SafeCopyFile(staged, shared, 1)) {
        WriteLog(QStringLiteral("AsyncTask Error Copy DataFile=") + Quoted(staged) + QStringLiteral("->") + Quoted(shared));
        return;
    }
    WriteLog(QStringLiteral("AsyncTask Success Copy DataFile=") + Quoted(staged) + QStringLiteral("->") + Quoted(shared));
    if (!localData.isEmpty()) {
        const bool copied = io->SafeCopyFile(staged, localData, 1);
        WriteLog(QLatin1String(copied ? "AsyncTask Success Copy DataFile=" : "AsyncTask Error Copy DataFile=")
                 + Quoted(staged) + QStringLiteral("->") + Quoted(localData));
    }
    if (!stagedIsLocal)
        OstDeleteFile(staged, 0);
    FResult = true;
}

// Updates one kind's tree: takes the queued commands, loads the share's tree as the base, replays
// them, and saves to the share and then locally. True means that something reached the share,
// which can also be just a data file copied or deleted by Replay.
bool TLxDSAsyncTaskTreeUpdate::Execute()
{
    if (FTaskManager)
        FTaskManager->WriteLog(QStringLiteral("TLxDSAsyncTaskTreeUpdate.Execute"));
    const int method = GetMethod();
    if (!KesCanRunUserDataTasks(method))
        return false;
    const int kind = KesMethodToAsyncKind(method);
    const TKindInfo info = KindInfo(kind);
    TLxFovIOManager* io = KesGetIOManager();
    WriteLog(QStringLiteral("AsyncTask Start"));
    FResult = false;
    bool updated = false;
    const QString sharedFolder = io->GetSharedDatabaseFolder();
    if (!io->DirectoryExists(sharedFolder, 0, 3))
        return false;
    TLxFovAsyncTaskCommandCollection* tasks = io->GetAsyncTaskCommands(kind);
    // The merged file goes to the share only where no link of the share leads elsewhere;
    // the commands wait for a share that is whole again.
    const QString sharedTree = TreeFileName(io, kind, true);
    if (KesIsLinkedSharePath(sharedTree)) {
        WriteLog(QStringLiteral("AsyncTask Skip Link=") + Quoted(sharedTree));
        WriteLog(QStringLiteral("AsyncTask NoUpdate end"));
        return false;
    }
    QString temp;
    TOstMLDocumentParser* parser = nullptr;
    try {
        KesForceDataFolder(sharedFolder + QStringLiteral("users/common/"), false, 0);
        // The commands are taken only after the share's folder was found and the link check
        // passed; an earlier return leaves the task file where it is.
        if (!tasks || !KesTakeTaskFile(*tasks))
            return false;
        const QString shared = TreeFileName(io, kind, true);
        QString prepared;
        KesPrepareFilePath(shared, false, 0, prepared);
        const QString local = TreeFileName(io, kind, false);
        WriteLog(QStringLiteral("AsyncTask[") + QLatin1String(info.LogTag) + QStringLiteral("]:") + Quoted(local)
                 + QStringLiteral("->") + Quoted(shared));
        // The merged tree is built in a file next to the local one, so neither the share's nor the
        // local file is touched until the whole tree has been saved.
        temp = local + QStringLiteral(".tmp");
        KesPrepareFilePath(temp, false, 0, prepared);
        OstDeleteFile(temp, 0);
        bool exists = false;
        // Only a check that itself succeeded (0) goes on. An unreachable share is therefore not
        // mistaken for a missing file, which would start a new tree from the stub.
        if (OstCheckFileExists(shared, exists, 1) == 0) {
            // The base is the share's file as the server holds it now: read past the
            // mount's cache, whole, and the one the last writer recorded; a base that
            // stays refused leaves the commands for the next run.
            QByteArray base;
            const auto log = [this](const QString& Line) { WriteLog(QStringLiteral("AsyncTask ") + Line); };
            const bool made = exists ? KesReadTreeBase(shared, QLatin1String(info.Root), true, base, log)
                                     : io->CreateXmlStub(kind, temp);
            if (!made) {
                WriteLog(QLatin1String(exists ? "AsyncTask Error ReadBase:" : "AsyncTask Error CopyFile:")
                         + Quoted(exists ? shared : local) + QStringLiteral("->") + Quoted(temp));
            } else {
                parser = new TOstMLDocumentParser(true);
                TOstMLNode* root = nullptr;
                // An existing base is parsed from the bytes just read, a new one from the stub
                // written to temp.
                if (exists ? !parser->LoadFromBuffer(base) : !parser->LoadFromFile(temp, 1)) {
                    WriteLog(QStringLiteral("AsyncTask Error LoadFile:") + Quoted(temp));
                } else if (!(root = parser->GetRoot()->FindElement(QLatin1String(info.Root)))) {
                    WriteLog(QStringLiteral("AsyncTask Error LoadFile in Root:") + Quoted(temp) + QLatin1Char(':')
                             + Quoted(QLatin1String(info.Root)));
                } else {
                    WriteLog(QStringLiteral("AsyncTask TaskCount=") + QString::number(tasks->GetCount()));
                    // The queue order matters: a later command may name an item that an earlier
                    // one created.
                    for (int i = 0; i < tasks->GetCount(); ++i)
                        Replay(kind, root, tasks->ItemAs<TLxFovAsyncTaskCommandItem>(i), shared, local);
                    // Every saved tree gets a new "fid", whatever the commands changed.
                    SetItemAttribute(root, QStringLiteral("fid"), KesNewFileId());
                    if (parser->SaveToFile(temp, true, 1)) {
                        updated = io->SafeCopyFile(temp, shared, 1);
                        WriteLog(QLatin1String(updated ? "AsyncTask Index Copy Success=" : "AsyncTask Index Copy Error=")
                                 + Quoted(temp) + QStringLiteral("->") + Quoted(shared));
                        if (updated) {
                            // What was written, for the next holder of the lock to check its read.
                            if (!KesRecordTreeCopy(temp, shared, QLatin1String(info.Root)))
                                WriteLog(QStringLiteral("AsyncTask Error Record:")
                                         + Quoted(KesTreeRecordFileName(shared, QLatin1String(info.Root))));
                            // The result now depends on the local copy as well: if it fails, the
                            // run counts as not updated and the taken task file is not deleted.
                            updated = io->SafeCopyFile(temp, local, 1);
                            WriteLog(QLatin1String(updated ? "AsyncTask Index Copy Success="
                                                           : "AsyncTask Index Copy Error=")
                                     + Quoted(temp) + QStringLiteral("->") + Quoted(local));
                        }
                    }
                }
            }
        }
    } catch (const std::exception&) {
        // An exception ends the replay, but the cleanup below still runs, since temp and parser
        // are declared outside the try block.
        updated = false;
    }
    if (!temp.isEmpty())
        OstDeleteFile(temp, 0);
    delete parser;
    if (updated) {
        // Deleted only now that share and local file both hold the merged tree.
        KesDeleteTakenTaskFile(*tasks);
        FResult = true;
        // Tells all top-level windows that the kind has new data; the call does not wait for
        // windows of other threads to handle the message.
        win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxDbConvResMessage(), win::WPARAM(info.Refresh), 0);
        if (FTaskManager && io->GetExclusionControl()->IsUpdateMarkerChanged(method, 0))
            FTaskManager->NotifyDataUpdated(method);
        WriteLog(QStringLiteral("AsyncTask Updated end"));
    } else {
        WriteLog(QStringLiteral("AsyncTask NoUpdate end"));
    }
    return FResult;
}

// ---------------------------------------------------------------------------------------

TLxDSAsyncTaskEntended::TLxDSAsyncTaskEntended(
    TLxDataShareCustomTaskRequestManager* Manager, TLxDataShareTaskCommandItem* Command, int Method)
    : TLxDataShareCustomCommandActionObject(Manager, Command, Method)
    , FTaskManager(Manager)
{
    PrepareLog();
}

bool TLxDSAsyncTaskEntended::GetLogFileName(QString& FileName)
{
    TLxFovIOManager* io = KesGetIOManager();
    FileName = io ? io->GetLogsFolder() + QStringLiteral("lxdatsrv.log") : QString();
    return false;
}

// Publishes the manuals named by the ratcDOC commands in the queue of kind 0. Each manual stands
// alone: one that is skipped because of a link or not published does not hold up the next.
bool TLxDSAsyncTaskEntended::Execute()
{
    if (FTaskManager)
        FTaskManager->WriteLog(QStringLiteral("TLxDSAsyncTaskEntended.Execute"));
    if (!KesCanRunExtendedTasks())
        return false;
    if (FTaskManager)
        FTaskManager->WriteLog(QStringLiteral("TLxDSAsyncTaskEntended - QueryExecutable"));
    TLxFovIOManager* io = KesGetIOManager();
    TLxFovAsyncTaskCommandCollection* tasks = io->GetAsyncTaskCommands(0);
    // The task file is tested last, so it is taken only if there is a collection and the share's
    // folder can be reached.
    if (!tasks || !io->DirectoryExists(io->GetSharedDatabaseFolder() + QStringLiteral("database/finds/"), 0, 3)
        || !KesTakeTaskFile(*tasks))
        return false;
    bool published = false;
    try {
        for (int i = 0; i < tasks->GetCount(); ++i) {
            TLxFovAsyncTaskCommandItem* item = tasks->ItemAs<TLxFovAsyncTaskCommandItem>(i);
            if (item->Command != ratcDOC)
                continue;
            WriteLog(QStringLiteral("AsyncTaskEntended - Move&Copy Network=") + item->Field3);
            // Checked for each manual, because the subfolder depends on its key and a link may
            // affect just one of them.
            const QString linked = LinkedManualTarget(io, item->Field3);
            if (!linked.isEmpty()) {
                WriteLog(QStringLiteral("AsyncTaskEntended - Skip Link=") + Quoted(linked));
                continue;
            }
            if (KesPublishStagedManual(item->Field3, true, false))
                published = true;
        }
    } catch (const std::exception&) {
    }
    // An exception ends the loop, but manuals published before it still count here.
    if (published)
        KesDeleteTakenTaskFile(*tasks);
    return published;
}
