#pragma once

// The tree views of the viewer's navigation trees, on the tree item view: one item
// event for clicks, double clicks and the Enter key, a delayed hover report, every user
// change reported as a modification command, the dark look of the main trees, item
// images, and (editor trees) new folders, folder paths and the colour of items made on
// other PCs.

#include "LxCategoryTypeInfo.h"
#include "LxCustomTreeCollection.h"
#include "OstTreeItemView.h"

#include "kesLxBase.h"
#include "kesLxFovAsyncTaskCommand.h"

#include "VclImgList.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>

enum TLxTreeItemClickMode { mticmCLICK, mticmDBLCLICK, mticmBOTHCLICK };
enum TLxTreeItemSourceAction { mtisaCLICK, mtisaDBLCLICK, mtisaENTER, mtisaMENU };

// The views of this unit pass no frame and NewTab false; hosts that forward the event
// fill them in.
using TLxTreeItemClickEvent =
    std::function<void(TObject* Sender, TLxTreeViewTypeKind ATypeKind, TLxCustomTreeItem* ATreeItem,
                       TObject* AManualFrame, TLxTreeItemSourceAction ASource, bool ANewTab)>;
using TLxTreeItemModifiedEvent =
    std::function<void(TObject* Sender, TLxCustomTreeItem* ATarget, TLxCustomTreeItem* APrevious,
                       TLxCustomTreeItem* AParent, TLxReferAsyncTaskCommand ACommand)>;

// The folders ForceFolderPath made; it does not own them.
using TLxCustomTreeCreateList = QList<TLxCustomTreeItem*>;

class TLxTreeNode : public TOstTreeNode {
public:
    using TOstTreeNode::TOstTreeNode;
};

// True when the node carries an item whose Folder flag is set.
bool KesIsFolderNode(vcl::TTreeNode* Node);
// The process's item images (37 of 18 x 18) and state images (5 of 13 x 17), masked by
// their top-left pixel; made on first use.
vcl::TImageList* KesTreeViewImages();
vcl::TImageList* KesTreeViewStates();
// The item-image height scaled to the screen, plus 2.
int KesTreeViewItemHeight();

class TLxCustomTreeView : public TOstTreeItemView {
public:
    explicit TLxCustomTreeView(vcl::TComponent* AOwner);

    TLxTreeViewTypeKind TypeKind = mttkTYPES;
    TLxTreeItemClickMode ClickMode = mticmCLICK;

    void Lock() { ++FLockCount; }
    void Unlock() { FLockCount = FLockCount > 0 ? FLockCount - 1 : 0; }
    bool IsLocked() const { return FLockCount > 0; }
    void BeginAction() { ++FActionCount; }
    void EndAction() { FActionCount = FActionCount > 0 ? FActionCount - 1 : 0; }
    bool IsBusy() const { return FActionCount > 0; }
    bool GetClickFired() const { return FClickFired; }
    vcl::TTreeNode* GetHoverNode() const { return FHoverNode; }

    // The first item in pre-order under Parent (the root for null) that is not Except
    // and whose text equals Text ignoring case.
    TLxCustomTreeItem* FindSiblingItem(const QString& Text, TLxCustomTreeItem* Parent, TLxCustomTreeItem* Except);
    vcl::TTreeNode* FindSiblingNode(const QString& Text, vcl::TTreeNode* ParentNode, vcl::TTreeNode* ExceptNode);
    TLxTreeNode* GetNodeUnderCursor() const;
    void DoModified(TLxCustomTreeItem* Item, TLxReferAsyncTaskCommand Command);
    void DoRequestTask();
    // Posts the hover report to the view itself.
    void HoverCheck();
    void HoverReset();
    // Item images (none here) and the shared state images.
    virtual void AssignImageLists();
    // One item event (the hosts' popup menus pass mtisaMENU).
    virtual void DoItemAction(TLxTreeItemSourceAction Source);
    // How long the view waits after a mouse move before a hover report; a setting so
    // that tests can run it short.
    int HoverDelayMs = 200;

    TLxTreeItemClickEvent OnItemClick;
    vcl::TTVChangedEvent OnEnterItem;
    vcl::TNotifyEvent OnSetFocus;
    vcl::TNotifyEvent OnKillFocus;
    TLxTreeItemModifiedEvent OnModified;
    vcl::TNotifyEvent OnRequestTask;

    void Click() override;
    void DblClick() override;

protected:
    vcl::TTreeNode* CreateNode() override;
    bool DoShowItemHint(vcl::TTreeNode* Node, vcl::THintWindow* Hint, const vcl::TRect& NodeRect,
                        const vcl::TPoint& MousePos, QString& Text, vcl::TRect& HintRect) override;
    void DoEndedEdit(vcl::TTreeNode* Node) override;
    void DoEndedDragDrop(vcl::TTreeNode* Node) override;
    void Dispatch(vcl::TMessage& Message) override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void KeyDown(win::WORD& Key, vcl::TShiftState Shift) override;
    void KeyUp(win::WORD& Key, vcl::TShiftState Shift) override;
    void KeyPress(QChar& Key) override;
    void CMFontChanged(vcl::TMessage& Message) override;
    virtual void DoEnterItem(vcl::TTreeNode* Node);
    virtual void DoSetFocus();
    virtual void DoKillFocus();

private:
    using TClock = std::chrono::steady_clock;
    void HoverReport();
    int FLockCount = 0;
    int FActionCount = 0;
    bool FClickFired = false;
    bool FDoublePressed = false;
    vcl::TTreeNode* FHoverNode = nullptr;
    TClock::time_point FHoverTime;
};

// The dark look of the main navigation trees.
class TLxCustomMainTreeView : public TLxCustomTreeView {
public:
    explicit TLxCustomMainTreeView(vcl::TComponent* AOwner);
};

class TLxCustomImageTreeView : public TLxCustomMainTreeView {
public:
    explicit TLxCustomImageTreeView(vcl::TComponent* AOwner);
    void AssignImageLists() override;
    // A new folder "BaseName", "BaseName (2)", ... in the open selected folder or beside
    // the selection, made by the editor tree, selected and armed for renaming.
    TLxCustomTreeItem* AddNewFolder(const TLxLanguageSelection& Language, const QString& BaseName);

protected:
    // Made by the editor trees; null here.
    virtual TLxCustomTreeItem* MakeFolderItem(TLxCustomTreeItem* Parent, std::uint32_t LangId, const QString& Text);
};

class TLxCustomEditorTreeView : public TLxCustomImageTreeView {
public:
    explicit TLxCustomEditorTreeView(vcl::TComponent* AOwner);

    bool GetHostColorDistinction() const { return FHostColorDistinction; }
    void SetHostColorDistinction(bool Value);
    // Kept by the hosts while they check a drop; not used by the view.
    TLxCustomTreeItem* DropReplaceItem = nullptr;

    virtual TLxCustomTreeItem* CreateFolderItem(TLxCustomTreeItem* Parent, std::uint32_t LangId,
                                                const QString& Text) = 0;
    // The folders of Path (names separated by the character 3, empty names skipped),
    // found by text or made; the new ones go into Created (made on the first, the
    // caller frees it). Null when a folder cannot be made.
    TLxCustomTreeItem* ForceFolderPath(const TLxLanguageSelection& Language, const QString& Path,
                                       TLxCustomTreeCreateList*& Created);

    void DoItemTextColor(vcl::TTreeNode* Node, vcl::TCustomDrawState State, vcl::TCustomDrawStage Stage,
                         QString& Text, vcl::TColor& Color) override;

protected:
    TLxCustomTreeItem* MakeFolderItem(TLxCustomTreeItem* Parent, std::uint32_t LangId, const QString& Text) override
    {
        return CreateFolderItem(Parent, LangId, Text);
    }

private:
    bool FHostColorDistinction = false;
};

// DoModified (item, Command) of View for every item of List, in order.
void KesApplyTreeItemList(const TLxCustomTreeCreateList* List, TLxCustomTreeView* View,
                          TLxReferAsyncTaskCommand Command);
