// One record of the saved mapping list, checked against the valid bytes before it is read.
#pragma once

#include "persistence/byte_buffer.h"

#include <cstdint>

// The most of an address a record holds, all that the first builds' mappings held; a longer length
// field cannot be a record that any build wrote. Longer addresses have no record.
inline constexpr int maxSavedAddressLength = 29;
// Length field and the two ports around the address.
inline constexpr int recordOverhead = 6;

struct SavedRecord {
    char address[maxSavedAddressLength + 1];
    std::uint16_t remotePort;
    std::uint16_t localPort;
};

// Takes the record at the cursor and gives true. Gives false, with the cursor where it was,
// where the list ends: no valid bytes left, an empty address, a length field below 1 or above
// maxSavedAddressLength, or a record that runs past capacity.
bool readSavedRecord(ByteBuffer& buffer, SavedRecord& record);

// Appends one record and gives true when it fits whole in a block of savedListSize bytes;
// otherwise writes nothing and gives false. The address must fit a record.
bool writeSavedRecord(ByteBuffer& buffer, const char* address, std::uint16_t remotePort, std::uint16_t localPort);
