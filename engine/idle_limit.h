// A mapping's idle limit on one relayed connection: whether no byte has gone either way for
// longer than the limit.
#pragma once

#include <cstdint>

// Whether a connection quiet for quietMs has gone past a limit of so many minutes (0: none).
// Exactly at the limit it has not.
constexpr bool pastIdleLimit(std::uint64_t quietMs, std::uint32_t limitMinutes)
{
    return limitMinutes != 0 && quietMs > std::uint64_t{limitMinutes} * 60000;
}

// Looked at only when the relay's wait has passed with nothing to do, so that moving data costs
// nothing: a byte since the last look counts as a byte at that look.
class IdleWatch {
public:
    explicit IdleWatch(std::uint64_t nowMs) : lastMoved(nowMs) {}

    // Whether the connection, which has moved `bytes` in all by now, has been quiet past the limit.
    bool pastLimit(std::uint64_t bytes, std::uint64_t nowMs, std::uint32_t limitMinutes)
    {
        if (bytes != lastBytes) {
            lastBytes = bytes;
            lastMoved = nowMs;
        }
        return pastIdleLimit(nowMs - lastMoved, limitMinutes);
    }

private:
    std::uint64_t lastMoved;
    std::uint64_t lastBytes = 0;
};
