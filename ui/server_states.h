// How the running servers do, as the "Servers" list reads it: the program answers from the
// engine's pool, a test from a stand-in.
#pragma once

#include "engine/server_pool.h"

#include <cstdint>
#include <string>

class ServerStates {
public:
    // Grows at every change of a server's state: a window looks again when it has.
    virtual std::uint32_t version() const = 0;
    // The health of the running server of that name; false where none of them has it.
    virtual bool healthOf(const std::string& name, ServerHealth& health) const = 0;
    // The server the mappings that take any server go to now.
    virtual std::string inUse() const = 0;

protected:
    ~ServerStates() = default;
};
