#include "OstAuthItem.h"

#include "OstRegUtl.h"

#include "WinRegistry.h"

namespace {

constexpr std::uint32_t kMaxEntries = 65535;

QString EntryName(std::uint32_t Index)
{
    return QStringLiteral("Host") + QString::number(Index, 16).toUpper();
}

QString HostPort(const QString& Host, int Port)
{
    return Host.toLower() + QLatin1Char(':') + QString::number(Port);
}

} // namespace

bool KesReadSavePassword()
{
    int value = 0;
    return OstRegReadInteger(win::HKEY_CURRENT_USER, KesAuthenticationRegKey, QStringLiteral("SavePassword"), value) &&
           value != 0;
}

void KesWriteSavePassword(bool Value)
{
    OstRegWriteInteger(win::HKEY_CURRENT_USER, KesAuthenticationRegKey, QStringLiteral("SavePassword"), Value ? 1 : 0,
                       true);
}

QString TOstAuthItem::Name() const
{
    return EntryName(Index);
}

std::unique_ptr<TOstAuthItem> TOstAuthItem::FindOrCreate(win::DWORD Kind, const QString& Host, int Port,
                                                         const QString& Realm)
{
    auto item = std::make_unique<TOstAuthItem>();
    item->Kind = Kind ? ostakProxy : ostakServer;
    item->Host = Host.toLower();
    item->Port = Port;
    item->Realm = Realm;
    const QString wanted = HostPort(Host, Port);
    for (std::uint32_t n = 1; n <= kMaxEntries; ++n) {
        const QString name = EntryName(n);
        QString realm;
        if (!OstRegReadString(win::HKEY_CURRENT_USER, KesAuthenticationRegKey, name, realm)) {
            item->Index = n;
            return item;
        }
        if (realm != Realm)
            continue;
        int kind = -1;
        QString hostPort;
        if (!OstRegReadInteger(win::HKEY_CURRENT_USER, KesAuthenticationRegKey, name + QStringLiteral(".K"), kind) ||
            win::DWORD(kind) != item->Kind ||
            !OstRegReadString(win::HKEY_CURRENT_USER, KesAuthenticationRegKey, name + QStringLiteral(".H"), hostPort) ||
            hostPort != wanted)
            continue;
        item->Index = n;
        item->Load();
        return item;
    }
    item->Index = kMaxEntries + 1;
    return item;
}

void TOstAuthItem::Load()
{
    User.clear();
    Password.clear();
    OstRegReadString(win::HKEY_CURRENT_USER, KesAuthenticationRegKey, Name() + QStringLiteral(".U"), User);
    KesSecretLookupPassword(Key(), User, Password);
}

bool TOstAuthItem::Save(bool RememberPassword)
{
    if (User.isEmpty() && Password.isEmpty())
        return false;
    const QString name = Name();
    const bool written = OstRegWriteValues(win::HKEY_CURRENT_USER, KesAuthenticationRegKey,
                                           {OstRegStringValue(name, Realm),
                                            OstRegIntegerValue(name + QStringLiteral(".K"), int(Kind)),
                                            OstRegStringValue(name + QStringLiteral(".H"), HostPort(Host, Port)),
                                            OstRegStringValue(name + QStringLiteral(".U"), User)},
                                           true);
    KesSecretClearPasswords(Key());
    if (RememberPassword && !Password.isEmpty())
        KesSecretStorePassword(Key(), User, Password);
    return written;
}
