// The address that a host name, a dotted IPv4 address or an IPv6 address stands for.
#pragma once

#include "engine/ip_address.h"

#include <winsock2.h>
#include <ws2tcpip.h>

// An address stands for itself (parseIpAddress): gethostbyname is documented not to take one, and
// it would be a call into the resolver for a text that needs none. Anything else is a name, the
// empty text included (the local host): the first IPv4 address gethostbyname gives, as a name has
// always stood for, and only for a name without one, the first IPv6 address getaddrinfo gives.
// False when neither finds an address, and for an IPv6 address with a scope.
bool lookUpHost(const char* host, IpAddress& address);

// The first IPv4 address of what gethostbyname found; false for null or anything but IPv4.
bool firstIpv4(const hostent* found, IpAddress& address);
// The first IPv6 address of what getaddrinfo found, whatever else the list holds.
bool firstIpv6(const addrinfo* found, IpAddress& address);
