/*
 * Builds the reader's toolbar in code and keeps its buttons, status line, breadcrumb and zoom
 * display in step with the manager and the current frame. The constructor creates the controls
 * first, because the setters write to them directly; hints and button states follow once
 * SetManager has supplied a manager. Changes of mode, frame or product lead to UpdateButtons,
 * which asks manager and frame afresh what is possible. Clicks carry out no command here: they
 * leave through OnClick and OnBreadcrumb or as messages to the main window, and FActionsAllowed
 * blocks them while the tree reloads.
 */
#include "LxReadToolbar.h"

#include "LxReadManager.h"
#include "OstGraphicButton.h"
#include "OstImgCtl.h"
#include "OstMenuCtl.h"
#include "kesLxBreadCrumb.h"
#include "kesLxMessages.h"

#include "VclGraphics.h"
#include "VclMenus.h"

#include "WinMessages.h"

#include <QLatin1String>
#include <QList>

#include <memory>

using namespace vcl;

namespace {

// TColor holds blue in the high byte and red in the low one; these greys read the same either way.
constexpr TColor kFrameColor = TColor(0x333333);
constexpr TColor kFontColor = TColor(0xEEEEEE);
constexpr TColor kLineDark = TColor(0x181818);
constexpr TColor kLineLight = TColor(0x8A8A8A);
// The colour that the button pictures leave out.
constexpr TColor kKeyColor = TColor(0xFF00FF);
constexpr int kBarHeight = 30;
constexpr int kButtonSize = 29;
constexpr int kZoomStepWidth = 21;
constexpr int kZoomWidth = 40;
// At these limits the step buttons go off; the upper one also bounds what the zoom menu may send.
constexpr int kMinZoom = 50;
constexpr int kMaxZoom = 200;

// The pictures of the buttons, one glyph each.
enum Glyph {
    gPrevTopic,
    gNextTopic,
    gBack,
    gForward,
    gBookmark,
    gCommentAdd,
    gComments,
    gCheckList,
    gIllustration,
    gFind,
    gSync,
    gZoomIn,
    gZoomOut,
    // DrawGlyph has no case for this value and draws nothing.
    gZoomFace,
};

// Member pointers let one static table serve every toolbar; UpdateLanguage applies them to its own
// instance.
struct HintEntry {
    TOstGraphicButton* TLxReadToolbar::* Button;
    const char* Key;
};

const HintEntry kHints[] = {
    {&TLxReadToolbar::btnPPRV, "READER.TOOLBAR.PPRV.HINT"},
    {&TLxReadToolbar::btnPNXT, "READER.TOOLBAR.PNXT.HINT"},
    {&TLxReadToolbar::btnPBAK, "READER.TOOLBAR.PBAK.HINT"},
    {&TLxReadToolbar::btnPFWD, "READER.TOOLBAR.PFWD.HINT"},
    {&TLxReadToolbar::btnPBMA, "READER.TOOLBAR.PBMA.HINT"},
    {&TLxReadToolbar::btnPCMA, "READER.TOOLBAR.PCMA.HINT"},
    {&TLxReadToolbar::btnPCMS, "READER.TOOLBAR.PCMS.HINT"},
    {&TLxReadToolbar::btnCLIST, "READER.TOOLBAR.CLST.HINT"},
    {&TLxReadToolbar::btnPILT, "READER.TOOLBAR.PILT.HINT"},
    {&TLxReadToolbar::btnPFND, "READER.TOOLBAR.PFND.HINT"},
    {&TLxReadToolbar::btnSYNC, "READER.TOOLBAR.SYNC.HINT"},
    {&TLxReadToolbar::btnZOOMUP, "READER.TOOLBAR.ZOOMUP.HINT"},
    {&TLxReadToolbar::btnZOOMDOWN, "READER.TOOLBAR.ZOOMDOWN.HINT"},
    {&TLxReadToolbar::btnZOOM, "READER.TOOLBAR.ZOOM.HINT"},
};

// Draws glyph G in Ink around the centre of the given cell. All offsets are relative to that
// centre, so a cell 29 high whose top is at 58 has its middle at 58 + 14 = 72. The drawing sizes
// are fixed and do not grow with the cell.
void DrawGlyph(TCanvas* C, int G, int X, int Y, int W, int H, TColor Ink)
{
    C->GetPen()->SetColor(Ink);
    C->GetPen()->SetWidth(1);
    C->GetBrush()->SetColor(Ink);
    C->GetBrush()->SetStyle(bsSolid);
    const int cx = X + W / 2;
    const int cy = Y + H / 2;
    // With a clear brush the pen draws outlines only, and the face colour of the row stays visible
    // inside.
    auto hollow = [C]() { C->GetBrush()->SetStyle(bsClear); };
    auto solid = [C, Ink]() {
        C->GetBrush()->SetStyle(bsSolid);
        C->GetBrush()->SetColor(Ink);
    };
    switch (G) {
    case gPrevTopic:
        C->Polygon({Point(cx, cy - 5), Point(cx + 6, cy + 3), Point(cx - 6, cy + 3)});
        break;
    case gNextTopic:
        C->Polygon({Point(cx - 6, cy - 3), Point(cx + 6, cy - 3), Point(cx, cy + 5)});
        break;
    case gBack:
        C->Polygon({Point(cx - 7, cy), Point(cx - 1, cy - 6), Point(cx - 1, cy + 6)});
        // FillRect leaves out the right and bottom edges, so this shaft covers 8 x 5 pixels and
        // lies evenly about cy, from cy - 2 to cy + 2.
        C->FillRect(Rect(cx - 1, cy - 2, cx + 7, cy + 3));
        break;
    case gForward:
        C->Polygon({Point(cx + 7, cy), Point(cx + 1, cy - 6), Point(cx + 1, cy + 6)});
        C->FillRect(Rect(cx - 7, cy - 2, cx + 1, cy + 3));
        break;
    case gBookmark:
        // The fourth point lies 4 pixels above the lower corners and cuts the notch of the ribbon.
        C->Polygon({Point(cx - 5, cy - 7), Point(cx + 5, cy - 7), Point(cx + 5, cy + 7), Point(cx, cy + 3),
                    Point(cx - 5, cy + 7)});
        break;
    case gCommentAdd:
    case gComments:
        hollow();
        C->RoundRect(cx - 8, cy - 7, cx + 8, cy + 4, 4, 4);
        solid();
        C->Polygon({Point(cx - 4, cy + 3), Point(cx + 1, cy + 3), Point(cx - 4, cy + 8)});
        // Both comment glyphs share the bubble. The adding one gets a plus of two bars, 9 x 1 and
        // 1 x 9, the other two lines of text.
        if (G == gCommentAdd) {
            C->FillRect(Rect(cx - 4, cy - 2, cx + 5, cy - 1));
            C->FillRect(Rect(cx, cy - 6, cx + 1, cy + 3));
        } else {
            C->FillRect(Rect(cx - 5, cy - 4, cx + 5, cy - 3));
            C->FillRect(Rect(cx - 5, cy - 1, cx + 3, cy));
        }
        break;
    case gCheckList:
        hollow();
        C->Rectangle(cx - 7, cy - 7, cx + 7, cy + 7);
        C->GetPen()->SetWidth(2);
        C->MoveTo(cx - 4, cy);
        C->LineTo(cx - 1, cy + 3);
        C->LineTo(cx + 4, cy - 4);
        break;
    case gIllustration:
        hollow();
        C->Rectangle(cx - 8, cy - 6, cx + 8, cy + 7);
        solid();
        C->Polygon({Point(cx - 6, cy + 5), Point(cx - 1, cy - 1), Point(cx + 2, cy + 2), Point(cx + 4, cy),
                    Point(cx + 6, cy + 5)});
        C->Ellipse(cx + 2, cy - 5, cx + 6, cy - 1);
        break;
    case gFind:
        hollow();
        C->GetPen()->SetWidth(2);
        C->Ellipse(cx - 7, cy - 7, cx + 3, cy + 3);
        C->GetPen()->SetWidth(3);
        C->MoveTo(cx + 2, cy + 2);
        C->LineTo(cx + 7, cy + 7);
        break;
    case gSync:
        hollow();
        C->GetPen()->SetWidth(2);
        C->Ellipse(cx - 6, cy - 6, cx + 6, cy + 6);
        solid();
        // The two arrow heads mirror each other through the centre: each offset of the second is
        // that of the first with its signs reversed.
        C->Polygon({Point(cx + 3, cy - 9), Point(cx + 3, cy - 3), Point(cx - 2, cy - 6)});
        C->Polygon({Point(cx - 3, cy + 9), Point(cx - 3, cy + 3), Point(cx + 2, cy + 6)});
        break;
    case gZoomIn:
        // The bars are 11 x 3 and 3 x 11 pixels; the zoom-out glyph uses the first alone, so the
        // two signs match.
        C->FillRect(Rect(cx - 5, cy - 1, cx + 6, cy + 2));
        C->FillRect(Rect(cx - 1, cy - 5, cx + 2, cy + 6));
        break;
    case gZoomOut:
        C->FillRect(Rect(cx - 5, cy - 1, cx + 6, cy + 2));
        break;
    default:
        break;
    }
    // The rows of a picture are drawn one after another, so a thick pen or a clear brush must not
    // carry over into whatever is painted next.
    C->GetPen()->SetWidth(1);
    C->GetBrush()->SetStyle(bsSolid);
}

// A button's picture: its six state rows (see MakeButtonStatePicture) with glyph G.
std::unique_ptr<StateRowsPicture> MakeButtonPicture(int Width, int Height, int G)
{
    // One ink for each state row. Row 0 is the normal look and row 1 the dim one, which
    // SetZoomEnabled selects for a disabled step button.
    const TButtonRowColors inks = {TColor(0xD8D8D8), TColor(0x6A6A6A), TColor(0xFFFFFF),
                                   TColor(0xFFFFFF), TColor(0xFFFFFF), TColor(0xB0B0B0)};
    // The key colour as face makes the first two rows transparent, so the gradient of the bar
    // shows behind the glyph; the other four have a dark plate.
    const TButtonRowColors faces = {kKeyColor, kKeyColor, TColor(0x262626),
                                    TColor(0x4C4C4C), TColor(0x3A3A3A), TColor(0x1E1E1E)};
    return MakeButtonStatePicture(Width, Height, kKeyColor, faces, inks,
                                  [Width, Height, G](TCanvas* c, int Top, TColor Ink) {
                                      DrawGlyph(c, G, 0, Top, Width, Height, Ink);
                                  });
}

} // namespace

TLxReadToolbar::TLxReadToolbar(TComponent* AOwner) : TFrame(AOwner)
{
    // This must come first: the calls below use btnZOOM, btnSYNC and the two labels without a null
    // check.
    BuildComponents();
    SetZoomPercent(100);
    // Stays off until UpdateSyncButton can ask a manager for the state.
    btnSYNC->SetEnabled(false);
    // The form has been read.
    ApplyDisplayMode();
}

// The controls and menu items were created with this frame as owner and are freed with it.
TLxReadToolbar::~TLxReadToolbar() = default;

// Creates a button on the bar, with its picture and ButtonsClick as handler. Left matters beyond
// the first placement: among controls of one alignment it decides the order. The bar must exist
// already, since it becomes the parent.
TOstGraphicButton* TLxReadToolbar::MakeButton(const QString& Name, int G, int Width, TAlign Align, int Left)
{
    auto* b = new TOstGraphicButton(this);
    b->SetName(Name);
    b->SetParent(barMANU);
    b->SetBounds(Left, 0, Width, kButtonSize);
    b->SetAlign(Align);
    b->SetAutoDetect(true);
    b->SetShowHint(true);
    b->SetTransparent(true);
    b->SetTransparentColor(kKeyColor);
    b->TextClickColor = clWindowText;
    b->TextHoverColor = clHighlightText;
    const std::unique_ptr<StateRowsPicture> picture = MakeButtonPicture(Width, kButtonSize, G);
    b->GetPicture()->SetGraphic(picture.get());
    b->OnClick = [this](TObject* s) { ButtonsClick(s); };
    return b;
}

TPaintBox* TLxReadToolbar::MakeSeparator(const QString& Name, int Left)
{
    auto* box = new TPaintBox(this);
    box->SetName(Name);
    box->SetParent(barMANU);
    box->SetBounds(Left, 2, 2, 25);
    box->SetAlign(alLeft);
    box->SetAlignWithMargins(true);
    // 4 pixels on either side and the 2 of the line make the 10 that BuildComponents reserves for
    // a separator.
    box->Margins()->SetBounds(4, 2, 4, 2);
    box->OnPaint = [this](TObject* s) { barSPLTPaint(s); };
    return box;
}

// Creates parents before children: the bar, its buttons, the crumb panel, then the two labels
// inside that panel. The bounds given are starting values that the alignment then adjusts.
void TLxReadToolbar::BuildComponents()
{
    SetBounds(0, 0, 700, kBarHeight);
    SetColor(kFrameColor);
    Font()->SetName(QStringLiteral("Tahoma"));
    Font()->SetHeight(-11);
    Font()->SetColor(kFontColor);

    barMANU = new TOstGradationPanel(this);
    barMANU->SetName(QStringLiteral("barMANU"));
    barMANU->SetParent(this);
    barMANU->SetBounds(0, 0, 700, kBarHeight);
    barMANU->SetAlign(alTop);
    barMANU->BevelOuter = bvNone;
    barMANU->BevelInner = bvNone;
    barMANU->ShowCaption = false;
    barMANU->SetDrawDirect(mddVertical);
    barMANU->SetDrawStartColor(TColor(0x5A5A5A));
    barMANU->SetDrawEndColor(TColor(0x222222));
    barMANU->Padding()->SetLeft(4);
    barMANU->Padding()->SetRight(4);

    // Left-aligned controls take their places in the order of their left edges.
    int left = 4;
    // Returns the current left edge and moves on by Width: the first button gets 4 and leaves 33
    // for the second.
    auto next = [&left](int Width) {
        const int at = left;
        left += Width;
        return at;
    };
    btnPPRV = MakeButton(QStringLiteral("btnPPRV"), gPrevTopic, kButtonSize, alLeft, next(kButtonSize));
    btnPNXT = MakeButton(QStringLiteral("btnPNXT"), gNextTopic, kButtonSize, alLeft, next(kButtonSize));
    // Reserves the 6 pixels that btnPBAK gets as its left margin, which set it apart from the
    // topic buttons.
    next(6);
    btnPBAK = MakeButton(QStringLiteral("btnPBAK"), gBack, kButtonSize, alLeft, next(kButtonSize));
    btnPBAK->SetAlignWithMargins(true);
    btnPBAK->Margins()->SetBounds(6, 0, 0, 0);
    btnPFWD = MakeButton(QStringLiteral("btnPFWD"), gForward, kButtonSize, alLeft, next(kButtonSize));
    btnPBMA = MakeButton(QStringLiteral("btnPBMA"), gBookmark, kButtonSize, alLeft, next(kButtonSize));
    btnPCMA = MakeButton(QStringLiteral("btnPCMA"), gCommentAdd, kButtonSize, alLeft, next(kButtonSize));
    btnPCMS = MakeButton(QStringLiteral("btnPCMS"), gComments, kButtonSize, alLeft, next(kButtonSize));
    btnPCMS->SetAutoDown(true);
    // Comments start out as shown, so the button begins pressed and with the matching picture row.
    btnPCMS->SetDown(true);
    btnPCMS->SetPictureIndex(2);
    btnCLIST = MakeButton(QStringLiteral("btnCLIST"), gCheckList, kButtonSize, alLeft, next(kButtonSize));
    btnPILT = MakeButton(QStringLiteral("btnPILT"), gIllustration, kButtonSize, alLeft, next(kButtonSize));
    barSPRT = MakeSeparator(QStringLiteral("barSPRT"), next(10));
    btnSYNC = MakeButton(QStringLiteral("btnSYNC"), gSync, kButtonSize, alLeft, next(kButtonSize));
    barSPLT = MakeSeparator(QStringLiteral("barSPLT"), next(10));

    // Replaces the handler set by MakeButton. GetButton does not know the zoom buttons, so
    // ButtonsClick would find no kind for them.
    const TNotifyEvent zoomClick = [this](TObject* s) { ZOOMClick(s); };
    btnZOOMUP = MakeButton(QStringLiteral("btnZOOMUP"), gZoomIn, kZoomStepWidth, alLeft, next(kZoomStepWidth));
    btnZOOMDOWN =
        MakeButton(QStringLiteral("btnZOOMDOWN"), gZoomOut, kZoomStepWidth, alLeft, next(kZoomStepWidth));
    btnZOOM = MakeButton(QStringLiteral("btnZOOM"), gZoomFace, kZoomWidth, alLeft, next(kZoomWidth));
    for (TOstGraphicButton* b : {btnZOOMUP, btnZOOMDOWN, btnZOOM}) {
        b->SetPictureAlignment(taCenter);
        b->OnClick = zoomClick;
    }
    // The zoom button is its caption alone: a picture beside it would leave it no room.
    btnZOOM->GetPicture()->SetGraphic(nullptr);
    btnZOOM->SetShowCaption(true);
    // The button needs a font of its own, because its caption colour differs from that of the
    // frame.
    btnZOOM->SetParentFont(false);
    btnZOOM->Font()->Assign(Font());
    btnZOOM->Font()->SetColor(TColor(0xC6C6C6));
    btnZOOM->TextClickColor = TColor(0x989898);
    btnZOOM->TextHoverColor = TColor(0xE6E6E6);

    // Starts at 700 - 4 - 29 = 667, the bar's width less its right padding and the button; alRight
    // then keeps it at that side when the bar is resized.
    btnPFND = MakeButton(QStringLiteral("btnPFND"), gFind, kButtonSize, alRight, 700 - 4 - kButtonSize);
    btnPFND->SetAutoDown(true);

    pnlCRUMB = new TOstGradationPanel(this);
    pnlCRUMB->SetName(QStringLiteral("pnlCRUMB"));
    pnlCRUMB->SetParent(barMANU);
    // next(0) reads the edge without moving it; the panel takes the space that the aligned buttons
    // leave.
    pnlCRUMB->SetBounds(next(0), 4, 200, 21);
    pnlCRUMB->SetAlign(alClient);
    pnlCRUMB->SetAlignWithMargins(true);
    pnlCRUMB->Margins()->SetBounds(0, 4, 5, 0);
    pnlCRUMB->BevelOuter = bvLowered;
    pnlCRUMB->BevelInner = bvNone;
    pnlCRUMB->ShowCaption = false;
    pnlCRUMB->SetColor(kFrameColor);
    pnlCRUMB->SetDrawDirect(mddVertical);
    pnlCRUMB->SetDrawStartColor(kFrameColor);
    pnlCRUMB->SetDrawEndColor(kFrameColor);
    pnlCRUMB->Padding()->SetBounds(6, 1, 6, 1);
    pnlCRUMB->OnPaint = [this](TObject* s) { pnlCRUMBPaint(s); };

    lblSMSG = new TLabel(this);
    lblSMSG->SetName(QStringLiteral("lblSMSG"));
    lblSMSG->SetParent(pnlCRUMB);
    lblSMSG->SetLayout(tlCenter);
    // An "&" in a status text is shown as it is, not taken as an accelerator mark.
    lblSMSG->ShowAccelChar = false;
    lblSMSG->SetTransparent(true);

    lblCRUMB = new TLxBreadCrumb(this);
    lblCRUMB->SetName(QStringLiteral("lblCRUMB"));
    lblCRUMB->SetParent(pnlCRUMB);
    lblCRUMB->SetColor(kFrameColor);
    lblCRUMB->OnClickItem = [this](TObject* s, TLxBreadCrumbItem* item) { lblCRUMBClickItem(s, item); };

    mnuZOOM = new TOstSimplePopupMenu(this);
    mnuZOOM->SetName(QStringLiteral("mnuZOOM"));
    // The menu does not open on a right click; ZOOMClick opens it.
    mnuZOOM->AutoPopup = false;
    mnuZOOM->Alignment = paRight;
    mnuZOOM->SetItemHeight(25);
    mnuZOOM->TextAlignment = taRightJustify;
    for (int step : ZoomSteps) {
        auto* item = new TOstMenuItem(this);
        item->Caption = QString::number(step) + QLatin1Char('%');
        // ZoomMenuClick reads the percentage from Tag, so the caption is for display only.
        item->Tag = step;
        item->OnClick = [this](TObject* s) { ZoomMenuClick(s); };
        mnuZOOM->Items()->Add(item);
    }
}

// Null is stored too and switches off the methods that need a manager; the controls then keep
// their last look. With a manager, texts come first, then zoom and display mode, which ends in
// UpdateButtons.
void TLxReadToolbar::SetManager(TLxReadManager* AManager)
{
    FManager = AManager;
    if (!FManager)
        return;
    UpdateLanguage();
    SetZoomPercent(FZoomPercent);
    ApplyDisplayMode();
}

void TLxReadToolbar::UpdateLanguage()
{
    if (!FManager)
        return;
    // Only the font's name is taken over; the height set in BuildComponents stays.
    TOstFontRec font;
    FManager->AssignFont(font, true);
    if (!font.Name.isEmpty())
        Font()->SetName(font.Name);
    Font()->SetColor(kFontColor);
    for (const HintEntry& e : kHints)
        (this->*e.Button)->Hint = FManager->GetText(QLatin1String(e.Key));
    btnPCMA->SetVisible(true);
    btnPCMS->SetVisible(true);
    // Fetches the current message again by its stored key, so the status line changes language as
    // well. This also brings up a message that was set before there was a manager.
    SetStatusMessage(FStatusKey, FStatusArg);
}

void TLxReadToolbar::SetStatusMessage(const QString& Key, const QString& Arg)
{
    // Key and argument are stored even when nothing can be shown yet. An empty key leaves the text
    // on display as it was and only stops UpdateLanguage from fetching it again.
    FStatusKey = Key;
    FStatusArg = Arg;
    if (!FManager || Key.isEmpty())
        return;
    QString text = FManager->GetText(Key);
    // "Page %s" with the argument "12" becomes "Page 12"; every occurrence is replaced, and "%S"
    // too.
    if (!Arg.isEmpty())
        text.replace(QLatin1String("%s"), Arg, Qt::CaseInsensitive);
    FStatusText = text;
    // In the other modes the text is only remembered; ApplyDisplayMode puts it into the label on
    // the way back to mode 0.
    if (FDisplayMode == 0) {
        lblSMSG->SetCaption(FStatusText);
        lblSMSG->Hint = FStatusText;
        lblSMSG->SetShowHint(true);
        lblSMSG->Repaint();
    }
}

void TLxReadToolbar::SetDisplayMode(win::BYTE Mode)
{
    if (Mode == FDisplayMode)
        return;
    FDisplayMode = Mode;
    ApplyDisplayMode();
}

// Shows either the status label or the breadcrumb in the shared panel. The one that goes is hidden
// and set to alNone before the other gets alClient, so the two do not divide the space between
// them. The constructor calls this directly, as SetDisplayMode does nothing for an unchanged mode.
void TLxReadToolbar::ApplyDisplayMode()
{
    if (FDisplayMode == 0) {
        lblCRUMB->SetVisible(false);
        lblCRUMB->SetAlign(alNone);
        lblSMSG->SetAlign(alClient);
        lblSMSG->SetCaption(FStatusText);
        lblSMSG->Hint = FStatusText;
        lblSMSG->SetVisible(true);
        lblSMSG->BringToFront();
    } else {
        lblSMSG->SetVisible(false);
        lblSMSG->SetAlign(alNone);
        lblCRUMB->SetAlign(alClient);
        lblCRUMB->SetCrumbs(FBreadcrumbText);
        lblCRUMB->SetVisible(true);
        lblCRUMB->BringToFront();
    }
    // Which buttons are enabled depends on the mode: the page buttons need 1, the check list needs
    // 0.
    UpdateButtons();
}

void TLxReadToolbar::SetFrame(TLxReadToolbarFrameState* AFrame)
{
    if (AFrame == FFrame)
        return;
    // The pointer is used again by every later UpdateButtons, so another frame or null must be set
    // before this one is destroyed.
    FFrame = AFrame;
    UpdateButtons();
}

void TLxReadToolbar::UpdateFor(TLxReadToolbarFrameState* AFrame)
{
    // Null means an update in any case; a notice from a frame that is not the current one is
    // ignored, since its state is not on display.
    if (!AFrame || AFrame == FFrame)
        UpdateButtons();
}

void TLxReadToolbar::UpdateButtons()
{
    if (!FManager)
        return;
    // While the tree reloads, the buttons keep their look and the click handlers drop clicks. The
    // flag is renewed only here, so UpdateButtons must be called again once the reload is over.
    FActionsAllowed = !FManager->GetTreeReloading();
    if (!FActionsAllowed)
        return;

    // Must be matched by EndBusy below, so no return may be added in between.
    FManager->BeginBusy();
    // hasPage implies a frame, and reading implies hasPage; the FFrame calls below rely on this
    // and on the order of each && for their protection against null.
    const bool hasPage = FDisplayMode == 1 && FFrame && FFrame->HasCurrentPage();
    const bool reading = ReadingActive && hasPage;
    // The argument true asks for the previous topic, false for the next one.
    btnPPRV->SetEnabled(reading && FFrame->HasAdjacentTopic(true));
    btnPNXT->SetEnabled(reading && FFrame->HasAdjacentTopic(false));
    TLxHistoryCollection* history = FManager->GetHistory();
    btnPBAK->SetEnabled(history && history->CanGoBack());
    btnPFWD->SetEnabled(history && history->CanGoForward());
    btnPBMA->SetEnabled(reading);
    btnPCMA->SetEnabled(reading && FFrame->CanAddComment());
    btnPCMS->SetEnabled(reading);
    // The only button here that needs mode 0: it belongs to the search view and also wants a
    // selected product.
    btnCLIST->SetEnabled(ReadingActive && SearchShown && FDisplayMode == 0 && FProductSelected);
    btnPILT->SetEnabled(ReadingActive && FManager->QueryClientState(0) > 0);
    btnPFND->SetEnabled(reading);
    UpdateSyncButton();
    // Without a page the old path is cleared, so it cannot be clicked any more.
    SetBreadcrumb(hasPage ? FFrame->GetBreadcrumbLines() : QString());
    FManager->EndBusy();
}

void TLxReadToolbar::UpdateSyncButton()
{
    if (!FManager)
        return;
    btnSYNC->SetEnabled(FManager->GetStateFlag(1));
    // Painted with the next paint: the buttons' states change several at a time.
    Invalidate();
}

void TLxReadToolbar::SetProductSelected(bool Value)
{
    FProductSelected = Value;
    UpdateButtons();
}

void TLxReadToolbar::SetZoomPercent(int Percent)
{
    FZoomPercent = Percent;
    // Passing the present enabled state back in refreshes the caption and both step buttons for
    // the new percentage.
    SetZoomEnabled(btnZOOM->GetEnabled());
}

void TLxReadToolbar::SetZoomEnabled(bool Enabled)
{
    btnZOOM->SetEnabled(Enabled);
    // The caption follows the enabled state whichever of the two the caller sets last.
    btnZOOM->SetCaption(Enabled ? QString::number(FZoomPercent) + QLatin1Char('%') : QStringLiteral("---"));
    // At 200 only zooming out remains, at 50 only zooming in, at 100 both; when zoom is disabled,
    // neither.
    btnZOOMUP->SetEnabled(Enabled && FZoomPercent < kMaxZoom);
    btnZOOMDOWN->SetEnabled(Enabled && FZoomPercent > kMinZoom);
    for (TOstGraphicButton* b : {btnZOOMUP, btnZOOMDOWN})
        b->SetPictureIndex(b->GetEnabled() ? 0 : 1);
}

void TLxReadToolbar::SetBreadcrumb(const QString& Text)
{
    // Kept because ApplyDisplayMode fills the breadcrumb from it when the mode changes.
    FBreadcrumbText = Text;
    lblCRUMB->SetCrumbs(Text);
}

void TLxReadToolbar::SetCommentsDown(bool Down)
{
    btnPCMS->SetDown(Down);
}

void TLxReadToolbar::SetFindDown(bool Down)
{
    btnPFND->SetDown(Down);
}

bool TLxReadToolbar::IsCommentsShown() const
{
    // A pressed but disabled button counts as not shown. Its pressed state survives, so the answer
    // is true again once the button is enabled.
    return btnPCMS->GetEnabled() && btnPCMS->GetDown();
}

bool TLxReadToolbar::IsFindShown() const
{
    return btnPFND->GetEnabled() && btnPFND->GetDown();
}

TOstGraphicButton* TLxReadToolbar::GetButton(int Kind) const
{
    // Bit 7 is masked out, so a kind with 0x80 added finds the same button: 0x83 is looked up as
    // 3. Unknown kinds give null, which callers must test.
    switch (Kind & 0x7F) {
    case mrtbPPRV:
        return btnPPRV;
    case mrtbPNXT:
        return btnPNXT;
    case mrtbPBAK:
        return btnPBAK;
    case mrtbPFWD:
        return btnPFWD;
    case mrtbPBMA:
        return btnPBMA;
    case mrtbPCMTA:
        return btnPCMA;
    case mrtbPCMTS:
        return btnPCMS;
    case mrtbCLST:
        return btnCLIST;
    case mrtbPILT:
        return btnPILT;
    case mrtbPFND:
        return btnPFND;
    case mrtbSYNC:
        return btnSYNC;
    default:
        return nullptr;
    }
}

void TLxReadToolbar::ButtonsClick(TObject* Sender)
{
    if (!FActionsAllowed || !OnClick)
        return;
    // Finds the kind by asking GetButton for each number until the sender turns up, so the two
    // stay consistent. A button without a kind raises no event.
    for (int kind = 0; kind < ButtonCount; ++kind) {
        TOstGraphicButton* b = GetButton(kind);
        if (b && b == Sender) {
            OnClick(this, b, TLxReadToolbatButtons(kind));
            return;
        }
    }
}

void TLxReadToolbar::ZOOMClick(TObject* Sender)
{
    if (!FActionsAllowed)
        return;
    if (Sender == btnZOOM) {
        // The lower right corner of the button in screen coordinates; with paRight the menu's
        // right edge lines up there.
        const TPoint p = btnZOOM->ClientToScreen(Point(btnZOOM->GetWidth() - 1, btnZOOM->GetHeight()));
        mnuZOOM->Popup(p.X, p.Y);
        return;
    }
    // The step buttons only post a request, 4 for up and 5 for down. The percentage here stays as
    // it is until SetZoomPercent is called with the new one.
    const win::HWND main = FManager ? FManager->GetMainWindow() : 0;
    if (!main)
        return;
    if (Sender == btnZOOMUP)
        win::PostMessage(main, KesMsgLxReaderCommand(), 4, 0);
    else if (Sender == btnZOOMDOWN)
        win::PostMessage(main, KesMsgLxReaderCommand(), 5, 0);
}

void TLxReadToolbar::ZoomMenuClick(TObject* Sender)
{
    auto* item = dynamic_cast<TMenuItem*>(Sender);
    // The choice is also dropped when the toolbar is no longer showing.
    if (!item || !FActionsAllowed || !Showing())
        return;
    const std::intptr_t step = item->Tag;
    // Accepts 1 to 200, so an item without a Tag, which has 0, sends nothing. The value travels as
    // the LPARAM of command 3.
    if (step < 1 || step > kMaxZoom)
        return;
    const win::HWND main = FManager ? FManager->GetMainWindow() : 0;
    if (main)
        win::PostMessage(main, KesMsgLxReaderCommand(), 3, win::LPARAM(step));
}

void TLxReadToolbar::lblCRUMBClickItem(TObject*, TLxBreadCrumbItem* Item)
{
    // The link of the item is passed on as it is; whoever handles OnBreadcrumb opens it.
    if (FActionsAllowed && Item && OnBreadcrumb)
        OnBreadcrumb(this, Item->Link);
}

void TLxReadToolbar::barSPLTPaint(TObject* Sender)
{
    auto* box = dynamic_cast<TPaintBox*>(Sender);
    if (!box)
        return;
    TCanvas* c = box->Canvas();
    const int h = box->GetHeight();
    c->GetPen()->SetStyle(psSolid);
    c->GetPen()->SetWidth(1);
    // A dark line beside a light one looks like an engraved groove. LineTo leaves out its end
    // point, so going to h reaches the last row, h - 1.
    c->GetPen()->SetColor(kLineDark);
    c->MoveTo(0, 0);
    c->LineTo(0, h);
    c->GetPen()->SetColor(kLineLight);
    c->MoveTo(1, 0);
    c->LineTo(1, h);
}

void TLxReadToolbar::pnlCRUMBPaint(TObject*)
{
    TCanvas* c = pnlCRUMB->Canvas();
    const int w = pnlCRUMB->GetWidth();
    const int h = pnlCRUMB->GetHeight();
    c->GetPen()->SetStyle(psSolid);
    c->GetPen()->SetWidth(1);
    c->GetPen()->SetColor(kLineDark);
    // Dark along the top and left, light along the bottom and right, which makes the panel look
    // sunken. The light part goes on from where the dark one stopped, so the order of the calls
    // matters. The last line leaves out its end point, and the top right corner stays dark.
    c->MoveTo(w - 1, 0);
    c->LineTo(0, 0);
    c->LineTo(0, h - 1);
    c->GetPen()->SetColor(kLineLight);
    c->LineTo(w - 1, h - 1);
    c->LineTo(w - 1, 0);
}
