// The server list beyond what earlier builds read, kept in the registry value "socks_servers"
// beside "socks_addr", "socks_port" and the login: every server in order with its name and
// boxes, each password sealed as "socks_password" is, and the pinned choice.
#pragma once

#include "persistence/settings_store.h"
#include "persistence/settings_value.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct StoredServers {
    // In order; the first is the one the older values held when the value was written.
    std::vector<ServerValue> servers;
    std::string pinned;
};

// The value's text, UTF-8 JSON, with each password sealed for the current user; sealed is false
// where Windows could not seal one, which the text then leaves out.
std::string storedServersText(const SettingsValue& settings, bool& sealed);
// The list of such a text; none for a text that is not one, or that holds a value no save
// writes. A password that does not unseal for this user reads as none.
std::optional<StoredServers> parseStoredServers(std::string_view text);

// Takes the list into the settings, whose first server is the one the older values hold.
// - Where the stored first server has the older values' address, port and user, or where those
//   values could not be read, the stored list is the list; the first server's password and boxes
//   are the older values' all the same.
// - Otherwise an earlier build has set another server since, and it is the first: under the name
//   of the stored server that has its address, port and user where there is one, and that server
//   then leaves its place; under its host otherwise. Every other stored server follows in order.
void mergeStoredServers(SettingsValue& settings, const StoredServers& stored);

// Reads and merges the value from the key; a value that is there and is not what a save writes
// is marked unreadable and left as it is.
void loadStoredServers(HKEY key, SettingsValue& settings);
// Writes the value where the list holds more than the older values can, and removes it where it
// does not, so that a registry which never saw a second server keeps no such value.
void saveStoredServers(HKEY key, const SettingsValue& settings, SaveReport& report);
