/*
 * Lets the user name a new bookmark or checklist and choose, or first create, the folder it goes
 * into. The tree is read through the callbacks in TLxDialogTreeAccess into a flat list of items
 * linked by Parent, and the folders among them fill the drop-down list, whose entries point back
 * to the items. New folders are added to this model only; the caller gets the chosen name and the
 * folder's path. TLxTreeFolderDialog holds the folder list and the new-folder panel, and
 * TKesLxNewTreeDialog adds the name field and the final checks. A dialog is constructed, given its
 * data by Init, and then shown.
 */
#include "NewTreeItemUnit.h"

#include "kesLxImageComboBox.h"

#include "kesLxEnabled.h"

#include "OstWinUtl.h"
#include "kesLxLanguageMgr.h"

#include "VclButtons.h"
#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"

#include <QImage>
#include <QPainter>

using namespace vcl;

namespace {

// The limit holds both for typing, as the edits' maximum length, and for the cleaned name.
constexpr int NameLimit = 64;
// Joins the folder names in FolderPath. It is stripped from typed names, because inside a name it
// would read as one more folder level.
constexpr QChar PathSeparator = QChar(3);

} // namespace

// Besides the path separator and line breaks this removes tabs, since a tab divides the indent
// from the name in the folder list's entries.
QString KesRemoveTreeNameBreaks(const QString& Text)
{
    QString result = Text;
    result.remove(PathSeparator).remove(u'\t').remove(u'\r').remove(u'\n');
    return result;
}

// The cut comes before the trim, so no blank is left at the end of a cut name: two blanks and 70
// letters become 62 letters. A text of blanks alone gives an empty name, which the callers treat
// as no name.
QString KesCleanTreeName(const QString& Text)
{
    return KesRemoveTreeNameBreaks(Text).left(NameLimit).trimmed();
}

std::unique_ptr<TBitmap> KesTreeFolderGlyph(bool New)
{
    QImage image(New ? 18 : 16, 13, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QColor(160, 120, 20));
    painter.setBrush(QColor(250, 210, 90));
    painter.drawRect(0, 2, 6, 2);
    painter.drawRect(0, 3, 14, 9);
    // The plus is centred at 14, 4 and its arm reaches x = 17, which is why this picture is 18
    // pixels wide instead of 16.
    if (New) {
        painter.setPen(QPen(QColor(20, 140, 40), 2));
        painter.drawLine(14, 1, 14, 7);
        painter.drawLine(11, 4, 17, 4);
    }
    // Painting has to end before the image is handed on.
    painter.end();
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetImage(image);
    bitmap->SetAlphaFormat(afDefined);
    return bitmap;
}

// ---------------------------------------------------------------------------------------
// The folder model

TLxNewTreeNodeItem::TLxNewTreeNodeItem(const TLxDialogNodeInfo& Info)
    : Node(Info.Node), ParentNode(Info.ParentNode), Level(Info.Level), Folder(Info.Folder & 0xFF),
      Name(Info.NodeText ? QString::fromUtf16(Info.NodeText) : QString())
{
}

// A folder made in the dialog: it lies one level below its parent, with one more blank of indent
// and its name appended to the parent's path. C under B under A gets A, B and C joined by the
// separator; without a parent the path is the name alone.
TLxNewTreeNodeItem::TLxNewTreeNodeItem(TLxNewTreeNodeItem* AParent, const QString& AName)
    : Parent(AParent), Level(AParent ? AParent->Level + 1 : 0), Folder(1), Name(AName),
      IndentText(AParent ? AParent->IndentText + u' ' : QString()),
      FolderPath(AParent ? AParent->FolderPath + PathSeparator + AName : AName)
{
}

TLxNewTreeNodeItem* TLxNewTreeNodeCollection::AddFromInfo(const TLxDialogNodeInfo& Info)
{
    auto* item = new TLxNewTreeNodeItem(Info);
    // The parent is sought only among the items already added, so the tree must be read with each
    // parent before its children.
    if (item->ParentNode)
        for (int i = 0; i < GetCount(); ++i)
            if (GetItem(i)->Node == item->ParentNode) {
                item->Parent = GetItem(i);
                break;
            }
    Add(item);
    return item;
}

// Puts the folder behind everything below its parent. With A, A1, A2, B in the list and A as
// parent, the position moves from 1 to 3, and the folder lands between A2 and B. This counts on a
// folder's descendants standing directly behind it.
TLxNewTreeNodeItem* TLxNewTreeNodeCollection::AddNewFolder(TLxNewTreeNodeItem* AParent, const QString& AName)
{
    auto* item = new TLxNewTreeNodeItem(AParent, AName);
    const int parent = AParent ? IndexOf(AParent) : -1;
    // No parent, or one that is not in this collection: the folder goes to the end.
    if (parent < 0) {
        Add(item);
        return item;
    }
    int position = parent + 1;
    while (position < GetCount() && IsDescendantOf(GetItem(position), AParent))
        ++position;
    Insert(position, item);
    return item;
}

// Looks only at direct children of AParent, with null for the top level, and ignores case. It
// returns bookmarks as well as folders, so callers must check IsFolder. Except leaves out one
// item; the calls here pass null.
TLxNewTreeNodeItem* TLxNewTreeNodeCollection::FindChildByName(const QString& Name, TLxNewTreeNodeItem* AParent,
                                                              TLxNewTreeNodeItem* Except) const
{
    for (int i = 0; i < GetCount(); ++i) {
        TLxNewTreeNodeItem* item = GetItem(i);
        if (item->Parent == AParent && item != Except && item->Name.compare(Name, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

// Follows the Parent links upwards. An item does not count as its own descendant, and null on
// either side gives false.
bool TLxNewTreeNodeCollection::IsDescendantOf(TLxNewTreeNodeItem* Item, TLxNewTreeNodeItem* Ancestor) const
{
    if (!Item || !Ancestor || Item == Ancestor)
        return false;
    for (TLxNewTreeNodeItem* p = Item->Parent; p; p = p->Parent)
        if (p == Ancestor)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------
// The folder list and the new-folder panel

TLxTreeFolderDialog::TLxTreeFolderDialog(TComponent* AOwner)
    : TLxReadDialogForm(AOwner), FFolders(std::make_unique<TLxNewTreeNodeCollection>())
{
}

TLxTreeFolderDialog::~TLxTreeFolderDialog()
{
    FormDestroy();
}

// Can run more than once: the callback is dropped after its call, so a second run does not release
// the node data again.
void TLxTreeFolderDialog::FormDestroy()
{
    if (FAccess.ClearNodeInfo)
        FAccess.ClearNodeInfo(&FInfo);
    FAccess.ClearNodeInfo = nullptr;
    // The entries hold plain pointers to the items, so they go before the items do. The list is
    // null if BuildFolderRow was never called.
    if (lstFOLDER)
        lstFOLDER->Items()->Clear();
    FFolders->Clear();
}

// Called from the derived constructor. The button ends at 440 + 40 = 480, in line with the right
// edge of the name field above.
void TLxTreeFolderDialog::BuildFolderRow(TWinControl* Row, int Top)
{
    lblFOLDER = AddLabel(Row, QStringLiteral("lblFOLDER"), 10, Top, 110, 23);
    lblFOLDER->SetLayout(tlCenter);
    lstFOLDER = new TLxImageComboBox(this);
    lstFOLDER->SetName(QStringLiteral("lstFOLDER"));
    lstFOLDER->SetParent(Row);
    lstFOLDER->SetBounds(120, Top, 310, 23);
    lstFOLDER->DropDownCount = 12;
    lstFOLDER->Picture()->SetGraphic(KesTreeFolderGlyph(false).get());
    btnNEW = new TBitBtn(this);
    btnNEW->SetName(QStringLiteral("btnNEW"));
    btnNEW->SetParent(Row);
    btnNEW->SetBounds(440, Top, 40, 23);
    btnNEW->SetGlyph(KesTreeFolderGlyph(true).get());
    btnNEW->SetShowHint(true);
    btnNEW->OnClick = [this](TObject* Sender) { btnNEWClick(Sender); };
}

void TLxTreeFolderDialog::BuildFolderPanel(int Left, int Top)
{
    // The panel is a child of pnlENABLED and not of the name panel, because it must stay visible
    // while EnterFolderPanel hides that one.
    pnlFOLDER = AddPanel(pnlENABLED, QStringLiteral("pnlFOLDER"), alNone);
    pnlFOLDER->SetBounds(Left, Top, 480, 60);
    lblSUBDIR = AddLabel(pnlFOLDER, QStringLiteral("lblSUBDIR"), 0, 5, 110, 23);
    lblSUBDIR->SetLayout(tlCenter);
    edtSUBDIR = new TEdit(this);
    edtSUBDIR->SetName(QStringLiteral("edtSUBDIR"));
    edtSUBDIR->SetParent(pnlFOLDER);
    edtSUBDIR->SetBounds(110, 5, 250, 23);
    edtSUBDIR->SetMaxLength(NameLimit);
    edtSUBDIR->OnChange = [this](TObject* Sender) { edtSUBDIRChange(Sender); };
    edtSUBDIR->OnKeyPress = [this](TObject* Sender, QChar& Key) { edtSUBDIRKeyPress(Sender, Key); };
    btnSUBDIR = AddButton(pnlFOLDER, QStringLiteral("btnSUBDIR"), 370, 4, 100, 25);
    btnSUBDIR->SetShowHint(true);
    btnSUBDIR->OnClick = [this](TObject* Sender) { btnSUBDIRClick(Sender); };
    pnlFOLDER->SetVisible(false);
}

// Needs the language from Prepare and every control already built, including btnCANCEL, which the
// derived constructor creates. It leaves only the root entry in the list; RebuildFolderList adds
// the folders.
void TLxTreeFolderDialog::InitFolders(const TLxDialogTreeAccess& Access)
{
    FAccess = Access;
    // 17 pixels at 96 dpi, scaled in whole numbers: 144 dpi gives 25.
    lstFOLDER->SetItemHeight(17 * Screen->PixelsPerInch() / 96);
    lstFOLDER->Items()->Clear();
    lstFOLDER->Items()->Add(Text("READDLG.NEWITEM.ROOTDIR"));
    lstFOLDER->SetItemIndex(0);
    lblFOLDER->SetCaption(Text("READDLG.NEWITEM.FOLDER"));
    btnCANCEL->SetCaption(Text("READDLG.NEWITEM.CANCEL"));
    btnNEW->Hint = Text("READDLG.NEWITEM.NEWDIR.HINT");
    lblSUBDIR->SetCaption(Text("READDLG.NEWITEM.SUBDIR"));
    btnSUBDIR->SetCaption(Text("READDLG.NEWITEM.SUBDIRBTN"));
    btnSUBDIR->Hint = Text("READDLG.NEWITEM.SUBDIRBTN.HINT");
    edtSUBDIR->Clear();
}

void TLxTreeFolderDialog::AddFolderEntry(TLxNewTreeNodeItem* Item)
{
    // The item travels as the entry's object, and SelectedFolder casts it back, so no other kind
    // of object may be added here.
    lstFOLDER->Items()->AddObject(Item->IndentText + u'\t' + Item->Name, Item);
}

// Reads the whole tree again, which drops folders made in the dialog; FillFolderList keeps them.
void TLxTreeFolderDialog::RebuildFolderList()
{
    if (FAccess.ClearNodeInfo)
        FAccess.ClearNodeInfo(&FInfo);
    FFolders->Clear();
    TStrings* entries = lstFOLDER->Items();
    lstFOLDER->SetItemIndex(-1);
    entries->BeginUpdate();
    entries->Clear();
    entries->Add(Text("READDLG.NEWITEM.ROOTDIR"));
    // Without both callbacks the list offers just the root.
    if (FAccess.GetNode && FAccess.GetNodeInfo) {
        // The walk has no count to go by: it ends at the first index for which GetNode returns
        // null.
        for (int index = 0;; ++index) {
            void* node = FAccess.GetNode(FAccess.View, index);
            if (!node)
                break;
            if (!FAccess.GetNodeInfo(node, &FInfo))
                continue;
            // The item takes its own copy of the name, so FInfo can be filled again for the next
            // node.
            TLxNewTreeNodeItem* item = FFolders->AddFromInfo(FInfo);
            FolderItemAdded(item);
            // Other items stay in the model, where the search for equal names needs them, but get
            // no entry in the list.
            if (!item->IsFolder())
                continue;
            // The parent's indent and path are complete at this point because the parent was
            // handled earlier in the walk.
            item->IndentText = item->Parent ? item->Parent->IndentText + u' ' : QString();
            item->FolderPath = item->Parent ? item->Parent->FolderPath + PathSeparator + item->Name : item->Name;
            AddFolderEntry(item);
        }
    }
    if (FAccess.ClearNodeInfo)
        FAccess.ClearNodeInfo(&FInfo);
    entries->EndUpdate();
    lstFOLDER->SetItemIndex(InitialFolderIndex());
}

// Refills the list from the model without asking the tree. The choice falls on Select's entry,
// else on Previous if that index still exists, else on the root at 0.
void TLxTreeFolderDialog::FillFolderList(TLxNewTreeNodeItem* Select, int Previous)
{
    TStrings* entries = lstFOLDER->Items();
    lstFOLDER->SetItemIndex(-1);
    entries->BeginUpdate();
    entries->Clear();
    entries->Add(Text("READDLG.NEWITEM.ROOTDIR"));
    for (int i = 0; i < FFolders->GetCount(); ++i)
        if (FFolders->GetItem(i)->IsFolder())
            AddFolderEntry(FFolders->GetItem(i));
    entries->EndUpdate();
    int index = Select ? entries->IndexOfObject(Select) : -1;
    if (index < 0)
        index = Previous >= 0 && Previous < entries->Count() ? Previous : 0;
    lstFOLDER->SetItemIndex(index);
}

// Null stands for the top level: index 0 is the root entry, which has no object. No selection (-1)
// gives null too.
TLxNewTreeNodeItem* TLxTreeFolderDialog::SelectedFolder() const
{
    const int index = lstFOLDER->GetItemIndex();
    return index > 0 ? static_cast<TLxNewTreeNodeItem*>(lstFOLDER->Items()->Objects(index)) : nullptr;
}

bool TLxTreeFolderDialog::FolderPanelShown() const
{
    return pnlFOLDER->GetVisible();
}

void TLxTreeFolderDialog::btnNEWClick(TObject*)
{
    if (lstFOLDER->GetItemIndex() < 0)
        return;
    EnterFolderPanel();
    pnlFOLDER->SetVisible(true);
    pnlFOLDER->BringToFront();
    // Nothing can be added while the panel is open; LeaveFolderPanel turns the button on again if
    // the name allows it.
    btnADD->SetEnabled(false);
    // Called by hand so that btnSUBDIR matches the text already in the field.
    edtSUBDIRChange(edtSUBDIR);
    if (edtSUBDIR->CanFocus())
        edtSUBDIR->SetFocus();
}

void TLxTreeFolderDialog::edtSUBDIRChange(TObject*)
{
    const QString text = edtSUBDIR->GetText();
    const QString clean = KesRemoveTreeNameBreaks(text);
    // The text is written back only when something was stripped. If that raises OnChange again,
    // the nested call finds nothing to strip and the chain ends.
    if (clean != text) {
        edtSUBDIR->SetText(clean);
        edtSUBDIR->SetSelStart(int(clean.size()));
    }
    const bool enabled = !clean.trimmed().isEmpty();
    btnSUBDIR->SetEnabled(enabled);
    if (enabled)
        btnSUBDIR->SetDefault(true);
}

void TLxTreeFolderDialog::edtSUBDIRKeyPress(TObject* Sender, QChar& Key)
{
    if (Key != u'\r')
        return;
    // Clearing the key keeps the edit from handling Enter itself.
    Key = QChar();
    edtSUBDIRChange(Sender);
    if (btnSUBDIR->GetEnabled())
        btnSUBDIRClick(btnSUBDIR);
}

void TLxTreeFolderDialog::btnSUBDIRClick(TObject*)
{
    const QString name = KesCleanTreeName(edtSUBDIR->GetText());
    // The cleaned name is shown even when it is empty; the panel then stays open for another try.
    edtSUBDIR->SetText(name);
    if (name.isEmpty())
        return;
    pnlFOLDER->SetVisible(false);
    // Read before FillFolderList, which clears the selection; SelectedFolder below depends on it
    // as well.
    const int previous = lstFOLDER->GetItemIndex();
    TLxNewTreeNodeItem* parent = SelectedFolder();
    // Only a folder of that name is taken: a bookmark of the same name is no place to go into.
    TLxNewTreeNodeItem* folder = FFolders->FindChildByName(name, parent, nullptr);
    if (!folder || !folder->IsFolder())
        folder = FFolders->AddNewFolder(parent, name);
    FillFolderList(folder, previous);
    LeaveFolderPanel();
    btnADD->SetDefault(true);
}

// Works in two stages: with the folder panel open, Cancel closes just the panel, and only the next
// one ends the dialog.
void TLxTreeFolderDialog::CancelClick()
{
    if (FolderPanelShown()) {
        pnlFOLDER->SetVisible(false);
        LeaveFolderPanel();
        return;
    }
    SetModalResult(mrCancel);
}

// Without a language the key itself is shown. Name replaces the %s as plain text, so percent signs
// in it appear as typed. Returns the answer of the message box.
int TLxTreeFolderDialog::ShowMessage(const QString& Key, const QString& Name, win::UINT Flags)
{
    QString text = GetLanguage() ? GetLanguage()->GetText(Key) : Key;
    text.replace(QStringLiteral("%s"), Name);
    return OstMessageBox(WindowHandle(), text, GetCaption(), Flags | win::MB_SETFOREGROUND);
}

// ---------------------------------------------------------------------------------------
// The new tree item dialog

TKesLxNewTreeDialog::TKesLxNewTreeDialog(TComponent* AOwner) : TLxTreeFolderDialog(AOwner)
{
    BuildFrame(500, 125);
    pnlNAME = AddPanel(pnlENABLED, QStringLiteral("pnlNAME"), alNone);
    pnlNAME->SetBounds(0, 0, 500, 70);
    lblNAME = AddLabel(pnlNAME, QStringLiteral("lblNAME"), 10, 8, 110, 23);
    lblNAME->SetLayout(tlCenter);
    edtNAME = new TEdit(this);
    edtNAME->SetName(QStringLiteral("edtNAME"));
    edtNAME->SetParent(pnlNAME);
    edtNAME->SetBounds(120, 8, 360, 23);
    edtNAME->SetMaxLength(NameLimit);
    edtNAME->OnChange = [this](TObject* Sender) { edtNAMEChange(Sender); };
    edtNAME->OnKeyPress = [this](TObject* Sender, QChar& Key) { edtNAMEKeyPress(Sender, Key); };
    BuildFolderRow(pnlNAME, 38);
    // At 10, 5 and 60 high the panel lies within the name panel's 70 pixels, so it takes that
    // panel's place above the buttons at 82.
    BuildFolderPanel(10, 5);

    btnADD = AddButton(pnlENABLED, QStringLiteral("btnADD"), 240, 82, 120, 30);
    btnADD->SetDefault(true);
    btnADD->OnClick = [this](TObject* Sender) { btnADDClick(Sender); };
    btnCANCEL = AddButton(pnlENABLED, QStringLiteral("btnCANCEL"), 370, 82, 120, 30);
    btnCANCEL->Cancel = true;
    btnCANCEL->OnClick = [this](TObject*) { CancelClick(); };
    // edtNAMEChange uses btnADD, so the name's text is not touched before that button exists.
    edtNAME->Clear();
    Built();
}

TKesLxNewTreeDialog::~TKesLxNewTreeDialog() = default;

QString TKesLxNewTreeDialog::ClassName() const
{
    return QStringLiteral("TKesLxNewTreeDialog");
}

// Prepare comes first, since the captions need the language, and InitFolders stores the callbacks
// that RebuildFolderList then calls. Kind 1 selects the checklist texts, any other value those for
// bookmarks.
void TKesLxNewTreeDialog::Init(win::HWND AOwner, TLxLanguageManager* ALanguage, const TLxDialogTreeAccess& Access,
                               int AKind, const QString& AName, const QString& AFolderPath)
{
    Prepare(AOwner, ALanguage);
    FKind = AKind;
    FResultName = AName;
    FResultFolderPath = AFolderPath;
    InitFolders(Access);
    SetCaption(Text(FKind == 1 ? "READDLG.NEWCLIST.TITLE" : "READDLG.NEWBMARK.TITLE"));
    RebuildFolderList();
    lblNAME->SetCaption(Text("READDLG.NEWITEM.NAME"));
    btnADD->SetCaption(Text("READDLG.NEWITEM.ADDBTN"));
    edtNAME->SetText(AName);
    edtNAMEChange(edtNAME);
}

QString TKesLxNewTreeDialog::HelpTopic() const
{
    return Text(FKind == 1 ? "READER.HELP.CHECKLIST" : "READER.HELP.BOOKMARK");
}

void TKesLxNewTreeDialog::FormShow()
{
    edtNAMEChange(edtNAME);
    TLxReadDialogForm::FormShow();
}

void TKesLxNewTreeDialog::ShowAfter(win::WPARAM Kind)
{
    TLxReadDialogForm::ShowAfter(Kind);
    if (Kind == 0 && edtNAME->CanFocus())
        edtNAME->SetFocus();
}

void TKesLxNewTreeDialog::edtNAMEChange(TObject*)
{
    const QString text = edtNAME->GetText();
    const QString clean = KesRemoveTreeNameBreaks(text);
    if (clean != text) {
        edtNAME->SetText(clean);
        edtNAME->SetSelStart(int(clean.size()));
    }
    // The name panel's visibility counts too, so a change of the name cannot enable the button
    // while the folder panel is open.
    btnADD->SetEnabled(pnlNAME->GetVisible() && !clean.trimmed().isEmpty());
}

void TKesLxNewTreeDialog::edtNAMEKeyPress(TObject* Sender, QChar& Key)
{
    if (Key != u'\r')
        return;
    Key = QChar();
    // Brings the button's state up to date first, because that state decides whether Enter adds
    // the item.
    edtNAMEChange(Sender);
    if (btnADD->GetEnabled())
        btnADDClick(btnADD);
}

void TKesLxNewTreeDialog::btnADDClick(TObject*)
{
    const QString name = KesCleanTreeName(edtNAME->GetText());
    edtNAME->SetText(name);
    if (name.isEmpty())
        return;
    TLxNewTreeNodeItem* folder = SelectedFolder();
    // A folder of the same name is refused outright. For another item the user is asked, with No
    // as the default; Yes merely lets the result through, and the existing item is not touched
    // here.
    if (TLxNewTreeNodeItem* same = GetFolders()->FindChildByName(name, folder, nullptr)) {
        if (same->IsFolder()) {
            ShowMessage(QStringLiteral("READER.TREE.NOOVER"), name, win::MB_OK | win::MB_ICONINFORMATION);
            return;
        }
        if (ShowMessage(QStringLiteral("READER.TREE.QUERY"), name,
                        win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2) != win::IDYES)
            return;
    }
    // The results are set only after all checks, so a refused name leaves the earlier values. The
    // top level gives an empty path.
    FResultName = name;
    FResultFolderPath = folder ? folder->FolderPath : QString();
    SetModalResult(mrOk);
}

void TKesLxNewTreeDialog::EnterFolderPanel()
{
    pnlNAME->SetVisible(false);
}

void TKesLxNewTreeDialog::LeaveFolderPanel()
{
    // Must precede edtNAMEChange, which keeps btnADD disabled as long as this panel is hidden.
    pnlNAME->SetVisible(true);
    edtNAMEChange(edtNAME);
    if (edtNAME->CanFocus())
        edtNAME->SetFocus();
}

// Name and FolderPath supply the starting values and are overwritten only when the dialog ends
// with mrOk; on false they are unchanged.
bool KesRunNewTreeItemDialog(win::HWND Owner, TLxLanguageManager* Language, const TLxDialogTreeAccess& Access,
                             int Kind, QString& Name, QString& FolderPath)
{
    auto dialog = std::make_unique<TKesLxNewTreeDialog>(nullptr);
    dialog->Init(Owner, Language, Access, Kind, Name, FolderPath);
    if (dialog->ShowModal() != mrOk)
        return false;
    Name = dialog->GetResultName();
    FolderPath = dialog->GetResultFolderPath();
    return true;
}
