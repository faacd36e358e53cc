// The read manager's tree services: reloading, saving and deleting in the navigation
// trees so that the user's folder states, selection and editing survive a rebuild, and
// telling the other viewer windows of this PC which tree changed.

#include "LxReadManager.h"

#include "LxDocumentTreeView.h"
#include "LxTopicsTreeView.h"
#include "LxUserDataTreeView.h"

#include "LxDBTopicsDatabse.h"
#include "LxManagerCategoryLanguages.h"

#include "OstIOUtl.h"
#include "kesLxCompanion.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "VclForms.h"

#include "WinProcess.h"
#include "WinTime.h"

#include <QFile>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The rebuild every reload runs in: the view's item events are off, the collection is
// in an update, the folder structure is copied first and its open states put back
// afterwards. Every step after the lock also runs when filling fails.
void RebuildBracket(TLxCustomTreeView* View, bool SaveViewState, const std::function<void()>& Fill)
{
    // A null view ends it here without calling Fill, so anything a caller needs done regardless
    // has to stand outside the callback.
    if (!View)
        return;
    // A view whose model is of another type is still locked, filled and repainted; only the update
    // and the folder copy are left out.
    auto* collection = dynamic_cast<TLxCustomTreeCollection*>(View->GetItemsModel());
    View->Lock();
    if (collection)
        collection->BeginUpdate(SaveViewState);
    View->DoubleBuffered = View->Items()->Count() > 0;
    // Copied before Fill runs, because Fill may clear the collection and take the folders' open
    // states with it. The copy belongs to this function.
    std::unique_ptr<TLxCustomTreeCollection> folders(collection ? collection->CloneFolders() : nullptr);
    try {
        Fill();
    } catch (...) {
    }
    // The states go back while the collection is still in its update, and the copy is freed before
    // EndUpdate closes it. EndUpdate and Unlock undo BeginUpdate and Lock in reverse order.
    if (collection && folders)
        collection->MergeFolders(folders.get(), false);
    folders.reset();
    if (collection)
        collection->EndUpdate();
    View->DoubleBuffered = View->Items()->Count() > 0;
    View->Unlock();
    View->Invalidate();
}

// What the three user-data trees differ in.
struct TUserDataKind {
    // NotifyTreeSaved posts this number as it stands, so the sending and receiving windows must
    // agree on it. The two strings below it serve only the sweep after a delete of everything.
    win::WPARAM Notice;      // the code told to the other viewers after a save
    QString Extension;       // of the leftover files deleted with everything
    QString Prefix;          // their name prefix
};

// The codes do not follow the order of these lines: bookmarks post 24, comments 26 and checklists
// 25, while SaveDocumentTree posts 21.
const TUserDataKind BookmarkKind{24, QStringLiteral(".bmp"), QString()};
const TUserDataKind CommentKind{26, QStringLiteral(".memo"), QString()};
const TUserDataKind CheckListKind{25, QStringLiteral(".xml"), QStringLiteral("CLP")};

// Without an IO manager these three return an empty folder. ItemFile then gives no file and
// DeleteItems skips its sweep, so a delete still clears the tree but touches no files.
QString BookmarkFolder(TLxFovIOManager* IO) { return IO ? IO->GetBookmarkFolder(false, true, false, 0) : QString(); }
QString MemoFolder(TLxFovIOManager* IO) { return IO ? IO->GetMemoFolder(false, true, false, 0) : QString(); }
QString CheckListFolder(TLxFovIOManager* IO) { return IO ? IO->GetChecklistFolder(false, true, false, 0) : QString(); }

// The file an item names inside Folder: only a plain name is taken (the trees come from
// files other PCs write); anything else is logged and gives no file.
QString ItemFile(const QString& Folder, const QString& Name, const QString& What)
{
    // The empty checks come first, so an item that has no file name is passed over before the name
    // check sees it.
    if (Folder.isEmpty() || Name.isEmpty() || !KesIsPlainDataName(Name, What))
        return QString();
    return OstIncludeTrailingBackslash(Folder) + Name;
}

// Folders give an empty name, which the delete code reads as "no file to remove". The text passed
// last tells the name check which operation asked.
QString BookmarkFile(TLxFovIOManager* IO, TLxBookmarkTreeItem* Item)
{
    return Item && !Item->Folder ? ItemFile(BookmarkFolder(IO), Item->File, QStringLiteral("DeleteBookmarks")) : QString();
}

// Works like BookmarkFile, except that the name comes from GetMemoFileName() and not from a File
// field.
QString CommentFile(TLxFovIOManager* IO, TLxCommentTreeItem* Item)
{
    return Item && !Item->Folder ? ItemFile(MemoFolder(IO), Item->GetMemoFileName(), QStringLiteral("DeleteComments"))
                                 : QString();
}

QString CheckListFile(TLxFovIOManager* IO, TLxCheckListTreeItem* Item)
{
    return Item && !Item->Folder ? ItemFile(CheckListFolder(IO), Item->File, QStringLiteral("DeleteCheckLists"))
                                 : QString();
}

TLxCustomTreeItem* NodeItem(vcl::TTreeNode* Node)
{
    // Data is an untyped pointer, so it is first cast to TOstTreeItem, the type the nodes are
    // taken to hold, and only then tested. A null node, null data or an item of another class all
    // end as null.
    return Node ? dynamic_cast<TLxCustomTreeItem*>(static_cast<TOstTreeItem*>(Node->Data)) : nullptr;
}

// The items a delete takes, in tree order: every item (All) or those of the selected
// nodes and those flagged selected, each with its direct children.
QList<TLxCustomTreeItem*> CollectDeletions(TLxCustomTreeView* View, bool All)
{
    QList<TLxCustomTreeItem*> result;
    // Drops nulls and repeats. With a parent P and its child C both selected, C is met once as P's
    // child and again at its own node, and the list still reads P, C. The search is linear, so the
    // cost grows with the square of the number of items.
    auto take = [&result](TLxCustomTreeItem* Item) {
        if (Item && !result.contains(Item))
            result.append(Item);
    };
    vcl::TTreeNodes* nodes = View->Items();
    for (int i = 0; i < nodes->Count(); ++i) {
        vcl::TTreeNode* node = nodes->Item(i);
        TLxCustomTreeItem* item = NodeItem(node);
        if (!item)
            continue;
        // Either mark is enough: the node's selection in the control or the item's own Selected
        // flag.
        if (All || node->GetSelected() || item->Selected) {
            take(item);
            for (int c = 0; c < item->GetCount(); ++c)
                take(dynamic_cast<TLxCustomTreeItem*>(item->GetChild(c)));
        }
    }
    if (All) {
        // Items without a node (inside a closed folder that never showed) go too.
        auto* collection = dynamic_cast<TLxCustomTreeCollection*>(View->GetItemsModel());
        for (TOstCustomTreeItem* it = collection ? collection->GetFirstItem() : nullptr; it; it = it->GetNext())
            take(dynamic_cast<TLxCustomTreeItem*>(it));
    }
    return result;
}

// An item still in the collection (a parent freed before it took it along).
bool StillThere(TOstTreeItems* Collection, TOstCustomTreeItem* Item)
{
    // A null collection counts as "not there", so the caller skips the item.
    return Collection && Item && Collection->Contains(Item);
}

// The delete of a user-data kind: from the last collected item to the first its file goes,
// the view hears of it as deleted and the item is freed.
template <class ItemClass>
int DeleteItems(TLxCustomTreeView* View, bool All, const QString& Folder, const TUserDataKind& Kind,
                const std::function<QString(ItemClass*)>& FileOf, const QList<TLxCustomTreeItem*>* Chosen)
{
    TLxFovIOManager* io = KesGetIOManager();
    TOstTreeItems* collection = View->GetItemsModel();
    int deleted = 0;
    View->Lock();
    // The update and the lock stay open over the whole loop and are closed below, after the catch,
    // so an exception while deleting cannot leave the view locked.
    collection->BeginUpdate(true);
    try {
        // The list is complete before the first delete, since deleting changes the node indexes
        // that CollectDeletions walks. A Chosen list replaces both the selection and the All
        // collection.
        const QList<TLxCustomTreeItem*> items = Chosen ? *Chosen : CollectDeletions(View, All);
        // Parents stand before their children in a collected list, so going backwards frees the
        // children first and lets each remove its own file. For P, C the order is C, then P. The
        // index is signed so that the loop can end at -1.
        for (qsizetype i = items.size() - 1; i >= 0; --i) {
            TLxCustomTreeItem* item = items.at(i);
            // This must come before the cast below: an item freed together with its parent may no
            // longer be touched.
            if (!StillThere(collection, item))
                continue;
            // An item of another class gets no file deleted but still leaves the tree.
            auto* typed = dynamic_cast<ItemClass*>(item);
            // The file name is read from the item, so it has to be fetched before the item is
            // freed.
            const QString file = typed ? FileOf(typed) : QString();
            if (!file.isEmpty() && io)
                io->DeleteSharedFile(file, false, 0);
            // Reported before the delete, while the item the view is told about still exists.
            View->DoModified(item, ratcDEL);
            delete item;
            ++deleted;
        }
    } catch (...) {
    }
    // A sweep for files that no item names any more, matched by the kind's prefix and extension;
    // for checklists that is CLP and .xml. It also runs when the loop above stopped on an
    // exception.
    if (All && io && !Folder.isEmpty())
        io->DeleteSharedFiles(Folder, Kind.Prefix, Kind.Extension, 0);
    collection->EndUpdate();
    View->Unlock();
    // Counts the items freed by this loop; those skipped because they were already gone are not in
    // it.
    return deleted;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Reloads

void TLxReadManager::ReloadManualList()
{
    // Without the index database or the list object the old contents stay, because the return
    // comes before Clear.
    if (!FIndexDatabase || !FAllManuals)
        return;
    const TLxLanguageSelection selection = GetSelection();
    FAllManuals->Clear();
    FIndexDatabase->GetManualTable()->EnumManualIDNoTitle(selection, FAllManuals.get());
    FIndexDatabase->GetCategoryTable()->EnumManualModelList(selection, FAllManuals.get());
    FIndexDatabase->ReadIllusts(selection);
}

void TLxReadManager::ReloadDocumentTree(TLxCustomDocumentTreeView* View, int Index, bool ReloadList,
                                        win::DWORD LanguageId)
{
    if (!View)
        return;
    // Marks the checked model types as no longer valid before anything is read again.
    if (FCheckedModelTypes)
        FCheckedModelTypes->Valid = 0;
    // Has to run before the bracket: it reads the illustrations again, and the category query
    // below is handed that collection.
    if (ReloadList)
        ReloadManualList();
    TLxDocumentTreeCollection* collection = View->GetCollection();
    RebuildBracket(View, true, [&] {
        if (!FIndexDatabase)
            return;
        // The query runs for the one language the caller passed, not for the manager's current
        // selection.
        TLxLanguageSelection single;
        single.Main = LanguageId;
        const TLxManagerCategoryLanguages languages(this);
        FIndexDatabase->GetCategoryTable()->QueryCategory(&languages, Index, FIndexDatabase->GetIllustsCollection(),
                                                          collection, single);
        if (collection->GetCount() == 0)
            return;
        // A scratch collection without a view. It takes over the languages and kinds of the real
        // one before loading, as LoadFromUserFile itself is told only the index.
        TLxDocumentTreeCollection saved(nullptr);
        saved.SetLanguage(collection->GetLanguage());
        saved.SetLanguageId(collection->GetLanguageId());
        saved.SetSecondLanguage(collection->GetSecondLanguage());
        saved.AuthorKind = collection->AuthorKind;
        saved.TypeKind = collection->TypeKind;
        // The user's stored arrangement is laid over the fresh query result. If there is no
        // readable file, the tree keeps the order the database gave.
        if (saved.LoadFromUserFile(Index))
            collection->CopyFrom(&saved, false);
    });
    // Stands after the bracket so that the file is written with the folder states already merged
    // back.
    collection->SaveToUserFile(Index);
}

void TLxReadManager::ReloadTypeTree(TLxCustomDocumentTreeView* View, int Mode)
{
    if (!View)
        return;
    // Unlike ReloadDocumentTree, this neither reads nor writes a user file; the tree comes from
    // the database alone.
    TLxDocumentTreeCollection* collection = View->GetCollection();
    RebuildBracket(View, true, [&] {
        if (!FIndexDatabase)
            return;
        const TLxManagerCategoryLanguages languages(this);
        FIndexDatabase->GetCategoryTable()->QueryTypes(&languages, Mode, FIndexDatabase->GetIllustsCollection(),
                                                       collection, GetSelection());
        // Sorted like a first arrangement: nothing of the user's to keep here.
        collection->CopyFrom(nullptr, true);
    });
}

void TLxReadManager::ReloadNumberTree(TLxCustomDocumentTreeView* View)
{
    if (!View)
        return;
    TLxDocumentTreeCollection* collection = View->GetCollection();
    // The document numbers are shown as the query delivers them, with no CopyFrom step afterwards.
    // Open folders are still kept by the bracket.
    RebuildBracket(View, true, [&] {
        if (FIndexDatabase)
            FIndexDatabase->GetCategoryTable()->QueryDocumentNos(GetSelection(), collection);
    });
}

namespace {

// The reload of a user-data tree: the selected item and an in-place edit on it survive.
template <class View>
void ReloadUserDataTree(View* AView, bool SaveFirst, const TLxLanguageSelection& Selection)
{
    if (!AView)
        return;
    // Loading reads the tree from its file, so changes held only in memory must be written first
    // if they are to come back. No notice is posted to the other viewers here.
    if (SaveFirst)
        AView->SaveToFile(Selection);
    // The selection is remembered by item id, because node and item pointers do not outlive the
    // reload.
    vcl::TTreeNode* selected = AView->GetSelected();
    TLxCustomTreeItem* selectedItem = NodeItem(selected);
    const QString selectedId = selectedItem ? selectedItem->GetItemId() : QString();
    // Counts as editing both when the editor is open on the selected node and when the node is
    // only armed for one.
    const bool editing =
        selected && (AView->GetEditingNode() == selected || AView->GetArmedNode() == selected);
    // An open editor is closed before its node goes away in the rebuild. An armed node has no
    // editor to close.
    if (editing && AView->IsEditing())
        AView->EndEditing(true);
    // View state saving is off here, unlike in the document trees, as the selection is put back by
    // id below.
    RebuildBracket(AView, false, [&] { AView->LoadFromFile(Selection); });
    if (selectedId.isEmpty())
        return;
    // The item may be missing from the file just read, or may have no node. In both cases the
    // selection is not restored.
    TLxCustomTreeItem* again = AView->GetCollection()->FindItemById(selectedId);
    auto* node = again ? dynamic_cast<TOstTreeNode*>(again->Node) : nullptr;
    if (!node)
        return;
    AView->SetSelected(node);
    AView->ShowNode(node);
    // The editor is not reopened directly; the edit timer is started again, and only after the
    // node has been selected and shown.
    if (editing)
        AView->ResumeEditTimer();
}

} // namespace

// With SaveFirst false the tree is read from its file without first writing what is in memory.
void TLxReadManager::ReloadBookmarkTree(TLxBookmarkTreeView* View, bool SaveFirst)
{
    ReloadUserDataTree(View, SaveFirst, GetSelection());
}

void TLxReadManager::ReloadCommentTree(TLxCommentTreeView* View, bool SaveFirst)
{
    ReloadUserDataTree(View, SaveFirst, GetSelection());
}

void TLxReadManager::ReloadCheckListTree(TLxCheckListTreeView* View, bool SaveFirst)
{
    ReloadUserDataTree(View, SaveFirst, GetSelection());
}

// ---------------------------------------------------------------------------------------
// Saves

void TLxReadManager::NotifyTreeSaved(win::WPARAM Code)
{
    // The code is all a receiver learns about the change; the last argument stays 0.
    KesPostToViewerWindows(FMainWindow, KesMsgLxDbConvResMessage(), Code, 0);
}

bool TLxReadManager::SaveDocumentTree(TLxCustomDocumentTreeView* View, int Index)
{
    if (!View)
        return false;
    // Saved before the notice goes out, so a viewer that reloads on it finds the new file. Index
    // is not passed on: code 21 says only that a document tree changed. The three saves below keep
    // the same order.
    const bool saved = View->GetCollection()->SaveToUserFile(Index);
    NotifyTreeSaved(21);
    return saved;
}

bool TLxReadManager::SaveBookmarkTree(TLxBookmarkTreeView* View)
{
    if (!View)
        return false;
    const bool saved = View->SaveToFile(GetSelection());
    NotifyTreeSaved(BookmarkKind.Notice);
    return saved;
}

bool TLxReadManager::SaveCommentTree(TLxCommentTreeView* View)
{
    if (!View)
        return false;
    const bool saved = View->SaveToFile(GetSelection());
    NotifyTreeSaved(CommentKind.Notice);
    return saved;
}

bool TLxReadManager::SaveCheckListTree(TLxCheckListTreeView* View)
{
    if (!View)
        return false;
    const bool saved = View->SaveToFile(GetSelection());
    NotifyTreeSaved(CheckListKind.Notice);
    return saved;
}

// ---------------------------------------------------------------------------------------
// Deletes

namespace {

// The cursor and the bracket around a delete of many items.
class TDeleteBracket {
public:
    // Waiting messages are handled once after the cursor change, before the caller starts to
    // delete.
    TDeleteBracket()
    {
        vcl::Screen->SetCursor(vcl::crHourGlass);
        if (vcl::Application)
            vcl::Application->ProcessMessages();
    }
    // Runs on every way out of the delete, exceptions included. It sets the default cursor and not
    // the one shown before.
    ~TDeleteBracket() { vcl::Screen->SetCursor(vcl::crDefault); }
};

} // namespace

void TLxReadManager::DeleteBookmarks(TLxBookmarkTreeView* View, bool All)
{
    if (!View)
        return;
    // Lives to the end of the method, so the hourglass also covers the save. DeleteComments and
    // DeleteCheckLists are built the same way.
    TDeleteBracket bracket;
    TLxFovIOManager* io = KesGetIOManager();
    const int deleted = DeleteItems<TLxBookmarkTreeItem>(
        View, All, BookmarkFolder(io), BookmarkKind, [io](TLxBookmarkTreeItem* I) { return BookmarkFile(io, I); },
        nullptr);
    // Written even when nothing was deleted, so the other viewers get their notice in that case
    // too. Only the repaint depends on the count.
    SaveBookmarkTree(View);
    if (deleted > 0)
        View->Invalidate();
}

void TLxReadManager::DeleteComments(TLxCommentTreeView* View, bool All)
{
    if (!View)
        return;
    TDeleteBracket bracket;
    TLxFovIOManager* io = KesGetIOManager();
    const int deleted = DeleteItems<TLxCommentTreeItem>(
        View, All, MemoFolder(io), CommentKind, [io](TLxCommentTreeItem* I) { return CommentFile(io, I); }, nullptr);
    SaveCommentTree(View);
    if (deleted > 0)
        View->Invalidate();
}

void TLxReadManager::DeleteCheckLists(TLxCheckListTreeView* View, bool All)
{
    if (!View)
        return;
    TDeleteBracket bracket;
    TLxFovIOManager* io = KesGetIOManager();
    const int deleted = DeleteItems<TLxCheckListTreeItem>(
        View, All, CheckListFolder(io), CheckListKind,
        [io](TLxCheckListTreeItem* I) { return CheckListFile(io, I); }, nullptr);
    SaveCheckListTree(View);
    if (deleted > 0)
        View->Invalidate();
}

void TLxReadManager::DeleteCommentById(TLxCommentTreeView* View, const QString& CommentId)
{
    if (!View || CommentId.isEmpty())
        return;
    TDeleteBracket bracket;
    QList<TLxCustomTreeItem*> chosen;
    vcl::TTreeNodes* nodes = View->Items();
    for (int i = 0; i < nodes->Count(); ++i) {
        auto* item = dynamic_cast<TLxCommentTreeItem*>(NodeItem(nodes->Item(i)));
        // Ids are compared without regard to case, and every match is taken, so duplicates of a
        // comment go together. Folders are left out.
        if (item && !item->Folder && item->Id.compare(CommentId, Qt::CaseInsensitive) == 0)
            chosen.append(item);
    }
    TLxFovIOManager* io = KesGetIOManager();
    // All is false and the folder empty, so the sweep for leftover files cannot run. The chosen
    // list stands in for the selection, which plays no part here.
    const int deleted = DeleteItems<TLxCommentTreeItem>(
        View, false, QString(), CommentKind, [io](TLxCommentTreeItem* I) { return CommentFile(io, I); }, &chosen);
    SaveCommentTree(View);
    if (deleted > 0)
        View->Invalidate();
}

namespace {

template <class ItemClass>
void DeleteOneItem(ItemClass* Item, bool Refresh, const std::function<QString(ItemClass*)>& FileOf)
{
    if (!Item)
        return;
    // Collection and view are fetched now because the item cannot be asked once it is freed. An
    // item without a collection is still deleted along with its file; only the update and the
    // view's notice fall away.
    TOstTreeItems* collection = Item->GetItems();
    auto* view = collection ? dynamic_cast<TLxCustomTreeView*>(collection->GetOwnerView()) : nullptr;
    if (collection)
        collection->BeginUpdate(true);
    if (!Item->Folder) {
        const QString file = FileOf(Item);
        if (!file.isEmpty() && KesGetIOManager())
            KesGetIOManager()->DeleteSharedFile(file, false, 0);
    }
    if (view)
        view->DoModified(Item, ratcDEL);
    delete Item;
    if (collection)
        collection->EndUpdate();
    // A caller deleting several items can pass Refresh as false and repaint once at the end.
    // Unlike the deletes of many items, this one neither saves the tree nor posts a notice, so
    // both are left to the caller.
    if (Refresh && view)
        view->Invalidate();
}

} // namespace

// Frees Item, so the caller's pointer is invalid afterwards. The same holds for the comment and
// checklist versions.
void TLxReadManager::DeleteBookmarkItem(TLxBookmarkTreeItem* Item, bool Refresh)
{
    TLxFovIOManager* io = KesGetIOManager();
    DeleteOneItem<TLxBookmarkTreeItem>(Item, Refresh, [io](TLxBookmarkTreeItem* I) { return BookmarkFile(io, I); });
}

void TLxReadManager::DeleteCommentItem(TLxCommentTreeItem* Item, bool Refresh)
{
    TLxFovIOManager* io = KesGetIOManager();
    DeleteOneItem<TLxCommentTreeItem>(Item, Refresh, [io](TLxCommentTreeItem* I) { return CommentFile(io, I); });
}

void TLxReadManager::DeleteCheckListItem(TLxCheckListTreeItem* Item, bool Refresh)
{
    TLxFovIOManager* io = KesGetIOManager();
    DeleteOneItem<TLxCheckListTreeItem>(Item, Refresh,
                                        [io](TLxCheckListTreeItem* I) { return CheckListFile(io, I); });
}

// ---------------------------------------------------------------------------------------
// Manual topics and the chapter page list

void TLxReadManager::LoadManualTopics(const QString& Key, const TLxLanguageSelection& Selection,
                                      TLxIndicesTreeViewArray* IndexViews, TLxTopicsTreeView* TopicsView,
                                      TLxCategoryTypeInfo* TypeInfo)
{
    // The manuals joined in TypeInfo are tried first, and Key is used only if none of them gave
    // any contents. The tree is rebuilt in both cases.
    if (!TopicsView)
        return;
    TLxTopicsTreeCollection* topics = TopicsView->GetCollection();
    TLxFovIOManager* io = KesGetIOManager();
    const QString manualsFolder = io ? io->GetDatabaseFolder(false, 1, false, 0) : QString();

    // One manual: its contents (a root of its own when several are joined) and, when
    // wanted, its four keyword indices.
    auto loadManual = [&](const QString& ManualKey, const QString& Title, const QString& Book,
                          const QString& IssuePrefix, std::uint32_t LangId, int DocClass, win::BYTE Media,
                          bool OwnRoot, bool Indices) {
        // A manual whose topics file is not there returns false, which leaves the way open for the
        // fallback by Key.
        const QString file = ManualFile(manualsFolder, ManualKey, QStringLiteral("-T.osql"));
        if (file.isEmpty() || !OstFileExists(file, 0))
            return false;
        TLxDBTopicsDatabse database(file);
        const bool read = database.GetTocsTable()->EnumTopics(ManualKey, Title, Book, IssuePrefix, LangId, DocClass,
                                                              0, Media == 1 ? 1 : 0, topics, OwnRoot);
        if (Indices && IndexViews) {
            // The index kinds count from 1 and the views from 0, so view 0 is filled with kind 1
            // and view 3 with kind 4. A view that does not exist is skipped.
            for (int i = 0; i < 4; ++i) {
                TLxIndicesTreeView* view = IndexViews->GetView(i);
                if (view)
                    database.GetIndicesTable()->EnumIndices(LangId, view->GetCollection(), i + 1);
            }
        }
        return read;
    };

    RebuildBracket(TopicsView, true, [&] {
        // The bracket looks after the topics view only, so the index views need their own lock and
        // saved folder states. The states must be saved before ClearAll empties the views.
        if (IndexViews) {
            IndexViews->LockAll();
            IndexViews->SaveFolderStates();
            IndexViews->ClearAll();
        }
        topics->Clear();
        topics->SetLanguage(GetSelection());
        bool loaded = false;
        TLxDBRecordIDList* joined = TypeInfo && TypeInfo->HasJoinManualIDs() ? TypeInfo->GetJoinManualIDs() : nullptr;
        if (joined && FIndexDatabase) {
            // One joined manual is shown without a root of its own; with three, each gets one. The
            // count is that of the list, including manuals that turn out to have no record or
            // file.
            const bool several = joined->GetCount() > 1;
            for (int i = 0; i < joined->GetCount(); ++i) {
                QString title, key, prefix, book;
                win::BYTE media = 0, author = 0, docClass = 0;
                std::int32_t langId = 0;
                if (!FIndexDatabase->GetManualTable()->GetManualDBFileTitle(joined->GetItem(i), title, key, media,
                                                                            author, docClass, langId, prefix, book))
                    continue;
                // The call stands left of the "or" on purpose: the other way round, the first
                // manual that loaded would keep all later ones from being read.
                loaded = loadManual(key, title, book, prefix, std::uint32_t(langId), docClass, media, several, true)
                         || loaded;
            }
        }
        if (!loaded && !Key.isEmpty() && FIndexDatabase) {
            QString installed;
            // Turns Key into the key of an installed manual; if it stays empty, nothing is looked
            // up and the tree remains empty.
            GetManualKey(Key, false, installed);
            QString title, key, prefix, book;
            win::BYTE media = 0, author = 0, docClass = 0;
            std::int32_t langId = 0;
            if (!installed.isEmpty()
                && FIndexDatabase->GetManualTable()->GetManualNoToTitleInfo(installed, title, key, media, author,
                                                                            docClass, langId, prefix, book)) {
                // The record may carry no key of its own; the installed key then names the topics
                // file.
                if (key.isEmpty())
                    key = installed;
                // Here the keyword indices follow the language of the passed selection, while the
                // contents use the one in the manual's record. For joined manuals the record's
                // language serves both.
                const std::uint32_t indexLang = KesSelectionMainLangId(Selection, false);
                const QString file = ManualFile(manualsFolder, key, QStringLiteral("-T.osql"));
                if (!file.isEmpty() && OstFileExists(file, 0)) {
                    TLxDBTopicsDatabse database(file);
                    database.GetTocsTable()->EnumTopics(key, title, book, prefix, std::uint32_t(langId), docClass, 0,
                                                        media == 1 ? 1 : 0, topics, false);
                    if (IndexViews) {
                        for (int i = 0; i < 4; ++i) {
                            TLxIndicesTreeView* view = IndexViews->GetView(i);
                            if (view)
                                database.GetIndicesTable()->EnumIndices(indexLang, view->GetCollection(), i + 1);
                        }
                    }
                }
            }
        }
        if (IndexViews) {
            // The saved states are put back before they are freed, and the views stay locked until
            // both are done.
            IndexViews->RestoreFolderStates();
            IndexViews->FreeFolderStates();
            IndexViews->UpdateDoubleBuffered();
            IndexViews->UnlockAll();
            IndexViews->InvalidateAll();
        }
    });
}

bool TLxReadManager::WriteChapterPageList(const QString& Model, TLxTopicsTreeView* TopicsView, QString& FileName)
{
    // Cleared at once and set only after a complete write, so a failed call leaves the name empty.
    FileName.clear();
    TLxFovIOManager* io = KesGetIOManager();
    if (!TopicsView || !io || Model.isEmpty())
        return false;
    // The lines first: no file is made for a model the tree does not hold.
    QStringList lines;
    QString previousUrl;
    bool inside = false;
    vcl::TTreeNodes* nodes = TopicsView->Items();
    for (int i = 0; i < nodes->Count(); ++i) {
        vcl::TTreeNode* node = nodes->Item(i);
        auto* item = node ? dynamic_cast<TLxTopicsTreeItem*>(static_cast<TOstTreeItem*>(node->Data)) : nullptr;
        // The scan stops at the first node that holds no topics item and keeps the lines gathered
        // so far.
        if (!item)
            break;
        const bool top = node->GetParent() == nullptr;
        if (top) {
            // The part of the address before the first slash is taken as the manual key:
            // "KEY/page.htm#a" gives "KEY", which is then turned into its model.
            const QString model = KesManualKeyToModel(item->Url.section(u'/', 0, 0));
            // The next top-level node after the matching one ends the scan, so only the first
            // manual of that model is listed.
            if (inside)
                break;
            inside = model.compare(Model, Qt::CaseInsensitive) == 0;
        }
        if (!inside)
            continue;
        // The heading path: the texts of the ancestors and the item's own, the top level
        // left out below it.
        QStringList path;
        // For a page P in chapter C under root R the path is "C > P", since the climb stops at R.
        // R's own line reads just "R", because there the top node is the starting node.
        for (vcl::TTreeNode* n = node; n; n = n->GetParent()) {
            if (n->GetParent() == nullptr && n != node)
                break;
            auto* it = dynamic_cast<TOstTreeItem*>(static_cast<TOstTreeItem*>(n->Data));
            path.prepend(it ? it->Text : n->GetText());
        }
        // The anchor is cut off, so neighbouring headings on one page give a single line with the
        // path of the first. Only the line before is compared: a.htm#1, a.htm#2, b.htm, a.htm
        // gives three lines.
        const QString url = item->Url.section(u'#', 0, 0);
        if (url == previousUrl)
            continue;
        previousUrl = url;
        lines.append(url + u'\t' + path.join(QStringLiteral(" > ")));
    }
    if (lines.isEmpty())
        return false;

    const QString folder = io->GetPrintTempFolder();
    OstForceDirectories(folder, false, 0);
    win::SYSTEMTIME st{};
    win::DateTimeToSystemTime(Now(), st);
    // Day, hour, minute and second, two digits each: 09:07:03 on the 5th gives "05090703".
    const QString stamp = QStringLiteral("%1%2%3%4")
                              .arg(st.wDay, 2, 10, QLatin1Char('0'))
                              .arg(st.wHour, 2, 10, QLatin1Char('0'))
                              .arg(st.wMinute, 2, 10, QLatin1Char('0'))
                              .arg(st.wSecond, 2, 10, QLatin1Char('0'));
    // Model is appended directly, so the folder has to end in a separator. Process 6780 is written
    // as 1A7C, which with the stamp keeps the names of viewers running side by side apart.
    const QString base = folder + Model + u'_' + QString::number(win::GetCurrentProcessId(), 16).toUpper() + u'_'
                         + stamp + u'_';
    // Starts with the UTF-8 byte order mark; every line, the last included, ends in CR LF.
    QByteArray content("\xEF\xBB\xBF");
    for (const QString& line : lines)
        content += line.toUtf8() + "\r\n";
    // Tries the numbers 1 to 9999 until a name is free. The existence check only saves an attempt;
    // CREATE_NEW decides, as it fails if the file has appeared in between.
    for (int n = 1; n < 10000; ++n) {
        const QString name = base + QString::number(n) + QStringLiteral(".dat");
        if (OstFileExists(name, 0))
            continue;
        win::HFILE handle = win::INVALID_HFILE;
        win::DWORD error = 0;
        if (!OstOpenFileWrite(name, handle, error, false, win::CREATE_NEW, 0, 0, 0)) {
            if (error == 80 || error == 183)
                continue; // made meanwhile by someone else
            return false;
        }
        const win::DWORD written = OstWriteFile(handle, error, content.constData(), win::DWORD(content.size()));
        OstCloseFileHandle(handle);
        // After a short write the partial file is removed, which is possible because the handle is
        // already closed.
        if (written != win::DWORD(content.size())) {
            OstDeleteFile(name, 0);
            return false;
        }
        FileName = name;
        return true;
    }
    return false;
}
