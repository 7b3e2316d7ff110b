// The TCP ports this test program listens on, read from the system's connection table.
#pragma once

#include <cstdint>
#include <set>
#include <string>

// Wine reports no owner (0) for any listener, so there the set holds every listener of the
// machine, and a test that relies on it runs alone (SERIAL).
std::set<std::uint16_t> ownListeningPorts();
// The local addresses (in host order; 0 for all interfaces) that listen on the port.
std::set<std::uint32_t> listeningAddresses(std::uint16_t port);
// The same for IPv6, each address as inet_ntop writes it ("::" for all interfaces).
std::set<std::string> listeningIpv6Addresses(std::uint16_t port);
