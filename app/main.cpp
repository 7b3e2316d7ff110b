// The program entry: start-up, the message loop and shutdown, each in a fixed order.
#include "app/address_watch.h"
#include "app/app_state.h"
#include "app/command_line.h"
#include "app/confirmed_settings.h"
#include "app/engine_events.h"
#include "app/main_window_start.h"
#include "app/pool_states.h"
#include "app/running_mappings.h"
#include "app/server_tests.h"
#include "app/settings_files.h"
#include "app/settings_place.h"
#include "app/single_instance.h"
#include "engine/engine.h"
#include "engine/network.h"
#include "engine/sign_in_maker.h"
#include "persistence/portable_place.h"
#include "resources/resource.h"
#include "ui/connections_window.h"
#include "ui/events_window.h"
#include "ui/main_window.h"
#include "ui/tray_icon.h"

#include <commctrl.h>

namespace {

constexpr UINT listenerRetryMs = 10000;

// The timer's procedure has no argument of its own to take the mappings from.
RunningMappings* retried = nullptr;

void CALLBACK retryListeners(HWND, UINT, UINT_PTR, DWORD)
{
    if (retried != nullptr)
        retried->retryClosedListeners();
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    appInstance = instance;
    CommandLine commandLine = readCommandLine();
    if (!commandLine.understood)
        return commandFailed;
    // A second process would fight the first over the local ports and overwrite its saved settings.
    SingleInstance instanceGuard(portableSettingsFile());
    if (!instanceGuard.shouldRun()) {
        if (commandLine.request)
            return handOver(instanceGuard.runningWindow(), *commandLine.request);
        instanceGuard.showRunningWindow();
        return 0;
    }
    if (commandLine.request)
        return runAlone(*commandLine.request);

    networkStartup();
    // An HTTP proxy that asks for the Windows sign-in gets it through Windows' own packages.
    useSignInMaker(windowsSignInMaker);
    // Outlives everything that runs on it; its end waits for every thread it started.
    Engine engine;
    ServerTests serverTests;
    EngineEvents recentEvents(engine.eventLog);
    RunningMappings running(engine);
    ConfirmedSettings settings(running, placeOfThisRun(false));
    settings.load();
    SettingsFiles files(settings, running);
    InitCommonControls();
    // Loaded before the window, which needs it when the shell's notification area comes back.
    appIcon = LoadIconW(appInstance, MAKEINTRESOURCEW(IDI_APP));
    PoolStates serverStates(engine.servers);
    MainWindowParams windowParams{settings, running, appIcon, running, recentEvents, serverTests, &files, &serverStates};
    HWND mainWindow = makeMainWindow(appInstance, windowParams);
    if (mainWindow == nullptr) {
        // With no window there is no icon and no Exit: the mappings would listen on, out of
        // reach, until the process was killed. Nothing has changed, so nothing is saved.
        engine.signalShutdown();
        running.destroyAllMappings();
        return 1;
    }
    instanceGuard.markMainWindow(mainWindow);
    addTrayIcon(mainWindow, appIcon);
    appRunning = 1;
    // What the settings' place has to say, once the icon is there to stand for the program.
    PostMessageW(mainWindow, WM_COMMAND, IDM_START_NOTICES, 0);

    // A listener whose port was taken tries again now and then, so that it comes back by itself.
    retried = &running;
    SetTimer(nullptr, 0, listenerRetryMs, retryListeners);
    // A changed network is checked at once, as a wake from sleep is.
    AddressWatch addresses(mainWindow);

    // Wide throughout, so that what the user types reaches the windows as it was typed. The main
    // window takes its dialog keyboard first. GetMessageW gives -1 only for a call that can never
    // succeed, so that ends the loop as WM_QUIT does.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        HWND events = eventsWindow(), connections = connectionsWindow();
        if ((events != nullptr && IsDialogMessageW(events, &message))
            || (connections != nullptr && IsDialogMessageW(connections, &message)))
            continue;
        if (!takeMainWindowKey(mainWindow, message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (appRunning == 0)
            break;
    }
    // Exit posts a quit message for the loop's sake; left queued, it would end at once the
    // message box in which the save says what it could not write.
    PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);

    engine.signalShutdown();
    settings.save();
    running.destroyAllMappings();
    // The window may be gone already; its handle value still names the icon to the shell.
    removeTrayIcon(mainWindow, appIcon);
    return 0;
}
