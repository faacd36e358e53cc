#pragma once

// The saved credentials of the download module, one entry per proxy or server and
// realm, under HKCU "Software\HARVENKO\Folvane Viewer\Authentication":
//   Host<n>    the realm (n = 1, 2, ... in upper-case hexadecimal, a dense run)
//   Host<n>.K  1 for a proxy, 0 for a server
//   Host<n>.H  "<host>:<port>" of that proxy or server
//   Host<n>.U  the user
// The password is never written there: it goes to the desktop's secret service, and
// only when the user asked for it to be remembered. SavePassword is the state of the
// dialog's check box when it was last confirmed.

#include "KesLxSecretStore.h"

#include "OstListUtl.h"

#include "WinTypes.h"

#include <QString>

#include <memory>

inline const QString KesAuthenticationRegKey = QStringLiteral("Software\\HARVENKO\\Folvane Viewer\\Authentication");

constexpr win::DWORD ostakServer = 0;
constexpr win::DWORD ostakProxy = 1;

bool KesReadSavePassword();
void KesWriteSavePassword(bool Value);

class TOstAuthItem : public TObject {
public:
    // The entry of that proxy or server and realm (realms compared exactly), read; else a
    // new empty one at the first free index (nothing written yet). At most 65,535 entries
    // are looked at.
    static std::unique_ptr<TOstAuthItem> FindOrCreate(win::DWORD Kind, const QString& Host, int Port, const QString& Realm);

    void Load();
    // Nothing for an empty pair. Writes the entry; the password goes to the secret
    // service when RememberPassword, else any remembered one is forgotten. False when
    // nothing was written.
    bool Save(bool RememberPassword);

    TKesSecretKey Key() const { return {Kind, Host, Port, Realm}; }
    QString Name() const;

    std::uint32_t Index = 0;
    win::DWORD Kind = ostakServer;
    QString Host;
    int Port = 0;
    QString Realm;
    QString User;
    QString Password;
};
