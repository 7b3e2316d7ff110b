// A chunk of bytes received from one side of a connection during its set-up and not yet sent on.
#pragma once

// What a set-up keeps from either side: the client's first bytes, sent before its connection is
// through, and whatever follows the server's reply in the receive that brings its end. The relay's
// own buffers start at this size too.
constexpr int chunkSize = 2048;

struct Chunk {
    bool empty() const { return offset == length; }
    // The first `received` bytes now hold what a receive brought, none of it sent yet.
    void hold(int received)
    {
        offset = 0;
        length = received;
    }

    int offset = 0;  // the first byte not sent yet
    int length = 0;
    char bytes[chunkSize];
};
