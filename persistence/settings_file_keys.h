// The keys of the settings file beyond a mapping's own (mapping_keys.h), for its writer and its
// checks alike.
#pragma once

namespace settingsFileKey {
inline constexpr char version[] = "version";
inline constexpr char server[] = "socks_server";
inline constexpr char moreServers[] = "more_servers";
inline constexpr char pinnedServer[] = "pinned_server";
inline constexpr char lanClients[] = "lan_clients";
inline constexpr char remoteNames[] = "remote_dns";
inline constexpr char notifyFailures[] = "notify_failures";
inline constexpr char readyConnection[] = "ready_connection";
inline constexpr char logFile[] = "log_file";
inline constexpr char keepAlive[] = "keep_alive";
inline constexpr char allowedClients[] = "allowed_clients";
inline constexpr char placement[] = "window_placement";
inline constexpr char widths[] = "column_widths";
inline constexpr char mappings[] = "mappings";
// Within a SOCKS server.
inline constexpr char name[] = "name";
inline constexpr char address[] = "address";
inline constexpr char port[] = "port";
inline constexpr char user[] = "user";
inline constexpr char passwordSet[] = "password_set";
inline constexpr char passwordSealed[] = "password_sealed";
inline constexpr char kind[] = "kind";
inline constexpr char loginAtOnce[] = "login_at_once";
inline constexpr char windowsSignIn[] = "windows_sign_in";
// Within the window's place.
inline constexpr char flags[] = "flags";
inline constexpr char show[] = "show";
inline constexpr char minimized[] = "minimized";
inline constexpr char maximized[] = "maximized";
inline constexpr char normal[] = "normal";
}  // namespace settingsFileKey

