// Text put into the fixed-size fields that settings, mappings and events hold.
#pragma once

#include <cstddef>
#include <cstring>

// Copies text into the field, cut to what the field holds; gives whether it was cut.
template <std::size_t size>
bool copyCut(char (&into)[size], const char* text)
{
    std::size_t length = strnlen(text, size);
    const bool cut = length == size;
    if (cut)
        length = size - 1;
    std::memcpy(into, text, length);
    into[length] = '\0';
    return cut;
}
