#pragma once

// The manuals of a job or a selection list: one item per stored manual with its check
// state, and per document-class slot the number of items and of selected items. Class 1
// counts in slot 4, as the two classes are one pair.

#include "OstListUtl.h"

#include <QString>

#include <cstdint>

class TLxSelManualItem : public TObject {
public:
    TLxSelManualItem(std::int32_t ManualId, std::uint32_t LangId, const QString& Model, const QString& Version,
                     const QString& Display, const QString& Caption, const QString& FilePath, std::uint8_t AuthorKind,
                     std::uint8_t ClassSlot, std::uint8_t DocClass, std::uint8_t Media);

    std::int32_t ManualId;
    std::uint32_t LangId;
    QString Model;
    QString Version;
    QString Display;
    QString Caption;
    QString FilePath;
    std::uint8_t AuthorKind;
    std::uint8_t ClassSlot;
    std::uint8_t DocClass;
    std::uint8_t Media;
    std::uint8_t ImageVariant = 0;
    bool Selected = false;
    // Kept by an export while it packs the manuals: the package was made.
    bool Done = false;
};

class TLxSelManualCollection : public TOstObjectCollection {
public:
    static constexpr int ClassSlots = 6;

    TLxSelManualCollection();
    ~TLxSelManualCollection() override;

    void Clear() override;

    TLxSelManualItem* Add(std::int32_t ManualId, std::uint32_t LangId, const QString& Model, const QString& Version,
                          const QString& Display, const QString& Caption, const QString& FilePath,
                          std::uint8_t AuthorKind, std::uint8_t DocClass, std::uint8_t Media);
    TLxSelManualItem* AddCopy(const TLxSelManualItem* Item);
    // Copies of Source's items whose class slot is in ClassMask (every item for 0).
    void AssignFiltered(const TLxSelManualCollection* Source, std::uint16_t ClassMask);
    void UpdateCounts();
    TLxSelManualItem* FindByModel(const QString& Model) const;
    TLxSelManualItem* FindById(std::int32_t ManualId) const;
    bool HasClassFourManuals() const;

    TLxSelManualItem* GetItem(int Index) const { return ItemAs<TLxSelManualItem>(Index); }
    std::int32_t GetClassCount(int Slot) const;
    std::int32_t GetSelectedClassCount(int Slot) const;

    static std::uint8_t SlotOfClass(int DocClass);

private:
    std::int32_t FCounts[ClassSlots] = {};
    std::int32_t FSelectedCounts[ClassSlots] = {};
};
