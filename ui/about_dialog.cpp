// The "About.." box: its template, and where this copy keeps its settings.
#include "ui/dialogs.h"

#include "resources/resource.h"
#include "ui/copy_title.h"
#include "ui/window_instance.h"

INT_PTR CALLBACK aboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    // Where this copy keeps its settings: one installed and one portable may run side by side.
    if (message == WM_INITDIALOG)
        SetDlgItemTextW(dialog, IDC_ABOUT_SETTINGS, settingsPlaceText(instanceOf(dialog)).c_str());
    if (message != WM_COMMAND)
        return 0;
    // OK and Enter come as IDOK, Esc and the close box as IDCANCEL: each closes it.
    if ((LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) && HIWORD(wParam) == 0)
        EndDialog(dialog, 1);
    return 1;
}

INT_PTR runAboutDialog(HINSTANCE module, HWND owner)
{
    return DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_ABOUT), owner, aboutDialogProc, 0);
}
