#pragma once

// The result of one search: the parsed keywords, the manuals taking part and the hits,
// kept in descending score order as the per-manual searches add them (equal scores keep
// their arrival order, unranked hits follow every ranked one). The search pane takes the
// hits page by page and draws each through its layout.

#include "LxExFindKeywordGroupCollection.h"
#include "LxFindedListItemLayout.h"
#include "OstListUtl.h"

#include "WinLocale.h"
#include "WinTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class TLxAimaiWordCollection;
class TLxFindedCollection;

// How many hits have each score.
class TLxFindHitCounter {
public:
    TLxFindHitCounter();

    // Hits whose score is Score or higher; a score below 0 counts from 0.
    int CountFrom(int Score) const;
    std::int32_t GetCount(int Score);
    // Moves Total by the difference.
    void SetCount(int Score, std::int32_t Value);

    std::int32_t Total = 0;

private:
    void Cover(int Score);
    QList<std::int32_t> FCounts;
};

class TLxKeywordIndexItem : public TObject {
public:
    // Appends Other's references, or frees the own list when Other has none.
    void AssignReferences(const TLxKeywordIndexItem* Other);
    void AddReference(std::intptr_t Value);
    void RemoveReference(std::intptr_t Value);
    int IndexOfReference(std::intptr_t Value) const;
    // Null until the first reference.
    const QList<std::intptr_t>* GetReferences() const { return FReferences.get(); }

private:
    std::unique_ptr<QList<std::intptr_t>> FReferences;
};

class TLxFindManualItem : public TLxKeywordIndexItem {
public:
    QString Key;
    QString Caption;
    std::int32_t LangId = 0;
    win::BYTE DocClass = 0;
    win::BYTE Media = 0;
    QString Names;
    win::BYTE HasViewCodes = 0;
};

// User documents (document class 3) are kept after every other manual.
class TLxFindManualCollection : public TOstObjectCollection {
public:
    TLxFindManualItem* AddManual(const QString& Key, const QString& Caption, bool HasViewCodes, win::BYTE Media,
                                 win::BYTE DocClass, std::int32_t LangId, const QString& Names);
    int IndexOfModel(const QString& Text) const;
    void Clear() override;
    TLxFindManualItem* GetItem(int Index) const { return ItemAs<TLxFindManualItem>(Index); }

    std::int32_t FirstUserDocIndex = -1;
};

// The values of a new hit (TLxFindedCollection::AddHit).
struct TLxFindedHitRec {
    QString Manual;
    QString Head;
    QString Text;
    QString Code;
    QString HeadText;
    QString HeadNavIds;
    QString NavIds;
    QString LineNavIds;
    QString SearchWords;
    QString NoteText1;
    QString NoteText2;
    QString NoteText3;
    std::int32_t LangId = 0;
    win::BYTE DocClass = 0;
    win::BYTE Media = 0;
    std::int32_t Score = 0;
    bool IsTitleHit = false;
    bool IsDeviceHit = false;
    TLxSearchKindStatus Kind = msksALL;
    bool Link = false;
};

// One hit.
class TLxFindedItem : public TObject {
public:
    TLxFindedItem(TLxFindedCollection* Owner, const TLxFindedHitRec& Hit);
    // Unlinks the hit from its chain, joining its neighbours.
    ~TLxFindedItem() override;

    // SearchWords, then every markup word of the search, blank-separated, each once.
    const QString& GetAllKeywordsText();
    // Made on first use: flags the keywords, finds the first hit for a title hit's target
    // and cuts a long text around it.
    TLxFindedListItemLayout* GetLayout();
    bool HasLayout() const { return FLayout != nullptr; }
    const QString& GetHitText();
    QString GetNavigationID();
    QString GetEndNavigationID();
    QString GetTargetNavigationID();
    bool IsRedundantLink();

    TLxFindedCollection* GetOwner() const { return FOwner; }
    TLxFindedItem* Previous = nullptr;
    TLxFindedItem* Next = nullptr;
    win::BYTE Kind = 0;
    QString Manual;
    QString Head;
    QString Spare;
    QString Text;
    QString Code;
    QString HeadText;
    QString HeadNavIds;
    QString NavIds;
    QString LineNavIds;
    std::int32_t FirstHitOffset = 0;
    win::BYTE TitleState = 0; // 1 title hit, target open; 2 resolved; 0 no title hit
    QString ResolvedNavId;
    std::int32_t Score = 0;
    QString AllKeywords;
    QString SearchWords;
    QString NoteText1;
    QString NoteText2;
    QString NoteText3;
    std::int32_t LangId = 0;
    win::BYTE DocClass = 0;
    win::BYTE Media = 0;
    QString NavIdCache;
    QString TargetNavIdCache;
    win::BYTE IsPageHit = 0;
    win::BYTE IsDeviceHit = 0;
    win::BYTE Highlightable = 1;
    QString ListText;
    std::int32_t ListTextWidth = -1;
    win::BYTE Flag = 0;

private:
    void ResolveAnchor();
    void ResolveHeading();

    TLxFindedCollection* FOwner;
    std::unique_ptr<TLxFindedListItemLayout> FLayout;
    bool FAllKeywordsMade = false;
    bool FTargetMade = false;
};

// Called for every hit handed to the result list; First marks the first of one call.
using TLxFindedReleaseCallback =
    std::function<void(void* Context, TLxFindedCollection* Collection, int Index, TLxFindedItem* Item, bool First)>;

class TLxFindedCollection : public TOstObjectCollection {
public:
    TLxFindedCollection(win::LCID LocaleId, bool ListMode, int Limit, const QString& LadderWord, const QString& Input,
                        TLxSearchKindStatus TermsKind, TLxSearchKindStatus FilterKind, bool FuzzyMode,
                        TLxAimaiWordCollection* Fuzzy);
    ~TLxFindedCollection() override;

    // The new hit, or null when the limit refuses it.
    TLxFindedItem* AddHit(const TLxFindedHitRec& Hit);
    // Hands up to Count further hits to the result list, in hit order. Redundant linked
    // hits are deleted on the way; a hit that continues a chain does not count against
    // Count. The number of hits handed over.
    int ReleaseNextItems(int Count, const TLxFindedReleaseCallback& Callback, void* Context);
    // Drops the unranked hits behind the ranked ones.
    void TrimToCounter();
    // 1 ALL, 2 device or error code, 4 CMD, 8 NOTE, 16 ID.
    int GetKindMask() const;
    void ResetLayouts();
    TLxFindedItem* GetItem(int Index) const { return ItemAs<TLxFindedItem>(Index); }

    TLxFindedItem* LastItem = nullptr;
    std::int32_t ReleasedCount = 0;
    win::BYTE HasLinked = 0;
    win::LCID LocaleId = 0;
    win::BYTE LimitReached = 0;
    TLxSearchKindStatus FilterKind;
    TLxSearchKindStatus TermsKind;
    QString Input;
    TLxExFindKeywordGroupCollection* GetGroups() const { return FGroups.get(); }
    TLxFindManualCollection* GetManuals() const { return FManuals.get(); }
    QStringList PageIds;
    std::int32_t Limit = 0;
    QStringList ViewerList;
    win::BYTE ApproximateMatch = 0;
    win::BYTE Interrupted = 0;
    win::BYTE ListMode = 0;
    // Tells this search from every other one of the process.
    const std::uint64_t SearchSerial;
    TLxFindHitCounter* GetCounter() { return &FCounter; }

    // The normalised form of a search input.
    static QString NormalizeInput(const QString& Input);

private:
    std::unique_ptr<TLxExFindKeywordGroupCollection> FGroups;
    std::unique_ptr<TLxFindManualCollection> FManuals;
    TLxFindHitCounter FCounter;
};

// Holds the current search. The search pane owns the collections it makes.
class TLxFindedManager {
public:
    // The new search, which becomes Current; the caller owns it.
    std::unique_ptr<TLxFindedCollection> NewSearch(bool FuzzyMode, TLxSearchKindStatus FilterKind, bool ListMode, int Limit,
                                   const QString& LadderWord, const QString& Input, TLxSearchKindStatus TermsKind);

    win::LCID LocaleId = 0;
    TLxAimaiWordCollection* Fuzzy = nullptr; // not owned
    TLxFindedCollection* Current = nullptr;   // not owned
};
