// The tray menu's "Mappings": one item per mapping, ticked while it forwards.
#include "ui/tray_mappings_menu.h"

#include "engine/ip_address.h"
#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/string_table.h"

#include <string>

namespace {

// "&" marks a menu item's access key: a name's own stands for itself.
std::wstring menuText(std::wstring text)
{
    for (std::size_t at = text.find(L'&'); at != std::wstring::npos; at = text.find(L'&', at + 2))
        text.insert(at, 1, L'&');
    return text;
}

// By where it goes, after its name if it has one: two mappings of one port differ by more than
// their names. An IPv6 address stands in brackets before its port.
std::wstring itemText(HINSTANCE instance, const MappingValue& value)
{
    std::wstring address = fromAnsi(value.address);
    if (isBareIpv6(value.address.c_str()))
        address = L"[" + address + L"]";
    const auto localPort = static_cast<unsigned>(value.localPort), remotePort = static_cast<unsigned>(value.remotePort);
    if (!value.name.empty())
        return menuText(stringTableText(instance, IDS_TRAY_MAPPING_NAMED, fromUtf8(value.name).c_str(), localPort,
                                        address.c_str(), remotePort));
    return menuText(stringTableText(instance, IDS_TRAY_MAPPING, localPort, address.c_str(), remotePort));
}

// The popup whose items include the command.
HMENU popupHolding(HMENU menu, UINT command, int& position)
{
    for (int at = 0, count = GetMenuItemCount(menu); at < count; ++at) {
        HMENU popup = GetSubMenu(menu, at);
        if (popup != nullptr && GetMenuState(popup, command, MF_BYCOMMAND) != static_cast<UINT>(-1)) {
            position = at;
            return popup;
        }
    }
    return nullptr;
}

}  // namespace

void fillMappingsMenu(HMENU trayMenu, HINSTANCE instance, const MappingRows& rows)
{
    int position = 0;
    HMENU popup = popupHolding(trayMenu, IDM_MORE_MAPPINGS, position);
    if (popup == nullptr)
        return;
    int count = rows.rowCount();
    MappingRow row;
    for (int index = 0; index < mostMappingsInTrayMenu && rows.rowAt(index, row); ++index) {
        std::wstring text = itemText(instance, row.value);
        MENUITEMINFOW item = {};
        item.cbSize = sizeof item;
        item.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE;
        item.wID = IDM_MAPPING_FIRST + index;
        item.fState = row.value.forwarding ? MFS_CHECKED : MFS_UNCHECKED;
        item.dwTypeData = text.data();
        InsertMenuItemW(popup, index, TRUE, &item);
    }
    if (count <= mostMappingsInTrayMenu)
        DeleteMenu(popup, IDM_MORE_MAPPINGS, MF_BYCOMMAND);
    if (count == 0)
        EnableMenuItem(trayMenu, position, MF_BYPOSITION | MF_GRAYED);
}

bool rowOfMappingCommand(int command, int& row)
{
    if (command < IDM_MAPPING_FIRST || command >= IDM_MAPPING_FIRST + mostMappingsInTrayMenu)
        return false;
    row = command - IDM_MAPPING_FIRST;
    return true;
}
