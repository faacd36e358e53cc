#pragma once

// What the layout engine is not to paint for an area: the engine walks its whole tree
// for every paint, whatever the area, so the boxes that lie wholly outside the area are
// hidden from it for the paint (marked skipped, as the engine marks what it never
// paints) and shown again after. The vertical extent of every box with all it holds is
// taken once per layout and kept until the layout or the document changes.

#include <cstdint>
#include <vector>

namespace litehtml {
class document;
class element;
} // namespace litehtml

namespace web {

class PaintCull {
public:
    // Hides what lies outside [top, bottom) of the document for as long as it lives.
    class Scope {
    public:
        Scope(PaintCull& cull, litehtml::document* doc, std::uint64_t layoutStamp, std::uint64_t version, int top,
              int bottom);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        // The boxes hidden for this paint.
        int Hidden() const { return int(hidden_.size()); }

    private:
        std::vector<litehtml::element*> hidden_;
    };

    // Off, every paint hands the whole tree to the engine (to compare against).
    static void SetEnabled(bool on);
    static bool Enabled();

private:
    struct Box {
        litehtml::element* el;
        int top;
        int bottom;
        int end; // the index after the last box it holds
    };
    void Measure(litehtml::document* doc);

    litehtml::document* doc_ = nullptr;
    std::uint64_t stamp_ = 0;
    std::uint64_t version_ = 0;
    bool whole_ = true; // a box placed on the view (fixed) is painted where the walk does not look
    std::vector<Box> boxes_;
};

} // namespace web
