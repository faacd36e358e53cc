#pragma once

// What the layout engine is not to paint for an area: the engine walks its whole tree
// for every paint, whatever the area, so for the paint a box that holds many others is
// handed only those of them that reach into the area (binary searched), and the rest
// are hidden from it; all is put back after. The vertical extent of every box with all
// it holds is taken once per layout and kept until the layout or the document changes.

#include <cstdint>
#include <memory>
#include <vector>

namespace litehtml {
class document;
class element;
class html_tag;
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

    private:
        struct Swapped {
            litehtml::html_tag* tag;
            std::vector<std::shared_ptr<litehtml::element>> children;
        };
        std::vector<Swapped> swapped_;
        std::vector<litehtml::element*> hidden_;
    };

    // Off, every paint hands the whole tree to the engine (to compare against).
    static void SetEnabled(bool on);
    static bool Enabled();

private:
    enum class Kind : std::uint8_t {
        Block,     // its children are handed to the engine as the area needs
        Inline,    // its children are painted as they are: their boxes are the lines'
        TablePart, // the table paints its rows and cells whatever they are marked
        Other,     // no children of its own kind: those outside are marked skipped
    };
    struct Box {
        litehtml::element* el;
        litehtml::html_tag* tag; // for a block
        int top;
        int bottom;
        int kidsBegin; // its children in kids_
        int kidsEnd;
        Kind kind;
    };
    void Measure(litehtml::document* doc);

    litehtml::document* doc_ = nullptr;
    std::uint64_t stamp_ = 0;
    std::uint64_t version_ = 0;
    bool whole_ = true; // a box placed on the view (fixed) is painted where the walk does not look
    std::vector<Box> boxes_;
    // Each box's children in order, with the greatest bottom up to each and the least top
    // from each on, so that those that may reach into an area are found by halving.
    std::vector<int> kids_;
    std::vector<int> maxBottom_;
    std::vector<int> minTop_;
};

} // namespace web
