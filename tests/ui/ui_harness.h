// Drives Quillor's real windows from a test: modal dialogs from a second thread, posted work by a pump.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <thread>

// Starts Winsock and points the resources at the test program, once.
void startUiOnce();

// Dispatches this thread's messages until the condition holds or limitMs pass.
bool pumpUntil(const std::function<bool()>& condition, unsigned limitMs = 20000);

// The enabled, visible dialog with this caption among the thread's windows, or null.
HWND findDialog(DWORD threadId, const char* caption);

std::string itemText(HWND dialog, int id);
void setItemText(HWND dialog, int id, const char* text);

// Waits until every message posted to the dialog before this call has been handled.
void flushDialog(HWND dialog);

// Runs the script on a second thread against the dialog that the calling thread is about to open
// modally. If the dialog never shows, the script is not run. Joining makes sure the dialog has
// ended: should the script leave it open, it is closed with OK, which every dialog here obeys.
class DialogDriver {
public:
    DialogDriver(const char* caption, std::function<void(HWND)> script);
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // Whether the dialog was found and the script ran.
    bool ran();

private:
    std::thread thread;
    bool found = false;
};
