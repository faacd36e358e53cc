/*
 * Answers questions about the machine and the effective user, with the two name functions letting
 * an environment variable override what the system says.
 */
#include "WinSystem.h"

#include <QFile>

#include <pwd.h>
#include <unistd.h>

namespace win {

QString GetComputerName()
{
    QByteArray forced = qgetenv("FOLVANE_COMPUTERNAME");
    if (!forced.isEmpty())
        return QString::fromUtf8(forced);
    // One byte less is offered than the array holds, so the last zero ends even a truncated name.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        return {};
    QString name = QString::fromUtf8(host);
    int dot = name.indexOf(QLatin1Char('.'));
    // "pc7.lan" gives "pc7"; a name without a dot (-1) or starting with one (0) stays whole.
    return dot > 0 ? name.left(dot) : name;
}

QString GetUserName()
{
    QByteArray forced = qgetenv("FOLVANE_USERNAME");
    if (!forced.isEmpty())
        return QString::fromUtf8(forced);
    struct passwd pw;
    struct passwd* found = nullptr;
    char buffer[4096];
    // Success with a null result means no such account; the name then becomes, for example,
    // "uid1000".
    if (::getpwuid_r(::geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromUtf8(found->pw_name);
    return QStringLiteral("uid%1").arg(::geteuid());
}

QString GetUserNameSamCompatible()
{
    QString user = GetUserName();
    if (user.isEmpty())
        return {};
    return GetComputerName() + QLatin1Char('\\') + user;
}

QString CreateUuidText(QUuid* uuid)
{
    QUuid id = QUuid::createUuid();
    if (uuid)
        *uuid = id;
    return id.toString(QUuid::WithoutBraces);
}

bool RtlGetVersion(OSVERSIONINFO& info)
{
    info = OSVERSIONINFO();
    return true;
}

bool IsUserAnAdmin()
{
    return ::geteuid() == 0;
}

} // namespace win
