// The "Settings" dialog: what is no server's own, where the local ports listen and for whom,
// notices, keep-alive, the log on disk and the start at sign-in.
#include "ui/dialogs.h"

#include "resources/resource.h"
#include "ui/allowed_clients_field.h"
#include "ui/dialog_keyboard.h"
#include "ui/open_log_folder.h"

namespace {

void check(HWND dialog, int id, bool on)
{
    CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}

bool checked(HWND dialog, int id)
{
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

void fill(HWND dialog, const SettingsValue& settings)
{
    check(dialog, IDC_LAN_CLIENTS, settings.lanClients);
    SetDlgItemTextA(dialog, IDC_ALLOWED_CLIENTS, settings.allowedClients.c_str());
    check(dialog, IDC_START_AT_SIGN_IN, settings.startAtSignIn);
    check(dialog, IDC_NOTIFY_FAILURES, settings.notifyFailures);
    check(dialog, IDC_KEEP_ALIVE, settings.keepAlive);
    check(dialog, IDC_LOG_FILE, settings.logFile);
}

Verdict read(HWND dialog, SettingsValue& settings)
{
    settings.lanClients = checked(dialog, IDC_LAN_CLIENTS);
    Verdict verdict = readAllowedClients(dialog, IDC_ALLOWED_CLIENTS, settings.allowedClients);
    settings.startAtSignIn = checked(dialog, IDC_START_AT_SIGN_IN);
    settings.notifyFailures = checked(dialog, IDC_NOTIFY_FAILURES);
    settings.keepAlive = checked(dialog, IDC_KEEP_ALIVE);
    settings.logFile = checked(dialog, IDC_LOG_FILE);
    return verdict;
}

Verdict confirm(HWND dialog)
{
    SettingsEdit& edit = editOf<SettingsValue>(dialog);
    SettingsValue settings = edit.value;
    Verdict verdict = read(dialog, settings);
    if (!verdict.taken)
        return verdict;
    verdict = edit.confirm(settings);
    if (verdict.taken)
        edit.value = settings;
    return verdict;
}

}  // namespace

INT_PTR CALLBACK settingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        startSettingsDialog(dialog, lParam, reinterpret_cast<SettingsEdit*>(lParam)->said);
        fill(dialog, reinterpret_cast<SettingsEdit*>(lParam)->value);
        focusControl(dialog, IDC_LAN_CLIENTS);
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_OPEN_LOG_FOLDER && HIWORD(wParam) == BN_CLICKED) {
            openLogFolder(dialog);
            return 1;
        }
        return settingsDialogCommand(dialog, wParam, confirm);
    default:
        return 0;
    }
}

INT_PTR runSettingsDialog(HINSTANCE module, HWND owner, SettingsEdit& edit)
{
    return DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_SETTINGS), owner, settingsDialogProc,
                           reinterpret_cast<LPARAM>(&edit));
}
