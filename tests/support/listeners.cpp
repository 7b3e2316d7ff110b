// The TCP ports this test program listens on, and the addresses that listen on a port.
#include "tests/support/listeners.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

namespace {

// The system's table of listeners of the family; empty when it could not be read.
std::vector<std::uint8_t> listenerTable(ULONG family = AF_INET)
{
    DWORD size = 0;
    GetExtendedTcpTable(nullptr, &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
    std::vector<std::uint8_t> table(size + 4096);
    size = static_cast<DWORD>(table.size());
    if (GetExtendedTcpTable(table.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0) != NO_ERROR) {
        table.assign(sizeof(DWORD), 0);
    }
    return table;
}

}  // namespace

std::set<std::uint32_t> listeningAddresses(std::uint16_t port)
{
    std::set<std::uint32_t> addresses;
    std::vector<std::uint8_t> table = listenerTable();
    auto* rows = reinterpret_cast<MIB_TCPTABLE_OWNER_PID*>(table.data());
    // The port is in network order in the low 16 bits, hence the cut to u_short before ntohs: port
    // 80 is held as 0x5000.
    for (DWORD i = 0; i < rows->dwNumEntries; ++i)
        if (ntohs(static_cast<u_short>(rows->table[i].dwLocalPort)) == port)
            addresses.insert(ntohl(rows->table[i].dwLocalAddr));
    return addresses;
}

std::set<std::string> listeningIpv6Addresses(std::uint16_t port)
{
    std::set<std::string> addresses;
    std::vector<std::uint8_t> table = listenerTable(AF_INET6);
    auto* rows = reinterpret_cast<MIB_TCP6TABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        if (ntohs(static_cast<u_short>(rows->table[i].dwLocalPort)) != port)
            continue;
        char text[INET6_ADDRSTRLEN] = "";
        inet_ntop(AF_INET6, rows->table[i].ucLocalAddr, text, sizeof text);
        addresses.insert(text);
    }
    return addresses;
}

std::set<std::uint16_t> ownListeningPorts()
{
    // The system's table holds every program's listeners, and under Wine it names no owner. The
    // process's own sockets are handles of its own, which can be asked one by one; handle values
    // are multiples of 4 from 4 on, and a test program never holds this many.
    std::set<std::uint16_t> ports;
    for (UINT_PTR value = 4; value < 0x8000; value += 4) {
        const auto candidate = static_cast<SOCKET>(value);
        BOOL listening = FALSE;
        int size = sizeof listening;
        if (getsockopt(candidate, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listening), &size) != 0
            || !listening)
            continue;
        sockaddr_in address = {};
        int length = sizeof address;
        if (getsockname(candidate, reinterpret_cast<sockaddr*>(&address), &length) == 0
            && address.sin_family == AF_INET)
            ports.insert(ntohs(address.sin_port));
    }
    return ports;
}
