// The IPv4 address that a host name or a dotted address stands for.
#include "engine/host_lookup.h"

#include <ws2tcpip.h>

#include <cstring>

bool lookUpIpv4(const char* host, in_addr& address)
{
    // Only the strict dotted-decimal form is converted here, so every other text is looked up
    // exactly as before.
    if (isDottedIpv4(host, address))
        return true;
    const hostent* found = gethostbyname(host);
    if (found == nullptr || found->h_addrtype != AF_INET || found->h_length != 4 || found->h_addr_list[0] == nullptr)
        return false;
    std::memcpy(&address, found->h_addr_list[0], sizeof address);
    return true;
}

bool isDottedIpv4(const char* host, in_addr& address)
{
    return inet_pton(AF_INET, host, &address) == 1;
}
