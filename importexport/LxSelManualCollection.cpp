/*
 * Keeps a list of manuals with two tallies per class slot, one of all entries and one of the
 * selected ones. A slot is derived from the document class when an entry is added, and paired
 * classes share slot 4. Adding keeps the first tally current, but the second is filled only by
 * AssignFiltered and UpdateCounts. Code that changes Selected on an entry must therefore call
 * UpdateCounts before it relies on the selected counts or on HasClassFourManuals.
 */
#include "LxSelManualCollection.h"

#include "kesLxBase.h"

TLxSelManualItem::TLxSelManualItem(std::int32_t ManualId, std::uint32_t LangId, const QString& Model,
                                   const QString& Version, const QString& Display, const QString& Caption,
                                   const QString& FilePath, std::uint8_t AuthorKind, std::uint8_t ClassSlot,
                                   std::uint8_t DocClass, std::uint8_t Media)
    : ManualId(ManualId), LangId(LangId), Model(Model), Version(Version), Display(Display), Caption(Caption),
      FilePath(FilePath), AuthorKind(AuthorKind), ClassSlot(ClassSlot), DocClass(DocClass), Media(Media)
{
}

TLxSelManualCollection::TLxSelManualCollection()
{
    Clear();
}

TLxSelManualCollection::~TLxSelManualCollection()
{
    BeforeDestruction();
}

void TLxSelManualCollection::Clear()
{
    TOstObjectCollection::Clear();
    for (int i = 0; i < ClassSlots; ++i)
        FCounts[i] = FSelectedCounts[i] = 0;
}

// A class that is not paired is its own slot, so the result can lie at or above ClassSlots; code
// that indexes the tallies has to test for that.
std::uint8_t TLxSelManualCollection::SlotOfClass(int DocClass)
{
    return KesIsPairedDocClass(DocClass) ? 4 : std::uint8_t(DocClass);
}

TLxSelManualItem* TLxSelManualCollection::Add(std::int32_t ManualId, std::uint32_t LangId, const QString& Model,
                                              const QString& Version, const QString& Display, const QString& Caption,
                                              const QString& FilePath, std::uint8_t AuthorKind, std::uint8_t DocClass,
                                              std::uint8_t Media)
{
    const std::uint8_t slot = SlotOfClass(DocClass);
    auto* item =
        new TLxSelManualItem(ManualId, LangId, Model, Version, Display, Caption, FilePath, AuthorKind, slot, DocClass, Media);
    TOstObjectCollection::Add(item);
    // An entry whose slot is out of range stays in the list but is missing from the tallies, so
    // their sum can be below GetCount.
    if (slot < ClassSlots)
        ++FCounts[slot];
    return item;
}

// The slot is derived again from DocClass. ImageVariant and Selected are set afterwards because
// Add does not take them, and a selected copy is not yet in the selected tally; AssignFiltered
// adds it there.
TLxSelManualItem* TLxSelManualCollection::AddCopy(const TLxSelManualItem* Item)
{
    if (!Item)
        return nullptr;
    TLxSelManualItem* copy = Add(Item->ManualId, Item->LangId, Item->Model, Item->Version, Item->Display,
                                 Item->Caption, Item->FilePath, Item->AuthorKind, Item->DocClass, Item->Media);
    copy->ImageVariant = Item->ImageVariant;
    copy->Selected = Item->Selected;
    return copy;
}

// A mask of 0 takes everything. Otherwise bit n stands for slot n, not for an item kind, which is
// the slot plus 4: mask 0x11 keeps slots 0 and 4. A null Source leaves the collection unchanged.
// Source must be another collection, since this one is emptied before Source is read.
void TLxSelManualCollection::AssignFiltered(const TLxSelManualCollection* Source, std::uint16_t ClassMask)
{
    if (!Source)
        return;
    Clear();
    for (int i = 0; i < Source->GetCount(); ++i) {
        const TLxSelManualItem* item = Source->GetItem(i);
        if (ClassMask != 0 && (item->ClassSlot > 7 || !((ClassMask >> item->ClassSlot) & 1)))
            continue;
        const TLxSelManualItem* copy = AddCopy(item);
        if (copy->Selected && copy->ClassSlot < ClassSlots)
            ++FSelectedCounts[copy->ClassSlot];
    }
}

void TLxSelManualCollection::UpdateCounts()
{
    for (int i = 0; i < ClassSlots; ++i)
        FCounts[i] = FSelectedCounts[i] = 0;
    for (int i = 0; i < GetCount(); ++i) {
        const TLxSelManualItem* item = GetItem(i);
        if (item->ClassSlot >= ClassSlots)
            continue;
        ++FCounts[item->ClassSlot];
        if (item->Selected)
            ++FSelectedCounts[item->ClassSlot];
    }
}

// Ignores case and returns the first match in list order, so other versions or languages of the
// same model further down are not reached.
TLxSelManualItem* TLxSelManualCollection::FindByModel(const QString& Model) const
{
    if (Model.isEmpty())
        return nullptr;
    for (int i = 0; i < GetCount(); ++i)
        if (QString::localeAwareCompare(GetItem(i)->Model.toCaseFolded(), Model.toCaseFolded()) == 0)
            return GetItem(i);
    return nullptr;
}

TLxSelManualItem* TLxSelManualCollection::FindById(std::int32_t ManualId) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->ManualId == ManualId)
            return GetItem(i);
    return nullptr;
}

// Slot 4 also holds paired classes, so its tally alone does not prove that class 4 is present and
// the entries are searched. Once anything in slot 4 is selected, only selected entries count: a
// selected paired manual beside an unselected one of class 4 gives False.
bool TLxSelManualCollection::HasClassFourManuals() const
{
    const auto any = [this](bool SelectedOnly) {
        for (int i = 0; i < GetCount(); ++i) {
            const TLxSelManualItem* item = GetItem(i);
            if (item->DocClass == 4 && (!SelectedOnly || item->Selected))
                return true;
        }
        return false;
    };
    if (FSelectedCounts[4] > 0)
        return any(true);
    if (FCounts[4] > 0)
        return any(false);
    return false;
}

std::int32_t TLxSelManualCollection::GetClassCount(int Slot) const
{
    // Bit 7 and above drop out of a positive value, so 130 reads slot 2. The remainder keeps the
    // sign, so -1 stays -1 and gives 0.
    Slot %= 128;
    return Slot >= 0 && Slot < ClassSlots ? FCounts[Slot] : 0;
}

std::int32_t TLxSelManualCollection::GetSelectedClassCount(int Slot) const
{
    Slot %= 128;
    return Slot >= 0 && Slot < ClassSlots ? FSelectedCounts[Slot] : 0;
}
