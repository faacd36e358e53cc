/*
 * Drives TLxContentDragElement with made-up mouse messages over a memo frame on a loaded page, and
 * checks the zone under the pointer, the page limits and the placement reported at the end. SetUp
 * loads the page, inserts the memo's anchor and only then creates the drag object. Each scenario
 * starts with Place, which makes a new frame and begins tracking through a MouseOver event; the
 * messages then follow as hover, press, moves and release. OnChange copies the outcome into
 * changes, reported and reportedId for the checks.
 */
#include "LxContentDragElement.h"

#include "MemoFixture.h"

#include "VclMessages.h"
#include "WebDocument.h"

#include <memory>

namespace {

vcl::TMessage Mouse(vcl::UINT msg, int x, int y)
{
    vcl::TMessage m;
    m.Msg = msg;
    // y goes into the high word and x into the low one: (175, 105) gives 105 * 65536 + 175 =
    // 6881455. The quint16 casts keep a negative coordinate from spilling into the other half.
    m.LParam = vcl::LPARAM((quint32(quint16(y)) << 16) | quint16(x));
    return m;
}

} // namespace

class DragElementTest : public MemoFixture {
protected:
    void SetUp() override
    {
        MemoFixture::SetUp();
        ASSERT_TRUE(LoadPage(u"drag.html"_qs,
                             "<html><head><style>span.mmfrmnml {position:absolute; display:block}</style></head>"
                             "<body style='margin:0'><h2 id='s1' style='margin:0'>Section</h2>"
                             "<p class='t' style='margin:0'>Some words to mark here</p>"
                             "<div class='hidebox' name='memos'></div></body></html>"));
        TLxCommentElementRec rec;
        ASSERT_TRUE(Capture(ByText(u"P"_qs, u"Some"_qs), u"mark"_qs, rec));
        anchor = viewer->InsertMemoAnchor(u"D"_qs, rec.NaviIdAttr, rec);
        ASSERT_NE(anchor, nullptr);
        drag = std::make_unique<TLxContentDragElement>(view, viewer.get());
        drag->OnChange = [this](TObject*, TLxContentDragElement* d) {
            ++changes;
            reported = d->Placement;
            reportedId = d->MemoId;
        };
        // Read once the anchor is in the page; the limit cases derive their expected values from
        // this extent.
        KesGetPageExtent(view, pageWidth, pageHeight);
    }
    void TearDown() override
    {
        // The drag object was given the view and the viewer, so it goes before the base fixture
        // takes them down.
        drag.reset();
        MemoFixture::TearDown();
    }
    // A frame at left, top and width (document pixels), the pointer over it.
    web::Element* Place(int left, int top, int width)
    {
        // The frames share the memo id D, so the old one is removed first and a later lookup by
        // that id finds the new frame.
        if (web::Element* old = viewer->FindMemoFrame(u"D"_qs))
            viewer->RemoveElement(old);
        drag->Reset();
        // Reset for each frame, so the tests can expect the count of a single drag.
        changes = 0;
        web::Element* f = viewer->InsertMemoFrame(u"D"_qs, u"t"_qs, {left, top, width, {width, 0, 24}},
                                                  viewer->FindMemoContainer(), QString(), u"note"_qs);
        EXPECT_NE(f, nullptr);
        if (f)
            drag->HandleElementEvent(f, u"MouseOver"_qs);
        return f;
    }
    // Hover at from, press, move to each point, release at the last.
    void Drag(vcl::TPoint from, std::initializer_list<vcl::TPoint> to)
    {
        // The hover comes before the press because it is what selects the zone and mode under the
        // pointer; the press then starts the drag in that mode.
        drag->HandleMouseMessage(Mouse(vcl::WM_MOUSEMOVE, from.X, from.Y));
        drag->HandleMouseMessage(Mouse(vcl::WM_LBUTTONDOWN, from.X, from.Y));
        vcl::TPoint last = from;
        for (const vcl::TPoint& p : to) {
            drag->HandleMouseMessage(Mouse(vcl::WM_MOUSEMOVE, p.X, p.Y));
            last = p;
        }
        drag->HandleMouseMessage(Mouse(vcl::WM_LBUTTONUP, last.X, last.Y));
    }

    web::Element* anchor = nullptr;
    std::unique_ptr<TLxContentDragElement> drag;
    int changes = 0;
    TLxMemoPlacement reported;
    QString reportedId;
    int pageWidth = 0, pageHeight = 0;
};

TEST_F(DragElementTest, TheZoneUnderThePointerDecidesBetweenResizeAndMove)
{
    // The mouse points are compared directly with frame positions in document pixels, which only
    // works at 100 percent.
    ASSERT_EQ(view->EffectiveZoom(), 100);
    web::Element* f = Place(100, 100, 150);
    ASSERT_TRUE(drag->Tracking);
    EXPECT_EQ(drag->FrameIndex, f->sourceIndex());
    // The frame spans 100 to 250 across, and the hit rectangle adds 8 pixels on either side: 92 to
    // 258.
    EXPECT_EQ(drag->HitRect.Left, 92);
    EXPECT_EQ(drag->HitRect.Right, 258);
    struct Case {
        int x;
        int zone, mode;
        QString css;
    };
    // Both resize zones reach across the frame's edge: 108 and 242 lie 8 pixels inside it, 95 and
    // 256 lie outside the frame but within the hit rectangle.
    const Case cases[] = {
        {95, TLxContentDragElement::ZoneLeft, 1, u"w-resize"_qs},  // 5 pixels outside the left edge
        {108, TLxContentDragElement::ZoneLeft, 1, u"w-resize"_qs},
        {175, TLxContentDragElement::ZoneMove, 2, u"auto"_qs},
        {242, TLxContentDragElement::ZoneRight, 1, u"e-resize"_qs},
        {256, TLxContentDragElement::ZoneRight, 1, u"e-resize"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        drag->HandleMouseMessage(Mouse(vcl::WM_MOUSEMOVE, c.x, 105));
        EXPECT_EQ(drag->Zone, c.zone);
        EXPECT_EQ(drag->HoverMode, c.mode);
        EXPECT_EQ(Body()->style().cursor(), c.css);
        drag->HandleMouseMessage(Mouse(vcl::WM_LBUTTONDOWN, c.x, 105));
        EXPECT_TRUE(drag->Dragging);
        EXPECT_EQ(drag->Mode, c.mode);
        // A release ends the drag but not the tracking, which lets the next case go on with the
        // same frame without another Place.
        drag->HandleMouseMessage(Mouse(vcl::WM_LBUTTONUP, c.x, 105));
        EXPECT_FALSE(drag->Dragging);
        EXPECT_TRUE(drag->Tracking);
    }
    EXPECT_EQ(changes, 0); // pressing without moving changes nothing
    // leaving the enlarged rectangle without a drag ends the tracking
    drag->HandleMouseMessage(Mouse(vcl::WM_MOUSEMOVE, 300, 105));
    EXPECT_FALSE(drag->Tracking);
    EXPECT_EQ(drag->FrameIndex, 0);
    EXPECT_EQ(Body()->style().cursor(), u"auto"_qs);
}

TEST_F(DragElementTest, DragsMoveAndResizeWithinThePageLimits)
{
    // The right and bottom limits lie 8 pixels inside the page extent.
    const int maxX = pageWidth - 8;
    const int maxY = pageHeight - 8;
    // Frames start with their right edge at 250, so this leaves more than 50 pixels to grow or
    // move before the limit.
    ASSERT_GT(maxX, 300);
    struct Case {
        const char* name;
        int left, top, width;
        vcl::TPoint from;
        std::initializer_list<vcl::TPoint> to;
        int expectLeft, expectTop, expectWidth, expectChanges;
    };
    // A move shifts the frame by the pointer's travel: 175 to 195 takes left from 100 to 120, with
    // one report for both steps. Pulling the left edge from 95 to 75 gives left 80 and width 170,
    // so the right edge stays at 250. Pulling it from 105 to 210 would leave a width of 45, below
    // 50, so nothing changes or is reported. Going from y 25 to 0 would put top at -5, so only the
    // 10 pixels across are applied.
    const Case cases[] = {
        {"move", 100, 100, 150, {175, 105}, {{180, 110}, {195, 125}}, 120, 120, 150, 1},
        {"left edge from outside", 100, 100, 150, {95, 105}, {{75, 105}}, 80, 100, 170, 1},
        {"left edge narrower than 50", 100, 100, 150, {105, 105}, {{210, 105}}, 100, 100, 150, 0},
        {"right edge", 100, 100, 150, {248, 105}, {{268, 105}}, 100, 100, 170, 1},
        {"right edge narrower than 50", 100, 100, 150, {248, 105}, {{140, 105}}, 100, 100, 150, 0},
        {"right edge past the right limit", 100, 100, 150, {248, 105}, {{maxX + 2, 105}}, 0, 100,
         0, 1},
        {"move past the right edge", 100, 100, 150, {175, 105}, {{maxX + 5, 105}}, maxX - 150, 100, 150, 1},
        {"move above the top: only across", 100, 20, 150, {175, 25}, {{185, 0}}, 110, 20, 150, 1},
        {"move past the bottom", 100, 100, 150, {175, 105}, {{175, pageHeight - 1}}, 100, maxY - 8, 150, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        web::Element* f = Place(c.left, c.top, c.width);
        ASSERT_NE(f, nullptr);
        Drag(c.from, c.to);
        web::Style st = f->style();
        // Matched by its text: if the case is renamed here or in the table, the zeros there would
        // be compared as real values.
        if (std::string(c.name) == "right edge past the right limit") {
            // grown to the limit, then pushed left: the right edge stays at the limit
            const int width = st.pixelWidth();
            // With the right edge at maxX, this width means that left is at least 10.
            EXPECT_LE(width, maxX - 10);
            EXPECT_EQ(st.pixelLeft() + width, maxX);
            EXPECT_GT(width, 150);
        } else {
            EXPECT_EQ(st.pixelLeft(), c.expectLeft);
            EXPECT_EQ(st.pixelTop(), c.expectTop);
            EXPECT_EQ(st.pixelWidth(), c.expectWidth);
        }
        // Holds for every case, whether the frame was moved, resized or left alone.
        EXPECT_LE(st.pixelLeft() + st.pixelWidth(), maxX);
        EXPECT_EQ(changes, c.expectChanges);
    }
}

TEST_F(DragElementTest, ReleasingStoresThePlacementRelativeToTheAnchor)
{
    web::Element* f = Place(100, 100, 150);
    Drag({175, 105}, {{195, 125}});
    ASSERT_EQ(changes, 1);
    EXPECT_EQ(reportedId, u"D"_qs);
    TOstHtmlElementRect a;
    ASSERT_TRUE(viewer->GetElementRect(anchor, a));
    int x = 0, y = 0;
    TLxMemoFunctionViewer::GetAnchorPoint(a, true, x, y);
    EXPECT_EQ(reported.Width, 150);
    // The drag of 20 pixels leaves the frame at 120 with width 150, so its centre is 120 + 75 =
    // 195, stored as an offset from the anchor point.
    EXPECT_EQ(reported.CenterX, 120 + 75 - x);
    EXPECT_EQ(reported.TopY, 120 - y);
    QString param;
    TLxMemoFunctionViewer::EncodePlacement(reported, param);
    // The frame carries the same placement in its param attribute as the one reported, and the
    // position update below depends on it.
    EXPECT_EQ(f->getAttribute(u"param"_qs), param);
    // the stored placement puts the frame back where it was dropped
    viewer->UpdateMemoPositions();
    EXPECT_EQ(f->style().pixelLeft(), 120);
    EXPECT_EQ(f->style().pixelTop(), 120);

    // the pointer leaving the view during a drag: what was done so far is reported
    Place(100, 100, 150);
    drag->HandleMouseMessage(Mouse(vcl::WM_MOUSEMOVE, 175, 105));
    drag->HandleMouseMessage(Mouse(vcl::WM_LBUTTONDOWN, 175, 105));
    drag->HandleMouseMessage(Mouse(vcl::WM_MOUSEMOVE, 185, 105));
    // No button release is sent: this move beyond the client width ends the drag and the tracking,
    // and the 10 pixels already moved give the one report.
    drag->HandleMouseMessage(Mouse(vcl::WM_MOUSEMOVE, view->ClientWidth() + 5, 105));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(drag->Tracking);
    EXPECT_FALSE(drag->Dragging);

    // a frame that has left the page ends the drag without a report
    f = Place(100, 100, 150);
    drag->HandleMouseMessage(Mouse(vcl::WM_MOUSEMOVE, 175, 105));
    drag->HandleMouseMessage(Mouse(vcl::WM_LBUTTONDOWN, 175, 105));
    drag->HandleMouseMessage(Mouse(vcl::WM_MOUSEMOVE, 185, 105));
    // Removed after a 10 pixel move, so the missing report comes from the missing frame and not
    // from a drag that changed nothing.
    viewer->RemoveElement(f);
    drag->HandleMouseMessage(Mouse(vcl::WM_LBUTTONUP, 190, 105));
    EXPECT_EQ(changes, 0);
}
