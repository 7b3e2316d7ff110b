// Points in the engine where the test build can make a call fail or hold a thread, to reach
// paths that the system takes too rarely to test them otherwise. Outside it they are nothing.
#pragma once

enum class FaultPoint { acceptEvent, acceptThread };
enum class PausePoint { workerThreadMade };

#ifdef QUILLOR_TEST_HOOKS
// True while a test has asked for the next passes at the point to fail; each pass takes one,
// and the thread's last error then says that memory ran out.
bool faultInjected(FaultPoint point);
// Holds the calling thread for as long as a test asked.
void pauseAt(PausePoint point);

void injectFaults(FaultPoint point, int passes);
void setPause(PausePoint point, unsigned milliseconds);
#else
constexpr bool faultInjected(FaultPoint) { return false; }
inline void pauseAt(PausePoint) {}
#endif
