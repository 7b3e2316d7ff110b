// A watch on the computer's network addresses: each change posts addressesChangedMessage to the
// window, which then checks the mappings as it does after sleep.
#pragma once

#include <windows.h>

class AddressWatch {
public:
    // Watches from now on; nothing is posted when the system cannot watch.
    explicit AddressWatch(HWND window);
    // After this returns no notice comes any more.
    ~AddressWatch();
    AddressWatch(const AddressWatch&) = delete;
    AddressWatch& operator=(const AddressWatch&) = delete;

private:
    HANDLE notification = nullptr;
};
