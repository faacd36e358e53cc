#pragma once

// The rules the viewer's frames bind to the user's own trees (bookmarks and comments in
// the navigation pane, check lists on the search page): new folders, in-place renaming,
// moves by drag and drop with their name conflicts, deletion after a question, saving,
// opening an item, and the queueing of every change for the data-share service when
// the kind of data is shared. One handler serves one tree; the three kinds differ only
// in what the table of TLxUserDataTreeKind says.

#include "LxCategoryTypeInfo.h"
#include "LxUserDataTreeView.h"
#include "kesLxReadTreeView.h"

#include "kesLxFovAsyncTaskCommand.h"

#include "VclComCtrls.h"

#include "WinTypes.h"

#include <QString>

#include <functional>

class TLxReadManager;

enum TLxUserDataTreeKind { mudtBOOKMARK, mudtCOMMENT, mudtCHECKLIST };

// The state of the tree's popup menu for the node it opens on.
struct TLxUserDataMenuState {
    bool OpenVisible = false;   // OPEN (REFLECT for check lists), NEWTAB and their separator
    bool NameEnabled = false;
    bool NameVisible = true;    // comments: only for a folder
    bool EditVisible = false;   // comments: only for a comment
    bool ExpandEnabled = false; // COLLAPSE and EXPAND
    bool DeleteEnabled = false;
    bool DeleteAllEnabled = false;
    vcl::TPoint Position;       // where the menu opens, in screen coordinates
};

class TLxUserDataTreeHandler {
public:
    TLxUserDataTreeHandler(TLxUserDataTreeKind Kind, TLxCustomEditorTreeView* View);

    TLxUserDataTreeKind GetKind() const { return FKind; }
    TLxCustomEditorTreeView* GetView() const { return FView; }
    void SetReadManager(TLxReadManager* Manager) { FReadManager = Manager; }
    TLxReadManager* GetReadManager() const { return FReadManager; }
    // The data-share kind of the tree (the IO manager's task queue and the shared bit).
    TLxUserDataKind GetDataKind() const;
    // The data-share method that runs the tree's queued tasks.
    int GetMethodKind() const;
    // The question asked before a delete (none for comments: the main window deletes them).
    QString GetDeleteQuestionKey() const;

    // ---- Commands ----
    void NewFolder();
    bool Rename();
    // DEL: asks and deletes the selection; False when nothing was selected or No.
    bool DeleteSelected();
    // ALLDEL: asks and deletes everything; nothing is asked of an empty tree.
    bool DeleteAll();
    void CollapseAll();
    void ExpandAll();
    // OPEN (ANewTab false) or NEWTAB of the menu, or the view's own item event.
    void OpenItem(TLxTreeItemSourceAction Source, bool ANewTab);
    bool SaveTree();
    TLxUserDataMenuState GetMenuState(vcl::TTreeNode* Node, int X, int Y);

    // ---- Handlers of the view's events ----
    void QueryEndEdit(vcl::TTreeNode* Node, bool IsCancel, QString& NewText, bool& Updated);
    void EndedEdit(vcl::TTreeNode* Node);
    void QueryDragDrop(vcl::TTreeNode* DragNode, vcl::TTreeNode* DropNode, vcl::TTreeNode* DropParent,
                       TOstTreeViewDragDropAction& Action);
    void EndedDragDrop(vcl::TTreeNode* Node);
    // Delete acts as DEL (not while a name is edited); the key is consumed.
    void KeyDown(win::WORD& Key, vcl::TShiftState Shift);
    void Modified(TLxCustomTreeItem* ATarget, TLxCustomTreeItem* APrevious, TLxCustomTreeItem* AParent,
                  TLxReferAsyncTaskCommand ACommand);
    void RequestTask();

    // A name as the tree takes it: no U+0003, TAB or CR LF, at most 64 characters,
    // trimmed.
    static QString CleanName(const QString& Text);

    // Fired with the item to open (the frames add the view kind and the source).
    TLxTreeItemClickEvent OnItemClick;
    // Comments: fired in place of a save after a rename (the main window saves the
    // comment).
    TLxMainActionEvent OnMainAction;
    // Comments: fired after a drop that replaced a comment, after the tree was saved.
    std::function<void()> OnReplacedByDrop;
    // Before most actions (bookmarks: the preview is closed).
    std::function<void()> OnBeforeAction;

private:
    QString Text(const char* Key) const;
    int Question(const QString& Text) const;
    void Notice(const QString& Text) const;
    win::HWND Owner() const;
    void BeforeAction() const;
    bool DeleteItems(bool All);
    void DeleteOne(TLxCustomTreeItem* Item);
    QString ItemFileForTask(TLxCustomTreeItem* Item) const;

    TLxUserDataTreeKind FKind;
    TLxCustomEditorTreeView* FView;
    TLxReadManager* FReadManager = nullptr;
};
