// Loopback sockets and small real TCP servers for the tests: echo, sink and source.
#include "tests/support/loopback.h"

#include "engine/network.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

#include <cstring>

namespace {

// Gives the tests blocking loopback sockets, transfers that run under a time limit, and
// LoopbackServer, which runs a handler on a thread for each client. The start functions differ in
// the handler they pass to it. The server's accept thread, its workers and its destructor share
// the locked list of open connections, which the destructor uses to wake handlers before joining
// them. Windows Sockets must be started before any socket is made: the server's constructor does
// so itself, while users of the plain helpers call startNetworkOnce.
sockaddr_in loopbackAddress(std::uint16_t port)
{
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// 127.0.0.1 or ::1 with the port, and the length of the address.
int loopbackAddress(int family, std::uint16_t port, sockaddr_storage& address)
{
    std::memset(&address, 0, sizeof address);
    if (family != AF_INET6) {
        reinterpret_cast<sockaddr_in&>(address) = loopbackAddress(port);
        return sizeof(sockaddr_in);
    }
    auto& ipv6 = reinterpret_cast<sockaddr_in6&>(address);
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_port = htons(port);
    ipv6.sin6_addr = in6addr_loopback;
    return sizeof(sockaddr_in6);
}

std::uint16_t portOf(const sockaddr_storage& address)
{
    return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                                               : reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

// The unspecified address of the family with the port, and the length of the address.
int anyAddress(int family, std::uint16_t port, sockaddr_storage& address)
{
    int size = loopbackAddress(family, port, address);
    if (family == AF_INET6)
        reinterpret_cast<sockaddr_in6&>(address).sin6_addr = in6addr_any;
    else
        reinterpret_cast<sockaddr_in&>(address).sin_addr.s_addr = htonl(INADDR_ANY);
    return size;
}

// A socket bound to the port on every interface of the family, IPv6 alone for AF_INET6; none
// when the port could not be had. Where the system made no socket, its last error says why.
Socket boundOnEveryInterface(std::uint16_t port, int family)
{
    Socket bound(socket(family, SOCK_STREAM, 0));
    if (!bound.valid())
        return bound;
    sockaddr_storage address;
    int size = anyAddress(family, port, address);
    if (family == AF_INET6) {
        DWORD ipv6Only = 1;
        setsockopt(bound.get(), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&ipv6Only), sizeof ipv6Only);
    }
    if (bind(bound.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0)
        return Socket();
    return bound;
}

// On Windows both options take a DWORD of milliseconds, not a timeval.
void boundBlockingCalls(SOCKET s)
{
    DWORD limit = blockingCallLimitMs;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
}

// True also when the peer has ended the connection or, on a listener, when a client waits, so it
// does not promise data. A timeout and a failed select both give false.
bool waitReadable(SOCKET s, unsigned limitMs)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    // Whole seconds and the rest in microseconds: 1500 ms becomes 1 and 500000.
    timeval limit{static_cast<long>(limitMs / 1000), static_cast<long>((limitMs % 1000) * 1000)};
    return select(0, &readable, nullptr, nullptr, &limit) == 1;
}

}  // namespace

void abortConnection(Socket& socket)
{
    if (!socket.valid())
        return;
    // Lingering for zero seconds makes the close drop unsent data and send a reset.
    linger hard{1, 0};
    setsockopt(socket.get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
    socket.reset();
}

Socket listenLoopback(std::uint16_t& port, int family)
{
    Socket s(socket(family, SOCK_STREAM, 0));
    sockaddr_storage address;
    int size = loopbackAddress(family, port, address);
    if (bind(s.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0 || listen(s.get(), SOMAXCONN) != 0)
        return Socket();
    getsockname(s.get(), reinterpret_cast<sockaddr*>(&address), &size);
    port = portOf(address);
    return s;
}

std::uint16_t freeLoopbackPort()
{
    // Below the ephemeral ranges of both Windows and Linux, so that no outgoing connection of a
    // busy neighbour takes the port between this check and the mapping's own bind.
    constexpr std::uint16_t first = 20000, count = 12000;
    static std::atomic<std::uint32_t> next{GetCurrentProcessId() * 7919u + static_cast<std::uint32_t>(GetTickCount())};
    for (int attempt = 0; attempt < 500; ++attempt) {
        std::uint16_t port = static_cast<std::uint16_t>(first + (next += 104729u) % count);
        // A mapping listens on both stacks, or on IPv4 alone where the system has no IPv6.
        Socket ipv4 = boundOnEveryInterface(port, AF_INET);
        Socket ipv6 = boundOnEveryInterface(port, AF_INET6);
        if (ipv4.valid() && (ipv6.valid() || WSAGetLastError() == WSAEAFNOSUPPORT))
            return port;
    }
    return 0;
}

Socket connectLoopback(std::uint16_t port, int family)
{
    Socket s(socket(family, SOCK_STREAM, 0));
    sockaddr_storage address;
    int size = loopbackAddress(family, port, address);
    if (connect(s.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0)
        return Socket();
    boundBlockingCalls(s.get());
    return s;
}

Socket holdPort(std::uint16_t port, int family)
{
    Socket holder = boundOnEveryInterface(port, family);
    if (!holder.valid() || listen(holder.get(), 1) != 0)
        return Socket();
    return holder;
}

bool acceptsConnections(std::uint16_t port, int family)
{
    return connectLoopback(port, family).valid();
}

bool sendAll(SOCKET s, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // send may take less than it is offered, so the loop advances by what it took. 150000
        // bytes are offered as 65536, 65536 and 18928 if each piece is taken whole.
        int sent = send(s, bytes, static_cast<int>(size > 65536 ? 65536 : size), 0);
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool receiveExactly(SOCKET s, void* data, std::size_t size, unsigned limitMs)
{
    char* bytes = static_cast<char*>(data);
    ULONGLONG start = GetTickCount64();
    while (size > 0) {
        // limitMs covers the whole call: each wait gets only what is left, so a peer that trickles
        // bytes cannot stretch it. After false, data may be partly filled.
        ULONGLONG spent = GetTickCount64() - start;
        if (spent >= limitMs || !waitReadable(s, static_cast<unsigned>(limitMs - spent)))
            return false;
        int received = recv(s, bytes, static_cast<int>(size > 65536 ? 65536 : size), 0);
        if (received <= 0)
            return false;
        bytes += received;
        size -= static_cast<std::size_t>(received);
    }
    return true;
}

std::string localAddressOf(const Socket& socket)
{
    sockaddr_in address = {};
    int size = sizeof address;
    getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size);
    return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

std::string receiveUntilEnd(SOCKET s, unsigned limitMs)
{
    std::string all;
    char chunk[8192];
    ULONGLONG start = GetTickCount64();
    // A timeout, an error and an orderly end all return what has arrived so far, and the caller
    // cannot tell them apart.
    for (;;) {
        ULONGLONG spent = GetTickCount64() - start;
        if (spent >= limitMs || !waitReadable(s, static_cast<unsigned>(limitMs - spent)))
            return all;
        int received = recv(s, chunk, sizeof chunk, 0);
        if (received <= 0)
            return all;
        all.append(chunk, static_cast<std::size_t>(received));
    }
}

bool endsWithoutData(SOCKET s, unsigned limitMs)
{
    if (!waitReadable(s, limitMs))
        return false;
    char byte;
    // The socket is readable, so this gives 1 for data, 0 for an orderly end and a negative value
    // for a reset.
    return recv(s, &byte, 1, 0) <= 0;
}

std::vector<std::uint8_t> patternBytes(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    // The + 1 keeps seed 0 from starting at 0, a state from which these shifts yield only zeros.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

// FNV-1a over the bytes. Passing an earlier result as start continues it, so data that arrives in
// pieces gives the same value as the whole.
std::uint64_t checksum(const std::uint8_t* data, std::size_t size, std::uint64_t start)
{
    std::uint64_t h = start;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 1099511628211ull;
    }
    return h;
}

LoopbackServer::LoopbackServer(Handler work, int family) : handler(std::move(work))
{
    startNetworkOnce();
    listener = listenLoopback(listenPort, family);
    acceptor = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer()
{
    stopping = true;
    listener.reset();
    // Once the acceptor has ended, nothing adds to workers or connections any more.
    acceptor.join();
    // Handlers that still wait on their client stop waiting: the test is done with them.
    {
        std::lock_guard<std::mutex> guard(connectionsLock);
        for (SOCKET connection : connections)
            shutdown(connection, SD_BOTH);
    }
    // The lock is released by now: each worker takes it to remove its connection, so joining under
    // it would deadlock.
    for (auto& worker : workers)
        worker.join();
}

void LoopbackServer::run()
{
    while (!stopping) {
        // The short wait lets the loop look at stopping again while no client comes.
        if (!waitReadable(listener.get(), 100))
            continue;
        SOCKET client = accept(listener.get(), nullptr, nullptr);
        if (client == INVALID_SOCKET)
            continue;
        ++acceptedCount;
        boundBlockingCalls(client);
        {
            // Listed before its thread starts, so the worker's erase cannot run ahead of the
            // entry.
            std::lock_guard<std::mutex> guard(connectionsLock);
            connections.push_back(client);
        }
        workers.emplace_back([this, client] {
            Socket connection(client);
            handler(connection);
            // Forgotten before the socket closes, so the server never ends a socket that reuses its value.
            {
                std::lock_guard<std::mutex> guard(connectionsLock);
                std::erase(connections, client);
            }
            connection.reset();
            // Counted after the close, so a test that sees finished() rise knows that the socket
            // is gone.
            ++finishedCount;
        });
    }
}

std::unique_ptr<LoopbackServer> startEchoServer(int family)
{
    return std::make_unique<LoopbackServer>(
        [](Socket& client) {
            char chunk[16384];
            for (;;) {
                int received = recv(client.get(), chunk, sizeof chunk, 0);
                if (received <= 0 || !sendAll(client.get(), chunk, static_cast<std::size_t>(received)))
                    return;
            }
        },
        family);
}

std::unique_ptr<LoopbackServer> startAnsweringServer(std::vector<std::uint8_t> answer)
{
    return std::make_unique<LoopbackServer>([answer = std::move(answer)](Socket& client) {
        receiveUntilEnd(client.get());
        sendAll(client.get(), answer.data(), answer.size());
        shutdown(client.get(), SD_SEND);
    });
}

std::unique_ptr<LoopbackServer> startSourceServer(std::vector<std::uint8_t> bytes, unsigned pauseEveryBytes)
{
    return std::make_unique<LoopbackServer>([bytes = std::move(bytes), pauseEveryBytes](Socket& client) {
        // Without pauses everything goes in one step. With 2500 bytes and pauseEveryBytes 1000 the
        // pieces are 1000, 1000 and 500.
        std::size_t step = pauseEveryBytes ? pauseEveryBytes : bytes.size();
        for (std::size_t offset = 0; offset < bytes.size(); offset += step) {
            std::size_t size = bytes.size() - offset < step ? bytes.size() - offset : step;
            if (!sendAll(client.get(), bytes.data() + offset, size))
                return;
            if (pauseEveryBytes)
                Sleep(1);
        }
        // Ends only the sending side and then waits for the client, since closing with unread
        // input could reset the connection and lose the last bytes.
        shutdown(client.get(), SD_SEND);
        receiveUntilEnd(client.get());
    });
}

void startNetworkOnce()
{
    static std::once_flag started;
    std::call_once(started, [] { networkStartup(); });
}
