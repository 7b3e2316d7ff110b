// What "Recent events" reads: the program's recent events, newest first. The program implements
// it and hands it over, so the window never reaches into the engine for them.
#pragma once

#include "engine/mapping_event.h"

#include <cstdint>

class RecentEvents {
public:
    // The most lines there are at once.
    static constexpr int capacity = 200;

    // Grows at every change, so that the window can tell whether to read the lines again.
    virtual std::uint32_t eventsVersion() const = 0;
    // Copies every line into out, which holds capacity lines, newest first; gives how many.
    virtual int copyEventsNewestFirst(MappingEvent* out) const = 0;

protected:
    ~RecentEvents() = default;
};
