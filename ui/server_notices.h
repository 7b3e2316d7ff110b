// When a server's change of state is told in a notice: once for each time it goes down or answers
// again, and no more than one notice in a while. A change that the next one undoes before it was
// told is not told at all: the server is as it was when last told.
#pragma once

#include "engine/mapping_event.h"
#include "ui/server_states.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class ServerNotices {
public:
    // Notices of servers come at least this far apart.
    static constexpr std::uint64_t spacingMs = 10000;

    // One look at the servers. The first look, and the first after the list changed, takes them as
    // they stand: a list set anew starts with every server up, which is no change to tell.
    void see(const std::vector<ServerState>& servers);
    // Whether a notice is due now.
    bool due(std::uint64_t nowMs) const;
    // The changes not told yet, oldest first, as the events Recent events has for them; whoever
    // shows a notice takes from the front those it tells, then calls told.
    std::deque<MappingEvent>& untold() { return pending; }
    void told(std::uint64_t nowMs);

private:
    std::vector<std::string> names;
    std::vector<bool> down;
    bool seen = false;
    std::deque<MappingEvent> pending;
    bool noticed = false;
    std::uint64_t lastNoticeMs = 0;
};
