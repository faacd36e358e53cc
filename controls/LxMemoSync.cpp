// Keeping the page's memos in step with the user's comments. The comment tree is what
// lasts; the anchors and frames in the page are a copy rebuilt after every load and
// changed one memo at a time when a comment is added, edited, moved or deleted.

#include "LxMemoViewer.h"

#include "LxUserDataTreeCollection.h"
#include "OstHTMLDocument.h"
#include "OstIEHtmlUtl.h"
#include "OstIOUtl.h"
#include "OstTreeItems.h"

#include "WebDocument.h"

#include <QStringList>

#include <vector>

namespace {

bool Same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The page's address as memos compare it: lower case, without query or fragment.
QString PageUrlOf(TOstHTMLDocument* d)
{
    QString url;
    if (d && d->GetDocument())
        KesNormalizeUrlForCompare(d->GetDocument()->location(), url);
    return url.toLower();
}

TLxCommentElementRec ReadElementFile(const QString& MemoId, bool& Read)
{
    TLxCommentElementRec rec;
    KesInitCommentElementRec(rec);
    QString file;
    TLxMemoFunctionViewer::GetMemoFileName(MemoId, false, file);
    Read = !file.isEmpty() && KesReadMemoElement(file, rec, false);
    return rec;
}

} // namespace

void TLxMemoFunctionViewer::NoteShownPlace(TLxCommentTreeItem* Item, const QString& PlacedId, const QString& PageUrl)
{
    // A memo that could not be shown keeps the place it was last shown at: an empty
    // id would tie it to no page at all.
    if (!Item || PlacedId.isEmpty())
        return;
    TOstUrlTokenParam url;
    OstSplitUrl(PageUrl, url);
    Item->ManualParam.DocId = PlacedId;
    Item->ManualParam.Html = QLatin1Char('/') + url.FileName.toLower();
}

void TLxMemoFunctionViewer::ShowMemo(const QString& MemoId, const QString& Title, QString& PlacedId,
                                     const TLxCommentElementRec& Rec, const QString& NaviId, const QString& Text)
{
    std::vector<TLxMemoShowItem> one{TLxMemoShowItem{MemoId, Title, NaviId, Text, Rec, QString()}};
    ShowMemoList(one);
    PlacedId = one.front().PlacedId;
}

void TLxMemoFunctionViewer::ShowMemoList(std::vector<TLxMemoShowItem>& Memos)
{
    for (TLxMemoShowItem& m : Memos)
        m.PlacedId.clear();
    TOstHTMLDocument* d = UsableDocument(true);
    if (!d || !d->GetBody())
        return;
    // The anchors first: the frames are placed from where they ended up.
    std::vector<QString> used(Memos.size());
    std::vector<bool> anchored(Memos.size(), false);
    for (size_t i = 0; i < Memos.size(); ++i) {
        const TLxMemoShowItem& m = Memos[i];
        if (m.MemoId.isEmpty())
            continue;
        used[i] = m.NaviId;
        anchored[i] = InsertMemoAnchor(m.MemoId, m.NaviId, m.Rec) != nullptr;
        if (!anchored[i]) {
            // The navigation element may be gone: an element nearby that looks as it did
            // (same tag and class) takes its place.
            TLxCommentElementRec attempt = m.Rec;
            const QStringList entries = m.Rec.PrevId.split(QLatin1Char(';'), Qt::SkipEmptyParts)
                                        + m.Rec.NextId.split(QLatin1Char(';'), Qt::SkipEmptyParts);
            for (const QString& entry : entries) {
                attempt.NaviIdAttr = entry;
                if (InsertMemoAnchor(m.MemoId, entry, attempt)) {
                    anchored[i] = true;
                    used[i] = entry;
                    break;
                }
            }
        }
    }
    // Then every place, read from one layout of the page, and only then the frames. An
    // anchor is looked up again: a later anchor in the same block rewrote that block.
    std::vector<TLxFramePlacement> places(Memos.size());
    std::vector<QString> errorIds(Memos.size());
    std::vector<bool> placed(Memos.size(), false);
    for (size_t i = 0; i < Memos.size(); ++i) {
        const TLxMemoShowItem& m = Memos[i];
        if (m.MemoId.isEmpty())
            continue;
        if (web::Element* anchor = anchored[i] ? FindMemoAnchor(m.MemoId) : nullptr) {
            ComputeFramePlacement(anchor, m.Rec.Placement, places[i]);
            placed[i] = true;
            continue;
        }
        errorIds[i] = m.NaviId;
        if (web::Element* target = FindMemoTarget(errorIds[i], m.Rec)) {
            ComputeFramePlacement(target, m.Rec.Placement, places[i]);
            placed[i] = true;
        }
    }
    web::Element* container = FindMemoContainer();
    for (size_t i = 0; i < Memos.size(); ++i) {
        TLxMemoShowItem& m = Memos[i];
        if (placed[i] && InsertMemoFrame(m.MemoId, m.Title, places[i], container, errorIds[i], m.Text))
            m.PlacedId = used[i];
    }
}

void TLxMemoFunctionViewer::SyncPageMemos(const QString& PageNaviId, const QString& SelectId, QString& PlacedId,
                                          bool& Missing)
{
    PlacedId.clear();
    Missing = false;
    TOstHTMLDocument* d = UsableDocument(true);
    if (!Comments || !d)
        return;
    QStringList pageMemos;
    GetPageMemoIds(&pageMemos, true, true);
    for (const QString& id : pageMemos) {
        if (TLxCommentTreeItem* item = Comments->FindById(id)) {
            // An unreadable file gives an all-zero placement, applied as it is.
            TLxMemoPlacement placement;
            item->ReadMemoPlacement(placement);
            UpdateMemo(id, item->Comment, false, true, true, placement, item->NaviId);
        } else {
            UpdateMemo(id, QString(), true, false, false, TLxMemoPlacement(), QString());
        }
    }
    if (PageNaviId.isEmpty())
        return;
    QString manual;
    KesGetPrefixBeforeHyphen(PageNaviId, manual);
    const QString pageUrl = PageUrlOf(d);
    if (manual.isEmpty() || pageUrl.isEmpty() || !FindMemoContainer())
        return;
    QStringList pageIds;
    GetPageIds(&pageIds);
    // The memos the page lacks are shown together; the selected one notes where it hangs.
    std::vector<TLxMemoShowItem> shown;
    struct Selected {
        TLxCommentTreeItem* Item;
        int Shown; // in shown, or -1 for a memo the page held
    };
    std::vector<Selected> selected;
    for (TOstCustomTreeItem* node = Comments->GetFirstItem(); node; node = node->GetNext()) {
        auto* item = dynamic_cast<TLxCommentTreeItem*>(node);
        if (!item || !Same(item->ManualParam.Manual, manual))
            continue;
        int at = -1;
        if (!pageMemos.contains(item->Id, Qt::CaseInsensitive)) {
            if (!KesIsIdInPage(item->ManualParam.DocId, pageIds))
                continue;
            bool read = false;
            const TLxCommentElementRec rec = ReadElementFile(item->Id, read);
            if (!read) {
                // Reported once for the page, whatever the memos after it do.
                Missing = true;
                continue;
            }
            at = int(shown.size());
            shown.push_back(TLxMemoShowItem{item->Id, item->ManualParam.Mark, item->NaviId, item->Comment, rec, QString()});
        }
        if (!SelectId.isEmpty() && Same(item->Id, SelectId))
            selected.push_back(Selected{item, at});
    }
    ShowMemoList(shown);
    for (const Selected& s : selected) {
        const QString placed = s.Shown >= 0 ? shown[size_t(s.Shown)].PlacedId : s.Item->NaviId;
        NoteShownPlace(s.Item, placed, pageUrl);
        PlacedId = placed;
    }
}

bool TLxMemoFunctionViewer::ShowMemoById(const QString& MemoId)
{
    TOstHTMLDocument* d = UsableDocument(true);
    if (!Comments || MemoId.isEmpty() || !d)
        return false;
    const QString pageUrl = PageUrlOf(d);
    if (pageUrl.isEmpty() || !FindMemoContainer())
        return false;
    RemoveOrphanMemos(false, false);
    bool result = false;
    QStringList pageIds;
    GetPageIds(&pageIds);
    TLxCommentTreeItem* item = nullptr;
    for (TOstCustomTreeItem* node = Comments->GetFirstItem(); node && !item; node = node->GetNext()) {
        auto* comment = dynamic_cast<TLxCommentTreeItem*>(node);
        if (comment && Same(comment->Id, MemoId) && KesIsIdInPage(comment->ManualParam.DocId, pageIds))
            item = comment;
    }
    bool read = false;
    const TLxCommentElementRec rec = item ? ReadElementFile(item->Id, read) : TLxCommentElementRec();
    if (read) {
        QString placed;
        ShowMemo(item->Id, item->ManualParam.Mark, placed, rec, item->NaviId, item->Comment);
        if (!placed.isEmpty()) {
            NoteShownPlace(item, placed, pageUrl);
            result = true;
        }
    }
    HookElementEvents();
    return result;
}

bool TLxMemoFunctionViewer::ShowNewMemo(const QString& MemoId, const QString& Title, const TLxCommentElementRec& Rec,
                                        const QString& Text)
{
    TOstHTMLDocument* d = UsableDocument(false);
    if (!d)
        return false;
    QString fileName;
    GetMemoFileName(MemoId, false, fileName);
    bool result = false;
    if (!Text.isEmpty() && d->Ready() && d->GetBody()) {
        if (web::Element* anchor = FindMemoAnchor(MemoId)) {
            TLxFramePlacement place;
            ComputeFramePlacement(anchor, Rec.Placement, place);
            result = InsertMemoFrame(MemoId, Title, place, FindMemoContainer(), QString(), Text) != nullptr;
        }
    }
    if (!result && !fileName.isEmpty())
        OstDeleteFile(fileName, 0);
    HookElementEvents();
    return result;
}

bool TLxMemoFunctionViewer::MoveMemo(const QString& MemoId, const QString& NaviId, const TLxMemoPlacement& Placement)
{
    if (MemoId.isEmpty() || !UsableDocument(true))
        return false;
    return UpdateMemo(MemoId, QString(), false, false, true, Placement, NaviId);
}

bool TLxMemoFunctionViewer::SetMemoText(const QString& MemoId, const QString& Text)
{
    if (MemoId.isEmpty() || Text.isEmpty() || !UsableDocument(true))
        return false;
    return UpdateMemo(MemoId, Text, false, true, false, TLxMemoPlacement(), QString());
}

bool TLxMemoFunctionViewer::RemoveMemo(const QString& MemoId, bool DeleteFile)
{
    if (MemoId.isEmpty() || !UsableDocument(true))
        return false;
    const bool result = UpdateMemo(MemoId, QString(), true, false, false, TLxMemoPlacement(), QString());
    HookElementEvents();
    if (DeleteFile)
        TLxCommentTreeCollection::RemoveMemoFile(MemoId);
    return result;
}

void TLxMemoFunctionViewer::RemoveOrphanMemos(bool HookEvents, bool DeleteFiles)
{
    if (!Comments || !UsableDocument(true))
        return;
    QStringList ids;
    GetPageMemoIds(&ids, true, true);
    // The tree deletes the files (plain names only); the page loses every memo it does
    // not hold, whatever its id looks like.
    Comments->RemoveOrphanMemos(ids, DeleteFiles);
    for (const QString& id : ids)
        if (!Comments->FindById(id))
            UpdateMemo(id, QString(), true, false, false, TLxMemoPlacement(), QString());
    if (HookEvents)
        HookElementEvents();
}
