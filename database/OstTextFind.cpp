#include "OstTextFind.h"

#include "OstStrUtl.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

thread_local std::uint64_t textFindSteps = 0;
// Whether a plain pattern takes the plain matcher; tests turn it off to compare the two.
std::atomic<bool> plainMatcher{true};

constexpr std::int32_t kUnknown = -2;
constexpr std::int32_t kNoMatch = -1;

// The width and case folds map each character of the basic plane by itself, except a
// kana followed by a half-width sound mark (the two become one) and a surrogate pair.
bool FoldsAlone(char16_t C)
{
    return !QChar::isSurrogate(C);
}

bool JoinsPrevious(char16_t C)
{
    return C == 0xFF9E || C == 0xFF9F;
}

// The fold of single characters, worked out once per process for each locale and flags:
// a search folds the same few characters in row after row, on whichever thread it runs.
class TCharFolds {
public:
    using TFold = QString (*)(const QString& Text, bool IgnoreCase, bool IgnoreWidth, win::LCID Locale);

    static TCharFolds& For(bool IgnoreCase, bool IgnoreWidth, win::LCID Locale)
    {
        const std::uint64_t key = (std::uint64_t(Locale) << 2) | (IgnoreCase ? 1U : 0U) | (IgnoreWidth ? 2U : 0U);
        // The table of the thread's last search, without the process's lock.
        thread_local std::uint64_t lastKey = 0;
        thread_local TCharFolds* last = nullptr;
        if (last && lastKey == key)
            return *last;
        static std::mutex lock;
        static std::unordered_map<std::uint64_t, std::unique_ptr<TCharFolds>> tables;
        std::lock_guard<std::mutex> guard(lock);
        std::unique_ptr<TCharFolds>& table = tables[key];
        if (!table)
            table = std::make_unique<TCharFolds>();
        lastKey = key;
        last = table.get();
        return *table;
    }

    // C is a character that folds alone. Two threads may work out the same fold at once;
    // both store the same answer.
    char16_t Get(char16_t C, TFold Fold, bool IgnoreCase, bool IgnoreWidth, win::LCID Locale)
    {
        const std::uint32_t known = FFolds[C].load(std::memory_order_relaxed);
        return known != 0 ? char16_t(known & 0xFFFFU) : Learn(C, Fold, IgnoreCase, IgnoreWidth, Locale);
    }

private:
    Q_NEVER_INLINE char16_t Learn(char16_t C, TFold Fold, bool IgnoreCase, bool IgnoreWidth, win::LCID Locale)
    {
        const QString folded = Fold(QString(QChar(C)), IgnoreCase, IgnoreWidth, Locale);
        const std::uint32_t known = 0x10000U | (folded.isEmpty() ? C : folded.at(0).unicode());
        FFolds[C].store(known, std::memory_order_relaxed);
        return char16_t(known & 0xFFFFU);
    }

    // 0: not yet known
    std::unique_ptr<std::atomic<std::uint32_t>[]> FFolds = std::make_unique<std::atomic<std::uint32_t>[]>(0x10000);
};

// Results of "the rest of the pattern from P matches at T" for one end of the searched
// range, so that no state is worked out twice.
struct TMemo {
    int End = -1;
    std::vector<std::int32_t> Starts;            // per text position: attempt from there
    std::vector<std::vector<std::int32_t>> Runs; // per pattern position after an any-run
};

// The working memory of a matcher. A search matches row after row, so each thread keeps
// one and a matcher borrows it instead of allocating its own for every text.
struct TScratch {
    std::vector<char16_t> Folded;
    std::vector<std::uint8_t> Used;
    TMemo Whole;
    TMemo Part;
    bool Lent = false;
};

class TMatcher {
public:
    TMatcher(const QString& Pattern, const QString& Text, win::WORD Flags, const TOstTextFindOptionRec& Option,
             win::LCID Locale)
        : FText(Text)
        , FOption(Option)
        , FLocale(Locale)
        , FIgnoreCase((Flags & 0xFF) != 0)
        , FIgnoreWidth((Flags >> 8) != 0)
        , FFolds(FIgnoreCase || FIgnoreWidth ? &TCharFolds::For(FIgnoreCase, FIgnoreWidth, Locale) : nullptr)
        , FScratch(Borrow())
        , FFolded(FScratch->Folded)
        , FUsed(FScratch->Used)
        , FWhole(FScratch->Whole)
        , FPart(FScratch->Part)
    {
        // What the memory held was worked out for another text.
        FWhole.End = -1;
        FPart.End = -1;
        FPattern = FoldPattern(Pattern);
        FLength = int(FPattern.size());
        const int n = int(Text.size());
        FFolded.assign(size_t(n) * 2, 0);
        FUsed.assign(size_t(n) * 2, 0);
    }

    ~TMatcher()
    {
        if (FScratch != FOwn.get())
            FScratch->Lent = false;
    }
    TMatcher(const TMatcher&) = delete;
    TMatcher& operator=(const TMatcher&) = delete;

    // Index of the first pattern character after the leading wildcards; their AnyOne
    // characters are counted. False for a pattern of wildcards only.
    bool Prepare()
    {
        FFirst = 0;
        FLeadingOnes = 0;
        if (FOption.AnyRun != 0 || FOption.AnyOne != 0) {
            while (FFirst < FLength && IsWild(FPattern.at(FFirst).unicode())) {
                if (IsAnyOne(FPattern.at(FFirst).unicode()))
                    ++FLeadingOnes;
                ++FFirst;
            }
        }
        return FFirst < FLength;
    }

    // The leftmost match that starts at or after From inside [Base, End), 0-based.
    bool FindOne(int Base, int End, int From, int& Start, int& Last)
    {
        Select(End);
        const int first = CandidateIndex(FFirst);
        if (first < 0)
            return false;
        const char16_t q = FPattern.at(first).unicode();
        for (int a = std::max(From, Base + FLeadingOnes); a < End; ++a) {
            std::int32_t& known = FMemo->Starts[size_t(a)];
            if (known == kUnknown)
                known = Compare(q, a) != 0 ? Match(FFirst, a) : kNoMatch;
            if (known >= 0) {
                Start = a - FLeadingOnes;
                Last = known;
                return true;
            }
        }
        return false;
    }

private:
    TScratch* Borrow()
    {
        thread_local TScratch scratch;
        if (!scratch.Lent) {
            scratch.Lent = true;
            return &scratch;
        }
        FOwn = std::make_unique<TScratch>();
        return FOwn.get();
    }

    bool IsAnyRun(char16_t C) const { return FOption.AnyRun != 0 && C == FOption.AnyRun; }
    bool IsAnyOne(char16_t C) const { return FOption.AnyOne != 0 && C == FOption.AnyOne; }
    bool IsEscape(char16_t C) const { return FOption.Escape != 0 && C == FOption.Escape; }
    bool IsWild(char16_t C) const { return IsAnyRun(C) || IsAnyOne(C); }
    bool IsSpecial(char16_t C) const { return IsWild(C) || IsEscape(C); }

    // The pattern character that must meet the text at P: the one after an escape.
    int CandidateIndex(int P) const
    {
        if (IsEscape(FPattern.at(P).unicode()))
            return P + 1 < FLength ? P + 1 : -1;
        return P;
    }

public:
    static QString FoldText(const QString& Text, bool IgnoreCase, bool IgnoreWidth, win::LCID Locale)
    {
        QString folded = Text;
        if (IgnoreWidth)
            folded = OstFoldToHalfWidth(OstMapString(folded, win::LCMAP_FULLWIDTH, Locale),
                                        fwcSymbols | fwcDigits | fwcLatin);
        if (IgnoreCase)
            folded = OstMapString(folded, win::LCMAP_LOWERCASE, Locale);
        return folded;
    }

private:
    QString Fold(const QString& Text) const { return FoldText(Text, FIgnoreCase, FIgnoreWidth, FLocale); }

    char16_t FoldAlone(char16_t C) const { return FFolds->Get(C, &FoldText, FIgnoreCase, FIgnoreWidth, FLocale); }

    // The pattern folded as a whole; character by character where no two characters can
    // fold together.
    QString FoldPattern(const QString& Pattern) const
    {
        if (!FFolds)
            return Pattern;
        QString folded = Pattern;
        for (QChar& c : folded) {
            if (!FoldsAlone(c.unicode()) || JoinsPrevious(c.unicode()))
                return Fold(Pattern);
            c = QChar(FoldAlone(c.unicode()));
        }
        return folded;
    }

    void Select(int End)
    {
        TMemo* memo = End == int(FText.size()) ? &FWhole : &FPart;
        if (memo->End != End) {
            memo->End = End;
            memo->Starts.assign(size_t(End), kUnknown);
            memo->Runs.assign(size_t(FLength), {});
        }
        FMemo = memo;
        FEnd = End;
    }

    // Text characters used when the pattern character C meets the text at T; 0 when
    // they do not match.
    int Compare(char16_t C, int T)
    {
        if (T >= FEnd)
            return 0;
        ++textFindSteps;
        if (FText.at(T).unicode() == C)
            return 1;
        if (!FIgnoreCase && !FIgnoreWidth)
            return 0;
        // A character folds together with the one after it (a half-width katakana and its
        // sound mark become one), unless it is the last of the searched range.
        const size_t slot = size_t(T) * 2 + (T + 1 < FEnd ? 0 : 1);
        if (FUsed[slot] == 0 && FoldsAlone(FText.at(T).unicode())
            && (slot % 2 == 1 || !JoinsPrevious(FText.at(T + 1).unicode()))) {
            FFolded[slot] = FoldAlone(FText.at(T).unicode());
            FUsed[slot] = 1;
        }
        if (FUsed[slot] == 0) {
            const QString folded = Fold(FText.mid(T, slot % 2 == 0 ? 2 : 1));
            const bool joined = slot % 2 == 0 && folded.size() == 1;
            FFolded[slot] = folded.isEmpty() ? FText.at(T).unicode() : folded.at(0).unicode();
            FUsed[slot] = joined ? 2 : 1;
        }
        return FFolded[slot] == C ? FUsed[slot] : 0;
    }

    // The index of the last matched text character when the pattern from P matches
    // from T; kNoMatch otherwise.
    std::int32_t Match(int P, int T)
    {
        while (P < FLength && T < FEnd) {
            char16_t c = FPattern.at(P).unicode();
            if (IsEscape(c)) {
                const int used = P + 1 < FLength ? Compare(FPattern.at(P + 1).unicode(), T) : 0;
                if (used == 0)
                    return kNoMatch;
                P += 2;
                T += used;
            } else if (IsAnyOne(c)) {
                ++P;
                ++T;
            } else if (IsAnyRun(c)) {
                while (P < FLength && IsAnyRun(FPattern.at(P).unicode()))
                    ++P;
                if (P == FLength)
                    return T - 1;
                return MatchAfterRun(P, T);
            }
            if (P == FLength)
                return T - 1;
            c = FPattern.at(P).unicode();
            const int used = Compare(c, T);
            if (used != 0) {
                ++P;
                T += used;
                if (P == FLength)
                    return T - 1;
                continue;
            }
            if (IsSpecial(c))
                continue;
            if (FOption.Delimiters.isEmpty() || T >= FEnd || !FOption.Delimiters.contains(FText.at(T)))
                return kNoMatch;
            ++T;
        }
        return kNoMatch;
    }

    // An any-run takes as few characters as possible: the first position at or after T
    // where the rest of the pattern from P matches.
    std::int32_t MatchAfterRun(int P, int T)
    {
        const int candidate = CandidateIndex(P);
        if (candidate < 0)
            return kNoMatch;
        std::vector<std::int32_t>& memo = FMemo->Runs[size_t(P)];
        if (memo.empty())
            memo.assign(size_t(FEnd) + 1, kUnknown);
        const char16_t q = FPattern.at(candidate).unicode();
        std::int32_t result = kNoMatch;
        int t = T;
        for (; t < FEnd; ++t) {
            if (memo[size_t(t)] != kUnknown) {
                result = memo[size_t(t)];
                break;
            }
            ++textFindSteps;
            if (Compare(q, t) != 0) {
                result = Match(P, t);
                if (result >= 0)
                    break;
            }
        }
        // Every position passed on the way has the same answer as the one that ended the scan.
        const int last = std::min(t, FEnd - 1);
        for (int i = T; i <= last; ++i)
            memo[size_t(i)] = result;
        return result;
    }

    const QString& FText;
    const TOstTextFindOptionRec& FOption;
    const win::LCID FLocale;
    const bool FIgnoreCase;
    const bool FIgnoreWidth;
    TCharFolds* const FFolds; // null when nothing is folded
    std::unique_ptr<TScratch> FOwn; // only while the thread's memory is lent already
    TScratch* const FScratch;
    QString FPattern;
    int FLength = 0;
    int FFirst = 0;
    int FLeadingOnes = 0;
    int FEnd = 0;
    // Folded text characters: slot 2T when the character after T is in range, 2T + 1
    // when T is the last one.
    std::vector<char16_t>& FFolded;
    std::vector<std::uint8_t>& FUsed;
    TMemo& FWhole;
    TMemo& FPart;
    TMemo* FMemo = nullptr;
};

// The delimiters of an option as a test per character: the characters below 128 by a
// mask, the others by the list. Kept per thread for the delimiters last asked for, which
// are the same from search to search.
class TDelimiterSet {
public:
    static const TDelimiterSet& For(const QString& Delimiters)
    {
        thread_local TDelimiterSet set;
        if (!set.FValid || set.FText != Delimiters) {
            set.FText = Delimiters;
            set.FLow[0] = set.FLow[1] = 0;
            set.FOthers.clear();
            for (const QChar c : Delimiters) {
                if (c.unicode() < 128)
                    set.FLow[c.unicode() / 64] |= std::uint64_t(1) << (c.unicode() % 64);
                else
                    set.FOthers.push_back(c.unicode());
            }
            set.FValid = true;
        }
        return set;
    }

    bool Empty() const { return FText.isEmpty(); }
    bool Contains(char16_t C) const
    {
        if (C < 128)
            return (FLow[C / 64] >> (C % 64)) & 1;
        return std::find(FOthers.begin(), FOthers.end(), C) != FOthers.end();
    }

private:
    QString FText;
    std::uint64_t FLow[2] = {0, 0};
    std::vector<char16_t> FOthers;
    bool FValid = false;
};

// The matcher for a pattern without wildcards and escapes (after folding) over a text
// whose characters each fold by themselves (no surrogate, no half-width sound mark): the
// same steps as TMatcher, without the memory of the runs after an any-run that such a
// pattern never needs, and so without making that memory for every text.
class TPlainMatcher {
public:
    // False when the pattern is not plain.
    bool Prepare(const QString& Pattern, const QString& Text, win::WORD Flags, const TOstTextFindOptionRec& Option,
                 win::LCID Locale)
    {
        FText = reinterpret_cast<const char16_t*>(Text.constData());
        const bool ignoreCase = (Flags & 0xFF) != 0;
        const bool ignoreWidth = (Flags >> 8) != 0;
        FLength = int(Pattern.size());
        if (FLength > kMaxPattern)
            return false;
        if (ignoreCase || ignoreWidth) {
            FFolds = &TCharFolds::For(ignoreCase, ignoreWidth, Locale);
            FIgnoreCase = ignoreCase;
            FIgnoreWidth = ignoreWidth;
            FLocale = Locale;
        }
        for (int i = 0; i < FLength; ++i) {
            const char16_t c = Pattern.at(i).unicode();
            // A pattern folded as a whole goes to the general matcher.
            if (FFolds && (!FoldsAlone(c) || JoinsPrevious(c)))
                return false;
            const char16_t folded = FFolds ? FoldAlone(c) : c;
            if ((Option.AnyRun != 0 && folded == Option.AnyRun) || (Option.AnyOne != 0 && folded == Option.AnyOne)
                || (Option.Escape != 0 && folded == Option.Escape))
                return false;
            FPattern[i] = folded;
        }
        // A character of the text that folds only together with its neighbour goes to the
        // general matcher too.
        if (FFolds) {
            // A surrogate (0xD800 to 0xDFFF) or a sound mark (0xFF9E, 0xFF9F), without a
            // branch per character.
            unsigned joins = 0;
            for (qsizetype i = 0, n = Text.size(); i < n; ++i) {
                const unsigned c = FText[i];
                joins |= unsigned((c & 0xF800U) == 0xD800U) | unsigned(c - 0xFF9EU <= 1U);
            }
            if (joins != 0)
                return false;
        }
        FDelimiters = &TDelimiterSet::For(Option.Delimiters);
        return FLength > 0;
    }

    ~TPlainMatcher() { textFindSteps += FSteps; }

    // TMatcher::FindOne.
    bool FindOne(int Base, int End, int From, int& Start, int& Last)
    {
        const char16_t q = FPattern[0];
        for (int a = std::max(From, Base); a < End; ++a) {
            if (!Compare(q, a))
                continue;
            const std::int32_t last = Match(a, End);
            if (last >= 0) {
                Start = a;
                Last = last;
                return true;
            }
        }
        return false;
    }

private:
    static constexpr int kMaxPattern = 64;

    char16_t FoldAlone(char16_t C) const
    {
        return FFolds->Get(C, &TMatcher::FoldText, FIgnoreCase, FIgnoreWidth, FLocale);
    }

    // TMatcher::Compare, where every character folds by itself and takes one place.
    bool Compare(char16_t C, int T)
    {
        ++FSteps;
        const char16_t t = FText[T];
        return t == C || (FFolds && FoldAlone(t) == C);
    }

    // TMatcher::Match from the pattern's start.
    std::int32_t Match(int T, int End)
    {
        int p = 0;
        while (p < FLength && T < End) {
            if (Compare(FPattern[p], T)) {
                ++p;
                ++T;
                if (p == FLength)
                    return T - 1;
                continue;
            }
            if (FDelimiters->Empty() || !FDelimiters->Contains(FText[T]))
                return kNoMatch;
            ++T;
        }
        return kNoMatch;
    }

    const char16_t* FText = nullptr;
    TCharFolds* FFolds = nullptr; // null when nothing is folded
    bool FIgnoreCase = false;
    bool FIgnoreWidth = false;
    win::LCID FLocale = 0;
    const TDelimiterSet* FDelimiters = nullptr;
    char16_t FPattern[kMaxPattern];
    int FLength = 0;
    std::uint64_t FSteps = 0; // added to the thread's count at the end
};

// The matches of a prepared matcher in text order (all with FindAll).
template <typename TAny>
TOstTextFindMatch* CollectMatches(TAny& Matcher, int Length, int PatternLength, bool FindAll)
{
    TOstTextFindMatch* first = nullptr;
    TOstTextFindMatch* last = nullptr;
    int from = 0;
    int start = 0;
    int end = 0;
    while (from < Length && Matcher.FindOne(0, Length, from, start, end)) {
        // A long match is narrowed to a later, shorter one inside it.
        while (end - start + 1 > 1 && end - start + 1 > PatternLength) {
            int innerStart = 0;
            int innerEnd = 0;
            if (!Matcher.FindOne(start + 1, end + 1, start + 1, innerStart, innerEnd))
                break;
            start = innerStart;
            end = innerEnd;
        }
        auto* match = new TOstTextFindMatch{start + 1, end + 1, nullptr};
        (last ? last->Next : first) = match;
        last = match;
        if (!FindAll)
            break;
        from = end + 1;
    }
    return first;
}

} // namespace

win::WORD OstMakeTextFindFlags(bool IgnoreCase, bool IgnoreWidth)
{
    return win::WORD((IgnoreWidth ? 0x0100 : 0) | (IgnoreCase ? 0x0001 : 0));
}

void OstMakeTextFindOption(char16_t AnyRun, char16_t AnyOne, char16_t Escape, const QString& Delimiters,
                           TOstTextFindOptionRec& Option)
{
    Option.AnyRun = AnyRun;
    Option.AnyOne = AnyOne;
    Option.Escape = Escape;
    Option.Delimiters = Delimiters;
}

TOstTextFindMatch* OstTextFind(const QString& Pattern, const QString& Text, win::WORD Flags,
                               const TOstTextFindOptionRec& Option, win::LCID Locale, bool FindAll)
{
    if (Pattern.isEmpty() || Text.isEmpty())
        return nullptr;
    const win::LCID locale = Locale == 0 ? win::LOCALE_USER_DEFAULT : Locale;
    const int length = int(Text.size());
    const int patternLength = int(Pattern.size());
    if (plainMatcher.load(std::memory_order_relaxed)) {
        TPlainMatcher plain;
        if (plain.Prepare(Pattern, Text, Flags, Option, locale))
            return CollectMatches(plain, length, patternLength, FindAll);
    }
    TMatcher matcher(Pattern, Text, Flags, Option, locale);
    if (!matcher.Prepare())
        return nullptr;
    return CollectMatches(matcher, length, patternLength, FindAll);
}

void OstFreeTextFindList(TOstTextFindMatch*& List)
{
    while (List) {
        TOstTextFindMatch* next = List->Next;
        delete List;
        List = next;
    }
}

bool OstTextContains(const QString& Pattern, const QString& Text, win::WORD Flags,
                     const TOstTextFindOptionRec& Option, win::LCID Locale)
{
    TOstTextFindMatch* list = OstTextFind(Pattern, Text, Flags, Option, Locale, false);
    const bool found = list != nullptr;
    OstFreeTextFindList(list);
    return found;
}

void OstAllocTextFindMap(const QString& Text, TOstTextFindMap& Map)
{
    Map.Size = std::int32_t(Text.size());
    Map.Data = Text.isEmpty() ? nullptr : static_cast<std::uint8_t*>(std::calloc(size_t(Map.Size) + 1, 1));
}

void OstFreeTextFindMap(TOstTextFindMap& Map)
{
    std::free(Map.Data);
    Map.Data = nullptr;
    Map.Size = 0;
}

int OstTextFindFlagAll(TOstTextFindMap& Map, const QString& Pattern, const QString& Text, win::WORD Flags,
                       const TOstTextFindOptionRec& Option, QStringList* Strings, win::LCID Locale)
{
    TOstTextFindMatch* list = OstTextFind(Pattern, Text, Flags, Option, Locale, true);
    if (!list)
        return 0;
    if (!Map.Data)
        OstAllocTextFindMap(Text, Map);
    for (TOstTextFindMatch* match = list; match; match = match->Next) {
        const int last = std::min<int>(match->End, Map.Size);
        if (Map.Data && last >= match->Start)
            std::memset(Map.Data + match->Start - 1, 1, size_t(last - match->Start + 1));
        if (Strings) {
            const QString piece = Text.mid(match->Start - 1, match->End - match->Start + 1);
            if (!Strings->contains(piece))
                Strings->append(piece);
        }
    }
    const int result = list->Start;
    OstFreeTextFindList(list);
    return result;
}

std::uint64_t OstGetTextFindSteps()
{
    return textFindSteps;
}

void OstResetTextFindSteps()
{
    textFindSteps = 0;
}

void OstSetTextFindPlainMatcher(bool Enabled)
{
    plainMatcher.store(Enabled, std::memory_order_relaxed);
}
