// Loopback sockets and small real TCP servers for the tests: echo, sink and source.
#include "tests/support/loopback.h"

#include "engine/network.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

#include <cstring>

namespace {

sockaddr_in loopbackAddress(std::uint16_t port)
{
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void boundBlockingCalls(SOCKET s)
{
    DWORD limit = blockingCallLimitMs;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
}

bool waitReadable(SOCKET s, unsigned limitMs)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval limit{static_cast<long>(limitMs / 1000), static_cast<long>((limitMs % 1000) * 1000)};
    return select(0, &readable, nullptr, nullptr, &limit) == 1;
}

}  // namespace

void abortConnection(Socket& socket)
{
    if (!socket.valid())
        return;
    linger hard{1, 0};
    setsockopt(socket.get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
    socket.reset();
}

Socket listenLoopback(std::uint16_t& port)
{
    Socket s(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = loopbackAddress(port);
    if (bind(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || listen(s.get(), SOMAXCONN) != 0)
        return Socket();
    int size = sizeof address;
    getsockname(s.get(), reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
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
        Socket probe(socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in address = loopbackAddress(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return port;
    }
    return 0;
}

Socket connectLoopback(std::uint16_t port)
{
    Socket s(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = loopbackAddress(port);
    if (connect(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return Socket();
    boundBlockingCalls(s.get());
    return s;
}

Socket holdPort(std::uint16_t port)
{
    Socket holder(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in any = loopbackAddress(port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(holder.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 || listen(holder.get(), 1) != 0)
        return Socket();
    return holder;
}

bool acceptsConnections(std::uint16_t port)
{
    return connectLoopback(port).valid();
}

bool sendAll(SOCKET s, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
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
    return recv(s, &byte, 1, 0) <= 0;
}

std::vector<std::uint8_t> patternBytes(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

std::uint64_t checksum(const std::uint8_t* data, std::size_t size, std::uint64_t start)
{
    std::uint64_t h = start;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 1099511628211ull;
    }
    return h;
}

LoopbackServer::LoopbackServer(Handler work) : handler(std::move(work))
{
    startNetworkOnce();
    listener = listenLoopback(listenPort);
    acceptor = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer()
{
    stopping = true;
    listener.reset();
    acceptor.join();
    // Handlers that still wait on their client stop waiting: the test is done with them.
    {
        std::lock_guard<std::mutex> guard(connectionsLock);
        for (SOCKET connection : connections)
            shutdown(connection, SD_BOTH);
    }
    for (auto& worker : workers)
        worker.join();
}

void LoopbackServer::run()
{
    while (!stopping) {
        if (!waitReadable(listener.get(), 100))
            continue;
        SOCKET client = accept(listener.get(), nullptr, nullptr);
        if (client == INVALID_SOCKET)
            continue;
        ++acceptedCount;
        boundBlockingCalls(client);
        {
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
            ++finishedCount;
        });
    }
}

std::unique_ptr<LoopbackServer> startEchoServer()
{
    return std::make_unique<LoopbackServer>([](Socket& client) {
        char chunk[16384];
        for (;;) {
            int received = recv(client.get(), chunk, sizeof chunk, 0);
            if (received <= 0 || !sendAll(client.get(), chunk, static_cast<std::size_t>(received)))
                return;
        }
    });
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
        std::size_t step = pauseEveryBytes ? pauseEveryBytes : bytes.size();
        for (std::size_t offset = 0; offset < bytes.size(); offset += step) {
            std::size_t size = bytes.size() - offset < step ? bytes.size() - offset : step;
            if (!sendAll(client.get(), bytes.data() + offset, size))
                return;
            if (pauseEveryBytes)
                Sleep(1);
        }
        shutdown(client.get(), SD_SEND);
        receiveUntilEnd(client.get());
    });
}

void startNetworkOnce()
{
    static std::once_flag started;
    std::call_once(started, [] { networkStartup(); });
}
