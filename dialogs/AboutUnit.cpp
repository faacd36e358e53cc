/*
 * Builds the about box and fills in its texts. The constructor only lays out empty controls, so
 * the box has nothing to read until Prepare has run, which needs the language manager for its
 * texts and the installed version for its name line.
 */
#include "AboutUnit.h"

#include "kesLxReadDlgUtl.h"

#include "kesLxEnabled.h"

#include "kesLxLanguageMgr.h"

#include "VclExtCtrls.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"

#include <QStringList>

using namespace vcl;

const QString KesAboutNotice = QStringLiteral("Copyright (C) HARVENKO Corporation. All rights reserved.\r\n"
                                              "Manuals shown here remain the property of their makers.");

// Built comes last, once every control exists; captions are left to Prepare.
TKesLXReaderAbout::TKesLXReaderAbout(TComponent* AOwner) : TLxReadDialogForm(AOwner)
{
    BuildFrame(540, 230);
    imgICON = AddViewerIcon();
    lblAPPNAME = AddLabel(pnlENABLED, QStringLiteral("lblAPPNAME"), 90, 12, 430, 25);
    lblAPPNAME->SetLayout(tlCenter);
    lblNOTICE = AddLabel(pnlENABLED, QStringLiteral("lblNOTICE"), 90, 42, 430, 45);
    bvlLINE = new TBevel(this);
    bvlLINE->SetName(QStringLiteral("bvlLINE"));
    bvlLINE->SetParent(pnlENABLED);
    bvlLINE->SetShape(bsTopLine);
    bvlLINE->SetBounds(20, 90, 500, 2);
    lblPROTECT = AddLabel(pnlENABLED, QStringLiteral("lblPROTECT"), 20, 105, 500, 70);
    lblPROTECT->SetWordWrap(true);
    btnOK = AddCloseButton(380, 185);
    Built();
}

QString TKesLXReaderAbout::ClassName() const
{
    return QStringLiteral("TKesLXReaderAbout");
}

void TKesLXReaderAbout::Prepare(win::HWND AOwner, TLxLanguageManager* ALanguage)
{
    TLxReadDialogForm::Prepare(AOwner, ALanguage);
    SetCaption(Text("READDLG.ABOUT.TITLE"));
    QString version;
    KesInstalledVersionText(QString(), false, true, version);
    const QString languages = ALanguage ? ALanguage->GetLanguages().GetVersion() : QString();
    // Blank parts are dropped before joining, so no stray spaces appear: "3.1" and "" give
    // "Version 3.1", "3.1" and "7" give "Version 3.1 7". With both blank, the outer trim makes the
    // caption end at "Version".
    QStringList versions;
    for (const QString& part : {version, languages})
        if (!part.trimmed().isEmpty())
            versions << part.trimmed();
    lblAPPNAME->SetCaption(QString(QStringLiteral("Folvane Viewer  Version ") + versions.join(u' ')).trimmed());
    lblNOTICE->SetCaption(KesAboutNotice);
    lblPROTECT->SetCaption(Text("READDLG.ABOUT.PROTECT"));
}
