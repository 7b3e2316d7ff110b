// The address that a host name, a dotted IPv4 address or an IPv6 address stands for.
#include "engine/host_lookup.h"

#include <cstring>

bool lookUpHost(const char* host, IpAddress& address)
{
    if (parseIpAddress(host, address))
        return true;
    // getaddrinfo would take an address with a scope and drop the scope, which a CONNECT has no
    // room for and a connect to the server needs: it is no name either.
    if (isScopedIpv6(host))
        return false;
    if (firstIpv4(gethostbyname(host), address))
        return true;
    // A name with an IPv4 address costs one look-up, as it always did; only the others are asked
    // for IPv6 addresses.
    addrinfo wanted = {};
    wanted.ai_family = AF_INET6;
    wanted.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &wanted, &found) != 0)
        return false;
    bool taken = firstIpv6(found, address);
    freeaddrinfo(found);
    return taken;
}

bool firstIpv4(const hostent* found, IpAddress& address)
{
    if (found == nullptr || found->h_addrtype != AF_INET || found->h_length != 4 || found->h_addr_list[0] == nullptr)
        return false;
    address = {};
    std::memcpy(address.bytes.data(), found->h_addr_list[0], 4);
    return true;
}

bool firstIpv6(const addrinfo* found, IpAddress& address)
{
    for (; found != nullptr; found = found->ai_next) {
        if (found->ai_family != AF_INET6 || found->ai_addr == nullptr || found->ai_addrlen < sizeof(sockaddr_in6))
            continue;
        address.family = AF_INET6;
        const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(found->ai_addr);
        std::memcpy(address.bytes.data(), &ipv6->sin6_addr, sizeof ipv6->sin6_addr);
        return true;
    }
    return false;
}
