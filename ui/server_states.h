// What the tray reads of the servers: each one's name and whether it is down now, and the pinned
// choice. The program implements it from the engine's list, so the windows never reach into the
// engine for it.
#pragma once

#include "engine/set_up_failure.h"

#include <cstdint>
#include <string>
#include <vector>

// One server of the list at one moment.
struct ServerState {
    // UTF-8, as the list names it.
    std::string name;
    bool down = false;
    // While down: why it went down.
    SetUpFailure reason;
};

class ServerStates {
public:
    // Grows at every change of a server's state and of the list, so that a reader can tell
    // whether to look again.
    virtual std::uint32_t serversVersion() const = 0;
    // Every server, in the order they are tried.
    virtual std::vector<ServerState> serverStates() const = 0;
    // The server the mappings that take any server use alone for now; empty for all in order.
    virtual std::string pinnedServer() const = 0;

protected:
    ~ServerStates() = default;
};
