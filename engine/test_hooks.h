// Points in the engine where the test build can make a call fail or hold a thread, to reach
// paths that the system takes too rarely to test them otherwise. Outside it they are nothing.
#pragma once

#include <winsock2.h>

#include <cstdint>

enum class FaultPoint { acceptEvent, acceptThread, ipv6Socket, readyEventSelect };
constexpr int faultPointCount = 4;
enum class PausePoint { workerThreadMade };

#ifdef QUILLOR_TEST_HOOKS
// True while a test has asked for the next passes at the point to fail; each pass takes one,
// and the thread's last error then says why: that memory ran out, unless the test gave a reason.
bool faultInjected(FaultPoint point);
// Holds the calling thread for as long as a test asked.
void pauseAt(PausePoint point);

void injectFaults(FaultPoint point, int passes, int error = ERROR_NOT_ENOUGH_MEMORY);
void setPause(PausePoint point, unsigned milliseconds);

// GetTickCount64 as the engine's timed rules read it, which a test can move on to skip time.
std::uint64_t engineTickCount();
void advanceEngineClock(std::uint64_t milliseconds);
// What the rules' thread is woken with when the clock moves on, so that it looks at them again;
// null, with the context that was given, once it is gone.
void watchEngineClock(void (*wake)(void* context), void* context);
#else
constexpr bool faultInjected(FaultPoint) { return false; }
inline void pauseAt(PausePoint) {}
std::uint64_t engineTickCount();
inline void watchEngineClock(void (*)(void*), void*) {}
#endif
