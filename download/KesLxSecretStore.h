#pragma once

// The saved passwords of the authentication entries, in the desktop's secret service
// (through libsecret), keyed by the kind, host, port and realm of the entry and its
// user. Without a reachable service nothing is kept and nothing is found.

#include "WinTypes.h"

#include <QString>

struct TKesSecretKey {
    win::DWORD Kind = 0; // 1 a proxy, 0 a server
    QString Host;
    int Port = 0;
    QString Realm;
};

// Whether a session bus is there to ask.
bool KesSecretServiceReachable();
bool KesSecretStorePassword(const TKesSecretKey& Key, const QString& User, const QString& Password);
// False, and Password empty, when nothing is kept for that user.
bool KesSecretLookupPassword(const TKesSecretKey& Key, const QString& User, QString& Password);
// Forgets the passwords of every user of that entry.
bool KesSecretClearPasswords(const TKesSecretKey& Key);
// Forgets every password of the suite's entries.
bool KesSecretClearAll();
