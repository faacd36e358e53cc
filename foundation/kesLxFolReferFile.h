#pragma once

// The data-location file "<data root>folrefer.xml": where this PC keeps its data, what
// it shares over a network folder, and this PC's own identifier. It holds three data
// environments: 0 current, 1 newenv (being set up), 2 oldenv (replaced).
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <folrefer ver="1">
//   <selfpc guid="PC..." update="yyyy-mm-dd hh:nn:ss.zzz" />
//   <current local="/" share="false" sync="60" append="false" delete="false" overwrite="false" />
//   [<newenv ... />]   [<oldenv ... />]   only when they differ from current
//   </folrefer>
//
// UTF-8 with byte-order mark, CR LF after every line.

#include "WinTime.h"
#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <memory>

class TLxFovIOManager;
class TOstMLNode;

// Exclusive-control methods of a shared folder (indexes; the codes that travel between
// programs belong to the exclusion control).
enum TLxReferExCtrlMethod : win::BYTE {
    recmNONE = 0,
    recmEXC_DOCUMENT = 1,
    recmEXC_IMPORT = 2,
    recmEXC_EXPORT = 3,
    recmEXC_APPEND = 4,
    recmEXC_OVERWRITE = 5,
    recmEXC_FUZZY = 6,
    recmAST_EXTENDED = 7,
    recmAST_CHECKLIST = 8,
    recmAST_BOOKMARK = 9,
    recmAST_MEMO = 10,
    recmCHK_SYNC = 11,
};

// User-data kinds.
enum TLxUserDataKind : win::BYTE {
    ludkEXTENDED = 0,
    ludkCHECKLIST = 1,
    ludkBOOKMARK = 2,
    ludkMEMO = 3,
};

// Kinds of data an environment can share: bit numbers of a TLxFolReferKinds set, named
// in the file "document", "fuzzy", "chklist", "bookmark", "memo". The document kind
// covers the manuals, their databases and the index database.
constexpr int frdkDOCUMENT = 0;
constexpr int frdkFUZZY = 1;
constexpr int frdkCHKLIST = 2;
constexpr int frdkBOOKMARK = 3;
constexpr int frdkMEMO = 4;
using TLxFolReferKinds = win::BYTE;

// The "sync" value: index 0..4 of 30, 60, 180, 360 and 0 minutes (0: no periodic
// synchronisation). Any other text, or none, gives index 1.
int KesSyncIntervalIndex(const QString& Text);
// Minutes of the index in decimal; an index outside the table writes that of index 1.
QString KesSyncIntervalText(int Index);
int KesSyncIntervalMinutes(int Index);
// "database" and "copydata": kinds as a comma-separated list without blanks in the
// order above; reading lower-cases the trimmed text and finds each ",name," in
// ",text," (so blanks next to the commas make an item unreadable).
TLxFolReferKinds KesDatabaseKindsFromText(const QString& Text);
QString KesDatabaseKindsToText(TLxFolReferKinds Kinds);
// "true" in any letter case.
bool KesTextToBool(const QString& Text);
QString KesBoolToText(bool Value);
// Now in UTC as "yyyy-mm-dd hh:nn:ss.zzz": the "update" stamp of the data files.
QString KesUtcStampText();

// One data environment.
class TLxFolReferParam {
public:
    // Manager null means the process's manager (KesGetIOManager). Cleared.
    explicit TLxFolReferParam(TLxFovIOManager* Manager = nullptr);

    // Local drive := the manager's data drive, no share, sync index 1, options off.
    void Clear();
    // Every field but the manager; nothing for null.
    void Assign(const TLxFolReferParam* Source);

    // A non-empty PathOverride, or share flag on with a path and at least one kind.
    bool IsShared(const QString& PathOverride = QString()) const;
    // Bit Index (0..4) of the shared kinds; False for other indexes.
    bool HasDatabaseKind(int Index) const;
    // Sets or clears bit Index (0..4) of the shared kinds; other indexes change nothing.
    void SetDatabaseKind(int Index, bool On);
    bool IsSharedDatabaseKind(int Index) const;
    // Whether the data of an exclusive-control method (taken modulo 128) is shared.
    bool IsSharedFor(int Mode) const;
    // 0 document, 1 chklist, 2 bookmark, 3 memo shared; False for other kinds.
    bool IsUserDataShared(int Kind) const;
    // Whether the drive of Path (of the local field for an empty Path) is the drive of
    // the data root.
    bool IsThisPCDrive(const QString& Path = QString()) const;

    // The local drive root (a mount point, ending in '/'): blank gives the data drive,
    // anything else the drive that holds it.
    const QString& GetLocal() const { return FLocal; }
    void SetLocal(const QString& Text);
    // The share path: trimmed with a trailing '/'; blank gives empty.
    const QString& GetPath() const { return FPath; }
    void SetPath(const QString& Text);

    // Reads the direct child element Name of Node; False, fields untouched, when absent.
    bool LoadFromNode(const QString& Name, TOstMLNode* Node);
    // "<Name attributes />", the attributes of the file format in their order.
    QString WriteNode(const QString& Name) const;
    // Local, share flag and path equal (exactly); unless LocationOnly also the shared
    // kinds and the sync index. False for null.
    bool IsSame(const TLxFolReferParam* Other, bool LocationOnly) const;
    // How Other differs: 0 not (or only options), 1 local drive only, 2 sharing switched
    // on, 3 off, 4 share path or kinds changed, 5 only the sync interval of a share;
    // 6, 7, 8 as 2, 3, 4 with a changed local drive as well.
    int CompareChange(const TLxFolReferParam* Other) const;

    TLxFovIOManager* GetManager() const;

    bool Share = false;
    TLxFolReferKinds Database = 0;
    win::BYTE Sync = 1;
    bool Append = false;
    bool Delete = false; // only meaningful with Append
    bool Overwrite = false;
    TLxFolReferKinds CopyData = 0;

private:
    TLxFovIOManager* FManager;
    QString FLocal;
    QString FPath;
};

// The file with its three environments.
class TLxFolReferFile {
public:
    explicit TLxFolReferFile(TLxFovIOManager* Manager = nullptr);
    ~TLxFolReferFile();
    TLxFolReferFile(const TLxFolReferFile&) = delete;
    TLxFolReferFile& operator=(const TLxFolReferFile&) = delete;

    // Size -1, time 0, not loaded, ver 0, no PC id, environments cleared; the file name
    // and the last error stay.
    void Clear();
    // Reads the file (the text up to 3 times, 20 ms apart). False for a missing file
    // (cleared), a text that cannot be read (the object keeps what it held) and an
    // invalid file (cleared). A file of a newer version is read.
    bool LoadFromFile(const QString& FileName);
    // Writes the file under "<name>.W$$" and puts it in place by one atomic rename,
    // keeping the previous file as "<name>.R$$" until the new one stands. Makes the PC
    // id on the first write. False, the previous file untouched, when a line cannot be
    // written, the file must not be overwritten, or the rename fails.
    bool SaveToFile(const QString& FileName);
    // Whether FileName may be replaced: True for a missing or plainly invalid file and
    // for a file of a supported version; False for a newer version and for a file that
    // exists but cannot be read now.
    bool CanOverwrite(const QString& FileName);
    // "ver" below 2.
    bool IsSupportedVersion() const { return FVer < 2; }
    // Environment Index (taken modulo 128): 0 current, 1 newenv, 2 oldenv; null for
    // other values.
    TLxFolReferParam* GetParam(int Index) const;

    const QString& GetFileName() const { return FFileName; }
    std::int64_t GetSize() const { return FSize; }
    win::TDateTime GetTime() const { return FTime; }
    bool GetLoaded() const { return FLoaded; }
    win::DWORD GetLastError() const { return FLastError; }
    int GetVer() const { return FVer; }
    const QString& GetPCId() const { return FPCId; }
    void SetPCId(const QString& Id) { FPCId = Id; }

    // Reads of the text, the pause after a failed one, and how long each read waits for
    // a file that another handle holds.
    int ReadTries = 3;
    int ReadPauseMs = 20;
    int OpenTimeoutSeconds = 5;
    // How long the rename into place is repeated while a reader holds the file.
    int ReplaceTimeoutMs = 5000;

private:
    enum class TReadResult { Loaded, Missing, InfoFailed, Unreadable, Invalid };
    TReadResult Read(const QString& FileName);
    TLxFovIOManager* Manager() const;

    TLxFovIOManager* FManager;
    QString FFileName;
    std::int64_t FSize = -1;
    win::TDateTime FTime = 0;
    bool FLoaded = false;
    win::DWORD FLastError = 0;
    int FVer = 0;
    QString FPCId;
    std::unique_ptr<TLxFolReferParam> FParams[3];
};
