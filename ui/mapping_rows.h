// The running mappings as the main window reads them: one plain value a row, in list order.
#pragma once

#include "engine/mapping_event.h"
#include "engine/mapping_status.h"
#include "persistence/settings_value.h"

#include <cstdint>

// A mapping as its row shows it: what the user set, and what its connections made of it.
struct MappingRow {
    MappingValue value;
    // Tells this mapping's failures from any other's, also from one made later alike.
    std::uint32_t id = 0;
    int connections = 0;
    std::uint64_t bytesOut = 0;
    std::uint64_t bytesIn = 0;
    // Bytes a second each way over the last 3 s, while anything moved in them; flowing is false
    // once the mapping has been idle that long.
    bool flowing = false;
    double rateOut = 0;
    double rateIn = 0;
    MappingStatus status = MappingStatus::Idle;
    // While it shows Failed, its last failure, kept whatever the list of recent events has dropped
    // since; hasFailure is false otherwise.
    bool hasFailure = false;
    MappingEvent lastFailure;
};

// What the program gives its main window to read the mappings from; the window never changes
// them through it.
class MappingRows {
public:
    virtual int rowCount() const = 0;
    // False, with the row left alone, for a row past the end.
    virtual bool rowAt(int row, MappingRow& shown) const = 0;

protected:
    ~MappingRows() = default;
};
