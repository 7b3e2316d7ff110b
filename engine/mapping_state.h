// What a mapping shares with its relayed connections: where they go and the figures they keep.
#pragma once

#include "engine/mapping_event.h"
#include "engine/mapping_limits.h"
#include "engine/mapping_status.h"
#include "engine/open_connections.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

class EventLog;

// Held by the PortMapping and by each of its RelayConnections, so connections go on counting
// after their mapping's listener stopped or the mapping was destroyed; the last holder frees it.
class MappingState {
public:
    static constexpr int maxAddressLength = maxRemoteAddressLength;
    using AddressText = char[maxAddressLength + 1];
    using NameText = char[maxMappingNameBytes + 1];

    // A new state with one holder, the caller; null when there was no memory for it.
    static MappingState* create(EventLog& log, const char* address, std::uint16_t remotePort);

    MappingState(const MappingState&) = delete;
    MappingState& operator=(const MappingState&) = delete;

    void hold() { holders.fetch_add(1, std::memory_order_relaxed); }
    // Frees the state when this was its last holder.
    void release();

    // Only the owning PortMapping calls setTarget, and the owner of the mapping setName, on the UI
    // thread. Longer text is cut. The name is the label the mapping's events give it.
    void setTarget(const char* address, std::uint16_t remotePort);
    void setName(const char* utf8);
    // The name of the one server its connections go through; empty for any, in order.
    void setServer(const char* utf8);
    void readServer(NameText& server) const;
    // A connection takes address and port as one pair, never half of an update.
    void readTarget(AddressText& address, std::uint16_t& remotePort) const;
    // The name as the events of this moment tell it.
    void readName(NameText& name) const;

    // For the UI thread, the only writer, so these need no lock there.
    const char* address() const { return target.address; }
    std::uint16_t remotePort() const { return target.remotePort; }

    // The mapping's last failure, kept whatever the list of recent events has dropped since; false
    // while it has none.
    void noteFailure(const MappingEvent& failure);
    bool lastFailure(MappingEvent& failure) const;

    // Tells this mapping's events from any other's, also from one made later at the same address.
    const std::uint32_t id;
    // Where the mapping's events are recorded: the engine's, whose end waits for every connection.
    EventLog& eventLog;
    // The port its listener is on, for what its events say; the UI thread alone writes it.
    std::atomic<std::uint16_t> localPort{0};
    std::atomic<std::int32_t> connectionCount{0};
    std::atomic<std::uint64_t> bytesIn{0};   // from the proxy side to clients
    std::atomic<std::uint64_t> bytesOut{0};  // from clients to the proxy side
    std::atomic<MappingStatus> status{MappingStatus::Idle};
    // Written by the UI thread; 0 is no limit. Connections read the idle limit as they relay,
    // the accept thread the most clients for each client it accepts.
    std::atomic<std::uint32_t> idleMinutes{0};
    std::atomic<std::uint32_t> mostClients{0};
    // Each connection from its accept to its end.
    OpenConnections connections;

private:
    MappingState(EventLog& log, const char* address, std::uint16_t remotePort);
    ~MappingState() = default;

    std::atomic<std::int32_t> holders{1};
    mutable std::mutex failureLock;  // guards failure and failed
    MappingEvent failure;
    bool failed = false;
    mutable std::mutex targetLock;  // guards target and shownName
    struct {
        AddressText address;
        std::uint16_t remotePort;
    } target;
    NameText shownName = "";
    NameText serverName = "";
};

// One holder's share of a MappingState; copying it adds a holder, and it lets go when it goes.
class MappingRef {
public:
    MappingRef() = default;
    // Takes over a holder the caller already has, such as the one create gives.
    explicit MappingRef(MappingState* adopted) : state(adopted) {}
    MappingRef(const MappingRef& other) : state(other.state)
    {
        if (state)
            state->hold();
    }
    MappingRef(MappingRef&& other) noexcept : state(other.state) { other.state = nullptr; }
    MappingRef& operator=(MappingRef other) noexcept
    {
        std::swap(state, other.state);
        return *this;
    }
    ~MappingRef()
    {
        if (state)
            state->release();
    }

    MappingState* get() const { return state; }
    MappingState* operator->() const { return state; }
    MappingState& operator*() const { return *state; }
    explicit operator bool() const { return state != nullptr; }

private:
    MappingState* state = nullptr;
};
