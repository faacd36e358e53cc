/*
 * Reads, writes, deletes and enumerates registry values and keys, and builds the shell folder and
 * browser code page routines on top of those. Reads and deletions start at OpenKey, the writers
 * all end in WriteValues, and both enumerators share EnumStep. No state is kept between calls
 * except what the caller holds: the error record and, during an enumeration, the key handle. The
 * record has to be cleared before a helper runs, because OpenKey, WriteValues and EnumStep only
 * fill it on failure and leave it alone on success.
 */
#include "OstRegUtl.h"

#include "OstSecUtl.h"

#include "WinError.h"
#include "WinRoots.h"

#include <QStringList>

#include <array>
#include <cstdint>

using namespace win;

namespace {

const QString shellFoldersUser =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
const QString shellFoldersMachine =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
const QString browserInternational = QStringLiteral("Software\\Microsoft\\Internet Explorer\\International");

constexpr int maxEnumName = 1024;

// Values are stored little-endian whatever the machine.
std::array<BYTE, 4> LittleEndian(std::uint32_t value)
{
    // The lowest byte goes first: 0x12345678 becomes 78 56 34 12.
    return {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
}

// The result is combined with the access rights when a key is opened or created. A number other
// than 1 or 2 adds no flag, so it acts like view 0 instead of failing.
REGSAM ViewFlag(BYTE view)
{
    switch (view) {
    case 1: return KEY_WOW64_32KEY;
    case 2: return KEY_WOW64_64KEY;
    default: return 0;
    }
}

void Clear(TOstRegErrorInfo* info)
{
    if (info)
        *info = TOstRegErrorInfo();
}

// Overwrites whatever the record holds, so after several failures the caller sees the last one. A
// null record is allowed and drops the details.
void Fail(TOstRegErrorInfo* info, BYTE step, LONG error)
{
    if (info) {
        info->Step = step;
        info->Error = DWORD(error);
    }
}

// On success the caller owns the key and must close it. On failure key is 0, which EnumStep relies
// on as the sign that no key is open.
bool OpenKey(HKEY root, const QString& subKey, REGSAM access, BYTE view, HKEY& key, TOstRegErrorInfo* info)
{
    key = 0;
    const LONG r = RegOpenKeyEx(root, subKey, 0, access | ViewFlag(view), &key);
    if (r != ERROR_SUCCESS) {
        Fail(info, 1, r);
        key = 0;
        return false;
    }
    return true;
}

// Common end of all writers. The values go to RegSetValues as one list, even when there is just
// one, and the result tells whether that write succeeded; a failed flush does not change it.
bool WriteValues(HKEY root, const QString& subKey, const QList<RegValueData>& values, bool flush, bool grantAccess,
                 BYTE view, TOstRegErrorInfo* info)
{
    HKEY key = 0;
    LONG r = RegCreateKeyEx(root, subKey, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | ViewFlag(view), &key);
    if (r != ERROR_SUCCESS) {
        Fail(info, 3, r);
        return false;
    }
    // r keeps the outcome of the write until the return, so the key is closed on success and
    // failure alike.
    r = RegSetValues(key, values);
    if (r != ERROR_SUCCESS)
        Fail(info, 4, r);
    RegCloseKey(key);
    if (grantAccess)
        OstGrantDefaultKeyAccess(root, subKey);
    // The written key is already closed here, so the flush goes through the root. It is skipped
    // when nothing was written.
    if (flush && r == ERROR_SUCCESS)
        RegFlushKey(root);
    return r == ERROR_SUCCESS;
}

// Does one step for both enumerators; values selects value names or sub-key names. For a key with
// two values, index 0 opens the key and gives the first name, index 1 gives the second, and index
// 2 fails, closes the key and sets the handle to 0. The normal end therefore looks like a failure
// and is also recorded as step 7 or 8.
bool EnumStep(bool values, HKEY root, const QString& subKey, DWORD index, HKEY& keyHandle, QString& name, BYTE view,
              TOstRegErrorInfo* info)
{
    name.clear();
    // Restarting at index 0 closes a handle left from an earlier run, so the caller's variable
    // must hold 0 or an open key before the first step; an uninitialised one would be passed to
    // RegCloseKey.
    if (index == 0 || keyHandle == 0) {
        if (keyHandle != 0)
            RegCloseKey(keyHandle);
        if (!OpenKey(root, subKey, KEY_READ, view, keyHandle, info))
            return false;
    }
    QString found;
    LONG r = values ? RegEnumValue(keyHandle, index, &found) : RegEnumKeyEx(keyHandle, index, &found);
    // A name of 1024 characters still passes; a longer one is turned into an error and ends the
    // enumeration there.
    if (r == ERROR_SUCCESS && found.size() > maxEnumName)
        r = LONG(ERROR_MORE_DATA);
    if (r != ERROR_SUCCESS) {
        RegCloseKey(keyHandle);
        keyHandle = 0;
        Fail(info, values ? 7 : 8, r);
        return false;
    }
    name = found;
    return true;
}

// Any failed read, not just a missing value, leads to the fallback when there is one. With an
// empty fallback the failure and its error record go to the caller unchanged.
bool ReadShellFolder(HKEY root, const QString& subKey, const QString& name, BYTE view, TOstRegErrorInfo* info,
                     QString& path, const QString& fallback)
{
    if (OstRegReadString(root, subKey, name, path, view, info))
        return true;
    if (fallback.isEmpty())
        return false;
    // This system's hives carry no Explorer folders of their own.
    Clear(info);
    path = fallback;
    return true;
}

} // namespace

bool OstRegReadString(HKEY Root, const QString& SubKey, const QString& Name, QString& Value, BYTE View,
                      TOstRegErrorInfo* ErrorInfo)
{
    Value.clear();
    Clear(ErrorInfo);
    HKEY key;
    if (!OpenKey(Root, SubKey, KEY_READ, View, key, ErrorInfo))
        return false;
    // One character more than the query may fill. A value of exactly 1024 bytes without a
    // terminator fills 512 characters, and the last one stays zero to end the text.
    char16_t buffer[512 + 1] = {};
    DWORD size = 1024;
    DWORD type = 0;
    // The type is fetched but not checked: a REG_DWORD of 0x41, stored as 41 00 00 00, reads as
    // "A".
    const LONG r = RegQueryValueEx(key, Name, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) {
        Fail(ErrorInfo, 2, r);
        return false;
    }
    // Whatever the type, the bytes are taken as a zero-terminated text.
    Value = QString::fromUtf16(buffer);
    return true;
}

bool OstRegReadBinary(HKEY Root, const QString& SubKey, const QString& Name, QByteArray& Data, BYTE View,
                      TOstRegErrorInfo* ErrorInfo)
{
    Data.clear();
    Clear(ErrorInfo);
    if (SubKey.isEmpty())
        return false;
    HKEY key;
    if (!OpenKey(Root, SubKey, KEY_READ, View, key, ErrorInfo))
        return false;
    DWORD type = 0;
    DWORD size = 0;
    // The first query has no buffer and only asks for the size; the second fetches the bytes.
    LONG r = RegQueryValueEx(key, Name, &type, nullptr, &size);
    if (r == ERROR_SUCCESS) {
        // Two bytes more, so that a text value read this way ends in a zero.
        QByteArray buffer(qsizetype(size) + 2, '\0');
        r = RegQueryValueEx(key, Name, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
        // Cuts off the two extra bytes, so Data has the length the query reported.
        if (r == ERROR_SUCCESS)
            Data = buffer.left(qsizetype(size));
    }
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) {
        Fail(ErrorInfo, 2, r);
        return false;
    }
    return true;
}

bool OstRegReadInteger(HKEY Root, const QString& SubKey, const QString& Name, int& Value, BYTE View,
                       TOstRegErrorInfo* ErrorInfo)
{
    Value = 0;
    Clear(ErrorInfo);
    HKEY key;
    if (!OpenKey(Root, SubKey, KEY_READ, View, key, ErrorInfo))
        return false;
    // Starts as zeros, so a value shorter than 4 bytes leaves the high bytes zero: a single byte
    // 05 gives 5.
    BYTE data[4] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    const LONG r = RegQueryValueEx(key, Name, &type, data, &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) {
        Fail(ErrorInfo, 2, r);
        return false;
    }
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(data[i]) << (8 * i);
    // The bits are kept as they are, so FF FF FF FF reads as -1, matching what OstRegWriteInteger
    // stores for -1.
    Value = int(v);
    return true;
}

bool OstRegWriteString(HKEY Root, const QString& SubKey, const QString& Name, const QString& Value, bool Flush,
                       bool GrantAccess, BYTE View, TOstRegErrorInfo* ErrorInfo)
{
    Clear(ErrorInfo);
    if (SubKey.isEmpty())
        return false;
    return WriteValues(Root, SubKey, {OstRegStringValue(Name, Value)}, Flush, GrantAccess, View, ErrorInfo);
}

bool OstRegWriteInteger(HKEY Root, const QString& SubKey, const QString& Name, int Value, bool Flush,
                        bool GrantAccess, BYTE View, TOstRegErrorInfo* ErrorInfo)
{
    Clear(ErrorInfo);
    if (SubKey.isEmpty())
        return false;
    return WriteValues(Root, SubKey, {OstRegIntegerValue(Name, Value)}, Flush, GrantAccess, View, ErrorInfo);
}

bool OstRegWriteBinary(HKEY Root, const QString& SubKey, const QString& Name, const void* Data, DWORD Size,
                       bool Flush, bool GrantAccess, BYTE View, TOstRegErrorInfo* ErrorInfo)
{
    Clear(ErrorInfo);
    if (SubKey.isEmpty() || !Data || Size == 0)
        return false;
    return WriteValues(Root, SubKey, {RegValueData{Name, REG_BINARY, QByteArray(static_cast<const char*>(Data), int(Size))}},
                       Flush, GrantAccess, View, ErrorInfo);
}

RegValueData OstRegStringValue(const QString& Name, const QString& Value)
{
    // The size is in bytes and includes the terminator: "abc" takes (3 + 1) * 2 = 8.
    const qsizetype size = Value.isEmpty() ? 0 : (Value.size() + 1) * 2;
    return RegValueData{Name, REG_SZ, QByteArray(reinterpret_cast<const char*>(Value.utf16()), size)};
}

RegValueData OstRegIntegerValue(const QString& Name, int Value)
{
    const std::array<BYTE, 4> data = LittleEndian(std::uint32_t(Value));
    // QByteArray copies the four bytes, so the result does not depend on the local array.
    return RegValueData{Name, REG_DWORD, QByteArray(reinterpret_cast<const char*>(data.data()), 4)};
}

bool OstRegWriteValues(HKEY Root, const QString& SubKey, const QList<RegValueData>& Values, bool Flush, bool GrantAccess,
                       BYTE View, TOstRegErrorInfo* ErrorInfo)
{
    Clear(ErrorInfo);
    if (SubKey.isEmpty())
        return false;
    return WriteValues(Root, SubKey, Values, Flush, GrantAccess, View, ErrorInfo);
}

bool OstRegDeleteValue(HKEY Root, const QString& SubKey, const QString& Name, bool Flush, BYTE View,
                       TOstRegErrorInfo* ErrorInfo)
{
    Clear(ErrorInfo);
    HKEY key;
    if (!OpenKey(Root, SubKey, KEY_WRITE, View, key, ErrorInfo))
        return false;
    const LONG r = RegDeleteValue(key, Name);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) {
        Fail(ErrorInfo, 5, r);
        return false;
    }
    if (Flush)
        RegFlushKey(Root);
    return true;
}

// Names are collected first and deleted afterwards, since deleting during an enumeration by index
// would shift the remaining items and skip some. Failures on single values or sub-keys are
// recorded but do not stop the work; the result depends on the last step, deleting the key itself.
// A true result can therefore come with a filled error record.
bool OstRegDeleteKey(HKEY Root, const QString& SubKey, bool Flush, BYTE View, TOstRegErrorInfo* ErrorInfo)
{
    Clear(ErrorInfo);
    QStringList subKeys;
    QStringList values;
    HKEY handle = 0;
    QString name;
    // The record is not passed on, because the normal end of the loop would fill it. Each loop
    // runs until a step fails, which also closes the handle. If the key cannot be opened, both
    // lists stay empty and the open below reports why.
    for (DWORD i = 0; OstRegEnumKeyNames(Root, SubKey, i, handle, name, View, nullptr); ++i)
        subKeys << name;
    handle = 0;
    for (DWORD i = 0; OstRegEnumValueNames(Root, SubKey, i, handle, name, View, nullptr); ++i)
        values << name;

    HKEY key;
    if (!OpenKey(Root, SubKey, KEY_WRITE, View, key, ErrorInfo))
        return false;
    for (const QString& value : values) {
        const LONG r = RegDeleteValue(key, value);
        if (r != ERROR_SUCCESS)
            Fail(ErrorInfo, 5, r);
    }
    for (const QString& sub : subKeys) {
        const LONG r = RegDeleteKey(key, sub);
        if (r != ERROR_SUCCESS)
            Fail(ErrorInfo, 6, r);
    }
    RegCloseKey(key);
    const LONG r = RegDeleteKey(Root, SubKey);
    if (r != ERROR_SUCCESS) {
        Fail(ErrorInfo, 6, r);
        return false;
    }
    if (Flush)
        RegFlushKey(Root);
    return true;
}

bool OstRegEnumValueNames(HKEY Root, const QString& SubKey, DWORD Index, HKEY& KeyHandle, QString& Name, BYTE View,
                          TOstRegErrorInfo* ErrorInfo)
{
    Clear(ErrorInfo);
    return EnumStep(true, Root, SubKey, Index, KeyHandle, Name, View, ErrorInfo);
}

bool OstRegEnumKeyNames(HKEY Root, const QString& SubKey, DWORD Index, HKEY& KeyHandle, QString& Name, BYTE View,
                        TOstRegErrorInfo* ErrorInfo)
{
    Clear(ErrorInfo);
    return EnumStep(false, Root, SubKey, Index, KeyHandle, Name, View, ErrorInfo);
}

bool OstRegFlushKey(HKEY Key)
{
    return RegFlushKey(Key) == ERROR_SUCCESS;
}

bool OstGetPersonalFolder(BYTE View, TOstRegErrorInfo* ErrorInfo, QString& Path)
{
    // The fallback is an ordinary argument, so it is worked out on every call, even when the
    // registry has the value.
    return ReadShellFolder(HKEY_CURRENT_USER, shellFoldersUser, QStringLiteral("Personal"), View, ErrorInfo, Path,
                           UserDocumentsFolder());
}

bool OstGetCommonAppDataFolder(BYTE View, TOstRegErrorInfo* ErrorInfo, QString& Path)
{
    return ReadShellFolder(HKEY_LOCAL_MACHINE, shellFoldersMachine, QStringLiteral("Common AppData"), View,
                           ErrorInfo, Path, CommonAppDataFolder());
}

bool OstGetCommonDocumentsFolder(BYTE View, TOstRegErrorInfo* ErrorInfo, QString& Path)
{
    // The empty fallback means that a failed read makes this call fail too.
    return ReadShellFolder(HKEY_LOCAL_MACHINE, shellFoldersMachine, QStringLiteral("Common Documents"), View,
                           ErrorInfo, Path, QString());
}

bool OstGetBrowserDefaultCodePage(DWORD& CodePage, BYTE View, TOstRegErrorInfo* ErrorInfo)
{
    CodePage = 0;
    QByteArray data;
    if (!OstRegReadBinary(HKEY_CURRENT_USER, browserInternational, QStringLiteral("Default_CodePage"), data, View,
                          ErrorInfo))
        return false;
    if (data.size() >= 4) {
        // The cast to an unsigned byte prevents sign extension: E9 FD 00 00 gives 0xFDE9, or
        // 65001, while a signed E9 would set all the higher bits.
        for (int i = 0; i < 4; ++i)
            CodePage |= DWORD(std::uint8_t(data[i])) << (8 * i);
    }
    return true;
}

bool OstSetBrowserDefaultCodePage(DWORD CodePage, bool Flush, bool GrantAccess, BYTE View,
                                  TOstRegErrorInfo* ErrorInfo)
{
    // The result is then that of the deletion, so it is false when the value cannot be deleted.
    if (CodePage == 0)
        return OstRegDeleteValue(HKEY_CURRENT_USER, browserInternational, QStringLiteral("Default_CodePage"), Flush,
                                 View, ErrorInfo);
    Clear(ErrorInfo);
    const std::array<BYTE, 4> data = LittleEndian(CodePage);
    return OstRegWriteBinary(HKEY_CURRENT_USER, browserInternational, QStringLiteral("Default_CodePage"), data.data(), 4,
                             Flush, GrantAccess, View, nullptr);
}

bool OstClearBrowserCodePageCache(bool Flush, bool GrantAccess, BYTE View, TOstRegErrorInfo* ErrorInfo)
{
    // The outcome of this deletion is ignored, so a missing "CNum_CpCache" does not keep "CpCache"
    // from being deleted. The flush is left to the second call, whose result and error are the
    // ones returned.
    OstRegDeleteValue(HKEY_CURRENT_USER, browserInternational, QStringLiteral("CNum_CpCache"), false, View, nullptr);
    return OstRegDeleteValue(HKEY_CURRENT_USER, browserInternational, QStringLiteral("CpCache"), Flush, View,
                             ErrorInfo);
}
