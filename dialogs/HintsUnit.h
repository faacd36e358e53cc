#pragma once

// The first-start hint balloon (TKesLXReaderHint): a picture that explains the viewer,
// in the user's language, and a box to not show it again.

#include "LxReadDialogForm.h"

#include <memory>

namespace vcl {
class TBitmap;
class TButton;
class TCheckBox;
class TPaintBox;
} // namespace vcl

class TKesLXReaderHint : public TLxReadDialogForm {
public:
    explicit TKesLXReaderHint(vcl::TComponent* AOwner);
    ~TKesLXReaderHint() override;
    QString ClassName() const override;

    void Prepare(win::HWND AOwner, TLxLanguageManager* ALanguage);
    bool IsNoAgainChecked() const;
    // The picture file of the selection's main language.
    QString GetPictureFile() const { return FPictureFile; }
    vcl::TBitmap* GetPicture() const { return FPicture.get(); }

    vcl::TPaintBox* boxHINT = nullptr;
    vcl::TButton* btnCLOSE = nullptr;
    vcl::TCheckBox* chkAGAIN = nullptr;

protected:
    void PlaceDialog() override;
    void FormShow() override;
    void ShowAfter(win::WPARAM Kind) override;

private:
    void boxHINTPaint();

    QString FPictureFile;
    std::unique_ptr<vcl::TBitmap> FPicture;
};

// The hint picture's name for a language: "H" + the id as four hexadecimal digits
// (every custom language "F009") + ".png".
QString KesHintPictureName(win::DWORD LangId);
