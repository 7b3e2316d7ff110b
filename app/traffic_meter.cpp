// One mapping's traffic over the last two minutes, from its byte counters read once a second.
#include "app/traffic_meter.h"

namespace {

// A timer of a second may fire a little early.
constexpr std::uint64_t shortestStepMs = 900;

double perSecond(std::uint64_t bytes, std::uint64_t ms)
{
    return ms == 0 ? 0 : static_cast<double>(bytes) * 1000 / static_cast<double>(ms);
}

}  // namespace

void TrafficMeter::note(std::uint64_t nowMs, std::uint64_t bytesOut, std::uint64_t bytesIn)
{
    if (count > 0 && nowMs - back(0).atMs < shortestStepMs)
        return;
    newest = (newest + 1) % held;
    samples[static_cast<std::size_t>(newest)] = {nowMs, bytesOut, bytesIn};
    if (count < held)
        ++count;
}

bool TrafficMeter::rate(double& out, double& in) const
{
    if (count < 2)
        return false;
    // The newest sample at least the window old, or the oldest there is while the history is shorter.
    const Sample& now = back(0);
    int age = 1;
    while (age < count - 1 && now.atMs - back(age).atMs < rateWindowMs)
        ++age;
    const Sample& then = back(age);
    if (now.out == then.out && now.in == then.in)
        return false;
    out = perSecond(now.out - then.out, now.atMs - then.atMs);
    in = perSecond(now.in - then.in, now.atMs - then.atMs);
    return true;
}

void TrafficMeter::series(TrafficSeries& into) const
{
    into.count = count > 1 ? count - 1 : 0;
    for (int point = 0; point < into.count; ++point) {
        int age = into.count - point;
        const Sample& earlier = back(age);
        const Sample& later = back(age - 1);
        std::uint64_t ms = later.atMs - earlier.atMs;
        into.points[static_cast<std::size_t>(point)] = {perSecond(later.out - earlier.out, ms),
                                                        perSecond(later.in - earlier.in, ms)};
    }
}
