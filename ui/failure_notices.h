// When a mapping's failure is told in a notice: once for each time it starts failing, until it
// works again or the user changes it, and no more than one notice in a while for all mappings.
#pragma once

#include <cstdint>
#include <vector>

class FailureNotices {
public:
    // Notices of different mappings come at least this far apart.
    static constexpr std::uint64_t spacingMs = 10000;

    // One pass over the mappings: each is seen with whether it is failing now. A mapping not seen
    // in a pass, or seen working, has its episode ended.
    void beginPass();
    void see(std::uint32_t mappingId, bool failing);
    void endPass();
    // The user changed the mapping: should it fail again, that is told anew.
    void forget(std::uint32_t mappingId);
    // The mapping whose failure is to be told now, the one failing longest first; false when
    // none is due, or the last notice was too recent. The one given counts as told.
    bool due(std::uint64_t nowMs, std::uint32_t& mappingId);

private:
    struct Episode {
        std::uint32_t mappingId;
        bool told;
        bool seen;
    };
    std::vector<Episode> episodes;  // the mappings failing now, in the order they began to
    bool noticed = false;
    std::uint64_t lastNoticeMs = 0;
};
