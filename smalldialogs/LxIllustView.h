#pragma once

// The illustration browser's view: one page at a time on black (its picture with the
// callouts' overlay, centred on the page centre), the page markers, the close button,
// and for the callout under the mouse a list of the pages it names. Pages change with a
// slide driven by the animation timer; a left drag of the page turns it, a right drag
// moves it, P shows the next page.

#include "LxIllustCollection.h"

#include "OstPopupList.h"

#include "VclControls.h"
#include "VclGraphics.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class TLxIllustView;
class TOstMediaTimer;

using TLxIllustClickedEvent = std::function<void(vcl::TObject* Sender, TLxIllustNaviItem* Navi)>;

// The callout's list: owner-drawn rows on dark grey, without frame; its keys go on to the
// view after its own handling.
class TLxPopupListBox : public TOstPopupListBox {
public:
    explicit TLxPopupListBox(TLxIllustView* AView);

    QList<TLxIllustPopupLine> Lines;

protected:
    void KeyDown(vcl::WORD& Key, vcl::TShiftState Shift) override;
    void KeyUp(vcl::WORD& Key, vcl::TShiftState Shift) override;
    void KeyPress(QChar& Key) override;

private:
    TLxIllustView* FView;
};

class TLxIllustView : public vcl::TCustomControl {
public:
    explicit TLxIllustView(vcl::TComponent* AOwner);
    ~TLxIllustView() override;

    // The pages (owned); the view is told of a change with PagesChanged.
    TLxIllustCollection* GetItems() const { return FItems.get(); }
    void PagesChanged();
    // Removes the pages and the back image.
    void ClearContent();

    int GetPageIndex() const { return FPageIndex; }
    // Turns to page Index (a slide from the page shown).
    void ShowPage(int Index);
    // The page after the one shown, or after the one sliding in; after the last the first.
    void NextPage();

    // The text of the lines for a manual whose pages gave no title ("%s": the manual).
    QString NoManualMsg;
    bool GetShowLineCursor() const { return FShowLineCursor; }
    void SetShowLineCursor(bool Value);
    bool GetShowCoordinate() const { return FShowCoordinate; }
    void SetShowCoordinate(bool Value);
    // Three square cells side by side: normal, hover, pressed (close button) or normal,
    // hover, current (page markers). Copies.
    void SetCloseImage(vcl::TGraphic* Graphic);
    void SetPageImage(vcl::TGraphic* Graphic);
    void SetBackImage(vcl::TGraphic* Graphic);
    vcl::TBitmap* GetBackImage() const { return FBackImage.get(); }

    vcl::TPoint GetPageCenter() const { return FPageCenter; }
    void SetPageCenter(const vcl::TPoint& Value);
    int GetDragOffset() const { return FDragOffset; }

    // Where the page shown lies (its picture centred on the page centre plus the drag
    // offset); empty without a page.
    vcl::TRect PageRect() const;
    // The page markers and the close button as drawn; empty when not drawn.
    vcl::TRect MarkerRect(int Index) const;
    int MarkerAt(const vcl::TPoint& Point) const;
    vcl::TRect CloseRect() const;
    int GetCloseState() const { return FCloseState; }
    int GetMarkerHover() const { return FMarkerHover; }

    // The slide: running, the x positions of the centres of the old and the new page, and
    // the pixels of the next frame.
    bool Sliding() const { return FSliding; }
    int GetSlideOldX() const { return FSlideOldX; }
    int GetSlideNewX() const { return FSlideNewX; }
    int GetSlideStep() const { return FSlideStep; }

    // The callout whose list is open (-1 none) and the list.
    int GetPopupIndex() const { return FPopupIndex; }
    TLxPopupListBox* GetPopupList() const { return FPopup; }
    bool PopupShown() const;
    // The callout list test at Point (client coordinates), as a move of the mouse there
    // runs it.
    void CheckLeaderPopup(const vcl::TPoint& Point);

    TLxIllustClickedEvent OnClicked;
    vcl::TNotifyEvent OnClose;

protected:
    void Paint() override;
    void Resize() override;
    void CMMouseLeave(vcl::TMessage& Message) override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    bool DoMouseWheel(vcl::TShiftState Shift, int WheelDelta, vcl::TPoint MousePos) override;
    void KeyDown(vcl::WORD& Key, vcl::TShiftState Shift) override;
    void KeyUp(vcl::WORD& Key, vcl::TShiftState Shift) override;
    void KeyPress(QChar& Key) override;

private:
    friend class TLxPopupListBox;
    TLxIllustItem* CurrentPage() const;
    void PaintPage(vcl::TCanvas* Canvas, TLxIllustItem* Page, int CentreX, bool Overlay);
    void PaintCoordinates(vcl::TCanvas* Canvas, const TLxIllustItem* Page, const vcl::TRect& Place);
    void PaintCells(vcl::TCanvas* Canvas);
    void StepSlide();
    void EndSlide();
    void StopSlide();
    void Release(vcl::TMouseButton Button, const vcl::TPoint& Point);
    void OpenPopup(int Leader);
    void HidePopup(bool FocusForm);
    void PopupClicked();
    void MoveCursor(int DX, int DY);
    void SetCursorTo(const vcl::TPoint& Point);
    void UpdateCloseState(const vcl::TPoint& Point, bool Pressed);
    vcl::TRect PlaceOf(const TLxIllustItem* Page, int CentreX) const;

    std::unique_ptr<TLxIllustCollection> FItems;
    int FPageIndex = -1;
    int FPopupIndex = -1;
    vcl::TPoint FPageCenter;
    int FDragOffset = 0;
    bool FDragging = false;
    vcl::TMouseButton FDragButton = vcl::mbLeft;
    vcl::TPoint FDragStart;
    int FCloseState = 0;
    int FMarkerHover = -1;
    bool FShowLineCursor = false;
    bool FShowCoordinate = false;
    vcl::TPoint FMousePos{-1, -1};

    bool FSliding = false;
    int FSlideOld = -1;
    int FSlideNew = -1;
    int FSlideOldX = 0;
    int FSlideNewX = 0;
    int FSlideStartX = 0;
    int FSlideTarget = 0;
    int FSlideStep = 0;

    std::unique_ptr<vcl::TBitmap> FBackImage;
    std::unique_ptr<vcl::TBitmap> FCloseImage;
    std::unique_ptr<vcl::TBitmap> FPageImage;
    TLxPopupListBox* FPopup = nullptr;
    TOstMediaTimer* FTimer = nullptr;
    bool FDestroying = false;
};
