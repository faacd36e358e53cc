#include "LxExFindKeywordGroupCollection.h"

#include "LxAimaiCompletCollection.h"
#include "OstStrUtl.h"
#include "OstTextFind.h"
#include "kesLxComUnicodeMsg.h"
#include "kesLxDeviceNumber.h"

#include <array>

namespace {

const QChar kTab = u'\t';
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
    for (int digits = Kind.MaxDigits; digits >= Kind.MinDigits; --digits) {
        if (length <= 4 && digits >= 5 && digits <= 7 && digits != length)
            continue;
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

const TLxSearchKindRec& KesGetSearchKind(int Kind)
{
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
    auto* spelling = new TLxExFindKeywordText();
    spelling->Text = Text;
    spelling->Order = Order;
    spelling->Plain = Plain ? 1 : 0;
    spelling->Literal = Literal ? 1 : 0;
    Add(spelling);
    return spelling;
}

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

bool TLxExFindKeywordOrWords::InListMode() const
{
    return FOwner && FOwner->GetOwner() && FOwner->GetOwner()->ListMode;
}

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

void TLxExFindKeywordOrWords::AddKeyword(const QString& Text, int Order, bool Literal, bool Plain,
                                         TLxExFindMarkupWordCollection* MarkupWords)
{
    if (Text.isEmpty())
        return;
    const bool listMode = InListMode();
    if (TLxExFindKeywordText* held = FTexts->FindText(Text, Literal)) {
        if (Plain)
            held->Plain = 1;
    } else {
        FTexts->AddText(Text, Order, Plain, Literal);
        AddMarkup(MarkupWords, Text, Plain);
        if (HasAlternates) {
            QString alternate;
            if (Kind == 3) {
                if (!listMode)
                    alternate = KesSpreadWildcards(Text);
            } else if (!listMode || Kind == 0) {
                KesRemoveWordDelimiters(Text, true, alternate);
            }
            bool held = false;
            for (int i = 0; !held && i < FAlternates->GetCount(); ++i)
                held = win::EqualIgnoreCase(FAlternates->GetItem(i)->Text, alternate);
            if (!alternate.isEmpty() && !held) {
                FAlternates->AddText(alternate, Order, true, Literal);
                AddMarkup(MarkupWords, alternate, true);
            }
        }
    }
    if (listMode && Kind != 0)
        return;
    if (Text.endsWith(kProlonged) || Text.endsWith(kHalfProlonged)) {
        const QString shorter = Text.chopped(1);
        AddKeyword(shorter, Order, Literal, Plain, MarkupWords);
        if (!shorter.isEmpty())
            AddMarkup(MarkupWords, shorter, Plain);
    }
}

bool TLxExFindKeywordOrWords::FindSpelling(const TLxExFindKeywordTextCollection* Texts, const QString& Text,
                                           win::LCID Locale, const QString& Delimiters,
                                           const QString& DelimitersNoWild, int& Position, QString& Matched)
{
    TOstTextFindOptionRec wild;
    TOstTextFindOptionRec literal;
    OstMakeTextFindOption(u'*', u'?', 0, Delimiters, wild);
    OstMakeTextFindOption(0, 0, 0, DelimitersNoWild, literal);
    const win::WORD flags = OstMakeTextFindFlags(true, true);
    for (int i = 0; i < Texts->GetCount(); ++i) {
        const TLxExFindKeywordText* spelling = Texts->GetItem(i);
        TOstTextFindMatch* match =
            OstTextFind(spelling->Text, Text, flags, spelling->Literal ? literal : wild, Locale, false);
        if (!match)
            continue;
        if (spelling->Order > 0 && (Position == 0 || spelling->Order < Position))
            Position = spelling->Order;
        Matched = Text.mid(match->Start - 1, match->End - match->Start + 1);
        OstFreeTextFindList(match);
        return true;
    }
    return false;
}

bool TLxExFindKeywordOrWords::FindIn(const QString& Text, win::LCID Locale, int& Position, QString& Matched) const
{
    const TLxExFindKeywordGroupCollection* groups =
        FOwner && FOwner->GetOwner() ? FOwner->GetOwner()->GetOwner() : nullptr;
    const QString delimiters = groups ? groups->Delimiters : KesGetWordDelimiters();
    const QString delimitersNoWild =
        groups ? groups->DelimitersNoWild : WithoutDelimiters(delimiters, QStringLiteral("*?"));
    if (FindSpelling(FTexts.get(), Text, Locale, delimiters, delimitersNoWild, Position, Matched))
        return true;
    return FAlternates && FindSpelling(FAlternates.get(), Text, Locale, delimiters, delimitersNoWild, Position, Matched);
}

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

void TLxExFindKeywordOrWords::GetPageId(QString& Text) const
{
    Text.clear();
    if (Kind != 4)
        return;
    for (int i = 0; i < FTexts->GetCount(); ++i) {
        const QString& spelling = FTexts->GetItem(i)->Text;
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

TLxExFindKeywordOrWords* TLxExFindKeywordCollection::Add(win::BYTE Kind, bool HasAlternates)
{
    auto* keyword = new TLxExFindKeywordOrWords(this, Kind, HasAlternates);
    TOstObjectCollection::Add(keyword);
    return keyword;
}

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
    this->Text = OstTrim(KesReplaceUntilStable(OstTrim(OstFoldToFullWidth(Text, fwcKatakana)), QStringLiteral("**"),
                                               QStringLiteral("*")));
    WildcardsOnly = KesIsOnlyWildcards(this->Text) ? 1 : 0;
    if (WildcardsOnly && FOwner)
        FOwner->HasWildcards = 1;
    FKeywords = std::make_unique<TLxExFindKeywordCollection>(this);
    FMarkupWords = std::make_unique<TLxExFindMarkupWordCollection>(this);
    SplitKeywords(FuzzyMode, Fuzzy);
}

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
        int at = 0;
        while (at < sorted.size() && kept.at(sorted.at(at)).size() > kept.at(i).size())
            ++at;
        sorted.insert(at, i);
    }
    for (const int i : sorted) {
        const QString& word = kept.at(i);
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
    if (Fuzzy && !ListMode)
        ExpandFuzzy(FuzzyMode, Fuzzy);
}

void TLxExFindKeywordGroupItem::AddPlainKeyword(const QString& Word, int Order)
{
    FKeywords->Add(0, true)->AddKeyword(Word, Order, KesIsOnlyWildcards(Word), true, FMarkupWords.get());
}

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

void TLxExFindKeywordGroupItem::AddErrorCodeKeyword(const QString& Word, int Order)
{
    TLxDeviceNumberRec number, hex;
    const QString upper = win::CharUpperW(Word);
    if (KesParseDeviceKeyword(Word, msksERR, false, number, hex)) {
        TLxExFindKeywordOrWords* keyword = AddNumbered(1, true, upper, Order, number, hex);
        if (ListMode || hex.Form == 0)
            return;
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
    const QString bare = KesRemoveWildcards(Word);
    if (!bare.isEmpty() && KesParseDeviceKeyword(bare, msksERR, false, number, hex)) {
        AddNumbered(1, true, upper, Order, number, hex);
        return;
    }
    AddPlainKeyword(Word, Order);
}

void TLxExFindKeywordGroupItem::AddDeviceKeyword(const QString& Word, int Order)
{
    const TLxSearchKindRec& rec = KesGetSearchKind(Kind);
    QString rest;
    QString text;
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
    AddPlainKeyword(Word, Order);
}

void TLxExFindKeywordGroupItem::AddCommandKeyword(const QString& Word, int Order)
{
    const bool wildcardsOnly = KesIsOnlyWildcards(Word);
    FKeywords->Add(3, true)->AddKeyword(Word, Order, wildcardsOnly || ListMode, false, FMarkupWords.get());
    // Commands are also found in running text.
    if (!ListMode)
        FKeywords->Add(0, true)->AddKeyword(Word, Order, wildcardsOnly, false, FMarkupWords.get());
}

void TLxExFindKeywordGroupItem::AddPageIdKeyword(const QString& Word, int Order)
{
    QString id = Word;
    id.remove(u'\t');
    id.remove(u'\u0003');
    id.remove(u' ');
    id = win::CharUpperW(OstTrim(id));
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
        const int dot = int(id.lastIndexOf(u'.'));
        const QString tail = id.mid(dot + 1);
        const int r = int(tail.indexOf(u'R', 0, Qt::CaseInsensitive));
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

void TLxExFindKeywordGroupItem::ExpandFuzzy(bool FuzzyMode, TLxAimaiWordCollection* Fuzzy)
{
    for (int k = 0; k < FKeywords->GetCount(); ++k) {
        TLxExFindKeywordOrWords* keyword = FKeywords->GetItem(k);
        const int count = keyword->GetTexts()->GetCount();
        for (int s = 0; s < count; ++s) {
            const TLxExFindKeywordText* spelling = keyword->GetTexts()->GetItem(s);
            if (spelling->Literal)
                continue;
            const QString text = spelling->Text;
            const int order = spelling->Order;
            const bool plain = spelling->Plain != 0;
            Fuzzy->Expand(text, FuzzyMode);
            const QStringList variants = Fuzzy->Variants;
            for (const QString& variant : variants)
                keyword->AddKeyword(variant, order, true, plain, FMarkupWords.get());
        }
    }
}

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
    if (AnyMode == msksOR || plain == 0) {
        Matched.clear();
        return false;
    }
    return true;
}

int TLxExFindKeywordGroupItem::FindKeywordIndex(const QString& Text, bool SkipWildcards, int& SpellingIndex) const
{
    SpellingIndex = -1;
    for (int k = 0; k < FKeywords->GetCount(); ++k) {
        const TLxExFindKeywordTextCollection* texts = FKeywords->GetItem(k)->GetTexts();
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
    auto* group = new TLxExFindKeywordGroupItem(this, ListMode, FuzzyMode, Fuzzy, TermsKind, Kind, Text);
    Add(group);
    return group;
}

int TLxExFindKeywordGroupCollection::Parse(TLxAimaiWordCollection* Fuzzy, bool FuzzyMode, bool ListMode,
                                           QStringList& PageIds, const QString& LadderWord, const QString& Input,
                                           TLxSearchKindStatus TermsKind, TLxSearchKindStatus FilterKind)
{
    DeviceSearch = 0;
    HasWildcards = 0;
    this->LadderWord = LadderWord;
    if (ListMode) {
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

std::int32_t TLxPageIDKeywordItem::GetCount(int Index) const
{
    return Index >= 0 && Index < FCounts.size() ? FCounts.at(Index) : 0;
}

void TLxPageIDKeywordItem::SetCount(int Index, std::int32_t Value)
{
    if (Index < 0)
        return;
    while (FCounts.size() <= Index)
        FCounts.append(0);
    FCounts[Index] = Value;
}

TLxPageIDKeywordCollection::TLxPageIDKeywordCollection(const QString& Text)
{
    const QString ids = win::CharUpperW(OstTrim(OstToHalfWidth(Text)));
    bool appended = false;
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
