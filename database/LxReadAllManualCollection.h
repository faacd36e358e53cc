#pragma once

// The viewer's list of every manual registered in the index database, and the list of
// those selected for the current language or language pair.

#include "LxFindedCollection.h"
#include "OstListUtl.h"
#include "kesLxBase.h"

#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <memory>

class TLxReadManualItem : public TLxKeywordIndexItem {
public:
    TLxReadManualItem(std::intptr_t ManualId, const QString& SeriesNames, std::intptr_t SeriesType,
                      const QString& Caption, const QString& Key, win::BYTE Media, win::BYTE DocClass,
                      std::int32_t LangId);

    // Each type once, compared ignoring case.
    void AddModelType(const QString& Text);

    std::intptr_t ManualId = 0;
    std::int32_t LangId = 0;
    win::BYTE DocClass = 0;
    win::BYTE Media = 0;
    QString Key;
    QString Model;
    QString Caption;
    std::intptr_t SeriesType = 0;
    std::int32_t UseCount = 0;
    win::BYTE Ticked = 0; // ticked in the product tree's manual list
    QString SeriesNames;
    QString ModelTypes;
    win::BYTE Selected = 0;
};

class TLxReadAllManualCollection;

// Refers to items of its All collection without owning them.
class TLxReadRefManualCollection : public TOstObjectCollection {
public:
    explicit TLxReadRefManualCollection(TLxReadAllManualCollection* All);

    void ResetUseCounts();
    TLxReadManualItem* FindById(std::intptr_t ManualId) const;
    TLxReadManualItem* Add(TLxReadManualItem* Item);
    TLxReadManualItem* GetItem(int Index) const { return ItemAs<TLxReadManualItem>(Index); }

    TLxReadAllManualCollection* All;
    win::BYTE NeedsRefresh = 1;

    // The trees' ticks: every manual deselected and unticked and NothingSelected set. The
    // list itself stays the selection for the current languages.
    void DeselectAll();
    // Selects and ticks the manual and clears NothingSelected; false when it is not listed.
    bool SelectById(std::intptr_t ManualId);
    bool NothingSelected = true;
};

class TLxReadAllManualCollection : public TOstObjectCollection {
public:
    TLxReadAllManualCollection();
    ~TLxReadAllManualCollection() override;

    void Clear() override;
    int AddItem(TLxReadManualItem* Item);
    // A manual with several series rows is kept once, with the first row's values.
    TLxReadManualItem* FindOrAdd(std::intptr_t ManualId, std::int32_t LangId, const QString& SeriesNames,
                                 std::intptr_t SeriesType, const QString& Caption, const QString& Key,
                                 win::BYTE Media, win::BYTE DocClass);
    bool SelectForLanguages(TLxReadManualItem* Item, const TLxLanguageSelection& Languages);
    TLxReadManualItem* FindById(std::intptr_t ManualId) const;
    // Name may be a page id: its model is the part before the first "-".
    TLxReadManualItem* FindByModel(const QString& Name) const;
    TLxReadManualItem* GetItem(int Index) const { return ItemAs<TLxReadManualItem>(Index); }

    TLxReadRefManualCollection* GetSelection() const { return FSelection.get(); }
    std::int32_t MainCount = 0;
    std::int32_t SecondCount = 0;

private:
    std::unique_ptr<TLxReadRefManualCollection> FSelection;
};
