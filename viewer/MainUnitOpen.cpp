/*
 * Opens manual pages in the tabs of the main window, paints the tab strip's pictures, and runs the
 * downloads and history steps that lead to a page. Toolbar commands, type trees, page links and
 * history steps meet in OpenManualInTab, which resolves an id, offers a download if needed, reuses
 * a tab or builds a frame, then handles messages until ManualPageComplete reports that tab.
 * FOpeningTab and FOpeningItem hold the state of an opening; calls that arrive meanwhile are
 * postponed through the strip's AfterChange. BuildManualTabs must run before BindManualTabs, which
 * hands the strip to the manager.
 */
#include "MainUnit.h"

#include "LxCategoryTypeInfo.h"
#include "LxHistoryCollection.h"
#include "LxManualWindow.h"
#include "OstTabCtl.h"
#include "kesLxReadClientFrame.h"
#include "kesLxReadManualFrame.h"

#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxDatShareRequest.h"

#include "VclGraphics.h"

#include "WinFiles.h"
#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <algorithm>
#include <memory>

namespace {

// Page kinds are also icon indexes and part of what identifies a tab. OpenManualInTab adds 1 to
// either value when the document has an author, so 1 becomes 2 and 3 becomes 4.
constexpr int kDocumentPage = 1;
constexpr int kSecondLanguagePage = 3;

// Languages below 0x0400 are the user's own, which all match each other.
bool SameLanguage(std::uint32_t A, std::uint32_t B)
{
    if (A == B)
        return true;
    // Zero is kept out of the custom range, so an unset language equals only another zero. For
    // example 0x0001 matches 0x03FF, but neither matches 0x0409 or 0.
    const bool customA = A != 0 && A < 0x0400;
    const bool customB = B != 0 && B < 0x0400;
    return customA && customB;
}

// Gives null for a null item, for a tab without a sheet and for a sheet of another class, so
// callers need only the one test.
TLxReadManualFrame* FrameOf(TOstTabItem* Item)
{
    return Item ? dynamic_cast<TLxReadManualFrame*>(Item->GetTabSheet()) : nullptr;
}

// Text is taken by value, so the caller's string stays as it was; every occurrence of the token is
// replaced.
QString ReplaceIgnoringCase(QString Text, const QString& Token, const QString& Value)
{
    return Text.replace(Token, Value, Qt::CaseInsensitive);
}

// The tab strips' artwork. Every picture names its transparent colour by its top-left pixel.
constexpr vcl::TColor kTabKey = vcl::RGB(255, 0, 255);
// The tab rows and the close button's states are both stacked at this height, so the two pictures
// must keep the same value.
constexpr int kTabRowHeight = 25;
constexpr int kTabIconSize = 16;
constexpr int kTabIconCount = 7;
constexpr int kTabCloseWidth = 20;

// X2 and Y2 are exclusive: a box from width - 1 to width is one pixel wide. The brush is left
// solid in the given colour, which later drawing on the same canvas inherits.
void FillBox(vcl::TCanvas* Canvas, vcl::TColor Color, int X1, int Y1, int X2, int Y2)
{
    Canvas->GetBrush()->SetStyle(vcl::bsSolid);
    Canvas->GetBrush()->SetColor(Color);
    Canvas->FillRect(vcl::Rect(X1, Y1, X2, Y2));
}

// Four rows (active, normal, hot, disabled) of a tab with cut top corners; the edges are
// as wide as the strip's padding, the middle column is stretched over the body.
void PaintTabRows(vcl::TPicture* Picture, int Left, int Right)
{
    // A padding of 6 and 24 gives a picture 31 pixels wide: two edges and one column to stretch.
    // The minimum of 2 a side leaves room for the cut corners even when the padding is smaller.
    const int width = std::max(Left, 2) + std::max(Right, 2) + 1;
    vcl::TBitmap bitmap(width, kTabRowHeight * 4);
    vcl::TCanvas* c = bitmap.GetCanvas();
    // The whole picture starts as key colour, and no row paints its top two lines, so pixel 0, 0
    // keeps naming the transparent colour.
    FillBox(c, kTabKey, 0, 0, width, bitmap.GetHeight());
    const vcl::TColor body[4] = {vcl::RGB(92, 92, 92), vcl::RGB(56, 56, 56), vcl::RGB(72, 72, 72),
                                 vcl::RGB(48, 48, 48)};
    const vcl::TColor rim[4] = {vcl::RGB(146, 146, 146), vcl::RGB(84, 84, 84), vcl::RGB(110, 110, 110),
                                vcl::RGB(64, 64, 64)};
    for (int r = 0; r < 4; ++r) {
        const int top = r * kTabRowHeight + 2;
        const int bottom = (r + 1) * kTabRowHeight;
        FillBox(c, body[r], 1, top, width - 1, bottom);
        FillBox(c, rim[r], 2, top, width - 2, top + 1);
        FillBox(c, rim[r], 0, top + 2, 1, bottom);
        FillBox(c, rim[r], width - 1, top + 2, width, bottom);
        FillBox(c, rim[r], 1, top + 1, 2, top + 2);
        FillBox(c, rim[r], width - 2, top + 1, width - 1, top + 2);
        // The corner pixels come last because the body fill already covered them; painted earlier
        // they would be lost and the corners would be square.
        FillBox(c, kTabKey, 1, top, 2, top + 1);
        FillBox(c, kTabKey, width - 2, top, width - 1, top + 1);
    }
    Picture->SetGraphic(&bitmap);
}

// One icon at X, Y: 0 search, 1 and 2 a document page, 3 and 4 a page of the second
// language, 5 a bookmark, 6 a comment.
void PaintTabIcon(vcl::TCanvas* C, int Index, int X, int Y, vcl::TColor Ink, vcl::TColor Accent)
{
    using vcl::Point;
    // The magnifier case leaves the pen at width 2, so each icon sets the width itself before
    // drawing.
    C->GetPen()->SetWidth(1);
    C->GetPen()->SetColor(Ink);
    C->GetBrush()->SetColor(Ink);
    switch (Index) {
    case 0:
        C->GetBrush()->SetStyle(vcl::bsClear);
        C->GetPen()->SetWidth(2);
        C->Ellipse(X + 2, Y + 2, X + 11, Y + 11);
        C->MoveTo(X + 10, Y + 10);
        C->LineTo(X + 14, Y + 14);
        break;
    case 5:
        C->GetBrush()->SetColor(Accent);
        C->Polygon({Point(X + 4, Y + 1), Point(X + 11, Y + 1), Point(X + 11, Y + 14), Point(X + 7, Y + 10),
                    Point(X + 4, Y + 14)});
        break;
    case 6:
        C->GetBrush()->SetColor(Accent);
        C->RoundRect(X + 1, Y + 2, X + 15, Y + 11, 4, 4);
        C->Polygon({Point(X + 4, Y + 10), Point(X + 8, Y + 10), Point(X + 4, Y + 14)});
        break;
    default: {
        // A page with a folded corner; the second language's pages carry a band.
        C->GetBrush()->SetStyle(vcl::bsClear);
        C->Polygon({Point(X + 3, Y + 1), Point(X + 9, Y + 1), Point(X + 12, Y + 4), Point(X + 12, Y + 14),
                    Point(X + 3, Y + 14)});
        C->MoveTo(X + 9, Y + 1);
        C->LineTo(X + 9, Y + 4);
        C->LineTo(X + 12, Y + 4);
        // The text lines fall at Y + 7, Y + 9 and Y + 11.
        for (int line = 0; line < 3; ++line) {
            C->MoveTo(X + 5, Y + 7 + 2 * line);
            C->LineTo(X + 11, Y + 7 + 2 * line);
        }
        // Kinds 2 and 4, the pages with an author, get an accent strip along the left edge. Kind 4
        // takes this strip and the band below it.
        if (Index == 2 || Index == 4)
            FillBox(C, Accent, X + 1, Y + 3, X + 3, Y + 15);
        // Drawn after the text lines, so the band covers the third one, at Y + 11.
        if (Index == 3 || Index == 4)
            FillBox(C, Accent, X + 5, Y + 11, X + 15, Y + 15);
        break;
    }
    }
    // The bookmark and comment cases set only a brush colour and count on a solid style, so the
    // clear style of the outlined icons must not stay behind.
    C->GetBrush()->SetStyle(vcl::bsSolid);
}

// The icons in two rows: bright for the active and hot tabs, dim for the others.
void PaintTabIcons(vcl::TPicture* Picture)
{
    // Seven icons of 16 pixels in two rows make a picture of 112 by 32. The column is the icon
    // index that tabs carry as their kind, so the order of the icons cannot change alone.
    vcl::TBitmap bitmap(kTabIconSize * kTabIconCount, kTabIconSize * 2);
    vcl::TCanvas* c = bitmap.GetCanvas();
    FillBox(c, kTabKey, 0, 0, bitmap.GetWidth(), bitmap.GetHeight());
    for (int i = 0; i < kTabIconCount; ++i) {
        PaintTabIcon(c, i, i * kTabIconSize, 0, vcl::RGB(229, 229, 229), vcl::RGB(242, 176, 64));
        PaintTabIcon(c, i, i * kTabIconSize, kTabIconSize, vcl::RGB(150, 150, 150), vcl::RGB(160, 120, 60));
    }
    Picture->SetGraphic(&bitmap);
}

// The close button's states: normal, closing not allowed, hot, pressed; a cross centred
// where the strips measure the click square (10 left of the tab's right edge, 12 down).
void PaintTabClose(vcl::TPicture* Picture)
{
    vcl::TBitmap bitmap(kTabCloseWidth, kTabRowHeight * 4);
    vcl::TCanvas* c = bitmap.GetCanvas();
    FillBox(c, kTabKey, 0, 0, bitmap.GetWidth(), bitmap.GetHeight());
    const vcl::TColor ink[4] = {vcl::RGB(170, 170, 170), vcl::RGB(96, 96, 96), vcl::RGB(240, 240, 240),
                                vcl::RGB(255, 255, 255)};
    for (int s = 0; s < 4; ++s) {
        // The centres lie at x 10 and at y 12, 37, 62 and 87. They must agree with the centre that
        // BuildManualTabs gives the close button, or the cross and its click area drift apart.
        const int cx = kTabCloseWidth - 10;
        const int cy = s * kTabRowHeight + 12;
        // Only the hot and pressed states get a disc behind the cross; it has to be drawn first,
        // as it is filled.
        if (s >= 2) {
            c->GetPen()->SetColor(s == 2 ? vcl::RGB(120, 120, 120) : vcl::RGB(190, 60, 50));
            c->GetBrush()->SetColor(c->GetPen()->GetColor());
            c->Ellipse(cx - 7, cy - 7, cx + 8, cy + 8);
        }
        c->GetPen()->SetColor(ink[s]);
        c->GetPen()->SetWidth(2);
        c->MoveTo(cx - 3, cy - 3);
        c->LineTo(cx + 4, cy + 4);
        c->MoveTo(cx + 3, cy - 3);
        c->LineTo(cx - 4, cy + 4);
        // Back to width 1 so that the disc of the next state gets a thin outline.
        c->GetPen()->SetWidth(1);
    }
    Picture->SetGraphic(&bitmap);
}

} // namespace

// ---------------------------------------------------------------------------------------
// The manual tab strip

void TKesLXReader000::BuildManualTabs()
{
    tabPAGE = new TOstTabControl(this);
    tabPAGE->SetName(QStringLiteral("tabPAGE"));
    tabPAGE->SetParent(barTABS);
    tabPAGE->SetAlign(vcl::alClient);
    tabPAGE->TabDragDrop = true;
    tabPAGE->SetTextActiveColor(vcl::RGB(229, 229, 229));
    tabPAGE->SetTextDeactiveColor(vcl::RGB(150, 150, 150));
    // The padding has to be set before PaintTabPictures, which takes the widths of the tab
    // picture's edges from it.
    tabPAGE->GetTabPadding()->SetBounds(6, 2, 24, 1);
    tabPAGE->GetTabClose()->SetAnchor(vcl::taRightJustify);
    tabPAGE->GetTabClose()->SetCenterX(10);
    tabPAGE->GetTabClose()->SetCenterY(12);
    tabPAGE->GetTabClose()->SetRadius(10);
    PaintTabPictures(tabPAGE);
    tabPAGE->SetLeftTabIndex(0);
    tabPAGE->OnChange = [this](vcl::TObject* Sender, TOstTabItem* NewItem, TOstTabItem* OldItem) {
        tabPAGEChange(Sender, NewItem, OldItem);
    };
    tabPAGE->OnClose = [this](vcl::TObject* Sender, TOstTabItem* Item) { tabPAGEClose(Sender, Item); };
}

// Left and right padding are read once, here; a strip whose padding changes later needs its
// pictures painted again to fit.
void TKesLXReader000::PaintTabPictures(TOstTabControl* Strip)
{
    const vcl::TMargins* padding = Strip->GetTabPadding();
    PaintTabRows(Strip->GetTabImages(), padding->Left(), padding->Right());
    PaintTabIcons(Strip->GetIconImages());
    PaintTabClose(Strip->GetTabClose()->GetCloseImages());
}

// Nothing is bound without a manager, so this must run after the manager exists. OpenTypeInTab,
// OpenPageInTab and ActiveManualFrame are set only when still empty, while the other hooks are
// replaced on each call.
void TKesLXReader000::BindManualTabs()
{
    if (!FReadManager)
        return;
    // The manager gets a function instead of a list, so each call sees the tabs as they are then.
    // Dragged-out forms that have no window handle yet are left out.
    FReadManager->SetTabControl(tabPAGE, [this] {
        QList<win::HWND> windows;
        for (int i = 0; tabPAGE && i < tabPAGE->GetTabs()->Count(); ++i) {
            TOstTabItem* item = tabPAGE->GetTabs()->GetItem(i);
            if (item->GetDragForm() && item->GetDragForm()->HandleAllocated())
                windows << item->GetDragForm()->WindowHandle();
        }
        return windows;
    });
    // Retry turns true only when the step found no room for another tab; a step that was postponed
    // or had no entry does not count as failed.
    FReadManager->OnHistoryNavigate = [this](TLxReadManager*, TLxHistoryItem* Item, bool& Retry) {
        bool failed = false;
        GoToHistoryEntry(Item, failed);
        Retry = failed;
    };
    // Retry comes back true only when the download ended with the manual stored.
    FReadManager->OnPageNotStored = [this](TLxReadManager*, const QString& Key, std::int32_t LangId, bool& Retry) {
        DownloadManualOfPage(Key, std::uint32_t(LangId), Retry);
    };
    // The -T start action: the first manual of a model type of the type trees.
    if (!OpenTypeInTab)
        OpenTypeInTab = [this](const QString& TypeName) {
            if (!frmCLIENT || !frmCLIENT->vewTYPES)
                return false;
            // The first tree is searched before the second and the first usable item wins. An item
            // that matches by name but yields no manual key is passed over, so a later one of the
            // same name can still serve.
            for (int t = 0; t < 2; ++t) {
                TLxTypesTreeView* tree = frmCLIENT->vewTYPES->GetTreeView(t);
                TLxDocumentTreeCollection* items = tree ? tree->GetCollection() : nullptr;
                for (TOstCustomTreeItem* i = items && items->GetCount() ? items->GetItem(0) : nullptr; i;
                     i = i->GetNext()) {
                    auto* item = dynamic_cast<TLxDocumentTreeItem*>(i);
                    if (!item || item->Text.compare(TypeName, Qt::CaseInsensitive) != 0)
                        continue;
                    TLxCategoryTypeInfo* type = item->GetTypeInfo();
                    if (!type || !type->HasManualIDs() || type->GetManualIDs()->GetCount() == 0)
                        continue;
                    std::int32_t language = 0;
                    QString key;
                    FReadManager->GetManualDBFile(type->GetManualIDs()->GetItem(0), language, key);
                    if (key.isEmpty())
                        continue;
                    TKesOpenTabRequest request;
                    request.NaviId = KesManualKeyToModel(key);
                    // With AnyPage a tab already showing another page of this manual may be
                    // reused, provided its caption, kind, type and language fit.
                    request.AnyPage = true;
                    request.TypeInfo = type;
                    request.LangId = std::uint32_t(language);
                    OpenManualInTab(request);
                    // True means that a matching manual was found and handed to the opener, not
                    // that its page is on screen.
                    return true;
                }
            }
            return false;
        };
    CheckActiveFrame = [this] {
        if (TLxReadManualFrame* frame = GetActiveManualFrame())
            frame->UpdateStatus();
    };
    RefreshTabMemos = [this] {
        for (int i = 0; i < tabPAGE->GetTabs()->Count(); ++i) {
            TLxReadManualFrame* frame = FrameOf(tabPAGE->GetTabs()->GetItem(i));
            if (frame && frame->GetPageComplete())
                frame->SyncMemos();
        }
    };
    // Checks the open tabs against the stored manuals: a tab whose manual no longer has a key is
    // closed, the others reload their data and trees.
    RevalidateManualTabs = [this] {
        TOstTabItem* active = tabPAGE->GetActiveTab();
        // Runs backwards because Delete moves later tabs down: removing tab 2 of four leaves tabs
        // 0 and 1, still to be visited, where they were.
        for (int i = tabPAGE->GetTabs()->Count() - 1; i >= 0; --i) {
            TOstTabItem* item = tabPAGE->GetTabs()->GetItem(i);
            TLxReadManualFrame* frame = FrameOf(item);
            if (!frame)
                continue;
            QString key;
            FReadManager->GetManualKey(frame->GetManual()->Model, true, key);
            if (key.isEmpty()) {
                // The remembered tab must be dropped before it is deleted, or the activation after
                // the loop would use a dead pointer.
                if (item == active)
                    active = nullptr;
                tabPAGE->GetTabs()->Delete(i);
                continue;
            }
            frame->GetManual()->Refresh(QString());
            frame->LoadManualTrees(true);
        }
        // Restores the tab that was active before. If that one was closed, the last remaining tab
        // takes its place; with no tabs left nothing is activated.
        if (active)
            tabPAGE->SetActiveTab(active);
        else if (tabPAGE->GetTabs()->Count() > 0)
            tabPAGE->SetActiveTabIndex(tabPAGE->GetTabs()->Count() - 1);
    };
    // The navigation and toolbar commands open their pages through the opener and work on
    // the frame of the active tab, unless the caller has set its own.
    if (!OpenPageInTab)
        OpenPageInTab = [this](const TKesOpenPageRequest& Page) {
            TKesOpenTabRequest request;
            request.Caption = Page.Caption;
            request.NaviId = Page.PageId;
            request.ForceNewTab = Page.NewTab;
            request.TypeInfo = Page.TypeInfo;
            request.LangId = Page.LangId;
            request.Kind = Page.IconIndex;
            request.MemoId = Page.CommentId;
            // The page request's Finds go into Words, which handOver passes to the frame's markup
            // separately from the opener's own Finds.
            request.Words = Page.Finds;
            OpenManualInTab(request);
        };
    if (!ActiveManualFrame)
        ActiveManualFrame = [this] { return dynamic_cast<TLxReadFrameCommands*>(GetActiveManualFrame()); };
}

void TKesLXReader000::FreeManualTabs()
{
    if (!tabPAGE)
        return;
    // The toolbar lets go of its frame before the frames are deleted below.
    if (barTOOLBAR)
        barTOOLBAR->SetFrame(nullptr);
    tabPAGE->StopUpdates();
    // The strip outlives this part of the window and closes its tabs when it goes: it
    // tells no one by then.
    tabPAGE->OnClose = nullptr;
    tabPAGE->OnChange = nullptr;
    // The tab items stay in the strip and only lose their windows and frames; afterwards FrameOf
    // gives null for them.
    for (int i = tabPAGE->GetTabs()->Count() - 1; i >= 0; --i) {
        TOstTabItem* item = tabPAGE->GetTabs()->GetItem(i);
        // A separate window of a dragged-out tab gives the frame back before it goes.
        if (auto* window = dynamic_cast<TKesLXManual000*>(item->GetDragForm())) {
            KesDetachManualWindow(window);
            item->SetDragForm(nullptr);
            delete window;
        }
        if (TLxReadManualFrame* frame = FrameOf(item)) {
            frame->SetAlive(false);
            // The item gives up its sheet before the frame is deleted, so the strip is never left
            // pointing at a dead frame.
            item->SetTabSheet(nullptr);
            delete frame;
        }
    }
    FOpeningItem = nullptr;
}

TLxReadManualFrame* TKesLXReader000::GetActiveManualFrame() const
{
    return tabPAGE ? FrameOf(tabPAGE->GetActiveTab()) : nullptr;
}

// Receives the tab as a bare pointer in a message, which may arrive after that tab was closed. The
// pointer is therefore looked up among the strip's items before it is used, and an unknown one is
// ignored.
void TKesLXReader000::ManualPageComplete(win::WPARAM, win::LPARAM Item)
{
    auto* item = reinterpret_cast<TOstTabItem*>(Item);
    if (!item || !tabPAGE || tabPAGE->GetTabs()->IndexOf(item) < 0)
        return;
    item->SetCanClose(true);
    // Clearing FOpeningItem is what ends the wait in OpenManualInTab. A page completing in some
    // other tab only becomes closable and leaves the wait running.
    if (item == FOpeningItem)
        FOpeningItem = nullptr;
    if (UpdateCommandState)
        UpdateCommandState(false);
}

// Unhooks the frame from everything that may still refer to it, then deletes it. The tab item
// itself is not deleted here.
void TKesLXReader000::tabPAGEClose(vcl::TObject*, TOstTabItem* CloseItem)
{
    TLxReadManualFrame* frame = FrameOf(CloseItem);
    if (!frame)
        return;
    frame->ResetPageFind(true);
    frame->SetAlive(false);
    // The toolbar forgets a frame that goes.
    if (barTOOLBAR && barTOOLBAR->GetFrame() == frame)
        ShowFrameInToolbar(nullptr);
    // Undoes the AddControl calls made when the tab was opened; the topics view and the four index
    // views must be removed while the frame still exists.
    monCTRLS->RemoveControl(frame->GetTopicsView());
    for (int i = 0; i < 4; ++i)
        monCTRLS->RemoveControl(frame->GetIndices()->GetView(i));
    if (frmCLIENT && frmCLIENT->GetDockControler() == frame->GetDockControler())
        frmCLIENT->SetDockControler(nullptr, std::nullopt);
    // Closing the tab that is being opened also ends the wait for its page.
    if (CloseItem == FOpeningItem)
        FOpeningItem = nullptr;
    CloseItem->SetTabSheet(nullptr);
    delete frame;
}

// ---------------------------------------------------------------------------------------
// Opening a manual page in a tab

void TKesLXReader000::OpenManualInTab(const TKesOpenTabRequest& Request)
{
    if (!FReadManager || !tabPAGE)
        return;
    // A request that comes while another tab is still opening (the contents' "Open in New
    // Tab" clicked while the first page loads, which the opening's wait lets in) cannot
    // begin inside that wait; it is taken once the opening has ended, as a history step is,
    // instead of being lost. Its type is copied: the tree item it came from may go first.
    if (FOpeningTab) {
        std::shared_ptr<TLxCategoryTypeInfo> type;
        if (Request.TypeInfo) {
            type = std::make_shared<TLxCategoryTypeInfo>();
            type->Assign(Request.TypeInfo);
        }
        tabPAGE->AfterChange([this, Request, type] {
            if (FDestroying)
                return;
            // The stored request still points at the caller's type, so the pointer is exchanged
            // for the copy, or for null if there was none. The lambda holds the copy until the
            // call returns, and a further postponement would copy it again.
            TKesOpenTabRequest later = Request;
            later.TypeInfo = type.get();
            OpenManualInTab(later);
        });
        return;
    }
    if (frmCLIENT)
        frmCLIENT->CloseBookmarkPreview();
    FOpeningTab = true;
    // Until the page is there (or the wait is over) the strip is being changed: a history
    // step clicked meanwhile waits for the opening's end instead of being lost to it.
    TOstTabControl* strip = tabPAGE;
    strip->BeginChange();
    // Runs on every return, after finish has cleared FOpeningTab, so that a request held back by
    // AfterChange does not meet the flag of this opening again.
    const auto changed = qScopeGuard([this, strip] {
        if (!FDestroying && tabPAGE == strip)
            strip->EndChange();
    });
    FReadManager->BeginBusy();
    bool toFront = true;
    FOpeningItem = nullptr;
    QString id;

    // Every return below has to call this once. It balances BeginBusy and clears FOpeningTab; a
    // path without it would leave later requests being postponed.
    const auto finish = [&] {
        if (toFront)
            OstBringWindowToFront(Handle());
        FReadManager->EndBusy();
        // One message at a time, so that the wait ends with the one that completes the
        // page; between messages it sleeps until the next comes, 10 ms at a time.
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // OpenWaitMs limits the whole wait, not each pause: with 4 ms left the pause is 4 ms
            // instead of 10. When no tab was started FOpeningItem is null and the loop ends at
            // once.
            const qint64 left = OpenWaitMs - clock.elapsed();
            if (!FOpeningItem || FDestroying || left <= 0)
                break;
            OstProcessMessages(0);
            // Tested again because the message just handled may have completed the page, closed
            // the tab or begun the window's end; without it the loop would pause once for nothing.
            if (!FOpeningItem || FDestroying)
                break;
            win::WaitMessageTimeout(win::DWORD(std::min<qint64>(left, 10)));
        }
        // After a timeout the tab stays open. A late ManualPageComplete can still make it
        // closable, since it finds the tab through the strip and not through this field.
        FOpeningItem = nullptr;
        FOpeningTab = false;
    };

    const TLxLanguageSelection selection = FReadManager->GetSelection();
    int kind = Request.Kind;
    // Only a plain document page asked for in the second language of a two-language selection
    // changes its kind, from 1 to 3.
    if (kind == kDocumentPage && selection.Main == KesTwoLanguageId && Request.LangId != 0 &&
        Request.LangId == selection.Second)
        kind = kSecondLanguagePage;
    id = KesManualKeyToModel(Request.NaviId).toUpper();

    auto text = [this](const char* Key) { return FReadManager->GetText(QLatin1String(Key)); };
    auto box = [this](const QString& Text, win::UINT Flags) {
        return FReadManager->ShowMessageBox(Handle(), Text, QStringLiteral("Folvane Viewer"),
                                            Flags | win::MB_SETFOREGROUND);
    };

    QString url;
    QString manualTitle;
    bool downloaded = false;
    // Makes two rounds at most. If the first finds neither page nor manual, a download follows; in
    // the second round the downloaded flag turns another miss into the unsupported message instead
    // of a second download.
    for (;;) {
        bool busy = false;
        QString matched;
        FReadManager->ResolvePageUrl(id, matched, url, busy);
        if (!url.isEmpty())
            break;
        if (busy) {
            box(ReplaceIgnoringCase(text("READER.MAIN.ERRIDNON"), QStringLiteral("%s"), id), win::MB_ICONWARNING);
            finish();
            return;
        }
        QString prefix;
        KesGetPrefixBeforeHyphen(id, prefix);
        FReadManager->GetManualTitle(prefix, manualTitle);
        // The manual is there but the page is not, so the manual itself is offered under its
        // prefix. NoQuestion skips the box and counts as a yes.
        if (!manualTitle.isEmpty()) {
            if (!Request.NoQuestion &&
                box(ReplaceIgnoringCase(text("READER.MAIN.ERRIDQRY"), QStringLiteral("%s"), id),
                    win::MB_YESNO | win::MB_ICONQUESTION) != win::IDYES) {
                finish();
                return;
            }
            id = prefix;
            FReadManager->ResolvePageUrl(id, matched, url, busy);
            break;
        }
        if (downloaded || FReadManager->QueryStoredUnsupport(prefix)) {
            box(ReplaceIgnoringCase(text("READER.MAIN.UNSUP"), QStringLiteral("%m"), prefix), win::MB_ICONINFORMATION);
            finish();
            return;
        }
        // Checked before the download is offered, so nobody fetches a manual for which the strip
        // has no room.
        if (tabPAGE->GetTabs()->Count() >= MaxManualTabs) {
            box(QString(text("READER.MAIN.OVERPAGE")).replace(QStringLiteral("%s"), id), win::MB_ICONINFORMATION);
            finish();
            return;
        }
        FReadManager->UpdateStateFlags(true);
        if (!DownloadMissingManual(prefix, Request.LangId)) {
            // After a refused or unsuccessful download the window is not pulled to the front.
            toFront = false;
            finish();
            return;
        }
        downloaded = true;
    }

    // The request's caption comes first, then the page title, the manual title and last the id.
    // The manual title is filled only if the page was not found at first. Tabs are compared by
    // caption, so this order also decides which tab is reused.
    QString caption = Request.Caption;
    if (caption.isEmpty())
        FReadManager->GetPageTitle(id, caption);
    if (caption.isEmpty())
        caption = manualTitle;
    if (caption.isEmpty())
        caption = id;

    if (kind == kDocumentPage || kind == kSecondLanguagePage) {
        win::BYTE author = 0;
        if (FReadManager->GetDocumentAuthor(id, author) && author != 0)
            ++kind;
    }

    // Searches from the last tab to the first for one that can take the page. Visibility, kind and
    // caption must fit; a tab with a frame must also pass the type, language and page tests below.
    TOstTabItem* reuse = nullptr;
    if (!Request.ForceNewTab) {
        for (int i = tabPAGE->GetTabs()->Count() - 1; i >= 0 && !reuse; --i) {
            TOstTabItem* item = tabPAGE->GetTabs()->GetItem(i);
            if (!item->GetVisible() || item->GetIconIndex() != kind || item->GetCaption() != caption)
                continue;
            if (TLxReadManualFrame* frame = FrameOf(item)) {
                TLxReadManual* manual = frame->GetManual();
                if (Request.TypeInfo && !manual->GetTypeInfo()->IsSameType(Request.TypeInfo))
                    continue;
                // A requested language of 0 fits any tab. Otherwise it is enough that either the
                // manual's own language or the one the tab was opened for matches.
                if (Request.LangId != 0 && !SameLanguage(std::uint32_t(manual->LanguageId), Request.LangId) &&
                    !SameLanguage(frame->RequestedLanguage, Request.LangId))
                    continue;
                // The page counts as shown if the frame's current id, the manual's current page or
                // the frame's model key equals the id; AnyPage skips the test.
                if (!Request.AnyPage && frame->GetCurrentNaviId().compare(id, Qt::CaseInsensitive) != 0 &&
                    manual->CurrentPage.compare(id, Qt::CaseInsensitive) != 0 &&
                    frame->GetModelKey().compare(id, Qt::CaseInsensitive) != 0)
                    continue;
            }
            reuse = item;
        }
    }

    // Must run before the page is shown. A request without words, finds, title or text leaves the
    // frame's markup untouched, but the pending memo id is replaced each time, even by an empty
    // one.
    auto handOver = [&](TLxReadManualFrame* Frame) {
        if (!Request.Words.isEmpty() || !Request.Finds.isEmpty() || !Request.Title.isEmpty() || !Request.Text.isEmpty())
            Frame->SetMarkup(&Request.Words, Request.Finds, Request.Title, Request.Text, false, 1, QString(),
                             Request.Target, QString());
        Frame->PendingMemoId = Request.MemoId;
    };

    if (reuse) {
        // CanClose is false while a tab loads a page, and such a tab is left alone: the request
        // ends without showing its page.
        if (reuse->GetCanClose()) {
            TLxReadManualFrame* frame = FrameOf(reuse);
            bool asked = false;
            if (frame && !ConfirmTabLanguageChange(frame, frame->RequestedLanguage, asked)) {
                finish();
                return;
            }
            reuse->SetCanClose(false);
            // Set before the page is requested, so that a completion arriving early already finds
            // the tab it belongs to.
            FOpeningItem = reuse;
            if (frame) {
                handOver(frame);
                // The last argument is 1 for a history step and 0 for any other opening. If the
                // page is not shown there is nothing to wait for, and finish leaves its loop at
                // once.
                if (!ShowPageInFrame(frame, frame->GetManual()->MediaKind, id, url, true, Request.FromHistory ? 1 : 0))
                    FOpeningItem = nullptr;
                frame->RequestedLanguage = Request.KeepLanguage ? Request.LangId : 0;
            }
            tabPAGE->SetActiveTab(reuse);
            if (reuse->GetDragForm() && reuse->GetDragForm()->HandleAllocated())
                win::PostMessage(reuse->GetDragForm()->WindowHandle(), FMsgShowAfter, 0, 0);
        }
        finish();
        return;
    }

    // A page that resolved without a download has not met the limit yet. It is tested after the
    // search for a tab to reuse, so a full strip can still show pages in the tabs it has.
    if (tabPAGE->GetTabs()->Count() >= MaxManualTabs) {
        box(QString(text("READER.MAIN.OVERPAGE")).replace(QStringLiteral("%s"), id), win::MB_ICONINFORMATION);
        finish();
        return;
    }

    auto* frame = new TLxReadManualFrame(this);
    frame->RequestedLanguage = Request.KeepLanguage ? Request.LangId : 0;
    frame->GetContentView()->GetMemoViewer()->SetLanguage(selection);
    if (frmCLIENT && frmCLIENT->vewCOMMENT)
        frame->GetContentView()->GetMemoViewer()->Comments = frmCLIENT->vewCOMMENT->GetCollection();
    // This fires when the window handle is created, at HandleNeeded below, and loads the first
    // page. Manager, model key, markup and tab item must be in place by then.
    frame->OnCreateHandle = [this](vcl::TObject* Sender) {
        ShowManualHome(dynamic_cast<TLxReadManualFrame*>(Sender));
    };
    frame->OnRequestNewTab = [this](TObject*, const QString& ATabCaption, const QString& APageNaviID, const QString&,
                                    const QString& ABeginNaviID, const QString&, const QString& AFinds,
                                    const QString& ACommentId, TLxCategoryTypeInfo* ATypeInfo,
                                    QStringList* AMarkupWords, int AIconIndex, bool, bool, bool, bool, bool, bool,
                                    std::uint32_t APageLangID) {
        TKesOpenTabRequest request;
        request.Caption = ATabCaption;
        request.NaviId = APageNaviID;
        // A page that asks for a new tab gets one even when a matching tab is open. Asked while
        // another tab is opening, the request is postponed by the opener.
        request.ForceNewTab = true;
        request.Kind = AIconIndex;
        if (AMarkupWords)
            request.Words = *AMarkupWords;
        request.Finds = AFinds;
        request.Target = ABeginNaviID;
        request.TypeInfo = ATypeInfo;
        request.LangId = APageLangID;
        request.MemoId = ACommentId;
        OpenManualInTab(request);
    };
    if (BindManualFrame)
        BindManualFrame(frame);
    frame->SetManager(FReadManager.get());
    frame->SetModelKey(id);
    frame->SetTabStop(false);
    bool asked = false;
    TOstTabItem* item = nullptr;
    // The tab is added only after the language question, so a refusal leaves the strip as it was
    // and only the frame has to be deleted.
    if (ConfirmTabLanguageChange(frame, frame->RequestedLanguage, asked))
        item = tabPAGE->GetTabs()->Add();
    if (!item) {
        delete frame;
        finish();
        return;
    }
    // Keeps the user from closing the tab, and so deleting its frame, while the page loads;
    // ManualPageComplete lifts this.
    item->SetCanClose(false);
    item->SetCloseVisible(true);
    item->SetIconIndex(kind);
    item->SetCaption(caption);
    item->SetTabSheet(frame);
    frame->TabItem = item;
    FOpeningItem = item;
    monCTRLS->AddControl(frame->GetTopicsView());
    for (int i = 0; i < 4; ++i)
        monCTRLS->AddControl(frame->GetIndices()->GetView(i));
    // The frame's manual keeps the type that later requests are compared with when they look for a
    // tab to reuse.
    if (Request.TypeInfo)
        frame->GetManual()->GetTypeInfo()->Assign(Request.TypeInfo);
    handOver(frame);
    frame->SetTabStop(true);
    frame->LoadManualTrees(false);
    vcl::TWinControl* documents = frmCLIENT ? static_cast<vcl::TWinControl*>(frmCLIENT->pnlDOCS) : vewCLIENT;
    // The frame starts with no width at the right edge of the document area, so it does not cover
    // the current page before its tab is activated.
    frame->SetBounds(documents->ClientWidth(), 0, 0, documents->ClientHeight());
    frame->SetParent(documents);
    // Needs the parent set just before. Creating the handle runs ShowManualHome, which starts the
    // load that finish then waits for.
    frame->HandleNeeded();
    tabPAGE->SetActiveTab(item);
    // The frame may be gone once the wait is over.
    const bool pdfManual = frame->GetManual()->MediaKind == 1;
    finish();
    if (pdfManual && !id.isEmpty() && !FDestroying)
        ShowPdfPage(id);
}

// Shows the manual's current page in a frame whose window was just created, or the page of the
// manual's own key when there is no current page or no address for it.
void TKesLXReader000::ShowManualHome(TLxReadManualFrame* Frame)
{
    if (!Frame || !FReadManager)
        return;
    FReadManager->BeginBusy();
    Frame->SetBlankFirst(true);
    QString id = Frame->GetManual()->CurrentPage;
    QString url;
    if (!id.isEmpty())
        FReadManager->GetPageUrl(id, url);
    if (url.isEmpty()) {
        id = Frame->GetManual()->Key;
        FReadManager->GetPageUrl(id, url);
    }
    ShowPageInFrame(Frame, Frame->GetManual()->MediaKind, id, url, true, 0);
    FReadManager->EndBusy();
}

// True means go on: no change is needed, nothing can be asked, or the user agreed. False comes
// only from a box that was not answered with OK. Asked tells the caller whether a box was shown.
bool TKesLXReader000::ConfirmTabLanguageChange(TLxReadManualFrame* Frame, std::uint32_t LangId, bool& Asked)
{
    Asked = false;
    if (!Frame || LangId == 0 || !FReadManager)
        return true;
    const auto manualLang = std::uint32_t(Frame->GetManual()->LanguageId);
    if (SameLanguage(LangId, manualLang))
        return true;
    auto name = [this](std::uint32_t Id) {
        // The number becomes four upper-case hex digits: 0x040c gives the key LANG.040C.
        return FReadManager->GetText(QStringLiteral("LANG.") + QStringLiteral("%1").arg(Id, 4, 16, QLatin1Char('0')).toUpper());
    };
    const QString wanted = name(LangId), shown = name(manualLang);
    // Without a name for both languages the question would make no sense, so the change goes ahead
    // unasked.
    if (wanted.isEmpty() || shown.isEmpty())
        return true;
    QString question = FReadManager->GetText(QStringLiteral("READER.MANUAL.CHGLANG"));
    question.replace(QStringLiteral("%s1"), wanted).replace(QStringLiteral("%s2"), shown);
    Asked = true;
    return FReadManager->ShowMessageBox(Handle(), question, QStringLiteral("Folvane Viewer"),
                                        win::MB_OKCANCEL | win::MB_ICONQUESTION | win::MB_SETFOREGROUND) == win::IDOK;
}

// ---------------------------------------------------------------------------------------
// Missing manuals

bool TKesLXReader000::DownloadMissingManual(const QString& ManualPrefix, std::uint32_t LangId)
{
    if (FReadManager->ShowMessageBox(Handle(), FReadManager->GetText(QStringLiteral("READER.MAIN.QUERYDLMAN")),
                                     QStringLiteral("Folvane Viewer"),
                                     win::MB_YESNO | win::MB_ICONQUESTION | win::MB_SETFOREGROUND) != win::IDYES)
        return false;
    if (UpdateCommandState)
        UpdateCommandState(false);
    FReadManager->BeginDialog();
    bool stored = false;
    QString file;
    // Without a WaitForSharedAccess hook access counts as granted. If the hook refuses, nothing is
    // downloaded and stored stays false.
    if (!WaitForSharedAccess || WaitForSharedAccess()) {
        QString title;
        // Looked up again because the manual may have been stored during the wait for access; a
        // title now means that no download is needed.
        FReadManager->GetManualTitle(ManualPrefix, title);
        if (!title.isEmpty()) {
            stored = true;
        } else {
            // Only answer 4 counts as stored. Without a dialog hook the answer is 0, and the
            // opener gives up on the page.
            const int answer = RunDownloadDialog ? RunDownloadDialog(1, ManualPrefix, LangId, file) : 0;
            stored = answer == 4;
        }
        // Unlocks only if the hook took the access before, and passes on whether the stored
        // manuals changed.
        if (WaitForSharedAccess)
            KesUnlockDataShareKind(1, stored, Handle());
    }
    FReadManager->EndDialog();
    // The trees are reloaded only after the lock and the dialog state are released, and before
    // returning, so that the opener's second round works with the new manual.
    if (stored)
        ReloadTreesWaiting(false, false, true, false);
    // The file named by the dialog is removed whether or not the manual was stored.
    if (!file.isEmpty())
        win::DeleteFile(file);
    return stored;
}

// Follows the same course as DownloadMissingManual for the manager's own page lookups, but passes
// 0 as the dialog's first argument and does not look for the manual again after the wait.
void TKesLXReader000::DownloadManualOfPage(const QString& ManualKey, std::uint32_t LangId, bool& Stored)
{
    Stored = false;
    if (FReadManager->ShowMessageBox(Handle(), FReadManager->GetText(QStringLiteral("READER.FIND.PAGE.DLTRY")),
                                     QStringLiteral("Folvane Viewer"),
                                     win::MB_YESNO | win::MB_ICONQUESTION | win::MB_SETFOREGROUND |
                                         win::MB_TOPMOST) != win::IDYES)
        return;
    if (UpdateCommandState)
        UpdateCommandState(false);
    FReadManager->BeginDialog();
    QString file;
    if (!WaitForSharedAccess || WaitForSharedAccess()) {
        const int answer = RunDownloadDialog ? RunDownloadDialog(0, ManualKey, LangId, file) : 0;
        Stored = answer == 4;
        // Answer 3 stores nothing and only brings a message, shown while the shared access is
        // still held.
        if (answer == 3)
            FReadManager->ShowMessageBox(Handle(), FReadManager->GetText(QStringLiteral("READER.FIND.PAGE.NEW")),
                                         QStringLiteral("Folvane Viewer"),
                                         win::MB_ICONINFORMATION | win::MB_SETFOREGROUND | win::MB_TOPMOST);
        if (WaitForSharedAccess)
            KesUnlockDataShareKind(1, Stored, Handle());
    }
    FReadManager->EndDialog();
    if (Stored)
        ReloadTreesWaiting(false, false, true, false);
    if (!file.isEmpty())
        win::DeleteFile(file);
}

// ---------------------------------------------------------------------------------------
// History steps

void TKesLXReader000::GoToHistoryEntry(TLxHistoryItem* Entry, bool& Failed)
{
    // Failed reports only a strip that is full. A missing entry and a postponed step both leave it
    // false.
    Failed = false;
    if (!Entry || !FReadManager || !tabPAGE)
        return;
    TLxHistoryCollection* history = FReadManager->GetHistory();
    // A step that comes while the strip is still changing or closing a tab (its handlers
    // let the click in), or while a tab is opening, would find the closing tab and its
    // frame still there or be refused by the opening: it is taken once the strip has
    // settled, and only if its entry is still in the list. A closed tab's frame is
    // forgotten by then, so its page comes into a tab of its own.
    if (tabPAGE->IsChanging()) {
        tabPAGE->AfterChange([this, Entry] {
            TLxHistoryCollection* later = FReadManager ? FReadManager->GetHistory() : nullptr;
            // The entry may have been deleted while the step waited, so its pointer is only
            // compared with the list until it has been found there.
            if (FDestroying || !later || later->IndexOf(Entry) < 0)
                return;
            // Locked as during the step itself: the page it shows moves no entry.
            later->Lock();
            const auto unlock = qScopeGuard([later] { later->Unlock(); });
            bool failed = false;
            GoToHistoryEntry(Entry, failed);
        });
        return;
    }
    history->Lock();
    // Runs on every return from here on and needs the history locked at that moment, which is why
    // the lock is taken again after the opener's call at the end.
    const auto done = qScopeGuard([&] {
        history->Unlock();
        if (UpdateCommandState)
            UpdateCommandState(false);
    });
    // An entry of kind 0 with the address "-" stands for the search tab, so there is no page to
    // resolve.
    if (Entry->Kind == 0 && Entry->Url == QStringLiteral("-")) {
        ActivateSearchTab();
        return;
    }
    // The entry names a frame of an open tab, or none when its tab was closed.
    auto show = [&](TLxReadManualFrame* Frame) {
        QString url;
        FReadManager->GetPageUrl(Entry->Url, url);
        ShowPageInFrame(Frame, Entry->Kind, Entry->Url, url, true, 1);
    };
    // Frame, icon and caption must all agree, so a tab that has since changed its caption or kind
    // is not taken for the old one. A null item or an entry without a frame never matches.
    const auto matches = [&](TOstTabItem* Item) {
        TLxReadManualFrame* frame = FrameOf(Item);
        return frame && Entry->Frame && static_cast<vcl::TObject*>(frame) == Entry->Frame &&
               Item->GetIconIndex() == Entry->TabValue && Item->GetCaption() == Entry->Caption;
    };
    // The active tab is tried first so that a step within it does not run through the strip or
    // switch tabs.
    TOstTabItem* active = tabPAGE->GetActiveTab();
    if (matches(active)) {
        show(FrameOf(active));
        return;
    }
    for (int i = 0; i < tabPAGE->GetTabs()->Count(); ++i) {
        TOstTabItem* item = tabPAGE->GetTabs()->GetItem(i);
        if (matches(item)) {
            // The tab comes to the front before its page is loaded into the frame.
            tabPAGE->SetActiveTab(item);
            show(FrameOf(item));
            return;
        }
    }
    if (tabPAGE->GetTabs()->Count() >= MaxManualTabs) {
        Failed = true;
        return;
    }
    TKesOpenTabRequest request;
    request.Caption = Entry->Caption;
    request.NaviId = Entry->Url;
    request.FromHistory = true;
    // The page of a closed tab goes into a new tab once, and into that tab at later steps.
    request.ForceNewTab = Entry->Frame != nullptr;
    // An entry whose frame is forgotten may use a tab that fits by caption and kind, whatever page
    // it shows now.
    request.AnyPage = Entry->Frame == nullptr;
    // A stored kind of 2 or 4 passes through the opener unchanged, because only 1 and 3 are raised
    // for an author.
    request.Kind = Entry->TabValue;
    // This call's lock is released while the opener runs and handles messages, then taken again so
    // that the guard's Unlock has its pair.
    history->Unlock();
    OpenManualInTab(request);
    history->Lock();
}
