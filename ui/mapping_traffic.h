// What flows through the mappings, as the connections window and the list's rate read it: the
// owner of the running mappings keeps it and gives it as plain values.
#pragma once

#include "engine/connection_stage.h"
#include "persistence/settings_value.h"
#include "ui/traffic_series.h"

#include <cstdint>
#include <string>
#include <vector>

// One open connection as the window shows it.
struct ConnectionRow {
    std::uint32_t id = 0;
    // "127.0.0.1:5000", or "[::1]:5000".
    std::string client;
    // UTC, in 100 ns units since 1601.
    std::uint64_t openedAt = 0;
    std::uint64_t bytesOut = 0;
    std::uint64_t bytesIn = 0;
    ConnectionStage stage = ConnectionStage::settingUp;
    // UTF-8: the server it went through, or the one its set-up is at; empty before it has one.
    std::string server;
};

// One mapping's connections and its graph at one moment.
struct MappingTrafficView {
    MappingValue value;
    std::vector<ConnectionRow> connections;
    TrafficSeries traffic;
};

class MappingTraffic {
public:
    // Every mapping's figures now go into its history: the main window's refresh calls it once a
    // second, with GetTickCount64's time.
    virtual void noteTraffic(std::uint64_t nowMs) = 0;
    // A window shows the mapping's connections from now on, or no longer: while one does, their
    // clients' addresses are read, which costs each connection a call into the system.
    virtual void watchConnections(std::uint32_t mappingId, bool on) = 0;
    // The mapping with this id as it is now; false when there is none any more.
    virtual bool trafficOf(std::uint32_t mappingId, MappingTrafficView& view) const = 0;
    // The mapping's connections with these ids end at once: both their sockets close.
    virtual void closeConnections(std::uint32_t mappingId, const std::vector<std::uint32_t>& ids) = 0;

protected:
    ~MappingTraffic() = default;
};
