// What "Recent events" reads, from the engine's event log.
#pragma once

#include "engine/event_log.h"
#include "ui/recent_events.h"

static_assert(RecentEvents::capacity == EventLog::capacity, "the window holds every line the log keeps");

// Passes each question straight on to the engine's event log. It holds a reference and no copy, so
// the log must live longer than this object.
class EngineEvents final : public RecentEvents {
public:
    explicit EngineEvents(const EventLog& events) : log(events) {}

    std::uint32_t eventsVersion() const override { return log.version(); }
    int copyEventsNewestFirst(MappingEvent* out) const override { return log.copyNewestFirst(out); }

private:
    const EventLog& log;
};
