// The keys of a mapping's entry wherever Quillor writes one as JSON: the list kept beside
// "savedata", and the settings file.
#pragma once

namespace mappingKey {

inline constexpr char localPort[] = "local_port";
inline constexpr char address[] = "address";
inline constexpr char remotePort[] = "remote_port";
inline constexpr char name[] = "name";
inline constexpr char forward[] = "forward";
// Only where a mapping goes through one server alone: its name.
inline constexpr char server[] = "server";
// Left out while there is no such limit.
inline constexpr char idleMinutes[] = "idle_minutes";
inline constexpr char mostClients[] = "most_clients";

// Every key of a mapping, in the order a settings file writes them, as a person would read them.
inline constexpr const char* inOrder[] = {localPort, address, remotePort, name, forward, server, idleMinutes, mostClients};

}  // namespace mappingKey
