// The connections of a mapping while they are open, as the connections window and the log see
// them: whom each serves, since when, what it has moved and how far it has got; and what the user
// asks of one: its client's address, or its end.
#pragma once

#include "engine/connection_stage.h"
#include "engine/mapping_limits.h"

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// One accepted client's connection. Its own thread writes the figures and the stage; any thread
// may read them.
class OpenConnection {
public:
    // Takes the connection's one stamp: the time it opened. The client's address where the accept
    // gave it, or null.
    explicit OpenConnection(const sockaddr_storage* client);
    OpenConnection(const OpenConnection&) = delete;
    OpenConnection& operator=(const OpenConnection&) = delete;

    // The events the connection's thread waits on from now on, set to wake it when something is
    // asked of it. The thread looks at what was asked only after this, so nothing can be missed.
    void waitsOn(HANDLE clientEvent, HANDLE proxyEvent);
    // Whether anything was asked: the one load each wake of the relay costs.
    bool asked() const { return requests.load(std::memory_order_relaxed) != 0; }
    bool closeAsked() const { return (requests.load() & closeRequest) != 0; }

    // On the connection's own thread, while its client socket is open: reads the client's address
    // from the socket, once. Asking the system costs a call, so it is done only when someone is to
    // see the address.
    void learnClient(SOCKET clientSocket);
    // The same, only when it was asked for.
    void learnClientIfAsked(SOCKET clientSocket);
    // The client's address; false while it is not known.
    bool client(sockaddr_storage& out) const;

    // Tells this connection from every other of the run.
    const std::uint32_t id;
    // UTC, in 100 ns units since 1601, as eventTimeNow gives it.
    const std::uint64_t openedAt;
    // Only the connection's own thread adds to these, so it does so with a plain load and store.
    std::atomic<std::uint64_t> bytesOut{0};
    std::atomic<std::uint64_t> bytesIn{0};
    std::atomic<ConnectionStage> stage{ConnectionStage::settingUp};

private:
    friend class OpenConnections;

    static constexpr std::uint8_t closeRequest = 1;
    static constexpr std::uint8_t clientRequest = 2;

    // Written by the thread that learns it before clientKnown is set, and never again.
    sockaddr_storage clientAddress = {};
    std::atomic<bool> clientKnown{false};
    std::atomic<std::uint8_t> requests{0};
    // The server the set-up is at, or went through; guarded by the OpenConnections' lock.
    char server[maxMappingNameBytes + 1] = "";
    // Null until the connection's thread has events to wait on. alsoWake is written before wake,
    // and read only by whoever has seen wake set.
    std::atomic<HANDLE> wake{nullptr};
    HANDLE alsoWake = nullptr;
    OpenConnection* previous = nullptr;  // guarded by the OpenConnections' lock
    OpenConnection* next = nullptr;      // guarded by the OpenConnections' lock
};

// One connection's figures at one moment, a plain value.
struct ConnectionFigures {
    std::uint32_t id = 0;
    std::uint64_t openedAt = 0;
    // Where clientKnown holds.
    bool clientKnown = false;
    sockaddr_storage client = {};
    std::uint64_t bytesOut = 0;
    std::uint64_t bytesIn = 0;
    ConnectionStage stage = ConnectionStage::settingUp;
    // The name of the server it went through, or the one its set-up is at now; empty before the
    // set-up has come to one.
    std::string server;
};

// A mapping's open connections, in the order they came. A connection is in it from its accept to
// its end, and takes its lock only then: never while it relays.
class OpenConnections {
public:
    OpenConnections() = default;
    OpenConnections(const OpenConnections&) = delete;
    OpenConnections& operator=(const OpenConnections&) = delete;

    void add(OpenConnection& connection);
    // Once this returns, nothing asked reaches the connection's events any more.
    void remove(OpenConnection& connection);
    // On the connection's own thread, as its set-up comes to a server: the name of that server,
    // which the connection went through once the set-up succeeds there. Longer text is cut.
    void throughServer(OpenConnection& connection, const char* name);

    // While any window watches, clients' addresses are wanted: a new one's comes with its accept,
    // and those open now are asked for theirs.
    void watch(bool on);
    bool watched() const { return watchers.load(std::memory_order_relaxed) > 0; }

    std::vector<ConnectionFigures> figures() const;
    // The connections with these ids end at once, each on its own thread; gives how many of them
    // were still open.
    int askToClose(const std::vector<std::uint32_t>& ids);

private:
    // Sets the request and wakes the connection through the event that suits it: a close wakes
    // both of its waits; a request for the address only the client's, which any wait of a
    // connection takes for a notice that brought nothing.
    static void ask(OpenConnection& connection, std::uint8_t request);

    mutable std::mutex lock;  // guards first, last, and each connection's previous and next
    OpenConnection* first = nullptr;
    OpenConnection* last = nullptr;
    std::atomic<int> watchers{0};
};
