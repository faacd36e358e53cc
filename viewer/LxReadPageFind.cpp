/*
 * Runs the find one step at a time. FindKeyword reads the bar's word, rebuilds the word list when
 * word or fuzzy mode has changed, and tries the list in the shown page; failing that, it asks the
 * manager for another page with a hit and has the host open it. That page is then searched by a
 * further call with NewPage set. The progress of a pass lives mostly in the fields of the bar, so
 * the flags set on each way out decide what the next call does.
 */
#include "LxReadPageFind.h"

#include "LxReadManager.h"
#include "LxReadManual.h"
#include "LxReadPageFindFrame.h"

#include "LxTopicsTreeCollection.h"
#include "kesLxBase.h"

#include "WinMessageBox.h"

#include <QLatin1String>

namespace {

QString PageOf(const QString& Url)
{
    // The fragment is cut first, then the query: "a.html?x=1#p2" becomes "a.html?x=1", then
    // "a.html". FindStartURL is stored in this form too, so two places in one page compare as
    // equal.
    QString page = Url;
    const int hash = int(page.indexOf(u'#'));
    if (hash >= 0)
        page.truncate(hash);
    const int query = int(page.indexOf(u'?'));
    if (query >= 0)
        page.truncate(query);
    return page;
}

} // namespace

TLxReadPageFind::TLxReadPageFind(TLxReadPageFindHost* Host, TLxReadPageFindFrame* Bar) : FHost(Host), FBar(Bar) {}

QString TLxReadPageFind::Status(const char* Key)
{
    if (!FManager)
        return QString();
    return FManager->GetText(QStringLiteral("READER.MANUAL.PGFIND")) + u' ' + FManager->GetText(QLatin1String(Key));
}

void TLxReadPageFind::Inform(const QString& Text)
{
    if (FManager)
        FManager->ShowMessageBox(FHost->GetOwnerWindow(), Text, QStringLiteral("Folvane Viewer"),
                                 win::MB_OK | win::MB_ICONINFORMATION | win::MB_SETFOREGROUND);
}

// The pass is over: the next search starts anew.
void TLxReadPageFind::EndSearch()
{
    FHost->ClearSelection();
    FBar->FindStop = true;
    // With Keyword empty, the next step sees a changed word and rebuilds FFindWords, even if the
    // user searches for the same word again.
    FBar->Keyword.clear();
    FBar->FindedKeyword.clear();
    FBar->FindedAimaiMode = FBar->GetAimaiMode();
}

void TLxReadPageFind::FindKeyword(bool Forward, bool NewPage)
{
    // FindEnabled keeps a second step out while one is running. A NewPage step must pass
    // regardless, because the step that opened the page left the flag off.
    if (!FBar->FindEnabled && !NewPage)
        return;
    FBar->FindEnabled = false;
    bool keepDisabled = false;
    TLxReadManual* manual = FHost->GetReadManual();
    const win::BYTE pdf = manual ? manual->MediaKind : 0;
    // For media kind 1 this starts as false and turns true only if joined manuals can be searched;
    // it later selects the message for a search without result.
    bool searchPossible = pdf != 1;

    // A change of direction begins a new pass, so the old start page must no longer end it.
    if ((Forward && FBar->FindMoveState != 1) || (!Forward && FBar->FindMoveState != -1))
        FBar->FindStartURL.clear();
    FBar->FindMoveState = Forward ? 1 : -1;
    FBar->ContentState = 0;

    const QString word = KesToHalfWidthText(FBar->edtFIND->GetText());
    if (word.isEmpty()) {
        FBar->FindEnabled = true;
        return;
    }
    // With word and mode unchanged, the list and FindedKeyword stay as they are, and the step goes
    // on from the last hit.
    if (word != FBar->Keyword || FBar->GetAimaiMode() != FBar->FindedAimaiMode) {
        FBar->FindedKeyword.clear();
        FBar->Keyword = word;
        FBar->FindedAimaiMode = FBar->GetAimaiMode();
        FFindWords = {word};
        if (FBar->GetAimaiMode() && FManager && FManager->GetAimaiWords()) {
            TLxAimaiWordCollection* fuzzy = FManager->GetAimaiWords();
            fuzzy->Expand(word, true);
            for (int i = 0; i < fuzzy->Variants.size(); ++i) {
                const QString& v = fuzzy->Variants[i];
                // The typed word already heads the list, so a first variant that equals it is left
                // out.
                if (i == 0 && v.compare(word, Qt::CaseInsensitive) == 0)
                    continue;
                FFindWords << v;
            }
        }
    }
    FHost->RemoveHighlight();
    const QString pageUrl = PageOf(FHost->GetLoadedUrl());

    // Back at the page where the pass began.
    if (NewPage && !FBar->FindStartURL.isEmpty() && FBar->FindStartURL.compare(pageUrl, Qt::CaseInsensitive) == 0) {
        // Only a NewPage step ends the pass here. A step the user starts on this same page goes on
        // to its next hit.
        FBar->ContentState = 0;
        FBar->FindStartURL.clear();
        FHost->SetStatusText(Status("READER.MANUAL.PGENDFIND"));
        EndSearch();
        Inform(FManager ? FManager->GetText(QStringLiteral("READER.MANUAL.PGENDFIND")) : QString());
        FBar->FindCancel = false;
        FHost->PostNavigate(200);
        FBar->FindEnabled = true;
        return;
    }

    // In the page: the word last found first, then the words after it.
    QString found;
    int index = -1, count = 0;
    if (!FBar->FindedKeyword.isEmpty()) {
        // With the words A, B, C and B found last, B is tried again, then C, but not A. If the
        // word is not in the list, indexOf gives -1 and the loop is skipped.
        int at = int(FFindWords.indexOf(FBar->FindedKeyword));
        while (at >= 0 && at < FFindWords.size()) {
            if (FHost->FindInPage(FFindWords[at], Forward, index, count)) {
                found = FFindWords[at];
                break;
            }
            FHost->RemoveHighlight();
            ++at;
        }
    } else {
        for (const QString& w : FFindWords) {
            if (FHost->FindInPage(w, Forward, index, count)) {
                found = w;
                break;
            }
        }
    }
    if (!found.isEmpty()) {
        FBar->FindedKeyword = found;
        // The opened page did hold a hit, so the search data may be asked again once the page is
        // exhausted.
        FBar->FindDBAccessed = false;
        FHost->SetStatusText(Status("READER.MANUAL.PGFFINDED"));
        FBar->FindStop = false;
        FBar->FindCancel = false;
        FBar->edtFIND->SetHitCount(index + 1, count);
        // The first hit of a pass fixes its start page; later hits leave it alone.
        if (FBar->FindStartURL.isEmpty()) {
            FBar->FindStartURL = pageUrl;
            FBar->FindMoveState = Forward ? 1 : -1;
        }
        FHost->PostNavigate(200);
        // Stepping through hits of one word offers it to the completion table once, and only if it
        // is at least as long as the popup length.
        if (found.compare(FLastFoundWord, Qt::CaseInsensitive) != 0) {
            FLastFoundWord = found;
            if (found.size() >= FBar->edtFIND->GetPopupLength() && FManager && FManager->GetAutoCompleteDatabase())
                FManager->GetAutoCompleteDatabase()->GetTable()->InsertWord(2, found);
        }
        FBar->FindEnabled = true;
        return;
    }

    // The next page has to begin with the first word of the list, not with the one that ran out
    // here.
    FBar->FindedKeyword.clear();
    if (FBar->FindStop || FBar->FindCancel) {
        FBar->Keyword.clear();
        FBar->FindedAimaiMode = FBar->GetAimaiMode();
        FBar->ContentState = 0;
        FBar->FindStartURL.clear();
        // 0 matches neither direction, so the next step counts as a change of direction.
        FBar->FindMoveState = 0;
        FHost->SetStatusText(FBar->FindCancel ? Status("READER.MANUAL.PGFCANCEL") : QString());
    } else {
        QString next;
        // If FindDBAccessed is still set, the page named by the search data had no hit. Then next
        // stays empty and the search ends below instead of opening page after page.
        if (!FBar->FindDBAccessed && FManager) {
            FHost->SetStatusText(Status("READER.MANUAL.PGFSEARCH"));
            FHost->SetShowEnd(!Forward);
            FHost->SetExpectedNaviId(QString());
            FBar->ContentState = Forward ? 1 : -1;
            FHost->ClearPageFinder();
            bool wrapped = false;
            TLxTopicsTreeCollection* topics = FHost->GetTopics();
            const QString first = topics ? topics->GetFirstNaviId() : QString();
            const QString last = topics ? topics->GetLastNaviId() : QString();
            // Going back from the first page of the contents continues at the last one. This
            // already counts as the wrap, so the loop below is not entered.
            if (!Forward && !first.isEmpty() && FHost->GetSyncNaviId().compare(first, Qt::CaseInsensitive) == 0
                && !last.isEmpty()) {
                FHost->SetSyncNaviId(last);
                wrapped = true;
            }
            bool joined = false;
            bool wrap = false;
            TLxCategoryTypeInfo* type = manual ? manual->GetTypeInfo() : nullptr;
            // Media kind 1 is looked up in joined manuals only, and goes round the contents only
            // if there are any.
            if (pdf == 1) {
                FManager->FindHitInJoinedManuals(manual ? manual->Model : QString(), FFindWords, next, joined, Forward,
                                                 type);
                if (joined)
                    searchPossible = true;
                wrap = searchPossible && next.isEmpty();
            } else {
                searchPossible = true;
                FManager->FindNextHitPage(FHost->GetSyncNaviId(), FFindWords, next, joined, Forward, wrapped, type);
                wrap = !wrapped && next.isEmpty();
            }
            if (wrap && topics) {
                // Round the contents from its other end, no further than the page where
                // the search stands.
                QString start = Forward ? first : last;
                const QString origin = FHost->GetSyncNaviId();
                if (!start.isEmpty()) {
                    FHost->SetSyncNaviId(start);
                    // Standing at C in the contents A, B, C, D and searching forward, this asks
                    // from A, then from B, and stops before C. It also stops at a hit or where the
                    // contents end.
                    for (;;) {
                        FManager->FindNextHitPage(start, FFindWords, next, joined, Forward, true, type);
                        if (!next.isEmpty()) {
                            FHost->SetSyncNaviId(start);
                            break;
                        }
                        const QString step =
                            Forward ? topics->GetNextChapterNaviId(start) : topics->GetPrevChapterNaviId(start);
                        if (step.isEmpty() || step.compare(origin, Qt::CaseInsensitive) == 0)
                            break;
                        start = step;
                    }
                }
            }
        }
        if (next.isEmpty()) {
            // No page with a hit remains, or a page the search data named holds none.
            FBar->FindDBAccessed = false;
            FBar->ContentState = 0;
            FHost->SetStatusText(Status(searchPossible ? "READER.MANUAL.PGNOTFIND" : "READER.MANUAL.PGNOPDF1"));
            EndSearch();
            if (FManager)
                Inform(searchPossible ? FManager->GetText(QStringLiteral("READER.MANUAL.PGNOTFIND"))
                                      : FManager->GetText(QStringLiteral("READER.MANUAL.PGNOPDF1"))
                                            + FManager->GetText(QStringLiteral("READER.MANUAL.PGNOPDF2")));
            FBar->FindCancel = false;
            FHost->PostNavigate(200);
            FBar->FindEnabled = true;
            return;
        }
        FBar->FindDBAccessed = true;
        // The step is not finished until the new page has been searched, so the find stays
        // disabled until the NewPage call.
        keepDisabled = true;
        QString url;
        // FManager is set here: next can be filled only in the branch that tested it.
        FManager->GetPageUrl(next, url);
        FHost->ShowPage(pdf, next, url, true, 1);
    }
    FBar->FindStop = false;
    FBar->FindCancel = false;
    FHost->PostNavigate(200);
    FBar->FindEnabled = !keepDisabled;
}
