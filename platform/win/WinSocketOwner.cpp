#include "WinSocketOwner.h"

#include "WinError.h"
#include "WinSocketTables.h"
#include "WinUniqueFd.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace win {

namespace sockets {

namespace {

// The kernel's number of a socket's listening state (written 0A in its tables).
constexpr int kListenState = 0x0A;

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

// One dump of the sockets of Family that listen on Port, asked on the diagnostics socket
// Fd. Only the listening sockets are asked for, so that the kernel walks its table of
// listeners and leaves the connections alone (the text tables walk all of them, the whole
// table at every read, which costs milliseconds on a busy machine).
bool DumpListeners(int Fd, int Family, int Port, QList<Listener>& Found)
{
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = quint32(Family);
    message.request.sdiag_family = quint8(Family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << kListenState;
    message.request.id.idiag_sport = htons(quint16(Port));
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent = 0;
    do
        sent = ::sendto(Fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    while (sent < 0 && errno == EINTR);
    if (sent != ssize_t(sizeof message))
        return false;
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        const ssize_t got = ::recv(Fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        int left = int(got);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_seq != message.header.nlmsg_seq)
                continue;
            // A dump that the table's change interrupted may have missed a socket.
            if (h->nlmsg_type == NLMSG_ERROR || (h->nlmsg_flags & NLM_F_DUMP_INTR) != 0)
                return false;
            if (h->nlmsg_type == NLMSG_DONE)
                return true;
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            const bool six = socket->idiag_family == AF_INET6;
            if (socket->idiag_state != kListenState || (!six && socket->idiag_family != AF_INET))
                continue;
            const int port = ntohs(socket->id.idiag_sport);
            unsigned char bytes[16] = {};
            std::memcpy(bytes, socket->id.idiag_src, sizeof bytes);
            if (port == Port && TakesLoopback(bytes, six))
                Found.append({port, DWORD(socket->idiag_uid)});
        }
    }
}

} // namespace

bool ReadDiagnostics(int Port, QList<Listener>& Found)
{
    UniqueFd diagnostics(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!diagnostics)
        return false;
    QList<Listener> listeners;
    if (!DumpListeners(diagnostics.get(), AF_INET, Port, listeners) ||
        !DumpListeners(diagnostics.get(), AF_INET6, Port, listeners))
        return false;
    Found += listeners;
    return true;
}

bool ReadTables(QList<Listener>& Found)
{
    return ReadTable(QStringLiteral("/proc/net/tcp"), false, Found) &&
           ReadTable(QStringLiteral("/proc/net/tcp6"), true, Found);
}

} // namespace sockets

bool GetLoopbackListenerOwner(int Port, DWORD* UserId)
{
    using sockets::Listener;
    if (Port <= 0 || Port > 65535) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    QList<Listener> listeners;
    if (!sockets::ReadDiagnostics(Port, listeners) && !sockets::ReadTables(listeners))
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
