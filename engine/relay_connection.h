// One accepted client, its connection through the SOCKS5 server, and the relay between the two.
#pragma once

#include "engine/connection_worker.h"
#include "engine/handles.h"
#include "engine/mapping_state.h"
#include "engine/set_up_result.h"

class RelayDirection;

class RelayConnection final : public ConnectionTask {
public:
    // Takes over the client and runs the connection on a worker's thread, which deletes the
    // object when it ends. When that cannot be done the client is closed and the count left as it was.
    static bool launch(const MappingRef& mapping, SocketHandle clientSocket);

    // The connection's whole life on its worker's thread: the set-up, the relay, then its
    // destruction. The kit's events serve both phases and stay the worker's.
    static void connectionLoop(RelayConnection* connection, ConnectionKit& kit);

    RelayConnection(const RelayConnection&) = delete;
    RelayConnection& operator=(const RelayConnection&) = delete;

private:
    RelayConnection(const MappingRef& mapping, SocketHandle clientSocket);
    ~RelayConnection();

    void run(ConnectionKit& kit) override { connectionLoop(this, kit); }

    // The SOCKS5 exchange, which takes the kit's spare socket towards the server if it needs one.
    SetUpResult establish(ConnectionKit& kit);
    // From the end of a set-up that succeeded until both ways have ended or one fails; both
    // sockets are closed then.
    void relay(SetUpResult& setUp, const ConnectionKit& kit);
    // Ends the connection at once after a reset or a failed send: what either way still owes a
    // working destination goes within a grace, then both sockets close.
    static void drainAndClose(RelayDirection& outbound, RelayDirection& inbound);

    const MappingRef mapping;
    SocketHandle clientSocket;
};
