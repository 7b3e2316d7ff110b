// The tray menu's "Servers": "In order", and "Use only" each server of the list, checked as it
// stands; choosing one pins the mappings that take any server to it, or lets them go in order.
#pragma once

#include "persistence/settings_value.h"

#include <windows.h>

#include <string>
#include <vector>

// The list's servers by name, in order, and the one pinned: empty for all of them in order.
struct ServerChoice {
    std::vector<std::string> names;
    std::string pinned;
};

ServerChoice serverChoiceOf(const SettingsValue& settings);

// Fills the "Servers" popup of the tray menu, which holds only "In order" as it is loaded, with
// one "Use only" item per server after it; the choice that stands is checked. With a single
// server there is nothing to choose, and the popup is greyed.
void fillServersMenu(HMENU trayMenu, HINSTANCE instance, const ServerChoice& choice);

// Whether the command is one of the submenu's, without reading the list.
bool isServerCommand(int command);
// The pin that a command of the submenu stands for, "" for "In order"; false for any other
// command, or for a server the list no longer has at that place.
bool pinOfServerCommand(int command, const ServerChoice& choice, std::string& pinned);
