// Waiting for a condition with a generous bound, never for a fixed time.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

// Polls until the condition holds or limitMs have passed; gives whether it held.
bool waitUntil(const std::function<bool()>& condition, unsigned limitMs = 20000);

// A thread of a test whose end the test waits for with a bound.
class BoundedThread {
public:
    template <typename Body>
    explicit BoundedThread(Body body)
        : thread([this, body = std::move(body)]() mutable {
              body();
              done = true;
          })
    {
    }
    ~BoundedThread();
    BoundedThread(const BoundedThread&) = delete;
    BoundedThread& operator=(const BoundedThread&) = delete;

    // Waits at most limitMs for the thread to end. Past that the test program stops with a
    // message naming what it waited for: the thread still uses what the test owns, so neither
    // leaving it nor waiting on would do.
    void join(unsigned limitMs, const char* what);

private:
    std::atomic<bool> done{false};
    std::thread thread;
};
