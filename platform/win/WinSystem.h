#pragma once

// System facts: names, identifiers, the Windows version and administrator rights.

#include "WinTypes.h"

#include <QString>
#include <QUuid>

namespace win {

// The computer name: FOLVANE_COMPUTERNAME, else the short host name.
QString GetComputerName();
// The user name: FOLVANE_USERNAME, else the login name of the effective user.
QString GetUserName();
// The domain-qualified form "<computer>\<user>", as GetUserNameEx in its SAM form.
QString GetUserNameSamCompatible();

// A new identifier in its text form: hexadecimal groups separated by hyphens, lower
// case, without braces.
QString CreateUuidText(QUuid* uuid = nullptr);

// What RtlGetVersion would report. The substitute reports one fixed modern Windows.
struct OSVERSIONINFO {
    DWORD dwMajorVersion = 10;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 19045;
    DWORD dwPlatformId = 2; // NT family
    QString szCSDVersion;
};
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
bool RtlGetVersion(OSVERSIONINFO& info);

// Administrator means the effective user 0.
bool IsUserAnAdmin();

} // namespace win
