#pragma once

// The process-wide please-wait window "TKesLxReaderChange", shown while the main window
// applies a check list, a new font or a new language. One exists at most.

#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclStdCtrls.h"

#include "WinTypes.h"

#include <QString>

class TLxReadManager;

class TKesLxReaderChange : public vcl::TForm {
public:
    explicit TKesLxReaderChange(vcl::TComponent* AOwner);

    void WndProc(vcl::TMessage& Message) override;
    // The owner, the font of the read manager and Text; the window only ever widens.
    void SetText(win::HWND Owner, TLxReadManager* Manager, const QString& Text);
    void Place();
    bool GetShownFlag() const { return FShown; }
    win::HWND GetOwnerWindow() const { return FOwner; }

    vcl::TLabel* lblMSG = nullptr;
    vcl::TPanel* pnlLFT = nullptr;
    vcl::TImage* imgCAPA = nullptr;

private:
    win::HWND FOwner = 0;
    bool FShown = false;
};

void KesShowChangeWait(win::HWND Owner, TLxReadManager* Manager, const QString& Text);
void KesHideChangeWait();
// The window while it is shown, else null.
TKesLxReaderChange* KesChangeWaitWindow();
