// An IPv4 or IPv6 address: read from the text a user typed, and made into a socket address.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <array>
#include <cstdint>

struct IpAddress {
    int family = AF_INET;  // AF_INET or AF_INET6
    // In network order; an IPv4 address fills the first 4.
    std::array<std::uint8_t, 16> bytes{};
};

// Whether the text is an address, which it then gives: the strict dotted form of IPv4
// ("a.b.c.d"), or IPv6 with or without brackets ("2001:db8::10", "[::1]"). An IPv6 address
// with a scope ("fe80::1%3") is none: a CONNECT has no room for the scope.
bool parseIpAddress(const char* text, IpAddress& address);

// Whether the text is an IPv6 address with a scope, with or without brackets.
bool isScopedIpv6(const char* text);

// Whether the text is an IPv6 address without brackets, which a text that puts ":port" after it
// must bracket, so that the port's colon stands apart from the address's own.
bool isBareIpv6(const char* text);

// The socket address of the address and port (host order), and its length.
int socketAddress(const IpAddress& address, std::uint16_t port, sockaddr_storage& out);
