/*
 * Lays out and paints formatted text, edge lines, gradients and pixel copies on a TCanvas.
 * DrawText turns its input into a list of lines: paragraphs are split, prefix marks stripped, then
 * wrapping and ellipses applied, and one Measure gives the widths for both layout and painting.
 * Text, edges and gradients take the raw QPainter from GetHandle, change it between save and
 * restore, and then call Refresh so that the canvas derives its pen, brush and font again. Block
 * copies go through the canvas's own CopyRect and DrawImage instead, with CopyMode swapped for the
 * call.
 */
#include "VclGraphUtil.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vcl {

namespace {

// One output line after wrapping. The prefix index counts within this line's text, not within the
// paragraph it came from, and -1 means that nothing is underlined.
struct Line {
    QString text;
    int prefix = -1; // index of the underlined character
};

// Keeps a reference to the font metrics, so it must not outlive them; DrawText holds both on its
// stack for one call.
class Measure {
public:
    Measure(const QFontMetrics& fm, bool expandTabs, int tabWidth) : fm_(fm), expand_(expandTabs), tab_(tabWidth) {}

    // Advances of Text with tabs expanded to the next tab stop from the line's start.
    int Width(const QString& text) const
    {
        if (!expand_ || !text.contains(u'\t'))
            return fm_.horizontalAdvance(text);
        int x = 0;
        for (const QString& part : SplitTabs(text)) {
            // A tab goes to the next multiple of tab_ strictly beyond x: with tab_ 40, x 35 moves
            // to 40 and x 40 moves to 80. A tab width of 0 adds nothing, which also avoids a
            // division by zero.
            if (part == u"\t")
                x = tab_ > 0 ? (x / tab_ + 1) * tab_ : x;
            else
                x += fm_.horizontalAdvance(part);
        }
        return x;
    }

    // Cuts the text into runs and single tabs, in order: "a\t\tb" gives "a", tab, tab, "b". Empty
    // runs are left out.
    static QStringList SplitTabs(const QString& text)
    {
        QStringList parts;
        QString cur;
        for (QChar c : text) {
            if (c == u'\t') {
                if (!cur.isEmpty())
                    parts << cur;
                parts << QStringLiteral("\t");
                cur.clear();
            } else {
                cur += c;
            }
        }
        if (!cur.isEmpty())
            parts << cur;
        return parts;
    }

    bool Expand() const { return expand_; }
    int Tab() const { return tab_; }

private:
    const QFontMetrics& fm_;
    bool expand_;
    int tab_;
};

// Removes the prefix marks; the index of the underlined character, or -1.
int StripPrefix(QString& text)
{
    QString out;
    int prefix = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The mark is skipped and the character after it copied, so "&&" leaves one "&" and sets
        // no prefix. With several marks the last one wins: "&Save &As" gives "Save As" and index
        // 5.
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != u'&')
                prefix = int(out.size());
        } else if (text[i] == u'&') {
            // A lone mark at the very end has no character to underline and is dropped.
            continue;
        }
        out += text[i];
    }
    text = out;
    return prefix;
}

// CR, LF and CRLF each count as one break, and empty lines are kept: "a\r\n\nb" gives "a", "" and
// "b". The last line is added even when empty, so the result has at least one entry.
QStringList SplitLines(const QString& text)
{
    QStringList lines;
    QString cur;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines << cur;
            cur.clear();
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            cur += c;
        }
    }
    lines << cur;
    return lines;
}

// Breaks one paragraph into lines no wider than width, at the break opportunities of the
// text (spaces, and between ideographs); a word wider than the width stands alone unless
// breakWords.
QStringList WrapLine(const QString& text, int width, const Measure& m, bool breakWords)
{
    QStringList out;
    if (text.isEmpty() || m.Width(text) <= width) {
        out << text;
        return out;
    }
    QList<qsizetype> breaks;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    // The finder returns -1 past the last boundary, which ends the loop.
    for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary())
        breaks << p;
    qsizetype start = 0;
    while (start < text.size()) {
        // Takes the farthest break whose text still fits. In a fixed font seven characters wide,
        // "one two three" has breaks at 4, 8 and 13; the first line takes 8, because "one two"
        // without its trailing space is exactly seven.
        qsizetype best = -1;
        for (qsizetype b : breaks) {
            if (b <= start)
                continue;
            if (m.Width(text.mid(start, b - start).trimmed()) <= width)
                best = b;
            else
                break;
        }
        if (best < 0) {
            // Nothing fits: the next word alone, or as many characters as fit.
            auto next = std::find_if(breaks.begin(), breaks.end(), [&](qsizetype b) { return b > start; });
            best = next == breaks.end() ? text.size() : *next;
            if (breakWords) {
                // One character is taken even if it is wider than the width; otherwise start would
                // not move and the outer loop would not end.
                qsizetype n = 1;
                while (start + n < best && m.Width(text.mid(start, n + 1)) <= width)
                    ++n;
                best = start + n;
            }
        }
        QString piece = text.mid(start, best - start);
        while (piece.endsWith(u' '))
            piece.chop(1);
        out << piece;
        start = best;
        // The spaces at the break belong to neither line: they were chopped from the piece above
        // and are skipped here.
        while (start < text.size() && text[start] == u' ')
            ++start;
    }
    return out;
}

const QString kEllipsis = QStringLiteral("...");

// Drops characters from the end until the rest plus the dots fits. The dots alone are the last
// resort, even when they are wider than width.
QString EndEllipsis(const QString& text, int width, const Measure& m, bool atWord)
{
    if (m.Width(text) <= width)
        return text;
    qsizetype n = text.size();
    while (n > 0) {
        --n;
        QString head = text.left(n);
        if (atWord) {
            // Cuts back to the last space and goes on from there, so "one two three" is tried as
            // "one two..." and then "one...". Within the first word no space is left and the cut
            // goes on character by character.
            const qsizetype sp = head.lastIndexOf(u' ');
            if (sp > 0 && sp < n) {
                head = head.left(sp);
                n = sp;
            }
        }
        if (m.Width(head + kEllipsis) <= width)
            return head + kEllipsis;
    }
    return kEllipsis;
}

// Keeps the last part of a path (after the last separator) and as much of its start as
// fits, with "..." between them.
QString PathEllipsis(const QString& text, int width, const Measure& m)
{
    if (m.Width(text) <= width)
        return text;
    const qsizetype sep = std::max(text.lastIndexOf(u'\\'), text.lastIndexOf(u'/'));
    if (sep < 0)
        return EndEllipsis(text, width, m, false);
    // The tail keeps its separator, so "C:\dir\file.txt" is first tried as "C:\dir...\file.txt"
    // and then loses the characters of its start one by one.
    const QString tail = text.mid(sep);
    for (qsizetype n = sep; n >= 0; --n) {
        const QString candidate = text.left(n) + kEllipsis + tail;
        if (m.Width(candidate) <= width)
            return candidate;
    }
    // The tail itself is not shortened, so this result may be wider than width.
    return kEllipsis + tail;
}

// Repeats the tab arithmetic of Measure::Width while painting, so that the runs land where the
// measured widths put them. A change to one of the two needs the same change in the other.
void DrawLineText(QPainter& p, int x, int baseline, const QString& text, const Measure& m, const QFontMetrics& fm)
{
    if (!m.Expand() || !text.contains(u'\t')) {
        p.drawText(QPoint(x, baseline), text);
        return;
    }
    int dx = 0;
    for (const QString& part : Measure::SplitTabs(text)) {
        if (part == u"\t") {
            dx = m.Tab() > 0 ? (dx / m.Tab() + 1) * m.Tab() : dx;
        } else {
            p.drawText(QPoint(x + dx, baseline), part);
            dx += fm.horizontalAdvance(part);
        }
    }
}

} // namespace

int DrawText(TCanvas* Canvas, const QString& Text, TRect& Rect, std::uint32_t Format)
{
    // A named QString selects the overload below instead of this one again. With DT_MODIFYSTRING
    // cleared, nothing is written back.
    QString copy = Text;
    return DrawText(Canvas, copy, Rect, Format & ~std::uint32_t(DT_MODIFYSTRING));
}

int DrawText(TCanvas* Canvas, QString& Text, TRect& Rect, std::uint32_t Format)
{
    if (!Canvas)
        return 0;
    QPainter* p = Canvas->GetHandle();
    const QFont font = Canvas->GetFont()->ToQFont();
    // Text can be measured without a painter: the metrics then come from the canvas's device, or
    // from the font alone.
    QPaintDevice* device = p ? p->device() : Canvas->Device();
    const QFontMetrics fm = device ? QFontMetrics(font, device) : QFontMetrics(font);
    const int tabChars = (Format & DT_TABSTOP) ? int((Format >> 8) & 0xFF) : 8;
    // Tab stops are given in characters and turned into pixels here: 8 characters of average width
    // 6 put a stop every 48 pixels.
    const Measure m(fm, (Format & DT_EXPANDTABS) != 0, tabChars * fm.averageCharWidth());
    const int lineHeight = fm.height() + ((Format & DT_EXTERNALLEADING) ? std::max(0, fm.leading()) : 0);
    const int width = Rect.Width();
    const bool ellipsis = (Format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) != 0;

    QString text = Text;
    // The CRLF pair goes first, so that it becomes one blank and not two.
    if (Format & DT_SINGLELINE)
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\r', u' ').replace(u'\n', u' ');

    QList<Line> lines;
    for (QString para : (Format & DT_SINGLELINE) ? QStringList{text} : SplitLines(text)) {
        int prefix = -1;
        // The marks are removed before wrapping, because they must not count towards the width of
        // a line.
        if (!(Format & DT_NOPREFIX))
            prefix = StripPrefix(para);
        QStringList parts{para};
        if ((Format & DT_WORDBREAK) && !(Format & DT_SINGLELINE))
            parts = WrapLine(para, width, m, (Format & DT_EDITCONTROL) != 0);
        // The parts come in order, so each search starts after the previous part. Without the
        // offset a repeated word would be found at its first place and the underline could land on
        // the wrong line.
        qsizetype offset = 0;
        for (const QString& part : parts) {
            Line l;
            l.text = part;
            // Moves the prefix from the paragraph to the line that holds it: index 10 in a part
            // that starts at 8 becomes 2.
            const qsizetype at = para.indexOf(part, offset);
            if (prefix >= 0 && at >= 0 && prefix >= at && prefix < at + part.size())
                l.prefix = int(prefix - at);
            if (at >= 0)
                offset = at + part.size();
            lines << l;
        }
    }
    if (ellipsis) {
        for (Line& l : lines) {
            const QString before = l.text;
            if (Format & DT_PATH_ELLIPSIS)
                l.text = PathEllipsis(l.text, width, m);
            else
                l.text = EndEllipsis(l.text, width, m, (Format & DT_WORD_ELLIPSIS) != 0);
            if (l.text != before && l.prefix >= int(l.text.size()) - 3)
                l.prefix = -1;
        }
        // Text comes back without its prefix marks and with the lines joined by CRLF. Without an
        // ellipsis flag it is left alone.
        if (Format & DT_MODIFYSTRING) {
            QStringList shown;
            for (const Line& l : lines)
                shown << l.text;
            Text = shown.join(QStringLiteral("\r\n"));
        }
    }

    // A text that shows nothing takes no room: callers that measure an empty caption
    // add a blank to get a line's height.
    if (std::all_of(lines.begin(), lines.end(), [](const Line& l) { return l.text.isEmpty(); }) && lines.size() == 1) {
        if (Format & DT_CALCRECT) {
            Rect.Right = Rect.Left;
            Rect.Bottom = Rect.Top;
        }
        return 0;
    }
    int widest = 0;
    for (const Line& l : lines)
        widest = std::max(widest, m.Width(l.text));
    const int total = int(lines.size()) * lineHeight;
    int top = Rect.Top;
    if (Format & DT_SINGLELINE) {
        if (Format & DT_VCENTER)
            top = Rect.Top + (Rect.Height() - lineHeight) / 2;
        else if (Format & DT_BOTTOM)
            top = Rect.Bottom - lineHeight;
    }

    // Comes before the painter is required, so measuring works without one. Left and top stay
    // where they are, whatever the alignment.
    if (Format & DT_CALCRECT) {
        Rect.Right = Rect.Left + widest;
        Rect.Bottom = Rect.Top + total;
        return total;
    }
    if (!p)
        return 0;

    p->save();
    // A clip already on the painter is narrowed, not replaced, so the text stays within the area
    // set earlier.
    if (!(Format & DT_NOCLIP))
        p->setClipRect(ToQRect(Rect), p->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    p->setFont(font);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->setBackgroundMode(Qt::TransparentMode);
    const QColor color = ColorToQColor(Canvas->GetFont()->GetColor());
    const bool opaque = Canvas->GetBkMode() == OPAQUE;
    const QColor back = ColorToQColor(Canvas->GetBrush()->GetColor());
    int y = top;
    for (const Line& l : lines) {
        const int w = m.Width(l.text);
        int x = Rect.Left;
        // A line wider than Rect gets a negative offset and sticks out on both sides, where the
        // clip cuts it unless DT_NOCLIP is set.
        if (Format & DT_CENTER)
            x = Rect.Left + (width - w) / 2;
        else if (Format & DT_RIGHT)
            x = Rect.Right - w;
        if (opaque && !l.text.isEmpty())
            p->fillRect(QRect(x, y, w, lineHeight), back);
        p->setPen(color);
        if (!(Format & DT_PREFIXONLY))
            DrawLineText(*p, x, y + fm.ascent(), l.text, m, fm);
        // The underline is a filled bar below the baseline. Its left end is measured through m, so
        // that tabs before the prefix count.
        if (l.prefix >= 0 && !(Format & DT_HIDEPREFIX)) {
            const int ux = x + m.Width(l.text.left(l.prefix));
            const int uw = fm.horizontalAdvance(l.text.mid(l.prefix, 1));
            p->fillRect(QRect(ux, y + fm.ascent() + fm.underlinePos(), uw, std::max(1, fm.lineWidth())), color);
        }
        y += lineHeight;
    }
    p->restore();
    Canvas->Refresh();
    return (top - Rect.Top) + total;
}

namespace {

struct EdgeColors {
    TColor topLeft;
    TColor bottomRight;
};

// Paints one ring, one pixel wide, and shrinks r by the sides it drew. The next call therefore
// draws just inside it, and what is left at the end is the inside of the edge.
void DrawEdgeLines(QPainter& p, QRect& r, std::uint32_t flags, const EdgeColors& c)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const QColor tl = ColorToQColor(c.topLeft), br = ColorToQColor(c.bottomRight);
    // Top and left first, so that the bottom-right colour takes the two far corners.
    if (flags & BF_TOP)
        p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), tl);
    if (flags & BF_LEFT)
        p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), tl);
    if (flags & BF_BOTTOM)
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), br);
    if (flags & BF_RIGHT)
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), br);
    r.adjust((flags & BF_LEFT) ? 1 : 0, (flags & BF_TOP) ? 1 : 0, (flags & BF_RIGHT) ? -1 : 0, (flags & BF_BOTTOM) ? -1 : 0);
}

} // namespace

bool DrawEdge(TCanvas* Canvas, TRect& Rect, std::uint32_t Edge, std::uint32_t Flags)
{
    QPainter* p = Canvas ? Canvas->GetHandle() : nullptr;
    if (!p)
        return false;
    p->save();
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    QRect r = ToQRect(Rect);
    // The outer ring has to be drawn before the inner one, because each call shrinks r.
    const std::uint32_t outer = Edge & BDR_OUTER, inner = Edge & BDR_INNER;
    // Mono and flat edges use one colour for all sides, so raised and sunken look alike. BF_MONO
    // wins if both are set.
    if (Flags & BF_MONO) {
        if (outer)
            DrawEdgeLines(*p, r, Flags, {clWindowFrame, clWindowFrame});
        if (inner)
            DrawEdgeLines(*p, r, Flags, {clWindow, clWindow});
    } else if (Flags & BF_FLAT) {
        if (outer)
            DrawEdgeLines(*p, r, Flags, {clBtnShadow, clBtnShadow});
        if (inner)
            DrawEdgeLines(*p, r, Flags, {clBtnFace, clBtnFace});
    } else {
        // BF_SOFT swaps the top-left colours of the outer and inner rings; the bottom-right
        // colours stay. If the raised and sunken bits of a ring are both set, raised wins.
        const bool soft = (Flags & BF_SOFT) != 0;
        if (outer & BDR_RAISEDOUTER)
            DrawEdgeLines(*p, r, Flags, {soft ? clBtnHighlight : cl3DLight, cl3DDkShadow});
        else if (outer & BDR_SUNKENOUTER)
            DrawEdgeLines(*p, r, Flags, {soft ? cl3DDkShadow : clBtnShadow, clBtnHighlight});
        if (inner & BDR_RAISEDINNER)
            DrawEdgeLines(*p, r, Flags, {soft ? cl3DLight : clBtnHighlight, clBtnShadow});
        else if (inner & BDR_SUNKENINNER)
            DrawEdgeLines(*p, r, Flags, {soft ? clBtnShadow : cl3DDkShadow, cl3DLight});
    }
    if ((Flags & BF_MIDDLE) && r.width() > 0 && r.height() > 0)
        p->fillRect(r, ColorToQColor((Flags & BF_MONO) ? clWindow : clBtnFace));
    p->restore();
    Canvas->Refresh();
    if (Flags & BF_ADJUST)
        Rect = FromQRect(r);
    return true;
}

bool GradientFillRect(TCanvas* Canvas, const TRect& Rect, TColor StartColor, TColor EndColor, std::uint32_t Mode)
{
    QPainter* p = Canvas ? Canvas->GetHandle() : nullptr;
    if (!p || Rect.IsEmpty())
        return false;
    // System colours must be resolved first, since the mixing below works on the red, green and
    // blue bytes.
    const TColor a = ColorToRGB(StartColor), b = ColorToRGB(EndColor);
    const bool vertical = Mode == GRADIENT_FILL_RECT_V;
    const int steps = vertical ? Rect.Height() : Rect.Width();
    // i stops at steps - 1, so the first strip has the start colour and the last is one step short
    // of the end colour: 0 to 200 in 4 steps gives 0, 50, 100, 150.
    auto mix = [&](int from, int to, int i) { return from + (to - from) * i / steps; };
    p->save();
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (int i = 0; i < steps; ++i) {
        const QColor c(mix(GetRValue(a), GetRValue(b), i), mix(GetGValue(a), GetGValue(b), i), mix(GetBValue(a), GetBValue(b), i));
        if (vertical)
            p->fillRect(QRect(Rect.Left, Rect.Top + i, Rect.Width(), 1), c);
        else
            p->fillRect(QRect(Rect.Left + i, Rect.Top, 1, Rect.Height()), c);
    }
    p->restore();
    Canvas->Refresh();
    return true;
}

bool BitBlt(TCanvas* Dest, int X, int Y, int Width, int Height, TCanvas* Src, int XSrc, int YSrc, TCopyMode Rop)
{
    return StretchBlt(Dest, X, Y, Width, Height, Src, XSrc, YSrc, Width, Height, Rop);
}

bool StretchBlt(TCanvas* Dest, int X, int Y, int Width, int Height, TCanvas* Src, int XSrc, int YSrc, int SrcWidth,
                int SrcHeight, TCopyMode Rop)
{
    if (!Dest || !Dest->GetHandle())
        return false;
    // CopyMode belongs to the canvas's user, so it is borrowed for this call and put back
    // afterwards.
    const TCopyMode mode = Dest->CopyMode;
    Dest->CopyMode = Rop;
    if (Src)
        Dest->CopyRect(Bounds(X, Y, Width, Height), Src, Bounds(XSrc, YSrc, SrcWidth, SrcHeight));
    else
        Dest->DrawImage(Bounds(X, Y, Width, Height), QImage(), QRect()); // the raster operations without a source
    Dest->CopyMode = mode;
    // True means that Dest has a painter; CopyRect does not report whether the source had an image
    // to copy.
    return true;
}

void DrawFocusRect(TCanvas* Canvas, const TRect& Rect)
{
    if (Canvas)
        Canvas->DrawFocusRect(Rect);
}

} // namespace vcl
