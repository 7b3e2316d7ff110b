// Process-wide start of Windows Sockets and the event that ends every accept thread.
#include "engine/network.h"

WSAEVENT shutdownEvent = WSA_INVALID_EVENT;

void networkStartup()
{
    WSADATA data;
    WSAStartup(0x0101, &data);
    shutdownEvent = WSACreateEvent();
}

void signalShutdown()
{
    SetEvent(shutdownEvent);
}
