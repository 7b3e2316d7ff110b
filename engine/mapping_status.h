// What a mapping shows as its row image; the number is also the image's index in the status strip.
#pragma once

#include <cstdint>

enum class MappingStatus : std::int32_t {
    Idle = 0,    // the listener has started, nothing since
    Failed = 1,  // setting up a connection through the proxy failed (or the listener could not open)
    Active = 2,  // data has been relayed
};
