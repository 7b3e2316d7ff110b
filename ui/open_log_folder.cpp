// "Open log folder": the log's folder in Explorer.
#include "ui/open_log_folder.h"

#include "persistence/log_folder.h"
#include "resources/resource.h"
#include "ui/dialogs.h"
#include "ui/string_table.h"

#include <shellapi.h>

void openLogFolder(HWND owner)
{
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE));
    const std::wstring folder = logFolder();
    DWORD error = makeFolder(folder);
    // ShellExecute gives more than 32 once it has started the folder's window.
    if (error == ERROR_SUCCESS
        && reinterpret_cast<INT_PTR>(ShellExecuteW(owner, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32)
        return;
    if (error == ERROR_SUCCESS)
        error = GetLastError();
    std::wstring text = stringTableText(instance, IDS_LOG_FOLDER_NOT_OPENED, folder.c_str(), static_cast<unsigned>(error));
    sayInABox(owner, text);
}
