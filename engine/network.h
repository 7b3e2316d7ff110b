// Process-wide start of Windows Sockets and the event that ends every accept thread.
#pragma once

#include <winsock2.h>

// Manual-reset, created by networkStartup, set once by signalShutdown, never reset or closed.
extern WSAEVENT shutdownEvent;

void networkStartup();
void signalShutdown();
