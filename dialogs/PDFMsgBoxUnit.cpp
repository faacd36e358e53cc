/*
 * Shows a notice with an OK button and an optional tick box, and hands back how it was closed.
 * KesShowMessagePDF builds the box, lets Prepare reset and fill it, runs it modally and then reads
 * the two result fields.
 */
#include "PDFMsgBoxUnit.h"

#include "kesLxReadDlgUtl.h"

#include "OstBtnCtl.h"
#include "kesLxEnabled.h"

#include "kesLxLanguageMgr.h"

#include "VclExtCtrls.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"

#include <algorithm>

using namespace vcl;

TKesLxReaderPDFMsgBox::TKesLxReaderPDFMsgBox(TComponent* AOwner) : TLxReadNoticeForm(AOwner)
{
    BuildNotice(280, 170);
    btnOK = AddButton(pnlBTM, QStringLiteral("btnOK"), 500, 15, 120, 30);
    btnOK->SetDefault(true);
    btnOK->OnClick = [this](TObject*) {
        // A hidden box never counts, whatever its tick says, so a caller that did not offer the
        // choice gets False.
        FNoAgain = chkNOREMSG->GetVisible() && chkNOREMSG->GetChecked();
        FResult = 1;
        Close();
    };
    chkNOREMSG = new TCheckBox(this);
    chkNOREMSG->SetName(QStringLiteral("chkNOREMSG"));
    chkNOREMSG->SetParent(pnlBTM);
    chkNOREMSG->SetBounds(20, 15, 440, 30);
    chkNOREMSG->SetColor(clWhite);
    btnHELP->SetShowHint(true);
    Built();
}

QString TKesLxReaderPDFMsgBox::ClassName() const
{
    return QStringLiteral("TKesLxReaderPDFMsgBox");
}

QString TKesLxReaderPDFMsgBox::HelpTopic() const
{
    return QStringLiteral("READER.HELP.PDFDOC");
}

void TKesLxReaderPDFMsgBox::Prepare(win::HWND AOwner, TLxLanguageManager* ALanguage, const QString& Caption,
                                    bool ShowCheck, win::UINT Flags, const QString& Message)
{
    // Reset before the box is shown: only the OK handler changes it, so every other way of closing
    // answers 2.
    FResult = 2;
    FNoAgain = false;
    TLxReadDialogForm::Prepare(AOwner, ALanguage);
    SetCaption(Caption);
    lblMSG->SetBounds(0, 0, pnlMSG->GetWidth(), lblMSG->GetHeight());
    lblMSG->SetCaption(Message);
    lblMSG->SetAutoSize(true);
    SetMessageIcon(Flags);
    chkNOREMSG->SetVisible(ShowCheck);
    chkNOREMSG->SetChecked(false);
    btnHELP->SetCaption(Text("READDLG.PDFMSG.HELP"));
    btnHELP->Hint = btnHELP->GetCaption();
    chkNOREMSG->SetCaption(Text("READDLG.PDFMSG.NOSHOW"));
    btnOK->SetCaption(Text("READDLG.PDFMSG.OK"));
    // Comes last, once the message, its width and the icon are in place.
    CentreMessageOnIcon();
}

int KesShowMessagePDF(win::HWND Owner, TLxLanguageManager* LanguageManager, const QString& Caption, bool& NoAgain,
                      bool ShowCheck, win::UINT Flags, const QString& Message)
{
    auto box = std::make_unique<TKesLxReaderPDFMsgBox>(nullptr);
    box->Prepare(Owner, LanguageManager, Caption, ShowCheck, Flags, Message);
    box->ShowModal();
    // The answers live in the box, so they are read before it is destroyed on return.
    NoAgain = box->GetNoAgain();
    return box->GetResult();
}
