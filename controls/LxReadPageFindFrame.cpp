/*
 * Builds the find bar and turns what the user does in it into search requests; the searching
 * itself is left to the callbacks OnFindKeyword, OnFindCrossPaste and OnFindComplate. Keys,
 * buttons and the option menu clear the Find flags and then go through DoFindKeyword, while a
 * change of the text first resets the state of the previous search. The public Find fields,
 * Keyword and ContentState are shared with the owner, which also reports hits back through the
 * edit's SetHitCount. The captions set in the constructor stay until SetManager supplies a
 * language manager.
 */
#include "LxReadPageFindFrame.h"

#include "LxCategoryTypeInfoDesktop.h"
#include "LxDBAutoCompleteDatabse.h"
#include "OstGraphicButton.h"
#include "OstLangUtl.h"
#include "OstMenuCtl.h"
#include "OstWinUtl.h"
#include "kesLxLanguageMgr.h"

#include "VclMessages.h"
#include "WinMessages.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <memory>

using namespace vcl;

namespace {

constexpr TColor kBarColor = 15653842;
constexpr int kBarWidth = 400;
constexpr int kBarHeight = 43;
constexpr int kFindBoxHeight = 33;
// Also the row height of the picture from MakeOptionPicture, so button and picture change
// together.
constexpr int kButtonSize = 29;
constexpr int kFindMaxLength = 200;
// How close the counter may come to the start of the text area.
constexpr int kCounterRoom = 10;
constexpr WPARAM kNavigateFocusAction = 200;

// Two looks side by side (enabled, disabled) of a small triangle pointing up or down,
// or of a magnifier.
std::unique_ptr<TBitmap> MakeGlyph(int Kind)
{
    // Each look is a 16 by 16 square, the disabled one 16 pixels to the right; NumGlyphs = 2 on
    // the buttons relies on this layout.
    constexpr int size = 16;
    auto glyph = std::make_unique<TBitmap>(size * 2, size);
    TCanvas* c = glyph->GetCanvas();
    c->GetBrush()->SetColor(kBarColor);
    c->FillRect(Rect(0, 0, size * 2, size));
    for (int look = 0; look < 2; ++look) {
        const int x = look * size;
        const TColor colour = look == 0 ? TColor(0x7F3F1F) : clGrayText;
        c->GetBrush()->SetColor(colour);
        c->GetPen()->SetColor(colour);
        if (Kind == 0)
            c->Polygon({Point(x + 2, 4), Point(x + 13, 4), Point(x + 8, 11)});
        else if (Kind == 1)
            c->Polygon({Point(x + 2, 11), Point(x + 13, 11), Point(x + 8, 4)});
        else {
            // Without the clear brush the circle would be filled and the lens would become a solid
            // disc.
            c->GetBrush()->SetStyle(bsClear);
            c->Ellipse(x + 2, 2, x + 11, 11);
            c->MoveTo(x + 10, 10);
            c->LineTo(x + 14, 14);
        }
    }
    // The background was filled with the same colour, so only the drawn shape remains visible on
    // the button.
    glyph->SetTransparentColor(kBarColor);
    return glyph;
}

// The options button's picture: a small triangle pointing down in each state row.
std::unique_ptr<TBitmap> MakeOptionPicture()
{
    constexpr int w = 15, h = kButtonSize, rows = 6;
    auto picture = std::make_unique<TBitmap>(w, h * rows);
    TCanvas* c = picture->GetCanvas();
    c->GetBrush()->SetColor(kBarColor);
    c->FillRect(Rect(0, 0, w, h * rows));
    for (int row = 0; row < rows; ++row) {
        // Centres the triangle in its row: row 1 starts at 29, so y is 29 + 14 - 2 = 41 and the
        // tip lies at 45.
        const int y = row * h + h / 2 - 2;
        const TColor colour = row == 1 ? clGrayText : (row >= 3 ? TColor(0xC06020) : TColor(0x7F3F1F));
        c->GetBrush()->SetColor(colour);
        c->GetPen()->SetColor(colour);
        c->Polygon({Point(3, y), Point(11, y), Point(7, y + 4)});
    }
    return picture;
}

} // namespace

win::UINT KesMsgLxReaderNavigate()
{
    // Windows gives the same number for the same string throughout the session, so sender and
    // receiver agree without a shared constant. The static registers it once, on the first call.
    static const win::UINT message = win::RegisterWindowMessage(QStringLiteral("WM_LXREADER_NAVIGATE"));
    return message;
}

// ---- TLxContentEdit ---------------------------------------------------------------------

TLxContentEdit::TLxContentEdit(TComponent* AOwner) : TOstAutoCompleteEdit(AOwner) {}

// Shows "Index/Count" at the right end of the box; a negative value in either hides it. The width
// is set to 0 here because only the next paint can measure the new text; lastCounterWidth_ is left
// alone so that this paint can tell whether the text area really changed.
void TLxContentEdit::SetHitCount(int Index, int Count)
{
    hitIndex_ = Index;
    hitCount_ = Count;
    counterWidth_ = 0;
    Invalidate();
}

// Takes the counter's strip off the right of the text area, using the width measured by the last
// PaintBackground. A strip that would leave no room for text is ignored.
void TLxContentEdit::GetTextRect(TRect& Rect) const
{
    TOstAutoCompleteEdit::GetTextRect(Rect);
    if (counterWidth_ > 0 && Rect.Right - counterWidth_ > Rect.Left)
        Rect.Right -= counterWidth_;
}

// Paints the counter and, as a side effect, settles counterWidth_, on which GetTextRect depends.
// The two work in a loop: the width is measured here, the text area shrinks by it, and the caret
// is laid out again if the width differs from the last paint.
void TLxContentEdit::PaintBackground()
{
    TOstAutoCompleteEdit::PaintBackground();
    if (hitCount_ < 0 || hitIndex_ < 0) {
        counterWidth_ = 0;
    } else {
        TCanvas* c = Canvas();
        const QString text = QString::number(hitIndex_) + u'/' + QString::number(hitCount_);
        c->SetFont(Font());
        c->GetFont()->SetColor(clWhite);
        c->GetFont()->SetSize(Font()->GetSize() - 2);
        c->GetBrush()->SetStyle(bsClear);
        // The two hyphens are only measured, never drawn; they give the number some space on both
        // sides.
        counterWidth_ = c->TextWidth(text + QStringLiteral("--"));
        const TRect client = GetClientRect();
        const TRect box = Rect(client.Right - counterWidth_, client.Top, client.Right, client.Bottom);
        TRect textRect;
        GetTextRect(textRect);
        // Only the left edge of the text area is used, which the new counter width does not move.
        // With text starting at 2 and a counter starting at 70, 12 < 70 holds and it is drawn; in
        // a box so narrow that the counter starts at 12 or less it is dropped.
        if (textRect.Left + kCounterRoom < box.Left) {
            c->GetBrush()->SetStyle(bsSolid);
            c->GetBrush()->SetColor(clBlue);
            c->FillRect(box);
            c->GetBrush()->SetStyle(bsClear);
            const int x = box.Left + (box.Width() - c->TextWidth(text)) / 2 + 1;
            const int y = box.Top + (box.Height() - c->TextHeight(text)) / 2 + 1;
            c->TextOut(x, y, text);
        } else {
            counterWidth_ = 0;
        }
    }
    // Going from one hit to the next usually keeps the width, and then no new layout is needed;
    // without this test each paint would do one.
    if (counterWidth_ != lastCounterWidth_) {
        lastCounterWidth_ = counterWidth_;
        // The caret and the text scroll follow the narrower or wider text area.
        RelayoutCaret();
    }
}

// ---- TLxReadPageFindFrame ---------------------------------------------------------------

TLxReadPageFindFrame::TLxReadPageFindFrame(TComponent* AOwner) : TFrame(AOwner)
{
    SetBounds(0, 0, kBarWidth, kBarHeight);
    SetColor(kBarColor);
    Font()->SetName(QStringLiteral("Tahoma"));
    Font()->SetHeight(-11);
    OnResize = [this](TObject* s) { FrameResize(s); };

    pnlFIND = new TPanel(this);
    pnlFIND->SetParent(this);
    pnlFIND->SetBounds(0, 0, kBarWidth, kBarHeight);
    pnlFIND->BevelOuter = bvNone;
    pnlFIND->SetColor(kBarColor);
    pnlFIND->ShowCaption = false;
    pnlFIND->Padding()->SetBounds(6, 5, 6, 5);

    lblFIND = new TLabel(this);
    lblFIND->SetParent(pnlFIND);
    lblFIND->SetAutoSize(false);
    lblFIND->SetBounds(0, 0, 200, kBarHeight - 10);
    lblFIND->SetAlign(alLeft);
    lblFIND->SetAlignment(taRightJustify);
    lblFIND->SetLayout(tlCenter);
    lblFIND->SetAlignWithMargins(true);
    lblFIND->Margins()->SetBounds(0, 0, 6, 0);

    // Right-aligned from the right edge inwards: options, all manuals, previous, next.
    btnOPTN = new TOstGraphicButton(this);
    btnOPTN->SetParent(pnlFIND);
    btnOPTN->SetBounds(370, 2, 15, kButtonSize);
    btnOPTN->SetAlign(alRight);
    btnOPTN->SetAlignWithMargins(true);
    btnOPTN->Margins()->SetBounds(2, 2, 0, 2);
    btnOPTN->SetAutoDetect(true);
    btnOPTN->SetTransparent(true);
    btnOPTN->SetTransparentColor(kBarColor);
    btnOPTN->SetShowHint(true);
    {
        std::unique_ptr<TBitmap> picture = MakeOptionPicture();
        btnOPTN->GetPicture()->SetGraphic(picture.get());
    }
    btnOPTN->OnClick = [this](TObject* s) { FindButtonsClick(s); };

    // The three arrays run in parallel: all manuals with the magnifier, previous with the triangle
    // up, next with the triangle down.
    const int leftMargins[3] = {2, 0, 6};
    TSpeedButton** buttons[3] = {&btnAFIND, &btnFPREV, &btnFNEXT};
    const int glyphs[3] = {2, 1, 0};
    for (int i = 0; i < 3; ++i) {
        auto* b = new TSpeedButton(this);
        b->SetParent(pnlFIND);
        // Left positions fall from 340 to 311 to 282, all left of the options button at 370, which
        // gives the right-aligned controls their order.
        b->SetBounds(340 - i * kButtonSize, 2, kButtonSize, kButtonSize);
        b->SetAlign(alRight);
        b->SetAlignWithMargins(true);
        b->Margins()->SetBounds(leftMargins[i], 2, 0, 2);
        b->Flat = true;
        b->SetShowHint(true);
        std::unique_ptr<TBitmap> glyph = MakeGlyph(glyphs[i]);
        b->SetGlyph(glyph.get());
        b->NumGlyphs = 2;
        // Disabled while the box is empty; edtFINDChange enables the buttons once there is text.
        b->SetEnabled(false);
        b->OnClick = [this](TObject* s) { FindButtonsClick(s); };
        *buttons[i] = b;
    }

    edtFIND = new TLxContentEdit(this);
    edtFIND->SetParent(pnlFIND);
    edtFIND->SetBounds(206, 5, 100, kFindBoxHeight);
    edtFIND->SetAlign(alClient);
    edtFIND->SetFixedHeight(true);
    edtFIND->SetMaxLength(kFindMaxLength);
    edtFIND->TextPadding()->SetBounds(2, 0, 2, 0);
    edtFIND->OnChange = [this](TObject* s) { edtFINDChange(s); };
    edtFIND->OnQueryShowPopup = [this](TObject* s, const QString& text, TOstPopupList* list, bool& accept) {
        edtFINDQueryShowPopup(s, text, list, accept);
    };
    edtFIND->OnKeyDown = [this](TObject* s, WORD& key, TShiftState shift) { edtFINDKeyDown(s, key, shift); };
    edtFIND->OnKeyUp = [this](TObject* s, WORD& key, TShiftState shift) { edtFINDKeyUp(s, key, shift); };
    edtFIND->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState shift, int x, int y) {
        edtFINDMouseDown(s, b, shift, x, y);
    };

    mnuEDIT = new TPopupMenu(this);
    mnuEDIT->OwnerDraw = true;
    mnuEDIT->OnPopup = [this](TObject* s) { mnuEDITPopup(s); };
    struct EditItem {
        TOstMenuItem** Item;
        const char* Name;
        TShortCut Key;
    };
    const EditItem editItems[] = {
        {&mnuECUT, "Cut", ShortCut('X', ssCtrl)},     {&mnuECOPY, "Copy", ShortCut('C', ssCtrl)},
        {&mnuEPASTE, "Paste", ShortCut('V', ssCtrl)}, {&mnuEDEL, "Delete", ShortCut(VK_DELETE, 0)},
        {&mnuESPC, "-", scNone},                      {&mnuESELALL, "Select All", ShortCut('A', ssCtrl)},
    };
    for (const EditItem& e : editItems) {
        auto* item = new TOstMenuItem(this);
        item->Caption = QLatin1String(e.Name);
        item->ShortCut = e.Key;
        item->SetOwnerDraw(true);
        // The caption must already be set, since a separator is recognised by its "-" caption.
        // Separators get no click handler.
        if (!item->IsLine())
            item->OnClick = [this](TObject* s) { EditPopupMenuClick(s); };
        mnuEDIT->Items()->Add(item);
        *e.Item = item;
    }
    edtFIND->SetPopupMenu(mnuEDIT);

    mnuOPTN = new TPopupMenu(this);
    mnuOPTN->OwnerDraw = true;
    mnuOPTN->Alignment = paRight;
    // The menu is opened by FindButtonsClick, below the options button.
    mnuOPTN->AutoPopup = false;
    mnuOPTN->OnPopup = [this](TObject* s) { mnuOPTNPopup(s); };
    mnuAIMAI = new TOstMenuItem(this);
    mnuAIMAI->Caption = QStringLiteral("Aimai");
    mnuAIMAI->SetOwnerDraw(true);
    mnuAIMAI->OnClick = [this](TObject* s) { OptionMenuClick(s); };
    mnuOPTN->Items()->Add(mnuAIMAI);
}

TLxReadPageFindFrame::~TLxReadPageFindFrame() = default;

// Sets the mode from outside without starting a search. Messages are processed before the return,
// so other handlers may run inside this call; settingAimai_ makes OptionMenuClick ignore a click
// arriving then, which would otherwise flip the mode just set.
void TLxReadPageFindFrame::SetAimaiMode(bool Value)
{
    settingAimai_ = true;
    aimaiMode_ = Value;
    Application->ProcessMessages();
    settingAimai_ = false;
}

// Leaves aimaiMode_ as it is: the menu item shows unchecked while disabled and gets its check back
// when enabled again.
void TLxReadPageFindFrame::SetAimaiEnabled(bool Value)
{
    aimaiEnabled_ = Value;
    Application->ProcessMessages();
}

// A null manager leaves the present captions and fonts in place, as UpdateLanguage then returns at
// once.
void TLxReadPageFindFrame::SetManager(TLxLanguageManager* Manager)
{
    manager_ = Manager;
    UpdateLanguage();
}

// Applies font, sizes and texts of the current language; can be called again after each language
// change.
void TLxReadPageFindFrame::UpdateLanguage()
{
    if (!manager_)
        return;
    // Focus is noted before the box is disabled, because a disabled control cannot keep it; the
    // end of the method enables the box and gives the focus back.
    const bool refocus = edtFIND->Focused() && edtFIND->CanFocus();
    if (refocus)
        edtFIND->SetEnabled(false);

    // Cuts the box off from the frame's font while that is being changed. Further down it takes
    // the finished font over and only then gets its own size, 4 points larger: a frame font of 9
    // gives 13. Setting the size before SetParentFont(true) would lose it.
    edtFIND->SetParentFont(false);
    SetHeight(OstScaleForDpi(kBarHeight));
    edtFIND->SetHeight(OstScaleForDpi(kFindBoxHeight));
    TOstFontRec font;
    manager_->AssignFont(font, true);
    // Without a font name from the manager the frame keeps the font it has.
    if (!font.Name.isEmpty()) {
        Font()->SetName(font.Name);
        Font()->SetSize(font.Size);
    }
    edtFIND->SetParentFont(true);
    edtFIND->Font()->SetSize(Font()->GetSize() + 4);
    edtFIND->SetMaxLength(kFindMaxLength);

    struct Text {
        TMenuItem* Item;
        const char* Caption;
        const char* Hint;
    };
    const Text menuTexts[] = {
        {mnuECUT, "READER.EDIT.ECUT", "READER.EDIT.ECUT.HINT"},
        {mnuECOPY, "READER.EDIT.ECOPY", "READER.EDIT.ECOPY.HINT"},
        {mnuEPASTE, "READER.EDIT.EPASTE", "READER.EDIT.EPASTE.HINT"},
        {mnuEDEL, "READER.EDIT.EDEL", "READER.EDIT.EDEL.HINT"},
        {mnuESELALL, "READER.EDIT.ESELALL", "READER.EDIT.ESELALL.HINT"},
        {mnuAIMAI, "READER.FIND.AIMAI", "READER.FIND.AIMAI.HINT"},
    };
    for (const Text& t : menuTexts)
        OstSetMenuItem(t.Item, manager_->GetText(QLatin1String(t.Caption)), manager_->GetText(QLatin1String(t.Hint)),
                       scNone);
    lblFIND->SetCaption(manager_->GetText(QStringLiteral("READER.MANUAL.MANFIND")));
    btnFNEXT->Hint = manager_->GetText(QStringLiteral("READER.MANUAL.MFNEXT.HINT"));
    btnFPREV->Hint = manager_->GetText(QStringLiteral("READER.MANUAL.MFPREV.HINT"));
    btnAFIND->Hint = manager_->GetText(QStringLiteral("READER.MANUAL.MAFIND.HINT"));
    btnOPTN->SetCaption(QString());
    btnOPTN->Hint = manager_->GetText(QStringLiteral("READER.FIND.OPTN.HINT"));

    // The buttons sit in the middle of the panel's height.
    const int h = pnlFIND->ClientHeight() - pnlFIND->Padding()->Top() - pnlFIND->Padding()->Bottom() - kButtonSize;
    // A panel 43 high with padding of 5 above and below leaves 43 - 10 - 29 = 4, so 2 on each
    // side; an odd pixel goes to the bottom.
    const int top = h / 2;
    const int bottom = h - top;
    for (TControl* b : {static_cast<TControl*>(btnFNEXT), static_cast<TControl*>(btnFPREV),
                        static_cast<TControl*>(btnAFIND), static_cast<TControl*>(btnOPTN)}) {
        TMargins* m = b->Margins();
        m->SetBounds(m->Left(), top, m->Right(), bottom);
    }
    edtFIND->BringToFront();

    if (refocus) {
        edtFIND->SetEnabled(true);
        KesSetFocusSafely(edtFIND);
    }
}

void TLxReadPageFindFrame::DoFindKeyword(bool MoveNext, bool NewPage)
{
    if (OnFindKeyword)
        OnFindKeyword(this, MoveNext, NewPage);
}

bool TLxReadPageFindFrame::IsFindBoxFocused() const
{
    return edtFIND->Focused();
}

// Records the keyword and mode of a search for later comparison. Called with an empty Keyword, as
// in edtFINDChange, it forgets the previous one.
void TLxReadPageFindFrame::RememberFound()
{
    FindedKeyword = Keyword;
    FindedAimaiMode = GetAimaiMode();
}

// Called before a search is requested by key, button or option, so that a stop or cancel meant for
// an earlier search does not carry over.
void TLxReadPageFindFrame::ClearFindFlags()
{
    FindStop = false;
    FindCancel = false;
    FindDBAccessed = false;
}

// Keeps the panel at least 400 wide. In a narrower frame it slides left, so the label disappears
// first and the buttons stay in view, but never by more than the label's width. At a client width
// of 300 the panel starts at -100; at 150 it would be -250 but is held at -200, and the right end
// is cut off.
void TLxReadPageFindFrame::FrameResize(TObject*)
{
    const int clientWidth = ClientWidth();
    const int width = std::max(kBarWidth, clientWidth);
    int left = clientWidth - width;
    if (left < 0 && left + lblFIND->GetWidth() < 0)
        left = -lblFIND->GetWidth();
    pnlFIND->SetBounds(left, 0, width, ClientHeight());
}

// Makes the next search start afresh: start page, move state and hit counter belong to the old
// text. OptionMenuClick calls it too, since a change of mode outdates them in the same way.
void TLxReadPageFindFrame::edtFINDChange(TObject*)
{
    FindStartURL.clear();
    FindMoveState = 0;
    FindEnabled = !edtFIND->GetText().isEmpty();
    edtFIND->SetHitCount(-1, -1);
    btnFNEXT->SetEnabled(FindEnabled);
    btnFPREV->SetEnabled(FindEnabled);
    btnAFIND->SetEnabled(FindEnabled);
    if (ContentState != 0) {
        FindStop = true;
        // Must be emptied before RememberFound, which copies it into FindedKeyword.
        Keyword.clear();
        RememberFound();
    }
    if (OnEditChange)
        OnEditChange(this);
}

namespace {

// Other bits of a shift state, such as held mouse buttons, do not count when keys are compared.
constexpr TShiftState kModifiers = ssShift | ssCtrl | ssAlt;

} // namespace

// Only notes the key and keeps the box from acting on it; the search starts in edtFINDKeyUp, so
// holding a key down does not start one search after another.
void TLxReadPageFindFrame::edtFINDKeyDown(TObject*, WORD& Key, TShiftState Shift)
{
    downKey_ = 0;
    downShift_ = 0;
    // While the suggestion list is open the keys belong to it. downKey_ stays 0, so the release of
    // the Return that picks an entry starts no search.
    if (edtFIND->IsPopupShowing())
        return;
    // Stored before Key is set to 0 below, or edtFINDKeyUp would have nothing to compare with.
    downKey_ = Key;
    downShift_ = Shift & kModifiers;
    const TShiftState mods = Shift & kModifiers;
    if ((Key == VK_UP || Key == VK_DOWN) && (mods == 0 || mods == ssCtrl))
        Key = 0;
    else if (Key == VK_RETURN && (mods == 0 || mods == ssShift))
        Key = 0;
    else if (Key == VK_ESCAPE && ContentState != 0) {
        // Escape only raises the flag for the owner and forgets where the search began; the key
        // itself is passed on.
        FindCancel = true;
        FindStartURL.clear();
        FindMoveState = 0;
    }
}

void TLxReadPageFindFrame::edtFINDKeyUp(TObject*, WORD& Key, TShiftState Shift)
{
    const TShiftState mods = Shift & kModifiers;
    // The release must match the press, modifiers included. A key pressed in another control is
    // ignored, and so is Shift+Return when Shift is let go first: the press had ssShift, the
    // release has none.
    const bool same = downKey_ != 0 && Key == downKey_ && mods == downShift_;
    downKey_ = 0;
    downShift_ = 0;
    if (!same)
        return;
    bool next;
    // Up and Shift+Return search backwards, Down and plain Return forwards; Ctrl makes no
    // difference to the arrows.
    if ((Key == VK_UP && (mods == 0 || mods == ssCtrl)) || (Key == VK_RETURN && mods == ssShift))
        next = false;
    else if ((Key == VK_DOWN && (mods == 0 || mods == ssCtrl)) || (Key == VK_RETURN && mods == 0))
        next = true;
    else
        return;
    Key = 0;
    ClearFindFlags();
    DoFindKeyword(next, false);
}

void TLxReadPageFindFrame::edtFINDMouseDown(TObject*, TMouseButton, TShiftState, int, int)
{
    if (CanFocus())
        KesSetFocusSafely(this);
}

void TLxReadPageFindFrame::edtFINDQueryShowPopup(TObject*, const QString& Text, TOstPopupList* PopupList, bool&)
{
    if (!manager_ || !PopupList)
        return;
    // The callback receives the pointer by reference and may fill this collection, put another in
    // its place or set it to null. It must not delete the original, which is released here in each
    // case, and a replacement passes into this method's ownership.
    auto* candidates = new TLxDBAutoCompleteCollection();
    TLxDBAutoCompleteCollection* returned = candidates;
    if (OnFindComplate)
        OnFindComplate(this, Text, returned);
    std::unique_ptr<TLxDBAutoCompleteCollection> own(returned);
    if (returned != candidates)
        delete candidates;
    if (!returned)
        return;
    for (int i = 0; i < returned->GetCount(); ++i)
        if (const TLxDBAutoCompleteRecord* r = returned->GetItem(i))
            PopupList->Items()->AddObject(r->Text, reinterpret_cast<void*>(r->Data));
}

void TLxReadPageFindFrame::mnuEDITPopup(TObject*)
{
    // Cut and Copy need a selection; the other items are left as they are.
    const bool selected = edtFIND->GetSelLength() != 0;
    mnuECUT->Enabled = selected;
    mnuECOPY->Enabled = selected;
}

void TLxReadPageFindFrame::EditPopupMenuClick(TObject* Sender)
{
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
    else
        return;
    if (edtFIND->CanFocus())
        KesSetFocusSafely(edtFIND);
    // Posted rather than sent, so the owner handles it after this click has finished.
    if (OwnerWindow != 0)
        win::PostMessage(OwnerWindow, KesMsgLxReaderNavigate(), kNavigateFocusAction, 0);
}

void TLxReadPageFindFrame::mnuOPTNPopup(TObject*)
{
    mnuAIMAI->Enabled = aimaiEnabled_;
    mnuAIMAI->Checked = aimaiMode_ && mnuAIMAI->Enabled;
}

void TLxReadPageFindFrame::OptionMenuClick(TObject* Sender)
{
    if (Sender != mnuAIMAI || settingAimai_)
        return;
    aimaiMode_ = !aimaiMode_;
    if (edtFIND->GetText().isEmpty() && !edtFIND->CanFocus())
        return;
    ClearFindFlags();
    // Treats the new mode like an edited text, so the hit counter of the old mode disappears
    // before the new search.
    edtFINDChange(edtFIND);
    DoFindKeyword(true, false);
}

void TLxReadPageFindFrame::FindButtonsClick(TObject* Sender)
{
    if (Sender == btnFNEXT || Sender == btnFPREV) {
        ClearFindFlags();
        DoFindKeyword(Sender == btnFNEXT, false);
    } else if (Sender == btnAFIND) {
        if (OnFindCrossPaste)
            OnFindCrossPaste(this, edtFIND->GetText());
    } else if (Sender == btnOPTN) {
        // The bottom right corner of the button in screen coordinates; as the menu is
        // right-aligned, it opens below the button and extends to the left.
        const TPoint p = btnOPTN->ClientToScreen(Point(btnOPTN->GetWidth() - 1, btnOPTN->GetHeight()));
        mnuOPTN->Popup(p.X, p.Y);
    }
}
