#pragma once

// The search page of the viewer: the start view with the search box in the middle, and
// the result view with the box on top and the result list below it. It runs two kinds of
// search through the read manager: one of at most 10 hits as the user types (1.5 s after
// the last key) and the full search of at most 5000 hits from the search button or
// Enter, whose hits go into the list 100 at once and then 50 a tick. A click on a hit
// becomes OnFindClick, with which the main window opens the page.

#include "LxExFindKeywordGroupCollection.h"

#include "VclControls.h"
#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclStdCtrls.h"

#include "WinTime.h"
#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TLxFindedCollection;
class TLxPanelDrawLinkButton;
class TLxFindedItem;
class TLxReadFindFrame;
class TLxReadManager;
class TOstDrawListBox;
class TOstDrawListBoxItem;
class TOstPopupList;

enum TLxReadSearchShowMode { mrssWELCOME, mrssSTARTFIND, mrssNEXTFIND };
enum TLxReadSearchFindMode { mrsfNOSEARCH, mrsfDYNAMIC, mrsfSEARCHING, mrsfNIRERESULT, mrsfFINDRESULT };

struct TLxFindedRec {
    int Count = 0;
    QString PageTitle;
    QString BeginNaviID;
};

using TLxReadSearchChangeFindModeEvent =
    std::function<void(vcl::TObject* Sender, TLxReadSearchFindMode AFindMode, int AResultCount)>;
using TLxReadSearchFindClickEvent = std::function<void(
    vcl::TObject* Sender, const QString& ACaption, const QString& APageNaviID, const QString& AHeadNaviID,
    const QString& ABeginNaviID, const QString& AEndNaviID, const QString& AFinds, const QString& ANoteText,
    const QString& ANoteID, win::DWORD ANoteLangID, const QStringList& AMarkupWords, bool ARowSelect, bool ANewPage,
    bool ANirePage)>;
// The page's time; win::Now when empty.
using TLxReadSearchClock = std::function<win::TDateTime()>;

class TLxReadSearchFrame : public vcl::TFrame {
public:
    explicit TLxReadSearchFrame(vcl::TComponent* AOwner, TLxReadSearchClock Clock = TLxReadSearchClock());
    ~TLxReadSearchFrame() override;

    void SetReadManager(TLxReadManager* AManager);
    TLxReadManager* GetReadManager() const { return manager_; }
    void ApplyLanguage(bool ARefreshResults, bool AInitial);

    TLxReadSearchShowMode GetShowMode() const { return showMode_; }
    void SetShowMode(TLxReadSearchShowMode Value);
    int GetZoomScale() const { return zoomScale_; }
    void SetZoomScale(int Value);
    static int ZoomedFontSize(vcl::TFont* Font, int Zoom);
    TLxReadSearchFindMode GetFindMode() const { return findMode_; }
    int GetOrigin() const { return origin_; }
    bool GetTimeOut() const { return timeOut_; }
    int GetKindGroups() const { return kindGroups_; }
    TLxFindedCollection* GetCollection() const { return collection_.get(); }
    int GetRunCounter() const { return runCounter_; }
    bool IsSearchPending() const { return pending_; }

    void RefreshResults();
    void SetAimaiState(bool AMode);
    void StartSearch(bool AAimaiMode, TLxSearchLangMode ALangMode, TLxSearchKindStatus AFilterKind,
                     TLxSearchKindStatus ATermsKind, const QString& AText, bool AFromBox, bool ASelectedOnly,
                     bool ARestrict, TLxFindedRec& AFinded);
    void PrepareSearch(TLxReadSearchFindMode AFindMode);
    void ClearSearch(bool AExternalResult);
    void RepeatSearch(bool ASearchOnChange);
    void OpenItem(TOstDrawListBoxItem* AItem, int AMode);
    void OpenHit(TOstDrawListBoxItem* AItem, TLxFindedItem* AHit, int AMode);
    void SetSearching(bool ABusy);
    void BeginUpdate();
    void EndUpdate();
    void EndDynamic();
    void UpdateLayout();

    // What the main window reads after OnFindClick.
    int OpenMode = 0;
    QString BookmarkHead;
    QString BookmarkCaption;
    // The hovered hit.
    QString SelectedPageNaviID;
    QString SelectedManualLabel;

    TLxReadSearchFindClickEvent OnFindClick;
    TLxReadSearchChangeFindModeEvent OnChangeFindMode;
    vcl::TNotifyEvent OnChangeZoom;

    // The handlers.
    void boxFINDFindChange(vcl::TObject* Sender);
    void boxFINDFindChanged(vcl::TObject* Sender);
    void boxFINDFindClick(vcl::TObject* Sender);
    void boxFINDEditKeyDown(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
    void boxFINDWaitDynamicTime(vcl::TObject* Sender);
    void boxFINDQueryPopup(vcl::TObject* Sender, const QString& APopupText, TOstPopupList* APopupList, bool& Accept);
    void vewRESUClickItem(vcl::TObject* Sender, TOstDrawListBoxItem* AItem, bool AMouseClick, int X, int Y);
    void vewRESUChangeEnter(vcl::TObject* Sender, TOstDrawListBoxItem* AItem);
    void vewRESUDrawItem(vcl::TObject* Sender, TOstDrawListBoxItem* AItem, vcl::TCanvas* ACanvas,
                         const vcl::TRect& ARect, vcl::TOwnerDrawState AState, int& ASizeX, int& ASizeY,
                         bool& DefaultDraw);
    void vewRESUDrawPaint(vcl::TObject* Sender, vcl::TCanvas* ACanvas);
    // The keys of the texts an empty result shows, in order; an empty key is a blank line.
    QStringList EmptyResultKeys() const;
    void PagingStep(vcl::TObject* Sender);
    void pnlSEARResize(vcl::TObject* Sender);

    vcl::TPanel* pnlSEAR;
    vcl::TLabel* lblSEARCHING;
    TOstDrawListBox* vewRESU;
    TLxReadFindFrame* boxFIND;
    vcl::TTimer* timWAITFIND;
    // The new-download link under an empty result, drawn on the list.
    TLxPanelDrawLinkButton* GetListLink() const { return listLink_.get(); }
    bool IsListLinkShown() const { return listLinkShown_; }
    // Feeds the rest of a full search's hits into the list.
    vcl::TTimer* timPAGING;

private:
    win::TDateTime Now() const;
    void ForgetLastSearch();
    void StorePending(bool OnlyDeadline);
    void FireChangeFindMode(TLxReadSearchFindMode Mode, int Count);
    // Puts Found in place of the shown hits with its criteria remembered: all its hits
    // (FirstCount < 0) or the first page of them.
    void TakeResults(std::unique_ptr<TLxFindedCollection> Found, const QString& Text, bool Aimai,
                     TLxSearchLangMode Lang, TLxSearchKindStatus Filter, TLxSearchKindStatus Terms, int FirstCount);
    void FillList(int Count);
    void Repaint();

    // "_ENG" unless the main language is Japanese.
    QString keySuffix_ = QStringLiteral("_ENG");
    TLxReadSearchClock clock_;
    std::unique_ptr<TLxPanelDrawLinkButton> listLink_;
    bool listLinkShown_ = false;
    TLxReadManager* manager_ = nullptr;
    TLxReadSearchShowMode showMode_ = mrssWELCOME;
    int zoomScale_ = 100;
    int updateCount_ = 0;
    bool searchOnChange_ = false;
    bool started_ = false;
    std::unique_ptr<TLxFindedCollection> collection_;
    bool listSwap_ = false;
    bool hideList_ = false;
    bool timeOut_ = false;
    QString lastText_;
    bool lastAimai_ = false;
    TLxSearchLangMode lastLang_ = mslmALLLANG;
    TLxSearchKindStatus lastFilter_ = msksAND;
    TLxSearchKindStatus lastTerms_ = msksALL;
    bool external_ = false;
    bool opening_ = false;
    bool running_ = false;
    int kindGroups_ = 0;
    TLxReadSearchFindMode findMode_ = mrsfNOSEARCH;
    int origin_ = 0;
    int boxBusy_ = 0;
    bool inTimer_ = false;
    bool pending_ = false;
    win::TDateTime deadline_ = 0;
    QString pendingText_;
    bool mayBlank_ = true;
    int searching_ = 0;
    int runCounter_ = 0;
};
