/*
 * Implements the standard controls: labels, buttons, check and radio buttons, group box, edit
 * line, combo box and list box. Labels, buttons, group box and list box paint themselves on a
 * TCanvas, while the edit line and combo box host a Qt widget. For those two the control's own
 * fields hold the state: Apply and Fill push it into the widget under a flag that silences the
 * widget's signals, and user input comes back through those signals. Messages arrive in Dispatch
 * or the CM handlers, which change state and then repaint, refit or update the widget.
 */
#include "VclStdCtrls.h"

#include "VclGraphUtil.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>

namespace vcl {

// ---------------------------------------------------------------------------------------
// Labels

TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner)
{
    ControlStyle |= csReplicatable;
    // A label shows on its parent's background.
    SetParentColor(true);
    SetBounds(0, 0, 65, 17);
}

void TCustomLabel::SetAlignment(TAlignment Value)
{
    alignment_ = Value;
    Invalidate();
}

void TCustomLabel::SetLayout(TTextLayout Value)
{
    layout_ = Value;
    Invalidate();
}

void TCustomLabel::SetAutoSize(bool Value)
{
    autoSize_ = Value;
    AdjustBounds();
}

// The explicit repaint is needed because AdjustBounds returns at once when auto size is off, and
// the line breaks change even if the bounds do not.
void TCustomLabel::SetWordWrap(bool Value)
{
    wordWrap_ = Value;
    AdjustBounds();
    Invalidate();
}

// Keeps csOpaque the exact opposite of the transparent flag, matching Paint, which fills the
// background only when the label is not transparent.
void TCustomLabel::SetTransparent(bool Value)
{
    transparent_ = Value;
    if (Value)
        ControlStyle &= ~unsigned(csOpaque);
    else
        ControlStyle |= csOpaque;
    Invalidate();
}

QString TCustomLabel::GetLabelText() const
{
    return GetCaption();
}

// Builds the one set of flags used both to measure in AdjustBounds and to draw in Paint. If the
// two differed, an auto-sized label could cut off or misplace its text.
std::uint32_t TCustomLabel::DrawFlags() const
{
    std::uint32_t flags = DT_EXPANDTABS;
    flags |= alignment_ == taRightJustify ? DT_RIGHT : alignment_ == taCenter ? DT_CENTER : DT_LEFT;
    if (wordWrap_)
        flags |= DT_WORDBREAK;
    if (!ShowAccelChar)
        flags |= DT_NOPREFIX;
    return flags;
}

// Fits the label to its text by measuring on a one-pixel scratch image, so it works without a
// canvas to paint on. With word wrap the width is kept and only the height follows the text.
void TCustomLabel::AdjustBounds()
{
    if (!autoSize_)
        return;
    TCanvas canvas;
    QImage scratch(1, 1, QImage::Format_RGB32);
    canvas.SetDevice(&scratch);
    canvas.SetFont(Font());
    // Without wrapping the width is practically unlimited, so the measured rectangle comes back as
    // wide as the longest line.
    TRect r = Rect(0, 0, wordWrap_ ? GetWidth() : 0x7FFF, 0);
    QString text = GetLabelText();
    // An empty caption, or a lone accelerator mark that draws nothing, is measured as one space,
    // so the label keeps the height of a line instead of collapsing.
    if (text.isEmpty() || (ShowAccelChar && text.startsWith(u'&') && text.size() == 1))
        text = QStringLiteral(" ");
    DrawText(&canvas, text, r, DrawFlags() | DT_CALCRECT);
    // The scratch image is declared after the canvas and so is destroyed first; detaching it keeps
    // the canvas from holding a device that is gone.
    canvas.SetDevice(nullptr);
    // Growing or shrinking keeps the aligned edge in place. With left 10, width 65 and a new text
    // width of 45, right alignment moves left to 30 (the right edge stays at 75) and centring
    // moves it to 20.
    int left = GetLeft();
    if (!wordWrap_ && alignment_ == taRightJustify)
        left += GetWidth() - r.Width();
    else if (!wordWrap_ && alignment_ == taCenter)
        left += (GetWidth() - r.Width()) / 2;
    SetBounds(left, GetTop(), wordWrap_ ? GetWidth() : r.Width(), r.Height());
}

void TCustomLabel::Paint()
{
    TCanvas* c = Canvas();
    if (!transparent_) {
        c->GetBrush()->SetColor(GetColor());
        c->FillRect(GetClientRect());
    }
    // A clear brush keeps the text from being drawn on a filled box, which matters for transparent
    // labels.
    c->GetBrush()->SetStyle(bsClear);
    c->SetFont(Font());
    TRect r = GetClientRect();
    std::uint32_t flags = DrawFlags();
    // The text height has to be measured first to place the text lower. In a label 40 high with
    // text 16 high, bottom layout shifts the top by 24 and centre layout by 12.
    if (layout_ != tlTop) {
        TRect calc = r;
        DrawText(c, GetLabelText(), calc, flags | DT_CALCRECT);
        const int dy = layout_ == tlBottom ? r.Height() - calc.Height() : (r.Height() - calc.Height()) / 2;
        r.Top += dy;
    }
    // Comes after SetFont, which would otherwise bring the normal text colour back.
    if (!GetEnabled())
        c->GetFont()->SetColor(clGrayText);
    DrawText(c, GetLabelText(), r, flags);
}

// An accelerator typed in the dialog moves the focus to FocusControl, as a label cannot take it
// itself. Result becomes 1 only when the focus was really passed on; otherwise it is left as it
// came. The message does not go on to the base class either way.
void TCustomLabel::Dispatch(TMessage& M)
{
    if (M.Msg == CM_DIALOGCHAR) {
        if (FocusControl && GetEnabled() && ShowAccelChar && IsAccel(WORD(M.WParam), GetCaption()) &&
            FocusControl->CanFocus()) {
            FocusControl->SetFocus();
            M.Result = 1;
        }
        return;
    }
    TGraphicControl::Dispatch(M);
}

void TCustomLabel::CMTextChanged(TMessage& M)
{
    TGraphicControl::CMTextChanged(M);
    AdjustBounds();
}

void TCustomLabel::CMFontChanged(TMessage& M)
{
    TGraphicControl::CMFontChanged(M);
    AdjustBounds();
}

// Drops the pointer when the linked control is removed, so that a later accelerator does not reach
// a destroyed object.
void TCustomLabel::Notification(TComponent* AComponent, TOperation Operation)
{
    TGraphicControl::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FocusControl)
        FocusControl = nullptr;
}

TLinkLabel::TLinkLabel(TComponent* AOwner) : TCustomLabel(AOwner)
{
    // Ampersands in the caption are plain text here, and the accelerator handling in
    // TCustomLabel::Dispatch is switched off with it.
    ShowAccelChar = false;
}

// Splits the caption into runs of plain text (empty link) and anchors, in caption order. A caption
// of "See ", an anchor around "here" pointing to "intro", and "." gives three parts, of which only
// the middle one has a link. Markup other than anchors stays in the text as it is.
QList<TLinkLabel::Part> TLinkLabel::Parts() const
{
    // Matches a target in double quotes, in single quotes or unquoted, each in its own capture
    // group. The text group is lazy, so an anchor ends at the first closing tag and two anchors
    // are not merged into one.
    static const QRegularExpression anchor(
        QStringLiteral("<a(?:\\s+href\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+)))?\\s*>(.*?)</a>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QList<Part> parts;
    const QString caption = GetCaption();
    qsizetype at = 0;
    for (auto it = anchor.globalMatch(caption); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Text before the anchor is added only if there is some, so adjacent anchors leave no
        // empty part between them.
        if (m.capturedStart() > at)
            parts.append(Part{caption.mid(at, m.capturedStart() - at), QString()});
        // At most one of the three target groups took part in the match and the others are empty,
        // so joining them gives whichever form was used. An anchor without a target uses its own
        // text as the link.
        QString link = m.captured(1) + m.captured(2) + m.captured(3);
        parts.append(Part{m.captured(4), link.isEmpty() ? m.captured(4) : link});
        at = m.capturedEnd();
    }
    if (at < caption.size())
        parts.append(Part{caption.mid(at), QString()});
    return parts;
}

QStringList TLinkLabel::Links() const
{
    QStringList links;
    for (const Part& p : Parts())
        if (!p.link.isEmpty())
            links.append(p.link);
    return links;
}

QString TLinkLabel::PlainText() const
{
    QString text;
    for (const Part& p : Parts())
        text += p.text;
    return text;
}

// Measures the text with the anchor markup removed, since that is what Paint draws. There is no
// wrapping and no shift for alignment: the left edge stays.
void TLinkLabel::AdjustBounds()
{
    if (!GetAutoSize())
        return;
    QFontMetrics fm(Font()->ToQFont());
    SetBounds(GetLeft(), GetTop(), fm.horizontalAdvance(PlainText()) + 1, fm.height());
}

// Draws the parts side by side on the painter and records the rectangle of each link, which
// MouseUp uses for hit testing. The list is rebuilt on each paint, so it matches what is on
// screen.
void TLinkLabel::Paint()
{
    TCanvas* c = Canvas();
    if (!GetTransparent()) {
        c->GetBrush()->SetColor(GetColor());
        c->FillRect(GetClientRect());
    }
    QPainter* p = c->GetHandle();
    if (!p)
        return;
    linkRects_.clear();
    QFont font = Font()->ToQFont();
    QFont linkFont = font;
    linkFont.setUnderline(true);
    QFontMetrics fm(font);
    int x = 0;
    for (const Part& part : Parts()) {
        const bool isLink = !part.link.isEmpty();
        p->setFont(isLink ? linkFont : font);
        p->setPen(ColorToQColor(isLink ? clHotLight : Font()->GetColor()));
        // Advances x by the exact text width; the extra pixel in the drawing rectangle below only
        // guards against clipping and is not part of the link's rectangle.
        const int w = QFontMetrics(isLink ? linkFont : font).horizontalAdvance(part.text);
        p->drawText(QRect(x, 0, w + 1, GetHeight()), Qt::AlignLeft | Qt::AlignVCenter, part.text);
        if (isLink)
            linkRects_.append({Rect(x, 0, x + w, GetHeight()), part.link});
        x += w;
    }
    // Font and pen were set on the painter directly, past the canvas, so the canvas is refreshed
    // before it is used again.
    c->Refresh();
}

// Finds the link under the released left button and reports it. The base class goes first, so
// ordinary mouse handlers run before OnLinkClick, and a click between links does nothing more.
void TLinkLabel::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomLabel::MouseUp(Button, Shift, X, Y);
    if (Button != mbLeft || !OnLinkClick)
        return;
    if (linkRects_.isEmpty()) {
        // Not painted yet: the rectangles follow from the text widths.
        QFont font = Font()->ToQFont();
        QFont linkFont = font;
        linkFont.setUnderline(true);
        int x = 0;
        for (const Part& part : Parts()) {
            const int w = QFontMetrics(part.link.isEmpty() ? font : linkFont).horizontalAdvance(part.text);
            if (!part.link.isEmpty())
                linkRects_.append({Rect(x, 0, x + w, GetHeight()), part.link});
            x += w;
        }
    }
    for (const auto& [r, link] : linkRects_)
        if (r.Contains(Point(X, Y))) {
            // The colon decides the kind: "help:index" is reported as a URL, "chapter2" as an ID.
            const bool url = link.contains(u':');
            OnLinkClick(this, link, url ? sltURL : sltID);
            return;
        }
}

// ---------------------------------------------------------------------------------------
// Buttons

TButtonControl::TButtonControl(TComponent* AOwner) : TWinControl(AOwner), canvas_(std::make_unique<TCanvas>())
{
    SetTabStop(true);
    ControlStyle &= ~unsigned(csDoubleClicks);
}

void TButtonControl::Dispatch(TMessage& M)
{
    if (M.Msg == WM_GETDLGCODE) {
        WMGetDlgCode(M);
        return;
    }
    TWinControl::Dispatch(M);
}

// Zero asks for no keys, so arrows, Tab, Enter and Escape remain available for dialog navigation
// and for CMDialogKey.
void TButtonControl::WMGetDlgCode(TMessage& M)
{
    M.Result = 0;
}

// The focus moves before the click, so the button already has it when its handler runs. A button
// that cannot take the focus ignores its accelerator and answers 0.
void TButtonControl::CMDialogChar(TMessage& M)
{
    if (IsAccel(WORD(M.WParam), GetCaption()) && CanFocus()) {
        SetFocus();
        Click();
        M.Result = 1;
        return;
    }
    M.Result = 0;
}

void TButtonControl::CMEnter(TMessage& M)
{
    TWinControl::CMEnter(M);
    Invalidate();
}

// A button that loses the focus while held down is drawn raised again, since the matching release
// may go to another control.
void TButtonControl::CMExit(TMessage& M)
{
    TWinControl::CMExit(M);
    SetPressed(false);
    Invalidate();
}

void TButtonControl::CMTextChanged(TMessage& M)
{
    TWinControl::CMTextChanged(M);
    Invalidate();
}

// The early return spares a repaint when nothing changes, as with the repeated key-down messages
// of a held space bar.
void TButtonControl::SetPressed(bool Value)
{
    if (pressed_ == Value)
        return;
    pressed_ = Value;
    Invalidate();
}

// The pressed look is set before the base class runs, so mouse handlers already see the button
// down.
void TButtonControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (Button == mbLeft)
        SetPressed(true);
    TWinControl::MouseDown(Button, Shift, X, Y);
}

void TButtonControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (Button == mbLeft)
        SetPressed(false);
    TWinControl::MouseUp(Button, Shift, X, Y);
}

// The base class gets Key by reference first, so a handler that changes it can keep the space bar
// from pressing the button.
void TButtonControl::KeyDown(WORD& Key, TShiftState Shift)
{
    TWinControl::KeyDown(Key, Shift);
    if (Key == VK_SPACE) {
        spaceDown_ = true;
        SetPressed(true);
    }
}

// Clicks only if the space bar also went down on this button; a release whose press went to
// another control is ignored. The state is reset before Click, because a click handler may open
// another window or change the focus.
void TButtonControl::KeyUp(WORD& Key, TShiftState Shift)
{
    TWinControl::KeyUp(Key, Shift);
    if (Key == VK_SPACE && spaceDown_) {
        spaceDown_ = false;
        SetPressed(false);
        Click();
    }
}

// Draws nothing here; descendants such as TButton and TCustomCheckBox supply the face that
// PaintWindow asks for.
void TButtonControl::PaintFace(TCanvas*) {}

// The canvas is tied to the given device context only while the face is drawn, and detached
// afterwards because the context belongs to the caller.
void TButtonControl::PaintWindow(HDC DC)
{
    canvas_->SetHandle(DC);
    canvas_->Refresh();
    PaintFace(canvas_.get());
    canvas_->SetHandle(nullptr);
}

TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner)
{
    SetColor(clBtnFace);
    SetBounds(0, 0, 75, 25);
}

// A default button is active, meaning Enter presses it, unless another TButton has the focus. A
// button that itself has the focus is active whatever the value. Without a form active_ is left
// alone until CMFocusChanged settles it.
void TButton::SetDefault(bool Value)
{
    default_ = Value;
    if (TCustomForm* form = GetParentForm()) {
        TWinControl* focused = form->FocusedControl();
        active_ = Value && !dynamic_cast<TButton*>(focused);
        if (focused == this)
            active_ = true;
    }
    Invalidate();
}

// The form gets the modal result before OnClick runs, so the handler can still overrule it, for
// example by setting it back to mrNone to keep the dialog open.
void TButton::Click()
{
    if (TCustomForm* form = GetParentForm(); form && ModalResult != mrNone)
        form->SetModalResult(ModalResult);
    TButtonControl::Click();
}

// With a default OK and a Cancel button, focus in an edit line makes OK active; focus on Cancel
// makes Cancel active and OK inactive. A null LParam, when nothing has the focus, counts as no
// button.
void TButton::CMFocusChanged(TMessage& M)
{
    // Enter presses the focused button, or the default one while no button has the focus.
    auto* focused = reinterpret_cast<TWinControl*>(M.LParam);
    const bool wasActive = active_;
    if (auto* b = dynamic_cast<TButton*>(focused))
        active_ = b == this;
    else
        active_ = default_;
    if (wasActive != active_)
        Invalidate();
    M.Result = 0;
}

// Enter goes to the active button and Escape to the one marked Cancel, in both cases only with no
// shift keys held. A Result of 1 marks the key as used.
void TButton::CMDialogKey(TMessage& M)
{
    const WORD key = WORD(M.WParam);
    if (((key == VK_RETURN && active_) || (key == VK_ESCAPE && Cancel)) && KeyDataToShiftState(M.LParam) == 0 &&
        CanFocus()) {
        Click();
        M.Result = 1;
        return;
    }
    M.Result = 0;
}

// Works inwards, shrinking one rectangle. On an active 75 by 25 button the black frame takes one
// pixel, the edge two more (BF_ADJUST leaves the inside in r, now 3,3 to 72,22), and the focus
// rectangle sits another two pixels in.
void TButton::PaintFace(TCanvas* c)
{
    TRect r = GetClientRect();
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(r);
    if (active_ || Focused()) {
        c->GetBrush()->SetColor(clWindowFrame);
        c->FrameRect(r);
        InflateRect(r, -1, -1);
    }
    DrawEdge(c, r, Pressed() ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
    c->SetFont(Font());
    if (!GetEnabled())
        c->GetFont()->SetColor(clGrayText);
    c->GetBrush()->SetStyle(bsClear);
    // A copy is shifted by one pixel while pressed, so the caption appears to sink and the focus
    // rectangle stays where it is.
    TRect text = r;
    if (Pressed())
        OffsetRect(text, 1, 1);
    DrawText(c, GetCaption(), text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (Focused()) {
        InflateRect(r, -2, -2);
        DrawFocusRect(c, r);
    }
}

TCustomCheckBox::TCustomCheckBox(TComponent* AOwner) : TButtonControl(AOwner)
{
    SetColor(clBtnFace);
    SetBounds(0, 0, 97, 17);
}

// Fires OnClick for a change made by code as well as by the user, and does nothing when the state
// is the same. It must call the TButtonControl version of Click: the class's own Click toggles and
// would come back here.
void TCustomCheckBox::SetState(TCheckBoxState Value)
{
    if (state_ == Value)
        return;
    state_ = Value;
    Invalidate();
    TButtonControl::Click();
}

// With AllowGrayed the cycle is unchecked, grayed, checked, unchecked. A grayed box still goes on
// to checked when AllowGrayed is off.
void TCustomCheckBox::Toggle()
{
    switch (state_) {
    case cbUnchecked: SetState(AllowGrayed ? cbGrayed : cbChecked); break;
    case cbGrayed: SetState(cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    }
}

void TCustomCheckBox::Click()
{
    // A click changes the state, and the state change is what fires OnClick.
    Toggle();
}

// Draws the sunken box and then the tick as three copies of one line, each a pixel lower, for a
// thick stroke. A grayed state shows the same tick in gray on a face-coloured box.
void TCustomCheckBox::PaintMark(TCanvas* c, const TRect& Box)
{
    TRect b = Box;
    DrawEdge(c, b, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    c->GetBrush()->SetColor(state_ == cbGrayed || !GetEnabled() ? clBtnFace : clWindow);
    c->FillRect(b);
    if (state_ == cbUnchecked)
        return;
    c->GetPen()->SetColor(state_ == cbGrayed || !GetEnabled() ? clGrayText : clWindowText);
    // For a 13-pixel box at 0,0 the two-pixel edge leaves 2,2 to 11,11, so x is 4 and y is 5: the
    // first stroke runs 4,5 to 6,7 and up to 11,2.
    const int x = b.Left + 2, y = b.Top + b.Height() / 2 - 1;
    for (int i = 0; i < 3; ++i) {
        c->MoveTo(x, y + i);
        c->LineTo(x + 2, y + 2 + i);
        c->LineTo(x + 7, y - 3 + i);
    }
}

void TCustomCheckBox::PaintFace(TCanvas* c)
{
    const TRect r = GetClientRect();
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(r);
    const int size = 13;
    const int top = (r.Height() - size) / 2;
    // Alignment says where the text goes, so taRightJustify puts the box on the left. In a 97 by
    // 17 control the box is then at 0,2 to 13,15 and the text starts at 17, four pixels after it.
    const bool left = Alignment == taRightJustify;
    const TRect box = left ? Bounds(0, top, size, size) : Bounds(r.Right - size, top, size, size);
    PaintMark(c, box);
    TRect text = left ? Rect(size + 4, 0, r.Right, r.Bottom) : Rect(0, 0, r.Right - size - 4, r.Bottom);
    c->SetFont(Font());
    if (!GetEnabled())
        c->GetFont()->SetColor(clGrayText);
    c->GetBrush()->SetStyle(bsClear);
    // Measured on a copy, because the focus rectangle surrounds the caption itself and not the
    // whole text area.
    TRect calc = text;
    DrawText(c, GetCaption(), calc, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_CALCRECT);
    DrawText(c, GetCaption(), text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (Focused()) {
        TRect focus = Rect(text.Left - 1, (r.Height() - calc.Height()) / 2 - 1, text.Left + calc.Width() + 1,
                           (r.Height() + calc.Height()) / 2 + 1);
        DrawFocusRect(c, focus);
    }
}

TRadioButton::TRadioButton(TComponent* AOwner) : TCustomCheckBox(AOwner) {}

// A checked radio button stays checked when clicked. Otherwise it is checked and the other radio
// buttons with the same parent are cleared, so the parent forms the group: buttons in two group
// boxes do not affect each other.
void TRadioButton::Toggle()
{
    if (GetChecked())
        return;
    SetChecked(true);
    if (TWinControl* p = GetParent())
        for (int i = 0; i < p->ControlCount(); ++i)
            if (auto* other = dynamic_cast<TRadioButton*>(p->Controls(i)); other && other != this)
                other->SetChecked(false);
}

void TRadioButton::PaintMark(TCanvas* c, const TRect& Box)
{
    c->GetPen()->SetColor(clBtnShadow);
    c->GetBrush()->SetColor(GetEnabled() ? clWindow : clBtnFace);
    c->Ellipse(Box);
    if (GetChecked()) {
        c->GetPen()->SetColor(clWindowText);
        c->GetBrush()->SetColor(clWindowText);
        // Taking four pixels off each side of the 13-pixel box leaves a centred dot of 5 pixels.
        TRect dot = Box;
        InflateRect(dot, -4, -4);
        c->Ellipse(dot);
    }
}

// ---------------------------------------------------------------------------------------
// Group box

TGroupBox::TGroupBox(TComponent* AOwner) : TCustomControl(AOwner)
{
    ControlStyle |= csAcceptsControls | csSetCaption;
    SetColor(clBtnFace);
    SetBounds(0, 0, 185, 105);
}

// Reserves the caption's line at the top and one pixel on all sides for the frame, so aligned
// children do not cover them. With a font 16 high, an area of 0,0 to 185,105 becomes 1,17 to
// 184,104.
void TGroupBox::AdjustClientRect(TRect& Rect)
{
    TCustomControl::AdjustClientRect(Rect);
    QFontMetrics fm(Font()->ToQFont());
    Rect.Top += fm.height();
    InflateRect(Rect, -1, -1);
}

void TGroupBox::Paint()
{
    TCanvas* c = Canvas();
    const TRect r = GetClientRect();
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(r);
    QFontMetrics fm(Font()->ToQFont());
    const int h = fm.height();
    // The top line of the frame runs through the middle of the caption: with a font 16 high it
    // starts at 7.
    TRect frame = Rect(0, h / 2 - 1, r.Right, r.Bottom);
    DrawEdge(c, frame, EDGE_ETCHED, BF_RECT);
    if (GetCaption().isEmpty())
        return;
    c->SetFont(Font());
    TRect text = Rect(8, 0, r.Right - 8, h);
    TRect calc = text;
    DrawText(c, GetCaption(), calc, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
    // Paints over the frame line behind the caption, with a pixel to spare on both sides. This has
    // to come after DrawEdge and before the text.
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(Rect(calc.Left - 1, 0, calc.Right + 1, h));
    c->GetBrush()->SetStyle(bsClear);
    DrawText(c, GetCaption(), text, DT_LEFT | DT_SINGLELINE);
}

void TGroupBox::CMTextChanged(TMessage& M)
{
    TCustomControl::CMTextChanged(M);
    Realign();
    Invalidate();
}

// ---------------------------------------------------------------------------------------
// Edit line

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner)
{
    SetTabStop(true);
    SetBorderStyle(bsSingle);
    SetColor(clWindow);
    SetBounds(0, 0, 121, 21);
}

// The handle is destroyed here, while text_ and the selection fields still exist, because the
// widget's signal handlers write to them and the base destructor runs after they are gone.
TCustomEdit::~TCustomEdit()
{
    BeginDestroy();
    DestroyHandle();
}

// Null while no line edit is hosted; callers have to check, and the control then works from its
// fields alone.
QLineEdit* TCustomEdit::LineEdit() const
{
    return qobject_cast<QLineEdit*>(HostedWidget());
}

// Apply fills the new widget before the signals are connected, so the initial state does not count
// as an edit. The widget is also the context of the connections, so they end with it.
void TCustomEdit::CreateHostedWidget()
{
    auto* edit = new QLineEdit();
    edit->setFrame(false);
    HostWidget(edit);
    Apply();
    // Typing updates text_ first and then sets Modified, so an OnChange handler sees both. Changes
    // pushed by Apply are skipped here; SetText reports its own.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this](const QString& t) {
        if (updating_)
            return;
        text_ = t;
        Modified = true;
        RunGuarded(this, [this] { Change(); });
    });
    QObject::connect(edit, &QLineEdit::selectionChanged, edit, [this, edit] {
        if (updating_)
            return;
        // Qt gives a selection start of -1 when nothing is selected, so the cursor position is
        // used instead.
        selStart_ = edit->hasSelectedText() ? int(edit->selectionStart()) : int(edit->cursorPosition());
        selLength_ = int(edit->selectedText().size());
    });
    QObject::connect(edit, &QLineEdit::cursorPositionChanged, edit, [this, edit](int, int pos) {
        if (!updating_ && !edit->hasSelectedText()) {
            selStart_ = pos;
            selLength_ = 0;
        }
    });
}

// Pushes the whole state into the widget, if there is one. updating_ must stay set throughout: the
// setters emit signals that would otherwise overwrite the selection fields before they are applied
// and mark the text as modified.
void TCustomEdit::Apply()
{
    QLineEdit* edit = LineEdit();
    if (!edit)
        return;
    updating_ = true;
    // Zero means no limit of the control's own; 32767 is then used, the same number
    // EM_GETLIMITTEXT reports.
    edit->setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
    edit->setReadOnly(readOnly_);
    edit->setEchoMode(passwordChar_.isNull() ? QLineEdit::Normal : QLineEdit::Password);
    edit->setFont(Font()->ToQFont());
    // Setting the text clears the widget's undo history and moves its cursor, so it is done only
    // when the text differs, and the selection is restored after it.
    if (edit->text() != text_)
        edit->setText(text_);
    edit->setSelection(selStart_, selLength_);
    updating_ = false;
}

QString TCustomEdit::GetText() const
{
    return text_;
}

// Limits and case are applied before the comparison, so a value that ends up the same fires no
// OnChange. With a maximum of 3 and upper case, "abcd" becomes "ABC". The caret is kept within the
// new text, the selection is dropped and Modified is not touched.
void TCustomEdit::SetText(const QString& Value)
{
    QString v = maxLength_ > 0 ? Value.left(maxLength_) : Value;
    if (CharCase == ecUpperCase)
        v = v.toUpper();
    else if (CharCase == ecLowerCase)
        v = v.toLower();
    if (v == text_)
        return;
    text_ = v;
    selStart_ = std::min(selStart_, int(text_.size()));
    selLength_ = 0;
    TWinControl::SetText(v);
    Apply();
    Change();
}

void TCustomEdit::SetMaxLength(int Value)
{
    maxLength_ = std::max(Value, 0);
    Apply();
}

void TCustomEdit::SetReadOnly(bool Value)
{
    readOnly_ = Value;
    Apply();
}

void TCustomEdit::SetPasswordChar(QChar Value)
{
    passwordChar_ = Value;
    Apply();
}

int TCustomEdit::GetSelStart() const
{
    return selStart_;
}

void TCustomEdit::SetSelStart(int Value)
{
    selStart_ = std::clamp(Value, 0, int(text_.size()));
    selLength_ = 0;
    Apply();
}

int TCustomEdit::GetSelLength() const
{
    return selLength_;
}

// Limited to the text after the selection start, so SelStart has to be set first. With 10
// characters and a start of 7, a length of 5 becomes 3.
void TCustomEdit::SetSelLength(int Value)
{
    selLength_ = std::clamp(Value, 0, int(text_.size()) - selStart_);
    Apply();
}

QString TCustomEdit::GetSelText() const
{
    return text_.mid(selStart_, selLength_);
}

// Replacing 3 characters from position 2 of "abcdef" with "X" gives "abXf" and the caret at 3. The
// caret is set after SetText, which knows nothing of the insertion, and is clamped there if the
// text was cut to its maximum length.
void TCustomEdit::SetSelText(const QString& Value)
{
    QString t = text_;
    t.replace(selStart_, selLength_, Value);
    const int caret = selStart_ + int(Value.size());
    SetText(t);
    SetSelStart(caret);
}

void TCustomEdit::SelectAll()
{
    selStart_ = 0;
    selLength_ = int(text_.size());
    Apply();
}

void TCustomEdit::Change()
{
    if (OnChange)
        OnChange(this);
}

void TCustomEdit::CMEnter(TMessage& M)
{
    if (AutoSelect)
        SelectAll();
    TWinControl::CMEnter(M);
}

// Text messages carry a pointer to a QString in LParam, not to a character buffer; null leaves the
// text as it is. Tab is not among the wanted keys, so it still moves to the next control.
void TCustomEdit::Dispatch(TMessage& M)
{
    switch (M.Msg) {
    case WM_GETDLGCODE: M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; return;
    case WM_GETTEXTLENGTH: M.Result = text_.size(); return;
    case WM_SETTEXT:
        if (M.LParam)
            SetText(*reinterpret_cast<const QString*>(M.LParam));
        M.Result = 1;
        return;
    case CM_FONTCHANGED:
        TWinControl::Dispatch(M);
        Apply();
        return;
    case EM_GETSEL: {
        const DWORD start = DWORD(selStart_), end = DWORD(selStart_ + selLength_);
        if (M.WParam)
            *reinterpret_cast<DWORD*>(M.WParam) = start;
        if (M.LParam)
            *reinterpret_cast<DWORD*>(M.LParam) = end;
        // The start is in the low word and the end in the high word: 2 and 5 give 0x00050002.
        // Positions that do not fit in 16 bits give -1, while the pointers above still receive the
        // full values.
        M.Result = start > 0xFFFF || end > 0xFFFF ? -1 : LRESULT(start | end << 16);
        return;
    }
    case EM_SETSEL: {
        // Start -1 drops the selection where the caret is; an end of -1 (or past the text)
        // is the end of the text; the ends may come in either order.
        const int length = int(text_.size());
        const int start = int(M.WParam), end = int(M.LParam);
        if (start == -1) {
            selStart_ = selStart_ + selLength_;
            selLength_ = 0;
        } else {
            // In a text of 10 characters, 8 and 3 select 5 characters from position 3, and 8 and
            // -1 select the last two.
            const int a = std::clamp(start, 0, length);
            const int b = end < 0 ? length : std::min(end, length);
            selStart_ = std::min(a, b);
            selLength_ = std::abs(b - a);
        }
        Apply();
        M.Result = 0;
        return;
    }
    case EM_REPLACESEL:
        if (M.LParam)
            SetSelText(*reinterpret_cast<const QString*>(M.LParam));
        M.Result = 0;
        return;
    case EM_SCROLLCARET:
        if (QLineEdit* edit = LineEdit())
            edit->setCursorPosition(edit->cursorPosition());
        M.Result = 1;
        return;
    case EM_LIMITTEXT:
        SetMaxLength(int(M.WParam));
        M.Result = 0;
        return;
    case EM_GETLIMITTEXT: M.Result = maxLength_ > 0 ? maxLength_ : 32767; return;
    default: TWinControl::Dispatch(M); return;
    }
}

// ---------------------------------------------------------------------------------------
// Combo box

TCustomComboBox::TCustomComboBox(TComponent* AOwner) : TWinControl(AOwner), items_(std::make_unique<TStrings>())
{
    // A change to the items refills the widget, so callers edit the list and need no further call.
    items_->OnChange = [this](TObject*) { Fill(); };
    SetTabStop(true);
    SetColor(clWindow);
    SetBounds(0, 0, 145, 23);
}

TCustomComboBox::~TCustomComboBox()
{
    BeginDestroy();
    DestroyHandle();
}

QComboBox* TCustomComboBox::ComboBox() const
{
    return qobject_cast<QComboBox*>(HostedWidget());
}

void TCustomComboBox::CreateHostedWidget()
{
    auto* box = new QComboBox();
    HostWidget(box);
    Fill();
    // Qt emits activated only for a choice by the user, so setting the index from code does not
    // fire OnSelect or OnChange. Index and text are stored before the handlers run.
    QObject::connect(box, &QComboBox::activated, box, [this](int index) {
        itemIndex_ = index;
        text_ = items_->Strings(index);
        RunGuarded(this, [this] {
            if (OnSelect)
                OnSelect(this);
            if (OnChange)
                OnChange(this);
        });
    });
    QObject::connect(box, &QComboBox::editTextChanged, box, [this](const QString& t) {
        if (filling_ || t == text_)
            return;
        text_ = t;
        // Typing the text of an item selects that item; any other text leaves a negative index.
        itemIndex_ = items_->IndexOf(t);
        if (OnChange)
            RunGuarded(this, [this] { OnChange(this); });
    });
}

// Rebuilds the whole widget from the fields. Clearing and refilling it changes its index and edit
// text, so both are set again at the end, with filling_ keeping those steps from being taken for
// typing.
void TCustomComboBox::Fill()
{
    if (itemIndex_ >= items_->Count())
        itemIndex_ = -1;
    QComboBox* box = ComboBox();
    if (!box)
        return;
    filling_ = true;
    box->setEditable(style_ == csDropDown || style_ == csSimple);
    // Making the box editable creates a line edit inside it, so that part has to be handed over
    // after setEditable.
    HostPart(box->lineEdit());
    box->setMaxVisibleItems(std::max(DropDownCount, 1));
    box->setFont(Font()->ToQFont());
    box->clear();
    box->addItems(items_->ToStringList());
    box->setCurrentIndex(itemIndex_);
    if (box->isEditable())
        box->setEditText(text_);
    filling_ = false;
}

// An index outside the list means no selection and empties the text. OnChange is not fired for a
// change by code.
void TCustomComboBox::SetItemIndex(int Value)
{
    if (Value < -1 || Value >= items_->Count())
        Value = -1;
    itemIndex_ = Value;
    text_ = Value >= 0 ? items_->Strings(Value) : QString();
    Fill();
}

QString TCustomComboBox::GetText() const
{
    return text_;
}

void TCustomComboBox::SetText(const QString& Value)
{
    text_ = Value;
    itemIndex_ = items_->IndexOf(Value);
    // A csDropDownList box can show only its items, so a text that is not among them is cleared;
    // the other styles keep it.
    if (style_ == csDropDownList && itemIndex_ < 0)
        text_.clear();
    Fill();
}

void TCustomComboBox::SetStyle(TComboBoxStyle Value)
{
    style_ = Value;
    Fill();
}

bool TCustomComboBox::GetDroppedDown() const
{
    QComboBox* box = ComboBox();
    return box && box->view() && box->view()->isVisible();
}

void TCustomComboBox::SetDroppedDown(bool Value)
{
    QComboBox* box = ComboBox();
    if (!box)
        return;
    if (Value) {
        // OnDropDown runs before the list is shown, so a handler can still fill the items;
        // OnCloseUp runs after it is hidden.
        if (OnDropDown)
            OnDropDown(this);
        box->showPopup();
    } else {
        box->hidePopup();
        if (OnCloseUp)
            OnCloseUp(this);
    }
}

void TCustomComboBox::Dispatch(TMessage& M)
{
    if (M.Msg == WM_GETDLGCODE) {
        M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
        return;
    }
    TWinControl::Dispatch(M);
}

// ---------------------------------------------------------------------------------------
// List box

TCustomListBox::TCustomListBox(TComponent* AOwner) : TCustomControl(AOwner), items_(std::make_unique<TStrings>())
{
    items_->OnChange = [this](TObject*) { ItemsChanged(); };
    SetTabStop(true);
    SetBorderStyle(bsSingle);
    SetColor(clWindow);
    SetBounds(0, 0, 121, 97);
    itemHeight_ = QFontMetrics(Font()->ToQFont()).height() + 1;
}

TCustomListBox::~TCustomListBox() = default;

// Keeps selected_ as long as the item list; new entries start unselected. The current index moves
// to the last item when it falls off the end, which gives -1 for an empty list. SetTopIndex is
// called with its own value only to clamp it, and may return without updating the scroll bar,
// hence the separate call.
void TCustomListBox::ItemsChanged()
{
    selected_.resize(items_->Count());
    if (itemIndex_ >= items_->Count())
        itemIndex_ = items_->Count() - 1;
    SetTopIndex(topIndex_);
    UpdateScrollBar();
    Invalidate();
}

void TCustomListBox::CMFontChanged(TMessage& M)
{
    TCustomControl::CMFontChanged(M);
    // The other styles keep the height set through SetItemHeight; only lbStandard follows the
    // font.
    if (style_ == lbStandard)
        itemHeight_ = QFontMetrics(Font()->ToQFont()).height() + 1;
    UpdateScrollBar();
}

int TCustomListBox::HeightOf(int Index) const
{
    return style_ == lbOwnerDrawVariable ? MeasureItem(Index) : itemHeight_;
}

// The handler receives the common item height and may change it; without a handler that height
// stands.
int TCustomListBox::MeasureItem(int Index) const
{
    int h = itemHeight_;
    if (OnMeasureItem)
        OnMeasureItem(const_cast<TCustomListBox*>(this), Index, h);
    return h;
}

void TCustomListBox::SetItemHeight(int Value)
{
    if (Value <= 0 || style_ == lbStandard)
        return;
    itemHeight_ = Value;
    UpdateScrollBar();
    Invalidate();
}

void TCustomListBox::SetStyle(TListBoxStyle Value)
{
    style_ = Value;
    Invalidate();
}

// Counts the rows that fit completely from the top index, then adds the empty rows below the last
// item. With a client height of 97 and rows of 16, three items give 3 plus (97 - 48) / 16 = 3, so
// 6. It is at least 1, so paging and scrolling still move when a row is taller than the box.
int TCustomListBox::VisibleCount() const
{
    const int h = ClientHeight();
    int n = 0, y = 0;
    for (int i = topIndex_; i < Count(); ++i) {
        y += HeightOf(i);
        if (y > h)
            break;
        ++n;
    }
    if (topIndex_ + n >= Count())
        n += std::max(0, (h - y) / std::max(itemHeight_, 1));
    return std::max(n, 1);
}

// Counts back from the last item, since rows of varying height make the number depend on where it
// is taken. It gives the scroll range: with 10 items and 6 fitting, the last top index is 4.
int TCustomListBox::VisibleCountAtEnd() const
{
    const int h = ClientHeight();
    int n = 0, y = 0;
    for (int i = Count() - 1; i >= 0; --i) {
        y += HeightOf(i);
        if (y > h)
            break;
        ++n;
    }
    return std::max(n, 1);
}

void TCustomListBox::CreateWnd()
{
    TCustomControl::CreateWnd();
    // UpdateScrollBar does nothing without a handle, so items added earlier reach the scroll bar
    // here.
    UpdateScrollBar();
}

// An index equal to the count is allowed and gives the empty row after the last item. Items above
// the top index give an empty rectangle, while those below the visible area still get their
// position.
TRect TCustomListBox::ItemRect(int Index) const
{
    if (Index < topIndex_ || Index > Count())
        return TRect{};
    int y = 0;
    for (int i = topIndex_; i < Index; ++i)
        y += HeightOf(i);
    return Rect(0, y, ClientWidth(), y + (Index < Count() ? HeightOf(Index) : itemHeight_));
}

// With three rows of 16 pixels from the top, a Y of 40 gives item 2. A Y of 60 is below the items
// and gives -1, or the count 3 when Existing is false. A row cut off at the bottom still counts as
// hit.
int TCustomListBox::ItemAtPos(const TPoint& Pos, bool Existing) const
{
    if (Pos.X < 0 || Pos.X >= ClientWidth() || Pos.Y < 0)
        return -1;
    int y = 0;
    for (int i = topIndex_; i < Count(); ++i) {
        y += HeightOf(i);
        if (Pos.Y < y)
            return i;
        if (y >= ClientHeight())
            break;
    }
    return Existing ? -1 : Count();
}

void TCustomListBox::SetTopIndex(int Value)
{
    const int last = std::max(0, Count() - VisibleCountAtEnd());
    Value = std::clamp(Value, 0, last);
    if (Value == topIndex_)
        return;
    topIndex_ = Value;
    if (HandleAllocated())
        SetScrollPos(WindowHandle(), SB_VERT, topIndex_, true);
    Invalidate();
}

void TCustomListBox::UpdateScrollBar()
{
    if (HandleAllocated())
        SetVerticalScroll(WindowHandle(), Count(), VisibleCountAtEnd(), topIndex_);
}

// A taller box lowers the last allowed top index, so the current one is clamped again. Ten items
// scrolled to 4 go back to 0 once all ten fit.
void TCustomListBox::Resize()
{
    TCustomControl::Resize();
    UpdateScrollBar();
    SetTopIndex(topIndex_);
}

void TCustomListBox::SetItemIndex(int Value)
{
    if (Value < -1 || Value >= Count())
        Value = -1;
    // Done before the early return below, so the flags agree with the index even when the index
    // itself does not change. With multiple selection only the current item moves and the flags
    // stay.
    if (!multiSelect_) {
        for (int i = 0; i < selected_.size(); ++i)
            selected_[i] = i == Value;
    }
    if (itemIndex_ == Value)
        return;
    itemIndex_ = Value;
    MakeVisible(Value);
    Invalidate();
}

bool TCustomListBox::GetSelected(int Index) const
{
    return Index >= 0 && Index < selected_.size() && selected_[Index];
}

void TCustomListBox::SetSelected(int Index, bool Value)
{
    if (Index < 0 || Index >= selected_.size())
        return;
    if (!multiSelect_) {
        // Deselecting the current item leaves none selected; deselecting another one changes
        // nothing.
        SetItemIndex(Value ? Index : (itemIndex_ == Index ? -1 : itemIndex_));
        return;
    }
    selected_[Index] = Value;
    Invalidate();
}

// -1 says that the count has no meaning for a single-selection list.
int TCustomListBox::SelCount() const
{
    if (!multiSelect_)
        return -1;
    return int(std::count(selected_.begin(), selected_.end(), true));
}

// With multiple selection the current item keeps its place, as it can be current without being
// selected.
void TCustomListBox::ClearSelection()
{
    for (int i = 0; i < selected_.size(); ++i)
        selected_[i] = false;
    if (!multiSelect_)
        itemIndex_ = -1;
    Invalidate();
}

void TCustomListBox::SetMultiSelect(bool Value)
{
    multiSelect_ = Value;
    ClearSelection();
}

// Scrolls by the least amount that shows the item. Downwards it goes row by row, because the
// number of rows that fit can change with the top index. With 6 rows fitting and the top at 0,
// item 7 moves the top to 2. An item taller than the box ends up at the top.
void TCustomListBox::MakeVisible(int Index)
{
    if (Index < 0)
        return;
    if (Index < topIndex_) {
        SetTopIndex(Index);
        return;
    }
    while (Index >= topIndex_ + VisibleCount() && topIndex_ < Index)
        SetTopIndex(topIndex_ + 1);
}

// Applies a click or key to the selection. Shift selects from the anchor and leaves it in place:
// after a click on 2, Shift with 5 selects 2 to 5, and Shift with 0 then selects 0 to 2. Ctrl
// flips one item, and Ctrl with Shift adds the range to what is selected. A plain click selects
// one item; it and Ctrl alone move the anchor.
void TCustomListBox::Select(int Index, TShiftState Shift)
{
    if (Index < 0 || Index >= Count())
        return;
    if (multiSelect_) {
        if (Shift & ssShift) {
            const int from = anchor_ >= 0 ? anchor_ : Index;
            if (!(Shift & ssCtrl))
                for (int i = 0; i < selected_.size(); ++i)
                    selected_[i] = false;
            for (int i = std::min(from, Index); i <= std::max(from, Index); ++i)
                selected_[i] = true;
        } else if (Shift & ssCtrl) {
            selected_[Index] = !selected_[Index];
            anchor_ = Index;
        } else {
            for (int i = 0; i < selected_.size(); ++i)
                selected_[i] = i == Index;
            anchor_ = Index;
        }
        itemIndex_ = Index;
        MakeVisible(Index);
        Invalidate();
    } else {
        SetItemIndex(Index);
    }
}

void TCustomListBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (Button == mbLeft) {
        if (CanFocus() && !Focused())
            SetFocus();
        // The selection changes before the base class runs, so mouse handlers see the new item. A
        // press below the items keeps the selection.
        const int index = ItemAtPos(Point(X, Y), true);
        if (index >= 0)
            Select(index, Shift);
    }
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

// The base class runs first, so a handler can change or cancel the key. Targets may lie outside
// the list and are clamped below: with no current item, Down gives 0 and Up gives -2, which also
// becomes 0.
void TCustomListBox::KeyDown(WORD& Key, TShiftState Shift)
{
    TCustomControl::KeyDown(Key, Shift);
    int target = -1;
    switch (Key) {
    case VK_UP: target = itemIndex_ - 1; break;
    case VK_DOWN: target = itemIndex_ + 1; break;
    case VK_HOME: target = 0; break;
    case VK_END: target = Count() - 1; break;
    case VK_PRIOR: target = itemIndex_ - std::max(VisibleCount() - 1, 1); break;
    // A page is one row less than what is visible, so one row stays in view: with 6 visible, item
    // 2 goes to 7.
    case VK_NEXT: target = itemIndex_ + std::max(VisibleCount() - 1, 1); break;
    default: return;
    }
    if (Count() == 0)
        return;
    const int before = itemIndex_;
    // Ctrl is masked out, as it would flip the item reached instead of selecting it; Shift still
    // extends the range.
    Select(std::clamp(target, 0, Count() - 1), Shift & ~unsigned(ssCtrl));
    // Click fires only when the current item moved, so End on the last item reports nothing.
    if (itemIndex_ != before)
        Click();
}

void TCustomListBox::Dispatch(TMessage& M)
{
    switch (M.Msg) {
    case WM_GETDLGCODE: M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; return;
    case WM_VSCROLL:
        SetTopIndex(ScrolledPosition(M.WParam, topIndex_, VisibleCount(), Count()));
        M.Result = 0;
        return;
    case CM_MOUSEWHEEL: {
        // Wheel handlers get the message first, and a nonzero Result from them stops the list's
        // own scrolling.
        if (OnMouseWheel || OnMouseWheelDown || OnMouseWheelUp) {
            TCustomControl::Dispatch(M);
            if (M.Result)
                return;
        }
        const int delta = GET_WHEEL_DELTA_WPARAM(M.WParam);
        // One notch scrolls three rows: a delta of 120 moves the top index up by 3, -240 moves it
        // down by 6. SetTopIndex clamps the result.
        SetTopIndex(topIndex_ - delta / WHEEL_DELTA * 3);
        M.Result = 1;
        return;
    }
    default: TCustomControl::Dispatch(M); return;
    }
}

// In the owner-draw styles a handler replaces all of the drawing, background included; without one
// the item is drawn as in a standard list.
void TCustomListBox::DrawItem(int Index, TRect R, TOwnerDrawState State)
{
    if (OnDrawItem && style_ != lbStandard) {
        OnDrawItem(this, Index, R, State);
        return;
    }
    TCanvas* c = Canvas();
    const bool selected = (State & odSelected) != 0;
    c->GetBrush()->SetColor(selected ? clHighlight : GetColor());
    c->FillRect(R);
    c->SetFont(Font());
    c->GetFont()->SetColor(selected ? clHighlightText : GetEnabled() ? Font()->GetColor() : clGrayText);
    c->GetBrush()->SetStyle(bsClear);
    TRect text = R;
    text.Left += 2;
    DrawText(c, items_->Strings(Index), text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void TCustomListBox::Paint()
{
    TCanvas* c = Canvas();
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(GetClientRect());
    for (int i = topIndex_; i < Count(); ++i) {
        const TRect r = ItemRect(i);
        // Stops at the first row that starts below the client area, so a row that is partly
        // visible is still drawn.
        if (r.Top >= ClientHeight())
            break;
        TOwnerDrawState state = 0;
        if (GetSelected(i) || (!multiSelect_ && i == itemIndex_))
            state |= odSelected;
        if (Focused() && i == itemIndex_)
            state |= odFocused;
        if (!GetEnabled())
            state |= odDisabled;
        // The previous row's handler may have left the canvas in another state, so it is refreshed
        // before each row.
        c->Refresh();
        DrawItem(i, r, state);
        // An owner-draw handler is told of the focus through odFocused and draws its own mark, so
        // none is added here.
        if ((state & odFocused) && !(OnDrawItem && style_ != lbStandard))
            DrawFocusRect(c, r);
    }
}

} // namespace vcl
