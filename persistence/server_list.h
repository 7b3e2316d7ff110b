// The ordered list of SOCKS servers: the first in SettingsValue's own fields, where earlier builds
// read it, and the later ones beside; their names, and the JSON of one server for every place
// Quillor keeps one (the registry's "socks_servers" and the settings file).
#pragma once

#include "persistence/settings_value.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

// The name the list shows for the first server: its own, or its host where it has none.
std::string firstServerName(const SettingsValue& settings);

// Every server in the order they are tried; never empty.
std::vector<ServerValue> serverList(const SettingsValue& settings);
// Makes the list the settings' own; the first server goes into the fields earlier builds read.
// An empty list leaves the settings as they are.
void setServerList(SettingsValue& settings, const std::vector<ServerValue>& servers);

// A pinned choice that names none of the servers is none: all of them in order again.
void forgetPinIfGone(SettingsValue& settings);

// Whether the list holds anything that the values earlier builds read cannot: a server after the
// first, a name of the first, a server pinned.
bool listBeyondFirstServer(const SettingsValue& settings);

// The wished name, or that name with " (2)", " (3)" and on, the first that none of the names
// has, cut to what a name takes.
std::string uniqueServerName(const std::string& wish, const std::vector<std::string>& taken);

// The kind's name under "kind", as every place that keeps a server writes it; none for a name
// that is no kind this build knows.
const char* serverKindName(ServerKind kind);
std::optional<ServerKind> serverKindNamed(const std::string& name);
// Whether the server is more than earlier builds can read: another kind than SOCKS5, or an HTTP
// proxy's ways to log in.
bool beyondSocks5(const ServerValue& server);

// The name, the host as "address", the port, the user and the two boxes, under their keys, and
// the kind with an HTTP proxy's two boxes where they are not SOCKS5's defaults; never the
// password, which each place keeps in its own way.
void to_json(nlohmann::json& json, const ServerValue& server);
// The fields whose keys the object has with a value of their JSON type; the rest keep what they
// had. Whether the values are ones a server may hold is checked before, by whoever reads it.
void from_json(const nlohmann::json& json, ServerValue& server);

namespace serverKey {
inline constexpr char name[] = "name";
inline constexpr char address[] = "address";
inline constexpr char port[] = "port";
inline constexpr char user[] = "user";
inline constexpr char remoteNames[] = "remote_dns";
inline constexpr char readyConnection[] = "ready_connection";
inline constexpr char kind[] = "kind";
inline constexpr char loginAtOnce[] = "login_at_once";
inline constexpr char windowsSignIn[] = "windows_sign_in";
}  // namespace serverKey
