#include "FolvaneTest.h"

#include "WinError.h"
#include "WinSocketOwner.h"
#include "WinSocketTables.h"
#include "WinUniqueFd.h"

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace win;

namespace {

constexpr uid_t kOtherUser = 4242;

// A socket listening on Address (an IPv4 or IPv6 literal) at Port (0: the system's
// choice, given back in Port), made as the user Owner: the kernel takes a socket's owner
// from the file-system user of the thread that makes it.
UniqueFd Listen(const char* Address, int* Port, uid_t Owner = ::geteuid())
{
    const bool six = std::strchr(Address, ':') != nullptr;
    const uid_t before = ::setfsuid(Owner);
    UniqueFd fd(::socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ::setfsuid(before);
    sockaddr_storage storage{};
    socklen_t size = 0;
    if (six) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(quint16(*Port));
        const int only = 1;
        if (!fd || ::inet_pton(AF_INET6, Address, &a->sin6_addr) != 1
            || ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) != 0)
            return UniqueFd();
        size = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(quint16(*Port));
        if (!fd || ::inet_pton(AF_INET, Address, &a->sin_addr) != 1)
            return UniqueFd();
        size = sizeof *a;
    }
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    if (::bind(fd.get(), address, size) != 0 || ::listen(fd.get(), 4) != 0 || ::getsockname(fd.get(), address, &size) != 0)
        return UniqueFd();
    *Port = ntohs(six ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return fd;
}

} // namespace

TEST(WinSocketOwnerTest, TheOwnerOfTheLoopbackListenerIsFoundAndAFreePortHasNone)
{
    int port = 0;
    UniqueFd mine = Listen("127.0.0.1", &port);
    ASSERT_TRUE(mine.valid());
    DWORD owner = 4343;
    ASSERT_TRUE(GetLoopbackListenerOwner(port, &owner));
    EXPECT_EQ(owner, DWORD(::geteuid()));
    EXPECT_TRUE(IsOwnLoopbackListener(port));

    // A socket that only connects, or listens elsewhere, is no listener of the loopback port.
    int other = 0;
    UniqueFd elsewhere = Listen("127.0.0.2", &other);
    mine.reset();
    EXPECT_FALSE(GetLoopbackListenerOwner(port, &owner));
    EXPECT_EQ(GetLastError(), ERROR_CONNECTION_REFUSED);
    if (elsewhere.valid()) {
        EXPECT_FALSE(IsOwnLoopbackListener(other));
    }
    EXPECT_FALSE(GetLoopbackListenerOwner(0, &owner));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The port a server of this user gave up, taken by another user's program, on any of
// the addresses that reach the loopback: that program is not the server.
TEST(WinSocketOwnerTest, AListenerOfAnotherUserIsNoOwnListener)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "sockets of another user need the superuser";
    for (const char* address : {"127.0.0.1", "0.0.0.0", "::1", "::", "::ffff:127.0.0.1"}) {
        SCOPED_TRACE(address);
        int port = 0;
        UniqueFd theirs = Listen(address, &port, kOtherUser);
        if (!theirs.valid() && std::strchr(address, ':'))
            continue; // no IPv6 here
        ASSERT_TRUE(theirs.valid());
        DWORD owner = 0;
        ASSERT_TRUE(GetLoopbackListenerOwner(port, &owner));
        EXPECT_EQ(owner, DWORD(kOtherUser));
        EXPECT_FALSE(IsOwnLoopbackListener(port));
    }

    // Two users on one port (IPv4 and IPv6 apart): neither counts.
    int port = 0;
    UniqueFd mine = Listen("127.0.0.1", &port);
    ASSERT_TRUE(mine.valid());
    UniqueFd theirs = Listen("::1", &port, kOtherUser);
    if (!theirs.valid())
        GTEST_SKIP() << "no IPv6 loopback here";
    DWORD owner = 0;
    EXPECT_FALSE(GetLoopbackListenerOwner(port, &owner));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(IsOwnLoopbackListener(port));
}

// The kernel's diagnostics answer for one port what its text tables list for that port:
// the same listeners, with the same owners, on every address that takes loopback
// connections, and none for a port on which nothing listens.
TEST(WinSocketOwnerTest, TheDiagnosticsAnswerListsWhatTheTablesList)
{
    const auto onPort = [](const QList<sockets::Listener>& All, int Port) {
        QList<DWORD> owners;
        for (const sockets::Listener& l : All)
            if (l.port == Port)
                owners << l.uid;
        std::sort(owners.begin(), owners.end());
        return owners;
    };
    const bool superuser = ::geteuid() == 0;
    for (const char* address : {"127.0.0.1", "0.0.0.0", "::1", "::", "::ffff:127.0.0.1", "127.0.0.2"}) {
        SCOPED_TRACE(address);
        int port = 0;
        UniqueFd listener = Listen(address, &port, superuser ? kOtherUser : ::geteuid());
        if (!listener.valid() && std::strchr(address, ':'))
            continue; // no IPv6 here
        ASSERT_TRUE(listener.valid());
        QList<sockets::Listener> answered, listed;
        ASSERT_TRUE(sockets::ReadDiagnostics(port, answered));
        ASSERT_TRUE(sockets::ReadTables(listed));
        EXPECT_EQ(onPort(answered, port), onPort(listed, port));
        // Only the port asked for is answered; 127.0.0.2 takes no loopback connection.
        EXPECT_EQ(onPort(answered, port).size(), answered.size());
        EXPECT_EQ(answered.isEmpty(), std::strcmp(address, "127.0.0.2") == 0);
        if (!answered.isEmpty()) {
            EXPECT_EQ(answered.first().uid, DWORD(superuser ? kOtherUser : ::geteuid()));
        }
        listener.reset();
        answered.clear();
        ASSERT_TRUE(sockets::ReadDiagnostics(port, answered));
        EXPECT_TRUE(answered.isEmpty());
    }
}
