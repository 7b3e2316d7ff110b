// When a mapping's failure is told in a notice.
#include "ui/failure_notices.h"

#include <algorithm>

// Keeps an episode for each failing mapping and hands out untold ones one at a time. A pass clears
// the seen marks, see sets them for failing mappings, and endPass drops the episodes left
// unmarked; due then picks by the told marks.
void FailureNotices::beginPass()
{
    for (Episode& episode : episodes)
        episode.seen = false;
}

void FailureNotices::see(std::uint32_t mappingId, bool failing)
{
    auto found = std::find_if(episodes.begin(), episodes.end(),
                              [mappingId](const Episode& episode) { return episode.mappingId == mappingId; });
    if (!failing)
        return;
    if (found != episodes.end())
        found->seen = true;
    else
        episodes.push_back({mappingId, false, true});
}

void FailureNotices::endPass()
{
    std::erase_if(episodes, [](const Episode& episode) { return !episode.seen; });
}

void FailureNotices::forget(std::uint32_t mappingId)
{
    std::erase_if(episodes, [mappingId](const Episode& episode) { return episode.mappingId == mappingId; });
}

bool FailureNotices::due(std::uint64_t nowMs, std::uint32_t& mappingId)
{
    // noticed lets the first notice through at once. After one at 50000, the next can come from
    // 60000 on, and untold episodes wait until then.
    if (noticed && nowMs - lastNoticeMs < spacingMs)
        return false;
    for (Episode& episode : episodes) {
        if (episode.told)
            continue;
        episode.told = true;
        noticed = true;
        lastNoticeMs = nowMs;
        mappingId = episode.mappingId;
        return true;
    }
    return false;
}
