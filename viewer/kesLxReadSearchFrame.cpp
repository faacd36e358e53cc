/*
 * Runs a search page: a find box, a list that measures and paints its own hits, and a tree of
 * check lists. Typing arms a timer that ends in a short search, while StartSearch does the full
 * one; both give their collection to TakeResults, and a long result then reaches the list page by
 * page. List items point into collection_, so the list is emptied before a collection is freed.
 * Flags and a run counter keep two searches apart when messages are handled in the middle of one.
 * Opened hits and changes of mode go out through the On... events.
 */
#include "kesLxReadSearchFrame.h"

#include "LxAimaiCompletCollection.h"
#include "LxDBAutoCompleteDatabse.h"
#include "LxCategoryTypeInfoDesktop.h"
#include "LxFindedCollection.h"
#include "LxFindedListItemLayout.h"
#include "LxReadManager.h"
#include "LxUserDataTreeHandler.h"
#include "LxUserDataTreeView.h"
#include "OstDrawListBox.h"
#include "OstDrawUtl.h"
#include "OstLangUtl.h"
#include "OstMenuCtl.h"
#include "OstPopupList.h"
#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxComUnicodeMsg.h"
#include "kesLxReadPanel.h"
#include "kesLxReadBitBtn.h"
#include "kesLxReadFindFrame.h"
#include "kesLxReadSearch.h"
#include "kesLxSettings.h"

#include "VclClipbrd.h"
#include "VclGraphics.h"
#include "VclMessages.h"

#include "WinMessages.h"
#include "WinTime.h"
#include "WinWindows.h"

#include <algorithm>
#include <climits>

using namespace vcl;

namespace {

// Limits given to RunSearch: the as-you-type search asks for 10 hits, the full search for 5000.
// PagingStep also stops at the second one.
constexpr int kDynamicLimit = 10;
constexpr int kFullLimit = 5000;
// StartSearch puts the first 100 hits in the list at once, and PagingStep adds the others 50 at a
// time.
constexpr int kFirstPage = 100;
constexpr int kNextPage = 50;
// PagingStep normally runs at the 5 ms interval. The 100 ms one is used while a hit is being
// opened, and its value also tells the next step that the fast pace has to be restored.
constexpr unsigned kPagingMs = 5;
constexpr unsigned kPagingSlowMs = 100;
constexpr unsigned kWaitTickMs = 100;
// TDateTime counts in days, so 1500 ms is divided by the 86,400,000 ms of a day. The wait is
// tested on each 100 ms tick, so a search starts 1.5 s after the last key or up to about one tick
// later.
constexpr double kWaitDays = 1500.0 / 86400000.0;
constexpr TColor kFrameColor = TColor(0x333333);
constexpr double kWheelGateDays = 10.0 / 86400000.0;

// Adds one entry at the end of Menu, which owns it. An empty Name makes a separator, and Click is
// then ignored. Otherwise the name doubles as the caption until ApplyLanguage sets the real text.
TMenuItem* AddMenuItem(TPopupMenu* Menu, const QString& Name, const TNotifyEvent& Click)
{
    auto* item = new TMenuItem(Menu);
    if (Name.isEmpty()) {
        item->Caption = QStringLiteral("-");
    } else {
        item->SetName(Name);
        item->Caption = Name;
        item->OnClick = Click;
    }
    Menu->Items()->Add(item);
    return item;
}

void SetMenuText(TLxReadManager* Manager, TMenuItem* Item, const QString& Key)
{
    // The hint is looked up under the same key with ".HINT" added. The present shortcut is passed
    // back in so that a change of language keeps it.
    OstSetMenuItem(Item, Manager->GetText(Key), Manager->GetText(Key + QStringLiteral(".HINT")), Item->ShortCut);
}

} // namespace

// Builds all controls and binds their events, but sets no texts: these come with SetReadManager.
// Clock may be empty, and Now then falls back to the system time.
TLxReadSearchFrame::TLxReadSearchFrame(TComponent* AOwner, TLxReadSearchClock Clock)
    : TFrame(AOwner), clock_(std::move(Clock))
{
    SetBounds(0, 0, 600, 400);
    SetColor(kFrameColor);
    Font()->SetName(QStringLiteral("Tahoma"));
    Font()->SetSize(8);

    pnlSEAR = new TLxSearchPanel(this);
    pnlSEAR->SetParent(this);
    pnlSEAR->SetAlign(alClient);
    pnlSEAR->Clock = [this]() { return Now(); };
    pnlSEAR->SetNewDownloadLinkEnabled(true);
    pnlSEAR->OnResize = [this](TObject* s) { pnlSEARResize(s); };
    pnlSEAR->OnSetFocus = [this](TObject* s) { pnlSEARSetFocus(s); };
    pnlSEAR->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState shift, int x, int y) {
        pnlSEARMouseDown(s, b, shift, x, y);
    };
    pnlSEAR->OnNewDownloadLick = [this](TObject*) {
        if (OnNewDownload)
            OnNewDownload(this);
    };
    pnlSEAR->OnUpdateEnabled = [this](TObject*) {
        if (OnUpdateEnabled)
            OnUpdateEnabled(this);
    };

    lblSEARCHING = new TLabel(this);
    // Shown only with bounds of its own (UpdateLayout): its size never follows its text,
    // so its larger font is not measured while the window is made.
    lblSEARCHING->SetAutoSize(false);
    lblSEARCHING->SetParent(pnlSEAR);
    lblSEARCHING->SetVisible(false);

    mnuRESU = new TPopupMenu(this);
    // vewRESUMouseUp opens this menu itself, after it has selected the item under the pointer,
    // because the menu commands act on the selected item.
    mnuRESU->AutoPopup = false;
    mnuRESU->OnPopup = [this](TObject* s) { mnuRESUPopup(s); };
    const TNotifyEvent resultClick = [this](TObject* s) { mnuRESUClick(s); };
    mnuROPEN = AddMenuItem(mnuRESU, QStringLiteral("mnuROPEN"), resultClick);
    mnuROPEN->Default = true;
    mnuRNEWP = AddMenuItem(mnuRESU, QStringLiteral("mnuRNEWP"), resultClick);
    mnuRL1 = AddMenuItem(mnuRESU, QString(), nullptr);
    mnuRZMUP = AddMenuItem(mnuRESU, QStringLiteral("mnuRZMUP"), resultClick);
    mnuRZMDW = AddMenuItem(mnuRESU, QStringLiteral("mnuRZMDW"), resultClick);
    mnuRL2 = AddMenuItem(mnuRESU, QString(), nullptr);
    mnuRBMRK = AddMenuItem(mnuRESU, QStringLiteral("mnuRBMRK"), resultClick);
    mnuRCOPY = AddMenuItem(mnuRESU, QStringLiteral("mnuRCOPY"), resultClick);
    mnuRPRINT = AddMenuItem(mnuRESU, QStringLiteral("mnuRPRINT"), resultClick);

    vewRESU = new TLxSearchListView(this);
    vewRESU->SetParent(pnlSEAR);
    vewRESU->SetVisible(false);
    vewRESU->BevelOuter = bvNone;
    vewRESU->SetBorderStyle(bsNone);
    vewRESU->PaddingItem()->SetBounds(16, 16, 16, 16);
    vewRESU->SetHideScrollBar(true);
    vewRESU->DoubleBuffered = true;
    vewRESU->SetPopupMenu(mnuRESU);
    vewRESU->OnClickItem = [this](TObject* s, TOstDrawListBoxItem* item, bool mouse, int x, int y) {
        vewRESUClickItem(s, item, mouse, x, y);
    };
    vewRESU->OnChangeEnter = [this](TObject* s, TOstDrawListBoxItem* item) { vewRESUChangeEnter(s, item); };
    vewRESU->OnDrawItem = [this](TObject* s, TOstDrawListBoxItem* item, TCanvas* c, const TRect& r, TOwnerDrawState st,
                                 int& x, int& y, bool& def) { vewRESUDrawItem(s, item, c, r, st, x, y, def); };
    vewRESU->OnDrawPaint = [this](TObject* s, TCanvas* c) { vewRESUDrawPaint(s, c); };
    vewRESU->OnKeyDown = [this](TObject* s, WORD& key, TShiftState shift) { vewRESUKeyDown(s, key, shift); };
    vewRESU->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState shift, int x, int y) {
        vewRESUMouseUp(s, b, shift, x, y);
    };
    vewRESU->OnMouseWheel = [this](TObject* s, TShiftState shift, int delta, TPoint pos, bool& handled) {
        vewRESUMouseWheel(s, shift, delta, pos, handled);
    };
    vewRESU->OnSetFocus = [this](TObject* s) { vewRESUSetFocus(s); };
    vewRESU->OnNewDownloadLick = [this](TObject*) {
        if (OnNewDownload)
            OnNewDownload(this);
    };

    boxFIND = new TLxReadFindFrame(this);
    boxFIND->SetParent(pnlSEAR);
    boxFIND->SetVisible(false);
    boxFIND->SetAimaiMode(false);
    boxFIND->SetAimaiEnabled(true);
    boxFIND->SetLangMode(mslmALLLANG);
    boxFIND->OnFindChange = [this](TObject* s) { boxFINDFindChange(s); };
    boxFIND->OnFindClick = [this](TObject* s) { boxFINDFindClick(s); };
    boxFIND->OnEditKeyDown = [this](TObject* s, WORD& key, TShiftState shift) { boxFINDEditKeyDown(s, key, shift); };
    boxFIND->OnWaitDynamicTime = [this](TObject* s) { boxFINDWaitDynamicTime(s); };
    boxFIND->OnQueryPopup = [this](TObject* s, const QString& text, TOstPopupList* list, bool& accept) {
        boxFINDQueryPopup(s, text, list, accept);
    };
    boxFIND->OnPopupDelete = [this](TObject* s, TOstPopupList* list, TOstPopupListBox* box) {
        boxFINDPopupDelete(s, list, box);
    };
    // The wheel over the find box goes to the list's handler too, so Ctrl with the wheel zooms the
    // results from either place.
    boxFIND->OnMouseWheel = [this](TObject* s, TShiftState shift, int delta, TPoint pos, bool& handled) {
        vewRESUMouseWheel(s, shift, delta, pos, handled);
    };
    // The box starts on the defaults; its own change reports come only after this.
    boxFIND->SetFilterKind(msksALL);
    boxFIND->SetTermsKind(msksAND);
    pnlSEAR->SetFindBoxFrame(boxFIND);

    timWAITFIND = new TTimer(this);
    // The timer stays off until boxFINDFindChange arms it, and its ticks go to boxFINDFindChanged.
    timWAITFIND->SetEnabled(false);
    timWAITFIND->SetInterval(kWaitTickMs);
    timWAITFIND->SetOnTimer([this](TObject* s) { boxFINDFindChanged(s); });

    // The check lists live here and are shown in the navigation pane.
    mnuCLST = new TPopupMenu(this);
    mnuCLST->AutoPopup = false;
    const TNotifyEvent listClick = [this](TObject* s) { vewCLSTPopupClick(s); };
    mnuCREF = AddMenuItem(mnuCLST, QStringLiteral("REFLECT"), listClick);
    mnuCREF->ShortCut = ShortCut(VK_RETURN, 0);
    mnuCREF->Default = true;
    mnuCL1 = AddMenuItem(mnuCLST, QString(), nullptr);
    mnuCNEWDIR = AddMenuItem(mnuCLST, QStringLiteral("mnuCNEWDIR"), listClick);
    mnuCNEWDIR->ShortCut = ShortCut('O', ssCtrl);
    mnuCNAME = AddMenuItem(mnuCLST, QStringLiteral("mnuCNAME"), listClick);
    mnuCNAME->ShortCut = ShortCut('N', ssCtrl);
    mnuCL2 = AddMenuItem(mnuCLST, QString(), nullptr);
    mnuCEXPAND = AddMenuItem(mnuCLST, QStringLiteral("mnuCEXPAND"), listClick);
    mnuCCOLLAPSE = AddMenuItem(mnuCLST, QStringLiteral("mnuCCOLLAPSE"), listClick);
    mnuCCOLLAPSE->ShortCut = ShortCut(VK_OEM_2, ssCtrl);
    mnuCL3 = AddMenuItem(mnuCLST, QString(), nullptr);
    mnuCDEL = AddMenuItem(mnuCLST, QStringLiteral("mnuCDEL"), listClick);
    mnuCDEL->ShortCut = ShortCut(VK_DELETE, 0);
    mnuCALLDEL = AddMenuItem(mnuCLST, QStringLiteral("mnuCALLDEL"), listClick);

    vewCLST = new TLxCheckListTreeView(this);
    vewCLST->SetParent(this);
    vewCLST->SetVisible(false);
    vewCLST->SetAlign(alClient);
    // The handler has to exist before BindCheckLists, which copies its bare pointer into the
    // tree's events.
    checkLists_ = std::make_unique<TLxUserDataTreeHandler>(mudtCHECKLIST, vewCLST);
    BindCheckLists();
    dock_ = std::make_unique<TLxPanelDockControler>(0, this, vewCLST);
}

TLxReadSearchFrame::~TLxReadSearchFrame()
{
    // Both timers call back into this object, so they are stopped before anything they use is
    // taken apart: a late paging step would read collection_ and add to the list.
    timWAITFIND->SetEnabled(false);
    vewRESU->StopPaging();
    // The check lists come home before their controller goes.
    if (vewCLST->GetParent() != this) {
        vewCLST->SetVisible(false);
        vewCLST->SetParent(this);
    }
    dock_.reset();
    // The list's items point into the collection.
    vewRESU->Items()->Clear();
    collection_.reset();
}

// All waits and the wheel gate read the time here, so one injected clock controls them together.
win::TDateTime TLxReadSearchFrame::Now() const
{
    return clock_ ? clock_() : win::Now();
}

// Keeps the pointer and loads the texts as for a first start. With null the old texts stay, and
// the searches return without doing anything.
void TLxReadSearchFrame::SetReadManager(TLxReadManager* AManager)
{
    manager_ = AManager;
    if (manager_)
        ApplyLanguage(false, true);
}

// Copies fonts and texts from the manager into the controls. The font comes first, because the
// zoomed list size and the link texts below are made from it. With ARefreshResults the hits
// already drawn are reset as well; AInitial without it also takes the fuzzy mode from the
// settings.
void TLxReadSearchFrame::ApplyLanguage(bool ARefreshResults, bool AInitial)
{
    if (!manager_)
        return;
    TOstFontRec font;
    manager_->AssignFont(font, true);
    if (!font.Name.isEmpty())
        Font()->SetName(font.Name);
    pnlSEAR->Font()->Assign(Font());
    vewCLST->Font()->Assign(Font());
    vewCLST->Font()->SetColor(TColor(0xC6C6C6));
    vewRESU->Font()->Assign(Font());
    vewRESU->Font()->SetSize(ZoomedFontSize(Font(), zoomScale_));
    lblSEARCHING->Font()->Assign(Font());
    // One and a half times the frame's size in whole numbers: 8 becomes 12, and 9 becomes 13.
    lblSEARCHING->Font()->SetSize(Font()->GetSize() * 3 / 2);

    pnlSEAR->SetLanguage(manager_->GetSelection());
    boxFIND->SetReadManager(manager_);
    boxFIND->SetHeight(OstScaleForDpi(45));
    boxFIND->ApplyLanguage(AInitial);
    if (AInitial && !ARefreshResults)
        SetAimaiState(KesIsFuzzyEnabled());
    // Only the low ten bits of Main count: 0x0411 gives 0x011, which is 17, and leaves the suffix
    // empty, while 0x0409 gives 9 and "_ENG". EmptyResultKeys adds the suffix to its last key.
    keySuffix_ = (manager_->GetSelection().Main & 0x3FF) == 17 ? QString() : QStringLiteral("_ENG");

    lblSEARCHING->SetVisible(false);
    lblSEARCHING->SetCaption(manager_->GetText(QStringLiteral("READER.FIND.SEARCHING")));
    pnlSEAR->SetWelcomeText(QString());
    const QString link = manager_->GetText(QStringLiteral("READER.SERACH.LINK"));
    pnlSEAR->SetLinkText(link, Font(), true);
    vewRESU->SetLinkText(link, vewRESU->Font(), false);

    vewCLST->Hint = manager_->GetText(QStringLiteral("READER.TREE.CLIST.HINT"));
    SetMenuText(manager_, mnuCREF, QStringLiteral("READER.TREE.CLTREF"));
    SetMenuText(manager_, mnuCNEWDIR, QStringLiteral("READER.TREE.MAKEDIR"));
    SetMenuText(manager_, mnuCNAME, QStringLiteral("READER.TREE.RENAME"));
    SetMenuText(manager_, mnuCCOLLAPSE, QStringLiteral("READER.TREE.COLLAPSE"));
    SetMenuText(manager_, mnuCEXPAND, QStringLiteral("READER.TREE.EXPAND"));
    SetMenuText(manager_, mnuCDEL, QStringLiteral("READER.TREE.DELETE"));
    SetMenuText(manager_, mnuCALLDEL, QStringLiteral("READER.TREE.ALLDEL"));
    mnuCALLDEL->Visible = true;

    SetMenuText(manager_, mnuROPEN, QStringLiteral("READER.RESU.OPEN"));
    SetMenuText(manager_, mnuRNEWP, QStringLiteral("READER.RESU.NEWP"));
    SetMenuText(manager_, mnuRZMUP, QStringLiteral("READER.RESU.ZMUP"));
    SetMenuText(manager_, mnuRZMDW, QStringLiteral("READER.RESU.ZMDW"));
    SetMenuText(manager_, mnuRBMRK, QStringLiteral("READER.RESU.BMARK"));
    SetMenuText(manager_, mnuRCOPY, QStringLiteral("READER.RESU.COPY"));
    SetMenuText(manager_, mnuRPRINT, QStringLiteral("READER.RESU.PLOT"));

    if (ARefreshResults && collection_) {
        // Drawn hits are laid out again in the new language; the walk ends at the first
        // hit never drawn, since none after it has a layout yet.
        bool reachedEnd = true;
        const QString notStored = manager_->GetNotStoredText();
        for (int i = 0; i < collection_->GetCount(); ++i) {
            TLxFindedItem* hit = collection_->GetItem(i);
            // Only a hit that already carries this text gets it in the new language; an empty one
            // stays empty.
            if (!hit->NoteText3.isEmpty())
                hit->NoteText3 = notStored;
            HitCache& cache = CacheOf(hit);
            if (!cache.Drawn) {
                reachedEnd = false;
                break;
            }
            // Forgets the wrapped path, the title pattern and the Drawn mark, which all date from
            // the old language. The next drawing fills them again.
            cache = HitCache();
            if (TLxFindedListItemLayout* layout = hit->HasLayout() ? hit->GetLayout() : nullptr)
                layout->Reset();
        }
        if (reachedEnd)
            vewRESU->Redraw();
    }
}

// Setting the present mode again does nothing, so callers that need a fresh layout call
// UpdateLayout themselves. OnChangeZoom is raised here as well as for zoom, new results and a new
// selection, so its receiver must not take it for a zoom change alone.
void TLxReadSearchFrame::SetShowMode(TLxReadSearchShowMode Value)
{
    if (Value == showMode_)
        return;
    showMode_ = Value;
    boxFIND->edtFIND->CancelCompletion();
    UpdateLayout();
    if (OnChangeZoom)
        OnChangeZoom(this);
}

// Keeps the percentage between 10 and 200. A value that equals the present one after clamping does
// no work and raises no event, so a step up at 200 is silent.
void TLxReadSearchFrame::SetZoomScale(int Value)
{
    Value = std::clamp(Value, 10, 200);
    if (Value == zoomScale_)
        return;
    zoomScale_ = Value;
    vewRESU->Font()->SetSize(ZoomedFontSize(Font(), zoomScale_));
    RefreshResults();
    if (OnChangeZoom)
        OnChangeZoom(this);
}

// Works from at least 11 points and drops the fraction. With a font of 8 points, zoom 100 gives
// 11, zoom 150 gives 16 (from 16.5) and zoom 50 gives 5.
int TLxReadSearchFrame::ZoomedFontSize(TFont* Font, int Zoom)
{
    return std::max(Font->GetSize(), 11) * Zoom / 100;
}

// Throws away all that was measured with the old font, then lays out and redraws. Neither the
// layouts nor the cached paths record the font they were measured with, so without this they would
// be used again at the wrong size.
void TLxReadSearchFrame::RefreshResults()
{
    if (collection_)
        collection_->ResetLayouts();
    for (HitCache& cache : hitCache_)
        cache = HitCache();
    UpdateLayout();
    if (manager_)
        vewRESU->SetLinkText(manager_->GetText(QStringLiteral("READER.SERACH.LINK")), vewRESU->Font(), false);
    vewRESU->SetNewDownloadLinkEnabled(true);
    Repaint();
}

void TLxReadSearchFrame::CMFontChanged(TMessage& Message)
{
    TFrame::CMFontChanged(Message);
    // With no manager the layout is left alone. The constructor sets the font before it makes the
    // child controls, and UpdateLayout uses those without a check.
    if (manager_)
        UpdateLayout();
}

// Sets the mode of the box and enables its switch only if the manager has at least one word in its
// list.
void TLxReadSearchFrame::SetAimaiState(bool AMode)
{
    if (!manager_)
        return;
    boxFIND->SetAimaiMode(AMode);
    boxFIND->SetAimaiEnabled(manager_->GetAimaiWords() && manager_->GetAimaiWords()->GetCount() > 0);
}

// Arranges the controls for showMode_, which the caller sets first. It is called after many small
// changes, so each branch must give the same picture when run twice.
void TLxReadSearchFrame::UpdateLayout()
{
    switch (showMode_) {
    case mrssWELCOME:
        // Cleared before the text is emptied. With the mode already set to welcome, a change
        // reported by the box starts no wait.
        started_ = false;
        boxFIND->SetFindText(QString());
        boxFIND->SetVisible(false);
        boxFIND->SetAlign(alNone);
        vewRESU->SetVisible(false);
        vewRESU->SetAlign(alNone);
        pnlSEAR->SetShowWelcome(true);
        SelectedManualLabel.clear();
        break;
    case mrssSTARTFIND:
        pnlSEAR->SetShowStartMessage(true);
        boxFIND->SetAlign(alNone);
        boxFIND->CenterInParent();
        boxFIND->SetVisible(true);
        vewRESU->SetVisible(false);
        // As-you-type search needs this mark, so it works in the next mode only after the start
        // page has been shown since the last welcome page.
        started_ = true;
        break;
    case mrssNEXTFIND: {
        pnlSEAR->SetShowWelcome(false);
        pnlSEAR->SetShowStartMessage(false);
        boxFIND->SetAlign(alTop);
        boxFIND->SetVisible(true);
        // The label and the list take turns: while searching_ is set the label shows and the list
        // is hidden, and afterwards the other way round.
        lblSEARCHING->SetVisible(searching_ != 0);
        lblSEARCHING->SetBounds(20, boxFIND->GetHeight() + 20, pnlSEAR->ClientWidth() - 20, 100);
        vewRESU->SetAlign(alClient);
        vewRESU->SetVisible(searching_ == 0);
        break;
    }
    }
}

void TLxReadSearchFrame::pnlSEARResize(TObject*)
{
    // In the other modes the alignment places the box; on the start page it has none and must be
    // centred again by hand.
    if (showMode_ == mrssSTARTFIND)
        boxFIND->CenterInParent();
}

void TLxReadSearchFrame::Repaint()
{
    // The list draws from its own picture: it is made again, not only shown again.
    vewRESU->Redraw();
}

void TLxReadSearchFrame::FireChangeFindMode(TLxReadSearchFindMode Mode, int Count)
{
    if (OnChangeFindMode)
        OnChangeFindMode(this, Mode, Count);
}

// Clears what boxFINDFindChanged compares with, so that a search for the same non-empty text is
// run again. RepeatSearch depends on this.
void TLxReadSearchFrame::ForgetLastSearch()
{
    lastText_.clear();
    lastAimai_ = false;
    lastLang_ = mslmALLLANG;
    lastFilter_ = msksAND;
    lastTerms_ = msksALL;
}

// ---- As-you-type search ----

void TLxReadSearchFrame::boxFINDFindChange(TObject*)
{
    // Each change drops the wait in progress and begins a new one with a fresh deadline and a copy
    // of the text, so fast typing leads to one search at the end. Outside the next mode, or while
    // StartSearch fills the box (boxBusy_), nothing is armed.
    mayBlank_ = true;
    pending_ = false;
    if (showMode_ == mrssNEXTFIND && started_ && boxBusy_ == 0) {
        timWAITFIND->SetInterval(kWaitTickMs);
        timWAITFIND->SetEnabled(true);
        deadline_ = Now() + kWaitDays;
        boxFIND->GetFindText(pendingText_);
        pending_ = true;
    }
}

void TLxReadSearchFrame::boxFINDWaitDynamicTime(TObject*)
{
    // The box asks for more time, so the deadline starts over while the remembered text stays.
    deadline_ = Now() + kWaitDays;
}

void TLxReadSearchFrame::boxFINDQueryPopup(TObject*, const QString& APopupText, TOstPopupList* APopupList, bool&)
{
    // Fills the completion popup from the word table, for the filter chosen in the box. Without a
    // manager, database or table the list stays as it came.
    if (!manager_ || !APopupList || !manager_->GetAutoCompleteDatabase())
        return;
    TLxDBAutoCompleteTable* table = manager_->GetAutoCompleteDatabase()->GetTable();
    if (!table)
        return;
    std::unique_ptr<TLxDBAutoCompleteCollection> words = table->FindComplate(boxFIND->GetFilterKind(), APopupText, 10);
    if (!words)
        return;
    // The user may be about to pick a word, so the pending search gets the full wait again.
    deadline_ = Now() + kWaitDays;
    for (int i = 0; i < words->GetCount(); ++i)
        if (const TLxDBAutoCompleteRecord* r = words->GetItem(i))
            APopupList->Items()->AddObject(r->Text, reinterpret_cast<void*>(r->Data));
}

void TLxReadSearchFrame::boxFINDFindChanged(TObject*)
{
    // Handling messages further down can deliver the next tick while this one is still running.
    // The flag turns that tick away, and the guard clears it on each way out.
    if (inTimer_)
        return;
    inTimer_ = true;
    struct Guard {
        bool& Flag;
        ~Guard() { Flag = false; }
    } guard{inTimer_};

    QString text;
    boxFIND->GetFindText(text);
    // These cases leave the timer running, so the next tick tests them again. With the last key at
    // 0 ms, the ticks up to 1400 ms return here.
    if (updateCount_ != 0 || running_ || !pending_ || Now() < deadline_ || text != pendingText_)
        return;
    // From here on the wait is used up: if one of the next tests fails, no search follows until
    // the box reports another change.
    pending_ = false;
    timWAITFIND->SetEnabled(false);
    if (showMode_ != mrssNEXTFIND || !started_ || boxBusy_ != 0 || !manager_)
        return;

    const bool aimai = boxFIND->GetAimaiMode();
    const TLxSearchLangMode lang = boxFIND->GetLangMode();
    const TLxSearchKindStatus filter = boxFIND->GetFilterKind();
    const TLxSearchKindStatus terms = boxFIND->GetTermsKind();
    // The same text with the same settings was the last search, so its hits stay in the list and
    // nothing runs. The record is dropped at the same time, which lets the next request for it
    // through.
    if (text == lastText_ && aimai == lastAimai_ && lang == lastLang_ && filter == lastFilter_
        && terms == lastTerms_) {
        ForgetLastSearch();
        return;
    }

    // Gives this run its own number, going from INT_MAX back to 0 because a signed overflow is
    // undefined.
    runCounter_ = runCounter_ == INT_MAX ? 0 : runCounter_ + 1;
    const int run = runCounter_;
    // Waiting input is handled before the search takes the time. If that started another search,
    // the counter has moved on and this run gives way.
    Application->ProcessMessages();
    if (run != runCounter_)
        return;

    // RepeatSearch(true) asked for a full search instead of a short one. The flag is cleared
    // first, so it counts for one run.
    if (searchOnChange_) {
        searchOnChange_ = false;
        boxFINDFindClick(boxFIND);
        return;
    }

    findMode_ = mrsfDYNAMIC;
    origin_ = 0;
    // An empty list would paint its message for an empty result while the search is still running;
    // hideList_ keeps vewRESUDrawPaint from doing so.
    if (vewRESU->Items()->GetCount() == 0) {
        hideList_ = true;
        Repaint();
    }
    std::unique_ptr<TLxFindedCollection> found =
        manager_->RunSearch(aimai, lang, filter, terms, text, kDynamicLimit, false, false);
    hideList_ = false;
    if (!found)
        return;

    // The -1 puts all hits in the list at once: with the limit of 10 there is nothing to page.
    TakeResults(std::move(found), text, aimai, lang, filter, terms, -1);

    // TakeResults raises OnChangeZoom, whose receiver may have begun a newer search. The mode then
    // belongs to that one.
    if (run != runCounter_)
        return;
    if (!text.isEmpty()) {
        findMode_ = mrsfDYNAMIC;
        origin_ = 0;
        UpdateLayout();
        Repaint();
        FireChangeFindMode(mrsfDYNAMIC, vewRESU->Items()->GetCount());
    } else {
        // An emptied box ends in the state without a search, so no message about missing hits is
        // painted.
        lastText_.clear();
        findMode_ = mrsfNOSEARCH;
        origin_ = 0;
        UpdateLayout();
        Repaint();
        FireChangeFindMode(mrsfNOSEARCH, 0);
    }
}

// ---- Full search ----

void TLxReadSearchFrame::boxFINDFindClick(TObject*)
{
    // Takes the present state of the box for a full search. The summary of the result is not
    // needed here, because the mode event reports the count.
    QString text;
    boxFIND->GetFindText(text);
    TLxFindedRec finded;
    StartSearch(boxFIND->GetAimaiMode(), boxFIND->GetLangMode(), boxFIND->GetFilterKind(), boxFIND->GetTermsKind(),
                text, true, false, false, finded);
}

// The full search. AFromBox says that the values came from the box; otherwise they are written
// into it, unless ASelectedOnly is set. AFinded is emptied first and filled only when RunSearch
// returns a collection, so after an early return it reads as no hits.
void TLxReadSearchFrame::StartSearch(bool AAimaiMode, TLxSearchLangMode ALangMode, TLxSearchKindStatus AFilterKind,
                                     TLxSearchKindStatus ATermsKind, const QString& AText, bool AFromBox,
                                     bool ASelectedOnly, bool ARestrict, TLxFindedRec& AFinded)
{
    AFinded = TLxFindedRec();
    timeOut_ = false;
    // One full search at a time: a second call, for instance from a message handled below, ends
    // here with an empty result.
    if (running_ || !manager_)
        return;
    running_ = true;
    struct Guard {
        bool& Flag;
        ~Guard() { Flag = false; }
    } guard{running_};
    runCounter_ = runCounter_ == INT_MAX ? 0 : runCounter_ + 1;
    const int run = runCounter_;
    Application->ProcessMessages();
    if (run != runCounter_)
        return;

    // This search replaces the as-you-type search that may be waiting, which would otherwise run
    // over the new results.
    pending_ = false;
    timWAITFIND->SetEnabled(false);
    // Read before PrepareSearch empties the list. The searching label is meant for a page that had
    // no hits; old hits from a search started in the box stay visible until the new ones arrive.
    const bool wasEmpty = vewRESU->Items()->GetCount() == 0;
    FireChangeFindMode(mrsfSEARCHING, 0);
    // The first search moves the box from the middle to the top. The mode is set directly, so
    // OnChangeZoom is not raised here.
    if (showMode_ == mrssSTARTFIND) {
        showMode_ = mrssNEXTFIND;
        UpdateLayout();
    }
    findMode_ = mrsfFINDRESULT;
    external_ = ASelectedOnly;
    // Remembers where the search came from. EmptyResultKeys tests for 2 and then chooses other
    // texts; 1 marks the msksCMD filter.
    origin_ = ASelectedOnly ? 2 : (AFilterKind == msksCMD ? 1 : 0);

    if (!AFromBox) {
        // While the counter is above zero, changes reported by the box are not taken for typing,
        // so filling it does not arm the timer.
        ++boxBusy_;
        if (!ASelectedOnly) {
            boxFIND->SetFilterKind(AFilterKind);
            boxFIND->SetTermsKind(ATermsKind);
            boxFIND->SetFindText(AText);
        }
        PrepareSearch(mrsfSEARCHING);
        --boxBusy_;
    }
    if (!ASelectedOnly && boxFIND->edtFIND->Focused() && CanFocus())
        vewRESU->FocusList();

    if (wasEmpty)
        SetSearching(true);
    kindGroups_ = 0;
    // mayBlank_ is true after typing or PrepareSearch, and the empty page is then painted blank
    // during the search. If nothing has changed since the last search it is false, and the message
    // already shown stays.
    if (vewRESU->Items()->GetCount() == 0)
        hideList_ = mayBlank_;
    // Paging of the old hits must end before TakeResults replaces the collection that it reads
    // from.
    vewRESU->StopPaging();

    std::unique_ptr<TLxFindedCollection> found = manager_->RunSearch(
        AAimaiMode, ALangMode, AFilterKind, ATermsKind, AText, kFullLimit, ASelectedOnly, ARestrict);
    hideList_ = false;
    mayBlank_ = false;

    if (found) {
        // These three are read while found still holds the collection; the call to TakeResults
        // moves it away.
        kindGroups_ = found->GetKindMask();
        timeOut_ = found->Interrupted != 0;
        const bool nearOnly = found->GetCount() > 0 && found->ApproximateMatch != 0;
        TakeResults(std::move(found), AText, AAimaiMode, ALangMode, AFilterKind, ATermsKind, kFirstPage);
        // Counts the hits in the list after the first page, not the whole result. Of 230 hits it
        // gives 100 when each page comes full, and PagingStep then reports 150, 200 and 230.
        AFinded.Count = vewRESU->Items()->GetCount();
        if (AFinded.Count > 0) {
            auto* first = static_cast<TLxFindedItem*>(vewRESU->Items()->GetItem(0)->Data);
            AFinded.PageTitle = first->HeadText;
            AFinded.BeginNaviID = first->GetNavigationID();
        }
        // A word that found something is offered again as the user types.
        if (AFromBox && AFinded.Count > 0 && AText.size() >= boxFIND->edtFIND->GetPopupLength()
            && manager_->GetAutoCompleteDatabase() && manager_->GetAutoCompleteDatabase()->GetTable())
            manager_->GetAutoCompleteDatabase()->GetTable()->InsertWord(win::BYTE(AFilterKind), AText);
        // Paging starts only if hits are left over, and each step of the list's timer goes to
        // PagingStep.
        if (collection_->ReleasedCount < collection_->GetCount()) {
            vewRESU->OnUpdateCount = [this](TObject* s) { PagingStep(s); };
            vewRESU->StartPaging(kPagingMs);
        }
        if (wasEmpty)
            SetSearching(false);
        // A newer search begun by an event receiver sets its own mode, count and focus, so these
        // are left alone then.
        if (run == runCounter_) {
            // A result made only of approximate hits gets a mode of its own, which EmptyResultKeys
            // and the receivers of the mode event tell apart from an exact result.
            findMode_ = nearOnly ? mrsfNIRERESULT : mrsfFINDRESULT;
            UpdateLayout();
            Repaint();
            FireChangeFindMode(findMode_, AFinded.Count);
            if (KesIsFocusEnabled()) {
                // With no hits the user will want to change the words, so the focus goes back to
                // the box; otherwise the list can be used from the keyboard at once.
                if (AFinded.Count == 0)
                    boxFIND->FocusFindControl(false);
                else
                    vewRESU->FocusList();
            }
        }
    } else if (wasEmpty) {
        // RunSearch gave no collection. The earlier one stays in place, and only the searching
        // label has to go.
        SetSearching(false);
    }
}

// Takes ownership of the new hits and swaps them in for the old ones. A negative FirstCount lists
// them all at once; otherwise FillList releases that many and PagingStep continues. The text and
// settings are recorded as the last search, against which boxFINDFindChanged compares.
void TLxReadSearchFrame::TakeResults(std::unique_ptr<TLxFindedCollection> Found, const QString& Text, bool Aimai,
                                     TLxSearchLangMode Lang, TLxSearchKindStatus Filter, TLxSearchKindStatus Terms,
                                     int FirstCount)
{
    // The old hits stay alive until the list no longer points at them.
    listSwap_ = true;
    lastText_ = Text;
    lastAimai_ = Aimai;
    lastLang_ = Lang;
    lastFilter_ = Filter;
    lastTerms_ = Terms;
    std::unique_ptr<TLxFindedCollection> old = std::move(collection_);
    collection_ = std::move(Found);
    // The two ids belong to a hit of the old result. They are cleared before the event, so that
    // its receiver does not act on a hit that is going away.
    SelectedPageNaviID.clear();
    SelectedManualLabel.clear();
    if (OnChangeZoom)
        OnChangeZoom(this);
    // The cache is keyed by the hit's address. A new hit can get the address of a freed one and
    // would then inherit its path and marks.
    hitCache_.clear();
    vewRESU->Items()->BeginUpdate();
    vewRESU->ClearItems();
    vewRESU->Font()->SetSize(ZoomedFontSize(Font(), zoomScale_));
    if (FirstCount < 0) {
        for (int i = 0; i < collection_->GetCount(); ++i)
            vewRESU->Items()->Add(QString(), collection_->GetItem(i));
    } else {
        FillList(FirstCount);
    }
    vewRESU->Items()->EndUpdate();
    // Freed only now that the list has been cleared and filled again, so no item points at an old
    // hit.
    old.reset();
    listSwap_ = false;
}

// Adds the next Count hits to the list. The collection keeps the position in ReleasedCount, so
// each call goes on where the last one ended. The list item holds a plain pointer to the hit,
// which collection_ owns.
void TLxReadSearchFrame::FillList(int Count)
{
    if (!collection_)
        return;
    collection_->ReleaseNextItems(
        Count,
        [this](void*, TLxFindedCollection*, int, TLxFindedItem* Item, bool) {
            vewRESU->Items()->Add(QString(), Item);
        },
        nullptr);
}

void TLxReadSearchFrame::PagingStep(TObject*)
{
    // One step of the paging: add up to 50 hits, report the new count, and stop when all are
    // released or 5000 is reached.
    if (!collection_) {
        vewRESU->StopPaging();
        return;
    }
    // Opening a hit has the time; the hits wait.
    if (opening_) {
        if (vewRESU->GetPagingInterval() == kPagingMs)
            vewRESU->StartPaging(kPagingSlowMs);
        return;
    }
    // The first step after an opening only brings back the fast interval; hits are added again
    // from the following step.
    if (vewRESU->GetPagingInterval() != kPagingMs) {
        vewRESU->StartPaging(kPagingMs);
        return;
    }
    FillList(kNextPage);
    FireChangeFindMode(findMode_, vewRESU->Items()->GetCount());
    if (collection_->ReleasedCount >= collection_->GetCount() || collection_->ReleasedCount >= kFullLimit)
        vewRESU->StopPaging();
}

// Empties the list and takes the state of the box as the last search. The old collection stays in
// collection_ until TakeResults replaces it. AFindMode is only reported: findMode_ itself becomes
// mrsfNOSEARCH, so the empty list paints no message.
void TLxReadSearchFrame::PrepareSearch(TLxReadSearchFindMode AFindMode)
{
    timWAITFIND->SetEnabled(false);
    boxFIND->GetFindText(lastText_);
    lastAimai_ = boxFIND->GetAimaiMode();
    lastLang_ = boxFIND->GetLangMode();
    lastFilter_ = boxFIND->GetFilterKind();
    lastTerms_ = boxFIND->GetTermsKind();
    findMode_ = mrsfNOSEARCH;
    // A pending wait or a requested repeat is dropped, and the empty page may stay blank during
    // the next search.
    mayBlank_ = true;
    pending_ = false;
    searchOnChange_ = false;
    vewRESU->Items()->BeginUpdate();
    vewRESU->ClearItems();
    vewRESU->Font()->SetSize(ZoomedFontSize(Font(), zoomScale_));
    vewRESU->Items()->EndUpdate();
    FireChangeFindMode(AFindMode, 0);
    UpdateLayout();
    Repaint();
}

// Empties the page for results that do not come from the box. With AExternalResult an empty list
// counts as a finished outside search, and origin_ 2 chooses the texts for it; otherwise the page
// is as before any search.
void TLxReadSearchFrame::ClearSearch(bool AExternalResult)
{
    external_ = true;
    boxFIND->SetFindText(QString());
    ForgetLastSearch();
    SetShowMode(mrssNEXTFIND);
    findMode_ = AExternalResult ? mrsfFINDRESULT : mrsfNOSEARCH;
    origin_ = AExternalResult ? 2 : 0;
    vewRESU->Items()->BeginUpdate();
    vewRESU->ClearItems();
    vewRESU->Items()->EndUpdate();
    // SetShowMode does nothing if the page was already in this mode, so the layout is made here in
    // any case.
    UpdateLayout();
    FireChangeFindMode(findMode_, vewRESU->Items()->GetCount());
}

// Runs the search again by acting as if the box had changed, so it starts after the usual wait of
// 1.5 s. An empty text is refused unless ClearSearch or a selected-only search came before.
// ASearchOnChange makes the repeat a full search.
void TLxReadSearchFrame::RepeatSearch(bool ASearchOnChange)
{
    QString text;
    boxFIND->GetFindText(text);
    if (!external_ && text.isEmpty())
        return;
    external_ = false;
    // Without this the timer would find the same text and settings as last time and skip the
    // repeat.
    ForgetLastSearch();
    searchOnChange_ = ASearchOnChange;
    boxFINDFindChange(boxFIND);
}

void TLxReadSearchFrame::SetSearching(bool ABusy)
{
    // The label belongs to the results layout. In the other modes the call changes nothing, so
    // searching_ keeps its value there.
    if (showMode_ != mrssNEXTFIND)
        return;
    if (ABusy == (searching_ != 0))
        return;
    searching_ = ABusy ? 1 : 0;
    UpdateLayout();
}

void TLxReadSearchFrame::BeginUpdate()
{
    // Calls may be nested. While the count is above zero a pending as-you-type search is held
    // back, not lost: its timer goes on and tries again.
    ++updateCount_;
}

void TLxReadSearchFrame::EndUpdate()
{
    // From 2 the count falls to 1 and nothing is refreshed; from 1 it falls to 0 and the page is
    // updated once. A call without a matching BeginUpdate is ignored and does not make the count
    // negative.
    if (updateCount_ == 0 || --updateCount_ > 0)
        return;
    UpdateLayout();
    Repaint();
    FireChangeFindMode(findMode_, vewRESU->Items()->GetCount());
}

// Turns as-you-type hits into a regular result once one of them has been opened. In other modes,
// or with an empty list, it does nothing.
void TLxReadSearchFrame::EndDynamic()
{
    if (vewRESU->Items()->GetCount() > 0 && findMode_ == mrsfDYNAMIC) {
        findMode_ = mrsfFINDRESULT;
        UpdateLayout();
        Repaint();
        FireChangeFindMode(findMode_, vewRESU->Items()->GetCount());
    }
}

// ---- Opening a hit ----

void TLxReadSearchFrame::vewRESUClickItem(TObject*, TOstDrawListBoxItem* AItem, bool, int, int)
{
    // While TakeResults swaps the collections, a click could reach an item whose hit is about to
    // be freed.
    if (!listSwap_)
        OpenItem(AItem, 0);
}

void TLxReadSearchFrame::vewRESUChangeEnter(TObject*, TOstDrawListBoxItem* AItem)
{
    // The selection can be empty, and the public ids are then cleared, so that they describe the
    // selected hit or nothing.
    auto* hit = AItem ? static_cast<TLxFindedItem*>(AItem->Data) : nullptr;
    SelectedPageNaviID = hit ? hit->GetTargetNavigationID() : QString();
    SelectedManualLabel = hit ? hit->Manual : QString();
    if (OnChangeZoom)
        OnChangeZoom(this);
}

void TLxReadSearchFrame::OpenItem(TOstDrawListBoxItem* AItem, int AMode)
{
    if (AItem)
        OpenHit(AItem, static_cast<TLxFindedItem*>(AItem->Data), AMode);
}

// Collects what is needed to open a hit and passes it on through OnFindClick. AMode is 0 for a
// click or mnuROPEN, 2 for mnuRNEWP, 3 for mnuRBMRK and 14 for mnuRPRINT. The mode and the
// bookmark fields are set before the event, so its receiver can read them.
void TLxReadSearchFrame::OpenHit(TOstDrawListBoxItem*, TLxFindedItem* AHit, int AMode)
{
    if (listSwap_ || !AHit || !collection_)
        return;
    // Filled in below for mode 3 alone; otherwise they stay empty, and no values remain from an
    // earlier hit.
    BookmarkHead.clear();
    BookmarkCaption.clear();
    // While this is set PagingStep adds no hits and slows down, which leaves the time to the page
    // being opened.
    opening_ = true;
    OpenMode = AMode;
    QString caption;
    if (collection_->FilterKind == msksNOTE)
        caption = AHit->GetHitText();
    else
        caption = AHit->HeadText.isEmpty() ? AHit->Manual : AHit->HeadText;
    // The page of the hit, the heading it stands under, and where the hit begins and ends.
    const QString pageId = AHit->GetTargetNavigationID();
    // HeadNavIds is a list parted by tabs, and the last entry is taken: "a", "b" and "c" give "c".
    // An empty list gives an empty id.
    const QString headId = AHit->HeadNavIds.section(u'\t', -1).trimmed();
    const QString beginId = AHit->GetNavigationID();
    // The bookmark prefers the heading for Media 1. Without one, or for other media, it takes the
    // place where the hit begins, and the page if that is empty.
    if (AMode == 3) {
        if (AHit->Media == 1 && !headId.isEmpty())
            BookmarkHead = headId;
        else
            BookmarkHead = beginId.isEmpty() ? pageId : beginId;
        BookmarkCaption = caption;
    }
    if (manager_)
        manager_->ReadingZoom = zoomScale_;
    // The words the page highlights: every markup word of the search, each once.
    QStringList markup;
    if (TLxExFindKeywordGroupCollection* groups = collection_->GetGroups())
        for (int g = 0; g < groups->GetCount(); ++g)
            if (TLxExFindMarkupWordCollection* words = groups->GetItem(g)->GetMarkupWords())
                for (int w = 0; w < words->GetCount(); ++w)
                    if (const TLxExFindMarkupWord* word = words->GetItem(w); word && !markup.contains(word->Text))
                        markup << word->Text;
    // The main window opens the page in a tab of its manual frame.
    if (OnFindClick)
        OnFindClick(this, caption, pageId, headId, beginId, AHit->GetEndNavigationID(), AHit->GetAllKeywordsText(),
                    AHit->NoteText1, AHit->NoteText2, win::DWORD(AHit->LangId), markup, AHit->Flag != 0, AMode == 2,
                    false);
    // Opening a hit confirms the as-you-type result, and paging may then return to its fast pace.
    EndDynamic();
    opening_ = false;
}

// ---- Result list input ----

void TLxReadSearchFrame::vewRESUMouseUp(TObject*, TMouseButton Button, TShiftState, int X, int Y)
{
    if (listSwap_ || Button != mbRight)
        return;
    const int hovered = vewRESU->HitTest(X, Y, 3);
    // The item under the pointer is selected first, since the menu commands work on the selection.
    // Outside the items the index is negative, and no menu opens.
    vewRESU->SetItemIndex(hovered);
    if (hovered < 0)
        return;
    const TPoint at = vewRESU->ClientToScreen(Point(X, Y));
    mnuRESU->PopupComponent = this;
    mnuRESU->Popup(at.X, at.Y);
}

void TLxReadSearchFrame::mnuRESUPopup(TObject*)
{
    // Zooming in ends at 200, the upper limit of SetZoomScale. Zooming out from the menu ends at
    // 50, although SetZoomScale itself accepts values down to 10.
    mnuRZMUP->Enabled = zoomScale_ < 200;
    mnuRZMDW->Enabled = zoomScale_ > 50;
    TOstDrawListBoxItem* item = vewRESU->Items()->GetItem(vewRESU->GetItemIndex());
    const bool hit = item && item->Data;
    mnuRBMRK->Enabled = hit;
    mnuRPRINT->Enabled = hit;
}

void TLxReadSearchFrame::mnuRESUClick(TObject* Sender)
{
    TOstDrawListBoxItem* item = vewRESU->Items()->GetItem(vewRESU->GetItemIndex());
    // Zoom is handled before the test for an item, because it needs no selection. It is posted to
    // the main window as a registered message, 4 for larger and 5 for smaller; zoomScale_ is not
    // changed here.
    if (Sender == mnuRZMUP || Sender == mnuRZMDW) {
        if (manager_ && manager_->GetMainWindow())
            win::PostMessage(manager_->GetMainWindow(), win::RegisterWindowMessage(QStringLiteral("WM_LXREADER_COMMAND")),
                             Sender == mnuRZMUP ? 4 : 5, 0);
        return;
    }
    if (!item)
        return;
    if (Sender == mnuROPEN) {
        OpenItem(item, 0);
    } else if (Sender == mnuRNEWP) {
        OpenItem(item, 2);
    } else if (Sender == mnuRBMRK) {
        OpenItem(item, 3);
    } else if (Sender == mnuRPRINT) {
        OpenItem(item, 14);
    } else if (Sender == mnuRCOPY) {
        auto* hit = static_cast<TLxFindedItem*>(item->Data);
        if (!hit || !collection_)
            return;
        // The copy is two lines: "Title - Manual" and then the text of the hit, or the manual
        // alone on the first line if there is no title. Hits of a note search give NoteText1 as
        // the text.
        QString text = hit->HeadText.isEmpty() ? hit->Manual : hit->HeadText + QStringLiteral(" - ") + hit->Manual;
        text += QStringLiteral("\r\n");
        text += collection_->FilterKind == msksNOTE ? hit->NoteText1 : hit->GetHitText();
        Clipboard()->SetAsText(text);
    }
}

void TLxReadSearchFrame::vewRESUKeyDown(TObject*, WORD& Key, TShiftState Shift)
{
    // The zoom keys belong to the main window.
    if ((Shift & (ssShift | ssCtrl | ssAlt)) != ssCtrl)
        return;
    // With Ctrl alone these keys are cleared, so the list does nothing of its own with them. With
    // Shift or Alt added they pass through.
    if (Key == VK_OEM_PLUS || Key == VK_ADD || Key == VK_OEM_MINUS || Key == VK_SUBTRACT || Key == '0'
        || Key == VK_NUMPAD0)
        Key = 0;
}

void TLxReadSearchFrame::vewRESUMouseWheel(TObject*, TShiftState Shift, int WheelDelta, TPoint, bool& Handled)
{
    if (!vewRESU->GetVisible() || listSwap_)
        return;
    // With focus handling turned on, the wheel also brings the focus to the list, with or without
    // Ctrl.
    if (KesIsFocusEnabled())
        vewRESU->FocusList();
    if ((Shift & (ssShift | ssCtrl | ssAlt)) != ssCtrl || WheelDelta == 0)
        return;
    // Set for each Ctrl notch, also for one that the gate below drops, so that the list does not
    // scroll while the user zooms.
    Handled = true;
    const win::TDateTime now = Now();
    // A notch counts only if at least 10 ms have passed since the last one, and each notch moves
    // the gate on. Notches at 0, 4 and 12 ms give one step: the gate stands at 10, then 14, then
    // 22.
    if (now >= wheelGate_)
        SetZoomScale(KesStepZoomPercent(zoomScale_, WheelDelta > 0));
    wheelGate_ = now + kWheelGateDays;
}

// ---- Focus ----

void TLxReadSearchFrame::FocusListOrBox()
{
    // The list comes first, and the box gets the focus if the list does not take it. With focus
    // handling turned off, nothing moves.
    if (!KesIsFocusEnabled())
        return;
    if (!vewRESU->FocusList())
        boxFIND->FocusFindControl(false);
}

void TLxReadSearchFrame::vewRESUSetFocus(TObject*)
{
    // A hidden or empty list has nothing to do with the keyboard, so it passes the focus on to the
    // box.
    if (KesIsFocusEnabled() && (!vewRESU->GetVisible() || vewRESU->Items()->GetCount() == 0))
        boxFIND->FocusFindControl(false);
}

void TLxReadSearchFrame::pnlSEARSetFocus(TObject*)
{
    FocusListOrBox();
}

void TLxReadSearchFrame::pnlSEARMouseDown(TObject*, TMouseButton, TShiftState, int, int)
{
    FocusListOrBox();
}

void TLxReadSearchFrame::WMSetFocus(TMessage& Message)
{
    TFrame::WMSetFocus(Message);
    if (!KesIsFocusEnabled())
        return;
    FocusListOrBox();
    // Reached by Tab: the focus goes on to the next control of the main form.
    if (GetKeyState(VK_TAB) != 0 || GetKeyState(VK_SHIFT) != 0)
        if (TCustomForm* form = GetParentForm(); form && form->HandleAllocated())
            win::PostMessage(form->Handle(), WM_KEYDOWN, VK_TAB, 0x08000000);
}

void TLxReadSearchFrame::boxFINDEditKeyDown(TObject* Sender, WORD& Key, TShiftState Shift)
{
    // A key that does not change the text, such as an arrow, still shows that the user is busy in
    // the box, so the search waits another 1.5 s.
    if (pending_) {
        mayBlank_ = true;
        deadline_ = Now() + kWaitDays;
    }
    if (Key != VK_TAB || !KesIsFocusEnabled())
        return;
    const bool back = (Shift & ssShift) != 0;
    // Reports success only if the control really has the focus afterwards. The chains below use
    // this: each || goes on to the next candidate when the one before cannot be used.
    auto take = [](TWinControl* Control) {
        if (!Control || !Control->Showing() || !Control->CanFocus())
            return false;
        KesSetFocusSafely(Control);
        return Control->Focused();
    };
    auto toList = [this]() { return vewRESU->FocusList(); };
    // The box passes every key on as the edit's; the focus tells where it came from.
    TObject* from = boxFIND->btnFLTR->Focused() ? boxFIND->btnFLTR
                    : boxFIND->btnTERM->Focused() ? boxFIND->btnTERM
                                                  : Sender;
    bool moved = false;
    // Tab order inside the page: edit, filter button, terms button, list; Shift+Tab goes the other
    // way. With the filter button hidden, Tab from the edit reaches the terms button. Shift+Tab in
    // the edit leaves moved false and so goes out of the page.
    if (from == boxFIND->edtFIND) {
        if (!back)
            moved = take(boxFIND->btnFLTR) || take(boxFIND->btnTERM) || toList();
    } else if (from == boxFIND->btnFLTR) {
        moved = back ? take(boxFIND->edtFIND) : take(boxFIND->btnTERM) || toList();
    } else if (from == boxFIND->btnTERM) {
        moved = back ? take(boxFIND->btnFLTR) || take(boxFIND->edtFIND) : toList();
    }
    // Cleared even if no control takes the focus, so that the key is not handled a second time
    // after this.
    Key = 0;
    if (moved)
        return;
    // Out of the box: the first control of the main form that is not this page.
    TCustomForm* form = GetParentForm();
    if (!form)
        return;
    // Walks the form's tab order from its start, or from its end with Shift, and passes over this
    // frame and its children. Only the first control outside is tried; if it refuses, the focus
    // stays where it is.
    for (TWinControl* next = form->FindNextControl(nullptr, !back, true, false); next;
         next = form->FindNextControl(next, !back, true, false)) {
        if (next == this || ContainsControl(next))
            continue;
        if (take(next))
            return;
        break;
    }
}

// ---- Check lists ----

void TLxReadSearchFrame::BindCheckLists()
{
    // The tree's events go straight to the handler, apart from clicks and the menu. The lambdas
    // hold a copy of the bare pointer, so replacing checkLists_ means calling this again.
    TLxUserDataTreeHandler* h = checkLists_.get();
    vewCLST->OnQueryEndEdit = [h](TObject*, TTreeNode* N, bool C, QString& T, bool& U) { h->QueryEndEdit(N, C, T, U); };
    vewCLST->OnEndedEdit = [h](TObject*, TTreeNode* N) { h->EndedEdit(N); };
    vewCLST->OnQueryDragDrop = [h](TObject*, TTreeNode* D, TTreeNode* N, TTreeNode* P, TOstTreeViewDragDropPosition,
                                   int, int, TOstTreeViewDragDropAction& A) { h->QueryDragDrop(D, N, P, A); };
    vewCLST->OnEndedDragDrop = [h](TObject*, TTreeNode* N) { h->EndedDragDrop(N); };
    vewCLST->OnKeyDown = [h](TObject*, win::WORD& Key, TShiftState Shift) { h->KeyDown(Key, Shift); };
    vewCLST->OnItemClick = [this](TObject*, TLxTreeViewTypeKind, TLxCustomTreeItem* I, TObject*,
                                  TLxTreeItemSourceAction A, bool N) {
        // Folders open and close within the tree, so only real entries are reported.
        if (I && !I->IsFolder() && OnItemClick)
            OnItemClick(vewCLST, vewCLST->TypeKind, I, nullptr, A, N);
    };
    vewCLST->OnModified = [h](TObject*, TLxCustomTreeItem* T, TLxCustomTreeItem* P, TLxCustomTreeItem* Parent,
                              TLxReferAsyncTaskCommand C) { h->Modified(T, P, Parent, C); };
    vewCLST->OnRequestTask = [h](TObject*) { h->RequestTask(); };
    vewCLST->OnPopupMenu = [this](TObject* S, TTreeNode* N, int X, int Y) { vewCLSTPopupMenu(S, N, X, Y); };
    // Second way to the same event: an entry opened through the handler, as by the mnuCREF
    // command, comes back here and leaves as if the tree had been clicked.
    h->OnItemClick = [this](TObject*, TLxTreeViewTypeKind, TLxCustomTreeItem* I, TObject*, TLxTreeItemSourceAction A,
                            bool N) {
        if (OnItemClick)
            OnItemClick(vewCLST, vewCLST->TypeKind, I, nullptr, A, N);
    };
}

void TLxReadSearchFrame::vewCLSTPopupMenu(TObject*, TTreeNode* Node, int X, int Y)
{
    // The handler is made before a manager is known, so it gets the present one each time before
    // its menu state is asked for.
    checkLists_->SetReadManager(manager_);
    const TLxUserDataMenuState s = checkLists_->GetMenuState(Node, X, Y);
    mnuCREF->Visible = s.OpenVisible;
    mnuCL1->Visible = s.OpenVisible;
    mnuCNAME->Enabled = s.NameEnabled;
    mnuCCOLLAPSE->Enabled = s.ExpandEnabled;
    mnuCEXPAND->Enabled = s.ExpandEnabled;
    mnuCDEL->Enabled = s.DeleteEnabled;
    mnuCALLDEL->Enabled = mnuCALLDEL->Visible && s.DeleteAllEnabled;
    mnuCLST->PopupComponent = this;
    // The menu opens where the handler says, which may differ from X and Y.
    mnuCLST->Popup(s.Position.X, s.Position.Y);
}

void TLxReadSearchFrame::vewCLSTPopupClick(TObject* Sender)
{
    // Refreshed here too, because a menu command can be started without vewCLSTPopupMenu having
    // run just before.
    checkLists_->SetReadManager(manager_);
    if (Sender == mnuCREF)
        checkLists_->OpenItem(mtisaMENU, false);
    else if (Sender == mnuCNEWDIR)
        checkLists_->NewFolder();
    else if (Sender == mnuCNAME)
        checkLists_->Rename();
    else if (Sender == mnuCCOLLAPSE)
        checkLists_->CollapseAll();
    else if (Sender == mnuCEXPAND)
        checkLists_->ExpandAll();
    else if (Sender == mnuCDEL)
        checkLists_->DeleteSelected();
    else if (Sender == mnuCALLDEL)
        checkLists_->DeleteAll();
}

// ---- Drawing ----

namespace {

// TColor keeps blue in the high byte and red in the low one, so these values read backwards
// against the usual web notation.
constexpr TColor kTitleColor = TColor(0xFF3333);     // #3333FF
constexpr TColor kManualColor = TColor(0x006600);    // #006600
constexpr TColor kHighlightColor = TColor(0x3333FF); // #FF3333
constexpr TColor kPathColor = TColor(0x567AB8);      // #B87A56
constexpr TColor kTextColor = TColor(0x666666);
constexpr TColor kUnfocusedSelection = TColor(0xDDDDDD);
constexpr int kSnippetMax = 256;

// The hit layout's view of the list's canvas.
class CanvasText : public TLxFindedTextCanvas {
public:
    // Borrows the canvas and measures with whatever font it has at that moment, so the caller has
    // to set the font before Measure and set the same one again before Draw.
    explicit CanvasText(TCanvas* Canvas) : canvas_(Canvas) {}
    int TextWidth(const QString& Text) override { return canvas_->TextWidth(Text); }
    int TextHeight(const QString& Text) override { return canvas_->TextHeight(Text); }
    int FontHeight() override { return canvas_->TextHeight(QStringLiteral("Ag")); }
    void TextOut(int X, int Y, const QString& Text, std::uint32_t Color) override
    {
        // The colour stays on the canvas font afterwards; whoever draws next sets its own.
        canvas_->GetFont()->SetColor(TColor(Color));
        canvas_->TextOut(X, Y, Text);
    }

private:
    TCanvas* canvas_;
};

// Text without word delimiters, blanks and tabs, upper-cased, for comparing names.
QString Squeezed(const QString& Text)
{
    // "User Guide" and "USER GUIDE" both give "USERGUIDE", so names that differ only in spacing,
    // delimiters or case count as the same.
    const QString delimiters = KesGetWordDelimiters() + QStringLiteral(" \t");
    QString out;
    for (QChar c : Text)
        if (!delimiters.contains(c))
            out += c;
    return out.toUpper();
}

bool IsTypedKind(int Kind)
{
    // Relies on the order of the enumeration: a new value placed between msksERR and msksCMD is
    // counted in as well. Such hits get a type name before their path and another path colour.
    return Kind >= msksERR && Kind <= msksCMD;
}

} // namespace

// Makes an empty entry for a hit seen for the first time. DrawHit keeps the reference while it
// calls HitPath, which asks for the same hit and therefore adds no entry.
TLxReadSearchFrame::HitCache& TLxReadSearchFrame::CacheOf(TLxFindedItem* Hit)
{
    return hitCache_[Hit];
}

QString TLxReadSearchFrame::AroundText(std::int32_t LangId)
{
    if (!manager_)
        return QString();
    // Keeps the text of one language, the last one asked for, so a run of hits in the same
    // language looks it up once. DrawHit stores its own copy for each hit.
    if (aroundLang_ != win::DWORD(LangId)) {
        aroundLang_ = win::DWORD(LangId);
        aroundText_ = manager_->GetText(QStringLiteral("AROUND") + KesLangIdToHex(win::DWORD(LangId), true));
    }
    return aroundText_;
}

// Gives at most two lines of path text that fit Width. The result is cached by width alone, so the
// caller sets the font first and RefreshResults drops the cache when the zoom changes.
QStringList TLxReadSearchFrame::HitPath(TLxFindedItem* Hit, TCanvas* Canvas, int Width)
{
    HitCache& cache = CacheOf(Hit);
    if (cache.PathWidth == Width)
        return cache.Path;
    cache.Path.clear();
    // Stored before the path is known, so that a hit without a path is remembered too and not
    // worked out at each drawing.
    cache.PathWidth = Width;
    // A heading that only repeats the page title is no path.
    QString path = Hit->Head == Hit->HeadText ? QString() : Hit->Head;
    path.replace(u'\t', u' ');
    if (IsTypedKind(Hit->Kind) && manager_) {
        const QString name = manager_->GetText(QStringLiteral("READER.FIND.TYPENAME"));
        if (!name.isEmpty())
            path = name + u' ' + path;
    }
    path = path.trimmed();
    if (path.isEmpty())
        return cache.Path;
    QString wrapped;
    OstWrapTextToWidth(Canvas, path, QStringLiteral(" "), Width, wrapped);
    const QStringList lines = wrapped.split(QStringLiteral("\r\n"));
    cache.Path << lines.value(0).trimmed();
    if (lines.size() > 1) {
        QString second = lines.at(1).trimmed();
        // If more lines follow, the second gives up its last three characters for the dots:
        // "Engine Cooling" becomes "Engine Cool...". The lower bound of 0 covers a line shorter
        // than three.
        if (lines.size() > 2)
            second = second.left(std::max<qsizetype>(0, second.size() - 3)) + QStringLiteral("...");
        cache.Path << second;
    }
    return cache.Path;
}

void TLxReadSearchFrame::vewRESUDrawItem(TObject*, TOstDrawListBoxItem* AItem, TCanvas* ACanvas, const TRect& ARect,
                                         TOwnerDrawState AState, int& ASizeX, int& ASizeY, bool& DefaultDraw)
{
    DefaultDraw = false;
    DrawHit(AItem, ACanvas, ARect, AState, ASizeX, ASizeY, true);
}

// Measures the first hit before the list paints it. DrawHit runs on a 1 x 1 bitmap without
// painting, which fills the layout and marks it Prepared but not Drawn.
void TLxReadSearchFrame::PrepareFirstItem()
{
    if (!collection_ || listSwap_ || hideList_ || vewRESU->Items()->GetCount() == 0)
        return;
    TBitmap scratch(1, 1);
    // Only the width matters, since DrawHit works out the height itself. A client width of 600
    // with a padding of 16 gives an area from 16 to 584.
    const TRect area = Rect(vewRESU->PaddingItem()->Left(), vewRESU->PaddingItem()->Top(),
                            std::max(1, vewRESU->ClientWidth() - vewRESU->PaddingItem()->Right()),
                            vewRESU->PaddingItem()->Top() + 1);
    int x = 0, y = 0;
    DrawHit(vewRESU->Items()->GetItem(0), scratch.GetCanvas(), area, 0, x, y, false);
}

// Measures a hit and, with Paint, draws it in the same pass. The sizes are set before any
// painting, so PrepareFirstItem and the list get the same values. During a swap, while the list is
// hidden, or without a hit, the sizes stay as the caller gave them.
void TLxReadSearchFrame::DrawHit(TOstDrawListBoxItem* AItem, TCanvas* ACanvas, const TRect& ARect,
                                 TOwnerDrawState AState, int& ASizeX, int& ASizeY, bool Paint)
{
    if (listSwap_ || hideList_ || !AItem || !collection_)
        return;
    auto* hit = static_cast<TLxFindedItem*>(AItem->Data);
    if (!hit)
        return;
    HitCache& cache = CacheOf(hit);

    QString snippet = hit->GetHitText();
    // The pair is replaced first, so a Windows line end becomes one blank; replacing the single
    // characters alone would leave two.
    snippet.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    snippet.replace(u'\r', u' ').replace(u'\n', u' ').replace(u'\t', u' ');

    QString title;
    QString manualLine;
    if (!hit->HeadText.isEmpty()) {
        title = hit->HeadText;
        // A hit without a manual name shows the text for a manual that is not stored, which
        // ApplyLanguage keeps in the current language.
        const QString label = hit->Manual.isEmpty() ? hit->NoteText3 : hit->Manual;
        manualLine = QStringLiteral(" - ") + label;
        // A PDF page names its manual in the title unless the title says it already.
        if (hit->Media == 1 && KesClassifyPdfLink(hit->GetTargetNavigationID()) == 3) {
            const int bracket = int(hit->Manual.indexOf(u']'));
            // Takes what follows the first "]": "[A1] Guide" gives "Guide". Without a bracket the
            // index is -1, and the whole name is used.
            const QString manualName = hit->Manual.mid(bracket + 1).trimmed();
            if (Squeezed(manualName) != Squeezed(title)) {
                if (cache.Around.isEmpty())
                    cache.Around = AroundText(hit->LangId);
                if (!cache.Around.isEmpty())
                    title = QString(cache.Around).replace(QStringLiteral("%s"), title);
            }
        }
    } else {
        title = hit->Manual;
    }

    const bool disabled = (AState & odDisabled) != 0;
    const bool selected = (AState & odSelected) != 0;
    const bool hovered = (AState & odHotLight) != 0;
    // The content stands 10 pixels in from both sides of the item, so that a snippet line
    // that fills the width still ends inside the list.
    const TRect content = Rect(ARect.Left + 10, ARect.Top, ARect.Right - 10, ARect.Bottom);

    // Sizes first: title, manual line, snippet, path.
    TFont* listFont = vewRESU->Font();
    ACanvas->GetFont()->Assign(listFont);
    // Measured in the style it is painted in, because the manual line starts exactly where the
    // title ends.
    ACanvas->GetFont()->SetStyle(TFontStyles{fsBold, fsUnderline});
    const int titleWidth = ACanvas->TextWidth(title);
    const int titleHeight = ACanvas->TextHeight(title.isEmpty() ? QStringLiteral("Ag") : title);
    ACanvas->GetFont()->SetStyle(TFontStyles{});
    ACanvas->GetFont()->SetSize(listFont->GetSize() - 2);
    const int manualWidth = manualLine.isEmpty() ? 0 : ACanvas->TextWidth(manualLine);
    const int manualHeight = manualLine.isEmpty() ? 0 : ACanvas->TextHeight(manualLine);

    ACanvas->GetFont()->SetSize(listFont->GetSize() - 1);
    CanvasText text(ACanvas);
    // The snippet and path stand 20 pixels further in than the title. An item 560 wide leaves 540
    // for the content and 520 for these lines; the minimum of 1 keeps a very narrow list from
    // giving zero or less.
    const int available = std::max(1, content.Width() - 20);
    const QStringList path = HitPath(hit, ACanvas, available);
    const int pathLineHeight = ACanvas->TextHeight(QStringLiteral("Ag"));
    const int pathHeight = path.isEmpty() ? 0 : int(path.size()) * pathLineHeight + (int(path.size()) - 1) * 2;

    TLxFindedListItemLayout* layout = hit->GetLayout();
    TLxFindedLayoutSize size;
    if (layout) {
        cache.Prepared = true;
        auto measure = [&](const QString& Text) {
            layout->Measure(text, Text, size, collection_->LocaleId, hit->Highlightable != 0, hit->IsDeviceHit != 0,
                            available, &collection_->ViewerList, collection_->GetGroups(), hit->GetAllKeywordsText());
        };
        measure(snippet);
        // An uncut text that is still long is shortened for the list.
        if (!layout->LeadingEllipsis && !layout->TrailingEllipsis && layout->DisplayText.size() > kSnippetMax) {
            snippet = snippet.left(kSnippetMax - 3).trimmed() + QStringLiteral("...");
            layout->Reset();
            measure(snippet);
        }
    }
    const int snippetX = content.Left + 20;
    const int snippetY = content.Top + titleHeight + 4;
    const int gap = size.Height < 23 ? 4 : 2;

    ASizeX = std::max(titleWidth + manualWidth, int(size.Width) + 20);
    // The 28 covers the offsets above and below the texts. A title of 18 and a snippet of 30 give
    // 76; two path lines of 14 add 30 with the space between them and a gap of 2, which makes 108.
    ASizeY = titleHeight + size.Height + 28;
    if (!path.isEmpty())
        ASizeY += pathHeight + gap;
    if (!Paint)
        return;

    // Then the picture.
    const TRect fill = Rect(ARect.Left, ARect.Top, ARect.Right, ARect.Top + ASizeY - 10);
    TColor titleColour = kTitleColor, manualColour = kManualColor, textColour = kTextColor,
           highlightColour = kHighlightColor;
    TColor pathColour = IsTypedKind(hit->Kind) ? kPathColor : kTextColor;
    ACanvas->GetBrush()->SetStyle(bsSolid);
    if (selected) {
        ACanvas->GetBrush()->SetColor(vewRESU->Focused() ? clSilver : kUnfocusedSelection);
        ACanvas->FillRect(fill);
        // On the selection colour all parts turn white, the highlighted words too, since their own
        // colours would be hard to read there.
        titleColour = manualColour = textColour = highlightColour = pathColour = clWhite;
    } else if (hovered) {
        ACanvas->GetBrush()->SetColor(clInfoBk);
        ACanvas->FillRect(fill);
    }
    // Comes after the selection, so a disabled item is grey in both cases; the highlight colour is
    // replaced in the call to Draw.
    if (disabled)
        titleColour = manualColour = textColour = pathColour = clGrayText;
    // Text is drawn without a background of its own, which would otherwise cover the fill just
    // painted.
    ACanvas->GetBrush()->SetStyle(bsClear);

    // Measuring left a smaller, plain font on the canvas, so each part sets its font again, at the
    // same size it was measured with.
    ACanvas->GetFont()->Assign(listFont);
    ACanvas->GetFont()->SetStyle(TFontStyles{fsBold, fsUnderline});
    ACanvas->GetFont()->SetColor(titleColour);
    ACanvas->TextOut(content.Left, content.Top + 5, title);
    if (!manualLine.isEmpty()) {
        ACanvas->GetFont()->SetStyle(TFontStyles{});
        ACanvas->GetFont()->SetSize(listFont->GetSize() - 2);
        ACanvas->GetFont()->SetColor(manualColour);
        // The smaller text is lowered by the difference in height, so both end at the same bottom:
        // with heights of 18 and 14 it starts 4 pixels lower than the title.
        ACanvas->TextOut(content.Left + titleWidth, content.Top + titleHeight - manualHeight + 5, manualLine);
    }
    ACanvas->GetFont()->Assign(listFont);
    ACanvas->GetFont()->SetSize(listFont->GetSize() - 1);
    if (layout)
        layout->Draw(text, snippetX, std::uint32_t(disabled ? clGrayText : highlightColour), std::uint32_t(textColour),
                     snippetY + 5);
    if (!path.isEmpty()) {
        ACanvas->GetFont()->SetColor(pathColour);
        int y = snippetY + size.Height + gap;
        for (const QString& line : path) {
            ACanvas->TextOut(snippetX, y, line);
            y += pathLineHeight + 2;
        }
    }
    ACanvas->GetBrush()->SetStyle(bsSolid);
    // Tells ApplyLanguage that this hit has to be reset when the language changes.
    cache.Drawn = true;
}

// Lists the text keys for an empty result, in the order they are painted; an empty key stands for
// a gap. No keys means no message, as before a search or with an empty box, unless the search came
// from outside.
QStringList TLxReadSearchFrame::EmptyResultKeys() const
{
    QStringList keys;
    if (findMode_ != mrsfNIRERESULT && findMode_ != mrsfFINDRESULT)
        return keys;
    QString text;
    boxFIND->GetFindText(text);
    const bool externalOrigin = origin_ == 2;
    if (text.isEmpty() && !externalOrigin)
        return keys;
    keys << (findMode_ == mrsfNIRERESULT ? QStringLiteral("READER.FIND.NIRERESSTR")
                                         : QStringLiteral("READER.FIND.NOTFINDSTR"));
    if (timeOut_)
        keys << QStringLiteral("READER.FIND.TIMEOUT");
    if (findMode_ == mrsfFINDRESULT) {
        const char* key;
        // The whole mask is compared, so a group is named only if it was the only one: 2 gives its
        // own text, while 6 (2 and 4 together) takes the general one.
        switch (kindGroups_) {
        case 2:
            key = externalOrigin ? "READER.FIND.NOTDEVTOOL" : "READER.FIND.NOTDEV";
            break;
        case 4:
            key = externalOrigin ? "READER.FIND.NOTCMD2TOOL" : "READER.FIND.NOTCMD2";
            break;
        case 8:
            key = externalOrigin ? "READER.FIND.NOTALLTOOL" : "READER.FIND.NOTNOTE";
            break;
        case 16:
            key = externalOrigin ? "READER.FIND.NOTPAGETOOL" : "READER.FIND.NOTPAGE";
            break;
        default:
            key = externalOrigin ? "READER.FIND.NOTALLTOOL" : "READER.FIND.NOTALL";
            break;
        }
        // For mask 2, a box search that ran out of time and the suffix "_ENG", the list is
        // NOTFINDSTR, TIMEOUT, a gap and NOTDEV_ENG, each text key with its "READER.FIND." prefix.
        keys << QString() << QLatin1String(key) + keySuffix_;
    }
    return keys;
}

void TLxReadSearchFrame::vewRESUDrawPaint(TObject*, TCanvas* ACanvas)
{
    if (hideList_ || vewRESU->Items()->GetCount() > 0 || !manager_) {
        // Each way out that does not draw the link also hides it, or the one from an earlier empty
        // result would stay on the page.
        vewRESU->SetShowLink(false);
        return;
    }
    const QStringList keys = EmptyResultKeys();
    if (keys.isEmpty()) {
        vewRESU->SetShowLink(false);
        return;
    }
    const TRect client = vewRESU->GetClientRect();
    // A list up to 400 wide or under 320 high gets narrow margins and no larger font. At 600 x 400
    // the margin is 40, which leaves 520 for the wrapped text.
    const bool small = client.Width() <= 400 || client.Height() < 320;
    const int margin = small ? 20 : 40;
    const int gap = small ? 1 : 3;
    ACanvas->GetFont()->Assign(vewRESU->Font());
    if (!small)
        ACanvas->GetFont()->SetSize(vewRESU->Font()->GetSize() + 1);
    ACanvas->GetFont()->SetColor(clWindowText);
    ACanvas->GetBrush()->SetStyle(bsClear);
    const QString first = manager_->GetText(keys.first());
    // The height of the first text serves as the step for all lines; if that text is empty, a
    // sample stands in so that the step is not zero.
    const int h = ACanvas->TextHeight(first.isEmpty() ? QStringLiteral("Ag") : first);
    const int width = std::max(1, client.Width() - 2 * margin);
    int y = margin;
    for (const QString& key : keys) {
        if (key.isEmpty()) {
            y += h - 2;
            continue;
        }
        QString wrapped;
        OstWrapTextToWidth(ACanvas, manager_->GetText(key), QStringLiteral(" "), width, wrapped);
        for (const QString& line : wrapped.split(QStringLiteral("\r\n"))) {
            if (line.isEmpty()) {
                y += h - 2;
                continue;
            }
            ACanvas->TextOut(margin, y, line);
            y += h + gap;
        }
    }
    ACanvas->GetBrush()->SetStyle(bsSolid);
    // Other manuals may have what was not found, except for notes.
    if (findMode_ == mrsfFINDRESULT && kindGroups_ != 8 && !vewRESU->GetLink()->GetText().isEmpty())
        vewRESU->DrawLinkAt(ACanvas, margin, y + h - 2);
    else
        vewRESU->SetShowLink(false);
}

void TLxReadSearchFrame::boxFINDPopupDelete(TObject*, TOstPopupList*, TOstPopupListBox* AListBox)
{
    if (!manager_ || !AListBox || !manager_->GetAutoCompleteDatabase())
        return;
    TLxDBAutoCompleteTable* table = manager_->GetAutoCompleteDatabase()->GetTable();
    const int index = AListBox->GetItemIndex();
    // The table can be missing and the popup can have no selected entry, so both are tested before
    // the index is used.
    if (!table || index < 0 || index >= AListBox->Count())
        return;
    deadline_ = Now() + kWaitDays;
    // Turns the pointer slot back into the record number that boxFINDQueryPopup put there. The
    // entry leaves the popup only if the table reports the record as deleted, so the two stay in
    // step.
    const auto id = reinterpret_cast<std::intptr_t>(AListBox->Items()->Objects(index));
    if (table->DeleteRecord(std::int32_t(id)))
        AListBox->Items()->Delete(index);
}
