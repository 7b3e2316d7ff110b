// One accepted client, its connection through the SOCKS5 server, and the relay between the two.
#pragma once

#include "engine/connection_worker.h"
#include "engine/handles.h"
#include "engine/mapping_state.h"

#include <winsock2.h>

#include <cstdint>

// Bytes moved per relay step, and the most that waits unsent in one direction.
constexpr int relayChunkSize = QUILLOR_CHUNK_SIZE;

class RelayConnection {
public:
    // Takes over the client and runs the connection on a thread of its own, which deletes the
    // object when it ends. When that cannot be done the client is closed and the count left as it was.
    static bool launch(const MappingRef& mapping, SocketHandle clientSocket);

    // The connection's whole life on its thread: set-up, relay, then its destruction. Gives back
    // what it leaves for the next connection: its events, and the kit's socket towards the server
    // if it never took it.
    static ConnectionKit connectionLoop(RelayConnection* connection);

    RelayConnection(const RelayConnection&) = delete;
    RelayConnection& operator=(const RelayConnection&) = delete;

private:
    enum Direction { Outbound = 0, Inbound = 1 };  // index of the side that is read

    // A chunk received from a direction's source and not yet taken by its destination.
    struct Pending {
        int offset = 0;
        int length = 0;
        bool empty() const { return offset == length; }
        char bytes[relayChunkSize];
    };
    enum class SendResult { Done, Blocked, Broken };

    RelayConnection(const MappingRef& mapping, SocketHandle clientSocket, ConnectionKit&& kit);
    ~RelayConnection();

    // The set-up: the remote's address, then the SOCKS5 exchange. Clears `running` when it fails.
    void establish();
    bool socksGreet();
    // The greeting, and the login when the server asks for the one the settings give.
    bool negotiateMethod();
    bool socksConnect(const in_addr& remoteIp, std::uint16_t remotePort);
    // The same for a name that the server resolves.
    bool socksConnect(const char* remoteName, std::uint16_t remotePort);
    bool requestConnect(const std::uint8_t* request, int requestSize);
    bool connectToProxy(const in_addr& proxyAddress);
    // Receives from the server into buffer until `have` reaches `need`, taking what more the
    // receives bring, up to capacity; waits on the server's event meanwhile.
    bool receiveFromProxy(char* buffer, int capacity, int& have, int need);
    // Waits for the server's next notice, and from a prompt time on or once the set-up has come
    // to its slowest step also for the client's; false when the client has gone for good or the
    // time left to a client that ended its side has run out.
    bool awaitProxy();
    // Reads what the client has sent so far and has its events watched from then on, once; false
    // when it has reset.
    bool watchClient();
    // What the client's notice during the set-up says; false for a reset.
    bool takeClientNotice();
    void failSetUp();

    // The relay from the end of the set-up until both ways have ended or one fails.
    void relay();
    int relayOnce(Direction direction);
    // Counts `received` bytes now in the direction's chunk and sends what its destination takes.
    void forward(Direction direction, int received);
    // Moves a direction on as far as it goes now; false when the connection has to end at once.
    bool relayBurst(Direction direction);
    // The source has ended in order and every byte it sent has gone: its destination learns of it.
    void passEnd(Direction direction);
    SendResult flush(Direction direction);
    bool flushWaiting(Direction direction, DWORD limitMs);
    // Ends the connection at once after a reset or a failed send, both sockets closed.
    void drainAndClose();
    static void awaitPeerEnd(SOCKET socket, HANDLE event, Pending& scratch, DWORD limitMs);
    // Both sockets go; an end that both sides gave in order leaves nothing unread on either.
    void closeBoth();

    SOCKET source(Direction d) const { return d == Outbound ? clientSocket.get() : proxySocket.get(); }
    SOCKET destination(Direction d) const { return d == Outbound ? proxySocket.get() : clientSocket.get(); }
    HANDLE sourceEvent(Direction d) const { return d == Outbound ? clientEvent.get() : proxyEvent.get(); }
    HANDLE destinationEvent(Direction d) const { return d == Outbound ? proxyEvent.get() : clientEvent.get(); }
    std::atomic<std::uint64_t>& counter(Direction d) const
    {
        return d == Outbound ? mapping->bytesOut : mapping->bytesIn;
    }

    SocketHandle clientSocket;
    SocketHandle proxySocket;  // none until socksGreet connects one
    EventHandle clientEvent;
    EventHandle proxyEvent;
    // The kit's socket towards the server, made while an earlier connection ended; socksGreet
    // takes it, and one left here at the end was never used.
    SocketHandle spareSocket;
    int running = 1;
    const MappingRef mapping;
    Pending pending[2];
    bool ended[2] = {false, false};     // the direction's source has ended in order
    bool finished[2] = {false, false};  // ... and its destination has been told
    bool reset[2] = {false, false};     // the direction's source failed or reset
    bool broken[2] = {false, false};    // the direction's destination failed; nothing more reaches it
    bool watchingWrites[2] = {false, false};  // FD_WRITE is selected on the direction's destination
    bool clientWatched = false;  // the client's events are selected, and the set-up's waits see them
    // The client's end came during the set-up: when, and whether bytes it sent are still unread.
    bool clientEndSeen = false;
    ULONGLONG clientEndSeenAt = 0;
    bool clientUnread = false;
};
