/*
 * Lays out and draws a label whose text can show a small picture wherever a placeholder string
 * stands. The label owns a line collection, which holds the settings, the picture and the broken
 * lines. Changes of text, size, font or picture end in LayoutChanged, which drops the lines and
 * asks for a repaint. Paint then has the collection break the caption again, measured on the
 * canvas, and draw it line by line. The placeholder stays in the stored line text, so breaking and
 * drawing must work with the same picture text.
 */
#include "kesLxGraphLabel.h"

#include "VclMessages.h"

#include <algorithm>

using namespace vcl;

// ---------------------------------------------------------------------------------------
// The line collection

TLxGraphicLabelLineCollection::TLxGraphicLabelLineCollection() : FPicture(std::make_unique<TPicture>())
{
    FPicture->OnChange = [this](TPersistent*) { PictureChanged(); };
}

TLxGraphicLabelLineCollection::~TLxGraphicLabelLineCollection()
{
    // Cuts the link first, so that the picture cannot call back into a collection that is being
    // destroyed.
    if (FPicture)
        FPicture->OnChange = nullptr;
}

// Caches the sizes that layout and drawing use. A picture 16 wide gives an advance of 18, one
// pixel of space on either side, as DrawLine puts it at x + 1. Without a usable picture both
// values are 0 and the placeholder takes no room.
void TLxGraphicLabelLineCollection::PictureChanged()
{
    const bool empty = !FPicture->GetGraphic() || FPicture->GetWidth() <= 0 || FPicture->GetHeight() <= 0;
    FPictureAdvance = empty ? 0 : FPicture->GetWidth() + 2;
    FPictureHeight = empty ? 0 : FPicture->GetHeight();
    if (OnPictureChanged)
        OnPictureChanged();
}

// Like the setters below, this only stores the value and leaves existing lines alone; dropping
// them is up to the label's LayoutChanged.
void TLxGraphicLabelLineCollection::SetAlignment(TAlignment Value)
{
    if (FAlignment != win::BYTE(Value))
        FAlignment = win::BYTE(Value);
}

void TLxGraphicLabelLineCollection::SetEnabled(bool Value)
{
    if (FEnabled != win::BYTE(Value ? 1 : 0))
        FEnabled = Value ? 1 : 0;
}

void TLxGraphicLabelLineCollection::SetLayout(TTextLayout Value)
{
    if (FLayout != win::BYTE(Value))
        FLayout = win::BYTE(Value);
}

void TLxGraphicLabelLineCollection::SetLineHeight(int Value)
{
    if (FLineHeight != Value)
        FLineHeight = Value;
}

void TLxGraphicLabelLineCollection::SetPictureText(const QString& Value)
{
    if (FPictureText == Value)
        return;
    FPictureText = Value;
    FPictureTextLength = int(Value.size());
}

void TLxGraphicLabelLineCollection::SetWordWrap(bool Value)
{
    if (FWordWrap != Value)
        FWordWrap = Value;
}

// Text still contains the placeholders, and Width already includes the advance of each picture.
// DrawLine finds the pictures by splitting Text again and does not read PictureCount.
TLxGraphicLabelLineItem* TLxGraphicLabelLineCollection::AddLine(const QString& Text, int Width, int Height,
                                                                int PictureCount)
{
    auto* line = new TLxGraphicLabelLineItem;
    line->Collection = this;
    line->Text = Text;
    line->Width = Width;
    line->Height = Height;
    line->PictureCount = PictureCount;
    Add(line);
    return line;
}

// A set line height of 1 or more replaces the measured height plus 2, and a taller picture
// overrides either: a line height of 20 with a picture 24 high gives 24.
int TLxGraphicLabelLineCollection::LineHeightFor(const QString& Text, bool HasPicture,
                                                 const TLxGraphicLabelMeasure& Measure) const
{
    int height = FLineHeight >= 1 ? FLineHeight : Measure(Text).cy + 2;
    if (HasPicture)
        height = std::max(height, FPictureHeight);
    return height;
}

// Splits Text in two: Head receives the part that fits, and Text keeps the rest, or nothing if all
// of it fits. Head gets at least one character of a non-empty text, even if Available is negative;
// without that the loop in LayoutParagraph might never end.
void TLxGraphicLabelLineCollection::FitText(QString& Text, const TLxGraphicLabelMeasure& Measure, QString& Head,
                                            int Available)
{
    Head = Text;
    Text.clear();
    if (Measure(Head).cx <= Available)
        return;
    while (Head.size() > 1 && Measure(Head).cx > Available) {
        Text.prepend(Head.back());
        Head.chop(1);
    }
    // A word is not cut where a blank in the last third of the line can end it.
    const qsizetype blank = Head.lastIndexOf(u' ');
    // For a Head of 12 characters the limit is 12 * 2 / 3 = 8. A blank at index 7 passes, so Head
    // keeps 8 characters including the blank and 4 go back to Text. A blank at index 6 fails and
    // the word is cut. If Head already ends in a blank, nothing moves.
    if (blank >= 0 && blank + 1 >= Head.size() * 2 / 3 && blank + 1 < Head.size()) {
        Text.prepend(Head.mid(blank + 1));
        Head.truncate(blank + 1);
    }
}

// Goes from placeholder to placeholder and holds back the text before a picture, so that picture
// and following text can share a line. If "Press {%BTN%} now" fits, the first round holds "Press "
// and one picture, and the second emits the whole as a single line.
void TLxGraphicLabelLineCollection::LayoutParagraph(const QString& Paragraph, const TLxGraphicLabelMeasure& Measure,
                                                    bool WordWrap, int Available, int& MaxWidth, int& Height)
{
    MaxWidth = 0;
    Height = 0;
    const auto emit = [&](const QString& Text, int Width, int Pictures, int LineHeight) {
        AddLine(Text, Width, LineHeight, Pictures);
        MaxWidth = std::max(MaxWidth, Width);
        Height += LineHeight;
    };
    // An empty paragraph still takes a line, so blank lines keep their height; "#g" serves only as
    // a sample to measure.
    if (Paragraph.isEmpty()) {
        emit(QString(), 0, 0, LineHeightFor(QStringLiteral("#g"), false, Measure));
        return;
    }
    QString lineText;
    bool pictureHeld = false;
    int width = 0;
    int pictures = 0;
    QString rest = Paragraph;
    // The placeholder of the latest picture, which is counted in width but not yet written to
    // lineText. It goes in front of whatever text comes next.
    const auto held = [&] { return pictureHeld ? FPictureText : QString(); };
    while (!rest.isEmpty()) {
        const qsizetype at = FPictureText.isEmpty() ? -1 : rest.indexOf(FPictureText);
        const bool pictureFollows = at >= 0;
        QString piece = pictureFollows ? rest.left(at) : rest;
        rest = pictureFollows ? rest.mid(at + FPictureText.size()) : QString();
        QString fitting;
        if (WordWrap) {
            // Takes off what the line already holds and room for one picture, whether or not a
            // picture follows.
            FitText(piece, Measure, fitting, Available - width - FPictureAdvance);
        } else {
            fitting = piece;
            piece.clear();
        }
        QString& overflow = piece;
        // With no picture ahead, all the text goes out as lines. With one ahead, lines go out only
        // while text overflows, and the last fitting part is kept to stand before the picture.
        while (!fitting.isEmpty() && (!pictureFollows || !overflow.isEmpty())) {
            emit(lineText + held() + fitting, width + Measure(fitting).cx, pictures,
                 LineHeightFor(lineText + fitting, pictures > 0, Measure));
            lineText.clear();
            pictureHeld = false;
            width = 0;
            pictures = 0;
            FitText(overflow, Measure, fitting, Available);
        }
        if (pictureFollows) {
            lineText += held() + fitting;
            width += (fitting.isEmpty() ? 0 : Measure(fitting).cx) + FPictureAdvance;
            ++pictures;
            pictureHeld = true;
        }
    }
    // Something is left here only if the paragraph ends in a picture; other text has been emitted
    // in the loop.
    if (!lineText.isEmpty() || pictureHeld)
        emit(lineText + held(), width, pictures, LineHeightFor(lineText, pictures > 0, Measure));
}

// The pair is replaced before the single "\r", or "\r\n" would become two breaks. "a\r\n\r\nb"
// gives three paragraphs with an empty one in the middle. An empty text leaves no lines and a
// total height of 0.
void TLxGraphicLabelLineCollection::Layout(const QString& Text, int Width, const TLxGraphicLabelMeasure& Measure)
{
    Clear();
    QString text = Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    FLayoutWidth = Width;
    FTotalHeight = 0;
    if (text.isEmpty())
        return;
    for (const QString& paragraph : text.split(u'\n')) {
        int widest = 0, height = 0;
        LayoutParagraph(paragraph, Measure, FWordWrap, Width, widest, height);
        FTotalHeight += height;
    }
}

// Y is the vertical centre of the line, and each piece of text and each picture is centred on it
// by its own height. The result is the area drawn.
TRect TLxGraphicLabelLineCollection::DrawLine(TCanvas* Canvas, const TLxGraphicLabelLineItem* Line, int X, int Y)
{
    TRect drawn = Rect(X, Y, X, Y);
    int x = X;
    const QStringList pieces = FPictureText.isEmpty() ? QStringList{Line->Text} : Line->Text.split(FPictureText);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString& piece = pieces[i];
        if (!piece.isEmpty()) {
            const TSize size = Canvas->TextExtent(piece);
            const int top = Y - size.cy / 2;
            if (FEnabled) {
                Canvas->TextOut(x, top, piece);
            } else {
                // The highlight copy goes first, one pixel right and down, so that the shadow copy
                // lies over it and the text looks engraved. The font's own colour is then put back
                // for the next piece.
                const TColor colour = Canvas->GetFont()->GetColor();
                Canvas->GetFont()->SetColor(clBtnHighlight);
                Canvas->TextOut(x + 1, top + 1, piece);
                Canvas->GetFont()->SetColor(clBtnShadow);
                Canvas->TextOut(x, top, piece);
                Canvas->GetFont()->SetColor(colour);
            }
            UnionRect(drawn, drawn, Bounds(x, top, size.cx, size.cy));
            x += size.cx;
        }
        // A picture belongs between two neighbouring pieces, so n placeholders give n + 1 pieces
        // and none follows the last.
        if (i + 1 < pieces.size()) {
            if (FPictureAdvance > 0) {
                const int top = Y - FPictureHeight / 2;
                Canvas->Draw(x + 1, top, FPicture->GetGraphic());
                UnionRect(drawn, drawn, Bounds(x + 1, top, FPicture->GetWidth(), FPictureHeight));
            }
            x += FPictureAdvance;
        }
    }
    return drawn;
}

// Rect comes in as the area to draw in and goes out as the area drawn, or as an empty rectangle at
// its top left corner if nothing was drawn. The parameter hides the function of that name, hence
// vcl::Rect.
void TLxGraphicLabelLineCollection::LayoutAndDraw(TCanvas* Canvas, const QString& Text, TRect& Rect)
{
    const TLxGraphicLabelMeasure measure = [Canvas](const QString& Piece) { return Canvas->TextExtent(Piece); };
    Layout(Text, Rect.Width(), measure);
    if (GetCount() == 0) {
        Rect = vcl::Rect(Rect.Left, Rect.Top, Rect.Left, Rect.Top);
        return;
    }
    int top = Rect.Top;
    if (FLayout == tlCenter)
        top = Rect.Top + (Rect.Bottom - Rect.Top - FTotalHeight) / 2;
    else if (FLayout == tlBottom)
        top = Rect.Bottom - FTotalHeight;
    TRect drawn{};
    bool any = false;
    for (int i = 0; i < GetCount(); ++i) {
        const TLxGraphicLabelLineItem* line = GetLine(i);
        int x = Rect.Left;
        if (FAlignment == taRightJustify)
            x = Rect.Right - line->Width;
        else if (FAlignment == taCenter)
            x = Rect.Left + (Rect.Right - Rect.Left - line->Width) / 2;
        // Each line is centred in its own height: the line height, or a taller picture's.
        const TRect r = DrawLine(Canvas, line, x, top + line->Height / 2);
        if (r.Right > r.Left || r.Bottom > r.Top) {
            if (any)
                UnionRect(drawn, drawn, r);
            else
                drawn = r;
            any = true;
        }
        top += line->Height;
    }
    Rect = any ? drawn : vcl::Rect(Rect.Left, Rect.Top, Rect.Left, Rect.Top);
}

// ---------------------------------------------------------------------------------------
// The label

TLxGraphicLabel::TLxGraphicLabel(TComponent* AOwner)
    : TGraphicControl(AOwner), FLines(std::make_unique<TLxGraphicLabelLineCollection>())
{
    // Themes are off here: the label is opaque unless made transparent.
    ControlStyle |= csReplicatable | csOpaque;
    SetBounds(GetLeft(), GetTop(), 200, 50);
    // Catches changes made directly to the picture, which pass through no setter of the label.
    FLines->OnPictureChanged = [this] { LayoutChanged(); };
}

TLxGraphicLabel::~TLxGraphicLabel()
{
    // The callback holds this label's pointer, so it is removed before the members are destroyed.
    FLines->OnPictureChanged = nullptr;
}

// No new lines are made here, since measuring needs the canvas that Paint has at hand.
void TLxGraphicLabel::LayoutChanged()
{
    FLines->Clear();
    Invalidate();
}

void TLxGraphicLabel::SetAlignment(TAlignment Value)
{
    if (Value == FLines->GetAlignment())
        return;
    FLines->SetAlignment(Value);
    LayoutChanged();
}

void TLxGraphicLabel::SetLayout(TTextLayout Value)
{
    if (Value == FLines->GetLayout())
        return;
    FLines->SetLayout(Value);
    LayoutChanged();
}

void TLxGraphicLabel::SetLineHeight(int Value)
{
    if (Value == FLines->GetLineHeight())
        return;
    FLines->SetLineHeight(Value);
    LayoutChanged();
}

void TLxGraphicLabel::SetPictureText(const QString& Value)
{
    if (Value == FLines->GetPictureText())
        return;
    FLines->SetPictureText(Value);
    LayoutChanged();
}

void TLxGraphicLabel::SetWordWrap(bool Value)
{
    if (Value == FLines->GetWordWrap())
        return;
    FLines->SetWordWrap(Value);
    LayoutChanged();
}

bool TLxGraphicLabel::GetTransparent() const
{
    return (ControlStyle & csOpaque) == 0;
}

// Transparency is stored as the absence of csOpaque. It does not affect line breaks, so a repaint
// is enough and the lines are kept.
void TLxGraphicLabel::SetTransparent(bool Value)
{
    if (Value == GetTransparent())
        return;
    if (Value)
        ControlStyle &= ~unsigned(csOpaque);
    else
        ControlStyle |= csOpaque;
    Invalidate();
}

void TLxGraphicLabel::Paint()
{
    TCanvas* canvas = Canvas();
    TRect r = GetClientRect();
    if (!GetTransparent()) {
        canvas->GetBrush()->SetColor(GetColor());
        canvas->GetBrush()->SetStyle(bsSolid);
        canvas->FillRect(r);
    }
    // The fill above needs a solid brush, but text drawn with one would get a filled background,
    // so the brush is cleared before drawing.
    canvas->GetBrush()->SetStyle(bsClear);
    canvas->SetFont(Font());
    // The collection does not see the control's state, so it is passed on before each drawing to
    // choose between plain and engraved text.
    FLines->SetEnabled(GetEnabled());
    FLines->LayoutAndDraw(canvas, GetCaption(), r);
}

// A new width moves the line breaks, and a new height moves text that is centred or set at the
// bottom.
void TLxGraphicLabel::Resize()
{
    TGraphicControl::Resize();
    LayoutChanged();
}

void TLxGraphicLabel::CMTextChanged(TMessage& Message)
{
    TGraphicControl::CMTextChanged(Message);
    LayoutChanged();
}

void TLxGraphicLabel::CMFontChanged(TMessage& Message)
{
    TGraphicControl::CMFontChanged(Message);
    LayoutChanged();
}

void TLxGraphicLabel::CMColorChanged(TMessage& Message)
{
    TGraphicControl::CMColorChanged(Message);
    LayoutChanged();
}

// The enabled state changes only the colours, so it is the repaint in LayoutChanged that counts
// here.
void TLxGraphicLabel::CMEnabledChanged(TMessage& Message)
{
    TGraphicControl::CMEnabledChanged(Message);
    LayoutChanged();
}

void TLxGraphicLabel::CMVisibleChanged(TMessage& Message)
{
    TGraphicControl::CMVisibleChanged(Message);
    LayoutChanged();
}
