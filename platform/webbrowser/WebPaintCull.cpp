#include "WebPaintCull.h"

#include <litehtml/litehtml.h>
#include <litehtml/html_tag.h>

#include <algorithm>
#include <atomic>
#include <climits>

namespace web {

namespace {

std::atomic<bool> enabled{true};

// Ink that reaches past its box (glyphs taller than their line, list markers) still
// shows when its box lies this close to the area.
constexpr int kInkMargin = 64;

} // namespace

void PaintCull::SetEnabled(bool on) { enabled = on; }

bool PaintCull::Enabled() { return enabled; }

void PaintCull::Measure(litehtml::document* doc)
{
    boxes_.clear();
    kids_.clear();
    maxBottom_.clear();
    minTop_.clear();
    whole_ = false;
    litehtml::element::ptr root = doc->root();
    if (!root) {
        whole_ = true;
        return;
    }
    // Depth first, every box before what it holds: each box's place from its parent's
    // (as the engine paints it, at the sum of the places up to it).
    std::vector<int> parents;
    struct Open {
        litehtml::element* el;
        int index;
        int y;       // the origin its children are placed from
        size_t next; // its next child
        size_t count;
    };
    std::vector<Open> stack;
    auto open = [&](litehtml::element* el, int parentY, int parent) {
        const litehtml::position& p = el->get_position();
        const int y = parentY + p.y;
        Box b{el, nullptr, INT_MAX, INT_MIN, 0, 0, Kind::Other};
        const bool shown = el->is_visible();
        if (shown) {
            const litehtml::margins pad = el->get_paddings(), border = el->get_borders();
            b.top = y - pad.top - border.top;
            b.bottom = y + p.height + pad.bottom + border.bottom;
        }
        if (el->get_element_position() == litehtml::element_position_fixed)
            whole_ = true;
        // What a box not shown holds is not painted either: not looked into.
        const size_t count = shown ? el->get_children_count() : 0;
        if (count) {
            switch (el->get_display()) {
            case litehtml::display_inline:
                b.kind = Kind::Inline;
                break;
            case litehtml::display_table:
            case litehtml::display_inline_table:
            case litehtml::display_table_row_group:
            case litehtml::display_table_header_group:
            case litehtml::display_table_footer_group:
            case litehtml::display_table_row:
                b.kind = Kind::TablePart;
                break;
            default:
                b.tag = dynamic_cast<litehtml::html_tag*>(el);
                b.kind = b.tag && b.tag->children().size() == count ? Kind::Block : Kind::Other;
                break;
            }
        }
        boxes_.push_back(b);
        parents.push_back(parent);
        stack.push_back({el, int(boxes_.size() - 1), y, 0, count});
    };
    open(root.get(), 0, -1);
    while (!stack.empty()) {
        Open& top = stack.back();
        if (top.next < top.count) {
            litehtml::element::ptr child = top.el->get_child(int(top.next++));
            if (child) {
                const int y = top.y, index = top.index;
                open(child.get(), y, index);
            }
            continue;
        }
        stack.pop_back();
    }
    // A box's extent takes in its children's (which come after it).
    for (size_t i = boxes_.size(); i-- > 1;) {
        const Box& b = boxes_[i];
        if (b.top > b.bottom)
            continue;
        Box& parent = boxes_[size_t(parents[i])];
        parent.top = std::min(parent.top, b.top);
        parent.bottom = std::max(parent.bottom, b.bottom);
    }
    // The children of each box side by side, in their order.
    std::vector<int> counts(boxes_.size() + 1, 0);
    for (size_t i = 1; i < boxes_.size(); ++i)
        ++counts[size_t(parents[i]) + 1];
    for (size_t i = 1; i < counts.size(); ++i)
        counts[i] += counts[i - 1];
    for (size_t i = 0; i < boxes_.size(); ++i) {
        boxes_[i].kidsBegin = counts[i];
        boxes_[i].kidsEnd = counts[i];
    }
    kids_.resize(boxes_.size() > 0 ? boxes_.size() - 1 : 0);
    for (size_t i = 1; i < boxes_.size(); ++i)
        kids_[size_t(boxes_[size_t(parents[i])].kidsEnd++)] = int(i);
    maxBottom_.resize(kids_.size());
    minTop_.resize(kids_.size());
    for (const Box& b : boxes_) {
        int most = INT_MIN;
        for (int k = b.kidsBegin; k < b.kidsEnd; ++k)
            maxBottom_[size_t(k)] = most = std::max(most, boxes_[size_t(kids_[size_t(k)])].bottom);
        int least = INT_MAX;
        for (int k = b.kidsEnd; k-- > b.kidsBegin;)
            minTop_[size_t(k)] = least = std::min(least, boxes_[size_t(kids_[size_t(k)])].top);
    }
}

PaintCull::Scope::Scope(PaintCull& cull, litehtml::document* doc, std::uint64_t layoutStamp, std::uint64_t version,
                        int top, int bottom)
{
    if (!doc || !enabled)
        return;
    // An area that takes in the whole page leaves nothing out: the whole walk costs less
    // than finding that out.
    if (top <= 0 && bottom >= doc->height())
        return;
    if (cull.doc_ != doc || cull.stamp_ != layoutStamp || cull.version_ != version) {
        cull.Measure(doc);
        cull.doc_ = doc;
        cull.stamp_ = layoutStamp;
        cull.version_ = version;
    }
    if (cull.whole_ || cull.boxes_.empty())
        return;
    top -= kInkMargin;
    bottom += kInkMargin;
    const std::vector<Box>& boxes = cull.boxes_;
    auto reaches = [&](const Box& b) { return b.top <= b.bottom && b.bottom > top && b.top < bottom; };
    // The boxes that reach into the area are looked into.
    std::vector<int> look{0};
    while (!look.empty()) {
        const Box& b = boxes[size_t(look.back())];
        look.pop_back();
        if (b.kidsBegin == b.kidsEnd)
            continue;
        if (b.kind == Kind::TablePart) {
            // Its rows and cells are painted whatever the area: what the cells hold is not.
            for (int k = b.kidsBegin; k < b.kidsEnd; ++k)
                look.push_back(cull.kids_[size_t(k)]);
            continue;
        }
        // Those before first end above the area, those from last on start below it.
        const int first = int(std::partition_point(cull.maxBottom_.begin() + b.kidsBegin,
                                                   cull.maxBottom_.begin() + b.kidsEnd, [&](int v) { return v <= top; })
                              - cull.maxBottom_.begin());
        const int last = int(std::partition_point(cull.minTop_.begin() + b.kidsBegin, cull.minTop_.begin() + b.kidsEnd,
                                                  [&](int v) { return v < bottom; })
                             - cull.minTop_.begin());
        if (b.kind == Kind::Block) {
            const size_t looked = look.size();
            for (int k = first; k < last; ++k) {
                const int c = cull.kids_[size_t(k)];
                if (reaches(boxes[size_t(c)]))
                    look.push_back(c);
            }
            // A box whose children all reach into the area keeps its list as it is.
            if (look.size() - looked == size_t(b.kidsEnd - b.kidsBegin))
                continue;
            std::vector<std::shared_ptr<litehtml::element>> kept;
            kept.reserve(look.size() - looked);
            const std::vector<std::shared_ptr<litehtml::element>>& all = b.tag->children();
            for (int k = first; k < last; ++k)
                if (reaches(boxes[size_t(cull.kids_[size_t(k)])]))
                    kept.push_back(all[size_t(k - b.kidsBegin)]);
            swapped_.push_back({b.tag, std::move(b.tag->children())});
            b.tag->children() = std::move(kept);
            continue;
        }
        // The lines of an inline box are its children's boxes: they stay as they are.
        const bool hide = b.kind == Kind::Other;
        for (int k = hide ? b.kidsBegin : first, end = hide ? b.kidsEnd : last; k < end; ++k) {
            const int c = cull.kids_[size_t(k)];
            const Box& kid = boxes[size_t(c)];
            if (reaches(kid)) {
                look.push_back(c);
            } else if (hide && kid.top <= kid.bottom && !kid.el->skip()) {
                kid.el->skip(true);
                hidden_.push_back(kid.el);
            }
        }
    }
}

PaintCull::Scope::~Scope()
{
    for (auto it = swapped_.rbegin(); it != swapped_.rend(); ++it)
        it->tag->children() = std::move(it->children);
    for (litehtml::element* el : hidden_)
        el->skip(false);
}

} // namespace web
