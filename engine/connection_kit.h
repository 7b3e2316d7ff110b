// What a connection needs from the system before its first byte: the socket towards the SOCKS5
// server and the two events its relay waits on. Where every call into the system is dear, making
// them is a good part of a connection's set-up; a connection that ends leaves a fresh set behind,
// so that the next client waits for none of that.
#pragma once

#include <winsock2.h>

struct ConnectionKit {
    SOCKET proxySocket = INVALID_SOCKET;  // from openProxySocket, never connected; or INVALID_SOCKET
    WSAEVENT clientEvent = WSA_INVALID_EVENT;
    WSAEVENT proxyEvent = WSA_INVALID_EVENT;
};

// What the socket towards the server reports into its event from the start: the end of its
// connect, then what the relay waits for. The whole exchange with the server waits on that event.
constexpr long proxySocketEvents = FD_CONNECT | FD_READ | FD_CLOSE;

// A new socket towards the server, non-blocking, with proxySocketEvents selected into proxyEvent;
// INVALID_SOCKET when the system gave none.
SOCKET openProxySocket(WSAEVENT proxyEvent);

// A kit an ended connection left, or else two new events and no socket. Either event is
// WSA_INVALID_EVENT when the system had none to give.
ConnectionKit takeConnectionKit();

// Takes back the kit of an ended connection: its events, no socket records into them any more,
// and its socket towards the server if that was never used. Keeps them, with a new socket if
// need be, for the next connection; closes them when enough kits are kept already.
void leaveConnectionKit(const ConnectionKit& kit);
