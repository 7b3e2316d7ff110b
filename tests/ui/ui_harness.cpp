// Helpers that find Quillor's dialogs and drive them with messages, every wait bounded.
#include "tests/ui/ui_harness.h"

#include "app/app_state.h"
#include "tests/support/loopback.h"
#include "tests/support/mouse_input.h"
#include "tests/support/wait.h"
#include "ui/field_message.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <vector>

namespace {

struct Search {
    const char* caption;
    HWND found;
};

BOOL CALLBACK collectVisibleDialog(HWND window, LPARAM lParam)
{
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    if (std::string(className) == "#32770" && IsWindowVisible(window))
        reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(window);
    return TRUE;
}

std::vector<HWND> visibleDialogs(DWORD threadId)
{
    std::vector<HWND> dialogs;
    EnumThreadWindows(threadId, collectVisibleDialog, reinterpret_cast<LPARAM>(&dialogs));
    return dialogs;
}

// Closes every visible dialog and message box of the thread, innermost first: Cancel, which the
// settings dialogs and message boxes obey, then OK, which the About box wants. A dialog that is
// still open 5 s later would hold its modal loop, and the test program, for good.
void closeEveryDialog(DWORD threadId, const std::string& what)
{
    std::vector<HWND> dialogs = visibleDialogs(threadId);
    for (auto dialog = dialogs.rbegin(); dialog != dialogs.rend(); ++dialog) {
        PostMessageA(*dialog, WM_COMMAND, IDCANCEL, 0);
        PostMessageA(*dialog, WM_COMMAND, IDOK, 0);
    }
    if (!waitUntil([threadId] { return visibleDialogs(threadId).empty(); }, 5000))
        giveUp(what + " to close");
}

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
    return CallWindowProcW(originalProc, window, message, wParam, lParam);
}

// OK first, which every dialog here obeys unless it refuses the value; then whatever it takes.
void endIfStillOpen(HWND dialog, DWORD uiThread, const std::string& caption)
{
    auto ended = [dialog] { return !IsWindow(dialog) || !IsWindowVisible(dialog); };
    if (waitUntil(ended))
        return;
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    if (waitUntil(ended, 5000))
        return;
    ADD_FAILURE() << "the dialog \"" << caption << "\" stayed open after its script and OK";
    closeEveryDialog(uiThread, "the dialog \"" + caption + "\"");
}

// All zero when the thread has no input state.
GUITHREADINFO guiStateOf(DWORD threadId)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(threadId, &info);
    return info;
}

bool activeWithFocusInside(DWORD threadId, HWND dialog)
{
    GUITHREADINFO info = guiStateOf(threadId);
    return info.hwndActive == dialog && (info.hwndFocus == dialog || IsChild(dialog, info.hwndFocus));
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

std::wstring wideItemText(HWND dialog, int id)
{
    wchar_t text[1024] = L"";
    GetDlgItemTextW(dialog, id, text, 1024);
    return text;
}

std::wstring listCellText(HWND list, int row, int column)
{
    wchar_t text[512] = L"";
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = static_cast<int>(std::size(text));
    SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return text;
}

void setWideItemText(HWND dialog, int id, const std::wstring& text)
{
    SetDlgItemTextW(dialog, id, text.c_str());
}

void typeInto(HWND field, const std::wstring& text)
{
    for (wchar_t c : text)
        PostMessageW(field, WM_CHAR, c, 1);
}

void clickAt(HWND window, int x, int y)
{
    postClick(window, {x, y});
}

namespace {

BOOL CALLBACK findShownBalloon(HWND window, LPARAM found)
{
    wchar_t className[64] = L"";
    GetClassNameW(window, className, 64);
    if (std::wstring(className) == L"tooltips_class32" && IsWindowVisible(window)
        && (GetWindowLongW(window, GWL_STYLE) & TTS_BALLOON)) {
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

SaidAtField saidAtField(HWND dialog)
{
    SaidAtField said;
    if (FieldMessage* message = fieldMessageOf(dialog)) {
        said.field = message->field();
        said.text = message->text();
    }
    EnumThreadWindows(GetWindowThreadProcessId(dialog, nullptr), findShownBalloon,
                      reinterpret_cast<LPARAM>(&said.balloonShows));
    return said;
}

HWND focusOf(DWORD threadId)
{
    return guiStateOf(threadId).hwndFocus;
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

bool flushDialog(HWND dialog)
{
    std::lock_guard<std::mutex> hold(flushLock);
    flushed = false;
    originalProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(flushProc)));
    PostMessageW(dialog, flushMessage, 0, 0);
    bool done = waitUntil([] { return flushed.load(); });
    SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(originalProc));
    if (!done)
        ADD_FAILURE() << "the dialog did not get to the messages posted to it within 20 s";
    return done;
}

DialogDriver::DialogDriver(const char* caption, std::function<void(HWND)> script)
{
    DWORD uiThread = GetCurrentThreadId();
    std::string wanted = caption;
    std::string doing = "the script for the dialog \"" + wanted + "\"";
    thread = std::make_unique<BoundedThread>(doing, [this, uiThread, wanted, script] {
        HWND dialog = nullptr;
        if (!waitUntil([&] { return (dialog = findDialog(uiThread, wanted.c_str())) != nullptr; })) {
            ADD_FAILURE() << "the dialog \"" << wanted << "\" did not show within 20 s";
            // Whatever the calling thread opened instead would hold it in its modal loop.
            closeEveryDialog(uiThread, "the dialogs shown instead of \"" + wanted + "\"");
            return;
        }
        // A dialog shows before it is activated, and its activation sets the focus again: a script
        // that ran in between would see the focus, and what goes with it, moved under its feet.
        if (!waitUntil([&] { return activeWithFocusInside(uiThread, dialog); }))
            ADD_FAILURE() << "the dialog \"" << wanted << "\" showed but did not take the focus within 20 s";
        found = true;
        script(dialog);
        endIfStillOpen(dialog, uiThread, wanted);
    });
}

DialogDriver::~DialogDriver()
{
    thread->join();
}

bool DialogDriver::ran()
{
    thread->join();
    return found;
}
