// A key of the current user's registry, open for one operation and closed on every path.
#pragma once

#include <windows.h>

class RegistryKey {
public:
    // Opens the key under HKEY_CURRENT_USER; with create, makes it first when it is missing.
    RegistryKey(const char* path, REGSAM access, bool create);
    ~RegistryKey();

    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Null when the key could not be opened.
    HKEY handle() const { return opened; }
    // What the registry answered to the opening.
    LSTATUS status() const { return result; }

private:
    HKEY opened = nullptr;
    LSTATUS result = ERROR_SUCCESS;
};
