#pragma once

// The fuzzy-word dictionary dialog (TKesLxReaderAimai): the current user's fuzzy-word
// list of the main language in a grid, saved with OK or Update, then copied to the share
// when fuzzy data is shared (the data-share service is told) and announced to every
// viewer ("WM_LXREADER_AIMAIUPDATE"); a check box makes fuzzy search the default.

#include "LxReadDialogForm.h"

#include "WinTypes.h"

#include <QString>

#include <functional>

class TLxAimaiGrid;
class TLxLanguageManager;

namespace vcl {
class TButton;
class TCheckBox;
class TLabel;
class TMenuItem;
class TPanel;
class TPopupMenu;
} // namespace vcl

class TKesLxReaderAimai : public TLxReadDialogForm {
public:
    explicit TKesLxReaderAimai(vcl::TComponent* AOwner);
    ~TKesLxReaderAimai() override;
    QString ClassName() const override;

    // AMode 2: fuzzy search on by default.
    void Setup(win::HWND AOwner, TLxLanguageManager* ALanguage, int AMode);
    bool SaveWords();
    // 0 none, 1 turned off, 2 turned on.
    int GetModeChange() const { return FModeChange; }
    const QString& GetFileName() const { return FFileName; }

    void btnOKClick(vcl::TObject* Sender);
    void btnCANCELClick(vcl::TObject* Sender);
    void btnUPDATEClick(vcl::TObject* Sender);
    void grdAIMAIQueryReEdit(vcl::TObject* Sender, int ACol, int ARow, int AFindRow, const QString& ANewText,
                             bool AMoveFocus, bool& AReEdit);
    void grdAIMAISelectRightClick(vcl::TObject* Sender);
    void grdAIMAIKeyDown(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
    void PopupClick(vcl::TObject* Sender);

    // The dialog's message boxes (Text, Flags): the pressed button. Over the dialog
    // unless replaced.
    std::function<int(const QString& Text, win::UINT Flags)> ShowMessage;

    vcl::TLabel* lblMSG = nullptr;
    vcl::TPanel* pnlBTM = nullptr;
    vcl::TCheckBox* chkDEFMODE = nullptr;
    vcl::TButton* btnOK = nullptr;
    vcl::TButton* btnCANCEL = nullptr;
    vcl::TButton* btnUPDATE = nullptr;
    TLxAimaiGrid* grdAIMAI = nullptr;
    vcl::TPopupMenu* mnuPOPUP = nullptr;
    vcl::TMenuItem* mnuECUT = nullptr;
    vcl::TMenuItem* mnuECOPY = nullptr;
    vcl::TMenuItem* mnuEPASTE = nullptr;
    vcl::TMenuItem* mnuEDEL = nullptr;

protected:
    QString HelpTopic() const override;
    void PlaceDialog() override;
    void FormShow() override;
    void ShowAfter(win::WPARAM Kind) override;
    void CloseRequest() override;

private:
    void FormCloseQuery(bool& CanClose);
    int Message(const QString& Text, win::UINT Flags);
    // The pending messages run and the open cell committed, as every button starts.
    void EndEditing();
    // The change of the default mode that the check box makes against the initial mode.
    void TakeModeChange();

    int FInitialMode = 0;
    int FModeChange = 0;
    bool FClosingRequested = false;
    QString FFileName;
};

// Shows the dialog over AOwner; True when it closed with OK. AMode: in, the default mode;
// out, the mode change.
bool KesRunAimaiDialog(win::HWND AOwner, TLxLanguageManager* ALanguage, int& AMode);
