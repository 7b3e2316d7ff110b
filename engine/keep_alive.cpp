// TCP keep-alive on a relayed connection's sockets, and how a peer that stopped answering shows.
#include "engine/keep_alive.h"

#include <mstcpip.h>

#include <atomic>

namespace {

#ifdef QUILLOR_TEST_HOOKS
std::atomic<std::uint32_t> idleOverride{0};
std::atomic<std::uint32_t> intervalOverride{0};
#endif

}  // namespace

bool startKeepAlive(SOCKET socket)
{
    tcp_keepalive values = {};
    values.onoff = 1;
    values.keepalivetime = keepAliveIdleMs;
    values.keepaliveinterval = keepAliveIntervalMs;
#ifdef QUILLOR_TEST_HOOKS
    if (std::uint32_t idle = idleOverride.load(); idle != 0) {
        values.keepalivetime = idle;
        values.keepaliveinterval = intervalOverride.load();
    }
#endif
    DWORD returned = 0;
    return WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr) == 0;
}

bool stoppedAnswering(int error)
{
    // Windows says WSAENETRESET for a connection that keep-alive found broken; Wine passes on
    // Linux's ETIMEDOUT.
    return error == WSAENETRESET || error == WSAETIMEDOUT;
}

bool endedForSilence(SOCKET socket)
{
    WSANETWORKEVENTS recorded = {};
    return WSAEnumNetworkEvents(socket, nullptr, &recorded) == 0 && (recorded.lNetworkEvents & FD_CLOSE) != 0
           && stoppedAnswering(recorded.iErrorCode[FD_CLOSE_BIT]);
}

#ifdef QUILLOR_TEST_HOOKS
void setKeepAliveTimes(std::uint32_t idleMs, std::uint32_t intervalMs)
{
    intervalOverride = intervalMs;
    idleOverride = idleMs;
}
#endif
