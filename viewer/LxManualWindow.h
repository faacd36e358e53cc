#pragma once

// The separate window "TKesLXManual000" of a manual tab dragged out of the main window's
// strip: the frame's page panel with a one-line status bar. The tab item stays hidden in
// the strip and owns the window until it is docked back; closing the window closes the
// tab. There is no system menu on this desktop: the dock-in command sits in the context
// menu of the status bar and is sent as the system command 1, as the page popup posts it.

#include "kesLxEnabled.h"

#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclMenus.h"
#include "VclStdCtrls.h"

#include <QString>

class TLxReadManager;
class TLxReadManualFrame;
class TOstGraphicButton;
class TOstTabItem;

class TKesLXManual000 : public vcl::TForm {
public:
    explicit TKesLXManual000(vcl::TComponent* AOwner);
    ~TKesLXManual000() override;

    TLxReadManager* Manager = nullptr;
    TOstTabItem* TabItem = nullptr;
    TLxReadManualFrame* Frame = nullptr;
    int MinPageButtonWidth = 0;

    // Takes the dragged-out tab back at the end of the main window's strip.
    void DropIntoMainWindow();
    void WndProc(vcl::TMessage& Message) override;

    TLxEnabledCtrlPanel* pnlENABLED = nullptr;
    vcl::TPanel* barSTATUS = nullptr;
    vcl::TPanel* pnlSTATUS = nullptr;
    TOstGraphicButton* btnPAGE = nullptr;
    vcl::TLabel* lblSTATUS = nullptr;
    vcl::TPanel* pnlDOC = nullptr;
    vcl::TTimer* timCHECK = nullptr;
    // The stand-in of the system menu.
    vcl::TPopupMenu* mnuSYSTEM = nullptr;

    void FormShow(vcl::TObject* Sender);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    void FormKeyDown(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
    void FormKeyUp(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
    void StatusButtonClick(vcl::TObject* Sender);
    void timCHECKTimer(vcl::TObject* Sender);

protected:
    void CreateParams(vcl::TCreateParams& Params) override;

private:
    void FormActivate(vcl::TObject* Sender);
    void FormDestroy();
    void pnlDOCResize(vcl::TObject* Sender);
    bool FDestroyed = false;
};

void KesInitManualWindow(TKesLXManual000* Form, TLxReadManager* Manager);
void KesApplyManualWindowFont(TKesLXManual000* Form);
void KesSetSystemMenuCommand(TKesLXManual000* Form, int CommandId, const QString& Caption);
void KesAttachManualWindow(TKesLXManual000* Form, TOstTabItem* TabItem, int MinWidth);
void KesDetachManualWindow(TKesLXManual000* Form);
void KesUpdateManualWindowStatus(TKesLXManual000* Form, TLxReadManualFrame* Frame);
// Width of a page button for Caption: text width + button height + 6, at least MinWidth,
// at most MaxWidth.
int KesPageButtonWidth(TOstGraphicButton* Button, const QString& Caption, int MinWidth, int MaxWidth);
