// A way's buffer, sized by what its reads bring.
#include "engine/relay_buffer.h"

#include <algorithm>

RelayBuffer::RelayBuffer(BufferPool& lender) : pool(lender), bytes(own), lookedAt(GetTickCount64())
{
}

RelayBuffer::~RelayBuffer()
{
    if (bytes != own)
        pool.give(bytes, size);
}

char* RelayBuffer::room()
{
    if (wanted != size)
        resize(wanted);
    return bytes;
}

void RelayBuffer::hold(int received)
{
    offset = 0;
    length = received;
    peak = std::max(peak, received);
    // The socket had at least this much waiting, and perhaps more.
    if (received == size) {
        filledSinceLook = true;
        if (size < relayBufferLargest)
            wanted = size * 2;
    }
}

void RelayBuffer::look(ULONGLONG now)
{
    if (now - lookedAt < relayLookMs)
        return;
    lookedAt = now;
    // A read that filled its buffer has already asked for more; reads that all left room need no
    // more than the largest of them took.
    if (!filledSinceLook) {
        int fits = relayBufferSmallest;
        while (fits < peak)
            fits *= 2;
        wanted = std::min(wanted, fits);
    }
    peak = 0;
    filledSinceLook = false;
    if (empty() && wanted < size)
        resize(wanted);
}

void RelayBuffer::resize(int to)
{
    char* taken = to == relayBufferSmallest ? own : pool.take(to);
    if (taken == nullptr) {
        wanted = size;
        return;
    }
    if (bytes != own)
        pool.give(bytes, size);
    bytes = taken;
    size = to;
    offset = length = 0;
}
