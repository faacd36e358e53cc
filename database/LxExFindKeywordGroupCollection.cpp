/*
 * Turns search text, either free words or a list of name=value entries, into groups of keywords,
 * and from these either matches running text or builds SQL for the find, title and index tables.
 * Parse creates the groups; a group's constructor normalises its text, splits it into words and
 * files each word with further spellings under a numeric Kind. That Kind later decides which
 * matcher or condition maker uses the keyword. Keywords reach list mode, delimiters and the ladder
 * word through owner pointers, so owners must outlive them. Statement makers work on finished
 * groups and leave their output empty when no condition results.
 */
#include "LxExFindKeywordGroupCollection.h"

#include "LxAimaiCompletCollection.h"
#include "LxCategoryTypeInfo.h"
#include "OstMLUtl.h"
#include "OstStrUtl.h"
#include "OstTextFind.h"
#include "kesLxComUnicodeMsg.h"
#include "kesLxDeviceNumber.h"

#include <algorithm>
#include <array>

namespace {

const QChar kTab = u'\t';
// AddKeyword treats a trailing prolonged sound mark, in full or half width, as optional and also
// files the word without it.
const QChar kProlonged = u'\u30FC';
const QChar kHalfProlonged = u'\uFF70';

TLxSearchKindRec Kind(const char16_t* Caption, const char16_t* Prefix, const char16_t* ListName,
                      const char16_t* AltPrefixes, int FilterValue, int NumberFormat, int MinDigits, int MaxDigits)
{
    return TLxSearchKindRec{QString::fromUtf16(Caption), QString::fromUtf16(Prefix), QString::fromUtf16(ListName),
                            QString::fromUtf16(AltPrefixes), FilterValue, NumberFormat, MinDigits, MaxDigits};
}

bool HasWildcard(const QString& Text)
{
    return Text.contains(u'*') || Text.contains(u'?');
}

QString WithoutDelimiters(const QString& Text, const QString& Delimiters)
{
    QString result;
    for (const QChar c : Text)
        if (!Delimiters.contains(c))
            result += c;
    return result;
}

// The value is cast to unsigned, so a negative one prints as its 16-digit two's complement.
// Padding does not truncate: 0x12345 asked for with 4 digits stays "12345".
QString HexDigits(std::int64_t Value, int Digits)
{
    return QString::number(std::uint64_t(Value), 16).toUpper().rightJustified(Digits, u'0');
}

// The digit counts of the zero-padded hexadecimal spellings of Value, longest first: 5 to
// 7 digits only for values of more than four digits or of exactly that many. With
// OnlyLonger no count below the value's own length.
QList<int> PaddedDigits(std::int64_t Value, const TLxSearchKindRec& Kind, bool OnlyLonger)
{
    const int length = int(QString::number(std::uint64_t(Value), 16).size());
    QList<int> counts;
    // With a range of 4 to 8 digits, 0x1A gives 8 and 4, since 7, 6 and 5 are skipped for a short
    // value, while 0x12345 gives 8, 7, 6, 5 and 4. With OnlyLonger the last of these is dropped.
    for (int digits = Kind.MaxDigits; digits >= Kind.MinDigits; --digits) {
        if (length <= 4 && digits >= 5 && digits <= 7 && digits != length)
            continue;
        // Counts fall from here on, so the first one below the value's own length ends the loop.
        if (OnlyLonger && digits < length)
            break;
        counts << digits;
    }
    return counts;
}

// Appends Piece to a tab-separated list unless it holds it already (compared upper-cased).
void AppendPiece(QString& List, const QString& Piece)
{
    if (Piece.isEmpty())
        return;
    // The upper-cased forms serve the comparison only; the list keeps the case of the piece that
    // came first.
    const QString upper = win::CharUpperW(Piece);
    const QStringList pieces = List.split(kTab, Qt::SkipEmptyParts);
    for (const QString& held : pieces)
        if (win::CharUpperW(held) == upper)
            return;
    if (!List.isEmpty())
        List += kTab;
    List += Piece;
}

} // namespace

// The returned reference stays valid for the rest of the program because both records are static.
// A value outside the table gives a record of empty strings and zeros, so callers need no range
// check of their own.
const TLxSearchKindRec& KesGetSearchKind(int Kind)
{
    // A row's position is its kind value, so rows must stay in the order of the kind constants.
    // The parameter hides the helper function of the same name, hence the "::" in front of each
    // call.
    static const std::array<TLxSearchKindRec, LxSearchKindCount> table = {
        ::Kind(u"AND", u"", u"", u"", 0, 0, 0, 0),
        ::Kind(u"OR", u"", u"", u"", 0, 0, 0, 0),
        ::Kind(u"ALL", u"", u"ALL", u"", 1, 0, 0, 0),
        ::Kind(u"ERR", u"ERR", u"ERR", u"", 2, 3, 2, 8),
        ::Kind(u"SM", u"SM", u"SM", u"", 3, 1, 0, 0),
        ::Kind(u"SD", u"SD", u"SD", u"", 5, 1, 0, 0),
        ::Kind(u"SB", u"SB", u"SB", u"", 4, 2, 4, 8),
        ::Kind(u"SW", u"SW", u"SW", u"", 6, 2, 4, 8),
        ::Kind(u"SA\\SM", u"SA\\SM", u"SA\\SM", u"SA\\SM;SASM", 7, 1, 0, 0),
        ::Kind(u"SA\\SD", u"SA\\SD", u"SA\\SD", u"SA\\SD;SASD", 8, 1, 0, 0),
        ::Kind(u"CMD", u"CMD", u"CMD", u"", 0, 0, 0, 0),
        ::Kind(u"NOTE", u"NOTE", u"", u"", 0, 0, 0, 0),
        ::Kind(u"PAGE", u"ID", u"ID", u"", 0, 0, 0, 0),
        ::Kind(u"", u"TYPE", u"", u"", 0, 0, 0, 0),
        ::Kind(u"", u"", u"", u"", 0, 0, 0, 0),
    };
    static const TLxSearchKindRec none = ::Kind(u"", u"", u"", u"", 0, 0, 0, 0);
    return Kind >= 0 && Kind < LxSearchKindCount ? table[size_t(Kind)] : none;
}

// These indexes are not the kind values: "ALL" is entry 1 here but row 2 in the table of
// KesGetSearchKind. Entry 0 and an index out of range both give an empty name.
const QString& KesGetSearchKindName(int Index)
{
    static const std::array<QString, LxSearchKindNameCount> names = {
        QString(),           QStringLiteral("ALL"),   QStringLiteral("ERR"),   QStringLiteral("SM"),
        QStringLiteral("SD"), QStringLiteral("SB"),   QStringLiteral("SW"),    QStringLiteral("SA\\SM"),
        QStringLiteral("SA\\SD"), QStringLiteral("CMD"), QStringLiteral("ID"), QStringLiteral("TYPE"),
    };
    static const QString none;
    return Index >= 0 && Index < LxSearchKindNameCount ? names[size_t(Index)] : none;
}

// ---------------------------------------------------------------------------------------
// Spellings and markup words

TLxExFindKeywordText* TLxExFindKeywordTextCollection::AddText(const QString& Text, int Order, bool Plain, bool Literal)
{
    // Nothing is checked for duplicates here; AddKeyword looks with FindText first, or compares
    // the alternates itself.
    auto* spelling = new TLxExFindKeywordText();
    spelling->Text = Text;
    spelling->Order = Order;
    spelling->Plain = Plain ? 1 : 0;
    spelling->Literal = Literal ? 1 : 0;
    Add(spelling);
    return spelling;
}

// The lookup ignores case and can change what it finds. Asking for a non-literal spelling clears
// the Literal flag of the one held, so a word filed both ways ends up being searched with its
// wildcards active.
TLxExFindKeywordText* TLxExFindKeywordTextCollection::FindText(const QString& Text, bool Literal)
{
    for (int i = 0; i < GetCount(); ++i) {
        TLxExFindKeywordText* spelling = GetItem(i);
        if (win::EqualIgnoreCase(spelling->Text, Text)) {
            if (!Literal)
                spelling->Literal = 0;
            return spelling;
        }
    }
    return nullptr;
}

TLxExFindMarkupWordCollection::TLxExFindMarkupWordCollection(TLxExFindKeywordGroupItem* Owner)
    : FOwner(Owner)
{
}

// Adding a word twice returns the held entry, and its Plain flag can be raised this way but not
// lowered. The comparison is case-sensitive, unlike that of the spellings, so two cases of one
// word are two entries.
TLxExFindMarkupWord* TLxExFindMarkupWordCollection::AddWord(const QString& Text, bool Plain)
{
    if (TLxExFindMarkupWord* word = FindWord(Text)) {
        if (Plain)
            word->Plain = 1;
        return word;
    }
    auto* word = new TLxExFindMarkupWord();
    word->Text = Text;
    word->Length = std::int32_t(Text.size());
    word->Plain = Plain ? 1 : 0;
    int index = 0;
    // Keeps the list sorted from longest to shortest, with equal lengths in order of arrival. With
    // lengths 5, 3 and 2 held, a new word of length 3 goes to index 2.
    while (index < GetCount() && GetItem(index)->Length >= word->Length)
        ++index;
    Insert(index, word);
    return word;
}

void TLxExFindMarkupWordCollection::AddWords(const QString& TabText, bool Plain)
{
    const QStringList pieces = TabText.split(kTab, Qt::SkipEmptyParts);
    for (const QString& piece : pieces)
        AddWord(piece, Plain);
}

TLxExFindMarkupWord* TLxExFindMarkupWordCollection::FindWord(const QString& Text) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Text == Text)
            return GetItem(i);
    return nullptr;
}

// A group made of wildcards alone takes no markup words. The flag must therefore be set before the
// group files its first keyword.
bool TLxExFindMarkupWordCollection::CanAdd() const
{
    return !(FOwner && FOwner->GetOwner() && FOwner->WildcardsOnly);
}

// ---------------------------------------------------------------------------------------
// Keywords

TLxExFindKeywordOrWords::TLxExFindKeywordOrWords(TLxExFindKeywordCollection* Owner, win::BYTE Kind, bool HasAlternates)
    : Kind(Kind)
    , HasAlternates(HasAlternates ? 1 : 0)
    , FOwner(Owner)
    , FTexts(std::make_unique<TLxExFindKeywordTextCollection>())
    , FAlternates(HasAlternates ? std::make_unique<TLxExFindKeywordTextCollection>() : nullptr)
{
}

// False for a keyword without a collection or a group, which then behaves as in a free text
// search.
bool TLxExFindKeywordOrWords::InListMode() const
{
    return FOwner && FOwner->GetOwner() && FOwner->GetOwner()->ListMode;
}

// Plain words are filed as they stand. For the others a second form is filed with the backslash
// and the yen sign exchanged, so that either way of writing is marked; a text holding both signs
// has its backslashes turned into yen signs.
void TLxExFindKeywordOrWords::AddMarkup(TLxExFindMarkupWordCollection* MarkupWords, const QString& Text,
                                        bool Plain) const
{
    if (!MarkupWords || !MarkupWords->CanAdd())
        return;
    MarkupWords->AddWord(Text, Plain);
    if (Plain)
        return;
    // Codes are written with either the backslash or the yen sign.
    if (Text.contains(u'\\'))
        MarkupWords->AddWord(OstReplaceAll(Text, QStringLiteral("\\"), QStringLiteral("\u00A5")), Plain);
    else if (Text.contains(u'\u00A5'))
        MarkupWords->AddWord(OstReplaceAll(Text, QStringLiteral("\u00A5"), QStringLiteral("\\")), Plain);
}

// Files a spelling, its markup words and, where the keyword has them, its alternate form, then
// calls itself for a word ending in a prolonged sound mark. The spelling filed first stays first,
// and GetPageId and FindKeywordIndex rely on that.
void TLxExFindKeywordOrWords::AddKeyword(const QString& Text, int Order, bool Literal, bool Plain,
                                         TLxExFindMarkupWordCollection* MarkupWords)
{
    if (Text.isEmpty())
        return;
    const bool listMode = InListMode();
    // A spelling already held gets no second entry, alternate or markup word; only its flags may
    // change. The Order of the first arrival stays.
    if (TLxExFindKeywordText* held = FTexts->FindText(Text, Literal)) {
        if (Plain)
            held->Plain = 1;
    } else {
        FTexts->AddText(Text, Order, Plain, Literal);
        AddMarkup(MarkupWords, Text, Plain);
        if (HasAlternates) {
            QString alternate;
            if (Kind == 3) {
                // Kind 3 takes its alternate from the spread wildcards and has none in list mode.
                // The other kinds take the text without word delimiters, which in list mode is
                // done for Kind 0 alone.
                if (!listMode)
                    alternate = KesSpreadWildcards(Text);
            } else if (!listMode || Kind == 0) {
                KesRemoveWordDelimiters(Text, true, alternate);
            }
            bool held = false;
            for (int i = 0; !held && i < FAlternates->GetCount(); ++i)
                held = win::EqualIgnoreCase(FAlternates->GetItem(i)->Text, alternate);
            if (!alternate.isEmpty() && !held) {
                // An alternate counts as plain even when its source does not, so AddMarkup files
                // it without the backslash and yen exchange. It keeps the Order of the word it
                // came from.
                FAlternates->AddText(alternate, Order, true, Literal);
                AddMarkup(MarkupWords, alternate, true);
            }
        }
    }
    // In list mode a code, command or page id must keep its exact ending, so the shortening below
    // is left to plain words.
    if (listMode && Kind != 0)
        return;
    // Each call drops one mark, so a word ending in two marks is filed with two, one and none. The
    // recursion ends at a spelling without the mark or at an empty one, which is refused on entry.
    if (Text.endsWith(kProlonged) || Text.endsWith(kHalfProlonged)) {
        const QString shorter = Text.chopped(1);
        AddKeyword(shorter, Order, Literal, Plain, MarkupWords);
        // The call above files no markup word when the shorter spelling was already held, so it is
        // offered again here; AddWord ignores a repeat.
        if (!shorter.isEmpty())
            AddMarkup(MarkupWords, shorter, Plain);
    }
}

namespace {

// TLxExFindKeywordOrWords::FindSpelling with the finder's options made.
bool FindSpellingWith(const TLxExFindKeywordTextCollection* Texts, const QString& Text, win::LCID Locale,
                      const TOstTextFindOptionRec& Wild, const TOstTextFindOptionRec& Literal, int& Position,
                      QString& Matched)
{
    const win::WORD flags = OstMakeTextFindFlags(true, true);
    // The first spelling in list order that matches wins, even if a later one occurs earlier in
    // the text.
    for (int i = 0; i < Texts->GetCount(); ++i) {
        const TLxExFindKeywordText* spelling = Texts->GetItem(i);
        TOstTextFindMatch* match =
            OstTextFind(spelling->Text, Text, flags, spelling->Literal ? Literal : Wild, Locale, false);
        if (!match)
            continue;
        // Position keeps the lowest Order over several calls, with 0 meaning none yet, so the
        // caller must set it to 0 before the first keyword. Hits with orders 3, 1 and 2 leave 1.
        if (spelling->Order > 0 && (Position == 0 || spelling->Order < Position))
            Position = spelling->Order;
        // Start and End count from 1 and End is included: 3 to 5 becomes mid(2, 3). The text must
        // be taken before the match list is freed.
        Matched = Text.mid(match->Start - 1, match->End - match->Start + 1);
        OstFreeTextFindList(match);
        return true;
    }
    return false;
}

} // namespace

// Two option records are needed because literal spellings are searched without wildcard characters
// and with a delimiter set that may differ. The flag of each spelling selects the record.
bool TLxExFindKeywordOrWords::FindSpelling(const TLxExFindKeywordTextCollection* Texts, const QString& Text,
                                           win::LCID Locale, const QString& Delimiters,
                                           const QString& DelimitersNoWild, int& Position, QString& Matched)
{
    TOstTextFindOptionRec wild;
    TOstTextFindOptionRec literal;
    OstMakeTextFindOption(u'*', u'?', 0, Delimiters, wild);
    OstMakeTextFindOption(0, 0, 0, DelimitersNoWild, literal);
    return FindSpellingWith(Texts, Text, Locale, wild, literal, Position, Matched);
}

// Tries the alternates only after all main spellings have failed. Position is passed through and
// not reset, which lets CountMatches collect the lowest order over its keywords.
bool TLxExFindKeywordOrWords::FindIn(const QString& Text, win::LCID Locale, int& Position, QString& Matched) const
{
    // A keyword outside a group collection falls back to the general delimiters; inside one it
    // uses the sets prepared there, which saves rebuilding them for each search.
    const TLxExFindKeywordGroupCollection* groups =
        FOwner && FOwner->GetOwner() ? FOwner->GetOwner()->GetOwner() : nullptr;
    const QString delimiters = groups ? groups->Delimiters : KesGetWordDelimiters();
    TOstTextFindOptionRec wild;
    TOstTextFindOptionRec literal;
    OstMakeTextFindOption(u'*', u'?', 0, delimiters, wild);
    OstMakeTextFindOption(0, 0, 0, groups ? groups->DelimitersNoWild : WithoutDelimiters(delimiters, QStringLiteral("*?")),
                          literal);
    if (FindSpellingWith(FTexts.get(), Text, Locale, wild, literal, Position, Matched))
        return true;
    return FAlternates && FindSpellingWith(FAlternates.get(), Text, Locale, wild, literal, Position, Matched);
}

// The result is tab-separated in filing order. It is empty for a keyword without alternates.
void TLxExFindKeywordOrWords::GetSpellings(bool FromAlternates, QString& Text) const
{
    Text.clear();
    const TLxExFindKeywordTextCollection* texts = FromAlternates ? FAlternates.get() : FTexts.get();
    if (!texts)
        return;
    QStringList spellings;
    for (int i = 0; i < texts->GetCount(); ++i)
        spellings << texts->GetItem(i)->Text;
    Text = spellings.join(kTab);
}

// Gives the part before the hyphen of the first usable spelling, and nothing unless Kind is 4.
// AddPageIdKeyword files the full id first, so the shorter forms normally play no part here.
void TLxExFindKeywordOrWords::GetPageId(QString& Text) const
{
    Text.clear();
    if (Kind != 4)
        return;
    for (int i = 0; i < FTexts->GetCount(); ++i) {
        const QString& spelling = FTexts->GetItem(i)->Text;
        // Passes over empty spellings and those that begin with a control character.
        if (!spelling.isEmpty() && spelling.at(0) >= u' ') {
            Text = OstTrim(KesTextBeforeHyphen(spelling));
            return;
        }
    }
}

void TLxExFindKeywordOrWords::SetNumbers(const TLxDeviceNumberRec& First, const TLxDeviceNumberRec& Second)
{
    Numbers[0] = First;
    Numbers[1] = Second;
}

TLxExFindKeywordCollection::TLxExFindKeywordCollection(TLxExFindKeywordGroupItem* Owner)
    : FOwner(Owner)
{
}

// The keyword gets this collection as owner, which is its way to the group's list mode and to the
// delimiters. It starts without spellings, so callers follow up with AddKeyword.
TLxExFindKeywordOrWords* TLxExFindKeywordCollection::Add(win::BYTE Kind, bool HasAlternates)
{
    auto* keyword = new TLxExFindKeywordOrWords(this, Kind, HasAlternates);
    // The base class must be named because this two-argument Add hides the one that takes an
    // object.
    TOstObjectCollection::Add(keyword);
    return keyword;
}

// Appends to Strings without clearing it or looking for duplicates, so ids of several groups can
// be gathered in one list.
void TLxExFindKeywordCollection::CollectPageIds(QStringList& Strings) const
{
    for (int i = 0; i < GetCount(); ++i) {
        QString id;
        GetItem(i)->GetPageId(id);
        if (!id.isEmpty())
            Strings.append(id);
    }
}

// ---------------------------------------------------------------------------------------
// Groups

TLxExFindKeywordGroupItem::TLxExFindKeywordGroupItem(TLxExFindKeywordGroupCollection* Owner, bool ListMode,
                                                     bool FuzzyMode, TLxAimaiWordCollection* Fuzzy,
                                                     TLxSearchKindStatus TermsKind, TLxSearchKindStatus Kind,
                                                     const QString& Text)
    : Kind(Kind)
    , TermsKind(TermsKind)
    , ListMode(ListMode ? 1 : 0)
    , FOwner(Owner)
{
    // Runs of asterisks shrink to one, so "a***b" becomes "a*b". This comes before the wildcard
    // test and the split, which both work on the folded text. The parameter hides the member,
    // hence "this->".
    this->Text = OstTrim(KesReplaceUntilStable(OstTrim(OstFoldToFullWidth(Text, fwcKatakana)), QStringLiteral("**"),
                                               QStringLiteral("*")));
    WildcardsOnly = KesIsOnlyWildcards(this->Text) ? 1 : 0;
    if (WildcardsOnly && FOwner)
        FOwner->HasWildcards = 1;
    // Both collections must exist before SplitKeywords, which files into them at once.
    // WildcardsOnly must be set by then too, as CanAdd reads it.
    FKeywords = std::make_unique<TLxExFindKeywordCollection>(this);
    FMarkupWords = std::make_unique<TLxExFindMarkupWordCollection>(this);
    SplitKeywords(FuzzyMode, Fuzzy);
}

// Removes repeated words, chooses the filing order, hands each word to the adder for the group's
// Kind and adds the fuzzy variants last. Commands keep repeats and input order.
void TLxExFindKeywordGroupItem::SplitKeywords(bool FuzzyMode, TLxAimaiWordCollection* Fuzzy)
{
    const QStringList words = Text.split(u' ', Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString& word : words) {
        if (Kind != msksCMD) {
            bool held = false;
            for (int i = 0; !held && i < kept.size(); ++i)
                held = win::EqualIgnoreCase(kept.at(i), word);
            if (held)
                continue;
        }
        kept << word;
    }
    // Order: the position in the input; the adders take the longest words first.
    QList<int> sorted;
    for (int i = 0; i < kept.size(); ++i) {
        if (Kind == msksCMD) {
            sorted << i;
            continue;
        }
        // Insertion by falling length; of two equally long words the later one goes first. "ab
        // abcd xyz" is filed as abcd, xyz, ab.
        int at = 0;
        while (at < sorted.size() && kept.at(sorted.at(at)).size() > kept.at(i).size())
            ++at;
        sorted.insert(at, i);
    }
    for (const int i : sorted) {
        const QString& word = kept.at(i);
        // Counted from 1 over the kept words, since 0 means no position in FindSpellingWith. In
        // the example above the filing sequence carries the orders 2, 3 and 1; a dropped repeat
        // uses up no number.
        const int order = i + 1;
        switch (Kind) {
        case msksERR:
            AddErrorCodeKeyword(word, order);
            break;
        case msksSM:
        case msksSD:
        case msksSB:
        case msksSW:
        case msksSASM:
        case msksSASD:
            AddDeviceKeyword(word, order);
            break;
        case msksCMD:
            AddCommandKeyword(word, order);
            break;
        case msksID:
            AddPageIdKeyword(word, order);
            break;
        default:
            AddPlainKeyword(word, order);
            break;
        }
    }
    // Runs after the loop because it works on the spellings the adders have filed. List entries
    // are taken as written and get no variants.
    if (Fuzzy && !ListMode)
        ExpandFuzzy(FuzzyMode, Fuzzy);
}

// A word of wildcards alone is filed as literal, so its asterisk or question mark is searched as a
// character. Otherwise it would match everything.
void TLxExFindKeywordGroupItem::AddPlainKeyword(const QString& Word, int Order)
{
    FKeywords->Add(0, true)->AddKeyword(Word, Order, KesIsOnlyWildcards(Word), true, FMarkupWords.get());
}

// Files one keyword with its first spelling and the two parsed numbers. The keyword is returned so
// that callers can add padded spellings to it; the parameter Kind is the keyword's and hides the
// group's.
TLxExFindKeywordOrWords* TLxExFindKeywordGroupItem::AddNumbered(win::BYTE Kind, bool HasAlternates,
                                                                 const QString& Text, int Order,
                                                                 const TLxDeviceNumberRec& First,
                                                                 const TLxDeviceNumberRec& Second)
{
    TLxExFindKeywordOrWords* keyword = FKeywords->Add(Kind, HasAlternates);
    keyword->AddKeyword(Text, Order, false, false, FMarkupWords.get());
    keyword->SetNumbers(First, Second);
    return keyword;
}

// Tries the word as a code, then the word without its wildcards, and at last files it as plain
// text. Code spellings are stored in upper case, while the plain fallback keeps the case as typed.
void TLxExFindKeywordGroupItem::AddErrorCodeKeyword(const QString& Word, int Order)
{
    TLxDeviceNumberRec number, hex;
    const QString upper = win::CharUpperW(Word);
    if (KesParseDeviceKeyword(Word, msksERR, false, number, hex)) {
        TLxExFindKeywordOrWords* keyword = AddNumbered(1, true, upper, Order, number, hex);
        if (ListMode || hex.Form == 0)
            return;
        // Adds zero-padded forms down to the value's own length. For 0x1A and a hexadecimal Form
        // of 2 these are 0000001AH, 0x0000001A, 001AH, 0x001A and so on to 1AH and 0x1A; Form 3
        // gives only the H endings and Form 4 only the 0x ones.
        const QList<int> counts = PaddedDigits(hex.Value, KesGetSearchKind(msksERR), true);
        for (const int digits : counts) {
            if (hex.Form == 2 || hex.Form == 3)
                keyword->AddKeyword(HexDigits(hex.Value, digits) + u'H', Order, false, false, FMarkupWords.get());
            if (hex.Form == 2 || hex.Form == 4)
                keyword->AddKeyword(QStringLiteral("0x") + HexDigits(hex.Value, digits), Order, false, false,
                                    FMarkupWords.get());
        }
        return;
    }
    // With wildcards removed the rest may still be a valid code. The spelling keeps its wildcards
    // for the search, while the numbers come from the bare text; no padded forms are added.
    const QString bare = KesRemoveWildcards(Word);
    if (!bare.isEmpty() && KesParseDeviceKeyword(bare, msksERR, false, number, hex)) {
        AddNumbered(1, true, upper, Order, number, hex);
        return;
    }
    AddPlainKeyword(Word, Order);
}

// Brings the word into prefixed form before parsing, so that "100" in an SM group is read as
// "SM100". Only a word that does not parse even without its wildcards is filed as plain text.
void TLxExFindKeywordGroupItem::AddDeviceKeyword(const QString& Word, int Order)
{
    const TLxSearchKindRec& rec = KesGetSearchKind(Kind);
    QString rest;
    QString text;
    // The alternative prefixes are tried first, so "SASM100" becomes "SA\SM100". A word that
    // already has the prefix in either case is left as it is, which avoids doubling it.
    if (KesStripAltPrefix(Kind, Word, rest))
        text = rec.Prefix + rest;
    else if (Word.size() >= rec.Prefix.size() && win::EqualIgnoreCase(Word.left(rec.Prefix.size()), rec.Prefix))
        text = Word;
    else
        text = rec.Prefix + Word;

    TLxDeviceNumberRec number, hex;
    if (KesParseDeviceKeyword(text, Kind, false, number, hex)) {
        TLxExFindKeywordOrWords* keyword = AddNumbered(2, false, text, Order, number, hex);
        if (rec.NumberFormat != 2 || number.Form == 0)
            return;
        // For number format 2 the padded forms go down to the minimum width: SB with value 0x20
        // gets SB00000020 and SB0020. A count shorter than the value only repeats a spelling,
        // which AddKeyword then drops. List mode gets these forms too.
        const QList<int> counts = PaddedDigits(number.Value, rec, false);
        for (const int digits : counts)
            keyword->AddKeyword(rec.Prefix + HexDigits(number.Value, digits), Order, false, false,
                                FMarkupWords.get());
        return;
    }
    const QString bare = KesRemoveWildcards(text);
    if (!bare.isEmpty() && KesParseDeviceKeyword(bare, Kind, true, number, hex)) {
        AddNumbered(2, false, text, Order, number, hex);
        return;
    }
    // The word goes in as typed, without the prefix put in front for parsing.
    AddPlainKeyword(Word, Order);
}

// Files up to two keywords for one word: Kind 3 for the index table and, outside list mode, Kind 0
// for text conditions and matching. The conditions pick by Kind, so the two do not mix.
void TLxExFindKeywordGroupItem::AddCommandKeyword(const QString& Word, int Order)
{
    const bool wildcardsOnly = KesIsOnlyWildcards(Word);
    // In list mode the entry is one exact command, so an asterisk or question mark in it is taken
    // literally.
    FKeywords->Add(3, true)->AddKeyword(Word, Order, wildcardsOnly || ListMode, false, FMarkupWords.get());
    // Commands are also found in running text.
    if (!ListMode)
        FKeywords->Add(0, true)->AddKeyword(Word, Order, wildcardsOnly, false, FMarkupWords.get());
}

// Files the cleaned id first and then its ancestors, so a search also reaches the levels above.
// Ids with wildcards get one spelling, because cutting a pattern would change what it stands for.
void TLxExFindKeywordGroupItem::AddPageIdKeyword(const QString& Word, int Order)
{
    QString id = Word;
    id.remove(u'\t');
    id.remove(u'\u0003');
    id.remove(u' ');
    id = win::CharUpperW(OstTrim(id));
    // A zero first level is dropped from list entries: "AB-0.1" becomes "AB.1" and "AB-0" becomes
    // "AB".
    if (ListMode) {
        if (id.contains(QLatin1String("-0.")))
            id = OstReplaceAll(id, QStringLiteral("-0."), QStringLiteral("."));
        else if (id.endsWith(QLatin1String("-0")))
            id.chop(2);
    }
    TLxExFindKeywordOrWords* keyword = FKeywords->Add(4, false);
    keyword->AddKeyword(id, Order, KesIsOnlyWildcards(id), false, FMarkupWords.get());
    if (KesIsOnlyWildcards(id) || HasWildcard(id))
        return;
    // Shorter forms: each level of the id, then its model.
    while (id.contains(u'.')) {
        // "AB-1.2R3" files "AB-1.2" by the cut at R, then "AB-1" by the cut at the dot. Each turn
        // removes one dot, so the loop ends.
        const int dot = int(id.lastIndexOf(u'.'));
        const QString tail = id.mid(dot + 1);
        const int r = int(tail.indexOf(u'R', 0, Qt::CaseInsensitive));
        // A last level starting with T is removed as a whole even if it contains an R. The cut
        // leaves everything before the dot in place, so dot is still valid for the next cut.
        if (!tail.startsWith(u'T', Qt::CaseInsensitive) && r >= 0) {
            id = id.left(dot + 1 + r);
            keyword->AddKeyword(id, Order, false, false, FMarkupWords.get());
        }
        id = id.left(dot);
        keyword->AddKeyword(id, Order, false, false, FMarkupWords.get());
    }
    if (id.contains(u'-'))
        keyword->AddKeyword(KesTextBeforeHyphen(id), Order, false, false, FMarkupWords.get());
}

// Variants join the keyword of their source spelling with its order and Plain flag, so a hit on a
// variant counts as a hit on that word.
void TLxExFindKeywordGroupItem::ExpandFuzzy(bool FuzzyMode, TLxAimaiWordCollection* Fuzzy)
{
    for (int k = 0; k < FKeywords->GetCount(); ++k) {
        TLxExFindKeywordOrWords* keyword = FKeywords->GetItem(k);
        // The count is taken before the loop because AddKeyword appends to the same list; variants
        // are thus not expanded again.
        const int count = keyword->GetTexts()->GetCount();
        for (int s = 0; s < count; ++s) {
            const TLxExFindKeywordText* spelling = keyword->GetTexts()->GetItem(s);
            if (spelling->Literal)
                continue;
            const QString text = spelling->Text;
            const int order = spelling->Order;
            const bool plain = spelling->Plain != 0;
            // Expand leaves its result in Variants, so the two must stay together. The list is
            // copied before filing starts.
            Fuzzy->Expand(text, FuzzyMode);
            const QStringList variants = Fuzzy->Variants;
            // Variants are literal, so wildcard characters in them are searched as such. One equal
            // to a held spelling leaves that spelling's Literal flag alone.
            for (const QString& variant : variants)
                keyword->AddKeyword(variant, order, true, plain, FMarkupWords.get());
        }
    }
}

// Counts keywords and not occurrences: a word found five times counts once. Only Kind 0 takes
// part, and Position ends as the lowest order among the hits, or 0 if there is none.
int TLxExFindKeywordGroupItem::CountMatches(const QString& Text, win::LCID Locale, int& Position,
                                            QString& Matched) const
{
    Position = 0;
    Matched.clear();
    int count = 0;
    for (int i = 0; i < FKeywords->GetCount(); ++i) {
        const TLxExFindKeywordOrWords* keyword = FKeywords->GetItem(i);
        QString piece;
        if (keyword->Kind == 0 && keyword->FindIn(Text, Locale, Position, piece)) {
            ++count;
            AppendPiece(Matched, piece);
        }
    }
    return count;
}

// With msksOR the first keyword found decides and only its text is returned. With other modes each
// Kind 0 keyword must be found, and the first miss clears the pieces gathered so far.
bool TLxExFindKeywordGroupItem::MatchText(const QString& Text, TLxSearchKindStatus AnyMode, QString& Matched,
                                          win::LCID Locale) const
{
    Matched.clear();
    int plain = 0;
    int position = 0;
    for (int i = 0; i < FKeywords->GetCount(); ++i) {
        const TLxExFindKeywordOrWords* keyword = FKeywords->GetItem(i);
        if (keyword->Kind != 0)
            continue;
        ++plain;
        QString piece;
        if (keyword->FindIn(Text, Locale, position, piece)) {
            if (AnyMode == msksOR) {
                Matched = piece;
                return true;
            }
            AppendPiece(Matched, piece);
        } else if (AnyMode != msksOR) {
            Matched.clear();
            return false;
        }
    }
    // Reached with msksOR when nothing was found, or when the group has no Kind 0 keyword. The
    // latter is no match, although no keyword failed.
    if (AnyMode == msksOR || plain == 0) {
        Matched.clear();
        return false;
    }
    return true;
}

// Returns the keyword's index and sets SpellingIndex, or gives -1 for both. Alternates are not
// searched.
int TLxExFindKeywordGroupItem::FindKeywordIndex(const QString& Text, bool SkipWildcards, int& SpellingIndex) const
{
    SpellingIndex = -1;
    for (int k = 0; k < FKeywords->GetCount(); ++k) {
        const TLxExFindKeywordTextCollection* texts = FKeywords->GetItem(k)->GetTexts();
        // Looking at the first spelling is enough to pass over the whole keyword, because that is
        // the form the user entered.
        if (SkipWildcards && texts->GetCount() > 0 && HasWildcard(texts->GetItem(0)->Text))
            continue;
        for (int s = 0; s < texts->GetCount(); ++s) {
            if (win::EqualIgnoreCase(texts->GetItem(s)->Text, Text)) {
                SpellingIndex = s;
                return k;
            }
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------------------
// The parsed search

TLxExFindKeywordGroupCollection::TLxExFindKeywordGroupCollection()
    : Delimiters(KesGetWordDelimiters())
    , DelimitersNoWild(WithoutDelimiters(Delimiters, QStringLiteral("*?")))
{
}

TLxExFindKeywordGroupItem* TLxExFindKeywordGroupCollection::AddGroup(const QString& Text, TLxSearchKindStatus Kind,
                                                                     bool ListMode, bool FuzzyMode,
                                                                     TLxAimaiWordCollection* Fuzzy,
                                                                     TLxSearchKindStatus TermsKind)
{
    // The constructor splits and files the words before Add runs, so during that time the group
    // knows its collection but is not yet in it.
    auto* group = new TLxExFindKeywordGroupItem(this, ListMode, FuzzyMode, Fuzzy, TermsKind, Kind, Text);
    Add(group);
    return group;
}

// List mode makes one group for each accepted entry, free input a single group. Groups already
// held stay, while both flags are reset. Page ids of the ID groups are appended to PageIds, and
// the result is 0.
int TLxExFindKeywordGroupCollection::Parse(TLxAimaiWordCollection* Fuzzy, bool FuzzyMode, bool ListMode,
                                           QStringList& PageIds, const QString& LadderWord, const QString& Input,
                                           TLxSearchKindStatus TermsKind, TLxSearchKindStatus FilterKind)
{
    // Must come before the groups are made, since a group made of wildcards sets HasWildcards from
    // its constructor.
    DeviceSearch = 0;
    HasWildcards = 0;
    this->LadderWord = LadderWord;
    if (ListMode) {
        // "SM=100, ERR=5" gives two groups. The first equals sign separates name and value, so a
        // value may hold another one but no comma; entries lacking a name, a value or a known kind
        // are skipped.
        const QStringList entries = Input.split(u',');
        for (const QString& raw : entries) {
            const QString entry = OstTrim(raw);
            const int eq = int(entry.indexOf(u'='));
            if (eq < 0)
                continue;
            const QString name = OstTrim(entry.left(eq));
            QString value = OstTrim(entry.mid(eq + 1));
            if (name.isEmpty() || value.isEmpty())
                continue;
            const int kind = KesSearchKindFromListName(name);
            if (kind < msksALL)
                continue;
            if (kind >= msksERR && kind <= msksCMD)
                DeviceSearch = 1;
            // One command with its operands stays one keyword.
            if (kind == msksCMD)
                value.replace(u' ', u'\u007F');
            // Tested here as well because a group reports only text made wholly of wildcards;
            // "SM1*" would otherwise go unnoticed.
            if (HasWildcard(value))
                HasWildcards = 1;
            AddGroup(value, TLxSearchKindStatus(kind), true, FuzzyMode, Fuzzy, msksAND);
        }
    } else {
        if (HasWildcard(Input))
            HasWildcards = 1;
        AddGroup(Input, FilterKind, false, FuzzyMode, Fuzzy, TermsKind);
    }
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Kind == msksID)
            GetItem(i)->GetKeywords()->CollectPageIds(PageIds);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Page ids

TLxPageIDKeywordItem::TLxPageIDKeywordItem(const QString& Text)
    : Text(Text)
    , WholeModel(Text == QLatin1String("*") || !Text.contains(u'-') ? 1 : 0)
{
}

// An index that was not set, or is negative, reads as 0, so callers can ask before any count was
// stored.
std::int32_t TLxPageIDKeywordItem::GetCount(int Index) const
{
    return Index >= 0 && Index < FCounts.size() ? FCounts.at(Index) : 0;
}

void TLxPageIDKeywordItem::SetCount(int Index, std::int32_t Value)
{
    if (Index < 0)
        return;
    // Fills the gap with zeros: setting index 2 in an empty list gives 0, 0 and the value.
    while (FCounts.size() <= Index)
        FCounts.append(0);
    FCounts[Index] = Value;
}

// Splits an id list into distinct upper-case keywords in half width. AnyId is set as soon as one
// of them is "*".
TLxPageIDKeywordCollection::TLxPageIDKeywordCollection(const QString& Text)
{
    const QString ids = win::CharUpperW(OstTrim(OstToHalfWidth(Text)));
    bool appended = false;
    // Empty pieces are kept by this split, so an empty text still gives one piece, which turns
    // into "*" below.
    const QStringList pieces = ids.split(u' ');
    for (const QString& raw : pieces) {
        QString piece = OstTrim(raw);
        if (piece.isEmpty() || piece == QLatin1String("-"))
            piece = QStringLiteral("*");
        if (piece == QLatin1String("*"))
            AnyId = 1;
        if (IndexOf(piece) < 0) {
            AddKeyword(piece);
            appended = true;
        }
    }
    if (!appended) {
        AnyId = 1;
        AddKeyword(QStringLiteral("*"));
    }
}

int TLxPageIDKeywordCollection::IndexOf(const QString& Text) const
{
    for (int i = 0; i < GetCount(); ++i) {
        const QString& held = GetItem(i)->Text;
        if (Text.isEmpty() ? held.isEmpty() : win::EqualIgnoreCase(held, Text))
            return i;
    }
    return -1;
}

TLxPageIDKeywordItem* TLxPageIDKeywordCollection::AddKeyword(const QString& Text)
{
    auto* item = new TLxPageIDKeywordItem(Text);
    Add(item);
    return item;
}

// ---------------------------------------------------------------------------------------
// Keywords to SQL. Every spelling enters a statement as a quoted LIKE pattern with "$" as
// its escape character; numbers are written in decimal.

namespace {

const QString kModelChunkAnd = QStringLiteral("AND");
// Upper bound for the model alternatives in one statement; MakeModelTypeConditions starts a new
// chunk when it is reached.
constexpr int kModelChunkPieces = 300;

// The outer parentheses let callers join conditions with OR and AND without spaces, as in ")OR(".
// Column goes in unquoted and must be a fixed column name, not input.
QString LikePart(const QString& Column, const QString& Pattern)
{
    return QLatin1Char('(') + Column + QStringLiteral(" LIKE ") + OstQuoteText(Pattern) + QStringLiteral(" ESCAPE ")
           + OstQuoteText(QStringLiteral("$")) + QLatin1Char(')');
}

// Escaping has to come first. Done the other way round, it would also escape the pattern
// characters just made from the wildcards.
QString EscapedSpelling(const QString& Text, bool Literal)
{
    const QString escaped = KesEscapeLikeText(Text);
    return Literal ? escaped : KesWildcardsToLike(escaped);
}

QString Contains(const QString& Text, bool Literal)
{
    return KesWrapLikePattern(QStringLiteral("%"), EscapedSpelling(Text, Literal), QStringLiteral("%"));
}

// A joined text of two or more parts goes in parentheses.
QString JoinParts(const QStringList& Parts, const QString& Operator)
{
    // A single part goes back unwrapped, so each part must bring its own parentheses. An empty
    // result means no condition, and callers leave it out or build no statement.
    if (Parts.size() == 1)
        return Parts.first();
    if (Parts.isEmpty())
        return QString();
    return QLatin1Char('(') + Parts.join(Operator) + QLatin1Char(')');
}

// Anything but msksOR joins with AND.
QString TermsOperator(TLxSearchKindStatus TermsKind)
{
    return TermsKind == msksOR ? QStringLiteral("OR") : QStringLiteral("AND");
}

QString LimitClause(int Limit)
{
    return Limit > 0 ? QStringLiteral(" LIMIT %1").arg(Limit) : QString();
}

// Gives "(FND_LDR>0)", for example, when the spelling equals the ladder word in either case. Used
// limits this to once per keyword; the caller ORs it with the pattern for the same spelling.
QString LadderPart(const QString& Spelling, const QString& LadderWord, const QString& LadderColumn, bool& Used)
{
    if (Used || LadderWord.isEmpty() || LadderColumn.isEmpty() || !win::EqualIgnoreCase(Spelling, LadderWord))
        return QString();
    Used = true;
    return QLatin1Char('(') + LadderColumn + QStringLiteral(">0)");
}

QString EmptyTextCondition(const QString& Column)
{
    return QLatin1Char('(') + Column + QStringLiteral("!=") + OstQuoteText(QString()) + QLatin1Char(')');
}

} // namespace

QString TLxExFindKeywordOrWords::MakeTextCondition(const QString& Column1, const QString& Column2,
                                                   const QString& LadderWord, const QString& LadderColumn) const
{
    if (Kind != 0)
        return QString();
    QStringList parts;
    bool ladder = false;
    for (int i = 0; i < FTexts->GetCount(); ++i) {
        const TLxExFindKeywordText* s = FTexts->GetItem(i);
        const QString l = LadderPart(s->Text, LadderWord, LadderColumn, ladder);
        if (!l.isEmpty())
            parts.append(l);
        parts.append(LikePart(Column1, Contains(s->Text, s->Literal)));
        // The second column is searched for the encoded spelling. Encoding precedes escaping, so
        // that wildcard and pattern characters are handled in the final text.
        parts.append(LikePart(Column2, Contains(OstMLEncode(s->Text), s->Literal)));
    }
    return JoinParts(parts, QStringLiteral("OR"));
}

// Joins the spellings over two columns with OR, and the alternates over AltColumn if one is given.
// RawColumn2 says that the second column is searched without encoding.
QString TLxExFindKeywordOrWords::MakeTwoColumnCondition(const QString& Column1, const QString& Column2,
                                                        bool RawColumn2, const QString& LadderWord,
                                                        const QString& LadderColumn, const QString& AltColumn) const
{
    if (Kind != 0)
        return QString();
    QStringList parts;
    bool ladder = false;
    for (int i = 0; i < FTexts->GetCount(); ++i) {
        const TLxExFindKeywordText* s = FTexts->GetItem(i);
        const QString l = LadderPart(s->Text, LadderWord, LadderColumn, ladder);
        if (!l.isEmpty())
            parts.append(l);
        parts.append(QLatin1Char('(') + LikePart(Column1, Contains(s->Text, s->Literal)) + QStringLiteral("OR")
                     + LikePart(Column2, Contains(RawColumn2 ? s->Text : OstMLEncode(s->Text), s->Literal))
                     + QLatin1Char(')'));
    }
    if (!AltColumn.isEmpty() && FAlternates) {
        for (int i = 0; i < FAlternates->GetCount(); ++i) {
            const TLxExFindKeywordText* a = FAlternates->GetItem(i);
            parts.append(LikePart(AltColumn, Contains(a->Text, a->Literal)));
        }
    }
    return JoinParts(parts, QStringLiteral("OR"));
}

QString TLxExFindKeywordOrWords::MakeCodeCondition(const QString& Column) const
{
    if (Kind != 1 && Kind != 2)
        return QString();
    QStringList parts;
    for (int i = 0; i < FTexts->GetCount(); ++i) {
        const TLxExFindKeywordText* s = FTexts->GetItem(i);
        // The commas make a code match a whole entry of a comma-separated column: "%,SM100,%"
        // finds ",SM100,D5," but not ",SM1000,".
        parts.append(LikePart(Column, KesWrapLikePattern(QStringLiteral("%,"), EscapedSpelling(s->Text, s->Literal),
                                                         QStringLiteral(",%"))));
    }
    return JoinParts(parts, QStringLiteral("OR"));
}

// Tests two index columns for each spelling, in upper case. List mode wants the whole command in
// IND_TEXT, otherwise the spelling need only begin it.
QString TLxExFindKeywordOrWords::MakeCommandCondition(bool First) const
{
    if (Kind != 3)
        return QString();
    const bool list = InListMode();
    QStringList parts;
    for (int i = 0; i < FTexts->GetCount(); ++i) {
        const TLxExFindKeywordText* s = FTexts->GetItem(i);
        const QString u = EscapedSpelling(win::CharUpperW(s->Text), s->Literal);
        parts.append(LikePart(QStringLiteral("IND_TEXT"), list ? u : KesWrapLikePattern(QString(), u, QStringLiteral("%"))));
        QString finds;
        // For MOV the patterns are "% MOV %" in list mode, a whole word; "% MOV%" for the first
        // word, a word start; and "%MOV%" for later words, anywhere.
        if (list)
            finds = KesWrapLikePattern(QStringLiteral("% "), u, QStringLiteral(" %"));
        else if (First)
            finds = KesWrapLikePattern(QStringLiteral("% "), u, QStringLiteral("%"));
        else
            finds = KesWrapLikePattern(QStringLiteral("%"), u, QStringLiteral("%"));
        parts.append(LikePart(QStringLiteral("IND_FINDS"), finds));
    }
    return JoinParts(parts, QStringLiteral("OR"));
}

namespace {

QString GroupLadderWord(const TLxExFindKeywordGroupItem* Group)
{
    return Group && Group->GetOwner() ? Group->GetOwner()->LadderWord : QString();
}

} // namespace

QString TLxExFindKeywordCollection::MakeFindConditions(TLxSearchKindStatus TermsKind)
{
    // The condition makers of this collection each begin by clearing both lists, so nothing of an
    // earlier call remains.
    ModelList.clear();
    PageList.clear();
    const QString ladder = GroupLadderWord(FOwner);
    QStringList parts;
    for (int i = 0; i < GetCount(); ++i) {
        const QString c = GetItem(i)->MakeTextCondition(QStringLiteral("FND_HEAD"), QStringLiteral("FND_TEXT"), ladder,
                                                        QStringLiteral("FND_LDR"));
        if (!c.isEmpty())
            parts.append(c);
    }
    return JoinParts(parts, TermsOperator(TermsKind));
}

QString TLxExFindKeywordCollection::MakeTitleConditions(TLxSearchKindStatus TermsKind)
{
    ModelList.clear();
    PageList.clear();
    const QString ladder = GroupLadderWord(FOwner);
    QStringList parts;
    for (int i = 0; i < GetCount(); ++i) {
        // The title text is searched unencoded, unlike the find table, and the alternates are
        // compared with TTL_OMDOCS.
        const QString c =
            GetItem(i)->MakeTwoColumnCondition(QStringLiteral("TTL_HEAD"), QStringLiteral("TTL_TEXT"), true, ladder,
                                               QStringLiteral("TTL_LDR"), QStringLiteral("TTL_OMDOCS"));
        if (!c.isEmpty())
            parts.append(c);
    }
    return JoinParts(parts, TermsOperator(TermsKind));
}

// Code keywords answer with a condition on FND_FLCODE, Kind 0 ones with a text condition, and
// other kinds with nothing. The ladder word has no part here; with View the alternates are
// searched in FND_OMDOCS as well.
QString TLxExFindKeywordCollection::MakeDeviceConditions(TLxSearchKindStatus TermsKind, bool View)
{
    ModelList.clear();
    PageList.clear();
    QStringList parts;
    for (int i = 0; i < GetCount(); ++i) {
        const TLxExFindKeywordOrWords* keyword = GetItem(i);
        const QString c1 = keyword->MakeCodeCondition(QStringLiteral("FND_FLCODE"));
        const QString c2 = View ? keyword->MakeTwoColumnCondition(QStringLiteral("FND_HEAD"), QStringLiteral("FND_TEXT"),
                                                                  false, QString(), QString(), QStringLiteral("FND_OMDOCS"))
                                : keyword->MakeTextCondition(QStringLiteral("FND_HEAD"), QStringLiteral("FND_TEXT"),
                                                             QString(), QString());
        if (!c1.isEmpty() && !c2.isEmpty())
            parts.append(QLatin1Char('(') + c1 + QStringLiteral("OR") + c2 + QLatin1Char(')'));
        else if (!c1.isEmpty() || !c2.isEmpty())
            parts.append(c1.isEmpty() ? c2 : c1);
    }
    return JoinParts(parts, TermsOperator(TermsKind));
}

QString TLxExFindKeywordCollection::MakeKindConditions(TLxSearchKindStatus TermsKind, win::BYTE Kind)
{
    ModelList.clear();
    PageList.clear();
    QStringList parts;
    for (int i = 0; i < GetCount(); ++i) {
        const TLxExFindKeywordOrWords* keyword = GetItem(i);
        if (keyword->Kind != Kind)
            continue;
        // With AND, only the keyword that gives the first condition must stand at a word start, as
        // later words may be operands. With OR each word stands alone, so each gets the stricter
        // form.
        const QString c = keyword->MakeCommandCondition(parts.isEmpty() || TermsKind == msksOR);
        if (!c.isEmpty())
            parts.append(c);
    }
    return JoinParts(parts, TermsOperator(TermsKind));
}

// Puts the list groups of one kind into a single condition, joined by OR, while the makers join
// the words inside a group by AND. It walks the owner's groups, not just this one, so FOwner must
// be set.
QString TLxExFindKeywordGroupItem::FoldListGroups(TLxSearchKindStatus Kind,
                                                  const std::function<QString(TLxExFindKeywordGroupItem*)>& Make)
{
    QStringList parts;
    for (int g = 0; g < FOwner->GetCount(); ++g) {
        TLxExFindKeywordGroupItem* group = FOwner->GetItem(g);
        if (group->Kind != Kind)
            continue;
        // Marks the group as covered by this statement, even if it gives no condition, so that the
        // marks show which groups need no statement of their own.
        group->Consumed = 1;
        const QString c = Make(group);
        if (!c.isEmpty())
            parts.append(c);
    }
    return JoinParts(parts, QStringLiteral("OR"));
}

// In list mode the groups of kind msksALL are used, whatever kind this group has, and the
// ATermsKind passed in has no effect.
QString TLxExFindKeywordGroupItem::FindCondition(TLxSearchKindStatus ATermsKind)
{
    return ListMode && FOwner ? FoldListGroups(msksALL, [](TLxExFindKeywordGroupItem* g) {
        return g->GetKeywords()->MakeFindConditions(msksAND);
    })
                              : FKeywords->MakeFindConditions(ATermsKind);
}

void TLxExFindKeywordGroupItem::MakeFindStatement(int Limit, TLxSearchKindStatus ATermsKind, QString& Sql)
{
    const QString c = FindCondition(ATermsKind);
    Sql.clear();
    if (c.isEmpty())
        return;
    // The row limit is three times the requested one: 100 becomes LIMIT 300. Zero or less means no
    // limit.
    Sql = QStringLiteral("SELECT DISTINCT FND_NAVID, FND_HEAD, FND_TEXT FROM TBL_FIND WHERE((FND_FILTER>0)AND(") + c
          + QStringLiteral(")) ORDER BY FND_ID ASC") + LimitClause(Limit > 0 ? 3 * Limit : 0) + QLatin1Char(';');
}

// Same condition as MakeFindStatement but without DISTINCT and LIMIT, so equal rows are all
// returned.
void TLxExFindKeywordGroupItem::MakeFindRowsStatement(TLxSearchKindStatus ATermsKind, QString& Sql)
{
    const QString c = FindCondition(ATermsKind);
    Sql.clear();
    if (c.isEmpty())
        return;
    Sql = QStringLiteral("SELECT FND_NAVID, FND_HEAD, FND_TEXT FROM TBL_FIND WHERE((FND_FILTER>0)AND(") + c
          + QStringLiteral(")) ORDER BY FND_ID ASC;");
}

void TLxExFindKeywordGroupItem::MakeTitleStatement(int Limit, TLxSearchKindStatus ATermsKind, QString& Sql)
{
    const QString c = ListMode && FOwner ? FoldListGroups(msksALL, [](TLxExFindKeywordGroupItem* g) {
        return g->GetKeywords()->MakeTitleConditions(msksAND);
    })
                                         : FKeywords->MakeTitleConditions(ATermsKind);
    Sql.clear();
    if (c.isEmpty())
        return;
    Sql = QStringLiteral("SELECT DISTINCT TTL_ID, TTL_KIND, TTL_PRIDS, TTL_HDNAVID, TTL_TXNAVID, TTL_LNNAVIID, "
                         "TTL_VWHEAD, TTL_HEAD, TTL_TEXT FROM TBL_TITLE WHERE(")
          + c + QStringLiteral(") ORDER BY TTL_ID ASC") + LimitClause(Limit) + QLatin1Char(';');
}

// Builds one statement, or one for each chunk of model types. Limit holds for each statement, and
// a row may fit two chunks, so results of several statements can exceed the limit and repeat rows.
void TLxExFindKeywordGroupItem::MakeDeviceStatementsOf(QStringList& Statements, int Limit, int ModelLists,
                                                       const TLxCheckedModelTypes* ModelTypes,
                                                       TLxSearchKindStatus ATermsKind, TLxSearchKindStatus AKind,
                                                       bool View)
{
    Statements.clear();
    if (AKind < msksERR || AKind > msksSASD)
        return;
    const QStringList chunks = MakeModelTypeConditions(QStringLiteral("FND_FLTYPE"), ModelTypes, ModelLists);
    QString c;
    if (ListMode && FOwner)
        c = FoldListGroups(AKind, [View](TLxExFindKeywordGroupItem* g) {
            return g->GetKeywords()->MakeDeviceConditions(msksAND, View);
        });
    else if (!WildcardsOnly)
        c = FKeywords->MakeDeviceConditions(ATermsKind, View);
    else
        c = EmptyTextCondition(QStringLiteral("FND_FLCODE"));
    if (c.isEmpty())
        return;
    if (c == EmptyTextCondition(QStringLiteral("FND_FLCODE")))
        c = QStringLiteral("((") + c + QStringLiteral(")OR(substr(FND_FLCODE,1,1)='#'))");
    // The kind's table row supplies the number that the rows carry, for instance FND_FILTER=2 for
    // msksERR.
    const QString filter = QStringLiteral("(FND_FILTER=%1)").arg(KesGetSearchKind(AKind).FilterValue);
    const QString head = View ? QStringLiteral("SELECT DISTINCT FND_ID, FND_NAVID, FND_FILTER, FND_FLCODE, FND_FLTYPE, "
                                               "FND_HEAD, FND_TEXT, FND_VWCODE FROM TBL_FIND WHERE(")
                              : QStringLiteral("SELECT DISTINCT FND_ID, FND_NAVID, FND_FILTER, FND_FLCODE, FND_FLTYPE, "
                                               "FND_HEAD, FND_TEXT FROM TBL_FIND WHERE(");
    const QString tail = QStringLiteral(") ORDER BY FND_ID ASC") + LimitClause(Limit) + QLatin1Char(';');
    if (chunks.isEmpty()) {
        Statements.append(head + filter + QStringLiteral("AND") + c + tail);
        return;
    }
    // No operator stands between filter and chunk because each chunk begins with its own AND.
    for (const QString& chunk : chunks)
        Statements.append(head + filter + chunk + QStringLiteral("AND") + c + tail);
}

void TLxExFindKeywordGroupItem::MakeDeviceStatements(QStringList& Statements, int Limit, int ModelLists,
                                                     const TLxCheckedModelTypes* ModelTypes,
                                                     TLxSearchKindStatus ATermsKind, TLxSearchKindStatus AKind)
{
    MakeDeviceStatementsOf(Statements, Limit, ModelLists, ModelTypes, ATermsKind, AKind, false);
}

void TLxExFindKeywordGroupItem::MakeDeviceViewStatements(QStringList& Statements, int Limit, int ModelLists,
                                                         const TLxCheckedModelTypes* ModelTypes,
                                                         TLxSearchKindStatus ATermsKind, TLxSearchKindStatus AKind)
{
    MakeDeviceStatementsOf(Statements, Limit, ModelLists, ModelTypes, ATermsKind, AKind, true);
}

// Returns the conditions on the model column in chunks; an empty list means no restriction. This
// is the case without ModelTypes and when no selected list has entries.
QStringList TLxExFindKeywordGroupItem::MakeModelTypeConditions(const QString& Column,
                                                               const TLxCheckedModelTypes* ModelTypes,
                                                               int ModelLists) const
{
    QStringList chunks;
    if (!ModelTypes)
        return chunks;
    QStringList pieces;
    bool everyModel = false;
    auto add = [&](const QString& piece) {
        pieces.append(piece);
        // 650 pieces give chunks of 300, 300 and 50. Exactly 300 give one, as pieces is then empty
        // at the end.
        if (pieces.size() == kModelChunkPieces) {
            chunks.append(kModelChunkAnd + QLatin1Char('(') + pieces.join(QStringLiteral("OR")) + QLatin1Char(')'));
            pieces.clear();
        }
    };
    for (int j = 0; j < 4; ++j) {
        const TLxModelTypeCollection* list = ModelTypes->GetList(j);
        // Bit j of ModelLists selects list j, so 5 selects lists 0 and 2.
        if (!(ModelLists & (1 << j)) || !list || list->GetCount() == 0)
            continue;
        // Rows marked "*" are included once, ahead of the names, as soon as one selected list has
        // entries. The piece therefore lies in the first chunk only.
        if (!everyModel) {
            everyModel = true;
            add(QLatin1Char('(') + Column + QLatin1Char('=') + OstQuoteText(QStringLiteral("*")) + QLatin1Char(')'));
        }
        for (int i = 0; i < list->GetCount(); ++i) {
            QString names = list->GetItem(i)->Name;
            if (names.isEmpty())
                continue;
            // A name with tabs becomes one run of entries: "A", tab, "B" searches for "%,A,B,%",
            // so both must stand side by side in that order.
            names.replace(QLatin1Char('\t'), QLatin1Char(','));
            add(LikePart(Column, QStringLiteral("%,") + KesEscapeLikeText(names) + QStringLiteral(",%")));
        }
    }
    if (!pieces.isEmpty())
        chunks.append(kModelChunkAnd + JoinParts(pieces, QStringLiteral("OR")));
    return chunks;
}

void TLxExFindKeywordGroupItem::MakeCommandStatement(int Limit, TLxSearchKindStatus ATermsKind, QString& Sql)
{
    QString c;
    if (ListMode && FOwner)
        c = FoldListGroups(msksCMD, [](TLxExFindKeywordGroupItem* g) {
            return g->GetKeywords()->MakeKindConditions(msksAND, 3);
        });
    else if (!WildcardsOnly)
        c = FKeywords->MakeKindConditions(ATermsKind, 3);
    else
        c = EmptyTextCondition(QStringLiteral("IND_TEXT"));
    Sql.clear();
    if (c.isEmpty())
        return;
    // List entries accept the filter value 2 alone, free input the values 2 to 4.
    const QString filter =
        ListMode ? QStringLiteral("(IND_FILTER=%1)AND").arg(2) : QStringLiteral("(IND_FILTER>=%1)AND(IND_FILTER<=%2)AND").arg(2).arg(4);
    Sql = QStringLiteral("SELECT DISTINCT IND_NAVID, IND_TEXT, IND_DOC, IND_TITLE, IND_FINDS, IND_SHOW FROM TBL_INDICES "
                         "WHERE(")
          + filter + c + QStringLiteral(") ORDER BY IND_ID ASC") + LimitClause(Limit) + QLatin1Char(';');
}

// Without Expand the id itself is searched, wildcards included. With Expand only its ancestors
// are, so an id without a hyphen or with no level to cut leaves Sql empty.
void TLxExFindKeywordGroupItem::MakePageStatement(int Limit, const QString& PageId, QString& Sql, bool Expand)
{
    Sql.clear();
    if (PageId.isEmpty())
        return;
    auto condition = [](const QString& Id) {
        return LikePart(QStringLiteral("FND_NAVID"), KesWildcardsToLike(KesEscapeLikeText(Id)));
    };
    QStringList parts;
    if (!Expand) {
        parts.append(condition(PageId));
    } else {
        const int hyphen = int(PageId.indexOf(QLatin1Char('-')));
        if (hyphen < 0)
            return;
        const QString head = PageId.left(hyphen + 1);
        QString rest = PageId.mid(hyphen + 1);
        while (true) {
            // Cuts at the last R or dot, whichever is further right: "AB-1.2R3" gives "AB-1.2" and
            // then "AB-1". Only a capital R counts, so PageId should be in upper case. Each cut
            // shortens rest, so the loop ends.
            const int cut = int(std::max(rest.lastIndexOf(QLatin1Char('R')), rest.lastIndexOf(QLatin1Char('.'))));
            if (cut < 0)
                break;
            rest.truncate(cut);
            parts.append(condition(head + rest));
        }
    }
    if (parts.isEmpty())
        return;
    Sql = QStringLiteral("SELECT DISTINCT FND_NAVID, FND_HEAD, FND_TEXT FROM TBL_FIND WHERE ")
          + JoinParts(parts, QStringLiteral("OR")) + QStringLiteral(" ORDER BY FND_ID ASC") + LimitClause(Limit)
          + QLatin1Char(';');
}
