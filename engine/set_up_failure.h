// Why the SOCKS5 exchange for a client failed, as far as the program can tell.
#pragma once

#include <cstdint>

enum class SetUpFault : std::uint8_t {
    none,
    remoteNotFound,      // the remote's name does not resolve here
    proxyNotFound,       // the SOCKS server's name does not resolve
    noSocket,            // the system gave no socket towards the server (error)
    proxyUnreachable,    // the TCP connection to the server failed (error; WSAECONNREFUSED: refused)
    proxyEnded,          // the server ended the connection during the exchange (error 0) or reset it
    notSocks5,           // an answer that is not SOCKS5: another version, an unknown address type
    loginRequired,       // the server asks for a user name and password, and none is set
    noAcceptableMethod,  // the server accepts none of the methods offered, or picks one not offered
    loginMayBeNeeded,    // offered only no login, the server accepts none: it may want one
    loginRefused,        // the server refused the user name or password (replyCode: STATUS)
    connectRefused,      // the server could not connect to the remote (replyCode: REP)
    clientLeft,          // the client reset, or ended its side and the server did not answer in time
};

struct SetUpFailure {
    SetUpFault fault = SetUpFault::none;
    int replyCode = 0;  // the server's code at the failing step, where it sent one
    int error = 0;      // the Winsock error of the call that failed; 0 where none did
};
