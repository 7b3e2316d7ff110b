// The "Connection settings" dialog: local port, remote address and remote port of one mapping.
#include "ui/dialogs.h"

#include "engine/mapping_state.h"
#include "engine/port_mapping.h"
#include "resources/resource.h"

#include <cstdint>

namespace {

PortMapping* editedMapping(HWND dialog)
{
    return reinterpret_cast<PortMapping*>(GetWindowLongA(dialog, GWL_USERDATA));
}

void fill(HWND dialog, PortMapping* mapping)
{
    // The mapping keeps no more than this; a longer entry would be cut without the user seeing it.
    SendDlgItemMessageA(dialog, IDC_ADDRESS, EM_LIMITTEXT, MappingState::maxAddressLength, 0);
    SetDlgItemTextA(dialog, IDC_ADDRESS, mapping->address());
    SetDlgItemInt(dialog, IDC_LOCAL_PORT, mapping->localPort(), FALSE);
    SetDlgItemInt(dialog, IDC_PORT, mapping->remotePort(), FALSE);
}

void apply(HWND dialog)
{
    PortMapping* mapping = editedMapping(dialog);
    UINT localPort = GetDlgItemInt(dialog, IDC_LOCAL_PORT, nullptr, FALSE);
    UINT remotePort = GetDlgItemInt(dialog, IDC_PORT, nullptr, FALSE);
    char address[256];
    GetDlgItemTextA(dialog, IDC_ADDRESS, address, sizeof address);
    mapping->update(address, static_cast<std::uint16_t>(remotePort), static_cast<std::uint16_t>(localPort));
}

}  // namespace

INT_PTR CALLBACK connectionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongA(dialog, GWL_USERDATA, static_cast<LONG>(lParam));
        centreWindow(dialog);
        fill(dialog, reinterpret_cast<PortMapping*>(lParam));
        return 1;
    case WM_COMMAND:
        return settingsDialogCommand(dialog, wParam, apply);
    default:
        return 0;
    }
}
