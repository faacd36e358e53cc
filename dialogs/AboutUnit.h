#pragma once

// The about box (TKesLXReaderAbout): the viewer's name with the installed version, the
// maker's notice and the protection text.

#include "LxReadDialogForm.h"

namespace vcl {
class TBevel;
class TButton;
class TImage;
class TLabel;
} // namespace vcl

class TKesLXReaderAbout : public TLxReadDialogForm {
public:
    explicit TKesLXReaderAbout(vcl::TComponent* AOwner);
    QString ClassName() const override;

    void Prepare(win::HWND AOwner, TLxLanguageManager* ALanguage);

    vcl::TImage* imgICON = nullptr;
    vcl::TLabel* lblAPPNAME = nullptr;
    vcl::TLabel* lblNOTICE = nullptr;
    vcl::TBevel* bvlLINE = nullptr;
    vcl::TLabel* lblPROTECT = nullptr;
    vcl::TButton* btnOK = nullptr;

protected:
    // The about box takes its keys also while the suite is disabled.
    bool KeysEnabled() const override { return true; }
};

// The maker's notice of the about box, two lines.
extern const QString KesAboutNotice;
