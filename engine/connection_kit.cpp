// What a relayed connection leaves for the next one on the same worker.
#include "engine/connection_kit.h"

#include "engine/socks_client.h"

namespace {

// Auto-reset: a wait that wakes on it also resets it, and no call is spent on that.
HANDLE newEvent()
{
    return CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

}  // namespace

bool ConnectionKit::make()
{
    clientEvent.reset(newEvent());
    proxyEvent.reset(newEvent());
    return clientEvent.valid() && proxyEvent.valid();
}

void ConnectionKit::readyForNext()
{
    // The sockets that recorded into the events are closed by now, so once they are reset no
    // notice of theirs can come back.
    ResetEvent(clientEvent.get());
    ResetEvent(proxyEvent.get());
    if (!proxySocket.valid())
        proxySocket = openProxySocket(proxyEvent.get(), proxyFamily);
}
