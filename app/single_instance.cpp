// Finds the running Quillor of the same store through a named mutex and a mark on its main window.
#include "app/single_instance.h"

#include "resources/resource.h"

#include <cstdint>
#include <vector>

namespace {

// "Local\" keeps the name within the user's session. The registry's names are those of earlier
// builds, so that a new installed copy still finds a running older one.
constexpr wchar_t registryMutexName[] = L"Local\\Quillor.SingleInstance";
constexpr wchar_t registryWindowMark[] = L"Quillor.MainWindow";
constexpr wchar_t fileMutexPrefix[] = L"Local\\Quillor.SingleInstance.File.";
constexpr wchar_t fileWindowPrefix[] = L"Quillor.MainWindow.File.";
// The running one may still be starting (its window appears after its saved mappings listen) or
// ending (its window is gone while it saves and closes its ports); either takes a few seconds.
constexpr int handOverAttempts = 200;
constexpr DWORD handOverPauseMs = 50;

struct Search {
    const wchar_t* mark;
    HWND found = nullptr;
};

BOOL CALLBACK findMarkedWindow(HWND window, LPARAM search)
{
    auto& looking = *reinterpret_cast<Search*>(search);
    if (!GetPropW(window, looking.mark))
        return TRUE;
    looking.found = window;
    return FALSE;
}

// The path as Windows resolves it: long names for short ones, and the folder's final path where
// the folder can be opened, so that a drive letter made with subst or a junction names the same.
std::wstring resolvedPath(const std::wstring& path)
{
    std::vector<wchar_t> buffer(32768);
    DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    std::wstring full = length > 0 && length < buffer.size() ? std::wstring(buffer.data(), length) : path;
    std::size_t end = full.find_last_of(L"\\/");
    if (end == std::wstring::npos)
        return full;
    std::wstring folder = full.substr(0, end), name = full.substr(end + 1);
    HANDLE opened = CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened != INVALID_HANDLE_VALUE) {
        length = GetFinalPathNameByHandleW(opened, buffer.data(), static_cast<DWORD>(buffer.size()), VOLUME_NAME_DOS);
        CloseHandle(opened);
        if (length > 0 && length < buffer.size())
            return std::wstring(buffer.data(), length) + L"\\" + name;
    }
    length = GetLongPathNameW(full.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    return length > 0 && length < buffer.size() ? std::wstring(buffer.data(), length) : full;
}

}  // namespace

std::wstring storeNameOf(const std::wstring& portableFile)
{
    std::wstring path = resolvedPath(portableFile);
    // Windows' file names differ only in case where they differ at all.
    if (!path.empty())
        CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    // A name of fixed length, which a mutex's and a property's names take whatever the path's
    // length: FNV-1a of the path's UTF-16 units, 64 bits.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (wchar_t unit : path) {
        hash ^= static_cast<std::uint16_t>(unit);
        hash *= 0x100000001b3ULL;
    }
    wchar_t text[17];
    wsprintfW(text, L"%08lX%08lX", static_cast<unsigned long>(hash >> 32), static_cast<unsigned long>(hash & 0xFFFFFFFFu));
    return text;
}

SingleInstance::SingleInstance(const std::optional<std::wstring>& portableFile)
{
    if (portableFile) {
        std::wstring store = storeNameOf(*portableFile);
        mutexName = fileMutexPrefix + store;
        windowMark = fileWindowPrefix + store;
    } else {
        mutexName = registryMutexName;
        windowMark = registryWindowMark;
    }
    // Owned by the UI thread for the whole run, so a later start can wait for this one to end.
    mutex = CreateMutexW(nullptr, TRUE, mutexName.c_str());
    // Only an existing mutex means another Quillor: without one at all, running beats not running.
    if (mutex == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) {
        owned = mutex != nullptr;
        return;
    }
    for (int attempt = 0; attempt < handOverAttempts; ++attempt) {
        if ((running = markedWindow()) != nullptr)
            return;
        // The mutex comes free once the other has saved its settings and closed its ports, so
        // that this one loads what that one wrote. An abandoned mutex is just as free.
        DWORD waited = WaitForSingleObject(mutex, handOverPauseMs);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
            owned = true;
            return;
        }
    }
}

SingleInstance::~SingleInstance()
{
    if (owned)
        ReleaseMutex(mutex);
    if (mutex)
        CloseHandle(mutex);
}

HWND SingleInstance::markedWindow() const
{
    Search search{windowMark.c_str()};
    EnumWindows(findMarkedWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void SingleInstance::showRunningWindow() const
{
    if (running == nullptr)
        return;
    // This process was started by the user and may raise a window; it passes that right on.
    DWORD processId = 0;
    GetWindowThreadProcessId(running, &processId);
    AllowSetForegroundWindow(processId);
    PostMessageW(running, WM_COMMAND, IDM_SHOW_WINDOW, 0);
}

void SingleInstance::markMainWindow(HWND window) const
{
    SetPropW(window, windowMark.c_str(), reinterpret_cast<HANDLE>(1));
}
