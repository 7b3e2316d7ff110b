// Between the settings as values and the engine objects that run them, on the UI thread.
#include "app/engine_values.h"

#include "engine/mapping_list.h"
#include "engine/port_mapping.h"
#include "engine/proxy_settings.h"
#include "engine/ready_connection.h"

#include <cstring>

void applyToEngine(const SettingsValue& settings)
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
    setLanClients(settings.lanClients);
    // After the new settings are in place, so that the one made next is made for them.
    if (serverChanged)
        dropReadyConnection();
    keepReadyConnection(settings.readyConnection);
}

MappingValue valueOf(const PortMapping& mapping)
{
    MappingValue value;
    copyCut(value.address, mapping.address());
    value.remotePort = mapping.remotePort();
    value.localPort = mapping.localPort();
    return value;
}

void applyTo(PortMapping& mapping, const MappingValue& value)
{
    mapping.update(value.address, value.remotePort, value.localPort);
}

bool appendMapping(const MappingValue& value)
{
    if (mappingList == nullptr)
        return false;
    PortMapping* mapping = newPortMapping(value.address, value.remotePort, value.localPort);
    if (mapping == nullptr)
        return false;
    // A listener nobody holds could never be stopped.
    if (!mappingList->append(mapping)) {
        delete mapping;
        return false;
    }
    return true;
}

void appendMappings(const std::vector<MappingValue>& values)
{
    for (const MappingValue& value : values)
        if (!appendMapping(value))
            return;
}

std::vector<MappingValue> mappingValues()
{
    std::vector<MappingValue> values;
    if (mappingList == nullptr)
        return values;
    for (MappingNode* node = mappingList->head; node != nullptr; node = node->next)
        values.push_back(valueOf(*node->mapping));
    return values;
}
