#pragma once

// Who serves a loopback port: the user that owns the socket listening there, as the
// kernel's socket table lists it. A program that talks to a server of its own user on
// 127.0.0.1 asks this before it trusts what answers at the port, since any user of the
// machine may take a loopback port that has become free.

#include "WinTypes.h"

namespace win {

// The user id owning the sockets that listen on TCP Port at an address that takes
// connections to 127.0.0.1 or ::1 (the loopback address itself, a mapped one, or any
// address). False, with ERROR_CONNECTION_REFUSED, when none listens there; false, with
// ERROR_ACCESS_DENIED, when such sockets belong to more than one user; false with the
// error of the read when the table cannot be read.
bool GetLoopbackListenerOwner(int Port, DWORD* UserId);
// Whether the sockets listening on that loopback port are the effective user's own.
bool IsOwnLoopbackListener(int Port);

} // namespace win
