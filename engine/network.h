// Process-wide start of Windows Sockets and the event that ends every accept thread.
#pragma once

#include <winsock2.h>

// Manual-reset, created by networkStartup, set once by signalShutdown, never reset or closed.
extern WSAEVENT shutdownEvent;

// False when Windows Sockets did not start or the event could not be made: no mapping can
// listen then, and each shows that it failed.
bool networkStartup();
void signalShutdown();
