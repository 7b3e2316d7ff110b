// When a server's change of state is told in a notice.
#include "ui/server_notices.h"

#include <algorithm>
#include <cstring>

namespace {

MappingEvent changeOf(const std::vector<ServerState>& servers, std::size_t index)
{
    const ServerState& server = servers[index];
    MappingEvent event;
    event.when = eventTimeNow();
    event.kind = server.down ? MappingEventKind::serverDown : MappingEventKind::serverBack;
    std::strncpy(event.name, server.name.c_str(), sizeof event.name - 1);
    if (server.down) {
        event.failure = server.reason;
        // The server the next clients go to, where one is up.
        auto inUse = std::find_if(servers.begin(), servers.end(), [](const ServerState& other) { return !other.down; });
        if (inUse != servers.end())
            std::strncpy(event.remoteAddress, inUse->name.c_str(), sizeof event.remoteAddress - 1);
    }
    return event;
}

}  // namespace

void ServerNotices::see(const std::vector<ServerState>& servers)
{
    std::vector<std::string> now;
    for (const ServerState& server : servers)
        now.push_back(server.name);
    if (!seen || now != names) {
        seen = true;
        names = std::move(now);
        down.assign(servers.size(), false);
        for (std::size_t i = 0; i < servers.size(); ++i)
            down[i] = servers[i].down;
        pending.clear();
        return;
    }
    for (std::size_t i = 0; i < servers.size(); ++i) {
        if (servers[i].down == down[i])
            continue;
        down[i] = servers[i].down;
        auto untoldChange = std::find_if(pending.begin(), pending.end(), [&](const MappingEvent& event) {
            return servers[i].name == event.name;
        });
        if (untoldChange != pending.end())
            pending.erase(untoldChange);
        else
            pending.push_back(changeOf(servers, i));
    }
}

bool ServerNotices::due(std::uint64_t nowMs) const
{
    return !pending.empty() && (!noticed || nowMs - lastNoticeMs >= spacingMs);
}

void ServerNotices::told(std::uint64_t nowMs)
{
    noticed = true;
    lastNoticeMs = nowMs;
}
