/*
 * Collects the hits of one search, keeps scored hits in descending order ahead of unscored ones,
 * and hands them out in batches. The collection normalises the input and parses it into keyword
 * groups, then takes hits one at a time, with a score histogram supplying the insert position and
 * the count checked against the limit. A hit works out its display text and navigation ids on
 * demand and caches them, so some getters change state, and a title hit's id can differ before and
 * after its layout is built. Linked hits form a chain through Previous and Next, which is used to
 * drop repeated targets on release.
 */
#include "LxFindedCollection.h"

#include "OstStrUtl.h"
#include "kesLxBase.h"

#include <atomic>
#include <algorithm>

namespace {

constexpr int kCounterRoom = 500;
constexpr int kListTextLength = 200;
constexpr int kHeadLength = 2000;
constexpr int kPageHeadLength = 50;
const QString kEllipsis = QStringLiteral("...");

QString BeforeFirstTab(const QString& Text)
{
    return OstTrim(Text.section(QLatin1Char('\t'), 0, 0));
}

QString AfterFirstTab(const QString& Text)
{
    // Text without a tab has no second part and gives an empty string, whereas AfterLastTab then
    // returns the whole text because lastIndexOf yields -1 and the cut starts at 0.
    const int tab = int(Text.indexOf(QLatin1Char('\t')));
    return tab < 0 ? QString() : OstTrim(Text.mid(tab + 1));
}

QString AfterLastTab(const QString& Text)
{
    return OstTrim(Text.mid(Text.lastIndexOf(QLatin1Char('\t')) + 1));
}

// The part of an anchor entry ("<hex offset> <navigation id>") after its first blank.
QString AnchorNavId(const QString& Entry)
{
    const QString trimmed = OstTrim(Entry);
    const int blank = int(trimmed.indexOf(QLatin1Char(' ')));
    return blank < 0 ? QString() : OstTrim(trimmed.mid(blank + 1));
}

} // namespace

// ---------------------------------------------------------------------------------------
// Score histogram

TLxFindHitCounter::TLxFindHitCounter()
{
    FCounts.fill(0, kCounterRoom);
}

void TLxFindHitCounter::Cover(int Score)
{
    // Scores index the list directly, so a score of 700 grows it to 701 entries, the new ones
    // zero.
    if (Score >= FCounts.size())
        FCounts.resize(Score + 1, 0);
}

int TLxFindHitCounter::CountFrom(int Score) const
{
    int sum = 0;
    // The sum over this score and all higher ones is also the list position just behind the last
    // hit of equal score. With scores 90, 70, 70 stored, CountFrom(70) is 3 and CountFrom(80) is
    // 1.
    for (int i = std::max(Score, 0); i < FCounts.size(); ++i)
        sum += FCounts.at(i);
    return sum;
}

std::int32_t TLxFindHitCounter::GetCount(int Score)
{
    if (Score < 0)
        return 0;
    Cover(Score);
    return FCounts.at(Score);
}

void TLxFindHitCounter::SetCount(int Score, std::int32_t Value)
{
    if (Score < 0)
        return;
    Cover(Score);
    // Total moves by the difference, so it stays the sum of all counts; this has to happen before
    // the old count is overwritten.
    Total += Value - FCounts.at(Score);
    FCounts[Score] = Value;
}

// ---------------------------------------------------------------------------------------
// Reference lists and manuals

void TLxKeywordIndexItem::AssignReferences(const TLxKeywordIndexItem* Other)
{
    if (!Other || !Other->FReferences) {
        FReferences.reset();
        return;
    }
    for (const std::intptr_t value : *Other->FReferences)
        AddReference(value);
}

void TLxKeywordIndexItem::AddReference(std::intptr_t Value)
{
    // The list is allocated with the first reference, so a null list means none were added.
    // Duplicates are kept, and RemoveReference takes out one occurrence per call.
    if (!FReferences)
        FReferences = std::make_unique<QList<std::intptr_t>>();
    FReferences->append(Value);
}

void TLxKeywordIndexItem::RemoveReference(std::intptr_t Value)
{
    if (FReferences)
        FReferences->removeOne(Value);
}

int TLxKeywordIndexItem::IndexOfReference(std::intptr_t Value) const
{
    return FReferences ? int(FReferences->indexOf(Value)) : -1;
}

TLxFindManualItem* TLxFindManualCollection::AddManual(const QString& Key, const QString& Caption, bool HasViewCodes,
                                                      win::BYTE Media, win::BYTE DocClass, std::int32_t LangId,
                                                      const QString& Names)
{
    auto* item = new TLxFindManualItem;
    item->Key = Key;
    item->Caption = Caption;
    item->HasViewCodes = HasViewCodes ? 1 : 0;
    item->Media = Media;
    item->DocClass = DocClass;
    item->LangId = LangId;
    item->Names = Names;
    // Manuals of DocClass 3 stay behind all others, and FirstUserDocIndex marks where they begin,
    // -1 while there are none. Adding classes 1, 3, 1 puts the third manual at index 1 and moves
    // the mark from 1 to 2. Within both parts the order of adding is kept.
    if (DocClass == 3) {
        const int index = Add(item);
        if (FirstUserDocIndex == -1)
            FirstUserDocIndex = index;
    } else if (FirstUserDocIndex == -1) {
        Add(item);
    } else {
        Insert(FirstUserDocIndex, item);
        ++FirstUserDocIndex;
    }
    return item;
}

int TLxFindManualCollection::IndexOfModel(const QString& Text) const
{
    // Both sides are reduced to their model before comparing, so a full manual key finds the first
    // manual of the same model.
    const QString model = KesManualKeyToModel(Text);
    for (int i = 0; i < GetCount(); ++i) {
        if (win::EqualIgnoreCase(KesManualKeyToModel(GetItem(i)->Key), model))
            return i;
    }
    return -1;
}

void TLxFindManualCollection::Clear()
{
    TOstObjectCollection::Clear();
    // A mark left over from the old contents would make the next AddManual insert at an index that
    // no longer exists.
    FirstUserDocIndex = -1;
}

// ---------------------------------------------------------------------------------------
// One hit

TLxFindedItem::TLxFindedItem(TLxFindedCollection* Owner, const TLxFindedHitRec& Hit)
    : Kind(Hit.Kind)
    , Manual(Hit.Manual)
    , Head(Hit.Head)
    , Text(Hit.Text)
    , Code(Hit.Code)
    , HeadText(Hit.HeadText)
    , HeadNavIds(Hit.HeadNavIds)
    , NavIds(Hit.NavIds)
    , LineNavIds(Hit.LineNavIds)
    , TitleState(Hit.IsTitleHit ? 1 : 0)
    , Score(Hit.Score)
    , SearchWords(Hit.SearchWords)
    , NoteText1(Hit.NoteText1)
    , NoteText2(Hit.NoteText2)
    , NoteText3(Hit.NoteText3)
    , LangId(Hit.LangId)
    , DocClass(Hit.DocClass)
    , Media(Hit.Media)
    , IsPageHit(Hit.Kind == msksID ? 1 : 0)
    , IsDeviceHit(Hit.IsDeviceHit ? 1 : 0)
    , FOwner(Owner)
{
    Highlightable = (Owner && Owner->ListMode && Hit.Kind == msksCMD) ? 0 : 1;
    // A page hit without a heading shows its text as the heading. The move comes before the length
    // check so that moved text is shortened too; hits without a manual keep their full heading.
    if (IsPageHit) {
        if (Head.isEmpty()) {
            Head = Text;
            Text.clear();
        }
        if (Head.size() > kPageHeadLength && !Manual.isEmpty())
            Head = Head.left(kPageHeadLength) + kEllipsis;
        Code = Hit.NavIds;
    } else if (Head.size() > kHeadLength && !Manual.isEmpty()) {
        Head = Head.left(kHeadLength) + kEllipsis;
    }
}

TLxFindedItem::~TLxFindedItem()
{
    // Neighbours are joined to each other and the owner's LastItem is cleared, so that neither a
    // chain walk nor the next linked hit in AddHit follows a pointer to a destroyed hit.
    if (Previous)
        Previous->Next = Next;
    if (Next)
        Next->Previous = Previous;
    if (FOwner && FOwner->LastItem == this)
        FOwner->LastItem = nullptr;
}

const QString& TLxFindedItem::GetAllKeywordsText()
{
    // A separate flag marks the work as done because the result itself may be empty. The hit's own
    // search words come first, then the markup words of the groups, with repeats differing only in
    // case left out.
    if (FAllKeywordsMade)
        return AllKeywords;
    QStringList words;
    QStringList upper;
    auto add = [&](const QString& word) {
        const QString key = win::CharUpperW(word);
        if (!word.isEmpty() && !upper.contains(key)) {
            words.append(word);
            upper.append(key);
        }
    };
    for (const QString& word : SearchWords.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        add(word);
    if (FOwner) {
        const TLxExFindKeywordGroupCollection* groups = FOwner->GetGroups();
        for (int g = 0; g < groups->GetCount(); ++g) {
            const TLxExFindMarkupWordCollection* markup = groups->GetItem(g)->GetMarkupWords();
            for (int w = 0; w < markup->GetCount(); ++w)
                add(markup->GetItem(w)->Text);
        }
    }
    AllKeywords = words.join(QLatin1Char(' '));
    FAllKeywordsMade = true;
    return AllKeywords;
}

TLxFindedListItemLayout* TLxFindedItem::GetLayout()
{
    // The first call also shortens Text for good and may settle the target of a title hit; later
    // calls return the stored layout. Hit positions therefore have to be taken here, while Text is
    // still whole.
    if (FLayout)
        return FLayout.get();
    FLayout = std::make_unique<TLxFindedListItemLayout>();
    int p = 0;
    int span = 0;
    if (!IsPageHit && FOwner) {
        QString normalised;
        FLayout->BuildFlags(Text, AllKeywords, normalised, FOwner->LocaleId, Highlightable, IsDeviceHit,
                            &FOwner->ViewerList, FOwner->GetGroups());
        if (!IsDeviceHit) {
            const int first = FLayout->FirstFlagged(span);
            p = first - TLxFindedListItemLayout::FlagLead;
            // The anchor is looked up only when the first flagged place lies beyond the lead;
            // otherwise TitleState stays 1 and the heading search in GetNavigationID decides.
            if (TitleState == 1 && FirstHitOffset <= 0 && first > TLxFindedListItemLayout::FlagLead) {
                FirstHitOffset = p;
                ResolveAnchor();
            }
        }
    }
    if (Text.size() > kListTextLength) {
        // The start of the text is kept if the first hit fits into it: p = 150 with span 10 ends
        // at 160, within 200. With p = 300 in a text of 600, the cut starts at 300 and leaves 300
        // characters, which are shortened again to 200, so both ellipses are set.
        if (p <= 0 || p + span <= kListTextLength) {
            Text = Text.left(kListTextLength);
            FLayout->TrailingEllipsis = 1;
        } else {
            Text = Text.mid(p);
            FLayout->LeadingEllipsis = 1;
            if (Text.size() > kListTextLength) {
                Text = Text.left(kListTextLength);
                FLayout->TrailingEllipsis = 1;
            }
        }
        // The flags were built for the uncut text and no longer match its positions.
        FLayout->FreeFlags();
    }
    return FLayout.get();
}

const QString& TLxFindedItem::GetHitText()
{
    GetLayout();
    return Text;
}

void TLxFindedItem::ResolveAnchor()
{
    // The state becomes final even if no anchor is found, which lets GetNavigationID cache its
    // fallback.
    TitleState = 2;
    if (FirstHitOffset <= 1)
        return;
    for (const QString& entry : LineNavIds.split(QLatin1Char('\t'))) {
        const QString trimmed = OstTrim(entry);
        bool ok = false;
        const qlonglong offset = trimmed.section(QLatin1Char(' '), 0, 0).toLongLong(&ok, 16);
        // The last anchor at or before the hit wins, and stopping at the first larger offset
        // relies on ascending entries. For offset 80 and "0 a", "40 b", "100 c" (hexadecimal 0,
        // 64, 256) the result is b. An unreadable offset counts as 0.
        if ((ok ? offset : 0) > FirstHitOffset)
            break;
        ResolvedNavId = AnchorNavId(trimmed);
    }
}

void TLxFindedItem::ResolveHeading()
{
    if (FirstHitOffset <= 0 && ResolvedNavId.isEmpty() && !HeadText.isEmpty() && !HeadNavIds.isEmpty()) {
        const QStringList words = win::CharUpperW(GetAllKeywordsText()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QString heads = HeadText;
        QString ids = HeadNavIds;
        QString fallback;
        QString found;
        bool first = true;
        // Headings and their ids are walked in step from the last one backwards until a heading
        // contains one of the keywords. With headings Fuser, Motor, Notes, ids 1, 2, 3 and the
        // word "motor", Notes fails and Motor gives 2. If nothing matches, or the matching id is
        // empty, the id of the last heading is used.
        while (true) {
            const QString head = win::CharUpperW(heads.mid(heads.lastIndexOf(QLatin1Char('\t')) + 1));
            const QString id = AfterLastTab(ids);
            if (first)
                fallback = id;
            first = false;
            if (std::any_of(words.begin(), words.end(), [&](const QString& w) { return head.contains(w); })) {
                found = id;
                break;
            }
            const int headTab = int(heads.lastIndexOf(QLatin1Char('\t')));
            const int idTab = int(ids.lastIndexOf(QLatin1Char('\t')));
            if (headTab < 0 || idTab < 0)
                break;
            heads.truncate(headTab);
            ids.truncate(idTab);
        }
        ResolvedNavId = found.isEmpty() ? fallback : found;
    }
    TitleState = 2;
}

QString TLxFindedItem::GetNavigationID()
{
    // The heading search waits until a layout exists, because GetLayout may find a more exact
    // anchor from the position of the hit in the text.
    if (TitleState == 1 && FLayout)
        ResolveHeading();
    if (!NavIdCache.isEmpty())
        return NavIdCache;
    QString id;
    if (TitleState == 2 && !ResolvedNavId.isEmpty())
        id = ResolvedNavId;
    if (id.isEmpty())
        id = BeforeFirstTab(NavIds);
    if (id.isEmpty())
        id = AfterLastTab(HeadNavIds);
    // A title hit whose target is still open may resolve later.
    if (TitleState != 1)
        NavIdCache = id;
    return id;
}

QString TLxFindedItem::GetEndNavigationID()
{
    QString id = AfterFirstTab(NavIds);
    // When the range has no end of its own, or ends where it starts, the anchor of the last line
    // serves as the end. The result can still be empty.
    if ((id.isEmpty() || id == GetNavigationID()) && !LineNavIds.isEmpty())
        id = AnchorNavId(AfterLastTab(LineNavIds));
    return id;
}

QString TLxFindedItem::GetTargetNavigationID()
{
    if (FTargetMade)
        return TargetNavIdCache;
    QString id = win::CharUpperW(GetNavigationID());
    if (!HeadNavIds.isEmpty()) {
        QStringList heads;
        for (const QString& h : HeadNavIds.split(QLatin1Char('\t')))
            heads.append(win::CharUpperW(OstTrim(h)));
        // An id that merely names a heading is replaced by the first id of the hit that is not a
        // heading. With headings H1, H2 and NavIds H2, B7 the target is B7; if every candidate is
        // a heading, the id stays as it was.
        if (heads.contains(id)) {
            QStringList candidates;
            for (const QString& n : NavIds.split(QLatin1Char('\t')))
                candidates.append(win::CharUpperW(OstTrim(n)));
            for (const QString& a : LineNavIds.split(QLatin1Char('\t')))
                candidates.append(win::CharUpperW(AnchorNavId(a)));
            for (const QString& c : candidates) {
                if (!c.isEmpty() && !heads.contains(c)) {
                    id = c;
                    break;
                }
            }
        }
    }
    // While TitleState is 1 the navigation id may still change, so the target derived from it is
    // not stored yet.
    if (TitleState != 1) {
        TargetNavIdCache = id;
        FTargetMade = true;
    }
    return id;
}

bool TLxFindedItem::IsRedundantLink()
{
    if (!Previous)
        return false;
    const QString id = GetNavigationID();
    // Applies to chained hits only, as a hit without Previous has already returned. An id without
    // a dot, an empty one included, is redundant at once; others are compared with all earlier
    // hits of the chain.
    if (!id.contains(QLatin1Char('.')))
        return true;
    for (TLxFindedItem* p = Previous; p; p = p->Previous) {
        if (win::EqualIgnoreCase(p->GetNavigationID(), id))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// The result collection

namespace {

std::uint64_t NextSearchSerial()
{
    // The counter is atomic, so searches created on different threads get different serials; the
    // first is 1.
    static std::atomic<std::uint64_t> serials{0};
    return ++serials;
}

} // namespace

TLxFindedCollection::TLxFindedCollection(win::LCID ALocaleId, bool AListMode, int ALimit, const QString& LadderWord,
                                         const QString& AInput, TLxSearchKindStatus ATermsKind,
                                         TLxSearchKindStatus AFilterKind, bool FuzzyMode,
                                         TLxAimaiWordCollection* Fuzzy)
    : LocaleId(ALocaleId)
    , FilterKind(AFilterKind)
    , TermsKind(ATermsKind)
    , Input(NormalizeInput(AInput))
    , Limit(ALimit)
    , ListMode(AListMode ? 1 : 0)
    , SearchSerial(NextSearchSerial())
    , FGroups(std::make_unique<TLxExFindKeywordGroupCollection>())
    , FManuals(std::make_unique<TLxFindManualCollection>())
{
    if (Limit > 0)
        SetCapacity(Limit);
    // Parsing uses the normalised Input, not the constructor argument, and fills PageIds along
    // with the groups.
    FGroups->Parse(Fuzzy, FuzzyMode, AListMode, PageIds, LadderWord, Input, TermsKind, FilterKind);
}

TLxFindedCollection::~TLxFindedCollection()
{
    // Hits write to their owner's LastItem when destroyed, so they must go while the members of
    // this class still exist, which is no longer true in the base destructor.
    BeforeDestruction();
}

QString TLxFindedCollection::NormalizeInput(const QString& Input)
{
    QString text = KesToHalfWidthText(Input);
    // Ideographic spaces become ordinary ones before runs are collapsed, so mixed runs also shrink
    // to one space. One replacement pass turns four spaces into two, hence the repetition until
    // nothing changes.
    text.replace(QChar(0x3000), QLatin1Char(' '));
    text = KesReplaceUntilStable(text, QStringLiteral("  "), QStringLiteral(" "));
    return OstTrim(text);
}

TLxFindedItem* TLxFindedCollection::AddHit(const TLxFindedHitRec& Hit)
{
    if (GetCount() == 0) {
        LastItem = nullptr;
        ReleasedCount = 0;
        HasLinked = 0;
    }
    const bool ranked = Hit.Score > 0;
    if (Limit > 0) {
        // Unscored hits do not count against a scored one here: it is refused only when scored
        // hits alone fill the limit. A Limit of 0 or less means no limit.
        if (ranked && FCounter.Total >= Limit) {
            LimitReached = 1;
            return nullptr;
        }
        if (!ranked && GetCount() >= Limit)
            return nullptr;
    }
    auto* item = new TLxFindedItem(this, Hit);
    if (Hit.Link) {
        HasLinked = 1;
        item->Previous = LastItem;
        if (LastItem)
            LastItem->Next = item;
    }
    LastItem = item;
    if (!ranked) {
        Add(item);
        return item;
    }
    const int at = FCounter.CountFrom(Hit.Score);
    // Fewer than Limit hits are scored at this point, so in a full list the last one is unscored
    // and gives up its place. Deleting at the end leaves the insert position valid.
    if (Limit > 0 && GetCount() >= Limit)
        Delete(GetCount() - 1);
    Insert(at, item);
    FCounter.SetCount(Hit.Score, FCounter.GetCount(Hit.Score) + 1);
    return item;
}

int TLxFindedCollection::ReleaseNextItems(int Count, const TLxFindedReleaseCallback& Callback, void* Context)
{
    int i = ReleasedCount;
    int n = GetCount();
    // The total is read once before the loop, and the hit is used again after the callback, so
    // Callback must not add or remove hits.
    int end = std::min(i + std::max(Count, 0), n);
    int released = 0;
    while (i < end) {
        TLxFindedItem* item = GetItem(i);
        if (item->IsRedundantLink()) {
            // The next hit slides into position i, so neither i nor the released number advances,
            // and the batch is filled from the hits behind as far as there are any.
            Delete(i);
            --n;
            end = std::min(end, n);
            continue;
        }
        ++ReleasedCount;
        if (Callback)
            Callback(Context, this, i, item, released == 0);
        ++i;
        // A continuation of a chain rides along with the hit it continues.
        if (released > 0 && item->Previous && end < n)
            ++end;
        ++released;
    }
    return released;
}

void TLxFindedCollection::TrimToCounter()
{
    // Once scored hits exist, the tail beyond their number is cut off; a search with unscored hits
    // only is left alone.
    if (FCounter.Total <= 0)
        return;
    while (GetCount() > FCounter.Total)
        Delete(GetCount() - 1);
}

int TLxFindedCollection::GetKindMask() const
{
    int mask = 0;
    for (int g = 0; g < FGroups->GetCount(); ++g) {
        const TLxSearchKindStatus kind = FGroups->GetItem(g)->Kind;
        // The range test relies on the enum order from msksERR to msksSASD. Groups of kinds
        // msksALL and msksSD give 1 | 2 = 3; kinds not tested here add no bit.
        if (kind == msksALL)
            mask |= 1;
        else if (kind >= msksERR && kind <= msksSASD)
            mask |= 2;
        else if (kind == msksCMD)
            mask |= 4;
        else if (kind == msksNOTE)
            mask |= 8;
        else if (kind == msksID)
            mask |= 16;
    }
    return mask;
}

void TLxFindedCollection::ResetLayouts()
{
    for (int i = 0; i < GetCount(); ++i) {
        TLxFindedItem* item = GetItem(i);
        // GetLayout would build a missing layout and shorten the text as a side effect, so hits
        // without one are passed over.
        if (item->HasLayout())
            item->GetLayout()->Reset();
    }
}

std::unique_ptr<TLxFindedCollection> TLxFindedManager::NewSearch(bool FuzzyMode, TLxSearchKindStatus FilterKind,
                                                                 bool ListMode, int Limit, const QString& LadderWord,
                                                                 const QString& Input, TLxSearchKindStatus TermsKind)
{
    auto search = std::make_unique<TLxFindedCollection>(LocaleId, ListMode, Limit, LadderWord, Input, TermsKind,
                                                        FilterKind, FuzzyMode, Fuzzy);
    // Current is set to the raw pointer while ownership goes to the caller, whose handling of the
    // result decides how long that pointer stays valid.
    Current = search.get();
    return search;
}
