// Drives the running Quillor from a script. "post_command COMMAND-ID CAPTION [ROW]" opens one of
// its dialogs or windows as its buttons and tray menu do, with that row of the list selected first
// where one is given, and prints where the window is, as WIDTHxHEIGHT+X+Y. "post_command close
// CAPTION" cancels the dialog of that caption, as Esc would.
// "post_command ping SECONDS" asks its main window for an answer every 20 ms for that long and
// prints how long the answers took: how responsive its UI thread is meanwhile.
#include "resources/resource.h"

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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
        return 2;
    HWND window = FindWindowA("#32770", "Quillor");
    if (window == nullptr)
        return 1;
    if (std::strcmp(argv[1], "ping") == 0)
        return ping(window, std::atoi(argv[2]));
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
