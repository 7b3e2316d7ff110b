// The IPv4 address that a host name or a dotted address stands for.
#pragma once

#include <winsock2.h>

// A dotted address ("a.b.c.d") is converted where it stands: gethostbyname is documented not to
// take one, and it would be a call into the resolver for a text that needs none. Anything else
// goes to gethostbyname, an empty text included (the local host). False when that finds no IPv4
// address.
bool lookUpIpv4(const char* host, in_addr& address);

// Whether the text is a dotted address ("a.b.c.d"), which it then gives.
bool isDottedIpv4(const char* host, in_addr& address);
