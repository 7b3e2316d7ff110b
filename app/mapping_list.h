// The ordered list of every mapping the program runs, addressed by row index: per mapping, the
// value as the user set it, the engine's mapping that runs it and its traffic meter.
#pragma once

#include "app/traffic_meter.h"
#include "engine/port_mapping.h"
#include "persistence/settings_value.h"

#include <memory>
#include <vector>

struct MappingEntry {
    // What is shown, saved and exported: the user's, whatever the engine makes of it.
    MappingValue value;
    // Never null in the list. Its state outlives it while connections still relay.
    std::unique_ptr<PortMapping> running;
    TrafficMeter meter;
};

using MappingList = std::vector<MappingEntry>;
