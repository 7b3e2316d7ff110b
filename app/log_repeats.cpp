// Which events the log on disk writes, so that a repeat is counted rather than written each time.
#include "app/log_repeats.h"

#include "engine/event_log.h"

void LogRepeats::take(const LogEntry& entry, const Write& write)
{
    if (entry.kind != LogEntry::Kind::event) {
        write(entry);
        return;
    }
    const MappingEvent& event = entry.event;
    for (auto run = runs.begin(); run != runs.end(); ++run) {
        if (run->last.event.mappingId != event.mappingId)
            continue;
        const MappingEvent& last = run->last.event;
        if (last.sameAs(event) && event.when >= last.when && event.when - last.when <= EventLog::repeatWindow) {
            int count = last.count + 1;
            run->last = entry;
            run->last.event.count = count;
            run->unwritten = true;
            if (event.when - run->written >= countEvery) {
                write(run->last);
                run->written = event.when;
                run->unwritten = false;
            }
            return;
        }
        if (run->unwritten)
            write(run->last);
        runs.erase(run);
        break;
    }
    Run started{entry, event.when, false};
    started.last.event.count = 1;
    write(started.last);
    runs.push_back(started);
}

void LogRepeats::endSilent(std::uint64_t now, const Write& write)
{
    for (auto run = runs.begin(); run != runs.end();) {
        std::uint64_t when = run->last.event.when;
        if (now != ~0ull && (now <= when || now - when <= EventLog::repeatWindow)) {
            ++run;
            continue;
        }
        if (run->unwritten)
            write(run->last);
        run = runs.erase(run);
    }
}
