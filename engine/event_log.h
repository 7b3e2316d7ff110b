// The last events of every mapping, kept in memory for the user to read: failures and recoveries.
#pragma once

#include "engine/log_queue.h"
#include "engine/mapping_event.h"
#include "engine/mapping_state.h"
#include "engine/set_up_result.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class EventLog {
public:
    // While the log on disk is kept, each event also goes to its queue.
    explicit EventLog(LogQueue& disk) : logQueue(disk) {}
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    static constexpr int capacity = 200;
    // The same event of the same mapping within this of the last one adds no line: that
    // mapping's newest line counts it, and becomes the newest line.
    static constexpr std::uint64_t repeatWindow = 60ull * 10000000;  // 60 s in 100 ns units

    // Fixed storage, so nothing is allocated as events come; only threads that record an event
    // take the lock, and a relaying connection never does. A new line gets the next serial.
    // While the log on disk is kept, each event also goes to it, the one about the log itself aside.
    void record(const MappingEvent& event);
    // Copies every line into out, which holds capacity lines, newest first; gives how many.
    int copyNewestFirst(MappingEvent* out) const;
    // Grows at every change, so a window can tell whether to read the lines again.
    std::uint32_t version() const { return changes.load(); }
    void clear();

private:
    LogQueue& logQueue;
    mutable std::mutex lock;  // guards lines, oldest, size and lastSerial
    MappingEvent lines[capacity];
    int oldest = 0;
    int size = 0;
    std::uint32_t lastSerial = 0;
    std::atomic<std::uint32_t> changes{0};
};

// What happens to the mapping now, as an event tells it.
MappingEvent eventAbout(const MappingState& mapping, MappingEventKind kind);
// The same for a connection, which goes where its set-up read the mapping's target, through the
// server it read; with the set-up's failure, if any.
MappingEvent eventAbout(const MappingState& mapping, const SetUpResult& setUp, MappingEventKind kind);

// Each record below goes to the log the mapping's events go to (MappingState::eventLog).

// A failure of a client's set-up, the event that eventAbout gives for it: the mapping's last
// failure, its status, and an event.
void recordSetUpFailure(MappingState& mapping, const MappingEvent& failure);
// The mapping's listener could not open, for the Winsock or system error given.
void recordListenerFailure(MappingState& mapping, int error);
// The mapping relays again after a failure, or its listener opened after it could not.
void recordRecovery(const MappingState& mapping, MappingEventKind kind);
// The user closed the mapping's connection from that client.
void recordClosedByUser(const MappingState& mapping, const sockaddr* client);
// A client from the address (without its port) was closed at accept: it is not in the allowed list.
void recordClientRefused(const MappingState& mapping, const char* address);
// So many clients beyond the mapping's limit were closed at accept since it was said last.
void recordOverClientLimit(const MappingState& mapping, std::uint32_t refused, std::uint32_t limit);
// The computer woke or its addresses changed, and so many forwarding mappings were checked.
void recordResumed(EventLog& log, std::uint32_t checked);
void recordWindowsProxyDirect(EventLog& log);
void recordWindowsProxyScriptFailed(EventLog& log, unsigned long error);
// The log on disk could not be written, for the Windows error given; the program goes on without it.
void recordLogNotWritten(EventLog& log, int error);
// A registry value that start could not read, kept as the copy named, or left as it is for the
// Windows error given where it could not be copied.
void recordValueKept(EventLog& log, const char* value, const char* copy, int error);
