// A SOCKS5 server of the tests' own that answers as told, for faults a real server won't produce.
#pragma once

#include "tests/support/loopback.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct SocksScript {
    // Sent after the greeting; an empty reply closes without answering. Method 2 asks for a login.
    std::vector<std::uint8_t> methodReply = {5, 0};
    // Sent after the login request when methodReply asked for one.
    std::vector<std::uint8_t> loginReply = {1, 0};
    // Sent after the CONNECT request; an empty reply closes without answering.
    std::vector<std::uint8_t> connectReply = {5, 0, 0, 1, 127, 0, 0, 1, 0, 0};
    // Each reply byte goes out on its own, with a pause, so the client sees it in pieces.
    bool inPieces = false;
    // Extra bytes sent right after the CONNECT reply, as if the remote had spoken first.
    std::vector<std::uint8_t> afterReply;
    // After a successful CONNECT, relay to this loopback port (0: relay nothing, wait for the end).
    std::uint16_t relayTo = 0;
    // End the connection right after the reply and afterReply, as a remote that hangs up would.
    bool endAfterReply = false;
    // Answer nothing at all after the greeting, and keep the connection until the other end goes.
    bool silent = false;
    // Answer nothing to the login request, and keep the connection until the other end goes.
    bool silentAtLogin = false;
    // After a refused or cut-short CONNECT reply, stay connected until the other end goes.
    bool keepOpenAfterRefusal = false;
    // A CONNECT request for this remote port is refused (REP 5); others are answered as above.
    std::uint16_t refusedPort = 0;
    // How long the remote takes to answer the CONNECT request.
    unsigned connectReplyDelayMs = 0;
    // A connection whose CONNECT request has not come this long after its greeting is closed, as
    // a server that limits idle connections does (0: never).
    unsigned closeUnusedAfterMs = 0;
    // The first CONNECT request the server gets is answered by ending that connection.
    bool endFirstConnectRequest = false;
    // The CONNECT request of this number (1 for the first) gets no answer; its connection is held
    // until the client goes (0: every one is answered).
    int unansweredConnect = 0;
};

class ScriptedSocksServer {
public:
    // On 127.0.0.1, or on ::1 for AF_INET6.
    explicit ScriptedSocksServer(SocksScript script, int family = AF_INET);
    std::uint16_t port() const { return server->port(); }
    int connections() const { return server->accepted(); }
    // Connections whose handling has ended, by either side.
    int endedConnections() const { return server->finished(); }
    // The bytes the first client sent before any relaying: greeting, login and CONNECT request.
    std::vector<std::uint8_t> firstRequest() const;
    // Every CONNECT request received so far, whole, in arrival order.
    std::vector<std::vector<std::uint8_t>> connectRequests() const;

private:
    void serve(Socket& client);
    SocksScript script;
    mutable std::mutex recordLock;  // guards recorded and requests
    std::vector<std::uint8_t> recorded;
    int served = 0;
    bool connectEnded = false;
    std::vector<std::vector<std::uint8_t>> requests;
    std::unique_ptr<LoopbackServer> server;
};

// Starts a server answering as the script says in the holder, and points the proxy settings at it.
void useScriptedServer(std::unique_ptr<ScriptedSocksServer>& holder, SocksScript script);
// A script that answers the greeting, or the CONNECT request, with the reply, and the rest as usual.
SocksScript withMethodReply(std::vector<std::uint8_t> reply);
SocksScript withConnectReply(std::vector<std::uint8_t> reply);

// Relays between two connected sockets, each way until its sender ends it, as a SOCKS server
// that passes a half-close on does; a reset or a failed send ends both at once.
void relayBetween(SOCKET a, SOCKET b);
