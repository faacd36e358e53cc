// The bookmark and comment commands of the main window: each touches the bookmark or
// comment tree of the navigation pane, the memos of every open manual tab and the other
// viewer windows at once. The preview popup stays away while a command's dialog is up.

#include "MainUnit.h"

#include "LxBookmarkPreview.h"
#include "LxReadDialogLibrary.h"
#include "LxReadManager.h"
#include "LxReadManual.h"
#include "LxReadToolbar.h"
#include "OstTabCtl.h"
#include "kesLxReadClientFrame.h"
#include "kesLxReadManualFrame.h"

#include "LxContentView.h"
#include "OstGraphicButton.h"
#include "LxMemoViewer.h"
#include "LxUserDataTreeView.h"
#include "kesLxReadTreePanel.h"

#include "LxCategoryTypeInfo.h"
#include "LxUserDataTreeCollection.h"
#include "OstStrUtl.h"
#include "kesLxMessages.h"

#include "WinMessageBox.h"
#include "WinMessages.h"

#include <QScopeGuard>

namespace {

const QString kCaption = QStringLiteral("Folvane Viewer");

// Gives null for a null frame as well as for a frame without a content view, so callers test this
// one result before they touch a memo.
TLxMemoViewer* MemosOf(TLxReadManualFrame* Frame)
{
    return Frame && Frame->GetContentView() ? Frame->GetContentView()->GetMemoViewer() : nullptr;
}

} // namespace

// Each hook is set only while it is still empty. A second call changes nothing, and a hook that
// was filled beforehand keeps its own function.
void TKesLXReader000::BindBookmarkCommands()
{
    // The pane's bookmark preview is the popup's.
    if (frmCLIENT && !frmCLIENT->Preview.Show) {
        // Show stands for the whole group: while it is empty, all four preview hooks are set
        // together.
        frmCLIENT->Preview.Show = [](vcl::TForm* MainForm, int X, int Y, const QString& FileName,
                                     const vcl::TRect& TreeRect) {
            KesShowBookmarkPreview(MainForm, X, Y, FileName, TreeRect);
        };
        frmCLIENT->Preview.Close = [] { KesCloseBookmarkPreview(); };
        frmCLIENT->Preview.IsOpen = [] { return KesIsBookmarkPreviewOpen(); };
        frmCLIENT->Preview.Repaint = [] { KesRepaintBookmarkPreview(); };
    }
    if (!AddBookmark)
        AddBookmark = [this](TLxReadFrameCommands* Frame) {
            // The hook passes the general frame type. For a frame that is not a manual frame the
            // cast gives null, on which AddBookmarkCommand returns at once.
            AddBookmarkCommand(dynamic_cast<TLxReadManualFrame*>(Frame));
        };
    if (!AddComment)
        AddComment = [this](TLxReadFrameCommands* Frame) {
            AddCommentCommand(dynamic_cast<TLxReadManualFrame*>(Frame));
        };
    if (!ShowTreeItemDialog)
        ShowTreeItemDialog = [this](win::HWND Owner, int Mode, vcl::TCustomTreeView* View, QString& Name,
                                    QString& FolderPath) {
            // The read manager is fetched when the dialog is opened, not when the hook is bound,
            // so the hook follows a later change of FReadManager.
            return KesShowNewTreeItemDialog(Owner, FReadManager.get(), win::BYTE(Mode), View, 0, Name, FolderPath);
        };
    // The check list of the search page is named in the same dialog.
    if (!ShowNewTreeItemDialog)
        ShowNewTreeItemDialog = [this](int Mode, TLxCheckListTreeView* Tree, QString& Name, QString& FolderPath) {
            // Goes through the ShowTreeItemDialog hook instead of the dialog function, so a
            // replacement for that hook serves the check lists too. The hook is filled by now, as
            // the step above sees to it.
            return ShowTreeItemDialog(Handle(), Mode, Tree, Name, FolderPath);
        };
    if (!ShowCommentDialog)
        ShowCommentDialog = [this](win::HWND Owner, int Mode, vcl::TCustomTreeView* View, std::intptr_t Node,
                                   std::intptr_t Node2, QString& Title, QString& FolderPath, QString& Text) {
            return KesShowCommentDialog(Owner, FReadManager.get(), win::BYTE(Mode), Text, FolderPath, Title, Node,
                                        Node2, View);
        };
    if (!ShowDelCommentDialog)
        ShowDelCommentDialog = [this](win::HWND Owner, const QString& ManualId, const QString& ManualTitle,
                                      bool PageHasComments, std::int32_t& Choice) {
            return KesShowDelCommentDialog(Owner, FReadManager.get(), ManualId, ManualTitle,
                                           win::BYTE(PageHasComments ? 1 : 0), Choice);
        };
}

// A manual frame that sends the command itself wins over the active tab, so a command from one
// manual never lands on another. With any other sender the active manual's frame is taken, which
// may be null.
TLxReadManualFrame* TKesLXReader000::CommandFrame(vcl::TObject* Sender) const
{
    if (auto* frame = dynamic_cast<TLxReadManualFrame*>(Sender))
        return frame;
    return GetActiveManualFrame();
}

// A frame counts as separate only while its own form has a window handle. Null gives false, so
// callers need no test of their own.
bool TKesLXReader000::IsSeparateFrame(TLxReadManualFrame* Frame) const
{
    return Frame && Frame->SeparateForm && Frame->SeparateForm->HandleAllocated();
}

// The window that owns a command's dialogs and message boxes: the separate manual's own window, or
// the main window for a tab and for a null frame.
win::HWND TKesLXReader000::CommandOwner(TLxReadManualFrame* Frame)
{
    return IsSeparateFrame(Frame) ? Frame->SeparateForm->WindowHandle() : Handle();
}

void TKesLXReader000::ShowPanePage(int Page)
{
    if (!frmCLIENT || !frmCLIENT->pnlSELECT)
        return;
    frmCLIENT->pnlSELECT->SetSelect(TLxProductTreeSelect(Page));
    // The panel's item index is set along with the selection: 3 for the bookmarks, 4 for any other
    // page. The callers here pass just the bookmark and the comment page.
    if (frmCLIENT->pnlPRDCT)
        frmCLIENT->pnlPRDCT->SetItemIndex(Page == mptsBMARK ? 3 : 4);
}

// Collects the manual frames in tab order. Tab sheets of another kind fail the cast and are left
// out, and without a tab control the list is empty.
QList<TLxReadManualFrame*> TKesLXReader000::ManualFrames() const
{
    QList<TLxReadManualFrame*> frames;
    for (int i = 0; tabPAGE && i < tabPAGE->GetTabs()->Count(); ++i)
        if (auto* frame = dynamic_cast<TLxReadManualFrame*>(tabPAGE->GetTabs()->GetItem(i)->GetTabSheet()))
            frames << frame;
    return frames;
}

void TKesLXReader000::NotifyCommentsChanged()
{
    // A notify message does not wait for windows of other threads, so a viewer that hangs cannot
    // hold up this one. The handle tells a receiver which window the news came from.
    win::SendNotifyMessage(win::HWND_BROADCAST, KesMsgLxDbConvResMessage(), 26, win::LPARAM(Handle()));
}

// ---------------------------------------------------------------------------------------
// Bookmarks

void TKesLXReader000::AddBookmarkCommand(TLxReadManualFrame* Frame)
{
    // Everything the command needs is tested before the first change, so this return has nothing
    // to undo.
    if (!Frame || !FReadManager || !frmCLIENT || !frmCLIENT->vewBMARK || !Frame->GetManual())
        return;
    TLxBookmarkTreeView* view = frmCLIENT->vewBMARK;
    frmCLIENT->HidePreviewMode = true;
    // The guard covers each return below: the cancelled dialog, the empty title and the failed
    // picture.
    const auto reset = qScopeGuard([this] {
        if (frmCLIENT)
            frmCLIENT->HidePreviewMode = false;
    });
    const bool separate = IsSeparateFrame(Frame);
    // While the dialog is up, a command from a separate window leaves the main window's pane as it
    // is. The page is turned to the bookmarks further down, once the item exists.
    if (!separate)
        ShowPanePage(mptsBMARK);

    QString page;
    Frame->TakeDeferredNaviId(page);
    QString title;
    // The title offered in the dialog comes from the first source that has one: the read manager's
    // title of the page, then the frame's deferred title, then the caption of the active tab.
    FReadManager->GetPageTitle(page, title);
    if (title.isEmpty())
        Frame->TakeDeferredTitle(title);
    if (title.isEmpty() && tabPAGE && tabPAGE->GetActiveTab())
        title = tabPAGE->GetActiveTab()->GetCaption();

    QString folder;
    if (!separate)
        frmCLIENT->CloseBookmarkPreview();
    FReadManager->SaveBookmarkTree(view);
    const win::HWND owner = CommandOwner(Frame);
    if (!separate)
        FReadManager->SetFloatingWindowsEnabled(false);
    // Without a dialog hook the command counts as cancelled.
    const bool accepted = ShowTreeItemDialog && ShowTreeItemDialog(owner, 0, view, title, folder);
    // Enabled again before the answer is looked at, so that a cancelled dialog cannot leave the
    // floating windows disabled.
    if (!separate)
        FReadManager->SetFloatingWindowsEnabled(true);
    // Trimming serves the test alone: a title of blanks ends the command, while " Pump " is stored
    // with its blanks.
    if (!accepted || title.trimmed().isEmpty())
        return;

    QString picture, path;
    // The picture is made after the dialog was accepted, so a cancelled command makes none, and
    // before the tree is touched, so a failure here leaves the tree unchanged.
    if (!Frame->MakeBookmarkImage(picture, path)) {
        FReadManager->ShowMessageBox(owner, FReadManager->GetText(QStringLiteral("READER.MAIN.ERRBMAKE")), kCaption,
                                     win::MB_ICONWARNING | win::MB_SETFOREGROUND);
        return;
    }
    TLxReadManual* manual = Frame->GetManual();
    TLxBookmarkTreeCollection* collection = view->GetCollection();
    TLxCustomTreeCreateList* created = nullptr;
    collection->BeginUpdate(true);
    // Folders that the path needs and the tree lacks are noted in the created list. That list
    // belongs to this method, which shows it in the view and deletes it below.
    TLxCustomTreeItem* parent = view->ForceFolderPath(FReadManager->GetSelection(), folder, created);
    // Kind 1 keeps the page id taken from the frame above; other kinds use the page the manual is
    // on now.
    if (manual->MediaKind != 1)
        page = manual->CurrentPage;
    TLxBookmarkTreeItem* item =
        collection->AddBookmarkItem(parent, std::uint32_t(manual->LanguageId), false, picture, page, title);
    // An item of the same name in that folder gives way, with its picture; a folder stays.
    TLxCustomTreeItem* same = view->FindSiblingItem(title, parent, item);
    if (same && !same->IsFolder())
        if (auto* old = dynamic_cast<TLxBookmarkTreeItem*>(same))
            FReadManager->DeleteBookmarkItem(old, false);
    collection->EndUpdate();

    // Stamped before the save, so that the saved tree holds the new time.
    item->StampTime();
    FReadManager->SaveBookmarkTree(view);
    // The new folders are announced to the view before the item that lies in them.
    KesApplyTreeItemList(created, view, ratcNEW);
    delete created;
    view->DoModified(item, ratcNEW);
    view->DoRequestTask();
    ShowPanePage(mptsBMARK);
    vcl::Application->ProcessMessages();
    // The node is read after the pending messages have run. It can still be missing, and then
    // nothing is selected.
    if (auto* node = dynamic_cast<vcl::TTreeNode*>(item->Node)) {
        view->SetSelected(node);
        view->ShowNode(node);
    }
}

// ---------------------------------------------------------------------------------------
// Comments

void TKesLXReader000::AddCommentCommand(TLxReadManualFrame* Frame)
{
    if (!Frame || !FReadManager || !frmCLIENT || !frmCLIENT->vewCOMMENT || !Frame->GetManual())
        return;
    TLxCommentTreeView* view = frmCLIENT->vewCOMMENT;
    frmCLIENT->HidePreviewMode = true;
    // Paired with EndDialog in the guard below, so no return after this point may call EndDialog
    // itself.
    FReadManager->BeginDialog();
    // The preview comes back on every way out, a cancelled dialog included.
    const auto done = qScopeGuard([this] {
        if (frmCLIENT)
            frmCLIENT->HidePreviewMode = false;
        if (FReadManager)
            FReadManager->EndDialog();
    });
    const bool separate = IsSeparateFrame(Frame);
    if (!separate)
        ShowPanePage(mptsCOMMENT);
    TLxMemoViewer* memos = MemosOf(Frame);
    // A page that cannot take a comment greys the button and ends the command before any memo is
    // made.
    if (!Frame->CanAddComment() || !memos) {
        barTOOLBAR->btnPCMA->SetEnabled(false);
        return;
    }

    Frame->GetContentView()->ResetMarkup();
    QString page;
    Frame->TakeDeferredNaviId(page);
    TLxCommentManualParam reference;
    TLxCommentElementRec placement;
    QString id, memoFile;
    // CreateMemo puts the memo on the page first and fills in its reference, id and placement; the
    // text is asked for afterwards. An empty id means that no memo came about.
    memos->CreateMemo(page, reference, id, memoFile, placement);
    const QString title = reference.Mark;
    Frame->GetContentView()->HookElementEvents();
    // Asked anew, since the answer may differ now that the page has one more memo.
    barTOOLBAR->btnPCMA->SetEnabled(Frame->CanAddComment());
    const win::HWND owner = CommandOwner(Frame);
    if (id.isEmpty()) {
        FReadManager->ShowMessageBox(owner, FReadManager->GetText(QStringLiteral("READER.MAIN.NOMAKECMT")), kCaption,
                                     win::MB_ICONINFORMATION | win::MB_SETFOREGROUND);
        return;
    }

    FReadManager->SaveCommentTree(view);
    QString dialogTitle = title, folder, text;
    const bool accepted = ShowCommentDialog && ShowCommentDialog(owner, 0, view, 0, 0, dialogTitle, folder, text);
    // The reload comes before any item or collection is fetched from the tree, so no pointer has
    // to outlive it.
    FReadManager->ReloadCommentTree(view, false);
    // A cancelled dialog is treated as an empty text from here on, whatever was typed.
    if (!accepted)
        text.clear();
    // An empty title from the dialog falls back on the mark of the reference. If ShowNewMemo
    // answers false, the memo made above is taken off again.
    if (!memos->ShowNewMemo(id, dialogTitle.isEmpty() ? title : dialogTitle, placement, text))
        memos->RemoveMemo(id, true);
    if (!accepted || text.isEmpty())
        return;

    // The toolbar button and the frame's memos are switched together, so that a new comment is
    // seen even if the comments were hidden before.
    barTOOLBAR->SetCommentsDown(true);
    Frame->SetMemosVisible(true);
    TLxReadManual* manual = Frame->GetManual();
    TLxCommentTreeCollection* collection = view->GetCollection();
    TLxCustomTreeCreateList* created = nullptr;
    collection->BeginUpdate(true);
    TLxCustomTreeItem* parent = view->ForceFolderPath(FReadManager->GetSelection(), folder, created);
    TLxCommentTreeItem* item =
        collection->AddCommentItem(parent, std::uint32_t(manual->LanguageId), false, id, dialogTitle);
    // Opening a comment from the tree is refused when NaviId is empty, so the current page steps
    // in for a reference without a document id.
    item->NaviId = reference.DocId.isEmpty() ? manual->CurrentPage : reference.DocId;
    item->Comment = text;
    // Later steps rely on this copy: SyncCommentMemos matches pages by its Html,
    // DeleteManualComments picks comments by its Manual and DocId.
    item->ManualParam = reference;
    item->StampTime();
    TLxCustomTreeItem* same = view->FindSiblingItem(dialogTitle, parent, item);
    // Kept as a flag, because the pointer must not be used once the old item has been deleted.
    const bool replaced = same && !same->IsFolder();
    if (replaced)
        if (auto* old = dynamic_cast<TLxCommentTreeItem*>(same))
            FReadManager->DeleteCommentItem(old, false);
    collection->EndUpdate();
    // Waits until the old item has left the tree, as its memo is an orphan only from then on.
    if (replaced)
        memos->RemoveOrphanMemos(false, true);

    FReadManager->SaveCommentTree(view);
    KesApplyTreeItemList(created, view, ratcNEW);
    delete created;
    view->DoModified(item, ratcNEW);
    view->DoRequestTask();
    ShowPanePage(mptsCOMMENT);
    vcl::Application->ProcessMessages();
    if (auto* node = dynamic_cast<vcl::TTreeNode*>(item->Node)) {
        view->SetSelected(node);
        view->ShowNode(node);
    }
    item->Selected = true;
    if (separate) {
        vcl::Application->ProcessMessages();
        // Posted, not sent: the separate window handles it when it next reads its queue, not
        // inside this call.
        win::PostMessage(Frame->SeparateForm->WindowHandle(), KesMsgShowAfter(), 0, 0);
    }
    // The frame is passed as the sender and is skipped there, since it shows the memo already;
    // other tabs with the same page receive it.
    SyncCommentMemos(Frame, id, placement.Placement);
}

// Stores a memo's place in its comment item and carries it over to the other manual tabs that show
// the same page. It runs after a new comment and when a frame reports a changed memo.
void TKesLXReader000::SyncCommentMemos(vcl::TObject* Sender, const QString& CommentId, const TLxMemoPlacement& AFrameCoords)
{
    if (!FReadManager || !frmCLIENT || !frmCLIENT->vewCOMMENT)
        return;
    TLxCommentTreeView* view = frmCLIENT->vewCOMMENT;
    TLxCommentTreeItem* item = view->GetCollection()->FindById(CommentId);
    // The id names the memo's file: one from a tree other PCs write is taken only as a
    // plain name.
    if (!item || item->GetMemoFileName().isEmpty())
        return;
    FReadManager->BeginDialog();
    const auto done = qScopeGuard([this] {
        if (FReadManager)
            FReadManager->EndDialog();
    });
    item->StampTime();
    QString written;
    item->UpdateMemoPlacement(AFrameCoords, written);
    QString reference;
    // Both addresses are normalised the same way, or the comparison below would miss equal pages.
    KesNormalizeUrlForCompare(item->ManualParam.Html, reference);
    for (TLxReadManualFrame* frame : ManualFrames()) {
        TLxMemoViewer* memos = MemosOf(frame);
        // The sender is up to date already, and a page that is still loading is passed over.
        if (frame == Sender || !memos || !frame->GetPageComplete())
            continue;
        QString address;
        KesNormalizeUrlForCompare(frame->GetLoadedUrl(), address);
        // The reference needs to be only a part of the loaded address: "m/p1.htm" matches
        // "x/m/p1.htm". An empty text is contained in any address, so it is ruled out separately.
        if (reference.isEmpty() || !address.contains(reference))
            continue;
        // When MoveMemo finds nothing to move, the memo is shown by its id instead.
        if (!memos->MoveMemo(CommentId, item->NaviId, AFrameCoords))
            memos->ShowMemoById(CommentId);
    }
    view->DoModified(item, ratcFRM);
    view->DoRequestTask();
    FReadManager->SaveCommentTree(view);
}

// Kind 1 edits title and text in the dialog, kind 2 takes the item as it stands, and kind 3
// deletes. The page parameter is not used.
void TKesLXReader000::EditComment(vcl::TObject* Sender, int Kind, const QString&, const QString& ACommentId)
{
    if (!FReadManager || !frmCLIENT || !frmCLIENT->vewCOMMENT)
        return;
    // The comment tree names the comment by its memo file (the id and ".memo"), the page
    // by its id.
    QString CommentId = ACommentId;
    // Takes off the five characters of the ending: "c7.MEMO" becomes "c7", and an id without the
    // ending stays whole.
    if (CommentId.endsWith(QLatin1String(".memo"), Qt::CaseInsensitive))
        CommentId.chop(5);
    TLxCommentTreeView* view = frmCLIENT->vewCOMMENT;
    TLxReadManualFrame* frame = CommandFrame(Sender);
    FReadManager->BeginDialog();
    frmCLIENT->HidePreviewMode = true;
    // Runs on each way out below, a cancelled dialog included, so the other windows are notified
    // even when nothing was changed.
    const auto done = qScopeGuard([this, view] {
        view->Invalidate();
        if (frmCLIENT)
            frmCLIENT->HidePreviewMode = false;
        NotifyCommentsChanged();
        if (FReadManager)
            FReadManager->EndDialog();
    });
    const win::HWND owner = CommandOwner(frame);
    ShowPanePage(mptsCOMMENT);

    if (Kind == 3) {
        // The second button, No, is the default, so a hasty Return deletes nothing.
        if (FReadManager->ShowMessageBox(owner, FReadManager->GetText(QStringLiteral("READER.MAIN.DELCMT")), kCaption,
                                         win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2 |
                                             win::MB_SETFOREGROUND) != win::IDYES)
            return;
        // With an id a single comment goes, from the tree and from the open pages. Without one
        // DeleteComments decides what goes, and the loaded pages then bring their memos in line
        // with the tree.
        if (!CommentId.isEmpty()) {
            FReadManager->DeleteCommentById(view, CommentId);
            RemoveCommentMemos(false, CommentId);
            return;
        }
        FReadManager->DeleteComments(view, false);
        for (TLxReadManualFrame* f : ManualFrames())
            if (f->GetPageComplete())
                f->SyncMemos();
        return;
    }
    if (Kind != 1 && Kind != 2)
        return;
    TLxCommentTreeItem* item = view->GetCollection()->FindById(CommentId);
    // The comment is no longer in the tree: the tree is saved and no memo is touched.
    if (!item) {
        FReadManager->SaveCommentTree(view);
        return;
    }
    auto* node = dynamic_cast<vcl::TTreeNode*>(item->Node);
    if (node) {
        view->ShowNode(node);
        view->SetSelected(node);
    }
    bool changed = true;
    if (Kind == 1) {
        FReadManager->SaveCommentTree(view);
        QString title = item->Text, folder, text = item->Comment;
        vcl::TTreeNode* parentNode = node ? node->GetParent() : nullptr;
        if (!ShowCommentDialog ||
            !ShowCommentDialog(owner, 1, view, reinterpret_cast<std::intptr_t>(parentNode),
                               reinterpret_cast<std::intptr_t>(node), title, folder, text))
            return;
        // Compared before the item takes the new values, as afterwards old and new would be equal.
        const bool renamed = title != item->Text;
        changed = renamed || text != item->Comment;
        item->Text = title;
        item->Comment = text;
        if (renamed && node)
            node->SetText(title);
    }
    // The stamp and the save follow even when the dialog was accepted without a change; only the
    // memos on the pages depend on the changed flag, which stays true for kind 2.
    item->StampTime();
    FReadManager->SaveCommentTree(view);
    view->DoModified(item, ratcEDT);
    view->DoRequestTask();
    if (changed)
        for (TLxReadManualFrame* f : ManualFrames())
            if (TLxMemoViewer* memos = MemosOf(f))
                memos->SetMemoText(item->Id, item->Comment);
}

void TKesLXReader000::DeleteManualComments(vcl::TObject* Sender, const QString& ManualId, const QString& ManualTitle,
                                           const QString&)
{
    TLxReadManualFrame* frame = CommandFrame(Sender);
    if (!frame || !FReadManager || !frmCLIENT || !frmCLIENT->vewCOMMENT)
        return;
    TLxCommentTreeView* view = frmCLIENT->vewCOMMENT;
    FReadManager->BeginDialog();
    frmCLIENT->HidePreviewMode = true;
    const auto done = qScopeGuard([this, view] {
        view->Invalidate();
        if (frmCLIENT)
            frmCLIENT->HidePreviewMode = false;
        NotifyCommentsChanged();
        if (FReadManager)
            FReadManager->EndDialog();
    });
    TLxMemoViewer* memos = MemosOf(frame);
    const bool pageHasMemos = memos && memos->HasMemos();
    std::int32_t kind = 0;
    // Choice 1 takes the comments of the page shown, 2 those of the whole manual; any other value
    // ends the command.
    if (!ShowDelCommentDialog || !ShowDelCommentDialog(CommandOwner(frame), ManualId, ManualTitle, pageHasMemos, kind) ||
        (kind != 1 && kind != 2))
        return;
    // The page's element ids; none without a complete page.
    QStringList pageIds;
    // If the ids cannot be had, a partly filled list is emptied too, so choice 1 then deletes
    // nothing.
    if (kind == 1 && (!memos || !frame->GetPageComplete() || memos->GetPageIds(&pageIds) < 0))
        pageIds.clear();
    // The ids are gathered first and deleted in a second loop, because deleting an item during the
    // walk would break the step to the next one.
    QStringList chosen;
    for (TOstCustomTreeItem* it = view->GetCollection()->GetFirstItem(); it; it = it->GetNext()) {
        auto* item = dynamic_cast<TLxCommentTreeItem*>(it);
        if (!item)
            continue;
        auto* node = dynamic_cast<vcl::TTreeNode*>(item->Node);
        // The walk also renews the selection: each comment node is deselected here, and those
        // chosen for deletion are selected again below.
        if (node)
            node->SetSelected(false);
        if (item->Folder || item->ManualParam.Manual.compare(ManualId, Qt::CaseInsensitive) != 0)
            continue;
        bool take = kind == 2;
        // A comment may name several elements, and one on the page is enough: "e1;e4" is taken
        // when the page has e4 alone.
        if (!take)
            for (const QString& element : item->ManualParam.DocId.split(u';', Qt::SkipEmptyParts))
                take = take || pageIds.contains(element);
        if (!take)
            continue;
        if (node)
            node->SetSelected(true);
        chosen << item->Id;
    }
    for (const QString& id : chosen) {
        RemoveCommentMemos(false, id);
        FReadManager->DeleteCommentById(view, id);
    }
}

void TKesLXReader000::DeleteAllComments()
{
    if (!FReadManager || !frmCLIENT || !frmCLIENT->vewCOMMENT)
        return;
    FReadManager->BeginDialog();
    const auto done = qScopeGuard([this] {
        if (FReadManager)
            FReadManager->EndDialog();
    });
    if (FReadManager->ShowMessageBox(Handle(), FReadManager->GetText(QStringLiteral("READER.MAIN.QUERY.ALLDEL")),
                                     kCaption,
                                     win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2 |
                                         win::MB_SETFOREGROUND) != win::IDYES)
        return;
    // The memos leave the pages before the tree is emptied.
    RemoveCommentMemos(true, QString());
    FReadManager->DeleteComments(frmCLIENT->vewCOMMENT, true);
    // RemoveCommentMemos has sent this news too, but before the tree was emptied; this one follows
    // the finished deletion.
    NotifyCommentsChanged();
}

// Clears memos from the open pages and leaves the tree items to the caller. With All set the id is
// not looked at.
void TKesLXReader000::RemoveCommentMemos(bool All, const QString& CommentId)
{
    // Callers may hold a BeginDialog of their own, so these pairs nest and each must be closed
    // exactly once.
    if (FReadManager)
        FReadManager->BeginDialog();
    for (TLxReadManualFrame* frame : ManualFrames())
        if (TLxMemoViewer* memos = MemosOf(frame)) {
            if (All)
                memos->ClearPageMemos();
            else
                memos->RemoveMemo(CommentId, false);
        }
    NotifyCommentsChanged();
    if (FReadManager)
        FReadManager->EndDialog();
}

void TKesLXReader000::HasCommentItem(vcl::TObject*, const QString& AManualNo, bool& AExists)
{
    // The answer is written in each case; without a comment tree it is false.
    AExists = frmCLIENT && frmCLIENT->vewCOMMENT && frmCLIENT->vewCOMMENT->GetCollection()->HasManual(AManualNo);
}
