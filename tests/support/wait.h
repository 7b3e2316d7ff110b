// Waiting for a condition with a generous bound, never for a fixed time.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Polls until the condition holds or limitMs have passed; gives whether it held.
bool waitUntil(const std::function<bool()>& condition, unsigned limitMs = 20000);

// Ends the test program at once, saying what it waited for: for a thread that cannot be joined,
// or a modal loop that never ends, the only other way out is the suite's timeout.
[[noreturn]] void giveUp(const std::string& what);

// A test's helper thread with a bound on how long it may run. A body still running when the bound
// is reached ends the test program at once, saying what it was doing, whether or not anyone is
// joining it yet: it may be what a modal loop on the joining thread waits for, and it must not
// outlive what it uses; the alternative is a hang until the suite's timeout.
class BoundedThread {
public:
    BoundedThread(std::string doing, std::function<void()> body, unsigned limitMs = 60000);
    // Joins.
    ~BoundedThread();
    BoundedThread(const BoundedThread&) = delete;
    BoundedThread& operator=(const BoundedThread&) = delete;

    void join();

private:
    std::mutex lock;  // guards done
    std::condition_variable finished;
    bool done = false;
    std::thread body;
    std::thread watchdog;
};
