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
    proxySilent,         // the server did not answer the greeting or the login in time, with a later one to try
};

struct SetUpFailure {
    SetUpFault fault = SetUpFault::none;
    int replyCode = 0;  // the server's code at the failing step, where it sent one
    int error = 0;      // the Winsock error of the call that failed; 0 where none did
    // How many servers after the one whose failure this is failed the same client as well.
    int otherServers = 0;
};

// Whether the set-up failed for a reason of the server's own rather than the target's or the
// client's, before the server answered the CONNECT: then the next server may serve the client.
// A reply about the target (REP 2 to 8) is the target's answer; REP 1, a general failure, is the
// server's.
inline bool serverOwnFailure(const SetUpFailure& failure, bool connectAnswered)
{
    switch (failure.fault) {
    case SetUpFault::proxyNotFound:
    case SetUpFault::proxyUnreachable:
    case SetUpFault::proxySilent:
    case SetUpFault::loginRequired:
    case SetUpFault::noAcceptableMethod:
    case SetUpFault::loginMayBeNeeded:
    case SetUpFault::loginRefused:
        return true;
    case SetUpFault::proxyEnded:
    case SetUpFault::notSocks5:
        return !connectAnswered;
    case SetUpFault::connectRefused:
        return failure.replyCode == 1;
    case SetUpFault::none:
    case SetUpFault::remoteNotFound:
    case SetUpFault::noSocket:
    case SetUpFault::clientLeft:
        return false;
    }
    return false;
}
