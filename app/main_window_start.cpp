// Makes the main window, or says why the program cannot go on without one.
#include "app/main_window_start.h"

#include "resources/resource.h"
#include "ui/string_table.h"

HWND makeMainWindow(HINSTANCE instance, MainWindowParams& params)
{
    HWND window = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, mainWindowProc,
                                     reinterpret_cast<LPARAM>(&params));
    if (window != nullptr)
        return window;
    auto error = static_cast<unsigned>(GetLastError());
    std::wstring text = stringTableText(instance, IDS_NO_MAIN_WINDOW, error);
    // A module whose window template is damaged may have lost its string table as well.
    if (text.empty())
        text = L"Quillor could not open its window and ends now.";
    MessageBoxW(nullptr, text.c_str(), L"Quillor", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return nullptr;
}
