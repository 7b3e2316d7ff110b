// Turns the process-wide mapping list into saved records and back.
#include "persistence/saved_mappings.h"

#include "engine/mapping_list.h"
#include "engine/port_mapping.h"
#include "persistence/saved_record.h"


static_assert(maxSavedAddressLength == MappingState::maxAddressLength,
              "a saved record carries exactly what a mapping's address holds");

void saveMappings(ByteBuffer& buffer)
{
    if (mappingList == nullptr)
        return;
    for (int index = 0;; ++index) {
        PortMapping* mapping = mappingList->mappingAt(index);
        if (mapping == nullptr)
            return;
        // Its record would read as the end of the list and hide every mapping after it.
        if (mapping->address()[0] == '\0')
            continue;
        if (!writeSavedRecord(buffer, mapping->address(), mapping->remotePort(), mapping->localPort()))
            return;
    }
}

void loadMappings(ByteBuffer& buffer)
{
    if (mappingList == nullptr)
        return;
    SavedRecord record;
    while (readSavedRecord(buffer, record)) {
        PortMapping* mapping = newPortMapping(record.address, record.remotePort, record.localPort);
        if (mapping == nullptr)
            return;
        // A listener nobody holds could never be stopped.
        if (!mappingList->append(mapping)) {
            delete mapping;
            return;
        }
    }
}
