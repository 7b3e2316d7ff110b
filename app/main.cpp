// The program entry: start-up, the message loop and shutdown, each in a fixed order.
#include "app/app_state.h"
#include "app/single_instance.h"
#include "engine/mapping_list.h"
#include "engine/network.h"
#include "persistence/byte_buffer.h"
#include "persistence/save_all.h"
#include "persistence/saved_mappings.h"
#include "persistence/settings_store.h"
#include "resources/resource.h"
#include "ui/main_window.h"
#include "ui/tray_icon.h"

#include <commctrl.h>

#include <cstdint>
#include <new>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    appInstance = instance;
    // A second process would fight the first over the local ports and overwrite its saved settings.
    SingleInstance instanceGuard;
    if (!instanceGuard.shouldRun())
        return 0;

    networkStartup();
    ByteBuffer buffer;
    // Without a block only the proxy settings load; the list starts empty.
    buffer.attach(new (std::nothrow) std::uint8_t[savedListSize]);
    loadSettings(buffer);
    createMappingList();
    loadMappings(buffer);
    InitCommonControls();
    HWND mainWindow = CreateDialogParamA(appInstance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, mainWindowProc, 0);
    instanceGuard.markMainWindow(mainWindow);
    appIcon = LoadIconA(appInstance, MAKEINTRESOURCEA(IDI_APP));
    addTrayIcon(mainWindow, appIcon);
    appRunning = 1;

    // No IsDialogMessage: the main window has no dialog keyboard handling. GetMessageA gives -1
    // only for a call that can never succeed, so that ends the loop as WM_QUIT does.
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
        if (appRunning == 0)
            break;
    }

    signalShutdown();
    saveAll(buffer);
    // Nothing reads the block after saving.
    buffer.attach(nullptr);
    destroyAllMappings();
    // The window may be gone already; its handle value still names the icon to the shell.
    removeTrayIcon(mainWindow, appIcon);
    return 0;
}
