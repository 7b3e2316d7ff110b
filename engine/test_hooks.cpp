// The test build's faults and pauses; a build without tests has none of this.
#include "engine/test_hooks.h"

#include <windows.h>

#ifdef QUILLOR_TEST_HOOKS

#include <atomic>
#include <mutex>

namespace {

std::atomic<int> faultsLeft[faultPointCount];
std::atomic<int> faultErrors[faultPointCount];
std::atomic<unsigned> pauseMs[1];
std::atomic<std::uint64_t> clockAhead{0};
std::mutex watcherLock;  // guards watcher and watched, and is held while the watcher is called
void (*watcher)(void*) = nullptr;
void* watched = nullptr;

}  // namespace

bool faultInjected(FaultPoint point)
{
    std::atomic<int>& left = faultsLeft[static_cast<int>(point)];
    for (int passes = left.load(); passes > 0;)
        if (left.compare_exchange_weak(passes, passes - 1)) {
            SetLastError(static_cast<DWORD>(faultErrors[static_cast<int>(point)].load()));
            return true;
        }
    return false;
}

void pauseAt(PausePoint point)
{
    if (unsigned ms = pauseMs[static_cast<int>(point)].load())
        Sleep(ms);
}

void injectFaults(FaultPoint point, int passes, int error)
{
    faultErrors[static_cast<int>(point)] = error;
    faultsLeft[static_cast<int>(point)] = passes;
}

void setPause(PausePoint point, unsigned milliseconds)
{
    pauseMs[static_cast<int>(point)] = milliseconds;
}

std::uint64_t engineTickCount()
{
    return GetTickCount64() + clockAhead.load();
}

void advanceEngineClock(std::uint64_t milliseconds)
{
    clockAhead += milliseconds;
    std::lock_guard<std::mutex> guard(watcherLock);
    if (watcher != nullptr)
        watcher(watched);
}

void watchEngineClock(void (*wake)(void* context), void* context)
{
    std::lock_guard<std::mutex> guard(watcherLock);
    if (wake != nullptr || context == watched) {
        watcher = wake;
        watched = wake != nullptr ? context : nullptr;
    }
}

#else

std::uint64_t engineTickCount()
{
    return GetTickCount64();
}

#endif
