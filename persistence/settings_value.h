// The user's settings as plain values: what the dialogs edit, the program applies to the engine
// and the settings store keeps.
#pragma once

#include "engine/mapping_limits.h"
#include "engine/proxy_settings.h"
#include "engine/text_field.h"

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// The registry values that the last load found but could not read: of another type, too long, a
// password that does not unseal for this user. Each of those settings reads as its default, and
// every save leaves its value byte for byte as it was until the user sets that setting. A value
// that is missing is not among them: the save writes it.
struct UnreadableValues {
    bool host = false;
    bool port = false;
    bool list = false;
    // "mapping_details", the names and switches beside the list.
    bool details = false;
    bool lanClients = false;
    bool remoteNames = false;
    bool readyConnection = false;
    bool notifyFailures = false;
    bool logFile = false;
    bool keepAlive = false;
    bool allowedClients = false;
    bool user = false;
    bool password = false;
    // "socks_servers": the names, the later servers and the pinned choice.
    bool servers = false;
};

// A SOCKS server of the list as the "Servers" dialog edits it. The first server of the list is
// the one SettingsValue holds in its own fields, where earlier builds read it. Each copy wipes
// its password when it goes.
struct ServerValue {
    ServerValue() = default;
    ServerValue(const ServerValue&) = default;
    ServerValue& operator=(const ServerValue&) = default;
    ~ServerValue() { wipe(password.data(), password.size()); }

    // UTF-8, 1 to maxServerNameLength characters, unique in the list.
    std::string name;
    // As SettingsValue's host, port, user and password, and its two boxes that are a server's.
    std::string host = ProxySettings::defaultHost;
    std::uint16_t port = ProxySettings::defaultPort;
    std::string user;
    std::string password;
    bool remoteNames = false;
    bool readyConnection = false;
    ServerKind kind = ServerKind::socks5;
    // An HTTP proxy's: Basic from the first CONNECT on, and Negotiate or NTLM through Windows.
    bool loginAtOnce = false;
    bool windowsSignIn = false;
    // A stored password that does not unseal for this user: it reads as none and is written back
    // as it was, while the server keeps its user and no password is typed.
    std::string keptSealed;

    bool operator==(const ServerValue&) const = default;
};

constexpr int maxServerNameLength = 64;
// More than anyone keeps; each is probed while it is down.
constexpr int mostServers = 32;

// Everything the "Socks server settings" dialog edits, at the values a first start has. Each
// copy wipes its password when it goes.
struct SettingsValue {
    SettingsValue() { copyCut(host, ProxySettings::defaultHost); }
    SettingsValue(const SettingsValue&) = default;
    SettingsValue& operator=(const SettingsValue&) = default;
    ~SettingsValue() { wipe(password, sizeof password); }

    // Plain ASCII as the dialog takes it; what the registry held before is taken as it is.
    ProxySettings::HostText host = "";
    std::uint16_t port = ProxySettings::defaultPort;
    // UTF-8, as the login goes to the server. An empty user means no login, and then the password
    // means nothing either.
    ProxySettings::LoginText user = "";
    ProxySettings::LoginText password = "";
    // Listeners on every interface rather than on 127.0.0.1 and ::1 alone.
    bool lanClients = true;
    bool remoteNames = false;
    // One connection to the SOCKS server made and greeted before a client needs it.
    bool readyConnection = false;
    // A notice in the notification area when a mapping fails.
    bool notifyFailures = true;
    // Every event and the end of every connection written to the log on disk.
    bool logFile = false;
    // The addresses other computers may connect from, as the user typed them: single addresses
    // and CIDR ranges apart by commas or spaces; empty, any. Meant only with lanClients.
    std::string allowedClients;
    // Keep-alive on every relayed connection, so that one whose other end is gone ends.
    bool keepAlive = true;
    // Kept by Windows in the user's Run key rather than with the others.
    bool startAtSignIn = false;
    // The first server's name; empty for one that was never named, which shows its host.
    std::string serverName;
    // The first server's kind and an HTTP proxy's ways to log in, which earlier builds know
    // nothing of: they take the first server for a SOCKS5 one.
    ServerKind serverKind = ServerKind::socks5;
    bool loginAtOnce = false;
    bool windowsSignIn = false;
    // The servers after the first, in the order they are tried.
    std::vector<ServerValue> laterServers;
    // The name of the server that the mappings which take any server use alone for now; empty
    // for all of them in order.
    std::string pinnedServer;
    // Not a setting: what the store found and left alone. The dialogs hand it on untouched.
    UnreadableValues unreadable;
};

// One mapping as the "Connection settings" dialog edits it and the saved list keeps it.
struct MappingValue {
    // A host name or an address, plain ASCII, at most maxRemoteAddressLength characters.
    std::string address;
    std::uint16_t remotePort = 0;
    std::uint16_t localPort = 0;
    // UTF-8, at most maxMappingNameLength characters; empty for a mapping without a name.
    std::string name;
    // Whether it listens on its local port; off, it keeps its place and everything else.
    bool forwarding = true;
    // The name of the one server it goes through; empty for any server, in order.
    std::string server;
    // A connection with no byte either way for more than so many minutes is closed; 0 never.
    std::uint16_t idleMinutes = 0;
    // The most clients it relays at once; one more is closed at once. 0 is no limit.
    std::uint16_t mostClients = 0;

    // The same forwarding rule: local port, address and remote port alike, name and switch aside.
    bool sameRule(const MappingValue& other) const
    {
        return localPort == other.localPort && remotePort == other.remotePort && address == other.address;
    }
    bool operator==(const MappingValue&) const = default;
};

// The most mappings Quillor keeps and runs: each one that forwards holds a thread, and a 32-bit
// process has room for only so many beside the connections' own.
constexpr int mostMappings = 500;

// The widths of the main window's list columns, in pixels at 96 DPI: the first five in the order
// they have always had, then the ones that came later, each where it was added (the name, then
// the rate), whatever place the list shows them in. A column the user never sized holds
// unsizedColumn, and gets the width it would have without any.
using ColumnWidths = std::array<std::int32_t, 7>;
constexpr std::int32_t unsizedColumn = -1;

// How the user left the main window. A part is set only once the user has changed it, so that
// a registry which never saw it keeps no value for it, and the window opens as it always did.
struct WindowLayout {
    // Place and size, as GetWindowPlacement gives them.
    std::optional<WINDOWPLACEMENT> placement;
    std::optional<ColumnWidths> columnWidths;
    // The "Recent events" window's outer size, in pixels at 96 DPI.
    std::optional<SIZE> eventsWindowSize;
};
