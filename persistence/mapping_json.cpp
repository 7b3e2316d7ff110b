// A mapping as JSON, one codec for every place Quillor keeps one.
#include "persistence/mapping_json.h"

#include "persistence/mapping_keys.h"

using Json = nlohmann::json;

void to_json(Json& json, const MappingValue& mapping)
{
    json = {{mappingKey::localPort, mapping.localPort},
            {mappingKey::address, mapping.address},
            {mappingKey::remotePort, mapping.remotePort},
            {mappingKey::name, mapping.name},
            {mappingKey::forward, mapping.forwarding}};
    // Absent for any server, so that a list or a file that names none stays as earlier builds read it.
    if (!mapping.server.empty())
        json[mappingKey::server] = mapping.server;
    if (mapping.idleMinutes != 0)
        json[mappingKey::idleMinutes] = mapping.idleMinutes;
    if (mapping.mostClients != 0)
        json[mappingKey::mostClients] = mapping.mostClients;
}

namespace {

void readNumber(const Json& json, const char* key, std::uint16_t& number)
{
    auto found = json.find(key);
    if (found != json.end() && found->is_number_unsigned() && found->get<std::uint64_t>() <= 65535)
        number = found->get<std::uint16_t>();
}

void readText(const Json& json, const char* key, std::string& text)
{
    auto found = json.find(key);
    if (found != json.end() && found->is_string())
        text = found->get<std::string>();
}

void readFlag(const Json& json, const char* key, bool& flag)
{
    auto found = json.find(key);
    if (found != json.end() && found->is_boolean())
        flag = found->get<bool>();
}

}  // namespace

void from_json(const Json& json, MappingValue& mapping)
{
    if (!json.is_object())
        return;
    readNumber(json, mappingKey::localPort, mapping.localPort);
    readText(json, mappingKey::address, mapping.address);
    readNumber(json, mappingKey::remotePort, mapping.remotePort);
    readText(json, mappingKey::name, mapping.name);
    readFlag(json, mappingKey::forward, mapping.forwarding);
    readText(json, mappingKey::server, mapping.server);
    readNumber(json, mappingKey::idleMinutes, mapping.idleMinutes);
    readNumber(json, mappingKey::mostClients, mapping.mostClients);
}
