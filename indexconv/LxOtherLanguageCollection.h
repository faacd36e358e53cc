#pragma once

// The language mapping "language/others.xml" of the installed program's folder: for a
// language id, the id that replaces it in the index ("other" in the high 16 bits, the id
// below).

#include "OstListUtl.h"

#include <QString>

#include <cstdint>

class TLxOtherLanguageItem : public TObject {
public:
    TLxOtherLanguageItem() = default;
    TLxOtherLanguageItem(std::uint16_t LangId, std::uint32_t Other)
        : LangId(LangId), Value(std::int32_t((Other << 16) | LangId))
    {
    }
    std::uint16_t LangId = 0;
    std::int32_t Value = 0;
};

class TLxOtherLanguageCollection : public TOstObjectCollection {
public:
    // The folder of the installed viewer program; empty when it is not registered.
    TLxOtherLanguageCollection();
    // At least one entry read.
    bool LoadFromFile();
    int IndexOf(std::uint16_t LangId) const;
    // Only the low 16 bits of LangId count.
    TLxOtherLanguageItem* Find(std::int32_t LangId) const;
    TLxOtherLanguageItem* GetItem(int Index) const { return ItemAs<TLxOtherLanguageItem>(Index); }
    const QString& GetProgramFolder() const { return FProgramFolder; }

private:
    QString FProgramFolder;
};
