// Drives the running Quillor from a script. "post_command COMMAND-ID CAPTION [ROW]" opens one of
// its dialogs or windows as its buttons and tray menu do, with that row of the list selected first
// where one is given, and prints where the window is, as WIDTHxHEIGHT+X+Y. "post_command close
// CAPTION" cancels the dialog of that caption, as Esc would.
// "post_command ping SECONDS" asks its main window for an answer every 20 ms for that long and
// prints how long the answers took: how responsive its UI thread is meanwhile.
// "post_command set CAPTION CONTROL-ID TEXT" types the text into a field of the open dialog with
// that caption, and "post_command press CAPTION CONTROL-ID" presses one of its buttons.
// "post_command where CAPTION" prints where the dialog of that caption is, as WIDTHxHEIGHT+X+Y.
// "post_command tray LETTER" opens the tray icon's menu as a right-click does, then the item of
// that accelerator, and prints where the open menus are, all of them together.
#include "resources/resource.h"
#include "ui/window_messages.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int ping(HWND window, int seconds)
{
    std::vector<double> waits;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    while (GetTickCount64() < until) {
        DWORD_PTR answer;
        QueryPerformanceCounter(&start);
        if (!SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer))
            return 1;
        QueryPerformanceCounter(&end);
        waits.push_back(1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart));
        Sleep(20);
    }
    if (waits.empty())
        return 1;
    std::sort(waits.begin(), waits.end());
    std::printf("%zu answers, median %.3f ms, 99th %.3f ms, longest %.3f ms\n", waits.size(), waits[waits.size() / 2],
                waits[waits.size() * 99 / 100], waits.back());
    return 0;
}

struct ShownMenus {
    DWORD process;
    RECT around = {0, 0, 0, 0};
    int count = 0;
};

BOOL CALLBACK addShownMenu(HWND window, LPARAM found)
{
    auto& menus = *reinterpret_cast<ShownMenus*>(found);
    char className[16] = "";
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    RECT place;
    if (process != menus.process || !IsWindowVisible(window) || !GetClassNameA(window, className, sizeof className)
        || std::strcmp(className, "#32768") != 0 || !GetWindowRect(window, &place))
        return TRUE;
    if (menus.count++ == 0)
        menus.around = place;
    else
        UnionRect(&menus.around, &menus.around, &place);
    return TRUE;
}

// The popup menus that the program shows.
ShownMenus shownMenus(HWND window)
{
    ShownMenus menus;
    GetWindowThreadProcessId(window, &menus.process);
    EnumWindows(addShownMenu, reinterpret_cast<LPARAM>(&menus));
    return menus;
}

bool waitForMenus(HWND window, int count)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (shownMenus(window).count >= count)
            return true;
        Sleep(50);
    }
    return false;
}

int openTrayMenu(HWND window, char accelerator)
{
    PostMessageA(window, trayCallbackMessage, 0, WM_RBUTTONUP);
    if (!waitForMenus(window, 1))
        return 1;
    // The menu's own loop reads the keys that come to its owner.
    PostMessageA(window, WM_CHAR, static_cast<WPARAM>(accelerator), 0);
    if (!waitForMenus(window, 2))
        return 1;
    Sleep(300);
    const RECT place = shownMenus(window).around;
    std::printf("%ldx%ld+%ld+%ld\n", place.right - place.left, place.bottom - place.top, place.left, place.top);
    return 0;
}

}  // namespace

HWND openDialog(const char* caption)
{
    HWND dialog = FindWindowA("#32770", caption);
    return dialog != nullptr && IsWindowVisible(dialog) ? dialog : nullptr;
}

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "set") == 0) {
        HWND dialog = openDialog(argv[2]);
        return dialog != nullptr && SetDlgItemTextA(dialog, std::atoi(argv[3]), argv[4]) ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "press") == 0) {
        HWND dialog = openDialog(argv[2]);
        const auto button = static_cast<WPARAM>(std::atoi(argv[3]));
        return dialog != nullptr && PostMessageA(dialog, WM_COMMAND, button, 0) ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "where") == 0) {
        HWND dialog = openDialog(argv[2]);
        RECT place;
        if (dialog == nullptr || !GetWindowRect(dialog, &place))
            return 1;
        std::printf("%ldx%ld+%ld+%ld\n", place.right - place.left, place.bottom - place.top, place.left, place.top);
        return 0;
    }
    if (argc != 3 && argc != 4)
        return 2;
    HWND window = FindWindowA("#32770", "Quillor");
    if (window == nullptr)
        return 1;
    if (std::strcmp(argv[1], "ping") == 0)
        return ping(window, std::atoi(argv[2]));
    if (std::strcmp(argv[1], "tray") == 0)
        return openTrayMenu(window, argv[2][0]);
    if (std::strcmp(argv[1], "close") == 0) {
        HWND dialog = FindWindowA("#32770", argv[2]);
        return dialog != nullptr && PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0) ? 0 : 1;
    }
    // As the keyboard selects it: the first row, then down to the one asked for.
    if (argc == 4) {
        HWND list = GetDlgItem(window, IDC_MAPPING_LIST);
        PostMessageA(list, WM_KEYDOWN, VK_HOME, 0);
        for (int row = std::atoi(argv[3]); row > 0; --row)
            PostMessageA(list, WM_KEYDOWN, VK_DOWN, 0);
    }
    if (!PostMessageA(window, WM_COMMAND, static_cast<WPARAM>(std::atoi(argv[1])), 0))
        return 1;
    for (int attempt = 0; attempt < 200; ++attempt) {
        HWND dialog = FindWindowA("#32770", argv[2]);
        RECT place;
        if (dialog != nullptr && IsWindowVisible(dialog) && GetWindowRect(dialog, &place)) {
            std::printf("%ldx%ld+%ld+%ld\n", place.right - place.left, place.bottom - place.top, place.left, place.top);
            return 0;
        }
        Sleep(50);
    }
    return 1;
}
