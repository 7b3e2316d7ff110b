// A watch on the computer's network addresses.
#include "app/address_watch.h"

#include "ui/window_messages.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>

namespace {

// On a thread of the system's; the window does the work on the UI thread.
void WINAPI addressesChanged(void* window, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE type)
{
    // The first notice only says that the watch has begun, and is not asked for anyway.
    if (type != MibInitialNotification)
        PostMessageW(static_cast<HWND>(window), addressesChangedMessage, 0, 0);
}

}  // namespace

AddressWatch::AddressWatch(HWND window)
{
    if (NotifyIpInterfaceChange(AF_UNSPEC, addressesChanged, window, FALSE, &notification) != NO_ERROR)
        notification = nullptr;
}

AddressWatch::~AddressWatch()
{
    if (notification != nullptr)
        CancelMibChangeNotify2(notification);
}
