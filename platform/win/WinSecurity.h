#pragma once

// Security identifiers, access lists and descriptors in their Windows binary layout,
// the file and folder descriptors as they are mapped onto POSIX modes and ACLs, and the
// privileges of the own process.
//
// Identifiers are byte blocks (revision, count, 48-bit authority, 32-bit parts). The
// users and groups of this machine are S-1-22-1-<uid> and S-1-22-2-<gid>. An access list
// is a byte block of exactly its AclSize: an 8-byte header, the entries, free space.
//
// On files the suite's users are one group: allow entries for Everyone, Authenticated
// Users, Users or the file's own group grant the group class (and the owner, who belongs
// to them); others never get anything, so nothing becomes world-writable. A folder whose
// group may write becomes setgid, and its inheritable entries become the default ACL, so
// that what another process creates below it stays writable by the group.

#include "WinError.h"
#include "WinTypes.h"

#include <QByteArray>
#include <QString>

namespace win {

// Access rights.
constexpr DWORD DELETE = 0x00010000;
constexpr DWORD READ_CONTROL = 0x00020000;
constexpr DWORD WRITE_DAC = 0x00040000;
constexpr DWORD WRITE_OWNER = 0x00080000;
constexpr DWORD ACCESS_SYSTEM_SECURITY = 0x01000000;
constexpr DWORD MAXIMUM_ALLOWED = 0x02000000;
constexpr DWORD GENERIC_ALL = 0x10000000;
constexpr DWORD GENERIC_EXECUTE = 0x20000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD GENERIC_READ = 0x80000000;

constexpr DWORD FILE_READ_DATA = 0x0001;      // FILE_LIST_DIRECTORY on a folder
constexpr DWORD FILE_WRITE_DATA = 0x0002;     // FILE_ADD_FILE
constexpr DWORD FILE_APPEND_DATA = 0x0004;    // FILE_ADD_SUBDIRECTORY
constexpr DWORD FILE_READ_EA = 0x0008;
constexpr DWORD FILE_WRITE_EA = 0x0010;
constexpr DWORD FILE_EXECUTE = 0x0020;        // FILE_TRAVERSE
constexpr DWORD FILE_DELETE_CHILD = 0x0040;
constexpr DWORD FILE_READ_ATTRIBUTES = 0x0080;
constexpr DWORD FILE_WRITE_ATTRIBUTES = 0x0100;
constexpr DWORD FILE_ALL_ACCESS = 0x001F01FF;
constexpr DWORD FILE_GENERIC_READ = 0x00120089;
constexpr DWORD FILE_GENERIC_WRITE = 0x00120116;
constexpr DWORD FILE_GENERIC_EXECUTE = 0x001200A0;

// Identifiers.
constexpr int SECURITY_MAX_SID_SIZE = 68;
constexpr int SID_MAX_SUB_AUTHORITIES = 15;

enum WELL_KNOWN_SID_TYPE {
    WinNullSid = 0,
    WinWorldSid = 1,              // S-1-1-0 Everyone
    WinLocalSid = 2,              // S-1-2-0
    WinCreatorOwnerSid = 3,       // S-1-3-0
    WinCreatorGroupSid = 4,       // S-1-3-1
    WinInteractiveSid = 11,       // S-1-5-4
    WinAuthenticatedUserSid = 17, // S-1-5-11
    WinLocalSystemSid = 22,       // S-1-5-18
    WinLocalServiceSid = 23,      // S-1-5-19
    WinNetworkServiceSid = 24,    // S-1-5-20
    WinBuiltinAdministratorsSid = 26, // S-1-5-32-544
    WinBuiltinUsersSid = 27,      // S-1-5-32-545
};

enum SID_NAME_USE {
    SidTypeUser = 1,
    SidTypeGroup = 2,
    SidTypeDomain = 3,
    SidTypeAlias = 4,
    SidTypeWellKnownGroup = 5,
};

// The identifier of a well-known account; empty for a type this layer does not know.
QByteArray CreateWellKnownSid(WELL_KNOWN_SID_TYPE type);
// The identifiers of the running user and of a local user or group by number.
QByteArray CurrentUserSid();
QByteArray UnixUserSid(DWORD uid);
QByteArray UnixGroupSid(DWORD gid);

bool IsValidSid(const QByteArray& sid);
DWORD GetLengthSid(const QByteArray& sid);
bool EqualSid(const QByteArray& a, const QByteArray& b);
// "S-1-5-11", or one of the short forms WD AU SY BA BU CO CG IU LS NS.
bool ConvertStringSidToSid(const QString& text, QByteArray* sid);
bool ConvertSidToStringSid(const QByteArray& sid, QString* text);
// Names of the well-known accounts ("Everyone", "NT AUTHORITY\Authenticated Users",
// "BUILTIN\Users", ...), of the running user (also as <computer>\<user>) and of the
// local users and groups. systemName must be empty (the local system). Fails with 1332
// for a name that does not resolve.
bool LookupAccountName(const QString& systemName, const QString& accountName, QByteArray* sid,
                       QString* domain = nullptr, SID_NAME_USE* use = nullptr);

// Access lists.
constexpr DWORD ACL_REVISION = 2;
constexpr DWORD ACL_REVISION_DS = 4;
constexpr BYTE ACCESS_ALLOWED_ACE_TYPE = 0;
constexpr BYTE ACCESS_DENIED_ACE_TYPE = 1;
constexpr BYTE OBJECT_INHERIT_ACE = 0x01;
constexpr BYTE CONTAINER_INHERIT_ACE = 0x02;
constexpr BYTE NO_PROPAGATE_INHERIT_ACE = 0x04;
constexpr BYTE INHERIT_ONLY_ACE = 0x08;
constexpr BYTE INHERITED_ACE = 0x10;
constexpr BYTE VALID_INHERIT_FLAGS = 0x1F;

// One entry as GetAce gives it.
struct ACE {
    BYTE AceType = 0;
    BYTE AceFlags = 0;
    WORD AceSize = 0;
    DWORD Mask = 0;
    QByteArray Sid;
};

struct ACL_SIZE_INFORMATION {
    DWORD AceCount = 0;
    DWORD AclBytesInUse = 0;
    DWORD AclBytesFree = 0;
};

// A zero-filled list of size bytes (at least 8, a multiple of 4) of the given revision.
bool InitializeAcl(QByteArray* acl, DWORD size, DWORD revision);
bool IsValidAcl(const QByteArray& acl);
bool GetAclInformation(const QByteArray& acl, ACL_SIZE_INFORMATION* info);
bool GetAce(const QByteArray& acl, DWORD index, ACE* ace);
// Append one entry into the free space of the list; 1344 when it does not fit.
bool AddAccessAllowedAceEx(QByteArray* acl, DWORD revision, DWORD flags, DWORD mask, const QByteArray& sid);
bool AddAccessDeniedAceEx(QByteArray* acl, DWORD revision, DWORD flags, DWORD mask, const QByteArray& sid);

// Descriptors. An absolute descriptor whose parts are values.
constexpr DWORD SECURITY_DESCRIPTOR_REVISION = 1;
constexpr DWORD SECURITY_DESCRIPTOR_MIN_LENGTH = 20;
constexpr WORD SE_OWNER_DEFAULTED = 0x0001;
constexpr WORD SE_GROUP_DEFAULTED = 0x0002;
constexpr WORD SE_DACL_PRESENT = 0x0004;
constexpr WORD SE_DACL_DEFAULTED = 0x0008;
constexpr WORD SE_DACL_AUTO_INHERIT_REQ = 0x0100;
constexpr WORD SE_DACL_AUTO_INHERITED = 0x0400;
constexpr WORD SE_DACL_PROTECTED = 0x1000;
constexpr WORD SE_SELF_RELATIVE = 0x8000;

constexpr DWORD OWNER_SECURITY_INFORMATION = 0x1;
constexpr DWORD GROUP_SECURITY_INFORMATION = 0x2;
constexpr DWORD DACL_SECURITY_INFORMATION = 0x4;

struct SECURITY_DESCRIPTOR {
    BYTE Revision = 0; // 0 until initialised
    WORD Control = 0;
    QByteArray Owner;
    QByteArray Group;
    QByteArray Dacl; // meaningful with SE_DACL_PRESENT; empty there means a null list
};

bool InitializeSecurityDescriptor(SECURITY_DESCRIPTOR* sd, DWORD revision);
// dacl nullptr with present set gives a null list (no restriction).
bool SetSecurityDescriptorDacl(SECURITY_DESCRIPTOR* sd, bool present, const QByteArray* dacl, bool defaulted);
bool GetSecurityDescriptorDacl(const SECURITY_DESCRIPTOR& sd, bool* present, QByteArray* dacl, bool* defaulted);
bool GetSecurityDescriptorControl(const SECURITY_DESCRIPTOR& sd, WORD* control, DWORD* revision);
// Only the inheritance bits (auto-inherit request, auto-inherited, protected) may be set.
bool SetSecurityDescriptorControl(SECURITY_DESCRIPTOR* sd, WORD bitsOfInterest, WORD bitsToSet);

// The text form "O:<sid>G:<sid>D:<flags>(<type>;<flags>;<mask>;;;<sid>)...", as far as
// the parts above reach. Used by the registry to keep key descriptors.
bool ConvertSecurityDescriptorToStringSecurityDescriptor(const SECURITY_DESCRIPTOR& sd, DWORD information,
                                                         QString* text);
bool ConvertStringSecurityDescriptorToSecurityDescriptor(const QString& text, SECURITY_DESCRIPTOR* sd);

// The descriptor of a file or folder, made from its mode and ACLs: the owner's rights
// for its identifier, the group class for Authenticated Users, named ACL entries for
// their own identifiers; a folder's default ACL gives inheritable entries (for CREATOR
// OWNER, Authenticated Users, named entries), merged with the same access entry into
// one entry with object and container inherit. Rights that the parent folder's default
// ACL hands down (no more than it grants) carry the inherited bit.
bool GetFileSecurity(const QString& path, DWORD requested, SECURITY_DESCRIPTOR* sd);
// Applies the access list of sd (DACL_SECURITY_INFORMATION) as described above. Entries
// for SYSTEM, Administrators and unknown identifiers have no POSIX counterpart.
bool SetFileSecurity(const QString& path, DWORD information, const SECURITY_DESCRIPTOR& sd);

// Privileges of the own process: an administrator (effective user 0) holds all of them,
// everybody the few of a standard user. Enabling one that is not held succeeds with
// the last error 1300, as AdjustTokenPrivileges does.
struct LUID {
    DWORD LowPart = 0;
    LONG HighPart = 0;
};
constexpr DWORD SE_PRIVILEGE_ENABLED = 0x2;
constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x20;
constexpr DWORD TOKEN_QUERY = 0x8;
constexpr DWORD TOKEN_ALL_ACCESS = 0xF01FF;

enum class HTOKEN : std::uint32_t {};
constexpr HTOKEN NULL_HTOKEN = HTOKEN(0);

bool LookupPrivilegeValue(const QString& systemName, const QString& name, LUID* luid);
bool OpenProcessToken(DWORD desiredAccess, HTOKEN* token);
// Enables (SE_PRIVILEGE_ENABLED) or disables one privilege; disableAll drops them all.
bool AdjustTokenPrivileges(HTOKEN token, bool disableAll, const LUID& privilege, DWORD attributes);
bool IsPrivilegeEnabled(const LUID& privilege);
bool CloseHandle(HTOKEN token);

} // namespace win
