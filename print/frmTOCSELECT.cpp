/*
 * Shows a manual's contents as a tree of check boxes and turns the ticked entries into print
 * pages, either through a modal window or silently with every entry ticked. Both ways run Setup
 * first, then LoadTocs to fill the tree from the contents database, then MakePrintPages to hand
 * the tree to the maker. The silent way does all of this inside Setup, while the window loads only
 * after it is shown. The tree's collection holds the ticks, and Print is enabled only while it
 * reports one, so code that changes ticks must call UpdatePrintButton.
 */
#include "frmTOCSELECT.h"

#include "KesSelectTocsMaker.h"
#include "LxPrintStatus.h"
#include "LxSelectTocsTree.h"

#include "kesLxEnabled.h"

#include "LxDBTopicsDatabse.h"

#include "OstIOUtl.h"
#include "OstMenuCtl.h"
#include "OstWinUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"

#include "VclButtons.h"
#include "VclExtCtrls.h"
#include "VclMenus.h"
#include "VclMessages.h"
#include "VclStdCtrls.h"

#include <QImage>
#include <QPainter>

using namespace vcl;

namespace {

// The pictures of the two buttons: boxes ticked or not.
QImage BoxesPicture(bool Ticked)
{
    QImage image(22, 22, QImage::Format_RGB32);
    image.fill(QColor(0xf0, 0xf0, 0xf0));
    QPainter p(&image);
    for (int row = 0; row < 2; ++row) {
        // The rows start at y 3 and 12, so the two 8-pixel boxes are one pixel apart.
        const QRect box(4, 3 + row * 9, 8, 8);
        p.fillRect(box, Qt::white);
        p.setPen(QColor(0x55, 0x55, 0x55));
        // A one-pixel pen draws a rectangle one pixel larger than its size, so it is shrunk by one
        // to keep the outline inside the 8 by 8 box.
        p.drawRect(box.adjusted(0, 0, -1, -1));
        if (Ticked) {
            p.setPen(QColor(0x20, 0x30, 0x60));
            p.drawLine(box.left() + 1, box.top() + 4, box.left() + 3, box.top() + 6);
            p.drawLine(box.left() + 3, box.top() + 6, box.left() + 6, box.top() + 1);
        }
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.drawLine(14, box.top() + 4, 19, box.top() + 4);
    }
    return image;
}

// An empty Click leaves the item without a handler, as the separators need. Other captions are set
// later by Setup, once the language is known.
TMenuItem* AddItem(TComponent* Owner, TPopupMenu* Menu, std::function<void()> Click)
{
    auto* item = new TMenuItem(Owner);
    if (Click)
        item->OnClick = [Click](TObject*) { Click(); };
    Menu->Items()->Add(item);
    return item;
}

} // namespace

bool KesSelectTocs(win::HWND Owner, TLxLanguageManager* LanguageManager, TLxPrintStatus* Status, bool Silent)
{
    // The form lives on the stack and is gone on return, so whatever the caller needs from the run
    // has to be in Status.
    TfrmTOCSELECT window(nullptr);
    const bool made = window.Setup(Owner, LanguageManager, Status, Silent);
    if (Silent)
        return made;
    return window.ShowModal() == mrOk;
}

TfrmTOCSELECT::TfrmTOCSELECT(TComponent* AOwner) : PrintForm(AOwner)
{
    BuildComponents();
}

QString TfrmTOCSELECT::ClassName() const
{
    return QStringLiteral("TfrmTOCSELECT");
}

void TfrmTOCSELECT::BuildComponents()
{
    SetBorderStyle(bsSizeable);
    SetClientWidth(640);
    SetClientHeight(300);

    lblMSG = new TLabel(this);
    lblMSG->SetParent(pnlENABLED);
    lblMSG->SetAutoSize(false);
    lblMSG->SetAlign(alTop);
    lblMSG->SetHeight(25);
    lblMSG->SetLayout(tlCenter);
    lblMSG->Margins()->SetBounds(8, 8, 8, 0);
    lblMSG->SetAlignWithMargins(true);

    pnlBTM = new TPanel(this);
    pnlBTM->SetParent(pnlENABLED);
    pnlBTM->SetAlign(alBottom);
    pnlBTM->SetHeight(45);
    pnlBTM->BevelOuter = bvNone;
    pnlBTM->BevelInner = bvNone;
    pnlBTM->ShowCaption = false;

    // The two buttons are 30 wide at 16 and 50, which leaves a gap of 4 between them.
    auto pictureButton = [this](int Left, bool Ticked) {
        auto* button = new TSpeedButton(this);
        button->SetParent(pnlBTM);
        button->SetBounds(Left, 7, 30, 30);
        TBitmap glyph;
        glyph.SetImage(BoxesPicture(Ticked));
        button->SetGlyph(&glyph);
        button->SetShowHint(true);
        return button;
    };
    btnALLCHK = pictureButton(16, true);
    btnALLCHK->OnClick = [this](TObject* Sender) { btnALLCHKClick(Sender); };
    btnALLUNCHK = pictureButton(50, false);
    btnALLUNCHK->OnClick = [this](TObject* Sender) { btnALLUNCHKClick(Sender); };

    btnCANCEL = new TButton(this);
    btnCANCEL->SetParent(pnlBTM);
    // Worked out for the client width of 640: Cancel spans 490 to 610 and Print 360 to 480. The
    // right anchors keep these distances from the edge when the window is resized.
    btnCANCEL->SetBounds(640 - 30 - 120, 7, 120, 30);
    btnCANCEL->SetAnchors(akRight | akTop);
    btnCANCEL->Cancel = true;
    btnCANCEL->OnClick = [this](TObject* Sender) { btnCANCELClick(Sender); };
    btnPRINT = new TButton(this);
    btnPRINT->SetParent(pnlBTM);
    btnPRINT->SetBounds(640 - 30 - 120 - 10 - 120, 7, 120, 30);
    btnPRINT->SetAnchors(akRight | akTop);
    btnPRINT->SetDefault(true);
    btnPRINT->OnClick = [this](TObject* Sender) { btnPRINTClick(Sender); };

    vewTOCS = new TLxSelectTocsTreeView(this);
    vewTOCS->SetParent(pnlENABLED);
    vewTOCS->SetAlign(alClient);
    vewTOCS->SetShowHint(true);
    vewTOCS->OnClickedCheckbox = [this](TObject*, TLxSelectTocsTreeItem*) { UpdatePrintButton(); };

    mnuPOPUP = new TPopupMenu(this);
    // Both entries run the same toggle; mnuPOPUPPopup enables just the one that fits the item's
    // state, which gives each its direction.
    mnuCHK = AddItem(this, mnuPOPUP, [this] { vewTOCS->ToggleCheck(vewTOCS->GetPopupNode()); });
    mnuUNCHK = AddItem(this, mnuPOPUP, [this] { vewTOCS->ToggleCheck(vewTOCS->GetPopupNode()); });
    AddItem(this, mnuPOPUP, nullptr)->Caption = QStringLiteral("-");
    mnuALLCHK = AddItem(this, mnuPOPUP, [this] { btnALLCHKClick(this); });
    mnuALLUNCHK = AddItem(this, mnuPOPUP, [this] { btnALLUNCHKClick(this); });
    AddItem(this, mnuPOPUP, nullptr)->Caption = QStringLiteral("-");
    mnuEXPAND = AddItem(this, mnuPOPUP, [this] {
        vewTOCS->FullExpand();
        vewTOCS->Invalidate();
    });
    mnuCOLLAPSE = AddItem(this, mnuPOPUP, [this] {
        vewTOCS->FullCollapse();
        vewTOCS->Invalidate();
    });
    mnuPOPUP->OnPopup = [this](TObject*) { mnuPOPUPPopup(); };
    vewTOCS->SetPopupMenu(mnuPOPUP);

    // The 1 comes back as WParam in ShowAfter, which loads the tree only for that value.
    OnShow = [this](TObject*) { ShowPlaced(1); };
    OnClose = [this](TObject*, TCloseAction& Action) {
        ClosedDown();
        // Hidden rather than freed, because KesSelectTocs holds the form as a local variable.
        Action = caHide;
    };
    OnKeyUp = [this](TObject*, WORD& Key, TShiftState Shift) { FormKeyUp(Key, Shift); };
}

// Bind comes first because Text needs the language. With Silent the result tells whether the pages
// were made; otherwise True only means that the window is ready to be shown.
bool TfrmTOCSELECT::Setup(win::HWND Owner, TLxLanguageManager* LanguageManager, TLxPrintStatus* Status, bool Silent)
{
    Bind(Owner, LanguageManager, Status);
    FSilent = Silent;
    SetCaption(Text("READDLG.SELTOCS.TITLE"));
    lblMSG->SetCaption(Text("READDLG.SELTOCS.MSG"));
    btnPRINT->SetCaption(Text("READDLG.SELTOCS.OK"));
    btnCANCEL->SetCaption(Text("READDLG.SELTOCS.CANCEL"));
    OstSetMenuItem(mnuCHK, Text("READDLG.SELTOCS.CHK"), QString(), scNone);
    OstSetMenuItem(mnuUNCHK, Text("READDLG.SELTOCS.UNCHK"), QString(), scNone);
    OstSetMenuItem(mnuALLCHK, Text("READDLG.SELTOCS.ALLCHK"), QString(), scNone);
    OstSetMenuItem(mnuALLUNCHK, Text("READDLG.SELTOCS.ALLUNCHK"), QString(), scNone);
    OstSetMenuItem(mnuEXPAND, Text("READDLG.SELTOCS.EXPAND"), QString(), scNone);
    OstSetMenuItem(mnuCOLLAPSE, Text("READDLG.SELTOCS.COLLAPSE"), QString(), ShortCut(VK_DIVIDE, ssCtrl));
    // The hints copy the menu captions, so the menu texts must be set before this.
    btnALLCHK->Hint = mnuALLCHK->Caption;
    btnALLUNCHK->Hint = mnuALLUNCHK->Caption;
    vewTOCS->GetCollection()->BeginUpdate(false);
    vewTOCS->GetCollection()->Clear();
    vewTOCS->GetCollection()->EndUpdate();
    btnPRINT->SetEnabled(false);
    if (!Silent)
        return true;
    // Without a window no deferred message arrives, so the silent run loads the tree here.
    LoadTocs();
    vewTOCS->GetCollection()->CheckAll();
    return MakePrintPages();
}

void TfrmTOCSELECT::ShowAfter(win::WPARAM WParam, win::LPARAM)
{
    if (WParam != 1)
        return;
    ComeToFront();
    LoadTocs();
}

// Replaces the tree's contents with the manual's entries in the job's language. If the manager, a
// usable key or the file is lacking, the tree stays empty and Print ends up disabled.
void TfrmTOCSELECT::LoadTocs()
{
    Screen->SetCursor(crHourGlass);
    OstProcessMessages(10);
    TLxSelectTocsTreeCollection* items = vewTOCS->GetCollection();
    items->BeginUpdate(false);
    items->Clear();
    TLxPrintStatus* status = GetStatus();
    TLxFovIOManager* io = KesGetIOManager();
    const QString key = status ? status->ManualKey : QString();
    // The key becomes part of a file name, so it is checked first; a refused key leaves the path
    // empty and nothing is opened.
    const QString sub = KesIsSafeManualName(key) ? TLxFovIOManager::GetManualSubPath(key + QStringLiteral("-T.osql"))
                                                  : QString();
    if (io && !sub.isEmpty()) {
        const QString file = io->ResolveSharedFile(io->GetDatabaseFolder(false, 1, true, 0) + sub, true, 0);
        if (OstFileExists(file, 0)) {
            TLxDBTopicsDatabse topics(file);
            topics.GetTocsTable()->ReadSelectTopics(status->LangId, 0, items);
        }
    }
    // Stands outside the conditions so that BeginUpdate is matched even when nothing was read.
    items->EndUpdate();
    vewTOCS->FullExpand();
    Screen->SetCursor(crDefault);
    UpdatePrintButton();
}

void TfrmTOCSELECT::UpdatePrintButton()
{
    btnPRINT->SetEnabled(vewTOCS->GetCollection()->HasChecked());
}

bool TfrmTOCSELECT::MakePrintPages()
{
    Screen->SetCursor(crHourGlass);
    OstProcessMessages(10);
    TKesSelectTocsMaker maker(GetLanguage(), GetStatus());
    const bool made = maker.Make(vewTOCS->GetCollection());
    Screen->SetCursor(crDefault);
    return made;
}

void TfrmTOCSELECT::btnPRINTClick(TObject*)
{
    // The ticks are read afresh before the button's state is trusted. If making the pages fails,
    // no modal result is set and the window stays open for another try.
    UpdatePrintButton();
    if (btnPRINT->GetEnabled() && MakePrintPages())
        SetModalResult(mrOk);
}

void TfrmTOCSELECT::btnCANCELClick(TObject*)
{
    SetModalResult(mrCancel);
}

void TfrmTOCSELECT::btnALLCHKClick(TObject*)
{
    vewTOCS->GetCollection()->CheckAll();
    vewTOCS->Invalidate();
    UpdatePrintButton();
}

void TfrmTOCSELECT::btnALLUNCHKClick(TObject*)
{
    vewTOCS->GetCollection()->UncheckAll();
    vewTOCS->Invalidate();
    UpdatePrintButton();
}

// Without an item under the popup both entries are disabled. Any state other than lxscCHECKED
// counts as not ticked, so such an item offers only the tick entry.
void TfrmTOCSELECT::mnuPOPUPPopup()
{
    TLxSelectTocsTreeItem* item = TLxSelectTocsTreeView::ItemOf(vewTOCS->GetPopupNode());
    const bool checked = item && item->CheckState == lxscCHECKED;
    mnuCHK->Enabled = item && !checked;
    mnuUNCHK->Enabled = checked;
}

void TfrmTOCSELECT::FormKeyUp(WORD& Key, TShiftState Shift)
{
    // While the panel is disabled every key is ignored here, F1 included.
    if (!pnlENABLED->GetCtrlEnabled())
        return;
    if (Key == VK_F1) {
        HelpKeyUp(Key);
        return;
    }
    // Alt is ruled out because AltGr arrives as Ctrl with Alt on many keyboard layouts, and typing
    // with it must not fold the tree.
    const bool ctrl = (Shift & ssCtrl) && !(Shift & ssAlt);
    // Takes the keypad's multiply key or the 8 of the main row, which carries the asterisk on a US
    // keyboard; the collapse branch pairs keypad divide with the slash key likewise. Key is set to
    // 0 to mark the press as used.
    if (ctrl && (Key == VK_MULTIPLY || Key == '8')) {
        vewTOCS->FullExpand();
        vewTOCS->Invalidate();
        Key = 0;
    } else if (ctrl && (Key == VK_DIVIDE || Key == VK_OEM_2)) {
        vewTOCS->FullCollapse();
        vewTOCS->Invalidate();
        Key = 0;
    }
}
