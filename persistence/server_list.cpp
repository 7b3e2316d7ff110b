// The ordered list of SOCKS servers and the JSON of one server.
#include "persistence/server_list.h"

#include "persistence/mapping_rules.h"

#include <algorithm>

using Json = nlohmann::json;

namespace {

// At most that many characters of the text, never half of one.
std::string cutToName(const std::string& text, int most)
{
    std::string cut;
    int characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        // A byte of the form 10xxxxxx continues a UTF-8 character and is not counted, so the loop
        // stops only where a new character would be one too many. With most = 2, "aéb" keeps the
        // three bytes of "aé" and stops at "b".
        if ((byte & 0xC0) != 0x80 && ++characters > most)
            break;
        cut += text[i];
    }
    return cut;
}

}  // namespace

std::string firstServerName(const SettingsValue& settings)
{
    if (!settings.serverName.empty())
        return settings.serverName;
    // The host alone serves as the name only when no later server has it: if the host is "proxy"
    // and a later server is called "proxy", the first becomes "proxy (2)".
    std::vector<std::string> later;
    for (const ServerValue& server : settings.laterServers)
        later.push_back(server.name);
    return uniqueServerName(settings.host, later);
}

// Gathers the first server from the settings' separate fields and puts the later ones behind it.
// setServerList does the reverse, so a field new to ServerValue has to be copied in both, or it is
// lost on the way there and back.
std::vector<ServerValue> serverList(const SettingsValue& settings)
{
    ServerValue first;
    first.name = firstServerName(settings);
    first.host = settings.host;
    first.port = settings.port;
    first.user = settings.user;
    first.password = settings.password;
    first.remoteNames = settings.remoteNames;
    first.readyConnection = settings.readyConnection;
    first.kind = settings.serverKind;
    first.loginAtOnce = settings.loginAtOnce;
    first.windowsSignIn = settings.windowsSignIn;
    std::vector<ServerValue> list{first};
    list.insert(list.end(), settings.laterServers.begin(), settings.laterServers.end());
    return list;
}

void setServerList(SettingsValue& settings, const std::vector<ServerValue>& servers)
{
    if (servers.empty())
        return;
    const ServerValue& first = servers.front();
    // A list that came from serverList carries a name even where the settings had none, so the
    // made-up name is stored here as the server's own.
    settings.serverName = first.name;
    copyCut(settings.host, first.host.c_str());
    settings.port = first.port;
    copyCut(settings.user, first.user.c_str());
    copyCut(settings.password, first.password.c_str());
    settings.remoteNames = first.remoteNames;
    settings.readyConnection = first.readyConnection;
    settings.serverKind = first.kind;
    settings.loginAtOnce = first.loginAtOnce;
    settings.windowsSignIn = first.windowsSignIn;
    settings.laterServers.assign(servers.begin() + 1, servers.end());
    // Last, because it reads the new names back through serverList; run earlier, it would judge
    // the pin by the old list.
    forgetPinIfGone(settings);
}

void forgetPinIfGone(SettingsValue& settings)
{
    std::vector<ServerValue> servers = serverList(settings);
    bool pinnedThere = std::any_of(servers.begin(), servers.end(),
                                   [&](const ServerValue& server) { return server.name == settings.pinnedServer; });
    if (!pinnedThere)
        settings.pinnedServer.clear();
}

bool listBeyondFirstServer(const SettingsValue& settings)
{
    return !settings.laterServers.empty() || !settings.serverName.empty() || !settings.pinnedServer.empty()
           || settings.serverKind != ServerKind::socks5 || settings.loginAtOnce || settings.windowsSignIn;
}

std::string uniqueServerName(const std::string& wish, const std::vector<std::string>& taken)
{
    auto free = [&](const std::string& name) { return std::find(taken.begin(), taken.end(), name) == taken.end(); };
    std::string name = cutToName(wish, maxServerNameLength);
    // The suffix is plain ASCII, so its size in bytes is also its count of characters, and the
    // wish is cut by that much to leave room: were the limit 10, "abcdefghij" would turn into
    // "abcdef (2)". An empty wish gets a number at once, so the result is never empty.
    for (int number = 2; name.empty() || !free(name); ++number) {
        std::string suffix = " (" + std::to_string(number) + ")";
        name = cutToName(wish, maxServerNameLength - static_cast<int>(suffix.size())) + suffix;
    }
    return name;
}

namespace {

struct KindName {
    ServerKind kind;
    const char* name;
};

// socks5 stays first, since serverKindName falls back to the first entry. These texts are what is
// saved; a changed one would no longer be found by serverKindNamed in values already kept.
constexpr KindName kindNames[] = {
    {ServerKind::socks5, "socks5"}, {ServerKind::http, "http"},         {ServerKind::direct, "direct"},
    {ServerKind::windowsProxy, "windows"}, {ServerKind::socks4a, "socks4a"},
};

}  // namespace

const char* serverKindName(ServerKind kind)
{
    for (const KindName& known : kindNames)
        if (known.kind == kind)
            return known.name;
    return kindNames[0].name;
}

std::optional<ServerKind> serverKindNamed(const std::string& name)
{
    for (const KindName& known : kindNames)
        if (name == known.name)
            return known.kind;
    return std::nullopt;
}

bool beyondSocks5(const ServerValue& server)
{
    return server.kind != ServerKind::socks5 || server.loginAtOnce || server.windowsSignIn;
}

void to_json(Json& json, const ServerValue& server)
{
    json = {{serverKey::name, server.name},
            {serverKey::address, server.host},
            {serverKey::port, server.port},
            {serverKey::user, server.user},
            {serverKey::remoteNames, server.remoteNames},
            {serverKey::readyConnection, server.readyConnection}};
    // From here on a key is written only when it differs from the default. from_json leaves a
    // field alone when its key is missing, so reading into a ServerValue that was used before
    // would keep its old kind.
    if (server.kind != ServerKind::socks5)
        json[serverKey::kind] = serverKindName(server.kind);
    if (server.loginAtOnce)
        json[serverKey::loginAtOnce] = true;
    if (server.windowsSignIn)
        json[serverKey::windowsSignIn] = true;
}

void from_json(const Json& json, ServerValue& server)
{
    if (!json.is_object())
        return;
    auto text = [&json](const char* key, std::string& out) {
        auto found = json.find(key);
        if (found != json.end() && found->is_string())
            out = found->get<std::string>();
    };
    auto flag = [&json](const char* key, bool& out) {
        auto found = json.find(key);
        if (found != json.end() && found->is_boolean())
            out = found->get<bool>();
    };
    text(serverKey::name, server.name);
    text(serverKey::address, server.host);
    // The range is checked on the 64-bit value before it is narrowed, or 65537 would come out as
    // 1. A negative number, a fraction or a text leaves the port as it was; 0 gets through here.
    if (auto port = json.find(serverKey::port);
        port != json.end() && port->is_number_unsigned() && port->get<std::uint64_t>() <= 65535)
        server.port = port->get<std::uint16_t>();
    text(serverKey::user, server.user);
    flag(serverKey::remoteNames, server.remoteNames);
    flag(serverKey::readyConnection, server.readyConnection);
    flag(serverKey::loginAtOnce, server.loginAtOnce);
    flag(serverKey::windowsSignIn, server.windowsSignIn);
    if (auto kind = json.find(serverKey::kind); kind != json.end() && kind->is_string())
        server.kind = serverKindNamed(kind->get<std::string>()).value_or(server.kind);
}
