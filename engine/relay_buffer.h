// The bytes one way of a connection has received and not yet sent on. It starts small, in a buffer
// of its own; a read that fills it makes the next one twice as large, in a buffer lent by the
// pool, up to relayBufferLargest; once the way has gone quiet it falls back to what its reads
// brought, and to its own small buffer when they brought nothing.
#pragma once

#include "engine/buffer_pool.h"
#include "engine/chunk.h"

#include <windows.h>

#include <bit>

constexpr int relayBufferSmallest = chunkSize;
constexpr int relayBufferLargest = QUILLOR_RELAY_BUFFER_MOST;
static_assert(std::has_single_bit(static_cast<unsigned>(relayBufferLargest)) && relayBufferLargest >= relayBufferSmallest,
              "buffers double from the smallest to the largest");

// How often a way's size is looked at: a way whose reads in that time all left room gets a size
// that the largest of them fits.
constexpr DWORD relayLookMs = 1000;

class RelayBuffer {
public:
    explicit RelayBuffer(BufferPool& pool);
    ~RelayBuffer();
    RelayBuffer(const RelayBuffer&) = delete;
    RelayBuffer& operator=(const RelayBuffer&) = delete;

    bool empty() const { return offset == length; }
    // Where the next read goes, for at most capacity() bytes; only while empty. An empty buffer
    // takes the size its reads asked for here, before the read.
    char* room();
    int capacity() const { return size; }
    // What a read into room() brought; one that filled it asks for twice the room next time.
    void hold(int received);

    const char* unsent() const { return bytes + offset; }
    int unsentLength() const { return length - offset; }
    void sent(int count) { offset += count; }
    void drop() { offset = length; }

    // Holds, or is to take, more than its own small buffer.
    bool large() const { return size > relayBufferSmallest || wanted > relayBufferSmallest; }
    // Once relayLookMs have passed since the last look, the size falls to what the reads since
    // then needed; an empty buffer gives back at once what it no longer needs.
    void look(ULONGLONG now);

private:
    // Only while empty. Stays as it is when the pool has no memory for the new size.
    void resize(int to);

    BufferPool& pool;
    char* bytes;
    int size = relayBufferSmallest;
    int wanted = relayBufferSmallest;  // the size the next read into an empty buffer gets
    int offset = 0;  // the first byte not sent yet
    int length = 0;
    int peak = 0;  // the most a read brought since the last look
    bool filledSinceLook = false;
    ULONGLONG lookedAt;
    char own[relayBufferSmallest];
};
