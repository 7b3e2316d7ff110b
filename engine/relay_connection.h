// One accepted client, its connection through the SOCKS5 server, and the relay between the two.
#pragma once

#include "engine/connection_ending.h"
#include "engine/connection_worker.h"
#include "engine/handles.h"
#include "engine/mapping_state.h"
#include "engine/open_connections.h"
#include "engine/set_up_result.h"
#include "engine/socks_client.h"

class Engine;
class RelayDirection;

class RelayConnection final : public ConnectionTask {
public:
    // Takes over the client, which connected from the address given where the accept gave it, and
    // runs the connection on one of the engine's workers, which owns it until it ends. When that
    // cannot be done the client is closed and the count left as it was.
    static bool launch(Engine& engine, const MappingRef& mapping, SocketHandle clientSocket,
                       const sockaddr_storage* client);

    // Leaves the mapping's open connections, so nothing can reach it any more.
    ~RelayConnection() override;
    RelayConnection(const RelayConnection&) = delete;
    RelayConnection& operator=(const RelayConnection&) = delete;

    // The connection's whole life on its worker's thread: the set-up, then the relay. The kit's
    // events serve both phases and stay the worker's.
    void connectionLoop(ConnectionKit& kit);

private:
    RelayConnection(Engine& engine, const MappingRef& mapping, SocketHandle clientSocket,
                    const sockaddr_storage* client);

    void run(ConnectionKit& kit) override { connectionLoop(kit); }
    // At Exit: as when the user closes the connection.
    void end() override;

    // The exchange with a server, which takes the kit's spare socket towards it if it needs one.
    // Through each server the client may try in turn, until one answers for the target.
    SetUpResult establish(ConnectionKit& kit);
    // One server's exchange, going on from what an earlier one took of the client where there was
    // one, with its steps bounded where a later server is left to try; client and connectAnswered
    // say how it left the client and whether the server answered the CONNECT.
    SetUpResult setUpAt(ConnectionKit& kit, int server, const ClientSoFar* earlier, bool limited, ClientSoFar& client,
                        bool& connectAnswered);
    // The same through the server of those settings, by the exchange of its kind.
    SetUpResult setUpWith(ConnectionKit& kit, const ProxySettings& settings, int server, const ClientSoFar* earlier,
                          bool limited, ClientSoFar& client, bool& connectAnswered);
    // The same for a server that is Windows' proxy setting: through each way it gives for the
    // remote in turn, as through the servers of a list, until one answers for the target.
    SetUpResult setUpByWindows(ConnectionKit& kit, int server, const ClientSoFar* earlier, bool limited,
                               ClientSoFar& client, bool& connectAnswered);
    // The same through the exchange of the server's kind.
    template <typename Exchange>
    SetUpResult setUpThrough(Exchange& exchange, ConnectionKit& kit, int server, const ClientSoFar* earlier,
                             bool limited, ClientSoFar& client, bool& connectAnswered);
    // From the end of a set-up that succeeded until both ways have ended, one fails, or the user
    // closes the connection; both sockets are closed then.
    ConnectionEnding relay(SetUpResult& setUp, const ConnectionKit& kit);
    // Ends the connection at once after a reset or a failed send: what either way still owes a
    // working destination goes within a grace, then both sockets close.
    static void drainAndClose(RelayDirection& outbound, RelayDirection& inbound);
    // The client's address, read while its socket is open, where something is to tell it: the
    // log, the event of the user's close, or a window that asked for it.
    void learnClientWhereWanted();
    // The connection's line in the log, while the log is kept.
    void logEnd(const SetUpResult& setUp, const MappingEvent* failure, ConnectionEnding ending) const;

    Engine& engine;
    const MappingRef mapping;
    SocketHandle clientSocket;
    OpenConnection open;
};
