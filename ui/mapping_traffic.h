// What flows through the mappings, as the list's rate reads it: the owner of the running mappings
// keeps it.
#pragma once

#include <cstdint>

class MappingTraffic {
public:
    // Every mapping's figures now go into its history: the main window's refresh calls it once a
    // second, with GetTickCount64's time.
    virtual void noteTraffic(std::uint64_t nowMs) = 0;

protected:
    ~MappingTraffic() = default;
};
