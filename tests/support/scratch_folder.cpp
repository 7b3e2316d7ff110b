// A folder of a test's own in the temp folder, and the bytes of the files in it.
#include "tests/support/scratch_folder.h"

#include <windows.h>

#include <algorithm>
#include <fstream>

namespace {

// Gives a test its own folder under the temp path, and reads, lists, writes and deletes files
// there through wide-character paths. The constructor makes the folder and the destructor hands it
// to removeTree, which works through subfolders by calling itself. The process id and a running
// number in the name keep test processes and folders apart.
std::wstring madeFolder(const std::wstring& name)
{
    static int made = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring path = std::wstring(temp) + L"Quillor " + name + L" \u00fc " + std::to_wstring(GetCurrentProcessId())
                        + L"-" + std::to_wstring(++made);
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

}  // namespace

ScratchFolder::ScratchFolder(const std::wstring& name) : path(madeFolder(name)) {}

// A program still holding a file can keep it from being deleted, so a Program should be declared
// after the folder and thus be destroyed first.
ScratchFolder::~ScratchFolder()
{
    removeTree(path);
}

// The order is the file system's own; filesIn is the one that sorts.
std::vector<std::wstring> ScratchFolder::names() const
{
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..")
            found.push_back(name);
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return found;
}

std::string fileBytes(const std::wstring& path)
{
    // Sharing write and delete lets the open succeed beside a writer, and lets others rename or
    // delete the file meanwhile.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes;
    char chunk[65536];
    DWORD read = 0;
    // A successful read of 0 bytes marks the end of the file.
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0)
        bytes.append(chunk, read);
    CloseHandle(file);
    return bytes;
}

std::vector<std::wstring> filesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

void removeTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            // Following these two would lead back into this folder and up into its parent.
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = folder + L"\\" + name;
            // DeleteFileW refuses a read-only file, so the attribute is cleared first.
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(search, &found));
        // The search holds the folder open, so it is closed before the folder itself is removed.
        FindClose(search);
    }
    SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(folder.c_str());
}

bool writeFileBytes(const std::wstring& path, const std::string& bytes)
{
    // Binary mode keeps line feeds from being turned into CR LF.
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
