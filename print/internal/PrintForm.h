#pragma once

// What the windows of the print service have in common: the owner viewer window, the
// language texts and the job; the enable-state panel all controls sit on; the viewer
// told when the window opens and closes, and its request to close it; after the show,
// the window in front with the viewer right behind it; F1 for the help on printing (not
// the press that was down when the window opened).

#include "VclForms.h"

#include "WinTypes.h"

#include <QString>

class TLxEnabledCtrlPanel;
class TLxLanguageManager;
class TLxPrintStatus;

class PrintForm : public vcl::TForm {
public:
    explicit PrintForm(vcl::TComponent* AOwner);
    ~PrintForm() override;

    win::HWND GetOwnerWindow() const { return FOwnerWindow; }
    TLxLanguageManager* GetLanguage() const { return FLanguage; }
    TLxPrintStatus* GetStatus() const { return FStatus; }
    bool GetClosed() const { return FClosed; }

    TLxEnabledCtrlPanel* pnlENABLED = nullptr;

protected:
    // Keeps the three and takes the language's font.
    void Bind(win::HWND Owner, TLxLanguageManager* Language, TLxPrintStatus* Status);
    // The text of a language key (empty without a language).
    QString Text(const char* Key) const;
    // The show: centred on the owner, told to the viewer, the deferred message posted.
    void ShowPlaced(win::WPARAM DeferredKind);
    // On the deferred message: the F1 state noted, the window brought to the front and
    // the owner put right behind it.
    void ComeToFront();
    // On close: told to the viewer.
    void ClosedDown();
    void HelpKeyUp(win::WORD& Key);
    // What the viewer's close request does (it closes the window unless overridden).
    virtual void CloseByViewer();
    // A deferred step of the window (wParam and lParam of its "WM_SHOWAFTER").
    virtual void ShowAfter(win::WPARAM WParam, win::LPARAM LParam) {}
    void WndProc(vcl::TMessage& Message) override;

    win::UINT FMsgShowAfter = 0;

private:
    win::UINT FMsgShowWindow = 0;
    win::HWND FOwnerWindow = 0;
    TLxLanguageManager* FLanguage = nullptr;
    TLxPrintStatus* FStatus = nullptr;
    bool FF1Held = false;
    bool FClosed = false;
    bool FRegistered = false;
};
