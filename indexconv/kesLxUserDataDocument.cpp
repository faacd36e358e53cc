/*
 * Rewrites the tag attributes of user-data documents and keeps the data files they name in step.
 * Conversion walks the entry tree, copies data files under new names and then saves the document;
 * in an in-place run, DataFileRenames holds back the removal of files until it is known which
 * document stands. Merge walks source and destination together and settles each name clash by host
 * and time as add, replace or drop. FileList links the two: conversion adds the names it made, and
 * merge expects the listed files in the kind's sync folder and updates or removes their names.
 */
#include "kesLxUserDataDocument.h"

#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "kesLxBase.h"
#include "kesLxFovAsyncTaskCommand.h"
#include "kesLxFovIOManager.h"
#include "kesLxFovIOManager.h"
#include "kesLxStartupCheck.h"

#include <QDateTime>

#include <vector>

namespace {

// What differs between the kinds. DataAttribute is the attribute that names the data file; for
// memos it holds the name without its extension, which is why DataFileOf and RenameDataFile treat
// that kind apart.
struct KindInfo {
    const char16_t* Root;
    const char16_t* IidPrefix;
    const char16_t* DataAttribute;
    const char16_t* FileExtension;
};

// The rows must stay in the order of the enum, since the kind's distance from ludkCHECKLIST is the
// index. A kind outside the range gives null, which the exported functions check before they do
// any work.
const KindInfo* InfoOf(TLxUserDataKind Kind)
{
    static const KindInfo infos[] = {
        {u"checklist", u"CL", u"file", u".xml"},
        {u"bookmark", u"BM", u"file", u".bmp"},
        {u"memo", u"ME", u"id", u".memo"},
    };
    if (Kind < ludkCHECKLIST || Kind > ludkMEMO)
        return nullptr;
    return &infos[Kind - ludkCHECKLIST];
}

QString Str(const char16_t* Text)
{
    return QString::fromUtf16(Text);
}

void Log(const QString& Text)
{
    OstWriteLog(Text, QString(), false, false, KesLogSizeLimit);
}

// End tags and text are nodes of the tree too; both walks step over them with this test.
bool IsEntry(const TOstMLNode* Node)
{
    return Node->GetNodeType() == mlntStartTag || Node->GetNodeType() == mlntEmptyTag;
}

QString Attr(TOstMLNode* Node, const QString& Name)
{
    return Node->GetAttributes()->GetValue(Name);
}

void SetAttr(TOstMLNode* Node, const QString& Name, const QString& Value)
{
    Node->GetAttributes()->SetValue(Name, Value);
}

// Changed attributes have to go back into the node before its tag is copied by its text, as
// AppendEntryCopy does, or the document is saved. Each run of SetAttr calls therefore ends with
// this.
void WriteBack(TOstMLNode* Node)
{
    Node->GetAttributes()->UpdateNode(false);
}

QString FolderOf(const QString& FileName)
{
    return OstIncludeTrailingBackslash(OstExtractFileDir(FileName));
}

// Only the part after the last dot is replaced: "a.b.png" with ".xml" gives "a.b.xml". A name
// without a dot, such as a memo's, just gets the extension added.
QString ChangeExtension(const QString& Name, const QString& Extension)
{
    const int dot = Name.lastIndexOf(u'.');
    return (dot < 0 ? Name : Name.left(dot)) + Extension;
}

bool SameText(const QString& A, const QString& B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// Gives the first match ignoring case, or -1; a missing list counts as an empty one, so callers
// need no null check of their own.
int IndexOfText(const QStringList* List, const QString& Text)
{
    if (!List)
        return -1;
    for (int i = 0; i < List->size(); ++i)
        if (SameText(List->at(i), Text))
            return i;
    return -1;
}

// Documents come from other PCs: a data-file name that is more than a bare file name
// would reach outside the folder.
bool IsSafeDataName(const QString& Name, const QString& What)
{
    // An empty name passes because it stands for an entry without a data file, which is no error.
    return Name.isEmpty() || KesCheckSafeFileName(Name, What);
}

// The data-file name of an entry (with ".memo" for memos); empty for none.
QString DataFileOf(TOstMLNode* Node, TLxUserDataKind Kind)
{
    // InfoOf is not checked here, so callers must have ruled out an unknown kind.
    const QString value = Attr(Node, Str(InfoOf(Kind)->DataAttribute));
    if (value.isEmpty() || Kind != ludkMEMO)
        return value;
    return value + QStringLiteral(".memo");
}

QString SyncFolderOf(TLxUserDataKind Kind)
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io)
        return QString();
    switch (Kind) {
    case ludkCHECKLIST:
        return io->GetSyncChecklistFolder(QString(), 0);
    case ludkBOOKMARK:
        return io->GetSyncBookmarkFolder(QString(), 0);
    case ludkMEMO:
        return io->GetSyncMemoFolder(QString(), 0);
    default:
        return QString();
    }
}

// Unix seconds of an entry's "time"; an unreadable time counts as now.
qint64 EntryTime(TOstMLNode* Node)
{
    bool ok = false;
    // The time is hexadecimal: "65000000" reads as 1694498816.
    const qint64 seconds = Attr(Node, QStringLiteral("time")).trimmed().toLongLong(&ok, 16);
    if (!ok || seconds == 0)
        return QDateTime::currentSecsSinceEpoch();
    return seconds;
}

// Only a positive decimal "fdr" makes a folder; a missing, unreadable or zero value makes the
// entry a plain one.
bool IsFolderEntry(TOstMLNode* Node)
{
    bool ok = false;
    const int fdr = Attr(Node, QStringLiteral("fdr")).trimmed().toInt(&ok);
    return ok && fdr > 0;
}

TOstMLNode* FindNamedChild(TOstMLNode* Parent, const QString& ElementName, const QString& Name)
{
    return Parent->FindElementByAttribute(ElementName, QStringLiteral("name"), Name, true);
}

// A copy of an entry's tag as the last child of Parent; a start tag gets its end tag, so
// the document stays well formed.
void AppendEntryCopy(TOstMLDocumentParser* Document, TOstMLNode* Parent, TOstMLNode* Entry)
{
    // The node is created by the root of the destination document, not by the one Entry comes
    // from, so the copy belongs to the tree it is put into.
    TOstMLDocumentRoot* root = Document->GetRoot();
    Parent->AppendChild(root->CreateNode(Entry->GetNodeType(), Entry->GetText()));
    if (Entry->GetNodeType() == mlntStartTag)
        Parent->AppendChild(root->CreateNode(mlntEndTag, QStringLiteral("</") + Entry->GetName() + u'>'));
}

} // namespace

QString KesUserDataRootElement(TLxUserDataKind Kind)
{
    const KindInfo* info = InfoOf(Kind);
    return info ? Str(info->Root) : QString();
}

// With the host "PC1", "Notes_pc1" gives the base "Notes", the full name unchanged and true;
// "Notes" gives the base "Notes", the full name "Notes_PC1" and false. Both outputs are set in
// either case, so the merge can use Full as the next name to try.
bool KesSplitHostSuffix(const QString& Name, const QString& Host, QString& Base, QString& Full)
{
    const QString suffix = u'_' + Host;
    if (Name.size() >= suffix.size() && SameText(Name.right(suffix.size()), suffix)) {
        Full = Name;
        Base = Name.left(Name.size() - suffix.size());
        return true;
    }
    Base = Name;
    Full = Name + suffix;
    return false;
}

namespace {

void DeleteOldDataFile(const QString& FileName)
{
    OstDeleteFile(FileName, 0);
    Log(QStringLiteral("RenameDataFile Delete(\"") + FileName + QStringLiteral("\")"));
}

// The data files of an in-place conversion: the old ones go once the converted document
// has taken the old one's place, the new ones when it could not.
struct DataFileRenames {
    // OldFiles and NewFiles hold full paths for deletion, while NewNames holds bare names, the
    // form in which FileList has them.
    QStringList OldFiles;
    QStringList NewFiles;
    QStringList NewNames;
};

bool RenameDataFile(TOstMLNode* Item, TLxUserDataKind Kind, const QString& SourceFolder, QStringList* FileList,
                    const QString& DestFolder, DataFileRenames* Deferred)
{
    // Copies the data file first and changes the entry only after the copy has succeeded, so each
    // false return leaves the entry's attributes as they were. An entry that names no data file
    // has nothing to do and returns true.
    const KindInfo* info = InfoOf(Kind);
    if (!Item || !info)
        return false;
    const QString dataAttribute = Str(info->DataAttribute);
    const QString old = Attr(Item, dataAttribute);
    if (old.isEmpty())
        return true;
    if (!IsSafeDataName(old, QStringLiteral("RenameDataFile")))
        return false;
    // Check lists use a fixed prefix; bookmarks take it from their "id" and memos from "man", cut
    // to 20 characters. Without a prefix no new name is made.
    QString prefix;
    if (Kind == ludkCHECKLIST)
        prefix = QStringLiteral("CLP");
    else if (Kind == ludkBOOKMARK)
        prefix = Attr(Item, QStringLiteral("id")).left(20);
    else
        prefix = Attr(Item, QStringLiteral("man")).left(20);
    if (prefix.isEmpty())
        return false;
    const QString newId = TLxFovIOManager::NewUniqueId(prefix);
    const QString extension = Str(info->FileExtension);
    // The file is looked for with the kind's extension, whatever the attribute says: a bookmark
    // naming "pic.png" leads to "pic.bmp", and a memo naming "ME7" to "ME7.memo".
    const QString oldFile = ChangeExtension(old, extension);
    const QString newFile = newId + extension;
    // The new name is checked as well, because its prefix may come from attributes of the
    // document.
    if (!IsSafeDataName(oldFile, QStringLiteral("RenameDataFile")) || !IsSafeDataName(newFile, QStringLiteral("RenameDataFile")))
        return false;
    // The safe copy mirrors a missing source by deleting the target and calls that done;
    // here a missing data file is a failed copy. A link would hand the file it leads to,
    // readable by the converting user, to the document's owner.
    const bool linked = KesIsLinkedTaskFile(SourceFolder + oldFile);
    if (linked)
        KesWriteLog(QStringLiteral("RenameDataFile: a link in place of the data file is skipped: ") + SourceFolder + oldFile);
    const bool copied = !linked && OstFileExists(SourceFolder + oldFile, 0)
                        && KesGetIOManager()->SafeCopyFile(SourceFolder + oldFile, DestFolder + newFile, 2);
    Log(QStringLiteral("RenameDataFile Copy(\"") + SourceFolder + oldFile + QStringLiteral("\", \"") + DestFolder
        + newFile + QStringLiteral("\")=") + KesBoolToText(copied));
    // Without its copy the new name would point to no file: the entry keeps the old one.
    if (!copied)
        return false;
    // A memo stores the bare id, the other kinds the id with its extension, matching what
    // DataFileOf expects when it reads the attribute again.
    SetAttr(Item, dataAttribute, Kind == ludkMEMO ? newId : newId + extension);
    WriteBack(Item);
    // The old file goes only when source and destination are the same folder; otherwise the source
    // folder keeps its files. With a Deferred list the deletion is left to the caller, who does
    // not yet know whether the converted document will be stored.
    if (SameText(SourceFolder, DestFolder)) {
        if (Deferred) {
            Deferred->OldFiles.append(SourceFolder + oldFile);
            Deferred->NewFiles.append(DestFolder + newFile);
            Deferred->NewNames.append(newFile);
        } else {
            DeleteOldDataFile(SourceFolder + oldFile);
        }
    }
    if (FileList)
        FileList->append(newFile);
    return true;
}

// Documents come from other PCs and may nest folders without bound: the walk keeps its
// own stack of where each level goes on.
int ConvertItems(TOstMLNode* Parent, TLxUserDataKind Kind, const QString& SourceFolder, QStringList* FileList,
                 const QString& DestFolder, DataFileRenames* Deferred)
{
    const KindInfo* info = InfoOf(Kind);
    if (!Parent || !info)
        return 0;
    int count = 0;
    // Holds, for each folder entered, the sibling to go on with afterwards. If folder A holds A1
    // and is followed by B, B is pushed at A, A1 is handled, and the null after A1 brings B back.
    // A null may be pushed too; it just makes the walk pop once more.
    std::vector<TOstMLNode*> resume;
    for (TOstMLNode* child = Parent->GetFirstChild();;) {
        if (!child) {
            if (resume.empty())
                break;
            child = resume.back();
            resume.pop_back();
            continue;
        }
        TOstMLNode* next = child->GetNextSibling();
        if (!IsEntry(child)) {
            child = next;
            continue;
        }
        // Host and user are replaced as a pair when either is blank, so an entry never combines
        // one PC's host with another's user.
        if (Attr(child, QStringLiteral("host")).trimmed().isEmpty()
            || Attr(child, QStringLiteral("user")).trimmed().isEmpty()) {
            SetAttr(child, QStringLiteral("host"), TLxFovIOManager::GetHostName());
            SetAttr(child, QStringLiteral("user"), TLxFovIOManager::GetUserName());
        }
        // The entry id is always new, for folders too, while an existing time is kept, since the
        // merge later decides by it which entry is newer.
        SetAttr(child, QStringLiteral("iid"), TLxFovIOManager::NewUniqueId(Str(info->IidPrefix)));
        if (Attr(child, QStringLiteral("time")).isEmpty())
            SetAttr(child, QStringLiteral("time"), TLxFovIOManager::GetUnixTimeHex());
        WriteBack(child);
        // The result is not needed here: an entry whose file could not be copied keeps its old
        // name, and is still converted and counted.
        if (SameText(child->GetName(), QStringLiteral("item")))
            RenameDataFile(child, Kind, SourceFolder, FileList, DestFolder, Deferred);
        // Only the entries directly below Parent count.
        if (resume.empty())
            ++count;
        // Going down comes after the count, so a top-level folder counts itself but not its
        // contents: a folder with three items followed by one more item gives 2.
        if (child->GetFirstChild()) {
            resume.push_back(next);
            next = child->GetFirstChild();
        }
        child = next;
    }
    return count;
}

} // namespace

bool KesRenameUserDataFile(TOstMLNode* Item, TLxUserDataKind Kind, const QString& SourceFolder,
                           QStringList* FileList, const QString& DestFolder)
{
    // Without a deferred list, an old data file in the same folder is deleted as soon as its copy
    // is made. The caller then has to save the changed entry, as only that holds the new name.
    return RenameDataFile(Item, Kind, SourceFolder, FileList, DestFolder, nullptr);
}

int KesConvertUserDataItems(TOstMLNode* Parent, TLxUserDataKind Kind, const QString& SourceFolder,
                            QStringList* FileList, const QString& DestFolder)
{
    return ConvertItems(Parent, Kind, SourceFolder, FileList, DestFolder, nullptr);
}

bool KesConvertUserDataDocument(const QString& SourceFile, const QString& DestFile, TLxUserDataKind Kind,
                                QStringList* FileList)
{
    const KindInfo* info = InfoOf(Kind);
    TLxFovIOManager* io = KesGetIOManager();
    if (!info || !io || !io->FileExists(SourceFile, 0, 3))
        return false;
    const QString backup = SourceFile + QStringLiteral(".b$$");
    const QString work = DestFile + QStringLiteral(".w$$");
    // Decides the way of saving: a different destination is written directly, while the same file
    // goes through a work file and two renames.
    const bool inPlace = SameText(SourceFile, DestFile);
    DataFileRenames renames;
    bool result = false;
    try {
        TOstMLDocumentParser parser(true);
        if (!parser.LoadFromFile(SourceFile, 1))
            return false;
        TOstMLNode* root = parser.GetRoot()->FindElement(Str(info->Root));
        // A document without entries gives 0 and is not written. Leaving here skips the cleanup
        // below without loss, because no data file has been renamed when nothing was converted.
        if (!root
            || ConvertItems(root, Kind, FolderOf(SourceFile), FileList, FolderOf(DestFile), inPlace ? &renames : nullptr)
                   == 0)
            return false;
        KesForceDataFolder(OstExtractFileDir(DestFile), true, 0);
        // The converted document gets an id of its own, apart from the new ids of its entries.
        SetAttr(root, QStringLiteral("fid"), KesNewFileId());
        WriteBack(root);
        if (!inPlace)
            return parser.SaveToFile(DestFile, true, 1);
        // Files left under these names by an earlier run are removed first, so that the save and
        // the renames find the names free.
        OstDeleteFile(backup, 0);
        OstDeleteFile(work, 0);
        // Saving to the work file first means that a failed save has not touched the source
        // document.
        result = parser.SaveToFile(work, true, 1);
        // The document stays as it was unless the converted one took its place.
        if (result && OstRenameFile(SourceFile, backup, true, 1)) {
            result = OstRenameFile(work, DestFile, true, 1);
            if (!result)
                OstRenameFile(backup, SourceFile, true, 1);
        } else {
            result = false;
        }
    } catch (...) {
        result = false;
    }
    if (inPlace) {
        OstDeleteFile(backup, 0);
        OstDeleteFile(work, 0);
        // The old document still names the old data files: they stay with it, and the
        // copies made for the new names go.
        for (const QString& file : result ? renames.OldFiles : renames.NewFiles)
            DeleteOldDataFile(file);
        // The copies behind these names have just been deleted, so the caller must not find them
        // in its list. Names that were in the list before the call stay.
        if (!result && FileList) {
            for (const QString& name : renames.NewNames)
                FileList->removeAll(name);
        }
    }
    return result;
}

bool KesMergeUserDataNodes(TOstMLDocumentParser* Document, TOstMLNode* DestParent, TOstMLNode* SourceParent,
                           const QString& Host, const QString& User, TLxUserDataKind Kind, QStringList* FileList)
{
    const KindInfo* info = InfoOf(Kind);
    if (!Document || !DestParent || !SourceParent || !info)
        return false;
    const QString dataAttribute = Str(info->DataAttribute);
    const QString folder = SyncFolderOf(Kind);
    bool result = true;
    // A source folder is merged into its destination folder before the entries after it;
    // the levels under way are kept here, not on the call stack.
    struct Level {
        TOstMLNode* Dest;
        TOstMLNode* Source;
        TOstMLNode* Next;
    };
    // Each level pairs a source folder with the destination folder that takes its entries; Next is
    // the source entry to handle when the level is on top again.
    std::vector<Level> levels{{DestParent, SourceParent, SourceParent->GetFirstChild()}};
    try {
        // A failed file rename ends the walk after the current entry, and KesMergeUserDataDocument
        // then does not save the tree.
        while (result && !levels.empty()) {
            TOstMLNode* const n = levels.back().Next;
            if (!n) {
                levels.pop_back();
                continue;
            }
            // Next is moved on and the parents are copied out before anything is pushed: push_back
            // may move the vector's elements, and after a subfolder the walk must go on behind it.
            levels.back().Next = n->GetNextSibling();
            TOstMLNode* const destParent = levels.back().Dest;
            TOstMLNode* const sourceParent = levels.back().Source;
            if (!IsEntry(n))
                continue;
            // The whole entry is left out, and for a folder everything below it too, since its
            // level is never pushed.
            if (!IsSafeDataName(DataFileOf(n, Kind), QStringLiteral("MergeUserData")))
                continue;
            bool filled = false;
            // Blanks are filled before the comparison below, which needs a host to tell the
            // entries apart and a time to tell which is newer.
            if (Attr(n, QStringLiteral("host")).isEmpty() || Attr(n, QStringLiteral("user")).isEmpty()) {
                SetAttr(n, QStringLiteral("host"), Host);
                SetAttr(n, QStringLiteral("user"), User);
                filled = true;
            }
            if (Attr(n, QStringLiteral("time")).isEmpty()) {
                SetAttr(n, QStringLiteral("time"), TLxFovIOManager::GetUnixTimeHex());
                filled = true;
            }
            if (filled)
                WriteBack(n);
            const QString element = n->GetName();
            const QString name = Attr(n, QStringLiteral("name"));
            TOstMLNode* d = FindNamedChild(destParent, element, name);

            if (IsFolderEntry(n)) {
                if (!d) {
                    // A folder new to the destination gets the Host and User passed in and a fresh
                    // id and time, not those of the source folder. The texts are encoded because
                    // they are put into markup. The end tag is added as the folder's sibling, not
                    // as its child.
                    const QString tag = QStringLiteral(
                        "<item name=\"%1\" host=\"%2\" user=\"%3\" iid=\"%4\" time=\"%5\" lang=\"\" fdr=\"1\" file=\"\">")
                        .arg(OstMLEncode(name), OstMLEncode(Host), OstMLEncode(User),
                             OstMLEncode(TLxFovIOManager::NewUniqueId(Str(info->IidPrefix))),
                             OstMLEncode(TLxFovIOManager::GetUnixTimeHex()));
                    d = Document->GetRoot()->CreateNode(mlntStartTag, tag);
                    destParent->AppendChild(d);
                    destParent->AppendChild(Document->GetRoot()->CreateNode(mlntEndTag, QStringLiteral("</item>")));
                }
                // A folder that already exists keeps its own attributes; only the source folder's
                // entries are merged into it.
                levels.push_back({d, n, n->GetFirstChild()});
                continue;
            }
            // A name not yet used at this level needs no decision, so the entry is copied with the
            // name and data file it has.
            if (!d) {
                AppendEntryCopy(Document, destParent, n);
                continue;
            }

            enum { Add, Replace, Drop } action = Drop;
            const QString nHost = Attr(n, QStringLiteral("host"));
            const QString dHost = Attr(d, QStringLiteral("host"));
            const bool newer = EntryTime(n) > EntryTime(d);
            QString base;
            QString full;
            if (KesSplitHostSuffix(name, nHost, base, full) || SameText(nHost, dHost)) {
                // The same host, or a name that already ends in the host, means two states of one
                // entry. The later time wins, and with equal times the destination's entry stays.
                action = newer ? Replace : Drop;
            } else if (FindNamedChild(sourceParent, element, full) || FindNamedChild(destParent, element, full)) {
                // The name with the host added is already used on one of the two sides, so this
                // entry cannot take it and is dropped.
                action = Drop;
            } else {
                // Entries of different hosts are told apart by name: "Notes" from PC1 meeting
                // "Notes" from PC2 become "Notes_PC1" and "Notes_PC2", and both stay.
                SetAttr(n, QStringLiteral("name"), full);
                WriteBack(n);
                QString dFull;
                if (KesSplitHostSuffix(Attr(d, QStringLiteral("name")), dHost, base, dFull)) {
                    // The destination's name already carries its host, so only the incoming entry
                    // had to be renamed.
                    action = Add;
                } else if (FindNamedChild(destParent, element, dFull)) {
                    // The destination's entry cannot be renamed because its full name is used by
                    // another one. Only one of the two can stay, and again the later time decides.
                    action = newer ? Replace : Drop;
                } else {
                    SetAttr(d, QStringLiteral("name"), dFull);
                    WriteBack(d);
                    action = Add;
                }
            }

            if (action == Add) {
                AppendEntryCopy(Document, destParent, n);
            } else if (action == Replace) {
                // The destination keeps its file name and receives the new content. With
                // "CLP9.xml" listed and "CLP4.xml" in the destination, the first is renamed to the
                // second, and both the list and the entry then say "CLP4.xml". A file that is not
                // listed is left alone, and the entry keeps the name it brought.
                const QString srcFile = DataFileOf(n, Kind);
                const QString dstFile = DataFileOf(d, Kind);
                const int listed = IndexOfText(FileList, srcFile);
                // A destination name that is no bare file name is not renamed to: the
                // entry keeps the file it brought.
                if (!SameText(srcFile, dstFile) && listed >= 0 && !dstFile.isEmpty()
                    && KesCheckSafeFileName(dstFile, QStringLiteral("MergeUserData"))) {
                    if (OstRenameFile(folder + srcFile, folder + dstFile, true, 1)) {
                        (*FileList)[listed] = dstFile;
                        // The attribute is copied as it stands rather than set to dstFile, which
                        // for a memo would include the extension.
                        SetAttr(n, dataAttribute, Attr(d, dataAttribute));
                    } else {
                        result = false;
                    }
                }
                // The destination's entry id outlives the replacement; the other attributes come
                // from the incoming entry through Assign.
                SetAttr(n, QStringLiteral("iid"), Attr(d, QStringLiteral("iid")));
                WriteBack(n);
                d->GetAttributes()->Assign(n->GetAttributes());
                WriteBack(d);
            } else {
                // Only a file that this merge brought along is deleted; any other one may
                // belong to an entry of the destination.
                const QString file = DataFileOf(n, Kind);
                const int listed = file.isEmpty() ? -1 : IndexOfText(FileList, file);
                if (listed >= 0) {
                    // The name leaves the list together with its file, so the list does not name a
                    // file that was dropped.
                    FileList->removeAt(listed);
                    OstDeleteFile(folder + file, 0);
                }
            }
        }
    } catch (...) {
        result = false;
    }
    return result;
}

bool KesMergeUserDataDocument(const QString& DestFile, const QString& SourceFile, const QString& ElementName,
                              TLxUserDataKind Kind, QStringList* FileList)
{
    if (!InfoOf(Kind))
        return false;
    // The merge changes only the trees in memory; the destination document is written after it has
    // returned true.
    try {
        TOstMLDocumentParser dest(true);
        TOstMLDocumentParser source(true);
        if (!dest.LoadFromFile(DestFile, 0) || !source.LoadFromFile(SourceFile, 0))
            return false;
        TOstMLNode* d = dest.GetRoot()->FindElement(ElementName);
        TOstMLNode* s = source.GetRoot()->FindElement(ElementName);
        if (!d || !s)
            return false;
        // Source entries without a host or user are taken as this PC's own.
        if (!KesMergeUserDataNodes(&dest, d, s, TLxFovIOManager::GetHostName(), TLxFovIOManager::GetUserName(), Kind,
                                   FileList))
            return false;
        const QString backup = DestFile + QStringLiteral(".bak");
        // A failed backup does not stop the save; backedUp only makes sure that a failed save is
        // not answered with a copy from a backup that was not made.
        const bool backedUp = KesGetIOManager()->SafeCopyFile(DestFile, backup, 1);
        bool result = dest.SaveToFile(DestFile, true, 1);
        if (!result && backedUp)
            KesGetIOManager()->SafeCopyFile(backup, DestFile, 1);
        OstDeleteFile(backup, 0);
        return result;
    } catch (...) {
        return false;
    }
}
