// The tray menu's "Mappings": one item per mapping, ticked while it forwards; choosing one
// switches it.
#pragma once

#include "ui/mapping_rows.h"

#include <windows.h>

// The most mappings the submenu lists; past them it ends with "More in the window..".
constexpr int mostMappingsInTrayMenu = 25;

// Fills the "Mappings" popup of the tray menu, which holds only "More in the window.." as it is
// loaded, with the mappings in list order: each shows its name, or "L → A:R" without one. With
// no mapping the popup is greyed.
void fillMappingsMenu(HMENU trayMenu, HINSTANCE instance, const MappingRows& rows);

// The row that a command of the submenu stands for; false for any other command.
bool rowOfMappingCommand(int command, int& row);
