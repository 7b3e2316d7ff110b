// How the engine's servers do, as the "Servers" list reads it.
#include "app/pool_states.h"

#include <array>

std::vector<ServerState> PoolStates::serverStates() const
{
    // The list changes on the program's thread alone; only the states change meanwhile.
    std::vector<ServerState> states;
    for (int index = 0, count = pool.count(); index < count; ++index) {
        ServerHealth health = pool.health(index);
        states.push_back({pool.nameOf(index), health.down, health.reason});
    }
    return states;
}

bool PoolStates::healthOf(const std::string& name, ServerHealth& health) const
{
    for (int i = 0, count = pool.count(); i < count; ++i)
        if (pool.nameOf(i) == name) {
            health = pool.health(i);
            return true;
        }
    return false;
}

std::string PoolStates::inUse() const
{
    // The first a client of a mapping that takes any server tries: the pinned one, or the first up.
    std::array<int, ServerPool::mostServers> order{};
    return pool.tryOrder(nullptr, order) > 0 ? pool.nameOf(order[0]) : std::string();
}
