#pragma once

// The new tree item dialog (TKesLxNewTreeDialog): the name of a new bookmark or check
// list and the folder of the host's tree it goes into, with new folders made on the way
// (only names in the answered folder path: the host makes them). The dialog reads the
// host's tree through the tree access record only. The folder model and the folder list
// with its new-folder panel serve the comment dialog too.

#include "LxReadDialogForm.h"
#include "OstListUtl.h"

#include "kesLxDialogTypes.h"

#include "WinTypes.h"

#include <QString>

#include <memory>

class TLxImageComboBox;

namespace vcl {
class TBitBtn;
class TButton;
class TEdit;
class TLabel;
class TPanel;
} // namespace vcl

// The characters no tree name holds: U+0003 (the folder path's separator), TAB, CR and LF.
QString KesRemoveTreeNameBreaks(const QString& Text);
// A name as the dialogs take it: without those characters, cut to 64, trimmed.
QString KesCleanTreeName(const QString& Text);

class TLxNewTreeNodeItem : public TObject {
public:
    // From the host's description (parent item, indent and path not yet known).
    explicit TLxNewTreeNodeItem(const TLxDialogNodeInfo& Info);
    // A folder made in the dialog under AParent (null: at the top).
    TLxNewTreeNodeItem(TLxNewTreeNodeItem* AParent, const QString& AName);

    bool IsFolder() const { return Folder != 0; }

    TLxNewTreeNodeItem* Parent = nullptr;
    void* Node = nullptr;
    void* ParentNode = nullptr;
    int Level = 0;
    win::BYTE Folder = 0;
    QString Name;
    QString IndentText;
    QString FolderPath;
};

class TLxNewTreeNodeCollection : public TOstObjectCollection {
public:
    TLxNewTreeNodeItem* GetItem(int Index) const { return ItemAs<TLxNewTreeNodeItem>(Index); }
    // Appended; its parent is the item of its host parent node (none when absent).
    TLxNewTreeNodeItem* AddFromInfo(const TLxDialogNodeInfo& Info);
    // Placed directly after the parent's last descendant (appended without a parent).
    TLxNewTreeNodeItem* AddNewFolder(TLxNewTreeNodeItem* AParent, const QString& AName);
    // The first child of AParent other than Except whose name is Name ignoring case.
    TLxNewTreeNodeItem* FindChildByName(const QString& Name, TLxNewTreeNodeItem* AParent,
                                        TLxNewTreeNodeItem* Except) const;
    // Through the parent chain; an item is no descendant of itself.
    bool IsDescendantOf(TLxNewTreeNodeItem* Item, TLxNewTreeNodeItem* Ancestor) const;
};

// What both tree dialogs share: the folder list filled from the host's tree and the
// panel in which a new folder is named.
class TLxTreeFolderDialog : public TLxReadDialogForm {
public:
    explicit TLxTreeFolderDialog(vcl::TComponent* AOwner);
    ~TLxTreeFolderDialog() override;

    void RebuildFolderList();
    void btnNEWClick(vcl::TObject* Sender);
    void btnSUBDIRClick(vcl::TObject* Sender);
    void edtSUBDIRChange(vcl::TObject* Sender);
    void edtSUBDIRKeyPress(vcl::TObject* Sender, QChar& Key);

    TLxNewTreeNodeCollection* GetFolders() const { return FFolders.get(); }
    // The folder of the chosen entry (null for the root).
    TLxNewTreeNodeItem* SelectedFolder() const;
    bool FolderPanelShown() const;

    vcl::TLabel* lblFOLDER = nullptr;
    TLxImageComboBox* lstFOLDER = nullptr;
    vcl::TBitBtn* btnNEW = nullptr;
    vcl::TPanel* pnlFOLDER = nullptr;
    vcl::TLabel* lblSUBDIR = nullptr;
    vcl::TEdit* edtSUBDIR = nullptr;
    vcl::TButton* btnSUBDIR = nullptr;
    vcl::TButton* btnADD = nullptr;
    vcl::TButton* btnCANCEL = nullptr;

protected:
    // The folder row's controls on Row at Top, the folder panel over the form.
    void BuildFolderRow(vcl::TWinControl* Row, int Top);
    void BuildFolderPanel(int Left, int Top);
    // The record, the root entry alone and the common texts.
    void InitFolders(const TLxDialogTreeAccess& Access);
    // An item read from the host (the comment dialog finds its edited comment so).
    virtual void FolderItemAdded(TLxNewTreeNodeItem* Item) { (void)Item; }
    // The entry chosen after the list was read from the host.
    virtual int InitialFolderIndex() const { return 0; }
    // The folder panel takes the place of the main controls, and gives it back.
    virtual void EnterFolderPanel() = 0;
    virtual void LeaveFolderPanel() = 0;
    // Cancel: back from the folder panel, else closed.
    void CancelClick();
    int ShowMessage(const QString& Key, const QString& Name, win::UINT Flags);
    const TLxDialogTreeAccess& Access() const { return FAccess; }

    void FormDestroy();

private:
    // The root entry and every folder, Select chosen (else Previous when in range, else
    // the root).
    void FillFolderList(TLxNewTreeNodeItem* Select, int Previous);
    void AddFolderEntry(TLxNewTreeNodeItem* Item);

    TLxDialogTreeAccess FAccess;
    TLxDialogNodeInfo FInfo;
    std::unique_ptr<TLxNewTreeNodeCollection> FFolders;
};

class TKesLxNewTreeDialog : public TLxTreeFolderDialog {
public:
    explicit TKesLxNewTreeDialog(vcl::TComponent* AOwner);
    ~TKesLxNewTreeDialog() override;
    QString ClassName() const override;

    // Kind 0 bookmark, 1 check list.
    void Init(win::HWND AOwner, TLxLanguageManager* ALanguage, const TLxDialogTreeAccess& Access, int AKind,
              const QString& AName, const QString& AFolderPath);
    void edtNAMEChange(vcl::TObject* Sender);
    void edtNAMEKeyPress(vcl::TObject* Sender, QChar& Key);
    void btnADDClick(vcl::TObject* Sender);

    const QString& GetResultName() const { return FResultName; }
    const QString& GetResultFolderPath() const { return FResultFolderPath; }

    vcl::TPanel* pnlNAME = nullptr;
    vcl::TLabel* lblNAME = nullptr;
    vcl::TEdit* edtNAME = nullptr;

protected:
    QString HelpTopic() const override;
    void FormShow() override;
    void ShowAfter(win::WPARAM Kind) override;
    void EnterFolderPanel() override;
    void LeaveFolderPanel() override;

private:
    int FKind = 0;
    QString FResultName;
    QString FResultFolderPath;
};

// Shows the dialog; on OK Name and FolderPath (names joined by U+0003, empty for the
// top) take the answer and True.
bool KesRunNewTreeItemDialog(win::HWND Owner, TLxLanguageManager* Language, const TLxDialogTreeAccess& Access,
                             int Kind, QString& Name, QString& FolderPath);

// The folder pictures of the tree dialogs: the list's folder and the new-folder button's.
std::unique_ptr<vcl::TBitmap> KesTreeFolderGlyph(bool New);
