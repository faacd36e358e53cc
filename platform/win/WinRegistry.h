#pragma once

// The registry: HKEY_LOCAL_MACHINE is the machine hive (MachineHivePath), HKEY_CURRENT_USER
// the user's (UserHivePath). Each hive is one text file of keys and typed values:
//
//   FOLVANE HIVE 1 <write stamp>
//   [Software\HARVENKO\Folvane Viewer]
//   @id=5be1f0c2d37a9e41
//   @security="D:(A;CI;0xf003f;;;S-1-1-0)"
//   "AppMain"=sz:"/opt/folvane/lxreader"
//   "Count"=dword:0000000a
//   @=hex(3):0102
//
// Key and value names compare without regard to case and keep the case they were
// created with; sub-keys list in the order of their folded names, values in the order
// they were created. Every change is made under an exclusive lock of <hive>.lck by
// writing the whole hive under a temporary name and renaming it into place, so other
// processes see it at once; a reader re-reads the file whenever another file took its
// place or its size or times changed, and parses it again when its write stamp did. A
// writer killed in the middle leaves the hive as it was and its temporary file, which the
// next writer removes. RegFlushKey makes the hive durable.
//
// A key carries an identity (@id) from its first write, so that a handle stays with the
// key it opened: once that key is deleted the handle gives 1018, even after another key
// was made under the same name. A hive whose file (or folder) the user
// cannot write refuses every write and every open for writing with 5.
//
// Results are Windows error codes: 0, 2 (no such key or value), 5, 6 (bad handle),
// 87, 234 (buffer too small), 259 (no more items), 1018 (the key was deleted).

#include "WinSecurity.h"
#include "WinTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace win {

using HKEY = std::uint32_t;
using REGSAM = DWORD;

constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;
constexpr HKEY HKEY_USERS = 0x80000003;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100; // one view here: accepted and ignored
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Key paths are backslash separated, relative to root (a predefined key or an open
// one); an empty path opens root itself again. HKEY_CLASSES_ROOT and HKEY_USERS are
// not provided (6).
LONG RegOpenKeyEx(HKEY root, const QString& subKey, DWORD options, REGSAM access, HKEY* result);
// Opens the key, creating it and the keys on the way when missing.
LONG RegCreateKeyEx(HKEY root, const QString& subKey, DWORD options, REGSAM access, HKEY* result,
                    DWORD* disposition = nullptr);
LONG RegCloseKey(HKEY key);

// data nullptr asks for the size only; a buffer smaller than the value gives 234 and the
// size needed. The data are the raw bytes as written (strings in UTF-16).
LONG RegQueryValueEx(HKEY key, const QString& name, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueEx(HKEY key, const QString& name, DWORD type, const BYTE* data, DWORD size);
// Several values of one key set as one change of its hive: other processes see all of
// them or none, and the hive is written once. Fails as RegSetValueEx does, with none set.
struct RegValueData {
    QString name;
    DWORD type = 0;
    QByteArray data;
};
LONG RegSetValues(HKEY key, const QList<RegValueData>& values);
LONG RegDeleteValue(HKEY key, const QString& name);
// Refuses (5) a key that has sub-keys and a predefined root.
LONG RegDeleteKey(HKEY key, const QString& subKey);

// Enumeration by index through one handle: index 0 takes a snapshot of the key that the
// following indexes read, so it stays stable while other processes write.
LONG RegEnumValue(HKEY key, DWORD index, QString* name, DWORD* type = nullptr, QByteArray* data = nullptr);
LONG RegEnumKeyEx(HKEY key, DWORD index, QString* name);
// Lengths in characters (names) and bytes (data).
LONG RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* values, DWORD* maxValueNameLength,
                     DWORD* maxValueLength);
LONG RegFlushKey(HKEY key);

// The access list of a key as written by RegSetKeySecurity; a key that never got one
// shows the default of its hive (the user, SYSTEM and administrators in full for the
// user's hive; administrators and SYSTEM in full and users reading for the machine's).
// These lists are kept, not enforced: the hive file's own rights decide.
LONG RegGetKeySecurity(HKEY key, DWORD information, SECURITY_DESCRIPTOR* sd);
LONG RegSetKeySecurity(HKEY key, DWORD information, const SECURITY_DESCRIPTOR& sd);

// Helpers of the text form: a value of the string types as text (up to its first zero).
QByteArray RegStringData(const QString& text);
QString RegDataString(const QByteArray& data);

} // namespace win
