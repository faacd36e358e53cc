#pragma once

// The choice of chapters to print: the manual's contents as a tree of check boxes, and
// the print pages made of the ticked ones. For all pages the same runs without a window,
// with every entry ticked.

#include "PrintForm.h"

#include "WinTypes.h"

class TLxLanguageManager;
class TLxPrintStatus;
class TLxSelectTocsTreeItem;
class TLxSelectTocsTreeView;

namespace vcl {
class TButton;
class TLabel;
class TMenuItem;
class TPanel;
class TPopupMenu;
class TSpeedButton;
} // namespace vcl

// Silent: every entry made into print pages, no window; else the window, True when it
// closed with OK (the pages made).
bool KesSelectTocs(win::HWND Owner, TLxLanguageManager* LanguageManager, TLxPrintStatus* Status, bool Silent);

class TfrmTOCSELECT : public PrintForm {
public:
    explicit TfrmTOCSELECT(vcl::TComponent* AOwner);
    QString ClassName() const override;

    bool Setup(win::HWND Owner, TLxLanguageManager* LanguageManager, TLxPrintStatus* Status, bool Silent);
    void LoadTocs();
    void UpdatePrintButton();
    bool MakePrintPages();

    void btnPRINTClick(vcl::TObject* Sender);
    void btnCANCELClick(vcl::TObject* Sender);
    void btnALLCHKClick(vcl::TObject* Sender);
    void btnALLUNCHKClick(vcl::TObject* Sender);

    vcl::TLabel* lblMSG = nullptr;
    TLxSelectTocsTreeView* vewTOCS = nullptr;
    vcl::TPanel* pnlBTM = nullptr;
    vcl::TSpeedButton* btnALLCHK = nullptr;
    vcl::TSpeedButton* btnALLUNCHK = nullptr;
    vcl::TButton* btnPRINT = nullptr;
    vcl::TButton* btnCANCEL = nullptr;
    vcl::TPopupMenu* mnuPOPUP = nullptr;
    vcl::TMenuItem* mnuCHK = nullptr;
    vcl::TMenuItem* mnuUNCHK = nullptr;
    vcl::TMenuItem* mnuALLCHK = nullptr;
    vcl::TMenuItem* mnuALLUNCHK = nullptr;
    vcl::TMenuItem* mnuEXPAND = nullptr;
    vcl::TMenuItem* mnuCOLLAPSE = nullptr;

protected:
    void ShowAfter(win::WPARAM WParam, win::LPARAM LParam) override;

private:
    void BuildComponents();
    void FormKeyUp(win::WORD& Key, vcl::TShiftState Shift);
    void mnuPOPUPPopup();
    bool FSilent = false;
};
