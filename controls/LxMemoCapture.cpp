// A new memo from the user's selection: which words of which block are marked, at which
// character of the block's text, with enough of their surroundings to find them again;
// then the memo's element file and its anchor in the page.

#include "LxMemoViewer.h"

#include "LxDisplayScaleView.h"
#include "LxUserDataTreeCollection.h"
#include "OstHTMLDocument.h"
#include "OstIEHtmlUtl.h"
#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "kesLxFovIOManager.h"

#include "WebDocument.h"
#include "WebTextRange.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");

bool Same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Without leading and trailing characters of code 32 or below.
QString TrimLow(const QString& text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && text.at(from).unicode() <= 32)
        ++from;
    while (to > from && text.at(to - 1).unicode() <= 32)
        --to;
    return text.mid(from, to - from);
}

QString TokenText(const TOstIEHtmlElement* t)
{
    QString s;
    if (t)
        t->ReadText(s);
    return s;
}

bool IsText(const TOstIEHtmlElement* t) { return t && t->Kind == TOstIEHtmlElement::TextToken; }

// HTML of tokens First..Last; empty for an empty stretch (the list's own range rule would
// read a stretch past the end as the whole list).
QString HtmlOf(TOstIEHtmlElementCollection& tokens, int first, int last)
{
    if (first < 0 || last >= tokens.Count() || first > last)
        return QString();
    QString html;
    tokens.GetHtml(first, last, false, false, QString(), html);
    return html;
}

// Plain text of tokens First..Last, with the same rule as HtmlOf: an empty or invalid stretch
// gives an empty string. WidenSelection depends on this when one side has no tokens and its last
// index is -1.
QString PlainOf(const TOstIEHtmlElementCollection& tokens, int first, int last)
{
    if (first < 0 || last >= tokens.Count() || first > last)
        return QString();
    QString text;
    tokens.GetRangeText(first, last, false, text);
    return text;
}

// The run of Pattern in Tokens from the token From on, every match option set.
bool FindRun(const TOstIEHtmlElementCollection& tokens, const TOstIEHtmlElementCollection& pattern, int from,
             int& start, int& last)
{
    // Tries each token as the start of a match and takes the first that fits. The outputs are
    // written only on success, and a caller that goes on from last + 1 finds the next run that
    // does not overlap this one.
    for (int at = std::max(from, 0); at < tokens.Count(); ++at) {
        const int l = tokens.MatchSequence(&pattern, true, at, true, true, true);
        if (l >= 0) {
            start = at;
            last = l;
            return true;
        }
    }
    return false;
}

void DeleteToken(TOstIEHtmlElementCollection& tokens, int index)
{
    if (index >= 0 && index < tokens.Count())
        tokens.Delete(index);
}

} // namespace

bool KesIsMemoTextLength(const QString& Text)
{
    // The limits apply to the trimmed text, so a selection of blanks alone counts as empty.
    const qsizetype n = TrimLow(Text).size();
    return n >= 1 && n <= 2048;
}

bool TLxMemoFunctionViewer::HasMemoToken(const TOstIEHtmlElementCollection* Tokens, bool FramesOnly)
{
    if (!Tokens)
        return false;
    for (int i = 0; i < Tokens->Count(); ++i) {
        const TOstIEHtmlElement* t = Tokens->GetItem(i);
        // With FramesOnly a memo anchor is tolerated, and only a frame or a hide box counts.
        if (IsMemoFrameToken(t) || IsHideBoxToken(t) || (!FramesOnly && IsMemoAnchorToken(t)))
            return true;
    }
    return false;
}

bool TLxMemoFunctionViewer::HasBlockToken(const TOstIEHtmlElementCollection* Tokens, int First, int Last)
{
    if (!Tokens || Tokens->Count() == 0)
        return false;
    // Out-of-range bounds are pulled in rather than refused: a First below 0 starts at the first
    // token, and a Last of -1 means the final one, so 0 and -1 together test the whole list.
    First = std::max(First, 0);
    if (Last < 0 || Last >= Tokens->Count())
        Last = Tokens->Count() - 1;
    for (int i = First; i <= Last; ++i) {
        const TOstIEHtmlElement* t = Tokens->GetItem(i);
        if (!IsText(t) && IsBlockTag(t->Name))
            return true;
    }
    return false;
}

bool TLxMemoFunctionViewer::GetTextTokenRange(TOstIEHtmlElementCollection* Tokens, int& First, int& Last)
{
    First = Last = -1;
    if (!Tokens)
        return false;
    for (int i = 0; i < Tokens->Count(); ++i) {
        const TOstIEHtmlElement* t = Tokens->GetItem(i);
        // Text tokens that are a bare line break do not count as text, so they cannot set either
        // end of the range.
        if (IsText(t) && t->Markup != kCrLf) {
            if (First < 0)
                First = i;
            Last = i;
        }
    }
    if (First < 0)
        return false;
    Tokens->PairTags();
    const int first = First, last = Last;
    // Widens the range so that a tag between the texts is not parted from its partner. With a
    // start tag at 0, text at 1, the end tag at 2 and text at 3, the texts span 1 to 3; the end
    // tag at 2 pulls First back to 0. Only the tags of the original span are looked at, not those
    // gained by widening.
    for (int i = first; i <= last; ++i) {
        TOstIEHtmlElement* t = Tokens->GetItem(i);
        if (t->Kind == TOstIEHtmlElement::StartTag) {
            if (TOstIEHtmlElement* end = t->GetEndTag(); end && end->GetIndex() > Last)
                Last = end->GetIndex();
        } else if (t->Kind == TOstIEHtmlElement::EndTag) {
            if (TOstIEHtmlElement* start = t->GetStartTag(); start && start->GetIndex() < First)
                First = start->GetIndex();
        }
    }
    return 0 <= First && First <= Last;
}

web::Element* TLxMemoFunctionViewer::GetBlockElement(web::Element* Element)
{
    web::Element* top = nullptr;
    for (web::Element* e = Element; e; e = e->parentElement()) {
        // The nearest element that is not inline wins. If the whole chain is inline, its topmost
        // element is returned, and null only for a null Element.
        if (!IsInlineElement(e))
            return e;
        top = e;
    }
    return top;
}

bool TLxMemoFunctionViewer::IsInsideMemo(const web::Element* Element)
{
    for (const web::Element* e = Element; e; e = e->parentElement())
        if (IsMemoAnchor(e) || IsMemoFrame(e) || IsHideBox(e))
            return true;
    return false;
}

// Fetches the user's selection and, where its HTML shows that an element with an id encloses all
// the selected text, moves the range to exactly that element's text. Returns null when there is no
// usable selection or its length is out of bounds; HTML without tags, or that cannot be parsed,
// leaves the range as selected.
std::unique_ptr<web::TextRange> TLxMemoFunctionViewer::GetMemoSelection()
{
    TOstHTMLDocument* d = UsableDocument(false);
    web::Document* doc = d ? d->GetDocument() : nullptr;
    if (!doc)
        return nullptr;
    std::unique_ptr<web::TextRange> range = doc->selection().createRange();
    if (!range || !KesIsMemoTextLength(range->text()))
        return nullptr;
    const QString html = range->htmlText().trimmed();
    if (html.isEmpty())
        return nullptr;
    if (!html.contains(QLatin1Char('<')))
        return range;
    TOstIEHtmlElementCollection tokens;
    if (!tokens.Parse(html, false, QString(), false))
        return range;
    tokens.PairTags();
    int last = -1;
    // The last token with visible text marks how far an element must reach to count as enclosing
    // the selection.
    for (int i = 0; i < tokens.Count(); ++i)
        if (IsText(tokens.GetItem(i)) && !TokenText(tokens.GetItem(i)).trimmed().isEmpty())
            last = i;
    QString candidate;
    for (int i = 0; i < tokens.Count(); ++i) {
        TOstIEHtmlElement* t = tokens.GetItem(i);
        // A memo token ahead of the first visible text cancels the move, so the range is not
        // snapped to an element around or inside a memo.
        if (IsMemoAnchorToken(t) || IsMemoFrameToken(t) || IsHideBoxToken(t)) {
            candidate.clear();
            break;
        }
        if (IsText(t)) {
            if (!TokenText(t).trimmed().isEmpty())
                break;
            continue;
        }
        QString id;
        t->GetIdAttr(id);
        if (id.isEmpty() || !t->IsOpenTag())
            continue;
        TOstIEHtmlElement* end = t->Kind == TOstIEHtmlElement::StartTag ? t->GetEndTag() : nullptr;
        // Only tags before the first visible text get here, and a later one replaces an earlier
        // one, so the innermost enclosing element wins. With a paragraph "a" around a span "b"
        // around the word, both end after the word and "b" is taken. A tag without a partner
        // qualifies too.
        if (!end || end->GetIndex() > last)
            candidate = id;
    }
    if (!candidate.isEmpty())
        if (web::Element* e = d->FindElementById(candidate)) {
            range->moveToElementText(e);
            if (range->text().trimmed().isEmpty())
                return nullptr;
        }
    return range;
}

bool TLxMemoFunctionViewer::CanMarkRange(web::TextRange* Range, web::Element* Block)
{
    if (!Range || !Block || Block->innerHTML().isEmpty() || IsMemoAnchor(Block) || IsMemoFrame(Block) ||
        IsHideBox(Block))
        return false;
    TOstIEHtmlElementCollection tokens;
    if (!tokens.Parse(Range->htmlText().trimmed(), false, QString(), false) || tokens.Count() == 0)
        return false;
    return !HasMemoToken(&tokens, true);
}

// Asks the same questions as the start of CreateMemo, without splitting the selection or writing
// anything. A true result is therefore no promise: SplitSelection, the navigation lookup or the
// file can still make CreateMemo give up.
bool TLxMemoFunctionViewer::CanCreateMemo()
{
    if (!UsableDocument(true))
        return false;
    std::unique_ptr<web::TextRange> range = GetMemoSelection();
    if (!range)
        return false;
    web::Element* block = GetBlockElement(range->parentElement());
    if (!block || Same(block->tagName(), QStringLiteral("body")) || IsInsideMemo(block))
        return false;
    return CanMarkRange(range.get(), block);
}

// Cuts the block's inner HTML into what lies before, in and after the selection. The selection's
// tokens are located among the block's tokens, the place is pinned if it occurs more than once, a
// link around it is taken whole, the block's own tags are removed, and the edges are then trimmed
// to the selected words. Split is filled only at the very end; on false it holds its defaults.
bool TLxMemoFunctionViewer::SplitSelection(const QString& PageUrl, web::TextRange* Range, TLxHtmlSplitRec& Split,
                                           web::Element* Block)
{
    Split = TLxHtmlSplitRec{};
    if (!Range || !Block)
        return false;
    // Kept to restore the block after the marker has been pasted into it further down.
    const QString saved = Block->innerHTML();
    if (saved.isEmpty() || IsMemoAnchor(Block) || IsMemoFrame(Block) || IsHideBox(Block))
        return false;

    QString selHtml = Range->htmlText().trimmed();
    selHtml.remove(kCrLf);
    TOstIEHtmlElementCollection blockTokens, selTokens;
    if (!blockTokens.Parse(Block->outerHTML().trimmed(), false, PageUrl, false) || blockTokens.Count() == 0 ||
        !selTokens.Parse(selHtml, false, PageUrl, false) || selTokens.Count() == 0)
        return false;
    blockTokens.PairTags();
    selTokens.PairTags();
    int f = -1, l = -1;
    if (HasMemoToken(&selTokens, true) || !GetTextTokenRange(&selTokens, f, l))
        return false;
    const QString firstText = TokenText(selTokens.GetItem(f));
    const QString lastText = TokenText(selTokens.GetItem(l));
    QString selText;
    selTokens.GetText(false, selText);

    bool single = selTokens.Count() == 1 && IsText(selTokens.GetItem(0));
    bool ambiguous = false;
    int start = -1, last = -1;
    if (!single) {
        // The selection's HTML may carry tags that do not match the block at that place. Each
        // failed search peels off one unpaired tag at the end, else one at the start, else a pair
        // that encloses everything, and tries again; with nothing left to peel the selection is
        // refused. If a bold "ell" finds no run, its pair goes and the bare text is looked for
        // inside the block's text tokens.
        while (!FindRun(blockTokens, selTokens, 0, start, last)) {
            const int n = selTokens.Count();
            TOstIEHtmlElement* tail = selTokens.GetItem(n - 1);
            TOstIEHtmlElement* head = selTokens.GetItem(0);
            auto unpairedOpen = [](TOstIEHtmlElement* t) {
                return t && (t->Kind == TOstIEHtmlElement::EmptyTag ||
                             (t->Kind == TOstIEHtmlElement::StartTag && !t->GetEndTag()));
            };
            if (unpairedOpen(tail))
                DeleteToken(selTokens, n - 1);
            else if (unpairedOpen(head))
                DeleteToken(selTokens, 0);
            else if (n > 1 && head->Kind == TOstIEHtmlElement::StartTag && head->GetEndTag() == tail) {
                // The tail goes first; deleting the head before it would shift its index.
                DeleteToken(selTokens, n - 1);
                DeleteToken(selTokens, 0);
            } else
                return false;
            if (selTokens.Count() == 0)
                return false;
            // The pairs must be worked out again after each deletion, as the tests above read
            // them.
            selTokens.PairTags();
            if (selTokens.Count() == 1 && IsText(selTokens.GetItem(0))) {
                single = true;
                break;
            }
        }
        if (!single) {
            int s2 = -1, l2 = -1;
            // A second run behind the first means that the tokens alone cannot tell which place
            // the user selected.
            ambiguous = FindRun(blockTokens, selTokens, last + 1, s2, l2);
        }
    }
    QString selPlain;
    if (single) {
        selPlain = TokenText(selTokens.GetItem(0));
        start = last = blockTokens.FindTextToken(selPlain, false, 0);
        if (start < 0)
            return false;
        const QString t = TokenText(blockTokens.GetItem(start));
        // The text is ambiguous if it occurs again in the same token or in a later one. The second
        // search starts one character on, so overlapping hits count: "aa" in "aaa" is found at 0
        // and at 1.
        ambiguous = t.indexOf(selPlain, t.indexOf(selPlain) + 1) >= 0 ||
                    blockTokens.FindTextToken(selPlain, false, start + 1) >= 0;
    }

    if (ambiguous) {
        // Pin the selected place: a marker pasted in front of it tells equal runs apart.
        const QString marker = QStringLiteral("<I>&nbsp;</I>") + selHtml;
        OstPasteHtml(Range, marker);
        TOstIEHtmlElementCollection pinned;
        const bool parsed = pinned.Parse(Block->outerHTML().trimmed(), true, PageUrl, true);
        // The page carries the marker only until it has been parsed; the saved HTML goes back even
        // when parsing failed. Setting the inner HTML rebuilds the block's children, so elements
        // below the block and the range itself must not be relied on after this, while the block
        // element stays.
        Block->setInnerHTML(saved);
        TOstIEHtmlElementCollection markTokens;
        if (!parsed || !markTokens.Parse(marker, false, QString(), false))
            return false;
        pinned.PairTags();
        markTokens.PairTags();
        if (!FindRun(pinned, markTokens, 0, start, last))
            return false;
        blockTokens.Clear();
        // The marker makes three tokens: start tag, text and end tag. Leaving them out moves the
        // selection to where the marker began, so start stays and last drops by three: a run from
        // 4 to 7 becomes the single token 4.
        for (int i = 0; i < pinned.Count(); ++i)
            if (i < start || i > start + 2)
                blockTokens.AddToken(pinned.GetItem(i)->Markup);
        last -= 3;
        blockTokens.PairTags();
    }

    // A part of a link's text marks the whole text.
    int linkStart = -1, linkEnd = -1;
    for (int i = start - 1; i >= 0; --i) {
        TOstIEHtmlElement* t = blockTokens.GetItem(i);
        if (IsText(t) || !Same(t->Name, QStringLiteral("a")))
            continue;
        // An end tag met first belongs to a link that closed before the selection, so no link
        // encloses it from this side. The loop below mirrors this with a start tag. Only when both
        // ends are found is the range widened.
        if (t->Kind == TOstIEHtmlElement::EndTag && t->GetStartTag())
            break;
        if (t->Kind == TOstIEHtmlElement::StartTag && t->GetEndTag()) {
            linkStart = i;
            break;
        }
    }
    for (int i = last + 1; i < blockTokens.Count() - 1; ++i) {
        TOstIEHtmlElement* t = blockTokens.GetItem(i);
        if (IsText(t) || !Same(t->Name, QStringLiteral("a")))
            continue;
        if (t->Kind == TOstIEHtmlElement::StartTag && t->GetEndTag())
            break;
        if (t->Kind == TOstIEHtmlElement::EndTag && t->GetStartTag()) {
            linkEnd = i;
            break;
        }
    }
    if (linkStart >= 0 && linkEnd >= 0 && linkStart + 1 < linkEnd) {
        start = linkStart + 1;
        last = linkEnd - 1;
        // selPlain has to follow the wider range, because the cut of a single text below searches
        // for it.
        blockTokens.GetRangeText(start, last, true, selPlain);
    }

    // The block's own tags.
    if (blockTokens.Count() > 0) {
        // The tokens come from the outer HTML, but the split describes the inside of the block. A
        // missing end tag is added first so that the pair can be removed together. Each index then
        // drops by one, and last is also capped in case it pointed at the block's end tag. A start
        // on the block's own start tag becomes -1 and is refused below.
        TOstIEHtmlElement* head = blockTokens.GetItem(0);
        if (head->Kind == TOstIEHtmlElement::StartTag && Same(head->Name, Block->tagName())) {
            if (!head->GetEndTag()) {
                blockTokens.AddToken(QStringLiteral("</") + Block->tagName() + QLatin1Char('>'));
                blockTokens.PairTags();
                head = blockTokens.GetItem(0);
            }
            if (head->GetEndTag() && head->GetEndTag()->GetIndex() == blockTokens.Count() - 1) {
                DeleteToken(blockTokens, blockTokens.Count() - 1);
                DeleteToken(blockTokens, 0);
                --start;
                last = std::min(last - 1, blockTokens.Count() - 1);
                blockTokens.PairTags();
            }
        }
    }
    if (start < 0 || last < start || HasBlockToken(&blockTokens, start, last))
        return false;

    QString before = HtmlOf(blockTokens, 0, start - 1);
    QString marked = HtmlOf(blockTokens, start, last);
    QString after = HtmlOf(blockTokens, last + 1, blockTokens.Count() - 1);

    // With tags in the marked part, those not needed around its text move outwards to before and
    // after, and then the first and last text tokens are cut down to the selected words.
    if (marked.contains(QLatin1Char('<'))) {
        TOstIEHtmlElementCollection markTokens;
        int f2 = -1, l2 = -1;
        if (!markTokens.Parse(marked, false, QString(), false) || !GetTextTokenRange(&markTokens, f2, l2))
            return false;
        before += HtmlOf(markTokens, 0, f2 - 1);
        // These tokens stand directly behind the marked text, so they go in front of what after
        // already holds.
        after = HtmlOf(markTokens, l2 + 1, markTokens.Count() - 1) + after;
        if (f2 == l2) {
            TOstIEHtmlElement* t = markTokens.GetItem(f2);
            const QString text = TokenText(t);
            const qsizetype p = text.indexOf(firstText);
            if (p > 0) {
                before += OstMLEncode(text.left(p));
                after = OstMLEncode(text.mid(p + firstText.size())) + after;
                t->WriteText(firstText);
            }
        } else {
            int firstTok = -1, lastTok = -1;
            for (int i = f2; i <= l2; ++i)
                if (IsText(markTokens.GetItem(i))) {
                    if (firstTok < 0)
                        firstTok = i;
                    lastTok = i;
                }
            if (firstTok >= 0) {
                TOstIEHtmlElement* t = markTokens.GetItem(firstTok);
                const QString text = TokenText(t);
                if (text.endsWith(firstText) && text.size() > firstText.size()) {
                    before += OstMLEncode(text.left(text.size() - firstText.size()));
                    t->WriteText(firstText);
                }
                TOstIEHtmlElement* u = markTokens.GetItem(lastTok);
                const QString utext = TokenText(u);
                // An empty lastText would match the start of any token, so it is ruled out first.
                // For a token "two three" and a lastText "two", the token keeps "two" and " three"
                // goes to the front of after.
                if (!lastText.isEmpty() && utext.startsWith(lastText) && utext.size() > lastText.size()) {
                    after = OstMLEncode(utext.mid(lastText.size())) + after;
                    u->WriteText(lastText);
                }
            }
        }
        marked = HtmlOf(markTokens, f2, l2);
    } else {
        if (single && !selPlain.isEmpty() && start == last) {
            // The search runs on decoded text so that a cut cannot fall inside an entity; all
            // pieces are encoded again. For "fish and chips" with "and" selected, before gains
            // "fish " and after gains " chips".
            marked = OstMLDecode(marked);
            const qsizetype p = marked.indexOf(selPlain);
            if (p >= 0) {
                before += OstMLEncode(marked.left(p));
                after = OstMLEncode(marked.mid(p + selPlain.size())) + after;
                marked = selPlain;
            }
            marked = OstMLEncode(marked);
        }
    }
    if (marked.isEmpty())
        return false;

    // The offset counts only the characters of text tokens in front of the mark; tags add nothing.
    // WidenSelection lowers it by one for each character it takes, with a CRLF taken as one.
    int offset = 0;
    if (!before.isEmpty()) {
        TOstIEHtmlElementCollection beforeTokens;
        if (!beforeTokens.Parse(before, false, QString(), false))
            return false;
        for (int i = 0; i < beforeTokens.Count(); ++i)
            if (IsText(beforeTokens.GetItem(i)))
                offset += OstLengthBreaksAsOne(TokenText(beforeTokens.GetItem(i)));
    }
    TOstIEHtmlElementCollection finalTokens;
    if (!finalTokens.Parse(marked, false, QString(), false) || HasBlockToken(&finalTokens, 0, -1))
        return false;
    QString text;
    finalTokens.GetText(false, text);
    // The marked text must contain the selected text but may be longer, as a selection inside a
    // link grows to the link's whole text.
    if (!text.contains(selText))
        return false;
    Split.Text = text;
    Split.Before = before;
    Split.Marked = marked;
    Split.After = after;
    Split.Offset = offset;
    return true;
}

// Finds a longer text around the mark that tells it from equal text elsewhere in the block. If the
// mark's text does not recur before or after it, the result is false with Offset -1 and an empty
// Text. Otherwise each round takes one character from either side until the grown text occurs in
// neither remainder.
bool TLxMemoFunctionViewer::WidenSelection(const TLxHtmlSplitRec& Split, int& Offset, QString& Text)
{
    Offset = -1;
    Text.clear();
    TOstIEHtmlElementCollection beforeTokens, afterTokens;
    if (!Split.Before.isEmpty())
        beforeTokens.Parse(Split.Before, false, QString(), false);
    if (!Split.After.isEmpty())
        afterTokens.Parse(Split.After, false, QString(), false);
    int n = beforeTokens.Count() - 1;
    int beforeStop = -1, afterStop = -1;
    // The first text token before the mark and the last one after it bound the walk; beyond them
    // only tags remain, and that side is finished.
    for (int i = 0; i < beforeTokens.Count() && beforeStop < 0; ++i)
        if (IsText(beforeTokens.GetItem(i)))
            beforeStop = i;
    for (int i = 0; i < afterTokens.Count(); ++i)
        if (IsText(afterTokens.GetItem(i)))
            afterStop = i;
    if (Split.Text.isEmpty() || (!PlainOf(beforeTokens, 0, n).contains(Split.Text) &&
                                 !PlainOf(afterTokens, 0, afterTokens.Count() - 1).contains(Split.Text)))
        return false;
    Offset = Split.Offset;
    Text = Split.Text;
    int i = 0;
    bool again = true;
    const int afterLast = afterTokens.Count() - 1;
    // Before "a cat b ", mark "cat", after " c", offset 8: the first round gives " cat " at 7,
    // which still occurs in "a cat b". The second gives "b cat c" at 6, which the remaining "a cat
    // " does not contain, so the loop ends. A round that meets a tag on one side only steps over
    // it there.
    while (again && (n >= 0 || i <= afterLast)) {
        if (n >= 0 && n >= beforeStop) {
            TOstIEHtmlElement* t = beforeTokens.GetItem(n);
            if (!IsText(t))
                --n;
            else {
                QString s = TokenText(t);
                // A CRLF is folded to one character so that it is taken whole and lowers the
                // offset once, and is unfolded again before the text is written back.
                s.replace(kCrLf, QStringLiteral("\r"));
                if (!s.isEmpty()) {
                    const QChar c = s.back();
                    s.chop(1);
                    Text.prepend(c == u'\r' ? kCrLf : QString(c));
                    --Offset;
                }
                s.replace(QStringLiteral("\r"), kCrLf);
                // The shortened text is written back into the token, so the uniqueness test below
                // sees only what has not yet been taken.
                t->WriteText(s);
                if (s.isEmpty())
                    --n;
            }
        } else if (n >= 0)
            n = -1;
        if (i <= afterStop) {
            TOstIEHtmlElement* t = afterTokens.GetItem(i);
            if (!IsText(t))
                ++i;
            else {
                QString s = TokenText(t);
                s.replace(kCrLf, QStringLiteral("\r"));
                if (!s.isEmpty()) {
                    const QChar c = s.front();
                    s.remove(0, 1);
                    Text.append(c == u'\r' ? kCrLf : QString(c));
                }
                s.replace(QStringLiteral("\r"), kCrLf);
                t->WriteText(s);
                if (s.isEmpty())
                    ++i;
            }
        } else
            i = afterLast + 1;
        again = (n >= 0 && PlainOf(beforeTokens, 0, n).contains(Text)) ||
                (i <= afterLast && PlainOf(afterTokens, i, afterLast).contains(Text));
    }
    return true;
}

// Picks an unused memo id, writes Rec to its file and returns both names. MemoId and FileName stay
// empty on failure, which is how CreateMemo notices it; Param.Manual and Param.Html are filled in
// either case.
void TLxMemoFunctionViewer::CreateMemoFile(const QString& Manual, const QString& PageUrl, QString& MemoId,
                                           QString& FileName, TLxCommentManualParam& Param,
                                           const TLxCommentElementRec& Rec)
{
    MemoId.clear();
    FileName.clear();
    KesGetPrefixBeforeHyphen(Manual, Param.Manual);
    TOstUrlTokenParam url;
    OstSplitUrl(PageUrl, url);
    Param.Html = QLatin1Char('/') + url.FileName.toLower();
    QString id, name;
    // Repeats until the file name is free. From the second try on, the counter is added to the id
    // in upper-case hexadecimal, so the tenth retry appends "A". An empty file name also ends the
    // loop and then counts as failure.
    for (int counter = 0;; ++counter) {
        id = TLxFovIOManager::NewUniqueId(Param.Manual.left(20));
        if (counter > 0)
            id += QString::number(counter, 16).toUpper();
        GetMemoFileName(id, true, name);
        if (name.isEmpty() || !OstFileExists(name, 1))
            break;
    }
    if (name.isEmpty())
        return;
    QString prepared;
    KesPrepareFilePath(name, false, 2, prepared);
    if (!KesWriteMemoElement(name, Rec)) {
        // A failed write may leave part of a file behind, so it is removed before giving up.
        OstDeleteFile(name, 0);
        return;
    }
    MemoId = id;
    FileName = name;
}

// Builds the memo in an order that leaves nothing half done: everything is read from the page
// first, then the file is written, and the anchor goes into the page last. MemoId and FileName are
// set only once the anchor is in, so an empty MemoId means that no memo was made.
void TLxMemoFunctionViewer::CreateMemo(const QString& Manual, TLxCommentManualParam& Param, QString& MemoId,
                                       QString& FileName, TLxCommentElementRec& Rec)
{
    KesInitCommentManualParam(Param);
    KesInitCommentElementRec(Rec);
    MemoId.clear();
    FileName.clear();
    TOstHTMLDocument* d = UsableDocument(true);
    if (Manual.isEmpty() || !d || !d->GetDocument())
        return;
    std::unique_ptr<web::TextRange> range = GetMemoSelection();
    if (!range)
        return;
    web::Element* block = GetBlockElement(range->parentElement());
    if (!block || Same(block->tagName(), QStringLiteral("body")) || IsInsideMemo(block))
        return;
    const QString pageUrl = d->GetDocument()->location();
    TLxHtmlSplitRec split;
    if (!SplitSelection(pageUrl, range.get(), split, block))
        return;
    int rangeOffset = -1;
    QString rangeText;
    // The result is not needed: if the mark's text does not recur, the record simply keeps the
    // offset -1 and the empty range text.
    WidenSelection(split, rangeOffset, rangeText);
    web::Element* navi = nullptr;
    TLxEnumNaviIDRec ids;
    QString collected, path, naviId;
    int kind = -1;
    web::Element* naviElement = nullptr;
    // Must come after SplitSelection, which may rebuild the block's children; navigation elements
    // fetched earlier could be detached by then.
    if (!CollectNaviIds(block, navi, ids, collected) || !navi ||
        !GetNaviRelation(block, navi, path, naviId, kind, naviElement, collected) || !naviElement)
        return;
    Param.DocId = naviId;
    Param.Offset = split.Offset;
    // Param gets the mark in one line without outer blanks, while Rec.MarkupText below keeps the
    // text as it was split, to go with its offset.
    Param.Mark = TrimLow(QString(split.Text).remove(kCrLf));
    KesMakeMemoPlacement(LxDefaultMemoPlacement.Width, LxDefaultMemoPlacement.CenterX, LxDefaultMemoPlacement.TopY,
                         Rec.Placement);
    Rec.MarkupText = split.Text;
    Rec.MarkupOffset = split.Offset;
    Rec.RangeText = rangeText;
    Rec.RangeOffset = rangeOffset;
    Rec.MarkName = block->tagName();
    Rec.MarkClass = block->className();
    Rec.MarkId = block->id();
    // Read before InsertMemoAnchor changes the page, so the record describes the block as it was
    // when the user selected the text.
    Rec.MarkText = block->innerText();
    Rec.NaviName = naviElement->tagName();
    Rec.NaviClass = naviElement->className();
    Rec.NaviIdAttr = naviElement->id();
    Rec.NaviText = naviElement->innerText();
    Rec.EnumType = kind;
    Rec.EnumText = path;
    Rec.ParentId = ids.ParentIds;
    Rec.HeadId = ids.HeadIds;
    Rec.PrevId = ids.PrevIds;
    Rec.NextId = ids.NextIds;
    QString id, name;
    CreateMemoFile(Manual, pageUrl, id, name, Param, Rec);
    if (id.isEmpty())
        return;
    if (InsertMemoAnchor(id, Param.DocId, Rec)) {
        MemoId = id;
        FileName = name;
        if (ContentView)
            ContentView->ClearSelection();
        return;
    }
    // Without an anchor the page would have no link to the file, so the file is deleted and both
    // outputs stay empty.
    OstDeleteFile(name, 0);
}
