// How a relayed connection ended, as its line in the log says.
#pragma once

#include <cstdint>

enum class ConnectionEnding : std::uint8_t {
    clientEnded,   // both ways ended in order, the client's first
    remoteEnded,   // both ways ended in order, the remote's first
    clientReset,   // the client reset the connection, or stopped taking what was sent to it
    remoteReset,   // the SOCKS server's side did
    setUpFailed,   // the SOCKS5 exchange failed; the failure says why
    closedByUser,  // the user closed it in the connections window
    clientSilent,  // the client stopped answering keep-alive
    remoteSilent,  // the SOCKS server's side did
    idle,          // no byte went either way for longer than the mapping's idle limit
};
