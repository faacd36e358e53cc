#pragma once

// The product, type and number trees of the navigation pane from the categories of the
// index database, the model types of the listed manuals, the narrowing of manuals by
// ticked model types, and the manuals joined to a type through common groups.

#include "LxCategoryTypeInfo.h"
#include "LxDBCustomDatabase.h"
#include "LxDBIndexIllustsTable.h"
#include "LxDocumentTreeCollection.h"
#include "LxReadAllManualCollection.h"
#include "kesLxBase.h"

#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// What the tree queries take from the language manager: the name of a document class in
// a language (its own, else the English one) and the main language.
class TLxCategoryLanguages {
public:
    virtual ~TLxCategoryLanguages() = default;
    virtual QString GetDocClassName(int DocClass, win::DWORD LangId) const = 0;
    virtual win::DWORD GetMainLangId() const = 0;
};

class TLxDBIndexCategoryTable : public TLxDBCustomTable {
public:
    using TLxDBCustomTable::TLxDBCustomTable;

    // The product tree: class, product, series, unit or class group, model and type.
    bool QueryCategory(const TLxCategoryLanguages* Languages, int Author, const TLxDBIndexIllustsCollection* Illusts,
                       TLxDocumentTreeCollection* Items, const TLxLanguageSelection& Selection);
    // The type tree: class, type index (or issue year) and type.
    bool QueryTypes(const TLxCategoryLanguages* Languages, int Author, const TLxDBIndexIllustsCollection* Illusts,
                    TLxDocumentTreeCollection* Items, const TLxLanguageSelection& Selection);
    // The number tree: first letter of the manual number, then the manuals.
    bool QueryDocumentNos(const TLxLanguageSelection& Selection, TLxDocumentTreeCollection* Items);
    int EnumManualModelList(const TLxLanguageSelection& Selection, TLxReadAllManualCollection* Manuals);
    int EnumTypeNameManuals(const TLxLanguageSelection& ListSelection, const TLxLanguageSelection& Selection,
                            TLxManualLangIDCollection* IDs, const TLxCheckedModelTypes* Types);
    void MakeTypeCondition(const TLxModelTypeItem* TypeItem, QString& SQL) const;
    int SQLTypeNameManuals(TLxManualLangIDCollection* IDs, const QString& TypeCondition,
                           const QString& LanguageCondition);

private:
    // Opens the bracket and empties the tree and its link list; null Items gives False.
    bool BeginTree(TLxDocumentTreeCollection* Items, bool UseLinks);
    void EndTree(TLxDocumentTreeCollection* Items, bool UseLinks);
};

class TLxDBIndexJoinsTable : public TLxDBCustomTable {
public:
    using TLxDBCustomTable::TLxDBCustomTable;

    // Only on a TLxDBIndexDatabse: manual keys come from its manual table.
    int QueryJoinManuals(const TLxLanguageSelection& Selection, TLxCategoryTypeInfo* TypeInfo);
    bool GetJoinGroups(std::int32_t ManualID, int Author, bool Split, std::int32_t SplitLang, QStringList& Groups,
                       const QString& TypeName);
    // Firsts and Others hold manual ids under their keys; inside the caller's opening.
    struct TKeyedIDs {
        QList<std::pair<QString, std::int32_t>> Items;
        bool Contains(std::int32_t ID) const;
        void AddUnique(const QString& Key, std::int32_t ID);
        void Remove(std::int32_t ID);
        void Sort();
    };
    int GetJoinManuals(const QString& GroupCondition, bool TwoLanguages, TLxCategoryTypeInfo* TypeInfo,
                       const TLxLanguageSelection& Selection, TKeyedIDs& Others, TKeyedIDs& Firsts,
                       std::int32_t SplitLang, bool Split);
    int EnumTypeNameManuals(const TLxLanguageSelection& ListSelection, const TLxLanguageSelection& Selection,
                            TLxManualLangIDCollection* IDs, const TLxCheckedModelTypes* Types);
    void CollectTypeGroups(QStringList& Groups, const QString& ManualCondition, std::int32_t SecondLang,
                           const TLxCheckedModelTypes* Types, const QString& LanguageCondition);
    int CollectGroupManuals(const QString& GroupCondition, const QString& LanguageCondition,
                            TLxManualLangIDCollection* IDs);
};
