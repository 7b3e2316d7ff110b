// Where "Replace my list" keeps the settings it replaces.
#include "persistence/import_backup.h"

#include "persistence/log_folder.h"
#include "persistence/settings_file_io.h"

namespace {

bool exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// before-import-YYYYMMDD-HHMMSS.json in the folder, local time; a second one within the second
// gets "-2", "-3" and so on after its time.
std::wstring freeName(const std::wstring& folder)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t stamp[32];
    wsprintfW(stamp, L"%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
              now.wSecond);
    const std::wstring start = folder + L"\\before-import-" + stamp;
    std::wstring path = start + L".json";
    for (unsigned more = 2; exists(path) && more < 1000; ++more)
        path = start + L"-" + std::to_wstring(more) + L".json";
    return path;
}

std::wstring folderOf(const std::wstring& path)
{
    return path.substr(0, path.find_last_of(L'\\'));
}

}  // namespace

std::wstring importBackupPath()
{
    const std::wstring folder = logFolder();
    return folder.empty() ? std::wstring() : freeName(folder);
}

DWORD writeImportBackup(std::wstring& path, std::string_view text)
{
    if (path.empty())
        return ERROR_PATH_NOT_FOUND;
    if (DWORD made = makeFolder(folderOf(path)); made != ERROR_SUCCESS)
        return made;
    if (exists(path))
        path = freeName(folderOf(path));
    return replaceWholeFile(path, text);
}
