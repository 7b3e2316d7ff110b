// Kits left by ended connections for the next ones.
#include "engine/connection_kit.h"

#include <mutex>

namespace {

// As many as there are connection threads waiting for work: enough for clients that come one
// after another, and a program at rest holds only a handful of spare handles.
constexpr int mostKept = 8;

std::mutex keptLock;  // guards kept and keptCount
ConnectionKit kept[mostKept];
int keptCount = 0;

bool roomToKeep()
{
    std::lock_guard<std::mutex> guard(keptLock);
    return keptCount < mostKept;
}

}  // namespace

SOCKET openProxySocket(WSAEVENT proxyEvent)
{
    SOCKET made = socket(AF_INET, SOCK_STREAM, 0);
    if (made != INVALID_SOCKET && WSAEventSelect(made, proxyEvent, proxySocketEvents) != 0) {
        closesocket(made);
        made = INVALID_SOCKET;
    }
    return made;
}

ConnectionKit takeConnectionKit()
{
    {
        std::lock_guard<std::mutex> guard(keptLock);
        if (keptCount > 0)
            return kept[--keptCount];
    }
    // Auto-reset: the relay's wait resets the event it wakes on, and no call is spent on that.
    ConnectionKit kit;
    kit.clientEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    kit.proxyEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return kit;
}

void leaveConnectionKit(const ConnectionKit& kit)
{
    ConnectionKit left = kit;
    if (left.clientEvent != WSA_INVALID_EVENT && left.proxyEvent != WSA_INVALID_EVENT && roomToKeep()) {
        // Nothing can set the events after this: the sockets that recorded into them are closed,
        // and one that never connected records nothing.
        WSAResetEvent(left.clientEvent);
        WSAResetEvent(left.proxyEvent);
        if (left.proxySocket == INVALID_SOCKET)
            left.proxySocket = openProxySocket(left.proxyEvent);
        std::lock_guard<std::mutex> guard(keptLock);
        if (keptCount < mostKept) {
            kept[keptCount++] = left;
            return;
        }
    }
    if (left.proxySocket != INVALID_SOCKET)
        closesocket(left.proxySocket);
    if (left.proxyEvent != WSA_INVALID_EVENT)
        CloseHandle(left.proxyEvent);
    if (left.clientEvent != WSA_INVALID_EVENT)
        CloseHandle(left.clientEvent);
}
