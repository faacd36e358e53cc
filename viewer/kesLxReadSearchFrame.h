#pragma once

// The search page of the viewer: the start view with the search box in the middle, and
// the result view with the box on top and the result list below it. It runs two kinds of
// search through the read manager: one of at most 10 hits as the user types (1.5 s after
// the last key) and the full search of at most 5000 hits from the search button or
// Enter, whose hits go into the list 100 at once and then 50 a tick. A click on a hit
// becomes OnFindClick, with which the main window opens the page.

#include "LxExFindKeywordGroupCollection.h"
#include "kesLxReadTreeView.h"

#include "VclControls.h"
#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclMenus.h"
#include "VclStdCtrls.h"

#include "WinTime.h"
#include "WinTypes.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TLxCheckListTreeView;
class TLxFindedCollection;
class TLxFindedItem;
class TLxPanelDockControler;
class TLxPanelDrawLinkButton;
class TLxReadFindFrame;
class TLxReadManager;
class TLxSearchListView;
class TLxSearchPanel;
class TLxUserDataTreeHandler;
class TOstDrawListBoxItem;
class TOstPopupList;
class TOstPopupListBox;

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
    bool IsSearchingShown() const { return searching_ != 0; }
    // Lays out the first hit without painting it, so that it can be opened at once.
    void PrepareFirstItem();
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

    TLxTreeItemClickEvent OnItemClick;
    TLxReadSearchFindClickEvent OnFindClick;
    TLxReadSearchChangeFindModeEvent OnChangeFindMode;
    vcl::TNotifyEvent OnChangeZoom;
    vcl::TNotifyEvent OnNewDownload;
    vcl::TNotifyEvent OnUpdateEnabled;

    // The check lists and the controller by which the navigation pane shows them.
    TLxPanelDockControler* GetCheckListDock() const { return dock_.get(); }
    TLxUserDataTreeHandler* GetCheckListHandler() const { return checkLists_.get(); }
    // The heading path of a hit as its result block shows it: at most two lines.
    QStringList HitPath(TLxFindedItem* Hit, vcl::TCanvas* Canvas, int Width);

    // The handlers.
    void boxFINDFindChange(vcl::TObject* Sender);
    void boxFINDFindChanged(vcl::TObject* Sender);
    void boxFINDFindClick(vcl::TObject* Sender);
    void boxFINDEditKeyDown(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
    void boxFINDWaitDynamicTime(vcl::TObject* Sender);
    void boxFINDQueryPopup(vcl::TObject* Sender, const QString& APopupText, TOstPopupList* APopupList, bool& Accept);
    void boxFINDPopupDelete(vcl::TObject* Sender, TOstPopupList* APopupList, TOstPopupListBox* AListBox);
    void vewRESUKeyDown(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
    void vewRESUMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void vewRESUMouseWheel(vcl::TObject* Sender, vcl::TShiftState Shift, int WheelDelta, vcl::TPoint MousePos,
                           bool& Handled);
    void vewRESUSetFocus(vcl::TObject* Sender);
    void pnlSEARSetFocus(vcl::TObject* Sender);
    void pnlSEARMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void mnuRESUPopup(vcl::TObject* Sender);
    void mnuRESUClick(vcl::TObject* Sender);
    void vewCLSTPopupMenu(vcl::TObject* Sender, vcl::TTreeNode* Node, int X, int Y);
    void vewCLSTPopupClick(vcl::TObject* Sender);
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

    TLxSearchPanel* pnlSEAR;
    vcl::TLabel* lblSEARCHING;
    TLxSearchListView* vewRESU;
    TLxReadFindFrame* boxFIND;
    vcl::TTimer* timWAITFIND;
    TLxCheckListTreeView* vewCLST;
    vcl::TPopupMenu* mnuCLST;
    vcl::TMenuItem* mnuCREF;
    vcl::TMenuItem* mnuCL1;
    vcl::TMenuItem* mnuCNEWDIR;
    vcl::TMenuItem* mnuCNAME;
    vcl::TMenuItem* mnuCL2;
    vcl::TMenuItem* mnuCEXPAND;
    vcl::TMenuItem* mnuCCOLLAPSE;
    vcl::TMenuItem* mnuCL3;
    vcl::TMenuItem* mnuCDEL;
    vcl::TMenuItem* mnuCALLDEL;
    vcl::TPopupMenu* mnuRESU;
    vcl::TMenuItem* mnuROPEN;
    vcl::TMenuItem* mnuRNEWP;
    vcl::TMenuItem* mnuRL1;
    vcl::TMenuItem* mnuRZMUP;
    vcl::TMenuItem* mnuRZMDW;
    vcl::TMenuItem* mnuRL2;
    vcl::TMenuItem* mnuRBMRK;
    vcl::TMenuItem* mnuRCOPY;
    vcl::TMenuItem* mnuRPRINT;

protected:
    void WMSetFocus(vcl::TMessage& Message) override;
    void CMFontChanged(vcl::TMessage& Message) override;

private:
    // What a hit's block keeps between drawings.
    struct HitCache {
        bool Drawn = false;
        bool Prepared = false;
        QString Around;
        QStringList Path;
        int PathWidth = -1;
    };
    HitCache& CacheOf(TLxFindedItem* Hit);
    QString AroundText(std::int32_t LangId);
    void DrawHit(TOstDrawListBoxItem* AItem, vcl::TCanvas* ACanvas, const vcl::TRect& ARect,
                 vcl::TOwnerDrawState AState, int& ASizeX, int& ASizeY, bool Paint);
    void FocusListOrBox();
    void BindCheckLists();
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
    std::unique_ptr<TLxUserDataTreeHandler> checkLists_;
    std::unique_ptr<TLxPanelDockControler> dock_;
    QHash<const TLxFindedItem*, HitCache> hitCache_;
    win::DWORD aroundLang_ = 0xFFFFFFFF;
    QString aroundText_;
    win::TDateTime wheelGate_ = 0;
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
