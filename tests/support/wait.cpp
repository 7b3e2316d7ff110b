// Waiting for a condition with a generous bound, never for a fixed time.
#include "tests/support/wait.h"

#include <windows.h>

bool waitUntil(const std::function<bool()>& condition, unsigned limitMs)
{
    ULONGLONG start = GetTickCount64();
    while (!condition()) {
        if (GetTickCount64() - start > limitMs)
            return condition();
        Sleep(5);
    }
    return true;
}
