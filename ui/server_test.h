// "Test" in "Socks server settings": the server typed there tried on a thread of its own, and what
// happened said in the dialog.
#pragma once

#include "persistence/settings_value.h"

#include <windows.h>

// Tries the server, port and login of the value, none of them saved, and says so in the dialog's
// IDC_TEST_RESULT meanwhile; "Test" is greyed until the answer comes, within about ten seconds.
void startServerTest(HWND dialog, const SettingsValue& typed);
// The dialog's serverTestDoneMessage: says what happened, in the words of Recent events where it
// failed, and ungreys "Test".
void showServerTestResult(HWND dialog, LPARAM done);
// As the dialog goes: the answers that came for it and were not shown are let go.
void dropServerTestResults(HWND dialog);
