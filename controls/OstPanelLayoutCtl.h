#pragma once

// The panel layout of a dock panel: a grid of columns, each a stack of rows holding one
// caption panel, with the gaps between them dragged as splitters, a gap opened where a
// dragged panel would drop, the arrangement written and read as one line of text and a
// history of the sized layout of every combination of shown and hidden panels. Also the
// panels it arranges: the dock panel and the caption panel that the user drags by a grip.

#include "OstImgCtl.h"
#include "OstListUtl.h"

#include "VclControls.h"
#include "VclExtCtrls.h"
#include "VclGraphics.h"
#include "VclMenus.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class TOstLayoutControl;
class TOstLayoutColumnItem;
class TOstLayoutRowItem;
class TOstLayoutPanel;
class TOstLayoutDockPanel;

// The gap held by a splitter drag: kind 0 none, 1 between two columns, 2 between two
// rows. A nil left or upper side means before the first item, a nil right or lower side
// after the last one.
class TOstLayoutSplitter : public TObject {
public:
    explicit TOstLayoutSplitter(TOstLayoutControl* AControl) : Control(AControl) {}
    virtual void Reset();

    TOstLayoutControl* Control;
    std::uint8_t Kind = 0;
    TOstLayoutColumnItem* LeftColumn = nullptr;
    TOstLayoutColumnItem* RightColumn = nullptr;
    TOstLayoutRowItem* UpperRow = nullptr;
    TOstLayoutRowItem* LowerRow = nullptr;
};

// Where a dragged panel would drop; Reset leaves the dragged panel as it is.
class TOstLayoutDragger : public TOstLayoutSplitter {
public:
    using TOstLayoutSplitter::TOstLayoutSplitter;
    TOstLayoutPanel* DraggedPanel = nullptr;
};

class TOstLayoutRowItem : public TObject {
public:
    TOstLayoutRowItem(TOstLayoutColumnItem* AColumn, int AHeight);
    ~TOstLayoutRowItem() override;

    QString GetLayoutText() const;
    bool ApplyLayoutText(const QString& Text, bool MatchMode);
    // Links row and panel; the panel's former row and this row's former panel let go.
    void SetPanel(TOstLayoutPanel* APanel);
    TOstLayoutPanel* GetPanel() const { return panel_; }
    void SetPosition(int ATop, int AHeight, bool AVisible);
    void SetHeight(int Value);
    // Shows or hides the row: the sizes this combination had before come back from the
    // history, or the layout is arranged anew.
    void SetVisible(bool Value);
    bool GetVisible() const { return Visible; }
    int GetBottom() const { return Top + Height; }
    void PlacePanel();

    TOstLayoutColumnItem* Column;
    QString Name;
    bool Visible = true;
    int Top = 0;
    int Height = 0;

private:
    TOstLayoutPanel* panel_ = nullptr;
};

class TOstLayoutColumnItem : public TOstObjectCollection {
public:
    TOstLayoutColumnItem(TOstLayoutControl* AControl, int AWidth);
    ~TOstLayoutColumnItem() override;

    QString GetLayoutText() const;
    // True when the text was taken (match mode: the names agree); RowsTaken counts the
    // rows that were accepted (rebuild mode) or matched (match mode).
    bool ApplyLayoutText(const QString& Text, bool MatchMode, int* RowsTaken = nullptr);
    TOstLayoutRowItem* AddRow(int Index, int AHeight);
    void ArrangeRows();
    void DropPanel(TOstLayoutPanel* Panel, int Y);
    void RemoveEmptyRows();
    void SetPosition(int ALeft, int AWidth);
    void SetWidth(int Value);
    int GetRight() const { return Left + Width; }
    // The index of the visible row at Y, or where a new row would go (NewRow true).
    int RowIndexAt(int Y, bool& NewRow) const;
    int TrackRowGap(int Y, bool Track);
    TOstLayoutRowItem* GetRow(int Index) const { return ItemAs<TOstLayoutRowItem>(Index); }
    bool IsVisible() const;
    // Among the visible rows, the one whose panel has the smallest level above 0, else
    // the last visible one.
    TOstLayoutRowItem* ClientRow() const;
    int ClientLevel() const;

    TOstLayoutControl* Control;
    QString Name;
    int Left = 0;
    int Width = 0;
};

class FOstLayoutHistoryItem : public TObject {
public:
    QString Key;
    QString Value;
};

// Newest first, without a size limit.
class FOstLayoutHistoryCollection : public TOstObjectCollection {
public:
    void Add(const QString& Key, const QString& Value);
    bool Find(const QString& Key, QString& Value) const;
    FOstLayoutHistoryItem* GetItem(int Index) const { return ItemAs<FOstLayoutHistoryItem>(Index); }
};

class TOstLayoutControl : public TOstObjectCollection {
public:
    explicit TOstLayoutControl(TOstLayoutDockPanel* ADockHost);
    ~TOstLayoutControl() override;

    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const { return updateCount_ > 0; }

    void GetLayoutText(bool NoName, QString& Text) const;
    QString GetLayoutText(bool NoName = false) const;
    bool ApplyLayoutText(const QString& Text, bool MatchMode, bool KeepSizes);
    void Arrange();
    TOstLayoutColumnItem* AddColumn(int Index, int AWidth);
    void DropPanel(TOstLayoutPanel* Panel, int X, int Y);
    void DockPanelAtCentre(TOstLayoutPanel* Panel);
    void DockLoosePanels();
    void RemoveEmptyItems();
    void RememberLayout();
    bool RestoreRememberedLayout();
    void ClearHistory();
    int TrackSplitter(int X, int Y, bool Down, bool Allowed);
    // The index of the visible column at X, or where a new column would go (NewColumn).
    int ColumnIndexAt(int X, bool& NewColumn) const;
    TOstLayoutColumnItem* GetColumn(int Index) const { return ItemAs<TOstLayoutColumnItem>(Index); }
    int CountVisibleColumns(bool WiderThanMinimum) const;
    TOstLayoutColumnItem* ClientColumn() const;

    // Takes an item out of the splitter and the dragger when it goes.
    void ForgetItem(const TObject* Item);

    TOstLayoutDockPanel* DockHost;
    TOstLayoutDragger* Dragger() const { return dragger_.get(); }
    TOstLayoutSplitter* Splitter() const { return splitter_.get(); }
    FOstLayoutHistoryCollection* History() const { return history_.get(); }

    // The dock panel's values the model works with.
    int ClientWidth() const;
    int ClientHeight() const;
    int SplitterWidth() const;
    int SplitterHeight() const;
    int MinPanelWidth() const;
    int MinPanelHeight() const;
    int DragDropSpace() const;

private:
    void SavePanelStates();
    void RestoreSizes();

    std::unique_ptr<TOstLayoutDragger> dragger_;
    std::unique_ptr<TOstLayoutSplitter> splitter_;
    std::unique_ptr<FOstLayoutHistoryCollection> history_;
    int updateCount_ = 0;
};

// A caption panel of a dock panel, dragged to another place by its drag area.
class TOstLayoutPanel : public TOstCustomPaintPanel {
public:
    explicit TOstLayoutPanel(vcl::TComponent* AOwner);
    ~TOstLayoutPanel() override;

    void SetParent(vcl::TWinControl* AParent) override;

    int ClientLevel = 0;
    bool CanDrag = true;

    TOstLayoutRowItem* Row = nullptr;
    bool SavedVisible = false;
    bool ColumnEmptied = false;
    vcl::TRect SavedBounds;

    bool GetDragging() const { return dragging_; }
    bool GetDropped() const { return dropped_; }
    bool GetInDragArea() const { return inDragArea_; }

    // How long a press in the drag area is held before a move drags the panel.
    static int DragDelayMs;

protected:
    virtual vcl::TRect GetDragArea();
    virtual void BeginDragPanel(int X, int Y);
    virtual void DragPanelTo(int X, int Y);
    virtual void EndDragPanel(int X, int Y);
    virtual void UpdateTitle() {}

    void DoPaint() override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;

private:
    friend class TOstLayoutDockPanel;
    TOstLayoutDockPanel* DockParent() const;
    void MoveByGrab(int X, int Y);
    // The dragger's drop place for the panel's centre and the cursor's height.
    void FindDropPlace(int CursorY);

    bool leftPressed_ = false;
    vcl::TPoint pressPoint_;
    std::chrono::steady_clock::time_point dragStartTime_;
    bool inDragArea_ = false;
    bool dragging_ = false;
    bool dropped_ = false;
    vcl::TPoint grabOffset_;
};

// The first child layout panel of Container named Name (ignoring case).
TOstLayoutPanel* OstFindLayoutPanel(vcl::TWinControl* Container, const QString& Name);

class TOstLayoutDockPanel : public TOstCustomPaintPanel {
public:
    explicit TOstLayoutDockPanel(vcl::TComponent* AOwner);
    ~TOstLayoutDockPanel() override;

    // Made in code, the panel is loaded once its children are in place: every child
    // layout panel is docked at its centre and the layout text, when set, applied.
    virtual void Loaded();
    bool GetIsLoaded() const { return isLoaded_; }
    // Keeps the full layout text in LayoutText (what streaming out stored).
    void WriteState();

    int GetSplitterWidth() const { return splitterWidth_; }
    void SetSplitterWidth(int Value);
    int GetSplitterHeight() const { return splitterHeight_; }
    void SetSplitterHeight(int Value);
    int GetMinPanelWidth() const { return minPanelWidth_; }
    void SetMinPanelWidth(int Value);
    int GetMinPanelHeight() const { return minPanelHeight_; }
    void SetMinPanelHeight(int Value);
    int DragDropSpace = 12;

    TOstLayoutControl* Layout() const { return layout_.get(); }
    QString LayoutText;

    virtual void DockPanel(TOstLayoutPanel* Panel);
    virtual void UndockPanel(TOstLayoutPanel* Panel);
    void SetCursorAll(vcl::TCursor Value);

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

    // One poll of the splitter cursor, as the window's 200 ms timer does it.
    void TimerTick();
    // The gap painted inverted while the splitter holds one (client coordinates).
    bool SplitterGapRect(vcl::TRect& R) const;

protected:
    void DoPaint() override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;

private:
    friend class TOstLayoutPanel;
    // The point lies on the dock panel itself or on one of its direct child windows.
    bool PointAllowed(int X, int Y) const;

    std::unique_ptr<TOstLayoutControl> layout_;
    std::unique_ptr<vcl::TTimer> timer_;
    std::unique_ptr<vcl::TBitmap> pattern_;
    bool isLoaded_ = false;
    bool mouseIsDown_ = false;
    int splitterWidth_ = 3;
    int splitterHeight_ = 3;
    int minPanelWidth_ = 24;
    int minPanelHeight_ = 24;
};

using TOstLayoutClickComboBoxEvent = std::function<void(vcl::TObject* Sender, const vcl::TRect& ARect)>;

// The title as it fits Width on Canvas: cut from the end and ended by "...", or only cut
// when even "..." does not fit.
QString OstLayoutFitTitle(vcl::TCanvas* Canvas, const QString& Title, int Width);

// A layout panel with a drawn head: a title area (a drop-down button when
// HeadComboBoxType), an arrow and a drag grip at the right, composed from HeadPicture,
// whose upper half is the normal and lower half the pressed state.
class TOstLayoutComboBoxHeadPanel : public TOstLayoutPanel {
public:
    explicit TOstLayoutComboBoxHeadPanel(vcl::TComponent* AOwner);
    ~TOstLayoutComboBoxHeadPanel() override;

    vcl::TPicture* GetHeadPicture() const { return headPicture_.get(); }
    void SetHeadPicture(vcl::TPicture* Value);
    vcl::TColor GetTitleColor() const { return titleColor_; }
    void SetTitleColor(vcl::TColor Value);
    vcl::TColor GetFrameLeftColor() const { return frameLeftColor_; }
    void SetFrameLeftColor(vcl::TColor Value);
    vcl::TColor GetFrameRightBottomColor() const { return frameRightBottomColor_; }
    void SetFrameRightBottomColor(vcl::TColor Value);
    int GetHeadRightDragWidth() const { return dragWidth_; }
    void SetHeadRightDragWidth(int Value);
    int GetHeadRightArrowWidth() const { return arrowWidth_; }
    void SetHeadRightArrowWidth(int Value);
    int GetHeadRightShadowWidth() const { return shadowWidth_; }
    void SetHeadRightShadowWidth(int Value);
    bool GetHeadComboBoxType() const { return comboBoxType_; }
    void SetHeadComboBoxType(bool Value);
    vcl::TRect GetTitleMargins() const { return titleMargins_; }
    void SetTitleMargins(int ALeft, int ATop, int ARight, int ABottom);
    QString GetHintComboBox() const { return hintComboBox_; }
    void SetHintComboBox(const QString& Value);
    QString GetHintDragArea() const { return hintDragArea_; }
    void SetHintDragArea(const QString& Value);

    TOstLayoutClickComboBoxEvent OnClickComboBox;

    // 0 outside the head, 1 over the title area, 2 over the grip.
    int HeadHitTest(int X, int Y) const;
    bool GetHeadBuilt() const { return headBuilt_; }
    int GetHeadWidth() const { return headWidth_; }
    int GetHeadHeight() const { return headHeight_; }
    int GetTitleRight() const { return titleRight_; }
    bool GetPressed() const { return pressed_; }
    // The title as the head shows it.
    virtual void GetTitle(QString& Text);
    void UpdateTitle() override;

protected:
    virtual void PaintTitle();
    virtual void DoClickComboBox();
    void RebuildHead(bool Force);

    vcl::TRect GetDragArea() override;
    void DoPaint() override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void CMMouseLeave(vcl::TMessage& Message) override;

private:
    void SetHeadHint(const QString& Text);
    void HideHeadHint();

    std::unique_ptr<vcl::TPicture> headPicture_;
    std::unique_ptr<vcl::TBitmap> source_;
    std::unique_ptr<vcl::TBitmap> head_;
    vcl::TColor titleColor_ = vcl::clHighlightText;
    vcl::TColor frameLeftColor_ = vcl::clBtnHighlight;
    vcl::TColor frameRightBottomColor_ = vcl::clBtnShadow;
    int dragWidth_ = 31;
    int arrowWidth_ = 15;
    int shadowWidth_ = 1;
    bool comboBoxType_ = false;
    vcl::TRect titleMargins_ = vcl::Rect(6, 0, 2, 0);
    QString hintComboBox_;
    QString hintDragArea_;
    bool headBuilt_ = false;
    int headWidth_ = 0;
    int innerHeight_ = 0;
    int titleRight_ = 0;
    int headHeight_ = 0;
    bool pressed_ = false;
};

class TOstLayoutComboBoxHeadPopupPanel;

class TOstLayoutComboBoxHeadItem : public TObject {
public:
    QString Caption;
    QString Data;
    bool Enabled = true;
};

// The head items of a popup panel; every change goes to the panel.
class TOstLayoutComboBoxHeadCollection : public TOstObjectCollection {
public:
    explicit TOstLayoutComboBoxHeadCollection(TOstLayoutComboBoxHeadPopupPanel* APanel);
    ~TOstLayoutComboBoxHeadCollection() override;
    TOstLayoutComboBoxHeadItem* Add(const QString& Caption, const QString& Data, bool Enabled);
    TOstLayoutComboBoxHeadItem* GetItem(int Index) const { return ItemAs<TOstLayoutComboBoxHeadItem>(Index); }
    TOstLayoutComboBoxHeadPopupPanel* Panel;

protected:
    void Changed() override;
};

using TOstLayoutHeadChangingEvent = std::function<void(vcl::TObject* Sender, int ANewIndex)>;

// A head panel whose title area opens a menu of its head items and which keeps the one
// chosen.
class TOstLayoutComboBoxHeadPopupPanel : public TOstLayoutComboBoxHeadPanel {
public:
    explicit TOstLayoutComboBoxHeadPopupPanel(vcl::TComponent* AOwner);
    ~TOstLayoutComboBoxHeadPopupPanel() override;

    TOstLayoutComboBoxHeadCollection* Items() const { return items_.get(); }
    int GetItemIndex() const { return itemIndex_; }
    void SetItemIndex(int Index);
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    // The menu the head opens.
    vcl::TPopupMenu* HeadMenu() const { return menu_.get(); }

    void GetTitle(QString& Text) override;

    TOstLayoutHeadChangingEvent OnChanging;
    vcl::TNotifyEvent OnChange;

protected:
    void DoClickComboBox() override;

private:
    friend class TOstLayoutComboBoxHeadCollection;
    void ItemsChanged();

    std::unique_ptr<TOstLayoutComboBoxHeadCollection> items_;
    std::unique_ptr<vcl::TPopupMenu> menu_;
    int itemIndex_ = -1;
    int updateCount_ = 0;
};
