// The "About.." box, whose whole content comes from its template.
#include "ui/dialogs.h"

INT_PTR CALLBACK aboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message != WM_COMMAND)
        return 0;
    // Esc and the close box arrive as IDCANCEL and are swallowed here: only OK or Enter close it.
    if (LOWORD(wParam) == IDOK && HIWORD(wParam) == 0)
        EndDialog(dialog, 1);
    return 1;
}
