#pragma once

// Registry values: each call opens the key, does one thing, closes the key and reports
// the step that failed. Writers can flush the root key and give the written key the
// default registry access (OstSecUtl).
//
// View: 0 the default view, 1 the 32-bit view, 2 the 64-bit view.

#include "WinRegistry.h"
#include "WinTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Cleared by every routine, filled when a platform call fails (a later failure
// overwrites an earlier one). Step: 1 open, 2 read value, 3 create or open for writing,
// 4 write value, 5 delete value, 6 delete key, 7 enumerate value names, 8 enumerate
// sub-key names.
struct TOstRegErrorInfo {
    win::BYTE Step = 0;
    win::DWORD Error = 0;
};

// Value as zero-terminated UTF-16 text whatever its type, read into 1024 bytes (a
// larger value fails with step 2).
bool OstRegReadString(win::HKEY Root, const QString& SubKey, const QString& Name, QString& Value,
                      win::BYTE View = 0, TOstRegErrorInfo* ErrorInfo = nullptr);
// The raw bytes of the value whatever its type; Data is empty after a failure (step 1 open,
// 2 query). False at once for an empty SubKey.
bool OstRegReadBinary(win::HKEY Root, const QString& SubKey, const QString& Name, QByteArray& Data,
                      win::BYTE View = 0, TOstRegErrorInfo* ErrorInfo = nullptr);
// Reads 4 bytes.
bool OstRegReadInteger(win::HKEY Root, const QString& SubKey, const QString& Name, int& Value,
                       win::BYTE View = 0, TOstRegErrorInfo* ErrorInfo = nullptr);

// The key is created when missing. An empty string is a REG_SZ value without data.
bool OstRegWriteString(win::HKEY Root, const QString& SubKey, const QString& Name, const QString& Value,
                       bool Flush = false, bool GrantAccess = false, win::BYTE View = 0,
                       TOstRegErrorInfo* ErrorInfo = nullptr);
bool OstRegWriteInteger(win::HKEY Root, const QString& SubKey, const QString& Name, int Value, bool Flush = false,
                        bool GrantAccess = false, win::BYTE View = 0, TOstRegErrorInfo* ErrorInfo = nullptr);
// False without Data or with Size 0.
bool OstRegWriteBinary(win::HKEY Root, const QString& SubKey, const QString& Name, const void* Data,
                       win::DWORD Size, bool Flush = false, bool GrantAccess = false, win::BYTE View = 0,
                       TOstRegErrorInfo* ErrorInfo = nullptr);

// A value of each kind as the writers above store it, for OstRegWriteValues.
win::RegValueData OstRegStringValue(const QString& Name, const QString& Value);
win::RegValueData OstRegIntegerValue(const QString& Name, int Value);
// Several values of the key written at once: other processes see all of them or none,
// and none is written when the write fails (step 4). The key is created when missing.
bool OstRegWriteValues(win::HKEY Root, const QString& SubKey, const QList<win::RegValueData>& Values, bool Flush = false,
                       bool GrantAccess = false, win::BYTE View = 0, TOstRegErrorInfo* ErrorInfo = nullptr);

bool OstRegDeleteValue(win::HKEY Root, const QString& SubKey, const QString& Name, bool Flush = false,
                       win::BYTE View = 0, TOstRegErrorInfo* ErrorInfo = nullptr);
// Deletes the values and the direct sub-keys of the key, then the key. Sub-keys that have
// sub-keys of their own stay, and so does the key then (step 6). True when deleted.
bool OstRegDeleteKey(win::HKEY Root, const QString& SubKey, bool Flush = false, win::BYTE View = 0,
                     TOstRegErrorInfo* ErrorInfo = nullptr);

// One step of an enumeration driven by the caller: Index from 0 with the same KeyHandle
// variable. The key is opened at Index 0 (or when KeyHandle holds none) and closed, with
// KeyHandle cleared, when a step fails or the items end. A caller that stops early closes
// KeyHandle itself.
bool OstRegEnumValueNames(win::HKEY Root, const QString& SubKey, win::DWORD Index, win::HKEY& KeyHandle,
                          QString& Name, win::BYTE View = 0, TOstRegErrorInfo* ErrorInfo = nullptr);
bool OstRegEnumKeyNames(win::HKEY Root, const QString& SubKey, win::DWORD Index, win::HKEY& KeyHandle,
                        QString& Name, win::BYTE View = 0, TOstRegErrorInfo* ErrorInfo = nullptr);
bool OstRegFlushKey(win::HKEY Key);

// Shell folders: "Personal" (HKCU), "Common AppData" and "Common Documents" (HKLM) of
// the Explorer's "Shell Folders" key. Where the hive holds no such value, the first two
// answer this system's own documents and common data folders.
bool OstGetPersonalFolder(win::BYTE View, TOstRegErrorInfo* ErrorInfo, QString& Path);
bool OstGetCommonAppDataFolder(win::BYTE View, TOstRegErrorInfo* ErrorInfo, QString& Path);
bool OstGetCommonDocumentsFolder(win::BYTE View, TOstRegErrorInfo* ErrorInfo, QString& Path);

// The embedded browser's default code page: "Default_CodePage" (4 bytes little-endian,
// REG_BINARY) of HKCU "Software\Microsoft\Internet Explorer\International"; CodePage 0
// deletes it. Reading, a missing value or one shorter than 4 bytes gives 0; the result is
// whether the value could be read.
bool OstGetBrowserDefaultCodePage(win::DWORD& CodePage, win::BYTE View = 0, TOstRegErrorInfo* ErrorInfo = nullptr);
bool OstSetBrowserDefaultCodePage(win::DWORD CodePage, bool Flush, bool GrantAccess, win::BYTE View = 0,
                                  TOstRegErrorInfo* ErrorInfo = nullptr);
// Deletes "CNum_CpCache" and "CpCache" of that key.
bool OstClearBrowserCodePageCache(bool Flush, bool GrantAccess, win::BYTE View = 0,
                                  TOstRegErrorInfo* ErrorInfo = nullptr);
