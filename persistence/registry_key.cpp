// A key of the current user's registry, open for one operation and closed on every path.
#include "persistence/registry_key.h"

RegistryKey::RegistryKey(const char* path, REGSAM access, bool create)
{
    if (create) {
        char emptyClass[] = "";
        result = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, emptyClass, REG_OPTION_NON_VOLATILE, access, nullptr,
                                 &opened, nullptr);
    } else {
        result = RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, access, &opened);
    }
    if (result != ERROR_SUCCESS)
        opened = nullptr;
}

RegistryKey::~RegistryKey()
{
    if (opened != nullptr)
        RegCloseKey(opened);
}
