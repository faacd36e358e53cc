// What the manual frame answers to the reading toolbar, the main window's commands and
// its in-page find, and the frame's page snapshots and find bar.

#include "kesLxReadManualFrame.h"

#include "LxReadManager.h"
#include "LxReadManualFramePage.h"

#include "OstHTMLFinder.h"
#include "OstWMFUtl.h"
#include "OstWebBrowserPageDraw.h"

#include "VclForms.h"

#include "WinMessages.h"

bool TLxReadManualFrame::HasCurrentPage()
{
    // The null test comes first because Manual may be missing; a manual whose page id is still
    // empty also counts as having no page.
    return Manual && !Manual->CurrentPage.isEmpty();
}

bool TLxReadManualFrame::ShowPage(win::BYTE Media, const QString& PageId, const QString& Url)
{
    return ShowPageInFrame(this, Media, PageId, Url, false, 0);
}

bool TLxReadManualFrame::ShowPage(win::BYTE Media, const QString& PageId, const QString& Url, bool TakeAnchor,
                                  win::BYTE ANoPush)
{
    return ShowPageInFrame(this, Media, PageId, Url, TakeAnchor, ANoPush);
}

void TLxReadManualFrame::SetFindBoxShown(bool Shown)
{
    ShowFindBox(Shown);
}

void TLxReadManualFrame::ShowFindBox(bool Show)
{
    FindBoxShown = Show;
    // Runs the edit's change handler by hand, since showing or hiding the box does not itself
    // change the text.
    boxFIND->edtFINDChange(boxFIND->edtFIND);
    // FindBoxShown must be set by now, because the layout is worked out from it.
    ApplyFindBoxLayout();
}

void TLxReadManualFrame::ApplyFindBoxLayout()
{
    pnlPAGE->SetAlign(vcl::alClient);
    PageFind()->ApplyFindBoxLayout(FindBoxShown);
}

void TLxReadManualFrame::FindKeyword(bool Forward, bool NewPage)
{
    PageFind()->FindKeyword(Forward, NewPage);
}

void TLxReadManualFrame::ResetPageFind(bool Value)
{
    boxFIND->FindStop = Value;
}

// Built on first use and kept. The manager is handed over on each call, so a Manager set or
// replaced later still reaches the object; go through this method rather than FPageFind.
TLxReadPageFind* TLxReadManualFrame::PageFind()
{
    if (!FPageFind)
        FPageFind = std::make_unique<TLxReadPageFind>(this, boxFIND);
    FPageFind->SetManager(Manager);
    return FPageFind.get();
}

TLxTopicsTreeCollection* TLxReadManualFrame::GetTopics()
{
    return vewTOCS ? vewTOCS->GetCollection() : nullptr;
}

QString TLxReadManualFrame::GetSyncNaviId()
{
    return SyncNaviId;
}

void TLxReadManualFrame::SetSyncNaviId(const QString& NaviId)
{
    // The node and the table-of-contents id belong to the former navigation id, so they are
    // dropped with it; -1 stands for none.
    SyncNode = nullptr;
    SyncTocId = -1;
    SyncNaviId = NaviId;
}

bool TLxReadManualFrame::FindInPage(const QString& Word, bool Forward, int& Index, int& Count)
{
    // The finder is kept between calls, so a repeated search goes on with the same one. Index and
    // Count are filled in on a miss too.
    if (!FFinder)
        FFinder = std::make_unique<TOstHTMLFinder>(vewCONTENT);
    const bool hit = FFinder->FindNext(Word, Forward, false);
    Index = FFinder->Position();
    Count = FFinder->GetCount();
    return hit;
}

void TLxReadManualFrame::ClearPageFinder()
{
    if (FFinder)
        FFinder->Clear();
}

void TLxReadManualFrame::RemoveHighlight()
{
    vewCONTENT->ResetMarkup();
}

void TLxReadManualFrame::ClearSelection()
{
    vewCONTENT->ClearSelection();
}

void TLxReadManualFrame::SetShowEnd(bool ShowEnd)
{
    vewCONTENT->ShowEnd = ShowEnd;
}

void TLxReadManualFrame::SetExpectedNaviId(const QString& NaviId)
{
    ExpectedNaviId = NaviId;
}

void TLxReadManualFrame::PostNavigate(win::WPARAM Kind)
{
    // Without a window the request is dropped; asking for Handle() would create one. The message
    // is posted, so the caller returns before the navigation is handled.
    if (HandleAllocated())
        win::PostMessage(Handle(), WM_LXREADER_NAVIGATE(), Kind, 0);
}

win::HWND TLxReadManualFrame::GetOwnerWindow()
{
    return Manager ? Manager->GetMainWindow() : 0;
}

void TLxReadManualFrame::ReportFindBoxShown()
{
    FireMainAction(mmamPAGEFIND, QString(), QString());
}

bool TLxReadManualFrame::MakeBookmarkImage(QString& Name, QString& Path)
{
    // Both results are emptied first, so a failing return leaves no old name or path behind.
    Name.clear();
    Path.clear();
    // Highlighting is removed before drawing to keep it out of the picture. It is not put back,
    // and it goes even when the call then fails for want of a manager.
    vewCONTENT->ResetMarkup();
    if (!Manager)
        return false;
    TOstMetaFile page;
    if (!DrawPage(vewCONTENT, &page, false))
        return false;
    return KesSaveBookmarkImage(&page, Manual->CurrentPage, Name, Path);
}

bool TLxReadManualFrame::MakePageMetafile(QString& FileName)
{
    FileName.clear();
    vewCONTENT->ResetMarkup();
    TOstMetaFile page;
    if (!DrawPage(vewCONTENT, &page, false))
        return false;
    // Saved under the manual's key, where the bookmark image goes by the page id; no manager is
    // needed here.
    return KesSavePageMetafile(&page, Manual->Key, FileName);
}

void TLxReadManualFrame::BindFindBar()
{
    boxFIND->OnEditChange = [this](TObject*) {
        // The finder's hits belong to the old word, so an edit discards them together with the
        // status text.
        ClearPageFinder();
        SetStatusText(QString());
    };
    boxFIND->OnFindKeyword = [this](TObject*, bool MoveNext, bool NewPage) {
        if (Alive)
            FindKeyword(MoveNext, NewPage);
    };
    boxFIND->OnFindComplate = [this](TObject*, const QString& Text, TLxDBAutoCompleteCollection*& List) {
        // List is a raw pointer, so release() hands the collection to the caller, who must free
        // it. With nothing to offer, List keeps the value it came in with.
        if (std::unique_ptr<TLxDBAutoCompleteCollection> offered = PageFind()->Complete(Text))
            List = offered.release();
    };
    boxFIND->OnFindCrossPaste = [this](TObject*, const QString& Text) {
        FireMainAction(mmamCROSSFIND, Manual->CurrentPage, Text);
    };
}
