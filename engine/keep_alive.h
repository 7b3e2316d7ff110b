// TCP keep-alive on a relayed connection's sockets, and how a peer that stopped answering shows.
#pragma once

#include <winsock2.h>

#include <cstdint>

// The first probe goes after a minute without a byte either way, then one every 10 seconds; the
// system gives up after its own number of unanswered probes (10 on Windows, 9 on Linux under
// Wine), so a vanished peer is found within about two and a half minutes of its last byte. A
// relayed connection turns it on once it has been quiet for a few seconds.
constexpr std::uint32_t keepAliveIdleMs = 60000;
constexpr std::uint32_t keepAliveIntervalMs = 10000;

// Turns keep-alive on for the socket with the times above; false when the system refused.
bool startKeepAlive(SOCKET socket);

// The error a call on a socket whose peer stopped answering keep-alive gives.
bool stoppedAnswering(int error);

// On an orderly end read from the socket: whether the system ended it because its peer stopped
// answering. Wine reads the socket's error when it records FD_CLOSE, so its receive then gives 0,
// and only the recorded close says why; on Windows the receive gives the error itself. Clears
// the network events recorded for the socket, which is done with by then.
bool endedForSilence(SOCKET socket);

#ifdef QUILLOR_TEST_HOOKS
// Shorter times, so that a test finds a silent peer within seconds; 0 and 0 restore the above.
void setKeepAliveTimes(std::uint32_t idleMs, std::uint32_t intervalMs);
#endif
