/*
 * Collects the hits of a text in the page and steps a selection through them. FindNext moves
 * position_ while the text is unchanged and otherwise runs FindAll, which fills the list and keeps
 * the body's markup. SelectItem compares that markup before it selects and clears the list when it
 * differs, so positions hold only for an unchanged page.
 */
#include "OstHTMLFinder.h"

#include "OstHTMLDocument.h"
#include "OstWebBrowCtl.h"

#include <exception>

TOstHTMLFinder::TOstHTMLFinder(TOstWebBrowser* ABrowser) : browser_(ABrowser) {}

TOstHTMLFinder::~TOstHTMLFinder() { BeforeDestruction(); }

void TOstHTMLFinder::Clear()
{
    TOstObjectCollection::Clear();
    text_.clear();
    position_ = -1;
    searchRange_.reset();
    snapshotDocument_ = nullptr;
    snapshotHtml_.clear();
}

TOstHTMLFindItem* TOstHTMLFinder::AddRange(web::TextRange* Range)
{
    auto* item = new TOstHTMLFindItem(Range ? Range->duplicate() : nullptr);
    Add(item);
    return item;
}

int TOstHTMLFinder::FindAll(const QString& Text, int Flags)
{
    Clear();
    TOstHTMLDocument* html = browser_ ? browser_->HTMLDocument() : nullptr;
    if (Text.isEmpty() || !html || !html->HasDocument() || !html->Ready())
        return 0;
    html->FetchDocument();
    web::Element* body = html->GetBody();
    if (!body)
        return 0;
    text_ = Text;
    snapshotDocument_ = html;
    snapshotHtml_ = body->innerHTML();
    web::TextRange* range = html->GetBodyRange();
    if (!range)
        return 0;
    searchRange_ = range->duplicate();
    int n = 0;
    while (searchRange_->findText(Text, n, Flags)) {
        ++n;
        web::Element* e = searchRange_->parentElement();
        if (e && body->contains(e)) {
            bool accept = true;
            browser_->DoQueryFindRange(searchRange_.get(), e, accept);
            if (accept)
                AddRange(searchRange_.get());
        }
        // Collapsing to the end makes the next search begin behind this hit instead of finding it
        // again.
        searchRange_->collapse(false);
    }
    // Vetoed hits and those outside the body are not counted: with n at 3 and one veto the result
    // is 2.
    return GetCount();
}

bool TOstHTMLFinder::SelectItem(int Index, bool& Stale)
{
    Stale = false;
    TOstHTMLDocument* html = browser_ ? browser_->HTMLDocument() : nullptr;
    if (!html || !html->HasDocument() || !html->Ready() || !searchRange_ || Index < 0 || Index >= GetCount())
        return false;
    web::Element* body = html->GetBody();
    if (html != snapshotDocument_ || !body || body->innerHTML() != snapshotHtml_) {
        Clear();
        return false;
    }
    try {
        web::TextRange* r = GetItem(Index)->Range();
        // Stale means only that this item holds no range, as after AddRange with null; FindNext
        // then tries the neighbour. A changed page gives false with Stale false.
        if (!r) {
            Stale = true;
            return false;
        }
        r->select();
        r->scrollIntoView(true);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TOstHTMLFinder::FindNext(const QString& Text, bool Forward, bool Wrap, int Flags)
{
    if (Text.isEmpty())
        return false;
    // Flags are not compared, so they take effect only when a new search runs.
    if (Text.compare(text_, Qt::CaseInsensitive) == 0 && position_ >= 0 && searchRange_) {
        bool stale = false, result = false;
        int tries = 0;
        do {
            const int count = GetCount();
            if (Forward) {
                if (position_ + 1 < count)
                    ++position_;
                else if (!Wrap) {
                    // Clearing sets position_ to -1, so the next call runs a new search.
                    Clear();
                    return false;
                } else
                    position_ = 0;
            } else {
                if (position_ > 0)
                    --position_;
                else if (!Wrap) {
                    Clear();
                    return false;
                } else
                    position_ = count - 1;
            }
            // With three hits, wrapping goes from 2 to 0 forwards and from 0 to 2 backwards. The
            // tries end after one round, should every item lack a range.
            result = SelectItem(position_, stale);
        } while (stale && ++tries < GetCount());
        if (result || !Wrap)
            return result;
    }
    if (FindAll(Text, Flags) == 0)
        return false;
    position_ = Forward ? 0 : GetCount() - 1;
    bool stale = false;
    return SelectItem(position_, stale);
}
