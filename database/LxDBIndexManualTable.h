#pragma once

// What the viewer asks the index database about its registered manuals: keys, captions,
// kinds, the page-id search, languages and classes present, and the lists of manuals for
// a language selection. Listed manuals have a status from 3 to 99999.

#include "LxCategoryTypeInfo.h"
#include "LxDBCustomDatabase.h"
#include "LxExFindKeywordGroupCollection.h"
#include "LxReadAllManualCollection.h"
#include "kesLxBase.h"

#include "WinTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

// A caption with the manual id it belongs to.
struct TLxManualTitle {
    QString Caption;
    std::intptr_t ManualID = 0;
};

class TLxDBIndexManualTable : public TLxDBCustomTable {
public:
    using TLxDBCustomTable::TLxDBCustomTable;

    void GetManualDBFile(std::int32_t ManualID, std::int32_t& LangID, QString& Key);
    void GetManualDBFileMedia(std::int32_t ManualID, std::int32_t& LangID, QString& Key, win::BYTE& Media);
    bool GetManualDBFileTitle(std::int32_t ManualID, QString& Title, QString& Key, win::BYTE& Media,
                              win::BYTE& Author, win::BYTE& DocClass, std::int32_t& LangID, QString& IssuePrefix,
                              QString& Book);
    bool GetManualNoToTitleInfo(const QString& ManualKey, QString& Title, QString& Key, win::BYTE& Media,
                                win::BYTE& Author, win::BYTE& DocClass, std::int32_t& LangID, QString& IssuePrefix,
                                QString& Book);
    void GetManualFile(const QString& ManualKey, QString& FoundKey);
    bool GetManualMediaFile(const QString& ManualKey, win::BYTE& Media, QString& FoundKey);
    void GetManualFileAndMaked(const QString& ManualKey, std::int32_t& LangID, QString& FoundKey, win::BYTE& Media,
                               win::BYTE& DocClass, win::BYTE& Author, std::int64_t& Made);
    // The head number of the newest stored version of that model, of any state (0 to
    // 99999); empty when none.
    QString GetManualHeadNumbers(const QString& Model);
    // The caption of the newest version of that model; Listed False takes any stored one.
    void GetManualTitle(const QString& ManualKey, bool Listed, QString& Caption);
    void GetManualTitle(std::int32_t ManualID, QString& Caption);
    bool GetDocumentAuther(const QString& ManualKey, bool Listed, win::BYTE& Author);
    bool QueryStoredUnsupport(const QString& ManualKey);
    // The page-id search: the stored manuals whose model matches a keyword, each with the
    // indexes of the keywords that found it; null when none.
    std::unique_ptr<TLxReadAllManualCollection> FindManualNo(const TLxPageIDKeywordCollection* Keywords);
    // Bit 0 standard documents, bit 1 user documents.
    int EnumDocumentAuthers(const TLxLanguageSelection& Languages);
    std::unique_ptr<QList<TLxManualTitle>> GetManualTitleList(const TLxDBRecordIDList* IDs);
    int EnumAllManualID(const TLxLanguageSelection& Languages, TLxDBRecordIDList* IDs);
    bool EnumManualLangDocClass(const QString& ManualKey, TLxDLLangIDDocClassesMgr* Classes, QString& Caption,
                                std::int32_t& LangID, QString& Version, QString& Model);
    bool EnumManualIDNoTitle(const TLxLanguageSelection& Languages, TLxReadAllManualCollection* Manuals);

    // The dialog library's questions. Apply (model, version) for every listed row in model
    // order, answering how many of the caller's items took that version; the sum.
    int UpdateStoreVersion(const std::function<int(const QString& Model, const QString& Version)>& Apply);
    // Key, language and document class of the newest row (any status above 0) of the manual;
    // empty and 0 when there is none.
    void GetManualNo(std::int32_t ManualID, std::int32_t& LangID, win::BYTE& DocClass, QString& Key);
    // The distinct keys (with version) or models of the listed manuals; null when none.
    std::unique_ptr<QStringList> EnumAllLangManualList(bool WithVersion);

private:
    bool ReadTitleRow(const QString& Where, const QString& Condition, QString& Title, QString& Key, win::BYTE& Media,
                      win::BYTE& Author, win::BYTE& DocClass, std::int32_t& LangID, QString& IssuePrefix,
                      QString& Book);
    void ReadCaption(const QString& Where, const QString& SQL, QString& Caption);
    // The statement of every stored manual with its series row, Condition after the status.
    struct TManualRow {
        std::intptr_t ID = 0;
        std::int32_t LangID = 0;
        QString Key;
        QString Caption;
        win::BYTE Media = 0;
        win::BYTE DocClass = 0;
        std::intptr_t SeriesType = 0;
        QString SeriesNames;
    };
    bool ReadManualRows(const QString& Where, const QString& Status, const QString& Condition,
                        const std::function<void(const TManualRow& Row)>& Each);
};
