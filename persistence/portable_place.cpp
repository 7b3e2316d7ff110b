// Whether this run of Quillor is portable: its settings in Quillor.json beside Quillor.exe.
#include "persistence/portable_place.h"

#include "persistence/program_path.h"

#include <windows.h>

namespace {

constexpr wchar_t fileName[] = L"Quillor.json";

// Where the file would be for the running program; empty when its path could not be had whole.
std::wstring besideTheProgram()
{
    std::wstring program = programPath();
    std::size_t end = program.find_last_of(L"\\/");
    return end == std::wstring::npos ? std::wstring() : program.substr(0, end + 1) + fileName;
}

std::optional<std::wstring> lookBesideTheProgram()
{
    std::wstring path = besideTheProgram();
    DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return path;
}

}  // namespace

const std::optional<std::wstring>& portableSettingsFile()
{
    static const std::optional<std::wstring> path = lookBesideTheProgram();
    return path;
}
