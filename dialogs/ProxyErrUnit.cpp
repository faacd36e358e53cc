#include "ProxyErrUnit.h"

#include "OstBtnCtl.h"
#include "kesLxEnabled.h"

#include "VclExtCtrls.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"

#include <algorithm>
#include <memory>

using namespace vcl;

namespace {

constexpr int kMessageLeft = 80;
constexpr int kMessageTop = 10;

} // namespace

TKesLxReaderProxyErr::TKesLxReaderProxyErr(TComponent* AOwner) : TLxReadMessageForm(AOwner)
{
    BuildFrame(660, 300);
    SetColor(clWhite);
    pnlENABLED->SetColor(clWhite);
    boxICON = AddMessageIcon(24, 40);
    pnlMSG = AddPanel(pnlENABLED, QStringLiteral("pnlMSG"), alNone);
    pnlMSG->SetBounds(kMessageLeft, kMessageTop, 560, 190);
    pnlMSG->SetColor(clWhite);
    lblMSG = AddLabel(pnlMSG, QStringLiteral("lblMSG"), 0, 0, 560, 16);
    lblMSG->SetWordWrap(true);

    pnlBTM = AddPanel(pnlENABLED, QStringLiteral("pnlBTM"), alBottom);
    pnlBTM->SetHeight(60);
    pnlBTM->SetColor(clWhite);
    btnYES = AddButton(pnlBTM, QStringLiteral("btnYES"), 370, 15, 130, 30);
    btnYES->SetDefault(true);
    btnNO = AddButton(pnlBTM, QStringLiteral("btnNO"), 510, 15, 130, 30);
    btnYES->OnClick = [this](TObject*) {
        FResult = 6;
        Close();
    };
    btnNO->OnClick = [this](TObject*) {
        FResult = 7;
        Close();
    };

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
    btnHELP->OnClick = [this](TObject*) { ShowHelpTopic(HelpTopic()); };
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
    FResult = 7;
    TLxReadDialogForm::Prepare(AOwner, ALanguage);
    SetMessageIcon(0x30);
    lblMSG->SetAutoSize(false);
    lblMSG->SetBounds(0, 0, pnlMSG->GetWidth(), lblMSG->GetHeight());
    UpdateTexts();
    lblMSG->SetAutoSize(true);
    // A short message stands centred on the icon, a long one starts at the top.
    const int padding =
        std::max(0, (boxICON->GetHeight() - lblMSG->GetHeight()) / 2 + boxICON->GetTop() - pnlMSG->GetTop());
    lblMSG->SetTop(padding);
}

int KesShowProxyErrorDialog(win::HWND OwnerWindow, TLxLanguageManager* LanguageManager)
{
    auto dialog = std::make_unique<TKesLxReaderProxyErr>(nullptr);
    dialog->Init(OwnerWindow, LanguageManager);
    dialog->ShowModal();
    return dialog->GetResult();
}
