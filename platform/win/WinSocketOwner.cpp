#include "WinSocketOwner.h"

#include "WinError.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

namespace win {

namespace {

// The kernel writes a socket's state as a hexadecimal number; 0A is listening.
constexpr int kListenState = 0x0A;

struct Listener {
    int port = 0;
    DWORD uid = 0;
};

// An address of the table: IPv4 as one 32-bit word, IPv6 as four, each word written as
// the hexadecimal of the bytes as they lie in memory.
bool ReadAddress(const QByteArray& Hex, unsigned char* Bytes, int Words)
{
    if (Hex.size() != Words * 8)
        return false;
    for (int i = 0; i < Words; ++i) {
        bool ok = false;
        const quint32 word = quint32(Hex.mid(i * 8, 8).toULong(&ok, 16));
        if (!ok)
            return false;
        std::memcpy(Bytes + i * 4, &word, 4);
    }
    return true;
}

// Whether a socket bound to that address takes connections to the loopback address.
bool TakesLoopback(const unsigned char* Bytes, bool Six)
{
    if (!Six) {
        in_addr a;
        std::memcpy(&a, Bytes, sizeof a);
        const quint32 host = ntohl(a.s_addr);
        return host == INADDR_LOOPBACK || host == INADDR_ANY;
    }
    in6_addr a;
    std::memcpy(&a, Bytes, sizeof a);
    if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a))
        return true;
    if (!IN6_IS_ADDR_V4MAPPED(&a))
        return false;
    quint32 mapped = 0;
    std::memcpy(&mapped, a.s6_addr + 12, 4);
    const quint32 host = ntohl(mapped);
    return host == INADDR_LOOPBACK || host == INADDR_ANY;
}

// The listening sockets of one table ("/proc/net/tcp" or "tcp6") that take loopback
// connections. False when the table cannot be read.
bool ReadTable(const QString& Path, bool Six, QList<Listener>& Found)
{
    QFile table(Path);
    if (!table.open(QIODevice::ReadOnly)) {
        // A kernel without IPv6 has no second table: nothing listens there.
        if (Six && !table.exists())
            return true;
        SetLastError(table.error() == QFileDevice::PermissionsError ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
        return false;
    }
    const QList<QByteArray> lines = table.readAll().split('\n');
    // The first line names the columns: slot, local address, remote address, state,
    // queues, timer, retransmits, uid, ...
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QList<QByteArray> fields = lines.at(n).simplified().split(' ');
        if (fields.size() < 8)
            continue;
        bool ok = false;
        if (fields.at(3).toInt(&ok, 16) != kListenState || !ok)
            continue;
        const QByteArray& local = fields.at(1);
        const qsizetype colon = local.indexOf(':');
        if (colon < 0)
            continue;
        const int port = local.mid(colon + 1).toInt(&ok, 16);
        if (!ok)
            continue;
        unsigned char bytes[16] = {};
        if (!ReadAddress(local.left(colon), bytes, Six ? 4 : 1) || !TakesLoopback(bytes, Six))
            continue;
        const qulonglong uid = fields.at(7).toULongLong(&ok);
        if (ok)
            Found.append({port, DWORD(uid)});
    }
    return true;
}

} // namespace

bool GetLoopbackListenerOwner(int Port, DWORD* UserId)
{
    if (Port <= 0 || Port > 65535) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    QList<Listener> listeners;
    if (!ReadTable(QStringLiteral("/proc/net/tcp"), false, listeners)
        || !ReadTable(QStringLiteral("/proc/net/tcp6"), true, listeners))
        return false;
    bool found = false;
    DWORD owner = 0;
    for (const Listener& l : listeners) {
        if (l.port != Port)
            continue;
        // Sockets of two users on one port: none of them is trusted to be the server.
        if (found && l.uid != owner) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        found = true;
        owner = l.uid;
    }
    if (!found) {
        SetLastError(ERROR_CONNECTION_REFUSED);
        return false;
    }
    if (UserId)
        *UserId = owner;
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool IsOwnLoopbackListener(int Port)
{
    DWORD owner = 0;
    return GetLoopbackListenerOwner(Port, &owner) && owner == DWORD(::geteuid());
}

} // namespace win
