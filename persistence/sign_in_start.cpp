// Whether Windows starts Quillor when the user signs in: the "Quillor" value of the user's Run key.
#include "persistence/sign_in_start.h"

#include "persistence/program_path.h"
#include "persistence/registry_key.h"

#include <string>

namespace {

const char runKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t runValue[] = L"Quillor";

// The running program's path, quoted as Windows wants a path with spaces in it to be; empty when
// there is no whole path, since one cut short would start nothing, or something else.
std::wstring quotedProgramPath()
{
    std::wstring path = programPath();
    return path.empty() ? path : L"\"" + path + L"\"";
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
