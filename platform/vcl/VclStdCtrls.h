#pragma once

// The standard controls: labels, push buttons, check and radio boxes, group boxes, edit
// lines, combo boxes and the owner-drawn list box.

#include "VclControls.h"
#include "VclForms.h"
#include "VclMenus.h"

#include <QList>

class QComboBox;
class QLineEdit;

namespace vcl {

enum TTextLayout { tlTop, tlCenter, tlBottom };

class TCustomLabel : public TGraphicControl {
public:
    explicit TCustomLabel(TComponent* AOwner);
    TAlignment GetAlignment() const { return alignment_; }
    void SetAlignment(TAlignment Value);
    TTextLayout GetLayout() const { return layout_; }
    void SetLayout(TTextLayout Value);
    bool GetAutoSize() const { return autoSize_; }
    void SetAutoSize(bool Value);
    bool GetWordWrap() const { return wordWrap_; }
    void SetWordWrap(bool Value);
    bool GetTransparent() const { return transparent_; }
    void SetTransparent(bool Value);
    bool ShowAccelChar = true;
    // The control that its access key focuses.
    TWinControl* FocusControl = nullptr;
    // The text as drawn (without access-key marks when ShowAccelChar).
    QString GetLabelText() const;

protected:
    void Paint() override;
    void Dispatch(TMessage& Message) override;
    void CMTextChanged(TMessage& Message) override;
    void CMFontChanged(TMessage& Message) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    virtual void AdjustBounds();
    std::uint32_t DrawFlags() const;

private:
    TAlignment alignment_ = taLeftJustify;
    TTextLayout layout_ = tlTop;
    bool autoSize_ = true;
    bool wordWrap_ = false;
    bool transparent_ = false;
};

class TLabel : public TCustomLabel {
public:
    using TCustomLabel::TCustomLabel;
};

// A label whose "<a href=...>" parts are links; clicking one fires OnLinkClick.
enum TSysLinkType { sltURL, sltID };
using TSysLinkEvent = std::function<void(TObject* Sender, const QString& Link, TSysLinkType LinkType)>;

class TLinkLabel : public TCustomLabel {
public:
    explicit TLinkLabel(TComponent* AOwner);
    TSysLinkEvent OnLinkClick;
    // The link targets of the caption, in order.
    QStringList Links() const;
    // The caption as shown: the markup removed.
    QString PlainText() const;

protected:
    void Paint() override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void AdjustBounds() override;

private:
    struct Part {
        QString text;
        QString link;
    };
    QList<Part> Parts() const;
    QList<std::pair<TRect, QString>> linkRects_;
};

class TButtonControl : public TWinControl {
public:
    explicit TButtonControl(TComponent* AOwner);

protected:
    void Dispatch(TMessage& Message) override;
    void WMGetDlgCode(TMessage& Message);
    void CMDialogChar(TMessage& Message) override;
    void CMEnter(TMessage& Message) override;
    void CMExit(TMessage& Message) override;
    void CMTextChanged(TMessage& Message) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void KeyDown(WORD& Key, TShiftState Shift) override;
    void KeyUp(WORD& Key, TShiftState Shift) override;
    // Paints the button's face on its canvas; buttons of their own may paint in
    // PaintWindow instead.
    void PaintWindow(HDC DC) override;
    virtual void PaintFace(TCanvas* Canvas);
    TCanvas* ButtonCanvas() const { return canvas_.get(); }
    bool Pressed() const { return pressed_; }
    void SetPressed(bool Value);

private:
    std::unique_ptr<TCanvas> canvas_;
    bool pressed_ = false;
    bool spaceDown_ = false;
};

class TButton : public TButtonControl {
public:
    explicit TButton(TComponent* AOwner);
    bool GetDefault() const { return default_; }
    void SetDefault(bool Value);
    bool Cancel = false;
    TModalResult ModalResult = mrNone;
    void Click() override;

protected:
    void CMDialogKey(TMessage& Message) override;
    void CMFocusChanged(TMessage& Message) override;
    void PaintFace(TCanvas* Canvas) override;
    // Whether Enter presses this button now: it is focused, or it is the default and no
    // other button has the focus.
    bool Active() const { return active_; }

private:
    bool default_ = false;
    bool active_ = false;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCustomCheckBox : public TButtonControl {
public:
    explicit TCustomCheckBox(TComponent* AOwner);
    bool GetChecked() const { return state_ == cbChecked; }
    void SetChecked(bool Value) { SetState(Value ? cbChecked : cbUnchecked); }
    TCheckBoxState GetState() const { return state_; }
    void SetState(TCheckBoxState Value);
    bool AllowGrayed = false;
    TAlignment Alignment = taRightJustify;
    void Click() override;

protected:
    virtual void Toggle();
    void PaintFace(TCanvas* Canvas) override;
    // Draws the box or the circle of a radio button.
    virtual void PaintMark(TCanvas* Canvas, const TRect& Box);

private:
    TCheckBoxState state_ = cbUnchecked;
};

class TCheckBox : public TCustomCheckBox {
public:
    using TCustomCheckBox::TCustomCheckBox;
};

// Checking one radio button unchecks its siblings.
class TRadioButton : public TCustomCheckBox {
public:
    explicit TRadioButton(TComponent* AOwner);

protected:
    void Toggle() override;
    void PaintMark(TCanvas* Canvas, const TRect& Box) override;
};

class TGroupBox : public TCustomControl {
public:
    explicit TGroupBox(TComponent* AOwner);

protected:
    void AdjustClientRect(TRect& Rect) override;
    void Paint() override;
    void CMTextChanged(TMessage& Message) override;
};

enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

// A one-line edit on QLineEdit.
class TCustomEdit : public TWinControl {
public:
    explicit TCustomEdit(TComponent* AOwner);
    ~TCustomEdit() override;
    QString GetText() const;
    void SetText(const QString& Value);
    int GetMaxLength() const { return maxLength_; }
    void SetMaxLength(int Value);
    bool GetReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value);
    QChar GetPasswordChar() const { return passwordChar_; }
    void SetPasswordChar(QChar Value);
    TEditCharCase CharCase = ecNormal;
    bool AutoSelect = true;
    int GetSelStart() const;
    void SetSelStart(int Value);
    int GetSelLength() const;
    void SetSelLength(int Value);
    QString GetSelText() const;
    void SetSelText(const QString& Value);
    void SelectAll();
    void Clear() { SetText(QString()); }
    bool Modified = false;
    TNotifyEvent OnChange;
    QLineEdit* LineEdit() const;

protected:
    void CreateHostedWidget() override;
    void Dispatch(TMessage& Message) override;
    virtual void Change();
    void CMEnter(TMessage& Message) override;

private:
    void Apply();
    QString text_;
    int maxLength_ = 0;
    bool readOnly_ = false;
    QChar passwordChar_;
    int selStart_ = 0;
    int selLength_ = 0;
    bool updating_ = false;
};

class TEdit : public TCustomEdit {
public:
    using TCustomEdit::TCustomEdit;
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

// A combo box on QComboBox.
class TCustomComboBox : public TWinControl {
public:
    explicit TCustomComboBox(TComponent* AOwner);
    ~TCustomComboBox() override;
    TStrings* Items() const { return items_.get(); }
    int GetItemIndex() const { return itemIndex_; }
    void SetItemIndex(int Value);
    QString GetText() const;
    void SetText(const QString& Value);
    TComboBoxStyle GetStyle() const { return style_; }
    void SetStyle(TComboBoxStyle Value);
    int DropDownCount = 8;
    bool GetDroppedDown() const;
    void SetDroppedDown(bool Value);
    TNotifyEvent OnChange;
    TNotifyEvent OnSelect;
    TNotifyEvent OnDropDown;
    TNotifyEvent OnCloseUp;
    QComboBox* ComboBox() const;

protected:
    void CreateHostedWidget() override;
    void Dispatch(TMessage& Message) override;

private:
    void Fill();
    std::unique_ptr<TStrings> items_;
    int itemIndex_ = -1;
    QString text_;
    TComboBoxStyle style_ = csDropDown;
    bool filling_ = false;
};

class TComboBox : public TCustomComboBox {
public:
    using TCustomComboBox::TCustomComboBox;
};

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable, lbVirtual, lbVirtualOwnerDraw };
using TDrawItemEvent = std::function<void(TWinControl* Control, int Index, TRect Rect, TOwnerDrawState State)>;
using TMeasureItemEvent = std::function<void(TWinControl* Control, int Index, int& Height)>;

// A list box of our own: items drawn on the canvas (or by the owner), a vertical window
// scroll bar, single or multiple selection.
class TCustomListBox : public TCustomControl {
public:
    explicit TCustomListBox(TComponent* AOwner);
    ~TCustomListBox() override;
    TStrings* Items() const { return items_.get(); }
    int Count() const { return items_->Count(); }
    int GetItemIndex() const { return itemIndex_; }
    void SetItemIndex(int Value);
    int GetTopIndex() const { return topIndex_; }
    void SetTopIndex(int Value);
    int GetItemHeight() const { return itemHeight_; }
    void SetItemHeight(int Value);
    TListBoxStyle GetStyle() const { return style_; }
    void SetStyle(TListBoxStyle Value);
    bool GetMultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool Value);
    bool GetSelected(int Index) const;
    void SetSelected(int Index, bool Value);
    int SelCount() const;
    void ClearSelection();
    // The item at a client point; with Existing false, the index one past the last item
    // below them (Count) rather than -1.
    int ItemAtPos(const TPoint& Pos, bool Existing) const;
    TRect ItemRect(int Index) const;
    // The number of whole items the client area shows.
    int VisibleCount() const;
    TDrawItemEvent OnDrawItem;
    TMeasureItemEvent OnMeasureItem;

protected:
    void Paint() override;
    virtual void DrawItem(int Index, TRect Rect, TOwnerDrawState State);
    virtual int MeasureItem(int Index) const;
    void Dispatch(TMessage& Message) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void KeyDown(WORD& Key, TShiftState Shift) override;
    void Resize() override;
    void CMFontChanged(TMessage& Message) override;
    void ItemsChanged();
    void UpdateScrollBar();
    // The item heights from TopIndex on, for variable heights.
    int HeightOf(int Index) const;

    void CreateWnd() override;

private:
    void Select(int Index, TShiftState Shift);
    void MakeVisible(int Index);
    // The number of items that fit when the last one is at the bottom.
    int VisibleCountAtEnd() const;

    std::unique_ptr<TStrings> items_;
    QList<bool> selected_;
    int itemIndex_ = -1;
    int topIndex_ = 0;
    int itemHeight_ = 16;
    TListBoxStyle style_ = lbStandard;
    bool multiSelect_ = false;
    int anchor_ = -1;
};

class TListBox : public TCustomListBox {
public:
    using TCustomListBox::TCustomListBox;
};

} // namespace vcl
