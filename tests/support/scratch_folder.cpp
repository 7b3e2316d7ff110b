// A folder of a test's own in the temp folder, and the bytes of the files in it.
#include "tests/support/scratch_folder.h"

#include <windows.h>

#include <fstream>
#include <iterator>

namespace {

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

ScratchFolder::~ScratchFolder()
{
    for (const std::wstring& name : names()) {
        std::wstring inside = file(name);
        SetFileAttributesW(inside.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(inside.c_str()))
            RemoveDirectoryW(inside.c_str());
    }
    RemoveDirectoryW(path.c_str());
}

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
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool writeFileBytes(const std::wstring& path, const std::string& bytes)
{
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
