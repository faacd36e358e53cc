#pragma once

// What a manual tab knows about the manual it shows: key, model, title, language,
// classes, the current page and the address it is to navigate to next, kept up to date
// as the user follows links into other manuals.

#include "LxCategoryTypeInfo.h"
#include "OstListUtl.h"

#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <memory>

class TLxReadManager;

class TLxReadManual : public TObject {
public:
    TLxReadManual();
    ~TLxReadManual() override;

    // Makes PageId the current page; a page of another manual refreshes the manual's
    // facts. OnChange fires in every case (not without a manager).
    void SetPage(const QString& PageId);
    // The facts of Model (the current model when empty) from the index; whether they
    // differ from those held. False, and nothing changed, when the index has no key.
    bool Refresh(const QString& Model);
    bool IsJoined();
    void SetManager(TLxReadManager* Manager) { FManager = Manager; }
    void SetPendingAddress(const QString& Url) { PendingAddress = Url; }

    TLxReadManager* GetManager() const { return FManager; }
    TLxCategoryTypeInfo* GetTypeInfo() const { return FTypeInfo.get(); }

    QString CurrentPage;
    std::int32_t TocId = 0;
    std::int32_t LanguageId = 0;
    std::int64_t Made = 0;
    win::BYTE AuthorKind = 0;
    win::BYTE DocClass = 0;
    win::BYTE MediaKind = 0;
    QString Key;
    QString Model;
    QString Title;
    QString PendingAddress;
    bool Changed = false;

    TOstNotifyEvent OnChange;

private:
    TLxReadManager* FManager = nullptr; // not owned
    std::unique_ptr<TLxCategoryTypeInfo> FTypeInfo;
};
