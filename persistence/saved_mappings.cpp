// Turns mappings, as values, into saved records and back.
#include "persistence/saved_mappings.h"

#include "persistence/saved_record.h"

static_assert(maxSavedAddressLength == MappingState::maxAddressLength,
              "a saved record carries exactly what a mapping's address holds");

namespace {

// The mappings from `first` on that a record would have carried.
int leftOut(const std::vector<MappingValue>& mappings, std::size_t first)
{
    int count = 0;
    for (std::size_t index = first; index < mappings.size(); ++index)
        count += mappings[index].address[0] != '\0';
    return count;
}

}  // namespace

int saveMappings(ByteBuffer& buffer, const std::vector<MappingValue>& mappings)
{
    for (std::size_t index = 0; index < mappings.size(); ++index) {
        const MappingValue& mapping = mappings[index];
        // Its record would read as the end of the list and hide every mapping after it.
        if (mapping.address[0] == '\0')
            continue;
        if (!writeSavedRecord(buffer, mapping.address, mapping.remotePort, mapping.localPort))
            return leftOut(mappings, index);
    }
    return 0;
}

std::vector<MappingValue> loadMappings(ByteBuffer& buffer)
{
    std::vector<MappingValue> mappings;
    SavedRecord record;
    while (readSavedRecord(buffer, record)) {
        MappingValue mapping;
        copyCut(mapping.address, record.address);
        mapping.remotePort = record.remotePort;
        mapping.localPort = record.localPort;
        mappings.push_back(mapping);
    }
    return mappings;
}
