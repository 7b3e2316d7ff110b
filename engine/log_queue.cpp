// What the log on disk is to say, queued for the one thread that writes it.
#include "engine/log_queue.h"

#include <new>

// Keeps log entries in a ring of fixed size, where oldest is the next slot to read and size says
// how many wait. Producers push copies and the writer takes them out in the order they came, all
// under one lock. The atomic flag only spares producers the work while the log is off; whether
// there is room is decided under the lock.
bool LogQueue::open(int entriesHeld)
{
    std::lock_guard<std::mutex> guard(lock);
    if (entries)
        return true;
    entries.reset(new (std::nothrow) LogEntry[static_cast<std::size_t>(entriesHeld)]);
    if (!entries)
        return false;
    capacity = entriesHeld;
    oldest = size = lostCount = 0;
    opened = true;
    return true;
}

void LogQueue::close()
{
    std::lock_guard<std::mutex> guard(lock);
    opened = false;
    entries.reset();
    capacity = oldest = size = lostCount = 0;
}

void LogQueue::push(const LogEntry& entry)
{
    std::lock_guard<std::mutex> guard(lock);
    // isOpen is read without the lock, so a close may have come in between.
    if (!entries)
        return;
    if (size == capacity) {
        ++lostCount;
        return;
    }
    // With capacity 4, oldest 3 and size 2, slots 3 and 0 are in use and this entry goes to (3 +
    // 2) % 4 = 1.
    entries[static_cast<std::size_t>((oldest + size) % capacity)] = entry;
    ++size;
}

int LogQueue::take(LogEntry* out, int most, int& lost)
{
    std::lock_guard<std::mutex> guard(lock);
    int taken = 0;
    for (; taken < most && size > 0; ++taken, --size) {
        out[taken] = entries[static_cast<std::size_t>(oldest)];
        oldest = (oldest + 1) % capacity;
    }
    // Each loss is reported once, since the count starts again from zero.
    lost = lostCount;
    lostCount = 0;
    return taken;
}

void logConnectionEnd(LogQueue& queue, const MappingEvent& mapping, const sockaddr_storage* client,
                      std::uint64_t openedAt, std::uint64_t bytesOut, std::uint64_t bytesIn, ConnectionEnding ending)
{
    if (!queue.isOpen())
        return;
    LogEntry entry;
    entry.kind = LogEntry::Kind::connectionEnded;
    entry.event = mapping;
    if (client != nullptr)
        entry.client = *client;
    entry.openedAt = openedAt;
    entry.bytesOut = bytesOut;
    entry.bytesIn = bytesIn;
    entry.ending = ending;
    queue.push(entry);
}
