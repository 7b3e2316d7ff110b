// A listener's refusals of clients, said at most once a minute for each address.
#include "engine/client_refusals.h"

#include "engine/event_log.h"
#include "engine/test_hooks.h"

namespace {

// Past this many addresses, those said more than a minute ago are forgotten, so that a flood
// from many addresses does not grow the map without end.
constexpr std::size_t mostRemembered = 1024;

}  // namespace

bool ClientRefusals::roomFor(const MappingState& mapping)
{
    std::uint32_t most = mapping.mostClients.load();
    if (most == 0 || mapping.connectionCount.load() < static_cast<std::int32_t>(most))
        return true;
    ++overLimit;
    std::uint64_t now = engineTickCount();
    if (!overLimitSaidOnce || now - overLimitSaid >= sayEveryMs) {
        recordOverClientLimit(mapping, overLimit, most);
        overLimit = 0;
        overLimitSaid = now;
        overLimitSaidOnce = true;
    }
    return false;
}

bool ClientRefusals::admit(const MappingState& mapping, const AllowedClients& allowed, SOCKET client,
                           const sockaddr* from)
{
    sockaddr_storage local = {};
    int localSize = sizeof local;
    bool knowsLocal = getsockname(client, reinterpret_cast<sockaddr*>(&local), &localSize) == 0;
    if (allowed.allows(from, knowsLocal ? reinterpret_cast<const sockaddr*>(&local) : nullptr))
        return true;
    std::uint64_t now = engineTickCount();
    std::string address = clientAddressText(from);
    auto said = lastSaid.find(address);
    if (said != lastSaid.end() && now - said->second < sayEveryMs)
        return false;
    if (said == lastSaid.end() && lastSaid.size() >= mostRemembered)
        std::erase_if(lastSaid, [now](const auto& entry) { return now - entry.second >= sayEveryMs; });
    lastSaid[address] = now;
    recordClientRefused(mapping, address.c_str());
    return false;
}
