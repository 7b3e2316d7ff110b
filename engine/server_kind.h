// What kind of server a server of the list is, and so what a client's set-up speaks to it.
#pragma once

#include <cstdint>

enum class ServerKind : std::uint8_t {
    socks5,         // a SOCKS5 server, with or without a login
    http,           // an HTTP proxy that is asked to CONNECT
    direct,         // no proxy: Quillor connects to the remote itself
    windowsProxy,   // whatever Windows' proxy setting gives for the remote, tried in its order
    socks4a,        // a SOCKS4 server, names sent as SOCKS4a asks
};
