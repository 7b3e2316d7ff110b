// Loopback sockets and small real TCP servers for the tests: echo, sink and source.
#pragma once

#include "engine/handles.h"

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The engine's own owner of a socket: closes it when it goes.
using Socket = SocketHandle;

// Ends the connection with a reset instead of an orderly close.
void abortConnection(Socket& socket);

// A listener on 127.0.0.1, or on ::1 for AF_INET6; port 0 asks the system for a free port.
Socket listenLoopback(std::uint16_t& port, int family = AF_INET);
// A port that nothing listens on or uses now on either stack, found by binding and releasing it.
std::uint16_t freeLoopbackPort();
// To 127.0.0.1, or to ::1 for AF_INET6. Blocking, as every socket of the tests is; each send or
// receive on it gives up after blockingCallLimitMs, so a relay that stalls fails its test instead
// of holding it.
Socket connectLoopback(std::uint16_t port, int family = AF_INET);
constexpr unsigned blockingCallLimitMs = 30000;
// A listener on the port on every interface, as another program holding it would have; none
// when the port could not be had. For AF_INET6, on IPv6 alone.
Socket holdPort(std::uint16_t port, int family = AF_INET);
// Whether a connection to the port, at 127.0.0.1 or at ::1 for AF_INET6, is accepted by anyone.
bool acceptsConnections(std::uint16_t port, int family = AF_INET);

// Where the test's own end of a loopback connection is, as "127.0.0.1:PORT".
std::string localAddressOf(const Socket& socket);

bool sendAll(SOCKET s, const void* data, std::size_t size);
// Reads exactly size bytes; false when the peer ends first or a limit of limitMs passes.
bool receiveExactly(SOCKET s, void* data, std::size_t size, unsigned limitMs = 30000);
// Reads until the peer ends the connection (orderly or not) or limitMs passes.
std::string receiveUntilEnd(SOCKET s, unsigned limitMs = 30000);
// Whether the peer ends the connection (orderly or reset) with no data within limitMs.
bool endsWithoutData(SOCKET s, unsigned limitMs = 20000);

std::vector<std::uint8_t> patternBytes(std::size_t size, std::uint32_t seed);
std::uint64_t checksum(const std::uint8_t* data, std::size_t size, std::uint64_t start = 1469598103934665603ull);

// Accepts clients on a loopback port, of 127.0.0.1 or of ::1 for AF_INET6, and runs a handler on
// a thread per connection.
class LoopbackServer {
public:
    using Handler = std::function<void(Socket&)>;
    explicit LoopbackServer(Handler handler, int family = AF_INET);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return listenPort; }
    int accepted() const { return acceptedCount; }
    // Connections whose handler has returned.
    int finished() const { return finishedCount; }

private:
    void run();
    Handler handler;
    std::uint16_t listenPort = 0;
    Socket listener;
    std::atomic<int> acceptedCount{0};
    std::atomic<int> finishedCount{0};
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::vector<std::thread> workers;
    std::mutex connectionsLock;  // guards connections
    // The connections whose handlers still run; ended at once when the server goes.
    std::vector<SOCKET> connections;
};

// Echoes every byte back until the client ends.
std::unique_ptr<LoopbackServer> startEchoServer(int family = AF_INET);
// Reads the request until the client ends its side, then sends the answer and closes in order.
std::unique_ptr<LoopbackServer> startAnsweringServer(std::vector<std::uint8_t> answer);
// Sends the given bytes (optionally in slow pieces) and then closes in order.
std::unique_ptr<LoopbackServer> startSourceServer(std::vector<std::uint8_t> bytes, unsigned pauseEveryBytes = 0);

// Starts Windows Sockets and the shutdown event once per test program.
void startNetworkOnce();
