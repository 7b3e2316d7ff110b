// Every value under a key of the current user's registry, to compare before and after a change.
#include "tests/support/registry_snapshot.h"

#include <algorithm>

namespace {

std::string narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

void collect(HKEY key, const std::wstring& below, RegistrySnapshot& snapshot)
{
    snapshot.keys.push_back(below);
    std::vector<wchar_t> name(16384);
    std::vector<std::uint8_t> data(1 << 16);
    for (DWORD index = 0;; ++index) {
        DWORD nameSize = static_cast<DWORD>(name.size()), dataSize = static_cast<DWORD>(data.size()), type = 0;
        LSTATUS result = RegEnumValueW(key, index, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize);
        if (result == ERROR_MORE_DATA) {
            data.resize(dataSize);
            --index;
            continue;
        }
        if (result != ERROR_SUCCESS)
            break;
        snapshot.values[below + L"\\" + std::wstring(name.data(), nameSize)] =
            RegistryValue{type, std::vector<std::uint8_t>(data.begin(), data.begin() + dataSize)};
    }
    for (DWORD index = 0;; ++index) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key, index, name.data(), &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        std::wstring subkey(name.data(), nameSize);
        HKEY opened = nullptr;
        if (RegOpenKeyExW(key, subkey.c_str(), 0, KEY_READ, &opened) == ERROR_SUCCESS) {
            collect(opened, below + L"\\" + subkey, snapshot);
            RegCloseKey(opened);
        }
    }
}

}  // namespace

RegistrySnapshot registrySnapshot(const std::wstring& path)
{
    RegistrySnapshot snapshot;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return snapshot;
    snapshot.exists = true;
    collect(key, L"", snapshot);
    RegCloseKey(key);
    return snapshot;
}

std::string registryDifference(const RegistrySnapshot& before, const RegistrySnapshot& after)
{
    std::string lines;
    if (before.exists != after.exists)
        lines += std::string("the key ") + (after.exists ? "appeared" : "went") + "\n";
    for (const auto& [name, value] : after.values) {
        auto was = before.values.find(name);
        if (was == before.values.end())
            lines += "added " + narrow(name) + "\n";
        else if (!(was->second == value))
            lines += "changed " + narrow(name) + "\n";
    }
    for (const auto& [name, value] : before.values)
        if (!after.values.count(name))
            lines += "removed " + narrow(name) + "\n";
    for (const std::wstring& key : after.keys)
        if (std::find(before.keys.begin(), before.keys.end(), key) == before.keys.end())
            lines += "added key " + narrow(key) + "\n";
    return lines;
}
