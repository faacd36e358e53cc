/*
 * Asks the user what to do about downloading manuals and how often to ask, and returns both
 * answers. KesShowDownloadGuide creates the dialog, has Init dress it from the table row for the
 * given kind, and shows it modally. ButtonsClick stores the result, and the interval is read from
 * the list both there and when the dialog closes. The message stands in a rich edit that hands the
 * focus to its parent and keeps the plain arrow cursor.
 */
#include "KesLxDownloadGuide.h"

#include "kesLxEnabled.h"

#include "LxCategoryTypeInfoDesktop.h"
#include "OstDrawUtl.h"
#include "OstIOUtl.h"
#include "kesLxLanguageMgr.h"

#include "VclExtCtrls.h"
#include "VclGraphics.h"
#include "VclMessages.h"
#include "VclStdCtrls.h"

#include "WinRoots.h"

#include <algorithm>

using namespace vcl;

// ---------------------------------------------------------------------------------------
// The message box that keeps no focus

TLxUnfocusRichEdit::TLxUnfocusRichEdit(TComponent* AOwner) : TRichEdit(AOwner) {}

// Steps in before the rich edit's own handling. Activation and focus go to the parent if it can
// take the focus; otherwise the control handles them as usual. Deactivation always goes to the
// base class.
void TLxUnfocusRichEdit::Dispatch(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_ACTIVATE:
        if ((Message.WParam & 0xFFFF) == WA_INACTIVE)
            break;
        [[fallthrough]];
    case WM_SETFOCUS:
        if (TWinControl* parent = GetParent(); parent && parent->CanFocus()) {
            KesSetFocusSafely(parent);
            Message.Result = 0;
            return;
        }
        break;
    case WM_NCHITTEST:
        // The base class has to work out the hit first, since the cursor is changed only over the
        // client area.
        TRichEdit::Dispatch(Message);
        if (Message.Result == HTCLIENT)
            Screen->SetCursor(crDefault);
        return;
    case WM_SETCURSOR:
        Screen->SetCursor(crDefault);
        // A result of 1 reports the cursor as set, and returning here keeps the rich edit from
        // putting its text cursor in its place.
        Message.Result = 1;
        return;
    default:
        break;
    }
    TRichEdit::Dispatch(Message);
}

// ---------------------------------------------------------------------------------------
// The guide

namespace {

// One variant of the dialog: text keys for the message and buttons, and the keyboard behaviour.
// Button numbers count from 1, so Init takes one off to index its array.
struct GuideKind {
    const char* Message;
    const char* Button1; // null: hidden
    const char* Button2;
    const char* Button3;
    int DefaultButton;   // 1 to 3
    int TabOrder[3];     // the buttons by their tab position (0: none)
};

// Indexed by the Kind given to Init, so the order of the rows matters. Rows without a first button
// must not name it as default or in the tab order.
constexpr GuideKind kKinds[] = {
    {"DLGUIDE.NOSTORE", nullptr, "READDLG.DGUIDE.BTNYES", "READDLG.DGUIDE.BTNNO", 2, {2, 3, 0}},
    {"DLGUIDE.STORED", "READDLG.DGUIDE.BTNMLNEW", "READDLG.DGUIDE.BTNMLUPD", "READDLG.DGUIDE.BTNCANCEL", 3, {3, 1, 2}},
    {"DLGUIDE.NOFIND", "READDLG.DGUIDE.BTNMLNEW", "READDLG.DGUIDE.BTNMLUPD", "READDLG.DGUIDE.BTNCANCEL", 2, {2, 1, 3}},
    {"DLGUIDE.FINDED", nullptr, "READDLG.DGUIDE.BTNYES", "READDLG.DGUIDE.BTNNO", 2, {2, 3, 0}},
};

} // namespace

TKesLxDownloadGuide::TKesLxDownloadGuide(TComponent* AOwner)
    : TLxReadDialogForm(AOwner), FPicture(std::make_unique<TBitmap>())
{
    BuildFrame(650, 370);
    SetColor(clWhite);
    pnlENABLED->SetColor(clWhite);

    pnlBTM = AddPanel(pnlENABLED, QStringLiteral("pnlBTM"), alBottom);
    pnlBTM->SetHeight(56);
    pnlBTM->SetColor(clWhite);
    btnTYPE1 = AddButton(pnlBTM, QStringLiteral("btnTYPE1"), 20, 12, 180, 30);
    btnTYPE2 = AddButton(pnlBTM, QStringLiteral("btnTYPE2"), 260, 12, 180, 30);
    btnTYPE3 = AddButton(pnlBTM, QStringLiteral("btnTYPE3"), 450, 12, 180, 30);
    btnTYPE3->Cancel = true;
    for (TButton* button : {btnTYPE1, btnTYPE2, btnTYPE3})
        button->OnClick = [this](TObject* Sender) { ButtonsClick(Sender); };

    pnlITVAL = AddPanel(pnlENABLED, QStringLiteral("pnlITVAL"), alBottom);
    pnlITVAL->SetHeight(44);
    pnlITVAL->SetColor(clWhite);
    bvlITVAL = new TBevel(this);
    bvlITVAL->SetName(QStringLiteral("bvlITVAL"));
    bvlITVAL->SetParent(pnlITVAL);
    bvlITVAL->SetShape(bsTopLine);
    bvlITVAL->SetBounds(10, 2, 630, 4);
    lstITVAL = new TComboBox(this);
    lstITVAL->SetName(QStringLiteral("lstITVAL"));
    lstITVAL->SetParent(pnlITVAL);
    lstITVAL->SetStyle(csDropDownList);
    lstITVAL->SetBounds(470, 12, 160, 24);
    lblITVAL = AddLabel(pnlITVAL, QStringLiteral("lblITVAL"), 20, 16, 440, 16);
    lblITVAL->SetAlignment(taRightJustify);

    pnlTOP = AddPanel(pnlENABLED, QStringLiteral("pnlTOP"), alClient);
    pnlTOP->SetColor(clWhite);
    imGMSG = new TImage(this);
    imGMSG->SetName(QStringLiteral("imGMSG"));
    imGMSG->SetParent(pnlTOP);
    imGMSG->SetBounds(0, 0, 160, 272);
    edtMSG = new TLxUnfocusRichEdit(this);
    edtMSG->SetName(QStringLiteral("edtMSG"));
    edtMSG->SetParent(pnlTOP);
    edtMSG->SetBounds(180, 20, 450, 240);
    edtMSG->SetReadOnly(true);
    edtMSG->SetBorderStyle(bsNone);
    edtMSG->SetTabStop(false);
    edtMSG->SetColor(clWhite);
    // Drawn first, so that there is a picture even when LoadPicture finds no usable file.
    DrawBuiltInPicture();
    Built();
}

TKesLxDownloadGuide::~TKesLxDownloadGuide() = default;

QString TKesLxDownloadGuide::ClassName() const
{
    return QStringLiteral("TKesLxDownloadGuide");
}

QString TKesLxDownloadGuide::HelpTopic() const
{
    return QStringLiteral("READER.HELP.DGUIDE");
}

void TKesLxDownloadGuide::DrawBuiltInPicture()
{
    // A stack of manuals with an arrow coming down onto it.
    const int w = imGMSG->GetWidth(), h = imGMSG->GetHeight();
    FPicture->SetSize(w, h);
    TCanvas* c = FPicture->GetCanvas();
    c->GetBrush()->SetColor(TColor(0xF7EFE6));
    c->FillRect(Rect(0, 0, w, h));
    const TColor covers[] = {TColor(0xB5762F), TColor(0x3C8D4A), TColor(0x2F6FC9)};
    c->GetPen()->SetColor(TColor(0x5A4A3A));
    for (int i = 0; i < 3; ++i) {
        c->GetBrush()->SetColor(covers[i]);
        // Each cover lies 26 pixels higher and is 6 narrower on either side: the first spans 22 to
        // 138 from top 200, the third 34 to 126 from top 148.
        c->Rectangle(22 + i * 6, 200 - i * 26, 138 - i * 6, 224 - i * 26);
    }
    c->GetBrush()->SetColor(TColor(0x1F9BF0));
    c->GetPen()->SetColor(TColor(0x0F6BC0));
    c->Polygon({Point(64, 30), Point(96, 30), Point(96, 92), Point(118, 92), Point(80, 136), Point(42, 92),
                Point(64, 92)});
    imGMSG->Picture()->SetGraphic(FPicture.get());
}

// Replaces the built-in picture with the file's, scaled to the image control. A file that is
// missing, unreadable or cannot be scaled leaves the present picture in place.
void TKesLxDownloadGuide::LoadPicture()
{
    QString folder = win::ProgramFolder();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    const QString file = folder + QStringLiteral("language/dguide.bmp");
    if (!OstFileExists(file, 0))
        return;
    TPicture loaded;
    if (!loaded.LoadFromFile(file) || !loaded.GetGraphic())
        return;
    std::unique_ptr<TBitmap> scaled =
        OstResizeGraphicBicubic(loaded.GetGraphic(), imGMSG->GetWidth(), imGMSG->GetHeight());
    if (!scaled)
        return;
    FPicture = std::move(scaled);
    imGMSG->Picture()->SetGraphic(FPicture.get());
}

void TKesLxDownloadGuide::SetMessage(const QString& Text)
{
    edtMSG->SetText(Text + QStringLiteral("\r\n"));
    // Puts the caret at the start with nothing selected, so the text is read from its beginning.
    edtMSG->SetSelStart(0);
    edtMSG->SetSelLength(0);
}

void TKesLxDownloadGuide::Init(win::HWND OwnerWindow, TLxLanguageManager* LangManager, bool UpdatesPossible,
                               int Interval, int Kind)
{
    Prepare(OwnerWindow, LangManager);
    edtMSG->Font()->Assign(Font());
    FInterval = 1;
    FResult = 0;
    LoadPicture();
    SetCaption(Text("READDLG.DGUIDE.TITLE"));
    lblITVAL->SetCaption(Text("READDLG.DGUIDE.INTVAL"));

    // Kinds out of range use the nearest row: -1 takes the first and 7 the last.
    const GuideKind& kind = kKinds[std::clamp(Kind, 0, 3)];
    // Kept for ButtonsClick, where the second button's result depends on it.
    FIsSearchCase = Kind == 2 || Kind == 3;
    SetMessage(Text(kind.Message));
    btnTYPE1->SetVisible(kind.Button1 != nullptr);
    if (kind.Button1)
        btnTYPE1->SetCaption(Text(kind.Button1));
    btnTYPE2->SetCaption(Text(kind.Button2));
    btnTYPE3->SetCaption(Text(kind.Button3));
    // The update button offers updates only when there are any to have.
    btnTYPE2->SetEnabled(kind.Button1 == nullptr || UpdatesPossible);
    TButton* buttons[] = {btnTYPE1, btnTYPE2, btnTYPE3};
    for (int i = 0; i < 3; ++i)
        buttons[i]->SetDefault(i + 1 == kind.DefaultButton);
    // Hidden buttons get no position. For DLGUIDE.STORED, with 3, 1, 2, the third button gets tab
    // order 0, the first 1 and the second 2.
    int order = 0;
    for (const int number : kind.TabOrder)
        if (number > 0)
            buttons[number - 1]->SetTabOrder(order++);
    SetActiveControl(buttons[kind.DefaultButton - 1]);

    lstITVAL->Items()->Clear();
    for (int i = 0; i <= 4; ++i)
        lstITVAL->Items()->Add(Text(QStringLiteral("READDLG.DGUIDE.INTVAL.ITEM%1").arg(i).toLatin1().constData()));
    // An interval outside 0 to 4 becomes 1, so the list always has a valid entry selected.
    FInterval = Interval >= 0 && Interval <= 4 ? Interval : 1;
    lstITVAL->SetItemIndex(FInterval);
    int widest = 0;
    for (int i = 0; i < lstITVAL->Items()->Count(); ++i)
        widest = std::max(widest, Canvas()->TextWidth(lstITVAL->Items()->Strings(i)));
    // Room for the longest entry, the drop-down arrow and a margin. The list grows to the left
    // with its right edge fixed: from 470 to 630, a wanted width of 200 moves the left edge to 430
    // and cuts the label to 430 - 10 - 20 = 400.
    const int wanted = widest + GetSystemMetrics(SM_CXVSCROLL) + 20;
    if (lstITVAL->GetWidth() < wanted) {
        const int right = lstITVAL->GetLeft() + lstITVAL->GetWidth();
        lstITVAL->SetBounds(right - wanted, lstITVAL->GetTop(), wanted, lstITVAL->GetHeight());
        lblITVAL->SetWidth(std::max(0, lstITVAL->GetLeft() - 10 - lblITVAL->GetLeft()));
    }
    // Keeps the chosen interval when the dialog closes without a button. The flag is left
    // untouched, so closing is never refused here.
    OnCloseQuery = [this](TObject*, bool&) {
        if (lstITVAL->GetItemIndex() >= 0)
            FInterval = lstITVAL->GetItemIndex();
    };
}

void TKesLxDownloadGuide::ButtonsClick(TObject* Sender)
{
    if (lstITVAL->GetItemIndex() >= 0)
        FInterval = lstITVAL->GetItemIndex();
    // The first button gives 1 and the third 0. The second gives 2, but 1 for DLGUIDE.NOSTORE,
    // where the first button is hidden and no search was made; for DLGUIDE.FINDED it stays 2.
    if (Sender == btnTYPE1)
        FResult = 1;
    else if (Sender == btnTYPE2)
        FResult = btnTYPE1->GetVisible() || FIsSearchCase ? 2 : 1;
    else
        FResult = 0;
    // Setting the modal result ends ShowModal; a dialog shown without it has to be closed
    // explicitly.
    SetModalResult(mrOk);
    if (!Modal())
        Close();
}

int KesShowDownloadGuide(win::HWND OwnerWindow, TLxLanguageManager* LangManager, int Kind, int& Interval,
                         bool UpdatesPossible)
{
    auto dialog = std::make_unique<TKesLxDownloadGuide>(nullptr);
    dialog->Init(OwnerWindow, LangManager, UpdatesPossible, Interval, Kind);
    dialog->ShowModal();
    // The interval is handed back whatever the answer, so a changed interval counts even with
    // result 0, which also stands for closing without a button.
    Interval = dialog->GetInterval();
    return dialog->GetResult();
}
