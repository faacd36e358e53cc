#include "kesLxReadSearchFrame.h"

#include "LxAimaiCompletCollection.h"
#include "LxDBAutoCompleteDatabse.h"
#include "LxCategoryTypeInfoDesktop.h"
#include "LxFindedCollection.h"
#include "LxFindedListItemLayout.h"
#include "LxReadManager.h"
#include "OstDrawListBox.h"
#include "OstLangUtl.h"
#include "OstPopupList.h"
#include "OstWinUtl.h"
#include "kesLxReadBitBtn.h"
#include "kesLxReadFindFrame.h"
#include "kesLxReadSearch.h"

#include "VclGraphics.h"

#include "WinTime.h"

#include <algorithm>
#include <climits>

using namespace vcl;

namespace {

constexpr int kDynamicLimit = 10;
constexpr int kFullLimit = 5000;
constexpr int kFirstPage = 100;
constexpr int kNextPage = 50;
constexpr unsigned kPagingMs = 5;
constexpr unsigned kPagingSlowMs = 100;
constexpr unsigned kWaitTickMs = 100;
constexpr double kWaitDays = 1500.0 / 86400000.0;
constexpr TColor kFrameColor = TColor(0x333333);

} // namespace

TLxReadSearchFrame::TLxReadSearchFrame(TComponent* AOwner, TLxReadSearchClock Clock)
    : TFrame(AOwner), clock_(std::move(Clock))
{
    SetBounds(0, 0, 600, 400);
    SetColor(kFrameColor);
    Font()->SetName(QStringLiteral("Tahoma"));
    Font()->SetSize(8);

    pnlSEAR = new TPanel(this);
    pnlSEAR->SetParent(this);
    pnlSEAR->SetAlign(alClient);
    pnlSEAR->BevelOuter = bvNone;
    pnlSEAR->ShowCaption = false;
    pnlSEAR->SetColor(clWhite);
    pnlSEAR->OnResize = [this](TObject* s) { pnlSEARResize(s); };

    lblSEARCHING = new TLabel(this);
    lblSEARCHING->SetParent(pnlSEAR);
    lblSEARCHING->SetVisible(false);

    vewRESU = new TOstDrawListBox(this);
    vewRESU->SetParent(pnlSEAR);
    vewRESU->SetVisible(false);
    vewRESU->PaddingItem()->SetBounds(16, 16, 16, 16);
    vewRESU->SetHideScrollBar(true);
    vewRESU->OnClickItem = [this](TObject* s, TOstDrawListBoxItem* item, bool mouse, int x, int y) {
        vewRESUClickItem(s, item, mouse, x, y);
    };
    vewRESU->OnChangeEnter = [this](TObject* s, TOstDrawListBoxItem* item) { vewRESUChangeEnter(s, item); };
    vewRESU->OnDrawItem = [this](TObject* s, TOstDrawListBoxItem* item, TCanvas* c, const TRect& r, TOwnerDrawState st,
                                 int& x, int& y, bool& def) { vewRESUDrawItem(s, item, c, r, st, x, y, def); };
    vewRESU->OnDrawPaint = [this](TObject* s, TCanvas* c) { vewRESUDrawPaint(s, c); };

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
    // The box starts on the defaults; its own change reports come only after this.
    boxFIND->SetFilterKind(msksALL);
    boxFIND->SetTermsKind(msksAND);

    listLink_ = std::make_unique<TLxPanelDrawLinkButton>(vewRESU);

    timWAITFIND = new TTimer(this);
    timWAITFIND->SetEnabled(false);
    timWAITFIND->SetInterval(kWaitTickMs);
    timWAITFIND->SetOnTimer([this](TObject* s) { boxFINDFindChanged(s); });

    timPAGING = new TTimer(this);
    timPAGING->SetEnabled(false);
    timPAGING->SetInterval(kPagingMs);
    timPAGING->SetOnTimer([this](TObject* s) { PagingStep(s); });
}

TLxReadSearchFrame::~TLxReadSearchFrame()
{
    timWAITFIND->SetEnabled(false);
    timPAGING->SetEnabled(false);
    // The list's items point into the collection.
    vewRESU->Items()->Clear();
}

win::TDateTime TLxReadSearchFrame::Now() const
{
    return clock_ ? clock_() : win::Now();
}

void TLxReadSearchFrame::SetReadManager(TLxReadManager* AManager)
{
    manager_ = AManager;
    if (manager_)
        ApplyLanguage(false, true);
}

void TLxReadSearchFrame::ApplyLanguage(bool ARefreshResults, bool AInitial)
{
    if (!manager_)
        return;
    TOstFontRec font;
    manager_->AssignFont(font, true);
    if (!font.Name.isEmpty())
        Font()->SetName(font.Name);
    vewRESU->Font()->Assign(Font());
    vewRESU->Font()->SetSize(ZoomedFontSize(Font(), zoomScale_));
    lblSEARCHING->Font()->Assign(Font());
    lblSEARCHING->Font()->SetSize(Font()->GetSize() * 3 / 2);
    boxFIND->SetReadManager(manager_);
    boxFIND->SetHeight(OstScaleForDpi(45));
    boxFIND->ApplyLanguage(AInitial);
    if (AInitial && !ARefreshResults)
        SetAimaiState(false);
    keySuffix_ = (manager_->GetSelection().Main & 0x3FF) == 17 ? QString() : QStringLiteral("_ENG");
    lblSEARCHING->SetVisible(false);
    lblSEARCHING->SetCaption(manager_->GetText(QStringLiteral("READER.FIND.SEARCHING")));
    listLink_->SetText(manager_->GetText(QStringLiteral("READER.SERACH.LINK")), vewRESU->Font(), false);
    if (ARefreshResults && collection_)
        RefreshResults();
}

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

int TLxReadSearchFrame::ZoomedFontSize(TFont* Font, int Zoom)
{
    return std::max(Font->GetSize(), 11) * Zoom / 100;
}

void TLxReadSearchFrame::RefreshResults()
{
    if (collection_)
        collection_->ResetLayouts();
    UpdateLayout();
    Repaint();
}

void TLxReadSearchFrame::SetAimaiState(bool AMode)
{
    if (!manager_)
        return;
    boxFIND->SetAimaiMode(AMode);
    boxFIND->SetAimaiEnabled(manager_->GetAimaiWords() && manager_->GetAimaiWords()->GetCount() > 0);
}

void TLxReadSearchFrame::UpdateLayout()
{
    switch (showMode_) {
    case mrssWELCOME:
        started_ = false;
        boxFIND->SetFindText(QString());
        boxFIND->SetVisible(false);
        boxFIND->SetAlign(alNone);
        vewRESU->SetVisible(false);
        vewRESU->SetAlign(alNone);
        SelectedManualLabel.clear();
        break;
    case mrssSTARTFIND:
        boxFIND->SetAlign(alNone);
        boxFIND->CenterInParent();
        boxFIND->SetVisible(true);
        vewRESU->SetVisible(false);
        started_ = true;
        break;
    case mrssNEXTFIND: {
        boxFIND->SetAlign(alTop);
        boxFIND->SetVisible(true);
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
    if (showMode_ == mrssSTARTFIND)
        boxFIND->CenterInParent();
}

void TLxReadSearchFrame::Repaint()
{
    vewRESU->Invalidate();
}

void TLxReadSearchFrame::FireChangeFindMode(TLxReadSearchFindMode Mode, int Count)
{
    if (OnChangeFindMode)
        OnChangeFindMode(this, Mode, Count);
}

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

void TLxReadSearchFrame::boxFINDEditKeyDown(TObject*, WORD&, TShiftState)
{
    if (pending_) {
        mayBlank_ = true;
        deadline_ = Now() + kWaitDays;
    }
}

void TLxReadSearchFrame::boxFINDWaitDynamicTime(TObject*)
{
    deadline_ = Now() + kWaitDays;
}

void TLxReadSearchFrame::boxFINDQueryPopup(TObject*, const QString& APopupText, TOstPopupList* APopupList, bool&)
{
    if (!manager_ || !APopupList || !manager_->GetAutoCompleteDatabase())
        return;
    TLxDBAutoCompleteTable* table = manager_->GetAutoCompleteDatabase()->GetTable();
    if (!table)
        return;
    std::unique_ptr<TLxDBAutoCompleteCollection> words = table->FindComplate(boxFIND->GetFilterKind(), APopupText, 10);
    if (!words)
        return;
    deadline_ = Now() + kWaitDays;
    for (int i = 0; i < words->GetCount(); ++i)
        if (const TLxDBAutoCompleteRecord* r = words->GetItem(i))
            APopupList->Items()->AddObject(r->Text, reinterpret_cast<void*>(r->Data));
}

void TLxReadSearchFrame::boxFINDFindChanged(TObject*)
{
    if (inTimer_)
        return;
    inTimer_ = true;
    struct Guard {
        bool& Flag;
        ~Guard() { Flag = false; }
    } guard{inTimer_};

    QString text;
    boxFIND->GetFindText(text);
    if (updateCount_ != 0 || running_ || !pending_ || Now() < deadline_ || text != pendingText_)
        return;
    pending_ = false;
    timWAITFIND->SetEnabled(false);
    if (showMode_ != mrssNEXTFIND || !started_ || boxBusy_ != 0 || !manager_)
        return;

    const bool aimai = boxFIND->GetAimaiMode();
    const TLxSearchLangMode lang = boxFIND->GetLangMode();
    const TLxSearchKindStatus filter = boxFIND->GetFilterKind();
    const TLxSearchKindStatus terms = boxFIND->GetTermsKind();
    if (text == lastText_ && aimai == lastAimai_ && lang == lastLang_ && filter == lastFilter_
        && terms == lastTerms_) {
        ForgetLastSearch();
        return;
    }

    runCounter_ = runCounter_ == INT_MAX ? 0 : runCounter_ + 1;
    const int run = runCounter_;
    Application->ProcessMessages();
    if (run != runCounter_)
        return;

    if (searchOnChange_) {
        searchOnChange_ = false;
        boxFINDFindClick(boxFIND);
        return;
    }

    findMode_ = mrsfDYNAMIC;
    origin_ = 0;
    if (vewRESU->Items()->GetCount() == 0) {
        hideList_ = true;
        Repaint();
    }
    std::unique_ptr<TLxFindedCollection> found =
        manager_->RunSearch(aimai, lang, filter, terms, text, kDynamicLimit, false, false);
    hideList_ = false;
    if (!found)
        return;

    TakeResults(std::move(found), text, aimai, lang, filter, terms, -1);

    if (run != runCounter_)
        return;
    if (!text.isEmpty()) {
        findMode_ = mrsfDYNAMIC;
        origin_ = 0;
        UpdateLayout();
        Repaint();
        FireChangeFindMode(mrsfDYNAMIC, vewRESU->Items()->GetCount());
    } else {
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
    QString text;
    boxFIND->GetFindText(text);
    TLxFindedRec finded;
    StartSearch(boxFIND->GetAimaiMode(), boxFIND->GetLangMode(), boxFIND->GetFilterKind(), boxFIND->GetTermsKind(),
                text, true, false, false, finded);
}

void TLxReadSearchFrame::StartSearch(bool AAimaiMode, TLxSearchLangMode ALangMode, TLxSearchKindStatus AFilterKind,
                                     TLxSearchKindStatus ATermsKind, const QString& AText, bool AFromBox,
                                     bool ASelectedOnly, bool ARestrict, TLxFindedRec& AFinded)
{
    AFinded = TLxFindedRec();
    timeOut_ = false;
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

    pending_ = false;
    timWAITFIND->SetEnabled(false);
    const bool wasEmpty = vewRESU->Items()->GetCount() == 0;
    FireChangeFindMode(mrsfSEARCHING, 0);
    if (showMode_ == mrssSTARTFIND) {
        showMode_ = mrssNEXTFIND;
        UpdateLayout();
    }
    findMode_ = mrsfFINDRESULT;
    external_ = ASelectedOnly;
    origin_ = ASelectedOnly ? 2 : (AFilterKind == msksCMD ? 1 : 0);

    if (!AFromBox) {
        ++boxBusy_;
        if (!ASelectedOnly) {
            boxFIND->SetFilterKind(AFilterKind);
            boxFIND->SetTermsKind(ATermsKind);
            boxFIND->SetFindText(AText);
        }
        PrepareSearch(mrsfSEARCHING);
        --boxBusy_;
    }
    if (!ASelectedOnly && boxFIND->edtFIND->Focused() && CanFocus() && vewRESU->Items()->GetCount() > 0)
        KesSetFocusSafely(vewRESU);

    if (wasEmpty)
        SetSearching(true);
    kindGroups_ = 0;
    if (vewRESU->Items()->GetCount() == 0)
        hideList_ = mayBlank_;
    timPAGING->SetEnabled(false);

    std::unique_ptr<TLxFindedCollection> found = manager_->RunSearch(
        AAimaiMode, ALangMode, AFilterKind, ATermsKind, AText, kFullLimit, ASelectedOnly, ARestrict);
    hideList_ = false;
    mayBlank_ = false;

    if (found) {
        kindGroups_ = found->GetKindMask();
        timeOut_ = found->Interrupted != 0;
        const bool nearOnly = found->GetCount() > 0 && found->ApproximateMatch != 0;
        TakeResults(std::move(found), AText, AAimaiMode, ALangMode, AFilterKind, ATermsKind, kFirstPage);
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
        if (collection_->ReleasedCount < collection_->GetCount()) {
            timPAGING->SetInterval(kPagingMs);
            timPAGING->SetEnabled(true);
        }
        if (wasEmpty)
            SetSearching(false);
        if (run == runCounter_) {
            findMode_ = nearOnly ? mrsfNIRERESULT : mrsfFINDRESULT;
            UpdateLayout();
            Repaint();
            FireChangeFindMode(findMode_, AFinded.Count);
        }
    } else if (wasEmpty) {
        SetSearching(false);
    }
}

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
    SelectedPageNaviID.clear();
    SelectedManualLabel.clear();
    if (OnChangeZoom)
        OnChangeZoom(this);
    vewRESU->Items()->BeginUpdate();
    vewRESU->Items()->Clear();
    vewRESU->Font()->SetSize(ZoomedFontSize(Font(), zoomScale_));
    if (FirstCount < 0) {
        for (int i = 0; i < collection_->GetCount(); ++i)
            vewRESU->Items()->Add(QString(), collection_->GetItem(i));
    } else {
        FillList(FirstCount);
    }
    vewRESU->Items()->EndUpdate();
    old.reset();
    listSwap_ = false;
}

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
    if (!collection_) {
        timPAGING->SetEnabled(false);
        return;
    }
    if (opening_) {
        if (timPAGING->GetInterval() == kPagingMs)
            timPAGING->SetInterval(kPagingSlowMs);
        return;
    }
    if (timPAGING->GetInterval() != kPagingMs) {
        timPAGING->SetInterval(kPagingMs);
        return;
    }
    FillList(kNextPage);
    FireChangeFindMode(findMode_, vewRESU->Items()->GetCount());
    if (collection_->ReleasedCount >= collection_->GetCount() || collection_->ReleasedCount >= kFullLimit)
        timPAGING->SetEnabled(false);
}

void TLxReadSearchFrame::PrepareSearch(TLxReadSearchFindMode AFindMode)
{
    timWAITFIND->SetEnabled(false);
    boxFIND->GetFindText(lastText_);
    lastAimai_ = boxFIND->GetAimaiMode();
    lastLang_ = boxFIND->GetLangMode();
    lastFilter_ = boxFIND->GetFilterKind();
    lastTerms_ = boxFIND->GetTermsKind();
    findMode_ = mrsfNOSEARCH;
    mayBlank_ = true;
    pending_ = false;
    searchOnChange_ = false;
    vewRESU->Items()->BeginUpdate();
    vewRESU->Items()->Clear();
    vewRESU->Font()->SetSize(ZoomedFontSize(Font(), zoomScale_));
    vewRESU->Items()->EndUpdate();
    FireChangeFindMode(AFindMode, 0);
    UpdateLayout();
    Repaint();
}

void TLxReadSearchFrame::ClearSearch(bool AExternalResult)
{
    external_ = true;
    boxFIND->SetFindText(QString());
    ForgetLastSearch();
    SetShowMode(mrssNEXTFIND);
    findMode_ = AExternalResult ? mrsfFINDRESULT : mrsfNOSEARCH;
    origin_ = AExternalResult ? 2 : 0;
    timPAGING->SetEnabled(false);
    vewRESU->Items()->BeginUpdate();
    vewRESU->Items()->Clear();
    vewRESU->Items()->EndUpdate();
    UpdateLayout();
    FireChangeFindMode(findMode_, vewRESU->Items()->GetCount());
}

void TLxReadSearchFrame::RepeatSearch(bool ASearchOnChange)
{
    QString text;
    boxFIND->GetFindText(text);
    if (!external_ && text.isEmpty())
        return;
    external_ = false;
    ForgetLastSearch();
    searchOnChange_ = ASearchOnChange;
    boxFINDFindChange(boxFIND);
}

void TLxReadSearchFrame::SetSearching(bool ABusy)
{
    if (showMode_ != mrssNEXTFIND)
        return;
    if (ABusy == (searching_ != 0))
        return;
    searching_ = ABusy ? 1 : 0;
    UpdateLayout();
}

void TLxReadSearchFrame::BeginUpdate()
{
    ++updateCount_;
}

void TLxReadSearchFrame::EndUpdate()
{
    if (updateCount_ == 0 || --updateCount_ > 0)
        return;
    UpdateLayout();
    Repaint();
    FireChangeFindMode(findMode_, vewRESU->Items()->GetCount());
}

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
    if (!listSwap_)
        OpenItem(AItem, 0);
}

void TLxReadSearchFrame::vewRESUChangeEnter(TObject*, TOstDrawListBoxItem* AItem)
{
    auto* hit = AItem ? static_cast<TLxFindedItem*>(AItem->Data) : nullptr;
    SelectedPageNaviID = hit ? hit->Head : QString();
    SelectedManualLabel = hit ? hit->Manual : QString();
    if (OnChangeZoom)
        OnChangeZoom(this);
}

void TLxReadSearchFrame::OpenItem(TOstDrawListBoxItem* AItem, int AMode)
{
    if (AItem)
        OpenHit(AItem, static_cast<TLxFindedItem*>(AItem->Data), AMode);
}

void TLxReadSearchFrame::OpenHit(TOstDrawListBoxItem*, TLxFindedItem* AHit, int AMode)
{
    if (listSwap_ || !AHit || !collection_)
        return;
    BookmarkHead.clear();
    BookmarkCaption.clear();
    opening_ = true;
    OpenMode = AMode;
    QString caption;
    if (collection_->FilterKind == msksNOTE)
        caption = AHit->GetHitText();
    else
        caption = AHit->HeadText.isEmpty() ? AHit->Manual : AHit->HeadText;
    if (AMode == 3) {
        BookmarkHead = AHit->Media == 1 ? AHit->Head : AHit->GetNavigationID();
        if (BookmarkHead.isEmpty())
            BookmarkHead = AHit->Head;
        BookmarkCaption = caption;
    }
    if (manager_)
        manager_->ReadingZoom = zoomScale_;
    // The main window opens the page in a tab of its manual frame.
    if (OnFindClick)
        OnFindClick(this, caption, AHit->Head, AHit->HeadNavIds.section(u',', 0, 0), AHit->GetNavigationID(),
                    AHit->GetEndNavigationID(), AHit->GetAllKeywordsText(), AHit->NoteText1, AHit->NoteText2,
                    win::DWORD(AHit->LangId), QStringList(), false,
                    AMode == 2, false);
    EndDynamic();
    opening_ = false;
}

// ---- Drawing ----

namespace {

constexpr TColor kTitleColor = TColor(0xFF3333);   // #3333FF
constexpr TColor kManualColor = TColor(0x006600);  // #006600
constexpr TColor kHighlightColor = TColor(0x3333FF); // #FF3333
constexpr TColor kTextColor = TColor(0x666666);
constexpr TColor kUnfocusedSelection = TColor(0xDDDDDD);

// The hit layout's view of the list's canvas.
class CanvasText : public TLxFindedTextCanvas {
public:
    explicit CanvasText(TCanvas* Canvas) : canvas_(Canvas) {}
    int TextWidth(const QString& Text) override { return canvas_->TextWidth(Text); }
    int TextHeight(const QString& Text) override { return canvas_->TextHeight(Text); }
    int FontHeight() override { return canvas_->TextHeight(QStringLiteral("Ag")); }
    void TextOut(int X, int Y, const QString& Text, std::uint32_t Color) override
    {
        canvas_->GetFont()->SetColor(TColor(Color));
        canvas_->TextOut(X, Y, Text);
    }

private:
    TCanvas* canvas_;
};

} // namespace

void TLxReadSearchFrame::vewRESUDrawItem(TObject*, TOstDrawListBoxItem* AItem, TCanvas* ACanvas, const TRect& ARect,
                                         TOwnerDrawState AState, int& ASizeX, int& ASizeY, bool& DefaultDraw)
{
    DefaultDraw = false;
    if (listSwap_ || hideList_ || !AItem || !collection_)
        return;
    auto* hit = static_cast<TLxFindedItem*>(AItem->Data);
    if (!hit)
        return;

    QString snippet = hit->GetHitText();
    snippet.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    snippet.replace(u'\r', u' ').replace(u'\n', u' ').replace(u'\t', u' ');

    QString title;
    QString manualLine;
    if (!hit->HeadText.isEmpty()) {
        title = hit->HeadText;
        manualLine = QStringLiteral(" - ") + hit->Manual;
    } else {
        title = hit->Manual;
    }

    const bool disabled = (AState & odDisabled) != 0;
    const bool selected = (AState & odSelected) != 0;
    const bool hovered = (AState & odHotLight) != 0;
    const TRect content = Rect(ARect.Left + 10, ARect.Top, ARect.Right + 10, ARect.Bottom);

    // Sizes first: title, manual line, snippet.
    TFont* listFont = vewRESU->Font();
    ACanvas->GetFont()->Assign(listFont);
    ACanvas->GetFont()->SetStyle(TFontStyles{fsBold, fsUnderline});
    const int titleWidth = ACanvas->TextWidth(title);
    const int titleHeight = ACanvas->TextHeight(title);
    ACanvas->GetFont()->SetStyle(TFontStyles{});
    ACanvas->GetFont()->SetSize(listFont->GetSize() - 2);
    const int manualWidth = manualLine.isEmpty() ? 0 : ACanvas->TextWidth(manualLine);
    const int manualHeight = manualLine.isEmpty() ? 0 : ACanvas->TextHeight(manualLine);

    ACanvas->GetFont()->SetSize(listFont->GetSize() - 1);
    CanvasText text(ACanvas);
    const int available = std::max(1, content.Width() - 20);
    TLxFindedListItemLayout* layout = hit->GetLayout();
    TLxFindedLayoutSize size;
    if (layout)
        layout->Measure(text, snippet, size, collection_->LocaleId, hit->Highlightable != 0, hit->IsDeviceHit != 0,
                        available, &collection_->ViewerList, collection_->GetGroups(), hit->GetAllKeywordsText());
    const int snippetX = content.Left + 20;
    const int snippetY = content.Top + titleHeight + 4;

    ASizeX = std::max(titleWidth + manualWidth, int(size.Width) + 20);
    ASizeY = titleHeight + size.Height + 28;

    // Then the picture.
    const TRect fill = Rect(ARect.Left, ARect.Top, ARect.Right, ARect.Top + ASizeY - 10);
    TColor titleColour = kTitleColor, manualColour = kManualColor, textColour = kTextColor,
           highlightColour = kHighlightColor;
    ACanvas->GetBrush()->SetStyle(bsSolid);
    if (selected) {
        ACanvas->GetBrush()->SetColor(vewRESU->Focused() ? clSilver : kUnfocusedSelection);
        ACanvas->FillRect(fill);
        titleColour = manualColour = textColour = highlightColour = clWhite;
    } else if (hovered) {
        ACanvas->GetBrush()->SetColor(clInfoBk);
        ACanvas->FillRect(fill);
    }
    if (disabled)
        titleColour = manualColour = textColour = highlightColour = clGrayText;
    ACanvas->GetBrush()->SetStyle(bsClear);

    ACanvas->GetFont()->Assign(listFont);
    ACanvas->GetFont()->SetStyle(TFontStyles{fsBold, fsUnderline});
    ACanvas->GetFont()->SetColor(titleColour);
    ACanvas->TextOut(content.Left, content.Top + 5, title);
    if (!manualLine.isEmpty()) {
        ACanvas->GetFont()->SetStyle(TFontStyles{});
        ACanvas->GetFont()->SetSize(listFont->GetSize() - 2);
        ACanvas->GetFont()->SetColor(manualColour);
        ACanvas->TextOut(content.Left + titleWidth, content.Top + titleHeight - manualHeight + 5, manualLine);
    }
    ACanvas->GetFont()->Assign(listFont);
    ACanvas->GetFont()->SetSize(listFont->GetSize() - 1);
    if (layout)
        layout->Draw(text, snippetX, std::uint32_t(highlightColour), std::uint32_t(textColour), snippetY + 5);
    ACanvas->GetBrush()->SetStyle(bsSolid);
}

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
        keys << QString() << QLatin1String(key) + keySuffix_;
    }
    return keys;
}

void TLxReadSearchFrame::vewRESUDrawPaint(TObject*, TCanvas* ACanvas)
{
    listLinkShown_ = false;
    if (hideList_ || vewRESU->Items()->GetCount() > 0 || !manager_)
        return;
    const QStringList keys = EmptyResultKeys();
    if (keys.isEmpty()) {
        listLink_->Reset(true);
        return;
    }
    const TRect client = vewRESU->GetClientRect();
    const bool small = client.Width() <= 400 || client.Height() < 320;
    const int margin = small ? 20 : 40;
    const int gap = small ? 1 : 3;
    ACanvas->GetFont()->Assign(vewRESU->Font());
    if (!small)
        ACanvas->GetFont()->SetSize(vewRESU->Font()->GetSize() + 1);
    ACanvas->GetFont()->SetColor(clWindowText);
    ACanvas->GetBrush()->SetStyle(bsClear);
    const QString first = manager_->GetText(keys.first());
    const int h = ACanvas->TextHeight(first.isEmpty() ? QStringLiteral("Ag") : first);
    const int width = std::max(1, client.Width() - 2 * margin);
    int y = margin;
    for (const QString& key : keys) {
        if (key.isEmpty()) {
            y += h - 2;
            continue;
        }
        // Wrapped at blanks to the width.
        const QStringList words = manager_->GetText(key).split(u' ');
        QString line;
        auto flush = [&]() {
            ACanvas->TextOut(margin, y, line);
            y += h + gap;
            line.clear();
        };
        for (const QString& word : words) {
            const QString candidate = line.isEmpty() ? word : line + u' ' + word;
            if (!line.isEmpty() && ACanvas->TextWidth(candidate) > width)
                flush();
            line = line.isEmpty() ? word : line + u' ' + word;
        }
        flush();
    }
    ACanvas->GetBrush()->SetStyle(bsSolid);
    // Other manuals may have what was not found, except for notes.
    if (findMode_ == mrsfFINDRESULT && kindGroups_ != 8 && !listLink_->GetText().isEmpty()) {
        listLink_->Draw(ACanvas, margin, y + h - 2);
        listLinkShown_ = true;
    } else {
        listLink_->Reset(true);
    }
}
