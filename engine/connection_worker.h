// The threads that relayed connections run on, each with what its last connection left for the
// next: the two events its relay waits on and a fresh socket towards the SOCKS5 server. Where
// every call into the system is dear, making a thread and those handles is a good part of a
// connection's set-up, and a parked worker spares the next client all of it.
#pragma once

#include "engine/handles.h"

struct ConnectionKit {
    SocketHandle proxySocket;  // from openProxySocket and never connected, or none
    EventHandle clientEvent;   // auto-reset
    EventHandle proxyEvent;    // auto-reset
};

// What the socket towards the server reports into its event from the start: the end of its
// connect, then what the relay waits for. The whole exchange with the server waits on that event.
constexpr long proxySocketEvents = FD_CONNECT | FD_READ | FD_CLOSE;

// A new socket towards the server, non-blocking, with proxySocketEvents selected into the event;
// none when the system gave none.
SocketHandle openProxySocket(HANDLE proxyEvent);

class RelayConnection;

class ConnectionWorker {
public:
    // A parked worker, or else a new one with new events and no thread yet; null when neither
    // could be had.
    static ConnectionWorker* take();

    // Runs the connection, which has taken the kit, on this worker's thread. A null connection
    // (none could be made) sends the worker away. False when nothing runs: no connection, or a
    // thread that could not start; the worker is gone then, and the connection is the caller's.
    bool run(RelayConnection* connection);

    ConnectionWorker(const ConnectionWorker&) = delete;
    ConnectionWorker& operator=(const ConnectionWorker&) = delete;

    ConnectionKit kit;

private:
    ConnectionWorker() = default;
    ~ConnectionWorker() = default;

    static unsigned __stdcall loop(void* worker);
    // Readies the kit for the next connection and joins the parked workers if there is room.
    bool park();
    // Leaves the parked workers; false when a connection was handed over meanwhile.
    bool unpark();

    EventHandle wake;  // auto-reset: set once for each connection handed to the parked worker
    RelayConnection* connection = nullptr;
    bool started = false;
};
