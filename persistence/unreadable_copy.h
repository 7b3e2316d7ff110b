// A registry value that could not be read, kept beside itself before anything writes over it.
#pragma once

#include <windows.h>

#include <string>

struct UnreadableCopy {
    // The copy's value name, NAME.unreadable-YYYYMMDD-HHMMSS in local time; empty when none could
    // be made.
    std::string name;
    // Whether the copy was made now, rather than found from an earlier start.
    bool made = false;
    // Why none could be made.
    LSTATUS failure = ERROR_SUCCESS;
};

// Copies the value, its type and its bytes as they are, beside itself under the key, which must be
// open for querying and setting values. Where a copy of the same type and bytes stands there
// already, from an earlier start that found the same value, that one is given and no other is
// made; no copy is ever written over another value.
UnreadableCopy keepUnreadableCopy(HKEY key, const char* name);
