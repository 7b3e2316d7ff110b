// Threads for relayed connections: each connection has one to itself, and a thread whose
// connection ended waits a while to serve the next one instead of ending.
#include "engine/connection_threads.h"

#include "engine/threads.h"

#include <windows.h>
#include <process.h>

#include <mutex>
#include <new>

namespace {

// Starting a thread costs more than the rest of a connection's set-up where the system is slow
// to make threads; handing work to a waiting one costs one event. A few wait, for a while: under
// Wine each parked thread holds about 1 MiB, so a program at rest holds no more than that.
constexpr int mostWaiting = 8;
constexpr DWORD waitForWorkMs = 30000;

struct Worker {
    HANDLE wake;  // auto-reset: set once per body handed over
    unsigned(__stdcall* body)(void*);
    void* argument;
};

std::mutex waitingLock;  // guards waiting and waitingCount
Worker* waiting[mostWaiting];
int waitingCount = 0;

// Takes the worker off the waiting list if it is still there; false when work was handed to it.
bool leaveWaiting(Worker* worker)
{
    std::lock_guard<std::mutex> guard(waitingLock);
    for (int i = 0; i < waitingCount; ++i) {
        if (waiting[i] == worker) {
            waiting[i] = waiting[--waitingCount];
            return true;
        }
    }
    return false;
}

bool joinWaiting(Worker* worker)
{
    std::lock_guard<std::mutex> guard(waitingLock);
    if (waitingCount == mostWaiting)
        return false;
    waiting[waitingCount++] = worker;
    return true;
}

unsigned __stdcall workerLoop(void* argument)
{
    auto* worker = static_cast<Worker*>(argument);
    for (;;) {
        worker->body(worker->argument);
        if (!joinWaiting(worker))
            break;
        if (WaitForSingleObject(worker->wake, waitForWorkMs) == WAIT_OBJECT_0)
            continue;
        if (leaveWaiting(worker))
            break;
        // Work was handed over just as the wait ran out; its wake-up is on its way.
        WaitForSingleObject(worker->wake, INFINITE);
    }
    CloseHandle(worker->wake);
    delete worker;
    return 0;
}

Worker* takeWaiting()
{
    std::lock_guard<std::mutex> guard(waitingLock);
    return waitingCount > 0 ? waiting[--waitingCount] : nullptr;
}

}  // namespace

bool runOnConnectionThread(unsigned(__stdcall* body)(void*), void* argument)
{
    if (Worker* worker = takeWaiting()) {
        worker->body = body;
        worker->argument = argument;
        SetEvent(worker->wake);
        return true;
    }
    auto* worker = new (std::nothrow) Worker{CreateEventA(nullptr, FALSE, FALSE, nullptr), body, argument};
    if (worker == nullptr)
        return false;
    uintptr_t thread = 0;
    if (worker->wake != nullptr)
        thread = _beginthreadex(nullptr, workerStackReservation, workerLoop, worker,
                                STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) {
        if (worker->wake != nullptr)
            CloseHandle(worker->wake);
        delete worker;
        return false;
    }
    // Nobody waits for a connection's thread.
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    return true;
}
