#pragma once

// What the system asks of the desktop shell: starting a program as the user who owns
// the desktop session, and opening a document with the desktop's own opener.

#include "WinProcess.h"
#include "WinTypes.h"

#include <QList>
#include <QString>

#include <functional>

namespace win {

constexpr DWORD ERROR_NO_ASSOCIATION = 1155;
constexpr DWORD ERROR_NO_SUCH_LOGON_SESSION = 1312;
constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;

// The user who owns the desktop session of this process: the user named by
// FOLVANE_SESSION_USER, else the login user of the process (which survives su and
// sudo). False, with ERROR_NO_SUCH_LOGON_SESSION, when there is none.
bool GetSessionUser(DWORD* userId, QString* userName = nullptr);

// Starts a program as the session's user. A process of that user starts it as
// CreateProcess does; the administrator drops to that user (its groups, its home, its
// name; FOLVANE_USERNAME and TMPDIR are not passed on) before the program runs. Fails
// with ERROR_NO_SUCH_LOGON_SESSION without a session user and with
// ERROR_PRIVILEGE_NOT_HELD when another ordinary user would be needed.
bool CreateProcessAsSessionUser(const ProcessStart& start, PROCESS_INFORMATION* info);

// The profiles of the machine's users: each account of the password database whose home
// is a real folder of its own (no link, owned by the account). In a relocation bundle
// the folders of "<bundle>/home" stand for them.
struct UserProfile {
    QString name;
    QString home;
};
QList<UserProfile> EnumUserProfiles();

// Opens a document with the program the desktop chooses for it. Programs with windows
// get the desktop's opener from the desktop library; elsewhere nothing opens (false with
// ERROR_NO_ASSOCIATION). Tests put their own opener in place.
using DocumentOpener = std::function<bool(const QString& path)>;
// Returns the opener it replaces; an empty one removes it.
DocumentOpener SetDocumentOpener(DocumentOpener opener);
bool ShellOpenDocument(const QString& path);

} // namespace win
