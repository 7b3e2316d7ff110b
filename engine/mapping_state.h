// What a mapping shares with its relayed connections: where they go and the figures they keep.
#pragma once

#include "engine/mapping_status.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// Held through shared ownership by the PortMapping and by each of its RelayConnections, so
// connections go on counting after their mapping's listener stopped or the mapping was destroyed.
class MappingState {
public:
    static constexpr int maxAddressLength = 29;
    using AddressText = char[maxAddressLength + 1];

    MappingState(const char* address, std::uint16_t remotePort);

    // Only the owning PortMapping calls this, on the UI thread. Longer text is cut.
    void setTarget(const char* address, std::uint16_t remotePort);
    // A connection takes address and port as one pair, never half of an update.
    void readTarget(AddressText& address, std::uint16_t& remotePort) const;

    // For the UI thread, the only writer, so these need no lock there.
    const char* address() const { return target.address; }
    std::uint16_t remotePort() const { return target.remotePort; }

    std::atomic<std::int32_t> connectionCount{0};
    std::atomic<std::uint64_t> bytesIn{0};   // from the proxy side to clients
    std::atomic<std::uint64_t> bytesOut{0};  // from clients to the proxy side
    std::atomic<MappingStatus> status{MappingStatus::Idle};

private:
    mutable std::mutex targetLock;  // guards target
    struct {
        AddressText address;
        std::uint16_t remotePort;
    } target;
};
