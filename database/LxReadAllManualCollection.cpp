/*
 * Keeps the full list of manuals and, beside it, a selection list that points at the same items.
 * Manuals enter through FindOrAdd or AddItem; SelectForLanguages then puts those in a wanted
 * language into the selection and counts them. Selected, Ticked and UseCount live in the item, so
 * a change made through one list is seen through the other.
 */
#include "LxReadAllManualCollection.h"

// Model is derived from the key once, here; a later change of Key does not update it.
TLxReadManualItem::TLxReadManualItem(std::intptr_t AManualId, const QString& ASeriesNames, std::intptr_t ASeriesType,
                                     const QString& ACaption, const QString& AKey, win::BYTE AMedia,
                                     win::BYTE ADocClass, std::int32_t ALangId)
    : ManualId(AManualId),
      LangId(ALangId),
      DocClass(ADocClass),
      Media(AMedia),
      Key(AKey),
      Model(KesManualKeyToModel(AKey)),
      Caption(ACaption),
      SeriesType(ASeriesType),
      SeriesNames(ASeriesNames)
{
}

void TLxReadManualItem::AddModelType(const QString& Text)
{
    if (ModelTypes.isEmpty()) {
        ModelTypes = Text;
        return;
    }
    const QString slash = QStringLiteral("/");
    // The slashes make whole types compare: with "AB/CD" stored, "B" is sought as "/B/" in
    // "/AB/CD/" and is added, while "cd" is found and dropped.
    if ((slash + ModelTypes + slash).toUpper().contains((slash + Text + slash).toUpper()))
        return;
    ModelTypes += slash + Text;
}

// ---------------------------------------------------------------------------------

TLxReadRefManualCollection::TLxReadRefManualCollection(TLxReadAllManualCollection* AAll) : All(AAll)
{
    // The items belong to the full list, so clearing or destroying this one must not delete them.
    OwnsObjects = false;
}

void TLxReadRefManualCollection::ResetUseCounts()
{
    for (int i = 0; i < GetCount(); ++i)
        GetItem(i)->UseCount = 0;
    NeedsRefresh = 1;
}

TLxReadManualItem* TLxReadRefManualCollection::FindById(std::intptr_t ManualId) const
{
    if (ManualId <= 0)
        return nullptr;
    for (int i = 0; i < GetCount(); ++i) {
        if (GetItem(i)->ManualId == ManualId)
            return GetItem(i);
    }
    return nullptr;
}

void TLxReadRefManualCollection::DeselectAll()
{
    for (int i = 0; i < GetCount(); ++i) {
        GetItem(i)->Selected = 0;
        GetItem(i)->Ticked = 0;
    }
    NothingSelected = true;
}

bool TLxReadRefManualCollection::SelectById(std::intptr_t ManualId)
{
    TLxReadManualItem* item = FindById(ManualId);
    // Other manuals keep their ticks; for a single selection DeselectAll has to be called first.
    if (!item)
        return false;
    item->Selected = 1;
    item->Ticked = 1;
    NothingSelected = false;
    return true;
}

TLxReadManualItem* TLxReadRefManualCollection::Add(TLxReadManualItem* Item)
{
    TOstObjectCollection::Add(Item);
    return Item;
}

// ---------------------------------------------------------------------------------

TLxReadAllManualCollection::TLxReadAllManualCollection()
    : FSelection(std::make_unique<TLxReadRefManualCollection>(this))
{
}

TLxReadAllManualCollection::~TLxReadAllManualCollection()
{
    // The selection goes while its items still exist. FSelection is null from here on, which Clear
    // allows for.
    FSelection.reset();
    BeforeDestruction();
}

void TLxReadAllManualCollection::Clear()
{
    // The selection refers to the items: it goes first.
    if (FSelection)
        FSelection->Clear();
    TOstObjectCollection::Clear();
    MainCount = 0;
    SecondCount = 0;
}

int TLxReadAllManualCollection::AddItem(TLxReadManualItem* Item)
{
    return Add(Item);
}

TLxReadManualItem* TLxReadAllManualCollection::FindOrAdd(std::intptr_t ManualId, std::int32_t LangId,
                                                         const QString& SeriesNames, std::intptr_t SeriesType,
                                                         const QString& Caption, const QString& Key,
                                                         win::BYTE Media, win::BYTE DocClass)
{
    if (TLxReadManualItem* item = FindById(ManualId))
        return item;
    auto* item = new TLxReadManualItem(ManualId, SeriesNames, SeriesType, Caption, Key, Media, DocClass, LangId);
    Add(item);
    return item;
}

bool TLxReadAllManualCollection::SelectForLanguages(TLxReadManualItem* Item, const TLxLanguageSelection& Languages)
{
    if (!Item)
        return false;
    const win::DWORD main = KesSelectionMainLangId(Languages, false);
    bool isMain = KesSameLangId(win::DWORD(Item->LangId), main);
    bool isSecond = false;
    // The second language counts only in two-language mode, and a manual that fits both is counted
    // as main only.
    if (!isMain && Languages.Main == KesTwoLanguageId)
        isSecond = KesSameLangId(win::DWORD(Item->LangId), KesSelectionSecondLangId(Languages, false));
    if (!isMain && !isSecond)
        return false;
    // Nothing here looks for an earlier entry, so pass each manual once between two Clear calls or
    // its counter rises twice.
    FSelection->Add(Item);
    Item->Selected = 1;
    if (isMain)
        ++MainCount;
    else
        ++SecondCount;
    return true;
}

TLxReadManualItem* TLxReadAllManualCollection::FindById(std::intptr_t ManualId) const
{
    // An id of 0 or less finds nothing, so FindOrAdd makes a new item for such a row.
    if (ManualId <= 0)
        return nullptr;
    for (int i = 0; i < GetCount(); ++i) {
        if (GetItem(i)->ManualId == ManualId)
            return GetItem(i);
    }
    return nullptr;
}

TLxReadManualItem* TLxReadAllManualCollection::FindByModel(const QString& Name) const
{
    // The name takes the same conversion as the items' Model, so both sides compare in one form.
    // An empty result is refused, as it would match an item without a model.
    const QString model = KesManualKeyToModel(KesTextBeforeHyphen(Name));
    if (model.isEmpty())
        return nullptr;
    for (int i = 0; i < GetCount(); ++i) {
        if (GetItem(i)->Model.compare(model, Qt::CaseInsensitive) == 0)
            return GetItem(i);
    }
    return nullptr;
}
