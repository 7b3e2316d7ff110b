// How the engine's servers do, as the "Servers" list and the tray read it.
#pragma once

#include "engine/server_pool.h"
#include "ui/server_states.h"

class PoolStates final : public ServerStates {
public:
    explicit PoolStates(const ServerPool& running) : pool(running) {}

    std::uint32_t version() const override { return pool.version(); }
    std::vector<ServerState> serverStates() const override;
    bool healthOf(const std::string& name, ServerHealth& health) const override;
    std::string inUse() const override;
    std::string pinnedServer() const override { return pool.pinnedName(); }

private:
    const ServerPool& pool;
};
