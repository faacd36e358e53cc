#pragma once

// The comment dialog (TKesLxCommentDialog): the text of a new comment and the folder of
// the comment tree it goes into, or the new text of an existing comment. The text keeps
// to the comment rules while it is typed; the title is made from it.

#include "NewTreeItemUnit.h"

namespace vcl {
class TRichEdit;
}

// The comment rules applied to Text (CR LF line breaks): no empty lines, at most 256
// characters that are not line breaks; lone CR and LF are dropped. U+0003 and TAB are
// the caller's to remove.
QString KesNormalizeCommentText(const QString& Text);
// The title of a comment: the text without U+0003, TAB, CR and LF, trimmed, and longer
// than 32 characters its first 32 followed by "...".
QString KesMakeCommentTitle(const QString& Text);

class TKesLxCommentDialog : public TLxTreeFolderDialog {
public:
    explicit TKesLxCommentDialog(vcl::TComponent* AOwner);
    ~TKesLxCommentDialog() override;
    QString ClassName() const override;

    // EditMode 0 adds (the folder row shown), else edits the comment of the record's
    // extra node, whose folder node is its current one.
    void Init(win::HWND AOwner, TLxLanguageManager* ALanguage, const TLxDialogTreeAccess& Access, int AEditMode,
              const QString& ATitle, const QString& AFolderPath, const QString& AText);
    void edtCOMMENTChange(vcl::TObject* Sender);
    void btnADDClick(vcl::TObject* Sender);

    bool IsEditMode() const { return FEditMode != 0; }
    TLxNewTreeNodeItem* GetEditedItem() const { return FEditedItem; }
    const QString& GetResultTitle() const { return FResultTitle; }
    const QString& GetResultFolderPath() const { return FResultFolderPath; }
    const QString& GetResultText() const { return FResultText; }

    vcl::TPanel* pnlFDR = nullptr;
    vcl::TPanel* pnlCMT = nullptr;
    vcl::TLabel* lblCOMMENT = nullptr;
    vcl::TRichEdit* edtCOMMENT = nullptr;
    vcl::TPanel* pnlBTM = nullptr;

protected:
    QString HelpTopic() const override;
    void FormShow() override;
    void ShowAfter(win::WPARAM Kind) override;
    void FolderItemAdded(TLxNewTreeNodeItem* Item) override;
    int InitialFolderIndex() const override;
    void EnterFolderPanel() override;
    void LeaveFolderPanel() override;

private:
    void FocusMemo();

    int FEditMode = 0;
    TLxNewTreeNodeItem* FEditedItem = nullptr;
    bool FNormalizing = false;
    bool FRowRemoved = false;
    QString FResultTitle;
    QString FResultFolderPath;
    QString FResultText;
};

// Shows the dialog; on OK Title, FolderPath (empty when editing) and Text take the answer
// and True.
bool KesRunCommentDialog(win::HWND Owner, TLxLanguageManager* Language, const TLxDialogTreeAccess& Access,
                         int EditMode, QString& Title, QString& FolderPath, QString& Text);
