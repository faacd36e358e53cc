#pragma once

// The tree queries' languages taken from a program's language manager.

#include "LxDBIndexCategoryTable.h"

#include "WinTypes.h"

#include <QString>

class TLxLanguageManager;

class TLxManagerCategoryLanguages : public TLxCategoryLanguages {
public:
    // The manager is not owned and must outlive this object; null gives empty names and
    // language 0.
    explicit TLxManagerCategoryLanguages(const TLxLanguageManager* Manager) : FManager(Manager) {}

    QString GetDocClassName(int DocClass, win::DWORD LangId) const override;
    // The main identifier of the manager's selection (the first one in two-language mode).
    win::DWORD GetMainLangId() const override;

private:
    const TLxLanguageManager* FManager;
};
