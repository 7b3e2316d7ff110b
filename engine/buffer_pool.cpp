// Relay buffers kept for reuse, one list for each size.
#include "engine/buffer_pool.h"

#include <bit>
#include <new>

namespace {

// What the parked workers' next connections would take at the largest size in both directions:
// a quiet program keeps no more than this, and a new busy connection rarely waits on the heap.
constexpr std::size_t sharedKeptMost = 4 * 1024 * 1024;

}  // namespace

BufferPool::BufferPool(std::size_t most) : keptMost(most)
{
}

BufferPool::~BufferPool()
{
    for (Free*& list : kept) {
        while (list != nullptr) {
            Free* next = list->next;
            delete[] reinterpret_cast<char*>(list);
            list = next;
        }
    }
}

BufferPool& BufferPool::shared()
{
    static BufferPool& pool = *new BufferPool(sharedKeptMost);
    return pool;
}

int BufferPool::sizeClass(int size)
{
    return std::countr_zero(static_cast<unsigned>(size));
}

char* BufferPool::take(int size)
{
    int sized = sizeClass(size);
    // A slim lock: uncontended it costs no call into the system, and it is held for a few loads
    // and stores only.
    AcquireSRWLockExclusive(&lock);
    Free* first = kept[sized];
    if (first != nullptr) {
        kept[sized] = first->next;
        keptTotal -= static_cast<std::size_t>(size);
    }
    ReleaseSRWLockExclusive(&lock);
    if (first != nullptr)
        return reinterpret_cast<char*>(first);
    char* fresh = new (std::nothrow) char[static_cast<std::size_t>(size)];
    if (fresh != nullptr)
        made.fetch_add(1, std::memory_order_relaxed);
    return fresh;
}

void BufferPool::give(char* buffer, int size)
{
    if (buffer == nullptr)
        return;
    AcquireSRWLockExclusive(&lock);
    bool keep = keptTotal + static_cast<std::size_t>(size) <= keptMost;
    if (keep) {
        auto* entry = new (buffer) Free{kept[sizeClass(size)]};
        kept[sizeClass(size)] = entry;
        keptTotal += static_cast<std::size_t>(size);
    }
    ReleaseSRWLockExclusive(&lock);
    if (!keep)
        delete[] buffer;
}

std::size_t BufferPool::keptBytes() const
{
    AcquireSRWLockShared(&lock);
    std::size_t bytes = keptTotal;
    ReleaseSRWLockShared(&lock);
    return bytes;
}

std::size_t BufferPool::madeCount() const
{
    return made.load(std::memory_order_relaxed);
}
