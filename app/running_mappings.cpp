// The mappings the program runs, and the settings their connections read.
#include "app/running_mappings.h"

#include "app/app_state.h"
#include "engine/ip_address.h"
#include "engine/port_mapping.h"
#include "engine/proxy_settings.h"
#include "engine/event_log.h"
#include "engine/ready_connection.h"
#include "engine/socket_address.h"
#include "persistence/log_folder.h"
#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/event_text.h"
#include "ui/string_table.h"

#include <winsock2.h>

#include <cstring>

namespace {

std::wstring labelOf(const MappingValue& value)
{
    return portLabel(appInstance, value.localPort, value.name.c_str());
}

// Refused at the local port when no listener could open on it now, in the words its event would
// use: the dialog stays open with what was typed, rather than a mapping that fails at once.
Verdict portOpens(const MappingValue& value, bool lanClients)
{
    int error = 0;
    if (canListenOn(value.localPort, lanClients, error))
        return {};
    std::wstring label = labelOf(value);
    return refusal(IDC_LOCAL_PORT, error == WSAEADDRINUSE
                                         ? stringTableText(appInstance, IDS_EVENT_PORT_IN_USE, label.c_str())
                                         : stringTableText(appInstance, IDS_EVENT_PORT_NOT_OPENED, label.c_str(), error));
}

MappingValue valueOf(const PortMapping& mapping)
{
    MappingValue value;
    value.address = mapping.address();
    value.remotePort = mapping.remotePort();
    value.localPort = mapping.localPort();
    value.name = mapping.state->name();
    value.forwarding = mapping.forwarding();
    value.idleMinutes = static_cast<std::uint16_t>(mapping.state->idleMinutes.load());
    value.mostClients = static_cast<std::uint16_t>(mapping.state->mostClients.load());
    return value;
}

}  // namespace

void RunningMappings::applySettings(const SettingsValue& settings)
{
    ProxySettings::HostText host;
    ProxySettings::LoginText user, password;
    proxySettings.copyHost(host);
    proxySettings.copyLogin(user, password);
    bool serverChanged = proxySettings.port != settings.port || std::strcmp(host, settings.host) != 0
                         || std::strcmp(user, settings.user) != 0 || std::strcmp(password, settings.password) != 0;
    wipe(password, sizeof password);

    // The port first: a connection that takes the new host a moment later then finds it complete.
    proxySettings.port = settings.port;
    proxySettings.setHost(settings.host);
    proxySettings.setLogin(settings.user, settings.password);
    proxySettings.remoteNames = settings.remoteNames;
    proxySettings.keepAlive = settings.keepAlive;
    setLanClients(settings.lanClients);
    setAllowedClients(settings.lanClients ? settings.allowedClients : std::string());
    // After the new settings are in place, so that the one made next is made for them.
    if (serverChanged)
        dropReadyConnection();
    keepReadyConnection(settings.readyConnection);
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
    return mappingList.count();
}

bool RunningMappings::rowAt(int row, MappingRow& shown) const
{
    PortMapping* mapping = getMapping(row);
    if (mapping == nullptr)
        return false;
    const MappingState& state = *mapping->state;
    shown.value = valueOf(*mapping);
    shown.id = state.id;
    shown.connections = state.connectionCount.load();
    shown.bytesOut = state.bytesOut.load();
    shown.bytesIn = state.bytesIn.load();
    shown.status = state.status.load();
    auto meter = meters.find(state.id);
    shown.flowing = meter != meters.end() && meter->second.rate(shown.rateOut, shown.rateIn);
    // Only a Failed row tells its last failure; the copy is left out for every other.
    shown.hasFailure = shown.status == MappingStatus::Failed && state.lastFailure(shown.lastFailure);
    return true;
}

void RunningMappings::noteTraffic(std::uint64_t nowMs)
{
    for (MappingNode* node = mappingList.head; node != nullptr; node = node->next) {
        const MappingState& state = *node->mapping->state;
        meters[state.id].note(nowMs, state.bytesOut.load(), state.bytesIn.load());
    }
}

void RunningMappings::watchConnections(std::uint32_t mappingId, bool on)
{
    if (PortMapping* mapping = mappingWithId(mappingId))
        mapping->state->connections.watch(on);
}

bool RunningMappings::trafficOf(std::uint32_t mappingId, MappingTrafficView& view) const
{
    PortMapping* mapping = mappingWithId(mappingId);
    if (mapping == nullptr)
        return false;
    view.value = valueOf(*mapping);
    view.connections.clear();
    for (const ConnectionFigures& figures : mapping->state->connections.figures()) {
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
        view.connections.push_back(row);
    }
    view.traffic = {};
    if (auto meter = meters.find(mappingId); meter != meters.end())
        meter->second.series(view.traffic);
    return true;
}

void RunningMappings::closeConnections(std::uint32_t mappingId, const std::vector<std::uint32_t>& ids)
{
    if (PortMapping* mapping = mappingWithId(mappingId))
        mapping->state->connections.askToClose(ids);
}

PortMapping* RunningMappings::mappingWithId(std::uint32_t mappingId) const
{
    for (MappingNode* node = mappingList.head; node != nullptr; node = node->next)
        if (node->mapping->state->id == mappingId)
            return node->mapping;
    return nullptr;
}

bool RunningMappings::valueAt(int row, MappingValue& value) const
{
    PortMapping* mapping = getMapping(row);
    if (mapping == nullptr)
        return false;
    value = valueOf(*mapping);
    return true;
}

std::vector<MappingValue> RunningMappings::values() const
{
    std::vector<MappingValue> all;
    for (MappingNode* node = mappingList.head; node != nullptr; node = node->next)
        all.push_back(valueOf(*node->mapping));
    return all;
}

PortMapping* RunningMappings::forwarderOf(std::uint16_t localPort, int row) const
{
    int index = 0;
    for (MappingNode* node = mappingList.head; node != nullptr; node = node->next, ++index)
        if (index != row && node->mapping->forwarding() && node->mapping->localPort() == localPort)
            return node->mapping;
    return nullptr;
}

Verdict RunningMappings::portHeldBy(const MappingValue& value, const PortMapping& holder) const
{
    std::wstring label = labelOf(value);
    const char* name = holder.state->name();
    if (name[0] != '\0')
        return refusal(IDC_LOCAL_PORT,
                         stringTableText(appInstance, IDS_PORT_HELD_BY_NAMED, label.c_str(), fromUtf8(name).c_str()));
    // An IPv6 address stands in brackets before its port, as in the events.
    std::wstring address = fromAnsi(holder.address());
    if (isBareIpv6(holder.address()))
        address = L"[" + address + L"]";
    return refusal(IDC_LOCAL_PORT, stringTableText(appInstance, IDS_PORT_HELD_BY_MAPPING, label.c_str(), address.c_str(),
                                                     static_cast<unsigned>(holder.remotePort())));
}

Verdict RunningMappings::check(const MappingValue& value, int row) const
{
    if (row < 0 && rowCount() >= mostMappings)
        return refusal(0, stringTableText(appInstance, IDS_TOO_MANY_MAPPINGS, static_cast<unsigned>(mostMappings)));
    if (!value.forwarding)
        return {};
    // A second listener on a port that a first one holds could never open.
    if (PortMapping* holder = forwarderOf(value.localPort, row))
        return portHeldBy(value, *holder);
    // The port the row listens on already is its own; one it moves to, or opens anew, must be free.
    PortMapping* own = getMapping(row);
    if (own != nullptr && own->forwarding() && own->localPort() == value.localPort)
        return {};
    return portOpens(value, lanClients);
}

bool RunningMappings::addMapping(const MappingValue& value)
{
    if (rowCount() >= mostMappings)
        return false;
    // Made off and named first, so that a listener that cannot open says so with the name.
    PortMapping* mapping = newPortMapping(value.address.c_str(), value.remotePort, value.localPort,
                                          ListenerChoice{false, lanClients});
    if (mapping == nullptr)
        return false;
    mapping->state->setName(value.name.c_str());
    mapping->state->idleMinutes = value.idleMinutes;
    mapping->state->mostClients = value.mostClients;
    mapping->setAllowedClients(allowedClients);
    // A listener nobody holds could never be stopped.
    if (!mappingList.append(mapping)) {
        delete mapping;
        return false;
    }
    mapping->setForwarding(value.forwarding);
    return true;
}

void RunningMappings::changeMapping(int row, const MappingValue& value)
{
    PortMapping* mapping = getMapping(row);
    if (mapping == nullptr)
        return;
    mapping->state->setName(value.name.c_str());
    mapping->state->idleMinutes = value.idleMinutes;
    mapping->state->mostClients = value.mostClients;
    // Off before the update, so that a mapping going off never opens on its new port; on after
    // it, so that one coming on opens on its new port alone.
    if (!value.forwarding)
        mapping->setForwarding(false);
    mapping->update(value.address.c_str(), value.remotePort, value.localPort);
    mapping->setForwarding(value.forwarding);
}

Verdict RunningMappings::setForwarding(int row, bool on)
{
    PortMapping* mapping = getMapping(row);
    if (mapping == nullptr)
        return {};
    if (on && !mapping->forwarding())
        if (PortMapping* holder = forwarderOf(mapping->localPort(), row)) {
            Verdict verdict = portHeldBy(valueOf(*mapping), *holder);
            verdict.field = 0;
            return verdict;
        }
    mapping->setForwarding(on);
    return {};
}

void RunningMappings::deleteMapping(int row)
{
    PortMapping* mapping = mappingList.mappingAt(row);
    if (mapping == nullptr)
        return;
    meters.erase(mapping->state->id);
    // Destroyed while its node is still linked, so the index means the same entry throughout.
    delete mapping;
    mappingList.removeAt(row);
}

void RunningMappings::setLanClients(bool allowed)
{
    if (allowed == lanClients)
        return;
    lanClients = allowed;
    for (MappingNode* node = mappingList.head; node != nullptr; node = node->next)
        node->mapping->setLanClients(allowed);
}

void RunningMappings::setAllowedClients(const std::string& text)
{
    // The dialog and the loaders take only a list that reads.
    auto list = std::make_shared<AllowedClients>();
    std::string bad;
    if (!AllowedClients::parse(text, *list, bad) || list->any())
        list.reset();
    allowedClients = std::move(list);
    for (MappingNode* node = mappingList.head; node != nullptr; node = node->next)
        node->mapping->setAllowedClients(allowedClients);
}

void RunningMappings::networkChanged()
{
    dropReadyConnection();
    std::uint32_t checked = 0;
    for (MappingNode* node = mappingList.head; node != nullptr; node = node->next) {
        if (!node->mapping->forwarding())
            continue;
        ++checked;
        node->mapping->retryListening();
    }
    recordResumed(checked);
}

void RunningMappings::retryClosedListeners()
{
    for (MappingNode* node = mappingList.head; node != nullptr; node = node->next)
        node->mapping->retryListening();
}

void RunningMappings::destroyAllMappings()
{
    // The nodes stay linked during the walk; they go together after.
    for (MappingNode* node = mappingList.head; node != nullptr; node = node->next)
        delete node->mapping;
    mappingList.clear();
    meters.clear();
}

PortMapping* RunningMappings::getMapping(int index) const
{
    return index < 0 ? nullptr : mappingList.mappingAt(index);
}
