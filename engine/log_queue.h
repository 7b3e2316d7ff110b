// What the log on disk is to say, handed from the threads where it happens to the one thread that
// writes it: every event of the recent ones, and the end of each connection.
#pragma once

#include "engine/connection_ending.h"
#include "engine/mapping_event.h"

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

struct LogEntry {
    enum class Kind : std::uint8_t { event, connectionEnded };

    Kind kind = Kind::event;
    // The event; for a connection, its mapping as the connection used it, the time it ended, and
    // for a failed set-up the failure, as its event tells it.
    MappingEvent event;
    // A connection's own figures; the client's family is AF_UNSPEC where its address is not known.
    sockaddr_storage client = {};
    std::uint64_t openedAt = 0;
    std::uint64_t bytesOut = 0;
    std::uint64_t bytesIn = 0;
    ConnectionEnding ending = ConnectionEnding::clientEnded;
};

class LogQueue {
public:
    LogQueue() = default;
    LogQueue(const LogQueue&) = delete;
    LogQueue& operator=(const LogQueue&) = delete;

    // Room for this many entries, made as the log is turned on, so nothing is allocated as they
    // come; false, taking nothing, when there was no memory for it.
    bool open(int capacity);
    // Takes no more entries, and lets go of those not taken.
    void close();
    // Whether entries are taken: the only thing a connection or an event looks at while the log
    // is off.
    bool isOpen() const { return opened.load(std::memory_order_relaxed); }

    // Queues a copy, or counts it as lost when the queue is full. It calls nothing of the system:
    // the writer comes for what waits now and then.
    void push(const LogEntry& entry);
    // Moves up to `most` of the oldest entries into out; gives how many, and in lost how many
    // had no room since the last take.
    int take(LogEntry* out, int most, int& lost);

private:
    mutable std::mutex lock;  // guards entries, capacity, oldest, size and lostCount
    std::unique_ptr<LogEntry[]> entries;
    int capacity = 0;
    int oldest = 0;
    int size = 0;
    int lostCount = 0;
    std::atomic<bool> opened{false};
};

// The end of a connection, for the log while it is on; its client where its address is known.
void logConnectionEnd(LogQueue& queue, const MappingEvent& mapping, const sockaddr_storage* client,
                      std::uint64_t openedAt, std::uint64_t bytesOut, std::uint64_t bytesIn, ConnectionEnding ending);
