/*
 * Shows a modal summary of what a data exchange changed: a message listing the kinds of data and
 * up to three folding lists of added, changed and deleted manuals. ShowChangeManualList creates
 * the dialog, Setup fills it from the difference manager and sizes it, and Toggle shares the
 * height among the open lists. The two splitters ask the dialog before a panel is resized.
 * FLayoutCount and FResizing keep the resize handlers quiet while the code itself moves panels, so
 * new layout code has to respect both.
 */
#include "KesLxChangeManualListBox.h"

#include "DSDiffManualManager.h"
#include "LxOpenCloseListPanel.h"
#include "kesLxDSInstallTrace.h"

#include "LxCategoryTypeInfoDesktop.h"

#include "OstIOUtl.h"
#include "OstLangUtl.h"
#include "OstWinUtl.h"
#include "kesLxFolReferFile.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "VclExtCtrls.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>

using namespace vcl;

// The bar between two panels; dragging it asks the dialog for the new height of the panel
// above it and applies it when accepted.
class TLxChangeListSplitter : public TCustomControl {
public:
    explicit TLxChangeListSplitter(TComponent* AOwner) : TCustomControl(AOwner)
    {
        SetAlign(alTop);
        SetHeight(4);
        SetCursor(crVSplit);
        SetColor(clBtnFace);
    }
    // The panel above the bar, whose height is taken when a drag starts. Without it a drag does
    // not begin.
    TControl* Target = nullptr;
    // May correct the proposed height or refuse it. Without a handler each height is accepted.
    std::function<void(int& NewSize, bool& Accept)> OnCanResize;
    std::function<void()> OnMoved;
    // Last accepted height. It is stored before OnMoved is called, because the handlers read it
    // from here.
    int Size = 0;

protected:
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override
    {
        TCustomControl::MouseDown(Button, Shift, X, Y);
        if (Button != mbLeft || !Target)
            return;
        // Measured on the screen, because the bar moves along with the panel and a position inside
        // the bar would shift during the drag.
        FDownY = ClientToScreen(TPoint{X, Y}).Y;
        FStartHeight = Target->GetHeight();
        FDragging = true;
    }
    void MouseMove(TShiftState Shift, int X, int Y) override
    {
        TCustomControl::MouseMove(Shift, X, Y);
        if (!FDragging || !(Shift & ssLeft))
            return;
        // The height follows the distance from the start of the drag: pressed at 300 with a panel
        // of 150, a pointer at 340 gives 190. Working from the start value keeps rounding or
        // refused steps from adding up.
        int size = FStartHeight + ClientToScreen(TPoint{X, Y}).Y - FDownY;
        bool accept = true;
        if (OnCanResize)
            OnCanResize(size, accept);
        if (!accept)
            return;
        Size = size;
        if (OnMoved)
            OnMoved();
    }
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override
    {
        TCustomControl::MouseUp(Button, Shift, X, Y);
        FDragging = false;
    }

private:
    bool FDragging = false;
    int FDownY = 0;
    int FStartHeight = 0;
};

namespace {

constexpr int ClientW = 689;
// Starting height only; Setup replaces it with one that fits the message and the lists.
constexpr int ClientH = 538;
constexpr int TopMargin = 11;

QString Text(TLxLanguageManager* Language, const char* Key)
{
    return Language ? Language->GetText(QLatin1String(Key)) : QString();
}

// The picture beside the message: the information sign.
void DrawInfoPicture(TImage* Image)
{
    QImage image(43, 43, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x1c, 0x4f, 0x9c));
    p.setBrush(QColor(0x2f, 0x6f, 0xd0));
    p.drawEllipse(2, 2, 38, 38);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(18, 8, 7, 7);
    p.drawRect(18, 18, 7, 16);
    p.end();
    TBitmap bitmap;
    bitmap.SetImage(image);
    Image->Picture()->SetGraphic(&bitmap);
}

// Makes a flat white panel without caption or bevel. The parent is set before the alignment, so
// that it is aligned within its final parent.
TPanel* PlainPanel(TComponent* Owner, TWinControl* Parent, TAlign Align)
{
    auto* panel = new TPanel(Owner);
    panel->SetParent(Parent);
    panel->SetAlign(Align);
    panel->BevelOuter = bvNone;
    panel->BevelInner = bvNone;
    panel->ShowCaption = false;
    panel->SetColor(clWhite);
    return panel;
}

} // namespace

// Runs the dialog from creation to deletion and returns when the user has closed it. If either
// argument is null, nothing is shown and no trace is written.
void ShowChangeManualList(TLxLanguageManager* LanguageManager, TDSDiffManualManager* DiffManager)
{
    if (!LanguageManager || !DiffManager)
        return;
    KesWriteInstallTrace(720);
    auto* dialog = new TKesLxChangeManualListBox(nullptr);
    dialog->Setup(LanguageManager, DiffManager);
    KesWriteInstallTrace(722);
    dialog->ShowModal();
    delete dialog;
    KesWriteInstallTrace(721);
}

TKesLxChangeManualListBox::TKesLxChangeManualListBox(TComponent* AOwner) : TForm(AOwner)
{
    Build();
}

TKesLxChangeManualListBox::~TKesLxChangeManualListBox() = default;

QString TKesLxChangeManualListBox::ClassName() const
{
    return KesLxChangeManualListBoxClassName;
}

// Creates the controls and wires their handlers; texts, lists and final heights come from Setup.
// The changed and deleted lists sit together in pnlROWMAN below the added list, so each splitter
// divides just two neighbours within its own parent.
void TKesLxChangeManualListBox::Build()
{
    SetFormStyle(fsStayOnTop);
    KeyPreview = true;
    SetColor(clWhite);
    Font()->SetName(QStringLiteral("Tahoma"));
    Font()->SetHeight(-12);
    SetClientWidth(ClientW);
    SetClientHeight(ClientH);

    pnlBTM = PlainPanel(this, this, alBottom);
    pnlBTM->SetHeight(FBottomHeight);
    pnlBTM->OnResize = [this](TObject*) { pnlBTMResize(); };
    btnOK = new TButton(this);
    btnOK->SetParent(pnlBTM);
    btnOK->SetBounds(0, 16, 129, 32);
    // Lets Esc press the button, so the dialog can be left by the keyboard.
    btnOK->Cancel = true;
    btnOK->OnClick = [this](TObject*) { btnOKClick(); };

    pnlTOP = PlainPanel(this, this, alTop);
    pnlTOP->SetHeight(65);
    pnlTOP->SetAlignWithMargins(true);
    pnlTOP->Margins()->SetBounds(0, 0, 0, TopMargin);
    pnlTOP->Padding()->SetBounds(22, 11, 22, 0);
    pnlICON = PlainPanel(this, pnlTOP, alLeft);
    pnlICON->SetWidth(43);
    boxICON = new TImage(this);
    boxICON->SetParent(pnlICON);
    boxICON->SetBounds(0, 0, 43, 43);
    DrawInfoPicture(boxICON);
    lblMSG = new TLabel(this);
    lblMSG->SetParent(pnlTOP);
    lblMSG->SetAlign(alClient);
    lblMSG->SetAutoSize(false);
    lblMSG->SetWordWrap(true);
    lblMSG->SetTransparent(true);
    lblMSG->SetAlignWithMargins(true);
    lblMSG->Margins()->SetBounds(11, 0, 0, 0);

    pnlFRAME = PlainPanel(this, this, alClient);
    pnlFRAME->Padding()->SetBounds(22, 0, 22, 0);
    pnlFRAME->OnResize = [this](TObject*) { pnlFRAMEResize(); };

    // All three lists report a click on their title to the same handler, which tells them apart by
    // the sender.
    auto listPanel = [this](TWinControl* parent, TAlign align) {
        auto* panel = new TLxOpenCloseListPanel(this);
        panel->SetParent(parent);
        panel->SetAlign(align);
        panel->OnOpenPanel = [this](TObject* sender) { ListPanelOpenPanel(sender); };
        return panel;
    };
    pnlADDMAN = listPanel(pnlFRAME, alTop);
    splADDVER = new TLxChangeListSplitter(this);
    splADDVER->SetParent(pnlFRAME);
    // Controls aligned to the top are ordered by their position, so the bar is placed at the lower
    // edge of its panel to come after it.
    splADDVER->SetTop(pnlADDMAN->GetTop() + pnlADDMAN->GetHeight());
    splADDVER->Target = pnlADDMAN;
    splADDVER->OnCanResize = [this](int& size, bool& accept) { splADDVERCanResize(size, accept); };
    splADDVER->OnMoved = [this] { splADDVERMoved(); };
    pnlROWMAN = PlainPanel(this, pnlFRAME, alClient);
    // The inner panel uses the same check as the frame, because a change of its height can also
    // leave the lists too tall.
    pnlROWMAN->OnResize = [this](TObject*) { pnlFRAMEResize(); };
    pnlVERMAN = listPanel(pnlROWMAN, alTop);
    splVERDEL = new TLxChangeListSplitter(this);
    splVERDEL->SetParent(pnlROWMAN);
    splVERDEL->SetTop(pnlVERMAN->GetTop() + pnlVERMAN->GetHeight());
    splVERDEL->Target = pnlVERMAN;
    splVERDEL->OnCanResize = [this](int& size, bool& accept) { splVERDELCanResize(size, accept); };
    splVERDEL->OnMoved = [this] { splVERDELMoved(); };
    pnlDELMAN = listPanel(pnlROWMAN, alClient);

    OnKeyUp = [this](TObject*, WORD& Key, TShiftState Shift) { FormKeyUp(Key, Shift); };
    // Places the button once by hand, as the panel may have had its last resize before the button
    // existed.
    pnlBTMResize();
}

TControl* TKesLxChangeManualListBox::AddSplitter() const
{
    return splADDVER;
}

TControl* TKesLxChangeManualListBox::DeleteSplitter() const
{
    return splVERDEL;
}

QString TKesLxChangeManualListBox::MessageText() const
{
    return lblMSG->GetCaption();
}

// Fills the dialog for one set of differences; it has to run before ShowModal. Without a manager
// it sets just the font, row height and caption. Without any changed manual it becomes a small
// message box, otherwise the lists are bound and the first one that has entries is opened.
void TKesLxChangeManualListBox::Setup(TLxLanguageManager* LanguageManager, TDSDiffManualManager* DiffManager)
{
    FLanguage = LanguageManager;
    FDiff = DiffManager;
    if (FLanguage) {
        TOstFontRec font;
        FLanguage->AssignFont(font, true);
        if (!font.Name.isEmpty())
            Font()->SetName(font.Name);
    }
    FRowHeight = OstScaleForDpi(20);
    SetCaption(QStringLiteral("Folvane Viewer"));
    if (!FDiff)
        return;

    const bool anyManual = FDiff->Count(0) > 0 || FDiff->Count(1) > 0 || FDiff->Count(2) > 0;
    // Grows along with the text. With a manual line and a memo line, and a scale that leaves the
    // numbers unchanged, it is 50 + 20 + 20 for the lines and 40 for the closing note, 130 in all.
    int topHeight = OstScaleForDpi(50);
    QString lines;
    auto addLine = [&](const char* key) {
        lines += QStringLiteral("\r\n") + Text(FLanguage, "READER.MAIN.CONVLIST") + Text(FLanguage, key);
        topHeight += FRowHeight;
    };
    // One bit for each kind of data, at the position given by its recm value.
    const auto kinds = FDiff->ChangedKinds;
    if (anyManual)
        addLine("READDLG.DOWNLOAD.MANUAL");
    if (kinds & (1u << recmEXC_FUZZY))
        addLine("READDLG.IMPEXP.ITEM.FUZZY");
    if (kinds & (1u << recmAST_CHECKLIST))
        addLine("READDLG.IMPEXP.ITEM.CHECK");
    if (kinds & (1u << recmAST_BOOKMARK))
        addLine("READDLG.IMPEXP.ITEM.BMARK");
    if (kinds & (1u << recmAST_MEMO))
        addLine("READDLG.IMPEXP.ITEM.MEMO");
    QString message;
    if (!lines.isEmpty()) {
        message = Text(FLanguage, "READDLG.DATSHA.DIF.READ") + QStringLiteral("\r\n") + lines;
        if (anyManual) {
            message += QStringLiteral("\r\n\r\n") + Text(FLanguage, "READDLG.DATSHA.DIF.READMAN");
            topHeight += 2 * FRowHeight;
        }
    } else {
        // Used when there is nothing to list, neither a changed manual nor one of the four other
        // kinds.
        message = Text(FLanguage, "READDLG.DATSHA.DIF.MANONLY");
        topHeight += FRowHeight;
    }
    pnlTOP->SetHeight(topHeight);
    lblMSG->SetCaption(message);
    btnOK->SetCaption(Text(FLanguage, "READDLG.DATSHA.DIF.OK"));

    // Message only: the frame is hidden, the height is cut down to the text and the button strip,
    // and the return leaves the list panels unfilled.
    if (!anyManual) {
        SetBorderStyle(bsDialog);
        pnlFRAME->SetVisible(false);
        SetClientHeight(topHeight + TopMargin + pnlBTM->GetHeight());
        btnOK->SetDefault(true);
        return;
    }

    TLxOpenCloseListPanel* panels[3] = {pnlADDMAN, pnlVERMAN, pnlDELMAN};
    const char* titles[3] = {"READDLG.DATSHA.DIF.ADD", "READDLG.DATSHA.DIF.CHG", "READDLG.DATSHA.DIF.DEL"};
    FVisiblePanels = 0;
    for (int i = 0; i < 3; ++i) {
        TLxOpenCloseListPanel* panel = panels[i];
        panel->SetTitle(
            Text(FLanguage, titles[i]) + QStringLiteral(" (") + QString::number(FDiff->Count(i)) + QStringLiteral(")"));
        panel->SetText(1, Text(FLanguage, "READDLG.DATSHA.DIF.TITLE"));
        panel->SetText(2, Text(FLanguage, "READDLG.DATSHA.DIF.NMB"));
        panel->SetText(3, Text(FLanguage, "READDLG.DATSHA.DIF.VER"));
        // The index runs through added, changed and deleted, in the same order as panels and
        // titles. All three have to stay in step.
        FDiff->Bind(i, panel->ListView());
        panel->SetVisible(FDiff->Count(i) > 0);
        if (FDiff->Count(i) > 0)
            ++FVisiblePanels;
    }
    // The shared panel goes away when both of its lists are empty, so it takes no room below the
    // added list.
    pnlROWMAN->SetVisible(pnlVERMAN->GetVisible() || pnlDELMAN->GetVisible());
    splADDVER->SetVisible(false);
    splVERDEL->SetVisible(false);
    // A single list has nothing to share its space with, so its title cannot fold it and it stays
    // open.
    const bool several = FVisiblePanels > 1;
    for (TLxOpenCloseListPanel* panel : panels) {
        panel->TitleButton()->SetEnabled(several);
        panel->TitleButton()->SetShowPlusMinus(several);
        panel->SetOpened(false);
    }
    // Reserves eight rows for each visible list. This comes before the Toggle below, which divides
    // the height that the frame has by then.
    SetClientHeight(topHeight + TopMargin + pnlBTM->GetHeight() + 8 * FRowHeight * FVisiblePanels);
    Application->ProcessMessages();
    // Opens the first list with entries. All were set closed above, so one Toggle is enough to
    // open it.
    for (int i = 0; i < 3; ++i) {
        if (panels[i]->GetVisible()) {
            Toggle(i == 0, i == 1, i == 2);
            break;
        }
    }
}

// Opens or closes one list and lays out all three again. If several are asked for, the first
// visible one is taken; if none is visible it returns false and changes nothing.
bool TKesLxChangeManualListBox::Toggle(bool Added, bool Changed, bool Deleted)
{
    TLxOpenCloseListPanel* panels[3] = {pnlADDMAN, pnlVERMAN, pnlDELMAN};
    const bool wanted[3] = {Added, Changed, Deleted};
    int target = -1;
    for (int i = 0; i < 3 && target < 0; ++i)
        if (wanted[i] && panels[i]->GetVisible())
            target = i;
    if (target < 0)
        return false;

    // Raised for the whole layout, so that the resize and splitter handlers ignore the sizes that
    // come up in between.
    ++FLayoutCount;
    pnlFRAME->DisableAlign();
    pnlROWMAN->DisableAlign();
    panels[target]->SetOpened(!panels[target]->GetOpened());
    bool open[3];
    int openCount = 0;
    int lastOpen = -1;
    for (int i = 0; i < 3; ++i) {
        open[i] = panels[i]->GetVisible() && panels[i]->GetOpened();
        if (open[i]) {
            ++openCount;
            lastOpen = i;
        }
    }
    // A bar is shown only where it has an open list on both sides; a closed list is just a title
    // and has no height to give. With the added and deleted lists open, the upper bar serves both.
    const bool addSplit = open[0] && (open[1] || open[2]);
    const bool delSplit = open[1] && open[2];

    int free = pnlFRAME->ClientHeight();
    for (TLxOpenCloseListPanel* panel : panels)
        if (panel->GetVisible())
            free -= panel->TitleHeight();
    if (addSplit)
        free -= splADDVER->GetHeight();
    if (delSplit)
        free -= splVERDEL->GetHeight();
    // For a frame of 480, three titles of 24 and two open lists with one bar of 4, free is 404 and
    // the share 202. Each open list gets 24 + 202 = 226, and 226 + 226 + 24 + 4 fills the 480
    // again. A list whose minimum is larger gets that minimum.
    const int share = openCount > 1 ? free / openCount : free;
    int heights[3];
    for (int i = 0; i < 3; ++i)
        heights[i] = open[i] ? std::max(panels[i]->TitleHeight() + std::max(share, 0), panels[i]->OpenMinHeight())
                             : panels[i]->TitleHeight();

    // Bounds and visibility first, top to bottom, so that the alignment keeps this order.
    const int width = pnlFRAME->ClientWidth() - pnlFRAME->Padding()->Left() - pnlFRAME->Padding()->Right();
    const int left = pnlFRAME->Padding()->Left();
    int y = 0;
    pnlADDMAN->SetBounds(left, y, width, heights[0]);
    if (pnlADDMAN->GetVisible())
        y += heights[0];
    splADDVER->SetBounds(left, y, width, splADDVER->GetHeight());
    splADDVER->SetVisible(addSplit);
    if (addSplit)
        y += splADDVER->GetHeight();
    int rowY = 0;
    pnlVERMAN->SetBounds(0, rowY, width, heights[1]);
    if (pnlVERMAN->GetVisible())
        rowY += heights[1];
    splVERDEL->SetBounds(0, rowY, width, splVERDEL->GetHeight());
    splVERDEL->SetVisible(delSplit);
    if (delSplit)
        rowY += splVERDEL->GetHeight();
    pnlDELMAN->SetBounds(0, rowY, width, heights[2]);
    if (pnlDELMAN->GetVisible())
        rowY += heights[2];
    pnlROWMAN->SetBounds(left, y, width, std::max(rowY, 0));

    // The last open list fills the remaining space, those above it stick to the top and those
    // below to the bottom. With just the changed list open, added is at the top, changed fills,
    // and deleted is at the bottom. The filling list also takes up the rest of the division.
    auto alignOf = [&](int i) {
        if (lastOpen < 0 || i < lastOpen)
            return alTop;
        return i == lastOpen ? alClient : alBottom;
    };
    pnlADDMAN->SetAlign(alignOf(0));
    splADDVER->SetAlign(alTop);
    // The shared panel follows the same idea: it fills the frame if one of its own lists is the
    // last open one, and otherwise shrinks to its titles.
    if (lastOpen < 0)
        pnlROWMAN->SetAlign(alTop);
    else if (lastOpen == 0)
        pnlROWMAN->SetAlign(alBottom);
    else
        pnlROWMAN->SetAlign(alClient);
    pnlVERMAN->SetAlign(alignOf(1));
    splVERDEL->SetAlign(alTop);
    pnlDELMAN->SetAlign(alignOf(2));
    // Alignment is switched on again from the inside out. The counter drops only afterwards,
    // because this step can resize panels and call the handlers.
    pnlROWMAN->EnableAlign();
    pnlFRAME->EnableAlign();
    --FLayoutCount;
    // Focus is left alone until ShowAfter has run, so the Toggle called by Setup does not ask for
    // it.
    if (FShown)
        RequestFocus();
    return true;
}

// The least height a list must keep: nothing when hidden, the title when closed, the list's own
// minimum when open.
int TKesLxChangeManualListBox::NeededHeight(TLxOpenCloseListPanel* Panel)
{
    if (!Panel->GetVisible())
        return 0;
    return Panel->GetOpened() ? Panel->OpenMinHeight() : Panel->TitleHeight();
}

// Limits a drag so that the lists below keep their needed height. With a frame of 480, a bar of 4
// and needs of 100 and 24, the upper limit is 352; as both limits are excluded, 351 is the largest
// height accepted.
void TKesLxChangeManualListBox::splADDVERCanResize(int& NewSize, bool& Accept)
{
    if (FLayoutCount > 0 || !splADDVER->GetVisible()) {
        Accept = false;
        return;
    }
    const int low = pnlADDMAN->OpenMinHeight();
    int high = pnlFRAME->ClientHeight() - splADDVER->GetHeight() - NeededHeight(pnlVERMAN) - NeededHeight(pnlDELMAN);
    if (splVERDEL->GetVisible())
        high -= splVERDEL->GetHeight();
    Accept = high > low && NewSize > low && NewSize < high;
    // The inner maximum keeps the range valid when there is too little room and high falls below
    // low, a case std::clamp does not allow.
    NewSize = std::clamp(NewSize, low, std::max(low, high));
}

// Same rule within pnlROWMAN. The added list lies outside that panel and does not enter the sum.
void TKesLxChangeManualListBox::splVERDELCanResize(int& NewSize, bool& Accept)
{
    if (FLayoutCount > 0 || !splVERDEL->GetVisible()) {
        Accept = false;
        return;
    }
    const int low = pnlVERMAN->OpenMinHeight();
    const int high = pnlROWMAN->ClientHeight() - splVERDEL->GetHeight() - NeededHeight(pnlDELMAN);
    Accept = high > low && NewSize > low && NewSize < high;
    NewSize = std::clamp(NewSize, low, std::max(low, high));
}

// Sets one height only; the list that fills the frame adjusts through its alignment.
void TKesLxChangeManualListBox::splADDVERMoved()
{
    if (FLayoutCount > 0 || !splADDVER->GetVisible())
        return;
    pnlADDMAN->SetHeight(splADDVER->Size);
}

void TKesLxChangeManualListBox::splVERDELMoved()
{
    if (FLayoutCount > 0 || !splVERDEL->GetVisible())
        return;
    pnlVERMAN->SetHeight(splVERDEL->Size);
}

// When the frame reaches into the button strip, this takes the excess from open lists that are
// above their minimum. An excess of 50 with 30 to spare in the changed list and 40 in the added
// one takes 30 and then 20. A frame that fits is left alone.
void TKesLxChangeManualListBox::pnlFRAMEResize()
{
    if (FLayoutCount > 0 || FResizing || !pnlFRAME->GetVisible())
        return;
    const int room = ClientHeight() - pnlFRAME->GetTop() - pnlBTM->GetHeight();
    int excess = pnlFRAME->GetHeight() - room;
    if (excess <= 0)
        return;
    // Setting heights below triggers this handler again; the flag makes those calls return.
    FResizing = true;
    const int before = excess;
    auto give = [&excess](TLxOpenCloseListPanel* panel) {
        if (excess <= 0 || !panel->GetVisible() || !panel->GetOpened())
            return;
        // Can be negative for a list already under its minimum; the clamp then takes nothing.
        const int spare = panel->GetHeight() - panel->OpenMinHeight();
        const int taken = std::clamp(spare, 0, excess);
        if (taken > 0) {
            panel->SetHeight(panel->GetHeight() - taken);
            excess -= taken;
        }
    };
    // The deleted list gives first if it is the filling one and both minimums still fit into the
    // shared panel.
    const bool deletedFirst = pnlDELMAN->GetOpened() && pnlVERMAN->GetOpened() && pnlDELMAN->GetAlign() == alClient
        && pnlROWMAN->ClientHeight() >= pnlDELMAN->OpenMinHeight() + pnlVERMAN->OpenMinHeight() + splVERDEL->GetHeight();
    if (deletedFirst)
        give(pnlDELMAN);
    give(pnlVERMAN);
    give(pnlADDMAN);
    // Shrinks the frame by what the lists really gave up, which may be less than the excess.
    pnlFRAME->SetHeight(pnlFRAME->GetHeight() - (before - excess));
    FResizing = false;
}

// A lone list must stay open, so clicks count only when two or more lists are visible.
void TKesLxChangeManualListBox::ListPanelOpenPanel(TObject* Sender)
{
    if (FVisiblePanels <= 1)
        return;
    Toggle(Sender == pnlADDMAN, Sender == pnlVERMAN, Sender == pnlDELMAN);
}

void TKesLxChangeManualListBox::DoShow()
{
    TForm::DoShow();
    FormShow();
}

// Centres the dialog on the monitor with the cursor. The smallest size follows from the size Setup
// chose, 20 less in width and 40 less in height, so it has to be read after Setup.
void TKesLxChangeManualListBox::FormShow()
{
    TPoint cursor;
    GetCursorPos(&cursor);
    const TMonitor monitor = Screen->MonitorFromPoint(cursor);
    const TRect work = monitor.WorkareaRect;
    SetBounds(work.Left + (work.Width() - GetWidth()) / 2, work.Top + (work.Height() - GetHeight()) / 2, GetWidth(),
        GetHeight());
    Constraints.MinWidth = GetWidth() - 20;
    Constraints.MinHeight = GetHeight() - 40;
    // Posted, so that raising the window and setting the focus wait until the showing is finished.
    win::PostMessage(Handle(), KesMsgShowAfter(), 0, 0);
}

// Puts the dialog above other windows and in front. FShown is set before the focus request, and
// from here on Toggle asks for the focus too.
void TKesLxChangeManualListBox::ShowAfter()
{
    win::SetWindowPos(Handle(), win::HWND_TOPMOST, 0, 0, 0, 0,
        win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_FRAMECHANGED);
    OstBringWindowToFront(Handle());
    FShown = true;
    RequestFocus();
}

void TKesLxChangeManualListBox::RequestFocus()
{
    // The safe-focus routine moves nothing unless the program switched focusing on.
    for (TLxOpenCloseListPanel* panel : {pnlADDMAN, pnlVERMAN, pnlDELMAN})
        if (panel->GetVisible() && panel->GetOpened())
            KesSetFocusSafely(panel->ListView());
    // Comes after the open lists, so the button is the last to be asked for the focus.
    KesSetFocusSafely(btnOK);
}

// Key 112 opens the help topic. The key is set to 0 first, so it counts as used even when there is
// no language to find the help file with.
void TKesLxChangeManualListBox::FormKeyUp(WORD& Key, TShiftState)
{
    if (Key != 112)
        return;
    Key = 0;
    if (!FLanguage)
        return;
    OstShowHtmlHelpTopic(Handle(), FLanguage->GetHelpFile(false), Text(FLanguage, "READER.HELP.NETSHARE"),
        win::DWORD(FLanguage->GetCodePage()));
}

void TKesLxChangeManualListBox::btnOKClick()
{
    // Ends ShowModal; the dialog itself is deleted afterwards by ShowChangeManualList.
    SetModalResult(mrOk);
}

void TKesLxChangeManualListBox::pnlBTMResize()
{
    // Build connects this handler before it creates the button, so a resize can come too early.
    if (!btnOK)
        return;
    btnOK->SetLeft((pnlBTM->ClientWidth() - btnOK->GetWidth()) / 2);
    btnOK->SetTop((pnlBTM->ClientHeight() - btnOK->GetHeight()) / 2);
}

void TKesLxChangeManualListBox::WndProc(TMessage& Message)
{
    // Catches the message posted by FormShow; all others go on to the base form.
    if (Message.Msg == KesMsgShowAfter()) {
        ShowAfter();
        Message.Result = 0;
        return;
    }
    TForm::WndProc(Message);
}
