// Builds saved-list bytes by hand and reads back what the mapping list holds, for the tests.
#pragma once

#include "app/running_mappings.h"
#include "engine/port_mapping.h"
#include "persistence/byte_buffer.h"
#include "tests/support/mapping_value.h"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Writes one record: the address length, the address bytes, the remote port and the local port,
// which makes 6 bytes more than the address. Nothing is checked, so a test can also build records
// that a reader must refuse.
inline void appendRecord(Bytes& bytes, const std::string& address, std::uint16_t remotePort, std::uint16_t localPort)
{
    // Low byte first: 8080 is 0x1F90 and goes in as 0x90, 0x1F.
    auto put16 = [&bytes](unsigned value) {
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    };
    put16(static_cast<unsigned>(address.size()));
    bytes.insert(bytes.end(), address.begin(), address.end());
    put16(remotePort);
    put16(localPort);
}

inline Bytes record(const std::string& address, std::uint16_t remotePort, std::uint16_t localPort)
{
    Bytes bytes;
    appendRecord(bytes, address, remotePort, localPort);
    return bytes;
}

// Takes the left side by value and extends that copy, so records can be chained in one expression
// without changing the operands.
inline Bytes operator+(Bytes left, const Bytes& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// A fresh savedListSize block holding the bytes, with capacity as the settings store would set it.
inline void fillBuffer(ByteBuffer& buffer, const Bytes& bytes, std::int32_t capacity)
{
    // The parentheses zero the block, so what follows the copied bytes reads as zeros. The bytes
    // must fit in savedListSize, as the copy below does not check.
    buffer.attach(new std::uint8_t[savedListSize]());
    std::memcpy(buffer.base, bytes.data(), bytes.size());
    // Set apart from the number of bytes copied, so a test can declare fewer valid bytes than the
    // block really holds.
    buffer.capacity = capacity;
}

// The cursor marks where writing stopped, so the unused rest of the block is left out.
inline Bytes writtenBytes(const ByteBuffer& buffer)
{
    return Bytes(buffer.base, buffer.cursor);
}

struct Entry {
    std::string address;
    std::uint16_t remotePort;
    std::uint16_t localPort;
    bool operator==(const Entry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Entry& entry)
{
    return out << entry.address << ':' << entry.remotePort << " on " << entry.localPort;
}

inline std::vector<Entry> listedEntries(const RunningMappings& running)
{
    std::vector<Entry> entries;
    // Ends at the first null, which is what getMapping gives for an index past the end.
    for (int i = 0; PortMapping* mapping = running.getMapping(i); ++i)
        entries.push_back({mapping->address(), mapping->remotePort(), mapping->localPort()});
    return entries;
}



// 29 characters, distinct per index.
inline std::string longAddress(int index)
{
    // Padded with x to the fixed length: index 7 gives "host-7-" and 22 times x.
    std::string text = "host-" + std::to_string(index) + "-";
    text.resize(29, 'x');
    return text;
}
