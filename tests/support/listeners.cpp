// The TCP ports this test program listens on, read from the system's connection table.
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
    std::set<std::uint16_t> ports;
    std::vector<std::uint8_t> table = listenerTable();
    auto* rows = reinterpret_cast<MIB_TCPTABLE_OWNER_PID*>(table.data());
    bool ownersKnown = false;
    for (DWORD i = 0; i < rows->dwNumEntries; ++i)
        ownersKnown = ownersKnown || rows->table[i].dwOwningPid != 0;
    for (DWORD i = 0; i < rows->dwNumEntries; ++i)
        if (!ownersKnown || rows->table[i].dwOwningPid == GetCurrentProcessId())
            ports.insert(ntohs(static_cast<u_short>(rows->table[i].dwLocalPort)));
    return ports;
}
