/*
 * Implements a single-line edit that draws its own text, selection, caret and grey completion, and
 * offers candidates in a popup list. Keys, mouse and clipboard work on shared state: selStart_,
 * selLength_, caretPos_ and scrollOffset_. An edit first sets these, calls SetCaret with the new
 * text and then ChangeText, because the text change runs CMTextChanged, which relies on the caret
 * already being placed. CMTextChanged records the history and posts a countdown message, and
 * OnChange follows once the last countdown has run out in WndProc. Typing and deleting end in
 * QueryPopup, which asks the owner for candidates anew.
 */
#include "OstAutoCompleteEdit.h"

#include "VclClipbrd.h"
#include "VclForms.h"
#include "VclImm.h"
#include "VclMenus.h"
#include "VclMessages.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QFont>
#include <QFontMetrics>

#include <algorithm>
#include <cstdlib>

using namespace vcl;

namespace {

// The static keeps the registered number, so the poster in CMTextChanged and the test in WndProc
// use the same one without registering again.
UINT ChangeTextMessage()
{
    static const UINT message = win::RegisterWindowMessage(QStringLiteral("WM_ACECHANGETEXT"));
    return message;
}

// The passes through the message queue before a change is reported.
constexpr WPARAM changeCountdown = 10;
// The history keeps this many texts, the current one included.
constexpr int historyLimit = 12;

} // namespace

// A carriage return becomes a space and other characters below 32 are dropped, so "a\r\nb" gives
// "a b" with a single space.
QString OstMakeSingleLine(const QString& Text)
{
    QString line;
    line.reserve(Text.size());
    for (QChar ch : Text) {
        if (ch == u'\r')
            line += u' ';
        else if (ch.unicode() >= 32)
            line += ch;
    }
    return line;
}

// The history starts with one empty text, because its front entry stands for the current text and
// Undo needs an older one behind it.
TOstAutoCompleteEdit::TOstAutoCompleteEdit(TComponent* AOwner)
    : TOstCustomControl(AOwner),
      textPadding_(std::make_unique<TMargins>(this, 0)),
      history_({QString()}),
      popup_(std::make_unique<TOstPopupList>(nullptr))
{
    // The padding changes the width of the text area, so the scroll position is worked out again
    // for the same caret.
    textPadding_->OnChange = [this](TObject*) { SetCaret(GetText(), caretPos_); };
    SetTabStop(true);
    popup_->OnPopupShow = [this](TObject*, TOstPopupWindow* w) { DoShowPopup(popup_.get(), w); };
    popup_->OnPopupHide = [this](TObject*, TOstPopupWindow* w) { DoHidePopup(popup_.get(), w); };
    popup_->OnListBoxCreated = [this](TObject*, TOstPopupListBox* box) { PopupListBoxCreated(box); };
    popup_->OnListBoxChange = [this](TObject*, TOstPopupListBox*) { PopupListChange(); };
    popup_->OnListBoxClicked = [this](TObject*, TOstPopupListBox*) { PopupListClicked(); };
    popup_->OnListBoxDelete = [this](TObject*, TOstPopupListBox*) { PopupListDelete(); };
    popup_->OnPopupWndProc = [this](TObject*, TWinControl*, TMessage& M) {
        // Typing goes on in the edit while the candidates show.
        if (M.Msg >= WM_KEYDOWN && M.Msg <= WM_SYSCHAR && HandleAllocated())
            M.Result = win::SendMessage(WindowHandle(), M.Msg, M.WParam, M.LParam);
    };
}

TOstAutoCompleteEdit::~TOstAutoCompleteEdit()
{
    DestroyEditCaret();
    // The window goes first: its last focus notice still reaches the candidate list.
    DestroyHandle();
    // The handlers are taken off before the list is destroyed, so that it cannot call into an edit
    // that is being torn down.
    popup_->OnPopupHide = nullptr;
    popup_->OnPopupShow = nullptr;
    popup_.reset();
}

int TOstAutoCompleteEdit::TextWidth(const QString& Text) const
{
    return QFontMetrics(Font()->ToQFont()).horizontalAdvance(Text);
}

int TOstAutoCompleteEdit::LineHeight() const
{
    return QFontMetrics(Font()->ToQFont()).height();
}

// ---- Properties --------------------------------------------------------------------------

void TOstAutoCompleteEdit::SetMaxLength(int Value)
{
    // 0 means no limit, and a negative value counts as 0. A text already too long is cut at its
    // end.
    Value = std::max(Value, 0);
    if (maxLength_ == Value)
        return;
    maxLength_ = Value;
    if (maxLength_ > 0 && GetText().size() > maxLength_)
        ChangeText(GetText().left(maxLength_));
}

void TOstAutoCompleteEdit::SetSelStart(int Value)
{
    if (selStart_ == Value)
        return;
    // Setting the start drops the selection, so set the start before the length. The caret keeps
    // its place.
    selStart_ = std::clamp(Value, 0, int(GetText().size()));
    selLength_ = 0;
    SetCaret(GetText(), caretPos_);
}

void TOstAutoCompleteEdit::SetSelLength(int Value)
{
    if (selLength_ == Value)
        return;
    const int length = int(GetText().size());
    // The end is clamped, not the length, so a negative value selects to the left: start 4 with -6
    // gives -4, and start 4 with 10 in a text of 6 gives 2. SplitBySelection later turns a
    // negative length round.
    selLength_ = std::clamp(selStart_ + Value, 0, length) - selStart_;
    SetCaret(GetText(), caretPos_);
}

QString TOstAutoCompleteEdit::GetSelText() const
{
    QString before, selected, after;
    // The cast is needed because SplitBySelection may rewrite a negative selection as the same
    // range with a positive length.
    const_cast<TOstAutoCompleteEdit*>(this)->SplitBySelection(GetText(), false, before, selected, after);
    return selected;
}

// Replaces the selection, or inserts at selStart_ when there is none, and puts the caret behind
// the new part: "abcd" with "bc" selected and "X" gives "aXd" and caret 2.
void TOstAutoCompleteEdit::SetSelText(const QString& Value)
{
    QString before, selected, after;
    SplitBySelection(GetText(), false, before, selected, after);
    const QString text = before + Value + after;
    selStart_ = caretPos_ = int(before.size() + Value.size());
    selLength_ = 0;
    SetCaret(text, caretPos_);
    ChangeText(text);
}

void TOstAutoCompleteEdit::SetExpected(const QString& Value)
{
    if (expected_ == Value)
        return;
    // Holds the whole expected text; PaintText shows the part beyond the length of the typed text.
    expected_ = Value;
    Invalidate();
}

void TOstAutoCompleteEdit::SetPopupLength(int Value)
{
    // The shortest text for which candidates are asked; with 0 even an empty text asks.
    popupLength_ = std::max(Value, 0);
}

void TOstAutoCompleteEdit::SetAlignment(TAlignment Value)
{
    if (alignment_ == Value)
        return;
    alignment_ = Value;
    // Kept in the window's style only; the text is always drawn from the left.
    if (HandleAllocated())
        RecreateWnd();
}

void TOstAutoCompleteEdit::SetPasswordChar(QChar Value)
{
    if (passwordChar_ == Value)
        return;
    passwordChar_ = Value;
    Invalidate();
}

bool TOstAutoCompleteEdit::IsPopupShowing() const
{
    return popup_ && popup_->IsShowing();
}

bool TOstAutoCompleteEdit::IsComposing() const
{
    return composing_ && Focused();
}

// ---- Caret, scrolling and hit testing ----------------------------------------------------

void TOstAutoCompleteEdit::GetTextRect(TRect& R) const
{
    R = GetClientRect();
    R.Left += textPadding_->Left() + 2;
    R.Top += textPadding_->Top() + 2;
    R.Right -= textPadding_->Right();
    R.Bottom -= textPadding_->Bottom();
}

// Places the caret and scrolls so that it is visible. The text is a parameter because callers pass
// the new one before SetText has stored it, when GetText would still give the old length. An Index
// out of range is clamped, which lets callers pass caretPos_ + 1 without a test.
void TOstAutoCompleteEdit::SetCaret(const QString& Text, int Index)
{
    const int length = int(Text.size());
    if (length == 0) {
        caretPos_ = 0;
        scrollOffset_ = 0;
    } else if (Index > length) {
        caretPos_ = length;
        scrollOffset_ = 0;
    } else {
        caretPos_ = std::max(Index, 0);
        scrollOffset_ = std::min(scrollOffset_, caretPos_);
    }
    // A caret at the left edge scrolls back five more characters so that some text before it
    // shows: offset 8 and a move to 6 first give offset 6, then 1.
    if (scrollOffset_ > 0 && (caretPos_ <= scrollOffset_ || scrollOffset_ >= length))
        scrollOffset_ = std::max(0, scrollOffset_ - 5);
    if (caretPos_ < scrollOffset_) {
        scrollOffset_ = caretPos_;
    } else {
        TRect r;
        GetTextRect(r);
        const int w = r.Width();
        // Before the control has a usable width nothing can be measured, and the offset stays as
        // it is.
        if (w > 0) {
            if (scrollOffset_ > 0 && caretPos_ > 0) {
                bool moved = false;
                // After a deletion the rest may no longer fill the width. Characters are brought
                // back from the left until it does, and a last step that overshoots is undone.
                while (scrollOffset_ > 0 && TextWidth(Text.mid(scrollOffset_)) < w) {
                    --scrollOffset_;
                    moved = true;
                }
                if (moved && TextWidth(Text.mid(scrollOffset_)) > w)
                    ++scrollOffset_;
            }
            // Scrolls on until the part between the offset and the caret fits, which brings a
            // caret beyond the right edge back into view.
            while (scrollOffset_ < caretPos_ && TextWidth(Text.mid(scrollOffset_, caretPos_ - scrollOffset_)) > w)
                ++scrollOffset_;
        }
    }
    Invalidate();
}

// Finds the character boundary nearest to X by measuring ever longer prefixes. With a character
// from 10 to 18, an x of 13 gives the boundary before it and 15 the one after, as the middle is
// 14. Characters that do not fit the text area entirely are not hit.
int TOstAutoCompleteEdit::CharIndexAt(int X)
{
    TRect r;
    GetTextRect(r);
    const QString visible = GetText().mid(scrollOffset_);
    const int x = X - r.Left;
    int prev = 0;
    int answer = scrollOffset_;
    for (int i = 1; i <= visible.size(); ++i) {
        const int w = TextWidth(visible.left(i));
        if (w > r.Width())
            return scrollOffset_ + i - 1;
        if (prev <= x && x <= w)
            return x <= prev + (w - prev) / 2 ? scrollOffset_ + i - 1 : scrollOffset_ + i;
        prev = w;
        answer = scrollOffset_ + i;
    }
    return answer;
}

// Cuts Text into three parts that joined give Text again. With Visible set, Text must start at
// scrollOffset_, and the selection is shifted to match.
void TOstAutoCompleteEdit::SplitBySelection(const QString& Text, bool Visible, QString& Before, QString& Selected,
                                            QString& After)
{
    // A negative length is turned round in the members themselves: start 4 and length -4 become
    // start 0 and length 4.
    if (selLength_ < 0) {
        selStart_ += selLength_;
        selLength_ = -selLength_;
    }
    int start = selStart_ - (Visible ? scrollOffset_ : 0);
    int length = selLength_;
    // The part of the selection scrolled off to the left is taken from the length: start 2, length
    // 5 and offset 4 give start 0 and length 3.
    if (start < 0) {
        length += start;
        start = 0;
    }
    length = std::max(length, 0);
    Before = Text.left(start);
    Selected = Text.mid(start, length);
    After = Text.mid(start + length);
}

// ---- Painting ----------------------------------------------------------------------------

void TOstAutoCompleteEdit::Paint()
{
    PaintBackground();
    PaintText();
}

void TOstAutoCompleteEdit::PaintBackground()
{
    Canvas()->GetBrush()->SetStyle(bsSolid);
    Canvas()->GetBrush()->SetColor(GetColor());
    Canvas()->FillRect(GetClientRect());
}

void TOstAutoCompleteEdit::PaintText()
{
    TCanvas* c = Canvas();
    TRect r;
    GetTextRect(r);
    const QString text = GetText();
    const QString visible = text.mid(scrollOffset_);
    c->SetFont(Font());
    c->GetBrush()->SetStyle(bsClear);
    if (!GetEnabled())
        c->GetFont()->SetColor(clGrayText);
    // The sample letters give a line height even when the visible text is empty.
    const int h = c->TextHeight(QStringLiteral("#g") + visible);
    const int y = r.Top + ((r.Bottom - r.Top) - h) / 2;
    int x = r.Left;
    if (selLength_ != 0) {
        QString before, selected, after;
        SplitBySelection(visible, true, before, selected, after);
        c->TextRect(r, x, y, before);
        x += c->TextWidth(before);
        // Without the focus the selection is kept but drawn like the other text.
        if (Focused()) {
            c->GetBrush()->SetStyle(bsSolid);
            c->GetBrush()->SetColor(clHighlight);
            c->GetFont()->SetColor(clHighlightText);
        }
        c->TextRect(r, x, y, selected);
        x += c->TextWidth(selected);
        c->GetBrush()->SetStyle(bsClear);
        // Setting the font again removes the highlight colour, so the grey of a disabled edit has
        // to be set once more.
        c->SetFont(Font());
        if (!GetEnabled())
            c->GetFont()->SetColor(clGrayText);
        c->TextRect(r, x, y, after);
        x += c->TextWidth(after);
    } else {
        c->TextRect(r, x, y, visible);
        x += c->TextWidth(visible);
    }
    // With "ab" typed and "abcd" expected, "cd" is drawn in grey after the text.
    if (expected_.size() > text.size()) {
        c->GetFont()->SetColor(clGrayText);
        c->TextRect(r, x, y, expected_.mid(text.size()));
    }
    if (OnPaint)
        OnPaint(this);
    // The system caret and the input method's composition window are moved here, so a changed
    // caretPos_ shows after the next paint; this is why SetCaret ends with Invalidate.
    if (caretShown_ && HandleAllocated()) {
        const TPoint at{r.Left + c->TextWidth(visible.left(caretPos_ - scrollOffset_)), y};
        SetCaretPos(at.X, at.Y);
        OstSetImeCompositionPos(WindowHandle(), at);
    }
}

// ---- Text changes, history and the change notice -----------------------------------------

void TOstAutoCompleteEdit::ChangeText(const QString& Value)
{
    SetText(Value);
}

// Entry 0 is the newest text, and after undoing the shown one is entry historyIndex_ + 1. A new
// text drops the undone entries before it: with c, b, a undone once to b, typing d leaves d, b, a.
void TOstAutoCompleteEdit::TakeHistoryText(const QString& Value)
{
    history_.erase(history_.begin(), history_.begin() + std::min<qsizetype>(historyIndex_ + 1, history_.size()));
    historyIndex_ = -1;
    // Makes room first, so the list holds at most historyLimit entries after the prepend.
    if (history_.size() > historyLimit - 1)
        history_.removeLast();
    history_.prepend(Value);
}

void TOstAutoCompleteEdit::CMTextChanged(TMessage& M)
{
    // The flag stops the SetText below from entering the history and posting a second countdown.
    // Before the window exists there is nothing to post to, so the base class alone handles the
    // change.
    if (inTextChange_ || !HandleAllocated()) {
        TOstCustomControl::CMTextChanged(M);
        return;
    }
    inTextChange_ = true;
    // Undo and Redo set inHistory_, since recording their text would drop the entries they step
    // through.
    if (!inHistory_)
        TakeHistoryText(GetText());
    if (maxLength_ > 0 && GetText().size() > maxLength_)
        SetText(GetText().left(maxLength_));
    // Each change starts its own countdown, and the counter tells WndProc which is the last to
    // end. Two quick changes thus bring one notice, not two.
    ++pendingChanges_;
    win::PostMessage(WindowHandle(), ChangeTextMessage(), changeCountdown, 0);
    SetCaret(GetText(), caretPos_);
    TOstCustomControl::CMTextChanged(M);
    inTextChange_ = false;
}

void TOstAutoCompleteEdit::NotifyChange()
{
    // Compares with the text last reported, so a change taken back before the countdown ended
    // brings no notice.
    if (GetText() == lastText_)
        return;
    lastText_ = GetText();
    DoChange();
}

void TOstAutoCompleteEdit::DoChange()
{
    if (OnChange)
        OnChange(this);
}

// With QueryOnly it tells whether there is an older text and changes nothing.
bool TOstAutoCompleteEdit::Undo(bool QueryOnly)
{
    const int count = int(history_.size());
    if (count < 2 || historyIndex_ + 1 >= count)
        return false;
    if (QueryOnly)
        return true;
    // historyIndex_ is -1 while nothing is undone. With c, b, a the first call gives index 0 and
    // shows b, the second gives 1 and shows a; count - 2 is the highest index, so the read below
    // stays in the list.
    historyIndex_ = historyIndex_ == -1 ? 0 : std::min(historyIndex_ + 1, count - 2);
    const QString text = history_[historyIndex_ + 1];
    inHistory_ = true;
    expected_.clear();
    selStart_ = caretPos_ = int(text.size());
    selLength_ = 0;
    SetText(text);
    SetCaret(text, caretPos_);
    inHistory_ = false;
    return true;
}

bool TOstAutoCompleteEdit::Redo(bool QueryOnly)
{
    const int count = int(history_.size());
    if (historyIndex_ < 0 || count == 0)
        return false;
    if (QueryOnly)
        return true;
    // Steps back towards the newest text: with c, b, a, index 1 becomes 0 and shows b, then -1 and
    // shows c. At -1 there is nothing to redo.
    historyIndex_ = std::max(std::min(historyIndex_, count - 2) - 1, -1);
    const QString text = history_[historyIndex_ + 1];
    inHistory_ = true;
    expected_.clear();
    selStart_ = caretPos_ = int(text.size());
    selLength_ = 0;
    SetText(text);
    SetCaret(text, caretPos_);
    inHistory_ = false;
    return true;
}

// ---- Editing -----------------------------------------------------------------------------

bool TOstAutoCompleteEdit::ClearSelection()
{
    QString before, selected, after;
    SplitBySelection(GetText(), false, before, selected, after);
    // The result tells the Delete and Backspace keys whether a selection was removed; if not, they
    // take out a single character.
    if (selected.isEmpty())
        return false;
    selStart_ = int(before.size());
    selLength_ = 0;
    expected_.clear();
    caretPos_ = selStart_;
    const QString text = before + after;
    SetCaret(text, caretPos_);
    ChangeText(text);
    QueryPopup();
    return true;
}

// The caret goes to the front, so a long text shows its beginning and not its end.
void TOstAutoCompleteEdit::SelectAll()
{
    selStart_ = 0;
    selLength_ = int(GetText().size());
    expected_.clear();
    caretPos_ = 0;
    scrollOffset_ = 0;
    SetCaret(GetText(), 0);
}

void TOstAutoCompleteEdit::CopyToClipboard()
{
    const QString selected = GetSelText();
    // An empty selection leaves the clipboard's content alone.
    if (!selected.isEmpty())
        Clipboard()->SetAsText(selected);
}

void TOstAutoCompleteEdit::CutToClipboard()
{
    // The copy comes first because ClearSelection leaves nothing selected to copy.
    CopyToClipboard();
    ClearSelection();
}

void TOstAutoCompleteEdit::PasteFromClipboard()
{
    // The pasted text is limited by itself here, and CMTextChanged then cuts the joined text: with
    // a limit of 10, pasting 5 characters into 8 keeps the first 10.
    QString text = OstMakeSingleLine(Clipboard()->GetAsText());
    if (maxLength_ > 0)
        text = text.left(maxLength_);
    SetSelText(text);
}

void TOstAutoCompleteEdit::CancelCompletion()
{
    // Drops the grey completion and the popup together; a closing popup comes here too, through
    // DoHidePopup.
    expected_.clear();
    if (popup_)
        popup_->Hide();
    Invalidate();
}

// ---- Candidates --------------------------------------------------------------------------

void TOstAutoCompleteEdit::QueryPopup()
{
    if (!popup_)
        return;
    // Old candidates are dropped first, so that the handler fills an empty list and a handler that
    // adds nothing leaves no popup.
    popup_->Hide();
    popup_->Items()->Clear();
    bool accept = true;
    popup_->Items()->BeginUpdate();
    // Kept as a member because DrawCandidate later marks this text in bold within the candidates.
    popupText_ = GetText();
    DoQueryShowPopup(popupText_, popup_.get(), accept);
    popup_->Items()->EndUpdate();
    // The popup needs the handler's consent, at least one candidate, a windowed owner and a window
    // of the edit to stand under.
    if (!accept || popup_->Items()->Count() == 0 || !dynamic_cast<TWinControl*>(GetOwner()) || !HandleAllocated())
        return;
    TRect r;
    GetWindowRect(WindowHandle(), &r);
    popup_->Popup(this, r.Left, r.Bottom + 1, GetWidth(), 0);
}

void TOstAutoCompleteEdit::DoQueryShowPopup(const QString& Text, TOstPopupList* List, bool& Accept)
{
    // With a popupLength_ of 3, "ab" asks nobody, so the list stays empty and QueryPopup shows no
    // popup.
    if (Text.size() >= popupLength_ && OnQueryShowPopup)
        OnQueryShowPopup(this, Text, List, Accept);
}

void TOstAutoCompleteEdit::DoShowPopup(TOstPopupList* List, TOstPopupWindow* Window)
{
    if (OnShowPopup)
        OnShowPopup(this, List, Window);
}

void TOstAutoCompleteEdit::DoHidePopup(TOstPopupList* List, TOstPopupWindow* Window)
{
    if (OnHidePopup)
        OnHidePopup(this, List, Window);
    CancelCompletion();
}

void TOstAutoCompleteEdit::PopupListBoxCreated(TOstPopupListBox* Box)
{
    // Turned off so that the box keeps the font assigned next instead of following its parent's.
    Box->SetParentFont(false);
    Box->Font()->Assign(Font());
    if (Box->Font()->GetSize() > 12)
        Box->Font()->SetSize(Box->Font()->GetSize() - 2);
    Box->SetStyle(lbOwnerDrawFixed);
    // The font height can be negative, which means character height, hence the absolute value: -16
    // gives items of 24.
    Box->SetItemHeight(std::abs(Font()->GetHeight()) + 8);
    Box->OnDrawItem = [this, Box](TWinControl*, int Index, TRect R, TOwnerDrawState State) {
        DrawCandidate(Box, Index, R, State);
    };
}

// Draws the candidate in up to three pieces with the first exact occurrence of popupText_ in bold:
// "ab" in "cabin" gives "c", bold "ab" and "in". Without an occurrence it is drawn in one piece.
void TOstAutoCompleteEdit::DrawCandidate(TOstPopupListBox* Box, int Index, const TRect& R, TOwnerDrawState State)
{
    TCanvas* c = Box->Canvas();
    const bool selected = (State & odSelected) != 0;
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(selected ? clHighlight : Box->GetColor());
    c->FillRect(R);
    c->GetBrush()->SetStyle(bsClear);
    c->SetFont(Font());
    c->GetFont()->SetColor(selected ? clHighlightText : Font()->GetColor());
    const QString candidate = Box->Items()->Strings(Index);
    const int y = R.Top + (R.Height() - c->TextHeight(candidate.isEmpty() ? QStringLiteral("#g") : candidate)) / 2;
    int x = R.Left + 2;
    const qsizetype at = popupText_.isEmpty() ? -1 : candidate.indexOf(popupText_, 0, Qt::CaseSensitive);
    if (at < 0) {
        c->TextRect(R, x, y, candidate);
        return;
    }
    const QString head = candidate.left(at);
    const QString hit = candidate.mid(at, popupText_.size());
    const QString tail = candidate.mid(at + popupText_.size());
    c->TextRect(R, x, y, head);
    x += c->TextWidth(head);
    c->GetFont()->SetStyle(c->GetFont()->GetStyle() + TFontStyles{fsBold});
    c->TextRect(R, x, y, hit);
    x += c->TextWidth(hit);
    c->GetFont()->SetStyle(c->GetFont()->GetStyle() - TFontStyles{fsBold});
    c->TextRect(R, x, y, tail);
}

void TOstAutoCompleteEdit::PopupListChange()
{
    TOstPopupListBox* box = popup_->ListBox();
    if (!box)
        return;
    // Tested before and again after the handler, which may change the list or its selection.
    auto valid = [box] { return box->GetItemIndex() >= 0 && box->GetItemIndex() < box->Count(); };
    if (!valid())
        return;
    if (OnPopupListChange)
        OnPopupListChange(this, popup_.get(), box);
    // The selected candidate becomes the grey completion; the text itself changes only on a click
    // or Enter.
    if (valid())
        SetExpected(box->Items()->Strings(box->GetItemIndex()));
}

void TOstAutoCompleteEdit::PopupListClicked()
{
    TOstPopupListBox* box = popup_->ListBox();
    if (!box)
        return;
    if (OnPopupListClicked)
        OnPopupListClicked(this, popup_.get(), box);
    // The index is read before Hide, so closing the popup cannot change which candidate was
    // picked.
    const int index = box->GetItemIndex();
    popup_->Hide();
    if (index < 0 || index >= box->Count())
        return;
    const QString text = box->Items()->Strings(index);
    // Candidates are not asked again after this, so the popup stays closed once a choice is made.
    expected_.clear();
    selLength_ = 0;
    selStart_ = caretPos_ = int(text.size());
    SetCaret(text, caretPos_);
    ChangeText(text);
}

void TOstAutoCompleteEdit::PopupListDelete()
{
    TOstPopupListBox* box = popup_->ListBox();
    if (!box)
        return;
    const int index = box->GetItemIndex();
    // Deleting is the handler's task, and a smaller count is the sign that it did so. The box is
    // fetched again because the handler may have closed the popup.
    const int count = box->Count();
    if (OnPopupListDelete)
        OnPopupListDelete(this, popup_.get(), box);
    if (!popup_->ListBox() || popup_->ListBox()->Count() >= count)
        return;
    CancelCompletion();
    QueryPopup();
    // The selection stays at its place or moves to the new last entry: after deleting index 3 of
    // 4, index 2 is selected.
    if (TOstPopupListBox* now = popup_->ListBox())
        now->SetItemIndex(std::min(index, now->Count() - 1));
}

// ---- Keys --------------------------------------------------------------------------------

void TOstAutoCompleteEdit::CNKeyDown(TMessage& M)
{
    const WORD key = WORD(M.WParam);
    TShiftState shift = KeyDataToShiftState(M.LParam);
    // A negative key state means that the key is down at present; this adds to what the message
    // data tells.
    if (GetKeyState(VK_SHIFT) < 0)
        shift |= ssShift;
    if (GetKeyState(VK_CONTROL) < 0)
        shift |= ssCtrl;
    // Tab, with or without Shift, and Alt combinations without Ctrl or Shift go to the base class,
    // so moving between controls and Alt keys keep working.
    const bool tab = key == VK_TAB && !(shift & (ssCtrl | ssAlt));
    const bool altAlone = (shift & ssAlt) && !(shift & (ssCtrl | ssShift));
    if (tab || altAlone) {
        TOstCustomControl::CNKeyDown(M);
        return;
    }
    // No dialog keys or shortcuts while the edit has the focus.
    M.Result = 0;
}

void TOstAutoCompleteEdit::KeyDown(WORD& Key, TShiftState Shift)
{
    TOstCustomControl::KeyDown(Key, Shift);
    // A Key of 0 means that the base class or a handler has used the key up; the same sign is
    // given to the caller at the end.
    if (Key == 0) {
        Invalidate();
        return;
    }
    const QString text = GetText();
    const int length = int(text.size());
    const TShiftState mods = Shift & (ssShift | ssCtrl | ssAlt);
    bool handled = true;
    switch (Key) {
    case VK_TAB:
        // Resets the selection to the front and passes Tab to the form as a dialog key.
        if (mods == 0 || mods == ssShift) {
            selStart_ = selLength_ = 0;
            SetCaret(text, 0);
            if (TCustomForm* form = GetParentForm())
                form->Perform(CM_DIALOGKEY, VK_TAB, 0);
        } else {
            handled = false;
        }
        break;
    case VK_ESCAPE: CancelCompletion(); break;
    case VK_F10:
        if (mods == ssShift && GetPopupMenu()) {
            const TPoint p = ClientToScreen(Point(0, 0));
            GetPopupMenu()->Popup(p.X, p.Y);
        } else {
            handled = false;
        }
        break;
    case VK_END:
        CancelCompletion();
        if (mods & ssShift) {
            // The selection runs from its start to the end of the text. The caret is set to
            // selStart_ in both cases, so with Shift it stands at the start of the selection.
            selLength_ = length - selStart_;
        } else {
            selLength_ = 0;
            selStart_ = length;
        }
        SetCaret(text, selStart_);
        break;
    case VK_HOME:
        CancelCompletion();
        if (mods & ssShift) {
            // With Shift the part before the old start is selected: start 4 becomes start 0 with
            // length 4.
            selLength_ = selStart_;
            selStart_ = 0;
        } else {
            selStart_ = selLength_ = 0;
        }
        SetCaret(text, 0);
        break;
    case VK_LEFT:
        // The caret moves first, because without Shift the selection start is copied from it. With
        // Shift the left end moves: start 4 and length 0 become 3 and 1.
        SetCaret(text, std::max(caretPos_ - 1, 0));
        if (mods & ssShift) {
            if (selStart_ > 0 && selStart_ + selLength_ > 0) {
                --selStart_;
                ++selLength_;
            }
        } else {
            selStart_ = caretPos_;
            selLength_ = 0;
        }
        QueryPopup();
        break;
    case VK_RIGHT:
        // One step past the end is brought back by SetCaret, so no test is needed here.
        SetCaret(text, caretPos_ + 1);
        if (mods & ssShift) {
            if (selLength_ < length && selStart_ + selLength_ < length)
                ++selLength_;
        } else {
            selStart_ = caretPos_;
            selLength_ = 0;
        }
        QueryPopup();
        break;
    case VK_UP: popup_->SelectPrev(); break;
    case VK_DOWN: popup_->SelectNext(); break;
    case VK_DELETE: {
        // Delete serves three things in turn: a candidate selected in the popup, then the
        // selection, then the character behind the caret.
        const int index = popup_->DeleteSelected();
        if (index >= 0)
            break;
        if (ClearSelection())
            break;
        if (caretPos_ < length) {
            if (!expected_.isEmpty())
                CancelCompletion();
            selStart_ = caretPos_;
            selLength_ = 0;
            // "abcd" with the caret at 1 becomes "acd", and the caret stays at 1.
            const QString changed = text.left(caretPos_) + text.mid(caretPos_ + 1);
            SetCaret(changed, caretPos_);
            ChangeText(changed);
            QueryPopup();
        }
        break;
    }
    default:
        handled = false;
        // Ctrl must be the sole modifier, so Ctrl+Shift+Z is left unhandled. The popup and the
        // grey completion go before each command.
        if (mods == ssCtrl) {
            handled = true;
            switch (Key) {
            case 'A': CancelCompletion(); SelectAll(); break;
            case 'C': CancelCompletion(); CopyToClipboard(); break;
            case 'V': CancelCompletion(); PasteFromClipboard(); break;
            case 'X': CancelCompletion(); CutToClipboard(); break;
            case 'Z': CancelCompletion(); Undo(false); break;
            case 'Y': CancelCompletion(); Redo(false); break;
            default: handled = false; break;
            }
        }
        break;
    }
    if (handled)
        Key = 0;
    Invalidate();
}

void TOstAutoCompleteEdit::KeyPress(QChar& Key)
{
    const char16_t ch = Key.unicode();
    // Escape and the character of Ctrl+C are swallowed here; the copying itself is done in
    // KeyDown.
    if (ch == 0x1B || ch == 0x03) {
        CancelCompletion();
        Key = QChar();
        return;
    }
    const QString text = GetText();
    if (ch == u'\r') {
        // Enter picks the selected candidate, and the key still goes on to the base class below.
        popup_->ClickSelected();
    } else if (ch == u'\t') {
        Key = QChar();
    } else if (ch == u'\b') {
        // A removed selection uses up the key press, so no further character is deleted.
        if (ClearSelection()) {
            CancelCompletion();
            Key = QChar();
            return;
        }
        if (caretPos_ > 0) {
            const QString changed = text.left(caretPos_ - 1) + text.mid(caretPos_);
            const int caret = caretPos_ - 1;
            CancelCompletion();
            selStart_ = caret;
            selLength_ = 0;
            SetCaret(changed, caret);
            ChangeText(changed);
            QueryPopup();
        }
    } else if (ch >= 32) {
        QString before, selected, after;
        SplitBySelection(text, false, before, selected, after);
        // Typing replaces the selection: "hello" with "ell" selected and "a" typed gives the base
        // "ho", position 1 and the result "hao".
        if (!selected.isEmpty())
            caretPos_ = int(before.size());
        const QString base = before + after;
        const int at = std::clamp(caretPos_, 0, int(base.size()));
        const QString changed = base.left(at) + Key + base.mid(at);
        CancelCompletion();
        selStart_ = at + 1;
        selLength_ = 0;
        SetCaret(changed, at + 1);
        ChangeText(changed);
    }
    Invalidate();
    TOstCustomControl::KeyPress(Key);
    // Candidates are asked after the base class, so a handler that clears Key also prevents the
    // popup.
    if (ch >= 32 && !Key.isNull())
        QueryPopup();
}

// ---- Mouse -------------------------------------------------------------------------------

void TOstAutoCompleteEdit::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TOstCustomControl::MouseDown(Button, Shift, X, Y);
    popup_->Hide();
    if (CanFocus() && !Focused()) {
        // Tells WMSetFocus to leave the caret and scrolling alone; otherwise the text could move
        // under the mouse before CharIndexAt looks up the position.
        focusingByMouse_ = true;
        const bool focused = SetFocus();
        focusingByMouse_ = false;
        if (!focused)
            DoErrorSetFocus();
    } else if (!CanFocus() && !Focused()) {
        DoErrorSetFocus();
    }
    if (Shift & ssDouble) {
        // The double click selected everything; its release changes nothing.
        selecting_ = Button == mbLeft;
        Repaint();
        return;
    }
    caretPos_ = CharIndexAt(X);
    // Other buttons move the caret but leave the selection as it is.
    if (Button == mbLeft) {
        selStart_ = caretPos_;
        selLength_ = 0;
        selAnchor_ = caretPos_;
        selecting_ = true;
        lastMouseX_ = X;
        dragScrollOffset_ = scrollOffset_;
    }
    SetCaret(GetText(), caretPos_);
    Repaint();
}

void TOstAutoCompleteEdit::MouseMove(TShiftState Shift, int X, int Y)
{
    TOstCustomControl::MouseMove(Shift, X, Y);
    UpdateCursor();
    // Movements that are purely vertical change nothing, as there is one line.
    if (selecting_ && X != lastMouseX_) {
        lastMouseX_ = X;
        ExtendSelection(false, X);
    }
}

void TOstAutoCompleteEdit::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TOstCustomControl::MouseUp(Button, Shift, X, Y);
    if (!selecting_)
        return;
    selecting_ = false;
    lastMouseX_ = -1000;
    // MouseDown sets selecting_ for a double click too, so that its release gets this far and
    // clears the flag instead of collapsing the full selection.
    if (doubleClicked_) {
        doubleClicked_ = false;
        return;
    }
    ExtendSelection(true, X);
}

void TOstAutoCompleteEdit::DblClick()
{
    TOstCustomControl::DblClick();
    doubleClicked_ = true;
    SelectAll();
}

// Moves the caret to the mouse and selects between it and selAnchor_, the place of the press.
// Final marks the release, which no longer scrolls past an edge.
void TOstAutoCompleteEdit::ExtendSelection(bool Final, int X)
{
    const QString text = GetText();
    const int width = ClientWidth();
    if (Final) {
        if (X >= 0 && X <= width)
            caretPos_ = CharIndexAt(X);
        SetCaret(text, caretPos_);
    } else {
        // Outside the control the caret goes one character per mouse move, and SetCaret scrolls
        // the text after it.
        if (X >= 0 && X <= width)
            caretPos_ = CharIndexAt(X);
        else if (X > width) {
            if (scrollOffset_ == dragScrollOffset_)
                ++caretPos_;
        } else {
            --caretPos_;
        }
        SetCaret(text, std::max(caretPos_, 0));
        // SetCaret may have scrolled back several characters, so the caret is put at the first
        // visible one.
        if (X < 0 && caretPos_ > scrollOffset_)
            caretPos_ = scrollOffset_;
        dragScrollOffset_ = scrollOffset_;
    }
    // Works in both directions: anchor 5 and caret 2 give start 2 and length 3.
    selStart_ = std::min(selAnchor_, caretPos_);
    selLength_ = std::max(selAnchor_, caretPos_) - selStart_;
    Invalidate();
}

void TOstAutoCompleteEdit::DoErrorSetFocus()
{
    if (OnErrorSetFocus)
        OnErrorSetFocus(this);
}

void TOstAutoCompleteEdit::UpdateCursor()
{
    // The screen's cursor applies to the whole program, so it has to be set back when the mouse or
    // the focus leaves the edit.
    if (GetVisible() && GetEnabled() && Focused() && !IsPopupShowing()) {
        Screen->SetCursor(crIBeam);
    } else {
        SetCursor(crDefault);
        Screen->SetCursor(crDefault);
    }
}

void TOstAutoCompleteEdit::CMMouseLeave(TMessage& M)
{
    TOstCustomControl::CMMouseLeave(M);
    SetCursor(crDefault);
    Screen->SetCursor(crDefault);
}

// ---- Focus and the input method ----------------------------------------------------------

void TOstAutoCompleteEdit::CreateEditCaret()
{
    if (!HandleAllocated())
        return;
    CreateCaret(WindowHandle(), 0, 0, LineHeight());
    TRect r;
    GetTextRect(r);
    // A first position; PaintText moves the caret to its place once caretShown_ is set.
    SetCaretPos(r.Left, r.Top);
    ShowCaret(WindowHandle());
    OstSetImeCompositionFont(WindowHandle(), Font());
    caretShown_ = true;
    Invalidate();
}

void TOstAutoCompleteEdit::DestroyEditCaret()
{
    // Makes a second call harmless, as losing the focus and the destructor both come here.
    if (!caretShown_)
        return;
    caretShown_ = false;
    if (HandleAllocated())
        HideCaret(WindowHandle());
    DestroyCaret();
}

void TOstAutoCompleteEdit::WMSetFocus(TMessage& M)
{
    TOstCustomControl::WMSetFocus(M);
    // Focus gained without a click puts the caret at the end; after a click MouseDown sets it.
    if (!focusingByMouse_) {
        selStart_ = int(GetText().size());
        selLength_ = 0;
        SetCaret(GetText(), selStart_);
    }
    OstSetImeStatus(WindowHandle(), savedIme_);
    CreateEditCaret();
}

void TOstAutoCompleteEdit::WMKillFocus(TMessage& M)
{
    TOstCustomControl::WMKillFocus(M);
    // The state is saved before the input method is closed, so that WMSetFocus can restore what
    // the user had.
    OstGetImeStatus(WindowHandle(), savedIme_);
    OstCloseIme(WindowHandle());
    DestroyEditCaret();
    Screen->SetCursor(crDefault);
    // Focus that moves to the popup's own window must not close it, or a click on a candidate
    // would find no list.
    if (popup_ && !popup_->IsOwnWindow(HWND(M.WParam)))
        CancelCompletion();
}

void TOstAutoCompleteEdit::WndProc(TMessage& M)
{
    if (M.Msg == ChangeTextMessage()) {
        M.Result = 0;
        if (M.WParam > 0) {
            // Posting again puts the countdown behind the messages that have arrived meanwhile,
            // such as further typing, which then raise pendingChanges_ before it ends.
            win::PostMessage(WindowHandle(), M.Msg, M.WParam - 1, M.LParam);
            return;
        }
        pendingChanges_ = std::max(pendingChanges_ - 1, 0);
        if (pendingChanges_ == 0)
            NotifyChange();
        return;
    }
    TOstCustomControl::WndProc(M);
}

void TOstAutoCompleteEdit::Dispatch(TMessage& M)
{
    switch (M.Msg) {
    case WM_IME_STARTCOMPOSITION:
        composing_ = true;
        OstGetImeStatus(WindowHandle(), savedIme_);
        TOstCustomControl::Dispatch(M);
        return;
    case WM_IME_ENDCOMPOSITION:
        OstGetImeStatus(WindowHandle(), savedIme_);
        composing_ = false;
        TOstCustomControl::Dispatch(M);
        return;
    case WM_NCHITTEST: {
        TOstCustomControl::Dispatch(M);
        bool handled = false;
        if (OnNCHitTest)
            OnNCHitTest(this, M, handled);
        // A handler that takes over also decides the hit result and the cursor.
        if (handled)
            return;
        if (M.Result == HTCLIENT)
            UpdateCursor();
        else {
            SetCursor(crDefault);
            Screen->SetCursor(crDefault);
        }
        return;
    }
    case WM_MOUSELEAVE:
        SetCursor(crDefault);
        Screen->SetCursor(crDefault);
        TOstCustomControl::Dispatch(M);
        return;
    case WM_GETDLGCODE:
        // Asks for arrow keys and characters, which a dialog would otherwise use for moving
        // between controls; Tab is not asked for.
        M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
        return;
    default: TOstCustomControl::Dispatch(M); return;
    }
}

// ---- Other notifications -----------------------------------------------------------------

void TOstAutoCompleteEdit::CreateWnd()
{
    TOstCustomControl::CreateWnd();
    // A window created anew, for example after SetAlignment, starts with nothing selected and the
    // caret at the end.
    selStart_ = int(GetText().size());
    selLength_ = 0;
    SetCaret(GetText(), selStart_);
}

// The new width may hide the caret or leave room at the right, so the scrolling is worked out
// again with the caret at the selection's start.
void TOstAutoCompleteEdit::Resize()
{
    TOstCustomControl::Resize();
    SetCaret(GetText(), selStart_);
}

void TOstAutoCompleteEdit::CMFontChanged(TMessage& M)
{
    TOstCustomControl::CMFontChanged(M);
    // Character widths differ in the new font, so the scroll offset must be measured again.
    SetCaret(GetText(), selStart_);
}

void TOstAutoCompleteEdit::CMEnabledChanged(TMessage& M)
{
    TOstCustomControl::CMEnabledChanged(M);
    // A disabled edit loses its selection, while the text and the caret position stay.
    if (!GetEnabled()) {
        selStart_ = 0;
        selLength_ = 0;
    }
}
