/*
 * Builds and runs a modal dialog in which the user ticks manuals, and possibly a newer viewer, and
 * has them written out as download tasks. An entry function creates the manager, fetches the
 * lists, then hands both to the form, whose Initialize must succeed before ShowModal. Manager,
 * pages and trees hold the ticks; the form turns them into button states through
 * ViewChangeChecked, which also drops a find in progress. Reloading fetches the lists of the
 * ticked languages again and rebuilds the views in place. Confirming writes the task list and
 * wakes or starts the download service. The find part walks the trees across pages and remembers
 * its last and first hit.
 */
#include "DownloadUnit.h"

#include "DlProgUnit.h"
#include "kesLxDLDocList.h"
#include "kesLxDownloadLangView.h"
#include "kesLxDownloadPageControl.h"
#include "kesLxGraphLabel.h"
#include "kesLxReadDownload.h"
#include "kesLxReadDlgUtl.h"

#include "OstMenuCtl.h"
#include "kesLxEnabled.h"

#include "LxCategoryTypeInfo.h"
#include "LxCategoryTypeInfoDesktop.h"
#include "kesLxDialogTypes.h"

#include "OstIOUtl.h"
#include "OstStrUtl.h"
#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxCompanion.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxLanguages.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"
#include "kesLxStartupCheck.h"

#include "VclButtons.h"
#include "VclCheckLst.h"
#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclGraphics.h"
#include "VclImgList.h"
#include "VclMenus.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QPainter>

#include <algorithm>
#include <vector>

using namespace vcl;

namespace {

// Gives an empty string when there is no IO manager. UpdateViewerVersion appends a bare file name
// to the result, so the folder has to end with its separator.
QString DownloadFolder()
{
    TLxFovIOManager* io = KesGetIOManager();
    return io ? io->GetDownloadFolder() : QString();
}

// Owner and Parent differ on purpose: the owner controls the button's lifetime, the parent is the
// panel it is drawn in. With alLeft or alRight the alignment takes over the height, so Width is
// the size that counts.
TButton* FaceButton(TComponent* Owner, TWinControl* Parent, const QString& Name, const QString& Face, TAlign Align,
                    int Width, int Height)
{
    auto* button = new TButton(Owner);
    button->SetName(Name);
    button->SetParent(Parent);
    button->SetAlign(Align);
    button->SetWidth(Width);
    button->SetHeight(Height);
    button->SetCaption(Face);
    button->SetShowHint(true);
    return button;
}

// A label that shows the reload button's picture where its text names the button.
TLxGraphicLabel* AddPictureLabel(TComponent* Owner, TWinControl* Parent, const QString& Name, bool WordWrap,
                                 TBitmap* Picture)
{
    auto* label = new TLxGraphicLabel(Owner);
    label->SetName(Name);
    label->SetParent(Parent);
    label->SetTransparent(true);
    label->SetWordWrap(WordWrap);
    label->SetLineHeight(OstScaleForDpi(20));
    label->SetPictureText(QLatin1String(KesReloadPlaceholder));
    label->Picture()->SetGraphic(Picture);
    return label;
}

TMenuItem* AddMenuItem(TPopupMenu* Menu, const QString& Name)
{
    auto* item = new TMenuItem(Menu);
    item->SetName(Name);
    Menu->Items()->Add(item);
    return item;
}

// A caption of a single dash is how a VCL menu marks a separator line.
void AddSeparator(TPopupMenu* Menu)
{
    auto* item = new TMenuItem(Menu);
    item->Caption = QStringLiteral("-");
    Menu->Items()->Add(item);
}

// Counts each CR LF pair once, and a lone CR or LF once too, by taking the pairs out of both
// single counts. For "a\r\nb\nc" there is 1 pair, 2 LF and 1 CR, so the result is 1 + (2 - 1) + (1
// - 1) = 2.
int LineBreaks(const QString& Text)
{
    return int(Text.count(QStringLiteral("\r\n")) + Text.count(u'\n') - Text.count(QStringLiteral("\r\n")) +
               Text.count(u'\r') - Text.count(QStringLiteral("\r\n")));
}

// The manual and the caption of a tree item that the find box compares.
bool Matches(TLxDlTreeItem* Item, const QString& Pattern, bool Strip)
{
    // Strip has to be the same value that was used for Pattern, otherwise marks would remain on
    // one side of the comparison only. Empty texts are skipped without being normalized.
    const auto has = [&](const QString& Text) {
        return !Text.isEmpty() && KesDownloadFindNormalize(Text, Strip).contains(Pattern, Qt::CaseInsensitive);
    };
    if (has(Item->Caption))
        return true;
    // Items without a manual can be found by their caption alone.
    return Item->Manual && (has(Item->Manual->ModelKey) || has(Item->Manual->Title) || has(Item->Manual->Name));
}

// Gives null for a missing page, for a page without a view and for a view of another class, so
// callers need just one null test.
TLxDownloadLangView* ViewOf(TLxDocListDownloadPageItem* Page)
{
    return Page ? dynamic_cast<TLxDownloadLangView*>(Page->View) : nullptr;
}

// Waits until Enter is up again, so that the box that follows is not answered by it.
void WaitForEnterReleased()
{
    // A negative GetAsyncKeyState value means the key is down at this moment. The wait ends after
    // 500 rounds of 10 ms, about 5 seconds, even if the key is still held.
    for (int i = 0; i < 500 && GetAsyncKeyState(VK_RETURN) < 0; ++i)
        OstDelayMilliseconds(10);
}

} // namespace

// Brings find text and item text to one form, so that small differences in writing do not prevent
// a hit. With Strip, "ab-12 c" becomes "AB12C"; without it the blank and the dash stay, as "AB-12
// C". A text made up of marks alone becomes empty with Strip, and the caller has to deal with
// that.
QString KesDownloadFindNormalize(const QString& Text, bool Strip)
{
    QString text = OstToHalfWidth(Text).toUpper();
    if (!Strip)
        return text;
    // Filtering comes after the width conversion and the upper-casing, so marks that appear
    // through the conversion are dropped too.
    static const QString marks = QStringLiteral(" `!\"#$%&'()-=^~\\|@[{+;*:}]_?/>.<,");
    QString result;
    result.reserve(text.size());
    for (const QChar c : text)
        if (!marks.contains(c))
            result += c;
    return result;
}

// The order matters: BuildFrame and BuildControls must have run before the find box can be cleared
// at the end. The two message numbers are fetched once and compared in WndProc, which treats zero
// as no message.
TKesLxReaderDownload::TKesLxReaderDownload(TComponent* AOwner)
    : TLxReadDialogForm(AOwner), FVersionMgr(std::make_unique<TLxDlViewerVersionMgr>())
{
    FMsgDlfSrvService = KesMsgLxDlfSrvService();
    FMsgResMessage = KesMsgLxDbConvResMessage();
    BuildFrame(800, 600);
    SetBorderStyle(bsSizeable);
    BuildControls();
    Built();
    ResetSearch();
    edtFIND->Clear();
}

// lstPROGRAM holds a plain pointer to the version manager. That member is destroyed right after
// this body, while the controls are released later by the base class, so the list has to let go of
// the pointer here.
TKesLxReaderDownload::~TKesLxReaderDownload()
{
    if (lstPROGRAM)
        lstPROGRAM->Bind(nullptr, false);
}

QString TKesLxReaderDownload::ClassName() const
{
    return QStringLiteral("TKesLxReaderDownload");
}

// Creates the controls without their texts; Initialize fills those in once the language is known.
// The handlers capture this, so they are valid only as long as the form lives.
void TKesLxReaderDownload::BuildControls()
{
    // The bottom bands first: the later a bottom band is made, the higher it stands.
    pnlBTM = AddPanel(pnlENABLED, QStringLiteral("pnlBTM"), alBottom);
    pnlBTM->SetHeight(45);
    pnlBTM->Padding()->SetBounds(16, 7, 16, 8);
    btnCANCEL = FaceButton(this, pnlBTM, QStringLiteral("btnCANCEL"), QString(), alRight, 130, 30);
    btnCANCEL->Cancel = true;
    btnDOWNLOAD = FaceButton(this, pnlBTM, QStringLiteral("btnDOWNLOAD"), QString(), alRight, 130, 30);
    btnDOWNLOAD->SetAlignWithMargins(true);
    btnDOWNLOAD->Margins()->SetBounds(20, 0, 20, 0);
    btnDOWNLOAD->SetLeft(400);
    // As the default button it would also be triggered by Enter typed in the find box. The box's
    // key handlers therefore switch the default off, and btnDOWNLOADClick ignores clicks while the
    // box has the focus.
    btnDOWNLOAD->SetDefault(true);
    btnCANCEL->OnClick = [this](TObject* Sender) { btnCANCELClick(Sender); };
    btnDOWNLOAD->OnClick = [this](TObject* Sender) { btnDOWNLOADClick(Sender); };

    grpPROGRAM = new TGroupBox(this);
    grpPROGRAM->SetName(QStringLiteral("grpPROGRAM"));
    grpPROGRAM->SetParent(pnlENABLED);
    grpPROGRAM->SetTop(440);
    grpPROGRAM->SetHeight(106);
    grpPROGRAM->SetAlign(alBottom);
    grpPROGRAM->SetAlignWithMargins(true);
    grpPROGRAM->Margins()->SetBounds(5, 5, 5, 0);
    grpPROGRAM->Padding()->SetBounds(5, 5, 5, 5);
    lblNEWVER = AddLabel(grpPROGRAM, QStringLiteral("lblNEWVER"), 0, 0, 100, 24);
    lblNEWVER->SetWordWrap(true);
    TBitmap reload;
    KesMakeReloadGlyph(reload);
    lblERRVER = AddPictureLabel(this, grpPROGRAM, QStringLiteral("lblERRVER"), false, &reload);
    lblERRVER->SetVisible(false);
    lstPROGRAM = new TLxReadDownloadListVersionView(this);
    lstPROGRAM->SetName(QStringLiteral("lstPROGRAM"));
    lstPROGRAM->SetParent(grpPROGRAM);
    lstPROGRAM->DoubleBuffered = true;
    lstPROGRAM->OnChangeChecked = [this](TObject* Sender) { ViewChangeChecked(Sender); };

    grpMANUAL = new TGroupBox(this);
    grpMANUAL->SetName(QStringLiteral("grpMANUAL"));
    grpMANUAL->SetParent(pnlENABLED);
    grpMANUAL->SetAlign(alClient);
    grpMANUAL->SetAlignWithMargins(true);
    grpMANUAL->Margins()->SetBounds(5, 5, 5, 0);
    grpMANUAL->Padding()->SetBounds(5, 0, 5, 5);

    pnlLANG = AddPanel(grpMANUAL, QStringLiteral("pnlLANG"), alLeft);
    pnlLANG->SetWidth(200);
    lblLANG = AddLabel(pnlLANG, QStringLiteral("lblLANG"), 0, 0, 200, 30);
    lblLANG->SetAlign(alTop);
    lblLANG->SetLayout(tlCenter);
    pnlLANGBTM = AddPanel(pnlLANG, QStringLiteral("pnlLANGBTM"), alBottom);
    pnlLANGBTM->SetHeight(35);
    pnlLANGBTM->Padding()->SetBounds(0, 5, 0, 0);
    btnLALLCHK = FaceButton(this, pnlLANGBTM, QStringLiteral("btnLALLCHK"), QString(QChar(0x2611)), alLeft, 30, 30);
    btnLALLUNCHK =
        FaceButton(this, pnlLANGBTM, QStringLiteral("btnLALLUNCHK"), QString(QChar(0x2610)), alLeft, 30, 30);
    // Both tick buttons are aligned left. A left position beyond the 30 pixels of the first one
    // keeps this one to its right.
    btnLALLUNCHK->SetLeft(40);
    btnLALLUNCHK->SetAlignWithMargins(true);
    btnLALLUNCHK->Margins()->SetBounds(3, 0, 0, 0);
    btnLRELOAD = new TBitBtn(this);
    btnLRELOAD->SetName(QStringLiteral("btnLRELOAD"));
    btnLRELOAD->SetParent(pnlLANGBTM);
    btnLRELOAD->SetAlign(alRight);
    btnLRELOAD->SetWidth(60);
    btnLRELOAD->SetHeight(30);
    btnLRELOAD->SetGlyph(&reload);
    btnLRELOAD->SetShowHint(true);
    // Both buttons share one handler, which tells them apart by Sender.
    btnLALLCHK->OnClick = [this](TObject* Sender) { btnLALLCHKClick(Sender); };
    btnLALLUNCHK->OnClick = [this](TObject* Sender) { btnLALLCHKClick(Sender); };
    btnLRELOAD->OnClick = [this](TObject* Sender) { btnLRELOADClick(Sender); };
    lstLANG = new TCheckListBox(this);
    lstLANG->SetName(QStringLiteral("lstLANG"));
    lstLANG->SetParent(pnlLANG);
    lstLANG->SetAlign(alClient);
    lstLANG->SetItemHeight(20);
    lstLANG->OnClickCheck = [this](TObject* Sender) { lstLANGClickCheck(Sender); };

    // Takes the place of pnlMANUALS when no language is ticked. UpdateLanguageChecks keeps just
    // one of the two visible.
    lblNOLANG = AddPictureLabel(this, grpMANUAL, QStringLiteral("lblNOLANG"), true, &reload);
    lblNOLANG->SetBounds(210, 30, 500, 100);
    lblNOLANG->SetAlignWithMargins(true);
    lblNOLANG->Margins()->SetBounds(10, 30, 10, 0);
    lblNOLANG->SetVisible(false);

    pnlMANUALS = AddPanel(grpMANUAL, QStringLiteral("pnlMANUALS"), alClient);
    pnlFIND = AddPanel(pnlMANUALS, QStringLiteral("pnlFIND"), alTop);
    pnlFIND->SetHeight(30);
    imgFIND = new TPaintBox(this);
    imgFIND->SetName(QStringLiteral("imgFIND"));
    imgFIND->SetParent(pnlFIND);
    imgFIND->SetAlign(alRight);
    imgFIND->SetWidth(20);
    // Draws a magnifying glass, centred in height. In a 30 pixel high panel top is (30 - 20) / 2 +
    // 3 = 8, so the lens spans 8 to 19 and the handle runs from (12, 18) to (17, 23).
    imgFIND->OnPaint = [this](TObject*) {
        TCanvas* c = imgFIND->Canvas();
        c->GetPen()->SetColor(clGrayText);
        c->GetPen()->SetWidth(2);
        c->GetBrush()->SetStyle(bsClear);
        const int top = (imgFIND->GetHeight() - 20) / 2 + 3;
        c->Ellipse(3, top, 14, top + 11);
        c->MoveTo(12, top + 10);
        c->LineTo(17, top + 15);
    };
    btnFNEXT = FaceButton(this, pnlFIND, QStringLiteral("btnFNEXT"), QString(QChar(0x25BC)), alRight, 26, 30);
    btnFPREV = FaceButton(this, pnlFIND, QStringLiteral("btnFPREV"), QString(QChar(0x25B2)), alRight, 26, 30);
    btnFNEXT->SetTabStop(false);
    btnFPREV->SetTabStop(false);
    // The arrow buttons state their direction themselves, so the Shift direction kept for Enter is
    // cleared. While a search is running, for example with its message box open, clicks are
    // ignored.
    btnFNEXT->OnClick = [this](TObject*) {
        if (FSearching)
            return;
        FReverse = false;
        Find(false);
    };
    btnFPREV->OnClick = [this](TObject*) {
        if (FSearching)
            return;
        FReverse = false;
        Find(true);
    };
    pnlFEDT = AddPanel(pnlFIND, QStringLiteral("pnlFEDT"), alRight);
    pnlFEDT->SetWidth(400);
    // The panel has nothing to operate by itself and passes the focus on to the edit box.
    pnlFEDT->OnEnter = [this](TObject*) { KesSetFocusSafely(edtFIND); };
    edtFIND = new TEdit(this);
    edtFIND->SetName(QStringLiteral("edtFIND"));
    edtFIND->SetParent(pnlFEDT);
    edtFIND->SetBounds(0, 4, 400, 22);
    edtFIND->SetMaxLength(200);
    edtFIND->SetShowHint(true);
    edtFIND->OnChange = [this](TObject* Sender) { edtFINDChange(Sender); };
    edtFIND->OnKeyDown = [this](TObject*, WORD& Key, TShiftState Shift) { edtFINDKeyDown(Key, Shift); };
    edtFIND->OnKeyPress = [this](TObject*, QChar& Key) { edtFINDKeyPress(Key); };
    edtFIND->OnKeyUp = [this](TObject*, WORD& Key, TShiftState Shift) { edtFINDKeyUp(Key, Shift); };

    pnlINFNEW = AddPanel(pnlMANUALS, QStringLiteral("pnlINFNEW"), alBottom);
    pnlINFNEW->SetHeight(60);
    pnlINFNEW->BevelInner = bvRaised;
    pnlINFNEW->BevelOuter = bvLowered;
    // The array holds the addresses of the three member pointers, so one loop can create the boxes
    // and fill the fields. The paint handler must capture box by value, because the variable ends
    // with each round.
    TPaintBox** boxes[3] = {&boxDESC1, &boxDESC2, &boxDESC3};
    for (int i = 0; i < 3; ++i) {
        auto* box = new TPaintBox(this);
        box->SetName(QStringLiteral("boxDESC%1").arg(i + 1));
        box->SetParent(pnlINFNEW);
        box->SetShowHint(true);
        box->OnPaint = [this, box](TObject*) { DescIconPaint(box); };
        *boxes[i] = box;
    }

    mnuPOPUP = new TPopupMenu(this);
    mnuPOPUP->SetName(QStringLiteral("mnuPOPUP"));
    mnuCHK = AddMenuItem(mnuPOPUP, QStringLiteral("mnuCHK"));
    mnuUNCHK = AddMenuItem(mnuPOPUP, QStringLiteral("mnuUNCHK"));
    AddSeparator(mnuPOPUP);
    mnuALLCHK = AddMenuItem(mnuPOPUP, QStringLiteral("mnuALLCHK"));
    mnuALLUNCHK = AddMenuItem(mnuPOPUP, QStringLiteral("mnuALLUNCHK"));
    AddSeparator(mnuPOPUP);
    mnuEXPAND = AddMenuItem(mnuPOPUP, QStringLiteral("mnuEXPAND"));
    mnuCOLLAPSE = AddMenuItem(mnuPOPUP, QStringLiteral("mnuCOLLAPSE"));
    // The six items share one handler that branches on Sender, so a new item needs a branch in
    // PopupMenuClick as well.
    for (TMenuItem* item : {mnuCHK, mnuUNCHK, mnuALLCHK, mnuALLUNCHK, mnuEXPAND, mnuCOLLAPSE})
        item->OnClick = [this](TObject* Sender) { PopupMenuClick(Sender); };
    mnuPOPUP->OnPopup = [this](TObject* Sender) { mnuPOPUPPopup(Sender); };

    pagLMAN = new TLxDownloadPageControl(this);
    pagLMAN->SetName(QStringLiteral("pagLMAN"));
    pagLMAN->SetParent(pnlMANUALS);
    pagLMAN->SetAlign(alClient);
    pagLMAN->ViewPopupMenu = mnuPOPUP;
    pagLMAN->SetReloadBtnGlyph(&reload);
    pagLMAN->OnChangeChecked = [this](TObject* Sender) { ViewChangeChecked(Sender); };

    OnKeyDown = [this](TObject*, WORD& Key, TShiftState Shift) { FormKeyDown(Key, Shift); };
    OnKeyPress = [this](TObject*, QChar& Key) { FormKeyPress(Key); };
    // Set after the controls exist, since the handler uses them. With a panel width of 808, half
    // is 400: the first two boxes start at 4 and 404 in the upper row and the third sits below the
    // first. Below a width of 8 the boxes get zero width instead of a negative one.
    OnResize = [this](TObject*) {
        const int half = std::max(0, (pnlINFNEW->GetWidth() - 8) / 2);
        boxDESC1->SetBounds(4, 4, half, 26);
        boxDESC2->SetBounds(4 + half, 4, half, 26);
        boxDESC3->SetBounds(4, 30, half, 26);
        LayoutProgramGroup();
    };
}

// Without a manager the topic for updates is used.
QString TKesLxReaderDownload::HelpTopic() const
{
    return Text(FManager && FManager->NewDownload ? "READER.HELP.NEWDOWNLOAD" : "READER.HELP.UPDDOWNLOAD");
}

int TKesLxReaderDownload::Ask(const QString& Message, win::UINT Flags, const QString& Caption)
{
    return OstMessageBox(WindowHandle(), Message, Caption, Flags | win::MB_SETFOREGROUND);
}

// Fills the dialog for one run and returns false when it must not be shown: without a manager or
// language, or when there is nothing to update, which the user has then been told. Manager and
// SelectedIds are borrowed, not owned, and have to outlive the form.
bool TKesLxReaderDownload::Initialize(win::HWND AOwner, TLxLanguageManager* ALanguage,
                                      TLxDocListDownloadManager* Manager, win::BYTE AutoAuth, bool VersionListLoaded,
                                      bool ListsLoaded, const TLxDBRecordIDList* SelectedIds)
{
    Prepare(AOwner, ALanguage);
    FManager = Manager;
    FAutoAuth = AutoAuth;
    FListsLoaded = ListsLoaded;
    FSelectedIds = SelectedIds;
    if (!FManager || !ALanguage)
        return false;
    FManager->UpdateTexts();
    lstLANG->SetItemHeight(OstScaleForDpi(20));
    // A desktop 1280 wide gives a form of 1000 and one of 950 gives 890. Below 900, or without a
    // screen object, the width is left as it is.
    const int desktop = Screen ? Screen->DesktopRect().Width() : 0;
    if (desktop >= 1020)
        SetWidth(1000);
    else if (desktop >= 900)
        SetWidth(890);

    const bool newDownload = FManager->NewDownload;
    grpMANUAL->SetCaption(u' ' + Text("READDLG.DOWNLOAD.MANUAL") + u' ');
    grpPROGRAM->SetCaption(u' ' + Text("READDLG.DOWNLOAD.PROGRAM") + u' ');
    lblLANG->SetCaption(Text("READDLG.DOWNLOAD.LANGLIST"));
    // The canvas needs the form's font first, otherwise the width would be measured with a
    // different one.
    Canvas()->SetFont(Font());
    const int need = Canvas()->TextWidth(lblLANG->GetCaption()) + 8;
    if (lblLANG->GetWidth() < need) {
        const int grow = need - lblLANG->GetWidth();
        // The language column grows by 100 pixels at most. With a label 200 wide and a need of
        // 328, grow is 128: the panel gets 100 more and the full caption goes into the hint,
        // because the rest may be cut off.
        pnlLANG->SetWidth(pnlLANG->GetWidth() + std::min(grow, 100));
        if (grow > 100) {
            lblLANG->Hint = lblLANG->GetCaption();
            lblLANG->SetShowHint(true);
        }
    }
    lstPROGRAM->ColumnName = Text("READDLG.DOWNLOAD.PGCOL1");
    lstPROGRAM->ColumnCurVersion = Text("READDLG.DOWNLOAD.PGCOL2");
    lstPROGRAM->ColumnNewVersion = Text("READDLG.DOWNLOAD.PGCOL3");
    SetCaption(Text(newDownload ? "READDLG.NEWDOWN.TITLE" : "READDLG.UPDDOWN.TITLE"));
    btnDOWNLOAD->SetCaption(Text(newDownload ? "READDLG.NEWDOWN.DOWNLOAD" : "READDLG.UPDDOWN.DOWNLOAD"));
    lblNOLANG->SetCaption(Text("READDLG.DOWNLOAD.NOLANG"));
    const struct {
        TMenuItem* item;
        const char* key;
    } items[] = {{mnuCHK, "READDLG.DOWNLOAD.CHK"},         {mnuUNCHK, "READDLG.DOWNLOAD.UNCHK"},
                 {mnuALLCHK, "READDLG.DOWNLOAD.ALLCHK"},   {mnuALLUNCHK, "READDLG.DOWNLOAD.ALLUNCHK"},
                 {mnuEXPAND, "READDLG.DOWNLOAD.EXPAND"},   {mnuCOLLAPSE, "READDLG.DOWNLOAD.COLLAPSE"}};
    // The item's own shortcut is handed back, so setting the text leaves it unchanged.
    for (const auto& i : items)
        OstSetMenuItem(i.item, Text(i.key), QString(), i.item->ShortCut);
    btnLALLCHK->Hint = Text("READDLG.DOWNLANG.ALLCHK");
    btnLALLUNCHK->Hint = Text("READDLG.DOWNLANG.ALLUNCHK");
    btnLRELOAD->Hint = Text("READDLG.DOWNLANG.RELOAD");
    btnCANCEL->SetCaption(Text("READDLG.DOWNLOAD.CANCEL"));
    boxDESC1->Hint = Text("READDLG.DOWNLOAD.DESC1");
    boxDESC2->Hint = Text("READDLG.DOWNLOAD.DESC2");
    boxDESC3->Hint = Text("READDLG.DOWNLOAD.DESC3");
    edtFIND->Hint = Text("READDLG.DOWNLOAD.FIND");
    btnFNEXT->Hint = Text("READDLG.DOWNLOAD.FNEXT");
    btnFPREV->Hint = Text("READDLG.DOWNLOAD.FPREV");

    // Equal heights here make the language list and the page tabs start at the same level. The 8
    // pixels are the 4 above the find box plus 4 below it.
    lblLANG->SetHeight(edtFIND->GetHeight() + 8);
    pnlFIND->SetHeight(edtFIND->GetHeight() + 8);
    lblNOLANG->SetVisible(false);
    pnlMANUALS->SetAlign(alClient);
    pnlMANUALS->SetVisible(true);

    // The tabs have to be built before a language tab can be activated further down, as that step
    // reads the sheets.
    pagLMAN->Build(ALanguage, FManager);

    lstLANG->Items()->Clear();
    for (int i = 0; i < FManager->GetLanguageCount(); ++i) {
        TLxDocListDownloadLANGItem* language = FManager->GetLanguage(i);
        lstLANG->Items()->Add(language->DisplayName);
        // The row number equals the manager's language index. btnLRELOADClick relies on this when
        // it copies the ticks back, so the list must not be sorted or filtered.
        lstLANG->SetChecked(i, language->Queued);
    }
    const TLxLanguageSelection& selection = ALanguage->GetSelection();
    bool done = false;
    // Tries three languages in order of preference: the one selected in the manager, then the main
    // and the second language of the settings. The first with a visible tab sets done, and the
    // later calls then do nothing.
    ActivateLanguageTab(win::DWORD(FManager->SelectedLangId), done);
    ActivateLanguageTab(KesSelectionMainLangId(selection, false), done);
    ActivateLanguageTab(KesSelectionSecondLangId(selection, false), done);

    UpdateLanguageChecks(false);
    pnlINFNEW->SetVisible(newDownload);
    UpdateViewerVersion(VersionListLoaded);

    // Reports that nothing is new only if the lists and the version information both arrived. If
    // either failed, an empty result proves nothing, so the dialog opens and the user can reload.
    // The box belongs to AOwner because the form is not shown yet.
    if (!newDownload && ListsLoaded && FManager->GetManualCount() == 0 && FVersionAvailable &&
        !lstPROGRAM->GetNewerAvailable()) {
        OstMessageBox(AOwner,
                      Text(SelectedIds && SelectedIds->GetCount() > 0 ? "READDLG.UPDDOWN.NOSELALLNEW"
                                                                      : "READDLG.UPDDOWN.NOALLNEW"),
                      QStringLiteral("Folvane Viewer"), win::MB_OK | win::MB_ICONINFORMATION | win::MB_SETFOREGROUND);
        return false;
    }
    return true;
}

// Done is set only on a hit, so a language that is missing or has a hidden tab leaves the way open
// for the next candidate. Zero stands for no language and is skipped.
void TKesLxReaderDownload::ActivateLanguageTab(win::DWORD LangId, bool& Done)
{
    if (Done || LangId == 0)
        return;
    for (int i = 0; i < FManager->GetLanguageCount(); ++i) {
        TLxDocListDownloadLANGItem* language = FManager->GetLanguage(i);
        if (language->TabShown() && KesSameLangId(language->LangId, LangId)) {
            pagLMAN->SetActivePage(dynamic_cast<TTabSheet*>(language->TabSheet));
            Done = true;
            return;
        }
    }
}

// Works out whether a language is ticked and brings the views up to date. With KeepPanels the
// manuals panel and the hint label stay as they are; clicks on ticks use this, as the loaded lists
// have not changed. After loading it is false, and the right one of the two is shown.
void TKesLxReaderDownload::UpdateLanguageChecks(bool KeepPanels)
{
    FAnyLanguage = false;
    for (int i = 0; i < lstLANG->Count(); ++i)
        FAnyLanguage = FAnyLanguage || lstLANG->GetChecked(i);
    if (!KeepPanels) {
        // The hidden one of the two is set to alNone, so that it does not compete for the client
        // area.
        pnlMANUALS->SetAlign(FAnyLanguage ? alClient : alNone);
        pnlMANUALS->SetVisible(FAnyLanguage);
        lblNOLANG->SetAlign(FAnyLanguage ? alNone : alClient);
        lblNOLANG->SetVisible(!FAnyLanguage);
    }
    RefreshViews();
}

// Refreshes the views of visible pages under visible language tabs, and allows finding if at least
// one of those pages has manuals. Ends in ViewChangeChecked, which also clears the find positions;
// these point at tree items and must not outlive a refresh.
void TKesLxReaderDownload::RefreshViews()
{
    bool any = false;
    for (int l = 0; FManager && l < FManager->GetLanguageCount(); ++l) {
        TLxDocListDownloadLANGItem* language = FManager->GetLanguage(l);
        if (!language->TabShown())
            continue;
        for (int p = 0; p < language->GetPageCount(); ++p) {
            TLxDocListDownloadPageItem* page = language->GetPage(p);
            TLxDownloadLangView* view = ViewOf(page);
            if (!page->TabShown() || !view)
                continue;
            // The state has to be saved before Refresh, while the view still shows the old rows.
            view->SaveState();
            view->Refresh();
            any = any || page->Manuals.GetCount() > 0;
        }
    }
    edtFIND->SetEnabled(any);
    edtFIND->SetColor(any ? clWindow : GetColor());
    ViewChangeChecked(this);
}

// The one place that derives the button states from the ticks; the views, the menu, the refresh
// and the download button come here. Sender is not used. A find in progress is dropped, so the
// next one starts from the selected item.
void TKesLxReaderDownload::ViewChangeChecked(TObject*)
{
    btnLRELOAD->SetEnabled(FAnyLanguage);
    // Something must be selectable and something must be ticked. The viewer counts by itself: it
    // has to be newer, not blocked and ticked, and then the button is enabled even without a
    // single manual.
    const bool manuals = FManager && FManager->AnySelectable() && FManager->AnyChecked();
    const bool viewer = lstPROGRAM->GetNewerAvailable() && !lstPROGRAM->GetBlocked() && lstPROGRAM->GetChecked();
    btnDOWNLOAD->SetEnabled(manuals || viewer);
    ResetSearch();
    UpdateFindButtons();
    FReverse = false;
}

// Reads the version list and sets up the program group for it. Loaded tells that the list came
// with the run just finished; otherwise a file already in the folder will do. Callers have to
// refresh the download button afterwards, since that is not done here.
void TKesLxReaderDownload::UpdateViewerVersion(bool Loaded)
{
    QString host, file, address;
    KesGetUpdateLocation(GetLanguage(), host, file,
                         GetLanguage() ? KesSelectionMainLangId(GetLanguage()->GetSelection(), false) : 0, address);
    const QString path = DownloadFolder() + file;
    // The file name is checked first, so a name that fails the check never leads to a look at the
    // disk.
    bool available = KesIsDownloadFileName(file) && (Loaded || OstFileExists(path, 0));
    // A list that cannot be read offers nothing.
    if (available)
        available = FVersionMgr->LoadFromFile(path);
    if (!available)
        FVersionMgr->Clear();
    // The comparison has to follow loading or clearing, because IsNewer is asked right after it.
    FVersionMgr->CompareWithInstalled();
    FVersionAvailable = available;
    lstPROGRAM->SetNewerAvailable(available && FVersionMgr->IsNewer());
    lstPROGRAM->Bind(FVersionMgr.get(), available);
    // While the updater runs or a setup is waiting, the list stays visible but is blocked, and
    // ViewChangeChecked no longer counts its tick.
    lstPROGRAM->SetBlocked(KesIsUpdaterRunning() || KesIsUpdateSetupPending());
    if (available) {
        lblERRVER->SetVisible(false);
        const bool blocked = lstPROGRAM->GetBlocked();
        const bool newer = lstPROGRAM->GetNewerAvailable();
        // Being blocked takes precedence over being newer. If neither applies, the caption is
        // empty and the label hidden.
        lblNEWVER->SetCaption(blocked ? Text("READDLG.DOWNLOAD.DLDVER")
                                      : newer ? Text("READDLG.DOWNLOAD.NEWVER") : QString());
        lblNEWVER->SetVisible(blocked || newer);
        lstPROGRAM->SetVisible(true);
    } else {
        lblNEWVER->SetVisible(false);
        lblERRVER->SetCaption(Text("READDLG.DOWNLOAD.ERRVER"));
        lblERRVER->SetVisible(true);
        lstPROGRAM->SetVisible(false);
    }
    // Comes after the visibility changes, because the layout is worked out from them.
    LayoutProgramGroup();
    grpPROGRAM->SetEnabled(available);
}

// Sizes the group from what is visible in it: label and list, list alone, or the error label. The
// guard lets a resize pass while the controls are not there yet.
void TKesLxReaderDownload::LayoutProgramGroup()
{
    if (!grpPROGRAM || !lstPROGRAM)
        return;
    const bool list = lstPROGRAM->GetVisible();
    const bool label = lblNEWVER->GetVisible();
    // A label above the list gets 24 units plus 14 per line break. One break gives 38 and, at a
    // scale of 1, a group height of 82 + 38 = 120.
    const int extra = list && label ? OstScaleForDpi(14 * LineBreaks(lblNEWVER->GetCaption()) + 24) : 0;
    grpPROGRAM->SetHeight(OstScaleForDpi(82) + extra);
    // Read after SetHeight, so that it reflects the new height. If the client area is 120 high, 18
    // to 114 remain: the label takes 38 of these 96 and the list 58.
    TRect area = grpPROGRAM->GetClientRect();
    area.Left += 8;
    area.Right -= 8;
    area.Top += 18;
    area.Bottom -= 6;
    if (list) {
        if (label) {
            lblNEWVER->SetBounds(area.Left, area.Top, area.Width(), extra);
            area.Top += extra;
        }
        lstPROGRAM->SetBounds(area.Left, area.Top, area.Width(), std::max(0, area.Height()));
    } else if (lblERRVER->GetVisible()) {
        lblERRVER->SetBounds(area.Left, area.Top, area.Width(), std::max(0, area.Height()));
    } else {
        lblNEWVER->SetBounds(area.Left, area.Top, area.Width(), std::max(0, area.Height()));
    }
}

void TKesLxReaderDownload::btnDOWNLOADClick(TObject*)
{
    // Enter in the find box means find, so a click that arrives while the box has the focus is
    // dropped.
    if (edtFIND->Focused())
        return;
    // The ticks may have changed since the button was last updated, so its state is worked out
    // again and then tested.
    ViewChangeChecked(this);
    if (!btnDOWNLOAD->GetEnabled())
        return;
    if (Ask(Text("READDLG.DOWNLOAD.QRYCHKDL"), win::MB_YESNO | win::MB_ICONQUESTION, QStringLiteral("Folvane Viewer")) ==
        win::IDYES)
        StartDownload();
}

// Turns the ticks into tasks for the download service. The form then closes with mrOk even if no
// task was written or an exception was logged, so mrOk says that the user confirmed, not that a
// download has begun.
void TKesLxReaderDownload::StartDownload()
{
    // Disabled before messages are processed, otherwise a second click waiting in the queue could
    // start this method again.
    btnDOWNLOAD->SetEnabled(false);
    OstProcessMessages(0);
    try {
        FVersionMgr->UpdateChosen =
            lstPROGRAM->GetNewerAvailable() && lstPROGRAM->GetChecked() && !lstPROGRAM->GetBlocked();
        QString host, file, address;
        KesGetUpdateLocation(GetLanguage(), host, file, KesSelectionMainLangId(GetLanguage()->GetSelection(), false),
                             address);
        // Emptied first, so that values of an earlier choice are not handed over when the viewer
        // is not part of this download.
        FVersionMgr->SetTaskValues(QString(), QString(), QString());
        if (FVersionMgr->UpdateChosen) {
            FVersionMgr->SetTaskValues(FVersionMgr->ArchiveRoot, KesLangIdToHex(KesGetInstallLangID(), true),
                                       KesLangIdToHex(KesSelectionMainLangId(GetLanguage()->GetSelection(), false),
                                                      false));
            // Existing setup files are deleted before the task list that asks for the new one is
            // written.
            QString setup;
            KesGetUpdateSetupFile(false, setup);
            KesDeleteUpdateSetupFiles(setup);
        }
        const int written = FManager->WriteTaskList(GetOwnerWindow(), host, FVersionMgr.get());
        // Without a task the service is left alone. SendNotifyMessage does not wait for a window
        // of another process, so a busy service cannot hold up the dialog; if no service window is
        // found, the service is started.
        if (written > 0) {
            if (const win::HWND service = KesFindDownloadServerWindow())
                win::SendNotifyMessage(service, FMsgDlfSrvService, 1, win::LPARAM(GetOwnerWindow()));
            else
                KesStartDownloadService(false);
            OstDelaySeconds(1);
        }
    } catch (const std::exception& e) {
        KesWriteLog(QStringLiteral("[ERROR] TKesLxReaderDownload.StartDownload - ") + QString::fromLocal8Bit(e.what()));
    }
    SetModalResult(mrOk);
}

void TKesLxReaderDownload::btnCANCELClick(TObject*)
{
    SetModalResult(mrCancel);
}

void TKesLxReaderDownload::SetAllLanguageChecks(bool Checked)
{
    for (int i = 0; i < lstLANG->Count(); ++i)
        lstLANG->SetChecked(i, Checked);
}

// Serves both buttons: a Sender other than btnLALLCHK clears the ticks. The panels are kept, as
// ticking alone loads nothing.
void TKesLxReaderDownload::btnLALLCHKClick(TObject* Sender)
{
    SetAllLanguageChecks(Sender == btnLALLCHK);
    UpdateLanguageChecks(true);
}

void TKesLxReaderDownload::lstLANGClickCheck(TObject*)
{
    UpdateLanguageChecks(true);
}

// Fetches the lists of the ticked languages again while the dialog stays open. It notes the open
// tab, queues the ticked languages, takes the lists off the views, runs the download, shows the
// new content and goes back to the old tab where possible.
void TKesLxReaderDownload::btnLRELOADClick(TObject*)
{
    if (!FManager)
        return;
    ResetSearch();
    // Noted before the run, because tabs may be hidden afterwards and the current page could no
    // longer be found out.
    TLxDocListDownloadPageItem* current = CurrentPage();
    TLxDocListDownloadLANGItem* activeLanguage = current ? current->GetLanguage() : nullptr;
    TObject* activePage = current ? current->TabSheet : nullptr;
    FManager->ClearDownloadFolder();
    for (int l = 0; l < FManager->GetLanguageCount(); ++l) {
        TLxDocListDownloadLANGItem* language = FManager->GetLanguage(l);
        // The tick at row l belongs to language l; a language without a row counts as not ticked.
        language->Queued = l < lstLANG->Count() && lstLANG->GetChecked(l);
        for (int p = 0; p < language->GetPageCount(); ++p)
            if (TLxDownloadLangView* view = ViewOf(language->GetPage(p))) {
                // State is worth keeping only where the language is loaded again and the view has
                // rows. Elsewhere it is cleared, so old state is not applied to a later list.
                if (language->Queued && view->GetList()->GetRows()->GetCount() > 0)
                    view->SaveState();
                else
                    view->ClearState();
                // The run empties the trees: the rows must not be drawn meanwhile.
                view->GetList()->Show(nullptr, QString());
            }
    }
    for (int l = 0; l < FManager->GetLanguageCount(); ++l)
        if (FManager->GetLanguage(l)->Queued)
            FManager->QueueLanguage(FManager->GetLanguage(l)->LangId, false);
    // These variables go into the run and are read back after it. Its return value is not looked
    // at here: the dialog stays open and shows whatever the run has left.
    bool version = FVersionAvailable;
    bool lists = false;
    QString package;
    win::BYTE auth = FAutoAuth;
    KesRunDownloadProgress(WindowHandle(), GetLanguage(), FManager, FSelectedIds, QString(), QString(), QString(), 0,
                           auth, version, lists, package);
    FAutoAuth = auth;
    FListsLoaded = lists;
    // Must precede UpdateLanguageChecks below, because the download button depends on the viewer
    // version as well.
    UpdateViewerVersion(version);
    OstProcessMessages(0);
    for (int l = 0; l < FManager->GetLanguageCount(); ++l) {
        TLxDocListDownloadLANGItem* language = FManager->GetLanguage(l);
        if (!language->TabSheet || !language->PageControl)
            continue;
        if (language->Queued)
            for (int p = 0; p < language->GetPageCount(); ++p)
                if (TLxDownloadLangView* view = ViewOf(language->GetPage(p)))
                    view->Refresh();
    }
    // Tab visibility is settled first, since the choice of the active tab below depends on it.
    KesShowPageTabs(FManager);
    auto* sheet = activeLanguage ? dynamic_cast<TTabSheet*>(activeLanguage->TabSheet) : nullptr;
    // Returns to the earlier language if its tab is still shown, otherwise to the first language
    // with a visible tab.
    if (sheet && activeLanguage->TabShown()) {
        pagLMAN->SetActivePage(sheet);
    } else {
        for (int l = 0; l < FManager->GetLanguageCount(); ++l)
            if (FManager->GetLanguage(l)->TabShown()) {
                pagLMAN->SetActivePage(dynamic_cast<TTabSheet*>(FManager->GetLanguage(l)->TabSheet));
                break;
            }
    }
    if (auto* page = dynamic_cast<TTabSheet*>(activePage); page && page->GetTabVisible() && page->GetPageControl())
        page->GetPageControl()->SetActivePage(page);
    // The loaded lists now match the ticks, so the manuals panel or the hint label may be
    // switched.
    UpdateLanguageChecks(false);
    KesSetFocusSafely(pagLMAN);
}

// Goes from the active language tab to the active tab inside it. Gives null if there is no
// manager, no matching sheet or a hidden tab at either level, so callers have to test the result.
TLxDocListDownloadPageItem* TKesLxReaderDownload::CurrentPage() const
{
    if (!FManager)
        return nullptr;
    TTabSheet* sheet = pagLMAN->GetActivePage();
    TLxDocListDownloadLANGItem* language = FManager->LanguageOfSheet(sheet);
    if (!language || !language->TabShown())
        return nullptr;
    auto* inner = dynamic_cast<TPageControl*>(language->PageControl);
    TLxDocListDownloadPageItem* page = inner ? FManager->PageOfSheet(language, inner->GetActivePage()) : nullptr;
    return page && page->TabShown() ? page : nullptr;
}

TLxDownloadLangView* TKesLxReaderDownload::CurrentView() const
{
    return ViewOf(CurrentPage());
}

// Affects the page in front only; ticks on other pages and languages stay. The button states are
// brought up to date even if there is no view.
void TKesLxReaderDownload::btnALLCHKClick(TObject*)
{
    if (TLxDownloadLangView* view = CurrentView())
        view->SetChecks(true, true);
    ViewChangeChecked(this);
}

void TKesLxReaderDownload::btnALLUNCHKClick(TObject*)
{
    if (TLxDownloadLangView* view = CurrentView())
        view->SetChecks(true, false);
    ViewChangeChecked(this);
}

// State 1 counts as ticked: just then unticking is offered, while an item in another state can be
// ticked. Without a selected item both entries are disabled.
void TKesLxReaderDownload::mnuPOPUPPopup(TObject*)
{
    TLxDownloadLangView* view = CurrentView();
    TLxDlTreeItem* item = view ? view->GetList()->SelectedItem() : nullptr;
    mnuCHK->Enabled = item && item->CheckState() != 1;
    mnuUNCHK->Enabled = item && item->CheckState() == 1;
}

// The first four entries change ticks and therefore end in ViewChangeChecked, directly or through
// the button handlers. Expanding and collapsing leave the ticks alone, so a find in progress
// survives them.
void TKesLxReaderDownload::PopupMenuClick(TObject* Sender)
{
    TLxDownloadLangView* view = CurrentView();
    if (Sender == mnuCHK || Sender == mnuUNCHK) {
        if (view) {
            view->GetList()->SetSelectedCheck(Sender == mnuCHK);
            view->GetList()->Invalidate();
        }
        ViewChangeChecked(this);
    } else if (Sender == mnuALLCHK) {
        btnALLCHKClick(Sender);
    } else if (Sender == mnuALLUNCHK) {
        btnALLUNCHKClick(Sender);
    } else if (view && Sender == mnuEXPAND) {
        view->GetList()->ExpandAll();
    } else if (view && Sender == mnuCOLLAPSE) {
        view->GetList()->CollapseAll();
    }
}

// Draws one entry of the legend, with the box's hint as its text. The three boxes use images 6, 7
// and 8.
void TKesLxReaderDownload::DescIconPaint(TPaintBox* Box)
{
    TCanvas* c = Box->Canvas();
    c->SetFont(Font());
    c->GetBrush()->SetStyle(bsClear);
    TImageList* images = KesDownloadItemImages();
    const int index = Box == boxDESC1 ? 6 : Box == boxDESC2 ? 7 : 8;
    const bool embossed = (Box == boxDESC3 && FManager && !FManager->NewDownload) || !grpMANUAL->GetEnabled();
    const int textTop = (Box->GetHeight() - c->TextHeight(QStringLiteral("#g"))) / 2;
    // The text starts 6 pixels after the picture, whose height serves as its width. Images 16 high
    // put it at 22, and embossed text keeps that position although no picture is drawn.
    const int x = images->GetHeight() + 6;
    // The embossed look comes from a light copy shifted by one pixel with the dark text over it,
    // so the light one has to be drawn first.
    if (embossed) {
        c->GetFont()->SetColor(clBtnHighlight);
        c->TextOut(x + 1, textTop + 1, Box->Hint);
        c->GetFont()->SetColor(clBtnShadow);
        c->TextOut(x, textTop, Box->Hint);
        return;
    }
    images->Draw(c, 0, std::max(0, (Box->GetHeight() - images->GetHeight()) / 2), index);
    c->GetFont()->SetColor(clWindowText);
    c->TextOut(x, textTop, Box->Hint);
}

// ---- Find ----

void TKesLxReaderDownload::ResetSearch()
{
    // The last hit tells whether a new call continues the same search; the first hit tells when
    // the search has gone round once. Both are plain pointers into views and trees, so they must
    // be cleared whenever those may change.
    FLastBackwards = false;
    FLastText.clear();
    FLastView = nullptr;
    FLastItem = nullptr;
    FFirstView = nullptr;
    FFirstItem = nullptr;
}

void TKesLxReaderDownload::UpdateFindButtons()
{
    const bool on = edtFIND->GetEnabled() && !edtFIND->GetText().isEmpty();
    btnFNEXT->SetEnabled(on);
    btnFPREV->SetEnabled(on);
}

// Looks for the find text from the selected item onwards, in either direction, through the list
// pages and round to the start, then opens the page of the hit and selects it. Returns true only
// if an item was selected. Every return after FSearching is set has to clear it again, or finding
// stays locked.
bool TKesLxReaderDownload::Find(bool Backwards)
{
    if (FSearching || !FManager)
        return false;
    TLxDownloadLangView* view = CurrentView();
    if (!view)
        return false;
    FSearching = true;
    TLxDlTreeItem* selected = view->GetList()->SelectedItem();
    const QString text = edtFIND->GetText();
    // A call continues the earlier search only if direction, text and view are the same and the
    // last hit is still selected. If the user has picked another item, the search begins there and
    // the memory of the first hit is lost.
    const bool continuing = Backwards == FLastBackwards && text == FLastText && view == FLastView &&
                            selected == FLastItem && FLastItem;
    // The reset has to come before the next two assignments, because it clears those fields too.
    if (!continuing)
        ResetSearch();
    FLastBackwards = Backwards;
    FLastText = text;
    QString pattern = KesDownloadFindNormalize(text, true);
    bool strip = true;
    // A text of marks alone, such as "--", is empty after stripping, and an empty pattern would
    // match every non-empty text. The text is then used as typed, and the items are compared with
    // their marks kept.
    if (pattern.isEmpty()) {
        pattern = text;
        strip = false;
    }
    TLxDocListDownloadPageItem* page = view->GetPage();
    TLxDocListDownloadPageItem* const startPage = page;
    TLxDlTreeItem* const start = continuing ? FLastItem : selected;
    TLxDlTreeItem* item = start;
    TLxDlTreeItem* hit = nullptr;
    TLxDocListDownloadPageItem* hitPage = nullptr;
    bool wrapped = false;
    // Every item of every list page is passed at most once before the walk is back.
    const int limit = 4 * (FManager->GetManualCount() + 16) * (FManager->GetLanguageCount() + 1) * 8;
    // The bound ends the walk even if the pages never lead back to the start page. With 10 manuals
    // and 2 languages it is 4 * 26 * 3 * 8 = 2496 steps.
    for (int guard = 0; page && guard < limit; ++guard) {
        item = Backwards ? page->Tree.PreviousInOrder(item) : page->Tree.NextInOrder(item);
        // The tree is at its end, so the walk moves to the next page; item is null there, which
        // makes the tree begin at its near end. With a single page the walk re-enters the same
        // one.
        if (!item) {
            TLxDocListDownloadPageItem* next = FManager->FindNextListPage(page, Backwards);
            if (!next)
                next = page;
            // Coming back to the start page once is needed to pass the items on the other side of
            // the start. A second return ends the walk, and so does the first one if nothing was
            // selected, as the whole page has then been seen.
            if (next == startPage) {
                if (wrapped || !start)
                    break;
                wrapped = true;
            }
            page = next;
            continue;
        }
        // The start item is tested last, before the walk stops at it, so a sole match is found
        // again. With items A, B, C on one page and the start at B, going forward tests C, A and
        // then B.
        const bool back = wrapped && page == startPage && item == start;
        if (Matches(item, pattern, strip)) {
            hit = item;
            hitPage = page;
            break;
        }
        if (back)
            break;
    }
    if (!hit) {
        WaitForEnterReleased();
        Ask(Text("READDLG.DOWNLOAD.MSGNOFIND"), win::MB_OK | win::MB_ICONINFORMATION, GetCaption());
        FSearching = false;
        return false;
    }
    TLxDownloadLangView* hitView = ViewOf(hitPage);
    // The search has come back to its first hit. No is the default and forgets the search; Yes
    // goes on, and as the first hit is kept, the question returns after the next round.
    if (hit == FFirstItem && hitView == FFirstView) {
        WaitForEnterReleased();
        if (Ask(Text("READDLG.DOWNLOAD.MSGRETRY"), win::MB_YESNO | win::MB_DEFBUTTON2 | win::MB_ICONQUESTION,
                GetCaption()) != win::IDYES) {
            ResetSearch();
            FSearching = false;
            return false;
        }
    }
    // The language tab is opened first, then the page inside it, so that the item is selected in a
    // list that is in view.
    if (auto* languageSheet = dynamic_cast<TTabSheet*>(hitPage->GetLanguage()->TabSheet))
        pagLMAN->SetActivePage(languageSheet);
    if (auto* pageSheet = dynamic_cast<TTabSheet*>(hitPage->TabSheet); pageSheet && pageSheet->GetPageControl())
        pageSheet->GetPageControl()->SetActivePage(pageSheet);
    if (hitView)
        hitView->GetList()->SelectItem(hit);
    // Set once per search and kept until the next reset, since it marks where the round began.
    if (!FFirstItem) {
        FFirstItem = hit;
        FFirstView = hitView;
    }
    FLastView = hitView;
    FLastItem = hit;
    FSearching = false;
    return true;
}

// A changed text starts a new search. FormShow calls this as well, to set the arrow buttons for
// the first time.
void TKesLxReaderDownload::edtFINDChange(TObject*)
{
    ResetSearch();
    UpdateFindButtons();
    FReverse = false;
}

void TKesLxReaderDownload::edtFINDKeyPress(QChar& Key)
{
    // Enter is consumed here and searches, backwards while Shift is held. The same condition as
    // for the arrow buttons applies, so an empty box does nothing.
    if (Key == QChar(VK_RETURN)) {
        Key = QChar();
        if (!FSearching && !edtFIND->GetText().isEmpty() && btnFNEXT->GetEnabled())
            Find(FReverse);
        return;
    }
    // Shift held for a capital letter has set FReverse on key down; typing a character clears it
    // again.
    FReverse = false;
}

void TKesLxReaderDownload::edtFINDKeyDown(WORD& Key, TShiftState Shift)
{
    if (FSearching)
        return;
    // With the download button no longer the default, Enter reaches the find box instead of
    // starting a download.
    btnDOWNLOAD->SetDefault(false);
    if (Key == VK_SHIFT)
        FReverse = true;
    // Down without modifiers leaves the box for the list. If nothing is selected there, the
    // topmost visible row is chosen, so that the arrow keys have a place to start from.
    if (Key == VK_DOWN && Shift == 0) {
        if (TLxDownloadLangView* view = CurrentView()) {
            Key = 0;
            KesSetFocusSafely(view->GetList());
            if (view->GetList()->GetItemIndex() < 0 && view->GetList()->Items()->Count() > 0)
                view->GetList()->SetItemIndex(view->GetList()->TopIndex());
        }
    }
}

void TKesLxReaderDownload::edtFINDKeyUp(WORD& Key, TShiftState)
{
    btnDOWNLOAD->SetDefault(false);
    if (Key == VK_SHIFT)
        FReverse = false;
}

// Keys for the whole form, left alone while the find box has the focus so that they work as usual
// in the text.
void TKesLxReaderDownload::FormKeyDown(WORD& Key, TShiftState Shift)
{
    if (edtFIND->Focused())
        return;
    // Alt is ruled out because AltGr is reported as Ctrl plus Alt on many keyboards, where it
    // types characters.
    const bool ctrl = (Shift & ssCtrl) != 0 && (Shift & ssAlt) == 0;
    if (!ctrl)
        return;
    TLxDownloadLangView* view = CurrentView();
    // The multiply key of the number pad works with Ctrl alone, whereas the 8 key needs Shift as
    // well.
    if (Key == VK_MULTIPLY || Key == '8') {
        if (view && (Key == VK_MULTIPLY || (Shift & ssShift))) {
            view->GetList()->ExpandAll();
            Key = 0;
        }
    } else if (Key == VK_DIVIDE || Key == 0xBF) {
        if (view) {
            view->GetList()->CollapseAll();
            Key = 0;
        }
    } else if (Key == 'F') {
        KesSetFocusSafely(edtFIND);
        Key = 0;
    }
}

void TKesLxReaderDownload::FormKeyPress(QChar& Key)
{
    // A second way to the find box, by character instead of key code. The character is cleared so
    // that it is not handled further.
    if (Key == QChar(6) && !edtFIND->Focused()) {
        KesSetFocusSafely(edtFIND);
        Key = QChar();
    }
}

// ---- Showing ----

void TKesLxReaderDownload::FormShow()
{
    edtFINDChange(this);
    // Initialize sets the viewer version after its own refresh, so this pass is what lets the
    // download button take the viewer into account.
    RefreshViews();
    LayoutProgramGroup();
    // Aims for a client height of at least 524. With a frame of 40 and a client height of 500, a
    // work area of 1040 allows it, but one of 550 is below 564, so the form becomes 550 high. An
    // unknown work area counts as large enough.
    if (ClientHeight() < 524) {
        TMonitor monitor = Screen ? Screen->MonitorFromWindow(GetOwnerWindow()) : TMonitor{};
        const int work = monitor.WorkareaRect.Height();
        if (work <= 0 || work >= 524 + (GetHeight() - ClientHeight()))
            SetClientHeight(524);
        else
            SetHeight(std::max(GetHeight(), work));
    }
    TLxReadDialogForm::FormShow();
}

void TKesLxReaderDownload::ShowAfter(win::WPARAM Kind)
{
    TLxReadDialogForm::ShowAfter(Kind);
}

// Refreshes the views when the service or another part of the program reports a change through one
// of the two messages. A message number of zero is ruled out first, as it would match ordinary
// messages. While the form is closing the message is swallowed without a refresh.
void TKesLxReaderDownload::WndProc(TMessage& Message)
{
    if ((FMsgDlfSrvService && Message.Msg == FMsgDlfSrvService && (Message.WParam == 100 || Message.WParam == 101)) ||
        (FMsgResMessage && Message.Msg == FMsgResMessage && Message.WParam == 20)) {
        Message.Result = 0;
        if (!IsClosing())
            RefreshViews();
        return;
    }
    TLxReadDialogForm::WndProc(Message);
}

// ---------------------------------------------------------------------------------------

bool KesRunDownloadDialog(win::HWND Owner, TLxLanguageManager* LanguageManager, bool NewDownload, bool AllManuals,
                          const TLxDBRecordIDList* SelectedIds, TLxDLLangIDDocClassesNode* DocClassChain,
                          win::BYTE& AutoAuth)
{
    if (!LanguageManager)
        return false;
    // Declared before the form and therefore destroyed after it, which the form needs because it
    // keeps a plain pointer to the manager.
    TLxDocListDownloadManager manager(LanguageManager, DocClassChain, NewDownload, AllManuals, false);
    // Done before the run, since UpdateViewerVersion also accepts a version list it finds on disk.
    manager.ClearDownloadFolder();
    const TLxLanguageSelection& selection = LanguageManager->GetSelection();
    manager.QueueLanguage(KesSelectionMainLangId(selection, false), false);
    // The second language is queued only if the main selection is the entry for two languages.
    if (selection.Main == KesTwoLanguageId)
        manager.QueueLanguage(KesSelectionSecondLangId(selection, false), false);
    bool version = false;
    bool lists = false;
    QString package;
    const int run = KesRunDownloadProgress(Owner, LanguageManager, &manager, SelectedIds, QString(), QString(),
                                           QString(), 0, AutoAuth, version, lists, package);
    // A result of 1 ends the call without showing the dialog. With other results the form opens,
    // and Initialize judges by the version and lists flags what has arrived.
    if (run == 1)
        return false;
    auto form = std::make_unique<TKesLxReaderDownload>(nullptr);
    if (!form->Initialize(Owner, LanguageManager, &manager, AutoAuth, version, lists, SelectedIds))
        return false;
    const bool ok = form->ShowModal() == mrOk;
    // Handed back whichever button closed the dialog, because a reload inside it may have changed
    // the value. It must be read while the form still exists.
    AutoAuth = form->GetAutoAuth();
    return ok;
}

// Converts plain arrays into the lists that KesRunDownloadDialog expects. Ids starts with the
// number of entries, so {3, 11, 12, 13} selects 11, 12 and 13.
bool KesRunDownloadDialogExport(win::HWND Owner, TLxLanguageManager* LanguageManager, bool NewDownload,
                                bool AllManuals, const std::int32_t* Ids, const TLxDLLangDocClassNode* DocClasses,
                                win::BYTE& AutoAuth)
{
    TLxDBRecordIDList ids;
    // A negative count becomes 0 and a huge one is cut to 1048576. Ids must really hold as many
    // entries as its first element says.
    const int count = Ids ? std::clamp(Ids[0], 0, 1 << 20) : 0;
    for (int i = 0; i < count; ++i)
        ids.Add(Ids[i + 1]);
    // The chain must stay in this variable until the dialog has ended, because only a pointer to
    // its first element is passed on. Empty lists are passed as null, not as a pointer to nothing.
    std::vector<TLxDLLangIDDocClassesNode> chain = KesCopyLangDocClassChain(DocClasses);
    return KesRunDownloadDialog(Owner, LanguageManager, NewDownload, AllManuals, count > 0 ? &ids : nullptr,
                                chain.empty() ? nullptr : chain.data(), AutoAuth);
}
