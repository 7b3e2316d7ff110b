// What the settings dialogs do the same: their start, OK and Cancel, and how a refusal is said.
#include "ui/dialogs.h"

#include "resources/resource.h"
#include "ui/string_table.h"
#include "ui/window_instance.h"

void sayInABox(HWND owner, const std::wstring& text)
{
    MessageBoxW(owner, text.c_str(), stringTableText(instanceOf(owner), IDS_APP_NAME).c_str(), MB_OK | MB_ICONWARNING);
}

void startSettingsDialog(HWND dialog, LPARAM edit, FieldMessage& said)
{
    SetWindowLongPtrW(dialog, GWLP_USERDATA, edit);
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&said));
    centreWindow(dialog);
    // After the dialog has put the focus where it starts, which would take the note away again.
    if (said.hasOpeningNote())
        PostMessageW(dialog, WM_COMMAND, IDC_OPENING_NOTE, 0);
}

INT_PTR settingsDialogCommand(HWND dialog, WPARAM wParam, Verdict (*confirm)(HWND dialog))
{
    FieldMessage* said = fieldMessageOf(dialog);
    if (HIWORD(wParam) != 0) {
        if (said != nullptr)
            said->fieldNotification(LOWORD(wParam), HIWORD(wParam));
        return 0;
    }
    if (LOWORD(wParam) == IDOK) {
        if (said != nullptr)
            said->hide();
        Verdict verdict = confirm(dialog);
        if (verdict.taken) {
            if (!verdict.message.empty())
                sayInABox(dialog, verdict.message);
            EndDialog(dialog, 1);
        } else if (verdict.field != 0 && GetDlgItem(dialog, verdict.field) != nullptr && said != nullptr) {
            said->show(dialog, verdict.field, verdict.message);
        } else {
            sayInABox(dialog, verdict.message);
        }
    } else if (LOWORD(wParam) == IDCANCEL) {
        if (said != nullptr)
            said->hide();
        EndDialog(dialog, 0);
    } else if (LOWORD(wParam) == IDC_OPENING_NOTE && said != nullptr) {
        said->opened(dialog);
    }
    return 1;
}
