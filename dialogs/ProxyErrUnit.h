#pragma once

// The proxy error dialog (TKesLxReaderProxyErr): a download through a proxy failed in its
// SSL case; "Yes" lets the caller switch SSL off and try again.

#include "LxReadDialogForm.h"

#include "WinTypes.h"

class TOstLinkButton;

namespace vcl {
class TButton;
class TLabel;
class TPaintBox;
class TPanel;
} // namespace vcl

class TKesLxReaderProxyErr : public TLxReadNoticeForm {
public:
    explicit TKesLxReaderProxyErr(vcl::TComponent* AOwner);
    QString ClassName() const override;

    void Init(win::HWND AOwner, TLxLanguageManager* ALanguage);
    void UpdateTexts();
    // 6 after Yes, else 7 (No, Esc, the close button, the viewer's close request).
    int GetResult() const { return FResult; }

    vcl::TButton* btnYES = nullptr;
    vcl::TButton* btnNO = nullptr;

protected:
    QString HelpTopic() const override;

private:
    int FResult = 7;
};

// Shows the dialog modally over OwnerWindow: 6 Yes, 7 No.
int KesShowProxyErrorDialog(win::HWND OwnerWindow, TLxLanguageManager* LanguageManager);
