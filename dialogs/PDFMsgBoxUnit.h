#pragma once

// The PDF message box (TKesLxReaderPDFMsgBox): a notice about a PDF manual with a link
// to the help and, when asked, a box to not show the notice again.

#include "LxReadDialogForm.h"

#include "WinTypes.h"

#include <memory>

class TOstLinkButton;

namespace vcl {
class TBitmap;
class TButton;
class TCheckBox;
class TLabel;
class TPaintBox;
class TPanel;
} // namespace vcl

class TKesLxReaderPDFMsgBox : public TLxReadNoticeForm {
public:
    explicit TKesLxReaderPDFMsgBox(vcl::TComponent* AOwner);
    QString ClassName() const override;

    void Prepare(win::HWND AOwner, TLxLanguageManager* ALanguage, const QString& Caption, bool ShowCheck,
                 win::UINT Flags, const QString& Message);
    // 1 after OK, else 2.
    int GetResult() const { return FResult; }
    // True only after OK with the shown box ticked.
    bool GetNoAgain() const { return FNoAgain; }

    vcl::TCheckBox* chkNOREMSG = nullptr;
    vcl::TButton* btnOK = nullptr;

protected:
    QString HelpTopic() const override;

private:
    int FResult = 2;
    bool FNoAgain = false;
};

// Shows the box modally: 1 when OK was pressed, else 2; NoAgain is True only after OK
// with the visible box ticked.
int KesShowMessagePDF(win::HWND Owner, TLxLanguageManager* LanguageManager, const QString& Caption, bool& NoAgain,
                      bool ShowCheck, win::UINT Flags, const QString& Message);
