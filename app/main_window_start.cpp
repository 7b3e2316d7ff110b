// Makes the main window, or says why the program cannot go on without one.
#include "app/main_window_start.h"

#include "app/resource_text.h"
#include "resources/resource.h"

HWND makeMainWindow(HINSTANCE instance, MainWindowParams& params)
{
    HWND window = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, mainWindowProc,
                                     reinterpret_cast<LPARAM>(&params));
    if (window != nullptr)
        return window;
    auto error = static_cast<unsigned>(GetLastError());
    std::string text = resourceText(IDS_NO_MAIN_WINDOW, error);
    // A module whose window template is damaged may have lost its string table as well.
    if (text.empty())
        text = "Quillor could not open its window and ends now.";
    MessageBoxA(nullptr, text.c_str(), "Quillor", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return nullptr;
}
