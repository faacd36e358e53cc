#pragma once

// Access entries and access lists: the entries to add, their merge into an object's
// existing list (or into what its parent folder passes down), writing the result back
// to a file, folder or registry key, the process-wide default accounts and masks, and
// the privileges of the own process.
//
// Identifiers, lists and descriptors are the layer's byte blocks (WinSecurity.h). On a
// file or folder the layer turns the list into POSIX modes and ACLs.

#include "OstListUtl.h"

#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinSecurity.h"
#include "WinTypes.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

// Blocks of the process heap, zero-filled; nothing for size 0. OstFreeHeapString frees
// the block and clears the variable.
void* OstAllocHeapBuffer(std::size_t Size);
void OstFreeHeapString(void*& Buffer);

// One access entry. AccessMask 0 marks an entry that removes the account's existing
// entries and is itself never written.
class TOstAceItem : public TObject {
public:
    TOstAceItem() = default;
    // Type, flags, mask and identifier of an existing entry.
    TOstAceItem(const win::ACE& Ace, bool FromExisting);
    // Account as identifier text (S-1-5-11, or a short form), else as account name. An
    // account that does not resolve leaves the entry without identifier and with mask 0.
    TOstAceItem(const QString& Account, win::BYTE AceType, win::BYTE AceFlags, win::DWORD AccessMask,
                bool FromExisting);

    QByteArray Sid;
    win::DWORD SidLength = 0;
    win::BYTE AceType = 0; // 0 allow, 1 deny
    win::BYTE AceFlags = 0;
    win::DWORD AccessMask = 0;
    bool FromExisting = false;
};

// An owning, ordered list of access entries.
class TOstAceCollection : public TObject {
public:
    TOstAceCollection() = default;
    ~TOstAceCollection() override;

    // Frees all entries, the last first.
    void Clear();
    // Null for no Ace / an empty Account.
    TOstAceItem* AddAce(const win::ACE* Ace, bool FromExisting);
    TOstAceItem* Add(const QString& Account, win::BYTE AceType, win::BYTE AceFlags, win::DWORD AccessMask,
                     bool FromExisting);
    // Takes ownership of Item.
    TOstAceItem* Append(TOstAceItem* Item);
    int GetCount() const { return int(FItems.size()); }
    // Null outside 0..Count-1.
    TOstAceItem* GetItem(int Index) const;
    // The first entry with an equal identifier and the same FromExisting mark; -1 when none.
    int IndexOf(const QByteArray& Sid, bool FromExisting) const;
    void Delete(int Index);

private:
    std::vector<std::unique_ptr<TOstAceItem>> FItems;
};

// A new absolute descriptor (revision 1) and the access list set into it.
class TOstACLNewSDACL : public TObject {
public:
    TOstACLNewSDACL();
    // A zero-filled access-list buffer of Size bytes.
    bool AllocDacl(win::DWORD Size);

    win::SECURITY_DESCRIPTOR Descriptor;
    QByteArray Dacl;
};

// Identifiers; empty when the text or name does not resolve.
QByteArray OstSidFromString(const QString& Text);
QByteArray OstSidFromAccountName(const QString& Name);
QByteArray OstResolveAccountSid(const QString& Account);

// Descriptors holding the access list only; null on failure.
std::unique_ptr<win::SECURITY_DESCRIPTOR> OstGetFileSecurityDacl(const QString& FileName);
std::unique_ptr<win::SECURITY_DESCRIPTOR> OstGetKeySecurityDacl(win::HKEY Key);
// The descriptor's access list, null when it has none (SizeInfo then 0, 8, 0).
const QByteArray* OstGetDaclInfo(const win::SECURITY_DESCRIPTOR* Descriptor, win::ACL_SIZE_INFORMATION& SizeInfo,
                                 bool& Present, bool& Defaulted);
// A new descriptor whose list merges Entries into the list of ParentDescriptor (as
// passed down to a child) when one is given, else into Descriptor's own list. Entries
// itself is left as it was. Null without Descriptor or on failure.
std::unique_ptr<TOstACLNewSDACL> OstBuildMergedDacl(const win::SECURITY_DESCRIPTOR* Descriptor,
                                                    const win::SECURITY_DESCRIPTOR* ParentDescriptor,
                                                    const TOstAceCollection* Entries, bool IsFolder);
// Applies Entries to a file or folder; with FromParent the result is what the parent
// passes down plus Entries.
bool OstSetFileAccessEntries(const QString& Path, const TOstAceCollection* Entries, bool IsFolder,
                             bool FromParent);
// Applies Entries to a registry key (merged into its own list).
bool OstSetKeyAccessEntries(win::HKEY Root, const QString& SubKey, const TOstAceCollection* Entries);

// Well-known accounts by the index of the default-access settings (1 Everyone ...
// 15 Authenticated Users ... 19 Network Service); empty for 0 or an unknown index.
QString OstWellKnownAccountText(int Index);

// Process-wide default access of new folders, files and registry keys. At start:
// account 15 (Authenticated Users) with 0x1F01FF for folders and files, 1 (Everyone)
// with 0x1F01FF for keys.
void OstSetDefaultFolderAccount(int Index);
void OstSetDefaultFolderAccessMask(win::DWORD Mask);
void OstSetDefaultFileAccount(int Index);
void OstSetDefaultFileAccessMask(win::DWORD Mask);

// One allow entry for Account with AccessMask: flags 3 on a folder, 9 on a file.
bool OstGrantFileAccess(const QString& Path, const QString& Account, win::DWORD AccessMask, bool IsFolder,
                        bool FromParent);
// The default access of that kind, merged into what the parent passes down.
bool OstGrantDefaultAccess(const QString& Path, bool IsFolder);
// The default registry access (container inherit) on a per-user key. Machine-wide keys
// stay writable by the installer only: for them nothing is granted and the result is
// False.
bool OstGrantDefaultKeyAccess(win::HKEY Root, const QString& SubKey);

// Privileges of the own process.
bool OstEnablePrivilege(const QString& Name);
bool OstSetPrivilege(const QString& Name, bool Enable);

// ---- Starting a program as the user who owns the desktop session ----
//
// An administrator's process starts it as that user (win::CreateProcessAsSessionUser);
// a process of that user starts it as itself. They fail without a session user, or
// when another ordinary user would be needed; callers then start the program plainly.
// CommandLine is a whole command line whose first word stands for the program (split
// as OstSplitCommandArguments does); FileName is the program, run in its own folder.
// LogonFlags: the user's own environment is always given. CreationFlags: 0x200 starts a
// new process group.

// The show command is kept for the callers' sake (see OstIOUtl).
struct TOstStartupInfo {
    int ShowCmd = 0;
};

bool OstStartProcessWithShellToken(const QString& FileName, const QString& CommandLine,
                                   const TOstStartupInfo& StartupInfo, win::PROCESS_INFORMATION& ProcessInfo,
                                   win::DWORD LogonFlags, win::DWORD CreationFlags);
bool OstStartProcessAsShellUser(const QString& FileName, const QString& CommandLine, int ShowCmd,
                                win::PROCESS_INFORMATION& ProcessInfo, win::DWORD LogonFlags,
                                win::DWORD CreationFlags);
// With WaitIdle the caller's messages are dispatched until the program is ready.
bool OstRunAsShellUser(const QString& FileName, const QString& CommandLine, int ShowCmd, bool WaitIdle,
                       win::DWORD LogonFlags, win::DWORD CreationFlags);
