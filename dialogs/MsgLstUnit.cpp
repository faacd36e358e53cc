/*
 * Builds and runs a modal message box: an icon, a message, a list that scrolls once it has more
 * rows than allowed, an optional description, and either OK or Yes and No. KesShowMessageList
 * creates the box, lets Prepare fill it, shows it and reads the result. The constructor only
 * places the controls; Prepare measures the texts in the form's font and stacks message, list and
 * description downwards, each placed by the height of the one above. The buttons store their
 * answer in FResult, which Prepare sets to 2 beforehand, so a box closed in another way returns 2.
 */
#include "MsgLstUnit.h"

#include "kesLxReadDlgUtl.h"

#include "kesLxEnabled.h"

#include "OstWinUtl.h"
#include "kesLxLanguageMgr.h"

#include "VclComCtrls.h"
#include "VclExtCtrls.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinWindows.h"

#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>

using namespace vcl;

namespace {

constexpr int kPanelTop = 20;
constexpr int kPanelRight = 20;
constexpr int kMessageMargin = 10;
constexpr int kButtonsHeight = 60;

// Every paragraph of the list gets the exact line height Height, without space before
// or after; the caret goes back to the start.
void SetListLineSpacing(TRichEdit* Edit, int Height)
{
    QTextEdit* text = Edit->TextEdit();
    if (!text)
        return;
    // The margin goes to 0 so that the text takes up just the row heights Prepare counts with.
    text->document()->setDocumentMargin(0);
    QTextCursor cursor(text->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setTopMargin(0);
    format.setBottomMargin(0);
    format.setLineHeight(Height, QTextBlockFormat::FixedHeight);
    // Merging changes only the properties set above, and only in paragraphs that already exist, so
    // the text must be in the edit before this runs.
    cursor.mergeBlockFormat(format);
    cursor.movePosition(QTextCursor::Start);
    text->setTextCursor(cursor);
}

} // namespace

TKesLxReaderMsgLstBox::TKesLxReaderMsgLstBox(TComponent* AOwner) : TLxReadMessageForm(AOwner)
{
    BuildFrame(620, 260);
    SetColor(clWhite);
    pnlENABLED->SetColor(clWhite);
    boxICON = AddMessageIcon(24, 34);
    pnlBTM = AddPanel(pnlENABLED, QStringLiteral("pnlBTM"), alBottom);
    pnlBTM->SetHeight(kButtonsHeight);
    // Yes spans 180 to 300 and No 320 to 440; OK spans 250 to 370 and overlaps both, so Prepare
    // shows either OK or the pair.
    btnYES = AddButton(pnlBTM, QStringLiteral("btnYES"), 180, 15, 120, 30);
    btnOK = AddButton(pnlBTM, QStringLiteral("btnOK"), 250, 15, 120, 30);
    btnNO = AddButton(pnlBTM, QStringLiteral("btnNO"), 320, 15, 120, 30);
    // 1, 6 and 7 equal the Windows answers IDOK, IDYES and IDNO.
    btnOK->OnClick = [this](TObject*) { CloseWith(1); };
    btnYES->OnClick = [this](TObject*) { CloseWith(6); };
    btnNO->OnClick = [this](TObject*) { CloseWith(7); };
    pnlMSG = AddPanel(pnlENABLED, QStringLiteral("pnlMSG"), alRight);
    pnlMSG->SetWidth(540);
    pnlMSG->SetColor(clWhite);
    const int inner = 540 - kPanelRight;
    lblMSG = AddLabel(pnlMSG, QStringLiteral("lblMSG"), 0, kPanelTop, inner, 16);
    lblMSG->SetWordWrap(true);
    edtLIST = new TRichEdit(this);
    edtLIST->SetName(QStringLiteral("edtLIST"));
    edtLIST->SetParent(pnlMSG);
    edtLIST->SetBorderStyle(bsNone);
    edtLIST->SetReadOnly(true);
    edtLIST->SetWordWrap(false);
    edtLIST->SetTabStop(false);
    edtLIST->SetBounds(0, kPanelTop + 16 + kMessageMargin + 1, inner, 80);
    if (QTextEdit* text = edtLIST->TextEdit()) {
        text->setFrameShape(QFrame::NoFrame);
        text->setAcceptRichText(false);
        text->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    lblDESC = AddLabel(pnlMSG, QStringLiteral("lblDESC"), 0, 0, inner, 16);
    lblDESC->SetWordWrap(true);
    lblDESC->SetVisible(false);
    Built();
}

QString TKesLxReaderMsgLstBox::ClassName() const
{
    return QStringLiteral("TKesLxReaderMsgLstBox");
}

void TKesLxReaderMsgLstBox::Prepare(win::HWND AOwner, TLxLanguageManager* ALanguage, const QString& Caption,
                                    int MaxRows, win::UINT Flags, const QString& Description, const QString& List,
                                    const QString& Message)
{
    FResult = 2;
    TLxReadDialogForm::Prepare(AOwner, ALanguage);
    // The canvas needs the form's font before TextHeight is called below, or the row height could
    // be that of another font.
    Canvas()->SetFont(Font());
    SetCaption(Caption);
    SetMessageIcon(Flags);

    btnOK->SetCaption(Text("READDLG.MSGLST.OK"));
    btnYES->SetCaption(Text("READDLG.MSGLST.YES"));
    btnNO->SetCaption(Text("READDLG.MSGLST.NO"));
    const bool yesNo = (Flags & win::MB_YESNO) == win::MB_YESNO;
    btnYES->SetVisible(yesNo);
    btnNO->SetVisible(yesNo);
    btnOK->SetVisible(!yesNo);
    // MB_DEFBUTTON2 counts only with Yes and No, where it makes No the default.
    TButton* defaultButton = yesNo ? ((Flags & win::MB_DEFBUTTON2) ? btnNO : btnYES) : btnOK;
    for (TButton* b : {btnYES, btnOK, btnNO})
        b->SetDefault(b == defaultButton);
    defaultButton->SetTabOrder(0);
    SetActiveControl(defaultButton);

    const int inner = pnlMSG->GetWidth() - kPanelRight;
    // The width is fixed before auto-sizing, so the height read afterwards is that of the message
    // wrapped at this width.
    lblMSG->SetBounds(0, kPanelTop, inner, lblMSG->GetHeight());
    lblMSG->SetCaption(Message);
    lblMSG->SetAutoSize(true);
    const int messageHeight = lblMSG->GetHeight();

    // Trimming drops a closing line break, so two items each ended by a break count as 2 rows, not
    // 3.
    const QString list = List.trimmed();
    FRowHeight = Canvas()->TextHeight(QStringLiteral("##"));
    FRowGap = FRowHeight / 5;
    const int row = FRowHeight + FRowGap;
    edtLIST->Font()->Assign(Font());
    edtLIST->SetText(list);
    SetListLineSpacing(edtLIST, row);
    const int lines = list.isEmpty() ? 0 : int(list.count(u'\n')) + 1;
    // With a row height of 16 the gap is 3 and a row takes 19. Ten lines with MaxRows 5 give 3 + 5
    // * 19 = 98 pixels and scroll; three lines give 19 * 4 = 76, one row to spare.
    const int listHeight = MaxRows < lines ? FRowGap + MaxRows * row : row * (lines + 1);
    const int listTop = kPanelTop + messageHeight + kMessageMargin + 1;
    edtLIST->SetBounds(0, listTop, inner, listHeight);

    int descriptionHeight = 0;
    lblDESC->SetVisible(!Description.isEmpty());
    if (!Description.isEmpty()) {
        lblDESC->SetBounds(0, listTop + listHeight, inner, lblDESC->GetHeight());
        lblDESC->SetCaption(Description);
        lblDESC->SetAutoSize(true);
        descriptionHeight = lblDESC->GetHeight();
    }
    // The texts end at their summed heights + 31 and the button panel begins at the same sum + 50,
    // which leaves 19 pixels between them.
    SetClientHeight(messageHeight + kMessageMargin + listHeight + descriptionHeight + 2 * kPanelTop + kButtonsHeight);
}

void TKesLxReaderMsgLstBox::CloseWith(int Result)
{
    // The answer is stored before Close, since KesShowMessageList reads it once ShowModal has
    // returned.
    FResult = Result;
    Close();
}

bool TKesLxReaderMsgLstBox::CloseOnEscape() const
{
    // The visible OK button tells the kind of box, so this depends on Prepare having set the
    // visibility.
    return btnOK->GetVisible();
}

int KesShowMessageList(win::HWND Owner, TLxLanguageManager* LanguageManager, const QString& Caption, int MaxRows,
                       win::UINT Flags, const QString& Description, const QString& List, const QString& Message)
{
    auto box = std::make_unique<TKesLxReaderMsgLstBox>(nullptr);
    box->Prepare(Owner, LanguageManager, Caption, MaxRows, Flags, Description, List, Message);
    box->ShowModal();
    return box->GetResult();
}
