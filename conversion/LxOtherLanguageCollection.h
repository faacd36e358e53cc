#pragma once

// The language mapping "language/others.xml" of the program folder: for a language id,
// the id that replaces it in the index ("other" in the high 16 bits, the id below).

#include "OstListUtl.h"

#include <QString>

#include <cstdint>

class TLxOtherLanguageItem : public TObject {
public:
    std::uint16_t LangId = 0;
    std::int32_t Value = 0;
};

class TLxOtherLanguageCollection : public TOstObjectCollection {
public:
    // ProgramFolder empty: the folder of the running program.
    explicit TLxOtherLanguageCollection(const QString& ProgramFolder = QString());
    // At least one entry read.
    bool LoadFromFile();
    int IndexOf(std::uint16_t LangId) const;
    // Only the low 16 bits of LangId count.
    TLxOtherLanguageItem* Find(std::int32_t LangId) const;
    TLxOtherLanguageItem* GetItem(int Index) const { return ItemAs<TLxOtherLanguageItem>(Index); }

private:
    QString FProgramFolder;
};
