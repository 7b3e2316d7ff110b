// Waiting for a condition with a generous bound, never for a fixed time.
#include "tests/support/wait.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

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

BoundedThread::~BoundedThread()
{
    if (thread.joinable())
        join(60000, "a test's thread");
}

void BoundedThread::join(unsigned limitMs, const char* what)
{
    if (!waitUntil([this] { return done.load(); }, limitMs)) {
        std::fprintf(stderr, "still waiting for %s after %u ms: the test program stops here\n", what, limitMs);
        std::fflush(stderr);
        std::abort();
    }
    thread.join();
}
