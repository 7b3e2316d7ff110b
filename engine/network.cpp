// Process-wide start of Windows Sockets.
#include "engine/network.h"

#include <winsock2.h>

bool networkStartup()
{
    WSADATA data;
    return WSAStartup(0x0101, &data) == 0;
}
