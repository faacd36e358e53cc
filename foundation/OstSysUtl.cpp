/*
 * Wraps system calls that report the Windows version, names and identifiers, and that name or end
 * other processes. The version getters share one helper, which keeps the facts and the code
 * derived from them in file-level variables under a mutex. The window listing walks the top-level
 * windows, maps each accepted one to its process and asks the image-name query for the program
 * file.
 */
#include "OstSysUtl.h"

#include "OstSecUtl.h"
#include "OstWinUtl.h"

#include "WinProcess.h"
#include "WinWindows.h"

#include <mutex>

using namespace win;

namespace {

std::mutex versionLock;
OSVERSIONINFO versionInfo;
// Doubles as the marker that versionInfo is filled: 0 means no read has succeeded yet.
BYTE versionCode = 0;

// The system's version, read on first use (and again while reading it fails).
OSVERSIONINFO CurrentVersion(BYTE* code = nullptr)
{
    std::lock_guard<std::mutex> guard(versionLock);
    OSVERSIONINFO info;
    if (versionCode == 0 && RtlGetVersion(info)) {
        versionInfo = info;
        // OstVersionCodeOf returns at least 1 on each path, so one successful read stops further
        // ones.
        versionCode = OstVersionCodeOf(info);
    }
    if (code)
        *code = versionCode;
    return versionInfo;
}

} // namespace

BYTE OstVersionCodeOf(const OSVERSIONINFO& info)
{
    const DWORD major = info.dwMajorVersion;
    const DWORD minor = info.dwMinorVersion;
    constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        if (major <= 3)
            return 2;
        if (major <= 6)
            return BYTE(major - 1);
        return 6;
    }
    if (info.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return 1;
    switch (major) {
    case 0:
    case 1:
    case 2:
        return 7;
    case 3:
        return 8;
    case 4:
        return 9;
    case 5:
        return minor == 0 ? 10 : 11;
    case 6:
        if (minor <= 3)
            return BYTE(12 + minor);
        // 18 lies above the NT 10 codes 16 and 17 though the system is older, so codes must not be
        // compared as if they rose with the version.
        return 18;
    case 10:
        if (minor == 0)
            return info.dwBuildNumber < 22000 ? 16 : 17;
        return 19;
    default:
        return 19;
    }
}

BYTE OstGetWindowsVersion()
{
    BYTE code = 0;
    CurrentVersion(&code);
    return code;
}

DWORD OstGetPlatformId()
{
    return CurrentVersion().dwPlatformId;
}

DWORD TOstSystem::MajorVersion()
{
    return CurrentVersion().dwMajorVersion;
}

DWORD TOstSystem::MinorVersion()
{
    return CurrentVersion().dwMinorVersion;
}

QString OstGetComputerName()
{
    const QString name = GetComputerName();
    return name.size() > 30 ? QString() : name;
}

QString OstGetUserName(bool SamCompatible)
{
    QString name;
    if (SamCompatible)
        name = GetUserNameSamCompatible().left(512);
    if (name.isEmpty())
        name = GetUserName();
    return name;
}

void OstCreateGuid(QString& Text, QUuid& Guid)
{
    Text = CreateUuidText(&Guid);
    if (Text.isEmpty())
        Guid = QUuid();
}

bool OstIsUserAnAdmin()
{
    return IsUserAnAdmin();
}

bool OstDisableWindowsGhosting()
{
    return false;
}

bool OstTerminateProcessById(DWORD ProcessId)
{
    if (ProcessId == 0)
        return false;
    HPROCESS process = OpenProcess(ProcessId);
    if (!process)
        return false;
    const bool ended = TerminateProcess(process, 0);
    // Closed before the result is looked at, so both outcomes release the handle.
    CloseHandle(process);
    if (!ended)
        return false;
    OstDelayMilliseconds(100);
    return true;
}

bool OstQueryProcessImageName(DWORD ProcessId, DWORD Flags, QString& Buffer, DWORD& Size)
{
    const QString name = ProcessId ? QueryFullProcessImageName(ProcessId) : QString();
    // The comparison keeps one character of room spare: with Size 260 a name of 259 characters
    // fits and one of 260 does not. Buffer and Size stay untouched on failure.
    if (name.isEmpty() || DWORD(name.size()) >= Size)
        return false;
    Buffer = name;
    Size = DWORD(name.size());
    return true;
}

int OstListWindowPrograms(QList<TOstWindowProgram>* List, bool EnableDebugPrivilege)
{
    if (!List)
        return -1;
    List->clear();
    const QString debugPrivilege = QStringLiteral("SeDebugPrivilege");
    if (EnableDebugPrivilege)
        OstSetPrivilege(debugPrivilege, true);
    QList<TOstWindowProgram> found;
    EnumWindows([&](HWND wnd) {
        // Returning true goes on with the next window, so a rejected one does not end the listing.
        if (!IsWindowVisible(wnd) || GetWindow(wnd, GW_OWNER) != 0)
            return true;
        // The title is read into room for 260 characters: a longer one is cut, not refused.
        const QString title = GetWindowText(wnd).left(259);
        if (title.isEmpty() || title.compare(QStringLiteral("Program Manager"), Qt::CaseInsensitive) == 0)
            return true;
        DWORD processId = 0;
        GetWindowThreadProcessId(wnd, &processId);
        QString file;
        // Set anew for each window because the query overwrites it with the length found.
        DWORD size = 4096;
        if (OstQueryProcessImageName(processId, 0, file, size)) {
            TOstWindowProgram entry;
            entry.FileName = file.trimmed();
            entry.Window = wnd;
            // One entry per window: a program with two such windows is listed twice.
            found.append(entry);
        }
        return true;
    });
    if (EnableDebugPrivilege)
        OstSetPrivilege(debugPrivilege, false);
    *List = found;
    return int(List->size());
}
