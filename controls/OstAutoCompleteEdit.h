#pragma once

// A one-line text box that draws its text, selection, caret and completion hint itself.
// While the user types it asks its owner for candidates of the text and shows them in a
// popup list right below itself; the selected candidate is previewed in grey after the
// typed text and taken over by a click or Enter. It keeps its own undo history, handles
// the clipboard, mouse selection and the input method, and reports text changes through
// one deferred OnChange per burst of changes.

#include "OstIme.h"
#include "OstPopupList.h"
#include "OstStdCtl.h"

#include "VclControls.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Each CR becomes one blank; every other character below 32 is dropped.
QString OstMakeSingleLine(const QString& Text);

class TOstAutoCompleteEdit : public TOstCustomControl {
public:
    using TQueryPopupListEvent =
        std::function<void(vcl::TObject* Sender, const QString& APopupText, TOstPopupList* APopupList, bool& Accept)>;
    using TPopupListEvent = std::function<void(vcl::TObject* Sender, TOstPopupList* APopupList, TOstPopupWindow* AWindow)>;
    using TPopupListBoxEvent =
        std::function<void(vcl::TObject* Sender, TOstPopupList* APopupList, TOstPopupListBox* AListBox)>;
    using TNCHitTestEvent = std::function<void(vcl::TObject* Sender, vcl::TMessage& Message, bool& AHandled)>;

    explicit TOstAutoCompleteEdit(vcl::TComponent* AOwner);
    ~TOstAutoCompleteEdit() override;

    int GetMaxLength() const { return maxLength_; }
    void SetMaxLength(int Value);
    int GetSelStart() const { return selStart_; }
    void SetSelStart(int Value);
    int GetSelLength() const { return selLength_; }
    void SetSelLength(int Value);
    QString GetSelText() const;
    void SetSelText(const QString& Value);
    QString GetExpected() const { return expected_; }
    void SetExpected(const QString& Value);
    int GetPopupLength() const { return popupLength_; }
    void SetPopupLength(int Value);
    vcl::TMargins* TextPadding() const { return textPadding_.get(); }
    vcl::TAlignment GetAlignment() const { return alignment_; }
    void SetAlignment(vcl::TAlignment Value);
    QChar GetPasswordChar() const { return passwordChar_; }
    void SetPasswordChar(QChar Value);
    bool ReadOnly = false;
    bool Modified = false;

    int CaretPos() const { return caretPos_; }
    int ScrollOffset() const { return scrollOffset_; }
    QStringList History() const { return history_; }
    int HistoryIndex() const { return historyIndex_; }
    QString PopupText() const { return popupText_; }
    TOstPopupList* PopupList() const { return popup_.get(); }

    bool ClearSelection();
    void SelectAll();
    void CutToClipboard();
    void CopyToClipboard();
    void PasteFromClipboard();
    void CancelCompletion();
    bool Undo(bool QueryOnly);
    bool Redo(bool QueryOnly);
    bool IsPopupShowing() const;
    bool IsComposing() const;
    // The caret index of a client x.
    int CharIndexAt(int X);
    virtual void GetTextRect(vcl::TRect& Rect) const;

    vcl::TNotifyEvent OnChange;
    vcl::TNotifyEvent OnErrorSetFocus;
    TQueryPopupListEvent OnQueryShowPopup;
    TPopupListEvent OnShowPopup;
    TPopupListEvent OnHidePopup;
    TPopupListBoxEvent OnPopupListChange;
    TPopupListBoxEvent OnPopupListClicked;
    TPopupListBoxEvent OnPopupListDelete;
    TNCHitTestEvent OnNCHitTest;

protected:
    virtual void DoChange();
    // Lays the caret and the text's scroll out again for a text area that changed width.
    void RelayoutCaret() { SetCaret(GetText(), caretPos_); }
    virtual void PaintBackground();
    virtual void PaintText();
    virtual void DoErrorSetFocus();
    virtual void DoQueryShowPopup(const QString& Text, TOstPopupList* List, bool& Accept);
    virtual void DoShowPopup(TOstPopupList* List, TOstPopupWindow* Window);
    virtual void DoHidePopup(TOstPopupList* List, TOstPopupWindow* Window);

    void Paint() override;
    void WndProc(vcl::TMessage& Message) override;
    void Dispatch(vcl::TMessage& Message) override;
    void CreateWnd() override;
    void Resize() override;
    void KeyDown(vcl::WORD& Key, vcl::TShiftState Shift) override;
    void KeyPress(QChar& Key) override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void DblClick() override;
    void WMSetFocus(vcl::TMessage& Message) override;
    void WMKillFocus(vcl::TMessage& Message) override;
    void CNKeyDown(vcl::TMessage& Message) override;
    void CMTextChanged(vcl::TMessage& Message) override;
    void CMFontChanged(vcl::TMessage& Message) override;
    void CMEnabledChanged(vcl::TMessage& Message) override;
    void CMMouseLeave(vcl::TMessage& Message) override;

private:
    void SetCaret(const QString& Text, int Index);
    // Before, selected and after parts of Text at the selection (relative to the scroll
    // offset when Visible).
    void SplitBySelection(const QString& Text, bool Visible, QString& Before, QString& Selected, QString& After);
    void ExtendSelection(bool Final, int X);
    void QueryPopup();
    void ChangeText(const QString& Value);
    void TakeHistoryText(const QString& Value);
    void NotifyChange();
    void CreateEditCaret();
    void DestroyEditCaret();
    void UpdateCursor();
    int TextWidth(const QString& Text) const;
    int LineHeight() const;
    void PopupListBoxCreated(TOstPopupListBox* Box);
    void DrawCandidate(TOstPopupListBox* Box, int Index, const vcl::TRect& Rect, vcl::TOwnerDrawState State);
    void PopupListChange();
    void PopupListClicked();
    void PopupListDelete();

    int maxLength_ = 0;
    int selStart_ = 0;
    int selLength_ = 0;
    int caretPos_ = 0;
    int scrollOffset_ = 0;
    QString expected_;
    int popupLength_ = 2;
    std::unique_ptr<vcl::TMargins> textPadding_;
    vcl::TAlignment alignment_ = vcl::taLeftJustify;
    QChar passwordChar_;

    bool selecting_ = false;
    int lastMouseX_ = -1000;
    int selAnchor_ = 0;
    int dragScrollOffset_ = 0;
    bool doubleClicked_ = false;

    QStringList history_;
    int historyIndex_ = -1;
    bool inHistory_ = false;
    bool inTextChange_ = false;

    QString lastText_;
    int pendingChanges_ = 0;

    std::unique_ptr<TOstPopupList> popup_;
    QString popupText_;

    TOstImeStatus savedIme_;
    bool composing_ = false;
    bool caretShown_ = false;
    bool focusingByMouse_ = false;
};
