/*
 * Rewrites the styles of a loaded page so that its content fits a printing width. AdjustPage is
 * the entry: it widens borders on a strongly zoomed screen, shifts the body and hands it to
 * FitElementWidths. That method settles the width of one element, has KesMeasureChildWidths share
 * the result out among the children, and calls itself for each measured child. Widths thus travel
 * from the top down, while FLadderWidth carries the width of the latest ladder row or box to the
 * elements below it.
 */
#include "LxPrintLayout.h"

#include "WebDocument.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Elements that take the width of their text: never given one.
const QString kInlineTags = QStringLiteral(
    ",LI,UL,OL,P,SPAN,EM,STRONG,ABBR,ACRONYM,DFN,Q,CITE,SUP,SUB,CODE,VAR,KBD,SAMP,BDO,FONT,BIG,SMALL,B,I,S,STRIKE,U,"
    "TT,A,LABEL,BASEFONT,BR,INPUT,SCRIPT,MAP,");
// The same without the list elements: children that are not measured.
const QString kSkippedTags = QStringLiteral(
    ",P,SPAN,EM,STRONG,ABBR,ACRONYM,DFN,Q,CITE,SUP,SUB,CODE,VAR,KBD,SAMP,BDO,FONT,BIG,SMALL,B,I,S,STRIKE,U,TT,A,LABEL,"
    "BASEFONT,BR,INPUT,SCRIPT,MAP,");
const QString kBlockTags = QStringLiteral(",DIV,TABLE,TBODY,TR,TD,IMG,UL,OL,LI,DL,DT,DD,");

// The lists and the lookup both put a comma on each side of a tag, so only whole tags match: B is
// not found in ",BIG,". Tag must be upper case.
bool InList(const QString& List, const QString& Tag)
{
    return List.contains(u',' + Tag + u',');
}

bool Same(const QString& A, const char* B)
{
    return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0;
}

QString Px(int Value)
{
    return QString::number(Value) + QStringLiteral("px");
}

} // namespace

int KesRoundEven(double Value)
{
    // nearbyint follows the current rounding mode, by default nearest with halves to even: 1.5 and
    // 2.5 both give 2.
    return int(std::nearbyint(Value));
}

// ---------------------------------------------------------------------------------------

THTMLChildWidthItem* THTMLChildWidthCollection::AddChild(bool IsCell, int Index, int Left, int Width, int PrintWidth)
{
    auto* item = new THTMLChildWidthItem;
    item->IsCell = IsCell;
    // Above a fifth of the printing width: with 900 to print on, 181 is wide (905) and 180 is not
    // (900).
    item->IsWide = 5 * Width > PrintWidth;
    item->Index = Index;
    item->Left = Left;
    item->Width = Width;
    item->NewLeft = Left;
    item->NewWidth = Width;
    int at = GetCount();
    // Keeps the list in falling width, which KesMeasureChildWidths relies on when it compares a
    // cell with the next narrower one. An item's position therefore differs from its Index.
    for (int i = 0; i < GetCount(); ++i) {
        if (Item(i)->Width <= Width) {
            at = i;
            break;
        }
    }
    Insert(at, item);
    if (IsCell) {
        ++CellCount;
        if (item->IsWide)
            ++WideCellCount;
        TotalCellWidth += Width;
    }
    return item;
}

int THTMLChildWidthCollection::NextCellWidth(int Position) const
{
    for (int i = Position + 1; i < GetCount(); ++i)
        if (Item(i)->IsCell)
            return Item(i)->Width;
    return 0;
}

// ---------------------------------------------------------------------------------------

bool KesWidenPxValue(const QString& Text, QString& NewText, double MinWidth)
{
    NewText = Text;
    const qsizetype px = Text.indexOf(QLatin1String("px"), 0, Qt::CaseInsensitive);
    if (px <= 0)
        return false;
    qsizetype start = px;
    // Steps back over ASCII digits only, as isDigit also accepts the digits of other scripts.
    while (start > 0 && Text.at(start - 1).isDigit() && Text.at(start - 1).unicode() < 128)
        --start;
    if (start == px)
        return false;
    bool ok = false;
    // A number too large for int fails the conversion and leaves the text alone, as does 0, so a
    // border of no width stays that way.
    const int n = Text.mid(start, px - start).toInt(&ok);
    if (!ok || n <= 0)
        return false;
    // With MinWidth 1.5, "1px solid" becomes "2px solid", while "3px solid" stays because 2 is
    // below 3.
    int c = KesRoundEven(MinWidth);
    if (c <= 1)
        c = 2;
    if (c < n)
        return false;
    NewText = Text.left(start) + QString::number(c) + Text.mid(px);
    return NewText != Text;
}

void KesWidenStyleBorders(web::Document* Document, const TLxPrintLog& Log, double MinWidth)
{
    if (!Document)
        return;
    static const char* const names[] = {"border", "border-top", "border-left", "border-bottom", "border-right"};
    static const char* const logNames[] = {"CSS.Border", "CSS.BorderTop", "CSS.BorderLeft", "CSS.BorderBottom",
                                           "CSS.BorderRight"};
    // An exception ends the pass over the remaining rules; borders widened before it stay widened.
    try {
        for (web::StyleSheet* sheet : Document->styleSheets()) {
            for (int i = 0; sheet && i < sheet->ruleCount(); ++i) {
                web::StyleRule* rule = sheet->rule(i);
                if (!rule)
                    continue;
                web::Style style = rule->style();
                for (int k = 0; k < 5; ++k) {
                    const QString name = QLatin1String(names[k]);
                    const QString value = style.getPropertyValue(name);
                    QString widened;
                    if (value.isEmpty() || !KesWidenPxValue(value, widened, MinWidth))
                        continue;
                    style.setProperty(name, widened);
                    if (Log)
                        Log(QLatin1String(logNames[k]) + QStringLiteral("=") + value + QStringLiteral(" -> ") + widened
                            + QStringLiteral(" (") + rule->selectorText + u')');
                }
            }
        }
    } catch (const std::exception&) {
    }
}

bool KesGetElementOffset(web::Element* Element, int& Left, int& Width)
{
    Left = 0;
    Width = 0;
    if (!Element)
        return false;
    Left = Element->offsetLeft();
    Width = Element->offsetWidth();
    return true;
}

QString KesGetElementAttribute(web::Element* Element, const QString& Name)
{
    return Element ? Element->getAttribute(Name) : QString();
}

std::unique_ptr<THTMLChildWidthCollection> KesMeasureChildWidths(const QList<web::Element*>& Children, int PrintWidth,
                                                                  bool Force, const TLxPrintLog& Log)
{
    auto list = std::make_unique<THTMLChildWidthCollection>();
    for (int i = 0; i < Children.size(); ++i) {
        web::Element* child = Children.at(i);
        const QString tag = child->tagName().toUpper();
        if (InList(kSkippedTags, tag))
            continue;
        // A tag in neither list counts only when it has child elements, which may need fitting
        // themselves.
        if (!InList(kBlockTags, tag) && child->children().isEmpty())
            continue;
        int left = 0, width = 0;
        if (KesGetElementOffset(child, left, width) && width > 0)
            list->AddChild(tag == QLatin1String("TD"), i, left, width, PrintWidth);
        else if (Log)
            Log(QStringLiteral("xx ") + tag + u'.' + child->className() + QStringLiteral(":NoLeftWidth"));
    }
    if (list->GetCount() == 0)
        return nullptr;
    // An only child is offered the full printing width even when it is narrower; outside a ladder
    // FitElementWidths ignores such an increase.
    if (list->GetCount() == 1) {
        list->Item(0)->NewWidth = PrintWidth;
        return list;
    }
    // The pixels by which the cells together overrun the printing width. Each shrunk cell lowers
    // it, and once it is 0 or less the remaining cells are treated like other blocks.
    int excess = list->TotalCellWidth - PrintWidth;
    for (int i = 0; i < list->GetCount(); ++i) {
        THTMLChildWidthItem* item = list->Item(i);
        int width = item->Width;
        if (item->IsCell && excess > 0) {
            // The lead over the next narrower cell; for the last cell it is the whole width, as
            // NextCellWidth then returns 0.
            const int gap = item->Width - list->NextCellWidth(i);
            int shrink = 0;
            if (item->IsWide) {
                // Takes the largest share of the excess that still leaves this cell wider than the
                // next. Cells of 600, 300 and 200 on 900 have an excess of 200 and a first gap of
                // 300, so k = 1 cuts 600 to 400. Were the excess 400, k = 2 would take 200 and
                // leave 200 for the later cells.
                for (int k = 1; k <= list->WideCellCount; ++k) {
                    if (excess / k < gap) {
                        shrink = excess / k;
                        break;
                    }
                }
            }
            // No share fitted or the cell is not wide, so it gives an even part. That part is 0
            // once the excess is smaller than the number of cells, and the cell then keeps its
            // width up to PrintWidth.
            if (shrink <= 0)
                shrink = excess / list->CellCount;
            if (shrink > 0) {
                width = item->Width - shrink;
                excess -= shrink;
            } else {
                width = std::min(item->Width, PrintWidth);
            }
            width = std::min(width, PrintWidth);
        } else if (Force) {
            width = PrintWidth;
        } else {
            // Also holds the right edge inside: at Left 100 a block 850 wide gets 800 of 900.
            width = std::min(std::min(item->Width, PrintWidth), PrintWidth - item->Left);
        }
        if (!Force)
            width = std::min(width, item->Width);
        item->NewWidth = width;
        if (Log)
            Log(QStringLiteral("-- ") + Children.at(item->Index)->tagName() + QStringLiteral(":DefW=")
                + QString::number(item->Width) + QStringLiteral(":NewW=") + QString::number(item->NewWidth)
                + QStringLiteral(":PrtW=") + QString::number(PrintWidth));
    }
    return list;
}

// ---------------------------------------------------------------------------------------

void TLxPrintLayoutFitter::FitElementWidths(web::Element* Element, int Left, int DefWidth, int NewWidth,
                                            int ParentWidth, bool InLadder)
{
    // Left and DefWidth are the element's measured place and width, NewWidth is the room offered
    // to it and ParentWidth the width its parent ended with. InLadder is true below a ladder row
    // or box.
    if (!Element)
        return;
    const QString tag = Element->tagName().toUpper();
    const QString cls = Element->className();
    const bool image = tag == QLatin1String("IMG");
    const bool inlineImage = image && (Same(cls, "fntimg") || Same(cls, "inline"));
    const bool row = Same(cls, "ldrrow") && tag == QLatin1String("DIV");
    // Only a ladder DIV that is not already inside a ladder is the box; one met further down is a
    // ladderChild, which gets a new left position as well.
    const bool ladderBox = Same(cls, "ladder") && tag == QLatin1String("DIV") && !InLadder;
    const bool ladderChild = Same(cls, "ladder") && InLadder;
    int p = DefWidth;
    try {
        QString log = (InLadder ? QStringLiteral("*") : QString()) + tag + u'.' + cls + QStringLiteral(":DefW=")
                      + QString::number(DefWidth) + QStringLiteral(":NewW=") + QString::number(NewWidth);
        if (image) {
            log += u' ' + KesGetElementAttribute(Element, QStringLiteral("src"));
            if (!inlineImage && DefWidth > 50) {
                int left = 0, width = 0;
                if (KesGetElementOffset(Element, left, width)) {
                    if (ladderChild)
                        left = 0;
                    // Takes the image's offset off the offered room, then divides the zoom out:
                    // 900 offered, left 100 and zoom 200 give 400. The 64-bit product keeps the
                    // multiplication from overflowing.
                    const int q = FImageZoom > 0 ? int((qint64(NewWidth) - left) * 100 / FImageZoom) : NewWidth;
                    if (DefWidth >= q) {
                        p = q;
                        log += QStringLiteral(":NewImage=") + QString::number(q) + QStringLiteral("px:(DefL=")
                               + QString::number(left) + QStringLiteral(",DefW=") + QString::number(width)
                               + QStringLiteral(",NewW=") + QString::number(NewWidth) + u')';
                    }
                } else {
                    p = NewWidth;
                }
            }
        } else if (!InList(kInlineTags, tag)) {
            p = ladderBox ? ParentWidth : NewWidth;
        }
        web::Style style = Element->style();
        // Outside a ladder an element may only shrink; inside one it may also grow. The height
        // goes to auto so that it follows the new width.
        if (p < DefWidth || ((InLadder || ladderBox) && p != DefWidth)) {
            style.setProperty(QStringLiteral("height"), QStringLiteral("auto"));
            style.setProperty(QStringLiteral("width"), Px(p));
            log += QStringLiteral(":NewSize");
        } else {
            log += QStringLiteral(":DefSize");
            // The offer is dropped, so the children are shared out over the width the element
            // really keeps.
            p = DefWidth;
        }
        int shownLeft = Left;
        if (ladderChild) {
            // Sets the element against the right edge of its room: 400 wide in 900, it starts at
            // 500.
            shownLeft = NewWidth - p;
            style.setProperty(QStringLiteral("left"), Px(shownLeft));
        }
        log += QStringLiteral("(L:") + QString::number(shownLeft) + QStringLiteral("px,W:") + QString::number(p)
               + QStringLiteral("px)");
        if (FLog)
            FLog(log);
        // Must be set before the recursion below, which passes it down as the offered width.
        if (row || ladderBox)
            FLadderWidth = p;
    } catch (const std::exception&) {
    }
    const QList<web::Element*> children = Element->children();
    const bool ladder = row || ladderBox || InLadder;
    // Comes after the style changes, so that the children are measured inside the resized element.
    std::unique_ptr<THTMLChildWidthCollection> measured = KesMeasureChildWidths(children, p, row || InLadder, FLog);
    if (!measured)
        return;
    for (int i = 0; i < measured->GetCount(); ++i) {
        const THTMLChildWidthItem* item = measured->Item(i);
        if (item->Index < 0 || item->Index >= children.size())
            continue;
        // Below a ladder a child is offered the ladder width, not its measured share. The field is
        // read anew in each turn, so a row nested in an earlier child can change it for later
        // ones.
        FitElementWidths(children.at(item->Index), item->Left, item->Width, ladder ? FLadderWidth : item->NewWidth, p,
                         ladder);
    }
}

void TLxPrintLayoutFitter::AdjustPage(web::Document* Document, web::Element* Body, const QString& Url, bool LowSpec)
{
    if (!Document || !Body)
        return;
    const int z = FScreenZoom;
    // At 150 percent the least border is 1.5, which becomes 2px; at 300 percent it is 3px.
    if (z > 148)
        KesWidenStyleBorders(Document, FLog, z / 100.0);
    int left = 0, width = 0;
    KesGetElementOffset(Body, left, width);
    // With zoom 150, left 10 and a body 1440 wide, rightSP is 30, conW 1440, newLeft 20 and the
    // width to fit 1410.
    const int rightSP = width * 20 / 960;
    const int conW = z * 960 / 100;
    const int cw = LowSpec ? width : conW;
    const int newLeft = (left + rightSP) / 2;
    Body->style().setProperty(QStringLiteral("left"), Px(newLeft));
    if (FLog)
        FLog(Url + QStringLiteral(" :MaxWidth=") + QString::number(cw - rightSP) + QStringLiteral("px:MaxW=")
             + QString::number(left + cw) + QStringLiteral("px:Left=") + QString::number(newLeft)
             + QStringLiteral("px:OfffW=") + QString::number(width) + QStringLiteral("px:ConW=") + QString::number(conW)
             + QStringLiteral("px:RightSP=") + QString::number(rightSP) + QStringLiteral("px:Image=")
             + QString::number(FImageZoom) + QStringLiteral("%:DSP=") + QString::number(z) + u'%');
    // A body no wider than the offer keeps its width, but its descendants are still fitted.
    FitElementWidths(Body, newLeft, width, cw - rightSP, cw - rightSP, false);
}
