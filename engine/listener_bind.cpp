// Binding a listener so that its port is the mapping's alone.
#include "engine/listener_bind.h"

// ws2tcpip.h first: iphlpapi.h declares the IPv6 table only after it.
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <memory>
#include <new>

namespace {

std::uint16_t portOf(const sockaddr* address)
{
    return ntohs(address->sa_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(address)->sin6_port
                                                : reinterpret_cast<const sockaddr_in*>(address)->sin_port);
}

bool setExclusive(SOCKET listener, BOOL on)
{
    return setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

// States in which this end has closed and only waits for the peer or for the timer.
bool closedHere(DWORD state)
{
    switch (state) {
    case MIB_TCP_STATE_FIN_WAIT1:
    case MIB_TCP_STATE_FIN_WAIT2:
    case MIB_TCP_STATE_CLOSING:
    case MIB_TCP_STATE_LAST_ACK:
    case MIB_TCP_STATE_TIME_WAIT:
    case MIB_TCP_STATE_DELETE_TCB:
        return true;
    default:
        return false;
    }
}

// Reads one of the tables, grown until it fits (connections come and go between two calls).
template <typename Table, typename Read>
std::unique_ptr<char[]> readTable(Read read)
{
    ULONG size = 0;
    for (int tries = 0; tries < 4; ++tries) {
        std::unique_ptr<char[]> table(size > 0 ? new (std::nothrow) char[size] : nullptr);
        if (size > 0 && table == nullptr)
            return nullptr;
        ULONG result = read(reinterpret_cast<Table*>(table.get()), &size);
        if (result == NO_ERROR && table != nullptr)
            return table;
        if (result != ERROR_INSUFFICIENT_BUFFER)
            return nullptr;
        size += 64 * sizeof(MIB_TCP6ROW);
    }
    return nullptr;
}

DWORD stateOf(const MIB_TCPROW& row)
{
    return row.dwState;
}

DWORD stateOf(const MIB_TCP6ROW& row)
{
    return static_cast<DWORD>(row.State);
}

// Counts the port's rows, those closed at this end, and its listeners.
template <typename Table>
void countRows(const Table& table, std::uint16_t port, int& rows, int& closing, int& listening)
{
    for (DWORD i = 0; i < table.dwNumEntries; ++i) {
        const auto& row = table.table[i];
        if (ntohs(static_cast<u_short>(row.dwLocalPort)) != port)
            continue;
        ++rows;
        if (closedHere(stateOf(row)))
            ++closing;
        if (stateOf(row) == MIB_TCP_STATE_LISTEN)
            ++listening;
    }
}

struct PortRows {
    int rows = 0;
    int closing = 0;
    int listening = 0;
};

// The port's connections and listeners on either stack; false when the tables could not be read.
bool readPortRows(std::uint16_t port, PortRows& found)
{
    auto ipv4 = readTable<MIB_TCPTABLE>([](MIB_TCPTABLE* table, ULONG* size) { return GetTcpTable(table, size, FALSE); });
    if (ipv4 == nullptr)
        return false;
    countRows(*reinterpret_cast<const MIB_TCPTABLE*>(ipv4.get()), port, found.rows, found.closing, found.listening);
    // A system without IPv6 has no such table, and nothing of it on the port.
    auto ipv6 = readTable<MIB_TCP6TABLE>([](MIB_TCP6TABLE* table, ULONG* size) { return GetTcp6Table(table, size, FALSE); });
    if (ipv6 != nullptr)
        countRows(*reinterpret_cast<const MIB_TCP6TABLE*>(ipv6.get()), port, found.rows, found.closing,
                  found.listening);
    return true;
}

}  // namespace

int bindListener(SOCKET listener, const sockaddr* address, int size)
{
    if (!setExclusive(listener, TRUE))
        return SOCKET_ERROR;
    if (bind(listener, address, size) == 0)
        return 0;
    // Wine refuses an exclusive bind over another exclusive holder with WSAEACCES, where Windows
    // says WSAEADDRINUSE; the plain bind and the tables below tell which it is.
    if (WSAGetLastError() != WSAEADDRINUSE && WSAGetLastError() != WSAEACCES)
        return SOCKET_ERROR;
    if (setExclusive(listener, FALSE) && bind(listener, address, size) == 0)
        return 0;
    int error = WSAGetLastError();
    PortRows found;
    if (error == WSAEADDRINUSE && onlyClosingConnectionsOn(portOf(address)))
        error = portStillClosingError;
    // Wine refuses any bind over another program's exclusive listener with WSAEACCES; Windows
    // says WSAEADDRINUSE, and keeps WSAEACCES for a port the system holds back.
    else if (error == WSAEACCES && readPortRows(portOf(address), found) && found.listening > 0)
        error = WSAEADDRINUSE;
    WSASetLastError(error);
    return SOCKET_ERROR;
}

bool onlyClosingConnectionsOn(std::uint16_t port)
{
    if (port == 0)
        return false;
    PortRows found;
    return readPortRows(port, found) && found.rows > 0 && found.rows == found.closing;
}
