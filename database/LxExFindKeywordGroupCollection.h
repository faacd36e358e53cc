#pragma once

// The keyword model of a search: what the user typed (or a kind=value list handed over
// on the command line) as groups of keywords, each keyword with its spellings and
// alternate forms, the words to highlight in results, and the per-kind forms of device
// numbers, error codes, commands and page ids. Also the search-kind table.

#include "OstListUtl.h"
#include "kesLxBase.h"

#include "WinLocale.h"
#include "WinTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class TLxAimaiWordCollection;
class TLxCheckedModelTypes;

enum TLxSearchKindStatus : win::BYTE {
    msksAND,
    msksOR,
    msksALL,
    msksERR,
    msksSM,
    msksSD,
    msksSB,
    msksSW,
    msksSASM,
    msksSASD,
    msksCMD,
    msksNOTE,
    msksID,
    msksTYPE,
    msksENGTOOL,
};
constexpr int LxSearchKindCount = 15;

enum TLxSearchLangMode : win::BYTE { mslmALLLANG, mslmMAINONLY, mslmSUBONLY };

struct TLxSearchKindRec {
    QString Caption;
    QString Prefix;
    QString ListName;
    QString AltPrefixes; // ";"-separated
    std::int32_t FilterValue;
    std::int32_t NumberFormat; // 1 decimal device, 2 hexadecimal device, 3 error code
    std::int32_t MinDigits;
    std::int32_t MaxDigits;
};

// Indexed by TLxSearchKindStatus.
const TLxSearchKindRec& KesGetSearchKind(int Kind);
// The kind names of the command-line option parser: index 0 empty, then ALL ... TYPE.
constexpr int LxSearchKindNameCount = 12;
const QString& KesGetSearchKindName(int Index);

class TLxExFindKeywordCollection;
class TLxExFindKeywordGroupItem;
class TLxExFindKeywordGroupCollection;

// One spelling of a keyword.
class TLxExFindKeywordText : public TObject {
public:
    QString Text;
    std::int32_t Order = 0; // 1-based position of the keyword in the input
    win::BYTE Literal = 0;  // "*" and "?" are plain characters
    win::BYTE Plain = 0;    // an ordinary word, not a code
};

class TLxExFindKeywordTextCollection : public TOstObjectCollection {
public:
    TLxExFindKeywordText* AddText(const QString& Text, int Order, bool Plain, bool Literal);
    // The first spelling equal to Text ignoring case; its Literal flag is cleared unless
    // Literal is given.
    TLxExFindKeywordText* FindText(const QString& Text, bool Literal);
    TLxExFindKeywordText* GetItem(int Index) const { return ItemAs<TLxExFindKeywordText>(Index); }
};

class TLxExFindMarkupWord : public TObject {
public:
    QString Text;
    std::int32_t Length = 0;
    win::BYTE Plain = 0;
};

// Kept longest first, so that a highlighter marks longer words before their parts.
class TLxExFindMarkupWordCollection : public TOstObjectCollection {
public:
    explicit TLxExFindMarkupWordCollection(TLxExFindKeywordGroupItem* Owner = nullptr);

    TLxExFindMarkupWord* AddWord(const QString& Text, bool Plain);
    void AddWords(const QString& TabText, bool Plain);
    TLxExFindMarkupWord* FindWord(const QString& Text) const;
    TLxExFindMarkupWord* GetItem(int Index) const { return ItemAs<TLxExFindMarkupWord>(Index); }
    // False only for a wildcards-only group of a group collection.
    bool CanAdd() const;

    TLxExFindKeywordGroupItem* GetOwner() const { return FOwner; }

private:
    TLxExFindKeywordGroupItem* FOwner;
};

// One keyword with its spellings.
class TLxExFindKeywordOrWords : public TObject {
public:
    TLxExFindKeywordOrWords(TLxExFindKeywordCollection* Owner, win::BYTE Kind, bool HasAlternates);

    // SQL conditions of the keyword, each empty when the keyword's kind has none. Column
    // names are the caller's schema; every spelling goes in as a quoted LIKE pattern.
    QString MakeTextCondition(const QString& Column1, const QString& Column2, const QString& LadderWord,
                              const QString& LadderColumn) const;
    QString MakeTwoColumnCondition(const QString& Column1, const QString& Column2, bool RawColumn2,
                                   const QString& LadderWord, const QString& LadderColumn,
                                   const QString& AltColumn) const;
    QString MakeCodeCondition(const QString& Column) const;
    QString MakeCommandCondition(bool First) const;

    void AddKeyword(const QString& Text, int Order, bool Literal, bool Plain, TLxExFindMarkupWordCollection* MarkupWords);
    // A spelling, or else an alternate, found in Text. Position (0 = unset) takes the
    // spelling's Order when that is positive and smaller; Matched is the matched piece.
    bool FindIn(const QString& Text, win::LCID Locale, int& Position, QString& Matched) const;
    // Tab-separated.
    void GetSpellings(bool FromAlternates, QString& Text) const;
    void GetPageId(QString& Text) const;
    void SetNumbers(const TLxDeviceNumberRec& First, const TLxDeviceNumberRec& Second);

    TLxExFindKeywordCollection* GetOwner() const { return FOwner; }
    win::BYTE Kind; // 0 plain word, 1 error code, 2 device number, 3 command, 4 page id
    win::BYTE HasAlternates;
    TLxDeviceNumberRec Numbers[2];
    TLxExFindKeywordTextCollection* GetTexts() const { return FTexts.get(); }
    // Null without alternates.
    TLxExFindKeywordTextCollection* GetAlternates() const { return FAlternates.get(); }

private:
    bool InListMode() const;
    void AddMarkup(TLxExFindMarkupWordCollection* MarkupWords, const QString& Text, bool Plain) const;
    static bool FindSpelling(const TLxExFindKeywordTextCollection* Texts, const QString& Text, win::LCID Locale,
                             const QString& Delimiters, const QString& DelimitersNoWild, int& Position,
                             QString& Matched);

    TLxExFindKeywordCollection* FOwner;
    std::unique_ptr<TLxExFindKeywordTextCollection> FTexts;
    std::unique_ptr<TLxExFindKeywordTextCollection> FAlternates;
};

class TLxExFindKeywordCollection : public TOstObjectCollection {
public:
    explicit TLxExFindKeywordCollection(TLxExFindKeywordGroupItem* Owner = nullptr);

    TLxExFindKeywordOrWords* Add(win::BYTE Kind, bool HasAlternates);
    // The keywords' conditions joined by OR (TermsKind msksOR) or AND.
    QString MakeFindConditions(TLxSearchKindStatus TermsKind);
    QString MakeTitleConditions(TLxSearchKindStatus TermsKind);
    QString MakeDeviceConditions(TLxSearchKindStatus TermsKind, bool View);
    QString MakeKindConditions(TLxSearchKindStatus TermsKind, win::BYTE Kind);
    void CollectPageIds(QStringList& Strings) const;
    TLxExFindKeywordOrWords* GetItem(int Index) const { return ItemAs<TLxExFindKeywordOrWords>(Index); }
    TLxExFindKeywordGroupItem* GetOwner() const { return FOwner; }

    // Emptied whenever conditions of the collection are built.
    QString ModelList;
    QString PageList;

private:
    TLxExFindKeywordGroupItem* FOwner;
};

// One group of keywords, searched as one kind.
class TLxExFindKeywordGroupItem : public TObject {
public:
    TLxExFindKeywordGroupItem(TLxExFindKeywordGroupCollection* Owner, bool ListMode, bool FuzzyMode,
                              TLxAimaiWordCollection* Fuzzy, TLxSearchKindStatus TermsKind,
                              TLxSearchKindStatus Kind, const QString& Text);

    // The number of plain keywords found in Text; Position the smallest positive Order
    // among them (0 when none); Matched the found pieces, tab-separated, each once.
    int CountMatches(const QString& Text, win::LCID Locale, int& Position, QString& Matched) const;
    // With AnyMode msksOR one plain keyword found is enough, else all must be.
    bool MatchText(const QString& Text, TLxSearchKindStatus AnyMode, QString& Matched, win::LCID Locale) const;
    int FindKeywordIndex(const QString& Text, bool SkipWildcards, int& SpellingIndex) const;

    // The statements of the group's searches; empty when the group yields no condition.
    // Limit 0 or less adds no LIMIT. In list mode the groups of the same kind are folded
    // into one statement and marked Consumed.
    void MakeFindStatement(int Limit, TLxSearchKindStatus TermsKind, QString& Sql);
    // The find statement's rows without DISTINCT and LIMIT, in the same order, for a reader
    // that drops repeated rows and stops at its limit itself (TLxDBFindTable.ReadALLKeyword).
    void MakeFindRowsStatement(TLxSearchKindStatus TermsKind, QString& Sql);
    void MakeTitleStatement(int Limit, TLxSearchKindStatus TermsKind, QString& Sql);
    // Statements is cleared first; one statement per chunk of model-type conditions.
    void MakeDeviceStatements(QStringList& Statements, int Limit, int ModelLists, const TLxCheckedModelTypes* ModelTypes,
                              TLxSearchKindStatus TermsKind, TLxSearchKindStatus Kind);
    void MakeDeviceViewStatements(QStringList& Statements, int Limit, int ModelLists,
                                  const TLxCheckedModelTypes* ModelTypes, TLxSearchKindStatus TermsKind,
                                  TLxSearchKindStatus Kind);
    void MakeCommandStatement(int Limit, TLxSearchKindStatus TermsKind, QString& Sql);
    void MakePageStatement(int Limit, const QString& PageId, QString& Sql, bool Expand);
    // Chunks of at most 300 model-type conditions on Column, each beginning with "AND".
    QStringList MakeModelTypeConditions(const QString& Column, const TLxCheckedModelTypes* ModelTypes,
                                        int ModelLists) const;

    TLxExFindKeywordGroupCollection* GetOwner() const { return FOwner; }
    QString Text;
    TLxSearchKindStatus Kind;
    TLxSearchKindStatus TermsKind;
    win::BYTE ListMode;
    win::BYTE WildcardsOnly = 0;
    win::BYTE Consumed = 0;
    TLxExFindKeywordCollection* GetKeywords() const { return FKeywords.get(); }
    TLxExFindMarkupWordCollection* GetMarkupWords() const { return FMarkupWords.get(); }

private:
    void SplitKeywords(bool FuzzyMode, TLxAimaiWordCollection* Fuzzy);
    void AddPlainKeyword(const QString& Word, int Order);
    void AddErrorCodeKeyword(const QString& Word, int Order);
    void AddDeviceKeyword(const QString& Word, int Order);
    void AddCommandKeyword(const QString& Word, int Order);
    void AddPageIdKeyword(const QString& Word, int Order);
    void ExpandFuzzy(bool FuzzyMode, TLxAimaiWordCollection* Fuzzy);
    QString FindCondition(TLxSearchKindStatus TermsKind);
    QString FoldListGroups(TLxSearchKindStatus Kind, const std::function<QString(TLxExFindKeywordGroupItem*)>& Make);
    void MakeDeviceStatementsOf(QStringList& Statements, int Limit, int ModelLists,
                                const TLxCheckedModelTypes* ModelTypes, TLxSearchKindStatus TermsKind,
                                TLxSearchKindStatus Kind, bool View);
    TLxExFindKeywordOrWords* AddNumbered(win::BYTE Kind, bool HasAlternates, const QString& Text, int Order,
                                         const TLxDeviceNumberRec& First, const TLxDeviceNumberRec& Second);

    TLxExFindKeywordGroupCollection* FOwner;
    std::unique_ptr<TLxExFindKeywordCollection> FKeywords;
    std::unique_ptr<TLxExFindMarkupWordCollection> FMarkupWords;
};

// The parsed search.
class TLxExFindKeywordGroupCollection : public TOstObjectCollection {
public:
    TLxExFindKeywordGroupCollection();

    // Builds the groups; PageIds receives the page ids of every msksID group. 0.
    int Parse(TLxAimaiWordCollection* Fuzzy, bool FuzzyMode, bool ListMode, QStringList& PageIds,
              const QString& LadderWord, const QString& Input, TLxSearchKindStatus TermsKind,
              TLxSearchKindStatus FilterKind);
    TLxExFindKeywordGroupItem* AddGroup(const QString& Text, TLxSearchKindStatus Kind, bool ListMode, bool FuzzyMode,
                                        TLxAimaiWordCollection* Fuzzy, TLxSearchKindStatus TermsKind);
    TLxExFindKeywordGroupItem* GetItem(int Index) const { return ItemAs<TLxExFindKeywordGroupItem>(Index); }

    QString LadderWord;
    QString Delimiters;
    QString DelimitersNoWild;
    win::BYTE DeviceSearch = 0;
    win::BYTE HasWildcards = 0;
};

// The ids of a page-id search.
class TLxPageIDKeywordItem : public TObject {
public:
    explicit TLxPageIDKeywordItem(const QString& Text);

    // 0 beyond the list; SetCount grows it with zeros.
    std::int32_t GetCount(int Index) const;
    void SetCount(int Index, std::int32_t Value);

    QString Text;
    win::BYTE WholeModel = 0; // "*" or no "-": a model, not a page
    win::BYTE Done = 0;

private:
    QList<std::int32_t> FCounts;
};

class TLxPageIDKeywordCollection : public TOstObjectCollection {
public:
    explicit TLxPageIDKeywordCollection(const QString& Text);

    int IndexOf(const QString& Text) const;
    TLxPageIDKeywordItem* AddKeyword(const QString& Text);
    TLxPageIDKeywordItem* GetItem(int Index) const { return ItemAs<TLxPageIDKeywordItem>(Index); }

    win::BYTE AnyId = 0;
};
