// Whether Windows starts Quillor when the user signs in: the "Quillor" value of the user's Run key.
#include "persistence/sign_in_start.h"

#include "persistence/registry_key.h"

#include <string>

namespace {

const char runKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char runValue[] = "Quillor";

// The running program's path, quoted as Windows wants a path with spaces in it to be; empty when
// the path would not fit, since one cut short would start nothing, or something else.
std::string quotedProgramPath()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length == sizeof path)
        return {};
    return std::string("\"") + path + "\"";
}

}  // namespace

bool startsAtSignIn()
{
    RegistryKey key(runKey, KEY_QUERY_VALUE, false);
    return key.handle() != nullptr
           && RegQueryValueExA(key.handle(), runValue, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool setStartAtSignIn(bool start)
{
    RegistryKey key(runKey, KEY_SET_VALUE, true);
    if (key.handle() == nullptr)
        return false;
    if (!start) {
        LSTATUS result = RegDeleteValueA(key.handle(), runValue);
        return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
    }
    std::string command = quotedProgramPath();
    return !command.empty()
           && RegSetValueExA(key.handle(), runValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                             static_cast<DWORD>(command.size() + 1))
                  == ERROR_SUCCESS;
}
