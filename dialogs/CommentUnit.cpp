/*
 * Normalizes comment text, derives a title from it and runs the dialog in which a comment is added
 * or changed. Init stores the mode and the starting values, fills the folder list and shows or
 * hides the folder row. While the user types, edtCOMMENTChange rewrites the text to the comment
 * rules and decides whether the Add button is enabled. btnADDClick then checks the title against
 * the chosen folder, and only after that fills the result fields and sets mrOk.
 * KesRunCommentDialog copies those results to its caller.
 */
#include "CommentUnit.h"

#include "kesLxImageComboBox.h"

#include "kesLxEnabled.h"

#include "kesLxLanguageMgr.h"

#include "VclButtons.h"
#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"

#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

using namespace vcl;

namespace {

constexpr int CommentLimit = 256;
constexpr int TitleLimit = 32;

// Runs before KesNormalizeCommentText, which would otherwise keep both characters and count them
// toward the limit.
QString WithoutSeparatorAndTab(const QString& Text)
{
    QString result = Text;
    return result.remove(QChar(3)).remove(u'\t');
}

} // namespace

// Walks the text once, keeping one break for a run of CR LF pairs: "a", CR LF, CR LF, "b" becomes
// "a", CR LF, "b". A single CR LF at the very start is kept, because lastWasBreak begins false.
QString KesNormalizeCommentText(const QString& Text)
{
    QString result;
    int counted = 0;
    bool lastWasBreak = false;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') {
            ++i;
            if (!lastWasBreak) {
                result += QLatin1String("\r\n");
                lastWasBreak = true;
            }
            // The break that follows the 256th character is still appended before the loop ends;
            // breaks are not counted, so the result can be longer than 256 in all.
            if (counted >= CommentLimit)
                break;
            continue;
        }
        if (c == u'\r' || c == u'\n') {
            lastWasBreak = false;
            continue;
        }
        if (counted >= CommentLimit)
            break;
        result += c;
        ++counted;
        lastWasBreak = false;
    }
    return result;
}

// Trimming comes before the length check, so outer blanks do not use up the limit. A title of 32
// characters stays as it is; one of 33 becomes 32 plus three dots, 35 in all.
QString KesMakeCommentTitle(const QString& Text)
{
    const QString title = KesRemoveTreeNameBreaks(Text).trimmed();
    return title.size() > TitleLimit ? title.left(TitleLimit) + QStringLiteral("...") : title;
}

TKesLxCommentDialog::TKesLxCommentDialog(TComponent* AOwner) : TLxTreeFolderDialog(AOwner)
{
    BuildFrame(500, 220);
    pnlBTM = AddPanel(pnlENABLED, QStringLiteral("pnlBTM"), alBottom);
    pnlBTM->SetHeight(50);
    btnADD = AddButton(pnlBTM, QStringLiteral("btnADD"), 240, 10, 120, 30);
    btnADD->SetDefault(true);
    btnADD->OnClick = [this](TObject* Sender) { btnADDClick(Sender); };
    btnCANCEL = AddButton(pnlBTM, QStringLiteral("btnCANCEL"), 370, 10, 120, 30);
    btnCANCEL->Cancel = true;
    btnCANCEL->OnClick = [this](TObject*) { CancelClick(); };

    pnlFDR = AddPanel(pnlENABLED, QStringLiteral("pnlFDR"), alTop);
    pnlFDR->SetHeight(40);
    BuildFolderRow(pnlFDR, 9);

    pnlCMT = AddPanel(pnlENABLED, QStringLiteral("pnlCMT"), alClient);
    pnlCMT->Padding()->SetBounds(10, 5, 20, 5);
    lblCOMMENT = AddLabel(pnlCMT, QStringLiteral("lblCOMMENT"), 0, 0, 110, 20);
    lblCOMMENT->SetAlign(alLeft);
    edtCOMMENT = new TRichEdit(this);
    edtCOMMENT->SetName(QStringLiteral("edtCOMMENT"));
    edtCOMMENT->SetParent(pnlCMT);
    edtCOMMENT->SetAlign(alClient);
    edtCOMMENT->OnChange = [this](TObject* Sender) { edtCOMMENTChange(Sender); };
    // Escape pressed in the memo cancels the dialog, but only without Shift, Alt or Ctrl. Key is
    // zeroed to mark the stroke as handled.
    edtCOMMENT->OnKeyUp = [this](TObject*, WORD& Key, TShiftState Shift) {
        if (Key == VK_ESCAPE && (Shift & (ssShift | ssAlt | ssCtrl)) == 0) {
            Key = 0;
            SetModalResult(mrCancel);
        }
    };
    BuildFolderPanel(10, 5);
    edtCOMMENT->SetText(QString());
    Built();
}

TKesLxCommentDialog::~TKesLxCommentDialog() = default;

QString TKesLxCommentDialog::ClassName() const
{
    return QStringLiteral("TKesLxCommentDialog");
}

void TKesLxCommentDialog::Init(win::HWND AOwner, TLxLanguageManager* ALanguage, const TLxDialogTreeAccess& Access,
                               int AEditMode, const QString& ATitle, const QString& AFolderPath, const QString& AText)
{
    Prepare(AOwner, ALanguage);
    // The mode is stored before the folders are set up because InitialFolderIndex reads it.
    // FEditedItem is cleared as well, since FolderItemAdded fills it only while it is null and
    // would otherwise keep an item of an earlier Init.
    FEditMode = AEditMode;
    FEditedItem = nullptr;
    FResultTitle = ATitle;
    FResultFolderPath = AFolderPath;
    FResultText = AText;
    InitFolders(Access);
    if (IsEditMode()) {
        SetCaption(Text("READDLG.CMT.EDIT.TITLE"));
        btnADD->SetCaption(Text("READDLG.CMT.UPDBTN"));
        pnlFDR->SetVisible(false);
    } else {
        SetCaption(Text("READDLG.CMT.ADD.TITLE"));
        btnADD->SetCaption(Text("READDLG.NEWITEM.ADDBTN"));
        pnlFDR->SetVisible(true);
    }
    RebuildFolderList();
    lblCOMMENT->SetCaption(Text("READDLG.CMT.COMMENT"));
    edtCOMMENT->SetText(AText);
    // Called directly so that the button state is right for the starting text, whether or not
    // SetText raised a change.
    edtCOMMENTChange(edtCOMMENT);
}

QString TKesLxCommentDialog::HelpTopic() const
{
    return Text("READER.HELP.COMMENT");
}

// Remembers the first item whose node is the record's extra node, the comment being edited. With
// no extra node nothing is remembered.
void TKesLxCommentDialog::FolderItemAdded(TLxNewTreeNodeItem* Item)
{
    if (!FEditedItem && Access().Extra && Item->Node == reinterpret_cast<void*>(Access().Extra))
        FEditedItem = Item;
}

// Finds the list entry of the current folder when editing. Entry 0 needs no test, as it is also
// the answer when adding, without a current node, or when nothing matches.
int TKesLxCommentDialog::InitialFolderIndex() const
{
    if (!IsEditMode() || !Access().Current)
        return 0;
    const void* current = reinterpret_cast<const void*>(Access().Current);
    TStrings* entries = lstFOLDER->Items();
    for (int i = 1; i < entries->Count(); ++i)
        if (static_cast<TLxNewTreeNodeItem*>(entries->Objects(i))->Node == current)
            return i;
    return 0;
}

void TKesLxCommentDialog::FormShow()
{
    // When editing, the hidden folder row's height is taken off the dialog. FRowRemoved makes this
    // happen once, so showing the dialog again does not shrink it further.
    if (!pnlFDR->GetVisible() && !FRowRemoved) {
        FRowRemoved = true;
        SetClientHeight(ClientHeight() - pnlFDR->GetHeight());
    }
    if (QTextEdit* edit = edtCOMMENT->TextEdit()) {
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    TLxReadDialogForm::FormShow();
    edtCOMMENT->SetTabOrder(0);
}

void TKesLxCommentDialog::ShowAfter(win::WPARAM Kind)
{
    TLxReadDialogForm::ShowAfter(Kind);
    if (Kind == 0)
        FocusMemo();
}

void TKesLxCommentDialog::FocusMemo()
{
    if (edtCOMMENT->CanFocus())
        edtCOMMENT->SetFocus();
}

void TKesLxCommentDialog::edtCOMMENTChange(TObject*)
{
    // SetText below can raise the change event again; the flag ends that inner call at once.
    if (FNormalizing)
        return;
    FNormalizing = true;
    QTextEdit* edit = edtCOMMENT->TextEdit();
    // Caret and scroll positions are read before the text is replaced, since replacing it resets
    // them.
    const int caret = edit ? int(edit->textCursor().position()) : edtCOMMENT->GetSelStart();
    const int horizontal = edit ? edit->horizontalScrollBar()->value() : 0;
    const int vertical = edit ? edit->verticalScrollBar()->value() : 0;
    const QString text = edtCOMMENT->GetText();
    const QString normal = KesNormalizeCommentText(WithoutSeparatorAndTab(text));
    if (normal != text) {
        edtCOMMENT->SetText(normal);
        // The caret is clamped to the new length: at position 300 in a text cut to 256 characters
        // it goes to 256.
        edtCOMMENT->SetSelStart(std::min(caret, int(normal.size())));
        if (edit) {
            edit->horizontalScrollBar()->setValue(horizontal);
            edit->verticalScrollBar()->setValue(vertical);
            // Deferred to the event loop, after the new text is laid out. With edit as the context
            // object, Qt drops the call if the editor is destroyed first.
            QTimer::singleShot(0, edit, [edit] { edit->ensureCursorVisible(); });
        }
    }
    btnADD->SetEnabled(!normal.trimmed().isEmpty() && !FolderPanelShown());
    FNormalizing = false;
}

// Each early return leaves the modal result unset, so the dialog stays open with the text for the
// user to correct.
void TKesLxCommentDialog::btnADDClick(TObject*)
{
    const QString text = WithoutSeparatorAndTab(edtCOMMENT->GetText()).trimmed();
    if (text != edtCOMMENT->GetText())
        edtCOMMENT->SetText(text);
    if (text.isEmpty()) {
        FocusMemo();
        return;
    }
    const QString title = KesMakeCommentTitle(text);
    TLxNewTreeNodeItem* folder = SelectedFolder();
    // A folder of the same title refuses the comment in both modes. Another comment of that title
    // refuses an edit, but when adding the user may agree to go on; No is the default button
    // there.
    if (TLxNewTreeNodeItem* same = GetFolders()->FindChildByName(title, folder, FEditedItem)) {
        if (same->IsFolder()) {
            ShowMessage(QStringLiteral("READER.MEMO.NOOVER"), title, win::MB_OK | win::MB_ICONINFORMATION);
            return;
        }
        if (IsEditMode()) {
            ShowMessage(QStringLiteral("READER.MEMO.EXISTS"), title, win::MB_OK | win::MB_ICONINFORMATION);
            return;
        }
        if (ShowMessage(QStringLiteral("READER.MEMO.QUERY"), title,
                        win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2) != win::IDYES)
            return;
    }
    FResultFolderPath = IsEditMode() || !folder ? QString() : folder->FolderPath;
    FResultTitle = title;
    FResultText = text;
    SetModalResult(mrOk);
}

void TKesLxCommentDialog::EnterFolderPanel()
{
    pnlFDR->SetEnabled(false);
    edtCOMMENT->SetEnabled(false);
    edtCOMMENT->SetColor(GetColor());
}

// Undoes EnterFolderPanel. The memo takes its colour back from the folder list, and the change
// handler runs again because the Add button also depends on whether the folder panel is shown.
void TKesLxCommentDialog::LeaveFolderPanel()
{
    if (pnlFDR->GetVisible())
        pnlFDR->SetEnabled(true);
    edtCOMMENT->SetEnabled(true);
    edtCOMMENT->SetColor(lstFOLDER->GetColor());
    edtCOMMENTChange(edtCOMMENT);
    FocusMemo();
}

// On cancel the three strings keep the values the caller passed in.
bool KesRunCommentDialog(win::HWND Owner, TLxLanguageManager* Language, const TLxDialogTreeAccess& Access,
                         int EditMode, QString& Title, QString& FolderPath, QString& Text)
{
    auto dialog = std::make_unique<TKesLxCommentDialog>(nullptr);
    dialog->Init(Owner, Language, Access, EditMode, Title, FolderPath, Text);
    if (dialog->ShowModal() != mrOk)
        return false;
    Title = dialog->GetResultTitle();
    FolderPath = dialog->GetResultFolderPath();
    Text = dialog->GetResultText();
    return true;
}
