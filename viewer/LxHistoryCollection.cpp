/*
 * Keeps the visited pages in a list and the page on show as a separate copy in FCurrent. FPosition
 * is the index of the entry stepped to, or the count when the user is at the newest page. Add
 * records pages; GoBack and GoForward move the position and hand the entry to OnNavigate, holding
 * the lock so that the pages shown meanwhile do not change the list.
 */
#include "LxHistoryCollection.h"

TLxHistoryItem::TLxHistoryItem(win::BYTE Kind, const QString& Url, TObject* Frame, std::int32_t TabValue,
                               const QString& Caption)
    : Kind(Kind), Url(Url), Caption(Caption), TabValue(TabValue), Frame(Frame)
{
}

bool TLxHistoryItem::SameAs(const TLxHistoryItem* Other) const
{
    return Other && Kind == Other->Kind && Frame == Other->Frame && TabValue == Other->TabValue
           && Url.compare(Other->Url, Qt::CaseInsensitive) == 0 && Caption == Other->Caption;
}

TLxHistoryCollection::TLxHistoryCollection() = default;

TLxHistoryCollection::~TLxHistoryCollection()
{
    BeforeDestruction();
}

void TLxHistoryCollection::Add(win::BYTE Kind, const QString& Url, TObject* Frame, std::int32_t TabValue,
                               const QString& Caption, bool FromHistory)
{
    if (FNavigating || Url.isEmpty() || !Frame)
        return;
    // The current page is updated even when locked or opened from history; only the list stays as
    // it is then.
    FCurrent = std::make_unique<TLxHistoryItem>(Kind, Url, Frame, TabValue, Caption);
    if (IsLocked() || FromHistory)
        return;
    // A new page after steps back drops the entries ahead. With 5 entries and position 2, entries
    // 4 and 3 go, and the new page becomes entry 3.
    if (FPosition >= 0 && FPosition < GetCount()) {
        while (GetCount() > FPosition + 1)
            Delete(GetCount() - 1);
        FPosition = GetCount();
    }
    if (GetCount() > 0 && GetItem(GetCount() - 1)->SameAs(FCurrent.get()))
        return;
    while (GetCount() > MaxEntries - 1)
        Delete(0);
    TOstObjectCollection::Add(new TLxHistoryItem(Kind, Url, Frame, TabValue, Caption));
    FPosition = GetCount();
}

void TLxHistoryCollection::ForgetFrame(const TObject* Frame)
{
    if (!Frame)
        return;
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Frame == Frame)
            GetItem(i)->Frame = nullptr;
    // The current copy is changed too, so that it still compares equal to its entry in the list.
    if (FCurrent && FCurrent->Frame == Frame)
        FCurrent->Frame = nullptr;
}

bool TLxHistoryCollection::CanGoBack() const
{
    if (GetCount() == 0 || FPosition <= 0)
        return false;
    const int before = FPosition - 1;
    // With a single entry that is the page on show, there is nothing to go back to.
    if (before < GetCount() && FCurrent && GetItem(before)->SameAs(FCurrent.get()))
        return GetCount() >= 2;
    return true;
}

bool TLxHistoryCollection::CanGoForward() const
{
    return GetCount() > 0 && FPosition < GetCount();
}

// Returns whether the handler asks for the next entry; without a handler this is False and the
// step ends. The old flag is restored on an exception as well, since a flag left set would make
// Add ignore all later pages.
bool TLxHistoryCollection::Navigate(TLxHistoryItem* Item, bool MarkNavigating)
{
    bool retry = false;
    if (OnNavigate) {
        const bool was = FNavigating;
        FNavigating = MarkNavigating;
        try {
            OnNavigate(this, Item, retry);
        } catch (...) {
            FNavigating = was;
            throw;
        }
        FNavigating = was;
    }
    return retry;
}

bool TLxHistoryCollection::GoBack()
{
    if (!CanGoBack())
        return false;
    Lock();
    try {
        for (;;) {
            if (FPosition <= 0)
                break;
            if (FPosition < GetCount()) {
                --FPosition;
            } else {
                // From the newest page the last entry is usually the page on show and is skipped:
                // with 3 entries and position 3, the step goes to entry 1.
                FPosition = GetCount() - 1;
                if (FCurrent && GetItem(FPosition)->SameAs(FCurrent.get()))
                    --FPosition;
            }
            if (FPosition < 0)
                break;
            if (!Navigate(GetItem(FPosition), true))
                break;
        }
    } catch (...) {
        Unlock();
        throw;
    }
    Unlock();
    return true;
}

bool TLxHistoryCollection::GoForward()
{
    if (!CanGoForward())
        return false;
    Lock();
    try {
        for (;;) {
            if (FPosition >= GetCount() - 1)
                break;
            ++FPosition;
            TLxHistoryItem* target = GetItem(FPosition);
            // Reaching the last entry counts as being at the newest page, so CanGoForward turns
            // False.
            if (FPosition == GetCount() - 1)
                FPosition = GetCount();
            // Unlike a back step the navigating flag stays clear: the page the handler
            // shows replaces the current entry.
            if (!Navigate(target, false))
                break;
        }
    } catch (...) {
        Unlock();
        throw;
    }
    Unlock();
    return true;
}

void TLxHistoryCollection::Unlock()
{
    // An Unlock without a matching Lock leaves the count at zero.
    if (FLockCount > 0)
        --FLockCount;
}

bool TLxHistoryCollection::IsCurrentAt(int Index) const
{
    if (!FCurrent || Index < 0 || Index >= GetCount())
        return false;
    return GetItem(Index)->SameAs(FCurrent.get());
}
