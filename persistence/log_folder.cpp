// Where the log on disk is kept.
#include "persistence/log_folder.h"

#include "persistence/portable_place.h"

#include <shlobj.h>

std::wstring logFolder()
{
    // A portable Quillor keeps everything of its own beside the program, nothing in the profile.
    if (const std::optional<std::wstring>& portable = portableSettingsFile())
        return portable->substr(0, portable->find_last_of(L'\\'));
    // The variable first, as Windows sets it for the session; the shell's answer where it is unset.
    wchar_t base[MAX_PATH] = L"";
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", base, MAX_PATH);
    if ((length == 0 || length >= MAX_PATH)
        && SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base) != S_OK)
        return {};
    return std::wstring(base) + L"\\Quillor";
}

DWORD makeFolder(const std::wstring& folder)
{
    if (folder.empty())
        return ERROR_PATH_NOT_FOUND;
    if (CreateDirectoryW(folder.c_str(), nullptr))
        return ERROR_SUCCESS;
    DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS)
        return error;
    // A file of that name is no folder.
    DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_SUCCESS
                                                                                           : ERROR_ALREADY_EXISTS;
}
