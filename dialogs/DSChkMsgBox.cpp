/*
 * Asks a yes-or-no question about carrying data over and lists the kinds of data concerned.
 * Prepare sets the texts, the default button and the check box for one of two modes, and must run
 * before the box is shown. KesShowCheckMsgBox does both and returns the answer together with the
 * delete choice.
 */
#include "DSChkMsgBox.h"

#include "kesLxReadDlgUtl.h"

#include "kesLxEnabled.h"

#include "kesLxLanguageMgr.h"

#include "VclExtCtrls.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"

#include <memory>

using namespace vcl;

QString KesCarryOverKindsText(TLxLanguageManager* Language, TLxFolReferKinds Kinds)
{
    if (!Language)
        return QString();
    // Indexed by the kind itself, so the keys must stay in the order of the kinds from
    // frdkDOCUMENT to frdkMEMO; a new kind needs its key at the matching place.
    static const char* const keys[] = {"READDLG.DOWNLOAD.MANUAL", "READDLG.IMPEXP.ITEM.FUZZY",
                                       "READDLG.IMPEXP.ITEM.CHECK", "READDLG.IMPEXP.ITEM.BMARK",
                                       "READDLG.IMPEXP.ITEM.MEMO"};
    QString bullet = Language->GetText(QStringLiteral("READER.MAIN.CONVLIST"));
    // A bullet of one character below U+0100 gets a space after it; other bullets are used as the
    // language text gives them.
    if (bullet.size() == 1 && bullet.at(0).unicode() < 0x100)
        bullet += u' ';
    QString text;
    for (int kind = frdkDOCUMENT; kind <= frdkMEMO; ++kind)
        if (Kinds & (1u << kind))
            text += bullet + Language->GetText(QLatin1String(keys[kind])) + QStringLiteral("\r\n");
    // Removes the line break after the last kind. With no kind set the result is empty.
    return text.trimmed();
}

TKesLxCheckMsgBox::TKesLxCheckMsgBox(TComponent* AOwner) : TLxReadDialogForm(AOwner)
{
    BuildFrame(540, 260);
    SetColor(clWhite);
    pnlENABLED->SetColor(clWhite);
    boxICON = AddMessageIcon(20, 20);
    lblMSG = AddLabel(pnlENABLED, QStringLiteral("lblMSG"), 76, 20, 444, 40);
    lblMSG->SetWordWrap(true);
    lblMSG->SetLayout(tlCenter);
    lblDATA = AddLabel(pnlENABLED, QStringLiteral("lblDATA"), 76, 72, 444, 100);
    lblDATA->SetWordWrap(true);
    chkDELETE = new TCheckBox(this);
    chkDELETE->SetName(QStringLiteral("chkDELETE"));
    chkDELETE->SetParent(pnlENABLED);
    chkDELETE->SetBounds(76, 176, 444, 22);
    chkDELETE->SetColor(clWhite);
    pnlBTM = AddPanel(pnlENABLED, QStringLiteral("pnlBTM"), alBottom);
    pnlBTM->SetHeight(50);
    pnlBTM->SetColor(clBtnFace);
    btnYES = AddButton(pnlBTM, QStringLiteral("btnYES"), 270, 10, 120, 30);
    btnYES->ModalResult = mrOk;
    btnNO = AddButton(pnlBTM, QStringLiteral("btnNO"), 400, 10, 120, 30);
    // GetYes tests for mrOk alone, so this button and Escape, which Cancel ties to it, both count
    // as No.
    btnNO->ModalResult = mrCancel;
    btnNO->Cancel = true;
    Built();
}

QString TKesLxCheckMsgBox::ClassName() const
{
    return QStringLiteral("TKesLxCheckMsgBox");
}

QString TKesLxCheckMsgBox::HelpTopic() const
{
    return QStringLiteral("READER.HELP.NETSHARE");
}

// Centred on the dialog given to Prepare as PlaceOver, which need not be the owner window.
void TKesLxCheckMsgBox::PlaceDialog()
{
    KesPlaceDialog(this, FPlaceOver, false);
}

void TKesLxCheckMsgBox::Prepare(win::HWND AOwner, win::HWND PlaceOver, TLxLanguageManager* ALanguage,
                                bool AppendMode, TLxFolReferKinds Kinds)
{
    TLxReadDialogForm::Prepare(AOwner, ALanguage);
    FPlaceOver = PlaceOver;
    FAppendMode = AppendMode;
    SetCaption(QStringLiteral("Folvane Viewer"));
    SetMessageIcon(win::MB_ICONQUESTION);
    lblMSG->SetCaption(Text(AppendMode ? "READDLG.DSHARE.QRYAPPEND" : "READDLG.DSHARE.QRYOVERWRT"));
    lblDATA->SetCaption(KesCarryOverKindsText(ALanguage, Kinds));
    chkDELETE->SetCaption(Text("READDLG.DSHARE.QRYDELETE"));
    chkDELETE->SetChecked(false);
    chkDELETE->SetVisible(AppendMode);
    btnYES->SetCaption(Text("READDLG.DSHARE.QRYBTNYES"));
    btnNO->SetCaption(Text("READDLG.DSHARE.QRYBTNNO"));
    // Enter answers Yes when data is added to the share, but No when this PC's data would be
    // overwritten. Tab order and initial focus follow the same choice and must change with it.
    btnYES->SetDefault(AppendMode);
    btnNO->SetDefault(!AppendMode);
    btnYES->SetTabOrder(AppendMode ? 0 : 1);
    btnNO->SetTabOrder(AppendMode ? 1 : 0);
    SetActiveControl(AppendMode ? btnYES : btnNO);
}

// The check box is hidden outside append mode, so its state is ignored there.
bool TKesLxCheckMsgBox::GetDelete() const
{
    return FAppendMode && chkDELETE->GetChecked();
}

bool KesShowCheckMsgBox(win::HWND Owner, win::HWND DataShareDialog, TLxLanguageManager* Language, bool AppendMode,
                        TLxFolReferKinds Kinds, bool& Delete)
{
    auto box = std::make_unique<TKesLxCheckMsgBox>(nullptr);
    box->Prepare(Owner, DataShareDialog, Language, AppendMode, Kinds);
    box->ShowModal();
    // Delete is filled in even when the answer was No, so the caller must look at the return value
    // first.
    Delete = box->GetDelete();
    return box->GetYes();
}
