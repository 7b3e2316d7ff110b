// One mapping's traffic over the last two minutes, from its byte counters read once a second: the
// rate each way over the last 3 s, and a point a second for its graph.
#pragma once

#include "ui/traffic_series.h"

#include <array>
#include <cstdint>

class TrafficMeter {
public:
    // What the rate is averaged over; once nothing moved in it, the mapping has no rate.
    static constexpr std::uint64_t rateWindowMs = 3000;

    // The counters as they are at nowMs, on GetTickCount64's clock. A note less than a second after
    // the last one is left out, so that each point of the graph stands for a second.
    void note(std::uint64_t nowMs, std::uint64_t bytesOut, std::uint64_t bytesIn);

    // Bytes a second each way over the last rateWindowMs, as of the last note; false, with both
    // left alone, when nothing moved in that time or there is no second of history yet.
    bool rate(double& out, double& in) const;
    void series(TrafficSeries& into) const;

private:
    struct Sample {
        std::uint64_t atMs;
        std::uint64_t out;
        std::uint64_t in;
    };
    // The points of the graph and one sample before them, and what the rate's window reaches back.
    static constexpr int held = TrafficSeries::seconds + 1;

    const Sample& back(int age) const { return samples[static_cast<std::size_t>((newest - age + held) % held)]; }

    std::array<Sample, held> samples = {};
    int newest = -1;
    int count = 0;
};
