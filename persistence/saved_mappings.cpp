// Turns mappings, as values, into saved records and back.
#include "persistence/saved_mappings.h"

#include "persistence/mapping_rules.h"
#include "persistence/saved_record.h"

std::vector<bool> saveMappings(ByteBuffer& buffer, const std::vector<MappingValue>& mappings)
{
    std::vector<bool> recorded(mappings.size(), false);
    for (std::size_t index = 0; index < mappings.size(); ++index) {
        const MappingValue& mapping = mappings[index];
        // An empty address would read as the end of the list and hide every mapping after it; a
        // longer one than a record holds would be cut into another host.
        if (mapping.address.empty() || mapping.address.size() > static_cast<std::size_t>(maxSavedAddressLength))
            continue;
        if (!writeSavedRecord(buffer, mapping.address.c_str(), mapping.remotePort, mapping.localPort))
            break;
        recorded[index] = true;
    }
    return recorded;
}

std::vector<MappingValue> loadMappings(ByteBuffer& buffer)
{
    std::vector<MappingValue> mappings;
    SavedRecord record;
    while (readSavedRecord(buffer, record)) {
        MappingValue mapping;
        mapping.address = record.address;
        mapping.remotePort = record.remotePort;
        mapping.localPort = record.localPort;
        mappings.push_back(mapping);
    }
    return mappings;
}

std::vector<MappingValue> loadMappings(ByteBuffer& buffer, bool& unreadable)
{
    std::vector<MappingValue> mappings = loadMappings(buffer);
    // Where the records stopped: at the end of the bytes, or at the empty address that ends a
    // list (a length of 0, or a record whose address begins with a zero).
    std::ptrdiff_t unread = buffer.capacity - (buffer.cursor - buffer.base);
    int length = unread >= 2 ? static_cast<std::int16_t>(buffer.cursor[0] | buffer.cursor[1] << 8) : -1;
    bool ended = unread <= 0 || length == 0
                 || (length >= 1 && length <= maxSavedAddressLength && unread >= recordOverhead + length
                     && buffer.cursor[2] == 0);
    bool kept = ended;
    for (const MappingValue& mapping : mappings)
        kept = kept && checkPort(mapping.localPort) && checkPort(mapping.remotePort)
               && checkAddress(mapping.address, maxSavedAddressLength);
    if (!kept) {
        unreadable = true;
        mappings.clear();
    }
    return mappings;
}
