// The block of bytes that the saved mapping list is read from and written into.
#pragma once

#include <cstdint>

// Size of every block attached for the saved mapping list, and the most the registry value holds.
inline constexpr int savedListSize = 5000;

// Neither read nor write checks the cursor against the block or capacity: the record code
// (saved_record.h) decides what fits before it moves any bytes.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer() { delete[] base; }

    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    // Takes ownership of a block made with new[]; frees the previous one. capacity stays.
    void attach(std::uint8_t* block);
    bool atEnd() const;
    ByteBuffer& read(void* destination, int count);
    ByteBuffer& write(const void* source, int count);
    // A signed 16-bit little-endian length, then that many bytes, terminated in destination,
    // which needs room for length + 1. A negative length reads no text and gives "".
    ByteBuffer& readString(char* destination);
    // The length's low 16 bits, little-endian, then the text without its terminator.
    ByteBuffer& writeString(const char* text);

    // Valid bytes for reading; only the settings store sets it.
    std::int32_t capacity = 0;
    std::uint8_t* cursor = nullptr;
    std::uint8_t* base = nullptr;
};
