// Relay buffers kept for reuse, one list for each size.
#include "engine/buffer_pool.h"

#include <bit>
#include <new>

namespace {

// From this size on a buffer is mapped from the system on its own, a whole number of its
// allocation units, and unmapped when freed: the heap would keep the pages of freed buffers this
// large, and after a busy hour a quiet program would still hold them.
constexpr int mappedFrom = 64 * 1024;

char* allocate(int size)
{
    if (size >= mappedFrom)
        return static_cast<char*>(
            VirtualAlloc(nullptr, static_cast<SIZE_T>(size), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    return new (std::nothrow) char[static_cast<std::size_t>(size)];
}

void release(char* buffer, int size)
{
    if (size >= mappedFrom)
        VirtualFree(buffer, 0, MEM_RELEASE);
    else
        delete[] buffer;
}

}  // namespace

BufferPool::BufferPool(std::size_t most) : keptMost(most)
{
}

BufferPool::~BufferPool()
{
    for (int sized = 0; sized < 32; ++sized) {
        while (kept[sized] != nullptr) {
            Free* next = kept[sized]->next;
            release(reinterpret_cast<char*>(kept[sized]), 1 << sized);
            kept[sized] = next;
        }
    }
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
    char* fresh = allocate(size);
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
        release(buffer, size);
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
