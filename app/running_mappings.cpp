// The mappings the program runs, and the settings their connections read.
#include "app/running_mappings.h"

#include "app/app_state.h"
#include "engine/engine.h"
#include "engine/listener_bind.h"
#include "engine/proxy_settings.h"
#include "engine/event_log.h"
#include "engine/socket_address.h"
#include "persistence/log_folder.h"
#include "persistence/server_list.h"

#include <winsock2.h>

#include <cstring>

namespace {

// Refused at the local port when no listener could open on it now: the dialog stays open with
// what was typed, rather than a mapping that fails at once.
MappingRefusal portOpens(const MappingValue& value, bool lanClients)
{
    MappingRefusal refusal;
    int error = 0;
    if (canListenOn(value.localPort, lanClients, error))
        return refusal;
    refusal.kind = error == portStillClosingError ? MappingRefusal::Kind::portClosing
                   : error == WSAEADDRINUSE       ? MappingRefusal::Kind::portInUse
                                                  : MappingRefusal::Kind::portNotOpened;
    refusal.atLocalPort = true;
    refusal.localPort = value.localPort;
    refusal.name = value.name;
    refusal.error = error;
    return refusal;
}

MappingRefusal portHeldBy(const MappingValue& value, const MappingValue& holder)
{
    MappingRefusal refusal;
    refusal.kind = MappingRefusal::Kind::portHeld;
    refusal.atLocalPort = true;
    refusal.localPort = value.localPort;
    refusal.name = value.name;
    refusal.holder = holder;
    return refusal;
}

}  // namespace

RunningMappings::~RunningMappings()
{
    destroyAllMappings();
}

void RunningMappings::applySettings(const SettingsValue& settings)
{
    ProxySettings& proxySettings = engine.proxySettings;
    ProxySettings::HostText host;
    ProxySettings::LoginText user, password;
    proxySettings.copyHost(host);
    proxySettings.copyLogin(user, password);
    bool serverChanged = proxySettings.port != settings.port || std::strcmp(host, settings.host) != 0
                         || std::strcmp(user, settings.user) != 0 || std::strcmp(password, settings.password) != 0
                         || proxySettings.kind != settings.serverKind;
    wipe(password, sizeof password);

    // The port first: a connection that takes the new host a moment later then finds it complete.
    proxySettings.port = settings.port;
    proxySettings.setHost(settings.host);
    proxySettings.setLogin(settings.user, settings.password);
    proxySettings.remoteNames = settings.remoteNames;
    proxySettings.kind = settings.serverKind;
    proxySettings.loginAtOnce = settings.loginAtOnce;
    proxySettings.windowsSignIn = settings.windowsSignIn;
    proxySettings.keepAlive = settings.keepAlive;
    std::vector<ListedServer> servers;
    for (const ServerValue& server : serverList(settings))
        servers.push_back({server.name, server.host, server.port, server.user, server.password, server.remoteNames,
                           server.readyConnection, server.kind, server.loginAtOnce, server.windowsSignIn});
    setLanClients(settings.lanClients);
    setAllowedClients(settings.lanClients ? settings.allowedClients : std::string());
    // After the new settings are in place, so that the one made next is made for them.
    if (serverChanged)
        engine.readyConnection.drop();
    // Only a SOCKS5 server is greeted before a client comes.
    engine.readyConnection.keep(settings.readyConnection && settings.serverKind == ServerKind::socks5);
    // Then the list, which keeps it for the first server that is up, with that server's box.
    engine.servers.setList(servers, settings.pinnedServer);
    for (ListedServer& server : servers)
        wipe(server.password.data(), server.password.size());
    diskLog.keep(settings.logFile, logFolder(), appInstance);
}

void RunningMappings::load(const std::vector<MappingValue>& values)
{
    for (const MappingValue& value : values)
        if (!addMapping(value))
            return;
}

int RunningMappings::rowCount() const
{
    return static_cast<int>(mappingList.size());
}

const MappingEntry* RunningMappings::entryAt(int row) const
{
    return row < 0 || row >= rowCount() ? nullptr : &mappingList[static_cast<std::size_t>(row)];
}

MappingEntry* RunningMappings::entryAt(int row)
{
    return row < 0 || row >= rowCount() ? nullptr : &mappingList[static_cast<std::size_t>(row)];
}

const MappingEntry* RunningMappings::entryWithId(std::uint32_t mappingId) const
{
    for (const MappingEntry& entry : mappingList)
        if (entry.running->state->id == mappingId)
            return &entry;
    return nullptr;
}

bool RunningMappings::rowAt(int row, MappingRow& shown) const
{
    const MappingEntry* entry = entryAt(row);
    if (entry == nullptr)
        return false;
    const MappingState& state = *entry->running->state;
    shown.value = entry->value;
    shown.id = state.id;
    shown.connections = state.connectionCount.load();
    shown.bytesOut = state.bytesOut.load();
    shown.bytesIn = state.bytesIn.load();
    shown.status = state.status.load();
    shown.flowing = entry->meter.rate(shown.rateOut, shown.rateIn);
    // Only a Failed row tells its last failure; the copy is left out for every other.
    shown.hasFailure = shown.status == MappingStatus::Failed && state.lastFailure(shown.lastFailure);
    return true;
}

void RunningMappings::noteTraffic(std::uint64_t nowMs)
{
    for (MappingEntry& entry : mappingList) {
        const MappingState& state = *entry.running->state;
        entry.meter.note(nowMs, state.bytesOut.load(), state.bytesIn.load());
    }
}

void RunningMappings::watchConnections(std::uint32_t mappingId, bool on)
{
    if (const MappingEntry* entry = entryWithId(mappingId))
        entry->running->state->connections.watch(on);
}

bool RunningMappings::trafficOf(std::uint32_t mappingId, MappingTrafficView& view) const
{
    const MappingEntry* entry = entryWithId(mappingId);
    if (entry == nullptr)
        return false;
    view.value = entry->value;
    view.connections.clear();
    for (const ConnectionFigures& figures : entry->running->state->connections.figures()) {
        ConnectionRow row;
        row.id = figures.id;
        SocketAddressText client;
        formatSocketAddress(reinterpret_cast<const sockaddr*>(&figures.client), client);
        // Asked for as the window began to watch, it comes at the connection's next wake.
        row.client = figures.clientKnown ? client : "";
        row.openedAt = figures.openedAt;
        row.bytesOut = figures.bytesOut;
        row.bytesIn = figures.bytesIn;
        row.stage = figures.stage;
        row.server = figures.server;
        view.connections.push_back(row);
    }
    view.traffic = {};
    entry->meter.series(view.traffic);
    return true;
}

void RunningMappings::closeConnections(std::uint32_t mappingId, const std::vector<std::uint32_t>& ids)
{
    if (const MappingEntry* entry = entryWithId(mappingId))
        entry->running->state->connections.askToClose(ids);
}

bool RunningMappings::valueAt(int row, MappingValue& value) const
{
    const MappingEntry* entry = entryAt(row);
    if (entry == nullptr)
        return false;
    value = entry->value;
    return true;
}

std::vector<MappingValue> RunningMappings::values() const
{
    std::vector<MappingValue> all;
    for (const MappingEntry& entry : mappingList)
        all.push_back(entry.value);
    return all;
}

const MappingEntry* RunningMappings::forwarderOf(std::uint16_t localPort, int row) const
{
    for (int index = 0; index < rowCount(); ++index) {
        const MappingEntry& entry = mappingList[static_cast<std::size_t>(index)];
        if (index != row && entry.value.forwarding && entry.value.localPort == localPort)
            return &entry;
    }
    return nullptr;
}

MappingRefusal RunningMappings::check(const MappingValue& value, int row) const
{
    if (row < 0 && rowCount() >= mostMappings) {
        MappingRefusal full;
        full.kind = MappingRefusal::Kind::tooManyMappings;
        return full;
    }
    if (!value.forwarding)
        return {};
    // A second listener on a port that a first one holds could never open.
    if (const MappingEntry* holder = forwarderOf(value.localPort, row))
        return portHeldBy(value, holder->value);
    // The port the row listens on already is its own; one it moves to, or opens anew, must be free.
    const MappingEntry* own = entryAt(row);
    if (own != nullptr && own->value.forwarding && own->value.localPort == value.localPort)
        return {};
    return portOpens(value, lanClients);
}

bool RunningMappings::addMapping(const MappingValue& value)
{
    if (rowCount() >= mostMappings)
        return false;
    // Made off and named first, so that a listener that cannot open says so with the name.
    MappingEntry entry;
    entry.value = value;
    entry.running = newPortMapping(engine, value.address.c_str(), value.remotePort, value.localPort,
                                   ListenerChoice{false, lanClients});
    if (!entry.running)
        return false;
    entry.running->state->setName(value.name.c_str());
    entry.running->state->idleMinutes = value.idleMinutes;
    entry.running->state->mostClients = value.mostClients;
    entry.running->setAllowedClients(allowedClients);
    entry.running->state->setServer(value.server.c_str());
    // A listener nobody holds could never be stopped: it opens only once the list holds it.
    try {
        mappingList.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        return false;
    }
    mappingList.back().running->setForwarding(value.forwarding);
    return true;
}

void RunningMappings::changeMapping(int row, const MappingValue& value)
{
    MappingEntry* entry = entryAt(row);
    if (entry == nullptr)
        return;
    entry->value = value;
    PortMapping& mapping = *entry->running;
    mapping.state->setName(value.name.c_str());
    mapping.state->idleMinutes = value.idleMinutes;
    mapping.state->mostClients = value.mostClients;
    mapping.state->setServer(value.server.c_str());
    // Off before the update, so that a mapping going off never opens on its new port; on after
    // it, so that one coming on opens on its new port alone.
    if (!value.forwarding)
        mapping.setForwarding(false);
    mapping.update(value.address.c_str(), value.remotePort, value.localPort);
    mapping.setForwarding(value.forwarding);
}

MappingRefusal RunningMappings::setForwarding(int row, bool on)
{
    MappingEntry* entry = entryAt(row);
    if (entry == nullptr)
        return {};
    if (on && !entry->value.forwarding)
        if (const MappingEntry* holder = forwarderOf(entry->value.localPort, row)) {
            MappingRefusal refusal = portHeldBy(entry->value, holder->value);
            refusal.atLocalPort = false;
            return refusal;
        }
    entry->value.forwarding = on;
    entry->running->setForwarding(on);
    return {};
}

void RunningMappings::deleteMapping(int row)
{
    if (entryAt(row) == nullptr)
        return;
    mappingList.erase(mappingList.begin() + row);
}

bool RunningMappings::followServerRenames(const ServerRenames& renames)
{
    bool changed = false;
    for (MappingEntry& entry : mappingList) {
        std::string server = renamedServer(entry.value.server, renames);
        if (server == entry.value.server)
            continue;
        entry.value.server = server;
        entry.running->state->setServer(server.c_str());
        changed = true;
    }
    return changed;
}

void RunningMappings::setLanClients(bool allowed)
{
    if (allowed == lanClients)
        return;
    lanClients = allowed;
    for (MappingEntry& entry : mappingList)
        entry.running->setLanClients(allowed);
}

void RunningMappings::setAllowedClients(const std::string& text)
{
    // The dialog and the loaders take only a list that reads.
    auto list = std::make_shared<AllowedClients>();
    std::string bad;
    if (!AllowedClients::parse(text, *list, bad) || list->any())
        list.reset();
    allowedClients = std::move(list);
    for (MappingEntry& entry : mappingList)
        entry.running->setAllowedClients(allowedClients);
}

void RunningMappings::networkChanged()
{
    engine.readyConnection.drop();
    engine.servers.probeDownNow();
    engine.windowsProxyNetworkChanged();
    std::uint32_t checked = 0;
    for (MappingEntry& entry : mappingList) {
        if (!entry.running->forwarding())
            continue;
        ++checked;
        entry.running->retryListening();
    }
    recordResumed(engine.eventLog, checked);
}

void RunningMappings::retryClosedListeners()
{
    for (MappingEntry& entry : mappingList)
        entry.running->retryListening();
}

void RunningMappings::destroyAllMappings()
{
    mappingList.clear();
}

PortMapping* RunningMappings::getMapping(int index) const
{
    const MappingEntry* entry = entryAt(index);
    return entry == nullptr ? nullptr : entry->running.get();
}

void RunningMappings::recordValueKept(const char* value, const char* copy, int error)
{
    ::recordValueKept(engine.eventLog, value, copy, error);
}
