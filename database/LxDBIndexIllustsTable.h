#pragma once

// Readers of the illustration types and the series names of the index database.

#include "LxCategoryTypeInfo.h"
#include "LxDBCustomDatabase.h"
#include "OstListUtl.h"
#include "kesLxBase.h"

#include <QString>

#include <cstdint>

class TLxDBIndexIllustsItem : public TObject {
public:
    std::intptr_t data = 0; // ILS_ID
    std::int64_t made = 0;  // MAN_MAKED of its manual
    QString type;
    std::int32_t language = 0;
};

// One item per type and language, holding the entry of the most recently made manual.
class TLxDBIndexIllustsCollection : public TOstObjectCollection {
public:
    // Types is TAB-separated; the last item touched, or null.
    TLxDBIndexIllustsItem* AddIllusts(std::intptr_t Data, const QString& Types, std::int32_t LangID, std::int64_t Made);
    TLxDBIndexIllustsItem* FindByType(const QString& Type, std::int32_t LangID) const;
    std::intptr_t FindData(const QString& Type, std::int32_t LangID) const;
    TLxDBIndexIllustsItem* GetItem(int Index) const { return ItemAs<TLxDBIndexIllustsItem>(Index); }
};

class TLxDBIndexIllustsTable : public TLxDBCustomTable {
public:
    using TLxDBCustomTable::TLxDBCustomTable;

    void EnumIllustTypes(const TLxLanguageSelection& Selection, TLxDBIndexIllustsCollection* Collection);
    void GetManualNoTypeName(std::int32_t IllustID, QString& TypeName, QString& ManualKey);
    std::int32_t GetNewIllustID(std::int32_t IllustID, std::int32_t PreferredLang, std::int32_t& LangID,
                                QString& TypeName);
    std::int32_t GetNewIllustTypeNameID(const QString& TypeName, std::int32_t LangID);
};

class TLxDBIndexSeriesTable : public TLxDBCustomTable {
public:
    using TLxDBCustomTable::TLxDBCustomTable;

    // Manuals whose series names hold one of Names (TAB-separated); with OldIDs also the
    // manuals without series names. The ids of both lists; -1 when the file cannot be read.
    int FindSeriesRecord(const TLxLanguageSelection& ListSelection, const QString& Names,
                         TLxManualLangIDCollection* OldIDs, TLxManualLangIDCollection* IDs);
    // Inside the caller's opening.
    void FindSeriesOldManualRecord(const TLxLanguageSelection& ListSelection, TLxManualLangIDCollection* IDs);

private:
    QString LanguagePart(const TLxLanguageSelection& ListSelection) const;
};
