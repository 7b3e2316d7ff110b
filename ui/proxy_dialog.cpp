// The "Socks server settings" dialog: the SOCKS5 server, its login, and how Quillor listens,
// resolves and starts.
#include "ui/dialogs.h"

#include "app/app_state.h"
#include "engine/mapping_list.h"
#include "engine/port_mapping.h"
#include "engine/proxy_settings.h"
#include "persistence/sign_in_start.h"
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

void fill(HWND dialog)
{
    // The settings keep no more than this, and the registry gives back no more.
    SendDlgItemMessageA(dialog, IDC_ADDRESS, EM_LIMITTEXT, ProxySettings::maxHostLength, 0);
    SendDlgItemMessageA(dialog, IDC_SOCKS_USER, EM_LIMITTEXT, ProxySettings::maxLoginLength, 0);
    SendDlgItemMessageA(dialog, IDC_SOCKS_PASSWORD, EM_LIMITTEXT, ProxySettings::maxLoginLength, 0);
    ProxySettings::HostText host;
    proxySettings.copyHost(host);
    SetDlgItemTextA(dialog, IDC_ADDRESS, host);
    SetDlgItemInt(dialog, IDC_PORT, proxySettings.port, FALSE);

    ProxySettings::LoginText user, password;
    proxySettings.copyLogin(user, password);
    SetDlgItemTextA(dialog, IDC_SOCKS_USER, user);
    SetDlgItemTextA(dialog, IDC_SOCKS_PASSWORD, password[0] != '\0' ? passwordPlaceholder : "");
    wipe(password, sizeof password);

    check(dialog, IDC_LAN_CLIENTS, lanClients);
    check(dialog, IDC_REMOTE_DNS, proxySettings.remoteNames);
    // Read anew each time: the installer, or the user, may have changed it meanwhile.
    check(dialog, IDC_START_AT_SIGN_IN, startsAtSignIn());
}

void applyLogin(HWND dialog)
{
    ProxySettings::LoginText user, password;
    proxySettings.copyLogin(user, password);
    GetDlgItemTextA(dialog, IDC_SOCKS_USER, user, sizeof user);
    if (SendDlgItemMessageA(dialog, IDC_SOCKS_PASSWORD, EM_GETMODIFY, 0, 0))
        GetDlgItemTextA(dialog, IDC_SOCKS_PASSWORD, password, sizeof password);
    proxySettings.setLogin(user, password);
    wipe(password, sizeof password);
}

void apply(HWND dialog)
{
    proxySettings.port = static_cast<std::uint16_t>(GetDlgItemInt(dialog, IDC_PORT, nullptr, FALSE));
    char host[256];
    GetDlgItemTextA(dialog, IDC_ADDRESS, host, sizeof host);
    proxySettings.setHost(host);
    applyLogin(dialog);
    proxySettings.remoteNames = checked(dialog, IDC_REMOTE_DNS);
    setLanClients(checked(dialog, IDC_LAN_CLIENTS));

    // The Run key is the one setting that is written at once, and the one that may be refused;
    // everything above stands either way.
    bool startAtSignIn = checked(dialog, IDC_START_AT_SIGN_IN);
    if (startAtSignIn != startsAtSignIn() && !setStartAtSignIn(startAtSignIn)) {
        char text[128];
        LoadStringA(appInstance, startAtSignIn ? IDS_SIGN_IN_NOT_SET : IDS_SIGN_IN_NOT_REMOVED, text, sizeof text);
        MessageBoxA(dialog, text, "Quillor", MB_OK | MB_ICONWARNING);
    }
}

}  // namespace

INT_PTR CALLBACK proxyDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        centreWindow(dialog);
        fill(dialog);
        return 1;
    case WM_COMMAND:
        // Typing into the field replaces the stand-in for a password instead of adding to it.
        if (LOWORD(wParam) == IDC_SOCKS_PASSWORD && HIWORD(wParam) == EN_SETFOCUS
            && !SendDlgItemMessageA(dialog, IDC_SOCKS_PASSWORD, EM_GETMODIFY, 0, 0))
            SendDlgItemMessageA(dialog, IDC_SOCKS_PASSWORD, EM_SETSEL, 0, -1);
        return settingsDialogCommand(dialog, wParam, apply);
    default:
        return 0;
    }
}
