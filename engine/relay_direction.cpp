// One way of a relayed connection: what its source sends, one buffer at a time, to its destination.
#include "engine/relay_direction.h"

#include "engine/event_log.h"
#include "engine/keep_alive.h"
#include "engine/time_left.h"

#include <cstring>

namespace {

// FD_WRITE joins a socket's events only once a send to it has had to wait. Selected from the
// start, it is recorded at once for a socket that can take data, and that notice, which nothing
// waits for, would cost the relay a pass just as the first answer comes in.
constexpr long relayEvents = FD_READ | FD_CLOSE;

// Reads per wake-up while they fill the buffer and the destination takes it all. Every wake-up
// costs a wait, which is dear where each socket call is; the bound keeps one busy direction from
// starving the other.
constexpr int readsPerWake = 16;

bool lastErrorWouldBlock()
{
    return WSAGetLastError() == WSAEWOULDBLOCK;
}

}  // namespace

RelayDirection::RelayDirection(SOCKET from, SOCKET to, HANDLE fromEvent, HANDLE toEvent, MappingState& owner,
                               OpenConnection& open, Way way, BufferPool& pool)
    : source(from), destination(to), sourceEvent(fromEvent), destinationEvent(toEvent), mapping(owner),
      connection(open), counter(way == Way::out ? owner.bytesOut : owner.bytesIn),
      connectionCounter(way == Way::out ? open.bytesOut : open.bytesIn), buffer(pool)
{
}

void RelayDirection::begin(const Chunk& early, bool sourceEnded)
{
    if (sourceEnded)
        sourceState = SourceState::ended;
    static_assert(relayBufferSmallest >= chunkSize, "a way's first buffer holds what its set-up kept");
    if (!early.empty()) {
        std::memcpy(buffer.room(), early.bytes + early.offset, static_cast<std::size_t>(early.length - early.offset));
        forward(early.length - early.offset);
    }
}

int RelayDirection::relayOnce()
{
    char* room = buffer.room();
    int received = recv(source, room, buffer.capacity(), 0);
    if (received > 0)
        forward(received);
    else if (received == 0)
        // Asked only where probes ran: every other end costs no call more.
        sourceState = probed && endedForSilence(source) ? SourceState::silent : SourceState::ended;
    else if (!lastErrorWouldBlock())
        sourceState = stoppedAnswering(WSAGetLastError()) ? SourceState::silent : SourceState::reset;
    return received;
}

void RelayDirection::forward(int received)
{
    // A store costs the same as this exchange, which tells a recovery from more of the same.
    if (mapping.status.exchange(MappingStatus::Active) == MappingStatus::Failed)
        recordRecovery(mapping, MappingEventKind::workingAgain);
    counter += static_cast<std::uint64_t>(received);
    // This thread alone writes it: a load and a store, with no locked step.
    connectionCounter.store(connectionCounter.load(std::memory_order_relaxed) + static_cast<std::uint64_t>(received),
                            std::memory_order_relaxed);
    buffer.hold(received);
    flush();
}

bool RelayDirection::burst(bool otherFinished)
{
    if (flush() != SendResult::done)
        return !broken;
    for (int reads = 0; sourceState == SourceState::open; ++reads) {
        if (reads == readsPerWake) {
            // The source may hold more, and its notice may be spent already: come back at once.
            SetEvent(sourceEvent);
            return true;
        }
        int received = relayOnce();
        if (sourceReset() || broken)
            return false;
        // Nothing more for now, or bytes that wait for room: a notice brings either back. A read
        // that left room may still be followed by the source's end, whose notice may have come
        // with the data and been spent already: only the next read can tell.
        if (received < 0 || waiting())
            return true;
    }
    if (sourceReset())
        return false;
    // The other way goes on until its own source ends: a client that has sent its request and
    // ended its side still gets the whole answer. Once that way has ended too, both sockets close
    // next, and the close itself ends the side in order: a shutdown first would only cost a call.
    if (!otherFinished)
        shutdown(destination, SD_SEND);
    told = true;
    return true;
}

RelayDirection::SendResult RelayDirection::flush()
{
    while (!buffer.empty()) {
        if (broken) {
            buffer.drop();
            return SendResult::broken;
        }
        int sent = send(destination, buffer.unsent(), buffer.unsentLength(), 0);
        if (sent > 0) {
            buffer.sent(sent);
        } else if (lastErrorWouldBlock()) {
            // FD_WRITE follows once the destination has room again. Selecting events anew
            // clears what was recorded for the socket, but the system records again at once
            // whatever still holds: data to read, an end, room to send.
            if (!watchingWrites) {
                WSAEventSelect(destination, destinationEvent, relayEvents | FD_WRITE);
                watchingWrites = true;
            }
            return SendResult::blocked;
        } else {
            broken = true;
            brokenBySilence = stoppedAnswering(WSAGetLastError());
        }
    }
    return broken ? SendResult::broken : SendResult::done;
}

bool RelayDirection::flushWaiting(DWORD limitMs)
{
    ULONGLONG start = GetTickCount64();
    for (;;) {
        SendResult result = flush();
        if (result != SendResult::blocked)
            return result == SendResult::done;
        // Any notice about the destination wakes this wait; the next send tells whether it was room.
        DWORD woke = WSAWaitForMultipleEvents(1, &destinationEvent, FALSE, remainingMs(start, limitMs), FALSE);
        if (woke != WSA_WAIT_EVENT_0 || connection.closeAsked())
            return false;
    }
}

void RelayDirection::awaitSourceEnd(DWORD limitMs)
{
    // The limit holds whatever the source still sends: a peer that sends without end meets the
    // close, and its reset is the right news for it.
    ULONGLONG start = GetTickCount64();
    // What still waits has been given up on by now.
    buffer.drop();
    for (;;) {
        int received = recv(source, buffer.room(), buffer.capacity(), 0);
        if (received == 0 || (received < 0 && !lastErrorWouldBlock()))
            return;
        DWORD left = remainingMs(start, limitMs);
        if (left == 0 || connection.closeAsked())
            return;
        if (received < 0 && WSAWaitForMultipleEvents(1, &sourceEvent, FALSE, left, FALSE) != WSA_WAIT_EVENT_0)
            return;
    }
}
