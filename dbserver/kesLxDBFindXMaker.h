#pragma once

// The builder of a manual's derived search database "<manual>-FX2.osql": a work copy of
// its search database gains prepared search columns in TBL_FIND and the table TBL_TITLE,
// which groups the text units under the headings of the table of contents. Also the
// filter list of a manual, the keys of the manuals of some languages, and the pre-read
// that makes the first search of a finished database fast.

#include "kesLxBase.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class TOstSQLite;

struct TLxDBFindXFindRecord {
    std::int32_t ID = 0;
    std::int32_t Filter = 0;
    std::int32_t Ldr = 0;
    QString FlCode;
    QString NavID;
    QString Html;
    QString Head;
    QString Text;
    QString HeadWords;
    QString TextWords;
    QString VwCode;
};

class TLxDBFindXHeadItem;

struct TLxDBFindXTopicItem {
    QString NavID;
    int Level = 0;
    TLxDBFindXTopicItem* Parent = nullptr;
    TLxDBFindXHeadItem* FirstHead = nullptr;
    bool Dropped = false;
};

class TLxDBFindXTopicCollection {
public:
    void Clear();
    void AddTopic(const QString& NavID, int Level);
    TLxDBFindXTopicItem* FindNext(const QString& NavID);
    int GetCount() const { return int(FTopics.size()); }
    bool SingleTopic = false;

private:
    std::vector<std::unique_ptr<TLxDBFindXTopicItem>> FTopics;
    TLxDBFindXTopicItem* FLast[11] = {};
    int FPosition = 0;
};

class TLxDBFindXHeadItem {
public:
    TLxDBFindXTopicItem* Topic = nullptr;
    TLxDBFindXHeadItem* Parent = nullptr;
    int Level = 0;
    std::int64_t RowID = 0;
    QString NavID;
    QString Head;
    QString HeadingText;
    QString HeadWords;
    QString TextWords;
    std::int64_t TextRow = 0;

    QString NavIdPath(bool SingleTopic) const;
    QString HeadPath(bool SingleTopic) const;
    QString WordsPath(bool SingleTopic) const;
    QString ParentIdsText(bool SingleTopic) const;
    QString ViewHeadText(bool SingleTopic) const;
    void SetDocRow(std::int64_t ID, bool SingleTopic);

private:
    QString Path(bool SingleTopic, const std::function<QString(const TLxDBFindXHeadItem*)>& Part) const;
};

class TLxDBFindXDatabseMaker {
public:
    TLxDBFindXDatabseMaker();
    ~TLxDBFindXDatabseMaker();

    // Turns WorkFile (a fresh copy of FindDB) into the derived database; FilterText gets
    // the filter list (",2,5,").
    bool Build(const QString& TopicDB, const QString& FindDB, QString& FilterText, const QString& WorkFile);
    bool ReadTopics(const QString& TopicDB);
    bool ReadFilterList(const QString& FindX2File, QString& FilterText);
    // The manual keys of the index rows of the selection's languages.
    void WarmUpCurLangDB(const TLxLanguageSelection& Selection, QStringList& List);
    void PreRead(const QString& FindX2File, bool TitleMode, bool Twice);
    // Answers True to stop the work.
    void SetAbortCallback(std::function<bool()> Callback) { FAbort = std::move(Callback); }
    bool CheckAbort();

    const QString& GetErrorText() const { return FErrorText; }
    int GetMaxLevel() const { return FMaxLevel; }

private:
    bool UpdateTables(const QString& FindDB, QString& FilterText);
    bool HandleHtmlRow(const TLxDBFindXFindRecord& Row);
    bool InsertPdfRows(const TLxDBFindXFindRecord& Row);
    bool InsertTitleRecord(const TLxDBFindXFindRecord& Row);
    bool InsertDocRecord();
    void StartDoc(const TLxDBFindXFindRecord& Row, TLxDBFindXHeadItem* Heading);
    void AppendDoc(const TLxDBFindXFindRecord& Row);
    std::int64_t InsertRow(int Kind, const QString& PrIds, int Filter, int Ldr, const QString& HdNav, const QString& TxNav,
                           const QString& LnNav, const QString& VwHead, const QString& Head, const QString& Text,
                           const QString& OmDocs);
    void PrvSelect(TOstSQLite& Db, const QString& SQL);
    void LogQueryError(const QString& Method, const QString& File, const QString& SQL) const;

    struct TPendingDoc {
        TLxDBFindXHeadItem* Heading = nullptr;
        std::int32_t Filter = 0;
        std::int32_t Ldr = 0;
        QString FirstNav, LastNav, LinkList, Head, Text, HeadWords, TextWords;
    };

    std::unique_ptr<TOstSQLite> FWork;
    QString FWorkFile;
    QString FErrorText;
    int FMaxLevel = 0;
    bool FAborted = false;
    std::function<bool()> FAbort;
    TLxDBFindXTopicCollection FTopics;
    std::deque<std::unique_ptr<TLxDBFindXHeadItem>> FHeadPool;
    std::vector<TLxDBFindXHeadItem*> FHeadPath;
    // The state of one build's walk over the text units.
    TLxDBFindXTopicItem* FTopic = nullptr;
    TLxDBFindXHeadItem* FHeading = nullptr;
    bool FHasPending = false;
    TPendingDoc FPending;
    QString FLastHtml, FLastPage, FRowPage, FRowNav, FRowText;
    bool FHasBoundary = false;
    TLxDBFindXFindRecord FBoundary;
    bool FBoundaryMerge = false;
    bool FPdf = false;
    QString FPdfHeadKey, FPdfFirstNav;
};
