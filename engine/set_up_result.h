// What the SOCKS5 exchange for one client ends in: a path to the remote with the bytes both sides
// sent meanwhile, or why there is none.
#pragma once

#include "engine/chunk.h"
#include "engine/handles.h"
#include "engine/mapping_state.h"
#include "engine/proxy_settings.h"
#include "engine/set_up_failure.h"

#include <cstdint>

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
