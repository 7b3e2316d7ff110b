// Start-up when the main window cannot be made, in a build whose resources lack its template.
#include "app/app_state.h"
#include "app/confirmed_settings.h"
#include "app/engine_events.h"
#include "app/main_window_start.h"
#include "app/server_tests.h"
#include "resources/resource.h"
#include "tests/support/test_engine.h"
#include "tests/ui/ui_harness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Regression: without its window the program ran on with no icon and no Exit, until killed.
TEST(MainWindowStart, AWindowThatCannotBeMadeIsSaidInAMessageAndGivesNone)
{
    startUiOnce();
    ASSERT_EQ(FindResourceA(appInstance, MAKEINTRESOURCEA(IDD_MAIN), RT_DIALOG), nullptr)
        << "this build has the window's template after all";
    RunningMappings running{testEngine()};
    ConfirmedSettings settings{running};
    EngineEvents events{testEngine().eventLog};
    ServerTests serverTests;
    MainWindowParams params{settings, running, nullptr, running, events, serverTests};
    // The error that the platform gives for it, here and in the program alike.
    ASSERT_EQ(CreateDialogParamA(appInstance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, mainWindowProc,
                                 reinterpret_cast<LPARAM>(&params)),
              nullptr);
    DWORD error = GetLastError();
    char format[1024] = "";
    ASSERT_GT(LoadStringA(appInstance, IDS_NO_MAIN_WINDOW, format, sizeof format), 0);
    char expected[1024];
    wsprintfA(expected, format, static_cast<unsigned>(error));

    std::string shown;
    DialogDriver message("Quillor", [&](HWND box) {
        shown = itemText(box, 0xFFFF);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(makeMainWindow(appInstance, params), nullptr);
    ASSERT_TRUE(message.ran()) << "nothing said that the window could not be made";
    EXPECT_EQ(shown, expected);
}

}  // namespace
