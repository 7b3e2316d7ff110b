// The settings file as Export and a portable Quillor write it: one line for each setting and each
// mapping, as a person would write them.
#include "persistence/settings_file.h"

#include "persistence/mapping_json.h"
#include "persistence/mapping_keys.h"
#include "persistence/server_list.h"
#include "persistence/settings_file_keys.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace {

// The same type as the list beside "savedata", so that the program carries the library's code once.
using Json = nlohmann::json;
namespace key = settingsFileKey;

constexpr char lineEnd[] = "\r\n";

// An object's members in the order they are written, which the library's objects do not keep.
using Fields = std::vector<std::pair<const char*, Json>>;

// A text that is not whole UTF-8 (an address of the first builds) must not end the save.
std::string scalarText(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A value on one line, with a space after each comma, as a person would write it. Every scalar,
// and so every escape, is the library's.
std::string oneLine(const Json& value)
{
    if (!value.is_array())
        return scalarText(value);
    std::string text;
    for (const Json& item : value)
        text += (text.empty() ? "" : ", ") + oneLine(item);
    return "[" + text + "]";
}

std::string oneLine(const Fields& fields)
{
    std::string text;
    for (const auto& [name, value] : fields)
        text += (text.empty() ? "" : ", ") + scalarText(Json(name)) + ": " + oneLine(value);
    return "{" + text + "}";
}

Fields serverFields(const FileServer& server, bool later)
{
    Fields fields;
    if (!server.name.empty())
        fields.emplace_back(key::name, server.name);
    fields.insert(fields.end(), {{key::address, server.host}, {key::port, server.port}, {key::user, server.user}});
    if (!server.sealedPassword.empty())
        fields.emplace_back(key::passwordSealed, server.sealedPassword);
    else
        fields.emplace_back(key::passwordSet, server.passwordSet);
    if (later) {
        fields.emplace_back(key::remoteNames, server.remoteNames);
        fields.emplace_back(key::readyConnection, server.readyConnection);
    }
    // Written only where they are not a SOCKS5 server's, so that a file of SOCKS5 servers alone
    // stays one that earlier builds read.
    if (server.kind != ServerKind::socks5)
        fields.emplace_back(key::kind, serverKindName(server.kind));
    if (server.loginAtOnce)
        fields.emplace_back(key::loginAtOnce, true);
    if (server.windowsSignIn)
        fields.emplace_back(key::windowsSignIn, true);
    return fields;
}

Fields mappingFields(const MappingValue& mapping)
{
    const Json json = mapping;
    Fields fields;
    for (const char* name : mappingKey::inOrder)
        if (json.contains(name))
            fields.emplace_back(name, json.at(name));
    return fields;
}

Fields placementFields(const WINDOWPLACEMENT& placement)
{
    const RECT& normal = placement.rcNormalPosition;
    return {{key::flags, placement.flags},
            {key::show, placement.showCmd},
            {key::minimized, Json::array({placement.ptMinPosition.x, placement.ptMinPosition.y})},
            {key::maximized, Json::array({placement.ptMaxPosition.x, placement.ptMaxPosition.y})},
            {key::normal, Json::array({normal.left, normal.top, normal.right, normal.bottom})}};
}

}  // namespace

std::string settingsFileText(const SettingsFile& file)
{
    std::vector<std::string> lines;
    auto add = [&lines](const char* name, const std::string& value) {
        lines.push_back("  " + scalarText(Json(name)) + ": " + value);
    };
    add(key::version, oneLine(settingsFileVersion));
    if (file.server)
        add(key::server, oneLine(serverFields(*file.server, false)));
    if (file.moreServers) {
        std::string list = "[";
        for (std::size_t index = 0; index < file.moreServers->size(); ++index)
            list += (index > 0 ? "," : "") + std::string(lineEnd) + "    "
                    + oneLine(serverFields((*file.moreServers)[index], true));
        add(key::moreServers, list + (file.moreServers->empty() ? "]" : std::string(lineEnd) + "  ]"));
    }
    if (file.pinnedServer)
        add(key::pinnedServer, oneLine(*file.pinnedServer));
    for (auto [name, flag] : {std::pair{key::lanClients, file.lanClients}, std::pair{key::remoteNames, file.remoteNames},
                              std::pair{key::notifyFailures, file.notifyFailures},
                              std::pair{key::readyConnection, file.readyConnection},
                              std::pair{key::logFile, file.logFile}, std::pair{key::keepAlive, file.keepAlive}})
        if (flag)
            add(name, oneLine(*flag));
    if (file.allowedClients)
        add(key::allowedClients, scalarText(Json(*file.allowedClients)));
    if (file.layout.placement)
        add(key::placement, oneLine(placementFields(*file.layout.placement)));
    if (file.layout.columnWidths)
        add(key::widths, oneLine(Json(*file.layout.columnWidths)));
    if (file.mappings) {
        // One mapping a line, so that a list of hundreds still reads, and compares, line by line.
        std::string list = "[";
        for (std::size_t index = 0; index < file.mappings->size(); ++index)
            list += (index > 0 ? "," : "") + std::string(lineEnd) + "    " + oneLine(mappingFields((*file.mappings)[index]));
        add(key::mappings, list + (file.mappings->empty() ? "]" : std::string(lineEnd) + "  ]"));
    }
    std::string text = "{";
    for (std::size_t index = 0; index < lines.size(); ++index)
        text += (index > 0 ? "," : "") + std::string(lineEnd) + lines[index];
    return text + lineEnd + "}" + lineEnd;
}

