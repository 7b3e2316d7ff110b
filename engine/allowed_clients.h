// The addresses whose clients a mapping's listener takes from other computers: single addresses
// and ranges in CIDR form, IPv4 and IPv6 alike.
#pragma once

#include <winsock2.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The most characters the list may have as the user keeps it.
constexpr int maxAllowedClientsLength = 2000;

struct AllowedRange {
    int family = AF_INET;  // AF_INET or AF_INET6
    // In network order; an IPv4 address fills the first 4.
    std::array<std::uint8_t, 16> bytes{};
    // The leading bits that must match: up to 32 for IPv4, 128 for IPv6.
    int prefix = 32;
};

class AllowedClients {
public:
    // Entries apart by commas, semicolons or white space: "10.0.0.7", "192.168.1.0/24",
    // "fd00::/8". An IPv4-mapped IPv6 entry ("::ffff:10.0.0.0/104") is the IPv4 range it maps.
    // Bits past the prefix are not looked at, so "192.168.1.5/24" is the whole /24. False, with
    // the first entry that is none of these in `bad`, for text that does not read.
    static bool parse(std::string_view text, AllowedClients& out, std::string& bad);

    // Nothing listed: every client is taken.
    bool any() const { return ranges.empty(); }
    // Whether a client from this address is taken by a listener whose own end of the connection
    // is `local`: every client when the list is empty, and always this computer's own: one from
    // 127.0.0.1 or ::1, or from the very address it connected to. Another loopback address
    // (127.0.0.2) counts as any other. An IPv4-mapped IPv6 client is its IPv4 address.
    bool allows(const sockaddr* client, const sockaddr* local) const;

private:
    std::vector<AllowedRange> ranges;
};

// The client's address without its port, as the user would type it in the list.
std::string clientAddressText(const sockaddr* client);
