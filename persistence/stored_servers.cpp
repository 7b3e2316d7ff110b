// The server list beyond what earlier builds read, in "socks_servers".
#include "persistence/stored_servers.h"

#include "persistence/mapping_rules.h"
#include "persistence/sealed_value.h"
#include "persistence/server_list.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using Json = nlohmann::json;

// Keeps the whole server list as one JSON text in a single registry value, beside the first
// server's own values, which still decide its host, port and user. Loading reads the bytes, checks
// them entry by entry and merges them into settings that must already hold the first server and
// the marks of what could not be read. Saving writes the text only when the list goes beyond the
// first server's values, and otherwise removes it. A text that fails a check marks the list
// unreadable, and saving then leaves it alone.
constexpr char valueName[] = "socks_servers";
// 1 holds SOCKS5 servers alone, and earlier builds read it; 2 has other kinds too, which those
// builds must leave alone rather than take for SOCKS5 servers.
constexpr int layoutVersion = 1;
constexpr int kindsLayoutVersion = 2;
constexpr char sealedKey[] = "password_sealed";
// Far more than the most servers with the longest fields take.
constexpr DWORD mostValueBytes = 1024 * 1024;

// Name and password take no part, so a server whose password was changed outside the list still
// matches its entry.
bool sameServer(const ServerValue& server, const SettingsValue& settings)
{
    return server.host == settings.host && server.port == settings.port && server.user == settings.user;
}

// The checks come before the conversion, since get throws on a wrong type and operator[] on a
// const object needs the key to be there. One failed check gives no server, and the caller then
// refuses the whole list.
std::optional<ServerValue> entryOf(const Json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    for (const char* key : {serverKey::name, serverKey::address, serverKey::user})
        if (!entry.contains(key) || !entry[key].is_string())
            return std::nullopt;
    for (const char* key : {serverKey::remoteNames, serverKey::readyConnection})
        if (!entry.contains(key) || !entry[key].is_boolean())
            return std::nullopt;
    // These two keys and the kind may be absent, but when present must have the right type.
    for (const char* key : {serverKey::loginAtOnce, serverKey::windowsSignIn})
        if (entry.contains(key) && !entry[key].is_boolean())
            return std::nullopt;
    if (auto kind = entry.find(serverKey::kind);
        kind != entry.end() && (!kind->is_string() || !serverKindNamed(kind->get<std::string>())))
        return std::nullopt;
    auto port = entry.find(serverKey::port);
    // The port is checked at 64 bits, before it is narrowed: 65616 cut to 16 bits would pass as
    // 80.
    if (port == entry.end() || !port->is_number_unsigned() || !checkPort(port->get<std::uint64_t>()))
        return std::nullopt;
    ServerValue server = entry.get<ServerValue>();
    if (!checkServerName(server.name) || !checkAddress(server.host, ProxySettings::maxHostLength)
        || !checkUser(server.user))
        return std::nullopt;
    if (auto sealed = entry.find(sealedKey); sealed != entry.end()) {
        if (!sealed->is_string())
            return std::nullopt;
        ProxySettings::LoginText password = "";
        // A password that does not unseal is no reason to refuse the entry; its sealed text is
        // carried along for the next save.
        if (unsealText(sealed->get<std::string>(), password, sizeof password) == SealedRead::read)
            server.password = password;
        else
            server.keptSealed = sealed->get<std::string>();
        // ServerValue wipes its own copy when it goes; this plain array has to be wiped by hand.
        wipe(password, sizeof password);
    }
    return server;
}

}  // namespace

// A password that cannot be sealed sets sealed to false and is left out, while its server and the
// others are still written.
std::string storedServersText(const SettingsValue& settings, bool& sealed)
{
    sealed = true;
    Json list = Json::array();
    int version = layoutVersion;
    for (const ServerValue& server : serverList(settings)) {
        // One such server is enough to raise the version of the whole text.
        if (beyondSocks5(server))
            version = kindsLayoutVersion;
        Json entry = server;
        std::string text;
        if (!server.user.empty() && !server.password.empty()) {
            if (sealAsText(server.password.c_str(), text))
                entry[sealedKey] = text;
            else
                sealed = false;
        } else if (!server.user.empty() && !server.keptSealed.empty()) {
            // Reached only when no password is set, so a newly typed one takes the place of the
            // kept text.
            entry[sealedKey] = server.keptSealed;
        }
        list.push_back(std::move(entry));
    }
    // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
    // default handler would throw.
    return Json{{"version", version}, {"servers", list}, {"pinned", settings.pinnedServer}}.dump(
        -1, ' ', false, Json::error_handler_t::replace);
}

std::optional<StoredServers> parseStoredServers(std::string_view text)
{
    // With exceptions off, a syntax error or an empty text gives a discarded value, which is not
    // an object and fails the next check.
    Json document = Json::parse(text.begin(), text.end(), nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    auto version = document.find("version"), list = document.find("servers"), pinned = document.find("pinned");
    if (version == document.end() || list == document.end() || pinned == document.end()
        || !version->is_number_unsigned()
        || (version->get<std::uint64_t>() != layoutVersion && version->get<std::uint64_t>() != kindsLayoutVersion)
        || !list->is_array()
        || list->empty() || list->size() > static_cast<std::size_t>(mostServers) || !pinned->is_string())
        return std::nullopt;
    StoredServers stored;
    stored.pinned = pinned->get<std::string>();
    for (const Json& entry : *list) {
        std::optional<ServerValue> server = entryOf(entry);
        if (!server)
            return std::nullopt;
        // Names must be unique because the pinned choice and the mappings refer to a server by
        // name.
        bool taken = std::any_of(stored.servers.begin(), stored.servers.end(),
                                 [&](const ServerValue& earlier) { return earlier.name == server->name; });
        if (taken)
            return std::nullopt;
        stored.servers.push_back(std::move(*server));
    }
    return stored;
}

// The first server keeps its host, port and user from settings and takes only name, kind and login
// ways from the list. With A, B, C stored and B in settings, the result is B, A, C; with an
// unknown D it is D, A, B, C.
void mergeStoredServers(SettingsValue& settings, const StoredServers& stored)
{
    std::vector<ServerValue> list = serverList(settings);
    ServerValue& first = list.front();
    const UnreadableValues& unreadable = settings.unreadable;
    std::vector<ServerValue> rest;
    auto takeKind = [&first](const ServerValue& stored) {
        first.kind = stored.kind;
        first.loginAtOnce = stored.loginAtOnce;
        first.windowsSignIn = stored.windowsSignIn;
    };
    // When one of these values was unreadable, settings holds a default there and a comparison
    // would mean nothing, so the stored first entry is matched by its place.
    if (unreadable.host || unreadable.port || unreadable.user || sameServer(stored.servers.front(), settings)) {
        first.name = stored.servers.front().name;
        takeKind(stored.servers.front());
        rest.assign(stored.servers.begin() + 1, stored.servers.end());
    } else {
        auto same = std::find_if(stored.servers.begin() + 1, stored.servers.end(),
                                 [&](const ServerValue& server) { return sameServer(server, settings); });
        // When nothing matched, same is the end iterator and every stored server, the old first
        // included, moves behind the new one.
        for (auto server = stored.servers.begin(); server != stored.servers.end(); ++server)
            if (server != same)
                rest.push_back(*server);
        std::vector<std::string> taken;
        for (const ServerValue& server : rest)
            taken.push_back(server.name);
        // The values earlier builds read were changed by one of them, which knows SOCKS5 servers alone.
        first.name = same != stored.servers.end() ? same->name : uniqueServerName(settings.host, taken);
        if (same != stored.servers.end())
            takeKind(*same);
    }
    // The reference first stays valid through this shrinking, but the insert may reallocate, so it
    // must not be used afterwards.
    list.resize(1);
    list.insert(list.end(), rest.begin(), rest.end());
    settings.pinnedServer = stored.pinned;
    setServerList(settings, list);
}

void loadStoredServers(HKEY key, SettingsValue& settings)
{
    DWORD type = REG_NONE, size = 0;
    LSTATUS result = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size);
    if (result == ERROR_FILE_NOT_FOUND)
        return;
    std::string text;
    // A value over the limit is not read: text stays empty, fails to parse and so counts as
    // unreadable.
    if (result == ERROR_SUCCESS && type == REG_BINARY && size <= mostValueBytes) {
        text.resize(size);
        result = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
        text.resize(result == ERROR_SUCCESS ? size : 0);
    }
    std::optional<StoredServers> stored;
    if (result == ERROR_SUCCESS && type == REG_BINARY)
        stored = parseStoredServers(text);
    // A missing value returned earlier and never gets this mark, so the next save may write it.
    settings.unreadable.servers = !stored;
    if (stored)
        mergeStoredServers(settings, *stored);
}

void saveStoredServers(HKEY key, const SettingsValue& settings, SaveReport& report)
{
    if (settings.unreadable.servers)
        return;
    LSTATUS result = ERROR_SUCCESS;
    if (listBeyondFirstServer(settings)) {
        bool sealed = true;
        std::string text = storedServersText(settings, sealed);
        if (!sealed)
            report.passwordNotSealed = true;
        result = RegSetValueExA(key, valueName, 0, REG_BINARY, reinterpret_cast<const BYTE*>(text.data()),
                                static_cast<DWORD>(text.size()));
    } else {
        result = RegDeleteValueA(key, valueName);
        if (result == ERROR_FILE_NOT_FOUND)
            result = ERROR_SUCCESS;
    }
    // An earlier failure in the same save is kept, as the report names the first one.
    if (result != ERROR_SUCCESS && report.failure == ERROR_SUCCESS)
        report.failure = result;
}
