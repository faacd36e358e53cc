#pragma once

// The search box of the search page: the search words with completion, the filter
// button (the kind of search), the terms button (AND or OR), the search button and the
// options button with the fuzzy switch and, with two languages, the restriction to one of
// them. The box searches nothing itself: it holds the request and raises events; the
// search page runs the search and supplies the completion candidates.

#include "LxExFindKeywordGroupCollection.h"
#include "OstAutoCompleteEdit.h"

#include "VclButtons.h"
#include "VclControls.h"
#include "VclForms.h"
#include "VclMenus.h"

#include <QHash>
#include <QString>

#include <functional>

class TLxBitBtn;
class TLxReadManager;
class TOstGradationPanel;
class TOstGraphicButton;
class TOstMenuItem;
class TOstSimplePopupMenu;

using TLxReadFindKeyEvent = std::function<void(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift)>;

class TLxReadFindFrame : public vcl::TFrame {
public:
    explicit TLxReadFindFrame(vcl::TComponent* AOwner);
    ~TLxReadFindFrame() override;

    TLxSearchKindStatus GetFilterKind() const { return filterKind_; }
    void SetFilterKind(int Value);
    TLxSearchKindStatus GetTermsKind() const { return termsKind_; }
    void SetTermsKind(int Value);
    bool GetAimaiMode() const { return aimaiMode_ && aimaiEnabled_; }
    void SetAimaiMode(bool Value);
    // As the options menu last showed it.
    bool GetAimaiEnabled() const;
    void SetAimaiEnabled(bool Value);
    TLxSearchLangMode GetLangMode() const;
    void SetLangMode(int Value);

    void SetReadManager(TLxReadManager* AManager);
    TLxReadManager* GetReadManager() const { return manager_; }
    void ApplyLanguage(bool AResetLangChecks);
    void GetFindText(QString& Text) const;
    void SetFindText(const QString& Text);
    void CenterInParent();
    // The focused control of the box; without one, unless ANoFocus, the edit takes the
    // focus when it can.
    vcl::TWinControl* FocusFindControl(bool ANoFocus);
    bool IsFindBoxFocused() const;
    void UpdateButtons();
    void UpdateTermsCaption();
    void DoWaitDynamicTime();
    // The kind a filter or terms menu item selects; -1 for separators and other items.
    int ItemKind(const vcl::TMenuItem* Item) const { return itemKinds_.value(Item, -1); }
    // The help context of a filter or terms menu item, as the language last gave it.
    int ItemHelpContext(const vcl::TMenuItem* Item) const { return helpContexts_.value(Item, 0); }

    TLxReadFindKeyEvent OnEditKeyDown;
    vcl::TNotifyEvent OnFindChange;
    vcl::TNotifyEvent OnFindClick;
    TOstAutoCompleteEdit::TQueryPopupListEvent OnQueryPopup;
    TOstAutoCompleteEdit::TPopupListBoxEvent OnPopupDelete;
    vcl::TNotifyEvent OnWaitDynamicTime;

    // The handlers.
    void ButtonClick(vcl::TObject* Sender);
    void FilterKeyDown(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
    void MenuFilterClick(vcl::TObject* Sender);
    void MenuTermsClick(vcl::TObject* Sender);
    void mnuEDITPopup(vcl::TObject* Sender);
    void MenuEditBoxClick(vcl::TObject* Sender);
    void mnuOPTNPopup(vcl::TObject* Sender);
    void OptionMenuClick(vcl::TObject* Sender);
    void edtFINDKeyDown(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
    void edtFINDKeyPress(vcl::TObject* Sender, QChar& Key);
    void edtFINDChange(vcl::TObject* Sender);
    void edtFINDExit(vcl::TObject* Sender);
    void FrameMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void FrameResize(vcl::TObject* Sender);

    TOstGradationPanel* pnlFIND;
    TOstGraphicButton* btnOPTN;
    TOstGraphicButton* btnFIND;
    TLxBitBtn* btnTERM;
    TLxBitBtn* btnFLTR;
    TOstAutoCompleteEdit* edtFIND;
    vcl::TPopupMenu* mnuEDIT;
    TOstMenuItem* mnuECUT;
    TOstMenuItem* mnuECOPY;
    TOstMenuItem* mnuEPASTE;
    TOstMenuItem* mnuEDEL;
    TOstMenuItem* mnuESPC;
    TOstMenuItem* mnuESELALL;
    TOstSimplePopupMenu* mnuFLTR;
    TOstMenuItem* mnuFALL;
    TOstMenuItem* mnuFERR;
    TOstMenuItem* mnuFSM;
    TOstMenuItem* mnuFSD;
    TOstMenuItem* mnuFSB;
    TOstMenuItem* mnuFSW;
    TOstMenuItem* mnuFSASM;
    TOstMenuItem* mnuFSASD;
    TOstMenuItem* mnuFCMD;
    TOstMenuItem* mnuFNOTE;
    TOstMenuItem* mnuFNID;
    TOstSimplePopupMenu* mnuTERM;
    TOstMenuItem* mnuTAND;
    TOstMenuItem* mnuTOR;
    vcl::TPopupMenu* mnuOPTN;
    TOstMenuItem* mnuAIMAI;
    TOstMenuItem* mnuBAR;
    TOstMenuItem* mnuMLANG;
    TOstMenuItem* mnuSLANG;

protected:
    void WMSetFocus(vcl::TMessage& Message) override;

private:
    void PopupButtonMenu(vcl::TPopupMenu* Menu, vcl::TControl* Button);

    TLxReadManager* manager_ = nullptr;
    bool aimaiMode_ = false;
    bool aimaiEnabled_ = true;
    bool settingAimai_ = false;
    TLxSearchKindStatus filterKind_ = msksALL;
    TLxSearchKindStatus termsKind_ = msksAND;
    QHash<const vcl::TMenuItem*, int> itemKinds_;
    QHash<const vcl::TMenuItem*, int> helpContexts_;
};
