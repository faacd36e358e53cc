#include "WebPaintCull.h"

#include <litehtml/litehtml.h>

#include <algorithm>
#include <atomic>
#include <climits>

namespace web {

namespace {

std::atomic<bool> enabled{true};

// Ink that reaches past its box (glyphs taller than their line, list markers) still
// shows when its box lies this close to the area.
constexpr int kInkMargin = 64;

// The table's own walk paints the rows, groups and cells whatever their mark: only what
// a cell holds is walked with it.
bool TablePart(const litehtml::element* el)
{
    switch (el->get_display()) {
    case litehtml::display_table_row_group:
    case litehtml::display_table_header_group:
    case litehtml::display_table_footer_group:
    case litehtml::display_table_row:
    case litehtml::display_table_cell:
        return true;
    default:
        return false;
    }
}

} // namespace

void PaintCull::SetEnabled(bool on) { enabled = on; }

bool PaintCull::Enabled() { return enabled; }

void PaintCull::Measure(litehtml::document* doc)
{
    boxes_.clear();
    whole_ = false;
    litehtml::element::ptr root = doc->root();
    if (!root) {
        whole_ = true;
        return;
    }
    // Depth first, every box before what it holds; a box's extent grows by each of its
    // children's as they close.
    struct Open {
        litehtml::element* el;
        size_t index;
        int y;        // the origin its children are placed from
        size_t next;  // its next child
    };
    std::vector<Open> stack;
    auto open = [&](litehtml::element* el, int parentY) {
        const litehtml::position& p = el->get_position();
        const int y = parentY + p.y;
        Box b{el, INT_MAX, INT_MIN, 0};
        const bool shown = el->is_visible();
        if (shown) {
            const litehtml::margins pad = el->get_paddings(), border = el->get_borders();
            b.top = y - pad.top - border.top;
            b.bottom = y + p.height + pad.bottom + border.bottom;
        }
        if (el->get_element_position() == litehtml::element_position_fixed)
            whole_ = true;
        boxes_.push_back(b);
        // What a box not shown holds is not painted either: not looked into.
        stack.push_back({el, boxes_.size() - 1, y, shown ? 0 : el->get_children_count()});
    };
    open(root.get(), 0);
    while (!stack.empty()) {
        Open& top = stack.back();
        if (top.next < top.el->get_children_count()) {
            litehtml::element::ptr child = top.el->get_child(int(top.next++));
            if (child)
                open(child.get(), top.y);
            continue;
        }
        const size_t index = top.index;
        stack.pop_back();
        Box& b = boxes_[index];
        b.end = int(boxes_.size());
        if (!stack.empty() && b.top <= b.bottom) {
            Box& parent = boxes_[stack.back().index];
            parent.top = std::min(parent.top, b.top);
            parent.bottom = std::max(parent.bottom, b.bottom);
        }
    }
}

PaintCull::Scope::Scope(PaintCull& cull, litehtml::document* doc, std::uint64_t layoutStamp, std::uint64_t version,
                        int top, int bottom)
{
    if (!doc || !enabled)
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
    auto outside = [&](const Box& b) { return b.top <= b.bottom && (b.bottom <= top || b.top >= bottom); };
    auto hide = [&](litehtml::element* el) {
        if (!el->skip()) {
            el->skip(true);
            hidden_.push_back(el);
        }
    };
    // The boxes that reach into the area are looked into; those outside it are hidden
    // whole, and of a table's parts what they hold.
    std::vector<int> look{0};
    while (!look.empty()) {
        const int i = look.back();
        look.pop_back();
        for (int c = i + 1; c < boxes[size_t(i)].end; c = boxes[size_t(c)].end) {
            const Box& b = boxes[size_t(c)];
            if (b.top > b.bottom)
                continue; // not painted at all
            if (!outside(b)) {
                look.push_back(c);
                continue;
            }
            if (TablePart(b.el)) {
                // Not hidden by its own mark: what it holds is.
                look.push_back(c);
                continue;
            }
            hide(b.el);
        }
    }
}

PaintCull::Scope::~Scope()
{
    for (litehtml::element* el : hidden_)
        el->skip(false);
}

} // namespace web
