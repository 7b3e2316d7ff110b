// Whether Windows starts Quillor when the user signs in: the "Quillor" value of the user's Run key.
#include "persistence/sign_in_start.h"

#include "persistence/registry_key.h"

#include <string>
#include <vector>

namespace {

const char runKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t runValue[] = L"Quillor";
// The longest path the wide calls take.
constexpr DWORD longestPath = 32768;

// The running program's path, quoted as Windows wants a path with spaces in it to be; empty when
// the path would not fit, since one cut short would start nothing, or something else. Wide, so
// that a folder with any letters in its name comes out as it is.
std::wstring quotedProgramPath()
{
    std::vector<wchar_t> path(longestPath);
    DWORD length = GetModuleFileNameW(nullptr, path.data(), longestPath);
    if (length == 0 || length == longestPath)
        return {};
    return L"\"" + std::wstring(path.data(), length) + L"\"";
}

}  // namespace

bool startsAtSignIn()
{
    RegistryKey key(runKey, KEY_QUERY_VALUE, false);
    return key.handle() != nullptr
           && RegQueryValueExW(key.handle(), runValue, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool setStartAtSignIn(bool start)
{
    RegistryKey key(runKey, KEY_SET_VALUE, true);
    if (key.handle() == nullptr)
        return false;
    if (!start) {
        LSTATUS result = RegDeleteValueW(key.handle(), runValue);
        return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
    }
    std::wstring command = quotedProgramPath();
    return !command.empty()
           && RegSetValueExW(key.handle(), runValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                             static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)))
                  == ERROR_SUCCESS;
}
