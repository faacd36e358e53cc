#pragma once

// The back/forward history of the main window: one entry for every page shown in a
// manual tab and for every switch to the search page, across all tabs.

#include "OstListUtl.h"

#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TLxHistoryItem : public TObject {
public:
    TLxHistoryItem(win::BYTE Kind, const QString& Url, TObject* Frame, std::int32_t TabValue, const QString& Caption);

    // Kind, frame and tab value equal, urls equal ignoring case, captions equal with case.
    bool SameAs(const TLxHistoryItem* Other) const;

    win::BYTE Kind = 0;         // media kind of the manual shown; 0 for the search page
    QString Url;                // "-" for the search page
    QString Caption;
    std::int32_t TabValue = 0;
    TObject* Frame = nullptr;   // not owned
};

class TLxHistoryCollection;
using TLxHistoryNavigateEvent = std::function<void(TLxHistoryCollection* Sender, TLxHistoryItem* Item, bool& Retry)>;

class TLxHistoryCollection : public TOstObjectCollection {
public:
    // The most entries the list holds.
    static constexpr int MaxEntries = 102;

    TLxHistoryCollection();
    ~TLxHistoryCollection() override;

    TLxHistoryItem* GetItem(int Index) const { return ItemAs<TLxHistoryItem>(Index); }

    // A page has been shown (FromHistory: opened by a history step).
    void Add(win::BYTE Kind, const QString& Url, TObject* Frame, std::int32_t TabValue, const QString& Caption,
             bool FromHistory);
    bool CanGoBack() const;
    bool CanGoForward() const;
    bool GoBack();
    bool GoForward();
    void Lock() { ++FLockCount; }
    void Unlock();
    bool IsLocked() const { return FLockCount > 0; }
    bool IsCurrentAt(int Index) const;
    // A frame that goes: its entries keep their page and caption but name no frame, so
    // that a step to one of them opens its page in a new tab.
    void ForgetFrame(const TObject* Frame);

    TLxHistoryItem* GetCurrent() const { return FCurrent.get(); }
    std::int32_t GetPosition() const { return FPosition; }
    bool IsNavigating() const { return FNavigating; }

    TLxHistoryNavigateEvent OnNavigate;

private:
    bool Navigate(TLxHistoryItem* Item, bool MarkNavigating);

    bool FNavigating = false;
    std::int32_t FLockCount = 0;
    std::unique_ptr<TLxHistoryItem> FCurrent;
    std::int32_t FPosition = 0;
};
