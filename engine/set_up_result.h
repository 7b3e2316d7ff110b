// What the SOCKS5 exchange for one client ends in: a path to the remote with the bytes both sides
// sent meanwhile, or why there is none.
#pragma once

#include "engine/chunk.h"
#include "engine/handles.h"
#include "engine/mapping_state.h"
#include "engine/proxy_settings.h"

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
    loginRefused,        // the server refused the user name or password (replyCode: STATUS)
    connectRefused,      // the server could not connect to the remote (replyCode: REP)
    clientLeft,          // the client reset, or ended its side and the server did not answer in time
};

struct SetUpFailure {
    SetUpFault fault = SetUpFault::none;
    int replyCode = 0;  // the server's code at the failing step, where it sent one
    int error = 0;      // the Winsock error of the call that failed; 0 where none did
};

struct SetUpResult {
    bool succeeded() const { return failure.fault == SetUpFault::none; }

    // Connected, through the greeting and the CONNECT: a plain byte pipe to the remote.
    SocketHandle proxySocket;
    // The remote's first bytes, which came with the reply.
    Chunk fromRemote;
    // What the client sent meanwhile; none of it has gone anywhere yet.
    Chunk fromClient;
    // The client ended its side during the exchange.
    bool clientEnded = false;
    // The client had more to send than fromClient holds.
    bool clientUnread = false;
    SetUpFailure failure;

    // Where the connection was to go, as the settings said when it was set up.
    MappingState::AddressText remoteAddress = "";
    std::uint16_t remotePort = 0;
    ProxySettings::HostText proxyHost = "";
    std::uint16_t proxyPort = 0;
};
