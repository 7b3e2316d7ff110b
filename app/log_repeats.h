// Which events the log on disk writes, so that one repeated every few seconds (a port held by
// another program, retried every 10 s) is written as Recent events shows it: the first, then a
// line with the count every ten minutes while it goes on, and the count once more when it ends.
#pragma once

#include "engine/log_queue.h"

#include <cstdint>
#include <functional>
#include <vector>

class LogRepeats {
public:
    // How often a repeat that goes on is written with its count.
    static constexpr std::uint64_t countEvery = 10ull * 60 * 10000000;  // 10 minutes in 100 ns units

    using Write = std::function<void(const LogEntry&)>;

    // Gives write what to log for the entry, in order: nothing while it repeats the mapping's last
    // event within Recent events' repeat window, short of the ten-minute count; otherwise the count
    // of the repeats that ended unwritten, then the entry. A connection's end is always written.
    void take(const LogEntry& entry, const Write& write);
    // The count of each repeat that ended by falling silent for longer than the repeat window
    // before now (as eventTimeNow gives it), or of every repeat when the log stops (now = ~0).
    void endSilent(std::uint64_t now, const Write& write);

private:
    struct Run {
        LogEntry last;        // the last repeat, its count the run's so far
        std::uint64_t written;  // when a line of the run was last written
        bool unwritten;       // repeats came since
    };
    std::vector<Run> runs;  // one a mapping whose last event may still repeat
};
