// The OK and Cancel handling that both settings dialogs share.
#include "ui/dialogs.h"

INT_PTR settingsDialogCommand(HWND dialog, WPARAM wParam, Verdict (*confirm)(HWND dialog))
{
    if (HIWORD(wParam) != 0)
        return 0;
    if (LOWORD(wParam) == IDOK) {
        Verdict verdict = confirm(dialog);
        if (!verdict.message.empty())
            MessageBoxA(dialog, verdict.message.c_str(), "Quillor", MB_OK | MB_ICONWARNING);
        if (verdict.taken)
            EndDialog(dialog, 1);
        else if (HWND field = GetDlgItem(dialog, verdict.field))
            SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
    } else if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
    }
    return 1;
}
