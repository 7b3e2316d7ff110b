// A chunk of bytes received from one side of a connection and not yet taken by the other.
#pragma once

// Bytes moved per relay step, and the most that waits unsent in one direction.
constexpr int relayChunkSize = QUILLOR_CHUNK_SIZE;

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
    char bytes[relayChunkSize];
};
