// The tray menu's "Servers": "In order", and "Use only" each server of the list.
#include "ui/tray_servers_menu.h"

#include "persistence/server_list.h"
#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/string_table.h"

namespace {

// The most servers the submenu can list: the commands set aside for them.
constexpr int mostServerCommands = IDM_SERVER_END - IDM_SERVER_FIRST;
static_assert(mostServerCommands >= mostServers, "a command for every server the list may hold");

// "&" marks a menu item's access key: a name's own stands for itself.
std::wstring menuText(std::wstring text)
{
    for (std::size_t at = text.find(L'&'); at != std::wstring::npos; at = text.find(L'&', at + 2))
        text.insert(at, 1, L'&');
    return text;
}

}  // namespace

ServerChoice serverChoiceOf(const SettingsValue& settings)
{
    ServerChoice choice;
    for (const ServerValue& server : serverList(settings))
        choice.names.push_back(server.name);
    choice.pinned = settings.pinnedServer;
    return choice;
}

void fillServersMenu(HMENU trayMenu, HINSTANCE instance, const ServerChoice& choice)
{
    HMENU popup = nullptr;
    int position = 0;
    for (int count = GetMenuItemCount(trayMenu); position < count; ++position) {
        HMENU sub = GetSubMenu(trayMenu, position);
        if (sub != nullptr && GetMenuState(sub, IDM_SERVERS_IN_ORDER, MF_BYCOMMAND) != static_cast<UINT>(-1)) {
            popup = sub;
            break;
        }
    }
    if (popup == nullptr)
        return;
    bool pinnedThere = false;
    for (std::size_t index = 0; index < choice.names.size() && index < static_cast<std::size_t>(mostServerCommands);
         ++index) {
        const std::string& name = choice.names[index];
        bool pinned = !choice.pinned.empty() && name == choice.pinned;
        pinnedThere = pinnedThere || pinned;
        std::wstring text = menuText(stringTableText(instance, IDS_USE_ONLY_SERVER, fromUtf8(name).c_str()));
        MENUITEMINFOW item = {};
        item.cbSize = sizeof item;
        item.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
        item.fType = MFT_RADIOCHECK;
        item.wID = IDM_SERVER_FIRST + static_cast<UINT>(index);
        item.fState = pinned ? MFS_CHECKED : MFS_UNCHECKED;
        item.dwTypeData = text.data();
        InsertMenuItemW(popup, static_cast<UINT>(index + 1), TRUE, &item);
    }
    // A pin of a server the list no longer has is none: the mappings go in order, as the engine takes it.
    MENUITEMINFOW inOrder = {};
    inOrder.cbSize = sizeof inOrder;
    inOrder.fMask = MIIM_FTYPE | MIIM_STATE;
    inOrder.fType = MFT_RADIOCHECK;
    inOrder.fState = pinnedThere ? MFS_UNCHECKED : MFS_CHECKED;
    SetMenuItemInfoW(popup, IDM_SERVERS_IN_ORDER, FALSE, &inOrder);
    if (choice.names.size() < 2)
        EnableMenuItem(trayMenu, position, MF_BYPOSITION | MF_GRAYED);
}

bool isServerCommand(int command)
{
    return command == IDM_SERVERS_IN_ORDER || (command >= IDM_SERVER_FIRST && command < IDM_SERVER_END);
}

bool pinOfServerCommand(int command, const ServerChoice& choice, std::string& pinned)
{
    if (command == IDM_SERVERS_IN_ORDER) {
        pinned.clear();
        return true;
    }
    if (command < IDM_SERVER_FIRST || command >= IDM_SERVER_FIRST + mostServerCommands)
        return false;
    auto index = static_cast<std::size_t>(command - IDM_SERVER_FIRST);
    if (index >= choice.names.size())
        return false;
    pinned = choice.names[index];
    return true;
}
