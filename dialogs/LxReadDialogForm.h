#pragma once

// What every dialog form of the viewer's dialog library does alike: the enabled panel
// that fills it, the language's font, the placement over the owner when shown, the
// registration with the owner viewer while it is shown, the WM_SHOWAFTER it posts to
// itself to come to the front with the owner directly behind, the close request of the
// viewer ("WM_LXREADER_SHOWWINDOW" 100 with the owner), and the F1 key: one held down
// while the dialog opens is swallowed on its release, later ones open the help topic.

#include "VclForms.h"

#include "WinTypes.h"

#include <QString>

#include <memory>

class TLxEnabledCtrlPanel;
class TLxLanguageManager;

class TOstLinkButton;

namespace vcl {
class TBitmap;
class TButton;
class TImage;
class TLabel;
class TPaintBox;
class TPanel;
class TWinControl;
} // namespace vcl

class TLxReadDialogForm : public vcl::TForm {
public:
    explicit TLxReadDialogForm(vcl::TComponent* AOwner);
    ~TLxReadDialogForm() override;

    // The owner (kept only when it is a window) and the language (not owned); the
    // manager's font is applied.
    void Prepare(win::HWND AOwner, TLxLanguageManager* ALanguage);

    win::HWND GetOwnerWindow() const { return FOwnerWindow; }
    TLxLanguageManager* GetLanguage() const { return FLanguage; }
    bool IsClosing() const { return FClosing; }
    bool IsF1Held() const { return FF1Held; }
    // The message boxes' icon cell (-1 none).
    int GetIconCell() const { return FIconCell; }

    TLxEnabledCtrlPanel* pnlENABLED = nullptr;

protected:
    // The text of Key in the dialog's language (empty without a language).
    QString Text(const char* Key) const;
    // The F1 topic ("READER.HELP.TOPIC" unless a dialog names another).
    virtual QString HelpTopic() const;
    // Whether Esc (released) closes the dialog; the dialogs whose Esc presses a cancel
    // button leave it to the button.
    virtual bool CloseOnEscape() const { return false; }
    // Whether the keys count: while the enabled panel lets the dialog take input.
    virtual bool KeysEnabled() const;
    // Shown: placed and registered, WM_SHOWAFTER (0) posted.
    virtual void FormShow();
    virtual void PlaceDialog();
    // WM_SHOWAFTER: the F1 latch, the owner directly behind, then to the front.
    virtual void ShowAfter(win::WPARAM Kind);
    // The viewer's close request for its dialogs.
    virtual void CloseRequest();
    virtual void FormClose();
    // For the forms that are not registered (no owner).
    bool Registered() const { return FRegistered; }
    // The message boxes: over the owner, or without one centred on the cursor's monitor;
    // to the front with the owner behind, or without one top-most.
    void PlaceOverOwnerOrCentre();
    void ToFrontOrTopMost();
    // An F1 held down now is swallowed on its release.
    void LatchF1();
    // Brings the dialog to the front, with the owner directly behind it.
    void ToFront(bool Foreground);
    void ShowHelpTopic(const QString& Topic);

    void WndProc(vcl::TMessage& Message) override;
    // Builds the enabled panel; the forms put their controls on it.
    void BuildFrame(int ClientWidth, int ClientHeight);
    // Done building: the panel takes input from now on.
    void Built();
    // Controls as the forms lay them out: labels that do not size themselves, buttons,
    // plain panels.
    vcl::TLabel* AddLabel(vcl::TWinControl* Parent, const QString& Name, int Left, int Top, int Width, int Height);
    vcl::TButton* AddButton(vcl::TWinControl* Parent, const QString& Name, int Left, int Top, int Width, int Height);
    vcl::TPanel* AddPanel(vcl::TWinControl* Parent, const QString& Name, vcl::TAlign Align);
    // The viewer's icon (imgICON, 48 x 48 at 20, 20) and the "O K" button that is both
    // default and cancel and closes the dialog.
    vcl::TImage* AddViewerIcon();
    vcl::TButton* AddCloseButton(int Left, int Top);
    // The message boxes' icon (boxICON, 40 x 40) and the cell of the flags shown in it
    // (hidden for none).
    vcl::TPaintBox* AddMessageIcon(int Left, int Top);
    void SetMessageIcon(win::UINT Flags);

private:
    void FormKeyUp(vcl::WORD& Key);

    vcl::TPaintBox* FIconBox = nullptr;
    std::unique_ptr<vcl::TBitmap> FIcon;
    int FIconCell = -1;
    win::HWND FOwnerWindow = 0;
    TLxLanguageManager* FLanguage = nullptr;
    bool FF1Held = false;
    bool FClosing = false;
    bool FRegistered = false;
    win::UINT FMsgShowAfter = 0;
    win::UINT FMsgShowWindow = 0;
};

// The message boxes (message list, PDF notice): over the owner, or without one centred on
// the cursor's monitor and top-most.
class TLxReadMessageForm : public TLxReadDialogForm {
public:
    using TLxReadDialogForm::TLxReadDialogForm;

protected:
    void PlaceDialog() override { PlaceOverOwnerOrCentre(); }
    void ShowAfter(win::WPARAM Kind) override;
};

// A white notice (the PDF notice, the proxy error): the icon, the message beside it, a link
// to the help and a band at the bottom for the buttons.
class TLxReadNoticeForm : public TLxReadMessageForm {
public:
    using TLxReadMessageForm::TLxReadMessageForm;

    vcl::TPaintBox* boxICON = nullptr;
    vcl::TPanel* pnlMSG = nullptr;
    vcl::TLabel* lblMSG = nullptr;
    vcl::TPanel* pnlHELP = nullptr;
    TOstLinkButton* btnHELP = nullptr;
    vcl::TPanel* pnlBTM = nullptr;

protected:
    bool CloseOnEscape() const override { return true; }
    // The form Height high with its message panel MessageHeight high; the buttons go on
    // pnlBTM.
    void BuildNotice(int Height, int MessageHeight);
    // A short message stands centred on the icon, a long one starts at the top.
    void CentreMessageOnIcon();
};
