// A mapping's rate each way over the last two minutes, one point a second, as its graph draws it.
#pragma once

#include <array>

struct TrafficPoint {
    bool operator==(const TrafficPoint&) const = default;

    // Bytes a second.
    double out = 0;
    double in = 0;
};

struct TrafficSeries {
    static constexpr int seconds = 120;

    bool operator==(const TrafficSeries&) const = default;

    // The oldest first; the last is the second that just ended. Fewer than `seconds` while the
    // mapping is younger than that.
    std::array<TrafficPoint, seconds> points = {};
    int count = 0;
};
