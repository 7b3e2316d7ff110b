// What is left of a time limit, for waits that a limit bounds as a whole.
#pragma once

#include <windows.h>

// What is left of limitMs since start (a GetTickCount64 value); 0 once it has passed.
// INFINITE stays INFINITE.
inline DWORD remainingMs(ULONGLONG start, DWORD limitMs)
{
    if (limitMs == INFINITE)
        return INFINITE;
    ULONGLONG spent = GetTickCount64() - start;
    return spent >= limitMs ? 0 : static_cast<DWORD>(limitMs - spent);
}
