#pragma once

// A manual's topics database "<manual>-T.osql": its table of contents (TBL_TOCS) and its
// keyword index (TBL_INDICES). Fills the contents tree and the four keyword-index trees,
// finds the manual's first page and runs command searches over the index. Read-only.

#include "LxDBCustomDatabase.h"
#include "LxDBFindDatabse.h"
#include "LxTopicsTreeCollection.h"

#include <QString>

#include <cstdint>
#include <memory>

class TLxDBTopicsDatabse;
class TLxFindedCollection;

// The search words of an index row: its keyword (blanks as U+007F), its display alias
// when that adds something, then its further search words without the keyword itself.
QString KesComposeIndexWords(const QString& Text, const QString& Show, const QString& Finds);

class TLxDBTopicsTocsTable : public TLxDBCustomTable {
public:
    explicit TLxDBTopicsTocsTable(TLxDBTopicsDatabse* Database);

    // On a database the caller holds open.
    void GetFirstPageURL(const QString& ManualKey, QString& Url);
    // True when at least one row was read.
    bool EnumTopics(const QString& ManualKey, const QString& Title, const QString& Book, const QString& IssuePrefix,
                    std::uint32_t LangId, int DocClass, win::BYTE ItemAttribute, win::BYTE ItemFlag,
                    TLxTopicsTreeCollection* Tree, bool BookFirst);
    // The whole contents into Items (their item class), for a selection of chapters:
    // every row in TOC_ID order, each item's page the row's address up to its "#"; rows
    // whose level has no parent are left out. True when a row was read.
    bool ReadSelectTopics(std::uint32_t LangId, win::BYTE Flag, TLxTopicsTreeCollection* Items);
};

class TLxDBTopicsIndicesTable : public TLxDBCustomTable {
public:
    explicit TLxDBTopicsIndicesTable(TLxDBTopicsDatabse* Database);

    // The entries of index Filter (1 to 4) and of index 0; every row for Filter 0 or less.
    bool EnumIndices(std::uint32_t LangId, TOstTreeItems* Tree, int Filter);
    // -1 for an empty statement, a database that cannot be opened or a statement that
    // cannot be prepared; else the hits added.
    int FindCMDKeyword(TLxFindedCollection* Results, TLxExFindKeywordGroupItem* Group, const QString& Sql,
                       const TLxFindManualValues& Manual, int BudgetMs, bool& TimedOut);
};

class TLxDBTopicsDatabse : public TLxDBCustomDatabase {
public:
    explicit TLxDBTopicsDatabse(const QString& FileName);
    ~TLxDBTopicsDatabse() override;

    TLxDBTopicsTocsTable* GetTocsTable();
    TLxDBTopicsIndicesTable* GetIndicesTable();

private:
    std::unique_ptr<TLxDBTopicsTocsTable> FTocsTable;
    std::unique_ptr<TLxDBTopicsIndicesTable> FIndicesTable;
};
