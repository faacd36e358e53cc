#pragma once

// Converting manual packages into installed manuals: checking a list of packages,
// extracting each accepted one into the database folders under its manual key,
// registering it in the index database and reporting to the calling window with
// "WM_LXDBCONV_RESMESSAGE" and result files; deleting the files of a manual version.
//
// A package is extracted under staging names beside its targets and checked first; the
// replaced version's rows are exchanged for the new ones in one transaction, and the
// files are put in place by rename. A failure at any step leaves the installed version
// whole.

#include "OstListUtl.h"

#include "WinTime.h"
#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class TLxOtherLanguageCollection;

// States of a check item.
constexpr win::BYTE lxcsNotJudged = 0;
constexpr win::BYTE lxcsNoFile = 1;
constexpr win::BYTE lxcsRefused = 2;
constexpr win::BYTE lxcsOlderInList = 3;
constexpr win::BYTE lxcsOlderThanInstalled = 4;
constexpr win::BYTE lxcsToConvert = 5;
constexpr win::BYTE lxcsFailed = 6;
constexpr win::BYTE lxcsConverted = 7;

class TLxConvCheckItem : public TObject {
public:
    explicit TLxConvCheckItem(const QString& FileName);
    ~TLxConvCheckItem() override;

    // Deletes the local copy of a package read from elsewhere.
    void RemoveCopy();

    QString PackageFile;
    QString ArchiveFile;
    QString Caption;
    QString Model;
    QString Display;
    std::int32_t VersionNumber = 0;
    std::int32_t InstalledNumber = 0;
    win::TDateTime Made = 0;
    win::DWORD LanguageId = 0; // as the package's description gives it
    win::BYTE State = lxcsNotJudged;
};

class TLxConvCheckCollection : public TOstObjectCollection {
public:
    TLxConvCheckItem* GetItem(int Index) const { return ItemAs<TLxConvCheckItem>(Index); }
    // By model, ignoring case: each item goes in front of the first earlier one whose
    // model is not smaller.
    void SortByModel();
    bool IsOlderInList(const TLxConvCheckItem* Item) const;
};

// Called before (Phase 0) and after (Phase 1) each item; False stops the list.
using TLxConvItemCallback =
    std::function<bool(void* Context, TLxConvCheckItem* Item, int Index, int Phase, int LastIndex)>;

// The number of manuals converted. Flags: the "RP" file and code 6 announce each package.
int ConvertManualList(win::HWND Owner, const QStringList& Packages, bool QueryMode, void* Context,
                      const TLxConvItemCallback& ItemCallback, QStringList& ConvertedModels, win::TDateTime Time,
                      bool Flags);
void KesCheckPackage(win::HWND Owner, int Position, int Total, TLxConvCheckItem* Item);
// Position is the current progress step; it grows by the steps done.
bool KesConvertManual(win::HWND Owner, const QString& PackageFile, const QString& ArchiveFile,
                      const TLxOtherLanguageCollection* OtherLanguages, QStringList& ConvertedModels, bool Flags,
                      win::TDateTime Time, int Total, int& Position);
// KesSendConvertResult at most once a second (codes 2 and 5 share one clock).
void KesSendConvertProgress(win::HWND Owner, std::uint32_t Code, int Position, bool Wait, int Total);

// The files of a manual version. KeepKey names a version whose files a variant mask
// must not take (the one just installed).
void KesDeleteManualFiles(const QString& Key, bool Shared, const QString& KeepKey = QString());
void KesDeleteOldPdf(const QString& Key, const QString& KeepKey = QString());
bool KesDeleteDatabaseFile(const QString& Path, bool Shared, bool WithVariants, const QString& KeepKey = QString());

// Sets the conversion log and writes its header (Reset starts a new file).
void KesBeginConvertLog(const QString& LogFile, bool Reset);
bool KesCopyIndexDatabaseToShare();

// "<regepub folder>CR<owner as 8 hex digits>.eres" and "RP...".
QString KesConvertResultFileName(const QString& Prefix, win::HWND Owner);

// The clock of the once-a-second rules in milliseconds (tests); null restores the system's.
void KesSetConvertClock(std::function<qint64()> Clock);
// Called with the name of each step a conversion passes ("extract", "extracted",
// "registered", "published", "done"), for tests that stop a converter there.
void KesSetConvertStepHook(std::function<void(const QString& Step)> Hook);
