// A top-level window of one process, found by its class and caption.
#include "tests/support/process_windows.h"

#include <string>

namespace {

struct WindowSearch {
    DWORD processId;
    const char* className;
    const char* caption;
    bool visibleOnly;
    HWND found;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM lParam)
{
    auto* search = reinterpret_cast<WindowSearch*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char caption[64] = "", className[64] = "";
    GetWindowTextA(window, caption, sizeof caption);
    GetClassNameA(window, className, sizeof className);
    if (owner != search->processId || std::string(className) != search->className
        || (search->caption != nullptr && std::string(caption) != search->caption)
        || (search->visibleOnly && !IsWindowVisible(window)))
        return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

HWND findWindowOf(DWORD processId, const char* className, const char* caption, bool visibleOnly)
{
    WindowSearch search{processId, className, caption, visibleOnly, nullptr};
    EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND shownMenuOf(DWORD processId)
{
    return findWindowOf(processId, "#32768", nullptr);
}
