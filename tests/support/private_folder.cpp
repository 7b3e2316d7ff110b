// A folder of a test's own, and %LOCALAPPDATA% pointed at it.
#include "tests/support/private_folder.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<int> made{0};

}  // namespace

PrivateLocalAppData::PrivateLocalAppData()
{
    wchar_t temp[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, temp);
    folder = std::wstring(temp) + L"quillor-test-" + std::to_wstring(GetCurrentProcessId()) + L"-"
             + std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++made);
    CreateDirectoryW(folder.c_str(), nullptr);
    wchar_t value[MAX_PATH] = L"";
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value, MAX_PATH);
    hadBefore = length > 0 && length < MAX_PATH;
    before = value;
    SetEnvironmentVariableW(L"LOCALAPPDATA", folder.c_str());
}

PrivateLocalAppData::~PrivateLocalAppData()
{
    SetEnvironmentVariableW(L"LOCALAPPDATA", hadBefore ? before.c_str() : nullptr);
    removeTree(folder);
}
