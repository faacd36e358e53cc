#pragma once

// The owner-drawn tab strip of the main window: tabs drawn from picture strips, scrolled
// when they do not fit, fixed tabs at the left, reordering by dragging, close buttons,
// tabs torn off into separate windows and docked back when such a window is dropped on
// the strip. The strip has no window of its own; a hidden window of the strip takes its
// deferred work (redraws, hint updates, the pointer replay after a close), posted as
// CN_OSTTABCONTROL.

#include "OstWinUtl.h"

#include "VclClasses.h"
#include "VclControls.h"
#include "VclForms.h"
#include "VclGraphics.h"

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QPainter;

class TOstTabControl;
class TOstTabCollection;
class TOstTabItem;

// The caption layout of one tab inside its picture.
struct TOstTabTextRec {
    bool HasText = false;
    vcl::TRect TextRect;
    vcl::TPoint TextPos;
    QString Text;
};

// The tab picture cut into its parts: a transparent base column, the left edge, the
// middle column that is stretched over a tab's body and the right edge, each as high as
// the whole picture (four rows: active, normal, hot, disabled).
class TOstTabImages : public vcl::TObject {
public:
    void Split(const QImage& Picture, int LeftWidth, int RightWidth);
    int RowHeight() const { return FRowHeight; }
    int FullHeight() const { return FRowHeight * 4; }
    QImage Base, Left, Middle, Right;

private:
    int FRowHeight = 0;
};

// The icon picture cut into square icons, a top row (active, hot) and a bottom row
// (normal, disabled).
class TOstTabIcons : public vcl::TObject {
public:
    void Split(const QImage& Picture);
    int IconSize() const { return FSize; }
    int Count() const { return int(FTop.size()); }
    QImage Icon(int Index, bool TopRow) const;

private:
    int FSize = 0;
    QList<QImage> FTop, FBottom;
};

// The close button of the tabs: four state pictures stacked in CloseImages (normal,
// closing not allowed, hot, pressed) and the square that takes clicks.
class TOstTabClose : public vcl::TPersistent {
public:
    explicit TOstTabClose(TOstTabControl* Control);
    ~TOstTabClose() override;

    vcl::TAlignment Anchor = vcl::taRightJustify;
    vcl::TPicture* GetCloseImages() const { return FCloseImages.get(); }
    void SetCloseImages(vcl::TPicture* Value);
    int GetCenterX() const { return FCenterX; }
    void SetCenterX(int Value);
    int GetCenterY() const { return FCenterY; }
    void SetCenterY(int Value);
    int GetRadius() const { return FRadius; }
    void SetRadius(int Value);
    void SetAnchor(vcl::TAlignment Value);

    // The picture of a state (0 normal, 1 not allowed, 2 hot, 3 pressed); null when none.
    const QImage* StateImage(int State);
    int PictureWidth();

    TOstTabItem* GetHoverItem() const { return FHoverItem; }
    int GetHoverState() const { return FHoverState; }
    // The hover goes to Item in State; null clears it. A change redraws the strip.
    void SetHover(TOstTabItem* Item, int State);
    bool HitTest(TOstTabItem* Item, int X, int Y) const;

protected:
    virtual void Changed();
    void AssignTo(vcl::TPersistent* Dest) override;

private:
    friend class TOstTabControl;
    TOstTabControl* FControl;
    std::unique_ptr<vcl::TPicture> FCloseImages;
    int FCenterX = 0;
    int FCenterY = 0;
    int FRadius = 0;
    bool FSplit = false;
    QImage FStates[4];
    TOstTabItem* FHoverItem = nullptr;
    int FHoverState = 0;
};

class TOstTabItem : public vcl::TCollectionItem {
public:
    explicit TOstTabItem(vcl::TCollection* Collection);
    ~TOstTabItem() override;

    void Assign(vcl::TPersistent* Source) override;

    bool GetAutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);
    bool GetCanClose() const { return FCanClose; }
    void SetCanClose(bool Value);
    bool GetCloseVisible() const { return FCloseVisible; }
    void SetCloseVisible(bool Value);
    const QString& GetCaption() const { return FCaption; }
    void SetCaption(const QString& Value);
    const QString& GetHint() const { return FHint; }
    void SetHint(const QString& Value);
    int GetIconIndex() const { return FIconIndex; }
    void SetIconIndex(int Value);
    bool GetEnabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool GetVisible() const { return FVisible; }
    void SetVisible(bool Value);
    int GetWidth() const { return FWidth; }
    void SetWidth(int Value);
    vcl::TWinControl* GetTabSheet() const { return FTabSheet; }
    void SetTabSheet(vcl::TWinControl* Value);

    TOstTabControl* GetTabControl() const;
    // The width of the composed picture (built when needed) of a visible tab, else 0.
    int PictureWidth();
    // Returns a dragged-out tab to the end of the strip.
    void DockBackAtEnd();
    // Hooks the separate window of a dragged-out tab (null unhooks it).
    void SetDragForm(vcl::TCustomForm* Form);
    vcl::TCustomForm* GetDragForm() const { return FDragForm; }

    // The place of the last layout.
    bool IsDrawn() const { return FDrawn; }
    vcl::TRect GetTabRect() const { return vcl::TRect{FLeft, FTop, FRight, FBottom}; }
    int GetSlotX() const { return FSlotX; }
    int GetDrawX() const { return FDrawX; }
    bool IsDestroying() const { return FDestroying; }
    const TOstTabTextRec& GetTextRec() const { return FText; }
    const QImage& GetPicture() const { return FPicture; }

protected:
    virtual void Changed();
    virtual void DragFormWndProc(TOstMessage& Message);

private:
    friend class TOstTabControl;
    friend class TOstTabCollection;
    void BuildPicture();
    void DropPicture();
    void ClearPlace();
    void PlaceAt(int X);
    void Draw(QPainter& Painter, int X, bool Hot, bool Active);

    bool FAutoSize = true;
    bool FCanClose = false;
    bool FCloseVisible = false;
    QString FCaption;
    QString FHint;
    int FIconIndex = -1;
    bool FEnabled = true;
    bool FVisible = true;
    int FWidth = 200;
    vcl::TWinControl* FTabSheet = nullptr;

    QImage FPicture;
    bool FHasPicture = false;
    TOstTabTextRec FText;
    bool FDrawn = false;
    int FLeft = -1, FTop = -1, FRight = -1, FBottom = -1;
    int FSlotX = -1;
    int FDrawX = -1;
    vcl::TCustomForm* FDragForm = nullptr;
    std::unique_ptr<TOstHookWindow> FDragHook;
    // A hook taken away while its window's message runs; freed when that message ends.
    std::unique_ptr<TOstHookWindow> FRetiredHook;
    int FHookDepth = 0;
    bool FDestroying = false;
};

class TOstTabCollection : public vcl::TCollection {
public:
    explicit TOstTabCollection(TOstTabControl* Control);

    TOstTabControl* GetControl() const { return FControl; }
    TOstTabItem* Add();
    TOstTabItem* GetItem(int Index) const { return ItemAs<TOstTabItem>(Index); }
    int IndexOf(const TOstTabItem* Item) const;
    int VisibleCount() const;
    TOstTabItem* NextOf(TOstTabItem* Item, bool VisibleOnly) const;
    TOstTabItem* PrevOf(TOstTabItem* Item, bool VisibleOnly) const;
    bool MoveTo(TOstTabItem* Item, TOstTabItem* Target);
    void Delete(int Index);
    void Clear();
    // The first drawn, enabled tab that contains the point of the strip bitmap.
    TOstTabItem* FindItemAt(int X, int Y) const;
    vcl::TPersistent* GetOwner() const override;

protected:
    void Update(vcl::TCollectionItem* Item) override;
    void Notify(vcl::TCollectionItem* Item, vcl::TCollectionNotification Action) override;

private:
    friend class TOstTabControl;
    TOstTabControl* FControl;
    int FLastCount = 0;
};

using TOstTabChangeEvent = std::function<void(vcl::TObject* Sender, TOstTabItem* NewActiveItem, TOstTabItem* OldActiveItem)>;
using TOstTabCloseEvent = std::function<void(vcl::TObject* Sender, TOstTabItem* CloseItem)>;
using TOstTabDragCreateFormEvent =
    std::function<void(vcl::TObject* Sender, TOstTabItem* ATabItem, vcl::TCustomForm*& ADragForm)>;
using TOstTabFormEvent = std::function<void(vcl::TObject* Sender, TOstTabItem* ATabItem, vcl::TCustomForm* ADropForm)>;

// The loop that carries a torn-out tab's window with the pointer until the left button
// is released: Form goes to the pointer position minus Offset at every step, and hears
// WM_MOVE. It runs inside the window's caption drag (WM_SYSCOMMAND SC_DRAGMOVE).
using TOstTabMoveLoop = std::function<void(win::HWND Form, const vcl::TPoint& Offset)>;
// One step of a move loop: the pointer is at Cursor (screen).
void OstTabMoveLoopStep(win::HWND Form, const vcl::TPoint& Cursor, const vcl::TPoint& Offset);
// The loop on the real pointer: the window holds the mouse and follows it until the
// left button goes up.
void OstTabPointerMoveLoop(win::HWND Form, const vcl::TPoint& Offset);

// The system's move by the caption, as WM_SYSCOMMAND carries it.
inline constexpr win::WPARAM SC_DRAGMOVE = 0xF012;

class TOstTabControl : public vcl::TGraphicControl {
public:
    explicit TOstTabControl(vcl::TComponent* AOwner);
    ~TOstTabControl() override;

    TOstTabCollection* GetTabs() const { return FTabs.get(); }
    void SetTabs(TOstTabCollection* Value);
    int GetFixedTabCount() const { return FFixedTabCount; }
    void SetFixedTabCount(int Value);
    vcl::TColor GetLineColor() const { return FLineColor; }
    void SetLineColor(vcl::TColor Value);
    vcl::TColor GetBackStartColor() const { return FBackStartColor; }
    void SetBackStartColor(vcl::TColor Value);
    vcl::TColor GetBackEndColor() const { return FBackEndColor; }
    void SetBackEndColor(vcl::TColor Value);
    vcl::TColor GetTextActiveColor() const { return FTextActiveColor; }
    void SetTextActiveColor(vcl::TColor Value);
    vcl::TColor GetTextDeactiveColor() const { return FTextDeactiveColor; }
    void SetTextDeactiveColor(vcl::TColor Value);
    vcl::TPicture* GetIconImages() const { return FIconPicture.get(); }
    void SetIconImages(vcl::TPicture* Value);
    vcl::TPicture* GetTabImages() const { return FTabPicture.get(); }
    void SetTabImages(vcl::TPicture* Value);
    vcl::TMargins* GetTabPadding() const { return FTabPadding.get(); }
    void SetTabPadding(vcl::TMargins* Value);
    TOstTabClose* GetTabClose() const { return FTabClose.get(); }
    void SetTabClose(TOstTabClose* Value);
    bool TabDragDrop = false;
    int TabDragStartX = 0;
    int TabDragStartY = 3;
    int GetActiveTabIndex() const;
    void SetActiveTabIndex(int Value);
    TOstTabItem* GetActiveTab() const;
    void SetActiveTab(TOstTabItem* Item);
    int GetOverlap() const { return FOverlap; }
    void SetOverlap(int Value);
    int GetLeftTabIndex() const { return FLeftTabIndex; }
    void SetLeftTabIndex(int Value);
    bool GetAutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);
    // Written by the owner: while true the mouse does nothing on the strip.
    bool MouseInputLocked = false;
    // The loop that carries a torn-out tab's window; the real pointer's unless set.
    TOstTabMoveLoop MoveLoop;

    vcl::TNotifyEvent OnUpdateTabs;
    TOstTabChangeEvent OnChange;
    TOstTabCloseEvent OnClose;
    vcl::TNotifyEvent OnClosed;
    TOstTabDragCreateFormEvent OnDragCreateForm;
    TOstTabFormEvent OnDragShowForm;
    TOstTabFormEvent OnDropDestroyForm;

    int LastVisibleIndex(bool FullyVisible) const;
    // Lays the tabs out and draws the strip anew, keeping EnsureItem (when given) in view.
    void RenderStrip(TOstTabItem* EnsureItem);
    virtual void DeleteTab(TOstTabItem* Item);
    bool DragOut(TOstTabItem* Item, int GrabX);
    void DockBack(TOstTabItem* Item, int X, bool Drop, bool AtEnd);
    void StopUpdates();
    // While the strip changes its active tab or closes a tab, the handlers it calls may
    // let other messages in (a click of the toolbar among them). Work that must see the
    // strip as it is once that is over waits for it: AfterChange runs Work from the
    // message loop after the outermost change or close has returned, at once (also from
    // the loop) when none is going on. An owner that changes the strip in several steps
    // (a tab added and shown, its page awaited) holds it as changing between BeginChange
    // and EndChange.
    bool IsChanging() const { return FChangeDepth > 0; }
    void BeginChange() { ++FChangeDepth; }
    void EndChange();
    void AfterChange(std::function<void()> Work);
    void ShowTabSheet(TOstTabItem* Item);
    void ShowTabSheet() { ShowTabSheet(GetActiveTab()); }
    void RebuildAll();
    // The tab under a point of the client area and whether its close button is hit.
    TOstTabItem* HitTest(int X, int Y, bool* CloseHit) const;

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    bool Destroying() const { return FDestroying; }
    bool Stopped() const { return FStopped; }
    win::HWND HiddenWindow() const { return FHiddenWindow; }
    static win::UINT CN_OSTTABCONTROL();

    // State for the owner and for tests.
    const QImage& StripImage() const { return FStrip; }
    TOstTabItem* GetHoverItem() const { return FHoverItem; }
    bool IsDragging() const { return FDragging; }
    bool IsPressedOnTab() const { return FPressedOnTab; }
    int GetFixedWidth() const { return FFixedWidth; }
    TOstTabImages* TabParts() const { return FTabImages.get(); }
    TOstTabIcons* IconParts() const { return FIcons.get(); }

protected:
    virtual void HiddenWndProc(win::UINT Msg, win::WPARAM WParam, win::LPARAM LParam);
    virtual void DoUpdateTabs();
    virtual void DoChange(TOstTabItem* NewItem, TOstTabItem* OldItem);
    virtual void RedrawTabs();

    void Paint() override;
    void AdjustSize();
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void Dispatch(vcl::TMessage& Message) override;
    void CMMouseEnter(vcl::TMessage& Message) override;
    void CMMouseLeave(vcl::TMessage& Message) override;
    void CMParentColorChanged(vcl::TMessage& Message) override;
    void CMFontChanged(vcl::TMessage& Message) override;
    void CMParentFontChanged(vcl::TMessage& Message) override;

private:
    friend class TOstTabItem;
    friend class TOstTabCollection;
    friend class TOstTabClose;
    void RequestRedraw();
    void RequestHint();
    void UpdateHint();
    bool LayoutTabs(TOstTabItem* EnsureItem);
    void RenderKeeping(TOstTabItem* Item);
    void ItemClosing(TOstTabItem* Item);
    void ItemChanged(TOstTabItem* Item);
    void RunAfterChange();
    void SplitTabImages();
    void SplitIcons();
    void PicturesChanged();
    void ReplayMouseMove();
    void RunMoveLoop(TOstTabItem* Item, win::LPARAM CursorParam);
    friend void OstTabDragFormSysCommand(TOstTabItem* Item, TOstMessage& Message);

    bool FDestroying = false;
    bool FStopped = false;
    win::HWND FHiddenWindow = 0;
    QImage FStrip;
    bool FRebuilding = false;
    int FRedrawCounter = 0;
    int FHintCounter = 0;
    int FLastLeftIndex = -1;
    int FLastFullyVisible = -1;
    int FLastVisibleCount = -1;
    int FLastClientWidth = -1;
    bool FPressedOnTab = false;
    vcl::TPoint FPressPoint{-1, -1};
    TOstTabItem* FPressedItem = nullptr;
    // Releases of the button so far: one that comes while a press shows its tab ends that press.
    int FReleases = 0;
    bool FDragging = false;
    int FGrabOffset = 0;
    TOstTabItem* FActiveItem = nullptr;
    TOstTabItem* FHoverItem = nullptr;
    TOstTabItem* FDeletingItem = nullptr;
    TOstTabItem* FDockingItem = nullptr;
    TOstTabItem* FDragOutItem = nullptr;
    bool FChangingActive = false;
    // Changes and closes going on, one inside another, and the work waiting for their end.
    int FChangeDepth = 0;
    QList<std::function<void()>> FAfterChange;
    TOstTabItem* FLastHintItem = nullptr;
    vcl::TPoint FLastHintOrigin{-1, -1};
    int FFixedWidth = 0;
    int FFixedTabCount = 0;
    int FOverlap = 0;
    int FLeftTabIndex = 0;
    bool FAutoSize = true;
    vcl::TColor FLineColor;
    vcl::TColor FBackStartColor;
    vcl::TColor FBackEndColor;
    vcl::TColor FTextActiveColor;
    vcl::TColor FTextDeactiveColor;
    std::unique_ptr<TOstTabCollection> FTabs;
    std::unique_ptr<vcl::TPicture> FTabPicture;
    std::unique_ptr<vcl::TPicture> FIconPicture;
    std::unique_ptr<vcl::TMargins> FTabPadding;
    std::unique_ptr<TOstTabClose> FTabClose;
    std::unique_ptr<TOstTabImages> FTabImages;
    std::unique_ptr<TOstTabIcons> FIcons;
};
