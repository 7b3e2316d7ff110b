// Every value under a key of the current user's registry, to compare before and after a change.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct RegistryValue {
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
    bool operator==(const RegistryValue&) const = default;
};

struct RegistrySnapshot {
    bool exists = false;
    // By the value's path below the key, "subkey\...\name"; the subkeys without values are named
    // too, with no value of their own.
    std::map<std::wstring, RegistryValue> values;
    std::vector<std::wstring> keys;
    bool operator==(const RegistrySnapshot&) const = default;
};

// Under HKEY_CURRENT_USER\path, HKCU\Software\Quillor unless told, with all its subkeys.
RegistrySnapshot registrySnapshot(const std::wstring& path = L"Software\\Quillor");

// The lines where the two differ, for a failure to show.
std::string registryDifference(const RegistrySnapshot& before, const RegistrySnapshot& after);
