// Helpers that find Quillor's dialogs and drive them with messages, every wait bounded.
#include "tests/ui/ui_harness.h"

#include "app/app_state.h"
#include "tests/support/loopback.h"
#include "tests/support/wait.h"

#include <commctrl.h>

#include <atomic>
#include <mutex>

namespace {

struct Search {
    const char* caption;
    HWND found;
};

BOOL CALLBACK matchCaption(HWND window, LPARAM lParam)
{
    auto* search = reinterpret_cast<Search*>(lParam);
    char caption[256] = "";
    char className[64] = "";
    GetWindowTextA(window, caption, sizeof caption);
    GetClassNameA(window, className, sizeof className);
    if (std::string(className) == "#32770" && std::string(caption) == search->caption && IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// A private message that a subclassed dialog answers by raising a flag.
constexpr UINT flushMessage = WM_APP + 0x51;
std::atomic<bool> flushed{false};
WNDPROC originalProc = nullptr;
std::mutex flushLock;  // guards originalProc while one flush runs

LRESULT CALLBACK flushProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == flushMessage) {
        flushed = true;
        return 0;
    }
    return CallWindowProcA(originalProc, window, message, wParam, lParam);
}

}  // namespace

void startUiOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        startNetworkOnce();
        appInstance = GetModuleHandleA(nullptr);
        InitCommonControls();
    });
}

bool pumpUntil(const std::function<bool()>& condition, unsigned limitMs)
{
    return waitUntil(
        [&] {
            MSG message;
            for (int i = 0; i < 100 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            return condition();
        },
        limitMs);
}

HWND findDialog(DWORD threadId, const char* caption)
{
    Search search{caption, nullptr};
    EnumThreadWindows(threadId, matchCaption, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string itemText(HWND dialog, int id)
{
    char text[1024] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

void setItemText(HWND dialog, int id, const char* text)
{
    SetDlgItemTextA(dialog, id, text);
}

void flushDialog(HWND dialog)
{
    std::lock_guard<std::mutex> hold(flushLock);
    flushed = false;
    originalProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(flushProc)));
    PostMessageA(dialog, flushMessage, 0, 0);
    waitUntil([] { return flushed.load(); });
    SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(originalProc));
}

DialogDriver::DialogDriver(const char* caption, std::function<void(HWND)> script)
{
    DWORD uiThread = GetCurrentThreadId();
    std::string wanted = caption;
    thread = std::thread([this, uiThread, wanted, script] {
        HWND dialog = nullptr;
        if (!waitUntil([&] { return (dialog = findDialog(uiThread, wanted.c_str())) != nullptr; }))
            return;
        found = true;
        script(dialog);
        auto ended = [dialog] { return !IsWindow(dialog) || !IsWindowVisible(dialog); };
        if (!waitUntil(ended))
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
}

DialogDriver::~DialogDriver()
{
    if (thread.joinable())
        thread.join();
}

bool DialogDriver::ran()
{
    if (thread.joinable())
        thread.join();
    return found;
}
