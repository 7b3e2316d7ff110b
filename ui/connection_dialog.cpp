// The "Connection settings" dialog: local port, remote address and remote port of one mapping.
#include "ui/dialogs.h"

#include "resources/resource.h"

#include <cstdint>

namespace {

void fill(HWND dialog, const MappingValue& mapping)
{
    // A mapping keeps no more than this; a longer entry would be cut without the user seeing it.
    SendDlgItemMessageA(dialog, IDC_ADDRESS, EM_LIMITTEXT, sizeof mapping.address - 1, 0);
    SetDlgItemTextA(dialog, IDC_ADDRESS, mapping.address);
    SetDlgItemInt(dialog, IDC_LOCAL_PORT, mapping.localPort, FALSE);
    SetDlgItemInt(dialog, IDC_PORT, mapping.remotePort, FALSE);
}

Verdict confirm(HWND dialog)
{
    MappingEdit& edit = editOf<MappingValue>(dialog);
    MappingValue mapping;
    // Entries that do not convert give 0, and of the number only the low 16 bits count.
    mapping.localPort = static_cast<std::uint16_t>(GetDlgItemInt(dialog, IDC_LOCAL_PORT, nullptr, FALSE));
    mapping.remotePort = static_cast<std::uint16_t>(GetDlgItemInt(dialog, IDC_PORT, nullptr, FALSE));
    GetDlgItemTextA(dialog, IDC_ADDRESS, mapping.address, sizeof mapping.address);
    Verdict verdict = edit.confirm(mapping);
    if (verdict.taken)
        edit.value = mapping;
    return verdict;
}

}  // namespace

INT_PTR CALLBACK connectionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
        centreWindow(dialog);
        fill(dialog, reinterpret_cast<MappingEdit*>(lParam)->value);
        return 1;
    case WM_COMMAND:
        return settingsDialogCommand(dialog, wParam, confirm);
    default:
        return 0;
    }
}
