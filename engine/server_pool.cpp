// The SOCKS servers in the order they are tried, and which of them answer.
#include "engine/server_pool.h"

#include "engine/server_check.h"
#include "engine/threads.h"

#include <process.h>

#include <algorithm>
#include <cstring>

ServerPool::ServerPool(ProxySettings& firstServer, EventLog& events, ReadyConnectionKeeper& ready,
                       HANDLE shutdownEvent)
    : first(firstServer), eventLog(events), readyConnection(ready), shutdown(shutdownEvent), names{""}, listedServers(1), states(1),
      wake(CreateEventA(nullptr, FALSE, FALSE, nullptr))
{
}

ServerPool::~ServerPool()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        leaving = true;
    }
    if (wake.valid())
        SetEvent(wake.get());
    if (thread.valid())
        WaitForSingleObject(thread.get(), INFINITE);
}

void ServerPool::setList(const std::vector<ListedServer>& servers, const std::string& pinnedName)
{
    if (servers.empty())
        return;
    std::lock_guard<std::mutex> guard(lock);
    std::size_t count = std::min<std::size_t>(servers.size(), mostServers);
    bool same = count == listedServers.size();
    for (std::size_t i = 0; same && i < count; ++i) {
        const ListedServer& a = servers[i];
        const ListedServer& b = listedServers[i];
        same = a.name == b.name && a.host == b.host && a.port == b.port && a.user == b.user
               && a.password == b.password && a.remoteNames == b.remoteNames && a.readyConnection == b.readyConnection
               && a.kind == b.kind && a.loginAtOnce == b.loginAtOnce && a.windowsSignIn == b.windowsSignIn;
    }
    if (same) {
        // A pin is no change of a server: each keeps its state, and only the choice moves.
        if (pinnedName != pinned) {
            pinned = pinnedName;
            ++changes;
        }
        // The program may have set the first server's box meanwhile; the list's view stands.
        aimReadyLocked();
        return;
    }
    // The first server's settings are the program's to set, as they always were; the later ones
    // take theirs here, the port first, so that a connection that takes the new host a moment
    // later finds it complete.
    for (std::size_t i = 1; i < count; ++i) {
        ProxySettings& settings = later[i - 1];
        settings.port = servers[i].port;
        settings.setHost(servers[i].host.c_str());
        settings.setLogin(servers[i].user.c_str(), servers[i].password.c_str());
        settings.remoteNames = servers[i].remoteNames;
        settings.kind = servers[i].kind;
        settings.loginAtOnce = servers[i].loginAtOnce;
        settings.windowsSignIn = servers[i].windowsSignIn;
    }
    listedServers.assign(servers.begin(), servers.begin() + static_cast<std::ptrdiff_t>(count));
    names.clear();
    for (const ListedServer& given : listedServers)
        names.push_back(given.name);
    states.assign(count, State{});
    pinned = pinnedName;
    ++generation;
    ++changes;
    aimReadyLocked();
}

void ServerPool::aimReadyLocked()
{
    int target = std::max(firstUpLocked(), 0);
    readyConnection.aimAt(server(target));
    // A connection made ready is greeted as SOCKS5 servers are; no other kind has one.
    const ListedServer& listed = listedServers[static_cast<std::size_t>(target)];
    readyConnection.keep(listed.readyConnection && listed.kind == ServerKind::socks5);
}

int ServerPool::tryOrder(const char* mappingServer, std::array<int, mostServers>& order) const
{
    std::lock_guard<std::mutex> guard(lock);
    auto place = [this](const std::string& name) {
        auto found = std::find(names.begin(), names.end(), name);
        return found == names.end() ? -1 : static_cast<int>(found - names.begin());
    };
    int alone = mappingServer != nullptr && mappingServer[0] != '\0' ? place(mappingServer) : -1;
    if (alone < 0 && !pinned.empty())
        alone = place(pinned);
    if (alone >= 0) {
        order[0] = alone;
        return 1;
    }
    int count = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < static_cast<int>(states.size()); ++i)
            if (states[static_cast<std::size_t>(i)].down == (pass == 1))
                order[static_cast<std::size_t>(count++)] = i;
    return count;
}

const ProxySettings& ServerPool::server(int index) const
{
    return index <= 0 ? first : later[static_cast<std::size_t>(std::min(index, mostServers - 1) - 1)];
}

std::string ServerPool::pinnedName() const
{
    std::lock_guard<std::mutex> guard(lock);
    return pinned;
}

std::string ServerPool::nameOf(int index) const
{
    std::lock_guard<std::mutex> guard(lock);
    return index >= 0 && index < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(index)] : "";
}

int ServerPool::count() const
{
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(states.size());
}

int ServerPool::firstUpLocked() const
{
    for (std::size_t i = 0; i < states.size(); ++i)
        if (!states[i].down)
            return static_cast<int>(i);
    return -1;
}

int ServerPool::firstUp() const
{
    std::lock_guard<std::mutex> guard(lock);
    return std::max(firstUpLocked(), 0);
}

void ServerPool::failedAt(int index, const SetUpFailure& why)
{
    std::lock_guard<std::mutex> guard(lock);
    if (index < 0 || index >= static_cast<int>(states.size()) || leaving)
        return;
    State& state = states[static_cast<std::size_t>(index)];
    if (state.down)
        return;
    state.down = true;
    state.downAt = GetTickCount64();
    state.downSince = eventTimeNow();
    state.reason = why;
    state.probeMs = firstProbeMs;
    state.nextProbeAt = state.downAt + firstProbeMs;
    state.goodProbes = 0;
    ++changes;
    recordServerEvent(MappingEventKind::serverDown, index, why, firstUpLocked());
    aimReadyLocked();
    if (!threadStarted && wake.valid()) {
        thread.reset(reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, workerStackReservation, loop, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)));
        threadStarted = thread.valid();
    }
    if (wake.valid())
        SetEvent(wake.get());
}

void ServerPool::probeDownNow()
{
    std::lock_guard<std::mutex> guard(lock);
    bool anyDown = false;
    ULONGLONG now = GetTickCount64();
    for (State& state : states) {
        if (!state.down)
            continue;
        anyDown = true;
        state.probeMs = firstProbeMs;
        state.nextProbeAt = now;
    }
    // A server only goes down through failedAt, which starts the probing thread.
    if (anyDown && wake.valid())
        SetEvent(wake.get());
}

ServerHealth ServerPool::health(int index) const
{
    std::lock_guard<std::mutex> guard(lock);
    ServerHealth health;
    if (index < 0 || index >= static_cast<int>(states.size()))
        return health;
    const State& state = states[static_cast<std::size_t>(index)];
    health.down = state.down;
    health.downSince = state.downSince;
    health.reason = state.reason;
    ULONGLONG now = GetTickCount64();
    health.nextProbeMs = state.down && state.nextProbeAt > now ? static_cast<std::uint32_t>(state.nextProbeAt - now) : 0;
    return health;
}

std::uint32_t ServerPool::version() const
{
    std::lock_guard<std::mutex> guard(lock);
    return changes;
}

unsigned __stdcall ServerPool::loop(void* pool)
{
    static_cast<ServerPool*>(pool)->probeLoop();
    return 0;
}

DWORD ServerPool::untilNextProbe() const
{
    ULONGLONG now = GetTickCount64();
    DWORD wait = INFINITE;
    for (const State& state : states)
        if (state.down)
            wait = std::min<DWORD>(wait, state.nextProbeAt > now ? static_cast<DWORD>(state.nextProbeAt - now) : 0);
    return wait;
}

void ServerPool::probeLoop()
{
    HANDLE events[2] = {shutdown, wake.get()};
    std::unique_lock<std::mutex> held(lock);
    while (!leaving) {
        DWORD wait = untilNextProbe();
        held.unlock();
        DWORD woke = WaitForMultipleObjects(2, events, FALSE, wait);
        held.lock();
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED)
            return;
        probeDue(held);
    }
}

void ServerPool::probeDue(std::unique_lock<std::mutex>& held)
{
    for (std::size_t i = 0; i < states.size() && !leaving; ++i) {
        if (!states[i].down || states[i].nextProbeAt > GetTickCount64())
            continue;
        std::uint32_t probedGeneration = generation;
        const ProxySettings& probed = server(static_cast<int>(i));
        held.unlock();
        // A connect, and for SOCKS5 the greeting and the login, each bounded; never a CONNECT.
        SetUpResult result = checkProxyServer(probed, shutdown);
        held.lock();
        if (generation != probedGeneration || i >= states.size())
            return;
        State& state = states[i];
        ULONGLONG now = GetTickCount64();
        if (!result.succeeded()) {
            state.goodProbes = 0;
            state.probeMs = std::min<DWORD>(state.probeMs * 2, longestProbeMs);
            state.nextProbeAt = now + state.probeMs;
            continue;
        }
        if (++state.goodProbes < goodProbesToReturn) {
            state.nextProbeAt = now + firstProbeMs;
            continue;
        }
        // Where every server went down together, the network went, not each of them: all of them
        // come back with the first that answers, so that the first in order is first again.
        ULONGLONG earliest = state.downAt, latest = state.downAt;
        bool allDown = true;
        for (const State& other : states) {
            allDown = allDown && other.down;
            earliest = std::min(earliest, other.downAt);
            latest = std::max(latest, other.downAt);
        }
        bool together = allDown && states.size() > 1 && latest - earliest <= togetherMs;
        for (std::size_t j = 0; j < states.size(); ++j) {
            if (j != i && !together)
                continue;
            states[j] = State{};
            recordServerEvent(MappingEventKind::serverBack, static_cast<int>(j), {}, -1);
        }
        ++changes;
        aimReadyLocked();
    }
}

void ServerPool::recordServerEvent(MappingEventKind kind, int index, const SetUpFailure& why, int inUse)
{
    MappingEvent event;
    event.when = eventTimeNow();
    event.kind = kind;
    event.failure = why;
    const std::string& name = names[static_cast<std::size_t>(index)];
    std::strncpy(event.name, name.c_str(), sizeof event.name - 1);
    // The server the next clients go to, where one is up.
    if (inUse >= 0)
        std::strncpy(event.remoteAddress, names[static_cast<std::size_t>(inUse)].c_str(), sizeof event.remoteAddress - 1);
    eventLog.record(event);
}
