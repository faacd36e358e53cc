#pragma once

// The dialog that asks for the user name and password a proxy or server wants for a
// realm, with a check box to remember the password.

#include "VclForms.h"

#include "WinTypes.h"

#include <QString>

#include <memory>

class TLxEnabledCtrlPanel;
class TLxLanguageManager;

namespace vcl {
class TButton;
class TCheckBox;
class TEdit;
class TLabel;
} // namespace vcl

inline const QString KesLXAuthDialogClassName = QStringLiteral("TKesLXAuthDialog000");

class TKesLXAuthDialog000 : public vcl::TForm {
public:
    explicit TKesLXAuthDialog000(vcl::TComponent* AOwner);
    ~TKesLXAuthDialog000() override;

    QString ClassName() const override;

    // Texts of the language, the realm, and the values to begin with.
    void Initialize(win::HWND AOwner, win::DWORD LangId, const QString& Realm, bool Remember, const QString& Password,
                    const QString& User);
    void UpdateEnabledState();
    void EditKeyPress(vcl::TObject* Sender, QChar& Key);
    void btnOKClick(vcl::TObject* Sender);
    void ShowAfter();

    TLxEnabledCtrlPanel* pnlENABLED = nullptr;
    vcl::TLabel* lblTITLE = nullptr;
    vcl::TLabel* lblMSG = nullptr;
    vcl::TLabel* lblUSER = nullptr;
    vcl::TLabel* lblPASS = nullptr;
    vcl::TEdit* edtUSER = nullptr;
    vcl::TEdit* edtPASS = nullptr;
    vcl::TCheckBox* chkSAVE = nullptr;
    vcl::TButton* btnOK = nullptr;
    vcl::TButton* btnCANCEL = nullptr;

protected:
    void WndProc(vcl::TMessage& Message) override;
    void DoShow() override;

private:
    void PlaceOnOwner();

    std::unique_ptr<TLxLanguageManager> FLanguage;
    win::HWND FOwner = 0;
    win::UINT FMsgShowAfter = 0;
};

// Shows the dialog modally; on OK the edited values. True only for OK.
bool KesShowAuthDialog(win::HWND Owner, win::DWORD LangId, const QString& Realm, bool& Remember, QString& Password,
                       QString& User);
