#pragma once

// The question which comments to delete (TKesLxReaderDelComment): those of the current
// page, offered only when the page has any, or all comments of the current manual.

#include "LxReadDialogForm.h"

#include <functional>

namespace vcl {
class TButton;
class TLabel;
class TPanel;
class TRadioButton;
} // namespace vcl

class TKesLxReaderDelComment : public TLxReadDialogForm {
public:
    explicit TKesLxReaderDelComment(vcl::TComponent* AOwner);
    ~TKesLxReaderDelComment() override;
    QString ClassName() const override;

    // Choice: the one offered (2 prefers the manual's comments).
    void Init(win::HWND AOwner, TLxLanguageManager* ALanguage, const QString& ManualName, bool PageHasComments,
              int Choice);
    void btnDELETEClick(vcl::TObject* Sender);

    // 0 none, 1 the page's comments, 2 all comments of the manual.
    int GetResultChoice() const { return FResultChoice; }

    vcl::TLabel* lblMSG = nullptr;
    vcl::TPanel* pnlFRAME = nullptr;
    vcl::TRadioButton* btnDELPAGE = nullptr;
    vcl::TRadioButton* btnDELMANUAL = nullptr;
    vcl::TButton* btnDELETE = nullptr;
    vcl::TButton* btnCANCEL = nullptr;

protected:
    bool CloseOnEscape() const override { return true; }

private:
    QString FManualName;
    int FResultChoice = 0;
};

// Shows the question; Choice is always written back (0 after cancel). The first text is
// taken and not used.
bool KesRunDelCommentDialog(win::HWND Owner, TLxLanguageManager* Language, const QString& FirstText,
                            const QString& ManualName, bool PageHasComments, int& Choice);
