// Opens one of the running Quillor's dialogs as its buttons and tray menu do, for scripts that
// show it: post_command COMMAND-ID CAPTION. Prints where the dialog is, as WIDTHxHEIGHT+X+Y.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    HWND window = FindWindowA("#32770", "Quillor");
    if (window == nullptr || !PostMessageA(window, WM_COMMAND, static_cast<WPARAM>(std::atoi(argv[1])), 0))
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
