// An HTTP proxy of the tests' own that answers each CONNECT as told, for what a real one won't do
// on demand, and keeps every request as it came.
#pragma once

#include "tests/support/loopback.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct HttpScript {
    // The answer to each request in turn, counted over every connection; the last one answers
    // every request after it. Sent as it stands, bytes after its blank line included.
    std::vector<std::string> answers = {"HTTP/1.1 200 Connection established\r\n\r\n"};
    // Where set, the answer to each request instead, made from its header.
    std::function<std::string(const std::string& request)> answerFor;
    // Each answer byte goes out on its own, with a pause, so the client sees it in pieces.
    bool inPieces = false;
    // Reads the request and answers nothing, holding the connection until the other end goes.
    bool silent = false;
    // After an answer that holds a 2xx status line, relays to this loopback port (0: relays nothing
    // and waits for the end).
    std::uint16_t relayTo = 0;
};

// One request as the proxy received it: its header, blank line included, and which connection
// (from 1) brought it.
struct HttpRequest {
    std::string header;
    int connection = 0;
};

class ScriptedHttpProxy {
public:
    explicit ScriptedHttpProxy(HttpScript script, int family = AF_INET);
    std::uint16_t port() const { return server->port(); }
    int connections() const { return server->accepted(); }
    std::vector<HttpRequest> requests() const;
    // Bytes that came on a connection after a request whose answer was not a 2xx, and before
    // that connection's next request or end: none should.
    std::string strayBytes() const;

private:
    void serve(Socket& client);
    HttpScript script;
    mutable std::mutex recordLock;  // guards received, stray and served
    std::vector<HttpRequest> received;
    std::string stray;
    int served = 0;
    std::unique_ptr<LoopbackServer> server;
};

// Whether an answer ends its connection, as the proxy does after it: "Connection: close" in it.
bool answerCloses(const std::string& answer);
