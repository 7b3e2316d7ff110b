// A DLL of Windows' own, loaded at run time from the system directory.
#include "engine/system_library.h"

#include <string>

HMODULE loadSystemLibrary(const wchar_t* name)
{
    // A full path rather than LOAD_LIBRARY_SEARCH_SYSTEM32, which Windows 7 has only with an update.
    wchar_t directory[MAX_PATH];
    UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    std::wstring path(directory, length);
    path += L'\\';
    path += name;
    return LoadLibraryW(path.c_str());
}
