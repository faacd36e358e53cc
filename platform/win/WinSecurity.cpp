/*
 * Models Windows security objects on a POSIX system. Identifiers (SIDs) and access lists (ACLs)
 * are plain byte arrays in the Windows binary layout, checked by IsValidSid and WalkAcl before
 * their fields are used. GetFileSecurity turns a file's mode bits and POSIX ACLs into an access
 * list, and SetFileSecurity goes the other way, collecting entries into Grants, subtracting
 * denials and writing the ACL, the mode and a folder's default ACL. The text conversions build on
 * the same helpers. Token handles and the enabled privileges are process-wide state: tokenLock
 * guards the handle table, while the privilege mask is atomic.
 */
#include "WinSecurity.h"

#include "WinError.h"
#include "WinSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {

// ---- identifiers -------------------------------------------------------------------

QByteArray MakeSid(quint64 authority, std::initializer_list<DWORD> parts)
{
    // Layout: revision 1, the number of parts, six authority bytes with the highest first, then
    // each part as four bytes with the lowest first. MakeSid(5, {32, 544}) gives 01 02, 00 00 00
    // 00 00 05, 20 00 00 00, 20 02 00 00, which is 16 bytes.
    QByteArray sid;
    sid.append(char(1));
    sid.append(char(parts.size()));
    for (int i = 5; i >= 0; --i)
        sid.append(char((authority >> (8 * i)) & 0xFF));
    for (DWORD p : parts)
        for (int i = 0; i < 4; ++i)
            sid.append(char((p >> (8 * i)) & 0xFF));
    return sid;
}

// Reads bytes 2 to 7, highest first. Like SidPartCount and SidPart it does not check the length,
// so callers run IsValidSid beforehand.
quint64 SidAuthority(const QByteArray& sid)
{
    quint64 a = 0;
    for (int i = 2; i < 8; ++i)
        a = (a << 8) | quint8(sid.at(i));
    return a;
}

int SidPartCount(const QByteArray& sid)
{
    return quint8(sid.at(1));
}

// The index must be below SidPartCount. The casts to quint8 keep a byte of 0x80 or more from being
// sign-extended into the higher bits.
DWORD SidPart(const QByteArray& sid, int index)
{
    const char* p = sid.constData() + 8 + 4 * index;
    return DWORD(quint8(p[0])) | DWORD(quint8(p[1])) << 8 | DWORD(quint8(p[2])) << 16 | DWORD(quint8(p[3])) << 24;
}

// One row for an account that exists without a Unix user or group. A null alias means the text
// notation has no short form for it, and parts[1] counts only when partCount is 2.
struct KnownAccount {
    const char* name;
    const char* domain;
    const char* alias; // short form of the text notation
    SID_NAME_USE use;
    WELL_KNOWN_SID_TYPE type;
    quint64 authority;
    int partCount;
    DWORD parts[2];
};

constexpr int KnownCount = 12;

// Other code picks rows by position: 1, 5, 6 and 11 in IsBroad, 3 and 4 in Grant, 3 and 6 in
// GetFileSecurity. A new row therefore belongs at the end, with KnownCount raised to match.
const KnownAccount known[KnownCount] = {
    {"NULL SID", "", nullptr, SidTypeWellKnownGroup, WinNullSid, 0, 1, {0, 0}},
    {"Everyone", "", "WD", SidTypeWellKnownGroup, WinWorldSid, 1, 1, {0, 0}},
    {"LOCAL", "", nullptr, SidTypeWellKnownGroup, WinLocalSid, 2, 1, {0, 0}},
    {"CREATOR OWNER", "", "CO", SidTypeWellKnownGroup, WinCreatorOwnerSid, 3, 1, {0, 0}},
    {"CREATOR GROUP", "", "CG", SidTypeWellKnownGroup, WinCreatorGroupSid, 3, 1, {1, 0}},
    {"INTERACTIVE", "NT AUTHORITY", "IU", SidTypeWellKnownGroup, WinInteractiveSid, 5, 1, {4, 0}},
    {"Authenticated Users", "NT AUTHORITY", "AU", SidTypeWellKnownGroup, WinAuthenticatedUserSid, 5, 1, {11, 0}},
    {"SYSTEM", "NT AUTHORITY", "SY", SidTypeWellKnownGroup, WinLocalSystemSid, 5, 1, {18, 0}},
    {"LOCAL SERVICE", "NT AUTHORITY", "LS", SidTypeWellKnownGroup, WinLocalServiceSid, 5, 1, {19, 0}},
    {"NETWORK SERVICE", "NT AUTHORITY", "NS", SidTypeWellKnownGroup, WinNetworkServiceSid, 5, 1, {20, 0}},
    {"Administrators", "BUILTIN", "BA", SidTypeAlias, WinBuiltinAdministratorsSid, 5, 2, {32, 544}},
    {"Users", "BUILTIN", "BU", SidTypeAlias, WinBuiltinUsersSid, 5, 2, {32, 545}},
};

const KnownAccount& Known(int i)
{
    return known[i];
}

// Handles rows of one or two parts; a row with more would be cut to two.
QByteArray KnownSid(int i)
{
    const KnownAccount& k = Known(i);
    return k.partCount == 1 ? MakeSid(k.authority, {k.parts[0]}) : MakeSid(k.authority, {k.parts[0], k.parts[1]});
}

// The first part tells the kind: 1 for a user, 2 for a group. UnixUserSid and UnixGroupSid write
// it and UnixId checks it.
constexpr DWORD UnixAuthority = 22;

// Unix users and groups: S-1-22-1-<uid>, S-1-22-2-<gid>. Gives -1 for anything else.
qint64 UnixId(const QByteArray& sid, DWORD kind)
{
    // IsValidSid has to come first, because the readers after it index into the bytes. The 64-bit
    // result leaves room for each 32-bit id beside the -1 for no match.
    if (!IsValidSid(sid) || SidAuthority(sid) != UnixAuthority || SidPartCount(sid) != 2 || SidPart(sid, 0) != kind)
        return -1;
    return SidPart(sid, 1);
}

// ---- access lists ------------------------------------------------------------------

WORD Word(const QByteArray& b, int at)
{
    // Low byte first, as in all numbers of an access list. The caller makes sure that at + 1 lies
    // inside the array.
    return WORD(quint8(b.at(at)) | quint8(b.at(at + 1)) << 8);
}

DWORD Dword(const QByteArray& b, int at)
{
    return DWORD(Word(b, at)) | DWORD(Word(b, at + 2)) << 16;
}

void PutWord(QByteArray& b, int at, WORD v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

// Overwrites four existing bytes, low word first; the array must already be long enough.
void PutDword(QByteArray& b, int at, DWORD v)
{
    PutWord(b, at, WORD(v & 0xFFFF));
    PutWord(b, at + 2, WORD(v >> 16));
}

// Walks the entries; false when the list is not well formed. end = bytes in use.
bool WalkAcl(const QByteArray& acl, std::vector<ACE>* entries, int* end)
{
    // The 8-byte header holds the revision at byte 0, the total size at 2 and the entry count at
    // 4. Entries may already have been handed to the caller when a later one turns out to be
    // malformed, so they count only if the result is true.
    if (acl.size() < 8)
        return false;
    const int rev = quint8(acl.at(0));
    if (rev < 2 || rev > 4)
        return false;
    const int size = Word(acl, 2);
    // The stored size covers the free space after the last entry too, so it must equal the length
    // of the array exactly.
    if (size != acl.size() || size % 4 != 0)
        return false;
    const int count = Word(acl, 4);
    int pos = 8;
    for (int i = 0; i < count; ++i) {
        // The four bytes of type, flags and size must lie inside the list before they are read.
        if (pos + 4 > size)
            return false;
        ACE e;
        e.AceType = BYTE(acl.at(pos));
        e.AceFlags = BYTE(acl.at(pos + 1));
        e.AceSize = Word(acl, pos + 2);
        // An entry smaller than its own header, or one that reaches past the list, makes the whole
        // list invalid.
        if (e.AceSize < 4 || pos + e.AceSize > size)
            return false;
        // Entries of other types or too short for a mask and a SID are still passed on, with an
        // empty Sid, so that indexes and counts agree with the stored list. The minimum of 16 is
        // the 4-byte header, the mask and the 8 fixed bytes of a SID.
        if ((e.AceType == ACCESS_ALLOWED_ACE_TYPE || e.AceType == ACCESS_DENIED_ACE_TYPE) && e.AceSize >= 16) {
            e.Mask = Dword(acl, pos + 4);
            e.Sid = acl.mid(pos + 8, e.AceSize - 8);
            int need = 8 + quint8(e.Sid.at(1)) * 4;
            // Drops padding behind the SID. If its part count claims more bytes than the entry
            // has, nothing is cut and IsValidSid refuses it later.
            e.Sid.truncate(need);
        }
        if (entries)
            entries->push_back(e);
        pos += e.AceSize;
    }
    if (end)
        *end = pos;
    return true;
}

// Appends an entry behind the last one, in space that InitializeAcl reserved; the array does not
// grow. All checks come before the first write, so a refused entry leaves the list unchanged.
bool AddAce(QByteArray* acl, DWORD revision, BYTE type, DWORD flags, DWORD mask, const QByteArray& sid)
{
    int end = 0;
    if (!acl || !WalkAcl(*acl, nullptr, &end)) {
        SetLastError(ERROR_INVALID_ACL);
        return false;
    }
    if (!IsValidSid(sid)) {
        SetLastError(ERROR_INVALID_SID);
        return false;
    }
    if (revision < 2 || revision > 4 || (flags & ~DWORD(VALID_INHERIT_FLAGS))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // A SID's length is a multiple of 4, so entries stay aligned. Everyone has a 12-byte SID and
    // makes a 20-byte entry: a list of 28 bytes takes one of them, and a second fails because 28 +
    // 20 exceeds 28.
    const int aceSize = 8 + sid.size();
    if (end + aceSize > acl->size()) {
        SetLastError(ERROR_ALLOTTED_SPACE_EXCEEDED);
        return false;
    }
    QByteArray& a = *acl;
    a[end] = char(type);
    a[end + 1] = char(flags);
    PutWord(a, end + 2, WORD(aceSize));
    PutDword(a, end + 4, mask);
    for (int i = 0; i < sid.size(); ++i)
        a[end + 8 + i] = sid.at(i);
    // The count is what makes the new bytes part of the list for WalkAcl.
    PutWord(a, 4, WORD(Word(a, 4) + 1));
    // The list's revision is only ever raised, to the highest one asked for by an entry.
    if (DWORD(quint8(a.at(0))) < revision)
        a[0] = char(revision);
    SetLastError(ERROR_SUCCESS);
    return true;
}

// Adds up the exact size first, since AddAce cannot enlarge the list. The AceSize of the entries
// is ignored, which is why callers may leave it 0. No entries give an 8-byte list that grants
// nothing, which differs from an empty array, the sign of a null list.
QByteArray BuildAcl(const std::vector<ACE>& entries)
{
    int size = 8;
    for (const ACE& e : entries)
        size += 8 + e.Sid.size();
    QByteArray acl;
    InitializeAcl(&acl, DWORD(size), ACL_REVISION);
    for (const ACE& e : entries)
        AddAce(&acl, ACL_REVISION, e.AceType, e.AceFlags, e.Mask, e.Sid);
    return acl;
}

// ---- POSIX mapping -----------------------------------------------------------------

constexpr int R = 4, W = 2, X = 1;

// Full rights become FILE_ALL_ACCESS as a whole. Otherwise the rights are joined: 6 (read and
// write) gives generic read and write plus DELETE and FILE_DELETE_CHILD, and 0 gives an empty
// mask.
DWORD MaskFromBits(int bits)
{
    if (bits == (R | W | X))
        return FILE_ALL_ACCESS;
    DWORD m = 0;
    if (bits & R)
        m |= FILE_GENERIC_READ;
    if (bits & W)
        m |= FILE_GENERIC_WRITE | DELETE | FILE_DELETE_CHILD;
    if (bits & X)
        m |= FILE_GENERIC_EXECUTE;
    return m;
}

// Execute on a file follows its present mode; a folder may be entered by whoever may
// list it (everybody may bypass traverse checks on Windows).
int BitsFromMask(DWORD m, bool folder)
{
    // One telling right is enough for a bit; the full generic set is not required. For a file,
    // execute is never returned, so a mask made from 5 comes back as 4 and SetFileSecurity adds
    // the execute bit from the mode. For a folder, 4 comes back as 5.
    int bits = 0;
    if (m & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL))
        bits |= R;
    // Deleting children needs write permission on the folder under POSIX; for a file that right
    // has no meaning and is left out.
    if (m & (FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL | (folder ? FILE_DELETE_CHILD : 0)))
        bits |= W;
    if (folder && (bits & R || m & (FILE_EXECUTE | GENERIC_EXECUTE)))
        bits |= X;
    return bits;
}

// A POSIX ACL taken apart, each value a sum of R, W and X. While present is false the other fields
// say nothing about the file. A mask of 0 is a real mask that removes everything, so -1 marks its
// absence.
struct PosixAcl {
    bool present = false;
    int userObj = 0;
    int groupObj = 0;
    int other = 0;
    int mask = -1; // -1: no mask entry
    std::map<uid_t, int> users;
    std::map<gid_t, int> groups;
};

// A permission set that cannot be read counts as no rights.
int PermsOf(acl_entry_t entry)
{
    acl_permset_t ps;
    if (acl_get_permset(entry, &ps) != 0)
        return 0;
    int bits = 0;
    if (acl_get_perm(ps, ACL_READ) == 1)
        bits |= R;
    if (acl_get_perm(ps, ACL_WRITE) == 1)
        bits |= W;
    if (acl_get_perm(ps, ACL_EXECUTE) == 1)
        bits |= X;
    return bits;
}

// Returns a result with present false when the ACL cannot be read or has no entries; the latter is
// how libacl reports a folder without a default ACL. The bits are stored as they stand, with the
// mask kept apart for the caller to apply.
PosixAcl ReadAcl(const QByteArray& path, acl_type_t type)
{
    PosixAcl out;
    acl_t acl = acl_get_file(path.constData(), type);
    if (!acl)
        return out;
    acl_entry_t entry;
    int id = ACL_FIRST_ENTRY;
    int count = 0;
    while (acl_get_entry(acl, id, &entry) == 1) {
        // The first call must ask for the first entry and the later ones for the next; setting
        // this ahead of the continue below keeps the loop moving past an entry whose tag cannot be
        // read.
        id = ACL_NEXT_ENTRY;
        ++count;
        acl_tag_t tag;
        if (acl_get_tag_type(entry, &tag) != 0)
            continue;
        int bits = PermsOf(entry);
        switch (tag) {
        case ACL_USER_OBJ: out.userObj = bits; break;
        case ACL_GROUP_OBJ: out.groupObj = bits; break;
        case ACL_OTHER: out.other = bits; break;
        case ACL_MASK: out.mask = bits; break;
        case ACL_USER: {
            // The qualifier is a copy allocated by libacl, released with acl_free once the id has
            // been taken.
            auto* q = static_cast<uid_t*>(acl_get_qualifier(entry));
            if (q) {
                out.users[*q] = bits;
                acl_free(q);
            }
            break;
        }
        case ACL_GROUP: {
            auto* q = static_cast<gid_t*>(acl_get_qualifier(entry));
            if (q) {
                out.groups[*q] = bits;
                acl_free(q);
            }
            break;
        }
        default: break;
        }
    }
    acl_free(acl);
    out.present = count > 0;
    return out;
}

// Takes a pointer to the ACL because acl_create_entry may move it and update the handle. The
// qualifier points to a uid_t or gid_t for a named entry and is null for the owner, the owning
// group and others.
bool AddEntry(acl_t* acl, acl_tag_t tag, const void* qualifier, int bits)
{
    acl_entry_t entry;
    if (acl_create_entry(acl, &entry) != 0 || acl_set_tag_type(entry, tag) != 0)
        return false;
    if (qualifier && acl_set_qualifier(entry, qualifier) != 0)
        return false;
    acl_permset_t ps;
    if (acl_get_permset(entry, &ps) != 0 || acl_clear_perms(ps) != 0)
        return false;
    if (bits & R)
        acl_add_perm(ps, ACL_READ);
    if (bits & W)
        acl_add_perm(ps, ACL_WRITE);
    if (bits & X)
        acl_add_perm(ps, ACL_EXECUTE);
    return acl_set_permset(entry, ps) == 0;
}

// Builds an ACL that the caller must release with acl_free; null when a step fails. The mask in p
// is not used, since a new one is calculated.
acl_t MakeAcl(const PosixAcl& p)
{
    acl_t acl = acl_init(int(5 + p.users.size() + p.groups.size()));
    if (!acl)
        return nullptr;
    bool ok = AddEntry(&acl, ACL_USER_OBJ, nullptr, p.userObj) && AddEntry(&acl, ACL_GROUP_OBJ, nullptr, p.groupObj) &&
              AddEntry(&acl, ACL_OTHER, nullptr, p.other);
    for (const auto& [uid, bits] : p.users)
        ok = ok && AddEntry(&acl, ACL_USER, &uid, bits);
    for (const auto& [gid, bits] : p.groups)
        ok = ok && AddEntry(&acl, ACL_GROUP, &gid, bits);
    // Named entries are valid only together with a mask. The calculated mask is the union of the
    // group and named entries, so it takes nothing away: group 4 and a named user with 6 give a
    // mask of 6. Without named entries no mask is added and the ACL stays equivalent to mode bits.
    if (ok && (!p.users.empty() || !p.groups.empty()))
        ok = acl_calc_mask(&acl) == 0;
    if (!ok) {
        acl_free(acl);
        return nullptr;
    }
    return acl;
}

// Everyone, INTERACTIVE, Authenticated Users and Users are treated alike. Grant gives their rights
// to the owner and the owning group, and the POSIX class for others gets nothing from them.
bool IsBroad(const QByteArray& sid)
{
    static const QByteArray broad[] = {KnownSid(1), KnownSid(5), KnownSid(6), KnownSid(11)};
    for (const QByteArray& b : broad)
        if (sid == b)
            return true;
    return false;
}

// What a list grants, per POSIX class.
struct Grants {
    // The same structure collects allowed and denied rights. The flag any is set as soon as an
    // entry could be mapped, even if it carried no rights, and decides whether a folder gets a
    // default ACL.
    int owner = 0, group = 0;
    std::map<uid_t, int> users;
    std::map<gid_t, int> groups;
    bool any = false;
};

// Adds one entry's bits to the class its SID stands for. With inheritable set, the bits describe
// what is created below a folder later; otherwise they describe the object itself, and the two
// creator identifiers fall through and are ignored.
void Grant(Grants& g, const QByteArray& sid, int bits, bool inheritable, uid_t owner, gid_t group)
{
    static const QByteArray creatorOwner = KnownSid(3);
    static const QByteArray creatorGroup = KnownSid(4);
    if (IsBroad(sid)) {
        g.owner |= bits;
        g.group |= bits;
    } else if (inheritable && sid == creatorOwner) {
        g.owner |= bits;
    } else if (inheritable && sid == creatorGroup) {
        g.group |= bits;
    } else if (qint64 uid = UnixId(sid, 1); uid >= 0) {
        // On the object itself, its owner's SID means the owner class. In an inheritable list the
        // later creator may be someone else, so the same uid stays a named user: uid 1000 owning
        // the folder gives owner bits in the first case and users[1000] in the second.
        if (!inheritable && uid_t(uid) == owner)
            g.owner |= bits;
        else
            g.users[uid_t(uid)] |= bits;
    } else if (qint64 gid = UnixId(sid, 2); gid >= 0) {
        if (gid_t(gid) == group)
            g.group |= bits;
        else
            g.groups[gid_t(gid)] |= bits;
    } else {
        return; // SYSTEM, administrators, foreign identifiers
    }
    g.any = true;
}

// Takes denied bits away class by class and id by id: owner 7 with 2 denied leaves 5. It runs
// after all entries are collected, so their order in the list does not matter. An id that appears
// only in deny adds nothing.
void Deny(Grants& allow, const Grants& deny)
{
    allow.owner &= ~deny.owner;
    allow.group &= ~deny.group;
    for (auto& [uid, bits] : allow.users)
        if (auto it = deny.users.find(uid); it != deny.users.end())
            bits &= ~it->second;
    for (auto& [gid, bits] : allow.groups)
        if (auto it = deny.groups.find(gid); it != deny.groups.end())
            bits &= ~it->second;
}

DWORD FailFromErrno(const QString& path)
{
    return SetLastErrorFromErrno(path);
}

// ---- privileges --------------------------------------------------------------------

struct Privilege {
    // luid is also the bit number in enabledPrivileges and so has to stay below 64. Rows with
    // standardUser false can be changed only when IsUserAnAdmin agrees.
    const char* name;
    DWORD luid;
    bool standardUser;
};

const Privilege privileges[] = {
    {"SeSecurityPrivilege", 8, false},        {"SeTakeOwnershipPrivilege", 9, false},
    {"SeLoadDriverPrivilege", 10, false},     {"SeSystemtimePrivilege", 12, false},
    {"SeBackupPrivilege", 17, false},         {"SeRestorePrivilege", 18, false},
    {"SeShutdownPrivilege", 19, true},        {"SeDebugPrivilege", 20, false},
    {"SeChangeNotifyPrivilege", 23, true},    {"SeUndockPrivilege", 25, true},
    {"SeManageVolumePrivilege", 28, false},   {"SeImpersonatePrivilege", 29, false},
    {"SeIncreaseWorkingSetPrivilege", 33, true}, {"SeTimeZonePrivilege", 34, true},
    {"SeCreateSymbolicLinkPrivilege", 35, false},
};

// One mask for the whole process, whatever token is used to change it. It is atomic because it is
// read and changed without tokenLock.
std::atomic<quint64> enabledPrivileges{quint64(1) << 23}; // change notify, as on Windows
// Guards tokens and nextToken, which have to change together so that two threads do not get the
// same handle.
std::mutex tokenLock;
std::map<std::uint32_t, DWORD> tokens; // handle -> granted access
std::uint32_t nextToken = 0x400;

// Null for a number that is not in the table.
const Privilege* FindPrivilege(DWORD luid)
{
    for (const Privilege& p : privileges)
        if (p.luid == luid)
            return &p;
    return nullptr;
}

} // namespace

// ---- identifiers -------------------------------------------------------------------

QByteArray CreateWellKnownSid(WELL_KNOWN_SID_TYPE type)
{
    // Types without a row in the table give an empty array and set the last error; success leaves
    // the last error as it was.
    for (int i = 0; i < KnownCount; ++i)
        if (Known(i).type == type)
            return KnownSid(i);
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
}

QByteArray UnixUserSid(DWORD uid)
{
    return MakeSid(UnixAuthority, {1, uid});
}

QByteArray UnixGroupSid(DWORD gid)
{
    return MakeSid(UnixAuthority, {2, gid});
}

// Uses the effective user, the one new files belong to, rather than the real one.
QByteArray CurrentUserSid()
{
    return UnixUserSid(::geteuid());
}

// The length must match the part count exactly, so trailing bytes are refused: one part needs 12
// bytes, two need 16. Zero parts with 8 bytes are valid.
bool IsValidSid(const QByteArray& sid)
{
    if (sid.size() < 8 || quint8(sid.at(0)) != 1)
        return false;
    int n = quint8(sid.at(1));
    return n <= SID_MAX_SUB_AUTHORITIES && sid.size() == 8 + 4 * n;
}

DWORD GetLengthSid(const QByteArray& sid)
{
    return IsValidSid(sid) ? DWORD(sid.size()) : 0;
}

// False can mean different or invalid; the last error tells them apart. Valid SIDs have a single
// byte form, so comparing the arrays is enough.
bool EqualSid(const QByteArray& a, const QByteArray& b)
{
    if (!IsValidSid(a) || !IsValidSid(b)) {
        SetLastError(ERROR_INVALID_SID);
        return false;
    }
    SetLastError(ERROR_SUCCESS);
    return a == b;
}

// Accepts a short form such as BA or the full notation, in either letter case. On failure the
// caller's SID keeps its value.
bool ConvertStringSidToSid(const QString& text, QByteArray* sid)
{
    const QString t = text.trimmed();
    for (int i = 0; i < KnownCount; ++i)
        if (Known(i).alias && t.compare(QLatin1String(Known(i).alias), Qt::CaseInsensitive) == 0) {
            *sid = KnownSid(i);
            return true;
        }
    const QStringList parts = t.split(QLatin1Char('-'));
    // S-1-5-32-544 splits into five pieces; the first three are the letter, the revision and the
    // authority, so two parts remain. S-1-5 alone, with no parts, is accepted.
    bool ok = parts.size() >= 3 && parts.size() <= 3 + SID_MAX_SUB_AUTHORITIES &&
              parts[0].compare(QLatin1String("S"), Qt::CaseInsensitive) == 0 && parts[1] == QLatin1String("1");
    quint64 authority = 0;
    if (ok) {
        // Hexadecimal is accepted because ConvertSidToStringSid writes authorities from 2^32
        // upwards that way.
        authority = parts[2].startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? parts[2].mid(2).toULongLong(&ok, 16)
                                                                                   : parts[2].toULongLong(&ok, 10);
        // The authority has six bytes in the SID, hence the limit of 48 bits.
        ok = ok && authority < (quint64(1) << 48);
    }
    QByteArray out;
    if (ok) {
        out.append(char(1));
        out.append(char(parts.size() - 3));
        for (int i = 5; i >= 0; --i)
            out.append(char((authority >> (8 * i)) & 0xFF));
        for (int i = 3; ok && i < parts.size(); ++i) {
            // Digits only: the number parsers would take a sign or blanks.
            ok = !parts[i].isEmpty() && parts[i].size() <= 10;
            for (QChar c : parts[i])
                ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
            const quint64 v = ok ? parts[i].toULongLong() : 0;
            // Ten digits fit easily into 64 bits but can exceed a 32-bit part: 4294967295 passes
            // and 4294967296 is refused.
            ok = ok && v <= 0xFFFFFFFFull;
            for (int b = 0; b < 4; ++b)
                out.append(char((v >> (8 * b)) & 0xFF));
        }
    }
    if (!ok) {
        SetLastError(ERROR_INVALID_SID);
        return false;
    }
    *sid = out;
    return true;
}

// Writes the SID in full, not as a short form, so a user with uid 1000 becomes S-1-22-1-1000.
// ConvertStringSidToSid reads the result back.
bool ConvertSidToStringSid(const QByteArray& sid, QString* text)
{
    if (!IsValidSid(sid)) {
        SetLastError(ERROR_INVALID_SID);
        return false;
    }
    const quint64 a = SidAuthority(sid);
    QString t = QStringLiteral("S-1-") + (a < (quint64(1) << 32) ? QString::number(a)
                                                                  : QStringLiteral("0x") + QString::number(a, 16).toUpper());
    for (int i = 0; i < SidPartCount(sid); ++i)
        t += QLatin1Char('-') + QString::number(SidPart(sid, i));
    *text = t;
    return true;
}

// Tries the built-in accounts, the current user, Unix users and then Unix groups, and the first
// match wins; a user therefore hides a group of the same name. The sid pointer is required, while
// domain and use may be null.
bool LookupAccountName(const QString& systemName, const QString& accountName, QByteArray* sid, QString* domain,
                       SID_NAME_USE* use)
{
    // Accounts are looked up on this computer alone, so the name of another system finds nothing.
    if (!systemName.isEmpty() && systemName.compare(GetComputerName(), Qt::CaseInsensitive) != 0) {
        SetLastError(ERROR_NONE_MAPPED);
        return false;
    }
    QString dom, name = accountName.trimmed();
    // Splits at the first backslash: BUILTIN\Users gives the domain BUILTIN and the name Users.
    // Without one the domain stays empty and matches anywhere.
    int slash = name.indexOf(QLatin1Char('\\'));
    if (slash >= 0) {
        dom = name.left(slash);
        name = name.mid(slash + 1);
    }
    auto found = [&](const QByteArray& s, const QString& d, SID_NAME_USE u) {
        *sid = s;
        if (domain)
            *domain = d;
        if (use)
            *use = u;
        SetLastError(ERROR_SUCCESS);
        return true;
    };
    if (name.isEmpty()) {
        SetLastError(ERROR_NONE_MAPPED);
        return false;
    }
    // Checked before the Unix databases, so a plain name such as Users means the built-in group
    // even if a Unix account has that name.
    for (int i = 0; i < KnownCount; ++i) {
        const KnownAccount& k = Known(i);
        if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0 &&
            (dom.isEmpty() || dom.compare(QLatin1String(k.domain), Qt::CaseInsensitive) == 0))
            return found(KnownSid(i), QLatin1String(k.domain), k.use);
    }
    const QString computer = GetComputerName();
    const bool local = dom.isEmpty() || dom.compare(computer, Qt::CaseInsensitive) == 0;
    if (local && name.compare(GetUserName(), Qt::CaseInsensitive) == 0)
        return found(CurrentUserSid(), computer, SidTypeUser);
    const QByteArray native = name.toUtf8();
    // Holds the strings that the passwd or group record points to and serves both lookups in turn.
    // A record too large for it makes the call fail and counts as not found.
    char buffer[8192];
    if (local || dom.compare(QLatin1String("Unix User"), Qt::CaseInsensitive) == 0) {
        struct passwd pw, *pwFound = nullptr;
        if (::getpwnam_r(native.constData(), &pw, buffer, sizeof buffer, &pwFound) == 0 && pwFound)
            return found(UnixUserSid(pwFound->pw_uid), computer, SidTypeUser);
    }
    if (local || dom.compare(QLatin1String("Unix Group"), Qt::CaseInsensitive) == 0) {
        struct group gr, *grFound = nullptr;
        if (::getgrnam_r(native.constData(), &gr, buffer, sizeof buffer, &grFound) == 0 && grFound)
            return found(UnixGroupSid(grFound->gr_gid), computer, SidTypeGroup);
    }
    SetLastError(ERROR_NONE_MAPPED);
    return false;
}

// ---- access lists ------------------------------------------------------------------

bool InitializeAcl(QByteArray* acl, DWORD size, DWORD revision)
{
    // The size is stored in 16 bits and must be a multiple of 4, which makes 0xFFFC the largest. A
    // size below the 8-byte header has its own error code, even when another argument is wrong
    // too.
    if (!acl || size < 8 || size > 0xFFFC || size % 4 != 0 || revision < 2 || revision > 4) {
        SetLastError(size < 8 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
        return false;
    }
    // Discards the old contents and zeroes everything, which also sets the entry count to 0. The
    // full size is recorded at once, and AddAce later uses up the free space behind the header.
    acl->fill(0, int(size));
    (*acl)[0] = char(revision);
    PutWord(*acl, 2, WORD(size));
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool IsValidAcl(const QByteArray& acl)
{
    return WalkAcl(acl, nullptr, nullptr);
}

// A list of 100 bytes with one 20-byte entry reports 28 in use and 72 free. Entries of types other
// than allow and deny are counted as well.
bool GetAclInformation(const QByteArray& acl, ACL_SIZE_INFORMATION* info)
{
    std::vector<ACE> entries;
    int end = 0;
    if (!WalkAcl(acl, &entries, &end)) {
        SetLastError(ERROR_INVALID_ACL);
        return false;
    }
    info->AceCount = DWORD(entries.size());
    info->AclBytesInUse = DWORD(end);
    info->AclBytesFree = DWORD(acl.size() - end);
    return true;
}

// Walks the whole list for each call, since entries vary in size. A malformed list and an index
// past the end give the same error.
bool GetAce(const QByteArray& acl, DWORD index, ACE* ace)
{
    std::vector<ACE> entries;
    if (!WalkAcl(acl, &entries, nullptr) || index >= entries.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *ace = entries[index];
    return true;
}

bool AddAccessAllowedAceEx(QByteArray* acl, DWORD revision, DWORD flags, DWORD mask, const QByteArray& sid)
{
    return AddAce(acl, revision, ACCESS_ALLOWED_ACE_TYPE, flags, mask, sid);
}

// The entry goes to the end, behind any allowed ones already there; the list is not sorted.
// SetFileSecurity subtracts denials wherever they stand.
bool AddAccessDeniedAceEx(QByteArray* acl, DWORD revision, DWORD flags, DWORD mask, const QByteArray& sid)
{
    return AddAce(acl, revision, ACCESS_DENIED_ACE_TYPE, flags, mask, sid);
}

// ---- descriptors -------------------------------------------------------------------

bool InitializeSecurityDescriptor(SECURITY_DESCRIPTOR* sd, DWORD revision)
{
    // Resets all fields, so earlier contents are lost. The other descriptor functions use the
    // revision set here to recognise an initialized descriptor.
    if (!sd || revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *sd = SECURITY_DESCRIPTOR();
    sd->Revision = BYTE(revision);
    return true;
}

// Leaves the descriptor in one of three states: no list, a null list (present, but a null pointer
// was passed and Dacl stays empty), or a real list. A real list without entries has 8 bytes and
// grants nothing, whereas SetFileSecurity reads a null list as full rights.
bool SetSecurityDescriptorDacl(SECURITY_DESCRIPTOR* sd, bool present, const QByteArray* dacl, bool defaulted)
{
    if (!sd || sd->Revision != SECURITY_DESCRIPTOR_REVISION || (present && dacl && !IsValidAcl(*dacl))) {
        SetLastError(sd && sd->Revision ? ERROR_INVALID_ACL : ERROR_INVALID_SECURITY_DESCR);
        return false;
    }
    sd->Control &= WORD(~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
    sd->Dacl.clear();
    if (present) {
        sd->Control |= SE_DACL_PRESENT;
        if (dacl)
            sd->Dacl = *dacl;
        if (defaulted)
            sd->Control |= SE_DACL_DEFAULTED;
    }
    return true;
}

// present must not be null; dacl and defaulted may be. An empty array together with present set to
// true is the null list.
bool GetSecurityDescriptorDacl(const SECURITY_DESCRIPTOR& sd, bool* present, QByteArray* dacl, bool* defaulted)
{
    if (sd.Revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return false;
    }
    *present = sd.Control & SE_DACL_PRESENT;
    if (dacl)
        *dacl = *present ? sd.Dacl : QByteArray();
    if (defaulted)
        *defaulted = *present && (sd.Control & SE_DACL_DEFAULTED);
    return true;
}

bool GetSecurityDescriptorControl(const SECURITY_DESCRIPTOR& sd, WORD* control, DWORD* revision)
{
    if (sd.Revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return false;
    }
    *control = sd.Control;
    if (revision)
        *revision = sd.Revision;
    return true;
}

// Changes just the bits named in bitsOfInterest: passing SE_DACL_PROTECTED with bitsToSet 0 clears
// the protection and keeps the rest. SE_DACL_PRESENT and SE_DACL_DEFAULTED are refused here, since
// they have to agree with the Dacl field that SetSecurityDescriptorDacl fills.
bool SetSecurityDescriptorControl(SECURITY_DESCRIPTOR* sd, WORD bitsOfInterest, WORD bitsToSet)
{
    constexpr WORD settable = SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED | SE_DACL_PROTECTED | 0x0200 | 0x0800 |
                              0x2000;
    if (!sd || sd->Revision != SECURITY_DESCRIPTOR_REVISION || (bitsOfInterest & ~settable) || (bitsToSet & ~settable)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    sd->Control = WORD((sd->Control & ~bitsOfInterest) | (bitsToSet & bitsOfInterest));
    return true;
}

// Writes the requested sections in the order owner, group, access list. An owner or group without
// a valid SID is left out and the call still succeeds; a malformed list makes it fail with the
// text unchanged.
bool ConvertSecurityDescriptorToStringSecurityDescriptor(const SECURITY_DESCRIPTOR& sd, DWORD information, QString* text)
{
    QString out, s;
    if ((information & OWNER_SECURITY_INFORMATION) && ConvertSidToStringSid(sd.Owner, &s))
        out += QStringLiteral("O:") + s;
    if ((information & GROUP_SECURITY_INFORMATION) && ConvertSidToStringSid(sd.Group, &s))
        out += QStringLiteral("G:") + s;
    if ((information & DACL_SECURITY_INFORMATION) && (sd.Control & SE_DACL_PRESENT)) {
        out += QStringLiteral("D:");
        if (sd.Control & SE_DACL_PROTECTED)
            out += QStringLiteral("P");
        if (sd.Control & SE_DACL_AUTO_INHERIT_REQ)
            out += QStringLiteral("AR");
        if (sd.Control & SE_DACL_AUTO_INHERITED)
            out += QStringLiteral("AI");
        std::vector<ACE> entries;
        // An empty array is the null list and needs its own word, because a list without entries
        // is written as D: with nothing after its flags.
        if (sd.Dacl.isEmpty()) {
            out += QStringLiteral("NO_ACCESS_CONTROL");
        } else if (!WalkAcl(sd.Dacl, &entries, nullptr)) {
            SetLastError(ERROR_INVALID_ACL);
            return false;
        }
        for (const ACE& e : entries) {
            // Entries other than allow and deny, or without a valid SID, have no form here and are
            // skipped.
            if (e.AceType > ACCESS_DENIED_ACE_TYPE || !ConvertSidToStringSid(e.Sid, &s))
                continue;
            QString flags;
            if (e.AceFlags & OBJECT_INHERIT_ACE)
                flags += QStringLiteral("OI");
            if (e.AceFlags & CONTAINER_INHERIT_ACE)
                flags += QStringLiteral("CI");
            if (e.AceFlags & NO_PROPAGATE_INHERIT_ACE)
                flags += QStringLiteral("NP");
            if (e.AceFlags & INHERIT_ONLY_ACE)
                flags += QStringLiteral("IO");
            if (e.AceFlags & INHERITED_ACE)
                flags += QStringLiteral("ID");
            // The two empty fields between mask and SID belong to object entries, which are not
            // supported. Full access for Everyone, inherited by files and folders, becomes
            // (A;OICI;0x1f01ff;;;S-1-1-0).
            out += QStringLiteral("(%1;%2;0x%3;;;%4)")
                       .arg(e.AceType == ACCESS_ALLOWED_ACE_TYPE ? QStringLiteral("A") : QStringLiteral("D"), flags,
                            QString::number(e.Mask, 16), s);
        }
    }
    *text = out;
    return true;
}

// Parses into a local descriptor and copies it out at the end, so a failure leaves the caller's
// one unchanged. Each section starts with a letter and a colon; the SID and entry errors found
// inside are all reported as ERROR_INVALID_PARAMETER.
bool ConvertStringSecurityDescriptorToSecurityDescriptor(const QString& text, SECURITY_DESCRIPTOR* sd)
{
    SECURITY_DESCRIPTOR out;
    InitializeSecurityDescriptor(&out, SECURITY_DESCRIPTOR_REVISION);
    const QString t = text.trimmed();
    int pos = 0;
    auto fail = [] {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    };
    // Sections have no separator, so the next one is found by its letter and colon. In O:BAG:SY
    // the search from position 2 stops at the G at 4, which leaves BA as the owner. Without a
    // further section it returns the end of the text.
    auto nextSection = [&](int from) {
        for (int i = from; i + 1 < t.size(); ++i)
            if ((t[i] == QLatin1Char('O') || t[i] == QLatin1Char('G') || t[i] == QLatin1Char('D') ||
                 t[i] == QLatin1Char('S')) &&
                t[i + 1] == QLatin1Char(':'))
                return i;
        return int(t.size());
    };
    while (pos < t.size()) {
        if (pos + 1 >= t.size() || t[pos + 1] != QLatin1Char(':'))
            return fail();
        const QChar kind = t[pos];
        pos += 2;
        if (kind == QLatin1Char('O') || kind == QLatin1Char('G')) {
            int end = nextSection(pos);
            QByteArray sid;
            if (!ConvertStringSidToSid(t.mid(pos, end - pos), &sid))
                return fail();
            (kind == QLatin1Char('O') ? out.Owner : out.Group) = sid;
            pos = end;
        } else if (kind == QLatin1Char('D')) {
            out.Control |= SE_DACL_PRESENT;
            int paren = t.indexOf(QLatin1Char('('), pos);
            int flagsEnd = paren < 0 ? nextSection(pos) : paren;
            QString flags = t.mid(pos, flagsEnd - pos);
            bool nullDacl = flags.contains(QLatin1String("NO_ACCESS_CONTROL"));
            flags.remove(QLatin1String("NO_ACCESS_CONTROL"));
            if (flags.contains(QLatin1String("AR")))
                out.Control |= SE_DACL_AUTO_INHERIT_REQ;
            if (flags.contains(QLatin1String("AI")))
                out.Control |= SE_DACL_AUTO_INHERITED;
            flags.remove(QLatin1String("AR")).remove(QLatin1String("AI"));
            if (flags.contains(QLatin1Char('P')))
                out.Control |= SE_DACL_PROTECTED;
            pos = flagsEnd;
            std::vector<ACE> entries;
            while (pos < t.size() && t[pos] == QLatin1Char('(')) {
                int close = t.indexOf(QLatin1Char(')'), pos);
                if (close < 0)
                    return fail();
                const QStringList f = t.mid(pos + 1, close - pos - 1).split(QLatin1Char(';'));
                // Type, flags, rights, two object fields and the account. The object fields must
                // be there but their contents are not looked at.
                if (f.size() != 6)
                    return fail();
                ACE e;
                if (f[0] == QLatin1String("A"))
                    e.AceType = ACCESS_ALLOWED_ACE_TYPE;
                else if (f[0] == QLatin1String("D"))
                    e.AceType = ACCESS_DENIED_ACE_TYPE;
                else
                    return fail();
                static const std::pair<const char*, BYTE> flagNames[] = {
                    {"OI", OBJECT_INHERIT_ACE}, {"CI", CONTAINER_INHERIT_ACE}, {"NP", NO_PROPAGATE_INHERIT_ACE},
                    {"IO", INHERIT_ONLY_ACE},   {"ID", INHERITED_ACE}};
                for (int i = 0; i + 1 < f[1].size(); i += 2) {
                    bool known = false;
                    for (const auto& [name, bit] : flagNames)
                        if (f[1].mid(i, 2) == QLatin1String(name)) {
                            e.AceFlags |= bit;
                            known = true;
                        }
                    if (!known)
                        return fail();
                }
                // The rights field holds one of these names or a number. Names strung together,
                // such as GRGW, match no row and are no number, so the conversion fails.
                static const std::pair<const char*, DWORD> maskNames[] = {
                    {"FA", FILE_ALL_ACCESS}, {"KA", 0xF003F}, {"KR", 0x20019}, {"KW", 0x20006},
                    {"GA", GENERIC_ALL},     {"GR", GENERIC_READ}, {"GW", GENERIC_WRITE}, {"GX", GENERIC_EXECUTE}};
                bool ok = false;
                for (const auto& [name, value] : maskNames)
                    if (f[2] == QLatin1String(name)) {
                        e.Mask = value;
                        ok = true;
                    }
                if (!ok)
                    e.Mask = f[2].startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? f[2].mid(2).toUInt(&ok, 16)
                                                                                         : f[2].toUInt(&ok, 10);
                if (!ok || !ConvertStringSidToSid(f[5], &e.Sid))
                    return fail();
                entries.push_back(e);
                pos = close + 1;
            }
            // The word for a null list counts only when no entries follow; Dacl then stays empty.
            // A bare D: gives a list without entries instead, which grants nothing.
            if (!nullDacl || !entries.empty())
                out.Dacl = BuildAcl(entries);
            pos = nextSection(pos);
        } else {
            pos = nextSection(pos); // system lists are not kept
        }
    }
    *sd = out;
    return true;
}

// ---- files -------------------------------------------------------------------------

bool GetFileSecurity(const QString& path, DWORD requested, SECURITY_DESCRIPTOR* sd)
{
    // stat follows symbolic links, so the rights reported are those of the target.
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0) {
        FailFromErrno(path);
        return false;
    }
    SECURITY_DESCRIPTOR out;
    InitializeSecurityDescriptor(&out, SECURITY_DESCRIPTOR_REVISION);
    if (requested & OWNER_SECURITY_INFORMATION)
        out.Owner = UnixUserSid(st.st_uid);
    if (requested & GROUP_SECURITY_INFORMATION)
        out.Group = UnixGroupSid(st.st_gid);
    if (requested & DACL_SECURITY_INFORMATION) {
        const bool folder = S_ISDIR(st.st_mode);
        PosixAcl access = ReadAcl(native, ACL_TYPE_ACCESS);
        // Without a readable ACL the rights come from the mode. Its octal digits use the same
        // values as R, W and X, so 0750 gives 7, 5 and 0.
        if (!access.present) {
            access.userObj = (st.st_mode >> 6) & 7;
            access.groupObj = (st.st_mode >> 3) & 7;
            access.other = st.st_mode & 7;
        }
        // The mask limits named users, named groups and the owning group but not the owner, so
        // userObj is used without it below. Bits 7 under a mask of 5 leave 5.
        auto effective = [&](const PosixAcl& a, int bits) { return a.mask < 0 ? bits : bits & a.mask; };
        // Rights that the parent folder's default ACL hands down count as inherited.
        QString parentPath = QFileInfo(path).absolutePath();
        const PosixAcl parent = ReadAcl(QFile::encodeName(parentPath), ACL_TYPE_DEFAULT);
        // Files are usually created without execute even where the default ACL offers it, so that
        // bit is not compared for them.
        const int compared = folder ? (R | W | X) : (R | W);
        // Counts as handed down when no compared right exceeds the parent's. A file with 6 under a
        // parent's 7 is inherited; a folder with 7 under a parent's 5 is not, because write is
        // extra.
        auto handedDown = [&](int bits, int parentBits) {
            return parent.present && bits && !(bits & compared & ~parentBits);
        };
        auto parentUser = [&](uid_t uid) {
            auto it = parent.users.find(uid);
            return it == parent.users.end() ? 0 : effective(parent, it->second);
        };
        auto parentGroup = [&](gid_t gid) {
            auto it = parent.groups.find(gid);
            return it == parent.groups.end() ? 0 : effective(parent, it->second);
        };
        std::vector<ACE> entries;
        // A class without rights gets no entry, as there is nothing to allow. The size is left 0
        // because BuildAcl works it out.
        auto add = [&](const QByteArray& sid, int bits, BYTE flags, int parentBits) {
            if (bits)
                entries.push_back(ACE{ACCESS_ALLOWED_ACE_TYPE, BYTE(flags | (handedDown(bits, parentBits) ? INHERITED_ACE : 0)),
                                      0, MaskFromBits(bits), sid});
        };
        add(UnixUserSid(st.st_uid), access.userObj, 0, parent.userObj);
        for (const auto& [uid, bits] : access.users)
            add(UnixUserSid(uid), effective(access, bits), 0, parentUser(uid));
        // The owning group's rights appear under Authenticated Users, not under the group's own
        // SID. IsBroad recognises that identifier when the list is written back by
        // SetFileSecurity.
        add(KnownSid(6), effective(access, access.groupObj), 0, effective(parent, parent.groupObj));
        for (const auto& [gid, bits] : access.groups)
            add(UnixGroupSid(gid), effective(access, bits), 0, parentGroup(gid));
        if (folder) {
            const PosixAcl def = ReadAcl(native, ACL_TYPE_DEFAULT);
            std::vector<ACE> inherit;
            // Adds what a folder hands down to new contents. If an entry for the folder itself has
            // the same SID, mask and origin, it is extended with the inheritance flags; otherwise
            // a separate inherit-only entry is made. Group bits of 7 in both ACLs give one entry,
            // 5 for access and 7 by default give two.
            auto addInherit = [&](const QByteArray& sid, int bits, int parentBits) {
                if (!bits)
                    return;
                const DWORD mask = MaskFromBits(bits);
                const BYTE inherited = handedDown(bits, parentBits) ? INHERITED_ACE : 0;
                for (ACE& e : entries)
                    if (e.AceFlags == inherited && e.Mask == mask && e.Sid == sid && sid != KnownSid(3)) {
                        e.AceFlags |= OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
                        return;
                    }
                inherit.push_back(ACE{ACCESS_ALLOWED_ACE_TYPE,
                                      BYTE(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE | inherited), 0, mask,
                                      sid});
            };
            if (def.present) {
                // The owner entry of a default ACL applies to whoever creates something, not to
                // this folder's owner, so it is reported as CREATOR OWNER.
                addInherit(KnownSid(3), def.userObj, parent.userObj);
                for (const auto& [uid, bits] : def.users)
                    addInherit(UnixUserSid(uid), effective(def, bits), parentUser(uid));
                addInherit(KnownSid(6), effective(def, def.groupObj), effective(parent, parent.groupObj));
                for (const auto& [gid, bits] : def.groups)
                    addInherit(UnixGroupSid(gid), effective(def, bits), parentGroup(gid));
            }
            // Inherit-only entries follow those that apply to the folder itself.
            entries.insert(entries.end(), inherit.begin(), inherit.end());
        }
        // Set even if no class has rights; the list then has just its header and must not be taken
        // for a null list.
        out.Control |= SE_DACL_PRESENT;
        out.Dacl = BuildAcl(entries);
    }
    *sd = out;
    SetLastError(ERROR_SUCCESS);
    return true;
}

// Replaces the access rights of a file or folder with those of the descriptor's list. The access
// ACL and the mode are written before a folder's default ACL, so an error in the last step is
// returned with the first two already in force.
bool SetFileSecurity(const QString& path, DWORD information, const SECURITY_DESCRIPTOR& sd)
{
    if (sd.Revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0) {
        FailFromErrno(path);
        return false;
    }
    if (!(information & DACL_SECURITY_INFORMATION)) {
        SetLastError(ERROR_SUCCESS);
        return true; // owners and groups are not changed through here
    }
    const bool folder = S_ISDIR(st.st_mode);
    std::vector<ACE> entries;
    // A missing list and a null list both mean full rights, given here to the owner and the owning
    // group. Others get nothing in this case either.
    const bool nullDacl = !(sd.Control & SE_DACL_PRESENT) || sd.Dacl.isEmpty();
    if (!nullDacl && !WalkAcl(sd.Dacl, &entries, nullptr)) {
        SetLastError(ERROR_INVALID_ACL);
        return false;
    }
    Grants allow, deny, allowInherit, denyInherit;
    if (nullDacl) {
        allow.owner = allow.group = allowInherit.owner = allowInherit.group = R | W | X;
        allowInherit.any = folder;
    }
    for (const ACE& e : entries) {
        if (e.AceType > ACCESS_DENIED_ACE_TYPE || e.Sid.isEmpty())
            continue;
        const int bits = BitsFromMask(e.Mask, folder);
        const bool denied = e.AceType == ACCESS_DENIED_ACE_TYPE;
        // An entry can count twice: for the folder itself unless it is inherit-only, and for later
        // contents if it carries an inheritance flag. On a file the inheritance flags have no
        // effect.
        if (!(e.AceFlags & INHERIT_ONLY_ACE))
            Grant(denied ? deny : allow, e.Sid, bits, false, st.st_uid, st.st_gid);
        if (folder && (e.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)))
            Grant(denied ? denyInherit : allowInherit, e.Sid, BitsFromMask(e.Mask, true), true, st.st_uid, st.st_gid);
    }
    // Must follow the loop, so that a denial also reaches allowed rights listed after it.
    Deny(allow, deny);
    Deny(allowInherit, denyInherit);

    PosixAcl access;
    access.userObj = allow.owner;
    access.groupObj = allow.group;
    for (const auto& [uid, bits] : allow.users)
        if (bits)
            access.users[uid] = bits;
    for (const auto& [gid, bits] : allow.groups)
        if (bits)
            access.groups[gid] = bits;
    if (!folder) {
        // Execute rights of a file stay what they are.
        auto keepX = [](int& bits, bool x) { bits = (bits & (R | W)) | (x ? X : 0); };
        // BitsFromMask gives no execute bit for files, so without this step saving the rights of a
        // script would make it unusable. With mode 0750, owner 6 becomes 7 and group 4 becomes 5.
        // Named users and groups follow the group's execute bit.
        keepX(access.userObj, st.st_mode & S_IXUSR);
        keepX(access.groupObj, st.st_mode & S_IXGRP);
        for (auto& [uid, bits] : access.users)
            keepX(bits, st.st_mode & S_IXGRP);
        for (auto& [gid, bits] : access.groups)
            keepX(bits, st.st_mode & S_IXGRP);
    }

    // Named users or groups cannot be expressed in mode bits, so they depend on the ACL being
    // written; without them chmod alone can do the job.
    const bool extended = !access.users.empty() || !access.groups.empty();
    acl_t acl = MakeAcl(access);
    bool aclDone = acl && acl_set_file(native.constData(), ACL_TYPE_ACCESS, acl) == 0;
    // Saved at once, because acl_free may change errno.
    int aclErr = errno;
    if (acl)
        acl_free(acl);
    // Missing permission or a read-only file system ends the call. With other errors, such as a
    // file system without ACLs, it goes on to chmod as long as there are no named entries.
    if (!aclDone && (aclErr == EPERM || aclErr == EACCES || aclErr == EROFS)) {
        SetLastErrorFromErrno(aclErr, path);
        return false;
    }
    if (!aclDone && extended) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    // Owner 7 and group 5 give 0750. The digit for others stays 0, and of the special bits setgid
    // and sticky are kept.
    mode_t mode = mode_t((access.userObj << 6) | (access.groupObj << 3)) | (st.st_mode & (S_ISGID | S_ISVTX));
    // Once an ACL has a mask, the group digit of the mode shows that mask and chmod changes it. It
    // is therefore read back: with group 4 and a named user of 7 the digit is 7, and a chmod with
    // 4 would cut the user down to reading.
    if (aclDone && ::stat(native.constData(), &st) == 0)
        mode = (st.st_mode & 0770) | (st.st_mode & (S_ISGID | S_ISVTX));
    // A shared folder hands its group to what is created below it.
    if (folder && (access.groupObj & W))
        mode |= S_ISGID;
    if (::chmod(native.constData(), mode) != 0) {
        FailFromErrno(path);
        return false;
    }

    if (folder) {
        // With inheritable entries the folder gets a new default ACL. Without them the old one is
        // removed, so that new contents stop receiving its rights; it is no error if there was
        // none or the file system does not support it.
        if (allowInherit.any) {
            PosixAcl def;
            // Whoever creates something below keeps full use of it.
            def.userObj = R | W | X;
            // The class for others keeps its initial 0, so new contents are closed to them by
            // default.
            def.groupObj = allowInherit.group;
            for (const auto& [uid, bits] : allowInherit.users)
                if (bits)
                    def.users[uid] = bits;
            for (const auto& [gid, bits] : allowInherit.groups)
                if (bits)
                    def.groups[gid] = bits;
            acl_t d = MakeAcl(def);
            bool ok = d && acl_set_file(native.constData(), ACL_TYPE_DEFAULT, d) == 0;
            int err = errno;
            if (d)
                acl_free(d);
            // A file system without default ACLs does not make the call fail, as the folder's own
            // rights have been set by then.
            if (!ok && err != ENOTSUP && err != EOPNOTSUPP) {
                SetLastErrorFromErrno(err, path);
                return false;
            }
        } else if (acl_delete_def_file(native.constData()) != 0 && errno != ENOTSUP && errno != EOPNOTSUPP &&
                   errno != ENODATA) {
            FailFromErrno(path);
            return false;
        }
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

// ---- privileges --------------------------------------------------------------------

bool LookupPrivilegeValue(const QString& systemName, const QString& name, LUID* luid)
{
    // Privileges are known for this computer alone; an empty system name means the same. The
    // number found is the one AdjustTokenPrivileges expects back.
    if (systemName.isEmpty() || systemName.compare(GetComputerName(), Qt::CaseInsensitive) == 0)
        for (const Privilege& p : privileges)
            if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0) {
                luid->LowPart = p.luid;
                luid->HighPart = 0;
                SetLastError(ERROR_SUCCESS);
                return true;
            }
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return false;
}

// A token is just a number that leads to the access asked for. Each one stays in the table until
// CloseHandle removes it.
bool OpenProcessToken(DWORD desiredAccess, HTOKEN* token)
{
    std::lock_guard<std::mutex> guard(tokenLock);
    std::uint32_t h = nextToken++;
    // Full access is stored as all bits, so that any later test for a single right succeeds.
    tokens[h] = desiredAccess == TOKEN_ALL_ACCESS ? 0xFFFFFFFF : desiredAccess;
    *token = HTOKEN(h);
    SetLastError(ERROR_SUCCESS);
    return true;
}

// Changes the process-wide mask; the token serves only to check the right to do so. The return
// value alone does not tell whether the privilege was changed.
bool AdjustTokenPrivileges(HTOKEN token, bool disableAll, const LUID& privilege, DWORD attributes)
{
    {
        // The lock covers the handle check and ends with this block, so IsUserAnAdmin runs without
        // it.
        std::lock_guard<std::mutex> guard(tokenLock);
        auto it = tokens.find(std::uint32_t(token));
        if (it == tokens.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        if (!(it->second & TOKEN_ADJUST_PRIVILEGES)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
    }
    // Clears the whole mask, including the change notify bit that is set at the start; the
    // privilege argument is ignored.
    if (disableAll) {
        enabledPrivileges = 0;
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    const Privilege* p = privilege.HighPart == 0 ? FindPrivilege(privilege.LowPart) : nullptr;
    if (!p) {
        SetLastError(ERROR_NO_SUCH_PRIVILEGE);
        return false;
    }
    // Returns true although nothing was changed, as Windows does. Callers have to look for
    // ERROR_NOT_ALL_ASSIGNED in the last error.
    if (!p->standardUser && !IsUserAnAdmin()) {
        SetLastError(ERROR_NOT_ALL_ASSIGNED);
        return true;
    }
    // SeShutdownPrivilege with number 19 uses bit 19, the value 0x80000. Leaving
    // SE_PRIVILEGE_ENABLED out of the attributes switches the privilege off.
    const quint64 bit = quint64(1) << p->luid;
    if (attributes & SE_PRIVILEGE_ENABLED)
        enabledPrivileges |= bit;
    else
        enabledPrivileges &= ~bit;
    SetLastError(ERROR_SUCCESS);
    return true;
}

// Needs no token, as the mask belongs to the process. The limit of 64 must be tested before the
// shift, which is undefined for larger counts; such numbers are reported as not enabled.
bool IsPrivilegeEnabled(const LUID& privilege)
{
    return privilege.HighPart == 0 && privilege.LowPart < 64 && (enabledPrivileges & (quint64(1) << privilege.LowPart));
}

// Forgets the handle but leaves the privileges enabled through it as they are. Closing the same
// token twice fails with ERROR_INVALID_HANDLE.
bool CloseHandle(HTOKEN token)
{
    std::lock_guard<std::mutex> guard(tokenLock);
    if (tokens.erase(std::uint32_t(token)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

} // namespace win
