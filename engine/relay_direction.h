// One way of a relayed connection: the bytes its source sent that its destination has not taken
// yet, how its source ended, and what its destination has been told.
#pragma once

#include "engine/buffer_pool.h"
#include "engine/chunk.h"
#include "engine/mapping_state.h"
#include "engine/open_connections.h"
#include "engine/relay_buffer.h"

#include <winsock2.h>

#include <atomic>
#include <cstdint>

class RelayDirection {
public:
    enum class Way { out, in };

    // The sockets and events stay the connection's. Out is from the client towards the server; each
    // byte is counted in the mapping's and the connection's figure for the way. Buffers larger
    // than the way's own small one come from the pool.
    RelayDirection(SOCKET source, SOCKET destination, HANDLE sourceEvent, HANDLE destinationEvent,
                   MappingState& mapping, OpenConnection& connection, Way way, BufferPool& pool);

    RelayDirection(const RelayDirection&) = delete;
    RelayDirection& operator=(const RelayDirection&) = delete;

    // What the set-up received from the source: it is counted now and sent on as far as the
    // destination takes it.
    void begin(const Chunk& early, bool sourceEnded);

    // Moves this way on as far as it goes now: what waits is sent, then the source is read and
    // sent on while it has more and the destination takes it all. Once the source has ended and
    // every byte it sent has gone, the destination is told, unless the other way has finished
    // too, when the close that follows tells it. False when the connection has to end at once.
    bool burst(bool otherFinished);
    // One receive from the source into the empty buffer, then the send of what it brought. Gives
    // the receive's result: bytes received, 0 for an orderly end, or SOCKET_ERROR.
    int relayOnce();
    // The buffer's size for what the way has been moving lately (see RelayBuffer::look).
    void look(ULONGLONG now) { buffer.look(now); }
    // The way holds, or is about to take, a buffer from the pool.
    bool holdsLarge() const { return buffer.large(); }

    // Sends what waits, waiting for room at most limitMs; false when not all of it went.
    bool flushWaiting(DWORD limitMs);
    // The destination sees an orderly end after the last byte it was sent.
    void endDestination() { shutdown(destination, SD_SEND); }
    // Reads and drops what the source still sends until it ends or limitMs have passed: a socket
    // closed over unread data resets its peer, who may not have read all it was sent yet. Both
    // waits end at once when the user asks for the connection to close.
    void awaitSourceEnd(DWORD limitMs);

    // The source has ended in order and the destination has been told.
    bool finished() const { return told; }
    // Bytes wait for room at the destination, so the source is not read.
    bool waiting() const { return !buffer.empty(); }
    // The source has sent all it will: an end or a reset has been read from it.
    bool sourceDone() const { return sourceState != SourceState::open; }
    bool sourceReset() const { return sourceState == SourceState::reset || sourceState == SourceState::silent; }
    // A send to the destination failed: it is gone.
    bool destinationFailed() const { return broken; }
    // The source, or the destination a send failed at, stopped answering keep-alive.
    bool sourceSilent() const { return sourceState == SourceState::silent; }
    bool destinationSilent() const { return brokenBySilence; }
    // Keep-alive probes both sockets from now on: an orderly end may be Wine's word for a peer that
    // stopped answering them, which the socket's recorded close then tells.
    void watchForSilence() { probed = true; }

private:
    enum class SourceState { open, ended, reset, silent };
    enum class SendResult { done, blocked, broken };

    void forward(int received);
    SendResult flush();

    SOCKET source;
    SOCKET destination;
    HANDLE sourceEvent;
    HANDLE destinationEvent;
    MappingState& mapping;
    const OpenConnection& connection;
    std::atomic<std::uint64_t>& counter;
    std::atomic<std::uint64_t>& connectionCounter;

    RelayBuffer buffer;
    SourceState sourceState = SourceState::open;
    bool told = false;            // the destination has been told of the source's end
    bool broken = false;          // the destination failed; nothing more reaches it
    bool brokenBySilence = false;  // it failed because it stopped answering keep-alive
    bool probed = false;           // keep-alive runs on the sockets
    bool watchingWrites = false;  // FD_WRITE is selected on the destination
};
