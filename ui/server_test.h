// "Test" in "Server settings" and "Servers": the server tried by the program's tester, and what it
// found said in the dialog's IDC_TEST_RESULT.
#pragma once

#include "ui/server_tester.h"

#include <windows.h>

#include <cstdint>
#include <string>

// Has the tester try the server, port and login of the value, none of them saved, and says so in
// the dialog's IDC_TEST_RESULT meanwhile. The focus stays where it is; "Test" again while an
// answer is awaited changes nothing.
void startServerTest(HWND dialog, ServerTester& tester, std::uint32_t& awaited, const ServerValue& typed,
                     const ServerTestTarget& target = {});
// The dialog's serverTestDoneMessage, with the test's number: says what the test found, when it
// is the answer the dialog waits for.
void showServerTestResult(HWND dialog, ServerTester& tester, std::uint32_t& awaited, WPARAM test);
// A field the test read has changed: its answer, shown or to come, no longer tells of what the
// fields hold, and goes.
void forgetServerTest(HWND dialog, std::uint32_t& awaited);

// What the answer says, in the words of Recent events where it failed.
std::wstring serverTestText(HINSTANCE instance, const ServerTestAnswer& answer);
