// What the program gives its main window as CreateDialogParam's parameter.
#pragma once

#include "ui/main_window_actions.h"
#include "ui/mapping_rows.h"
#include "ui/mapping_traffic.h"
#include "ui/recent_events.h"
#include "ui/server_states.h"
#include "ui/server_tester.h"
#include "ui/settings_file_actions.h"

#include <windows.h>

// It must outlive the window.
struct MainWindowParams {
    // Where every change the user confirms goes.
    MainWindowActions& actions;
    // The mappings the rows show, read at every refresh.
    const MappingRows& rows;
    // Shown again when the shell's notification area is made anew.
    HICON trayIcon;
    // What flows through the mappings: their rates, graphs and open connections.
    MappingTraffic& traffic;
    // What "Recent events" shows.
    const RecentEvents& events;
    // What "Test" in "Servers" and "Server settings" runs on.
    ServerTester& serverTests;
    // Export, import and a later start's command line; without it they do nothing.
    SettingsFileActions* files = nullptr;
    // How the running servers do, for the "Servers" list and what the tray tells of them;
    // without it, the list shows no state and the tray says nothing of the servers.
    const ServerStates* servers = nullptr;
};
