// The keys of a mapping's entry wherever Quillor writes one as JSON: the list kept beside
// "savedata", and the settings file.
#pragma once

namespace mappingKey {

inline constexpr char localPort[] = "local_port";
inline constexpr char address[] = "address";
inline constexpr char remotePort[] = "remote_port";
inline constexpr char name[] = "name";
inline constexpr char forward[] = "forward";

}  // namespace mappingKey
