/*
 * Builds and runs nested tabs by language and document class, with one view of manuals in each
 * inner tab. Build creates tabs and views from the manager's items and binds each view to its
 * page. A view keeps one status value, from which it picks its text and decides between the tree
 * and a lone status label. To carry the user's state over a change of data, SaveState has to run
 * while the old rows are still listed, and Refresh after the change. Check changes travel from the
 * tree through the view to the page control's OnChangeChecked.
 */
#include "kesLxDownloadPageControl.h"

#include "kesLxDLDocList.h"
#include "kesLxDownloadLangView.h"
#include "kesLxGraphLabel.h"
#include "kesLxReadDownload.h"

#include "OstWinUtl.h"
#include "kesLxBase.h"
#include "kesLxLanguageMgr.h"
#include "kesLxLanguages.h"

#include "VclGraphics.h"
#include "VclMenus.h"
#include "VclStdCtrls.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>

using namespace vcl;

// Set as the picture text of lblSTATUS, so a language text must hold exactly this string for the
// picture to appear in it.
const char* const KesReloadPlaceholder = "{%BTN%}";

// The proportions leave room for the head, which rises above the ring. At size 16 the pen is about
// 2.3 wide and the margin m about 2.1, so the ring starts at 3.1; the head reaches 0.6 * 5.12 =
// 3.1 above that and ends just inside the top edge.
void KesMakeReloadGlyph(TBitmap& Glyph)
{
    // A round arrow turning clockwise with its head at the top, in the blue of the
    // dialog's other marks.
    const int size = OstScaleForDpi(16);
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 100, 200);
    const qreal pen = std::max<qreal>(2.0, size / 7.0);
    const qreal m = pen / 2 + size / 16.0;
    const QRectF ring(m, m + size / 16.0, size - 2 * m, size - 2 * m);
    // Qt counts arc angles in sixteenths of a degree, positive ones anticlockwise. A start at 30
    // degrees with a sweep of -300 ends at -270, which is the top, and leaves a gap of 60 degrees.
    // The flat cap keeps the stroke from running on into that gap.
    p.setPen(QPen(ink, pen, Qt::SolidLine, Qt::FlatCap));
    // Clockwise from the upper right round to the top, where the head points on towards
    // the gap.
    p.drawArc(ring, 30 * 16, -300 * 16);
    const qreal head = size * 0.32;
    const QPointF end(ring.center().x(), ring.top());
    QPolygonF arrow;
    arrow << QPointF(end.x() + head * 0.7, end.y()) << QPointF(end.x() - head * 0.2, end.y() - head * 0.6)
          << QPointF(end.x() - head * 0.2, end.y() + head * 0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPolygon(arrow);
    p.end();
    Glyph.SetImage(image);
    Glyph.SetAlphaFormat(afDefined);
}

namespace {

QString Hex4(win::DWORD LangId)
{
    return KesLangIdToHex(LangId, false);
}

// Takes a "\r\n" pair as one break and a lone "\r" or "\n" as one each, so "a\r\nb\nc" gives 2.
// Layout turns the count into the height of the information line.
int LineBreaks(const QString& Text)
{
    int breaks = 0;
    for (int i = 0; i < Text.size(); ++i) {
        if (Text[i] == u'\r') {
            ++breaks;
            if (i + 1 < Text.size() && Text[i + 1] == u'\n')
                ++i;
        } else if (Text[i] == u'\n') {
            ++breaks;
        }
    }
    return breaks;
}

} // namespace

// FStatus is still mmldNONE at the closing Layout call, so a new view starts with the status label
// alone. Layout uses the labels and the tree, so it has to come after their creation.
TLxDownloadLangView::TLxDownloadLangView(TComponent* AOwner) : TLxCheckButtonPanel(AOwner)
{
    lblINFO = new TLabel(this);
    lblINFO->SetName(QStringLiteral("lblINFO"));
    lblINFO->SetParent(this);
    lblINFO->SetAutoSize(false);
    lblINFO->SetWordWrap(true);
    // Shows an ampersand in the text as a plain character instead of taking it as the mark of an
    // access key.
    lblINFO->ShowAccelChar = false;
    lblINFO->SetLayout(tlCenter);
    lblSTATUS = new TLxGraphicLabel(this);
    lblSTATUS->SetName(QStringLiteral("lblSTATUS"));
    lblSTATUS->SetParent(this);
    lblSTATUS->SetTransparent(true);
    lblSTATUS->SetWordWrap(true);
    lblSTATUS->SetAlignment(taLeftJustify);
    lblSTATUS->SetLayout(tlTop);
    lblSTATUS->SetLineHeight(OstScaleForDpi(20));
    lblSTATUS->SetPictureText(QLatin1String(KesReloadPlaceholder));
    lstTREE = new TLxReadDownloadListTreeView(this);
    lstTREE->SetName(QStringLiteral("lstTREE"));
    lstTREE->SetParent(this);
    lstTREE->DoubleBuffered = true;
    lstTREE->SetTabStop(true);
    // The tree and the check buttons both report to DoChangeChecked, so an owner has to listen
    // only to the view's OnChangeChecked.
    lstTREE->OnChangeChecked = [this](TObject*) { DoChangeChecked(); };
    OnCheckButtonClick = [this](TObject*) { DoChangeChecked(); };
    Layout();
}

// Gives an empty string as long as Bind has set no language manager.
QString TLxDownloadLangView::Text(const char* Key) const
{
    return FLanguage ? FLanguage->GetText(QLatin1String(Key)) : QString();
}

// Links view and page in both directions and stores the mode flags that UpdateStatusText reads. It
// loads no rows; Refresh has to follow to show the page's manuals.
void TLxDownloadLangView::Bind(TLxLanguageManager* LanguageManager, TLxDocListDownloadPageItem* Page,
                               bool NewDownload, bool AllManuals)
{
    FLanguage = LanguageManager;
    FPage = Page;
    FNewDownload = NewDownload;
    FAllManuals = AllManuals;
    if (Page)
        Page->View = this;
    ApplyTexts();
    UpdateButtons();
}

void TLxDownloadLangView::ApplyTexts()
{
    if (FLanguage) {
        TOstFontRec font;
        FLanguage->AssignFont(font, true);
        // Only the font's name is taken over, and an empty name keeps the current one.
        if (!font.Name.isEmpty())
            Font()->SetName(font.Name);
    }
    // Puts the failure text in the label whatever FStatus is; UpdateStatusText, which Refresh
    // calls, then sets the one that fits the status.
    lblSTATUS->SetCaption(Text("READDLG.DOWNLOAD.NODLD") + QStringLiteral("\r\n\r\n") + Text("READDLG.DOWNLOAD.NOLANG"));
    lstTREE->ColumnManualName = Text("READDLG.UPDDOWN.MANNAME");
    lstTREE->ColumnManualNo = Text("READDLG.UPDDOWN.MANUALNO");
    lstTREE->ColumnStoreVersion = Text("READDLG.UPDDOWN.STOREVER");
    lstTREE->ColumnNewVersion = Text("READDLG.UPDDOWN.NEWVER");
    SetCheckButtonHints(Text("READDLG.DOWNLOAD.ALLCHK"), Text("READDLG.DOWNLOAD.ALLUNCHK"));
}

// Does nothing for an unchanged status, even if rows have come or gone, which is why Refresh calls
// UpdateStatusText and Layout itself. The text is set first because Layout derives a height from
// it.
void TLxDownloadLangView::SetManualListStatus(TLxManualListDownloadStatus Value)
{
    if (FStatus == Value)
        return;
    FStatus = Value;
    UpdateStatusText();
    Layout();
}

// Sets at most one of the two captions. The other label keeps its old text and is hidden by
// Layout. For example, an update with mmldEXIST, no rows, a scope, FAllManuals off and nothing
// held gives READDLG.UPDDOWN.NOUPDMANS.
void TLxDownloadLangView::UpdateStatusText()
{
    QString status;
    QString information;
    const bool rows = lstTREE->GetRows()->GetCount() > 0;
    const bool scope = FPage && FPage->Scope;
    const bool held = FPage && FPage->ClassHeld;
    switch (FStatus) {
    case mmldERROR:
        status = Text("READDLG.DOWNLOAD.NODLD") + QStringLiteral("\r\n\r\n") + Text("READDLG.DOWNLOAD.NOLANG");
        break;
    case mmldNULL:
        if (FNewDownload)
            status = Text("READDLG.UPDDOWN.NOMANUAL");
        else if (!scope)
            status = Text("READDLG.UPDDOWN.NOSELMANS");
        else
            status = Text(held ? "READDLG.UPDDOWN.NOMANUAL" : "READDLG.UPDDOWN.NOUPDMANS");
        break;
    // Refresh also sets this status when only ManualCount is above 0, so the list can still be
    // without rows and needs a status text for that case.
    case mmldEXIST:
        if (FNewDownload) {
            if (rows)
                information = Text("READDLG.NEWDOWN.MSG");
            else
                status = Text("READDLG.UPDDOWN.NOMANUAL");
        } else if (rows) {
            information = Text("READDLG.UPDDOWN.MSG");
        } else if (FAllManuals) {
            status = Text(held ? "READDLG.UPDDOWN.NOMANNEW" : "READDLG.UPDDOWN.NOUPDMANS");
        } else if (!scope) {
            status = Text("READDLG.UPDDOWN.NOSELMANS");
        } else {
            status = Text(held ? "READDLG.UPDDOWN.NOSELMANNEW" : "READDLG.UPDDOWN.NOUPDMANS");
        }
        break;
    case mmldNONE:
        break;
    }
    if (!information.isEmpty())
        lblINFO->SetCaption(information);
    if (!status.isEmpty())
        lblSTATUS->SetCaption(status);
}

// A hidden label may hold a caption left from an earlier status, so it counts as having no text.
QString TLxDownloadLangView::StatusText() const
{
    return lblSTATUS->GetVisible() ? lblSTATUS->GetCaption() : QString();
}

QString TLxDownloadLangView::InformationText() const
{
    return lblINFO->GetVisible() ? lblINFO->GetCaption() : QString();
}

void TLxDownloadLangView::Layout()
{
    const bool list = FStatus == mmldEXIST && lstTREE->GetRows()->GetCount() > 0;
    const TRect client = GetClientRect();
    if (!list) {
        lstTREE->SetVisible(false);
        lblINFO->SetVisible(false);
        SetCheckStripVisible(false);
        SetCheckButtonsEnabled(false);
        lblSTATUS->SetBounds(OstScaleForDpi(8), OstScaleForDpi(20), std::max(0, client.Width() - OstScaleForDpi(16)),
                             std::max(0, client.Height() - OstScaleForDpi(20)));
        lblSTATUS->SetVisible(true);
        return;
    }
    lblSTATUS->SetVisible(false);
    const int breaks = LineBreaks(lblINFO->GetCaption());
    // One line takes 30 and each break adds 14, so two breaks give 14 * 2 + 30 = 58 before DPI
    // scaling. Only breaks in the text itself add height, not word wrapping.
    const int height = OstScaleForDpi(breaks == 0 ? 30 : 14 * breaks + 30);
    lblINFO->SetBounds(OstScaleForDpi(8), 0, std::max(0, client.Width() - OstScaleForDpi(16)), height);
    lblINFO->SetVisible(true);
    SetCheckStripVisible(true);
    // Reads the enabled state that UpdateButtons sets, so Refresh has to call UpdateButtons before
    // Layout. The list's colour below depends on it too.
    SetCheckButtonsEnabled(lstTREE->GetEnabled());
    const int strip = pnlCHECK->GetHeight();
    lstTREE->SetBounds(1, height, std::max(0, client.Width() - 1), std::max(0, client.Height() - height - strip));
    lstTREE->SetTabStop(true);
    lstTREE->SetTabOrder(0);
    lstTREE->SetColor(lstTREE->GetEnabled() ? clWindow : clBtnFace);
    lstTREE->SetVisible(true);
}

void TLxDownloadLangView::Resize()
{
    TLxCheckButtonPanel::Resize();
    Layout();
}

// An empty list is disabled and has no popup menu. SaveState relies on this and takes a disabled
// list as one with nothing to save.
void TLxDownloadLangView::UpdateButtons()
{
    const bool rows = lstTREE->GetRows()->GetCount() > 0;
    lstTREE->SetEnabled(rows);
    lstTREE->SetPopupMenu(rows ? TreeViewPopupMenu : nullptr);
    SetCheckButtonsEnabled(rows);
}

// Gives the list provisional bounds, with room for a one-line information text, because Layout
// places the list only when there are rows to show. The final bounds come from Layout.
void TLxDownloadLangView::ResizeColumns(int Width)
{
    lstTREE->SetBounds(1, OstScaleForDpi(30), std::max(0, ClientWidth() - 1),
                       std::max(0, ClientHeight() - OstScaleForDpi(30) - pnlCHECK->GetHeight()));
    lstTREE->SetupColumns(Width);
}

void TLxDownloadLangView::ClearState()
{
    FSelectedPath.clear();
    FTopPath.clear();
    FExpanded.clear();
    FChecked.clear();
}

// State is kept as paths and not as pointers, so that Refresh can find the same entries in a
// rebuilt tree. With a disabled list the state stays empty, since ClearState has already run.
void TLxDownloadLangView::SaveState()
{
    ClearState();
    if (!lstTREE->GetEnabled())
        return;
    TLxDlTreeViewCollection* rows = lstTREE->GetRows();
    if (TLxDlTreeItem* selected = lstTREE->SelectedItem())
        FSelectedPath = selected->Path();
    if (TLxDlTreeItem* top = rows->GetItem(lstTREE->TopIndex()))
        FTopPath = top->Path();
    for (int i = 0; i < rows->GetCount(); ++i) {
        TLxDlTreeItem* row = rows->GetItem(i);
        if (row->IsExpanded() && row->HasChildren())
            FExpanded << row->Path();
        // Checks are collected through the top-level rows only, and Refresh gives them back
        // through the same level.
        if (row->Depth == 0)
            row->CollectChecked(FChecked);
    }
}

// Returns false without a page or when already busy. In the busy case the status has been updated,
// but the tree has not been loaded again.
bool TLxDownloadLangView::Refresh()
{
    if (!FPage)
        return false;
    if (FPage->Manuals.GetCount() > 0 || FPage->ManualCount > 0) {
        SetManualListStatus(mmldEXIST);
    } else {
        // The list is emptied before the status changes, because the text and the layout both look
        // at the row count.
        lstTREE->Show(nullptr, QString());
        SetManualListStatus(FPage->FailureCount > 0 ? mmldERROR : mmldNULL);
    }
    if (FBusy)
        return false;
    // Stays set during the DoChangeChecked call below, so a handler can tell a refresh by IsBusy,
    // and a nested Refresh turns back at the test above.
    FBusy = true;
    if (FStatus == mmldEXIST && FPage->Tree.GetCount() > 0) {
        // Expansion is put back before the tree is handed to Show. Paths that the tree no longer
        // has are passed over.
        for (const QString& path : FExpanded)
            if (TLxDlTreeItem* item = FPage->Tree.FindPath(path, false))
                if (!item->IsExpanded())
                    item->Expand(false);
        lstTREE->Show(&FPage->Tree, FSelectedPath);
        TLxDlTreeViewCollection* rows = lstTREE->GetRows();
        if (!FChecked.isEmpty())
            for (int i = 0; i < rows->GetCount(); ++i)
                if (rows->GetItem(i)->Depth == 0)
                    rows->GetItem(i)->RestoreChecked(FChecked, 0);
        FPage->Tree.RecomputeChecks();
        // Scroll takes a distance. If the saved top row is now at index 12, row 5 is on top and
        // rows are 18 high, the distance is (12 - 5) * 18 = 126. A negative index means the row is
        // gone, and the position is left alone.
        if (!FTopPath.isEmpty()) {
            const int top = rows->IndexOfPath(FTopPath);
            if (top >= 0 && top < rows->GetCount())
                lstTREE->Scroll(0, (top - lstTREE->TopIndex()) * lstTREE->RowHeight());
        }
    } else {
        lstTREE->Show(nullptr, QString());
    }
    // Saved state serves one refresh; the next one restores nothing unless SaveState has run
    // again.
    ClearState();
    DoChangeChecked();
    UpdateButtons();
    UpdateStatusText();
    Layout();
    FBusy = false;
    return true;
}

// With All, the page's manuals are changed directly and the tree's checks are recomputed
// afterwards; otherwise the list changes its selected rows. A page without manuals returns early
// and sends no notification.
void TLxDownloadLangView::SetChecks(bool All, bool Check)
{
    if (!FPage)
        return;
    if (All) {
        if (FPage->Manuals.GetCount() == 0)
            return;
        if (Check)
            FPage->Manuals.CheckAll();
        else
            FPage->Manuals.UncheckAll();
        FPage->Tree.RecomputeChecks();
    } else {
        lstTREE->SetSelectedCheck(Check);
    }
    lstTREE->Invalidate();
    DoChangeChecked();
}

void TLxDownloadLangView::CheckAllEntries(bool Checked)
{
    SetChecks(true, Checked);
}

void TLxDownloadLangView::DoChangeChecked()
{
    if (OnChangeChecked)
        OnChangeChecked(this);
}

// ---------------------------------------------------------------------------------------

TLxDownloadPageControl::TLxDownloadPageControl(TComponent* AOwner)
    : TPageControl(AOwner), FReloadBtnGlyph(std::make_unique<TBitmap>())
{
}

TLxDownloadPageControl::~TLxDownloadPageControl() = default;

// Replaces the bitmap object, so a pointer obtained earlier from GetReloadBtnGlyph is no longer
// valid. With nullptr an empty bitmap remains, which Build treats as no picture.
void TLxDownloadPageControl::SetReloadBtnGlyph(TBitmap* Value)
{
    FReloadBtnGlyph = std::make_unique<TBitmap>();
    if (Value)
        FReloadBtnGlyph->Assign(Value);
}

// Sender is the view whose checks changed, not the page control.
void TLxDownloadPageControl::DoChangeChecked(TObject* Sender)
{
    if (OnChangeChecked)
        OnChangeChecked(Sender);
}

// Updates the tabs of a control that is already built, leaving the views as they are. An item
// whose TabSheet is no tab sheet is skipped and keeps its TabVisible, and a skipped page does not
// count towards its language. A null manager changes nothing.
void KesShowPageTabs(TLxDocListDownloadManager* Manager)
{
    for (int l = 0; Manager && l < Manager->GetLanguageCount(); ++l) {
        TLxDocListDownloadLANGItem* language = Manager->GetLanguage(l);
        auto* sheet = dynamic_cast<TTabSheet*>(language->TabSheet);
        if (!sheet)
            continue;
        bool any = false;
        for (int p = 0; p < language->GetPageCount(); ++p) {
            TLxDocListDownloadPageItem* page = language->GetPage(p);
            auto* pageSheet = dynamic_cast<TTabSheet*>(page->TabSheet);
            if (!pageSheet)
                continue;
            page->TabVisible = language->Queued && page->IsShown();
            pageSheet->SetTabVisible(page->TabVisible);
            any = any || page->TabVisible;
        }
        language->TabVisible = language->Queued && any;
        sheet->SetTabVisible(language->TabVisible);
    }
}

bool TLxDownloadPageControl::Build(TLxLanguageManager* LanguageManager, TLxDocListDownloadManager* Manager)
{
    // The old sheets have to go first, because the new components can get the same names under the
    // same owner, where names must be unique. Each deleted sheet leaves the page control, so
    // PageCount falls to 0. With a null argument the control therefore stays empty.
    while (PageCount() > 0)
        delete Pages(PageCount() - 1);
    FLanguage = LanguageManager;
    FManager = Manager;
    if (!LanguageManager || !Manager)
        return false;
    Manager->UpdateTexts();
    // Passed to ResizeColumns: -1 until a view's columns have a total width above 0, then the
    // width of that view's list, so that later views start from the same value.
    int width = -1;
    for (int i = 0; i < Manager->GetLanguageCount(); ++i) {
        TLxDocListDownloadLANGItem* language = Manager->GetLanguage(i);
        const QString hex = Hex4(language->LangId);
        auto* sheet = new TTabSheet(this);
        sheet->SetName(QStringLiteral("tabLANG") + hex);
        sheet->SetPageControl(this);
        sheet->SetTabStop(false);
        sheet->SetCaption(language->DisplayName);
        language->TabSheet = sheet;
        auto* inner = new TPageControl(this);
        inner->SetName(QStringLiteral("pagDOC") + hex);
        inner->SetParent(sheet);
        inner->SetAlign(alClient);
        language->PageControl = inner;
        TTabSheet* picked = nullptr;
        for (int j = 0; j < language->GetPageCount(); ++j) {
            TLxDocListDownloadPageItem* page = language->GetPage(j);
            const QString suffix = hex + u'D' + QString::number(page->DocClass);
            auto* pageSheet = new TTabSheet(this);
            pageSheet->SetName(QStringLiteral("tabDOC") + suffix);
            pageSheet->SetPageControl(inner);
            pageSheet->SetTabStop(false);
            pageSheet->SetCaption(page->Caption);
            page->TabSheet = pageSheet;
            auto* view = new TLxDownloadLangView(this);
            view->SetName(QStringLiteral("fraVEW") + suffix);
            view->SetParent(pageSheet);
            view->SetAlign(alClient);
            view->TreeViewPopupMenu = ViewPopupMenu;
            // An empty bitmap is passed as nullptr, and the label then gives the placeholder no
            // room.
            view->lblSTATUS->Picture()->SetGraphic(FReloadBtnGlyph->Empty() ? nullptr : FReloadBtnGlyph.get());
            view->GetList()->SetSheets(pageSheet, sheet);
            view->Bind(LanguageManager, page, Manager->NewDownload, Manager->AllManuals);
            view->ResizeColumns(width);
            view->Refresh();
            view->SetTabStop(false);
            page->TabVisible = language->Queued && page->IsShown();
            pageSheet->SetTabVisible(page->TabVisible);
            // The selected page is looked for only in an update, and the first shown match is
            // kept.
            if (page->TabVisible && !Manager->NewDownload && !picked &&
                KesSameLangId(language->LangId, win::DWORD(Manager->SelectedLangId)) &&
                KesSameDocClass(page->DocClass, Manager->SelectedDocClass))
                picked = pageSheet;
            // Connected after Refresh, so the notification sent during the build does not reach
            // the page control's handler.
            view->OnChangeChecked = [this](TObject* Sender) { DoChangeChecked(Sender); };
            if (width <= 0 && view->GetList()->Columns()->Count() > 0) {
                int total = 0;
                for (int c = 0; c < view->GetList()->Columns()->Count(); ++c)
                    total += view->GetList()->Columns()->Items(c)->Width;
                if (total > 0)
                    width = view->GetList()->GetWidth();
            }
        }
        // Done once all class tabs of the language exist. This picks the class tab only; the
        // language tab is not chosen here.
        if (picked)
            inner->SetActivePage(picked);
        bool any = false;
        for (int j = 0; j < language->GetPageCount(); ++j)
            any = any || language->GetPage(j)->TabVisible;
        language->TabVisible = language->Queued && any;
        sheet->SetTabVisible(language->TabVisible);
    }
    return true;
}
