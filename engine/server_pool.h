// The SOCKS servers in the order they are tried, and which of them answer. The first is the
// engine's ProxySettings, which the rest of the engine knows; the later ones live here. A server
// that fails a client for a reason of its own is down at once, so the next clients go straight
// to the next one, and it is probed (a connect, the greeting and the login, never a CONNECT) until
// it answers twice in a row.
#pragma once

#include "engine/event_log.h"
#include "engine/handles.h"
#include "engine/proxy_settings.h"
#include "engine/ready_connection.h"
#include "engine/set_up_failure.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// A server as the program hands it to the engine.
struct ListedServer {
    std::string name;  // UTF-8, unique in the list
    std::string host;
    std::uint16_t port = ProxySettings::defaultPort;
    std::string user;
    std::string password;
    bool remoteNames = false;
    // One connection kept ready, while this is the first server in order that is up.
    bool readyConnection = false;
    ServerKind kind = ServerKind::socks5;
    bool loginAtOnce = false;
    bool windowsSignIn = false;
};

// What the Servers list shows of a server.
struct ServerHealth {
    bool down = false;
    // UTC, as GetSystemTimeAsFileTime gives it, for "down since".
    std::uint64_t downSince = 0;
    SetUpFailure reason;
    // Milliseconds to the next probe, while down.
    std::uint32_t nextProbeMs = 0;
};

class ServerPool {
public:
    static constexpr int mostServers = 32;
    // The first probe of a server gone down, the doubling after each one that fails, and the most
    // it waits between two.
    static constexpr DWORD firstProbeMs = 2000;
    static constexpr DWORD longestProbeMs = 30000;
    static constexpr int goodProbesToReturn = 2;
    // Servers that all go down within this went down with the network, not each on its own.
    static constexpr ULONGLONG togetherMs = 2000;

    ServerPool(ProxySettings& first, EventLog& events, ReadyConnectionKeeper& ready, HANDLE shutdownEvent);
    ~ServerPool();
    ServerPool(const ServerPool&) = delete;
    ServerPool& operator=(const ServerPool&) = delete;

    // The whole list, the first included (which goes into the first settings), and the server the
    // mappings that take any server use alone for now ("" for all in order). A change of any
    // server's settings, or of the order, starts every server afresh, as up; a change of the pin
    // alone leaves each server as it is.
    void setList(const std::vector<ListedServer>& servers, const std::string& pinned);

    // The servers a client of a mapping tries, in turn: the one it names, or the pinned one, alone;
    // otherwise those that are up in order, then those that are down in order, so that where every
    // one is down each is still tried. A name that is none of the list's reads as any.
    int tryOrder(const char* mappingServer, std::array<int, mostServers>& order) const;
    // The settings of the server at that place; the first's are the engine's own.
    const ProxySettings& server(int index) const;
    std::string nameOf(int index) const;
    // The pinned server's name as the list was last set; empty for all in order.
    std::string pinnedName() const;
    int count() const;
    // The first server in order that is up, or 0 when none is.
    int firstUp() const;

    // A client's set-up failed at that server for a reason of its own: down from now on, said once.
    void failedAt(int index, const SetUpFailure& why);
    // After a wake from sleep or a change of the machine's addresses: every server that is down is
    // probed now, and its waits start again from the first, rather than at its next back-off step.
    void probeDownNow();
    ServerHealth health(int index) const;
    // Grows at every change of a server's state, for a window to tell whether to look again.
    std::uint32_t version() const;

private:
    struct State {
        bool down = false;
        ULONGLONG downAt = 0;
        std::uint64_t downSince = 0;
        SetUpFailure reason;
        DWORD probeMs = firstProbeMs;
        ULONGLONG nextProbeAt = 0;
        int goodProbes = 0;
    };

    static unsigned __stdcall loop(void* pool);
    void probeLoop();
    // Probes each server whose time has come; the lock is let go while a probe runs.
    void probeDue(std::unique_lock<std::mutex>& held);
    // Milliseconds to the next probe that is due, INFINITE while none is down.
    DWORD untilNextProbe() const;
    void recordServerEvent(MappingEventKind kind, int index, const SetUpFailure& why, int inUse);
    int firstUpLocked() const;
    // The ready connection for the first server in order that is up, where its box is ticked.
    void aimReadyLocked();

    ProxySettings& first;
    EventLog& eventLog;
    ReadyConnectionKeeper& readyConnection;
    const HANDLE shutdown;
    std::array<ProxySettings, mostServers - 1> later;
    mutable std::mutex lock;  // guards everything below but the events, which are made once
    std::vector<std::string> names;
    std::vector<ListedServer> listedServers;
    std::vector<State> states;
    std::string pinned;
    // Grows at each change of the list: a probe of an older list changes nothing.
    std::uint32_t generation = 0;
    std::uint32_t changes = 0;
    bool leaving = false;
    bool threadStarted = false;
    EventHandle wake;  // auto-reset: a server went down, or the pool goes
    ThreadHandle thread;
};
