// The "Connection settings" dialog: local port, remote address, remote port, name, server and
// switch of one mapping.
#include "ui/dialogs.h"

#include "persistence/mapping_json.h"
#include "persistence/mapping_rules.h"
#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/dialog_keyboard.h"
#include "ui/field_entries.h"
#include "ui/limit_fields.h"
#include "ui/string_table.h"
#include "ui/window_instance.h"

#include <algorithm>

namespace {

// An empty name means any server, so it does not count as missing from the list. fillServers and
// chosenServer both ask this and must get the same answer, since it decides whether the combo box
// has one extra entry at its end.
bool namesServerNotListed(const MappingEdit& edit)
{
    const std::string& named = edit.value.server;
    return !named.empty() && std::find(edit.serverNames.begin(), edit.serverNames.end(), named) == edit.serverNames.end();
}

// "Any server, in order" first, then the list's servers. A mapping that names a server the list
// does not have (one whose list could not be read, say) goes through any, as the engine takes it;
// its name is shown last, and said so, and kept unless another is chosen.
void fillServers(HWND dialog, const MappingEdit& edit)
{
    HWND box = GetDlgItem(dialog, IDC_MAPPING_SERVER);
    SendMessageW(box, CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(stringTableText(instanceOf(dialog), IDS_ANY_SERVER).c_str()));
    for (const std::string& name : edit.serverNames)
        SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(fromUtf8(name).c_str()));
    const std::string& chosen = edit.value.server;
    auto found = std::find(edit.serverNames.begin(), edit.serverNames.end(), chosen);
    // Entry 0 is any server, so the server at i in the list is entry i + 1. A name that is not
    // found leaves `found` at the end: with three servers that gives 1 + 3 = 4, which is the index
    // of the extra entry added just below.
    WPARAM shown = chosen.empty() ? 0 : 1 + (found - edit.serverNames.begin());
    if (namesServerNotListed(edit)) {
        std::wstring text = stringTableText(instanceOf(dialog), IDS_SERVER_NOT_LISTED, fromUtf8(chosen).c_str());
        SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    SendMessageW(box, CB_SETCURSEL, shown, 0);
}

// Turns the selection back into a name by the numbering that fillServers set up; a change to the
// order there needs the same change here. The cast down to MappingEdit holds because
// runConnectionDialog accepts no other kind of edit.
std::string chosenServer(HWND dialog)
{
    const MappingEdit& edit = static_cast<const MappingEdit&>(editOf<MappingValue>(dialog));
    auto chosen = static_cast<int>(SendDlgItemMessageW(dialog, IDC_MAPPING_SERVER, CB_GETCURSEL, 0, 0));
    const auto listed = static_cast<int>(edit.serverNames.size());
    // With three servers listed this is entry 4. The name is taken from the edit, because the
    // entry's own text is a message built around the name.
    if (chosen == listed + 1 && namesServerNotListed(edit))
        return edit.value.server;
    // Takes in both entry 0 and CB_ERR (-1), which the box gives when nothing is selected: either
    // way the mapping goes through any server.
    if (chosen <= 0 || chosen > listed)
        return "";
    return edit.serverNames[static_cast<std::size_t>(chosen - 1)];
}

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
    // From here on the lines run after a refusal too, when `mapping` is only partly filled, so the
    // caller has to look at the verdict before it uses the value.
    mapping.address = address;
    mapping.forwarding = IsDlgButtonChecked(dialog, IDC_FORWARD) == BST_CHECKED;
    mapping.server = chosenServer(dialog);
    return verdict;
}

// The fields are read into a fresh value, and edit.value is replaced only once both the fields and
// edit.confirm have accepted it. Until then it keeps the old server name, which chosenServer still
// needs while reading.
Verdict confirm(HWND dialog)
{
    DialogEdit<MappingValue>& edit = editOf<MappingValue>(dialog);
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
        fillServers(dialog, *reinterpret_cast<MappingEdit*>(lParam));
        focusControl(dialog, IDC_LOCAL_PORT);
        // FALSE tells the dialog manager that the focus is already set; TRUE would have it move
        // the focus to a control of its own choosing.
        return FALSE;
    case WM_COMMAND:
        return settingsDialogCommand(dialog, wParam, confirm);
    default:
        return 0;
    }
}

// The dialog works on `edit` through its address. DialogBoxParamW returns only after the dialog
// has ended, so a local variable of the caller lives long enough.
INT_PTR runConnectionDialog(HINSTANCE module, HWND owner, MappingEdit& edit)
{
    return DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_CONNECTION), owner, connectionDialogProc,
                           reinterpret_cast<LPARAM>(&edit));
}
