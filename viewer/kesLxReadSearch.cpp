/*
 * Draws and runs the search page's welcome panel, its result list and the text link that both
 * carry. The link prepares its pictures in SetText, learns its place from Draw and tests the mouse
 * against that rectangle, so after a new text it cannot be clicked until it is drawn again. Panel
 * and list each pass mouse input to a link of their own and hand its click on as their own event.
 * The panel paints either the start view or the welcome view, whose flags exclude each other, and
 * uses mouse moves to trigger spaced-out update checks. The list runs a timer that asks its owner
 * for more hits while paging is armed.
 */
#include "kesLxReadSearch.h"

#include "LxCategoryTypeInfoDesktop.h"
#include "OstDrawUtl.h"
#include "OstIOUtl.h"
#include "OstWinUtl.h"

#include "VclMessages.h"

#include "WinRoots.h"

#include <algorithm>

using namespace vcl;

namespace {

// TColor keeps blue in the high byte and red in the low one, so the byte pairs stand in reverse
// order to the # notation.
constexpr TColor kLinkColor = TColor(0xCC6600);    // #0066CC
constexpr TColor kDisabledColor = TColor(0xCCCCCC); // #CCCCCC
constexpr TColor kWelcomeBarColor = TColor(0x00F000); // #00F000
// TDateTime counts in days, so an hour is 1/24 and a second 1/86400.
constexpr double kHourDays = 1.0 / 24.0;
constexpr double kSecondDays = 1.0 / 86400.0;
// Keys and buttons that keep a press from reaching the link. The left button is left out, as it is
// down during the press itself.
constexpr TShiftState kMouseKeys = ssShift | ssCtrl | ssAlt | ssRight | ssMiddle;

} // namespace

TLxPanelDrawLinkButton::TLxPanelDrawLinkButton(TControl* AHost) : host_(AHost) {}

TLxPanelDrawLinkButton::~TLxPanelDrawLinkButton() = default;

void TLxPanelDrawLinkButton::SetText(const QString& Text, TFont* Font, bool AMinSize)
{
    text_ = Text;
    // The old pictures go before the early return below, so an empty text or a missing font leaves
    // Draw nothing to show.
    for (auto& b : bitmaps_)
        b.reset();
    textOffset_ = 0;
    // Right less than Left marks an empty rectangle: no point lies inside it, and Reset takes it
    // as not drawn.
    hitRect_ = Rect(0, 0, -1, -1);
    state_ = 0;
    if (Text.isEmpty() || !Font) {
        if (host_)
            host_->Invalidate();
        return;
    }
    for (int s = 0; s < 3; ++s) {
        // The one-pixel bitmap only lends a canvas for measuring; the real size is known after
        // TextExtent.
        TBitmap measure(1, 1);
        TCanvas* m = measure.GetCanvas();
        m->GetFont()->Assign(Font);
        m->GetFont()->SetSize(Font->GetSize() + 1);
        // Only the normal picture is underlined here; the hover and disabled ones keep the style
        // of the given font.
        if (s == 0)
            m->GetFont()->SetStyle(TFontStyles{fsUnderline});
        const TSize extent = m->TextExtent(Text);
        int width = extent.cx + 4;
        int height = extent.cy + 4;
        if (AMinSize) {
            width = std::max(width, OstScaleForDpi(410));
            height = std::max(height, OstScaleForDpi(20));
        }
        auto bitmap = std::make_unique<TBitmap>(width, height);
        TCanvas* c = bitmap->GetCanvas();
        c->GetBrush()->SetColor(clWhite);
        c->FillRect(Rect(0, 0, width, height));
        c->GetFont()->Assign(m->GetFont());
        c->GetFont()->SetColor(s == 2 ? kDisabledColor : kLinkColor);
        c->GetBrush()->SetStyle(bsClear);
        // Right-aligned in a picture 410 wide, a text 100 wide starts at 410 - 100 - 2 = 308 and
        // textOffset_ becomes 306. The hit rectangle thus begins just left of the text and leaves
        // out the blank part of the picture.
        const int x = AMinSize ? width - extent.cx - 2 : 2;
        c->TextOut(x, (height - extent.cy) / 2, Text);
        textOffset_ = x - 2;
        bitmaps_[s] = std::move(bitmap);
    }
    if (host_)
        host_->Invalidate();
}

void TLxPanelDrawLinkButton::SetEnabled(bool Value)
{
    if (enabled_ == Value)
        return;
    enabled_ = Value;
    bool changed = false;
    // Enabling goes to the normal picture even with the mouse over the link; the next mouse move
    // brings the hover state. The changed flag is not needed, as the host is repainted anyway.
    SetState(enabled_ ? 0 : 2, changed);
    if (host_)
        host_->Invalidate();
}

// Changed is only ever set to true, so the caller must start it at false.
void TLxPanelDrawLinkButton::SetState(int Value, bool& Changed)
{
    if (state_ != Value) {
        state_ = Value;
        Changed = true;
    }
}

bool TLxPanelDrawLinkButton::Reset(bool AClearRect)
{
    const bool was = pressed_ || hitRect_.Right >= hitRect_.Left;
    pressed_ = false;
    if (host_)
        host_->SetCursor(crDefault);
    // Without AClearRect the rectangle stays, so the link can be hit again without being drawn
    // anew.
    if (AClearRect) {
        hitRect_ = Rect(0, 0, -1, -1);
        state_ = enabled_ ? 0 : 2;
    }
    return was;
}

bool TLxPanelDrawLinkButton::MouseEvent(bool ADown, bool AUp, bool ALeftButton, bool AActive, int X, int Y)
{
    if (!AActive)
        return Reset(true);
    // The edges themselves do not count as inside. A disabled link or an empty rectangle gives
    // false for any point.
    const bool inside = enabled_ && X >= 0 && Y >= 0 && X > hitRect_.Left && X < hitRect_.Right && Y > hitRect_.Top
                        && Y < hitRect_.Bottom;
    bool click = false;
    if (ADown)
        pressed_ = inside;
    if (AUp) {
        // A click needs the press to have begun on the link, the left button to be the one
        // released and the pointer to be still there. Any release ends the press.
        click = pressed_ && ALeftButton && inside;
        pressed_ = false;
    }
    bool changed = false;
    if (!enabled_) {
        SetState(2, changed);
    } else if (pressed_ || inside) {
        SetState(1, changed);
        if (host_)
            host_->SetCursor(crHandPoint);
    } else {
        SetState(0, changed);
        if (host_)
            host_->SetCursor(crDefault);
    }
    if (changed && host_)
        host_->Invalidate();
    // The handler runs after state, cursor and repaint are settled. A click alone does not make
    // the result true: moving in gives 0 to 1 and true, but pressing and releasing there stays at
    // 1 and returns false.
    if (click && enabled_ && OnClick)
        OnClick(this);
    return changed;
}

void TLxPanelDrawLinkButton::Draw(TCanvas* Canvas, int X, int Y)
{
    TBitmap* bitmap = bitmaps_[enabled_ ? state_ : 2].get();
    if (!Canvas || !bitmap)
        return;
    Canvas->Draw(X, Y, bitmap);
    // The rectangle is compared with the host's mouse positions later, so X and Y must be client
    // coordinates of the host.
    hitRect_ = Rect(X + textOffset_, Y, X + bitmap->GetWidth(), Y + bitmap->GetHeight());
}

// ---- The welcome panel ----

TLxSearchPanel::TLxSearchPanel(TComponent* AOwner) : TCustomPanel(AOwner)
{
    SetVisible(true);
    SetCaption(QString());
    ShowCaption = false;
    BevelOuter = bvNone;
    BevelInner = bvNone;
    SetBorderWidth(0);
    SetColor(clWhite);
    link_ = std::make_unique<TLxPanelDrawLinkButton>(this);
    link_->OnClick = [this](TObject*) {
        if (OnNewDownloadLick)
            OnNewDownloadLick(this);
    };
    // The first update check is therefore due as soon as the welcome view shows.
    nextUpdate_ = Now();
}

TLxSearchPanel::~TLxSearchPanel() = default;

win::TDateTime TLxSearchPanel::Now() const
{
    return Clock ? Clock() : win::Now();
}

void TLxSearchPanel::SetWelcomeText(const QString& Value)
{
    if (Value == welcomeText_)
        return;
    welcomeText_ = Value;
    LoadImages();
    Invalidate();
}

void TLxSearchPanel::SetShowWelcome(bool Value)
{
    if (Value == showWelcome_)
        return;
    showWelcome_ = Value;
    if (Value)
        showStartMessage_ = false;
    // The link is not drawn outside the welcome view, so its rectangle must not stay behind.
    if (!Value)
        link_->Reset(true);
    CheckUpdateEnabled();
    Invalidate();
}

void TLxSearchPanel::SetShowStartMessage(bool Value)
{
    if (Value == showStartMessage_)
        return;
    showStartMessage_ = Value;
    if (Value) {
        showWelcome_ = false;
        link_->Reset(true);
    }
    CheckUpdateEnabled();
    Invalidate();
}

// Only the pointer is kept, and Paint reads the frame's bounds through it; pass null before the
// frame is freed.
void TLxSearchPanel::SetFindBoxFrame(TFrame* Value)
{
    findBox_ = Value;
    Invalidate();
}

void TLxSearchPanel::SetLanguage(const TLxLanguageSelection& Selection)
{
    selection_ = Selection;
    haveSelection_ = true;
    LoadImages();
    Invalidate();
}

void TLxSearchPanel::SetLinkText(const QString& Text, TFont* Font, bool AMinSize)
{
    link_->SetText(Text, Font, AMinSize);
}

void TLxSearchPanel::LoadImages()
{
    // All three go first, so a file missing for the new language cannot leave the former
    // language's picture showing.
    welcome_.reset();
    startTop_.reset();
    startBottom_.reset();
    if (haveSelection_) {
        // PictureFolder is read only here, so a change to it takes effect with the next
        // SetLanguage or a changed welcome text.
        const QString folder = PictureFolder.isEmpty()
                                   ? OstIncludeTrailingBackslash(win::ProgramFolder()) + QStringLiteral("language/")
                                   : OstIncludeTrailingBackslash(PictureFolder);
        const QString id = KesLangIdToHex(selection_.Main, true) + QStringLiteral(".png");
        auto load = [&](const QString& Letter) -> std::unique_ptr<TBitmap> {
            const QString file = folder + Letter + id;
            // A missing file is no error; each of the three pictures may be absent by itself.
            if (!OstFileExists(file, 0))
                return nullptr;
            TPngImage png;
            if (!png.LoadFromFile(file) || png.GetWidth() < 1 || png.GetHeight() < 1)
                return nullptr;
            return OstResizeGraphicBicubic(&png, OstScaleForDpi(png.GetWidth()), OstScaleForDpi(png.GetHeight()));
        };
        welcome_ = load(QStringLiteral("W"));
        startTop_ = load(QStringLiteral("T"));
        startBottom_ = load(QStringLiteral("B"));
    }
    // Only the welcome picture has a drawn substitute; the start view does without a picture it
    // lacks.
    if (welcome_ || welcomeText_.isEmpty())
        return;

    // No picture for the language: the text on white between two green bars.
    constexpr int gap = 8;
    QString text = welcomeText_;
    // The text carries line breaks as a backslash followed by n, two characters, which become real
    // line ends here.
    text.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
    TBitmap measure(1, 1);
    measure.GetCanvas()->GetFont()->Assign(Font());
    measure.GetCanvas()->GetFont()->SetSize(20);
    TRect bounds;
    // Measuring and drawing must use the same font and gap, or the text would not fit the picture
    // sized from these bounds.
    OstMeasureTextLines(measure.GetCanvas(), text, gap, bounds);
    // Leaves 60 pixels at each side and 32 above and below. Text of 300 x 50 gives 420 x 114: bars
    // in rows 0 to 11 and 102 to 113, text from 32 to 82, and so 20 blank rows next to each bar.
    const int width = bounds.Width() + 120;
    const int height = bounds.Height() + 64;
    auto picture = std::make_unique<TBitmap>(width, height);
    TCanvas* c = picture->GetCanvas();
    c->GetBrush()->SetColor(clWhite);
    c->FillRect(Rect(0, 0, width, height));
    c->GetBrush()->SetColor(kWelcomeBarColor);
    c->FillRect(Rect(0, 0, width, 12));
    c->FillRect(Rect(0, height - 12, width, height));
    c->GetFont()->Assign(measure.GetCanvas()->GetFont());
    c->GetBrush()->SetStyle(bsClear);
    TRect drawn;
    OstDrawTextLines(c, width / 2, 32, text, 2, gap, drawn);
    c->GetBrush()->SetStyle(bsSolid);
    welcome_ = std::move(picture);
}

void TLxSearchPanel::Paint()
{
    TCustomPanel::Paint();
    TCanvas* c = Canvas();
    const int width = ClientWidth();
    const int height = ClientHeight();
    if (showStartMessage_ && findBox_) {
        // Taken afresh on each paint, so the pictures follow the box. With the box from 200 to
        // 240, the lower picture starts at 241 and an upper one 80 high at 119. Sideways they are
        // centred on the panel, not on the box.
        const TRect box = Rect(findBox_->GetLeft(), findBox_->GetTop(), findBox_->GetLeft() + findBox_->GetWidth(),
                               findBox_->GetTop() + findBox_->GetHeight());
        if (startBottom_)
            c->Draw((width - startBottom_->GetWidth()) / 2, box.Bottom + 1, startBottom_.get());
        if (startTop_)
            c->Draw((width - startTop_->GetWidth()) / 2, box.Top - 1 - startTop_->GetHeight(), startTop_.get());
    } else if (showWelcome_ && welcome_) {
        // A picture wider than the panel is aligned right and loses its left part: 900 in 700
        // gives x = -200. In 1000 it is centred at x = 50.
        const int x = welcome_->GetWidth() > width ? width - welcome_->GetWidth() : (width - welcome_->GetWidth()) / 2;
        const int y = (height - welcome_->GetHeight()) / 2;
        c->Draw(x, y, welcome_.get());
        // Drawing the link here also renews its hit rectangle, so clicks follow the picture after
        // a resize.
        link_->Draw(c, x + OstScaleForDpi(185), y + OstScaleForDpi(185));
    }
}

void TLxSearchPanel::CheckUpdateEnabled()
{
    if (!showWelcome_ || Now() < nextUpdate_)
        return;
    // The owner may take long; no second check runs meanwhile.
    nextUpdate_ = Now() + kHourDays;
    if (OnUpdateEnabled)
        OnUpdateEnabled(this);
    // The second counts from the owner's return, so a slow answer is not followed at once by
    // another check. If the handler throws, the hour set above stands.
    nextUpdate_ = Now() + kSecondDays;
}

void TLxSearchPanel::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomPanel::MouseDown(Button, Shift, X, Y);
    if (showWelcome_ && Button == mbLeft && (Shift & kMouseKeys) == 0 && X >= 0 && Y >= 0 && X < ClientWidth()
        && Y < ClientHeight())
        link_->MouseEvent(true, false, true, true, X, Y);
}

void TLxSearchPanel::MouseMove(TShiftState Shift, int X, int Y)
{
    TCustomPanel::MouseMove(Shift, X, Y);
    if (showWelcome_)
        link_->MouseEvent(false, false, false, true, X, Y);
    // There is no timer for this: besides the switches of view, mouse moves are what trigger the
    // check.
    CheckUpdateEnabled();
}

void TLxSearchPanel::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomPanel::MouseUp(Button, Shift, X, Y);
    // A release of any button is passed on, so that a press ends; only the left one can click.
    if (showWelcome_)
        link_->MouseEvent(false, true, Button == mbLeft, true, X, Y);
}

void TLxSearchPanel::CMMouseLeave(TMessage& Message)
{
    TCustomPanel::CMMouseLeave(Message);
    if (link_->Reset(false))
        Invalidate();
}

void TLxSearchPanel::WMSetFocus(TMessage& Message)
{
    TCustomPanel::WMSetFocus(Message);
    if (OnSetFocus)
        OnSetFocus(this);
}

// ---- The result list ----

TLxSearchListView::TLxSearchListView(TComponent* AOwner) : TOstDrawListBox(AOwner)
{
    // The list owns the timer as its component, so the pointer is not deleted here. The 100 ms
    // hold until StartPaging sets another interval.
    timer_ = new TTimer(this);
    timer_->SetEnabled(false);
    timer_->SetInterval(100);
    timer_->SetOnTimer([this](TObject* s) { PagingTimer(s); });
    link_ = std::make_unique<TLxPanelDrawLinkButton>(this);
    link_->OnClick = [this](TObject*) {
        if (OnNewDownloadLick)
            OnNewDownloadLick(this);
    };
}

TLxSearchListView::~TLxSearchListView()
{
    StopPaging();
}

void TLxSearchListView::PagingTimer(TObject*)
{
    // A tick that still arrives after StopPaging is ignored, and so is one that comes in while
    // OnUpdateCount is still running.
    if (!armed_ || inTimer_ || !OnUpdateCount)
        return;
    inTimer_ = true;
    // Clears the flag even if the handler throws; otherwise paging would stay blocked. It writes
    // to the list after the handler returns, so the handler must not destroy the list.
    struct Guard {
        bool& Flag;
        ~Guard() { Flag = false; }
    } guard{inTimer_};
    OnUpdateCount(this);
}

bool TLxSearchListView::StartPaging(unsigned Interval)
{
    if (!timer_ || !OnUpdateCount)
        return false;
    // Switching off first makes a repeated call start over with a full new interval.
    timer_->SetEnabled(false);
    timer_->SetInterval(Interval);
    armed_ = true;
    timer_->SetEnabled(true);
    return true;
}

void TLxSearchListView::StopPaging()
{
    armed_ = false;
    if (timer_)
        timer_->SetEnabled(false);
}

unsigned TLxSearchListView::GetPagingInterval() const
{
    return timer_ ? timer_->GetInterval() : 0;
}

void TLxSearchListView::ClearItems()
{
    SetShowLink(false);
    // Paging stops before the items go, so it has to be started again for the next result.
    StopPaging();
    Items()->Clear();
    SetItemIndex(-1);
    SetEnterIndex(-1);
    VertScrollBar()->SetPosition(VertScrollBar()->GetMin());
    Redraw();
}

bool TLxSearchListView::FocusList()
{
    if (!Showing() || !CanFocus() || Items()->GetCount() == 0)
        return false;
    KesSetFocusSafely(this);
    // Asks for the real outcome, so a focus that was not granted gives false.
    return Focused();
}

void TLxSearchListView::SetShowLink(bool Value)
{
    // Showing only lets mouse input through to the link; it can be hit once DrawLinkAt has given
    // it a place.
    linkShown_ = Value;
    if (!Value)
        link_->Reset(true);
}

void TLxSearchListView::DrawLinkAt(TCanvas* Canvas, int X, int Y)
{
    // Drawing the link is enough to make it live; ClearItems switches it off again.
    linkShown_ = true;
    link_->Draw(Canvas, X, Y);
}

void TLxSearchListView::SetLinkText(const QString& Text, TFont* Font, bool AMinSize)
{
    link_->SetText(Text, Font, AMinSize);
}

void TLxSearchListView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TOstDrawListBox::MouseDown(Button, Shift, X, Y);
    if (linkShown_ && Button == mbLeft && (Shift & kMouseKeys) == 0 && X >= 0 && Y >= 0 && X < ClientWidth()
        && Y < ClientHeight() && link_->MouseEvent(true, false, true, true, X, Y))
        Redraw();
}

void TLxSearchListView::MouseMove(TShiftState Shift, int X, int Y)
{
    TOstDrawListBox::MouseMove(Shift, X, Y);
    if (linkShown_ && link_->MouseEvent(false, false, false, true, X, Y))
        Redraw();
}

void TLxSearchListView::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TOstDrawListBox::MouseUp(Button, Shift, X, Y);
    // OnClick may run inside this condition, before the redraw, which follows only when the link's
    // state changed.
    if (linkShown_ && link_->MouseEvent(false, true, Button == mbLeft, true, X, Y))
        Redraw();
}

void TLxSearchListView::CMMouseLeave(TMessage& Message)
{
    TOstDrawListBox::CMMouseLeave(Message);
    // Needs no test of linkShown_: hiding the link empties its rectangle and ends a press, so
    // Reset then returns false.
    if (link_->Reset(false))
        Redraw();
}

void TLxSearchListView::WMSetFocus(TMessage& Message)
{
    TOstDrawListBox::WMSetFocus(Message);
    if (OnSetFocus)
        OnSetFocus(this);
    // Comes after OnSetFocus, so that what the handler changed is painted too.
    Redraw();
}

void TLxSearchListView::WMKillFocus(TMessage& Message)
{
    TOstDrawListBox::WMKillFocus(Message);
    Redraw();
}
