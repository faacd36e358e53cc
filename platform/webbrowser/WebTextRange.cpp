/*
 * Keeps text ranges and the selection as pairs of positions in the document's text stream, and
 * reads, searches, measures and edits the page through them. The positions are plain numbers: they
 * become text nodes and offsets only when needed, in pointAt for the two ends and in
 * forEachStretch for the covered pieces. Pasting goes through deleteContents, which cuts the text
 * nodes and gives the place where pasteHTML then inserts. An insertion changes the stream, so
 * pasteHTML works out its final position from the new one.
 */
#include "WebTextRange.h"

#include "WebLayout.h"
#include "WebWalk.h"

#include <algorithm>

namespace web {

namespace {

bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// The stream piece that holds a position, by binary search over the starts.
size_t PieceAt(const std::vector<Document::TextPiece>& s, int pos)
{
    // Finds the first piece that starts after pos and steps one back, so a position on a border
    // belongs to the later piece: with starts 0, 5 and 6, position 5 gives index 1. An empty
    // stream also gives 0, so callers check for that first.
    auto it = std::upper_bound(s.begin(), s.end(), pos, [](int p, const Document::TextPiece& t) { return p < t.start; });
    return it == s.begin() ? 0 : size_t(it - s.begin()) - 1;
}

// Next node in document order after node's subtree.
Node* NextAfter(Node* n)
{
    // Climbs until some ancestor has a next sibling; null means the document ends here. The node's
    // own children are never visited.
    for (; n; n = n->parentElement())
        if (Node* s = n->nextSibling())
            return s;
    return nullptr;
}

size_t IndexIn(Element* parent, Node* child)
{
    const auto& k = parent->childNodes();
    // A child that is not found gives the size of the list, which is the place behind the last
    // child.
    return size_t(std::find(k.begin(), k.end(), child) - k.begin());
}

} // namespace

// The document must not be null: setRange reads its text at once to clamp the positions.
TextRange::TextRange(Document* doc, int start, int end) : doc_(doc)
{
    setRange(start, end);
}

void TextRange::setRange(int start, int end)
{
    const int n = int(doc_->streamText().size());
    // The start is clamped first because it is the lower limit for the end, which keeps 0 <=
    // start_ <= end_ <= n. Positions in the wrong order are not swapped: 9 and 4 in a text of 20
    // give the collapsed range 9 to 9.
    start_ = std::clamp(start, 0, n);
    end_ = std::clamp(end, start_, n);
}

QString TextRange::text() const
{
    return doc_->streamText().mid(start_, end_ - start_);
}

// A position as a text node and an offset in its data. A position on a break made by an
// element goes to the text that follows it (start) or precedes it (end).
TextRange::Point TextRange::pointAt(int pos, bool atEnd) const
{
    const auto& s = doc_->stream();
    Point pt;
    // Without any text the point has no node, so callers must test node before they use the
    // offset.
    if (s.empty())
        return pt;
    size_t i = PieceAt(s, pos);
    auto pieceEnd = [&](size_t k) { return s[k].start + int(s[k].offs.size()); };
    if (atEnd) {
        // An end on the first character of a piece covers nothing of that piece, so it moves to
        // the one before.
        if (pos <= s[i].start && i > 0 && pos == s[i].start)
            --i;
        while (i > 0 && !s[i].node)
            --i;
        if (!s[i].node)
            return pt;
        const int k = std::clamp(pos - s[i].start, 0, int(s[i].offs.size()));
        pt.node = s[i].node;
        // The list offs maps a piece's characters to offsets in the node's data, which may have
        // gaps. With offs 0, 1, 3, k = 2 gives offset 3, and k = 3, behind the last character,
        // gives 3 + 1 = 4.
        pt.offset = k == 0 ? s[i].offs.first() : (k >= int(s[i].offs.size()) ? s[i].offs.last() + 1 : s[i].offs[k]);
        if (pos > pieceEnd(i))
            pt.offset = s[i].offs.last() + 1;
        return pt;
    }
    // A start behind the last character of a piece moves on to the next one, the mirror image of
    // the rule for an end.
    if (pos >= pieceEnd(i) && i + 1 < s.size())
        ++i;
    while (i + 1 < s.size() && !s[i].node)
        ++i;
    if (!s[i].node)
        return pt;
    const int k = pos - s[i].start;
    pt.node = s[i].node;
    pt.offset = k <= 0 ? s[i].offs.first() : (k >= int(s[i].offs.size()) ? s[i].offs.last() + 1 : s[i].offs[k]);
    return pt;
}

void TextRange::collapse(bool toStart)
{
    if (toStart)
        end_ = start_;
    else
        start_ = end_;
}

std::unique_ptr<TextRange> TextRange::duplicate() const
{
    return std::make_unique<TextRange>(doc_, start_, end_);
}

bool TextRange::moveToElementText(Element* element)
{
    if (!element || element->document() != doc_)
        return false;
    const auto& s = doc_->stream();
    int first = -1, last = -1;
    for (const auto& p : s) {
        // Text counts when its parent lies in the element, so text in nested elements is taken in
        // as well. The range runs from the first such piece to the end of the last.
        if (!p.node || !element->contains(p.node->parentElement()))
            continue;
        if (first < 0)
            first = p.start;
        last = p.start + int(p.offs.size());
    }
    if (first < 0) {
        // No text of its own: a collapsed range where the element stands, before the
        // first text that follows it.
        int pos = int(doc_->streamText().size());
        for (Node* n = NextAfter(element); n;) {
            if (n->nodeType() == NodeType::Text) {
                // A negative position means that this text has no place in the stream, so the walk
                // goes on to the next text node. If none has a place, pos stays at the end of the
                // text.
                const int at = doc_->streamPos(n, 0);
                if (at >= 0) {
                    pos = at;
                    break;
                }
            }
            const Element* e = n->asElement();
            // Goes into the children first and only then past the node, so the nodes are met in
            // document order.
            n = e && !e->childNodes().empty() ? e->childNodes().front() : NextAfter(n);
        }
        setRange(pos, pos);
        return true;
    }
    setRange(first, last);
    return true;
}

bool TextRange::findText(const QString& what, int count, int flags)
{
    if (what.isEmpty())
        return false;
    const QString& t = doc_->streamText();
    const Qt::CaseSensitivity cs = (flags & FindMatchCase) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Only the sign of count matters: a negative one searches backwards and takes the last match.
    const bool backward = count < 0;
    int from, to;
    // A collapsed range searches from its position to the end of the text, or back to its
    // beginning. Any other range is searched only inside itself, in both directions.
    if (start_ == end_) {
        from = backward ? 0 : start_;
        to = backward ? start_ : int(t.size());
    } else {
        from = start_;
        to = end_;
    }
    auto ok = [&](qsizetype at) {
        if (at < from || at + what.size() > to)
            return false;
        if (flags & FindWholeWord) {
            // A neighbouring word character rules a match out only if the match has a word
            // character on that side too. Looking for "cat" in "concat" fails at 3, because "n"
            // stands before it.
            if (at > 0 && IsWordChar(t[at - 1]) && IsWordChar(what.front()))
                return false;
            const qsizetype e = at + what.size();
            if (e < t.size() && IsWordChar(t[e]) && IsWordChar(what.back()))
                return false;
        }
        return true;
    };
    if (!backward) {
        for (qsizetype at = t.indexOf(what, from, cs); at >= 0 && at + what.size() <= to; at = t.indexOf(what, at + 1, cs))
            if (ok(at)) {
                setRange(int(at), int(at + what.size()));
                return true;
            }
    } else {
        for (qsizetype at = t.lastIndexOf(what, to - what.size(), cs); at >= from; at = t.lastIndexOf(what, at - 1, cs)) {
            if (ok(at)) {
                setRange(int(at), int(at + what.size()));
                return true;
            }
            // Going on would pass -1 to lastIndexOf, which counts a negative start from the end of
            // the string and would begin the search again there.
            if (at == 0)
                break;
        }
    }
    return false;
}

Element* TextRange::parentElement() const
{
    const Point a = pointAt(start_, false);
    const Point b = pointAt(end_, true);
    if (!a.node || !b.node)
        return doc_->body();
    Element* pa = a.node->parentElement();
    // Climbs from the parent of the start's text to the nearest element that also contains the
    // parent of the end's text.
    for (Element* e = pa; e; e = e->parentElement())
        if (e->contains(b.node->parentElement()))
            return e;
    return doc_->body();
}

void TextRange::select() { doc_->selection().set(start_, end_); }

// Calls f for each stretch of a text node's data that the range covers, in order.
void TextRange::forEachStretch(const std::function<void(Node*, int from, int to)>& f) const
{
    const auto& s = doc_->stream();
    for (size_t i = s.empty() ? 0 : PieceAt(s, start_); i < s.size() && s[i].start < end_; ++i) {
        const auto& p = s[i];
        if (!p.node)
            continue;
        const int a = std::max(start_, p.start) - p.start;
        const int b = std::min(end_, p.start + int(p.offs.size())) - p.start;
        // The end is taken from the last covered character plus one, since offs[b] may lie past
        // the list or behind a gap. For a piece at 10 with offs 0, 1, 3, the range 11 to 13 gives
        // a = 1, b = 3 and the data offsets 1 to 4.
        if (a < b)
            f(p.node, p.offs[a], p.offs[b - 1] + 1);
    }
}

QList<QRect> TextRange::rects() const
{
    QList<QRect> out;
    Layout& lay = doc_->layout();
    forEachStretch([&](Node* n, int from, int to) { out += lay.textRects(n, from, to); });
    return out;
}

QRect TextRange::boundingRect() const
{
    QRect u;
    for (const QRect& r : rects())
        u = u.united(r);
    if (u.isNull()) {
        // A collapsed range: the box of the text it stands in.
        const Point a = pointAt(start_, false);
        // Only the first box is used: its left edge with width 0 and its full height, like a
        // caret.
        if (a.node)
            for (const QRect& r : doc_->layout().textRects(a.node, a.offset, a.offset + 1))
                return QRect(r.left(), r.top(), 0, r.height());
    }
    return u;
}

void TextRange::scrollIntoView(bool alignToTop)
{
    const QRect r = boundingRect();
    // An empty rectangle at the top means no box was found, so the page stays where it is.
    if (r.isNull() && r.top() == 0)
        return;
    const QSize v = doc_->viewport();
    const QPoint s = doc_->scrollPosition();
    int x = s.x();
    // The page moves sideways only if the left edge is out of view, and then leaves up to 8 pixels
    // before it.
    if (r.left() < x || r.right() >= x + v.width())
        x = std::max(0, r.left() - 8);
    // QRect::bottom() is the last row inside, hence the + 1: a bottom of 519 in a view 300 high
    // scrolls to 220, which shows rows 220 to 519.
    doc_->scroll(x, alignToTop ? r.top() : r.bottom() + 1 - v.height());
}

QString TextRange::getBookmark() const
{
    // Positions 12 and 20 give "FVRANGE:12:20". These are bare numbers, so a bookmark does not
    // follow the text when the page is edited.
    return u"FVRANGE:" % QString::number(start_) % u':' % QString::number(end_);
}

bool TextRange::moveToBookmark(const QString& bookmark)
{
    const QStringList parts = bookmark.split(u':');
    if (parts.size() != 3 || parts[0] != u"FVRANGE")
        return false;
    bool ok1 = false, ok2 = false;
    const int a = parts[1].toInt(&ok1), b = parts[2].toInt(&ok2);
    const int n = int(doc_->streamText().size());
    // A bookmark that does not fit the present text is refused, not clamped, and the range stays
    // as it was.
    if (!ok1 || !ok2 || a < 0 || b < a || b > n)
        return false;
    setRange(a, b);
    return true;
}

bool TextRange::isEqual(const TextRange& o) const
{
    return o.doc_ == doc_ && o.start_ == start_ && o.end_ == end_;
}

bool TextRange::inRange(const TextRange& o) const
{
    // Asks whether o lies within this range, not the reverse; equal ranges count as inside.
    return o.doc_ == doc_ && o.start_ >= start_ && o.end_ <= end_;
}

namespace {

// Serialises what lies between two points under a common ancestor: partly covered
// elements come with their tags, text is cut at the points.
QString RangeHtml(Element* common, Node* a, int oa, Node* b, int ob)
{
    // The tag of common itself is not written. With common p in <p>a<b>b[c</b>d]e</p>, where the
    // brackets mark the points, the result is <b>c</b>d. The list opened holds the elements whose
    // end tags are still due, innermost last.
    QString out;
    bool in = false, done = false;
    std::vector<const Element*> opened;
    auto startTag = [&](const Element* e) {
        const QString outer = e->outerHTML();
        const qsizetype gt = outer.indexOf(u'>');
        out += outer.left(gt + 1);
    };
    WalkTree(common, [&](const Node* n) {
        if (done)
            return false;
        if (n == common)
            return true;
        if (n->nodeType() == NodeType::Text) {
            const QString& d = n->data();
            if (n == a && n == b) {
                out += HtmlEscape(d.mid(oa, ob - oa));
                done = true;
            } else if (n == a) {
                // Elements between the common ancestor and the start are partly covered.
                std::vector<const Element*> chain;
                // The chain is gathered from the inside out and written in reverse, so the
                // outermost tag comes first.
                for (const Element* e = n->parentElement(); e && e != common; e = e->parentElement())
                    chain.push_back(e);
                for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                    startTag(*it);
                    opened.push_back(*it);
                }
                in = true;
                out += HtmlEscape(d.mid(oa));
            } else if (n == b) {
                out += HtmlEscape(d.left(ob));
                done = true;
            } else if (in) {
                out += HtmlEscape(d);
            }
            return false;
        }
        // Before the start is reached, elements are entered but not written, as the start may lie
        // within them.
        if (!in || n->nodeType() == NodeType::Comment)
            return n->isElement();
        startTag(n->asElement());
        opened.push_back(n->asElement());
        return true;
    }, [&](const Node* n) {
        // Once the end is reached, nothing is closed here any more: what is still open gets its
        // end tags after the walk, innermost first.
        if (!opened.empty() && opened.back() == n && !done) {
            out += u"</" % n->asElement()->localName() % u'>';
            opened.pop_back();
        }
    });
    for (auto it = opened.rbegin(); it != opened.rend(); ++it)
        out += u"</" % (*it)->localName() % u'>';
    return out;
}

} // namespace

QString TextRange::htmlText() const
{
    if (start_ == end_)
        return QString();
    const Point a = pointAt(start_, false);
    const Point b = pointAt(end_, true);
    if (!a.node || !b.node)
        return QString();
    // parentElement works from the same two points, so both lie under the ancestor it returns.
    return RangeHtml(parentElement(), a.node, a.offset, b.node, b.offset);
}

// Removes the range's content; gives where an insertion goes afterwards.
bool TextRange::deleteContents(Element** parent, size_t* index)
{
    // The two outputs are set only when true is returned. The range's own positions are left
    // alone, so the caller has to set them anew.
    Point a = pointAt(start_, false);
    Point b = start_ == end_ ? a : pointAt(end_, true);
    if (!a.node && doc_->streamText().isEmpty() && doc_->body()) {
        // A page without text: what is pasted goes to the end of the body.
        *parent = doc_->body();
        *index = doc_->body()->childNodes().size();
        return true;
    }
    if (!a.node || !b.node || !a.node->parentElement())
        return false;
    Element* pa = a.node->parentElement();
    if (a.node == b.node) {
        const QString d = a.node->data();
        // The node is split even if nothing is covered, so the insertion can go between the two
        // halves: "Hello" with both offsets at 2 becomes "He" and "llo", and index points at
        // "llo".
        Node* tail = doc_->newText(d.mid(b.offset));
        a.node->data_ = d.left(a.offset);
        const size_t i = IndexIn(pa, a.node);
        doc_->insertAt(pa, i + 1, {tail});
        *parent = pa;
        *index = i + 1;
        return true;
    }
    a.node->data_ = a.node->data().left(a.offset);
    b.node->data_ = b.node->data().mid(b.offset);
    Node* n = NextAfter(a.node);
    while (n && n != b.node) {
        // An element that holds the end's text must stay, so the walk goes into it and removes
        // only what comes before that text.
        if (n->isElement() && n->asElement()->contains(b.node->parentElement())) {
            const auto& k = n->asElement()->childNodes();
            n = k.empty() ? NextAfter(n) : k.front();
            continue;
        }
        // The next node is found through this one's parent and siblings, so it has to be taken
        // before the detach.
        Node* next = NextAfter(n);
        doc_->detach(n);
        n = next;
    }
    doc_->changed(true);
    *parent = pa;
    *index = IndexIn(pa, a.node) + 1;
    return true;
}

bool TextRange::pasteHTML(const QString& html)
{
    Element* parent = nullptr;
    size_t index = 0;
    if (!deleteContents(&parent, &index))
        return false;
    std::vector<Node*> nodes = doc_->parseFragment(html, parent);
    doc_->insertAt(parent, index, nodes);
    // The range ends up collapsed behind what was pasted.
    int pos = start_;
    // Read after the insertion, so the positions found are those of the new text. If the pasted
    // nodes bring no text, the range collapses at its old start.
    const auto& s = doc_->stream();
    for (const auto& p : s) {
        if (!p.node)
            continue;
        bool inside = false;
        for (Node* n : nodes)
            if (n == p.node || (n->isElement() && n->asElement()->contains(p.node->parentElement())))
                inside = true;
        if (inside)
            pos = std::max(pos, p.start + int(p.offs.size()));
    }
    setRange(pos, pos);
    return true;
}

void TextRange::setText(const QString& text)
{
    // The escape has to come first, or it would also change the br tags put in for line ends. Only
    // the pair of carriage return and line feed becomes a br.
    pasteHTML(HtmlEscape(text).replace(u"\r\n"_qs, u"<br>"_qs));
}

bool TextRange::execCommand(const QString& command, const QString& value)
{
    if (command.compare(u"backColor"_qs, Qt::CaseInsensitive) != 0 || start_ == end_)
        return false;
    // Each stretch of text inside the range is wrapped in FONT with the colour.
    struct Cut {
        Node* node;
        int from, to;
    };
    std::vector<Cut> cuts;
    // The stretches are gathered before the first change, because the insertions below alter the
    // stream that forEachStretch reads.
    forEachStretch([&](Node* n, int from, int to) { cuts.push_back({n, from, to}); });
    const int start = start_, end = end_;
    for (const Cut& c : cuts) {
        Element* parent = c.node->parentElement();
        if (!parent)
            continue;
        const QString d = c.node->data();
        Element* font = doc_->newElement(QStringLiteral("font"));
        font->attrs_.append({QStringLiteral("style"), u"background-color: " % value});
        Node* mid = doc_->newText(d.mid(c.from, c.to - c.from));
        Node* tail = doc_->newText(d.mid(c.to));
        // The node keeps what comes before the stretch, and font and the rest follow it. "Hello
        // world" cut from 6 to 11 leaves "Hello " here and puts "world" in font; the empty rest is
        // not inserted.
        c.node->data_ = d.left(c.from);
        const size_t i = IndexIn(parent, c.node);
        std::vector<Node*> add{font};
        if (!tail->data().isEmpty())
            add.push_back(tail);
        doc_->insertAt(parent, i + 1, add);
        doc_->insertAt(font, 0, {mid});
        if (c.node->data().isEmpty())
            doc_->detach(c.node);
    }
    // Wrapping moves the same characters into other nodes, so the old positions are set again.
    setRange(start, end);
    return true;
}

std::unique_ptr<TextRange> Selection::createRange() const
{
    // The range gets the positions as numbers, so moving it does not move the selection until
    // select() is called.
    return std::make_unique<TextRange>(doc_, start_, end_);
}

void Selection::set(int start, int end)
{
    const int n = int(doc_->streamText().size());
    const int oldStart = start_, oldEnd = end_;
    // Unlike TextRange::setRange, this takes the positions in either order: 9 and 4 select 4 to 9.
    start_ = std::clamp(std::min(start, end), 0, n);
    end_ = std::clamp(std::max(start, end), 0, n);
    if (start_ != oldStart || end_ != oldEnd)
        doc_->shownChanged();
}

void Selection::empty()
{
    if (start_ == end_ && start_ == 0)
        return;
    // A collapsed selection goes back to 0 without telling the document, since no text was
    // selected.
    const bool shown = end_ > start_;
    start_ = end_ = 0;
    if (shown)
        doc_->shownChanged();
}

void Selection::selectAll() { set(0, int(doc_->streamText().size())); }

} // namespace web
