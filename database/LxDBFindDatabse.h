#pragma once

// A manual's find database "<manual>-F.osql", or the derived "<manual>-FX2.osql" that adds
// the heading-structured table TBL_TITLE: ranked keyword search with its score, device and
// error-code search with range checks, page-id search, next and previous hit on a page,
// and the page and heading lookups of navigation. Read-only here.
//
// The searches return the number of hits they added to the result collection: -1 for an
// empty statement, 0 when the database cannot be opened or the statement prepared. They
// never stop on time themselves; TimedOut says whether the budget was passed by the end.

#include "LxDBCustomDatabase.h"
#include "LxExFindKeywordGroupCollection.h"
#include "LxFindedCollection.h"

#include <QString>
#include <QSet>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class TLxFindedCollection;
class TLxDBFindDatabse;

// The manual values that every hit of one manual carries.
struct TLxFindManualValues {
    QString Caption;
    QString Names;
    std::int32_t LangId = 0;
    win::BYTE DocClass = 0;
    win::BYTE Media = 0;
};

// The rows of one manual's plain keyword search (FindALLKeyword), read ahead without
// touching the results or the keyword group: the hits in the order they would be added,
// and for each the found pieces filed for highlighting just before it (empty: none).
struct TLxFindALLRows {
    bool Searched = false; // false: the statement was empty or did not run
    int Result = 0;        // the search's answer when not searched: -1 or 0
    std::vector<TLxFindedHitRec> Hits;
    std::vector<QString> Marked;
};

// The heading rows seen so far in one ranked search over TBL_TITLE.
class TLxDBFindXIDManager {
public:
    void RecordHeading(int Level, std::int32_t Id);
    // Level 0 when the row lies under no heading seen; InSection when it is the first row
    // under that heading.
    void Lookup(const QString& ParentIds, int& Level, bool& InSection) const;

    std::int32_t MinLevel = 9;
    std::int32_t CurrentLevel = 0;
    QString HeadingId[9]; // 1..8 used: " <hex id> "
};

class TLxPageIDFindedItem : public TObject {
public:
    std::int32_t KeywordIndex = 0;
    std::int32_t AlternativeIndex = 0;
    QString NavId;
    QString Head;
    QString Text;
};

class TLxPageIDFindedCollection : public TOstObjectCollection {
public:
    TLxPageIDFindedItem* GetItem(int Index) const { return ItemAs<TLxPageIDFindedItem>(Index); }
    // Drops alternatives of a keyword that is also found exactly after them (up to the next
    // exact hit of another keyword); True when an alternative-only hit stays.
    bool DropRedundantAlternatives();
};

class TLxDBFindTable : public TLxDBCustomTable {
public:
    explicit TLxDBFindTable(TLxDBFindDatabse* Database);

    // On a database the caller holds open. With WithPath: "<key>/text/<page>.html#<NavId>".
    void GetNaviIDPageURL(const QString& ManualKey, const QString& NavId, QString& Url, bool WithPath);
    void GetNaviIDToTitle(const QString& NavId, QString& Title);
    // On a database the caller holds open; 0 when no row has that heading.
    std::int32_t FindTextToHead(const QString& Text);
    std::int32_t FindStartNextID(const QString& HtmlFile, bool Last);
    void FindNextPageNaviID(std::int32_t StartId, const QStringList& Keywords, QString& NavId, bool Forward,
                            bool Unbounded);
    void GetHtmlFileToNaviID(const QString& HtmlFileName, QString& Title, QString& NavId);

    int FindTitleALLKeyword(TLxFindedCollection* Results, TLxExFindKeywordGroupItem* Group, const QString& Sql,
                            const TLxFindManualValues& Manual, int BudgetMs, bool& TimedOut);
    int FindALLKeyword(TLxFindedCollection* Results, TLxExFindKeywordGroupItem* Group, const QString& Sql,
                       const TLxFindManualValues& Manual, bool HasViewCodes, int BudgetMs, bool& TimedOut);
    // FindALLKeyword in two halves, so that several databases can be read at once on
    // threads of their own: the reading changes nothing but Rows (and this database's
    // opening) and may run beside reads of other databases with the same group; at most
    // MaxRows rows are read (0: all). Sql is the group's rows statement
    // (TLxExFindKeywordGroupItem.MakeFindRowsStatement): the reading drops repeated rows
    // itself, keeping each row where it first comes, and stops at MaxRows. The adding, on the results' thread, then gives what
    // FindALLKeyword would have given for a results collection in the same state.
    void ReadALLKeyword(const TLxExFindKeywordGroupItem* Group, const QString& Sql, const TLxFindManualValues& Manual,
                        win::LCID Locale, int MaxRows, TLxFindALLRows& Rows);
    static int AddALLKeyword(TLxFindedCollection* Results, TLxExFindKeywordGroupItem* Group,
                             const TLxFindALLRows& Rows);
    // FindALLKeyword with the group's rows statement (MakeFindRowsStatement) in place of
    // its DISTINCT one, for Limit: repeated rows are dropped here, each kept where it first
    // comes, and the reading ends after 3 * Limit rows as the statement's limit would, so
    // that the engine builds no temporary tree on every query. The hits are FindALLKeyword's.
    int FindALLKeywordRows(TLxFindedCollection* Results, TLxExFindKeywordGroupItem* Group, const QString& Sql,
                           const TLxFindManualValues& Manual, int Limit, int BudgetMs, bool& TimedOut);
    int FindERRDEVKeywordList(TLxFindedCollection* Results, TLxExFindKeywordGroupItem* Group,
                              const QStringList& Statements, const TLxFindManualValues& Manual, bool HasViewCodes,
                              int BudgetMs, bool& TimedOut);
    int FindPAGEKeyword(TLxFindedCollection* Results, TLxExFindKeywordGroupItem* Group, const QString& Sql,
                        const TLxFindManualValues& Manual, int BudgetMs, bool& TimedOut);

    // Whether the code list ViewCode holds a number of every keyword (one, with msksOR).
    static bool CheckCodeRanges(const TLxExFindKeywordGroupItem* Group, const QString& ViewCode,
                                TLxSearchKindStatus Kind, TLxSearchKindStatus TermsKind);

private:
    // -1 for an empty statement; 0 when the database does not open or the statement cannot
    // be prepared (logged as Where); True when its rows can be read.
    bool BeginSearch(const QString& Where, const QString& Sql, bool& TimedOut, int& Result);
    int FindERRDEVKeyword(TLxFindedCollection* Results, TLxExFindKeywordGroupItem* Group, const QString& Sql,
                          const TLxFindManualValues& Manual, bool HasViewCodes, int BudgetMs, bool& TimedOut,
                          QSet<std::int32_t>& Seen);
    TLxDBFindDatabse* FindDatabase() const;
};

class TLxDBFindDatabse : public TLxDBCustomDatabase {
public:
    explicit TLxDBFindDatabse(const QString& FileName);
    ~TLxDBFindDatabse() override;

    TLxDBFindTable* GetFindTable();

    QString DeviceToken; // between codes of a shown code list
    QString DeviceRange; // "%s1" low, "%s2" high

private:
    std::unique_ptr<TLxDBFindTable> FTable;
};

// Prepares Sql on the table's connection; when that fails, writes the query-error entry
// of Where ("TLxDBFindTable.FindALLKeyword") and, with CloseOnFailure, ends the opening.
bool KesBeginTableQuery(TLxDBCustomTable* Table, const QString& Where, const QString& Sql, bool CloseOnFailure);

// Head(x): the row's own heading; Plain(x): "<>" as a blank, entities decoded.
QString KesFindPlainText(const QString& Text);
