// The search page of the main window: the one fixed tab of tabOFIND, the hits it opens in
// manual tabs and the searches the commands and the command line run on it.

#include "MainUnit.h"

#include "OstDrawListBox.h"
#include "OstTabCtl.h"
#include "kesLxReadClientFrame.h"
#include "kesLxReadFindFrame.h"
#include "kesLxReadManualFrame.h"
#include "kesLxReadSearch.h"
#include "kesLxReadSearchFrame.h"

#include "LxCategoryTypeInfoDesktop.h"
#include "LxHistoryCollection.h"
#include "OstAutoCompleteEdit.h"
#include "OstGraphicButton.h"

namespace {

// Builds the search page with its one-tab strip, shows it once a read manager exists, and takes it
// down again. BuildSearchPage must run first, then ShowSearchTab; FreeSearchPage ends the page's
// life. FSearchFrame is the shared state, and the tab is recognised by holding that frame as its
// sheet, so the cross-find and condition searches do nothing until the tab is there. Results come
// back through the frame's callbacks, where a clicked hit becomes an open-tab request.
constexpr int kCommentTab = 6;

} // namespace

// Needs barTABS, the strip's parent. The frame gets its callbacks here but neither a parent nor a
// read manager; ShowSearchTab supplies those together with the tab.
void TKesLXReader000::BuildSearchPage()
{
    tabOFIND = new TOstTabControl(this);
    tabOFIND->SetName(QStringLiteral("tabOFIND"));
    tabOFIND->SetParent(barTABS);
    tabOFIND->SetAlign(vcl::alLeft);
    tabOFIND->SetBounds(0, 0, 100, 25);
    tabOFIND->SetFixedTabCount(1);
    tabOFIND->SetLeftTabIndex(1);
    tabOFIND->SetTextActiveColor(vcl::RGB(229, 229, 229));
    tabOFIND->SetTextDeactiveColor(vcl::RGB(150, 150, 150));
    tabOFIND->GetTabPadding()->SetBounds(6, 2, 10, 1);
    tabOFIND->GetTabClose()->SetAnchor(vcl::taRightJustify);
    // A strip without pictures lays its tab out with no rows: nothing is drawn and no
    // click finds the tab.
    PaintTabPictures(tabOFIND);

    FSearchFrame = new TLxReadSearchFrame(this, [this] { return Now(); });
    FSearchFrame->SetName(QStringLiteral("frmSEARCH"));
    Navigation.SearchPage = FSearchFrame;
    FSearchFrame->OnItemClick = [this](vcl::TObject* Sender, TLxTreeViewTypeKind Kind, TLxCustomTreeItem* Item,
                                       vcl::TObject* Frame, TLxTreeItemSourceAction Source, bool NewTab) {
        ClientItemClick(Sender, Kind, Item, Frame, Source, NewTab);
    };
    FSearchFrame->OnFindClick = [this](vcl::TObject*, const QString& Caption, const QString& PageNaviID,
                                       const QString&, const QString& BeginNaviID, const QString&,
                                       const QString& Finds, const QString&, const QString& NoteID,
                                       win::DWORD NoteLangID, const QStringList& MarkupWords, bool, bool NewPage,
                                       bool) {
        OpenSearchHit(Caption, PageNaviID, BeginNaviID, Finds, NoteID, NoteLangID, MarkupWords, NewPage);
    };
    FSearchFrame->OnChangeZoom = [this](vcl::TObject* Sender) { UpdateStatusBar(Sender); };
    // A handler installed earlier is kept; the same holds for RunConditionSearch below.
    if (!CrossFind)
        CrossFind = [this](const QString& Text) { CrossFindText(Text); };
    if (!RunConditionSearch)
        RunConditionSearch = [this](const TKesCommandOption& Options) { return SearchConditions(Options); };
}

void TKesLXReader000::ShowSearchTab()
{
    // The last test makes a repeated call harmless: with the tab in place, no second one is added
    // for the same frame.
    if (!FSearchFrame || !FReadManager || FindSearchTab())
        return;
    const QString caption = FReadManager->GetText(QStringLiteral("READER.MAIN.TABSEAR"));
    TOstTabItem* item = tabOFIND->GetTabs()->Add();
    item->SetCanClose(false);
    item->SetCloseVisible(false);
    item->SetIconIndex(0);
    item->SetCaption(caption);
    item->SetHint(FReadManager->GetText(QStringLiteral("READER.MAIN.TABSEAR.HINT")));
    // Text width plus 50 for the rest of the tab: a caption 60 wide gives 110, which the strip
    // later takes as its own width.
    item->SetWidth(Canvas()->TextWidth(caption) + 50);
    // Has to come before ActivateSearchTab, which finds the tab by this sheet.
    item->SetTabSheet(FSearchFrame);
    vcl::TWinControl* documents = frmCLIENT ? static_cast<vcl::TWinControl*>(frmCLIENT->pnlDOCS) : vewCLIENT;
    FSearchFrame->SetBounds(documents->ClientWidth() - 1, 0, 1, documents->ClientHeight());
    FSearchFrame->SetParent(documents);
    FSearchFrame->SetReadManager(FReadManager.get());
    FSearchFrame->SetTabStop(true);
    tabOFIND->SetWidth(item->GetWidth());
    ActivateSearchTab();
    if (FReadManager->GetHistory())
        FReadManager->GetHistory()->Add(0, QStringLiteral("-"), FSearchFrame, 0, QStringLiteral("-"), false);
}

// The tab, the client frame and Navigation let go of the frame before it is deleted. FSearchFrame
// is nulled last, so a second call returns at once.
void TKesLXReader000::FreeSearchPage()
{
    if (!FSearchFrame)
        return;
    if (tabOFIND) {
        tabOFIND->StopUpdates();
        if (TOstTabItem* item = FindSearchTab())
            item->SetTabSheet(nullptr);
    }
    // Cleared only when the client frame uses this page's dock; a different dock stays. The frame
    // itself is asked for its dock, so this must precede the delete.
    if (frmCLIENT && frmCLIENT->GetDockControler() == FSearchFrame->GetCheckListDock())
        frmCLIENT->SetDockControler(nullptr, std::nullopt);
    Navigation.SearchPage = nullptr;
    delete FSearchFrame;
    FSearchFrame = nullptr;
}

TOstTabItem* TKesLXReader000::FindSearchTab() const
{
    // The FSearchFrame test matters after FreeSearchPage: the tab's sheet is null by then, and a
    // null frame would match it.
    if (!tabOFIND || !FSearchFrame)
        return nullptr;
    for (int i = 0; i < tabOFIND->GetTabs()->Count(); ++i) {
        TOstTabItem* item = tabOFIND->GetTabs()->GetItem(i);
        if (item->GetTabSheet() == FSearchFrame)
            return item;
    }
    return nullptr;
}

bool TKesLXReader000::IsSearchTabActive() const
{
    TOstTabItem* item = FindSearchTab();
    return item && tabOFIND->GetActiveTab() == item;
}

void TKesLXReader000::ActivateSearchTab()
{
    if (TOstTabItem* item = FindSearchTab())
        tabOFIND->SetActiveTab(item);
}

void TKesLXReader000::OpenSearchHit(const QString& Caption, const QString& PageNaviID, const QString& BeginNaviID,
                                    const QString& Finds, const QString& NoteID, std::uint32_t LangID,
                                    const QStringList& MarkupWords, bool NewPage)
{
    TKesOpenTabRequest request;
    request.Caption = Caption;
    request.NaviId = PageNaviID;
    request.ForceNewTab = NewPage;
    request.LangId = LangID;
    request.NoQuestion = true;
    if (!NoteID.isEmpty()) {
        // A comment hit opens the comment's page as a comment tab with its memo selected.
        request.Kind = kCommentTab;
        request.MemoId = NoteID;
    } else {
        // Without a note ID the hit lies in the page text, so the words to mark and the target go
        // along. For a comment hit MarkupWords, Finds and BeginNaviID are ignored.
        request.Words = MarkupWords;
        request.Finds = Finds;
        request.Target = BeginNaviID;
        request.KeepLanguage = true;
    }
    OpenManualInTab(request);
}

void TKesLXReader000::CrossFindText(const QString& Text)
{
    if (!FSearchFrame || !FindSearchTab())
        return;
    if (!Text.isEmpty()) {
        // A filter left from an earlier search would narrow this one, so it goes back to msksALL
        // before the button is pressed.
        FSearchFrame->boxFIND->SetFilterKind(msksALL);
        FSearchFrame->boxFIND->SetFindText(Text);
        ActivateSearchTab();
        FSearchFrame->boxFIND->ButtonClick(FSearchFrame->boxFIND->btnFIND);
    } else {
        ActivateSearchTab();
    }
    // Pending messages can run handlers that free the page, hence the second FSearchFrame test.
    vcl::Application->ProcessMessages();
    if (!FSearchFrame)
        return;
    // An empty text only shows the page, so existing results get the focus; after a search, or
    // with an empty list, the input field does.
    if (Text.isEmpty() && FSearchFrame->vewRESU->Items()->GetCount() > 0)
        KesSetFocusSafely(FSearchFrame->vewRESU);
    else
        KesSetFocusSafely(FSearchFrame->boxFIND->edtFIND);
}

// Returns the number of hits, and 0 also when the page has no tab yet. A single hit is opened
// directly; with none or several the page is shown through CrossFindText.
int TKesLXReader000::SearchConditions(const TKesCommandOption& Options)
{
    if (!FSearchFrame || !FindSearchTab())
        return 0;
    // The old results and the visible find text go first, because the conditions are handed
    // straight to StartSearch and never appear in the find box.
    FSearchFrame->ClearSearch(false);
    FSearchFrame->boxFIND->SetFindText(QString());
    FSearchFrame->boxFIND->SetFilterKind(msksALL);
    FSearchFrame->boxFIND->SetTermsKind(msksAND);
    // A search handed over is a list search: the read manager takes every condition of the
    // text ("ALL=...", "CMD=...", "ERR=..."), each a keyword group of its kind.
    FSearchFrame->BeginUpdate();
    TLxFindedRec found;
    FSearchFrame->StartSearch(false, mslmALLLANG, msksALL, msksAND, Options.ConditionsText, false, true, false, found);
    FSearchFrame->EndUpdate();
    // Counted right after StartSearch, so this relies on the list being filled when that call
    // returns.
    const int hits = FSearchFrame->vewRESU->Items()->GetCount();
    if (hits == 1) {
        FSearchFrame->PrepareFirstItem();
        FSearchFrame->OpenItem(FSearchFrame->vewRESU->Items()->GetItem(0), 0);
    } else {
        CrossFindText(QString());
    }
    return hits;
}
