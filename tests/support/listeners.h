// The TCP ports this test program listens on, and the addresses that listen on a port.
#pragma once

#include <cstdint>
#include <set>
#include <string>

// Its own IPv4 listeners only, whatever other programs on the machine listen on meanwhile.
std::set<std::uint16_t> ownListeningPorts();
// The local addresses (in host order; 0 for all interfaces) that listen on the port.
std::set<std::uint32_t> listeningAddresses(std::uint16_t port);
// The same for IPv6, each address as inet_ntop writes it ("::" for all interfaces).
std::set<std::string> listeningIpv6Addresses(std::uint16_t port);
