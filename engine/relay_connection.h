// One accepted client, its connection through the SOCKS5 server, and the relay between the two.
#pragma once

#include "engine/connection_kit.h"
#include "engine/mapping_state.h"

#include <winsock2.h>

#include <cstdint>

// Bytes moved per relay step, and the most that waits unsent in one direction.
constexpr int relayChunkSize = QUILLOR_CHUNK_SIZE;

class RelayConnection {
public:
    // Takes over clientSocket and starts the connection's own thread, which deletes the object
    // when it ends. When that cannot be done the socket is closed and the count left as it was.
    static bool launch(const MappingRef& mapping, SOCKET clientSocket);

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

    RelayConnection(const MappingRef& mapping, SOCKET clientSocket);
    RelayConnection(const MappingRef& mapping, SOCKET clientSocket, const ConnectionKit& kit);
    ~RelayConnection();

    static unsigned __stdcall connectionLoop(void* connection);
    void establish();
    bool socksGreet();
    bool socksSendConnect(const in_addr& remoteIp, std::uint16_t remotePort);
    // On success, fromRemote bytes that followed the reply wait at the start of the inbound chunk.
    bool socksReceiveConnectReply(int& fromRemote);
    // recv on the socket towards the server that waits for its event while there is nothing.
    int receiveFromProxy(char* into, int size);

    int relayOnce(Direction direction);
    // Counts `received` bytes now in the direction's chunk and sends what its destination takes.
    void forward(Direction direction, int received);
    // Relays chunks while the source has more, up to a bound; true once the source has ended
    // (in order or by a reset).
    bool relayBurst(Direction direction);
    SendResult flush(Direction direction);
    bool flushWaiting(Direction direction, DWORD limitMs);
    void drainAndClose(Direction direction);
    static void awaitPeerEnd(SOCKET socket, WSAEVENT event, Pending& scratch, DWORD limitMs);

    SOCKET source(Direction d) const { return d == Outbound ? clientSocket : proxySocket; }
    SOCKET destination(Direction d) const { return d == Outbound ? proxySocket : clientSocket; }
    WSAEVENT destinationEvent(Direction d) const { return d == Outbound ? proxyEvent : clientEvent; }
    std::atomic<std::uint64_t>& counter(Direction d) const
    {
        return d == Outbound ? mapping->bytesOut : mapping->bytesIn;
    }

    SOCKET clientSocket;
    SOCKET proxySocket = INVALID_SOCKET;
    WSAEVENT clientEvent;
    WSAEVENT proxyEvent;
    int running = 1;
    const MappingRef mapping;
    Pending pending[2];
    bool broken[2] = {false, false};  // the direction's destination failed; nothing more reaches it
    bool ended[2] = {false, false};   // the direction's source has ended, in order or by a reset
    bool watchingWrites[2] = {false, false};  // FD_WRITE is selected on the direction's destination
};
