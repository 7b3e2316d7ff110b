// The block of bytes that the saved mapping list is read from and written into.
#include "persistence/byte_buffer.h"

#include <cstring>

void ByteBuffer::attach(std::uint8_t* block)
{
    delete[] base;
    base = block;
    cursor = block;
}

bool ByteBuffer::atEnd() const
{
    return cursor - base >= capacity;
}

ByteBuffer& ByteBuffer::read(void* destination, int count)
{
    // An empty copy may come with a null block, which memcpy must not be given.
    if (count > 0)
        std::memcpy(destination, cursor, static_cast<std::size_t>(count));
    cursor += count;
    return *this;
}

ByteBuffer& ByteBuffer::write(const void* source, int count)
{
    if (count > 0)
        std::memcpy(cursor, source, static_cast<std::size_t>(count));
    cursor += count;
    return *this;
}

ByteBuffer& ByteBuffer::readString(char* destination)
{
    std::uint8_t field[2];
    read(field, 2);
    int length = static_cast<std::int16_t>(field[0] | field[1] << 8);
    if (length < 0)
        length = 0;
    read(destination, length);
    destination[length] = '\0';
    return *this;
}

ByteBuffer& ByteBuffer::writeString(const char* text)
{
    std::size_t length = std::strlen(text);
    std::uint8_t field[2] = {static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>((length >> 8) & 0xFF)};
    write(field, 2);
    write(text, static_cast<int>(length & 0xFFFF));
    return *this;
}
