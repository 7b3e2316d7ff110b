// Waiting for a condition with a generous bound, never for a fixed time.
#include "tests/support/wait.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

// The condition is asked before the clock, so one that already holds returns at once, even with a
// limit of 0. Past the limit it is asked a last time, in case it came true during the sleep.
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

void giveUp(const std::string& what)
{
    std::fprintf(stderr, "still waiting for %s: ending the test program\n", what.c_str());
    std::fflush(nullptr);
    std::_Exit(3);
}

// Both threads use lock, finished and done, so these are declared first and exist before either
// starts.
BoundedThread::BoundedThread(std::string doing, std::function<void()> run, unsigned limitMs)
    : body([this, run] {
          run();
          std::lock_guard<std::mutex> hold(lock);
          done = true;
          finished.notify_all();
      }),
      watchdog([this, doing, limitMs] {
          std::unique_lock<std::mutex> hold(lock);
          // The predicate also covers a body that finished before this wait began, whose notify
          // nobody heard.
          if (!finished.wait_for(hold, std::chrono::milliseconds(limitMs), [this] { return done; }))
              giveUp(doing + " after " + std::to_string(limitMs) + " ms");
      })
{
}

BoundedThread::~BoundedThread()
{
    join();
}

// Joinable is asked first because the destructor joins again after a test has.
void BoundedThread::join()
{
    if (body.joinable())
        body.join();
    if (watchdog.joinable())
        watchdog.join();
}
