#pragma once

// The two ways the kernel lists the TCP sockets that listen at an address taking
// loopback connections: its socket-diagnostics messages, asked for the listening sockets
// of one port only, and its text tables in /proc/net, which list every socket of the
// machine. GetLoopbackListenerOwner asks the first and reads the second only when the
// kernel cannot answer the first.

#include "WinTypes.h"

#include <QList>

namespace win::sockets {

struct Listener {
    int port = 0;
    DWORD uid = 0;
};

// The loopback listeners on Port, IPv4 and IPv6 alike. False when the kernel answers no
// diagnostics request (no such interface, or a family it refuses); Found is then left
// as it was.
bool ReadDiagnostics(int Port, QList<Listener>& Found);
// The loopback listeners of every port, from /proc/net/tcp and tcp6. False, with the
// Windows error set, when a table cannot be read.
bool ReadTables(QList<Listener>& Found);

} // namespace win::sockets
