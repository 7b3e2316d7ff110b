// The running program's own full path, as Windows gives it.
#include "persistence/program_path.h"

#include <windows.h>

#include <vector>

std::wstring programPath()
{
    std::vector<wchar_t> path(longestPath);
    DWORD length = GetModuleFileNameW(nullptr, path.data(), longestPath);
    if (length == 0 || length == longestPath)
        return {};
    return std::wstring(path.data(), length);
}
