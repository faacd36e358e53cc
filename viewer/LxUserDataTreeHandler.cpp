/*
 * Carries out the commands and edit events of one user data tree: bookmarks, comments or check
 * lists, chosen by the kind given at construction. Commands raise OnBeforeAction, ask the user
 * where data would be lost, and pass the work to the view or the read manager, which also stores
 * the tree. Renames and drops run in two steps: a Query handler accepts, corrects or refuses the
 * change, and the matching Ended handler saves or reports it. When the data is shared, Modified
 * turns a changed item into a command on the task queue of its kind, and RequestTask sends the
 * service request.
 */
#include "LxUserDataTreeHandler.h"

#include "LxReadManager.h"

#include "LxUserDataTreeCollection.h"

#include "OstIOUtl.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "VclForms.h"
#include "VclMessages.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QRegularExpression>

namespace {

// The second button is the default, so pressing Enter answers No and nothing is deleted or
// overwritten.
constexpr win::UINT QuestionFlags = win::MB_YESNO | win::MB_DEFBUTTON2 | win::MB_ICONQUESTION | win::MB_SETFOREGROUND;
constexpr win::UINT NoticeFlags = win::MB_OK | win::MB_ICONINFORMATION | win::MB_SETFOREGROUND;
const QString ViewerCaption = QStringLiteral("Folvane Viewer");

// The untyped Data pointer is first cast to TOstTreeItem, then checked at run time; a null node, a
// node without data or an item of another class gives null.
TLxCustomTreeItem* NodeItem(vcl::TTreeNode* Node)
{
    return Node ? dynamic_cast<TLxCustomTreeItem*>(static_cast<TOstTreeItem*>(Node->Data)) : nullptr;
}

// "%s" of a text replaced by Value, whatever the case of the marker.
QString ReplaceMarker(const QString& Text, const QString& Value)
{
    QString result = Text;
    result.replace(QStringLiteral("%s"), Value, Qt::CaseInsensitive);
    return result;
}

} // namespace

// Kind must match the real class of View: SaveTree and DeleteItems pick their static_cast by it,
// with no check at run time.
TLxUserDataTreeHandler::TLxUserDataTreeHandler(TLxUserDataTreeKind Kind, TLxCustomEditorTreeView* View)
    : FKind(Kind), FView(View)
{
}

TLxUserDataKind TLxUserDataTreeHandler::GetDataKind() const
{
    switch (FKind) {
    case mudtBOOKMARK: return ludkBOOKMARK;
    case mudtCOMMENT: return ludkMEMO;
    default: return ludkCHECKLIST;
    }
}

int TLxUserDataTreeHandler::GetMethodKind() const
{
    switch (FKind) {
    case mudtBOOKMARK: return recmAST_BOOKMARK;
    case mudtCOMMENT: return recmAST_MEMO;
    default: return recmAST_CHECKLIST;
    }
}

// Comments have no question of their own; the empty key makes DeleteSelected refuse them.
QString TLxUserDataTreeHandler::GetDeleteQuestionKey() const
{
    switch (FKind) {
    case mudtBOOKMARK: return QStringLiteral("READER.MAIN.DELBMA");
    case mudtCHECKLIST: return QStringLiteral("READER.MAIN.DELCHK");
    default: return QString();
    }
}

QString TLxUserDataTreeHandler::Text(const char* Key) const
{
    return FReadManager ? FReadManager->GetText(QLatin1String(Key)) : QString();
}

win::HWND TLxUserDataTreeHandler::Owner() const
{
    return FReadManager ? FReadManager->GetMainWindow() : 0;
}

// Without a read manager nobody can be asked, and the answer is No, so callers give up their
// action.
int TLxUserDataTreeHandler::Question(const QString& Text) const
{
    if (!FReadManager)
        return win::IDNO;
    return FReadManager->ShowMessageBox(Owner(), Text, ViewerCaption, QuestionFlags);
}

void TLxUserDataTreeHandler::Notice(const QString& Text) const
{
    if (FReadManager)
        FReadManager->ShowMessageBox(Owner(), Text, ViewerCaption, NoticeFlags);
}

void TLxUserDataTreeHandler::BeforeAction() const
{
    if (OnBeforeAction)
        OnBeforeAction();
}

// Cuts to 64 characters before trimming, so the result can be shorter: three spaces followed by 64
// letters become 61 letters. The result may be empty, which QueryEndEdit treats as a refused name.
QString TLxUserDataTreeHandler::CleanName(const QString& Text)
{
    QString name = Text;
    name.remove(QChar(3));
    name.remove(QChar(u'\t'));
    name.remove(QStringLiteral("\r\n"));
    return name.left(64).trimmed();
}

// ---------------------------------------------------------------------------------------
// Commands

bool TLxUserDataTreeHandler::SaveTree()
{
    if (!FReadManager || !FView)
        return false;
    switch (FKind) {
    case mudtBOOKMARK: return FReadManager->SaveBookmarkTree(static_cast<TLxBookmarkTreeView*>(FView));
    case mudtCOMMENT: return FReadManager->SaveCommentTree(static_cast<TLxCommentTreeView*>(FView));
    default: return FReadManager->SaveCheckListTree(static_cast<TLxCheckListTreeView*>(FView));
    }
}

void TLxUserDataTreeHandler::NewFolder()
{
    if (!FReadManager || !FView)
        return;
    BeforeAction();
    if (FView->AddNewFolder(FReadManager->GetSelection(), Text("READER.TREE.NEWDIR")))
        SaveTree();
}

// Only starts the editing in the tree; the typed name is judged in QueryEndEdit and stored from
// EndedEdit.
bool TLxUserDataTreeHandler::Rename()
{
    BeforeAction();
    return FView && FView->BeginEditSelected(false);
}

// Uses the read manager unchecked: DeleteSelected and DeleteAll have tested it, and have the
// user's consent, before they come here.
bool TLxUserDataTreeHandler::DeleteItems(bool All)
{
    switch (FKind) {
    case mudtBOOKMARK: FReadManager->DeleteBookmarks(static_cast<TLxBookmarkTreeView*>(FView), All); break;
    case mudtCOMMENT: FReadManager->DeleteComments(static_cast<TLxCommentTreeView*>(FView), All); break;
    default: FReadManager->DeleteCheckLists(static_cast<TLxCheckListTreeView*>(FView), All); break;
    }
    return true;
}

bool TLxUserDataTreeHandler::DeleteSelected()
{
    if (!FReadManager || !FView || !FView->GetSelected())
        return false;
    BeforeAction();
    const QString key = GetDeleteQuestionKey();
    if (key.isEmpty() || Question(FReadManager->GetText(key)) != win::IDYES)
        return false;
    return DeleteItems(false);
}

// Counts the items of the model, not the nodes of the view, and asks one question shared by the
// three kinds.
bool TLxUserDataTreeHandler::DeleteAll()
{
    if (!FReadManager || !FView || !FView->GetItemsModel() || FView->GetItemsModel()->GetTotalCount() == 0)
        return false;
    BeforeAction();
    if (Question(Text("READER.MAIN.QUERY.ALLDEL")) != win::IDYES)
        return false;
    return DeleteItems(true);
}

void TLxUserDataTreeHandler::CollapseAll()
{
    BeforeAction();
    if (FView)
        FView->FullCollapse();
}

void TLxUserDataTreeHandler::ExpandAll()
{
    BeforeAction();
    if (!FView)
        return;
    FView->FullExpand();
    // Lets the messages queued by the expansion run before scrolling. They may change the
    // selection, so it is read only afterwards.
    if (vcl::Application)
        vcl::Application->ProcessMessages();
    if (FView->GetSelected())
        FView->ShowNode(FView->GetSelected());
}

void TLxUserDataTreeHandler::OpenItem(TLxTreeItemSourceAction Source, bool ANewTab)
{
    BeforeAction();
    if (!FView)
        return;
    TLxCustomTreeItem* item = NodeItem(FView->GetSelected());
    // Folders have nothing to open.
    if (!item || item->IsFolder())
        return;
    if (OnItemClick)
        OnItemClick(FView, FView->TypeKind, item, nullptr, Source, ANewTab);
}

// Selects the clicked node first, so the menu's commands, which work on the selection, act on it.
// The menu opens 10 pixels right of the click and at the lower edge of the row: a click at X 40 on
// a row ending at 60 gives client point 50, 60. Off the nodes it is offset by 10 both ways.
TLxUserDataMenuState TLxUserDataTreeHandler::GetMenuState(vcl::TTreeNode* Node, int X, int Y)
{
    TLxUserDataMenuState state;
    if (!FView)
        return state;
    BeforeAction();
    if (Node) {
        FView->SetSelected(Node);
        const vcl::TRect row = Node->DisplayRect(false);
        state.Position = FView->ClientToScreen(vcl::TPoint{X + 10, row.Bottom});
    } else {
        state.Position = FView->ClientToScreen(vcl::TPoint{X + 10, Y + 10});
    }
    const bool folder = Node && KesIsFolderNode(Node);
    const bool hasNodes = FView->Items()->Count() > 0;
    state.OpenVisible = Node && !folder;
    state.NameEnabled = Node != nullptr;
    // In the comment tree a name can be changed only on folders; a comment itself gets the edit
    // command instead.
    state.NameVisible = FKind != mudtCOMMENT || folder;
    state.EditVisible = FKind == mudtCOMMENT && Node && !folder;
    state.ExpandEnabled = hasNodes;
    // Follows the selection and not Node: a click on empty space leaves an earlier selection,
    // which can still be deleted.
    state.DeleteEnabled = FView->GetSelected() != nullptr;
    state.DeleteAllEnabled = FView->GetItemsModel() && FView->GetItemsModel()->GetTotalCount() > 0;
    return state;
}

// ---------------------------------------------------------------------------------------
// Handlers

void TLxUserDataTreeHandler::QueryEndEdit(vcl::TTreeNode* Node, bool IsCancel, QString& NewText, bool& Updated)
{
    // A cancelled edit leaves NewText and Updated as the caller set them.
    if (IsCancel || !Node || !FView)
        return;
    TLxCustomTreeItem* item = NodeItem(Node);
    const QString oldText = item ? item->Text : Node->GetText();
    const QString name = CleanName(NewText);
    if (name.isEmpty()) {
        NewText = oldText;
        Updated = false;
        return;
    }
    TLxCustomTreeItem* parent = item ? dynamic_cast<TLxCustomTreeItem*>(item->GetParent()) : nullptr;
    // The item itself is left out of the search, so keeping its own name is no clash. A null
    // parent stands for the top level.
    if (item && FView->FindSiblingItem(name, parent, item)) {
        Notice(ReplaceMarker(Text("READER.TREE.EXISTS"), name));
        NewText = oldText;
        Updated = false;
        return;
    }
    NewText = name;
    // A check list counts as updated even under the same name. For the other kinds, typing "Pump"
    // and a tab over "Pump" cleans to the old name and gives False.
    Updated = FKind == mudtCHECKLIST || name != oldText;
}

void TLxUserDataTreeHandler::EndedEdit(vcl::TTreeNode* Node)
{
    if (!FView || !Node)
        return;
    BeforeAction();
    FView->SetSelected(Node);
    // An edited comment is reported to the main window with its navigation id, memo file and
    // language; the tree is not saved here.
    if (FKind == mudtCOMMENT) {
        auto* comment = dynamic_cast<TLxCommentTreeItem*>(NodeItem(Node));
        if (comment && OnMainAction)
            OnMainAction(FView, mmamCOMMENTEDTED, comment->NaviId, comment->GetMemoFileName(), comment->GetLangId());
        return;
    }
    SaveTree();
}

void TLxUserDataTreeHandler::QueryDragDrop(vcl::TTreeNode* DragNode, vcl::TTreeNode* DropNode,
                                           vcl::TTreeNode* DropParent, TOstTreeViewDragDropAction& Action)
{
    if (!FView || Action == mtddaNONE)
        return;
    BeforeAction();
    // Cleared at the start, so that a drop refused below cannot leave the item of an earlier one
    // to be deleted by EndedDragDrop.
    FView->DropReplaceItem = nullptr;
    TLxCustomTreeItem* dragged = NodeItem(DragNode);
    if (!dragged) {
        Action = mtddaNONE;
        return;
    }
    // With mtddaADDLASTDROP the node dropped on becomes the parent; otherwise the dragged item
    // lands beside it, under DropParent.
    vcl::TTreeNode* target = Action == mtddaADDLASTDROP ? DropNode : DropParent;
    auto* folder = dynamic_cast<TLxCustomTreeItem*>(NodeItem(target));
    TLxCustomTreeItem* existing = FView->FindSiblingItem(dragged->Text, folder, dragged);
    if (!existing)
        return;
    // Folders are never merged or overwritten: a name clash with a folder on either side refuses
    // the drop.
    if (existing->IsFolder() || dragged->IsFolder()) {
        Notice(ReplaceMarker(Text("READER.TREE.DROPERR"), dragged->Text));
        Action = mtddaNONE;
        return;
    }
    if (Question(ReplaceMarker(Text("READER.TREE.DROPOWT"), dragged->Text)) != win::IDYES) {
        Action = mtddaNONE;
        return;
    }
    // Nothing is deleted yet; EndedDragDrop removes this item once the move has been made.
    FView->DropReplaceItem = existing;
}

void TLxUserDataTreeHandler::DeleteOne(TLxCustomTreeItem* Item)
{
    switch (FKind) {
    case mudtBOOKMARK: FReadManager->DeleteBookmarkItem(dynamic_cast<TLxBookmarkTreeItem*>(Item), true); break;
    case mudtCOMMENT: FReadManager->DeleteCommentItem(dynamic_cast<TLxCommentTreeItem*>(Item), true); break;
    default: FReadManager->DeleteCheckListItem(dynamic_cast<TLxCheckListTreeItem*>(Item), true); break;
    }
}

// Finishes a move by deleting the item the user agreed to overwrite, then saves the tree, so both
// changes are stored together. Plain moves without a replacement are saved as well.
void TLxUserDataTreeHandler::EndedDragDrop(vcl::TTreeNode* Node)
{
    if (!FView)
        return;
    BeforeAction();
    if (Node)
        FView->SetSelected(Node);
    TLxCustomTreeItem* replaced = FView->DropReplaceItem;
    FView->DropReplaceItem = nullptr;
    // Only while it is still an item of this tree (a reload may have freed it).
    if (replaced && FReadManager && FView->GetItemsModel() && FView->GetItemsModel()->Contains(replaced))
        DeleteOne(replaced);
    else
        replaced = nullptr;
    SaveTree();
    // The pointer serves only as a sign that an item was deleted; it must not be dereferenced
    // after DeleteOne.
    if (replaced && FKind == mudtCOMMENT && OnReplacedByDrop)
        OnReplacedByDrop();
}

void TLxUserDataTreeHandler::KeyDown(win::WORD& Key, vcl::TShiftState Shift)
{
    (void)Shift;
    if (Key != vcl::VK_DELETE || !FView || FView->IsEditing())
        return;
    // Marks the key as handled, in the comment tree too, where Delete removes nothing. During
    // editing the key is left to the text.
    Key = 0;
    if (FKind != mudtCOMMENT)
        DeleteSelected();
}

// Gives the full path of the item's data file, or an empty string when the item has no file name,
// is a comment folder, or its name fails the check.
QString TLxUserDataTreeHandler::ItemFileForTask(TLxCustomTreeItem* Item) const
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io || !Item)
        return QString();
    QString name;
    QString folder;
    switch (FKind) {
    case mudtBOOKMARK:
        if (auto* b = dynamic_cast<TLxBookmarkTreeItem*>(Item))
            name = b->File;
        folder = io->GetBookmarkFolder(true, false, false, 0);
        break;
    case mudtCOMMENT:
        if (auto* c = dynamic_cast<TLxCommentTreeItem*>(Item); c && !c->Folder)
            name = c->GetMemoFileName();
        folder = io->GetMemoFolder(true, false, false, 0);
        break;
    default:
        if (auto* l = dynamic_cast<TLxCheckListTreeItem*>(Item))
            name = l->File;
        folder = io->GetChecklistFolder(true, false, false, 0);
        break;
    }
    // The name comes from a tree other PCs write: only a plain name inside the folder.
    if (name.isEmpty() || !KesIsPlainDataName(name, QStringLiteral("TLxUserDataTreeHandler.Modified")))
        return QString();
    return OstIncludeTrailingBackslash(folder) + name;
}

// Appends one command for a changed item. Items of another tree's model are ignored, and so is
// everything while this kind of data is not shared.
void TLxUserDataTreeHandler::Modified(TLxCustomTreeItem* ATarget, TLxCustomTreeItem* APrevious,
                                      TLxCustomTreeItem* AParent, TLxReferAsyncTaskCommand ACommand)
{
    TLxFovIOManager* io = KesGetIOManager();
    if (!io || !FView || !ATarget || ATarget->GetItems() != FView->GetItemsModel())
        return;
    TLxFolReferParam* param = io->GetParam(0);
    if (!param || !param->IsUserDataShared(GetDataKind()))
        return;
    // A previous item from another model gives an empty id, since its position says nothing about
    // this tree.
    const QString previousId =
        APrevious && APrevious->GetItems() == FView->GetItemsModel() ? APrevious->GetItemId() : QString();
    QString parentId;
    if (AParent) {
        // For these four commands the parent folder gets its own command first, ahead of the
        // item's, and its id is passed only when that call succeeds.
        if (ACommand == ratcNEW || ACommand == ratcREN || ACommand == ratcMOV || ACommand == ratcEDT) {
            if (AParent->QueueFolderCommand(GetDataKind()))
                parentId = AParent->GetItemId();
        } else if (!AParent->Text.isEmpty() || AParent->GetParentItem()) {
            // For the other commands the id is left out only for a parent with neither a name nor
            // a parent of its own.
            parentId = AParent->GetItemId();
        }
    }
    QString name = ATarget->Text;
    // A rename carries the old name while the node still holds it: after "Pump" becomes "Valve",
    // the command says "Pump".
    if (ACommand == ratcREN) {
        if (auto* node = dynamic_cast<TOstTreeNode*>(ATarget->Node); node && !node->OldText.isEmpty())
            name = node->OldText;
    }
    const QString folderFlag = ATarget->IsFolder() ? QStringLiteral("1") : QStringLiteral("0");
    const QString file = ItemFileForTask(ATarget);
    QString startTag;
    QString endTag;
    ATarget->GetElementTags(startTag, endTag);
    const QString ownId = ATarget->GetItemId();
    TLxFovAsyncTaskCommandCollection* queue = io->GetAsyncTaskCommands(GetDataKind());
    if (queue)
        queue->AppendCommand(ACommand, ATarget->GetLangId(), ownId, previousId, parentId, name, folderFlag, file,
                             startTag, endTag, 0);
}

// Sends the request with the method kind of this tree and the main window's handle, which is 0
// without a read manager.
void TLxUserDataTreeHandler::RequestTask()
{
    KesDatShareSendMessage(GetMethodKind(), KesDatSrvReqRequest, win::LPARAM(Owner()), false, false);
}
