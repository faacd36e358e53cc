/*
 * Asks a Yes or No question after a failed proxy download and returns the answer as a number.
 * KesShowProxyErrorDialog creates the dialog, has Init fill it, shows it modally and reads the
 * result before the dialog is destroyed.
 */
#include "ProxyErrUnit.h"

#include "OstBtnCtl.h"
#include "kesLxEnabled.h"

#include "VclExtCtrls.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"

#include <algorithm>
#include <memory>

using namespace vcl;

TKesLxReaderProxyErr::TKesLxReaderProxyErr(TComponent* AOwner) : TLxReadNoticeForm(AOwner)
{
    BuildNotice(300, 190);
    btnYES = AddButton(pnlBTM, QStringLiteral("btnYES"), 370, 15, 130, 30);
    btnYES->SetDefault(true);
    btnNO = AddButton(pnlBTM, QStringLiteral("btnNO"), 510, 15, 130, 30);
    btnYES->OnClick = [this](TObject*) {
        // Stored before Close, since the caller reads the result once the modal run is over.
        FResult = 6;
        Close();
    };
    btnNO->OnClick = [this](TObject*) {
        FResult = 7;
        Close();
    };
    Built();
}

QString TKesLxReaderProxyErr::ClassName() const
{
    return QStringLiteral("TKesLxReaderProxyErr");
}

QString TKesLxReaderProxyErr::HelpTopic() const
{
    return QStringLiteral("READER.HELP.NETTROUBLE");
}

void TKesLxReaderProxyErr::UpdateTexts()
{
    SetCaption(QStringLiteral("Folvane Viewer"));
    btnYES->SetCaption(Text("READDLG.PROXY.ERR.BTNYES"));
    btnNO->SetCaption(Text("READDLG.PROXY.ERR.BTNNO"));
    btnHELP->SetCaption(Text("READDLG.PROXY.ERR.HELP"));
    lblMSG->SetCaption(Text("READDLG.PROXY.ERR.SSL"));
}

void TKesLxReaderProxyErr::Init(win::HWND AOwner, TLxLanguageManager* ALanguage)
{
    // No is the preset, so closing the dialog without a button never counts as consent.
    FResult = 7;
    TLxReadDialogForm::Prepare(AOwner, ALanguage);
    SetMessageIcon(0x30);
    // Automatic sizing is off while the label takes the panel's width and the new text, and is
    // switched on again before the message is centred.
    lblMSG->SetAutoSize(false);
    lblMSG->SetBounds(0, 0, pnlMSG->GetWidth(), lblMSG->GetHeight());
    UpdateTexts();
    lblMSG->SetAutoSize(true);
    CentreMessageOnIcon();
}

int KesShowProxyErrorDialog(win::HWND OwnerWindow, TLxLanguageManager* LanguageManager)
{
    auto dialog = std::make_unique<TKesLxReaderProxyErr>(nullptr);
    dialog->Init(OwnerWindow, LanguageManager);
    dialog->ShowModal();
    return dialog->GetResult();
}
