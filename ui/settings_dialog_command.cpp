// The OK and Cancel handling that both settings dialogs share.
#include "ui/dialogs.h"

INT_PTR settingsDialogCommand(HWND dialog, WPARAM wParam, void (*apply)(HWND dialog))
{
    if (HIWORD(wParam) != 0)
        return 0;
    if (LOWORD(wParam) == IDOK) {
        apply(dialog);
        EndDialog(dialog, 1);
    } else if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
    }
    return 1;
}
