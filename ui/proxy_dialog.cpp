// The "Socks server settings" dialog: the SOCKS5 server, its login, and how Quillor listens,
// resolves and starts.
#include "ui/dialogs.h"

#include "resources/resource.h"

#include <cstdint>

namespace {

// Stands in the password field for a password that is set: the password itself never goes back
// into a window. Masked, it looks like any password; untouched, it keeps the one there is.
constexpr char passwordPlaceholder[] = "\x01\x01\x01\x01\x01\x01\x01\x01";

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
    // The settings keep no more than this, and the registry gives back no more.
    SendDlgItemMessageA(dialog, IDC_ADDRESS, EM_LIMITTEXT, sizeof settings.host - 1, 0);
    SendDlgItemMessageA(dialog, IDC_SOCKS_USER, EM_LIMITTEXT, sizeof settings.user - 1, 0);
    SendDlgItemMessageA(dialog, IDC_SOCKS_PASSWORD, EM_LIMITTEXT, sizeof settings.password - 1, 0);
    SetDlgItemTextA(dialog, IDC_ADDRESS, settings.host);
    SetDlgItemInt(dialog, IDC_PORT, settings.port, FALSE);
    SetDlgItemTextA(dialog, IDC_SOCKS_USER, settings.user);
    SetDlgItemTextA(dialog, IDC_SOCKS_PASSWORD, settings.password[0] != '\0' ? passwordPlaceholder : "");
    check(dialog, IDC_LAN_CLIENTS, settings.lanClients);
    check(dialog, IDC_REMOTE_DNS, settings.remoteNames);
    check(dialog, IDC_START_AT_SIGN_IN, settings.startAtSignIn);
}

Verdict confirm(HWND dialog)
{
    SettingsEdit& edit = editOf<SettingsValue>(dialog);
    // What the fields do not show, the password while its field is untouched, stays as it was.
    SettingsValue settings = edit.value;
    // Entries that do not convert give 0, and of the number only the low 16 bits count.
    settings.port = static_cast<std::uint16_t>(GetDlgItemInt(dialog, IDC_PORT, nullptr, FALSE));
    GetDlgItemTextA(dialog, IDC_ADDRESS, settings.host, sizeof settings.host);
    GetDlgItemTextA(dialog, IDC_SOCKS_USER, settings.user, sizeof settings.user);
    if (SendDlgItemMessageA(dialog, IDC_SOCKS_PASSWORD, EM_GETMODIFY, 0, 0))
        GetDlgItemTextA(dialog, IDC_SOCKS_PASSWORD, settings.password, sizeof settings.password);
    settings.lanClients = checked(dialog, IDC_LAN_CLIENTS);
    settings.remoteNames = checked(dialog, IDC_REMOTE_DNS);
    settings.startAtSignIn = checked(dialog, IDC_START_AT_SIGN_IN);
    Verdict verdict = edit.confirm(settings);
    if (verdict.taken)
        edit.value = settings;
    return verdict;
}

}  // namespace

INT_PTR CALLBACK proxyDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
        centreWindow(dialog);
        fill(dialog, reinterpret_cast<SettingsEdit*>(lParam)->value);
        return 1;
    case WM_COMMAND:
        // Typing into the field replaces the stand-in for a password instead of adding to it.
        if (LOWORD(wParam) == IDC_SOCKS_PASSWORD && HIWORD(wParam) == EN_SETFOCUS
            && !SendDlgItemMessageA(dialog, IDC_SOCKS_PASSWORD, EM_GETMODIFY, 0, 0))
            SendDlgItemMessageA(dialog, IDC_SOCKS_PASSWORD, EM_SETSEL, 0, -1);
        return settingsDialogCommand(dialog, wParam, confirm);
    default:
        return 0;
    }
}
