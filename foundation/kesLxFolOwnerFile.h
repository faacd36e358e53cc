#pragma once

// The owner file "folowner.xml" at the top of a data tree: which PC made the tree
// ("creator"), which owns it ("guid", an owner id), with which program version, and
// whether the tree may be used for sharing.
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <folowner ver="1">
//   <owner guid="..." canshared="true" newmaking="false" creator="PC..." version="..."
//          host="..." user="..." time="ONR-..." update="yyyy-mm-dd hh:nn:ss.zzz" />
//   </folowner>
//
// (the owner element on one line), UTF-8 with byte-order mark, CR LF after every line.
// PC ids are the "selfpc" guid of the data-location file.

#include "WinTime.h"
#include "WinTypes.h"

#include <QString>

#include <cstdint>

class TLxFovIOManager;

// Result flags of TLxFolOwnerFile::LoadFromFile.
using TLxFolOwnerFlags = win::WORD;
constexpr TLxFolOwnerFlags lofsNAMEGIVEN = 0x001;
constexpr TLxFolOwnerFlags lofsEXISTS = 0x002;
constexpr TLxFolOwnerFlags lofsLOADED = 0x004;
constexpr TLxFolOwnerFlags lofsOWNEDBYTHISPC = 0x008;
constexpr TLxFolOwnerFlags lofsINFOFAILED = 0x010;
constexpr TLxFolOwnerFlags lofsCREATEDBYTHISPC = 0x020;
constexpr TLxFolOwnerFlags lofsCANSHARE = 0x040;
constexpr TLxFolOwnerFlags lofsNEWMAKING = 0x080;
constexpr TLxFolOwnerFlags lofsSUPPORTED = 0x100;

// "<Path>/folowner.xml" when IsDatabaseFolder (Path is a tree's top folder), else that
// file of the tree below the share path Path; empty for a blank Path.
QString KesMakeOwnerFileName(const QString& Path, bool IsDatabaseFolder);

class TLxFolOwnerFile {
public:
    // Manager null means the process's manager (KesGetIOManager).
    explicit TLxFolOwnerFile(TLxFovIOManager* Manager = nullptr);

    // Contents empty, size -1, time 0, not loaded; file name and last error stay.
    void Clear();
    // Reads a private copy of the file (made in the temporary work folder, removed
    // again); every step is tried Retries + 1 times, 100 to 199 ms apart, while it
    // fails. A valid file fills the object; an invalid one leaves it cleared; a copy or
    // read that keeps failing leaves it as it was.
    TLxFolOwnerFlags LoadFromFile(const QString& FileName, int Retries);
    // LoadFromFile; whether the file exists.
    bool Load(const QString& FileName, int Retries);
    // Writes the object (this PC as creator) under a private name beside FileName and
    // publishes it by rename: with CreateOnly only when no file of that name exists (of
    // several PCs racing for one name exactly one succeeds), else replacing it at once,
    // keeping the old file as "<name>.R$$" until the new one stands. Refuses an empty
    // guid, a PC without an id (there would be no creator) and a file that another PC
    // created or a newer version wrote.
    bool SaveToFile(const QString& FileName, bool CreateOnly, int Retries);
    // True when FileName is missing or invalid; a valid file only when its version is
    // supported and this PC created it. A file that exists but cannot be read now is not
    // given up: False.
    bool CanUseFolder(const QString& FileName);

    bool IsCreatedByThisPC() const;
    // Created by this PC and its guid is this PC's id.
    bool IsOwnedByThisPC() const;
    bool CanShare() const;
    // False only when loaded with a "ver" above 1.
    bool IsSupportedVersion() const;
    // This object is owned by this PC and Other is the same write of the same owner:
    // creator, version and write stamp equal, guid equal ignoring case.
    bool IsSameOwner(const TLxFolOwnerFile* Other) const;

    const QString& GetFileName() const { return FFileName; }
    std::int64_t GetSize() const { return FSize; }
    win::TDateTime GetTime() const { return FTime; }
    bool GetLoaded() const { return FLoaded; }
    win::DWORD GetLastError() const { return FLastError; }
    TLxFovIOManager* GetManager() const;

    QString Creator;
    int Ver = 0;
    QString Version;
    QString Guid;
    QString Host;
    QString User;
    QString WriteStamp;
    bool CanShared = false;
    bool NewMaking = false;

    // How long one replace waits for a reader that holds the file open.
    int ReplaceTimeoutMs = 5000;

private:
    QString ThisPCId() const;
    // LoadFromFile; Unreadable tells that the file exists but could not be copied or read.
    TLxFolOwnerFlags Read(const QString& FileName, int Retries, bool& Unreadable);

    TLxFovIOManager* FManager;
    QString FFileName;
    std::int64_t FSize = -1;
    win::TDateTime FTime = 0;
    bool FLoaded = false;
    win::DWORD FLastError = 0;
};
