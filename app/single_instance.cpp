// Finds the running Quillor through a named mutex and a mark on its main window.
#include "app/single_instance.h"

#include "resources/resource.h"

#include <cstring>

namespace {

// "Local\" keeps the name within the user's session.
constexpr char mutexName[] = "Local\\Quillor.SingleInstance";
constexpr char windowMark[] = "Quillor.MainWindow";
// The running one may still be starting: its window appears after its saved mappings listen.
constexpr int findAttempts = 200;
constexpr DWORD findPauseMs = 50;

BOOL CALLBACK findMarkedWindow(HWND window, LPARAM found)
{
    if (!GetPropA(window, windowMark))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

HWND runningMainWindow()
{
    for (int attempt = 0; attempt < findAttempts; ++attempt) {
        HWND found = nullptr;
        EnumWindows(findMarkedWindow, reinterpret_cast<LPARAM>(&found));
        if (found)
            return found;
        Sleep(findPauseMs);
    }
    return nullptr;
}

}  // namespace

SingleInstance::SingleInstance()
{
    mutex = CreateMutexA(nullptr, FALSE, mutexName);
    first = mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
}

SingleInstance::~SingleInstance()
{
    if (mutex)
        CloseHandle(mutex);
}

void SingleInstance::markMainWindow(HWND window) const
{
    SetPropA(window, windowMark, reinterpret_cast<HANDLE>(1));
}

void SingleInstance::showRunningInstance() const
{
    HWND window = runningMainWindow();
    if (!window)
        return;
    // This process was started by the user and may raise a window; it passes that right on.
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    AllowSetForegroundWindow(processId);
    PostMessageA(window, WM_COMMAND, IDM_SHOW_WINDOW, 0);
}
