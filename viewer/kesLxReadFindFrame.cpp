/*
 * Runs the search box: a text edit with completion, two buttons that choose the search kind and
 * the way terms combine, an options menu and the search button. Edits and menu choices end in
 * edtFINDChange, which refreshes the search button and raises OnFindChange; a search ends in
 * ButtonClick, which raises OnFindClick. Setters called from outside change the state without
 * raising OnFindChange. A manager has to be set before the text can be read or written and before
 * the menus get their translated captions.
 */
#include "kesLxReadFindFrame.h"

#include "LxCategoryTypeInfoDesktop.h"
#include "LxReadManager.h"
#include "OstGraphicButton.h"
#include "OstImgCtl.h"
#include "OstLangUtl.h"
#include "OstMenuCtl.h"
#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxReadBitBtn.h"

#include "VclGraphics.h"
#include "VclMessages.h"
#include "WinMessages.h"

#include <QLatin1String>

#include <algorithm>

using namespace vcl;

namespace {

// A TColor holds blue, green and red from the high byte down, so this is red 210, green 219, blue
// 238. The button pictures are filled with it too, so that their corners blend into the panel.
constexpr TColor kBoxColor = TColor(0xEEDBD2);
// Sizes before scaling: the constructor uses them as they stand, while ApplyLanguage and
// CenterInParent pass them through OstScaleForDpi.
constexpr int kBoxWidth = 300;
constexpr int kBoxHeight = 45;
constexpr int kEditHeight = 33;
constexpr int kKindButtonWidth = 80;
constexpr int kKindButtonHeight = 27;
constexpr int kFindButtonHeight = 29;
constexpr int kFindMaxLength = 200;
constexpr TShiftState kModifiers = ssShift | ssCtrl | ssAlt;

// Every kind up to msksID has a caption in the search-kind table.
bool HasCaption(int Kind)
{
    // The range test comes first so that -1 or LxSearchKindCount is rejected before the table is
    // read.
    return Kind >= 0 && Kind < LxSearchKindCount && !KesGetSearchKind(Kind).Caption.isEmpty();
}

// Item is a pointer to member, so one constant table serves every frame: this->*k.Item names the
// field of the frame at hand. Key gives the caption and, with .HINT added, the hint.
struct KindItem {
    TOstMenuItem* TLxReadFindFrame::* Item;
    TLxSearchKindStatus Kind;
    const char* Key;
    const char* HelpKey;
};

// Table order is menu order. The constructor puts a separator after msksALL and after msksCMD,
// which leaves three groups of one, eight and two items.
const KindItem kFilterItems[] = {
    {&TLxReadFindFrame::mnuFALL, msksALL, "READER.FIND.FALL", "READER.HELP.ALLFIND"},
    {&TLxReadFindFrame::mnuFERR, msksERR, "READER.FIND.FERR", "READER.HELP.FNDERR"},
    {&TLxReadFindFrame::mnuFSM, msksSM, "READER.FIND.FSM", "READER.HELP.FNDSMBDW"},
    {&TLxReadFindFrame::mnuFSD, msksSD, "READER.FIND.FSD", "READER.HELP.FNDSMBDW"},
    {&TLxReadFindFrame::mnuFSB, msksSB, "READER.FIND.FSB", "READER.HELP.FNDSMBDW"},
    {&TLxReadFindFrame::mnuFSW, msksSW, "READER.FIND.FSW", "READER.HELP.FNDSMBDW"},
    {&TLxReadFindFrame::mnuFSASM, msksSASM, "READER.FIND.FSASM", "READER.HELP.FNDSMBDW"},
    {&TLxReadFindFrame::mnuFSASD, msksSASD, "READER.FIND.FSASD", "READER.HELP.FNDSMBDW"},
    {&TLxReadFindFrame::mnuFCMD, msksCMD, "READER.FIND.FCMD", "READER.HELP.ALLFIND"},
    {&TLxReadFindFrame::mnuFNOTE, msksNOTE, "READER.FIND.FNOTE", "READER.HELP.FNDNOTE"},
    {&TLxReadFindFrame::mnuFNID, msksID, "READER.FIND.FNID", "READER.HELP.FNDPAGE"},
};
const KindItem kTermsItems[] = {
    {&TLxReadFindFrame::mnuTAND, msksAND, "READER.FIND.TAND", "READER.HELP.ALLFIND"},
    {&TLxReadFindFrame::mnuTOR, msksOR, "READER.FIND.TOR", "READER.HELP.ALLFIND"},
};

// The picture of the options button: a small triangle pointing down, one per state row
// (normal, disabled, down, hovered, hovered and down, pressed).
std::unique_ptr<TBitmap> MakeOptionPicture(int Width, int Height)
{
    constexpr int rows = 6;
    auto picture = std::make_unique<TBitmap>(Width, Height * rows);
    TCanvas* c = picture->GetCanvas();
    c->GetBrush()->SetColor(kBoxColor);
    c->FillRect(Rect(0, 0, Width, Height * rows));
    for (int row = 0; row < rows; ++row) {
        // Row 1 is grey, rows 3 to 5 take the highlight colour, and rows 0 and 2 share the base
        // colour.
        const TColor colour = row == 1 ? clGrayText : (row >= 3 ? TColor(0xC06020) : TColor(0x7F3F1F));
        c->GetBrush()->SetColor(colour);
        c->GetPen()->SetColor(colour);
        // With a height of 29, row 0 has its flat edge at 14 - 2 = 12 and its tip at 16; row 2
        // starts 58 lower, at 70. The tip at x = 7 is the middle of the 15 pixel width.
        const int y = row * Height + Height / 2 - 2;
        c->Polygon({Point(3, y), Point(11, y), Point(7, y + 4)});
    }
    return picture;
}

// The picture of the search button: a rounded face with a white magnifying glass, a
// face colour per state row.
std::unique_ptr<TBitmap> MakeFindPicture(int Width, int Height)
{
    constexpr int rows = 6;
    const TColor faces[rows] = {TColor(0xB8702E), TColor(0xC8BEB4), TColor(0x8A5220),
                                TColor(0xD08A44), TColor(0x9A5C26), TColor(0x8A5220)};
    auto picture = std::make_unique<TBitmap>(Width, Height * rows);
    TCanvas* c = picture->GetCanvas();
    c->GetBrush()->SetColor(kBoxColor);
    c->FillRect(Rect(0, 0, Width, Height * rows));
    // A height of 29 gives a radius of 7; the lower limit of 3 takes effect for heights under 12.
    const int radius = std::max(3, Height / 4);
    for (int row = 0; row < rows; ++row) {
        const int top = row * Height;
        c->GetBrush()->SetColor(faces[row]);
        c->GetPen()->SetColor(faces[row]);
        c->RoundRect(1, top + 1, Width - 1, top + Height - 1, 6, 6);
        // The lens, then the handle to the lower right.
        const int cx = Width / 2 - 2;
        const int cy = top + Height / 2 - 2;
        c->GetPen()->SetColor(clWhite);
        c->GetPen()->SetWidth(2);
        // An unfilled lens lets the face colour of the row show through.
        c->GetBrush()->SetStyle(bsClear);
        c->Ellipse(cx - radius, cy - radius, cx + radius, cy + radius);
        c->GetPen()->SetWidth(3);
        c->MoveTo(cx + radius - 1, cy + radius - 1);
        c->LineTo(cx + radius + 4, cy + radius + 4);
        // The next row draws its face with the same pen and brush, so the thin line and the solid
        // filling have to be restored here.
        c->GetPen()->SetWidth(1);
        c->GetBrush()->SetStyle(bsSolid);
    }
    return picture;
}

TOstMenuItem* AddItem(TComponent* Owner, TMenu* Menu, const QString& Caption, const TNotifyEvent& Click)
{
    auto* item = new TOstMenuItem(Owner);
    item->Caption = Caption;
    // A caption of "-" makes a separator, which gets no click handler; callers can therefore pass
    // the same handler for every entry.
    if (!item->IsLine())
        item->OnClick = Click;
    Menu->Items()->Add(item);
    return item;
}

void CentreMargins(TControl* Control, int Room, int Height)
{
    // Splits the spare height above and below. A room of 33 and a height of 27 leave 6, so 3 and
    // 3; a spare height of 5 becomes 2 and 3, the odd pixel going below so that the sum still
    // fits.
    const int free = Room - Height;
    const int top = free / 2;
    TMargins* m = Control->Margins();
    m->SetBounds(m->Left(), top, m->Right(), free - top);
}

} // namespace

TLxReadFindFrame::TLxReadFindFrame(TComponent* AOwner) : TFrame(AOwner)
{
    SetBounds(0, 0, kBoxWidth, kBoxHeight);
    SetColor(kBoxColor);
    Font()->SetName(QStringLiteral("Tahoma"));
    Font()->SetHeight(-12);
    OnResize = [this](TObject* s) { FrameResize(s); };
    OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState shift, int x, int y) {
        FrameMouseDown(s, b, shift, x, y);
    };

    pnlFIND = new TOstGradationPanel(this);
    pnlFIND->SetParent(this);
    pnlFIND->SetBounds(0, 0, kBoxWidth, kBoxHeight);
    pnlFIND->BevelOuter = bvNone;
    pnlFIND->ShowCaption = false;
    pnlFIND->SetColor(kBoxColor);
    // Equal start and end colours make the gradient panel a plain surface.
    pnlFIND->SetDrawStartColor(kBoxColor);
    pnlFIND->SetDrawEndColor(kBoxColor);
    pnlFIND->Padding()->SetBounds(20, 6, 6, 6);

    const TNotifyEvent click = [this](TObject* s) { ButtonClick(s); };
    const TKeyEvent filterKey = [this](TObject* s, WORD& key, TShiftState shift) { FilterKeyDown(s, key, shift); };

    btnOPTN = new TOstGraphicButton(this);
    btnOPTN->SetParent(pnlFIND);
    // The starting positions run leftwards from the right padding: 300 - 6 - 15 = 279 here, then
    // 219, 139 and 59 for the next three buttons. The edit takes what remains, from 20 to 57.
    btnOPTN->SetBounds(279, 6, 15, kFindButtonHeight);
    btnOPTN->SetAlign(alRight);
    btnOPTN->SetAlignWithMargins(true);
    btnOPTN->Margins()->SetBounds(0, 2, 0, 2);
    btnOPTN->SetTransparent(true);
    btnOPTN->SetTransparentColor(kBoxColor);
    btnOPTN->SetShowHint(true);
    {
        std::unique_ptr<TBitmap> picture = MakeOptionPicture(15, kFindButtonHeight);
        // The bitmap is destroyed at the end of this block, so the raw pointer must not be used
        // after it.
        btnOPTN->GetPicture()->SetGraphic(picture.get());
    }
    btnOPTN->OnClick = click;

    btnFIND = new TOstGraphicButton(this);
    btnFIND->SetParent(pnlFIND);
    btnFIND->SetBounds(219, 6, 60, kFindButtonHeight);
    btnFIND->SetAlign(alRight);
    btnFIND->SetAlignWithMargins(true);
    btnFIND->Margins()->SetBounds(2, 2, 0, 2);
    btnFIND->SetShowHint(true);
    {
        std::unique_ptr<TBitmap> picture = MakeFindPicture(60, kFindButtonHeight);
        btnFIND->GetPicture()->SetGraphic(picture.get());
    }
    btnFIND->SetEnabled(false);
    btnFIND->OnClick = click;

    btnTERM = new TLxBitBtn(this);
    btnTERM->SetParent(pnlFIND);
    btnTERM->SetBounds(139, 6, kKindButtonWidth, kKindButtonHeight);
    btnTERM->SetAlign(alRight);
    btnTERM->SetAlignWithMargins(true);
    btnTERM->Margins()->SetBounds(2, 3, 0, 3);
    btnTERM->NumGlyphs = 4;
    btnTERM->SetShowHint(true);
    btnTERM->OnClick = click;
    btnTERM->OnKeyDown = filterKey;

    btnFLTR = new TLxBitBtn(this);
    btnFLTR->SetParent(pnlFIND);
    btnFLTR->SetBounds(59, 6, kKindButtonWidth, kKindButtonHeight);
    btnFLTR->SetAlign(alRight);
    btnFLTR->SetAlignWithMargins(true);
    btnFLTR->Margins()->SetBounds(2, 3, 0, 3);
    btnFLTR->NumGlyphs = 4;
    btnFLTR->SetShowHint(true);
    btnFLTR->OnClick = click;
    btnFLTR->OnKeyDown = filterKey;

    edtFIND = new TOstAutoCompleteEdit(this);
    edtFIND->SetParent(pnlFIND);
    edtFIND->SetBounds(20, 6, 37, kEditHeight);
    edtFIND->SetAlign(alClient);
    edtFIND->SetFixedHeight(true);
    edtFIND->SetMaxLength(kFindMaxLength);
    edtFIND->OnChange = [this](TObject* s) { edtFINDChange(s); };
    edtFIND->OnExit = [this](TObject* s) { edtFINDExit(s); };
    edtFIND->OnKeyDown = [this](TObject* s, WORD& key, TShiftState shift) { edtFINDKeyDown(s, key, shift); };
    edtFIND->OnKeyPress = [this](TObject* s, QChar& key) { edtFINDKeyPress(s, key); };
    // The outer handler is looked up when the event fires, so it can be assigned after
    // construction. The wheel event names the frame as its sender, while the two popup events
    // below name the edit.
    edtFIND->OnMouseWheel = [this](TObject*, TShiftState shift, int delta, TPoint pos, bool& handled) {
        if (OnMouseWheel)
            OnMouseWheel(this, shift, delta, pos, handled);
    };
    edtFIND->OnQueryShowPopup = [this](TObject*, const QString& text, TOstPopupList* list, bool& accept) {
        if (OnQueryPopup)
            OnQueryPopup(edtFIND, text, list, accept);
    };
    edtFIND->OnPopupListDelete = [this](TObject*, TOstPopupList* list, TOstPopupListBox* box) {
        if (OnPopupDelete)
            OnPopupDelete(edtFIND, list, box);
    };

    mnuEDIT = new TPopupMenu(this);
    mnuEDIT->OnPopup = [this](TObject* s) { mnuEDITPopup(s); };
    const TNotifyEvent editClick = [this](TObject* s) { MenuEditBoxClick(s); };
    mnuECUT = AddItem(this, mnuEDIT, QStringLiteral("Cut"), editClick);
    mnuECUT->ShortCut = ShortCut('X', ssCtrl);
    mnuECOPY = AddItem(this, mnuEDIT, QStringLiteral("Copy"), editClick);
    mnuECOPY->ShortCut = ShortCut('C', ssCtrl);
    mnuEPASTE = AddItem(this, mnuEDIT, QStringLiteral("Paste"), editClick);
    mnuEPASTE->ShortCut = ShortCut('V', ssCtrl);
    mnuEDEL = AddItem(this, mnuEDIT, QStringLiteral("Delete"), editClick);
    mnuEDEL->ShortCut = ShortCut(VK_DELETE, 0);
    mnuESPC = AddItem(this, mnuEDIT, QStringLiteral("-"), editClick);
    mnuESELALL = AddItem(this, mnuEDIT, QStringLiteral("Select All"), editClick);
    mnuESELALL->ShortCut = ShortCut('A', ssCtrl);
    edtFIND->SetPopupMenu(mnuEDIT);

    auto makeKindMenu = [this]() {
        auto* menu = new TOstSimplePopupMenu(this);
        menu->Alignment = paRight;
        // The menu is opened from code, by ButtonClick, and not by a right click.
        menu->AutoPopup = false;
        menu->GetFont()->SetName(QStringLiteral("Tahoma"));
        menu->GetFont()->SetSize(8);
        menu->SetPlusHeight(8);
        return menu;
    };
    mnuFLTR = makeKindMenu();
    const TNotifyEvent filterClick = [this](TObject* s) { MenuFilterClick(s); };
    // Separators select no kind; so does any item not in the tables.
    for (const KindItem& k : kFilterItems) {
        // The text key stands in as the caption until ApplyLanguage replaces it with the manager's
        // text.
        this->*k.Item = AddItem(this, mnuFLTR, QLatin1String(k.Key), filterClick);
        itemKinds_.insert(this->*k.Item, k.Kind);
        if (k.Kind == msksALL || k.Kind == msksCMD)
            AddItem(this, mnuFLTR, QStringLiteral("-"), filterClick);
    }
    mnuTERM = makeKindMenu();
    const TNotifyEvent termsClick = [this](TObject* s) { MenuTermsClick(s); };
    for (const KindItem& k : kTermsItems) {
        this->*k.Item = AddItem(this, mnuTERM, QLatin1String(k.Key), termsClick);
        itemKinds_.insert(this->*k.Item, k.Kind);
    }

    mnuOPTN = new TPopupMenu(this);
    mnuOPTN->Alignment = paRight;
    mnuOPTN->AutoPopup = false;
    mnuOPTN->OnPopup = [this](TObject* s) { mnuOPTNPopup(s); };
    const TNotifyEvent optionClick = [this](TObject* s) { OptionMenuClick(s); };
    mnuAIMAI = AddItem(this, mnuOPTN, QStringLiteral("Aimai"), optionClick);
    mnuBAR = AddItem(this, mnuOPTN, QStringLiteral("-"), optionClick);
    mnuMLANG = AddItem(this, mnuOPTN, QString(), optionClick);
    mnuSLANG = AddItem(this, mnuOPTN, QString(), optionClick);
    // The language entries stay hidden until ApplyLanguage finds two languages; while they are
    // hidden GetLangMode ignores their check marks.
    mnuBAR->Visible = false;
    mnuMLANG->Visible = false;
    mnuSLANG->Visible = false;

    btnFLTR->SetCaption(KesGetSearchKind(filterKind_).Caption);
    UpdateButtons();
}

TLxReadFindFrame::~TLxReadFindFrame() = default;

// A kind that is out of range or has no caption falls back to msksALL. The pending completion is
// dropped, as it was offered under the former kind. OnFindChange is not raised here;
// MenuFilterClick does that after the call.
void TLxReadFindFrame::SetFilterKind(int Value)
{
    DoWaitDynamicTime();
    filterKind_ = HasCaption(Value) ? TLxSearchKindStatus(Value) : msksALL;
    btnFLTR->SetCaption(KesGetSearchKind(filterKind_).Caption);
    edtFIND->SetExpected(QString());
    edtFIND->CancelCompletion();
    UpdateButtons();
}

void TLxReadFindFrame::SetTermsKind(int Value)
{
    DoWaitDynamicTime();
    // The fallback is msksAND. The choice is stored even while the button is disabled and shows
    // another caption.
    termsKind_ = HasCaption(Value) ? TLxSearchKindStatus(Value) : msksAND;
    UpdateTermsCaption();
}

void TLxReadFindFrame::SetAimaiMode(bool Value)
{
    // While the flag is up OptionMenuClick returns early, so a click event arriving during the
    // update cannot flip the value just set.
    settingAimai_ = true;
    aimaiMode_ = Value;
    UpdateButtons();
    settingAimai_ = false;
}

bool TLxReadFindFrame::GetAimaiEnabled() const
{
    return mnuAIMAI->Enabled;
}

void TLxReadFindFrame::SetAimaiEnabled(bool Value)
{
    aimaiEnabled_ = Value;
    UpdateButtons();
}

TLxSearchLangMode TLxReadFindFrame::GetLangMode() const
{
    // These two kinds cover all languages whatever the check marks say.
    if (filterKind_ == msksNOTE || filterKind_ == msksID)
        return mslmALLLANG;
    if (mnuMLANG->Visible && mnuMLANG->Checked)
        return mslmMAINONLY;
    if (mnuSLANG->Visible && mnuSLANG->Checked)
        return mslmSUBONLY;
    return mslmALLLANG;
}

void TLxReadFindFrame::SetLangMode(int Value)
{
    // A language that is not on offer cannot be selected: the request then ends with both marks
    // off, which GetLangMode reads as all languages. The two marks are never set together here.
    if (Value == mslmMAINONLY && mnuMLANG->Visible) {
        mnuMLANG->Checked = true;
        mnuSLANG->Checked = false;
    } else {
        mnuMLANG->Checked = false;
        mnuSLANG->Checked = Value == mslmSUBONLY && mnuSLANG->Visible;
    }
}

void TLxReadFindFrame::SetReadManager(TLxReadManager* AManager)
{
    manager_ = AManager;
    // Detaching with null leaves the captions as they are, but GetFindText then returns an empty
    // string and SetFindText does nothing.
    if (manager_)
        ApplyLanguage(true);
}

void TLxReadFindFrame::ApplyLanguage(bool AResetLangChecks)
{
    if (!manager_)
        return;
    bool hadFocus = false;
    // An edit in use is told that it lost the focus before its font and height change. PostMessage
    // merely queues the message, so ProcessMessages has to run for it to arrive first; other
    // pending events are handled at that moment too. The HandleAllocated test avoids creating a
    // window just to send to it.
    if (edtFIND->Focused() && edtFIND->CanFocus()) {
        if (edtFIND->HandleAllocated())
            win::PostMessage(edtFIND->Handle(), WM_KILLFOCUS, 0, 0);
        Application->ProcessMessages();
        hadFocus = true;
    }

    edtFIND->SetParentFont(false);
    SetHeight(OstScaleForDpi(kBoxHeight));
    edtFIND->SetHeight(OstScaleForDpi(kEditHeight));
    TOstFontRec font;
    // Just the font name is taken over, and an empty one leaves the current name in place.
    manager_->AssignFont(font, true);
    if (!font.Name.isEmpty())
        Font()->SetName(font.Name);
    edtFIND->SetParentFont(true);
    // Has to follow the return to the parent font, which would overwrite the size. Since it starts
    // from the frame's size each time, repeated calls do not add up: 9 points gives 13 on every
    // call.
    edtFIND->Font()->SetSize(Font()->GetSize() + 4);
    edtFIND->SetMaxLength(kFindMaxLength);

    const int room = pnlFIND->ClientHeight() - pnlFIND->Padding()->Top() - pnlFIND->Padding()->Bottom();
    for (TLxBitBtn* b : {btnFLTR, btnTERM}) {
        // Widths are only raised, so a button already wider than the scaled minimum keeps its
        // width.
        if (b->GetWidth() < OstScaleForDpi(kKindButtonWidth))
            b->SetWidth(OstScaleForDpi(kKindButtonWidth));
        CentreMargins(b, room, OstScaleForDpi(kKindButtonHeight));
    }
    CentreMargins(btnFIND, room, OstScaleForDpi(kFindButtonHeight));
    CentreMargins(btnOPTN, room, OstScaleForDpi(kFindButtonHeight));

    auto text = [this](const char* Key) { return manager_->GetText(QLatin1String(Key)); };
    edtFIND->Hint = text("READER.FIND.EDIT.HINT");
    btnFLTR->Hint = text("READER.FIND.FLTR.HINT");
    btnTERM->Hint = text("READER.FIND.TERM.HINT");
    btnFIND->Hint = text("READER.FIND.FIND.HINT");
    btnOPTN->Hint = text("READER.FIND.OPTN.HINT");
    btnOPTN->SetCaption(QString());

    auto setItem = [&](TMenuItem* Item, const QString& Key) {
        OstSetMenuItem(Item, manager_->GetText(Key), manager_->GetText(Key + QStringLiteral(".HINT")), scNone);
    };
    setItem(mnuECUT, QStringLiteral("READER.EDIT.ECUT"));
    setItem(mnuECOPY, QStringLiteral("READER.EDIT.ECOPY"));
    setItem(mnuEPASTE, QStringLiteral("READER.EDIT.EPASTE"));
    setItem(mnuEDEL, QStringLiteral("READER.EDIT.EDEL"));
    setItem(mnuESELALL, QStringLiteral("READER.EDIT.ESELALL"));
    for (const KindItem& k : kFilterItems)
        setItem(this->*k.Item, QLatin1String(k.Key));
    for (const KindItem& k : kTermsItems)
        setItem(this->*k.Item, QLatin1String(k.Key));

    // Two languages: the fuzzy item names the first, and each language has its item.
    const TLxLanguageSelection& selection = manager_->GetSelection();
    auto langName = [this](win::DWORD Id) {
        return manager_->GetText(QStringLiteral("LANG.") + KesLangIdToHex(Id, true));
    };
    QString suffix;
    // 0xFFFF in Main marks a selection of two languages, found in First and Second.
    if (selection.Main == 0xFFFF) {
        const QString first = langName(selection.First);
        const QString second = langName(selection.Second);
        suffix = text("READER.FIND.AIMAI.DBL").replace(QStringLiteral("%s"), first);
        mnuBAR->Visible = true;
        mnuMLANG->Caption = text("READER.FIND.LANG").replace(QStringLiteral("%s"), first);
        mnuMLANG->Hint = text("READER.FIND.LANG.HINT").replace(QStringLiteral("%s"), first);
        mnuSLANG->Caption = text("READER.FIND.LANG").replace(QStringLiteral("%s"), second);
        mnuSLANG->Hint = text("READER.FIND.LANG.HINT").replace(QStringLiteral("%s"), second);
    } else {
        mnuBAR->Visible = false;
        // Empty captions also serve as a flag: mnuOPTNPopup shows the language entries again only
        // if both captions have text.
        mnuMLANG->Caption.clear();
        mnuSLANG->Caption.clear();
    }
    mnuMLANG->Visible = mnuBAR->Visible;
    mnuSLANG->Visible = mnuBAR->Visible;
    OstSetMenuItem(mnuAIMAI, text("READER.FIND.AIMAI") + suffix, text("READER.FIND.AIMAI.HINT"), scNone);
    // SetReadManager passes true and so starts with all languages; passing false keeps the user's
    // marks across a change of texts.
    if (AResetLangChecks) {
        mnuMLANG->Checked = false;
        mnuSLANG->Checked = false;
    }
    // Rebuilt from scratch on each call, keyed by menu item, because the context numbers come from
    // the manager.
    helpContexts_.clear();
    for (const KindItem& k : kFilterItems)
        helpContexts_.insert(this->*k.Item, manager_->GetHelpContextID(QLatin1String(k.HelpKey)));
    for (const KindItem& k : kTermsItems)
        helpContexts_.insert(this->*k.Item, manager_->GetHelpContextID(QLatin1String(k.HelpKey)));

    edtFIND->BringToFront();
    // Undoes the simulated loss of focus from the start: the queued message is delivered first,
    // then the real focus is requested.
    if (hadFocus) {
        if (edtFIND->HandleAllocated())
            win::PostMessage(edtFIND->Handle(), WM_SETFOCUS, 0, 0);
        Application->ProcessMessages();
        KesSetFocusSafely(edtFIND);
    }
}

void TLxReadFindFrame::GetFindText(QString& Text) const
{
    Text = manager_ ? edtFIND->GetText() : QString();
}

void TLxReadFindFrame::SetFindText(const QString& Text)
{
    // A request carries at most the edit's length, however the text came in.
    if (manager_)
        edtFIND->SetText(Text.left(kFindMaxLength));
}

void TLxReadFindFrame::CenterInParent()
{
    TWinControl* parent = GetParent();
    if (!parent)
        return;
    const int clientWidth = parent->ClientWidth();
    // Parents over 400 wide leave 50 on each side: 1000 gives a box of 900 at x = 50. Up to 400
    // the box has its normal width, cut to the parent: unscaled, 400 gives 300 at x = 50, and 250
    // gives 250 at x = 0.
    const int width = clientWidth <= 400 ? std::min(clientWidth, OstScaleForDpi(kBoxWidth)) : clientWidth - 100;
    const int height = OstScaleForDpi(kBoxHeight);
    SetBounds((clientWidth - width) / 2, (parent->ClientHeight() - height) / 2, width, height);
    BringToFront();
}

TWinControl* TLxReadFindFrame::FocusFindControl(bool ANoFocus)
{
    // An open completion list counts as the edit having the focus, so the focus is not requested
    // again while the user picks from it. With ANoFocus set the method merely reports, and returns
    // null when none of the three controls is in use.
    if (edtFIND->Focused() || edtFIND->IsPopupShowing())
        return edtFIND;
    if (btnFLTR->Focused())
        return btnFLTR;
    if (btnTERM->Focused())
        return btnTERM;
    if (!ANoFocus && Showing() && CanFocus() && edtFIND->Showing() && edtFIND->CanFocus()) {
        KesSetFocusSafely(edtFIND);
        return edtFIND;
    }
    return nullptr;
}

bool TLxReadFindFrame::IsFindBoxFocused() const
{
    // Unlike FocusFindControl, this does not count an open completion list.
    return edtFIND->Focused() || btnFLTR->Focused() || btnTERM->Focused();
}

void TLxReadFindFrame::UpdateButtons()
{
    // The enabled state must be set before the caption, because UpdateTermsCaption reads it from
    // the button.
    btnTERM->SetEnabled(filterKind_ != msksID);
    btnFIND->SetEnabled(!edtFIND->GetText().isEmpty());
    UpdateTermsCaption();
}

void TLxReadFindFrame::UpdateTermsCaption()
{
    // While the button is disabled it shows the msksOR caption; termsKind_ is untouched, so the
    // user's choice reappears when another filter is picked.
    btnTERM->SetCaption(KesGetSearchKind(btnTERM->GetEnabled() ? termsKind_ : msksOR).Caption);
}

// Input handlers call this before they act. One action may raise the event more than once: a
// filter choice does so in MenuFilterClick and again in SetFilterKind, so a listener must tolerate
// repeats.
void TLxReadFindFrame::DoWaitDynamicTime()
{
    if (OnWaitDynamicTime)
        OnWaitDynamicTime(this);
}

void TLxReadFindFrame::PopupButtonMenu(TPopupMenu* Menu, TControl* Button)
{
    if (auto* simple = dynamic_cast<TOstSimplePopupMenu*>(Menu))
        simple->SetFont(Font());
    // The lower right corner of the button, because these menus are right-aligned and extend to
    // the left of the given point.
    const TPoint p = Button->ClientToScreen(Point(Button->GetWidth(), Button->GetHeight()));
    Menu->Popup(p.X, p.Y);
}

void TLxReadFindFrame::ButtonClick(TObject* Sender)
{
    DoWaitDynamicTime();
    edtFIND->CancelCompletion();
    // Lets messages left by the cancelled completion run before a menu opens or a search starts.
    // Handlers may run here, so the button state is tested afterwards.
    Application->ProcessMessages();
    if (Sender == btnFLTR) {
        PopupButtonMenu(mnuFLTR, btnFLTR);
    } else if (Sender == btnTERM) {
        PopupButtonMenu(mnuTERM, btnTERM);
    } else if (Sender == btnOPTN) {
        const TPoint p = btnOPTN->ClientToScreen(Point(btnOPTN->GetWidth() - 1, btnOPTN->GetHeight()));
        mnuOPTN->Popup(p.X, p.Y);
    } else if (Sender == btnFIND && btnFIND->GetEnabled()) {
        // FilterKeyDown sends Return here without checking the button, so it is the enabled test
        // above that stops a search with an empty edit.
        edtFIND->SetExpected(QString());
        if (OnFindClick)
            OnFindClick(this);
    }
}

void TLxReadFindFrame::FilterKeyDown(TObject* Sender, WORD& Key, TShiftState Shift)
{
    DoWaitDynamicTime();
    if ((Shift & kModifiers) == 0) {
        if (Key == VK_UP || Key == VK_DOWN) {
            // Clearing the key first keeps the control from also acting on it. Up or Down opens
            // the menu of the button that has the focus; with Shift, Ctrl or Alt held, the key
            // goes on to the edit's key handler instead.
            Key = 0;
            ButtonClick(Sender);
            return;
        }
        if (Key == VK_RETURN) {
            Key = 0;
            ButtonClick(btnFIND);
            return;
        }
    }
    edtFINDKeyDown(Sender, Key, Shift);
}

void TLxReadFindFrame::MenuFilterClick(TObject* Sender)
{
    const int kind = ItemKind(dynamic_cast<TMenuItem*>(Sender));
    if (kind < 0)
        return;
    DoWaitDynamicTime();
    SetFilterKind(kind);
    // The setter raises no event, so the change is reported here, once the new kind is in place.
    edtFINDChange(edtFIND);
}

void TLxReadFindFrame::MenuTermsClick(TObject* Sender)
{
    const int kind = ItemKind(dynamic_cast<TMenuItem*>(Sender));
    if (kind < 0)
        return;
    DoWaitDynamicTime();
    SetTermsKind(kind);
    edtFINDChange(edtFIND);
}

void TLxReadFindFrame::mnuEDITPopup(TObject*)
{
    DoWaitDynamicTime();
    // Cut and copy depend on a selection; the other entries are left as they are.
    const bool selected = edtFIND->GetSelLength() != 0;
    mnuECUT->Enabled = selected;
    mnuECOPY->Enabled = selected;
}

void TLxReadFindFrame::MenuEditBoxClick(TObject* Sender)
{
    DoWaitDynamicTime();
    if (Sender == mnuECUT)
        edtFIND->CutToClipboard();
    else if (Sender == mnuECOPY)
        edtFIND->CopyToClipboard();
    else if (Sender == mnuEPASTE)
        edtFIND->PasteFromClipboard();
    else if (Sender == mnuEDEL)
        edtFIND->ClearSelection();
    else if (Sender == mnuESELALL)
        edtFIND->SelectAll();
    if (edtFIND->CanFocus())
        KesSetFocusSafely(edtFIND);
}

void TLxReadFindFrame::mnuOPTNPopup(TObject*)
{
    DoWaitDynamicTime();
    // The fuzzy entry is unavailable for msksID and then appears unchecked, but aimaiMode_ keeps
    // its value and the mark returns with another kind.
    mnuAIMAI->Enabled = aimaiEnabled_ && filterKind_ != msksID;
    mnuAIMAI->Checked = aimaiMode_ && mnuAIMAI->Enabled;
    if (!mnuMLANG->Caption.isEmpty() && !mnuSLANG->Caption.isEmpty()) {
        const bool show = filterKind_ != msksNOTE && filterKind_ != msksID;
        mnuBAR->Visible = show;
        mnuMLANG->Visible = show;
        mnuSLANG->Visible = show;
    }
}

void TLxReadFindFrame::OptionMenuClick(TObject* Sender)
{
    DoWaitDynamicTime();
    if (Sender == mnuAIMAI) {
        if (settingAimai_)
            return;
        aimaiMode_ = !aimaiMode_;
        if (!edtFIND->GetText().isEmpty() || edtFIND->CanFocus())
            edtFINDChange(edtFIND);
    } else if (Sender == mnuMLANG || Sender == mnuSLANG) {
        TOstMenuItem* other = Sender == mnuMLANG ? mnuSLANG : mnuMLANG;
        TOstMenuItem* self = Sender == mnuMLANG ? mnuMLANG : mnuSLANG;
        // Clearing the other mark first keeps the two exclusive. Clicking the entry that is
        // already marked turns it off, and with both off all languages are searched.
        other->Checked = false;
        self->Checked = !self->Checked;
        edtFINDChange(edtFIND);
    }
}

void TLxReadFindFrame::edtFINDKeyDown(TObject*, WORD& Key, TShiftState Shift)
{
    // The sender is replaced by the edit, since keys from the two kind buttons arrive here as
    // well.
    if (OnEditKeyDown)
        OnEditKeyDown(edtFIND, Key, Shift);
}

void TLxReadFindFrame::edtFINDKeyPress(TObject*, QChar& Key)
{
    DoWaitDynamicTime();
    if (Key != QChar(u'\r'))
        return;
    // The character is swallowed because a single-line Windows edit beeps on Return.
    Key = QChar();
    edtFIND->CancelCompletion();
    Application->ProcessMessages();
    edtFIND->SetExpected(QString());
    // Computed again from the text, as the messages handled just before may have changed it.
    btnFIND->SetEnabled(!edtFIND->GetText().isEmpty());
    if (btnFIND->GetEnabled())
        ButtonClick(btnFIND);
}

void TLxReadFindFrame::edtFINDChange(TObject*)
{
    btnFIND->SetEnabled(!edtFIND->GetText().isEmpty());
    if (OnFindChange)
        OnFindChange(this);
}

void TLxReadFindFrame::edtFINDExit(TObject*)
{
    if (edtFIND->GetText().isEmpty())
        return;
    edtFIND->SetExpected(QString());
    btnFIND->SetEnabled(true);
}

void TLxReadFindFrame::FrameMouseDown(TObject*, TMouseButton, TShiftState, int, int)
{
    FocusFindControl(false);
}

void TLxReadFindFrame::WMSetFocus(TMessage& Message)
{
    // The base class handles the message first; the focus is then passed on to the edit, unless
    // one of the search controls already has it.
    TFrame::WMSetFocus(Message);
    FocusFindControl(false);
}

void TLxReadFindFrame::FrameResize(TObject*)
{
    // The panel keeps at least the normal box width even in a narrower frame: unscaled, a frame
    // 250 wide holds a panel of 300 whose right-hand 50 are clipped.
    pnlFIND->SetBounds(0, 0, std::max(OstScaleForDpi(kBoxWidth), ClientWidth()), ClientHeight());
}
