// The threads that relayed connections run on, each with what its last connection left for the next.
#include "engine/connection_worker.h"

#include "engine/network.h"
#include "engine/test_hooks.h"
#include "engine/threads.h"

#include <process.h>

#include <mutex>
#include <new>

namespace {

// A few wait, for a while: enough for clients that come one after another, and under Wine each
// parked thread holds about 1 MiB, so a program at rest holds no more than that.
constexpr int mostParked = 8;
constexpr DWORD parkedForMs = 30000;

// Guards parked and parkedWorkers. A worker is taken out of parked under it, so only one caller
// can ever hand a task to a parked worker, and a worker that leaves is never handed one.
std::mutex parkedLock;
ConnectionWorker* parked[mostParked];
int parkedWorkers = 0;

std::atomic<int> existingWorkers{0};

}  // namespace

ConnectionWorker::ConnectionWorker()
{
    ++existingWorkers;
}

ConnectionWorker::~ConnectionWorker()
{
    --existingWorkers;
}

bool ConnectionWorker::start(ConnectionTask* given)
{
    ConnectionWorker* worker = nullptr;
    {
        std::lock_guard<std::mutex> guard(parkedLock);
        if (parkedWorkers > 0)
            worker = parked[--parkedWorkers];
    }
    if (worker != nullptr) {
        worker->task = given;
        SetEvent(worker->wake.get());
        return true;
    }

    worker = new (std::nothrow) ConnectionWorker;
    if (worker == nullptr)
        return false;
    worker->wake.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!worker->wake.valid() || !worker->kit.make()) {
        delete worker;
        return false;
    }
    // Nothing but this call knows the new worker until its thread parks it, and its thread cannot
    // do that before it has run the task: so the task is in place before the thread exists, and
    // nothing here touches the worker once the thread has been made.
    worker->task = given;
    uintptr_t thread = _beginthreadex(nullptr, workerStackReservation, loop, worker,
                                      STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    pauseAt(PausePoint::workerThreadMade);
    if (thread == 0) {
        delete worker;
        return false;
    }
    // Nobody waits for a connection's thread.
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    return true;
}

int ConnectionWorker::parkedCount()
{
    std::lock_guard<std::mutex> guard(parkedLock);
    return parkedWorkers;
}

int ConnectionWorker::workerCount()
{
    return existingWorkers;
}

unsigned __stdcall ConnectionWorker::loop(void* argument)
{
    auto* worker = static_cast<ConnectionWorker*>(argument);
    // At Exit the shutdown event sends the parked workers away.
    HANDLE waits[2] = {worker->wake.get(), shutdownEvent};
    for (;;) {
        worker->task.exchange(nullptr)->run(worker->kit);
        if (!worker->park())
            break;
        if (WaitForMultipleObjects(2, waits, FALSE, parkedForMs) == WAIT_OBJECT_0)
            continue;
        if (worker->unpark())
            break;
        // A task was handed over just as the wait ended; its wake-up is on its way.
        WaitForSingleObject(worker->wake.get(), INFINITE);
    }
    delete worker;
    return 0;
}

bool ConnectionWorker::park()
{
    {
        std::lock_guard<std::mutex> guard(parkedLock);
        if (parkedWorkers == mostParked)
            return false;
    }
    // Made off the next client's path, and outside the lock: it costs calls into the system.
    kit.readyForNext();
    std::lock_guard<std::mutex> guard(parkedLock);
    if (parkedWorkers == mostParked)
        return false;
    parked[parkedWorkers++] = this;
    return true;
}

bool ConnectionWorker::unpark()
{
    std::lock_guard<std::mutex> guard(parkedLock);
    for (int i = 0; i < parkedWorkers; ++i) {
        if (parked[i] == this) {
            parked[i] = parked[--parkedWorkers];
            return true;
        }
    }
    return false;
}
