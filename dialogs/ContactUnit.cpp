/*
 * Shows a contact box whose texts and link depend on the user's main language. Prepare chooses the
 * site and the captions and must run before the box is shown; a click on the link reaches
 * lblLINKLinkClick, which opens only web addresses.
 */
#include "ContactUnit.h"

#include "kesLxReadDlgUtl.h"

#include "kesLxEnabled.h"

#include "kesLxLanguageMgr.h"

#include "VclExtCtrls.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"

#include "WinShell.h"

#include <QUrl>

using namespace vcl;

const QString KesContactDomesticSite = QStringLiteral("https://www.harvenko.co.jp/folvane/");
const QString KesContactInternationalSite = QStringLiteral("https://www.harvenko.com/folvane/");

// Strict parsing rejects malformed addresses instead of repairing them, and a host is required. A
// file or mailto link therefore fails, as does an http address without a host.
bool KesIsWebLink(const QString& Link)
{
    const QUrl url(Link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

TKesLXReaderContact::TKesLXReaderContact(TComponent* AOwner) : TLxReadDialogForm(AOwner)
{
    BuildFrame(450, 245);
    imgICON = AddViewerIcon();
    lblDESC = AddLabel(pnlENABLED, QStringLiteral("lblDESC"), 80, 20, 350, 48);
    lblDESC->SetWordWrap(true);
    lblDESC->SetLayout(tlCenter);
    bvlFRM = new TBevel(this);
    bvlFRM->SetName(QStringLiteral("bvlFRM"));
    bvlFRM->SetParent(pnlENABLED);
    bvlFRM->SetShape(bsBox);
    bvlFRM->SetBounds(20, 80, 410, 60);
    lblSITE = AddLabel(pnlENABLED, QStringLiteral("lblSITE"), 40, 90, 325, 20);
    lblLINK = new TLinkLabel(this);
    lblLINK->SetName(QStringLiteral("lblLINK"));
    lblLINK->SetParent(pnlENABLED);
    lblLINK->SetAutoSize(false);
    lblLINK->SetBounds(60, 114, 350, 20);
    lblLINK->OnLinkClick = [this](TObject* Sender, const QString& Link, TSysLinkType Type) {
        lblLINKLinkClick(Sender, Link, Type);
    };
    lblNOTE = AddLabel(pnlENABLED, QStringLiteral("lblNOTE"), 40, 150, 370, 40);
    lblNOTE->SetWordWrap(true);
    btnOK = AddCloseButton(300, 200);
    Built();
}

QString TKesLXReaderContact::ClassName() const
{
    return QStringLiteral("TKesLXReaderContact");
}

void TKesLXReaderContact::Prepare(win::HWND AOwner, TLxLanguageManager* ALanguage)
{
    TLxReadDialogForm::Prepare(AOwner, ALanguage);
    SetCaption(Text("READDLG.CONTACT.TITLE"));
    // The link has a font of its own, so it is copied from the dialog after the base Prepare and
    // then made one point larger.
    lblLINK->Font()->Assign(Font());
    lblLINK->Font()->SetSize(Font()->GetSize() + 1);
    // Without a language manager the international site and texts are used.
    const bool japanese = ALanguage && KesSelectionMainLangId(ALanguage->GetSelection(), false) == 17;
    const QString site = japanese ? KesContactDomesticSite : KesContactInternationalSite;
    lblDESC->SetCaption(Text(japanese ? "READDLG.CONTACT.DESC" : "READDLG.CONTACT.DESCG"));
    lblSITE->SetCaption(Text(japanese ? "READDLG.CONTACT.SITE" : "READDLG.CONTACT.SITEG"));
    // The international variant has no note; the empty caption clears one left by an earlier
    // Prepare.
    lblNOTE->SetCaption(japanese ? Text("READDLG.CONTACT.NOTE") : QString());
    // The address is both the link target and the visible text, so the user sees where the click
    // leads.
    lblLINK->SetCaption(QStringLiteral("<a href=\"") + site + QStringLiteral("\">") + site + QStringLiteral("</a>"));
}

void TKesLXReaderContact::lblLINKLinkClick(TObject*, const QString& Link, TSysLinkType LinkType)
{
    if (LinkType != sltURL || Link.isEmpty() || !KesIsWebLink(Link))
        return;
    Screen->SetCursor(crHourGlass);
    // A failure to open the browser is swallowed, so the line that restores the cursor is reached
    // in every case.
    try {
        win::ShellOpenDocument(Link);
    } catch (...) {
    }
    Screen->SetCursor(crDefault);
}
