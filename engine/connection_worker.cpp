// The threads that relayed connections run on, each with what its last connection left for the next.
#include "engine/connection_worker.h"

#include "engine/relay_connection.h"
#include "engine/threads.h"

#include <process.h>

#include <mutex>
#include <new>

namespace {

// A few wait, for a while: enough for clients that come one after another, and under Wine each
// parked thread holds about 1 MiB, so a program at rest holds no more than that.
constexpr int mostParked = 8;
constexpr DWORD parkedForMs = 30000;

std::mutex parkedLock;  // guards parked and parkedCount
ConnectionWorker* parked[mostParked];
int parkedCount = 0;

// Auto-reset: a wait that wakes on it also resets it, and no call is spent on that.
HANDLE newEvent()
{
    return CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

}  // namespace

SocketHandle openProxySocket(HANDLE proxyEvent)
{
    SocketHandle made(socket(AF_INET, SOCK_STREAM, 0));
    if (made.valid() && WSAEventSelect(made.get(), proxyEvent, proxySocketEvents) != 0)
        made.reset();
    return made;
}

ConnectionWorker* ConnectionWorker::take()
{
    {
        std::lock_guard<std::mutex> guard(parkedLock);
        if (parkedCount > 0)
            return parked[--parkedCount];
    }
    auto* worker = new (std::nothrow) ConnectionWorker;
    if (worker == nullptr)
        return nullptr;
    worker->wake.reset(newEvent());
    worker->kit.clientEvent.reset(newEvent());
    worker->kit.proxyEvent.reset(newEvent());
    if (!worker->wake.valid() || !worker->kit.clientEvent.valid() || !worker->kit.proxyEvent.valid()) {
        delete worker;
        return nullptr;
    }
    return worker;
}

bool ConnectionWorker::run(RelayConnection* given)
{
    connection = given;
    if (started) {
        SetEvent(wake.get());
        return given != nullptr;
    }
    uintptr_t thread = 0;
    if (given != nullptr)
        thread = _beginthreadex(nullptr, workerStackReservation, loop, this, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                nullptr);
    if (thread == 0) {
        delete this;
        return false;
    }
    started = true;
    // Nobody waits for a connection's thread.
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    return true;
}

unsigned __stdcall ConnectionWorker::loop(void* argument)
{
    auto* worker = static_cast<ConnectionWorker*>(argument);
    while (worker->connection != nullptr) {
        worker->kit = RelayConnection::connectionLoop(worker->connection);
        worker->connection = nullptr;
        if (!worker->park())
            break;
        if (WaitForSingleObject(worker->wake.get(), parkedForMs) == WAIT_OBJECT_0)
            continue;
        if (worker->unpark())
            break;
        // A connection was handed over just as the wait ran out; its wake-up is on its way.
        WaitForSingleObject(worker->wake.get(), INFINITE);
    }
    delete worker;
    return 0;
}

bool ConnectionWorker::park()
{
    {
        std::lock_guard<std::mutex> guard(parkedLock);
        if (parkedCount == mostParked)
            return false;
    }
    // The sockets that recorded into the events are closed by now, so no stale notice is left
    // once they are reset, and the socket towards the server is made here, off the next
    // client's path.
    ResetEvent(kit.clientEvent.get());
    ResetEvent(kit.proxyEvent.get());
    if (!kit.proxySocket.valid())
        kit.proxySocket = openProxySocket(kit.proxyEvent.get());
    std::lock_guard<std::mutex> guard(parkedLock);
    if (parkedCount == mostParked)
        return false;
    parked[parkedCount++] = this;
    return true;
}

bool ConnectionWorker::unpark()
{
    std::lock_guard<std::mutex> guard(parkedLock);
    for (int i = 0; i < parkedCount; ++i) {
        if (parked[i] == this) {
            parked[i] = parked[--parkedCount];
            return true;
        }
    }
    return false;
}
