#pragma once

// The question of the data-share settings whether the data already there is carried
// over (TKesLxCheckMsgBox): when sharing is switched on, whether this PC's data goes into
// the share (and whether it is deleted here afterwards); when it is switched off,
// whether the shared data overwrites this PC's.

#include "LxReadDialogForm.h"

#include "kesLxFolReferFile.h"

#include "WinTypes.h"

namespace vcl {
class TButton;
class TCheckBox;
class TLabel;
class TPaintBox;
class TPanel;
} // namespace vcl

class TKesLxCheckMsgBox : public TLxReadDialogForm {
public:
    explicit TKesLxCheckMsgBox(vcl::TComponent* AOwner);
    QString ClassName() const override;

    // Over the dialog PlaceOver; AppendMode asks the switching-on question.
    void Prepare(win::HWND AOwner, win::HWND PlaceOver, TLxLanguageManager* ALanguage, bool AppendMode,
                 TLxFolReferKinds Kinds);
    bool GetYes() const { return GetModalResult() == vcl::mrOk; }
    bool GetDelete() const;

    vcl::TPaintBox* boxICON = nullptr;
    vcl::TLabel* lblMSG = nullptr;
    vcl::TLabel* lblDATA = nullptr;
    vcl::TCheckBox* chkDELETE = nullptr;
    vcl::TPanel* pnlBTM = nullptr;
    vcl::TButton* btnYES = nullptr;
    vcl::TButton* btnNO = nullptr;

protected:
    QString HelpTopic() const override;
    void PlaceDialog() override;

private:
    win::HWND FPlaceOver = 0;
    bool FAppendMode = false;
};

// The kinds as the box lists them: one line each, after the list bullet.
QString KesCarryOverKindsText(TLxLanguageManager* Language, TLxFolReferKinds Kinds);
// Shows the box; True when the user chose Yes. In append mode Delete is the state of the
// box's check box (else False).
bool KesShowCheckMsgBox(win::HWND Owner, win::HWND DataShareDialog, TLxLanguageManager* Language, bool AppendMode,
                        TLxFolReferKinds Kinds, bool& Delete);
