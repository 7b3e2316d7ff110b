// Binding a listener so that its port is the mapping's alone, while a port that only Quillor's own
// earlier connections still close on is taken at once.
#pragma once

#include <winsock2.h>

#include <cstdint>

// The error a listener gives when nothing listens on its port and every connection there has
// been closed by its own end, which the system still keeps for a while (TIME_WAIT): the bit
// Windows leaves to applications, so that no system error ever reads the same.
constexpr int portStillClosingError = 0x20000000 | WSAEADDRINUSE;

// bind() with SO_EXCLUSIVEADDRUSE, so that no other program, of this user or another, can bind
// the port while the listener holds it. Windows refuses that exclusive bind while connections
// accepted on the port are still closing, where a plain bind succeeds: then the plain bind. Gives
// 0, or SOCKET_ERROR with WSAGetLastError set; portStillClosingError for a port taken only by
// closing connections.
int bindListener(SOCKET listener, const sockaddr* address, int size);

// Whether the TCP connections on the local port, of either stack, are all closed at this end and
// only wait to be let go; false when there are none, or when something listens or is open there.
bool onlyClosingConnectionsOn(std::uint16_t port);
