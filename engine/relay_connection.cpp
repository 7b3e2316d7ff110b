// One accepted client, its connection through the SOCKS5 server, and the relay between the two.
#include "engine/relay_connection.h"

#include "engine/connection_kit.h"
#include "engine/connection_threads.h"
#include "engine/host_lookup.h"

#include <new>

namespace {

// FD_WRITE joins a socket's events only once a send to it has had to wait. Selected from the
// start, it is recorded at once for a socket that can take data, and that notice, which nothing
// waits for, would cost the relay a pass just as the first answer comes in.
constexpr long relayEvents = FD_READ | FD_CLOSE;

// Once a connection ends, how long its peers get to take what is still owed to them and to end
// their own side. Closing a socket that still holds unread data resets it, which can destroy
// bytes its peer has not read yet; past this limit the sockets are closed all the same.
constexpr DWORD closeGraceMs = 3000;

// Each relaying wait is bounded only so that the loop looks at `running` again now and then.
constexpr DWORD relayWaitMs = 5000;

// Chunks moved per wake-up while the source has more and the destination takes it all. Every
// wake-up costs a wait and a read that finds the source empty, which are dear where each socket
// call is; the bound keeps one busy direction from starving the other.
constexpr int chunksPerWake = 16;

bool lastErrorWouldBlock()
{
    return WSAGetLastError() == WSAEWOULDBLOCK;
}

// Whether a recv's result says that its source has ended: in order (0) or by an error other than
// having nothing for now. Asked right after the recv, before another call can change the error.
bool sourceEnded(int received)
{
    return received == 0 || (received < 0 && !lastErrorWouldBlock());
}

// What is left of limitMs since start; 0 once it has passed. INFINITE stays INFINITE.
DWORD remainingMs(ULONGLONG start, DWORD limitMs)
{
    if (limitMs == INFINITE)
        return INFINITE;
    ULONGLONG spent = GetTickCount64() - start;
    return spent >= limitMs ? 0 : static_cast<DWORD>(limitMs - spent);
}

}  // namespace

bool RelayConnection::launch(const MappingRef& mapping, SOCKET clientSocket)
{
    RelayConnection* connection = new (std::nothrow) RelayConnection(mapping, clientSocket);
    if (connection == nullptr) {
        closesocket(clientSocket);
        return false;
    }
    bool started = connection->clientEvent != WSA_INVALID_EVENT && connection->proxyEvent != WSA_INVALID_EVENT
                   && runOnConnectionThread(connectionLoop, connection);
    if (!started) {
        delete connection;
        closesocket(clientSocket);
    }
    return started;
}

RelayConnection::RelayConnection(const MappingRef& owner, SOCKET client)
    : RelayConnection(owner, client, takeConnectionKit())
{
}

RelayConnection::RelayConnection(const MappingRef& owner, SOCKET client, const ConnectionKit& kit)
    : clientSocket(client), proxySocket(kit.proxySocket), clientEvent(kit.clientEvent), proxyEvent(kit.proxyEvent),
      mapping(owner)
{
    ++mapping->connectionCount;
}

RelayConnection::~RelayConnection()
{
    // Every way that used the socket towards the server closed it; one still here is unused.
    leaveConnectionKit(ConnectionKit{proxySocket, clientEvent, proxyEvent});
    --mapping->connectionCount;
}

unsigned __stdcall RelayConnection::connectionLoop(void* argument)
{
    auto* connection = static_cast<RelayConnection*>(argument);
    WSAEVENT events[2] = {connection->clientEvent, connection->proxyEvent};
    connection->establish();
    while (connection->running) {
        DWORD woke = WSAWaitForMultipleEvents(2, events, FALSE, relayWaitMs, FALSE);
        if (woke != WSA_WAIT_EVENT_0 + Outbound && woke != WSA_WAIT_EVENT_0 + Inbound)
            continue;
        auto side = static_cast<Direction>(woke - WSA_WAIT_EVENT_0);
        auto back = side == Outbound ? Inbound : Outbound;
        // The wait has reset the event. What woke it is not looked up: each step it may call
        // for is tried instead, and one with nothing to do costs a single call, less than
        // reading the network events would.
        // This side may have room again: the way towards it goes on.
        if (!connection->pending[back].empty() && connection->flush(back) == SendResult::Done
            && connection->relayBurst(back)) {
            connection->drainAndClose(back);
            break;
        }
        // While a chunk waits for its destination this side is not read; room there resumes it.
        if (connection->pending[side].empty() && connection->relayBurst(side)) {
            connection->drainAndClose(side);
            break;
        }
        // A destination that failed ends the connection as if it had closed.
        if (connection->broken[side] || connection->broken[back]) {
            connection->drainAndClose(connection->broken[side] ? back : side);
            break;
        }
    }
    delete connection;
    return 0;
}

void RelayConnection::establish()
{
    MappingState::AddressText address;
    std::uint16_t remotePort;
    mapping->readTarget(address, remotePort);

    in_addr remoteIp;
    if (lookUpIpv4(address, remoteIp) && socksGreet() && socksSendConnect(remoteIp, remotePort)) {
        // The server now opens its own connection to the remote, the slowest step of the
        // exchange. Meanwhile what the client has already sent is read, so that it goes out the
        // moment the server agrees, and the client's events are selected, which is due anyway.
        // An accepted socket is non-blocking like its listener, so the read never waits. It comes
        // first: selected before it, the events would record the data it takes and wake the relay
        // for nothing. An end the read does not reach is recorded by the selection.
        int clientBytes = recv(clientSocket, pending[Outbound].bytes, relayChunkSize, 0);
        ended[Outbound] = sourceEnded(clientBytes);
        WSAEventSelect(clientSocket, clientEvent, relayEvents);
        int remoteBytes = 0;
        if (socksReceiveConnectReply(remoteBytes)) {
            if (clientBytes > 0)
                forward(Outbound, clientBytes);
            if (remoteBytes > 0)
                forward(Inbound, remoteBytes);
            if (ended[Outbound]) {
                drainAndClose(Outbound);
                running = 0;
                return;
            }
            // The server's socket had its events selected from the start, and the exchange's
            // waits took some of its notices. One of them may have been an end that came with
            // the reply, which only a receive now finds; it runs while the client's first bytes
            // travel, and it asks for the next notice of data.
            if (pending[Inbound].empty() && relayBurst(Inbound)) {
                drainAndClose(Inbound);
                running = 0;
            }
            return;
        }
    }
    closesocket(clientSocket);
    clientSocket = INVALID_SOCKET;
    mapping->status = MappingStatus::Failed;
    running = 0;
}

int RelayConnection::relayOnce(Direction direction)
{
    int received = recv(source(direction), pending[direction].bytes, relayChunkSize, 0);
    if (received > 0)
        forward(direction, received);
    else if (sourceEnded(received))
        ended[direction] = true;
    return received;
}

void RelayConnection::forward(Direction direction, int received)
{
    mapping->status = MappingStatus::Active;
    counter(direction) += static_cast<std::uint64_t>(received);
    pending[direction].offset = 0;
    pending[direction].length = received;
    flush(direction);
}

bool RelayConnection::relayBurst(Direction direction)
{
    // Reading on until the source has nothing more is what asks the system for the next notice
    // of data; it also finds an end that came with the last bytes, whose notice the wait for
    // those bytes may already have taken.
    for (int chunk = 0; chunk < chunksPerWake; ++chunk) {
        int received = relayOnce(direction);
        if (ended[direction])
            return true;
        if (received < 0 || !pending[direction].empty())
            return false;
    }
    // The source still has more; the notice of it is given again at once.
    return false;
}

RelayConnection::SendResult RelayConnection::flush(Direction direction)
{
    Pending& chunk = pending[direction];
    while (!chunk.empty()) {
        if (broken[direction]) {
            chunk.offset = chunk.length;
            return SendResult::Broken;
        }
        int sent = send(destination(direction), chunk.bytes + chunk.offset, chunk.length - chunk.offset, 0);
        if (sent > 0) {
            chunk.offset += sent;
        } else if (lastErrorWouldBlock()) {
            // FD_WRITE follows once the destination has room again. Selecting events anew
            // clears what was recorded for the socket, but the system records again at once
            // whatever still holds: data to read, an end, room to send.
            if (!watchingWrites[direction]) {
                WSAEventSelect(destination(direction), destinationEvent(direction), relayEvents | FD_WRITE);
                watchingWrites[direction] = true;
            }
            return SendResult::Blocked;
        } else {
            broken[direction] = true;
        }
    }
    return broken[direction] ? SendResult::Broken : SendResult::Done;
}

bool RelayConnection::flushWaiting(Direction direction, DWORD limitMs)
{
    ULONGLONG start = GetTickCount64();
    WSAEVENT event = destinationEvent(direction);
    for (;;) {
        SendResult result = flush(direction);
        if (result != SendResult::Blocked)
            return result == SendResult::Done;
        // Any notice about the destination wakes this wait; the next send tells whether it was room.
        DWORD woke = WSAWaitForMultipleEvents(1, &event, FALSE, remainingMs(start, limitMs), FALSE);
        if (woke != WSA_WAIT_EVENT_0)
            return false;
    }
}

void RelayConnection::drainAndClose(Direction direction)
{
    // Everything the closing side sent reaches the other side before that one learns of the end.
    bool delivering = flushWaiting(direction, INFINITE);
    while (delivering && !ended[direction] && relayOnce(direction) > 0)
        delivering = flushWaiting(direction, INFINITE);

    // A chunk already taken from the other side still goes to the closing side if it reads on.
    auto back = direction == Outbound ? Inbound : Outbound;
    ULONGLONG start = GetTickCount64();
    flushWaiting(back, closeGraceMs);

    // Both peers see an orderly end after the last byte. What either still sends is dropped,
    // but it is read before the socket closes, since closing over unread data resets the peer.
    // A side whose end was read has nothing more to send.
    shutdown(proxySocket, SD_SEND);
    shutdown(clientSocket, SD_SEND);
    if (!ended[Inbound])
        awaitPeerEnd(proxySocket, proxyEvent, pending[Inbound], remainingMs(start, closeGraceMs));
    if (!ended[Outbound])
        awaitPeerEnd(clientSocket, clientEvent, pending[Outbound], remainingMs(start, closeGraceMs));
    closesocket(proxySocket);
    closesocket(clientSocket);
    proxySocket = INVALID_SOCKET;
    clientSocket = INVALID_SOCKET;
}

void RelayConnection::awaitPeerEnd(SOCKET socket, WSAEVENT event, Pending& scratch, DWORD limitMs)
{
    ULONGLONG start = GetTickCount64();
    for (;;) {
        int received = recv(socket, scratch.bytes, relayChunkSize, 0);
        if (received > 0)
            continue;
        if (sourceEnded(received))
            return;
        if (WSAWaitForMultipleEvents(1, &event, FALSE, remainingMs(start, limitMs), FALSE) != WSA_WAIT_EVENT_0)
            return;
    }
}
