// One accepted client, its connection through the SOCKS5 server, and the relay between the two.
#include "engine/relay_connection.h"

#include "engine/host_lookup.h"
#include "engine/proxy_settings.h"
#include "engine/time_left.h"

#include <new>
#include <utility>

namespace {

// FD_WRITE joins a socket's events only once a send to it has had to wait. Selected from the
// start, it is recorded at once for a socket that can take data, and that notice, which nothing
// waits for, would cost the relay a pass just as the first answer comes in.
constexpr long relayEvents = FD_READ | FD_CLOSE;

// Once a connection ends at once (a reset, a failed send), how long its peers get to take what is
// still owed to them and to end their own side. Closing a socket that still holds unread data
// resets it, which can destroy bytes its peer has not read yet; past this limit the sockets are
// closed all the same.
constexpr DWORD closeGraceMs = 3000;

// Each relaying wait is bounded only so that the loop looks at `running` again now and then.
constexpr DWORD relayWaitMs = 5000;

// Chunks moved per wake-up while the source has more and the destination takes it all. Every
// wake-up costs a wait, which is dear where each socket call is; the bound keeps one busy
// direction from starving the other.
constexpr int chunksPerWake = 16;

bool lastErrorWouldBlock()
{
    return WSAGetLastError() == WSAEWOULDBLOCK;
}

}  // namespace

bool RelayConnection::launch(const MappingRef& mapping, SocketHandle clientSocket)
{
    // A parked worker brings the kit its last connection left; a new one brings new events.
    ConnectionWorker* worker = ConnectionWorker::take();
    if (worker == nullptr)
        return false;
    auto* connection = new (std::nothrow) RelayConnection(mapping, std::move(clientSocket), std::move(worker->kit));
    if (worker->run(connection))
        return true;
    delete connection;
    return false;
}

RelayConnection::RelayConnection(const MappingRef& owner, SocketHandle client, ConnectionKit&& kit)
    : clientSocket(std::move(client)), clientEvent(std::move(kit.clientEvent)), proxyEvent(std::move(kit.proxyEvent)),
      spareSocket(std::move(kit.proxySocket)), mapping(owner)
{
    ++mapping->connectionCount;
}

RelayConnection::~RelayConnection()
{
    --mapping->connectionCount;
}

ConnectionKit RelayConnection::connectionLoop(RelayConnection* connection)
{
    connection->establish();
    if (connection->running)
        connection->relay();
    ConnectionKit left{std::move(connection->spareSocket), std::move(connection->clientEvent),
                       std::move(connection->proxyEvent)};
    delete connection;
    return left;
}

void RelayConnection::establish()
{
    MappingState::AddressText address;
    std::uint16_t remotePort;
    mapping->readTarget(address, remotePort);

    // A name goes to the server unresolved when the settings say so; an address stands for itself,
    // and the empty text still means this computer.
    in_addr remoteIp;
    bool byName = proxySettings.remoteNames && address[0] != '\0' && !isDottedIpv4(address, remoteIp);
    bool established = byName ? socksGreet() && socksConnect(address, remotePort)
                              : lookUpIpv4(address, remoteIp) && socksGreet() && socksConnect(remoteIp, remotePort);
    if (!established) {
        failSetUp();
        return;
    }
    // What either side sent during the set-up goes out now, and is counted.
    for (Direction d : {Outbound, Inbound})
        if (!pending[d].empty())
            forward(d, pending[d].length);
    // The set-up's waits took the server's notices, and one of them may have been an end that
    // came with the reply, which only a receive now finds; it runs while the client's first
    // bytes travel, and it asks for the next notice of data. The client needs the same only when
    // its end, or more than a chunk, came during the set-up.
    bool whole = relayBurst(Inbound) && (!(ended[Outbound] || clientUnread) || relayBurst(Outbound));
    if (!whole) {
        drainAndClose();
        running = 0;
    } else if (finished[Outbound] && finished[Inbound]) {
        closeBoth();
        running = 0;
    }
}

void RelayConnection::failSetUp()
{
    closeBoth();
    mapping->status = MappingStatus::Failed;
    running = 0;
}

void RelayConnection::closeBoth()
{
    proxySocket.reset();
    clientSocket.reset();
}

void RelayConnection::relay()
{
    // The side that was not served last comes first in the next wait, so that when both are due
    // neither can keep the other waiting.
    Direction first = Outbound;
    for (;;) {
        Direction second = first == Outbound ? Inbound : Outbound;
        HANDLE events[2] = {sourceEvent(first), sourceEvent(second)};
        DWORD woke = WSAWaitForMultipleEvents(2, events, FALSE, relayWaitMs, FALSE);
        if (woke != WSA_WAIT_EVENT_0 && woke != WSA_WAIT_EVENT_0 + 1)
            continue;
        Direction side = woke == WSA_WAIT_EVENT_0 ? first : second;
        Direction back = side == Outbound ? Inbound : Outbound;
        first = back;
        // The wait has reset the event. What woke it is not looked up: each step it may call for
        // is tried instead, and one with nothing to do costs a single call, less than reading the
        // network events would. This side may have room again: the way towards it goes on. While
        // a chunk of this side's waits for room at the other, this side is not read.
        bool whole = (pending[back].empty() || relayBurst(back))
                     && (finished[side] || !pending[side].empty() || relayBurst(side));
        if (!whole) {
            drainAndClose();
            break;
        }
        if (finished[Outbound] && finished[Inbound]) {
            closeBoth();
            break;
        }
    }
    running = 0;
}

int RelayConnection::relayOnce(Direction direction)
{
    int received = recv(source(direction), pending[direction].bytes, relayChunkSize, 0);
    if (received > 0)
        forward(direction, received);
    else if (received == 0)
        ended[direction] = true;
    else if (!lastErrorWouldBlock())
        reset[direction] = true;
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
    if (flush(direction) != SendResult::Done)
        return !broken[direction];
    for (int chunk = 0; !ended[direction]; ++chunk) {
        if (chunk == chunksPerWake) {
            // The source may hold more, and its notice may be spent already: come back at once.
            SetEvent(sourceEvent(direction));
            return true;
        }
        int received = relayOnce(direction);
        if (reset[direction] || broken[direction])
            return false;
        // Nothing more for now, or a chunk that waits for room: a notice brings either back.
        if (received < 0 || !pending[direction].empty())
            return true;
    }
    passEnd(direction);
    return true;
}

void RelayConnection::passEnd(Direction direction)
{
    // The other way goes on until its own source ends: a client that has sent its request and
    // ended its side still gets the whole answer. Once that way has ended too, both sockets close
    // next, and the close itself ends the side in order: a shutdown first would only cost a call.
    Direction other = direction == Outbound ? Inbound : Outbound;
    if (!finished[direction] && !finished[other])
        shutdown(destination(direction), SD_SEND);
    finished[direction] = true;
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
    HANDLE event = destinationEvent(direction);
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

void RelayConnection::drainAndClose()
{
    // What was received already still goes to a destination that works, within the grace.
    ULONGLONG start = GetTickCount64();
    flushWaiting(Outbound, closeGraceMs);
    flushWaiting(Inbound, remainingMs(start, closeGraceMs));

    // Both peers see an orderly end after the last byte. What either still sends is dropped,
    // but it is read before the socket closes, since closing over unread data resets the peer.
    // A side whose end was read has nothing more to send.
    shutdown(proxySocket.get(), SD_SEND);
    shutdown(clientSocket.get(), SD_SEND);
    if (!ended[Inbound] && !reset[Inbound])
        awaitPeerEnd(proxySocket.get(), proxyEvent.get(), pending[Inbound], remainingMs(start, closeGraceMs));
    if (!ended[Outbound] && !reset[Outbound])
        awaitPeerEnd(clientSocket.get(), clientEvent.get(), pending[Outbound], remainingMs(start, closeGraceMs));
    closeBoth();
}

void RelayConnection::awaitPeerEnd(SOCKET socket, HANDLE event, Pending& scratch, DWORD limitMs)
{
    ULONGLONG start = GetTickCount64();
    for (;;) {
        int received = recv(socket, scratch.bytes, relayChunkSize, 0);
        if (received > 0)
            continue;
        if (received == 0 || !lastErrorWouldBlock())
            return;
        if (WSAWaitForMultipleEvents(1, &event, FALSE, remainingMs(start, limitMs), FALSE) != WSA_WAIT_EVENT_0)
            return;
    }
}
