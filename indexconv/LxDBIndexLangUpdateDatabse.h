#pragma once

// Repairs an index database after an installation over another version: every manual's
// language id is worked out again from its description and the installed "others.xml",
// every manual-bound table gets it in one transaction, the file is compacted, and the
// series rows are brought in step with the manual rows.

#include "LxDBIndexDatabseConv.h"
#include "LxOtherLanguageCollection.h"

#include "OstListUtl.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TLxDBIndexLangManualItem : public TObject {
public:
    TLxDBIndexLangManualItem(std::int32_t ManualId, std::int32_t LangId, const QString& Name)
        : ManualId(ManualId), Name(Name), LangId(LangId)
    {
    }
    std::int32_t ManualId = 0;
    QString Name;
    std::int32_t LangId = 0;
    // 0: no change.
    std::int32_t NewLangId = 0;
};

class TLxDBIndexLangManualCollection : public TOstObjectCollection {
public:
    explicit TLxDBIndexLangManualCollection(const QString& Folder) : FFolder(Folder) {}
    TLxDBIndexLangManualItem* Add(std::int32_t ManualId, const QString& Name, std::int32_t LangId);
    // The language id of the manual's description ("langid", else "lcid"); LangId is
    // only written on success.
    static bool ReadManualLangId(const QString& Name, std::int32_t& LangId);
    TLxDBIndexLangManualItem* GetItem(int Index) const { return ItemAs<TLxDBIndexLangManualItem>(Index); }

private:
    QString FFolder;
};

// Receives every log line; Abort stops the language update.
using TLxDBIndexLangLogEvent = std::function<void(void* Sender, const QString& Text, bool& Abort)>;
using TLxDBIndexLangLogProc = std::function<void(const QString& Text)>;

class TLxDBIndexLangUpdateDatabse : public TLxDBIndexDatabseConv {
public:
    explicit TLxDBIndexLangUpdateDatabse(const QString& FileName);
    // Unloads the engine library of the process.
    ~TLxDBIndexLangUpdateDatabse() override;

    // The number of manuals last counted (listed, needing a change, or rewritten).
    std::int32_t Execute(bool CheckDatabase, bool UseDataShare, bool UpdateSeries, const TLxDBIndexLangLogProc& LogProc,
                         bool& SeriesUpdated);
    bool Log(const QString& Text);
    std::int32_t LoadAllManuals();
    std::int32_t CheckUpdateManuals();
    // The TBL_MANUAL rows rewritten; all five tables change in one transaction or none.
    std::int32_t UpdateDatabaseManuals();
    std::int32_t UpdateTable(const QString& Table, const QString& KeyColumn, const QString& LangColumn);
    bool UpdateSeriresTable(bool UseDataShare, bool Apply, const TLxDBIndexLangLogProc& LogProc);

    // The last Execute found the manuals unreadable, or ids to change that it did not
    // commit: the repair is still to be done.
    bool RepairLeftUndone() const { return FLeftUndone; }

    TLxOtherLanguageCollection* GetOthers() const { return FOthers.get(); }
    TLxDBIndexLangManualCollection* GetManuals() const { return FManuals.get(); }

    TLxDBIndexLangLogEvent OnLog;

private:
    std::unique_ptr<TLxOtherLanguageCollection> FOthers;
    std::unique_ptr<TLxDBIndexLangManualCollection> FManuals;
    TLxDBIndexLangLogProc FLogProc;
    bool FFailed = false;
    bool FLeftUndone = false;
};
