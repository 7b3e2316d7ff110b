// Relay buffers above a direction's own small one: lent to a direction while it is busy and kept
// for the next once it is quiet, so that connections that come and go in numbers take their
// buffers from here instead of from the heap at every change of size.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>

class BufferPool {
public:
    // Keeps at most keptMost bytes of buffers that nobody uses; past that a buffer given back goes
    // back to the heap.
    explicit BufferPool(std::size_t keptMost);
    // What the parked workers' next connections would take at the largest size in both
    // directions: a quiet program keeps no more than this, and a new busy connection rarely waits
    // on the heap.
    static constexpr std::size_t keptByEngine = 4 * 1024 * 1024;
    ~BufferPool();
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // A buffer of `size` bytes, a power of two: one kept where there is one, else a new one; null
    // when the heap has no room.
    char* take(int size);
    // A buffer from take, of the size it was taken with.
    void give(char* buffer, int size);

    // The bytes of buffers kept now, and how many buffers the heap has had to give in all.
    std::size_t keptBytes() const;
    std::size_t madeCount() const;

private:
    struct Free {
        Free* next;
    };
    static int sizeClass(int size);

    const std::size_t keptMost;
    mutable SRWLOCK lock = SRWLOCK_INIT;
    Free* kept[32] = {};  // by the power of two of the size
    std::size_t keptTotal = 0;
    std::atomic<std::size_t> made{0};
};
