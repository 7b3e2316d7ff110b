// How the running servers do, as the "Servers" list and the tray read it: the program answers
// from the engine's pool, a test from a stand-in, so the windows never reach into the engine.
#pragma once

#include "engine/server_pool.h"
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
    // Grows at every change of a server's state and of the list: a reader looks again when it has.
    virtual std::uint32_t version() const = 0;
    // Every server, in the order they are tried.
    virtual std::vector<ServerState> serverStates() const = 0;
    // The health of the running server of that name; false where none of them has it.
    virtual bool healthOf(const std::string& name, ServerHealth& health) const = 0;
    // The server the mappings that take any server go to now.
    virtual std::string inUse() const = 0;
    // The server the mappings that take any server use alone for now; empty for all in order.
    virtual std::string pinnedServer() const = 0;

protected:
    ~ServerStates() = default;
};
