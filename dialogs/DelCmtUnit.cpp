/*
 * Asks which of two sets of comments to delete and hands the choice back; nothing is deleted here.
 * KesRunDelCommentDialog creates the dialog, Init fills in the texts and preselects a radio
 * button, and ShowModal runs until the dialog is closed. The Delete button has to pass a second
 * yes/no question before a choice is recorded. Init has to run before ShowModal, because it takes
 * the owner window and the language and clears the result.
 */
#include "DelCmtUnit.h"

#include "kesLxEnabled.h"

#include "OstWinUtl.h"
#include "kesLxLanguageMgr.h"

#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"

using namespace vcl;

TKesLxReaderDelComment::TKesLxReaderDelComment(TComponent* AOwner) : TLxReadDialogForm(AOwner)
{
    BuildFrame(400, 160);
    lblMSG = AddLabel(pnlENABLED, QStringLiteral("lblMSG"), 20, 12, 360, 20);
    pnlFRAME = AddPanel(pnlENABLED, QStringLiteral("pnlFRAME"), alNone);
    pnlFRAME->SetBounds(20, 38, 360, 64);
    pnlFRAME->BevelInner = bvRaised;
    pnlFRAME->BevelOuter = bvLowered;
    btnDELPAGE = new TRadioButton(this);
    btnDELPAGE->SetName(QStringLiteral("btnDELPAGE"));
    btnDELPAGE->SetParent(pnlFRAME);
    btnDELPAGE->SetBounds(15, 8, 330, 22);
    btnDELMANUAL = new TRadioButton(this);
    btnDELMANUAL->SetName(QStringLiteral("btnDELMANUAL"));
    btnDELMANUAL->SetParent(pnlFRAME);
    btnDELMANUAL->SetBounds(15, 34, 330, 22);
    btnDELETE = AddButton(pnlENABLED, QStringLiteral("btnDELETE"), 140, 116, 120, 30);
    // Enter triggers Delete, but the confirmation that follows has No as its default button, so
    // pressing Enter twice deletes nothing.
    btnDELETE->SetDefault(true);
    btnDELETE->OnClick = [this](TObject* Sender) { btnDELETEClick(Sender); };
    btnCANCEL = AddButton(pnlENABLED, QStringLiteral("btnCANCEL"), 270, 116, 120, 30);
    btnCANCEL->Cancel = true;
    btnCANCEL->OnClick = [this](TObject*) { SetModalResult(mrCancel); };
    Built();
}

TKesLxReaderDelComment::~TKesLxReaderDelComment() = default;

QString TKesLxReaderDelComment::ClassName() const
{
    return QStringLiteral("TKesLxReaderDelComment");
}

void TKesLxReaderDelComment::Init(win::HWND AOwner, TLxLanguageManager* ALanguage, const QString& ManualName,
                                  bool PageHasComments, int Choice)
{
    Prepare(AOwner, ALanguage);
    FManualName = ManualName;
    FResultChoice = 0;
    SetCaption(QStringLiteral("Folvane Viewer"));
    lblMSG->SetCaption(Text("READDLG.DELCMT.MSG"));
    btnDELPAGE->SetCaption(Text("READDLG.DELCMT.DELPAGE"));
    btnDELMANUAL->SetCaption(Text("READDLG.DELCMT.DELMAN"));
    btnDELETE->SetCaption(Text("READDLG.DELCMT.DELETE"));
    btnCANCEL->SetCaption(Text("READDLG.DELCMT.CANCEL"));
    btnDELPAGE->SetEnabled(PageHasComments);
    // Choice 2, or a page without comments, preselects the manual. Choice 1 with PageHasComments
    // false therefore checks btnDELMANUAL, as btnDELPAGE is disabled then; Choice 0 with comments
    // on the page checks btnDELPAGE.
    if (PageHasComments && Choice != 2)
        btnDELPAGE->SetChecked(true);
    else
        btnDELMANUAL->SetChecked(true);
}

void TKesLxReaderDelComment::btnDELETEClick(TObject*)
{
    const bool page = btnDELPAGE->GetChecked();
    QString question = Text(page ? "READDLG.DELCMT.QRYPAGE" : "READDLG.DELCMT.QRYMAN");
    if (!page)
        question.replace(QStringLiteral("%s"), FManualName);
    // Any answer but Yes returns with the dialog still open and FResultChoice still 0, so the user
    // can pick the other button or cancel.
    if (OstMessageBox(WindowHandle(), question, GetCaption(),
                      win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2 | win::MB_SETFOREGROUND) != win::IDYES)
        return;
    FResultChoice = page ? 1 : 2;
    SetModalResult(mrOk);
}

bool KesRunDelCommentDialog(win::HWND Owner, TLxLanguageManager* Language, const QString& FirstText,
                            const QString& ManualName, bool PageHasComments, int& Choice)
{
    (void)FirstText;
    auto dialog = std::make_unique<TKesLxReaderDelComment>(nullptr);
    dialog->Init(Owner, Language, ManualName, PageHasComments, Choice);
    const bool done = dialog->ShowModal() == mrOk;
    Choice = dialog->GetResultChoice();
    return done;
}
