#pragma once

// The find bar above each manual page: a find box with completion that shows the
// position of the current hit as "n/m" in a blue box at its right end, buttons for the
// next and the previous hit and for the search of all manuals, and an options button
// whose menu switches fuzzy ("Aimai") matching. The bar keeps the find state and fires
// events; the manual frame runs the search and sets the hit counter.

#include "OstAutoCompleteEdit.h"

#include "VclButtons.h"
#include "VclControls.h"
#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclMenus.h"
#include "VclStdCtrls.h"

#include "WinTypes.h"

#include <QString>

#include <functional>
#include <memory>

class TLxDBAutoCompleteCollection;
class TLxLanguageManager;
class TOstGraphicButton;
class TOstMenuItem;

// "WM_LXREADER_NAVIGATE": wParam 200 asks the manual frame to focus the page or the find
// box and perform the pending action.
win::UINT KesMsgLxReaderNavigate();

class TLxContentEdit : public TOstAutoCompleteEdit {
public:
    explicit TLxContentEdit(vcl::TComponent* AOwner);

    int GetHitIndex() const { return hitIndex_; }
    int GetHitCount() const { return hitCount_; }
    // Width of the counter box as last painted; 0 when none was drawn.
    int GetCounterWidth() const { return counterWidth_; }
    int GetLastCounterWidth() const { return lastCounterWidth_; }
    // (-1, -1) hides the counter.
    void SetHitCount(int Index, int Count);
    void GetTextRect(vcl::TRect& Rect) const override;

protected:
    void PaintBackground() override;

private:
    int hitIndex_ = -1;
    int hitCount_ = -1;
    int counterWidth_ = 0;
    int lastCounterWidth_ = 0;
};

using TLxReadPageFindKeywordEvent = std::function<void(vcl::TObject* Sender, bool AMoveNext, bool ANewPage)>;
// The handler fills the empty collection it gets, or returns another one in its place
// (leaving the one it got to the bar); the bar frees what comes back.
using TLxReadPageFindComplateEvent =
    std::function<void(vcl::TObject* Sender, const QString& APopupText, TLxDBAutoCompleteCollection*& APopupList)>;
using TLxReadPageFindCrossPasteEvnet = std::function<void(vcl::TObject* Sender, const QString& AFindText)>;

class TLxReadPageFindFrame : public vcl::TFrame {
public:
    explicit TLxReadPageFindFrame(vcl::TComponent* AOwner);
    ~TLxReadPageFindFrame() override;

    // The find state.
    QString Keyword;
    QString FindedKeyword;
    bool FindedAimaiMode = true;
    bool FindEnabled = false;
    QString FindStartURL;
    int FindMoveState = 0;
    bool FindStop = false;
    bool FindCancel = false;
    bool FindDBAccessed = false;
    int ContentState = 0;

    bool GetAimaiMode() const { return aimaiMode_ && aimaiEnabled_; }
    void SetAimaiMode(bool Value);
    bool GetAimaiEnabled() const { return aimaiEnabled_; }
    void SetAimaiEnabled(bool Value);
    // The manual frame's window, told after each edit-menu command to focus and act
    // ("WM_LXREADER_NAVIGATE" 200); none until set.
    win::HWND OwnerWindow = 0;

    // The viewer's language and font; the bar's texts follow it.
    void SetManager(TLxLanguageManager* Manager);
    TLxLanguageManager* GetManager() const { return manager_; }
    void UpdateLanguage();
    void DoFindKeyword(bool MoveNext, bool NewPage);
    bool IsFindBoxFocused() const;
    void RememberFound();

    vcl::TNotifyEvent OnEditChange;
    TLxReadPageFindKeywordEvent OnFindKeyword;
    TLxReadPageFindComplateEvent OnFindComplate;
    TLxReadPageFindCrossPasteEvnet OnFindCrossPaste;

    // The handlers.
    void FrameResize(vcl::TObject* Sender);
    void edtFINDChange(vcl::TObject* Sender);
    void edtFINDKeyDown(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
    void edtFINDKeyUp(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
    void edtFINDMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void edtFINDQueryShowPopup(vcl::TObject* Sender, const QString& Text, TOstPopupList* PopupList, bool& Accept);
    void mnuEDITPopup(vcl::TObject* Sender);
    void EditPopupMenuClick(vcl::TObject* Sender);
    void mnuOPTNPopup(vcl::TObject* Sender);
    void OptionMenuClick(vcl::TObject* Sender);
    void FindButtonsClick(vcl::TObject* Sender);

    vcl::TPanel* pnlFIND;
    vcl::TLabel* lblFIND;
    TOstGraphicButton* btnOPTN;
    vcl::TSpeedButton* btnAFIND;
    vcl::TSpeedButton* btnFPREV;
    vcl::TSpeedButton* btnFNEXT;
    TLxContentEdit* edtFIND;
    vcl::TPopupMenu* mnuEDIT;
    TOstMenuItem* mnuECUT;
    TOstMenuItem* mnuECOPY;
    TOstMenuItem* mnuEPASTE;
    TOstMenuItem* mnuEDEL;
    TOstMenuItem* mnuESPC;
    TOstMenuItem* mnuESELALL;
    vcl::TPopupMenu* mnuOPTN;
    TOstMenuItem* mnuAIMAI;

    // The stored fuzzy choice, whatever its availability.
    bool StoredAimaiMode() const { return aimaiMode_; }

private:
    void ClearFindFlags();

    TLxLanguageManager* manager_ = nullptr;
    bool settingAimai_ = false;
    bool aimaiMode_ = false;
    bool aimaiEnabled_ = true;
    vcl::WORD downKey_ = 0;
    vcl::TShiftState downShift_ = 0;
};
