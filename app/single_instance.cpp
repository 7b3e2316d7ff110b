// Finds the running Quillor through a named mutex and a mark on its main window.
#include "app/single_instance.h"

#include "resources/resource.h"

#include <cstring>

namespace {

// "Local\" keeps the name within the user's session.
constexpr char mutexName[] = "Local\\Quillor.SingleInstance";
constexpr char windowMark[] = "Quillor.MainWindow";
// The running one may still be starting (its window appears after its saved mappings listen) or
// ending (its window is gone while it saves and closes its ports); either takes a few seconds.
constexpr int handOverAttempts = 200;
constexpr DWORD handOverPauseMs = 50;

BOOL CALLBACK findMarkedWindow(HWND window, LPARAM found)
{
    if (!GetPropA(window, windowMark))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

HWND markedWindow()
{
    HWND found = nullptr;
    EnumWindows(findMarkedWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace

SingleInstance::SingleInstance()
{
    // Owned by the UI thread for the whole run, so a later start can wait for this one to end.
    mutex = CreateMutexA(nullptr, TRUE, mutexName);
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

void SingleInstance::showRunningWindow() const
{
    if (running == nullptr)
        return;
    // This process was started by the user and may raise a window; it passes that right on.
    DWORD processId = 0;
    GetWindowThreadProcessId(running, &processId);
    AllowSetForegroundWindow(processId);
    PostMessageA(running, WM_COMMAND, IDM_SHOW_WINDOW, 0);
}

void SingleInstance::markMainWindow(HWND window) const
{
    SetPropA(window, windowMark, reinterpret_cast<HANDLE>(1));
}
