// A listener's refusals of clients, said at most once a minute for each address: a flood of
// refused clients must cost the events and the log no more than one line a minute each.
#pragma once

#include "engine/allowed_clients.h"
#include "engine/mapping_state.h"

#include <winsock2.h>

#include <cstdint>
#include <string>
#include <unordered_map>

class ClientRefusals {
public:
    static constexpr std::uint64_t sayEveryMs = 60000;

    // Whether the listener takes the client that it has just accepted; one it does not is closed
    // at once, without a byte, and said unless its address was said within the last minute.
    bool admit(const MappingState& mapping, const AllowedClients& allowed, SOCKET client, const sockaddr* from);
    // Whether the mapping has room for one more client now; one beyond its limit is to be closed
    // at once, and the clients closed so are said at most once a minute, with their number.
    bool roomFor(const MappingState& mapping);

private:
    // When each address was said last; the accept thread's alone.
    std::unordered_map<std::string, std::uint64_t> lastSaid;
    std::uint32_t overLimit = 0;  // closed since the last time it was said
    std::uint64_t overLimitSaid = 0;
    bool overLimitSaidOnce = false;
};
