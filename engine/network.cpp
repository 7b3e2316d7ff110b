// Process-wide start of Windows Sockets and the event that ends every accept thread.
#include "engine/network.h"

WSAEVENT shutdownEvent = WSA_INVALID_EVENT;

bool networkStartup()
{
    WSADATA data;
    bool started = WSAStartup(0x0101, &data) == 0;
    shutdownEvent = WSACreateEvent();
    return started && shutdownEvent != WSA_INVALID_EVENT;
}

void signalShutdown()
{
    SetEvent(shutdownEvent);
}
