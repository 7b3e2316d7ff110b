// The "Connection settings" dialog: local port, remote address, remote port, name and switch of
// one mapping.
#include "ui/dialogs.h"

#include "persistence/mapping_json.h"
#include "persistence/mapping_rules.h"
#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/dialog_keyboard.h"
#include "ui/field_entries.h"
#include "ui/limit_fields.h"

namespace {

void fill(HWND dialog, const MappingValue& mapping)
{
    SetDlgItemTextA(dialog, IDC_ADDRESS, mapping.address.c_str());
    SetDlgItemInt(dialog, IDC_LOCAL_PORT, mapping.localPort, FALSE);
    SetDlgItemInt(dialog, IDC_PORT, mapping.remotePort, FALSE);
    SetDlgItemTextW(dialog, IDC_MAPPING_NAME, fromUtf8(mapping.name).c_str());
    showLimit(dialog, IDC_IDLE_MINUTES, mapping.idleMinutes);
    showLimit(dialog, IDC_MOST_CLIENTS, mapping.mostClients);
    CheckDlgButton(dialog, IDC_FORWARD, mapping.forwarding ? BST_CHECKED : BST_UNCHECKED);
}

// In the fields' order, so that the first one that does not make sense is the one said.
Verdict read(HWND dialog, MappingValue& mapping)
{
    char address[maxRemoteAddressLength + 1] = "";
    Verdict verdict = readPort(dialog, IDC_LOCAL_PORT, mapping.localPort);
    if (verdict.taken)
        verdict = readAddress(dialog, IDC_ADDRESS, address, sizeof address);
    if (verdict.taken)
        verdict = readPort(dialog, IDC_PORT, mapping.remotePort);
    if (verdict.taken)
        verdict = readText(dialog, IDC_MAPPING_NAME, IDS_WORD_NAME, mappingTextRule(&MappingValue::name), mapping.name);
    if (verdict.taken)
        verdict = readLimit(dialog, IDC_IDLE_MINUTES, isIdleMinutes, IDS_IDLE_MINUTES, mapping.idleMinutes);
    if (verdict.taken)
        verdict = readLimit(dialog, IDC_MOST_CLIENTS, isMostClients, IDS_MOST_CLIENTS, mapping.mostClients);
    mapping.address = address;
    mapping.forwarding = IsDlgButtonChecked(dialog, IDC_FORWARD) == BST_CHECKED;
    return verdict;
}

Verdict confirm(HWND dialog)
{
    MappingEdit& edit = editOf<MappingValue>(dialog);
    MappingValue mapping;
    Verdict verdict = read(dialog, mapping);
    if (!verdict.taken)
        return verdict;
    verdict = edit.confirm(mapping);
    if (verdict.taken)
        edit.value = mapping;
    return verdict;
}

}  // namespace

INT_PTR CALLBACK connectionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        startSettingsDialog(dialog, lParam, reinterpret_cast<MappingEdit*>(lParam)->said);
        fill(dialog, reinterpret_cast<MappingEdit*>(lParam)->value);
        focusControl(dialog, IDC_LOCAL_PORT);
        return FALSE;
    case WM_COMMAND:
        return settingsDialogCommand(dialog, wParam, confirm);
    default:
        return 0;
    }
}

INT_PTR runConnectionDialog(HINSTANCE module, HWND owner, MappingEdit& edit)
{
    return DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_CONNECTION), owner, connectionDialogProc,
                           reinterpret_cast<LPARAM>(&edit));
}
