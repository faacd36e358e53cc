#pragma once

// The data-share service's tray menu: a borderless 1 x 1 window at the click position
// that pops up "open" (show the running action) and "exit" and tells which was chosen.

#include "VclForms.h"

#include <QString>

#include <functional>

class QMenu;
class TLxLanguageManager;

namespace vcl {
class TMenuItem;
class TPopupMenu;
} // namespace vcl

class TDSPopupMenuWindow : public vcl::TForm {
public:
    explicit TDSPopupMenuWindow(vcl::TComponent* AOwner);

    QString ClassName() const override;
    void Initialise(TLxLanguageManager* Language, int X, int Y, bool OpenEnabled, bool ExitEnabled);

    // 0 none, 1 open, 2 exit.
    int GetResult() const { return FResult; }
    vcl::TPopupMenu* mnuPOPUP = nullptr;
    vcl::TMenuItem* mnuOPEN = nullptr;
    vcl::TMenuItem* mnuSP1 = nullptr;
    vcl::TMenuItem* mnuEXIT = nullptr;

    // Answers the menu in place of a user (scripted runs); it gets the built menu and
    // returns the chosen item or null.
    static void SetPopupHandler(std::function<vcl::TMenuItem*(TDSPopupMenuWindow* Window, QMenu* Menu)> Handler);

protected:
    void WndProc(vcl::TMessage& Message) override;
    void DoShow() override;

private:
    void Choose(int Result);
    int FResult = 0;
    bool FPoppedUp = false;
    int FX = 0;
    int FY = 0;
};

// Shows the menu at (X, Y) and returns 0, 1 (open) or 2 (exit).
int KesShowDataSharePopupMenu(TLxLanguageManager* Language, int X, int Y, bool OpenEnabled, bool ExitEnabled);
