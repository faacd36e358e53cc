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

namespace {

constexpr int kMessageLeft = 80;
constexpr int kMessageTop = 10;

} // namespace

TKesLxReaderPDFMsgBox::TKesLxReaderPDFMsgBox(TComponent* AOwner) : TLxReadMessageForm(AOwner)
{
    BuildFrame(660, 280);
    SetColor(clWhite);
    pnlENABLED->SetColor(clWhite);
    boxICON = AddMessageIcon(24, 40);
    pnlMSG = AddPanel(pnlENABLED, QStringLiteral("pnlMSG"), alNone);
    pnlMSG->SetBounds(kMessageLeft, kMessageTop, 560, 170);
    pnlMSG->SetColor(clWhite);
    lblMSG = AddLabel(pnlMSG, QStringLiteral("lblMSG"), 0, 0, 560, 16);
    lblMSG->SetWordWrap(true);

    pnlBTM = AddPanel(pnlENABLED, QStringLiteral("pnlBTM"), alBottom);
    pnlBTM->SetHeight(60);
    pnlBTM->SetColor(clWhite);
    btnOK = AddButton(pnlBTM, QStringLiteral("btnOK"), 500, 15, 120, 30);
    btnOK->SetDefault(true);
    btnOK->OnClick = [this](TObject*) {
        FNoAgain = chkNOREMSG->GetVisible() && chkNOREMSG->GetChecked();
        FResult = 1;
        Close();
    };
    chkNOREMSG = new TCheckBox(this);
    chkNOREMSG->SetName(QStringLiteral("chkNOREMSG"));
    chkNOREMSG->SetParent(pnlBTM);
    chkNOREMSG->SetBounds(20, 15, 440, 30);
    chkNOREMSG->SetColor(clWhite);

    pnlHELP = AddPanel(pnlENABLED, QStringLiteral("pnlHELP"), alBottom);
    pnlHELP->SetHeight(30);
    pnlHELP->SetColor(clWhite);
    btnHELP = new TOstLinkButton(this);
    btnHELP->SetName(QStringLiteral("btnHELP"));
    btnHELP->SetParent(pnlHELP);
    btnHELP->SetBounds(24, 0, 616, 20);
    btnHELP->SetAlignment(taLeftJustify);
    btnHELP->SetBorderLineWidth(0);
    btnHELP->SetUnderline(false);
    btnHELP->SetTransparent(true);
    btnHELP->SetShowHint(true);
    btnHELP->OnClick = [this](TObject*) { ShowHelpTopic(HelpTopic()); };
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
    // A short message stands centred on the icon.
    const int padding =
        std::max(0, (boxICON->GetHeight() - lblMSG->GetHeight()) / 2 + boxICON->GetTop() - pnlMSG->GetTop());
    lblMSG->SetTop(padding);
}

int KesShowMessagePDF(win::HWND Owner, TLxLanguageManager* LanguageManager, const QString& Caption, bool& NoAgain,
                      bool ShowCheck, win::UINT Flags, const QString& Message)
{
    auto box = std::make_unique<TKesLxReaderPDFMsgBox>(nullptr);
    box->Prepare(Owner, LanguageManager, Caption, ShowCheck, Flags, Message);
    box->ShowModal();
    NoAgain = box->GetNoAgain();
    return box->GetResult();
}
