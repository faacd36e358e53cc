#pragma once

// The contact box (TKesLXReaderContact): the maker's web site for the user's language,
// as a link that opens in the desktop's browser.

#include "LxReadDialogForm.h"

#include "VclStdCtrls.h"

namespace vcl {
class TBevel;
class TButton;
class TImage;
class TLabel;
} // namespace vcl

class TKesLXReaderContact : public TLxReadDialogForm {
public:
    explicit TKesLXReaderContact(vcl::TComponent* AOwner);
    QString ClassName() const override;

    void Prepare(win::HWND AOwner, TLxLanguageManager* ALanguage);
    void lblLINKLinkClick(vcl::TObject* Sender, const QString& Link, vcl::TSysLinkType LinkType);

    vcl::TImage* imgICON = nullptr;
    vcl::TLabel* lblDESC = nullptr;
    vcl::TBevel* bvlFRM = nullptr;
    vcl::TLabel* lblSITE = nullptr;
    vcl::TLinkLabel* lblLINK = nullptr;
    vcl::TLabel* lblNOTE = nullptr;
    vcl::TButton* btnOK = nullptr;
};

// The maker's web sites: the domestic one for Japanese, the international one otherwise.
extern const QString KesContactDomesticSite;
extern const QString KesContactInternationalSite;

// Whether Link may be handed to the desktop's browser: an http or https address.
bool KesIsWebLink(const QString& Link);
