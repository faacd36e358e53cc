/*
 * Imports the parts chosen from an archive file: fuzzy-word lists, check lists, bookmarks,
 * comments and manuals. ExecuteImport unpacks the requested parts into a work folder, then takes
 * the four user-data kinds one after another and the manuals last. For a user-data kind the
 * current folder is first packed into a backup, the data is then imported by ImportAimaiList or
 * the table-driven ImportTree, and the backup is put back if the kind ends in an error or a
 * cancel. The run object carries the owner window, the job, the position and the error and cancel
 * flags through these steps, so they must run in this order. In append mode g_appendName is shared
 * between the kinds, so that their new folders can bear one name.
 */
#include "LxIEFileImport.h"

#include "IEFileRun.h"
#include "LxImportExportCollection.h"
#include "LxXpkFile.h"
#include "kesLxIEFileUtl.h"

#include "LxConvertManual.h"
#include "LxImportAppendCollection.h"
#include "kesLxDBConvert.h"
#include "kesLxUserDataDocument.h"

#include "LxAimaiCompletCollection.h"
#include "LxUserDataTreeCollection.h"
#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "kesLxFolderFiles.h"
#include "kesLxFovExclusionControl.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinTime.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QLatin1String>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

QString Q(const QString& Text)
{
    return KesIEQuote(Text);
}

TLxFovIOManager* IO()
{
    return KesGetIOManager();
}

// Without a manager or a first parameter set the kind counts as not shared.
bool IsShared(int Method)
{
    TLxFovIOManager* io = IO();
    return io && io->GetParam(0) && io->GetParam(0)->IsSharedFor(Method);
}

QString FolderOf(const QString& File)
{
    return OstIncludeTrailingBackslash(OstExtractFileDir(File));
}

// Only letters, digits, "_" and "-": what a new data-file name may begin with.
QString PlainPrefix(const QString& Text)
{
    QString out;
    // The range test comes with the letter test because isLetterOrNumber() also accepts letters
    // outside ASCII. "é-a 1" becomes "-a1".
    for (const QChar c : Text)
        if (c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'_' || c == u'-'))
            out += c;
    return out;
}

// End tags are nodes of their own beside the start tag, as AppendImportIndexXmlFile creates them,
// so a walk over siblings has to pass over them as well as over text.
bool IsElement(const TOstMLNode* Node)
{
    return Node->GetNodeType() == mlntStartTag || Node->GetNodeType() == mlntEmptyTag;
}

bool IsItem(const TOstMLNode* Node)
{
    return IsElement(Node) && Node->GetName().compare(QLatin1String("item"), Qt::CaseInsensitive) == 0;
}

QString Attr(TOstMLNode* Node, const char* Name)
{
    return Node->GetAttributes()->GetValue(QLatin1String(Name));
}

bool HasElementChild(const TOstMLNode* Node)
{
    for (const TOstMLNode* child = Node->GetFirstChild(); child; child = child->GetNextSibling())
        if (IsElement(child))
            return true;
    return false;
}

// The elements below Node in document order.
std::vector<TOstMLNode*> ElementsBelow(TOstMLNode* Node)
{
    std::vector<TOstMLNode*> found;
    // GetNextNode() runs on past the end of the subtree; the descendant test stops it there. The
    // nodes are collected first, so that a caller can delete nodes while it goes through the list.
    for (TOstMLNode* n = Node->GetFirstChild(); n && n->IsDescendantOf(Node); n = n->GetNextNode())
        if (IsElement(n))
            found.push_back(n);
    return found;
}

// Saves Document as FileName through the copy FileName + ".bak", put back when the save
// fails.
bool SaveWithBackup(TOstMLDocumentParser& Document, const QString& FileName)
{
    const QString backup = FileName + QStringLiteral(".bak");
    // A ".bak" left from earlier is removed first, so that a failed save puts back the content of
    // this call.
    OstDeleteFile(backup, 0);
    // The copy fails when FileName does not exist yet; a failed save then has nothing to put back.
    const bool copied = OstCopyFile(FileName, backup, false, true, 1);
    const bool saved = Document.SaveToFile(FileName, true, 1);
    if (!saved && copied)
        OstRenameFile(backup, FileName, true, 1);
    OstDeleteFile(backup, 0);
    return saved;
}

// The append record's name of this run: chosen by the first kind, taken again by the
// later ones while it is free.
QString g_appendName;

// SendNotifyMessage does not wait for windows of other threads, so a program that hangs cannot
// hold up the import.
void BroadcastConvertResult(win::WPARAM Code)
{
    win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxDbConvResMessage(), Code, 0);
}

// The update marker of a kind that the share holds, and the data-share service told.
void MarkUpdated(int Method)
{
    // The marker is written just for a shared kind, while the service below is told in both cases.
    if (IsShared(Method)) {
        const bool written = IO()->GetExclusionControl()->WriteUpdateMarker(Method, false, 0);
        KesIEFileLog(QStringLiteral("WriteUpdateMarker(") + QString::number(Method) + QStringLiteral(")=") + KesIEBool(written));
    }
    KesDatShareUpdated(Method);
}

// ---- The user-data kinds ----

struct TKind {
    int Item;                 // ieik*
    TLxUserDataKind Data;     // ludk*, ludkEXTENDED for fuzzy words
    // The name under which the kind's errors are logged, and which is handed to the file-name
    // checks.
    const char* Routine;
    const char* Folder;       // below the export tree's "user/"; the name of its backup
    const char* File;         // the kind's document
    const char* Root;
    std::uint16_t Step;
    // Separated by semicolons. Files with these extensions are removed from the kind's folder when
    // an import replaces the data and before a backup is restored, so an extension left out here
    // would let old files survive.
    const char* Extensions;   // the kind's files in its folder
    int Method;
    const char* Word;         // of the log line after the kind
    // Sent as the message's WPARAM after a successful import. It is 0 for fuzzy words, for which
    // ExecuteImport sends a different message.
    win::WPARAM Broadcast;
};

// File and Root stay empty because ImportAimaiList works on a folder of lists and does not go
// through ImportTree, where these two are used.
const TKind kFuzzy = {ieikFUZZY, ludkEXTENDED, "ImportAimaiList", "fuzzy", "", "", 3002, ".xml", recmEXC_FUZZY,
                      "fuzzy", 0};
const TKind kCheck = {ieikCHECK, ludkCHECKLIST, "ImportCheckList", "chklist", "chklist.xml", "checklist", 3003, ".xml",
                      recmAST_CHECKLIST, "chklist", 25};
const TKind kBookmark = {ieikBMARK, ludkBOOKMARK, "ImportBookmarks", "bookmark", "bookmark.xml", "bookmark", 3004,
                         ".xml;.bmp", recmAST_BOOKMARK, "bookmark", 24};
const TKind kMemo = {ieikMEMO, ludkMEMO, "ImportComments", "memo", "memo.xml", "memo", 3005, ".xml;.memo", recmAST_MEMO,
                     "memo", 26};

QString KindFolder(const TKind& Kind, bool UseShared)
{
    TLxFovIOManager* io = IO();
    switch (Kind.Data) {
    case ludkCHECKLIST:
        return io->GetChecklistFolder(false, false, UseShared, 0);
    case ludkBOOKMARK:
        return io->GetBookmarkFolder(false, false, UseShared, 0);
    case ludkMEMO:
        return io->GetMemoFolder(false, false, UseShared, 0);
    default:
        return io->GetFuzzyFolder(UseShared, 0);
    }
}

// Fuzzy words must not be passed here: the default case is the comments' document, whereas in
// KindFolder it is the fuzzy folder.
QString KindFile(const TKind& Kind, bool UseShared)
{
    TLxFovIOManager* io = IO();
    switch (Kind.Data) {
    case ludkCHECKLIST:
        return io->GetChecklistFileName(UseShared, 0);
    case ludkBOOKMARK:
        return io->GetBookmarkFileName(UseShared, 0);
    default:
        return io->GetMemoFileName(UseShared, 0);
    }
}

// The job keeps ownership of the tree. As in KindFile, a kind that is neither check list nor
// bookmark gets the comments.
TLxCustomTreeCollection* KindTree(const TKind& Kind, TLxImportExportCollection* Job)
{
    switch (Kind.Data) {
    case ludkCHECKLIST:
        return Job->CheckLists.get();
    case ludkBOOKMARK:
        return Job->Bookmarks.get();
    default:
        return Job->Comments.get();
    }
}

// The data file an item of the kind names, as the document holds it: the check list's
// or bookmark's "file", the comment's "id" with ".memo".
QString DataFileOfNode(const TKind& Kind, TOstMLNode* Node)
{
    if (Kind.Data == ludkMEMO) {
        // An id "ab12" gives "ab12.memo". An empty id stays empty instead of becoming ".memo",
        // because callers take an empty name as "no data file".
        const QString id = Attr(Node, "id");
        return id.isEmpty() ? id : id + QStringLiteral(".memo");
    }
    return Attr(Node, "file");
}

// The counterpart of DataFileOfNode for a loaded tree. An item of another class than the kind
// expects gives an empty name and is passed over by the callers.
QString DataFileOfItem(const TKind& Kind, TOstCustomTreeItem* Item)
{
    switch (Kind.Data) {
    case ludkCHECKLIST: {
        const auto* item = dynamic_cast<TLxCheckListTreeItem*>(Item);
        return item ? item->File : QString();
    }
    case ludkBOOKMARK: {
        const auto* item = dynamic_cast<TLxBookmarkTreeItem*>(Item);
        return item ? item->File : QString();
    }
    default: {
        const auto* item = dynamic_cast<TLxCommentTreeItem*>(Item);
        return item ? item->GetMemoFileName() : QString();
    }
    }
}

// The first data-file name of Document's items that is no plain name; empty when all
// are plain. Such a name would reach outside the kind's folder: the kind fails.
QString FirstRefusedDataName(const TKind& Kind, const QString& Document)
{
    // A document that does not load or lacks the root element also gives an empty result. Empty
    // therefore does not prove that the document is readable; ImportTree converts and loads the
    // same file afterwards and has failure numbers for both.
    TOstMLDocumentParser parser(true);
    if (!parser.LoadFromFile(Document, 1))
        return QString();
    TOstMLNode* root = parser.GetRoot()->FindElement(QLatin1String(Kind.Root));
    if (!root)
        return QString();
    for (TOstMLNode* node : ElementsBelow(root)) {
        if (!IsItem(node))
            continue;
        const QString name = DataFileOfNode(Kind, node);
        if (!name.isEmpty() && !KesIsPlainDataName(name, QLatin1String(Kind.Routine)))
            return name;
    }
    return QString();
}

// A name for the item's file that its folder in the export tree does not hold yet.
QString NewDataName(const TKind& Kind, TLxImportExportCollection* Job, int Index, const QString& Folder)
{
    // A comment gets a bare id without extension, since its document stores the id and the ".memo"
    // is added on use. The other kinds get a complete file name.
    if (Kind.Data == ludkMEMO) {
        const QString memo = Job->GetCommentMemoFile(Index);
        // The new id keeps the old name's part up to and including the first dash, cut to 20
        // characters: "CMT-0001.memo" gives the prefix "CMT-". Without a dash the prefix is empty.
        const qsizetype dash = memo.indexOf(u'-');
        const QString prefix = PlainPrefix(dash < 0 ? QString() : memo.left(dash + 1).left(20));
        for (;;) {
            const QString id = TLxFovIOManager::NewUniqueId(prefix);
            if (!OstFileExists(Folder + id + QStringLiteral(".memo"), 0))
                return id;
        }
    }
    const bool checkList = Kind.Data == ludkCHECKLIST;
    const QString prefix = checkList ? QStringLiteral("CLP") : PlainPrefix(Job->GetBookmarkId(Index).left(20));
    const QString extension = checkList ? QStringLiteral(".xml") : QStringLiteral(".bmp");
    const QString id = TLxFovIOManager::NewUniqueId(prefix);
    // The id is drawn once and the number counts up until the name is free: the id "CLPx" is tried
    // as "CLPx-1.xml", then as "CLPx-2.xml".
    for (int j = 1;; ++j) {
        const QString name = id + u'-' + QString::number(j) + extension;
        if (!OstFileExists(Folder + name, 0))
            return name;
    }
}

// Index is the item's position in the pre-order list of KesTreeItemsInPreOrder, and NewName is
// what NewDataName returned for the same index: a bare id for a comment, a file name otherwise.
bool RenameDataFile(const TKind& Kind, TLxImportExportCollection* Job, int Index, const QString& Folder,
                    const QString& NewName)
{
    switch (Kind.Data) {
    case ludkCHECKLIST:
        return Job->RenameChecklistFile(Index, Folder, NewName);
    case ludkBOOKMARK:
        return Job->RenameBookmarkFile(Index, Folder, NewName);
    default:
        return Job->RenameCommentFile(Index, Folder, NewName);
    }
}

// The failure numbers of the comment kind run two ahead of the others after the first.
int Number(const TKind& Kind, int N)
{
    // The comments have an extra step, the removal of duplicates, which takes the numbers after 1.
    // A shared failure 2 is thus logged as 4 and 7 as 9, while 1 stays 1.
    return Kind.Data == ludkMEMO && N >= 2 ? N + 2 : N;
}

// What the backup of a kind left: whether a restore may touch the kind's folder.
enum class TBackup { Failed, Nothing, Made };

// The folder a kind is backed up from and restored into: the kind's own, which is the
// user-data root's folder of the kind unless only some kinds are shared.
QString BackupFolder(const TKind& Kind)
{
    return KindFolder(Kind, true);
}

// BackupDir also succeeds without writing an archive when there is nothing to save. Whether the
// archive exists afterwards tells Made from Nothing, and ExecuteImport restores for Made alone.
TBackup BackupKind(TIEFileRun& Run, const TKind& Kind, const QString& BackupFile)
{
    const QString source = BackupFolder(Kind);
    if (!BackupDir(source, BackupFile)) {
        Run.Error(QLatin1String(Kind.Routine), 0, QStringLiteral("BackupDir"), QStringLiteral("sDataPath=") + Q(source));
        return TBackup::Failed;
    }
    return OstFileExists(BackupFile, 0) ? TBackup::Made : TBackup::Nothing;
}

// Cancel check, position, step and backup of a kind; false when the kind must not go on.
bool BeginKind(TIEFileRun& Run, const TKind& Kind, int EndPosition, const QString& BackupFile, TBackup& Backup)
{
    // Set before the first check, so that a return ahead of the backup cannot lead to a restore.
    Backup = TBackup::Failed;
    if (!Run.Continue() || !Run.Advance(10, EndPosition) || !Run.Step(Kind.Step))
        return false;
    Backup = BackupKind(Run, Kind, BackupFile);
    if (Backup == TBackup::Failed)
        return false;
    // At this point the kind's folder is still untouched. After a cancel the archive can go, and
    // Nothing keeps ExecuteImport from clearing and refilling the folder for no reason.
    if (!Run.Continue()) {
        OstDeleteFile(BackupFile, 0);
        Backup = TBackup::Nothing;
        return false;
    }
    return true;
}

// Imports the fuzzy lists file by file. The append choice plays no part here, and success needs at
// least one list written and no error in the run.
bool ImportAimaiList(TIEFileRun& Run, int EndPosition, const QString& BackupFile, const QString& UserFolder,
                      TBackup& Backup)
{
    const TKind& kind = kFuzzy;
    if (!BeginKind(Run, kind, EndPosition, BackupFile, Backup))
        return false;
    TLxFovIOManager* io = IO();
    const QString source = UserFolder + QStringLiteral("fuzzy/");
    const QString dest = io->GetFuzzyFolder(true, 0);
    const QString local = io->GetFuzzyFolder(false, 0);
    const bool shared = IsShared(recmEXC_FUZZY);
    TLxAimaiCompletCollection* dictionary = Run.Job->FuzzyWords.get();
    bool written = false;
    int added = 0;
    // Imports one list and adds the dictionary's word count after it to the total. A failure is
    // recorded and the remaining files are still tried.
    const auto import = [&](const QString& From, const QString& To) {
        bool failed = false;
        int words = 0;
        const bool ok = KesImportFuzzyListFile(From, To, dictionary, false, failed, words);
        if (!ok) {
            Run.Error(QLatin1String(kind.Routine), 1, QStringLiteral("KesImportFuzzyListFile"),
                      QStringLiteral("sSrcXML=") + Q(From));
            return;
        }
        written = true;
        added += dictionary->GetCount();
        // A shared list is also copied to the local folder. The cleaned paths are compared first,
        // because both folders can be the same and the file would then be copied onto itself.
        if (shared && QDir::cleanPath(To) != QDir::cleanPath(local + OstExtractFileName(To))) {
            const bool copied = io->SafeCopyFile(To, local + OstExtractFileName(To), 1);
            KesIEFileLog(QStringLiteral("ImportAimaiList(CopySafetyFile)=") + Q(To) + QStringLiteral("->")
                         + Q(local + OstExtractFileName(To)) + u'=' + KesIEBool(copied));
        }
    };
    // A null list means that no folder of lists is at hand; the single "fuzzy.xml" is then taken
    // instead. ExtractArciveFiles requests both forms for this reason.
    if (std::unique_ptr<QStringList> files = KesListXmlFiles(source)) {
        for (const QString& name : *files) {
            if (!Run.Continue())
                break;
            // The name is appended to the source and the destination folder, so it is checked
            // before either path is built.
            if (!KesCheckSafeFileName(name, QLatin1String(kind.Routine))) {
                Run.Error(QLatin1String(kind.Routine), 1, QStringLiteral("FileName"), QStringLiteral("sSrcXML=") + Q(name));
                continue;
            }
            import(source + name, dest + name);
        }
    } else if (OstFileExists(UserFolder + QStringLiteral("fuzzy.xml"), 0)) {
        import(UserFolder + QStringLiteral("fuzzy.xml"), io->GetFuzzyFileName(Run.Job->Selection, true, 0));
    }
    Run.Job->Xml->SetItemCount(kind.Item, added);
    return written && !Run.ItemError;
}

// Imports a check list, bookmark or comment tree. The extracted document is checked, converted and
// loaded, the data files are copied to the kind's folder, and the finished document is written
// last. Until then the destination still has its old document or, on a replace, none. A false
// result does not by itself mean an error: a cancel or an import left without items ends the same
// way.
bool ImportTree(TIEFileRun& Run, const TKind& Kind, bool Append, int EndPosition, const QString& BackupFile,
                const QString& UserFolder, TBackup& Backup)
{
    const QString routine = QLatin1String(Kind.Routine);
    TLxImportExportXML* xml = Run.Job->Xml.get();
    if (!BeginKind(Run, Kind, EndPosition, BackupFile, Backup))
        return false;
    TLxFovIOManager* io = IO();
    // T and X are the extracted folder and document, S and SX the kind's folder and document with
    // sharing applied, LX the document without it. W lies beside X and serves twice: in append
    // mode it first holds a copy of the existing document, and at the end it takes the finished
    // tree in both modes.
    const QString T = UserFolder + QLatin1String(Kind.Folder) + u'/';
    const QString X = T + QLatin1String(Kind.File);
    const QString S = KindFolder(Kind, true);
    const QString SX = KindFile(Kind, true);
    const QString LX = KindFile(Kind, false);
    const QString W = X + QStringLiteral(".w$$");
    const QString rootName = QLatin1String(Kind.Root);
    // Logs the failure under the kind's own number and sets the item count to 0. It returns false
    // so that the caller can leave in the same statement.
    const auto fail = [&](int N, const QString& What, const QString& Detail) {
        Run.Error(routine, Number(Kind, N), What, Detail);
        xml->SetItemCount(Kind.Item, 0);
        return false;
    };

    // Must come before the other steps, since they join the data-file names from the document to T
    // and S.
    const QString refused = FirstRefusedDataName(Kind, X);
    if (!refused.isEmpty())
        return fail(1, QStringLiteral("DataFileName"), QStringLiteral("sFileName=") + Q(refused));
    // The conversion reads and writes the same file, so X has the current format from here on.
    if (!KesConvertUserDataDocument(X, X, Kind.Data, nullptr))
        return fail(1, QStringLiteral("KesUpdateIndexAndDataFiles"), QStringLiteral("sTmpXML=") + Q(X));
    // Needed when appending only: a replacing import removes the existing comments, so there is
    // nothing an imported one could repeat.
    if (Kind.Data == ludkMEMO && Append) {
        bool error = false;
        bool allDeleted = false;
        if (!OverlapMemoDeleteXmlData(SX, X, rootName, error, allDeleted) || error) {
            // The comments' own step, numbered before the shift of the shared ones.
            Run.Error(routine, 2, QStringLiteral("OverlapMemoDeleteXmlData"), QStringLiteral("sTmpXML=") + Q(X));
            xml->SetItemCount(Kind.Item, 0);
            return false;
        }
        // Every imported comment exists already. This is no error: ItemError stays as it was, so
        // ExecuteImport restores nothing, sends no update and goes on to the next kind.
        if (allDeleted) {
            KesIEFileLog(QStringLiteral("ImportComments:(3)bAllDel ... sTmpXML=") + Q(X));
            xml->SetItemCount(Kind.Item, 0);
            return false;
        }
    }
    TLxCustomTreeCollection* tree = KindTree(Kind, Run.Job);
    if (!tree->LoadFromFile(X, rootName, true))
        return fail(2, QStringLiteral("LoadFromFile"), QStringLiteral("sTmpXML=") + Q(X));

    // Appending to a kind that has no document yet is handled like a replacing import.
    const bool existing = Append && OstFileExists(SX, 0);
    if (existing) {
        OstDeleteFile(W, 0);
        if (!io->SafeCopyFile(SX, W, 1))
            return fail(2, QStringLiteral("CopySafetyFile"), QStringLiteral("sSrcXML=") + Q(SX));
        bool renamed = false;
        // An imported data file whose name exists in the destination gets a new name while it is
        // still in the extracted folder. Otherwise the copy further down would overwrite the data
        // of an existing item.
        const QList<TOstCustomTreeItem*> items = KesTreeItemsInPreOrder(tree);
        for (int i = 0; i < int(items.size()); ++i) {
            const QString file = DataFileOfItem(Kind, items.at(i));
            if (file.isEmpty() || !OstFileExists(S + file, 0))
                continue;
            const QString name = NewDataName(Kind, Run.Job, i, T);
            if (!RenameDataFile(Kind, Run.Job, i, T, name))
                return fail(2, QStringLiteral("RenameFile"), QStringLiteral("sFileName=") + Q(T + file));
            renamed = true;
        }
        // The document must name the renamed files, so it is saved again, but just when a name has
        // changed.
        if (renamed && !tree->SaveToFile(X, rootName))
            return fail(2, QStringLiteral("SaveToFile"), QStringLiteral("sTmpXML=") + Q(X));
    } else {
        // The old files go before the new ones are copied in. The backup from BeginKind is what
        // brings them back if a later step fails.
        KesDeleteFolderFiles(S, QLatin1String(Kind.Extensions), false, false);
    }

    const bool memosShared = Kind.Data == ludkMEMO && IsShared(recmAST_MEMO);
    const QString localMemoFolder = FolderOf(io->GetMemoFileName(false, 0));
    // The pre-order list is taken anew after the renaming, and the file names are read from the
    // items again.
    const QList<TOstCustomTreeItem*> items = KesTreeItemsInPreOrder(tree);
    int failed = 0;
    // Pre-order puts an item's descendants behind it. Going backwards, the loop is done with them
    // before the item itself may be freed, so it does not come back to a pointer below a freed
    // item.
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        if (!Run.Continue())
            break;
        const QString file = DataFileOfItem(Kind, items.at(i));
        if (file.isEmpty())
            continue;
        // A missing data file is just logged. The item stays in the tree and in the count.
        if (!OstFileExists(T + file, 0)) {
            KesIEFileLog(routine + QStringLiteral("(CopySafetyFile) NoExists ") + Q(T + file));
            continue;
        }
        if (!io->SafeCopyFile(T + file, S + file, 1)) {
            Run.Error(routine, Number(Kind, 3), QStringLiteral("CopySafetyFile"), QStringLiteral("sSrcFile=") + Q(T + file));
            // An item whose file could not be copied is taken out of the tree, so that the
            // document does not refer to a file that is not there.
            KesTreeItemsFreeItem(tree, items.at(i));
            ++failed;
            continue;
        }
        if (memosShared && QDir::cleanPath(S) != QDir::cleanPath(localMemoFolder))
            io->SafeCopyFile(T + file, localMemoFolder + file, 1);
    }
    // Five items with one failed copy give 4. Items without a data file are counted as well.
    const int count = int(items.size()) - failed;
    xml->SetItemCount(Kind.Item, count);
    if (Run.Cancelled || Run.ItemError || count <= 0)
        return false;
    // The merge reads its two documents from disk, not from the tree. The tree is therefore saved
    // to X first, the merge of W and X is written over X, and the tree is loaded again to hold the
    // existing and the imported items.
    if (existing) {
        if (!tree->SaveToFile(X, rootName))
            return fail(4, QStringLiteral("SaveToFile"), QStringLiteral("sTmpXML=") + Q(X));
        if (!AppendImportIndexXmlFile(W, X, rootName, Kind.Data))
            return fail(5, QStringLiteral("AppendImportIndexXmlFile"), QStringLiteral("sTmpXML=") + Q(X));
        if (!tree->LoadFromFile(X, rootName, true))
            return fail(6, QStringLiteral("LoadFromFile"), QStringLiteral("sTmpXML=") + Q(X));
    }
    if (!tree->SaveToFile(W, rootName))
        return fail(7, QStringLiteral("SaveToFile"), QStringLiteral("sTmpXML=") + Q(W));
    // The kind's own document is written first and the local one just when its path differs. Both
    // copies must succeed, or the kind fails and its backup is restored.
    bool copied = io->SafeCopyFile(W, SX, 1);
    if (copied && QDir::cleanPath(SX) != QDir::cleanPath(LX))
        copied = io->SafeCopyFile(W, LX, 1);
    if (!copied)
        return fail(8, QStringLiteral("CopySafetyFile"), QStringLiteral("sDesXML=") + Q(SX));
    return true;
}

void LogKind(const TKind& Kind, const QString& UserFolder, const TIEFileRun& Run)
{
    KesIEFileLog(QLatin1String(Kind.Word) + QStringLiteral(" (") + UserFolder + QStringLiteral(") STEP=")
                 + QString::number(Run.Position) + QStringLiteral(" CANCEL=") + KesIEBool(Run.Cancelled)
                 + QStringLiteral(" ItemError=") + KesIEBool(Run.ItemError));
}

// The outcome of a manual's conversion as the import logs it; empty for no failure.
QString ConvertFailure(const TLxConvCheckItem* Item)
{
    switch (Item->State) {
    case lxcsFailed:
        return QStringLiteral("(1)mccmsERROR");
    case lxcsNoFile:
        return QStringLiteral("(2)mccmsNOTEXISTS");
    // A package refused and one that could not be judged are logged alike, as not supported.
    case lxcsRefused:
    case lxcsNotJudged:
        return QStringLiteral("(3)mccmsNOSUPPORT");
    default:
        return QString();
    }
}

// Checks the whole list of manuals before the first one is converted. Unlike the user-data kinds,
// manuals have no backup here, so a missing package is better found before anything has changed.
bool ImportManuals(TIEFileRun& Run, const QString& BaseFolder)
{
    TLxImportExportXML* xml = Run.Job->Xml.get();
    if (!Run.Continue() || !Run.Advance(10, Run.Position + 20) || !Run.Step(3006))
        return false;
    QStringList packages;
    for (int i = 0; i < xml->Manuals->GetCount(); ++i) {
        if (!Run.Continue())
            return false;
        const TLxSelManualItem* manual = xml->Manuals->GetItem(i);
        const QString file = BaseFolder + QStringLiteral("manual/") + manual->FilePath;
        // The name test stands first, so a refused name is not looked up on the disk.
        if (!KesIsSafeFileName(manual->FilePath) || !OstFileExists(file, 0)) {
            Run.Error(QStringLiteral("ImportManuals"), 1, QStringLiteral("NOT Exists"), QStringLiteral("sTmpFile=") + Q(file));
            continue;
        }
        packages.append(file);
    }
    if (Run.ItemError)
        return false;
    // Called by the conversion for a manual at its phases. Phase 0 moves the progress on and, for
    // the last manual, sends the owner window its flag; other phases report the outcome. Returning
    // false on a cancel asks the conversion to stop.
    const TLxConvItemCallback callback = [&Run, xml](void*, TLxConvCheckItem* Item, int Index, int Phase, int LastIndex) {
        if (!Run.Continue())
            return false;
        if (Phase == 0) {
            if (Index == LastIndex)
                KesIEFileSendFlag(Run.Owner, false);
            return Run.Advance(20, Run.Position + 20);
        }
        const QString failure = ConvertFailure(Item);
        if (!failure.isEmpty()) {
            // Packages were added in the order of xml->Manuals, so Index finds the manual for the
            // log. Beyond the list's end the conversion item's own display name is used.
            const TLxSelManualItem* manual = Index < xml->Manuals->GetCount() ? xml->Manuals->GetItem(Index) : nullptr;
            KesIEFileLog(QStringLiteral("ItemError[ManualConvert:") + failure + QStringLiteral("] ... ManualNo=")
                         + Q(manual ? manual->Display : Item->Display) + QStringLiteral(", FileName=") + Q(Item->PackageFile));
            // The error is noted but true is returned, so one failed manual does not keep the
            // following ones from being converted.
            Run.ItemError = true;
        }
        return true;
    };
    QStringList results;
    const int converted =
        ConvertManualList(Run.Owner, packages, true, nullptr, callback, results, win::Now(), false);
    KesIEFileLog(QStringLiteral("ConvertManualList=") + QString::number(converted));
    // The index database is copied to the share before the service is told, so that whoever reacts
    // to the notice finds the new index.
    KesCopyIndexDatabaseToShare();
    if (converted > 0)
        KesDatShareUpdated(recmEXC_DOCUMENT);
    // One converted manual is enough for true, even if others failed. ExecuteImport then still
    // announces the change, while ItemError reports the failures.
    return converted > 0;
}

} // namespace

// ---- Backup and restore ----

bool BackupDir(const QString& SourceFolder, const QString& BackupFile)
{
    const QString folder = OstIncludeTrailingBackslash(SourceFolder);
    // An archive from an earlier run must not remain: BackupKind would take it for the backup of
    // this one, and a restore would bring back old data.
    OstDeleteFile(BackupFile, 1);
    // A folder that does not exist is a success without an archive.
    if (!OstDirectoryExists(folder, 0))
        return true;
    KesForceDataFolder(OstExtractFileDir(BackupFile), false, 1);
    if (TLxXpkFile::CompressDir(BackupFile, 1, folder, false))
        return true;
    // Compressing may fail merely because there is nothing to pack. With empty subfolders alone
    // the result is true, but a single file such as "a.xml" makes it a real failure, and the
    // import must not go on without a backup.
    QList<TKesFolderEntry> entries;
    KesListFolderEntries(folder, true, entries);
    for (const TKesFolderEntry& entry : entries)
        if (!entry.Folder)
            return false;
    return true;
}

bool RestoreDir(const QString& BackupFile, const QString& DestFolder, const QString& RemoveExtensions)
{
    // Tested before anything is deleted: without an archive the destination keeps its files.
    if (!OstFileExists(BackupFile, 0))
        return false;
    const QString folder = OstIncludeTrailingBackslash(DestFolder);
    // Files the import has added are removed before extraction, since unpacking would replace
    // files of the same name but leave the others. Extensions outside the list are left alone.
    KesDeleteFolderFiles(folder, RemoveExtensions, false, false);
    KesForceDataFolder(folder, true, 1);
    const bool result = TLxXpkFile::ExtractDir(BackupFile, folder);
    KesIEFileLog(QStringLiteral("RestoreDir(") + Q(BackupFile) + QStringLiteral(", ") + Q(folder) + QStringLiteral(")=")
                 + KesIEBool(result));
    return result;
}

// ---- Comments ----

bool CompareMemoFileData(const QString& MemoFile1, const QString& MemoFile2, const QString& RootName)
{
    // Tells whether two memo files stand for the same comment. The navigation element must exist
    // in both and match; the other elements count just when both files have them. A file that
    // cannot be read gives false, so the imported comment is kept rather than dropped.
    TOstMLDocumentParser first(true);
    TOstMLDocumentParser second(true);
    if (!first.LoadFromFile(MemoFile1, 1) || !second.LoadFromFile(MemoFile2, 1))
        return false;
    TOstMLNode* a = first.GetRoot()->FindElement(RootName);
    TOstMLNode* b = second.GetRoot()->FindElement(RootName);
    if (!a || !b)
        return false;
    const auto child = [](TOstMLNode* Root, const char* Name) {
        return Root->FindElement(QLatin1String(Name), true);
    };
    const auto same = [](const QString& A, const QString& B, bool IgnoreCase) {
        return A.compare(B, IgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
    };
    // Compares the three attributes and the inner text. The navigation element is compared without
    // regard to case, the marked element with it.
    const auto sameElement = [&](TOstMLNode* A, TOstMLNode* B, bool IgnoreCase) {
        for (const char* name : {"name", "class", "id"})
            if (!same(Attr(A, name), Attr(B, name), IgnoreCase))
                return false;
        return same(A->GetInnerText(), B->GetInnerText(), IgnoreCase);
    };
    TOstMLNode* naviA = child(a, "navielm");
    TOstMLNode* naviB = child(b, "navielm");
    if (!naviA || !naviB || !sameElement(naviA, naviB, true))
        return false;
    TOstMLNode* enumA = child(a, "enum");
    TOstMLNode* enumB = child(b, "enum");
    if (enumA && enumB && (Attr(enumA, "type") != Attr(enumB, "type") || enumA->GetInnerText() != enumB->GetInnerText()))
        return false;
    TOstMLNode* markA = child(a, "markelm");
    TOstMLNode* markB = child(b, "markelm");
    if (markA && markB && !sameElement(markA, markB, false))
        return false;
    TOstMLNode* upA = child(a, "markup");
    TOstMLNode* upB = child(b, "markup");
    if (upA && upB) {
        // A missing or malformed offset becomes -1. The 64-bit type keeps the sum of offset and
        // text length below from overflowing.
        const auto offset = [](TOstMLNode* Node) {
            bool ok = false;
            const int value = Attr(Node, "offset").trimmed().toInt(&ok);
            return ok ? qint64(value) : qint64(-1);
        };
        const qint64 offsetA = offset(upA);
        const qint64 offsetB = offset(upB);
        const QString textA = upA->GetInnerText();
        const QString textB = upB->GetInnerText();
        // Markings are ranges from the offset up to, but not including, offset plus length. Offset
        // 10 with 5 characters and offset 14 with 3 overlap, as 10 < 17 and 14 < 15; offset 15
        // would not, as 15 < 15 fails. Equality is tested apart because two empty texts at one
        // offset do not overlap by this rule.
        const bool equal = offsetA == offsetB && textA == textB;
        const bool overlap = offsetA < offsetB + textB.size() && offsetB < offsetA + textA.size();
        if (!equal && !overlap)
            return false;
    }
    return true;
}

bool OverlapMemoDeleteXmlData(const QString& BaseXml, const QString& ImportXml, const QString& RootName, bool& Error,
                              bool& AllDeleted)
{
    Error = false;
    AllDeleted = false;
    // Without existing comments there are no duplicates. The result is a success and the import
    // document stays unchanged.
    if (!OstFileExists(BaseXml, 0))
        return true;
    TOstMLDocumentParser base(true);
    TOstMLDocumentParser import(true);
    TOstMLNode* baseRoot = base.LoadFromFile(BaseXml, 1) ? base.GetRoot()->FindElement(RootName) : nullptr;
    TOstMLNode* importRoot = import.LoadFromFile(ImportXml, 1) ? import.GetRoot()->FindElement(RootName) : nullptr;
    if (!baseRoot || !importRoot) {
        Error = true;
        return false;
    }
    // The existing comments' memo files by manual.
    const QString baseFolder = FolderOf(BaseXml);
    const QString importFolder = FolderOf(ImportXml);
    // The key is the manual's name in lower case, so an imported comment is compared just with
    // those of the same manual. Ids that are no plain names are left out, because they become part
    // of a path.
    QHash<QString, QStringList> existing;
    for (TOstMLNode* node : ElementsBelow(baseRoot)) {
        const QString manual = IsItem(node) ? Attr(node, "man") : QString();
        const QString id = IsItem(node) ? Attr(node, "id") : QString();
        if (!manual.isEmpty() && !id.isEmpty() && KesIsPlainDataName(id, QStringLiteral("OverlapMemoDeleteXmlData")))
            existing[manual.toLower()].append(baseFolder + id + QStringLiteral(".memo"));
    }
    bool changed = false;
    for (TOstMLNode* node : ElementsBelow(importRoot)) {
        // Only an item written as an empty tag is taken for a comment. One with a start tag is a
        // folder and goes, if at all, through its last child below.
        if (node->GetNodeType() != mlntEmptyTag || !IsItem(node))
            continue;
        const QString manual = Attr(node, "man");
        const QString id = Attr(node, "id");
        if (manual.isEmpty() || id.isEmpty() || !KesIsPlainDataName(id, QStringLiteral("OverlapMemoDeleteXmlData")))
            continue;
        const QString memo = importFolder + id + QStringLiteral(".memo");
        bool duplicate = false;
        // The first match ends the search; one existing twin is enough to drop the imported
        // comment.
        for (const QString& other : existing.value(manual.toLower()))
            if ((duplicate = CompareMemoFileData(other, memo, QStringLiteral("memoelm"))))
                break;
        if (!duplicate)
            continue;
        // Read before the deletion, after which the node can no longer be asked.
        TOstMLNode* parent = node->GetParent();
        OstMLDeleteNode(node, true);
        changed = true;
        // A folder that has lost its last element is removed too. It stands before its children in
        // the collected list, so the loop has passed it and will not meet the deleted node. The
        // root itself is spared.
        if (parent && parent != importRoot && !HasElementChild(parent))
            OstMLDeleteNode(parent, true);
    }
    // Taken from what is left below the root, so a document that held no elements from the start
    // counts as well.
    AllDeleted = !HasElementChild(importRoot);
    KesIEFileLog(QStringLiteral("OverlapMemoDeleteXmlData(") + Q(ImportXml) + QStringLiteral(") bAllDel=")
                 + KesIEBool(AllDeleted));
    if (changed && !SaveWithBackup(import, ImportXml)) {
        Error = true;
        return false;
    }
    return true;
}

// ---- The append record ----

bool AppendImportIndexXmlFile(const QString& BaseXml, const QString& AppendXml, const QString& RootName, int Kind)
{
    // The prefix starts the new folder's unique id. A kind without one, such as fuzzy words,
    // cannot be appended this way.
    const char* prefix = Kind == ludkCHECKLIST ? "CL" : Kind == ludkBOOKMARK ? "BM" : Kind == ludkMEMO ? "ME" : nullptr;
    if (!prefix)
        return false;
    TOstMLDocumentParser base(true);
    TOstMLDocumentParser append(true);
    TOstMLNode* baseRoot = base.LoadFromFile(BaseXml, 1) ? base.GetRoot()->FindElement(RootName) : nullptr;
    TOstMLNode* appendRoot = append.LoadFromFile(AppendXml, 1) ? append.GetRoot()->FindElement(RootName) : nullptr;
    // The new folder is added below the base's root, which therefore has to be a start tag; an
    // empty tag cannot enclose children.
    if (!baseRoot || !appendRoot || baseRoot->GetNodeType() != mlntStartTag)
        return false;
    // Looks at the top level alone, since the new folder is placed there.
    const auto taken = [baseRoot](const QString& Name) {
        for (TOstMLNode* child = baseRoot->GetFirstChild(); child; child = child->GetNextSibling())
            if (IsItem(child) && Attr(child, "name") == Name)
                return true;
        return false;
    };
    QString name = g_appendName;
    // The first kind to append takes the current time as the name, and later kinds use the same
    // one. If it is taken, the time is read again and " (2)", " (3)" and so on are tried.
    // g_appendName keeps the first kind's choice even when a later kind had to pick another name.
    if (name.isEmpty() || taken(name)) {
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        name = stamp;
        for (int n = 2; taken(name); ++n)
            name = stamp + QStringLiteral(" (") + QString::number(n) + u')';
        if (g_appendName.isEmpty())
            g_appendName = name;
    }
    // The values are put into raw tag text, where a quote or angle bracket in a user name would
    // break the attribute.
    const auto e = [](const QString& Text) { return OstMLEncode(Text); };
    // The five values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls a "%3" inside a host name would be taken for a marker.
    const QString tag = QStringLiteral("<item name=\"%1\" host=\"%2\" user=\"%3\" iid=\"%4\" time=\"%5\" lang=\"\" fdr=\"1\" file=\"\">")
                            .arg(e(name), e(TLxFovIOManager::GetHostName()), e(TLxFovIOManager::GetUserName()),
                                 e(TLxFovIOManager::NewUniqueId(QLatin1String(prefix))),
                                 e(TLxFovIOManager::GetUnixTimeHex()));
    TOstMLDocumentRoot* document = base.GetRoot();
    TOstMLNode* folder = document->CreateNode(mlntStartTag, tag);
    baseRoot->AppendChild(folder);
    // The end tag is added beside the folder, not below it, and the copies go below the folder's
    // start tag, so they are written between the two.
    baseRoot->AppendChild(document->CreateNode(mlntEndTag, QStringLiteral("</item>")));
    // The imported nodes copied below the new folder, each with what lies below it; the
    // levels under way are kept here, not on the call stack.
    std::vector<std::pair<TOstMLNode*, TOstMLNode*>> levels; // source node, its copy
    for (TOstMLNode* node = appendRoot->GetFirstChild(); node; node = node->GetNextSibling())
        levels.push_back({node, folder});
    // The list is used as a stack from its end, so the nodes are put in backwards: for A and B the
    // order is B, A, and A is taken first. The children are added in reverse below for the same
    // reason, which keeps the document order.
    std::reverse(levels.begin(), levels.end());
    while (!levels.empty()) {
        auto [source, parent] = levels.back();
        levels.pop_back();
        // The copy is created by the base document from the source's type and text, so it does not
        // depend on the appended document, which goes away at the end of the function.
        TOstMLNode* copy = document->CreateNode(source->GetNodeType(), source->GetText());
        parent->AppendChild(copy);
        std::vector<std::pair<TOstMLNode*, TOstMLNode*>> children;
        for (TOstMLNode* child = source->GetFirstChild(); child; child = child->GetNextSibling())
            children.push_back({child, copy});
        levels.insert(levels.end(), children.rbegin(), children.rend());
    }
    // The merged document replaces AppendXml; BaseXml has only been read.
    return SaveWithBackup(base, AppendXml);
}

// ---- The run ----

bool ExtractArciveFiles(win::HWND OwnerWindow, TLxImportExportCollection* Job, const QString& XpkFile,
                        bool& Cancelled, const QString& BaseFolder)
{
    TLxImportExportXML* xml = Job->Xml.get();
    // One request for a folder or file to unpack. The count matters, because the result at the end
    // is judged by it.
    QStringList requests;
    if (xml->GetItemCount(ieikFUZZY) >= 1) {
        requests << QStringLiteral("user/fuzzy/") << QStringLiteral("user/fuzzy.xml");
        KesDatShareUpdated(recmEXC_FUZZY);
    }
    const std::pair<int, int> kinds[] = {{ieikCHECK, recmAST_CHECKLIST}, {ieikBMARK, recmAST_BOOKMARK}, {ieikMEMO, recmAST_MEMO}};
    // Runs parallel to kinds: the entries at the same index belong together.
    const char* const folders[] = {"user/chklist/", "user/bookmark/", "user/memo/"};
    for (int i = 0; i < 3; ++i) {
        if (xml->GetItemCount(kinds[i].first) > 0) {
            requests << QLatin1String(folders[i]);
            KesDatShareUpdated(kinds[i].second);
        }
    }
    if (xml->HasManualKinds())
        for (int i = 0; i < xml->Manuals->GetCount(); ++i)
            requests << QStringLiteral("manual/") + xml->Manuals->GetItem(i)->FilePath;
    // With nothing to unpack the result is false, which ExecuteImport treats like a failed
    // extraction.
    if (requests.isEmpty())
        return false;
    const int extracted = TLxXpkFile::ExtractParts(OwnerWindow, XpkFile, BaseFolder, Cancelled, requests);
    KesIEFileLog(QStringLiteral("ExtractArciveFiles(") + Q(XpkFile) + QStringLiteral(")=") + QString::number(extracted)
                 + u'/' + QString::number(requests.size()));
    // Fuzzy words, check lists and two manuals make 2 + 1 + 2 = 5 requests, so fewer than 5
    // extracted parts is a failure.
    return extracted >= requests.size() && !Cancelled;
}

// True means that the run reached its end, not that everything was imported: a kind that failed or
// was cancelled shows in ItemError and Cancelled, which the caller has to read as well.
bool ExecuteImport(win::HWND OwnerWindow, TLxImportExportCollection* Job, bool Append, bool& ItemError,
                   bool& Cancelled, const QString& WorkFolder)
{
    ItemError = false;
    Cancelled = false;
    int position = 0;
    TIEFileRun run(OwnerWindow, Job, ItemError, Cancelled, position);
    TLxImportExportXML* xml = Job->Xml.get();
    // A name left from an earlier run in the same process would otherwise be used again.
    g_appendName.clear();
    KesIEFileLog(QStringLiteral("ExecuteImport(ATempPath=") + Q(WorkFolder) + u')');
    if (!run.Step(3000))
        return false;
    // One entry more than there are kinds; the last holds the end of the whole scale.
    std::int32_t steps[ieikCount + 1];
    xml->GetProgressSteps(10, 100, steps);
    // With steps[ieikCount] at 200 the scale ends at 210, and the first advance goes to 20.
    const int total = steps[ieikCount] + 10;
    if (!run.Total(total) || !run.Step(3001) || !run.Advance(steps[ieikCount] / 10, steps[ieikCount] / 10))
        return false;

    const QString base = WorkFolder + QStringLiteral("foledata/");
    KesForceDataFolder(base, false, 1);
    const QString xpk = xml->FileName;
    bool extracted = ExtractArciveFiles(OwnerWindow, Job, xpk, Cancelled, base);
    if (!extracted && !Cancelled) {
        // A file on a medium that fails is read once more from a copy in the work folder.
        const QString copy = WorkFolder + OstExtractFileName(xpk);
        // A file that already lies in the work folder is not copied onto itself, and the failed
        // extraction then stands. A cancelled extraction is not tried again either.
        if (QDir::cleanPath(OstExtractFileDir(xpk)).compare(QDir::cleanPath(WorkFolder), Qt::CaseInsensitive) != 0) {
            if (!OstCopyFile(xpk, copy, false, true, 1))
                return false;
            extracted = ExtractArciveFiles(OwnerWindow, Job, copy, Cancelled, base);
        }
    }
    if (!extracted || Cancelled || !run.Continue())
        return false;
    position = total;
    run.Advance(0, total);
    // The import proper gets a scale of its own: the steps are computed anew with other weights
    // and the position starts at 0 again.
    xml->GetProgressSteps(20, 30, steps);
    position = 0;
    if (!run.Total(steps[ieikCount]))
        return false;
    const QString backup = WorkFolder + QStringLiteral("backup/");
    KesForceDataFolder(backup, false, 1);
    const QString user = base + QStringLiteral("user/");

    const TKind* kinds[] = {&kFuzzy, &kCheck, &kBookmark, &kMemo};
    // The kinds run in this order and the first error or cancel ends the loop. Kinds finished
    // before that keep their imported data; just the one that broke off is restored.
    for (const TKind* kind : kinds) {
        if (Cancelled || ItemError || !run.Continue())
            break;
        if (xml->GetItemCount(kind->Item) <= 0)
            continue;
        const QString backupFile = backup + QLatin1String(kind->Folder) + QStringLiteral(".zip");
        TBackup made = TBackup::Failed;
        const bool done = kind == &kFuzzy
                              ? ImportAimaiList(run, steps[kind->Item], backupFile, user, made)
                              : ImportTree(run, *kind, Append, steps[kind->Item], backupFile, user, made);
        // The flags decide here, not the result: a kind that returned false without an error or
        // cancel is neither restored nor announced.
        if (Cancelled || ItemError) {
            if (made == TBackup::Made)
                RestoreDir(backupFile, BackupFolder(*kind), QLatin1String(kind->Extensions));
        } else if (done) {
            MarkUpdated(kind->Method);
            if (kind == &kFuzzy)
                win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxReaderAimaiUpdate(), 0, 0);
            else
                BroadcastConvertResult(kind->Broadcast);
        }
        // Set to the kind's end even if it stopped early, so that the next kind starts from its
        // proper place on the scale.
        position = steps[kind->Item];
        LogKind(*kind, user, run);
    }
    if (!Cancelled && !ItemError && xml->HasManualKinds()) {
        // The manuals follow the last user-data kind, so the position is put at the comments' end
        // even when no comments were selected.
        position = steps[ieikMEMO];
        if (ImportManuals(run, base)) {
            MarkUpdated(recmEXC_DOCUMENT);
            BroadcastConvertResult(20);
        }
        KesIEFileLog(QStringLiteral("manuals (") + base + QStringLiteral(") STEP=") + QString::number(position)
                     + QStringLiteral(" CANCEL=") + KesIEBool(Cancelled) + QStringLiteral(" ItemError=")
                     + KesIEBool(ItemError));
        // Sent after the manuals whether or not one of them was converted.
        KesDatShareUpdated(recmEXC_IMPORT);
        if (!Cancelled && !ItemError) {
            position = steps[ieikCount];
            run.Advance(0, steps[ieikCount]);
        }
    }
    return true;
}
