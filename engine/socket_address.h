// A socket's address as people read it: "127.0.0.1:5000", or "[::1]:5000" for IPv6.
#pragma once

#include <winsock2.h>

// Room for the longest: an IPv6 address with an IPv4 tail and a scope, its brackets and a port.
constexpr int socketAddressTextSize = 72;
using SocketAddressText = char[socketAddressTextSize];

// IPv4 dotted, IPv6 in its shortest form (RFC 5952: lower case, the longest run of two or more
// zero groups as "::", an IPv4-mapped address with its IPv4 tail) in brackets, then the port; "?"
// for another family.
void formatSocketAddress(const sockaddr* address, SocketAddressText& out);
