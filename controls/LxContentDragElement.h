#pragma once

// Moving and resizing memo frames with the mouse. The page view hands the drag element
// the "mouseover" of memo frames and, while a frame is tracked, its window's mouse
// messages; the frame's inline style follows the pointer while the left button is held,
// and on release the new placement, relative to the memo's anchor, goes into the frame's
// "param" and is reported.

#include "LxMemoViewer.h"
#include "OstWebBrowserPageDraw.h"

#include "VclMessages.h"
#include "VclGraphics.h"
#include "WinMessages.h"

#include <QString>

#include <functional>

class TLxDisplayScaleView;
class TLxMemoFunctionViewer;

namespace web {
class Element;
}

class TLxContentDragElement : public TObject {
public:
    using TLxDragChangeEvent = std::function<void(TObject* Sender, TLxContentDragElement* DragElement)>;

    // The hit-test values of the frame's edges.
    static constexpr int ZoneMove = 0;
    static constexpr int ZoneLeft = 10;
    static constexpr int ZoneRight = 11;

    TLxContentDragElement(TLxDisplayScaleView* View, TLxMemoFunctionViewer* MemoViewer);
    ~TLxContentDragElement() override;
    TLxContentDragElement(const TLxContentDragElement&) = delete;
    TLxContentDragElement& operator=(const TLxContentDragElement&) = delete;

    // A pending change is stored and reported first; then the tracking ends.
    void Reset();
    void HandleElementEvent(web::Element* Element, const QString& EventType);
    void HandleMouseMessage(const vcl::TMessage& Message);

    // 1 resize, 2 move, 0 no frame.
    int HitTest(vcl::TPoint Point);
    void BeginDrag(web::Element* Element, vcl::TPoint Point);
    void DragTo(bool ADragging, vcl::TPoint Point);
    void EndDrag(vcl::TPoint Point);
    void CommitChange();
    void SetCursorZone(int AZone);
    web::Element* GetTrackedFrame();

    TLxDisplayScaleView* ContentView;
    TLxMemoFunctionViewer* MemoViewer;
    bool Tracking = false;
    bool Left = false;
    int FrameIndex = 0;
    TOstHtmlElementRect FrameRect;
    vcl::TRect HitRect;
    int PageWidth = 0;
    int PageHeight = 0;
    QString MemoId;
    TLxMemoPlacement Placement;
    bool Changed = false;
    bool Dragging = false;
    unsigned char Mode = 0;
    unsigned char HoverMode = 0;
    vcl::TPoint LastPos;
    int Zone = ZoneMove;
    TLxDragChangeEvent OnChange;

private:
    void ClearViewSelection();
};
