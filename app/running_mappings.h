// The mappings the program runs, and the settings their connections read: the one owner of the
// engine's mapping list, of where the listeners listen, of the SOCKS server's settings and of the
// log on disk. Every change to any of them goes through it, on the UI thread, and so does what the
// windows read of the traffic: each mapping's rate and graph, and its open connections.
#pragma once

#include "app/disk_log.h"
#include "app/mapping_list.h"
#include "engine/allowed_clients.h"
#include "persistence/server_renames.h"
#include "persistence/settings_value.h"
#include "ui/mapping_refusal.h"
#include "ui/mapping_rows.h"
#include "ui/mapping_traffic.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Engine;

class RunningMappings final : public MappingRows, public MappingTraffic {
public:
    // Every mapping runs on the engine given.
    explicit RunningMappings(Engine& running) : engine(running), diskLog(running) {}
    // Stops every listener; connections still relaying keep their mappings' state alive.
    ~RunningMappings();
    RunningMappings(const RunningMappings&) = delete;
    RunningMappings& operator=(const RunningMappings&) = delete;

    // The SOCKS server, its login, how names are resolved and the ready connection, for the
    // connections that set up from now on, where every listener listens, and whether the log on
    // disk is kept. Start at sign-in is Windows' business, not the engine's.
    void applySettings(const SettingsValue& settings);

    // At start-up: one mapping per value, in order, each listening when it forwards; as many as
    // memory allows, and no more than mostMappings.
    void load(const std::vector<MappingValue>& values);

    int rowCount() const override;
    bool rowAt(int row, MappingRow& shown) const override;

    void noteTraffic(std::uint64_t nowMs) override;
    void watchConnections(std::uint32_t mappingId, bool on) override;
    bool trafficOf(std::uint32_t mappingId, MappingTrafficView& view) const override;
    void closeConnections(std::uint32_t mappingId, const std::vector<std::uint32_t>& ids) override;
    // What the user set of the mapping at the row; false when there is none.
    bool valueAt(int row, MappingValue& value) const;
    // Every mapping, in list order.
    std::vector<MappingValue> values() const;

    // Why the value cannot be the mapping at the row (-1 for a new one); none when nothing stands
    // in its way. A mapping that forwards needs a local port that no other forwarding mapping
    // has, and one that a listener can open now, unless it is the port the row listens on already.
    MappingRefusal check(const MappingValue& value, int row) const;
    // A new mapping at the end of the list, listening when it forwards; false, with nothing made,
    // when there was no memory for it or the list holds mostMappings already.
    bool addMapping(const MappingValue& value);
    // As OK in "Connection settings" changes a mapping: the listener moves when the local port
    // does, closes when it no longer forwards and opens when it does again.
    void changeMapping(int row, const MappingValue& value);
    // Switches the row's mapping on or off; refused, with nothing changed, where another
    // forwarding mapping has its local port. Off, the port is free at once; on, it opens as a new
    // listener would: a port that another program holds is said, and tried again.
    MappingRefusal setForwarding(int row, bool on);
    // The row's mapping goes, and its listener with it; later rows move up.
    void deleteMapping(int row);
    // Each mapping that names a server renamed names its new name, and one that names a server
    // deleted takes any server, from its next connection on. Whether any mapping changed.
    bool followServerRenames(const ServerRenames& renames);
    // Every listener that could not open tries again; one that opens now says so among the events.
    void retryClosedListeners();
    // After sleep, or when the computer's addresses changed: the connection kept ready to the
    // server is made anew, every listener that could not open tries again at once, and the events
    // say how many forwarding mappings were checked. Open connections are left to keep-alive.
    void networkChanged();
    // Stops every listener and empties the list; at Exit.
    void destroyAllMappings();
    // Recent events tell of a value the start could not read and kept aside as `copy`.
    void recordValueKept(const char* value, const char* copy, int error);

    // The engine's mapping at the row; null past the end.
    PortMapping* getMapping(int index) const;
    // Whether the listeners take clients from other computers too, as the settings last said.
    bool lanClientsAllowed() const { return lanClients; }

private:
    void setLanClients(bool allowed);
    void setAllowedClients(const std::string& text);
    const MappingEntry* entryAt(int row) const;
    MappingEntry* entryAt(int row);
    const MappingEntry* entryWithId(std::uint32_t mappingId) const;
    // The forwarding mapping other than the one at `row` that has the local port, or null.
    const MappingEntry* forwarderOf(std::uint16_t localPort, int row) const;

    Engine& engine;
    MappingList mappingList;
    // Listeners take clients from other computers too (every interface), or from this one alone.
    bool lanClients = true;
    // Whom the listeners take from other computers, while they take any; null for any at all.
    std::shared_ptr<const AllowedClients> allowedClients;
    DiskLog diskLog;
};
