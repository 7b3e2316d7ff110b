// The "Socks server settings" dialog: host and port of the one SOCKS5 server.
#include "ui/dialogs.h"

#include "engine/proxy_settings.h"
#include "resources/resource.h"

#include <cstdint>

namespace {

void fill(HWND dialog)
{
    // The settings keep no more than this, and the registry gives back no more.
    SendDlgItemMessageA(dialog, IDC_ADDRESS, EM_LIMITTEXT, ProxySettings::maxHostLength, 0);
    ProxySettings::HostText host;
    proxySettings.copyHost(host);
    SetDlgItemTextA(dialog, IDC_ADDRESS, host);
    SetDlgItemInt(dialog, IDC_PORT, proxySettings.port, FALSE);
}

void apply(HWND dialog)
{
    proxySettings.port = static_cast<std::uint16_t>(GetDlgItemInt(dialog, IDC_PORT, nullptr, FALSE));
    char host[256];
    GetDlgItemTextA(dialog, IDC_ADDRESS, host, sizeof host);
    proxySettings.setHost(host);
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
        return settingsDialogCommand(dialog, wParam, apply);
    default:
        return 0;
    }
}
