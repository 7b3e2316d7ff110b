// The "About.." box, whose whole content comes from its template.
#include "ui/dialogs.h"

#include "resources/resource.h"

INT_PTR CALLBACK aboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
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
