// How much of a mapping's remote address and name the program keeps.
#pragma once

// DNS's own limit for a host name; a dotted or IPv6 address is far shorter.
constexpr int maxRemoteAddressLength = 253;
// A mapping's name, in characters as the user sees them; kept as UTF-8, where one takes up to
// four bytes.
constexpr int maxMappingNameLength = 64;
constexpr int maxMappingNameBytes = 4 * maxMappingNameLength;
// A mapping's idle limit, in minutes, and the most clients it may be set to take at once; 0 is
// no limit.
constexpr int maxIdleMinutes = 1440;
constexpr int maxClientsLimit = 10000;
