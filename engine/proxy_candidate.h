// One way a connection may take to its remote, as Windows' proxy setting names them, in order.
#pragma once

#include "engine/server_kind.h"

#include <cstdint>
#include <string>

struct ProxyCandidate {
    ServerKind kind = ServerKind::direct;  // http, socks5, socks4a or direct
    std::string host;                      // UTF-8, without brackets; empty for direct
    std::uint16_t port = 0;                // 0 for direct

    bool operator==(const ProxyCandidate&) const = default;
};
