/*
 * Merges requested access entries into the access list of a file, folder or registry key and
 * writes the result back. The grant functions turn an account and a mask into a one-entry
 * collection; the set functions read the object's descriptor, hand it to OstBuildMergedDacl and
 * store the descriptor that comes out. For files and folders the merge can start from what the
 * parent folder passes down instead of from the object's own list. An entry whose account did not
 * resolve travels along this path but is never written. The default accounts and masks are shared
 * variables, read anew at each default grant.
 */
#include "OstSecUtl.h"

#include "OstIOUtl.h"
#include "OstSysUtl.h"

#include "WinError.h"

#include <QFileInfo>

#include <cstdlib>

using namespace win;

namespace {

// The default-access settings are set once on the main thread before files are made.
int defaultFolderAccount = 15;
DWORD defaultFolderMask = FILE_ALL_ACCESS;
int defaultFileAccount = 15;
DWORD defaultFileMask = FILE_ALL_ACCESS;
// The key defaults are constants; unlike those for folders and files they have no setter.
const int defaultKeyAccount = 1;
const DWORD defaultKeyMask = FILE_ALL_ACCESS;

// The position in this table is the account index that the settings use, so reordering or
// inserting would change what an index grants: 1 must stay S-1-1-0 and 15 must stay S-1-5-11. Slot
// 0 is null because index 0 means no account.
const char* const wellKnownAccounts[] = {
    nullptr,     "S-1-1-0",  "S-1-3-0",  "S-1-3-1",  "S-1-3-2",  "S-1-3-3",  "S-1-5-1",
    "S-1-5-2",   "S-1-5-3",  "S-1-5-4",  "S-1-5-6",  "S-1-5-7",  "S-1-5-8",  "S-1-5-9",
    "S-1-5-10",  "S-1-5-11", "S-1-5-13", "S-1-5-18", "S-1-5-19", "S-1-5-20",
};

// Callers report success without changing anything when this is false.
bool IsNtFamily()
{
    return OstGetPlatformId() == VER_PLATFORM_WIN32_NT;
}

// The flags a parent's entry gets on the object that inherits it; false when the
// object takes nothing from it.
bool InheritedFlags(BYTE parentFlags, bool isFolder, BYTE& flags)
{
    // The inherited mark is masked out first, so an entry the parent itself inherited is passed on
    // like one set on the parent directly. A parent's 0x13 is looked up as 0x03 and gives 0x13 on
    // a subfolder and 0x10 on a file.
    switch (parentFlags & ~INHERITED_ACE) {
    case 0x00: flags = 0x10; return true;
    case 0x01: flags = isFolder ? 0x19 : 0x10; return true;
    case 0x03: flags = isFolder ? 0x13 : 0x10; return true;
    // An entry for containers only: flags is filled in either way, but a file gets false and the
    // caller must then drop the entry.
    case 0x02: flags = 0x12; return isFolder;
    case 0x0B: flags = 0x1B; return isFolder;
    case 0x0A: flags = 0x12; return isFolder;
    case 0x09: flags = isFolder ? 0x19 : 0x10; return true;
    default: flags = parentFlags; return true;
    }
}

// The first entry of the caller's (not FromExisting) entries for that identifier.
int FindRequested(const std::vector<TOstAceItem>& entries, const QByteArray& sid)
{
    for (int i = 0; i < int(entries.size()); ++i) {
        const TOstAceItem& e = entries[std::size_t(i)];
        // The merge appends the object's existing entries to this same vector, so without the
        // FromExisting test an existing entry would be found as if it had been requested.
        if (!e.FromExisting && e.SidLength > 0 && EqualSid(e.Sid, sid))
            return i;
    }
    return -1;
}

} // namespace

void* OstAllocHeapBuffer(std::size_t Size)
{
    return Size == 0 ? nullptr : std::calloc(1, Size);
}

// Taking the pointer by reference lets it be cleared here, so a repeated call only frees null,
// which does nothing.
void OstFreeHeapString(void*& Buffer)
{
    std::free(Buffer);
    Buffer = nullptr;
}

// SidLength doubles as the validity mark: an identifier that fails IsValidSid gives length 0, and
// searches and the writing passes skip such an entry.
TOstAceItem::TOstAceItem(const ACE& Ace, bool FromExisting)
    : Sid(Ace.Sid),
      SidLength(IsValidSid(Ace.Sid) ? GetLengthSid(Ace.Sid) : 0),
      AceType(Ace.AceType),
      AceFlags(Ace.AceFlags),
      AccessMask(Ace.Mask),
      FromExisting(FromExisting)
{
    if (SidLength == 0)
        Sid.clear();
}

TOstAceItem::TOstAceItem(const QString& Account, BYTE AceType, BYTE AceFlags, DWORD AccessMask, bool FromExisting)
    : AceType(AceType), AceFlags(AceFlags), FromExisting(FromExisting)
{
    Sid = OstResolveAccountSid(Account);
    if (!Sid.isEmpty()) {
        SidLength = GetLengthSid(Sid);
        // The parameter hides the member of the same name, hence this->. The mask is set only for
        // a resolved account; otherwise it stays 0, and with SidLength 0 the entry neither removes
        // nor adds anything in a merge.
        this->AccessMask = AccessMask;
    }
}

TOstAceCollection::~TOstAceCollection()
{
    Clear();
}

void TOstAceCollection::Clear()
{
    while (!FItems.empty())
        FItems.pop_back();
}

TOstAceItem* TOstAceCollection::AddAce(const ACE* Ace, bool FromExisting)
{
    if (!Ace)
        return nullptr;
    return Append(new TOstAceItem(*Ace, FromExisting));
}

TOstAceItem* TOstAceCollection::Add(const QString& Account, BYTE AceType, BYTE AceFlags, DWORD AccessMask,
                                    bool FromExisting)
{
    if (Account.isEmpty())
        return nullptr;
    return Append(new TOstAceItem(Account, AceType, AceFlags, AccessMask, FromExisting));
}

// The returned pointer stays valid while the entry is in the list, because a growing vector moves
// the owning pointers and not the entries. Item must not be null: IndexOf and the merge
// dereference entries without a test.
TOstAceItem* TOstAceCollection::Append(TOstAceItem* Item)
{
    FItems.emplace_back(Item);
    return Item;
}

TOstAceItem* TOstAceCollection::GetItem(int Index) const
{
    if (Index < 0 || Index >= GetCount())
        return nullptr;
    return FItems[std::size_t(Index)].get();
}

// Requested and existing entries of one account are kept apart by the mark, so both can be in the
// list and each is found only with its own FromExisting value.
int TOstAceCollection::IndexOf(const QByteArray& Sid, bool FromExisting) const
{
    for (int i = 0; i < GetCount(); ++i) {
        const TOstAceItem* item = FItems[std::size_t(i)].get();
        if (item->FromExisting == FromExisting && item->SidLength > 0 && EqualSid(item->Sid, Sid))
            return i;
    }
    return -1;
}

// An index out of range is ignored. Later entries move down by one, so a loop that deletes should
// run from the end.
void TOstAceCollection::Delete(int Index)
{
    if (Index >= 0 && Index < GetCount())
        FItems.erase(FItems.begin() + Index);
}

TOstACLNewSDACL::TOstACLNewSDACL()
{
    InitializeSecurityDescriptor(&Descriptor, SECURITY_DESCRIPTOR_REVISION);
}

// The zeroed bytes are not yet a usable list; InitializeAcl has to write the header before entries
// can be added.
bool TOstACLNewSDACL::AllocDacl(DWORD Size)
{
    if (Size == 0)
        return false;
    Dacl = QByteArray(int(Size), '\0');
    return true;
}

QByteArray OstSidFromString(const QString& Text)
{
    QByteArray sid;
    if (Text.isEmpty() || !ConvertStringSidToSid(Text, &sid))
        return {};
    return sid;
}

QByteArray OstSidFromAccountName(const QString& Name)
{
    QByteArray sid;
    if (Name.isEmpty() || !LookupAccountName(QString(), Name, &sid))
        return {};
    return sid;
}

// Identifier text wins over an account name: a name is looked up only when the text does not
// convert, so a name that reads as an identifier is not searched as an account.
QByteArray OstResolveAccountSid(const QString& Account)
{
    QByteArray sid = OstSidFromString(Account);
    return sid.isEmpty() ? OstSidFromAccountName(Account) : sid;
}

std::unique_ptr<SECURITY_DESCRIPTOR> OstGetFileSecurityDacl(const QString& FileName)
{
    if (FileName.isEmpty())
        return nullptr;
    auto sd = std::make_unique<SECURITY_DESCRIPTOR>();
    if (!GetFileSecurity(OstAddLongPathPrefix(FileName), DACL_SECURITY_INFORMATION, sd.get()))
        return nullptr;
    return sd;
}

std::unique_ptr<SECURITY_DESCRIPTOR> OstGetKeySecurityDacl(HKEY Key)
{
    if (Key == 0)
        return nullptr;
    auto sd = std::make_unique<SECURITY_DESCRIPTOR>();
    if (RegGetKeySecurity(Key, DACL_SECURITY_INFORMATION, sd.get()) != ERROR_SUCCESS)
        return nullptr;
    return sd;
}

// The result points into Descriptor and is valid only as long as that lives. Present can be true
// although null is returned, namely when a list is marked present but its block is empty.
const QByteArray* OstGetDaclInfo(const SECURITY_DESCRIPTOR* Descriptor, ACL_SIZE_INFORMATION& SizeInfo,
                                 bool& Present, bool& Defaulted)
{
    SizeInfo = ACL_SIZE_INFORMATION();
    // An access list without entries consists of its 8-byte header alone.
    SizeInfo.AclBytesInUse = 8;
    Present = false;
    Defaulted = false;
    if (!Descriptor)
        return nullptr;
    QByteArray dacl;
    // The local copy only answers whether there is a list; the caller gets the address of the
    // descriptor's own block.
    if (!GetSecurityDescriptorDacl(*Descriptor, &Present, &dacl, &Defaulted) || !Present || dacl.isEmpty())
        return nullptr;
    ACL_SIZE_INFORMATION info;
    // The sizes go into a local first, so a failure leaves SizeInfo at its empty-list values.
    if (!GetAclInformation(Descriptor->Dacl, &info))
        return nullptr;
    SizeInfo = info;
    return &Descriptor->Dacl;
}

// Works in three steps: it sizes and initializes the new list, gathers the source entries next to
// the requested ones while dropping those that are removed or doubled, then writes the rest in
// order. Descriptor is needed even when the parent supplies the list, since its control bits are
// carried over at the end.
std::unique_ptr<TOstACLNewSDACL> OstBuildMergedDacl(const SECURITY_DESCRIPTOR* Descriptor,
                                                    const SECURITY_DESCRIPTOR* ParentDescriptor,
                                                    const TOstAceCollection* Entries, bool IsFolder)
{
    if (!Descriptor)
        return nullptr;
    auto result = std::make_unique<TOstACLNewSDACL>();

    const bool fromParent = ParentDescriptor != nullptr;
    ACL_SIZE_INFORMATION sourceInfo;
    bool present = false;
    bool defaulted = false;
    const QByteArray* source =
        OstGetDaclInfo(fromParent ? ParentDescriptor : Descriptor, sourceInfo, present, defaulted);

    // The merge works on its own copy: a caller may apply one list to many objects.
    std::vector<TOstAceItem> entries;
    // An upper bound for the new list, as the merge may drop entries but never adds others. Each
    // entry takes 8 bytes for header and mask plus its identifier. One S-1-5-11 entry has a
    // 12-byte identifier, so without a source list the size is 8 + 20 = 28; with a source of 28
    // bytes in use it is 8 + 28 + 20 = 56.
    DWORD size = 8 + (source ? sourceInfo.AclBytesInUse : 0);
    if (Entries) {
        for (int i = 0; i < Entries->GetCount(); ++i) {
            const TOstAceItem* item = Entries->GetItem(i);
            entries.push_back(*item);
            size += 8 + item->SidLength;
        }
    }
    // Access lists are sized in whole 4-byte units, so the sum is rounded up: 29 becomes 32.
    size = (size + 3) & ~DWORD(3);
    if (!result->AllocDacl(size) || !InitializeAcl(&result->Dacl, size, ACL_REVISION))
        return nullptr;

    for (DWORD i = 0; source && i < sourceInfo.AceCount; ++i) {
        ACE a;
        if (!GetAce(*source, i, &a))
            return nullptr;
        // The flags are passed by value and also returned into the same field, so from here on the
        // entry carries what the child would hold, and the comparisons below use those flags.
        if (fromParent && !InheritedFlags(a.AceFlags, IsFolder, a.AceFlags))
            continue;
        TOstAceItem existing(a, true);
        const int e = FindRequested(entries, a.Sid);
        if (e >= 0) {
            const TOstAceItem& wanted = entries[std::size_t(e)];
            // Mask 0 asks for removal. The requested entry stays in the vector, so it also removes
            // further source entries of the same account.
            if (wanted.AccessMask == 0)
                continue; // the account's existing entries go
            // An existing entry with another type or mask is kept and the requested one is written
            // as well; the merge does not replace one by the other.
            if (wanted.AceType == a.AceType && wanted.AccessMask == a.Mask) {
                bool same;
                // On a folder the inherited mark makes no difference: a requested 0x03 equals an
                // existing 0x03 or 0x13. On a file a requested 0 or 9 equals an existing 0x10,
                // which is what InheritedFlags gives a file.
                if (IsFolder)
                    same = wanted.AceFlags == a.AceFlags || BYTE(wanted.AceFlags | INHERITED_ACE) == a.AceFlags;
                else
                    same = (wanted.AceFlags == 0 || wanted.AceFlags == 9) && a.AceFlags == INHERITED_ACE;
                // The existing entry already grants this, so the requested one would only be a
                // duplicate. wanted refers into the vector and must not be used after this erase.
                if (same)
                    entries.erase(entries.begin() + e);
            }
        }
        entries.push_back(std::move(existing));
    }

    // Explicit entries before inherited ones, denials before grants within each.
    for (int pass = 0; pass < 4; ++pass) {
        // Passes 0 to 3 are explicit denials, explicit grants, inherited denials and inherited
        // grants. Windows reads a list from the top and lets the first deciding entry win, so the
        // order affects who gets access. Within a pass, requested entries precede existing ones.
        const bool inherited = pass >= 2;
        const BYTE type = (pass % 2 == 0) ? ACCESS_DENIED_ACE_TYPE : ACCESS_ALLOWED_ACE_TYPE;
        for (const TOstAceItem& item : entries) {
            if (item.AccessMask == 0 || item.AceType != type || item.SidLength == 0)
                continue;
            if (bool(item.AceFlags & INHERITED_ACE) != inherited)
                continue;
            bool ok;
            if (type == ACCESS_DENIED_ACE_TYPE) {
                ok = AddAccessDeniedAceEx(&result->Dacl, ACL_REVISION, item.AceFlags, item.AccessMask, item.Sid);
            } else {
                // A file has no children to pass entries to, so a grant keeps at most the
                // inherited mark: the 9 that OstGrantFileAccess requests for a file is written as
                // 0.
                const DWORD flags = IsFolder ? item.AceFlags : (inherited ? INHERITED_ACE : 0);
                ok = AddAccessAllowedAceEx(&result->Dacl, ACL_REVISION, flags, item.AccessMask, item.Sid);
            }
            if (!ok)
                return nullptr;
        }
    }

    if (!SetSecurityDescriptorDacl(&result->Descriptor, true, &result->Dacl, false))
        return nullptr;

    // The new descriptor starts without control bits. They are read from the object itself, not
    // from the parent, so that applying the list does not change how the object takes part in
    // inheritance.
    WORD control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(*Descriptor, &control, &revision))
        return nullptr;
    if (control & SE_DACL_AUTO_INHERITED) {
        if (!SetSecurityDescriptorControl(&result->Descriptor, SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED,
                                          SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED))
            return nullptr;
    } else if (control & SE_DACL_PROTECTED) {
        if (!SetSecurityDescriptorControl(&result->Descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
            return nullptr;
    }
    return result;
}

bool OstSetFileAccessEntries(const QString& Path, const TOstAceCollection* Entries, bool IsFolder, bool FromParent)
{
    if (Path.isEmpty() || !Entries)
        return false;
    if (!IsNtFamily())
        return true;
    // With a trailing separator, QFileInfo would take the folder itself for the containing path,
    // and the entries would be inherited from the wrong level.
    const QString p = OstExcludeTrailingBackslash(Path);
    std::unique_ptr<SECURITY_DESCRIPTOR> own = OstGetFileSecurityDacl(p);
    if (!own)
        return false;
    std::unique_ptr<SECURITY_DESCRIPTOR> parent;
    // If the parent's descriptor cannot be read, parent stays null and the merge uses the object's
    // own list.
    if (FromParent)
        parent = OstGetFileSecurityDacl(QFileInfo(p).absolutePath());
    std::unique_ptr<TOstACLNewSDACL> merged = OstBuildMergedDacl(own.get(), parent.get(), Entries, IsFolder);
    if (!merged)
        return false;
    return SetFileSecurity(OstAddLongPathPrefix(p), DACL_SECURITY_INFORMATION, merged->Descriptor);
}

// An empty collection is refused here, while OstSetFileAccessEntries accepts one, which with
// FromParent resets a file to what its parent passes down.
bool OstSetKeyAccessEntries(HKEY Root, const QString& SubKey, const TOstAceCollection* Entries)
{
    if (Root == 0 || SubKey.isEmpty() || !Entries || Entries->GetCount() == 0)
        return false;
    if (!IsNtFamily())
        return true;
    HKEY key = 0;
    if (RegOpenKeyEx(Root, SubKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        // The result is not tested, because the second attempt to open the key decides.
        OstEnablePrivilege(QStringLiteral("SeSecurityPrivilege"));
        if (RegOpenKeyEx(Root, SubKey, 0, WRITE_DAC, &key) != ERROR_SUCCESS)
            return false;
    }
    bool ok = false;
    if (std::unique_ptr<SECURITY_DESCRIPTOR> sd = OstGetKeySecurityDacl(key)) {
        // A key counts as a folder because it has subkeys; with false the inheritance flags of the
        // grants would be lost.
        if (std::unique_ptr<TOstACLNewSDACL> merged = OstBuildMergedDacl(sd.get(), nullptr, Entries, true))
            ok = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, merged->Descriptor) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return ok;
}

QString OstWellKnownAccountText(int Index)
{
    if (Index < 1 || Index >= int(sizeof wellKnownAccounts / sizeof wellKnownAccounts[0]))
        return {};
    return QString::fromLatin1(wellKnownAccounts[Index]);
}

void OstSetDefaultFolderAccount(int Index) { defaultFolderAccount = Index; }
void OstSetDefaultFolderAccessMask(DWORD Mask) { defaultFolderMask = Mask; }
void OstSetDefaultFileAccount(int Index) { defaultFileAccount = Index; }
void OstSetDefaultFileAccessMask(DWORD Mask) { defaultFileMask = Mask; }

// AccessMask 0 turns the grant into a removal of the account's entries.
bool OstGrantFileAccess(const QString& Path, const QString& Account, DWORD AccessMask, bool IsFolder, bool FromParent)
{
    if (Path.isEmpty() || Account.isEmpty())
        return false;
    if (!IsNtFamily())
        return true;
    TOstAceCollection entries;
    // On a folder, 0x03 passes the grant on to both files and subfolders.
    entries.Add(Account, ACCESS_ALLOWED_ACE_TYPE, IsFolder ? 0x03 : 0x09, AccessMask, false);
    return OstSetFileAccessEntries(Path, &entries, IsFolder, FromParent);
}

// The list is rebuilt from the parent, so entries set directly on the object are not kept. Account
// 0 switches the default grant off, and an unknown index yields an empty account, which
// OstGrantFileAccess refuses.
bool OstGrantDefaultAccess(const QString& Path, bool IsFolder)
{
    const int account = IsFolder ? defaultFolderAccount : defaultFileAccount;
    if (Path.isEmpty() || account == 0)
        return false;
    return OstGrantFileAccess(Path, OstWellKnownAccountText(account), IsFolder ? defaultFolderMask : defaultFileMask,
                              IsFolder, true);
}

bool OstGrantDefaultKeyAccess(HKEY Root, const QString& SubKey)
{
    if (defaultKeyAccount == 0)
        return false;
    // Machine-wide values (such as the program path that companion programs are started
    // from) must not become changeable by every user; per-user values live in HKCU.
    if (Root != HKEY_CURRENT_USER)
        return false;
    if (!IsNtFamily())
        return true;
    TOstAceCollection entries;
    entries.Add(OstWellKnownAccountText(defaultKeyAccount), ACCESS_ALLOWED_ACE_TYPE, CONTAINER_INHERIT_ACE,
                defaultKeyMask, false);
    return OstSetKeyAccessEntries(Root, SubKey, &entries);
}

bool OstEnablePrivilege(const QString& Name)
{
    HTOKEN token = NULL_HTOKEN;
    if (!OpenProcessToken(TOKEN_ALL_ACCESS, &token))
        return false;
    LUID luid;
    // The lookup fills luid, so the adjustment may run only after it has succeeded.
    bool ok = LookupPrivilegeValue(QString(), Name, &luid) &&
              AdjustTokenPrivileges(token, false, luid, SE_PRIVILEGE_ENABLED);
    CloseHandle(token);
    return ok;
}

// Asks for just the token rights needed to change a privilege, and can also turn one off.
bool OstSetPrivilege(const QString& Name, bool Enable)
{
    HTOKEN token = NULL_HTOKEN;
    if (!OpenProcessToken(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    LUID luid;
    bool ok = LookupPrivilegeValue(QString(), Name, &luid) &&
              AdjustTokenPrivileges(token, false, luid, Enable ? SE_PRIVILEGE_ENABLED : 0);
    CloseHandle(token);
    return ok;
}
