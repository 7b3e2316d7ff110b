// One record of the saved mapping list, checked against the valid bytes before it is read.
#include "persistence/saved_record.h"

#include <cstddef>

namespace {

std::uint16_t takePort(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

void putPort(std::uint8_t* bytes, std::uint16_t port)
{
    bytes[0] = static_cast<std::uint8_t>(port & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(port >> 8);
}

}  // namespace

bool readSavedRecord(ByteBuffer& buffer, SavedRecord& record)
{
    // Negative once the cursor has passed capacity, so that case ends the list as well.
    std::ptrdiff_t unread = buffer.capacity - (buffer.cursor - buffer.base);
    if (unread < 2)
        return false;
    int length = static_cast<std::int16_t>(buffer.cursor[0] | buffer.cursor[1] << 8);
    if (length < 1 || length > maxSavedAddressLength || unread < recordOverhead + length)
        return false;

    std::uint8_t* start = buffer.cursor;
    buffer.readString(record.address);
    // A zero first byte is an empty address, which ends the list whatever its length field says.
    if (record.address[0] == '\0') {
        buffer.cursor = start;
        return false;
    }
    std::uint8_t ports[4];
    buffer.read(ports, sizeof ports);
    record.remotePort = takePort(ports);
    record.localPort = takePort(ports + 2);
    return true;
}

bool writeSavedRecord(ByteBuffer& buffer, const char* address, std::uint16_t remotePort, std::uint16_t localPort)
{
    char text[maxSavedAddressLength + 1];
    std::size_t length = 0;
    while (length < maxSavedAddressLength && address[length] != '\0') {
        text[length] = address[length];
        ++length;
    }
    text[length] = '\0';

    std::ptrdiff_t room = savedListSize - (buffer.cursor - buffer.base);
    if (room < recordOverhead + static_cast<std::ptrdiff_t>(length))
        return false;

    std::uint8_t ports[4];
    putPort(ports, remotePort);
    putPort(ports + 2, localPort);
    buffer.writeString(text).write(ports, sizeof ports);
    return true;
}
