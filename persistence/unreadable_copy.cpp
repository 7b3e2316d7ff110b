// A registry value that could not be read, kept beside itself before anything writes over it.
#include "persistence/unreadable_copy.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr char copyMark[] = ".unreadable-";
constexpr int mostCopyNames = 100;
// Registry value names are at most 16383 characters long.
constexpr DWORD longestValueName = 16384;

// Value names here are plain ASCII.
std::wstring wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

struct RawValue {
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> bytes;
};

// Through the wide calls, which move the bytes of a text value as they are stored.
LSTATUS readRaw(HKEY key, const wchar_t* name, RawValue& value)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = 0;
        LSTATUS result = RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size);
        if (result != ERROR_SUCCESS)
            return result;
        value.bytes.resize(size);
        result = RegQueryValueExW(key, name, nullptr, &value.type, value.bytes.data(), &size);
        // Another program may have changed it between the two calls.
        if (result == ERROR_MORE_DATA)
            continue;
        if (result == ERROR_SUCCESS)
            value.bytes.resize(size);
        return result;
    }
    return ERROR_MORE_DATA;
}

// The name of a copy of this value from an earlier start that holds the same type and bytes.
std::wstring earlierCopy(HKEY key, const std::wstring& prefix, const RawValue& value)
{
    std::vector<wchar_t> name(longestValueName);
    for (DWORD index = 0;; ++index) {
        DWORD length = longestValueName;
        LSTATUS result = RegEnumValueW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            return {};
        if (result != ERROR_SUCCESS)
            continue;
        std::wstring found(name.data(), length);
        RawValue copy;
        if (found.rfind(prefix, 0) == 0 && readRaw(key, found.c_str(), copy) == ERROR_SUCCESS
            && copy.type == value.type && copy.bytes == value.bytes)
            return found;
    }
}

}  // namespace

UnreadableCopy keepUnreadableCopy(HKEY key, const char* name)
{
    UnreadableCopy kept;
    RawValue value;
    kept.failure = readRaw(key, wide(name).c_str(), value);
    if (kept.failure != ERROR_SUCCESS)
        return kept;
    const std::wstring prefix = wide(name) + wide(copyMark);
    std::wstring earlier = earlierCopy(key, prefix, value);
    if (!earlier.empty()) {
        kept.name = std::string(earlier.begin(), earlier.end());
        return kept;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    for (int attempt = 1; attempt <= mostCopyNames; ++attempt) {
        std::string copy = name + std::string(copyMark) + stamp;
        if (attempt > 1)
            copy += "-" + std::to_string(attempt);
        LSTATUS there = RegQueryValueExW(key, wide(copy).c_str(), nullptr, nullptr, nullptr, nullptr);
        if (there == ERROR_SUCCESS)
            continue;
        if (there != ERROR_FILE_NOT_FOUND) {
            kept.failure = there;
            return kept;
        }
        kept.failure = RegSetValueExW(key, wide(copy).c_str(), 0, value.type, value.bytes.data(),
                                      static_cast<DWORD>(value.bytes.size()));
        if (kept.failure == ERROR_SUCCESS) {
            kept.name = copy;
            kept.made = true;
        }
        return kept;
    }
    kept.failure = ERROR_ALREADY_EXISTS;
    return kept;
}
